#include "db/ruve/ruve_chip_map.h"

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_global.h"
#include "suite/mem/mem.h"

RUVE_CHIP_MAP::RUVE_CHIP_MAP(RUVE_API* api, int nx, int ny)
    : m_fsyn_api(api), m_nx(nx), m_ny(ny), m_allocated(false) {
    if (!api || !api->m_fsyn_cdb_interface) RUVE_INTERNAL_ERROR("m_fsyn_cdb_interface");
    RUVE_DEBUG.msg(100, "Constructed %s", "RUVE_CHIP_MAP");
}

RUVE_CHIP_MAP::~RUVE_CHIP_MAP() { RUVE_DEBUG.msg(100, "Destroyed %s", "RUVE_CHIP_MAP"); }

void RUVE_CHIP_MAP::alloc_and_init_chip_map() { m_allocated = true; }

void RUVE_CHIP_MAP::free_chip_map() {
    m_allocated = false;
    RUVE_DEBUG.msg(100, "Freed %s", "RUVE_CHIP_MAP");
}

void RUVE_CHIP_MAP::set_node_location(int node_id, RUVE_LOC location) {
    if (location.x_loc < 0 || location.x_loc >= m_nx || location.y_loc < 0 || location.y_loc >= m_ny) {
        RUVE_INTERNAL_ERROR("verify_location( location )");
        return;
    }
    m_node_locations[node_id] = location;
}

bool RUVE_CHIP_MAP::get_node_location(int node_id, RUVE_LOC* location) const {
    if (!RUVE_CHECK(location)) return false;
    auto it = m_node_locations.find(node_id);
    if (it == m_node_locations.end()) {
        *location = RUVE_LOC();
        return false;
    }
    *location = it->second;
    return true;
}

void RUVE_CHIP_MAP::remove_node_location(int node_id) { m_node_locations.erase(node_id); }

RUVE_REGION_MAP::RUVE_REGION_MAP(RUVE_ENV* env, RUVE_API* api) : m_ruve_env(env), m_fsyn_api(api) {
    RUVE_DEBUG.msg(100, "Constructed %s", "RUVE_REGION_MAP");
}

RUVE_REGION_MAP::~RUVE_REGION_MAP() {
    for (RUVE_REGION* region : m_regions) mem_delete_wrapper(region);
    m_regions.clear();
    RUVE_DEBUG.msg(100, "Destroyed %s", "RUVE_REGION_MAP");
}

bool RUVE_REGION_MAP::is_node_in_full_region(CDB_ATOM_NODE*) const { return false; }
