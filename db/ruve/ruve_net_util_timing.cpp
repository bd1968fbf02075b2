// Net utility: the timing-driven queries (critical inputs, unique inputs,
// clock polarity, critical-path traceback, slack-ratio distribution).
#include <climits>
#include <unordered_set>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb.h"

namespace {

// Connection slack ratio of iterm through the utility's timing layer; 1.0
// (nothing critical) without one.
double slack_ratio_of(RUVE_TIMING* timing, CDB_ATOM_ITERM* iterm) {
    return timing ? timing->get_slack_ratio_of_connection(iterm) : 1.0;
}

// The node's term of `port` (index 0) when it exists and is connected.
CDB_ATOM_ITERM* connected_input(const CDB_ATOM_NODE* node, int port) {
    CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(DB_INPUT_PORT_TYPE(port), 0);
    return iterm && iterm->is_connected() ? iterm : nullptr;
}

}  // namespace

// Returns the data input with the lowest slack ratio. Only a ratio strictly below 1.0 replaces the
// start value, so DB_MAX_INPUT_PORT_TYPE comes back when nothing is connected, nothing is critical
// or there is no timing layer. With A at 0.8 and B and C both at 0.3, the answer is DB_DATA_B: on
// a tie the earlier port wins.
DB_INPUT_PORT_TYPE RUVE_NET_UTIL::find_critical_input(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return DB_MAX_INPUT_PORT_TYPE;
    RUVE_CHECK(m_fsyn_timing);
    DB_INPUT_PORT_TYPE critical = DB_MAX_INPUT_PORT_TYPE;
    double best = 1.0;
    for (int i = 0; i < m_max_lut_inputs; ++i) {
        CDB_ATOM_ITERM* iterm = connected_input(node, DB_DATA_A + i);
        if (!iterm) continue;
        const double ratio = slack_ratio_of(m_fsyn_timing, iterm);
        if (ratio < best) {
            best = ratio;
            critical = DB_INPUT_PORT_TYPE(DB_DATA_A + i);
        }
    }
    return critical;
}

// Fills order with m_max_lut_inputs entries, lowest slack ratio first, so the caller's array must
// be at least that long. With A 0.7, B unconnected, C 0.2 and D 0.7 the result is C, A, D and then
// DB_MAX_INPUT_PORT_TYPE, or C, A, D, B when include_unconnected is set.
void RUVE_NET_UTIL::rank_inputs_by_criticality(DB_INPUT_PORT_TYPE* order, CDB_ATOM_NODE* node,
                                               bool include_unconnected) {
    if (!RUVE_CHECK(order) || !RUVE_CHECK(node)) return;
    RUVE_CHECK(m_fsyn_timing);
    // Each input's value, read once: its slack ratio, 999999999.0 for an
    // unconnected input that takes part, below 0 for one that does not.
    std::vector<double> value(static_cast<size_t>(m_max_lut_inputs > 0 ? m_max_lut_inputs : 0), -1.0);
    for (int i = 0; i < m_max_lut_inputs; ++i) {
        CDB_ATOM_ITERM* iterm = connected_input(node, DB_DATA_A + i);
        if (iterm)
            value[static_cast<size_t>(i)] = slack_ratio_of(m_fsyn_timing, iterm);
        else if (include_unconnected)
            value[static_cast<size_t>(i)] = 999999999.0;
    }
    std::vector<bool> chosen(value.size(), false);
    for (int k = 0; k < m_max_lut_inputs; ++k) {
        // Starts above the 999999999.0 of an unconnected input, so such an input can still be
        // picked once the connected ones are used up.
        double best = 1000000000.0;
        int best_input = -1;
        for (int i = 0; i < m_max_lut_inputs; ++i) {
            const size_t at = static_cast<size_t>(i);
            if (chosen[at] || value[at] < 0.0) continue;
            if (value[at] < best) {
                best = value[at];
                best_input = i;
            }
        }
        // The loop goes on after the inputs run out, so that every remaining entry of order is
        // written.
        if (best_input < 0) {
            order[k] = DB_MAX_INPUT_PORT_TYPE;
            continue;
        }
        order[k] = DB_INPUT_PORT_TYPE(DB_DATA_A + best_input);
        chosen[static_cast<size_t>(best_input)] = true;
    }
}

// Both cells add to one list and its size is the answer, so a driver common to a and b counts once
// only as long as cdb_add_data_input_sources leaves out sources already listed.
int RUVE_NET_UTIL::count_number_of_unique_inputs(CDB_ATOM_NODE* a, CDB_ATOM_NODE* b) {
    std::vector<const CDB_ATOM_OTERM*> sources;
    cdb_add_data_input_sources(a, m_max_lut_inputs, &sources);
    cdb_add_data_input_sources(b, m_max_lut_inputs, &sources);
    return static_cast<int>(sources.size());
}

int RUVE_NET_UTIL::count_number_of_unique_inputs_in_carry_chain(CDB_ATOM_NODE* a, CDB_ATOM_NODE* b,
                                                                bool with_data_d) {
    // The count is fixed here and does not follow m_max_lut_inputs.
    const int count = with_data_d ? 4 : 3;
    std::vector<const CDB_ATOM_OTERM*> sources;
    cdb_add_data_input_sources(a, count, &sources);
    cdb_add_data_input_sources(b, count, &sources);
    return static_cast<int>(sources.size());
}

// True when some register clock source drives fanouts of both polarities. A clock inverted at all
// its fanouts gives false; two plain fanouts and one inverted give true.
bool RUVE_NET_UTIL::clocks_are_inverted() {
    if (!RUVE_CHECK(m_atom_netlist)) return false;
    // Clock sources already examined (membership only).
    std::unordered_set<const CDB_ATOM_OTERM*> examined;
    for (auto it = m_atom_netlist->begin_node_list(); it != m_atom_netlist->end_node_list(); ++it) {
        CDB_ATOM_NODE* node = *it;
        if (!RUVE_CHECK(node)) continue;
        if (!is_lcell(node) || !is_register_present(node)) continue;
        // Tested before the clock, so a cell without a register output term never reaches the
        // check for a clock source.
        if (!node->get_output_term_by_type(DB_REG_OUT, 0)) continue;
        const CDB_ATOM_ITERM* clock_iterm = node->get_input_term_by_type(DB_CLOCK, 0);
        const CDB_ATOM_OTERM* clock_oterm = clock_iterm ? clock_iterm->get_source() : nullptr;
        if (!RUVE_CHECK(clock_oterm)) continue;
        // The walk below covers the source's whole fanout list, so a second register on the same
        // clock could add nothing.
        if (!examined.insert(clock_oterm).second) continue;
        const bool inverted = clock_iterm->is_inverted();
        for (const CDB_ATOM_ITERM* fanout = clock_oterm->get_first_fanout(); fanout;
             fanout = fanout->get_next_fanout())
            if (fanout->is_inverted() != inverted) return true;
    }
    return false;
}

void RUVE_NET_UTIL::cp_traceback(CDB_ATOM_OTERM* sink_oterm, double threshold,
                                 std::vector<int>* cpcount_vector_ptr) {
    if (!sink_oterm || !cpcount_vector_ptr) {
        RUVE_INTERNAL_ERROR("sink_oterm && cpcount_vector_ptr");
        return;
    }
    if (!RUVE_CHECK(m_fsyn_api)) return;
    // Every atom id must index the counts; otherwise nothing is counted.
    if (!RUVE_CHECK((int)cpcount_vector_ptr->size() > m_fsyn_api->get_max_atom_id())) return;
    RUVE_CHECK(m_fsyn_timing);
    std::vector<int>& counts = *cpcount_vector_ptr;

    // The outputs this walk has reached (membership only).
    std::unordered_set<const CDB_ATOM_OTERM*> visited;
    unsigned int loop_counter = 0;
    CDB_ATOM_OTERM* u_oterm = sink_oterm;
    while (u_oterm) {
        ++loop_counter;
        if (!RUVE_CHECK(loop_counter < UINT_MAX - 100)) return;
        CDB_ATOM_NODE* u_node = u_oterm->get_my_node();
        if (!RUVE_CHECK(u_node)) return;
        visited.insert(u_oterm);
        if (u_node->get_num_input_terms() == 0) return;

        // The most critical input that reaches u: in a logic cell only the
        // inputs the cell's function makes u depend on.
        const bool lcell = u_node->is_lcell();
        CDB_ATOM_ITERM* best_iterm = nullptr;
        // An input at 1.0 or above is never chosen, even when threshold is larger than that.
        double best = 1.0;
        for (CDB_ATOM_ITERM* iterm : u_node->get_input_terms()) {
            if (!iterm) continue;
            if (lcell && (iterm->begin_usage() == iterm->end_usage() ||
                          !u_node->does_oterm_depend_on_iterm(u_oterm, iterm)))
                continue;
            const double ratio = slack_ratio_of(m_fsyn_timing, iterm);
            if (ratio < best) {
                best = ratio;
                best_iterm = iterm;
            }
        }
        // The comparison is strict: a best ratio equal to threshold ends the walk.
        if (!best_iterm || !(threshold > best)) return;

        CDB_ATOM_OTERM* w_oterm = best_iterm->get_source();
        if (!w_oterm) return;
        CDB_ATOM_NODE* w_node = w_oterm->get_my_node();
        if (!RUVE_CHECK(w_node)) return;
        const int w_id = w_node->get_id();
        if (!RUVE_CHECK((int)w_oterm->get_my_node()->get_id() <= m_fsyn_api->get_max_atom_id())) return;
        if (!RUVE_CHECK(w_id >= 0)) return;
        counts[static_cast<size_t>(w_id)] += 1;

        // Tested after the count, so the register, pin or other atom that ends the path is counted
        // too. The visited test ends a combinational loop; without it the walk would go round and
        // keep raising the same counts.
        if (!w_node->is_lcell() || w_oterm->is_registered() || visited.count(w_oterm)) return;
        u_oterm = w_oterm;
    }
}

// Sorts the connected inputs of all nodes into number_of_bins bins by slack ratio. A bad bin count
// returns before the clear and leaves values as it was; without a netlist the result is
// number_of_bins zeros.
void RUVE_NET_UTIL::compute_slack_ratio_distribution(int number_of_bins, std::vector<double>* values, int flags) {
    if (!RUVE_CHECK(values)) return;
    if (!RUVE_CHECK(number_of_bins > 0)) return;
    values->clear();
    std::vector<long long> counts(static_cast<size_t>(number_of_bins), 0);
    const bool leave_out_the_top = (flags & 1) != 0;
    if (RUVE_CHECK(m_atom_netlist)) {
        RUVE_CHECK(m_fsyn_timing);
        for (auto it = m_atom_netlist->begin_node_list(); it != m_atom_netlist->end_node_list(); ++it) {
            CDB_ATOM_NODE* node = *it;
            if (!RUVE_CHECK(node)) continue;
            for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
                if (!iterm || !iterm->is_connected()) continue;
                const double scaled = slack_ratio_of(m_fsyn_timing, iterm) * number_of_bins;
                // The bin is the scaled ratio truncated toward zero; one below
                // 0 (a ratio of -1 without valid timing) is no bin at all.
                if (!(scaled > -1.0)) continue;
                // The large case is settled before the cast, since converting a double that does
                // not fit an int is undefined.
                int bin = scaled >= number_of_bins ? number_of_bins : static_cast<int>(scaled);
                // With 10 bins, a ratio of 1.0 scales to 10 and goes into bin 9, or is dropped
                // when bit 0 of flags is set; 0.95 lands in bin 9 either way.
                if (bin >= number_of_bins) {
                    if (leave_out_the_top) continue;
                    bin = number_of_bins - 1;
                }
                counts[static_cast<size_t>(bin)] += 1;
            }
        }
    }
    // The divisor is the number of bins, not of connections: 6 connections in one of 4 bins give
    // 1.5.
    for (long long count : counts) values->push_back(static_cast<double>(count) / number_of_bins);
}
