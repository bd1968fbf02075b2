# Local transformations, replication and BDD-cut decomposition on benchmark
# netlists through tests/host/run_physopt_edited.sh; skipped without the
# netlists.  On netlists with 300 seeded edits (inverted LUT inputs among
# them) each algorithm runs with RESTORE_NETLIST=0, so that the simulation
# check judges the netlist it leaves: it keeps the function (sim_check ok).
function(physopt_run_edited_case name mode family netlist test_string)
  add_test(NAME physopt_run.${name}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_edited.sh ${mode} $<TARGET_FILE:physopt_run>
                   ${PROJECT_SOURCE_DIR}/../shared/bench ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_edited/${name}
                   ${family} ${netlist} ${test_string} ${ARGN})
  set_tests_properties(physopt_run.${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()

# Each algorithm that the family builds, on the seeded-edit netlist, with
# RESTORE_NETLIST=0.  Release suite only.
if(NOT PHYSOPT_SANITIZE)
  foreach(job "mcnc_frisc_k4;12;RWR REP RESPLIT BDD_SYN" "mcnc_elliptic_k6;27;RWR LIR REP RESPLIT BDD_SYN"
              "mcnc_elliptic_k6;6;RWR REP RESPLIT BDD_SYN")
    list(GET job 0 netlist)
    list(GET job 1 family)
    list(GET job 2 algorithms)
    string(REPLACE " " ";" algorithms "${algorithms}")
    foreach(algorithm ${algorithms})
      string(TOLOWER ${algorithm} lower)
      physopt_run_edited_case(edited_${lower}_${netlist}_${family} edited ${family} ${netlist}
                              "${algorithm}(RESTORE_NETLIST=0)")
    endforeach()
  endforeach()
  # Remuxing folds only what the retiming before it demultiplexed in the same
  # compile, and a netlist read from BLIF has no register controls: the
  # netlist gets seeded register-control edits first.  (On sha1 the retiming
  # demultiplexes only past the device, and that is undone.)
  physopt_run_edited_case(edited_remux_mcnc_frisc_k4_27 register_edited 27 mcnc_frisc_k4
                          "RTM(RESTORE_NETLIST=0)+REMUX(RESTORE_NETLIST=0)")
endif()

# Replication while the post-clustering flow runs (before placement): it
# reads the chip map, so the compile exits 0 without internal errors.
physopt_run_edited_case(rep_before_placement_frisc_51 clean 51 mcnc_frisc_k4 "|REP()|" --compile)
physopt_run_edited_case(rep_before_placement_elliptic_6 clean 6 mcnc_elliptic_k6 "|REP()|"
                        --compile --measure --cfg fsyn_disable_experimental_icp=on)
