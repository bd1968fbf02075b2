// The timing layer of an API: the engine's single source of timing.  It
// answers slack, slack-ratio, delay and figure-of-merit queries over the
// host's timing analyser (TDC, mode 0) or the suite's estimator (TOLMA, mode
// 1), keeps the host's timing netlist in step with the engine's edits,
// estimates delays before placement, keeps timing snapshots and corrects the
// estimates with measured delays.  It also gives the lower bounds of the
// figure of merit that register retiming and BDD resynthesis could reach.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_id_table.h"
#include "db/ruve/ruve_net_util.h"
#include "suite/cdb/cdb_types.h"
#include "suite/mem/mem.h"
#include "suite/tdb/tdc_term_read.h"
#include "suite/vtl/vtl_hash.h"
#include "suite/vtl/vtl_hash_lite.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class DKSM_FITTER_DELAY_INFO;
class RUVE_API;
class RUVE_EXPERT;
class RUVE_NET_UTIL;
class RUVE_TABLE_TIMING_MODEL;
class RUVE_TIMING_ITE;
class TDB_EDGE;
class TDB_NETLIST;
class TDC_UTILITY;
class TOLMA_ESTIMATOR;

// The timing source: -1 the current flow's default, 0 the host's analyser,
// 1 the suite's estimator.
enum RUVE_TIMING_MODE : int {
    RUVE_TIMING_MODE_DEFAULT = -1,
    RUVE_TIMING_MODE_TDC = 0,
    RUVE_TIMING_MODE_TOLMA = 1
};

// A delay adjustment factor: how far the analyser's interconnect delay of a
// connection lies from the estimate.  Per-connection records hold the
// connection's ends, the difference (ps) and a count of 1; per-pattern
// records hold the sink's WYSIWYG type, the first connection's source and
// the sum and count over the pattern.  All fields are zero in a record a
// table lookup creates.
struct RUVE_ADJUSTMENT_FACTOR {
    int m_sink_id = 0;
    int m_sink_usage = 0;
    int m_sink_index = 0;
    int m_source_id = 0;
    int m_source_usage = 0;
    int m_source_index = 0;
    // 64 bits: a pattern's sum over many connections must not overflow.
    int64_t m_delta_sum = 0;
    int m_count = 0;
};

typedef VTL_HASH<int, RUVE_ADJUSTMENT_FACTOR> RUVE_ADJUSTMENT_FACTOR_TABLE;

// A back-annotated delay: the source output term it was measured for and
// the delay (ps).
struct RUVE_TIMING_ITERM_BA_DELAY {
    CDB_ATOM_OTERM* m_source_oterm = nullptr;
    int m_delay = 0;
};

// The back-annotated delays by input term.  A term is known by the contents
// deterministic_less compares -- its atom's id, its port type and its index
// -- as they were when its delay was stored, never by its address.  Lookups
// find the atom's chain by its id (RUVE_ID_TABLE: memory by the ids present).  Iteration follows no order (insertion order
// until an erase moves the last entry into the gap).
class RUVE_BA_DELAY_TABLE {
public:
    // What a term is found by.
    struct KEY {
        unsigned atom;  // NO_ATOM for a term without one
        int port;
        unsigned short index;
        bool operator==(const KEY& o) const { return atom == o.atom && port == o.port && index == o.index; }
    };
    // The term the delay was stored for (`first`) and the delay (`second`),
    // with the term's key and the atom's next entry (-1 ends the chain) kept
    // beside them, so that a lookup reads one place.
    struct ENTRY {
        CDB_ATOM_ITERM* first;
        RUVE_TIMING_ITERM_BA_DELAY second;
        KEY key;
        int next;
    };
    typedef std::vector<ENTRY>::const_iterator const_iterator;

    // The delay of `iterm`, a zero entry inserted when it has none.
    RUVE_TIMING_ITERM_BA_DELAY& operator[](CDB_ATOM_ITERM* iterm);
    const_iterator find(const CDB_ATOM_ITERM* iterm) const;
    // The delay of `iterm`, null when it has none.
    const RUVE_TIMING_ITERM_BA_DELAY* lookup(const CDB_ATOM_ITERM* iterm) const;
    size_t count(const CDB_ATOM_ITERM* iterm) const { return find(iterm) == end() ? 0 : 1; }
    size_t erase(const CDB_ATOM_ITERM* iterm);
    // Empties the table; its storage stays for the next fill.
    void clear();
    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }

private:
    static constexpr unsigned NO_ATOM = ~0u;
    static KEY key_of(const CDB_ATOM_ITERM* iterm);
    // The chain head of an atom's entries.
    int* head_of(unsigned atom);
    int find_slot(const KEY& key) const;

    std::vector<ENTRY> m_entries;
    RUVE_ID_TABLE<int> m_first_by_atom;  // chain heads by atom id
    int m_first_without_atom = -1;
};

// Timing of one connection in a snapshot: slack (ps) and the raw slack ratio
// of the host's utility.  A plain value: a cleared table node holds 0 and 0.0.
struct RUVE_EDGE_TIMING_DATA {
    int m_slack = 0;
    double m_slack_ratio = 0.0;
};

typedef VTL_HASH_LITE<RUVE_CANONICAL_ITERM, RUVE_EDGE_TIMING_DATA, RUVE_CANONICAL_ITERM_VTL_OPS>
    RUVE_EDGE_TIMING_TABLE;

class RUVE_TIMING {
public:
    // A copy of the TDC timing of every connection with the figure of merit
    // and the two average interconnect delays (CDB_ILLEGAL_TSM_DELAY when
    // not set).
    struct RUVE_TIMING_SNAPSHOT {
        RUVE_EDGE_TIMING_TABLE m_edge_timing_data;
        int m_figure_of_merit = CDB_ILLEGAL_TSM_DELAY;
        int m_avg_ic_delay = CDB_ILLEGAL_TSM_DELAY;
        int m_comb_avg_ic_delay = CDB_ILLEGAL_TSM_DELAY;
        bool m_valid = false;

        // Back to the empty state (default bucket count, values unset).
        void clear();
    };

    // The timing layer of `api`, not yet initialised.
    explicit RUVE_TIMING(RUVE_API* api);
    ~RUVE_TIMING();
    RUVE_TIMING(const RUVE_TIMING&) = delete;
    RUVE_TIMING& operator=(const RUVE_TIMING&) = delete;

    // ---- Core: initialisation, modes, flows, analyses. ----
    // Binds the net utility and the expert, builds the early delay model,
    // applies the seed and the area compensation and selects TDC.
    void initialize();
    bool is_initialized() const { return m_table_timing_model != nullptr; }
    // -1 selects the flow's default; true when the mode changed (the next
    // refresh is then a full one).
    bool set_timing_mode(RUVE_TIMING_MODE mode);
    RUVE_TIMING_MODE get_timing_mode() const { return m_timing_mode; }
    RUVE_TIMING_MODE get_default_timing_mode() const { return m_default_timing_mode; }
    void dump_timing_mode();
    void on_flow_start(e_fsyn_flow flow);
    void on_flow_end(e_fsyn_flow flow);
    // One full analysis in the current mode.
    void perform_timing_analysis();
    // An analysis only when one is needed (see the incremental estimator).
    void perform_timing_analysis_if_required(bool force_full);
    void perform_itest_full_timing_analysis();
    void perform_itest_timing_estimation();
    void flag_need_timing_update(bool full);
    void set_next_refresh_must_be_full() { m_next_refresh_must_be_full = true; }
    bool get_next_refresh_must_be_full() const { return m_next_refresh_must_be_full; }
    // The host analysed timing itself (its incremental placement step).
    void notify_fsyn_timing_that_analysis_was_performed() { m_analysis_performed_by_host = true; }
    bool is_analysis_performed_by_host() const { return m_analysis_performed_by_host; }
    bool get_need_timing_update() const { return m_need_timing_update; }
    bool get_need_full_timing_update() const { return m_need_full_timing_update; }
    bool is_timing_update_due() const { return m_need_timing_update; }

    // ---- Queries. ----
    int get_figure_of_merit(bool legacy);
    // Slack (ps) of the connection into `iterm`; 2147483647 when none.
    int get_slack_of_connection(CDB_ATOM_ITERM* iterm);
    // Slack ratio (0..1, 0 the most critical) after the pre-placement and
    // SR-skew remappings.
    double get_slack_ratio_of_connection(CDB_ATOM_ITERM* iterm);
    // The analyser's own ratio of the connection (0..1, its slack over the
    // requirement), before the remappings; 1.0 when none.
    double get_raw_slack_ratio_of_connection(CDB_ATOM_ITERM* iterm);
    // The pre-placement and SR-skew remappings of a raw ratio, clamped to 0..1.
    double remap_slack_ratio(double r, bool pre_placement) const;
    // The same answers for a walk over many terms during which the flows,
    // the timing mode and the snapshot stay as they are (those are looked at
    // once, when the reader is made).
    class SLACK_RATIO_READER {
    public:
        explicit SLACK_RATIO_READER(RUVE_TIMING* timing);
        double get(CDB_ATOM_ITERM* iterm);
        // For a walk that will ask about most input terms of `atoms`: the
        // index learns them all at once (same answers).
        void prepare_walk(const CDB_ATOM_NETLIST* atoms);
        // For a walk that will ask about every input term of `atoms`: the
        // index also reads every current edge value and port check at once,
        // so that get() answers each term without a lookup (same answers).
        void prepare_reading_every_term(const CDB_ATOM_NETLIST* atoms);
        // Whether get() can take answers from the timing index at once.
        bool reads_index() const { return direct() != nullptr; }
        // get()'s answers for `count` terms where the index holds them at
        // once, NaN elsewhere (and where it holds NaN): nothing is counted or
        // changed.  A walk that takes an answer from here in place of get()
        // counts it with count_index_reads.
        void peek(const TDC_TERM_READ* terms, size_t count, double* ratios) const;
        void count_index_reads(int count);

    private:
        // The utility whose index answers directly, null when none does.
        // Read from the timing layer at every call: a refresh of the timing
        // netlist during the walk replaces the utility.
        TDC_UTILITY* direct() const { return m_direct ? m_timing->m_tdc_utility : nullptr; }

        RUVE_TIMING* m_timing;
        // The host utility's index answers directly: TDC mode, no snapshot.
        bool m_direct;
        bool m_pre_placement;
    };
    // The smallest ratio over the output's fanouts; 1.0 without any.
    double get_slack_ratio_of_connection(CDB_ATOM_OTERM* oterm);
    // Another input of the term's cell with a strictly larger slack ratio
    // (the largest, first seen on a tie); null when none.
    CDB_ATOM_ITERM* get_related_iterm_with_lower_crit(CDB_ATOM_ITERM* iterm);
    int get_absolute_guardband_slack();
    double get_sr_skew_x() const { return m_sr_skew_x; }
    // The analyser's current timing netlist, null when none exists, for a
    // reader of its edges and nodes (and the terms they stand for).  One
    // built over atoms that are not the API's of now (a state restore
    // replaced them, or another netlist was freed at this address) is
    // rebuilt and analysed first: its terms are freed memory.  So is one
    // that atoms or terms left since its last refresh (a deletion, a term
    // taken off or replaced): it is refreshed over the atoms of now and, in
    // TDC mode, analysed before it is handed out.
    TDB_NETLIST* get_tdb_netlist();
    // What the lookups by a term of now need first (the slack and ratio
    // queries, which find a term's edge by the term and read no term of
    // the timing netlist): a timing netlist built over replaced atoms is
    // rebuilt, one that atoms left since its last refresh stays, and they
    // answer as of the last analysis until the next refresh.
    void prepare_tdb_netlist_for_term_lookups();
    // The edge table of a timing netlist, recreated when it was discarded;
    // null (after an internal error) when there is none.
    static std::vector<TDB_EDGE*>* get_tdb_edge_table(TDB_NETLIST* tdb_netlist);
    // Empties the adjustment factors and the back-annotated delays.
    void cleanup();
    // Drops the back-annotated delays: their terms belonged to a netlist that
    // a state restore has freed (no restored term can match one of them).
    void forget_back_annotated_delays() { m_ba_delays.clear(); }
    // An input term is about to be freed (taken off its atom, or its atom
    // deleted): everything kept by that term goes while the term can still
    // be read (the delay map orders its keys by their contents).
    void forget_input_term(CDB_ATOM_ITERM* iterm);
    void set_retiming_lb_params(double a, double b, double c);
    const double* get_retiming_lb_params() const { return m_retiming_lb_params; }
    RUVE_API* get_api() const { return m_fsyn_api; }
    RUVE_NET_UTIL* get_net_util() const { return m_fsyn_net_util; }
    TOLMA_ESTIMATOR* get_tolma() const { return m_tolma; }

    // ---- Refresh and incremental rebuild. ----
    void init_tdc_utility();
    void mark_node_for_incremental_rebuild(CDB_ATOM_NODE* node, bool deleted);
    void mark_edge_for_incremental_rebuild(CDB_ATOM_ITERM* iterm, bool for_itest);
    // The id of the atom owning `iterm` (-1 without one).  A term placed in
    // its atom's table carries that id, so the atom itself is not read: the
    // edit notifications then do not wait for a far atom's memory (the
    // edit reads the atom anyway, and can do so in parallel).
    static int atom_id_of_input(const CDB_ATOM_ITERM* iterm) {
        if (iterm->get_position() >= 0) return iterm->get_my_node_id();
        const CDB_ATOM_NODE* node = iterm->get_my_node();
        return node ? node->get_id() : -1;
    }
    bool is_node_marked_for_incremental_rebuild(int atom_id) const;
    bool refresh_tdb_netlist(bool incremental, bool second);
    bool is_incremental_a2t_supported() const;
    bool is_timing_restore_supported() const;
    void set_use_incremental_timing_estimation(bool on);
    void track_copy_oterm_timing_assignment_for_itest(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to);
    bool get_use_itest() const { return m_use_itest; }
    RUVE_TIMING_ITE* get_itest() const { return m_itest; }
    // Atom ids marked since the last refresh, in marking order (a twice
    // marked atom twice) and as a set.
    const std::vector<int>& get_taint_change_list() const { return m_taint_change_list; }
    std::set<int> get_marked_node_ids() const;
    // Connections marked under smart tainting and not yet resolved, as
    // (sink atom id, source atom id).
    const std::vector<std::pair<int, int>>& get_pending_edge_marks() const { return m_pending_edge_marks; }
    std::set<std::pair<int, int>> get_marked_edges() const;
    // Forgets every mark and returns the atoms they named (both ends of the
    // pending connections), ascending.
    std::set<int> take_marked_atom_ids();

    // ---- Early delay model. ----
    int estimate_delay_for_iterm(CDB_ATOM_ITERM* iterm);
    void annotate_estimated_delays_on_tdb(bool perturb, bool use_locked_location_estimates);
    void do_complete_timing_analysis(bool use_locked_location_estimates);
    void early_timing_area_compensation();
    void apply_seed_to_timing_model();
    double get_clkbuf_delay();
    void get_annotated_ic_delays(int* avg, int* comb_avg);
    void print_slack_ratio_histogram();
    // The 21 histogram lines that print_slack_ratio_histogram traces.
    std::vector<std::string> get_slack_ratio_histogram_lines();
    RUVE_TABLE_TIMING_MODEL* get_table_timing_model() const { return m_table_timing_model; }
    double get_timing_model_area_compensation() const { return m_timing_model_area_compensation; }
    int get_initial_le_count() const { return m_initial_le_count; }

    // ---- Snapshots. ----
    void save_timing_snapshot();
    void restore_timing_snapshot(int id);
    void discard_timing_snapshot(int id);
    void discard_all_timing_snapshots();
    void invalidate_current_timing_snapshot();
    const RUVE_TIMING_SNAPSHOT& get_current_timing_snapshot() const { return m_timing_snapshot; }
    int get_number_of_timing_snapshots() const { return static_cast<int>(m_timing_snapshot_vstack.size()); }

    // ---- Adjustment factors, back-annotated delays, dumps. ----
    void late_fsyn_timing_analysis_by_pelk();
    void create_adjustment_factors_for_pelk_analysis();
    void virtual_icp_tan_by_pelk();
    // Sink atom id x 4096 + sink port index + sink usage x 41 (32-bit
    // arithmetic).
    static int get_specific_iterm_id_for_pelk(CDB_ATOM_ITERM* iterm);
    int get_generic_iterm_id_for_pelk(CDB_ATOM_ITERM* iterm);
    void read_delays_from_file();
    void run_post_routing_timing_analysis();
    void dump_tdb_netlist(const std::string& path);
    void dump_estimated_delay_from_tdb();
    const RUVE_BA_DELAY_TABLE& get_ba_delays() const { return m_ba_delays; }
    bool has_adjustment_factors() const { return !m_adjustment_factors->table.empty(); }
    // The table to change: a table shared with a saved copy is copied first.
    RUVE_ADJUSTMENT_FACTOR_TABLE& get_adjustment_factors();
    // Appends a copy of the table (a netlist state is saved).
    void push_adjustment_factors_copy();
    // Empties the copy at `position` (its state was cleared and is never
    // restored); the stack keeps its positions.
    void release_adjustment_factors_copy(int position);
    int get_number_of_adjustment_factor_copies() const {
        return static_cast<int>(m_adjustment_factors_stack.size());
    }
    // The table becomes a copy of entry `position` of the stack; false, with
    // the table unchanged, for a position outside the stack.
    bool restore_adjustment_factors_copy(int position);

    // ---- Cell and path delay queries. ----
    int get_internal_delay(int element, int in, int out);
    int get_dorrel_internal_delay();
    // Delay (ps) from the source of `iterm` through its cell to the cell's
    // combinational output, read off the timing netlist; INT_MAX when no path.
    int get_dorrel_internal_delay(CDB_ATOM_ITERM* iterm);
    int get_oterm_to_oterm_delay(CDB_ATOM_OTERM* src, CDB_ATOM_OTERM* dst);
    int get_oterm_to_node_output_delay(CDB_ATOM_OTERM* src, CDB_ATOM_NODE* node);

    // ---- Lower-bound figures of merit and skews ----
    // Clock skew (ps) that would balance a register's two sides by slack:
    // the smallest output slack minus the smallest input slack; 0 when a
    // side is without timing pressure or has over 10000 ps of slack.
    int get_beneficial_skew(CDB_ATOM_NODE* node);
    // get_beneficial_skew's answers for registers asked again and again
    // between analyses that change slacks but not the timing netlist's
    // shape (the passes of the retiming bound).  A register's connection
    // edges are found once and read directly afterwards; in another timing
    // mode or with a snapshot the answer goes the whole way; the edges are
    // found again after an atom netlist edit or a change of the timing
    // netlist or its shape (same answers).  The flows are looked at once,
    // when the reader is made.
    // What answers read from the timing netlist's edges rest on: the timing
    // netlist, its serial and shape, and the atom netlist's edit count.
    // Such answers stand while `matches` holds for the netlist now in use.
    struct EDGE_SHAPE_STAMP {
        const TDB_NETLIST* netlist = nullptr;
        unsigned long serial = 0;
        unsigned long version = 0;
        unsigned long cdb_edits = 0;
        bool matches(const TDB_NETLIST* now) const;
        void take(const TDB_NETLIST* now);
    };
    class BENEFICIAL_SKEW_READER {
    public:
        explicit BENEFICIAL_SKEW_READER(RUVE_TIMING* timing);
        int get(CDB_ATOM_NODE* node);

    private:
        // The edges whose slacks make a register's two sides: [first,
        // outputs) the input side, [outputs, end) the fanouts of its register
        // output (null: no connection edge).  `direct` false for a register
        // answered the whole way; `known` once looked at.
        struct SIDES {
            bool known = false;
            bool direct = false;
            unsigned first = 0;
            unsigned outputs = 0;
            unsigned end = 0;
        };
        const SIDES& sides_of(CDB_ATOM_NODE* node);

        RUVE_TIMING* m_timing;
        bool m_pre_placement;
        EDGE_SHAPE_STAMP m_stamp;  // what m_sides and m_edges were found on
        RUVE_ID_TABLE<SIDES> m_sides;  // by atom id
        std::vector<const TDB_EDGE*> m_edges;
    };
    // pow(1 - x, a) for x in [0, 1], as the retiming bound's reshaping takes
    // it for every data connection pass after pass: answered without the
    // call where that is exact (a base of 1 or 0, an exponent of 1), else
    // remembered by the value of x (a design's slack ratios take far fewer
    // values than it has connections).  Same answers as std::pow.
    class COMPLEMENT_POWERS {
    public:
        explicit COMPLEMENT_POWERS(double a) : m_a(a), m_slots(SLOTS) {}
        double get(double x);

    private:
        static constexpr int SLOT_BITS = 12;
        static constexpr size_t SLOTS = size_t(1) << SLOT_BITS;
        struct SLOT {
            uint64_t key = 0;
            bool used = false;
            double value = 0.0;
        };
        double m_a;
        std::vector<SLOT> m_slots;
    };
    // The best figure of merit that skewing every register's clock edge (and,
    // before placement, reshaping the data delays the way placement would)
    // reaches over passes of analyses.  Every edge delay of the timing
    // netlist is put back and analysed before it returns; 1000 when the
    // design has a MAC block; 2147483647 without the analyser utility.
    int get_retiming_lb_fom();
    // The best figure of merit that moving delay from critical LUT inputs
    // onto their less critical siblings reaches; every delay is put back.
    int get_bdd_syn_lb_fom();
    // Whether family `base_family` has LUTs whose delays that bound may move
    // (false on family 27, whose BDD synthesis and bounds report no bound).
    static bool has_bdd_syn_lb_fom(int base_family);
    // Whether the retiming bound skews the clock of `node` (by family).
    bool is_ff_for_retiming_lb_fom(CDB_ATOM_NODE* node);
    // The register input port types whose slacks make a register's input
    // side, in the order they are examined; returns how many (at most 8).
    int get_register_input_port_types(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE types[8]) const;
    // ---- end of lower-bound figures of merit and skews ----

    // The host's delay-calculator utility: the host stores it here during
    // RUVE_ENV::init_tdc_utility (null means no usable timing netlist).
    TDC_UTILITY* m_tdc_utility;

private:
    typedef std::vector<RUVE_TIMING_SNAPSHOT, MEM_STL_ALLOCATOR<RUVE_TIMING_SNAPSHOT>> SNAPSHOT_STACK;

    bool is_flow_running(int flow) const;
    // Rebuilds (and, in TDC mode, analyses) a timing netlist built over
    // atoms that were replaced since (`replaced`: from scratch) or that
    // atoms or terms left since its last refresh (an incremental refresh);
    // without an environment to bring it over the atoms of now the netlist
    // is dropped, after an internal error.
    void rebuild_tdb_netlist_over_current_atoms(bool replaced);
    bool is_pre_placement_flow_running() const;
    // The raw (unremapped) ratio; false after "Invalid timing mode".
    bool get_raw_slack_ratio(CDB_ATOM_ITERM* iterm, double* ratio);
    // The snapshot entry of `iterm`; null after the internal error.
    const RUVE_EDGE_TIMING_DATA* find_snapshot_entry(CDB_ATOM_ITERM* iterm) const;
    void run_tolma_estimation();
    void run_tdc_analysis();
    // The edge table for a pass over the timing netlist; null after an
    // internal error.
    std::vector<TDB_EDGE*>* get_edges_for_pass(const char* missing_netlist_text);
    // virtual_icp_tan_by_pelk's pass: every connection edge gets its estimate
    // corrected by its own adjustment factor, or else its pattern's mean.
    template <class FACTORS>
    void annotate_adjusted_delays(const std::vector<TDB_EDGE*>& edges, const FACTORS& factors);
    // The early model's estimate before back-annotation and area compensation;
    // the clock-buffer delay through `clkbuf_delay`.
    int model_estimate(CDB_ATOM_ITERM* iterm, bool* clkbuf_source) const;

    RUVE_TIMING_ITE* m_itest;
    RUVE_TIMING_MODE m_timing_mode;
    RUVE_TIMING_MODE m_default_timing_mode;
    RUVE_API* m_fsyn_api;
    RUVE_EXPERT* m_fsyn_expert;
    RUVE_NET_UTIL* m_fsyn_net_util;
    bool m_use_legacy_fom;
    bool m_analysis_performed_by_host;
    double m_figure_of_merit;
    double m_clkbuf_delay;
    DKSM_FITTER_DELAY_INFO* m_dksm_fitter_delay_info;
    RUVE_TABLE_TIMING_MODEL* m_table_timing_model;
    double m_timing_model_area_compensation;
    int m_initial_le_count;
    double m_retiming_lb_params[3];
    RUVE_BA_DELAY_TABLE m_ba_delays;
    // An adjustment-factor table; `handed_out` once get_adjustment_factors
    // gave it out for changes (whoever holds it may change it at any time).
    struct ADJUSTMENT_FACTORS {
        explicit ADJUSTMENT_FACTORS(unsigned buckets) : table(buckets) {}
        RUVE_ADJUSTMENT_FACTOR_TABLE table;
        bool handed_out = false;
    };
    // The adjustment factors and the copies kept with the netlist states, by
    // state number.  A copy shares the table it was taken of until one of
    // them is changed (get_adjustment_factors, a new pattern analysis).
    std::shared_ptr<ADJUSTMENT_FACTORS> m_adjustment_factors;
    std::vector<std::shared_ptr<ADJUSTMENT_FACTORS>> m_adjustment_factors_stack;
    // The adjustment factors laid out in one open-addressed array for the
    // lookups of virtual_icp_tan_by_pelk (two per connection, pass after
    // pass), made of a table never handed out for changes.  It holds the
    // table it was made of and is made again for another.
    class FLAT_ADJUSTMENT_FACTORS {
    public:
        bool is_of(const ADJUSTMENT_FACTORS* factors) const { return m_of.get() == factors; }
        void build(const std::shared_ptr<ADJUSTMENT_FACTORS>& factors);
        void reset();
        const RUVE_ADJUSTMENT_FACTOR* lookup(int key) const;

    private:
        struct SLOT {
            int key = 0;
            bool used = false;
            RUVE_ADJUSTMENT_FACTOR value;
        };
        size_t slot_of(int key) const {
            return static_cast<size_t>((static_cast<uint32_t>(key) * 2654435769u) >> m_shift);
        }
        std::shared_ptr<const ADJUSTMENT_FACTORS> m_of;
        std::vector<SLOT> m_slots;
        unsigned m_shift = 32;
    };
    FLAT_ADJUSTMENT_FACTORS m_flat_adjustment_factors;
    TOLMA_ESTIMATOR* m_tolma;
    RUVE_TIMING_SNAPSHOT m_timing_snapshot;
    SNAPSHOT_STACK m_timing_snapshot_vstack;
    double m_sr_skew_x;
    std::vector<int> m_taint_change_list;
    RUVE_ATOM_ID_MARKS m_taint_change_set;
    bool m_next_refresh_must_be_full;
    bool m_use_itest;
    bool m_itest_timing_valid;
    bool m_need_timing_update;
    bool m_need_full_timing_update;
    bool m_itest_done_full_timing_analysis;
    bool m_use_smart_tainting;
    std::vector<std::pair<int, int>> m_pending_edge_marks;
};
