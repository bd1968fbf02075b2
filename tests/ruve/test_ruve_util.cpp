// The netlist test harness: parameters and their traces, the project check,
// the KILL action, circuit breaking against the API's predicted random
// sequence, the don't-touch violation and the break-count bookkeeping.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_chip_map.h"
#include "suite/sim/sim.h"
#include "tests/ruve/ruve_algorithm_test_support.h"
#include "tests/ruve/ruve_util_test_support.h"

using namespace ruve_test;
using namespace ruve_util_test;

namespace {

// Five LUTs: y1 has one input, the other four two or three.
const char* const k_five_luts =
    ".model brk\n.inputs a b c d e\n.outputs y1 y2 y3 y4 y5\n"
    ".names a y1\n0 1\n"
    ".names a b y2\n11 1\n"
    ".names b c d y3\n111 1\n"
    ".names a c y4\n10 1\n"
    ".names d e y5\n01 1\n"
    ".end\n";

// Two LUTs with two inputs each, and one with a single input.
const char* const k_two_luts =
    ".model two\n.inputs a b c\n.outputs y1 y2 y3\n"
    ".names a y1\n0 1\n"
    ".names a b y2\n10 1\n"
    ".names b c y3\n11 1\n"
    ".end\n";

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Starting the search at 0 lets rfind match at position 0 alone, so this is a starts-with test
// that does not scan the rest of the line.
bool has_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0) return true;
    return false;
}

// The getters are read while the harness lives, the trace lines after it is gone. The rows with
// KILL=0, DUMP_TIMING=no, REG_TEST_MIG_LATCH=0 and BREAK_DONT_TOUCH=0 expect their flags set: for
// these keys presence counts, not the value.
TEST(RuveUtilParameters, TableOfKeys) {
    struct CASE {
        const char* text;
        std::vector<std::string> lines;    // written
        std::vector<std::string> absent;   // prefixes not written
        bool dump_timing, kill, latch_leg, mig_latch, break_dont_touch;
        // BREAK=abc expects to_break 0 together with the "will attempt to break" line: text that
        // is no number counts as 0 nodes, but the key still counts as given.
        int seed, to_break;
    } cases[] = {
        {"",
         {"FSYN UTIL setting RAND SEED to: 1 "},
         {"FSYN UTIL LLT", "RUVE_UTIL will attempt", "FSYN UTIL will", "FSYN UTIL run", "FSYN UTIL running",
          "Project name"},
         false, false, false, false, false, 1, 0},
        {"KILL=0", {"FSYN UTIL will KILL itself at the end"}, {}, false, true, false, false, false, 1, 0},
        {"REG_TEST_LATCH_LEG=1:LLT_RAND_NUM_MOVES=2",
         {"FSYN UTIL run the REG_TEST LATCH LEGALIZER routine", "FSYN UTIL LLT: is not using random number of moves",
          "FSYN UTIL LLT: 8 moves per latch", "FSYN UTIL LLT: probability of port swap = 1.000",
          "FSYN UTIL LLT: probablity of clr remove = 0.100"},
         {},
         false, false, true, false, false, 1, 0},
        {"REG_TEST_LATCH_LEG=1:LLT_DEFAULT_NO_OPS=1:LLT_PROB_CLR_REMOVE=0.5:LLT_NUM_MOVES=-3",
         {"FSYN UTIL LLT: is using random number of moves", "FSYN UTIL LLT: -3 moves per latch",
          "FSYN UTIL LLT: probability of port swap = 0.000", "FSYN UTIL LLT: probablity of clr remove = 0.500",
          "FSYN UTIL LLT: probability of prs remove = 0.000",
          "FSYN UTIL LLT: probability of data enable remove = 0.000",
          "FSYN UTIL LLT: probability of dominance switch = 0.000"},
         {},
         false, false, true, false, false, 1, 0},
        // The LLT_ keys count only with the latch-legalizer test.
        {"LLT_RAND_NUM_MOVES=2:LLT_NUM_MOVES=3", {}, {"FSYN UTIL LLT"}, false, false, false, false, false, 1, 0},
        {"BREAK=abc", {"RUVE_UTIL will attempt to break the functionality of 0 nodes in this circuit."}, {},
         false, false, false, false, false, 1, 0},
        {"DUMP_TIMING=no:RAND_SEED=42:REG_TEST_MIG_LATCH=0:BREAK=3:BREAK_DONT_TOUCH=0",
         {"FSYN UTIL running in DUMP TIMING mode", "FSYN UTIL setting RAND SEED to: 42 ",
          "FSYN UTIL run the REG_TEST MIGRATE ALL LATCHES routine",
          "RUVE_UTIL will attempt to break the functionality of 3 nodes in this circuit.",
          "FSYN UTIL will attempt to break some dont touch rules."},
         {},
         true, false, false, true, true, 42, 3},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        SCOPED_TEMP_CWD cwd;
        UTIL_COMPILE f(12, k_two_luts);
        ASSERT_TRUE(f.ok());
        // Both captures must be in place before the harness is built and must outlive it, because
        // it writes trace lines on construction and on destruction.
        MSG_CAPTURE capture;
        TRACE_CAPTURE trace;
        {
            // The inner block ends the harness's life before the trace is read. Without it the
            // Destroyed line and the KILL error would not be there yet.
            UTIL_RUN run(f.api, c.text);
            const RUVE_UTIL& u = *run.util;
            EXPECT_FALSE(u.is_placeholder());  // the run queue runs it
            EXPECT_EQ(u.get_dump_timing(), c.dump_timing);
            EXPECT_EQ(u.get_kill(), c.kill);
            EXPECT_EQ(u.get_reg_test_latch_leg(), c.latch_leg);
            EXPECT_EQ(u.get_reg_test_mig_latch(), c.mig_latch);
            EXPECT_EQ(u.get_break_dont_touch(), c.break_dont_touch);
            EXPECT_EQ(u.get_rand_seed(), c.seed);
            EXPECT_EQ(u.get_num_nodes_to_break(), c.to_break);
            // The coverage array exists just in the rows that turn on the latch-legalizer test.
            // Elsewhere the getter gives null, so the loop below has to stay behind the flag.
            EXPECT_EQ(u.get_llt_latch_types_covered() != nullptr, c.latch_leg);
            if (c.latch_leg) {
                // No iteration has run, so the counts must still be at zero.
                for (int i = 0; i < LLT_LATCH_TYPE_ARRAY_SIZE; ++i) EXPECT_EQ(u.get_llt_latch_types_covered()[i], 0);
            }
        }
        const std::vector<std::string> lines = trace.lines();
        // Whole lines are compared, blanks included: the default seed line, for one, ends in a
        // space after the 1.
        EXPECT_TRUE(has_line(lines, "RUVE_UTIL Created."));
        EXPECT_TRUE(has_line(lines, "RUVE_UTIL Destroyed"));
        for (const std::string& line : c.lines) EXPECT_TRUE(has_line(lines, line)) << line;
        for (const std::string& prefix : c.absent) EXPECT_FALSE(has_prefix(lines, prefix)) << prefix;
        // The coverage report comes with the latch-legalizer test only.
        EXPECT_EQ(has_line(lines, "LLT: latch types covered"), c.latch_leg);
        // KILL shows up as one internal error once the harness is destroyed; a row without the key
        // must raise none.
        EXPECT_EQ(capture.internal_errors().size(), c.kill ? 1u : 0u);
        EXPECT_TRUE(capture.messages().empty());
        cwd.remove_contents();
    }
}

// The first harness gets values marked unset and must fill them in; the second gets real values
// and must leave them alone, apart from the one still unset.
TEST(RuveUtilParameters, PassDefaultsFillOnlyUnsetValues) {
    UTIL_COMPILE f(6, k_two_luts);
    ASSERT_TRUE(f.ok());
    UTIL_RUN run(f.api, "");
    // -1 marks a value as unset, for the flags and the floating-point figure too.
    int np = -1, ni = -1, hci = -1;
    e_ALGO_BOOL icp = -1, restore = -1;
    double fom = -1.0;
    run.util->init_algo(np, icp, fom, restore);
    run.util->start_pass(0, ni, hci);
    EXPECT_EQ(np, 1);
    EXPECT_EQ(icp, 0);
    EXPECT_EQ(fom, -999999.0);
    EXPECT_EQ(restore, 1);
    EXPECT_EQ(ni, 1);
    // hci follows ni when it is unset. Here ni has just been filled with 1, so this 1 looks like a
    // plain default; the second half of the test tells the two apart.
    EXPECT_EQ(hci, 1);
    // Without the SRT key the threshold is 0.125, which a double holds exactly, so a plain
    // equality is enough. The 0.3 below is not exact and is compared with a tolerance.
    EXPECT_EQ(run.util->get_slack_ratio_threshold(), 0.125);

    UTIL_RUN given(f.api, "SRT=0.3");
    // 0 is a real value for restore, not an unset one: it must come back as 0 and not as the
    // default 1.
    np = 4, icp = 1, fom = 2.5, restore = 0, ni = 6, hci = -1;
    given.util->init_algo(np, icp, fom, restore);
    given.util->start_pass(0, ni, hci);
    EXPECT_EQ(np, 4);
    EXPECT_EQ(icp, 1);
    EXPECT_EQ(fom, 2.5);
    EXPECT_EQ(restore, 0);
    EXPECT_EQ(ni, 6);
    // hci came in as -1 and ni as 6, so hci takes 6, not the 1 seen above.
    EXPECT_EQ(hci, 6);
    EXPECT_DOUBLE_EQ(given.util->get_slack_ratio_threshold(), 0.3);
    EXPECT_EQ(run.util->get_shortname(), "UTIL");
}

// "To" is a leading part of "Top" and still counts as a different project: the names are compared
// over their full length, with case ignored.
TEST(RuveUtilProject, CheckProjectIgnoresCaseAndGoesOnWhenItDiffers) {
    struct CASE {
        const char* required;
        int errors;
    } cases[] = {{"top", 0}, {"TOP", 0}, {"Top", 0}, {"other", 1}, {"To", 1}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.required);
        UTIL_COMPILE f(12, k_two_luts);
        ASSERT_TRUE(f.ok());
        f.env->get_cmp()->set_name_string("Top");
        MSG_CAPTURE capture;
        TRACE_CAPTURE trace;
        // BREAK=2 rides along to show that the keys after a failed project check are still read.
        UTIL_RUN run(f.api, std::string("CHECK_PROJECT=") + c.required + ":BREAK=2");
        EXPECT_EQ(capture.count_id("ECSYN_FSYN_INVALID_OPTIMIZATION_SIGNATURE_CIRCUIT_MATCH"), c.errors);
        // The total equals the count of that one message, so the check brings no other message
        // with it.
        EXPECT_EQ(int(capture.messages().size()), c.errors);
        EXPECT_EQ(run.util->get_num_nodes_to_break(), 2);  // construction went on
        const std::vector<std::string> lines = trace.lines();
        EXPECT_TRUE(has_line(lines, "Project name: Top"));
        // The required name is traced as it was written in the parameters, so "TOP" stays in
        // capitals although it matches.
        EXPECT_TRUE(has_line(lines, std::string("Required name: ") + c.required));
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

// The harness is destroyed by hand here, so that the trace can be measured right after its
// destructor returns.
TEST(RuveUtilProject, KillReportsAfterTheDestroyedLine) {
    UTIL_COMPILE f(12, k_two_luts);
    ASSERT_TRUE(f.ok());
    MSG_CAPTURE capture;
    TRACE_CAPTURE trace;
    size_t lines_at_kill = 0;
    {
        UTIL_RUN run(f.api, "KILL=1");
        // Construction with KILL must not report anything yet; the error belongs to destruction.
        EXPECT_TRUE(capture.internal_errors().empty());
        run.util.reset();
        lines_at_kill = trace.lines().size();
    }
    ASSERT_EQ(capture.internal_errors().size(), 1u);
    EXPECT_EQ(capture.internal_errors()[0].condition, "RUVE_UTIL is KILLING Veltrane... right...  NOW ! ! ! ! ");
    const std::vector<std::string> lines = trace.lines();
    // The index below is lines_at_kill - 1 on an unsigned type, which would wrap to a huge value
    // if the trace were empty.
    ASSERT_GE(lines_at_kill, 1u);
    // The Destroyed line is the last one in the trace when the destructor returns, so KILL adds no
    // trace line after it.
    EXPECT_EQ(lines[lines_at_kill - 1], "RUVE_UTIL Destroyed");
}

// LLT_NUM_MOVES is an exclusive upper bound for a random draw unless LLT_RAND_NUM_MOVES=0 makes it
// the fixed count. A bound of 0 or below gives 0 moves and must not touch the generator.
TEST(RuveUtilParameters, MovesPerLatch) {
    struct CASE {
        const char* text;
        int moves;   // -1: the predicted random value
        bool draws;
    } cases[] = {{"REG_TEST_LATCH_LEG=1:LLT_NUM_MOVES=8:LLT_RAND_NUM_MOVES=0", 8, false},
                 {"REG_TEST_LATCH_LEG=1:LLT_NUM_MOVES=8", -1, true},
                 {"REG_TEST_LATCH_LEG=1:LLT_NUM_MOVES=0", 0, false},
                 {"REG_TEST_LATCH_LEG=1:LLT_NUM_MOVES=-3", 0, false},
                 {"REG_TEST_LATCH_LEG=1:LLT_NUM_MOVES=-3:LLT_RAND_NUM_MOVES=0", 0, false}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        UTIL_COMPILE f(12, k_two_luts);
        ASSERT_TRUE(f.ok());
        MSG_CAPTURE capture;
        UTIL_RUN run(f.api, c.text);
        for (int round = 0; round < 3; ++round) {
            // The state is read again in each round, since the previous round may have drawn; the
            // prediction has to start from where the API stands now.
            const uint64_t state = f.api->m_random_state;
            RANDOM_SEQUENCE random(state);
            // The draw is reduced modulo 8 and so gives 0 to 7. From state 1 the first draw is
            // 2891336454, which leaves 6 moves.
            const int expected = c.moves >= 0 ? c.moves : int(random.next() % 8u);
            const int moves = run.util->llt_moves_for_next_latch();
            EXPECT_EQ(moves, expected);
            // 8 is reachable as the fixed count, while a drawn count ends at 7, so 9 bounds both.
            EXPECT_LT(moves, 9);
            // The state must move in the drawing row and stay put in the others. A stray draw
            // would shift the random choices that follow it.
            EXPECT_EQ(f.api->m_random_state != state, c.draws);
        }
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

// ---------------------------------------------------------------------------
// Circuit breaking
// ---------------------------------------------------------------------------

struct SOURCES {
    // Input terms paired with the source they had when the snapshot was taken, null if there was
    // none. Breaking rewires terms without replacing them, so the same pointers can be asked for
    // their new source afterwards.
    std::vector<std::pair<CDB_ATOM_ITERM*, CDB_ATOM_OTERM*>> terms;
    uint64_t mask;
};

// Every term's source and the mask of each LUT.
std::vector<SOURCES> snapshot(const UTIL_COMPILE& f) {
    std::vector<SOURCES> out;
    for (CDB_ATOM_NODE* node : *f.netlist()) {
        // Nodes that are not LUTs are left out, so the comparison made from this snapshot says
        // nothing about them.
        if (!f.api->m_fsyn_net_util->is_lut(node)) continue;
        SOURCES s;
        for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
            if (iterm) s.terms.push_back({iterm, iterm->get_source()});
        s.mask = node->get_lutmask(0).get_value();
        out.push_back(s);
    }
    return out;
}

// The expected swaps are worked out first from a chosen generator state, then the harness runs
// from that same state, and connections, logged edits and trace are held against the prediction.
TEST(RuveUtilBreak, SwapsThePredictedPairsOfTheFirstEligibleLuts) {
    for (int family : {6, 12}) {
        SCOPED_TRACE("family " + std::to_string(family));
        UTIL_COMPILE f(family, k_five_luts);
        ASSERT_TRUE(f.ok());
        // A generator state that draws one equal pair (the term then goes
        // back to its own source), on the three-input LUT: the low bit of
        // the generator alternates, so a two-input LUT never draws one.
        uint64_t state = 1;
        std::vector<EXPECTED_SWAP> swaps;
        // The search tries states from 1 upwards and stops at the first whose three predicted
        // swaps include one with a and b the same term.
        for (; state < 1000; ++state) {
            swaps = predict_swaps(f.api, 3, state);
            ASSERT_EQ(swaps.size(), 3u);
            if (std::any_of(swaps.begin(), swaps.end(), [](const EXPECTED_SWAP& w) { return w.a == w.b; })) break;
        }
        // Reaching 1000 means that no state gave an equal pair, and the case the search is for
        // would go untested.
        ASSERT_LT(state, 1000u);
        // The prediction holds only if nothing draws between here and break_circuit, and that
        // includes building the harness.
        f.api->m_random_state = state;
        // Taken before the run, as the sources are overwritten by the swaps.
        const std::vector<SOURCES> before = snapshot(f);

        MSG_CAPTURE capture;
        SCOPED_UTIL_SPY spy(f.api);
        TRACE_CAPTURE trace;
        UTIL_RUN run(f.api, "BREAK=3");
        EXPECT_EQ(run.util->break_circuit(), 3);
        EXPECT_EQ(run.util->get_num_nodes_to_break(), 0);

        // Each broken LUT has its pair exchanged; every other term and every
        // mask is as it was.
        for (const SOURCES& s : before) {
            for (const auto& t : s.terms) {
                // A term outside the pairs keeps its old source. For an equal pair both tests
                // below hit the same term, and source_a and source_b are the same, so it also ends
                // where it began.
                CDB_ATOM_OTERM* expected = t.second;
                for (const EXPECTED_SWAP& w : swaps) {
                    if (t.first == w.a) expected = w.source_b;
                    if (t.first == w.b) expected = w.source_a;
                }
                EXPECT_EQ(t.first->get_source(), expected) << RUVE_LOG_SPY::describe(t.first);
                // Having a source must agree with is_connected, so a term that was given one back
                // may not still report itself as open.
                EXPECT_TRUE(t.first->is_connected() || !expected);
            }
            // The snapshot keeps terms and not the node, so the LUT is reached through its first
            // term.
            EXPECT_EQ(s.terms.empty() ? 0 : s.terms[0].first->get_my_node()->get_lutmask(0).get_value(), s.mask);
        }
        // The edits of each LUT: a then b disconnected, source a to b, then
        // source b to a (each logged).
        std::vector<std::string> expected_calls;
        for (const EXPECTED_SWAP& w : swaps) {
            expected_calls.push_back("log_remove_connection(" + RUVE_LOG_SPY::describe(w.a) + ")");
            // The edit wrapper logs no disconnection of a term already open.
            if (w.b != w.a) expected_calls.push_back("log_remove_connection(" + RUVE_LOG_SPY::describe(w.b) + ")");
            expected_calls.push_back("log_add_connection(" + RUVE_LOG_SPY::describe(w.source_a) + ", " +
                                     RUVE_LOG_SPY::describe(w.b) + ")");
            expected_calls.push_back("log_add_connection(" + RUVE_LOG_SPY::describe(w.source_b) + ", " +
                                     RUVE_LOG_SPY::describe(w.a) + ")");
        }
        // The full sequence is compared, so order counts and an extra edit fails the test. A pair
        // of two different terms takes four calls and the equal pair three: 4 + 4 + 3 = 11.
        EXPECT_EQ(spy.calls(), expected_calls);
        const std::vector<std::string> lines = trace.lines();
        EXPECT_TRUE(has_line(lines, "FSY_UTIL is attempting to break 3 nodes in the circuit."));
        EXPECT_TRUE(has_line(lines, "RUVE_UTIL Successfully swapped inputs on 3 nodes."));
        for (const EXPECTED_SWAP& w : swaps)
            EXPECT_TRUE(has_line(lines, "Randomlly swapping two inputs in atom " + std::to_string(w.node->get_id()) + "."));
        // The one-input LUT was passed over without a trace line.
        EXPECT_EQ(trace.lines_starting_with("Randomlly swapping").size(), 3u);

        // The count is used up: a second call breaks nothing and draws nothing.
        const uint64_t after = f.api->m_random_state;
        EXPECT_EQ(run.util->break_circuit(), 0);
        EXPECT_EQ(f.api->m_random_state, after);
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

// The netlist has two LUTs that can be broken, so BREAK=5 is used up as 5 - 2 = 3, 3 - 2 = 1, 1 -
// 1 = 0, and a fourth call finds nothing left to do. LUTs broken by an earlier call are eligible
// again.
TEST(RuveUtilBreak, CountCarriesOverCalls) {
    UTIL_COMPILE f(6, k_two_luts);
    ASSERT_TRUE(f.ok());
    MSG_CAPTURE capture;
    TRACE_CAPTURE trace;
    UTIL_RUN run(f.api, "BREAK=5");
    const int expected[][2] = {{2, 3}, {2, 1}, {1, 0}, {0, 0}};  // broken, left
    for (const auto& e : expected) {
        EXPECT_EQ(run.util->break_circuit(), e[0]);
        EXPECT_EQ(run.util->get_num_nodes_to_break(), e[1]);
    }
    EXPECT_TRUE(has_line(trace.lines(), "RUVE_UTIL Successfully swapped inputs on 2 nodes."));
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveUtilBreak, NoNetlistReportsAndBreaksNothing) {
    MSG_CAPTURE capture;
    {
        // Built directly with null arguments, so there is no netlist to work on; the entry points
        // must report that and return instead of dereferencing it.
        RUVE_UTIL util(nullptr, nullptr);
        EXPECT_EQ(util.break_circuit(), 0);
        util.recreate_dont_touch_node();
        EXPECT_EQ(util.reg_test_migrate_all_latches(), 0);
    }
    const std::vector<std::string> errors = error_texts(capture);
    // Three calls and three reports: none of them may skip its netlist check, and none may report
    // it twice.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "m_atom_netlist"), 3);
    EXPECT_NE(std::find(errors.begin(), errors.end(), "m_net_util"), errors.end());
}

// ---------------------------------------------------------------------------
// Don't-touch violation
// ---------------------------------------------------------------------------

// The first LUT whose only output with fanout drives at least two inputs.
CDB_ATOM_NODE* lut_with_two_fanouts(const CDB_ATOM_NETLIST& netlist) {
    // The result depends on list order. The caller runs this on two netlists and treats the
    // results as the same LUT, which needs both to list their atoms alike.
    for (CDB_ATOM_NODE* node : netlist) {
        if (!node->is_lcell_comb()) continue;
        CDB_ATOM_OTERM* out = node->get_output_term_by_type(DB_COMB_OUT);
        if (out && out->get_number_of_fanout() >= 2) return node;
    }
    return nullptr;
}

// The harness must replace the protected LUT by a new atom that takes over its fanouts, place and
// function. Connections, atom ids, the recorded row, the location and a simulation are checked in
// turn.
TEST(RuveUtilDontTouch, ProtectedLutReplacedByACopyWithEveryFanout) {
    ruve_algorithm_test::PLACED f(12);
    ASSERT_TRUE(f.ok());
    // A separate netlist from the same BLIF text serves as the unedited side of the simulation,
    // since the harness changes the placed one in place.
    std::unique_ptr<CDB_ATOM_NETLIST> reference =
        UTIL_COMPILE::netlist_of(12, ruve_algorithm_test::small_blif(), std::string());
    ASSERT_TRUE(reference);
    CDB_ATOM_NODE* node = lut_with_two_fanouts(*f.compile->get_netlist());
    CDB_ATOM_NODE* twin = lut_with_two_fanouts(*reference);
    ASSERT_TRUE(node && twin);
    CDB_ATOM_OTERM* out = node->get_output_term_by_type(DB_COMB_OUT);
    // An inverted fanout, in both netlists.
    out->get_fanouts()[0]->set_invert();
    // The twin gets the same inversion, or the simulation at the end would find a difference that
    // the harness did not make.
    twin->get_output_term_by_type(DB_COMB_OUT)->get_fanouts()[0]->set_invert();
    // Fanouts, id and location are read before the run: the node and its output term are gone from
    // the netlist afterwards, so neither may be used then.
    const std::vector<CDB_ATOM_ITERM*> fanouts = out->get_fanouts();
    const int id = node->get_id();
    int x = -1, y = -1;
    f.api->get_atom_physical_location(node, &x, &y);
    // -1 is the starting value, so this proves that the lookup found a place; otherwise the
    // location check at the end would compare nothing useful.
    ASSERT_NE(x, -1);
    const int atoms = int(f.compile->get_netlist()->size());
    f.env->protect_oterm(out, 34);

    MSG_CAPTURE capture;
    TRACE_CAPTURE trace;
    UTIL_RUN run(f.api, "BREAK_DONT_TOUCH=1");
    EXPECT_TRUE(run.util->recreate_dont_touch_node());
    // The message after << is evaluated only when the check fails, and then the list has an entry,
    // so front() is not called on an empty list.
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();

    // The copy is found through a fanout, because its id is not known in advance.
    CDB_ATOM_NODE* copy = fanouts[0]->get_source() ? fanouts[0]->get_source()->get_my_node() : nullptr;
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->get_id(), id);
    for (CDB_ATOM_ITERM* t : fanouts) EXPECT_EQ(t->get_source(), copy->get_output_term_by_type(DB_COMB_OUT));
    // Inversion belongs to the fanout term and must survive the reconnection: the first stays
    // inverted, the second does not become so.
    EXPECT_TRUE(fanouts[0]->is_inverted());
    EXPECT_FALSE(fanouts[1]->is_inverted());
    for (CDB_ATOM_NODE* n : *f.compile->get_netlist()) EXPECT_NE(n->get_id(), id);
    // One atom in and one out leaves the count unchanged; a copy made without removing the
    // original would raise it by one.
    EXPECT_EQ(int(f.compile->get_netlist()->size()), atoms);
    RUVE_HOST_RDB_ROW insert;
    // The row names the copy as the atom and the replaced LUT as the other one, recorded as a
    // duplication on the combinational output.
    insert.atom_id = copy->get_id();
    insert.other_atom_id = id;
    insert.action = RUVE_RDB_TABLE_ACTION_DUPLICATE;
    insert.port = DB_COMB_OUT;
    EXPECT_NE(std::find(f.env->m_rdb_rows.begin(), f.env->m_rdb_rows.end(), insert), f.env->m_rdb_rows.end());
    // Starting at -2 keeps a lookup that wrote nothing apart from the -1 used above for an atom
    // without a place.
    int cx = -2, cy = -2;
    f.api->get_atom_physical_location(copy, &cx, &cy);
    EXPECT_EQ(cx, x);
    EXPECT_EQ(cy, y);
    EXPECT_TRUE(has_prefix(trace.lines(), "RUVE_UTIL is intentionally violating a dont touch condition on (" +
                                              std::to_string(id) + ")"));
    const std::optional<SIM_MISMATCH> mismatch = sim_compare(*reference, *f.compile->get_netlist(), 500, 7);
    EXPECT_FALSE(mismatch.has_value()) << mismatch->text;
}

// The three rows each miss one condition: no protection, a second output with fanout, or
// protection with 7 where the accepted tests use 34.
TEST(RuveUtilDontTouch, NoCandidateReportsAndChangesNothing) {
    // s drives t through two outputs; b has one output with fanout.
    struct CASE {
        const char* what;
        bool protect_s_comb;
        bool protect_b;
    } cases[] = {{"nothing protected", false, false},
                 {"fanout on both outputs", true, false},
                 {"protected for another kind", false, true}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        RUVE_HOST_COMPILE compile(6, nullptr);
        CDB_ATOM_NETLIST* nl = compile.get_netlist();
        CDB_ATOM_NODE* a = make_comb(nl, 6, "dt|a");
        CDB_ATOM_NODE* b = make_comb(nl, 6, "dt|b");
        CDB_ATOM_NODE* s = make_comb(nl, 6, "dt|s");
        CDB_ATOM_NODE* t = make_comb(nl, 6, "dt|t");
        connect(a, DB_COMB_OUT, b, DB_DATA_A);
        connect(b, DB_COMB_OUT, t, DB_DATA_C);
        connect(s, DB_COMB_OUT, t, DB_DATA_A);
        // This second connection gives s fanout on two outputs, which rules it out as a candidate
        // even when its combinational output is protected.
        connect(s, DB_SUM_OUT, t, DB_DATA_B);
        RUVE_HOST_ENV* env = compile.create_env();
        RUVE_API* api = api_of(env);
        ASSERT_NE(api, nullptr);
        if (c.protect_s_comb) env->protect_oterm(s->get_output_term_by_type(DB_COMB_OUT), 34);
        if (c.protect_b) env->protect_oterm(b->get_output_term_by_type(DB_COMB_OUT), 7);
        // Comparing the netlist's bytes before and after catches any edit that ends up in them,
        // not just a change in the atom count.
        const std::string before = netlist_bytes(*nl);
        MSG_CAPTURE capture;
        UTIL_RUN run(api, "BREAK_DONT_TOUCH=1");
        // A netlist without what the key acts on: a warning saying so, no
        // internal error, and the iteration counts nothing.
        EXPECT_FALSE(run.util->recreate_dont_touch_node());
        // The full iteration takes the same path as the direct call above, so it must warn again
        // and add nothing to its count.
        EXPECT_EQ(run.util->do_iter(), 0);
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
        const std::string warning =
            "The netlist test harness found no don't-touch node to break (a LUT or register whose one output with "
            "fanout is protected against duplication); the netlist is left as it is";
        // Two calls, two warnings: one from the direct call and one from the iteration, with the
        // same text.
        EXPECT_EQ(warning_texts(capture), (std::vector<std::string>{warning, warning}));
        EXPECT_EQ(netlist_bytes(*nl), before);
        EXPECT_EQ(env->m_atoms_added, 0);
        EXPECT_EQ(env->m_atoms_removed, 0);
    }
}

}  // namespace
