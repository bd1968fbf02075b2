# The incremental estimator's slack-ratio comparison in a compile: one trace
# line per estimation of the early flow's retiming on elliptic.
add_test(NAME physopt_run.ite_compare
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_ite_compare.sh $<TARGET_FILE:physopt_run>
                 ${PROJECT_SOURCE_DIR}/../shared/bench ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_ite_compare)
set_tests_properties(physopt_run.ite_compare PROPERTIES SKIP_RETURN_CODE 77)
