// Placement model: the chip map (LAB grid, atom locations) and the region map
// of user placement regions.
//
// This file holds what the host environment, the netlist-access layer and the
// net utilities need (construction from the host's grid with the family's LAB
// configuration, atom locations per LAB, copies for netlist states, the
// regions' counters); the placement subsystem completes it.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

class CDB_ATOM_NODE;
class RUVE_API;
class RUVE_ENV;

// A location: x, y, sub-location and the saved-information index; -1 in every
// field means no location.
struct RUVE_LOC {
    int x_loc = -1;
    int y_loc = -1;
    int sub_loc = -1;
    int saved_info_index = -1;
};

// The atoms placed in one LAB: atom id to location, in ascending atom id.
typedef std::map<int, RUVE_LOC> RUVE_CHIP_MAP_LAB;

class RUVE_CHIP_MAP {
public:
    // A map of nx x ny LABs; needs the API's edit wrapper.  Chooses the LAB
    // capacity and the cells per ALE of the base family (both 1 while a
    // pre-placement flow runs); an unsupported family builds no maps.
    RUVE_CHIP_MAP(RUVE_API* api, int nx, int ny);
    // A copy for a netlist state: the configuration of `other`, a grid of its
    // own, then every location of `other` (LAB by LAB, ascending atom id).
    RUVE_CHIP_MAP(const RUVE_CHIP_MAP& other);
    ~RUVE_CHIP_MAP();
    RUVE_CHIP_MAP& operator=(const RUVE_CHIP_MAP&) = delete;

    // Allocates the grid for the configured size, empty.
    void alloc_and_init_chip_map();
    // Frees the grids (called by the API before deleting the map).
    void free_chip_map();

    int get_width() const { return m_nx; }
    int get_height() const { return m_ny; }
    bool is_allocated() const { return m_allocated; }
    int get_lab_capacity() const { return m_lab_capacity; }
    int get_cells_per_ale() const { return m_cells_per_ale; }
    // Cells of the ALE mapping tables (4 or 6), 0 when the family has none.
    int get_ale_table_cells() const { return m_ale_table_cells; }
    // False when the family is not supported (no maps were built).
    bool has_atom_id_to_lab_map() const { return m_has_maps; }

    // Whether (x, y) lies inside the grid.
    bool verify_location(const RUVE_LOC& location) const;
    // The LAB index of a location inside the grid: x * ny + y.
    int get_lab_id(int x, int y) const { return x * m_ny + y; }
    // The atoms of a LAB; null (and "lab_map") when the index holds no table.
    const RUVE_CHIP_MAP_LAB* get_lab(int lab_id) const;

    // Records (or moves) the atom's location; a location outside the grid is
    // reported ("verify_location( location )") and not recorded.
    void set_node_location(int node_id, const RUVE_LOC& location);
    // The atom's location: true when it has one (inside the grid); otherwise
    // every field is -1 and the answer is false.
    bool get_node_location(int node_id, RUVE_LOC* location) const;
    // Forgets the atom's location; an atom without one changes nothing.
    void remove_node_location(int node_id);
    // The atoms placed at (x, y) of `location`, ascending.
    std::vector<int> get_vector_of_node_ids_at_location(const RUVE_LOC& location) const;
    // The other LUT of the atom's ALE, -1 when there is none.
    int get_node_id_of_lut_in_same_ale(int node_id) const;
    // Empties every LAB and the atom-to-LAB map ("m_atom_id_to_lab_map" when
    // the family has no maps).
    void clear_all_locations();
    // Number of atoms with a location.
    int get_num_located_nodes() const { return static_cast<int>(m_atom_id_to_lab_map.size()); }

private:
    RUVE_API* m_fsyn_api;
    int m_nx;
    int m_ny;
    bool m_allocated;
    // Configuration (taken over by a copy).
    int m_base_family;
    int m_lab_capacity;
    int m_cells_per_ale;
    int m_ale_table_cells;
    bool m_has_maps;
    // Location id (x * ny + y) to LAB; a null entry holds no table.
    std::vector<std::unique_ptr<RUVE_CHIP_MAP_LAB>> m_location_id_to_lab_map;
    // Atom id to the LAB index holding it.
    std::unordered_map<int, int> m_atom_id_to_lab_map;
};

// A user placement region with its fill counters.
class RUVE_REGION {
public:
    virtual ~RUVE_REGION() = default;
    // True when the atom belongs to the region.
    virtual bool is_node_in_region(CDB_ATOM_NODE*) { return false; }

    int m_num_luts = 0;
    int m_num_registers = 0;
};

class RUVE_REGION_MAP {
public:
    RUVE_REGION_MAP(RUVE_ENV* env, RUVE_API* api);
    ~RUVE_REGION_MAP();
    RUVE_REGION_MAP(const RUVE_REGION_MAP&) = delete;
    RUVE_REGION_MAP& operator=(const RUVE_REGION_MAP&) = delete;

    // False for every atom.
    bool is_node_in_full_region(CDB_ATOM_NODE* node) const;
    std::list<RUVE_REGION*>& get_regions() { return m_regions; }

private:
    RUVE_ENV* m_ruve_env;
    RUVE_API* m_fsyn_api;
    std::list<RUVE_REGION*> m_regions;  // owned
};
