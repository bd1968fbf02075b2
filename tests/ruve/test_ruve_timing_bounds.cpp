// The timing layer's lower bounds of the figure of merit and its slack-based
// beneficial skew, on small pipelines analysed with the unit-delay preset:
// the retiming bound on a five-LUT / one-LUT pipeline, the BDD bound on two
// converging paths, their edge cases, and the analyser's reading of a
// negative clock-edge delay as an earlier clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_timing.h"
#include "host/ruve_host_compile.h"
#include "suite/blif/blif.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/ruve/ruve_timing_test_support.h"
#include "tests/test_support.h"

namespace {

using ruve_timing_test::atom_named;
using ruve_timing_test::edge_into;
using ruve_timing_test::ENGINE;
using ruve_timing_test::tdb_listing;
using ruve_timing_test::UNIT_DELAY_ANALYSER;

// Input a -> R1; R1 -> five LUTs -> R2; R2 -> one LUT -> R3; R3 drives the
// output.  At period 4000 the R1-R2 connections have slack -1000, the R2-R3
// ones 3000 and the pin connections 4000.
const char* const P1_BLIF =
    ".model p1\n.inputs clk a\n.outputs r3\n"
    ".latch a r1 re clk 0\n"
    ".names r1 l1\n1 1\n.names l1 l2\n1 1\n.names l2 l3\n1 1\n.names l3 l4\n1 1\n.names l4 l5\n1 1\n"
    ".latch l5 r2 re clk 0\n"
    ".names r2 l6\n1 1\n"
    ".latch l6 r3 re clk 0\n.end\n";

// Inputs -> R1 and R3; R1 -> A -> B (first input); R3 -> B (second input);
// B -> R2 -> output.  `r3_clock` is " re clk" or "" (R3 unclocked: its
// connection into B is on no timed path).
std::string p2_blif(const char* r3_clock) {
    return std::string(".model p2\n.inputs clk x y\n.outputs r2\n.latch x r1 re clk 0\n.latch y r3") + r3_clock +
           " 0\n.names r1 a\n1 1\n.names a r3 b\n11 1\n.latch b r2 re clk 0\n.end\n";
}

// A design imported for `family`, the engine over it and one analysis with
// the unit-delay preset (or `model`) at `period`.
struct FIXTURE {
    FIXTURE(const std::string& blif, int family, int period,
            const TDC_DELAY_MODEL& model = TDC_DELAY_MODEL::unit_delay())
        : analyser(period, model) {
        BLIF_ERROR error;
        std::unique_ptr<BLIF_DESIGN> design = blif_read_text(blif, "fixture.blif", BLIF_READ_OPTIONS(), &error);
        if (!design) {
            ADD_FAILURE() << error.to_string();
            return;
        }
        start(ruve_test::import_design(*design, family), family);
    }
    // A benchmark file imported for `family`.
    FIXTURE(const std::string& path, int family, int period, bool) : analyser(period) {
        BLIF_ERROR error;
        std::unique_ptr<CDB_ATOM_NETLIST> netlist = blif_import_file(path, family, &error);
        if (!netlist) ADD_FAILURE() << error.to_string();
        start(std::move(netlist), family);
    }
    void start(std::unique_ptr<CDB_ATOM_NETLIST> netlist, int family) {
        if (!netlist) return;
        compile.reset(new RUVE_HOST_COMPILE(family, netlist.release()));
        engine.reset(new ENGINE(compile.get()));
        timing = engine->timing;
        if (!timing) {
            ADD_FAILURE() << "no timing layer";
            return;
        }
        timing->refresh_tdb_netlist(false, true);
        timing->perform_timing_analysis();
    }
    bool ok() const { return timing != nullptr; }
    // A register keeps the name of its output unless a pin has it.
    CDB_ATOM_NODE* atom(const char* name) const {
        CDB_ATOM_NODE* node = atom_named(compile->get_netlist(), std::string(name) + "~reg");
        if (!node) node = atom_named(compile->get_netlist(), name);
        if (!node) ADD_FAILURE() << "no atom " << name;
        return node;
    }
    TDB_EDGE* edge(const char* name, DB_INPUT_PORT_TYPE port, unsigned short index = 0) const {
        CDB_ATOM_NODE* node = atom(name);
        CDB_ATOM_ITERM* iterm = node ? node->get_input_term_by_type(port, index) : nullptr;
        TDB_EDGE* found = iterm ? edge_into(timing, iterm) : nullptr;
        if (!found) ADD_FAILURE() << "no edge into " << name << " port " << int(port);
        return found;
    }
    TDB_EDGE* clock_edge(const char* name) const { return edge(name, DB_CLOCK); }
    // The edge out of a register into the first input of the LUT it drives.
    TDB_EDGE* edge_out_of(const char* name) const {
        CDB_ATOM_NODE* node = atom(name);
        CDB_ATOM_OTERM* out = node ? node->get_output_term_by_type(DB_REG_OUT) : nullptr;
        TDB_EDGE* found = out && out->get_first_fanout() ? edge_into(timing, out->get_first_fanout()) : nullptr;
        if (!found) ADD_FAILURE() << "no edge out of " << name;
        return found;
    }
    int fom() { return timing->get_figure_of_merit(true); }

    UNIT_DELAY_ANALYSER analyser;
    std::unique_ptr<RUVE_HOST_COMPILE> compile;
    std::unique_ptr<ENGINE> engine;
    RUVE_TIMING* timing = nullptr;
};

// One clock-offset trace line of the retiming bound.
struct PASS_LINE {
    char mark;
    int pass;
    double average;
    int worst;
};

std::vector<PASS_LINE> pass_lines(const ruve_test::TRACE_CAPTURE& trace) {
    std::vector<PASS_LINE> out;
    for (const std::string& line : trace.lines()) {
        PASS_LINE p{};
        if (std::sscanf(line.c_str(), "%cpass=%d: clock_off(avg) = %lf, clock_off(worst) = %d", &p.mark, &p.pass,
                        &p.average, &p.worst) == 4)
            out.push_back(p);
    }
    return out;
}

// The interconnect delay and the slack ratio of every edge in each timing
// netlist the analyses wrote while the dump switch was on, in analysis order;
// the files are removed once read.
struct EDGE_STATE {
    int delay;
    double ratio;
};
typedef std::map<int, EDGE_STATE> EDGE_STATES;

std::vector<EDGE_STATES> read_analysis_dumps(const std::string& dir) {
    std::map<int, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, 14, "ruve_tdb_dump_") == 0) files[std::atoi(name.c_str() + 14)] = entry.path().string();
    }
    std::vector<EDGE_STATES> out;
    for (const auto& file : files) {
        EDGE_STATES states;
        std::istringstream text(physopt_test::read_file(file.second));
        for (std::string line; std::getline(text, line);) {
            std::istringstream words(line);
            std::string kind;
            int id, from, to, list, tdc, ic_max, ic_min, cell_max, cell_min, slack;
            double ratio;
            if (words >> kind && kind == "edge" &&
                words >> id >> from >> to >> list >> tdc >> ic_max >> ic_min >> cell_max >> cell_min >> slack >> ratio)
                states[id] = {ic_max, ratio};
        }
        out.push_back(states);
        std::remove(file.second.c_str());
    }
    return out;
}

// Runs one bound with every analysis dumped into the working directory (a
// fresh one of the test); the dumps in analysis order, read and removed.
std::vector<EDGE_STATES> run_dumped(const ruve_test::SCOPED_TEMP_CWD& cwd, RUVE_TIMING* timing,
                                    int (RUVE_TIMING::*bound)(), int* result = nullptr) {
    int figure;
    {
        CFG_SCOPED_OVERRIDE dump("fsyn_enable_tdb_netlist_dump", "on");
        figure = (timing->*bound)();
    }
    if (result) *result = figure;
    return read_analysis_dumps(cwd.dir());
}

// The retiming bound in the early flow without clock skews (gain 0), so that
// only the pre-placement reshaping changes delays: the estimated delays are
// annotated first (after a refresh of the timing netlist when asked), the
// listing then goes to `before` when given, and every analysis is dumped.
std::vector<EDGE_STATES> run_reshaping_only(const ruve_test::SCOPED_TEMP_CWD& cwd, FIXTURE* f, bool refresh,
                                            std::string* before = nullptr) {
    f->engine->flow(FIT_EARLY_FSYN_FLOW, true);
    if (refresh) f->timing->refresh_tdb_netlist(false, true);
    f->timing->annotate_estimated_delays_on_tdb(false, false);
    if (before) *before = tdb_listing();
    f->timing->set_retiming_lb_params(0.0, 20.0, 0.3);
    return run_dumped(cwd, f->timing, &RUVE_TIMING::get_retiming_lb_fom);
}

// ---------------------------------------------------------------------------
// The analyser: a negative clock-edge delay is an earlier clock
// ---------------------------------------------------------------------------

TEST(RuveTimingBounds, NegativeClockEdgeDelayMovesLaunchAndCaptureLikeAnEarlierClock) {
    MSG_CAPTURE capture;
    FIXTURE f(P1_BLIF, 12, 4000);
    ASSERT_TRUE(f.ok());
    TDB_EDGE* clock = f.clock_edge("r2");
    TDB_EDGE* into = f.edge("r2", DB_REGIN);
    TDB_EDGE* out = f.edge_out_of("r2");
    ASSERT_TRUE(clock && into && out);
    ASSERT_EQ(into->get_slack(), -1000);
    ASSERT_EQ(out->get_slack(), 3000);
    const int deltas[] = {-1, -999, -4000, -50000, 750};
    for (int delta : deltas) {
        clock->set_ic_delay_all(delta);
        f.timing->perform_timing_analysis();
        // Capture at R2 moves with its clock, and so does launch from it.
        EXPECT_EQ(into->get_slack(), -1000 + delta) << delta;
        EXPECT_EQ(out->get_slack(), 3000 - delta) << delta;
        EXPECT_EQ(f.fom(), std::min(-1000 + delta, 3000 - delta)) << delta;
    }
    EXPECT_TRUE(capture.internal_errors().empty());
}

// ---------------------------------------------------------------------------
// The retiming bound
// ---------------------------------------------------------------------------

TEST(RuveTimingBounds, RetimingBoundSkewsTheMiddleRegisterAndPutsEveryDelayBack) {
    CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
    MSG_CAPTURE capture;
    ruve_test::TRACE_CAPTURE trace;
    FIXTURE f(P1_BLIF, 12, 4000);
    ASSERT_TRUE(f.ok());
    ASSERT_EQ(f.fom(), -1000);
    const std::string before = tdb_listing();

    EXPECT_EQ(f.timing->get_retiming_lb_fom(), 872);

    // Only R2 moves (R1 and R3 see a pin side without pressure): each pass's
    // worst step is R2's; pass 6 ends the passes (average 16 < 20).
    const std::vector<PASS_LINE> lines = pass_lines(trace);
    const int steps[] = {996, 499, 251, 126, 63, 32, 16};
    ASSERT_EQ(lines.size(), 7u);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].pass, static_cast<int>(i));
        EXPECT_EQ(lines[i].worst, steps[i]) << i;
        EXPECT_DOUBLE_EQ(lines[i].average, steps[i]) << i;
        EXPECT_EQ(lines[i].mark, i % 4 == 3 ? '*' : ' ') << i;
    }
    EXPECT_EQ(trace.lines_starting_with("lb_ret_params(alpha=0.249000, exit=20.000000, beta=0.300000)").size(), 1u);
    EXPECT_EQ(tdb_listing(), before);
    EXPECT_EQ(f.fom(), -1000);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveTimingBounds, RetimingBoundIsTheStartingFigureWhereNoRegisterIsSkewed) {
    CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
    struct CASE {
        int family;
        bool dont_touch_r2;
    } cases[] = {{27, false}, {12, true}};
    for (const CASE& c : cases) {
        MSG_CAPTURE capture;
        ruve_test::TRACE_CAPTURE trace;
        FIXTURE f(P1_BLIF, c.family, 4000);
        ASSERT_TRUE(f.ok());
        if (c.dont_touch_r2) f.engine->env->protect_oterm(f.atom("r2")->get_output_term_by_type(DB_REG_OUT), 5);
        const std::string before = tdb_listing();
        EXPECT_EQ(f.timing->get_retiming_lb_fom(), -1000) << c.family;
        EXPECT_TRUE(pass_lines(trace).empty()) << c.family;
        EXPECT_EQ(tdb_listing(), before) << c.family;
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

TEST(RuveTimingBounds, RetimingBoundNeverMakesAClockEarlierThanTheFloor) {
    // A negative gain turns R2's late skew into an early one of 400000 ps.
    MSG_CAPTURE capture;
    ruve_test::SCOPED_TEMP_CWD cwd;
    ASSERT_TRUE(cwd.ok());
    FIXTURE f(P1_BLIF, 12, 4000);
    ASSERT_TRUE(f.ok());
    const std::string before = tdb_listing();
    const int clock_id = f.clock_edge("r2")->get_id();
    f.timing->set_retiming_lb_params(-100.0, 20.0, 0.3);
    const std::vector<EDGE_STATES> dumps = run_dumped(cwd, f.timing, &RUVE_TIMING::get_retiming_lb_fom);
    ASSERT_GE(dumps.size(), 2u);
    EXPECT_EQ(dumps[0].at(clock_id).delay, -50000);
    EXPECT_EQ(dumps.back().at(clock_id).delay, 0);
    EXPECT_EQ(tdb_listing(), before);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveTimingBounds, RetimingBoundAnswers1000ForADesignWithAMacBlock) {
    MSG_CAPTURE capture;
    FIXTURE f(P1_BLIF, 12, 4000);
    ASSERT_TRUE(f.ok());
    // A MAC output block fed by R3 (after every other connection).
    CDB_ATOM_NODE* mac = ruve_timing_test::add_mac_out(f.compile->get_netlist(), "mac");
    ASSERT_NE(mac, nullptr);
    ASSERT_TRUE(mac->is_mac_out());
    ruve_test::connect(f.atom("r3"), DB_REG_OUT, mac, DB_DATA_A);
    f.timing->refresh_tdb_netlist(false, true);
    f.timing->perform_timing_analysis();
    const std::string before = tdb_listing();
    EXPECT_EQ(f.timing->get_retiming_lb_fom(), 1000);
    EXPECT_EQ(tdb_listing(), before);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// Before placement the bound re-estimates the data delays every fourth pass
// and scales them in between by f = 1 - B + 2B(1 - (1 - x)^A) (family 12:
// A = 1), with B 0 until the check of pass 3, then 0.25 halved every pass.
// The estimates follow the delay model in force (the unit preset's
// interconnect is 0), so the family's own model gives them something to scale.
TEST(RuveTimingBounds, PrePlacementReshapingFollowsTheAmplitudeOfEachPass) {
    MSG_CAPTURE capture;
    ruve_test::SCOPED_TEMP_CWD cwd;
    ASSERT_TRUE(cwd.ok());
    FIXTURE f(P1_BLIF, 12, 4000, TDC_DELAY_MODEL::for_family(12));
    ASSERT_TRUE(f.ok());
    std::string before;
    const std::vector<EDGE_STATES> dumps = run_reshaping_only(cwd, &f, false, &before);
    ASSERT_GE(dumps.size(), 9u);  // passes 0 to 7, then the putting back
    const int data_ids[] = {f.edge("l3", DB_DATA_A)->get_id(), f.edge("r2", DB_REGIN)->get_id(),
                            f.edge_out_of("r2")->get_id(), f.edge("r1", DB_REGIN)->get_id()};
    const double amplitude[] = {0, 0, 0, 0, 0, 0.125, 0.0625, 0.03125};
    for (int id : data_ids) {
        const int estimate = dumps[0].at(id).delay;
        EXPECT_GT(estimate, 8) << id;
        for (int pass = 1; pass < 8; ++pass) {
            const EDGE_STATE& last = dumps[static_cast<size_t>(pass) - 1].at(id);
            int expected = estimate;
            if (pass != 4) {
                const double b = amplitude[pass];
                const double p = std::pow(1.0 - last.ratio, 1.0);
                expected = static_cast<int>(last.delay * (1.0 - b + 2.0 * b * (1.0 - p)));
            }
            EXPECT_EQ(dumps[static_cast<size_t>(pass)].at(id).delay, expected) << "edge " << id << " pass " << pass;
        }
    }
    EXPECT_EQ(tdb_listing(), before);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// Family 6 in the pass after the first: B = 0.125, A = 10; a connection
// with slack ratio 0 is scaled by 0.875, one with ratio 1 by 1.125, and one
// from a MAC block with ratio 1 by 1 - 1.2 B + 3.2 B = 1.25.
TEST(RuveTimingBounds, FamilySixScalesCriticalRelaxedAndMacConnections) {
    MSG_CAPTURE capture;
    ruve_test::SCOPED_TEMP_CWD cwd;
    ASSERT_TRUE(cwd.ok());
    FIXTURE f(P1_BLIF, 6, 4000, TDC_DELAY_MODEL::for_family(6));
    ASSERT_TRUE(f.ok());
    // A MAC block without inputs (none of its inputs is an analysed
    // connection) drives a LUT that drives the output pin side register R3.
    CDB_ATOM_NODE* mac = ruve_timing_test::add_mac_out(f.compile->get_netlist(), "mac");
    ASSERT_NE(mac, nullptr);
    CDB_ATOM_ITERM* from_mac = ruve_test::connect(mac, DB_DATA_OUT, f.atom("l6"), DB_DATA_B);
    ASSERT_NE(from_mac, nullptr);
    const std::vector<EDGE_STATES> dumps = run_reshaping_only(cwd, &f, true);
    ASSERT_GE(dumps.size(), 2u);
    struct ROW {
        int id;
        double ratio;
        double factor;
    } rows[] = {{f.edge("r2", DB_REGIN)->get_id(), 0.0, 0.875},
                {f.edge("r1", DB_REGIN)->get_id(), 1.0, 1.125},
                {edge_into(f.timing, from_mac)->get_id(), 1.0, 1.25}};
    for (const ROW& row : rows) {
        const EDGE_STATE& first = dumps[0].at(row.id);
        EXPECT_DOUBLE_EQ(first.ratio, row.ratio) << row.id;
        EXPECT_EQ(dumps[1].at(row.id).delay, static_cast<int>(first.delay * row.factor)) << row.id;
        EXPECT_NE(dumps[1].at(row.id).delay, first.delay) << row.id;
    }
    EXPECT_TRUE(capture.internal_errors().empty());
}

// ---------------------------------------------------------------------------
// The BDD bound
// ---------------------------------------------------------------------------

// 400 ps on every data connection (pins and registers included), clock
// connections left at 0, then one analysis.
void write_data_delays(FIXTURE* f, int delay) {
    for (TDB_EDGE* edge : *tdc_get_accessories()->get_tdb_netlist()->get_vec_of_edges()) {
        if (!edge || !edge->is_for_tdc() || !edge->get_iterm()) continue;
        const CDB_ATOM_ITERM* term = edge->get_iterm();
        if (term->is_used_as(DB_CLOCK) || term->is_used_as(DB_CLKBUF_IN)) continue;
        edge->set_ic_delay_all(delay);
    }
    f->timing->perform_timing_analysis();
}

TEST(RuveTimingBounds, BddBoundMovesDelayOntoTheRelaxedInputAndPutsItBack) {
    CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
    MSG_CAPTURE capture;
    ruve_test::TRACE_CAPTURE trace;
    ruve_test::SCOPED_TEMP_CWD cwd;
    ASSERT_TRUE(cwd.ok());
    FIXTURE f(p2_blif(" re clk"), 12, 3200);
    ASSERT_TRUE(f.ok());
    write_data_delays(&f, 400);
    ASSERT_EQ(f.fom(), 0);
    ASSERT_EQ(f.edge("b", DB_DATA_B)->get_slack(), 1400);
    const std::string before = tdb_listing();
    int figure = 0;
    const std::vector<EDGE_STATES> dumps = run_dumped(cwd, f.timing, &RUVE_TIMING::get_bdd_syn_lb_fom, &figure);
    EXPECT_EQ(figure, 225);
    const std::vector<std::string> expected = {
        "BDD_LB_FOM: curr=100 lb=100", "BDD_LB_FOM: curr=225 lb=225", "BDD_LB_FOM: curr=225 lb=225",
        "BDD_LB_FOM: curr=225 lb=225", "BDD_LB_FOM: curr=225 lb=225", "BDD_LB_FOM: curr=0 lb=225"};
    EXPECT_EQ(trace.lines_starting_with("BDD_LB_FOM:"), expected);

    ASSERT_EQ(dumps.size(), 6u);
    const int critical = f.edge("b", DB_DATA_A)->get_id();
    const int relaxed = f.edge("b", DB_DATA_B)->get_id();
    const int delays[][2] = {{300, 500}, {175, 625}, {175, 625}, {175, 625}, {175, 625}, {400, 400}};
    for (size_t pass = 0; pass < dumps.size(); ++pass) {
        EXPECT_EQ(dumps[pass].at(critical).delay, delays[pass][0]) << pass;
        EXPECT_EQ(dumps[pass].at(relaxed).delay, delays[pass][1]) << pass;
    }
    EXPECT_EQ(tdb_listing(), before);
    EXPECT_EQ(f.fom(), 0);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// The less critical input is on no timed path (ratio 1, slack 2147483647)
// and the critical one has negative slack: the slack difference does not fit
// an int, and the amount is a quarter of a quarter of that input's 400 ps.
TEST(RuveTimingBounds, BddBoundMovesAQuarterOfAQuarterOntoAnUntimedInput) {
    MSG_CAPTURE capture;
    ruve_test::SCOPED_TEMP_CWD cwd;
    ASSERT_TRUE(cwd.ok());
    FIXTURE f(p2_blif(""), 12, 3000);
    ASSERT_TRUE(f.ok());
    write_data_delays(&f, 400);
    ASSERT_EQ(f.edge("b", DB_DATA_A)->get_slack(), -200);
    ASSERT_EQ(f.edge("b", DB_DATA_B)->get_slack(), TDB_NO_SLACK);
    const std::vector<EDGE_STATES> dumps = run_dumped(cwd, f.timing, &RUVE_TIMING::get_bdd_syn_lb_fom);
    ASSERT_GE(dumps.size(), 2u);
    EXPECT_EQ(dumps[0].at(f.edge("b", DB_DATA_A)->get_id()).delay, 375);
    EXPECT_EQ(dumps[0].at(f.edge("b", DB_DATA_B)->get_id()).delay, 425);
    EXPECT_EQ(dumps.back().at(f.edge("b", DB_DATA_B)->get_id()).delay, 400);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// ---------------------------------------------------------------------------
// Beneficial skew, registers of the bound, missing analyser parts
// ---------------------------------------------------------------------------

// Slacks and ratios written on R2's input and output connections.
TEST(RuveTimingBounds, BeneficialSkewIsTheSlackDifferenceNearTheCriticalBand) {
    struct CASE {
        int in_slack;
        float in_ratio;
        int out_slack;
        float out_ratio;
        int skew;
    } cases[] = {
        {-1000, 0.0f, 3000, 0.75f, 4000},
        {3000, 0.75f, -1000, 0.0f, -4000},
        {12000, 0.6f, 8000, 0.5f, 0},    // input side far from critical
        {8000, 0.5f, 12000, 0.6f, 0},    // output side far from critical
        {10000, 0.5f, 2000, 0.1f, -8000},  // 10000 is not over the cut-off
        {-1000, 1.0f, 3000, 0.75f, 0},   // input side without pressure
        {-1000, 0.0f, 3000, 1.0f, 0},    // output side without pressure
        {-2147483000, 0.0f, 5000, 0.2f, INT_MAX},
    };
    MSG_CAPTURE capture;
    FIXTURE f(P1_BLIF, 12, 4000);
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NODE* r2 = f.atom("r2");
    TDB_EDGE* into = f.edge("r2", DB_REGIN);
    TDB_EDGE* out = f.edge_out_of("r2");
    ASSERT_TRUE(r2 && into && out);
    for (const CASE& c : cases) {
        into->set_slack(c.in_slack);
        into->set_slack_ratio(c.in_ratio);
        out->set_slack(c.out_slack);
        out->set_slack_ratio(c.out_ratio);
        EXPECT_EQ(f.timing->get_beneficial_skew(r2), c.skew) << c.in_slack << " " << c.out_slack;
    }
    // R3 drives only the output pin (ratio 1.0); R1 is fed by the input pin.
    f.timing->perform_timing_analysis();
    EXPECT_EQ(f.timing->get_beneficial_skew(f.atom("r3")), 0);
    EXPECT_EQ(f.timing->get_beneficial_skew(f.atom("r1")), 0);
    EXPECT_EQ(f.timing->get_beneficial_skew(r2), 4000);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// The reader that the retiming bound asks pass after pass gives the plain
// answer for every register of frisc while delays change between analyses
// and after atom netlist edits that give registers new fanouts (the timing
// netlist is made again).
TEST(RuveTimingBounds, SkewReaderAnswersAsThePlainSkewThroughDelayAndNetlistEdits) {
    PHYSOPT_REQUIRE_BENCH_FILE(path, "mcnc_frisc_k4.blif.gz");
    for (int family : {12, 51}) {
        MSG_CAPTURE capture;
        FIXTURE f(path, family, 8000, true);
        ASSERT_TRUE(f.ok());
        CDB_ATOM_NETLIST* netlist = f.compile->get_netlist();
        std::vector<CDB_ATOM_NODE*> registers;
        std::vector<CDB_ATOM_ITERM*> lut_inputs;
        for (CDB_ATOM_NODE* node : *netlist) {
            if (!node) continue;
            if (f.timing->is_ff_for_retiming_lb_fom(node) && node->get_output_term_by_type(DB_REG_OUT))
                registers.push_back(node);
            CDB_ATOM_ITERM* a = node->get_input_term_by_type(DB_DATA_A);
            if (node->get_output_term_by_type(DB_COMB_OUT) && a && a->get_source()) lut_inputs.push_back(a);
        }
        ASSERT_FALSE(registers.empty());
        ASSERT_FALSE(lut_inputs.empty());
        RUVE_TIMING::BENEFICIAL_SKEW_READER reader(f.timing);
        std::mt19937 random(static_cast<unsigned>(family));
        int skewed = 0;
        for (int step = 0; step < 12; ++step) {
            if (step % 4 == 3) {
                // A few LUT inputs move onto register outputs.
                for (int k = 0; k < 8; ++k) {
                    CDB_ATOM_NODE* reg = registers[random() % registers.size()];
                    CDB_ATOM_ITERM* input = lut_inputs[random() % lut_inputs.size()];
                    if (input->get_my_node() != reg) input->insert_fanin(reg->get_output_term_by_type(DB_REG_OUT));
                }
                ASSERT_TRUE(f.timing->refresh_tdb_netlist(false, true));
            } else {
                std::vector<TDB_EDGE*>* edges = f.timing->get_tdb_netlist()->get_vec_of_edges();
                ASSERT_TRUE(edges);
                for (TDB_EDGE* edge : *edges)
                    if (edge && edge->is_for_tdc() && random() % 10 == 0)
                        edge->set_ic_delay_all(static_cast<int>(random() % 4000));
            }
            f.timing->perform_timing_analysis();
            for (CDB_ATOM_NODE* reg : registers) {
                const int expected = f.timing->get_beneficial_skew(reg);
                EXPECT_EQ(reader.get(reg), expected) << family << " step " << step << " " << reg->get_id();
                if (expected != 0) ++skewed;
            }
        }
        EXPECT_GT(skewed, 0) << family;
        EXPECT_TRUE(capture.internal_errors().empty()) << family;
    }
}

// The remembered powers of the reshaping are std::pow's, bit for bit, for
// ratios asked in any order and again (many more ratios than slots, so that
// ratios share slots), for the exponents of the families and others.
TEST(RuveTimingBounds, RememberedPowersAreThoseOfPow) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> ratio(0.0f, 1.0f);
    std::vector<double> xs = {0.0, 1.0, 0.5, 0.25, 1e-30, 0.999999};
    for (int k = 0; k < 20000; ++k) xs.push_back(static_cast<double>(ratio(random)));
    for (double a : {10.0, 1.0, 2.5, 0.5}) {
        RUVE_TIMING::COMPLEMENT_POWERS powers(a);
        for (int round = 0; round < 3; ++round) {
            for (double x : xs) {
                const double expected = std::pow(1.0 - x, a);
                const double got = powers.get(x);
                ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << "a " << a << " x " << x << " round " << round;
            }
            std::shuffle(xs.begin(), xs.end(), random);
        }
    }
}

TEST(RuveTimingBounds, RegistersOfTheRetimingBoundByFamily) {
    struct CASE {
        int family;
        bool reg;
        bool lut;
    } cases[] = {{12, true, false}, {6, true, false}, {27, false, false}};
    for (const CASE& c : cases) {
        MSG_CAPTURE capture;
        FIXTURE f(P1_BLIF, c.family, 4000);
        ASSERT_TRUE(f.ok());
        EXPECT_EQ(f.timing->is_ff_for_retiming_lb_fom(f.atom("r2")), c.reg) << c.family;
        EXPECT_EQ(f.timing->is_ff_for_retiming_lb_fom(f.atom("l3")), c.lut) << c.family;
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

// A kesmin register alone in its cell has no LUT inputs to examine; one
// packed with its LUT has the LUT's four as well.
TEST(RuveTimingBounds, RegisterInputTypesByFamily) {
    struct CASE {
        int family;
        const char* atom;
        int count;
        DB_INPUT_PORT_TYPE first;
    } cases[] = {{12, "r2", 5, DB_REGIN}, {51, "r1", 4, DB_CLOCK_ENABLE}, {51, "r2", 8, DB_CLOCK_ENABLE}};
    for (const CASE& c : cases) {
        MSG_CAPTURE capture;
        FIXTURE f(P1_BLIF, c.family, 4000);
        ASSERT_TRUE(f.ok());
        DB_INPUT_PORT_TYPE types[8];
        EXPECT_EQ(f.timing->get_register_input_port_types(f.atom(c.atom), types), c.count) << c.family << c.atom;
        EXPECT_EQ(types[0], c.first) << c.family << c.atom;
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

TEST(RuveTimingBounds, BoundsWithoutTheAnalyserReportAndTouchNothing) {
    MSG_CAPTURE capture;
    FIXTURE f(P1_BLIF, 12, 4000);
    ASSERT_TRUE(f.ok());
    TDC_UTILITY* utility = f.timing->m_tdc_utility;
    f.timing->m_tdc_utility = nullptr;
    EXPECT_EQ(f.timing->get_retiming_lb_fom(), 2147483647);
    EXPECT_EQ(f.timing->get_bdd_syn_lb_fom(), 2147483647);
    EXPECT_EQ(ruve_test::error_texts(capture), (std::vector<std::string>{"m_tdc_utility", "m_tdc_utility"}));
    f.timing->m_tdc_utility = utility;

    MSG_CAPTURE without_netlist;
    tdc_get_accessories()->drop_tdb_netlist();
    f.timing->get_retiming_lb_fom();
    f.timing->get_bdd_syn_lb_fom();
    EXPECT_EQ(ruve_test::error_texts(without_netlist), (std::vector<std::string>{"tdb_netlist != NULL", "tdb_netlist"}));
}

}  // namespace
