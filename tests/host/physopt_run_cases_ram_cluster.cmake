# Small state machines through retiming and logic-to-RAM mapping on every
# family that maps logic to RAM: the binary counter in one compile and as two
# jobs (the retimed counter saved, then --ram-map ""), the LFSR in those two
# forms and mapped on its own; the Gray counter of gray_counter12_clear.blif
# as two jobs under unit delays; and the FOM a put-back line names given back
# (tests/host/run_physopt_ram_cluster.sh describes each mode).
foreach(family 6 12 13 38 39 43 45 46)
  foreach(case together:binary_counter6 two_jobs:binary_counter6 together:lfsr5 two_jobs:lfsr5 map:lfsr5)
    string(REPLACE ":" ";" parts ${case})
    list(GET parts 0 mode)
    list(GET parts 1 design)
    add_test(NAME physopt_run.ram_cluster_${mode}_${design}_${family}
             COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_ram_cluster.sh ${mode}
                     $<TARGET_FILE:physopt_run> ${PROJECT_SOURCE_DIR}/tests/host/fixtures
                     ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_ram_cluster/${mode}_${design}_${family} ${family} ${design})
  endforeach()
endforeach()
# The 12-bit Gray counter with a clear, retimed under unit delays then
# mapped: a cluster would take in a register its state logic reads two
# cycles back.
foreach(family 6 38 43 45 46)
  add_test(NAME physopt_run.ram_cluster_unit_jobs_gray_counter12_clear_${family}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_ram_cluster.sh unit_jobs
                   $<TARGET_FILE:physopt_run> ${PROJECT_SOURCE_DIR}/tests/host/fixtures
                   ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_ram_cluster/unit_jobs_gray_counter12_clear_${family}
                   ${family} gray_counter12_clear)
endforeach()
add_test(NAME physopt_run.ram_cluster_put_back_fom
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_ram_cluster.sh put_back
                 $<TARGET_FILE:physopt_run> ${PROJECT_SOURCE_DIR}/tests/host/fixtures
                 ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_ram_cluster/put_back)
# A one-hot state machine with the sweeper off, so that cells whose outputs
# drive nothing stay, mapped in the cluster-retry flow: the forced
# legalization of a cluster added such a cell again and again (it never
# joins the cluster) and the compile never ended.
foreach(family 6 38 43 45 46)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_ram_cluster/dead_cells_${family})
  add_test(NAME physopt_run.ram_cluster_dead_cells_cluster_retry_${family}
           COMMAND physopt_run --family ${family} --blif ${PROJECT_SOURCE_DIR}/tests/host/fixtures/fsm_one_hot_dead_cells.blif
                   --seed 85 --delay-model unit --compile --measure --optimize ram,resynthesis --cluster-retry
                   --effort fast --cfg fsyn_disable_netlist_sweeper=on
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_ram_cluster/dead_cells_${family})
  set_tests_properties(physopt_run.ram_cluster_dead_cells_cluster_retry_${family} PROPERTIES TIMEOUT 120
                       PASS_REGULAR_EXPRESSION "sim_check: ok.*internal errors: 0")
endforeach()
