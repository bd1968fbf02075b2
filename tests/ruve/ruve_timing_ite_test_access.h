// Test access to the incremental timing estimator's model: the tests set up
// and read its domains and transient fields directly.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <utility>
#include <vector>

#include "db/ruve/ruve_timing.h"
#include "db/ruve/ruve_timing_ite.h"
#include "suite/tdb/tdb.h"

// The estimator's model as its analyses leave it, for the tests to set up
// and read directly.
struct RUVE_TIMING_ITE_TEST_ACCESS {
    // Takes the analyser's timing netlist as a full analysis does, without
    // running the analysis.
    static void attach(RUVE_TIMING_ITE& ite) {
        ite.reset_data_structures();
        ite.update_tdb_netlist_and_edge_vec();
        ite.m_num_edge_ids = ite.m_tdb_netlist ? ite.m_tdb_netlist->get_edge_id_bound() : 0;
        ite.m_num_node_ids = ite.m_tdb_netlist ? ite.m_tdb_netlist->get_node_id_bound() : 0;
    }
    static RUVE_TIMING_ITE_DOMAIN_INFO& domain(RUVE_TIMING_ITE& ite, int d) { return ite.m_domain_info[d]; }
    static RUVE_TIMING_ITE_EDGE_SLACK_RATIOS* record(RUVE_TIMING_ITE& ite, int d, int edge_id) {
        RUVE_TIMING_ITE_EDGE_SLACK_RATIOS** r = ite.m_domain_info[d].m_edge_slack_ratios.lookup(edge_id);
        return r ? *r : nullptr;
    }
    static int keeper_type(RUVE_TIMING_ITE& ite, int d, int node_id) {
        const int* t = ite.m_domain_info[d].m_keeper_types.lookup(node_id);
        return t ? *t : 0;
    }
    static int worst_input(RUVE_TIMING_ITE& ite, int d, int node_id) {
        const int* s = ite.m_domain_info[d].m_worst_case_input_slacks.lookup(node_id);
        return s ? *s : INT_MIN;
    }
    static int worst_output(RUVE_TIMING_ITE& ite, int d, int node_id) {
        const int* s = ite.m_domain_info[d].m_worst_case_output_slacks.lookup(node_id);
        return s ? *s : INT_MIN;
    }
    // The keeper id the domain holds for a terminal key, -1 when none.
    static int keeper_of(RUVE_TIMING_ITE& ite, int d, const RUVE_TIMING_ITE_OTERM_INFO& key) {
        const int* k = ite.m_domain_info[d].m_oterm_keeper_ids.lookup(&key);
        return k ? *k : -1;
    }
    static unsigned num_oterm_keys(RUVE_TIMING_ITE& ite, int d) { return ite.m_domain_info[d].m_oterm_keeper_ids.size(); }
    static void set_domain_group_count(RUVE_TIMING_ITE& ite, int n) { ite.m_num_domain_groups = n; }
    static void fill_transient(RUVE_TIMING_ITE& ite) {
        ite.m_domain_bit_vec_pool = new RUVE_SIMPLE_MEM_POOL(4096);
        ite.m_forward_visited_nodes.get(ite.m_tdb_netlist->find_node(0));
        ite.m_edge_timing_data_array = new RUVE_TIMING_ITE_EDGE_TIMING_DATA[1];
    }
    // Runs the estimation steps after the node list on `nodes` (no atoms
    // needed): the domain update, the preparation and the timing.
    static bool estimate_from(RUVE_TIMING_ITE& ite, const std::vector<TDB_NODE*>& nodes) {
        ite.m_latch_analysis_needed = false;
        ite.m_nodes_for_analysis = nodes;
        ite.m_domain_bit_vec_pool = new RUVE_SIMPLE_MEM_POOL(4096);
        bool done = ite.update_new_nodes_and_edges() && !ite.m_latch_analysis_needed;
        if (done) ite.prepare_for_timing_estimation();
        done = done && !ite.m_latch_analysis_needed;
        if (done) {
            ite.do_timing_estimation();
            ite.update_figure_of_merit();
        }
        ite.post_timing_estimation_cleanup();
        return done;
    }
    // The domain update alone, with the estimation's latch flag cleared.
    static bool update(RUVE_TIMING_ITE& ite) {
        ite.m_latch_analysis_needed = false;
        return ite.update_new_nodes_and_edges();
    }
    static void set_nodes_for_analysis(RUVE_TIMING_ITE& ite, const std::vector<TDB_NODE*>& nodes) {
        ite.m_nodes_for_analysis = nodes;
    }
    static void make_domain_pool(RUVE_TIMING_ITE& ite) {
        if (!ite.m_domain_bit_vec_pool) ite.m_domain_bit_vec_pool = new RUVE_SIMPLE_MEM_POOL(4096);
    }
    static std::vector<int>& edge_domains(RUVE_TIMING_ITE& ite) { return ite.m_edge_domain_vec; }
    static void set_id_bounds(RUVE_TIMING_ITE& ite, int nodes, int edges) {
        ite.m_num_node_ids = nodes;
        ite.m_num_edge_ids = edges;
        ite.m_deleted_node_flags.resize(static_cast<size_t>(nodes), false);
    }
    static void drop_transient(RUVE_TIMING_ITE& ite) {
        ite.m_nodes_for_analysis.clear();
        ite.m_node_output_domains_hash.clear(false);
        delete ite.m_domain_bit_vec_pool;
        ite.m_domain_bit_vec_pool = nullptr;
        ite.m_forward_visited_nodes.clear(false);
        delete[] ite.m_edge_timing_data_array;
        ite.m_edge_timing_data_array = nullptr;
    }
};

namespace ite_test {

// Builds the timing netlist afresh, switches the estimator on and runs its
// first (full) analysis; the estimator, or null after a failed build.
inline RUVE_TIMING_ITE* start_estimator(RUVE_TIMING* timing) {
    if (!timing->refresh_tdb_netlist(false, true)) {
        ADD_FAILURE() << "the timing netlist was not built";
        return nullptr;
    }
    timing->set_use_incremental_timing_estimation(true);
    timing->perform_timing_analysis_if_required(true);
    return timing->get_itest();
}

// What the tests compare of one sub-domain record (the analyser releases them).
struct RECORD_COPY {
    int type;
    int group_key;
    int worst_slack;
    std::vector<std::pair<int, TDC_EDGE_TIMING_DATA>> edges;
};

// One analysis by the host's analyser through the timing layer, with the
// sub-domain records it made.
inline std::vector<RECORD_COPY> analyse_with_records(RUVE_TIMING* timing) {
    TDC_ACCESSORIES* accessories = tdc_get_accessories();
    accessories->set_sub_domain_data_collection(true);
    timing->perform_timing_analysis();
    accessories->set_sub_domain_data_collection(false);
    std::vector<RECORD_COPY> out;
    for (const TDC_SUB_DOMAIN_TIMING_DATA* r : *accessories->get_sub_domain_timing_data()) {
        RECORD_COPY c{r->m_type, r->m_group_key, r->m_worst_slack, {}};
        for (auto it = r->m_edge_timing_data.begin(); it != r->m_edge_timing_data.end(); ++it)
            c.edges.emplace_back(it.key(), it.value());
        out.push_back(std::move(c));
    }
    accessories->release_sub_domain_timing_data();
    return out;
}

// The figure of merit of the records: each group's worst clock slack, then
// the worst TSU, TCO and TPD domains, domains without a known slack left out.
inline double fom_of(const std::vector<RECORD_COPY>& records) {
    std::map<int, int> group_worst;  // by group number
    double io[3] = {0, 0, 0};
    bool io_seen[3] = {false, false, false};
    int group = -1;
    int key = -1;
    for (const RECORD_COPY& r : records) {
        if (r.group_key != key) ++group;
        key = r.group_key;
        if (r.worst_slack == TDB_NO_SLACK) continue;
        if (r.type == 0) {
            auto it = group_worst.find(group);
            if (it == group_worst.end() || it->second > r.worst_slack) group_worst[group] = r.worst_slack;
        } else {
            const double f = RUVE_TIMING_ITE::compute_figure_of_merit_from_wc_slack(r.worst_slack);
            if (!io_seen[r.type - 1] || f < io[r.type - 1]) io[r.type - 1] = f;
            io_seen[r.type - 1] = true;
        }
    }
    double fom = io[0] + io[1] + io[2];
    for (const auto& g : group_worst) fom += RUVE_TIMING_ITE::compute_figure_of_merit_from_wc_slack(g.second);
    return fom;
}

}  // namespace ite_test
