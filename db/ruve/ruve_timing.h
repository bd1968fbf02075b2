// The timing layer of an API: slacks, slack ratios and the figure of merit
// over the host's timing analyser or the suite's estimator, and the marks for
// incremental rebuild of the timing netlist.
//
// This file holds only what the host environment and the netlist-access layer
// need so far: construction (not yet initialised), initialisation, the host's
// delay-calculator utility slot and its rebuild, the next-refresh mark and the
// marks for incremental rebuild.  The timing subsystem completes it.
#pragma once

#include <set>
#include <utility>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class RUVE_API;
class RUVE_NET_UTIL;
class RUVE_TIMING_ITE;
class TDC_UTILITY;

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

    // ---- Least forms of the refresh, the analyses and the incremental
    // estimator hand-off that the don't-touch rules and the atom edits call;
    // the timing subsystem completes them. ----
    // Has the host rebuild the timing netlist (from scratch when not
    // incremental, when the next refresh must be full, or after register
    // changes); clears the API's change flags.  True when a delay-calculator
    // utility exists afterwards.
    bool refresh_tdb_netlist(bool incremental, bool second);
    // A full analysis of the host's timing netlist.
    void perform_timing_analysis();
    // Frees and rebuilds the delay-calculator utility, then analyses when the
    // host has a timing netlist.
    void run_post_routing_timing_analysis();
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

    // The host's delay-calculator utility: the host stores it here during
    // RUVE_ENV::init_tdc_utility (null means no usable timing netlist).
    TDC_UTILITY* m_tdc_utility;

private:
    RUVE_API* m_fsyn_api;
    RUVE_NET_UTIL* m_net_util;
    int m_seed;
    bool m_initialized;
    bool m_next_refresh_must_be_full;
    bool m_timing_update_due;
    std::set<int> m_marked_node_ids;
    std::set<std::pair<int, int>> m_marked_edges;
    bool m_use_itest;
    RUVE_TIMING_ITE* m_itest;  // owned
};
