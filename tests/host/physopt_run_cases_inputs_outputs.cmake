# Inputs and outputs: zv_viewer --read decoding a record field by field and
# refusing a flag byte that is neither 0 nor 1, and its transcript writer.
add_test(NAME zv_viewer.read_records
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_viewer_read.sh $<TARGET_FILE:zv_viewer>
                 ${CMAKE_CURRENT_BINARY_DIR}/zv_viewer_read_records)

# Files a job leaves alone: a pipe at a netlist-state file's name, the
# project's manifest and stage files, the engine's change-log files in db/,
# and the change-log files a failed log job made.
add_test(NAME physopt_run.kept_files
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_kept_files.sh $<TARGET_FILE:physopt_run>
                 ${PROJECT_SOURCE_DIR}/tests/host/fixtures ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_kept_files)

# Compiles running at once in one folder keep their netlist states apart.
add_test(NAME physopt_run.compiles_share_a_folder
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_shared_folder.sh $<TARGET_FILE:physopt_run>
                 ${PROJECT_SOURCE_DIR}/examples ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_compiles_share_a_folder)

# A log job, a --read-log compile and a --replay job running at once in one
# folder, in rounds: each takes a name of its own for its change logs, and
# saves, logs and prints what it does alone.
add_test(NAME physopt_run.log_jobs_share_a_folder
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_shared_folder_logs.sh $<TARGET_FILE:physopt_run>
                 ${PROJECT_SOURCE_DIR}/tests/host/fixtures ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_log_jobs_share_a_folder)

# A one-atom netlist whose atom id is 1073741823 through the jobs under an
# address-space limit of 1 GiB (not under the sanitizers, which reserve more).
if(NOT PHYSOPT_SANITIZE)
  add_test(NAME physopt_run.large_atom_id_jobs
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_large_id.sh $<TARGET_FILE:physopt_run>
                   ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_large_atom_id_jobs ${PROJECT_SOURCE_DIR}/examples)
endif()
