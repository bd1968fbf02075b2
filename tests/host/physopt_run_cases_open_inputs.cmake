# LUTs with an open data input (no term: the pin reads 0).  The load and the
# netlist check accept such a netlist, so every job on it ends clean: the
# passes that read a LUT's inputs take an open one as the constant its pin
# gives (LUT-input reordering leaves it on its pin; the BDD-cut decomposition
# and resynthesis build the LUT's function with it at 0).
#
# The parity example with input F of the parity LUT open (family 27): the plain
# compile reorders LUT inputs in its fit-early flow, as do an optimising
# compile and the test string.
foreach(job plain optimize_resynthesis lir)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_cases/open_input_parity_${job}_27)
  file(MAKE_DIRECTORY ${dir})
  if(job STREQUAL "plain")
    set(options --compile --measure)
  elseif(job STREQUAL "optimize_resynthesis")
    set(options --compile --measure --optimize resynthesis --effort extra)
  else()
    set(options --compile --measure --test-string "LIR()")
  endif()
  add_test(NAME physopt_run.open_input_parity_${job}_27
           COMMAND physopt_run --family 27 --netlist ${PROJECT_SOURCE_DIR}/tests/host/fixtures/parity_open_input_27.cdb
                   ${options} --save out.cdb
           WORKING_DIRECTORY ${dir})
  set_tests_properties(physopt_run.open_input_parity_${job}_27 PROPERTIES
                       PASS_REGULAR_EXPRESSION "sim_check: ok.*internal errors: 0"
                       FAIL_REGULAR_EXPRESSION "AddressSanitizer|runtime error|internal error:")
endforeach()

# frisc (family 12, unit delays at 8000 ps) with every fourth LUT's last data
# input opened: the BDD-cut decomposition, and resynthesis after retiming in
# the syn-early flow, reach LUTs with an open input.  Release build only.
if(NOT PHYSOPT_SANITIZE)
  foreach(job bdd_syn retiming_resynthesis)
    if(job STREQUAL "bdd_syn")
      set(options --test-string "BDD_SYN()")
    else()
      set(options --optimize retiming,resynthesis --effort fast)
    endif()
    add_test(NAME physopt_run.open_input_frisc_${job}_12
             COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_open_inputs.sh $<TARGET_FILE:physopt_run>
                     ${PROJECT_SOURCE_DIR}/../shared/bench mcnc_frisc_k4.blif.gz
                     ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_cases/open_input_frisc_${job}_12
                     12 --delay-model unit --period 8000 --compile --measure ${options})
    set_tests_properties(physopt_run.open_input_frisc_${job}_12 PROPERTIES SKIP_RETURN_CODE 77)
  endforeach()
endif()

# frisc with data inputs A, B and C of the LUT "[3563]" open: it reads only D
# and, with the others at 0, is the constant 0 (it feeds D of "[9704]").  A
# retiming that took the LUT for a buffer of D moved the register behind it
# onto D's source and changed the circuit; a LUT that ignores its one input
# in use passes no signal.  Each family through the retiming that reached
# it: the late flow's RTM(), --retime (post-clustering) and on family 12 the
# early flows' skew mode.  Release build only.
if(NOT PHYSOPT_SANITIZE)
  foreach(case 12_rtm 12_optimize 12_retime 6_retime 27_rtm 46_retime 51_retime)
    string(REGEX MATCH "^[0-9]+" family ${case})
    string(REGEX REPLACE "^[0-9]+_" "" job ${case})
    if(job STREQUAL "rtm")
      set(options --compile --measure --test-string "RTM(NI=1:NP=1)")
    elseif(job STREQUAL "optimize")
      set(options --compile --measure --optimize retiming)
    else()
      set(options --retime RESTORE_NETLIST=1)  # the default of --retime ""
    endif()
    add_test(NAME physopt_run.open_lut_inputs_frisc_${job}_${family}
             COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_open_inputs.sh $<TARGET_FILE:physopt_run>
                     ${PROJECT_SOURCE_DIR}/../shared/bench mcnc_frisc_k4.blif.gz
                     ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_cases/open_lut_inputs_frisc_${job}_${family}
                     ${family} --open-lut [3563] ${options})
    set_tests_properties(physopt_run.open_lut_inputs_frisc_${job}_${family} PROPERTIES SKIP_RETURN_CODE 77)
  endforeach()
endif()
