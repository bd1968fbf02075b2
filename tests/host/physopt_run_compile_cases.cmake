# The compile job of physopt_run (--compile, --read-log and their options):
# the refusals, and the end-to-end compiles of the benchmark netlists (left
# out of the sanitizer build, where they would take minutes).  Included from
# physopt_run_cases.cmake, whose usage-case function it uses.
physopt_run_usage_case(compile_retry_alone "need '--compile' or '--read-log'" --cluster-retry)
physopt_run_usage_case(compile_back_annotate_alone "need '--compile' or '--read-log'" --back-annotate)
physopt_run_usage_case(compile_migration_alone "need '--compile' or '--read-log'" --migration 6)
physopt_run_usage_case(compile_migration_read_log "'--migration' is not for a compile that reads a log"
                       --read-log x.psl --migration 6)
physopt_run_usage_case(compile_migration_no_part "migration family 99 has no part" --compile --migration 99)
physopt_run_usage_case(compile_twice "option '--compile' is given twice" --compile --compile)
physopt_run_usage_case(compile_with_place "is a job of its own" --compile --place)
physopt_run_usage_case(compile_read_log_twice "is given twice" --read-log a.psl --replay b.psl)
if(NOT PHYSOPT_SANITIZE)
  function(physopt_run_compile_case name)
    add_test(NAME physopt_run.compile_${name}
             COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_compile.sh ${ARGN})
    set_tests_properties(physopt_run.compile_${name} PROPERTIES SKIP_RETURN_CODE 77)
  endfunction()
  foreach(job "mcnc_frisc_k4;6 12 13 27 38 39 43 45 46 51" "mcnc_elliptic_k6;6 27 38 43 45 46"
              "sha1_k6;6 27 38 43 45 46" "vga_lcd_k6;6 27 38 43 45 46")
    list(GET job 0 netlist)
    list(GET job 1 families)
    string(REPLACE " " ";" families "${families}")
    foreach(family ${families})
      physopt_run_compile_case(${netlist}_${family} bench $<TARGET_FILE:physopt_run> ${PROJECT_SOURCE_DIR}
                               ${PROJECT_SOURCE_DIR}/../shared/bench
                               ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_compile/${netlist}_${family}
                               ${netlist}.blif.gz ${family})
    endforeach()
  endforeach()
  # An optimising compile stays on the device the job sized for it: logic
  # (mult16, acc32, frisc) fills the LAB slots the engine counts, and with
  # logic-to-RAM mapping every memory it made is placed (the map counts RAM
  # blocks by the rule the placer assigns them).
  foreach(case ram_retiming ram_resynthesis ram_resplitting ram_six
               ram_retiming_43 mult16 acc32 frisc)
    add_test(NAME physopt_run.compile_device_capacity_${case}
             COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_device_capacity.sh ${case}
                     $<TARGET_FILE:physopt_run> ${PROJECT_SOURCE_DIR}/tests/host/fixtures
                     ${PROJECT_SOURCE_DIR}/../shared/bench)
    set_tests_properties(physopt_run.compile_device_capacity_${case} PROPERTIES SKIP_RETURN_CODE 77)
  endforeach()
  foreach(netlist sha1_k6 mcnc_elliptic_k6)
    physopt_run_compile_case(migration_${netlist} migration $<TARGET_FILE:physopt_run> ${PROJECT_SOURCE_DIR}
                               ${PROJECT_SOURCE_DIR}/../shared/bench
                             ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_compile/migration_${netlist} ${netlist}.blif.gz)
  endforeach()
  foreach(family 6 12)
    physopt_run_compile_case(retry_${family} retry $<TARGET_FILE:physopt_run> ${PROJECT_SOURCE_DIR}
                               ${PROJECT_SOURCE_DIR}/../shared/bench
                             ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_compile/retry_${family} mcnc_frisc_k4.blif.gz
                             ${family})
  endforeach()
  # Save/restore entries of the early flow met by the late, placed flow (a
  # BEST=1 there with no save of its own part is refused before the compile:
  # the save_restore_best_other_flow rows).
  foreach(job "sha1_k6;27;SAVE_RESTORE()|SAVE_RESTORE()" "mcnc_elliptic_k6;6;SAVE_RESTORE()|SAVE_RESTORE()"
              "mcnc_elliptic_k6;27;SAVE_RESTORE()|SAVE_RESTORE()")
    list(GET job 0 netlist)
    list(GET job 1 family)
    list(GET job 2 test_string)
    string(MAKE_C_IDENTIFIER "${test_string}" suffix)
    physopt_run_compile_case(across_flows_${netlist}_${family}_${suffix} across_flows $<TARGET_FILE:physopt_run>
                             ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/../shared/bench
                             ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_compile/across_${netlist}_${family}_${suffix}
                             ${netlist}.blif.gz ${family} "${test_string}")
  endforeach()
  physopt_run_compile_case(optimize_sha1 optimize $<TARGET_FILE:physopt_run> ${PROJECT_SOURCE_DIR}
                               ${PROJECT_SOURCE_DIR}/../shared/bench
                           ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_compile/optimize_sha1 sha1_k6.blif.gz 6)
endif()
