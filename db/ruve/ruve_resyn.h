// LUT resynthesis by Boolean division (algorithm 13, "RESYN"): the
// family-independent base class, its per-iteration records and its
// parameters, which ruve_resyn_params reads from the key table with each
// family's defaults (the family leaves call read_parameters last).
//
// For each timing-critical root LUT the fan-in cone is collapsed into one BDD
// (cone expansion, ruve_resyn_expand.cpp), re-expressed as an output LUT fed
// by divisor LUTs (Boolean division and interval covers, ruve_resyn_div.cpp),
// kept when it improves timing or area, selected and built (ruve_resyn.cpp).
// The cell-architecture questions are the virtual operations answered by the
// family classes (ruve_resyn_4lut, ruve_resyn_6lut and the leaves).
#pragma once

#include <cstdint>
#include <cstdio>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/ruve/ruve_algorithm_base.h"
#include "db/ruve/ruve_net_util.h"
#include "suite/bdd/bdd.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CDB_LUTMASK;
class RUVE_NET_UTIL;

// The parameters of a resynthesis run, built once from the key table
// (db/ruve/ruve_parameter_keys.cpp): each key's default for the family (the
// row "2 (12, 13, 39, 51: 4)" gives those families a 4), then the value
// given.  SSD and GBSL, whose defaults the device and the timing give, are
// read over those when the object is built.
struct RUVE_RESYN_PARAMS {
    double default_stage_sr = 0.0;  // SSR
    double duplicate_fr = 0.0;      // DFR
    double noise_fr = 0.0;          // NFR
    double tradeoff_fr_bgn = 0.0;   // AFRB
    double tradeoff_fr_end = 0.0;   // AFRE
    double tradeoff_sr_min = 0.0;   // ASRN
    double tradeoff_sr_max = 0.0;   // ASRX
    int max_expansions = 0;         // ME
    int max_vars = 0;               // MV
    int max_literals = 0;           // ML
    int knock_var_base = 0;         // KSRB
    double knock_var_mult0 = 0.0;   // KSRM0
    double knock_var_mult1 = 0.0;   // KSRM1
    int area_bound_bgn = 0;         // ABB
    int area_bound_end = 0;         // ABE
};
// The parameters for `family` with the keys of `parameters` (may be null).
RUVE_RESYN_PARAMS ruve_resyn_params(int family, const RUVE_ALGORITHM_PARAMETERS* parameters);

// One output terminal of a logic cell, recorded at the start of an iteration.
struct RESYN_OTERM {
    CDB_ATOM_OTERM* oterm = nullptr;
    double sr = 1.0;      // lowest input slack ratio feeding the terminal
    double new_sr = 1.0;  // after the resynthesis of its cone
    double area = 0.0;    // area flow of its cone per fanout
    bool computed = false;
    bool queued = false;
};

// A signal the LUTs of a solution read, addressed by index.
struct RESYN_SOLN_INPUT {
    CDB_ATOM_OTERM* oterm = nullptr;
    bool has_iterm_flags = false;
    RUVE_NET_UTIL::ITERM_FLAGS iterm_flags;
    int boundary_port_id = -1;
    bool in_support = false;
};

// One LUT of a solution: the inputs entry driving each data input in order,
// and the mask over them (bit j is the output for minterm j).
struct RESYN_SOLN_LUT {
    std::vector<int> support;
    uint64_t mask = 0;
};

// The solution of one root LUT.
struct RESYN_SOLN {
    RESYN_SOLN() = default;
    ~RESYN_SOLN() = default;
    CDB_ATOM_NODE* root = nullptr;
    std::vector<RESYN_SOLN_INPUT> inputs;
    std::vector<RESYN_SOLN_LUT> luts;  // divisors first, the root's function last
    double sr = 1.0;
    double orig_sr = 1.0;
    double area = 0.0;
    bool selected = false;
    bool top = true;
    bool cuts_path = false;
};

// One BDD variable of the resynthesis of one root.
struct RESYN_VAR {
    CDB_ATOM_OTERM* source = nullptr;  // null for a divisor variable
    int boundary_port_id = -1;
    int index = 0;
    BDD_VBDD bdd;
    double slack_ratio = 1.0;
    double sr_to_base = 0.0;
    int fanout_count = 1;
    int cone_fanout_count = 0;
    bool expanded = false;
    bool below_duplicate = false;
    bool from_lut_input = false;
    RUVE_NET_UTIL::ITERM_FLAGS iterm_flags;
    bool in_support = false;
};

// Division state of the current root.
struct RESYN_DIV_DATA {
    BDD_VBDD lower;
    BDD_VBDD upper;
    BDD_VBDD cover;
    std::vector<int> support;
    int literals = 0;
    int available_ports = 0;
};

// One slot of the direct-mapped cover cache.
struct RESYN_COVER_CACHE {
    BDD_VBDD lower;
    BDD_VBDD upper;
    BDD_VBDD cover;
    int cubes = 0;
    int literals = 0;
};

// Orders solutions by their root's atom id.
struct RESYN_SOLN_COMP_PTR {
    bool operator()(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) const { return deterministic_less(a, b); }
};

class RUVE_RESYN : public RUVE_ALGORITHM_BASE {
public:
    static constexpr int COVER_CACHE_SIZE = 9973;

    RUVE_RESYN(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
    ~RUVE_RESYN() override;


    // ---- Driver hooks. ----
    std::string get_shortname() override { return "RESYN"; }
    const char* key_defaults_row() override { return "RESYN"; }
    std::string get_gui_name() override { return "combinational resynthesis using boolean division"; }
    void init_algo(int& np, e_ALGO_BOOL& icp_at_end, double& fom, e_ALGO_BOOL& restore_netlist) override;
    void init_pass(int pass, int& ni, int& hci) override;
    int do_iter() override;
    bool use_incremental_timing_estimation() override { return true; }
    void init_behavior();

    // Sets m_params from ruve_resyn_params for the engine's family, then
    // the stage delay and guardband slack from SSD and GBSL when given, each
    // value given traced (family constructors call it last, after the stage
    // delay and guardband slack).
    void read_parameters(RUVE_ALGORITHM_PARAMETERS* parameters);
    // 100 x sr truncated, then 0 when negative and 99 from 100 on.
    static int sr_to_2int(double sr);
    // Truncation toward zero of a value clamped to the int range (NaN: 0).
    static int to_int(double value);

    // ---- Family operations. ----
    virtual CDB_ATOM_NODE* create_new_node(CDB_ATOM_NODE* root);
    virtual void disconnect_iterm(CDB_ATOM_ITERM* iterm, int index) = 0;
    virtual bool set_dont_use_c(CDB_ATOM_NODE* node, int available_ports) = 0;
    virtual bool contains_resynth_lut(CDB_ATOM_NODE* node) = 0;
    virtual bool is_logic_cell(CDB_ATOM_NODE* node) = 0;
    virtual bool has_hidden_fanout(CDB_ATOM_OTERM* oterm) = 0;
    virtual bool is_qfbk_node(CDB_ATOM_NODE* node) = 0;
    virtual int count_available_ports(CDB_ATOM_NODE* node) = 0;
    virtual void reset_lut_flags(CDB_ATOM_NODE* node) = 0;
    virtual bool are_lut_inputs_inverted() = 0;
    virtual bool is_fn_legal_for_lut(BDD_VBDD f, const std::vector<int>& support) = 0;

    // ---- Iteration, solutions and selection. ----
    void alloc_iteration_data();
    void free_iteration_data();
    double sr_for_fraction(double fraction);
    bool can_be_resynth_root(CDB_ATOM_NODE* node);
    void compute_solutions();
    void compute_solutions_node(CDB_ATOM_NODE* node, CDB_ATOM_OTERM* oterm, double* sr_out, double* area_out,
                                bool top);
    RESYN_OTERM* compute_solutions_oterm(CDB_ATOM_OTERM* oterm);
    double compute_stage_sr(CDB_ATOM_NODE* node);
    int compute_cone_area();
    bool has_area_or_timing_improved(int new_luts, double new_sr, bool report);
    bool is_good_resynthesis();
    void save_solution(int new_luts, double new_sr);
    int select_solutions();
    void select_solutions_init();
    void select_solutions_node(RESYN_SOLN* solution);
    void select_solutions_oterm(RESYN_OTERM* record);
    void select_solutions_add(CDB_ATOM_OTERM* oterm);
    int select_solutions_implement();
    bool should_implement_solutions();

    // ---- Building. ----
    // Builds every LUT of the solution (divisors, then the root); false when
    // nothing was built (no node factory for a solution with divisors).
    bool build_solution(RESYN_SOLN* solution);
    int create_output_node(RESYN_SOLN* solution, int lut_index, CDB_ATOM_NODE* root);
    void create_node_for_var(RESYN_SOLN* solution, int lut_index, CDB_ATOM_NODE* root);
    CDB_ATOM_ITERM* create_new_iterm(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port);
    CDB_ATOM_OTERM* create_new_oterm(CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port);
    void set_lut_mask(CDB_ATOM_NODE* node, const CDB_LUTMASK& mask);
    std::string get_name(const CDB_ATOM_NODE* node) const;
    std::string get_name(const CDB_ATOM_OTERM* oterm) const;
    std::string get_name(const CDB_ATOM_ITERM* iterm) const;
    bool is_lut_out(const CDB_ATOM_OTERM* oterm) const;
    bool is_registered_out(const CDB_ATOM_OTERM* oterm) const;
    bool resynthesize_single_node(int atom_id);

    // ---- Cone expansion. ----
    bool resynthesize(CDB_ATOM_NODE* root);
    BDD_VBDD expand_node(CDB_ATOM_NODE* node, double base_sr, bool duplicated, int parent);
    RESYN_VAR* alloc_input_var(const RESYN_VAR& candidate);
    RESYN_VAR* find_var_to_expand(const std::vector<int>& support);
    int count_new_vars(CDB_ATOM_NODE* node);
    void mark_support_set(const std::vector<int>& support);
    void adjust_var_timing();
    void clear_fanouts();
    void free_vars();

    // ---- Boolean division. ----
    void div_init();
    void div_exit();
    bool div_synth();
    BDD_VBDD div_knock_vars(int* cost);
    BDD_VBDD div_trim_vars(BDD_VBDD divisor, int* cost);
    int div_eval_divisor(const BDD_VBDD& divisor, int* cover_vars);
    void div_do_division(const BDD_VBDD& divisor);
    void div_timing(const BDD_VBDD& f, double* sr);
    int div_area_lower_bound(int vars);
    // The knock weight of a variable at slack ratio `sr` (KSRB, plus the
    // timing term in timing mode).
    int div_knock_weight(double sr);

    // ---- Covers, cache and masks. ----
    BDD_VBDD div_cover_icof(const BDD_VBDD& lower, const BDD_VBDD& upper, int* cubes, int* literals);
    static int div_cover_cache_slot(int lower_id, int upper_id);
    RESYN_COVER_CACHE* div_cover_cache_find(const BDD_VBDD& lower, const BDD_VBDD& upper);
    void create_mask_rec(BDD_VBDD f, const std::vector<int>& input_vars, int depth, uint64_t* mask, int minterm);

    // ---- Read access for tests and the viewer link. ----
    int get_num_data_ports() const { return m_num_data_ports; }
    double get_stage_delay() const { return m_stage_delay; }
    double get_stage_sr() const { return m_stage_sr; }
    double get_default_stage_sr() const { return m_params.default_stage_sr; }
    double get_duplicate_fr() const { return m_params.duplicate_fr; }
    double get_noise_fr() const { return m_params.noise_fr; }
    double get_tradeoff_fr_bgn() const { return m_params.tradeoff_fr_bgn; }
    double get_tradeoff_fr_end() const { return m_params.tradeoff_fr_end; }
    double get_tradeoff_sr_min() const { return m_params.tradeoff_sr_min; }
    double get_tradeoff_sr_max() const { return m_params.tradeoff_sr_max; }
    double get_sr_threshold() const { return m_sr_threshold; }
    int get_guardband_slack() const { return m_guardband_slack; }
    int get_max_expansions() const { return m_params.max_expansions; }
    int get_max_vars() const { return m_params.max_vars; }
    int get_max_literals() const { return m_params.max_literals; }
    int get_knock_var_base() const { return m_params.knock_var_base; }
    double get_knock_var_mult0() const { return m_params.knock_var_mult0; }
    double get_knock_var_mult1() const { return m_params.knock_var_mult1; }
    int get_area_bound_bgn() const { return m_params.area_bound_bgn; }
    int get_area_bound_end() const { return m_params.area_bound_end; }
    int get_area_bound() const { return m_area_bound; }
    bool is_rtm_aware() const { return m_rtm_aware; }
    bool get_use_guardband_slack() const { return m_use_guardband_slack; }
    int get_cache_hits() const { return m_cache_hits; }
    // Roots resynthesized (resynthesize calls) over the object's life.
    int get_roots_resynthesized() const { return m_roots_resynthesized; }
    int get_cache_lookups() const { return m_cache_lookups; }
    BDD_VBDD_MGR* get_bdd_mgr() const { return m_bdd_mgr; }
    RESYN_DIV_DATA* get_div_data() const { return m_div_data; }
    const std::vector<RESYN_VAR*>& get_vars() const { return m_vars; }
    const std::map<CDB_ATOM_NODE*, RESYN_SOLN*, RESYN_SOLN_COMP_PTR>& get_solutions() const { return m_solutions; }

    // Hook for tests and the benchmark: called with the root and the
    // expanded function of every accepted resynthesis, before the variable
    // table is freed.
    typedef void (*ACCEPT_OBSERVER)(void* context, RUVE_RESYN* resyn, CDB_ATOM_NODE* root, const BDD_VBDD& f);
    void set_accept_observer(ACCEPT_OBSERVER observer, void* context) {
        m_accept_observer = observer;
        m_accept_context = context;
    }

    // ---- Test access to the per-root state. ----
    void set_stage_sr(double v) { m_stage_sr = v; }
    void set_root_sr(double v) { m_root_sr = v; }
    void set_timing_driven(bool v) { m_timing_driven = v; }
    void set_sr_threshold(double v) { m_sr_threshold = v; }
    void set_area_bound(int v) { m_area_bound = v; }
    void set_iteration_for_test(int iter) { m_iter = iter; }
    void set_num_iterations_for_test(int n) { m_num_iterations = n; }
    void set_cur_soln(RESYN_SOLN* s) { m_cur_soln = s; }
    void set_noise_sr(double v) { m_noise_sr = v; }
    void set_cone_area(double v) { m_cone_area = v; }

protected:

    RUVE_NET_UTIL* m_net_util;
    RUVE_CDB_INTERFACE* m_cdb_interface;
    int m_num_iterations;
    int m_num_data_ports;
    double m_stage_delay;
    double m_stage_sr;
    // The key-table values (ruve_resyn_params), set by read_parameters.
    RUVE_RESYN_PARAMS m_params;
    double m_sr_threshold;
    int m_guardband_slack;
    double m_duplicate_sr;
    double m_noise_sr;
    int m_area_bound;
    // Lookups only (never iterated for results).
    std::unordered_map<const CDB_ATOM_OTERM*, RESYN_OTERM*> m_oterms;
    // Iterates in ascending root atom id.
    std::map<CDB_ATOM_NODE*, RESYN_SOLN*, RESYN_SOLN_COMP_PTR> m_solutions;
    std::list<RESYN_OTERM*> m_select_queue;
    // Cone-input variables by (source, boundary port id); lookups only.
    std::map<std::pair<const CDB_ATOM_OTERM*, int>, RESYN_VAR*> m_var_set;
    std::vector<RESYN_VAR*> m_vars;
    RESYN_SOLN* m_cur_soln;
    double m_cone_area;
    bool m_timing_driven;
    BDD_VBDD_MGR* m_bdd_mgr;
    RESYN_DIV_DATA* m_div_data;
    RESYN_COVER_CACHE* m_cover_cache;
    int m_cache_hits;
    int m_cache_lookups;
    double m_root_sr;
    int m_num_expanded;
    int m_num_duplicated;
    FILE* m_dot_file;
    int m_dot_graph_count;
    std::string m_dot_buffer;  // text of the current graph; grows as needed
    int m_dot_pos;             // its length
    bool m_rtm_aware;
    bool m_use_guardband_slack;

    int m_roots_resynthesized = 0;
    ACCEPT_OBSERVER m_accept_observer = nullptr;
    void* m_accept_context = nullptr;

    // The stage delay (interconnect average plus `lut_delay`) with its
    // debug line; `check` reports a negative LUT delay.
    void set_stage_delay(double lut_delay, bool check);
    // The guard-band slack with its debug line.
    void set_guardband_slack();
    // d(element, port, 8): the device delay of a LUT input.
    double internal_delay(int element, int port);
    // Appends printf-style text to the current graph (only with the file).
    void dot_append(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A data input whose inversion flag is set, or a connected input G: the
    // BDD of the cell cannot model it.
    bool has_unmodelled_inputs(CDB_ATOM_NODE* node) const;
    RUVE_TIMING* timing() const;
    // Answers of the plain LUT cells (4- and 6-input classes) that the
    // family operations share.
    void lut_disconnect_iterm(CDB_ATOM_ITERM* iterm);
    // A LUT cell, (with `test_extended` not in extended mode,) not in a
    // carry chain, not a latch; the tests in this order.
    bool lut_contains_resynth_lut(CDB_ATOM_NODE* node, bool test_extended);
    // Reports `text` for a null pointer; the pointer is usable.
    static bool present(const void* pointer, const char* text);
    // Whether new cells can be made (the expert's active node factory).
    virtual bool node_factory_ready();
    // Records the new cell in the root's LAB (after placement only).
    void place_new_node(CDB_ATOM_NODE* cell, CDB_ATOM_NODE* root);
    // Connects the solution's inputs entry `var` to LUT input j at `term`.
    void connect_lut_input(RESYN_SOLN* solution, int j, int var, CDB_ATOM_ITERM* term);
};
