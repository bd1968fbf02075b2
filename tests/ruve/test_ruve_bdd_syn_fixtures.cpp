// BDD-cut decomposition on the cone fixture "R over D": the critical root
// absorbs its critical driver and re-encodes the slack-rich inputs in a new
// LUT, in the 4-LUT, dorrel and belvick-style families, with the dorrel
// legalizer refusing masks, with an area limit that waits for the ramp, and
// without a node factory.
#include <gtest/gtest.h>

#include "db/ruve/ruve_legalizer.h"
#include "suite/blif/blif_import.h"
#include "suite/cut/cut.h"
#include "suite/sim/sim.h"
#include "suite/sim/sim_depth.h"
#include "tests/ruve/ruve_bdd_syn_test_support.h"

namespace {

using namespace ruve_bdd_syn_test;
using ruve_test::error_texts;
using ruve_test::SCOPED_TEMP_CWD;
using ruve_test::TRACE_CAPTURE;

// Expected netlist of one family after the decomposition. The input strings list the drivers in
// pin order, with "new" standing for a cell the run created. Masks have the full width of the
// family's LUT, so an unused pin repeats the pattern: 0x8080 sets bits 7 and 15, the same
// three-input pattern for both values of the fourth pin.
struct C1_CASE {
    int family;
    std::string new_inputs;
    uint64_t new_mask;
    std::string root_inputs;
    uint64_t root_mask;
};

// Runs one iteration per family and checks the result from three sides: the trace, the exact cells
// and masks, and the root's truth table. The masks pin down the chosen encoding, while the truth
// table proves that the function survived, so a deliberate change of encoding should move the
// first and never the second.
TEST(RuveBddSynFixtures, ConeRoverDDecomposesAtLevelThree) {
    const C1_CASE cases[] = {
        {12, "p q x1", 0x8080, "x2 x3 crit new", 0x8000},
        {27, "p q x1", 0x8080808080808080ull, "x2 x3 x4 x5 crit new", 0x8000000000000000ull},
        {6, "p q x1", 0x0101010101010101ull, "x2 x3 x4 x5 crit new", 0x0000000000000001ull},
    };
    for (const C1_CASE& c : cases) {
        SCOPED_TRACE("family " + std::to_string(c.family));
        SCOPED_TEMP_CWD cwd;
        MSG_CAPTURE capture;
        CONE cone(c.family, 2);
        ASSERT_NE(cone.api, nullptr);
        // The table has to be taken before do_iter(), which rewires the root in place; afterwards
        // the old function can no longer be read from the netlist.
        const std::vector<int> before = cone.truth_table(cone.r);
        RUVE_ALGORITHM_PARAMETERS parameters;
        std::unique_ptr<RUVE_BDD_SYN> algo(make_probe(c.family, cone.api, &parameters));
        cone.write_slacks();
        TRACE_CAPTURE trace;
        EXPECT_EQ(algo->do_iter(), 1);
        const std::vector<std::string> lines = trace.lines();
        // The ratio of 1.000000 fits two LUTs before (R and D) and two after (R and the new cell).
        // The best cut of 3 matches the three inputs p, q and x1 that move into the new cell.
        EXPECT_TRUE(has_in_order(lines, {"num syn nodes: 2", "syn node 0 {", "  name: top|R", "  expanding 0 {",
                                         "    name: top|D", "  expanded: 1", "  duplicated: 0", "  best cut: 3",
                                         "  decomposition succeeded.", "  decomp area ratio: 1.000000",
                                         "  area within limits, accepting.", "}", "resynthesis ops tried: 1",
                                         "resynthesis ops succeeded: 1", "decomp tried: 1", "decomp succeeded: 1"}))
            << joined(lines);
        // D was absorbed: no second node is tried.
        EXPECT_EQ(count_lines(lines, "syn node 1 {"), 0);
        // The candidates reach the top without any sift move.
        for (const std::string& line : lines) EXPECT_NE(line.rfind("  sift ", 0), 0u) << line;
        const std::vector<CDB_ATOM_NODE*> cells = cone.new_cells();
        // Stops the test here when the count is wrong, since the checks below index cells[0].
        ASSERT_EQ(cells.size(), 1u);
        EXPECT_EQ(cone.inputs_of(cells[0]), c.new_inputs);
        EXPECT_EQ(cells[0]->get_lutmask(0).get_value(), c.new_mask);
        EXPECT_EQ(cone.inputs_of(cone.r), c.root_inputs);
        EXPECT_EQ(cone.r->get_lutmask(0).get_value(), c.root_mask);
        EXPECT_EQ(cone.truth_table(cone.r), before);
        // The root keeps its output and fanout; D is left without fanout.
        ASSERT_NE(cone.out->get_input_term_by_type(DB_REGIN), nullptr);
        EXPECT_EQ(cone.out->get_input_term_by_type(DB_REGIN)->get_source(), cone.r->get_output_term_by_type(DB_COMB_OUT));
        // D is expected to stay in the netlist with nothing reading it; do_iter() on its own does
        // not delete the absorbed driver.
        EXPECT_EQ(cone.d->get_output_term_by_type(DB_COMB_OUT)->get_number_of_fanout(), 0);
        // The new cell sits in the root's LAB and is named after it.
        RUVE_LOC loc;
        ASSERT_TRUE(cone.api->get_fsyn_chip_map()->get_node_location(cells[0]->get_id(), &loc));
        EXPECT_EQ(loc.x_loc, 1);
        EXPECT_EQ(loc.y_loc, 1);
        EXPECT_EQ(cells[0]->get_instance_name()->get_hpath_to_root().rfind("top|R_BDD", 0), 0u);
        const std::string out_name = cells[0]->get_output_term_by_type(DB_COMB_OUT)->get_instance_name()->get_hpath_to_root();
        // The output's name extends the cell's own name by "_BDD", so the prefix is built from the
        // cell's actual name and not from a fixed text that would depend on how the cell was
        // numbered.
        EXPECT_EQ(out_name.rfind(cells[0]->get_instance_name()->get_hpath_to_root() + "_BDD", 0), 0u) << out_name;
        // After the attempt every variable is back at its own level.
        BDD_VBDD_MGR* mgr = algo->get_bdd_mgr();
        for (int v = 0; v < mgr->num_vars(); ++v) EXPECT_EQ(mgr->level_of_var(v), v);
        // The streamed front() is evaluated only when the expectation fails, and then the list has
        // at least one entry, so an empty list is never read.
        EXPECT_TRUE(error_texts(capture).empty()) << error_texts(capture).front();
    }
}

// With the six-input AND refused, the cut at 3 of the previous test can't be used, because it
// leaves the root with exactly that mask. The cut moves to 4: x2 goes to the new cell and the root
// needs five inputs.
TEST(RuveBddSynFixtures, DorrelLegalizerRefusingTheSixInputAndMovesTheCut) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    CONE cone(27, 2);
    ASSERT_NE(cone.api, nullptr);
    const std::vector<int> before = cone.truth_table(cone.r);
    // The 6-input AND is the same mask under every rotation.
    cone.api->get_atom_legalizer()->add_rejected_lutmask(0x8000000000000000ull);
    RUVE_ALGORITHM_PARAMETERS parameters;
    std::unique_ptr<RUVE_BDD_SYN> algo(make_probe(27, cone.api, &parameters));
    cone.write_slacks();
    TRACE_CAPTURE trace;
    EXPECT_EQ(algo->do_iter(), 1);
    const std::vector<std::string> lines = trace.lines();
    EXPECT_TRUE(has_in_order(lines, {"  best cut: 4", "  area within limits, accepting."}));
    EXPECT_EQ(count_lines(lines, "VYK_DEBUG: PROPOSED Lutmask 8000000000000000 created by BDD_SYN is non-legal!"), 2);
    EXPECT_EQ(trace.lines_starting_with("Warning: Lutmask").size(), 0u);
    const std::vector<CDB_ATOM_NODE*> cells = cone.new_cells();
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cone.inputs_of(cells[0]), "p q x1 x2");
    // Bits 15, 31, 47 and 63 form a four-input AND repeated over two unused pins. The root's mask
    // below sets bits 31 and 63, a five-input AND repeated over one unused pin. Neither equals the
    // refused mask.
    EXPECT_EQ(cells[0]->get_lutmask(0).get_value(), 0x8000800080008000ull);
    EXPECT_EQ(cone.inputs_of(cone.r), "x3 x4 x5 crit new");
    EXPECT_EQ(cone.r->get_lutmask(0).get_value(), 0x8000000080000000ull);
    EXPECT_EQ(cone.truth_table(cone.r), before);
    EXPECT_TRUE(error_texts(capture).empty());
}

// The wide cone needs two new cells here, so three LUTs replace two and the ratio is 1.5. The
// first iteration rejects that and must leave the netlist untouched; the second has a limit of
// 1.51 and accepts the same decomposition. The same algo object serves both calls, since the limit
// grows from one iteration to the next.
TEST(RuveBddSynFixtures, TwoEncodingsWaitForTheAreaRamp) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    CONE cone(6, 5);
    ASSERT_NE(cone.api, nullptr);
    const std::vector<int> before = cone.truth_table(cone.r);
    const std::string netlist_before = cone.fingerprint();
    RUVE_ALGORITHM_PARAMETERS parameters;
    std::unique_ptr<RUVE_BDD_SYN> algo(make_probe(6, cone.api, &parameters));
    cone.write_slacks();
    {
        TRACE_CAPTURE trace;
        // A fitting decomposition counts even when the area rule rejects it.
        EXPECT_EQ(algo->do_iter(), 1);
        EXPECT_TRUE(has_in_order(trace.lines(), {"  best cut: 5", "  decomp area ratio: 1.500000",
                                                 "  area exceeds limits, rejecting."}));
        // The return value of 1 counts the decomposition and not a change, so only the fingerprint
        // shows that the rejected attempt left no trace in the netlist.
        EXPECT_EQ(cone.fingerprint(), netlist_before);
    }
    {
        TRACE_CAPTURE trace;
        EXPECT_EQ(algo->do_iter(), 1);
        EXPECT_TRUE(has_in_order(trace.lines(), {"area accept curr: 1.510000", "  area within limits, accepting."}));
    }
    const std::vector<CDB_ATOM_NODE*> cells = cone.new_cells();
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cone.inputs_of(cells[0]), "p1 p2 p3 p4 p5");
    EXPECT_EQ(cells[0]->get_lutmask(0).get_value(), 0x0000000100000001ull);
    EXPECT_EQ(cone.inputs_of(cells[1]), "x1 x2");
    EXPECT_EQ(cells[1]->get_lutmask(0).get_value(), 0x1111111111111111ull);
    EXPECT_EQ(cone.inputs_of(cone.r), "x3 x4 x5 new crit new");
    // Both new cells appear as "new" in the input string, so the two pins are checked by source:
    // pin D must come from the cell over p1 to p5 and pin F from the cell over x1 and x2.
    EXPECT_EQ(cone.r->get_input_term_by_type(DB_DATA_D)->get_source(), cells[0]->get_output_term_by_type(DB_COMB_OUT));
    EXPECT_EQ(cone.r->get_input_term_by_type(DB_DATA_F)->get_source(), cells[1]->get_output_term_by_type(DB_COMB_OUT));
    EXPECT_EQ(cone.r->get_lutmask(0).get_value(), 0x0000000000000001ull);
    EXPECT_EQ(cone.truth_table(cone.r), before);
    EXPECT_TRUE(error_texts(capture).empty());
}

// The same wide cone as in the previous test, but this family manages with one new cell. Two LUTs
// replace two, the ratio is 1.0, and the first iteration accepts it without waiting for the limit
// to grow.
TEST(RuveBddSynFixtures, DorrelTakesTheWideConeAtOnce) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    CONE cone(27, 5);
    ASSERT_NE(cone.api, nullptr);
    const std::vector<int> before = cone.truth_table(cone.r);
    RUVE_ALGORITHM_PARAMETERS parameters;
    std::unique_ptr<RUVE_BDD_SYN> algo(make_probe(27, cone.api, &parameters));
    cone.write_slacks();
    TRACE_CAPTURE trace;
    EXPECT_EQ(algo->do_iter(), 1);
    EXPECT_TRUE(has_in_order(trace.lines(), {"  decomp area ratio: 1.000000", "  area within limits, accepting."}));
    EXPECT_EQ(cone.new_cells().size(), 1u);
    EXPECT_EQ(cone.truth_table(cone.r), before);
    EXPECT_TRUE(error_texts(capture).empty());
}

TEST(RuveBddSynFixtures, WithoutANodeFactoryTheNetlistStays) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    CONE cone(12, 2);
    ASSERT_NE(cone.api, nullptr);
    const std::string netlist_before = cone.fingerprint();
    // The factory is taken away only after the cone has been built, so the set-up is unaffected
    // and the failure appears where the algorithm wants to create its cell.
    cone.engine->expert->set_active_node_factory(nullptr);
    RUVE_ALGORITHM_PARAMETERS parameters;
    auto* algo = new PROBE<RUVE_BDD_SYN_SZR_STYLE>(cone.api, &parameters);
    std::unique_ptr<RUVE_BDD_SYN> owner(algo);
    cone.write_slacks();
    TRACE_CAPTURE trace;
    EXPECT_EQ(algo->do_iter(), 1);
    EXPECT_EQ(error_texts(capture), std::vector<std::string>{"A valid node factory is required."});
    EXPECT_EQ(cone.fingerprint(), netlist_before);
    // The area rule has already accepted the decomposition when the missing factory stops it. D
    // was therefore not absorbed and is tried as node 1, unlike in the first test, where that node
    // must not appear.
    EXPECT_TRUE(has_in_order(trace.lines(), {"  area within limits, accepting.", "}", "syn node 1 {", "  name: top|D"}));
}

// "Late input into a tree": a register feeds a chain l1 -> l2 -> a (the host
// forbids operation 10 on the chain, collapsing it (11) and operation 7 on
// a's output); b .. h come from registers; n1 = AND(a, b), n2 = AND(c, d),
// n3 = AND(e, f), n4 = AND(g, h), n5 = AND(n1, n2), n6 = AND(n3, n4),
// rr = AND(n5, n6), then a register.  Family 12, unit delays, period 5000.
const char* late_input_blif() {
    // The longest path is r0, l1, l2, a, n1, n5, rr, o: six LUTs between registers. With unit
    // delays of 1000 that is 6000 against a period of 5000, a slack of -1000.
    return ".model late_input\n.inputs i0 ib ic id ie if ig ih clk\n.outputs o\n"
           ".latch i0 r0 re clk 0\n.names r0 l1\n1 1\n.names l1 l2\n1 1\n.names l2 a\n1 1\n"
           ".latch ib b re clk 0\n.latch ic c re clk 0\n.latch id d re clk 0\n.latch ie e re clk 0\n"
           ".latch if f re clk 0\n.latch ig g re clk 0\n.latch ih h re clk 0\n"
           ".names a b n1\n11 1\n.names c d n2\n11 1\n.names e f n3\n11 1\n.names g h n4\n11 1\n"
           ".names n1 n2 n5\n11 1\n.names n3 n4 n6\n11 1\n.names n5 n6 rr\n11 1\n.latch rr o re clk 0\n.end\n";
}

TEST(RuveBddSynFixtures, LateInputIntoATreeReachesTheRoot) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    ruve_timing_test::UNIT_DELAY_ANALYSER analyser(5000);
    BLIF_ERROR error;
    std::unique_ptr<BLIF_DESIGN> design = blif_read_text(late_input_blif(), "late_input.blif", BLIF_READ_OPTIONS(), &error);
    ASSERT_TRUE(design) << error.to_string();
    std::unique_ptr<CDB_ATOM_NETLIST> owned = blif_import_design(*design, 12, &error);
    // A second import of the same design stays unedited and serves as the reference for the
    // simulation at the end.
    std::unique_ptr<CDB_ATOM_NETLIST> reference = blif_import_design(*design, 12, &error);
    ASSERT_TRUE(owned && reference) << error.to_string();
    // The plain pointer is fetched before release() empties the unique_ptr in the next statement;
    // the rest of the test reaches the netlist through it.
    CDB_ATOM_NETLIST* netlist = owned.get();
    RUVE_HOST_COMPILE compile(12, owned.release());
    ruve_timing_test::ENGINE engine(&compile);
    ASSERT_NE(engine.api, nullptr);
    engine.api->init_chip_map(0);
    auto name_of = [](CDB_ATOM_NODE* node) {
        return node->get_instance_name() ? node->get_instance_name()->get_hpath_to_root() : std::string();
    };
    for (CDB_ATOM_NODE* node : *netlist) {
        engine.api->get_fsyn_chip_map()->set_node_location(node->get_id(), RUVE_LOC{1, 1, RUVE_OPEN, RUVE_OPEN});
        const std::string name = name_of(node);
        if (name == "l1" || name == "l2" || name == "a") {
            engine.env->protect_atom(node->get_id(), 10);
            engine.env->protect_atom(node->get_id(), 11);
        }
        if (name == "a") engine.env->protect_oterm(node->get_output_term_by_type(DB_COMB_OUT), 7);
    }
    engine.flow(LATE_FSYN_FLOW, true);
    // The figure of merit read below comes from this analysis, so it has to run after the
    // placement, the protections and the flow set-up.
    engine.api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f, false,
                                                                                         false, false);
    std::string depth_error;
    EXPECT_EQ(engine.timing->get_figure_of_merit(true), -1000);
    EXPECT_EQ(sim_unit_delay_depth(*netlist, &depth_error)->ff_to_ff, 6);
    RUVE_ALGORITHM_PARAMETERS parameters;
    RUVE_BDD_SYN_SZR_STYLE algo(engine.api, &parameters);
    // The run's number counts the algorithm runs of the process before it.
    const std::string running = "BDD_SYN(" + std::to_string(algo.get_algo_id()) + ") running Pass 0 Iter ";
    TRACE_CAPTURE trace;
    algo.work();
    // Atom ids depend on what the process made before: the deletions are
    // compared by name.
    std::vector<std::string> lines = trace.lines();
    for (std::string& line : lines)
        if (line.rfind("Deleting node ", 0) == 0) line = line.substr(0, line.find(" (id "));
    // Iteration 0: n5 takes a, b, c and d; n1 and rr have nothing to expand.
    EXPECT_TRUE(has_in_order(lines, {running + "0", "  name: n1", "  not attempting resynthesis.",
                                     "  name: n5", "  decomp area ratio: 0.333333", "  area within limits, accepting.",
                                     "  name: rr", "  not attempting resynthesis.", "resynthesis ops tried: 3",
                                     "decomp ratio: 1.000000", "Deleting node n1", "Deleting node n2",
                                     "Figure of merit is (FOM= 0 )",
                                     // Iteration 1: rr absorbs the tree with two new cells.
                                     running + "1", "  name: rr",
                                     "  area within limits, accepting.", "Figure of merit is (FOM= 1000 )",
                                     // Iteration 2 finds no critical LUT.
                                     running + "2", "num syn nodes: 0"}))
        << joined(lines);
    EXPECT_EQ(engine.timing->get_figure_of_merit(true), 1000);
    // The four remaining levels are l1, l2, a and rr, which puts the late input directly on the
    // root.
    EXPECT_EQ(sim_unit_delay_depth(*netlist, &depth_error)->ff_to_ff, 4);
    int tree_luts = 0;
    CDB_ATOM_NODE* rr = nullptr;
    for (CDB_ATOM_NODE* node : *netlist) {
        const std::string name = name_of(node);
        // The protected chain is left out of the count. What remains is rr and its two new cells,
        // against seven LUTs in the imported tree.
        if (node->is_lcell_comb() && name != "l1" && name != "l2" && name != "a") ++tree_luts;
        if (name == "rr") rr = node;
    }
    EXPECT_EQ(tree_luts, 3);
    ASSERT_NE(rr, nullptr);
    bool reads_a = false;
    for (int i = 0; i < 4; ++i) {
        // Walks the four data pins by adding to DB_DATA_A, which relies on the enumerators A to D
        // being consecutive. An absent or undriven pin is skipped.
        CDB_ATOM_ITERM* iterm = rr->get_input_term_by_type(static_cast<DB_INPUT_PORT_TYPE>(DB_DATA_A + i));
        if (iterm && iterm->get_source() && name_of(iterm->get_source()->get_my_node()) == "a") reads_a = true;
    }
    EXPECT_TRUE(reads_a);
    for (uint64_t seed : {1u, 2u}) {
        auto mismatch = sim_compare(*reference, *netlist, 1000, seed);
        EXPECT_FALSE(mismatch.has_value()) << "seed " << seed << ": " << mismatch->text;
    }
    EXPECT_TRUE(error_texts(capture).empty()) << error_texts(capture).front();
}

}  // namespace
