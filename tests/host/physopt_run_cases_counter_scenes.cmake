# Small counters whose mapping or shortening once went wrong
# (tests/host/run_physopt_counter_scenes.sh describes each mode): the
# family-6 counter cleared through an asynchronous load mapped into RAM (both
# load polarities), the same counter set by its load left unmapped, its memory file refused where a FIFO stands, and the RAM
# delay line with its counter read outside or holding a combinational loop
# through the skew-driven retiming; and delay lines whose counter cycle does
# not give the RAM's delay (one or two states, an address written twice),
# which are no shift registers; and a counter read through latches without a
# clock, through fanout resplitting.
foreach(mode unclocked_latches load_counter load_sets_counter mif_fifo shift_reg_tap shift_reg_loop shift_reg_onebit shift_reg_sclr_vcc
             shift_reg_ena_gnd shift_reg_repeat)
  add_test(NAME physopt_run.counter_scene_${mode}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_counter_scenes.sh ${mode}
                   $<TARGET_FILE:physopt_run> ${PROJECT_SOURCE_DIR}/tests/host/fixtures
                   ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_counter_scenes/${mode})
  # A FIFO that the run waited on would hold it for ever.
  set_tests_properties(physopt_run.counter_scene_${mode} PROPERTIES TIMEOUT 300)
endforeach()
