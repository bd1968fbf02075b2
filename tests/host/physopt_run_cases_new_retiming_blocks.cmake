# The skew-driven retiming on the DSP and RAM example: its moves keep the
# netlist's function (the measured compile's simulation check), with no
# internal error.  Run in a folder of its own.
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_new_retiming_blocks)
add_test(NAME physopt_run.new_retiming_mac_ram_blv_keeps_function
         COMMAND physopt_run --family 6 --netlist ${PROJECT_SOURCE_DIR}/examples/mac_ram_blv.cdb
                 --cfg fsyn_enable_new_retiming=on --retime ""
         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_new_retiming_blocks)
set_tests_properties(physopt_run.new_retiming_mac_ram_blv_keeps_function PROPERTIES
                     PASS_REGULAR_EXPRESSION "sim_check: ok.*internal errors: 0\n.*teardown: done")
