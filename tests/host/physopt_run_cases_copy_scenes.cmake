# The logic-to-RAM mapping's and the shift-register shortening's cells (the
# registers and counters they make from the design's own) compute what the
# design did, on fixtures whose registers power up high in part or whose LUTs
# read inverted inputs, through tests/host/run_physopt_copy_scenes.sh: each
# family that maps logic to RAM, and the delay line of family 46.
set(PHYSOPT_COPY_SCENES ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_copy_scenes.sh)
foreach(row "12#binary_counter6.blif#power-up-high" "13#lfsr5.blif#inverted" "39#lfsr5.blif#power-up-high"
            "6#lfsr5.blif#inverted" "38#binary_counter6.blif#inverted" "43#binary_counter6.blif#power-up-high"
            "45#lfsr5.blif#inverted" "46#gray_counter12_clear.blif#power-up-high")
  string(REPLACE "#" ";" row "${row}")
  list(GET row 0 family)
  list(GET row 1 fixture)
  list(GET row 2 scene)
  get_filename_component(stem ${fixture} NAME_WE)
  add_test(NAME physopt_run.copy_scenes_ram_${stem}_${scene}_${family}
           COMMAND sh ${PHYSOPT_COPY_SCENES} $<TARGET_FILE:physopt_run> ${PROJECT_SOURCE_DIR}
                   ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_copy_scenes/ram_${stem}_${scene}_${family} ${family}
                   tests/host/fixtures/${fixture} ${scene} ram)
endforeach()
add_test(NAME physopt_run.copy_scenes_shift_register_power-up-high_46
         COMMAND sh ${PHYSOPT_COPY_SCENES} $<TARGET_FILE:physopt_run> ${PROJECT_SOURCE_DIR}
                 ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_copy_scenes/shift_register_46 46 examples/shift_reg_vexan.cdb
                 power-up-high shift)
