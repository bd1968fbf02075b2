// The skew optimiser: for every register a beneficial clock skew, the amount
// by which its clock should arrive later (positive) or earlier (negative) to
// balance the criticality of the paths into and out of it.
//
// compute_optimal_skews balances by passes: each pass moves every register's
// clock by its beneficial skew (times a gain and the register's mobility) and
// re-analyses.  Over the host's analyser the moves are delays of the clock
// edges in the timing netlist; over the estimator they are the estimator's
// register clock offsets.  The retiming engines then drain the registers
// from the priority queue, RAM blocks first, then by decreasing |skew|.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "db/ruve/ruve_id_table.h"
#include "suite/cdb/cdb_types.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class TDB_DELAY;
class TDB_EDGE;
class TDB_NETLIST;
class TOLMA_ESTIMATOR;
class CDB_ATOM_OTERM;
class RUVE_API;
class RUVE_CDB_INTERFACE;
class RUVE_NET_UTIL;
class RUVE_SHIFT_REG_MANAGER;
class RUVE_TIMING;

// An element of the optimiser's priority queue.
struct RUVE_NODE_SKEW {
    CDB_ATOM_NODE* node;
    int skew;
    int is_ram;  // 1 for a RAM block, else 0
    bool is_critical;
};

// An atom's skew, as the skew map lists it.
struct RUVE_ATOM_SKEW {
    int id;
    int skew;
};
bool operator==(const RUVE_ATOM_SKEW& a, const RUVE_ATOM_SKEW& b);

// The heap order: RAM blocks above the rest, then the larger |skew|, then the
// larger atom id (compared unsigned).  Independent of addresses.
bool operator<(const RUVE_NODE_SKEW& a, const RUVE_NODE_SKEW& b);

class RUVE_OPT_SKEW {
public:
    explicit RUVE_OPT_SKEW(RUVE_API* api);
    ~RUVE_OPT_SKEW();
    RUVE_OPT_SKEW(const RUVE_OPT_SKEW&) = delete;
    RUVE_OPT_SKEW& operator=(const RUVE_OPT_SKEW&) = delete;

    // ---- Parameters (stored unchecked; each returns this). ----
    RUVE_OPT_SKEW* set_lb_alpha(double alpha);
    RUVE_OPT_SKEW* set_lb_exit(double exit);
    RUVE_OPT_SKEW* set_demux_beta(double beta);
    RUVE_OPT_SKEW* set_min_passes(int passes);
    double get_lb_alpha() const { return m_lb_alpha; }
    double get_lb_exit() const { return m_lb_exit; }
    double get_demux_beta() const { return m_demux_beta; }
    int get_min_passes() const { return m_min_passes; }
    double get_mobility_rate() const { return m_mobility_rate; }

    RUVE_SHIFT_REG_MANAGER* get_shift_reg_manager() const { return m_shift_reg_manager; }

    // The register's skew of the last computation; CDB_ILLEGAL_TSM_DELAY
    // (reported) for an atom without one, also for an atom id the last
    // computation did not know.
    int get_skew_for_node(CDB_ATOM_NODE* node);
    // Every atom with a skew, by increasing id (an atom whose skew is
    // CDB_ILLEGAL_TSM_DELAY has none).
    std::vector<RUVE_ATOM_SKEW> get_skew_map() const;
    // The largest atom id the skew map knows (-1: none): the largest of the
    // last computation's netlist, or of an atom given a skew since.
    int get_skew_map_last_id() const { return m_skew_last; }
    // Test setter: the atom's skew, as a computation would leave it.  The
    // ids the skew map and both register ratio caches know grow to the
    // atom's id (the new ones without a skew, their ratios computed on first
    // use); nothing else changes.
    void set_skew_for_node(CDB_ATOM_NODE* node, int skew);

    // ---- Mobilities: 1.0 for a register without an entry. ----
    double get_bwd_mobility(CDB_ATOM_NODE* node);
    double get_fwd_mobility(CDB_ATOM_NODE* node);
    double reset_bwd_mobility(CDB_ATOM_NODE* node);
    double reset_fwd_mobility(CDB_ATOM_NODE* node);
    // Multiplies the entry by `rate` (an absent entry becomes `rate`).
    double reduce_bwd_mobility(CDB_ATOM_NODE* node, double rate);
    double reduce_fwd_mobility(CDB_ATOM_NODE* node, double rate);
    double reduce_bwd_mobility(CDB_ATOM_NODE* node);
    double reduce_fwd_mobility(CDB_ATOM_NODE* node);
    void reset_all_mobilities();

    // ---- Priority queue (a max-heap under operator<). ----
    int priority_queue_size() const { return static_cast<int>(m_priority_queue.size()); }
    // The greatest element; call only on a non-empty queue.
    RUVE_NODE_SKEW priority_queue_top() const { return m_priority_queue.front(); }
    void priority_queue_pop();
    void priority_queue_clear();
    // Refills the queue from the skew map (every atom with a skew).
    void build_priority_queue(double slack_ratio_threshold);

    // ---- Slack ratios, criticality, beneficial skew. ----
    // Register ratios, cached by atom id until the next pass.
    double get_input_slack_ratio(CDB_ATOM_NODE* node);
    double get_output_slack_ratio(CDB_ATOM_NODE* node);
    double get_input_slack_ratio_for_macs(CDB_ATOM_NODE* node);
    double get_output_slack_ratio_for_macs(CDB_ATOM_NODE* node);
    double get_input_slack_ratio_for_rams(CDB_ATOM_NODE* node);
    double get_output_slack_ratio_for_rams(CDB_ATOM_NODE* node);
    bool is_node_critical(CDB_ATOM_NODE* node, double slack_ratio_threshold);
    int get_beneficial_skew(CDB_ATOM_NODE* node, double slack_ratio_threshold);
    // The skew of input ratio `in` and output ratio `out`:
    // (out - in) x 1000 x (1 - m)^5 with m = min(in, out), truncated, when
    // the threshold exceeds m and neither ratio is 1.0 or more; else 0.
    static int beneficial_skew_of_ratios(double in, double out, double slack_ratio_threshold);

    // ---- Skew computations. ----
    // The best figure of merit seen; 2147483647 without a timing layer.
    int compute_optimal_skews(double slack_ratio_threshold, bool restore_delays, bool single_pass);
    int compute_optimal_skews_tolma(double slack_ratio_threshold, bool restore_delays, bool single_pass);
    // A RAM's estimator offsets for its accumulated skew: its input
    // registers take a positive skew on their capture clock, its output
    // registers a negative skew on their launch clock.
    static void get_ram_clock_offsets(int total_skew, int input_register[4], int output_register[4]);

    // Passes run by the last computation (both phases).
    int get_last_pass_count() const { return m_last_pass_count; }
    // Processor seconds the last computation spent in its timing analyses
    // (the rest of its time is the optimiser's own work).
    double get_last_analysis_seconds() const { return m_last_analysis_seconds; }

private:
    struct RATIOS {
        double in;
        double out;
    };
    // Steps of one pass: their number, the sum and the largest of |step|.
    struct PASS_STATS {
        float sum = 0.0f;
        int count = 0;
        int worst = 0;
        void add(int step);
    };
    // The interconnect delays of a clock edge before the computation.
    struct INITIAL_DELAYS {
        int values[2][2];  // [TDB_MAX / TDB_MIN][rise / fall]
        bool recorded = false;
    };
    // Which ratios judge an atom's skew (get_beneficial_skew's choice).
    enum RATIO_KIND : signed char { RATIOS_OF_BLOCK, RATIOS_OF_REGISTER, RATIOS_OF_ATOM };
    // The classification and don't-touch answer of a clock's atom: they hold
    // for the whole computation (the netlist does not change while one
    // runs), so they are found on the first pass that asks, then kept (-1:
    // not asked yet).
    struct CLOCK_CLASS {
        signed char skewable = -1;
        bool is_ram = false;
        bool is_mac_block = false;
        signed char dont_touch = -1;
    };
    // A clock edge of the timing netlist (a connection edge into a clock
    // input) with its register and its delays before the computation.
    struct CLOCK_EDGE : CLOCK_CLASS {
        TDB_EDGE* edge;
        CDB_ATOM_NODE* node;
        INITIAL_DELAYS before;
        RATIO_KIND ratio_kind = RATIOS_OF_ATOM;
    };
    // A clock input of an atom for the passes over the estimator, in netlist
    // order, found on the first pass of a computation; its classification
    // and don't-touch answer are kept like a clock edge's.
    struct ESTIMATOR_CLOCK : CLOCK_CLASS {
        CDB_ATOM_NODE* node;
        CDB_ATOM_ITERM* iterm;
    };
    // is_skewable for the register at `node`'s clock, its kind stored in
    // `clock`.
    bool classify_clock(CLOCK_CLASS* clock, CDB_ATOM_NODE* node, bool pre_placement);
    // is_clock_dont_touch for the register at `node`'s clock, the answer
    // kept in `clock`.
    bool kept_clock_dont_touch(CLOCK_CLASS* clock, CDB_ATOM_NODE* node);
    // The passes of both computations, over the timing netlist's edges or
    // over the estimator.
    int run_skew_passes(double t, bool restore_delays, bool single_pass, bool on_estimator);
    // The clock edges of `edges` in table order, found again when the timing
    // netlist's structure changed since the last call (delays already
    // recorded stay with their edge).
    void collect_clock_edges(TDB_NETLIST* tdb_netlist, const std::vector<TDB_EDGE*>& edges);
    void pass_over_edges(int phase, bool pre_placement, double t, bool restore_delays, PASS_STATS* stats);
    void pass_over_estimator(TOLMA_ESTIMATOR* tolma, int phase, bool pre_placement, double t, bool restore_delays,
                             PASS_STATS* stats);
    void apply_estimator_step(TOLMA_ESTIMATOR* tolma, CDB_ATOM_NODE* node, CDB_ATOM_ITERM* clock_iterm, bool is_ram,
                              bool is_mac_block, int step, int total);
    // Shared set-up of both computations: skew map, shift-register manager,
    // the register skews of 0.  False (after the internal error) without an
    // atom netlist.
    bool prepare_skew_map(bool on_estimator);
    // The skew map's entry of an atom id (CDB_ILLEGAL_TSM_DELAY when new).
    int& skew_entry(int id);
    // The ids of the skew map's entries, by increasing id.
    const std::vector<int>& skew_ids_in_order();
    void reset_ratio_caches();
    // One cached register ratio (input side when `input`).
    double cached_register_ratio(CDB_ATOM_NODE* node, bool input);
    double compute_register_input_ratio(CDB_ATOM_NODE* node);
    double compute_register_output_ratio(CDB_ATOM_NODE* node);
    // MAC (ram false) or RAM ratios of one side.
    double block_ratio(CDB_ATOM_NODE* node, bool ram, bool input);
    RATIOS own_ratios(CDB_ATOM_NODE* node);
    RATIOS kind_ratios(CDB_ATOM_NODE* node);
    // How a register meets chains: the carry-chain atom feeding its data
    // input (rule 1), the first chain atom among its fanouts (rule 2).
    struct CHAIN_LINKS {
        CDB_ATOM_NODE* fed_by = nullptr;
        CDB_ATOM_NODE* feeds = nullptr;
        bool has_regout = false;
        bool known = false;
        // The atom's own answers, as an atom that chains meet (-1: not asked
        // yet): is_lcell_part_of_a_carry_chain and is_lcell_part_of_a_chain.
        signed char in_carry_chain = -1;
        signed char in_chain = -1;
    };
    CHAIN_LINKS find_chain_links(CDB_ATOM_NODE* node);
    // The net utility's chain predicates of one atom, remembered by atom id
    // while a computation runs (an answer that came with an internal error is
    // asked again, so the report repeats as before).
    bool atom_in_chain(CDB_ATOM_NODE* atom, bool carry);
    // Cached by atom id while a computation runs.
    CHAIN_LINKS chain_links(CDB_ATOM_NODE* node);
    // The terms a register's ratios read: its input terms of the timing
    // layer's port list, then its output's fanouts (in fanout order).
    struct REGISTER_TERMS {
        CDB_ATOM_OTERM* regout = nullptr;
        int first = 0;  // into m_register_term_list
        int inputs = 0;
        int outputs = 0;
        bool known = false;
    };
    // The register's terms, found once per computation (the netlist does not
    // change while one runs); null outside a computation or for an atom id
    // the computation did not know.
    const REGISTER_TERMS* register_terms(CDB_ATOM_NODE* node);
    double smallest_ratio_of_terms(int first, int count);
    // At the start of each pass: whether the terms' ratios are read off their
    // timing edges this pass (several balancing passes over the host
    // analyser's answers, no snapshot, no pre-placement remapping), and the
    // edges found again when the timing netlist's structure changed.
    void prepare_term_ratios(bool pre_placement, bool single_pass);
    // The slack ratio of the term at `index` of m_register_term_list: the
    // timing layer's get_slack_ratio_of_connection.
    double term_ratio(int index);
    // The ratio a term with connection edge `edge` (null: none) has this
    // pass, when ratios are read off the edges.
    double ratio_of_edge(const TDB_EDGE* edge) const;
    RATIOS register_ratios_with_chains(CDB_ATOM_NODE* node);
    // The first cell of the chain through `node` (a chain cell), walking
    // back over chain cells only; the next chain cell after `node`, or null.
    CDB_ATOM_NODE* chain_head(CDB_ATOM_NODE* node);
    CDB_ATOM_NODE* next_chain_cell(CDB_ATOM_NODE* node);
    // The most steps a walk along a chain takes: a chain is never longer
    // than the netlist, and the bound stops a malformed circular chain.
    long long chain_step_bound();
    // Whether the register of a clock edge may take a step now, and the step
    // (gain, truncation and mobility applied), with the edge's kept
    // classification and don't-touch answer.
    bool clock_step_of_edge(CLOCK_EDGE* clock, double slack_ratio_threshold, int* step);
    // Whether the clock of the register at `node` must not move (protected
    // or without a register output).
    bool is_clock_dont_touch(CDB_ATOM_NODE* node, bool is_ram, bool is_mac);
    int step_of_skew(CDB_ATOM_NODE* node, int beneficial_skew);
    // A register's own ratio of one side (input side when `input`), through
    // the pass cache; the same answers as get_input_slack_ratio and
    // get_output_slack_ratio.
    double register_ratio(CDB_ATOM_NODE* node, bool input);
    RATIOS register_own_ratios(CDB_ATOM_NODE* node);
    // Classification of an atom at a clock input for this computation.
    bool is_skewable(CDB_ATOM_NODE* node, bool pre_placement, bool* is_ram, bool* is_mac);
    void reanalyse(bool pre_placement);
    void report_skews();
    double* mobility_entry(RUVE_ID_TABLE<double>& map, CDB_ATOM_NODE* node);
    double reduce_mobility(RUVE_ID_TABLE<double>& map, CDB_ATOM_NODE* node, double rate, const char* direction);

    RUVE_API* m_fsyn_api;
    RUVE_TIMING* m_fsyn_timing;
    RUVE_NET_UTIL* m_fsyn_net_util;
    // The skew map: the skews by atom id for the ids up to m_skew_last (an
    // id without an entry has no skew), and the ids of its entries in the
    // order they were made (m_skew_ids_sorted: also by increasing id).
    RUVE_ID_TABLE<int> m_skews;
    std::vector<int> m_skew_ids;
    bool m_skew_ids_sorted = true;
    int m_skew_last = -1;
    std::vector<RUVE_NODE_SKEW> m_priority_queue;
    // By atom id; lookups only.
    RUVE_ID_TABLE<double> m_fwd_mobility_map;
    RUVE_ID_TABLE<double> m_bwd_mobility_map;
    double m_mobility_rate;
    double m_lb_alpha;
    double m_lb_exit;
    double m_demux_beta;
    int m_min_passes;
    // The register ratios of this pass, by atom id for the ids up to
    // m_ratio_last (an id without an entry, or with a negative one: not
    // computed yet).
    RUVE_ID_TABLE<double> m_input_ratios;
    RUVE_ID_TABLE<double> m_output_ratios;
    int m_ratio_last = -1;
    RUVE_SHIFT_REG_MANAGER* m_shift_reg_manager;
    RUVE_CDB_INTERFACE* m_fsyn_cdb_interface;
    int m_last_pass_count;
    double m_last_analysis_seconds;
    // While a computation runs: the chain links and the register terms by
    // atom id, for the ids up to m_computing_last (an id without an entry:
    // not asked yet).
    bool m_computing;
    int m_computing_last = -1;
    RUVE_ID_TABLE<CHAIN_LINKS> m_chain_links;
    RUVE_ID_TABLE<REGISTER_TERMS> m_register_terms;
    std::vector<CDB_ATOM_ITERM*> m_register_term_list;
    // The timing edge of each term of m_register_term_list (state -1: not
    // found yet; 0: asked of the timing layer each time, the term does not
    // answer to its own port; 1: `edge`, null for a term without one, ratio
    // 1.0), kept while the timing netlist keeps its structure.
    struct TERM_EDGE {
        TDB_EDGE* edge = nullptr;
        signed char state = -1;
    };
    std::vector<TERM_EDGE> m_term_edges;
    const TDB_NETLIST* m_term_edges_netlist = nullptr;
    unsigned long m_term_edges_serial = 0;
    unsigned long m_term_edges_version = 0;
    // This pass: ratios read off the edges, with the analyser's ratio
    // remapping point.
    bool m_ratios_from_edges = false;
    // The clock edges of the timing netlist, and the netlist state they were
    // collected from (address, serial, structure version, edge count).
    std::vector<CLOCK_EDGE> m_clock_edges;
    const TDB_NETLIST* m_clock_edges_netlist = nullptr;
    unsigned long m_clock_edges_serial = 0;
    unsigned long m_clock_edges_version = 0;
    size_t m_clock_edges_table_size = 0;
    // The clock inputs of the running computation's estimator passes.
    std::vector<ESTIMATOR_CLOCK> m_estimator_clocks;
    bool m_estimator_clocks_known = false;
};
