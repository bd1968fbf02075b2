// Register retiming: the 6-input-LUT class, base of the dorrel and
// belvick-style leaves.
//
// Incomplete: its push predicates, register planning and commit are not
// built yet.  Every family operation gives the answer that moves nothing;
// the inverter and buffer operations are the leaves'.
#pragma once

#include "db/ruve/ruve_retiming.h"

class RUVE_RETIMING_6LUT : public RUVE_RETIMING {
public:
    RUVE_RETIMING_6LUT(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : RUVE_RETIMING(api, parameters) {}
    ~RUVE_RETIMING_6LUT() override = default;

    RUVE_RETIMING_FAMILY_SLOTS

    // Plans the registers of a backward push across a carry-chain cell.
    virtual bool backward_push_create_regs_carry_chain_mode(CDB_ATOM_NODE* node, const RETIME_REG& reg,
                                                            bool* carry_low_ret, bool* share_low_ret);
    virtual bool is_forward_push_get_reg_possible(CDB_ATOM_ITERM* iterm);
    virtual bool is_retime_possible_for_hs_adder(CDB_ATOM_NODE* node);
    // Replaces the register's enable, synchronous clear and load by LUT logic.
    virtual bool create_mux_for_control_signals(CDB_ATOM_NODE* node);
};
