// Netlist files: MAC and RAM block settings (per-port pipeline registers, the
// older per-atom pipeline form) and the limits a file must keep.
#include <gtest/gtest.h>

#include <string>

#include "suite/cdbio/cdbio.h"
#include "suite/cut/cut.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"
#include "tests/suite/cdbio/cdbio_test_support.h"

namespace {

// A multiplier (atom 3) into a MAC_OUT (atom 4), both fed by two pins.
const char* const k_blocks =
    "cdb-netlist 1\n"
    "atom 1 CDB_ATOM_PIN \"a\"\n"
    "  out DB_PIN_OUT id=1\n"
    "atom 2 CDB_ATOM_PIN \"clk\"\n"
    "  out DB_PIN_OUT id=2\n"
    "atom 3 CDB_ATOM_MAC_MULT \"m\"\n"
    "  in DB_DATA_A src=1\n"
    "  in DB_DATA_A index=35 src=1\n"
    "  in DB_DATA_B src=1\n"
    "  in DB_CLOCK src=2\n"
    "  in DB_CLOCK index=3 src=2\n"
    "  out DB_DATA_OUT id=3\n"
    "  out DB_DATA_OUT index=71 id=4\n"
    "  out OBS_DB_DATA_A id=5\n";                                   // lines 2 .. 14
// src=3 and src=4 are the ids of the multiplier's two DB_DATA_OUT terminals, not atom numbers.
// This text is kept apart from k_blocks so that a test can put mac and macin records for atom 3
// between the two: such records carry no atom number and apply to the atom opened last.
const char* const k_mac_out =
    "atom 4 CDB_ATOM_MAC_OUT \"o\"\n"
    "  in DB_DATA_A src=3\n"
    "  in DB_DATA_B src=4\n"
    "  out DB_DATA_OUT id=6\n";

// Gives null when the text is refused, with the reason in *error. The text comes from memory;
// blocks.cdb is just the label that error messages start with, as in "blocks.cdb:15: ...".
std::unique_ptr<CDB_ATOM_NETLIST> load(const std::string& text, std::string* error, HDB_NAME_MGR* names) {
    CDB_NETLIST_FILE_EXTRAS extras;
    extras.name_mgr = names;
    return cdb_netlist_from_text(text, "blocks.cdb", error, &extras);
}

// A failed save is reported with EXPECT because gtest's ASSERT macros contain a plain return and
// cannot be used in a function that returns a value. The caller then goes on with whatever text
// holds.
std::string save(const CDB_ATOM_NETLIST& netlist) {
    std::string text, error;
    EXPECT_TRUE(cdb_netlist_to_text(netlist, &text, &error)) << error;
    return text;
}

// Expected pipeline slots of one data port. Slots run from 0 to 3 and -1 means none. Clock and
// clear are independent, so a port can have a clear slot and no clock.
struct PIPE {
    int atom;
    DB_INPUT_PORT_TYPE port;
    int clock, clear;
};

void expect_pipes(const CDB_ATOM_NETLIST& netlist, const std::vector<PIPE>& pipes) {
    for (const PIPE& p : pipes) {
        SCOPED_TRACE("atom " + std::to_string(p.atom) + " port " + std::to_string(p.port));
        const CDB_ATOM_NODE* mac = netlist.get_atom(p.atom);
        // A missing atom ends only this helper, since ASSERT returns from the function it stands
        // in; the calling test carries on.
        ASSERT_TRUE(mac);
        // The clock alone decides whether the register counts as used: a port with clock -1 and
        // clear 0 must report unregistered while still giving back its clear slot.
        EXPECT_EQ(CUT_MAC_UTIL::is_pipeline_registered(mac, p.port), p.clock >= 0);
        EXPECT_EQ(CUT_MAC_UTIL::get_pipeline_clock(mac, p.port), p.clock);
        EXPECT_EQ(CUT_MAC_UTIL::get_pipeline_clear(mac, p.port), p.clear);
    }
}

}  // namespace

// Pipeline registers are saved and loaded per data port, beside the port's
// input register, and the saved form is a fixed point.
TEST(CdbioBlocks, PipelineSettingsRoundTripPerPort) {
    // The order of the text assigns the records: the first two macin lines follow atom 3, while
    // the later ones come after k_mac_out and so belong to atom 4. DB_DATA_D of atom 4 gets
    // settings although no terminal is connected there.
    const std::string text = std::string(k_blocks) +
                             "  macin DB_DATA_A clock=0 pipe_clock=1 pipe_clear=2\n"
                             "  macin DB_DATA_B pipe_clock=3\n" +
                             k_mac_out +
                             "  mac mode=3\n"
                             "  macin DB_DATA_B pipe_clear=0\n"
                             "  macin DB_DATA_D pipe_clock=0 pipe_clear=3\n"
                             "  macout DB_DATA_OUT clock=2 clear=1 width=72\n";
    HDB_NAME_MGR names;
    std::string error;
    auto netlist = load(text, &error, &names);
    ASSERT_TRUE(netlist) << error;
    // Fields left out of a record must read as -1. DB_DATA_B of atom 3 gives only pipe_clock=3, so
    // its clear is -1; DB_DATA_A and DB_DATA_C of atom 4 have no macin record at all, so both of
    // their slots are -1.
    expect_pipes(*netlist, {{3, DB_DATA_A, 1, 2},
                            {3, DB_DATA_B, 3, -1},
                            {4, DB_DATA_A, -1, -1},
                            {4, DB_DATA_B, -1, 0},
                            {4, DB_DATA_C, -1, -1},
                            {4, DB_DATA_D, 0, 3}});
    // The input register follows clock=, not pipe_clock=: DB_DATA_A has clock=0 and is registered,
    // while DB_DATA_B has only pipe_clock=3 and is not.
    EXPECT_TRUE(CUT_MAC_UTIL::is_input_port_registered(netlist->get_atom(3), DB_DATA_A));
    EXPECT_FALSE(CUT_MAC_UTIL::is_input_port_registered(netlist->get_atom(3), DB_DATA_B));
    EXPECT_TRUE(CUT_MAC_UTIL::is_output_register_used(netlist->get_atom(4), DB_DATA_OUT));
    EXPECT_FALSE(CUT_MAC_UTIL::is_output_register_used(netlist->get_atom(3), DB_DATA_OUT));

    const std::string saved = save(*netlist);
    EXPECT_NE(saved.find("  macin DB_DATA_A clock=0 pipe_clock=1 pipe_clear=2\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("  macin DB_DATA_D pipe_clock=0 pipe_clear=3\n"), std::string::npos) << saved;
    // The space after mac keeps macin lines from matching, so this finds only a mac record that
    // begins with a pipeline field.
    EXPECT_EQ(saved.find("  mac pipe"), std::string::npos) << saved;
    HDB_NAME_MGR names2;
    auto again = load(saved, &error, &names2);
    ASSERT_TRUE(again) << error;
    EXPECT_TRUE(cdbio_test::compare_netlists(*netlist, *again).empty());
    EXPECT_EQ(save(*again), saved);

    // Settings made through the utility travel the same way.
    CUT_MAC_UTIL::set_pipeline_clock(again->get_atom(4), DB_DATA_C, 2);
    // Removes only the clock; clear slot 2 from the file stays. The check after the reload
    // therefore expects -1 and 2, which shows that a clear without a clock is still written out.
    CUT_MAC_UTIL::set_pipeline_clock(again->get_atom(3), DB_DATA_A, -1);
    HDB_NAME_MGR names3;
    auto third = load(save(*again), &error, &names3);
    ASSERT_TRUE(third) << error;
    expect_pipes(*third, {{3, DB_DATA_A, -1, 2}, {4, DB_DATA_C, 2, -1}});
}

// The older files gave one pipeline clock and clear per atom on the mac
// record: every data port of the atom gets them, and the file is written back
// in the per-port form.
TEST(CdbioBlocks, OlderPerAtomPipelineAppliesToEveryDataPort) {
    const std::string text = std::string(k_blocks) + "  mac mode=2 pipe_clock=2 pipe_clear=1\n" +
                             "  macin DB_DATA_A clock=0\n" + k_mac_out + "  mac pipe_clock=3\n";
    HDB_NAME_MGR names;
    std::string error;
    auto netlist = load(text, &error, &names);
    ASSERT_TRUE(netlist) << error;
    // Atom 4 connects only DB_DATA_A and DB_DATA_B, yet DB_DATA_C and DB_DATA_D must receive clock
    // 3 as well. Its mac record gives no pipe_clear, so the clear stays -1 on all four ports.
    expect_pipes(*netlist, {{3, DB_DATA_A, 2, 1},
                            {3, DB_DATA_B, 2, 1},
                            {4, DB_DATA_A, 3, -1},
                            {4, DB_DATA_B, 3, -1},
                            {4, DB_DATA_C, 3, -1},
                            {4, DB_DATA_D, 3, -1}});
    EXPECT_EQ(CUT_MAC_UTIL::get_input_port_clock(netlist->get_atom(3), DB_DATA_A), 0);
    EXPECT_EQ(CUT_MAC_UTIL::get_mode(netlist->get_atom(3)), 2);
    const std::string saved = save(*netlist);
    // The input text has no macin record for DB_DATA_B, so this line can come only from spreading
    // the mac record's clock 2 and clear 1 over the ports.
    EXPECT_NE(saved.find("  macin DB_DATA_B pipe_clock=2 pipe_clear=1\n"), std::string::npos) << saved;
    HDB_NAME_MGR names2;
    auto again = load(saved, &error, &names2);
    ASSERT_TRUE(again) << error;
    EXPECT_TRUE(cdbio_test::compare_netlists(*netlist, *again).empty());
}

// Settings outside what the blocks have are refused at their line, and a
// refused file loads nothing.
TEST(CdbioBlocks, OutOfRangeBlockSettingsAreRefusedAtTheirLine) {
    struct CASE {
        const char* tail;  // after the multiplier's term lines (line 15 on)
        int line;
        const char* what;
    };
    const CASE cases[] = {
        // MAC clock and clear slots: -1 .. 3.
        {"  macin DB_DATA_A clock=4\n", 15, "clock slot 4 is out of range (-1 .. 3)"},
        {"  macin DB_DATA_B clear=-2\n", 15, "clear slot -2 is out of range (-1 .. 3)"},
        {"  macout DB_DATA_OUT clock=7\n", 15, "clock slot 7 is out of range (-1 .. 3)"},
        {"  macin DB_DATA_A pipe_clock=4\n", 15, "pipeline clock slot 4 is out of range (-1 .. 3)"},
        {"  macin DB_DATA_A pipe_clear=-5\n", 15, "pipeline clear slot -5 is out of range (-1 .. 3)"},
        {"  mac pipe_clear=9\n", 15, "pipeline clear slot 9 is out of range (-1 .. 3)"},
        {"  macin DB_CLOCK pipe_clock=0\n", 15, "only data inputs (DB_DATA_A .. DB_DATA_D) have a pipeline register"},
        {"  macout DB_DATA_OUT pipe_clock=0\n", 15, "unknown field \"pipe_clock\" in macout record"},
        // Both pipeline forms on one atom.
        {"  mac pipe_clock=1\n  macin DB_DATA_A pipe_clear=0\n", 15,
         "pipe_clock / pipe_clear given on the mac record and on macin line 16; give them per data input"},
        // Widths: 36 bits per data input, 72 at DB_DATA_OUT.
        {"  macin DB_DATA_B width=37\n", 15, "width 37 of MAC data input DB_DATA_B is above 36"},
        {"  macout DB_DATA_OUT width=73\n", 15, "width 73 of MAC output DB_DATA_OUT is above 72"},
        {"  in DB_DATA_B index=36 src=1\n", 15, "index 36 of MAC data input DB_DATA_B is past the port's 36 bits"},
        {"  out DB_DATA_OUT index=72 id=9\n", 15, "index 72 of MAC output DB_DATA_OUT is past the port's 72 bits"},
        // RAM address width: at most 16.
        {"atom 5 CDB_ATOM_POMA_EC \"r\"\n  ramport 1 awidth=17\n", 16, "RAM address width 17 is above 16"},
        // Observable outputs drive nothing, wherever the reader is.
        {"atom 5 CDB_ATOM_POMA_LCELL_COMB \"l\"\n  in DB_DATA_A src=1\n  in DB_DATA_B src=5\n", 17,
         "terminal 5 is an observable output (timing only) and cannot drive an input"},
        {"atom 5 CDB_ATOM_POMA_FF \"r\"\n  in DB_REGIN src=5:0\n", 16,
         "terminal 5 is an observable output (timing only) and cannot drive an input"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.tail);
        const std::string text = std::string(k_blocks) + c.tail;
        // Baselines for the checks after the load. By the time the tail is reached the reader has
        // already passed three valid atoms and their terminals, so a refusal must leave no trace
        // of them in the id counters or the live allocation count.
        const int atom = CDB_ATOM_NODE::s_next_id, oterm = CDB_ATOM_OTERM::s_next_id;
        const long live = mem_live_count();
        HDB_NAME_MGR names;
        MSG_CAPTURE capture;
        std::string error;
        EXPECT_FALSE(load(text, &error, &names));
        EXPECT_EQ(error, "blocks.cdb:" + std::to_string(c.line) + ": " + c.what);
        // k_blocks names its atoms a, clk and m ahead of the bad line; none of these names may
        // remain in the caller's name manager.
        EXPECT_EQ(names.size(), 0u);
        EXPECT_EQ(CDB_ATOM_NODE::s_next_id, atom);
        EXPECT_EQ(CDB_ATOM_OTERM::s_next_id, oterm);
        EXPECT_EQ(mem_live_count(), live);
        // Bad input is an ordinary failure returned through error, so it must not also raise an
        // internal error message.
        EXPECT_TRUE(capture.internal_errors().empty());
    }
    // The limits themselves are accepted.
    for (const char* tail : {"  macin DB_DATA_A clock=3 clear=-1 width=36 pipe_clock=-1 pipe_clear=3\n",
                             "  macout DB_DATA_OUT clock=-1 width=72\n",
                             "atom 5 CDB_ATOM_POMA_EC \"r\"\n  ramport 0 awidth=16\n"}) {
        SCOPED_TRACE(tail);
        HDB_NAME_MGR names;
        std::string error;
        // Each tail sits exactly on a bound that the cases above exceed by one: slot 3 against 4,
        // width 36 against 37 and 72 against 73, address width 16 against 17. Slot -1 is the lower
        // end and is accepted when written out.
        EXPECT_TRUE(load(std::string(k_blocks) + tail, &error, &names)) << error;
    }
}
