// The test harness's iteration on the latches of examples/latches_dorrel.cdb:
// the draws of the latch scrambling (from a fresh API of seed 1, whose first
// draw is 2891336454), the input swap that keeps a latch's function, a latch
// with no driven input, and the five actions of one iteration in order.  The
// simulator does not model latches: rows compare masks and connections.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "suite/cdb/cdb_lutmask.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cut/cut.h"
#include "tests/ruve/ruve_util_test_support.h"
#include "tests/scoped_temp_cwd.h"

using namespace ruve_test;
using namespace ruve_util_test;

namespace {

// The example on a fresh engine; latches not named in `keep` stop being
// latches, so that a row scrambles just the ones it names.
struct LATCHES {
    explicit LATCHES(const std::vector<std::string>& keep = {"lat_cp", "lat_de", "lat_ten", "lat_nd"}) : cwd(true) {
        std::string error;
        std::unique_ptr<CDB_ATOM_NETLIST> netlist =
            cdb_load_netlist(std::string(PHYSOPT_SOURCE_DIR) + "/examples/latches_dorrel.cdb", &error);
        if (!netlist) {
            ADD_FAILURE() << error;
            return;
        }
        for (CDB_ATOM_NODE* node : *netlist) {
            if (!cut_get_atom_latch_info(node)) continue;
            bool kept = false;
            for (const std::string& name : keep) kept = kept || name == node->get_instance_name()->get_hpath_to_root();
            if (!kept) cut_set_atom_latch_info(node, nullptr);
        }
        compile.reset(new RUVE_HOST_COMPILE(27, netlist.release()));
        env = compile->create_env();
        api = api_of(env);
        if (!api) ADD_FAILURE() << "no engine";
    }
    CDB_ATOM_NETLIST* netlist() const { return compile->get_netlist(); }
    CDB_ATOM_NODE* atom(const std::string& name) const {
        for (CDB_ATOM_NODE* node : *netlist())
            if (node->get_instance_name() && node->get_instance_name()->get_hpath_to_root() == name) return node;
        return nullptr;
    }
    std::string text() const {
        std::string out, error;
        EXPECT_TRUE(cdb_netlist_to_text(*netlist(), &out, &error)) << error;
        return out;
    }
    physopt_test::SCOPED_TEMP_CWD cwd;
    std::unique_ptr<RUVE_HOST_COMPILE> compile;
    RUVE_HOST_ENV* env = nullptr;
    RUVE_API* api = nullptr;
};

// The API's state after `draws` draws from the seed-1 state.
uint64_t state_after(int draws) {
    RANDOM_SEQUENCE random(1);
    uint64_t state = 1;
    for (int k = 0; k < draws; ++k) state = random.next();
    return state;
}

int count_of(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const std::string& line : lines) n += line.compare(0, prefix.size(), prefix) == 0;
    return n;
}

TEST(RuveUtilHarness, NoOperationsDrawFiveTimesAMovePerLatch) {
    LATCHES f({"lat_cp", "lat_de"});
    ASSERT_TRUE(f.api);
    ASSERT_EQ(state_after(1) % 8, 6u);
    ASSERT_EQ(state_after(32), 7360753330003106657ull);
    const std::string before = f.text();
    MSG_CAPTURE capture;
    UTIL_RUN run(f.api, "REG_TEST_LATCH_LEG=1:LLT_DEFAULT_NO_OPS=1");
    EXPECT_EQ(run.util->do_iter(), 2);
    // 6 moves (1 + 30 draws), then 1 move (1 + 5 draws).
    EXPECT_EQ(state_after(37), 5643700796736261922ull);
    EXPECT_EQ(f.api->random_int(), RANDOM_SEQUENCE(5643700796736261922ull).next());
    EXPECT_TRUE(f.text() == before);
    const int* covered = run.util->get_llt_latch_types_covered();
    int total = 0;
    for (int k = 0; k < LLT_LATCH_TYPE_ARRAY_SIZE; ++k) total += covered[k];
    EXPECT_EQ(total, 2);
    EXPECT_EQ(covered[4 + 8 + 16 + 32 + 64], 1);  // clear and preset active high, clear dominant
    EXPECT_EQ(covered[1 + 2], 1);                 // enable active high
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

TEST(RuveUtilHarness, ASwapMovesTheDataAndKeepsTheFunction) {
    LATCHES f({"lat_de"});
    ASSERT_TRUE(f.api);
    CDB_ATOM_NODE* latch = f.atom("lat_de");
    ASSERT_NE(latch, nullptr);
    ASSERT_EQ(state_after(2) % 6, 1u);  // B, undriven: drawn again
    ASSERT_EQ(state_after(3) % 6, 0u);
    ASSERT_EQ(state_after(4) % 6, 1u);
    CDB_LUTMASK expected(6, latch->get_lutmask().get_value());
    expected.switch_inputs(0, 1);
    CDB_ATOM_OTERM* data = latch->get_input_term_by_type(DB_DATA_A)->get_source();
    MSG_CAPTURE capture;
    TRACE_CAPTURE trace;
    UTIL_RUN run(f.api, "REG_TEST_LATCH_LEG=1:LLT_NUM_MOVES=1:LLT_RAND_NUM_MOVES=0");
    EXPECT_EQ(run.util->do_iter(), 1);
    EXPECT_EQ(f.api->random_int(), RANDOM_SEQUENCE(state_after(7)).next());
    EXPECT_EQ(trace.lines_starting_with("LATCH:"),
              std::vector<std::string>{"LATCH: Swapping latch " + std::to_string(latch->get_id()) + " inputs (0 <-> 1)"});
    EXPECT_EQ(latch->get_input_term_by_type(DB_DATA_B)->get_source(), data);
    EXPECT_FALSE(RUVE_NET_UTIL::is_connected(latch, DB_DATA_A));
    EXPECT_EQ(latch->get_lutmask().get_value(), expected.get_value());
    // The same function: D ? data : C, data now on B.
    for (uint64_t v = 0; v < 64; ++v) {
        const bool d = (v >> 3) & 1, b = (v >> 1) & 1, c = (v >> 2) & 1;
        EXPECT_EQ((expected.get_value() >> v) & 1, uint64_t(d ? b : c)) << v;
    }
    EXPECT_EQ(cut_get_atom_latch_info(latch)->get_enable_port(), DB_DATA_D);
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

TEST(RuveUtilHarness, MoveCountsAndLatchesThatCannotMove) {
    struct ROW {
        const char* what;
        const char* latch;
        const char* parameters;
        int draws;            // -1: not checked
        bool unchanged;
        int scrambled;        // the iteration's count
        std::vector<std::string> warnings;
    };
    // A latch with no driven input has nothing the test can move: it is named
    // in a warning, draws nothing and stays as it is.
    const std::string no_driven_input =
        "The netlist test harness's latch test skips latch lat_nd: none of its LUT inputs is driven by a signal; the "
        "latch is left as it is";
    const ROW rows[] = {
        {"a drawn count of 0", "lat_de", "REG_TEST_LATCH_LEG=1:LLT_NUM_MOVES=2", 1, true, 1, {}},
        {"no moves", "lat_de", "REG_TEST_LATCH_LEG=1:LLT_NUM_MOVES=0", 0, true, 1, {}},
        {"a dominance switch with an enable", "lat_de",
         "REG_TEST_LATCH_LEG=1:LLT_DEFAULT_NO_OPS=1:LLT_PROB_DOM_SWITCH=1:LLT_NUM_MOVES=1:LLT_RAND_NUM_MOVES=0", 5, true,
         1, {}},
        {"no driven input", "lat_nd", "REG_TEST_LATCH_LEG=1:LLT_NUM_MOVES=2:LLT_RAND_NUM_MOVES=0", 0, true, 0,
         {no_driven_input}},
        {"no driven input, every move drawn with probability 1", "lat_nd",
         "REG_TEST_LATCH_LEG=1:LLT_NUM_MOVES=40:LLT_PROB_CLR_REMOVE=1:LLT_PROB_PRS_REMOVE=1:LLT_PROB_DOM_SWITCH=1", 0,
         true, 0, {no_driven_input}},
    };
    ASSERT_EQ(state_after(1) % 2, 0u);
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.what);
        LATCHES f({row.latch});
        ASSERT_TRUE(f.api);
        const std::string before = f.text();
        MSG_CAPTURE capture;
        TRACE_CAPTURE trace;
        UTIL_RUN run(f.api, row.parameters);
        EXPECT_EQ(run.util->do_iter(), row.scrambled);
        if (row.draws >= 0) {
            EXPECT_EQ(f.api->random_int(), RANDOM_SEQUENCE(state_after(row.draws)).next());
        }
        if (row.unchanged) {
            EXPECT_TRUE(f.text() == before);
        }
        EXPECT_EQ(count_of(trace.lines(), "LATCH: Swapping"), 0);
        EXPECT_EQ(count_of(trace.lines(), "LLT: latch type for node"), row.scrambled);
        EXPECT_EQ(warning_texts(capture), row.warnings);
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
}

TEST(RuveUtilHarness, OneIterationRunsTheFiveActionsInOrder) {
    LATCHES f;
    ASSERT_TRUE(f.api);
    f.api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f, false, false,
                                                                                    false);
    CDB_ATOM_NODE* protected_lut = f.atom("t_and");
    ASSERT_NE(protected_lut, nullptr);
    f.env->protect_oterm(protected_lut->get_output_term_by_type(DB_COMB_OUT), 34);
    MSG_CAPTURE capture;
    TRACE_CAPTURE trace;
    SCOPED_UTIL_SPY spy(f.api);
    {
        UTIL_RUN run(f.api, "DUMP_TIMING=1:REG_TEST_LATCH_LEG=1:REG_TEST_MIG_LATCH=1:BREAK=3:BREAK_DONT_TOUCH=1");
        EXPECT_EQ(run.util->do_iter(), 3 + 4 + 3 + 1);
    }
    const std::vector<std::string> lines = trace.lines();
    // The actions' first lines, in order.
    std::vector<std::string> order;
    for (const std::string& line : lines) {
        for (const char* first : {"NODE: ", "Logging Latch: ", "Randomlly swapping", "RUVE_UTIL is intentionally"})
            if (line.compare(0, std::string(first).size(), first) == 0 && (order.empty() || order.back() != first))
                order.push_back(first);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"NODE: ", "Logging Latch: ", "Randomlly swapping",
                                               "RUVE_UTIL is intentionally"}));
    EXPECT_EQ(count_of(lines, "NODE: "), 4);
    EXPECT_EQ(count_of(lines, "Randomlly swapping"), 3);
    const std::vector<std::string> calls = spy.spy().names();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "log_store_node_info"), 4);
    // The legalizer's stored and derived ids, and the stored id's cell name.
    CDB_ATOM_NODE* latch = f.atom("lat_cp");
    ASSERT_NE(latch, nullptr);
    const int stored = f.api->get_stored_mx_id(latch);
    const std::string expected = "NODE: " + std::to_string(latch->get_id()) + " --- LATCH MX_ID: " +
                                 std::to_string(stored) + " --- NAME: " + f.api->get_device_mx_info()->get_cell_name(stored) +
                                 " --- MX_ID: " + std::to_string(f.api->get_mx_id_from_atom_properties(latch));
    EXPECT_EQ(count_of(lines, expected), 1) << expected;
    // The latch with no driven input is named once and left out of the scrambling.
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    EXPECT_EQ(warning_texts(capture),
              std::vector<std::string>{"The netlist test harness's latch test skips latch lat_nd: none of its LUT "
                                       "inputs is driven by a signal; the latch is left as it is"});
}

// The harness's removals on lat_ecp (Q = F ? 0 : E ? 1 : D ? A : C), each
// drawn with probability 1: the removed inputs are disconnected, the latch
// information drops them, and the latch computes, for every input and state,
// the function of the same latch with the removed controls inactive.  The
// suite's simulator refuses latches (they are combinational loops), so the
// function is checked on the latch itself, over all 64 assignments.
TEST(RuveUtilHarness, RemovalsOnALatchWithEnableClearAndPreset) {
    struct ROW {
        const char* what;
        const char* parameters;
        std::vector<std::string> removals;  // the trace lines, "%d" the atom id
        std::vector<DB_INPUT_PORT_TYPE> removed;
        bool clear, preset, enable;  // the controls left
    };
    const ROW rows[] = {
        {"clear", "LLT_PROB_CLR_REMOVE=1:LLT_NUM_MOVES=1", {"LATCH: Removing latch %d clear port 5"}, {DB_DATA_F},
         false, true, true},
        {"preset", "LLT_PROB_PRS_REMOVE=1:LLT_NUM_MOVES=1", {"LATCH: Removing latch %d preset port 4"}, {DB_DATA_E},
         true, false, true},
        {"clear and preset", "LLT_PROB_CLR_REMOVE=1:LLT_PROB_PRS_REMOVE=1:LLT_NUM_MOVES=2",
         {"LATCH: Removing latch %d preset port 4", "LATCH: Removing latch %d clear port 5"}, {DB_DATA_E, DB_DATA_F},
         false, false, true},
        {"data and enable", "LLT_PROB_DATA_EN_REMOVE=1:LLT_NUM_MOVES=1", {"LATCH: Removing latch %d data and enable ports"},
         {DB_DATA_A, DB_DATA_D}, true, true, false},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.what);
        LATCHES f({"lat_ecp"});
        ASSERT_TRUE(f.api);
        CDB_ATOM_NODE* latch = f.atom("lat_ecp");
        ASSERT_NE(latch, nullptr);
        MSG_CAPTURE capture;
        TRACE_CAPTURE trace;
        UTIL_RUN run(f.api, std::string("REG_TEST_LATCH_LEG=1:LLT_DEFAULT_NO_OPS=1:LLT_RAND_NUM_MOVES=0:") +
                                row.parameters);
        EXPECT_EQ(run.util->do_iter(), 1);
        std::vector<std::string> expected;
        for (std::string line : row.removals)
            expected.push_back(line.replace(line.find("%d"), 2, std::to_string(latch->get_id())));
        EXPECT_EQ(trace.lines_starting_with("LATCH: Removing"), expected);
        for (DB_INPUT_PORT_TYPE port : row.removed) EXPECT_FALSE(RUVE_NET_UTIL::is_connected(latch, port)) << port;
        const CDB_ATOM_LATCH_INFO* info = cut_get_atom_latch_info(latch);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->get_clear_port(), row.clear ? DB_DATA_F : DB_MAX_INPUT_PORT_TYPE);
        EXPECT_EQ(info->get_preset_port(), row.preset ? DB_DATA_E : DB_MAX_INPUT_PORT_TYPE);
        EXPECT_EQ(info->get_enable_port(), row.enable ? DB_DATA_D : DB_MAX_INPUT_PORT_TYPE);
        const uint64_t mask = latch->get_lutmask().get_value();
        for (uint64_t v = 0; v < 64; ++v) {
            const bool a = v & 1, c = (v >> 2) & 1, d = (v >> 3) & 1, e = (v >> 4) & 1, f_ = (v >> 5) & 1;
            const bool q = row.clear && f_ ? false : row.preset && e ? true : row.enable && d ? a : c;
            EXPECT_EQ((mask >> v) & 1, uint64_t(q)) << v;
        }
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
}

}  // namespace
