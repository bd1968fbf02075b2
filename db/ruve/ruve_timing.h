// The timing layer of an API: slacks, slack ratios and the figure of merit
// over the host's timing analyser or the suite's estimator, and the marks for
// incremental rebuild of the timing netlist.
//
// This file holds only what the host environment and the netlist-access layer
// need so far: construction (not yet initialised), initialisation, the host's
// delay-calculator utility slot and its rebuild, the next-refresh mark and the
// marks for incremental rebuild.  The timing subsystem completes it.
#pragma once

#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "suite/vtl/vtl_hash.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class RUVE_API;
class RUVE_NET_UTIL;
class TDC_UTILITY;

// One delay adjustment factor: a connection (or a connection pattern) and
// the measured minus the estimated delay summed over `m_count` connections.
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

    // ---- Delay adjustment factors and the copies netlist states keep. ----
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
    RUVE_ADJUSTMENT_FACTOR_TABLE m_adjustment_factors;
    // Copies kept with the netlist states, by state number; nothing removes them.
    std::vector<std::unique_ptr<RUVE_ADJUSTMENT_FACTOR_TABLE>> m_adjustment_factors_stack;
};
