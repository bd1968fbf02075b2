// The incremental timing estimator's timing work over an analysis region:
// the slack preparation that takes the paths through the changed nodes out of
// the stored slacks, and the per-domain arrival, required-time and slack
// computation that puts their recomputed slacks back.
//
// Slacks are 32-bit picoseconds where 2147483647 means "no known slack" and
// absorbs every addition; sums are formed in 64 bits and clamped, so no
// sentinel ever overflows.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "db/ruve/ruve_timing_ite.h"
#include "suite/cdb/cdb_types.h"
#include "suite/vtl/vtl_support.h"

namespace {

int clamp_to_int(long long value) {
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// No known slack (INT_MAX) absorbs any addition.
int add_to_slack(int slack, int delta) {
    if (slack == INT_MAX || delta == INT_MAX) return INT_MAX;
    return clamp_to_int(static_cast<long long>(slack) + delta);
}

// The rise from `old_value` to `cur`; INT_MAX when the larger one is INT_MAX.
int slack_rise(int cur, int old_value) {
    if (std::max(cur, old_value) == INT_MAX) return INT_MAX;
    return clamp_to_int(static_cast<long long>(cur) - old_value);
}

// The delay the analysis uses: the larger transition at TDB_MAX, the smaller
// at TDB_MIN, of the total delay.
int edge_delay(const TDB_EDGE* edge, TDB_MAXMIN maxmin) {
    const int rise = edge->get_delay(TDB_DELAY_TOTAL, maxmin, 1);
    const int fall = edge->get_delay(TDB_DELAY_TOTAL, maxmin, 0);
    return maxmin == TDB_MAX ? std::max(rise, fall) : std::min(rise, fall);
}

int stored_slack(RUVE_SIMPLE_HASH<int, int, RUVE_TIMING_ITE_HASH_FUNCS>& map, int node_id) {
    const int* value = map.lookup(node_id);
    return value ? *value : INT_MAX;
}

}  // namespace

// ---------------------------------------------------------------------------
// Slack preparation
// ---------------------------------------------------------------------------

void RUVE_TIMING_ITE::do_slack_preparation_adjustments(RUVE_TIMING_ITE_DOMAIN_INFO* domain_info) {
    VTL_PROFILER profiler("RUVE", "fsyn_ite_do_slack_preparation_adjustments", 0, true);
    if (!domain_info) {
        RUVE_INTERNAL_ERROR("domain_info != NULL");
        return;
    }
    if (!domain_info->m_do_analysis) RUVE_INTERNAL_ERROR("domain_info->m_do_analysis");
    std::vector<TDB_NODE*> order;
    VTL_BOOL_VECTOR input_side;
    compute_reverse_node_topological_order(domain_info->m_analysis_src_keepers, domain_info->m_analysis_edges, order,
                                           input_side);
    const int n = static_cast<int>(order.size());
    if (tracing()) {
        trace("iTEst: domain %d node topological order for slack preparation adjustments", domain_info->m_id);
        for (int i = n - 1; i >= 0; --i) {
            const bool keeper = order[i]->is_keeper();
            trace("iTEst:    node %d%s%s", order[i]->get_id(), keeper ? " KEEPER " : "",
                  keeper ? (input_side[i] ? "input-side" : "output-side") : "");
        }
    }
    std::vector<int> delta(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i)
        if (domain_info->m_analysis_start_nodes.exists(order[i])) delta[i] = INT_MAX;
    for (int i = n - 1; i >= 0; --i)
        process_node_forward_slack_preparation_adjustment(domain_info, order[i], input_side[i], delta[i]);
    for (int i = 0; i < n; ++i)
        process_node_backward_slack_preparation_adjustment(domain_info, order[i], input_side[i], delta[i]);

    const bool trace_update = tracing();
    if (trace_update)
        RUVE_DEBUG.msg(1, "iTEst: domain %d post-slack adjustment worst-case input/output slack update:",
                       domain_info->m_id);
    auto least_slack = [&](const TDB_EDGE_GROUP& group, int least) {
        for (TDB_EDGE* edge : group)
            if (RUVE_TIMING_ITE_EDGE_SLACK_RATIOS* record = find_record(domain_info, edge->get_id()))
                least = std::min(least, record->m_slack);
        return least;
    };
    for (int i = n - 1; i >= 0; --i) {
        TDB_NODE* v = order[i];
        const bool keeper = v->is_keeper();
        if (!keeper || !input_side[i]) {
            const int worst = least_slack(v->get_fanout_edge_group(), INT_MAX);
            domain_info->m_worst_case_output_slacks.get(v->get_id()) = worst;
            if (trace_update) RUVE_DEBUG.msg(1, "iTEst:    node %d worst-case output slack = %d", v->get_id(), worst);
        }
        if (!keeper || input_side[i]) {
            int worst = least_slack(v->get_fanin_edge_group(), INT_MAX);
            if (keeper) worst = least_slack(*v->get_fanin_list(TDB_KEEPER_INPUTS), worst);
            domain_info->m_worst_case_input_slacks.get(v->get_id()) = worst;
            if (trace_update) RUVE_DEBUG.msg(1, "iTEst:    node %d worst-case input slack = %d", v->get_id(), worst);
        }
    }
}

void RUVE_TIMING_ITE::process_node_forward_slack_preparation_adjustment(RUVE_TIMING_ITE_DOMAIN_INFO* domain_info,
                                                                        TDB_NODE* node, bool input_side,
                                                                        int& delta_slack) {
    if (!domain_info) RUVE_INTERNAL_ERROR("domain_info != NULL");
    if (!node) RUVE_INTERNAL_ERROR("node != NULL");
    if (!domain_info || !node) return;
    const bool keeper = node->is_keeper();
    int d = keeper && input_side ? 0 : delta_slack;
    trace("iTEst: forward slack adjustment node %d (keeper = %d, input side = %d), domain %d, initial delta slack = %d",
          node->get_id(), keeper ? 1 : 0, input_side ? 1 : 0, domain_info->m_id, d);
    if (!keeper || input_side) {
        int cur = INT_MAX;
        auto scan = [&](const TDB_EDGE_GROUP& group) {
            for (TDB_EDGE* edge : group) {
                if (RUVE_TIMING_ITE_EDGE_SLACK_RATIOS* record = find_record(domain_info, edge->get_id())) {
                    trace("iTEst:    for wc-input-slack edge %d slack = %d", edge->get_id(), record->m_slack);
                    cur = std::min(cur, record->m_slack);
                }
            }
        };
        scan(node->get_fanin_edge_group());
        if (node->is_reg()) scan(*node->get_fanin_list(TDB_KEEPER_INPUTS));
        if (!keeper && d != INT_MAX) {
            if (d != 0) RUVE_INTERNAL_ERROR("delta_slack == 0");
            const int old_value = stored_slack(domain_info->m_worst_case_input_slacks, node->get_id());
            if (cur < old_value) RUVE_INTERNAL_ERROR("cur_wc_input_slack >= old_wc_input_slack");
            d = slack_rise(cur, old_value);
            delta_slack = d;
            trace("iTEst:    delta slack = %d (cur_wc_input_slack = %d, old_wc_input_slack = %d)", d, cur, old_value);
        }
    }
    if (d == 0) return;
    for (TDB_EDGE* edge : node->get_fanout_edge_group()) {
        if (!domain_info->m_analysis_edges.exists(edge)) continue;
        RUVE_TIMING_ITE_EDGE_SLACK_RATIOS* record = find_record(domain_info, edge->get_id());
        if (!record) continue;
        record->m_slack = add_to_slack(record->m_slack, d);
        trace("iTEst:    adjustment: fanout edge %d slack adjustment: new slack = %d", edge->get_id(), record->m_slack);
    }
}

void RUVE_TIMING_ITE::process_node_backward_slack_preparation_adjustment(RUVE_TIMING_ITE_DOMAIN_INFO* domain_info,
                                                                         TDB_NODE* node, bool input_side,
                                                                         int& delta_slack) {
    if (!domain_info) RUVE_INTERNAL_ERROR("domain_info != NULL");
    if (!node) RUVE_INTERNAL_ERROR("node != NULL");
    if (!domain_info || !node) return;
    const bool keeper = node->is_keeper();
    int d = keeper && !input_side ? 0 : delta_slack;
    trace("iTEst: backward slack adjustment node %d (keeper = %d, input side = %d), domain %d, initial delta slack = %d",
          node->get_id(), keeper ? 1 : 0, input_side ? 1 : 0, domain_info->m_id, d);
    if (!keeper || !input_side) {
        int cur = INT_MAX;
        for (TDB_EDGE* edge : node->get_fanout_edge_group()) {
            RUVE_TIMING_ITE_EDGE_SLACK_RATIOS* record = find_record(domain_info, edge->get_id());
            if (!record) continue;
            int counted = record->m_slack;
            // Takes back the raise the node's own forward step gave the edge.
            if (domain_info->m_analysis_edges.exists(edge) && counted != INT_MAX && d != INT_MAX)
                counted = clamp_to_int(static_cast<long long>(counted) - d);
            trace("iTEst:    for wc-output-slack edge %d slack = %d", edge->get_id(), counted);
            cur = std::min(cur, counted);
        }
        if (!keeper && d != INT_MAX) {
            const int old_value = stored_slack(domain_info->m_worst_case_output_slacks, node->get_id());
            if (cur < old_value) RUVE_INTERNAL_ERROR("cur_wc_output_slack >= old_wc_output_slack");
            d = slack_rise(cur, old_value);
            delta_slack = d;
            trace("iTEst:    delta slack = %d (cur_wc_output_slack = %d, old_wc_output_slack = %d)", d, cur,
                  old_value);
        }
    }
    if (d == 0) return;
    auto adjust = [&](const TDB_EDGE_GROUP& group) {
        for (TDB_EDGE* edge : group) {
            if (!domain_info->m_analysis_edges.exists(edge)) continue;
            RUVE_TIMING_ITE_EDGE_SLACK_RATIOS* record = find_record(domain_info, edge->get_id());
            if (!record) continue;
            record->m_slack = add_to_slack(record->m_slack, d);
            trace("iTEst:    adjustment: fanin edge %d slack adjustment: new slack = %d", edge->get_id(),
                  record->m_slack);
        }
    };
    adjust(node->get_fanin_edge_group());
    if (node->is_reg()) adjust(*node->get_fanin_list(TDB_KEEPER_INPUTS));
}

// ---------------------------------------------------------------------------
// Per-domain estimation
// ---------------------------------------------------------------------------

void RUVE_TIMING_ITE::do_timing_estimation() {
    VTL_PROFILER profiler("RUVE", "fsyn_ite_do_timing_estimation", 0, true);
    if (m_edge_timing_data_array) {
        RUVE_INTERNAL_ERROR("m_edge_timing_data_array == NULL");
        delete[] m_edge_timing_data_array;
    }
    m_edge_timing_data_array = new RUVE_TIMING_ITE_EDGE_TIMING_DATA[static_cast<size_t>(std::max(m_num_edge_ids, 1))]();
    if (m_node_clock_delay_hash[TDB_MIN].size() != 0) RUVE_INTERNAL_ERROR("m_node_clock_delay_hash[TDB_MIN].size() == 0");
    if (m_node_clock_delay_hash[TDB_MAX].size() != 0) RUVE_INTERNAL_ERROR("m_node_clock_delay_hash[TDB_MAX].size() == 0");
    m_num_analyzed_domains = 0;
    m_num_source_keepers = 0;
    m_num_marked_edges = 0;
    m_num_analyzed_edges = 0;
    for (int d = 0; d < m_num_domains; ++d)
        if (m_domain_info[d].m_do_analysis) do_timing_estimation_for_domain(&m_domain_info[d]);
    RUVE_DEBUG.msg(2, "iTEst: timing estimation statistics");
    RUVE_DEBUG.msg(2, "          domains analyzed: %d / %d", m_num_analyzed_domains, m_num_domains);
    RUVE_DEBUG.msg(2, "          source keepers: %d", m_num_source_keepers);
    RUVE_DEBUG.msg(2, "          marked edges: %d / %d", m_num_marked_edges, m_num_edge_ids);
    RUVE_DEBUG.msg(2, "          analyzed edges: %d / %d", m_num_analyzed_edges, m_num_edge_ids);
    if (tracing()) {
        trace("iTEst: min node clock delay hash stats");
        trace("%s", m_node_clock_delay_hash[TDB_MIN].get_statistics_line().c_str());
        trace("iTEst: max node clock delay hash stats");
        trace("%s", m_node_clock_delay_hash[TDB_MAX].get_statistics_line().c_str());
    }
    m_node_clock_delay_hash[TDB_MIN].clear(false);
    m_node_clock_delay_hash[TDB_MAX].clear(false);
    delete[] m_edge_timing_data_array;
    m_edge_timing_data_array = nullptr;
    tighten_slack_ratios();
    annotate_slacks_and_slack_ratios(true);
}

void RUVE_TIMING_ITE::do_timing_estimation_for_domain(RUVE_TIMING_ITE_DOMAIN_INFO* domain_info) {
    VTL_PROFILER profiler("RUVE", "fsyn_ite_do_timing_estimation_for_domain", 0, true);
    if (!domain_info) {
        RUVE_INTERNAL_ERROR("domain_info != NULL");
        return;
    }
    if (!domain_info->m_do_analysis) RUVE_INTERNAL_ERROR("domain_info->m_do_analysis");
    std::vector<TDB_EDGE*> order;
    order.reserve(domain_info->m_analysis_edges.size());
    VTL_BOOL_VECTOR visited(static_cast<unsigned>(m_num_node_ids), false);
    for (auto it = domain_info->m_analysis_src_keepers.begin(); it != domain_info->m_analysis_src_keepers.end(); ++it)
        compute_reverse_edge_topological_order_recurse(it.key(), domain_info->m_analysis_edges, visited, order);
    if (order.size() > domain_info->m_analysis_edges.size())
        RUVE_INTERNAL_ERROR("edge_rev_topo_order.size() <= edges.size()");
    ++m_num_analyzed_domains;
    m_num_source_keepers += static_cast<int>(domain_info->m_analysis_src_keepers.size());
    m_num_marked_edges += static_cast<int>(domain_info->m_analysis_edges.size());
    m_num_analyzed_edges += static_cast<int>(order.size());
    if (tracing()) {
        trace("iTEst: domain topological order of edges (id = %d):", domain_info->m_id);
        for (size_t i = order.size(); i-- > 0;) trace("       edge %d", order[i]->get_id());
    }
    for (TDB_EDGE* edge : order) {
        const int edge_id = edge->get_id();
        if (edge_id < 0 || edge_id >= m_num_edge_ids) {
            RUVE_INTERNAL_ERROR("edge_id < m_num_edge_ids");
            continue;
        }
        RUVE_TIMING_ITE_EDGE_TIMING_DATA& data = m_edge_timing_data_array[edge_id];
        data.m_edge = edge;
        data.m_required_time = CDB_ILLEGAL_TSM_DELAY;
        data.m_arrival_time = CDB_ILLEGAL_TSM_DELAY;
        data.m_in_analysis = true;
    }
    compute_edge_arrival_times(domain_info, order);
    compute_edge_required_times(domain_info, order);
    compute_edge_slacks_and_slack_ratios(domain_info, order);
    compute_domain_slack_ratios(domain_info);
    for (TDB_EDGE* edge : order) {
        const int edge_id = edge->get_id();
        if (edge_id >= 0 && edge_id < m_num_edge_ids) m_edge_timing_data_array[edge_id].m_in_analysis = false;
    }
}

void RUVE_TIMING_ITE::compute_edge_arrival_times(const RUVE_TIMING_ITE_DOMAIN_INFO* domain_info,
                                                 const std::vector<TDB_EDGE*>& edge_rev_topo_order) {
    compute_edge_times(domain_info, edge_rev_topo_order, true);
}

void RUVE_TIMING_ITE::compute_edge_required_times(const RUVE_TIMING_ITE_DOMAIN_INFO* domain_info,
                                                  const std::vector<TDB_EDGE*>& edge_rev_topo_order) {
    compute_edge_times(domain_info, edge_rev_topo_order, false);
}

// A register's clock-to-output (`tco`) or set-up delay; one the timing
// netlist does not know (TDB_ILLEGAL_DELAY) counts 0, as in the analyser.
int RUVE_TIMING_ITE::register_delay(const TDB_NODE* reg, bool tco) const {
    const int delay = tco ? m_tdb_utility->get_tco_delay(reg) : m_tdb_utility->get_tsu_delay(reg);
    return delay == TDB_ILLEGAL_DELAY ? 0 : delay;
}

// Arrival times run from the sources (the order backwards): an edge's base
// is its source keeper's launch time, else the latest arrival among the
// analysed fan-in edges of its source, and the edge adds its delay.
// Required times run from the destinations (the order forwards): the base
// is the destination keeper's capture time, else the earliest required time
// among the analysed fan-out edges of its destination, and the edge
// subtracts its delay.
void RUVE_TIMING_ITE::compute_edge_times(const RUVE_TIMING_ITE_DOMAIN_INFO* domain_info,
                                         const std::vector<TDB_EDGE*>& edge_rev_topo_order, bool arrival) {
    if (!domain_info) {
        RUVE_INTERNAL_ERROR("domain_info != NULL");
        return;
    }
    const char* const time_name = arrival ? "arrival" : "required";
    const size_t n = edge_rev_topo_order.size();
    for (size_t k = 0; k < n; ++k) {
        TDB_EDGE* edge = edge_rev_topo_order[arrival ? n - 1 - k : k];
        const int edge_id = edge->get_id();
        if (edge_id < 0 || edge_id >= m_num_edge_ids) {
            RUVE_INTERNAL_ERROR("edge_id < m_num_edge_ids");
            continue;
        }
        TDB_NODE* end = arrival ? edge->get_from_node() : edge->get_to_node();
        int base = CDB_ILLEGAL_TSM_DELAY;
        if (end->is_keeper()) {
            if (arrival)
                base = end->is_reg() ? clamp_to_int(static_cast<long long>(register_delay(end, true)) +
                                                    get_clock_delay_to_reg(end, TDB_MAX))
                                     : 0;
            else
                base = end->is_reg() ? clamp_to_int(static_cast<long long>(domain_info->m_requirement) +
                                                    get_clock_delay_to_reg(end, TDB_MIN) - register_delay(end, false))
                                     : domain_info->m_requirement;
        } else {
            const TDB_EDGE_GROUP& next = arrival ? static_cast<const TDB_EDGE_GROUP&>(end->get_fanin_edge_group())
                                                 : end->get_fanout_edge_group();
            for (TDB_EDGE* other : next) {
                const int other_id = other->get_id();
                if (other_id < 0 || other_id >= m_num_edge_ids) {
                    RUVE_INTERNAL_ERROR(arrival ? "input_edge_id < m_num_edge_ids" : "output_edge_id < m_num_edge_ids");
                    continue;
                }
                const RUVE_TIMING_ITE_EDGE_TIMING_DATA& data = m_edge_timing_data_array[other_id];
                if (!data.m_in_analysis) continue;
                const int time = arrival ? data.m_arrival_time : data.m_required_time;
                if (time == CDB_ILLEGAL_TSM_DELAY) {
                    trace("iTEst: ERROR!!! %s time is not computed on %s edge %d when computing %s time for edge %d",
                          time_name, arrival ? "fanin" : "fanout", other_id, time_name, edge_id);
                    RUVE_INTERNAL_ERROR(arrival ? "input_edge_timing_data->m_arrival_time != CDB_ILLEGAL_TSM_DELAY"
                                                : "output_edge_timing_data->m_required_time != CDB_ILLEGAL_TSM_DELAY");
                    continue;
                }
                if (base == CDB_ILLEGAL_TSM_DELAY || (arrival ? time > base : time < base)) base = time;
            }
        }
        if (base == CDB_ILLEGAL_TSM_DELAY) {
            trace("iTEst: ERROR!!! worst-case %s time on output not computed for edge %d", time_name, edge_id);
            RUVE_INTERNAL_ERROR(arrival ? "wc_base_arrival_time != CDB_ILLEGAL_TSM_DELAY"
                                        : "wc_required_time != CDB_ILLEGAL_TSM_DELAY");
            continue;  // no base: the time stays not computed
        }
        const long long delay = edge_delay(edge, TDB_MAX);
        RUVE_TIMING_ITE_EDGE_TIMING_DATA& data = m_edge_timing_data_array[edge_id];
        (arrival ? data.m_arrival_time : data.m_required_time) = clamp_to_int(base + (arrival ? delay : -delay));
        trace("iTEst: %s time computed for edge %d", time_name, edge_id);
    }
}

void RUVE_TIMING_ITE::compute_edge_slacks_and_slack_ratios(RUVE_TIMING_ITE_DOMAIN_INFO* domain_info,
                                                           const std::vector<TDB_EDGE*>& edge_rev_topo_order) {
    if (!domain_info) {
        RUVE_INTERNAL_ERROR("domain_info != NULL");
        return;
    }
    for (TDB_EDGE* edge : edge_rev_topo_order) {
        const int edge_id = edge->get_id();
        if (edge_id < 0 || edge_id >= m_num_edge_ids) {
            RUVE_INTERNAL_ERROR("edge_id < m_num_edge_ids");
            continue;
        }
        const RUVE_TIMING_ITE_EDGE_TIMING_DATA& data = m_edge_timing_data_array[edge_id];
        if (!data.m_in_analysis) continue;
        RUVE_TIMING_ITE_EDGE_SLACK_RATIOS* record = find_record(domain_info, edge_id);
        if (!record) continue;
        // Without an arrival or a required time the record stays as the
        // preparation left it.
        if (data.m_arrival_time == CDB_ILLEGAL_TSM_DELAY || data.m_required_time == CDB_ILLEGAL_TSM_DELAY) continue;
        const int calculated = clamp_to_int(static_cast<long long>(data.m_required_time) - data.m_arrival_time +
                                            edge_delay(edge, TDB_MAX));
        if (calculated < record->m_slack) {
            record->m_slack = calculated;
            int* output_worst = domain_info->m_worst_case_output_slacks.lookup(edge->get_from_node()->get_id());
            if (output_worst)
                *output_worst = std::min(*output_worst, calculated);
            else
                RUVE_INTERNAL_ERROR("node_wc_output_slack_iter");
            int* input_worst = domain_info->m_worst_case_input_slacks.lookup(edge->get_to_node()->get_id());
            if (input_worst)
                *input_worst = std::min(*input_worst, calculated);
            else
                RUVE_INTERNAL_ERROR("node_wc_input_slack_iter");
        }
        record->m_raw_sr = static_cast<float>(static_cast<double>(record->m_slack) * domain_info->m_sr_lr_slope +
                                              domain_info->m_sr_lr_intercept + record->m_raw_sr_adjust);
        trace("iTEst: edge %d, arrival time = %d, required time = %d, calculated slack = %d, actual edge slack = %d, "
              "slack new sr = %f",
              edge_id, data.m_arrival_time, data.m_required_time, calculated, record->m_slack,
              static_cast<double>(record->m_raw_sr));
    }
}

void RUVE_TIMING_ITE::compute_domain_slack_ratios(RUVE_TIMING_ITE_DOMAIN_INFO* domain_info) {
    VTL_PROFILER profiler("RUVE", "fsyn_ite_compute_domain_slack_ratios", 0, true);
    if (!domain_info) {
        RUVE_INTERNAL_ERROR("domain_info != NULL");
        return;
    }
    if (!domain_info->m_do_analysis) RUVE_INTERNAL_ERROR("domain_info->m_do_analysis");
    float min_raw = 0.0f;
    float max_raw = 1.0f;
    float real_min_raw = 1.0f;
    for (auto it = domain_info->m_edge_slack_ratios.begin(); it != domain_info->m_edge_slack_ratios.end(); ++it) {
        if (!it.value()) continue;
        const float x = it.value()->m_raw_sr;
        if (x < min_raw)
            min_raw = x;
        else
            max_raw = std::max(max_raw, x);
        real_min_raw = std::min(real_min_raw, x);
    }
    if (!(min_raw == domain_info->m_min_raw_sr) || !(max_raw == domain_info->m_max_raw_sr)) {
        domain_info->m_min_raw_sr = min_raw;
        domain_info->m_max_raw_sr = max_raw;
        domain_info->m_all_edges_modified = true;
    } else {
        domain_info->m_all_edges_modified = false;
    }
    trace("iTEst: computing domain slack ratios (id = %d)", domain_info->m_id);
    trace("iTEst:    min raw sr = %f, max raw sr = %f, real min raw sr = %f, computing for all edges = %d",
          static_cast<double>(domain_info->m_min_raw_sr), static_cast<double>(domain_info->m_max_raw_sr),
          static_cast<double>(real_min_raw), domain_info->m_all_edges_modified ? 1 : 0);
    trace("iTEst:    SR LR params: slope = %f, intercept = %f", static_cast<double>(domain_info->m_sr_lr_slope),
          static_cast<double>(domain_info->m_sr_lr_intercept));
    const float span = 1.0f - domain_info->m_min_raw_sr;
    auto recompute = [&](int edge_id, RUVE_TIMING_ITE_EDGE_SLACK_RATIOS* record) {
        if (!record) return;
        record->m_domain_sr = record->m_raw_sr < 1.0f
                                  ? clip_slack_ratio_to_legal_value((record->m_raw_sr - domain_info->m_min_raw_sr) / span)
                                  : 1.0f;
        if (std::isnan(record->m_raw_sr)) record->m_domain_sr = 1.0f;
        trace("iTEst:    edge %d, slack = %d, domain sr = %f", edge_id, record->m_slack,
              static_cast<double>(record->m_domain_sr));
    };
    if (domain_info->m_all_edges_modified) {
        for (auto it = domain_info->m_edge_slack_ratios.begin(); it != domain_info->m_edge_slack_ratios.end(); ++it)
            recompute(it.key(), it.value());
    } else {
        for (auto it = domain_info->m_analysis_edges.begin(); it != domain_info->m_analysis_edges.end(); ++it)
            recompute(it.key()->get_id(), find_record(domain_info, it.key()->get_id()));
    }
    domain_info->m_min_domain_sr = clip_slack_ratio_to_legal_value((real_min_raw - domain_info->m_min_raw_sr) / span);
    trace("iTEst:    min. domain slack ratio = %f", static_cast<double>(domain_info->m_min_domain_sr));
}

int RUVE_TIMING_ITE::get_clock_delay_to_reg(TDB_NODE* node, TDB_MAXMIN maxmin) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node != NULL");
        return 0;
    }
    if (!node->is_reg()) RUVE_INTERNAL_ERROR("node->is_reg()");
    if (node->get_num_of_clkin() != 1) RUVE_INTERNAL_ERROR("node->get_num_of_clkin() == 1");
    if (const int* cached = m_node_clock_delay_hash[maxmin].lookup(node)) return *cached;
    TDB_EDGE* clock_edge = node->get_num_of_clkin() > 0 ? node->get_clkin_edge(0) : nullptr;
    int value = 0;
    if (clock_edge)
        value = clamp_to_int(static_cast<long long>(edge_delay(clock_edge, maxmin)) +
                             get_clock_delay_to_reg_recurse(clock_edge->get_from_node(), maxmin));
    m_node_clock_delay_hash[maxmin].get(node) = value;
    return value;
}

int RUVE_TIMING_ITE::get_clock_delay_to_reg_recurse(TDB_NODE* node, TDB_MAXMIN maxmin) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node != NULL");
        return 0;
    }
    if (node->is_keeper()) RUVE_INTERNAL_ERROR("!node->is_keeper()");
    if (node->fanin_edges_size() == 0) return 0;
    RUVE_SIMPLE_HASH<TDB_NODE*, int, RUVE_TIMING_ITE_HASH_FUNCS>& cache = m_node_clock_delay_hash[maxmin];
    if (const int* cached = cache.lookup(node)) return *cached;
    // Post-order over the clock network on an explicit stack: a node's value
    // is computed once every non-keeper fan-in source has its own cached.  A
    // source on the stack (a cycle, which a clock network never has) counts 0.
    struct FRAME {
        TDB_NODE* node;
        int index;
        long long best;
    };
    std::vector<FRAME> stack;
    RUVE_SIMPLE_HASH_SET<int, RUVE_TIMING_ITE_HASH_FUNCS> on_stack;
    stack.push_back({node, 0, 0});
    on_stack.insert(node->get_id());
    int result = 0;
    while (!stack.empty()) {
        FRAME& frame = stack.back();
        const TDB_FANIN_EDGE_GROUP& fanin = frame.node->get_fanin_edge_group();
        if (frame.index >= fanin.size()) {
            const int value = clamp_to_int(frame.best);
            cache.get(frame.node) = value;
            on_stack.erase(frame.node->get_id());
            stack.pop_back();
            result = value;
            continue;
        }
        TDB_EDGE* edge = fanin.at(frame.index);
        TDB_NODE* source = edge->get_from_node();
        long long below = 0;
        if (source && !source->is_keeper() && source->fanin_edges_size() > 0) {
            if (const int* cached = cache.lookup(source)) {
                below = *cached;
            } else if (!on_stack.exists(source->get_id())) {
                on_stack.insert(source->get_id());
                stack.push_back({source, 0, 0});
                continue;  // this edge is taken again once the source is cached
            }
        }
        frame.best = std::max(frame.best, static_cast<long long>(edge_delay(edge, maxmin)) + below);
        ++frame.index;
    }
    return result;
}
