#include "db/ruve/ruve_chip_map.h"

#include <algorithm>
#include <set>
#include <utility>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_net_util.h"
#include "suite/cdb/cdb.h"
#include "suite/mem/mem.h"

const int RUVE_CHIP_MAP::lut_in_same_ale_mapping_4[4] = {2, 0, 0, 2};
const int RUVE_CHIP_MAP::ff_in_same_ale_mapping_4[4] = {1, 3, 3, 1};
const int RUVE_CHIP_MAP::lut_in_same_ale_mapping_6[6] = {3, 0, 0, 0, 3, 3};
const int RUVE_CHIP_MAP::ff_in_same_ale_mapping_6[6] = {-1, -1, -1, -1, -1, -1};

namespace {

// Geometry of a base family after placement: sub-locations per LAB, ALE size
// and partner tables; false (and -1, -1, no tables) for an unsupported family.
bool geometry_of_family(int base_family, int* num_sub_locs, int* ale_size, const int** lut_mapping,
                        const int** ff_mapping) {
    *lut_mapping = RUVE_CHIP_MAP::lut_in_same_ale_mapping_4;
    *ff_mapping = RUVE_CHIP_MAP::ff_in_same_ale_mapping_4;
    *ale_size = 4;
    switch (base_family) {
        case 6: case 12: case 13: case 39:
            *num_sub_locs = 32;
            return true;
        case 7: case 38: case 45: case 46:
            *num_sub_locs = 40;
            return true;
        case 27:
            *num_sub_locs = 1;
            return true;
        case 43:
            *num_sub_locs = 60;
            *ale_size = 6;
            *lut_mapping = RUVE_CHIP_MAP::lut_in_same_ale_mapping_6;
            *ff_mapping = RUVE_CHIP_MAP::ff_in_same_ale_mapping_6;
            return true;
        case 51:
            *num_sub_locs = 10;
            *ale_size = 1;
            break;
        default:
            *num_sub_locs = -1;
            *ale_size = -1;
            break;
    }
    *lut_mapping = nullptr;
    *ff_mapping = nullptr;
    return base_family == 51;
}

bool is_comb_atom(RUVE_API*, CDB_ATOM_NODE* node) { return node->is_lcell_comb(); }

bool is_ff_atom(RUVE_API* api, CDB_ATOM_NODE* node) {
    RUVE_NET_UTIL* net_util = api->get_fsyn_net_util();
    return net_util && net_util->is_ff(node);
}

// A carry input of a chain cell that is present and connected: port 2, or the
// share input 269 when port 2 is absent or unconnected.
CDB_ATOM_ITERM* connected_carry_input(const CDB_ATOM_NODE* node) {
    for (DB_INPUT_PORT_TYPE port : {DB_CARRY_IN, DB_SHARE_IN}) {
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port, 0);
        if (iterm && iterm->is_connected()) return iterm;
    }
    return nullptr;
}

// The carry output of a chain cell that has fanout: port 0, or the share
// output 251 when port 0 is absent or has none.
CDB_ATOM_OTERM* carry_output_with_fanout(const CDB_ATOM_NODE* node) {
    for (DB_OUTPUT_PORT_TYPE port : {DB_CARRY_OUT, DB_SHARE_OUT}) {
        CDB_ATOM_OTERM* oterm = node->get_output_term_by_type(port, 0);
        if (oterm && oterm->has_fanout()) return oterm;
    }
    return nullptr;
}

}  // namespace

RUVE_CHIP_MAP::RUVE_CHIP_MAP(RUVE_API* api, int nx, int ny)
    : m_fsyn_api(api),
      m_nx(nx),
      m_ny(ny),
      m_num_sub_locs(-1),
      m_ale_size(-1),
      m_lut_in_same_ale_mapping(nullptr),
      m_ff_in_same_ale_mapping(nullptr),
      m_atom_id_to_lab_map(nullptr),
      m_location_id_to_lab_map(nullptr) {
    if (!api || !api->m_fsyn_cdb_interface) RUVE_INTERNAL_ERROR("m_fsyn_cdb_interface");
    const int base_family = api ? api->get_base_family_code() : 0;
    if (!geometry_of_family(base_family, &m_num_sub_locs, &m_ale_size, &m_lut_in_same_ale_mapping,
                            &m_ff_in_same_ale_mapping)) {
        ruve_msg_debug("RUVE_CHIP_MAP: Unsupported base family...FSYN will not be run.");
    } else {
        if (is_pre_placement()) {
            m_num_sub_locs = 1;
            m_ale_size = 1;
            m_lut_in_same_ale_mapping = nullptr;
            m_ff_in_same_ale_mapping = nullptr;
        }
        alloc_and_init_chip_map();
        if (!m_atom_id_to_lab_map) RUVE_INTERNAL_ERROR("m_atom_id_to_lab_map");
        if (!m_location_id_to_lab_map) RUVE_INTERNAL_ERROR("m_location_id_to_lab_map");
    }
    RUVE_DEBUG.msg(100, "Constructed %s", "RUVE_CHIP_MAP");
}

RUVE_CHIP_MAP::RUVE_CHIP_MAP(const RUVE_CHIP_MAP& other)
    : m_fsyn_api(other.m_fsyn_api),
      m_nx(other.m_nx),
      m_ny(other.m_ny),
      m_num_sub_locs(other.m_num_sub_locs),
      m_ale_size(other.m_ale_size),
      m_lut_in_same_ale_mapping(other.m_lut_in_same_ale_mapping),
      m_ff_in_same_ale_mapping(other.m_ff_in_same_ale_mapping),
      m_atom_id_to_lab_map(nullptr),
      m_location_id_to_lab_map(nullptr) {
    // A map of an unsupported family stays without maps in its copy too.
    if (m_num_sub_locs == -1) return;
    alloc_and_init_chip_map();
    if (!m_location_id_to_lab_map) RUVE_INTERNAL_ERROR("m_location_id_to_lab_map");
    if (!m_atom_id_to_lab_map) RUVE_INTERNAL_ERROR("m_atom_id_to_lab_map");
    if (!other.m_location_id_to_lab_map || !m_atom_id_to_lab_map || !m_location_id_to_lab_map) return;
    // The same as recording every atom of `other` LAB by LAB, in ascending
    // location id and atom id, without a search per atom: the tables are
    // copied whole and the atom index is filled from them.
    for (const auto& lab : *other.m_location_id_to_lab_map) {
        if (lab.second->empty()) continue;
        for (const auto& entry : *lab.second)
            if (!verify_location(entry.second)) RUVE_INTERNAL_ERROR("verify_location( location )");
        RUVE_CHIP_MAP_LAB* copy = mem_new_wrapper<RUVE_CHIP_MAP_LAB>(__FILE__, *lab.second);
        m_location_id_to_lab_map->emplace_hint(m_location_id_to_lab_map->end(), lab.first, copy);
        if (lab.first >= 0 && static_cast<size_t>(lab.first) < m_lab_of_location_id.size())
            m_lab_of_location_id[lab.first] = copy;
        for (auto entry = copy->begin(); entry != copy->end(); ++entry) set_place_of_atom(entry->first, copy, entry);
    }
}

void RUVE_CHIP_MAP::assign(const RUVE_CHIP_MAP& other) {
    if (&other == this) return;
    m_fsyn_api = other.m_fsyn_api;
    m_nx = other.m_nx;
    m_ny = other.m_ny;
    m_num_sub_locs = other.m_num_sub_locs;
    m_ale_size = other.m_ale_size;
    m_lut_in_same_ale_mapping = other.m_lut_in_same_ale_mapping;
    m_ff_in_same_ale_mapping = other.m_ff_in_same_ale_mapping;
    if (m_num_sub_locs == -1) {
        free_chip_map();
        return;
    }
    if (!m_atom_id_to_lab_map || !m_location_id_to_lab_map) {
        free_chip_map();
        alloc_and_init_chip_map();
        if (!m_location_id_to_lab_map) RUVE_INTERNAL_ERROR("m_location_id_to_lab_map");
        if (!m_atom_id_to_lab_map) RUVE_INTERNAL_ERROR("m_atom_id_to_lab_map");
        if (!m_atom_id_to_lab_map || !m_location_id_to_lab_map) return;
    } else {
        const long long locations = m_nx > 0 && m_ny > 0 ? static_cast<long long>(m_nx) * m_ny : 0;
        m_lab_of_location_id.assign(static_cast<size_t>(locations), nullptr);
        m_place_of_atom_id.clear();
        m_atom_id_to_lab_map->clear();
        m_located_atoms = 0;
    }
    // The LAB tables in ascending location id, as the copy constructor takes
    // them (empty ones are left out): a table both maps hold is overwritten
    // in place, one only this map holds goes, one only `other` holds is copied.
    auto drop_lab = [this](LAB_INDEX::iterator it) {
        mem_delete_wrapper(it->second);
        return m_location_id_to_lab_map->erase(it);
    };
    auto mine = m_location_id_to_lab_map->begin();
    if (other.m_location_id_to_lab_map) {
        for (const auto& lab : *other.m_location_id_to_lab_map) {
            if (lab.second->empty()) continue;
            for (const auto& entry : *lab.second)
                if (!verify_location(entry.second)) RUVE_INTERNAL_ERROR("verify_location( location )");
            while (mine != m_location_id_to_lab_map->end() && mine->first < lab.first) mine = drop_lab(mine);
            RUVE_CHIP_MAP_LAB* table = nullptr;
            if (mine != m_location_id_to_lab_map->end() && mine->first == lab.first) {
                table = mine->second;
                *table = *lab.second;
                ++mine;
            } else {
                table = mem_new_wrapper<RUVE_CHIP_MAP_LAB>(__FILE__, *lab.second);
                m_location_id_to_lab_map->emplace_hint(mine, lab.first, table);
            }
            if (lab.first >= 0 && static_cast<size_t>(lab.first) < m_lab_of_location_id.size())
                m_lab_of_location_id[lab.first] = table;
            for (auto entry = table->begin(); entry != table->end(); ++entry)
                set_place_of_atom(entry->first, table, entry);
        }
    }
    while (mine != m_location_id_to_lab_map->end()) mine = drop_lab(mine);
}

RUVE_CHIP_MAP::~RUVE_CHIP_MAP() {
    free_chip_map();
    RUVE_DEBUG.msg(100, "Destroyed %s", "RUVE_CHIP_MAP");
}

void RUVE_CHIP_MAP::alloc_and_init_chip_map() {
    // A family without a geometry never gets maps: every query then answers
    // its neutral value.
    if (m_num_sub_locs == -1) return;
    if (m_atom_id_to_lab_map) RUVE_INTERNAL_ERROR("m_atom_id_to_lab_map == NULL");
    if (m_location_id_to_lab_map) RUVE_INTERNAL_ERROR("m_location_id_to_lab_map == NULL");
    free_chip_map();
    m_atom_id_to_lab_map = mem_new_wrapper<ATOM_INDEX>(__FILE__);
    m_location_id_to_lab_map = mem_new_wrapper<LAB_INDEX>(__FILE__);
    const long long locations = m_nx > 0 && m_ny > 0 ? static_cast<long long>(m_nx) * m_ny : 0;
    m_lab_of_location_id.assign(static_cast<size_t>(locations), nullptr);
    m_place_of_atom_id.clear();
    m_located_atoms = 0;
}

// Atom ids below this bound are indexed by the table; a larger id (not made
// by a netlist of this size) or a negative one goes to the ordered map.
static const int k_direct_atom_index_limit = RUVE_ID_TABLE<int>::TABLE_LIMIT;

const RUVE_CHIP_MAP::ATOM_PLACE* RUVE_CHIP_MAP::place_of_atom(int node_id) const {
    if (node_id >= 0 && node_id < k_direct_atom_index_limit) {
        const ATOM_PLACE* place = m_place_of_atom_id.find(node_id);
        return place && place->lab ? place : nullptr;
    }
    auto it = m_atom_id_to_lab_map->find(node_id);
    return it == m_atom_id_to_lab_map->end() ? nullptr : &it->second;
}

void RUVE_CHIP_MAP::set_place_of_atom(int node_id, RUVE_CHIP_MAP_LAB* lab, RUVE_CHIP_MAP_LAB::iterator entry) {
    ATOM_PLACE* place = nullptr;
    if (node_id >= 0 && node_id < k_direct_atom_index_limit) {
        place = &m_place_of_atom_id[node_id];
    } else {
        place = &(*m_atom_id_to_lab_map)[node_id];
    }
    if (!place->lab) ++m_located_atoms;
    place->lab = lab;
    place->entry = entry;
    place->location = entry->second;
}

void RUVE_CHIP_MAP::clear_place_of_atom(int node_id, ATOM_PLACE* place) {
    // A table entry is emptied where it was found; an id beyond the table
    // leaves the map.
    if (node_id >= 0 && node_id < k_direct_atom_index_limit)
        *place = ATOM_PLACE();
    else
        m_atom_id_to_lab_map->erase(node_id);
    --m_located_atoms;
}

void RUVE_CHIP_MAP::free_chip_map() {
    if (m_atom_id_to_lab_map || m_location_id_to_lab_map) RUVE_DEBUG.msg(100, "Freed %s", "RUVE_CHIP_MAP");
    if (m_location_id_to_lab_map) {
        for (auto& lab : *m_location_id_to_lab_map) mem_delete_wrapper(lab.second);
        mem_delete_wrapper(m_location_id_to_lab_map);
        m_location_id_to_lab_map = nullptr;
    }
    mem_delete_wrapper(m_atom_id_to_lab_map);
    m_atom_id_to_lab_map = nullptr;
    std::vector<RUVE_CHIP_MAP_LAB*>().swap(m_lab_of_location_id);
    m_place_of_atom_id = RUVE_ID_TABLE<ATOM_PLACE>();
    m_located_atoms = 0;
}

void RUVE_CHIP_MAP::reset_chip_map() {
    if (!maps_present()) return;
    for (auto& lab : *m_location_id_to_lab_map) lab.second->clear();
    m_atom_id_to_lab_map->clear();
    m_place_of_atom_id.clear();
    m_located_atoms = 0;
}

bool RUVE_CHIP_MAP::maps_present() const {
    if (m_atom_id_to_lab_map && m_location_id_to_lab_map) return true;
    RUVE_INTERNAL_ERROR("m_atom_id_to_lab_map");
    return false;
}

bool RUVE_CHIP_MAP::is_pre_placement() const {
    RUVE_EXPERT* expert = m_fsyn_api ? m_fsyn_api->get_fsyn_expert() : nullptr;
    return expert && expert->is_fsyn_running_pre_placement_fsyn();
}

int RUVE_CHIP_MAP::get_ale_table_cells() const {
    if (!m_lut_in_same_ale_mapping) return 0;
    return m_lut_in_same_ale_mapping == lut_in_same_ale_mapping_6 ? 6 : 4;
}

// ---------------------------------------------------------------------------
// Location conversions
// ---------------------------------------------------------------------------

bool RUVE_CHIP_MAP::verify_location(const RUVE_LOC& location) const {
    return location.x_loc >= 0 && location.x_loc < m_nx && location.y_loc >= 0 && location.y_loc < m_ny;
}

int RUVE_CHIP_MAP::convert_location_to_location_id(const RUVE_LOC& location) const {
    return get_lab_id(location.x_loc, location.y_loc);
}

int RUVE_CHIP_MAP::get_lab_id(int x, int y) const {
    // Wrapping arithmetic: a location far outside the grid (stored after its
    // report) must not overflow; inside the grid this is x * ny + y.
    return static_cast<int>(static_cast<unsigned>(x) * static_cast<unsigned>(m_ny) + static_cast<unsigned>(y));
}

RUVE_LOC RUVE_CHIP_MAP::convert_location_id_to_location(int location_id) const {
    RUVE_LOC location;
    if (m_ny <= 0) {
        RUVE_INTERNAL_ERROR("location.x_loc * m_ny + location.y_loc == location_id");
        return location;
    }
    location.x_loc = location_id / m_ny;
    location.y_loc = location_id % m_ny;
    if (convert_location_to_location_id(location) != location_id)
        RUVE_INTERNAL_ERROR("location.x_loc * m_ny + location.y_loc == location_id");
    return location;
}

const RUVE_CHIP_MAP_LAB* RUVE_CHIP_MAP::get_lab(int lab_id) const {
    if (m_location_id_to_lab_map) {
        auto it = m_location_id_to_lab_map->find(lab_id);
        if (it != m_location_id_to_lab_map->end()) return it->second;
    }
    RUVE_INTERNAL_ERROR("lab_map");
    return nullptr;
}

const RUVE_CHIP_MAP_LAB* RUVE_CHIP_MAP::find_lab_of_location(const RUVE_LOC& location) const {
    if (!verify_location(location)) RUVE_INTERNAL_ERROR("verify_location( location )");
    const int location_id = convert_location_to_location_id(location);
    if (location_id >= 0 && static_cast<size_t>(location_id) < m_lab_of_location_id.size())
        return m_lab_of_location_id[location_id];
    auto it = m_location_id_to_lab_map->find(location_id);
    return it == m_location_id_to_lab_map->end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

void RUVE_CHIP_MAP::set_node_location(int node_id, const RUVE_LOC& location) {
    if (!verify_location(location)) RUVE_INTERNAL_ERROR("verify_location( location )");
    if (!maps_present()) return;
    // The LAB table (made on first use), then the atom inside it: an atom
    // staying in its LAB only takes the new record, one changing LAB leaves
    // its old table.  Atoms recorded in ascending id order (a placement
    // handed over in node-list order, a new atom) go at the end of their
    // LAB without a search.
    const int location_id = convert_location_to_location_id(location);
    const bool in_grid = location_id >= 0 && static_cast<size_t>(location_id) < m_lab_of_location_id.size();
    RUVE_CHIP_MAP_LAB* lab_map = in_grid ? m_lab_of_location_id[location_id] : nullptr;
    if (!lab_map) {
        auto lab = m_location_id_to_lab_map->lower_bound(location_id);
        if (lab == m_location_id_to_lab_map->end() || lab->first != location_id)
            lab = m_location_id_to_lab_map->emplace_hint(lab, location_id, mem_new_wrapper<RUVE_CHIP_MAP_LAB>(__FILE__));
        lab_map = lab->second;
        if (in_grid) m_lab_of_location_id[location_id] = lab_map;
    }
    ATOM_PLACE* place = place_of_atom(node_id);
    if (place && place->lab == lab_map) {
        place->entry->second = location;
        place->location = location;
        return;
    }
    if (place) place->lab->erase(place->entry);
    RUVE_CHIP_MAP_LAB::iterator entry;
    if (lab_map->empty() || lab_map->rbegin()->first < node_id)
        entry = lab_map->emplace_hint(lab_map->end(), node_id, location);
    else
        entry = lab_map->insert_or_assign(node_id, location).first;
    set_place_of_atom(node_id, lab_map, entry);
}

void RUVE_CHIP_MAP::set_node_location_as_same(int node_id, int reference_node_id) {
    RUVE_LOC location;
    if (get_node_location(reference_node_id, &location)) {
        set_node_location(node_id, location);
        return;
    }
    RUVE_DEBUG.msg(0, "Error - could not find reference node location");
    RUVE_INTERNAL_ERROR("Error - could not find reference node location");
}

bool RUVE_CHIP_MAP::remove_node_location(int node_id) {
    if (!maps_present()) return false;
    ATOM_PLACE* place = place_of_atom(node_id);
    if (!place) return false;
    place->lab->erase(place->entry);
    clear_place_of_atom(node_id, place);
    return true;
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

bool RUVE_CHIP_MAP::get_node_location(int node_id, RUVE_LOC* location) const {
    if (!location) {
        RUVE_INTERNAL_ERROR("location");
        return false;
    }
    if (!maps_present()) {
        *location = RUVE_LOC();
        return false;
    }
    const ATOM_PLACE* place = place_of_atom(node_id);
    if (!place) {
        *location = RUVE_LOC();
        return false;
    }
    *location = place->location;
    if (!verify_location(*location)) RUVE_INTERNAL_ERROR("Error - retrieved invalid location");
    return true;
}

bool RUVE_CHIP_MAP::get_node_location(int node_id, int* x_loc, int* y_loc) const {
    int* outputs[4] = {x_loc, y_loc, nullptr, nullptr};
    return get_node_location_fields(node_id, outputs, 2, "x_loc_ptr && y_loc_ptr");
}

bool RUVE_CHIP_MAP::get_node_location(int node_id, int* x_loc, int* y_loc, int* sub_loc) const {
    int* outputs[4] = {x_loc, y_loc, sub_loc, nullptr};
    return get_node_location_fields(node_id, outputs, 3, "x_loc_ptr && y_loc_ptr && sub_loc_ptr");
}

bool RUVE_CHIP_MAP::get_node_location(int node_id, int* x_loc, int* y_loc, int* sub_loc,
                                      int* saved_info_index) const {
    int* outputs[4] = {x_loc, y_loc, sub_loc, saved_info_index};
    return get_node_location_fields(node_id, outputs, 4,
                                    "x_loc_ptr && y_loc_ptr && sub_loc_ptr && saved_info_index_ptr");
}

bool RUVE_CHIP_MAP::get_node_location_fields(int node_id, int* const outputs[4], int count,
                                             const char* outputs_condition) const {
    if (node_id == RUVE_OPEN) RUVE_INTERNAL_ERROR("node_id != RUVE_OPEN");
    for (int i = 0; i < count; ++i) {
        if (!outputs[i]) {
            ruve_report_internal_error(outputs_condition, __FILE__, __LINE__);
            return false;
        }
    }
    RUVE_LOC location;
    const bool found = get_node_location(node_id, &location);
    if (!found) RUVE_DEBUG.msg(0, "Warning - could not find location for node id %d", node_id);
    const int fields[4] = {location.x_loc, location.y_loc, location.sub_loc, location.saved_info_index};
    for (int i = 0; i < count; ++i) *outputs[i] = fields[i];
    return found;
}

int RUVE_CHIP_MAP::get_node_id_at_specific_location(const RUVE_LOC& location) const {
    if (!verify_location(location)) RUVE_INTERNAL_ERROR("verify_location( location )");
    if (location.sub_loc < 0) {
        RUVE_DEBUG.msg(0, "Warning - cannot get node at specific location with invalid sub location");
        return RUVE_OPEN;
    }
    if (!maps_present()) return RUVE_OPEN;
    auto lab = m_location_id_to_lab_map->find(convert_location_to_location_id(location));
    if (lab == m_location_id_to_lab_map->end()) return RUVE_OPEN;
    for (const auto& entry : *lab->second)
        if (entry.second.sub_loc == location.sub_loc) return entry.first;
    return RUVE_OPEN;
}

int RUVE_CHIP_MAP::get_number_of_nodes_at_location(const RUVE_LOC& location) const {
    if (!maps_present()) return 0;
    const RUVE_CHIP_MAP_LAB* lab = find_lab_of_location(location);
    return lab ? static_cast<int>(lab->size()) : 0;
}

int RUVE_CHIP_MAP::count_nodes_at_location(const RUVE_LOC& location,
                                           bool (*test)(RUVE_API*, CDB_ATOM_NODE*)) const {
    if (!maps_present()) return 0;
    const RUVE_CHIP_MAP_LAB* lab = find_lab_of_location(location);
    if (!lab) return 0;
    const int base_family = m_fsyn_api ? m_fsyn_api->get_base_family_code() : 0;
    switch (base_family) {
        case 51:
            return static_cast<int>(lab->size());
        case 6: case 12: case 13: case 27: case 38: case 39: case 43: case 45: case 46:
            break;
        default:
            RUVE_INTERNAL_ERROR("Error -- unknown family code");
            return 0;
    }
    int count = 0;
    for (const auto& entry : *lab) {
        CDB_ATOM_NODE* node = m_fsyn_api->get_atom_from_int_id(entry.first);
        if (!node) {
            RUVE_INTERNAL_ERROR("node");
            continue;
        }
        if (test(m_fsyn_api, node)) ++count;
    }
    return count;
}

int RUVE_CHIP_MAP::get_number_of_comb_nodes_at_location(const RUVE_LOC& location) const {
    return count_nodes_at_location(location, is_comb_atom);
}

int RUVE_CHIP_MAP::get_number_of_ff_nodes_at_location(const RUVE_LOC& location) const {
    return count_nodes_at_location(location, is_ff_atom);
}

bool RUVE_CHIP_MAP::get_vector_of_node_ids_at_location(const RUVE_LOC& location,
                                                       std::vector<int>* nodes_in_lab) const {
    if (!nodes_in_lab) {
        RUVE_INTERNAL_ERROR("nodes_in_lab");
        return false;
    }
    if (!maps_present()) return false;
    const RUVE_CHIP_MAP_LAB* lab = find_lab_of_location(location);
    if (!lab) return false;
    for (const auto& entry : *lab) nodes_in_lab->push_back(entry.first);
    return !nodes_in_lab->empty();
}

std::vector<int> RUVE_CHIP_MAP::get_vector_of_node_ids_at_location(const RUVE_LOC& location) const {
    std::vector<int> node_ids;
    get_vector_of_node_ids_at_location(location, &node_ids);
    return node_ids;
}

int RUVE_CHIP_MAP::get_number_labs_in_use() const {
    if (!maps_present()) return 0;
    int labs = 0;
    for (const auto& lab : *m_location_id_to_lab_map) {
        for (const auto& entry : *lab.second) {
            CDB_ATOM_NODE* node = m_fsyn_api ? m_fsyn_api->get_atom_from_int_id(entry.first) : nullptr;
            if (node && (is_comb_atom(m_fsyn_api, node) || is_ff_atom(m_fsyn_api, node))) {
                ++labs;
                break;
            }
        }
    }
    return labs;
}

int RUVE_CHIP_MAP::get_num_located_nodes() const {
    return m_atom_id_to_lab_map ? m_located_atoms : 0;
}

// ---------------------------------------------------------------------------
// ALE partners
// ---------------------------------------------------------------------------

int RUVE_CHIP_MAP::get_node_id_of_lut_in_same_ale(int node_id) const {
    if (is_pre_placement()) return get_carry_chain_partner(node_id);
    return get_node_id_in_same_ale(node_id, m_lut_in_same_ale_mapping, "lut");
}

int RUVE_CHIP_MAP::get_node_id_of_ff_in_same_ale(int node_id) const {
    if (is_pre_placement()) return RUVE_OPEN;
    return get_node_id_in_same_ale(node_id, m_ff_in_same_ale_mapping, "ff");
}

int RUVE_CHIP_MAP::get_node_id_in_same_ale(int node_id, const int* mapping, const char* kind) const {
    const bool is_lut = kind[0] == 'l';
    int answer = RUVE_OPEN;
    CDB_ATOM_NODE* node = m_fsyn_api ? m_fsyn_api->get_atom_from_int_id(node_id) : nullptr;
    RUVE_NET_UTIL* net_util = m_fsyn_api ? m_fsyn_api->get_fsyn_net_util() : nullptr;
    RUVE_LOC location;
    if (!node || !net_util || !net_util->is_lcell(node)) {
        RUVE_DEBUG.msg(0, "Warning - cannot query ale clustering for non-lcell nodes");
    } else if (!get_node_location(node_id, &location)) {
        RUVE_DEBUG.msg(0, "Warning - cannot query ale clustering without a valid location for the reference node");
    } else if (location.sub_loc < 0) {
        RUVE_DEBUG.msg(0, "Warning - cannot query ale clustering without an exact sublocation for the reference node");
    } else if (!mapping || m_ale_size <= 0) {
        // A map built while a pre-placement flow ran (or of a family without
        // ALE pairs) has no table to read.
        if (is_lut)
            RUVE_INTERNAL_ERROR("m_lut_in_same_ale_mapping");
        else
            RUVE_INTERNAL_ERROR("m_ff_in_same_ale_mapping");
    } else {
        const int ale_index = location.sub_loc / m_ale_size;
        const int ale_sub_loc = location.sub_loc % m_ale_size;
        RUVE_DEBUG.msg(100, "location sub_loc %d gets ale index %d and ale subloc %d", location.sub_loc, ale_index,
                       ale_sub_loc);
        const int partner = mapping[ale_sub_loc];
        RUVE_DEBUG.msg(100, "find %s sub loc %d", kind, partner);
        if (partner == RUVE_OPEN) {
            if (is_lut)
                RUVE_INTERNAL_ERROR("find_lut_ale_sub_loc != RUVE_OPEN");
            else
                RUVE_INTERNAL_ERROR("find_ff_ale_sub_loc != RUVE_OPEN");
        } else {
            RUVE_LOC target = location;
            target.sub_loc = partner + ale_index * m_ale_size;
            answer = get_node_id_at_specific_location(target);
        }
    }
    RUVE_DEBUG.msg(100, "node id at find %s sub loc %d", kind, answer);
    return answer;
}

int RUVE_CHIP_MAP::get_carry_chain_partner(int node_id) const {
    if (!m_fsyn_api) return RUVE_OPEN;
    CDB_ATOM_NODE* node = m_fsyn_api->get_atom_from_int_id(node_id);
    RUVE_NET_UTIL* net_util = m_fsyn_api->get_fsyn_net_util();
    if (!net_util) {
        RUVE_INTERNAL_ERROR("net_util");
        return RUVE_OPEN;
    }
    if (!node || !net_util->is_lcell(node) || !net_util->is_lcell_part_of_a_carry_chain(node)) return RUVE_OPEN;

    // Back to the first cell of the chain.  The visited set stops a walk
    // round a (malformed) cyclic chain.
    std::set<int> visited;
    CDB_ATOM_NODE* first = node;
    visited.insert(first->get_id());
    for (;;) {
        CDB_ATOM_ITERM* carry_in = connected_carry_input(first);
        CDB_ATOM_OTERM* source = carry_in ? carry_in->get_source() : nullptr;
        if (!source) break;
        CDB_ATOM_NODE* previous = source->get_my_node();
        if (!previous) {
            RUVE_INTERNAL_ERROR("node");
            RUVE_INTERNAL_ERROR("ref_idx >= 0");
            return RUVE_OPEN;
        }
        if (!visited.insert(previous->get_id()).second) break;
        first = previous;
    }

    // Forward through the chain, noting the queried atom's position.
    std::vector<int> chain;
    int ref_idx = -1;
    visited.clear();
    for (CDB_ATOM_NODE* cell = first; cell && visited.insert(cell->get_id()).second;) {
        if (cell == node) ref_idx = static_cast<int>(chain.size());
        chain.push_back(cell->get_id());
        CDB_ATOM_OTERM* carry_out = carry_output_with_fanout(cell);
        CDB_ATOM_ITERM* fanout = carry_out ? carry_out->get_first_fanout() : nullptr;
        cell = fanout ? fanout->get_my_node() : nullptr;
    }
    if (ref_idx < 0) {
        RUVE_INTERNAL_ERROR("ref_idx >= 0");
        return RUVE_OPEN;
    }
    if (ref_idx % 2 == 1) return chain[static_cast<size_t>(ref_idx - 1)];
    const size_t next = static_cast<size_t>(ref_idx) + 1;
    return next < chain.size() ? chain[next] : RUVE_OPEN;
}

// ---------------------------------------------------------------------------
// Dumps
// ---------------------------------------------------------------------------

void RUVE_CHIP_MAP::dump() const { dump_chip_map(); }

void RUVE_CHIP_MAP::dump_chip_map() const {
    RUVE_DEBUG.msg(0, "Dumping RUVE_CHIP_MAP:");
    if (!m_location_id_to_lab_map) return;
    for (const auto& lab : *m_location_id_to_lab_map) {
        const RUVE_LOC location = convert_location_id_to_location(lab.first);
        RUVE_DEBUG.msg(0, "\t LAB[%d,%d]", location.x_loc, location.y_loc);
        dump_lab_map(lab.second);
    }
}

void RUVE_CHIP_MAP::dump_lab_map(const RUVE_CHIP_MAP_LAB* lab_map) const {
    if (!lab_map) {
        RUVE_INTERNAL_ERROR("lab_map");
        return;
    }
    for (const auto& entry : *lab_map) {
        const RUVE_LOC& l = entry.second;
        RUVE_DEBUG.msg(0, "\t\t node %d (%d,%d,%d) %08x", entry.first, l.x_loc, l.y_loc, l.sub_loc,
                       static_cast<unsigned>(l.saved_info_index));
    }
}
