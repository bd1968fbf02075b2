# The one list of netlist faults at load (tests/host/run_physopt_load_faults.sh):
# a kesmin qfbk cell without DB_COMB_OUT refused by every job at the atom's
# line (the example counter, and frisc when the bench netlist is there), and
# tied LUT data inputs written as notes by the netlist check, and a carry
# chain closed on itself (a ring of four cells, a cell on its own carry
# output) refused by every job at the first cell no chain head reaches.
foreach(case qfbk_example qfbk_frisc tied_notes carry_ring)
  add_test(NAME physopt_run.load_faults_${case}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_load_faults.sh ${case} $<TARGET_FILE:physopt_run>
                   ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/../shared/bench
                   ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_load_faults/${case})
  set_tests_properties(physopt_run.load_faults_${case} PROPERTIES SKIP_RETURN_CODE 77)
endforeach()
