// Logic replication: the order of input terminals (critical first, each
// after its driver's function inputs), the function inputs of a terminal's
// driver and the LAB usage statistics per bin.
#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_rep.h"
#include "tests/ruve/ruve_rep_test_support.h"

namespace {

using ruve_test::connect;
using ruve_test::error_texts;
using ruve_test::make_comb;
using ruve_test::make_ff;
using ruve_test::TRACE_CAPTURE;

using rep_test::ORDER_WORLD;

// ---- The recursive reference of the order ----
struct REFERENCE {
    // Both pointers are borrowed from the world under test, so the reference sees the same slack
    // ratios and cell classification as the ordering it checks.
    RUVE_REP* rep;
    RUVE_TIMING* timing;
    // Neither visited nor out is cleared by any method, so one object is good for a single run.
    std::set<CDB_ATOM_ITERM*> visited;
    std::vector<CDB_ATOM_ITERM*> out;

    // Takes its list by value because it sorts in place and returns the result. Lower ratio means
    // more critical and comes first.
    std::vector<CDB_ATOM_ITERM*> sorted(std::vector<CDB_ATOM_ITERM*> terms) {
        std::stable_sort(terms.begin(), terms.end(), [this](CDB_ATOM_ITERM* a, CDB_ATOM_ITERM* b) {
            const double ra = timing->get_slack_ratio_of_connection(a);
            const double rb = timing->get_slack_ratio_of_connection(b);
            if (ra != rb) return ra < rb;
            // Equal ratios need a fixed tie-break. Without it the result would follow the order in
            // which the netlist happens to list the terminals, and the exact comparison with the
            // tested order would mean nothing.
            return deterministic_less(a, b);
        });
        return terms;
    }
    // Depth-first post-order walk: a terminal is appended only after the function inputs of its
    // driver have been placed, most critical first. Recursion goes one level deeper per LUT on a
    // combinational path, which suits the small random netlists only.
    void place(CDB_ATOM_ITERM* t) {
        // Marking before descending keeps a terminal from being appended twice when several paths
        // reach it, and would also end the walk on a cycle.
        if (!visited.insert(t).second) return;
        CDB_ATOM_OTERM* o = t->get_source();
        CDB_ATOM_NODE* n = o ? o->get_my_node() : nullptr;
        // Expansion stops at undriven terminals, at drivers that are not logic cells and at
        // register outputs. Stopping at registers matters because the random netlists close loops
        // through them.
        if (n && rep->is_logic_cell(n) && !rep->is_registered_out(o)) {
            std::vector<CDB_ATOM_ITERM*> inputs;
            // An input counts as a function input only if it has a port usage and this particular
            // output depends on it. An input skipped here is still placed later, since run starts
            // from every terminal.
            for (CDB_ATOM_ITERM* u : n->get_input_terms())
                if (u && u->begin_usage() != u->end_usage() && n->does_oterm_depend_on_iterm(o, u)) inputs.push_back(u);
            for (CDB_ATOM_ITERM* u : sorted(inputs)) place(u);
        }
        out.push_back(t);
    }
    std::vector<CDB_ATOM_ITERM*> run(CDB_ATOM_NETLIST* nl) {
        std::vector<CDB_ATOM_ITERM*> all;
        for (CDB_ATOM_NODE* node : *nl)
            for (CDB_ATOM_ITERM* t : node->get_input_terms())
                if (t) all.push_back(t);
        // Starting from the globally sorted list means a less critical terminal can move ahead
        // only when a more critical one needs it as a function input.
        for (CDB_ATOM_ITERM* t : sorted(all)) place(t);
        return out;
    }
};

// LUTs fed by earlier LUTs and registers, some feeding registers, with
// slack ratios from a small set (so ties are common).
void build_random(ORDER_WORLD& w, int luts, unsigned seed, std::vector<CDB_ATOM_ITERM*>* terms) {
    std::mt19937 rng(seed);
    CDB_ATOM_NETLIST* nl = w.nl();
    const int inputs = w.family == 27 ? 6 : 4;
    CDB_ATOM_NODE* clk = make_comb(nl, w.family, "o|clk");
    std::vector<CDB_ATOM_NODE*> regs, lut_nodes;
    // Registers come first so that the first LUT has something to pick from: with no LUTs yet, the
    // modulo below is taken over the four registers instead of zero.
    for (int i = 0; i < 4; ++i) {
        regs.push_back(make_ff(nl, w.family, "o|r" + std::to_string(i)));
        // Clock connections are not added to terms, so the caller sets no slack for them, yet they
        // still take part in the order as input terminals.
        connect(clk, DB_COMB_OUT, regs.back(), DB_CLOCK);
    }
    for (int i = 0; i < luts; ++i) {
        CDB_ATOM_NODE* lut = make_comb(nl, w.family, "o|l" + std::to_string(i));
        const int fanin = 1 + int(rng() % unsigned(inputs));
        for (int k = 0; k < fanin; ++k) {
            // Picks below the LUT count choose an earlier LUT, the rest a register. With 2 LUTs
            // and 4 registers the pick is 0 to 5: 1 is the second LUT, 5 is register 3. Since only
            // earlier LUTs can be picked, no combinational loop arises.
            const int pick = int(rng() % unsigned(lut_nodes.size() + regs.size()));
            if (pick < int(lut_nodes.size())) {
                terms->push_back(connect(lut_nodes[pick], DB_COMB_OUT, lut, DB_INPUT_PORT_TYPE(DB_DATA_A + k)));
            } else {
                terms->push_back(connect(regs[pick - lut_nodes.size()], DB_REG_OUT, lut, DB_INPUT_PORT_TYPE(DB_DATA_A + k)));
            }
        }
        lut_nodes.push_back(lut);
    }
    // The last LUT feeds register 0, the one before it register 1 and so on, which closes paths
    // through the registers. The second bound covers netlists with fewer LUTs than registers.
    for (size_t i = 0; i < regs.size() && i < lut_nodes.size(); ++i)
        terms->push_back(connect(lut_nodes[lut_nodes.size() - 1 - i], DB_COMB_OUT, regs[i], DB_REGIN));
}

// ---------------------------------------------------------------------------
// Order
// ---------------------------------------------------------------------------

TEST(RuveRepOrder, RandomNetlistsFollowTheRecursiveReference) {
    struct ROW {
        int family;
        int luts;
        unsigned seed;
    };
    const ROW rows[] = {{12, 5, 1}, {12, 20, 2}, {12, 50, 3}, {27, 30, 4}, {27, 50, 5}};
    for (const ROW& row : rows) {
        SCOPED_TRACE("family " + std::to_string(row.family) + ", " + std::to_string(row.luts) + " LUTs");
        MSG_CAPTURE capture;
        ORDER_WORLD w(row.family);
        std::vector<CDB_ATOM_ITERM*> terms;
        build_random(w, row.luts, row.seed, &terms);
        w.start();
        std::mt19937 rng(row.seed * 7u);
        // 0.1 is listed twice to make ties more likely, so the deterministic tie-break is really
        // exercised.
        const double ratios[] = {0.0, 0.1, 0.1, 0.5, 1.0};
        for (CDB_ATOM_ITERM* t : terms) w.set(t, int(rng() % 1000), ratios[rng() % 5]);
        w.rep->torder_iterms();
        const std::vector<CDB_ATOM_ITERM*> order = w.order();

        REFERENCE reference{w.rep.get(), w.engine->timing, {}, {}};
        EXPECT_EQ(order, reference.run(w.nl()));

        // Every terminal once, and after its driver's function inputs unless
        // the driver is a register output or not a logic cell.
        std::map<CDB_ATOM_ITERM*, size_t> position;
        // emplace reports false for a terminal that is already present, which is how a duplicate
        // shows up.
        for (size_t i = 0; i < order.size(); ++i) EXPECT_TRUE(position.emplace(order[i], i).second);
        size_t all = 0;
        for (CDB_ATOM_NODE* node : *w.nl())
            for (CDB_ATOM_ITERM* t : node->get_input_terms()) all += t ? 1 : 0;
        // Together with the uniqueness check, an equal count shows that no terminal was left out.
        EXPECT_EQ(order.size(), all);
        for (CDB_ATOM_ITERM* t : order) {
            CDB_ATOM_OTERM* o = t->get_source();
            CDB_ATOM_NODE* n = o ? o->get_my_node() : nullptr;
            if (!n || !w.rep->is_logic_cell(n) || w.rep->is_registered_out(o)) continue;
            for (CDB_ATOM_ITERM* u : n->get_input_terms())
                if (u && n->does_oterm_depend_on_iterm(o, u)) {
                    EXPECT_LT(position[u], position[t]);
                }
        }
        w.rep->free_iterms();
        EXPECT_TRUE(w.rep->get_iterms().empty());
        // The streamed text is evaluated only when the expectation fails, so front() is not called
        // on an empty list in a passing run.
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
}

// clk -> r1 -> lut (inputs A and B) -> r2, and r1 fed by a LUT d.
struct CHAIN_WORLD : ORDER_WORLD {
    // The base world is constructed first, so its netlist and family are ready when the atoms are
    // made here.
    explicit CHAIN_WORLD(int family_code = 12) : ORDER_WORLD(family_code) {
        clk = make_comb(nl(), family, "c|clk");
        d = make_comb(nl(), family, "c|d");
        r1 = make_ff(nl(), family, "c|r1");
        lut = make_comb(nl(), family, "c|lut");
        r2 = make_ff(nl(), family, "c|r2");
        c1 = connect(clk, DB_COMB_OUT, r1, DB_CLOCK);
        c2 = connect(clk, DB_COMB_OUT, r2, DB_CLOCK);
        into_r1 = connect(d, DB_COMB_OUT, r1, DB_REGIN);
        a = connect(r1, DB_REG_OUT, lut, DB_DATA_A);
        b = connect(r1, DB_REG_OUT, lut, DB_DATA_B);
        into_r2 = connect(lut, DB_COMB_OUT, r2, DB_REGIN);
    }
    CDB_ATOM_NODE *clk, *d, *r1, *lut, *r2;
    CDB_ATOM_ITERM *c1, *c2, *into_r1, *a, *b, *into_r2;
};

TEST(RuveRepOrder, TiesRegistersAndTermsWithoutUsage) {
    MSG_CAPTURE capture;
    CHAIN_WORLD w;
    w.start();
    w.set(w.into_r2, 10, 0.0);
    w.set(w.a, 20, 0.3);
    w.set(w.b, 20, 0.3);
    // Fits in a 32-bit int but lies beyond the clamp limit of 1000000000 checked below.
    w.set(w.into_r1, 2000000000, 0.9);
    w.set(w.c1, 5000, 1.0);
    w.set(w.c2, 5000, 1.0);
    w.rep->torder_iterms();
    const std::vector<CDB_ATOM_ITERM*> order = w.order();
    // The most critical terminal first pulls in the LUT's inputs, equal
    // ratios in the terminals' deterministic order; the register's own
    // input is not expanded before them.
    ASSERT_GE(order.size(), 3u);
    // Which of the two equal terminals leads depends on deterministic_less, so the test asks it
    // instead of assuming that port A wins.
    CDB_ATOM_ITERM* first = deterministic_less(w.a, w.b) ? w.a : w.b;
    CDB_ATOM_ITERM* second = first == w.a ? w.b : w.a;
    // into_r2 has the lowest ratio, 0.0, but its LUT's inputs must precede it, so it lands third.
    // Both inputs come from the output of r1, where expansion stops, so into_r1 with ratio 0.9 is
    // not pulled in front of them.
    EXPECT_EQ(std::vector<CDB_ATOM_ITERM*>(order.begin(), order.begin() + 3),
              (std::vector<CDB_ATOM_ITERM*>{first, second, w.into_r2}));
    // Slacks are clamped.
    ASSERT_NE(w.record_of(w.into_r1), nullptr);
    EXPECT_EQ(w.record_of(w.into_r1)->slack, 1000000000);
    EXPECT_EQ(w.record_of(w.a)->slack, 20);
    EXPECT_FLOAT_EQ(float(w.record_of(w.a)->slack_ratio), 0.3f);
    EXPECT_FALSE(w.record_of(w.a)->processed);

    // Function inputs of the LUT behind into_r2; not a registered source.
    w.rep->determine_iterm_fn_inputs(w.into_r2);
    ASSERT_EQ(w.rep->get_fn_inputs().size(), 2u);
    EXPECT_EQ(w.rep->get_fn_inputs()[0]->iterm, w.a);
    EXPECT_EQ(w.rep->get_fn_inputs()[1]->iterm, w.b);
    EXPECT_FALSE(w.rep->get_source_is_registered());
    // Emptied after each query so that the next checks see the records of one call only.
    w.rep->get_fn_inputs().clear();

    // A registered source lists its inputs and says so.
    w.rep->determine_iterm_fn_inputs(w.a);
    std::vector<CDB_ATOM_ITERM*> listed;
    for (REP_ITERM* record : w.rep->get_fn_inputs()) listed.push_back(record->iterm);
    // Only the presence of into_r1 is required; the test leaves open whether the clock input is
    // listed as well.
    EXPECT_NE(std::find(listed.begin(), listed.end(), w.into_r1), listed.end());
    EXPECT_TRUE(w.rep->get_source_is_registered());
    w.rep->get_fn_inputs().clear();
    w.rep->free_iterms();

    // A term without port usage is ordered but is no function input.
    w.b->clear_usage_as(DB_DATA_B);
    w.rep->torder_iterms();
    EXPECT_NE(w.record_of(w.b), nullptr);
    w.rep->determine_iterm_fn_inputs(w.into_r2);
    ASSERT_EQ(w.rep->get_fn_inputs().size(), 1u);
    EXPECT_EQ(w.rep->get_fn_inputs()[0]->iterm, w.a);
    w.rep->get_fn_inputs().clear();

    // A missing record and a null terminal are reported.
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    // With the records freed, looking up into_r2 must fail and be reported. The error check just
    // above has to come first, because from here on errors are expected.
    w.rep->free_iterms();
    w.rep->determine_iterm_fn_inputs(w.into_r2);
    w.rep->determine_iterm_fn_inputs(nullptr);
    EXPECT_TRUE(w.rep->get_fn_inputs().empty());
    // The capture spans the whole test, so this also proves that there were exactly two errors, in
    // call order: the failed lookup, then the null terminal.
    EXPECT_EQ(error_texts(capture),
              (std::vector<std::string>{"find_idx != m_iterms_by_ptr.end ()", "iterm != NULL"}));
}

TEST(RuveRepOrder, NegativeSlackIsClampedToo) {
    CHAIN_WORLD w;
    w.start();
    w.set(w.into_r2, -2000000000, 0.0);
    w.rep->torder_iterms();
    EXPECT_EQ(w.record_of(w.into_r2)->slack, -1000000000);
}

TEST(RuveRepOrder, LongChainUsesNoDeepRecursion) {
    // 200,000 LUTs in a chain: the walk from the last input runs through all
    // of them before the first record is made.
    ORDER_WORLD w(12);
    const int n = 200000;
    CDB_ATOM_NODE* previous = make_ff(w.nl(), 12, "ch|r0");
    // Only the first LUT is driven by a register output; the loop switches to the combinational
    // output for all later links.
    DB_OUTPUT_PORT_TYPE out = DB_REG_OUT;
    for (int i = 0; i < n; ++i) {
        CDB_ATOM_NODE* lut = make_comb(w.nl(), 12, "ch|l" + std::to_string(i));
        connect(previous, out, lut, DB_DATA_A);
        previous = lut;
        out = DB_COMB_OUT;
    }
    CDB_ATOM_NODE* last = make_ff(w.nl(), 12, "ch|r1");
    CDB_ATOM_ITERM* end = connect(previous, DB_COMB_OUT, last, DB_REGIN);
    w.start(false);
    w.rep->torder_iterms();
    const std::vector<REP_ITERM*>& iterms = w.rep->get_iterms();
    // One input per LUT plus the data input of the last register, 200001 in all. No clock is
    // connected here.
    ASSERT_EQ(iterms.size(), size_t(n + 1));
    // Each LUT's input comes after the input of the LUT before it.
    std::map<CDB_ATOM_ITERM*, size_t> position;
    for (size_t i = 0; i < iterms.size(); ++i) position[iterms[i]->iterm] = i;
    // Uses count rather than operator[], which would insert a missing terminal and hide its
    // absence.
    EXPECT_EQ(position.count(end), 1u);
    for (size_t i = 0; i < iterms.size(); ++i) {
        CDB_ATOM_OTERM* o = iterms[i]->iterm->get_source();
        // The first LUT's input is driven by the starting register, so it has no predecessor to
        // compare with.
        if (!o || o->get_my_node()->is_ff()) continue;
        CDB_ATOM_ITERM* before = o->get_my_node()->get_input_term_by_type(DB_DATA_A);
        EXPECT_LT(position[before], i);
        // Stops at the first wrong pair, so a broken order does not print up to 200,000 failures.
        if (position[before] >= i) break;
    }
    w.rep->free_iterms();
}

// ---------------------------------------------------------------------------
// LAB usage statistics
// ---------------------------------------------------------------------------

TEST(RuveRepLabStats, BinsCountAtomsOutsideSignalsAndLabWidePorts) {
    MSG_CAPTURE capture;
    ORDER_WORLD w(12);
    CDB_ATOM_NODE* src = make_comb(w.nl(), 12, "s|src");
    CDB_ATOM_NODE* clk = make_comb(w.nl(), 12, "s|clk");
    std::vector<CDB_ATOM_NODE*> sinks;
    for (int i = 0; i < 3; ++i) {
        sinks.push_back(make_ff(w.nl(), 12, "s|ff" + std::to_string(i)));
        connect(src, DB_COMB_OUT, sinks.back(), DB_REGIN);
    }
    connect(clk, DB_COMB_OUT, sinks[0], DB_CLOCK);
    connect(clk, DB_COMB_OUT, sinks[1], DB_CLOCK);
    CDB_ATOM_NODE* neighbour = make_comb(w.nl(), 12, "s|neighbour");
    connect(sinks[2], DB_REG_OUT, neighbour, DB_DATA_A);
    // An atom without a location, and one fed by an atom without one.
    CDB_ATOM_NODE* loose = make_comb(w.nl(), 12, "s|loose");
    CDB_ATOM_NODE* fed_by_loose = make_comb(w.nl(), 12, "s|fed_by_loose");
    connect(loose, DB_COMB_OUT, fed_by_loose, DB_DATA_A);
    connect(src, DB_COMB_OUT, loose, DB_DATA_A);
    w.start(false);
    w.place(src, 0, 0);
    w.place(clk, 0, 0);
    for (CDB_ATOM_NODE* sink : sinks) w.place(sink, 1, 1);
    w.place(neighbour, 1, 1);
    w.place(fed_by_loose, 2, 1);
    // Done after the placements, so that loose is the one atom of the eight without a location.
    w.api->get_fsyn_chip_map()->remove_node_location(loose->get_id());

    w.rep->gather_lab_stats();
    ASSERT_EQ(w.rep->get_lab_x(), w.rep->get_max_x());
    // Three registers and the neighbour LUT.
    EXPECT_EQ(w.rep->get_lab_le_count(1, 1), 4);
    // src and clk enter bin (1, 1); the neighbour's register input does not.
    EXPECT_EQ(w.rep->get_lab_input_count(1, 1), 2);
    EXPECT_EQ(w.rep->get_lab_le_count(0, 0), 2);
    EXPECT_EQ(w.rep->get_lab_input_count(0, 0), 0);
    // The loose atom is counted nowhere; the signal it drives enters (2, 1).
    EXPECT_EQ(w.rep->get_lab_le_count(2, 1), 1);
    EXPECT_EQ(w.rep->get_lab_input_count(2, 1), 1);
    int les = 0;
    for (int x = 0; x < w.rep->get_lab_x(); ++x)
        for (int y = 0; y < w.rep->get_lab_y(); ++y) les += w.rep->get_lab_le_count(x, y);
    // 2 + 4 + 1 from the bins above, so no other bin holds an atom and loose is missing from the
    // total.
    EXPECT_EQ(les, 7);
    // Outside the grid: nothing.
    EXPECT_EQ(w.rep->get_lab_le_count(w.rep->get_lab_x(), 0), -1);
    EXPECT_EQ(w.rep->get_lab_input_count(-1, 0), -1);

    std::map<std::string, int> sink_counts;
    for (const REP_LAB_INPUT& input : w.rep->get_lab_inputs())
        sink_counts[w.rep->get_name(input.source) + "@" + std::to_string(input.x) + "," + std::to_string(input.y)] =
            input.sink_count;
    // Sink counts are per signal and bin, so src has 3 in bin (1, 1) although it counts as one
    // input there.
    EXPECT_EQ(sink_counts, (std::map<std::string, int>{{"s|src@1,1", 3}, {"s|clk@1,1", 2}, {"s|loose@2,1", 1}}));
    // The clock port twice in bin (1, 1): one record.
    std::vector<std::tuple<int, int, int>> wide;
    for (const REP_LAB_WIDE_INPUT& input : w.rep->get_lab_wide_inputs())
        wide.emplace_back(input.x, input.y, int(input.port));
    // Data connections leave no record here, and the two clocked registers share one.
    EXPECT_EQ(wide, (std::vector<std::tuple<int, int, int>>{{1, 1, int(DB_CLOCK)}}));

    // A copy added later counts in its bin.
    CDB_ATOM_NODE* copy = make_comb(w.nl(), 12, "s|copy");
    connect(src, DB_COMB_OUT, copy, DB_DATA_A);
    w.place(copy, 1, 1);
    // Called once the copy is both connected and placed, so its bin and its input signal are
    // known.
    w.rep->update_lab_stats(copy);
    EXPECT_EQ(w.rep->get_lab_le_count(1, 1), 5);
    // Stays at 2 because src already enters this bin; only the LE count grows.
    EXPECT_EQ(w.rep->get_lab_input_count(1, 1), 2);

    TRACE_CAPTURE trace;
    w.rep->dump_lab_stats();
    const std::vector<std::string> lines = trace.lines_starting_with("at (");
    ASSERT_EQ(lines.size(), size_t(w.rep->get_lab_x() * w.rep->get_lab_y()));
    EXPECT_EQ(lines[0], "at (0, 0): LEs = 2, inputs = 0");
    // Lines run through y within each x, so bin (x, y) is at index x * lab_y + y.
    EXPECT_EQ(lines[1 * w.rep->get_lab_y() + 1], "at (1, 1): LEs = 5, inputs = 2");
    w.rep->free_lab_stats();
    // Even a bin that was valid before reads -1 once the grid is freed.
    EXPECT_EQ(w.rep->get_lab_le_count(0, 0), -1);
    w.rep->update_lab_stats(copy);  // no grid: nothing is written
    w.rep->update_lab_stats(nullptr);
    // Only the null call reports an error; the update without a grid is silent.
    EXPECT_EQ(error_texts(capture), (std::vector<std::string>{"node"}));
}

}  // namespace
