// The growth sequence of logic-to-RAM mapping over every register seed, as
// the tests and the benchmarks run it: for each register type (in type
// order) the legalizer's caches are filled, then every packable register of
// that type seeds a cluster that is legalized, expanded by its fanout-free
// cones, trimmed to the family's block and legalized again.  Nothing here
// needs the test framework.
#pragma once

#include <functional>
#include <set>
#include <vector>

#include "db/ruve/ruve_ram_map_legalizer.h"
#include "db/ruve/ruve_ram_map_manager.h"
#include "db/ruve/ruve_ram_map_util.h"

namespace ruve_ram_map_growth {

// The register types of the netlist in their order.
inline std::set<RUVE_CANONICAL_REGISTER> register_types(CDB_ATOM_NETLIST* netlist, RUVE_RAM_MAP_UTIL* util) {
    std::set<RUVE_CANONICAL_REGISTER> types;
    for (CDB_ATOM_NODE* node : *netlist)
        if (util->is_ff(node)) types.insert(RUVE_CANONICAL_REGISTER(node));
    return types;
}

// Runs the sequence; `visit` sees every grown cluster with its seed and
// whether the last legalization succeeded.  The number of seeds.
inline int grow_all_seeds(CDB_ATOM_NETLIST* netlist, RUVE_RAM_MAP_UTIL* util, RUVE_RAM_MAP_AREA_CLUSTER_MANAGER* manager,
                          const std::function<void(CDB_ATOM_NODE*, RUVE_CLUSTER*, bool)>& visit) {
    RUVE_CLUSTER_LEGALIZER* legalizer = manager->get_legalizer();
    int seeds = 0;
    for (const RUVE_CANONICAL_REGISTER& type : register_types(netlist, util)) {
        manager->set_register_type(type);
        legalizer->initialize_legalizer_cache(type, netlist);
        manager->set_max_cluster_size(16384);
        std::vector<CDB_ATOM_NODE*> registers;
        for (CDB_ATOM_NODE* node : *netlist) {
            if (!util->is_ff(node)) continue;
            const RUVE_CANONICAL_REGISTER node_type(node);
            if (node_type < type || type < node_type) continue;
            registers.push_back(node);
        }
        for (CDB_ATOM_NODE* seed : registers) {
            if (!manager->can_pack(seed)) continue;
            ++seeds;
            manager->reset_cluster_evaluation();
            RUVE_CLUSTER* cluster = manager->get_cluster(seed);
            legalizer->legalize(cluster);
            manager->expand_mffc(cluster, false);
            manager->trim_inputs(cluster, util->get_meab_size());
            const bool legal = legalizer->legalize(cluster);
            cluster->annotate_distances(false);
            visit(seed, cluster, legal);
            manager->free_cluster(cluster);
        }
    }
    return seeds;
}

}  // namespace ruve_ram_map_growth
