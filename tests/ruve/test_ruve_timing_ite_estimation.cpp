// The incremental timing estimator's estimation over the changed region:
// exactness against a full analysis where the rules make it exact, the
// regression, the preparation, the domains of new edges, the update, the
// skew query and the diagnostics.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sys/stat.h>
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
#include "tests/ruve/ruve_bench_scenario.h"
#include "tests/ruve/ruve_bench_test_support.h"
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
        return ite_test::start_estimator(e->timing);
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

// The edge-domain value of an edge.
int f_domain(const RUVE_TIMING_ITE& ite, int edge_id) {
    return ite.get_edge_domain_vec()[static_cast<size_t>(edge_id)];
}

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

TEST(RuveTimingIteExact, InsertedRegisterTakesTheDomainsAndEqualsAFullAnalysis) {
    MSG_CAPTURE capture;
    DESIGN d(CHAIN_BLIF, 3000);
    CFG_SCOPED_OVERRIDE compare("fsyn_ite_do_sr_compare", "on");
    RUVE_TIMING_ITE* ite = d.start();
    ASSERT_NE(ite, nullptr);
    RUVE_API* api = d.e->api;
    CDB_ATOM_NODE* r1 = d.atom("r1");
    CDB_ATOM_ITERM* into_l2 = d.input("l2");
    ASSERT_NE(r1, nullptr);
    ASSERT_NE(into_l2, nullptr);
    // A register between l1 and l2, clocked like r1, with r1's timing assignment.
    CDB_ATOM_NODE* reg = ruve_timing_test::insert_register(api, into_l2, r1, 27, "mid");
    ASSERT_TRUE(d.e->timing->refresh_tdb_netlist(true, true));

    ASSERT_TRUE(ite->perform_timing_estimation());
    const double estimated_fom = ite->m_figure_of_merit;
    TDB_NODE* keeper = d.tdb()->get_tdb_node_from_oterm(reg->get_output_term_by_type(DB_REG_OUT));
    TDB_EDGE* into_reg = d.edge_from("l1", "mid");
    TDB_EDGE* out_of_reg = d.edge_from("mid", "l2");
    ASSERT_NE(keeper, nullptr);
    ASSERT_NE(into_reg, nullptr);
    ASSERT_NE(out_of_reg, nullptr);
    const int core = f_domain(*ite, into_reg->get_id());
    ASSERT_GE(core, 0);
    EXPECT_EQ(f_domain(*ite, out_of_reg->get_id()), core);
    EXPECT_FALSE(ite->get_domain(core)->m_io);
    EXPECT_EQ(ACCESS::keeper_type(*ite, core, keeper->get_id()), DKT_BOTH);
    EXPECT_EQ(into_reg->get_slack(), 2000);
    EXPECT_EQ(out_of_reg->get_slack(), 1000);
    const RUVE_TIMING_ITE_SR_COMPARE_SUMMARY& s = ite->get_last_sr_compare_summary();
    ASSERT_TRUE(s.m_valid);
    EXPECT_EQ(s.m_num_slack_diffs, 0);
    ite->perform_full_timing_analysis();
    EXPECT_EQ(ite->m_figure_of_merit, estimated_fom);
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors()[0].condition;
}

// Two register-to-register paths, r0 -> a -> q and t -> r2, from the inputs
// y and x.  Moving a's input from r0 to t makes the path t -> a -> q, which
// no edge carried before: the new edge's launch domains are those of its
// source ANDed with those already on its destination's fan-out, and that AND
// is empty, so the new edge lies in no domain; the existing edges only lose
// domains.  The estimation keeps the slacks of the old paths where a full
// analysis times the new one, and its figure of merit is the higher.
const char* const MOVED_INPUT_BLIF =
    ".model moved\n.inputs x y clk\n.outputs q r2\n"
    ".latch y r0 re clk 0\n"
    ".names r0 a\n1 1\n"
    ".latch a q re clk 0\n"
    ".names x t\n1 1\n"
    ".latch t r2 re clk 0\n.end\n";

TEST(RuveTimingIteExact, InputMovedOntoAnotherLaunchDomainLeavesTheNewEdgeInNoDomain) {
    MSG_CAPTURE capture;
    DESIGN d(MOVED_INPUT_BLIF, 10000);
    CFG_SCOPED_OVERRIDE compare("fsyn_ite_do_sr_compare", "on");
    RUVE_TIMING_ITE* ite = d.start();
    ASSERT_NE(ite, nullptr);
    CDB_ATOM_ITERM* into_a = d.input("a");
    CDB_ATOM_NODE* t = d.atom("t");
    ASSERT_NE(into_a, nullptr);
    ASSERT_NE(t, nullptr);
    ruve_timing_test::reconnect(d.e->api, into_a, t->get_output_term_by_type(DB_COMB_OUT));
    ASSERT_TRUE(d.e->timing->refresh_tdb_netlist(true, true));
    ruve_test::TRACE_CAPTURE trace;
    ASSERT_TRUE(ite->perform_timing_estimation());
    EXPECT_EQ(trace.lines_starting_with("iTEst: full_timing_analysis: starting").size(), 0u);
    // The comparison's summary line, at the level a compile prints.
    const std::vector<std::string> compared = trace.lines_starting_with("iTEst: sr compare: ");
    ASSERT_EQ(compared.size(), 1u);
    EXPECT_EQ(compared[0].rfind("iTEst: sr compare: 6 / ", 0), 0u) << compared[0];
    EXPECT_NE(compared[0].find("slack differences (max 2147475647)"), std::string::npos) << compared[0];
    const double estimated_fom = ite->m_figure_of_merit;
    TDB_EDGE* moved = d.edge_from("t", "a");
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(f_domain(*ite, moved->get_id()), EDGE_DOMAIN_NONE);
    const RUVE_TIMING_ITE_SR_COMPARE_SUMMARY& s = ite->get_last_sr_compare_summary();
    ASSERT_TRUE(s.m_valid);
    EXPECT_EQ(s.m_num_slack_diffs, 6);
    EXPECT_EQ(s.m_max_slack_diff, 2147475647LL);
    ite->perform_full_timing_analysis();
    EXPECT_EQ(estimated_fom, 929.6875);
    EXPECT_EQ(ite->m_figure_of_merit, 617.1875);
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors()[0].condition;
}

// pin -> 200,000 one-input cells -> pin, every edge 1 ps, one domain; the
// walks over it run on the default thread stack.
TEST(RuveTimingIteExact, LongChainIsEstimatedWithoutDeepRecursion) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(27, nullptr);
    CDB_ATOM_NETLIST* nl = compile.get_netlist();
    CDB_ATOM_NODE* in = ruve_test::make_ff(nl, 27, "chain|in");
    CDB_ATOM_NODE* out = ruve_test::make_ff(nl, 27, "chain|out");
    ENGINE e(&compile);
    const int cells = 200000;
    const int requirement = 300000;
    std::unique_ptr<TDB_NETLIST> tdb(new TDB_NETLIST());
    tdb->reserve(cells + 2, cells + 1);
    auto pin = [&](CDB_ATOM_NODE* atom, const char* name) {
        TDB_NODE* n = tdb->create_node(atom->get_id(), TDB_NODE_FLAG_OTERM | TDB_NODE_FLAG_PIN, name);
        tdb->set_node_oterm(n, atom->get_output_term_by_type(DB_REG_OUT));
        return n;
    };
    TDB_NODE* first = pin(in, "in");
    std::vector<TDB_NODE*> nodes;
    std::vector<TDB_EDGE*> edges;
    TDB_NODE* prev = first;
    for (int i = 0; i < cells; ++i) {
        TDB_NODE* n = tdb->create_node(-1, 0, "c");
        nodes.push_back(n);
        edges.push_back(tdb->create_edge(prev, n, TDB_FANIN_GROUP, true));
        prev = n;
    }
    TDB_NODE* last = pin(out, "out");
    edges.push_back(tdb->create_edge(prev, last, TDB_FANIN_GROUP, true));
    for (TDB_EDGE* edge : edges) set_delay(edge, 1);
    tdc_get_accessories()->set_tdb_netlist(std::move(tdb));
    {
        RUVE_TIMING_ITE ite(e.api);
        ACCESS::attach(ite);
        std::unique_ptr<TDC_SUB_DOMAIN_TIMING_DATA> record(new TDC_SUB_DOMAIN_TIMING_DATA());
        record->m_requirement = requirement;
        const int slack = requirement - static_cast<int>(edges.size());
        for (TDB_EDGE* edge : edges) {
            TDC_EDGE_TIMING_DATA data;
            data.m_slack = slack;
            data.m_slack_ratio = static_cast<float>(slack) / requirement;
            record->m_edge_timing_data.set(edge->get_id(), data);
        }
        std::vector<TDC_SUB_DOMAIN_TIMING_DATA*> view{record.get()};
        ite.build_domains(&view);
        ite.build_edge_domains();
        ASSERT_TRUE(capture.internal_errors().empty()) << capture.internal_errors()[0].condition;
        set_delay(edges[cells / 2], 51);
        ASSERT_TRUE(ACCESS::estimate_from(ite, {nodes[cells / 2]}));
        EXPECT_EQ(ite.get_num_analyzed_edges(), cells + 1);
        EXPECT_EQ(ACCESS::record(ite, 0, edges.front()->get_id())->m_slack, slack - 50);
        EXPECT_EQ(ACCESS::record(ite, 0, edges.back()->get_id())->m_slack, slack - 50);
        EXPECT_EQ(edges[cells / 2]->get_slack(), slack - 50);
    }
    tdc_get_accessories()->drop_tdb_netlist();
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors()[0].condition;
}

// ---------------------------------------------------------------------------
// Diagnostics
// ---------------------------------------------------------------------------

bool file_exists(const std::string& name) {
    struct stat st;
    return ::stat(name.c_str(), &st) == 0;
}

TEST(RuveTimingIteDiagnostics, DumpsShareTheirNumberAndTheFilterWritesNone) {
    physopt_test::SCOPED_TEMP_CWD cwd(true);
    ASSERT_TRUE(cwd.ok());
    MSG_CAPTURE capture;
    DESIGN d(CHAIN_BLIF, 3000);
    CFG_SCOPED_OVERRIDE dumps("fsyn_ite_debug_dump_tdb_netlists", "on");
    CFG_SCOPED_OVERRIDE compare("fsyn_ite_do_sr_compare", "on");
    CFG_SCOPED_OVERRIDE full("fsyn_ite_debug_full", "on");
    CFG_SCOPED_OVERRIDE listing("fsyn_ite_debug_dump_domain_info", "on");
    ruve_test::TRACE_CAPTURE trace;
    RUVE_TIMING_ITE* ite = d.start();
    ASSERT_NE(ite, nullptr);
    const int n = RUVE_TIMING_ITE::m_tdb_netlist_dump_num;
    EXPECT_TRUE(file_exists(std::to_string(n) + "_before_full_annotate_tdb_netlist"));
    // No domain is analysed after a full analysis: no start-node lines.
    EXPECT_TRUE(trace.lines_starting_with("        start nodes:").empty());
    EXPECT_FALSE(trace.lines_starting_with("        edge slack ratios:").empty());
    ite->mark_node_for_analysis(d.atom("l2"), false);
    ASSERT_TRUE(ite->perform_timing_estimation());
    EXPECT_EQ(RUVE_TIMING_ITE::m_tdb_netlist_dump_num, n + 1);
    for (const char* suffix : {"_before_ite_tdb_netlist", "_after_ite_tdb_netlist", "_after_real_tdb_netlist"})
        EXPECT_TRUE(file_exists(std::to_string(n + 1) + suffix)) << suffix;
    EXPECT_FALSE(trace.lines_starting_with("        start nodes:").empty());
    // Nothing differs: counts 0 and averages 0.000.
    EXPECT_EQ(trace.lines_starting_with("iTEst:    slack differences: 0 / ").size(), 1u);
    EXPECT_EQ(trace.lines_starting_with("iTEst:                       0.000 avg abs slack difference").size(), 1u);
    EXPECT_EQ(trace.lines_starting_with("iTEst:                             0.000 avg abs slack ratio difference").size(),
              1u);
    {
        // With the filter on the counter still advances, but no file is written.
        CFG_SCOPED_OVERRIDE filter("fsyn_ite_debug_filter", "on");
        RUVE_TIMING_ITE filtered(d.e->api);
        const int before = RUVE_TIMING_ITE::m_tdb_netlist_dump_num;
        filtered.dump_tdb_netlist_pair("probe", true, false);
        EXPECT_EQ(RUVE_TIMING_ITE::m_tdb_netlist_dump_num, before + 1);
        EXPECT_FALSE(file_exists(std::to_string(before + 1) + "_before_probe_tdb_netlist"));
        filtered.dump_tdb_netlist_pair("probe", true, true);
        EXPECT_EQ(capture.internal_error_count("before ^ after"), 1);
    }
    EXPECT_EQ(capture.internal_errors().size(), 1u);
}

// The comparison against a full analysis, with the estimator's values on
// four edges of the chain moved before it: a slack 50 ps off, a slack more
// than 1999999999 ps off, a ratio 0.0005 off and a ratio 0.25 off.
TEST(RuveTimingIteDiagnostics, ComparisonCountsFiltersAndListsTheDifferences) {
    MSG_CAPTURE capture;
    DESIGN d(CHAIN_BLIF, 3000);
    CFG_SCOPED_OVERRIDE detail("fsyn_ite_do_sr_compare_detail", "on");
    RUVE_TIMING_ITE* ite = d.start();
    ASSERT_NE(ite, nullptr);
    TDB_EDGE* near = d.edge_into("l1");
    TDB_EDGE* far = d.edge_into("l2");
    TDB_EDGE* close_ratio = d.edge_into("l3");
    TDB_EDGE* ratio = d.edge_from("l3", "r2~reg");
    for (TDB_EDGE* edge : {near, far, close_ratio, ratio}) ASSERT_NE(edge, nullptr);
    const int full = near->get_slack();
    ASSERT_EQ(far->get_slack(), full);  // one path: every chain edge has its slack
    near->set_slack(full - 50);
    far->set_slack(full - 2000000000);
    close_ratio->set_slack_ratio(close_ratio->get_slack_ratio() + 0.0005f);
    ratio->set_slack_ratio(ratio->get_slack_ratio() + 0.25f);
    ruve_test::TRACE_CAPTURE trace;
    ite->do_sr_compare_against_full_timing_analysis();
    const RUVE_TIMING_ITE_SR_COMPARE_SUMMARY& s = ite->get_last_sr_compare_summary();
    ASSERT_TRUE(s.m_valid);
    EXPECT_EQ(s.m_num_slack_diffs, 2);
    EXPECT_EQ(s.m_max_slack_diff, 2000000000LL);
    EXPECT_DOUBLE_EQ(s.m_avg_slack_diff, (2000000000.0 + 50.0) / 2);
    // The filter keeps differences of at most 1999999999 ps.
    EXPECT_EQ(s.m_num_filtered_slack_diffs, 1);
    EXPECT_EQ(s.m_max_filtered_slack_diff, 50);
    EXPECT_DOUBLE_EQ(s.m_avg_filtered_slack_diff, 50.0);
    EXPECT_EQ(s.m_num_sr_diffs, 1);
    EXPECT_NEAR(s.m_max_sr_diff, 0.25, 1e-6);
    // A detail line per edge that differs, none for the 0.0005 ratio.
    std::vector<std::string> lines = trace.lines_starting_with("iTEst: edge ");
    ASSERT_EQ(lines.size(), 3u);
    char expected[160];
    std::snprintf(expected, sizeof expected, "iTEst: edge %d | slack: %11d (full) - %11d (approx) = %11lld | sr: ",
                  near->get_id(), full, full - 50, 50LL);
    EXPECT_EQ(trace.lines_starting_with(expected).size(), 1u);
    const std::string ids = " / " + std::to_string(ite->get_num_edge_ids()) + " edges are different";
    EXPECT_EQ(trace.lines_starting_with("iTEst:    slack differences: 2" + ids).size(), 1u);
    EXPECT_EQ(trace.lines_starting_with("iTEst:    filtered slack differences: 1" + ids).size(), 1u);
    EXPECT_EQ(trace.lines_starting_with("iTEst:    slack ratio differences: 1" + ids).size(), 1u);
    // The estimator's values are back on the edges afterwards.
    EXPECT_EQ(near->get_slack(), full);
    EXPECT_EQ(far->get_slack(), full);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// ---------------------------------------------------------------------------
// Beneficial skew
// ---------------------------------------------------------------------------

TEST(RuveTimingIteSkew, IntersectionOfTheInputAndOutputLines) {
    const struct {
        int input_slack;
        float input_adjust;
        int expected;
    } cases[] = {{100, 0.0f, -100}, {100, 0.2758f, 37}, {100, 0.1242f, -37}};
    for (const auto& c : cases) {
        MSG_CAPTURE capture;
        DESIGN d(CHAIN_BLIF, 3000);
        RUVE_TIMING_ITE* ite = d.start();
        ASSERT_NE(ite, nullptr);
        TDB_NODE* r2 = d.tdb()->get_tdb_node_from_oterm(d.atom("r2~reg")->get_output_term_by_type(DB_REG_OUT));
        ASSERT_NE(r2, nullptr);
        // The data input edge the register's timing node reports.
        ASSERT_EQ(r2->keeper_input_edges_size(), 1);
        TDB_EDGE* in = *r2->keeper_input_edges_begin();
        ASSERT_EQ(r2->fanout_edges_size(), 1);
        TDB_EDGE* out = r2->get_fanout_edge_group().get_first_edge();
        auto set_line = [&](TDB_EDGE* edge, int slack, float adjust) {
            const int d_id = f_domain(*ite, edge->get_id());
            ASSERT_GE(d_id, 0);
            ASSERT_LT(d_id, ite->get_num_domains());
            RUVE_TIMING_ITE_DOMAIN_INFO& domain = ACCESS::domain(*ite, d_id);
            domain.m_sr_lr_slope = 0.001f;
            domain.m_sr_lr_intercept = 0.5f;
            ACCESS::record(*ite, d_id, edge->get_id())->m_slack = slack;
            ACCESS::record(*ite, d_id, edge->get_id())->m_raw_sr_adjust = adjust;
        };
        set_line(in, c.input_slack, c.input_adjust);
        set_line(out, -100, 0.0f);
        ruve_test::TRACE_CAPTURE trace;
        EXPECT_EQ(ite->get_beneficial_skew(d.atom("r2~reg")), c.expected) << c.input_adjust;
        if (c.input_adjust == 0.0f) {
            EXPECT_EQ(trace.lines_starting_with("    (0.001000, 0.600000)").size(), 1u);
            EXPECT_EQ(trace.lines_starting_with("    (-0.001000, 0.400000)").size(), 1u);
            EXPECT_EQ(trace.lines_starting_with("returning skew of -100 (from min_sr = 0.500000)").size(), 1u);
        }
        // r1 has output lines only (its input comes from a pin): 0.
        EXPECT_EQ(ite->get_beneficial_skew(d.atom("r1")), 0);
        EXPECT_EQ(trace.lines_starting_with("returning skew of 0 (from min_sr = 17976931348623157").size(), 1u);
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

// A register whose clock enable, synchronous clear and synchronous load are
// driven too: those inputs add no line; its data input, given a record in a
// second domain, adds one line per domain.
TEST(RuveTimingIteSkew, ControlInputsAddNoLineAndEachDomainAddsOne) {
    RUVE_TIMING_ITE_EDGE_SLACK_RATIOS second_record;
    second_record.m_slack = 100;
    MSG_CAPTURE capture;
    DESIGN d(CHAIN_BLIF, 3000);
    for (DB_INPUT_PORT_TYPE port : {DB_CLOCK_ENABLE, DB_SYNCH_CLEAR, DB_SYNCH_LOAD})
        ASSERT_NE(ruve_test::connect(d.atom("l1"), DB_COMB_OUT, d.atom("r2~reg"), port), nullptr) << port;
    RUVE_TIMING_ITE* ite = d.start();
    ASSERT_NE(ite, nullptr);
    TDB_NODE* r2 = d.tdb()->get_tdb_node_from_oterm(d.atom("r2~reg")->get_output_term_by_type(DB_REG_OUT));
    ASSERT_NE(r2, nullptr);
    ASSERT_EQ(r2->keeper_input_edges_size(), 4);
    // The data input's edge into the keeper, from the data term's node.
    TDB_EDGE* data = nullptr;
    for (TDB_EDGE_ITER it = r2->keeper_input_edges_begin(); it != r2->keeper_input_edges_end(); ++it) {
        CDB_ATOM_ITERM* term = (*it)->get_from_node()->get_info()->get_iterm();
        if (term && term->get_port_type() == DB_REGIN) data = *it;
    }
    ASSERT_NE(data, nullptr);
    const int first = f_domain(*ite, data->get_id());
    ASSERT_GE(first, 0);
    const int second = first == 0 ? 1 : 0;
    ASSERT_LT(second, ite->get_num_domains());
    ACCESS::domain(*ite, second).m_edge_slack_ratios.get(data->get_id()) = &second_record;
    ruve_test::TRACE_CAPTURE trace;
    ite->get_beneficial_skew(d.atom("r2~reg"));
    EXPECT_EQ(trace.lines_starting_with("  Processing iterm").size(), 1u);
    // Two input lines (the data edge in two domains) and r2's output line.
    EXPECT_EQ(trace.lines_starting_with("    domain ").size(), 3u);
    ACCESS::domain(*ite, second).m_edge_slack_ratios.erase(data->get_id());
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors()[0].condition;
}

// ---------------------------------------------------------------------------
// Edit sequences on the benchmark netlists
// ---------------------------------------------------------------------------

// The edges of the fan-in and fan-out cones of the timing nodes of `atoms`,
// walked up to the keepers.
void add_cones(TDB_NETLIST* tdb, const std::set<int>& atoms, std::set<int>& cone_edges) {
    std::vector<TDB_NODE*> forward, backward;
    for (int id = 0; id < tdb->get_node_id_bound(); ++id) {
        TDB_NODE* n = tdb->find_node(id);
        if (n && atoms.count(n->get_atom_id())) {
            forward.push_back(n);
            backward.push_back(n);
        }
    }
    std::set<int> seen_forward, seen_backward;
    while (!forward.empty()) {
        TDB_NODE* n = forward.back();
        forward.pop_back();
        if (!seen_forward.insert(n->get_id()).second) continue;
        for (TDB_EDGE* e : n->get_fanout_edge_group()) {
            cone_edges.insert(e->get_id());
            if (!e->get_to_node()->is_keeper()) forward.push_back(e->get_to_node());
        }
    }
    while (!backward.empty()) {
        TDB_NODE* n = backward.back();
        backward.pop_back();
        if (!seen_backward.insert(n->get_id()).second) continue;
        for (int list : {TDB_FANIN_GROUP, TDB_KEEPER_INPUTS})
            for (TDB_EDGE* e : *n->get_fanin_list(list)) {
                cone_edges.insert(e->get_id());
                if (!e->get_from_node()->is_keeper()) backward.push_back(e->get_from_node());
            }
    }
}

struct SEQUENCE_FIGURES {
    int edits = 0;
    int fallbacks = 0;
    int not_estimated = 0;  // edits after which the estimator had not estimated once more
    int outside_differences = 0;
    int slack_differences = 0;
    long long max_slack_difference = 0;
    int ratio_differences = 0;
    double max_ratio_difference = 0.0;
    std::vector<double> analysed_share;
    int fom_differences = 0;
    int first_fom_difference = -1;  // the edit number, -1 when none
    // Per topology edit kind (register inserted, LUT duplicated, LUT input
    // moved): the edits after which more slacks differ than after the edit
    // before, and the first of them (-1 when none).
    int growing_edits[3] = {0, 0, 0};
    int first_growing_edit[3] = {-1, -1, -1};
    std::string fom_pairs;          // "edit: estimator / full" per edit
};

// After one estimation (edit number `edit`): every edge outside the cones
// has the slack of a full analysis run now, and the estimator's figure of
// merit is set beside the full analysis's (the estimator's formula over the
// analyser's records); the estimator's values are put back afterwards.
void compare_with_full(ENGINE& e, RUVE_TIMING_ITE* ite, const std::set<int>& cone_edges, int edit,
                       SEQUENCE_FIGURES& f) {
    TDB_NETLIST* tdb = tdc_get_accessories()->get_tdb_netlist();
    std::vector<TDB_EDGE*>& edges = *tdb->get_vec_of_edges();
    std::vector<int> slacks(edges.size());
    std::vector<float> ratios(edges.size());
    for (size_t i = 0; i < edges.size(); ++i)
        if (edges[i]) {
            slacks[i] = edges[i]->get_slack();
            ratios[i] = edges[i]->get_slack_ratio();
        }
    const double ite_fom = ite->m_figure_of_merit;
    const double full_fom = ite_test::fom_of(ite_test::analyse_with_records(e.timing));
    for (size_t i = 0; i < edges.size(); ++i) {
        if (!edges[i]) continue;
        const long long diff = std::llabs(static_cast<long long>(edges[i]->get_slack()) - slacks[i]);
        if (diff) {
            ++f.slack_differences;
            f.max_slack_difference = std::max(f.max_slack_difference, diff);
            if (!cone_edges.count(static_cast<int>(i))) ++f.outside_differences;
        }
        const double ratio_diff = std::fabs(static_cast<double>(edges[i]->get_slack_ratio() - ratios[i]));
        if (ratio_diff >= 0.001) {
            ++f.ratio_differences;
            f.max_ratio_difference = std::max(f.max_ratio_difference, ratio_diff);
        }
    }
    char pair[96];
    std::snprintf(pair, sizeof pair, " %d: %.4f / %.4f", edit, ite_fom, full_fom);
    f.fom_pairs += pair;
    if (ite_fom != full_fom && f.fom_differences++ == 0) f.first_fom_difference = edit;
    ite->annotate_slacks_and_slack_ratios(true);
}

// What the 50 topology edits give against a full analysis.  The estimator
// gives a new edge the launch domains of its source ANDed with those already
// on its destination's fan-out, and only ever removes domains from existing
// edges; so a LUT input moved onto another launch domain's path leaves the
// new path in no domain, its slacks those of before (the first differences
// come after a move; a LUT duplication adds none).
struct TOPOLOGY_FIGURES {
    int slack_differences;
    int fom_differences;
    int first_fom_difference;
    int first_growing_move;      // first LUT input move after which more slacks differ
    int first_growing_register;  // the same for an inserted register
};

struct BENCH_NETLIST {
    const char* file;
    int family;
    int period;  // 1000 x the FF->FF unit-delay depth: worst slack 0
    TOPOLOGY_FIGURES topology;
};

// A LUT: a combinational output and no register output.
bool is_lut(const CDB_ATOM_NODE* atom) {
    return atom->get_output_term_by_type(DB_COMB_OUT) && !atom->get_output_term_by_type(DB_REG_OUT);
}

// The LUT level of every atom by id: 1 + the largest level among the LUTs
// that feed a LUT, 0 for every other atom.  The recursion is as deep as the
// netlist's LUT depth.
int lut_level(CDB_ATOM_NODE* atom, std::map<int, int>& levels) {
    auto found = levels.find(atom->get_id());
    if (found != levels.end()) return found->second;
    levels[atom->get_id()] = 0;  // a combinational loop counts 0
    if (!is_lut(atom)) return 0;
    int level = 1;
    for (CDB_ATOM_ITERM* t : atom->get_input_terms())
        if (t && t->get_source() && t->get_source()->get_my_node())
            level = std::max(level, 1 + lut_level(t->get_source()->get_my_node(), levels));
    levels[atom->get_id()] = level;
    return level;
}

// Moves the connection `input` of a LUT to the output of another LUT of a
// lower level that does not feed it yet, drawn by random_int, so that no
// loop is made; false when `input` is no LUT input or no LUT qualifies.
bool move_to_lower_lut(RUVE_API* api, CDB_ATOM_NETLIST* netlist, CDB_ATOM_ITERM* input) {
    CDB_ATOM_NODE* sink = input->get_my_node();
    if (!is_lut(sink)) return false;
    std::map<int, int> levels;
    const int sink_level = lut_level(sink, levels);
    std::set<const CDB_ATOM_NODE*> feeding;
    for (CDB_ATOM_ITERM* t : sink->get_input_terms())
        if (t && t->get_source()) feeding.insert(t->get_source()->get_my_node());
    std::vector<CDB_ATOM_NODE*> lower;
    for (CDB_ATOM_NODE* atom : *netlist)
        if (atom != sink && is_lut(atom) && !feeding.count(atom) && lut_level(atom, levels) < sink_level)
            lower.push_back(atom);
    if (lower.empty()) return false;
    CDB_ATOM_NODE* target = lower[api->random_int() % lower.size()];
    ruve_timing_test::reconnect(api, input, target->get_output_term_by_type(DB_COMB_OUT));
    return true;
}

// Two sequences of seeded edits on one benchmark netlist, each from a fresh
// full analysis: delay edits estimated directly, and topology edits in turn
// (a register inserted on a connection, a LUT duplicated, a LUT input moved
// to a LUT of lower level) each followed by the host's incremental refresh
// and an estimation.  After each edit the estimator has estimated (no full
// analysis, no fall-back), every edge outside the cones of the atoms marked
// so far has a full analysis's slack, and the figures of merit are set side
// by side: the delay edits equal a full analysis, the topology edits differ
// as TOPOLOGY_FIGURES says.  The figures are printed, and written to
// <dir>/<file>.summary when
// PHYSOPT_ITE_BENCH_SUMMARY_DIR names a folder (the two-process check).
void run_bench_edits(const BENCH_NETLIST& n) {
#ifdef PHYSOPT_TEST_SANITIZED
    const int edits = 10;
#else
    const int edits = 50;
#endif
    std::string summary;
    for (int kind = 0; kind < 2; ++kind) {  // 0: delay edits, 1: topology edits
        ruve_timing_test::UNIT_DELAY_ANALYSER unit(n.period);
        MSG_CAPTURE capture;
        std::unique_ptr<CDB_ATOM_NETLIST> netlist = ruve_timing_test::load_bench(n.file, n.family);
        ASSERT_TRUE(netlist);
        RUVE_HOST_COMPILE compile(n.family, netlist.release());
        ENGINE e(&compile);
        RUVE_TIMING_ITE* ite = ite_test::start_estimator(e.timing);
        ASSERT_NE(ite, nullptr);
        RUVE_API* api = e.api;
        SEQUENCE_FIGURES f;
        std::set<int> marked;
        std::set<int> cone_edges;
        ruve_test::TRACE_CAPTURE trace;
        // The connections at the start, in atom and term order (edits
        // keep every input term of the netlist's atoms).
        std::vector<CDB_ATOM_ITERM*> inputs;
        for (CDB_ATOM_NODE* atom : *compile.get_netlist())
            for (CDB_ATOM_ITERM* t : atom->get_input_terms())
                if (t && t->get_source() && t->get_port_type() != DB_CLOCK && ruve_timing_test::edge_into(e.timing, t))
                    inputs.push_back(t);
        ASSERT_FALSE(inputs.empty());
        int moves = 0;
        int previous_differences = 0;
        for (int k = 0; k < edits; ++k) {
            CDB_ATOM_ITERM* input = inputs[api->random_int() % inputs.size()];
            if (!input->get_source() || !ruve_timing_test::edge_into(e.timing, input)) continue;
            bool done = true;
            // Topology edits: 0 a register inserted, 1 a LUT duplicated (or
            // nothing), 2 a LUT input moved (or nothing).
            int edit_kind = k % 3 == 0 ? 0 : 1;
            if (kind == 0) {
                const int size = 100 + static_cast<int>(api->random_int() % 401);
                const int delta = api->random_int() % 2 ? size : -size;
                TDB_EDGE* edge = ruve_timing_test::edge_into(e.timing, input);
                add_delay(edge, std::max(delta, -edge->get_delay(TDB_DELAY_IC, TDB_MIN, 0)));
                ite->mark_node_for_analysis(input->get_my_node(), false);
                for (auto it = ite->get_marked_atoms().begin(); it != ite->get_marked_atoms().end(); ++it)
                    marked.insert(it.key());
                done = ite->perform_timing_estimation();
            } else {
                CDB_ATOM_NODE* source = input->get_source()->get_my_node();
                if (k % 3 == 0) {
                    // A register on the connection, with the assignment of a register of its clock.
                    CDB_ATOM_NODE* model = nullptr;
                    for (CDB_ATOM_NODE* atom : *compile.get_netlist())
                        if (atom->get_output_term_by_type(DB_REG_OUT) && atom->get_input_term_by_type(DB_CLOCK, 0) &&
                            atom->get_input_term_by_type(DB_CLOCK, 0)->get_source()) {
                            model = atom;
                            break;
                        }
                    ASSERT_NE(model, nullptr);
                    ruve_timing_test::insert_register(api, input, model, n.family, "ite_edit_reg_" + std::to_string(k));
                } else if (k % 3 == 1) {
                    if (source->get_output_term_by_type(DB_COMB_OUT)) {
                        // The source LUT duplicated, every second fanout moved to the copy.
                        CDB_ATOM_NODE* copy = api->duplicate_oterm(source, DB_COMB_OUT, false);
                        if (copy) {
                            api->insert_atom(copy, source, RUVE_RDB_TABLE_ACTION_DUPLICATE, DB_COMB_OUT, false, nullptr);
                            std::vector<CDB_ATOM_ITERM*> fanouts =
                                source->get_output_term_by_type(DB_COMB_OUT)->get_fanouts();
                            for (size_t i = 1; i < fanouts.size(); i += 2)
                                ruve_timing_test::reconnect(api, fanouts[i], copy->get_output_term_by_type(DB_COMB_OUT));
                        }
                    }
                } else if (move_to_lower_lut(api, compile.get_netlist(), input)) {
                    ++moves;
                    edit_kind = 2;
                }
                for (auto it = ite->get_marked_atoms().begin(); it != ite->get_marked_atoms().end(); ++it)
                    marked.insert(it.key());
                ASSERT_TRUE(e.timing->refresh_tdb_netlist(true, true));
                // Estimated after the refresh as the delay edits are: the
                // comparison's full analysis leaves the timing layer's
                // incremental state invalid, so its own entry point would
                // analyse in full.
                done = ite->perform_timing_estimation();
            }
            ++f.edits;
            const size_t estimations = trace.lines_starting_with("iTEst: timing_estimation: starting").size();
            const size_t full_analyses = trace.lines_starting_with("iTEst: full_timing_analysis: starting").size();
            if (estimations != static_cast<size_t>(f.edits) || full_analyses != 0) ++f.not_estimated;
            if (!done) ++f.fallbacks;
            if (ite->get_num_edge_ids() > 0)
                f.analysed_share.push_back(static_cast<double>(ite->get_num_analyzed_edges()) / ite->get_num_edge_ids());
            // An atom's cone grows when a later edit connects into it: the
            // cones of every atom marked since the last full analysis are
            // walked afresh after each edit.
            cone_edges.clear();
            add_cones(tdc_get_accessories()->get_tdb_netlist(), marked, cone_edges);
            const int differences_before = f.slack_differences;
            compare_with_full(e, ite, cone_edges, k, f);
            const int differences = f.slack_differences - differences_before;
            if (kind == 1 && differences > previous_differences) {
                ++f.growing_edits[edit_kind];
                if (f.first_growing_edit[edit_kind] < 0) f.first_growing_edit[edit_kind] = k;
            }
            previous_differences = differences;
        }
        std::sort(f.analysed_share.begin(), f.analysed_share.end());
        const std::string first_fom_difference =
            f.fom_differences ? " (first at edit " + std::to_string(f.first_fom_difference) + ")" : "";
        char line[512];
        std::snprintf(line, sizeof line,
                      "%s %s: %d edits (%d LUT inputs moved), %d fall-backs, slack differences %d (max %lld, outside "
                      "the cones %d), ratio differences %d (max %.4f), median analysed share %.4f, fom "
                      "differences %d%s\n",
                      n.file, kind ? "topology" : "delay", f.edits, moves, f.fallbacks, f.slack_differences,
                      f.max_slack_difference, f.outside_differences, f.ratio_differences, f.max_ratio_difference,
                      f.analysed_share.empty() ? 0.0 : f.analysed_share[f.analysed_share.size() / 2],
                      f.fom_differences, first_fom_difference.c_str());
        summary += line;
        std::fputs(line, stdout);
        if (kind == 1) {
            std::snprintf(line, sizeof line,
                          "  more slacks differ after: %d register inserts (first edit %d), %d LUT duplications "
                          "(first %d), %d LUT input moves (first %d)\n",
                          f.growing_edits[0], f.first_growing_edit[0], f.growing_edits[1], f.first_growing_edit[1],
                          f.growing_edits[2], f.first_growing_edit[2]);
            summary += line;
            std::fputs(line, stdout);
        }
        summary += "  fom (estimator / full) after each edit:" + f.fom_pairs + "\n";
        EXPECT_EQ(f.fallbacks, 0) << n.file;
        EXPECT_EQ(f.not_estimated, 0) << n.file;
        EXPECT_EQ(f.outside_differences, 0) << n.file;
        if (kind == 1) {
            EXPECT_GT(moves, 0) << n.file;
            EXPECT_EQ(f.growing_edits[1], 0) << n.file;
#ifndef PHYSOPT_TEST_SANITIZED
            EXPECT_EQ(f.slack_differences, n.topology.slack_differences) << n.file;
            EXPECT_EQ(f.fom_differences, n.topology.fom_differences) << n.file;
            EXPECT_EQ(f.first_fom_difference, n.topology.first_fom_difference) << n.file;
            EXPECT_EQ(f.first_growing_edit[2], n.topology.first_growing_move) << n.file;
            EXPECT_EQ(f.first_growing_edit[0], n.topology.first_growing_register) << n.file;
#endif
        } else {
            EXPECT_EQ(f.slack_differences, 0) << n.file;
            EXPECT_EQ(f.fom_differences, 0) << n.file;
        }
        e.timing->set_use_incremental_timing_estimation(false);
        EXPECT_TRUE(capture.internal_errors().empty()) << n.file << ": " << capture.internal_errors()[0].condition;
    }
    if (const char* dir = std::getenv("PHYSOPT_ITE_BENCH_SUMMARY_DIR")) {
        std::ofstream out(std::string(dir) + "/" + n.file + ".summary");
        out << summary;
    }
}

#define ITE_BENCH_EDITS_TEST(name, file, family, period, ...)               \
    TEST(RuveTimingIteBenchEdits, name) {                                   \
        PHYSOPT_REQUIRE_BENCH_FILE(path, file);                             \
        run_bench_edits(BENCH_NETLIST{file, family, period, {__VA_ARGS__}}); \
    }
ITE_BENCH_EDITS_TEST(Elliptic, "mcnc_elliptic_k6.blif.gz", 27, 10000, 943, 45, 5, 2, 15)
ITE_BENCH_EDITS_TEST(Sha1, "sha1_k6.blif.gz", 27, 17000, 663, 42, 8, 2, 12)
ITE_BENCH_EDITS_TEST(Frisc, "mcnc_frisc_k4.blif.gz", 12, 23000, 685, 0, -1, 2, 6)
ITE_BENCH_EDITS_TEST(VgaLcd, "vga_lcd_k6.blif.gz", 27, 7000, 643, 0, -1, 5, 21)

// The edit sequences of elliptic and frisc run in two processes side by side
// and write the same summaries.
TEST(RuveTimingIteBenchEdits, TwoProcessesWriteTheSameSummaries) {
    PHYSOPT_REQUIRE_BENCH_FILE(elliptic, "mcnc_elliptic_k6.blif.gz");
    PHYSOPT_REQUIRE_BENCH_FILE(frisc, "mcnc_frisc_k4.blif.gz");
    physopt_test::SCOPED_TEMP_CWD cwd(true);
    ASSERT_TRUE(cwd.ok());
    bool first_passed = false;
    bool second_passed = false;
    ruve_test::run_test_twice_in_child_processes("RuveTimingIteBenchEdits.Elliptic:RuveTimingIteBenchEdits.Frisc",
                                                 cwd.dir(), "PHYSOPT_ITE_BENCH_SUMMARY_DIR", {}, &first_passed,
                                                 &second_passed);
    EXPECT_TRUE(first_passed);
    EXPECT_TRUE(second_passed);
    for (const char* file : {"mcnc_elliptic_k6.blif.gz", "mcnc_frisc_k4.blif.gz"}) {
        std::string texts[2];
        for (int run = 0; run < 2; ++run) {
            std::ifstream in(cwd.dir() + "/run" + std::to_string(run + 1) + "/" + file + ".summary");
            texts[run].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        EXPECT_NE(texts[0].find(" topology: "), std::string::npos) << file;
        EXPECT_EQ(texts[0], texts[1]) << file;
    }
}

}  // namespace
