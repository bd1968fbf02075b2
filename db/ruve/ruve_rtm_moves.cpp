// New register retiming: planning the moves across logic cells and carry
// chains, and the power-up values of the registers they insert.
#include "db/ruve/ruve_rtm.h"

#include "db/ruve/ruve_global.h"
#include "suite/cdb/cdb.h"
#include "suite/cdb/cdb_lutmask.h"
#include "suite/mem/mem.h"

namespace {

// The value of an initial condition: 1 for HIGH, 0 for LOW, -1 otherwise.
int ic_value(RUVE_RTM_REG_INITIAL_CONDITION_ENUM ic) {
    // The -1 matches neither 0 nor 1, the two values a cell evaluation yields, so the backward
    // power-up search rejects every combination for a cell whose required condition is undefined.
    return ic == RUVE_RTM_REG_IC_HIGH ? 1 : (ic == RUVE_RTM_REG_IC_LOW ? 0 : -1);
}

// Anything but 0 becomes HIGH, the "not set" marker -1 included, so a caller holding such a marker
// must test for 0 or 1 before converting.
RUVE_RTM_REG_INITIAL_CONDITION_ENUM ic_of_value(int value) {
    return value ? RUVE_RTM_REG_IC_HIGH : RUVE_RTM_REG_IC_LOW;
}

// What a carry or share input in use adds: the value passed along the chain
// when a source drives it, else its tie's (VCC 1, GND 0).
int tied_or_passed(const CDB_ATOM_ITERM* iterm, int passed) {
    // The source is tested before the tie, so the tie flags count only on an input that nothing
    // drives.
    if (iterm->get_source()) return passed;
    return iterm->is_vcc() ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Registers around a cell
// ---------------------------------------------------------------------------

CDB_ATOM_NODE* RUVE_RTM::get_generic_reg_on_iterm_bwd(CDB_ATOM_ITERM* iterm, bool* inverted) {
    // Walks from the input to its driver, and one step further when that driver is a wire LUT.
    // Both arguments are tested before the return, so a call with two bad ones reports both. The
    // inversion flag has a meaning only when a register is returned: it may already be set when
    // the node behind the wire LUT turns out not to be a register.
    const bool iterm_ok = RUVE_CHECK(iterm);
    const bool inverted_ok = inverted != nullptr;
    if (!inverted_ok) RUVE_INTERNAL_ERROR("inverted_ret");
    if (!iterm_ok || !inverted_ok) return nullptr;
    *inverted = false;
    CDB_ATOM_OTERM* source = iterm->get_source();
    if (!source) return nullptr;
    CDB_ATOM_NODE* node = source->get_my_node();
    DB_INPUT_PORT_TYPE port = DB_MAX_INPUT_PORT_TYPE;
    bool wire_inverted = false;
    if (node && is_wire_lut(node, &port, &wire_inverted)) {
        CDB_ATOM_ITERM* wire_input = node->get_input_term_by_type(port, 0);
        CDB_ATOM_OTERM* wire_source = wire_input ? wire_input->get_source() : nullptr;
        // With a second reader on the register's output the walk stays at the wire LUT, which is
        // not a register, and the result is null. The forward move relies on this: it takes the
        // register's first fanout to be the wire LUT's input, which holds only for a single
        // fanout.
        if (wire_source && wire_source->get_number_of_fanout() == 1) {
            node = wire_source->get_my_node();
            *inverted = wire_inverted;
        }
    }
    return node && node->is_lcell_ff() ? node : nullptr;
}

// The mirror of the backward lookup: it starts at an input that a cell output feeds and returns
// the register found there, or behind one wire LUT. As in the backward case, the inversion flag
// counts only together with a non-null result.
CDB_ATOM_NODE* RUVE_RTM::get_generic_reg_on_iterm_fwd(CDB_ATOM_ITERM* iterm, bool* inverted) {
    const bool iterm_ok = RUVE_CHECK(iterm);
    const bool inverted_ok = inverted != nullptr;
    if (!inverted_ok) RUVE_INTERNAL_ERROR("inverted_ret");
    if (!iterm_ok || !inverted_ok) return nullptr;
    *inverted = false;
    CDB_ATOM_NODE* node = iterm->get_my_node();
    bool wire_inverted = false;
    if (node && is_wire_lut(node, nullptr, &wire_inverted)) {
        CDB_ATOM_OTERM* combout = node->get_output_term_by_type(DB_COMB_OUT, 0);
        // A wire LUT with several readers is not passed through, as a single register could not
        // stand for all of them; the node then stays the wire LUT and the result is null.
        if (combout && combout->get_number_of_fanout() == 1) {
            // The input moves on together with the node, because the data-input test below must
            // look at the register's own pin and not at the wire LUT's.
            iterm = combout->get_first_fanout();
            node = iterm->get_my_node();
            *inverted = wire_inverted;
        }
    }
    // Only a register the cell feeds at its data input follows the cell: one
    // it feeds at a control input (an enable, a clear) holds a value of its
    // own, and bypassing it would change the logic (or close a loop through
    // its data source).
    const bool data_input = iterm->get_port_type() == DB_REGIN || iterm->is_used_as(DB_REGIN);
    return node && node->is_lcell_ff() && data_input ? node : nullptr;
}

// Walks back to the head first and then forward, so the cells come out head first whichever cell
// of the chain is passed in, the order in which carries are evaluated. A lone logic cell gives a
// list of one. Cells are appended without clearing, so the caller passes an empty vector.
void RUVE_RTM::build_carry_chain_for_node(CDB_ATOM_NODE* node, std::vector<CDB_ATOM_NODE*>* carry_chain) {
    const bool node_ok = RUVE_CHECK(node);
    const bool chain_ok = RUVE_CHECK(carry_chain);
    if (!node_ok || !chain_ok || !RUVE_CHECK(m_net_util)) return;
    CDB_ATOM_NODE* head = node;
    // Bounded walks: a malformed chain that loops ends after one lap.  A
    // walk ends at an atom that is not a logic cell (a register reading a
    // carry-out is no chain cell).
    std::set<int> seen;
    // In a loop A, B, C entered at B, the walk visits A, C and B and stops on meeting A again,
    // which leaves B as the head. The forward walk then lists B, C, A.
    while (CDB_ATOM_NODE* prev = m_net_util->prev_node_in_chain(head)) {
        if (!prev->is_lcell_comb() || !seen.insert(prev->get_id()).second) break;
        head = prev;
    }
    // The backward walk has recorded the very cells the forward walk must list. Starting from the
    // third cell of c0, c1, c2, the set holds c1 and c0, and without the reset the forward walk
    // would stop at c0 with an empty list.
    seen.clear();
    for (CDB_ATOM_NODE* cell = head; cell && cell->is_lcell_comb() && seen.insert(cell->get_id()).second;
         cell = m_net_util->next_node_in_chain(cell))
        carry_chain->push_back(cell);
}

// Tells whether a carry or share connection crosses the ends of the list or skips a neighbour. A
// missing list or a null cell counts as linked outside, which makes the caller refuse the move.
// For a lone cell both neighbours are null, so a driven carry or share input, or a single reader
// of such an output, is enough to return true.
bool RUVE_RTM::is_chain_linked_outside(const std::vector<CDB_ATOM_NODE*>* carry_chain) {
    if (!RUVE_CHECK(carry_chain)) return true;
    const std::pair<DB_OUTPUT_PORT_TYPE, DB_INPUT_PORT_TYPE> links[] = {{DB_CARRY_OUT, DB_CARRY_IN},
                                                                        {DB_SHARE_OUT, DB_SHARE_IN}};
    for (size_t i = 0; i < carry_chain->size(); ++i) {
        CDB_ATOM_NODE* cell = (*carry_chain)[i];
        if (!cell) return true;
        CDB_ATOM_NODE* prev = i > 0 ? (*carry_chain)[i - 1] : nullptr;
        CDB_ATOM_NODE* next = i + 1 < carry_chain->size() ? (*carry_chain)[i + 1] : nullptr;
        for (const auto& link : links) {
            // A driven input: the previous cell's matching output only (the
            // head's has none, so its value would not be the one the power-up
            // evaluation passes in).
            CDB_ATOM_ITERM* input = connected_input(cell, link.second);
            CDB_ATOM_OTERM* source = input ? input->get_source() : nullptr;
            // An input tied to a constant has no source and passes this test; its value comes from
            // the tie during evaluation. A driven one must come from the output of the same kind
            // on the previous cell, carry to carry and share to share.
            if (source && !(prev && source == prev->get_output_term_by_type(link.first, 0))) return true;
            // The output: read by the next cell's matching input only.
            CDB_ATOM_OTERM* oterm = cell->get_output_term_by_type(link.first, 0);
            // A cell without this output has no readers to check, so the chain may mix cells with
            // and without share outputs.
            if (!oterm) continue;
            for (CDB_ATOM_ITERM* fanout : oterm->get_fanouts()) {
                const bool next_input = fanout && next && fanout->get_my_node() == next &&
                                        (fanout->get_port_type() == link.second || fanout->is_used_as(link.second));
                if (!next_input) return true;
            }
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// The moves
// ---------------------------------------------------------------------------

int RUVE_RTM::perform_retiming_ff_fwd_move(RUVE_RTM_REG* reg) {
    if (!RUVE_CHECK(reg)) return 0;
    CDB_ATOM_NODE* reg_node = reg->get_node();
    if (!reg_node) {
        RUVE_INTERNAL_ERROR("reg_node");
        return 0;
    }
    CDB_ATOM_OTERM* regout = reg_node->get_output_term_by_type(DB_REG_OUT, 0);
    // The readers are copied into a vector before any move is tried, so the loop that commits
    // operations does not walk the linked fanout list at the same time. The vector has one entry
    // per connection.
    std::vector<CDB_ATOM_NODE*> fanout_nodes;
    if (regout)
        for (CDB_ATOM_ITERM* fanout = regout->get_first_fanout(); fanout; fanout = fanout->get_next_fanout())
            fanout_nodes.push_back(fanout->get_my_node());
    int committed = 0;
    for (CDB_ATOM_NODE* fnode : fanout_nodes) {
        if (!fnode) {
            RUVE_INTERNAL_ERROR("fnode");
            continue;
        }
        if (!is_node_in_critical_set(fnode)) continue;
        // Each critical reader gets an operation of its own, so a reader that cannot be retimed
        // across leaves the others to be tried.
        RUVE_RTM_OP* retiming_operation = mem_new_wrapper<RUVE_RTM_OP>(__FILE__, reg);
        if (fnode->is_lcell_comb()) {
            plan_move_across_comb(retiming_operation, fnode, true);
        } else if (m_enable_mac_moves && fnode->is_mac_mult()) {
            RUVE_DEBUG.msg(2, "   Trying FWD ff move into MAC < %d >", fnode->get_id());
            if (is_mac_mult_input_good_for_retiming(fnode))
                build_retiming_fwd_ff_to_mac_operation(retiming_operation, fnode);
            else
                retiming_operation->set_failure_code(RUVE_RTM_OP_UNRETIMEABLE_MAC_MULT);
        } else {
            retiming_operation->set_failure_code(RUVE_RTM_OP_NO_RETIMEABLE_FANOUT);
        }
        // Failed plans are passed to the commit as well; its result decides whether the move
        // counts. The node is marked as retimed only after success, so a refused one is not
        // recorded.
        if (commit_retiming_operation(retiming_operation)) {
            m_retimed_nodes.insert(fnode->get_id());
            ++committed;
        }
    }
    return committed;
}

// A register has one data source, so at most one move is tried and the result is 0 or 1. An
// undriven data input, or a source outside the critical set, returns 0 before an operation is
// created.
int RUVE_RTM::perform_retiming_ff_bwd_move(RUVE_RTM_REG* reg) {
    if (!RUVE_CHECK(reg)) return 0;
    CDB_ATOM_NODE* reg_node = reg->get_node();
    if (!reg_node) {
        RUVE_INTERNAL_ERROR("reg_node");
        return 0;
    }
    CDB_ATOM_ITERM* datain = reg_node->get_input_term_by_type(DB_REGIN, 0);
    CDB_ATOM_OTERM* source = datain ? datain->get_source() : nullptr;
    if (!source) return 0;
    CDB_ATOM_NODE* node = source->get_my_node();
    if (!node || !is_node_in_critical_set(node)) return 0;
    RUVE_RTM_OP* retiming_operation = mem_new_wrapper<RUVE_RTM_OP>(__FILE__, reg);
    if (node->is_lcell_comb()) {
        plan_move_across_comb(retiming_operation, node, false);
    } else if (m_enable_mac_moves && node->is_mac_out()) {
        RUVE_DEBUG.msg(2, "   Trying BWD ff move into MAC < %d >", node->get_id());
        if (!is_mac_out_output_good_for_retiming(node))
            retiming_operation->set_failure_code(RUVE_RTM_OP_UNRETIMEABLE_MAC_OUT);
        else
            build_retiming_bwd_ff_to_mac_operation(retiming_operation, node);
    } else {
        // A critical source of another kind (a multiplier): nothing to build,
        // so the operation fails rather than commit an empty plan.
        retiming_operation->set_failure_code(RUVE_RTM_OP_NO_RETIMEABLE_FANOUT);
    }
    if (!commit_retiming_operation(retiming_operation)) return 0;
    // The node recorded is the one the register moved across, not the register itself, as in the
    // forward move.
    m_retimed_nodes.insert(node->get_id());
    return 1;
}

// The shared gate for both directions: a cell that fails the general suitability test gets a
// failure code and no plan is built. The result is left in the operation, which the caller then
// passes to the commit.
void RUVE_RTM::plan_move_across_comb(RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* node, bool forward) {
    RUVE_DEBUG.msg(2, forward ? "   Trying FWD move across node < %d >" : "   Trying BWD move across node < %d >",
                   node->get_id());
    if (!is_node_good_for_retiming_across(node))
        retiming_operation->set_failure_code(RUVE_RTM_OP_COMB_NO_GOOD);
    else
        build_comb_operation(retiming_operation, node, forward);
}

// Goes straight to the plan, without the suitability test that plan_move_across_comb makes first;
// a caller using this entry has to have made it.
void RUVE_RTM::build_retiming_fwd_comb_operation(RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* node) {
    build_comb_operation(retiming_operation, node, true);
}

void RUVE_RTM::build_retiming_bwd_comb_operation(RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* node) {
    build_comb_operation(retiming_operation, node, false);
}

// Plans a move for the whole chain the node belongs to, since the cells share carries and cannot
// be retimed one by one. The order matters: the chain is claimed, its outside links are checked,
// the register changes are planned, and power-up values are worked out last, because they are
// stored on the planned registers. A failure at one stage skips those after it.
void RUVE_RTM::build_comb_operation(RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* node, bool forward) {
    const bool op_ok = RUVE_CHECK(retiming_operation);
    const bool node_ok = RUVE_CHECK(node);
    if (!op_ok || !node_ok) return;
    std::vector<CDB_ATOM_NODE*> carry_chain;
    build_carry_chain_for_node(node, &carry_chain);
    // A lone cell is not entered in the processed set, so the set does not keep it from being
    // tried again.
    if (carry_chain.size() >= 2) {
        CDB_ATOM_NODE* head = carry_chain.front();
        retiming_operation->set_carry_chain_head(head);
        // Each cell of a chain leads back to the same head, so the head's id stands for the chain.
        // If a move started at cell 3 has claimed it, one started at cell 7 ends here. The claim
        // is made before planning and stays when the plan fails.
        if (!m_processed_carry_chains.insert(head->get_id()).second) {
            retiming_operation->set_failure_code(RUVE_RTM_OP_ALREADY_PROCESSED_CARRY_CHAIN);
            return;
        }
    }
    // A carry or share output read outside the chain is an output of the
    // chain that the move would put no register on (or take none from); a
    // carry or share input fed from outside is such an input.
    if (is_chain_linked_outside(&carry_chain)) {
        retiming_operation->set_failure_code(RUVE_RTM_OP_COMB_NO_GOOD);
        return;
    }
    if (forward) {
        // The forward direction has no failure for power-up values: the values at the inputs are
        // known from the registers taken away, and evaluating the cells gives exactly one value
        // for the output.
        build_retiming_fwd_generic_carry_chain_operation(retiming_operation, &carry_chain);
        if (retiming_operation->is_legal())
            compute_initial_condition_for_fwd_generic_carry_chain_operation(retiming_operation, &carry_chain);
        return;
    }
    build_retiming_bwd_generic_carry_chain_operation(retiming_operation, &carry_chain);
    // No consistent power-up assignment: the operation fails and changes
    // nothing, rather than insert registers of an undefined power-up value.
    if (retiming_operation->is_legal() &&
        !compute_initial_condition_for_bwd_generic_carry_chain_operation(retiming_operation, &carry_chain))
        retiming_operation->set_failure_code(RUVE_RTM_OP_BAD_IC);
}

void RUVE_RTM::build_retiming_fwd_generic_carry_chain_operation(RUVE_RTM_OP* retiming_operation,
                                                                const std::vector<CDB_ATOM_NODE*>* carry_chain) {
    build_chain_operation(retiming_operation, carry_chain, true);
}

void RUVE_RTM::build_retiming_bwd_generic_carry_chain_operation(RUVE_RTM_OP* retiming_operation,
                                                                const std::vector<CDB_ATOM_NODE*>* carry_chain) {
    build_chain_operation(retiming_operation, carry_chain, false);
}

// Collects the register removals and insertions of the cells into one operation, so the chain
// moves as a whole or not at all. It stops after the first cell that sets a failure code.
void RUVE_RTM::build_chain_operation(RUVE_RTM_OP* retiming_operation, const std::vector<CDB_ATOM_NODE*>* carry_chain,
                                     bool forward) {
    const bool op_ok = RUVE_CHECK(retiming_operation);
    const bool chain_ok = RUVE_CHECK(carry_chain);
    if (!op_ok || !chain_ok) return;
    for (CDB_ATOM_NODE* cell : *carry_chain) {
        if (!retiming_operation->is_legal()) break;
        if (forward)
            build_retiming_fwd_single_comb_operation(retiming_operation, cell);
        else
            build_retiming_bwd_single_comb_operation(retiming_operation, cell);
    }
}

// Queues the register behind each connected input, not just the mismatched one, since the cell's
// registers have to agree with each other. Inputs without a register are passed over, and the
// inversion found on the way has no use here.
void RUVE_RTM::insert_all_input_registers_to_demux_for_comb(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return;
    if (!node->is_lcell_comb()) {
        RUVE_INTERNAL_ERROR("node->is_lcell_comb()");
        return;
    }
    for (DB_INPUT_PORT_TYPE port : m_retimeable_iterms) {
        CDB_ATOM_ITERM* iterm = connected_input(node, port);
        if (!iterm) continue;
        bool inverted = false;
        if (CDB_ATOM_NODE* reg_node = get_generic_reg_on_iterm_bwd(iterm, &inverted)) insert_register_to_demux(reg_node);
    }
}

// Plans the removal of a register from each connected input and the insertion of one on the output
// in use. A failing input does not end the loop, so the remaining inputs are still examined; the
// insertions are planned only if the operation is still legal afterwards.
void RUVE_RTM::build_retiming_fwd_single_comb_operation(RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* node) {
    const bool op_ok = RUVE_CHECK(retiming_operation);
    const bool node_ok = RUVE_CHECK(node);
    if (!op_ok || !node_ok) return;
    // A chain cell is evaluated through its sum, which says nothing of a
    // combinational output in use.
    CDB_ATOM_OTERM* combout = node->get_output_term_by_type(DB_COMB_OUT, 0);
    if (m_net_util && m_net_util->is_lcell_part_of_a_carry_chain(node) && combout && combout->has_fanout()) {
        retiming_operation->set_failure_code(RUVE_RTM_OP_COMB_NO_GOOD);
        return;
    }
    RUVE_RTM_REG* template_reg = retiming_operation->get_template_reg();
    bool demux_queued = false;
    for (DB_INPUT_PORT_TYPE port : m_retimeable_iterms) {
        CDB_ATOM_ITERM* iterm = connected_input(node, port);
        if (!iterm) continue;
        bool inverted = false;
        CDB_ATOM_NODE* reg_node = get_generic_reg_on_iterm_bwd(iterm, &inverted);
        // No register, a constant, or an input that inverts the register's
        // value (its power-up entry would describe the register, not what
        // the cell sees).
        if (!is_found_register_movable(retiming_operation, reg_node, reg_node && !iterm->is_inverted(),
                                       RUVE_RTM_OP_NO_REG_ON_INPUT))
            continue;
        // A register behind a wire LUT leaves it for every reader of the
        // wire LUT (see below), so the wire LUT must feed this input alone.
        CDB_ATOM_NODE* between = iterm->get_source()->get_my_node();
        // The input's direct driver is either the register itself or the wire LUT the lookup
        // passed through; null from here on means there is no wire LUT.
        if (between == reg_node) between = nullptr;
        if (between && iterm->get_source()->get_number_of_fanout() != 1) {
            retiming_operation->set_failure_code(RUVE_RTM_OP_NO_REG_ON_INPUT);
            continue;
        }
        RUVE_RTM_REG* record = new_lcell_reg_record(reg_node);
        // The removed register counts as powering up at 0: the cell then sees 0 directly, or 1
        // behind an inverting wire LUT. This entry is what the forward evaluation later reads to
        // build the cell's input index. An input is expected once per operation; on a repeat the
        // first entry is kept.
        if (retiming_operation->has_ic_for_iterm(iterm))
            RUVE_INTERNAL_ERROR("m_iterm_to_ic_map.find(can_iterm) == m_iterm_to_ic_map.end()");
        else
            retiming_operation->set_ic_for_iterm(iterm, inverted ? RUVE_RTM_REG_IC_HIGH : RUVE_RTM_REG_IC_LOW);
        // The connection taken away from the register is its own fanout: the
        // cell's input, or the input of the wire LUT between them, which is
        // then fed by the register's data source.
        CDB_ATOM_ITERM* taken = iterm;
        if (between) {
            CDB_ATOM_OTERM* regout = reg_node->get_output_term_by_type(DB_REG_OUT, 0);
            if (regout && regout->get_first_fanout()) taken = regout->get_first_fanout();
        }
        record->disconnect_from_iterm(taken);
        retiming_operation->add_reg_to_remove(record);
        int reason = 0;
        // Mismatches for another reason than 1 queue nothing here. The flag limits the request to
        // one per cell, since a single request already covers the registers on its inputs.
        if (template_reg && !are_registers_of_operation_compatible(retiming_operation, template_reg, record, &reason) &&
            reason == 1) {
            if (!demux_queued) insert_all_input_registers_to_demux_for_comb(node);
            demux_queued = true;
        }
    }
    if (!retiming_operation->is_legal() || !template_reg) return;
    int outputs = 0;
    for (DB_OUTPUT_PORT_TYPE out_port : m_comb_output_ports) {
        CDB_ATOM_OTERM* oterm = node->get_output_term_by_type(out_port, 0);
        if (!oterm || !oterm->has_fanout()) continue;
        // One register on one output is the rule, because the evaluation yields a single power-up
        // value per cell. A second output with readers fails the operation, although a clone for
        // the first has been added by then.
        if (++outputs > 1) {
            retiming_operation->set_failure_code(RUVE_RTM_OP_MULTI_OUTPUTS);
            break;
        }
        // The clone's power-up value is not settled yet. It is set once the whole chain is
        // planned, when the evaluation looks the register up by this output.
        RUVE_RTM_REG* clone = template_reg->get_clone();
        if (!clone) continue;
        clone->set_type(RUVE_RTM_REG_TYPE_LCELL_FF);
        clone->set_add_on_oterm(oterm);
        retiming_operation->add_reg_to_insert(clone);
    }
}

// Plans the opposite exchange: the registers on the output are removed and one is inserted at each
// driven input. Every reader of a used output must lead to a movable register, as a reader without
// one would see its value a cycle early.
void RUVE_RTM::build_retiming_bwd_single_comb_operation(RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* node) {
    const bool op_ok = RUVE_CHECK(retiming_operation);
    const bool node_ok = RUVE_CHECK(node);
    if (!op_ok || !node_ok || !RUVE_CHECK(m_net_util)) return;
    CDB_ATOM_OTERM* combout = node->get_output_term_by_type(DB_COMB_OUT, 0);
    CDB_ATOM_OTERM* sumout = node->get_output_term_by_type(DB_SUM_OUT, 0);
    const bool comb_used = combout && combout->has_fanout();
    const bool sum_used = sumout && sumout->has_fanout();
    if (m_net_util->is_lcell_part_of_a_carry_chain(node)) {
        // A chain cell is evaluated through its sum only.
        if (comb_used) {
            retiming_operation->set_failure_code(RUVE_RTM_OP_COMB_NO_GOOD);
            return;
        }
    } else if (comb_used && sum_used) {
        // A lone arithmetic cell with both outputs in use: no single power-up
        // value describes both.
        retiming_operation->set_failure_code(RUVE_RTM_OP_MULTI_OUTPUTS);
        return;
    }
    RUVE_RTM_REG* template_reg = retiming_operation->get_template_reg();
    for (DB_OUTPUT_PORT_TYPE out_port : m_comb_output_ports) {
        CDB_ATOM_OTERM* oterm = node->get_output_term_by_type(out_port, 0);
        if (!oterm || !oterm->has_fanout()) continue;
        // A bad reader sets the failure code but does not end the loop, so further unsuitable
        // registers on the same output are also queued for demuxing.
        for (CDB_ATOM_ITERM* fanout : oterm->get_fanouts()) {
            bool inverted = false;
            CDB_ATOM_NODE* reg_node = get_generic_reg_on_iterm_fwd(fanout, &inverted);
            if (!reg_node) {
                retiming_operation->set_failure_code(RUVE_RTM_OP_NO_REG_ON_OUTPUT);
                continue;
            }
            if (!is_reg_node_good_for_retiming(reg_node)) {
                retiming_operation->set_failure_code(RUVE_RTM_OP_REG_NO_GOOD);
                insert_register_to_demux(reg_node);
                continue;
            }
            RUVE_RTM_REG* record = new_lcell_reg_record(reg_node);
            // The removed register counts as powering up at 0. Reading the cell directly, it needs
            // a 0 from the cell; behind an inverting wire LUT it needs a 1, which the wire LUT
            // turns into 0.
            const RUVE_RTM_REG_INITIAL_CONDITION_ENUM needed = inverted ? RUVE_RTM_REG_IC_HIGH : RUVE_RTM_REG_IC_LOW;
            RUVE_RTM_REG_INITIAL_CONDITION_ENUM known = RUVE_RTM_REG_IC_UNDEFINED;
            // The cell has one value for its readers, so their needs must agree. One register
            // reading directly (0) and another behind an inverter (1) cannot both be met, and the
            // operation fails.
            if (retiming_operation->find_ic_for_node(node, &known)) {
                if (known != needed) retiming_operation->set_failure_code(RUVE_RTM_OP_BAD_IC);
            } else {
                retiming_operation->set_ic_for_node(node, needed);
            }
            // The register is given up by every reader, since its whole function moves to the
            // cell's inputs. The forward move takes away just the one connection that leads to the
            // cell.
            record->disconnect_from_all_iterms();
            retiming_operation->add_reg_to_remove(record);
            if (template_reg && !are_registers_of_operation_compatible(retiming_operation, template_reg, record))
                insert_node_to_split(node);
        }
    }
    if (!retiming_operation->is_legal() || !template_reg) return;
    for (DB_INPUT_PORT_TYPE port : m_retimeable_iterms) {
        CDB_ATOM_ITERM* iterm = connected_input(node, port);
        // A constant-tied input keeps its tie: a register there would read
        // a constant too, and the power-up search holds the tie's value.
        if (!iterm || !iterm->get_source()) continue;
        // There is one clone per input, even where two inputs share a source. The power-up search
        // gives inputs of the same source within its cell pair the same value, so such clones
        // agree.
        RUVE_RTM_REG* clone = template_reg->get_clone();
        if (!clone) continue;
        clone->set_type(RUVE_RTM_REG_TYPE_LCELL_FF);
        clone->set_add_on_iterm(iterm);
        retiming_operation->add_reg_to_insert(clone);
    }
}

// ---------------------------------------------------------------------------
// Initial conditions
// ---------------------------------------------------------------------------

unsigned long long RUVE_RTM::invert_inputs(int num_inputs, unsigned long long mask) {
    // The evaluation reads the result as a truth table in which bit i is the output for input
    // index i. The number of inputs sets the width: 4 inputs cover 16 bits and 6 cover 64.
    CDB_LUTMASK lutmask;
    lutmask.set_value(num_inputs, mask);
    lutmask.mirror_mask();
    return lutmask.get_value();
}

// Bit k of the index is the value at the input listed at position k of m_retimeable_iterms, so
// index 5 means inputs 0 and 2 at 1 and the others at 0. An index out of range leaves the results
// untouched, which is why the callers preset them to 0.
void RUVE_RTM::compute_output_value(CDB_ATOM_NODE* node, int index, int carry_in, int share_in, int* value,
                                    int* carry_out, int* share_out) {
    if (!RUVE_CHECK(node)) return;
    if (!(index >= 0 && index < (1 << m_retimeable_iterms.size()))) {
        RUVE_INTERNAL_ERROR("index >= 0 && index < (1 << m_retimeable_iterms.size())");
        return;
    }
    // The choice depends on the cell's own mode, so a lone arithmetic cell is also evaluated as a
    // sum.
    if (is_arithmetic_cell(node)) {
        compute_output_value_for_carry_chain_node(node, index, carry_in, share_in, value, carry_out, share_out);
        return;
    }
    compute_output_value_for_normal_node(node, index, value);
    // A cell that is not arithmetic passes nothing along, so a carry or share from before it ends
    // here.
    if (carry_out) *carry_out = 0;
    if (share_out) *share_out = 0;
}

void RUVE_RTM::compute_output_value_for_normal_node(CDB_ATOM_NODE* node, int index, int* value) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return;
    const unsigned long long natural = invert_inputs(6, m_net_util->get_lutmask(node));
    // Shifting by the index brings the wanted table bit to position 0. The mask keeps the shift
    // below 64, as shifting a 64-bit value by 64 or more is undefined in C++.
    if (value) *value = static_cast<int>((natural >> (index & 63)) & 1ull);
}

// Treats the cell as a one-bit adder of three terms. The first comes from the table in mask bits 0
// to 15, the second from the share input or the inverted table in bits 32 to 47, and the third
// from the carry input. The carry and share results are meant for the next cell in the chain.
void RUVE_RTM::compute_output_value_for_carry_chain_node(CDB_ATOM_NODE* node, int index, int carry_in, int share_in,
                                                         int* value, int* carry_out, int* share_out) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return;
    const unsigned long long mask = m_net_util->get_lutmask(node);
    const unsigned long long f0 = invert_inputs(4, mask & 0xFFFFull);
    const unsigned long long f1 = invert_inputs(4, (mask >> 32) & 0xFFFFull);
    const int a = index & 0xF;
    int share_term;
    if (CDB_ATOM_ITERM* share = connected_input(node, DB_SHARE_IN)) {
        share_term = tied_or_passed(share, share_in);
    } else {
        // Without a share input the second table reads inputs 0, 1, 2 and 5, with input 5 as its
        // fourth. Index 35 (binary 100011) gives 3 from the low three bits plus 8 for input 5, so
        // entry 11 is read, while the first table reads entry 3.
        const int f_index = (index & 0x7) | (((index >> 5) & 1) << 3);
        share_term = static_cast<int>(((f1 >> f_index) & 1ull) ^ 1ull);
    }
    CDB_ATOM_ITERM* carry = connected_input(node, DB_CARRY_IN);
    const int carry_term = carry ? tied_or_passed(carry, carry_in) : 0;
    // The total runs from 0 to 3: its low bit is the sum output and its high bit the carry. Terms
    // 1, 0 and 1 give 2, so value 0 and carry 1; three ones give 3, so value 1 and carry 1.
    const int sum = static_cast<int>((f0 >> a) & 1ull) + share_term + carry_term;
    if (value) *value = sum & 1;
    if (carry_out) *carry_out = (sum >> 1) & 1;
    // The share output takes the second table at inputs 0 to 3 without inversion, unlike the term
    // used in this cell's own sum.
    if (share_out) *share_out = static_cast<int>((f1 >> a) & 1ull);
}

bool RUVE_RTM::compute_initial_condition_for_fwd_generic_carry_chain_node(RUVE_RTM_OP* retiming_operation,
                                                                          CDB_ATOM_NODE* node, int carry_in,
                                                                          int share_in, int* carry_out,
                                                                          int* share_out) {
    const bool op_ok = RUVE_CHECK(retiming_operation);
    const bool node_ok = RUVE_CHECK(node);
    if (!op_ok || !node_ok) return true;
    // Unconnected inputs leave their bit at 0. With HIGH at positions 0 and 2 and LOW at position
    // 1, the index becomes 5. An undefined condition is reported and then counts as 0.
    int index = 0;
    for (size_t k = 0; k < m_retimeable_iterms.size(); ++k) {
        CDB_ATOM_ITERM* iterm = connected_input(node, m_retimeable_iterms[k]);
        if (!iterm) continue;
        const RUVE_RTM_REG_INITIAL_CONDITION_ENUM ic_type = retiming_operation->get_ic_for_iterm(iterm);
        if (ic_type == RUVE_RTM_REG_IC_HIGH)
            index |= 1 << k;
        else if (ic_type != RUVE_RTM_REG_IC_LOW)
            RUVE_INTERNAL_ERROR("ic_type == RUVE_RTM_REG_IC_LOW");
    }
    int value = 0;
    compute_output_value(node, index, carry_in, share_in, &value, carry_out, share_out);
    int found_regs = 0;
    for (DB_OUTPUT_PORT_TYPE out_port : m_comb_output_ports) {
        CDB_ATOM_OTERM* oterm = node->get_output_term_by_type(out_port, 0);
        // Finds the register planned for this output earlier, so the build step has to run first.
        // An output without a planned register, such as an unused one, is skipped.
        RUVE_RTM_REG* reg = oterm ? retiming_operation->get_reg_from_oterm(oterm) : nullptr;
        if (!reg) continue;
        ++found_regs;
        reg->set_initial_condition(ic_of_value(value));
    }
    if (!(found_regs <= 1)) RUVE_INTERNAL_ERROR("found_regs <= 1");
    return true;
}

bool RUVE_RTM::compute_initial_condition_for_fwd_generic_carry_chain_operation(
    RUVE_RTM_OP* retiming_operation, const std::vector<CDB_ATOM_NODE*>* carry_chain) {
    const bool op_ok = RUVE_CHECK(retiming_operation);
    const bool chain_ok = RUVE_CHECK(carry_chain);
    if (!op_ok || !chain_ok) return false;
    bool answer = false;
    // The head starts with 0 for both. Its carry and share inputs have no driver once the
    // outside-link check has passed, so these zeros are not read there; from the second cell on,
    // the values are those of the cell before.
    int carry = 0, share = 0;
    for (CDB_ATOM_NODE* cell : *carry_chain) {
        int carry_out = 0, share_out = 0;
        answer = compute_initial_condition_for_fwd_generic_carry_chain_node(retiming_operation, cell, carry, share,
                                                                            &carry_out, &share_out);
        carry = carry_out;
        share = share_out;
    }
    return answer;
}

// Gathers one entry per distinct source feeding the one or two cells, so that inputs sharing a
// source also share a power-up value in the search. Inputs tied to a constant have no source and
// get no entry. The set must be empty on entry, otherwise it is left as it is and an error is
// reported.
void RUVE_RTM::build_set_of_unique_sources(CDB_ATOM_NODE* node_a, CDB_ATOM_NODE* node_b,
                                           RUVE_RTM_IC_SET* set_of_unique_sources) {
    if (!RUVE_CHECK(set_of_unique_sources)) return;
    if (!set_of_unique_sources->empty()) {
        RUVE_INTERNAL_ERROR("set_of_unique_sources->size() == 0");
        return;
    }
    for (CDB_ATOM_NODE* node : {node_a, node_b}) {
        if (!node) continue;
        for (DB_INPUT_PORT_TYPE port : m_retimeable_iterms) {
            CDB_ATOM_ITERM* iterm = connected_input(node, port);
            if (iterm && iterm->get_source()) set_of_unique_sources->insert(RUVE_RTM_IC(iterm->get_source()));
        }
    }
}

// Lists positions, not pins, so the search counts over the connected inputs alone: positions 0, 2
// and 5 mean 8 combinations instead of 64. Constant-tied inputs are listed too, and combinations
// that contradict their tie are dropped later.
void RUVE_RTM::build_vector_of_connected_iterms(CDB_ATOM_NODE* node, std::vector<int>* connected_iterms) {
    const bool node_ok = RUVE_CHECK(node);
    const bool vector_ok = RUVE_CHECK(connected_iterms);
    if (!node_ok || !vector_ok) return;
    for (size_t k = 0; k < m_retimeable_iterms.size(); ++k)
        if (connected_input(node, m_retimeable_iterms[k])) connected_iterms->push_back(static_cast<int>(k));
}

// Tests whether one input combination can occur, and records the bit each source needs. If one
// source feeds positions 0 and 2, index 5 asks for 1 at both and passes, while index 1 asks for 1
// and 0 and is refused. Entries may have been written before a refusal, so the caller passes a
// copy.
bool RUVE_RTM::check_and_annotate_initial_condition_on_sources(int index, CDB_ATOM_NODE* node,
                                                               RUVE_RTM_IC_SET* set_of_unique_sources) {
    const bool node_ok = RUVE_CHECK(node);
    const bool set_ok = RUVE_CHECK(set_of_unique_sources);
    if (!node_ok || !set_ok) return false;
    for (size_t k = 0; k < m_retimeable_iterms.size(); ++k) {
        CDB_ATOM_ITERM* iterm = connected_input(node, m_retimeable_iterms[k]);
        if (!iterm) continue;
        const int bit = (index >> k) & 1;
        if (!iterm->get_source()) {
            // A constant-tied input keeps its value: GND reads 0, VCC 1.
            if (bit != (iterm->is_inverted() ? 0 : 1)) return false;
            continue;
        }
        auto iter = set_of_unique_sources->find(RUVE_RTM_IC(iterm->get_source()));
        if (iter == set_of_unique_sources->end()) {
            RUVE_INTERNAL_ERROR("iter != set_of_unique_sources->end()");
            continue;
        }
        // The first input of a source settles its value, replacing the marker -1; later inputs of
        // that source must ask for the same bit.
        if (iter->m_value == -1)
            iter->m_value = bit;
        else if (iter->m_value != bit)
            return false;
    }
    return true;
}

// Copies the solution found by the search onto the registers planned at the inputs. It is called
// once a full assignment has been accepted, so each source met here should have an entry with a
// value and each driven input a planned register; a miss is reported and that input skipped.
void RUVE_RTM::annotate_initial_condition_on_registers(RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* node_a,
                                                       CDB_ATOM_NODE* node_b, RUVE_RTM_IC_SET* set_of_unique_sources) {
    const bool op_ok = RUVE_CHECK(retiming_operation);
    const bool set_ok = RUVE_CHECK(set_of_unique_sources);
    if (!op_ok || !set_ok) return;
    for (CDB_ATOM_NODE* node : {node_a, node_b}) {
        if (!node) continue;
        for (DB_INPUT_PORT_TYPE port : m_retimeable_iterms) {
            CDB_ATOM_ITERM* iterm = connected_input(node, port);
            if (!iterm || !iterm->get_source()) continue;
            auto iter = set_of_unique_sources->find(RUVE_RTM_IC(iterm->get_source()));
            if (iter == set_of_unique_sources->end()) {
                RUVE_INTERNAL_ERROR("iter != set_of_unique_sources->end()");
                continue;
            }
            RUVE_RTM_REG* reg = retiming_operation->get_reg_from_iterm(iterm);
            if (!reg) {
                RUVE_INTERNAL_ERROR("reg");
                continue;
            }
            // The range is tested because the conversion would turn an unset -1 into HIGH.
            if (iter->m_value == 0 || iter->m_value == 1)
                reg->set_initial_condition(ic_of_value(iter->m_value));
            else
                RUVE_INTERNAL_ERROR("Undefined initial condition!");
        }
    }
}

// Tries input combinations of the first cell, and for each fitting one those of the second, until
// both cells give the values their removed registers need. The first solution in counting order is
// taken. Two cells with six connected inputs each mean at most 64 times 64, or 4096, pairs.
bool RUVE_RTM::compute_initial_condition_for_bwd_generic_carry_chain_pair(RUVE_RTM_OP* retiming_operation,
                                                                          CDB_ATOM_NODE* node_a, CDB_ATOM_NODE* node_b,
                                                                          int carry_in, int share_in, int* carry_out,
                                                                          int* share_out) {
    const bool op_ok = RUVE_CHECK(retiming_operation);
    const bool node_ok = RUVE_CHECK(node_a);
    if (!op_ok || !node_ok) return false;
    RUVE_RTM_IC_SET sources;
    build_set_of_unique_sources(node_a, node_b, &sources);
    std::vector<int> positions_a, positions_b;
    build_vector_of_connected_iterms(node_a, &positions_a);
    if (node_b) build_vector_of_connected_iterms(node_b, &positions_b);
    RUVE_RTM_REG_INITIAL_CONDITION_ENUM ic_a = RUVE_RTM_REG_IC_UNDEFINED, ic_b = RUVE_RTM_REG_IC_UNDEFINED;
    // A cell with no recorded need, for example one that just produces a carry, accepts either
    // output value.
    const bool has_a = retiming_operation->find_ic_for_node(node_a, &ic_a);
    const bool has_b = node_b && retiming_operation->find_ic_for_node(node_b, &ic_b);
    for (int i = 0; i < (1 << positions_a.size()); ++i) {
        const int index_a = convert_partial_to_global_index(i, &positions_a);
        int value_a = 0, carry_a = 0, share_a = 0;
        compute_output_value(node_a, index_a, carry_in, share_in, &value_a, &carry_a, &share_a);
        if (has_a && ic_value(ic_a) != value_a) continue;
        // Each attempt starts from a copy in which no source has a value. Bits left by a refused
        // combination would otherwise rule out later ones that fit.
        RUVE_RTM_IC_SET sources_1 = sources;
        if (!check_and_annotate_initial_condition_on_sources(index_a, node_a, &sources_1)) continue;
        if (!node_b) {
            annotate_initial_condition_on_registers(retiming_operation, node_a, nullptr, &sources_1);
            if (carry_out) *carry_out = carry_a;
            if (share_out) *share_out = share_a;
            return true;
        }
        for (int j = 0; j < (1 << positions_b.size()); ++j) {
            const int index_b = convert_partial_to_global_index(j, &positions_b);
            int value_b = 0, carry_b = 0, share_b = 0;
            // The second cell is evaluated with the carry and share of the current first-cell
            // combination. If no second-cell inputs fit, the outer loop goes on to another
            // combination, which may pass on a different carry.
            compute_output_value(node_b, index_b, carry_a, share_a, &value_b, &carry_b, &share_b);
            if (has_b && ic_value(ic_b) != value_b) continue;
            RUVE_RTM_IC_SET sources_2 = sources_1;
            if (!check_and_annotate_initial_condition_on_sources(index_b, node_b, &sources_2)) continue;
            annotate_initial_condition_on_registers(retiming_operation, node_a, node_b, &sources_2);
            if (carry_out) *carry_out = carry_b;
            if (share_out) *share_out = share_b;
            return true;
        }
    }
    // Reached when no combination fits. An exclusive-or whose two inputs share a source can give
    // only 0, so a needed 1 ends here and the caller fails the operation.
    return false;
}

// Solves the chain from the head on and hands the carry and share of each solution to the next
// group. An earlier group is not reopened when a later one finds no solution. Registers of earlier
// groups may hold values by then, so the caller must mark the operation as failed.
bool RUVE_RTM::compute_initial_condition_for_bwd_generic_carry_chain_operation(
    RUVE_RTM_OP* retiming_operation, const std::vector<CDB_ATOM_NODE*>* carry_chain) {
    const bool op_ok = RUVE_CHECK(retiming_operation);
    const bool chain_ok = RUVE_CHECK(carry_chain);
    if (!op_ok || !chain_ok) return false;
    const size_t step = m_ic_carry_chain_in_pairs ? 2 : 1;
    int carry = 0, share = 0;
    for (size_t i = 0; i < carry_chain->size(); i += step) {
        CDB_ATOM_NODE* node_a = (*carry_chain)[i];
        // A chain of odd length ends in a group of one: five cells in pairs give (0, 1), (2, 3)
        // and 4 alone. With step 1 each cell is solved by itself.
        CDB_ATOM_NODE* node_b = step == 2 && i + 1 < carry_chain->size() ? (*carry_chain)[i + 1] : nullptr;
        int carry_out = 0, share_out = 0;
        if (!compute_initial_condition_for_bwd_generic_carry_chain_pair(retiming_operation, node_a, node_b, carry,
                                                                        share, &carry_out, &share_out))
            return false;
        carry = carry_out;
        share = share_out;
    }
    return true;
}
