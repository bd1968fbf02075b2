/*
 * Supplies the rewiring rules of the 4-LUT cells whose inputs can also serve the carry logic or
 * the register. The central question is which inputs reach nothing but the LUT output, since only
 * their signals can move without changing another function of the cell. inputs_feeding_lutout_only
 * collects them, with is_datac_feeding_lutout_only deciding for input C. determine_duplicate
 * likewise looks at the register when it decides whether the driver needs a copy.
 */
#include "db/ruve/ruve_rwr_ksm.h"

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_net_util.h"
#include "suite/cdb/cdb.h"

RUVE_RWR_KSM::RUVE_RWR_KSM(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : RUVE_RWR(api, parameters) {
    const int delay_d = lut_pin_delay(7, DB_DATA_D);
    set_family(parameters, lut_pin_delay(7, DB_DATA_A) - delay_d, int(2.5 * delay_d), 8, 4);
}

bool RUVE_RWR_KSM::is_rewirable(CDB_ATOM_NODE* node) { return is_lcell_a_lut(node); }

bool RUVE_RWR_KSM::is_datac_cin(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    return node->test_bit(CDB_ATOM_BIT_DATAC_IS_CIN);
}

int RUVE_RWR_KSM::get_num_inputs_in_ale(CDB_ATOM_NODE* node) { return no_rule(node); }

bool RUVE_RWR_KSM::is_belvick_atom_dont_touch(CDB_ATOM_NODE* node) { return no_rule(node); }

bool RUVE_RWR_KSM::is_oterm_comb_out_not_marked_as_dont_touch(CDB_ATOM_OTERM* oterm) {
    return is_rewirable_comb_out(oterm);
}

bool RUVE_RWR_KSM::is_a_non_critical_belvick_port(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE) { return no_rule(node); }

bool RUVE_RWR_KSM::is_a_critical_belvick_port(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE) { return no_rule(node); }

int RUVE_RWR_KSM::determine_duplicate(RUVE_RWR_SWAP* swap) {
    // A fanout above one has already set the flag, and the count is returned as it is. Otherwise
    // the register decides: a fanout of 3 returns 3, while a fanout of 1 returns 1 if the LUT
    // output feeds the register and 0 if not.
    const int fanout = set_duplicate_from_fanout(swap);
    if (swap && !swap->duplicate && swap->node_a && m_net_util) {
        swap->duplicate = m_net_util->is_lutout_feeding_regout(swap->node_a);
        return swap->duplicate ? 1 : 0;
    }
    return fanout;
}

bool RUVE_RWR_KSM::is_lcell_a_lut(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    return node->is_lcell();
}

bool RUVE_RWR_KSM::is_inverta_connected(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    return RUVE_NET_UTIL::is_connected(node, DB_INVERTA);
}

bool RUVE_RWR_KSM::is_datac_feeding_lutout_only(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    return !RUVE_NET_UTIL::is_connected(node, DB_ASYNCH_DATA) && !RUVE_NET_UTIL::is_connected(node, DB_SYNCH_DATA) &&
           !node->test_bit(CDB_ATOM_BIT_QFBK) && !node->test_bit(CDB_ATOM_BIT_DATAC_IS_CIN);
}

int RUVE_RWR_KSM::inputs_feeding_lutout_only(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE* feeds_lutout) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return 0;
    }
    if (!feeds_lutout) {
        RUVE_INTERNAL_ERROR("feeds_lutout");
        return 0;
    }
    int count = 0;
    // A used carry output also depends on A, B and D, so none of them may be listed then. C has
    // its own test below. With the carry output unused, DB_INVERTA connected and C taken as
    // carry-in, the list is B, D and the count 2.
    if (m_net_util && !m_net_util->is_carryout_used(node)) {
        if (!RUVE_NET_UTIL::is_connected(node, DB_INVERTA)) feeds_lutout[count++] = DB_DATA_A;
        feeds_lutout[count++] = DB_DATA_B;
        feeds_lutout[count++] = DB_DATA_D;
    }
    if (is_datac_feeding_lutout_only(node)) feeds_lutout[count++] = DB_DATA_C;
    return count;
}

bool RUVE_RWR_KSM::is_lcell_movable(CDB_ATOM_NODE* node) {
    // A register cascade ties the cell to its neighbour much as a carry chain does, so either one
    // makes it immovable.
    return is_outside_carry_chain(node) && !RUVE_NET_UTIL::is_connected(node, DB_REG_CASCADE_IN);
}
