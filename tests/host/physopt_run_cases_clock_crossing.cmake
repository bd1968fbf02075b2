# Retiming beside clock-domain crossings (tests/host/run_physopt_clock_crossing.sh).
#  - clock_crossing_counters_43.cdb: a one-hot state machine with a gated
#    clock and a second clock domain that samples two counter bits through
#    two-register synchronizers (q29 -> sy33 -> sz34, q30 -> sy35 -> sz36),
#    RAM-mapped before it was saved.  Retiming used to push the launching
#    register q30 backward across its XOR, so sy35 sampled that XOR of two
#    registers of the other domain: the synchronizer check counted 2
#    reclassification errors and the run ended exit 3 with
#    "counts[RUVE_DRC_VERIFY_TOTAL_ERRORS] == 0".
# A case: name#family#netlist#the job's options as the shell reads them#the
# crossing registers.
set(clock_crossing_cases
    "counters_retime_43#43#tests/host/fixtures/clock_crossing_counters_43.cdb#--seed 64 --delay-model unit --retime '' --compile --measure#q29 q30 sy33 sy35")
foreach(case ${clock_crossing_cases})
  string(REPLACE "#" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 family)
  list(GET fields 2 netlist)
  list(GET fields 3 args)
  list(GET fields 4 crossing)
  add_test(NAME physopt_run.clock_crossing_${name}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_clock_crossing.sh $<TARGET_FILE:physopt_run>
                   ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_clock_crossing/${name} ${family}
                   ${netlist} "${args}" "${crossing}")
endforeach()
