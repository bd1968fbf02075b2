/*
 * Supplies the cell-specific answers that the base class needs while it rebuilds LUTs. Each data
 * port counts as available and the kesmin questions are answered with no. As set_dont_use_c
 * returns false, create_output_node puts a third signal on DB_DATA_C.
 */
#include "db/ruve/ruve_bdd_syn_4lut.h"

#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_global.h"
#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"

bool RUVE_BDD_SYN_4LUT::is_valid_cell(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    // Without m_net_util the node is rejected, because carry-chain membership cannot be tested;
    // that check must stay in front of the call.
    return node->is_lcell_comb() && m_net_util && !m_net_util->is_lcell_part_of_a_carry_chain(node) &&
           !cut_get_atom_latch_info(node);
}

int RUVE_BDD_SYN_4LUT::set_available_ports(CDB_ATOM_NODE* node) {
    if (!node) RUVE_INTERNAL_ERROR("node");
    return m_num_data_ports;
}

bool RUVE_BDD_SYN_4LUT::is_a_kesmin_qfbk_node(CDB_ATOM_NODE* node) {
    if (!node) RUVE_INTERNAL_ERROR("node");
    return false;
}

bool RUVE_BDD_SYN_4LUT::has_kesmin_internal_fanout(CDB_ATOM_OTERM* oterm) {
    if (!oterm) RUVE_INTERNAL_ERROR("oterm");
    return false;
}

bool RUVE_BDD_SYN_4LUT::is_a_kesmin_packed_register(CDB_ATOM_OTERM* oterm) {
    if (!oterm) RUVE_INTERNAL_ERROR("oterm");
    return false;
}

void RUVE_BDD_SYN_4LUT::reset_and_disconnect_iterm(CDB_ATOM_ITERM* iterm, int) {
    common_reset_and_disconnect_iterm(iterm);
}

bool RUVE_BDD_SYN_4LUT::set_dont_use_c(CDB_ATOM_NODE* node, int) {
    if (!node) RUVE_INTERNAL_ERROR("node");
    return false;
}

void RUVE_BDD_SYN_4LUT::set_lut_mask(CDB_ATOM_NODE* node, CDB_LUTMASK lutmask) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return;
    }
    // A null node has returned by now, since both calls write to it.
    m_cdb_interface->fsyn_set_bit(node, static_cast<CDB_ATOM_BITS_ENUM>(29));
    m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(node, lutmask, false);
}
