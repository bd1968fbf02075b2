// Local rewiring: the family-independent base class, its swap record and the
// decomposition chart of two cascaded LUTs.
//
// Rewiring looks at a LUT node_b and a driver LUT node_a on one of its
// critical inputs.  It exchanges input signals between the two LUTs (a
// critical signal of node_a moves onto a free or non-critical input of node_b,
// the displaced signal into node_a) when the pair can be given new masks that
// compute the same joint function, which the chart (LUT_CASCADE) decides.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "db/ruve/ruve_algorithm_base.h"
#include "suite/cdb/cdb_types.h"

class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class RUVE_NET_UTIL;

// Joint function of a driver LUT A whose output feeds input m_port_ab of a
// sink LUT B, as a chart over all input vectors of both LUTs: row i is an
// input vector of A, column j one of B; entry (i, j) at i * m_size + j holds
// 1 (output 0), 2 (output 1) or 3 (cannot occur: the common input differs).
// Masks are read and written in the family's physical bit order.
class LUT_CASCADE {
public:
    LUT_CASCADE(uint64_t mask_a, uint64_t mask_b, int port_ab, int common_a, int common_b, int num_inputs, int size,
                RUVE_API* api);

    // The chart value of row i and column j computed from the masks.
    int function_ab(int i, int j);
    // Exchanges the signal on input port_a of A with the one on input port_b
    // of B (a permutation of the chart that is its own inverse).
    void swap(int port_a, int port_b);
    // Splits the chart, by first fit in row order, into at most two row
    // classes: A's new mask gives each row's class, B's reads the class on
    // input m_port_ab.  False (masks incomplete) when three classes are needed.
    bool decompose(uint64_t* mask_a, uint64_t* mask_b);
    // B's mask from two row classes of m_size values each.
    uint64_t generate_mask_b(int* mask_b0, int* mask_b1);

    static const int MAX_CHART_ENTRIES = 4096;

    uint64_t m_mask_a;
    uint64_t m_mask_b;
    int m_port_ab;
    int m_common_a;  // 6: no common input
    int m_common_b;
    int m_num_inputs;
    int m_size;
    int m_chart[MAX_CHART_ENTRIES];
    RUVE_API* m_api;  // not owned

private:
    // The family stores masks mirrored (read once from m_api's family code).
    bool m_mirrored;
    // Mask bit of logical input vector v: v, or ~v & 63 for the families that
    // store masks mirrored.
    int phys(int v) const { return m_mirrored ? (~v & 63) : v; }
    // Number of chart entries in use (2^(2K)), 0 for a size outside 1-64.
    int num_entries() const;
};

// One rewiring move: the pairs of inputs exchanged between the driver node_a
// and node_b, and the masks that keep the pair's function.
class RUVE_RWR_SWAP : public RUVE_BASE_OPTIMIZATION_INFO {
public:
    CDB_ATOM_NODE* node_a;
    CDB_ATOM_NODE* node_b;
    DB_INPUT_PORT_TYPE ports_a[5];
    DB_INPUT_PORT_TYPE ports_b[5];
    DB_INPUT_PORT_TYPE port_ab;  // DB_MAX_INPUT_PORT_TYPE: none
    CDB_ATOM_ITERM* iterm_ab;
    int delay_ab;
    int slack_ab;
    double slack_ratio_ab;
    bool duplicate;
    int min_gain;
    double score;  // -0.01: worthless
    uint64_t new_mask_a;  // physical bit order of the family
    uint64_t new_mask_b;
    int num_swaps;
};

// Order of the swaps of one iteration: higher score first, then the smaller
// atom id of node_a, then of node_b.
struct RUVE_RWR_SWAP_ORDER {
    bool operator()(const RUVE_RWR_SWAP& a, const RUVE_RWR_SWAP& b) const;
};

// Swap search kind.
enum RUVE_ALG_TYPE : int { RUVE_ALG_RECURSIVE = 0, RUVE_ALG_GREEDY = 1 };

class RUVE_RWR : public RUVE_ALGORITHM_BASE {
public:
    RUVE_RWR(RUVE_API* fsyn_api, RUVE_ALGORITHM_PARAMETERS* parameters);
    ~RUVE_RWR() override;

    // ---- Local-optimisation protocol.
    void init_iteration_for_local_optimization() override;
    void fini_iteration_for_local_optimization() override;
    // A new swap the caller owns (free it with cleanup_local_optimization), or
    // null; always the recursive search.
    RUVE_BASE_OPTIMIZATION_INFO* evaluate_local_optimization(CDB_ATOM_ITERM* iterm) override;
    void cleanup_local_optimization(RUVE_BASE_OPTIMIZATION_INFO* info) override;
    // Carries out a swap found by evaluate_local_optimization unless one of
    // its cells is in touched_ids or a cap of the interface iteration is
    // reached; adds both cells' ids to touched_ids when it made the swap.
    // 1 when made, else 0.
    int perform_local_optimization(CDB_ATOM_ITERM* iterm, RUVE_BASE_OPTIMIZATION_INFO* info,
                                    std::set<int>* touched_ids) override;
    std::string get_shortname() override { return "RWR"; }
    const char* key_defaults_row() override { return "RWR"; }
    std::string get_gui_name() override { return "local logic rewiring"; }
    // One iteration: the best swap of every rewirable LUT, then the swaps in
    // score order within the caps; the number of swaps made.
    int do_iter() override;

    // ---- Family operations.
    virtual bool is_rewirable(CDB_ATOM_NODE* node) = 0;
    virtual bool is_datac_cin(CDB_ATOM_NODE* node) = 0;
    virtual int get_num_inputs_in_ale(CDB_ATOM_NODE* node) = 0;
    virtual bool is_belvick_atom_dont_touch(CDB_ATOM_NODE* node) = 0;
    virtual bool is_oterm_comb_out_not_marked_as_dont_touch(CDB_ATOM_OTERM* oterm) = 0;
    virtual bool is_a_non_critical_belvick_port(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) = 0;
    virtual bool is_a_critical_belvick_port(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) = 0;
    virtual int determine_duplicate(RUVE_RWR_SWAP* swap) = 0;
    virtual bool is_lcell_a_lut(CDB_ATOM_NODE* node) = 0;
    virtual int get_num_slack_ports() = 0;
    virtual bool is_inverta_connected(CDB_ATOM_NODE* node) = 0;
    // Fills feeds_lutout (room for six) with the data inputs whose signal
    // reaches only the LUT output, in the order the search tries them.
    virtual int inputs_feeding_lutout_only(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE* feeds_lutout) = 0;
    virtual bool is_lcell_movable(CDB_ATOM_NODE* node) = 0;

    // ---- Carrying out swaps.
    // The swaps of m_swaps in order, skipping those that meet a touched cell
    // and, once m_max_dups is reached, those that need a copy; stops at
    // m_max_swaps.  Empties both sets; the number of swaps made.
    int perform_swap();
    // Exchanges the signals, constants and flags of the swap's pairs and
    // writes both masks.  False, with the netlist unchanged, when the needed
    // copy of node_a is refused.
    bool do_swap(RUVE_RWR_SWAP swap);
    // Gives iterm_ab a private copy of node_a (in node_a's LAB), which
    // becomes the swap's node_a.  False, with nothing changed, when node_a
    // cannot be copied or the host refuses the copy.
    bool duplicate_to_avoid_fanout(RUVE_RWR_SWAP* swap);
    // Copies the input term of `port` of `from` onto `to`: usage, source or
    // constant tie, global type, inversion and pad-to-core delay chain.
    void duplicate_iterm(CDB_ATOM_NODE* from, CDB_ATOM_NODE* to, DB_INPUT_PORT_TYPE port);

    // ---- Search (no netlist change; fills best_swap).
    bool find_best_swap(CDB_ATOM_NODE* node_b, RUVE_RWR_SWAP* best_swap);
    bool find_best_swap_greedy_version(CDB_ATOM_NODE* node_b, RUVE_RWR_SWAP* best_swap);
    void recursive_swap(int num_a, DB_INPUT_PORT_TYPE* ports_a, int num_b, DB_INPUT_PORT_TYPE* ports_b,
                        RUVE_RWR_SWAP* curr_swap, RUVE_RWR_SWAP* best_swap, LUT_CASCADE* cascade, int depth);
    void recursive_greedy_swap(int num_a, DB_INPUT_PORT_TYPE* ports_a, int num_b, DB_INPUT_PORT_TYPE* ports_b,
                               RUVE_RWR_SWAP* curr_swap, RUVE_RWR_SWAP* best_swap, LUT_CASCADE* cascade, int depth,
                               DB_INPUT_PORT_TYPE* sorted_a, DB_INPUT_PORT_TYPE* sorted_b, int ale_inputs_a,
                               int ale_inputs_b);
    void evaluate_swap(RUVE_RWR_SWAP* curr_swap);
    void calculate_min_gain(RUVE_RWR_SWAP* swap);

    // ---- Auxiliary queries.
    int get_slack(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port);
    double get_slack_ratio(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port);
    bool is_critical(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port);
    int get_source_delay(CDB_ATOM_ITERM* iterm, CDB_ATOM_NODE* node);
    bool is_in_same_lab(CDB_ATOM_NODE* nodea, CDB_ATOM_NODE* nodeb);
    // The first input of node_a (not fed back from node_a) whose signal
    // node_b also reads with the same inversion: its indices (0-5) into
    // common_a and common_b; both 6 when there is none.
    void find_common_inputs(CDB_ATOM_NODE* node_a, CDB_ATOM_NODE* node_b, int num_a, DB_INPUT_PORT_TYPE* ports_a,
                            int num_b, DB_INPUT_PORT_TYPE* ports_b, int* common_a, int* common_b);
    static int find_element_in_array(const DB_INPUT_PORT_TYPE* ports, DB_INPUT_PORT_TYPE port, int count);
    // Both terms have one driver (or none): exchanging them gains no time,
    // whatever their inversions, since the signal stays on both LUTs.
    bool is_useless_swap(CDB_ATOM_ITERM* iterm_1, CDB_ATOM_ITERM* iterm_2);
    bool is_lutout_used_once(CDB_ATOM_NODE* node);
    // The mask of DB_COMB_OUT, else of DB_REG_OUT (0 and reported without either).
    uint64_t get_lutmask(CDB_ATOM_NODE* node);
    void add_node(CDB_ATOM_NODE* node, CDB_ATOM_NODE* new_node);
    std::string get_name(CDB_ATOM_NODE* node);
    std::string get_name(CDB_ATOM_OTERM* oterm);
    std::string get_name(CDB_ATOM_ITERM* iterm);

    // Placement delay from x to y: 0 without a location for either.
    int get_placement_delay(CDB_ATOM_NODE* x, CDB_ATOM_NODE* y, CDB_ATOM_OTERM* driver);

    // ---- Read access for callers and tests.
    RUVE_ALG_TYPE get_alg_type() const { return m_alg_type; }
    int get_lab_lut_limit() const { return m_lab_lut_limit; }
    int get_duplication_delay() const { return m_duplication_delay; }
    int get_lut_rotation_delay() const { return m_lut_rotation_delay; }
    int get_lut_level_delay() const { return m_lut_level_delay; }
    double get_criticality_exponent() const { return m_criticality_exponent; }
    double get_worst_gain_weight() const { return m_worst_gain_weight; }
    int get_max_swaps() const { return m_max_swaps; }
    int get_max_dups() const { return m_max_dups; }
    int get_num_lut_inputs() const { return m_num_lut_inputs; }
    int get_chart_size() const { return m_chart_size; }
    bool is_retiming_aware() const { return m_retiming_aware; }
    int get_num_swaps_done() const { return m_num_swaps_done; }
    int get_num_dups_done() const { return m_num_dups_done; }
    // Pair sequences whose chart was decomposed, over the object's life.
    long long get_num_sequences_tried() const { return m_num_sequences_tried; }
    std::set<RUVE_RWR_SWAP, RUVE_RWR_SWAP_ORDER>& get_swaps() { return m_swaps; }
    std::set<int>& get_touched_ids() { return m_touched_ids; }

protected:
    // Called once by each family constructor: the family's search kind (the
    // key table's default of ALG) unless "ALG" names one.
    void set_algorithm_type(RUVE_ALGORITHM_PARAMETERS* parameters);
    // The family constructor's settings; traces both delays.
    void set_family(RUVE_ALGORITHM_PARAMETERS* parameters, int lut_rotation_delay, int lut_level_delay,
                    int lab_lut_limit, int num_lut_inputs);
    // Node checks shared by the family operations (a null node is reported).
    bool is_lut_atom(CDB_ATOM_NODE* node);
    bool is_outside_carry_chain(CDB_ATOM_NODE* node);
    // The LUT data inputs of a cell outside a carry chain (DB_DATA_C left out
    // in extended mode, and where C reads the carry-in); none for a cell in a
    // chain.
    int lut_inputs_outside_carry_chain(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE* feeds_lutout);
    // A family without a rule for the node: reports a null node, answers 0.
    static int no_rule(CDB_ATOM_NODE* node);
    // The start shared by both searches: checks the arguments, skips a
    // don't-touch node_b, resets both records and lists node_b's inputs.
    bool begin_search(CDB_ATOM_NODE* node_b, RUVE_RWR_SWAP* best_swap, RUVE_RWR_SWAP* curr_swap,
                      DB_INPUT_PORT_TYPE* ports_b, int* num_b);
    // Resets a record to "no swap".
    static void reset_swap(RUVE_RWR_SWAP* swap);
    // The set-up of one driver candidate on input p of curr_swap->node_b;
    // false when p offers none.  Fills ports_a (num_a) and the chart.
    bool set_up_candidate(DB_INPUT_PORT_TYPE p, RUVE_RWR_SWAP* curr_swap, int num_b, DB_INPUT_PORT_TYPE* ports_b,
                          int* num_a, DB_INPUT_PORT_TYPE* ports_a, LUT_CASCADE* cascade);
    // The input term of node on port (index 0), or null.
    static CDB_ATOM_ITERM* input_term(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port);
    // Applies (or undoes) a pair and, when applying, decomposes into curr_swap.
    bool apply_pair(DB_INPUT_PORT_TYPE pa, DB_INPUT_PORT_TYPE pb, RUVE_RWR_SWAP* curr_swap, LUT_CASCADE* cascade);
    void undo_pair(DB_INPUT_PORT_TYPE pa, DB_INPUT_PORT_TYPE pb, RUVE_RWR_SWAP* curr_swap, LUT_CASCADE* cascade);
    // Data inputs of node ordered by increasing slack ratio (unconnected last).
    void sort_inputs_by_ratio(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE* sorted);
    // The oterm is the DB_COMB_OUT of a cell that passes the family's LUT
    // test (is_lcell_a_lut) and is not don't-touch for rewiring.
    bool is_rewirable_comb_out(CDB_ATOM_OTERM* oterm);
    // Sets swap->duplicate when the driver of iterm_ab has more than one
    // fanout; returns the fanout count (0 when it cannot be read).
    int set_duplicate_from_fanout(RUVE_RWR_SWAP* swap);
    // The delay of the family's LUT element from input `port` to DB_COMB_OUT.
    int lut_pin_delay(int element, DB_INPUT_PORT_TYPE port);

    int m_lab_lut_limit;
    int m_duplication_delay;
    int m_lut_rotation_delay;
    int m_lut_level_delay;
    double m_criticality_exponent;
    double m_worst_gain_weight;
    int m_max_swaps;
    int m_max_dups;
    std::set<RUVE_RWR_SWAP, RUVE_RWR_SWAP_ORDER> m_swaps;
    std::set<int> m_touched_ids;
    int m_num_swaps_done;
    int m_num_dups_done;
    int m_num_lut_inputs;
    int m_chart_size;
    RUVE_NET_UTIL* m_net_util;  // not owned
    RUVE_ALG_TYPE m_alg_type;
    bool m_retiming_aware;

private:
    long long m_num_sequences_tried = 0;
};
