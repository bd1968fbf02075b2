/*
 * Turns one connection, given by its input terminal, into a delay estimate. Both ends are
 * described by atom type and usage, the source end is adjusted where its own description does not
 * suit the table, and the inherited get_ic_delay supplies the number. Whether the clock-buffer
 * rule applies is reported separately, and get_interconnect_delay then swaps in the device's
 * clock-buffer delay, which is loaded on first need and kept in the model.
 */
#include "db/ruve/ruve_table_timing_model.h"

#include <cmath>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cluster_map.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_global.h"
#include "suite/cdb/cdb.h"
#include "suite/dev/dev.h"

namespace {

// Marks an empty cache. It is compared with ==, so the cache must be set to exactly this value
// before first use.
constexpr double NOT_COMPUTED = -2147483647.0;

bool is_flow_running(RUVE_API* api, e_fsyn_flow flow) {
    RUVE_EXPERT* expert = api ? api->get_fsyn_expert() : nullptr;
    return expert && expert->is_fsyn_running(flow);
}

// Sink atom types whose clock-buffer connections take the clock-buffer delay.
bool takes_clkbuf_delay(int sink_type) {
    switch (sink_type) {
        case 0: case 1: case 10: case 13: case 14: case 15: case 293: case 294: case 299: case 307: case 308:
        case 311: case 312: case 313:
            return true;
        default:
            return false;
    }
}

bool is_clock_usage(int usage) { return usage == 6 || usage == 32 || usage == 33; }

bool has_global_clock_element(int family) {
    switch (family) {
        case 12: case 38: case 39: case 43: case 45: case 46:
            return true;
        default:
            return false;
    }
}

}  // namespace

// With no die information this returns the marker itself and leaves the cache empty, so a later
// call tries again.
double ruve_get_cached_clkbuf_delay(double* cache, DKSM_FITTER_DELAY_INFO** info) {
    if (*cache != NOT_COMPUTED) return *cache;
    if (!*info) {
        DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
        DEV_DIE_INFO* die_info = device ? device->get_die_info() : nullptr;
        if (!RUVE_CHECK(die_info)) return *cache;
        *info = die_info->get_dksm_die_info()->get_fitter_delay_info();
        if (!(*info)->load_data(false)) RUVE_INTERNAL_ERROR("m_dksm_fitter_delay_info->load_data()");
    }
    (*info)->load_delay_query_data(false);
    // The pair is copied out before the query data is freed, then averaged and scaled from seconds
    // to picoseconds: 2e-10 and 4e-10 give 300.
    const std::pair<float, float> pair = (*info)->get_cached_path_delay(PATH_DELAY_GLOBAL_CLOCK_BUFFER);
    (*info)->free_delay_query_data();
    *cache = (pair.first + pair.second) * 0.5 * 1e12;
    // A result equal to the marker would look like an empty cache and be computed again on the
    // next call.
    if (*cache == NOT_COMPUTED) RUVE_INTERNAL_ERROR("m_clkbuf_delay != CDB_ILLEGAL_TSM_DELAY");
    return *cache;
}

RUVE_TABLE_TIMING_MODEL::RUVE_TABLE_TIMING_MODEL(RUVE_API* api)
    : m_fsyn_api(api), m_clkbuf_delay(NOT_COMPUTED), m_dksm_fitter_delay_info(nullptr) {}

RUVE_TABLE_TIMING_MODEL::~RUVE_TABLE_TIMING_MODEL() = default;

double RUVE_TABLE_TIMING_MODEL::get_clkbuf_delay() {
    return ruve_get_cached_clkbuf_delay(&m_clkbuf_delay, &m_dksm_fitter_delay_info);
}

int RUVE_TABLE_TIMING_MODEL::estimate_table_delay(CDB_ATOM_ITERM* iterm, bool* clkbuf_rule) {
    *clkbuf_rule = false;
    CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
    CDB_ATOM_NODE* sink_atom = iterm ? iterm->get_my_node() : nullptr;
    CDB_ATOM_NODE* source_atom = source ? source->get_my_node() : nullptr;
    // An incomplete connection costs 0, and the rule flag stays false.
    if (!sink_atom || !source_atom) return 0;

    CSU_IC_TIMING_ELEMENT element;
    element.m_src_atom_type = source_atom->get_atom_type();
    element.m_src_usage = source->get_any_usage_as();
    element.m_dst_atom_type = sink_atom->get_atom_type();
    element.m_dst_usage = iterm->get_any_usage_as();
    const int sink_type = static_cast<int>(element.m_dst_atom_type);
    if (sink_type == CDB_ATOM_BOUNDARY_PORT_ENUM || sink_type == 306) return 0;

    // Once set, the element no longer describes source_atom, so the cluster, global clock and
    // clock-buffer corrections below are all skipped.
    bool substituted = false;
    const int source_type = static_cast<int>(element.m_src_atom_type);
    if (source_type == CDB_ATOM_BOUNDARY_PORT_ENUM || source_type == 306) {
        RUVE_ENV* env = m_fsyn_api ? m_fsyn_api->m_ruve_env : nullptr;
        if (!env) {
            RUVE_INTERNAL_ERROR("env");
        } else if (source_type == CDB_ATOM_BOUNDARY_PORT_ENUM) {
            env->get_boundary_port_source(static_cast<CDB_ATOM_BOUNDARY_PORT*>(source_atom), &element.m_src_atom_type,
                                          &element.m_src_usage);
        } else {
            env->get_blackbox_source(source, &element.m_src_atom_type, &element.m_src_usage);
        }
        substituted = true;
    }

    // During the post-clustering flow a connection inside one cluster costs 0. One between
    // clusters goes straight to the table, without trying the clock branch.
    if (!substituted && is_flow_running(m_fsyn_api, POST_CLUSTERING_FSYN_FLOW)) {
        RUVE_CLUSTER_MAP* clusters = m_fsyn_api ? m_fsyn_api->get_fsyn_cluster_map() : nullptr;
        if (clusters && clusters->are_nodes_in_same_cluster(source_atom, sink_atom)) return 0;
    } else if (is_clock_usage(static_cast<int>(element.m_dst_usage)) &&
               is_flow_running(m_fsyn_api, SYN_EARLY_FSYN_FLOW) && m_fsyn_api &&
               has_global_clock_element(m_fsyn_api->get_base_family_code())) {
        // Just the source end of the query changes here; the clock-buffer test below still asks
        // the real source atom.
        element.m_src_atom_type = cdb_get_atom_type(m_fsyn_api->get_internal_family_code(), 11, false);
        element.m_src_usage = DB_OUTPUT_PORT_TYPE(21);
    }
    // The table is read even when the clock-buffer rule holds, because callers get the delay and
    // the flag side by side.
    const int delay = get_ic_delay(element, nullptr).m_delay;
    if (!substituted && source_atom->is_clkbuf() && takes_clkbuf_delay(sink_type)) *clkbuf_rule = true;
    return delay;
}

int RUVE_TABLE_TIMING_MODEL::get_interconnect_delay(CDB_ATOM_ITERM* iterm, bool /*flag*/) {
    bool clkbuf_rule = false;
    const int delay = estimate_table_delay(iterm, &clkbuf_rule);
    // The device data is touched only when the rule holds. The fraction is dropped, not rounded:
    // 312.9 becomes 312.
    return clkbuf_rule ? static_cast<int>(std::trunc(get_clkbuf_delay())) : delay;
}
