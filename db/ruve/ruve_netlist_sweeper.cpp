// The family-independent netlist sweeper: the pass driver, the node
// collapser, the node remover's shared loop and cleanups, and the constant
// propagator.  Every architecture question goes to the family's slots.
#include "db/ruve/ruve_netlist_sweeper.h"

#include <array>
#include <optional>
#include <set>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_global.h"
#include "suite/bpm/bpm.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/gen/gen.h"
#include "suite/msg/msg.h"

namespace {

// Modification code of the propagator's don't-touch query.
constexpr e_AMM_ATOM_MOD_OPS AMM_OP_CONSTANT_PROPAGATION = 7;
// Modification code of the RAM outputs' don't-touch query.
constexpr e_AMM_ATOM_MOD_OPS AMM_OP_RAM_REMOVE = 12;

// The value entry of a LUT input: its port type's, or, for a term of another
// port that serves a LUT position (a kesmin register's data pin shared with
// data C), that of the first LUT data port it is used as; -1 without one.
int lut_value_entry(const CDB_ATOM_ITERM* iterm) {
    const int entry = int(iterm->get_port_type()) - int(DB_DATA_A);
    if (entry >= 0 && entry < RUVE_NET_UTIL::LUT_VALUE_COUNT) return entry;
    for (int k = RUVE_NET_UTIL::LUT_VALUE_A; k <= RUVE_NET_UTIL::LUT_VALUE_G; ++k)
        if (iterm->is_used_as(DB_INPUT_PORT_TYPE(DB_DATA_A + k))) return k;
    return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Driver
// ---------------------------------------------------------------------------

int RUVE_NETLIST_SWEEPER::run() {
    if (!RUVE_CHECK(m_fsyn_api)) return 0;
    RUVE_DEBUG.msg(1, "Netlist sweeper running...");
    const double start = gen_get_sec_cpu();
    m_fsyn_api->dump_current_atom_netlist(".pre_fsyn_netlist_sweeper");

    const int limit = m_loop_limits.passes;
    int passes = 0;
    int total = 0;
    bool changing = false;
    m_in_run = true;
    m_run_changes = 0;
    m_quiet_remover = QUIET_STEP();
    m_quiet_propagator = QUIET_STEP();
    m_refusals.clear();
    m_refusal_masks.clear();
    m_keep_refusals = m_local_collapse_decisions && !m_fsyn_api->is_fsyn_write_log_required();
    do {
        changing = false;
        if (!m_fsyn_api->fsyn_debug_stopped() && !cfg_is_on("fsyn_disable_node_collapser")) {
            const int collapsed = collapse_nodes(true);
            if (collapsed > 0) {
                total += collapsed;
                changing = true;
                ++m_run_changes;
            }
        }
        const int removed = remove_nodes();
        if (removed > 0) {
            total += removed;
            changing = true;
            ++m_run_changes;
        }
        if (!m_fsyn_api->fsyn_debug_stopped()) {
            const int propagated = propagate_constants();
            if (propagated > 0) {
                total += propagated;
                changing = true;
                ++m_run_changes;
            }
        }
        ++passes;
    } while (changing && passes < limit);
    m_in_run = false;
    m_keep_refusals = false;
    m_refusals.clear();
    m_refusal_masks.clear();
    m_number_of_passes = passes;

    const int legalized = legalize_netlist();
    const int dangling = remove_dangling_iterms();
    const int result = legalized + dangling + total;
    if (changing && passes >= limit)
        RUVE_DEBUG.msg(0, "WARNING: Netlist sweeper has performed its max number of iterations but has not finished!");

    m_fsyn_api->dump_current_atom_netlist(".post_fsyn_netlist_sweeper");
    if (cfg_is_on("fsyn_debug_mode")) {
        const bool netlist_is_valid = m_fsyn_api->check_atom_netlist();
        RUVE_ASSERT(netlist_is_valid);
    }
    const int seconds = static_cast<int>(gen_get_sec_cpu() - start + 0.5);
    RUVE_DEBUG.msg(1, "Exiting netlist sweeper (took %d sec (cpu time) for %d iterations)...", seconds, passes);
    return result;
}

RUVE_NETLIST_SWEEPER::SCAN_START RUVE_NETLIST_SWEEPER::scan_start() const {
    return SCAN_START{cdb_netlist_edits, MSG_INTERNAL_ERROR::reports().size(), RUVE_DEBUG.get_lines_written()};
}

bool RUVE_NETLIST_SWEEPER::repeats_quiet_step(const QUIET_STEP& quiet, REMOVAL_DECIDER step) const {
    return m_in_run && quiet.valid && quiet.step == step && quiet.netlist_edits == cdb_netlist_edits &&
           quiet.run_changes == m_run_changes && quiet.trace_enabled == RUVE_DEBUG.m_enabled &&
           quiet.trace_level == RUVE_DEBUG.m_level;
}

void RUVE_NETLIST_SWEEPER::remember_quiet_step(QUIET_STEP* quiet, REMOVAL_DECIDER step, const SCAN_START& start,
                                               bool changed, unsigned long own_lines, int run_changes) {
    *quiet = QUIET_STEP();
    if (!m_in_run || changed) return;
    if (cdb_netlist_edits != start.netlist_edits || MSG_INTERNAL_ERROR::reports().size() != start.internal_errors ||
        RUVE_DEBUG.get_lines_written() - start.trace_lines != own_lines)
        return;
    quiet->valid = true;
    quiet->step = step;
    quiet->netlist_edits = start.netlist_edits;
    quiet->run_changes = run_changes;
    quiet->trace_enabled = RUVE_DEBUG.m_enabled;
    quiet->trace_level = RUVE_DEBUG.m_level;
}

unsigned long long RUVE_NETLIST_SWEEPER::connected_outputs(const CDB_ATOM_NODE* node) {
    const CDB_OTERM_TABLE& oterms = node->get_output_terms();
    if (oterms.size() > 63) return ~0ull;
    unsigned long long mask = 0;
    for (size_t i = 0; i < oterms.size(); ++i)
        if (oterms[i] && oterms[i]->has_fanout()) mask |= 1ull << i;
    return mask;
}

bool RUVE_NETLIST_SWEEPER::refusal_stands(const CDB_ATOM_NODE* source) const {
    const int id = source->get_id();
    const COLLAPSE_REFUSAL* found = m_refusals.find(id);
    if (!found) return false;
    const COLLAPSE_REFUSAL& refusal = *found;
    if (!refusal.valid || source->get_edit_stamp() > refusal.netlist_edits) return false;
    // A fanout term that joined an output since stamped its atom; one that
    // left changed the count.
    unsigned fanouts = 0;
    size_t k = refusal.masks_begin;
    for (const CDB_ATOM_OTERM* oterm : source->get_output_terms()) {
        if (!oterm) continue;
        for (const CDB_ATOM_ITERM* t = oterm->get_first_fanout(); t; t = t->get_next_fanout()) {
            if (++fanouts > refusal.fanouts) return false;
            const CDB_ATOM_NODE* sink = t->get_my_node();
            if (!sink || sink->get_edit_stamp() > refusal.netlist_edits) return false;
            if (connected_outputs(sink) != m_refusal_masks[k++]) return false;
        }
    }
    return fanouts == refusal.fanouts;
}

void RUVE_NETLIST_SWEEPER::remember_refusal(const CDB_ATOM_NODE* source, const SCAN_START& start,
                                            unsigned long region_merges) {
    // Sources with many fanout terms are refused at their first tests anyway.
    constexpr unsigned MAX_KEPT_FANOUTS = 16;
    const int id = source->get_id();
    if (id < 0) return;
    COLLAPSE_REFUSAL& refusal = m_refusals[id];
    refusal.valid = false;
    if (cdb_netlist_edits != start.netlist_edits || MSG_INTERNAL_ERROR::reports().size() != start.internal_errors ||
        RUVE_DEBUG.get_lines_written() != start.trace_lines || m_region_merges != region_merges)
        return;
    const size_t begin = m_refusal_masks.size();
    if (begin > UINT32_MAX - MAX_KEPT_FANOUTS) return;
    unsigned fanouts = 0;
    for (const CDB_ATOM_OTERM* oterm : source->get_output_terms()) {
        if (!oterm) continue;
        for (const CDB_ATOM_ITERM* t = oterm->get_first_fanout(); t; t = t->get_next_fanout()) {
            const CDB_ATOM_NODE* sink = t->get_my_node();
            const unsigned long long mask = sink ? connected_outputs(sink) : ~0ull;
            if (++fanouts > MAX_KEPT_FANOUTS || mask == ~0ull) {
                m_refusal_masks.resize(begin);
                return;
            }
            m_refusal_masks.push_back(mask);
        }
    }
    refusal.valid = true;
    refusal.netlist_edits = start.netlist_edits;
    refusal.fanouts = static_cast<uint16_t>(fanouts);
    refusal.masks_begin = static_cast<uint32_t>(begin);
}

unsigned long long RUVE_NETLIST_SWEEPER::or_value_into_mask(unsigned long long mask, int value, int position) {
    // The evaluator's -1 smears ones from the position upwards; done on the
    // unsigned value so that no negative number is shifted.
    if (position < 0 || position > 63) return mask;
    return mask | (static_cast<unsigned long long>(static_cast<long long>(value)) << position);
}

// ---------------------------------------------------------------------------
// Node collapser
// ---------------------------------------------------------------------------

int RUVE_NETLIST_SWEEPER::collapse_nodes(bool /*unused*/) {
    RUVE_DEBUG.msg(1, "\tNode collapser running...That's right...the node collapsa");
    if (!RUVE_CHECK(m_atom_netlist) || !RUVE_CHECK(m_fsyn_net_util) || !RUVE_CHECK(m_fsyn_api)) return 0;
    const int lut_inputs = m_fsyn_net_util->get_max_lut_inputs();
    const int limit = m_loop_limits.collapser_iterations;
    int collapsed = 0;
    int iterations = 0;
    bool changing = false;
    std::vector<CDB_ATOM_NODE*> snapshot;
    snapshot.reserve(m_atom_netlist->size());
    // How many cells ahead the walk fetches cells, their output tables and
    // their comb outputs.
    constexpr size_t ATOM_AHEAD = 32;
    constexpr size_t TABLE_AHEAD = 16;
    constexpr size_t TERM_AHEAD = 8;
    do {
        changing = false;
        ++iterations;
        snapshot.clear();
        for (auto it = m_atom_netlist->begin_node_list(); it != m_atom_netlist->end_node_list(); ++it)
            if (*it && m_fsyn_net_util->is_lut(*it)) snapshot.push_back(*it);
        for (size_t i = 0; i < snapshot.size(); ++i) {
            // Memory hints only (nothing is decided by them): a cell further
            // on, the output table of a nearer one and the comb output term
            // of a nearer one still are fetched while this cell is decided;
            // the cells of the list stay in the netlist during the walk.
            if (i + ATOM_AHEAD < snapshot.size()) __builtin_prefetch(snapshot[i + ATOM_AHEAD]);
            if (i + TABLE_AHEAD < snapshot.size())
                __builtin_prefetch(snapshot[i + TABLE_AHEAD]->get_output_terms().data());
            if (i + TERM_AHEAD < snapshot.size())
                if (const CDB_ATOM_OTERM* ahead = snapshot[i + TERM_AHEAD]->get_output_term_by_type(DB_COMB_OUT, 0))
                    __builtin_prefetch(ahead);
            CDB_ATOM_NODE* node = snapshot[i];
            // Read from the atom's input summary: no term is visited.
            const int connected_inputs = node->count_connected_data_inputs(lut_inputs);
            const bool multiple_sinks = connected_inputs == 1 || m_fsyn_net_util->is_in_arithmetic_mode(node);
            // Most sources go to the single-sink rule and are refused by its
            // first test, which reads the source's comb output and at most
            // one fanout term: cheaper than checking a kept refusal (a walk
            // over every fanout atom and their outputs), and silent, so
            // nothing is kept for it.
            CDB_ATOM_ITERM* fanout = nullptr;
            if (!multiple_sinks && single_sink_fanout_refuses(node, &fanout)) {
                m_collapsing_into_multiple_sinks = 0;
                continue;
            }
            // A source refused earlier in this run is refused again while
            // nothing its decision reads has changed.
            const bool keep = m_keep_refusals && m_in_run;
            if (keep && refusal_stands(node)) continue;
            const SCAN_START start = keep ? scan_start() : SCAN_START{0, 0, 0};
            const unsigned long region_merges = m_region_merges;
            bool done = false;
            if (multiple_sinks) {
                m_collapsing_into_multiple_sinks = 1;
                done = collapse_into_multiple_sinks(node);
            } else {
                m_collapsing_into_multiple_sinks = 0;
                done = collapse_into_single_sink(node);
            }
            if (!done) {
                if (keep) remember_refusal(node, start, region_merges);
                continue;
            }
            m_fsyn_api->modify_atom(node);
            ++collapsed;
            if (m_fsyn_api->fsyn_debug_checkpoint(__FILE__, __LINE__, true)) break;
            changing = true;
        }
    } while (changing && iterations < limit);
    if (changing && iterations >= limit)
        RUVE_DEBUG.msg(0, "WARNING: Node collapser has performed its max number of iterations but has not finished!");
    RUVE_DEBUG.msg(1, "\tCollapsed {%d} nodes over %d iterations", collapsed, iterations);
    return collapsed;
}

bool RUVE_NETLIST_SWEEPER::is_sink_iterm_collapsable(CDB_ATOM_NODE* source, CDB_ATOM_ITERM* fanout_iterm) {
    if (!RUVE_CHECK(fanout_iterm)) return false;
    CDB_ATOM_NODE* sink = fanout_iterm->get_my_node();
    if (!RUVE_CHECK(sink)) return false;
    if (m_fsyn_api->get_boundary_port_id(fanout_iterm) != -1) return false;
    if (!is_sink_iterm_collapsable_general_checks(source, fanout_iterm)) return false;
    if (m_fsyn_net_util->is_lcell_part_of_a_carry_chain(source) && m_fsyn_net_util->is_lcell_part_of_a_carry_chain(sink))
        return false;
    if (m_fsyn_net_util->is_in_arithmetic_mode(sink)) {
        if (!is_sink_iterm_collapsable_arithmetic_mode(source, fanout_iterm)) return false;
    } else if (!is_sink_iterm_collapsable_normal_mode(source, fanout_iterm)) {
        return false;
    }
    return is_sink_iterm_collapsable_check_inputs_availability(source, fanout_iterm);
}

bool RUVE_NETLIST_SWEEPER::merge_region_constraints(CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink) {
    ++m_region_merges;
    if (!RUVE_CHECK(sink) || !RUVE_CHECK(m_fsyn_api)) return false;
    std::vector<CDB_ATOM_NODE*> merged;
    if (m_fsyn_net_util->is_lcell_part_of_a_carry_chain(sink)) {
        // The whole chain; the walk stops on a loop.
        std::set<CDB_ATOM_NODE*> seen;
        for (CDB_ATOM_NODE* node = m_fsyn_net_util->start_of_carry_chain(sink); node && seen.insert(node).second;
             node = m_fsyn_net_util->next_node_in_chain(node))
            merged.push_back(node);
    } else {
        merged.push_back(sink);
    }
    RUVE_ENV* env = m_fsyn_api->get_ruve_env();
    if (!RUVE_CHECK(env)) return false;
    return env->merge_region_constraints(source, merged);
}

bool RUVE_NETLIST_SWEEPER::single_sink_fanout_refuses(CDB_ATOM_NODE* source, CDB_ATOM_ITERM** fanout) const {
    CDB_ATOM_OTERM* comb_out = source->get_output_term_by_type(DB_COMB_OUT, 0);
    *fanout = comb_out ? comb_out->get_first_fanout() : nullptr;
    const CDB_ATOM_ITERM* first = *fanout;
    if (!first) return false;
    // The output counts its fanout terms: two or more refuse without the
    // first term being read.
    if (comb_out->get_number_of_fanout() > 1) return true;
    return first->get_next_fanout() || first->get_my_node() == source || !m_fsyn_net_util->is_lut_input(first);
}

bool RUVE_NETLIST_SWEEPER::collapse_into_single_sink(CDB_ATOM_NODE* source) {
    if (!RUVE_CHECK(source)) return false;
    // The fanout tests read only the output's list; they refuse most sources,
    // so they come before the source tests (whose don't-touch query looks
    // the atom up in the host's tables) and the walk over the source's
    // inputs.  All of these only read, and a refusal by either test is the
    // same silent refusal.
    CDB_ATOM_ITERM* fanout = nullptr;
    if (single_sink_fanout_refuses(source, &fanout)) return false;
    // The input count refuses most of the sources left; where it is a quiet
    // read for LUT cells outside arithmetic mode, it comes next for such a
    // pair (the sink is asked too: in the 6-input families a term used as a
    // data input may belong to a block that is no LUT cell).
    if (m_quiet_inputs_check && fanout && m_fsyn_net_util->is_lut(source) &&
        m_fsyn_net_util->is_lut(fanout->get_my_node()) && !m_fsyn_net_util->is_in_arithmetic_mode(source) &&
        !m_fsyn_net_util->is_in_arithmetic_mode(fanout->get_my_node()) &&
        !is_sink_iterm_collapsable_check_inputs_availability(source, fanout))
        return false;
    if (!is_source_node_collapsable(source)) return false;
    if (m_fsyn_api->is_node_driven_by_locally_routed_clock(source, true)) return false;
    if (!fanout) {
        RUVE_INTERNAL_ERROR("sink");
        return false;
    }
    CDB_ATOM_NODE* sink = fanout->get_my_node();
    if (!is_sink_iterm_collapsable(source, fanout)) return false;
    if (!merge_region_constraints(source, sink)) return false;
    return collapse_source_into_sink(source, sink);
}

bool RUVE_NETLIST_SWEEPER::collapse_into_multiple_sinks(CDB_ATOM_NODE* source) {
    if (!RUVE_CHECK(source)) return false;
    if (!is_source_node_collapsable(source)) return false;
    if (m_fsyn_api->is_node_driven_by_locally_routed_clock(source, true)) return false;
    CDB_ATOM_OTERM* out = source->get_output_term_by_type(DB_COMB_OUT, 0);
    if (!m_fsyn_net_util->exists_and_connected(out)) out = source->get_output_term_by_type(DB_SUM_OUT, 0);
    const bool src_port_out_connected = m_fsyn_net_util->exists_and_connected(out);
    if (!src_port_out_connected) {
        RUVE_INTERNAL_ERROR("m_net_util->is_connected(src_port_out)");
        out = nullptr;
    }
    // One term per sink (the first in fanout order), visited in descending
    // deterministic order whatever the fanout order.
    std::set<CDB_ATOM_ITERM*, DETERMINISTIC_LESS<CDB_ATOM_ITERM*> > terms;
    std::set<CDB_ATOM_NODE*, DETERMINISTIC_LESS<CDB_ATOM_NODE*> > sinks;
    for (CDB_ATOM_ITERM* fanout = out ? out->get_first_fanout() : nullptr; fanout; fanout = fanout->get_next_fanout()) {
        CDB_ATOM_NODE* sink = fanout->get_my_node();
        if (sink == source) return false;
        if (!sinks.insert(sink).second) continue;
        terms.insert(fanout);
    }
    int count = 0;
    for (CDB_ATOM_ITERM* fanout : terms) {
        CDB_ATOM_NODE* sink = fanout->get_my_node();
        if (!is_sink_iterm_collapsable(source, fanout)) continue;
        if (!merge_region_constraints(source, sink)) continue;
        collapse_source_into_sink(source, sink);
        ++count;
    }
    return count > 0;
}

bool RUVE_NETLIST_SWEEPER::collapse_source_into_sink(CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink) {
    if (!RUVE_CHECK(source) || !RUVE_CHECK(sink)) return true;
    ITERM_FLAGS flags[9];
    std::vector<CDB_ATOM_OTERM*> list_of_inputs;
    list_of_inputs.reserve(16);
    bool result = build_input_list(source, list_of_inputs, -1, flags);
    result = result && build_input_list(sink, list_of_inputs, source->get_id(), flags);
    RUVE_ASSERT(result);
    RUVE_ASSERT((int)list_of_inputs.size() <= m_max_lut_inputs);
    RUVE_DEBUG.msg(100, "Collapsing Node %d into Sink Node %d", source->get_id(), sink->get_id());
    if (is_an_belvick_carry_chain_node(sink))
        collapse_source_into_sink_for_belvick_arithmetic_sink(source, sink, list_of_inputs, flags);
    else
        collapse_source_into_sink_for_normal_sink(source, sink, list_of_inputs, flags);
    m_fsyn_net_util->remove_unused_lut_inputs(sink);
    return true;
}

int RUVE_NETLIST_SWEEPER::find_element_in_array(CDB_ATOM_OTERM* const* array, const CDB_ATOM_OTERM* oterm, int n) {
    if (!array) return -1;
    for (int i = 0; i < n; ++i)
        if (array[i] == oterm) return i;
    return -1;
}

// ---- Shared pieces of the family collapse rules ----

int RUVE_NETLIST_SWEEPER::tie_value(const CDB_ATOM_ITERM* iterm) {
    // The evaluators take electrical levels.
    return iterm && iterm->is_vcc() ? 1 : 0;
}

bool RUVE_NETLIST_SWEEPER::iterm_flags_equal(const ITERM_FLAGS& a, const ITERM_FLAGS& b) {
    return a.m_invert == b.m_invert && a.m_global_type == b.m_global_type &&
           a.m_connected_to_delay_chain == b.m_connected_to_delay_chain &&
           a.m_delay_chain_index == b.m_delay_chain_index && a.m_use_delay_chain == b.m_use_delay_chain &&
           a.m_has_user_delay_chain == b.m_has_user_delay_chain && a.m_boundary_port_id == b.m_boundary_port_id;
}

bool RUVE_NETLIST_SWEEPER::is_fed_inverted_by(const CDB_ATOM_NODE* sink, const CDB_ATOM_NODE* source) {
    if (!sink || !source) return false;
    for (const CDB_ATOM_ITERM* iterm : sink->get_input_terms()) {
        if (!iterm || !iterm->is_inverted()) continue;
        const CDB_ATOM_OTERM* driver = iterm->get_source();
        if (driver && driver->get_my_node() == source) return true;
    }
    return false;
}

CDB_ATOM_NODE* RUVE_NETLIST_SWEEPER::sink_of(CDB_ATOM_ITERM* fanout_iterm) {
    if (!fanout_iterm) {
        RUVE_INTERNAL_ERROR("fanout_iterm");
        return nullptr;
    }
    return fanout_iterm->get_my_node();
}

bool RUVE_NETLIST_SWEEPER::is_tied_to_vcc(const CDB_ATOM_ITERM* iterm) {
    return iterm && iterm->is_connected() && !iterm->has_driver() && !iterm->is_inverted();
}

int RUVE_NETLIST_SWEEPER::position_value(CDB_ATOM_OTERM** reordered_inputs, const CDB_ATOM_OTERM* driver,
                                         int input_combination) const {
    const int index = find_element_in_array(reordered_inputs, driver, m_max_lut_inputs);
    if (index == -1) {
        RUVE_INTERNAL_ERROR("index != OPEN");
        return 0;
    }
    return (input_combination >> index) & 1;
}

int RUVE_NETLIST_SWEEPER::evaluate_source_for_combination(CDB_ATOM_NODE* source, int input_combination,
                                                          CDB_ATOM_OTERM** reordered_inputs, int* lut_inputs) {
    for (int k = 0; k < RUVE_NET_UTIL::LUT_VALUE_COUNT; ++k) lut_inputs[k] = 0;
    for (CDB_ATOM_ITERM* iterm : source->get_input_terms()) {
        if (!iterm || !iterm->is_connected() || !m_fsyn_net_util->is_lut_input(iterm)) continue;
        const int entry = lut_value_entry(iterm);
        if (entry < 0) {
            RUVE_INTERNAL_ERROR("inp_var != NULL");
            continue;
        }
        int* inp_var = &lut_inputs[entry];
        if (iterm->has_driver())
            *inp_var = position_value(reordered_inputs, iterm->get_source(), input_combination);
        else
            *inp_var = tie_value(iterm);
        RUVE_ASSERT(*inp_var == 0 || *inp_var == 1);
    }
    const int value = m_fsyn_net_util->compute_combout_of_lut(source, lut_inputs);
    for (int k = 0; k < RUVE_NET_UTIL::LUT_VALUE_COUNT; ++k) lut_inputs[k] = 0;
    return value;
}

void RUVE_NETLIST_SWEEPER::compute_collapsed_masks(CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink,
                                                   CDB_ATOM_OTERM** reordered_inputs, unsigned long long* comb_mask,
                                                   unsigned long long* carry_mask) {
    *comb_mask = 0;
    *carry_mask = 0;
    int complemented = 0;
    for (int j = 0; j < m_max_lut_inputs; ++j)
        if (!sink->get_lut_input_polarity(DB_INPUT_PORT_TYPE(DB_DATA_A + j))) complemented |= 1 << j;
    int lut_inputs[RUVE_NET_UTIL::LUT_VALUE_COUNT];
    const int combinations = 1 << m_max_lut_inputs;
    for (int i = 0; i < combinations; ++i) {
        for (int& v : lut_inputs) v = 0;
        calculate_collapsed_node_output_for_specific_input_value(source, sink, i, reordered_inputs, lut_inputs);
        const int comb = m_fsyn_net_util->compute_combout_of_lut(sink, lut_inputs);
        const int carry = m_fsyn_net_util->compute_carryout_of_lut(sink, lut_inputs);
        const int position = i ^ complemented;
        *comb_mask = or_value_into_mask(*comb_mask, comb, position);
        *carry_mask = or_value_into_mask(*carry_mask, carry, position);
    }
}

void RUVE_NETLIST_SWEEPER::connect_position(CDB_ATOM_NODE* sink, DB_INPUT_PORT_TYPE port, CDB_ATOM_OTERM* driver,
                                            ITERM_FLAGS& flags) {
    CDB_ATOM_ITERM* iterm = sink->get_input_term_by_type(port, 0);
    if (!iterm)
        iterm = m_fsyn_net_util->create_iterm(sink, port);
    else if (iterm->is_connected())
        m_fsyn_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
    if (!RUVE_CHECK(iterm)) return;
    m_fsyn_net_util->restore_iterm_flags(flags, iterm);
    m_fsyn_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(driver, iterm);
}

bool RUVE_NETLIST_SWEEPER::append_lut_input_drivers(CDB_ATOM_NODE* node, std::vector<CDB_ATOM_OTERM*>& list_of_inputs,
                                                    int excluded_node_id, ITERM_FLAGS* flags, bool comb_out_only) {
    if (!node || !flags) {
        RUVE_INTERNAL_ERROR(!node ? "node" : "flags");
        return false;
    }
    // The excluded atom is found once by its id (ids are unique in the
    // netlist), so that the drivers' atoms are compared by address and not
    // read; an id the netlist does not know is compared as before.
    const CDB_ATOM_NODE* excluded =
        excluded_node_id >= 0 && m_atom_netlist ? m_atom_netlist->get_atom(excluded_node_id) : nullptr;
    for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
        if (!iterm || !m_fsyn_net_util->is_lut_input(iterm)) continue;
        CDB_ATOM_OTERM* driver = iterm->get_source();
        if (!driver) continue;
        const CDB_ATOM_NODE* driver_node = driver->get_my_node();
        const bool excluded_driver =
            excluded ? driver_node == excluded : driver_node && driver_node->get_id() == excluded_node_id;
        if (excluded_driver &&
            (!comb_out_only || driver->is_used_as(DB_COMB_OUT) || driver->get_port_type() == DB_COMB_OUT))
            continue;
        // The list holds at most 6 drivers: a plain scan.
        int index = -1;
        for (size_t k = 0; k < list_of_inputs.size(); ++k)
            if (list_of_inputs[k] == driver) {
                index = int(k);
                break;
            }
        if (m_first_terms_of_list) {
            // Counting: the flags are read only to compare two terms of one
            // driver, so they are read only then (reading them changes
            // nothing).
            if (index == -1) {
                if (list_of_inputs.size() >= 6) return false;
                list_of_inputs.push_back(driver);
                m_first_terms_of_list->push_back(iterm);
                continue;
            }
            ITERM_FLAGS first_flags;
            ITERM_FLAGS term_flags;
            m_fsyn_net_util->set_iterm_flags(first_flags, (*m_first_terms_of_list)[static_cast<size_t>(index)]);
            m_fsyn_net_util->set_iterm_flags(term_flags, iterm);
            if (!iterm_flags_equal(first_flags, term_flags)) return false;
            continue;
        }
        ITERM_FLAGS term_flags;
        m_fsyn_net_util->set_iterm_flags(term_flags, iterm);
        if (index == -1) {
            if (list_of_inputs.size() >= 6) return false;
            flags[list_of_inputs.size()] = term_flags;
            list_of_inputs.push_back(driver);
        } else if (!iterm_flags_equal(flags[index], term_flags)) {
            return false;
        }
    }
    return true;
}

int RUVE_NETLIST_SWEEPER::count_merged_inputs(CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink,
                                              std::vector<CDB_ATOM_OTERM*>* drivers, int* source_inputs) {
    // Lists built by append_lut_input_drivers alone never read or write the
    // flags while counting: they get the kept entries, not 9 fresh ones.
    std::optional<std::array<ITERM_FLAGS, 9>> fresh_flags;
    ITERM_FLAGS* flags = m_unread_flags;
    if (!m_input_lists_from_lut_drivers) flags = fresh_flags.emplace().data();
    // The list's storage is kept between calls (no allocation per question).
    std::vector<CDB_ATOM_OTERM*>& list_of_inputs = m_merged_inputs_scratch;
    list_of_inputs.clear();
    list_of_inputs.reserve(16);
    // The flags of the merged list are not returned: with lists built by
    // append_lut_input_drivers alone, the first term of each driver is kept
    // instead, beside the list.
    struct COUNTING {
        std::vector<CDB_ATOM_ITERM*>** slot;
        ~COUNTING() { *slot = nullptr; }
    } counting{&m_first_terms_of_list};
    if (m_input_lists_from_lut_drivers) {
        m_merged_first_terms.clear();
        m_first_terms_of_list = &m_merged_first_terms;
    }
    if (!build_input_list(source, list_of_inputs, -1, flags)) return -1;
    if (source_inputs) *source_inputs = int(list_of_inputs.size());
    if (!build_input_list(sink, list_of_inputs, source->get_id(), flags)) return -1;
    if (drivers) *drivers = list_of_inputs;
    return int(list_of_inputs.size());
}

int RUVE_NETLIST_SWEEPER::count_merged_inputs_at(CDB_ATOM_NODE* source, CDB_ATOM_ITERM* fanout_iterm,
                                                 std::vector<CDB_ATOM_OTERM*>* drivers) {
    if (!source || !fanout_iterm || !fanout_iterm->get_my_node()) {
        RUVE_INTERNAL_ERROR("fanout_iterm");
        return -1;
    }
    return count_merged_inputs(source, fanout_iterm->get_my_node(), drivers);
}

bool RUVE_NETLIST_SWEEPER::evaluate_source_of_collapse(CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink,
                                                       int input_combination, CDB_ATOM_OTERM** reordered_inputs,
                                                       int* lut_inputs, int* source_value) {
    if (!source || !sink || !reordered_inputs || !lut_inputs) {
        RUVE_INTERNAL_ERROR(!source ? "source" : !sink ? "sink" : !reordered_inputs ? "reordered_inputs" : "lut_inputs");
        return false;
    }
    *source_value = evaluate_source_for_combination(source, input_combination, reordered_inputs, lut_inputs);
    return true;
}

bool RUVE_NETLIST_SWEEPER::copy_input_list(const std::vector<CDB_ATOM_OTERM*>& list_of_inputs,
                                           CDB_ATOM_OTERM** reordered_inputs, ITERM_FLAGS* flags, CDB_ATOM_NODE* sink) {
    if (!reordered_inputs || !flags || !sink) {
        RUVE_INTERNAL_ERROR(!reordered_inputs ? "reordered_inputs" : !flags ? "flags" : "sink");
        return false;
    }
    for (int j = 0; j < 9; ++j) reordered_inputs[j] = j < int(list_of_inputs.size()) ? list_of_inputs[j] : nullptr;
    return true;
}

void RUVE_NETLIST_SWEEPER::insert_at_position_2(CDB_ATOM_OTERM** reordered_inputs, ITERM_FLAGS* flags,
                                                CDB_ATOM_OTERM* driver, const ITERM_FLAGS& driver_flags) {
    if (reordered_inputs[2]) {
        if (reordered_inputs[3] != nullptr) RUVE_INTERNAL_ERROR("reordered_inputs[DATAD_INPUT] == NULL");
        reordered_inputs[3] = reordered_inputs[2];
        flags[3] = flags[2];
    }
    reordered_inputs[2] = driver;
    flags[2] = driver_flags;
}

// ---------------------------------------------------------------------------
// Node remover
// ---------------------------------------------------------------------------

void RUVE_NETLIST_SWEEPER::report_dont_touch_removal(CDB_ATOM_NODE* node) {
    if (m_fsyn_api->is_atom_dont_touch(node->get_id(), AMM_OP_FITTER_FSYN_REMOVE))
        RUVE_INTERNAL_ERROR("!m_fsyn_api->is_atom_dont_touch (curr_node->get_id(), AMM_OP_FITTER_FSYN_REMOVE)");
}

int RUVE_NETLIST_SWEEPER::remove_nodes_with(REMOVAL_DECIDER decide) {
    RUVE_DEBUG.msg(1, "\tNode remover running...");
    if (!RUVE_CHECK(m_atom_netlist) || !RUVE_CHECK(m_fsyn_api)) return 0;
    if (repeats_quiet_step(m_quiet_remover, decide)) {
        // The lines of a call that removes nothing in one scan.
        RUVE_DEBUG.msg(2, "Removed %d ram atoms", 0);
        print_remover_statistics(0, 0, 0, 1);
        return 0;
    }
    const SCAN_START call_start = scan_start();
    int removed_nodes = remove_rams();
    int removed_regouts = 0;
    int removed_combouts = 0;
    int scans = 0;
    bool changing = false;
    std::vector<CDB_ATOM_NODE*> removal_list;
    SCAN_START last_scan_start = call_start;
    do {
        changing = false;
        last_scan_start = scan_start();
        removal_list.clear();
        for (auto it = m_atom_netlist->begin_node_list(); it != m_atom_netlist->end_node_list(); ++it) {
            CDB_ATOM_NODE* node = *it;
            if (!node) continue;
            switch (decide(this, node)) {
                case REMOVE_NODE: removal_list.push_back(node); changing = true; break;
                case REMOVED_COMBOUT: ++removed_combouts; changing = true; break;
                case REMOVED_REGOUT: ++removed_regouts; changing = true; break;
                case KEEP_NODE: break;
            }
        }
        for (CDB_ATOM_NODE* curr_node : removal_list) {
            if (!RUVE_CHECK(curr_node)) continue;
            RUVE_DEBUG.msg(100, "Removing zero-fanout node %d", curr_node->get_id());
            m_fsyn_api->delete_atom(curr_node);
            ++removed_nodes;
        }
        ++scans;
    } while (changing && scans < m_loop_limits.remover_scans);
    if (changing && scans >= m_loop_limits.remover_scans)
        RUVE_DEBUG.msg(0, "WARNING: Node remover has performed its max number of iterations but has not finished.");
    const int removed = removed_nodes + removed_regouts + removed_combouts;
    if (removed == 0) {
        // The whole call, remove_rams and its one line at level 2 included.
        remember_quiet_step(&m_quiet_remover, decide, call_start, changing, RUVE_DEBUG.writes(2) ? 1 : 0,
                            m_run_changes);
    } else if (m_atom_netlist->count_atoms_of_kind(CDB_KIND_RAM) == 0) {
        // The last scan alone; run() counts this call as a change.
        remember_quiet_step(&m_quiet_remover, decide, last_scan_start, changing, 0, m_run_changes + 1);
    } else {
        m_quiet_remover = QUIET_STEP();
    }
    print_remover_statistics(removed_nodes, removed_regouts, removed_combouts, scans);
    return removed;
}

void RUVE_NETLIST_SWEEPER::print_remover_statistics(int removed_nodes, int removed_regouts, int removed_combouts,
                                                    int scans) {
    RUVE_DEBUG.msg(2, "********* Node Remover Statistics *************");
    RUVE_DEBUG.msg(2, "\tnum nodes removed = %d", removed_nodes);
    RUVE_DEBUG.msg(2, "\tnum regout removed = %d", removed_regouts);
    RUVE_DEBUG.msg(2, "\tnum combout removed = %d", removed_combouts);
    RUVE_DEBUG.msg(2, "\tnum iterations = %d", scans);
    RUVE_DEBUG.msg(2, "***********************************************");
    RUVE_DEBUG.msg(1, "\tExiting node remover...");
}

bool RUVE_NETLIST_SWEEPER::is_oterm_removable(CDB_ATOM_OTERM* oterm) {
    if (!oterm) {
        RUVE_INTERNAL_ERROR("oterm");
        return false;
    }
    if (RUVE_NET_UTIL::is_connected(oterm)) return false;
    RUVE_ENV* env = m_fsyn_api->get_ruve_env();
    if (BPM_BOUNDARY_PORT_MANAGER* bpm = env ? env->get_boundary_port_manager() : nullptr)
        if (bpm->get_oterm_boundary_port_id(oterm) != -1) return false;
    CDB_ATOM_NODE* node = oterm->get_my_node();
    if (!RUVE_CHECK(node)) return false;
    if (node->is_permanent_output_port(oterm->get_port_type())) return false;
    for (const CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
        if (!iterm || !iterm->is_connected() || !iterm->has_driver()) continue;
        const CDB_ATOM_NODE* driver = iterm->get_source()->get_my_node();
        if (!driver || !driver->is_pll()) continue;
        if (m_fsyn_api->get_base_family_code() == 27) break;
        return false;
    }
    if (is_a_kesmin_qfbk_node(node)) {
        if (oterm->is_used_as(DB_REG_OUT) || oterm->get_port_type() == DB_REG_OUT) return false;
        if ((oterm->is_used_as(DB_COMB_OUT) || oterm->get_port_type() == DB_COMB_OUT) &&
            !m_fsyn_net_util->is_lcell_a_lonely_register(node) &&
            !RUVE_NET_UTIL::is_connected(node->get_input_term_by_type(DB_INPUT_PORT_TYPE(166), 0)))
            return false;
    }
    return !m_fsyn_api->is_oterm_dont_touch(oterm, AMM_OP_FITTER_FSYN_REMOVE);
}

int RUVE_NETLIST_SWEEPER::remove_rams() {
    if (!RUVE_CHECK(m_atom_netlist) || !RUVE_CHECK(m_fsyn_api)) return 0;
    int removed = 0;
    std::vector<CDB_ATOM_NODE*> collected;
    // The netlist counts its atoms per kind: without a RAM there is nothing
    // to walk for.
    if (m_atom_netlist->count_atoms_of_kind(CDB_KIND_RAM) == 0) {
        RUVE_DEBUG.msg(2, "Removed %d ram atoms", removed);
        return removed;
    }
    do {
        collected.clear();
        for (auto it = m_atom_netlist->begin_node_list(); it != m_atom_netlist->end_node_list(); ++it) {
            CDB_ATOM_NODE* node = *it;
            if (!node || !node->is_ram()) continue;
            bool keep = false;
            for (CDB_ATOM_OTERM* oterm : node->get_output_terms()) {
                if (!oterm) continue;
                if (RUVE_NET_UTIL::is_connected(oterm) || m_fsyn_api->is_oterm_dont_touch(oterm, AMM_OP_RAM_REMOVE)) {
                    keep = true;
                    break;
                }
            }
            if (!keep) collected.push_back(node);
        }
        for (CDB_ATOM_NODE* node : collected) {
            m_fsyn_api->delete_atom(node);
            ++removed;
        }
    } while (!collected.empty());
    RUVE_DEBUG.msg(2, "Removed %d ram atoms", removed);
    return removed;
}

int RUVE_NETLIST_SWEEPER::remove_dangling_iterms() {
    RUVE_DEBUG.msg(1, "\tRemoving dangling iterms...");
    if (!RUVE_CHECK(m_atom_netlist) || !RUVE_CHECK(m_fsyn_net_util) || !RUVE_CHECK(m_fsyn_api)) return 0;
    std::vector<CDB_ATOM_ITERM*> dangling;
    for (auto it = m_atom_netlist->begin_node_list(); it != m_atom_netlist->end_node_list(); ++it) {
        CDB_ATOM_NODE* node = *it;
        if (!node || !m_fsyn_net_util->is_lcell(node) || !m_fsyn_net_util->is_register_present(node)) continue;
        for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
            if (!iterm || iterm->is_connected() || iterm->is_used_as(DB_CARRY_IN) ||
                iterm->get_port_type() == DB_CARRY_IN)
                continue;
            if (m_fsyn_api->get_boundary_port_id(iterm) != -1) continue;
            dangling.push_back(iterm);
        }
    }
    int removed = 0;
    for (CDB_ATOM_ITERM* curr_iterm : dangling) {
        if (!RUVE_CHECK(curr_iterm)) continue;
        m_fsyn_net_util->delete_iterm(curr_iterm);
        ++removed;
    }
    RUVE_DEBUG.msg(1, "\tRemoved {%d} iterms", removed);
    return removed;
}

// ---------------------------------------------------------------------------
// Constant propagator
// ---------------------------------------------------------------------------

int RUVE_NETLIST_SWEEPER::propagate_constants() {
    RUVE_DEBUG.msg(1, "\tConstant propagator running...");
    if (!RUVE_CHECK(m_atom_netlist) || !RUVE_CHECK(m_fsyn_api)) return 0;
    const int limit = m_loop_limits.propagator_iterations;
    int iterations = 0;
    int propagated = 0;
    bool changing = false;
    bool stopped = false;
    const bool repeat = repeats_quiet_step(m_quiet_propagator, nullptr);
    const SCAN_START start = scan_start();
    // Few cells have a constant mask: listing their outputs first (one read
    // of each atom) spares the scan a read of every input's driving term and
    // atom.  Only folds change masks during the scan, and they update it.
    m_constant_drivers.clear();
    m_constant_drivers_known = m_constant_drivers_by_mask && !repeat;
    if (m_constant_drivers_known)
        for (auto it = m_atom_netlist->begin_node_list(); it != m_atom_netlist->end_node_list(); ++it)
            note_constant_drivers_of(*it, false);
    if (repeat) {
        // One scan that folds nothing, then the same stop test.
        if (!m_fsyn_api->fsyn_debug_stopped()) ++iterations;
    } else do {
        changing = false;
        for (auto it = m_atom_netlist->begin_node_list(); it != m_atom_netlist->end_node_list(); ++it) {
            CDB_ATOM_NODE* node = *it;
            if (!node) continue;
            // The support test only reads the atom and answers no for most
            // atoms (registers, pins, arithmetic cells); the don't-touch query
            // looks the atom up in the host's tables, so it comes second.
            unsigned long long mask = 0;
            if (!is_node_supported_by_constant_propagator_as_sink(node, &mask)) continue;
            // Few atoms have a constant input: where the family's constant
            // test is quiet, it runs first and the don't-touch query only
            // for atoms that have one (the fold starts at that input).
            int first_input = 0;
            if (m_quiet_constant_test) {
                CDB_ATOM_ITERM* iterm = nullptr;
                int constant = -1;
                first_input = next_constant_input(node, 0, &iterm, &constant);
                if (first_input >= m_max_lut_inputs) continue;
            }
            if (m_fsyn_api->is_atom_dont_touch(node->get_id(), AMM_OP_CONSTANT_PROPAGATION)) continue;
            const int folded = fold_constants_into_mask(node, mask, first_input);
            if (folded <= 0) continue;
            if (m_constant_drivers_known) note_constant_drivers_of(node, true);
            if (m_fsyn_api->fsyn_debug_checkpoint(__FILE__, __LINE__, true)) break;
            propagated += folded;
            changing = true;
        }
        if (m_fsyn_api->fsyn_debug_stopped()) {
            stopped = true;
            break;
        }
        ++iterations;
    } while (changing && iterations < limit);
    m_constant_drivers_known = false;
    m_constant_drivers.clear();
    if (!repeat)
        remember_quiet_step(&m_quiet_propagator, nullptr, start, propagated > 0 || changing, 0,
                            m_run_changes + (propagated > 0 ? 1 : 0));
    if (changing && (stopped || iterations >= limit))
        RUVE_DEBUG.msg(0, "WARNING: Constant propagator has performed its max number of iterations but has not finished!");
    RUVE_DEBUG.msg(2, "******* Constant Propagator Statistics ********");
    RUVE_DEBUG.msg(2, "\tnum iterms propagated = %d", propagated);
    RUVE_DEBUG.msg(2, "\tnum iterations = %d", iterations);
    RUVE_DEBUG.msg(2, "***********************************************");
    RUVE_DEBUG.msg(1, "\tExiting constant propagator...");
    return propagated;
}

void RUVE_NETLIST_SWEEPER::note_constant_drivers_of(const CDB_ATOM_NODE* node, bool may_be_listed) {
    if (!node || !node->is_lcell_comb()) return;
    // A DB_COMB_OUT term's mask is its atom's: the atom answers for all of
    // them, and only an atom with a constant mask (or terms in the list) has
    // its terms read.
    const unsigned long long value = node->get_lutmask(0).get_value();
    const bool constant = value == 0 || value == 0xFFFFull;
    if (!constant && (!may_be_listed || m_constant_drivers.empty())) return;
    for (const CDB_ATOM_OTERM* oterm : node->get_output_terms()) {
        if (!oterm || oterm->get_port_type() != DB_COMB_OUT) continue;
        if (constant && oterm->get_lutmask().get_value() == value)
            m_constant_drivers.insert(oterm);
        else
            m_constant_drivers.erase(oterm);
    }
}

int RUVE_NETLIST_SWEEPER::collapse_all_constants_to_lutmask(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return 0;
    }
    unsigned long long mask = 0;
    if (!is_node_supported_by_constant_propagator_as_sink(node, &mask)) return 0;
    return fold_constants_into_mask(node, mask);
}

int RUVE_NETLIST_SWEEPER::next_constant_input(CDB_ATOM_NODE* node, int from, CDB_ATOM_ITERM** iterm,
                                              int* constant) const {
    for (int i = from; i < m_max_lut_inputs; ++i) {
        // Only a term the LUT reads at position i folds into it: not a
        // DB_DATA_C the mode bits leave for the carry-in.
        const DB_INPUT_PORT_TYPE port = DB_INPUT_PORT_TYPE(DB_DATA_A + i);
        if (node->get_lut_input_port(i) != port) continue;
        *iterm = node->get_input_term_by_type(port, 0);
        if (!*iterm || !(*iterm)->is_connected()) continue;
        *constant = -1;
        if (is_iterm_driven_by_constant(*iterm, constant)) return i;
    }
    return m_max_lut_inputs;
}

int RUVE_NETLIST_SWEEPER::fold_constants_into_mask(CDB_ATOM_NODE* node, unsigned long long mask, int first_input) {
    const bool shared_input = node->has_input_port(DB_SHARE_IN) && RUVE_NET_UTIL::is_connected(node, DB_SHARE_IN);
    const bool arithmetic = m_fsyn_net_util->is_in_arithmetic_mode(node);
    // A mirrored-mask cell in arithmetic use whose combinational output is
    // connected reads its whole mask there, the halves only for the sum and
    // carry: A, B and C sit at the same index bit of every 16-bit block, so
    // folding the whole mask folds both halves alike; D and F are read at
    // other bits by the halves than by the whole mask, and stay.
    const bool whole_mask = arithmetic && node->is_lutmask_mirrored() && RUVE_NET_UTIL::is_connected(node, DB_COMB_OUT);
    bool folded = false;
    CDB_ATOM_ITERM* iterm = nullptr;
    int constant = -1;
    for (int i = next_constant_input(node, first_input, &iterm, &constant); i < m_max_lut_inputs;
         i = next_constant_input(node, i + 1, &iterm, &constant)) {
        if (m_fsyn_api->get_boundary_port_id(iterm) != -1) continue;
        if (whole_mask && i > 2) continue;
        RUVE_ASSERT(1 == constant || 0 == constant);
        const unsigned long long before = mask;
        if (whole_mask)
            collapse_constant_to_lutmask(&mask, i, constant);
        else if (arithmetic)
            collapse_constant_into_node_for_arithmetic_mode_node(&mask, i, constant, shared_input);
        else
            collapse_constant_to_lutmask(&mask, i, constant);
        RUVE_DEBUG.msg(100, "Collapsing input %d with constant %d for atom %d. %llX => %llX", i, constant,
                       node->get_id(), before, mask);
        folded = true;
    }
    if (!folded) return 0;
    CDB_LUTMASK lutmask;
    lutmask.set_value(m_max_lut_inputs, mask);
    set_fd_lutmask(node, lutmask);
    m_fsyn_api->modify_atom(node);
    const int iterms_removed = m_fsyn_net_util->remove_unused_lut_inputs(node);
    RUVE_ASSERT(iterms_removed > 0);
    return iterms_removed;
}

bool RUVE_NETLIST_SWEEPER::read_tied_constant(const CDB_ATOM_ITERM* iterm, int* constant, CDB_ATOM_OTERM** driver) {
    *constant = -1;
    *driver = nullptr;
    if (!RUVE_CHECK(iterm)) return false;
    // Only a tied term (connected, no driver) can be a logical VCC or GND;
    // most terms have a driver, and the test is inline.
    if (iterm->is_tied()) {
        if (iterm->is_logical_vcc()) {
            *constant = 1;
            return true;
        }
        if (iterm->is_logical_gnd()) {
            *constant = 0;
            return true;
        }
    }
    if (!iterm->is_inverted()) *driver = iterm->get_source();
    return false;
}

bool RUVE_NETLIST_SWEEPER::constant_of_4_input_mask(unsigned long long mask, int* constant) {
    if (mask == 0xFFFFull) *constant = 1;
    if (mask == 0) *constant = 0;
    return *constant != -1;
}

unsigned long long RUVE_NETLIST_SWEEPER::collapse_constant_to_lutmask(unsigned long long* mask, int const& input,
                                                                      int const& constant) const {
    if (!RUVE_CHECK(mask)) return 0;
    if (!((constant == 1) || (constant == 0))) {
        RUVE_INTERNAL_ERROR("(constant == 1) || (constant == 0)");
        return *mask;
    }
    if (!((input >= 0) && (input < m_max_lut_inputs))) {
        RUVE_INTERNAL_ERROR("(input >= 0) && (input < m_max_lut_inputs)");
        return *mask;
    }
    const int n = 1 << m_max_lut_inputs;
    const int h = 1 << input;
    const unsigned long long r = h >= 64 ? ~0ull : ((1ull << h) - 1);
    unsigned long long result = 0;
    for (int p = 0; p < n; p += 2 * h) {
        if (constant == 1) {
            const unsigned long long x = *mask & (r << (p + h));
            result |= x | (x >> h);
        } else {
            const unsigned long long x = *mask & (r << p);
            result |= x | (x << h);
        }
    }
    if (n < 64) result &= (1ull << n) - 1;
    *mask = result;
    return result;
}
