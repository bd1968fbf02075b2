// Placement model: the chip map (LAB grid, atom locations) and the region map
// of user placement regions.
//
// This file holds only what the host environment and the netlist-access layer
// need so far (construction from the host's grid, release, the regions'
// counters); the placement subsystem completes it.
#pragma once

#include <list>
#include <utility>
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

class RUVE_CHIP_MAP {
public:
    // A map of nx x ny LABs; needs the API's edit wrapper.
    RUVE_CHIP_MAP(RUVE_API* api, int nx, int ny);
    // A copy for a netlist state: the configuration of `other`, a grid of its
    // own (allocated when other's is), then every location of `other`, LAB by
    // LAB in ascending atom id.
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

    // ---- Atom locations (the least the netlist states need; the placement
    // model completes the chip map). ----
    // Whether the atom-id-to-LAB map exists (after alloc_and_init_chip_map).
    bool has_atom_id_to_lab_map() const { return m_allocated; }
    // x and y inside the grid.
    bool verify_location(const RUVE_LOC& location) const;
    // LAB id of a location: x * height + y.
    int get_lab_id(int x, int y) const { return x * m_ny + y; }
    // Records (or moves) the atom's location; "verify_location( location )"
    // when x or y lies outside the grid (nothing recorded).
    void set_node_location(int node_id, const RUVE_LOC& location);
    // The atom's location: true when it has one; otherwise every field -1
    // and false.
    bool get_node_location(int node_id, RUVE_LOC* location) const;
    // Forgets the atom's location; an atom without one changes nothing.
    void remove_node_location(int node_id);
    // Number of atoms with a location.
    int get_num_located_nodes() const { return m_num_located; }

private:
    // A LAB's atoms with their locations, in ascending atom id.
    typedef std::vector<std::pair<int, RUVE_LOC>> LAB_TABLE;

    RUVE_API* m_fsyn_api;
    int m_nx;
    int m_ny;
    bool m_allocated;
    std::vector<int> m_atom_id_to_lab;   // by atom id: LAB id, -1 for none
    int m_num_located;                   // atoms with a location
    std::vector<LAB_TABLE> m_lab_tables;  // per LAB: (atom id, location), ascending atom id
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
