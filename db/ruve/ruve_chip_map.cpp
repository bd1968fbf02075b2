#include "db/ruve/ruve_chip_map.h"

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_global.h"
#include "suite/mem/mem.h"

namespace {

// LAB capacity, cells per ALE and the cells of the ALE mapping tables of a
// base family; false for a family without a chip map.
bool lab_configuration_of_family(int base_family, int* lab_capacity, int* cells_per_ale, int* ale_table_cells) {
    switch (base_family) {
        case 6: case 12: case 13: case 39:
            *lab_capacity = 32; *cells_per_ale = 4; *ale_table_cells = 4;
            return true;
        case 7: case 38: case 45: case 46:
            *lab_capacity = 40; *cells_per_ale = 4; *ale_table_cells = 4;
            return true;
        case 27:
            *lab_capacity = 1; *cells_per_ale = 4; *ale_table_cells = 4;
            return true;
        case 43:
            *lab_capacity = 60; *cells_per_ale = 6; *ale_table_cells = 6;
            return true;
        case 51:
            *lab_capacity = 10; *cells_per_ale = 1; *ale_table_cells = 0;
            return true;
        default:
            return false;
    }
}

}  // namespace

RUVE_CHIP_MAP::RUVE_CHIP_MAP(RUVE_API* api, int nx, int ny)
    : m_fsyn_api(api),
      m_nx(nx),
      m_ny(ny),
      m_allocated(false),
      m_base_family(0),
      m_lab_capacity(0),
      m_cells_per_ale(0),
      m_ale_table_cells(0),
      m_has_maps(false) {
    if (!api || !api->m_fsyn_cdb_interface) RUVE_INTERNAL_ERROR("m_fsyn_cdb_interface");
    if (api) m_base_family = api->get_base_family_code();
    if (!lab_configuration_of_family(m_base_family, &m_lab_capacity, &m_cells_per_ale, &m_ale_table_cells)) {
        ruve_msg_debug("RUVE_CHIP_MAP: Unsupported base family...FSYN will not be run.");
    } else {
        m_has_maps = true;
        RUVE_EXPERT* expert = api ? api->get_fsyn_expert() : nullptr;
        if (expert && expert->is_fsyn_running_pre_placement_fsyn()) {
            m_lab_capacity = 1;
            m_cells_per_ale = 1;
        }
    }
    RUVE_DEBUG.msg(100, "Constructed %s", "RUVE_CHIP_MAP");
}

RUVE_CHIP_MAP::RUVE_CHIP_MAP(const RUVE_CHIP_MAP& other)
    : m_fsyn_api(other.m_fsyn_api),
      m_nx(other.m_nx),
      m_ny(other.m_ny),
      m_allocated(false),
      m_base_family(other.m_base_family),
      m_lab_capacity(other.m_lab_capacity),
      m_cells_per_ale(other.m_cells_per_ale),
      m_ale_table_cells(other.m_ale_table_cells),
      m_has_maps(other.m_has_maps) {
    if (other.m_allocated) alloc_and_init_chip_map();
    for (const std::unique_ptr<RUVE_CHIP_MAP_LAB>& lab : other.m_location_id_to_lab_map) {
        if (!lab) continue;
        for (const auto& entry : *lab) set_node_location(entry.first, entry.second);
    }
}

RUVE_CHIP_MAP::~RUVE_CHIP_MAP() { RUVE_DEBUG.msg(100, "Destroyed %s", "RUVE_CHIP_MAP"); }

void RUVE_CHIP_MAP::alloc_and_init_chip_map() {
    m_allocated = true;
    m_atom_id_to_lab_map.clear();
    m_location_id_to_lab_map.clear();
    if (!m_has_maps || m_nx <= 0 || m_ny <= 0) return;
    m_location_id_to_lab_map.resize(static_cast<size_t>(m_nx) * static_cast<size_t>(m_ny));
    for (std::unique_ptr<RUVE_CHIP_MAP_LAB>& lab : m_location_id_to_lab_map) lab.reset(new RUVE_CHIP_MAP_LAB());
}

void RUVE_CHIP_MAP::free_chip_map() {
    m_allocated = false;
    m_atom_id_to_lab_map.clear();
    m_location_id_to_lab_map.clear();
    RUVE_DEBUG.msg(100, "Freed %s", "RUVE_CHIP_MAP");
}

bool RUVE_CHIP_MAP::verify_location(const RUVE_LOC& location) const {
    return location.x_loc >= 0 && location.x_loc < m_nx && location.y_loc >= 0 && location.y_loc < m_ny;
}

const RUVE_CHIP_MAP_LAB* RUVE_CHIP_MAP::get_lab(int lab_id) const {
    if (lab_id < 0 || static_cast<size_t>(lab_id) >= m_location_id_to_lab_map.size() ||
        !m_location_id_to_lab_map[static_cast<size_t>(lab_id)]) {
        RUVE_INTERNAL_ERROR("lab_map");
        return nullptr;
    }
    return m_location_id_to_lab_map[static_cast<size_t>(lab_id)].get();
}

void RUVE_CHIP_MAP::set_node_location(int node_id, const RUVE_LOC& location) {
    if (!verify_location(location)) {
        RUVE_INTERNAL_ERROR("verify_location( location )");
        return;
    }
    const int lab_id = get_lab_id(location.x_loc, location.y_loc);
    if (!get_lab(lab_id)) return;
    remove_node_location(node_id);
    (*m_location_id_to_lab_map[static_cast<size_t>(lab_id)])[node_id] = location;
    m_atom_id_to_lab_map[node_id] = lab_id;
}

bool RUVE_CHIP_MAP::get_node_location(int node_id, RUVE_LOC* location) const {
    if (!RUVE_CHECK(location)) return false;
    *location = RUVE_LOC();
    auto it = m_atom_id_to_lab_map.find(node_id);
    if (it == m_atom_id_to_lab_map.end()) return false;
    const RUVE_CHIP_MAP_LAB* lab = get_lab(it->second);
    if (!lab) return false;
    auto entry = lab->find(node_id);
    if (entry == lab->end()) {
        RUVE_INTERNAL_ERROR("(*map_iter).first == node_id");
        return false;
    }
    *location = entry->second;
    if (!verify_location(*location)) RUVE_INTERNAL_ERROR("Error - retrieved invalid location");
    return true;
}

void RUVE_CHIP_MAP::remove_node_location(int node_id) {
    auto it = m_atom_id_to_lab_map.find(node_id);
    if (it == m_atom_id_to_lab_map.end()) return;
    const int lab_id = it->second;
    m_atom_id_to_lab_map.erase(it);
    if (!get_lab(lab_id)) return;
    RUVE_CHIP_MAP_LAB& lab = *m_location_id_to_lab_map[static_cast<size_t>(lab_id)];
    if (lab.erase(node_id) == 0) RUVE_INTERNAL_ERROR("(*map_iter).first == node_id");
}

std::vector<int> RUVE_CHIP_MAP::get_vector_of_node_ids_at_location(const RUVE_LOC& location) const {
    std::vector<int> node_ids;
    if (!verify_location(location)) {
        RUVE_INTERNAL_ERROR("verify_location( location )");
        return node_ids;
    }
    const RUVE_CHIP_MAP_LAB* lab = get_lab(get_lab_id(location.x_loc, location.y_loc));
    if (!lab) return node_ids;
    node_ids.reserve(lab->size());
    for (const auto& entry : *lab) node_ids.push_back(entry.first);
    return node_ids;
}

int RUVE_CHIP_MAP::get_node_id_of_lut_in_same_ale(int /*node_id*/) const { return -1; }

void RUVE_CHIP_MAP::clear_all_locations() {
    if (!m_has_maps) {
        RUVE_INTERNAL_ERROR("m_atom_id_to_lab_map");
        return;
    }
    for (std::unique_ptr<RUVE_CHIP_MAP_LAB>& lab : m_location_id_to_lab_map)
        if (lab) lab->clear();
    m_atom_id_to_lab_map.clear();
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
