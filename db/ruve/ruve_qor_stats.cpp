#include "db/ruve/ruve_qor_stats.h"

#include "db/ruve/ruve_global.h"
#include "suite/mem/mem.h"

RUVE_QOR_STAT RUVE_QOR_STAT_MGR::m_stats[RUVE_QOR_STAT_MAX] = {
    {"Initial FOM", 0, 21, RUVE_QOR_STAT_TYPE_DELAY, nullptr},
    {"Final FOM", 1, 42, RUVE_QOR_STAT_TYPE_DELAY, nullptr},
    {"FOM Gain", 2, 42, RUVE_QOR_STAT_TYPE_DOUBLE, nullptr},
    {"CDB Nodes", 3, 4, RUVE_QOR_STAT_TYPE_INT, nullptr},
    {"DONT_TOUCH[DUP] Nodes", 4, 4, RUVE_QOR_STAT_TYPE_DOUBLE, nullptr},
    {"DONT_TOUCH[RET] Nodes", 5, 4, RUVE_QOR_STAT_TYPE_DOUBLE, nullptr},
    {"DONT_TOUCH Nodes", 6, 4, RUVE_QOR_STAT_TYPE_DOUBLE, nullptr},
    {"Nodes Added", 7, 2, RUVE_QOR_STAT_TYPE_INT, nullptr},
    {"Nodes Deleted", 8, 2, RUVE_QOR_STAT_TYPE_INT, nullptr},
    {"Nodes Modified", 9, 2, RUVE_QOR_STAT_TYPE_INT, nullptr},
    {"Timing Analysis Calls", 10, 2, RUVE_QOR_STAT_TYPE_INT, nullptr},
    {"Post ICP Calls", 11, 2, RUVE_QOR_STAT_TYPE_INT, nullptr},
    {"ICP Calls", 12, 2, RUVE_QOR_STAT_TYPE_INT, nullptr},
    {"ICP Failures", 13, 2, RUVE_QOR_STAT_TYPE_INT, nullptr},
    {"Total Time in Algorithm", 14, 2, RUVE_QOR_STAT_TYPE_DOUBLE, nullptr},
    {"Timing Analysis Time", 15, 2, RUVE_QOR_STAT_TYPE_DOUBLE, nullptr},
    {"ICP Time", 16, 2, RUVE_QOR_STAT_TYPE_DOUBLE, nullptr},
    {"Post ICP Time", 17, 2, RUVE_QOR_STAT_TYPE_DOUBLE, nullptr},
    {"Total Flow Time", 18, 40, RUVE_QOR_STAT_TYPE_DOUBLE, nullptr},
    {"Critical Nodes (SR < 0.01)", 19, 4, RUVE_QOR_STAT_TYPE_DOUBLE, nullptr},
    {"Critical Nodes (SR < 0.05)", 20, 4, RUVE_QOR_STAT_TYPE_DOUBLE, nullptr},
    {"Critical Nodes (SR < 0.1)", 21, 4, RUVE_QOR_STAT_TYPE_DOUBLE, nullptr},
    {"Critical Nodes (SR < 0.5)", 22, 4, RUVE_QOR_STAT_TYPE_DOUBLE, nullptr},
};

RUVE_QOR_STAT_MGR::RUVE_QOR_STAT_MGR(RUVE_API* api)
    : m_algo_initial_fom(0), m_flow_initial_fom(0), m_fsyn_api(api) {
    RUVE_DEBUG.msg(100, "Constructed %s", "RUVE_QOR_STAT_MGR");
    for (RUVE_QOR_STAT& stat : m_stats) {
        if (stat.m_data) continue;  // a second manager shares the storage of the first
        if (stat.m_type == RUVE_QOR_STAT_TYPE_DOUBLE)
            stat.m_data = mem_new_wrapper<double>(__FILE__, 0.0);
        else
            stat.m_data = mem_new_wrapper<int>(__FILE__, 0);
    }
}

RUVE_QOR_STAT_MGR::~RUVE_QOR_STAT_MGR() {
    for (RUVE_QOR_STAT& stat : m_stats) {
        if (stat.m_type == RUVE_QOR_STAT_TYPE_DOUBLE)
            mem_delete_wrapper(static_cast<double*>(stat.m_data));
        else
            mem_delete_wrapper(static_cast<int*>(stat.m_data));
        stat.m_data = nullptr;
    }
    RUVE_DEBUG.msg(100, "Destroyed %s", "RUVE_QOR_STAT_MGR");
}

void RUVE_QOR_STAT_MGR::increment_int_stat(RUVE_QOR_STAT_ENUM id) {
    if (id < 0 || id >= RUVE_QOR_STAT_MAX) {
        RUVE_INTERNAL_ERROR("id >= 0 && id < RUVE_QOR_STAT_MAX");
        return;
    }
    if (!RUVE_CHECK(m_stats[id].m_data)) return;
    if (!RUVE_CHECK(m_stats[id].m_type == RUVE_QOR_STAT_TYPE_INT)) return;
    ++*static_cast<int*>(m_stats[id].m_data);
}

int RUVE_QOR_STAT_MGR::get_int_stat(RUVE_QOR_STAT_ENUM id) {
    if (id < 0 || id >= RUVE_QOR_STAT_MAX || !m_stats[id].m_data) return 0;
    if (m_stats[id].m_type == RUVE_QOR_STAT_TYPE_DOUBLE) return 0;
    return *static_cast<int*>(m_stats[id].m_data);
}

void RUVE_QOR_STAT_MGR::accumulate_double_stat(RUVE_QOR_STAT_ENUM id, double value) {
    if (id < 0 || id >= RUVE_QOR_STAT_MAX) {
        RUVE_INTERNAL_ERROR("id >= 0 && id < RUVE_QOR_STAT_MAX");
        return;
    }
    if (!RUVE_CHECK(m_stats[id].m_data)) return;
    if (!RUVE_CHECK(m_stats[id].m_type == RUVE_QOR_STAT_TYPE_DOUBLE)) return;
    *static_cast<double*>(m_stats[id].m_data) += value;
}

double RUVE_QOR_STAT_MGR::get_double_stat(RUVE_QOR_STAT_ENUM id) {
    if (id < 0 || id >= RUVE_QOR_STAT_MAX || !m_stats[id].m_data) return 0.0;
    if (m_stats[id].m_type != RUVE_QOR_STAT_TYPE_DOUBLE) return 0.0;
    return *static_cast<double*>(m_stats[id].m_data);
}
