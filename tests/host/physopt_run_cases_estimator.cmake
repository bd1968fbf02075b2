# The early estimator (fsyn_enable_tolma=on) on family 27: an 8 x 8
# multiplier with a second clock domain, saved after a first job, through
# every optimisation with the cluster-retry flow.  LUT-input reordering after
# the early flow's retiming asked the analyser's timing netlist, which the
# estimator does not keep in step, for the delay of a connection retiming
# had made: 9 internal errors "src_tdb_node" and exit 3.  Run in a folder of
# its own.
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_estimator)
add_test(NAME physopt_run.estimator_lir_after_retiming_27
         COMMAND physopt_run --family 27 --netlist ${PROJECT_SOURCE_DIR}/tests/host/fixtures/mult8_two_clocks_27.cdb
                 --seed 97 --compile --measure --optimize resplitting,replication,retiming,pipelining,ram,resynthesis
                 --cluster-retry --effort fast --cfg fsyn_enable_tolma=on
         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_estimator)
set_tests_properties(physopt_run.estimator_lir_after_retiming_27 PROPERTIES
                     PASS_REGULAR_EXPRESSION "sim_check: ok.*internal errors: 0")
