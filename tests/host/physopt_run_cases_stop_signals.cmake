# Jobs stopped by SIGTERM, SIGINT and SIGHUP die by the signal and leave their
# folder as they found it (tests/host/run_physopt_stop_signals.sh): stopped at
# named polling points on the fixtures (and, once the outputs are renamed into
# place, not stopped: the job ends as alone and says the signal came late),
# and a benchmark compile killed from outside once its netlist states are on
# disk (skipped without the netlist).
foreach(mode points kill)
  add_test(NAME physopt_run.stop_signals_${mode}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_stop_signals.sh ${mode} $<TARGET_FILE:physopt_run>
                   ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/../shared/bench
                   ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_cases/stop_signals_${mode})
  set_tests_properties(physopt_run.stop_signals_${mode} PROPERTIES SKIP_RETURN_CODE 77
                       FAIL_REGULAR_EXPRESSION "AddressSanitizer|runtime error")
endforeach()
