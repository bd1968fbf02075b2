# Manual operations from an operations file on every kind of atom the file
# can name, through tests/host/run_physopt_manual_ops.sh: each run ends
# clean (exit 0, no internal error, the result computes what the input did).
#  - a split of a family-51 cell that holds only its register (no
#    combinational output) is refused as a split of no lcell comb;
#  - a push of a MAC block outside an iteration reads the MAC slices (the
#    early flow moves the multiplier's register), and makes no move where
#    MAC retiming is off (the late flow);
#  - fp, bp, demux, split and resyn alone and all five together on the first
#    atom of each kind and on ids no atom has, on a netlist of each family
#    (release build only).
set(PHYSOPT_MANUAL_OPS ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_manual_ops.sh)
set(PHYSOPT_MANUAL_OPS_DIR ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_manual_ops)
foreach(row "split_register_cell_51#51#tests/host/fixtures/accumulator.blif#|MANUAL()|#split 12#Unable to split - atom must be an lcell comb or a mac."
            "mac_forward_push_6#6#examples/mac_ram_blv.cdb#MANUAL()|#fp 112#1 operations performed."
            "mac_pushes_late_6#6#examples/mac_ram_blv.cdb#||MANUAL()#fp 112,bp 114,fp 114#0 operations performed.")
  string(REPLACE "#" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 family)
  list(GET row 2 input)
  list(GET row 3 test_string)
  list(GET row 4 ops)
  list(GET row 5 trace)
  add_test(NAME physopt_run.manual_${name}
           COMMAND sh ${PHYSOPT_MANUAL_OPS} one $<TARGET_FILE:physopt_run> ${PROJECT_SOURCE_DIR}
                   ${PHYSOPT_MANUAL_OPS_DIR}/${name} ${family} ${input} "${test_string}" "${ops}" "${trace}")
endforeach()
if(NOT PHYSOPT_SANITIZE)
  foreach(row "51#tests/host/fixtures/accumulator.blif" "51#examples/counter_kesmin.cdb"
              "12#examples/pipeline_poma_k4.cdb" "13#tests/host/fixtures/acc32.blif" "39#tests/host/fixtures/acc32.blif"
              "27#examples/parity_dorrel_k6.cdb" "6#examples/mac_ram_blv.cdb"
              "38#tests/host/fixtures/mult8_output_registers.blif" "43#tests/host/fixtures/gray_counter12_clear.blif"
              "45#tests/host/fixtures/lfsr5.blif" "46#tests/host/fixtures/shift_reg_chain_46.cdb"
              "46#examples/fsm_counter_vexan.cdb")
    string(REPLACE "#" ";" row "${row}")
    list(GET row 0 family)
    list(GET row 1 input)
    get_filename_component(stem ${input} NAME_WE)
    set(strings "MANUAL()|" "||MANUAL()")
    if(family EQUAL 51)
      list(APPEND strings "|MANUAL()|")
    endif()
    add_test(NAME physopt_run.manual_kinds_${stem}_${family}
             COMMAND sh ${PHYSOPT_MANUAL_OPS} kinds $<TARGET_FILE:physopt_run> ${PROJECT_SOURCE_DIR}
                     ${PHYSOPT_MANUAL_OPS_DIR}/kinds_${stem}_${family} ${family} ${input} ${strings})
  endforeach()
endif()
