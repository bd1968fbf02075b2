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
