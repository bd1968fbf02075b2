// Device database of the suite: families, parts, the current device, its die
// information (placement grid, global element ids, routing elements, LAB
// interfaces, fitter delays), device timing (DTM), the dorrel cell timing
// (MXT), the Moldex migration cells (MX) and the placement delay model PLDM.
//
// A device is a grid of nx columns by ny rows.  Location (x, y) holds one
// block:
//   - the outer ring (x = 0, x = nx - 1, y = 0, y = ny - 1) holds I/O blocks,
//     the four corners hold nothing;
//   - inside the ring, column x holds RAM blocks when x % 7 == 3, DSP blocks
//     when x % 11 == 8 (and it is no RAM column), LABs otherwise.
// Each block has numbered element slots z = 0, 1, ...:
//   - a LAB has one slot per logic-element position (the family's LEs per LAB;
//     32, 40, 60, 10 or 1), each of element type DEV_ELEMENT_LE_COMB (503);
//     in families with LUTRAM every third LAB column is LUTRAM-capable and its
//     slots report DEV_ELEMENT_MLAB_CELL (593);
//   - a RAM location has one slot holding a RAM block; the RAM columns cycle
//     through the block types 256, 257, 256, 258 from left to right, so small
//     parts have no 258 blocks;
//   - a DSP location has three slots: two MAC multipliers and one MAC output;
//     a DSP block spans four rows (rows 1-4, 5-8, ...), and the placement block
//     of any of its slots reports the block's first row;
//   - an I/O location has six slots: two pads, then the router choke-point
//     elements 633, 599 (left and right sides) or 602 (top and bottom), 703
//     and 625.
// Element types can be changed per slot for tests (DKSM_PLACE_INFO::
// set_element_type); the global ids do not move when they are.
//
// Global ids (DEV_GID) number every element of the device: first all placement
// slots in location order (x major, y minor, then z), then the routing
// elements of every LAB in the same order (LE buffers, local lines, LAB
// lines).  Id 0 (DEV_ILLEGAL_GID) names nothing.
//
// Devices are made by DMGR_UTILITY::create_device(part), with the part table's
// grid, or create_device(part, nx, ny), with a grid of any size from 4 x 4 to
// 4096 x 4096 built by the same rules; the current device is process-wide
// (single-threaded, like the rest of the suite).
#pragma once

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------
// Families, parts, elements
// ---------------------------------------------------------------------------

// The enumerations have int as their underlying type, so that any code read
// from outside (a part word of a host record, a family code) is a valid value.

// Device families.  Base and internal family codes share the numbering.
enum DEV_FAMILY_ENUM : int {
    DEV_FAMILY_INVALID = 0,
    DEV_FAMILY_BELVICK = 6,     // 6-LUT, mirrored masks; migration partner of dorrel
    DEV_FAMILY_VEXAN_LITE = 7,  // vexan migration partner
    DEV_FAMILY_POMA = 12,       // 4-LUT
    DEV_FAMILY_SORRIN = 13,     // 4-LUT
    DEV_FAMILY_DORREL = 27,     // 6-LUT structured cells; migration partner of belvick
    DEV_FAMILY_MXX = 28,        // structured cells
    DEV_FAMILY_MXX_II = 29,
    DEV_FAMILY_POMA_III = 37,   // internal family code
    DEV_FAMILY_VEXAN = 38,      // 6-LUT, mirrored masks, LUTRAM
    DEV_FAMILY_POMA_II = 39,    // 4-LUT
    DEV_FAMILY_VEXAN_II = 43,
    DEV_FAMILY_VEXAN_III = 45,
    DEV_FAMILY_VEXAN_IV = 46,
    DEV_FAMILY_KESMIN_II = 47,   // internal family code
    DEV_FAMILY_KESMIN_III = 48,  // internal family code
    DEV_FAMILY_KESMIN = 51,      // 4-LUT logic cells with an embedded register
};

// Device parts: a small and a large part per family.
enum DEV_PART_ENUM : int {
    DEV_PART_INVALID = 0,
    DEV_PART_GENERIC = 1,  // no particular device chosen
    DEV_PART_BV20 = 2,     // belvick
    DEV_PART_BV80 = 3,
    DEV_PART_VL15 = 4,     // vexan lite
    DEV_PART_VL60 = 5,
    DEV_PART_PM10 = 6,     // poma
    DEV_PART_PM40 = 7,
    DEV_PART_SR8 = 8,      // sorrin
    DEV_PART_SR30 = 9,
    DEV_PART_DZ20 = 10,    // dorrel
    DEV_PART_DZ80 = 11,
    DEV_PART_MX20 = 12,    // mxx
    DEV_PART_MX70 = 13,
    DEV_PART_MY20 = 14,    // mxx ii
    DEV_PART_MY70 = 15,
    DEV_PART_VX25 = 16,    // vexan
    DEV_PART_VX100 = 17,
    DEV_PART_PN12 = 18,    // poma ii
    DEV_PART_PN50 = 19,
    DEV_PART_VY30 = 20,    // vexan ii
    DEV_PART_VY120 = 21,
    DEV_PART_VZ25 = 22,    // vexan iii
    DEV_PART_VZ100 = 23,
    DEV_PART_VW25 = 24,    // vexan iv
    DEV_PART_VW110 = 25,
    DEV_PART_KS5 = 26,     // kesmin
    DEV_PART_KS20 = 27,
};

constexpr int DEV_DEVICE_INVALID = 0;

// Element types.  Placement elements are reported per grid slot by
// DKSM_PLACE_INFO::get_element_type; routing elements exist in every LAB.
enum DEV_ELEMENT_ENUM : int {
    DEV_ELEMENT_INVALID = -1,        // no element (outside the grid, empty corner)
    DEV_ELEMENT_LE = 7,              // classic logic element
    DEV_ELEMENT_LE_BUFFER = 43,      // routing: logic-element output buffer, one per LE
    DEV_ELEMENT_LOCAL = 45,          // routing: LAB-local line
    DEV_ELEMENT_IO_PAD = 112,
    DEV_ELEMENT_MAC_MULT = 160,
    DEV_ELEMENT_MAC_OUT = 161,
    DEV_ELEMENT_RAM_SMALL = 256,     // RAM block type 0
    DEV_ELEMENT_RAM_MEDIUM = 257,    // RAM block type 1
    DEV_ELEMENT_RAM_LARGE = 258,     // RAM block type 2
    DEV_ELEMENT_LAB_LINE = 271,      // routing: LAB input line
    DEV_ELEMENT_LE_COMB = 503,       // LUT part of a logic element
    DEV_ELEMENT_LE_COMB_FRACTURED = 504,
    DEV_ELEMENT_LOGIC_TILE = 542,
    DEV_ELEMENT_LAB_CELL = 592,
    DEV_ELEMENT_MLAB_CELL = 593,     // LAB cell that can hold LUTRAM
    DEV_ELEMENT_IO_DDIO_OUT = 599,
    DEV_ELEMENT_IO_DDIO_OUT_ROW = 602,
    DEV_ELEMENT_IO_DELAY_CHAIN = 625,
    DEV_ELEMENT_IO_DDIO_OE = 633,
    DEV_ELEMENT_IO_DDIO_OUT_FAST = 703,
};

// Kind of the block at a grid location.
enum DEV_BLOCK_KIND : int { DEV_BLOCK_NONE = 0, DEV_BLOCK_LAB, DEV_BLOCK_RAM, DEV_BLOCK_DSP, DEV_BLOCK_IO };

using DEV_GID = unsigned int;
constexpr DEV_GID DEV_ILLEGAL_GID = 0;

// Coordinates of a DEV_LOCATION.
enum DEV_LOCATION_ENUM : int {
    DEV_LOCATION_X = 13,
    DEV_LOCATION_Y = 14,
    DEV_LOCATION_SUB_LOC = 15,   // slot (or routing index) inside the block
    DEV_LOCATION_LE_INDEX = 17,  // logic-element index; -1 for elements that are no LE
    DEV_LOCATION_COUNT = 24,
};

// A location as the die information reports it: one int per coordinate,
// -1 when unset.
class DEV_LOCATION {
public:
    DEV_LOCATION() { clear(); }
    void clear();
    // -1 for a coordinate outside 0 .. DEV_LOCATION_COUNT - 1.
    int operator[](DEV_LOCATION_ENUM coordinate) const { return get(static_cast<int>(coordinate)); }
    int operator[](int coordinate) const { return get(coordinate); }
    int get(int coordinate) const;
    // Ignored (and reported) for a coordinate out of range.
    void set(int coordinate, int value);

private:
    int m_values[DEV_LOCATION_COUNT];
};

// Kinds of die-information data that can be loaded.
enum DEV_DIE_INFO_DATA_KIND : int { DEV_DIE_INFO_DATA_PLACEMENT = 4, DEV_DIE_INFO_DATA_KIND_COUNT = 5 };

// Booleans of the basic device information.
enum DEV_BASIC_INFO_BOOL_DATA_ENUM : int {
    // RAM blocks need their clock enables rewired (the enable fix-up).
    DEV_BASIC_INFO_BOOL_RAM_NEEDS_ENABLE_FIXUP = 124,
    DEV_BASIC_INFO_BOOL_DATA_COUNT = 128,
};

// Path delays of the fitter delay information.
enum PATH_DELAY_TYPE : int { PATH_DELAY_GLOBAL_CLOCK_BUFFER = 0, PATH_DELAY_TYPE_COUNT = 1 };

// Node kinds of the device timing model.
enum DTM_NODE_ENUM : int {
    DTM_NODE_NONE = 0,
    DTM_NODE_LE = 3,                     // element DEV_ELEMENT_LE
    DTM_NODE_RISE = 58,                  // transition kinds
    DTM_NODE_FALL = 59,
    DTM_NODE_LE_COMB = 94,               // element DEV_ELEMENT_LE_COMB
    DTM_NODE_LE_COMB_FRACTURED = 95,     // element DEV_ELEMENT_LE_COMB_FRACTURED
    DTM_NODE_LAB_CELL = 159,             // container of an LE_COMB in the vexan-style query
};

// "No delay" of the device timing model (the suite's illegal delay value).
constexpr int DTM_ILLEGAL_DELAY = -2147483647;

// Moldex migration cells.
constexpr int DEV_ILLEGAL_MX_ID = -1;
enum DEV_MX_RECORD_KIND : int { DEV_MX_RECORD_KIND_CELL = 0, DEV_MX_RECORD_KIND_IO = 1 };
enum DEV_MX_RECORD_TYPE : int {
    DEV_MX_RECORD_TYPE_LUT = 0,
    DEV_MX_RECORD_TYPE_FF = 1,
    DEV_MX_RECORD_TYPE_LATCH = 2,
    DEV_MX_RECORD_TYPE_HSADDER = 3,
    DEV_MX_RECORD_TYPE_IO = 4,
    DEV_MX_RECORD_TYPE_LUT_FIXED_PIN = 7,  // LUT with hard-wired input order
};
enum DEV_MX_FIELD : int {
    DEV_MX_FIELD_INPUT_COUNT = 2,
    DEV_MX_FIELD_DRIVE_STRENGTH = 4,
    DEV_MX_FIELD_FUNCTION = 14,  // characteristic function code; 0x8000 = 4-input LUT
};

// Family name text for debug output and banners; "UNKNOWN FAMILY" for a code
// that is no family.
const char* dstr_get_debug_string(int family);

class DEV_PART_MANAGER {
public:
    // DEV_FAMILY_INVALID for DEV_PART_INVALID, DEV_PART_GENERIC and unknown codes.
    static DEV_FAMILY_ENUM get_family_of(DEV_PART_ENUM part);
    // "" for codes that are no real part.
    static const char* get_part_name(DEV_PART_ENUM part);
    // True for the real parts (not INVALID, not GENERIC).
    static bool is_valid_part(DEV_PART_ENUM part);
    // The parts of a family, small part first; empty for a family without parts.
    static std::vector<DEV_PART_ENUM> get_parts_of_family(int family);
    // The grid of the part table (nx x ny); false, and both 0, for a code
    // that is no real part.
    static bool get_part_grid(DEV_PART_ENUM part, int* nx, int* ny);
    // Every real part, in the order of the part table.
    static std::vector<DEV_PART_ENUM> get_all_parts();
    // Logic-element slots per LAB of a family (the neutral entry's for an
    // unknown code).
    static int get_les_per_lab(int family);
};

// Grid sizes a device may be made with (each side).
constexpr int DEV_MIN_GRID_SIZE = 4;
constexpr int DEV_MAX_GRID_SIZE = 4096;

// Number of locations of each block kind in an nx x ny grid (the rules at the
// top of this file), and the placement slots they hold; all 0 for a side
// outside DEV_MIN_GRID_SIZE .. DEV_MAX_GRID_SIZE.
struct DEV_GRID_CAPACITY {
    long lab_locations = 0;
    long ram_locations = 0;   // one RAM block slot each
    // The RAM blocks by type: small, medium, large (the column cycle).
    long ram_blocks[3] = {0, 0, 0};
    long dsp_locations = 0;   // two MAC multiplier slots and one MAC output slot each
    long io_locations = 0;    // two pad slots each
    long pad_slots() const { return 2 * io_locations; }
    long mac_mult_slots() const { return 2 * dsp_locations; }
    long mac_out_slots() const { return dsp_locations; }
};
DEV_GRID_CAPACITY dev_get_grid_capacity(int nx, int ny);

// RAM blocks.  The one rule by which a memory takes a block, read by the
// placer when it gives a memory its slot and by the logic-to-RAM map when it
// counts the blocks its memories take and asks whether any block is left.
// Bits one block of a RAM element type holds in a family: 512 in the small
// block; the family's medium block (4096 in families 6 and 13, 16384 in 43,
// 8192 in the others); four medium blocks in the large one; 0 for an
// element type that is no RAM block.
long long dev_ram_block_bits(int family, int element_type);
// The block a memory of `bits` bits takes: the smallest RAM element type
// (DEV_ELEMENT_RAM_SMALL first) whose block holds the bits and of which a
// block is free (free_blocks[type - DEV_ELEMENT_RAM_SMALL] > 0);
// DEV_ELEMENT_INVALID when no free block holds them.
int dev_ram_block_type_for(int family, long long bits, const int free_blocks[3]);

struct DEV_DEVICE_DATA;  // grid and element tables of a device (dev.cpp)

// ---------------------------------------------------------------------------
// Die information (DKSM views)
// ---------------------------------------------------------------------------

// The block at a placement location; a DSP block spans four rows and reports
// its first row.
class DKSM_PLACE_BLOCK {
public:
    DKSM_PLACE_BLOCK(DEV_BLOCK_KIND kind, int x, int y, int height) : m_kind(kind), m_x(x), m_y(y), m_height(height) {}
    DEV_BLOCK_KIND get_block_kind() const { return m_kind; }
    int get_x() const { return m_x; }
    int get_y() const { return m_y; }
    int get_width() const { return 1; }
    int get_height() const { return m_height; }

private:
    DEV_BLOCK_KIND m_kind;
    int m_x;
    int m_y;
    int m_height;
};

// Interface names of the blocks (kind 0: LAB input mux, kind 1: logic-element
// input mux).
class DKSM_BLK_INTERFACES_INFO {
public:
    explicit DKSM_BLK_INTERFACES_INFO(const DEV_DEVICE_DATA* data) : m_data(data) {}
    // "LAB" at LAB locations, "RAM", "DSP", "IO" at the other blocks; "" for an
    // empty location, a location outside the grid or an unknown kind.
    std::string get_interface_name(int kind, int x, int y) const;

private:
    const DEV_DEVICE_DATA* m_data;
};

class DKSM_PLACE_INFO {
public:
    explicit DKSM_PLACE_INFO(DEV_DEVICE_DATA* data);
    ~DKSM_PLACE_INFO();

    int get_width() const;   // nx
    int get_height() const;  // ny
    DEV_BLOCK_KIND get_block_kind(int x, int y) const;
    // Number of slots at (x, y); 0 outside the grid.
    int get_num_slots(int x, int y) const;
    // Element type of slot (x, y, z); DEV_ELEMENT_INVALID when there is no slot.
    int get_element_type(int x, int y, int z) const;
    // Changes the element type of one slot, or of every slot at (x, y).  False
    // (and nothing changed) when the slot or location does not exist.
    bool set_element_type(int x, int y, int z, int element_type);
    bool set_location_element_type(int x, int y, int element_type);

    // Global id of the placement element at (x, y, z).  The element must be the
    // slot's current type or the type it had when the device was made (a LAB
    // slot turned LUTRAM-capable still answers DEV_ELEMENT_LE_COMB);
    // DEV_ILLEGAL_GID otherwise or when the slot does not exist.
    DEV_GID get_global_id(DEV_ELEMENT_ENUM element, int x, int y, int z) const;
    // Global id of whatever placement element is at (x, y, z) of die `die`
    // (only die 0 exists).  An int first argument selects this form; pass a
    // DEV_ELEMENT_ENUM for the element form above.
    DEV_GID get_global_id(int die, int x, int y, int z) const;
    // The block holding a placement element; null for other ids.
    const DKSM_PLACE_BLOCK* get_place_block(DEV_GID gid) const;
    // Number of placement slots whose current type is `element`.
    int get_num_element(int element) const;
    const DKSM_BLK_INTERFACES_INFO* get_blk_interfaces_info() const { return &m_interfaces; }

private:
    DEV_DEVICE_DATA* m_data;
    DKSM_BLK_INTERFACES_INFO m_interfaces;
};

// A routing element of a LAB.
class DKSM_ROUTE_ELEMENT {
public:
    DKSM_ROUTE_ELEMENT(DEV_GID gid, DEV_ELEMENT_ENUM element, int x, int y, int index)
        : m_gid(gid), m_element(element), m_x(x), m_y(y), m_index(index) {}
    DEV_GID get_global_id() const { return m_gid; }
    DEV_ELEMENT_ENUM get_element() const { return m_element; }
    int get_x() const { return m_x; }
    int get_y() const { return m_y; }
    int get_index() const { return m_index; }

private:
    DEV_GID m_gid;
    DEV_ELEMENT_ENUM m_element;
    int m_x;
    int m_y;
    int m_index;
};

// A connection of an interface node: a node group of the other interface
// (by id and by name) and the position in it.
struct DKSM_INTERFACE_CONNECTION {
    int group = -1;
    std::string group_name;
    int index = -1;
};

class DKSM_INTERFACE_NODE {
public:
    DKSM_INTERFACE_NODE(std::string alias, std::vector<DKSM_INTERFACE_CONNECTION> connections)
        : m_alias(std::move(alias)), m_connections(std::move(connections)) {}
    // Alias "<pair>_<letter>" for logic-element input-mux nodes ("5_C": LE pair
    // 5, input C); "LINE<n>" for LAB lines.
    const std::string& get_alias() const { return m_alias; }
    const std::vector<DKSM_INTERFACE_CONNECTION>& get_connections() const { return m_connections; }

private:
    std::string m_alias;
    std::vector<DKSM_INTERFACE_CONNECTION> m_connections;
};

// A block interface: numbered, named groups of nodes.
class DKSM_BLOCK_INTERFACE {
public:
    DKSM_BLOCK_INTERFACE(int kind, std::string name) : m_kind(kind), m_name(std::move(name)) {}
    int get_kind() const { return m_kind; }
    const std::string& get_name() const { return m_name; }
    int get_num_node_groups() const { return static_cast<int>(m_groups.size()); }
    const std::string& get_node_group_name(int group) const;
    // The nodes of a group; an empty list for an unknown group.
    const std::vector<const DKSM_INTERFACE_NODE*>& get_node_group(int group) const;
    const std::vector<const DKSM_INTERFACE_NODE*>& get_node_group(const std::string& name) const;

    // Construction: returns the new group's id.
    int add_node_group(const std::string& name);
    void add_node(int group, std::unique_ptr<DKSM_INTERFACE_NODE> node);

private:
    struct GROUP {
        std::string name;
        std::vector<const DKSM_INTERFACE_NODE*> nodes;
    };
    int m_kind;
    std::string m_name;
    std::vector<GROUP> m_groups;
    std::vector<std::unique_ptr<DKSM_INTERFACE_NODE>> m_nodes;
};

class DKSM_ROUTE_INFO {
public:
    explicit DKSM_ROUTE_INFO(DEV_DEVICE_DATA* data);
    ~DKSM_ROUTE_INFO();

    // Global id of routing element `index` of kind `element` (LE buffer, local
    // line or LAB line) in the LAB at (x, y); z must be 0.  DEV_ILLEGAL_GID
    // for anything else.
    DEV_GID get_global_id(DEV_ELEMENT_ENUM element, int x, int y, int z, int index) const;
    // The routing element of a global id; null for ids that name none.  The
    // object lives as long as the device.
    const DKSM_ROUTE_ELEMENT* get_route_element(DEV_GID gid) const;
    // Number of routing elements of a kind in one LAB.
    int get_num_route_elements(DEV_ELEMENT_ENUM element) const;
    // Block interface of kind 0 (LAB input mux) or 1 (logic-element input mux)
    // by name; only "LAB" exists.  Null otherwise.
    const DKSM_BLOCK_INTERFACE* get_block_interface(int kind, const std::string& name) const;

private:
    DEV_DEVICE_DATA* m_data;
    std::unique_ptr<DKSM_BLOCK_INTERFACE> m_lim;
    std::unique_ptr<DKSM_BLOCK_INTERFACE> m_leim;
    // Made on first request, indexed by routing-element number.
    mutable std::vector<std::unique_ptr<DKSM_ROUTE_ELEMENT>> m_route_elements;
};

// Fitter delays of the die: the global clock-buffer delay as a pair of
// seconds (fast, slow).
class DKSM_FITTER_DELAY_INFO {
public:
    explicit DKSM_FITTER_DELAY_INFO(int family);
    // Loads the fitter data; false when the device has none (see
    // set_load_fails).
    bool load_data(bool force_reload);
    bool is_data_loaded() const { return m_loaded; }
    // Loads the delay-query tables; needs load_data first.
    bool load_delay_query_data(bool force_reload);
    // The two delays (seconds) of a path; {0, 0} with an internal error when
    // the query data is not loaded or the type is unknown.  The clock buffer
    // takes those set_path_delay gave, else the clock network of the delay
    // model in force when the installed query answers, else the device's.
    std::pair<float, float> get_cached_path_delay(PATH_DELAY_TYPE type) const;
    void free_delay_query_data() { m_query_loaded = false; }

    // Stand-in settings.
    void set_path_delay(PATH_DELAY_TYPE type, float first, float second);
    void set_load_fails(bool fails) { m_load_fails = fails; }

    // The clock-network delay (ps) of the delay model in force, when that
    // model replaces the device's delays: true with `ps` filled while the
    // installed query answers.  The query is the timing analyser's; null
    // removes it.
    typedef bool (*CLOCK_NETWORK_QUERY)(int* ps);
    static void set_clock_network_query(CLOCK_NETWORK_QUERY query);

private:
    std::pair<float, float> m_clock_buffer;
    bool m_clock_buffer_set = false;
    bool m_loaded = false;
    bool m_query_loaded = false;
    bool m_load_fails = false;
};

class DKSM_DIE_INFO {
public:
    DKSM_DIE_INFO(DEV_DEVICE_DATA* data, int family);
    DKSM_ROUTE_INFO* get_route_info() { return &m_route_info; }
    DKSM_PLACE_INFO* get_place_info() { return &m_place_info; }
    DKSM_FITTER_DELAY_INFO* get_fitter_delay_info() { return &m_fitter_delay_info; }

private:
    DKSM_PLACE_INFO m_place_info;
    DKSM_ROUTE_INFO m_route_info;
    DKSM_FITTER_DELAY_INFO m_fitter_delay_info;
};

// The die information of a device.
class DEV_DIE_INFO {
public:
    DEV_DIE_INFO(DEV_DEVICE_DATA* data, int family);
    DKSM_DIE_INFO* get_dksm_die_info() { return &m_dksm; }
    // Fills x (13), y (14), slot (15) and LE index (17, or -1 for elements that
    // are no logic element) of a global id.  False, with `location` cleared,
    // for an id that names nothing; false for a null `location`.
    bool get_location_of_gid(DEV_GID gid, DEV_LOCATION* location) const;
    // Data kinds 0 .. DEV_DIE_INFO_DATA_KIND_COUNT - 1; false for other kinds.
    bool load_data(int kind);
    bool is_data_loaded(int kind) const;
    void unload_data(int kind);

private:
    const DEV_DEVICE_DATA* m_data;
    DKSM_DIE_INFO m_dksm;
    bool m_loaded[DEV_DIE_INFO_DATA_KIND_COUNT] = {};
};

// ---------------------------------------------------------------------------
// Basic information, migration, Moldex cells
// ---------------------------------------------------------------------------

class DEV_BASIC_INFO {
public:
    DEV_BASIC_INFO();
    int get_device_enum() const { return m_device_enum; }
    void set_device_enum(int device_enum) { m_device_enum = device_enum; }
    // True when the boolean is valid; its value goes to *value (when given).
    bool get_bool_data(DEV_BASIC_INFO_BOOL_DATA_ENUM which, bool* value) const;
    void set_bool_data(DEV_BASIC_INFO_BOOL_DATA_ENUM which, bool value);
    void clear_bool_data(DEV_BASIC_INFO_BOOL_DATA_ENUM which);

private:
    int m_device_enum = DEV_DEVICE_INVALID;
    bool m_valid[DEV_BASIC_INFO_BOOL_DATA_COUNT];
    bool m_value[DEV_BASIC_INFO_BOOL_DATA_COUNT];
};

// Parts a design for this device may migrate to.
class DEV_MIGRATION_INFO {
public:
    int get_number_of_migratable_parts() const { return static_cast<int>(m_parts.size()); }
    // DEV_PART_INVALID (with an internal error) for an index out of range.
    DEV_PART_ENUM get_part_enum_of(int index) const;
    void set_parts(std::vector<DEV_PART_ENUM> parts) { m_parts = std::move(parts); }

private:
    std::vector<DEV_PART_ENUM> m_parts;
};

struct DEV_MX_RECORD {
    int id = DEV_ILLEGAL_MX_ID;
    int kind = DEV_MX_RECORD_KIND_CELL;
    int record_type = DEV_MX_RECORD_TYPE_LUT;
    std::string name;
    std::map<int, int> fields;  // DEV_MX_FIELD -> value
};

// The Moldex migration cell records of a device.  The default table (devices
// of every family; available by default for belvick and dorrel):
//   ids 0-17   LUT cells, k = 1..6 inputs, drive strength d = 0..2:
//              id = 3 (k - 1) + d, name "MX_LUT<k>_D<d>", type 0,
//              fields 2 = k, 4 = d, 14 = 1 << (11 + k) (0x8000 for k = 4)
//   ids 18-20  "MX_LUT6_FIXED_D<d>", type 7 (fixed input order), 2 = 6, 4 = d,
//              14 = 0x20001
//   ids 21-23  "MX_FF_D<d>", type 1, 4 = d, 14 = 0x10
//   ids 24-25  "MX_LATCH_D<d>", type 2, 4 = d, 14 = 0x20
//   id  26     "MX_HSADDER", type 3, 2 = 5, 4 = 1, 14 = 0x40
//   ids 27-28  "MX_IO_IN", "MX_IO_OUT": kind 1, type 4, 4 = 0, 14 = 0x8000
class DEV_MX_INFO {
public:
    DEV_MX_INFO();
    // Record type of a cell; -1 for an id without a record (DEV_ILLEGAL_MX_ID
    // included).
    int get_cell_record_type(int mx_id) const;
    // A field of a record; false when the record or field does not exist or
    // `value` is null.
    bool get_record_value(int mx_id, int field, int* value) const;
    // Ids of the records of `kind` whose `field` equals `value`, ascending,
    // appended to `ids` (which is emptied first unless `append`).  Returns the
    // number of matches.  A null `ids` only counts.
    int get_matching_records(int kind, int field, int value, std::vector<int>* ids, bool append) const;
    // "" for an id without a record.
    std::string get_cell_name(int mx_id) const;
    // Field 4 of the record; -1 when it has none.
    int get_drive_strength(int mx_id) const;
    const DEV_MX_RECORD* get_record(int mx_id) const;
    int get_number_of_records() const { return static_cast<int>(m_records.size()); }

    // Stand-in settings: add or replace a record (ids must be >= 0), change a
    // type or a field, or remove everything.
    bool set_record(const DEV_MX_RECORD& record);
    bool set_record_type(int mx_id, int record_type);
    bool set_record_value(int mx_id, int field, int value);
    void clear() { m_records.clear(); }

private:
    std::map<int, DEV_MX_RECORD> m_records;
};

// ---------------------------------------------------------------------------
// Device timing
// ---------------------------------------------------------------------------

// Point-to-point delays through logic elements, per (element, input port,
// output port), in ps.  Input ports are the LUT data inputs 11 (A) .. 16 (F)
// (A .. D for DEV_ELEMENT_LE); output ports 8 (combinational out), 7 (sum out)
// and 0 (carry out).  Later inputs are faster.  A falling input adds 6 %, a
// falling output 3 %; a query without transitions gives the slowest
// combination (fall to fall).  Values scale with the family.
class DTM_TIMING_INFO {
public:
    explicit DTM_TIMING_INFO(int family);
    // Two query shapes:
    //  (in, out, 0, DTM_NODE_LAB_CELL, DTM_NODE_LE_COMB, from transition,
    //   to transition, 0 ...): an LE_COMB arc with the given transitions
    //   (DTM_NODE_RISE or DTM_NODE_FALL);
    //  (in, out, 0, node, 0, 0 ...) with node DTM_NODE_LE, DTM_NODE_LE_COMB or
    //   DTM_NODE_LE_COMB_FRACTURED: the element's arc, slowest transitions.
    // DTM_ILLEGAL_DELAY for an arc or query the device does not have.
    int get_p2p_node_delay(int in_port, int out_port, int in_index, int node, int sub_node, int from_transition,
                           int to_transition, int reserved7, int reserved8, int reserved9, int reserved10,
                           int reserved11, int reserved12) const;
    // The table value (rise to rise) of an arc; DTM_ILLEGAL_DELAY when absent.
    int get_arc_delay(int element, int in_port, int out_port) const;
    // Stand-in setting: set (or, with DTM_ILLEGAL_DELAY, remove) an arc.
    void set_arc_delay(int element, int in_port, int out_port, int delay_ps);

private:
    std::map<std::pair<int, std::pair<int, int>>, int> m_arcs;
};

// Keys of the timing-model root's value query.
enum DTM_ROOT_QUERY : int { DTM_ROOT_QUERY_SCALING = 668, DTM_ROOT_QUERY_SCALING_FACTOR = 170 };

// Root of the device timing model; answers value queries.
class DTM_ROOT_NODE {
public:
    explicit DTM_ROOT_NODE(int family);
    // (DTM_ROOT_QUERY_SCALING, DTM_ROOT_QUERY_SCALING_FACTOR, ten zeros) gives
    // the device's delay scaling factor; every other query gives 0.0.
    double get_value(int key, int sub_key, int a0, int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8,
                     int a9) const;
    void set_scaling_factor(double factor) { m_scaling_factor = factor; }

private:
    double m_scaling_factor;
};

// Delays through the dorrel (Moldex) cells.  The delay of a LUT-type record
// (types 0, 3, 7) from data input in_port (11 .. 16) to output out_port (8, 7
// or 0) is
//   (pin delay + output adder - 12 ps x drive strength
//    + 60 ps for type 7 + 30 ps for type 3)
//   x (100 + 8 (speed grade - 1)) / 100 x derate x (100 + 3 corner) / 100,
// rounded; pin delays A..F = 415, 385, 325, 265, 175, 105 ps; output adders 0
// (out 8), 70 (out 7), 45 (out 0).  -1 for a record that is no LUT-type cell
// of the current device, an unknown port, a speed grade outside 1..8, a
// derate <= 0 or a corner outside 0..4.
class MXT_DORREL_TIMING {
public:
    static MXT_DORREL_TIMING* get_instance();
    int get_speed_grade() const { return m_speed_grade; }   // default 2
    float get_derate() const { return m_derate; }           // default 1.0
    void set_speed_grade(int grade) { m_speed_grade = grade; }
    void set_derate(float derate) { m_derate = derate; }
    // Back to the defaults.
    void reset();
    int get_delay(int mx_id, int in_port, int in_index, int out_port, int out_index, int speed_grade, float derate,
                  int corner) const;

private:
    MXT_DORREL_TIMING() = default;
    int m_speed_grade = 2;
    float m_derate = 1.0f;
};

// ---------------------------------------------------------------------------
// Placement delay model
// ---------------------------------------------------------------------------

// Interconnect delay parameters of a family.
struct PLDM_DELAY_PARAMS {
    int fixed_ps = 50;        // delay of a connection inside one LAB
    int per_lab_ps = 100;     // delay per LAB hop (Manhattan)
    int drive_step_ps = 0;    // per-hop saving per drive-strength step
    int max_drive = 0;        // drive strengths above this count as this
};

// The placement delay model, and the one distance model of the suite: the
// host's placer estimate (get_placer_approximate_delay, with ps_to_seconds)
// and the timing analyser's interconnect delays from locations both call
// PLDM::get_delay, so that every delay estimate agrees.
//
// The delay model in force: the timing analyser installs a query
// (set_params_query) that gives the placed interconnect of its delay model
// as parameters of this form.  While it answers, the part model's queries,
// the host's placer estimate and the stand-in router's wire delays use those
// parameters instead of the family's (0 ps everywhere under the unit-delay
// preset), so that no estimate disagrees with the analyser.  Parameters a
// caller sets itself (set_params) always win.
//
//   delay(x1, y1, x2, y2, drive) = fixed_ps + hop_ps x (|x1 - x2| + |y1 - y2|)
//   hop_ps = per_lab_ps - drive_step_ps x min(drive, max_drive) for drive >= 0,
//            per_lab_ps for drive < 0 (no drive strength)
//
// in picoseconds, saturating at INT_MAX.  It is symmetric, never negative and
// grows with the Manhattan distance.  Parameters per family (fixed / per LAB):
//   belvick 210/165, vexan lite 240/190, poma 260/230, sorrin 300/280,
//   dorrel 230/175 (drive step 20, max drive 3), mxx 250/200 (drive step 20,
//   max drive 3), mxx ii 250/210, vexan 190/150, poma ii 270/240,
//   vexan ii 170/130, vexan iii 185/145, vexan iv 175/140, kesmin 320/300,
//   internal codes 37/47/48 as poma/kesmin; any other code 50/100.
class PLDM {
public:
    // True for the parts of families with a part model: every real part except
    // those of the structured-cell families dorrel, mxx and mxx ii (dorrel
    // delays depend on the drive strength; the host's placer estimate gives
    // them through get_delay).
    static bool is_part_supported(DEV_PART_ENUM part);
    // The model of a part; an unsupported part is reported and gets the
    // default parameters (50 / 100).
    explicit PLDM(DEV_PART_ENUM part);

    // Delay in ps between two LAB locations of this part.  Every call counts
    // as one query.
    int get_point_to_point_delay(int x1, int y1, int x2, int y2) const;
    DEV_PART_ENUM get_part() const { return m_part; }
    int get_family() const { return m_family; }

    // The parameters this model answers with: those set_params gave, else
    // those of the delay model in force, else the family's (the defaults for
    // an unsupported part).  A caller (a test, a what-if study) may set its
    // own, which then hold whatever model is in force.
    PLDM_DELAY_PARAMS get_params() const;
    void set_params(const PLDM_DELAY_PARAMS& params) {
        m_params = params;
        m_params_set = true;
    }
    // Number of get_point_to_point_delay queries since construction or the
    // last reset.
    long get_query_count() const { return m_query_count; }
    void reset_query_count() { m_query_count = 0; }

    static PLDM_DELAY_PARAMS get_delay_params(int family);
    // The placed interconnect of the delay model in force: true with
    // `params` filled while the installed query answers.  The query is the
    // timing analyser's; null removes it.
    typedef bool (*PARAMS_QUERY)(PLDM_DELAY_PARAMS* params);
    static void set_params_query(PARAMS_QUERY query);
    static PARAMS_QUERY get_params_query();
    static bool get_params_in_force(PLDM_DELAY_PARAMS* params);
    // Changes whenever what get_params_in_force answers may change: a query
    // installed or removed, or note_params_in_force_changed called by the
    // query's owner when what its query answers changes (a delay model
    // replaced).  A caller that keeps the parameters in force between calls
    // keeps this number with them and asks again when it differs.
    static unsigned long get_params_in_force_version();
    static void note_params_in_force_changed();
    // The parameters in force, else the family's.
    static PLDM_DELAY_PARAMS get_params_in_force(int family);
    // The distance model (formula above).
    static int get_delay(int family, int x1, int y1, int x2, int y2, int drive_strength = -1);
    // The same model with explicit parameters.  (Inline, as the conversion
    // below: the host's placer estimate calls both for every estimate.)
    static int get_delay(const PLDM_DELAY_PARAMS& params, int x1, int y1, int x2, int y2, int drive_strength = -1) {
        const long long distance =
            std::llabs(static_cast<long long>(x1) - x2) + std::llabs(static_cast<long long>(y1) - y2);
        long long hop = params.per_lab_ps;
        if (drive_strength >= 0)
            hop -= static_cast<long long>(params.drive_step_ps) * std::min(drive_strength, params.max_drive);
        if (hop < 0) hop = 0;
        const long long delay = params.fixed_ps + hop * distance;
        return delay > INT_MAX ? INT_MAX : static_cast<int>(delay);
    }
    // Seconds for a delay in ps, chosen so that the engine's conversion back
    // (single-precision multiplication by 1e12, truncated) gives `ps` again.
    static double ps_to_seconds(int ps) { return (ps >= 0 ? ps + 0.5 : ps - 0.5) * 1e-12; }

private:
    DEV_PART_ENUM m_part;
    int m_family;
    PLDM_DELAY_PARAMS m_params;
    bool m_params_set = false;
    mutable long m_query_count = 0;
};

// ---------------------------------------------------------------------------
// Device and device manager
// ---------------------------------------------------------------------------

class DEV_DEVICE {
public:
    // Null for a part that is no real part.
    static std::unique_ptr<DEV_DEVICE> create(DEV_PART_ENUM part);
    // The part's device with an nx x ny grid built by the same rules as the
    // part table's (I/O ring, RAM, DSP and LUTRAM columns, the family's LE
    // slots per LAB, global ids in the same order).  Null for a part that is
    // no real part, a side outside DEV_MIN_GRID_SIZE .. DEV_MAX_GRID_SIZE,
    // or a grid too large for the memory at hand; *why (when given) then
    // says which ("out of memory ..." for the last).
    static std::unique_ptr<DEV_DEVICE> create(DEV_PART_ENUM part, int nx, int ny, std::string* why = nullptr);
    ~DEV_DEVICE();
    DEV_DEVICE(const DEV_DEVICE&) = delete;
    DEV_DEVICE& operator=(const DEV_DEVICE&) = delete;

    DEV_PART_ENUM get_part() const { return m_part; }
    int get_base_family() const { return m_base_family; }
    int get_internal_family() const { return m_internal_family; }
    void set_internal_family(int family) { m_internal_family = family; }
    // Logic elements per LAB and LUT inputs of the family.
    int get_les_per_lab() const;
    int get_lut_size() const;

    DEV_BASIC_INFO* get_basic_info() { return &m_basic_info; }
    // Null while switched off (set_die_info_available).
    DEV_DIE_INFO* get_die_info() { return m_die_info_available ? m_die_info.get() : nullptr; }
    // Null while the device has no migration information.
    DEV_MIGRATION_INFO* get_migration_info() { return m_migration_available ? &m_migration_info : nullptr; }
    // Null while the device has no Moldex data (default: only belvick and
    // dorrel devices have it).
    DEV_MX_INFO* get_mx_info() { return m_mx_available ? &m_mx_info : nullptr; }
    DTM_TIMING_INFO* get_timing_info() { return &m_timing_info; }
    DTM_ROOT_NODE* get_dtm_root_node() { return &m_dtm_root; }
    // The grid, also while the die information is switched off (for set-up).
    DKSM_PLACE_INFO* get_place_info() { return m_die_info->get_dksm_die_info()->get_place_info(); }
    // The Moldex table, also while it is switched off (for set-up).
    DEV_MX_INFO* get_mx_data() { return &m_mx_info; }

    // Stand-in settings.
    void set_die_info_available(bool on) { m_die_info_available = on; }
    void set_mx_info_available(bool on) { m_mx_available = on; }
    void set_migration_info_available(bool on) { m_migration_available = on; }
    // Explicitly selected migration parts (default: none); the partner
    // family's parts follow them in the migration information.
    void set_migration_parts(std::vector<DEV_PART_ENUM> parts);
    // Partner family whose parts are added to the migration list; 0 for none
    // (the default).
    void set_migration_partner_family(int family);
    int get_migration_partner_family() const { return m_partner_family; }

private:
    DEV_DEVICE(DEV_PART_ENUM part, int nx, int ny);
    void rebuild_migration_info();

    DEV_PART_ENUM m_part;
    int m_base_family;
    int m_internal_family;
    std::unique_ptr<DEV_DEVICE_DATA> m_data;
    DEV_BASIC_INFO m_basic_info;
    std::unique_ptr<DEV_DIE_INFO> m_die_info;
    DEV_MIGRATION_INFO m_migration_info;
    DEV_MX_INFO m_mx_info;
    DTM_TIMING_INFO m_timing_info;
    DTM_ROOT_NODE m_dtm_root;
    std::vector<DEV_PART_ENUM> m_own_migration_parts;
    int m_partner_family = DEV_FAMILY_INVALID;
    bool m_die_info_available = true;
    bool m_mx_available = false;
    bool m_migration_available = true;
};

// The process-wide current device.
class DMGR_UTILITY {
public:
    // Makes the device of `part` the current device (the previous one is
    // destroyed).  False, and the current device unchanged, for a part that is
    // no real part.
    static bool create_device(DEV_PART_ENUM part);
    // The same with an nx x ny grid (DEV_DEVICE::create(part, nx, ny)); false,
    // and the current device unchanged, when that gives no device.
    static bool create_device(DEV_PART_ENUM part, int nx, int ny);
    // Why the last create_device gave no device ("" after one that did):
    // "out of memory ..." when the grid's tables did not fit.
    static const std::string& get_create_error();
    static DEV_DEVICE* get_current_device();
    // Raised whenever the current device is replaced or destroyed, so that a
    // reader of device locations can tell the device it read is still current.
    static unsigned long get_device_generation();
    static void destroy_device();
    // Marks the current device's timing model loaded; false without a device.
    static bool load_timing_info();
    static bool is_timing_info_loaded();
    // Root node `index` of the current device's timing model: only index 0
    // exists; null without a device.
    static DTM_ROOT_NODE* retrieve_dtm_root_node(int index);
};
