// QoR statistics written to "fsyn_qor_stats.csv": a process-wide table of 23
// statistics, each with a name, a scope (the events it is written at), a type
// and a value.
//
// This file holds only what the host environment and the netlist-access layer
// need so far (the table, the manager the API owns, the integer increment);
// the flow-control subsystem completes it later (the flow and algorithm rows
// and the CSV file).
#pragma once

class RUVE_API;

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

class RUVE_QOR_STAT_MGR {
public:
    explicit RUVE_QOR_STAT_MGR(RUVE_API* api);
    ~RUVE_QOR_STAT_MGR();
    RUVE_QOR_STAT_MGR(const RUVE_QOR_STAT_MGR&) = delete;
    RUVE_QOR_STAT_MGR& operator=(const RUVE_QOR_STAT_MGR&) = delete;

    // Adds one to integer statistic `id`.
    void increment_int_stat(RUVE_QOR_STAT_ENUM id);
    // Current value of an INT or DELAY statistic (0 when it has no storage).
    static int get_int_stat(RUVE_QOR_STAT_ENUM id);
    // Adds `value` to DOUBLE statistic `id` / its current value (0 when it
    // has no storage).
    void accumulate_double_stat(RUVE_QOR_STAT_ENUM id, double value);
    static double get_double_stat(RUVE_QOR_STAT_ENUM id);

    static RUVE_QOR_STAT m_stats[RUVE_QOR_STAT_MAX];

private:
    int m_algo_initial_fom;
    int m_flow_initial_fom;
    RUVE_API* m_fsyn_api;
};
