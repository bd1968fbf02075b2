// Enumerations and constants of the atom netlist database.
//
// The engine compares these numbers directly: every named value below keeps
// its number.  Port types are open ranges (0 .. DB_MAX_INPUT_PORT_TYPE - 1 and
// 0 .. DB_MAX_OUTPUT_PORT_TYPE - 1); values without a name are used through
// static_cast.  Names for values the suite documents only by number are ours.
#pragma once

#include <cstdint>

// Input port types (5147 values; the count itself means "no port").
enum DB_INPUT_PORT_TYPE : int {
    DB_ASYNCH_DATA = 0,      // asynchronous-load data
    DB_ASYNCH_LOAD = 1,
    DB_CARRY_IN = 2,
    DB_CLEAR = 5,            // asynchronous clear; MAC clear slot j = index j
    DB_CLOCK = 6,            // MAC clock slot i = index i
    DB_CLOCK_ENABLE = 7,     // also the second input of a clock buffer
    DB_BUFFER_IN = 8,        // input of an output buffer
    DB_DATA_A = 11,          // LUT input k = DB_DATA_A + k
    DB_DATA_B = 12,
    DB_DATA_C = 13,
    DB_DATA_D = 14,
    DB_DATA_E = 15,
    DB_DATA_F = 16,
    DB_DATA_G = 17,
    DB_REGIN = 18,           // register data input
    DB_OE = 20,              // I/O output enable
    DB_SYNCH_CLEAR = 28,
    DB_SYNCH_DATA = 29,
    DB_SYNCH_LOAD = 30,
    DB_RAM_CLOCK_A = 32,
    DB_RAM_CLOCK_B = 33,
    DB_RAM_CLEAR_A = 36,
    DB_RAM_CLEAR_B = 37,
    DB_RAM_CLOCK_ENABLE = 38,
    DB_CLKBUF_IN = 68,       // clock-buffer input
    DB_RAM_DATA_IN_A = 79,   // one term per data bit (index = bit)
    DB_RAM_WRITE_ENABLE_A = 86,
    DB_RAM_READ_ENABLE_A = 87,
    DB_RAM_DATA_IN_B = 91,
    DB_RAM_WRITE_ENABLE_B = 98,
    DB_RAM_READ_ENABLE_B = 99,
    DB_CIN0 = 103,           // further carry inputs; 103 = high-speed adder carry-in
    DB_CIN1 = 104,
    DB_RAM_ADDRESS_A = 105,  // one term per address bit (index = bit)
    DB_RAM_ADDRESS_B = 106,
    DB_INVERTA = 165,
    DB_REG_CASCADE_IN = 166, // kesmin register cascade input
    DB_MAC_SHARED_A = 167,   // MAC shared control ports
    DB_MAC_SHARED_B = 168,
    DB_SHARE_IN = 269,
    DB_MAC_SHARED_C = 281,
    DB_MAC_SHARED_D = 287,
    DB_IO_DATAIN = 388,      // I/O code 0: data from the core to the pad
    DB_DELAY_CHAIN_IN = 539,
    DB_DDIO_OUT_IN_A = 546,
    DB_DDIO_OUT_IN_B = 547,
    DB_OBUF_IN = 565,
    DB_MAX_INPUT_PORT_TYPE = 5147
};

// Output port types (6155 values; the count itself means "no port").
enum DB_OUTPUT_PORT_TYPE : int {
    DB_CARRY_OUT = 0,
    DB_DATA_OUT = 2,          // MAC data output (one term per position)
    DB_SUM_OUT = 7,
    DB_COMB_OUT = 8,
    DB_REG_OUT = 9,
    DB_CLKBUF_OUT = 21,
    DB_RAM_DATA_OUT_A = 40,
    DB_RAM_DATA_OUT_B = 41,
    DB_COUT0 = 43,            // further carry outputs (kesmin, high-speed adder)
    DB_COUT1 = 44,
    DB_PADOUT = 115,
    DB_SHARE_OUT = 251,
    DB_PIN_OUT = 252,         // data from the pad into the core
    DB_SUM_OUT0 = 437,        // high-speed adder sum outputs
    DB_SUM_OUT1 = 438,
    // Observable outputs of MAC and RAM input ports: DB_OBSERVABLE_OUTPUT_BASE +
    // input port type (cdb_get_observable_port_type).
    DB_OBSERVABLE_OUTPUT_BASE = 5000,
    DB_MAX_OUTPUT_PORT_TYPE = 6155
};

// Atom types (the numbers the engine dispatches on).  400 and above are this
// database's own numbering for atoms the suite documents only by kind.
enum CDB_ATOM_TYPE : int {
    CDB_ATOM_BLV_LCELL_COMB_ENUM = 0,
    CDB_ATOM_BLV_LCELL_FF_ENUM = 1,
    CDB_ATOM_POMA_LCELL_COMB_ENUM = 2,
    CDB_ATOM_POMA_FF_ENUM = 3,
    CDB_ATOM_KSM_LCELL_ENUM = 10,
    CDB_ATOM_KSM_EC_ENUM = 15,
    CDB_ATOM_GALDRIC_FF_ENUM = 133,
    CDB_ATOM_NQB_LCELL_COMB_ENUM = 152,
    CDB_ATOM_NQB_FF_ENUM = 153,
    CDB_ATOM_NQB_EC_ENUM = 185,
    CDB_ATOM_PELLONV_LCELL_COMB_ENUM = 190,
    CDB_ATOM_PELLONV_FF_ENUM = 191,
    CDB_ATOM_PELLONV_RAM_ENUM = 226,
    CDB_ATOM_VEXAN_LCELL_COMB_ENUM = 236,
    CDB_ATOM_VEXAN_EC_ENUM = 252,
    CDB_ATOM_POMA_EC_ENUM = 277,
    CDB_ATOM_BLV_IO_ENUM = 298,
    CDB_ATOM_BLV_EC_ENUM = 299,
    CDB_ATOM_BLV_CLKBUF_ENUM = 300,
    CDB_ATOM_BLACK_BOX_ENUM = 306,
    CDB_ATOM_TOVANEII_LCELL_COMB_ENUM = 307,
    CDB_ATOM_TOVANEII_LCELL_FF_ENUM = 308,
    CDB_ATOM_TOVANEII_EC_ENUM = 313,
    CDB_ATOM_DORREL_LCELL_COMB_ENUM = 320,
    CDB_ATOM_DORREL_LCELL_HSADDER_ENUM = 321,  // "LUT group"
    CDB_ATOM_DORREL_LCELL_FF_ENUM = 322,
    CDB_ATOM_DORREL_IO_ENUM = 327,
    CDB_ATOM_DORREL_CLKBUF_ENUM = 337,
    CDB_ATOM_BOUNDARY_PORT_ENUM = 364,
    CDB_ATOM_REGISTER_390_ENUM = 390,          // the register setting 390
    CDB_ATOM_VEXAN_FF_ENUM = 390,              // a vexan register is born with it
    CDB_ATOM_IO_ENUM = 400,                    // pin of a family without its own I/O class
    CDB_ATOM_CLKBUF_ENUM = 401,
    CDB_ATOM_PLL_ENUM = 402,
    CDB_ATOM_OBUF_ENUM = 403,
    CDB_ATOM_DDIO_OE_ENUM = 404,
    CDB_ATOM_DDIO_OUT_ENUM = 405,
    CDB_ATOM_DELAY_CHAIN_ENUM = 406,
    CDB_ATOM_CONTROL_REG_ENUM = 407,
    CDB_ATOM_OUTPUT_PHASE_ALIGNMENT_ENUM = 408,
    CDB_ATOM_MAC_MULT_ENUM = 409,
    CDB_ATOM_MAC_OUT_ENUM = 410,
    CDB_ATOM_TYPE_INVALID = -1
};

// WYSIWYG (primitive) types: comb / register per base family.
enum CDB_WYSIWYG_TYPE : int {
    CDB_WYS_BLV_LCELL_COMB = 0,
    CDB_WYS_BLV_LCELL_FF = 1,
    CDB_WYS_POMA_LCELL_COMB = 2,
    CDB_WYS_POMA_FF = 3,
    CDB_WYS_KSM_LCELL = 10,
    CDB_WYS_GALDRIC_FF = 133,
    CDB_WYS_NQB_LCELL_COMB = 152,
    CDB_WYS_NQB_FF = 153,
    CDB_WYS_PELLONV_LCELL_COMB = 190,
    CDB_WYS_PELLONV_FF = 191,
    CDB_WYS_VEXAN_LCELL_COMB = 236,
    CDB_WYS_VEXAN_FF = 237,
    CDB_WYS_TOVANEII_LCELL_COMB = 307,
    CDB_WYS_TOVANEII_LCELL_FF = 308,
    CDB_WYS_DORREL_LCELL_COMB = 320,
    CDB_WYS_DORREL_LCELL_HSADDER = 321,
    CDB_WYS_DORREL_LCELL_FF = 322,
    CDB_MAXIMUM_WYSIWYG_TYPE_ENUM = 419  // count, and the "no type" answer
};

// Kinds for the generic creation path (CDB_ATOM_NODE::create_node).
enum CDB_ATOM_BASIC_TYPE : int {
    CDB_ATOM_BASIC_REGISTER = 41,
    CDB_ATOM_BASIC_COMB = 115,
    CDB_ATOM_BASIC_RAM = 165
};

enum CDB_LCELL_MODE_ENUM : int { CDB_LCELL_MODE_NORMAL = 0 };

// Atom flag bits (0 .. CDB_ATOM_BITS_COUNT - 1).
enum CDB_ATOM_BITS_ENUM : int {
    CDB_ATOM_BIT_QFBK = 3,            // kesmin register feedback (qfbk) mode
    CDB_ATOM_BIT_DATAC_IS_CIN = 28,   // kesmin data input C taken as carry-in
    CDB_ATOM_BIT_DATAC_IS_DATA = 29,  // 4-LUT: data input C is an ordinary DB_DATA_C
    CDB_ATOM_BIT_VIRTUAL_IO = 41,     // virtual I/O: its outputs are never constant drivers
    CDB_ATOM_BITS_COUNT = 64
};

// Global type of an input term: a 5-bit field read as signed.
enum CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM : int {
    CDB_GLOBAL_TYPE_NONE = 0,          // ordinary signal (the clear value)
    CDB_GLOBAL_TYPE_GLOBAL_CLOCK = 4,
    CDB_GLOBAL_TYPE_SIDE_CLOCK = 9
};

enum DB_DELAY_CHAIN_TYPE : int { DB_PAD_TO_CORE = 8 };

// RAM mode flags (87 of them) and RAM ports.
enum CDB_RAM_FLAG_ENUM : int { CDB_RAM_FLAG_ABSENT = -1, CDB_RAM_FLAG_REGISTERED_OUTPUT = 9, CDB_RAM_FLAG_COUNT = 87 };
enum CDB_RAM_PORT_ENUM : int { CDB_RAM_PORT_A = 0, CDB_RAM_PORT_B = 1 };
enum CDB_RAM_BLOCK_TYPE_ENUM : int {
    CDB_RAM_BLOCK_TYPE_SMALL = 0,
    CDB_RAM_BLOCK_TYPE_MEDIUM = 1,
    CDB_RAM_BLOCK_TYPE_LARGE = 2,
    CDB_RAM_BLOCK_TYPE_AUTO = 3
};

// Latch enable modes.
enum CDB_LATCH_ENABLE_MODE_ENUM : int {
    CDB_LATCH_ENABLE_MODE_NONE = 0,
    CDB_LATCH_ENABLE_MODE_INVERTED = 1,  // active low ("en0")
    CDB_LATCH_ENABLE_MODE_NORMAL = 2     // active high ("en1")
};

enum CDB_CLKBUF_CLOCK_TYPE_ENUM : int {
    CDB_CLKBUF_CLOCK_TYPE_NONE = 0,
    CDB_CLKBUF_CLOCK_TYPE_4 = 4,
    CDB_CLKBUF_CLOCK_TYPE_5 = 5
};

// Power-up value of a register (the BLIF INIT numbering).
enum CDB_POWER_UP_ENUM : int {
    CDB_POWER_UP_LOW = 0,
    CDB_POWER_UP_HIGH = 1,
    CDB_POWER_UP_DONT_CARE = 2,
    CDB_POWER_UP_UNKNOWN = 3
};

// Source-file type of a MIF file.
enum CDB_SOURCE_FILE_TYPE : int { CDB_SOURCE_FILE_MIF = 12 };

// "No such port" answer of the slot queries.
constexpr unsigned short CDB_NO_PORT_SLOT = 0xFFFF;

// No delay.
constexpr int CDB_ILLEGAL_TSM_DELAY = static_cast<int>(0x80000001u);  // -2147483647

// Family codes the database knows (DEV_FAMILY_ENUM values).
constexpr int CDB_FAMILY_BLV = 6;
constexpr int CDB_FAMILY_POMA = 12;
constexpr int CDB_FAMILY_TOVANEII = 13;
constexpr int CDB_FAMILY_DORREL = 27;
constexpr int CDB_FAMILY_GALDRIC = 38;
constexpr int CDB_FAMILY_POMA_II = 39;
constexpr int CDB_FAMILY_PELLONV = 43;
constexpr int CDB_FAMILY_NQB = 45;
constexpr int CDB_FAMILY_VEXAN = 46;
constexpr int CDB_FAMILY_KSM = 51;
