// LUT resynthesis: the kesmin class (family 51).
#include "db/ruve/ruve_resyn_ksm.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_global.h"
#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"
#include "suite/mem/mem.h"

RUVE_RESYN_KSM::RUVE_RESYN_KSM(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_RESYN(api, parameters) {
    m_num_data_ports = 4;
    // Weights two internal delays 2 to 3: 400 and 200 give (800 + 600) / 5 = 280.
    set_stage_delay((2 * internal_delay(7, 13) + 3 * internal_delay(7, 14)) / 5, true);
    set_guardband_slack();
    read_parameters(parameters);
}

CDB_ATOM_NODE* RUVE_RESYN_KSM::create_new_node(CDB_ATOM_NODE* root) {
    if (!present(root, "root_node")) return nullptr;
    HDB_INSTANCE_NAME* name = m_net_util->create_instance_name(root->get_instance_name(), "_RESYN");
    CDB_ATOM_NODE* cell = RUVE_CDB_INTERFACE::fsyn_create_new_ksm_node(MEM_MANAGER::get_default_segment(), name);
    // A failed creation skips the placement and hands null to the caller.
    if (cell) place_new_node(cell, root);
    return cell;
}

void RUVE_RESYN_KSM::disconnect_iterm(CDB_ATOM_ITERM* iterm, int index) {
    if (!present(iterm, "iterm")) return;
    // The register reads its data through this same pin, so cutting the wire would take that data
    // away too. Any other input is disconnected fully.
    if (index == 2 && (iterm->is_used_as(DB_SYNCH_DATA) || iterm->is_used_as(DB_ASYNCH_DATA))) {
        m_cdb_interface->fsyn_clear_usage_as(iterm, DB_DATA_C);
        return;
    }
    lut_disconnect_iterm(iterm);
}

// The answer depends on available_ports alone; the node only decides whether its mode bits change,
// so a null node still gets an answer.
bool RUVE_RESYN_KSM::set_dont_use_c(CDB_ATOM_NODE* node, int available_ports) {
    if (!present(node, "base_node")) return available_ports == 3;
    if (m_net_util->is_in_qfbk_mode(node)) {
        m_cdb_interface->fsyn_clear_bit(node, CDB_ATOM_BITS_ENUM(3));
        m_cdb_interface->fsyn_set_bit(node, CDB_ATOM_BITS_ENUM(29));
    }
    return available_ports == 3;
}

// Refuses carry chain cells and cells for which latch information exists.
bool RUVE_RESYN_KSM::contains_resynth_lut(CDB_ATOM_NODE* node) {
    if (!present(node, "node")) return false;
    return node->is_ksm_lcell() && !m_net_util->is_lcell_part_of_a_carry_chain(node) &&
           cut_get_atom_latch_info(node) == nullptr;
}

bool RUVE_RESYN_KSM::is_logic_cell(CDB_ATOM_NODE* node) { return node && node->is_ksm_lcell(); }

// A LUT output that also feeds the cell's register has a reader missing from the fanout list.
// alloc_input_var adds it, so absorbing such a LUT into one cone counts as duplication.
bool RUVE_RESYN_KSM::has_hidden_fanout(CDB_ATOM_OTERM* oterm) {
    if (!present(oterm, "oterm")) return false;
    CDB_ATOM_NODE* node = oterm->get_my_node();
    return node && node->is_ksm_lcell() && oterm->is_used_as(DB_COMB_OUT) && m_net_util->is_lutout_feeding_regout(node);
}

bool RUVE_RESYN_KSM::is_qfbk_node(CDB_ATOM_NODE* node) {
    return present(node, "node") && m_net_util->is_in_qfbk_mode(node);
}

// A connected register data input takes one port: 4 becomes 3, the value set_dont_use_c tests for.
int RUVE_RESYN_KSM::count_available_ports(CDB_ATOM_NODE* node) {
    if (!present(node, "node")) return m_num_data_ports;
    if (RUVE_NET_UTIL::is_connected(node, DB_ASYNCH_DATA) || RUVE_NET_UTIL::is_connected(node, DB_SYNCH_DATA))
        return m_num_data_ports - 1;
    return m_num_data_ports;
}

void RUVE_RESYN_KSM::reset_lut_flags(CDB_ATOM_NODE*) {}

// No function is refused here, whatever its support.
bool RUVE_RESYN_KSM::is_fn_legal_for_lut(BDD_VBDD, const std::vector<int>&) { return true; }
