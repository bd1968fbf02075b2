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

void RUVE_CHIP_MAP::alloc_and_init_chip_map() {
    m_atom_id_to_lab.clear();
    m_lab_tables.assign(m_nx > 0 && m_ny > 0 ? static_cast<size_t>(m_nx) * static_cast<size_t>(m_ny) : 0,
                        std::map<int, RUVE_LOC>());
    m_allocated = true;
}

void RUVE_CHIP_MAP::free_chip_map() {
    m_atom_id_to_lab.clear();
    m_lab_tables.clear();
    m_allocated = false;
    RUVE_DEBUG.msg(100, "Freed %s", "RUVE_CHIP_MAP");
}

void RUVE_CHIP_MAP::copy_configuration_from(const RUVE_CHIP_MAP& other) {
    m_nx = other.m_nx;
    m_ny = other.m_ny;
}

bool RUVE_CHIP_MAP::verify_location(const RUVE_LOC& location) const {
    return location.x_loc >= 0 && location.x_loc < m_nx && location.y_loc >= 0 && location.y_loc < m_ny;
}

void RUVE_CHIP_MAP::set_node_location(int node_id, RUVE_LOC location) {
    if (!verify_location(location)) {
        RUVE_INTERNAL_ERROR("verify_location( location )");
        return;
    }
    if (!RUVE_CHECK(m_allocated)) return;
    const int lab_id = get_lab_id(location.x_loc, location.y_loc);
    auto it = m_atom_id_to_lab.find(node_id);
    if (it != m_atom_id_to_lab.end()) {
        if (it->second != lab_id) m_lab_tables[static_cast<size_t>(it->second)].erase(node_id);
        it->second = lab_id;
    } else {
        m_atom_id_to_lab.emplace(node_id, lab_id);
    }
    m_lab_tables[static_cast<size_t>(lab_id)][node_id] = location;
}

bool RUVE_CHIP_MAP::get_node_location(int node_id, RUVE_LOC* location) const {
    if (!RUVE_CHECK(location)) return false;
    *location = RUVE_LOC();
    auto it = m_atom_id_to_lab.find(node_id);
    if (it == m_atom_id_to_lab.end()) return false;
    const std::map<int, RUVE_LOC>& table = m_lab_tables[static_cast<size_t>(it->second)];
    auto entry = table.find(node_id);
    if (!RUVE_CHECK(entry != table.end())) return false;
    *location = entry->second;
    return true;
}

void RUVE_CHIP_MAP::remove_node_location(int node_id) {
    auto it = m_atom_id_to_lab.find(node_id);
    if (it == m_atom_id_to_lab.end()) return;
    m_lab_tables[static_cast<size_t>(it->second)].erase(node_id);
    m_atom_id_to_lab.erase(it);
}

const std::map<int, RUVE_LOC>* RUVE_CHIP_MAP::get_lab_table(int lab_id) const {
    if (lab_id < 0 || lab_id >= static_cast<int>(m_lab_tables.size())) return nullptr;
    return &m_lab_tables[static_cast<size_t>(lab_id)];
}

RUVE_REGION_MAP::RUVE_REGION_MAP(RUVE_ENV* env, RUVE_API* api) : m_ruve_env(env), m_fsyn_api(api) {
    RUVE_DEBUG.msg(100, "Constructed %s", "RUVE_REGION_MAP");
}

RUVE_REGION_MAP::~RUVE_REGION_MAP() {
    for (RUVE_REGION* region : m_regions) mem_delete_wrapper(region);
    m_regions.clear();
    RUVE_DEBUG.msg(100, "Destroyed %s", "RUVE_REGION_MAP");
}

bool RUVE_REGION_MAP::is_node_in_full_region(CDB_ATOM_NODE*) const { return false; }
