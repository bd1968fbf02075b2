# Local rewiring, remuxing and LUT-input reordering on benchmark netlists
# with 300 seeded edits (inverted LUT inputs among them), through
# tests/host/run_physopt_edited.sh: with RESTORE_NETLIST=0 the simulation
# check judges the netlist each algorithm leaves, and it keeps the function
# (sim_check ok).  Release suite only; skipped without the netlists.
function(physopt_run_edited_case name mode family netlist test_string)
  add_test(NAME physopt_run.${name}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_edited.sh ${mode} $<TARGET_FILE:physopt_run>
                   ${PROJECT_SOURCE_DIR}/../shared/bench ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_edited/${name}
                   ${family} ${netlist} ${test_string} ${ARGN})
  set_tests_properties(physopt_run.${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()

if(NOT PHYSOPT_SANITIZE)
  foreach(job "mcnc_frisc_k4;12;RWR" "mcnc_elliptic_k6;27;RWR REMUX LIR" "mcnc_elliptic_k6;6;RWR REMUX")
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
endif()
