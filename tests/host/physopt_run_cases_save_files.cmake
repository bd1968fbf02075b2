# The files of a save and the change log a job reads
# (tests/host/run_physopt_save_files.sh describes each mode): memory files
# linked to the run's files or to the save's other files are refused before
# anything is written, a save killed between its renames keeps the earlier
# netlist and a load then tells the new companions from its own, a save
# removes the memory files of the netlist it replaces that it has not, and a
# missing or unreadable log is named before the netlist loads.
foreach(mode linked_targets killed_between_renames stale_companions missing_log)
  add_test(NAME physopt_run.save_files_${mode}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_save_files.sh ${mode} $<TARGET_FILE:physopt_run>
                   ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_save_files/${mode})
endforeach()
