#include "db/ruve/ruve_retiming_6lut.h"

#include "db/ruve/ruve_retiming_unbuilt.h"

RUVE_RETIMING_DEFINE_UNBUILT_SLOTS(RUVE_RETIMING_6LUT)

bool RUVE_RETIMING_6LUT::backward_push_create_regs_carry_chain_mode(CDB_ATOM_NODE*, const RETIME_REG&, bool*, bool*) {
    return false;
}

bool RUVE_RETIMING_6LUT::is_forward_push_get_reg_possible(CDB_ATOM_ITERM*) { return false; }

bool RUVE_RETIMING_6LUT::is_retime_possible_for_hs_adder(CDB_ATOM_NODE*) { return false; }

bool RUVE_RETIMING_6LUT::create_mux_for_control_signals(CDB_ATOM_NODE*) { return false; }
