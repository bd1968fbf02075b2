/*
 * Keeps two records of a placement in step: a table of atom ids per LAB, sorted by id, and a place
 * per atom id holding the full location. Writes change both, and the location in an atom's place
 * tells which LAB table lists it. Construction fixes the ALE size and partner tables from the base
 * family and the flow phase. Partner queries then turn a sub-location into that of the partner and
 * search the same LAB, or walk the carry chain before placement. Copying and assigning carry a
 * whole state over, and a map that was not allocated answers with neutral values.
 */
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

// Read together with the register table below: the LUT table yields just 0 and 2, the register
// table just 1 and 3. From position 0 the other LUT is at 2 and the register at 1; from position 3
// the LUT is at 2 and the other register at 1. No entry names its own position.
const int RUVE_CHIP_MAP::lut_in_same_ale_mapping_4[4] = {2, 0, 0, 2};
const int RUVE_CHIP_MAP::ff_in_same_ale_mapping_4[4] = {1, 3, 3, 1};
// Positions 0 to 2 and 3 to 5 form two halves. Positions 0 and 3 name each other, while 1 and 2
// lead to 0, and 4 and 5 lead to 3.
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
    // The four-cell tables and ALE size set above are the defaults, so a case returning true
    // directly keeps them unless it overrides them. Cases that leave by break lose the tables
    // below.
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
            // Leaves by break, not by return, so that the tables are cleared: with an ALE size of
            // 1 there is no second position to pair with.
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

// The unused API parameter gives this test the signature count_nodes_at_location expects, the same
// as is_ff_atom.
bool is_comb_atom(RUVE_API*, CDB_ATOM_NODE* node) { return node->is_lcell_comb(); }

bool is_ff_atom(RUVE_API* api, CDB_ATOM_NODE* node) {
    // Without a net utility no atom counts as a register, so the register counts come out as zero
    // instead of failing.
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

// ---------------------------------------------------------------------------
// LAB tables
// ---------------------------------------------------------------------------

namespace {

// Entries an array holds: at least two, and as many as fill the pool's
// 16-byte granules.
uint32_t capacity_for(size_t entries) {
    // Rounds up to an even count, two 8-byte entries filling one granule: 0 and 1 give 2, 3 gives
    // 4, 4 stays 4, 5 gives 6.
    return static_cast<uint32_t>(std::max<size_t>(2, (entries + 1) & ~size_t(1)));
}

bool entry_id_less(const RUVE_CHIP_MAP_LAB::ENTRY& entry, int id) { return entry.id < id; }

}  // namespace

// A source that has a table but no atoms still gives this LAB a table, while a source without one
// takes it away. The array is replaced only when it is missing or too small, and its old entries
// may be dropped first because all of them are overwritten.
RUVE_CHIP_MAP_LAB& RUVE_CHIP_MAP_LAB::operator=(const RUVE_CHIP_MAP_LAB& other) {
    if (&other == this) return *this;
    if (!other.exists()) {
        release();
        return *this;
    }
    if (!exists() || m_capacity < other.m_size) reallocate(capacity_for(other.m_size));
    std::copy(other.begin(), other.end(), m_entries);
    m_size = other.m_size;
    return *this;
}

// Binary search, which relies on the ascending id order that insert and erase keep. An empty table
// gives an empty range and so null.
RUVE_CHIP_MAP_LAB::ENTRY* RUVE_CHIP_MAP_LAB::find(int id) {
    ENTRY* const last = m_entries + m_size;
    ENTRY* const it = std::lower_bound(m_entries, last, id, entry_id_less);
    return it != last && it->id == id ? it : nullptr;
}

// The id must not be in the table yet, since nothing here looks for a duplicate.
// RUVE_CHIP_MAP::set_node_location ensures this by consulting the atom's place first.
void RUVE_CHIP_MAP_LAB::insert(int id, int sub_loc) {
    if (m_size == m_capacity) {
        // Grows through a second table because reallocate discards the entries of the one it is
        // called on. After the swap, `grown` owns the old array and frees it at the end of this
        // block. Capacity goes 0, 2, 4, 8 and so on.
        RUVE_CHIP_MAP_LAB grown;
        grown.reallocate(capacity_for(size_t(m_size) * 2));
        std::copy(begin(), end(), grown.m_entries);
        grown.m_size = m_size;
        swap(grown);
    }
    // Taken after the growth step, which may have changed m_entries.
    ENTRY* const last = m_entries + m_size;
    ENTRY* at = last;
    if (m_size != 0 && last[-1].id > id) {
        at = std::lower_bound(m_entries, last, id, entry_id_less);
        // The ranges overlap with the target one entry higher, so the copy has to run from the
        // back. Inserting 5 into 3, 7, 9 moves 9, then 7, up one slot and leaves the second slot
        // for 5.
        std::copy_backward(at, last, last + 1);
    }
    at->id = id;
    at->sub_loc = sub_loc;
    ++m_size;
}

bool RUVE_CHIP_MAP_LAB::erase(int id) {
    ENTRY* const at = find(id);
    if (!at) return false;
    // Closes the gap by shifting the later entries down, which keeps the ids ascending. Entry
    // pointers and iterators at or after the gap no longer refer to the same atoms.
    std::copy(at + 1, m_entries + m_size, at);
    --m_size;
    return true;
}

void RUVE_CHIP_MAP_LAB::release() {
    // The pool is given the size along with the pointer, so m_capacity must still be the count
    // reallocate asked for; it is zeroed only afterwards.
    MEM_POOL::release(m_entries, m_capacity * sizeof(ENTRY));
    m_entries = nullptr;
    m_size = 0;
    m_capacity = 0;
}

// The new array holds no valid entries and m_size is 0 after the release, so a caller has to fill
// the array and then set m_size itself. Anything read from the old array must have been copied out
// before.
void RUVE_CHIP_MAP_LAB::reallocate(uint32_t capacity) {
    release();
    m_entries = static_cast<ENTRY*>(MEM_POOL::allocate(capacity * sizeof(ENTRY)));
    m_capacity = capacity;
}

// Ownership of the arrays changes hands without copying. Move assignment relies on this too, so
// the moved-from table holds the target's former array until it is itself released or destroyed.
void RUVE_CHIP_MAP_LAB::swap(RUVE_CHIP_MAP_LAB& other) noexcept {
    std::swap(m_entries, other.m_entries);
    std::swap(m_size, other.m_size);
    std::swap(m_capacity, other.m_capacity);
}

// ---------------------------------------------------------------------------
// The map
// ---------------------------------------------------------------------------

RUVE_CHIP_MAP::RUVE_CHIP_MAP(RUVE_API* api, int nx, int ny)
    : m_fsyn_api(api),
      m_nx(nx),
      m_ny(ny),
      m_num_sub_locs(-1),
      m_ale_size(-1),
      m_lut_in_same_ale_mapping(nullptr),
      m_ff_in_same_ale_mapping(nullptr) {
    if (!api || !api->m_fsyn_cdb_interface) RUVE_INTERNAL_ERROR("m_fsyn_cdb_interface");
    // A null API falls back to code 0, which no case of geometry_of_family lists, so the map ends
    // up like that of an unsupported family, with both sizes at -1.
    const int base_family = api ? api->get_base_family_code() : 0;
    if (!geometry_of_family(base_family, &m_num_sub_locs, &m_ale_size, &m_lut_in_same_ale_mapping,
                            &m_ff_in_same_ale_mapping)) {
        ruve_msg_debug("RUVE_CHIP_MAP: Unsupported base family...FSYN will not be run.");
    } else {
        // Tested only for a supported family, so the pre-placement values never hide the -1 that
        // marks an unsupported one. The choice is made once: a map built in this phase keeps its
        // null tables even after the phase has ended.
        if (is_pre_placement()) {
            m_num_sub_locs = 1;
            m_ale_size = 1;
            m_lut_in_same_ale_mapping = nullptr;
            m_ff_in_same_ale_mapping = nullptr;
        }
        alloc_and_init_chip_map();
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
      m_ff_in_same_ale_mapping(other.m_ff_in_same_ale_mapping) {
    // A map of an unsupported family stays without maps in its copy too.
    if (m_num_sub_locs == -1) return;
    // The copy gets maps even when `other` has had its own freed; it is then allocated but empty.
    // m_maps starts out false here, so the allocation does not report maps that exist already.
    alloc_and_init_chip_map();
    if (other.m_maps) take_locations_of(other);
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
    // The stored geometry alone decides this, as in the copy constructor, so the sizes have to be
    // taken over before the test.
    if (m_num_sub_locs == -1) {
        free_chip_map();
        return;
    }
    if (!m_maps) {
        alloc_and_init_chip_map();
    } else {
        // The tables of the LABs inside the (possibly new) grid stay for
        // take_locations_of to overwrite.
        const long long locations = m_nx > 0 && m_ny > 0 ? static_cast<long long>(m_nx) * m_ny : 0;
        // With a different grid height, a kept table now stands under an id that means another
        // LAB. That does no harm because each branch below overwrites or releases every table in
        // m_labs.
        m_labs.resize(static_cast<size_t>(locations));
    }
    if (other.m_maps) {
        take_locations_of(other);
    } else {
        // The source has a geometry but no maps, and its copy would be allocated and empty. Tables
        // are released, not cleared, because a fresh copy has none.
        for (RUVE_CHIP_MAP_LAB& lab : m_labs) lab.release();
        m_far_labs.clear();
        clear_places();
    }
}

// Needs this map's geometry set and m_labs sized for it beforehand. It replaces everything held so
// far, so what this map recorded earlier does not survive.
void RUVE_CHIP_MAP::take_locations_of(const RUVE_CHIP_MAP& other) {
    // The LAB tables: arrays copied whole.
    for (size_t i = 0; i < m_labs.size(); ++i) {
        const RUVE_CHIP_MAP_LAB* from = i < other.m_labs.size() ? &other.m_labs[i] : nullptr;
        // An emptied table in the source does not count: the LAB here ends up without one, so
        // get_lab reports it although it returned an empty table in the source.
        if (from && !from->empty())
            m_labs[i] = *from;
        else
            m_labs[i].release();
    }
    m_far_labs.clear();
    for (const auto& lab : other.m_far_labs)
        if (!lab.second.empty()) m_far_labs[lab.first] = lab.second;
    // The places: each block holding located atoms copied whole, every other
    // block dropped (new atoms take fresh ids, so after a restore the blocks
    // of the atoms made since the state was saved would only be cleared for
    // nothing).  Every record is checked as recording it would check it.
    auto check = [this](const ATOM_PLACE& place) {
        if (place.located && !verify_location(place.location)) RUVE_INTERNAL_ERROR("verify_location( location )");
    };
    // The block list only grows here. Blocks beyond the end of the source's list are reset in the
    // loop, so their atoms become unlocated without the list having to shrink.
    if (m_place_blocks.size() < other.m_place_blocks.size()) m_place_blocks.resize(other.m_place_blocks.size());
    for (size_t b = 0; b < m_place_blocks.size(); ++b) {
        const PLACE_BLOCK* from = b < other.m_place_blocks.size() ? other.m_place_blocks[b].get() : nullptr;
        std::unique_ptr<PLACE_BLOCK>& block = m_place_blocks[b];
        if (from && from->located != 0) {
            // An existing block is overwritten in place, which saves an allocation when a state is
            // restored over a similar one. The block's own count of located atoms comes along with
            // its places.
            if (block)
                *block = *from;
            else
                block.reset(new PLACE_BLOCK(*from));
            for (const ATOM_PLACE& place : block->places) check(place);
        } else {
            block.reset();
        }
    }
    m_place_of_far_atom = other.m_place_of_far_atom;
    for (const auto& place : m_place_of_far_atom) check(place.second);
    // The total can be taken over as it is, because the blocks left out hold no located atoms.
    m_located_atoms = other.m_located_atoms;
}

void RUVE_CHIP_MAP::clear_places() {
    m_place_blocks.clear();
    m_place_of_far_atom.clear();
    m_located_atoms = 0;
}

RUVE_CHIP_MAP::~RUVE_CHIP_MAP() {
    free_chip_map();
    RUVE_DEBUG.msg(100, "Destroyed %s", "RUVE_CHIP_MAP");
}

void RUVE_CHIP_MAP::alloc_and_init_chip_map() {
    // A family without a geometry never gets maps: every query then answers
    // its neutral value.
    if (m_num_sub_locs == -1) return;
    // Reports that maps exist already, then goes on to discard them below: the caller gets an
    // empty map in either case.
    if (m_maps) {
        RUVE_INTERNAL_ERROR("m_atom_id_to_lab_map == NULL");
        RUVE_INTERNAL_ERROR("m_location_id_to_lab_map == NULL");
    }
    free_chip_map();
    // Widened before multiplying so that the product cannot overflow an int. A grid with a zero or
    // negative side has no LABs inside it, and verify_location then rejects every location.
    const long long locations = m_nx > 0 && m_ny > 0 ? static_cast<long long>(m_nx) * m_ny : 0;
    m_labs.resize(static_cast<size_t>(locations));
    m_maps = true;
}

// The upper bits of the id choose the block and the low eight the place in it: id 1000 is in block
// 3 at place 232, as 3 * 256 + 232 = 1000. The pointer stays good while other atoms are recorded,
// since growing the block list moves only the pointers to the blocks.
const RUVE_CHIP_MAP::ATOM_PLACE* RUVE_CHIP_MAP::place_of_atom(int node_id) const {
    if (node_id >= 0 && node_id < PLACE_TABLE_LIMIT) {
        const size_t b = static_cast<size_t>(node_id) >> PLACE_BLOCK_BITS;
        if (b >= m_place_blocks.size() || !m_place_blocks[b]) return nullptr;
        const ATOM_PLACE& place = m_place_blocks[b]->places[node_id & ((1 << PLACE_BLOCK_BITS) - 1)];
        // The flag decides, not the record: an atom removed from a block leaves its old location
        // behind.
        return place.located ? &place : nullptr;
    }
    auto it = m_place_of_far_atom.find(node_id);
    return it == m_place_of_far_atom.end() ? nullptr : &it->second;
}

void RUVE_CHIP_MAP::prefetch_node_location(int node_id) const {
    // Ids outside the blocks are skipped, since finding them takes a walk through the map. Missing
    // maps are not reported, as this is merely a hint.
    if (!m_maps || node_id < 0 || node_id >= PLACE_TABLE_LIMIT) return;
    const size_t b = static_cast<size_t>(node_id) >> PLACE_BLOCK_BITS;
    if (b < m_place_blocks.size() && m_place_blocks[b])
        __builtin_prefetch(&m_place_blocks[b]->places[node_id & ((1 << PLACE_BLOCK_BITS) - 1)]);
}

// Touches the atom's place and the counts only. The caller has to update the LAB tables itself, or
// the two records disagree.
void RUVE_CHIP_MAP::set_place_of_atom(int node_id, const RUVE_LOC& location) {
    ATOM_PLACE* place = nullptr;
    if (node_id >= 0 && node_id < PLACE_TABLE_LIMIT) {
        const size_t b = static_cast<size_t>(node_id) >> PLACE_BLOCK_BITS;
        if (b >= m_place_blocks.size()) m_place_blocks.resize(b + 1);
        if (!m_place_blocks[b]) m_place_blocks[b].reset(new PLACE_BLOCK());
        place = &m_place_blocks[b]->places[node_id & ((1 << PLACE_BLOCK_BITS) - 1)];
        // Both counters look at the old flag, so they must come before it is set. Recording an
        // atom that is already located changes neither.
        if (!place->located) ++m_place_blocks[b]->located;
    } else {
        place = &m_place_of_far_atom[node_id];
    }
    if (!place->located) ++m_located_atoms;
    place->located = true;
    place->location = location;
}

// The atom must be located, or the counts drop too far. For an id beyond the blocks, `place`
// points into the entry erased here and must not be used afterwards.
void RUVE_CHIP_MAP::clear_place_of_atom(int node_id, ATOM_PLACE* place) {
    // A block's place is emptied where it was found; an id beyond the blocks
    // leaves the map.
    if (node_id >= 0 && node_id < PLACE_TABLE_LIMIT) {
        place->located = false;
        --m_place_blocks[static_cast<size_t>(node_id) >> PLACE_BLOCK_BITS]->located;
    } else {
        m_place_of_far_atom.erase(node_id);
    }
    --m_located_atoms;
}

void RUVE_CHIP_MAP::free_chip_map() {
    if (m_maps) RUVE_DEBUG.msg(100, "Freed %s", "RUVE_CHIP_MAP");
    m_maps = false;
    // Swapping with an empty temporary gives the memory back, where clear() would keep the
    // capacity. reset_chip_map is the one to use when the map will be filled again.
    decltype(m_labs)().swap(m_labs);
    m_far_labs.clear();
    std::vector<std::unique_ptr<PLACE_BLOCK>>().swap(m_place_blocks);
    m_place_of_far_atom.clear();
    m_located_atoms = 0;
}

void RUVE_CHIP_MAP::reset_chip_map() {
    if (!maps_present()) return;
    // The tables keep their arrays, so afterwards these LABs still count as having a table and
    // get_lab returns an empty one for them.
    for (RUVE_CHIP_MAP_LAB& lab : m_labs) lab.clear();
    for (auto& lab : m_far_labs) lab.second.clear();
    clear_places();
}

const RUVE_CHIP_MAP_LAB* RUVE_CHIP_MAP::table_of_lab(int location_id) const {
    const RUVE_CHIP_MAP_LAB* lab = nullptr;
    if (location_id >= 0 && static_cast<size_t>(location_id) < m_labs.size()) {
        lab = &m_labs[static_cast<size_t>(location_id)];
    } else {
        auto it = m_far_labs.find(location_id);
        if (it != m_far_labs.end()) lab = &it->second;
    }
    // Every LAB inside the grid has a slot in m_labs, but a slot without an array counts as no
    // table, just like an id missing from the far map.
    return lab && lab->exists() ? lab : nullptr;
}

template <class VISIT>
void RUVE_CHIP_MAP::for_each_lab(VISIT visit) const {
    // Location ids outside the grid: the negative ones come first.
    auto far = m_far_labs.begin();
    // One iterator runs through the far map in two parts. Its ids are either negative or past the
    // end of m_labs, so visiting the negatives, the grid and then the rest gives ascending order
    // without a merge.
    for (; far != m_far_labs.end() && far->first < 0; ++far)
        if (far->second.exists()) visit(far->first, far->second);
    for (size_t i = 0; i < m_labs.size(); ++i)
        if (m_labs[i].exists()) visit(static_cast<int>(i), m_labs[i]);
    for (; far != m_far_labs.end(); ++far)
        if (far->second.exists()) visit(far->first, far->second);
}

bool RUVE_CHIP_MAP::maps_present() const {
    if (m_maps) return true;
    RUVE_INTERNAL_ERROR("m_atom_id_to_lab_map");
    return false;
}

// Asked anew on each call, so the answer can differ from the one the constructor got.
// get_node_id_in_same_ale handles the resulting null tables.
bool RUVE_CHIP_MAP::is_pre_placement() const {
    RUVE_EXPERT* expert = m_fsyn_api ? m_fsyn_api->get_fsyn_expert() : nullptr;
    return expert && expert->is_fsyn_running_pre_placement_fsyn();
}

int RUVE_CHIP_MAP::get_ale_table_cells() const {
    if (!m_lut_in_same_ale_mapping) return 0;
    // The tables carry no length, so the size is told from which static array the pointer refers
    // to. A further table would need its own test here.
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
    // Guards the division below; the fields stay RUVE_OPEN in that case.
    if (m_ny <= 0) {
        RUVE_INTERNAL_ERROR("location.x_loc * m_ny + location.y_loc == location_id");
        return location;
    }
    // With a height of 10, id 34 gives x 3 and y 4. Division truncates toward zero, so a negative
    // id also converts back to itself: -1 gives x 0 and y -1.
    location.x_loc = location_id / m_ny;
    location.y_loc = location_id % m_ny;
    if (convert_location_to_location_id(location) != location_id)
        RUVE_INTERNAL_ERROR("location.x_loc * m_ny + location.y_loc == location_id");
    return location;
}

const RUVE_CHIP_MAP_LAB* RUVE_CHIP_MAP::get_lab(int lab_id) const {
    if (const RUVE_CHIP_MAP_LAB* lab = m_maps ? table_of_lab(lab_id) : nullptr) return lab;
    RUVE_INTERNAL_ERROR("lab_map");
    return nullptr;
}

const RUVE_CHIP_MAP_LAB* RUVE_CHIP_MAP::find_lab_of_location(const RUVE_LOC& location) const {
    // Reports and still looks the LAB up, because a location outside the grid may have been stored
    // and have a table.
    if (!verify_location(location)) RUVE_INTERNAL_ERROR("verify_location( location )");
    return table_of_lab(convert_location_to_location_id(location));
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
    // Indexing the far map creates an entry when there is none; the array itself comes with the
    // first insert.
    RUVE_CHIP_MAP_LAB* lab = location_id >= 0 && static_cast<size_t>(location_id) < m_labs.size()
                                 ? &m_labs[static_cast<size_t>(location_id)]
                                 : &m_far_labs[location_id];
    // A located atom is listed in the table that its recorded location leads to. The lookups below
    // rely on this and use the results without a null test, so every change to one record must be
    // matched in the other.
    if (ATOM_PLACE* place = place_of_atom(node_id)) {
        const int old_location_id = convert_location_to_location_id(place->location);
        if (old_location_id == location_id) {
            lab->find(node_id)->sub_loc = location.sub_loc;
            place->location = location;
            return;
        }
        // The old table is found through the old location, so this has to happen before
        // set_place_of_atom overwrites it. The emptied slot in the old LAB stays available in its
        // array.
        table_of_lab(old_location_id)->erase(node_id);
    }
    lab->insert(node_id, location.sub_loc);
    set_place_of_atom(node_id, location);
}

void RUVE_CHIP_MAP::set_node_location_as_same(int node_id, int reference_node_id) {
    RUVE_LOC location;
    // Works on a local copy of the record. The new atom gets the sub-location as well, so both
    // then share one position and a lookup there returns the smaller id. If the reference has no
    // location, the atom keeps whatever it had.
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
    // The LAB table goes first: it is found through the location in `place`, which
    // clear_place_of_atom may destroy.
    table_of_lab(convert_location_to_location_id(place->location))->erase(node_id);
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
    // The invalid location is reported but still handed out, and the answer is true, because the
    // atom does have a record.
    if (!verify_location(*location)) RUVE_INTERNAL_ERROR("Error - retrieved invalid location");
    return true;
}

bool RUVE_CHIP_MAP::get_node_location(int node_id, int* x_loc, int* y_loc) const {
    // The array is padded with nulls to the four fields the shared body expects. The count of 2
    // keeps it from testing or writing the padding.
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
        // All required outputs are tested before any is written, so a call with a missing one
        // leaves the others untouched.
        if (!outputs[i]) {
            ruve_report_internal_error(outputs_condition, __FILE__, __LINE__);
            return false;
        }
    }
    RUVE_LOC location;
    const bool found = get_node_location(node_id, &location);
    if (!found) RUVE_DEBUG.msg(0, "Warning - could not find location for node id %d", node_id);
    // Same order as the output arrays of the callers. When nothing was found, the lookup has set
    // every field to RUVE_OPEN, so the outputs are written in both cases.
    const int fields[4] = {location.x_loc, location.y_loc, location.sub_loc, location.saved_info_index};
    for (int i = 0; i < count; ++i) *outputs[i] = fields[i];
    return found;
}

int RUVE_CHIP_MAP::get_node_id_at_specific_location(const RUVE_LOC& location) const {
    if (!verify_location(location)) RUVE_INTERNAL_ERROR("verify_location( location )");
    // Atoms whose LAB alone is known are stored with sub-location RUVE_OPEN. Without this test, a
    // query for -1 would match one of them as if it were an exact position.
    if (location.sub_loc < 0) {
        RUVE_DEBUG.msg(0, "Warning - cannot get node at specific location with invalid sub location");
        return RUVE_OPEN;
    }
    if (!maps_present()) return RUVE_OPEN;
    const RUVE_CHIP_MAP_LAB* lab = table_of_lab(convert_location_to_location_id(location));
    if (!lab) return RUVE_OPEN;
    // The table is sorted by id, not by sub-location, so this is a linear scan. The ascending
    // order is what makes the first match the smallest id.
    for (const RUVE_CHIP_MAP_LAB::ENTRY& entry : *lab)
        if (entry.sub_loc == location.sub_loc) return entry.id;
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
            // The test is not applied for this family: the combinational count and the register
            // count both equal the number of atoms in the LAB.
            return static_cast<int>(lab->size());
        case 6: case 12: case 13: case 27: case 38: case 39: case 43: case 45: case 46:
            break;
        default:
            RUVE_INTERNAL_ERROR("Error -- unknown family code");
            return 0;
    }
    int count = 0;
    for (const RUVE_CHIP_MAP_LAB::ENTRY& entry : *lab) {
        CDB_ATOM_NODE* node = m_fsyn_api->get_atom_from_int_id(entry.id);
        // An id can stay in the table after its atom is gone from the netlist. It is reported and
        // left out, so the count can be lower than get_number_of_nodes_at_location.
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
    // Ids already in the vector stay and also count for the answer, so pass an empty vector to
    // learn whether this LAB holds atoms.
    for (const RUVE_CHIP_MAP_LAB::ENTRY& entry : *lab) nodes_in_lab->push_back(entry.id);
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
    for_each_lab([this, &labs](int, const RUVE_CHIP_MAP_LAB& lab) {
        for (const RUVE_CHIP_MAP_LAB::ENTRY& entry : lab) {
            CDB_ATOM_NODE* node = m_fsyn_api ? m_fsyn_api->get_atom_from_int_id(entry.id) : nullptr;
            // One matching atom is enough, and the scan of this LAB stops there. Ids without an
            // atom are passed over without a report, and an emptied table adds nothing.
            if (node && (is_comb_atom(m_fsyn_api, node) || is_ff_atom(m_fsyn_api, node))) {
                ++labs;
                break;
            }
        }
    });
    return labs;
}

int RUVE_CHIP_MAP::get_num_located_nodes() const {
    return m_maps ? m_located_atoms : 0;
}

// ---------------------------------------------------------------------------
// ALE partners
// ---------------------------------------------------------------------------

int RUVE_CHIP_MAP::get_node_id_of_lut_in_same_ale(int node_id) const {
    if (is_pre_placement()) return get_carry_chain_partner(node_id);
    return get_node_id_in_same_ale(node_id, m_lut_in_same_ale_mapping, "lut");
}

int RUVE_CHIP_MAP::get_node_id_of_ff_in_same_ale(int node_id) const {
    // There is no register pairing before placement, so this answers without a warning or report.
    if (is_pre_placement()) return RUVE_OPEN;
    return get_node_id_in_same_ale(node_id, m_ff_in_same_ale_mapping, "ff");
}

// The first letter of `kind` selects the reports and must fit the table passed in `mapping`. Each
// failing precondition leaves the answer at RUVE_OPEN and falls through to the common trace at the
// end.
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
        // Splits the sub-location into the ALE and the position in it. With ALE size 4,
        // sub-location 10 is ALE 2, position 2; the LUT table gives 0 and the register table 3, so
        // the partners are sought at 8 and 11. With size 6, sub-location 16 is ALE 2, position 4,
        // and the LUT is sought at 3 + 12 = 15.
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
            // An unoccupied partner position gives RUVE_OPEN, the same answer as a failed query.
            answer = get_node_id_at_specific_location(target);
        }
    }
    RUVE_DEBUG.msg(100, "node id at find %s sub loc %d", kind, answer);
    return answer;
}

// Treats the chain as cut into pairs from its first cell, (0,1), (2,3) and so on, and returns the
// other member of the pair. The position has to be counted from the start of the chain, which is
// why the walk goes back first and then forward.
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
        // Reaching a cell a second time means a cycle; `first` then stays at the last new cell and
        // the forward walk starts there.
        if (!visited.insert(previous->get_id()).second) break;
        first = previous;
    }

    // Forward through the chain, noting the queried atom's position.
    std::vector<int> chain;
    int ref_idx = -1;
    // The forward walk passes the same cells again, so it needs an empty set, or it would stop at
    // once.
    visited.clear();
    for (CDB_ATOM_NODE* cell = first; cell && visited.insert(cell->get_id()).second;) {
        if (cell == node) ref_idx = static_cast<int>(chain.size());
        chain.push_back(cell->get_id());
        CDB_ATOM_OTERM* carry_out = carry_output_with_fanout(cell);
        // Only the first fanout is followed. If that leads away from the path the backward walk
        // took, the queried atom may not be met, and ref_idx stays -1 for the check below.
        CDB_ATOM_ITERM* fanout = carry_out ? carry_out->get_first_fanout() : nullptr;
        cell = fanout ? fanout->get_my_node() : nullptr;
    }
    if (ref_idx < 0) {
        RUVE_INTERNAL_ERROR("ref_idx >= 0");
        return RUVE_OPEN;
    }
    // In a chain of five, index 3 pairs with 2 and index 2 with 3, while index 4 has no following
    // cell and gets RUVE_OPEN.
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
    // Uses the flag directly, so dumping a map without maps prints the heading and reports no
    // error.
    if (!m_maps) return;
    for_each_lab([this](int location_id, const RUVE_CHIP_MAP_LAB& lab) {
        const RUVE_LOC location = convert_location_id_to_location(location_id);
        RUVE_DEBUG.msg(0, "\t LAB[%d,%d]", location.x_loc, location.y_loc);
        dump_lab_map(&lab);
    });
}

void RUVE_CHIP_MAP::dump_lab_map(const RUVE_CHIP_MAP_LAB* lab_map) const {
    if (!lab_map) {
        RUVE_INTERNAL_ERROR("lab_map");
        return;
    }
    for (const RUVE_CHIP_MAP_LAB::ENTRY& entry : *lab_map) {
        // The table holds just the id and sub-location, so the full record comes from the atom's
        // place. An atom without a place prints -1 for the coordinates and ffffffff for the saved
        // index.
        const ATOM_PLACE* place = place_of_atom(entry.id);
        const RUVE_LOC l = place ? place->location : RUVE_LOC();
        RUVE_DEBUG.msg(0, "\t\t node %d (%d,%d,%d) %08x", entry.id, l.x_loc, l.y_loc, l.sub_loc,
                       static_cast<unsigned>(l.saved_info_index));
    }
}
