# Seeded register edits (--register-edits) through
# tests/host/run_physopt_register_edits.sh: the edits on a small ring of
# registers in a family with a register atom of its own (6) and in the one
# whose logic cells hold the register (51), and the refusals.
foreach(family 6 51)
  add_test(NAME physopt_run.register_edits_ring_${family}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_register_edits.sh small $<TARGET_FILE:physopt_run>
                   ${PROJECT_SOURCE_DIR}/../shared/bench
                   ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_register_edits/ring_${family} ${family})
endforeach()
add_test(NAME physopt_run.register_edits_refusals
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_register_edits.sh refusals $<TARGET_FILE:physopt_run>
                 ${PROJECT_SOURCE_DIR}/../shared/bench ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_register_edits/refusals)
# The new retiming (family 6, unit delays, RESTORE_NETLIST=0) on benchmark
# netlists with 300 register edits: exit 0, no internal error, sim_check ok
# (skipped without the netlists).  Release suite only.
if(NOT PHYSOPT_SANITIZE)
  foreach(job "mcnc_frisc_k4;8000;1" "mcnc_elliptic_k6;9000;2" "sha1_k6;12000;3")
    list(GET job 0 netlist)
    list(GET job 1 period)
    list(GET job 2 seed)
    add_test(NAME physopt_run.register_edits_new_retiming_${netlist}
             COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_register_edits.sh retime $<TARGET_FILE:physopt_run>
                     ${PROJECT_SOURCE_DIR}/../shared/bench
                     ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_register_edits/new_retiming_${netlist}
                     ${netlist} ${period} ${seed})
    set_tests_properties(physopt_run.register_edits_new_retiming_${netlist} PROPERTIES SKIP_RETURN_CODE 77)
  endforeach()
endif()
# The first retiming (unit delays, with and without RESTORE_NETLIST) on
# benchmark netlists whose 300 register edits tie enables, synchronous clears
# and loads to GND and VCC: frisc on family 12 (4-input LUTs) and elliptic on
# family 27, exit 0, no internal error, sim_check ok (skipped without the
# netlists).  Release suite only.
if(NOT PHYSOPT_SANITIZE)
  foreach(job "mcnc_frisc_k4;12;8000;6" "mcnc_elliptic_k6;27;9000;7")
    list(GET job 0 netlist)
    list(GET job 1 family)
    list(GET job 2 period)
    list(GET job 3 seed)
    foreach(retime "" "RESTORE_NETLIST=0")
      if(retime STREQUAL "")
        set(flavour restore)
      else()
        set(flavour keep)
      endif()
      set(row physopt_run.register_edits_first_retiming_${family}_${flavour})
      add_test(NAME ${row}
               COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_register_edits.sh first
                       $<TARGET_FILE:physopt_run> ${PROJECT_SOURCE_DIR}/../shared/bench
                       ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_register_edits/first_retiming_${family}_${flavour}
                       ${netlist} ${family} ${period} ${seed} "${retime}")
      set_tests_properties(${row} PROPERTIES SKIP_RETURN_CODE 77)
    endforeach()
  endforeach()
endif()
# The first retiming of family 51 (kesmin) over registers whose synchronous
# load is tied to VCC: frisc with 300 register edits of seeds that tie one
# (3, 4, 9 and 7), and frisc with one such cell edited in (tied_load: its
# synchronous data open, its C input reading its own register, with and
# without an enable from a pin); each through --retime "" and the measured
# compile with four optimisations at extra effort: exit 0, no internal
# error, sim_check ok (skipped without the netlist).  Release suite only.
if(NOT PHYSOPT_SANITIZE)
  foreach(seed 3 4 7 9)
    set(row physopt_run.register_edits_kesmin_retiming_${seed})
    add_test(NAME ${row}
             COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_register_edits.sh kesmin $<TARGET_FILE:physopt_run>
                     ${PROJECT_SOURCE_DIR}/../shared/bench
                     ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_register_edits/kesmin_retiming_${seed} ${seed})
    set_tests_properties(${row} PROPERTIES SKIP_RETURN_CODE 77)
  endforeach()
  add_test(NAME physopt_run.register_edits_kesmin_tied_load
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_register_edits.sh tied_load $<TARGET_FILE:physopt_run>
                   ${PROJECT_SOURCE_DIR}/../shared/bench
                   ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_register_edits/kesmin_tied_load)
  set_tests_properties(physopt_run.register_edits_kesmin_tied_load PROPERTIES SKIP_RETURN_CODE 77)
endif()
# A register with an asynchronous load (from a pin, or tied to VCC) stays
# where it is through retiming: the 16 x 16 multiplier on the three
# 4-input families (where it was moved), kesmin (51), dorrel (27) and a
# 6-input family (6), through the measured compile with --optimize retiming
# and through --retime "" at unit delays: a clean end.
foreach(family 12 13 39 51 27 6)
  add_test(NAME physopt_run.register_edits_asynch_load_${family}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_register_edits.sh asynch_load $<TARGET_FILE:physopt_run>
                   ${PROJECT_SOURCE_DIR}/../shared/bench
                   ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_register_edits/asynch_load_${family} ${family})
endforeach()
