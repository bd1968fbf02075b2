// The incremental timing estimator's beneficial-skew query and its
// diagnostics: timing-netlist dumps, the listing of the domains' analysis
// state, and the comparison of an estimation against a full analysis.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/ruve/ruve_timing.h"
#include "db/ruve/ruve_timing_ite.h"
#include "suite/cdb/cdb.h"
#include "suite/vtl/vtl_support.h"

namespace {

// Turns a port usage code into a name for trace text. A negative code, one above
// DB_MAX_INPUT_PORT_TYPE or a null table entry yields "?", so the result can go straight to a %s.
// The upper bound is inclusive, so the table must have an entry at index DB_MAX_INPUT_PORT_TYPE
// itself.
const char* input_port_name(int port) {
    return port >= 0 && port <= DB_MAX_INPUT_PORT_TYPE && DB_INPUT_PORT_TYPE_STRING[port]
               ? DB_INPUT_PORT_TYPE_STRING[port]
               : "?";
}

// A slack ratio written as a linear function of the skew: ratio = slope * skew + constant. The
// constant is therefore the ratio at zero skew.
struct SKEW_LINE {
    double slope;
    double constant;
};

}  // namespace

// ---------------------------------------------------------------------------
// Beneficial skew
// ---------------------------------------------------------------------------

int RUVE_TIMING_ITE::get_beneficial_skew(CDB_ATOM_NODE* atom_node) {
    // Resolves the atom to a keeper and hands over to the overload that does the arithmetic. Zero
    // is the answer for a null atom, for absent timing data and for an atom whose outputs lead to
    // no keeper, so callers can't tell these cases from a computed skew of zero.
    if (!get_fsyn_timing() || !atom_node) return 0;
    TDB_NETLIST* netlist = get_fsyn_timing()->get_tdb_netlist();
    if (!netlist) return 0;
    for (CDB_ATOM_OTERM* oterm : atom_node->get_output_terms()) {
        if (!oterm || !oterm->has_fanout()) continue;
        TDB_NODE* node = netlist->get_tdb_node_from_oterm(oterm);
        if (!node) continue;
        TDB_NODE* keeper = nullptr;
        // The output's node may be a keeper itself, or may be fed by one through a single fanin
        // edge. With two or more fanin edges there is no unique source, so the node is passed
        // over.
        if (node->is_keeper()) {
            keeper = node;
        } else if (node->fanin_edges_size() == 1) {
            TDB_NODE* source = node->get_fanin_edge_group().get_first_edge()->get_from_node();
            if (source && source->is_keeper()) keeper = source;
        }
        if (!keeper) continue;
        RUVE_DEBUG.msg(100, "Calculating skew for node %d", atom_node->get_id());
        // The first output that resolves to a keeper decides the result; later outputs of the atom
        // are not examined.
        return get_beneficial_skew(keeper);
    }
    return 0;
}

// Models how the slack ratios on both sides of the keeper move with skew. Each input or output
// edge gives one line per domain that has a record for it, and the skew is read off where an input
// line crosses an output line. If either side has no lines, there is no crossing and the result is
// 0.
int RUVE_TIMING_ITE::get_beneficial_skew(TDB_NODE* keeper) {
    if (!keeper) return 0;
    if (!keeper->is_keeper()) RUVE_INTERNAL_ERROR("node->is_keeper()");
    std::vector<SKEW_LINE> inputs;
    std::vector<SKEW_LINE> outputs;
    auto add_lines = [&](TDB_EDGE* edge, bool input_side) {
        for (int d = 0; d < m_num_domains; ++d) {
            RUVE_TIMING_ITE_DOMAIN_INFO* domain = &m_domain_info[d];
            // An edge has a record only in some domains. A domain without one contributes no line
            // for this edge.
            RUVE_TIMING_ITE_EDGE_SLACK_RATIOS* record = find_record(domain, edge->get_id());
            if (!record) continue;
            RUVE_DEBUG.msg(100, "    domain %d slack=%d sr=%f adj=%f", d, record->m_slack,
                           static_cast<double>(record->m_raw_sr), static_cast<double>(record->m_raw_sr_adjust));
            RUVE_DEBUG.msg(100, "       slope = %f, intercept = %f", static_cast<double>(domain->m_sr_lr_slope),
                           static_cast<double>(domain->m_sr_lr_intercept));
            const float m = domain->m_sr_lr_slope;
            // This is the domain's regression line evaluated at the edge's current slack, less the
            // edge's own adjustment. With slope 0.001, slack 500, intercept 0.1 and adjustment
            // 0.2, the constant is 0.5 + 0.1 - 0.2 = 0.4.
            const float c = m * static_cast<float>(record->m_slack) + domain->m_sr_lr_intercept - record->m_raw_sr_adjust;
            // Skew acts in opposite directions on the two sides: a unit added to the input slack
            // is taken from the output slack. Hence the same domain slope enters with its sign
            // flipped for outputs, while the constant is formed alike for both.
            const SKEW_LINE line{input_side ? m : -m, c};
            RUVE_DEBUG.msg(100, "    (%f, %f)", line.slope, line.constant);
            (input_side ? inputs : outputs).push_back(line);
        }
    };
    for (TDB_EDGE_ITER it = keeper->keeper_input_edges_begin(); it != keeper->keeper_input_edges_end(); ++it) {
        TDB_EDGE* edge = *it;
        if (!edge) continue;
        if (!edge->get_to_node()->is_keeper()) RUVE_INTERNAL_ERROR("keeper->is_keeper()");
        TDB_NODE* source = edge->get_from_node();
        // Edges that come directly from another keeper are left out, so only inputs driven by a
        // non-keeper node shape the result.
        if (!source || source->is_keeper()) continue;
        CDB_ATOM_ITERM* iterm = get_iterm_from_node(source, 2);
        if (!iterm) continue;
        const int usage = static_cast<int>(iterm->get_any_usage_as());
        if (usage == 7 || usage == 28 || usage == 30) continue;  // clock enable, synchronous clear and load
        RUVE_DEBUG.msg(100, "  Processing iterm %s", input_port_name(usage));
        add_lines(edge, true);
    }
    for (TDB_EDGE* edge : keeper->get_fanout_edge_group()) {
        if (!edge) continue;
        if (!edge->get_from_node()->is_keeper()) RUVE_INTERNAL_ERROR("keeper->is_keeper()");
        // The keeper's own output terminal is preferred. Failing that, one is looked up from the
        // destination, and then a destination that is a keeper or has no terminal drops the edge.
        // The terminal serves only this filter and the trace text; the lines come from the edge's
        // records.
        CDB_ATOM_OTERM* oterm = keeper->get_info()->get_oterm();
        if (!oterm) {
            TDB_NODE* dest = edge->get_to_node();
            if (!dest || dest->is_keeper()) continue;
            oterm = get_oterm_from_node(dest, 2);
            if (!oterm) continue;
        }
        RUVE_DEBUG.msg(100, "  Processing oterm %s", oterm_port_name(static_cast<int>(oterm->get_any_usage_as())));
        add_lines(edge, false);
    }
    // Starting at the largest double lets the first finite crossing win. With no crossing, the
    // closing trace message prints this value beside a skew of 0.
    double least_sr = DBL_MAX;
    int result = 0;
    // Each input line is paired with each output line and the crossing with the lowest ratio is
    // kept. When the domain slopes are positive, input lines rise and output lines fall, so that
    // lowest crossing is the highest level the smallest of all the ratios can reach at any skew.
    for (const SKEW_LINE& in : inputs) {
        for (const SKEW_LINE& out : outputs) {
            // Equal slopes would make the divisor below zero. As output slopes are negated, this
            // happens when both domain slopes are zero, or when one is the exact negative of the
            // other.
            if (in.slope == out.slope) {
                // Parallel lines never meet: no candidate.
                RUVE_INTERNAL_ERROR("m1 != m2");
                continue;
            }
            // Solves in.slope * skew + in.constant = out.slope * skew + out.constant. For input
            // (0.001, 0.4) and output (-0.001, 0.6), the skew is 0.2 / 0.002 = 100 and the ratio
            // there is 0.5.
            const double skew = (out.constant - in.constant) / (in.slope - out.slope);
            const double sr = in.slope * skew + in.constant;
            RUVE_DEBUG.msg(100, "intersect at SR=%f, skew=%f", sr, skew);
            // The strict comparison keeps the earlier pair on a tie. A NaN ratio fails it too, so
            // a NaN skew never reaches the integer conversion.
            if (sr < least_sr) {
                least_sr = sr;
                // Truncation toward zero, clamped to the int range.
                result = skew >= 2147483647.0 ? 2147483647 : skew <= -2147483648.0 ? INT32_MIN : static_cast<int>(skew);
            }
        }
    }
    RUVE_DEBUG.msg(100, "returning skew of %d (from min_sr = %f)", result, least_sr);
    return result;
}

// ---------------------------------------------------------------------------
// Diagnostics
// ---------------------------------------------------------------------------

void RUVE_TIMING_ITE::dump_tdb_netlist_pair(const char* name, bool before, bool after) {
    // Two flags are at work: this one switches off the whole method, numbering included, while
    // m_dump_tdb_netlists further down only suppresses the writing. With just the first set, the
    // numbers still advance.
    if (!m_debug_dump_tdb_netlists) return;
    if (!name) {
        RUVE_INTERNAL_ERROR("desc != NULL");
        return;
    }
    if (before == after) RUVE_INTERNAL_ERROR("before ^ after");
    // Only the "before" call advances the number, so the "after" call that follows shares it. From
    // a counter of 3, a pair named x gives 4_before_x_tdb_netlist and 4_after_x_tdb_netlist. A
    // second "before" in between would break the pairing.
    if (before) ++m_tdb_netlist_dump_num;
    if (!m_dump_tdb_netlists) return;
    const std::string file =
        std::to_string(m_tdb_netlist_dump_num) + (before ? "_before_" : "_after_") + name + "_tdb_netlist";
    trace("iTEst: dumping current TDB netlist to %s", file.c_str());
    if (!get_fsyn_timing()) return;
    if (TDB_NETLIST* netlist = get_fsyn_timing()->get_tdb_netlist()) netlist->dump_to_file(file, false);
}

void RUVE_TIMING_ITE::dump_domain_analysis_info() {
    if (!m_debug || m_num_domains == 0) return;
    for (int d = 0; d < m_num_domains; ++d) {
        RUVE_TIMING_ITE_DOMAIN_INFO& domain = m_domain_info[d];
        RUVE_DEBUG.msg(2,
                       "iTEst: domain for analysis (id = %d, domain group = %d, analyze = %d, requirement = %d ps, "
                       "type = %d, io = %d, inter-clock=%d, # source keepers = %d, edges = %d)",
                       domain.m_id, domain.m_domain_group, domain.m_do_analysis ? 1 : 0, domain.m_requirement,
                       domain.m_type, domain.m_io ? 1 : 0, domain.m_inter_clock ? 1 : 0,
                       static_cast<int>(domain.m_analysis_src_keepers.size()),
                       static_cast<int>(domain.m_analysis_edges.size()));
        // The membership lists are printed only for domains marked for analysis. The regression
        // parameters and edge ratios below are printed for every domain.
        if (domain.m_do_analysis) {
            RUVE_DEBUG.msg(2, "        start nodes:");
            for (auto it = domain.m_analysis_start_nodes.begin(); it != domain.m_analysis_start_nodes.end(); ++it)
                RUVE_DEBUG.msg(2, "           %d (%s) (start node)", it.key()->get_id(), it.key()->get_name().c_str());
            RUVE_DEBUG.msg(2, "        source keepers:");
            for (auto it = domain.m_analysis_src_keepers.begin(); it != domain.m_analysis_src_keepers.end(); ++it)
                RUVE_DEBUG.msg(2, "           %d (%s) (src keeper)", it.key()->get_id(), it.key()->get_name().c_str());
            RUVE_DEBUG.msg(2, "        edges:");
            for (auto it = domain.m_analysis_edges.begin(); it != domain.m_analysis_edges.end(); ++it)
                RUVE_DEBUG.msg(2, "           %d (edge analyze)", it.key()->get_id());
        }
        RUVE_DEBUG.msg(2, "        slack ratio linear regression parameters: m = %f, b = %f",
                       static_cast<double>(domain.m_sr_lr_slope), static_cast<double>(domain.m_sr_lr_intercept));
        RUVE_DEBUG.msg(2,
                       "        calculated slack ratio parameters: all edges modified = %d, min raw sr = %f, max raw "
                       "sr = %f, min domain sr = %f",
                       domain.m_all_edges_modified ? 1 : 0, static_cast<double>(domain.m_min_raw_sr),
                       static_cast<double>(domain.m_max_raw_sr), static_cast<double>(domain.m_min_domain_sr));
        RUVE_DEBUG.msg(2, "        edge slack ratios:");
        for (auto it = domain.m_edge_slack_ratios.begin(); it != domain.m_edge_slack_ratios.end(); ++it) {
            const RUVE_TIMING_ITE_EDGE_SLACK_RATIOS* r = it.value();
            if (!r) continue;
            RUVE_DEBUG.msg(2,
                           "           edge %d: (slack, raw sr, raw sr adjust, domain sr, tightened sr) = (%d, %f, "
                           "%f, %f, %f)",
                           it.key(), r->m_slack, static_cast<double>(r->m_raw_sr),
                           static_cast<double>(r->m_raw_sr_adjust), static_cast<double>(r->m_domain_sr),
                           static_cast<double>(r->m_tightened_sr));
        }
    }
}

// Measures how far the slacks and ratios now on the edges are from those of a full analysis. It
// must be called while the edges still carry the estimate, because that is what gets saved as the
// approximate side.
void RUVE_TIMING_ITE::do_sr_compare_against_full_timing_analysis() {
    RUVE_DEBUG.msg(2, "iTEst: performing slack ratio comparison against full timing analysis");
    // A negative edge count is treated as zero; converted directly to size_t it would become a
    // huge vector size.
    const size_t n = static_cast<size_t>(m_num_edge_ids > 0 ? m_num_edge_ids : 0);
    std::vector<int> approx_slack(n, 0);
    std::vector<float> approx_sr(n, 0.0f);
    // The estimate has to be copied before the full analysis runs, since both are read from the
    // same edge fields. Ids without an edge keep the zero fill and are skipped again in the
    // comparison.
    for (size_t id = 0; id < n; ++id)
        if (TDB_EDGE* edge = edge_by_id(static_cast<int>(id))) {
            approx_slack[id] = edge->get_slack();
            approx_sr[id] = edge->get_slack_ratio();
        }
    if (RUVE_TIMING* timing = get_fsyn_timing()) timing->perform_timing_analysis();
    // A lone "after" dump: it does not advance the dump number, so it carries the number of the
    // latest "before" dump.
    dump_tdb_netlist_pair("real", false, true);

    RUVE_TIMING_ITE_SR_COMPARE_SUMMARY summary;
    summary.m_valid = true;
    summary.m_num_edges = m_num_edge_ids;
    long long slack_sum = 0;
    long long filtered_sum = 0;
    double sr_sum = 0.0;
    for (size_t id = 0; id < n; ++id) {
        TDB_EDGE* edge = edge_by_id(static_cast<int>(id));
        if (!edge) continue;
        // Widening before the subtraction matters: slacks of 2000000000 and -2000000000 differ by
        // 4000000000, which does not fit an int.
        const long long diff = static_cast<long long>(edge->get_slack()) - approx_slack[id];
        const long long abs_diff = std::llabs(diff);
        const float sr_diff = edge->get_slack_ratio() - approx_sr[id];
        const double abs_sr_diff = std::fabs(static_cast<double>(sr_diff));
        const bool slack_differs = diff != 0;
        // Slacks are integers and count as different on any mismatch, while ratios are floats and
        // need a gap of at least 0.001, which keeps rounding noise out of the counts.
        const bool sr_differs = abs_sr_diff >= 0.001;
        if (slack_differs) {
            ++summary.m_num_slack_diffs;
            slack_sum += abs_diff;
            if (abs_diff > summary.m_max_slack_diff) summary.m_max_slack_diff = abs_diff;
            // Very large differences stay in the plain statistics but are kept out of the filtered
            // ones, where they would swamp the average. Differences of 50 and 2000000000 give a
            // plain average of 1000000025 and a filtered average of 50.
            if (abs_diff <= 1999999999LL) {
                ++summary.m_num_filtered_slack_diffs;
                filtered_sum += abs_diff;
                if (abs_diff > summary.m_max_filtered_slack_diff) summary.m_max_filtered_slack_diff = abs_diff;
            }
        }
        if (sr_differs) {
            ++summary.m_num_sr_diffs;
            sr_sum += abs_sr_diff;
            if (abs_sr_diff > summary.m_max_sr_diff) summary.m_max_sr_diff = abs_sr_diff;
        }
        // An edge is listed if either measure differs, so a line may show a ratio gap below the
        // threshold next to a real slack difference.
        if (m_do_sr_compare_detail && (slack_differs || sr_differs))
            RUVE_DEBUG.msg(2,
                           "iTEst: edge %d | slack: %11d (full) - %11d (approx) = %11lld | sr: %0.3f (full) - %0.3f "
                           "(approx) = %0.3f",
                           static_cast<int>(id), edge->get_slack(), approx_slack[id], diff,
                           static_cast<double>(edge->get_slack_ratio()), static_cast<double>(approx_sr[id]),
                           static_cast<double>(sr_diff));
    }
    // Averages run over the differing edges only, not over all edges: differences of 10 and 30
    // among 100 edges average 20. A count of zero gives 0.0 instead of a division by zero.
    auto average = [](double sum, int count) { return count > 0 ? sum / count : 0.0; };
    summary.m_avg_slack_diff = average(static_cast<double>(slack_sum), summary.m_num_slack_diffs);
    summary.m_avg_filtered_slack_diff = average(static_cast<double>(filtered_sum), summary.m_num_filtered_slack_diffs);
    summary.m_avg_sr_diff = average(sr_sum, summary.m_num_sr_diffs);
    RUVE_DEBUG.msg(2, "iTEst: summary of differences:");
    // The total printed here and below is the number of edge ids, which also counts ids that have
    // no edge and were skipped in the loop.
    RUVE_DEBUG.msg(2, "iTEst:    slack differences: %d / %d edges are different", summary.m_num_slack_diffs,
                   m_num_edge_ids);
    RUVE_DEBUG.msg(2, "iTEst:                       %lld max abs slack difference", summary.m_max_slack_diff);
    RUVE_DEBUG.msg(2, "iTEst:                       %0.3f avg abs slack difference", summary.m_avg_slack_diff);
    RUVE_DEBUG.msg(2, "iTEst:    filtered slack differences: %d / %d edges are different",
                   summary.m_num_filtered_slack_diffs, m_num_edge_ids);
    RUVE_DEBUG.msg(2, "iTEst:                                %lld max abs slack difference",
                   summary.m_max_filtered_slack_diff);
    RUVE_DEBUG.msg(2, "iTEst:                                %0.3f avg abs slack difference",
                   summary.m_avg_filtered_slack_diff);
    RUVE_DEBUG.msg(2, "iTEst:    slack ratio differences: %d / %d edges are different", summary.m_num_sr_diffs,
                   m_num_edge_ids);
    RUVE_DEBUG.msg(2, "iTEst:                             %0.3f max abs slack ratio difference", summary.m_max_sr_diff);
    RUVE_DEBUG.msg(2, "iTEst:                             %0.3f avg abs slack ratio difference", summary.m_avg_sr_diff);
    // One line per comparison at level 1, so that a compile's trace shows
    // how far each estimation drifts from a full analysis.
    RUVE_DEBUG.msg(1,
                   "iTEst: sr compare: %d / %d slack differences (max %lld), %d slack ratio differences (max "
                   "%0.3f)",
                   summary.m_num_slack_diffs, m_num_edge_ids, summary.m_max_slack_diff, summary.m_num_sr_diffs,
                   summary.m_max_sr_diff);
    m_last_sr_compare_summary = summary;
    // Annotation must wait until the loop has finished reading the full analysis from the edges;
    // done earlier, the comparison would no longer see those values.
    annotate_slacks_and_slack_ratios(true);
}
