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
