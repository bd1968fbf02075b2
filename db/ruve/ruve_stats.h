// Run statistics of the algorithms: one record per algorithm run with counts
// of atoms added, deleted and modified, of timing analyses and incremental
// placements and their whole CPU seconds, each kept as a (complete, restored)
// pair, and the run's figures of merit and CPU times.  The manager reports
// every run of a flow, and their total, to the debug trace.
#pragma once

#include <string>
#include <vector>

class RUVE_API;

// One (complete, restored) pair: the complete value counts everything done in
// the run; the restored one goes back with the netlist state.
template <class T>
struct RUVE_STAT_PAIR {
    T m_complete = T();
    T m_restored = T();
};

struct RUVE_STATS {
    RUVE_STATS() = default;
    // A record with the name and every counter, figure and time 0.
    explicit RUVE_STATS(const std::string& name) : m_name(name) {}

    // The algorithm's short name, or "TOTAL" for the summary record.
    std::string m_name;
    RUVE_STAT_PAIR<int> m_atoms_added;
    RUVE_STAT_PAIR<int> m_atoms_deleted;
    RUVE_STAT_PAIR<int> m_atoms_modified;  // modifications and register merges
    RUVE_STAT_PAIR<int> m_timing_analysis_calls;
    RUVE_STAT_PAIR<int> m_timing_analysis_seconds;
    RUVE_STAT_PAIR<int> m_icp_calls;
    RUVE_STAT_PAIR<int> m_icp_seconds;
    RUVE_STAT_PAIR<int> m_post_icp_calls;
    RUVE_STAT_PAIR<int> m_post_icp_seconds;
    RUVE_STAT_PAIR<int> m_icp_failures;
    int m_initial_fom = 0;      // figure of merit at start_algo_stats
    int m_final_fom = 0;        // and at end_algo_stats
    double m_start_time = 0.0;  // process CPU seconds at the start
    double m_end_time = 0.0;    // and at the end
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
    // Makes `stats` current (not owned; the caller keeps it alive while it is).
    void set_current_stats(RUVE_STATS* stats) { m_current_stats = stats; }
    // The records of the runs since the last clear, in run order.
    const std::vector<RUVE_STATS*>& get_stats_list() const { return m_stats_list; }

    // Appends a fresh record named `name` and makes it current, with the
    // current figure of merit and CPU seconds as its start.
    void start_algo_stats(const std::string& name);
    // Gives the current record its final figure of merit and end time and
    // leaves no record current.
    void end_algo_stats();
    // While an algorithm runs, its restored counts and times take the values
    // of `saved`; the complete ones stay.
    void record_restored_algo_stats(const RUVE_STATS* saved);
    // The trace report of one record.
    void output_algo_stats(const RUVE_STATS* record);
    // The trace report of every record since the last clear and their total.
    void output_fsyn_stats();
    // Frees every record and empties the list.
    void clear_fsyn_stats();

private:
    // The timing layer's figure of merit; 0 after reporting "fsyn_timing".
    int current_figure_of_merit() const;

    RUVE_API* m_fsyn_api;
    std::vector<RUVE_STATS*> m_stats_list;  // owned
    RUVE_STATS* m_current_stats;
};
