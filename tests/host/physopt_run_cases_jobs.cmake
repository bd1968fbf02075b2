# physopt_run jobs one after another in one process, as a host that compiles
# more than once runs them (the driver runs physopt_run's own entry point per
# job, ruve_host_run): each job prints what it prints alone.  The figures of the jobs are in
# the rows' output.
add_executable(physopt_run_jobs_driver ${PROJECT_SOURCE_DIR}/tests/host/physopt_run_jobs_driver.cpp)
target_link_libraries(physopt_run_jobs_driver PRIVATE ruvehost)
# timing: each compile's own delay model and clocks; pipe_async: each
# compile's own pipelining report; log: each compile's own final change log;
# viewer: each compile's own report of a viewer that is not there; ram_map:
# each compile's memory files numbered from 0 and its memory named as
# alone; after_failure: jobs after failed ones (a lost viewer, a project,
# switches read before a refusal) start clean; saves and bench_saves (the
# benchmark netlists; skipped without them): each job's saved netlist, its
# atom ids and instance names, as alone.  Every row compares each job's
# saved files with its save alone.
foreach(mode timing pipe_async log viewer ram_map after_failure saves bench_saves)
  add_test(NAME physopt_run.jobs_in_one_process_${mode}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_jobs.sh ${mode}
                   $<TARGET_FILE:physopt_run_jobs_driver> ${PROJECT_SOURCE_DIR}
                   ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_jobs/${mode} ${PROJECT_SOURCE_DIR}/../shared/bench)
endforeach()
set_tests_properties(physopt_run.jobs_in_one_process_bench_saves PROPERTIES SKIP_RETURN_CODE 77)
