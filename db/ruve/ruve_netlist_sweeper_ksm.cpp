// The netlist sweeper's rules for the kesmin family (51): one atom holds a
// 4-input LUT and a register.  The LUT's data C position is served by the
// carry input, the register's synchronous data (they share the pin) or
// DB_DATA_C; in qfbk mode (atom bit 3) the register output feeds it back.
#include "db/ruve/ruve_netlist_sweeper_ksm.h"

#include <algorithm>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_global.h"
#include "suite/cdb/cdb.h"
#include "suite/mem/mem.h"

namespace {

// Modification code of the collapser's don't-touch queries.
constexpr e_AMM_ATOM_MOD_OPS AMM_OP_COLLAPSE = 11;
// The kesmin carry inputs besides DB_CARRY_IN, the register cascade input and
// the further carry outputs.
constexpr DB_INPUT_PORT_TYPE KSM_CARRY_IN_1 = DB_INPUT_PORT_TYPE(103);
constexpr DB_INPUT_PORT_TYPE KSM_CARRY_IN_2 = DB_INPUT_PORT_TYPE(104);
constexpr DB_INPUT_PORT_TYPE KSM_REGISTER_CASCADE_IN = DB_INPUT_PORT_TYPE(166);
constexpr DB_OUTPUT_PORT_TYPE KSM_CARRY_OUT_1 = DB_OUTPUT_PORT_TYPE(43);
constexpr DB_OUTPUT_PORT_TYPE KSM_CARRY_OUT_2 = DB_OUTPUT_PORT_TYPE(44);

bool connected(const CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    return RUVE_NET_UTIL::is_connected(node->get_input_term_by_type(port, 0));
}

bool drives_fanout(const CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port) {
    return cdb_is_connected(node->get_output_term_by_type(port, 0));
}

// The three carry inputs are treated alike because each of them claims the LUT's data C position,
// which then cannot carry another signal.
bool any_carry_in_connected(const CDB_ATOM_NODE* node) {
    return connected(node, DB_CARRY_IN) || connected(node, KSM_CARRY_IN_1) || connected(node, KSM_CARRY_IN_2);
}

// A term matches by its own port type or by a further usage recorded on it, because one pin can
// serve two ports at once, such as data C and synchronous data. A null term matches nothing.
template <class TERM, class PORT>
bool used_as(const TERM* term, PORT port) {
    return term && (term->get_port_type() == port || term->is_used_as(port));
}

}  // namespace

// ---------------------------------------------------------------------------
// Node remover
// ---------------------------------------------------------------------------

bool RUVE_NETLIST_SWEEPER_KSM::is_node_supported_by_node_remover(CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return false;
    // The removal code below can only drop register and comb outputs, so cells of a chain or in
    // arithmetic mode are left alone.
    if (!m_fsyn_net_util->is_lcell(node) || m_fsyn_net_util->is_lcell_part_of_a_chain(node) ||
        m_fsyn_net_util->is_in_arithmetic_mode(node))
        return false;
    // Without an environment no node counts as preserved.
    RUVE_ENV* env = m_fsyn_api->get_ruve_env();
    return !(env && env->is_node_preserved(node));
}

// Static so that remove_nodes can pass it as a function pointer; the cast is unchecked, so sweeper
// must be a kesmin sweeper. The two partial cases edit the node here, while REMOVE_NODE is
// returned with the atom still in place.
RUVE_NETLIST_SWEEPER::REMOVAL_DECISION RUVE_NETLIST_SWEEPER_KSM::removal_decision(RUVE_NETLIST_SWEEPER* sweeper,
                                                                                  CDB_ATOM_NODE* curr_node) {
    RUVE_NETLIST_SWEEPER_KSM* self = static_cast<RUVE_NETLIST_SWEEPER_KSM*>(sweeper);
    if (self->m_fsyn_api->get_base_family_code() != 51) RUVE_INTERNAL_ERROR("DEV_FAMILY_KESMIN == family");
    // The cheapest refuting test first: a cell with an output whose every
    // output drives something is kept whatever the tests below say (no
    // output is removable then), and those tests only read the netlist.
    if (curr_node) {
        // has_output is needed for a cell without outputs: all_drive would still be true for it,
        // yet such a cell must go on to the tests below, where it can be removed.
        bool has_output = false;
        bool all_drive = true;
        for (const CDB_ATOM_OTERM* oterm : curr_node->get_output_terms()) {
            if (!oterm) continue;
            has_output = true;
            if (!oterm->has_fanout()) {
                all_drive = false;
                break;
            }
        }
        if (has_output && all_drive) return KEEP_NODE;
    }
    // A null node skips the shortcut above and is refused here by the check inside the support
    // test.
    if (!self->is_node_supported_by_node_remover(curr_node)) return KEEP_NODE;
    CDB_ATOM_OTERM* regout = nullptr;
    CDB_ATOM_OTERM* combout = nullptr;
    for (CDB_ATOM_OTERM* oterm : curr_node->get_output_terms()) {
        if (!oterm) continue;
        // An output used as neither register nor comb output, such as a carry out, keeps the whole
        // cell.
        const DB_OUTPUT_PORT_TYPE usage = oterm->get_any_usage_as();
        if (usage == DB_REG_OUT)
            regout = oterm;
        else if (usage == DB_COMB_OUT)
            combout = oterm;
        else
            return KEEP_NODE;
    }
    const bool regout_removable = regout && self->is_oterm_removable(regout);
    const bool combout_removable = combout && self->is_oterm_removable(combout);
    // A missing output is no obstacle: a cell with only a removable comb output goes, and so does
    // one without outputs. In the two cases that follow, both outputs therefore exist and exactly
    // one of them is removable.
    if ((!regout || regout_removable) && (!combout || combout_removable)) {
        self->report_dont_touch_removal(curr_node);
        return REMOVE_NODE;
    }
    if (regout && !regout_removable && combout_removable) {
        RUVE_DEBUG.msg(100, "Removing zero-fanout combout of node %d", curr_node->get_id());
        self->remove_combout_oterm_and_possibly_lut_for_kesmin(combout, curr_node);
        return REMOVED_COMBOUT;
    }
    if (regout_removable && combout && !combout_removable) {
        RUVE_DEBUG.msg(100, "Removing zero-fanout regout of node %d", curr_node->get_id());
        self->remove_regout_oterm_and_register_for_kesmin(regout, curr_node);
        return REMOVED_REGOUT;
    }
    // What is left has an output that must stay and no second one to drop, for example a lone
    // register output that is not removable.
    return KEEP_NODE;
}

int RUVE_NETLIST_SWEEPER_KSM::remove_nodes() { return remove_nodes_with(&removal_decision); }

int RUVE_NETLIST_SWEEPER_KSM::legalize_netlist() { return 0; }

void RUVE_NETLIST_SWEEPER_KSM::remove_combout_oterm_and_possibly_lut_for_kesmin(CDB_ATOM_OTERM* oterm,
                                                                                CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(oterm)) return;
    m_fsyn_api->modify_atom(node);
    // Taken before any edit, so the decision further down to clear the LUT rests on the cell as it
    // was found.
    const bool lut_feeds_register = m_fsyn_net_util->is_lut_feeding_register(node);
    if (is_a_kesmin_qfbk_node(node)) {
        // The register output fed the LUT's data C position; without the comb
        // output the cell leaves that mode.
        RUVE_ASSERT(!lut_feeds_register);
        RUVE_DEBUG.msg(100, "Unsetting QFBK for node %d before removing combout", node->get_id());
        m_fsyn_cdb_interface->fsyn_clear_bit(node, CDB_ATOM_BIT_QFBK);
        // Data C needs a new reading once the feedback is gone: the carry input if the cell has
        // that term, connected or not, and otherwise the data pin.
        if (node->get_input_term_by_type(DB_CARRY_IN, 0))
            m_fsyn_cdb_interface->fsyn_set_bit(node, CDB_ATOM_BIT_DATAC_IS_CIN);
        else
            m_fsyn_cdb_interface->fsyn_set_bit(node, CDB_ATOM_BIT_DATAC_IS_DATA);
    }
    // The detached term comes back to this code, which has to free it; null means there was
    // nothing to detach.
    if (CDB_ATOM_OTERM* detached = node->replace_output_term_by_type(nullptr, DB_COMB_OUT))
        mem_delete_wrapper(detached);
    if (!lut_feeds_register) {
        RUVE_DEBUG.msg(100, "Removing LUT for node %d", node->get_id());
        // The flag of a kesmin mask write is atom bit 28: the write keeps the
        // data C choice made above.
        m_fsyn_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(node, CDB_LUTMASK(m_max_lut_inputs, 0),
                                                                    node->test_bit(CDB_ATOM_BIT_DATAC_IS_CIN));
        // The inputs go after the mask has been zeroed, so this call meets a LUT that depends on
        // none of them.
        m_fsyn_net_util->remove_unused_lut_inputs(node);
    }
}

// Strips the register side and leaves the LUT with its comb output. The steps are ordered: the
// name is settled first, then the register output is freed, then the control and data inputs that
// served only the register are dropped.
void RUVE_NETLIST_SWEEPER_KSM::remove_regout_oterm_and_register_for_kesmin(CDB_ATOM_OTERM* oterm, CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(oterm)) return;
    m_fsyn_api->modify_atom(node);
    if (CDB_ATOM_KSM_LCELL* cell = dynamic_cast<CDB_ATOM_KSM_LCELL*>(node)) {
        // This matters only when the output about to be freed is the one that names the atom;
        // otherwise the cell would go on taking its name from a deleted term.
        if (cell->takes_name_from_register_output() && cell->get_register_output() == oterm) {
            // The atom is named after its register; it takes the comb output's
            // name instead.  These edits go around the change log.
            if (m_fsyn_cdb_interface && m_fsyn_cdb_interface->is_logging()) {
                m_fsyn_cdb_interface->report_unlogged_edit();
                RUVE_INTERNAL_ERROR("Should not need to log a change of a node name in current code");
            }
            cell->release_register_naming();
            CDB_ATOM_OTERM* combout = node->get_output_term_by_type(DB_COMB_OUT, 0);
            if (node->has_output_port(DB_COMB_OUT) && combout) node->set_instance_name(combout->get_instance_name());
            // The last tie to the register output is cut only after the new name has been copied.
            cell->release_register_output_as_name_source();
        }
    }
    if (CDB_ATOM_OTERM* detached = node->replace_output_term_by_type(nullptr, DB_REG_OUT))
        mem_delete_wrapper(detached);
    m_fsyn_net_util->unconnect_register_control_signals(node);
    if (connected(node, KSM_REGISTER_CASCADE_IN))
        m_fsyn_net_util->use_m_fsyn_cdb_interface_replace_input_term_by_type(node, nullptr, KSM_REGISTER_CASCADE_IN);
    // Synchronous data is preferred over asynchronous data, and only the first term found is
    // handled. An unconnected one needs no further work.
    CDB_ATOM_ITERM* data = node->get_input_term_by_type(DB_SYNCH_DATA, 0);
    if (!data) data = node->get_input_term_by_type(DB_ASYNCH_DATA, 0);
    if (!data || !data->is_connected()) return;
    if (data->is_used_as(DB_DATA_C)) {
        // Shared with the LUT's data C input: only the register's uses go.
        if (data->is_used_as(DB_SYNCH_DATA)) m_fsyn_cdb_interface->fsyn_clear_usage_as(data, DB_SYNCH_DATA);
        if (data->is_used_as(DB_ASYNCH_DATA)) m_fsyn_cdb_interface->fsyn_clear_usage_as(data, DB_ASYNCH_DATA);
        return;
    }
    m_fsyn_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(data, CDB_NET_ITERM::CONNECT_OPEN);
    // The port is read from data while the term is still on the node; the call then takes the term
    // off.
    m_fsyn_net_util->use_m_fsyn_cdb_interface_replace_input_term_by_type(node, nullptr, data->get_any_usage_as());
}

// ---------------------------------------------------------------------------
// Node collapser
// ---------------------------------------------------------------------------

bool RUVE_NETLIST_SWEEPER_KSM::is_source_node_collapsable(CDB_ATOM_NODE* source) {
    // Decides whether this cell's LUT can be absorbed by the cells it drives. What makes a LUT
    // unfit is an input that could not follow it into another atom, or a don't-touch rule.
    if (!source) {
        RUVE_INTERNAL_ERROR("source");
        return false;
    }
    if (!m_fsyn_net_util->is_lcell(source)) return false;
    if (!drives_fanout(source, DB_COMB_OUT)) return false;
    // In qfbk mode the LUT reads the register output of its own atom, and a LUT merged into
    // another atom would lose that feedback.
    if (is_a_kesmin_qfbk_node(source)) return false;
    // A carry input belongs to this cell's place in a chain and cannot be handed to the sink as an
    // ordinary LUT input.
    if (m_fsyn_net_util->is_carryin_used(source)) return false;
    if (connected(source, DB_INVERTA)) return false;
    return !m_fsyn_api->is_atom_dont_touch(source->get_id(), AMM_OP_COLLAPSE);
}

bool RUVE_NETLIST_SWEEPER_KSM::is_sink_iterm_collapsable_general_checks(CDB_ATOM_NODE* source,
                                                                        CDB_ATOM_ITERM* fanout_iterm) {
    if (!source) {
        RUVE_INTERNAL_ERROR("source");
        return false;
    }
    if (!fanout_iterm) {
        RUVE_INTERNAL_ERROR("fanout_iterm");
        return false;
    }
    CDB_ATOM_NODE* sink = fanout_iterm->get_my_node();
    if (!sink) {
        RUVE_INTERNAL_ERROR("sink");
        return false;
    }
    if (!m_fsyn_net_util->is_lcell(sink) || !m_fsyn_net_util->is_lut_input(fanout_iterm)) return false;
    if (connected(sink, DB_INVERTA)) return false;
    const bool qfbk = is_a_kesmin_qfbk_node(sink);
    // A cell that serves only as a register has no logic to merge with, except in qfbk mode, where
    // its LUT is in use.
    if (m_fsyn_net_util->is_lcell_a_lonely_register(sink) && !qfbk) return false;
    const CDB_ATOM_ITERM* synch_data = sink->get_input_term_by_type(DB_SYNCH_DATA, 0);
    const bool synch_data_connected = RUVE_NET_UTIL::is_connected(synch_data);
    // If the source also drives the register's synchronous data, that use bypasses the LUT, and
    // merging into the LUT mask could not replace it.
    if (synch_data_connected && synch_data->get_source() && synch_data->get_source()->get_my_node() == source)
        return false;
    // One pin serves both the LUT and the register here, so giving the LUT other inputs would also
    // change what the register loads.
    if (fanout_iterm->is_used_as(DB_DATA_C) && fanout_iterm->is_used_as(DB_SYNCH_DATA)) return false;
    // The evaluation of a qfbk sink takes its C value from the synchronous data input, so that
    // input has to be connected.
    if (qfbk && !synch_data_connected) return false;
    // Carry in and data C both need position 2 of the LUT, and only one of them can have it.
    if (m_fsyn_net_util->is_carryin_used(sink) && connected(sink, DB_DATA_C)) return false;
    if (qfbk && m_fsyn_net_util->is_in_arithmetic_mode(sink)) return false;
    // The same conflict with synchronous data: reorder_inputs would have to put both the carry and
    // the synchronous data at position 2.
    if (any_carry_in_connected(sink) && synch_data_connected) return false;
    if (m_fsyn_api->is_atom_dont_touch(sink->get_id(), AMM_OP_COLLAPSE)) return false;
    return !is_fed_inverted_by(sink, source);
}

bool RUVE_NETLIST_SWEEPER_KSM::is_sink_iterm_collapsable_normal_mode(CDB_ATOM_NODE* /*source*/,
                                                                     CDB_ATOM_ITERM* fanout_iterm) {
    const CDB_ATOM_NODE* sink = sink_of(fanout_iterm);
    if (!sink) return false;
    // The sink must have an output in use, and its asynchronous data must be free because that
    // input shares the pin of data C.
    return (drives_fanout(sink, DB_COMB_OUT) || drives_fanout(sink, DB_REG_OUT)) && !connected(sink, DB_ASYNCH_DATA);
}

bool RUVE_NETLIST_SWEEPER_KSM::is_sink_iterm_collapsable_arithmetic_mode(CDB_ATOM_NODE* /*source*/,
                                                                         CDB_ATOM_ITERM* fanout_iterm) {
    const CDB_ATOM_NODE* sink = sink_of(fanout_iterm);
    if (!sink) return false;
    // Takes the first carry output that exists, in this order, and tests only that one for fanout.
    const CDB_ATOM_OTERM* carry_out = sink->get_output_term_by_type(DB_CARRY_OUT, 0);
    if (!carry_out) carry_out = sink->get_output_term_by_type(KSM_CARRY_OUT_1, 0);
    if (!carry_out) carry_out = sink->get_output_term_by_type(KSM_CARRY_OUT_2, 0);
    const bool drives = drives_fanout(sink, DB_COMB_OUT) || drives_fanout(sink, DB_REG_OUT) || cdb_is_connected(carry_out);
    // Unlike the normal mode, this also refuses connected synchronous data.
    return drives && !connected(sink, DB_SYNCH_DATA) && !connected(sink, DB_ASYNCH_DATA);
}

// Counts the distinct drivers the merged LUT would need and compares them with the positions the
// sink has left. Position 2 is lost to a carry input or to synchronous data, so the limit depends
// on the sink.
bool RUVE_NETLIST_SWEEPER_KSM::is_sink_iterm_collapsable_check_inputs_availability(CDB_ATOM_NODE* source,
                                                                                   CDB_ATOM_ITERM* fanout_iterm) {
    std::vector<CDB_ATOM_OTERM*> drivers;
    const int n = count_merged_inputs_at(source, fanout_iterm, &drivers);
    CDB_ATOM_NODE* sink = fanout_iterm ? fanout_iterm->get_my_node() : nullptr;
    if (!source || !sink) return false;
    if (connected(source, DB_INVERTA)) RUVE_INTERNAL_ERROR("!m_net_util->is_connected(source,::DB_INVERTA)");
    // A negative count is treated as a merge that cannot be made.
    if (n < 0) return false;
    // An arithmetic sink has a fixed limit that does not follow m_max_lut_inputs: 2 drivers pass,
    // 3 do not.
    if (m_fsyn_net_util->is_in_arithmetic_mode(sink)) return n <= 2;
    if (n > m_max_lut_inputs) return false;
    const CDB_ATOM_ITERM* synch_data = sink->get_input_term_by_type(DB_SYNCH_DATA, 0);
    const bool synch_data_connected = RUVE_NET_UTIL::is_connected(synch_data);
    // With m_max_lut_inputs at 4, a sink without carry or synchronous data accepts 4 drivers,
    // while one that has either of them accepts 3.
    if (!any_carry_in_connected(sink) && !synch_data_connected) return true;
    if (n > m_max_lut_inputs - 1) return false;
    if (!synch_data_connected) return true;
    // reorder_inputs adds the synchronous data's driver by itself, so that driver must not be in
    // the merged list as well, or one signal would occupy two positions.
    return std::find(drivers.begin(), drivers.end(), synch_data->get_source()) == drivers.end();
}

bool RUVE_NETLIST_SWEEPER_KSM::build_input_list(CDB_ATOM_NODE* node, std::vector<CDB_ATOM_OTERM*>& list_of_inputs,
                                                int excluded_node_id, ITERM_FLAGS* flags) {
    return append_lut_input_drivers(node, list_of_inputs, excluded_node_id, flags, true);
}

bool RUVE_NETLIST_SWEEPER_KSM::is_an_belvick_carry_chain_node(CDB_ATOM_NODE* /*sink*/) { return false; }

// Lays the merged drivers out as LUT positions 0 to 3 (A to D) and keeps position 2 for a carry
// input or synchronous data. Drivers and flags move together, since both are later read by the
// same index.
void RUVE_NETLIST_SWEEPER_KSM::reorder_inputs(std::vector<CDB_ATOM_OTERM*>& list_of_inputs,
                                              CDB_ATOM_OTERM** reordered_inputs, ITERM_FLAGS* flags,
                                              CDB_ATOM_NODE* sink, CDB_ATOM_NODE* /*source*/) {
    if (!copy_input_list(list_of_inputs, reordered_inputs, flags, sink)) return;
    if (any_carry_in_connected(sink)) {
        CDB_ATOM_ITERM* carry = sink->get_input_term_by_type(DB_CARRY_IN, 0);
        // For a carry on one of the two further carry ports, the driver stays null and the flags
        // keep their defaults: position 2 is reserved, but no signal is named for it.
        ITERM_FLAGS carry_flags;
        CDB_ATOM_OTERM* carry_driver = nullptr;
        if (RUVE_NET_UTIL::is_connected(carry)) {
            carry_driver = carry->get_source();
            m_fsyn_net_util->set_iterm_flags(carry_flags, carry);
        }
        insert_at_position_2(reordered_inputs, flags, carry_driver, carry_flags);
    }
    if (RUVE_NET_UTIL::is_connected(sink, DB_SYNCH_DATA)) {
        CDB_ATOM_ITERM* synch_data = sink->get_input_term_by_type(DB_SYNCH_DATA, 0);
        if (!RUVE_NET_UTIL::is_connected(synch_data)) RUVE_INTERNAL_ERROR("m_net_util->is_connected(synch_data)");
        ITERM_FLAGS synch_flags;
        m_fsyn_net_util->set_iterm_flags(synch_flags, synch_data);
        // Position 3 is expected to be empty because the availability check lets at most three
        // merged drivers through when synchronous data is connected and the limit is 4.
        if (reordered_inputs[3] != nullptr) RUVE_INTERNAL_ERROR("reordered_inputs[DATAD_INPUT] == NULL");
        // Drivers P, Q, R become P, Q, synchronous data, R. The old entry has to move to position
        // 3 before position 2 is overwritten.
        reordered_inputs[3] = reordered_inputs[2];
        flags[3] = flags[2];
        reordered_inputs[2] = synch_data->get_source();
        flags[2] = synch_flags;
    }
}

// Rewrites the sink so that it computes both LUTs at once: order the inputs, compute the masks,
// rewire the sink, then write the masks. The source's own terms are not changed here.
void RUVE_NETLIST_SWEEPER_KSM::collapse_source_into_sink_for_normal_sink(CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink,
                                                                         std::vector<CDB_ATOM_OTERM*>& list_of_inputs,
                                                                         ITERM_FLAGS* flags) {
    if (!source || !sink || !flags) {
        RUVE_INTERNAL_ERROR(!source ? "source" : !sink ? "sink" : "flags");
        return;
    }
    CDB_ATOM_OTERM* reordered_inputs[9];
    reorder_inputs(list_of_inputs, reordered_inputs, flags, sink, source);
    unsigned long long comb_mask = 0;
    unsigned long long carry_mask = 0;
    // The masks have to be computed before the rewiring below, because the evaluation reads the
    // sink's present input terms.
    compute_collapsed_masks(source, sink, reordered_inputs, &comb_mask, &carry_mask);

    // Picks the port that serves position 2, with the same precedence as reorder_inputs: carry in
    // first, then synchronous data, then plain data C.
    DB_INPUT_PORT_TYPE position_2 = DB_DATA_C;
    if (connected(sink, DB_CARRY_IN)) {
        position_2 = DB_CARRY_IN;
    } else if (connected(sink, DB_SYNCH_DATA)) {
        position_2 = DB_SYNCH_DATA;
    } else if (!sink->get_input_term_by_type(DB_DATA_C, 0)) {
        // DB_DATA_C shares its pin with the register's data inputs.
        CDB_ATOM_ITERM* pin = sink->get_input_term_by_type(DB_SYNCH_DATA, 0);
        if (!pin) pin = sink->get_input_term_by_type(DB_ASYNCH_DATA, 0);
        if (pin) m_fsyn_net_util->delete_iterm(pin);
    }
    for (int j = 0; j < 4; ++j) {
        // Positions 0, 1 and 3 map to data A, B and D by offset, which relies on these port values
        // being consecutive.
        const DB_INPUT_PORT_TYPE port = j == 2 ? position_2 : DB_INPUT_PORT_TYPE(DB_DATA_A + j);
        if (reordered_inputs[j]) {
            connect_position(sink, port, reordered_inputs[j], flags[j]);
            continue;
        }
        // An empty position loses its old term, so the sink does not stay connected to a driver
        // that the new masks no longer read.
        CDB_ATOM_ITERM* iterm = sink->get_input_term_by_type(port, 0);
        if (!iterm) continue;
        // A tied synchronous data input has no driver and so shows up as an empty position, but
        // the register still loads its level.
        if (port == DB_SYNCH_DATA && iterm->is_tied()) continue;
        m_fsyn_net_util->delete_iterm(iterm);
    }
    // The masks read position 2 as C: a signal put there in place of a
    // carry-in is what C reads from now on.
    if (reordered_inputs[2] && position_2 != DB_CARRY_IN) m_fsyn_net_util->make_lut_read_data_c(sink);
    // Read after the data C choice has been made, so that the mask writes pass on the bit as it
    // now stands.
    const bool flag = sink->test_bit(CDB_ATOM_BIT_DATAC_IS_CIN);
    m_fsyn_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(sink, CDB_LUTMASK(4, comb_mask), flag);
    // An arithmetic sink has a carry function of its own and gets the separate carry mask. A chain
    // cell outside arithmetic mode gets the comb mask in both places.
    if (m_fsyn_net_util->is_in_arithmetic_mode(sink))
        m_fsyn_net_util->use_m_fsyn_cdb_interface_set_carry_lutmask(sink, CDB_LUTMASK(4, carry_mask), flag);
    else if (m_fsyn_net_util->is_lcell_part_of_a_carry_chain(sink))
        m_fsyn_net_util->use_m_fsyn_cdb_interface_set_carry_lutmask(sink, CDB_LUTMASK(4, comb_mask), flag);
    m_fsyn_api->modify_atom(source);
    m_fsyn_api->modify_atom(sink);
}

// Empty in step with is_an_belvick_carry_chain_node, which answers false for every sink of this
// family.
void RUVE_NETLIST_SWEEPER_KSM::collapse_source_into_sink_for_belvick_arithmetic_sink(
    CDB_ATOM_NODE* /*source*/, CDB_ATOM_NODE* /*sink*/, std::vector<CDB_ATOM_OTERM*>& /*list_of_inputs*/,
    ITERM_FLAGS* /*flags*/) {}

// Prepares one row of the merged truth table: the source is evaluated for input_combination, then
// each sink input that feeds the LUT gets its 0 or 1 in lut_inputs. Inputs of other kinds, such as
// register controls, leave the array alone.
void RUVE_NETLIST_SWEEPER_KSM::calculate_collapsed_node_output_for_specific_input_value(
    CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink, int input_combination, CDB_ATOM_OTERM** reordered_inputs,
    int* lut_inputs) {
    int source_value = 0;
    if (!evaluate_source_of_collapse(source, sink, input_combination, reordered_inputs, lut_inputs, &source_value))
        return;
    const bool qfbk = is_a_kesmin_qfbk_node(sink);
    // Bit j of the combination is the value at position j: combination 6 (binary 110) gives 1
    // here, and combination 3 (binary 011) gives 0.
    const int position_2_value = (input_combination >> 2) & 1;
    for (CDB_ATOM_ITERM* iterm : sink->get_input_terms()) {
        if (!iterm || !iterm->is_connected()) continue;
        int entry = -1;
        bool takes_position_2 = false;
        if (m_fsyn_net_util->is_lut_input(iterm)) {
            for (int k = 0; k < 4 && entry < 0; ++k)
                if (used_as(iterm, DB_INPUT_PORT_TYPE(DB_DATA_A + k))) entry = k;
        } else if (used_as(iterm, DB_CARRY_IN)) {
            entry = RUVE_NET_UTIL::LUT_VALUE_CIN;
        } else if (used_as(iterm, KSM_CARRY_IN_1) || used_as(iterm, KSM_CARRY_IN_2)) {
            // reorder_inputs records no driver for these two carry ports, so their value must come
            // from the position itself and not from a search by driver.
            entry = RUVE_NET_UTIL::LUT_VALUE_CIN;
            takes_position_2 = true;
        } else if (qfbk && used_as(iterm, DB_SYNCH_DATA)) {
            // In qfbk mode the LUT sees the register output at C; the synchronous data held at
            // position 2 stands in for it as the variable.
            entry = RUVE_NET_UTIL::LUT_VALUE_C;
        }
        if (entry < 0) continue;
        int* inp_var = &lut_inputs[entry];
        // The order of the cases matters. The source's comb output must be caught before the
        // general lookup, because it is replaced by the computed value and is not a merged input.
        // Synchronous data without a driver follows position 2, and what remains is a tied input
        // read at its level.
        const CDB_ATOM_OTERM* driver = iterm->get_source();
        if (takes_position_2)
            *inp_var = position_2_value;
        else if (driver && driver->get_my_node() == source && used_as(driver, DB_COMB_OUT))
            *inp_var = source_value;
        else if (driver)
            *inp_var = position_value(reordered_inputs, driver, input_combination);
        else if (used_as(iterm, DB_SYNCH_DATA))
            *inp_var = position_2_value;
        else
            *inp_var = tie_value(iterm);
        RUVE_ASSERT(*inp_var == 0 || *inp_var == 1);
    }
}

// A null node counts as not being in this mode, so callers need no test of their own.
bool RUVE_NETLIST_SWEEPER_KSM::is_a_kesmin_qfbk_node(CDB_ATOM_NODE* node) {
    return node && node->test_bit(CDB_ATOM_BIT_QFBK);
}

// ---------------------------------------------------------------------------
// Constant propagator
// ---------------------------------------------------------------------------

bool RUVE_NETLIST_SWEEPER_KSM::is_node_supported_by_constant_propagator_as_sink(CDB_ATOM_NODE* node,
                                                                                unsigned long long* mask) const {
    if (!node || !m_fsyn_net_util->is_lcell(node)) return false;
    // In these cells the LUT also takes part in a carry function, so replacing the plain mask
    // alone would not be enough. *mask is not written on refusal.
    if (m_fsyn_net_util->is_in_arithmetic_mode(node) || m_fsyn_net_util->is_lcell_part_of_a_carry_chain(node))
        return false;
    *mask = m_fsyn_net_util->get_strictly_non_carry_lutmask_for_kesmin_lcell(node);
    return true;
}

// Looks for a constant in order of effort: a tie on the input itself, then a constant LUT mask
// behind a comb output, then a register that can be shown to stay at 0. A register output is never
// reported as constant 1.
bool RUVE_NETLIST_SWEEPER_KSM::is_iterm_driven_by_constant(const CDB_ATOM_ITERM* iterm, int* constant) const {
    CDB_ATOM_OTERM* driver = nullptr;
    // When the input is not tied, this call supplies the driver that the rest of the method works
    // on.
    if (read_tied_constant(iterm, constant, &driver)) return true;
    unsigned long long mask = 0;
    if (!driver || !is_oterm_supported_by_constant_propagator_as_driver(driver, &mask)) return false;
    CDB_ATOM_NODE* node = driver->get_my_node();
    if (used_as(driver, DB_COMB_OUT)) return constant_of_4_input_mask(mask, constant);
    if (!used_as(driver, DB_REG_OUT)) return false;
    // The register output: constant 0 when the register can never hold a 1.
    auto hooked_to_gnd = [this](const CDB_ATOM_ITERM* t) {
        // A grounded input counts only if it has no boundary port id, which -1 stands for.
        return m_fsyn_net_util->is_iterm_hooked_up_to_gnd(t) && m_fsyn_api->get_boundary_port_id(
                                                                      const_cast<CDB_ATOM_ITERM*>(t)) == -1;
    };
    // The asynchronous clear tied low holds the output at 0 from power-up on:
    // it beats every other control.
    const CDB_ATOM_ITERM* clear = node->get_input_term_by_type(DB_CLEAR, 0);
    const CDB_ATOM_ITERM* synch_load = node->get_input_term_by_type(DB_SYNCH_LOAD, 0);
    // Tells whether the register has any synchronous way to take a 1: from a LUT mask other than
    // 0, from the cascade input, or from a synchronous load that is connected and not grounded.
    const bool may_load_non_zero = mask != 0 || connected(node, KSM_REGISTER_CASCADE_IN) ||
                                   (RUVE_NET_UTIL::is_connected(synch_load) && !synch_load->is_gnd());
    // When there is nothing but 0 to load, the clear is not consulted and the power-up and
    // asynchronous load tests below decide.
    if (may_load_non_zero && clear && hooked_to_gnd(clear)) {
        RUVE_DEBUG.msg(2, "found gnd asynch clear on driver node %d", node->get_id());
        *constant = 0;
        return true;
    }
    // Otherwise a 1 held from power-up, or brought in by the asynchronous
    // load (which beats the synchronous clear and load), keeps the output
    // from being constant; don't-care and unknown power-up values are low.
    if (node->get_power_up() == CDB_POWER_UP_HIGH) return false;
    bool asynch_may_load_one = true;
    // Bringing in a 1 takes both the asynchronous data and the asynchronous load, so one of them
    // missing, unconnected or grounded is enough to rule it out.
    for (DB_INPUT_PORT_TYPE port : {DB_ASYNCH_DATA, DB_ASYNCH_LOAD}) {
        const CDB_ATOM_ITERM* term = node->get_input_term_by_type(port, 0);
        if (!term || !term->is_connected() || hooked_to_gnd(term)) asynch_may_load_one = false;
    }
    if (asynch_may_load_one) return false;
    // The register starts low, no asynchronous load can raise it and its synchronous inputs supply
    // only 0, so it stays at 0.
    if (!may_load_non_zero) {
        *constant = 0;
        return true;
    }
    // A synchronous clear that is permanently active writes 0 at each clock, so a register that
    // started low never leaves 0, whatever its LUT computes.
    if (is_tied_to_vcc(node->get_input_term_by_type(DB_SYNCH_CLEAR, 0))) {
        RUVE_DEBUG.msg(2, "found vcc synch clear on driver node %d", node->get_id());
        *constant = 0;
        return true;
    }
    const CDB_ATOM_ITERM* synch_data = node->get_input_term_by_type(DB_SYNCH_DATA, 0);
    // A synchronous load that is permanently active makes the register ignore the LUT; with its
    // data absent or grounded, it loads 0 each time.
    if (is_tied_to_vcc(synch_load) && (!synch_data || hooked_to_gnd(synch_data))) {
        *constant = 0;
        return true;
    }
    return false;
}

// Accepts the comb or register output of a logic cell as a possible source of a constant and hands
// back that cell's mask for the caller to examine.
bool RUVE_NETLIST_SWEEPER_KSM::is_oterm_supported_by_constant_propagator_as_driver(CDB_ATOM_OTERM* oterm,
                                                                                   unsigned long long* mask) const {
    if (!RUVE_CHECK(oterm)) return false;
    CDB_ATOM_NODE* driver = oterm->get_my_node();
    if (!driver || !m_fsyn_net_util->is_lcell(driver)) return false;
    if (!used_as(oterm, DB_COMB_OUT) && !used_as(oterm, DB_REG_OUT)) return false;
    *mask = m_fsyn_net_util->get_strictly_non_carry_lutmask_for_kesmin_lcell(driver);
    // *mask has already been written at this point, so only the return value tells whether the
    // driver is supported. The virtual I/O bit is read only on atoms for which it is legal.
    return !(driver->bit_is_legal(CDB_ATOM_BIT_VIRTUAL_IO) && driver->test_bit(CDB_ATOM_BIT_VIRTUAL_IO));
}

// The sink test above refuses arithmetic and carry chain cells, so a call that gets here is
// reported as an internal error.
void RUVE_NETLIST_SWEEPER_KSM::collapse_constant_into_node_for_arithmetic_mode_node(unsigned long long* /*mask*/,
                                                                                    const int& /*input*/,
                                                                                    const int& /*constant*/,
                                                                                    bool /*shared_input*/) const {
    RUVE_INTERNAL_ERROR("This function is not implemented for this family");
}

void RUVE_NETLIST_SWEEPER_KSM::set_fd_lutmask(CDB_ATOM_NODE* node, const CDB_LUTMASK& mask) {
    if (!RUVE_CHECK(node)) return;
    // The folded mask is the cell's function with constants in: its C reads
    // what it read, so the write passes bit 28 on (a kesmin mask write sets
    // the bit from its flag).
    m_fsyn_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(node, mask, node->test_bit(CDB_ATOM_BIT_DATAC_IS_CIN));
}
