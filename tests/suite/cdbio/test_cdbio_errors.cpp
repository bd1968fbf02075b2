// Netlist files: refused input.
#include <gtest/gtest.h>

#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"
#include "tests/suite/cdbio/cdbio_test_support.h"

namespace {

struct BAD_FILE {
    const char* text;   // after the header line
    int line;           // line of the message
    const char* what;   // the message after "bad.cdb:<line>: "
};

// Two good atoms, then whatever a case adds.
const char* const k_prefix =
    "atom 1 CDB_ATOM_PIN \"p\"\n"
    "  out DB_PIN_OUT id=1\n"
    "atom 2 CDB_ATOM_POMA_LCELL_COMB \"l\"\n"
    "  in 0 DB_DATA_A src=1:0\n"
    "  out 0 DB_COMB_OUT id=2\n";  // lines 2 .. 6

const BAD_FILE k_bad_files[] = {
    {"bogus 1\n", 7, "unknown record \"bogus\""},
    {"atom 1 CDB_ATOM_PIN -\n", 7, "atom id 1 is used twice"},
    {"atom 3 CDB_ATOM_NOPE -\n", 7, "unknown atom class \"CDB_ATOM_NOPE\""},
    {"atom 3 CDB_ATOM_PIN\n", 7, "atom record needs: atom <id> <class> \"name\"|-"},
    {"atom -3 CDB_ATOM_PIN -\n", 7, "atom id -3 is out of range (0 .. 1073741823)"},
    // Ids stay below 2^30, so that the counters set from them leave room.
    {"atom 1073741824 CDB_ATOM_PIN -\n", 7, "atom id 1073741824 is out of range (0 .. 1073741823)"},
    {"atom 2147483646 CDB_ATOM_PIN \"a\" setup\n", 7, "atom id 2147483646 is out of range (0 .. 1073741823)"},
    {"atom 3 CDB_ATOM_PIN -\n  out DB_PIN_OUT id=1073741824\n", 8,
     "terminal id 1073741824 is out of range (-1073741823 .. 1073741823)"},
    {"atom 3 CDB_ATOM_PIN -\n  out DB_PIN_OUT id=-2147483647\n", 8,
     "terminal id -2147483647 is out of range (-1073741823 .. 1073741823)"},
    {"atom 3 CDB_ATOM_POMA_LCELL_COMB -\n  in DB_DATA_A src=1073741824\n", 8,
     "source terminal id 1073741824 is out of range (-1073741823 .. 1073741823)"},
    {"counters atom=1073741825\n", 7, "atom counter 1073741825 is out of range (0 .. 1073741824)"},
    {"counters oterm=2147483647\n", 7, "terminal counter 2147483647 is out of range (0 .. 1073741824)"},
    {"counters new_oterm=-1073741825\n", 7, "new terminal counter -1073741825 is out of range (-1073741824 .. -1)"},
    {"atom x CDB_ATOM_PIN -\n", 7, "bad atom id \"x\""},
    {"atom 3 CDB_ATOM_PIN \"a||b\"\n", 7, "instance name \"a||b\" has an empty level"},
    {"atom 3 CDB_ATOM_PIN \"open\n", 7, "unterminated quoted text"},
    {"atom 3 CDB_ATOM_PIN \"escaped end\\\"\n", 7, "unterminated quoted text"},
    {"atom 3 CDB_ATOM_PIN \"ends in a backslash\\\n", 7, "unterminated quoted text"},
    {"atom 3 CDB_ATOM_PIN \"\n", 7, "unterminated quoted text"},
    {"atom 3 CDB_ATOM_PIN \"a\\q\"\n", 7, "unknown escape \\q: \"a\\q\""},
    {"atom 3 CDB_ATOM_PIN - colour=red\n", 7, "unknown field \"colour\" in atom record"},
    // A quote before the '=': a word, not key=value.
    {"atom 3 CDB_ATOM_PIN - \"a=b\"\n", 7, "\"\"a=b\"\" needs a value (\"a=b\"=...)"},
    {"atom 3 CDB_ATOM_PIN - x\"=b\"\n", 7, "\"x\"=b\"\" needs a value (x\"=b\"=...)"},
    {"atom 3 CDB_ATOM_PIN - loc=1 loc=2\n", 7, "\"loc\" given twice"},
    {"atom 3 CDB_ATOM_PIN - setup=1\n", 7, "\"setup\" takes no value"},
    {"atom 3 CDB_ATOM_PIN - loc\n", 7, "\"loc\" needs a value (loc=...)"},
    {"atom 3 CDB_ATOM_POMA_LCELL_COMB - lut=7:0x1\n", 7, "mask input count 7 is out of range (0 .. 6)"},
    {"atom 3 CDB_ATOM_POMA_LCELL_COMB - lut=4:ffff\n", 7,
     "bad LUT mask \"ffff\" (expected 0x followed by hexadecimal digits)"},
    {"atom 3 CDB_ATOM_POMA_LCELL_COMB - lut=4:0x10000000000000000\n", 7,
     "LUT mask \"0x10000000000000000\" does not fit in 64 bits"},
    {"atom 3 CDB_ATOM_POMA_LCELL_COMB - bits=0x8\n", 7, "bit 3 is not a legal flag of CDB_ATOM_POMA_LCELL_COMB"},
    {"atom 3 CDB_ATOM_PIN - reg_out=0\n", 7, "ksm_mode, reg_out and reg_name belong to kesmin cells, not to CDB_ATOM_PIN"},
    // A kesmin cell says once whether C reads the carry-in: bit 28, which
    // its lutflag repeats.
    {"atom 3 CDB_ATOM_KSM_LCELL - bits=0x20000000 lut=4:0xe8e8 lutflag\n  in 2 DB_DATA_C src=2\n", 7,
     "lutflag without bit 28 (0x10000000): on a kesmin cell both say that C reads the carry-in"},
    {"atom 3 CDB_ATOM_KSM_LCELL - reg_out=1\n  out 0 DB_COMB_OUT id=9\n", 7,
     "reg_out=1: the atom has no output term at that position"},
    {"atom 3 CDB_ATOM_PIN - hier=4\n", 7, "unknown hierarchy 4 (hier records come first)"},
    {"atom 3 CDB_ATOM_PIN - power_up=4\n", 7, "power-up value 4 is out of range (0 .. 3)"},
    {"  in 1 DB_DATA_A src=1:1 src=1:2\n", 7, "\"src\" given twice"},
    {"  in 0 DB_DATA_B\n", 7, "input position 0 is taken"},
    {"  in DB_DATA_A\n", 7, "the DB_DATA_A slot is taken"},
    {"  in DB_DATA_B index=1\n", 7, "DB_DATA_B is a fixed port of CDB_ATOM_POMA_LCELL_COMB: its index is 0"},
    {"  in DB_CLOCK\n", 7, "CDB_ATOM_POMA_LCELL_COMB has no input port DB_CLOCK (give a position to place it anyway)"},
    {"  in 1 DB_DATA_NOPE\n", 7, "unknown input port type \"DB_DATA_NOPE\""},
    {"  in 1 DB_DATA_B src=7\n", 7, "no output term has id 7"},
    {"  in 1 DB_DATA_B src=1:0\n", 7, "fanout rank 0 of terminal 1 is given twice"},
    {"  in 1 DB_DATA_B src=1:2\n", 7, "fanout ranks of terminal 1 skip rank 1"},
    {"  in 1 DB_DATA_B gnd vcc\n", 7, "an input has one of src=, gnd and vcc"},
    {"  in 1 DB_DATA_B gnd inv\n", 7,
     "inv with gnd or vcc: a tie's invert flag is given by gnd (set) or vcc (clear)"},
    {"  in 1 DB_DATA_B global=16\n", 7, "global type 16 is out of range (-16 .. 15)"},
    {"  in 1 DB_DATA_B chain=8:1:cx\n", 7, "unknown delay chain flag 'x' (c, i, u or -)"},
    {"  in 1 DB_DATA_B chain=8:1\n", 7, "bad delay chain \"8:1\" (expected <type>:<index>:<flags>)"},
    {"  in 1 DB_DATA_B chain=8:1:c,8:2:u\n", 7, "delay chain 8 given twice"},
    {"  in 1 DB_DATA_B usage=DB_DATA_B,DB_DATA_B\n", 7, "usage lists a port type twice"},
    {"  in 70000 DB_DATA_B\n", 7, "term position 70000 is out of range (0 .. 65535)"},
    {"  out 1 DB_CARRY_OUT\n", 7, "out record needs id=<terminal id>"},
    {"  out 1 DB_CARRY_OUT id=1\n", 7, "terminal id 1 is used twice (first on line 3)"},
    {"  out 0 DB_CARRY_OUT id=8\n", 7, "output position 0 is taken"},
    // A term at a fixed slot must be of that slot's port.
    {"atom 3 CDB_ATOM_POMA_FF \"r\"\n  in 6 DB_DATA_A src=1\n  in 0 DB_CLOCK\n", 8,
     "input position 6 is the DB_CLOCK slot of CDB_ATOM_POMA_FF, not a place for DB_DATA_A"},
    {"  in 2 DB_DATA_B\n", 7, "input position 2 is the DB_DATA_C slot of CDB_ATOM_POMA_LCELL_COMB, not a place for DB_DATA_B"},
    {"  out 1 DB_COMB_OUT id=9\n", 7,
     "output position 1 is the DB_CARRY_OUT slot of CDB_ATOM_POMA_LCELL_COMB, not a place for DB_COMB_OUT"},
    {"atom 3 CDB_ATOM_PIN \"q\"\n  out 2 DB_PIN_OUT id=9\n", 8,
     "output position 2 is the DB_PADOUT slot of CDB_ATOM_PIN, not a place for DB_PIN_OUT"},
    {"  ram\n", 7, "ram record on CDB_ATOM_POMA_LCELL_COMB, which is no RAM block"},
    {"  mac mode=1\n", 7, "mac record on CDB_ATOM_POMA_LCELL_COMB, which is no MAC block"},
    {"  latch mode=1\n  latch mode=2\n", 8, "second latch record for atom 2"},
    {"  latch clear=DB_NOPE\n", 7, "unknown input port type \"DB_NOPE\""},
    {"created_from \"a\" -\n  in 1 DB_DATA_B\n", 8, "in record outside an atom (it follows the atom it belongs to)"},
    {"atom 3 CDB_ATOM_POMA_EC -\n  content 6 3f\n", 8, "content sets bits past its size"},
    {"atom 3 CDB_ATOM_POMA_EC -\n  content 8 3\n", 8, "content of 8 bits needs 2 hex digits, not 1"},
    {"atom 3 CDB_ATOM_POMA_EC -\n  ramport 2\n", 8, "RAM port 2 is out of range (0 .. 1)"},
    {"atom 3 CDB_ATOM_POMA_EC -\n  ramport 0 flags=87\n", 8, "RAM flag 87 is out of range (0 .. 86)"},
    {"atom 3 CDB_ATOM_POMA_EC -\n  slice DB_RAM_DATA_OUT_A 0\n  slice DB_RAM_DATA_OUT_A 0\n", 9,
     "second slice record for this output"},
    {"hier 1 \"a\"\nhier 1 \"b\"\n", 8, "hierarchy 1 is defined twice"},
    {"hier 2 \"a\" parent=1\n", 7, "unknown hierarchy 1 (hier records come first)"},
    {"name \"a\" flags=0x100000000\n", 7, "name flags 0x100000000 do not fit in 32 bits"},
    {"option \"a\" 696 bool \"maybe\"\n", 7, "bool setting value must be ON or OFF, not \"maybe\""},
    {"option \"a\" 696 float \"1\"\n", 7, "unknown setting kind \"float\" (bool, int, enum or string)"},
    {"counters atom=1\ncounters atom=2\n", 8, "second counters record (the first is on line 7)"},
};

// Netlists with one of the netlist faults (suite/cdb/cdb_netlist_faults.h),
// refused at the faulty atom's line, naming it, when the load is asked to
// refuse them (the program's load of a netlist file); a copy of a netlist
// state reads them back.
const BAD_FILE k_fault_files[] = {
    {"atom 3 CDB_ATOM_POMA_LCELL_COMB \"dead\" lut=4:0xaaaa\n  in 0 DB_DATA_A src=2\n", 7,
     "atom 3 \"dead\": has 0 oterm (no outputs)"},
    {"atom 3 CDB_ATOM_POMA_FF \"r\"\n  in 0 DB_REGIN src=2\n", 7, "atom 3 \"r\": has 0 oterm (no outputs)"},
    // A kesmin cell's register output is the one reg_out names.
    {"atom 3 CDB_ATOM_KSM_LCELL \"k\" lut=4:0xaaaa\n  in 0 DB_DATA_A src=2\n  out 1 DB_REG_OUT id=3\n", 7,
     "atom 3 \"k\": an output used as DB_REG_OUT is not registered (not the cell's register output)"},
    // Kesmin cells in qfbk mode (bit 3): the LUT reads the register in C's
    // place, the register loads DB_SYNCH_DATA, the LUT's result leaves by
    // DB_COMB_OUT.  The first: a register cell turned to qfbk with its load
    // tied to VCC, which every retiming met as an internal error.
    {"atom 3 CDB_ATOM_KSM_LCELL \"q\" bits=0x8 lut=4:0xfefe reg_out=1\n  in 0 DB_DATA_A src=2\n"
     "  in 7 DB_SYNCH_DATA src=2\n  in 8 DB_SYNCH_LOAD vcc\n  out 1 DB_REG_OUT id=3\n", 7,
     "atom 3 \"q\": a kesmin cell in qfbk mode has no DB_COMB_OUT term (the output of the LUT that reads its "
     "register)"},
    {"atom 3 CDB_ATOM_KSM_LCELL \"q\" bits=0x8 lut=4:0xfefe\n  in 7 DB_SYNCH_DATA src=2\n  out 0 DB_COMB_OUT id=3\n",
     7, "atom 3 \"q\": a kesmin cell in qfbk mode has no DB_REG_OUT term (the output of the register its LUT reads)"},
    {"atom 3 CDB_ATOM_KSM_LCELL - bits=0x8 reg_out=1\n  in 2 DB_DATA_C\n  out 0 DB_COMB_OUT id=3\n"
     "  out 1 DB_REG_OUT id=4\n", 7,
     "atom 3: a kesmin cell in qfbk mode needs a DB_SYNCH_DATA term (the data its register loads)"},
    {"atom 3 CDB_ATOM_KSM_LCELL - bits=0x8 reg_out=1\n  out 0 DB_COMB_OUT id=3\n  out 1 DB_REG_OUT id=4\n", 7,
     "atom 3: a kesmin cell in qfbk mode needs a DB_SYNCH_DATA term (the data its register loads)"},
    {"atom 3 CDB_ATOM_KSM_LCELL - bits=0x8 reg_out=1\n  in 2 DB_DATA_C src=2\n  in 7 DB_SYNCH_DATA src=1\n"
     "  out 0 DB_COMB_OUT id=3\n  out 1 DB_REG_OUT id=4\n", 7,
     "atom 3: a kesmin cell in qfbk mode has a connected DB_DATA_C term (in qfbk mode the register drives the "
     "LUT's C input)"},
    {"atom 3 CDB_ATOM_KSM_LCELL - bits=0x8 reg_out=1\n  in 2 DB_DATA_C gnd\n  in 7 DB_SYNCH_DATA src=1\n"
     "  out 0 DB_COMB_OUT id=3\n  out 1 DB_REG_OUT id=4\n", 7,
     "atom 3: a kesmin cell in qfbk mode has a connected DB_DATA_C term (in qfbk mode the register drives the "
     "LUT's C input)"},
    {"atom 3 CDB_ATOM_KSM_LCELL - bits=0x8 reg_out=1\n  in 7 DB_SYNCH_DATA src=1 usage=DB_SYNCH_DATA,DB_DATA_C\n"
     "  out 0 DB_COMB_OUT id=3\n  out 1 DB_REG_OUT id=4\n", 7,
     "atom 3: a kesmin cell in qfbk mode has a connected DB_DATA_C term (in qfbk mode the register drives the "
     "LUT's C input)"},
    // Carry links no chain can hold, the far end named from the file: an
    // atom before the faulty one, and one after it.
    {"atom 3 CDB_ATOM_BLV_LCELL_COMB \"s\" lut=6:0x5656565656565656\n  in 0 DB_DATA_A src=1\n"
     "  in 19 DB_CARRY_IN src=1\n  out DB_SUM_OUT id=3\n", 7,
     "atom 3 \"s\": carry input DB_CARRY_IN is driven by DB_PIN_OUT of atom 1 \"p\"; a carry input takes the carry "
     "output of a chain cell or a constant"},
    {"atom 3 CDB_ATOM_BLV_LCELL_COMB \"c\" lut=6:0x5656565656565656\n  in 0 DB_DATA_A src=1\n  out DB_CARRY_OUT id=3\n"
     "atom 4 CDB_ATOM_BLV_LCELL_COMB \"d\" lut=6:0xaaaaaaaaaaaaaaaa\n  in 0 DB_DATA_A src=3\n  out DB_COMB_OUT id=4\n",
     7, "atom 3 \"c\": carry output DB_CARRY_OUT feeds DB_DATA_A of atom 4 \"d\"; a carry output feeds the carry "
        "inputs of its chain only"},
    // The first faulty atom in file order is named.
    {"atom 9 CDB_ATOM_POMA_LCELL_COMB \"first\" lut=4:0xaaaa\n  in 0 DB_DATA_A src=2\n"
     "atom 3 CDB_ATOM_POMA_LCELL_COMB \"second\" lut=4:0xaaaa\n  in 0 DB_DATA_A src=2\n", 7,
     "atom 9 \"first\": has 0 oterm (no outputs)"},    // A chain closed on itself: every link pairs the kinds, and no head
    // (a cell whose carry inputs are open or constant) reaches the cells.
    // Two cells on each other's carry output, named at the first in file
    // order; a third hanging from the ring is no head either.
    {"atom 3 CDB_ATOM_BLV_LCELL_COMB \"a\" lut=6:0x5656565656565656\n  in 0 DB_DATA_A src=1\n"
     "  in 19 DB_CARRY_IN src=4\n  out DB_CARRY_OUT id=3\n  out DB_SUM_OUT id=5\n"
     "atom 4 CDB_ATOM_BLV_LCELL_COMB \"b\" lut=6:0x5656565656565656\n  in 0 DB_DATA_A src=1\n"
     "  in 19 DB_CARRY_IN src=3\n  out DB_CARRY_OUT id=4\n  out DB_SUM_OUT id=6\n", 7,
     "atom 3 \"a\": carry input DB_CARRY_IN is driven by DB_CARRY_OUT of atom 4 \"b\" and no chain head reaches "
     "the cell: it is on a carry ring or behind one; a chain is a simple path from a cell whose carry inputs "
     "are open or constant"},
    {"atom 3 CDB_ATOM_KSM_LCELL \"a\" lut=4:0xaaaa\n  in DB_DATA_A src=1\n  in DB_CIN0 src=4\n"
     "  out DB_COUT0 id=3\n  out DB_COUT1 id=5\n  out DB_COMB_OUT id=7\n"
     "atom 4 CDB_ATOM_KSM_LCELL \"b\" lut=4:0xaaaa\n  in DB_DATA_A src=1\n  in DB_CIN0 src=3\n"
     "  out DB_COUT0 id=4\n  out DB_COMB_OUT id=8\n"
     "atom 9 CDB_ATOM_KSM_LCELL \"hang\" lut=4:0xaaaa\n  in DB_DATA_A src=1\n  in DB_CIN1 src=5\n"
     "  out DB_COMB_OUT id=9\n", 7,
     "atom 3 \"a\": carry input DB_CIN0 is driven by DB_COUT0 of atom 4 \"b\" and no chain head reaches the "
     "cell: it is on a carry ring or behind one; a chain is a simple path from a cell whose carry inputs are "
     "open or constant"},
    // A sound chain (head, then a cell on its carry output) and a cell on
    // its own carry output after it: named at that cell's line.
    {"atom 9 CDB_ATOM_POMA_LCELL_COMB \"head\" lut=4:0xaaaa\n  in DB_DATA_A src=1\n  out DB_CARRY_OUT id=9\n"
     "atom 3 CDB_ATOM_POMA_LCELL_COMB \"next\" lut=4:0xaaaa\n  in DB_DATA_A src=1\n  in DB_CARRY_IN src=9\n"
     "  out DB_COMB_OUT id=3\n"
     "atom 4 CDB_ATOM_POMA_LCELL_COMB \"self\" lut=4:0xaaaa\n  in DB_DATA_A src=1\n  in DB_CARRY_IN src=4\n"
     "  out DB_CARRY_OUT id=4\n  out DB_COMB_OUT id=6\n", 14,
     "atom 4 \"self\": carry input DB_CARRY_IN is driven by DB_CARRY_OUT of the cell itself (a carry ring of one "
     "cell); a chain is a simple path from a cell whose carry inputs are open or constant"},
};

// The netlist file `text` read as `file` with the name manager `names`,
// its netlist faults refused when `refuse`; null and *error when refused.
std::unique_ptr<CDB_ATOM_NETLIST> read_with_names(const std::string& text, const char* file, bool refuse,
                                                  HDB_NAME_MGR* names, std::string* error) {
    CDB_NETLIST_FILE_EXTRAS extras;
    extras.name_mgr = names;
    extras.refuse_netlist_faults = refuse;
    return cdb_netlist_from_text(text, file, error, &extras);
}

}  // namespace

// Each malformed file is refused with its file, line and what is wrong.
TEST(CdbioErrors, MalformedFilesNameFileAndLine) {
    for (const BAD_FILE& c : k_bad_files) {
        SCOPED_TRACE(c.text);
        std::string text = std::string("cdb-netlist 1\n") + k_prefix + c.text;
        std::string error;
        HDB_NAME_MGR names;
        CDB_NETLIST_FILE_EXTRAS extras;
        extras.name_mgr = &names;
        EXPECT_FALSE(cdb_netlist_from_text(text, "bad.cdb", &error, &extras));
        EXPECT_EQ(error, "bad.cdb:" + std::to_string(c.line) + ": " + c.what);
    }
}

// Each netlist with a fault is refused at the atom's line when the load
// refuses faults, and read back as it is otherwise (a copy of a state).
TEST(CdbioErrors, NetlistFaultsAreRefusedWhenAsked) {
    for (const BAD_FILE& c : k_fault_files) {
        SCOPED_TRACE(c.text);
        const std::string text = std::string("cdb-netlist 1\n") + k_prefix + c.text;
        for (const bool refuse : {true, false}) {
            std::string error;
            HDB_NAME_MGR names;
            std::unique_ptr<CDB_ATOM_NETLIST> netlist = read_with_names(text, "bad.cdb", refuse, &names, &error);
            if (refuse) {
                EXPECT_FALSE(netlist);
                EXPECT_EQ(error, "bad.cdb:" + std::to_string(c.line) + ": " + c.what);
                EXPECT_EQ(names.size(), 0u);
            } else {
                ASSERT_TRUE(netlist) << error;
                // The list finds the same fault on the loaded netlist.
                EXPECT_EQ(c.what, cdb_netlist_fault(*netlist));
            }
        }
    }
}

// A chain of many cells loads with faults refused, each link walked once
// from the head; the same chain closed from its last cell back onto its
// first is refused at the first cell, which no head reaches any more.
TEST(CdbioErrors, LongCarryChainLoadsAndItsRingIsRefused) {
    const int cells = 100000;
    for (const bool ring : {false, true}) {
        SCOPED_TRACE(ring ? "ring" : "chain");
        // Atom k + 2 (k = 1 .. cells) takes the carry output of atom k + 1
        // (output id k + 1; the pin's is 1); the first takes the last's in
        // the ring.
        std::string text = "cdb-netlist 1\natom 1 CDB_ATOM_PIN \"p\"\n  out DB_PIN_OUT id=1\n";
        for (int k = 1; k <= cells; ++k) {
            const int id = k + 1;
            text += "atom " + std::to_string(id) + " CDB_ATOM_POMA_LCELL_COMB \"c" + std::to_string(k) +
                    "\" lut=4:0xaaaa\n  in DB_DATA_A src=1\n";
            if (k > 1)
                text += "  in DB_CARRY_IN src=" + std::to_string(id - 1) + "\n";
            else if (ring)
                text += "  in DB_CARRY_IN src=" + std::to_string(cells + 1) + "\n";
            text += "  out DB_CARRY_OUT id=" + std::to_string(id) + "\n";
        }
        std::string error;
        HDB_NAME_MGR names;
        std::unique_ptr<CDB_ATOM_NETLIST> netlist = read_with_names(text, "long.cdb", true, &names, &error);
        if (!ring) {
            ASSERT_TRUE(netlist) << error;
            EXPECT_EQ(cdb_netlist_fault(*netlist), "");
        } else {
            EXPECT_FALSE(netlist);
            EXPECT_EQ(error, "long.cdb:4: atom 2 \"c1\": carry input DB_CARRY_IN is driven by DB_CARRY_OUT of atom " +
                                 std::to_string(cells + 1) + " \"c" + std::to_string(cells) +
                                 "\" and no chain head reaches the cell: it is on a carry ring or behind one; a "
                                 "chain is a simple path from a cell whose carry inputs are open or constant");
        }
    }
}

TEST(CdbioErrors, HeaderAndVersion) {
    struct CASE {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "v.cdb:1: empty file: not a netlist file"},
        {"# comment\ncdb-netlist 1\n", "v.cdb:1: not a netlist file (the first line must be \"cdb-netlist <version>\")"},
        {"cdb-netlist\n", "v.cdb:1: not a netlist file (the first line must be \"cdb-netlist <version>\")"},
        {"cdb-netlist 0\n", "v.cdb:1: format version 0 is out of range (1 .. 2147483647)"},
        {"cdb-netlist 2\natom 1 CDB_FUTURE_ATOM -\n",
         "v.cdb:1: format version 2 is newer than this program reads (version 1)"},
    };
    for (const CASE& c : cases) {
        std::string error;
        EXPECT_FALSE(cdb_netlist_from_text(c.text, "v.cdb", &error));
        EXPECT_EQ(error, c.error);
    }
    std::string error;
    EXPECT_TRUE(cdb_netlist_from_text("cdb-netlist 1\n", "v.cdb", &error)) << error;
    EXPECT_TRUE(cdb_netlist_from_text("cdb-netlist 1\r\n\r\n# only a comment\r\n", "v.cdb", &error)) << error;
}

// Ids and counters at the file's limits load; the atoms and terms made
// after them take the highest ids the process never gave out, inside the
// range, so that a netlist holding them is written and read back.
TEST(CdbioErrors, IdsAtTheLimitLeaveRoom) {
    const int atom = CDB_ATOM_NODE::s_next_id, oterm = CDB_ATOM_OTERM::s_next_id;
    const int new_oterm = CDB_ATOM_OTERM::s_next_new_id;
    {
        const std::string top = std::to_string(CDB_NETLIST_FILE_MAX_ID);
        const std::string text = "cdb-netlist 1\ncounters atom=" + std::to_string(CDB_NETLIST_FILE_MAX_ID + 1LL) +
                                 " new_oterm=-1073741824\natom " + top + " CDB_ATOM_PIN \"a\"\n  out DB_PIN_OUT id=" +
                                 top + "\natom 0 CDB_ATOM_PIN \"b\"\n  out DB_PIN_OUT id=-" + top + "\n";
        HDB_NAME_MGR names;
        CDB_NETLIST_FILE_EXTRAS extras;
        extras.name_mgr = &names;
        std::string error;
        auto nl = cdb_netlist_from_text(text, "top.cdb", &error, &extras);
        ASSERT_TRUE(nl) << error;
        EXPECT_EQ(CDB_ATOM_NODE::s_next_id, CDB_NETLIST_FILE_MAX_ID + 1);
        // The atoms made from here on are newer than the loaded ones though
        // their ids are smaller (what a change log takes for the original
        // netlist).
        const long long mark = cdb_next_atom_id_order();
        EXPECT_LT(cdb_atom_id_order(CDB_NETLIST_FILE_MAX_ID), mark);
        CDB_ATOM_NODE* made = new CDB_ATOM_DORREL_LCELL_COMB(false);
        EXPECT_GE(cdb_atom_id_order(made->get_id()), mark);
        EXPECT_EQ(made->get_id(), CDB_NETLIST_FILE_MAX_ID - 1);
        EXPECT_EQ(made->add_output_term(DB_COMB_OUT)->get_id(), CDB_NETLIST_FILE_MAX_ID - 1);
        CDB_ATOM_NODE* second = new CDB_ATOM_DORREL_LCELL_COMB(false);
        EXPECT_EQ(second->get_id(), CDB_NETLIST_FILE_MAX_ID - 2);
        // A new output term made during a run, with its counter at the
        // bottom, takes the lowest free negative id.
        CDB_ATOM_OTERM::set_run_active(true);
        EXPECT_EQ(second->add_output_term(DB_COMB_OUT)->get_id(), -CDB_NETLIST_FILE_MAX_ID + 1);
        CDB_ATOM_OTERM::set_run_active(false);
        EXPECT_EQ(CDB_ATOM_NODE::s_next_id, CDB_NETLIST_FILE_MAX_ID + 1);
        EXPECT_EQ(CDB_ATOM_OTERM::s_next_new_id, -CDB_NETLIST_FILE_MAX_ID - 1);
        nl->add_atom(made);
        nl->add_atom(second);
        std::string saved;
        ASSERT_TRUE(cdb_netlist_to_text(*nl, &saved, &error)) << error;
        HDB_NAME_MGR names_again;
        CDB_NETLIST_FILE_EXTRAS again;
        again.name_mgr = &names_again;
        auto back = cdb_netlist_from_text(saved, "saved.cdb", &error, &again);
        ASSERT_TRUE(back) << error;
        EXPECT_NE(back->get_atom(CDB_NETLIST_FILE_MAX_ID - 1), nullptr);
        EXPECT_NE(back->get_atom(CDB_NETLIST_FILE_MAX_ID - 2), nullptr);
    }
    cdb_restore_id_counter(CDB_ID_KIND::ATOM, atom);
    cdb_restore_id_counter(CDB_ID_KIND::OTERM, oterm);
    cdb_restore_id_counter(CDB_ID_KIND::NEW_OTERM, new_oterm);
}

TEST(CdbioErrors, MissingFile) {
    std::string error;
    EXPECT_FALSE(cdb_load_netlist("/nonexistent/dir/x.cdb", &error));
    EXPECT_EQ(error, "/nonexistent/dir/x.cdb: cannot open: No such file or directory");
}

// A refused file leaves nothing behind: no names, no hierarchy objects, no
// atoms, the id counters as they were, no internal errors.
TEST(CdbioErrors, NothingLoadedOnError) {
    HDB_NAME_MGR built_names;
    auto good = cdbio_test::build_feature_netlist(43, &built_names, "nothing");
    std::string text;
    ASSERT_TRUE(cdb_netlist_to_text(*good, &text, nullptr));
    good.reset();
    // Everything up to the last line, which is broken.
    std::string broken = text + "atom 999999 CDB_ATOM_PIN \"late\" bits=0x1 tap bogus\n";
    // An unknown source id found only at the end, after every atom was built.
    std::string dangling = text + "atom 999999 CDB_ATOM_BLACK_BOX \"late\"\n  in DB_DATA_A src=123456789\n";
    // A netlist fault, found once the whole netlist is built and checked.
    std::string faulty = text + "atom 999999 CDB_ATOM_PELLONV_LCELL_COMB \"late\" lut=6:0xaaaaaaaaaaaaaaaa\n";

    for (const std::string& t : {broken, dangling, faulty}) {
        const int atom = CDB_ATOM_NODE::s_next_id, oterm = CDB_ATOM_OTERM::s_next_id;
        const int new_oterm = CDB_ATOM_OTERM::s_next_new_id;
        const size_t hierarchies = CDB_ATOM_HIERARCHY::get_live_count();
        const long live = mem_live_count();
        HDB_NAME_MGR names;
        CDB_NETLIST_FILE_EXTRAS extras;
        extras.name_mgr = &names;
        extras.refuse_netlist_faults = true;
        MSG_CAPTURE capture;
        std::string error;
        EXPECT_FALSE(cdb_netlist_from_text(t, "n.cdb", &error, &extras));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(names.size(), 0u);
        EXPECT_EQ(CDB_ATOM_NODE::s_next_id, atom);
        EXPECT_EQ(CDB_ATOM_OTERM::s_next_id, oterm);
        EXPECT_EQ(CDB_ATOM_OTERM::s_next_new_id, new_oterm);
        EXPECT_EQ(CDB_ATOM_HIERARCHY::get_live_count(), hierarchies);
        EXPECT_EQ(mem_live_count(), live);
        EXPECT_TRUE(extras.hierarchy_list.empty());
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

// The well-formed cells load with the faults refused: a chain cell whose
// carry input takes the carry output before it, qfbk cells with an open (or
// absent) DB_DATA_C and a DB_SYNCH_DATA term, connected or tied; the same
// cell without the qfbk bit may read a connected DB_DATA_C that is also the
// load data; and LUT data inputs tied to VCC and GND (legal: the LUT reads
// the constant).
TEST(CdbioErrors, WellFormedAdderAndKesminQfbkCellsLoad) {
    const char* const cells[] = {
        // A 6-input LUT cell in adder mode: its carry input feeds the sum output.
        "atom 1 CDB_ATOM_PIN \"p\"\n  out DB_PIN_OUT id=1\n"
        "atom 3 CDB_ATOM_BLV_LCELL_COMB - lut=6:0x5656565656565656\n  in 0 DB_DATA_A src=1\n  out DB_CARRY_OUT id=3\n"
        "atom 2 CDB_ATOM_BLV_LCELL_COMB - lut=6:0x5656565656565656\n  in 0 DB_DATA_A src=1\n"
        "  in 19 DB_CARRY_IN src=3\n  out DB_SUM_OUT id=2\n",
        "atom 1 CDB_ATOM_KSM_LCELL - bits=0x8 lut=4:0xf0f0 reg_out=1\n  in 2 DB_DATA_C\n  in 7 DB_SYNCH_DATA src=1\n"
        "  in 8 DB_SYNCH_LOAD vcc\n  out 0 DB_COMB_OUT id=2\n  out 1 DB_REG_OUT id=1\n",
        "atom 1 CDB_ATOM_KSM_LCELL - bits=0x8 lut=4:0xf0f0 reg_out=1\n  in 7 DB_SYNCH_DATA gnd\n"
        "  out 0 DB_COMB_OUT id=2\n  out 1 DB_REG_OUT id=1\n",
        "atom 1 CDB_ATOM_KSM_LCELL - lut=4:0xf0f0 reg_out=1\n  in 2 DB_DATA_C src=1 usage=DB_DATA_C,DB_SYNCH_DATA\n"
        "  out 1 DB_REG_OUT id=1\n",
        "atom 1 CDB_ATOM_POMA_LCELL_COMB - lut=4:0x8888\n  in 0 DB_DATA_A vcc\n  in 1 DB_DATA_B gnd\n"
        "  out 0 DB_COMB_OUT id=1\n",
        // C on the open carry-in while DB_DATA_C holds a signal: bit 28, with
        // or without the lutflag that repeats it.
        "atom 1 CDB_ATOM_PIN \"p\"\n  out DB_PIN_OUT id=1\n"
        "atom 2 CDB_ATOM_KSM_LCELL - bits=0x30000000 lut=4:0xe8e8\n  in 2 DB_DATA_C src=1\n  out 0 DB_COMB_OUT id=2\n",
        "atom 1 CDB_ATOM_PIN \"p\"\n  out DB_PIN_OUT id=1\n"
        "atom 2 CDB_ATOM_KSM_LCELL - bits=0x10000000 lut=4:0xe8e8 lutflag\n  in 2 DB_DATA_C src=1\n"
        "  out 0 DB_COMB_OUT id=2\n",
    };
    for (const char* cell : cells) {
        SCOPED_TRACE(cell);
        HDB_NAME_MGR names;
        CDB_NETLIST_FILE_EXTRAS extras;
        extras.name_mgr = &names;
        extras.refuse_netlist_faults = true;
        std::string error;
        EXPECT_TRUE(cdb_netlist_from_text(std::string("cdb-netlist 1\n") + cell, "k.cdb", &error, &extras)) << error;
    }
}
