// Skew-driven retiming: the register merge after an operation across a
// carry chain, and whole fixtures (a run through the algorithm driver with
// unit delays, a move across a four-bit ripple adder), each checked by
// simulation from power-up against the netlist before it.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "suite/sim/sim_depth.h"
#include "tests/ruve/ruve_rtm_scenes_test_support.h"

using namespace ruve_rtm_test;

namespace {

typedef std::vector<std::string> LINES;

CDB_ATOM_NODE* fixtures_source_of(CDB_ATOM_ITERM* iterm) {
    return iterm && iterm->get_source() ? iterm->get_source()->get_my_node() : nullptr;
}

// ---- Register merge ----

TEST(RuveRtmMerge, ChainInputsShareRegistersAndConstants) {
    {
        // Same source, same controls: the second input takes the first
        // register.  With different enables both stay.
        for (bool different_enables : {false, true}) {
            RTM_MODEL m;
            ASSERT_TRUE(m.ok());
            CHAIN_SCENE scene(m);
            CDB_ATOM_NODE* r1 = scene.feed("r1", "a", "ch0", DB_DATA_A);
            CDB_ATOM_NODE* r2 = scene.feed("r2", "a", "ch1", DB_DATA_A);
            if (different_enables) m.link("k", "r2", DB_CLOCK_ENABLE);
            m.snapshot();
            scene.fix();
            EXPECT_EQ(fixtures_source_of(m.in("ch1", DB_DATA_A)), different_enables ? r2 : r1);
            EXPECT_EQ(m.lines_with("Merging src reg < "), different_enables ? 0 : 1);
            EXPECT_EQ(m.internal_errors(), LINES());
            m.expect_equivalent(different_enables ? "different enables" : "same controls");
        }
    }
    {
        // Inverter, register, inverter on two inputs: merged on the first
        // one's output inverter.
        RTM_MODEL m;
        ASSERT_TRUE(m.ok());
        CHAIN_SCENE scene(m);
        scene.feed("r1", "a", "ch0", DB_DATA_A, true);
        scene.feed("r2", "a", "ch1", DB_DATA_A, true);
        m.snapshot();
        scene.fix();
        EXPECT_EQ(fixtures_source_of(m.in("ch1", DB_DATA_A)), m.atom("r1_o"));
        EXPECT_EQ(m.lines_with("Merging src reg < "), 1);
        m.expect_equivalent("inverter forms");
    }
    {
        // A register behind an inverting wire LUT whose data input has none
        // is left alone.
        RTM_MODEL m;
        ASSERT_TRUE(m.ok());
        CHAIN_SCENE scene(m);
        for (const char* name : {"r1", "r2"}) {
            const std::string cell = std::string(name) == "r1" ? "ch0" : "ch1";
            m.reg(name);
            m.comb(std::string(name) + "_o", INVERTER);
            m.link("a", name, DB_REGIN);
            m.link(name, std::string(name) + "_o", DB_DATA_A);
            m.link(std::string(name) + "_o", cell, DB_DATA_A);
        }
        scene.fix();
        EXPECT_EQ(fixtures_source_of(m.in("ch1", DB_DATA_A)), m.atom("r2_o"));
        EXPECT_EQ(m.lines_with("Merging src reg < "), 0);
    }
    {
        // Three constant-0 cells become the first; a constant-1 cell stays.
        RTM_MODEL m;
        ASSERT_TRUE(m.ok());
        CHAIN_SCENE scene(m);
        const struct {
            const char* name;
            const char* cell;
            DB_INPUT_PORT_TYPE port;
            uint64_t mask;
        } constants[] = {{"g0", "ch0", DB_DATA_A, 0},
                         {"g1", "ch0", DB_DATA_B, 0},
                         {"g2", "ch1", DB_DATA_A, 0},
                         {"v0", "ch1", DB_DATA_B, ~uint64_t(0)}};
        for (const auto& c : constants) {
            m.comb(c.name, c.mask)->add_input_term(DB_DATA_A);
            m.link(c.name, c.cell, c.port);
        }
        m.snapshot();
        scene.fix();
        EXPECT_EQ(fixtures_source_of(m.in("ch0", DB_DATA_A)), m.atom("g0"));
        EXPECT_EQ(fixtures_source_of(m.in("ch0", DB_DATA_B)), m.atom("g0"));
        EXPECT_EQ(fixtures_source_of(m.in("ch1", DB_DATA_A)), m.atom("g0"));
        EXPECT_EQ(fixtures_source_of(m.in("ch1", DB_DATA_B)), m.atom("v0"));
        m.expect_equivalent("constants");
    }
    {
        // An operation across a single cell makes no merge.
        RTM_MODEL m;
        ASSERT_TRUE(m.ok());
        CHAIN_SCENE scene(m);
        scene.feed("r1", "a", "ch0", DB_DATA_A);
        CDB_ATOM_NODE* r2 = scene.feed("r2", "a", "ch1", DB_DATA_A);
        scene.fix(false);
        EXPECT_EQ(fixtures_source_of(m.in("ch1", DB_DATA_A)), r2);
    }
}

// ---- Fixtures ----

// Pins a, b, c -> r0a, r0b, r0c; l1 = r0a ^ r0b; l2 = l1 & r0c;
// l3 = l2 | r0a -> rm; l4 = rm ^ r0b -> z (a register driving pin z).
const char* const THREE_LEVELS_BLIF =
    ".model three_levels\n"
    ".inputs a b c clk\n"
    ".outputs z\n"
    ".latch a r0a re clk 0\n"
    ".latch b r0b re clk 0\n"
    ".latch c r0c re clk 0\n"
    ".names r0a r0b l1\n01 1\n10 1\n"
    ".names l1 r0c l2\n11 1\n"
    ".names l2 r0a l3\n1- 1\n-1 1\n"
    ".latch l3 rm re clk 0\n"
    ".names rm r0b l4\n01 1\n10 1\n"
    ".latch l4 z re clk 0\n"
    ".end\n";

int fixtures_fom_of(RTM_MODEL& m) {
    RUVE_TIMING* timing = m.placed->api->get_fsyn_timing();
    timing->refresh_tdb_netlist(false, true);
    timing->perform_timing_analysis();
    return timing->get_figure_of_merit(false);
}

int ff_depth(const CDB_ATOM_NETLIST& netlist) {
    std::string error;
    const std::optional<SIM_UNIT_DELAY_DEPTH> depth = sim_unit_delay_depth(netlist, &error);
    EXPECT_TRUE(depth.has_value()) << error;
    return depth ? depth->ff_to_ff : -1;
}

TEST(RuveRtmFixtures, ThreeLevelsOverTwoStagesThroughTheDriver) {
    SCOPED_TEMP_CWD cwd(true);
    ruve_timing_test::UNIT_DELAY_ANALYSER delays(2500);
    RTM_MODEL m(THREE_LEVELS_BLIF);
    ASSERT_TRUE(m.ok());
    m.anchor_cell = "l1";
    m.anchor_reg = "r0a";
    EXPECT_EQ(ff_depth(*m.netlist()), 3);
    EXPECT_EQ(fixtures_fom_of(m), -500);
    m.snapshot();
    const std::set<std::string> registers_before = [&] {
        std::set<std::string> names;
        for (CDB_ATOM_NODE* node : *m.netlist())
            if (node->is_lcell_ff()) names.insert(node->get_instance_name()->get_hpath_to_root());
        return names;
    }();
    const int l3 = m.atom("l3")->get_id();
    m.placed->env->m_timing_assignment_copies.clear();
    m.rtm->work();
    // Four levels over two stages allow depth 2 (FOM 500); the input
    // registers may move forward too (the pin paths are not timed).
    EXPECT_LE(ff_depth(*m.netlist()), 2);
    EXPECT_GE(fixtures_fom_of(m), 500);
    // The first change: rm backward across l3.
    const LINES lines = m.trace->lines();
    auto first = std::find_if(lines.begin(), lines.end(),
                              [](const std::string& line) { return line.find("      SUCCESS!") == 0; });
    ASSERT_NE(first, lines.end());
    ASSERT_NE(first, lines.begin());
    EXPECT_EQ(*(first - 1), "   Trying BWD move across node < " + std::to_string(l3) + " >");
    // Every new register stands for a register of the netlist before.
    EXPECT_FALSE(m.placed->env->m_timing_assignment_copies.empty());
    for (const auto& copy : m.placed->env->m_timing_assignment_copies)
        EXPECT_EQ(registers_before.count(copy.second), 1u) << copy.first << " from " << copy.second;
    EXPECT_EQ(m.internal_errors(), LINES());
    m.expect_equivalent("three levels", false);
}

TEST(RuveRtmFixtures, ForwardAcrossAFourBitRippleAdder) {
    RTM_MODEL m(ADDER_BLIF);
    ASSERT_TRUE(m.ok());
    const std::vector<CDB_ATOM_NODE*> cells = build_adder_chain(m);
    m.snapshot();
    EXPECT_EQ(m.forward("ra0"), 1);
    EXPECT_EQ(m.rtm->m_processed_carry_chains, std::set<int>{cells[0]->get_id()});
    EXPECT_EQ(m.failures(), LINES());
    for (int i = 0; i < 4; ++i) {
        // Each sum is registered by a new register in front of rs<i>; the
        // cells read the pins.
        CDB_ATOM_NODE* made = fixtures_source_of(m.in("rs" + std::to_string(i), DB_REGIN));
        ASSERT_TRUE(made && made->is_lcell_ff());
        EXPECT_EQ(fixtures_source_of(made->get_input_term_by_type(DB_REGIN, 0)), cells[size_t(i)]);
        EXPECT_EQ(fixtures_source_of(cells[size_t(i)]->get_input_term_by_type(DB_DATA_A, 0)), m.atom("a" + std::to_string(i)));
    }
    EXPECT_EQ(m.internal_errors(), LINES());
    m.expect_equivalent("four-bit adder");
    // Another cell of the chain in the same iteration.
    CDB_ATOM_NODE* made = fixtures_source_of(m.in("rs1", DB_REGIN));
    EXPECT_EQ(m.backward(made->get_instance_name()->get_leaf()), 0);
    EXPECT_EQ(m.failures(), LINES{"ALREADY PROCESSED CARRY CHAIN"});
}

// Registers on different enables feed one critical LUT: the first
// iteration's forward move cannot merge them, the demux pass at its end makes
// them plain registers behind multiplexer LUTs, and the next iteration's move
// across the LUT succeeds.
TEST(RuveRtmFixtures, DemuxUnblocksRegistersOnDifferentEnables) {
    RTM_MODEL m;
    ASSERT_TRUE(m.ok());
    m.link("k", "ra", DB_CLOCK_ENABLE);
    m.link("e", "rb", DB_CLOCK_ENABLE);
    m.snapshot();
    m.critical({"n"});
    EXPECT_EQ(m.forward("ra"), 0);
    EXPECT_EQ(m.failures(), LINES{"REG_INCOMPATIBLE_SIGNALS"});
    EXPECT_EQ(m.rtm->end_of_iter_operations(), 2);
    EXPECT_EQ(m.lines_with("Demuxed < 2 > nodes"), 1);
    EXPECT_EQ(m.lines_with("in mode < 3 >"), 2);
    m.expect_equivalent("after the demux pass", false);
    // The next iteration.
    m.rtm->init_iter();
    m.critical({"n"});
    EXPECT_EQ(m.forward("ra"), 1);
    EXPECT_EQ(m.failures(), LINES{"REG_INCOMPATIBLE_SIGNALS"});
    EXPECT_EQ(m.internal_errors(), LINES());
    m.expect_equivalent("after the move across the LUT");
}

}  // namespace

namespace {

// Four registers ra, rb, rc, rd on four enables feed the AND n, whose value
// reaches rn through the row of four LUTs: the path after n is the critical
// one.  Each of the four reads a register through an XOR, so that the path
// into it is timed (a register fed by a pin gets no skew).
void four_enabled_registers_into_a_chain(RTM_MODEL& m) {
    for (const char* name : {"rc", "rd"}) {
        m.reg(name);
        m.link(name == std::string("rc") ? "c" : "d", name, DB_REGIN);
        m.link(name, "n", name == std::string("rc") ? DB_DATA_C : DB_DATA_D);
    }
    m.set_mask("n", 0x8000800080008000ull);
    const char* enables[] = {"k", "e", "a", "b"};
    const char* registers[] = {"ra", "rb", "rc", "rd"};
    for (int i = 0; i < 4; ++i) {
        m.link(enables[i], registers[i], DB_CLOCK_ENABLE);
        // A register in front, so that the path into each is timed.
        const std::string front = std::string("p") + registers[i];
        m.reg(front);
        m.link(std::string(1, "abcd"[i]), front, DB_REGIN);
        const std::string gate = std::string("q") + registers[i];
        m.comb(gate, XOR2);
        m.link(front, gate, DB_DATA_A);
        m.link("k", gate, DB_DATA_B);
        m.link(gate, registers[i], DB_REGIN);
    }
    m.link(row_of_luts(m, m.out("n"), 4), "rn", DB_REGIN);
}

// The trace lines of iteration `iteration` of pass 0 of a run.
LINES fixtures_iteration_lines(const LINES& lines, int iteration) {
    const std::string start = " running Pass 0 Iter " + std::to_string(iteration);
    auto first = std::find_if(lines.begin(), lines.end(),
                              [&](const std::string& line) { return line.find(start) != std::string::npos; });
    auto last = std::find_if(first == lines.end() ? first : first + 1, lines.end(), [](const std::string& line) {
        return line.find(" running Pass ") != std::string::npos;
    });
    return LINES(first, last);
}

int fixtures_count_of(const LINES& lines, const std::string& text) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    }));
}

// Whether `tried` is followed by "      SUCCESS!" somewhere in `lines`.
bool succeeded(const LINES& lines, const std::string& tried) {
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == tried && lines[i + 1] == "      SUCCESS!") return true;
    return false;
}

// The first iteration of the run tried the move `tried` `times` times, each
// refused on the registers' enables; answers that iteration's lines.
LINES expect_refused_in_first_iteration(const LINES& lines, const std::string& tried, int times) {
    const LINES first = fixtures_iteration_lines(lines, 0);
    EXPECT_EQ(fixtures_count_of(first, "      FAILURE REASON: REG_INCOMPATIBLE_SIGNALS"), times);
    EXPECT_EQ(fixtures_count_of(first, tried), times);
    EXPECT_FALSE(succeeded(first, tried));
    return first;
}

// The scene `build` makes, run twice through the driver, each time after a
// full timing analysis that finds it failing: `check` reads each run (with
// the id n had), each is equivalent from power-up, and both save the same
// netlist.
void twice_through_the_driver(void (*build)(RTM_MODEL&), const std::function<void(RTM_MODEL&, int)>& check,
                              const std::string& what) {
    SAME_RUNS runs;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        SCOPED_TEMP_CWD cwd(true);
        runs.start_run();
        ruve_timing_test::UNIT_DELAY_ANALYSER delays(3000);
        RTM_MODEL m;
        ASSERT_TRUE(m.ok());
        build(m);
        CDB_ATOM_OTERM::begin_new_iteration();
        m.snapshot();
        EXPECT_LT(m.analyse_from_scratch(), 0);
        const int n = m.atom("n")->get_id();
        m.rtm->work();
        check(m, n);
        EXPECT_EQ(m.internal_errors(), LINES());
        m.expect_equivalent(what, false);
        runs.expect_same_netlist(m.text());
    }
}

// Through the driver with real skews: the four registers' forward moves
// across n fail on their enables, the demux pass at the end of the first
// iteration makes them plain registers behind mode-3 multiplexers, and the
// second iteration moves them across n.
TEST(RuveRtmEndToEnd, DemuxAfterMovesRefusedOnDifferentEnables) {
    twice_through_the_driver(
        four_enabled_registers_into_a_chain,
        [](RTM_MODEL& m, int n) {
            const std::string across_n = "   Trying FWD move across node < " + std::to_string(n) + " >";
            const LINES lines = m.trace->lines();
            const LINES first = expect_refused_in_first_iteration(lines, across_n, 4);
            EXPECT_EQ(fixtures_count_of(first, "Demuxed < 4 > nodes"), 1);
            EXPECT_EQ(fixtures_count_of(first, " > in mode < 3 >"), 4);
            EXPECT_TRUE(succeeded(fixtures_iteration_lines(lines, 1), across_n));
        },
        "four registers on four enables");
}

// ra's value reaches n through the row of four LUTs; n feeds rn on enable k
// and r2 on enable e, each read by a LUT.
void chain_into_a_lut_on_two_enables(RTM_MODEL& m) {
    m.link(row_of_luts(m, m.out("ra"), 4), "n", DB_DATA_A);
    m.link("k", "rn", DB_CLOCK_ENABLE);
    m.reg("r2");
    m.link("n", "r2", DB_REGIN);
    m.link("e", "r2", DB_CLOCK_ENABLE);
    m.comb("r2_out", XOR2);
    m.link("r2", "r2_out", DB_DATA_A);
    m.link("c", "r2_out", DB_DATA_B);
    m.link("r2_out", "rw", DB_REGIN);
}

// Through the driver with real skews: both registers' backward moves across
// n fail on their enables, the split pass at the end of the first iteration
// gives each its own copy of n, and the second iteration moves each register
// back across its copy.
TEST(RuveRtmEndToEnd, SplitAfterMovesRefusedOnDifferentEnables) {
    twice_through_the_driver(
        chain_into_a_lut_on_two_enables,
        [](RTM_MODEL& m, int n) {
            const std::string across_n = "   Trying BWD move across node < " + std::to_string(n) + " >";
            const LINES lines = m.trace->lines();
            const LINES first = expect_refused_in_first_iteration(lines, across_n, 2);
            EXPECT_EQ(fixtures_count_of(first, "Split < 1 > nodes"), 1);
            const std::string created = "Created split node < ";
            auto made = std::find_if(first.begin(), first.end(),
                                     [&](const std::string& line) { return line.find(created) != std::string::npos; });
            ASSERT_NE(made, first.end());
            const int copy = std::stoi(made->substr(made->find(created) + created.size()));
            const LINES second = fixtures_iteration_lines(lines, 1);
            EXPECT_TRUE(succeeded(second, across_n));
            EXPECT_TRUE(succeeded(second, "   Trying BWD move across node < " + std::to_string(copy) + " >"));
        },
        "a LUT on two enables");
}

}  // namespace
