# The switch names and parameter keys a user gives physopt_run: a misspelt
# --cfg switch and a key the algorithm does not read (--retime, --ram-map,
# --pipe-async, --test-string, a tune string given with --cfg) are refused
# before loading, naming the nearest known name, and so is a --cfg value not
# of its switch's kind or outside its range; the accepted forms run.
add_test(NAME physopt_run.settings_names
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_settings.sh $<TARGET_FILE:physopt_run>
                 ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_settings_names)

