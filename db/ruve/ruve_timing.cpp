#include "db/ruve/ruve_timing.h"

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_global.h"
#include "suite/cfg/cfg.h"

RUVE_TIMING::RUVE_TIMING(RUVE_API* api)
    : m_tdc_utility(nullptr),
      m_fsyn_api(api),
      m_net_util(nullptr),
      m_seed(0),
      m_initialized(false),
      m_next_refresh_must_be_full(false) {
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
