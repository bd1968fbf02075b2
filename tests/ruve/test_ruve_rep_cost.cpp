// Logic replication: the cost model of a duplication (thresholds, feasible
// region, legality factor of a bin, score and slack gain of a location).
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ruve/ruve_rep_test_support.h"

namespace {

using rep_test::ORDER_WORLD;
using ruve_test::connect;
using ruve_test::error_texts;
using ruve_test::make_comb;
using ruve_test::make_ff;
using ruve_test::TRACE_CAPTURE;

// Builds small placed netlists and checks the numbers that decide whether a cell is worth
// duplicating at another location. Each case connects atoms, starts the world, places them, writes
// slacks where the case needs them, and then calls single steps of the replication object instead
// of a whole iteration. What passes between those steps is the list returned by get_fn_inputs():
// prep_duplication writes source locations and delays into its records, and the score, slack
// delta, region and bin cost read them. Expected delays are F plus H for every LAB step, counted
// as horizontal plus vertical distance, so 6 steps cost 650.
const int F = 50;   // placer delay inside one LAB
const int H = 100;  // per LAB step

// ---------------------------------------------------------------------------
// Thresholds
// ---------------------------------------------------------------------------

TEST(RuveRepCost, MinimumScoreFromTheSpreadOfCriticalDelays) {
    // One row gives the distance and slack ratio of each register-to-register connection, and the
    // two thresholds that must come out of them.
    struct ROW {
        const char* name;
        std::vector<int> distances;  // LAB steps of the critical connections
        std::vector<double> ratios;
        int min_gain;
        double min_score;
    };
    // Both thresholds are half the average deviation plus 1. Distances 1 and 3 give delays 150 and
    // 350, average 250, deviation 100, so 51. Equal delays deviate by 0 and leave 1. In the first
    // row neither ratio counts as critical, 0.125 included, and both thresholds become 1000000.
    const ROW rows[] = {
        {"no critical terminal", {1, 3}, {0.5, 0.125}, 1000000, 1000000.0},
        {"equal delays", {2, 2, 2}, {0.0, 0.1, 0.05}, 1, 1.0},
        {"1 and 3 LABs apart", {1, 3}, {0.0, 0.1}, int(0.5 * H + 1.0), 0.5 * H + 1.0},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        MSG_CAPTURE capture;
        ORDER_WORLD w(12);
        CDB_ATOM_NODE* clk = make_comb(w.nl(), 12, "m|clk");
        std::vector<CDB_ATOM_NODE*> from, to;
        std::vector<CDB_ATOM_ITERM*> critical, clocks;
        for (size_t i = 0; i < row.distances.size(); ++i) {
            from.push_back(make_ff(w.nl(), 12, "m|from" + std::to_string(i)));
            to.push_back(make_ff(w.nl(), 12, "m|to" + std::to_string(i)));
            clocks.push_back(connect(clk, DB_COMB_OUT, from.back(), DB_CLOCK));
            clocks.push_back(connect(clk, DB_COMB_OUT, to.back(), DB_CLOCK));
            critical.push_back(connect(from.back(), DB_REG_OUT, to.back(), DB_REGIN));
        }
        w.start(true, nullptr, true);
        w.place(clk, 0, 0);
        // Each pair gets its own row i, so the distance between its registers is horizontal alone
        // and equals distances[i].
        for (size_t i = 0; i < row.distances.size(); ++i) {
            w.place(from[i], 0, int(i));
            w.place(to[i], row.distances[i], int(i));
            w.set(critical[i], 100, row.ratios[i]);
        }
        // Ratio 1.0 keeps the clock connections out of the critical set. If they counted, their
        // distances from (0, 0) would shift the average and the deviation.
        for (CDB_ATOM_ITERM* c : clocks) w.set(c, 5000, 1.0);
        w.rep->torder_iterms();
        TRACE_CAPTURE trace;
        w.rep->compute_min_score();
        EXPECT_EQ(w.rep->get_min_slack_gain(), row.min_gain);
        EXPECT_DOUBLE_EQ(w.rep->get_min_score(), row.min_score);
        // The value 51 occurs in the last row alone, so this picks the one case whose trace is
        // compared.
        if (row.min_gain == int(0.5 * H + 1.0)) {
            // std::to_string prints a double with six decimals, so the lines end in 250.000000 and
            // 100.000000.
            EXPECT_EQ(trace.lines_starting_with("avg"),
                      (std::vector<std::string>{"avg point-to-point delay: " + std::to_string(double(F + 2 * H)),
                                                "avg delay deviation: " + std::to_string(double(H))}));
        }
        w.rep->free_iterms();
        // The streamed text is evaluated when the check fails, so front() is not called on an
        // empty list in a passing run.
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
}

// ---------------------------------------------------------------------------
// Legality factor of a bin
// ---------------------------------------------------------------------------

TEST(RuveRepCost, CrowdedBinsAreLessLegal) {
    // LM 10 and LP 0.5: a bin with 11 atoms gives 0.5^2.
    ORDER_WORLD w(12);
    std::vector<CDB_ATOM_NODE*> atoms;
    for (int i = 0; i < 11; ++i) atoms.push_back(make_comb(w.nl(), 12, "c|a" + std::to_string(i)));
    RUVE_ALGORITHM_PARAMETERS parameters;
    parameters.read_parameters_from_string("LM=10:LP=0.5");
    w.start(false, &parameters);
    for (CDB_ATOM_NODE* atom : atoms) w.place(atom, 2, 2);
    // The bin counts are taken from the locations at this moment, so the atoms have to be placed
    // first.
    w.rep->gather_lab_stats();
    // The candidate itself is counted too: 11 atoms plus 1 is 12, which is 2 over LM, hence 0.5 *
    // 0.5. The empty bin (3, 2) would hold 1 atom, stays under the limit and keeps factor 1.
    EXPECT_DOUBLE_EQ(w.rep->illegality_cost(2, 2), 0.25);
    EXPECT_DOUBLE_EQ(w.rep->illegality_cost(3, 2), 1.0);
    // Outside the grid or without a location: no bin is read.
    EXPECT_DOUBLE_EQ(w.rep->illegality_cost(w.rep->get_max_x(), 0), 1.0);
    EXPECT_DOUBLE_EQ(w.rep->illegality_cost(-1, -1), 1.0);
    EXPECT_DOUBLE_EQ(w.rep->illegality_cost(1000000, 1000000), 1.0);
}

// A belvick bin (1, 1) with 26 registers fed by 30 signals from (0, 0), one
// of them on the clock enable (port 7); a register x outside the statistics
// gets a new data signal and a new clock enable.
struct BLV_BIN : ORDER_WORLD {
    BLV_BIN() : ORDER_WORLD(6) {
        // Thirty distinct drivers make thirty distinct entering signals: 0 to 25 go to the data
        // inputs, 26 to the clock enable of register 0, and 27 to 29 to the synchronous data of
        // registers 1 to 3.
        for (int i = 0; i < 30; ++i) sources.push_back(make_comb(nl(), 6, "b|s" + std::to_string(i)));
        for (int i = 0; i < 26; ++i) {
            regs.push_back(make_ff(nl(), 6, "b|r" + std::to_string(i)));
            connect(sources[i], DB_COMB_OUT, regs.back(), DB_REGIN);
        }
        connect(sources[26], DB_COMB_OUT, regs[0], DB_CLOCK_ENABLE);
        for (int i = 27; i < 30; ++i) connect(sources[i], DB_COMB_OUT, regs[i - 26], DB_SYNCH_DATA);
        new_data = make_comb(nl(), 6, "b|new_data");
        new_enable = make_comb(nl(), 6, "b|new_enable");
        x = make_ff(nl(), 6, "b|x");
        data_in = connect(new_data, DB_COMB_OUT, x, DB_REGIN);
        enable_in = connect(new_enable, DB_COMB_OUT, x, DB_CLOCK_ENABLE);
        // A LAB-wide input (clear) from a source inside the bin, and one
        // from outside whose port the bin does not use yet.
        clear_inside = connect(regs[5], DB_REG_OUT, x, DB_CLEAR);
        // Like x, this register gets no location, so neither of them adds to the 26 registers or
        // 30 inputs counted for the bin.
        other = make_ff(nl(), 6, "b|other");
        clear_new = connect(new_data, DB_COMB_OUT, other, DB_CLEAR);
        // Its source sits in (1, 1), so it brings no new signal into the bin although it uses the
        // clock enable port.
        inside_enable = connect(regs[6], DB_REG_OUT, other, DB_CLOCK_ENABLE);
        start(false);
        // The sources stand outside (1, 1), otherwise their signals would not count as entering
        // it.
        for (CDB_ATOM_NODE* s : sources) place(s, 0, 0);
        for (CDB_ATOM_NODE* r : regs) place(r, 1, 1);
        place(new_data, 0, 0);
        place(new_enable, 0, 0);
        rep->gather_lab_stats();
    }
    // The cost of one more atom in (1, 1) whose function inputs are `terms`.
    double cost(const std::vector<CDB_ATOM_ITERM*>& terms) {
        // Sized once and not grown afterwards, because the input list keeps pointers to these
        // elements and a reallocation would leave them dangling.
        std::vector<REP_ITERM> records(terms.size());
        rep->get_fn_inputs().clear();
        for (size_t i = 0; i < terms.size(); ++i) {
            records[i].iterm = terms[i];
            rep->get_fn_inputs().push_back(&records[i]);
        }
        const double f = rep->illegality_cost(1, 1);
        // The records die when this method returns, so the list must not keep their addresses. The
        // cost is computed before this, since it depends on the list.
        rep->get_fn_inputs().clear();
        return f;
    }
    std::vector<CDB_ATOM_NODE*> sources, regs;
    CDB_ATOM_NODE *new_data, *new_enable, *x, *other;
    CDB_ATOM_ITERM *data_in, *enable_in, *clear_inside, *clear_new, *inside_enable;
};

TEST(RuveRepCost, NewSignalsAndLabWideConflicts) {
    MSG_CAPTURE capture;
    BLV_BIN w;
    // The expected factors below rest on these two counts, so a wrong setup stops the test here.
    ASSERT_EQ(w.rep->get_lab_le_count(1, 1), 26);
    ASSERT_EQ(w.rep->get_lab_input_count(1, 1), 30);
    struct ROW {
        const char* name;
        std::vector<CDB_ATOM_ITERM*> terms;
        double expected;
    };
    const double base = 0.8;  // LE 27 against LM 25: 0.8^2 whatever the inputs
    // Each signal new to the bin multiplies by 0.9, and a LAB-wide input from outside whose port
    // the bin already uses for another signal multiplies by 0.6. Data plus enable gives 0.64 *
    // 0.81 * 0.6 = 0.31104. Inputs driven from inside the bin change nothing, and a clear meets no
    // other clear there, so it costs just the 0.9 of a new signal.
    const ROW rows[] = {
        {"no inputs", {}, base * base},
        {"one new data signal", {w.data_in}, base * base * 0.9},
        {"new data and a clock enable the bin uses", {w.data_in, w.enable_in}, base * base * 0.9 * 0.9 * 0.6},
        {"a source inside the bin", {w.data_in, w.enable_in, w.clear_inside, w.inside_enable},
         base * base * 0.9 * 0.9 * 0.6},
        {"a LAB-wide port the bin does not use", {w.clear_new}, base * base * 0.9},
        {"a signal that enters the bin already", {w.regs[3]->get_input_term_by_type(DB_REGIN)}, base * base},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_NEAR(w.cost(row.terms), row.expected, 1e-12);
    }
    // Written as a plain number, so the check does not depend on the products used in the table.
    EXPECT_NEAR(w.cost({w.data_in, w.enable_in}), 0.31104, 1e-12);
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

// ---------------------------------------------------------------------------
// Score, gain and region
// ---------------------------------------------------------------------------

// r1 (0, 0) and r2 (6, 1) feed node (3, 3), which feeds the sink (6, 0).
struct SCORE_WORLD : ORDER_WORLD {
    // Placement and slacks come before the bin statistics and the input list, so each test starts
    // with the two inputs of node already collected for the connection to sink.
    SCORE_WORLD() : ORDER_WORLD(12) {
        clk = make_comb(nl(), 12, "p|clk");
        r1 = make_ff(nl(), 12, "p|r1");
        r2 = make_ff(nl(), 12, "p|r2");
        node = make_comb(nl(), 12, "p|node");
        sink = make_ff(nl(), 12, "p|sink");
        for (CDB_ATOM_NODE* r : {r1, r2, sink}) clocks.push_back(connect(clk, DB_COMB_OUT, r, DB_CLOCK));
        in1 = connect(r1, DB_REG_OUT, node, DB_DATA_A);
        in2 = connect(r2, DB_REG_OUT, node, DB_DATA_B);
        out = connect(node, DB_COMB_OUT, sink, DB_REGIN);
        start(true, nullptr, true);
        place(clk, 9, 9);
        place(r1, 0, 0);
        place(r2, 6, 1);
        place(node, 3, 3);
        place(sink, 6, 0);
        set(in1, 100, 0.05);
        set(in2, 500, 0.2);
        set(out, 300, 0.0);
        for (CDB_ATOM_ITERM* c : clocks) set(c, 5000, 1.0);
        rep->torder_iterms();
        rep->gather_lab_stats();
        // A fixed threshold replaces the computed one, so the score limits in the tests do not
        // move with the delays of this netlist.
        rep->set_min_slack_gain(51);
        rep->determine_iterm_fn_inputs(out);
    }
    CDB_ATOM_NODE *clk, *r1, *r2, *node, *sink;
    std::vector<CDB_ATOM_ITERM*> clocks;
    CDB_ATOM_ITERM *in1, *in2, *out;
};

TEST(RuveRepCost, ScoreAndGainOfACandidate) {
    MSG_CAPTURE capture;
    SCORE_WORLD w;
    ASSERT_EQ(w.rep->get_fn_inputs().size(), 2u);
    int node_x, node_y, sink_x, sink_y, delay, strength;
    w.rep->prep_duplication(w.node, w.node->get_output_term_by_type(DB_COMB_OUT), w.sink, &node_x, &node_y, &sink_x,
                            &sink_y, &delay, &strength);
    EXPECT_EQ(std::vector<int>({node_x, node_y, sink_x, sink_y, strength}), std::vector<int>({3, 3, 6, 0, -1}));
    // From (3, 3) to (6, 0) is 3 + 3 steps, which gives 650. The inputs come from 6 and 5 steps
    // away, 650 and 550.
    EXPECT_EQ(delay, F + 6 * H);
    const REP_ITERM* a = w.rep->get_fn_inputs()[0];
    const REP_ITERM* b = w.rep->get_fn_inputs()[1];
    EXPECT_EQ(std::vector<int>({a->src_x, a->src_y, a->src_delay, b->src_x, b->src_y, b->src_delay}),
              std::vector<int>({0, 0, F + 6 * H, 6, 1, F + 5 * H}));
    // The delta is the worst slack with the inputs' gains added, minus the worst slack without
    // them. With no gains both are 100.
    EXPECT_EQ(w.rep->determine_slack_delta(), 0);

    int gain = 0;
    // At (3, 0) the output delay falls from 650 to 350, saving 300. The input from r1 saves 300
    // and rises from slack 100 to 400, the one from r2 saves 100 and rises from 500 to 600. The
    // worst input slack thus goes from 100 to 400, another 300, so the gain is 600.
    EXPECT_DOUBLE_EQ(w.rep->duplication_score(3, 0, 6, 0, delay, strength, 0, 300, &gain), 6.0 * H);
    EXPECT_EQ(gain, 6 * H);
    // A gain over gain_in not above the minimum scores 0 (but G is given).
    gain = 0;
    EXPECT_DOUBLE_EQ(w.rep->duplication_score(3, 0, 6, 0, delay, strength, 6 * H - 40, 300, &gain), 0.0);
    EXPECT_EQ(gain, 6 * H);
    // The excess must be strictly above the minimum of 51: 600 - 549 = 51 scores 0, while 600 -
    // 548 = 52 scores 52.
    EXPECT_DOUBLE_EQ(w.rep->duplication_score(3, 0, 6, 0, delay, strength, 6 * H - 51, 300, &gain), 0.0);
    EXPECT_DOUBLE_EQ(w.rep->duplication_score(3, 0, 6, 0, delay, strength, 6 * H - 52, 300, &gain), 52.0);

    // A registered source: G is the delay saving alone (3H), and a worst
    // new input slack H' = 400 below the terminal's slack scores 0.
    w.rep->set_source_is_registered(true);
    EXPECT_EQ(w.rep->determine_slack_delta(), 0);
    // The worst input slack at the candidate, 400, is compared with the terminal's slack: 500
    // rejects the location, 300 accepts it. The gain is written in both cases.
    EXPECT_DOUBLE_EQ(w.rep->duplication_score(3, 0, 6, 0, delay, strength, 0, 500, &gain), 0.0);
    EXPECT_EQ(gain, 3 * H);
    EXPECT_DOUBLE_EQ(w.rep->duplication_score(3, 0, 6, 0, delay, strength, 0, 300, &gain), 3.0 * H);
    // Back to a combinational source before the slack delta checks that follow.
    w.rep->set_source_is_registered(false);

    // The inputs' own gains raise the slack delta.
    w.rep->get_fn_inputs()[0]->slack_gain = 50;
    // With 50 added, the worst slack moves from 100 to 150. With 1000 added, the other input at
    // 500 becomes the worst, so the delta stops at 500 - 100 = 400.
    EXPECT_EQ(w.rep->determine_slack_delta(), 50);
    w.rep->get_fn_inputs()[0]->slack_gain = 1000;
    EXPECT_EQ(w.rep->determine_slack_delta(), 400);
    // Both minimums start at 1,000,000,000: a gain on an unconstrained
    // input (slack stored as 1e9) counts only up to there.
    w.rep->get_fn_inputs()[0]->slack = 1000000000;
    w.rep->get_fn_inputs()[0]->slack_gain = 700;
    w.rep->get_fn_inputs()[1]->slack = 1000000000 - 100;
    w.rep->get_fn_inputs()[1]->slack_gain = 300;
    // The worst slack before is 999999900. With gains the two inputs reach 1000000700 and
    // 1000000200, both cut to 1000000000, which leaves 100.
    EXPECT_EQ(w.rep->determine_slack_delta(), 100);
    w.rep->get_fn_inputs().pop_back();
    w.rep->get_fn_inputs()[0]->slack_gain = 500;
    // The remaining input already sits at the ceiling, so its gain of 500 counts for nothing.
    EXPECT_EQ(w.rep->determine_slack_delta(), 0);

    w.rep->get_fn_inputs().clear();
    w.rep->free_iterms();
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

TEST(RuveRepCost, FeasibleRegionAndLocationConstraints) {
    SCORE_WORLD w;
    int xmin, ymin, xmax, ymax;
    // A copy of the pointers, so the list can be emptied for the first check and restored for the
    // second.
    std::vector<REP_ITERM*> inputs = w.rep->get_fn_inputs();
    // A sink at column 0 without located inputs.
    w.rep->get_fn_inputs().clear();
    // The box reaches one LAB beyond the sink on each side. Around (0, 5) that is x -1 to 1 and y
    // 4 to 6, and x is cut at 0.
    w.rep->duplication_limits(0, 5, &xmin, &ymin, &xmax, &ymax);
    EXPECT_EQ(std::vector<int>({xmin, ymin, xmax, ymax}), std::vector<int>({0, 4, 1, 6}));
    // Located inputs widen the box, the chip's edge stops it.
    w.rep->get_fn_inputs() = inputs;
    int node_x, node_y, sink_x, sink_y, delay, strength;
    // This writes the source locations into the records, which the limits then read.
    w.rep->prep_duplication(w.node, w.node->get_output_term_by_type(DB_COMB_OUT), w.sink, &node_x, &node_y, &sink_x,
                            &sink_y, &delay, &strength);
    // Sink (6, 0) with sources (0, 0) and (6, 1) spans x 0 to 6 and y 0 to 1. One LAB of margin
    // gives -1 to 7 and -1 to 2, cut at 0 on both axes.
    w.rep->duplication_limits(6, 0, &xmin, &ymin, &xmax, &ymax);
    EXPECT_EQ(std::vector<int>({xmin, ymin, xmax, ymax}), std::vector<int>({0, 0, 7, 2}));

    // A minimum x right of the box moves both ends onto it; a maximum y
    // below it both y ends.
    RUVE_HOST_BOX box;
    box.xmin = 8;
    box.ymax = 1;
    w.engine->env->set_location_constraint(w.node->get_id(), box);
    xmin = 2, xmax = 5, ymin = 2, ymax = 4;
    // Starting from x 2 to 5, a minimum of 8 lies beyond the right end, so both ends become 8. A
    // maximum y of 1 lies below 2, so both become 1. The box shrinks to one cell and is not left
    // inverted.
    w.rep->apply_region_constraints(w.node, &xmin, &ymin, &xmax, &ymax);
    EXPECT_EQ(std::vector<int>({xmin, ymin, xmax, ymax}), std::vector<int>({8, 1, 8, 1}));
    // No constraint: the box stays.
    xmin = 2, xmax = 5, ymin = 2, ymax = 4;
    w.rep->apply_region_constraints(w.sink, &xmin, &ymin, &xmax, &ymax);
    EXPECT_EQ(std::vector<int>({xmin, ymin, xmax, ymax}), std::vector<int>({2, 2, 5, 4}));
    w.rep->get_fn_inputs().clear();
    w.rep->free_iterms();
}

TEST(RuveRepCost, UnlocatedAtomsAndExtremeSlacks) {
    MSG_CAPTURE capture;
    SCORE_WORLD w;
    // The node's inputs lose their sources' locations: no delay, no bin.
    w.api->get_fsyn_chip_map()->remove_node_location(w.r1->get_id());
    // With node unplaced as well, the delay from r2 has no end point and is 0, although r2 keeps
    // its location.
    w.api->get_fsyn_chip_map()->remove_node_location(w.node->get_id());
    int node_x, node_y, sink_x, sink_y, delay, strength;
    w.rep->prep_duplication(w.node, w.node->get_output_term_by_type(DB_COMB_OUT), w.sink, &node_x, &node_y, &sink_x,
                            &sink_y, &delay, &strength);
    EXPECT_EQ(std::vector<int>({node_x, node_y, delay}), std::vector<int>({-1, -1, 0}));
    REP_ITERM* a = w.rep->get_fn_inputs()[0];
    REP_ITERM* b = w.rep->get_fn_inputs()[1];
    EXPECT_EQ(std::vector<int>({a->src_x, a->src_y, a->src_delay, b->src_delay}), std::vector<int>({-1, -1, 0, 0}));
    int gain = 0;
    // Neither the candidate nor the sink lies on the grid, so the check asks just for a score that
    // is not negative.
    EXPECT_GE(w.rep->duplication_score(w.rep->get_max_x() + 5, 99, -1, -1, delay, strength, 0, 0, &gain), 0.0);
    EXPECT_DOUBLE_EQ(w.rep->illegality_cost(w.rep->get_max_x() + 5, 99), 1.0);

    // Slacks and gains at the limits: sums stay within +-1,000,000,000.
    struct ROW {
        int slack_a, gain_a, slack_b, gain_b, delay, gain_in;
        int expected_gain;
    };
    // The first row adds slack, gain and delay saving of about 1000000000 each, and such a sum
    // exceeds a 32-bit int unless it is limited on the way. The other rows push towards the lower
    // limit and mix the signs.
    const ROW rows[] = {
        {1000000000, 1000000000, 1000000000, 1000000000, 1000000000, -1000000000, 1000000000},
        {-1000000000, 0, 1000000000, 1000000000, 0, 1000000000, 1000000000},
        {-1000000000, -1000000000, -1000000000, 0, -1000000000, 0, -1000000000},
    };
    for (const ROW& row : rows) {
        a->slack = row.slack_a;
        a->slack_gain = row.gain_a;
        b->slack = row.slack_b;
        b->slack_gain = row.gain_b;
        a->src_delay = b->src_delay = 1000000000;
        // The returned score is ignored, as the gain written through the pointer is what has to
        // stay in range.
        w.rep->duplication_score(1, 1, -1, -1, row.delay, -1, row.gain_in, 1000000000, &gain);
        EXPECT_EQ(gain, row.expected_gain);
        const int delta = w.rep->determine_slack_delta();
        EXPECT_GE(delta, -1000000000);
        EXPECT_LE(delta, 1000000000);
    }
    // The list holds plain pointers to records, so it is emptied before free_iterms runs.
    w.rep->get_fn_inputs().clear();
    w.rep->free_iterms();
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

}  // namespace
