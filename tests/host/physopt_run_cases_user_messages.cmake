# What physopt_run tells a user who trips (tests/host/run_physopt_user_messages.sh
# holds each case): a family that is no code and "--name=value" refused with
# the codes and the form to write; a BLIF's model that is not read named in a
# note; --place's LABs on every family; a figure that saturated said so, with
# no gain computed from it.
foreach(case refusals two_models place_labs saturated)
  add_test(NAME physopt_run.user_messages_${case}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_user_messages.sh ${case} $<TARGET_FILE:physopt_run>
                   ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_user_messages/${case})
endforeach()
