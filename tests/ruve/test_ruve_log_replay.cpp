// Replay of a change log: the driver with its whole-log check, the
// dispatch and the insert-pending rule; the generic handlers and their
// refusals; new nodes and deletions; boundary-port, partition and RAM
// connection entries; the mask conversion between the two families.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_log.h"
#include "suite/bpm/bpm.h"
#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"
#include "suite/logdb/logdb.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_log_replay_test_support.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/test_support.h"

namespace {

using ruve_replay_test::LOG_WRITER;
using ruve_replay_test::REPLAY_COMPILE;
using ruve_replay_test::REPLAY_LOG;

// Fixture for the parameterized tests. The parameter is the family number handed to the compile
// and to the helper cells. The tests write and read their logs under bare relative names such as
// replay.log, so they depend on the working directory that m_cwd stands for.
class RuveLogReplay : public ::testing::TestWithParam<int> {
protected:
    // The fatal assertion keeps the test body from running when the directory could not be set up.
    // Without it a test would write replay.log into whatever directory the runner was started
    // from.
    void SetUp() override { ASSERT_TRUE(m_cwd.ok()); }
    // GoogleTest calls this while the fixture still exists, so the written logs are gone before
    // m_cwd itself is destroyed.
    void TearDown() override { m_cwd.remove_contents(); }
    ruve_test::SCOPED_TEMP_CWD m_cwd;
};

// Runs each TEST_P of this suite twice, with 6 and with 27. An expected text that differs between
// the two families therefore has to be worked out at run time, not written into a table.
INSTANTIATE_TEST_SUITE_P(Families, RuveLogReplay, ::testing::Values(6, 27));

// True for one or more matching internal errors. Tests that use it do not pin how many times the
// error was raised; those that care about the number call the capture directly.
bool has_error(const MSG_CAPTURE& capture, const std::string& text) { return capture.internal_error_count(text) > 0; }

// ---------------------------------------------------------------------------
// Mask conversion
// ---------------------------------------------------------------------------

TEST(RuveLogReplayMask, ConversionInvertsTheInputsOfEachMode) {
    // One conversion. The mask goes in, split and first_four choose the mode, and expected is the
    // mask after its bits were moved. The rows with a single set bit show exactly where that bit
    // lands.
    struct CASE {
        uint64_t mask;
        bool split;
        bool first_four;
        uint64_t expected;
    };
    // Inverting an input flips one bit of the mask index, so a set bit i moves to i XOR the
    // inverted inputs. With four inputs inverted, 0 goes to 15 (0x8000), 16 to 31 and 32 to 47;
    // with six, 0 goes to 63. The groups of sixteen therefore keep their place in the first two
    // modes, while the last mode reverses the whole word.
    const CASE cases[] = {
        {0x1, false, true, 0x8000},                    // inputs 0 to 3: bit i -> i ^ 0xF
        {0x1, true, false, 0x8000},                    // low half
        {uint64_t(1) << 32, true, false, uint64_t(1) << 47},  // high half
        {0xFFFF0000ull, true, false, 0},               // bits 16 to 31 are dropped in split form
        {0x1, false, false, uint64_t(1) << 63},        // all six inputs
        {0x1, true, true, 0x8000},                     // first four wins over split
        {uint64_t(1) << 16, false, true, uint64_t(1) << 31},
    };
    // The conversion is tested on a log built with a null pointer and with no compile around it,
    // so it has to work from its three arguments alone.
    RUVE_LOG log(nullptr);
    for (const CASE& c : cases) {
        CDB_LUTMASK mask(6, c.mask);
        // The mask is converted in place; the check below reads the result back from the same
        // object.
        log.convert_belvick_lutmask_to_dorrel_lutmask(mask, c.split, c.first_four);
        EXPECT_EQ(mask.get_value(), c.expected) << std::hex << c.mask << " split " << c.split << " first four "
                                                << c.first_four;
    }
}

// ---------------------------------------------------------------------------
// Driver
// ---------------------------------------------------------------------------

// A log of END_OF_LOG alone takes the complete path; an empty file is no
// log (a complete log ends with END_OF_LOG) and changes nothing.
TEST_P(RuveLogReplay, EndOfLogAloneTakesTheCompletePath) {
    // The compile gets the log's name before the file exists. The file is written afterwards and
    // read when reproduce_log_operations runs, an order the driver tests share.
    REPLAY_COMPILE f(GetParam(), "replay.log");
    LOG_WRITER w;
    w.end();
    w.write("replay.log");
    ruve_test::TRACE_CAPTURE trace;
    EXPECT_TRUE(f.m_log->reproduce_log_operations(FIT_EARLY_FSYN_FLOW));
    // END_OF_LOG counts as an entry itself, so a log that holds nothing else reports one replayed
    // entry, not zero.
    EXPECT_EQ(f.m_log->get_replayed_entry_count(), 1);
    // m_sweeps records the flag of each sweep. A replay that reaches its end sweeps once with
    // false; one stopped at a refused entry records true, and one refused by the check of the
    // whole log records nothing.
    EXPECT_EQ(f.m_log->m_sweeps, std::vector<bool>{false});
    EXPECT_EQ(trace.lines_starting_with("Successfully reproduced all the log operations").size(), 1u);
    EXPECT_TRUE(f.m_log->get_replay_error().empty());
}

TEST_P(RuveLogReplay, EmptyFileIsRefused) {
    REPLAY_COMPILE f(GetParam(), "replay.log");
    // A writer without entries produces the empty file. Compare the previous test, where the
    // single END_OF_LOG entry is what makes the log complete.
    LOG_WRITER().write("replay.log");
    // The saved form of the netlist is taken before the replay and compared with the one after it.
    // This is how the tests here show that a refusal changed nothing, without looking at single
    // terms.
    const std::string before = f.saved();
    ruve_test::TRACE_CAPTURE trace;
    EXPECT_FALSE(f.m_log->reproduce_log_operations(FIT_EARLY_FSYN_FLOW));
    EXPECT_EQ(f.m_log->get_replayed_entry_count(), 0);
    EXPECT_EQ(f.m_log->get_replay_error(), "replay.log:1: the log is empty (no END_OF_LOG)");
    EXPECT_TRUE(trace.lines_starting_with("Successfully reproduced all the log operations").empty());
    EXPECT_EQ(f.saved(), before);
}

TEST_P(RuveLogReplay, PassedOverKindsChangeNothing) {
    // Entry kinds the replay accepts but does nothing for. Each gets a compile and a log of its
    // own, so a change made by one code cannot be hidden or caused by another.
    const int codes[] = {0, 1, 12, 13, 18, 20, 22, 46};
    for (int code : codes) {
        REPLAY_COMPILE f(GetParam(), "replay.log");
        LOG_WRITER w;
        w.revision("7.2");
        w.add_code(code, "top|c");
        // When the code under test is END_OF_LOG itself, the entry already closes the log and no
        // second one is added.
        if (code != LOGDB_FSYN_LOG_OPERATION_END_OF_LOG) w.end();
        w.write("replay.log");
        const std::string before = f.saved();
        EXPECT_TRUE(f.m_log->reproduce_log_operations(FIT_EARLY_FSYN_FLOW)) << code;
        EXPECT_EQ(f.saved(), before) << code;
    }
}

// The unused codes 4 and 5, which the reader accepts, are entries the replay
// cannot apply: the check of the whole log refuses them, by line, before
// any entry is applied.
TEST_P(RuveLogReplay, UnusedCodesFourAndFiveRefuseTheWholeLog) {
    for (int code : {4, 5}) {
        REPLAY_COMPILE f(GetParam(), "replay.log");
        LOG_WRITER w;
        // A valid inversion goes first as a witness. If entries were applied one by one up to the
        // bad one, top|c would be changed and the comparison of the saved netlists would fail.
        w.add<LOGDB_FSYN_LOG_ENTRY_SET_INVERT>("top|c")->m_port_type = DB_DATA_A;
        w.add_code(code, "top|c");
        w.end();
        w.write("replay.log");
        const std::string before = f.saved();
        MSG_CAPTURE capture;
        EXPECT_FALSE(f.m_log->reproduce_log_operations(FIT_EARLY_FSYN_FLOW)) << code;
        // The refusal has to come from the check ahead of the replay. This error text would mean
        // that the entry had travelled as far as the dispatch.
        EXPECT_FALSE(has_error(capture, "Unrecognized log entry type")) << code;
        EXPECT_EQ(f.saved(), before) << code;
        EXPECT_EQ(f.m_log->get_replay_error(), "replay.log:2: UNUSED_" + std::to_string(code) +
                                                   " entry for top|c refused: the replay applies no entry of type " +
                                                   std::to_string(code));
    }
}

// A node description under any revision but "7.2" refuses the whole log
// before the entry ahead of it (an inversion) is applied.
TEST_P(RuveLogReplay, RevisionGateRefusesTheWholeLog) {
    struct CASE {
        const char* revision;  // null: no REVISION_NUMBER entry
        // Line of the node description in the file: 2 without a revision entry (inversion,
        // description), 3 with one (revision, inversion, description).
        int store_line;
    };
    // The revision is compared as text, not as a number: "7.20" is refused although its numeric
    // value equals 7.2. A log without a revision entry is refused as well.
    const CASE cases[] = {{nullptr, 2}, {"7.20", 3}, {"7.1", 3}, {"", 3}};
    for (const CASE& c : cases) {
        REPLAY_COMPILE f(GetParam(), "replay.log");
        LOG_WRITER w;
        if (c.revision) w.revision(c.revision);
        w.add<LOGDB_FSYN_LOG_ENTRY_SET_INVERT>("top|c")->m_port_type = DB_DATA_A;
        w.add<LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO>("top|c");
        w.end();
        w.write("replay.log");
        // The writer stores an empty revision text as its own revision.
        if (c.revision && !*c.revision) continue;
        const std::string before = f.saved();
        MSG_CAPTURE capture;
        EXPECT_FALSE(f.m_log->reproduce_log_operations(FIT_EARLY_FSYN_FLOW));
        // Exactly one message for the whole log, not one per entry.
        EXPECT_EQ(capture.count_id("ECSYN_FSYN_LOG_CREATED_FROM_WRONG_VELTRANE_REVISION"), 1);
        EXPECT_EQ(f.saved(), before);
        EXPECT_EQ(f.m_log->m_stored, 0);
        // No sweep at all, not even one with true: the gate closes before the replay starts, so
        // there is nothing to clean up after.
        EXPECT_TRUE(f.m_log->m_sweeps.empty());
        EXPECT_NE(f.m_log->get_replay_error().find("replay.log:" + std::to_string(c.store_line) + ": STORE_NODE_INFO"),
                  std::string::npos)
            << f.m_log->get_replay_error();
    }
}

// Counterpart of the gate test. The description carries no ports, which is enough here: what
// counts is that it passes the check of the whole log and arrives once at the family's own
// handling, which m_stored counts.
TEST_P(RuveLogReplay, RevisionSevenTwoReachesTheFamily) {
    REPLAY_COMPILE f(GetParam(), "replay.log");
    LOG_WRITER w;
    w.revision("7.2");
    w.add<LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO>("top|c");
    w.end();
    w.write("replay.log");
    EXPECT_TRUE(f.m_log->reproduce_log_operations(FIT_EARLY_FSYN_FLOW));
    EXPECT_EQ(f.m_log->m_stored, 1);
    EXPECT_EQ(f.m_log->get_revision(), "7.2");
}

// Damaged logs: the reader's message, nothing applied.
TEST_P(RuveLogReplay, DamagedLogIsRefusedBeforeAnyEntry) {
    struct CASE {
        const char* name;
        const char* text;  // appended after a good first entry, or the whole file when the entry is not wanted
        bool keep_first;
    };
    // This compile is replayed twice, first over the log without its end and then over a text
    // file. The second attempt also shows that a refused replay leaves the object usable.
    REPLAY_COMPILE f(GetParam(), "replay.log");
    LOG_WRITER w;
    w.add<LOGDB_FSYN_LOG_ENTRY_SET_INVERT>("top|c")->m_port_type = DB_DATA_A;
    w.write("replay.log");  // no END_OF_LOG
    const std::string before = f.saved();
    EXPECT_FALSE(f.m_log->reproduce_log_operations(FIT_EARLY_FSYN_FLOW));
    EXPECT_EQ(f.saved(), before);
    // The first 11 characters are "replay.log:". The line number after them is left open, because
    // this test is not about which line the reader names.
    EXPECT_EQ(f.m_log->get_replay_error().compare(0, 11, "replay.log:"), 0) << f.m_log->get_replay_error();
    // Checks the inversion on the term itself as well, so the result does not rest on the saved
    // form alone.
    EXPECT_FALSE(f.c->get_input_term_by_type(DB_DATA_A)->is_inverted());

    // A text file that is no log: a format error at line 1.
    {
        std::FILE* out = std::fopen("replay.log", "w");
        std::fputs(".model top\n.inputs a\n.end\n", out);
        std::fclose(out);
    }
    EXPECT_FALSE(f.m_log->reproduce_log_operations(FIT_EARLY_FSYN_FLOW));
    // The error of the first attempt has to be replaced by the new one. Its first 13 characters,
    // "replay.log:1:", pin the line this time.
    EXPECT_EQ(f.m_log->get_replay_error().compare(0, 13, "replay.log:1:"), 0) << f.m_log->get_replay_error();
    EXPECT_EQ(f.saved(), before);
}

// The log cut at every entry boundary and at seeded offsets inside it: each
// cut is refused with the reader's "<file>:<line>:" text and applies nothing.
TEST_P(RuveLogReplay, EveryCutOfALogIsRefusedBeforeAnyEntry) {
    // A log that would replay completely if left whole, with a revision, a closed batch and an
    // entry after it. A cut behind END_OF_LOG_PRINT leaves a prefix that looks finished, yet it
    // has to be refused too.
    LOG_WRITER w;
    w.revision("7.2");
    w.add<LOGDB_FSYN_LOG_ENTRY_SET_INVERT>("top|c")->m_port_type = DB_DATA_A;
    w.add<LOGDB_FSYN_LOG_ENTRY_SET_GLOBAL>("top|c")->m_global_type = 2;
    w.add<LOGDB_FSYN_LOG_ENTRY_END_OF_LOG_PRINT>();
    w.add<LOGDB_FSYN_LOG_ENTRY_SET_INVERT>("top|c")->m_port_type = DB_DATA_B;
    w.end();
    w.write("whole.log");
    const std::string whole = physopt_test::read_file("whole.log");
    std::vector<std::size_t> cuts;
    // Collects the offset just behind each newline except the last, since a cut there would be the
    // whole log. The loop stops at the newline that ends the file, so the text must end with one:
    // for npos the sum at + 1 wraps to 0 and the condition would hold.
    for (std::size_t at = whole.find('\n'); at + 1 < whole.size(); at = whole.find('\n', at + 1)) cuts.push_back(at + 1);
    // A fixed start value gives the same forty offsets in each run, so a failing cut can be
    // repeated from the number the test prints. The arithmetic is unsigned, where wrapping is well
    // defined.
    uint64_t seed = 12345;
    for (int i = 0; i < 40; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // The remainder lies between 0 and size - 2, so the cut lies between 1 and size - 1: never
        // an empty file and never the whole log. The upper bits of the generator are used because
        // the low ones repeat with short periods.
        cuts.push_back(1 + std::size_t(seed >> 33) % (whole.size() - 1));
    }
    for (std::size_t cut : cuts) {
        // A new compile for each cut, so that one cut which did apply something could not spoil
        // the comparison for the next.
        REPLAY_COMPILE f(GetParam(), "replay.log");
        {
            // Binary mode writes the bytes unchanged. With newline translation the file could
            // differ in length from the cut under test.
            std::FILE* out = std::fopen("replay.log", "wb");
            std::fwrite(whole.data(), 1, cut, out);
            std::fclose(out);
        }
        const std::string before = f.saved();
        EXPECT_FALSE(f.m_log->reproduce_log_operations(FIT_EARLY_FSYN_FLOW)) << cut;
        EXPECT_EQ(f.m_log->get_replay_error().compare(0, 11, "replay.log:"), 0) << f.m_log->get_replay_error();
        EXPECT_EQ(f.saved(), before) << cut;
        EXPECT_TRUE(f.m_log->m_sweeps.empty()) << cut;
    }
}

TEST_P(RuveLogReplay, RefusedEntryStopsTheReplayAndNamesItsLine) {
    REPLAY_COMPILE f(GetParam(), "replay.log");
    // A spare cell for the log to delete. The name top|d1 is valid when the log is checked and
    // gone by the time the INSERT_ATOM entry needs it.
    ruve_test::make_comb(f.netlist(), GetParam(), "top|d1");
    LOG_WRITER w;
    w.revision("7.2");
    w.add<LOGDB_FSYN_LOG_ENTRY_SET_INVERT>("top|c")->m_port_type = DB_DATA_A;
    w.add<LOGDB_FSYN_LOG_ENTRY_DELETE_ATOM>()->m_output_names = {"top|d1"};
    // A reference output an earlier entry deleted: only the handler finds
    // it out.
    auto* insert = w.add<LOGDB_FSYN_LOG_ENTRY_INSERT_ATOM>("top|x");
    // The check of the whole log lets this reference through, so the refusal arises in the middle
    // of the replay, after earlier entries have taken effect.
    insert->m_ref_name = "top|d1";
    insert->m_is_comb = true;
    w.add<LOGDB_FSYN_LOG_ENTRY_SET_INVERT>("top|c")->m_port_type = DB_DATA_B;
    w.add<LOGDB_FSYN_LOG_ENTRY_END_OF_LOG_PRINT>();
    w.end();
    w.write("replay.log");
    ruve_test::TRACE_CAPTURE trace;
    EXPECT_FALSE(f.m_log->reproduce_log_operations(FIT_EARLY_FSYN_FLOW));
    const std::string refused =
        "replay.log:4: INSERT_ATOM entry for top|x refused: it names an atom that an earlier entry deleted";
    EXPECT_EQ(f.m_log->get_replay_error(), refused);
    EXPECT_EQ(trace.lines_starting_with(refused).size(), 1u);
    EXPECT_TRUE(f.c->get_input_term_by_type(DB_DATA_A)->is_inverted());
    EXPECT_FALSE(f.c->get_input_term_by_type(DB_DATA_B)->is_inverted());
    // The three entries before the refused one are counted; the refused entry is not.
    EXPECT_EQ(f.m_log->get_replayed_entry_count(), 3);
    // The stopped end: the sweeper with true, no success line.
    EXPECT_EQ(f.m_log->m_sweeps, std::vector<bool>{true});
    EXPECT_TRUE(trace.lines_starting_with("Successfully reproduced").empty());
}

// New nodes enter the netlist at the first deletion after a batch start and
// at each END_OF_LOG_PRINT; later deletions of the batch leave them queued.
TEST_P(RuveLogReplay, InsertPendingRule) {
    // Traced through the log: n1 is queued and enters just before d1 is deleted; n2 is queued and
    // stays queued while d2 is deleted, then enters at the first END_OF_LOG_PRINT; n3 belongs to a
    // new batch without a deletion and enters at the second one.
    REPLAY_COMPILE f(GetParam(), "replay.log");
    // Two spare cells to delete.
    ruve_test::make_comb(f.netlist(), GetParam(), "top|d1");
    ruve_test::make_comb(f.netlist(), GetParam(), "top|d2");
    LOG_WRITER w;
    w.revision("7.2");
    // The new cells all take top|c as their reference, which this log does not delete. A reference
    // among the deleted cells would bring in a different rule, tested further down.
    auto insert = [&](const char* name) {
        auto* e = w.add<LOGDB_FSYN_LOG_ENTRY_INSERT_ATOM>(name);
        e->m_ref_name = "top|c";
        e->m_is_comb = true;
    };
    // A deletion names its victim by output names; the entry's own node name stays unset here.
    auto del = [&](const char* name) { w.add<LOGDB_FSYN_LOG_ENTRY_DELETE_ATOM>()->m_output_names = {name}; };
    insert("top|n1");
    del("top|d1");
    insert("top|n2");
    del("top|d2");
    w.add<LOGDB_FSYN_LOG_ENTRY_END_OF_LOG_PRINT>();
    insert("top|n3");
    w.add<LOGDB_FSYN_LOG_ENTRY_END_OF_LOG_PRINT>();
    w.end();
    w.write("replay.log");
    EXPECT_TRUE(f.m_log->reproduce_log_operations(FIT_EARLY_FSYN_FLOW)) << f.m_log->get_replay_error();
    EXPECT_NE(f.node("top|n1"), nullptr);
    EXPECT_NE(f.node("top|n2"), nullptr);  // at the END_OF_LOG_PRINT
    EXPECT_NE(f.node("top|n3"), nullptr);
    EXPECT_EQ(f.node("top|d1"), nullptr);
    EXPECT_EQ(f.node("top|d2"), nullptr);
    // An empty queue at the end shows that the cells were handed over to the netlist and are not
    // still held by the log.
    EXPECT_EQ(f.m_log->get_new_nodes_to_insert().size(), 0u);
}

// The second deletion of a batch leaves the batch's later new node queued:
// a replay stopped between that deletion and the END_OF_LOG_PRINT has not
// inserted it.
TEST_P(RuveLogReplay, TwoDeletionsOfABatchInsertOnlyBeforeTheFirst) {
    // Stopping the replay on purpose makes the state inside a batch visible. After a normal end n2
    // would be in the netlist either way, and the two possible insertion rules could not be told
    // apart.
    REPLAY_COMPILE f(GetParam(), "replay.log");
    ruve_test::make_comb(f.netlist(), GetParam(), "top|d1");
    ruve_test::make_comb(f.netlist(), GetParam(), "top|d2");
    LOG_WRITER w;
    w.revision("7.2");
    auto* e1 = w.add<LOGDB_FSYN_LOG_ENTRY_INSERT_ATOM>("top|n1");
    e1->m_ref_name = "top|c";
    e1->m_is_comb = true;
    w.add<LOGDB_FSYN_LOG_ENTRY_DELETE_ATOM>()->m_output_names = {"top|d1"};
    auto* e2 = w.add<LOGDB_FSYN_LOG_ENTRY_INSERT_ATOM>("top|n2");
    e2->m_ref_name = "top|c";
    e2->m_is_comb = true;
    w.add<LOGDB_FSYN_LOG_ENTRY_DELETE_ATOM>()->m_output_names = {"top|d2"};
    auto* e3 = w.add<LOGDB_FSYN_LOG_ENTRY_INSERT_ATOM>("top|x");  // its reference was deleted: refused
    e3->m_ref_name = "top|d1";
    e3->m_is_comb = true;
    w.add<LOGDB_FSYN_LOG_ENTRY_END_OF_LOG_PRINT>();
    w.end();
    w.write("replay.log");
    EXPECT_FALSE(f.m_log->reproduce_log_operations(FIT_EARLY_FSYN_FLOW));
    EXPECT_EQ(f.m_log->get_replay_error(),
              "replay.log:6: INSERT_ATOM entry for top|x refused: it names an atom that an earlier entry deleted");
    EXPECT_NE(f.node("top|n1"), nullptr);
    EXPECT_EQ(f.node("top|d2"), nullptr);
    EXPECT_EQ(f.node("top|n2"), nullptr);
}

// A batch whose new nodes no END_OF_LOG_PRINT closes is refused by the
// whole-log check, before any entry is applied, wherever the open batch is.
TEST_P(RuveLogReplay, UnclosedInsertionIsRefusedBeforeAnyEntry) {
    struct CASE {
        const char* what;
        bool close_first;   // END_OF_LOG_PRINT after the first batch
        bool close_second;  // END_OF_LOG_PRINT after the second batch
        const char* error;  // "" : replayed
    };
    const CASE cases[] = {
        {"both batches closed", true, true, ""},
        {"the last batch open", true, false,
         "replay.log:6: INSERT_ATOM entry for top|n2 refused: no END_OF_LOG_PRINT entry closes it"},
        {"the first batch open, the second closed", false, true, ""},
        {"no batch closed", false, false,
         "replay.log:2: INSERT_ATOM entry for top|n1 refused: no END_OF_LOG_PRINT entry closes it"},
    };
    for (const CASE& c : cases) {
        REPLAY_COMPILE f(GetParam(), "replay.log");
        ruve_test::make_comb(f.netlist(), GetParam(), "top|d1");
        LOG_WRITER w;
        w.revision("7.2");
        auto insert = [&](const char* name) {
            auto* e = w.add<LOGDB_FSYN_LOG_ENTRY_INSERT_ATOM>(name);
            e->m_ref_name = "top|c";
            e->m_is_comb = false;
        };
        insert("top|n1");
        w.add<LOGDB_FSYN_LOG_ENTRY_SET_INVERT>("top|c")->m_port_type = DB_DATA_A;
        w.add<LOGDB_FSYN_LOG_ENTRY_DELETE_ATOM>()->m_output_names = {"top|d1"};
        if (c.close_first) w.add<LOGDB_FSYN_LOG_ENTRY_END_OF_LOG_PRINT>();
        insert("top|n2");
        if (c.close_second) w.add<LOGDB_FSYN_LOG_ENTRY_END_OF_LOG_PRINT>();
        w.end();
        w.write("replay.log");
        const std::string before = f.saved();
        const bool replayed = f.m_log->reproduce_log_operations(FIT_EARLY_FSYN_FLOW);
        EXPECT_EQ(f.m_log->get_replay_error(), c.error) << c.what;
        // The error texts are C strings, so a first character of zero means an empty text, and
        // with it a row that must replay.
        EXPECT_EQ(replayed, *c.error == 0) << c.what;
        if (*c.error) {
            EXPECT_EQ(f.saved(), before) << c.what;
            EXPECT_TRUE(f.m_log->m_sweeps.empty()) << c.what;
        } else {
            EXPECT_NE(f.node("top|n1"), nullptr) << c.what;
            EXPECT_NE(f.node("top|n2"), nullptr) << c.what;
            EXPECT_TRUE(f.m_log->get_new_nodes_to_insert().empty()) << c.what;
        }
    }
}

// Entries the handlers could not apply to the atoms as the log has made
// them so far: the atom's kind (as loaded, or as an INSERT_ATOM entry or a
// node description makes it), the terms earlier entries added or removed,
// the term index of a port with one slot, the fields of a connection or
// node description.  Each is refused with its line before the first entry
// (an inversion of top|c's input A) is applied; the valid rows replay.
namespace whole_log {

// Queues a new logic cell or register modelled on top|c. The builders that use it add the closing
// END_OF_LOG_PRINT themselves; without that the log would be refused for the open insertion, not
// for the point under test.
void insert(LOG_WRITER& w, const char* name, bool comb) {
    auto* e = w.add<LOGDB_FSYN_LOG_ENTRY_INSERT_ATOM>(name);
    e->m_ref_name = "top|c";
    e->m_is_comb = comb;
}
// Adds an entry that addresses an input term by atom name, port type and index. It returns the
// entry, so a caller can fill in fields of its own type, such as the global type.
template <class E>
E* iterm(LOG_WRITER& w, const char* name, int port, int index = 0) {
    E* e = w.add<E>(name);
    e->m_port_type = port;
    e->m_port_index = static_cast<unsigned short>(index);
    return e;
}
// Writes one word into one connection slot and leaves the others as the entry was built. A
// logic-cell entry has 11 slots, so slot must lie between 0 and 10. The expected messages show how
// slots map to port types: slot 3 is type 14 and slot 5 is type 16.
void connection(LOG_WRITER& w, const char* name, int slot, const char* word) {
    auto* e = w.add<LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_LCELL_COMB>(name);
    e->m_connection_array[size_t(slot)] = word;
}

void fixed_index_on_loaded_cell(LOG_WRITER& w) { iterm<LOGDB_FSYN_LOG_ENTRY_CREATE_ITERM>(w, "top|c", DB_DATA_A, 1); }
// The register exists only as an entry when the log is checked, so the check has to take its kind,
// and with it the one-slot rule for the clock, from the INSERT_ATOM entry.
void fixed_index_on_inserted_register(LOG_WRITER& w) {
    insert(w, "top|n", false);
    iterm<LOGDB_FSYN_LOG_ENTRY_CREATE_ITERM>(w, "top|n", DB_CLOCK, 1);
    w.add<LOGDB_FSYN_LOG_ENTRY_END_OF_LOG_PRINT>();
}
// A logic cell top|n inserted with one output term, its batch closed.
void inserted_cell_with_output(LOG_WRITER& w, const char* oterm_name, int port) {
    // The output gets a name different from the cell's, so later entries that use it have to be
    // matched by the output term and not by the atom.
    insert(w, "top|n", true);
    auto* o = w.add<LOGDB_FSYN_LOG_ENTRY_CREATE_OTERM>("top|n");
    o->m_oterm_name = oterm_name;
    o->m_port_type = port;
    w.add<LOGDB_FSYN_LOG_ENTRY_END_OF_LOG_PRINT>();
}
void register_output_on_inserted_cell(LOG_WRITER& w) { inserted_cell_with_output(w, "top|n_q", DB_REG_OUT); }
// The kind of top|n follows from the insertion, made here with comb false. The mask value plays no
// part in the refusal.
void mask_of_inserted_register(LOG_WRITER& w) {
    insert(w, "top|n", false);
    w.add<LOGDB_FSYN_LOG_ENTRY_SET_LUTMASK>("top|n")->m_lutmask = 0xff;
    w.add<LOGDB_FSYN_LOG_ENTRY_END_OF_LOG_PRINT>();
}
// The replacement takes input B away. The inversion after it would be valid on the cell as loaded,
// so the check has to follow what earlier entries do to the terms.
void input_removed_before(LOG_WRITER& w) {
    w.add<LOGDB_FSYN_LOG_ENTRY_REPLACE_INPUT_TERM_BY_TYPE>("top|c")->m_port_type = DB_DATA_B;
    iterm<LOGDB_FSYN_LOG_ENTRY_SET_INVERT>(w, "top|c", DB_DATA_B);
}
// The reverse case: input C becomes addressable through the entry before. Checking against the
// loaded netlist alone would refuse a good log.
void input_added_before(LOG_WRITER& w) {
    iterm<LOGDB_FSYN_LOG_ENTRY_CREATE_ITERM>(w, "top|c", DB_DATA_C);
    iterm<LOGDB_FSYN_LOG_ENTRY_SET_GLOBAL>(w, "top|c", DB_DATA_C)->m_global_type = 1;
}
// DB_REGIN needs its own CREATE_ITERM, while DB_CLEAR is inverted without one because an inserted
// register already comes with that input. The last entry shows that the terms are still known
// after the batch is closed.
void register_input_added_before(LOG_WRITER& w) {
    insert(w, "top|n", false);
    iterm<LOGDB_FSYN_LOG_ENTRY_CREATE_ITERM>(w, "top|n", DB_REGIN);
    iterm<LOGDB_FSYN_LOG_ENTRY_SET_INVERT>(w, "top|n", DB_CLEAR);
    w.add<LOGDB_FSYN_LOG_ENTRY_END_OF_LOG_PRINT>();
    iterm<LOGDB_FSYN_LOG_ENTRY_CLEAR_GLOBAL>(w, "top|n", DB_REGIN);
}
// A mask that uses input F gives the cell that input; one that does not
// leaves it without.
void input_f_of_a_mask_that_uses_it(LOG_WRITER& w) {
    // The upper 32 mask bits are one and the lower 32 zero, so the output equals input F. The
    // inversion of F that follows must therefore be accepted.
    w.add<LOGDB_FSYN_LOG_ENTRY_SET_LUTMASK>("top|c")->m_lutmask = 0xFFFFFFFF00000000ull;
    iterm<LOGDB_FSYN_LOG_ENTRY_SET_INVERT>(w, "top|c", DB_DATA_F);
}
void input_f_of_a_mask_without_it(LOG_WRITER& w) {
    // The digit 8 repeats through the whole word: the output is one when A and B are both one, and
    // the upper 32 bits equal the lower 32. Input F makes no difference, so the tie in slot 5
    // finds no term.
    w.add<LOGDB_FSYN_LOG_ENTRY_SET_LUTMASK>("top|c")->m_lutmask = 0x8888888888888888ull;
    connection(w, "top|c", 5, "GND");
}
// The addressed input A exists; it is the new usage that lies outside the port types.
void usage_outside_the_port_types(LOG_WRITER& w) {
    iterm<LOGDB_FSYN_LOG_ENTRY_SET_USAGE_AS>(w, "top|c", DB_DATA_A)->m_new_port_type = 99999;
}
void mac_setting_on_a_cell(LOG_WRITER& w) {
    w.add<LOGDB_FSYN_LOG_ENTRY_SET_INPUT_PORT_CLOCK>("top|c")->m_port_type = DB_DATA_A;
}
void atom_no_entry_made(LOG_WRITER& w) { w.add<LOGDB_FSYN_LOG_ENTRY_SET_USER_LCELL>("top|nosuch"); }
// Input D is not on top|c, so a tie to VCC has no term to act on. Nothing in this log creates the
// input first, unlike in input_added_before.
void tie_of_a_missing_input(LOG_WRITER& w) { connection(w, "top|c", 3, "VCC"); }
// The entry type and the atom's kind disagree. The refusal is about the number of slots, 11 where
// a register takes 9, and comes before slot 0 is looked at.
void cell_slots_on_a_register(LOG_WRITER& w) { connection(w, "top|r", 0, "GND"); }
// Inputs are given as port codes with the source names in a parallel array, outputs as port types
// with their names. Code 9 translates to port type 103, which the rebuilt logic cell has no input
// for; source and output are valid, so the code alone decides.
void node_description_code_without_port(LOG_WRITER& w) {
    auto* e = w.add<LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO>("top|c");
    e->m_input_port_type = {9};
    e->m_connection_array = {"top|a"};
    e->m_output_port_type = {DB_COMB_OUT};
    e->m_output_port_name = {"top|c"};
}

// The insertion is closed, so the unknown reference is the one thing left to refuse. It is found
// before the replay because no entry makes an output of that name either.
void reference_no_term_has(LOG_WRITER& w) {
    w.add<LOGDB_FSYN_LOG_ENTRY_INSERT_ATOM>("top|n")->m_ref_name = "top|nosuch";
    w.add<LOGDB_FSYN_LOG_ENTRY_END_OF_LOG_PRINT>();
}
// The two outputs identify this entry, while its node name is only repeated in the message. The
// destination top|c is valid, so the refusal is about the source.
void move_from_an_output_no_term_has(LOG_WRITER& w) {
    auto* e = w.add<LOGDB_FSYN_LOG_ENTRY_MOVE_BOUNDARY_PORT_ID>("DUMMY_NAME");
    e->m_source_oterm_name = "top|nosuch";
    e->m_dest_oterm_name = "top|c";
}
// The destination top|n_out comes into being through the CREATE_OTERM entry earlier in the same
// log, so the check has to remember outputs as well as atoms.
void move_to_an_output_the_log_made(LOG_WRITER& w) {
    inserted_cell_with_output(w, "top|n_out", DB_COMB_OUT);
    auto* e = w.add<LOGDB_FSYN_LOG_ENTRY_MOVE_BOUNDARY_PORT_ID>("DUMMY_NAME");
    e->m_source_oterm_name = "top|c";
    e->m_dest_oterm_name = "top|n_out";
}
void source_no_term_has(LOG_WRITER& w) { connection(w, "top|c", 0, "top|nosuch"); }
// Same as above for a connection: a source name may belong to an output that exists only once the
// earlier entries are applied.
void source_the_log_made(LOG_WRITER& w) {
    inserted_cell_with_output(w, "top|n_out", DB_COMB_OUT);
    connection(w, "top|c", 0, "top|n_out");
}
void clock_buffer_from_an_output_no_term_has(LOG_WRITER& w) {
    auto* e = w.add<LOGDB_FSYN_LOG_ENTRY_CONFIRM_CLKBUF>("top|k");
    e->m_output_name = "top|k";
    e->m_clock_source = "top|nosuch";
    w.add<LOGDB_FSYN_LOG_ENTRY_END_OF_LOG_PRINT>();
}
// A name whose leaf merely contains "_LOG" is no "_LOG" form of a taken name.
void source_named_like_a_log_form(LOG_WRITER& w) { connection(w, "top|c", 0, "top|c_LOGIC"); }
void cell_named_outside_the_hierarchy(LOG_WRITER& w) {
    insert(w, "other|n", true);
    w.add<LOGDB_FSYN_LOG_ENTRY_END_OF_LOG_PRINT>();
    w.add<LOGDB_FSYN_LOG_ENTRY_SET_LUTMASK>("other|n")->m_lutmask = 0x6;
}

}  // namespace whole_log

TEST_P(RuveLogReplay, EntriesTheReplayCouldNotApplyAreRefusedBeforeAnyEntry) {
    struct CASE {
        const char* what;
        void (*build)(LOG_WRITER&);
        const char* error;  // "" : replayed; {comb} and {ff} stand for the classes
    };
    const CASE cases[] = {
        {"index 1 of a one-slot port of a loaded cell", whole_log::fixed_index_on_loaded_cell,
         "replay.log:3: CREATE_ITERM entry for top|c refused: a {comb} has one input term of port type 11 (index 0), "
         "not index 1"},
        {"index 1 of a one-slot port of a register the log inserts", whole_log::fixed_index_on_inserted_register,
         "replay.log:4: CREATE_ITERM entry for top|n refused: a {ff} has one input term of port type 6 (index 0), "
         "not index 1"},
        {"a register output on a cell the log inserts", whole_log::register_output_on_inserted_cell,
         "replay.log:4: CREATE_OTERM entry for top|n refused: a {comb} has no output port of type 9"},
        {"a mask for a register the log inserts", whole_log::mask_of_inserted_register,
         "replay.log:4: SET_LUTMASK entry for top|n refused: a {ff} has no LUT mask"},
        {"an input an earlier entry removed", whole_log::input_removed_before,
         "replay.log:4: SET_INVERT entry for top|c refused: a {comb} has no input term of port type 12"},
        {"an input an earlier entry made", whole_log::input_added_before, ""},
        {"inputs of a register the log inserts", whole_log::register_input_added_before, ""},
        {"input F of a mask that uses it", whole_log::input_f_of_a_mask_that_uses_it, ""},
        {"input F of a mask without it", whole_log::input_f_of_a_mask_without_it,
         "replay.log:4: ADD_REMOVE_CONNECTION_LCELL_COMB entry for top|c refused: a {comb} has no input term of port "
         "type 16 for connection slot 5 (GND)"},
        {"a usage outside the port types", whole_log::usage_outside_the_port_types,
         "replay.log:3: SET_USAGE_AS entry for top|c refused: 99999 is no input port type"},
        {"a MAC setting on a logic cell", whole_log::mac_setting_on_a_cell,
         "replay.log:3: SET_INPUT_PORT_CLOCK entry for top|c refused: a {comb} is no MAC block"},
        {"an atom neither the netlist nor the log has", whole_log::atom_no_entry_made,
         "replay.log:3: SET_USER_LCELL entry for top|nosuch refused: no atom of the netlist or of the log's earlier "
         "entries has that name"},
        {"a tie of an input the cell lacks", whole_log::tie_of_a_missing_input,
         "replay.log:3: ADD_REMOVE_CONNECTION_LCELL_COMB entry for top|c refused: a {comb} has no input term of port "
         "type 14 for connection slot 3 (VCC)"},
        {"logic-cell slots for a register", whole_log::cell_slots_on_a_register,
         "replay.log:3: ADD_REMOVE_CONNECTION_LCELL_COMB entry for top|r refused: a {ff} takes 9 connection slots, "
         "not 11"},
        {"a port code the rebuilt cell has no port for", whole_log::node_description_code_without_port,
         "replay.log:3: STORE_NODE_INFO entry for top|c refused: a {comb} has no input port of type 103 (port code "
         "9)"},
        {"a new cell's reference no output term has", whole_log::reference_no_term_has,
         "replay.log:3: INSERT_ATOM entry for top|n refused: no output term of the netlist or of the log's earlier "
         "entries has the name top|nosuch"},
        {"a boundary port moved from an output no term has", whole_log::move_from_an_output_no_term_has,
         "replay.log:3: MOVE_BOUNDARY_PORT_ID entry for DUMMY_NAME refused: no output term of the netlist or of the "
         "log's earlier entries has the name top|nosuch"},
        {"a boundary port moved to an output the log made", whole_log::move_to_an_output_the_log_made, ""},
        {"a connection from an output no term has", whole_log::source_no_term_has,
         "replay.log:3: ADD_REMOVE_CONNECTION_LCELL_COMB entry for top|c refused: no output term of the netlist or of "
         "the log's earlier entries has the name top|nosuch (connection slot 0)"},
        {"a connection from an output the log made", whole_log::source_the_log_made, ""},
        {"a clock buffer fed by an output no term has", whole_log::clock_buffer_from_an_output_no_term_has,
         "replay.log:3: CONFIRM_CLKBUF entry for top|k refused: no output term of the netlist or of the log's earlier "
         "entries has the name top|nosuch"},
        {"a connection from a name that only contains _LOG", whole_log::source_named_like_a_log_form,
         "replay.log:3: ADD_REMOVE_CONNECTION_LCELL_COMB entry for top|c refused: no output term of the netlist or of "
         "the log's earlier entries has the name top|c_LOGIC (connection slot 0)"},
        {"a cell made outside the hierarchy, named later", whole_log::cell_named_outside_the_hierarchy,
         "replay.log:5: SET_LUTMASK entry for other|n refused: the INSERT_ATOM entry of line 3 made that cell outside "
         "the hierarchy top, under another name"},
    };
    for (const CASE& c : cases) {
        REPLAY_COMPILE f(GetParam(), "replay.log");
        std::string error = c.error;
        // The class names differ from family to family, so they are read from the loaded cell and
        // register and put in place of the tokens. The inner loop replaces repeated tokens too,
        // and ends because a class name does not contain the token.
        for (const auto& token : {std::make_pair(std::string("{comb}"), std::string(f.c->get_class_name())),
                                  std::make_pair(std::string("{ff}"), std::string(f.r->get_class_name()))})
            for (size_t at; (at = error.find(token.first)) != std::string::npos;)
                error.replace(at, token.first.size(), token.second);
        LOG_WRITER w;
        w.revision("7.2");
        // The witness: inverted at the end when the row replays, untouched when the log is
        // refused.
        whole_log::iterm<LOGDB_FSYN_LOG_ENTRY_SET_INVERT>(w, "top|c", DB_DATA_A);
        c.build(w);
        w.end();
        w.write("replay.log");
        const std::string before = f.saved();
        MSG_CAPTURE capture;
        const bool replayed = f.m_log->reproduce_log_operations(FIT_EARLY_FSYN_FLOW);
        EXPECT_EQ(f.m_log->get_replay_error(), error) << c.what;
        EXPECT_EQ(replayed, error.empty()) << c.what;
        // No internal error may appear in either outcome. One would mean that an entry had reached
        // a handler which then tripped over it, instead of being turned away by the check.
        EXPECT_TRUE(capture.internal_errors().empty()) << c.what << ": " << (capture.internal_errors().empty() ? "" : capture.internal_errors().front().condition);
        if (error.empty()) {
            EXPECT_TRUE(f.c->get_input_term_by_type(DB_DATA_A)->is_inverted()) << c.what;
        } else {
            EXPECT_EQ(f.saved(), before) << c.what;
            EXPECT_TRUE(f.m_log->m_sweeps.empty()) << c.what;
        }
    }
}

// A deletion drops every name of the atom it frees; a queued new node whose
// reference it frees, or a later entry naming the freed atom, stops the
// replay at that entry.
TEST_P(RuveLogReplay, DeletedAtomsStopTheReplayWhenAnEntryStillNeedsThem) {
    struct CASE {
        const char* what;
        const char* ref_of_n2;  // the reference of the second batch's new node
        int after;              // the kind of the entry after the batch (-1: none)
        const char* after_name;
        const char* error;      // "" : replayed
    };
    const CASE cases[] = {
        {"the reference of an inserted cell deleted", "top|c", -1, "", ""},
        {"a later mask of the deleted atom", "top|c", LOGDB_FSYN_LOG_OPERATION_SET_LUTMASK, "top|d2",
         "replay.log:7: SET_LUTMASK entry for top|d2 refused: it names an atom that an earlier entry deleted"},
        {"the deleted atom deleted again", "top|c", LOGDB_FSYN_LOG_OPERATION_DELETE_ATOM, "top|d2",
         "replay.log:7: DELETE_ATOM entry for top|d2 refused: it names an atom that an earlier entry deleted"},
        {"an unknown atom deleted", "top|c", LOGDB_FSYN_LOG_OPERATION_DELETE_ATOM, "top|zz", ""},
    };
    for (const CASE& c : cases) {
        REPLAY_COMPILE f(GetParam(), "replay.log");
        ruve_test::make_comb(f.netlist(), GetParam(), "top|d1");
        ruve_test::make_comb(f.netlist(), GetParam(), "top|d2");
        LOG_WRITER w;
        w.revision("7.2");
        auto insert = [&](const char* name, const char* ref) {
            auto* e = w.add<LOGDB_FSYN_LOG_ENTRY_INSERT_ATOM>(name);
            e->m_ref_name = ref;
            e->m_is_comb = true;
        };
        auto del = [&](const char* name) { w.add<LOGDB_FSYN_LOG_ENTRY_DELETE_ATOM>(name)->m_output_names = {name}; };
        insert("top|n1", "top|d2");
        del("top|d1");  // inserts n1
        insert("top|n2", c.ref_of_n2);
        del("top|d2");  // n2 stays queued
        w.add<LOGDB_FSYN_LOG_ENTRY_END_OF_LOG_PRINT>();
        if (c.after == LOGDB_FSYN_LOG_OPERATION_SET_LUTMASK)
            w.add<LOGDB_FSYN_LOG_ENTRY_SET_LUTMASK>(c.after_name)->m_lutmask = 0x6;
        else if (c.after == LOGDB_FSYN_LOG_OPERATION_DELETE_ATOM)
            del(c.after_name);
        w.end();
        w.write("replay.log");
        const bool replayed = f.m_log->reproduce_log_operations(FIT_EARLY_FSYN_FLOW);
        EXPECT_EQ(f.m_log->get_replay_error(), c.error) << c.what;
        EXPECT_EQ(replayed, *c.error == 0) << c.what;
        EXPECT_EQ(f.node("top|d2"), nullptr) << c.what;
        // The name lookup of the log has to forget the atom along with the netlist. A stale name
        // would hand a freed atom to the next entry that asks for it.
        EXPECT_EQ(f.m_log->get_node_from_string("top|d2"), nullptr) << c.what;
        EXPECT_NE(f.node("top|n1"), nullptr) << c.what;
        EXPECT_NE(f.node("top|n2"), nullptr) << c.what;
    }

    // The queued cell's reference deleted: refused at that deletion, the
    // cell never inserted.
    REPLAY_COMPILE f(GetParam(), "replay.log");
    ruve_test::make_comb(f.netlist(), GetParam(), "top|d1");
    ruve_test::make_comb(f.netlist(), GetParam(), "top|d2");
    LOG_WRITER w;
    w.revision("7.2");
    // This deletion uses up the insertion point of the batch. Without it, the deletion of d2 would
    // itself be the first one, n2 would be inserted just ahead of it, and its reference would no
    // longer be needed.
    w.add<LOGDB_FSYN_LOG_ENTRY_DELETE_ATOM>()->m_output_names = {"top|d1"};
    auto* e = w.add<LOGDB_FSYN_LOG_ENTRY_INSERT_ATOM>("top|n2");
    e->m_ref_name = "top|d2";
    e->m_is_comb = true;
    w.add<LOGDB_FSYN_LOG_ENTRY_DELETE_ATOM>("top|d2")->m_output_names = {"top|d2"};
    w.add<LOGDB_FSYN_LOG_ENTRY_END_OF_LOG_PRINT>();
    w.end();
    w.write("replay.log");
    EXPECT_FALSE(f.m_log->reproduce_log_operations(FIT_EARLY_FSYN_FLOW));
    EXPECT_EQ(f.m_log->get_replay_error(),
              "replay.log:4: DELETE_ATOM entry for top|d2 refused: it deletes the reference atom of top|n2, which waits "
              "for insertion");
    EXPECT_EQ(f.node("top|n2"), nullptr);
    EXPECT_EQ(f.m_log->get_replayed_entry_count(), 3);
    EXPECT_EQ(f.m_log->m_sweeps, std::vector<bool>{true});
}

// ---------------------------------------------------------------------------
// Refusals: each leaves the netlist as it was before the entry
// ---------------------------------------------------------------------------

struct REFUSAL {
    const char* what;
    const char* message;  // the internal error or level-1 trace it gives ("" : none of its own)
    // Calls one handler directly and returns its result, which has to be false. The lambdas in the
    // table capture nothing, so they convert to this plain function pointer.
    bool (*apply)(REPLAY_COMPILE& f);
};

// Builds a new entry on each call and keeps it in a static owner, one for each entry type. The
// pointer stays valid until the next call for the same type, which frees the earlier entry, so a
// caller must not hold two of them at once.
template <class E>
E* entry_for(const char* node, int port) {
    static std::unique_ptr<E> e;
    e.reset(new E);
    e->m_node_name = node;
    e->m_port_type = port;
    return e.get();
}

// These rows go straight to the handlers, past the check of the whole log, so each handler has to
// refuse on its own. The message is often the text of the condition that failed.
const REFUSAL k_refusals[] = {
    {"create iterm of an unknown node", "node",
     [](REPLAY_COMPILE& f) { return f.m_log->reproduce_create_iterm(entry_for<LOGDB_FSYN_LOG_ENTRY_CREATE_ITERM>("top|zz", DB_DATA_C)); }},
    {"create oterm of an unknown node", "node",
     [](REPLAY_COMPILE& f) { return f.m_log->reproduce_create_oterm(entry_for<LOGDB_FSYN_LOG_ENTRY_CREATE_OTERM>("top|zz", DB_SUM_OUT)); }},
    {"mask of a register", "node && node->is_lcell_comb()",
     [](REPLAY_COMPILE& f) {
         static LOGDB_FSYN_LOG_ENTRY_SET_LUTMASK e;
         e.m_node_name = "top|r";
         e.m_lutmask = 0x1;
         return f.m_log->reproduce_set_lutmask(&e);
     }},
    {"usage of a missing input", "iterm",
     [](REPLAY_COMPILE& f) { return f.m_log->reproduce_set_usage_as(entry_for<LOGDB_FSYN_LOG_ENTRY_SET_USAGE_AS>("top|c", DB_DATA_F)); }},
    {"delay chain of a missing input", "iterm",
     [](REPLAY_COMPILE& f) { return f.m_log->reproduce_reset_delay_chain(entry_for<LOGDB_FSYN_LOG_ENTRY_RESET_DELAY_CHAIN>("top|c", DB_DATA_F)); }},
    {"delay-chain flag of an unknown node", "node",
     [](REPLAY_COMPILE& f) { return f.m_log->reproduce_set_connected_to_delay_chain(entry_for<LOGDB_FSYN_LOG_ENTRY_SET_CONNECTED_TO_DELAY_CHAIN>("top|zz", DB_DATA_A)); }},
    {"clear invert of a missing input", "",
     [](REPLAY_COMPILE& f) { return f.m_log->reproduce_clear_invert(entry_for<LOGDB_FSYN_LOG_ENTRY_CLEAR_INVERT>("top|c", DB_DATA_F)); }},
    {"set invert of a missing input", "iterm",
     [](REPLAY_COMPILE& f) { return f.m_log->reproduce_set_invert(entry_for<LOGDB_FSYN_LOG_ENTRY_SET_INVERT>("top|c", DB_DATA_F)); }},
    {"set global of a missing input", "iterm",
     [](REPLAY_COMPILE& f) { return f.m_log->reproduce_set_global(entry_for<LOGDB_FSYN_LOG_ENTRY_SET_GLOBAL>("top|c", DB_DATA_F)); }},
    {"clear global of an unknown node", "node",
     [](REPLAY_COMPILE& f) { return f.m_log->reproduce_clear_global(entry_for<LOGDB_FSYN_LOG_ENTRY_CLEAR_GLOBAL>("top|zz", DB_DATA_A)); }},
    {"replace input of an unknown node", "Can't find the node top|zz",
     [](REPLAY_COMPILE& f) { return f.m_log->reproduce_replace_input_term_by_type(entry_for<LOGDB_FSYN_LOG_ENTRY_REPLACE_INPUT_TERM_BY_TYPE>("top|zz", DB_DATA_A)); }},
    {"replace a missing input of a LUT", "iterm",
     [](REPLAY_COMPILE& f) { return f.m_log->reproduce_replace_input_term_by_type(entry_for<LOGDB_FSYN_LOG_ENTRY_REPLACE_INPUT_TERM_BY_TYPE>("top|c", DB_DATA_F)); }},
    {"remove an output of an unknown node", "node",
     [](REPLAY_COMPILE& f) { return f.m_log->reproduce_remove_unordered_fanout_term(entry_for<LOGDB_FSYN_LOG_ENTRY_REMOVE_UNORDERED_FANOUT_TERM>("top|zz", DB_COMB_OUT)); }},
    {"input properties of a missing input", "iterm",
     [](REPLAY_COMPILE& f) { return f.m_log->reproduce_set_iterm_properties(entry_for<LOGDB_FSYN_LOG_ENTRY_SET_ITERM_PROPERTIES>("top|c", DB_DATA_F)); }},
    {"MAC clock of an unknown node", "node",
     [](REPLAY_COMPILE& f) { return f.m_log->reproduce_set_input_port_clock(entry_for<LOGDB_FSYN_LOG_ENTRY_SET_INPUT_PORT_CLOCK>("top|zz", DB_CLOCK)); }},
    {"invert-observable of a missing output", "oterm",
     [](REPLAY_COMPILE& f) { return f.m_log->reproduce_set_invert_observable(entry_for<LOGDB_FSYN_LOG_ENTRY_SET_INVERT_OBSERVABLE>("top|c", DB_SUM_OUT)); }},
    {"insert from an unknown output", "Unable to find the oterm top|zz",
     [](REPLAY_COMPILE& f) {
         static LOGDB_FSYN_LOG_ENTRY_INSERT_ATOM e;
         e.m_node_name = "top|n1";
         e.m_ref_name = "top|zz";
         return f.m_log->reproduce_insert_atom(&e);
     }},
    {"boundary port without its id", "bpid != BPM_OPEN",
     [](REPLAY_COMPILE& f) {
         // The register and its data input exist, but no boundary port of that name has an id. The
         // port tests below cover the other case, an id without an output.
         static LOGDB_FSYN_LOG_ENTRY_SET_BOUNDARY_PORT_ID e;
         e.m_node_name = "top|r";
         e.m_port_type = DB_REGIN;
         e.m_bp_name = "top|bp";
         return f.m_log->reproduce_set_boundary_port_id(&e);
     }},
    {"move between unknown outputs", "src_oterm",
     [](REPLAY_COMPILE& f) {
         static LOGDB_FSYN_LOG_ENTRY_MOVE_BOUNDARY_PORT_ID e;
         e.m_source_oterm_name = "top|zz";
         e.m_dest_oterm_name = "top|c";
         return f.m_log->reproduce_move_boundary_port_id(&e);
     }},
    {"RAM lists of unequal length",
     "m_sources.size() == m_port_types.size() && m_sources.size() == m_port_indices.size()",
     [](REPLAY_COMPILE& f) {
         // Two sources against one port type and one index. The lists are read in parallel, so
         // unequal lengths would make a slot refer to nothing.
         static LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM e;
         e.m_sources = {"GND", "VCC"};
         e.m_port_types = {DB_RAM_DATA_IN_A};
         e.m_port_indices = {0};
         return f.m_log->reproduce_add_remove_connection_for_ram(&e, f.a);
     }},
    {"RAM tie of a missing input after a good slot", "iterm",
     [](REPLAY_COMPILE& f) {
         // Slot 0 alone would succeed and disconnect input A. Slot 1 addresses input F, which the
         // cell lacks. As the netlist must stay as it was, the handler may not apply the first
         // slot before it has found the second one bad.
         static LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM e;
         e.m_sources = {"DISCONNECT", "GND"};
         e.m_port_types = {DB_DATA_A, DB_DATA_F};
         e.m_port_indices = {0, 0};
         return f.m_log->reproduce_add_remove_connection_for_ram(&e, f.c);
     }},
};

TEST_P(RuveLogReplay, EveryRefusalLeavesTheNetlistAsItWas) {
    for (const REFUSAL& r : k_refusals) {
        REPLAY_COMPILE f(GetParam(), "replay.log");
        // The handlers look atoms up by name. A test that calls them without the driver has to
        // build the name map itself, or known names would be refused along with unknown ones.
        f.m_log->build_name_id_to_oterm_map();
        f.m_log->set_revision("7.2");
        const std::string before = f.saved();
        MSG_CAPTURE capture;
        ruve_test::TRACE_CAPTURE trace;
        EXPECT_FALSE(r.apply(f)) << r.what;
        EXPECT_EQ(f.saved(), before) << r.what;
        if (*r.message) {
            // A row's message may arrive as an internal error or as a trace line, depending on the
            // handler; either will do. Rows with an empty message rest on the false result and the
            // unchanged netlist.
            EXPECT_TRUE(has_error(capture, r.message) || !trace.lines_starting_with(r.message).empty())
                << r.what << ": " << r.message;
        }
    }
}

// ---------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------

TEST_P(RuveLogReplay, CreateItermIndexDependsOnTheRevision) {
    struct CASE {
        const char* revision;
        unsigned short expected_index;
    };
    // Up to 6.0 the port index in the entry is ignored and the term is made at index 0. From 6.01
    // on the stored index counts, so 3 stays 3. The rows 6.0 and 6.01 mark the two sides of that
    // border.
    const CASE cases[] = {{"6.0", 0}, {"5.1", 0}, {"6.01", 3}, {"7.2", 3}};
    for (const CASE& c : cases) {
        REPLAY_COMPILE f(GetParam(), "replay.log");
        // A RAM block is used because its data input has several indices; a port with a single
        // slot could not show the difference.
        CDB_ATOM_NODE* ram = ruve_test::add_atom(f.netlist(), CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_BLV_EC"),
                                                 "top|ram", DB_RAM_DATA_OUT_A);
        f.m_log->build_name_id_to_oterm_map();
        f.m_log->set_revision(c.revision);
        LOGDB_FSYN_LOG_ENTRY_CREATE_ITERM e;
        e.m_node_name = "top|ram";
        e.m_port_type = DB_RAM_DATA_IN_A;
        e.m_port_index = 3;
        EXPECT_TRUE(f.m_log->reproduce_create_iterm(&e));
        EXPECT_NE(ram->get_input_term_by_type(DB_RAM_DATA_IN_A, c.expected_index), nullptr) << c.revision;
    }
}

TEST_P(RuveLogReplay, CreateItermReplacesAnExistingTermWithAnOpenOne) {
    REPLAY_COMPILE f(GetParam(), "replay.log");
    f.m_log->build_name_id_to_oterm_map();
    f.m_log->set_revision("7.2");
    LOGDB_FSYN_LOG_ENTRY_CREATE_ITERM e;
    e.m_node_name = "top|c";
    e.m_port_type = DB_DATA_A;
    // Input A already exists on top|c and is driven by top|a. The handler succeeds and does not
    // refuse the duplicate.
    EXPECT_TRUE(f.m_log->reproduce_create_iterm(&e));
    CDB_ATOM_ITERM* t = f.c->get_input_term_by_type(DB_DATA_A);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->is_connected());
    // The old connection has to be undone on the driver's side too. If top|a still listed the
    // removed term, its fanout would point at a term that is gone.
    EXPECT_FALSE(f.a->get_output_term_by_type(DB_COMB_OUT)->has_fanout());
}

// With logging on, a replayed SET_GLOBAL that changes nothing writes no
// entry; SET_INVERT on an inverted input writes one; CLEAR_INVERT of an
// input that is not inverted writes none.
TEST_P(RuveLogReplay, ReloggingFollowsTheTable) {
    // The empty log name leaves logging switched on, and edits made by the handlers can be counted
    // in the edit queue. The counts below are running totals.
    REPLAY_COMPILE f(GetParam(), "");
    ASSERT_TRUE(f.m_api->get_fsyn_cdb_interface()->is_logging());
    f.m_log->build_name_id_to_oterm_map();
    CDB_ATOM_ITERM* in = f.c->get_input_term_by_type(DB_DATA_A);
    // Both values are set directly on the term to prepare the two cases without a change. The
    // queue is still empty afterwards, so these direct calls add nothing to the totals.
    in->set_global_type(3);
    in->set_invert();
    LOGDB_FSYN_LOG_ENTRY_SET_GLOBAL g;
    g.m_node_name = "top|c";
    g.m_port_type = DB_DATA_A;
    g.m_global_type = 3;
    EXPECT_TRUE(f.m_log->reproduce_set_global(&g));
    EXPECT_EQ(f.m_log->get_edit_queue().size(), 0u);
    g.m_global_type = 2;
    EXPECT_TRUE(f.m_log->reproduce_set_global(&g));
    EXPECT_EQ(f.m_log->get_edit_queue().size(), 1u);
    EXPECT_EQ(in->get_global_type(), 2);
    LOGDB_FSYN_LOG_ENTRY_SET_INVERT si;
    si.m_node_name = "top|c";
    si.m_port_type = DB_DATA_A;
    EXPECT_TRUE(f.m_log->reproduce_set_invert(&si));
    // The input was inverted beforehand, yet the total goes from 1 to 2. Unlike SET_GLOBAL, this
    // handler does not compare with the present value first.
    EXPECT_EQ(f.m_log->get_edit_queue().size(), 2u);
    LOGDB_FSYN_LOG_ENTRY_CLEAR_INVERT ci;
    ci.m_node_name = "top|c";
    ci.m_port_type = DB_DATA_B;
    EXPECT_TRUE(f.m_log->reproduce_clear_invert(&ci));
    // Input B exists but is not inverted, so the total stays at 2. The handler still reports
    // success.
    EXPECT_EQ(f.m_log->get_edit_queue().size(), 2u);
}

TEST_P(RuveLogReplay, ReplaceInputOfARegisterWhoseTermIsGoneSucceeds) {
    REPLAY_COMPILE f(GetParam(), "replay.log");
    f.m_log->build_name_id_to_oterm_map();
    LOGDB_FSYN_LOG_ENTRY_REPLACE_INPUT_TERM_BY_TYPE e;
    e.m_node_name = "top|r";
    // The register has no synchronous-load input, and there the removal counts as already done.
    // The same entry for an absent input of a logic cell is a refusal, listed in the table above.
    e.m_port_type = DB_SYNCH_LOAD;
    const std::string before = f.saved();
    EXPECT_TRUE(f.m_log->reproduce_replace_input_term_by_type(&e));
    EXPECT_EQ(f.saved(), before);
    e.m_port_type = DB_REGIN;
    EXPECT_TRUE(f.m_log->reproduce_replace_input_term_by_type(&e));
    EXPECT_EQ(f.r->get_input_term_by_type(DB_REGIN), nullptr);
    // Removing the data input also takes it out of the fanout of top|c, its driver.
    EXPECT_FALSE(f.c->get_output_term_by_type(DB_COMB_OUT)->has_fanout());
}

TEST_P(RuveLogReplay, SetUsageAsOfAnAdderNameReportsAndStillEdits) {
    REPLAY_COMPILE f(GetParam(), "replay.log");
    f.m_log->build_name_id_to_oterm_map();
    // Registers the name as an adder. The error that follows is a report and not a refusal: the
    // handler goes on, returns true and the new usage takes effect.
    f.m_log->add_hs_adder_name("top|c");
    LOGDB_FSYN_LOG_ENTRY_SET_USAGE_AS e;
    e.m_node_name = "top|c";
    e.m_port_type = DB_DATA_A;
    e.m_new_port_type = DB_DATA_E;
    MSG_CAPTURE capture;
    EXPECT_TRUE(f.m_log->reproduce_set_usage_as(&e));
    EXPECT_TRUE(has_error(capture, "Can't handle hs adder nodes in this function"));
    EXPECT_TRUE(f.c->get_input_term_by_type(DB_DATA_A)->is_used_as(DB_DATA_E));
}

TEST_P(RuveLogReplay, PlainMaskIsConvertedBeforeItIsSet) {
    REPLAY_COMPILE f(GetParam(), "replay.log");
    f.m_log->build_name_id_to_oterm_map();
    LOGDB_FSYN_LOG_ENTRY_SET_LUTMASK e;
    e.m_node_name = "top|c";
    e.m_lutmask = 0x1;
    EXPECT_TRUE(f.m_log->reproduce_set_lutmask(&e));
    // The cell is converted in the mode that inverts six inputs, so bit 0 moves to bit 63. Storing
    // 0x1 as it stands in the entry would give a different function.
    EXPECT_EQ(f.c->get_lutmask_value(), uint64_t(1) << 63);
}

// ---------------------------------------------------------------------------
// New nodes and deletions
// ---------------------------------------------------------------------------

TEST_P(RuveLogReplay, NewRegisterIsPlacedBesideItsReferenceAndNotHeldCleared) {
    REPLAY_COMPILE f(GetParam(), "replay.log");
    f.m_log->build_name_id_to_oterm_map();
    // Puts the reference at a known place, with a sub-location of 1. The new register should
    // inherit x and y but not the sub-location, which the reference occupies itself.
    RUVE_LOC at;
    at.x_loc = 2;
    at.y_loc = 3;
    at.sub_loc = 1;
    at.saved_info_index = 0;
    f.m_api->get_fsyn_chip_map()->set_node_location(f.c->get_id(), at);
    LOGDB_FSYN_LOG_ENTRY_INSERT_ATOM e;
    e.m_node_name = "top|n1";
    e.m_ref_name = "top|c";
    e.m_is_comb = false;
    ASSERT_TRUE(f.m_log->reproduce_insert_atom(&e));
    // The register is found by name while it is still queued. Later entries of a batch depend on
    // that, because they may address a cell that has not entered the netlist yet.
    CDB_ATOM_NODE* n = f.m_log->get_node_from_string("top|n1");
    ASSERT_NE(n, nullptr);
    CDB_ATOM_ITERM* clear = n->get_input_term_by_type(DB_CLEAR);
    ASSERT_NE(clear, nullptr);
    // A new register gets its clear input tied to VCC, the level at which it is not held cleared.
    EXPECT_TRUE(clear->is_vcc());
    RUVE_LOC loc;
    ASSERT_TRUE(f.m_api->get_fsyn_chip_map()->get_node_location(n->get_id(), &loc));
    EXPECT_EQ(loc.x_loc, 2);
    EXPECT_EQ(loc.y_loc, 3);
    EXPECT_EQ(loc.sub_loc, -1);
    // The same name again: only the second cell stays queued.
    ASSERT_TRUE(f.m_log->reproduce_insert_atom(&e));
    EXPECT_EQ(f.m_log->get_new_nodes_to_insert().size(), 1u);
    EXPECT_NE(f.m_log->get_node_from_string("top|n1"), nullptr);
    // Called by hand because this test runs neither a deletion nor an END_OF_LOG_PRINT, the two
    // points where the driver would insert the queued cells.
    f.m_log->insert_new_nodes();
    EXPECT_NE(f.node("top|n1"), nullptr);
}

TEST_P(RuveLogReplay, DeleteAtomDeletesANodeOnceAndAbandonsAUsedLut) {
    REPLAY_COMPILE f(GetParam(), "replay.log");
    f.m_log->build_name_id_to_oterm_map();
    // c drives r: deleting c is abandoned and changes nothing.
    LOGDB_FSYN_LOG_ENTRY_DELETE_ATOM e;
    // Both named cells still drive something: a drives c and c drives r. The entry is given up
    // with a single warning for the two names, and the handler returns true, so a replay would go
    // on.
    e.m_output_names = {"top|a", "top|c"};
    const std::string before = f.saved();
    ruve_test::TRACE_CAPTURE trace;
    EXPECT_TRUE(f.m_log->reproduce_delete_atom(&e));
    EXPECT_EQ(f.saved(), before);
    EXPECT_EQ(trace.lines_starting_with("Warning:  Node to be deleted still has fanout").size(), 1u);
    // The register: its fanouts would be tied to GND; r has none.  Named
    // twice, it is deleted once.
    e.m_output_names = {"top|r", "top|r", "top|unknown"};
    // The unknown third name is passed over. It neither fails the entry nor keeps the register
    // from being deleted.
    EXPECT_TRUE(f.m_log->reproduce_delete_atom(&e));
    EXPECT_EQ(f.node("top|r"), nullptr);
    EXPECT_EQ(f.m_log->get_node_from_string("top|r"), nullptr);
    // With the register gone its driver has no fanout left, so top|c could now be deleted itself.
    EXPECT_FALSE(f.c->get_output_term_by_type(DB_COMB_OUT)->has_fanout());
}

TEST_P(RuveLogReplay, UnusedClockBuffersGoExceptClockTypesFourAndFive) {
    REPLAY_COMPILE f(GetParam(), "replay.log");
    const CDB_CLKBUF_CLOCK_TYPE_ENUM types[] = {CDB_CLKBUF_CLOCK_TYPE_ENUM(1), CDB_CLKBUF_CLOCK_TYPE_ENUM(4),
                                                CDB_CLKBUF_CLOCK_TYPE_ENUM(5)};
    const char* names[] = {"top|k1", "top|k4", "top|k5"};
    for (int i = 0; i < 3; ++i) {
        CDB_ATOM_NODE* k = CUT_CLKBUF_UTIL::create_clkbuf_atom(nullptr, types[i], GetParam());
        ruve_test::add_atom(f.netlist(), k, names[i], DB_CLKBUF_OUT);
        // Each buffer has a driven input but no fanout. Being fed does not count as being used, so
        // the clock type alone separates the buffer that goes from the two that stay.
        ruve_test::connect(f.a, DB_COMB_OUT, k, DB_CLKBUF_IN);
    }
    f.m_log->remove_unused_clkbufs();
    EXPECT_EQ(f.node("top|k1"), nullptr);
    EXPECT_NE(f.node("top|k4"), nullptr);
    EXPECT_NE(f.node("top|k5"), nullptr);
}

// ---------------------------------------------------------------------------
// Names, boundary ports, partitions and RAM connections
// ---------------------------------------------------------------------------

TEST_P(RuveLogReplay, WithoutAManagerTheBoundaryPortMapsStayEmpty) {
    // No boundary-port manager is installed in this test. The builders must cope with that and
    // leave their maps empty, and the lookups must answer with -1 or null.
    REPLAY_COMPILE f(GetParam(), "replay.log");
    f.m_log->build_bp_name_to_bpid_map();
    f.m_log->build_part_name_to_part_id_map();
    f.m_log->build_bp_name_to_oterm_map();
    EXPECT_TRUE(f.m_log->get_bp_name_to_bpid_map().empty());
    EXPECT_TRUE(f.m_log->get_part_name_to_part_id_map().empty());
    EXPECT_EQ(f.m_log->get_bpid_from_bp_name("top|a"), -1);
    EXPECT_EQ(f.m_log->get_oterm_from_string("top|long_name"), nullptr);
    // A partition entry is passed over without a manager.
    LOGDB_FSYN_LOG_ENTRY_IGNORE_PARTITION_BP_INFO p;
    p.m_part_name = "nowhere";
    EXPECT_TRUE(f.m_log->reproduce_ignore_partition_bp_info(&p));
    // The search reports that nothing was found when there is no manager to ask for ids.
    EXPECT_FALSE(f.m_log->recursive_iterm_search(f.c, nullptr, nullptr, 6));
}

TEST_P(RuveLogReplay, DuplicatedBoundaryPortNamesResolveThroughTheirOriginal) {
    REPLAY_COMPILE f(GetParam(), "replay.log");
    CDB_ATOM_OTERM* out = f.c->get_output_term_by_type(DB_COMB_OUT);
    // Only the name ending in _r_dupbp is entered. A name ending in _dupbp_3 is traced back to the
    // common part top|x and found through this entry.
    f.m_log->map_oterm("top|x_r_dupbp", out);
    EXPECT_EQ(f.m_log->get_oterm_from_string("top|x_dupbp_3"), out);
    // The name asked for is now in the map as well, so a second lookup finds it directly.
    EXPECT_EQ(f.m_log->get_bp_name_to_oterm_map().count("top|x_dupbp_3"), 1u);
    // No id under the original name: none under the name asked for.
    EXPECT_EQ(f.m_log->get_bpid_from_bp_name("top|x_dupbp_3"), -1);
    EXPECT_EQ(f.m_log->get_oterm_from_string("top|x_other"), nullptr);
}

// The "_LOG" form of a taken output name: the name, "_LOG" and the number
// of the name counter, nothing else.
TEST(RuveLogReplayNames, LogFormBaseFollowsTheNamesTheReplayMakes) {
    // Each pair holds a name and the base expected from it; an empty base means the name is no
    // such form. The longest number is 2^64 - 1, the largest 64-bit value. With two endings in a
    // row only the last is removed, so top|c_LOG_LOG3 leads to top|c_LOG and not to top|c.
    const std::pair<const char*, const char*> cases[] = {
        {"top|c_LOG3", "top|c"},
        {"top|c_LOG18446744073709551615", "top|c"},
        {"top|c_LOG_LOG3", "top|c_LOG"},
        {"top|n_LOGIC", ""},   // "_LOG" inside the leaf, no number after it
        {"top|c_LOG", ""},     // no number
        {"top|c_LOG3x", ""},   // something after the number
        {"top|c_LOG3|d", ""},  // "_LOG" and a number in a level above the leaf
        {"_LOG3", ""},         // no name before it
        {"top|c3", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(RUVE_LOG::log_form_base(c.first), c.second) << c.first;
}

// The check of the whole log knows an output under a "_LOG" form only when
// an earlier node description took over the name it is made from.
TEST_P(RuveLogReplay, WholeLogCheckKnowsOnlyLogFormsOfTakenNames) {
    struct CASE {
        bool taken;          // a node description takes over top|c first
        const char* source;  // the output a boundary port is moved from
        bool known;
    };
    // The destination top|c is known in all rows, so the answer depends on the source alone. The
    // last row repeats the first name without the description, which shows that the ending by
    // itself is not enough.
    const CASE cases[] = {
        {true, "top|c_LOG3", true},
        {true, "top|c_LOG_LOG3", false},  // top|c_LOG was never taken over
        {true, "top|c_LOGIC", false},
        {true, "top|c_LOG", false},
        {true, "top|b_LOG3", false},
        {false, "top|c_LOG3", false},
    };
    for (const CASE& c : cases) {
        REPLAY_COMPILE f(GetParam(), "replay.log");
        std::vector<RUVE_LOG::REPLAY_ENTRY> entries;
        // Takes ownership of the entry. The line is the number of entries already stored plus one,
        // as if each stood on its own line of a file, so no file is needed.
        const auto add = [&](LOGDB_FSYN_LOG_ENTRY* e) {
            entries.push_back(RUVE_LOG::REPLAY_ENTRY{std::unique_ptr<LOGDB_FSYN_LOG_ENTRY>(e), int(entries.size()) + 1});
        };
        auto* revision = new LOGDB_FSYN_LOG_ENTRY_REVISION_NUMBER;
        revision->m_revision = RUVE_LOG::REPLAY_REVISION;
        add(revision);
        if (c.taken) {
            auto* node = new LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO;
            node->m_node_name = "top|c";
            // A description of the present cell: input code 0 fed by top|a, and a combinational
            // output under the name top|c. The output name is what takes over top|c and makes its
            // _LOG forms possible.
            node->m_input_port_type = {0};
            node->m_connection_array = {"top|a"};
            node->m_output_port_type = {DB_COMB_OUT};
            node->m_output_port_name = {"top|c"};
            add(node);
        }
        auto* move = new LOGDB_FSYN_LOG_ENTRY_MOVE_BOUNDARY_PORT_ID;
        move->m_node_name = "DUMMY_NAME";
        move->m_source_oterm_name = c.source;
        move->m_dest_oterm_name = "top|c";
        add(move);
        add(new LOGDB_FSYN_LOG_ENTRY_END_OF_LOG);
        // The move is entry 3 after a revision and a description, or entry 2 when the description
        // is left out.
        const std::string refusal = "replay.log:" + std::to_string(c.taken ? 3 : 2) +
                                    ": MOVE_BOUNDARY_PORT_ID entry for DUMMY_NAME refused: no output term of the "
                                    "netlist or of the log's earlier entries has the name " +
                                    c.source;
        EXPECT_EQ(f.m_log->check_replay_log(entries, "replay.log"), c.known ? std::string() : refusal)
            << c.source << (c.taken ? " after the take-over" : "");
    }
    // The name the replay makes for a taken output is such a form.
    REPLAY_COMPILE f(GetParam(), "replay.log");
    HDB_INSTANCE_NAME* taken = f.m_log->get_instance_name_from_string("top|c");
    ASSERT_NE(taken, nullptr);
    // The maker and the recognizer of these names have to agree. If the format changed on one side
    // alone, the check would refuse logs that name outputs the replay itself had renamed.
    HDB_INSTANCE_NAME* made = f.m_log->log_form_name(taken);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(RUVE_LOG::log_form_base(made->get_short_hpath()), taken->get_short_hpath());
}

TEST_P(RuveLogReplay, CreateInstanceNameKeepsAnExistingName) {
    REPLAY_COMPILE f(GetParam(), "replay.log");
    HDB_INSTANCE_NAME* existing = hdb_get_current_name_mgr()->find_name("top|c");
    ASSERT_NE(existing, nullptr);
    // The same object has to come back, not an equal one. A second object for a known name would
    // split the atoms and entries that refer to it.
    EXPECT_EQ(f.m_log->create_instance_name("top|c"), existing);
    HDB_INSTANCE_NAME* made = f.m_log->create_instance_name("top|fresh");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->test_flag(0x1 | 0x2000));
}

// A suite of its own for the tests with boundary ports and RAM blocks. GoogleTest instantiates
// parameters by suite name, so the derived fixture needs the instantiation below; the one of its
// base class does not carry over.
class RuveLogReplayPorts : public RuveLogReplay {};
INSTANTIATE_TEST_SUITE_P(Families, RuveLogReplayPorts, ::testing::Values(6, 27));

// A manager with two partitions and boundary ports named after c's output.
TEST_P(RuveLogReplayPorts, BoundaryPortEntries) {
    // Declared before the guard and the compile, and therefore destroyed after both. The compile
    // must not outlive the manager whose ids its terms carry.
    BPM_BOUNDARY_PORT_MANAGER bpm;
    ruve_test::SCOPED_BPM scoped(&bpm);
    REPLAY_COMPILE f(GetParam(), "replay.log");
    HDB_NAME_MGR* names = hdb_get_current_name_mgr();
    bpm.add_partition("top", 0, false);
    // Partitions are numbered in the order they are added, from 0, so part_b gets id 1, the number
    // expected from the map below.
    bpm.add_partition("part_b", 0, false);
    const int bp_c = bpm.add_boundary_port(names->get_or_create_name("top|bp_c")->get_id(), true, 0);
    const int bp_d = bpm.add_boundary_port(names->get_or_create_name("top|bp_d")->get_id(), true, 0);
    const int bp_hidden = bpm.add_boundary_port(names->get_or_create_name("top|bp_k3")->get_id(), true, 3);
    const int bp_lonely = bpm.add_boundary_port(names->get_or_create_name("top|bp_lonely")->get_id(), true, 0);
    (void)bp_lonely;
    // Sets up a chain: the output of top|c carries bp_c, bp_d is attached to bp_c, and bp_hidden
    // to bp_d. The port bp_lonely has an id but is attached nowhere, which the first
    // SET_BOUNDARY_PORT_ID case needs.
    bpm.set_oterm_boundary_port_id(f.c->get_output_term_by_type(DB_COMB_OUT), bp_c);
    bpm.set_attached_boundary_port_ids(bp_c, {bp_d});
    bpm.set_attached_boundary_port_ids(bp_d, {bp_c == 0 ? bp_hidden : bp_hidden});
    f.m_log->build_name_id_to_oterm_map();
    f.m_log->build_bp_name_to_bpid_map();
    f.m_log->build_part_name_to_part_id_map();
    f.m_log->build_bp_name_to_oterm_map();
    EXPECT_EQ(f.m_log->get_bpid_from_bp_name("top|bp_c"), bp_c);
    EXPECT_EQ(f.m_log->get_bpid_from_bp_name("top|bp_k3"), -1);  // kind 3
    EXPECT_EQ(f.m_log->get_part_name_to_part_id_map().at("part_b"), 1);
    CDB_ATOM_OTERM* c_out = f.c->get_output_term_by_type(DB_COMB_OUT);
    // Depth first: attached ids before the id they hang from; c's own id is not entered.
    ASSERT_EQ(f.m_log->get_oterm_to_bpids_map().count(c_out), 1u);
    // The port of kind 3 is in the list although a lookup of its name gives -1. The kind hides it
    // from the name map, not from the walk along the attachments.
    EXPECT_EQ(*f.m_log->get_oterm_to_bpids_map().at(c_out), (std::vector<int>{bp_hidden, bp_d}));
    EXPECT_EQ(f.m_log->get_bp_name_to_oterm_map().count("top|bp_c"), 0u);
    EXPECT_EQ(f.m_log->get_oterm_from_string("top|bp_d"), c_out);

    // SET_BOUNDARY_PORT_ID of a name known by id but driven by no output.
    LOGDB_FSYN_LOG_ENTRY_SET_BOUNDARY_PORT_ID set;
    set.m_node_name = "top|r";
    set.m_port_type = DB_REGIN;
    set.m_bp_name = "top|bp_lonely";
    {
        MSG_CAPTURE capture;
        const std::string before = f.saved();
        // The port name resolves to an id but to no output, so there is nothing to connect. The
        // refusal must come before the id is written to the input term, hence the check for -1 at
        // the end of this block.
        EXPECT_FALSE(f.m_log->reproduce_set_boundary_port_id(&set));
        EXPECT_TRUE(has_error(capture, "bp_oterm"));
        EXPECT_EQ(f.saved(), before);
        EXPECT_EQ(bpm.get_iterm_boundary_port_id(f.r->get_input_term_by_type(DB_REGIN)), -1);
    }
    // Through a name the output drives: r's input moves onto c's output with the id.
    set.m_node_name = "top|r";
    set.m_bp_name = "top|bp_d";
    EXPECT_TRUE(f.m_log->reproduce_set_boundary_port_id(&set));
    EXPECT_EQ(bpm.get_iterm_boundary_port_id(f.r->get_input_term_by_type(DB_REGIN)), bp_d);
    EXPECT_EQ(f.r->get_input_term_by_type(DB_REGIN)->get_source(), c_out);

    // MOVE_BOUNDARY_PORT_ID: only the boundary-port fanouts move.
    CDB_ATOM_NODE* s = ruve_test::make_comb(f.netlist(), GetParam(), "top|s");
    // A plain fanout of top|c without a boundary-port id. Together with the input of top|r, which
    // now carries bp_d, it shows which of the two the move takes along.
    ruve_test::connect(f.c, DB_COMB_OUT, s, DB_DATA_A);
    CDB_ATOM_NODE* t = ruve_test::make_comb(f.netlist(), GetParam(), "top|t");
    // The cells s and t were added after the first build, so the map is built again; otherwise the
    // destination top|t would be unknown.
    f.m_log->build_name_id_to_oterm_map();
    LOGDB_FSYN_LOG_ENTRY_MOVE_BOUNDARY_PORT_ID move;
    move.m_source_oterm_name = "top|c";
    move.m_dest_oterm_name = "top|t";
    EXPECT_TRUE(f.m_log->reproduce_move_boundary_port_id(&move));
    CDB_ATOM_OTERM* t_out = t->get_output_term_by_type(DB_COMB_OUT);
    EXPECT_EQ(f.r->get_input_term_by_type(DB_REGIN)->get_source(), t_out);
    EXPECT_EQ(s->get_input_term_by_type(DB_DATA_A)->get_source(), c_out);
    // The output's own id moves with its fanouts: top|t now carries bp_c and top|c none. The names
    // of attached ports follow as well, so top|bp_d leads to the new output.
    EXPECT_EQ(bpm.get_oterm_boundary_port_id(t_out), bp_c);
    EXPECT_EQ(bpm.get_oterm_boundary_port_id(c_out), -1);
    EXPECT_EQ(f.m_log->get_oterm_from_string("top|bp_d"), t_out);

    // DISCONNECT_BOUNDARY_PORT_ID: a register without the term is left
    // alone; a LUT without it is refused.
    LOGDB_FSYN_LOG_ENTRY_DISCONNECT_BOUNDARY_PORT_ID dis;
    dis.m_node_name = "top|r";
    dis.m_port_type = DB_SYNCH_LOAD;
    EXPECT_TRUE(f.m_log->reproduce_disconnect_boundary_port_id(&dis));
    dis.m_port_type = DB_REGIN;
    // This time the term exists, and its boundary-port id is taken off.
    EXPECT_TRUE(f.m_log->reproduce_disconnect_boundary_port_id(&dis));
    EXPECT_EQ(bpm.get_iterm_boundary_port_id(f.r->get_input_term_by_type(DB_REGIN)), -1);
    dis.m_node_name = "top|c";
    dis.m_port_type = DB_DATA_F;
    {
        MSG_CAPTURE capture;
        EXPECT_FALSE(f.m_log->reproduce_disconnect_boundary_port_id(&dis));
        EXPECT_TRUE(has_error(capture, "iterm"));
    }

    // IGNORE_PARTITION_BP_INFO: a known name reaches the manager, an unknown one is refused.
    LOGDB_FSYN_LOG_ENTRY_IGNORE_PARTITION_BP_INFO ignore;
    ignore.m_part_name = "nowhere";
    // With a manager present an unknown partition is an error. Without one the same entry is
    // passed over, as the test without a manager shows.
    EXPECT_FALSE(f.m_log->reproduce_ignore_partition_bp_info(&ignore));
    ignore.m_part_name = "part_b";
    EXPECT_TRUE(f.m_log->reproduce_ignore_partition_bp_info(&ignore));
}

TEST_P(RuveLogReplayPorts, RamConnectionSlots) {
    REPLAY_COMPILE f(GetParam(), "replay.log");
    CDB_ATOM_NODE* ram = ruve_test::add_atom(f.netlist(), CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_BLV_EC"),
                                             "top|ram", DB_RAM_DATA_OUT_A);
    CDB_ATOM_NODE* k = CUT_CLKBUF_UTIL::create_clkbuf_atom(nullptr, CDB_CLKBUF_CLOCK_TYPE_ENUM(1), GetParam());
    ruve_test::add_atom(f.netlist(), k, "top|k", DB_CLKBUF_OUT);
    // Three data inputs start out connected to top|a, so each word of the entry can be told apart
    // by what becomes of its connection.
    ruve_test::connect(f.a, DB_COMB_OUT, ram, DB_RAM_DATA_IN_A, 0);
    ruve_test::connect(f.a, DB_COMB_OUT, ram, DB_RAM_DATA_IN_A, 1);
    ruve_test::connect(f.a, DB_COMB_OUT, ram, DB_RAM_DATA_IN_A, 2);
    CDB_ATOM_ITERM* clock = ram->add_input_term(DB_RAM_CLOCK_A, 0);
    // The flag is set beforehand so that its removal can be seen when the clock input is connected
    // to the clock buffer.
    clock->set_connected_to_delay_chain(DB_PAD_TO_CORE, true);
    f.m_log->build_name_id_to_oterm_map();
    LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM e;
    // The three lists are read in parallel, one position per slot. Data input 0 is tied to GND,
    // data input 1 keeps its driver because no output has the name given, data input 2 is left
    // open, and the clock is connected to top|k.
    e.m_sources = {"~GND", "top|nothing", "DISCONNECT", "top|k"};
    e.m_port_types = {DB_RAM_DATA_IN_A, DB_RAM_DATA_IN_A, DB_RAM_DATA_IN_A, DB_RAM_CLOCK_A};
    e.m_port_indices = {0, 1, 2, 0};
    // The unknown source in the second slot does not fail the entry, and the slots after it are
    // still applied. A tie on an input that does not exist is refused instead, as the table of
    // refusals shows.
    EXPECT_TRUE(f.m_log->reproduce_add_remove_connection_for_ram(&e, ram));
    EXPECT_TRUE(ram->get_input_term_by_type(DB_RAM_DATA_IN_A, 0)->is_gnd());
    EXPECT_EQ(ram->get_input_term_by_type(DB_RAM_DATA_IN_A, 1)->get_source(), f.a->get_output_term_by_type(DB_COMB_OUT));
    EXPECT_FALSE(ram->get_input_term_by_type(DB_RAM_DATA_IN_A, 2)->is_connected());
    EXPECT_EQ(clock->get_source(), k->get_output_term_by_type(DB_CLKBUF_OUT));
    EXPECT_FALSE(clock->is_connected_to_delay_chain(DB_PAD_TO_CORE));
}

}  // namespace
