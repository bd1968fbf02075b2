// The netlist sweeper's rules for the 4-input-LUT families (12, 13, 39): a
// combinational cell holds a 4-input LUT whose third input is DB_DATA_C
// (atom bit 29 set) or the carry input (bit 29 clear).
#include "db/ruve/ruve_netlist_sweeper_4lut.h"

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_global.h"
#include "suite/cdb/cdb.h"

namespace {

// Modification code of the collapser's don't-touch queries.
constexpr e_AMM_ATOM_MOD_OPS AMM_OP_COLLAPSE = 11;

}  // namespace

// ---------------------------------------------------------------------------
// Node remover
// ---------------------------------------------------------------------------

bool RUVE_NETLIST_SWEEPER_4LUT::is_node_supported_by_node_remover(CDB_ATOM_NODE* node) const {
    // The tests run from kind of cell to exemption: each refusal keeps the cell, and a null node
    // is refused at once, which removal_decision relies on.
    if (!RUVE_CHECK(node)) return false;
    if (!m_fsyn_net_util->is_lcell(node)) return false;
    // A cell in a chain may go only while the expert reports a pre-placement run; with no expert
    // object the chain cell is kept.
    if (m_fsyn_net_util->is_lcell_part_of_a_chain(node)) {
        RUVE_EXPERT* expert = m_fsyn_api->get_fsyn_expert();
        if (!expert || !expert->is_fsyn_running_pre_placement_fsyn()) return false;
    }
    // This holds before placement too, so a combinational cell in arithmetic mode is never offered
    // for removal here.
    if (node->is_lcell_comb() && m_fsyn_net_util->is_in_arithmetic_mode(node)) return false;
    RUVE_ENV* env = m_fsyn_api->get_ruve_env();
    // A missing environment counts as "not preserved", so the cell stays a candidate.
    return !(env && env->is_node_preserved(node));
}

// Decider handed to remove_nodes_with, which calls it through a plain function pointer; that is
// why the sweeper arrives as an argument and is cast back to this family. It answers for the whole
// cell only: it never returns REMOVED_COMBOUT or REMOVED_REGOUT.
RUVE_NETLIST_SWEEPER::REMOVAL_DECISION RUVE_NETLIST_SWEEPER_4LUT::removal_decision(RUVE_NETLIST_SWEEPER* sweeper,
                                                                                   CDB_ATOM_NODE* curr_node) {
    RUVE_NETLIST_SWEEPER_4LUT* self = static_cast<RUVE_NETLIST_SWEEPER_4LUT*>(sweeper);
    // The cheapest refuting test first: a cell whose output (the one the
    // tests below look at) drives something is kept whatever the support
    // tests say, and those tests only read the netlist.
    if (curr_node && self->m_fsyn_net_util->is_ff(curr_node)) {
        if (cdb_is_connected(curr_node->get_output_term_by_type(DB_REG_OUT, 0))) return KEEP_NODE;
    } else if (curr_node && curr_node->is_lcell_comb()) {
        if (cdb_is_connected(curr_node->get_output_term_by_type(DB_COMB_OUT, 0))) return KEEP_NODE;
    }
    // The early tests above let a null node through; this call refuses it, so curr_node can be
    // used freely from here on.
    if (!self->is_node_supported_by_node_remover(curr_node)) return KEEP_NODE;
    if (self->m_fsyn_net_util->is_ff(curr_node)) {
        CDB_ATOM_OTERM* regout = curr_node->get_output_term_by_type(DB_REG_OUT, 0);
        // An output that drives nothing may still have to stay, which is_oterm_removable decides.
        // A cell without the output term has nothing to ask about and passes.
        if (regout && !self->is_oterm_removable(regout)) return KEEP_NODE;
    } else if (curr_node->is_lcell_comb()) {
        CDB_ATOM_OTERM* combout = curr_node->get_output_term_by_type(DB_COMB_OUT, 0);
        if (combout && !self->is_oterm_removable(combout)) return KEEP_NODE;
        // The early test looked at the comb output only. A cell whose comb output is idle but
        // whose carry output is connected is still in use.
        if (RUVE_NET_UTIL::is_connected(curr_node->get_output_term_by_type(DB_CARRY_OUT, 0))) return KEEP_NODE;
    } else {
        RUVE_INTERNAL_ERROR("curr_node->is_lcell_comb()");
        RUVE_INTERNAL_ERROR("m_net_util->is_ff(curr_node)");
    }
    // This only reports; a don't-touch cell that got this far is removed all the same.
    self->report_dont_touch_removal(curr_node);
    return REMOVE_NODE;
}

int RUVE_NETLIST_SWEEPER_4LUT::remove_nodes() { return remove_nodes_with(&removal_decision); }

// This family has no closing step after the pass loop, so it adds nothing to the operation count.
int RUVE_NETLIST_SWEEPER_4LUT::legalize_netlist() { return 0; }

// ---------------------------------------------------------------------------
// Node collapser
// ---------------------------------------------------------------------------

bool RUVE_NETLIST_SWEEPER_4LUT::is_source_node_collapsable(CDB_ATOM_NODE* source) {
    if (!source) {
        RUVE_INTERNAL_ERROR("source");
        return false;
    }
    if (!source->is_lcell_comb()) return false;
    // An arithmetic cell qualifies only with D fixed at VCC. build_input_list expects the same tie
    // and reports an internal error when a D used as a LUT input lacks it.
    if (m_fsyn_net_util->is_in_arithmetic_mode(source) &&
        !is_tied_to_vcc(source->get_input_term_by_type(DB_DATA_D, 0)))
        return false;
    if (!cdb_is_connected(source->get_output_term_by_type(DB_COMB_OUT, 0))) return false;
    // The merge carries over only the source's LUT inputs: neither the input list nor the source
    // evaluation covers its carry-in, so a source that uses one would lose part of its function.
    if (m_fsyn_net_util->is_carryin_used(source)) return false;
    return !m_fsyn_api->is_atom_dont_touch(source->get_id(), AMM_OP_COLLAPSE);
}

// Checks that hold for a sink in either mode; the mode-specific slots and the input count come on
// top of them.
bool RUVE_NETLIST_SWEEPER_4LUT::is_sink_iterm_collapsable_general_checks(CDB_ATOM_NODE* source,
                                                                         CDB_ATOM_ITERM* fanout_iterm) {
    if (!source) RUVE_INTERNAL_ERROR("source");
    if (!fanout_iterm) {
        RUVE_INTERNAL_ERROR("fanout_iterm");
        return false;
    }
    CDB_ATOM_NODE* sink = fanout_iterm->get_my_node();
    if (!sink) {
        RUVE_INTERNAL_ERROR("sink");
        return false;
    }
    if (!sink->is_lcell_comb()) return false;
    // The source may feed a term that is not a LUT input, such as a carry-in; its function cannot
    // be folded into the mask through such a term.
    if (!m_fsyn_net_util->is_lut_input(fanout_iterm)) return false;
    if (m_fsyn_net_util->is_lcell_a_lonely_register(sink)) return false;
    if (m_fsyn_api->is_atom_dont_touch(sink->get_id(), AMM_OP_COLLAPSE)) return false;
    return !is_fed_inverted_by(sink, source);
}

bool RUVE_NETLIST_SWEEPER_4LUT::is_sink_iterm_collapsable_normal_mode(CDB_ATOM_NODE* /*source*/,
                                                                      CDB_ATOM_ITERM* fanout_iterm) {
    CDB_ATOM_NODE* sink = sink_of(fanout_iterm);
    return sink && cdb_is_connected(sink->get_output_term_by_type(DB_COMB_OUT, 0));
}

bool RUVE_NETLIST_SWEEPER_4LUT::is_sink_iterm_collapsable_arithmetic_mode(CDB_ATOM_NODE* /*source*/,
                                                                          CDB_ATOM_ITERM* fanout_iterm) {
    CDB_ATOM_NODE* sink = sink_of(fanout_iterm);
    if (!sink || !is_tied_to_vcc(sink->get_input_term_by_type(DB_DATA_D, 0))) return false;
    // Either output is enough, because the collapse rewrites both the comb and the carry mask of
    // an arithmetic sink. A normal-mode sink needs its comb output connected.
    return cdb_is_connected(sink->get_output_term_by_type(DB_COMB_OUT, 0)) ||
           cdb_is_connected(sink->get_output_term_by_type(DB_CARRY_OUT, 0));
}

bool RUVE_NETLIST_SWEEPER_4LUT::is_sink_iterm_collapsable_check_inputs_availability(CDB_ATOM_NODE* source,
                                                                                    CDB_ATOM_ITERM* fanout_iterm) {
    // A negative count covers a missing argument as well as an input list that refused, so
    // fanout_iterm can be dereferenced after this test.
    const int n = count_merged_inputs_at(source, fanout_iterm);
    if (n < 0) return false;
    CDB_ATOM_NODE* sink = fanout_iterm->get_my_node();
    // In arithmetic mode D keeps its VCC tie and position 2 is left for the third input, so only
    // positions 0 and 1 can take drivers.
    if (m_fsyn_net_util->is_in_arithmetic_mode(sink)) return n <= 2;
    // The connected carry-in occupies position 2 of the LUT. With a limit of 4, a merged cell with
    // drivers a, b and c still fits beside it, but a fourth driver is refused.
    if (RUVE_NET_UTIL::is_connected(sink->get_input_term_by_type(DB_CARRY_IN, 0))) return n <= m_max_lut_inputs - 1;
    return n <= m_max_lut_inputs;
}

bool RUVE_NETLIST_SWEEPER_4LUT::build_input_list(CDB_ATOM_NODE* node, std::vector<CDB_ATOM_OTERM*>& list_of_inputs,
                                                 int excluded_node_id, ITERM_FLAGS* flags) {
    if (node && m_fsyn_net_util->is_in_arithmetic_mode(node)) {
        const CDB_ATOM_ITERM* curr_iterm = node->get_input_term_by_type(DB_DATA_D, 0);
        // The error is only reported; the list is still built. A tie has no driver, so a correct D
        // never adds an entry.
        if (curr_iterm && m_fsyn_net_util->is_lut_input(curr_iterm) && !curr_iterm->is_vcc())
            RUVE_INTERNAL_ERROR("curr_iterm->is_vcc()");
    }
    // The final false leaves out every output of the excluded atom, not just its DB_COMB_OUT.
    return append_lut_input_drivers(node, list_of_inputs, excluded_node_id, flags, false);
}

// With no as the fixed answer, arithmetic sinks of this family are handled in
// collapse_source_into_sink_for_normal_sink, and the belvick variant has an empty body.
bool RUVE_NETLIST_SWEEPER_4LUT::is_an_belvick_carry_chain_node(CDB_ATOM_NODE* /*sink*/) { return false; }

void RUVE_NETLIST_SWEEPER_4LUT::reorder_inputs(std::vector<CDB_ATOM_OTERM*>& list_of_inputs,
                                               CDB_ATOM_OTERM** reordered_inputs, ITERM_FLAGS* flags,
                                               CDB_ATOM_NODE* sink, CDB_ATOM_NODE* /*source*/) {
    if (!copy_input_list(list_of_inputs, reordered_inputs, flags, sink)) return;
    CDB_ATOM_ITERM* carry = sink->get_input_term_by_type(DB_CARRY_IN, 0);
    if (!RUVE_NET_UTIL::is_connected(carry)) return;
    ITERM_FLAGS carry_flags;
    m_fsyn_net_util->set_iterm_flags(carry_flags, carry);
    // The carry driver must sit at position 2, the place of the third LUT input. A list a, b, c
    // becomes a, b, carry, c, so c ends up on D. Position 3 must be free before this, which the
    // limit of one input fewer for sinks with a carry-in ensures.
    insert_at_position_2(reordered_inputs, flags, carry->get_source(), carry_flags);
}

void RUVE_NETLIST_SWEEPER_4LUT::collapse_source_into_sink_for_normal_sink(CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink,
                                                                          std::vector<CDB_ATOM_OTERM*>& list_of_inputs,
                                                                          ITERM_FLAGS* flags) {
    if (!source || !sink || !flags) {
        RUVE_INTERNAL_ERROR(!source ? "source" : !sink ? "sink" : "flags");
        return;
    }
    CDB_ATOM_OTERM* reordered_inputs[9];
    reorder_inputs(list_of_inputs, reordered_inputs, flags, sink, source);
    // Read once, before any term is changed, because the port chosen for position 2 in the loop
    // below must agree with the order reorder_inputs has just built.
    const bool carry_connected = RUVE_NET_UTIL::is_connected(sink->get_input_term_by_type(DB_CARRY_IN, 0));

    // The sink's function as it reads now (a C on the open carry-in reads
    // 0); the new masks read position 2 as DB_DATA_C unless a carry-in is
    // connected, and C is made to read it after.
    unsigned long long comb_mask = 0;
    unsigned long long carry_mask = 0;
    // This has to come before the reconnections: the evaluation follows the present terms of
    // source and sink to find which position each driver has.
    compute_collapsed_masks(source, sink, reordered_inputs, &comb_mask, &carry_mask);
    if (!carry_connected) m_fsyn_net_util->make_lut_read_data_c(sink);

    const bool arithmetic = m_fsyn_net_util->is_in_arithmetic_mode(sink);
    for (int j = 0; j < 4; ++j) {
        // Positions 0, 1 and 3 map to DB_DATA_A, DB_DATA_B and DB_DATA_D by adding to the port
        // type; position 2 is DB_DATA_C or, with a connected carry-in, DB_CARRY_IN.
        const DB_INPUT_PORT_TYPE port =
            j == 2 && carry_connected ? DB_CARRY_IN : DB_INPUT_PORT_TYPE(DB_DATA_A + j);
        if (reordered_inputs[j]) {
            connect_position(sink, port, reordered_inputs[j], flags[j]);
        } else if (!(arithmetic && port == DB_DATA_D)) {
            // An empty position may still have a term from before the merge, for example the one
            // the source fed, so it is deleted. D of an arithmetic sink is spared, since its VCC
            // tie is part of that mode.
            if (CDB_ATOM_ITERM* iterm = sink->get_input_term_by_type(port, 0)) m_fsyn_net_util->delete_iterm(iterm);
        }
    }
    // The bit is read at this point because make_lut_read_data_c may have changed what the third
    // input is; the flag is true when that input is the carry-in.
    m_fsyn_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(sink, CDB_LUTMASK(4, comb_mask),
                                                                !sink->test_bit(CDB_ATOM_BIT_DATAC_IS_DATA));
    if (arithmetic) m_fsyn_net_util->use_m_fsyn_cdb_interface_set_carry_lutmask(sink, CDB_LUTMASK(4, carry_mask), true);
    // The source is marked as modified but not deleted. Once its outputs drive nothing, it is left
    // to the node remover.
    m_fsyn_api->modify_atom(source);
    m_fsyn_api->modify_atom(sink);
}

void RUVE_NETLIST_SWEEPER_4LUT::collapse_source_into_sink_for_belvick_arithmetic_sink(
    CDB_ATOM_NODE* /*source*/, CDB_ATOM_NODE* /*sink*/, std::vector<CDB_ATOM_OTERM*>& /*list_of_inputs*/,
    ITERM_FLAGS* /*flags*/) {}

void RUVE_NETLIST_SWEEPER_4LUT::calculate_collapsed_node_output_for_specific_input_value(
    CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink, int input_combination, CDB_ATOM_OTERM** reordered_inputs,
    int* lut_inputs) {
    int source_value = 0;
    // The source goes first because sink terms it feeds need its value. This step also leaves
    // lut_inputs cleared, so an entry without a connected term reads 0.
    if (!evaluate_source_of_collapse(source, sink, input_combination, reordered_inputs, lut_inputs, &source_value))
        return;
    for (CDB_ATOM_ITERM* iterm : sink->get_input_terms()) {
        if (!iterm || !iterm->is_connected()) continue;
        int entry = -1;
        if (m_fsyn_net_util->is_lut_input(iterm))
            entry = int(iterm->get_port_type()) - int(DB_DATA_A);
        else if (iterm->is_used_as(DB_CARRY_IN) || iterm->get_port_type() == DB_CARRY_IN)
            entry = RUVE_NET_UTIL::LUT_VALUE_CIN;
        // Skips terms that are neither a LUT input nor a carry-in, and keeps the write below
        // inside the array.
        if (entry < 0 || entry >= RUVE_NET_UTIL::LUT_VALUE_COUNT) continue;
        int* inp_var = &lut_inputs[entry];
        const CDB_ATOM_OTERM* driver = iterm->get_source();
        // Ties are tested first because they have no driver to follow. Suppose the source computes
        // a XOR b and the sink ANDs it with c: for a=1, b=0, c=1 the source value is 1, so the
        // sink reads 1 and 1; for a=b=c=1 it reads 0 and 1.
        if (!driver)
            *inp_var = tie_value(iterm);
        else if (driver->get_my_node() == source)
            *inp_var = source_value;
        else
            *inp_var = position_value(reordered_inputs, driver, input_combination);
        RUVE_ASSERT(*inp_var == 0 || *inp_var == 1);
    }
}

bool RUVE_NETLIST_SWEEPER_4LUT::is_a_kesmin_qfbk_node(CDB_ATOM_NODE* /*node*/) { return false; }

// ---------------------------------------------------------------------------
// Constant propagator
// ---------------------------------------------------------------------------

bool RUVE_NETLIST_SWEEPER_4LUT::is_node_supported_by_constant_propagator_as_sink(CDB_ATOM_NODE* node,
                                                                                 unsigned long long* mask) const {
    if (!node || !node->is_lcell_comb()) return false;
    // Cells in arithmetic mode or in a carry chain are never folded into, which is why
    // collapse_constant_into_node_for_arithmetic_mode_node only reports an error in this family.
    if (m_fsyn_net_util->is_in_arithmetic_mode(node) || m_fsyn_net_util->is_lcell_part_of_a_carry_chain(node))
        return false;
    *mask = m_fsyn_net_util->get_lutmask(node);
    return true;
}

bool RUVE_NETLIST_SWEEPER_4LUT::is_iterm_driven_by_constant(const CDB_ATOM_ITERM* iterm, int* constant) const {
    CDB_ATOM_OTERM* driver = nullptr;
    // A tie settles the answer without a driver. For an inverted term the driver stays null, so
    // the next test refuses it.
    if (read_tied_constant(iterm, constant, &driver)) return true;
    // Only a LUT output can be a constant; its port type is read before the
    // driving atom (the support test only reads the netlist).
    if (!driver || !may_drive_constant(driver) || driver->get_port_type() != DB_COMB_OUT) return false;
    // The support test below reads this same mask; a mask that is not
    // constant answers no whatever the test says, and most masks are not.
    const unsigned long long value = driver->get_lutmask().get_value();
    // A 4-input LUT has 16 mask bits: 0xFFFF gives 1 for every input and 0 gives 0, while a mask
    // such as 0x8000 depends on its inputs.
    if (value != 0 && value != 0xFFFFull) return false;
    unsigned long long mask = 0;
    // Still needed after the mask test, since a virtual I/O cell is refused even when its mask is
    // constant.
    if (!is_oterm_supported_by_constant_propagator_as_driver(driver, &mask)) return false;
    return constant_of_4_input_mask(mask, constant);
}

bool RUVE_NETLIST_SWEEPER_4LUT::is_oterm_supported_by_constant_propagator_as_driver(CDB_ATOM_OTERM* oterm,
                                                                                    unsigned long long* mask) const {
    if (!RUVE_CHECK(oterm)) return false;
    CDB_ATOM_NODE* driver = oterm->get_my_node();
    if (!driver || !driver->is_lcell_comb()) return false;
    if (!(oterm->is_used_as(DB_COMB_OUT) || oterm->get_port_type() == DB_COMB_OUT)) return false;
    *mask = oterm->get_lutmask().get_value();
    // Legality is asked before the bit itself is read. The mask has already been stored by now, so
    // callers must go by the return value and not by whether the mask was filled.
    return !(driver->bit_is_legal(CDB_ATOM_BIT_VIRTUAL_IO) && driver->test_bit(CDB_ATOM_BIT_VIRTUAL_IO));
}

void RUVE_NETLIST_SWEEPER_4LUT::collapse_constant_into_node_for_arithmetic_mode_node(unsigned long long* /*mask*/,
                                                                                     const int& /*input*/,
                                                                                     const int& /*constant*/,
                                                                                     bool /*shared_input*/) const {
    RUVE_INTERNAL_ERROR("This function is not supported for the Tovane II family");
}

void RUVE_NETLIST_SWEEPER_4LUT::set_fd_lutmask(CDB_ATOM_NODE* node, const CDB_LUTMASK& mask) {
    if (!RUVE_CHECK(node)) return;
    // The interface is told how the third input is read now: true for carry-in, false for
    // DB_DATA_C. The call does not change that choice itself.
    m_fsyn_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(node, mask, !node->test_bit(CDB_ATOM_BIT_DATAC_IS_DATA));
}
