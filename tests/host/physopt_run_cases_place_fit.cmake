# A job that places saves only a result that fits its device: retiming runs
# that grow the netlist past their grid end with the netlist they started
# from, the optimising compile with every atom placed (or a refusal naming a
# grid that holds it); the grid a note or a refusal advises holds the same
# command, and a result the grid is not the cause of names its cells, no
# grid.  frisc, the 32 x 32 and 21 x 21 multipliers, elliptic and sha1 (seconds a run) in
# the release build only.
set(place_fit_cases retime_mult16_12 retime_mult16_51 retime_acc32_27 compile_mult16_12 stress_icp_acc32_6)
if(NOT PHYSOPT_SANITIZE)
  list(APPEND place_fit_cases retime_frisc_12 retime_mult32_12 retime_elliptic_27 compile_grid10_sha1_46
       early_retime_mult21_45 stress_icp_grid12_mult16_13)
endif()
foreach(case ${place_fit_cases})
  add_test(NAME physopt_run.place_fit_${case}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_place_fit.sh ${case} $<TARGET_FILE:physopt_run>
                   ${PROJECT_SOURCE_DIR}/tests/host/fixtures ${PROJECT_SOURCE_DIR}/../shared/bench)
  set_tests_properties(physopt_run.place_fit_${case} PROPERTIES SKIP_RETURN_CODE 77)
endforeach()
