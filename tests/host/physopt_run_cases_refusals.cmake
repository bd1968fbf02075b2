# What the host refuses before loading anything, by family and flow: signed
# test strings checked as what they read, tune strings, items the engine
# cannot run on the family or in the flow, parameter values outside what the
# algorithms read, the user-pipelining count; and input files read by the
# compile (the delay model, the manual operations file).
function(physopt_run_family_usage_case name text family)
  add_test(NAME physopt_run.usage_${name}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_flow_options.sh family_usage "${text}"
                   $<TARGET_FILE:physopt_run> ${family} ${ARGN})
endfunction()
# FSYNF74B...042D reads RTM(NP=2147483647); FSYNF53E...02A7 reads PIPELINE().
physopt_run_family_usage_case(signed_np "reads 'RTM(NP=2147483647)': invalid test string item 'RTM(NP=2147483647)' (NP=2147483647 out of range: at most 10000)"
                              27 --compile --delay-model unit --period 1000
                              --test-string FSYNF74B98C00E5E9BCDFE32699DD5083E72A9D2042D)
physopt_run_family_usage_case(signed_family "reads 'PIPELINE()': invalid test string item 'PIPELINE()' (family 6 has no PIPELINE)"
                              6 --compile --test-string FSYNF53E8ED31F68B6FB234C02A7)
physopt_run_family_usage_case(tune_early "invalid tune string fsyn_tune_work_string_early='RTM(NP=2147483647)'"
                              27 --compile --delay-model unit --period 1000 --cfg fsyn_tune_strings=on
                              --cfg "fsyn_tune_work_string_early=RTM(NP=2147483647)")
physopt_run_family_usage_case(tune_flow "fsyn_tune_work_string_early='REP(PC_MODE=1)': invalid test string item 'REP(PC_MODE=1)' (REP with PC_MODE=1 runs in the post-clustering flow only"
                              27 --compile --cfg fsyn_tune_strings=on --cfg "fsyn_tune_work_string_early=REP(PC_MODE=1)")
physopt_run_family_usage_case(ram_map_51 "'--ram-map' needs a family with logic-to-RAM mapping (not 51)" 51 --ram-map NI=1)
physopt_run_family_usage_case(resplit_xicp "invalid test string item 'RESPLIT()' (the post-clustering flow does not run with the experimental incremental placement of family 12"
                              12 --compile --test-string "|RESPLIT()|")
physopt_run_family_usage_case(reg_unpack_27 "invalid test string item 'REG_UNPACK()' (REG_UNPACK does not run on family 27)"
                              27 --compile --test-string "REG_UNPACK()")
physopt_run_family_usage_case(save_restore_best "invalid test string item 'SAVE_RESTORE(BEST=-2147483648)' (BEST=-2147483648 out of range: 0 or 1)"
                              27 --compile --test-string "SAVE_RESTORE(BEST=-2147483648)")
physopt_run_family_usage_case(save_restore_first_best "(BEST=1 restores a netlist an earlier SAVE_RESTORE saved"
                              27 --compile --test-string "SAVE_RESTORE(BEST=1)")
physopt_run_family_usage_case(bdd_syn_iterations "invalid test string item 'BDD_SYN(I=100000000)' (I=100000000 out of range: at most 10000)"
                              27 --compile --test-string "BDD_SYN(I=100000000)")
physopt_run_family_usage_case(pipeline_count "invalid assignment 'dr:705=2147483647' (705 asks for more pipeline registers than one device holds: at most 84480)"
                              46 --pipeline NI=1 --assign dr:705=2147483647)
physopt_run_family_usage_case(pipeline_count_total "the 705 assignments ask for 90000 pipeline registers in all: at most 84480"
                              46 --pipeline NI=1 --assign a:705=50000 --assign b:705=-3 --assign c:705=40000)

# Input files the compile reads, refused by name with status 1 before the
# netlist is loaded; the manual operations file only with the switch that
# reads it.
foreach(case delay_model_empty delay_model_comments delay_model_typo netlist_gzip delay_model_name_only delay_model_params_only
             delay_model_nominal_kind_only manual_dir manual_missing manual_default_missing manual_saved_over manual_default_saved_over manual_read
             manual_not_read)
  add_test(NAME physopt_run.input_refusal_${case}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_input_refusals.sh $<TARGET_FILE:physopt_run>
                   ${PROJECT_SOURCE_DIR}/tests/host/fixtures ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_input_refusals/${case}
                   ${case})
endforeach()
# FSYNE6280083 reads "AB", no test string.
physopt_run_family_usage_case(signed_text "signed test string 'FSYNE6280083' reads 'AB': invalid test string item 'AB' (not an algorithm short name)"
                              12 --compile --test-string FSYNE6280083)
physopt_run_family_usage_case(rep_pc_mode_late "invalid test string item 'REP(PC_MODE=1)' (REP with PC_MODE=1 runs in the post-clustering flow only"
                              6 --compile --test-string "REP(PC_MODE=1)")

# Within an address-space limit (release build: the sanitizers reserve more):
# netlist states of a small netlist stay small (SAVE_RESTORE(NP=2000) in 200
# MB), and running out of memory is status 1 with a message, not an abort
# (a user pipelining too large, a grid whose device tables do not fit).
if(NOT PHYSOPT_SANITIZE)
  foreach(mode save_restore out_of_memory grid)
    add_test(NAME physopt_run.memory_limit_${mode}
             COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_memory_limits.sh $<TARGET_FILE:physopt_run>
                     ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_memory_limits/${mode} ${mode})
  endforeach()
endif()

# The clock file beside the netlist: an entry naming no clock of the netlist
# and a FIFO there are refused (exit 1), a known clock is timed; a BLIF's
# short-form latches load with one warning; a clock gated by a LUT is named
# by its gate, and the pin before it and the buffer after it give it a period.
foreach(case unknown_clock known_clock network_name network_twice gated_gate gated_pin gated_buffer gated_data_first
             gated_twice gated_two_pins
             gated_unknown fifo short_latch)
  add_test(NAME physopt_run.clock_file_${case}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_clock_file.sh $<TARGET_FILE:physopt_run>
                   ${PROJECT_SOURCE_DIR}/tests/host/fixtures ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_clock_file/${case}
                   ${case})
endforeach()

# The clock file a save writes beside the saved netlist: the run's periods
# travel with it (a later job times the save as the run did), a stale one is
# replaced, one that would land on an input is refused, a failed save leaves
# none; a timing job without a clock file says so in one note line.  The
# jobs that save an edited netlist carry it the same way, naming only the
# clocks the saved netlist still has.
foreach(case timing_save compile_save place_save no_clock_file stale same_as_input failed_save note
             edit_jobs edit_jobs_stale edit_jobs_failed_save removed_clock gated_save)
  add_test(NAME physopt_run.saved_clocks_${case}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_saved_clocks.sh $<TARGET_FILE:physopt_run>
                   ${PROJECT_SOURCE_DIR}/tests/host/fixtures ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_saved_clocks/${case}
                   ${case})
endforeach()
