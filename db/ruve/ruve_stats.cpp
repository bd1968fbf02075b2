#include "db/ruve/ruve_stats.h"

#include "db/ruve/ruve_global.h"
#include "suite/mem/mem.h"

RUVE_STATS_MGR::RUVE_STATS_MGR(RUVE_API* api) : m_fsyn_api(api), m_current_stats(nullptr) {
    RUVE_DEBUG.msg(100, "Constructed %s", "RUVE_STATS_MGR");
}

RUVE_STATS_MGR::~RUVE_STATS_MGR() {
    for (std::string* name : m_names) mem_delete_wrapper(name);
    m_names.clear();
    RUVE_DEBUG.msg(100, "Destroyed %s", "RUVE_STATS_MGR");
}

void RUVE_STATS_MGR::record_restored_algo_stats(const RUVE_STATS* saved) {
    if (!m_current_stats || !saved) return;
    m_current_stats->m_atoms_added.m_restored = saved->m_atoms_added.m_restored;
    m_current_stats->m_atoms_deleted.m_restored = saved->m_atoms_deleted.m_restored;
    m_current_stats->m_atoms_modified.m_restored = saved->m_atoms_modified.m_restored;
    m_current_stats->m_timing_analysis_calls.m_restored = saved->m_timing_analysis_calls.m_restored;
    m_current_stats->m_timing_analysis_seconds.m_restored = saved->m_timing_analysis_seconds.m_restored;
    m_current_stats->m_icp_calls.m_restored = saved->m_icp_calls.m_restored;
    m_current_stats->m_icp_seconds.m_restored = saved->m_icp_seconds.m_restored;
    m_current_stats->m_post_icp_calls.m_restored = saved->m_post_icp_calls.m_restored;
    m_current_stats->m_post_icp_seconds.m_restored = saved->m_post_icp_seconds.m_restored;
    m_current_stats->m_icp_failures.m_restored = saved->m_icp_failures.m_restored;
}
