// The incremental timing estimator ("iTEst").  After a full analysis by the
// host's analyser it keeps the analysis's timing domains (one per sub-domain
// record of the analyser, with a slack record per edge), the tightened slack
// ratios and the figure of merit; between two analyses it records the netlist
// edits (changed and deleted atoms, copied timing assignments).  The timing
// layer creates it when incremental estimation is switched on and owns it.
//
// An estimation brings the domains up to date with the timing netlist's new
// and vanished nodes and edges, gathers per domain the edges on paths through
// the changed nodes, re-times only those (arrival, required time, slack, and
// the slack ratio through a per-domain regression from slack to ratio), then
// tightens, annotates and recomputes the figure of merit.  A latch in the
// region sends it to a full analysis instead.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "db/ruve/ruve_bit_vector.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_simple_hash.h"
#include "db/ruve/ruve_simple_hash_set.h"
#include "db/ruve/ruve_simple_mem_pool.h"
#include "suite/tdb/tdb.h"
#include "suite/vtl/vtl_bool_vector.h"
#include "suite/vtl/vtl_hash_lite.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class RUVE_API;
class RUVE_TIMING;

// Domain keeper types: the keeper starts paths of the domain, ends them, or both.
constexpr int DKT_SRC = 1;
constexpr int DKT_DST = 2;
constexpr int DKT_BOTH = 3;
// Core clock domains listed per domain group.
constexpr int FSYN_TIMING_ITE_MAX_DOMAIN_GROUP_CLOCK_DOMAINS = 4;

// Ids (atoms, edges, nodes) and timing nodes by id: id x 16777619.
struct RUVE_TIMING_ITE_HASH_FUNCS {
    static unsigned hash(const int& key) { return static_cast<unsigned>(key) * 16777619u; }
    static bool equal(const int& a, const int& b) { return a == b; }
    static unsigned hash(const TDB_NODE* node) { return static_cast<unsigned>(node->get_id()) * 16777619u; }
    static bool equal(const TDB_NODE* a, const TDB_NODE* b) { return a == b; }
};
struct RUVE_TIMING_ITE_NODE_PTR_OPS {
    static unsigned hash(const TDB_NODE* node) { return static_cast<unsigned>(node->get_id()) * 16777619u; }
    static bool equal(const TDB_NODE* a, const TDB_NODE* b) { return a->get_id() == b->get_id(); }
};
struct RUVE_TIMING_ITE_EDGE_PTR_OPS {
    static unsigned hash(const TDB_EDGE* edge) { return static_cast<unsigned>(edge->get_id()) * 16777619u; }
    static bool equal(const TDB_EDGE* a, const TDB_EDGE* b) { return a->get_id() == b->get_id(); }
};

// An output terminal by value: (atom id, output port type, literal index).
struct RUVE_TIMING_ITE_OTERM_INFO {
    int m_atom_id = 0;
    int m_port_type = 0;
    int m_literal_index = 0;
    bool operator==(const RUVE_TIMING_ITE_OTERM_INFO& o) const {
        return m_atom_id == o.m_atom_id && m_port_type == o.m_port_type && m_literal_index == o.m_literal_index;
    }
};
struct RUVE_TIMING_ITE_OTERM_INFO_HASH_FUNCS {
    static unsigned hash(const RUVE_TIMING_ITE_OTERM_INFO& k) {
        return static_cast<unsigned>(k.m_atom_id) * 4095u + static_cast<unsigned>(k.m_literal_index) +
               static_cast<unsigned>(k.m_port_type) * 41u;
    }
    static bool equal(const RUVE_TIMING_ITE_OTERM_INFO& a, const RUVE_TIMING_ITE_OTERM_INFO& b) { return a == b; }
    static unsigned hash(const RUVE_TIMING_ITE_OTERM_INFO* k) { return hash(*k); }
    static bool equal(const RUVE_TIMING_ITE_OTERM_INFO* a, const RUVE_TIMING_ITE_OTERM_INFO* b) { return *a == *b; }
};

// One reported copy of a timing assignment.
struct RUVE_TIMING_ITE_OTERM_COPY_INFO {
    RUVE_TIMING_ITE_OTERM_INFO m_src_oterm_info;
    RUVE_TIMING_ITE_OTERM_INFO m_new_oterm_info;
    // The receiving terminal as the caller passed it; never dereferenced
    // (the terminal is found again on the live atom by port type and index).
    CDB_ATOM_OTERM* m_new_oterm = nullptr;
};

// The slack record of one edge in one domain.
struct RUVE_TIMING_ITE_EDGE_SLACK_RATIOS {
    int m_slack = 0;
    float m_raw_sr_adjust = 0.0f;
    float m_raw_sr = 0.0f;
    float m_domain_sr = 0.0f;
    float m_tightened_sr = 0.0f;
};

// Arrival and required times of an edge during one estimation.
struct RUVE_TIMING_ITE_EDGE_TIMING_DATA {
    TDB_EDGE* m_edge = nullptr;
    int m_required_time = 0;
    int m_arrival_time = 0;
    bool m_in_analysis = false;
};

// The core clock domains of one domain group, INVALID_DOMAIN_ID after the last.
struct RUVE_TIMING_ITE_DOMAIN_GROUP_CLOCK_DOMAINS {
    int m_domain_ids[FSYN_TIMING_ITE_MAX_DOMAIN_GROUP_CLOCK_DOMAINS] = {INVALID_DOMAIN_ID, INVALID_DOMAIN_ID,
                                                                        INVALID_DOMAIN_ID, INVALID_DOMAIN_ID};
};

// The numbers of the last comparison of the estimator's slacks and ratios
// against a fresh full analysis.
struct RUVE_TIMING_ITE_SR_COMPARE_SUMMARY {
    bool m_valid = false;
    int m_num_edges = 0;
    // Unfiltered: every compared edge.
    int m_num_slack_diffs = 0;
    int m_num_sr_diffs = 0;
    long long m_max_slack_diff = 0;
    double m_max_sr_diff = 0.0;
    double m_avg_slack_diff = 0.0;
    double m_avg_sr_diff = 0.0;
    // Filtered: slack differences of at most 1999999999 ps.
    int m_num_filtered_slack_diffs = 0;
    long long m_max_filtered_slack_diff = 0;
    double m_avg_filtered_slack_diff = 0.0;
};

// One timing domain (one sub-domain record of the analyser).
struct RUVE_TIMING_ITE_DOMAIN_INFO {
    RUVE_TIMING_ITE_DOMAIN_INFO();
    ~RUVE_TIMING_ITE_DOMAIN_INFO();
    RUVE_TIMING_ITE_DOMAIN_INFO(const RUVE_TIMING_ITE_DOMAIN_INFO&) = delete;
    RUVE_TIMING_ITE_DOMAIN_INFO& operator=(const RUVE_TIMING_ITE_DOMAIN_INFO&) = delete;

    int m_type;
    int m_id;
    int m_domain_group;
    bool m_io;
    bool m_inter_clock;
    int m_requirement;
    RUVE_SIMPLE_HASH_SET<int, RUVE_TIMING_ITE_HASH_FUNCS> m_edges;
    RUVE_SIMPLE_HASH<const RUVE_TIMING_ITE_OTERM_INFO*, int, RUVE_TIMING_ITE_OTERM_INFO_HASH_FUNCS> m_oterm_keeper_ids;
    RUVE_SIMPLE_HASH<int, int, RUVE_TIMING_ITE_HASH_FUNCS> m_keeper_types;
    RUVE_SIMPLE_HASH<int, int, RUVE_TIMING_ITE_HASH_FUNCS> m_worst_case_output_slacks;
    RUVE_SIMPLE_HASH<int, int, RUVE_TIMING_ITE_HASH_FUNCS> m_worst_case_input_slacks;
    RUVE_SIMPLE_HASH<int, RUVE_TIMING_ITE_EDGE_SLACK_RATIOS*, RUVE_TIMING_ITE_HASH_FUNCS> m_edge_slack_ratios;
    int m_min_slack;
    float m_min_raw_sr;
    float m_max_raw_sr;
    float m_min_domain_sr;
    bool m_all_edges_modified;
    float m_sr_lr_slope;
    float m_sr_lr_intercept;
    bool m_ready_for_estimation;
    RUVE_SIMPLE_HASH_SET<TDB_NODE*, RUVE_TIMING_ITE_NODE_PTR_OPS> m_analysis_start_nodes;
    RUVE_SIMPLE_HASH_SET<TDB_NODE*, RUVE_TIMING_ITE_NODE_PTR_OPS> m_analysis_src_keepers;
    RUVE_SIMPLE_HASH_SET<TDB_EDGE*, RUVE_TIMING_ITE_EDGE_PTR_OPS> m_analysis_edges;
    bool m_do_analysis;
};

// Whether at least two bits are set; `first` gets the lowest set bit (the
// width when none is).
bool has_more_than_one_domain(RUVE_BIT_VECTOR& domains, int& first);

class RUVE_TIMING_ITE {
public:
    using ATOM_ID_SET = RUVE_SIMPLE_HASH_SET<int, RUVE_TIMING_ITE_HASH_FUNCS>;

    explicit RUVE_TIMING_ITE(RUVE_API* fsyn_api);
    ~RUVE_TIMING_ITE();
    RUVE_TIMING_ITE(const RUVE_TIMING_ITE&) = delete;
    RUVE_TIMING_ITE& operator=(const RUVE_TIMING_ITE&) = delete;

    // ---- entry points
    void perform_full_timing_analysis();
    // True when the estimation completed; false when it fell back to a full analysis.
    bool perform_timing_estimation();
    bool do_timing_estimation_with_latch_analysis();
    void latch_detected_during_timing_estimation(TDB_NODE* node);
    TDB_NODE* get_latch_node_attached_to_edge(TDB_EDGE* edge) const;
    void build_list_of_tdb_nodes_for_analysis();
    void post_timing_estimation_cleanup();
    void reset_data_structures();
    void check_transient_data_structures_are_cleared();
    void update_tdb_netlist_and_edge_vec();

    // ---- timing domains
    void build_domains(std::vector<TDC_SUB_DOMAIN_TIMING_DATA*>* records);
    void find_clock_domains_in_domain_groups();
    void build_edge_domains();
    bool is_edge_shared_among_domain_group_clocks(RUVE_TIMING_ITE_DOMAIN_INFO* domain, int edge_id);
    CDB_ATOM_OTERM* get_oterm_from_keeper_node(TDB_NODE* keeper);
    TDB_NODE* get_keeper_from_oterm_node(TDB_NODE* node);
    CDB_ATOM_ITERM* get_iterm_from_node(TDB_NODE* node, unsigned depth);
    CDB_ATOM_OTERM* get_oterm_from_node(TDB_NODE* node, unsigned depth);
    CDB_ATOM_ITERM* get_keeper_iterm_from_edge(TDB_EDGE* edge);
    CDB_ATOM_OTERM* get_keeper_oterm_from_edge(TDB_EDGE* edge);
    // The listing of every domain as built (trace on).
    void dump_domain_info();

    // ---- slack ratios and figure of merit
    static float clip_slack_ratio_to_legal_value(float sr);
    void tighten_slack_ratios();
    void annotate_slacks_and_slack_ratios(bool all_domains);
    void update_figure_of_merit();
    static double compute_figure_of_merit_from_wc_slack(int wc_slack);

    // ---- change tracking
    void mark_node_for_analysis(CDB_ATOM_NODE* node, bool deleted);
    void track_copy_oterm_timing_assignment(CDB_ATOM_OTERM* src_oterm, CDB_ATOM_OTERM* new_oterm);
    void update_domain_information_from_copied_oterms();

    // ---- slack-ratio regression
    void compute_sr_lr_params_for_domain(RUVE_TIMING_ITE_DOMAIN_INFO* domain_info);
    void compute_sr_lr_params_for_domains();
    float compute_sr_lr_r2_for_domain(RUVE_TIMING_ITE_DOMAIN_INFO* domain_info);
    void compute_raw_slack_ratio_adjustments_for_domain(RUVE_TIMING_ITE_DOMAIN_INFO* domain_info);
    void determine_domain_raw_slack_ratio_limits(RUVE_TIMING_ITE_DOMAIN_INFO* domain_info, float& lower, float& upper,
                                                 float& least);
    void prepare_domain_for_estimation(RUVE_TIMING_ITE_DOMAIN_INFO* domain_info);

    // ---- analysis sets and orders
    void prepare_for_timing_estimation();
    void build_domain_analysis_info();
    void prepare_tdb_keeper(TDB_NODE* node);
    void prepare_tdb_node(TDB_NODE* node);
    void add_node_to_domains(TDB_NODE* node, RUVE_BIT_VECTOR& node_domains);
    void traverse_forward_to_destination_keepers(TDB_NODE* node, const RUVE_BIT_VECTOR& domains);
    void traverse_backward_to_source_keepers(TDB_NODE* node, const RUVE_BIT_VECTOR& domains);
    void traverse_backward_to_source_keepers_helper(const RUVE_BIT_VECTOR& domains, TDB_EDGE_ITER& begin,
                                                    const TDB_EDGE_ITER& end);
    void add_node_and_edge_to_domain_for_analysis(RUVE_TIMING_ITE_DOMAIN_INFO* domain_info, TDB_EDGE* edge,
                                                  TDB_NODE* node);
    using NODE_SET = RUVE_SIMPLE_HASH_SET<TDB_NODE*, RUVE_TIMING_ITE_NODE_PTR_OPS>;
    using EDGE_SET = RUVE_SIMPLE_HASH_SET<TDB_EDGE*, RUVE_TIMING_ITE_EDGE_PTR_OPS>;
    void compute_reverse_edge_topological_order(const NODE_SET& start_nodes, const EDGE_SET& edges,
                                                std::vector<TDB_EDGE*>& edge_rev_topo_order);
    void compute_reverse_edge_topological_order_recurse(TDB_NODE* node, const EDGE_SET& edges,
                                                        VTL_BOOL_VECTOR& node_visited_flags,
                                                        std::vector<TDB_EDGE*>& edge_rev_topo_order);
    void compute_reverse_node_topological_order(const NODE_SET& start_nodes, const EDGE_SET& edges,
                                                std::vector<TDB_NODE*>& node_rev_topo_order,
                                                VTL_BOOL_VECTOR& node_rev_topo_order_keeper_is_input_side);
    void compute_reverse_node_topological_order_recurse(TDB_NODE* node, const EDGE_SET& edges,
                                                        VTL_BOOL_VECTOR& visited,
                                                        std::vector<TDB_NODE*>& node_rev_topo_order,
                                                        VTL_BOOL_VECTOR& node_rev_topo_order_keeper_is_input_side);

    // ---- slack preparation
    void do_slack_preparation_adjustments(RUVE_TIMING_ITE_DOMAIN_INFO* domain_info);
    void process_node_forward_slack_preparation_adjustment(RUVE_TIMING_ITE_DOMAIN_INFO* domain_info, TDB_NODE* node,
                                                           bool input_side, int& delta_slack);
    void process_node_backward_slack_preparation_adjustment(RUVE_TIMING_ITE_DOMAIN_INFO* domain_info, TDB_NODE* node,
                                                            bool input_side, int& delta_slack);

    // ---- per-domain estimation
    void do_timing_estimation();
    void do_timing_estimation_for_domain(RUVE_TIMING_ITE_DOMAIN_INFO* domain_info);
    void compute_edge_arrival_times(const RUVE_TIMING_ITE_DOMAIN_INFO* domain_info,
                                    const std::vector<TDB_EDGE*>& edge_rev_topo_order);
    void compute_edge_required_times(const RUVE_TIMING_ITE_DOMAIN_INFO* domain_info,
                                     const std::vector<TDB_EDGE*>& edge_rev_topo_order);
    void compute_edge_slacks_and_slack_ratios(RUVE_TIMING_ITE_DOMAIN_INFO* domain_info,
                                              const std::vector<TDB_EDGE*>& edge_rev_topo_order);
    void compute_domain_slack_ratios(RUVE_TIMING_ITE_DOMAIN_INFO* domain_info);
    int get_clock_delay_to_reg(TDB_NODE* node, TDB_MAXMIN maxmin);
    int get_clock_delay_to_reg_recurse(TDB_NODE* node, TDB_MAXMIN maxmin);

    // ---- domains of new edges
    void determine_edge_domains(TDB_EDGE* edge);
    void recursive_visit_node_and_add_unknown_edges(TDB_NODE* node, VTL_BOOL_VECTOR& node_visited_flags,
                                                    NODE_SET& sources, EDGE_SET& unknown_edges);
    void determine_domains_for_edges(NODE_SET& sources, EDGE_SET& unknown_edges);

    // ---- incremental domain update
    // False when the timing netlist's id bounds shrank (the caller falls back).
    bool update_new_nodes_and_edges();
    void update_old_nodes_for_deletions(int first, int last);
    void update_new_nodes_and_domains(int first, int last);
    void update_old_edges_for_deletions(int first, int last);
    void update_new_edges_and_domains(int first, int last);
    void check_domain_consistency_on_marked_nodes();
    void remove_extra_domains_on_edges(const TDB_EDGE_ITER& begin, const TDB_EDGE_ITER& end,
                                       const RUVE_BIT_VECTOR& kept_domains, std::deque<TDB_NODE*>& nodes_to_check,
                                       bool fanin_side);

    // ---- beneficial skew
    int get_beneficial_skew(CDB_ATOM_NODE* atom_node);
    int get_beneficial_skew(TDB_NODE* keeper);

    // ---- diagnostics
    void dump_tdb_netlist_pair(const char* name, bool before, bool after);
    void dump_domain_analysis_info();
    void do_sr_compare_against_full_timing_analysis();
    const RUVE_TIMING_ITE_SR_COMPARE_SUMMARY& get_last_sr_compare_summary() const { return m_last_sr_compare_summary; }

    // ---- read-only views (tests, physopt_run)
    int get_num_analyzed_domains() const { return m_num_analyzed_domains; }
    int get_num_source_keepers() const { return m_num_source_keepers; }
    int get_num_marked_edges() const { return m_num_marked_edges; }
    int get_num_analyzed_edges() const { return m_num_analyzed_edges; }
    int get_num_node_ids() const { return m_num_node_ids; }
    // Nodes entered by the traversals of the analysis sets since construction
    // (tests: a region reached twice with the same domains is walked once).
    long long get_num_traversal_steps() const { return m_num_traversal_steps; }
    bool get_latch_analysis_needed() const { return m_latch_analysis_needed; }
    RUVE_API* get_api() const { return m_fsyn_api; }
    int get_num_domains() const { return m_num_domains; }
    int get_num_domain_groups() const { return m_num_domain_groups; }
    int get_num_edge_ids() const { return m_num_edge_ids; }
    // Null for an id out of range.
    const RUVE_TIMING_ITE_DOMAIN_INFO* get_domain(int id) const {
        return id >= 0 && id < m_num_domains ? &m_domain_info[id] : nullptr;
    }
    const RUVE_TIMING_ITE_DOMAIN_GROUP_CLOCK_DOMAINS* get_domain_group_clock_domains(int group) const {
        return group >= 0 && group < m_num_domain_groups ? &m_domain_group_clock_domains[group] : nullptr;
    }
    const std::vector<int>& get_edge_domain_vec() const { return m_edge_domain_vec; }
    const VTL_HASH_LITE<int, RUVE_BIT_VECTOR, RUVE_TIMING_ITE_ID_OPS>& get_shared_edge_hash() const {
        return m_shared_edge_hash;
    }
    const ATOM_ID_SET& get_marked_atoms() const { return m_marked_atoms; }
    const ATOM_ID_SET& get_deleted_atoms() const { return m_deleted_atoms; }
    const std::vector<RUVE_TIMING_ITE_OTERM_COPY_INFO>& get_oterm_copy_infos() const { return m_oterm_copy_infos; }
    const RUVE_SIMPLE_HASH<RUVE_TIMING_ITE_OTERM_INFO, RUVE_TIMING_ITE_OTERM_INFO, RUVE_TIMING_ITE_OTERM_INFO_HASH_FUNCS>&
    get_copied_oterm_hash() const {
        return m_copied_oterm_hash;
    }
    const std::vector<TDB_NODE*>& get_nodes_for_analysis() const { return m_nodes_for_analysis; }
    float get_global_min_domain_sr() const { return m_global_min_domain_sr; }

    // Figure of merit of the last full analysis or estimation.
    double m_figure_of_merit;

    // Numbers the timing-netlist dumps of every estimator of the process.
    static int m_tdb_netlist_dump_num;

private:
    friend struct RUVE_TIMING_ITE_TEST_ACCESS;

    // A trace line at level 2 while the full trace is on.
    void trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    bool tracing() const { return m_debug_full && m_debug; }
    RUVE_TIMING* get_fsyn_timing() const;
    // The edge of an id, null for a vanished one or an id out of the table.
    TDB_EDGE* edge_by_id(int id) const {
        return m_tdb_edge_vec && id >= 0 && static_cast<size_t>(id) < m_tdb_edge_vec->size()
                   ? (*m_tdb_edge_vec)[static_cast<size_t>(id)]
                   : nullptr;
    }
    // The edge-domain value of an edge as the domain rules read it: an
    // undetermined value is reported and read as no domain; an id out of
    // range is reported with `id_text` and read as no domain.
    int read_edge_domain(int edge_id, const char* id_text) const;
    // ORs the domains of an edge (by the rule above) into `domains`.
    void or_edge_domains(int edge_id, RUVE_BIT_VECTOR& domains, const char* id_text) const;
    // Prepares a domain whose records are about to change, when not ready.
    void ensure_domain_prepared(int d);
    void remove_edge_from_domain(int d, int edge_id);
    void add_new_edge_to_domain(int d, int edge_id);
    // `domains` restricted to the edge's domains into `restricted`, and the
    // edge added to the analysis set of each; false when nothing is left.
    bool restrict_and_add_edge(const RUVE_BIT_VECTOR& domains, TDB_EDGE* edge, TDB_NODE* node,
                               RUVE_BIT_VECTOR& restricted, const char* id_text);
    // Enters a traversal node in its memo map; false when nothing new lies beyond.
    bool enter_visited(RUVE_SIMPLE_HASH<TDB_NODE*, RUVE_BIT_VECTOR, RUVE_TIMING_ITE_HASH_FUNCS>& visited,
                       TDB_NODE* node, const RUVE_BIT_VECTOR& domains, bool merge_point);
    // A node id usable as an index of the per-node flags.
    bool node_id_in_range(const TDB_NODE* node) const {
        return node && node->get_id() >= 0 && node->get_id() < m_num_node_ids;
    }
    RUVE_TIMING_ITE_EDGE_SLACK_RATIOS* find_record(RUVE_TIMING_ITE_DOMAIN_INFO* domain_info, int edge_id) const;
    int register_delay(const TDB_NODE* reg, bool tco) const;
    // Arrival (`arrival`) or required times of the edges of a domain's order.
    void compute_edge_times(const RUVE_TIMING_ITE_DOMAIN_INFO* domain_info,
                            const std::vector<TDB_EDGE*>& edge_rev_topo_order, bool arrival);
    void write_sr_lr_report(RUVE_TIMING_ITE_DOMAIN_INFO* domain_info);
    void report_nan_fit(RUVE_TIMING_ITE_DOMAIN_INFO* domain_info);
    RUVE_TIMING_ITE_OTERM_INFO* new_oterm_info(const RUVE_TIMING_ITE_OTERM_INFO& info);
    void add_keeper(RUVE_TIMING_ITE_DOMAIN_INFO* domain, TDB_NODE* keeper, int type);
    void tighten_record(RUVE_TIMING_ITE_EDGE_SLACK_RATIOS* record, float g, bool need_tightening) const;
    // The live atom's terminal of a recorded key; null when gone.
    CDB_ATOM_OTERM* find_live_oterm(const RUVE_TIMING_ITE_OTERM_INFO& info) const;
    void clear_domain_arrays();
    // Trace texts: the name of an output port type, of a domain keeper type.
    static const char* oterm_port_name(int port);
    static const char* keeper_type_text(int type);

    RUVE_API* m_fsyn_api;
    // Atoms by id (never by address: a deleted atom's id stays a valid key).
    ATOM_ID_SET m_marked_atoms;
    ATOM_ID_SET m_deleted_atoms;
    std::vector<TDB_NODE*> m_nodes_for_analysis;
    std::vector<RUVE_TIMING_ITE_OTERM_COPY_INFO> m_oterm_copy_infos;
    RUVE_SIMPLE_HASH<RUVE_TIMING_ITE_OTERM_INFO, RUVE_TIMING_ITE_OTERM_INFO, RUVE_TIMING_ITE_OTERM_INFO_HASH_FUNCS>
        m_copied_oterm_hash;
    RUVE_SIMPLE_MEM_POOL* m_oterm_info_mem_pool;
    RUVE_SIMPLE_MEM_POOL* m_edge_sr_mem_pool;
    RUVE_TIMING_ITE_DOMAIN_INFO* m_domain_info;
    RUVE_TIMING_ITE_DOMAIN_GROUP_CLOCK_DOMAINS* m_domain_group_clock_domains;
    int m_num_edge_ids;
    int m_num_node_ids;
    std::vector<bool> m_deleted_node_flags;
    int m_num_domains;
    int m_num_domain_groups;
    VTL_HASH_LITE<int, RUVE_BIT_VECTOR, RUVE_TIMING_ITE_ID_OPS> m_shared_edge_hash;
    std::vector<int> m_edge_domain_vec;
    float m_global_min_domain_sr;
    RUVE_SIMPLE_MEM_POOL* m_domain_bit_vec_pool;
    RUVE_SIMPLE_MEM_POOL* m_visited_node_domain_bit_vec_pool;
    RUVE_SIMPLE_HASH<TDB_NODE*, RUVE_BIT_VECTOR, RUVE_TIMING_ITE_HASH_FUNCS> m_node_output_domains_hash;
    RUVE_SIMPLE_HASH<TDB_NODE*, RUVE_BIT_VECTOR, RUVE_TIMING_ITE_HASH_FUNCS> m_backward_visited_nodes;
    RUVE_SIMPLE_HASH<TDB_NODE*, RUVE_BIT_VECTOR, RUVE_TIMING_ITE_HASH_FUNCS> m_forward_visited_nodes;
    RUVE_SIMPLE_HASH<TDB_NODE*, int, RUVE_TIMING_ITE_HASH_FUNCS> m_node_clock_delay_hash[2];
    bool m_latch_analysis_needed;
    RUVE_TIMING_ITE_EDGE_TIMING_DATA* m_edge_timing_data_array;
    TDB_UTILITY* m_tdb_utility;
    TDB_NETLIST* m_tdb_netlist;
    std::vector<TDB_EDGE*>* m_tdb_edge_vec;
    int m_num_analyzed_domains;
    int m_num_source_keepers;
    int m_num_marked_edges;
    int m_num_analyzed_edges;
    bool m_debug;
    bool m_dump_tdb_netlists;
    bool m_debug_full;
    bool m_debug_compute_sr_lr_r2;
    bool m_debug_dump_domain_info;
    bool m_do_sr_compare;
    bool m_do_sr_compare_detail;
    bool m_debug_dump_tdb_netlists;
    long long m_num_traversal_steps = 0;
    RUVE_TIMING_ITE_SR_COMPARE_SUMMARY m_last_sr_compare_summary;
};
