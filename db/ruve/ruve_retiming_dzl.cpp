#include "db/ruve/ruve_retiming_dzl.h"

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_global.h"
#include "suite/cdb/cdb.h"
#include "suite/mem/mem.h"

namespace {

const DB_INPUT_PORT_TYPE ADDER_PORTS[4] = {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D};
const DB_INPUT_PORT_TYPE LUT_PORTS[7] = {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D,
                                         DB_DATA_E, DB_DATA_F, DB_DATA_G};

int majority(int a, int b, int c) { return (a + b + c) >= 2 ? 1 : 0; }

}  // namespace

RUVE_RETIMING_DZL::RUVE_RETIMING_DZL(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_RETIMING_6LUT(api, parameters) {
    // The dorrel LUT has no rotation delay: no query is made.
    init_family_constants("creating fsyn_retiming_dzl", -1, DB_DATA_F, 6);
}

RUVE_RETIMING_DZL::~RUVE_RETIMING_DZL() { RUVE_DEBUG.msg(100, "destroying fsyn_retiming_dzl"); }

void RUVE_RETIMING_DZL::init_pass(int pass, int&, int&) { set_pass_direction(pass); }

bool RUVE_RETIMING_DZL::is_inverter(CDB_ATOM_NODE* node) { return is_inverter_lut(node, 1); }

void RUVE_RETIMING_DZL::create_inverter(CDB_ATOM_ITERM* iterm) { build_inverter(iterm); }

CDB_ATOM_NODE* RUVE_RETIMING_DZL::create_buffer(CDB_ATOM_ITERM* iterm) { return build_buffer(iterm); }

int RUVE_RETIMING_DZL::create_mux_for_control_signals(CDB_ATOM_NODE* node) { return build_control_mux(node, true); }

CDB_ATOM_NODE* RUVE_RETIMING_DZL::new_comb_cell(HDB_INSTANCE_NAME* name) {
    return RUVE_CDB_INTERFACE::fsyn_create_new_dorrel_comb_node(MEM_MANAGER::get_default_segment(), name);
}

// ---------------------------------------------------------------------------
// Outputs, ports and criticality of adders
// ---------------------------------------------------------------------------

CDB_ATOM_OTERM* RUVE_RETIMING_DZL::get_belvick_sumout(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return nullptr;
    if (m_net_util->is_lcell_hsadder(node)) return node->get_output_term_by_type(DB_SUM_OUT0, 0);
    return m_net_util->is_lut(node) ? node->get_output_term_by_type(DB_SUM_OUT, 0) : nullptr;
}

CDB_ATOM_OTERM* RUVE_RETIMING_DZL::get_hsadder_sumout1(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return nullptr;
    return m_net_util->is_lcell_hsadder(node) ? node->get_output_term_by_type(DB_SUM_OUT1, 0) : nullptr;
}

void RUVE_RETIMING_DZL::set_ports_number_and_names(CDB_ATOM_NODE* node, int* count, DB_INPUT_PORT_TYPE* ports) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return;
    if (m_net_util->is_lut(node)) {
        RUVE_RETIMING_6LUT::set_ports_number_and_names(node, count, ports);
        return;
    }
    // The missing result pointers are reported before the cell kind.
    if (count && ports && !m_net_util->is_lcell_hsadder(node)) RUVE_INTERNAL_ERROR("node->is_lcell_hsadder()");
    set_fixed_push_ports(count, ports, ADDER_PORTS, 4);
}

bool RUVE_RETIMING_DZL::has_critical_inputs(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return false;
    if (!m_net_util->is_lcell_hsadder(node)) return RUVE_RETIMING_6LUT::has_critical_inputs(node);
    static const DB_INPUT_PORT_TYPE ports[] = {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D, DB_CIN0, DB_CIN1};
    return any_connected_and_critical(node, ports, 6);
}

bool RUVE_RETIMING_DZL::is_retime_possible_for_hs_adder(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_api)) return false;
    if (!m_net_util->is_lcell_hsadder(node)) {
        RUVE_INTERNAL_ERROR("node->is_lcell_hsadder()");
        return false;
    }
    return outputs_retimable(node, node->get_output_term_by_type(DB_SUM_OUT0, 0),
                             node->get_output_term_by_type(DB_SUM_OUT1, 0), false);
}

// ---------------------------------------------------------------------------
// Fanin cones through adders
// ---------------------------------------------------------------------------

void RUVE_RETIMING_DZL::insert_chain_cell_fanins(CDB_ATOM_NODE* cell, NODE_SET* set) {
    if (m_net_util->is_lut(cell)) {
        RUVE_RETIMING_6LUT::insert_chain_cell_fanins(cell, set);
    } else if (m_net_util->is_lcell_hsadder(cell)) {
        for (DB_INPUT_PORT_TYPE port : ADDER_PORTS) insert_non_crit_fanins(cell, port, set, 0);
    } else {
        RUVE_INTERNAL_ERROR("c_node->is_lcell_hsadder()");
    }
}

void RUVE_RETIMING_DZL::insert_non_crit_fanins(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port, NODE_SET* set,
                                               int depth) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(set) || !RUVE_CHECK(m_net_util)) return;
    const bool adder = m_net_util->is_lcell_hsadder(node);
    if ((!adder && !m_net_util->is_lut(node)) || !RUVE_NET_UTIL::is_connected(node, port) || depth > 4) return;
    CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port, 0);
    if (!iterm) {
        RUVE_INTERNAL_ERROR("iterm");
        return;
    }
    CDB_ATOM_NODE* fanin = iterm->get_source() ? iterm->get_source()->get_my_node() : nullptr;
    if (!fanin) return;
    if (m_net_util->is_lcell_hsadder(fanin)) {
        set->insert(fanin);
        for (DB_INPUT_PORT_TYPE p : ADDER_PORTS) insert_non_crit_fanins(fanin, p, set, depth + 1);
    } else if (m_net_util->is_lut(fanin)) {
        set->insert(fanin);
        for (DB_INPUT_PORT_TYPE p : LUT_PORTS) insert_non_crit_fanins(fanin, p, set, depth + 1);
    }
}

// ---------------------------------------------------------------------------
// Forward pushes through wire LUTs
// ---------------------------------------------------------------------------

CDB_ATOM_NODE* RUVE_RETIMING_DZL::driving_wire_lut(CDB_ATOM_ITERM* iterm) {
    CDB_ATOM_NODE* driver = iterm && iterm->get_source() ? iterm->get_source()->get_my_node() : nullptr;
    if (!driver || !m_net_util->is_lut(driver) || !is_signal_wire_lut(driver)) return nullptr;
    return driver;
}

bool RUVE_RETIMING_DZL::is_forward_push_get_reg_possible(CDB_ATOM_ITERM* iterm) {
    CDB_ATOM_NODE* reg = forward_push_driver(iterm);
    if (!reg) return false;
    CDB_ATOM_OTERM* src = iterm->get_source();
    if (!src->is_used_as(DB_REG_OUT)) {
        CDB_ATOM_NODE* wire = driving_wire_lut(iterm);
        if (wire) {
            CDB_ATOM_ITERM* wire_input = get_wire_lut_iterm(wire);
            if (!wire_input || !wire_input->get_source() || wire_input->is_inverted()) return false;
            src = wire_input->get_source();
            reg = src->get_my_node();
        }
        if (!wire || !reg || !src->is_used_as(DB_REG_OUT)) {
            RUVE_DEBUG.msg(100, "FP: NON_REGOUT");
            return false;
        }
    }
    if (is_register_complex(reg, true)) {
        RUVE_DEBUG.msg(100, "FP: REG-COMPLEX");
        return false;
    }
    return forward_push_register_checks(src, reg);
}

bool RUVE_RETIMING_DZL::forward_push_get_reg(CDB_ATOM_ITERM* iterm, RETIME_REG* reg) {
    if (!reg) {
        RUVE_INTERNAL_ERROR("reg_ret");
        return false;
    }
    if (!RUVE_CHECK(iterm) || !is_lut_data_iterm(iterm)) return false;
    if (!is_forward_push_get_reg_possible(iterm)) return false;
    CDB_ATOM_NODE* reg_node = iterm->get_source()->get_my_node();
    bool clear_low = true;
    if (!iterm->get_source()->is_used_as(DB_REG_OUT)) {
        // Behind a wire LUT: the register that feeds it.
        CDB_ATOM_NODE* wire = reg_node;
        reg_node = get_wire_lut_iterm(wire)->get_source()->get_my_node();
        clear_low = !is_wire_lut_inverting(wire);
        if (clear_low) RUVE_DEBUG.msg(100, "Warning: input is_wire_lut but not is_wire_lut_inverting!");
    }
    take_forward_register(iterm, reg_node, clear_low, reg);
    return true;
}

int RUVE_RETIMING_DZL::forward_input_value(CDB_ATOM_ITERM* iterm) {
    CDB_ATOM_NODE* wire = driving_wire_lut(iterm);
    return wire && is_wire_lut_inverting(wire) ? 1 : 0;
}

void RUVE_RETIMING_DZL::forward_input_values(CDB_ATOM_NODE* node, const DB_INPUT_PORT_TYPE* ports, int count,
                                             int* values) {
    const int tied = RUVE_NET_UTIL::tied_high_inputs(node, ports, count);
    for (int i = 0; i < count; ++i) {
        CDB_ATOM_ITERM* input = node->get_input_term_by_type(ports[i], 0);
        values[i] = input && input->get_source() ? forward_input_value(input) : (tied >> i) & 1;
    }
}

bool RUVE_RETIMING_DZL::forward_push_create_regs(CDB_ATOM_NODE* node, const RETIME_REG& reg, bool* carry_low_ret,
                                                 bool* share_low_ret) {
    if (!push_arguments_ok(node, carry_low_ret, share_low_ret)) return false;
    RETIME_REG first = reg;
    RETIME_REG second = reg;
    second.clear_low = true;
    if (m_net_util->is_lut(node)) {
        // The data inputs in LUT_VALUE_A .. LUT_VALUE_G order.
        int values[RUVE_NET_UTIL::LUT_VALUE_COUNT] = {0};
        forward_input_values(node, LUT_PORTS, 7, values);
        if (m_net_util->is_lcell_part_of_a_carry_chain(node)) {
            values[RUVE_NET_UTIL::LUT_VALUE_CIN] = *carry_low_ret ? 0 : 1;
            values[RUVE_NET_UTIL::LUT_VALUE_SI] = *share_low_ret ? 0 : 1;
            first.clear_low = m_net_util->compute_sumout_of_lut(node, values) == 0;
            *carry_low_ret = m_net_util->compute_carryout_of_lut(node, values) == 0;
            *share_low_ret = m_net_util->compute_shareout_of_lut(node, values) == 0;
            // A used combinational output gets the register of its own
            // power-up value.
            RETIME_REG comb = reg;
            comb.clear_low = m_net_util->compute_combout_of_lut(node, values) == 0;
            plan_output_registers(node, DB_COMB_OUT, DB_SUM_OUT, comb, first);
        } else {
            first.clear_low = m_net_util->compute_combout_of_lut(node, values) == 0;
            plan_output_registers(node, DB_COMB_OUT, DB_SUM_OUT, first, first);
        }
        return true;
    }
    if (!m_net_util->is_lcell_hsadder(node)) {
        RUVE_INTERNAL_ERROR("node->is_lcell_hsadder()");
        return false;
    }
    int v[4] = {0, 0, 0, 0};
    forward_input_values(node, ADDER_PORTS, 4, v);
    const int c = *carry_low_ret ? 0 : 1;
    const int carry1 = majority(v[0], v[1], c);
    first.clear_low = (v[0] ^ v[1] ^ c) == 0;
    second.clear_low = (v[2] ^ v[3] ^ carry1) == 0;
    *carry_low_ret = majority(v[2], v[3], carry1) == 0;
    plan_output_registers(node, DB_SUM_OUT0, DB_SUM_OUT1, first, second);
    return true;
}

void RUVE_RETIMING_DZL::connect_to_reg_source(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm) || !RUVE_CHECK(m_net_util)) return;
    CDB_ATOM_NODE* wire = driving_wire_lut(iterm);
    if (!wire) {
        // A register read directly: the 6-LUT bypass.
        RUVE_RETIMING_6LUT::connect_to_reg_source(iterm);
        return;
    }
    const bool inverting = is_wire_lut_inverting(wire);
    CDB_ATOM_ITERM* wire_input = get_wire_lut_iterm(wire);
    CDB_ATOM_OTERM* regout = wire_input ? wire_input->get_source() : nullptr;
    if (!regout) {
        RUVE_INTERNAL_ERROR("regout");
        return;
    }
    CDB_ATOM_NODE* node = regout->get_my_node();
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return;
    }
    RUVE_DEBUG.msg(100, "Disconnecting reg (%d) from node (%d) through wire", node->get_id(),
                   iterm->get_my_node() ? iterm->get_my_node()->get_id() : -1);
    m_nodes_to_demux.erase(node);
    CDB_ATOM_ITERM* reg_input = loaded_data_term(node);
    if (!reg_input) {
        RUVE_INTERNAL_ERROR("reg_input");
        return;
    }
    RUVE_NET_UTIL::ITERM_FLAGS flags;
    m_net_util->set_iterm_flags(flags, iterm);
    disconnect(iterm);
    adopt_fanout(reg_input, iterm);
    if (inverting) {
        create_inverter(iterm);
        m_net_util->restore_iterm_flags(flags, iterm);
    }
}

// ---------------------------------------------------------------------------
// Backward pushes
// ---------------------------------------------------------------------------

bool RUVE_RETIMING_DZL::backward_push_create_regs(CDB_ATOM_NODE* node, const RETIME_REG& reg, bool* carry_low_ret,
                                                  bool* share_low_ret) {
    if (!push_arguments_ok(node, carry_low_ret, share_low_ret)) return false;
    if (m_net_util->is_lcell_hsadder(node)) {
        // The search holds for carry-in 0 only.
        if (!*carry_low_ret) {
            RUVE_DEBUG.msg(100, "FAILED IC {%s}", m_net_util->get_name(node).c_str());
            return false;
        }
        return backward_push_create_regs_hsadder(node, reg);
    }
    if (!m_net_util->is_lcell_part_of_a_carry_chain(node)) return backward_push_create_regs_normal_mode(node, reg);
    return backward_push_create_regs_carry_chain_mode(node, reg, carry_low_ret, share_low_ret);
}

bool RUVE_RETIMING_DZL::backward_push_create_regs_hsadder(CDB_ATOM_NODE* node, const RETIME_REG& reg) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return false;
    // With carry-in 0: sum0 = A ^ B and sum1 = C ^ D ^ (A & B).
    const int wanted[4] = {reg.clear_low ? 0 : 1, 0, reg.alt_clear_low ? 0 : 1, 0};
    // A missing or open input reads 0, so it cannot give a wanted 1; a
    // driven one that inverts cannot take a planned register.
    int wanted_high = 0;
    bool marked = false;
    for (int i = 0; i < 4; ++i) {
        if (wanted[i] == 1) wanted_high |= 1 << i;
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(ADDER_PORTS[i], 0);
        if (iterm && iterm->get_source() && iterm->is_inverted()) marked = true;
    }
    if ((open_push_inputs(node, ADDER_PORTS, 4) & wanted_high) != 0 || marked) {
        RUVE_DEBUG.msg(100, "FAILED IC {%s}", m_net_util->get_name(node).c_str());
        return false;
    }
    for (int i = 0; i < 4; ++i)
        if (push_input_needs_register(node->get_input_term_by_type(ADDER_PORTS[i], 0), wanted[i]))
            add_retime_iterm(reg, node, ADDER_PORTS[i], wanted[i] == 0);
    return true;
}

int RUVE_RETIMING_DZL::get_index_for_initial_state(CDB_ATOM_NODE* node, int carry_in, int share_in, bool clear_low,
                                                   int* carry_out_ret, int* share_out_ret) {
    return single_cell_index(node, carry_in, share_in, clear_low, carry_out_ret, share_out_ret, true);
}

bool RUVE_RETIMING_DZL::backward_push_create_regs_carry_chain_mode(CDB_ATOM_NODE* node, const RETIME_REG& reg,
                                                                   bool* carry_low_ret, bool* share_low_ret) {
    const int start = start_carry_chain_mode(node, carry_low_ret, share_low_ret);
    if (start != 0) return start > 0;
    const int carry = *carry_low_ret ? 0 : 1;
    const int share = *share_low_ret ? 0 : 1;
    int carry_out = 0;
    int share_out = 0;
    const int index = get_index_for_initial_state(node, carry, share, reg.clear_low, &carry_out, &share_out);
    if (index < 0) {
        RUVE_DEBUG.msg(100, "1. FAILED IC {%s}", m_net_util->get_name(node).c_str());
        return false;
    }
    plan_input_registers(node, reg, index, m_num_lut_inputs);
    *carry_low_ret = carry_out == 0;
    *share_low_ret = share_out == 0;
    return true;
}
