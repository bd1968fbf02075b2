// Placement model: the chip map, the engine's own record of where each atom
// sits on the LAB grid (which LAB, and where inside it), with the LAB counts
// and the ALE partners the optimisations ask for.
//
// The host writes locations through the expert's hint entry points and every
// code path that creates an atom records the new atom here; nothing is read
// from the netlist database's placement.  The placement regions live in
// ruve_region_map.h, included here so that users of either find both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "db/ruve/ruve_region_map.h"
#include "suite/mem/mem_pool.h"

class CDB_ATOM_NODE;
class RUVE_API;

// Marks an unset location field or atom id.
constexpr int RUVE_OPEN = -1;

// A location: the LAB column and row, the position inside the LAB (or
// RUVE_OPEN when only the LAB is known) and a number the host attaches and the
// chip map only stores.  A fresh record has every field RUVE_OPEN.
struct RUVE_LOC {
    int x_loc = RUVE_OPEN;
    int y_loc = RUVE_OPEN;
    int sub_loc = RUVE_OPEN;
    int saved_info_index = RUVE_OPEN;
};

// The atoms placed in one LAB, ascending atom id: each atom's id and
// sub-location (the complete record is the chip map's, by atom id).  A LAB
// holds a few dozen atoms at most, so a sorted array from the memory pool
// serves every query and edit with a short search or shift and no node
// allocation.  A LAB has a table exactly while it holds an array; the array
// stays when the last atom leaves.
class RUVE_CHIP_MAP_LAB {
public:
    struct ENTRY {
        int id;
        int sub_loc;
    };

    RUVE_CHIP_MAP_LAB() = default;
    RUVE_CHIP_MAP_LAB(const RUVE_CHIP_MAP_LAB& other) { *this = other; }
    RUVE_CHIP_MAP_LAB(RUVE_CHIP_MAP_LAB&& other) noexcept { swap(other); }
    // The entries of `other` (and its having a table), in this table's own
    // array when that is large enough.
    RUVE_CHIP_MAP_LAB& operator=(const RUVE_CHIP_MAP_LAB& other);
    RUVE_CHIP_MAP_LAB& operator=(RUVE_CHIP_MAP_LAB&& other) noexcept {
        swap(other);
        return *this;
    }
    ~RUVE_CHIP_MAP_LAB() { release(); }

    const ENTRY* begin() const { return m_entries; }
    const ENTRY* end() const { return m_entries + m_size; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // Whether the LAB has a table (empty or not).
    bool exists() const { return m_capacity != 0; }

private:
    friend class RUVE_CHIP_MAP;

    // The entry of the atom, null when the table does not hold it.
    ENTRY* find(int id);
    // Adds an atom the table does not hold, in its place by id (at the end
    // without a search when its id is the largest); makes the table.
    void insert(int id, int sub_loc);
    // Takes the atom out; false when the table does not hold it.
    bool erase(int id);
    // Empties the table, which stays.
    void clear() { m_size = 0; }
    // Frees the array: the LAB has no table any more.
    void release();
    // Replaces the array by an empty one for `capacity` entries.
    void reallocate(uint32_t capacity);
    void swap(RUVE_CHIP_MAP_LAB& other) noexcept;

    ENTRY* m_entries = nullptr;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
};

class RUVE_CHIP_MAP {
public:
    // Partner tables, indexed by the sub-location inside an ALE: the
    // sub-location (inside the same ALE) of the LUT or register sharing the
    // ALE with the atom there, -1 for none.
    static const int lut_in_same_ale_mapping_4[4];
    static const int ff_in_same_ale_mapping_4[4];
    static const int lut_in_same_ale_mapping_6[6];
    static const int ff_in_same_ale_mapping_6[6];

    // A map of nx x ny LABs.  The base family of the API chooses the
    // sub-locations per LAB, the ALE size and the partner tables; while a
    // pre-placement flow runs every family gets one sub-location, ALE size 1
    // and no tables.  An unsupported family builds no maps.
    RUVE_CHIP_MAP(RUVE_API* api, int nx, int ny);
    // A copy for a netlist state: the geometry of `other` and every location
    // it holds (LAB tables left empty in `other` are not copied).
    RUVE_CHIP_MAP(const RUVE_CHIP_MAP& other);
    ~RUVE_CHIP_MAP();
    RUVE_CHIP_MAP& operator=(const RUVE_CHIP_MAP&) = delete;
    // Makes this map equal to what the copy constructor would make of
    // `other`, reusing the LAB tables and index entries it already holds, so
    // that restoring a saved state mostly overwrites instead of allocating.
    void assign(const RUVE_CHIP_MAP& other);

    // Creates both maps empty ("m_atom_id_to_lab_map == NULL" and
    // "m_location_id_to_lab_map == NULL" when one exists already; it is
    // replaced all the same).
    void alloc_and_init_chip_map();
    // Destroys every LAB table and both maps; safe without maps.
    void free_chip_map();
    // Empties every LAB table (the tables stay) and the atom-to-LAB map.
    void reset_chip_map();
    // The same as reset_chip_map.
    void clear_all_locations() { reset_chip_map(); }

    int get_width() const { return m_nx; }
    int get_height() const { return m_ny; }
    // True while the maps exist.
    bool is_allocated() const { return m_maps; }
    bool has_atom_id_to_lab_map() const { return m_maps; }
    // Sub-locations per LAB and per ALE (-1 for an unsupported family).
    int get_lab_capacity() const { return m_num_sub_locs; }
    int get_cells_per_ale() const { return m_ale_size; }
    // Entries of the partner tables (4 or 6), 0 when the map has none.
    int get_ale_table_cells() const;

    // ---- Location conversions
    // Whether (x_loc, y_loc) lies inside the grid; sub_loc is not tested.
    bool verify_location(const RUVE_LOC& location) const;
    // x_loc * ny + y_loc.
    int convert_location_to_location_id(const RUVE_LOC& location) const;
    // The LAB of a location id, sub_loc and saved_info_index RUVE_OPEN.
    RUVE_LOC convert_location_id_to_location(int location_id) const;
    int get_lab_id(int x, int y) const;
    // The LAB table of a location id; null (and "lab_map") when there is none.
    const RUVE_CHIP_MAP_LAB* get_lab(int lab_id) const;

    // ---- Writing
    // Records or moves the atom; the record is stored as given.  A location
    // outside the grid is reported ("verify_location( location )") and stored.
    void set_node_location(int node_id, const RUVE_LOC& location);
    // Gives the atom the complete location record of the reference atom.
    void set_node_location_as_same(int node_id, int reference_node_id);
    // True when the atom had a location, which is forgotten; its LAB table stays.
    bool remove_node_location(int node_id);

    // ---- Reading
    // The atom's location: true when it has one; otherwise every field is
    // RUVE_OPEN and the answer is false.
    bool get_node_location(int node_id, RUVE_LOC* location) const;
    // Field-wise forms; every output is required.  Without a location every
    // output is RUVE_OPEN and a warning line is traced.
    bool get_node_location(int node_id, int* x_loc, int* y_loc) const;
    bool get_node_location(int node_id, int* x_loc, int* y_loc, int* sub_loc) const;
    bool get_node_location(int node_id, int* x_loc, int* y_loc, int* sub_loc, int* saved_info_index) const;
    // The smallest atom id at the sub-location of the LAB, or RUVE_OPEN.
    int get_node_id_at_specific_location(const RUVE_LOC& location) const;
    // Atoms, combinational cells and registers in the LAB of the location.
    int get_number_of_nodes_at_location(const RUVE_LOC& location) const;
    int get_number_of_comb_nodes_at_location(const RUVE_LOC& location) const;
    int get_number_of_ff_nodes_at_location(const RUVE_LOC& location) const;
    // Appends the LAB's atom ids in ascending order; true when the vector
    // then holds at least one id, false when the LAB has no table.
    bool get_vector_of_node_ids_at_location(const RUVE_LOC& location, std::vector<int>* nodes_in_lab) const;
    // The LAB's atom ids in ascending order.
    std::vector<int> get_vector_of_node_ids_at_location(const RUVE_LOC& location) const;
    // LABs holding at least one combinational cell or register.
    int get_number_labs_in_use() const;
    // The LUT or register sharing the atom's ALE, or RUVE_OPEN.  Before
    // placement the LUT partner is the carry-chain neighbour and there is no
    // register partner.
    int get_node_id_of_lut_in_same_ale(int node_id) const;
    int get_node_id_of_ff_in_same_ale(int node_id) const;
    // Number of atoms with a location.
    int get_num_located_nodes() const;
    // Starts fetching the atom's location record into the cache, for a
    // caller that asks for it after other work; reads and changes nothing.
    void prefetch_node_location(int node_id) const;

    // ---- Debug output (trace level 0)
    void dump() const;
    void dump_chip_map() const;
    void dump_lab_map(const RUVE_CHIP_MAP_LAB* lab_map) const;

private:
    // Whether the maps exist; reports "m_atom_id_to_lab_map" otherwise.
    bool maps_present() const;
    // The LAB table of a location id, null when the LAB has none.
    const RUVE_CHIP_MAP_LAB* table_of_lab(int location_id) const;
    RUVE_CHIP_MAP_LAB* table_of_lab(int location_id) {
        return const_cast<RUVE_CHIP_MAP_LAB*>(static_cast<const RUVE_CHIP_MAP*>(this)->table_of_lab(location_id));
    }
    // The LAB table of the location's LAB, null when there is none; reports a
    // location outside the grid.
    const RUVE_CHIP_MAP_LAB* find_lab_of_location(const RUVE_LOC& location) const;
    // Calls visit(location id, table) for each LAB with a table, in
    // ascending location id.
    template <class VISIT>
    void for_each_lab(VISIT visit) const;
    // Makes the LAB tables and the atom places those of `other` (which has
    // maps and this map's geometry): a LAB that holds atoms in `other` gets
    // its entries (in the table it has, when large enough), every other LAB
    // loses its table.
    void take_locations_of(const RUVE_CHIP_MAP& other);
    // Counts the LAB's atoms that pass `test` (reporting atom ids without an atom).
    int count_nodes_at_location(const RUVE_LOC& location, bool (*test)(RUVE_API*, CDB_ATOM_NODE*)) const;
    // The ALE partner after placement from one of the partner tables.
    int get_node_id_in_same_ale(int node_id, const int* mapping, const char* kind) const;
    // The carry-chain neighbour paired with the atom before placement.
    int get_carry_chain_partner(int node_id) const;
    bool is_pre_placement() const;
    // Shared body of the field-wise get_node_location forms: the first
    // `count` outputs are required ("outputs_condition" when one is missing).
    bool get_node_location_fields(int node_id, int* const outputs[4], int count, const char* outputs_condition) const;

    RUVE_API* m_fsyn_api;
    int m_nx;
    int m_ny;
    int m_num_sub_locs;
    int m_ale_size;
    const int* m_lut_in_same_ale_mapping;
    const int* m_ff_in_same_ale_mapping;
    // Whether the maps exist (between alloc_and_init_chip_map and
    // free_chip_map).
    bool m_maps = false;
    // The complete location record of a located atom; its LAB is the one of
    // the record's location id.
    struct ATOM_PLACE {
        RUVE_LOC location;
        bool located = false;
    };
    // The places of the dense atom ids (from 0 below PLACE_TABLE_LIMIT) in
    // blocks of consecutive ids, each made the first time one of its atoms
    // is located.  The flag sits beside the record, so a lookup reads one
    // place, and a block counts its located atoms, so that copies skip the
    // blocks without any.  New atoms come with ascending ids after every
    // restore: recording them never moves or refills the places already kept.
    // A block is small (256 places, 5 kB): every netlist state keeps a copy
    // of the map, and a state of a small netlist would otherwise carry a
    // whole large block of mostly empty places.
    static constexpr int PLACE_TABLE_LIMIT = 1 << 24;
    static constexpr int PLACE_BLOCK_BITS = 8;
    struct PLACE_BLOCK {
        ATOM_PLACE places[size_t(1) << PLACE_BLOCK_BITS];
        int located = 0;
    };
    std::vector<std::unique_ptr<PLACE_BLOCK>> m_place_blocks;
    // The place of a located atom with an id outside the blocks (negative,
    // or not made by a netlist of this size).
    std::map<int, ATOM_PLACE> m_place_of_far_atom;
    // Empties every place.
    void clear_places();
    // Number of located atoms.
    int m_located_atoms = 0;
    // The LAB tables by location id inside the grid, and by location id for
    // a location outside it (reported when recorded, and kept all the same).
    std::vector<RUVE_CHIP_MAP_LAB, MEM_HUGE_ALLOCATOR<RUVE_CHIP_MAP_LAB>> m_labs;
    std::map<int, RUVE_CHIP_MAP_LAB> m_far_labs;
    // The place of an atom, null when not located (the maps exist).
    const ATOM_PLACE* place_of_atom(int node_id) const;
    ATOM_PLACE* place_of_atom(int node_id) {
        return const_cast<ATOM_PLACE*>(static_cast<const RUVE_CHIP_MAP*>(this)->place_of_atom(node_id));
    }
    // Records the atom's location in its place, counting a newly located atom.
    void set_place_of_atom(int node_id, const RUVE_LOC& location);
    // Forgets the place of a located atom: `place` is its place (from
    // place_of_atom).
    void clear_place_of_atom(int node_id, ATOM_PLACE* place);
};
