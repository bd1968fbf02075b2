# Carry chains whose head's carry-in is open (a state the loader takes),
# through tests/host/run_physopt_carry_chain.sh: a chain cell an algorithm
# cannot handle is left alone and the run ends clean.
#  - Retiming on the 6-input families: fsm7_five_input's next-state cells
#    fn6, fn7, fn8 (each reads DB_DATA_E) in one chain.  The backward push
#    of a chain cell reads A to D and F only; a cell using E or G takes no
#    push.
#  - RAM mapping: acc8_gated_clock's c32 and an45 in one chain, an45 in a
#    cluster that reads c32's carry-out as an address.  The address comes
#    from an45 turned into a wire LUT, which on 6-input families passes the
#    carry on through DB_SUM_OUT; an45 has a combinational output only, so
#    the cluster stays logic (38 to 46 stopped on the missing sum output;
#    family 6 never met it and is the row of the family that maps anyway).
set(PHYSOPT_CARRY_CHAIN ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_carry_chain.sh)
set(PHYSOPT_CARRY_CHAIN_DIR ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_carry_chain)
foreach(family 6 27 38 43 45 46)
  add_test(NAME physopt_run.carry_chain_retime_e_input_${family}
           COMMAND sh ${PHYSOPT_CARRY_CHAIN} $<TARGET_FILE:physopt_run> ${PROJECT_SOURCE_DIR}
                   ${PHYSOPT_CARRY_CHAIN_DIR}/retime_e_input_${family} ${family} fsm7_five_input.blif
                   "fn6 fn7 fn8" retime)
endforeach()
foreach(family 6 38 43 45 46)
  add_test(NAME physopt_run.carry_chain_ram_map_address_${family}
           COMMAND sh ${PHYSOPT_CARRY_CHAIN} $<TARGET_FILE:physopt_run> ${PROJECT_SOURCE_DIR}
                   ${PHYSOPT_CARRY_CHAIN_DIR}/ram_map_address_${family} ${family} acc8_gated_clock.blif
                   "c32 an45" ram-map retime)
endforeach()
