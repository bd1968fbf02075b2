# One rule for which inputs of a cell reach its outputs, through
# tests/host/run_physopt_cell_reads.sh on frisc (skipped without the
# netlist).  Release suite only.
#  - register edits on family 51 whose saved netlists hold a kesmin cell with
#    synchronous data and no load (65) or whose retiming removes a register
#    fed by its own LUT (61): the depth walk reads no loop through them, and
#    the removal leaves none of the register's inputs connected;
#  - cells whose C reads the open carry-in while DB_DATA_C holds a signal
#    (13), a tie (12) or none (51): the optimisations keep what they compute.
if(NOT PHYSOPT_SANITIZE)
  foreach(job "65;100;retime compile" "61;200;retime")
    list(GET job 0 seed)
    list(GET job 1 edits)
    list(GET job 2 jobs)
    string(REPLACE " " ";" jobs "${jobs}")
    add_test(NAME physopt_run.cell_reads_register_edits_${edits}_${seed}
             COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_cell_reads.sh edits $<TARGET_FILE:physopt_run>
                     ${PROJECT_SOURCE_DIR}/../shared/bench
                     ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_cell_reads/edits_${edits}_${seed} ${edits} ${seed} ${jobs})
    set_tests_properties(physopt_run.cell_reads_register_edits_${edits}_${seed} PROPERTIES SKIP_RETURN_CODE 77)
  endforeach()
  foreach(job "12;3185 3675" "13;3675" "51;151 158")
    list(GET job 0 family)
    list(GET job 1 cells)
    add_test(NAME physopt_run.cell_reads_open_carry_in_${family}
             COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_cell_reads.sh carry_in $<TARGET_FILE:physopt_run>
                     ${PROJECT_SOURCE_DIR}/../shared/bench
                     ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_cell_reads/open_carry_in_${family} ${family} "${cells}")
    set_tests_properties(physopt_run.cell_reads_open_carry_in_${family} PROPERTIES SKIP_RETURN_CODE 77)
  endforeach()
endif()
