# Requests a run cannot carry out are refused before anything is read
# (exit 2, one line and the pointer to the help), and the measured compile's
# comparable figures: the placed input, the gain and the warning when the
# result is worse.
physopt_run_usage_case(optimize_without_compile "'--optimize', '--effort' and '--test-string' need '--compile'"
                       --optimize retiming --effort extra --save x.cdb)
physopt_run_usage_case(effort_with_place "'--optimize', '--effort' and '--test-string' need '--compile'" --effort extra --place)
physopt_run_usage_case(test_string_with_sweep "'--optimize', '--effort' and '--test-string' need '--compile'"
                       --test-string "TEST()" --sweep)
# Without any other job too: the engine summary alone does not run them.
physopt_run_usage_case(optimize_summary_only "'--optimize', '--effort' and '--test-string' need '--compile'"
                       --optimize retiming)
physopt_run_usage_case(test_string_summary_only "'--optimize', '--effort' and '--test-string' need '--compile'"
                       --test-string "TEST()")
# --trace outside a compile, as --measure.
physopt_run_usage_case(trace_with_timing "'--measure' and '--trace' need '--compile' or '--read-log'" --trace --timing)
physopt_run_usage_case(trace_summary_only "'--measure' and '--trace' need '--compile' or '--read-log'" --trace --place)
# The replay flow runs alone: what would choose the other flows' runs is
# refused with --read-log, each named.
physopt_run_family_usage_case(read_log_optimize "'--effort', '--optimize': not for a compile that reads a log ('--read-log'): the replay flow runs alone"
                              6 --read-log x.psl --optimize retiming,resynthesis --effort extra)
physopt_run_family_usage_case(read_log_test_string "'--test-string': not for a compile that reads a log"
                              27 --read-log x.psl --test-string "RTM()")
physopt_run_family_usage_case(read_log_retime "'--retime': not for a compile that reads a log"
                              6 --read-log x.psl --retime NI=5)
# Every --optimize item x family x --cluster-retry x --read-log: the item's
# algorithm starts, or a warning names it, or the run is refused, each cell
# as tests/host/fixtures/request_matrix_optimize.txt lists it.
add_test(NAME physopt_run.optimize_item_matrix
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_request_matrix.sh $<TARGET_FILE:physopt_run>
                 ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_request_matrix)
# Every test-string part position x family x --cluster-retry: the part runs,
# or a warning names it, or the run is refused, each cell as
# tests/host/fixtures/warning_matrix_parts.txt lists it; and the effort warning only
# where every effort runs the same scripts (27 and 51, not 6, 12, 13, 39).
foreach(mode parts effort)
  add_test(NAME physopt_run.test_string_${mode}_matrix
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_warning_matrix.sh ${mode} $<TARGET_FILE:physopt_run>
                   ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_warning_matrix_${mode})
endforeach()
# One value per switch and per assignment: the same one again with another
# value is refused, naming both (the same value again runs: below).
physopt_run_usage_case(cfg_twice_other_value "option '--cfg' is given twice for fsyn_enable_new_retiming: 'on' and 'off'"
                       --compile --cfg fsyn_enable_new_retiming=on --cfg fsyn_enable_new_retiming=off)
physopt_run_usage_case(cfg_twice_other_number "option '--cfg' is given twice for fsyn_stress_icp: '0.5' and '0.25'"
                       --compile --cfg fsyn_stress_icp=0.5 --cfg fsyn_enable_new_retiming=on --cfg fsyn_stress_icp=0.25)
physopt_run_usage_case(assign_twice_other_value "option '--assign' is given twice for r1:705: '2' and '3'"
                       --compile --assign r1:705=2 --assign r2:705=1 --assign r1:705=3)
# Each compile below in a folder of its own: the engine keeps its netlist
# states in the working folder, which rows running at once must not share.
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_cases/cfg_assign_twice_same_value
                    ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_cases/tune_manual_missing_file)
add_test(NAME physopt_run.cfg_assign_twice_same_value
         COMMAND sh -c "one=$(\"$0\" --family 46 --blif \"$1\" --pipeline '' --assign r1:705=2 --cfg fsyn_use_drc=on 2>&1 | grep -v -e ' seconds: ' -e 'elapsed CPU time') && two=$(\"$0\" --family 46 --blif \"$1\" --pipeline '' --assign r1:705=2 --assign r1:705=2 --cfg fsyn_use_drc=on --cfg fsyn_use_drc=YES --cfg fsyn_pipe_async_slack_threshold=250 --cfg fsyn_pipe_async_slack_threshold=0250 2>&1 | grep -v -e ' seconds: ' -e 'elapsed CPU time') && echo \"$two\" && [ \"$one\" = \"$two\" ] && echo \"$two\" | grep -q 'after registers: 6'"
                 $<TARGET_FILE:physopt_run> ${PROJECT_SOURCE_DIR}/examples/fixture_a_poma_k4.blif
         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_cases/cfg_assign_twice_same_value)
physopt_run_usage_case(save_blif "the program saves its own netlist format only" --save out.blif)
physopt_run_usage_case(save_blif_gz_upper "the program saves its own netlist format only" --save OUT.BLIF.GZ)
# The save writes plain text: a gzip name is refused rather than given to it.
physopt_run_usage_case(save_gz "--save 'out.cdb.gz': the program saves plain netlist text only, not gzip" --save out.cdb.gz)
physopt_run_usage_case(save_gz_upper "the program saves plain netlist text only, not gzip" --save OUT.GZ)
physopt_run_usage_case(one_line_and_help "physopt_run --help for every option" --bogus)
add_test(NAME physopt_run.measured_figures
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_requests.sh $<TARGET_FILE:physopt_run>
                 ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_requests)

# Requests the engine could not run, refused before loading: counts the
# engine would read wrapped or signed, tune strings from any settings source
# (the environment too), the tune flow without its string, a manual
# operations file named in a tune string, SAVE_RESTORE(BEST=1) after runs
# that save nothing, and the latch legalizer's test off the migration pair.
physopt_run_family_usage_case(count_wraps "(NP=-2147483649 out of range: a plain decimal 0 to 10000, or -1 for the default)"
                              27 --delay-model unit --period 1000 --retime "NP=-2147483649")
physopt_run_family_usage_case(count_signed "(NP=-2147483649 out of range: a plain decimal 0 to 10000, or -1 for the default)"
                              39 --compile --measure --test-string "RESPLIT(HC_CUT=-1)$<SEMICOLON>RESPLIT(NP=-2147483649:AGG=1)")
add_test(NAME physopt_run.usage_tune_from_environment
         COMMAND ${CMAKE_COMMAND} -E env "fsyn_tune_work_string_early=RTM(NP=2147483647)"
                 sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_flow_options.sh family_usage
                 "invalid tune string fsyn_tune_work_string_early='RTM(NP=2147483647)'"
                 $<TARGET_FILE:physopt_run> 27 --compile --cfg fsyn_tune_strings=on)
# The prefixed environment name is read too (a --cfg of the same switch
# would win over it: the command line outranks every other source).
add_test(NAME physopt_run.usage_tune_prefixed_environment
         COMMAND ${CMAKE_COMMAND} -E env "PHYSOPT_CFG_fsyn_tune_work_string_early=RTM(NP=2147483647)"
                 sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_flow_options.sh family_usage
                 "invalid tune string fsyn_tune_work_string_early='RTM(NP=2147483647)'"
                 $<TARGET_FILE:physopt_run> 27 --compile --cfg fsyn_tune_strings=on)
physopt_run_family_usage_case(tune_without_string "the switch fsyn_tune_strings is on, but the switch fsyn_tune_work_string_early"
                              27 --compile --cfg fsyn_tune_strings=on)
physopt_run_family_usage_case(save_restore_saves_nothing "'SAVE_RESTORE(BEST=1)' (BEST=1 restores a netlist an earlier SAVE_RESTORE saved"
                              12 --compile --test-string "SAVE_RESTORE(NP=0)$<SEMICOLON>SAVE_RESTORE(BEST=1)")
physopt_run_family_usage_case(latch_leg_off_pair "'UTIL(REG_TEST_LATCH_LEG=1)' (UTIL with REG_TEST_LATCH_LEG runs on families 6 and 27 only)"
                              46 --compile --test-string "UTIL(REG_TEST_LATCH_LEG=1)")
# A MANUAL item of a tune string reads its file like one of a test string:
# a missing one is refused by name, status 1, before loading.
add_test(NAME physopt_run.tune_manual_missing_file
         COMMAND sh -c "out=$(\"$0\" --family 27 --blif \"$1\" --compile --cfg fsyn_tune_strings=on --cfg 'fsyn_tune_work_string_early=MANUAL(FILE=missing_ops.txt)' --cfg fsyn_read_manual_ops_file=on 2>&1); s=$?; echo \"$out\"; [ $s -eq 1 ] && echo \"$out\" | grep -q \"manual operations file 'missing_ops.txt': cannot open\""
                 $<TARGET_FILE:physopt_run> ${PROJECT_SOURCE_DIR}/tests/host/fixtures/accumulator.blif
         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_cases/tune_manual_missing_file)
# An operations file that asks to demux a pin on family 51 (whose logic
# cells hold the registers): the operation fails and the compile ends clean.
add_test(NAME physopt_run.manual_demux_pin_51
         COMMAND sh -c "rm -rf \"$2\" && mkdir -p \"$2\" && cd \"$2\" && echo 'demux 0' > ops.txt && \"$0\" --family 51 --blif \"$1\" --compile --test-string '|MANUAL(FILE=ops.txt)|' --cfg fsyn_read_manual_ops_file=on"
                 $<TARGET_FILE:physopt_run> ${PROJECT_SOURCE_DIR}/examples/fixture_a_poma_k4.blif
                 ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_manual_demux_pin_51)
# A save in a part whose flow does not run saves nothing for a later
# SAVE_RESTORE(BEST=1): the cluster-retry part without --cluster-retry (any
# family), the post-clustering part on family 27.  Refused before the
# compile (it used to end "!m_best", exit 3, with out.cdb written).
foreach(family 6 12 27 46)
  physopt_run_family_usage_case(save_restore_retry_part_${family}
                                "(BEST=1 restores a netlist an earlier SAVE_RESTORE saved: none before it saves one, and one with NP=0 or NI=0 saves nothing$<SEMICOLON> the one before it does not run: the cluster-retry part runs only with --cluster-retry)"
                                ${family} --compile --test-string "|SAVE_RESTORE()||SAVE_RESTORE(BEST=1)" --save out.cdb)
endforeach()
physopt_run_family_usage_case(save_restore_post_clustering_27
                              "the one before it does not run: family 27 runs no post-clustering flow)"
                              27 --compile --test-string "|SAVE_RESTORE()|SAVE_RESTORE(BEST=1)" --save out.cdb)
# A flow forgets the states another flow saved (the netlist was clustered or
# placed since): BEST=1 needs a save of its own part (it used to end with
# thousands of "invalid location" internal errors, exit 3, on families 6 and 27).
foreach(family 6 12 27 46)
  physopt_run_family_usage_case(save_restore_best_other_flow_${family}
                                "the one before it saves in the early part's flow, and a flow restores only the netlists it saved itself)"
                                ${family} --compile --test-string "SAVE_RESTORE()|SAVE_RESTORE(BEST=1)" --save out.cdb)
endforeach()
# The family-27 expert runs no cluster-retry flow even with --cluster-retry
# (it used to end "!m_best", exit 3).
physopt_run_family_usage_case(save_restore_retry_part_27_with_retry
                              "the one before it does not run: family 27 runs no cluster-retry flow)"
                              27 --compile --cluster-retry --test-string "|SAVE_RESTORE()||SAVE_RESTORE(BEST=1)" --save out.cdb)
