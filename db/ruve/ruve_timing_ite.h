// The incremental timing estimator ("iTEst"): re-estimates only the timing
// edges touched by netlist changes.  The timing layer creates it when an
// algorithm run asks for incremental estimation and owns it.
//
// This file holds only what the netlist-access layer needs so far
// (construction and the record of outputs that take over another output's
// timing assignments); the estimator subsystem completes it.
#pragma once

#include <utility>
#include <vector>

class CDB_ATOM_OTERM;
class RUVE_API;

class RUVE_TIMING_ITE {
public:
    explicit RUVE_TIMING_ITE(RUVE_API* api);
    ~RUVE_TIMING_ITE() = default;
    RUVE_TIMING_ITE(const RUVE_TIMING_ITE&) = delete;
    RUVE_TIMING_ITE& operator=(const RUVE_TIMING_ITE&) = delete;

    // Remembers that `to` takes over the timing assignments of `from`, so
    // that its timing domains carry over.
    void track_copy_oterm_timing_assignment(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to);

    // The (from, to) pairs tracked so far, in the order received.
    const std::vector<std::pair<CDB_ATOM_OTERM*, CDB_ATOM_OTERM*>>& get_tracked_copies() const {
        return m_tracked_copies;
    }
    RUVE_API* get_api() const { return m_fsyn_api; }

private:
    RUVE_API* m_fsyn_api;
    std::vector<std::pair<CDB_ATOM_OTERM*, CDB_ATOM_OTERM*>> m_tracked_copies;
};
