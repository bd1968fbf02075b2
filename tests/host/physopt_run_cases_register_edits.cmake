# Seeded register edits (--register-edits) through
# tests/host/run_physopt_register_edits.sh: the edits on a small ring of
# registers in a family with a register atom of its own (6) and in the one
# whose logic cells hold the register (51), and the refusals.
foreach(family 6 51)
  add_test(NAME physopt_run.register_edits_ring_${family}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_register_edits.sh small $<TARGET_FILE:physopt_run>
                   ${PROJECT_SOURCE_DIR}/../shared/bench
                   ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_register_edits/ring_${family} ${family})
endforeach()
add_test(NAME physopt_run.register_edits_refusals
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_register_edits.sh refusals $<TARGET_FILE:physopt_run>
                 ${PROJECT_SOURCE_DIR}/../shared/bench ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_register_edits/refusals)
