# What a measured compile says its algorithms did (a run undone for want of
# room, one put back as worse, an --optimize item that changed nothing or
# that the family does not run, the LUT-input reordering a job leaves out)
# and the result --retime keeps: tests/host/run_physopt_compile_words.sh holds
# each case.  sha1 (seconds, the bench) in the release build only.
set(compile_words_cases undone_mult16_12 put_back_fom_12 keep_input_barrel_51 items_27_cnt128)
if(NOT PHYSOPT_SANITIZE)
  list(APPEND compile_words_cases put_back_sha1_27)
endif()
foreach(case ${compile_words_cases})
  add_test(NAME physopt_run.compile_words_${case}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_compile_words.sh ${case} $<TARGET_FILE:physopt_run>
                   ${PROJECT_SOURCE_DIR}/tests/host/fixtures ${PROJECT_SOURCE_DIR}/../shared/bench)
  set_tests_properties(physopt_run.compile_words_${case} PROPERTIES SKIP_RETURN_CODE 77)
endforeach()
