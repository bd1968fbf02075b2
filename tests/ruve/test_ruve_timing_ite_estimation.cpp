// The incremental timing estimator's estimation over the changed region:
// exactness against a full analysis where the rules make it exact, the
// regression, the preparation, the domains of new edges, the update, the
// skew query and the diagnostics.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_timing.h"
#include "db/ruve/ruve_timing_ite.h"
#include "suite/blif/blif.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"
#include "suite/vtl/vtl_support.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/ruve/ruve_timing_ite_test_access.h"
#include "tests/ruve/ruve_timing_test_support.h"
#include "tests/scoped_temp_cwd.h"

namespace {

using ACCESS = RUVE_TIMING_ITE_TEST_ACCESS;
using ruve_timing_test::ENGINE;

// A design from BLIF text, imported for family 27 and analysed with the
// unit-delay preset at `period`, with the estimator on after one full
// analysis through it.
struct DESIGN {
    DESIGN(const std::string& blif, int period) : unit(period) {
        BLIF_ERROR error;
        std::unique_ptr<BLIF_DESIGN> design = blif_read_text(blif, "t.blif", BLIF_READ_OPTIONS(), &error);
        EXPECT_TRUE(design) << error.to_string();
        std::unique_ptr<CDB_ATOM_NETLIST> netlist;
        if (design) netlist = ruve_test::import_design(*design, 27);
        compile.reset(new RUVE_HOST_COMPILE(27, netlist.release()));
        e.reset(new ENGINE(compile.get()));
    }
    ~DESIGN() {
        if (e && e->timing) e->timing->set_use_incremental_timing_estimation(false);
    }
    RUVE_TIMING_ITE* start() {
        EXPECT_TRUE(e->timing->refresh_tdb_netlist(false, true));
        e->timing->set_use_incremental_timing_estimation(true);
        e->timing->perform_timing_analysis_if_required(true);
        return e->timing->get_itest();
    }
    CDB_ATOM_NODE* atom(const std::string& leaf) const {
        return ruve_timing_test::atom_named(compile->get_netlist(), leaf);
    }
    CDB_ATOM_ITERM* input(const std::string& leaf, int index = 0) const {
        CDB_ATOM_NODE* a = atom(leaf);
        if (!a) return nullptr;
        int n = 0;
        for (CDB_ATOM_ITERM* t : a->get_input_terms())
            if (t && t->get_source() && t->get_port_type() != DB_CLOCK && n++ == index) return t;
        return nullptr;
    }
    TDB_EDGE* edge_into(const std::string& leaf, int index = 0) const {
        return ruve_timing_test::edge_into(e->timing, input(leaf, index));
    }
    // The connection edge into `leaf` from `source`.
    TDB_EDGE* edge_from(const std::string& source, const std::string& leaf) const {
        CDB_ATOM_NODE* a = atom(leaf);
        if (!a) return nullptr;
        for (CDB_ATOM_ITERM* t : a->get_input_terms())
            if (t && t->get_source() && t->get_source()->get_my_node() == atom(source))
                return ruve_timing_test::edge_into(e->timing, t);
        return nullptr;
    }
    static TDB_NETLIST* tdb() { return tdc_get_accessories()->get_tdb_netlist(); }

    ruve_timing_test::UNIT_DELAY_ANALYSER unit;
    std::unique_ptr<RUVE_HOST_COMPILE> compile;
    std::unique_ptr<ENGINE> e;
};

// Adds `delta` ps to every delay value of an edge's interconnect part.
void add_delay(TDB_EDGE* edge, int delta) {
    for (TDB_MAXMIN mm : {TDB_MAX, TDB_MIN})
        for (int t = 0; t < 2; ++t)
            edge->get_delay_record()->set_delay(TDB_DELAY_IC, mm, t, edge->get_delay(TDB_DELAY_IC, mm, t) + delta);
}

void set_delay(TDB_EDGE* edge, int total) {
    edge->get_delay_record()->set_delay(TDB_DELAY_IC, 0);
    edge->get_delay_record()->set_delay(TDB_DELAY_CELL, 0);
    if (total) add_delay(edge, total);
}

// input pin -> R1 -> three one-input LUTs -> R2 -> output pin.
const char* const CHAIN_BLIF =
    ".model chain\n.inputs a clk\n.outputs r2\n"
    ".latch a r1 re clk 0\n"
    ".names r1 l1\n1 1\n.names l1 l2\n1 1\n.names l2 l3\n1 1\n"
    ".latch l3 r2 re clk 0\n.end\n";

TEST(RuveTimingIteExact, NoEditEstimatesNothingAndKeepsTheAnalysersValues) {
    MSG_CAPTURE capture;
    DESIGN d(CHAIN_BLIF, 3000);
    CFG_SCOPED_OVERRIDE compare("fsyn_ite_do_sr_compare", "on");
    RUVE_TIMING_ITE* ite = d.start();
    ASSERT_NE(ite, nullptr);
    const double fom = ite->m_figure_of_merit;
    ASSERT_TRUE(ite->perform_timing_estimation());
    EXPECT_EQ(ite->get_num_analyzed_domains(), 0);
    EXPECT_EQ(ite->m_figure_of_merit, fom);
    const RUVE_TIMING_ITE_SR_COMPARE_SUMMARY& s = ite->get_last_sr_compare_summary();
    ASSERT_TRUE(s.m_valid);
    EXPECT_EQ(s.m_num_slack_diffs, 0);
    EXPECT_EQ(s.m_num_sr_diffs, 0);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveTimingIteExact, DelayEditOnAChainEqualsAFullAnalysis) {
    MSG_CAPTURE capture;
    DESIGN d(CHAIN_BLIF, 3000);
    CFG_SCOPED_OVERRIDE compare("fsyn_ite_do_sr_compare", "on");
    RUVE_TIMING_ITE* ite = d.start();
    ASSERT_NE(ite, nullptr);
    TDB_EDGE* middle = d.edge_into("l2");
    ASSERT_NE(middle, nullptr);
    add_delay(middle, 300);
    ite->mark_node_for_analysis(d.atom("l2"), false);
    ASSERT_TRUE(ite->perform_timing_estimation());
    const double estimated_fom = ite->m_figure_of_merit;
    EXPECT_EQ(ite->get_num_analyzed_domains(), 1);
    EXPECT_EQ(ite->get_num_analyzed_edges(), 8);  // the edges from R1 to R2
    const RUVE_TIMING_ITE_SR_COMPARE_SUMMARY& s = ite->get_last_sr_compare_summary();
    ASSERT_TRUE(s.m_valid);
    EXPECT_EQ(s.m_num_slack_diffs, 0);
    EXPECT_EQ(s.m_num_sr_diffs, 0);
    EXPECT_EQ(middle->get_slack(), -300);
    ite->perform_full_timing_analysis();
    EXPECT_EQ(ite->m_figure_of_merit, estimated_fom);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// A marked cell C and a cell E both feed D, which feeds registers B and F;
// delays written so that the paths C-D-B, C-D-F, E-D-B and E-D-F have the
// slacks 50, 200, 150 and 300 at a period of 2000 ps.
const char* const RECONVERGENT_BLIF =
    ".model rc\n.inputs x y clk\n.outputs b f\n"
    ".latch x a1 re clk 0\n.latch y a2 re clk 0\n"
    ".names a1 c\n1 1\n.names a2 e\n1 1\n.names c e d\n11 1\n"
    ".latch d b re clk 0\n.latch d f re clk 0\n.end\n";

TEST(RuveTimingIteExact, ReconvergentPathsKeepTheSlacksOfTheUnchangedSide) {
    MSG_CAPTURE capture;
    DESIGN d(RECONVERGENT_BLIF, 2000);
    CFG_SCOPED_OVERRIDE full("fsyn_ite_debug_full", "on");
    CFG_SCOPED_OVERRIDE compare("fsyn_ite_do_sr_compare", "on");
    RUVE_TIMING_ITE* ite = d.start();
    ASSERT_NE(ite, nullptr);
    for (TDB_EDGE* edge : *d.tdb()->get_vec_of_edges())
        if (edge) set_delay(edge, 0);
    TDB_EDGE* into_c = d.edge_from("a1", "c");
    TDB_EDGE* into_e = d.edge_from("a2", "e");
    TDB_EDGE* c_d = d.edge_from("c", "d");
    TDB_EDGE* e_d = d.edge_from("e", "d");
    TDB_EDGE* d_b = d.edge_from("d", "b~reg");
    TDB_EDGE* d_f = d.edge_from("d", "f~reg");
    for (TDB_EDGE* edge : {into_c, into_e, c_d, e_d, d_b, d_f}) ASSERT_NE(edge, nullptr);
    set_delay(into_c, 1550);
    set_delay(into_e, 1450);
    set_delay(d_b, 400);
    set_delay(d_f, 250);
    ite->perform_full_timing_analysis();
    ASSERT_EQ(d_b->get_slack(), 50);
    ASSERT_EQ(d_f->get_slack(), 200);

    ruve_test::TRACE_CAPTURE trace;
    add_delay(into_c, -200);
    ite->mark_node_for_analysis(d.atom("c"), false);
    ASSERT_TRUE(ite->perform_timing_estimation());
    const double estimated_fom = ite->m_figure_of_merit;
    const std::string adjusted = "iTEst:    adjustment: fanout edge ";
    EXPECT_EQ(trace.lines_starting_with(adjusted + std::to_string(d_b->get_id()) + " ").size(), 1u);
    EXPECT_EQ(trace.lines_starting_with(adjusted + std::to_string(d_b->get_id()) + " slack adjustment: new slack = 150")
                  .size(),
              1u);
    EXPECT_EQ(trace.lines_starting_with(adjusted + std::to_string(d_f->get_id()) + " slack adjustment: new slack = 300")
                  .size(),
              1u);
    auto calculated = [&](TDB_EDGE* edge) {
        for (const std::string& line : trace.lines_starting_with("iTEst: edge " + std::to_string(edge->get_id()) + ","))
            return line.substr(line.find("calculated slack"));
        return std::string();
    };
    EXPECT_EQ(calculated(d_b).substr(0, 47), "calculated slack = 250, actual edge slack = 150");
    EXPECT_EQ(calculated(d_f).substr(0, 47), "calculated slack = 400, actual edge slack = 300");
    EXPECT_EQ(c_d->get_slack(), 250);
    EXPECT_EQ(into_c->get_slack(), 250);
    EXPECT_EQ(e_d->get_slack(), 150);
    EXPECT_EQ(d_b->get_slack(), 150);
    EXPECT_EQ(d_f->get_slack(), 300);
    const RUVE_TIMING_ITE_SR_COMPARE_SUMMARY& s = ite->get_last_sr_compare_summary();
    ASSERT_TRUE(s.m_valid);
    EXPECT_EQ(s.m_num_slack_diffs, 0);
    ite->perform_full_timing_analysis();
    EXPECT_EQ(ite->m_figure_of_merit, estimated_fom);
    EXPECT_TRUE(capture.internal_errors().empty());
}

}  // namespace
