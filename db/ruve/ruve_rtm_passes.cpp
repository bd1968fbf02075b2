// New register retiming: the passes that end every iteration.  The demux
// pass rewrites registers whose synchronous controls stopped a move into
// plain registers behind a multiplexer LUT; the split pass copies LUTs whose
// few fanout registers disagree in their controls, one copy per group.
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_rtm.h"
#include "suite/cdb/cdb.h"
#include "suite/cdb/cdb_lutmask.h"
#include "suite/mem/mem.h"

namespace {

// Kind of modification of the don't-touch query for a register or LUT
// output (the host's number).
constexpr e_AMM_ATOM_MOD_OPS RTM_DONT_TOUCH_OP = 5;
// A LUT with more fanout terms than this is never split.
constexpr size_t SPLIT_MAX_FANOUTS = 4;

// The ids of the netlist's atoms in netlist order (the passes add atoms
// while they walk).
std::vector<int> netlist_ids(RUVE_API* api) {
    std::vector<int> ids;
    // Without an API or a netlist the error is reported and the list comes back empty, so the
    // callers' loops do nothing and their counts stay 0.
    CDB_ATOM_NETLIST* netlist = api ? api->get_atom_netlist() : nullptr;
    if (!netlist) {
        RUVE_INTERNAL_ERROR("m_atom_netlist");
        return ids;
    }
    for (CDB_ATOM_NODE* node : *netlist)
        if (node) ids.push_back(node->get_id());
    return ids;
}

// Whether the register port counts in the demux mode: an active control, or
// the data input, which takes part whenever a control does.  A synchronous
// load tied to GND is inactive, and so is synchronous data without an
// active load; data and synchronous data that are open read the open value
// 0, which the mask takes as a constant.
bool is_demux_port_active(CDB_ATOM_NODE* reg, DB_INPUT_PORT_TYPE port, bool load_active) {
    // Clock enable and synchronous clear fall to the default case and count as soon as their term
    // is connected. A tie counts too, and its constant is folded into the mask later. The two load
    // ports follow load_active together, so a mode holds both of their bits or neither.
    switch (port) {
        case DB_REGIN: return true;
        case DB_SYNCH_LOAD:
        case DB_SYNCH_DATA: return load_active;
        default: {
            CDB_ATOM_ITERM* iterm = reg->get_input_term_by_type(port, 0);
            return iterm && iterm->is_connected();
        }
    }
}

// Puts an atom a pass made into the chip map at the location of the atom
// it was made beside, so that what later moves build next to it is placed.
void place_beside(RUVE_API* api, CDB_ATOM_NODE* node, CDB_ATOM_NODE* reference) {
    // Without a chip map there is no placement to keep, and the new atom is left without a
    // location.
    if (RUVE_CHIP_MAP* chip_map = api->get_fsyn_chip_map())
        chip_map->set_node_location_as_same(node->get_id(), reference->get_id());
}

// Opens every synchronous control term of `reg` still in use (after a
// demux only the inactive ones are), clearing the mark a GND tie leaves.
void open_synchronous_controls(RUVE_NET_UTIL* net_util, RUVE_CDB_INTERFACE* wrapper, CDB_ATOM_NODE* reg) {
    for (DB_INPUT_PORT_TYPE port : {DB_CLOCK_ENABLE, DB_SYNCH_CLEAR, DB_SYNCH_DATA, DB_SYNCH_LOAD}) {
        CDB_ATOM_ITERM* iterm = reg->get_input_term_by_type(port, 0);
        if (!iterm || !iterm->is_connected()) continue;
        net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
        if (iterm->is_inverted()) wrapper->fsyn_clear_invert(iterm);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// End of the iteration
// ---------------------------------------------------------------------------

int RUVE_RTM::end_of_iter_operations() {
    // The demux runs first because it changes what the splitter sees. A LUT that fed a demuxed
    // register's data input now feeds the new multiplexer LUT, so the splitter puts that fanout in
    // group 0 instead of grouping it by the register's controls.
    RUVE_RTM_DEMUX demux(m_api, m_lutmask_index_complemented);
    RUVE_RTM_SPLIT split(m_api);
    split.set_secondary_and_asynchronous_signals(&m_register_secondary_signals, &m_register_asynchronous_signals);
    const int demuxed = demux.demux_nodes(&m_registers_to_demux);
    const int copies = split.split_nodes(&m_nodes_to_split);
    // The sum mixes registers made plain with LUT copies made. It is 0 only when neither pass
    // counted a change.
    return demuxed + copies;
}

// ---------------------------------------------------------------------------
// Demux pass
// ---------------------------------------------------------------------------

RUVE_RTM_DEMUX::RUVE_RTM_DEMUX(RUVE_API* fsyn_api, bool mirror_lutmask)
    : m_fsyn_api(fsyn_api), m_net_util(nullptr), m_fsyn_cdb_interface(nullptr),
      m_lutmask_index_complemented(mirror_lutmask) {
    if (!fsyn_api) {
        RUVE_INTERNAL_ERROR("fsyn_api");
    } else {
        m_net_util = fsyn_api->get_fsyn_net_util();
        m_fsyn_cdb_interface = fsyn_api->get_fsyn_cdb_interface();
        if (!m_net_util) RUVE_INTERNAL_ERROR("m_net_util");
        if (!m_fsyn_cdb_interface) RUVE_INTERNAL_ERROR("m_fsyn_cdb_interface");
    }
    // Each register port has a fixed LUT input, and the mask constants rely on this assignment.
    // DATA_B is left out on purpose: it is kept for the register's own output, which demux_node
    // connects when the enable bit is set.
    m_reg_to_comb_port_map = {{DB_REGIN, DB_DATA_A},
                              {DB_CLOCK_ENABLE, DB_DATA_C},
                              {DB_SYNCH_CLEAR, DB_DATA_D},
                              {DB_SYNCH_DATA, DB_DATA_E},
                              {DB_SYNCH_LOAD, DB_DATA_F}};
    // One bit per port, so a mode is the sum of the active ports. Data with an active load gives 1
    // + 8 + 16 = 25, and adding a clock enable gives 27. The 2 is also tested directly in
    // demux_node as the enable bit.
    m_port_to_bit_map = {{DB_REGIN, 1}, {DB_CLOCK_ENABLE, 2}, {DB_SYNCH_CLEAR, 4}, {DB_SYNCH_DATA, 8}, {DB_SYNCH_LOAD, 16}};
}

RUVE_RTM_DEMUX::~RUVE_RTM_DEMUX() {
    m_reg_to_comb_port_map.clear();
    m_port_to_bit_map.clear();
}

// The list owns its signals. It is cleared after the deletes, so a second call finds nothing to
// free. In demux_node every return after the list is filled has to come through here.
void RUVE_RTM_DEMUX::free_signals(SIGNAL_LIST* signals) {
    if (!signals) return;
    for (RUVE_RTM_SIGNAL* signal : *signals)
        if (signal) mem_delete_wrapper(signal);
    signals->clear();
}

// The valid modes are the data bit 1 plus each non-empty choice of enable (2), clear (4) and the
// load pair (8 + 16 = 24). Mode 1 alone is left out because it needs no LUT; demux_node handles it
// before asking here. Each mode listed must have a mask in get_mux_lutmask_for_mode.
bool RUVE_RTM_DEMUX::is_valid_demux_mode(int mode) {
    return mode == 3 || mode == 5 || mode == 7 || mode == 25 || mode == 27 || mode == 29 || mode == 31;
}

// Filters candidates before demux_node: a flip-flop with at least one connected synchronous
// control, no live asynchronous load and an output that may be touched. It edits nothing.
bool RUVE_RTM_DEMUX::is_node_demuxable(CDB_ATOM_NODE* reg_node) {
    if (!RUVE_CHECK(reg_node)) return false;
    if (!reg_node->is_lcell_ff()) return false;
    int controls = 0;
    for (DB_INPUT_PORT_TYPE port : {DB_CLOCK_ENABLE, DB_SYNCH_CLEAR, DB_SYNCH_DATA, DB_SYNCH_LOAD}) {
        CDB_ATOM_ITERM* iterm = reg_node->get_input_term_by_type(port, 0);
        // This counts connected terms, not active ones. A register whose only control is a load
        // tied to GND therefore passes, gets mode 1 in demux_node and just has its terms opened.
        if (iterm && iterm->is_connected()) ++controls;
    }
    CDB_ATOM_ITERM* aload = reg_node->get_input_term_by_type(DB_ASYNCH_LOAD, 0);
    // The multiplexer only reproduces synchronous behaviour, so a register with an asynchronous
    // load is refused unless that load is tied to GND.
    if (aload && aload->is_connected() && !aload->is_gnd()) return false;
    if (controls == 0) return false;
    CDB_ATOM_OTERM* regout = reg_node->get_output_term_by_type(DB_REG_OUT, 0);
    if (!regout) return false;
    return !(m_fsyn_api && m_fsyn_api->is_oterm_dont_touch(regout, RTM_DONT_TOUCH_OP));
}

int RUVE_RTM_DEMUX::demux_nodes(const std::set<int>* node_ids) {
    RUVE_DEBUG.msg(2, "Running the Demuxer...");
    int demuxed = 0;
    // A null set means the whole netlist, while an empty set means no work at all. Ids are looked
    // up again at each step, and one that no longer gives an atom is skipped.
    if (node_ids) {
        for (int id : *node_ids) {
            CDB_ATOM_NODE* node = m_fsyn_api ? m_fsyn_api->get_atom_from_int_id(id) : nullptr;
            if (!node || !is_node_demuxable(node)) continue;
            if (demux_node(node)) ++demuxed;
        }
    } else {
        demuxed = demux_netlist();
    }
    RUVE_DEBUG.msg(2, "Demuxed < %d > nodes", demuxed);
    return demuxed;
}

int RUVE_RTM_DEMUX::demux_netlist() {
    int demuxed = 0;
    // The ids are collected before the first edit, so LUTs inserted by demux_node cannot disturb
    // the walk and are not visited themselves.
    for (int id : netlist_ids(m_fsyn_api)) {
        CDB_ATOM_NODE* node = m_fsyn_api->get_atom_from_int_id(id);
        if (!node || !is_node_demuxable(node)) continue;
        if (!demux_node(node)) continue;
        ++demuxed;
        m_fsyn_api->fsyn_debug_checkpoint(__FILE__, __LINE__, false);
    }
    return demuxed;
}

// The bit is ORed into the mode, so the caller has to start from 0. A port without a bit reports
// an error and leaves the mode as it was.
void RUVE_RTM_DEMUX::set_demux_mode_for_iterm_type(int* demux_mode_ret, DB_INPUT_PORT_TYPE type) {
    if (!RUVE_CHECK(demux_mode_ret)) return;
    auto found = m_port_to_bit_map.find(type);
    if (found == m_port_to_bit_map.end()) {
        RUVE_INTERNAL_ERROR("m_port_to_bit_map.find(type) != m_port_to_bit_map.end()");
        return;
    }
    *demux_mode_ret |= found->second;
}

void RUVE_RTM_DEMUX::create_vector_of_signals_and_mode_for_node(CDB_ATOM_NODE* reg_node, SIGNAL_LIST* input_signals_ret,
                                                                int* demux_mode_ret) {
    // The three checks are evaluated separately so that each null argument is reported, not just
    // the first one.
    const bool node_ok = RUVE_CHECK(reg_node);
    const bool signals_ok = RUVE_CHECK(input_signals_ret);
    const bool mode_ok = RUVE_CHECK(demux_mode_ret);
    if (!node_ok || !signals_ok || !mode_ok) return;
    // Asked once for the register, because the answer decides both the load and the synchronous
    // data port in the loop below.
    const bool load_active = RUVE_NET_UTIL::is_synch_load_active(reg_node);
    for (const auto& entry : m_reg_to_comb_port_map) {
        if (!is_demux_port_active(reg_node, entry.first, load_active)) continue;
        // An open term gives a signal without source or tie: the constant 0.
        CDB_ATOM_ITERM* iterm = reg_node->get_input_term_by_type(entry.first, 0);
        // The new signal belongs to the caller's list. The list and the mode are extended
        // together, so every bit in the mode has its signal for the mask fix and the wiring later.
        input_signals_ret->push_back(mem_new_wrapper<RUVE_RTM_SIGNAL>(__FILE__, entry.first, iterm));
        set_demux_mode_for_iterm_type(demux_mode_ret, entry.first);
    }
}

// A mask is indexed with DATA_A as bit 0 up to DATA_F as bit 5. In mode 3 the repeated byte 0xAC
// gives 0xC, the feedback B, while the enable C is 0, and 0xA, the data A, while it is 1. Inputs
// that a mode does not use make no difference to its mask, so they can stay unconnected.
unsigned long long RUVE_RTM_DEMUX::get_mux_lutmask_for_mode(int mode) {
    unsigned long long mask = 0;
    // The masks keep the register's priorities. In mode 7 the pattern 0x0CAC has 0x0C in the half
    // where the clear D is 1: the value is held while the enable is off and becomes 0 only when it
    // is on. In mode 29 the clear also wins over the load, since both D = 1 parts of the upper
    // half are 0x00.
    switch (mode) {
        case 3: mask = 0xACACACACACACACACull; break;
        case 5: mask = 0x00AA00AA00AA00AAull; break;
        case 7: mask = 0x0CAC0CAC0CAC0CACull; break;
        case 25: mask = 0xFFFF0000AAAAAAAAull; break;
        case 27: mask = 0xFCFC0C0CACACACACull; break;
        case 29: mask = 0x00FF000000AA00AAull; break;
        case 31: mask = 0x0CFC0C0C0CAC0CACull; break;
        default: RUVE_INTERNAL_ERROR("Invalid demuxing mode!"); return 0;
    }
    // The constants above are written for plain indexing. With complemented indexing the mask is
    // mirrored here, and fix_lutmask_for_constant_and_inverted_inputs has to swap its constants to
    // match.
    if (!m_lutmask_index_complemented) return mask;
    CDB_LUTMASK lutmask(6, mask);
    lutmask.mirror_mask();
    return lutmask.get_value();
}

// Makes the mask independent of one input by copying the half that belongs to the constant over
// the other half. With the byte 0xAC and index 2, constant 1 copies the upper nibble down and
// gives 0xAA, while constant 0 copies the lower nibble up and gives 0xCC. A bad index or constant
// returns the mask unchanged.
CDB_LUTMASK RUVE_RTM_DEMUX::push_constant_in_lutmask(CDB_LUTMASK mask, int index, int constant) {
    const int mask_size = mask.get_num_inputs();
    if (!(constant == 0 || constant == 1)) {
        RUVE_INTERNAL_ERROR("constant == 0 || constant == 1");
        return mask;
    }
    if (!(index >= 0 && index < mask_size)) {
        RUVE_INTERNAL_ERROR("index >= 0 && index < mask_size");
        return mask;
    }
    CDB_LUTMASK result = mask;
    // Entries that differ only in this bit form a pair, and both entries of a pair end up with the
    // value read from the chosen side.
    const int bit = 1 << index;
    for (int i = 0; i < mask.get_num_entries(); ++i) {
        if (constant == 1)
            result.set_bit(i & ~bit, mask.get_bit(i | bit));
        else
            result.set_bit(i | bit, mask.get_bit(i & ~bit));
    }
    return result;
}

// Folds inversions and constants into the mask so that the LUT inputs can be wired plain and ties
// need no input. In mode 7, a clear tied to GND turns 0x0CAC into 0xACAC, the mask of mode 3, and
// an enable tied to VCC turns it into 0x00AA, the mask of mode 5.
void RUVE_RTM_DEMUX::fix_lutmask_for_constant_and_inverted_inputs(unsigned long long* lutmask_ret,
                                                                 SIGNAL_LIST* input_signals) {
    const bool mask_ok = lutmask_ret != nullptr;
    const bool signals_ok = input_signals != nullptr;
    if (!mask_ok) RUVE_INTERNAL_ERROR("lutmask_ret");
    if (!signals_ok) RUVE_INTERNAL_ERROR("input_signals");
    if (!mask_ok || !signals_ok) return;
    CDB_LUTMASK mask(6, *lutmask_ret);
    for (RUVE_RTM_SIGNAL* signal : *input_signals) {
        if (!signal) {
            RUVE_INTERNAL_ERROR("signal");
            continue;
        }
        auto found = m_reg_to_comb_port_map.find(signal->get_type());
        if (found == m_reg_to_comb_port_map.end()) {
            RUVE_INTERNAL_ERROR("m_reg_to_comb_port_map.find(reg_type) != m_reg_to_comb_port_map.end()");
            continue;
        }
        // The LUT data ports are used as consecutive numbers, so the distance from DATA_A is the
        // input's bit position in the mask index.
        const int index = static_cast<int>(found->second) - static_cast<int>(DB_DATA_A);
        // A tie's inversion flag only tells GND from VCC.
        if (signal->get_source() && signal->get_flags().m_invert) mask.invert_input(index);
        // In a mirrored mask the entries for an input at 1 lie where its index bit is 0, so the
        // pushed constant is the complement of the tie. Inverting an input swaps the two halves
        // and needs no such adjustment.
        if (signal->is_vcc()) mask = push_constant_in_lutmask(mask, index, m_lutmask_index_complemented ? 0 : 1);
        // An open input reads 0, as a GND tie does.
        if (signal->is_gnd() || !signal->is_connected())
            mask = push_constant_in_lutmask(mask, index, m_lutmask_index_complemented ? 1 : 0);
    }
    *lutmask_ret = mask.get_value();
}

// Moves the active inputs from the register to the LUT. A driven signal gets a LUT input at its
// mapped port, while a tie gets none because the mask absorbs it. In both cases the register's
// term is then opened, including the data input, which demux_node reconnects to the LUT output.
void RUVE_RTM_DEMUX::create_iterms_for_new_node(CDB_ATOM_NODE* mux_node, CDB_ATOM_NODE* reg_node,
                                                SIGNAL_LIST* input_signals) {
    const bool mux_ok = mux_node != nullptr;
    const bool reg_ok = reg_node != nullptr;
    const bool signals_ok = input_signals != nullptr;
    if (!mux_ok) RUVE_INTERNAL_ERROR("mux_node");
    if (!reg_ok) RUVE_INTERNAL_ERROR("reg_node");
    if (!signals_ok) RUVE_INTERNAL_ERROR("input_signals");
    if (!mux_ok || !reg_ok || !signals_ok || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_fsyn_cdb_interface)) return;
    for (RUVE_RTM_SIGNAL* signal : *input_signals) {
        if (!signal) continue;
        CDB_ATOM_ITERM* reg_iterm = reg_node->get_input_term_by_type(signal->get_type(), 0);
        // An open port (the constant 0 in the mask) needs no LUT input.
        if (!signal->is_connected()) continue;
        if (!reg_iterm) {
            RUVE_INTERNAL_ERROR("reg_iterm");
            continue;
        }
        if (signal->get_source()) {
            CDB_ATOM_ITERM* mux_iterm = m_net_util->create_iterm(mux_node, m_reg_to_comb_port_map[signal->get_type()]);
            if (!mux_iterm) {
                RUVE_INTERNAL_ERROR("mux_iterm");
            } else {
                m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(signal->get_source(), mux_iterm);
                ITERM_FLAGS flags = signal->get_flags();
                // Restoring the flags brings the register term's inversion along with the rest, so
                // it has to be cleared again just below. If it stayed, the signal would be
                // inverted twice, once at the pin and once in the mask.
                m_net_util->restore_iterm_flags(flags, mux_iterm);
                // The mask carries the inversion.
                if (mux_iterm->is_inverted()) m_fsyn_cdb_interface->fsyn_clear_invert(mux_iterm);
            }
        } else if (!(signal->is_gnd() || signal->is_vcc())) {
            RUVE_INTERNAL_ERROR("signal->is_gnd() || signal->is_vcc()");
        }
        m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(reg_iterm, CDB_NET_ITERM::CONNECT_OPEN);
    }
}

// Collects the active inputs, checks that the rewrite can be done, then builds the LUT, moves the
// inputs to it and drives the register's data from it. It returns true also when opening inactive
// terms was enough, so the result counts rewritten registers and not new LUTs.
bool RUVE_RTM_DEMUX::demux_node(CDB_ATOM_NODE* reg_node) {
    if (!reg_node) {
        RUVE_INTERNAL_ERROR("reg_node");
        return false;
    }
    if (!reg_node->is_lcell_ff()) {
        RUVE_INTERNAL_ERROR("reg_node->is_lcell_ff()");
        return false;
    }
    if (!RUVE_CHECK(m_fsyn_api) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_fsyn_cdb_interface)) return false;
    SIGNAL_LIST signals;
    int mode = 0;
    // The signals have to be gathered before any edit, because create_iterms_for_new_node opens
    // the very terms they are built from.
    create_vector_of_signals_and_mode_for_node(reg_node, &signals, &mode);
    RUVE_DEBUG.msg(2, "   Demuxing node < %d > in mode < %d >", reg_node->get_id(), mode);
    // Everything the rewrite needs is checked before the first edit: a mode
    // without a mask would drive the register with a constant.
    CDB_ATOM_ITERM* datain = reg_node->get_input_term_by_type(DB_REGIN, 0);
    CDB_ATOM_OTERM* regout = reg_node->get_output_term_by_type(DB_REG_OUT, 0);
    if (mode == m_port_to_bit_map[DB_REGIN]) {
        // No active control: the inactive terms are opened and the register
        // is plain without a LUT.
        open_synchronous_controls(m_net_util, m_fsyn_cdb_interface, reg_node);
        free_signals(&signals);
        return true;
    }
    // An open data input without a term gets one for the LUT to drive.
    if (!datain && reg_node->has_input_port(DB_REGIN) && is_valid_demux_mode(mode))
        datain = m_net_util->create_iterm(reg_node, DB_REGIN);
    bool ok = true;
    if (!is_valid_demux_mode(mode)) {
        RUVE_INTERNAL_ERROR("Invalid demuxing mode!");
        ok = false;
    } else if (!datain) {
        RUVE_INTERNAL_ERROR("datain");
        ok = false;
    } else if ((mode & 2) && !regout) {
        RUVE_INTERNAL_ERROR("regout");
        ok = false;
    }
    if (!ok) {
        free_signals(&signals);
        return false;
    }
    // If no node comes back, the register's controls are still in place and only the signal list
    // has to be freed.
    CDB_ATOM_NODE* mux_node = m_net_util->create_node(reg_node);
    if (!mux_node) {
        RUVE_INTERNAL_ERROR("mux_node");
        free_signals(&signals);
        return false;
    }
    CDB_ATOM_OTERM* combout = m_net_util->create_oterm(mux_node, mux_node, DB_COMB_OUT, nullptr);
    m_fsyn_api->insert_atom(mux_node, reg_node, RUVE_RDB_TABLE_ACTION_RETIMED, DB_MAX_OUTPUT_PORT_TYPE, true, nullptr);
    place_beside(m_fsyn_api, mux_node, reg_node);
    create_iterms_for_new_node(mux_node, reg_node, &signals);
    // What is left here are controls that did not enter the mode. In mode 3, for example, a load
    // tied to GND and its synchronous data had no signal, so create_iterms_for_new_node passed
    // them by.
    open_synchronous_controls(m_net_util, m_fsyn_cdb_interface, reg_node);
    unsigned long long lutmask = get_mux_lutmask_for_mode(mode);
    // The mask is completed before it is set, since it must match the plain wiring just made. The
    // signal list is still needed here and can only be freed afterwards.
    fix_lutmask_for_constant_and_inverted_inputs(&lutmask, &signals);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(mux_node, CDB_LUTMASK(6, lutmask), false);
    // The register's data input now takes the LUT, plain.
    if (datain->is_connected())
        m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(datain, CDB_NET_ITERM::CONNECT_OPEN);
    if (combout) {
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(combout, datain);
    } else {
        RUVE_INTERNAL_ERROR("combout");
    }
    // The old inversion of the data input, or the mark of a tie, is already in the mask. Left on
    // the term, it would invert the multiplexer's output.
    if (datain->is_inverted()) m_fsyn_cdb_interface->fsyn_clear_invert(datain);
    // The delay chain and global settings described the old data source. The input is now driven
    // by an ordinary LUT output, so they are reset.
    m_fsyn_cdb_interface->fsyn_reset_delay_chain(datain, DB_PAD_TO_CORE);
    m_fsyn_cdb_interface->fsyn_set_connected_to_delay_chain(datain, DB_PAD_TO_CORE, false);
    if (datain->get_global_type() != 0)
        m_fsyn_cdb_interface->fsyn_set_global(datain, static_cast<CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM>(0));
    // Tests the clock enable bit. The masks of modes 3, 7, 27 and 31 select DATA_B while the
    // enable is off, so without this connection the register would lose its value. The missing
    // output term was ruled out before the first edit.
    if (mode & 2) {
        // The enable's feedback: the LUT holds the register's value while
        // the enable is off.
        CDB_ATOM_ITERM* iterm_fb = mux_node->get_input_term_by_type(DB_DATA_B, 0);
        if (!iterm_fb) iterm_fb = m_net_util->create_iterm(mux_node, DB_DATA_B);
        if (!iterm_fb)
            RUVE_INTERNAL_ERROR("iterm_fb");
        else
            m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(regout, iterm_fb);
    }
    free_signals(&signals);
    return true;
}

// ---------------------------------------------------------------------------
// Split pass
// ---------------------------------------------------------------------------

RUVE_RTM_SPLIT::RUVE_RTM_SPLIT(RUVE_API* fsyn_api)
    : m_fsyn_api(fsyn_api), m_net_util(nullptr), m_fsyn_cdb_interface(nullptr) {
    if (!fsyn_api) {
        RUVE_INTERNAL_ERROR("fsyn_api");
        return;
    }
    m_net_util = fsyn_api->get_fsyn_net_util();
    m_fsyn_cdb_interface = fsyn_api->get_fsyn_cdb_interface();
    if (!m_net_util) RUVE_INTERNAL_ERROR("m_net_util");
    if (!m_fsyn_cdb_interface) RUVE_INTERNAL_ERROR("m_fsyn_cdb_interface");
}

RUVE_RTM_SPLIT::~RUVE_RTM_SPLIT() {
    m_register_secondary_signals.clear();
    m_register_asynchronous_signals.clear();
}

// The lists are copied, so the caller's vectors need not outlive this object. A null list reports
// an error and keeps the earlier contents. This has to be called before split_nodes, which reports
// an error for each empty list but carries on.
void RUVE_RTM_SPLIT::set_secondary_and_asynchronous_signals(const std::vector<DB_INPUT_PORT_TYPE>* secondary_signals,
                                                            const std::vector<DB_INPUT_PORT_TYPE>* asynchronous_signals) {
    if (!secondary_signals)
        RUVE_INTERNAL_ERROR("secondary_signals");
    else
        m_register_secondary_signals = *secondary_signals;
    if (!asynchronous_signals)
        RUVE_INTERNAL_ERROR("asynchronous_signals");
    else
        m_register_asynchronous_signals = *asynchronous_signals;
}

// Accepts a combinational cell outside any carry chain whose output exists and may be touched. A
// copy would stand outside the chain, so chain members are refused. Fanout count and global
// readers are judged later, in split_node.
bool RUVE_RTM_SPLIT::is_node_splittable(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    if (!node->is_lcell_comb()) return false;
    if (!RUVE_CHECK(m_net_util) || m_net_util->is_lcell_part_of_a_carry_chain(node)) return false;
    CDB_ATOM_OTERM* combout = node->get_output_term_by_type(DB_COMB_OUT, 0);
    if (!combout) return false;
    return !(m_fsyn_api && m_fsyn_api->is_oterm_dont_touch(combout, RTM_DONT_TOUCH_OP));
}

// Returns the number of copies, not of LUTs split: one LUT with three groups adds 2. As in the
// demux pass, a null set selects the whole netlist.
int RUVE_RTM_SPLIT::split_nodes(const std::set<int>* node_ids) {
    if (m_register_secondary_signals.empty()) RUVE_INTERNAL_ERROR("m_register_secondary_signals.size() > 0");
    if (m_register_asynchronous_signals.empty()) RUVE_INTERNAL_ERROR("m_register_asynchronous_signals.size() > 0");
    RUVE_DEBUG.msg(2, "Running the Splitter...");
    int copies = 0;
    if (node_ids) {
        for (int id : *node_ids) {
            CDB_ATOM_NODE* node = m_fsyn_api ? m_fsyn_api->get_atom_from_int_id(id) : nullptr;
            if (node && is_node_splittable(node)) copies += split_node(node);
        }
    } else {
        copies = split_netlist();
    }
    RUVE_DEBUG.msg(2, "Split < %d > nodes", copies);
    return copies;
}

int RUVE_RTM_SPLIT::split_netlist() {
    int copies = 0;
    // Copies made during the walk are not in this list, so a fresh copy is not examined again in
    // the same walk.
    for (int id : netlist_ids(m_fsyn_api)) {
        CDB_ATOM_NODE* node = m_fsyn_api->get_atom_from_int_id(id);
        if (node && is_node_splittable(node)) copies += split_node(node);
    }
    return copies;
}

// Sorts the fanouts into groups and lets create_duplicates give each group its own LUT. Group 0
// holds everything that is not register data; registers with equivalent controls share a number
// from 1 up. Two matching registers, one differing register and one LUT give groups 1, 1, 2 and 0,
// hence two copies and the original.
int RUVE_RTM_SPLIT::split_node(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return 0;
    }
    CDB_ATOM_OTERM* combout = node->get_output_term_by_type(DB_COMB_OUT, 0);
    if (!combout || !combout->has_fanout()) return 0;
    ITERM_TO_CLUSTER_MAP iterm_to_cluster_map;
    REG_TO_CLUSTER_MAP reg_to_cluster_map;
    int next_cluster = 1;
    bool global_fanout = false;
    const std::vector<CDB_ATOM_ITERM*> fanouts = combout->get_fanouts();
    for (CDB_ATOM_ITERM* fanout : fanouts) {
        if (fanout->get_global_type() != 0) global_fanout = true;
        CDB_ATOM_NODE* fnode = fanout->get_my_node();
        if (!fnode) {
            RUVE_INTERNAL_ERROR("fnode");
            continue;
        }
        bool register_data = false;
        if (fnode->is_lcell_ff()) {
            if (fanout->get_port_type() == DB_REGIN || fanout->is_used_as(DB_REGIN)) {
                register_data = true;
            } else if (fanout->get_port_type() == DB_SYNCH_DATA || fanout->is_used_as(DB_SYNCH_DATA)) {
                // Synchronous data counts as the register's data only when the load is tied to
                // VCC, because then it is what the register takes at each load. With a load that
                // can switch, the fanout stays in group 0.
                CDB_ATOM_ITERM* sload = fnode->get_input_term_by_type(DB_SYNCH_LOAD, 0);
                register_data = sload && sload->is_vcc();
            }
        }
        if (!register_data) {
            iterm_to_cluster_map[fanout] = 0;
            continue;
        }
        RUVE_RTM_REG* reg = mem_new_wrapper<RUVE_RTM_REG>(__FILE__, fnode, &m_register_secondary_signals);
        int cluster = -1;
        // A register is compared with the one that opened each group, and the first equivalent
        // group takes it. With at most a few groups per LUT that may be split, a linear search is
        // enough.
        for (const auto& entry : reg_to_cluster_map) {
            if (RUVE_RTM_REG::equivalent(reg, entry.first, &m_register_secondary_signals)) {
                cluster = entry.second;
                break;
            }
        }
        if (cluster >= 0) {
            // Only the register object that opens a group is kept, owned by reg_to_cluster_map
            // until free_reg_to_cluster_map. One that joins an existing group has served its
            // comparison and is deleted at once.
            mem_delete_wrapper(reg);
        } else {
            cluster = next_cluster++;
            reg_to_cluster_map.emplace_back(reg, cluster);
        }
        iterm_to_cluster_map[fanout] = cluster;
    }
    int copies = 0;
    // One global reader keeps the whole LUT unsplit, and so does a fifth fanout term of any kind.
    // The grouping has been done by then, so the map is freed on both paths.
    if (!global_fanout && fanouts.size() <= SPLIT_MAX_FANOUTS) copies = create_duplicates(&iterm_to_cluster_map);
    free_reg_to_cluster_map(&reg_to_cluster_map);
    return copies;
}

// Walks the fanouts once. The group of the first usable fanout keeps the original LUT, and each
// further group gets a copy when its first member turns up. With all fanouts in one group nothing
// is copied.
int RUVE_RTM_SPLIT::create_duplicates(ITERM_TO_CLUSTER_MAP* iterm_to_cluster_map) {
    if (!iterm_to_cluster_map) {
        RUVE_INTERNAL_ERROR("iterm_to_cluster_map");
        return 0;
    }
    if (!RUVE_CHECK(m_fsyn_api) || !RUVE_CHECK(m_net_util)) return 0;
    std::map<int, CDB_ATOM_OTERM*> cluster_to_oterm;
    int copies = 0;
    bool first = true;
    for (const auto& entry : *iterm_to_cluster_map) {
        CDB_ATOM_ITERM* iterm = entry.first;
        if (!iterm) {
            RUVE_INTERNAL_ERROR("iterm");
            continue;
        }
        // Each fanout is moved only in its own turn, so its source here is still the original
        // output. Copies are therefore made from the original and not from one another.
        CDB_ATOM_OTERM* src_oterm = iterm->get_source();
        if (!src_oterm) {
            RUVE_INTERNAL_ERROR(first ? "original_oterm" : "src_oterm");
            continue;
        }
        if (first) {
            first = false;
            // Entering the original output under this group lets later members of the same group
            // find it and stay where they are.
            cluster_to_oterm[entry.second] = src_oterm;
            continue;
        }
        auto found = cluster_to_oterm.find(entry.second);
        CDB_ATOM_OTERM* dup_oterm = nullptr;
        if (found != cluster_to_oterm.end()) {
            dup_oterm = found->second;
            if (!dup_oterm) {
                RUVE_INTERNAL_ERROR("dup_oterm");
                continue;
            }
        } else {
            CDB_ATOM_NODE* src_node = src_oterm->get_my_node();
            if (!src_node) {
                RUVE_INTERNAL_ERROR("src_node");
                continue;
            }
            const DB_OUTPUT_PORT_TYPE usage = src_oterm->get_port_type();
            CDB_ATOM_NODE* new_node = m_fsyn_api->duplicate_oterm(src_node, usage, true);
            if (!new_node) {
                RUVE_INTERNAL_ERROR("new_node");
                // When no copy can be made the fanout stays on the original output. The group has
                // no entry yet, so its next member tries again.
                continue;
            }
            m_fsyn_api->insert_atom(new_node, src_node, RUVE_RDB_TABLE_ACTION_DUPLICATE, usage, true, nullptr);
            place_beside(m_fsyn_api, new_node, src_node);
            dup_oterm = new_node->get_output_term_by_type(usage, 0);
            if (!dup_oterm) {
                RUVE_INTERNAL_ERROR("dup_oterm");
                continue;
            }
            // Recorded so that the remaining members of the group share this copy instead of each
            // making one.
            cluster_to_oterm[entry.second] = dup_oterm;
            ++copies;
            RUVE_DEBUG.msg(2, "Created split node < %d > from < %d >", new_node->get_id(), src_node->get_id());
            m_fsyn_api->fsyn_debug_checkpoint(__FILE__, __LINE__, false);
        }
        // The fanout belongs to the group that keeps the original and is already connected
        // correctly.
        if (dup_oterm == src_oterm) continue;
        // The old connection is opened before the new one is made, since an input term has a
        // single source.
        m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(dup_oterm, iterm);
    }
    return copies;
}

void RUVE_RTM_SPLIT::free_reg_to_cluster_map(REG_TO_CLUSTER_MAP* reg_to_cluster_map) {
    if (!reg_to_cluster_map) {
        RUVE_INTERNAL_ERROR("reg_to_cluster_map");
        return;
    }
    // The map owns the register objects kept by split_node, one for each group numbered from 1.
    // Group 0 has none, as its fanouts are not compared.
    for (auto& entry : *reg_to_cluster_map) {
        if (!entry.first) {
            RUVE_INTERNAL_ERROR("reg");
            continue;
        }
        mem_delete_wrapper(entry.first);
    }
    reg_to_cluster_map->clear();
}
