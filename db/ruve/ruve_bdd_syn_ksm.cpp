/*
 * Adapts BDD decomposition to a cell whose LUT and register share inputs. Cells are first screened
 * by is_valid_cell, and set_available_ports then lowers the input count when register data
 * occupies a port. That count is what set_dont_use_c turns into its answer about the C input,
 * after taking the cell out of register-feedback mode. Disconnecting an input follows the same
 * sharing rule, so the register keeps its data when the LUT lets go of C.
 */
#include "db/ruve/ruve_bdd_syn_ksm.h"

#include <climits>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"
#include "suite/mem/mem.h"

RUVE_BDD_SYN_KSM::RUVE_BDD_SYN_KSM(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_BDD_SYN(api, parameters) {
    // The LUT delay weighs the four inputs' delays (integer arithmetic).
    long long weighted = 0;
    // Both delays stay 0 when there is no timing data.
    int fast = 0;
    if (m_timing) {
        // The weights add up to 100, so the division below yields an average dominated by D.
        // Delays of 100, 200, 300 and 400 for A to D give 33600 / 100 = 336, and the base receives
        // 2.5 * 336 = 840.
        static const int weights[4] = {6, 12, 22, 60};
        for (int i = 0; i < 4; ++i)
            weighted += static_cast<long long>(weights[i]) * m_timing->get_internal_delay(7, DB_DATA_A + i, DB_COMB_OUT);
        weighted /= 100;
        // Widened before adding, so the sum of the two delays cannot overflow an int. A missing
        // net utility contributes 0.
        const long long sum = static_cast<long long>(m_net_util ? m_net_util->compute_lab_internal_delay() : 0) +
                              m_timing->get_internal_delay(7, DB_DATA_D, DB_COMB_OUT);
        fast = trunc_to_int(static_cast<double>(sum));
    }
    finish_construction("family: kesmin", 4, 2.5 * static_cast<double>(weighted), fast);
}

bool RUVE_BDD_SYN_KSM::is_valid_cell(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    // Carry-chain cells and cells with latch information are turned away even though they are
    // logic cells.
    return m_net_util && m_net_util->is_lcell(node) && !m_net_util->is_lcell_part_of_a_carry_chain(node) &&
           !cut_get_atom_latch_info(node);
}

int RUVE_BDD_SYN_KSM::set_available_ports(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return m_num_data_ports;
    }
    // Either kind of register data, asynchronous (port type 0) or synchronous, takes an input away
    // from the LUT. With four data ports this leaves 3, the count for which set_dont_use_c returns
    // true.
    const bool busy = RUVE_NET_UTIL::is_connected(node->get_input_term_by_type(static_cast<DB_INPUT_PORT_TYPE>(0), 0)) ||
                      RUVE_NET_UTIL::is_connected(node->get_input_term_by_type(DB_SYNCH_DATA, 0));
    return busy ? m_num_data_ports - 1 : m_num_data_ports;
}

bool RUVE_BDD_SYN_KSM::is_a_kesmin_qfbk_node(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    return m_net_util && m_net_util->is_in_qfbk_mode(node);
}

bool RUVE_BDD_SYN_KSM::has_kesmin_internal_fanout(CDB_ATOM_OTERM* oterm) {
    if (!oterm) {
        RUVE_INTERNAL_ERROR("oterm");
        return false;
    }
    CDB_ATOM_NODE* node = oterm->get_my_node();
    // True only for a combinational output whose LUT also drives the register of its own cell.
    return node && m_net_util && m_net_util->is_lcell(node) && oterm->is_used_as(DB_COMB_OUT) &&
           m_net_util->is_lutout_feeding_regout(node);
}

bool RUVE_BDD_SYN_KSM::is_a_kesmin_packed_register(CDB_ATOM_OTERM* oterm) {
    if (!oterm) {
        RUVE_INTERNAL_ERROR("oterm");
        return false;
    }
    CDB_ATOM_NODE* node = oterm->get_my_node();
    // Looks at the whole cell, so a combinational output also answers true when a register sits
    // beside it.
    return node && m_net_util && m_net_util->is_register_present(node);
}

CDB_ATOM_NODE* RUVE_BDD_SYN_KSM::create_new_node(CDB_ATOM_NODE* base) {
    if (!base) {
        RUVE_INTERNAL_ERROR("base_node");
        return nullptr;
    }
    if (!RUVE_CHECK(m_net_util)) return nullptr;
    // The new name derives from the base cell's instance name with the suffix "_BDD".
    HDB_INSTANCE_NAME* name = m_net_util->create_instance_name(base->get_instance_name(), "_BDD");
    CDB_ATOM_NODE* node = RUVE_CDB_INTERFACE::fsyn_create_new_ksm_node(MEM_MANAGER::get_default_segment(), name);
    if (!RUVE_CHECK(node)) return nullptr;
    // Placement comes last because it needs the created node; a failed creation has already
    // returned null.
    place_next_to(base, node);
    return node;
}

void RUVE_BDD_SYN_KSM::reset_and_disconnect_iterm(CDB_ATOM_ITERM* iterm, int position) {
    if (!iterm) {
        RUVE_INTERNAL_ERROR("iterm");
        return;
    }
    // The third input may also serve the register (synchronous or
    // asynchronous data): only its use as a LUT input goes.
    if (position == 2 && (iterm->is_used_as(DB_SYNCH_DATA) || iterm->is_used_as(static_cast<DB_INPUT_PORT_TYPE>(0)))) {
        // Clearing just the DATA_C usage keeps the net connected; a full disconnect would cut off
        // the register's data as well.
        m_cdb_interface->fsyn_clear_usage_as(iterm, DB_DATA_C);
        return;
    }
    common_reset_and_disconnect_iterm(iterm);
}

bool RUVE_BDD_SYN_KSM::set_dont_use_c(CDB_ATOM_NODE* node, int available_ports) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    // Register-feedback mode is undone whatever the port count: the rebuilt
    // cell may put any function input on DATA_C, which that mode reserves
    // for the register output.
    if (m_net_util && m_net_util->is_in_qfbk_mode(node)) {
        // These two bit changes belong together and happen only for a cell found in feedback mode.
        m_cdb_interface->fsyn_clear_bit(node, static_cast<CDB_ATOM_BITS_ENUM>(3));
        m_cdb_interface->fsyn_set_bit(node, static_cast<CDB_ATOM_BITS_ENUM>(29));
    }
    // The answer depends on the port count alone, not on whether the mode was changed.
    return available_ports == 3;
}

void RUVE_BDD_SYN_KSM::set_lut_mask(CDB_ATOM_NODE* node, CDB_LUTMASK lutmask) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return;
    }
    m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(node, lutmask, false);
}
