# Fixed-name files of the synchronizer check: FIFOs at the tracking files'
# names are refused and the compile goes on (tests/host/physopt_run_case.sh).
foreach(case compile_fifo_drc_tracking)
  add_test(NAME physopt_run.${case}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/physopt_run_case.sh ${case} $<TARGET_FILE:physopt_run>
                   ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_cases/${case})
endforeach()
