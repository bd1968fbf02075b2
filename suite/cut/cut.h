// Compiler utilities of the suite (cut): MAC and RAM block port access, clock
// buffers, logic cells, the dorrel atom legalizer's Moldex cell ids, a text
// dump of the atom netlist and the latch-information helpers.
//
// Every utility works on the atom netlist database (suite/cdb) and keeps its
// data on the atoms themselves, so that it travels with the netlist.  Checks
// report internal errors of component "CUT" and leave everything unchanged.
#pragma once

#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "suite/cdb/cdb.h"
#include "suite/fio/fio.h"

// ---------------------------------------------------------------------------
// MAC (DSP) blocks
// ---------------------------------------------------------------------------

// Clock slot of a port that is not registered.
constexpr int CUT_MAC_NO_CLOCK = -1;

// Port registration of MAC_MULT and MAC_OUT atoms.  A MAC atom has clock /
// clear slots 0 .. CDB_ATOM_MAC::NUM_CONTROL_SLOTS - 1: clock slot i is the
// pair of terms with index i of DB_CLOCK and DB_CLOCK_ENABLE, clear slot j the
// term with index j of DB_CLEAR.  A port's clock slot -1 means "not
// registered", its clear slot -1 "no clear".  Atoms that are no MAC block are
// reported ("node->is_mac_mult() || node->is_mac_out()"); getters then answer
// the unregistered defaults and setters change nothing.
class CUT_MAC_UTIL {
public:
    // Mode of the block: 0 simple multiplier, 1 multiply-accumulate, 3 two
    // multipliers into an adder, 5 four multipliers into an adder, 7 36-bit
    // adder, 8 dynamic.
    static int get_mode(const CDB_ATOM_NODE* mac);

    static bool is_input_port_registered(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port);
    static bool is_output_port_registered(const CDB_ATOM_NODE* mac, DB_OUTPUT_PORT_TYPE port);

    static int get_input_port_clock(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port);
    static int get_input_port_clear(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port);
    static int get_output_port_clock(const CDB_ATOM_NODE* mac, DB_OUTPUT_PORT_TYPE port);
    static int get_output_port_clear(const CDB_ATOM_NODE* mac, DB_OUTPUT_PORT_TYPE port);

    // Slots outside -1 .. NUM_CONTROL_SLOTS - 1 are reported
    // ("slot >= -1 && slot < CDB_ATOM_MAC::NUM_CONTROL_SLOTS") and not stored.
    static void set_input_port_clock(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, int clock);
    static void set_input_port_clear(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, int clear);
    static void set_output_port_clock(CDB_ATOM_NODE* mac, DB_OUTPUT_PORT_TYPE port, int clock);
    static void set_output_port_clear(CDB_ATOM_NODE* mac, DB_OUTPUT_PORT_TYPE port, int clear);

    // Pipeline registers: each data input port (DB_DATA_A .. DB_DATA_D) has
    // one behind its input register, on its own clock and clear slots.
    // Other ports read as not pipeline-registered; setting one of them is
    // reported ("port >= DB_DATA_A && port <= DB_DATA_D") and not stored,
    // and so is a slot outside -1 .. NUM_CONTROL_SLOTS - 1.
    static bool is_pipeline_registered(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port);
    static int get_pipeline_clock(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port);  // -1 none
    static int get_pipeline_clear(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port);  // -1 none
    static void set_pipeline_clock(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, int clock);
    static void set_pipeline_clear(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, int clear);

    // Whether the data that reaches the atom through `port` leaves it
    // through an output register: a MAC atom has one data output, so this is
    // true exactly when its DB_DATA_OUT is registered, whichever port is
    // named.  Both port kinds are accepted, as callers ask with either.
    static bool is_output_register_used(const CDB_ATOM_NODE* mac, DB_OUTPUT_PORT_TYPE port);
    static bool is_output_register_used(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port);

    // Width of a port: the width set for it, or, while none was set, the
    // number of terms of that port type on the atom.
    static unsigned get_input_port_width(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port);
    static void set_input_port_width(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, unsigned width);
    static unsigned get_output_port_width(const CDB_ATOM_NODE* mac, DB_OUTPUT_PORT_TYPE port);

    // The MAC_OUT atom a MAC_MULT drives through its data outputs (the first
    // one in output-table and fanout order), or null.
    static CDB_ATOM_NODE* get_mac_out_from_mac_mult(const CDB_ATOM_NODE* mac_mult);

    // The output type under which a registered input bit shows its register
    // output (DB_MAX_OUTPUT_PORT_TYPE when the port has none).
    static DB_OUTPUT_PORT_TYPE get_observable_port_type(DB_INPUT_PORT_TYPE port, bool unused1, bool unused2);

    // The multiplier a MAC_MULT's DB_DATA_A port is scan-chained from / to
    // (the atom its scan-in / scan-out id names in its netlist); null for
    // other ports and atoms, and without a link.
    static CDB_ATOM_NODE* get_scan_in_mult(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port);
    static CDB_ATOM_NODE* get_scan_out_mult(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port);

    // The programmable inversion of one bit of a MAC output port (false until
    // set).  Kept beside the netlist by atom id; not saved with it.
    static bool is_output_prog_invert(const CDB_ATOM_NODE* mac, DB_OUTPUT_PORT_TYPE port, int bit);
    static void set_output_prog_invert(CDB_ATOM_NODE* mac, DB_OUTPUT_PORT_TYPE port, int bit, bool on);
};

// ---------------------------------------------------------------------------
// RAM blocks
// ---------------------------------------------------------------------------

// Settings of RAM atoms.  Atoms that are no RAM block are reported
// ("node->is_ram()"); getters then answer 0, null, "" or "none" and setters
// change nothing.
class CUT_RAM_UTIL {
public:
    // Logical (memory) name and its full path ("" without a name).
    static HDB_INSTANCE_NAME* get_logical_name(const CDB_ATOM_NODE* ram);
    static std::string get_logical_name_str(const CDB_ATOM_NODE* ram);
    // Slice information of one output (null when it has none).
    static const CDB_RAM_SLICE_INFO* get_slice_info(const CDB_ATOM_NODE* ram, const CDB_ATOM_OTERM* oterm);

    // Mode flags of a RAM port (0 or 1).
    static bool ram_mode_is(const CDB_ATOM_NODE* ram, CDB_RAM_PORT_ENUM port, CDB_RAM_FLAG_ENUM flag);
    // Sets / clears every flag of `flags` on the port; other flags stay.
    static void set_ram_mode(CDB_ATOM_NODE* ram, CDB_RAM_PORT_ENUM port, const CDB_RAM_FLAG_SET& flags);
    static void clear_ram_mode(CDB_ATOM_NODE* ram, CDB_RAM_PORT_ENUM port, const CDB_RAM_FLAG_SET& flags);

    // Input port types of the physical clock, clear and clock enable that
    // govern a port of the block, DB_MAX_INPUT_PORT_TYPE when there is none.
    // Output ports 40 / input ports of port A (data in, address, enables)
    // belong to RAM port 0, output 41 and the port-B inputs to RAM port 1.
    // The clock and clear of an address (105 / 106) are the port's unless the
    // port's address register has a setting of its own.
    static DB_INPUT_PORT_TYPE get_physical_port_clock(const CDB_ATOM_NODE* ram, int port_type);
    static DB_INPUT_PORT_TYPE get_physical_port_clear(const CDB_ATOM_NODE* ram, int port_type);
    static DB_INPUT_PORT_TYPE get_physical_port_clock_enable(const CDB_ATOM_NODE* ram, int port_type);

    // Output type under which a registered RAM input shows its register
    // (address inputs 105 / 106, data inputs 79 / 91).  `port_name`, when
    // given, receives the name of that output type.
    static DB_OUTPUT_PORT_TYPE get_observable_port_type(DB_INPUT_PORT_TYPE port, std::string* port_name);

    // Per-port settings.
    static int get_logical_depth(const CDB_ATOM_NODE* ram, CDB_RAM_PORT_ENUM port = CDB_RAM_PORT_A);
    static int get_logical_width(const CDB_ATOM_NODE* ram, CDB_RAM_PORT_ENUM port = CDB_RAM_PORT_A);
    static int get_address_width(const CDB_ATOM_NODE* ram, CDB_RAM_PORT_ENUM port = CDB_RAM_PORT_A);
    static int get_first_address(const CDB_ATOM_NODE* ram, CDB_RAM_PORT_ENUM port = CDB_RAM_PORT_A);
    static int get_last_address(const CDB_ATOM_NODE* ram, CDB_RAM_PORT_ENUM port = CDB_RAM_PORT_A);
    static void set_logical_depth(CDB_ATOM_NODE* ram, int value, CDB_RAM_PORT_ENUM port = CDB_RAM_PORT_A);
    static void set_logical_width(CDB_ATOM_NODE* ram, int value, CDB_RAM_PORT_ENUM port = CDB_RAM_PORT_A);
    static void set_address_width(CDB_ATOM_NODE* ram, int value, CDB_RAM_PORT_ENUM port = CDB_RAM_PORT_A);
    static void set_first_address(CDB_ATOM_NODE* ram, int value, CDB_RAM_PORT_ENUM port = CDB_RAM_PORT_A);
    static void set_last_address(CDB_ATOM_NODE* ram, int value, CDB_RAM_PORT_ENUM port = CDB_RAM_PORT_A);
    static void set_first_bit_number(CDB_ATOM_NODE* ram, int value, CDB_RAM_PORT_ENUM port = CDB_RAM_PORT_A);
    static void set_data_width(CDB_ATOM_NODE* ram, int value, CDB_RAM_PORT_ENUM port = CDB_RAM_PORT_A);
    static void set_data_width_mode(CDB_ATOM_NODE* ram, int value, CDB_RAM_PORT_ENUM port = CDB_RAM_PORT_A);

    // Block settings.
    static void set_block_type(CDB_ATOM_NODE* ram, int block_type);
    static void set_target_block_type(CDB_ATOM_NODE* ram, CDB_RAM_BLOCK_TYPE_ENUM block_type);
    static void set_physical_port(CDB_ATOM_NODE* ram, int port);
    static void set_content_view(CDB_ATOM_NODE* ram, int view);
    static void set_mixed_port_feed_through_mode(CDB_ATOM_NODE* ram, int mode);
    static void set_data_interleave_offset_in_bits(CDB_ATOM_NODE* ram, int bits);
    static void set_data_interleave_width_in_bits(CDB_ATOM_NODE* ram, int bits);

    // Operating mode (CUT_RAM_MODE_ENUM) of the block.
    static int get_ram_mode(const CDB_ATOM_NODE* ram);
};

// ---- RAM operating modes ----
// Operating mode of a RAM block, from the ports it uses (driven inputs,
// outputs with fanout): ROM (no write port), single port (one written port, nothing on port B or port B alone),
// simple dual port (writes on one port, the other port used too), true dual
// port (both ports written).
enum CUT_RAM_MODE_ENUM : int {
    CUT_RAM_MODE_ROM = 0,
    CUT_RAM_MODE_SINGLE_PORT = 1,
    CUT_RAM_MODE_SIMPLE_DUAL_PORT = 2,
    CUT_RAM_MODE_TRUE_DUAL_PORT = 3
};
// CUT_RAM_UTIL::get_ram_mode (suite/cut/cut_ram_mac_util.cpp): a non-RAM is
// reported ("node->is_ram()") and reads as a ROM.

// One observable output per address bit of RAM port 0: output type
// CUT_RAM_UTIL::get_observable_port_type(DB_RAM_ADDRESS_A) with index i for
// i = 0 .. address width - 1, each named after the RAM ("<ram>~ADDR_REG<i>").
// Outputs that exist already are kept.  Returns the number of outputs made.
int cut_add_observable_oterms(CDB_ATOM_NODE* ram);

// Rewires the clock enables of a RAM for devices that need it.  The suite's
// rewiring keeps the netlist equivalent and is opaque here: the atom's id is
// recorded (in call order) and nothing else changes.
void cut_rewire_enable_for_pellon3_rams(CDB_ATOM_NODE* ram);
// The ids recorded since the last clear.
const std::vector<int>& cut_rewired_enable_rams();
void cut_clear_rewired_enable_rams();

// ---------------------------------------------------------------------------
// Clock buffers and logic cells
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// I/O buffers
// ---------------------------------------------------------------------------

class CUT_ATOM_IO {
public:
    // The pad of an I/O buffer.  In this netlist model a pin is its own pad:
    // the pin itself for a pin atom, null for any other atom (and for null).
    // The flag (whether the buffer's other side is asked for) does not
    // change the answer.
    static CDB_ATOM_NODE* get_pad_from_buffer(CDB_ATOM_NODE* node, bool flag);
};

class CUT_CLKBUF_UTIL {
public:
    // A clock buffer whose clock enable is not in use: absent, open, or tied
    // so that the buffer always passes the clock.
    static bool is_pure_clkbuf(const CDB_ATOM_NODE* node);
    // Clock type of a clock buffer (CDB_CLKBUF_CLOCK_TYPE_NONE for other atoms).
    static CDB_CLKBUF_CLOCK_TYPE_ENUM get_clock_type(const CDB_ATOM_NODE* node);
    // A new, unnamed clock buffer of the family (its own class for 6 and 27,
    // the generic buffer otherwise) with the clock type set; not in a netlist.
    static CDB_ATOM_NODE* create_clkbuf_atom(MEM_SEGMENT* segment, CDB_CLKBUF_CLOCK_TYPE_ENUM clock_type, int family);
};

class CUT_VIRTUAL_IO_UTIL {
public:
    // The input port type of a virtual I/O's pad input (the data the core
    // drives towards the pad); DB_MAX_INPUT_PORT_TYPE for any other atom.
    static DB_INPUT_PORT_TYPE get_pad_iport_for_vio(const CDB_ATOM_NODE* node);
};

class CUT_LCELL_UTIL {
public:
    // The combinational output of a LUT cell whose mask is constant 0.
    static bool oterm_is_comb_gnd(const CDB_ATOM_OTERM* oterm);
    // A new combinational cell of the family driving constant 0 on its
    // DB_COMB_OUT output (mask 0 over no inputs), named `name` (atom and
    // output) in `hierarchy`; not in a netlist.  Null for a family without
    // cells.
    static CDB_ATOM_NODE* create_gnd_lcell_atom(MEM_SEGMENT* segment, int family, HDB_INSTANCE_NAME* name,
                                                CDB_ATOM_HIERARCHY* hierarchy);
};

// ---------------------------------------------------------------------------
// The dorrel atom legalizer: Moldex migration cell ids of atoms and the
// change records that make an atom legal
// ---------------------------------------------------------------------------

// Kinds of change record.
enum CUT_ATOM_MODIFICATION_TYPE : int {
    CUT_ATOM_MOD_DO_NOTHING = 0,   // refresh the atom's Moldex id
    CUT_ATOM_MOD_NEW_NODE = 1,     // a new LUT cell (inputs, mask)
    CUT_ATOM_MOD_REMOVE_NODE = 2,  // delete the atom
    CUT_ATOM_MOD_ITERMS = 3,       // set the atom's listed inputs
    CUT_ATOM_MOD_LUTMASK = 4,      // set the atom's mask
    CUT_ATOM_MOD_HSADDER = 5,      // a new high-speed adder (inputs, outputs)
    CUT_ATOM_MOD_ALL = 6           // set the listed inputs, then the mask
};

// The wanted state of one input term.  A driver is either an existing output
// (source_oterm) or, when that is null, the new atom of an earlier NEW_NODE
// record of the same list (source_id).
struct CUT_ATOM_MODIFIED_ITERM_S {
    DB_INPUT_PORT_TYPE port_type = DB_MAX_INPUT_PORT_TYPE;
    int source_id = -1;
    CDB_ATOM_OTERM* source_oterm = nullptr;
    bool connected = false;  // false: the input is left unconnected
    bool gnd = false;        // tied to ground
    bool vcc = false;        // tied to VCC
    CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM global_type = CDB_GLOBAL_TYPE_NONE;
    unsigned short port_index = 0;
    bool delay_chain_connected = false;
    bool delay_chain_use_index = false;
    bool delay_chain_user = false;
    int delay_chain_index = 0;
    int boundary_port_id = -1;
};

// One output to create (port_type) on a new atom; the fanout and the
// boundary-port id of `oterm` (may be null: nothing moves) go to it.
struct CUT_ATOM_MODIFIED_OTERM_S {
    DB_OUTPUT_PORT_TYPE port_type = DB_MAX_OUTPUT_PORT_TYPE;
    CDB_ATOM_OTERM* oterm = nullptr;
};

typedef std::list<CUT_ATOM_MODIFIED_ITERM_S*> CUT_ATOM_MODIFIED_ITERM_LIST;
typedef std::list<CUT_ATOM_MODIFIED_OTERM_S*> CUT_ATOM_MODIFIED_OTERM_LIST;

// One change of one atom.  For NEW_NODE and HSADDER records the user writes
// the created atom into `node`.
struct CUT_ATOM_MODIFIED_NODE_S {
    int id = 0;  // key under which a created atom is known to later records
    int type = CUT_ATOM_MOD_DO_NOTHING;
    CDB_ATOM_NODE* node = nullptr;
    unsigned long long lutmask = 0;   // 6-input mask (NEW_NODE, LUTMASK, ALL)
    CDB_ATOM_OTERM* oterm = nullptr;  // NEW_NODE: an output the new atom takes over
    CUT_ATOM_MODIFIED_ITERM_LIST* iterm_list = nullptr;  // NEW_NODE, ITERMS, HSADDER, ALL
    CUT_ATOM_MODIFIED_OTERM_LIST* oterm_list = nullptr;  // HSADDER
};

typedef std::list<CUT_ATOM_MODIFIED_NODE_S*> CUT_ATOM_MODIFIED_NODE_LIST;

// Moldex cell ids follow the suite's cell numbering (the Moldex records of
// the device database):
//   LUT of k inputs (1..6), drive strength d (0..2)   3 (k - 1) + d
//   LUT of 6 inputs with hard-wired input order       18 + d
//   register                                          21 + d
//   latch                                             24 + d (d 0..1)
//   high-speed adder                                  26
// The id stored on an atom (set_mx_id) is kept by atom id within the atom's
// netlist, so it stays with the atom for its whole life (and comes back with
// an atom restored into that netlist); atoms without one answer
// DEV_ILLEGAL_MX_ID.  A netlist's ids go with the netlist.
class CUT_ATOM_DORREL_LEGALIZER {
public:
    static constexpr int MX_ID_NONE = -1;
    static constexpr int MX_LUT_FIRST = 0;
    static constexpr int MX_LUT_FIXED_FIRST = 18;
    static constexpr int MX_FF_FIRST = 21;
    static constexpr int MX_LATCH_FIRST = 24;
    static constexpr int MX_HSADDER = 26;
    static constexpr int MAX_DRIVE_STRENGTH = 2;
    static constexpr int MAX_LATCH_DRIVE_STRENGTH = 1;

    CUT_ATOM_DORREL_LEGALIZER(int family, bool flag);
    ~CUT_ATOM_DORREL_LEGALIZER();
    CUT_ATOM_DORREL_LEGALIZER(const CUT_ATOM_DORREL_LEGALIZER&) = delete;
    CUT_ATOM_DORREL_LEGALIZER& operator=(const CUT_ATOM_DORREL_LEGALIZER&) = delete;

    int get_family() const { return m_family; }
    bool get_flag() const { return m_flag; }

    // Store a Moldex cell id on the atom (-1 removes it).
    void set_mx_id(const CDB_ATOM_NODE* node, int mx_id);
    // The stored id, -1 when none.
    int get_stored_mx_id(const CDB_ATOM_NODE* node) const;
    // The id of the cell that implements the atom as it is now, -1 when no
    // Moldex cell can:
    //   - LUT cells: k = number of LUT data inputs with a driver (at least 1);
    //     a cell using input G, a carry or share input, or a sum, carry or
    //     share output has no cell; latches take a latch cell;
    //   - registers: a register cell (a latch cell for latches);
    //   - high-speed adders: the adder cell;
    //   - every other atom: none.
    // The drive strength of the stored id is kept when it is a cell of the
    // same kind; a stored hard-wired LUT stays one while it fits.
    int get_mx_id_from_atom_properties(const CDB_ATOM_NODE* node) const;
    // The atom has a cell and its stored id is that cell.
    bool is_node_legal(const CDB_ATOM_NODE* node) const;

    // Number of atoms with a stored id, over every live netlist (all
    // legalizers share the store).
    static size_t get_number_of_stored_mx_ids();

    // ---- Settings (tests change them; the defaults keep every answer above).
    // The Moldex LUT width k: a LUT cell with more than k driven data inputs
    // has no cell.  3 to 6 (default 6); false, unchanged, outside that range.
    bool set_lut_width(int k);
    int get_lut_width() const { return m_lut_width; }
    // 64-bit masks no Moldex cell implements: a LUT cell whose mask is one of
    // them has no cell (none by default).
    void add_rejected_lutmask(unsigned long long mask) { m_rejected_masks.insert(mask); }
    void clear_rejected_lutmasks() { m_rejected_masks.clear(); }
    bool is_lutmask_rejected(unsigned long long mask) const { return m_rejected_masks.count(mask) != 0; }
    // True when the mask, or the mask of some cyclic rotation of the six data
    // inputs, is not rejected.
    bool is_lutmask_legal_by_rotation(unsigned long long mask) const;

    // ---- Questions.  Each answers a list of change records that, applied in
    // order, leave the function at every output unchanged.  The list and its
    // records are the legalizer's and stay valid until the next question; the
    // same atom gives the same records every time.
    // A legal atom: empty.  A LUT cell within the width whose mask is rejected
    // while a rotation of its inputs is not: one ALL record (inputs rotated,
    // mask rewritten).  Any other illegal atom: one DO_NOTHING record.
    CUT_ATOM_MODIFIED_NODE_LIST* legalize_node(CDB_ATOM_NODE* node);
    // A Shannon tree on the cell's highest driven inputs until every piece
    // has at most k inputs: NEW_NODE records for the cofactor cells and the
    // inner 2:1 multiplexers, then an ALL record that makes the cell the top
    // multiplexer (it keeps its outputs).  Empty for an atom that is no plain
    // LUT cell.
    CUT_ATOM_MODIFIED_NODE_LIST* decompose_node(CDB_ATOM_NODE* node);
    // A DO_NOTHING record when the stored Moldex id is stale, else empty.
    CUT_ATOM_MODIFIED_NODE_LIST* legalize_for_high_speed_adder_transformation(CDB_ATOM_NODE* node);
    // A chain cell and its successor, both normal-arithmetic cells adding two
    // data inputs (first half the identity of one, second half the complement
    // of another), become one high-speed adder: an HSADDER record (inputs 11,
    // 12 the first cell's operands, 13, 14 the second's, 103 the first cell's
    // carry input; outputs 437, 44 take over the first cell's sum and carry,
    // 438, 43 the second's) and a REMOVE_NODE record for each cell.  The last
    // cell of a chain alone uses 11, 12, 103, 437 and 44.  Any other form:
    // empty.
    CUT_ATOM_MODIFIED_NODE_LIST* turn_into_high_speed_adder(CDB_ATOM_NODE* node);

private:
    // Empties the answer and frees its records.
    CUT_ATOM_MODIFIED_NODE_LIST* start_answer();
    CUT_ATOM_MODIFIED_NODE_S* add_record(int type, CDB_ATOM_NODE* node);
    CUT_ATOM_MODIFIED_ITERM_S* add_iterm(CUT_ATOM_MODIFIED_NODE_S* record, DB_INPUT_PORT_TYPE port);
    void add_oterm(CUT_ATOM_MODIFIED_NODE_S* record, DB_OUTPUT_PORT_TYPE port, CDB_ATOM_OTERM* oterm);
    // The same record for the atom when its stored id is stale (else nothing).
    void add_refresh_if_stale(CDB_ATOM_NODE* node);
    friend class CUT_DORREL_SHANNON;

    int m_family;
    bool m_flag;
    int m_lut_width = 6;
    std::set<unsigned long long> m_rejected_masks;
    // The current answer and the storage of its records.
    CUT_ATOM_MODIFIED_NODE_LIST m_answer;
    std::vector<std::unique_ptr<CUT_ATOM_MODIFIED_NODE_S>> m_records;
    std::vector<std::unique_ptr<CUT_ATOM_MODIFIED_ITERM_S>> m_iterms;
    std::vector<std::unique_ptr<CUT_ATOM_MODIFIED_OTERM_S>> m_oterms;
    std::vector<std::unique_ptr<CUT_ATOM_MODIFIED_ITERM_LIST>> m_iterm_lists;
    std::vector<std::unique_ptr<CUT_ATOM_MODIFIED_OTERM_LIST>> m_oterm_lists;
};

// ---------------------------------------------------------------------------
// Netlist dump
// ---------------------------------------------------------------------------

// A text listing of an atom netlist for debugging: one block per atom in
// netlist order, with tab-indented lines for the mask and every input and
// output term:
//   ATOM <id> <class name> "<name>"
//   \tMASK <inputs> 0x<hex value>          (LUT atoms)
//   \tBITS 0x<hex value>                   (when any flag bit is set)
//   \tIN <port>[<index>] <- <atom id>:<port>[<index>]   (or GND, VCC, OPEN; " INV" when inverted)
//   \tOUT <port>[<index>] "<name>" fanout <n>
class CUT_ATOM_DUMPER {
public:
    explicit CUT_ATOM_DUMPER(CDB_CHIP_DB_ENTRY* entry);

    // Dump the chip entry's netlist; false when it has none or the file
    // cannot be written (one that cannot be opened is reported by a
    // warning line: FIO_FILE_SYSTEM::open_dump).
    bool dump_current_atom_netlist(const FIO_PATH& path, bool flag);
    bool dump_atom_netlist(const FIO_PATH& path, const CDB_ATOM_NETLIST* netlist, bool flag);
    // One atom's block (nothing for a null atom or file).
    static void dump_atom(const CDB_ATOM_NODE* atom, FILE* file);
    // The same block as text.
    static std::string atom_to_string(const CDB_ATOM_NODE* atom);

private:
    CDB_CHIP_DB_ENTRY* m_entry;
};

// ---------------------------------------------------------------------------
// Latch information
// ---------------------------------------------------------------------------

// The latch record of an atom, null when the atom is no latch (or is null).
CDB_ATOM_LATCH_INFO* cut_get_atom_latch_info(CDB_ATOM_NODE* node);
// Make the atom a latch with a copy of `info` (null: it stops being a latch).
void cut_set_atom_latch_info(CDB_ATOM_NODE* node, const CDB_ATOM_LATCH_INFO* info);
// Consistency of an atom's latch record: every port it names exists on the
// atom (clear, preset and feedback may be absent; the enable port is absent
// exactly when the enable mode is none) and its output port exists.  True for
// atoms that are no latch.
// With `report`, each problem is reported as an internal error.
bool cut_sanity_check_atom_latch_info(const CDB_ATOM_NODE* node, bool report);
