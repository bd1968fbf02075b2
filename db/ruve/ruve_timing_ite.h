// The incremental timing estimator ("iTEst"): re-estimates only the timing
// edges touched by netlist changes.  The timing layer creates it when an
// algorithm run asks for incremental estimation and owns it.
//
// This file holds the least the timing layer and the netlist-access layer
// need: the figure of merit, a full analysis and an estimation (both run a
// full analysis with the host's analyser, so they are exact), the record of
// changed atoms and of outputs that take over another output's timing
// assignments.  The estimator subsystem completes it.
#pragma once

#include <utility>
#include <vector>

class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class RUVE_API;

class RUVE_TIMING_ITE {
public:
    explicit RUVE_TIMING_ITE(RUVE_API* api);
    ~RUVE_TIMING_ITE() = default;
    RUVE_TIMING_ITE(const RUVE_TIMING_ITE&) = delete;
    RUVE_TIMING_ITE& operator=(const RUVE_TIMING_ITE&) = delete;

    // A full analysis with the host's analyser; its FOM goes to
    // m_figure_of_merit and the recorded atoms are forgotten.
    void perform_full_timing_analysis();
    // Re-estimates after the recorded changes (here: a full analysis).
    void perform_timing_estimation();
    // Records the atom as changed (or deleted); "node != NULL" for a null atom.
    void mark_node_for_analysis(CDB_ATOM_NODE* node, bool deleted);

    // Remembers that `to` takes over the timing assignments of `from`, so
    // that its timing domains carry over.
    void track_copy_oterm_timing_assignment(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to);

    // The (from, to) pairs tracked so far, in the order received.
    const std::vector<std::pair<CDB_ATOM_OTERM*, CDB_ATOM_OTERM*>>& get_tracked_copies() const {
        return m_tracked_copies;
    }
    // (atom id, deleted) of the atoms recorded since the last analysis, in order.
    const std::vector<std::pair<int, bool>>& get_marked_nodes() const { return m_marked_nodes; }
    RUVE_API* get_api() const { return m_fsyn_api; }

    // Figure of merit of the last full analysis or estimation.
    double m_figure_of_merit;

private:
    void run_host_analysis();

    RUVE_API* m_fsyn_api;
    std::vector<std::pair<CDB_ATOM_OTERM*, CDB_ATOM_OTERM*>> m_tracked_copies;
    std::vector<std::pair<int, bool>> m_marked_nodes;
};
