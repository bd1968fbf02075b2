# The scenario campaign (scripts/campaign) over a fixed seed: generated
# designs through physopt_run's jobs on every family, each run checked (exit
# status, simulation check, internal errors, device locations of the placed
# results, sanitizer reports, nothing left by a failed run).  Fewer scenes in
# the sanitizer build, where every run takes ten times as long.
if(PHYSOPT_SANITIZE)
  set(PHYSOPT_CAMPAIGN_RUNS 40)
else()
  set(PHYSOPT_CAMPAIGN_RUNS 600)
endif()
add_test(NAME physopt_run.campaign_seed_1
         COMMAND sh -c "rm -rf \"$2\" && exec python3 \"$0\" --build \"$1\" --seed 1 --runs ${PHYSOPT_CAMPAIGN_RUNS} --jobs 2 --out \"$2\""
                 ${PROJECT_SOURCE_DIR}/scripts/campaign $<TARGET_FILE_DIR:physopt_run>
                 ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_campaign)
set_tests_properties(physopt_run.campaign_seed_1 PROPERTIES TIMEOUT 900)
