# The chip map across the flows and the location check
# (tests/host/run_physopt_chip_map.sh).
#  - The late flow's 6-input rewiring asks ALE partners of a chip map in the
#    after-placement geometry, also when the cluster-retry flow (which builds
#    its map in the pre-placement geometry: one sub-location a LAB, no ALE
#    tables) or the post-clustering flow (whose refreshes rebuild the map from
#    the clusters) ran before it.  They used to end exit 3 with one internal
#    error "m_lut_in_same_ale_mapping" per question.
#  - RAM mapping with fsyn_check_atom_locations on: every new RAM slice has
#    its chip-map location, in the early flow (the example counter and lfsr5
#    on every family with logic-to-RAM mapping), the late flow and the
#    cluster-retry flow.  They used to end exit 3 with "every atom has a
#    chip-map location after RAM_MAP_PLUS".
# A case: name#family#netlist#the job's options as the shell reads them.
set(chip_map_late_ale_cases
    "retry_mac_ram_6#6#examples/mac_ram_blv.cdb#--compile --measure --test-string '|TEST()||RWR()' --cluster-retry"
    "retry_acc32_38#38#tests/host/fixtures/acc32.blif#--compile --measure --test-string '|TEST()||RWR()' --cluster-retry"
    "retry_acc32_45#45#tests/host/fixtures/acc32.blif#--compile --measure --test-string '|TEST()||RWR()' --cluster-retry"
    "post_clustering_acc32_6#6#tests/host/fixtures/acc32.blif#--compile --measure --test-string '|TEST()|RWR()' --cfg fsyn_disable_experimental_icp=on")
set(chip_map_ram_located_cases
    "counter_46#46#examples/fsm_counter_vexan.cdb#--seed 28 --delay-model unit --period 3000 --ram-map '' --cfg fsyn_check_atom_locations=on"
    "counter_late_46#46#examples/fsm_counter_vexan.cdb#--seed 28 --delay-model unit --period 3000 --compile --measure --test-string '|RAM_MAP()' --cfg fsyn_check_atom_locations=on"
    "mult8_retry_38#38#tests/host/fixtures/mult8_output_registers.blif#--delay-model unit --period 2000 --compile --measure --test-string '|RAM_MAP()||' --cluster-retry --cfg fsyn_check_atom_locations=on")
foreach(family 6 12 13 38 39 43 45)
  list(APPEND chip_map_ram_located_cases
       "lfsr5_${family}#${family}#tests/host/fixtures/lfsr5.blif#--seed 28 --delay-model unit --period 3000 --ram-map '' --cfg fsyn_check_atom_locations=on")
endforeach()
foreach(mode late_ale ram_located)
  foreach(case ${chip_map_${mode}_cases})
    string(REPLACE "#" ";" fields "${case}")
    list(GET fields 0 name)
    list(GET fields 1 family)
    list(GET fields 2 netlist)
    list(GET fields 3 args)
    add_test(NAME physopt_run.chip_map_${mode}_${name}
             COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_chip_map.sh ${mode} $<TARGET_FILE:physopt_run>
                     ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_chip_map/${mode}_${name}
                     ${family} ${netlist} "${args}")
  endforeach()
endforeach()
