// The dorrel sweeper: the 6-LUT rules without arithmetic sinks, with a merge
// limit of 4 inputs, the high-speed adders in the remover and the dorrel
// legalizer at the end of a sweep.
#include "db/ruve/ruve_netlist_sweeper_dzl.h"

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_legalizer.h"
#include "suite/cdb/cdb.h"

namespace {

// Distinct inputs of a dorrel merge.
constexpr int MAX_DORREL_MERGED_INPUTS = 4;

}  // namespace

// The shared remove loop takes its per-node decision as a plain function pointer, so
// dorrel_removal_decision is static and gets the sweeper as its first argument instead of through
// this.
int RUVE_NETLIST_SWEEPER_DZL::remove_nodes() { return remove_nodes_with(&dorrel_removal_decision); }

int RUVE_NETLIST_SWEEPER_DZL::legalize_netlist() {
    m_fsyn_api->dump_current_atom_netlist(".pre_fsyn_netlist_legalizer");
    int result = 0;
    {
        // The legalizer lives only inside this block, so its destructor has run before the result
        // is returned.
        RUVE_LEGALIZER legalizer(m_fsyn_api);
        result = legalizer.legalize_netlist();
        // The sync comes after the legalizer's edits and before the second dump, so that dump is
        // written with the environment already brought up to date.
        if (RUVE_ENV* env = m_fsyn_api->get_ruve_env())
            env->sync_after_fsyn();
        else
            RUVE_INTERNAL_ERROR("m_ruve_env");
        m_fsyn_api->dump_current_atom_netlist(".post_fsyn_netlist_legalizer");
    }
    return result;
}

bool RUVE_NETLIST_SWEEPER_DZL::is_source_node_collapsable(CDB_ATOM_NODE* source) {
    if (!RUVE_CHECK(source)) return false;
    // Without fanout on the comb output there is no sink input into which this LUT could be
    // merged.
    if (!source->is_lcell_comb() || !has_fanout(source, DB_COMB_OUT)) return false;
    // A cell of a carry chain keeps its LUT: the dorrel merge orders and
    // evaluates plain cells only (reorder_inputs and the evaluation refuse a
    // chain cell), so such a source is not offered to them.
    if (m_fsyn_net_util->is_lcell_part_of_a_carry_chain(source)) return false;
    if (input_connected(source, DB_DATA_G)) return false;
    return !m_fsyn_api->is_atom_dont_touch(source->get_id(), COLLAPSE_DONT_TOUCH_OP);
}

// Puts the receiving cell through the same tests as the source (plain comb cell, no carry chain,
// no data G, not protected) and adds two about the connection: fanout_iterm must be a LUT input,
// and the source must not feed the sink inverted.
bool RUVE_NETLIST_SWEEPER_DZL::is_sink_iterm_collapsable_general_checks(CDB_ATOM_NODE* source,
                                                                        CDB_ATOM_ITERM* fanout_iterm) {
    // checked_sink has already reported a missing argument when it returns null, so null is simply
    // a refusal here.
    CDB_ATOM_NODE* sink = checked_sink(source, fanout_iterm);
    if (!sink) return false;
    if (!sink->is_lcell_comb()) return false;
    if (m_fsyn_net_util->is_lcell_part_of_a_carry_chain(sink)) return false;
    if (!m_fsyn_net_util->is_lut_input(fanout_iterm)) return false;
    if (input_connected(sink, DB_DATA_G)) return false;
    if (m_fsyn_api->is_atom_dont_touch(sink->get_id(), COLLAPSE_DONT_TOUCH_OP)) return false;
    return !is_fed_inverted_by(sink, source);
}

// Arithmetic sinks are refused outright; the input count below relies on this and reports an
// internal error when it meets one.
bool RUVE_NETLIST_SWEEPER_DZL::is_sink_iterm_collapsable_arithmetic_mode(CDB_ATOM_NODE* /*source*/,
                                                                         CDB_ATOM_ITERM* /*fanout_iterm*/) {
    return false;
}

bool RUVE_NETLIST_SWEEPER_DZL::is_sink_iterm_collapsable_check_inputs_availability(CDB_ATOM_NODE* source,
                                                                                   CDB_ATOM_ITERM* fanout_iterm) {
    int b = 0;
    int d = 0;
    CDB_ATOM_NODE* sink = trial_merge(source, fanout_iterm, &b, &d);
    if (!sink) return false;
    if (m_fsyn_net_util->is_in_arithmetic_mode(sink)) RUVE_INTERNAL_ERROR("!m_net_util->is_in_arithmetic_mode(sink)");
    // Only the distinct inputs of the merged cell decide: a trial merge that counts 4 passes and
    // one that counts 5 is refused, whatever the LUT size given to the constructor.
    return d <= MAX_DORREL_MERGED_INPUTS;
}

bool RUVE_NETLIST_SWEEPER_DZL::is_an_belvick_carry_chain_node(CDB_ATOM_NODE* /*sink*/) { return false; }

void RUVE_NETLIST_SWEEPER_DZL::reorder_inputs(std::vector<CDB_ATOM_OTERM*>& list_of_inputs,
                                              CDB_ATOM_OTERM** reordered_inputs, ITERM_FLAGS* flags,
                                              CDB_ATOM_NODE* sink, CDB_ATOM_NODE* source) {
    if (!RUVE_CHECK(reordered_inputs) || !RUVE_CHECK(flags) || !RUVE_CHECK(sink) || !RUVE_CHECK(source)) return;
    if (m_fsyn_net_util->is_lcell_part_of_a_carry_chain(source))
        RUVE_INTERNAL_ERROR("!m_net_util->is_lcell_part_of_a_carry_chain(source)");
    if (m_fsyn_net_util->is_lcell_part_of_a_carry_chain(sink))
        RUVE_INTERNAL_ERROR("!m_net_util->is_lcell_part_of_a_carry_chain(sink)");
    // List order is kept, so input j stays at position j and flags needs no matching permutation.
    assign_in_list_order(list_of_inputs, reordered_inputs);
}

void RUVE_NETLIST_SWEEPER_DZL::calculate_collapsed_node_output_for_specific_input_value(
    CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink, int input_combination, CDB_ATOM_OTERM** reordered_inputs,
    int* lut_inputs) {
    if (!RUVE_CHECK(source) || !RUVE_CHECK(sink)) return;
    if (m_fsyn_net_util->is_lcell_part_of_a_carry_chain(source))
        RUVE_INTERNAL_ERROR("!m_net_util->is_lcell_part_of_a_carry_chain(source)");
    if (m_fsyn_net_util->is_lcell_part_of_a_carry_chain(sink))
        RUVE_INTERNAL_ERROR("!m_net_util->is_lcell_part_of_a_carry_chain(sink)");
    // The final false leaves out the arithmetic rules of fill_lut_inputs, which is why the chain
    // checks come before this call.
    fill_lut_inputs(source, sink, input_combination, reordered_inputs, lut_inputs, false);
}

// On success *mask holds the node's LUT mask; on refusal it is left unwritten, so a caller has to
// test the result before reading it.
bool RUVE_NETLIST_SWEEPER_DZL::is_node_supported_by_constant_propagator_as_sink(CDB_ATOM_NODE* node,
                                                                                unsigned long long* mask) const {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(mask)) return false;
    if (!node->is_lcell_comb() || m_fsyn_net_util->is_in_extended_mode(node)) return false;
    if (m_fsyn_net_util->is_in_arithmetic_mode(node) || m_fsyn_net_util->is_lcell_part_of_a_carry_chain(node))
        return false;
    *mask = m_fsyn_net_util->get_lutmask(node);
    return true;
}

// Reaching this is an internal error, because the sink test above refuses nodes in arithmetic mode
// before a constant could be folded into them.
void RUVE_NETLIST_SWEEPER_DZL::collapse_constant_into_node_for_arithmetic_mode_node(unsigned long long* /*mask*/,
                                                                                    const int& /*input*/,
                                                                                    const int& /*constant*/,
                                                                                    bool /*shared_input*/) const {
    RUVE_INTERNAL_ERROR("This function is not supported for Moldex II");
}

// This test is wider than the collapse tests: a cell of a carry chain is not turned away here, so
// what happens to it is settled later in the removal decision.
bool RUVE_NETLIST_SWEEPER_DZL::is_node_supported_by_node_remover(CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return false;
    return m_fsyn_net_util->is_lcell(node);
}

// With 0 as the reading of a zero mask, mask 0 gives *constant = 0 and an all-ones mask gives 1.
// This is the opposite of the belvick-style reading, so the two overrides cannot be exchanged.
bool RUVE_NETLIST_SWEEPER_DZL::check_lutmask_for_constant(unsigned long long lutmask, int* constant) const {
    return read_constant_mask(lutmask, 0, constant);
}
