#include "db/ruve/ruve_retiming_dzl.h"

#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_global.h"
#include "suite/mem/mem.h"

RUVE_RETIMING_DZL::RUVE_RETIMING_DZL(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_RETIMING_6LUT(api, parameters) {
    // The dorrel LUT has no rotation delay: no query is made.
    init_family_constants("creating fsyn_retiming_dzl", -1, DB_DATA_F, 6);
}

RUVE_RETIMING_DZL::~RUVE_RETIMING_DZL() { RUVE_DEBUG.msg(100, "destroying fsyn_retiming_dzl"); }

void RUVE_RETIMING_DZL::init_pass(int pass, int& ni, int& hci) { init_pass_defaults(pass, ni, hci, 0.125, true); }

// Not built yet: no LUT counts as inverting.
bool RUVE_RETIMING_DZL::is_wire_lut_inverting(CDB_ATOM_NODE*) { return false; }
bool RUVE_RETIMING_DZL::is_inverter(CDB_ATOM_NODE*) { return false; }

void RUVE_RETIMING_DZL::create_inverter(CDB_ATOM_ITERM* iterm) { build_inverter(iterm); }

CDB_ATOM_NODE* RUVE_RETIMING_DZL::create_buffer(CDB_ATOM_ITERM* iterm) { return build_buffer(iterm); }

int RUVE_RETIMING_DZL::create_mux_for_control_signals(CDB_ATOM_NODE* node) { return build_control_mux(node, true); }

CDB_ATOM_NODE* RUVE_RETIMING_DZL::new_comb_cell(HDB_INSTANCE_NAME* name) {
    return RUVE_CDB_INTERFACE::fsyn_create_new_dorrel_comb_node(MEM_MANAGER::get_default_segment(), name);
}
