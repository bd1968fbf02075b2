# The commands README.md and docs/*.md show run as written from the checkout
# (the programs in build/, a viewer session with the viewer it starts) and
# exit 0 (the quick ones; tests/host/run_doc_commands.sh says which), and
# every link between the documents names a file that exists.  The sanitizer
# build runs bench jobs only when they load, report or analyse.
if(PHYSOPT_SANITIZE)
  set(physopt_doc_commands_quick quick)
else()
  set(physopt_doc_commands_quick "")
endif()
add_test(NAME physopt_run.doc_commands
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_doc_commands.sh $<TARGET_FILE:physopt_run>
                 ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_doc_commands
                 ${PROJECT_SOURCE_DIR}/../shared/bench "${physopt_doc_commands_quick}" $<TARGET_FILE:zv_viewer>)
set_tests_properties(physopt_run.doc_commands PROPERTIES TIMEOUT 120)

# db/ruve/README.md names every source and header of the engine exactly once.
add_test(NAME docs.ruve_map COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/check_ruve_map.sh ${PROJECT_SOURCE_DIR}/db/ruve)

# tests/host/README.md names every file of tests/host, and only those.
add_test(NAME docs.host_tests_index
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/check_host_tests_index.sh ${PROJECT_SOURCE_DIR}/tests/host)

# The host's files stand in layers: no include cycle among them, and the
# measurements, the log flow and the sweep apart from the compile job.
add_test(NAME docs.host_layers
         COMMAND python3 ${PROJECT_SOURCE_DIR}/tests/host/check_host_layers.py ${PROJECT_SOURCE_DIR}/host)

# docs/reference.md's tables, the README's family table and docs/physopt_run.md's
# options are held to the code by C++ tests that read each fact from the code:
# test_host's ReferencePage.*, PhysoptRunPage.*, ReferenceSwitches.* and
# RuveHostAssignDoc.*, test_ruve's RuveParameterKeys.ReferencePage*.
