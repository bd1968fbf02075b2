#include "db/ruve/ruve_chip_map.h"

#include <algorithm>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_global.h"
#include "suite/mem/mem.h"

namespace {

// The LAB table entry of an atom: its position, or the position where it
// would go.  Atoms mostly arrive in ascending id, so the end is tried first.
template <class TABLE>
auto find_in_lab(TABLE& table, int node_id) -> decltype(table.begin()) {
    if (table.empty() || table.back().first < node_id) return table.end();
    return std::lower_bound(table.begin(), table.end(), node_id,
                            [](const std::pair<int, RUVE_LOC>& entry, int id) { return entry.first < id; });
}

}  // namespace

RUVE_CHIP_MAP::RUVE_CHIP_MAP(RUVE_API* api, int nx, int ny)
    : m_fsyn_api(api), m_nx(nx), m_ny(ny), m_allocated(false), m_num_located(0) {
    if (!api || !api->m_fsyn_cdb_interface) RUVE_INTERNAL_ERROR("m_fsyn_cdb_interface");
    RUVE_DEBUG.msg(100, "Constructed %s", "RUVE_CHIP_MAP");
}

RUVE_CHIP_MAP::RUVE_CHIP_MAP(const RUVE_CHIP_MAP& other)
    : m_fsyn_api(other.m_fsyn_api), m_nx(other.m_nx), m_ny(other.m_ny), m_allocated(false), m_num_located(0) {
    if (!other.m_allocated) return;
    alloc_and_init_chip_map();
    for (const LAB_TABLE& table : other.m_lab_tables)
        for (const auto& entry : table) set_node_location(entry.first, entry.second);
}

RUVE_CHIP_MAP::~RUVE_CHIP_MAP() { RUVE_DEBUG.msg(100, "Destroyed %s", "RUVE_CHIP_MAP"); }

void RUVE_CHIP_MAP::alloc_and_init_chip_map() {
    m_atom_id_to_lab.clear();
    m_num_located = 0;
    m_lab_tables.assign(m_nx > 0 && m_ny > 0 ? static_cast<size_t>(m_nx) * static_cast<size_t>(m_ny) : 0,
                        LAB_TABLE());
    m_allocated = true;
}

void RUVE_CHIP_MAP::free_chip_map() {
    m_atom_id_to_lab.clear();
    m_num_located = 0;
    m_lab_tables.clear();
    m_allocated = false;
    RUVE_DEBUG.msg(100, "Freed %s", "RUVE_CHIP_MAP");
}

bool RUVE_CHIP_MAP::verify_location(const RUVE_LOC& location) const {
    return location.x_loc >= 0 && location.x_loc < m_nx && location.y_loc >= 0 && location.y_loc < m_ny;
}

void RUVE_CHIP_MAP::set_node_location(int node_id, const RUVE_LOC& location) {
    if (!verify_location(location)) {
        RUVE_INTERNAL_ERROR("verify_location( location )");
        return;
    }
    if (!RUVE_CHECK(m_allocated)) return;
    if (!RUVE_CHECK(node_id >= 0)) return;
    const int lab_id = get_lab_id(location.x_loc, location.y_loc);
    if (static_cast<size_t>(node_id) >= m_atom_id_to_lab.size())
        m_atom_id_to_lab.resize(static_cast<size_t>(node_id) + 1, -1);
    int& lab_of_atom = m_atom_id_to_lab[static_cast<size_t>(node_id)];
    if (lab_of_atom >= 0 && lab_of_atom != lab_id) {
        LAB_TABLE& old_table = m_lab_tables[static_cast<size_t>(lab_of_atom)];
        auto old_entry = find_in_lab(old_table, node_id);
        if (old_entry != old_table.end() && old_entry->first == node_id) old_table.erase(old_entry);
    }
    if (lab_of_atom < 0) ++m_num_located;
    lab_of_atom = lab_id;
    LAB_TABLE& table = m_lab_tables[static_cast<size_t>(lab_id)];
    auto entry = find_in_lab(table, node_id);
    if (entry != table.end() && entry->first == node_id)
        entry->second = location;
    else
        table.insert(entry, std::make_pair(node_id, location));
}

bool RUVE_CHIP_MAP::get_node_location(int node_id, RUVE_LOC* location) const {
    if (!RUVE_CHECK(location)) return false;
    *location = RUVE_LOC();
    if (node_id < 0 || static_cast<size_t>(node_id) >= m_atom_id_to_lab.size()) return false;
    const int lab_id = m_atom_id_to_lab[static_cast<size_t>(node_id)];
    if (lab_id < 0) return false;
    const LAB_TABLE& table = m_lab_tables[static_cast<size_t>(lab_id)];
    auto entry = find_in_lab(table, node_id);
    if (!RUVE_CHECK(entry != table.end() && entry->first == node_id)) return false;
    *location = entry->second;
    return true;
}

void RUVE_CHIP_MAP::remove_node_location(int node_id) {
    if (node_id < 0 || static_cast<size_t>(node_id) >= m_atom_id_to_lab.size()) return;
    int& lab_id = m_atom_id_to_lab[static_cast<size_t>(node_id)];
    if (lab_id < 0) return;
    LAB_TABLE& table = m_lab_tables[static_cast<size_t>(lab_id)];
    auto entry = find_in_lab(table, node_id);
    if (entry != table.end() && entry->first == node_id) table.erase(entry);
    lab_id = -1;
    --m_num_located;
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
