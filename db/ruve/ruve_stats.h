// Run statistics of the algorithms: per algorithm run, counts of atoms added,
// deleted and modified and the timing-analysis and incremental-placement
// calls and times, each kept as a (complete, restorable) pair.
//
// This file holds only what the host environment and the netlist-access layer
// need so far (the manager the API owns, the current record, the restore of
// saved counts); the flow-control subsystem completes it later.
#pragma once

#include <list>
#include <string>

class RUVE_API;

// One (complete, restored) pair: the complete value counts everything done in
// the run; the restorable one goes back with the netlist state.
template <class T>
struct RUVE_STAT_PAIR {
    T m_complete = T();
    T m_restored = T();
};

struct RUVE_STATS {
    // The algorithm's short name, or "TOTAL" for the summary record.
    std::string m_name;
    RUVE_STAT_PAIR<int> m_atoms_added;
    RUVE_STAT_PAIR<int> m_atoms_deleted;
    RUVE_STAT_PAIR<int> m_atoms_modified;
    RUVE_STAT_PAIR<int> m_timing_analysis_calls;
    RUVE_STAT_PAIR<double> m_timing_analysis_seconds;
    RUVE_STAT_PAIR<int> m_icp_calls;
    RUVE_STAT_PAIR<double> m_icp_seconds;
    RUVE_STAT_PAIR<int> m_post_icp_calls;
    RUVE_STAT_PAIR<double> m_post_icp_seconds;
    RUVE_STAT_PAIR<int> m_icp_failures;
};

class RUVE_STATS_MGR {
public:
    explicit RUVE_STATS_MGR(RUVE_API* api);
    ~RUVE_STATS_MGR();
    RUVE_STATS_MGR(const RUVE_STATS_MGR&) = delete;
    RUVE_STATS_MGR& operator=(const RUVE_STATS_MGR&) = delete;

    RUVE_API* get_api() const { return m_fsyn_api; }
    // The record of the running algorithm, or null between algorithms.
    RUVE_STATS* get_current_stats() const { return m_current_stats; }
    void set_current_stats(RUVE_STATS* stats) { m_current_stats = stats; }

    // While an algorithm runs, its restorable counts and times take the values
    // of `saved`; the complete ones stay.
    void record_restored_algo_stats(const RUVE_STATS* saved);

    // Name strings the manager holds (freed with it).
    std::list<std::string*>& get_names() { return m_names; }

private:
    RUVE_API* m_fsyn_api;
    RUVE_STATS* m_current_stats;  // not owned
    std::list<std::string*> m_names;
};
