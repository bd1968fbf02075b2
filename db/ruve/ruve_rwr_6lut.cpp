/*
 * Supplies the 6-LUT rules of the rewiring search and the variations for dorrel cells.
 * RUVE_RWR_6LUT rejects cells in extended mode, protects cells that use DB_DATA_G and sorts ports
 * into critical and non-critical by slack ratio. RUVE_RWR_DZL reuses the first rule, adds a carry
 * chain test and drops the DB_DATA_G condition. Both constructors end in set_family, which stores
 * the delays and limits that the base class works with.
 */
#include "db/ruve/ruve_rwr_6lut.h"

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_rwr_blv_style.h"
#include "db/ruve/ruve_rwr_dzl.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb.h"

namespace {

// Modification kind of the don't-touch queries for rewiring.
const int REWIRE_MOD_OP = 7;

}  // namespace

RUVE_RWR_BLV_STYLE::RUVE_RWR_BLV_STYLE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_RWR_6LUT(api, parameters) {
    // The rotation delay is the difference between inputs A and F, and the level delay is that of
    // input D, taken without a factor.
    set_family(parameters, lut_pin_delay(503, DB_DATA_A) - lut_pin_delay(503, DB_DATA_F),
               lut_pin_delay(503, DB_DATA_D), 13, 6);
}

RUVE_RWR_DZL::RUVE_RWR_DZL(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : RUVE_RWR_6LUT(api, parameters) {
    // Rotation costs nothing here, so the choice of input alone adds no delay. The level delay
    // comes from the timing object and is 0 when there is none.
    set_family(parameters, 0, m_timing ? m_timing->get_dorrel_internal_delay() : 0, 13, 6);
}

// ---- 6-LUT layer

bool RUVE_RWR_6LUT::is_rewirable(CDB_ATOM_NODE* node) {
    // The LUT test comes first, so the extended mode query sees only nodes that passed it. Without
    // a net utility object the mode is not checked.
    return is_lcell_a_lut(node) && !(m_net_util && m_net_util->is_in_extended_mode(node));
}

bool RUVE_RWR_6LUT::is_datac_cin(CDB_ATOM_NODE* node) { return no_rule(node); }

int RUVE_RWR_6LUT::get_num_inputs_in_ale(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return 0;
    }
    RUVE_CHIP_MAP* chip_map = m_api ? m_api->get_fsyn_chip_map() : nullptr;
    // Without a chip map, or with no second LUT in the same ALE, the id is RUVE_OPEN and the
    // partner stays null. The count below then receives only this node as a real cell.
    const int partner_id = chip_map ? chip_map->get_node_id_of_lut_in_same_ale(node->get_id()) : RUVE_OPEN;
    CDB_ATOM_NODE* partner = partner_id != RUVE_OPEN && m_netlist ? m_netlist->get_atom(partner_id) : nullptr;
    return m_net_util ? m_net_util->count_number_of_unique_inputs(node, partner) : 0;
}

bool RUVE_RWR_6LUT::is_belvick_atom_dont_touch(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    // Tested before the host's marks, so a cell with a connected DB_DATA_G stays protected even
    // when there is no API object to ask.
    if (RUVE_NET_UTIL::is_connected(node, DB_DATA_G)) return true;
    return m_api && m_api->is_atom_dont_touch(node->get_id(), REWIRE_MOD_OP);
}

bool RUVE_RWR_6LUT::is_oterm_comb_out_not_marked_as_dont_touch(CDB_ATOM_OTERM* oterm) {
    if (!oterm) {
        RUVE_INTERNAL_ERROR("oterm");
        return false;
    }
    return is_rewirable_comb_out(oterm) && !RUVE_NET_UTIL::is_connected(oterm->get_my_node(), DB_DATA_G);
}

bool RUVE_RWR_6LUT::is_a_non_critical_belvick_port(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    // Exact complement of the critical test below for ordinary ratios: with a threshold of 0.5, a
    // ratio of 0.5 is critical and 0.51 is not. Change both comparisons together, or a port could
    // fall in both groups or in neither.
    return get_slack_ratio(node, port) > m_slack_ratio_threshold;
}

bool RUVE_RWR_6LUT::is_a_critical_belvick_port(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    return get_slack_ratio(node, port) <= m_slack_ratio_threshold;
}

int RUVE_RWR_6LUT::determine_duplicate(RUVE_RWR_SWAP* swap) { return set_duplicate_from_fanout(swap); }

bool RUVE_RWR_6LUT::is_lcell_a_lut(CDB_ATOM_NODE* node) { return is_lut_atom(node); }

bool RUVE_RWR_6LUT::is_inverta_connected(CDB_ATOM_NODE* node) { return no_rule(node); }

int RUVE_RWR_6LUT::inputs_feeding_lutout_only(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE* feeds_lutout) {
    return lut_inputs_outside_carry_chain(node, feeds_lutout);
}

bool RUVE_RWR_6LUT::is_lcell_movable(CDB_ATOM_NODE* node) { return is_outside_carry_chain(node); }

// ---- Dorrel overrides

bool RUVE_RWR_DZL::is_rewirable(CDB_ATOM_NODE* node) {
    return RUVE_RWR_6LUT::is_rewirable(node) && !m_net_util->is_lcell_part_of_a_carry_chain(node);
}

int RUVE_RWR_DZL::get_num_inputs_in_ale(CDB_ATOM_NODE* node) { return no_rule(node); }

bool RUVE_RWR_DZL::is_belvick_atom_dont_touch(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    return m_api && m_api->is_atom_dont_touch(node->get_id(), REWIRE_MOD_OP);
}

bool RUVE_RWR_DZL::is_oterm_comb_out_not_marked_as_dont_touch(CDB_ATOM_OTERM* oterm) {
    if (!oterm) {
        RUVE_INTERNAL_ERROR("oterm");
        return false;
    }
    return is_rewirable_comb_out(oterm);
}
