// Logic-to-RAM mapping: the algorithm (see ruve_ram_map.h).
#include "db/ruve/ruve_ram_map.h"

#include <cmath>
#include <cstdio>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_msgs.h"
#include "db/ruve/ruve_parameter_keys.h"
#include "db/ruve/ruve_ram_map_manager.h"
#include "db/ruve/ruve_ram_map_util.h"
#include "suite/cfg/cfg.h"
#include "suite/mem/mem.h"

bool RUVE_RAM_MAP_DEBUG = cfg_is_on("fsyn_ram_map_debug");


int ruve_ram_map_fom_to_keep(double gain) {
    // Not the figures' rounding (trunc(value + 0.5)): that takes -1.0 to 0
    // and every negative whole gain one up, above the gain.  A NaN gain (no
    // figure) has no key that keeps it; 0 is what the rounding gives it.
    if (std::isnan(gain)) return 0;
    double floor = std::floor(gain);
    if (floor > 2147483647.0) floor = 2147483647.0;
    if (floor < -2147483647.0) floor = -2147483647.0;
    return floor == -1.0 ? -2 : static_cast<int>(floor);
}

RUVE_RAM_MAP::RUVE_RAM_MAP(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_ALGORITHM_BASE(api, parameters), m_net_util(nullptr) {
    RUVE_DEBUG.msg(2, "RUVE_RAM_MAP Created.");
    if (api) {
        m_net_util = api->get_fsyn_net_util();
        m_cdb_interface = api->get_fsyn_cdb_interface();
    }
    if (!m_net_util) RUVE_INTERNAL_ERROR("m_net_util");
    if (!m_cdb_interface) RUVE_INTERNAL_ERROR("m_fsyn_cdb_interface");
}

RUVE_RAM_MAP::~RUVE_RAM_MAP() { RUVE_DEBUG.msg(2, "RUVE_RAM_MAP Destroyed"); }

void RUVE_RAM_MAP::init_algo(int& np, e_ALGO_BOOL& icp_at_end, double& fom, e_ALGO_BOOL& restore_netlist) {
    fill_common_key_defaults(np, icp_at_end, fom, restore_netlist);
    m_first_mif_number = ruve_ram_map_next_mif_number(m_api);
}

void RUVE_RAM_MAP::fini_algo() {
    // A result put back for its figure says so, with the figures and the
    // key that would keep it: the memories it announced are gone.  The
    // figures are rounded as everywhere; the key is one that keeps the
    // result when given back, not the rounded gain (a gain a fraction of a
    // ps below 0 rounds to 0, the FOM in force).
    if (result_put_back()) {
        char fom_key[32];
        std::snprintf(fom_key, sizeof fom_key, "%g", get_fom_to_accept());
        post_user_message(MSG_RUVE::I::FSYN_LOGIC_TO_MEMORY_MAPPING_PUT_BACK(
            ruve_ram_map_next_mif_number(m_api) - m_first_mif_number, ruve_round_fom(get_put_back_fom()),
            ruve_round_fom(get_init_fom()), fom_key,
            ruve_ram_map_fom_to_keep(get_put_back_fom() - get_init_fom())));
    }
    ruve_ram_map_remove_unkept_mif_files(m_api, m_first_mif_number);
}


int RUVE_RAM_MAP::do_iter() {
    RUVE_RAM_MAP_UTIL::alloc_and_load(m_api, m_net_util);
    // A family without a RAM utility (reported by alloc_and_load): nothing
    // is touched and the pass ends.
    if (!RUVE_RAM_MAP_UTIL::has_instance()) return 0;
    RUVE_RAM_MAP_UTIL* util = RUVE_RAM_MAP_UTIL::get_instance();
    util->initialize();
    if (!util->can_map()) {
        RUVE_DEBUG.msg(2, "No free RAMs.");
        RUVE_RAM_MAP_UTIL::free_instance();
        return 0;
    }
    int result = 0;
    RUVE_RAM_MAP_AREA_CLUSTER_MANAGER* manager =
        mem_new_wrapper<RUVE_RAM_MAP_AREA_CLUSTER_MANAGER>(__FILE__, m_slack_ratio_threshold);
    if (RUVE_CLUSTER_FLOW* flow = manager->get_flow()) result = flow->run();
    mem_delete_wrapper(manager);
    RUVE_RAM_MAP_UTIL::free_instance();
    return result;
}
