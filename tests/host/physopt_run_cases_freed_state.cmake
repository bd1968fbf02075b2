# Engine state kept by terms and atoms that an edit or a state restore frees
# (both builds: the sanitizer build reports any read of freed memory).
#
# The sweeper's collapse frees input terms that carry back-annotated delays;
# a later atom deletion must not meet them (with and without outputs: the
# form without frees more of them).
# Each row runs in a folder of its own: a compile may keep netlist states in
# its working directory.
foreach(family 12 13 39)
  foreach(fixture sweep_collapse_freed_term sweep_collapse_freed_term_no_outputs)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_cases/freed_terms_${fixture}_${family})
    file(MAKE_DIRECTORY ${dir})
    add_test(NAME physopt_run.freed_terms_${fixture}_${family}
             COMMAND physopt_run --family ${family} --blif ${PROJECT_SOURCE_DIR}/tests/host/fixtures/${fixture}.blif
                     --retime "" --delay-model unit --period 2000
             WORKING_DIRECTORY ${dir})
    set_tests_properties(physopt_run.freed_terms_${fixture}_${family} PROPERTIES
                         PASS_REGULAR_EXPRESSION "sim_check: ok.*internal errors: 0"
                         FAIL_REGULAR_EXPRESSION "AddressSanitizer|runtime error|internal error:")
  endforeach()
endforeach()
# A test that cannot reach its figure restores the netlist; the retiming's
# lower bound then reads a timing netlist that must be rebuilt over the
# restored atoms first.
foreach(family 6 46)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_cases/restore_then_retiming_bound_${family})
  file(MAKE_DIRECTORY ${dir})
  add_test(NAME physopt_run.restore_then_retiming_bound_${family}
           COMMAND physopt_run --family ${family} --blif ${PROJECT_SOURCE_DIR}/tests/host/fixtures/accumulator.blif
                   --compile --test-string "TEST(FOM=10000);RTM()|"
           WORKING_DIRECTORY ${dir})
  set_tests_properties(physopt_run.restore_then_retiming_bound_${family} PROPERTIES
                       PASS_REGULAR_EXPRESSION "internal errors: 0"
                       FAIL_REGULAR_EXPRESSION "AddressSanitizer|runtime error|internal error:")
endforeach()
# Tests of one program share the analyser's timing netlist: a test must not
# read one built over the netlist of a test before it (freed by then).  Each
# pair passes alone; run together, the second test reads the first one's.
foreach(pair "RuveBddSynFrame.KesminPortsAndRegisterFeedback"
             "RuveBddSynRebuild.KesminRootWithThreePortsAndAConstantInput")
  string(REGEX REPLACE "\\..*" "" first_suite ${pair})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_cases/timing_netlist_of_freed_netlist_after_${first_suite})
  file(MAKE_DIRECTORY ${dir})
  add_test(NAME test_ruve.timing_netlist_of_freed_netlist_after_${first_suite}
           COMMAND test_ruve --gtest_filter=${pair}:RuveExpertReplayFlow.KesminStabilityTest
           WORKING_DIRECTORY ${dir})
  set_tests_properties(test_ruve.timing_netlist_of_freed_netlist_after_${first_suite} PROPERTIES
                       PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] 2 tests"
                       FAIL_REGULAR_EXPRESSION "AddressSanitizer|runtime error|FAILED")
endforeach()

# The optimisations together on a bench netlist, with the check that every
# atom has a chip-map location after each algorithm once the chip map holds
# locations (a register placed beside a cell that resynthesis made must find
# the cell's location).  Release build only: the runs take seconds there.
if(NOT PHYSOPT_SANITIZE)
  foreach(family 6 12)
    add_test(NAME physopt_run.optimize_together_located_frisc_unit_${family}
             COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_bench_clean.sh $<TARGET_FILE:physopt_run>
                     ${PROJECT_SOURCE_DIR}/../shared/bench mcnc_frisc_k4.blif.gz
                     ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_cases/optimize_together_located_frisc_unit_${family}
                     ${family} --delay-model unit --period 8000 --compile --measure
                     --optimize retiming,resynthesis,replication,resplitting --effort extra
                     --cfg fsyn_check_atom_locations=on)
    set_tests_properties(physopt_run.optimize_together_located_frisc_unit_${family} PROPERTIES SKIP_RETURN_CODE 77)
  endforeach()
endif()
# A RAM mapping whose memories fall short of its FOM puts the netlist back
# and says so in one line: the figures with the memories and before, and the
# FOM that keeps them (the accumulator gains about 700 ps on both families);
# the netlist put back simulates as before (sim_check ok).
foreach(family 12 46)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_cases/ram_map_put_back_${family})
  file(MAKE_DIRECTORY ${dir})
  add_test(NAME physopt_run.ram_map_put_back_${family}
           COMMAND physopt_run --family ${family} --blif ${PROJECT_SOURCE_DIR}/tests/host/fixtures/accumulator.blif
                   --ram-map "FOM=100000"
           WORKING_DIRECTORY ${dir})
  set_tests_properties(physopt_run.ram_map_put_back_${family} PROPERTIES
                       PASS_REGULAR_EXPRESSION "ICSYN_FSYN_LOGIC_TO_MEMORY_MAPPING_PUT_BACK: Logic to memory mapping put the netlist back as it was, undoing the [1-9][0-9]* memory blocks it created: figure of merit -?[0-9]+ ps with them against -?[0-9]+ ps before falls short of the gain FOM=100000 the mapping needs; FOM=-?[0-9]+ or lower among the RAM_MAP parameters keeps its result\n[^\n]*\n(.*\n)*memories_created: 0\nsim_check: ok[^\n]*\n(.*\n)*internal errors: 0"
                       FAIL_REGULAR_EXPRESSION "AddressSanitizer|runtime error|internal error:")
endforeach()
