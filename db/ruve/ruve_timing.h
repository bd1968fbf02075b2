// The timing layer of an API: slacks, slack ratios and the figure of merit
// over the host's timing analyser or the suite's estimator, and the marks for
// incremental rebuild of the timing netlist.
//
// This file holds only what the host environment and the netlist-access layer
// need so far: construction (not yet initialised), initialisation, the host's
// delay-calculator utility slot and its rebuild, the next-refresh mark, the
// marks for incremental rebuild, the refresh of the timing netlist, analyses
// over the host's analyser, the annotation of estimated delays, slack and
// figure-of-merit queries, the cell delay through a dorrel cell and the delay
// adjustment factors.  The timing subsystem completes it (timing modes and
// the estimator, snapshots, the early delay model, smart tainting).
#pragma once

#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "suite/vtl/vtl_hash.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class RUVE_API;
class RUVE_NET_UTIL;
class RUVE_TIMING_ITE;
class TDB_EDGE;
class TDB_NETLIST;
class TDC_UTILITY;

// A delay adjustment factor: how far the analyser's interconnect delay of a
// connection lies from the estimate.  Per-connection records hold the
// connection's ends, the difference (ps) and a count of 1.  All fields are
// zero in a record a table lookup creates.
struct RUVE_ADJUSTMENT_FACTOR {
    int m_sink_id = 0;
    int m_sink_usage = 0;
    int m_sink_index = 0;
    int m_source_id = 0;
    int m_source_usage = 0;
    int m_source_index = 0;
    int m_delta_sum = 0;
    int m_count = 0;
};

typedef VTL_HASH<int, RUVE_ADJUSTMENT_FACTOR> RUVE_ADJUSTMENT_FACTOR_TABLE;

class RUVE_TIMING {
public:
    // The timing layer of `api`, not yet initialised.
    explicit RUVE_TIMING(RUVE_API* api);
    // Releases the estimator, table model, snapshots and hashes.
    ~RUVE_TIMING();
    RUVE_TIMING(const RUVE_TIMING&) = delete;
    RUVE_TIMING& operator=(const RUVE_TIMING&) = delete;

    // Reads the API's net utility and seeds the delay perturbation with the
    // host's seed (switch "fsyn_use_seed", default on).
    void initialize();
    bool is_initialized() const { return m_initialized; }

    // Has the environment rebuild the delay calculator into m_tdc_utility.
    void init_tdc_utility();
    // The next refresh of the timing netlist rebuilds it from scratch.
    void set_next_refresh_must_be_full() { m_next_refresh_must_be_full = true; }
    bool get_next_refresh_must_be_full() const { return m_next_refresh_must_be_full; }

    // Records the atom for the next refresh of the timing netlist and notes
    // that a timing update is due.  A null node or a stitched atom is an
    // internal error and records nothing.
    void mark_node_for_incremental_rebuild(CDB_ATOM_NODE* node, bool deleted);
    // Records the connection into `iterm` (the atoms at both ends) for the next
    // refresh.  A null term is an internal error.
    void mark_edge_for_incremental_rebuild(CDB_ATOM_ITERM* iterm, bool disconnected);
    // Atom ids marked since the last refresh, ascending.
    const std::set<int>& get_marked_node_ids() const { return m_marked_node_ids; }
    // Connections marked since the last refresh as (sink atom id, source atom
    // id or -1 when unconnected), ascending.
    const std::set<std::pair<int, int>>& get_marked_edges() const { return m_marked_edges; }
    // True once anything was marked since the last refresh.
    bool is_timing_update_due() const { return m_timing_update_due; }
    // Hands the marked atom ids (both ends of every marked connection, each
    // once, ascending) to the caller and forgets every mark.
    std::set<int> take_marked_atom_ids();

    // ---- Incremental timing estimator hand-off. ----
    // Replaces the incremental estimator (none when off).
    void set_use_incremental_timing_estimation(bool on);
    bool get_use_itest() const { return m_use_itest; }
    RUVE_TIMING_ITE* get_itest() const { return m_itest; }
    // Tells the incremental estimator that `to` copies the timing of `from`
    // ("m_use_itest" when the estimator is off).
    void track_copy_oterm_timing_assignment_for_itest(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to);

    RUVE_API* get_api() const { return m_fsyn_api; }
    RUVE_NET_UTIL* get_net_util() const { return m_net_util; }
    int get_seed() const { return m_seed; }

    // ---- Refresh, analyses and queries over the host's analyser. ----
    // Brings the timing netlist in step with the atom netlist: the host
    // rebuilds the atoms marked since the last refresh, or everything when
    // `incremental` is false, when the next refresh must be full or when the
    // API's change flags say registers changed.  The marks are consumed and
    // the API's change flags reset.  True when a delay-calculator utility
    // exists afterwards.
    bool refresh_tdb_netlist(bool incremental, bool second);
    // One full analysis of the current timing netlist; clears the
    // host-analysed mark.
    void perform_timing_analysis();
    // Pre-placement analysis: refresh, then annotate the estimated delays
    // without perturbation (which analyses).
    void do_complete_timing_analysis(bool use_locked_location_estimates);
    // Writes the estimated delay of every connection of the timing netlist on
    // its edge (clamped into the connection's bounds where locked locations
    // apply; perturbed at random when asked), then analyses.  The estimate is
    // the interconnect delay of the analyser's delay model.
    void annotate_estimated_delays_on_tdb(bool perturb, bool use_locked_location_estimates);
    // Slack (ps; 2147483647 when none) and slack ratio (0..1, 0 the most
    // critical) of the connection into `iterm`, as the last analysis stored
    // them on its edge.
    int get_slack_of_connection(CDB_ATOM_ITERM* iterm);
    double get_slack_ratio_of_connection(CDB_ATOM_ITERM* iterm);
    // Figure of merit: the utility's legacy one when asked (or with
    // "fsyn_use_legacy_fom"), the host's after the host analysed, else the
    // one of the last own analysis.
    int get_figure_of_merit(bool legacy);
    // The host analysed timing itself (its incremental placement step).
    void notify_fsyn_timing_that_analysis_was_performed() { m_analysis_performed_by_host = true; }
    bool is_analysis_performed_by_host() const { return m_analysis_performed_by_host; }
    // The analyser's current timing netlist, null when none exists.
    TDB_NETLIST* get_tdb_netlist() const;
    // The edge table of a timing netlist, recreated when it was discarded;
    // null (after an internal error) when there is none.
    static std::vector<TDB_EDGE*>* get_tdb_edge_table(TDB_NETLIST* tdb_netlist);
    // Delay (ps) from the source of `iterm` through its cell to the cell's
    // combinational output, read off the timing netlist; INT_MAX when no path.
    int get_dorrel_internal_delay(CDB_ATOM_ITERM* iterm);
    // After routing: a fresh delay-calculator utility and one analysis.
    void run_post_routing_timing_analysis();

    // ---- Delay adjustment factors. ----
    // Records, per analysed connection, the analyser's interconnect delay
    // minus the estimate.
    void create_adjustment_factors_for_pelk_analysis();
    // Annotates estimate plus recorded difference on every connection and
    // analyses.
    void virtual_icp_tan_by_pelk();
    // Key of a connection's record: sink atom id x 4096 + sink port index +
    // sink usage x 41 (32-bit arithmetic).
    static int get_specific_iterm_id_for_pelk(CDB_ATOM_ITERM* iterm);
    bool has_adjustment_factors() const { return !m_adjustment_factors.empty(); }
    RUVE_ADJUSTMENT_FACTOR_TABLE& get_adjustment_factors() { return m_adjustment_factors; }
    // Appends a copy of the table (a netlist state is saved).
    void push_adjustment_factors_copy();
    int get_number_of_adjustment_factor_copies() const {
        return static_cast<int>(m_adjustment_factors_stack.size());
    }
    // The table becomes a copy of entry `position` of the stack (emptied,
    // resized to the copy's bucket count, every entry copied); false, with
    // the table unchanged, for a position outside the stack.
    bool restore_adjustment_factors_copy(int position);

    // The host's delay-calculator utility: the host stores it here during
    // RUVE_ENV::init_tdc_utility (null means no usable timing netlist).
    TDC_UTILITY* m_tdc_utility;

private:
    // The estimated delay of the connection into `iterm` (0 without one).
    int estimate_delay_for_iterm(CDB_ATOM_ITERM* iterm) const;
    // The edge table of the current timing netlist for a pass that writes
    // delays; null after the internal error `missing_netlist_text` when
    // there is no timing netlist.
    std::vector<TDB_EDGE*>* get_edges_to_annotate(const char* missing_netlist_text) const;

    RUVE_API* m_fsyn_api;
    RUVE_NET_UTIL* m_net_util;
    int m_seed;
    bool m_initialized;
    bool m_next_refresh_must_be_full;
    bool m_timing_update_due;
    bool m_use_legacy_fom;
    bool m_analysis_performed_by_host;
    bool m_use_itest;
    double m_figure_of_merit;
    std::set<int> m_marked_node_ids;
    std::set<std::pair<int, int>> m_marked_edges;
    RUVE_TIMING_ITE* m_itest;  // owned
    RUVE_ADJUSTMENT_FACTOR_TABLE m_adjustment_factors;
    // Copies kept with the netlist states, by state number; nothing removes them.
    std::vector<std::unique_ptr<RUVE_ADJUSTMENT_FACTOR_TABLE>> m_adjustment_factors_stack;
};
