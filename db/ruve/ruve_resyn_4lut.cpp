// LUT resynthesis: the 4-input LUT architecture base.
#include "db/ruve/ruve_resyn_4lut.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "suite/cdb/cdb.h"

// Answers the base class's cell questions for a LUT with four data inputs. The constructor's input
// count limits how large a divisor may be and how deep the mask recursion goes. The remaining
// overrides are fixed answers or forwards to helpers shared with the 6-input class, so the
// resynthesis flow itself stays in the base.
RUVE_RESYN_4LUT::RUVE_RESYN_4LUT(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_RESYN(api, parameters) {
    m_num_data_ports = 4;
}

void RUVE_RESYN_4LUT::disconnect_iterm(CDB_ATOM_ITERM* iterm, int) { lut_disconnect_iterm(iterm); }
// The present() call is there only to report a null pointer; the answer is false either way.
bool RUVE_RESYN_4LUT::set_dont_use_c(CDB_ATOM_NODE* node, int) { return present(node, "base_node") && false; }
bool RUVE_RESYN_4LUT::contains_resynth_lut(CDB_ATOM_NODE* node) { return lut_contains_resynth_lut(node, false); }
bool RUVE_RESYN_4LUT::is_logic_cell(CDB_ATOM_NODE* node) { return node && node->is_lcell_comb(); }
bool RUVE_RESYN_4LUT::has_hidden_fanout(CDB_ATOM_OTERM* oterm) { return present(oterm, "oterm") && false; }
bool RUVE_RESYN_4LUT::is_qfbk_node(CDB_ATOM_NODE* node) { return present(node, "node") && false; }
// A null node is reported, yet the full input count is still returned.
int RUVE_RESYN_4LUT::count_available_ports(CDB_ATOM_NODE* node) {
    present(node, "node");
    return m_num_data_ports;
}
void RUVE_RESYN_4LUT::reset_lut_flags(CDB_ATOM_NODE* node) {
    if (present(node, "node")) m_cdb_interface->fsyn_set_bit(node, CDB_ATOM_BITS_ENUM(29));
}
bool RUVE_RESYN_4LUT::is_fn_legal_for_lut(BDD_VBDD, const std::vector<int>&) { return true; }
