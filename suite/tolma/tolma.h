// The suite's fast timing estimator.
//
// The estimator keeps a timing graph of its own over the atom netlist (the
// same shape as the analyser's timing netlist) and runs the same static timing
// analysis on it, with delays from a timing model: interconnect delays from the
// model's get_interconnect_delay (which the engine overrides with its early
// delay model), cell, set-up and clock-to-output delays from the model's other
// operations.  Clock offsets given for registers act in the next estimation:
// the first pair moves the clock of paths ending at the register (capture; the
// smaller value counts), the second pair that of paths starting there (launch;
// the larger value counts).  Clock requirements are those of the analyser's
// accessories (tdc_get_accessories()).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "suite/csu/csu.h"
#include "suite/tdb/tdb.h"

class TOLMA_HOOKS;

class TOLMA_ESTIMATOR {
public:
    using TIMING_MODEL = CSU_TABLE_TIMING_MODEL<CSU_ATOM_NETLIST_TYPES>;

    TOLMA_ESTIMATOR();
    ~TOLMA_ESTIMATOR();
    TOLMA_ESTIMATOR(const TOLMA_ESTIMATOR&) = delete;
    TOLMA_ESTIMATOR& operator=(const TOLMA_ESTIMATOR&) = delete;

    // The model delays come from (not owned).
    void set_timing_model(TIMING_MODEL* model) { m_model = model; }
    TIMING_MODEL* get_timing_model() const { return m_model; }

    // Binds the estimator to a netlist and builds its graph.  With an
    // annotation mode other than 0 every estimation also writes its slacks and
    // slack ratios onto the connection edges of `tdb` (the analyser's timing
    // netlist; may be null).  False for a null netlist.
    bool initialize_and_sync_to_netlist(CDB_ATOM_NETLIST* netlist, TDB_NETLIST* tdb, int annotation_mode = 0,
                                        bool sync = false);
    // Re-reads the (changed) netlist.  False for a null netlist.
    bool sync_to_netlist(CDB_ATOM_NETLIST* netlist, bool incremental = false);
    // Full estimation with the model's current delays and the clock offsets.
    // The graph is built again first when it was built over another netlist,
    // or atoms or terms have left this one since (it reads every
    // connection's term).  False (and an internal error) without a timing
    // model or netlist.
    bool run_timing_estimation(CDB_ATOM_NETLIST* netlist, TOLMA_HOOKS* hooks = nullptr);

    // Worst slack (ps) of the last estimation; 2147483647 without timing.
    int get_figure_of_merit() const;
    // Slack (ps), raw slack ratio and interconnect delay (ps) of the
    // connection into an input term; 2147483647, 1.0 and 0 for a term without
    // a connection.
    int get_slack_of_connection(const CDB_ATOM_ITERM* iterm) const;
    double get_slack_ratio_of_connection(const CDB_ATOM_ITERM* iterm) const;
    int get_delay_of_connection(const CDB_ATOM_ITERM* iterm) const;

    // Writes one line per connection ("<atom id> <port> <index> slack <ps>
    // ratio <r> delay <ps>") to `path`, or to the debug output (component
    // "TOLMA", level 2) when `path` is null.  False when the file cannot be
    // written (one that cannot be opened is reported by a warning line:
    // FIO_FILE_SYSTEM::open_dump).
    bool dump_timing_data(const char* path);

    // Clock offsets of the register behind an output term (its keeper).
    void add_clock_offset_to_register(const CDB_ATOM_OTERM* oterm, int capture1, int capture2, int launch1, int launch2);
    void set_clock_offset_to_register(const CDB_ATOM_OTERM* oterm, int capture1, int capture2, int launch1, int launch2);
    void clear_all_clock_offsets() { m_offsets.clear(); }
    // The four offsets of the register behind an output term (zeros for a
    // term without offsets, or a null term); true when the term has an entry.
    bool get_clock_offset_of_register(const CDB_ATOM_OTERM* oterm, int out[4]) const;
    // Number of output terms that hold offsets.
    int get_number_of_clock_offsets() const { return static_cast<int>(m_offsets.size()); }

    // The estimator's own timing graph (null before the first sync).
    const TDB_NETLIST* get_timing_netlist() const { return m_graph.get(); }
    const TDC_ANALYSIS_RESULT& get_last_result() const { return m_result; }

private:
    struct OFFSETS {
        int v[4] = {0, 0, 0, 0};
    };
    const TDB_EDGE* connection_edge(const CDB_ATOM_ITERM* iterm) const;
    // What connection_edge learns of a term from the graph alone: whether
    // the term has a timing node, the node's atom id and the first
    // connection edge into it.
    struct TERM_EDGE {
        const CDB_ATOM_ITERM* iterm = nullptr;
        bool has_node = false;
        int node_atom = -1;
        const TDB_EDGE* edge = nullptr;
    };
    TERM_EDGE look_up_term(const CDB_ATOM_ITERM* iterm) const;
    // The remembered TERM_EDGE of a term placed in its atom's table (by atom
    // id and position), made at the first question after the graph's shape
    // changed; null for a term without an atom id or position.
    const TERM_EDGE* remembered_term(const CDB_ATOM_ITERM* iterm) const;

    TIMING_MODEL* m_model = nullptr;
    CDB_ATOM_NETLIST* m_netlist = nullptr;
    // m_netlist's generation and removal count when the graph was last
    // built over it: with others the graph may point at freed terms.
    unsigned long m_synced_generation = 0;
    unsigned long m_synced_removals = 0;
    TDB_NETLIST* m_host_tdb = nullptr;
    int m_annotation_mode = 0;
    std::unique_ptr<TDB_NETLIST> m_graph;
    std::unique_ptr<TDC_TIMING_GRAPH_BUILDER> m_builder;
    TDC_ANALYZER m_analyzer;
    TDC_ANALYSIS_RESULT m_result;
    bool m_estimated = false;
    // The remembered answers: rows by atom id (entries of a row from `first`
    // in m_term_edges), valid under the current stamp, which changes with
    // the graph's shape; a row that needs more positions gets a new place
    // at the end.  The questions of the engine's walks come many times over
    // for each term between two syncs.
    struct TERM_ROW {
        unsigned long stamp = 0;
        int first = 0;
        int size = 0;
    };
    mutable TDB_ID_BLOCKS<TERM_ROW, 12> m_term_rows;
    mutable std::vector<TERM_EDGE> m_term_edges;
    mutable unsigned long m_term_stamp = 0;
    mutable unsigned long m_term_version = 0;
    mutable unsigned long m_term_serial = 0;
    // Output term (atom id, port type, index) -> the four offsets.
    std::map<std::tuple<int, int, int>, OFFSETS> m_offsets;
};
