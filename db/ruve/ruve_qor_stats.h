// QoR statistics written to "fsyn_qor_stats.csv": a process-wide table of 23
// statistics, each with a name, a scope (the events it is written at), a type
// and a value.  The manager writes the rows of every early flow, late flow
// and algorithm run, one CSV line per statistic (flow label, algorithm label,
// name, value, type tag), appending to the file.
#pragma once

#include <fstream>
#include <string>

class RUVE_API;
class RUVE_TIMING;

enum RUVE_QOR_STAT_TYPE_ENUM { RUVE_QOR_STAT_TYPE_INT = 0, RUVE_QOR_STAT_TYPE_DOUBLE = 1, RUVE_QOR_STAT_TYPE_DELAY = 2 };

enum RUVE_QOR_STAT_ENUM {
    RUVE_QOR_STAT_INITIAL_FOM = 0,
    RUVE_QOR_STAT_FINAL_FOM = 1,
    RUVE_QOR_STAT_FOM_GAIN = 2,
    RUVE_QOR_STAT_CDB_NODES = 3,
    RUVE_QOR_STAT_DONT_TOUCH_DUP_NODES = 4,
    RUVE_QOR_STAT_DONT_TOUCH_RET_NODES = 5,
    RUVE_QOR_STAT_DONT_TOUCH_NODES = 6,
    RUVE_QOR_STAT_NODES_ADDED = 7,
    RUVE_QOR_STAT_NODES_DELETED = 8,
    RUVE_QOR_STAT_NODES_MODIFIED = 9,
    RUVE_QOR_STAT_TIMING_ANALYSIS_CALLS = 10,
    RUVE_QOR_STAT_POST_ICP_CALLS = 11,
    RUVE_QOR_STAT_ICP_CALLS = 12,
    RUVE_QOR_STAT_ICP_FAILURES = 13,
    RUVE_QOR_STAT_TOTAL_ALGO_TIME = 14,
    RUVE_QOR_STAT_TIMING_ANALYSIS_TIME = 15,
    RUVE_QOR_STAT_ICP_TIME = 16,
    RUVE_QOR_STAT_POST_ICP_TIME = 17,
    RUVE_QOR_STAT_TOTAL_FLOW_TIME = 18,
    RUVE_QOR_STAT_CRITICAL_NODES_001 = 19,
    RUVE_QOR_STAT_CRITICAL_NODES_005 = 20,
    RUVE_QOR_STAT_CRITICAL_NODES_01 = 21,
    RUVE_QOR_STAT_CRITICAL_NODES_05 = 22,
    RUVE_QOR_STAT_MAX = 23
};

struct RUVE_QOR_STAT {
    char m_name[32];
    int m_id;
    int m_scope;  // bits: 1 algorithm begin, 2 algorithm end, 4/8 early flow begin/end, 16/32 late flow begin/end
    RUVE_QOR_STAT_TYPE_ENUM m_type;
    void* m_data;  // int (INT, DELAY) or double (DOUBLE); allocated by the manager
};

// The value storage of the table is class-wide: the manager that allocated
// it owns it (m_stats_owner) and frees it.  A manager made while another one
// lives reports "m_stats_owner == NULL" once and then writes, changes and
// frees nothing.
class RUVE_QOR_STAT_MGR {
public:
    explicit RUVE_QOR_STAT_MGR(RUVE_API* api);
    ~RUVE_QOR_STAT_MGR();
    RUVE_QOR_STAT_MGR(const RUVE_QOR_STAT_MGR&) = delete;
    RUVE_QOR_STAT_MGR& operator=(const RUVE_QOR_STAT_MGR&) = delete;

    // Checked value access by id: a missing value or a record of another type
    // is an internal error (reads then answer 0, writes change nothing).
    // INT statistics.
    static int get_int_stat(RUVE_QOR_STAT_ENUM id);
    void set_int_stat(RUVE_QOR_STAT_ENUM id, int value);
    void increment_int_stat(RUVE_QOR_STAT_ENUM id);
    // DOUBLE statistics.
    static double get_double_stat(RUVE_QOR_STAT_ENUM id);
    void set_double_stat(RUVE_QOR_STAT_ENUM id, double value);
    void accumulate_double_stat(RUVE_QOR_STAT_ENUM id, double value);
    // DELAY statistics (figures of merit).
    static int get_delay_stat(RUVE_QOR_STAT_ENUM id);
    void set_delay_stat(RUVE_QOR_STAT_ENUM id, int value);

    // Writes the line of one statistic and resets its value to 0.
    void dump_stat(RUVE_QOR_STAT_ENUM id);
    // dump_stat for every statistic, in id order, whose scope shares a bit
    // with `scope`.
    void dump_stats(int scope);

    // The rows of an algorithm run: `short_name` and the run number label it.
    void begin_algo(const std::string& short_name, int number);
    void end_algo();
    // The rows of an early flow (synthesis-early or fit-early), with the node
    // census at its begin, and of the late flow.
    void begin_early_fsyn(bool is_synthesis_early);
    void end_early_fsyn();
    void begin_late_fsyn();
    void end_late_fsyn();

    // Whether this manager owns the class-wide values (and writes the file).
    bool owns_stats() const { return m_stats_owner == this; }
    const std::string& get_algo_name() const { return m_algo_name; }
    const std::string& get_flow_name() const { return m_flow_name; }

    static RUVE_QOR_STAT m_stats[RUVE_QOR_STAT_MAX];

private:
    // The timing layer; null after reporting a missing API or timing layer.
    RUVE_TIMING* checked_timing() const;
    // "Final FOM", "FOM Gain" against `initial` and the CPU seconds since the
    // start time that `time_id` holds.
    void set_final_figures(RUVE_TIMING* fsyn_timing, int initial, RUVE_QOR_STAT_ENUM time_id);
    // The begin of an early or late flow: labels, initial figure, start time.
    void begin_flow(RUVE_TIMING* fsyn_timing, const char* flow_name);
    // The end of an early or late flow, dumping `scope`.
    void end_flow(int scope);

    int m_algo_initial_fom;
    int m_flow_initial_fom;
    RUVE_API* m_fsyn_api;
    std::string m_algo_name;
    std::string m_flow_name;
    std::ofstream m_logfile;

    // The manager that allocated the values of m_stats, or null.
    static RUVE_QOR_STAT_MGR* m_stats_owner;
};
