// Device database: families, parts, the device grid, global ids, die
// information and the device manager.
#include "suite/dev/dev.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "suite/dev/dev_internal.h"
#include "suite/msg/msg.h"

namespace {

// Holds the built-in family and part tables and builds devices from them: a grid of columns whose
// element slots and LAB routing elements are numbered as global ids. DEV_DEVICE_DATA::build fills
// flat tables indexed by location, and the place, route and die objects read that one set through
// a pointer, so it has to be built before them. Slot ids start at 1 and routing ids follow the
// last slot, so one comparison tells the two apart. DMGR_UTILITY keeps a single current device for
// the process, with a generation count and a timing flag that are updated whenever the device is
// replaced or destroyed.
const char* const COMPONENT = "DEV";

// Family table.  The first entry is the neutral default for unknown codes.
const DEV_FAMILY_DATA FAMILIES[] = {
    // family, name, lut, LEs/LAB, LUTRAM, MX, PLDM, {fixed, per LAB, drive step, max drive}, timing %
    {DEV_FAMILY_INVALID, "UNKNOWN FAMILY", 4, 10, false, false, false, {50, 100, 0, 0}, 100},
    {DEV_FAMILY_BELVICK, "BELVICK", 6, 32, false, true, true, {210, 165, 0, 0}, 100},
    {DEV_FAMILY_VEXAN_LITE, "VEXAN LITE", 6, 40, false, false, true, {240, 190, 0, 0}, 104},
    {DEV_FAMILY_POMA, "POMA", 4, 32, false, false, true, {260, 230, 0, 0}, 118},
    {DEV_FAMILY_SORRIN, "SORRIN", 4, 32, false, false, true, {300, 280, 0, 0}, 126},
    {DEV_FAMILY_DORREL, "DORREL", 6, 1, false, true, true, {230, 175, 20, 3}, 106},
    {DEV_FAMILY_MXX, "MXX", 4, 1, false, false, false, {250, 200, 20, 3}, 110},
    {DEV_FAMILY_MXX_II, "MXX II", 4, 40, false, false, false, {250, 210, 0, 0}, 108},
    {DEV_FAMILY_POMA_III, "POMA III", 4, 32, false, false, true, {260, 230, 0, 0}, 122},
    {DEV_FAMILY_VEXAN, "VEXAN", 6, 40, true, false, true, {190, 150, 0, 0}, 96},
    {DEV_FAMILY_POMA_II, "POMA II", 4, 32, false, false, true, {270, 240, 0, 0}, 114},
    {DEV_FAMILY_VEXAN_II, "VEXAN II", 6, 60, true, false, true, {170, 130, 0, 0}, 90},
    {DEV_FAMILY_VEXAN_III, "VEXAN III", 6, 40, true, false, true, {185, 145, 0, 0}, 93},
    {DEV_FAMILY_VEXAN_IV, "VEXAN IV", 6, 40, true, false, true, {175, 140, 0, 0}, 88},
    {DEV_FAMILY_KESMIN_II, "KESMIN II", 4, 10, false, false, true, {320, 300, 0, 0}, 132},
    {DEV_FAMILY_KESMIN_III, "KESMIN III", 4, 10, false, false, true, {320, 300, 0, 0}, 128},
    {DEV_FAMILY_KESMIN, "KESMIN", 4, 10, false, false, true, {320, 300, 0, 0}, 135},
};

// The two numbers of an entry are the default grid width and height, with the outer IO ring
// included. The order of the entries is also the order in which get_all_parts and
// get_parts_of_family return them.
const DEV_PART_DATA PARTS[] = {
    {DEV_PART_BV20, "BV20", DEV_FAMILY_BELVICK, 14, 10},   {DEV_PART_BV80, "BV80", DEV_FAMILY_BELVICK, 42, 30},
    {DEV_PART_VL15, "VL15", DEV_FAMILY_VEXAN_LITE, 12, 10}, {DEV_PART_VL60, "VL60", DEV_FAMILY_VEXAN_LITE, 36, 26},
    {DEV_PART_PM10, "PM10", DEV_FAMILY_POMA, 12, 10},      {DEV_PART_PM40, "PM40", DEV_FAMILY_POMA, 34, 24},
    {DEV_PART_SR8, "SR8", DEV_FAMILY_SORRIN, 12, 10},      {DEV_PART_SR30, "SR30", DEV_FAMILY_SORRIN, 30, 22},
    {DEV_PART_DZ20, "DZ20", DEV_FAMILY_DORREL, 16, 12},    {DEV_PART_DZ80, "DZ80", DEV_FAMILY_DORREL, 48, 34},
    {DEV_PART_MX20, "MX20", DEV_FAMILY_MXX, 16, 12},       {DEV_PART_MX70, "MX70", DEV_FAMILY_MXX, 40, 30},
    {DEV_PART_MY20, "MY20", DEV_FAMILY_MXX_II, 16, 12},    {DEV_PART_MY70, "MY70", DEV_FAMILY_MXX_II, 40, 30},
    {DEV_PART_VX25, "VX25", DEV_FAMILY_VEXAN, 14, 10},     {DEV_PART_VX100, "VX100", DEV_FAMILY_VEXAN, 44, 32},
    {DEV_PART_PN12, "PN12", DEV_FAMILY_POMA_II, 12, 10},   {DEV_PART_PN50, "PN50", DEV_FAMILY_POMA_II, 36, 26},
    {DEV_PART_VY30, "VY30", DEV_FAMILY_VEXAN_II, 14, 12},  {DEV_PART_VY120, "VY120", DEV_FAMILY_VEXAN_II, 44, 32},
    {DEV_PART_VZ25, "VZ25", DEV_FAMILY_VEXAN_III, 14, 10}, {DEV_PART_VZ100, "VZ100", DEV_FAMILY_VEXAN_III, 44, 32},
    {DEV_PART_VW25, "VW25", DEV_FAMILY_VEXAN_IV, 14, 10},  {DEV_PART_VW110, "VW110", DEV_FAMILY_VEXAN_IV, 46, 34},
    {DEV_PART_KS5, "KS5", DEV_FAMILY_KESMIN, 10, 8},       {DEV_PART_KS20, "KS20", DEV_FAMILY_KESMIN, 26, 18},
};

// The RAM block type of the RAM column of index `k` (0 the leftmost): the
// types repeat left to right.  The capacity count and the grid read it.
int ram_column_type(int k) {
    // Columns 0 to 3 are small, medium, small, large, and column 4 starts again with small, so
    // half of each full cycle is small.
    static const int types[] = {DEV_ELEMENT_RAM_SMALL, DEV_ELEMENT_RAM_MEDIUM, DEV_ELEMENT_RAM_SMALL,
                                DEV_ELEMENT_RAM_LARGE};
    return types[k % 4];
}
// Rows covered by one DSP block; the block at the top of a column is shorter when the interior
// height is not a multiple of four.
const int DSP_BLOCK_ROWS = 4;
const int IO_SLOTS = 6;
const int DSP_SLOTS = 3;

// Gives x = 3, 10, 17, 24 and so on. Callers test only interior columns, since the edges belong to
// IO.
bool is_ram_column(int x) { return x % 7 == 3; }
// Gives x = 8, 19, 30, 41. RAM wins where both patterns meet: 52 % 11 is 8, but 52 % 7 is 3, so
// column 52 is RAM.
bool is_dsp_column(int x) { return !is_ram_column(x) && x % 11 == 8; }

// Owns the one current device. Pointers handed out by get_current_device end their life when this
// is reset or replaced.
std::unique_ptr<DEV_DEVICE>& current_device() {
    static std::unique_ptr<DEV_DEVICE> device;
    return device;
}
// Goes up on each successful creation and on each destroy, so a caller that caches device data can
// compare numbers to notice a change, even if a new device lands at the old address.
unsigned long& device_generation() {
    static unsigned long generation = 0;
    return generation;
}
bool& timing_loaded() {
    static bool loaded = false;
    return loaded;
}

}  // namespace

// ---------------------------------------------------------------------------
// Families and parts

const DEV_FAMILY_DATA& dev_get_family_data(int family) {
    // The result is a reference and is valid for any input: an unknown code falls through to the
    // neutral first entry, so callers need no null check but cannot tell from a null that the
    // family was unknown.
    for (const DEV_FAMILY_DATA& f : FAMILIES)
        if (f.family == family && family != DEV_FAMILY_INVALID) return f;
    return FAMILIES[0];
}

const DEV_PART_DATA* dev_get_part_data(DEV_PART_ENUM part) {
    for (const DEV_PART_DATA& p : PARTS)
        if (p.part == part) return &p;
    return nullptr;
}

const char* dstr_get_debug_string(int family) { return dev_get_family_data(family).name; }

DEV_FAMILY_ENUM DEV_PART_MANAGER::get_family_of(DEV_PART_ENUM part) {
    const DEV_PART_DATA* p = dev_get_part_data(part);
    return p ? static_cast<DEV_FAMILY_ENUM>(p->family) : DEV_FAMILY_INVALID;
}

const char* DEV_PART_MANAGER::get_part_name(DEV_PART_ENUM part) {
    const DEV_PART_DATA* p = dev_get_part_data(part);
    return p ? p->name : "";
}

bool DEV_PART_MANAGER::is_valid_part(DEV_PART_ENUM part) { return dev_get_part_data(part) != nullptr; }

// Both outputs are optional. For an unknown part they are set to 0 rather than left alone, and the
// result is false.
bool DEV_PART_MANAGER::get_part_grid(DEV_PART_ENUM part, int* nx, int* ny) {
    const DEV_PART_DATA* p = dev_get_part_data(part);
    if (nx) *nx = p ? p->nx : 0;
    if (ny) *ny = p ? p->ny : 0;
    return p != nullptr;
}

// Counts locations by the same column rules as DEV_DEVICE_DATA::build, without building a device;
// the two must stay in step. For a 14 x 10 grid there are 8 interior rows: columns 3 and 10 are
// RAM (8 small and 8 medium blocks), column 8 is DSP with 8 locations, the other 9 columns give 72
// LAB locations, and the ring gives 2 * 12 + 2 * 8 = 40 IO locations.
DEV_GRID_CAPACITY dev_get_grid_capacity(int nx, int ny) {
    DEV_GRID_CAPACITY c;
    if (nx < DEV_MIN_GRID_SIZE || ny < DEV_MIN_GRID_SIZE || nx > DEV_MAX_GRID_SIZE || ny > DEV_MAX_GRID_SIZE)
        return c;
    // The bottom and top rows belong to the IO ring.
    const long rows = ny - 2;
    int ram_columns = 0;
    for (int x = 1; x < nx - 1; ++x) {
        if (is_ram_column(x)) {
            c.ram_locations += rows;
            // The running column index advances only on RAM columns, since the type cycle follows
            // the order of RAM columns and not x. The subtraction turns the element type into an
            // index from 0.
            c.ram_blocks[ram_column_type(ram_columns++) - DEV_ELEMENT_RAM_SMALL] += rows;
        } else if (is_dsp_column(x)) {
            c.dsp_locations += rows;
        } else {
            c.lab_locations += rows;
        }
    }
    // The four corners hold nothing, so each side counts two locations less than its length.
    c.io_locations = 2L * (nx - 2) + 2L * (ny - 2);
    return c;
}

long long dev_ram_block_bits(int family, int element_type) {
    // Only the medium size depends on the family, and the large block is four times the medium:
    // 8192 and 32768 bits by default, 4096 and 16384 for BELVICK and SORRIN, 16384 and 65536 for
    // VEXAN II.
    long long medium = 8192;
    if (family == DEV_FAMILY_BELVICK || family == DEV_FAMILY_SORRIN) medium = 4096;
    if (family == DEV_FAMILY_VEXAN_II) medium = 16384;
    switch (element_type) {
        case DEV_ELEMENT_RAM_SMALL: return 512;
        case DEV_ELEMENT_RAM_MEDIUM: return medium;
        case DEV_ELEMENT_RAM_LARGE: return 4 * medium;
        default: return 0;
    }
}

// Picks the smallest type that holds the bits and still has a free block. On BELVICK, 600 bits do
// not fit the 512 of a small block, so the medium type is taken, or the large one if no medium
// block is free. free_blocks is indexed from the small type and is only read; the caller has to
// lower the count itself. DEV_ELEMENT_INVALID means that nothing fits.
int dev_ram_block_type_for(int family, long long bits, const int free_blocks[3]) {
    for (int type = DEV_ELEMENT_RAM_SMALL; type <= DEV_ELEMENT_RAM_LARGE; ++type)
        if (bits <= dev_ram_block_bits(family, type) && free_blocks[type - DEV_ELEMENT_RAM_SMALL] > 0) return type;
    return DEV_ELEMENT_INVALID;
}

std::vector<DEV_PART_ENUM> DEV_PART_MANAGER::get_all_parts() {
    std::vector<DEV_PART_ENUM> parts;
    for (const DEV_PART_DATA& p : PARTS) parts.push_back(p.part);
    return parts;
}

int DEV_PART_MANAGER::get_les_per_lab(int family) { return dev_get_family_data(family).les_per_lab; }

// Returns an empty list for a family without an entry in PARTS, such as POMA III.
std::vector<DEV_PART_ENUM> DEV_PART_MANAGER::get_parts_of_family(int family) {
    std::vector<DEV_PART_ENUM> parts;
    for (const DEV_PART_DATA& p : PARTS)
        if (p.family == family) parts.push_back(p.part);
    return parts;
}

// ---------------------------------------------------------------------------
// DEV_LOCATION

void DEV_LOCATION::clear() {
    for (int& v : m_values) v = -1;
}

// An out-of-range coordinate reads as -1, the same as one that was cleared and not set again;
// unlike set, it reports no error.
int DEV_LOCATION::get(int coordinate) const {
    if (coordinate < 0 || coordinate >= DEV_LOCATION_COUNT) return -1;
    return m_values[coordinate];
}

void DEV_LOCATION::set(int coordinate, int value) {
    if (coordinate < 0 || coordinate >= DEV_LOCATION_COUNT) {
        MSG_INTERNAL_ERROR::report("coordinate >= 0 && coordinate < DEV_LOCATION_COUNT", COMPONENT, __FILE__, __LINE__);
        return;
    }
    m_values[coordinate] = value;
}

// ---------------------------------------------------------------------------
// Grid

long DEV_DEVICE_DATA::slot_index(int x, int y, int z) const {
    // Turns grid coordinates into an index into slot_type and slot_base_type, or -1. Callers rely
    // on this check alone to reject coordinates outside the grid and a z beyond the slots of the
    // location.
    if (!in_grid(x, y) || z < 0) return -1;
    int loc = location(x, y);
    unsigned first = first_slot[loc];
    // The slot count is the distance to the next location's start, so a corner gives 0 and every z
    // there fails. The extra last entry written by build makes this work for the last location
    // too.
    unsigned count = first_slot[loc + 1] - first;
    if (static_cast<unsigned>(z) >= count) return -1;
    return static_cast<long>(first) + z;
}

// Fills all tables of the device in one pass over the grid. The grid size comes from the arguments
// and not from the part, so a part can be built at another size. The size has to be checked by the
// caller, as both DEV_DEVICE::create methods do or take it from the part table.
void DEV_DEVICE_DATA::build(const DEV_PART_DATA& part, int grid_nx, int grid_ny, const DEV_FAMILY_DATA& fam) {
    family = part.family;
    nx = grid_nx;
    ny = grid_ny;
    les_per_lab = fam.les_per_lab;
    lut_size = fam.lut_size;
    // The lower bounds matter for families with one LE per LAB, where both divisions give 0.
    // BELVICK with 32 LEs and 6 inputs gets 16 pairs, 22 lines per group and 8 local lines; DORREL
    // with 1 LE gets 1, 7 and 2.
    le_pairs = std::max(1, les_per_lab / 2);
    lines_per_group = le_pairs + lut_size;
    local_lines = std::max(2, les_per_lab / 4);

    const int n = num_locations();
    block_kind.assign(n, DEV_BLOCK_NONE);
    // One entry more than there are locations, so that the end of the last location can be read
    // like any other.
    first_slot.assign(n + 1, 0);
    first_route.assign(n + 1, 0);
    block_of_location.assign(n, -1);
    blocks.clear();
    slot_type.clear();
    slot_base_type.clear();
    type_count.clear();

    // Column kinds and their running indices (RAM type cycle, LUTRAM columns).
    std::vector<int> column_ram_type(nx, 0);
    std::vector<bool> column_lutram(nx, false);
    int ram_columns = 0;
    int lab_columns = 0;
    for (int x = 1; x < nx - 1; ++x) {
        if (is_ram_column(x)) {
            column_ram_type[x] = ram_column_type(ram_columns);
            ++ram_columns;
        } else if (!is_dsp_column(x)) {
            // Every third LAB column, from the second on, is LUTRAM in families that have it. RAM
            // and DSP columns are not counted, so the first ones are x = 2, 6 and 11.
            column_lutram[x] = fam.has_lutram && lab_columns % 3 == 1;
            ++lab_columns;
        }
    }

    // Running totals. Locations are visited with y fastest, which is the order of location(), so
    // both start tables come out ascending; the binary searches that turn a global id back into a
    // location depend on that.
    unsigned slots = 0;
    unsigned routes = 0;
    for (int x = 0; x < nx; ++x) {
        for (int y = 0; y < ny; ++y) {
            const int loc = location(x, y);
            first_slot[loc] = slots;
            first_route[loc] = routes;
            const bool edge_x = x == 0 || x == nx - 1;
            const bool edge_y = y == 0 || y == ny - 1;
            std::vector<int> types;
            DEV_BLOCK_KIND kind = DEV_BLOCK_NONE;
            // Corners are tested first because they satisfy both edge conditions. They keep no
            // slots, no routes and no block.
            if (edge_x && edge_y) {
                kind = DEV_BLOCK_NONE;
            } else if (edge_x || edge_y) {
                kind = DEV_BLOCK_IO;
                // Six slots on every edge location. Only the fourth differs: the left and right
                // edges get DDIO_OUT, the bottom and top edges get DDIO_OUT_ROW.
                types = std::vector<int>{DEV_ELEMENT_IO_PAD,
                                          DEV_ELEMENT_IO_PAD,
                                          DEV_ELEMENT_IO_DDIO_OE,
                                          edge_x ? DEV_ELEMENT_IO_DDIO_OUT : DEV_ELEMENT_IO_DDIO_OUT_ROW,
                                          DEV_ELEMENT_IO_DDIO_OUT_FAST,
                                          DEV_ELEMENT_IO_DELAY_CHAIN};
            } else if (is_ram_column(x)) {
                kind = DEV_BLOCK_RAM;
                types = std::vector<int>{column_ram_type[x]};
            } else if (is_dsp_column(x)) {
                kind = DEV_BLOCK_DSP;
                types = std::vector<int>{DEV_ELEMENT_MAC_MULT, DEV_ELEMENT_MAC_MULT, DEV_ELEMENT_MAC_OUT};
            } else {
                kind = DEV_BLOCK_LAB;
                types.assign(les_per_lab, column_lutram[x] ? DEV_ELEMENT_MLAB_CELL : DEV_ELEMENT_LE_COMB);
                // Only LAB locations have routing elements; elsewhere the start index simply
                // repeats at the next location.
                routes += routes_per_lab();
            }
            block_kind[loc] = kind;
            for (int t : types) {
                // The base type stays as built when set_element_type changes slot_type. A LUTRAM
                // cell has LE_COMB as its base, so it can also be looked up as an ordinary LE.
                slot_base_type.push_back(t == DEV_ELEMENT_MLAB_CELL ? DEV_ELEMENT_LE_COMB : t);
                slot_type.push_back(t);
                ++type_count[t];
            }
            slots += static_cast<unsigned>(types.size());

            // Blocks: one per location, except DSP blocks, which span rows.
            if (kind == DEV_BLOCK_NONE) continue;
            if (kind == DEV_BLOCK_DSP) {
                // First row of the DSP block that holds row y, counted from row 1. Rows 1 to 4
                // give 1 and rows 5 to 8 give 5.
                const int origin = 1 + DSP_BLOCK_ROWS * ((y - 1) / DSP_BLOCK_ROWS);
                if (origin == y) {
                    // Stops the last block below the IO row. With ny = 12 the interior ends at row
                    // 10, so the block starting at row 9 has height min(4, 11 - 9) = 2.
                    const int height = std::min(DSP_BLOCK_ROWS, ny - 1 - origin);
                    blocks.emplace_back(kind, x, origin, height);
                    block_of_location[loc] = static_cast<int>(blocks.size()) - 1;
                } else {
                    // The origin row has a lower y in the same column, so it was visited earlier
                    // and its block index is already set.
                    block_of_location[loc] = block_of_location[location(x, origin)];
                }
            } else {
                blocks.emplace_back(kind, x, y, 1);
                block_of_location[loc] = static_cast<int>(blocks.size()) - 1;
            }
        }
    }
    // Closing entries that hold the totals. Without them the slot count of the last location and
    // the upper_bound searches would have no end to read.
    first_slot[n] = slots;
    first_route[n] = routes;
}

// ---------------------------------------------------------------------------
// DKSM_BLK_INTERFACES_INFO, DKSM_PLACE_INFO

std::string DKSM_BLK_INTERFACES_INFO::get_interface_name(int kind, int x, int y) const {
    // Only kinds 0 and 1 have a name; a corner, a location outside the grid and any other kind
    // give an empty string.
    if ((kind != 0 && kind != 1) || !m_data->in_grid(x, y)) return "";
    switch (m_data->block_kind[m_data->location(x, y)]) {
        case DEV_BLOCK_LAB: return "LAB";
        case DEV_BLOCK_RAM: return "RAM";
        case DEV_BLOCK_DSP: return "DSP";
        case DEV_BLOCK_IO: return "IO";
        case DEV_BLOCK_NONE: break;
    }
    return "";
}

DKSM_PLACE_INFO::DKSM_PLACE_INFO(DEV_DEVICE_DATA* data) : m_data(data), m_interfaces(data) {}
DKSM_PLACE_INFO::~DKSM_PLACE_INFO() = default;

int DKSM_PLACE_INFO::get_width() const { return m_data->nx; }
int DKSM_PLACE_INFO::get_height() const { return m_data->ny; }

DEV_BLOCK_KIND DKSM_PLACE_INFO::get_block_kind(int x, int y) const {
    return m_data->in_grid(x, y) ? m_data->block_kind[m_data->location(x, y)] : DEV_BLOCK_NONE;
}

int DKSM_PLACE_INFO::get_num_slots(int x, int y) const {
    if (!m_data->in_grid(x, y)) return 0;
    int loc = m_data->location(x, y);
    return static_cast<int>(m_data->first_slot[loc + 1] - m_data->first_slot[loc]);
}

int DKSM_PLACE_INFO::get_element_type(int x, int y, int z) const {
    long slot = m_data->slot_index(x, y, z);
    return slot < 0 ? DEV_ELEMENT_INVALID : m_data->slot_type[slot];
}

// Changes only the current type of a slot. Slot numbers, and with them all global ids, stay as
// they are.
bool DKSM_PLACE_INFO::set_element_type(int x, int y, int z, int element_type) {
    long slot = m_data->slot_index(x, y, z);
    if (slot < 0) return false;
    int& t = m_data->slot_type[slot];
    // t refers to the slot itself, so the old type has to be counted down and erased before it is
    // overwritten. Erasing at zero keeps only types that are present in the map.
    if (--m_data->type_count[t] == 0) m_data->type_count.erase(t);
    t = element_type;
    ++m_data->type_count[t];
    return true;
}

// False means that the location has no slots, either because it is a corner or because it lies
// outside the grid.
bool DKSM_PLACE_INFO::set_location_element_type(int x, int y, int element_type) {
    int n = get_num_slots(x, y);
    for (int z = 0; z < n; ++z) set_element_type(x, y, z, element_type);
    return n > 0;
}

DEV_GID DKSM_PLACE_INFO::get_global_id(DEV_ELEMENT_ENUM element, int x, int y, int z) const {
    long slot = m_data->slot_index(x, y, z);
    if (slot < 0) return DEV_ILLEGAL_GID;
    // Matches the current type or the one given at build time, so a LUTRAM slot is found both as
    // MLAB_CELL and as LE_COMB, and a retyped slot still answers to its old base type. One is
    // added to the slot number so that ids start at 1.
    if (m_data->slot_type[slot] != element && m_data->slot_base_type[slot] != element) return DEV_ILLEGAL_GID;
    return static_cast<DEV_GID>(slot) + 1;
}

DEV_GID DKSM_PLACE_INFO::get_global_id(int die, int x, int y, int z) const {
    // There is one die, numbered 0. Unlike the overload that takes an element, this one accepts
    // whatever type the slot has.
    if (die != 0) return DEV_ILLEGAL_GID;
    long slot = m_data->slot_index(x, y, z);
    return slot < 0 ? DEV_ILLEGAL_GID : static_cast<DEV_GID>(slot) + 1;
}

const DKSM_PLACE_BLOCK* DKSM_PLACE_INFO::get_place_block(DEV_GID gid) const {
    if (gid == DEV_ILLEGAL_GID || gid > m_data->num_slots()) return nullptr;
    unsigned slot = gid - 1;
    // Finds the first location that starts after the slot and steps back one. If the starts are 0,
    // 0, 6, 12, slot 7 stops at the 12, so the location is 2. Locations without slots share their
    // start with the next one and are passed over, because the search lands behind the last equal
    // entry.
    auto it = std::upper_bound(m_data->first_slot.begin(), m_data->first_slot.end(), slot);
    int loc = static_cast<int>(it - m_data->first_slot.begin()) - 1;
    int block = m_data->block_of_location[loc];
    return block < 0 ? nullptr : &m_data->blocks[block];
}

// Counts by current type and not by base type: LUTRAM cells are not part of the LE_COMB count, and
// retyped slots move to the count of their new type.
int DKSM_PLACE_INFO::get_num_element(int element) const {
    auto it = m_data->type_count.find(element);
    return it == m_data->type_count.end() ? 0 : it->second;
}

// ---------------------------------------------------------------------------
// Block interfaces and DKSM_ROUTE_INFO

const std::string& DKSM_BLOCK_INTERFACE::get_node_group_name(int group) const {
    // The functions here return references, so an unknown group needs an empty object that
    // outlives the call.
    static const std::string none;
    return group >= 0 && group < get_num_node_groups() ? m_groups[group].name : none;
}

const std::vector<const DKSM_INTERFACE_NODE*>& DKSM_BLOCK_INTERFACE::get_node_group(int group) const {
    static const std::vector<const DKSM_INTERFACE_NODE*> none;
    return group >= 0 && group < get_num_node_groups() ? m_groups[group].nodes : none;
}

const std::vector<const DKSM_INTERFACE_NODE*>& DKSM_BLOCK_INTERFACE::get_node_group(const std::string& name) const {
    static const std::vector<const DKSM_INTERFACE_NODE*> none;
    // With duplicate names the first group added wins.
    for (const GROUP& g : m_groups)
        if (g.name == name) return g.nodes;
    return none;
}

// The returned index is the position in m_groups, and it is what add_node and the connections use
// to name the group.
int DKSM_BLOCK_INTERFACE::add_node_group(const std::string& name) {
    m_groups.push_back(GROUP{name, {}});
    return get_num_node_groups() - 1;
}

void DKSM_BLOCK_INTERFACE::add_node(int group, std::unique_ptr<DKSM_INTERFACE_NODE> node) {
    if (group < 0 || group >= get_num_node_groups() || !node) {
        MSG_INTERNAL_ERROR::report("group >= 0 && group < get_num_node_groups() && node", COMPONENT, __FILE__,
                                   __LINE__);
        return;
    }
    // The group stores a plain pointer while m_nodes owns the node. The pointer has to be taken
    // before the move, which leaves node null.
    m_groups[group].nodes.push_back(node.get());
    m_nodes.push_back(std::move(node));
}

namespace {

// The LAB interfaces of a device.
//
// Logic-element input mux (kind 1): one node group per LUT input letter
// ("DATA_A", ...), each with one node per LE pair, alias "<pair>_<letter>".
// LAB input mux (kind 0): groups "LAB_LINES_0" and "LAB_LINES_1" of
// `lines_per_group` lines and a group "SPARE_LINES" of lines without
// connections.  Line k (k = group * lines_per_group + index) reaches input
// letter (k + 2 p) mod lut_size of pair p for every pair p with
// (p + k) mod 3 != 0: each line drives some LE pairs, each on one input, and
// misses the others.
void build_lab_interfaces(const DEV_DEVICE_DATA& d, DKSM_BLOCK_INTERFACE* lim, DKSM_BLOCK_INTERFACE* leim) {
    // The logic-element groups have to exist before the LAB lines are made, because each
    // connection copies its group name from them. Nodes are added in pair order, so a node's
    // position in its group equals the pair number stored in a connection's index.
    for (int letter = 0; letter < d.lut_size; ++letter) {
        std::string group_name = std::string("DATA_") + static_cast<char>('A' + letter);
        int g = leim->add_node_group(group_name);
        for (int p = 0; p < d.le_pairs; ++p) {
            std::string alias = std::to_string(p) + "_" + static_cast<char>('A' + letter);
            leim->add_node(g, std::make_unique<DKSM_INTERFACE_NODE>(alias, std::vector<DKSM_INTERFACE_CONNECTION>()));
        }
    }
    for (int group = 0; group < 2; ++group) {
        int g = lim->add_node_group("LAB_LINES_" + std::to_string(group));
        for (int i = 0; i < d.lines_per_group; ++i) {
            // Lines are numbered through both groups: with 22 lines per group, the second group
            // starts at LINE22 and the spare lines at LINE44.
            const int k = group * d.lines_per_group + i;
            std::vector<DKSM_INTERFACE_CONNECTION> connections;
            for (int p = 0; p < d.le_pairs; ++p) {
                if ((p + k) % 3 == 0) continue;
                DKSM_INTERFACE_CONNECTION c;
                c.group = (k + 2 * p) % d.lut_size;
                c.group_name = leim->get_node_group_name(c.group);
                c.index = p;
                connections.push_back(c);
            }
            lim->add_node(g, std::make_unique<DKSM_INTERFACE_NODE>("LINE" + std::to_string(k), connections));
        }
    }
    int spare = lim->add_node_group("SPARE_LINES");
    for (int i = 0; i < d.spare_lines; ++i) {
        std::string alias = "LINE" + std::to_string(2 * d.lines_per_group + i);
        lim->add_node(spare, std::make_unique<DKSM_INTERFACE_NODE>(alias, std::vector<DKSM_INTERFACE_CONNECTION>()));
    }
}

}  // namespace

DKSM_ROUTE_INFO::DKSM_ROUTE_INFO(DEV_DEVICE_DATA* data)
    : m_data(data), m_lim(std::make_unique<DKSM_BLOCK_INTERFACE>(0, "LAB")),
      m_leim(std::make_unique<DKSM_BLOCK_INTERFACE>(1, "LAB")) {
    // Reads the pair, line and LUT sizes, so the device data has to be built by the time this
    // constructor runs.
    build_lab_interfaces(*m_data, m_lim.get(), m_leim.get());
}

DKSM_ROUTE_INFO::~DKSM_ROUTE_INFO() = default;

int DKSM_ROUTE_INFO::get_num_route_elements(DEV_ELEMENT_ENUM element) const {
    switch (element) {
        case DEV_ELEMENT_LE_BUFFER: return m_data->les_per_lab;
        case DEV_ELEMENT_LOCAL: return m_data->local_lines;
        case DEV_ELEMENT_LAB_LINE: return m_data->lab_lines();
        default: return 0;
    }
}

DEV_GID DKSM_ROUTE_INFO::get_global_id(DEV_ELEMENT_ENUM element, int x, int y, int z, int index) const {
    if (z != 0 || !m_data->in_grid(x, y)) return DEV_ILLEGAL_GID;
    const int loc = m_data->location(x, y);
    if (m_data->block_kind[loc] != DEV_BLOCK_LAB) return DEV_ILLEGAL_GID;
    // An element that is no routing element has a count of 0, so every index is rejected here and
    // the offsets below see only the three known kinds.
    if (index < 0 || index >= get_num_route_elements(element)) return DEV_ILLEGAL_GID;
    unsigned offset = static_cast<unsigned>(index);
    if (element == DEV_ELEMENT_LOCAL) offset += m_data->les_per_lab;
    if (element == DEV_ELEMENT_LAB_LINE) offset += m_data->les_per_lab + m_data->local_lines;
    return 1 + m_data->num_slots() + m_data->first_route[loc] + offset;
}

const DKSM_ROUTE_ELEMENT* DKSM_ROUTE_INFO::get_route_element(DEV_GID gid) const {
    const unsigned slots = m_data->num_slots();
    // Slot ids are ruled out first; otherwise the unsigned subtraction would wrap around.
    if (gid <= slots || gid - 1 - slots >= m_data->num_routes()) return nullptr;
    const unsigned route = gid - 1 - slots;
    // Elements are made on first request, because a large grid has far more of them than are asked
    // for at once. The table is sized once and holds owning pointers, so a returned pointer stays
    // valid and repeated calls give the same object.
    if (m_route_elements.empty()) m_route_elements.resize(m_data->num_routes());
    std::unique_ptr<DKSM_ROUTE_ELEMENT>& slot = m_route_elements[route];
    if (slot) return slot.get();
    auto it = std::upper_bound(m_data->first_route.begin(), m_data->first_route.end(), route);
    const int loc = static_cast<int>(it - m_data->first_route.begin()) - 1;
    int offset = static_cast<int>(route - m_data->first_route[loc]);
    DEV_ELEMENT_ENUM element = DEV_ELEMENT_LE_BUFFER;
    if (offset >= m_data->les_per_lab) {
        offset -= m_data->les_per_lab;
        element = DEV_ELEMENT_LOCAL;
        if (offset >= m_data->local_lines) {
            offset -= m_data->local_lines;
            element = DEV_ELEMENT_LAB_LINE;
        }
    }
    // Locations are numbered column by column, so dividing by the grid height gives x and the
    // remainder gives y. With ny = 10, location 23 is (2, 3).
    slot = std::make_unique<DKSM_ROUTE_ELEMENT>(gid, element, loc / m_data->ny, loc % m_data->ny, offset);
    return slot.get();
}

const DKSM_BLOCK_INTERFACE* DKSM_ROUTE_INFO::get_block_interface(int kind, const std::string& name) const {
    if (name != "LAB") return nullptr;
    if (kind == 0) return m_lim.get();
    if (kind == 1) return m_leim.get();
    return nullptr;
}

// ---------------------------------------------------------------------------
// Die information

DKSM_DIE_INFO::DKSM_DIE_INFO(DEV_DEVICE_DATA* data, int family)
    : m_place_info(data), m_route_info(data), m_fitter_delay_info(family) {}

DEV_DIE_INFO::DEV_DIE_INFO(DEV_DEVICE_DATA* data, int family) : m_data(data), m_dksm(data, family) {}

bool DEV_DIE_INFO::get_location_of_gid(DEV_GID gid, DEV_LOCATION* location) const {
    if (!location) return false;
    // Cleared before the id is checked, so a failed lookup leaves every coordinate at -1 and no
    // values of an earlier call.
    location->clear();
    const DEV_DEVICE_DATA& d = *m_data;
    if (gid == DEV_ILLEGAL_GID) return false;
    const unsigned slots = d.num_slots();
    if (gid <= slots) {
        const unsigned slot = gid - 1;
        auto it = std::upper_bound(d.first_slot.begin(), d.first_slot.end(), slot);
        const int loc = static_cast<int>(it - d.first_slot.begin()) - 1;
        const int z = static_cast<int>(slot - d.first_slot[loc]);
        location->set(DEV_LOCATION_X, loc / d.ny);
        location->set(DEV_LOCATION_Y, loc % d.ny);
        location->set(DEV_LOCATION_SUB_LOC, z);
        // Only slots of a LAB have an LE index; for IO, RAM and DSP slots it stays at -1.
        location->set(DEV_LOCATION_LE_INDEX, d.block_kind[loc] == DEV_BLOCK_LAB ? z : -1);
        return true;
    }
    // Past the slot range, the rest of the id is a routing index, counted from 0.
    const unsigned route = gid - 1 - slots;
    if (route >= d.num_routes()) return false;
    auto it = std::upper_bound(d.first_route.begin(), d.first_route.end(), route);
    const int loc = static_cast<int>(it - d.first_route.begin()) - 1;
    const int offset = static_cast<int>(route - d.first_route[loc]);
    location->set(DEV_LOCATION_X, loc / d.ny);
    location->set(DEV_LOCATION_Y, loc % d.ny);
    if (offset < d.les_per_lab) {
        location->set(DEV_LOCATION_SUB_LOC, offset);
        location->set(DEV_LOCATION_LE_INDEX, offset);  // an LE's output buffer
    } else if (offset < d.les_per_lab + d.local_lines) {
        // Local lines and LAB lines each count from 0 and leave the LE index at -1, so a caller
        // cannot tell these two kinds apart from the location alone.
        location->set(DEV_LOCATION_SUB_LOC, offset - d.les_per_lab);
    } else {
        location->set(DEV_LOCATION_SUB_LOC, offset - d.les_per_lab - d.local_lines);
    }
    return true;
}

bool DEV_DIE_INFO::load_data(int kind) {
    if (kind < 0 || kind >= DEV_DIE_INFO_DATA_KIND_COUNT) return false;
    // Loading only sets a flag that is_data_loaded reads and unload_data clears; the tables of the
    // device are already there.
    m_loaded[kind] = true;
    return true;
}

bool DEV_DIE_INFO::is_data_loaded(int kind) const {
    return kind >= 0 && kind < DEV_DIE_INFO_DATA_KIND_COUNT && m_loaded[kind];
}

void DEV_DIE_INFO::unload_data(int kind) {
    if (kind >= 0 && kind < DEV_DIE_INFO_DATA_KIND_COUNT) m_loaded[kind] = false;
}

// ---------------------------------------------------------------------------
// Basic information and migration

DEV_BASIC_INFO::DEV_BASIC_INFO() {
    for (int i = 0; i < DEV_BASIC_INFO_BOOL_DATA_COUNT; ++i) {
        m_valid[i] = false;
        m_value[i] = false;
    }
    // The enable fix-up flag is known and off.
    m_valid[DEV_BASIC_INFO_BOOL_RAM_NEEDS_ENABLE_FIXUP] = true;
}

bool DEV_BASIC_INFO::get_bool_data(DEV_BASIC_INFO_BOOL_DATA_ENUM which, bool* value) const {
    const int i = static_cast<int>(which);
    // False means that the flag is unknown, and *value is then left untouched. A null value
    // pointer can be used to ask only whether the flag is known.
    if (i < 0 || i >= DEV_BASIC_INFO_BOOL_DATA_COUNT || !m_valid[i]) return false;
    if (value) *value = m_value[i];
    return true;
}

void DEV_BASIC_INFO::set_bool_data(DEV_BASIC_INFO_BOOL_DATA_ENUM which, bool value) {
    const int i = static_cast<int>(which);
    if (i < 0 || i >= DEV_BASIC_INFO_BOOL_DATA_COUNT) return;
    m_valid[i] = true;
    m_value[i] = value;
}

void DEV_BASIC_INFO::clear_bool_data(DEV_BASIC_INFO_BOOL_DATA_ENUM which) {
    const int i = static_cast<int>(which);
    if (i < 0 || i >= DEV_BASIC_INFO_BOOL_DATA_COUNT) return;
    m_valid[i] = false;
    // The value is reset along with the validity, so the entry is back in the state most flags
    // have after construction.
    m_value[i] = false;
}

DEV_PART_ENUM DEV_MIGRATION_INFO::get_part_enum_of(int index) const {
    if (index < 0 || index >= get_number_of_migratable_parts()) {
        MSG_INTERNAL_ERROR::report("index >= 0 && index < get_number_of_migratable_parts()", COMPONENT, __FILE__,
                                   __LINE__);
        return DEV_PART_INVALID;
    }
    return m_parts[index];
}

// ---------------------------------------------------------------------------
// DEV_DEVICE

std::unique_ptr<DEV_DEVICE> DEV_DEVICE::create(DEV_PART_ENUM part) {
    // Uses the default grid of the part table; an unknown part gives null without a reason text.
    const DEV_PART_DATA* p = dev_get_part_data(part);
    if (!p) return nullptr;
    return std::unique_ptr<DEV_DEVICE>(new DEV_DEVICE(part, p->nx, p->ny));
}

std::unique_ptr<DEV_DEVICE> DEV_DEVICE::create(DEV_PART_ENUM part, int nx, int ny, std::string* why) {
    // Stores the reason if the caller wants one and yields null, so that each check can return it
    // directly.
    auto fail = [why](const std::string& text) {
        if (why) *why = text;
        return nullptr;
    };
    if (!DEV_PART_MANAGER::is_valid_part(part)) return fail("no device: part " + std::to_string(static_cast<int>(part)) + " is no part");
    if (nx < DEV_MIN_GRID_SIZE || ny < DEV_MIN_GRID_SIZE || nx > DEV_MAX_GRID_SIZE || ny > DEV_MAX_GRID_SIZE)
        return fail("no device: a " + std::to_string(nx) + " x " + std::to_string(ny) + " grid is outside " +
                    std::to_string(DEV_MIN_GRID_SIZE) + " to " + std::to_string(DEV_MAX_GRID_SIZE));
    // The largest grid of the widest family has about 3.5e9 global ids, within
    // DEV_GID; its tables may not fit in memory, which gives no device.
    const std::string out_of_memory =
        "out of memory for the device tables of a " + std::to_string(nx) + " x " + std::to_string(ny) + " grid";
    // Vectors throw bad_alloc when memory runs out and length_error when asked for more elements
    // than they can hold. Both become an ordinary failure, and whatever was already built is freed
    // while the exception unwinds.
    try {
        return std::unique_ptr<DEV_DEVICE>(new DEV_DEVICE(part, nx, ny));
    } catch (const std::bad_alloc&) {
        return fail(out_of_memory);
    } catch (const std::length_error&) {
        return fail(out_of_memory);
    }
}

DEV_DEVICE::DEV_DEVICE(DEV_PART_ENUM part, int nx, int ny)
    : m_part(part), m_base_family(DEV_PART_MANAGER::get_family_of(part)), m_internal_family(m_base_family),
      m_data(std::make_unique<DEV_DEVICE_DATA>()), m_timing_info(m_base_family), m_dtm_root(m_base_family) {
    const DEV_PART_DATA* p = dev_get_part_data(part);
    const DEV_FAMILY_DATA& fam = dev_get_family_data(m_base_family);
    // The part entry is used without a null check, so the part has to be known; both create
    // methods make sure of that. The tables have to be filled before DEV_DIE_INFO is made, because
    // its routing part reads them in its constructor.
    m_data->build(*p, nx, ny, fam);
    m_die_info = std::make_unique<DEV_DIE_INFO>(m_data.get(), m_base_family);
    m_basic_info.set_device_enum(100 + static_cast<int>(part));
    m_mx_available = fam.has_mx_info;
    // No migration is selected until the host names a partner family or the
    // parts: the chain starts empty, so a device is not its own migration
    // partner (the engine reads any family found in the chain as a selected
    // migration).
    rebuild_migration_info();
}

DEV_DEVICE::~DEV_DEVICE() = default;

int DEV_DEVICE::get_les_per_lab() const { return m_data->les_per_lab; }
int DEV_DEVICE::get_lut_size() const { return m_data->lut_size; }

void DEV_DEVICE::set_migration_parts(std::vector<DEV_PART_ENUM> parts) {
    // Replaces the parts named earlier; a partner family set before stays in effect and is added
    // again by the rebuild.
    m_own_migration_parts = std::move(parts);
    rebuild_migration_info();
}

void DEV_DEVICE::set_migration_partner_family(int family) {
    m_partner_family = family;
    rebuild_migration_info();
}

void DEV_DEVICE::rebuild_migration_info() {
    // Builds the whole list anew from the two stored settings, so the order in which the setters
    // are called does not matter. The named parts come first, then those of the partner family in
    // table order: BELVICK adds BV20 and BV80. A part that appears in both is listed twice.
    std::vector<DEV_PART_ENUM> parts = m_own_migration_parts;
    if (m_partner_family != DEV_FAMILY_INVALID)
        for (DEV_PART_ENUM p : DEV_PART_MANAGER::get_parts_of_family(m_partner_family)) parts.push_back(p);
    m_migration_info.set_parts(std::move(parts));
}

// ---------------------------------------------------------------------------
// DMGR_UTILITY

namespace {
std::string& create_error() {
    static auto* text = new std::string();  // lives for the process
    return *text;
}

bool make_current(std::unique_ptr<DEV_DEVICE> device) {
    // A failed creation arrives as null and stops here, so the previous device, its generation and
    // its timing flag remain in force.
    if (!device) return false;
    create_error().clear();
    // The new device is complete before the old one is deleted, so for a moment both are in
    // memory.
    current_device() = std::move(device);
    ++device_generation();
    // Timing belongs to the device it was loaded for, so it has to be loaded again after each
    // change.
    timing_loaded() = false;
    return true;
}
}  // namespace

bool DMGR_UTILITY::create_device(DEV_PART_ENUM part) {
    if (make_current(DEV_DEVICE::create(part))) return true;
    // An unknown part is the only case in which this form of create returns null, so the text can
    // be fixed here.
    create_error() = "no device: part " + std::to_string(static_cast<int>(part)) + " is no part";
    return false;
}

bool DMGR_UTILITY::create_device(DEV_PART_ENUM part, int nx, int ny) {
    std::string why;
    if (make_current(DEV_DEVICE::create(part, nx, ny, &why))) return true;
    create_error() = why;
    return false;
}

// Empty after a successful creation; destroying the device does not change it.
const std::string& DMGR_UTILITY::get_create_error() { return create_error(); }

DEV_DEVICE* DMGR_UTILITY::get_current_device() { return current_device().get(); }

unsigned long DMGR_UTILITY::get_device_generation() { return device_generation(); }

// The generation goes up even when there was no device, so a changed number does not prove that
// one existed.
void DMGR_UTILITY::destroy_device() {
    current_device().reset();
    ++device_generation();
    timing_loaded() = false;
}

bool DMGR_UTILITY::load_timing_info() {
    // Needs a current device, so it has to follow create_device; it sets the flag that
    // is_timing_info_loaded reports.
    if (!current_device()) return false;
    timing_loaded() = true;
    return true;
}

bool DMGR_UTILITY::is_timing_info_loaded() { return current_device() && timing_loaded(); }

DTM_ROOT_NODE* DMGR_UTILITY::retrieve_dtm_root_node(int index) {
    // The device has one root, at index 0. The node belongs to the current device and goes away
    // with it.
    if (index != 0 || !current_device()) return nullptr;
    return current_device()->get_dtm_root_node();
}
