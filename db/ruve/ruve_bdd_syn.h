// BDD-cut decomposition: the family-independent base class (algorithm 7,
// "BDD_SYN").
//
// Each iteration ranks the LUTs whose inputs are critical.  For each of them
// the function of the LUT and of some of the LUTs that drive it (its cone) is
// grown into one BDD over the cone's input signals; the slack-rich variables
// are moved to the top of the order, the BDD is cut below them and the part
// above the cut is replaced by a binary encoding of the cut nodes, each
// encoding bit becoming a new LUT.  The rest is written back into the LUT
// itself, so that the critical signals reach its output through fewer LUT
// levels.  A rebuild is accepted only while the LUTs it adds stay under a
// ramped area limit.
//
// The family classes answer the cell-architecture questions (usable cells,
// available ports, kesmin register feedback, cell creation, input reset and
// mask writing): RUVE_BDD_SYN_4LUT and RUVE_BDD_SYN_6LUT for the plain LUT
// families, RUVE_BDD_SYN_KSM for kesmin cells, and RUVE_BDD_SYN_DZL, which
// only proposes LUT masks its cell can hold.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "db/ruve/ruve_algorithm_base.h"
#include "db/ruve/ruve_net_util.h"
#include "suite/bdd/bdd.h"
#include "suite/cdb/cdb_lutmask.h"
#include "suite/cdb/cdb_types.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

// One critical LUT of an iteration.
struct BDD_SYN_NODE {
    CDB_ATOM_NODE* node = nullptr;
    double score = 0.0;       // criticality score
    int available_ports = 0;  // LUT inputs the node offers
};

// Highest score first, equal scores by ascending atom id.  A record without
// a node reports "node_a && node_b" and is not less than the other.
struct BDD_SYN_NODE_LESS {
    bool operator()(const BDD_SYN_NODE& a, const BDD_SYN_NODE& b) const;
};

// One BDD variable of the node being resynthesized: a cone input, an
// encoding function or the output function.
struct BDD_SYN_OTERM {
    CDB_ATOM_OTERM* oterm = nullptr;  // driver; null for a constant, an encoding and the output
    int boundary_port_id = -1;
    int index = 0;  // BDD variable, equal to the position in m_oterms
    BDD_VBDD bdd;   // the positive literal (inputs) or the function itself
    double slack_ratio = 1.0;
    int init_slack = 0;         // ps, as the netlist stands
    int curr_slack = 0;         // ps, feeding the rebuilt logic directly
    int path_delay = 0;         // ps, driver output through the absorbed LUTs to the root output
    int fanout_count = 0;       // fanouts of oterm (at least 1) + hidden register + duplication
    int cone_fanout_count = 0;  // references from inside the cone
    int expanded = 0;           // times the driving LUT was expanded; non-zero: absorbed
    bool from_lut_input = false;
    bool is_vcc = false;
    bool is_gnd = false;
    RUVE_NET_UTIL::ITERM_FLAGS iterm_flags;
    bool in_support = false;  // mark of the redundant-signal test
};

class RUVE_BDD_SYN : public RUVE_ALGORITHM_BASE {
public:
    // Reads the lower bound (not for family 27), the boundary-port manager
    // and RTM_AWARE; the family constructor completes the object.
    RUVE_BDD_SYN(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
    ~RUVE_BDD_SYN() override;

    // ---- Framework hooks ----
    std::string get_shortname() override;
    const char* key_defaults_row() override { return "BDD_SYN"; }
    std::string get_gui_name() override;
    void init_pass(int pass, int& ni, int& hci) override;
    // One iteration; the number of decompositions that produced a fitting
    // function (accepted or not).
    int do_iter() override;
    bool is_current_fom_close_to_optimal() override;

    // ---- Family operations ----
    virtual bool is_bdd_cut_legal(BDD_VBDD f, int level, bool fits);
    virtual bool is_bdd_legal_for_lut(BDD_VBDD f);
    virtual bool is_valid_cell(CDB_ATOM_NODE* node) = 0;
    virtual int set_available_ports(CDB_ATOM_NODE* node) = 0;
    virtual bool is_a_kesmin_qfbk_node(CDB_ATOM_NODE* node) = 0;
    virtual bool has_kesmin_internal_fanout(CDB_ATOM_OTERM* oterm) = 0;
    virtual bool is_a_kesmin_packed_register(CDB_ATOM_OTERM* oterm) = 0;
    // A new LUT cell named after base, in base's LAB; null without one.
    virtual CDB_ATOM_NODE* create_new_node(CDB_ATOM_NODE* base);
    virtual void reset_and_disconnect_iterm(CDB_ATOM_ITERM* iterm, int position) = 0;
    virtual bool set_dont_use_c(CDB_ATOM_NODE* node, int available_ports) = 0;
    virtual void set_lut_mask(CDB_ATOM_NODE* node, CDB_LUTMASK lutmask) = 0;

    // ---- Read access ----
    int get_family() const { return m_family; }
    int get_max_iterations() const { return m_max_iterations; }
    // The most iterations I may ask for, as many as NI: a larger I is read
    // as this many (with a warning), so that a run cannot go on for ever.
    static constexpr int MAX_ITERATIONS = 10000;
    double get_sr_bgn() const { return m_sr_bgn; }
    double get_sr_end() const { return m_sr_end; }
    double get_sr_curr() const { return m_sr_curr; }
    int get_max_bdd_nodes() const { return m_max_bdd_nodes; }
    int get_max_bdd_vars() const { return m_max_bdd_vars; }
    int get_max_expansions() const { return m_max_expansions; }
    double get_sr_factor() const { return m_sr_factor; }
    double get_area_accept_bgn() const { return m_area_accept_bgn; }
    double get_area_accept_end() const { return m_area_accept_end; }
    double get_area_accept_curr() const { return m_area_accept_curr; }
    int get_num_data_ports() const { return m_num_data_ports; }
    DB_INPUT_PORT_TYPE get_data_port(int i) const { return m_data_ports[i]; }
    int get_avg_lut_delay() const { return m_avg_lut_delay; }
    int get_avg_routing_delay() const { return m_avg_routing_delay; }
    int get_avg_level_delay() const { return m_avg_level_delay; }
    int get_fast_level_delay() const { return m_fast_level_delay; }
    bool is_rtm_aware() const { return m_rtm_aware; }
    int get_lb_fom() const { return m_lb_fom; }
    int get_iteration() const { return m_iteration; }
    BDD_VBDD_MGR* get_bdd_mgr() const { return m_bdd_mgr; }

    // Bits that count to a cut size: 1 for 1 and 2, up to 7 for 65 to 128.
    // 0 and sizes above 128 report an internal error ("Can't compute
    // log(0)", "Can't compute log() of a value greater than 128") and give 0.
    static int bit_count(int cut_size);

protected:
    // ---- Construction (the family constructor) ----
    // Traces the creation and family lines, reads the parameters, sets the
    // LUT ports and the delay estimates (m_avg_lut_delay and
    // m_fast_level_delay as computed by the family) and creates the manager.
    void finish_construction(const char* family_line, int num_data_ports, double lut_delay, int fast_level_delay);
    // trunc() of a delay or score, clamped to the int range.
    static int trunc_to_int(double value);

    // ---- Iteration, critical LUTs and cone expansion ----
    void compute_ramps();
    void find_syn_nodes();
    // The criticality score of a node from its inputs' criticalities c = 1 - sr.
    double criticality_score(const std::vector<double>& criticalities, int ports, bool qfbk) const;
    bool resynthesize_node(const BDD_SYN_NODE& syn_node);
    BDD_VBDD expand_oterm(CDB_ATOM_NODE* root, BDD_SYN_OTERM* rec, int extra_fanout);
    BDD_SYN_OTERM* alloc_syn_oterm(CDB_ATOM_OTERM* oterm, int boundary_port_id, double slack_ratio, int init_slack,
                                   int curr_slack, int path_delay, bool from_lut_input,
                                   const RUVE_NET_UTIL::ITERM_FLAGS& flags, int extra_fanout, bool is_vcc,
                                   bool is_gnd);
    BDD_SYN_OTERM* find_oterm_to_expand(BDD_VBDD f);
    int get_delay(CDB_ATOM_OTERM* from, CDB_ATOM_NODE* to);
    int bdd_support_slack(BDD_VBDD f);
    bool check_for_redundant_signals(BDD_VBDD f);
    // Virtual, as is bdd_resynthesis: a derived class may observe each
    // decomposition and its rebuild.
    virtual bool accept_or_reject_decomp(CDB_ATOM_NODE* root, int expanded, int duplicated, int available_ports);
    void delete_oterms();
    void bdd_reorder_by_var_id();
    // A LUT cell whose driven data input carries an inversion: its function
    // cannot be read as a function of the drivers' signals.
    bool has_inverted_driven_input(CDB_ATOM_NODE* node) const;
    // Whether encoding LUTs can be made (a node factory is there).
    virtual bool can_create_new_nodes();

    // ---- Cut selection and decomposition ----
    virtual bool bdd_resynthesis(BDD_VBDD f, int ports);
    void bdd_reorder_for_cut(BDD_VBDD f, int k, const std::vector<BDD_SYN_OTERM*>& candidates);
    double bdd_cut_score(BDD_VBDD f, int k, int m);
    int bdd_pick_cut_level(BDD_VBDD f, int n, int k, int ports);
    int bdd_num_cut_edges(BDD_VBDD f, int level);
    void bdd_cut_timing(BDD_VBDD f, int levels, double* ratio, int* init, int* curr);
    BDD_VBDD bdd_perform_cut(BDD_VBDD f, int level);
    BDD_VBDD bdd_for_new_var(BDD_VBDD f, int level, int bit, const std::vector<BDD_VBDD>& cut_nodes);
    void bdd_sift_to_pos(int from_level, int to_level);
    // The re-encoded function over the k encoding variables first_var,
    // first_var + 1, ...: code j selects cut node j, codes past the last
    // node select the last one.
    BDD_VBDD encode_cut(const std::vector<BDD_VBDD>& cut_nodes, int k, int first_var);
    // One adjacent swap of the variables at `level` and `level + 1`.
    void swap_levels(int level);

    // ---- Rebuilding the netlist ----
    void create_node_for_var(BDD_SYN_OTERM* rec, CDB_ATOM_NODE* root);
    void create_output_node(BDD_SYN_OTERM* out, CDB_ATOM_NODE* root, int available_ports);
    // Records the new cell in base's LAB (not while a pre-placement flow runs).
    void place_next_to(CDB_ATOM_NODE* base, CDB_ATOM_NODE* node);
    CDB_ATOM_ITERM* create_new_iterm(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port);
    CDB_ATOM_OTERM* create_new_oterm(CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port);
    // Connects input `position` of a rebuilt LUT to the record of `var`.
    void connect_lut_input(CDB_ATOM_ITERM* iterm, int position, int var);
    void create_mask_rec(CDB_ATOM_NODE* node, BDD_VBDD f, const std::vector<int>& vars, int depth, uint64_t& mask,
                         int index);
    // The mask recursion with explicit per-position polarities.
    void mask_rec(const BDD_VBDD& f, const std::vector<int>& vars, const bool* polarity, int depth, uint64_t& mask,
                  int index) const;
    std::string get_name(CDB_ATOM_NODE* node) const;
    std::string get_name(CDB_ATOM_OTERM* oterm) const;
    std::string get_name(CDB_ATOM_ITERM* iterm) const;
    // The common reset of a LUT input.
    void common_reset_and_disconnect_iterm(CDB_ATOM_ITERM* iterm);

    // ---- Members, in order ----
    RUVE_NET_UTIL* m_net_util = nullptr;
    BDD_VBDD_MGR* m_bdd_mgr = nullptr;
    int m_family = 0;
    // The keys' values (the key table's defaults when not given), read by
    // finish_construction.
    int m_max_iterations = 0;
    double m_sr_bgn = 0.0;
    double m_sr_end = 0.0;
    double m_sr_curr = 0.0;
    int m_max_bdd_nodes = 0;
    int m_max_bdd_vars = 0;
    int m_max_expansions = 0;
    double m_sr_factor = 0.0;
    double m_area_accept_bgn = 0.0;
    double m_area_accept_end = 0.0;
    double m_area_accept_curr = 0.0;
    int m_num_data_ports = 0;
    DB_INPUT_PORT_TYPE m_data_ports[10] = {};
    int m_avg_lut_delay = 0;
    int m_avg_routing_delay = 0;
    int m_avg_level_delay = 0;
    int m_fast_level_delay = 0;
    int m_routing_delay_sum = 0;
    int m_routing_delay_count = 0;
    int m_curr_level_delay = 0;
    int m_iteration = 0;
    std::set<int> m_done_nodes;
    std::set<BDD_SYN_NODE, BDD_SYN_NODE_LESS> m_syn_nodes;
    // Input records by (driver, boundary port, constant kind); lookups only.
    std::map<std::tuple<const CDB_ATOM_OTERM*, int, int>, BDD_SYN_OTERM*> m_oterm_set;
    std::vector<BDD_SYN_OTERM*> m_oterms;  // owned; position = variable
    int m_slack_bound = 0;
    int m_decomp_tried = 0;
    int m_decomp_succeeded = 0;
    bool m_has_boundary_ports = false;
    bool m_rtm_aware = false;
    int m_lb_fom = 0;
};
