# The command-line program's cases: the embedded example, netlist files, bad
# input and output, the benchmark netlists when they are present, and every
# family's save / reload / save round trip.  Included from the top
# CMakeLists.txt inside the tests block.

# Without options: the embedded example, retimed and measured.
add_test(NAME physopt_run.example
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_retime.sh default $<TARGET_FILE:physopt_run>
                 ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_retime/default)
add_test(NAME physopt_run.netlist_file
         COMMAND physopt_run --family 12 --netlist ${PROJECT_SOURCE_DIR}/examples/pipeline_poma_k4.cdb
                 --save ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_saved.cdb)
set_tests_properties(physopt_run.netlist_file PROPERTIES PASS_REGULAR_EXPRESSION "luts: 4.*teardown: done")
add_test(NAME physopt_run.wrong_family
         COMMAND physopt_run --family 27 --netlist ${PROJECT_SOURCE_DIR}/examples/pipeline_poma_k4.cdb)
set_tests_properties(physopt_run.wrong_family PROPERTIES WILL_FAIL TRUE)
add_test(NAME physopt_run.bad_option COMMAND physopt_run --family 12 --bogus x)
set_tests_properties(physopt_run.bad_option PROPERTIES WILL_FAIL TRUE)
add_test(NAME physopt_run.missing_file COMMAND physopt_run --family 12 --blif /nonexistent/none.blif)
set_tests_properties(physopt_run.missing_file PROPERTIES WILL_FAIL TRUE)
foreach(job "12;mcnc_frisc_k4.blif.gz" "27;sha1_k6.blif.gz")
  list(GET job 0 family)
  list(GET job 1 file)
  add_test(NAME physopt_run.bench_${family}_${file}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt.sh $<TARGET_FILE:physopt_run>
                   ${PROJECT_SOURCE_DIR}/../shared/bench ${family} ${file})
  set_tests_properties(physopt_run.bench_${family}_${file} PROPERTIES SKIP_RETURN_CODE 77)
endforeach()
# --measures and --seed: bad values end with status 2 before anything is
# written; the measures on sha1_k6 (skipped without the benchmark netlists).
add_test(NAME physopt_run.measures
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_measures.sh $<TARGET_FILE:physopt_run>
                 ${PROJECT_SOURCE_DIR}/../shared/bench ${PROJECT_SOURCE_DIR}/examples/pipeline_poma_k4.cdb
                 ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_measures)
set_tests_properties(physopt_run.measures PROPERTIES SKIP_RETURN_CODE 77)
# --edits and --log: two runs give the same bytes; bad input writes nothing.
# Every benchmark netlist; the sanitizer build one small netlist.
set(PHYSOPT_LOG_NETLISTS "")
if(PHYSOPT_SANITIZE)
    set(PHYSOPT_LOG_NETLISTS "mcnc_frisc_k4.blif.gz")
endif()
add_test(NAME physopt_run.change_log
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_log.sh $<TARGET_FILE:physopt_run>
                 ${PROJECT_SOURCE_DIR}/../shared/bench ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_change_log
                 ${PHYSOPT_LOG_NETLISTS})
set_tests_properties(physopt_run.change_log PROPERTIES SKIP_RETURN_CODE 77)
# Replays refused part-way: a new cell's reference atom deleted before the
# cell is inserted, and a new register no END_OF_LOG_PRINT closes (both builds).
add_test(NAME physopt_run.replay_refusals
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_replay_refusals.sh $<TARGET_FILE:physopt_run>
                 ${PROJECT_SOURCE_DIR}/tests/host/fixtures ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_replay_refusals)
# The change-log driver (three batches, the third rolled back): two runs in
# separate processes leave the same final log, netlist and part files.
add_test(NAME change_log_driver.twice
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_change_log_driver.sh $<TARGET_FILE:change_log_driver>
                 ${PROJECT_SOURCE_DIR}/../shared/bench ${CMAKE_CURRENT_BINARY_DIR}/change_log_driver_runs
                 ${PHYSOPT_LOG_NETLISTS})
set_tests_properties(change_log_driver.twice PROPERTIES SKIP_RETURN_CODE 77)

# Awkward input and output (tests/host/physopt_run_case.sh holds each case).
set(PHYSOPT_RUN_CASES
    directory_blif directory_netlist pipe_blif pipe_netlist save_symlink save_fifo_device save_not_regular
    empty_top_model bom_files long_token gzip_error combinational_loop misplaced_slot block_limits log_targets
    same_files compile_fifo_delays compile_unwritable_state compile_internal_errors compile_blackbox
    replay_not_a_log replay_handler_reasons project_failed_folders netlist_dump_over_input dumps_over_job_files delay_model_file gzip_trailing_bytes large_atom_ids pipeline_count_per_register
    carry_links_off_the_chain util_keys_on_examples)
# A memory limit (ulimit -v) and the sanitizers' shadow memory do not mix.
if(NOT PHYSOPT_SANITIZE)
  list(APPEND PHYSOPT_RUN_CASES out_of_memory)
endif()
foreach(case ${PHYSOPT_RUN_CASES})
  add_test(NAME physopt_run.${case}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/physopt_run_case.sh ${case} $<TARGET_FILE:physopt_run>
                   ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_cases/${case})
endforeach()

# Every family: import, save, reload with the same family, save the same bytes
# (the sanitizer build reads frisc only, to stay fast).
if(PHYSOPT_SANITIZE)
  set(PHYSOPT_RUN_ROUNDTRIP_SIZE small)
else()
  set(PHYSOPT_RUN_ROUNDTRIP_SIZE all)
endif()
foreach(family 6 12 13 27 38 39 43 45 46 51)
  add_test(NAME physopt_run.family_roundtrip_${family}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/family_roundtrip.sh $<TARGET_FILE:physopt_run>
                   ${PROJECT_SOURCE_DIR}/../shared/bench ${family}
                   ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_cases/family_roundtrip_${family}
                   ${PHYSOPT_RUN_ROUNDTRIP_SIZE})
  set_tests_properties(physopt_run.family_roundtrip_${family} PROPERTIES SKIP_RETURN_CODE 77)
endforeach()

# --dup-sets: given twice, status 2 before loading; the groups on
# mcnc_elliptic_k6 (skipped without the benchmark netlists).
add_test(NAME physopt_run.dup_sets
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_dup_sets.sh $<TARGET_FILE:physopt_run>
                 ${PROJECT_SOURCE_DIR}/../shared/bench ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_cases/dup_sets)
set_tests_properties(physopt_run.dup_sets PROPERTIES SKIP_RETURN_CODE 77)
# --timing, --period and --delay-model: bad values, the report's place and
# the benchmark netlists' worst slacks and fmax (skipped without them).
add_test(NAME physopt_run.timing
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_timing.sh $<TARGET_FILE:physopt_run>
                 ${PROJECT_SOURCE_DIR}/../shared/bench ${PROJECT_SOURCE_DIR}/examples/pipeline_poma_k4.cdb
                 ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_timing)
set_tests_properties(physopt_run.timing PROPERTIES SKIP_RETURN_CODE 77)
# Every flow times with the delay model in force: under the unit-delay preset
# a compile that changes nothing reads the measured figure in every traced
# analysis (the fit-early and post-clustering flows too), and the kesmin
# counter's retiming on family 51 ends no worse than it started (frisc is
# skipped without the benchmark netlists).
foreach(case figures_kesmin figures_frisc retime_kesmin)
  add_test(NAME physopt_run.flow_delay_model_${case}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_flow_delay_model.sh ${case}
                   $<TARGET_FILE:physopt_run> ${PROJECT_SOURCE_DIR}/examples ${PROJECT_SOURCE_DIR}/../shared/bench
                   ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_flow_delay_model/${case})
  set_tests_properties(physopt_run.flow_delay_model_${case} PROPERTIES SKIP_RETURN_CODE 77)
endforeach()
# --ite: the refusals, the lines' place, and the estimator's domains, groups
# and figure of merit on three benchmark netlists (skipped without them).
add_test(NAME physopt_run.ite
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_ite.sh $<TARGET_FILE:physopt_run>
                 ${PROJECT_SOURCE_DIR}/../shared/bench ${PROJECT_SOURCE_DIR}/examples/pipeline_poma_k4.cdb
                 ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_ite)
set_tests_properties(physopt_run.ite PROPERTIES SKIP_RETURN_CODE 77)
# --ite-check: the refusals, and seeded delay edits estimated and compared
# with a full analysis on elliptic and frisc (skipped without them).
add_test(NAME physopt_run.ite_check
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_ite_check.sh $<TARGET_FILE:physopt_run>
                 ${PROJECT_SOURCE_DIR}/../shared/bench ${PROJECT_SOURCE_DIR}/examples/pipeline_poma_k4.cdb
                 ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_ite_check)
set_tests_properties(physopt_run.ite_check PROPERTIES SKIP_RETURN_CODE 77)
# The retiming compile of elliptic with every analysis through the
# incremental estimator (release build only).
if(NOT PHYSOPT_SANITIZE)
  add_test(NAME physopt_run.ite_compile
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_ite_compile.sh $<TARGET_FILE:physopt_run>
                   ${PROJECT_SOURCE_DIR}/../shared/bench ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_ite_compile)
  set_tests_properties(physopt_run.ite_compile PROPERTIES SKIP_RETURN_CODE 77)
endif()
# Retiming in the early flow with the incremental estimator: elliptic, and
# sha1 in the release build.
set(PHYSOPT_ITE_RETIME_CASES mcnc_elliptic_k6:9000)
if(NOT PHYSOPT_SANITIZE)
  list(APPEND PHYSOPT_ITE_RETIME_CASES sha1_k6:16000)
endif()
add_test(NAME physopt_run.ite_retime
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_ite_retime.sh $<TARGET_FILE:physopt_run>
                 ${PROJECT_SOURCE_DIR}/../shared/bench ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_ite_retime
                 ${PHYSOPT_ITE_RETIME_CASES})
set_tests_properties(physopt_run.ite_retime PROPERTIES SKIP_RETURN_CODE 77)
# --bounds: given twice, status 2; the lines' place; the bounds on the
# benchmark netlists at their retiming periods (skipped without them; frisc
# only under the sanitizers).
if(PHYSOPT_SANITIZE)
  set(PHYSOPT_RUN_BOUNDS_SIZE small)
else()
  set(PHYSOPT_RUN_BOUNDS_SIZE all)
endif()
add_test(NAME physopt_run.bounds
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_bounds.sh $<TARGET_FILE:physopt_run>
                 ${PROJECT_SOURCE_DIR}/../shared/bench ${PROJECT_SOURCE_DIR}/examples/pipeline_poma_k4.cdb
                 ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_bounds ${PHYSOPT_RUN_BOUNDS_SIZE})
set_tests_properties(physopt_run.bounds PROPERTIES SKIP_RETURN_CODE 77)
# --place and --grid: usage errors and the example's placement lines; the
# benchmark netlists placed for several families, one test each (frisc for
# family 12 only under the sanitizers); vga_lcd_k6 on a grid too small.
set(PHYSOPT_RUN_PLACE_CASES usage 12:mcnc_frisc_k4)
if(NOT PHYSOPT_SANITIZE)
  list(APPEND PHYSOPT_RUN_PLACE_CASES 51:mcnc_frisc_k4 6:mcnc_frisc_k4 27:mcnc_frisc_k4 6:mcnc_elliptic_k6
       27:mcnc_elliptic_k6 6:sha1_k6 27:sha1_k6 6:vga_lcd_k6 27:vga_lcd_k6 grid8)
endif()
foreach(case ${PHYSOPT_RUN_PLACE_CASES})
  string(REPLACE ":" "_" name ${case})
  add_test(NAME physopt_run.place_${name}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_place.sh $<TARGET_FILE:physopt_run>
                   ${PROJECT_SOURCE_DIR}/../shared/bench ${PROJECT_SOURCE_DIR}/examples/pipeline_poma_k4.cdb
                   ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_cases/place_${name} ${case})
  set_tests_properties(physopt_run.place_${name} PROPERTIES SKIP_RETURN_CODE 77)
endforeach()
# --sweep: usage errors, save failures and the example's sweep lines; two
# runs of each benchmark job in separate processes agree (frisc for family
# 12 only under the sanitizers).
set(PHYSOPT_RUN_SWEEP_CASES usage 12:mcnc_frisc_k4)
if(NOT PHYSOPT_SANITIZE)
  list(APPEND PHYSOPT_RUN_SWEEP_CASES 51:mcnc_frisc_k4 13:mcnc_frisc_k4 6:mcnc_elliptic_k6 27:mcnc_elliptic_k6
       45:sha1_k6 27:sha1_k6 6:vga_lcd_k6 27:vga_lcd_k6)
endif()
foreach(case ${PHYSOPT_RUN_SWEEP_CASES})
  string(REPLACE ":" "_" name ${case})
  add_test(NAME physopt_run.sweep_${name}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_sweep.sh $<TARGET_FILE:physopt_run>
                   ${PROJECT_SOURCE_DIR}/../shared/bench ${PROJECT_SOURCE_DIR}/examples/pipeline_poma_k4.cdb
                   ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_cases/sweep_${name} ${case})
  set_tests_properties(physopt_run.sweep_${name} PROPERTIES SKIP_RETURN_CODE 77)
endforeach()

# Flow-selection options: each bad text is refused with status 2 before the
# netlist is read, and the selection lines of the benchmark netlists (the
# sanitizer build: frisc only).
function(physopt_run_usage_case name text)
  add_test(NAME physopt_run.usage_${name}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_flow_options.sh usage "${text}"
                   $<TARGET_FILE:physopt_run> ${ARGN})
endfunction()
physopt_run_usage_case(effort_word "invalid effort 'slow'" --effort slow)
physopt_run_usage_case(optimize_name "invalid optimisation 'retime'" --optimize retime)
physopt_run_usage_case(optimize_twice "is given twice" --optimize ram --optimize ram)
physopt_run_usage_case(test_string_case "invalid test string item 'rtm()'" --test-string "rtm()")
physopt_run_usage_case(test_string_pipes "more than three '|'" --test-string "A()|B()|C()|D()|E()")
physopt_run_usage_case(test_string_tail "invalid test string item 'TEST(NP=1)x'" --test-string "|TEST(NP=1)x")
physopt_run_usage_case(test_string_np "NP=2147483647 out of range: at most 10000" --test-string "RTM(NP=2147483647)")
physopt_run_usage_case(test_string_hci "HCI=10001 out of range: at most 10000" --test-string "TEST(NI=3:HCI=10001)")
# ALG takes the words the reference lists, spelt as there (the engine reads
# any text holding them, so a near miss would run without a word).
physopt_run_usage_case(test_string_rtm_alg "ALG=NOTGREEDY not a word the key takes: GREEDY" --test-string "RTM(ALG=NOTGREEDY)")
physopt_run_usage_case(test_string_rwr_alg "ALG=greedy not a word the key takes: GREEDY or RECURSIVE" --test-string "RWR(ALG=greedy)")
physopt_run_usage_case(retime_ni "NI=99999999999999999999 out of range" --retime NI=99999999999999999999)
physopt_run_usage_case(test_string_factory "invalid test string item 'REG_PACK()' (family 12 has no REG_PACK)"
                       --test-string "REG_PACK()")
physopt_run_usage_case(test_string_factory_part "invalid test string item 'LIR()' (family 12 has no LIR)"
                       --test-string "|LIR()|PIPE_ASYNC()")
physopt_run_usage_case(test_string_signature "(a signed string whose signature is invalid)"
                       --test-string FSYNA4280083)
physopt_run_usage_case(cfg_without_equals "invalid switch 'foo'" --cfg foo)
physopt_run_usage_case(cfg_empty_name "invalid switch '=on'" --cfg =on)
function(physopt_run_selection netlist)
  add_test(NAME physopt_run.selection_${netlist}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_flow_options.sh select $<TARGET_FILE:physopt_run>
                   ${PROJECT_SOURCE_DIR}/../shared/bench ${netlist} ${ARGN})
  set_tests_properties(physopt_run.selection_${netlist} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()
physopt_run_selection(mcnc_frisc_k4.blif.gz 6 12 13 27 38 39 43 45 46 51)
if(NOT PHYSOPT_SANITIZE)
  foreach(netlist sha1_k6.blif.gz mcnc_elliptic_k6.blif.gz vga_lcd_k6.blif.gz)
    physopt_run_selection(${netlist} 6 27 38 43 45 46)
  endforeach()
endif()

# The compile job (its own file).
include(${PROJECT_SOURCE_DIR}/tests/host/physopt_run_compile_cases.cmake)

# The measured compile (--measure) and the retiming short form (--retime):
# the refusals before anything is loaded, the example pipeline (every build),
# the frisc figures, each family on the benchmark netlists it imports, and
# two runs in separate processes writing the same files (the benchmark runs
# are left out of the sanitizer build, where they would take minutes).
# (A ';' in the parameters is tested by the example case: a CMake list cannot carry it.)
physopt_run_usage_case(retime_pipe "invalid retiming parameters 'NI=1|TEST()'" --retime "NI=1|TEST()")
physopt_run_usage_case(retime_open "invalid retiming parameters 'NI=(1'" --retime "NI=(1")
physopt_run_usage_case(retime_close "invalid retiming parameters 'NI=1)'" --retime "NI=1)")
physopt_run_usage_case(retime_twice "option '--retime' is given twice" --retime NI=1 --retime NI=2)
physopt_run_usage_case(retime_no_value "option '--retime' needs a value" --retime)
physopt_run_usage_case(retime_test_string "'--retime' sets the test string: not with '--test-string'"
                       --retime NI=1 --test-string "TEST()")
physopt_run_usage_case(retime_test_string_first "'--retime' sets the test string: not with '--test-string'"
                       --test-string "TEST()" --retime NI=1)
physopt_run_usage_case(retime_place "is a job of its own" --retime NI=1 --place)
physopt_run_usage_case(measure_alone "need '--compile' or '--read-log'" --measure)
physopt_run_usage_case(measure_twice "option '--measure' is given twice" --compile --measure --measure)
add_test(NAME physopt_run.retime_example
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_retime.sh example $<TARGET_FILE:physopt_run>
                 ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_retime/example)
function(physopt_run_retime_case name mode)
  add_test(NAME physopt_run.${name}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_retime.sh ${mode} $<TARGET_FILE:physopt_run>
                   ${PROJECT_SOURCE_DIR}/../shared/bench ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_retime/${name}
                   ${ARGN})
  set_tests_properties(physopt_run.${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()
# A run that only moves registers (the netlist sweeper off) never ends below
# the depth bound: the examples and frisc in every build, elliptic, sha1 and
# frisc on the families that retime in the release build.
add_test(NAME physopt_run.retime_bound_examples
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_retime.sh bound_examples $<TARGET_FILE:physopt_run>
                 ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_retime/bound_examples)
# frisc on family 12 with the unit-delay preset and default switches, in
# every build: within a level of depth 18, on the 29 x 29 grid that holds the
# retimed netlist (on its own 22 x 22 grid the retiming is undone).
physopt_run_retime_case(retime_unit_mcnc_frisc_k4_12 bench 12 mcnc_frisc_k4 8000 23 19 29)
physopt_run_retime_case(retime_bound_unit_mcnc_frisc_k4_12 bound 12 mcnc_frisc_k4 8000)
# The skew-driven retiming (family 6, the same command with its switch), in
# every build on frisc and elliptic.
physopt_run_retime_case(retime_new_unit_mcnc_frisc_k4_6 new_bench 6 mcnc_frisc_k4 8000 23)
physopt_run_retime_case(retime_new_unit_mcnc_elliptic_k6_6 new_bench 6 mcnc_elliptic_k6 9000 10)
if(NOT PHYSOPT_SANITIZE)
  physopt_run_retime_case(retime_new_unit_sha1_k6_6 new_bench 6 sha1_k6 17000 17)
  physopt_run_retime_case(retime_new_unit_vga_lcd_k6_6 new_bench 6 vga_lcd_k6 7000 7)
  physopt_run_retime_case(retime_new_twice_mcnc_elliptic_k6_6 new_twice 6 mcnc_elliptic_k6 9000)
  physopt_run_retime_case(retime_frisc frisc)
  physopt_run_retime_case(retime_twice_frisc twice)
  # vga_lcd_k6 (41k atoms, minutes a run) only on the two families whose
  # leaves the others share: every family already runs on the three smaller
  # netlists, and CI has to fit a two-core machine.
  foreach(job "mcnc_frisc_k4;6 27 38 43 45 46 51" "mcnc_elliptic_k6;6 27 38 43 45 46"
              "sha1_k6;6 27 38 43 45 46" "vga_lcd_k6;6 27")
    list(GET job 0 netlist)
    list(GET job 1 families)
    string(REPLACE " " ";" families "${families}")
    foreach(family ${families})
      physopt_run_retime_case(retime_${netlist}_${family} family ${family} ${netlist})
    endforeach()
  endforeach()
  # The unit-delay preset at 1000 x the retiming bound in levels, default
  # switches: the depth before, no worse after; elliptic at its bound of 9
  # levels, frisc within a level of what it reaches on family 12 (18) and
  # family 6 (10).  (frisc on family 12 also runs in the sanitizer build,
  # below.)
  # frisc on family 6 on the 28 x 28 grid that holds its retimed netlist.
  foreach(job "mcnc_elliptic_k6;9000;10;9;27 6 46 38 43 45;" "sha1_k6;17000;17;17;27 6 46 38 43 45;"
              "vga_lcd_k6;7000;7;7;27 6;" "mcnc_frisc_k4;8000;23;11;6;28")
    list(GET job 0 netlist)
    list(GET job 1 period)
    list(GET job 2 depth)
    list(GET job 3 target)
    list(GET job 4 families)
    list(GET job 5 grid)
    string(REPLACE " " ";" families "${families}")
    foreach(family ${families})
      physopt_run_retime_case(retime_unit_${netlist}_${family} bench ${family} ${netlist} ${period} ${depth} ${target}
                              ${grid})
    endforeach()
  endforeach()
  foreach(job "mcnc_elliptic_k6;9000;6 27 38 43 45 46" "sha1_k6;17000;6 27" "mcnc_frisc_k4;8000;6 51")
    list(GET job 0 netlist)
    list(GET job 1 period)
    list(GET job 2 families)
    string(REPLACE " " ";" families "${families}")
    foreach(family ${families})
      physopt_run_retime_case(retime_bound_unit_${netlist}_${family} bound ${family} ${netlist} ${period})
    endforeach()
  endforeach()
  foreach(family 6 27)
    physopt_run_retime_case(retime_bound_mcnc_elliptic_k6_${family} bound ${family} mcnc_elliptic_k6)
  endforeach()
  physopt_run_retime_case(retime_new_bound_unit_mcnc_elliptic_k6_6 new_bound 6 mcnc_elliptic_k6 9000)
  physopt_run_retime_case(retime_twice_mcnc_elliptic_k6_27 bench_twice 27 mcnc_elliptic_k6 9000)
  physopt_run_retime_case(retime_replay_mcnc_elliptic_k6_27 replay 27 mcnc_elliptic_k6 9000)
  # The skew-driven retiming's change log replayed on the partner family.
  physopt_run_retime_case(retime_new_replay_mcnc_elliptic_k6_6 new_replay 6 mcnc_elliptic_k6 9000)
endif()

# Asynchronous-signal pipelining (--async-reset, --pipe-async) and user
# pipelining (--pipeline, --assign): the refusals before anything is loaded
# (status 2), and the benchmark runs: frisc and elliptic in every build,
# sha1_k6 and vga_lcd_k6 in the release build only.
physopt_run_usage_case(pipe_async_pipe "invalid asynchronous-pipelining parameters 'NI=1|TEST()'"
                       --pipe-async "NI=1|TEST()")
physopt_run_usage_case(pipe_async_open "invalid asynchronous-pipelining parameters 'NI=(1'" --pipe-async "NI=(1")
physopt_run_usage_case(pipeline_close "invalid pipelining parameters 'NI=1)'" --pipeline "NI=1)")
physopt_run_usage_case(pipe_async_twice "option '--pipe-async' is given twice" --pipe-async NI=1 --pipe-async NI=1)
physopt_run_usage_case(pipe_async_test_string "'--pipe-async' sets the test string: not with '--test-string'"
                       --pipe-async NI=1 --test-string "TEST()")
physopt_run_usage_case(pipe_async_retime "'--pipe-async' sets the test string: not with '--retime'"
                       --pipe-async NI=1 --retime NI=1)
physopt_run_usage_case(pipeline_test_string "'--pipeline' sets the test string: not with '--test-string'"
                       --pipeline NI=1 --test-string "TEST()")
physopt_run_usage_case(pipe_async_pipeline "'--pipe-async' and '--pipeline' are one compile each: not together"
                       --pipe-async NI=1 --pipeline NI=1)
physopt_run_usage_case(pipeline_family "'--pipeline' needs family 46" --pipeline NI=1)
physopt_run_usage_case(assign_acf "the setting must be 703, 704 or 705" --assign "top|r:706=1")
physopt_run_usage_case(assign_704 "704 takes ON or OFF" --assign "top|r:704=1")
physopt_run_usage_case(assign_value "the value must be a decimal integer" --assign "top|r:705=abc")
physopt_run_usage_case(assign_huge "the value must be a decimal integer" --assign "top|r:703=99999999999")
physopt_run_usage_case(assign_form "invalid assignment 'top|r'" --assign "top|r")
physopt_run_usage_case(async_reset_no_value "option '--async-reset' needs a value" --async-reset)
add_test(NAME physopt_run.pipe_async_refusals
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_pipe_async.sh refusals $<TARGET_FILE:physopt_run>
                 ${PROJECT_SOURCE_DIR}/../shared/bench ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_pipe_async/refusals
                 12 mcnc_frisc_k4)
set_tests_properties(physopt_run.pipe_async_refusals PROPERTIES SKIP_RETURN_CODE 77)
function(physopt_run_pipe_async_case mode family netlist)
  add_test(NAME physopt_run.pipe_async_${mode}_${netlist}_${family}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_pipe_async.sh ${mode} $<TARGET_FILE:physopt_run>
                   ${PROJECT_SOURCE_DIR}/../shared/bench
                   ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_pipe_async/${mode}_${netlist}_${family} ${family} ${netlist})
  set_tests_properties(physopt_run.pipe_async_${mode}_${netlist}_${family} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()
physopt_run_pipe_async_case(bench 12 mcnc_frisc_k4)
physopt_run_pipe_async_case(bench 6 mcnc_elliptic_k6)
physopt_run_pipe_async_case(noskip 6 mcnc_elliptic_k6)
physopt_run_pipe_async_case(twice 12 mcnc_frisc_k4)
physopt_run_pipe_async_case(twice 6 mcnc_elliptic_k6)
# Small reset netlists: a kept signal that can never be chosen after one that
# was pipelined, a reset that clears through its global buffer and
# directly, a cut carry chain whose sweep folds a constant into an
# arithmetic cell, the pipelining of a measured compile asked for by
# --optimize or by the long test string, pipelining put back for want of room and by
# fsyn_force_restore (tests/host/run_physopt_pipe_async_scenes.sh describes
# each).
foreach(mode two_resets buf_and_direct cut_chain routes no_room force_restore)
  add_test(NAME physopt_run.pipe_async_scene_${mode}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_pipe_async_scenes.sh ${mode}
                   $<TARGET_FILE:physopt_run> ${PROJECT_SOURCE_DIR}/tests/host/fixtures
                   ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_pipe_async_scenes/${mode})
endforeach()
# The synchronizer check around the flows: the pipelining run (its late flow
# accepts the clears moved onto their signal's pipeline registers; the
# README's command exits 0) and plain compiles whose flows change nothing it
# checks; vga_lcd_k6's pipelining row runs with the check (one compile).
physopt_run_pipe_async_case(drc 6 mcnc_elliptic_k6)
physopt_run_pipe_async_case(readme_drc 12 mcnc_frisc_k4)
physopt_run_pipe_async_case(drc_flows 12 mcnc_frisc_k4)
physopt_run_pipe_async_case(drc_flows 6 mcnc_elliptic_k6)
if(NOT PHYSOPT_SANITIZE)
  physopt_run_pipe_async_case(bench 46 sha1_k6)
  physopt_run_pipe_async_case(bench_drc 6 vga_lcd_k6)
  physopt_run_pipe_async_case(drc_flows 6 sha1_k6)
  physopt_run_pipe_async_case(pipeline 46 sha1_k6)
endif()

# DSP and RAM register retiming: the example with both blocks (every build),
# run twice in separate processes; and a benchmark netlist without blocks
# saved byte for byte the same with MAC and RAM retiming switched on and off
# (sha1_k6: a family-6 retiming run of vga_lcd_k6 takes minutes).
add_test(NAME physopt_run.retime_blocks_example
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_retime.sh blocks $<TARGET_FILE:physopt_run>
                 ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_retime/blocks_example)
# The same example through the skew-driven retiming (every build).
add_test(NAME physopt_run.retime_new_blocks_example
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_retime.sh new_blocks $<TARGET_FILE:physopt_run>
                 ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_retime/new_blocks_example)
if(NOT PHYSOPT_SANITIZE)
  add_test(NAME physopt_run.retime_block_switches_sha1_k6_6
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_retime.sh switches $<TARGET_FILE:physopt_run>
                   ${PROJECT_SOURCE_DIR}/../shared/bench
                   ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_retime/block_switches_sha1_k6_6 6 sha1_k6)
  set_tests_properties(physopt_run.retime_block_switches_sha1_k6_6 PROPERTIES SKIP_RETURN_CODE 77)
endif()

# Family 51 (kesmin) retimes in the post-clustering flow, its engine running no
# late flow: the counter example in every build; frisc's depth and power-up
# checks and two runs writing the same files with the benchmark netlists.
add_test(NAME physopt_run.retime_kesmin_example
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_retime.sh kesmin_example $<TARGET_FILE:physopt_run>
                 ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_retime/kesmin_example)
if(NOT PHYSOPT_SANITIZE)
  physopt_run_retime_case(retime_kesmin_frisc kesmin)
  physopt_run_retime_case(retime_twice_mcnc_frisc_k4_51 bench_twice 51 mcnc_frisc_k4 8000)
endif()

# Resynthesis by Boolean division (tests/host/run_physopt_resyn.sh): the
# unit-delay preset, no interconnect estimate, a period one level below the
# depth.  frisc and elliptic in every build; sha1 and vga_lcd_k6 (6, 27) in
# the release build only.
function(physopt_run_resyn_case name mode)
  add_test(NAME physopt_run.${name}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_resyn.sh ${mode} $<TARGET_FILE:physopt_run>
                   ${PROJECT_SOURCE_DIR}/../shared/bench ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_resyn/${name}
                   ${ARGN})
  set_tests_properties(physopt_run.${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()
set(PHYSOPT_RESYN_JOBS "mcnc_frisc_k4|22000|23|12 13 39" "mcnc_elliptic_k6|9000|10|6 27 38 43 45 46")
if(NOT PHYSOPT_SANITIZE)
  list(APPEND PHYSOPT_RESYN_JOBS "sha1_k6|16000|17|6 27 38 43 45 46" "vga_lcd_k6|6000|7|6 27")
endif()
foreach(job ${PHYSOPT_RESYN_JOBS})
  string(REPLACE "|" ";" job "${job}")
  list(GET job 0 netlist)
  list(GET job 1 period)
  list(GET job 2 depth)
  list(GET job 3 families)
  string(REPLACE " " ";" families "${families}")
  foreach(family ${families})
    physopt_run_resyn_case(resyn_${netlist}_${family} bench ${family} ${netlist} ${period} ${depth} -1000)
  endforeach()
endforeach()
# Family 51 has no late flow: RESYN runs in the post-clustering flow.
physopt_run_resyn_case(resyn_mcnc_frisc_k4_51 bench 51 mcnc_frisc_k4 22000 23 -1000 "|RESYN()|")
if(NOT PHYSOPT_SANITIZE)
  physopt_run_resyn_case(resyn_early_sha1_k6_27 bench 27 sha1_k6 16000 17 -1000 "RESYN()|RESYN()")
  # A threshold of 0.3 at least, so that every run builds LUTs.
  physopt_run_resyn_case(resyn_replay_mcnc_elliptic_k6_27 replay 27 mcnc_elliptic_k6 9000 "RESYN(ASRN=0.3)")
  physopt_run_resyn_case(resyn_twice_mcnc_frisc_k4_12 twice 12 mcnc_frisc_k4 22000 "RESYN(ASRN=0.3)")
  physopt_run_resyn_case(resyn_twice_mcnc_frisc_k4_51 twice 51 mcnc_frisc_k4 22000 "|RESYN(ASRN=0.3)|")
  physopt_run_resyn_case(resyn_twice_mcnc_elliptic_k6_6 twice 6 mcnc_elliptic_k6 9000 "RESYN(ASRN=0.3)")
  physopt_run_resyn_case(resyn_twice_mcnc_elliptic_k6_27 twice 27 mcnc_elliptic_k6 9000 "RESYN(ASRN=0.3)")
endif()

# BDD-cut decomposition ("BDD_SYN()" in the late flow; family 51 runs no late
# flow and takes it in the post-clustering flow, "|BDD_SYN()|", also with the
# kesmin script's parameters) on the unit-delay preset at a period one LUT
# level below the depth, without an interconnect estimate: frisc and elliptic
# in every build, sha1 and vga_lcd_k6 (6 and 27) in the release build.
function(physopt_run_bdd_syn_case name mode)
  add_test(NAME physopt_run.${name}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_bdd_syn.sh ${mode} $<TARGET_FILE:physopt_run>
                   ${PROJECT_SOURCE_DIR}/../shared/bench ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_bdd_syn/${name}
                   ${ARGN})
  set_tests_properties(physopt_run.${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()
function(physopt_run_bdd_syn_rows netlist period depth)
  foreach(family ${ARGN})
    physopt_run_bdd_syn_case(bdd_syn_${netlist}_${family} bench ${family} ${netlist} ${period} ${depth} -1000 "BDD_SYN()")
  endforeach()
endfunction()
physopt_run_bdd_syn_rows(mcnc_frisc_k4 22000 23 12 13 39)
physopt_run_bdd_syn_case(bdd_syn_mcnc_frisc_k4_51 bench 51 mcnc_frisc_k4 22000 23 -1000 "|BDD_SYN()|")
physopt_run_bdd_syn_case(bdd_syn_mcnc_frisc_k4_51_script bench 51 mcnc_frisc_k4 22000 23 -1000
                         "|BDD_SYN(I=1:SRB=0.15:SRE=0.06:AAB=1.34:AAE=1.67)|")
physopt_run_bdd_syn_rows(mcnc_elliptic_k6 9000 10 6 27 38 43 45 46)
if(NOT PHYSOPT_SANITIZE)
  physopt_run_bdd_syn_rows(sha1_k6 16000 17 6 27 38 43 45 46)
  physopt_run_bdd_syn_rows(vga_lcd_k6 6000 7 6 27)
  # The change log of a family-27 run replayed on family 6, and two runs
  # writing the same files.
  physopt_run_bdd_syn_case(bdd_syn_replay_sha1_k6_27 replay 27 sha1_k6 16000)
  physopt_run_bdd_syn_case(bdd_syn_twice_mcnc_frisc_k4_12 twice 12 mcnc_frisc_k4 22000 "BDD_SYN()")
  physopt_run_bdd_syn_case(bdd_syn_twice_mcnc_frisc_k4_51 twice 51 mcnc_frisc_k4 22000 "|BDD_SYN()|")
  physopt_run_bdd_syn_case(bdd_syn_twice_mcnc_elliptic_k6_6 twice 6 mcnc_elliptic_k6 9000 "BDD_SYN()")
  physopt_run_bdd_syn_case(bdd_syn_twice_mcnc_elliptic_k6_27 twice 27 mcnc_elliptic_k6 9000 "BDD_SYN()")
endif()

# LUT input reordering, register unpacking and the test harness against
# their baselines (tests/host/run_physopt_local.sh), release build only: one
# vga_lcd_k6 compile, and two runs of LIR and REG_UNPACK for determinism.
if(NOT PHYSOPT_SANITIZE)
  function(physopt_run_local_case name mode)
    add_test(NAME physopt_run.${name}
             COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_local.sh ${mode} $<TARGET_FILE:physopt_run>
                     ${PROJECT_SOURCE_DIR}/../shared/bench ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_local/${name} ${ARGN})
    set_tests_properties(physopt_run.${name} PROPERTIES SKIP_RETURN_CODE 77)
  endfunction()
  foreach(netlist mcnc_elliptic_k6 sha1_k6 vga_lcd_k6)
    physopt_run_local_case(lir_${netlist} lir 27 ${netlist})
  endforeach()
  foreach(netlist mcnc_elliptic_k6 sha1_k6)
    physopt_run_local_case(reg_unpack_${netlist}_6 reg_unpack 6 ${netlist} "REG_UNPACK()" "TEST()")
  endforeach()
  physopt_run_local_case(reg_unpack_mcnc_frisc_k4_51 reg_unpack 51 mcnc_frisc_k4 "REG_UNPACK()|" "TEST()|")
  physopt_run_local_case(util_mcnc_frisc_k4_12 util 12 mcnc_frisc_k4)
  physopt_run_local_case(util_mcnc_elliptic_k6_27 util 27 mcnc_elliptic_k6)
  physopt_run_local_case(util_break_mcnc_frisc_k4_12 util_break 12 mcnc_frisc_k4)
  physopt_run_local_case(lir_twice_mcnc_elliptic_k6 twice 27 mcnc_elliptic_k6 "LIR()" --migration 6)
  physopt_run_local_case(reg_unpack_twice_mcnc_elliptic_k6_6 twice 6 mcnc_elliptic_k6 "REG_UNPACK()")
endif()

# Logic replication, fanout resplitting and local rewiring on placed netlists
# (tests/host/run_physopt_rep.sh) against the same compile with TEST() in
# their places; release suite only (the only vga_lcd rows are families 6
# and 27).  A "+" in a test string stands for ";".
function(physopt_run_rep_case name mode family netlist)
  add_test(NAME physopt_run.${name}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_rep.sh ${mode} $<TARGET_FILE:physopt_run>
                   ${PROJECT_SOURCE_DIR}/../shared/bench ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_rep/${name} ${family}
                   ${netlist} ${ARGN})
  set_tests_properties(physopt_run.${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()
if(NOT PHYSOPT_SANITIZE)
  foreach(job "mcnc_frisc_k4;12" "mcnc_elliptic_k6;6 27 38 43 45 46" "sha1_k6;6 27" "vga_lcd_k6;6 27")
    list(GET job 0 netlist)
    list(GET job 1 families)
    string(REPLACE " " ";" families "${families}")
    foreach(family ${families})
      physopt_run_rep_case(rep_${netlist}_${family} bench ${family} ${netlist} "REP()+RESPLIT(NP=2)+RWR()")
    endforeach()
  endforeach()
  foreach(family 6 27)
    foreach(alone "rep;REP()" "resplit;RESPLIT(NP=2)" "rwr;RWR()")
      list(GET alone 0 what)
      list(GET alone 1 string)
      physopt_run_rep_case(rep_${what}_alone_mcnc_elliptic_k6_${family} bench ${family} mcnc_elliptic_k6 "${string}")
    endforeach()
  endforeach()
  physopt_run_rep_case(rep_post_clustering_sha1_k6_6 post_clustering 6 sha1_k6)
  physopt_run_rep_case(rep_twice_sha1_k6_27 twice 27 sha1_k6 "REP()+RESPLIT(NP=2)+RWR()")
endif()

# The viewer link: zv_viewer serving a compile over the socket, the same push
# from a script, a recording decoded, zv_viewer's refusals; a benchmark
# netlist recorded twice (vga_lcd in the release suite only).
add_test(NAME zv_viewer.socket
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_viewer.sh socket $<TARGET_FILE:physopt_run>
                 $<TARGET_FILE:zv_viewer> ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/zv_viewer_socket)
set_tests_properties(zv_viewer.socket PROPERTIES SKIP_RETURN_CODE 77)
if(PHYSOPT_SANITIZE)
  set(PHYSOPT_VIEWER_BENCH "mcnc_elliptic_k6.blif.gz")
else()
  set(PHYSOPT_VIEWER_BENCH "vga_lcd_k6.blif.gz")
endif()
add_test(NAME zv_viewer.bench_recording
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_viewer.sh bench $<TARGET_FILE:physopt_run>
                 $<TARGET_FILE:zv_viewer> ${PROJECT_SOURCE_DIR}/../shared/bench
                 ${CMAKE_CURRENT_BINARY_DIR}/zv_viewer_bench ${PHYSOPT_VIEWER_BENCH} 6)
set_tests_properties(zv_viewer.bench_recording PROPERTIES SKIP_RETURN_CODE 77)

# Inverter pushing on family 27 with the built-in delay model made slower for
# LUTs whose output is 1 on all-zero inputs (tests/host/run_physopt_inv_push.sh),
# against the same compile with "TEST()"; elliptic also run twice.  Release
# build only, like the other end-to-end compiles.
if(NOT PHYSOPT_SANITIZE)
  foreach(job "mcnc_elliptic_k6;twice" "sha1_k6;bench" "vga_lcd_k6;bench")
    list(GET job 0 netlist)
    list(GET job 1 mode)
    add_test(NAME physopt_run.inv_push_${netlist}
             COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_inv_push.sh ${mode} $<TARGET_FILE:physopt_run>
                     $<TARGET_FILE:lut_mask_driver> ${PROJECT_SOURCE_DIR}/../shared/bench
                     ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_inv_push/${netlist} ${netlist})
    set_tests_properties(physopt_run.inv_push_${netlist} PROPERTIES SKIP_RETURN_CODE 77)
  endforeach()
endif()

# Logic-to-RAM mapping (--ram-map): the refusals before anything is loaded,
# the counter example (every build) and the benchmark netlists per family,
# two of them run twice in separate processes (left out of the sanitizer
# build; vga_lcd_k6 on family 6 only).
# (A ';' in the parameters is tested by the example case: a CMake list cannot carry it.)
physopt_run_usage_case(ram_map_pipe "invalid RAM-map parameters 'NI=1|TEST()'" --ram-map "NI=1|TEST()")
physopt_run_usage_case(ram_map_open "invalid RAM-map parameters 'NI=(1'" --ram-map "NI=(1")
physopt_run_usage_case(ram_map_close "invalid RAM-map parameters 'NI=1)'" --ram-map "NI=1)")
physopt_run_usage_case(ram_map_twice "option '--ram-map' is given twice" --ram-map NI=1 --ram-map NI=2)
physopt_run_usage_case(ram_map_test_string "'--ram-map' sets the test string: not with '--test-string'"
                       --ram-map NI=1 --test-string "TEST()")
physopt_run_usage_case(ram_map_retime "'--ram-map' sets the test string: not with '--retime'"
                       --ram-map NI=1 --retime NI=1)
physopt_run_usage_case(ram_map_pipe_async "not with '--retime', '--pipe-async' or '--pipeline'"
                       --ram-map NI=1 --pipe-async NI=1)
physopt_run_usage_case(ram_map_pipeline "not with '--retime', '--pipe-async' or '--pipeline'"
                       --ram-map NI=1 --pipeline NI=1)
physopt_run_usage_case(ram_map_migration "'--ram-map' is not for a compile with a change log"
                       --migration 27 --ram-map NI=1)
physopt_run_usage_case(ram_map_read_log "'--ram-map' is not for a compile with a change log"
                       --read-log x.psl --ram-map NI=1)
# (Family 27 is refused in the example case: the usage cases run family 12.)
add_test(NAME physopt_run.ram_map_example
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_ram_map.sh example $<TARGET_FILE:physopt_run>
                 $<TARGET_FILE:ram_mif_driver> ${PROJECT_SOURCE_DIR}
                 ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_ram_map/example)
add_test(NAME physopt_run.ram_map_unclocked
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_ram_map.sh unclocked $<TARGET_FILE:physopt_run>
                 $<TARGET_FILE:ram_mif_driver> ${PROJECT_SOURCE_DIR}
                 ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_ram_map/unclocked)
add_test(NAME physopt_run.ram_map_saved
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_ram_map.sh saved $<TARGET_FILE:physopt_run>
                 $<TARGET_FILE:ram_mif_driver> ${PROJECT_SOURCE_DIR}
                 ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_ram_map/saved)
function(physopt_run_ram_map_case name mode)
  add_test(NAME physopt_run.ram_map_${name}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_ram_map.sh ${mode} $<TARGET_FILE:physopt_run>
                   $<TARGET_FILE:ram_mif_driver> ${PROJECT_SOURCE_DIR}/../shared/bench
                   ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_ram_map/${name} ${ARGN})
  set_tests_properties(physopt_run.ram_map_${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()
if(NOT PHYSOPT_SANITIZE)
  foreach(job "mcnc_frisc_k4;12 13 39 51" "mcnc_elliptic_k6;6 38 43 45 46" "sha1_k6;6 46" "vga_lcd_k6;6")
    list(GET job 0 netlist)
    list(GET job 1 families)
    string(REPLACE " " ";" families "${families}")
    foreach(family ${families})
      physopt_run_ram_map_case(${netlist}_${family} family ${family} ${netlist})
    endforeach()
  endforeach()
  physopt_run_ram_map_case(defaults_mcnc_frisc_k4_12 family 12 mcnc_frisc_k4 "")
  physopt_run_ram_map_case(defaults_mcnc_elliptic_k6_6 family 6 mcnc_elliptic_k6 "")
  physopt_run_ram_map_case(twice_mcnc_frisc_k4_12 twice 12 mcnc_frisc_k4)
  physopt_run_ram_map_case(twice_mcnc_elliptic_k6_46 twice 46 mcnc_elliptic_k6)
endif()

# RAM-based shift registers: the example's delay line shortened by the
# skew-driven retiming (every build); benchmark netlists without RAM saved
# the same with the shift-register manager on and off.
add_test(NAME physopt_run.retime_shift_registers_example
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_retime.sh shift_registers $<TARGET_FILE:physopt_run>
                 ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_retime/shift_registers_example)
foreach(bench "12;mcnc_frisc_k4" "46;sha1_k6")
  list(GET bench 0 family)
  list(GET bench 1 name)
  if(name STREQUAL "sha1_k6" AND PHYSOPT_SANITIZE)
    continue()
  endif()
  add_test(NAME physopt_run.retime_shift_reg_switch_${name}_${family}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_retime.sh shift_reg_switch $<TARGET_FILE:physopt_run>
                   ${PROJECT_SOURCE_DIR}/../shared/bench
                   ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_retime/shift_reg_switch_${name}_${family} ${family} ${name})
  set_tests_properties(physopt_run.retime_shift_reg_switch_${name}_${family} PROPERTIES SKIP_RETURN_CODE 77)
endforeach()

# Row sets of their own: tests/host/physopt_run_cases_<topic>.cmake, in name
# order, each holding the physopt_run rows of one topic.
file(GLOB PHYSOPT_RUN_TOPIC_CASES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/host/physopt_run_cases_*.cmake)
list(SORT PHYSOPT_RUN_TOPIC_CASES)
foreach(cases ${PHYSOPT_RUN_TOPIC_CASES})
  include(${cases})
endforeach()
