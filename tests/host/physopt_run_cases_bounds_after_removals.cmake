# The lower bounds of the figure of merit walk the analyser's timing netlist
# right after a step that deleted atoms: the early flow's netlist sweeper
# (before the retiming bound) or an algorithm before them (the register
# unpacking, whose sweep runs in the estimator's timing mode, before the BDD
# bound or the retiming bound).  The timing netlist is refreshed over the
# atoms of now first; the sanitizer build reports any read of a term the
# sweep freed.  Both builds (the release build sees the retiming bound of a
# design without MAC blocks answer as for one with them).
function(bounds_after_removals_row name family input test_string switch mac)
  add_test(NAME physopt_run.bounds_after_removals_${name}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_bounds_after_removals.sh $<TARGET_FILE:physopt_run>
                   ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_cases/bounds_after_removals_${name} ${family}
                   ${PROJECT_SOURCE_DIR}/${input} "${test_string}" "${switch}" "${mac}")
endfunction()
bounds_after_removals_row(mac_ram_unpack_bdd 6 examples/mac_ram_blv.cdb "REG_UNPACK();BDD_SYN()|" "" mac)
bounds_after_removals_row(mac_ram_unpack_rtm 6 examples/mac_ram_blv.cdb "REG_UNPACK();RTM()|" "" mac)
foreach(family 6 38 43 45 46)
  bounds_after_removals_row(acc32_sweeper_rtm_${family} ${family} tests/host/fixtures/acc32.blif "RTM()|"
                            fsyn_netlist_sweeper=on no-mac)
  bounds_after_removals_row(acc32_unpack_bdd_${family} ${family} tests/host/fixtures/acc32.blif
                            "REG_UNPACK();BDD_SYN()|" "" no-mac)
  bounds_after_removals_row(acc32_unpack_rtm_${family} ${family} tests/host/fixtures/acc32.blif
                            "REG_UNPACK();RTM()|" "" no-mac)
endforeach()
