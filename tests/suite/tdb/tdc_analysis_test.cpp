// Static timing analysis on hand-checked graphs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "suite/msg/msg.h"
#include "tests/suite/tdb/tdb_graph_fixture.h"

namespace {

// register r1 -> 5 LUTs -> register r2 -> 1 LUT -> register r3, one clock.
// Each connection 200 ps, each LUT 1000 ps, tco 100, tsu 50, period 10000.
struct PIPELINE : TDB_GRAPH_FIXTURE {
    // clk_b stays null with one clock. The node and edge pointers look into the fixture's netlist
    // and do not own anything, so they follow that netlist when a test moves p.owner into a
    // TDC_ACCESSORIES.
    TDB_NODE *clk, *clk_b = nullptr, *r1, *r2, *r3;
    TDB_EDGE* r2_clock_edge = nullptr;
    std::vector<TDB_EDGE*> first;   // connection edges r1 .. r2
    std::vector<TDB_EDGE*> second;  // connection edges r2 .. r3

    // With two_clocks only r3 moves to clk_b. The r1 -> r2 path then stays inside clk while r2 ->
    // r3 crosses from clk to clk_b, so one graph gives one path of each kind with the same delays.
    explicit PIPELINE(bool two_clocks = false) {
        clk = clock_pin("clk");
        if (two_clocks) clk_b = clock_pin("clk_b");
        r1 = reg("r1", clk, 100, 50);
        // The 0 is the delay of the clock connection, and the last argument receives that edge so
        // that a test can change the skew of r2 alone.
        r2 = reg("r2", clk, 100, 50, 0, &r2_clock_edge);
        r3 = reg("r3", two_clocks ? clk_b : clk, 100, 50);
        TDB_NODE* prev = r1;
        // Each round adds one 200 ps connection and one 1000 ps LUT, so the five rounds make 6000
        // ps. With the register's data connection after the loop, first ends with six edges and
        // second with two.
        for (int i = 0; i < 5; ++i) {
            TDB_NODE* l = lut("a" + std::to_string(i));
            first.push_back(lut_input(prev, l, 200, 1000));
            prev = l;
        }
        first.push_back(reg_data(prev, r2, 200));
        TDB_NODE* l = lut("b0");
        second.push_back(lut_input(r2, l, 200, 1000));
        second.push_back(reg_data(l, r3, 200));
    }
};

// Uses a new analyser for each call, so no structure cached by an earlier run can affect the
// result. The slacks are written on the edges of net itself, so a second call on the same netlist
// overwrites what the first one left there.
TDC_ANALYSIS_RESULT analyze(TDB_NETLIST& net, const TDC_CLOCK_REQUIREMENTS& clocks, bool collect = false) {
    TDC_ANALYZER analyzer;
    TDC_ANALYSIS_OPTIONS options;
    options.m_collect_sub_domains = collect;
    TDC_ANALYSIS_RESULT result;
    analyzer.analyze(net, clocks, options, result);
    return result;
}

}  // namespace

TEST(TdcAnalysis, PipelineSlacksAreExact) {
    PIPELINE p;
    TDC_CLOCK_REQUIREMENTS clocks;
    TDC_ANALYSIS_RESULT r = analyze(p.net, clocks);
    // r1 -> r2: arrival 100 + 5 x 1200 + 200 = 6300; required 10000 - 50 = 9950.
    for (TDB_EDGE* e : p.first) {
        // A chain without branches has one path, so all its edges share one slack: 9950 - 6300 =
        // 3650. The ratio is that slack over the requirement, 3650 / 10000.
        EXPECT_EQ(e->get_slack(), 3650) << e->get_id();
        EXPECT_FLOAT_EQ(e->get_slack_ratio(), 0.365f);
    }
    // r2 -> r3: arrival 100 + 1200 + 200 = 1500.
    for (TDB_EDGE* e : p.second) {
        // The required time at r3 is again 9950, so the slack is 9950 - 1500 = 8450.
        EXPECT_EQ(e->get_slack(), 8450);
        EXPECT_FLOAT_EQ(e->get_slack_ratio(), 0.845f);
    }
    EXPECT_TRUE(r.m_has_timing);
    EXPECT_EQ(r.m_worst_slack, 3650);
    // With both paths in one clock the figure of merit equals the worst slack, the lesser of 3650
    // and 8450.
    EXPECT_DOUBLE_EQ(r.m_figure_of_merit, 3650.0);
    // Clock edges are on no data path.
    EXPECT_EQ(p.r2_clock_edge->get_slack(), TDB_NO_SLACK);
    // An edge on no data path keeps the ratio 1, the least critical value, so that it does not
    // look urgent to a reader of the ratio alone.
    EXPECT_FLOAT_EQ(p.r2_clock_edge->get_slack_ratio(), 1.0f);
}

TEST(TdcAnalysis, ClockEdgeDelayMovesSlacksBySkew) {
    PIPELINE p;
    TDC_CLOCK_REQUIREMENTS clocks;
    TDC_ANALYZER analyzer;
    TDC_ANALYSIS_RESULT r;
    analyzer.analyze(p.net, clocks, TDC_ANALYSIS_OPTIONS(), r);
    // The slacks are copied because the next analysis writes its own over them on the same edges.
    std::vector<int> before_first, before_second;
    for (TDB_EDGE* e : p.first) before_first.push_back(e->get_slack());
    for (TDB_EDGE* e : p.second) before_second.push_back(e->get_slack());

    // The engine writes +200 ps on r2's clock connection; the same analyser
    // object (cached structure) must see the new delay.
    p.r2_clock_edge->set_ic_delay_all(200);
    analyzer.analyze(p.net, clocks, TDC_ANALYSIS_OPTIONS(), r);
    // A later clock at r2 moves the capture of r1 -> r2 and gives that path 200 ps more.
    for (size_t i = 0; i < p.first.size(); ++i) EXPECT_EQ(p.first[i]->get_slack(), before_first[i] + 200);
    // The same delay makes r2 launch later, so r2 -> r3 loses 200 ps and goes from 8450 to 8250.
    for (size_t i = 0; i < p.second.size(); ++i) EXPECT_EQ(p.second[i]->get_slack(), before_second[i] - 200);
    // The first path is still the worst one: 3650 + 200 = 3850 against 8250.
    EXPECT_EQ(r.m_worst_slack, 3850);
    EXPECT_EQ(TDC_ANALYZER::get_clock_delay_to_reg(p.r2, TDB_MAX), 200);
}

TEST(TdcAnalysis, ClockTreeTakesLargestFaninAndCornerPerEdge) {
    TDB_GRAPH_FIXTURE g;
    TDB_NODE* clk = g.clock_pin("clk");
    // clk -> buffer input (100 max / 80 min) -> buffer out; a second path into
    // the buffer output of 150 ps: the clock delay takes 150 at both corners.
    TDB_NODE* buf_in = g.net.create_node(g.next_atom, TDB_NODE_FLAG_ITERM | TDB_NODE_FLAG_CLOCK, "buf|in");
    // Only this call advances next_atom, so the buffer's input and output nodes share one atom id
    // and the register made later gets another.
    TDB_NODE* buf_out = g.net.create_node(g.next_atom++, TDB_NODE_FLAG_OTERM | TDB_NODE_FLAG_CLOCK, "buf|out");
    TDB_EDGE* e1 = g.net.create_edge(clk, buf_in, 1, true);
    e1->set_delay(TDB_DELAY_IC, TDB_MAX, TDB_RISE, 100);
    e1->set_delay(TDB_DELAY_IC, TDB_MAX, TDB_FALL, 90);
    e1->set_delay(TDB_DELAY_IC, TDB_MIN, TDB_RISE, 80);
    e1->set_delay(TDB_DELAY_IC, TDB_MIN, TDB_FALL, 85);
    // No delay is set on this edge inside the buffer, and the totals expected below have no share
    // from it.
    g.net.create_edge(buf_in, buf_out, 1, false);
    TDB_EDGE* e2 = g.net.create_edge(clk, buf_out, 1, true);
    e2->set_ic_delay_all(150);
    TDB_EDGE* ce = nullptr;
    TDB_NODE* r = g.reg("r", buf_out, 0, 0, 30, &ce);
    // The two ways into buf_out give 100 and 150 at the max corner, 80 and 150 at the min corner.
    // The larger one wins at either corner, and the register's own clock connection adds 30.
    EXPECT_EQ(TDC_ANALYZER::get_clock_delay_to_reg(r, TDB_MAX), 180);
    EXPECT_EQ(TDC_ANALYZER::get_clock_delay_to_reg(r, TDB_MIN), 180);
    // With the direct path down to 10 the way through the buffer input becomes the larger one at
    // both corners. The corners now differ, because that path has its own max and min delays.
    e2->set_ic_delay_all(10);
    EXPECT_EQ(TDC_ANALYZER::get_clock_delay_to_reg(r, TDB_MAX), 130);  // 100 + 30
    EXPECT_EQ(TDC_ANALYZER::get_clock_delay_to_reg(r, TDB_MIN), 110);  // 80 + 30
    // The root is the clock pin at the start of the network, not the buffer output that drives the
    // register directly.
    EXPECT_EQ(TDC_ANALYZER::get_clock_root(r), clk);
}

TEST(TdcAnalysis, TwoClocksGiveSeparateSubDomainRecords) {
    PIPELINE p(true);
    TDC_CLOCK_REQUIREMENTS clocks;
    clocks.set_clock_period("clk", 10000);
    clocks.set_clock_period("clk_b", 5000);
    TDC_ANALYSIS_RESULT r = analyze(p.net, clocks, true);
    ASSERT_EQ(r.m_num_clocks, 2);
    ASSERT_EQ(r.m_sub_domains.size(), 2u);
    const TDC_SUB_DOMAIN_TIMING_DATA& core = *r.m_sub_domains[0];
    const TDC_SUB_DOMAIN_TIMING_DATA& inter = *r.m_sub_domains[1];
    EXPECT_EQ(core.m_sub_domain_id, 0u);
    EXPECT_EQ(core.m_type, TDC_SUB_DOMAIN_CLOCK);
    EXPECT_FALSE(core.m_inter_clock);
    EXPECT_FALSE(core.m_io);
    EXPECT_EQ(core.m_requirement, 10000);
    EXPECT_EQ(core.m_launch_clock, "clk");
    // Six connections and six internal edges make 12. The record therefore also holds edges inside
    // the cells, not only the connections whose delays the fixture lists in first.
    EXPECT_EQ(core.m_edge_timing_data.size(), p.first.size() + 6);  // + 5 LUT-internal edges, 1 into r2
    for (TDB_EDGE* e : p.first) {
        const TDC_EDGE_TIMING_DATA* d = core.m_edge_timing_data.lookup(e->get_id());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->m_slack, 3650);
        // The edges of first lie on no path that ends at r3, so the crossing sub-domain must not
        // list them.
        EXPECT_FALSE(inter.m_edge_timing_data.exists(e->get_id()));
    }
    EXPECT_EQ(inter.m_sub_domain_id, 1u);
    EXPECT_TRUE(inter.m_inter_clock);
    EXPECT_EQ(inter.m_launch_clock, "clk");
    EXPECT_EQ(inter.m_capture_clock, "clk_b");
    // clk (10 ns) into clk_b (5 ns): launch edges at 0 meet capture at 5000.
    EXPECT_EQ(inter.m_requirement, 5000);
    // A path that stays in clk and one that crosses into clk_b must not fall into the same group,
    // even though both are launched by clk.
    EXPECT_NE(inter.m_group_key, core.m_group_key);
    for (TDB_EDGE* e : p.second) {
        const TDC_EDGE_TIMING_DATA* d = inter.m_edge_timing_data.lookup(e->get_id());
        ASSERT_NE(d, nullptr);
        // The requirement of the crossing replaces the period: 5000 less 50 set-up less the 1500
        // arrival at r3 leaves 3450. The ratio divides by 5000 too, not by the 10000 of the launch
        // clock.
        EXPECT_EQ(d->m_slack, 5000 - 50 - 1500);
        EXPECT_FLOAT_EQ(d->m_slack_ratio, 3450.0f / 5000.0f);
    }
}

// The input in feeds two LUTs, one ending at a register and one at the output, and the output is
// also driven by the register. One small graph thus holds the three I/O kinds, with the default
// period as requirement of each.
TEST(TdcAnalysis, IoDomainsAndRatioClamp) {
    TDB_GRAPH_FIXTURE g;
    TDB_NODE* clk = g.clock_pin("clk");
    TDB_NODE* in = g.input_pin("in");
    TDB_NODE* out = g.output_pin("out");
    TDB_NODE* r = g.reg("r", clk, 100, 50);
    TDB_NODE* l = g.lut("l");
    TDB_EDGE* in_l = g.lut_input(in, l, 0, 1000);
    TDB_EDGE* l_r = g.reg_data(l, r, 0);     // TSU: 1000 + 50 setup
    TDB_EDGE* r_out = g.pin_data(r, out, 12000);  // TCO: 100 + 12000 > period
    TDB_NODE* l2 = g.lut("l2");
    g.lut_input(in, l2, 0, 1000);
    TDB_EDGE* l2_out = g.pin_data(l2, out, 500);  // TPD
    TDC_CLOCK_REQUIREMENTS clocks;
    TDC_ANALYSIS_RESULT res = analyze(g.net, clocks, true);
    ASSERT_EQ(res.m_sub_domains.size(), 3u);
    EXPECT_EQ(res.m_sub_domains[0]->m_type, TDC_SUB_DOMAIN_TSU);
    EXPECT_EQ(res.m_sub_domains[1]->m_type, TDC_SUB_DOMAIN_TCO);
    EXPECT_EQ(res.m_sub_domains[2]->m_type, TDC_SUB_DOMAIN_TPD);
    for (const auto& d : res.m_sub_domains) {
        EXPECT_TRUE(d->m_io);
        EXPECT_FALSE(d->m_inter_clock);
    }
    // Paths into a register and paths out of one share a group key, while the path from pin to pin
    // has its own.
    EXPECT_EQ(res.m_sub_domains[0]->m_group_key, res.m_sub_domains[1]->m_group_key);
    EXPECT_NE(res.m_sub_domains[1]->m_group_key, res.m_sub_domains[2]->m_group_key);
    // The input pin launches at 0, so the arrival at r is the 1000 of the LUT alone, against a
    // required time of 9950.
    EXPECT_EQ(in_l->get_slack(), 10000 - 50 - 1000);
    EXPECT_EQ(l_r->get_slack(), 8950);
    // The arrival at out is 100 + 12000 = 12100, and no set-up time is taken off at an output pin.
    EXPECT_EQ(r_out->get_slack(), 10000 - 12100);
    EXPECT_FLOAT_EQ(r_out->get_slack_ratio(), 0.0f);  // negative slack clamps to 0
    // This edge ends at the same pin as r_out but keeps 8500, since a slack belongs to the paths
    // through the edge and not to the worst arrival at the node.
    EXPECT_EQ(l2_out->get_slack(), 10000 - 1500);
    EXPECT_EQ(res.m_worst_slack, -2100);
}

TEST(TdcAnalysis, NoTimingAnswersTheNoTimingValue) {
    TDB_GRAPH_FIXTURE g;
    TDB_NODE* l = g.lut("const");  // a constant driver: no arrival
    TDB_NODE* l2 = g.lut("l2");
    TDB_EDGE* e = g.lut_input(l, l2, 100, 100);
    TDC_CLOCK_REQUIREMENTS clocks;
    TDC_ANALYSIS_RESULT r = analyze(g.net, clocks, true);
    EXPECT_FALSE(r.m_has_timing);
    // The figure for a netlist without timing is INT_MAX as a double. Callers that compare figures
    // see it as better than a figure from a real path, so m_has_timing tells the two cases apart.
    EXPECT_EQ(r.m_figure_of_merit, 2147483647.0);
    EXPECT_TRUE(r.m_sub_domains.empty());
    EXPECT_EQ(e->get_slack(), TDB_NO_SLACK);

    // A netlist with no nodes must give the same answer as one whose nodes have no arrival.
    TDB_NETLIST empty;
    r = analyze(empty, clocks);
    EXPECT_EQ(r.m_figure_of_merit, 2147483647.0);
}

TEST(TdcAnalysis, CombinationalLoopIsCountedAndAnalysisEnds) {
    TDB_GRAPH_FIXTURE g;
    TDB_NODE* clk = g.clock_pin("clk");
    TDB_NODE* r = g.reg("r", clk, 0, 0);
    TDB_NODE* a = g.lut("a");
    TDB_NODE* b = g.lut("b");
    // The names x and y keep a's two inputs apart: one comes from the register and the other
    // closes the loop from b.
    g.lut_input(r, a, 0, 100, "x");
    g.lut_input(a, b, 0, 100);
    g.lut_input(b, a, 0, 100, "y");  // a <-> b
    g.reg_data(b, r, 0);
    TDC_CLOCK_REQUIREMENTS clocks;
    TDC_ANALYSIS_RESULT res = analyze(g.net, clocks);
    // Only a count above zero is required, so the test does not depend on which nodes of the loop
    // the analyser counts. The path r -> a -> b -> r still carries timing despite the loop.
    EXPECT_GT(res.m_num_loop_nodes, 0);
    EXPECT_TRUE(res.m_has_timing);
}

TEST(TdcAnalysis, FomImprovesWhenTheCriticalPathShortens) {
    PIPELINE p;
    TDC_CLOCK_REQUIREMENTS clocks;
    TDC_ANALYZER analyzer;
    TDC_ANALYSIS_RESULT r;
    analyzer.analyze(p.net, clocks, TDC_ANALYSIS_OPTIONS(), r);
    double before = r.m_figure_of_merit;
    // The connection goes from 200 to 50, so the critical path gains 150 and the figure rises from
    // 3650 to 3800. The second path, at 8450, is too far off to become the worst.
    p.first[2]->set_ic_delay_all(50);
    analyzer.analyze(p.net, clocks, TDC_ANALYSIS_OPTIONS(), r);
    EXPECT_DOUBLE_EQ(r.m_figure_of_merit, before + 150);
}

TEST(TdcAnalysis, KeeperOffsetsActOnLaunchAndCapture) {
    PIPELINE p;
    TDC_CLOCK_REQUIREMENTS clocks;
    std::unordered_map<int, TDC_KEEPER_CLOCK_OFFSET> offsets;
    offsets[p.r2->get_id()] = {300, -100};  // capture later by 300, launch earlier by 100
    TDC_ANALYSIS_OPTIONS options;
    // The options hold only a pointer to the map, so the map must outlive the call to analyze.
    options.m_keeper_offsets = &offsets;
    TDC_ANALYZER analyzer;
    TDC_ANALYSIS_RESULT r;
    analyzer.analyze(p.net, clocks, options, r);
    // A capture 300 later gives r1 -> r2 that much more time. The launch offset of r2 has no part
    // in this path.
    EXPECT_EQ(p.first[0]->get_slack(), 3650 + 300);
    // A launch 100 earlier gives r2 -> r3 another 100. The two offsets of one register act
    // separately, unlike a delay on its clock edge, which helps one side and costs the other.
    EXPECT_EQ(p.second[0]->get_slack(), 8450 + 100);
}

TEST(TdcClockRequirements, InterClockRequirementTable) {
    struct CASE {
        int launch, capture, expected;
    } cases[] = {
        {10000, 10000, 10000}, {10000, 5000, 5000}, {5000, 10000, 5000}, {4000, 6000, 2000},
        {6000, 4000, 2000},    {3000, 7000, 1000},  {1, 1000000007, 1},
    };
    // Each expected value is the greatest common divisor of the two periods, the smallest gap from
    // a launch edge to a later capture edge. For 4000 -> 6000 the launch at 4000 meets the capture
    // at 6000, so 2000. The last pair share an edge only after 1000000007 ps, so stepping through
    // the edges one by one would be slow.
    for (const CASE& c : cases)
        EXPECT_EQ(TDC_CLOCK_REQUIREMENTS::get_inter_clock_requirement(c.launch, c.capture), c.expected)
            << c.launch << " -> " << c.capture;
}

TEST(TdcClockRequirements, SettingsFileAndErrorsNameTheLine) {
    TDC_CLOCK_REQUIREMENTS clocks;
    std::string error;
    // One text covers a comment line, a comment after an entry and a name with a backslash and a
    // bar, which is taken as written.
    ASSERT_TRUE(clocks.load_text("# periods\ndefault_period 8000\nclock clk 5000  # main\nclock \\top|x 2500\n", "a.clocks",
                                 &error))
        << error;
    EXPECT_EQ(clocks.get_default_period(), 8000);
    EXPECT_EQ(clocks.get_clock_period("clk"), 5000);
    EXPECT_EQ(clocks.get_clock_period("\\top|x"), 2500);
    // A clock without an entry of its own gets the default period.
    EXPECT_EQ(clocks.get_clock_period("other"), 8000);

    struct BAD {
        const char* text;
        const char* message;
    } bad[] = {
        {"clock clk\n", "b.clocks:1: expected \"clock <name> <ps>\""},
        {"\n\nclock clk -5\n", "b.clocks:3: period must be a positive whole number of ps"},
        {"default_period 1e4\n", "b.clocks:1: period must be a positive whole number of ps"},
        {"clock a 1\nclock a 2\n", "b.clocks:2: clock \"a\" given twice"},
        {"period 5\n", "b.clocks:1: unknown entry \"period\""},
        {"clock a 99999999999\n", "b.clocks:1: period must be a positive whole number of ps"},
    };
    for (const BAD& b : bad) {
        std::string err;
        EXPECT_FALSE(clocks.load_text(b.text, "b.clocks", &err));
        EXPECT_EQ(err, b.message);
    }
    // A failed load changes nothing.
    EXPECT_EQ(clocks.get_clock_period("clk"), 5000);
    EXPECT_FALSE(clocks.load_file("/nonexistent/none.clocks", &error));
    EXPECT_EQ(TDC_CLOCK_REQUIREMENTS::settings_path_for_netlist("d/x.blif"), "d/x.blif.clocks");
}

// A clock entry is checked against the netlist's clocks after the load:
// the first entry (in file order) naming none is refused with its line.
TEST(TdcClockRequirements, EntryNamingNoClockIsFoundByLine) {
    TDC_CLOCK_REQUIREMENTS clocks;
    std::string error;
    // The predicate decides what counts as a clock. The list in known is only text for the
    // message, so the two need not agree, as in the first cases where known leaves out top|pll.
    const auto is_clock = [](const std::string& name) { return name == "clk" || name == "top|pll"; };
    struct CASE {
        const char* text;
        const char* known;
        const char* refusal;  // "": every entry names a clock
    } cases[] = {
        {"clock clk 3000\n", "clk", ""},
        {"default_period 5000\n", "clk", ""},
        {"clock clk 3000\n# spelt wrong:\nclock nosuch 3000\nclock other 1\n", "clk",
         "c.clocks:3: clock \"nosuch\" names no clock of the netlist (its clocks: clk)"},
        {"clock top|pll 2000\nclock clk2 3000\n", "clk, top|pll",
         "c.clocks:2: clock \"clk2\" names no clock of the netlist (its clocks: clk, top|pll)"},
        {"clock clk2 3000\n", "", "c.clocks:1: clock \"clk2\" names no clock of the netlist (it has none)"},
    };
    for (const CASE& c : cases) {
        // One object takes the texts in turn, so each load must drop the entries of the one
        // before. Otherwise nosuch from the third text would still be found in the fourth case.
        ASSERT_TRUE(clocks.load_text(c.text, "c.clocks", &error)) << error;
        EXPECT_EQ(clocks.find_entry_naming_no_clock(is_clock, c.known), c.refusal) << c.text;
    }
    // Periods set apart from a file are no entries.
    clocks.clear();
    // A period set by a call has no file line to name, so it is not refused even though no clock
    // has this name.
    clocks.set_clock_period("nosuch", 1000);
    EXPECT_EQ(clocks.find_entry_naming_no_clock(is_clock, "clk"), "");
}

TEST(TdcAccessories, RunAnalysisCollectsAndReleasesRecords) {
    TDC_ACCESSORIES acc;
    // Without a netlist the analysis must still answer, with the same value as for a netlist
    // without timing.
    EXPECT_EQ(acc.run_analysis(0, acc.get_parameters(), true).m_figure_of_merit, 2147483647.0);
    PIPELINE p(true);
    // The edge pointer is taken before the netlist changes hands. The move passes on ownership of
    // the netlist and leaves its edges where they are.
    TDB_EDGE* first = p.first[0];
    acc.set_tdb_netlist(std::move(p.owner));
    acc.get_clock_requirements().set_clock_period("clk_b", 5000);

    // Collection off: no records.
    EXPECT_DOUBLE_EQ(acc.run_analysis(0, acc.get_parameters(), true).m_figure_of_merit, 3450.0);
    EXPECT_TRUE(acc.get_sub_domain_timing_data()->empty());
    EXPECT_EQ(first->get_slack(), 3650);

    acc.set_sub_domain_data_collection(true);
    acc.run_analysis(0, acc.get_parameters(), true);
    // Switching collection off again must not drop the records just made; it only stops later runs
    // from making new ones.
    acc.set_sub_domain_data_collection(false);
    std::vector<TDC_SUB_DOMAIN_TIMING_DATA*>* records = acc.get_sub_domain_timing_data();
    ASSERT_EQ(records->size(), 2u);
    for (size_t i = 0; i < records->size(); ++i) {
        // The id of a record is its place in the list, so a reader can index the list by id.
        EXPECT_EQ((*records)[i]->m_sub_domain_id, i);
        // Every edge id of a record exists in the edge table.
        for (auto it = (*records)[i]->m_edge_timing_data.begin(); it != (*records)[i]->m_edge_timing_data.end(); ++it)
            EXPECT_NE(acc.get_tdb_netlist()->find_edge(it.key()), nullptr);
    }
    // An analysis with collection off keeps the records of the last collecting one.
    acc.run_analysis(0, acc.get_parameters(), true);
    EXPECT_EQ(acc.get_sub_domain_timing_data()->size(), 2u);
    // The records stay until they are released, which makes this call necessary to empty the list.
    acc.release_sub_domain_timing_data();
    EXPECT_TRUE(acc.get_sub_domain_timing_data()->empty());
}

// run_analysis of an unchanged netlist may keep what the last one wrote; any
// change the analysis reads (delays, register times, clocks, shape, names, an
// edge slack written by someone else, another netlist) must be analysed anew.
TEST(TdcAccessories, RepeatedAnalysisSeesEveryChange) {
    TDC_ACCESSORIES acc;
    PIPELINE p;
    TDB_EDGE* first = p.first[0];
    TDB_EDGE* last = p.second.back();
    TDB_NODE* r2 = p.r2;
    TDB_NODE* r3 = p.r3;
    TDB_NODE* clk = p.clk;
    acc.set_tdb_netlist(std::move(p.owner));
    TDB_NETLIST& net = *acc.get_tdb_netlist();

    // Slack and ratio of every edge of the current netlist, by edge id.
    auto edge_values = [&acc]() {
        std::vector<std::pair<int, float>> values;
        // The netlist is fetched through acc on every call because the test replaces it at the
        // end. Deleted edges leave null slots in the storage, so these are skipped.
        for (const TDB_EDGE* e : acc.get_tdb_netlist()->get_edge_storage())
            if (e) values.emplace_back(e->get_slack(), e->get_slack_ratio());
        return values;
    };
    // Runs the analysis through acc and compares it with a new analyser on the same netlist and
    // clocks. The count must go up even when nothing changed, since a run that reuses earlier
    // values still counts as a run. Returns the figure so that the caller can check it against a
    // hand-worked one.
    auto check = [&](const char* what) {
        SCOPED_TRACE(what);
        const unsigned long before = acc.get_analysis_count();
        const double fom = acc.run_analysis(0, acc.get_parameters(), true).m_figure_of_merit;
        EXPECT_EQ(acc.get_analysis_count(), before + 1);
        EXPECT_DOUBLE_EQ(acc.get_last_figure_of_merit(), fom);
        // A fresh analyser on the same netlist writes the same values.
        const std::vector<std::pair<int, float>> got = edge_values();
        // This run writes on the very edges just read, so the values in got have to be copied out
        // before it.
        TDC_ANALYSIS_RESULT fresh = analyze(*acc.get_tdb_netlist(), acc.get_clock_requirements());
        EXPECT_DOUBLE_EQ(fom, fresh.m_figure_of_merit);
        EXPECT_EQ(got, edge_values());
        return fom;
    };

    const double start = check("first analysis");
    EXPECT_DOUBLE_EQ(start, 3650.0);
    EXPECT_DOUBLE_EQ(check("nothing changed"), start);
    EXPECT_DOUBLE_EQ(check("nothing changed, again"), start);

    // These values are wrong on purpose. If the analysis took the netlist for unchanged and kept
    // its last output, they would still be on the edge afterwards.
    first->set_slack(-5);
    first->set_slack_ratio(0.0f);
    EXPECT_DOUBLE_EQ(check("a slack written on an edge"), start);
    EXPECT_EQ(first->get_slack(), 3650);

    // The connection goes from 200 to 700, which takes 500 from the worst slack.
    first->set_ic_delay_all(700);
    EXPECT_DOUBLE_EQ(check("a connection delay"), start - 500);
    first->set_ic_delay_all(200);
    EXPECT_DOUBLE_EQ(check("the delay put back"), start);

    r2->set_tsu_delay(150);
    EXPECT_DOUBLE_EQ(check("a set-up time"), start - 100);
    // The set-up time is put back without a check of its own, so the next check sees this change
    // together with the new period. Its result, exactly 1000 below start, shows that both were
    // taken in.
    r2->set_tsu_delay(50);

    acc.get_clock_requirements().set_default_period(9000);
    EXPECT_DOUBLE_EQ(check("the default period"), start - 1000);
    // The clock's own period overrides the default of 9000, so the worst slack is 12000 - 50 -
    // 6300 = 5650.
    acc.get_clock_requirements().set_clock_period("clk", 12000);
    EXPECT_DOUBLE_EQ(check("the clock's own period"), start + 2000);
    acc.get_clock_requirements().clear();
    EXPECT_DOUBLE_EQ(check("the clocks cleared"), start);

    // Shape: r3's data edge removed leaves r2 -> r3 unconstrained; the
    // worst path stays r1 -> r2.
    net.delete_edge(last);
    check("an edge removed");
    // The new node takes the place of r3's lost data input: r2 drives it over a connection, and an
    // internal edge leads on to r3.
    TDB_NODE* extra = net.create_node(99, TDB_NODE_FLAG_ITERM, "r3|e");
    net.create_edge(r2, extra, TDB_FANIN_GROUP, true)->set_ic_delay_all(9000);
    net.create_edge(extra, r3, TDB_KEEPER_INPUTS, false);
    // Required 10000 - 50 less the arrival 100 + 9000 leaves 850, which is below the 3650 of r1 ->
    // r2 and becomes the worst slack.
    EXPECT_DOUBLE_EQ(check("a long edge added"), 10000.0 - 50 - 100 - 9000);
    // The clock root's name names the clock whose period applies.
    acc.get_clock_requirements().set_clock_period("clk2", 12000);
    const double renamed_before = check("a period for a clock not present");
    net.set_node_name(clk, "clk2");
    EXPECT_DOUBLE_EQ(check("the clock root renamed"), renamed_before + 2000);

    // Another netlist, then the first one's shape again.
    PIPELINE q;
    acc.set_tdb_netlist(std::move(q.owner));
    EXPECT_DOUBLE_EQ(check("another netlist"), start);
}

TEST(TdcAccessories, ClockSettingsBesideTheNetlist) {
    TDC_ACCESSORIES acc;
    std::string netlist = ::testing::TempDir() + "tdc_clocks_test.blif";
    std::string settings = TDC_CLOCK_REQUIREMENTS::settings_path_for_netlist(netlist);
    // A file left by an earlier run would make the first load below read it instead of finding
    // nothing.
    std::remove(settings.c_str());
    std::string error;
    EXPECT_TRUE(acc.load_clock_requirements_beside(netlist, &error));  // no file: defaults stay
    EXPECT_EQ(acc.get_clock_requirements().get_clock_period("clk"), TDC_CLOCK_REQUIREMENTS::DEFAULT_PERIOD);
    {
        // The inner block closes the stream, and so writes the text out, before the load reads the
        // file.
        std::ofstream f(settings);
        f << "default_period 9000\nclock clk 4000\n";
    }
    EXPECT_TRUE(acc.load_clock_requirements_beside(netlist, &error)) << error;
    EXPECT_EQ(acc.get_clock_requirements().get_clock_period("clk"), 4000);
    EXPECT_EQ(acc.get_clock_requirements().get_default_period(), 9000);
    {
        std::ofstream f(settings);
        f << "clock clk\n";
    }
    EXPECT_FALSE(acc.load_clock_requirements_beside(netlist, &error));
    EXPECT_EQ(error, settings + ":1: expected \"clock <name> <ps>\"");
    // A file that is refused leaves the periods of the last good load in force.
    EXPECT_EQ(acc.get_clock_requirements().get_clock_period("clk"), 4000);
    // mkfifo fails if the path exists, so the regular file has to go first.
    std::remove(settings.c_str());
    // A FIFO there (which nobody writes) is refused unopened, not waited on.
    ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
    EXPECT_FALSE(acc.load_clock_requirements_beside(netlist, &error));
    EXPECT_EQ(error, settings + ": a FIFO, not a regular file (the clock settings beside a netlist are read from a "
                                "regular file only)");
    EXPECT_EQ(acc.get_clock_requirements().get_clock_period("clk"), 4000);
    std::remove(settings.c_str());
}

namespace {

// A copy of `net` made in one pass: its live nodes, then its live edges, in
// id order (ids compacted, every list in the same order), with the same
// flags, names, delays and register times.
std::unique_ptr<TDB_NETLIST> fresh_copy(const TDB_NETLIST& net) {
    std::unique_ptr<TDB_NETLIST> copy(new TDB_NETLIST());
    // Maps an old node id to its node in the copy. Ids can have gaps after deletions, so the
    // vector is as long as the id bound and not the number of live nodes.
    std::vector<TDB_NODE*> node_of(static_cast<size_t>(net.get_node_id_bound()), nullptr);
    TDB_UTILITY util;
    for (const TDB_NODE* n : net.get_vec_of_nodes()) {
        if (!n) continue;
        TDB_NODE* c = copy->create_node(n->get_atom_id(), n->get_flags(), n->get_name());
        // Only registers and latches have register times to carry over; a node whose flags were
        // changed to a plain one is copied without them.
        if (n->is_reg() || n->is_latch()) {
            c->set_tco_delay(util.get_tco_delay(n));
            c->set_tsu_delay(util.get_tsu_delay(n));
        }
        node_of[static_cast<size_t>(n->get_id())] = c;
    }
    // The edges come second because both of their end nodes must already be in node_of.
    for (const TDB_EDGE* e : net.get_edge_storage()) {
        if (!e) continue;
        TDB_EDGE* c = copy->create_edge(node_of[static_cast<size_t>(e->get_from_node()->get_id())],
                                        node_of[static_cast<size_t>(e->get_to_node()->get_id())], e->get_fanin_list(),
                                        e->is_for_tdc());
        *c->get_delay_record() = *e->get_delay_record();
    }
    return copy;
}

// The storage runs in id order with null slots for deleted edges. Leaving these out makes the
// lists of a graph and of its fresh copy line up by index although their ids differ.
std::vector<TDB_EDGE*> live_edges(const TDB_NETLIST& net) {
    std::vector<TDB_EDGE*> edges;
    for (TDB_EDGE* e : net.get_edge_storage())
        if (e) edges.push_back(e);
    return edges;
}

}  // namespace

// One analyser kept over a graph edited at random (nodes and edges removed
// and added, registers turned into plain nodes and back, loops closed,
// delays changed) gives after every round the slacks and figures of a fresh
// analyser on a fresh copy of the graph.
TEST(TdcAnalysis, KeptAnalyserOnAnEditedGraphMatchesAFreshCopy) {
    TDB_GRAPH_FIXTURE g;
    std::mt19937 random(777);
    // Gives an index from 0 to bound - 1, so bound must not be 0.
    auto pick = [&](size_t bound) { return static_cast<size_t>(random() % static_cast<unsigned>(bound)); };
    std::vector<TDB_NODE*> clocks = {g.clock_pin("clk_a"), g.clock_pin("clk_b")};
    std::vector<TDB_NODE*> sources;  // nodes that drive data
    std::vector<TDB_NODE*> regs;
    for (int i = 0; i < 3; ++i) sources.push_back(g.input_pin("in" + std::to_string(i)));
    for (int i = 0; i < 12; ++i) {
        regs.push_back(g.reg("r" + std::to_string(i), clocks[pick(2)], 50 + 10 * i, 20 + i, static_cast<int>(pick(90))));
        sources.push_back(regs.back());
    }
    int made = 0;
    auto add_lut = [&]() {
        // The counter only goes up, so the name of a deleted LUT is not used again.
        TDB_NODE* l = g.lut("l" + std::to_string(made++));
        const size_t inputs = 1 + pick(3);
        for (size_t k = 0; k < inputs; ++k)
            g.lut_input(sources[pick(sources.size())], l, 100 + static_cast<int>(pick(200)), 300 + static_cast<int>(pick(900)),
                        "i" + std::to_string(k));
        // The LUT becomes a source only after its inputs are drawn, so it is fed by earlier nodes
        // alone. The starting graph therefore has no combinational loop, and loops come only from
        // the edits.
        sources.push_back(l);
        return l;
    };
    for (int i = 0; i < 40; ++i) add_lut();
    for (TDB_NODE* r : regs) g.reg_data(sources[pick(sources.size())], r, 150);
    for (int i = 0; i < 3; ++i) g.pin_data(sources[pick(sources.size())], g.output_pin("out" + std::to_string(i)), 250);

    TDC_CLOCK_REQUIREMENTS requirements;
    std::string error;
    ASSERT_TRUE(requirements.load_text("clock clk_a 4000\nclock clk_b 6000\ndefault_period 5000\n", "test", &error)) << error;
    // Declared outside the loop so that what it caches from one round meets the edited graph of
    // the next.
    TDC_ANALYZER kept;
    TDC_ANALYSIS_OPTIONS options;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        const size_t edits = 1 + pick(6);
        for (size_t k = 0; k < edits; ++k) {
            switch (pick(6)) {
                case 0: {  // a LUT goes with its edges
                    // The first 15 sources are the 3 input pins and 12 registers, so drawing from
                    // index 15 on picks a LUT.
                    const size_t i = 15 + pick(sources.size() - 15);
                    if (sources[i]->is_keeper()) break;
                    g.net.delete_node(sources[i]);
                    // The list must lose the pointer too, or a later draw could use the deleted
                    // node as a driver.
                    sources.erase(sources.begin() + static_cast<long>(i));
                    break;
                }
                case 1:
                    add_lut();
                    break;
                case 2: {  // a LUT input from a later node: may close a loop
                    TDB_NODE* to = sources[15 + pick(sources.size() - 15)];
                    // The driver is drawn from the whole list, so it can be a node that to already
                    // feeds, or to itself.
                    if (!to->is_keeper()) g.lut_input(sources[pick(sources.size())], to, 120, 400, "x" + std::to_string(round));
                    break;
                }
                case 3: {  // a register becomes a plain node and back: its clock edges change kind
                    TDB_NODE* r = regs[pick(regs.size())];
                    g.net.set_node_flags(r, TDB_NODE_FLAG_OTERM);
                    // In half of the cases the register comes back at once, so the graph ends as
                    // it was although its flags changed twice. Otherwise it stays a plain node
                    // until a later draw restores it.
                    if (pick(2)) g.net.set_node_flags(r, TDB_NODE_FLAG_REG | TDB_NODE_FLAG_OTERM);
                    break;
                }
                case 4: {  // an edge goes
                    std::vector<TDB_EDGE*> edges = live_edges(g.net);
                    g.net.delete_edge(edges[pick(edges.size())]);
                    break;
                }
                default: {  // delays change only
                    std::vector<TDB_EDGE*> edges = live_edges(g.net);
                    // The edge can be any live one, clock edges included, so this may change the
                    // skew as well as a data path.
                    edges[pick(edges.size())]->set_ic_delay_all(static_cast<int>(pick(700)));
                    break;
                }
            }
        }
        // Checked before the analysis, so that a graph damaged by an edit is reported as such and
        // not as a difference between the analysers.
        ASSERT_TRUE(g.net.verify());
        TDC_ANALYSIS_RESULT kept_result;
        kept.analyze(g.net, requirements, options, kept_result);
        std::unique_ptr<TDB_NETLIST> copy = fresh_copy(g.net);
        TDC_ANALYSIS_RESULT fresh_result = analyze(*copy, requirements);
        EXPECT_EQ(kept_result.m_has_timing, fresh_result.m_has_timing);
        EXPECT_EQ(kept_result.m_worst_slack, fresh_result.m_worst_slack);
        EXPECT_EQ(kept_result.m_num_clocks, fresh_result.m_num_clocks);
        EXPECT_EQ(kept_result.m_num_loop_nodes, fresh_result.m_num_loop_nodes);
        const std::vector<TDB_EDGE*> a = live_edges(g.net);
        const std::vector<TDB_EDGE*> b = live_edges(*copy);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i]->get_slack(), b[i]->get_slack()) << "edge " << a[i]->get_id();
            // The ratios are compared exactly, not nearly: the kept analyser must reach the very
            // same float as the fresh one.
            EXPECT_EQ(a[i]->get_slack_ratio(), b[i]->get_slack_ratio()) << "edge " << a[i]->get_id();
        }
    }
}

// Random graphs with three clocks of unlike periods, input and output pins,
// registers and LUT chains crossing between clocks: an analysis that keeps
// no sub-domain records gives every edge the least slack and ratio over the
// records of one that keeps them, the same worst slack and the same edge
// values.  Also with one period for every clock and the default (every
// sub-domain then has one requirement, and an edge's least ratio comes from
// its least slack).  The same with one clock, with and without pins (two
// lanes each way, which the analysis walks apart, or two and one).
TEST(TdcAnalysis, SlacksWithoutRecordsAreTheLeastOverTheRecords) {
    struct SHAPE {
        int clocks;
        bool pins;
        bool one_period;
    };
    const SHAPE shapes[] = {{3, true, false}, {3, true, true}, {1, true, true}, {1, false, true}};
    // The run number gives both choices: run / 6 picks the shape and run % 6 the seed. Run 7, for
    // example, is seed 2 on the second shape.
    for (unsigned run = 0; run < 6 * std::size(shapes); ++run) {
        const unsigned seed = 1 + run % 6;
        const SHAPE& shape = shapes[run / 6];
        const bool one_period = shape.one_period;
        SCOPED_TRACE(seed);
        SCOPED_TRACE(one_period ? "one period" : "unlike periods");
        SCOPED_TRACE(shape.clocks);
        SCOPED_TRACE(shape.pins ? "pins" : "no pins");
        std::mt19937 rng(seed);
        TDB_GRAPH_FIXTURE g;
        std::vector<TDB_NODE*> clocks = {g.clock_pin("ca"), g.clock_pin("cb"), g.clock_pin("cc")};
        // All three clock pins exist in every run, but registers draw only from those left in the
        // list. Pins dropped here drive nothing and must not be counted in m_num_clocks.
        clocks.resize(static_cast<size_t>(shape.clocks));
        std::vector<TDB_NODE*> sources;
        for (int i = 0; shape.pins && i < 4; ++i) sources.push_back(g.input_pin("in" + std::to_string(i)));
        std::vector<TDB_NODE*> regs;
        for (int i = 0; i < 12; ++i) {
            regs.push_back(g.reg("r" + std::to_string(i), clocks[rng() % clocks.size()], int(rng() % 300),
                                 int(rng() % 200), int(rng() % 400)));
            sources.push_back(regs.back());
        }
        for (int i = 0; i < 60; ++i) {
            TDB_NODE* l = g.lut("l" + std::to_string(i));
            const int inputs = 1 + int(rng() % 3);
            for (int k = 0; k < inputs; ++k)
                g.lut_input(sources[rng() % sources.size()], l, int(rng() % 900), int(rng() % 1500),
                            std::string(1, char('a' + k)));
            sources.push_back(l);
        }
        for (TDB_NODE* r : regs) g.reg_data(sources[rng() % sources.size()], r, int(rng() % 500));
        for (int i = 0; shape.pins && i < 3; ++i)
            g.pin_data(sources[rng() % sources.size()], g.output_pin("out" + std::to_string(i)), int(rng() % 700));

        TDC_CLOCK_REQUIREMENTS requirements;
        requirements.set_clock_period("ca", 7000);
        // With unlike periods cb gets a value from 4000 to 6999, so it differs from both ca and
        // cc.
        requirements.set_clock_period("cb", one_period ? 7000 : 4000 + int(rng() % 3000));
        requirements.set_clock_period("cc", one_period ? 7000 : 9000);
        if (one_period) requirements.set_default_period(7000);
        const TDC_ANALYSIS_RESULT kept = analyze(g.net, requirements, true);
        ASSERT_EQ(kept.m_num_clocks, shape.clocks);
        // Starts from the values of an edge on no path, no slack and ratio 1. An edge that appears
        // in no record keeps them and must then match what the analysis writes on it.
        std::vector<std::pair<int, float>> from_records(static_cast<size_t>(g.net.get_edge_id_bound()),
                                                        {TDB_NO_SLACK, 1.0f});
        long long worst = LLONG_MAX;
        bool inter_clock = false, io = false;
        for (const auto& d : kept.m_sub_domains) {
            worst = std::min<long long>(worst, d->m_worst_slack);
            inter_clock = inter_clock || d->m_inter_clock;
            io = io || d->m_io;
            for (auto it = d->m_edge_timing_data.begin(); it != d->m_edge_timing_data.end(); ++it) {
                auto& least = from_records[static_cast<size_t>(it.key())];
                // The two minima are taken apart because they can come from different records. A
                // slack of 1000 out of 10000 has ratio 0.1, while 900 out of 3000 has 0.3: the
                // least slack is in the second and the least ratio in the first.
                least.first = std::min(least.first, it.value().m_slack);
                least.second = std::min(least.second, it.value().m_slack_ratio);
            }
        }
        // This and the next check make sure that the random graph really has the crossings and I/O
        // paths its shape stands for.
        EXPECT_EQ(inter_clock, shape.clocks > 1);
        EXPECT_EQ(io, shape.pins);
        std::vector<std::pair<int, float>> edges_kept;
        // Copied now because the run without records writes on the same edges. No edge is deleted
        // in this test, so the storage has no null slots to skip.
        for (const TDB_EDGE* e : g.net.get_edge_storage()) edges_kept.emplace_back(e->get_slack(), e->get_slack_ratio());

        const TDC_ANALYSIS_RESULT plain = analyze(g.net, requirements, false);
        EXPECT_TRUE(plain.m_sub_domains.empty());
        ASSERT_TRUE(plain.m_has_timing);
        EXPECT_EQ(plain.m_worst_slack, kept.m_worst_slack);
        EXPECT_EQ(plain.m_worst_slack, worst);
        EXPECT_DOUBLE_EQ(plain.m_figure_of_merit, kept.m_figure_of_merit);
        size_t i = 0;
        for (const TDB_EDGE* e : g.net.get_edge_storage()) {
            EXPECT_EQ(e->get_slack(), edges_kept[i].first) << e->get_id();
            EXPECT_EQ(e->get_slack_ratio(), edges_kept[i].second) << e->get_id();
            EXPECT_EQ(e->get_slack(), from_records[static_cast<size_t>(e->get_id())].first) << e->get_id();
            EXPECT_EQ(e->get_slack_ratio(), from_records[static_cast<size_t>(e->get_id())].second) << e->get_id();
            ++i;
        }
    }
}

// A register-to-register chain of five LUTs with delays from small to beyond
// the int range, positive and negative: each arrival, required time and
// slack is the clamped sum of the step before, taken step by step here.
// Sums that cannot leave the clamped range are taken without clamps; sums
// that can, and do, saturate as the steps do.
TEST(TdcAnalysis, LargeDelaysSaturateStepByStep) {
    // The bounds stop one short of INT_MAX, the figure used for no timing, so a saturated value
    // cannot be taken for it. Sums are formed in long long and cut to int only here.
    auto clamped = [](long long v) { return static_cast<int>(std::max(-2147483646LL, std::min(2147483646LL, v))); };
    const int period = 10000;
    const int tco = 100;
    const int tsu = 50;
    struct CASE {
        int delay;  // of every connection
        const char* what;
    };
    const CASE cases[] = {
        {1200, "small"},
        {160000000, "no sum saturates, though the chain could"},
        {-160000000, "negative, no sum saturates"},
        {600000000, "arrivals and required times saturate"},
        {-600000000, "negative, both saturate"},
        {2000000000, "every step saturates"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        TDB_GRAPH_FIXTURE g;
        TDB_NODE* clk = g.clock_pin("clk");
        TDB_NODE* r1 = g.reg("r1", clk, tco, tsu);
        TDB_NODE* r2 = g.reg("r2", clk, tco, tsu);
        std::vector<TDB_EDGE*> chain;
        TDB_NODE* prev = r1;
        for (int i = 0; i < 5; ++i) {
            TDB_NODE* l = g.lut("l" + std::to_string(i));
            // The LUT's own delay is 0, so each step of the chain adds c.delay and nothing else.
            chain.push_back(g.lut_input(prev, l, c.delay, 0));
            prev = l;
        }
        chain.push_back(g.reg_data(prev, r2, c.delay));
        TDC_CLOCK_REQUIREMENTS clocks;
        clocks.set_default_period(period);
        const TDC_ANALYSIS_RESULT r = analyze(g.net, clocks);

        // Arrival at each edge's source, required time at each edge's sink.
        const size_t steps = chain.size();
        std::vector<int> arrival(steps + 1), required(steps + 1);
        arrival[0] = tco;
        // With 600000000 the arrivals are 100, 600000100, 1200000100 and 1800000100; the fourth
        // step would give 2400000100 and stops at 2147483646. The clamped value feeds the next
        // step, as one clamp at the end could give another result when signs differ.
        for (size_t k = 0; k < steps; ++k) arrival[k + 1] = clamped(static_cast<long long>(arrival[k]) + c.delay);
        // Required times are kept relative to the capture edge, so they start at minus the set-up
        // time and the period is added only in the slack.
        required[steps] = -tsu;
        for (size_t k = steps; k > 0; --k) required[k - 1] = clamped(static_cast<long long>(required[k]) - c.delay);
        int worst = INT_MAX;
        for (size_t k = 0; k < steps; ++k) {
            // With delay 1200 the first edge has 10000 - 6050 - 100 - 1200 = 2650 and the last
            // 10000 - 50 - 6100 - 1200 = 2650, equal as they must be on a single path.
            const int slack = clamped(static_cast<long long>(period) + required[k + 1] - arrival[k] - c.delay);
            EXPECT_EQ(chain[k]->get_slack(), slack) << k;
            // Large positive delays make the slack negative and the ratio 0; large negative ones
            // push the slack above the period and the ratio to 1.
            const double ratio = std::max(0.0, std::min(1.0, static_cast<double>(slack) / period));
            EXPECT_EQ(chain[k]->get_slack_ratio(), static_cast<float>(ratio)) << k;
            worst = std::min(worst, slack);
        }
        EXPECT_EQ(r.m_worst_slack, worst);
    }
}
