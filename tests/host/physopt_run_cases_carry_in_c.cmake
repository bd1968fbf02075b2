# Cells whose C reads the open carry-in while DB_DATA_C holds a signal, through
# tests/host/run_physopt_carry_in_c.sh on the fixtures.  Copies compute what
# their cell computes:
#  - the host's duplicate (retiming's copies of a kesmin cell): acc32's "c1"
#    on 51 through RTM()|, and saved after RTM(NP=1:NI=3:RESTORE_NETLIST=0)|
#    every copy with its cell's bits;
#  - every other such cell of acc32 and mult8 on 51 through register
#    unpacking and retiming, replication with resplitting, and the
#    optimisations together;
#  - the fanout resplitting, which moves readers between outputs it finds
#    equal: twin_luts' "x2" on 12, 13, 39 and 51 is no longer its twin x1;
#    "x1" and its reader "y3d" on 12, 13 and 39 compute the constant 0 and
#    are nobody's twins (a reader moved between them closed a loop).
# The sweeper's folding of a tie keeps what C reads: twin_luts' "x1" and
# every other such cell of mult8 on 51 with DB_DATA_B tied to VCC.
# Rewiring keeps what C reads: mult8's "s1_1" on 12, and every other such
# cell of mult8 on 12, 13 and 39, sweeper off and on.
set(PHYSOPT_CARRY_IN_C ${PROJECT_SOURCE_DIR}/tests/host/run_physopt_carry_in_c.sh)
set(PHYSOPT_CARRY_IN_C_DIR ${CMAKE_CURRENT_BINARY_DIR}/physopt_run_carry_in_c)
add_test(NAME physopt_run.carry_in_c_host_duplicate_51
         COMMAND sh ${PHYSOPT_CARRY_IN_C} $<TARGET_FILE:physopt_run> ${PROJECT_SOURCE_DIR}
                 ${PHYSOPT_CARRY_IN_C_DIR}/host_duplicate_51 51 acc32.blif c1
                 "RTM()|" "copies:RTM(NP=1:NI=3:RESTORE_NETLIST=0)|")
foreach(fixture acc32 mult8_output_registers)
  add_test(NAME physopt_run.carry_in_c_copies_${fixture}_51
           COMMAND sh ${PHYSOPT_CARRY_IN_C} $<TARGET_FILE:physopt_run> ${PROJECT_SOURCE_DIR}
                   ${PHYSOPT_CARRY_IN_C_DIR}/copies_${fixture}_51 51 ${fixture}.blif
                   every-other "REG_UNPACK();RTM()|" "REP();RESPLIT()|" optimize)
endforeach()
foreach(family 12 13 39 51)
  add_test(NAME physopt_run.carry_in_c_resplit_${family}
           COMMAND sh ${PHYSOPT_CARRY_IN_C} $<TARGET_FILE:physopt_run> ${PROJECT_SOURCE_DIR}
                   ${PHYSOPT_CARRY_IN_C_DIR}/resplit_${family} ${family} twin_luts.blif x2
                   "RESPLIT()|" "|RESPLIT()")
endforeach()
foreach(family 12 13 39)
  add_test(NAME physopt_run.carry_in_c_resplit_constants_${family}
           COMMAND sh ${PHYSOPT_CARRY_IN_C} $<TARGET_FILE:physopt_run> ${PROJECT_SOURCE_DIR}
                   ${PHYSOPT_CARRY_IN_C_DIR}/resplit_constants_${family} ${family} twin_luts.blif "x1 y3d"
                   "RESPLIT()|" "|RESPLIT()")
endforeach()
add_test(NAME physopt_run.carry_in_c_sweeper_tie_51
         COMMAND sh ${PHYSOPT_CARRY_IN_C} $<TARGET_FILE:physopt_run> ${PROJECT_SOURCE_DIR}
                 ${PHYSOPT_CARRY_IN_C_DIR}/sweeper_tie_51 51 twin_luts.blif x1 --tie-b "sweeper:RTM()|")
add_test(NAME physopt_run.carry_in_c_sweeper_ties_mult8_51
         COMMAND sh ${PHYSOPT_CARRY_IN_C} $<TARGET_FILE:physopt_run> ${PROJECT_SOURCE_DIR}
                 ${PHYSOPT_CARRY_IN_C_DIR}/sweeper_ties_mult8_51 51 mult8_output_registers.blif every-other --tie-b
                 "RTM()|" "sweeper:RWR()|")
add_test(NAME physopt_run.carry_in_c_rewiring_one_12
         COMMAND sh ${PHYSOPT_CARRY_IN_C} $<TARGET_FILE:physopt_run> ${PROJECT_SOURCE_DIR}
                 ${PHYSOPT_CARRY_IN_C_DIR}/rewiring_one_12 12 mult8_output_registers.blif s1_1 "RWR()|")
foreach(family 12 13 39)
  add_test(NAME physopt_run.carry_in_c_rewiring_${family}
           COMMAND sh ${PHYSOPT_CARRY_IN_C} $<TARGET_FILE:physopt_run> ${PROJECT_SOURCE_DIR}
                   ${PHYSOPT_CARRY_IN_C_DIR}/rewiring_${family} ${family} mult8_output_registers.blif every-other
                   "RWR()|" "sweeper:RWR()|" "|RWR()")
endforeach()
