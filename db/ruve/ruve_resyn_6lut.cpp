// LUT resynthesis: the 6-input LUT architecture base.
#include "db/ruve/ruve_resyn_6lut.h"
#include "suite/cdb/cdb.h"

// Answers the base class's cell questions for a LUT with six data inputs, leaving the flag reset
// to derived classes. The input count set here bounds divisor support and mask depth, and six
// inputs exactly fill the 64-bit mask.
RUVE_RESYN_6LUT::RUVE_RESYN_6LUT(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_RESYN(api, parameters) {
    m_num_data_ports = 6;
}

void RUVE_RESYN_6LUT::disconnect_iterm(CDB_ATOM_ITERM* iterm, int) { lut_disconnect_iterm(iterm); }
bool RUVE_RESYN_6LUT::set_dont_use_c(CDB_ATOM_NODE* node, int) { return present(node, "base_node") && false; }
// Passing true adds the extended-mode test, which the 4-input class leaves out.
bool RUVE_RESYN_6LUT::contains_resynth_lut(CDB_ATOM_NODE* node) { return lut_contains_resynth_lut(node, true); }
bool RUVE_RESYN_6LUT::is_logic_cell(CDB_ATOM_NODE* node) { return node && node->is_lcell_comb(); }
bool RUVE_RESYN_6LUT::has_hidden_fanout(CDB_ATOM_OTERM* oterm) { return present(oterm, "oterm") && false; }
bool RUVE_RESYN_6LUT::is_qfbk_node(CDB_ATOM_NODE* node) { return present(node, "node") && false; }
int RUVE_RESYN_6LUT::count_available_ports(CDB_ATOM_NODE* node) {
    present(node, "node");
    return m_num_data_ports;
}
// Any function is accepted, so only the support size limits what fits.
bool RUVE_RESYN_6LUT::is_fn_legal_for_lut(BDD_VBDD, const std::vector<int>&) { return true; }
