#include "db/ruve/ruve_timing.h"

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_global.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"

RUVE_TIMING::RUVE_TIMING(RUVE_API* api)
    : m_tdc_utility(nullptr),
      m_fsyn_api(api),
      m_net_util(nullptr),
      m_seed(0),
      m_initialized(false),
      m_next_refresh_must_be_full(false),
      m_timing_update_due(false) {
    if (!api) RUVE_INTERNAL_ERROR("m_fsyn_api");
    RUVE_DEBUG.msg(100, "Constructed %s", "RUVE_TIMING");
}

RUVE_TIMING::~RUVE_TIMING() { RUVE_DEBUG.msg(100, "Destroyed %s", "RUVE_TIMING"); }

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

void RUVE_TIMING::push_adjustment_factors_copy() {
    m_adjustment_factors_stack.push_back(std::make_unique<RUVE_ADJUSTMENT_FACTOR_TABLE>(m_adjustment_factors));
}

bool RUVE_TIMING::restore_adjustment_factors_copy(int position) {
    if (position < 0 || position >= static_cast<int>(m_adjustment_factors_stack.size())) return false;
    m_adjustment_factors = *m_adjustment_factors_stack[static_cast<size_t>(position)];
    return true;
}
