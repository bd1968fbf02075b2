// The stand-in placer's last step (host/ruve_host_place.h): the placement
// handed to the engine of a host environment, and the four steps run in
// turn.  It stands above the environment (host/ruve_host_env.h), which asks
// the placer's lower steps for its capacity and its checks.
#include "host/ruve_host_place.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <map>
#include <set>
#include <tuple>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_id_table.h"
#include "host/ruve_host_env.h"
#include "host/ruve_host_lab.h"
#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"
#include "suite/dev/dev.h"
#include "host/ruve_host_placer_parts.h"

bool RUVE_HOST_PLACER::hand_over(RUVE_HOST_ENV* env, std::string* error) {
    IMPL& d = *m_impl;
    auto fail = [error](const std::string& text) {
        if (error) *error = "placement: " + text;
        return false;
    };
    if (!d.placed) return fail("nothing placed");
    if (!env) return fail("no host environment");
    env->use_device_grid();
    RUVE_EXPERT* expert = dynamic_cast<RUVE_EXPERT*>(env->get_fsyn_expert());
    RUVE_API* api = expert ? expert->get_fsyn_api() : nullptr;
    if (!api) return fail("the engine has no expert for family " + std::to_string(d.family));
    // The chip map of the device's grid (a flow may have made one for another
    // grid before the placement existed).
    RUVE_CHIP_MAP* chip_map = api->get_fsyn_chip_map();
    if (!chip_map || chip_map->get_width() != d.grid_nx || chip_map->get_height() != d.grid_ny) api->init_chip_map(0);
    if (!api->get_fsyn_cluster_map()) expert->reset_fsyn_cluster_map();
    const int n = static_cast<int>(d.atoms.size());
    for (int i = 0; i < n; ++i) {
        if (d.pgid[i] < 0) continue;
        const int id = d.atoms[i]->get_id();
        expert->set_atoms_preferred_location(id, d.px[i], d.py[i], d.psub[i], static_cast<int>(d.pgid[i]));
        if (d.is_logic(i) && d.cluster[i] >= 0)
            expert->set_atom_preferred_cluster(id, d.cluster[i], d.sub[i] / d.layout.ale_size);
    }
    env->keep_atom_locations();
    return true;
}

bool RUVE_HOST_PLACER::run(RUVE_HOST_ENV* env, std::string* error) {
    return pack(env, error) && place(error) && hand_over(env, error);
}
