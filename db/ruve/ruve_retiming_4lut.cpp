#include "db/ruve/ruve_retiming_4lut.h"

#include <algorithm>
#include <climits>
#include <set>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"
#include "suite/hdb/hdb.h"
#include "suite/mem/mem.h"

namespace {

// The LUT data ports in mask-index order.
const DB_INPUT_PORT_TYPE LUT_PORTS[4] = {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D};

// The one-input, constant and multiplexer masks (16 bits, natural order).
const uint64_t MASK_VCC = 0xFFFF;
const uint64_t MASK_GND = 0x0000;
const uint64_t MASK_BUFFER = 0xAAAA;    // A
const uint64_t MASK_INVERTER = 0x5555;  // not A
const uint64_t MASK_SLOAD = 0xCACA;     // C ? B : A
const uint64_t MASK_SLOAD_INVERTED = 0xACAC;
const uint64_t MASK_ENABLE_AND_CLEAR = 0x0CAC;
const uint64_t MASK_ENABLE = 0xACAC;
const uint64_t MASK_CLEAR = 0x00AA;

// The input-combination names of the carry-chain search (B then A).
const char* const CARRY_IC_NAMES[4] = {"00", "01", "10", "11"};

int mask_bit(uint64_t mask, int index) { return index >= 0 && index < 64 ? static_cast<int>((mask >> index) & 1u) : 0; }

CDB_ATOM_ITERM* input_of(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    return node ? node->get_input_term_by_type(port, 0) : nullptr;
}

// Connected and driven by nothing: a constant tie (VCC with the invert flag
// clear, GND with it set).
bool is_tied(const CDB_ATOM_ITERM* iterm) { return iterm && iterm->is_connected() && !iterm->get_source(); }

bool is_tied_to_vcc(const CDB_ATOM_ITERM* iterm) { return iterm && iterm->is_vcc(); }

CDB_ATOM_NODE* source_node_of(const CDB_ATOM_ITERM* iterm) {
    return iterm && iterm->get_source() ? iterm->get_source()->get_my_node() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Answers this family does not use
// ---------------------------------------------------------------------------

bool RUVE_RETIMING_4LUT::has_embedded_kesmin_reg(CDB_ATOM_NODE*) { return false; }
bool RUVE_RETIMING_4LUT::get_valid_embedded_kesmin_reg(CDB_ATOM_NODE*, RETIME_REG*) { return false; }
CDB_ATOM_OTERM* RUVE_RETIMING_4LUT::get_belvick_sumout(CDB_ATOM_NODE*) { return nullptr; }
CDB_ATOM_OTERM* RUVE_RETIMING_4LUT::get_hsadder_sumout1(CDB_ATOM_NODE*) { return nullptr; }
bool RUVE_RETIMING_4LUT::is_a_kesmin_qfbk_connection(CDB_ATOM_NODE*, CDB_ATOM_ITERM*, DB_INPUT_PORT_TYPE) { return false; }
bool RUVE_RETIMING_4LUT::is_a_kesmin_synch_data_iterm(CDB_ATOM_ITERM*) { return false; }
bool RUVE_RETIMING_4LUT::is_a_kesmin_reg_cascade_in_connected(CDB_ATOM_NODE*) { return false; }

// ---------------------------------------------------------------------------
// Fanin cones
// ---------------------------------------------------------------------------

void RUVE_RETIMING_4LUT::insert_all_non_crit_fanins(CDB_ATOM_NODE* node, NODE_SET* set) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return;
    if (!m_net_util->is_lcell_part_of_a_carry_chain(node)) {
        RUVE_INTERNAL_ERROR("m_net_util->is_lcell_part_of_a_carry_chain(node)");
        return;
    }
    // Walked once each: a damaged chain that loops must not hang the walk.
    std::set<CDB_ATOM_NODE*> seen;
    CDB_ATOM_NODE* first = node;
    seen.insert(first);
    for (CDB_ATOM_NODE* prev = m_net_util->prev_node_in_chain(first); prev && seen.insert(prev).second;
         prev = m_net_util->prev_node_in_chain(prev))
        first = prev;
    seen.clear();
    for (CDB_ATOM_NODE* cell = first; cell && seen.insert(cell).second; cell = m_net_util->next_node_in_chain(cell)) {
        insert_non_crit_fanins(cell, DB_DATA_A, set, 0);
        insert_non_crit_fanins(cell, DB_DATA_B, set, 0);
    }
}

void RUVE_RETIMING_4LUT::insert_non_crit_fanins(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port, NODE_SET* set,
                                                int depth) {
    insert_lcell_fanin_cone(node, port, set, depth, LUT_PORTS, 4, 3);
}

// ---------------------------------------------------------------------------
// Cell and register predicates
// ---------------------------------------------------------------------------

void RUVE_RETIMING_4LUT::set_ports_number_and_names(CDB_ATOM_NODE*, int* count, DB_INPUT_PORT_TYPE* ports) {
    set_fixed_push_ports(count, ports, LUT_PORTS, 4);
}

bool RUVE_RETIMING_4LUT::is_inverter(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return false;
    if (!node->is_lcell_comb() || m_net_util->is_lcell_part_of_a_carry_chain(node)) return false;
    if (!m_net_util->is_lut(node)) {
        RUVE_INTERNAL_ERROR("m_net_util->is_lut(node)");
        return false;
    }
    // The connected ones of the first LUT_PORTS (DB_DATA_A on), counted
    // from the atom's input summary where it answers.
    const int connected = node->count_connected_data_inputs(std::min(m_num_lut_inputs, 4));
    return connected == 1 && mask_bit(m_net_util->get_lutmask(node), 0) != 0;
}

bool RUVE_RETIMING_4LUT::is_invertible_iterm(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_api)) return false;
    CDB_ATOM_NODE* node = iterm->get_my_node();
    if (!node || !node->is_lcell_comb()) return false;
    return m_net_util->is_lut_input(iterm) && m_api->get_boundary_port_id(iterm) == -1;
}

bool RUVE_RETIMING_4LUT::is_register_complex(CDB_ATOM_NODE* node, bool) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return false;
    if (!m_net_util->is_ff(node)) return false;
    // Every register of the moves powers up low; one that powers up high
    // cannot be rebuilt by them.
    if (node->get_power_up() == CDB_POWER_UP_HIGH) return true;
    // The moves rebuild no asynchronous load: a register loading
    // asynchronously from a signal (or always, tied to VCC) stays.
    if (has_live_asynch_load(node)) return true;
    CDB_ATOM_ITERM* sload = input_of(node, DB_SYNCH_LOAD);
    if (sload && sload->is_connected() && sload->get_source()) return true;
    for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
        if (!iterm || !iterm->is_connected()) continue;
        const int global = iterm->get_global_type();
        const bool ordinary = global == 0 || global == 2 || global == 4 || (global == 9 && m_retime_side_clocks);
        if (!ordinary) return true;
    }
    return false;
}

bool RUVE_RETIMING_4LUT::has_self_control_loop(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return false;
    return register_output_drives_own_control(node, node->get_output_term_by_type(DB_REG_OUT, 0));
}

bool RUVE_RETIMING_4LUT::is_syncdata_the_source(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return false;
    if (!m_net_util->is_register_present(node)) RUVE_INTERNAL_ERROR("m_net_util->is_register_present(node)");
    return is_tied_to_vcc(input_of(node, DB_SYNCH_LOAD));
}

bool RUVE_RETIMING_4LUT::does_ff_input_come_from_reg(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return false;
    if (!m_net_util->is_register_present(node)) return false;
    CDB_ATOM_ITERM* regin = input_of(node, DB_REGIN);
    if (!regin || !regin->is_connected()) return false;
    CDB_ATOM_NODE* source = source_node_of(regin);
    return source && m_net_util->is_register_present(source);
}

uint64_t RUVE_RETIMING_4LUT::get_carrymask_value(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return 0;
    CDB_ATOM_OTERM* carry_out = node->get_output_term_by_type(DB_CARRY_OUT, 0);
    if (!carry_out || !RUVE_NET_UTIL::is_connected(carry_out)) return 0;
    // The cell's carry reads A + 2B + 4 CIN only: the upper byte, which the
    // arithmetic half (D = 1) of the pushes reads, repeats the lower one.
    const uint64_t low = carry_out->get_carry_lutmask().get_value() & 0xFFu;
    return low | (low << 8);
}

bool RUVE_RETIMING_4LUT::has_critical_inputs(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return false;
    if (node->is_mac_mult() || node->is_mac_out()) return mac_has_critical_inputs(node);
    static const DB_INPUT_PORT_TYPE ports[] = {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D, DB_CARRY_IN};
    return any_connected_and_critical(node, ports, 5);
}

bool RUVE_RETIMING_4LUT::oslack_less_islack(CDB_ATOM_NODE* node, double margin, bool use_threshold) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return false;
    if (node->is_mac_mult() || node->is_mac_out())
        return mac_packed_register_oslack_less_islack(node, DB_MAX_INPUT_PORT_TYPE, margin, use_threshold);
    if (!m_net_util->is_register_present(node)) {
        RUVE_DEBUG.msg(2, "Warning: We don't handle wireluts in front of MACs");
        return false;
    }
    return register_oslack_less_islack(node, input_of(node, DB_REGIN), margin, use_threshold, "input");
}

bool RUVE_RETIMING_4LUT::is_retime_possible(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_api)) return false;
    if (is_inverter(node)) return false;
    CDB_ATOM_OTERM* comb_out = node->get_output_term_by_type(DB_COMB_OUT, 0);
    if (!comb_out || !comb_out->has_fanout()) {
        if (m_api->is_atom_dont_touch(node->get_id(), RETIMING_MOD_OP)) return false;
        if (m_retime_backwards && !m_push_reg_valid) return false;
    }
    if (comb_out && RUVE_NET_UTIL::is_connected(comb_out)) return !m_api->is_oterm_dont_touch(comb_out, RETIMING_MOD_OP);
    return true;
}

// ---------------------------------------------------------------------------
// The registers a push takes
// ---------------------------------------------------------------------------

bool RUVE_RETIMING_4LUT::is_forward_push_get_reg_possible(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_api)) return false;
    CDB_ATOM_NODE* node = iterm->get_my_node();
    if (!RUVE_CHECK(node)) return false;
    if (node->is_lcell_comb() && m_net_util->is_in_arithmetic_mode(node) && iterm->is_used_as(DB_DATA_D) &&
        !is_tied_to_vcc(iterm)) {
        RUVE_DEBUG.msg(100, "FP: NO VCC ON ARITHMETIC DATAD INPUT");
        return false;
    }
    CDB_ATOM_NODE* reg = forward_push_source_cell(iterm, true);
    if (!reg) return false;
    CDB_ATOM_OTERM* src_oterm = iterm->get_source();
    if (!src_oterm->is_used_as(DB_REG_OUT)) {
        RUVE_DEBUG.msg(100, "FP: NON_REGOUT");
        return false;
    }
    if (is_register_complex(reg, true)) {
        RUVE_DEBUG.msg(100, "FP: REG-COMPLEX");
        return false;
    }
    if (is_retiming_dont_touch(src_oterm)) {
        RUVE_DEBUG.msg(100, "FP: DONT TOUCH");
        return false;
    }
    // What the register loads (its synchronous data under a load tied to
    // VCC) must be a signal the pushed register can take.
    CDB_ATOM_ITERM* loaded = loaded_data_term(reg);
    if (!loaded || is_tied(loaded)) return false;
    if (m_greedy && !oslack_less_islack(reg, 0.0, false)) {
        RUVE_DEBUG.msg(100, "FP: GREEDY SLACK VIOLATION");
        return false;
    }
    if (has_self_control_loop(reg)) return false;
    for (DB_INPUT_PORT_TYPE p : {DB_CLOCK, DB_CLOCK_ENABLE, DB_CLEAR, DB_SYNCH_CLEAR})
        if (source_node_of(input_of(reg, p)) == reg) return false;
    return true;
}

bool RUVE_RETIMING_4LUT::forward_push_get_reg(CDB_ATOM_ITERM* iterm, RETIME_REG* reg) {
    if (!reg) {
        RUVE_INTERNAL_ERROR("reg_ret");
        return false;
    }
    if (!RUVE_CHECK(iterm)) return false;
    if (!iterm->is_used_as(DB_DATA_A) && !iterm->is_used_as(DB_DATA_B) && !iterm->is_used_as(DB_DATA_C) &&
        !iterm->is_used_as(DB_DATA_D)) {
        RUVE_INTERNAL_ERROR(
            "iterm->is_used_as(::DB_DATA_A) || iterm->is_used_as(::DB_DATA_B) || iterm->is_used_as(::DB_DATA_C) || "
            "iterm->is_used_as(::DB_DATA_D)");
        return false;
    }
    if (!is_forward_push_get_reg_possible(iterm)) return false;
    CDB_ATOM_OTERM* src_oterm = iterm->get_source();
    if (!RUVE_CHECK(src_oterm)) return false;
    CDB_ATOM_NODE* src_node = src_oterm->get_my_node();
    if (!RUVE_CHECK(src_node)) return false;
    m_reconnect_iterms.insert(iterm);
    *reg = get_reg_at_node(src_node);
    return true;
}

// backward_push_get_reg answers null at once for a cell that is neither a
// multiplier it asks about, a combinational cell nor a cell with a register,
// and for a combinational cell that reads two or more signals (no wire LUT).
bool RUVE_RETIMING_4LUT::backward_push_never_gets_reg(CDB_ATOM_ITERM* fanout) {
    return fanout && backward_push_never_gets_reg_at_atom(fanout->get_my_node());
}

bool RUVE_RETIMING_4LUT::backward_push_never_gets_reg_at_atom(const CDB_ATOM_NODE* node) {
    if (!node || !m_net_util || !m_api) return false;
    if (node->is_mac_mult() && m_mac_retiming_enabled) return false;
    if (!node->is_lcell_comb()) return !m_net_util->is_register_present(node);
    return has_two_connected_lut_inputs(node);
}

CDB_ATOM_OTERM* RUVE_RETIMING_4LUT::backward_push_get_reg(CDB_ATOM_ITERM* iterm, RETIME_REG* reg, bool flag) {
    CDB_ATOM_NODE* node = backward_push_get_reg_node(iterm, reg);
    if (!node) return nullptr;

    // The packed input register of the multiplier.
    if (node->is_mac_mult() && m_mac_retiming_enabled)
        return mac_mult_input_register(iterm, iterm->get_port_type(), reg, "SZR");

    if (!node->is_lcell_comb()) {
        // A register cell read at its data input.
        if (!m_net_util->is_register_present(node) || is_register_complex(node, flag) ||
            !iterm->is_used_as(DB_REGIN) || has_self_control_loop(node) || !loads_data_input_as_is(node, iterm))
            return nullptr;
        CDB_ATOM_OTERM* regout = node->get_output_term_by_type(DB_REG_OUT, 0);
        if (!RUVE_CHECK(regout)) return nullptr;
        if (is_retiming_dont_touch(regout)) return nullptr;
        *reg = get_reg_at_node(node);
        return regout;
    }

    // A wire LUT that passes its input's signal, whose only fanout is a
    // register's data input.
    if (!is_signal_wire_lut(node)) return nullptr;
    CDB_ATOM_OTERM* comb_out = node->get_output_term_by_type(DB_COMB_OUT, 0);
    if (!comb_out || comb_out->get_number_of_fanout() != 1) return nullptr;
    CDB_ATOM_ITERM* next_iterm = comb_out->get_first_fanout();
    if (!RUVE_CHECK(next_iterm)) return nullptr;
    CDB_ATOM_NODE* next_node = next_iterm->get_my_node();
    if (!RUVE_CHECK(next_node)) return nullptr;
    if (!next_iterm->is_used_as(DB_REGIN) || !m_net_util->is_register_present(next_node) || next_node->is_lcell_comb())
        return nullptr;
    if (is_register_complex(next_node, flag) || has_self_control_loop(next_node)) return nullptr;
    // The wire LUT's input must carry its signal as the mask says.
    if (iterm->is_inverted() || !loads_data_input_as_is(next_node, next_iterm)) return nullptr;
    CDB_ATOM_OTERM* regout = next_node->get_output_term_by_type(DB_REG_OUT, 0);
    if (!RUVE_CHECK(regout)) return nullptr;
    if (is_retiming_dont_touch(regout)) return nullptr;
    *reg = get_reg_at_node(next_node);
    reg->clear_low = !is_wire_lut_inverting(node);
    return regout;
}

// ---------------------------------------------------------------------------
// Planning
// ---------------------------------------------------------------------------

void RUVE_RETIMING_4LUT::add_retime_iterm(const RETIME_REG& reg, CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port,
                                          bool clear_low) {
    if (!RUVE_CHECK(node)) return;
    if (port < 0 || port >= DB_MAX_INPUT_PORT_TYPE) {
        RUVE_INTERNAL_ERROR("port_type >= 0 && port_type < DB_MAX_INPUT_PORT_TYPE");
        return;
    }
    CDB_ATOM_ITERM* iterm = input_of(node, port);
    if (!iterm || !iterm->is_connected()) return;
    RETIME_ITERM planned;
    planned.slack = get_slack(iterm);
    planned.iterm = iterm;
    planned.reg = reg;
    planned.reg.clear_low = clear_low;
    m_tmp_reg_iterms_2.insert(planned);
    if (RUVE_DEBUG.writes(100))
        RUVE_DEBUG.msg(100, "add_retime_iterm (): insert_set1 %s %d",
                       m_net_util ? m_net_util->get_name(iterm).c_str() : "", planned.slack);
}

bool RUVE_RETIMING_4LUT::has_no_inverted_driven_data_input(CDB_ATOM_NODE* node) {
    for (DB_INPUT_PORT_TYPE p : LUT_PORTS) {
        CDB_ATOM_ITERM* iterm = input_of(node, p);
        if (iterm && iterm->get_source() && iterm->is_inverted()) return false;
    }
    return true;
}

bool RUVE_RETIMING_4LUT::forward_push_create_regs(CDB_ATOM_NODE* node, const RETIME_REG& reg, bool* carry_low_ret,
                                                  bool*) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return false;
    if (!RUVE_CHECK(carry_low_ret)) return false;
    const uint64_t carry_mask = get_carrymask_value(node);
    CDB_ATOM_OTERM* carry_out = node->get_output_term_by_type(DB_CARRY_OUT, 0);
    const bool carry_connected = carry_out && RUVE_NET_UTIL::is_connected(carry_out);
    // The cell's output at power-up: the moved registers read 0, inputs tied
    // to VCC read 1.
    int v = 0;
    if (!is_part_of_carry_chain(node)) {
        v = mask_bit(m_net_util->get_lutmask(node), RUVE_NET_UTIL::lut_tied_high_inputs(node, 4));
    } else {
        const bool carry_in_high = !*carry_low_ret;
        if (m_net_util->is_in_arithmetic_mode(node) && !is_tied_to_vcc(input_of(node, DB_DATA_D))) {
            // The arithmetic half is read at D = 1: a D that is not tied
            // high leaves the cell outside what the push can rebuild.
            RUVE_DEBUG.msg(100, "FP: NO VCC ON ARITHMETIC DATAD INPUT");
            return false;
        }
        const int ab = RUVE_NET_UTIL::lut_tied_high_inputs(node, 2);
        const int index = ab + (carry_in_high ? 4 : 0) + (is_tied_to_vcc(input_of(node, DB_DATA_D)) ? 8 : 0);
        v = mask_bit(m_net_util->get_lutmask(node), index);
        *carry_low_ret = carry_connected ? mask_bit(carry_mask, ab + (carry_in_high ? 4 : 0)) == 0 : true;
    }
    RETIME_REG planned = reg;
    planned.clear_low = v == 0;
    CDB_ATOM_OTERM* comb_out = node->get_output_term_by_type(DB_COMB_OUT, 0);
    if (comb_out) m_oterm_regs[comb_out] = planned;
    return true;
}

bool RUVE_RETIMING_4LUT::backward_push_create_regs(CDB_ATOM_NODE* node, const RETIME_REG& reg, bool* carry_low_ret,
                                                   bool* share_low_ret) {
    if (!RUVE_CHECK(node) || !push_flag_pointers_ok(carry_low_ret, share_low_ret)) return false;
    if (is_part_of_carry_chain(node)) return backward_push_create_regs_carry_chain_mode(node, reg, carry_low_ret);
    return backward_push_create_regs_normal_mode(node, reg);
}

bool RUVE_RETIMING_4LUT::backward_push_create_regs_normal_mode(CDB_ATOM_NODE* node, const RETIME_REG& reg) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return false;
    const int inputs = std::min(m_num_lut_inputs, 4);
    const int target = reg.clear_low ? 0 : 1;
    const uint64_t mask = m_net_util->get_lutmask(node);
    int index = -1;
    if (has_no_inverted_driven_data_input(node))
        index = first_backward_push_index(inputs, open_lut_inputs(node, inputs),
                                          [mask, target](int c) { return mask_bit(mask, c) == target; });
    if (index < 0) {
        if (RUVE_DEBUG.writes(100))
            RUVE_DEBUG.msg(100, "FAILED IC {%s}", m_net_util->get_name(node).c_str());
        return false;
    }
    for (int i = 0; i < inputs; ++i) {
        // A C on the open carry-in reads 0 and takes no register.
        if (node->get_lut_input_port(i) != LUT_PORTS[i]) continue;
        const int b = (index >> i) & 1;
        if (push_input_needs_register(input_of(node, LUT_PORTS[i]), b)) add_retime_iterm(reg, node, LUT_PORTS[i], b == 0);
    }
    return true;
}

bool RUVE_RETIMING_4LUT::backward_push_create_regs_carry_chain_mode(CDB_ATOM_NODE* node, const RETIME_REG& reg,
                                                                    bool* carry_low_ret) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return false;
    if (!RUVE_CHECK(carry_low_ret)) return false;
    const std::string name = m_net_util->get_name(node);
    // The search reads the cell at D = 1: a D that is not tied high (in
    // arithmetic mode also an open one, which reads 0) is outside it.
    if (!is_tied_to_vcc(input_of(node, DB_DATA_D)) || !has_no_inverted_driven_data_input(node)) {
        RUVE_DEBUG.msg(100, "FAILED IC {%s}", name.c_str());
        return false;
    }
    CDB_ATOM_OTERM* comb_out = node->get_output_term_by_type(DB_COMB_OUT, 0);
    const uint64_t f = comb_out && RUVE_NET_UTIL::is_connected(comb_out) ? m_net_util->get_lutmask(node) : 0;
    const int e = *carry_low_ret ? 8 : 12;
    const int target = reg.clear_low ? 0 : 1;
    const int open = open_push_inputs(node, LUT_PORTS, 2);
    int p = -1;
    for (int candidate = 0; candidate < 4 && p < 0; ++candidate)
        if (mask_bit(f, e + candidate) == target && (candidate & open) == 0) p = candidate;
    if (p < 0) {
        RUVE_DEBUG.msg(100, "FAILED IC {%s}", name.c_str());
        return false;
    }
    RUVE_DEBUG.msg(100, ".IC {%s}", CARRY_IC_NAMES[p]);
    for (int i = 0; i < 2; ++i) {
        const int b = (p >> i) & 1;
        if (push_input_needs_register(input_of(node, LUT_PORTS[i]), b)) add_retime_iterm(reg, node, LUT_PORTS[i], b == 0);
    }
    CDB_ATOM_OTERM* carry_out = node->get_output_term_by_type(DB_CARRY_OUT, 0);
    if (carry_out && RUVE_NET_UTIL::is_connected(carry_out) && mask_bit(get_carrymask_value(node), e + p) == 1) {
        *carry_low_ret = false;
        RUVE_DEBUG.msg(100, "./COUT = 0");
    } else {
        *carry_low_ret = true;
        RUVE_DEBUG.msg(100, "./COUT = 1");
    }
    return true;
}

// ---------------------------------------------------------------------------
// Register removal and bypass
// ---------------------------------------------------------------------------

void RUVE_RETIMING_4LUT::connect_to_reg_source(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm) || !RUVE_CHECK(m_net_util)) return;
    CDB_ATOM_OTERM* regout = iterm->get_source();
    if (!RUVE_CHECK(regout)) return;
    CDB_ATOM_NODE* node = regout->get_my_node();
    if (!RUVE_CHECK(node)) return;
    const bool ff = RUVE_CHECK(m_net_util->is_ff(node));
    if (!ff || !RUVE_CHECK(m_net_util->is_register_present(node))) return;
    RUVE_DEBUG.msg(100, "Disconnecting reg (%d) from node (%d)", node->get_id(),
                   iterm->get_my_node() ? iterm->get_my_node()->get_id() : -1);
    m_nodes_to_demux.erase(node);
    CDB_ATOM_ITERM* reg_input = loaded_data_term(node);
    if (!RUVE_CHECK(reg_input)) return;
    adopt_fanout(reg_input, iterm);
}

bool RUVE_RETIMING_4LUT::remove_register_control_signals(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_api)) return false;
    if (!m_net_util->is_register_present(node)) {
        RUVE_INTERNAL_ERROR("m_net_util->is_register_present(node)");
        return false;
    }
    bool sload_vcc = false;
    for (DB_INPUT_PORT_TYPE p : {DB_CLEAR, DB_SYNCH_CLEAR, DB_CLOCK, DB_CLOCK_ENABLE, DB_SYNCH_LOAD}) {
        CDB_ATOM_ITERM* iterm = input_of(node, p);
        if (!iterm) continue;
        if (p == DB_SYNCH_LOAD) sload_vcc = is_tied_to_vcc(iterm);
        m_api->use_m_fsyn_cdb_interface_set_boundary_port_id(iterm, -1);
        if (iterm->is_connected()) disconnect(iterm);
    }
    return sload_vcc;
}

void RUVE_RETIMING_4LUT::use_m_fsyn_cdb_interface_remove_register(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_cdb_interface)) return;
    if (!m_net_util->is_ff(node)) {
        RUVE_INTERNAL_ERROR("m_net_util->is_ff(node)");
        return;
    }
    if (RUVE_DEBUG.writes(100))
        RUVE_DEBUG.msg(100, "remove_register(): %s (id: %d)", m_net_util->get_name(node).c_str(), node->get_id());
    m_nodes_to_demux.erase(node);
    const bool sload_vcc = remove_register_control_signals(node);
    // Whatever branch ends the removal, the register's own inputs go with it.
    struct CLEAR_AT_END {
        RUVE_RETIMING* self;
        CDB_ATOM_NODE* node;
        ~CLEAR_AT_END() { self->clear_register_only_inputs(node); }
    } clear_at_end{this, node};
    CDB_ATOM_OTERM* regout = node->get_output_term_by_type(DB_REG_OUT, 0);
    if (!regout || !regout->has_fanout()) return;
    CDB_ATOM_ITERM* regin = input_of(node, DB_REGIN);
    CDB_ATOM_ITERM* sdata = input_of(node, DB_SYNCH_DATA);
    // Under a load tied to VCC the register loads its synchronous data, 0
    // when that is open or absent (a constant register, below).
    if (sload_vcc && RUVE_NET_UTIL::is_connected(sdata)) {
        use_m_fsyn_cdb_interface_adopt_fanouts(sdata, regout);
        m_removed_registers.insert(node);
        m_cdb_interface->fsyn_clear_usage_as(sdata, DB_SYNCH_DATA);
    } else if (!sload_vcc && regin && regin->get_source()) {
        use_m_fsyn_cdb_interface_adopt_fanouts(regin, regout);
        m_removed_registers.insert(node);
    } else {
        // A constant register: its fanouts are tied to the value they read
        // (a fanout's own inversion mark is part of that value).  An open
        // data input loads 0.
        const bool vcc = !sload_vcc && is_tied_to_vcc(regin);
        for (CDB_ATOM_ITERM* fanout : regout->get_fanouts()) {
            const bool reads_high = vcc != fanout->is_inverted();
            disconnect(fanout);
            if (reads_high)
                m_cdb_interface->fsyn_set_vcc(fanout);
            else
                m_cdb_interface->fsyn_set_gnd(fanout);
        }
    }
}

void RUVE_RETIMING_4LUT::delete_register(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return;
    m_nodes_to_split.erase(node);
    delete_node(node);
}

void RUVE_RETIMING_4LUT::insert_node_to_demux(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_timing)) return;
    if (!m_net_util->is_register_present(node)) return;
    // What would be listed, decided first: most registers have neither a
    // critical enable or synchronous clear nor a driven synchronous load, and
    // for them the slack walk below is not needed (every question here only
    // reads the timing).
    static const DB_INPUT_PORT_TYPE controls[] = {DB_CLOCK_ENABLE, DB_SYNCH_CLEAR};
    const bool control_critical = any_connected_and_critical(node, controls, 2);
    const bool demux = control_critical && !is_connected_and_critical(node, DB_REGIN);
    CDB_ATOM_ITERM* sload = input_of(node, DB_SYNCH_LOAD);
    const bool sload_demux = sload && sload->is_connected() && sload->get_source();
    if (!demux && !sload_demux) return;
    // 64 bits: INT_MAX less a negative guard band must not wrap.  Only
    // whether the smallest slack over the register's connections lies within
    // the guard band counts, so the walk stops at the first one that does.
    const long long guardband = m_timing->get_absolute_guardband_slack();
    bool within = false;
    for (CDB_ATOM_OTERM* oterm : node->get_output_terms()) {
        if (!oterm) continue;
        for (CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout && !within; fanout = fanout->get_next_fanout())
            within = m_timing->get_slack_of_connection(fanout) - guardband < 1;
        if (within) break;
    }
    for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
        if (within) break;
        if (iterm && iterm->is_connected()) within = m_timing->get_slack_of_connection(iterm) - guardband < 1;
    }
    if (!within) return;
    if (demux) {
        m_nodes_to_demux.insert(node);
        RUVE_DEBUG.msg(100, "Inserted node %d to be demuxed", node->get_id());
    }
    if (sload_demux) {
        m_nodes_to_demux.insert(node);
        RUVE_DEBUG.msg(100, "Inserted node %d to be SLOAD_demuxed", node->get_id());
    }
}

// ---------------------------------------------------------------------------
// Register insertion
// ---------------------------------------------------------------------------

void RUVE_RETIMING_4LUT::insert_register(const RETIME_ITERM& ri) {
    CDB_ATOM_ITERM* iterm = ri.iterm;
    if (!RUVE_CHECK(iterm) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_cdb_interface) || !RUVE_CHECK(m_api)) return;
    CDB_ATOM_NODE* node = iterm->get_my_node();
    if (!RUVE_CHECK(node)) return;
    CDB_ATOM_OTERM* source = iterm->get_source();
    // The name is built only when the line is written.
    if (RUVE_DEBUG.writes(100))
        RUVE_DEBUG.msg(100, "insert_register (): %s %d", m_net_util->get_name(iterm).c_str(), ri.slack);
    RETIME_REG reg = ri.reg;
    // An enable tied to VCC is no enable.
    reg.clock_enable.is_vcc = false;

    // The location: beside the input's cell, or beside its driver; a
    // register between two cells that are not logic cells (a pin and a MAC
    // block, say) goes beside a logic cell its cell feeds, else the first one.
    CDB_ATOM_NODE* location = find_location_node(iterm);
    CDB_ATOM_NODE* source_node = source ? source->get_my_node() : nullptr;
    if (!m_net_util->is_lcell(node) && !(source_node && m_net_util->is_lcell(source_node))) {
        CDB_ATOM_NODE* neighbour = nullptr;
        for (CDB_ATOM_OTERM* oterm : node->get_output_terms()) {
            for (CDB_ATOM_ITERM* fanout = oterm ? oterm->get_first_fanout() : nullptr; fanout && !neighbour;
                 fanout = fanout->get_next_fanout())
                if (fanout->get_my_node() && m_net_util->is_lcell(fanout->get_my_node())) neighbour = fanout->get_my_node();
            if (neighbour) break;
        }
        if (!neighbour && m_netlist)
            for (CDB_ATOM_NODE* candidate : *m_netlist)
                if (m_net_util->is_lcell(candidate)) {
                    neighbour = candidate;
                    break;
                }
        if (neighbour) location = neighbour;
    }

    // Reuse of a register that already holds the value.
    CDB_ATOM_OTERM* reuse = find_reusable_register(iterm, reg, true);
    RUVE_NET_UTIL::ITERM_FLAGS flags;
    if (reuse && source) {
        // Found through a fanout: the input moves onto it at once, keeping
        // its flags.
        m_net_util->set_iterm_flags(flags, iterm);
        disconnect(iterm);
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(reuse, iterm);
        m_net_util->restore_iterm_flags(flags, iterm);
    }
    reuse = reusable_in_region(reuse, reg);

    CDB_ATOM_NODE* reg_node = nullptr;
    CDB_ATOM_ITERM* data_iterm = nullptr;
    if (reuse) {
        reg_node = connect_to_reused_register(reuse, iterm);
    } else {
        reg_node = m_net_util->create_ff_node(node, reg.regout_name);
        if (!RUVE_CHECK(reg_node)) return;
        record_register_tracking(reg_node, RUVE_NT_TYPE_SPLIT);
        data_iterm = m_net_util->create_iterm(reg_node, DB_REGIN);
        if (!RUVE_CHECK(data_iterm)) return;
        if (iterm->get_global_type() != data_iterm->get_global_type())
            m_cdb_interface->fsyn_set_global(data_iterm,
                                             static_cast<CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM>(iterm->get_global_type()));
        m_new_iterms.insert(data_iterm);
        CDB_ATOM_OTERM* new_regout = m_net_util->create_oterm(node, reg_node, DB_REG_OUT, reg.regout_name);
        if (!RUVE_CHECK(new_regout)) return;
        // The new register loads what the input read: its driver, or the
        // constant the input is tied to (the tie the cell reads).
        const bool gnd = iterm->is_gnd();
        load_register_data(source, data_iterm, gnd, iterm->is_vcc());
        connect_register_controls(reg_node, reg);
        // The input now reads the register.  A GND tie lives in the input's
        // inversion mark: a driven input keeps no such mark (the register's
        // data input holds the tie instead).
        m_net_util->set_iterm_flags(flags, iterm);
        RUVE_NET_UTIL::ITERM_FLAGS input_flags = flags;
        if (gnd) input_flags.m_invert = false;
        if (source || iterm->is_connected()) disconnect(iterm);
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(new_regout, iterm);
        m_net_util->restore_iterm_flags(input_flags, iterm);
        m_net_util->restore_iterm_flags(flags, data_iterm);
        if (reg.regout) m_api->copy_oterm_timing_assignment(reg.regout, new_regout);
        create_node(location, reg_node);
        record_new_register(reg_node, new_regout, reg);
        m_new_registers.insert(reg_node);
        if (!reg.clear_low) invert_iterm(data_iterm);
    }
    clean_up_register_iterm(iterm, data_iterm, reg, false);
    set_new_register_region(reg_node, reg);
}

void RUVE_RETIMING_4LUT::insert_register_on_oterm(CDB_ATOM_OTERM* oterm, RETIME_REG reg) {
    if (!RUVE_CHECK(oterm) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_cdb_interface) || !RUVE_CHECK(m_api)) return;
    if (!oterm->has_fanout()) return;
    CDB_ATOM_NODE* node = oterm->get_my_node();
    if (!RUVE_CHECK(node)) return;
    RUVE_DEBUG.msg(100, "Adding reg on COMBOUT: node %d", node->get_id());
    CDB_ATOM_NODE* reg_node = m_net_util->create_ff_node(node, nullptr);
    if (!RUVE_CHECK(reg_node)) return;
    record_register_tracking(reg_node, RUVE_NT_TYPE_MERGE);
    CDB_ATOM_ITERM* reg_iterm = m_net_util->create_iterm(reg_node, DB_REGIN);
    if (!RUVE_CHECK(reg_iterm)) return;
    m_new_iterms.insert(reg_iterm);
    CDB_ATOM_OTERM* reg_oterm = m_net_util->create_oterm(node, reg_node, DB_REG_OUT, nullptr);
    if (!RUVE_CHECK(reg_oterm)) return;
    if (m_api->get_boundary_port_manager() && m_api->get_boundary_port_id(oterm) != -1)
        m_api->move_boundary_port_id(oterm, reg_oterm);
    reg.clock_enable.is_vcc = false;
    connect_register_controls(reg_node, reg);
    if (reg.regout) m_api->copy_oterm_timing_assignment(reg.regout, reg_oterm);
    create_node(node, reg_node);
    record_new_register(reg_node, reg_oterm, reg);
    m_new_registers.insert(reg_node);
    if (reg_iterm->is_inverted()) m_cdb_interface->fsyn_clear_invert(reg_iterm);
    std::vector<CDB_ATOM_ITERM*> fanouts = oterm->get_fanouts();
    for (CDB_ATOM_ITERM* fanout : fanouts) {
        disconnect(fanout);
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(reg_oterm, fanout);
    }
    if (!reg.clear_low) invert_iterms(reg_oterm, &fanouts);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(oterm, reg_iterm);
    if (!reg.clear_low) invert_iterm(reg_iterm);
}

// ---------------------------------------------------------------------------
// One-input and constant LUTs
// ---------------------------------------------------------------------------

CDB_ATOM_NODE* RUVE_RETIMING_4LUT::create_one_input_lut(HDB_INSTANCE_NAME* parent, uint64_t mask) {
    if (!RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_cdb_interface)) return nullptr;
    HDB_INSTANCE_NAME* name = m_net_util->create_instance_name(parent, "_RTM0");
    CDB_ATOM_NODE* lut = create_comb_node(MEM_MANAGER::get_default_segment(), name);
    if (!RUVE_CHECK(lut)) return nullptr;
    CDB_ATOM_ITERM* input =
        m_cdb_interface->fsyn_create_new_iterm(MEM_MANAGER::get_default_segment(), nullptr, lut, DB_DATA_A, 0);
    CDB_ATOM_OTERM* output =
        m_cdb_interface->fsyn_create_new_oterm(MEM_MANAGER::get_default_segment(), nullptr, lut, DB_COMB_OUT, name);
    if (!RUVE_CHECK(input) || !RUVE_CHECK(output)) return nullptr;
    m_new_iterms.insert(input);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(lut, CDB_LUTMASK(4, mask), false);
    return lut;
}

void RUVE_RETIMING_4LUT::route_through_lut(CDB_ATOM_ITERM* iterm, CDB_ATOM_NODE* lut) {
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(iterm->get_source(), lut->get_input_term_by_type(DB_DATA_A, 0));
    const bool inverted = iterm->is_inverted();
    disconnect(iterm);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(lut->get_output_term_by_type(DB_COMB_OUT, 0), iterm);
    // The input keeps its own mark.
    if (iterm->is_inverted() != inverted) {
        if (inverted)
            m_cdb_interface->fsyn_set_invert(iterm);
        else
            m_cdb_interface->fsyn_clear_invert(iterm);
    }
}

CDB_ATOM_NODE* RUVE_RETIMING_4LUT::create_buffer(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_cdb_interface)) return nullptr;
    if (RUVE_DEBUG.writes(100))
        RUVE_DEBUG.msg(100, "insert_buffer_lcell(): %s", m_net_util->get_name(iterm).c_str());
    CDB_ATOM_NODE* node = iterm->get_my_node();
    if (!RUVE_CHECK(node)) return nullptr;
    CDB_ATOM_OTERM* src_oterm = iterm->get_source();
    // Checked before the cell is made: a failed check leaves nothing behind.
    if (!RUVE_CHECK(src_oterm)) return nullptr;
    CDB_ATOM_NODE* buffer = create_one_input_lut(node->get_instance_name(), MASK_BUFFER);
    if (!buffer) return nullptr;
    route_through_lut(iterm, buffer);
    create_node(node, buffer);
    return buffer;
}

void RUVE_RETIMING_4LUT::create_inverter(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_cdb_interface)) return;
    if (is_tied(iterm)) {
        // A constant input takes the other constant; no LUT is made.  The
        // tie is the value the cell reads.
        if (iterm->is_vcc())
            m_cdb_interface->fsyn_set_logical_gnd(iterm);
        else
            m_cdb_interface->fsyn_set_logical_vcc(iterm);
        return;
    }
    if (RUVE_DEBUG.writes(100))
        RUVE_DEBUG.msg(100, "insert_inverter_lcell(): %s", m_net_util->get_name(iterm).c_str());
    CDB_ATOM_NODE* node = iterm->get_my_node();
    if (!RUVE_CHECK(node)) return;
    CDB_ATOM_OTERM* src_oterm = iterm->get_source();
    // Checked before the cell is made: an open input is not tied to GND here.
    if (!RUVE_CHECK(src_oterm)) return;
    CDB_ATOM_NODE* place = node;
    CDB_ATOM_NODE* source_node = src_oterm->get_my_node();
    if (!node->is_lcell_comb() && source_node && m_net_util->is_lcell(source_node)) place = source_node;
    CDB_ATOM_NODE* inverter = create_one_input_lut(place->get_instance_name(), MASK_INVERTER);
    if (!inverter) return;
    CDB_ATOM_ITERM* input = inverter->get_input_term_by_type(DB_DATA_A, 0);
    route_through_lut(iterm, inverter);
    RUVE_NET_UTIL::ITERM_FLAGS flags;
    m_net_util->set_iterm_flags(flags, iterm);
    m_net_util->restore_iterm_flags(flags, input);
    if (input->is_inverted()) m_cdb_interface->fsyn_clear_invert(input);
    create_node(place, inverter);
}

void RUVE_RETIMING_4LUT::create_constant_node(CDB_ATOM_NODE* node, CDB_ATOM_ITERM* iterm, bool value) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(iterm) || !RUVE_CHECK(m_net_util)) return;
    CDB_ATOM_NODE* constant_generator = m_net_util->create_node(node);
    if (!RUVE_CHECK(constant_generator)) return;
    CDB_ATOM_OTERM* constant_comb_out = m_net_util->create_oterm(node, constant_generator, DB_COMB_OUT, nullptr);
    if (!RUVE_CHECK(constant_comb_out)) return;
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(constant_comb_out, iterm);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(constant_generator, CDB_LUTMASK(4, value ? MASK_VCC : MASK_GND),
                                                          false);
    create_node(node, constant_generator);
}

// ---------------------------------------------------------------------------
// Demultiplexing
// ---------------------------------------------------------------------------

int RUVE_RETIMING_4LUT::demux_nodes() {
    RUVE_DEBUG.msg(100, "Running the Demuxa");
    int count = 0;
    // A copy: building the LUTs may change the set.
    const std::vector<CDB_ATOM_NODE*> queued(m_nodes_to_demux.begin(), m_nodes_to_demux.end());
    for (CDB_ATOM_NODE* node : queued) {
        if (!m_valid_nodes.contains(node) || !m_net_util || !m_net_util->is_ff(node)) continue;
        if (create_sload_mux(node)) {
            if (m_api) m_api->fsyn_debug_checkpoint(__FILE__, __LINE__, false);
            ++count;
        }
        const bool control = RUVE_NET_UTIL::is_connected(node, DB_CLOCK_ENABLE) ||
                             RUVE_NET_UTIL::is_connected(node, DB_SYNCH_CLEAR);
        if (control && !is_register_complex(node, true) && is_clock_enable_demuxable(node) &&
            create_mux_for_control_signals(node)) {
            if (m_api) m_api->fsyn_debug_checkpoint(__FILE__, __LINE__, false);
            if (RUVE_DEBUG.writes(100))
                RUVE_DEBUG.msg(100, "DEMUXING {%s}", m_net_util->get_name(node).c_str());
            ++count;
        }
    }
    return count;
}

CDB_ATOM_NODE* RUVE_RETIMING_4LUT::create_mux_lut(CDB_ATOM_NODE* reg, const DB_INPUT_PORT_TYPE* ports, int count,
                                                  uint64_t mask) {
    CDB_ATOM_NODE* lut = m_net_util->create_node(reg);
    if (!RUVE_CHECK(lut)) return nullptr;
    CDB_ATOM_OTERM* output = m_net_util->create_oterm(reg, lut, DB_COMB_OUT, nullptr);
    if (!RUVE_CHECK(output)) return nullptr;
    create_node(reg, lut);
    for (int i = 0; i < count; ++i) {
        CDB_ATOM_ITERM* input = m_net_util->create_iterm(lut, ports[i]);
        if (!RUVE_CHECK(input)) return nullptr;
        m_new_iterms.insert(input);
    }
    m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(lut, CDB_LUTMASK(4, mask), false);
    return lut;
}

void RUVE_RETIMING_4LUT::move_signal_to_lut_input(CDB_ATOM_NODE* reg, CDB_ATOM_ITERM* from, CDB_ATOM_ITERM* lut_input) {
    if (!RUVE_CHECK(from) || !RUVE_CHECK(lut_input)) return;
    CDB_ATOM_OTERM* source = from->get_source();
    if (source) {
        RUVE_NET_UTIL::ITERM_FLAGS flags;
        m_net_util->set_iterm_flags(flags, from);
        disconnect(from);
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(source, lut_input);
        if (from->get_global_type() != 0) m_cdb_interface->fsyn_clear_global(from);
        m_net_util->restore_iterm_flags(flags, lut_input);
    } else {
        // A tie becomes a constant LUT; the tie's mark is the constant itself
        // and does not carry over.
        create_constant_node(reg, lut_input, from->is_vcc());
    }
}

void RUVE_RETIMING_4LUT::connect_data_input_to_lut(CDB_ATOM_ITERM* data_in, CDB_ATOM_OTERM* oterm) {
    if (data_in->is_connected()) disconnect(data_in);
    // The LUT carries the data input's polarity (a tied input's mark was its
    // constant).
    if (data_in->is_inverted()) m_cdb_interface->fsyn_clear_invert(data_in);
    m_cdb_interface->fsyn_reset_delay_chain(data_in, DB_PAD_TO_CORE);
    m_cdb_interface->fsyn_set_connected_to_delay_chain(data_in, DB_PAD_TO_CORE, false);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(oterm, data_in);
}

bool RUVE_RETIMING_4LUT::create_sload_mux(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_cdb_interface) || !RUVE_CHECK(m_api)) return false;
    CDB_ATOM_ITERM* sload = input_of(node, DB_SYNCH_LOAD);
    CDB_ATOM_ITERM* sdata = input_of(node, DB_SYNCH_DATA);
    if (!sload || !sload->get_source() || !sdata || !sdata->get_source()) return false;
    CDB_ATOM_OTERM* regout = node->get_output_term_by_type(DB_REG_OUT, 0);
    if (!RUVE_CHECK(regout)) return false;
    if (m_api->is_oterm_dont_touch(regout, RETIMING_MOD_OP)) return false;
    if (RUVE_DEBUG.writes(100))
        RUVE_DEBUG.msg(100, "create sload_mux (): %s", m_net_util->get_name(node).c_str());
    CDB_ATOM_ITERM* datain = input_of(node, DB_REGIN);
    if (!RUVE_CHECK(datain)) return false;
    // An inverted mark on a driven data input is not carried by the LUT.
    if (datain->get_source() && datain->is_inverted()) return false;
    if (RUVE_NET_UTIL::is_connected(node, DB_CLOCK_ENABLE) || RUVE_NET_UTIL::is_connected(node, DB_SYNCH_CLEAR))
        RUVE_DEBUG.msg(100, "...should call DE-MUXer next");
    const DB_INPUT_PORT_TYPE ports[3] = {DB_DATA_A, DB_DATA_B, DB_DATA_C};
    CDB_ATOM_NODE* lut = create_mux_lut(node, ports, 3, sload->is_inverted() ? MASK_SLOAD_INVERTED : MASK_SLOAD);
    if (!lut) return false;
    CDB_ATOM_ITERM* dataa = input_of(lut, DB_DATA_A);
    CDB_ATOM_ITERM* datab = input_of(lut, DB_DATA_B);
    CDB_ATOM_ITERM* datac = input_of(lut, DB_DATA_C);
    move_signal_to_lut_input(node, sdata, datab);
    m_api->use_m_fsyn_cdb_interface_set_boundary_port_id(sload, -1);
    move_signal_to_lut_input(node, sload, datac);
    // The mask carries the load's polarity.
    if (datac->is_inverted()) m_cdb_interface->fsyn_clear_invert(datac);
    if (datain->is_connected())
        move_signal_to_lut_input(node, datain, dataa);
    else
        create_constant_node(node, dataa, false);  // an open data input loads 0
    connect_data_input_to_lut(datain, lut->get_output_term_by_type(DB_COMB_OUT, 0));
    if (RUVE_DEBUG.writes(100))
        RUVE_DEBUG.msg(100, "SUCCESS: created sload_mux (): %s", m_net_util->get_name(node).c_str());
    return true;
}

bool RUVE_RETIMING_4LUT::create_mux_for_control_signals(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_cdb_interface) || !RUVE_CHECK(m_api)) return false;
    if (RUVE_DEBUG.writes(100))
        RUVE_DEBUG.msg(100, "create control_mux(): %s", m_net_util->get_name(node).c_str());
    CDB_ATOM_OTERM* regout = node->get_output_term_by_type(DB_REG_OUT, 0);
    if (!RUVE_CHECK(regout)) return false;
    if (m_api->is_oterm_dont_touch(regout, RETIMING_MOD_OP)) return false;
    CDB_ATOM_ITERM* ena = input_of(node, DB_CLOCK_ENABLE);
    CDB_ATOM_ITERM* sclr = input_of(node, DB_SYNCH_CLEAR);
    CDB_ATOM_ITERM* sload = input_of(node, DB_SYNCH_LOAD);
    CDB_ATOM_ITERM* sdata = input_of(node, DB_SYNCH_DATA);
    CDB_ATOM_ITERM* data_in = input_of(node, DB_REGIN);
    bool enable_connected = RUVE_NET_UTIL::is_connected(ena);
    // A synchronous clear tied to GND never clears: it is inactive and is
    // opened.  One tied to VCC is active and reaches the LUT as a constant.
    const bool sclear_connected = RUVE_NET_UTIL::is_connected(sclr) && !sclr->is_gnd();
    // The LUT's input A takes what the register really loads (its data
    // input): a register whose data input is open, or carries an inversion
    // mark on a driven signal, is left alone.
    if (!RUVE_NET_UTIL::is_connected(data_in) || (data_in->get_source() && data_in->is_inverted())) return false;
    // Only a load that never loads: absent, or tied to GND (the load mux
    // leaves an open load term behind, and its register gets no control
    // LUT).
    if (sload && !sload->is_gnd()) return false;
    // An enable tied high is no enable.
    if (enable_connected && ena->is_vcc()) enable_connected = false;
    if (!enable_connected && !sclear_connected) {
        // No active control: a clear or load tied to GND and synchronous
        // data without a load are opened (with them an enable tied to VCC),
        // and the register needs no LUT.  With only an enable tied high the
        // register stays as it is.
        bool opened = false;
        for (CDB_ATOM_ITERM* control : {sclr, sload, sdata}) {
            if (!RUVE_NET_UTIL::is_connected(control)) continue;
            open_control(control);
            opened = true;
        }
        if (!opened && !RUVE_NET_UTIL::is_connected(ena)) RUVE_INTERNAL_ERROR("enable_connected || sclear_connected");
        if (!opened) return false;
        if (RUVE_NET_UTIL::is_connected(ena)) open_control(ena);
        m_api->modify_atom(node);
        return true;
    }
    const bool enable_inverted = enable_connected && ena->get_source() && ena->is_inverted();
    const bool sclear_inverted = sclear_connected && sclr->get_source() && sclr->is_inverted();

    DB_INPUT_PORT_TYPE ports[4];
    int count = 0;
    ports[count++] = DB_DATA_A;
    if (enable_connected) {
        ports[count++] = DB_DATA_B;
        ports[count++] = DB_DATA_C;
    }
    if (sclear_connected) ports[count++] = DB_DATA_D;
    const uint64_t mask = enable_connected ? (sclear_connected ? MASK_ENABLE_AND_CLEAR : MASK_ENABLE) : MASK_CLEAR;
    CDB_ATOM_NODE* lut = create_mux_lut(node, ports, count, mask);
    if (!lut) return false;
    CDB_ATOM_ITERM* dataa = input_of(lut, DB_DATA_A);
    move_signal_to_lut_input(node, data_in, dataa);
    if (dataa->is_inverted()) m_cdb_interface->fsyn_clear_invert(dataa);
    CDB_ATOM_ITERM* datac = input_of(lut, DB_DATA_C);
    if (enable_connected) {
        move_signal_to_lut_input(node, ena, datac);
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(regout, input_of(lut, DB_DATA_B));
        if (datac->is_inverted()) m_cdb_interface->fsyn_clear_invert(datac);
    }
    CDB_ATOM_ITERM* datad = input_of(lut, DB_DATA_D);
    if (sclear_connected) {
        move_signal_to_lut_input(node, sclr, datad);
        if (datad->is_inverted()) m_cdb_interface->fsyn_clear_invert(datad);
    }
    // The moved controls and the inactive ones (a GND-tied load, synchronous
    // data without a load) are opened.
    for (CDB_ATOM_ITERM* control : {sclr, ena})
        if (control) m_api->use_m_fsyn_cdb_interface_set_boundary_port_id(control, -1);
    for (CDB_ATOM_ITERM* control : {sclr, ena, sload, sdata})
        if (RUVE_NET_UTIL::is_connected(control)) open_control(control);
    connect_data_input_to_lut(data_in, lut->get_output_term_by_type(DB_COMB_OUT, 0));
    if (enable_inverted) {
        invert_iterm(datac);
        m_api->use_m_fsyn_cdb_interface_set_boundary_port_id(datac, -1);
    }
    if (sclear_inverted) {
        invert_iterm(datad);
        m_api->use_m_fsyn_cdb_interface_set_boundary_port_id(datad, -1);
    }
    return true;
}
