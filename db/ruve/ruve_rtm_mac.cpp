// New register retiming across DSP (MAC) blocks: the slices of MAC atoms,
// which sides of a MAC atom a register may cross, the clock and clear slots
// a packed register takes, packing and unpacking MAC registers, and the
// register moves into, through and out of the blocks.
#include <algorithm>
#include <functional>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_log.h"
#include "db/ruve/ruve_rtm.h"
#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"
#include "suite/mem/mem.h"

namespace {

// Kind of modification of the don't-touch query for a MAC atom.
constexpr e_AMM_ATOM_MOD_OPS RTM_MAC_DONT_TOUCH_OP = 6;
// Positions scanned on a MAC data output: twice one input port's width.
constexpr int MAC_OUTPUT_POSITIONS = 72;
// The shared control ports of a MAC atom.
constexpr DB_INPUT_PORT_TYPE MAC_SHARED_PORTS[] = {DB_MAC_SHARED_A, DB_MAC_SHARED_B, DB_MAC_SHARED_C,
                                                   DB_MAC_SHARED_D};

// Debug text only. There are two names, and a port other than DB_DATA_A prints as DATA_B, so the
// result must not be used to tell ports apart.
const char* port_name(DB_INPUT_PORT_TYPE port) { return port == DB_DATA_A ? "DATA_A" : "DATA_B"; }

// A null atom gives false, so callers can pass the result of a failed lookup and need just this
// one test before they use the pointer.
bool is_mac(const CDB_ATOM_NODE* node) { return node && (node->is_mac_mult() || node->is_mac_out()); }

// The atom a MAC register record is packed on (its pack input's or pack
// output's atom), null without either.
CDB_ATOM_NODE* packed_atom(const RUVE_RTM_REG* reg) {
    // The input side is asked first: a record that has both a pack input and a pack output counts
    // as an input register. pack_single_register picks its path in the same order, so the two must
    // stay in step.
    if (CDB_ATOM_ITERM* iterm = reg->get_pack_iterm()) return iterm->get_my_node();
    if (CDB_ATOM_OTERM* oterm = reg->get_pack_oterm()) return oterm->get_my_node();
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// MAC slices and retimeability
// ---------------------------------------------------------------------------

const char* RUVE_RTM::get_mac_mode_name(int mode) {
    // A mode without a case gives an empty string, not null, so the result can go straight into a
    // %s. The text is for the log; decisions are taken on the number itself in
    // is_mac_in_complex_mode.
    switch (mode) {
        case 0: return "simple multiplier mode";
        case 1: return "multiply/accumulate mode";
        case 3: return "two mult -> add mode";
        case 5: return "four mult -> add mode";
        case 7: return "36-bit adder mode";
        case 8: return "dynamic mode";
        default: return "";
    }
}

// Rebuilds the slice table: one entry per MAC_OUT, holding the multipliers that drive its data
// inputs and the mode of the block. The later moves look atoms up here through find_mac_slice
// instead of walking the netlist, so the table has to match the current connections when a move is
// tried.
void RUVE_RTM::setup_mac_slices() {
    RUVE_DEBUG.msg(2, "-GENERATING MAC SLICE RETIMING INFO-");
    m_mac_slices.clear();
    // Without a MAC_OUT there is no slice: the walk is skipped.
    if (m_netlist && m_netlist->count_atoms_of_kind(CDB_KIND_MAC_OUT) > 0) {
        for (CDB_ATOM_NODE* node : *m_netlist) {
            if (!node || !node->is_mac_out()) continue;
            // The sources of the data bits, in one walk over the atom's
            // terms (the set orders them by id).
            std::set<CDB_ATOM_NODE*, RUVE_RTM_NODE_LESS> mac_mult_set;
            for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
                CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
                // Open terms, and terms whose index lies beyond the width of one data port, cannot
                // name a multiplier of the slice and are skipped before the port test.
                if (!source || iterm->get_unordered_index() >= m_mac_port_width) continue;
                // A term counts as data either by its own port type or because it is used as one
                // of the data ports, so a term that sits under another port type is still picked
                // up.
                const bool data_bit =
                    std::any_of(m_mac_out_data_ports.begin(), m_mac_out_data_ports.end(), [iterm](DB_INPUT_PORT_TYPE p) {
                        return iterm->get_port_type() == p || iterm->is_used_as(p);
                    });
                if (!data_bit) continue;
                CDB_ATOM_NODE* source_node = source->get_my_node();
                if (!source_node) {
                    RUVE_INTERNAL_ERROR("source_node");
                    continue;
                }
                if (!source_node->is_mac_mult()) RUVE_INTERNAL_ERROR("source_node->is_mac_mult()");
                // Many bits come from the same multiplier; the set keeps one entry for it. With 36
                // bits from one atom and 36 from another, the slice ends up with two multipliers,
                // in id order, which keeps the order of later moves repeatable.
                mac_mult_set.insert(source_node);
            }
            // A slice is expected to have one to four multipliers. A count outside that range is
            // reported, yet the slice is still stored, so a reader of the table must cope with an
            // empty multiplier list.
            if (!(mac_mult_set.size() <= 4 && mac_mult_set.size() > 0))
                RUVE_INTERNAL_ERROR("mac_mult_set.size() <= 4 && mac_mult_set.size() > 0");
            RUVE_RTM_MAC_SLICE slice;
            slice.m_mac_mults.assign(mac_mult_set.begin(), mac_mult_set.end());
            slice.m_mac_out = node;
            slice.m_mode = CUT_MAC_UTIL::get_mode(node);
            RUVE_DEBUG.msg(2, "Inserting MAC { %d } in mode {%s} with {%d} MAC_MULTS", node->get_id(),
                           get_mac_mode_name(slice.m_mode), static_cast<int>(slice.m_mac_mults.size()));
            m_mac_slices.push_back(slice);
        }
    }
    RUVE_DEBUG.msg(2, "MAC Slices Found: %d", static_cast<int>(m_mac_slices.size()));
    RUVE_DEBUG.msg(2, "------------------------------------");
}

// Accepts either the MAC_OUT or one of its multipliers and copies out the first slice that holds
// it. A multiplier that drives two MAC_OUTs is in two slices, and the one built first wins. On
// false, *slice_ret is left untouched.
bool RUVE_RTM::find_mac_slice(CDB_ATOM_NODE* node, RUVE_RTM_MAC_SLICE* slice_ret) {
    const bool node_ok = RUVE_CHECK(node);
    const bool slice_ok = RUVE_CHECK(slice_ret);
    if (!node_ok || !slice_ok) return false;
    for (const RUVE_RTM_MAC_SLICE& slice : m_mac_slices) {
        if (slice.m_mac_out == node ||
            std::find(slice.m_mac_mults.begin(), slice.m_mac_mults.end(), node) != slice.m_mac_mults.end()) {
            *slice_ret = slice;
            return true;
        }
    }
    return false;
}

// Answers true when in doubt (null atom, or atom in no slice), because true means that no register
// may cross. Callers can therefore treat false as a positive statement about a known slice.
bool RUVE_RTM::is_mac_in_complex_mode(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return true;
    RUVE_RTM_MAC_SLICE slice;
    if (!find_mac_slice(node, &slice)) {
        RUVE_INTERNAL_ERROR("find_mac_slice(node, &slice)");
        // An atom of no slice is never crossed.
        return true;
    }
    // In mode 1 the block adds to its own earlier result, so its register is part of the function
    // and cannot be moved as plain pipelining. Mode 8 is dynamic, so no single function can be
    // assumed for it. The other mode numbers pass.
    return slice.m_mode == 1 || slice.m_mode == 8;
}

// The test shared by the four side checks below. mac_out states which kind of atom the caller
// expects, and the wrong kind is an internal error as well as a refusal. The side checks rely on
// it to stop null atoms before they ask about scan chains or shared signals.
bool RUVE_RTM::is_mac_movable(CDB_ATOM_NODE* node, bool mac_out) {
    if (!RUVE_CHECK(node)) return false;
    if (mac_out && !node->is_mac_out()) {
        RUVE_INTERNAL_ERROR("node->is_mac_out()");
        return false;
    }
    if (!mac_out && !node->is_mac_mult()) {
        RUVE_INTERNAL_ERROR("node->is_mac_mult()");
        return false;
    }
    // An atom enters this set in commit_mac_operation once a move on it has succeeded. Testing it
    // here stops a register from being pushed through a block and then pulled back by a later step
    // for as long as the entry stays in the set.
    if (m_retimed_nodes.count(node->get_id())) return false;
    if (is_mac_in_complex_mode(node)) return false;
    // A register moved across a programmably inverted output bit would
    // change the power-up value the fabric sees.
    for (int bit = 0; bit < MAC_OUTPUT_POSITIONS; ++bit)
        if (CUT_MAC_UTIL::is_output_prog_invert(node, DB_DATA_OUT, bit)) return false;
    return true;
}

bool RUVE_RTM::is_mac_out_output_good_for_retiming(CDB_ATOM_NODE* node) { return is_mac_movable(node, true); }

// Stricter than the output side of the same atom. A register that crosses the input side shifts
// the data by a cycle against the shared control signals, which are not moved with it, so live
// shared signals refuse the move; so does a don't-touch setting.
bool RUVE_RTM::is_mac_out_input_good_for_retiming(CDB_ATOM_NODE* node) {
    if (!is_mac_movable(node, true)) return false;
    if (is_mac_using_shared_signals(node)) return false;
    return !(m_api && m_api->is_atom_dont_touch(node->get_id(), RTM_MAC_DONT_TOUCH_OP));
}

// Used when a register leaves the multiplier's output. Shared signals are not asked about here,
// unlike on the input side, since the multiplication stays on the same side of the register.
bool RUVE_RTM::is_mac_mult_output_good_for_retiming(CDB_ATOM_NODE* node) {
    if (!is_mac_movable(node, false)) return false;
    if (is_mac_mult_in_scan_chain_mode(node)) return false;
    return !(m_api && m_api->is_atom_dont_touch(node->get_id(), RTM_MAC_DONT_TOUCH_OP));
}

// The strictest of the four checks: movable, outside a scan chain, no live shared signals and not
// marked don't-touch. It also guards moves that place a register on the multiplier's output from
// the MAC_OUT side, because that register comes to stand before the sum.
bool RUVE_RTM::is_mac_mult_input_good_for_retiming(CDB_ATOM_NODE* node) {
    if (!is_mac_movable(node, false)) return false;
    if (is_mac_mult_in_scan_chain_mode(node)) return false;
    if (is_mac_using_shared_signals(node)) return false;
    return !(m_api && m_api->is_atom_dont_touch(node->get_id(), RTM_MAC_DONT_TOUCH_OP));
}

// A link in either direction on a data port is enough. In a chain the multipliers hand their
// operands on to each other, so moving the registers of one would shift its data against its
// neighbours.
bool RUVE_RTM::is_mac_mult_in_scan_chain_mode(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return false;
    for (DB_INPUT_PORT_TYPE port : m_mac_mult_data_ports)
        if (CUT_MAC_UTIL::get_scan_in_mult(node, port) || CUT_MAC_UTIL::get_scan_out_mult(node, port)) return true;
    return false;
}

// Looks for a shared control port driven by real logic. Ports the atom does not implement, open
// terms and constants are passed over, and the first live signal decides. For example, an atom
// whose shared ports are all tied to GND gives false and stays retimeable.
bool RUVE_RTM::is_mac_using_shared_signals(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return false;
    for (DB_INPUT_PORT_TYPE port : MAC_SHARED_PORTS) {
        if (node->implements(port) == CDB_NO_PORT_SLOT) continue;
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port, 0);
        CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
        CDB_ATOM_NODE* source_node = source ? source->get_my_node() : nullptr;
        if (!source_node) continue;
        const auto& source_inputs = source_node->get_input_terms();
        // A source atom without a single input term computes nothing from other signals, so it is
        // not counted as a live control.
        if (std::none_of(source_inputs.begin(), source_inputs.end(), [](CDB_ATOM_ITERM* in) { return in != nullptr; }))
            continue;
        if (iterm->is_logical_vcc() || iterm->is_logical_gnd()) continue;
        return true;
    }
    return false;
}

// Tells whether something other than mac_out reads the product. Such a reader would see the value
// a cycle earlier or later once the register crosses the MAC_OUT, because the move balances the
// path through mac_out alone. One foreign fanout on one bit is enough, and a null multiplier gives
// true, which refuses the move.
bool RUVE_RTM::is_mac_product_read_outside(CDB_ATOM_NODE* mac_mult, CDB_ATOM_NODE* mac_out) {
    if (!RUVE_CHECK(mac_mult)) return true;
    for (int bit = 0; bit < MAC_OUTPUT_POSITIONS; ++bit) {
        CDB_ATOM_OTERM* oterm = mac_mult->get_output_term_by_type(DB_DATA_OUT, bit);
        if (!oterm) continue;
        for (CDB_ATOM_ITERM* fanout : oterm->get_fanouts())
            if (fanout && fanout->get_my_node() != mac_out) return true;
    }
    return false;
}

// Gives the lowest data output bit that feeds something, as the one term that stands for the whole
// output register. With bits 0 and 1 unused and bit 2 in use, the result is bit 2. Null means that
// no data output is read.
CDB_ATOM_OTERM* RUVE_RTM::get_mac_output_ref_oterm(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return nullptr;
    for (int bit = 0; bit < MAC_OUTPUT_POSITIONS; ++bit) {
        CDB_ATOM_OTERM* oterm = node->get_output_term_by_type(DB_DATA_OUT, bit);
        if (oterm && oterm->has_fanout()) return oterm;
    }
    return nullptr;
}

// Reports which sides of a multiplier hold registers; the forward and backward moves choose their
// action from it. The results are written only if all pointers are good, so callers set their
// flags to false beforehand.
void RUVE_RTM::get_mac_mult_registers_profile(CDB_ATOM_NODE* node, bool* output_registered_ret,
                                              bool* input_partially_registered_ret,
                                              bool* input_fully_registered_ret) {
    const bool node_ok = RUVE_CHECK(node);
    const bool out_ok = RUVE_CHECK(output_registered_ret);
    const bool partial_ok = RUVE_CHECK(input_partially_registered_ret);
    const bool full_ok = RUVE_CHECK(input_fully_registered_ret);
    if (!node_ok || !out_ok || !partial_ok || !full_ok) return;
    *output_registered_ret = CUT_MAC_UTIL::is_output_port_registered(node, DB_DATA_OUT);
    // The two flags overlap. With one port registered and the other not, any is true and all is
    // false; with both registered, both are true. "Partially registered" thus means at least one
    // port, which is why callers test the full flag first.
    bool any = false;
    bool all = true;
    for (DB_INPUT_PORT_TYPE port : m_mac_mult_data_ports) {
        const bool registered = CUT_MAC_UTIL::is_input_port_registered(node, port);
        any = any || registered;
        all = all && registered;
    }
    *input_partially_registered_ret = any;
    *input_fully_registered_ret = all;
    RUVE_DEBUG.msg(2, "   Input: %s",
                   all ? "< FULLY REGISTERED >" : (any ? "< PARTIALLY REGISTERED >" : "< UNREGISTERED >"));
    RUVE_DEBUG.msg(2, "   Output: %s", *output_registered_ret ? "< REGISTERED >" : "< UNREGISTERED >");
}

// ---------------------------------------------------------------------------
// MAC register moves
// ---------------------------------------------------------------------------

bool RUVE_RTM::perform_mac_operation(RUVE_RTM_REG* reg,
                                     const std::function<void(RUVE_RTM_OP*, CDB_ATOM_NODE*)>& build) {
    // The frame shared by the moves below: make an operation with the register as its template,
    // let build fill it, then hand it to the commit. A build step refuses by setting a failure
    // code, not by returning a value, and the operation still goes through the commit, whose
    // result is what the caller sees.
    if (!RUVE_CHECK(reg)) return false;
    CDB_ATOM_NODE* node = reg->get_node();
    if (!RUVE_CHECK(node)) return false;
    RUVE_RTM_OP* retiming_operation = mem_new_wrapper<RUVE_RTM_OP>(__FILE__, reg);
    build(retiming_operation, node);
    return commit_mac_operation(retiming_operation);
}

// Commits the operation and, on success alone, marks the template register's atom as moved so that
// is_mac_movable refuses it later. A refused operation leaves the atom open to another try. The
// mark made here is for that one atom, not for the other atoms of its slice.
bool RUVE_RTM::commit_mac_operation(RUVE_RTM_OP* retiming_operation) {
    RUVE_RTM_REG* template_reg = retiming_operation->get_template_reg();
    // The atom is read before the commit, because the operation and its template are not touched
    // again after they have been handed over.
    CDB_ATOM_NODE* node = template_reg ? template_reg->get_node() : nullptr;
    if (!commit_retiming_operation(retiming_operation)) return false;
    if (node) m_retimed_nodes.insert(node->get_id());
    return true;
}

// Returns the number of moves done, 0 or 1, so a caller can add the results up. A register with no
// forward or backward direction, or a run with MAC moves disabled, gives 0 without an operation
// being built.
int RUVE_RTM::perform_retiming_mac_out_move(RUVE_RTM_REG* reg) {
    if (!RUVE_CHECK(reg) || !m_enable_mac_moves) return 0;
    if (reg->get_move_type() == RUVE_RTM_MOVE_FORWARD) return perform_retiming_mac_out_fwd_move(reg) ? 1 : 0;
    if (reg->get_move_type() == RUVE_RTM_MOVE_BACKWARD) return perform_retiming_mac_out_bwd_move(reg) ? 1 : 0;
    return 0;
}

// Same contract as the MAC_OUT version. Which register of the multiplier moves, input or output,
// is decided further down from its register profile.
int RUVE_RTM::perform_retiming_mac_mult_move(RUVE_RTM_REG* reg) {
    if (!RUVE_CHECK(reg) || !m_enable_mac_moves) return 0;
    if (reg->get_move_type() == RUVE_RTM_MOVE_FORWARD) return perform_retiming_mac_mult_fwd_move(reg) ? 1 : 0;
    if (reg->get_move_type() == RUVE_RTM_MOVE_BACKWARD) return perform_retiming_mac_mult_bwd_move(reg) ? 1 : 0;
    return 0;
}

// Moves the output register of a MAC_OUT out of the block into the logic behind it. The check runs
// before an operation exists, so a refusal here leaves no failure code, unlike the backward move,
// which records one.
bool RUVE_RTM::perform_retiming_mac_out_fwd_move(RUVE_RTM_REG* reg) {
    if (!RUVE_CHECK(reg)) return false;
    CDB_ATOM_NODE* node = reg->get_node();
    if (!RUVE_CHECK(node)) return false;
    RUVE_DEBUG.msg(2, "Trying FWD move on MAC_OUT < %d >", node->get_id());
    // Moved across already, complex, or behind an inverted output bit:
    // nothing is built.
    if (!is_mac_out_output_good_for_retiming(node)) return false;
    return perform_retiming_mac_out_output_unpack(reg);
}

// Turns one packed output register into single logic cell registers: one record is unpacked and
// one register is inserted per data output bit that is read. If 20 of the output bits have fanout,
// the operation gets 1 unpack and 20 inserts; unread bits need no register.
bool RUVE_RTM::perform_retiming_mac_out_output_unpack(RUVE_RTM_REG* reg) {
    return perform_mac_operation(reg, [this](RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* node) {
        // The output register's record (with the controls of its slots); a
        // registered output that feeds nothing has no register to move.
        RUVE_RTM_REG* record = build_mac_output_unpack_move(retiming_operation, node);
        if (!record) return;
        for (int bit = 0; bit < MAC_OUTPUT_POSITIONS; ++bit) {
            CDB_ATOM_OTERM* oterm = node->get_output_term_by_type(DB_DATA_OUT, bit);
            if (!oterm || !oterm->has_fanout()) continue;
            // The record belongs to the unpack list, so each bit works on its own clone. The clone
            // keeps the clock, enable and clear captured from the block's slots, and takes its
            // bit's output both as reference and as the place of insertion.
            RUVE_RTM_REG* reg_clone = record->get_clone();
            if (!RUVE_CHECK(reg_clone)) continue;
            reg_clone->set_type(RUVE_RTM_REG_TYPE_LCELL_FF)->set_ref_oterm(oterm)->set_add_on_oterm(oterm);
            retiming_operation->add_reg_to_insert(reg_clone);
        }
    });
}

bool RUVE_RTM::perform_retiming_mac_out_bwd_move(RUVE_RTM_REG* reg) {
    return perform_mac_operation(reg, [this](RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* node) {
        // The register behind the sum moves to the front of it, so each multiplier that feeds the
        // sum needs one. For a slice of four multipliers the operation holds one unpack on the
        // MAC_OUT and four packs on the multiplier outputs.
        RUVE_DEBUG.msg(2, "Trying BWD move on MAC_OUT < %d >", node->get_id());
        if (!is_mac_out_input_good_for_retiming(node)) {
            retiming_operation->set_failure_code(RUVE_RTM_OP_UNRETIMEABLE_MAC_OUT);
        } else if (RUVE_RTM_REG* record = build_mac_output_unpack_move(retiming_operation, node)) {
            RUVE_RTM_MAC_SLICE mac_slice;
            if (!find_mac_slice(node, &mac_slice)) {
                RUVE_INTERNAL_ERROR("find_mac_slice(node, &mac_slice)");
                retiming_operation->set_failure_code(RUVE_RTM_OP_UNRETIMEABLE_MAC_OUT);
            }
            for (CDB_ATOM_NODE* mac_mult : mac_slice.m_mac_mults) {
                // All multipliers must accept the register. If one of four refuses, its branch
                // sets the failure code for the whole operation, since three delayed products and
                // one undelayed product would add up values of different cycles.
                if (is_mac_mult_input_good_for_retiming(mac_mult) && !is_mac_product_read_outside(mac_mult, node))
                    build_mac_output_pack_move(retiming_operation, mac_mult, record);
                else
                    retiming_operation->set_failure_code(RUVE_RTM_OP_UNRETIMEABLE_MAC_MULT);
            }
        }
    });
}

// Picks the register nearest to the output. The output register has to go first because
// build_mac_output_pack_move refuses an output port that is already registered, so the input
// registers could not take its place while it is there. Partly registered inputs do not move: the
// product would mix operands of different cycles.
bool RUVE_RTM::perform_retiming_mac_mult_fwd_move(RUVE_RTM_REG* reg) {
    if (!RUVE_CHECK(reg)) return false;
    CDB_ATOM_NODE* node = reg->get_node();
    if (!RUVE_CHECK(node)) return false;
    RUVE_DEBUG.msg(2, "Trying FWD move on MAC_MULT < %d >", node->get_id());
    bool output_registered = false, partially = false, fully = false;
    get_mac_mult_registers_profile(node, &output_registered, &partially, &fully);
    if (output_registered) {
        RUVE_DEBUG.msg(2, "   -Trying to push output register forward");
        return perform_retiming_mac_mult_output_fwd_move(reg);
    }
    if (fully) {
        RUVE_DEBUG.msg(2, "   - Trying to push input register forward");
        return perform_retiming_mac_mult_input_fwd_move(reg);
    }
    RUVE_DEBUG.msg(2, "   - Nothing to do here");
    return false;
}

// The mirror of the forward choice. Fully registered inputs leave the block towards the logic in
// front of it. Otherwise the output register moves back to the inputs, which needs every data port
// free, as build_mac_input_pack_move refuses a registered one. With one port registered and one
// free, nothing happens.
bool RUVE_RTM::perform_retiming_mac_mult_bwd_move(RUVE_RTM_REG* reg) {
    if (!RUVE_CHECK(reg)) return false;
    CDB_ATOM_NODE* node = reg->get_node();
    if (!RUVE_CHECK(node)) return false;
    RUVE_DEBUG.msg(2, "Trying BWD move on MAC_MULT < %d >", node->get_id());
    bool output_registered = false, partially = false, fully = false;
    get_mac_mult_registers_profile(node, &output_registered, &partially, &fully);
    if (fully) {
        RUVE_DEBUG.msg(2, "   - Trying to unpack input registers");
        return perform_retiming_mac_mult_input_unpack(reg);
    }
    if (output_registered && !partially) {
        RUVE_DEBUG.msg(2, "   - Trying to push back pipeline register");
        return perform_retiming_mac_mult_output_bwd_move(reg);
    }
    RUVE_DEBUG.msg(2, "   - Nothing to do here");
    return false;
}

bool RUVE_RTM::perform_retiming_mac_mult_output_fwd_move(RUVE_RTM_REG* reg) {
    return perform_mac_operation(reg, [this](RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* node) {
        // The template names one multiplier, but the move concerns the whole slice: the output
        // registers of all its multipliers are merged into a single register on the MAC_OUT. The
        // slice is looked up first, and without a proper MAC_OUT there is nowhere to put the
        // register.
        RUVE_RTM_MAC_SLICE mac_slice;
        CDB_ATOM_NODE* mac_out = nullptr;
        if (!find_mac_slice(node, &mac_slice))
            RUVE_INTERNAL_ERROR("find_mac_slice(node, &mac_slice)");
        else if (!mac_slice.m_mac_out)
            RUVE_INTERNAL_ERROR("mac_out");
        else if (!mac_slice.m_mac_out->is_mac_out())
            RUVE_INTERNAL_ERROR("mac_out->is_mac_out()");
        else
            mac_out = mac_slice.m_mac_out;
        if (!mac_out) {
            retiming_operation->set_failure_code(RUVE_RTM_OP_UNRETIMEABLE_MAC_OUT);
            return;
        }
        RUVE_RTM_REG* reference = nullptr;
        for (CDB_ATOM_NODE* mac_mult : mac_slice.m_mac_mults) {
            // A refusing multiplier sets the failure code and the loop goes on to the others, so
            // the remaining ones are still checked. The product may be read by this MAC_OUT alone,
            // since other readers would lose the register in front of them.
            if (!is_mac_mult_output_good_for_retiming(mac_mult) || is_mac_product_read_outside(mac_mult, mac_out)) {
                retiming_operation->set_failure_code(RUVE_RTM_OP_UNRETIMEABLE_MAC_MULT);
                continue;
            }
            RUVE_RTM_REG* record = build_mac_output_unpack_move(retiming_operation, mac_mult);
            if (!record) {
                retiming_operation->set_failure_code(RUVE_RTM_OP_NO_REG_ON_INPUT);
                continue;
            }
            // The first record found becomes the reference. The others are compared with it
            // because one register on the MAC_OUT can have just one clock, enable and clear; a
            // mismatch sets the failure code through the helper, so the return value is not needed
            // here.
            if (!reference)
                reference = record;
            else
                are_registers_of_operation_compatible(retiming_operation, record, reference);
        }
        // The pack step also refuses a MAC_OUT whose output is registered already, as the port has
        // room for one register. With no reference, a failure code has normally been set in the
        // loop; an operation that still counts as legal comes from an empty slice and must be
        // failed here.
        if (reference) {
            if (!is_mac_out_input_good_for_retiming(mac_out))
                retiming_operation->set_failure_code(RUVE_RTM_OP_UNRETIMEABLE_MAC_OUT);
            else
                build_mac_output_pack_move(retiming_operation, mac_out, reference);
        } else if (retiming_operation->is_legal()) {
            RUVE_INTERNAL_ERROR("!retiming_operation->is_legal()");
            retiming_operation->set_failure_code(RUVE_RTM_OP_NO_REG_ON_INPUT);
        }
    });
}

bool RUVE_RTM::perform_retiming_mac_mult_output_bwd_move(RUVE_RTM_REG* reg) {
    return perform_mac_operation(reg, [this](RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* node) {
        // Packing input registers creates observable outputs that a change log
        // cannot record, so the move is refused while one is written.
        const bool logging = m_cdb_interface && m_cdb_interface->is_logging();
        // The register crosses the whole multiplication, from the output to the inputs of the same
        // atom, so both sides have to be open to retiming.
        if (!logging && is_mac_mult_input_good_for_retiming(node) && is_mac_mult_output_good_for_retiming(node)) {
            // The output record is unpacked and serves as the pattern for one input register per
            // data port. It stays inside the atom, so the clock and clear slots it used are
            // carried over by the input pack step.
            if (RUVE_RTM_REG* record = build_mac_output_unpack_move(retiming_operation, node))
                build_mac_input_pack_move(retiming_operation, node, record);
        } else {
            retiming_operation->set_failure_code(RUVE_RTM_OP_UNRETIMEABLE_MAC_MULT);
        }
    });
}

bool RUVE_RTM::perform_retiming_mac_mult_input_fwd_move(RUVE_RTM_REG* reg) {
    return perform_mac_operation(reg, [this](RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* node) {
        // As in the backward move, both sides must be open, since the registers enter at the
        // inputs and come out at the output.
        if (is_mac_mult_input_good_for_retiming(node) && is_mac_mult_output_good_for_retiming(node)) {
            // The false argument means the input registers are taken out without logic cell
            // registers being inserted in their place; the register packed on the output below
            // replaces them all.
            RUVE_RTM_REG* reference = build_mac_input_unpack_move(retiming_operation, node, false);
            if (!reference) {
                // Input registers this run packed (their observable outputs carry
                // negative ids) are not unpacked again: the unpack step has
                // failed the move with NO_REG_ON_INPUT, as it fails the backward
                // unpack.  Only an unexplained null is an internal error.
                if (retiming_operation->is_legal()) {
                    RUVE_INTERNAL_ERROR("reg_to_unpack");
                    retiming_operation->set_failure_code(RUVE_RTM_OP_NO_REG_ON_INPUT);
                }
            } else {
                build_mac_output_pack_move(retiming_operation, node, reference);
            }
        } else {
            retiming_operation->set_failure_code(RUVE_RTM_OP_UNRETIMEABLE_MAC_MULT);
        }
    });
}

// Moves the input registers back out of the block. The true argument makes the unpack step insert
// one logic cell register in front of each input bit it unpacks, so the data still arrives in the
// same cycle. Nothing crosses the multiplication, so the output side is not checked.
bool RUVE_RTM::perform_retiming_mac_mult_input_unpack(RUVE_RTM_REG* reg) {
    return perform_mac_operation(reg, [this](RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* node) {
        if (is_mac_mult_input_good_for_retiming(node))
            build_mac_input_unpack_move(retiming_operation, node, true);
        else
            retiming_operation->set_failure_code(RUVE_RTM_OP_UNRETIMEABLE_MAC_MULT);
    });
}

// Fills an operation that absorbs the logic cell registers behind a block into its output
// register. The whole port becomes registered at once, so each reader of each used bit has to be a
// register that can go; a reader without one would see its value a cycle late.
void RUVE_RTM::build_retiming_bwd_ff_to_mac_operation(RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* node) {
    const bool op_ok = RUVE_CHECK(retiming_operation);
    const bool node_ok = RUVE_CHECK(node);
    if (!op_ok || !node_ok) return;
    RUVE_RTM_REG* template_reg = retiming_operation->get_template_reg();
    if (!RUVE_CHECK(template_reg)) return;
    // The output port holds one register. A second one cannot be stacked on it, so the operation
    // fails before the fanouts are looked at.
    if (CUT_MAC_UTIL::is_output_port_registered(node, DB_DATA_OUT)) {
        retiming_operation->set_failure_code(RUVE_RTM_OP_REGISTERED_MAC_OUT);
        return;
    }
    bool packed = false;
    for (int bit = 0; bit < MAC_OUTPUT_POSITIONS; ++bit) {
        CDB_ATOM_OTERM* oterm = node->get_output_term_by_type(DB_DATA_OUT, bit);
        if (!oterm || !oterm->has_fanout()) continue;
        for (CDB_ATOM_ITERM* fanout : oterm->get_fanouts()) {
            if (!fanout->get_my_node()) {
                RUVE_INTERNAL_ERROR("dst_node");
                continue;
            }
            // Only a register the bit feeds at its data input (directly or
            // through a wire LUT that feeds nothing else) is an output
            // register: one it feeds at a control input would read the
            // packed register's delayed value there.
            bool inverted = false;
            CDB_ATOM_NODE* dst_node = get_generic_reg_on_iterm_fwd(fanout, &inverted);
            const bool found = dst_node && !inverted;
            // A failed check sets the failure code, and the walk still goes on. That way the other
            // unsuitable registers of the block are also queued for the demux pass in this one
            // visit, instead of one per attempt.
            if (!is_found_register_movable(retiming_operation, dst_node, found, RUVE_RTM_OP_NO_REG_ON_OUTPUT) ||
                !is_register_packable_into_mac(retiming_operation, dst_node))
                continue;
            // One pack record covers all bits of the port, so it is made at the first good
            // register. Eighteen bits with a register each give 1 pack and 18 removals. The flag
            // is set before the attempt, so a pack that finds no slot is not tried again for each
            // bit.
            if (!packed) {
                packed = true;
                add_clone_to_pack_on_mac(retiming_operation, node, template_reg, DB_MAX_INPUT_PORT_TYPE, nullptr, oterm);
            }
            // The register is released from all its readers, as the bit of the block takes over
            // for them. It is compared with the template, not with its neighbours, because the
            // template's controls are the ones that go into the block.
            RUVE_RTM_REG* dst_reg = new_lcell_reg_record(dst_node);
            dst_reg->disconnect_from_all_iterms();
            retiming_operation->add_reg_to_remove(dst_reg);
            are_registers_of_operation_compatible(retiming_operation, template_reg, dst_reg);
        }
    }
}

// Fills an operation that absorbs the registers in front of a multiplier into its input registers.
// Every data port has to be free, and each connected bit that is not grounded must come from a
// movable register; otherwise one operand, or part of it, would arrive in a different cycle.
void RUVE_RTM::build_retiming_fwd_ff_to_mac_operation(RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* node) {
    const bool op_ok = RUVE_CHECK(retiming_operation);
    const bool node_ok = RUVE_CHECK(node);
    if (!op_ok || !node_ok) return;
    RUVE_RTM_REG* template_reg = retiming_operation->get_template_reg();
    if (!RUVE_CHECK(template_reg)) return;
    // Packing input registers creates observable outputs that a change log
    // cannot record, so the move is refused while one is written.
    if (m_cdb_interface && m_cdb_interface->is_logging()) {
        retiming_operation->set_failure_code(RUVE_RTM_OP_UNRETIMEABLE_MAC_MULT);
        return;
    }
    bool demux_queued = false;
    for (DB_INPUT_PORT_TYPE port : m_mac_mult_data_ports) {
        if (CUT_MAC_UTIL::is_input_port_registered(node, port)) {
            retiming_operation->set_failure_code(RUVE_RTM_OP_REGISTERED_MAC_MULT);
            continue;
        }
        bool packed = false;
        for (int bit = 0; bit < m_mac_port_width; ++bit) {
            CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port, bit);
            // Open bits carry no data, and a grounded bit is 0 with or without a register, so
            // neither needs one to absorb.
            if (!iterm || !iterm->is_connected() || iterm->is_gnd()) continue;
            bool inverted = false;
            CDB_ATOM_NODE* reg_node = get_generic_reg_on_iterm_bwd(iterm, &inverted);
            // The MAC input term's own inversion counts as the wire LUT's does.
            const bool found = reg_node && !inverted && !iterm->is_inverted();
            if (!is_found_register_movable(retiming_operation, reg_node, found, RUVE_RTM_OP_NO_REG_ON_INPUT) ||
                !is_register_packable_into_mac(retiming_operation, reg_node))
                continue;
            // One pack record per port, made at its first good bit. With two ports of 18
            // registered bits each, the operation gets 2 packs and 36 removal records.
            if (!packed) {
                packed = true;
                add_clone_to_pack_on_mac(retiming_operation, node, template_reg, port, iterm, nullptr);
            }
            // The connection taken from the register is its own fanout: the
            // MAC input, or the input of the wire LUT in between.
            CDB_ATOM_ITERM* taken = iterm;
            CDB_ATOM_NODE* direct = iterm->get_source() ? iterm->get_source()->get_my_node() : nullptr;
            // A direct source other than the register is the wire LUT in between. Its inputs are
            // searched for the one fed by the register's output, and that input is released in
            // place of the MAC input, which the LUT drives and the register does not.
            if (direct && direct != reg_node) {
                CDB_ATOM_OTERM* regout = reg_node->get_output_term_by_type(DB_REG_OUT, 0);
                for (DB_INPUT_PORT_TYPE wire_port : m_retimeable_iterms) {
                    CDB_ATOM_ITERM* wire_input = direct->get_input_term_by_type(wire_port, 0);
                    if (wire_input && regout && wire_input->get_source() == regout) taken = wire_input;
                }
            }
            RUVE_RTM_REG* src_reg = new_lcell_reg_record(reg_node);
            // Just this one connection is released, unlike in the backward case where all readers
            // go: the register may also feed other logic, which still needs it.
            src_reg->disconnect_from_iterm(taken);
            retiming_operation->add_reg_to_remove(src_reg);
            int reason = 0;
            // Reason 1 is a mismatch of control signals, the case for which the registers are sent
            // to the demux pass. Timing constraint mismatches fail the operation without queueing
            // anything. The flag limits the queueing to once per block, since the call covers all
            // of its inputs.
            if (!are_registers_of_operation_compatible(retiming_operation, template_reg, src_reg, &reason) &&
                reason == 1) {
                if (!demux_queued) insert_all_input_registers_to_demux_for_mac(node);
                demux_queued = true;
            }
        }
    }
}

// Makes one record for the packed output register, taken from the lowest data bit that is read.
// Null means that the port has no register or that nothing reads it; the failure code is left to
// the caller. The new record is the caller's to place into an operation.
RUVE_RTM_REG* RUVE_RTM::get_mac_output_reg(CDB_ATOM_NODE* node, RUVE_RTM_OP* retiming_operation) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(retiming_operation)) return nullptr;
    if (!CUT_MAC_UTIL::is_output_port_registered(node, DB_DATA_OUT)) return nullptr;
    RUVE_RTM_REG* first = nullptr;
    for (int bit = 0; bit < MAC_OUTPUT_POSITIONS; ++bit) {
        CDB_ATOM_OTERM* oterm = node->get_output_term_by_type(DB_DATA_OUT, bit);
        if (!oterm || !oterm->has_fanout()) continue;
        if (!first) {
            first = new_mac_reg_record(node, DB_DATA_OUT, DB_MAX_INPUT_PORT_TYPE);
            first->set_ref_oterm(oterm);
            continue;
        }
        // The bits of a port share one register, so the remaining used bits must agree with the
        // first. The clone exists just for this comparison and is deleted right after it. A
        // difference is reported as an internal error and does not refuse the move.
        RUVE_RTM_REG* tmp_reg = first->get_clone();
        if (!tmp_reg) {
            RUVE_INTERNAL_ERROR("tmp_reg");
            continue;
        }
        tmp_reg->set_ref_oterm(oterm);
        int reason = 0;
        if (!are_registers_compatible(tmp_reg, first, &reason)) RUVE_INTERNAL_ERROR("What is this???");
        mem_delete_wrapper(tmp_reg);
    }
    return first;
}

// Queues the output register of a block for unpacking and returns its record as the pattern for
// what replaces it. The record belongs to the operation from then on, so callers clone it for
// packs and inserts. On null the failure code NO_REG_ON_OUTPUT is already set.
RUVE_RTM_REG* RUVE_RTM::build_mac_output_unpack_move(RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(retiming_operation) || !RUVE_CHECK(node)) return nullptr;
    RUVE_RTM_REG* record = get_mac_output_reg(node, retiming_operation);
    if (!record) {
        retiming_operation->set_failure_code(RUVE_RTM_OP_NO_REG_ON_OUTPUT);
        return nullptr;
    }
    // The slot numbers are noted in the record while the port still has them; unpacking sets both
    // to -1. build_mac_input_pack_move reads them from here to reuse the same slots.
    RUVE_RTM_MAC_PACK_INFO info;
    info.m_clock = CUT_MAC_UTIL::get_output_port_clock(node, DB_DATA_OUT);
    info.m_clear = CUT_MAC_UTIL::get_output_port_clear(node, DB_DATA_OUT);
    info.m_output_type = DB_DATA_OUT;
    record->set_mac_pack_info(info);
    CDB_ATOM_OTERM* ref_oterm = get_mac_output_ref_oterm(node);
    if (!ref_oterm) RUVE_INTERNAL_ERROR("ref_oterm");
    record->set_pack_oterm(ref_oterm)->set_ref_oterm(ref_oterm);
    retiming_operation->add_reg_to_unpack(record);
    return record;
}

// Queues a clone of reg as the output register of node. Three things can refuse it: the port is
// registered already, no output bit is read, or no clock and clear slots can be planned. Each
// leaves a failure code; reg itself is not changed.
void RUVE_RTM::build_mac_output_pack_move(RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* node, RUVE_RTM_REG* reg) {
    const bool op_ok = RUVE_CHECK(retiming_operation);
    const bool node_ok = RUVE_CHECK(node);
    const bool reg_ok = RUVE_CHECK(reg);
    if (!op_ok || !node_ok || !reg_ok) return;
    if (CUT_MAC_UTIL::is_output_port_registered(node, DB_DATA_OUT)) {
        retiming_operation->set_failure_code(RUVE_RTM_OP_REGISTERED_MAC_OUT);
        return;
    }
    CDB_ATOM_OTERM* pack_oterm = get_mac_output_ref_oterm(node);
    if (!pack_oterm) {
        RUVE_INTERNAL_ERROR("ref_oterm");
        retiming_operation->set_failure_code(RUVE_RTM_OP_NO_REG_ON_OUTPUT);
        return;
    }
    // The ref oterm stays that of `reg`.
    add_clone_to_pack_on_mac(retiming_operation, node, reg, DB_MAX_INPUT_PORT_TYPE, nullptr, pack_oterm);
}

// Tells whether logic reads the registered operand through one of the port's observable outputs. A
// port without an observable type has nothing to read and gives false.
bool RUVE_RTM::has_observable_fanout(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port) {
    const DB_OUTPUT_PORT_TYPE obs_type = CUT_MAC_UTIL::get_observable_port_type(port, false, false);
    if (obs_type == DB_MAX_OUTPUT_PORT_TYPE) return false;
    for (int bit = 0; bit < m_mac_port_width; ++bit) {
        CDB_ATOM_OTERM* obs = mac->get_output_term_by_type(obs_type, bit);
        if (obs && obs->has_fanout()) return true;
    }
    return false;
}

// Queues the register of one data port for unpacking and, with insert set, a logic cell register
// for each bit it held. Null stands for several cases: port not registered, no observable type,
// observable output in use, or no suitable bit. Not all of them set a failure code, so the caller
// adds one if the operation is still legal.
RUVE_RTM_REG* RUVE_RTM::build_mac_input_unpack_move_single_input(RUVE_RTM_OP* retiming_operation,
                                                                 CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port,
                                                                 bool insert) {
    if (!RUVE_CHECK(retiming_operation) || !RUVE_CHECK(node)) return nullptr;
    if (!CUT_MAC_UTIL::is_input_port_registered(node, port)) return nullptr;
    const DB_OUTPUT_PORT_TYPE obs_type = CUT_MAC_UTIL::get_observable_port_type(port, false, false);
    if (obs_type == DB_MAX_OUTPUT_PORT_TYPE) {
        RUVE_INTERNAL_ERROR("obs_type != ::DB_MAX_OUTPUT_PORT_TYPE");
        return nullptr;
    }
    // Unpacking removes the observable outputs; one that feeds logic would
    // leave its readers open.
    if (has_observable_fanout(node, port)) {
        retiming_operation->set_failure_code(RUVE_RTM_OP_UNRETIMEABLE_MAC_MULT);
        return nullptr;
    }
    RUVE_RTM_REG* first = nullptr;
    for (int bit = 0; bit < m_mac_port_width; ++bit) {
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port, bit);
        if (!iterm || !iterm->is_connected()) continue;
        CDB_ATOM_OTERM* obs_oterm = node->get_output_term_by_type(obs_type, bit);
        if (!obs_oterm) {
            RUVE_INTERNAL_ERROR("obs_oterm");
            continue;
        }
        // Observable outputs made by this run are not original registers.
        if (obs_oterm->get_id() < 0) continue;
        // The first usable bit makes the record that stands for the whole port and goes into the
        // unpack list. Later bits are merely compared with it, as in get_mac_output_reg, so a port
        // with 18 connected bits still gives one unpack record.
        if (!first) {
            first = new_mac_reg_record(node, DB_MAX_OUTPUT_PORT_TYPE, port);
            RUVE_RTM_MAC_PACK_INFO info;
            info.m_clock = CUT_MAC_UTIL::get_input_port_clock(node, port);
            info.m_clear = CUT_MAC_UTIL::get_input_port_clear(node, port);
            info.m_input_type = port;
            first->set_ref_oterm(obs_oterm)->set_pack_iterm(iterm)->set_mac_pack_info(info);
            retiming_operation->add_reg_to_unpack(first);
        } else {
            RUVE_RTM_REG* tmp_reg = first->get_clone();
            if (tmp_reg) {
                tmp_reg->set_ref_oterm(obs_oterm);
                int reason = 0;
                if (!are_registers_compatible(tmp_reg, first, &reason)) RUVE_INTERNAL_ERROR("What is this???");
                mem_delete_wrapper(tmp_reg);
            } else {
                RUVE_INTERNAL_ERROR("tmp_reg");
            }
        }
        // From here on the work is per bit. A clone of the port's record, with the same controls,
        // becomes a logic cell register in front of this input term; 18 unpacked bits give 18
        // inserts. When the register moves forward instead, nothing is inserted here.
        if (!insert) continue;
        RUVE_RTM_REG* reg_to_insert = first->get_clone();
        if (!reg_to_insert) {
            RUVE_INTERNAL_ERROR("reg_to_insert");
            retiming_operation->set_failure_code(RUVE_RTM_OP_NO_REG_ON_INPUT);
            continue;
        }
        if (!first->get_ref_oterm()) RUVE_INTERNAL_ERROR("ref_oterm");
        reg_to_insert->set_type(RUVE_RTM_REG_TYPE_LCELL_FF)->set_add_on_iterm(iterm);
        retiming_operation->add_reg_to_insert(reg_to_insert);
    }
    return first;
}

// Unpacks the registers of all data ports. Each port must yield a record: taking one operand's
// register and not the other's would multiply values of different cycles. The first port's record
// is returned as the pattern for a register on the output.
RUVE_RTM_REG* RUVE_RTM::build_mac_input_unpack_move(RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* node,
                                                    bool insert) {
    if (!RUVE_CHECK(retiming_operation) || !RUVE_CHECK(node)) return nullptr;
    RUVE_RTM_REG* first = nullptr;
    for (DB_INPUT_PORT_TYPE port : m_mac_mult_data_ports) {
        RUVE_RTM_REG* record = build_mac_input_unpack_move_single_input(retiming_operation, node, port, insert);
        if (!record) {
            // A code already set by the port step, such as UNRETIMEABLE_MAC_MULT for an observable
            // output in use, is kept because it gives the more exact cause.
            if (retiming_operation->is_legal()) retiming_operation->set_failure_code(RUVE_RTM_OP_NO_REG_ON_INPUT);
            continue;
        }
        if (!first) {
            first = record;
            continue;
        }
        // Moved forward, the input registers become one pipeline register:
        // the ports' registers must match.  Unpacked, each port keeps its
        // own record.
        if (!insert) are_registers_of_operation_compatible(retiming_operation, record, first);
    }
    return first;
}

// Queues one input register per data port, patterned on reg, which is the record just unpacked
// from the output of the same atom. That is why its clock and clear slots can be used again
// without a search: they are already wired in this block.
void RUVE_RTM::build_mac_input_pack_move(RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* node, RUVE_RTM_REG* reg) {
    const bool op_ok = RUVE_CHECK(retiming_operation);
    const bool node_ok = RUVE_CHECK(node);
    const bool reg_ok = RUVE_CHECK(reg);
    if (!op_ok || !node_ok || !reg_ok) return;
    const RUVE_RTM_MAC_PACK_INFO reg_info = reg->get_mac_pack_info();
    for (DB_INPUT_PORT_TYPE port : m_mac_mult_data_ports) {
        if (CUT_MAC_UTIL::is_input_port_registered(node, port)) {
            RUVE_INTERNAL_ERROR("!CUT_MAC_UTIL::is_input_port_registered(node, type)");
            retiming_operation->set_failure_code(RUVE_RTM_OP_REGISTERED_MAC_MULT);
            continue;
        }
        // Looks for the first connected bit and stops there, since one record stands for the whole
        // port. With bits 0 to 17 connected, the clone is placed on bit 0, and
        // pack_register_into_mac_iterm later walks the rest. A port with no connected bit gets no
        // register.
        for (int bit = 0; bit < m_mac_port_width; ++bit) {
            CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port, bit);
            if (!iterm || !iterm->is_connected()) continue;
            RUVE_RTM_REG* reg_to_pack = reg->get_clone();
            if (!reg_to_pack) {
                RUVE_INTERNAL_ERROR("reg_to_pack");
                retiming_operation->set_failure_code(RUVE_RTM_OP_NO_MAC_SECONDARY_SIGNAL);
                break;
            }
            RUVE_RTM_MAC_PACK_INFO info;
            info.m_clock = reg_info.m_clock;
            info.m_clear = reg_info.m_clear;
            info.m_input_type = port;
            reg_to_pack->set_pack_iterm(iterm)->set_mac_pack_info(info);
            retiming_operation->add_reg_to_pack(reg_to_pack);
            break;
        }
    }
}

// Common gate for a register found next to a block. not_found lets the caller say on which side it
// was missing. A register that exists but may not be moved is also queued for the demux pass, so a
// refusal can lead to a later attempt; reg_node may be null if found is false.
bool RUVE_RTM::is_found_register_movable(RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* reg_node, bool found,
                                         RUVE_RTM_OP_FAILURE_ENUM not_found) {
    if (!found) {
        retiming_operation->set_failure_code(not_found);
        return false;
    }
    if (!is_reg_node_good_for_retiming(reg_node)) {
        retiming_operation->set_failure_code(RUVE_RTM_OP_REG_NO_GOOD);
        insert_register_to_demux(reg_node);
        return false;
    }
    return true;
}

bool RUVE_RTM::is_register_packable_into_mac(RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* reg_node) {
    // A MAC register has a clock slot and a clear slot only: an active
    // synchronous clear (driven, or tied to VCC) would be lost.  The demux
    // pass folds it into a LUT, after which the register may pack.
    CDB_ATOM_ITERM* sclr = connected_input(reg_node, DB_SYNCH_CLEAR);
    if (!sclr || sclr->is_gnd()) return true;
    retiming_operation->set_failure_code(RUVE_RTM_OP_REG_NO_GOOD);
    insert_register_to_demux(reg_node);
    return false;
}

// Compares two records and turns a mismatch into a failure code of the operation: reason 1 for
// differing control signals, reason 2 for differing timing constraints. Many callers ignore the
// result and rely on that code. reason may be null; if given, it gets 0 for a match unless the
// comparison writes another value.
bool RUVE_RTM::are_registers_of_operation_compatible(RUVE_RTM_OP* retiming_operation, RUVE_RTM_REG* reg_1,
                                                     RUVE_RTM_REG* reg_2, int* reason) {
    int why = 0;
    const bool compatible = are_registers_compatible(reg_1, reg_2, &why);
    if (reason) *reason = why;
    if (compatible) return true;
    if (why == 1)
        retiming_operation->set_failure_code(RUVE_RTM_OP_REG_INCOMPATIBLE_SIGNALS);
    else if (why == 2)
        retiming_operation->set_failure_code(RUVE_RTM_OP_REG_INCOMPATIBLE_TIMING_CONSTRAINTS);
    else
        RUVE_INTERNAL_ERROR("What is this???");
    return false;
}

// Queues a clone of reg for packing on one side of mac. DB_MAX_INPUT_PORT_TYPE as input_type
// selects the output side and pack_oterm; another value selects that input port and pack_iterm.
// The unused term pointer is passed as null.
void RUVE_RTM::add_clone_to_pack_on_mac(RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* mac, RUVE_RTM_REG* reg,
                                        DB_INPUT_PORT_TYPE input_type, CDB_ATOM_ITERM* pack_iterm,
                                        CDB_ATOM_OTERM* pack_oterm) {
    RUVE_RTM_REG* reg_to_pack = reg->get_clone();
    if (!reg_to_pack) {
        RUVE_INTERNAL_ERROR("reg_to_pack");
        retiming_operation->set_failure_code(RUVE_RTM_OP_NO_MAC_SECONDARY_SIGNAL);
        return;
    }
    // Without a clock slot and a clear slot the register cannot live in the block. The clone has
    // not reached the operation at this point, so it must be deleted here; after add_reg_to_pack
    // the operation holds it.
    if (!find_or_create_secondary_signals_on_mac_for_reg(mac, reg_to_pack)) {
        retiming_operation->set_failure_code(RUVE_RTM_OP_NO_MAC_SECONDARY_SIGNAL);
        mem_delete_wrapper(reg_to_pack);
        return;
    }
    // The planned slots are read back and the port is added to them. Writing a fresh record here
    // would drop the slot numbers that were just found.
    RUVE_RTM_MAC_PACK_INFO info = reg_to_pack->get_mac_pack_info();
    if (input_type == DB_MAX_INPUT_PORT_TYPE) {
        info.m_output_type = DB_DATA_OUT;
        reg_to_pack->set_pack_oterm(pack_oterm);
    } else {
        info.m_input_type = input_type;
        reg_to_pack->set_pack_iterm(pack_iterm);
    }
    reg_to_pack->set_mac_pack_info(info);
    retiming_operation->add_reg_to_pack(reg_to_pack);
}

// Sends all registers in front of the block to the demux pass, also those whose controls agree
// with the template. They must end up alike to share the input registers, so treating just the odd
// one could leave the rest unequal to it.
void RUVE_RTM::insert_all_input_registers_to_demux_for_mac(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return;
    for (DB_INPUT_PORT_TYPE port : m_mac_mult_data_ports) {
        for (int bit = 0; bit < m_mac_port_width; ++bit) {
            CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port, bit);
            if (!iterm || !iterm->is_connected() || iterm->is_gnd()) continue;
            bool inverted = false;
            if (CDB_ATOM_NODE* reg_node = get_generic_reg_on_iterm_bwd(iterm, &inverted))
                insert_register_to_demux(reg_node);
        }
    }
}

// ---------------------------------------------------------------------------
// MAC clock slots and register packing
// ---------------------------------------------------------------------------

void RUVE_RTM::find_secondary_signals_on_mac_for_reg(CDB_ATOM_NODE* mac, RUVE_RTM_REG* reg,
                                                     int* clock_index_equiv_ret, int* clear_index_equiv_ret,
                                                     int* clock_index_empty_ret, int* clear_index_empty_ret) {
    // Reports, for clock and clear separately, a slot that already carries the register's signals
    // and the lowest free slot. The results must come in as -1: the free slots are written only
    // while negative, and what stays at -1 means "none". Nothing in the block is changed.
    bool ok = RUVE_CHECK(mac);
    if (!reg) {
        RUVE_INTERNAL_ERROR("reg");
        ok = false;
    }
    if (!clock_index_equiv_ret) RUVE_INTERNAL_ERROR("clock_index_equiv_ret");
    if (!clear_index_equiv_ret) RUVE_INTERNAL_ERROR("clear_index_equiv_ret");
    if (!clock_index_empty_ret) RUVE_INTERNAL_ERROR("clock_index_empty_ret");
    if (!clear_index_empty_ret) RUVE_INTERNAL_ERROR("clear_index_empty_ret");
    if (!ok || !clock_index_equiv_ret || !clear_index_equiv_ret || !clock_index_empty_ret || !clear_index_empty_ret)
        return;
    // The register's controls as its record captured them (a MAC register's
    // are those of its own slots).
    const RUVE_RTM_SIGNAL* reg_clock = reg->get_secondary_signal(DB_CLOCK);
    // A register without a connected clock cannot be packed. Returning with all four results
    // untouched makes the planning step fail as well.
    if (!reg_clock || !reg_clock->is_connected()) {
        RUVE_INTERNAL_ERROR("reg_clock_iterm");
        return;
    }
    const RUVE_RTM_SIGNAL* reg_ena = reg->get_secondary_signal(DB_CLOCK_ENABLE);
    const RUVE_RTM_SIGNAL* reg_clear = reg->get_secondary_signal(DB_CLEAR);
    const bool reg_has_enable = reg_ena && reg_ena->is_connected();
    const bool reg_has_clear = reg_clear && reg_clear->is_connected();
    // Example with four slots: slot 0 runs on another clock, slot 1 is open, slot 2 has the
    // register's clock and enable, and slot 3 is open. The matching slot is then 2 and the free
    // one 1. If several slots match, the last one is reported.
    for (int i = 0; i < m_mac_number_of_clocks; ++i) {
        const unsigned short index = static_cast<unsigned short>(i);
        CDB_ATOM_ITERM* clock_iterm = mac->get_input_term_by_type(DB_CLOCK, index);
        if (!clock_iterm || !clock_iterm->is_connected()) {
            if (*clock_index_empty_ret < 0) *clock_index_empty_ret = i;
        } else {
            CDB_ATOM_ITERM* ena_iterm = mac->get_input_term_by_type(DB_CLOCK_ENABLE, index);
            if (!ena_iterm) {
                RUVE_INTERNAL_ERROR("ena_iterm && ena_iterm->is_connected()");
            } else if (RUVE_RTM_SIGNAL::equivalent(clock_iterm, reg_clock)) {
                // A register without enable only shares a slot that is always
                // enabled (its enable open or tied to VCC).
                const bool enables_match =
                    reg_has_enable ? RUVE_RTM_SIGNAL::equivalent(ena_iterm, reg_ena)
                                   : (!ena_iterm->is_connected() || ena_iterm->is_vcc());
                if (enables_match) *clock_index_equiv_ret = i;
            }
        }
        // Clear slots are judged on their own, so a register may end up with clock slot 2 and
        // clear slot 0. A register without a clear matches no slot in use and therefore needs a
        // free one, which is tied to VCC when the register is packed.
        CDB_ATOM_ITERM* clear_iterm = mac->get_input_term_by_type(DB_CLEAR, index);
        if (!clear_iterm || !clear_iterm->is_connected()) {
            if (*clear_index_empty_ret < 0) *clear_index_empty_ret = i;
        } else if (reg_has_clear && RUVE_RTM_SIGNAL::equivalent(clear_iterm, reg_clear)) {
            *clear_index_equiv_ret = i;
        }
    }
}

void RUVE_RTM::create_secondary_signals_on_mac_for_reg(CDB_ATOM_NODE* mac, RUVE_RTM_REG* reg, int* clock_index,
                                                       int* clear_index, int clock_index_empty,
                                                       int clear_index_empty) {
    // Makes the input terms of a free slot where they do not exist yet, without connecting them.
    // An index that is already set on entry is left alone; otherwise it receives the free slot
    // once its terms are there, and stays negative if that fails.
    bool ok = RUVE_CHECK(mac);
    if (!reg) {
        RUVE_INTERNAL_ERROR("reg");
        ok = false;
    }
    if (!clock_index) RUVE_INTERNAL_ERROR("clock_index");
    if (!clear_index) RUVE_INTERNAL_ERROR("clear_index");
    if (!ok || !clock_index || !clear_index || !RUVE_CHECK(m_cdb_interface)) return;
    MEM_SEGMENT* segment = MEM_MANAGER::get_default_segment();
    const unsigned clock_width = CUT_MAC_UTIL::get_input_port_width(mac, DB_CLOCK);
    if (*clock_index < 0 && clock_index_empty >= 0 && clock_index_empty < m_mac_number_of_clocks) {
        const unsigned short index = static_cast<unsigned short>(clock_index_empty);
        CDB_ATOM_ITERM* clock_iterm = mac->get_input_term_by_type(DB_CLOCK, index);
        CDB_ATOM_ITERM* ena_iterm = mac->get_input_term_by_type(DB_CLOCK_ENABLE, index);
        if (!clock_iterm) {
            if (ena_iterm) RUVE_INTERNAL_ERROR("!ena_iterm");
            // The port must be wide enough to hold the index, and it must not shrink. For index 2
            // on a port of width 1 the new width is max(3, 1) = 3; for index 0 on a port of width
            // 2 it stays 2. Clock and enable get the same width, since they form one slot.
            const unsigned width = std::max(static_cast<unsigned>(index) + 1u, clock_width);
            m_cdb_interface->fsyn_set_input_port_width(mac, DB_CLOCK, width);
            m_cdb_interface->fsyn_set_input_port_width(mac, DB_CLOCK_ENABLE, width);
            clock_iterm = m_cdb_interface->fsyn_create_new_iterm(segment, nullptr, mac, DB_CLOCK, index);
            if (!clock_iterm) RUVE_INTERNAL_ERROR("clock_iterm");
            if (!ena_iterm) ena_iterm = m_cdb_interface->fsyn_create_new_iterm(segment, nullptr, mac, DB_CLOCK_ENABLE, index);
        }
        if (!ena_iterm) RUVE_INTERNAL_ERROR("ena_iterm");
        if (clock_iterm && ena_iterm) *clock_index = clock_index_empty;
    }
    if (*clear_index < 0 && clear_index_empty >= 0 && clear_index_empty < m_mac_number_of_clocks) {
        const unsigned short index = static_cast<unsigned short>(clear_index_empty);
        CDB_ATOM_ITERM* clear_iterm = mac->get_input_term_by_type(DB_CLEAR, index);
        if (!clear_iterm) {
            // The clock width is read again here, as the step above may have raised it. The clear
            // port thus becomes at least as wide as the clock port.
            const unsigned width = std::max(static_cast<unsigned>(index) + 1u,
                                            CUT_MAC_UTIL::get_input_port_width(mac, DB_CLOCK));
            m_cdb_interface->fsyn_set_input_port_width(mac, DB_CLEAR, width);
            clear_iterm = m_cdb_interface->fsyn_create_new_iterm(segment, nullptr, mac, DB_CLEAR, index);
            if (!clear_iterm) RUVE_INTERNAL_ERROR("clear_iterm");
        }
        if (clear_iterm) *clear_index = clear_index_empty;
    }
}

// Chooses the clock and clear slots for reg on mac and stores them in its pack info, replacing
// what was there, including the port. Despite the name, no terms are created at this point. False
// means that one of the two slots is missing, and reg is then unchanged.
bool RUVE_RTM::find_or_create_secondary_signals_on_mac_for_reg(CDB_ATOM_NODE* mac, RUVE_RTM_REG* reg) {
    if (!RUVE_CHECK(mac) || !reg) {
        if (!reg) RUVE_INTERNAL_ERROR("reg");
        return false;
    }
    int clock_equiv = -1, clear_equiv = -1, clock_empty = -1, clear_empty = -1;
    find_secondary_signals_on_mac_for_reg(mac, reg, &clock_equiv, &clear_equiv, &clock_empty, &clear_empty);
    // The slots are only planned here: the terms of a free slot are made when
    // the register is packed, so that an operation refused after this step
    // leaves the block as it was.
    auto planned = [this](int equiv, int empty) {
        // A slot already carrying the signals comes before a free one, so free slots are kept for
        // other clocks. Match 2 and free 1 give 2; no match and free 1 give 1; neither gives -1
        // and the register is refused.
        if (equiv >= 0) return equiv;
        return empty >= 0 && empty < m_mac_number_of_clocks ? empty : -1;
    };
    const int clock = planned(clock_equiv, clock_empty);
    const int clear = planned(clear_equiv, clear_empty);
    if (clock < 0 || clear < 0) return false;
    RUVE_RTM_MAC_PACK_INFO info;
    info.m_clock = clock;
    info.m_clear = clear;
    reg->set_mac_pack_info(info);
    return true;
}

// Carries out the slot plan: makes missing terms, wires clock, enable and clear if the slot is
// still open, and assigns the slots to the port the register is packed on. The plan is checked
// before the first change to the block, so a bad slot number leaves it as it was.
void RUVE_RTM::connect_secondary_signals_on_mac_for_reg(CDB_ATOM_NODE* mac, RUVE_RTM_REG* reg) {
    bool ok = RUVE_CHECK(mac);
    if (!reg) {
        RUVE_INTERNAL_ERROR("reg");
        ok = false;
    }
    if (!ok || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_cdb_interface)) return;
    const RUVE_RTM_MAC_PACK_INFO info = reg->get_mac_pack_info();
    const bool clock_ok = info.m_clock >= 0 && info.m_clock < m_mac_number_of_clocks;
    const bool clear_ok = info.m_clear >= 0 && info.m_clear < m_mac_number_of_clocks;
    if (!clock_ok) RUVE_INTERNAL_ERROR("clock_index >= 0 && clock_index < m_mac_number_of_clocks");
    if (!clear_ok) RUVE_INTERNAL_ERROR("clear_index >= 0 && clear_index < m_mac_number_of_clocks");
    if (!clock_ok || !clear_ok) return;
    const RUVE_RTM_SIGNAL* reg_clock = reg->get_secondary_signal(DB_CLOCK);
    if (!reg_clock) {
        RUVE_INTERNAL_ERROR("reg_clock_iterm");
        return;
    }
    // The terms of a planned free slot are made now (a slot in use has them).
    int clock_made = -1, clear_made = -1;
    // Both indexes go in as -1 so that the helper looks at the planned slots. It makes terms just
    // where they are absent, which makes the call harmless for a slot in use. Its results are not
    // needed, as the terms are fetched again below.
    create_secondary_signals_on_mac_for_reg(mac, reg, &clock_made, &clear_made, info.m_clock, info.m_clear);
    CDB_ATOM_ITERM* mac_clock_iterm = mac->get_input_term_by_type(DB_CLOCK, static_cast<unsigned short>(info.m_clock));
    CDB_ATOM_ITERM* mac_ena_iterm =
        mac->get_input_term_by_type(DB_CLOCK_ENABLE, static_cast<unsigned short>(info.m_clock));
    CDB_ATOM_ITERM* mac_clear_iterm = mac->get_input_term_by_type(DB_CLEAR, static_cast<unsigned short>(info.m_clear));
    if (!mac_clock_iterm) RUVE_INTERNAL_ERROR("mac_clock_iterm");
    if (!mac_ena_iterm) RUVE_INTERNAL_ERROR("mac_ena_iterm");
    if (!mac_clear_iterm) RUVE_INTERNAL_ERROR("mac_clear_iterm");
    if (!mac_clock_iterm || !mac_ena_iterm || !mac_clear_iterm) return;
    // Connects `mac_iterm` as the register's control `signal` is: to its
    // source with its terminal settings, or to its constant; a control not
    // in use reads as VCC.
    auto connect_like = [this](CDB_ATOM_ITERM* mac_iterm, const RUVE_RTM_SIGNAL* signal) {
        if (signal && signal->get_source()) {
            m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(signal->get_source(), mac_iterm);
            ITERM_FLAGS flags = signal->get_flags();
            m_net_util->restore_iterm_flags(flags, mac_iterm);
        } else if (signal && signal->is_gnd()) {
            m_cdb_interface->fsyn_set_gnd(mac_iterm);
        } else {
            m_cdb_interface->fsyn_set_vcc(mac_iterm);
        }
    };
    // A connected slot is shared and must not be rewired, as other ports may run on it. This also
    // covers two records of one operation that were planned on the same free slot, such as both
    // data ports of a multiplier: the first wires it and the second finds it connected.
    if (!mac_clock_iterm->is_connected()) {
        if (!reg_clock->get_source()) {
            RUVE_INTERNAL_ERROR("src_oterm");
            return;
        }
        connect_like(mac_clock_iterm, reg_clock);
        // An enable can be connected, for example to a constant, while its clock is still open.
        // That old connection has to go before the register's own enable is attached.
        if (mac_ena_iterm->is_connected())
            m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(mac_ena_iterm, CDB_NET_ITERM::CONNECT_OPEN);
        connect_like(mac_ena_iterm, reg->get_secondary_signal(DB_CLOCK_ENABLE));
    }
    set_mac_port_clock(mac, info);
    if (!mac_clear_iterm->is_connected()) connect_like(mac_clear_iterm, reg->get_secondary_signal(DB_CLEAR));
    set_mac_port_clear(mac, info);
}

void RUVE_RTM::set_mac_port_clock(CDB_ATOM_NODE* mac, const RUVE_RTM_MAC_PACK_INFO& pack_info) {
    set_mac_port_slot(mac, pack_info, false);
}

void RUVE_RTM::set_mac_port_clear(CDB_ATOM_NODE* mac, const RUVE_RTM_MAC_PACK_INFO& pack_info) {
    set_mac_port_slot(mac, pack_info, true);
}

// Assigns a clock or clear slot to exactly one port, input or output. pack_info must name one side
// and hold the DB_MAX value for the other; naming both or neither is an internal error and changes
// nothing. clear chooses which of the two slot numbers is used.
void RUVE_RTM::set_mac_port_slot(CDB_ATOM_NODE* mac, const RUVE_RTM_MAC_PACK_INFO& pack_info, bool clear) {
    if (!RUVE_CHECK(mac) || !RUVE_CHECK(m_cdb_interface)) return;
    const int slot = clear ? pack_info.m_clear : pack_info.m_clock;
    if (pack_info.m_input_type == DB_MAX_INPUT_PORT_TYPE) {
        if (pack_info.m_output_type == DB_MAX_OUTPUT_PORT_TYPE) {
            RUVE_INTERNAL_ERROR("pack_info.m_output_type != DB_MAX_OUTPUT_PORT_TYPE");
            return;
        }
        if (clear)
            m_cdb_interface->fsyn_set_output_port_clear(mac, pack_info.m_output_type, slot);
        else
            m_cdb_interface->fsyn_set_output_port_clock(mac, pack_info.m_output_type, slot);
        return;
    }
    if (pack_info.m_output_type != DB_MAX_OUTPUT_PORT_TYPE) {
        RUVE_INTERNAL_ERROR("pack_info.m_output_type == DB_MAX_OUTPUT_PORT_TYPE");
        return;
    }
    if (clear)
        m_cdb_interface->fsyn_set_input_port_clear(mac, pack_info.m_input_type, slot);
    else
        m_cdb_interface->fsyn_set_input_port_clock(mac, pack_info.m_input_type, slot);
}

// Sends a record to the input or the output path, with the input term asked first. Input registers
// exist on multipliers only, while the output path takes both kinds of MAC atom and checks that
// itself.
void RUVE_RTM::pack_single_register(RUVE_RTM_REG* reg) {
    if (!RUVE_CHECK(reg)) return;
    if (CDB_ATOM_ITERM* iterm = reg->get_pack_iterm()) {
        CDB_ATOM_NODE* node = iterm->get_my_node();
        if (!node || !node->is_mac_mult()) {
            RUVE_INTERNAL_ERROR("node->is_mac_mult()");
            return;
        }
        pack_register_into_mac_iterm(reg);
        return;
    }
    if (!reg->get_pack_oterm()) {
        RUVE_INTERNAL_ERROR("oterm");
        return;
    }
    pack_register_into_mac_oterm(reg);
}

void RUVE_RTM::pack_registers(RUVE_RTM_OP* retiming_operation) {
    if (RUVE_CHECK(retiming_operation))
        for_each_reg(retiming_operation->get_regs_to_pack(), &RUVE_RTM::pack_single_register);
}

// Makes the block's data outputs registered. Connecting the slots also sets the port's clock and
// clear, which is what registers it; the rest records where the register came from.
void RUVE_RTM::pack_register_into_mac_oterm(RUVE_RTM_REG* reg) {
    if (!RUVE_CHECK(reg)) return;
    CDB_ATOM_OTERM* pack_oterm = reg->get_pack_oterm();
    CDB_ATOM_NODE* mac = pack_oterm ? pack_oterm->get_my_node() : nullptr;
    if (!is_mac(mac)) {
        RUVE_INTERNAL_ERROR("node->is_mac_mult() || node->is_mac_out()");
        return;
    }
    RUVE_DEBUG.msg(2, "Packing output registers into MAC < %d >", mac->get_id());
    connect_secondary_signals_on_mac_for_reg(mac, reg);
    CDB_ATOM_OTERM* ref_oterm = reg->get_ref_oterm();
    if (!ref_oterm) {
        RUVE_INTERNAL_ERROR("ref_oterm");
        return;
    }
    for (int bit = 0; bit < m_mac_port_width; ++bit) {
        CDB_ATOM_OTERM* oterm = mac->get_output_term_by_type(DB_DATA_OUT, bit);
        if (!oterm) continue;
        // The output now plays the part of the original register's output. Its origin is recorded
        // and the timing assignments are copied, so that constraints set on the original still
        // apply to the packed bit.
        set_parent_regout(oterm, ref_oterm);
        if (m_api) m_api->copy_oterm_timing_assignment(ref_oterm, oterm);
    }
}

// Makes one data input port registered and gives each connected bit an observable output, the term
// that stands for the register of that bit. Later unpacking looks for these outputs and uses them
// as the reference of the registers it makes.
void RUVE_RTM::pack_register_into_mac_iterm(RUVE_RTM_REG* reg) {
    if (!RUVE_CHECK(reg) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_cdb_interface)) return;
    CDB_ATOM_ITERM* pack_iterm = reg->get_pack_iterm();
    CDB_ATOM_NODE* mac = pack_iterm ? pack_iterm->get_my_node() : nullptr;
    if (!mac || !mac->is_mac_mult()) {
        RUVE_INTERNAL_ERROR("node->is_mac_mult()");
        return;
    }
    const RUVE_RTM_MAC_PACK_INFO info = reg->get_mac_pack_info();
    RUVE_DEBUG.msg(2, "Packing input registers into MAC < %d > , TYPE < %s >", mac->get_id(),
                   port_name(info.m_input_type));
    connect_secondary_signals_on_mac_for_reg(mac, reg);
    if (info.m_input_type != DB_DATA_A && info.m_input_type != DB_DATA_B) {
        RUVE_INTERNAL_ERROR("pack_info.m_input_type == ::DB_DATA_A || pack_info.m_input_type == ::DB_DATA_B");
        return;
    }
    const DB_OUTPUT_PORT_TYPE obs_type = CUT_MAC_UTIL::get_observable_port_type(info.m_input_type, false, false);
    if (obs_type == DB_MAX_OUTPUT_PORT_TYPE) {
        RUVE_INTERNAL_ERROR("obs_type != ::DB_MAX_OUTPUT_PORT_TYPE");
        return;
    }
    CDB_ATOM_NODE* reg_node = reg->get_node();
    if (!reg_node) {
        RUVE_INTERNAL_ERROR("reg_node");
        return;
    }
    // The observable outputs are named after the register that is being packed, so that the packed
    // bits can be traced back to it.
    HDB_INSTANCE_NAME* base_name = reg_node->get_instance_name();
    if (!base_name) {
        RUVE_INTERNAL_ERROR("base_name");
        return;
    }
    CDB_ATOM_OTERM* ref_oterm = reg->get_ref_oterm();
    const bool logging = m_cdb_interface->is_logging();
    for (int bit = 0; bit < m_mac_port_width; ++bit) {
        const unsigned short index = static_cast<unsigned short>(bit);
        CDB_ATOM_ITERM* iterm = mac->get_input_term_by_type(info.m_input_type, index);
        // Open bits get no observable output. With 18 of the port's bits connected, 18 outputs are
        // made or reused.
        if (!iterm || !iterm->is_connected()) continue;
        CDB_ATOM_OTERM* obs_regout = mac->get_output_term_by_type(obs_type, index);
        if (!obs_regout) {
            // Creating the term has no counterpart in the change log, so it is reported as an
            // unlogged edit. This is the reason why the moves that pack input registers are
            // refused while a log is written.
            m_cdb_interface->report_unlogged_edit();
            obs_regout = mac->create_output_term(MEM_MANAGER::get_default_segment(), obs_type, bit);
            if (!obs_regout) {
                RUVE_INTERNAL_ERROR("obs_regout");
                continue;
            }
            mac->insert_type_unsafe_unordered_fanout_term(obs_regout);
            HDB_INSTANCE_NAME* oterm_name = m_net_util->create_instance_name(base_name, "OBS");
            if (!oterm_name) {
                RUVE_INTERNAL_ERROR("oterm_name");
            } else {
                if (logging && m_cdb_interface->get_log()) m_cdb_interface->get_log()->log_set_instance_name(obs_regout, oterm_name);
                obs_regout->set_instance_name(oterm_name);
            }
        }
        if (!ref_oterm) {
            RUVE_INTERNAL_ERROR("ref_oterm");
            continue;
        }
        set_parent_regout(obs_regout, ref_oterm);
        if (m_api) m_api->copy_oterm_timing_assignment(ref_oterm, obs_regout);
    }
}

// Removes the output register from a block. Setting the clock and clear slots of the port to -1 is
// all it takes; the terms and wiring of the slots stay, since other ports may use them. The port
// must still be registered at this point.
void RUVE_RTM::unpack_register_from_mac_oterm(RUVE_RTM_REG* reg) {
    if (!RUVE_CHECK(reg) || !RUVE_CHECK(m_cdb_interface)) return;
    CDB_ATOM_OTERM* pack_oterm = reg->get_pack_oterm();
    CDB_ATOM_NODE* mac = pack_oterm ? pack_oterm->get_my_node() : nullptr;
    if (!is_mac(mac)) {
        RUVE_INTERNAL_ERROR("node->is_mac_mult() || node->is_mac_out()");
        return;
    }
    if (!CUT_MAC_UTIL::is_output_port_registered(mac, DB_DATA_OUT)) {
        RUVE_INTERNAL_ERROR("CUT_MAC_UTIL::is_output_port_registered(node, ::DB_DATA_OUT)");
        return;
    }
    RUVE_DEBUG.msg(2, "Unpacking output registers from MAC < %d >", mac->get_id());
    m_cdb_interface->fsyn_set_output_port_clock(mac, DB_DATA_OUT, -1);
    m_cdb_interface->fsyn_set_output_port_clear(mac, DB_DATA_OUT, -1);
}

// Removes the register of one input port together with its observable outputs. It relies on the
// check in build_mac_input_unpack_move_single_input that nothing reads those outputs, because
// their terms are deleted here.
void RUVE_RTM::unpack_register_from_mac_iterm(RUVE_RTM_REG* reg) {
    if (!RUVE_CHECK(reg) || !RUVE_CHECK(m_cdb_interface)) return;
    CDB_ATOM_ITERM* pack_iterm = reg->get_pack_iterm();
    CDB_ATOM_NODE* mac = pack_iterm ? pack_iterm->get_my_node() : nullptr;
    if (!mac || !mac->is_mac_mult()) {
        RUVE_INTERNAL_ERROR("node->is_mac_mult()");
        return;
    }
    const DB_INPUT_PORT_TYPE type = reg->get_mac_pack_info().m_input_type;
    if (type == DB_MAX_INPUT_PORT_TYPE) {
        RUVE_INTERNAL_ERROR("type != ::DB_MAX_INPUT_PORT_TYPE");
        return;
    }
    if (!CUT_MAC_UTIL::is_input_port_registered(mac, type)) {
        RUVE_INTERNAL_ERROR("CUT_MAC_UTIL::is_input_port_registered(node, type)");
        return;
    }
    RUVE_DEBUG.msg(2, "Unpacking input registers from MAC < %d > , TYPE < %s >", mac->get_id(), port_name(type));
    m_cdb_interface->fsyn_set_input_port_clock(mac, type, -1);
    m_cdb_interface->fsyn_set_input_port_clear(mac, type, -1);
    const DB_OUTPUT_PORT_TYPE obs_type = CUT_MAC_UTIL::get_observable_port_type(type, false, false);
    for (int bit = 0; bit < m_mac_port_width; ++bit) {
        const unsigned short index = static_cast<unsigned short>(bit);
        // A register made from this term keeps its own output as its root.
        if (CDB_ATOM_OTERM* obs = mac->get_output_term_by_type(obs_type, index)) forget_regout(obs);
        m_cdb_interface->fsyn_remove_unordered_fanout_term(mac, obs_type, index);
    }
}

// Tests the conditions on which the pack and unpack steps would stop, without changing anything.
// Those steps report an error and return midway, so a bad record found there would leave the
// operation half done. Empty lists are valid.
bool RUVE_RTM::are_mac_registers_of_operation_valid(RUVE_RTM_OP* retiming_operation) {
    if (!RUVE_CHECK(retiming_operation)) return false;
    for (RUVE_RTM_REG* reg : retiming_operation->get_regs_to_pack()) {
        CDB_ATOM_NODE* mac = reg ? packed_atom(reg) : nullptr;
        if (!is_mac(mac)) return false;
        const RUVE_RTM_MAC_PACK_INFO info = reg->get_mac_pack_info();
        // Slot numbers must lie within the block: with four clock slots, 0 to 3 pass, and -1 or 4
        // fail. The clear slot is held to the same count.
        if (info.m_clock < 0 || info.m_clock >= m_mac_number_of_clocks) return false;
        if (info.m_clear < 0 || info.m_clear >= m_mac_number_of_clocks) return false;
        // The clock needs a real source, since a free slot is wired from it; a clock tied to a
        // constant would stop the connect step after its terms were made.
        const RUVE_RTM_SIGNAL* reg_clock = reg->get_secondary_signal(DB_CLOCK);
        if (!reg_clock || !reg_clock->get_source()) return false;
        // An input register needs a multiplier and a port that has an observable type, because
        // packing creates one such output per connected bit.
        if (reg->get_pack_iterm() &&
            (!mac->is_mac_mult() || CUT_MAC_UTIL::get_observable_port_type(info.m_input_type, false, false) ==
                                        DB_MAX_OUTPUT_PORT_TYPE))
            return false;
    }
    for (RUVE_RTM_REG* reg : retiming_operation->get_regs_to_unpack()) {
        CDB_ATOM_NODE* mac = reg ? packed_atom(reg) : nullptr;
        if (!is_mac(mac)) return false;
        // What is to be unpacked must still be registered. The input side also needs a named port
        // with an observable type, as its outputs are removed by that type; the output side needs
        // just a registered data output.
        if (reg->get_pack_iterm()) {
            const DB_INPUT_PORT_TYPE type = reg->get_mac_pack_info().m_input_type;
            if (!mac->is_mac_mult() || type == DB_MAX_INPUT_PORT_TYPE ||
                !CUT_MAC_UTIL::is_input_port_registered(mac, type) ||
                CUT_MAC_UTIL::get_observable_port_type(type, false, false) == DB_MAX_OUTPUT_PORT_TYPE)
                return false;
        } else if (!CUT_MAC_UTIL::is_output_port_registered(mac, DB_DATA_OUT)) {
            return false;
        }
    }
    return true;
}
