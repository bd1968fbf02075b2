# The optimisations together (tests/host/run_physopt_optimize.sh): a
# measured --compile with retiming, resynthesis, replication and resplitting
# at --effort extra on every bench netlist, in families of each kind, with
# the unit-delay preset at the retiming period and with the family's delay
# model.  One row per pair so that CTest runs them in parallel.  Release
# suite only; skipped without the netlists.
function(physopt_run_optimize_case name)
  add_test(NAME physopt_run.${name}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_optimize.sh $<TARGET_FILE:physopt_run>
                   ${PROJECT_SOURCE_DIR}/../shared/bench ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_optimize/${name}
                   ${ARGN})
  set_tests_properties(physopt_run.${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()

if(NOT PHYSOPT_SANITIZE)
  # netlist|unit-preset period|families
  foreach(job "mcnc_frisc_k4|8000|6 12 51" "mcnc_elliptic_k6|9000|27 46" "sha1_k6|17000|27 46")
    string(REPLACE "|" ";" job "${job}")
    list(GET job 0 netlist)
    list(GET job 1 period)
    list(GET job 2 families)
    string(REPLACE " " ";" families "${families}")
    foreach(family ${families})
      physopt_run_optimize_case(optimize_unit_${netlist}_${family} ${family} ${netlist} ${period})
      physopt_run_optimize_case(optimize_family_${netlist}_${family} ${family} ${netlist})
    endforeach()
  endforeach()
endif()
