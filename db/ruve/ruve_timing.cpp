#include "db/ruve/ruve_timing.h"

#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_timing_ite.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/mem/mem.h"
#include "suite/tdb/tdb.h"

RUVE_TIMING::RUVE_TIMING(RUVE_API* api)
    : m_tdc_utility(nullptr),
      m_fsyn_api(api),
      m_net_util(nullptr),
      m_seed(0),
      m_initialized(false),
      m_next_refresh_must_be_full(false),
      m_timing_update_due(false),
      m_use_itest(false),
      m_itest(nullptr) {
    if (!api) RUVE_INTERNAL_ERROR("m_fsyn_api");
    RUVE_DEBUG.msg(100, "Constructed %s", "RUVE_TIMING");
}

RUVE_TIMING::~RUVE_TIMING() {
    mem_delete_wrapper(m_itest);
    m_itest = nullptr;
    RUVE_DEBUG.msg(100, "Destroyed %s", "RUVE_TIMING");
}

void RUVE_TIMING::initialize() {
    if (!RUVE_CHECK(m_fsyn_api)) return;
    if (cfg_is_on("fsyn_use_seed", true) && m_fsyn_api->m_ruve_env) m_seed = m_fsyn_api->m_ruve_env->get_seed();
    m_net_util = m_fsyn_api->m_fsyn_net_util;
    m_initialized = true;
    RUVE_DEBUG.msg(100, "Initialized %s", "RUVE_TIMING");
}

void RUVE_TIMING::init_tdc_utility() {
    RUVE_ENV* env = m_fsyn_api ? m_fsyn_api->m_ruve_env : nullptr;
    if (!env) {
        RUVE_INTERNAL_ERROR("ruve_env");
        return;
    }
    env->init_tdc_utility(this, true, false, false, true, true, true);
    if (!m_tdc_utility) RUVE_INTERNAL_ERROR("m_tdc_utility");
}

void RUVE_TIMING::mark_node_for_incremental_rebuild(CDB_ATOM_NODE* node, bool deleted) {
    (void)deleted;
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return;
    }
    RUVE_ENV* ruve_env = m_fsyn_api ? m_fsyn_api->m_ruve_env : nullptr;
    if (ruve_env && ruve_env->is_stitched_node(node->get_id())) {
        RUVE_INTERNAL_ERROR("!ruve_env->is_stitched_node(node->get_id())");
        return;
    }
    m_marked_node_ids.insert(node->get_id());
    m_timing_update_due = true;
}

void RUVE_TIMING::mark_edge_for_incremental_rebuild(CDB_ATOM_ITERM* iterm, bool disconnected) {
    (void)disconnected;
    if (!iterm) {
        RUVE_INTERNAL_ERROR("iterm");
        return;
    }
    CDB_ATOM_OTERM* src = iterm->get_source();
    int sink_id = iterm->get_my_node() ? iterm->get_my_node()->get_id() : -1;
    int src_id = src && src->get_my_node() ? src->get_my_node()->get_id() : -1;
    m_marked_edges.insert({sink_id, src_id});
    m_timing_update_due = true;
}

std::set<int> RUVE_TIMING::take_marked_atom_ids() {
    std::set<int> ids;
    ids.swap(m_marked_node_ids);
    for (const auto& e : m_marked_edges) {
        if (e.first >= 0) ids.insert(e.first);
        if (e.second >= 0) ids.insert(e.second);
    }
    m_marked_edges.clear();
    m_timing_update_due = false;
    return ids;
}

// ---------------------------------------------------------------------------
// Refresh, analyses and the incremental-estimator hand-off (least forms)
// ---------------------------------------------------------------------------

bool RUVE_TIMING::refresh_tdb_netlist(bool incremental, bool /*second*/) {
    RUVE_ENV* env = m_fsyn_api ? m_fsyn_api->m_ruve_env : nullptr;
    if (!env) {
        RUVE_INTERNAL_ERROR("ruve_env");
        return false;
    }
    bool forced = false;
    if (m_next_refresh_must_be_full) {
        m_next_refresh_must_be_full = false;
        incremental = false;
        forced = true;
    }
    if (!incremental && m_fsyn_api->m_netlist_change_flags > 1) {
        RUVE_DEBUG.msg(1, "Registered have changed so TAN will be forced to rebuild from scratch.");
        env->force_timing_rebuild();
    }
    const std::set<int> marked = take_marked_atom_ids();
    std::vector<int> changed(marked.begin(), marked.end());
    if (!changed.empty()) env->get_taint_change_set(changed);
    env->init_tdc_utility(this, true, false, forced || !incremental, true, true, true);
    m_fsyn_api->m_netlist_change_flags = 0;
    return m_tdc_utility != nullptr;
}

void RUVE_TIMING::perform_timing_analysis() {
    if (!RUVE_CHECK(m_tdc_utility)) return;
    m_tdc_utility->analyze(m_fsyn_api && m_fsyn_api->m_use_legacy_fom);
}

void RUVE_TIMING::run_post_routing_timing_analysis() {
    RUVE_ENV* env = m_fsyn_api ? m_fsyn_api->m_ruve_env : nullptr;
    if (!env) {
        RUVE_INTERNAL_ERROR("ruve_env");
        return;
    }
    env->free_tdc_utility();
    m_tdc_utility = nullptr;
    env->init_tdc_utility(this, true, false, false, true, true, true);
    if (!m_tdc_utility) {
        RUVE_INTERNAL_ERROR("m_tdc_utility");
        return;
    }
    TDC_ACCESSORIES* accessories = m_tdc_utility->get_accessories();
    if (accessories && accessories->get_tdb_netlist()) perform_timing_analysis();
}

void RUVE_TIMING::set_use_incremental_timing_estimation(bool on) {
    mem_delete_wrapper(m_itest);
    m_itest = nullptr;
    m_use_itest = on;
    if (on) m_itest = mem_new_wrapper<RUVE_TIMING_ITE>(__FILE__, m_fsyn_api);
}

void RUVE_TIMING::track_copy_oterm_timing_assignment_for_itest(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to) {
    if (!m_use_itest || !m_itest) {
        RUVE_INTERNAL_ERROR("m_use_itest");
        return;
    }
    m_itest->track_copy_oterm_timing_assignment(from, to);
}
