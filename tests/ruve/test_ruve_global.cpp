/*
 * Exercises the trace object RUVE_DEBUG, the suite debug messages, the internal checks, the opener
 * for output files and the hashing of timing ids. The trace tests share the one global RUVE_DEBUG,
 * so their fixture saves its settings, points it at a file per test and restores it afterwards. A
 * traced message is filtered by level and can go two ways: to the file, read back with read_lines,
 * and to the suite's debug output, collected by a MSG_CAPTURE and unpacked by echoed. The capture
 * has to exist before the calls it observes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "db/ruve/ruve_global.h"
#include "suite/cfg/cfg.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"
#include "suite/vtl/vtl.h"
#include "tests/scoped_temp_cwd.h"

namespace {

// A file that cannot be opened gives an empty list, just like an empty one, so an empty result
// alone does not prove that the file is absent.
std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool file_exists(const std::string& path) { return std::ifstream(path).good(); }

// Points the trace at a file of its own in the test's temporary folder and
// puts the trace back as it was afterwards (the file is closed and removed).
class RuveTrace : public ::testing::Test {
protected:
    // The settings are saved before anything is changed, because TearDown writes back whatever was
    // stored here.
    void SetUp() override {
        m_saved_name = RUVE_DEBUG.m_file_name;
        m_saved_level = RUVE_DEBUG.m_level;
        m_saved_vdebug = RUVE_DEBUG.m_use_vdebug;
        m_saved_fstream = RUVE_DEBUG.m_use_fstream;
        m_saved_enabled = RUVE_DEBUG.m_enabled;
        // The trace opens its file on demand and keeps the stream, so a stream left open would go
        // on writing under the old name.
        RUVE_DEBUG.close_file();
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name keep test processes running side by side out of each
        // other's files.
        m_path = ::testing::TempDir() + "ruve_trace_" + std::to_string(getpid()) + "_" + info->name() + ".txt";
        // The trace appends, so a leftover file with the same name would add lines to the ones a
        // test counts.
        std::remove(m_path.c_str());
        RUVE_DEBUG.m_file_name = m_path;
    }
    void TearDown() override {
        RUVE_DEBUG.close_file();
        std::remove(m_path.c_str());
        RUVE_DEBUG.m_file_name = m_saved_name;
        RUVE_DEBUG.m_level = m_saved_level;
        RUVE_DEBUG.m_use_vdebug = m_saved_vdebug;
        RUVE_DEBUG.m_use_fstream = m_saved_fstream;
        RUVE_DEBUG.m_enabled = m_saved_enabled;
    }
    // Sets the fields directly, because init_from_switches would take the level from the
    // configuration and emit a debug line of its own, which would upset the counts of captured
    // lines.
    static void enable(int level, bool vdebug, bool fstream) {
        RUVE_DEBUG.m_level = level;
        RUVE_DEBUG.m_use_vdebug = vdebug;
        RUVE_DEBUG.m_use_fstream = fstream;
        RUVE_DEBUG.m_enabled = true;
    }
    // Returns the captured texts in order. Each line must carry component RUVE and suite level 2,
    // whatever trace level the message was given; a mismatch fails the test but the collecting
    // goes on.
    std::vector<std::string> echoed(const MSG_CAPTURE& capture) const {
        std::vector<std::string> out;
        for (const MSG_DEBUG_LINE& d : capture.debug_lines()) {
            EXPECT_EQ(d.component, "RUVE");
            EXPECT_EQ(d.level, 2);
            out.push_back(d.text);
        }
        return out;
    }

    // Stays the file to remove even when a test points m_file_name somewhere else.
    std::string m_path;

private:
    std::string m_saved_name;
    int m_saved_level = 1;
    bool m_saved_vdebug = false;
    bool m_saved_fstream = false;
    bool m_saved_enabled = false;
};

}  // namespace

// A newly built object shows the initial values regardless of what other tests did to the global
// RUVE_DEBUG.
TEST(RuveGlobal, LoadTimeValues) {
    RUVE_DEBUG_FILE fresh;
    EXPECT_EQ(fresh.m_file_stream, nullptr);
    EXPECT_EQ(fresh.m_file_name, "fsyn_debug_dump.txt");
    EXPECT_EQ(fresh.m_level, 1);
    EXPECT_FALSE(fresh.m_use_vdebug);
    EXPECT_FALSE(fresh.m_use_fstream);
    EXPECT_FALSE(fresh.m_enabled);
    EXPECT_TRUE(MEM_INITIALIZER::is_registered("RUVE"));
    // The special ids sit at the top of the int range. The first two share one value, so a
    // comparison cannot tell an invalid domain from EDGE_DOMAIN_NONE.
    EXPECT_EQ(INVALID_DOMAIN_ID, 2147483647);
    EXPECT_EQ(EDGE_DOMAIN_NONE, 2147483647);
    EXPECT_EQ(EDGE_DOMAIN_SHARED, 2147483646);
    EXPECT_EQ(EDGE_DOMAIN_UNKNOWN, 2147483645);
}

TEST_F(RuveTrace, NothingIsWrittenBeforeTheTraceIsEnabled) {
    MSG_CAPTURE capture;
    // Load-time state: disabled.
    RUVE_DEBUG.m_enabled = false;
    RUVE_DEBUG.msg(0, "failure %d", 1);
    // Even with every output switched on, the master switch decides.
    RUVE_DEBUG.m_use_vdebug = true;
    RUVE_DEBUG.m_use_fstream = true;
    // Level 0 is far below this threshold and both outputs are on, so m_enabled alone can hold the
    // second message back.
    RUVE_DEBUG.m_level = 100;
    RUVE_DEBUG.msg(0, "failure %d", 2);
    EXPECT_TRUE(capture.debug_lines().empty());
    EXPECT_EQ(RUVE_DEBUG.m_file_stream, nullptr);
    EXPECT_FALSE(file_exists(m_path));
}

// A message passes when its level is at most the threshold, and the echo also needs a level of at
// most 1. With threshold 2, level 1 reaches both outputs, level 2 only the file, and level 100
// neither.
TEST_F(RuveTrace, LevelsAreFilteredAndOnlyLowLevelsAreEchoed) {
    struct CASE {
        int threshold;
        bool fstream;
        int level;
        bool to_file;
        bool echoed;
    } cases[] = {
        // Threshold 2 with the file (the "fsyn_debug_msg" setting).
        {2, true, 0, true, true},
        {2, true, 1, true, true},
        {2, true, 2, true, false},
        {2, true, 100, false, false},
        // Default run setting: threshold 1, no file.
        {1, false, 0, false, true},
        {1, false, 1, false, true},
        {1, false, 2, false, false},
        // Full detail.
        {100, true, 100, true, false},
        {100, true, 101, false, false},
    };
    for (const CASE& c : cases) {
        MSG_CAPTURE capture;
        // Each case starts without a file; otherwise the line appended by the case before would be
        // counted again.
        RUVE_DEBUG.close_file();
        std::remove(m_path.c_str());
        enable(c.threshold, true, c.fstream);
        RUVE_DEBUG.msg(c.level, "line at level %d of %s", c.level, "test");
        std::string where = "threshold " + std::to_string(c.threshold) + ", level " + std::to_string(c.level);
        // No close_file comes before this read, so the line must have reached the file by the time
        // msg returns.
        std::vector<std::string> in_file = read_lines(m_path);
        if (c.to_file) {
            ASSERT_EQ(in_file.size(), 1u) << where;
            EXPECT_EQ(in_file[0], "line at level " + std::to_string(c.level) + " of test") << where;
        } else {
            EXPECT_TRUE(in_file.empty()) << where;
        }
        std::vector<std::string> echo = echoed(capture);
        if (c.echoed) {
            ASSERT_EQ(echo.size(), 1u) << where;
            EXPECT_EQ(echo[0], "line at level " + std::to_string(c.level) + " of test") << where;
        } else {
            EXPECT_TRUE(echo.empty()) << where;
        }
    }
}

TEST_F(RuveTrace, EchoCanBeSwitchedOffAndFileIsAppendedTo) {
    {
        // The inner scope closes this stream, so its line is on disk before the trace opens the
        // same file.
        std::ofstream earlier(m_path);
        earlier << "earlier run\n";
    }
    MSG_CAPTURE capture;
    // Levels 0 and 1 would be echoed if vdebug were on, so the empty capture below is due to that
    // switch.
    enable(2, false, true);
    RUVE_DEBUG.msg(0, "first");
    RUVE_DEBUG.msg(1, "second");
    EXPECT_TRUE(capture.debug_lines().empty());
    // A second run (a closed and reopened file) appends as well.
    RUVE_DEBUG.close_file();
    RUVE_DEBUG.msg(2, "third");
    EXPECT_EQ(read_lines(m_path), (std::vector<std::string>{"earlier run", "first", "second", "third"}));
}

TEST_F(RuveTrace, LongLinesAreCutTo4095Characters) {
    MSG_CAPTURE capture;
    enable(2, true, true);
    std::string long_text;
    // The repeating alphabet shows where the cut falls: the last character kept has index 4094,
    // and 4094 % 26 is 12, an 'm'.
    for (int i = 0; i < 5000; ++i) long_text += char('a' + i % 26);
    RUVE_DEBUG.msg(1, "%s", long_text.c_str());
    RUVE_DEBUG.msg(1, "%s", "short");
    std::vector<std::string> in_file = read_lines(m_path);
    // Two lines mean that the cut line still gets its line end and that the 905 characters cut off
    // do not spill into the next one.
    ASSERT_EQ(in_file.size(), 2u);
    EXPECT_EQ(in_file[0], long_text.substr(0, 4095));
    EXPECT_EQ(in_file[1], "short");
    std::vector<std::string> echo = echoed(capture);
    ASSERT_EQ(echo.size(), 2u);
    EXPECT_EQ(echo[0], long_text.substr(0, 4095));
}

// If the finished text were used as a format again, %d and %s in the node name would read
// arguments that were not passed, and %n would write through one.
TEST_F(RuveTrace, FormattedLineIsEchoedAsData) {
    MSG_CAPTURE capture;
    enable(2, true, true);
    // A node name with percent signs: neither the file nor the echo
    // interprets them again.
    RUVE_DEBUG.msg(1, "Removing node %s", "cnt%d_reg%s[%n]");
    // "%%%%" in a trace format reads "%%" in the file and one "%" in the
    // suite debug output.
    RUVE_DEBUG.msg(1, "%d%%%% nodes are back annotated!", 85);
    EXPECT_EQ(read_lines(m_path),
              (std::vector<std::string>{"Removing node cnt%d_reg%s[%n]", "85%% nodes are back annotated!"}));
    EXPECT_EQ(echoed(capture), (std::vector<std::string>{"Removing node cnt%d_reg%s[%n]", "85% nodes are back annotated!"}));
}

TEST_F(RuveTrace, UnopenableFileFailsSilentlyAndTracingGoesOn) {
    MSG_CAPTURE capture;
    // The parent folders do not exist, so opening fails. The second message shows that a failed
    // open does not stop the echo, and TearDown restores the name.
    RUVE_DEBUG.m_file_name = ::testing::TempDir() + "no_such_folder_for_ruve_trace/x/fsyn_debug_dump.txt";
    enable(2, true, true);
    RUVE_DEBUG.msg(1, "still traced");
    RUVE_DEBUG.msg(1, "and again");
    EXPECT_EQ(echoed(capture), (std::vector<std::string>{"still traced", "and again"}));
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST_F(RuveTrace, SettingsFromSwitches) {
    struct CASE {
        const char* msg;
        const char* full;
        int level;
    } cases[] = {{nullptr, nullptr, 1}, {"on", nullptr, 2}, {nullptr, "on", 100}, {"on", "on", 100}, {"off", "off", 1}};
    // The full switch wins over the plain one: "on" for both gives level 100, not 2. "off" for
    // both gives the same level 1 as two null pointers.
    for (const CASE& c : cases) {
        MSG_CAPTURE capture;
        CFG_SCOPED_OVERRIDE msg_switch("fsyn_debug_msg", c.msg);
        CFG_SCOPED_OVERRIDE full_switch("fsyn_debug_msg_full", c.full);
        // Cleared so that the check below proves that init_from_switches itself turns the trace
        // on.
        RUVE_DEBUG.m_enabled = false;
        RUVE_DEBUG.init_from_switches();
        EXPECT_EQ(RUVE_DEBUG.m_level, c.level);
        EXPECT_TRUE(RUVE_DEBUG.m_enabled);
        EXPECT_TRUE(RUVE_DEBUG.m_use_vdebug);
        // File output only above level 1.
        EXPECT_EQ(RUVE_DEBUG.m_use_fstream, c.level > 1);
        ASSERT_EQ(capture.debug_lines().size(), 1u);
        EXPECT_EQ(capture.debug_lines()[0].text, "Initializing RUVE DEBUG with level " + std::to_string(c.level) +
                                                     ", vdebug 1, fstream " + (c.level > 1 ? "1" : "0"));
    }
}

// Nothing here sets up RUVE_DEBUG: these messages must reach the suite's debug output without it.
TEST(RuveGlobal, SuiteDebugMessagesOfComponentRuve) {
    MSG_CAPTURE capture;
    ruve_msg_debug("Setting up RUVE_ENV...");
    ruve_msg_debug("%s has %d atoms", "top", 12);
    ASSERT_EQ(capture.debug_lines().size(), 2u);
    EXPECT_EQ(capture.debug_lines()[0].text, "Setting up RUVE_ENV...");
    EXPECT_EQ(capture.debug_lines()[1].text, "top has 12 atoms");
    EXPECT_EQ(capture.debug_lines()[1].component, "RUVE");
    EXPECT_EQ(capture.debug_lines()[1].level, 2);
}

TEST(RuveGlobal, InternalChecksReportAndContinue) {
    MSG_CAPTURE capture;
    const int* m_ruve_env = nullptr;
    // The RUVE_ASSERT must stay directly below this statement, since the reported line number is
    // compared with this value. Even a comment put between them breaks the test.
    int line = __LINE__ + 1;
    RUVE_ASSERT(m_ruve_env);
    RUVE_ASSERT(line > 0);  // holds: nothing reported
    RUVE_INTERNAL_ERROR("ERROR - Invalid operation called for RUVE_EXPERT_NOP.");
    bool checked = RUVE_CHECK(m_ruve_env != nullptr);
    EXPECT_FALSE(checked);
    EXPECT_TRUE(RUVE_CHECK(line > 0));

    // The failed assert, the explicit error and the failed check make three; the two conditions
    // that hold add nothing.
    ASSERT_EQ(capture.internal_errors().size(), 3u);
    const MSG_INTERNAL_ERROR_RECORD& first = capture.internal_errors()[0];
    // The recorded condition is the source text of the expression, so renaming the variable
    // changes the expected string.
    EXPECT_EQ(first.condition, "m_ruve_env");
    EXPECT_EQ(first.component, "RUVE");
    EXPECT_NE(first.file.find("test_ruve_global.cpp"), std::string::npos) << first.file;
    EXPECT_EQ(first.line, line);
    EXPECT_EQ(capture.internal_error_count("ERROR - Invalid operation called for RUVE_EXPERT_NOP."), 1);
    EXPECT_EQ(capture.internal_error_count("m_ruve_env != nullptr"), 1);
}

// Files of fixed name: a FIFO (or anything else that is not a regular file)
// at the path is refused by name without being opened or waited on; a path
// that cannot be created is reported as the caller's condition; a regular
// file is emptied and written.
TEST(RuveGlobal, OutputFilesOfFixedNameRefuseWhatIsNotARegularFile) {
    // The names below are relative, so the test needs a working folder of its own.
    physopt_test::SCOPED_TEMP_CWD cwd(true);
    ASSERT_EQ(::mkfifo("fifo.txt", 0600), 0);
    {
        std::ofstream("old.txt") << "old contents\n";
    }
    MSG_CAPTURE capture;
    // Opening a FIFO for writing normally blocks until a reader appears, so a lost check would
    // show as a hanging test rather than a failed one.
    EXPECT_EQ(RUVE_OPEN_OUTPUT_FILE("fifo.txt", false, "fp"), nullptr);
    EXPECT_EQ(RUVE_OPEN_OUTPUT_FILE("no_such_folder/x.txt", false, "fp"), nullptr);
    FILE* out = RUVE_OPEN_OUTPUT_FILE("old.txt", false, "fp");
    ASSERT_NE(out, nullptr);
    std::fputs("new\n", out);
    std::fclose(out);
    EXPECT_EQ(read_lines("old.txt"), std::vector<std::string>{"new"});
    // The FIFO is reported under its file name, the path that cannot be created under the caller's
    // text "fp". A total of two means the regular file caused no report.
    EXPECT_EQ(capture.internal_error_count("fifo.txt: not a regular file"), 1);
    EXPECT_EQ(capture.internal_error_count("fp"), 1);
    EXPECT_EQ(capture.internal_errors().size(), 2u);
    struct stat st {};
    // The refused FIFO must still be there, neither removed nor replaced by a regular file.
    ASSERT_EQ(::stat("fifo.txt", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Timing-estimator ids hash to key x 16777619 (32-bit wrapping), and a table
// keyed by them places every key in bucket hash mod bucket count.
TEST(RuveKeyOperations, TimingIteIdsHashByTheirProduct) {
    struct CASE {
        int key;
        unsigned int hash;
    };
    // Negative keys wrap as unsigned: -1 gives 4294967296 - 16777619 = 4278189677. For 2147483647
    // the product wraps to 2147483648 - 16777619 = 2130706029.
    const CASE cases[] = {{0, 0u},          {1, 16777619u},           {2, 33555238u},
                          {1000, 3892717112u}, {-1, 4278189677u}, {2147483647, 2130706029u}};
    for (const CASE& c : cases) EXPECT_EQ(RUVE_TIMING_ITE_ID_OPS::hash(c.key), c.hash) << c.key;
    EXPECT_TRUE(RUVE_TIMING_ITE_ID_OPS::equal(7, 7));
    EXPECT_FALSE(RUVE_TIMING_ITE_ID_OPS::equal(7, -7));

    VTL_HASH_LITE<int, int, RUVE_TIMING_ITE_ID_OPS> table;
    for (int k = -20; k < 300; ++k) EXPECT_TRUE(table.insert(k, 3 * k));
    // A duplicate key is refused and the stored value stays: the loop below still expects 15 for
    // key 5, not 0.
    EXPECT_FALSE(table.insert(5, 0));
    EXPECT_TRUE(table.erase(-20));
    // Keys -20 to 299 make 320 entries, less the one erased.
    EXPECT_EQ(table.size(), 319u);
    for (int k = -19; k < 300; ++k) {
        ASSERT_NE(table.lookup(k), nullptr) << k;
        EXPECT_EQ(*table.lookup(k), 3 * k);
    }
    // The walk visits buckets in ascending order: bucket of each key from its hash.
    unsigned int last_bucket = 0;
    int visited = 0;
    for (auto it = table.begin(); it != table.end(); ++it, ++visited) {
        const unsigned int bucket = RUVE_TIMING_ITE_ID_OPS::hash(it.key()) % table.bucket_count();
        // Equal buckets are allowed, because several keys may share one.
        EXPECT_GE(bucket, last_bucket) << it.key();
        last_bucket = bucket;
    }
    // Together with the size check, this catches a walk that skips entries or visits some twice.
    EXPECT_EQ(visited, 319);
}
