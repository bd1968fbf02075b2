# Requests a run cannot carry out are refused before anything is read
# (exit 2, one line and the pointer to the help), and the measured compile's
# comparable figures: the placed input, the gain and the warning when the
# result is worse.
physopt_run_usage_case(optimize_without_compile "need '--compile' or '--read-log'"
                       --optimize retiming --effort extra --save x.cdb)
physopt_run_usage_case(effort_with_place "need '--compile' or '--read-log'" --effort extra --place)
physopt_run_usage_case(test_string_with_sweep "need '--compile' or '--read-log'" --test-string "TEST()" --sweep)
physopt_run_usage_case(save_blif "the program saves its own netlist format only" --save out.blif)
physopt_run_usage_case(save_blif_gz_upper "the program saves its own netlist format only" --save OUT.BLIF.GZ)
physopt_run_usage_case(one_line_and_help "physopt_run --help for every option" --bogus)
add_test(NAME physopt_run.measured_figures
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_requests.sh $<TARGET_FILE:physopt_run>
                 ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_requests)
