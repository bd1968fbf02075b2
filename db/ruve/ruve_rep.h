// Logic replication (algorithm id 4): the base class, its records, the
// family classes with their parameters and predicates, and the two flows.
//
// A replication copies the driver of a critical input terminal to a place
// closer to the sink and moves the sink onto the copy.  The regular flow
// walks the input terminals in topological order and places each copy on
// the chip map where the slack gain, weighted by the congestion of the
// target LAB, is best; the post-clustering flow (PC_MODE=1) copies a
// critical cell into the clusters of its fanouts that its inputs already
// enter.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "db/ruve/ruve_algorithm_base.h"
#include "suite/cdb/cdb_types.h"

class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class RUVE_NET_UTIL;

// One input terminal in the replication order.
struct REP_ITERM {
    bool processed = false;
    CDB_ATOM_ITERM* iterm = nullptr;
    int slack = 0;               // ps, clamped to -1,000,000,000 ... 1,000,000,000
    double slack_ratio = 0.0;    // 0 is most critical
    int slack_gain = 0;          // ps credited when the terminal was processed
    int src_x = -1;              // location of the terminal's driving node, or -1
    int src_y = -1;
    int src_delay = 0;           // placer delay from the driving node to the node copied
    int drive_strength = 0;      // drive strength of the driving output (family 27)
};

// Lookup of the record of a terminal: compares the terminals' addresses.
// Nothing iterates a set in this order, so no result depends on addresses.
struct REP_ITERM_LESS_BY_PTR {
    bool operator()(const REP_ITERM* a, const REP_ITERM* b) const {
        return std::less<const CDB_ATOM_ITERM*>()(a->iterm, b->iterm);
    }
};

// One entry of the post-clustering queue: a logic cell and the largest
// (1 - slack ratio) over its output's fanouts.
struct RUVE_REP_CANDIDATE {
    CDB_ATOM_NODE* node = nullptr;
    double criticality = 0.0;
};

// Heap order of the queue: the greater criticality on top, then the greater
// atom id.
struct RUVE_REP_CANDIDATE_LESS {
    bool operator()(const RUVE_REP_CANDIDATE& a, const RUVE_REP_CANDIDATE& b) const;
};

// One planned post-clustering copy: the source into the destination's cluster.
struct RUVE_REP_OP {
    CDB_ATOM_NODE* src_node = nullptr;
    int src_cluster = -1;
    CDB_ATOM_NODE* dst_node = nullptr;
    int dst_cluster = -1;
};

// An outside signal entering a statistics bin, with the number of its sinks
// there.  Ordered by the source's address, then x, then y; lookup only.
struct REP_LAB_INPUT {
    CDB_ATOM_OTERM* source;
    int x;
    int y;
    mutable int sink_count;
    bool operator<(const REP_LAB_INPUT& other) const {
        if (source != other.source) return std::less<const CDB_ATOM_OTERM*>()(source, other.source);
        if (x != other.x) return x < other.x;
        return y < other.y;
    }
};

// A LAB-wide input port type in use in a bin.  Ordered by port, x, y.
struct REP_LAB_WIDE_INPUT {
    int x;
    int y;
    DB_INPUT_PORT_TYPE port;
    bool operator<(const REP_LAB_WIDE_INPUT& other) const {
        if (port != other.port) return port < other.port;
        if (x != other.x) return x < other.x;
        return y < other.y;
    }
};

// The parameters of a replication run, built once from the key table
// (db/ruve/ruve_parameter_keys.cpp): each key's default for the family (the
// row "25 (27: 8; 51: 10)" gives family 27 an 8), then the value given.
struct RUVE_REP_PARAMS {
    int max_moves = 0;                     // MM
    int min_le_usage = 0;                  // LM
    double le_usage_penalty = 0.0;         // LP
    int min_lab_input_usage = 0;           // IM
    double lab_input_usage_penalty = 0.0;  // IP
    double lab_wide_input_penalty = 0.0;   // WP
    bool post_clustering_mode = false;     // PC_MODE
    int pc_max_ops = -1;                   // PC_MAX_OPS (-1: no limit)
    double pc_max_lab_usage = 0.0;         // PC_MAX_LAB_USAGE (a value not finite keeps the default)
    bool pc_strict_checks = false;         // PC_STRICT_CHECKS
};
// The parameters for `family` with the keys of `parameters` (may be null);
// `trace`: each value on the engine's trace, as a run reads them.  The
// host's flow rules read PC_MODE from it.
RUVE_REP_PARAMS ruve_rep_params(int family, const RUVE_ALGORITHM_PARAMETERS* parameters, bool trace = false);

class RUVE_REP : public RUVE_ALGORITHM_BASE {
public:
    // `with_registers`: registers may be replicated too (compiler option 699
    // or its instance assignment).
    RUVE_REP(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters, bool with_registers);
    ~RUVE_REP() override;

    std::string get_shortname() override { return "REP"; }
    const char* key_defaults_row() override { return "REP"; }
    std::string get_gui_name() override;
    // One iteration: the post-clustering flow with PC_MODE=1, else the
    // regular flow; the number of copies made.
    int do_iter() override;

    // ---- Regular flow. ----
    int run_regular_flow();
    // The step of one record: its inherited gain, and a duplication when
    // the connection is critical.
    void process_iterm(REP_ITERM* record);
    // Evaluates and possibly makes a copy of the driver of `iterm`; the gain
    // to record for the connection (`inherited_gain` on every refusal).
    int find_good_duplication(CDB_ATOM_ITERM* iterm, int inherited_gain, int slack);
    // Copies `src` for the output driving `iterm`, places the copy at (x, y)
    // on the chip map and moves the fanouts at the sink's location onto it;
    // 1 when a copy was made, 0 when the host made none (nothing changed).
    // It does not count the operation.
    int duplicate_node(CDB_ATOM_NODE* src, CDB_ATOM_ITERM* iterm, int x, int y, int gain);
    // Moves every fanout of old_oterm at the location of iterm's cell onto
    // new_oterm, marking their records processed with `gain`.
    void adopt_similar_iterms(CDB_ATOM_OTERM* old_oterm, CDB_ATOM_OTERM* new_oterm, CDB_ATOM_ITERM* iterm, int gain);

    // ---- Post-clustering flow. ----
    int run_post_clustering_flow();
    // Copies `src` into the clusters of its fanouts; the copies made.
    int pc_duplicate(CDB_ATOM_NODE* src);
    // Checks one destination cluster and copies into it; true when a copy
    // was made.
    bool pc_duplicate_operation(CDB_ATOM_NODE* src, int src_cluster, CDB_ATOM_NODE* dst, int dst_cluster);
    // Makes the copy, moves the fanouts in the cluster and enters the copy
    // into the cluster map; false (nothing changed) when the host made no copy.
    bool pc_duplicate_node(CDB_ATOM_NODE* src, int cluster, int ale);
    void pc_adopt_fanouts(CDB_ATOM_NODE* src, CDB_ATOM_NODE* new_node, DB_OUTPUT_PORT_TYPE port, int cluster);
    int get_pc_success() const { return m_pc_success; }
    int get_pc_failed_common_inputs() const { return m_pc_failed_common_inputs; }
    int get_pc_failed_not_plain_lcell() const { return m_pc_failed_not_plain_lcell; }
    int get_num_operations() const { return m_num_operations; }
    // Locations scored by the regular flow, or cells considered by the
    // post-clustering flow, in the last iteration (for measurements).
    long get_num_candidates_tried() const { return m_num_candidates_tried; }

    // ---- Family predicates. ----
    // An output feeding a sink whose routing cannot take another driver.
    virtual bool drives_routing_choke_point(CDB_ATOM_OTERM* oterm) = 0;
    virtual bool is_logic_cell(CDB_ATOM_NODE* node) = 0;
    virtual bool is_registered_out(CDB_ATOM_OTERM* oterm) = 0;
    virtual bool is_labwide_signal(DB_INPUT_PORT_TYPE port) = 0;
    virtual bool is_duplicable_oterm(CDB_ATOM_OTERM* oterm) = 0;
    // Sets the size of the statistics grid (m_lab_x by m_lab_y bins).
    virtual void compute_lab_xy() = 0;

    // ---- Family-independent checks and names. ----
    // True when a fanout is the output enable (port 20) of an I/O atom.
    bool drives_oe_of_io(CDB_ATOM_OTERM* oterm);
    // True for the global types 0 and 2; only the terminal is examined.
    bool is_simple_iterm(CDB_ATOM_ITERM* iterm, CDB_ATOM_NODE* node);
    std::string get_name(CDB_ATOM_NODE* node);
    std::string get_name(CDB_ATOM_OTERM* oterm);
    // The node's name followed by ":port-<input port type>".
    std::string get_name(CDB_ATOM_ITERM* iterm);
    // Chip coordinates to bin coordinates (truncating).
    void convert_to_lab_coords(int* x, int* y);

    // ---- Order of input terminals and LAB usage statistics. ----
    // One record per input terminal of the netlist in m_iterms, each after
    // the function inputs of its driver (not across registers or non-logic
    // atoms), more critical terminals first.
    void torder_iterms();
    // Places one terminal after its fanin; the walk runs on an explicit
    // stack, so a long chain does not exhaust the call stack.
    void torder_iterms_rec(CDB_ATOM_ITERM* iterm);
    // Places the function inputs of the terminal's driver (same walk).
    void expand_iterms_rec(CDB_ATOM_ITERM* iterm);
    // Appends the records of the function inputs of the terminal's driver
    // to m_fn_inputs and sets m_source_is_registered.
    void determine_iterm_fn_inputs(CDB_ATOM_ITERM* iterm);
    void free_iterms();
    // Counts atoms, outside signals and LAB-wide ports per bin from scratch.
    void gather_lab_stats();
    // Adds one atom to the statistics (an atom without a location is skipped).
    void update_lab_stats(CDB_ATOM_NODE* node);
    void dump_lab_stats();
    void free_lab_stats();

    // ---- Cost model of a duplication. ----
    // The least score and slack gain of the iteration, from the spread of the
    // placer delays of the critical connections.
    void compute_min_score();
    // Locations of the node to copy and of the sink, the delay between them,
    // and the source location and delay of each function input.
    void prep_duplication(CDB_ATOM_NODE* node, CDB_ATOM_OTERM* oterm, CDB_ATOM_NODE* sink_node, int* node_x,
                          int* node_y, int* sink_x, int* sink_y, int* delay, int* drive_strength);
    // The slack gain the current source's inputs offer.
    int determine_slack_delta();
    // The box around the sink and the located inputs, one LAB wider.
    void duplication_limits(int x, int y, int* xmin, int* ymin, int* xmax, int* ymax);
    // Clamps the box by the node's location constraint.
    void apply_region_constraints(CDB_ATOM_NODE* node, int* xmin, int* ymin, int* xmax, int* ymax);
    // Legality factor of one more atom in the bin of (x, y): 1.0 best.
    double illegality_cost(int x, int y);
    // Score of a copy at (x, y); *gain_out is the slack gain G there.
    double duplication_score(int x, int y, int sink_x, int sink_y, int delay, int drive_strength, int gain_in,
                             int slack, int* gain_out);
    // Placer delay, 0 when a coordinate is -1.  While a regular flow runs
    // the delays asked are remembered (the fast path, here, finds them).
    int delay_fr_to(int x1, int y1, int x2, int y2, int drive_strength) {
        uint64_t key = 0;
        if (m_delay_memo_on && delay_memo_key(x1, y1, x2, y2, drive_strength, &key)) {
            const DELAY_SLOT& slot = m_delay_memo[delay_memo_home(key)];
            if (slot.key == key) return slot.delay;
        }
        return delay_not_remembered(x1, y1, x2, y2, drive_strength);
    }

    // ---- Post-clustering packing checks. ----
    // Max over the fanouts of 1 - slack ratio; 0.0 without fanout.
    double pc_get_oterm_criticality(CDB_ATOM_OTERM* oterm);
    // The same on the LUT's output 8 or the register's output 9.
    double pc_get_node_criticality(CDB_ATOM_NODE* node);
    // Whether a LUT and a register can share one logic position.
    bool pc_are_nodes_packable(CDB_ATOM_NODE* comb_node, CDB_ATOM_NODE* ff_node);
    void pc_get_cluster_composition(int cluster_id, int* num_comb_ret, int* num_ff_ret);
    // The LUT and register atom ids at each of the LAB's positions (-1 empty).
    void pc_build_lab_map(int cluster_id, std::vector<int>* lab_combs, std::vector<int>* lab_ffs);
    // ALE id of a position whose single atom can take the node as partner, -1.
    int pc_find_packable_ale(CDB_ATOM_NODE* node, std::vector<int>* lab_combs, std::vector<int>* lab_ffs);
    int pc_check_ale_availability(CDB_ATOM_NODE* node, int cluster_id);
    // Whether a copy of the node may join the cluster.
    bool pc_can_node_go_to_cluster(CDB_ATOM_NODE* node, int cluster_id, int* ale_id_ret, bool strict);
    int get_pc_attempted() const { return m_pc_attempted; }
    int get_pc_failed_lab_full() const { return m_pc_failed_lab_full; }
    int get_pc_failed_strict_check() const { return m_pc_failed_strict_check; }

    // ---- Accessors. ----
    int get_min_slack_gain() const { return m_min_slack_gain; }
    double get_min_score() const { return m_min_score; }
    void set_min_slack_gain(int gain) { m_min_slack_gain = gain; }
    void set_source_is_registered(bool on) { m_source_is_registered = on; }
    const std::vector<REP_ITERM*>& get_iterms() const { return m_iterms; }
    std::vector<REP_ITERM*>& get_fn_inputs() { return m_fn_inputs; }
    bool get_source_is_registered() const { return m_source_is_registered; }
    const std::set<REP_LAB_INPUT>& get_lab_inputs() const { return m_lab_inputs; }
    const std::set<REP_LAB_WIDE_INPUT>& get_lab_wide_inputs() const { return m_lab_wide_inputs; }
    // Grid cells of a bin; -1 outside the grid.
    int get_lab_le_count(int bx, int by) const;
    int get_lab_input_count(int bx, int by) const;
    bool get_with_registers() const { return m_with_registers; }
    int get_max_moves() const { return m_params.max_moves; }
    int get_min_le_usage() const { return m_params.min_le_usage; }
    double get_le_usage_penalty() const { return m_params.le_usage_penalty; }
    int get_min_lab_input_usage() const { return m_params.min_lab_input_usage; }
    double get_lab_input_usage_penalty() const { return m_params.lab_input_usage_penalty; }
    double get_lab_wide_input_penalty() const { return m_params.lab_wide_input_penalty; }
    int get_max_x() const { return m_max_x; }
    int get_max_y() const { return m_max_y; }
    int get_lab_x() const { return m_lab_x; }
    int get_lab_y() const { return m_lab_y; }
    bool get_post_clustering_mode() const { return m_params.post_clustering_mode; }
    int get_pc_max_ops() const { return m_params.pc_max_ops; }
    double get_pc_max_lab_usage() const { return m_params.pc_max_lab_usage; }
    bool get_pc_strict_checks() const { return m_params.pc_strict_checks; }
    int get_pc_lab_size() const { return m_pc_lab_size; }
    // Slots holding a remembered placer delay (only while a regular flow
    // runs, or after set_delay_memo_on(true), which starts an empty table;
    // false drops it).
    size_t get_delay_memo_size() const { return m_delay_memo_count; }
    void set_delay_memo_on(bool on);

protected:
    // The grid index of a bin, -1 outside the grid.
    int bin_index(int bx, int by) const;
    // The bin of the atom's chip-map location; false without a location or
    // outside the grid.
    bool node_bin(CDB_ATOM_NODE* node, int* bx, int* by);
    // The function inputs of the output (inputs with a port usage that the
    // output's function depends on), in the node's order.
    std::vector<CDB_ATOM_ITERM*> function_inputs(CDB_ATOM_OTERM* oterm);
    // The walk of torder_iterms_rec from `iterm` (expand_only: its record
    // is not created; the caller handles the terminal itself).
    void walk_iterms(CDB_ATOM_ITERM* iterm, bool expand_only);
    // The function inputs of the terminal's driver, most critical first;
    // empty where the order does not cross (register output, non-logic atom).
    std::vector<CDB_ATOM_ITERM*> expansion_of(CDB_ATOM_ITERM* iterm);
    // The record of a terminal, appended to m_iterms.
    void add_iterm_record(CDB_ATOM_ITERM* iterm);

    // The drive strength a delay of the output uses: the environment's in
    // family 27, -1 elsewhere.
    int drive_strength_of(CDB_ATOM_OTERM* oterm);
    // The atom's chip-map location, -1 and -1 without one.
    void location_of(CDB_ATOM_NODE* node, int* x, int* y);
    // The atom's physical location as the API gives it once the netlist is
    // placed; while a pre-placement flow (0 to 3) runs, where the API may not
    // be asked, the chip-map location.
    void physical_location_of(CDB_ATOM_NODE* node, int* x, int* y);

    // The parameters, read once (with their traces) when the object is built.
    RUVE_REP_PARAMS m_params;

    RUVE_NET_UTIL* m_net_util;
    bool m_with_registers;
    int m_min_slack_gain;
    double m_min_score;
    int m_max_x;
    int m_max_y;
    int m_num_operations;
    std::set<CDB_ATOM_ITERM*> m_visited_iterms;
    std::set<REP_ITERM*, REP_ITERM_LESS_BY_PTR> m_iterms_by_ptr;
    std::vector<REP_ITERM*> m_iterms;
    std::vector<REP_ITERM*> m_fn_inputs;
    bool m_source_is_registered;
    std::set<REP_LAB_INPUT> m_lab_inputs;
    std::set<REP_LAB_WIDE_INPUT> m_lab_wide_inputs;
    int m_lab_x;
    int m_lab_y;
    std::vector<int> m_lab_input_count;
    std::vector<int> m_lab_le_count;
    int m_pc_lab_size;
    int m_pc_attempted;
    int m_pc_failed_common_inputs;
    int m_pc_failed_lab_full;
    int m_pc_failed_strict_check;
    int m_pc_failed_not_plain_lcell;
    int m_pc_success;
    long m_num_candidates_tried = 0;
    // Point-to-point delays asked during one regular flow, by packed
    // (x1, y1, x2, y2, drive strength): while the flow runs the placer's
    // estimate depends on these alone, and the candidate cells of nearby
    // connections ask for the same pairs again and again.  A direct-mapped
    // table of DELAY_MEMO_SLOTS slots (a new delay takes the place of the
    // one in its slot), so that it stays small; a slot's key has its top bit
    // set once it is used.
    static constexpr size_t DELAY_MEMO_SLOTS = size_t(1) << 15;
    struct DELAY_SLOT {
        uint64_t key = 0;
        int delay = 0;
    };
    // The key of a request with every coordinate located (not -1) and
    // within 13 bits and a drive strength from -1 to 254; false for others,
    // which are never remembered.
    static bool delay_memo_key(int x1, int y1, int x2, int y2, int drive_strength, uint64_t* key) {
        constexpr int LIMIT = 1 << 13;
        if (x1 < 0 || x1 >= LIMIT || y1 < 0 || y1 >= LIMIT || x2 < 0 || x2 >= LIMIT || y2 < 0 || y2 >= LIMIT ||
            drive_strength < -1 || drive_strength >= 255)
            return false;
        *key = uint64_t(1) << 63 | uint64_t(x1) | uint64_t(y1) << 13 | uint64_t(x2) << 26 | uint64_t(y2) << 39 |
               uint64_t(drive_strength + 1) << 52;
        return true;
    }
    // The slot of a key.
    static size_t delay_memo_home(uint64_t key) {
        return size_t((key * 0x9E3779B97F4A7C15ull) >> 32) & (DELAY_MEMO_SLOTS - 1);
    }
    // delay_fr_to for a request not found in the table: asks the placer
    // and, while a flow runs, remembers the answer.
    int delay_not_remembered(int x1, int y1, int x2, int y2, int drive_strength);
    std::vector<DELAY_SLOT> m_delay_memo;
    size_t m_delay_memo_count = 0;
    bool m_delay_memo_on = false;
};

// 4-input-LUT families: the shared predicates.
class RUVE_REP_4LUT : public RUVE_REP {
public:
    RUVE_REP_4LUT(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters, bool with_registers)
        : RUVE_REP(api, parameters, with_registers) {}
    bool drives_routing_choke_point(CDB_ATOM_OTERM* oterm) override;
    bool is_logic_cell(CDB_ATOM_NODE* node) override;
    bool is_registered_out(CDB_ATOM_OTERM* oterm) override;
    bool is_labwide_signal(DB_INPUT_PORT_TYPE port) override;
    bool is_duplicable_oterm(CDB_ATOM_OTERM* oterm) override;
    void compute_lab_xy() override;
};

// 6-input-LUT families: the shared predicates.
class RUVE_REP_6LUT : public RUVE_REP {
public:
    RUVE_REP_6LUT(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters, bool with_registers)
        : RUVE_REP(api, parameters, with_registers) {}
    bool drives_routing_choke_point(CDB_ATOM_OTERM* oterm) override;
    bool is_logic_cell(CDB_ATOM_NODE* node) override;
    bool is_registered_out(CDB_ATOM_OTERM* oterm) override;
    bool is_labwide_signal(DB_INPUT_PORT_TYPE port) override;
    bool is_duplicable_oterm(CDB_ATOM_OTERM* oterm) override;
    void compute_lab_xy() override;
};

// Replication, belvick (family 6).
class RUVE_REP_BLV : public RUVE_REP_6LUT {
public:
    RUVE_REP_BLV(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters, bool with_registers);
};

// Replication, 4-LUT (families 12, 13, 39).
class RUVE_REP_SZR_STYLE : public RUVE_REP_4LUT {
public:
    RUVE_REP_SZR_STYLE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters, bool with_registers);
};

// Replication, dorrel (family 27): bins of ten LABs in each direction.
class RUVE_REP_DZL : public RUVE_REP_6LUT {
public:
    RUVE_REP_DZL(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters, bool with_registers);
    void compute_lab_xy() override;
};

// Replication, vexan style (families 38, 43, 45, 46).
class RUVE_REP_VEXAN_STYLE : public RUVE_REP_6LUT {
public:
    RUVE_REP_VEXAN_STYLE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters, bool with_registers);
    bool drives_routing_choke_point(CDB_ATOM_OTERM* oterm) override;
};

// Replication, kesmin (family 51).
class RUVE_REP_KSM : public RUVE_REP {
public:
    RUVE_REP_KSM(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters, bool with_registers);
    bool drives_routing_choke_point(CDB_ATOM_OTERM* oterm) override;
    bool is_logic_cell(CDB_ATOM_NODE* node) override;
    bool is_registered_out(CDB_ATOM_OTERM* oterm) override;
    bool is_labwide_signal(DB_INPUT_PORT_TYPE port) override;
    bool is_duplicable_oterm(CDB_ATOM_OTERM* oterm) override;
    void compute_lab_xy() override;
};
