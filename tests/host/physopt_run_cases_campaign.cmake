# The scenario campaign (scripts/campaign) over a fixed seed: generated
# designs, netlist files and netlists with changed cell states through
# physopt_run's jobs, test strings, tune strings and switches on every
# family, each run checked (exit status and the cause of a refusal judged by
# where the step's input came from, simulation check, internal errors,
# device locations of the placed results, sanitizer reports, nothing left by
# a failed run).  Faults being mended elsewhere are listed in
# campaign_known_faults.txt and reported apart.  Fewer scenes in the
# sanitizer build, where every run takes ten times as long.
if(PHYSOPT_SANITIZE)
  set(PHYSOPT_CAMPAIGN_RUNS 40)
else()
  set(PHYSOPT_CAMPAIGN_RUNS 600)
endif()
add_test(NAME physopt_run.campaign_seed_1
         COMMAND sh -c "rm -rf \"$2\" && exec python3 \"$0\" --build \"$1\" --seed 1 --runs ${PHYSOPT_CAMPAIGN_RUNS} --jobs 2 --out \"$2\" --known \"$3\""
                 ${PROJECT_SOURCE_DIR}/scripts/campaign $<TARGET_FILE_DIR:physopt_run>
                 ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_campaign
                 ${PROJECT_SOURCE_DIR}/tests/host/campaign_known_faults.txt)
set_tests_properties(physopt_run.campaign_seed_1 PROPERTIES TIMEOUT 900)
# The campaign's own checks, against stand-in programs that each do one
# thing wrong (and one that does everything right).
add_test(NAME physopt_run.campaign_checks
         COMMAND python3 ${PROJECT_SOURCE_DIR}/tests/host/test_campaign_checks.py $<TARGET_FILE_DIR:physopt_run>)
set_tests_properties(physopt_run.campaign_checks PROPERTIES TIMEOUT 900)
