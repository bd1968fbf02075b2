// Logic replication iterations: the regular flow on placed cells (feasible
// region, candidates, the copy and the fanouts it takes, the refusals) and
// the post-clustering flow (the queue, the operations per cluster, the
// cluster-map files and the statistics).
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_cluster_map.h"
#include "host/ruve_host_place.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cfg/cfg.h"
#include "suite/sim/sim.h"
#include "tests/ruve/ruve_rep_test_support.h"
#include "tests/scoped_temp_cwd.h"

namespace {

using ruve_test::connect;
using ruve_test::error_texts;
using ruve_test::make_comb;
using ruve_test::make_ff;
using ruve_test::TRACE_CAPTURE;

// A netlist the test builds on a 30 x 30 device, placed by the test on host
// slots (location index the slot's global id, the chip map the slot's
// location; use_device_grid and keep_atom_locations arm the host's
// incremental placement), placer delays 50 ps plus 100 ps per LAB step, and
// slacks written on the timing edges: ratio 1.0 and slack 5000 unless a test
// sets others.
struct FLOW_WORLD {
    explicit FLOW_WORLD(int family_code = 6, const char* parameters = "")
        : family(family_code), compile(family_code, nullptr, 30), no_skew("fsyn_use_sr_skew", "off") {
        params.read_parameters_from_string(parameters);
    }
    CDB_ATOM_NETLIST* nl() { return compile.get_netlist(); }
    CDB_ATOM_NODE* pin(const std::string& name) {
        return ruve_test::add_atom(nl(), new CDB_ATOM_PIN(), "top|" + name, DB_PIN_OUT);
    }
    CDB_ATOM_NODE* out_pin(const std::string& name, CDB_ATOM_NODE* from, DB_OUTPUT_PORT_TYPE port) {
        CDB_ATOM_NODE* p = pin(name);
        connect(from, port, p, DB_IO_DATAIN);
        return p;
    }
    // The engine, the placement of `at` (x, y, sub-location per atom), one
    // timing analysis and the default slacks.
    struct AT {
        CDB_ATOM_NODE* node;
        int x, y, sub;
    };
    void start(const std::vector<AT>& at) {
        engine.reset(new ruve_timing_test::ENGINE(&compile));
        api = engine->api;
        engine->env->use_device_grid();
        engine->env->set_placer_delay_params(PLDM_DELAY_PARAMS{50, 100, 0, 0});
        api->init_chip_map(0);
        RUVE_CHIP_MAP* map = api->get_fsyn_chip_map();
        if (!map->is_allocated()) map->alloc_and_init_chip_map();
        DKSM_PLACE_INFO* grid = DMGR_UTILITY::get_current_device()->get_place_info();
        for (const AT& a : at) {
            const int gid = static_cast<int>(grid->get_global_id(0, a.x, a.y, a.sub));
            a.node->set_location_index(gid);
            api->get_fsyn_expert()->set_atoms_preferred_location(a.node->get_id(), a.x, a.y, a.sub, gid);
        }
        engine->env->keep_atom_locations();
        api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f, false, false,
                                                                                       false);
        for (CDB_ATOM_NODE* n : *nl())
            for (CDB_ATOM_ITERM* t : n->get_input_terms())
                if (t && t->get_source()) set(t, 5000, 1.0);
        snapshot();
    }
    void make_rep(bool with_registers = false) {
        rep = rep_test::make_rep(family, api, &params, with_registers);
        int ni = -1, hci = -1;
        rep->start_pass(0, ni, hci);
    }
    void set(CDB_ATOM_ITERM* iterm, int slack, double ratio) {
        TDB_EDGE* edge = ruve_timing_test::edge_into(engine->timing, iterm);
        ASSERT_NE(edge, nullptr);
        edge->set_slack(slack);
        edge->set_slack_ratio(float(ratio));
    }
    void snapshot() {
        std::string text, error;
        ASSERT_TRUE(cdb_netlist_to_text(*nl(), &text, &error)) << error;
        before = cdb_netlist_from_text(text, "before", &error);
        ASSERT_TRUE(before) << error;
    }
    void expect_equivalent() const {
        for (uint64_t seed : {1u, 2u}) {
            const std::optional<SIM_MISMATCH> m = sim_compare(*before, *compile.get_netlist(), 1000, seed);
            EXPECT_FALSE(m.has_value()) << "seed " << seed << ": " << m->text;
        }
    }
    RUVE_LOC chip_map_location(const CDB_ATOM_NODE* n) const {
        RUVE_LOC loc;
        api->get_fsyn_chip_map()->get_node_location(n->get_id(), &loc);
        return loc;
    }
    // The atoms made after the start, in id order.
    std::vector<CDB_ATOM_NODE*> new_atoms(int first_new_id) {
        std::vector<CDB_ATOM_NODE*> out;
        for (CDB_ATOM_NODE* n : *nl())
            if (n->get_id() >= first_new_id) out.push_back(n);
        return out;
    }

    int family;
    RUVE_HOST_COMPILE compile;
    CFG_SCOPED_OVERRIDE no_skew;
    RUVE_ALGORITHM_PARAMETERS params;
    std::unique_ptr<ruve_timing_test::ENGINE> engine;
    RUVE_API* api = nullptr;
    std::unique_ptr<RUVE_REP> rep;
    std::unique_ptr<CDB_ATOM_NETLIST> before;
};

int fanout_count(const CDB_ATOM_NODE* n, DB_OUTPUT_PORT_TYPE port) {
    const CDB_ATOM_OTERM* o = n->get_output_term_by_type(port);
    int count = 0;
    for (const CDB_ATOM_ITERM* f = o ? o->get_first_fanout() : nullptr; f; f = f->get_next_fanout()) ++count;
    return count;
}

bool has_line(const TRACE_CAPTURE& trace, const std::string& line) {
    for (const std::string& l : trace.lines())
        if (l == line) return true;
    return false;
}

// What D drives besides S in a variant of R1.
enum R1_EXTRA { R1_NOTHING, R1_CARRY, R1_IO_OE, R1_OBUF };

// Fixture R1: register R at (12, 5) reads pin i; a one-input LUT D at
// (d_x, 5), (2, 5) by default, reads R; register S at (22, 5) reads D and
// drives pin o; `extra` more registers at S's slot LAB read D too.  R->D and
// D->S: ratio 0.05, slack -1000 (critical delays 1050 and 2050: minimum
// score 251).  `more`: D also drives the carry input of a LUT, the output
// enable (port 20) of a pin, or an output buffer's port 565.
struct R1 {
    explicit R1(const char* parameters = "", int extra = 0, int family = 6, int d_x = 2, R1_EXTRA more = R1_NOTHING)
        : w(family, parameters) {
        CDB_ATOM_NODE* i = w.pin("i");
        CDB_ATOM_NODE* clk = w.pin("clk");
        r = make_ff(w.nl(), family, "top|R");
        d = make_comb(w.nl(), family, "top|D");
        s = make_ff(w.nl(), family, "top|S");
        connect(i, DB_PIN_OUT, r, DB_REGIN);
        connect(clk, DB_PIN_OUT, r, DB_CLOCK);
        connect(clk, DB_PIN_OUT, s, DB_CLOCK);
        connect(r, DB_REG_OUT, d, DB_DATA_A);
        d_to_s = connect(d, DB_COMB_OUT, s, DB_REGIN);
        w.out_pin("o", s, DB_REG_OUT);
        if (more == R1_CARRY) {
            CDB_ATOM_NODE* c = make_comb(w.nl(), family, "top|C");
            connect(d, DB_CARRY_OUT, c, DB_CARRY_IN);
            w.out_pin("oc", c, DB_COMB_OUT);
        } else if (more == R1_IO_OE) {
            connect(d, DB_COMB_OUT, w.pin("oe"), DB_INPUT_PORT_TYPE(20));
        } else if (more == R1_OBUF) {
            CDB_ATOM_NODE* buffer = CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_OBUF");
            ruve_test::add_atom(w.nl(), buffer, "top|obuf", DB_PIN_OUT);
            connect(d, DB_COMB_OUT, buffer, DB_INPUT_PORT_TYPE(565));
        }
        std::vector<FLOW_WORLD::AT> at = {{r, 12, 5, 1}, {d, d_x, 5, 0}, {s, 22, 5, 1}};
        for (int k = 0; k < extra; ++k) {
            CDB_ATOM_NODE* e = make_ff(w.nl(), family, "top|E" + std::to_string(k));
            connect(clk, DB_PIN_OUT, e, DB_CLOCK);
            extra_sinks.push_back(connect(d, DB_COMB_OUT, e, DB_REGIN));
            w.out_pin("oe" + std::to_string(k), e, DB_REG_OUT);
            at.push_back({e, 22, 5, 3 + 2 * k});
        }
        w.start(at);
        r_to_d = d->get_input_term_by_type(DB_DATA_A, 0);
        w.set(r_to_d, -1000, 0.05);
        w.set(d_to_s, -1000, 0.05);
        first_new_id = CDB_ATOM_NODE::s_next_id;
    }
    FLOW_WORLD w;
    CDB_ATOM_NODE* r;
    CDB_ATOM_NODE* d;
    CDB_ATOM_NODE* s;
    CDB_ATOM_ITERM* r_to_d = nullptr;
    CDB_ATOM_ITERM* d_to_s;
    std::vector<CDB_ATOM_ITERM*> extra_sinks;
    int first_new_id = 0;
};

}  // namespace

// One iteration on R1: the region around S and R, 39 candidates, the best
// at R's location (gain 3100 - 1100 ps); one copy of D there (chip map
// (12, 5, -1, -1)) takes S, D keeps no fanout.  The next timing refresh
// places the copy in R's LAB: the R-to-S path's interconnect is 20 LAB
// steps shorter in the host's analysis; a second iteration copies nothing.
TEST(RuveRepRegularFlow, CopyNearTheCriticalSink) {
    physopt_test::SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    R1 f;
    const TDC_DELAY_MODEL model = TDC_DELAY_MODEL::for_family(6);
    const int path_before = model.get_interconnect_delay(f.r_to_d) + model.get_interconnect_delay(f.d_to_s);
    f.w.make_rep();
    TRACE_CAPTURE trace;
    EXPECT_EQ(f.w.rep->do_iter(), 1);
    EXPECT_EQ(f.w.rep->get_min_slack_gain(), 251);
    EXPECT_DOUBLE_EQ(f.w.rep->get_min_score(), 251.0);
    EXPECT_TRUE(has_line(trace, "feasible region: (11, 4) (23, 6)"));
    EXPECT_TRUE(has_line(trace, "trying 39 moves, scaling 1.000000"));
    EXPECT_TRUE(has_line(trace, "final duplication score, slack delta: 2000.000000, 2000"));
    EXPECT_TRUE(has_line(trace, "performing combintl duplication"));
    const std::vector<CDB_ATOM_NODE*> made = f.w.new_atoms(f.first_new_id);
    ASSERT_EQ(made.size(), 1u);
    CDB_ATOM_NODE* copy = made[0];
    const RUVE_LOC loc = f.w.chip_map_location(copy);
    EXPECT_EQ(std::vector<int>({loc.x_loc, loc.y_loc, loc.sub_loc, loc.saved_info_index}),
              std::vector<int>({12, 5, -1, -1}));
    EXPECT_EQ(f.d_to_s->get_source(), copy->get_output_term_by_type(DB_COMB_OUT));
    EXPECT_EQ(fanout_count(f.d, DB_COMB_OUT), 0);
    f.w.expect_equivalent();

    // The refresh places the copy in R's LAB.
    f.w.api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f, false, false,
                                                                                       false);
    int x = -1, y = -1;
    ASSERT_TRUE(TDC_DELAY_MODEL::get_atom_xy(copy, &x, &y));
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(12, 5));
    CDB_ATOM_ITERM* r_to_copy = copy->get_input_term_by_type(DB_DATA_A, 0);
    const int path_after = model.get_interconnect_delay(r_to_copy) + model.get_interconnect_delay(f.d_to_s);
    EXPECT_EQ(path_before - path_after, 20 * 165);
    f.w.set(r_to_copy, -1000, 0.05);
    f.w.set(f.d_to_s, -1000, 0.05);
    f.w.make_rep();
    EXPECT_EQ(f.w.rep->do_iter(), 0);
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

// R1 while flow 2 (post clustering, before placement) runs: the regular
// flow reads the chip map, where the API's physical location may not be
// asked for.  The region and the LAB bins come from the chip-map locations;
// the placer's estimate is one constant before placement, so no candidate
// gains and nothing is copied.  A copy made then still takes the sink at
// the destination's chip-map location.
TEST(RuveRepRegularFlow, BeforePlacementReadsTheChipMap) {
    physopt_test::SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    R1 f;
    f.w.engine->flow(POST_CLUSTERING_FSYN_FLOW, true);
    f.w.make_rep();
    TRACE_CAPTURE trace;
    EXPECT_EQ(f.w.rep->do_iter(), 0);
    EXPECT_TRUE(has_line(trace, "feasible region: (11, 4) (23, 6)"));
    EXPECT_TRUE(has_line(trace, "trying 39 moves, scaling 1.000000"));
    EXPECT_TRUE(trace.lines_starting_with("final duplication score").empty());
    EXPECT_TRUE(f.w.new_atoms(f.first_new_id).empty());
    f.w.rep->gather_lab_stats();
    ASSERT_EQ(f.w.rep->get_lab_x(), f.w.rep->get_max_x());
    EXPECT_EQ(f.w.rep->get_lab_le_count(22, 5), 1);     // S
    EXPECT_EQ(f.w.rep->get_lab_input_count(22, 5), 2);  // D and the clock
    EXPECT_EQ(f.w.rep->duplicate_node(f.d, f.d_to_s, 12, 5, 0), 1);
    const std::vector<CDB_ATOM_NODE*> made = f.w.new_atoms(f.first_new_id);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(f.d_to_s->get_source(), made[0]->get_output_term_by_type(DB_COMB_OUT));
    f.w.expect_equivalent();
    f.w.rep->free_lab_stats();
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

// Variants of R1: what is traced and how many copies are made, where.
// A copy is of D unless the row says R (an instance built with registers
// copies R next to D: the gain is the output connection's 1000 ps alone).
// With D at R's location every candidate gains at most nothing, so the best
// spot stays D's own and nothing is copied.  With D beside S on family 27,
// where D's output is strong (10 ps per LAB step) and R's is not (100 ps),
// a copy at R gains 900 ps although source and destination share a spot.
// A chain cell, a driver of an I/O output enable and a driver of a
// family-38 output buffer are refused inside the walk.
TEST(RuveRepRegularFlow, RegionsRefusalsAndFanoutsAtTheSink) {
    enum VARIANT {
        RATIO_AT_SRT,
        CONSTRAINED,
        DONT_TOUCH,
        GLOBAL_INPUT,
        HOST_REFUSES,
        THREE_SINKS,
        REGISTERS,
        SOURCE_IS_BEST,
        SAME_SRC_DST,
        CHAIN,
        IO_OE,
        CHOKE_POINT
    };
    const struct {
        VARIANT variant;
        const char* name;
        int copies;
        std::vector<std::string> lines;  // present in the trace
        int x;                           // the copy's chip-map column
    } cases[] = {
        {RATIO_AT_SRT, "ratio exactly SRT", 0, {}, -1},
        {CONSTRAINED, "x min 15", 1, {"feasible region: (15, 4) (23, 6)", "trying 27 moves, scaling 1.000000"}, 15},
        {DONT_TOUCH, "kind-7 don't-touch output", 0, {}, -1},
        {GLOBAL_INPUT, "global input", 0, {}, -1},
        {HOST_REFUSES, "host refuses the copy", 0, {"final duplication score, slack delta: 2000.000000, 2000"}, -1},
        {THREE_SINKS, "three sinks at S's LAB", 1, {"final duplication score, slack delta: 2000.000000, 2000"}, 12},
        {REGISTERS,
         "register copy",
         1,
         {"final duplication score, slack delta: 1000.000000, 1000", "performing register duplication"},
         2},
        {SOURCE_IS_BEST, "best spot at the source", 0, {"feasible region: (11, 4) (23, 6)"}, -1},
        {SAME_SRC_DST,
         "same source and destination",
         1,
         {"final duplication score, slack delta: 900.000000, 900", "performing combintl duplication",
          "same src/dst but duplicating anyway: (22, 5)"},
         12},
        {CHAIN, "chain cell", 0, {}, -1},
        {IO_OE, "drives an output enable", 0, {}, -1},
        {CHOKE_POINT, "family-38 output buffer", 0, {"  Failed router choke-point test for OBUF blocks."}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        physopt_test::SCOPED_TEMP_CWD cwd;
        MSG_CAPTURE capture;
        const int family = c.variant == SAME_SRC_DST ? 27 : c.variant == CHOKE_POINT ? 38 : 6;
        const int d_x = c.variant == SOURCE_IS_BEST ? 12 : c.variant == SAME_SRC_DST ? 22 : 2;
        const R1_EXTRA more = c.variant == CHAIN ? R1_CARRY
                              : c.variant == IO_OE ? R1_IO_OE
                              : c.variant == CHOKE_POINT ? R1_OBUF
                                                         : R1_NOTHING;
        R1 f("", c.variant == THREE_SINKS ? 2 : 0, family, d_x, more);
        if (c.variant == RATIO_AT_SRT) f.w.set(f.d_to_s, -1000, 0.125);
        if (c.variant == CONSTRAINED) f.w.engine->env->set_location_constraint(f.d->get_id(), RUVE_HOST_BOX{15, -1, -1, -1});
        if (c.variant == DONT_TOUCH) f.w.engine->env->protect_oterm(f.d->get_output_term_by_type(DB_COMB_OUT), 7);
        if (c.variant == GLOBAL_INPUT) f.d_to_s->set_global_type(1);
        if (c.variant == HOST_REFUSES) f.w.engine->env->m_refused_duplicates.insert(f.d->get_id());
        if (c.variant == SAME_SRC_DST) {
            f.w.engine->env->set_placer_delay_params(PLDM_DELAY_PARAMS{50, 100, 90, 1});
            f.w.engine->env->set_drive_strength(f.d->get_output_term_by_type(DB_COMB_OUT), 1);
        }
        for (CDB_ATOM_ITERM* t : f.extra_sinks) f.w.set(t, -1000, 0.05);
        const size_t rows = f.w.engine->env->m_rdb_rows.size();
        CDB_ATOM_NODE* copied = c.variant == REGISTERS ? f.r : f.d;
        const DB_OUTPUT_PORT_TYPE port = c.variant == REGISTERS ? DB_REG_OUT : DB_COMB_OUT;
        const int fanouts = fanout_count(copied, port);
        f.w.make_rep(c.variant == REGISTERS);
        TRACE_CAPTURE trace;
        EXPECT_EQ(f.w.rep->do_iter(), c.copies);
        for (const std::string& line : c.lines) EXPECT_TRUE(has_line(trace, line)) << line;
        EXPECT_EQ(trace.lines_starting_with("attempting to find duplication for: top|S").size(),
                  c.variant == RATIO_AT_SRT ? 0u : 1u);
        const std::vector<CDB_ATOM_NODE*> made = f.w.new_atoms(f.first_new_id);
        ASSERT_EQ(static_cast<int>(made.size()), c.copies);
        if (c.copies == 0) {
            EXPECT_EQ(trace.lines_starting_with("performing").empty(), c.variant != HOST_REFUSES);
            EXPECT_EQ(fanout_count(f.d, DB_COMB_OUT), fanouts);
            EXPECT_EQ(f.w.engine->env->m_rdb_rows.size(), rows);
            EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
            continue;
        }
        EXPECT_EQ(f.w.chip_map_location(made[0]).x_loc, c.x);
        EXPECT_EQ(fanout_count(copied, port), 0);
        EXPECT_EQ(fanout_count(made[0], port), fanouts);
        // The sinks that moved with S are not looked at again.
        for (CDB_ATOM_ITERM* t : f.extra_sinks) {
            const std::string name = "attempting to find duplication for: " + t->get_my_node()->get_instance_name()->get_hpath_to_root();
            EXPECT_TRUE(trace.lines_starting_with(name).empty()) << name;
        }
        f.w.expect_equivalent();
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
}

// The placer's delays are remembered for one regular flow only: an
// iteration under flat delays (50 ps everywhere: no candidate gains) copies
// nothing, and the next one, under 100 ps per LAB step, sees the new delays
// and copies D as on R1.  Inside a flow a delay that reported an internal
// error (a drive strength on a family without them) is asked again, so each
// request reports.
TEST(RuveRepRegularFlow, PlacerDelaysAreRememberedWithinOneFlow) {
    physopt_test::SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    R1 f;
    f.w.make_rep();
    f.w.engine->env->set_placer_delay_params(PLDM_DELAY_PARAMS{50, 0, 0, 0});
    EXPECT_EQ(f.w.rep->do_iter(), 0);
    EXPECT_TRUE(f.w.new_atoms(f.first_new_id).empty());
    f.w.engine->env->set_placer_delay_params(PLDM_DELAY_PARAMS{50, 100, 0, 0});
    EXPECT_EQ(f.w.rep->do_iter(), 1);
    EXPECT_EQ(f.w.new_atoms(f.first_new_id).size(), 1u);
    EXPECT_EQ(f.w.rep->get_delay_memo_size(), 0u);
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    f.w.expect_equivalent();

    RUVE_REP* rep = f.w.rep.get();
    EXPECT_EQ(rep->delay_fr_to(2, 5, 12, 5, -1), 50 + 10 * 100);
    rep->set_delay_memo_on(true);
    for (int ask = 1; ask <= 2; ++ask) {
        EXPECT_EQ(rep->delay_fr_to(2, 5, 12, 5, -1), 50 + 10 * 100);
        EXPECT_EQ(rep->delay_fr_to(2, 5, 22, 5, 3), 50 + 20 * 100);
        EXPECT_EQ(capture.internal_errors().size(), size_t(ask));
    }
    EXPECT_EQ(rep->get_delay_memo_size(), 1u);
    rep->set_delay_memo_on(false);
}

// D at R's location, its connection to S handed an inherited gain of
// -5000 ps: every candidate scores, the best (the first at the highest
// score) is D's own spot, and nothing is copied however high its score.
TEST(RuveRepRegularFlow, BestSpotAtTheSourceMakesNoCopy) {
    physopt_test::SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    R1 f("", 0, 6, 12);
    f.w.make_rep();
    RUVE_REP* rep = f.w.rep.get();
    rep->torder_iterms();
    rep->compute_min_score();
    rep->gather_lab_stats();
    rep->determine_iterm_fn_inputs(f.d_to_s);
    TRACE_CAPTURE trace;
    EXPECT_EQ(rep->find_good_duplication(f.d_to_s, -5000, -1000), -5000);
    EXPECT_TRUE(has_line(trace, "final duplication score, slack delta: 5000.000000, 5000"));
    EXPECT_TRUE(trace.lines_starting_with("performing").empty());
    EXPECT_TRUE(f.w.new_atoms(f.first_new_id).empty());
    EXPECT_EQ(fanout_count(f.d, DB_COMB_OUT), 1);
    rep->get_fn_inputs().clear();
    rep->free_iterms();
    rep->free_lab_stats();
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

// A region of 10 x 20 cells with one function input: 100 sampled cells at
// scaling 2 after the destination and the input's location; an empty
// netlist makes nothing.
TEST(RuveRepRegularFlow, SampledRegionAndEmptyNetlist) {
    physopt_test::SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    FLOW_WORLD w;
    CDB_ATOM_NODE* i = w.pin("i");
    CDB_ATOM_NODE* clk = w.pin("clk");
    CDB_ATOM_NODE* r = make_ff(w.nl(), 6, "top|R");
    CDB_ATOM_NODE* d = make_comb(w.nl(), 6, "top|D");
    CDB_ATOM_NODE* s = make_ff(w.nl(), 6, "top|S");
    connect(i, DB_PIN_OUT, r, DB_REGIN);
    connect(clk, DB_PIN_OUT, r, DB_CLOCK);
    connect(clk, DB_PIN_OUT, s, DB_CLOCK);
    CDB_ATOM_ITERM* r_to_d = connect(r, DB_REG_OUT, d, DB_DATA_A);
    CDB_ATOM_ITERM* d_to_s = connect(d, DB_COMB_OUT, s, DB_REGIN);
    w.out_pin("o", s, DB_REG_OUT);
    // S at (5, 3), R at (12, 20): the region (4, 2) .. (13, 21).
    w.start({{r, 12, 20, 1}, {d, 26, 12, 0}, {s, 5, 3, 1}});
    w.set(r_to_d, -1000, 0.05);
    w.set(d_to_s, -1000, 0.05);
    w.make_rep();
    TRACE_CAPTURE trace;
    w.rep->do_iter();
    EXPECT_TRUE(has_line(trace, "feasible region: (4, 2) (13, 21)"));
    EXPECT_TRUE(has_line(trace, "trying 102 moves, scaling 2.000000"));
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();

    FLOW_WORLD empty;
    empty.start({});
    empty.make_rep();
    EXPECT_EQ(empty.rep->do_iter(), 0);
    EXPECT_FALSE(empty.rep->is_placeholder());
}

namespace {

// Clusters A (0), B (1) and C (2): X in A reads pin p; its fanouts f_B in B
// and f_C in C (ratio 0.05); g in B reads p too, so p already enters B but
// not C.  `second_in_b`: another fanout of X in B.
struct PC {
    explicit PC(const char* parameters = "", bool second_in_b = false) : w(6, parameters) {
        CDB_ATOM_NODE* p = w.pin("p");
        x = make_comb(w.nl(), 6, "top|X");
        f_b = make_comb(w.nl(), 6, "top|fB");
        f_c = make_comb(w.nl(), 6, "top|fC");
        g = make_comb(w.nl(), 6, "top|g");
        connect(p, DB_PIN_OUT, x, DB_DATA_A);
        connect(p, DB_PIN_OUT, g, DB_DATA_A);
        to_b = connect(x, DB_COMB_OUT, f_b, DB_DATA_A);
        to_c = connect(x, DB_COMB_OUT, f_c, DB_DATA_A);
        for (CDB_ATOM_NODE* n : {f_b, f_c, g}) w.out_pin("o" + std::to_string(n->get_id()), n, DB_COMB_OUT);
        if (second_in_b) {
            f_b2 = make_comb(w.nl(), 6, "top|fB2");
            to_b2 = connect(x, DB_COMB_OUT, f_b2, DB_DATA_A);
            w.out_pin("ob2", f_b2, DB_COMB_OUT);
        }
        w.start({});
        RUVE_CLUSTER_MAP* clusters = w.api->get_fsyn_cluster_map();
        if (!clusters) {
            w.api->get_fsyn_expert()->reset_fsyn_cluster_map();
            clusters = w.api->get_fsyn_cluster_map();
        }
        clusters->add_node_to_cluster(x, 0, 0);
        clusters->add_node_to_cluster(f_b, 1, 0);
        clusters->add_node_to_cluster(g, 1, 1);
        clusters->add_node_to_cluster(f_c, 2, 0);
        if (f_b2) clusters->add_node_to_cluster(f_b2, 1, 2);
        w.set(to_b, -500, 0.05);
        w.set(to_c, -500, 0.05);
        if (to_b2) w.set(to_b2, -500, 0.05);
        w.engine->flow(POST_CLUSTERING_FSYN_FLOW, true);
        first_new_id = CDB_ATOM_NODE::s_next_id;
    }
    FLOW_WORLD w;
    CDB_ATOM_NODE* x;
    CDB_ATOM_NODE* f_b;
    CDB_ATOM_NODE* f_c;
    CDB_ATOM_NODE* g;
    CDB_ATOM_NODE* f_b2 = nullptr;
    CDB_ATOM_ITERM* to_b;
    CDB_ATOM_ITERM* to_c;
    CDB_ATOM_ITERM* to_b2 = nullptr;
    int first_new_id = 0;
};

std::vector<std::string> stats_of(const TRACE_CAPTURE& trace) {
    std::vector<std::string> out;
    for (const std::string& l : trace.lines())
        if (l.rfind("   Attempted", 0) == 0 || l.rfind("   Success", 0) == 0 || l.rfind("   Failed", 0) == 0)
            out.push_back(l);
    return out;
}

std::vector<std::string> stats(int attempted, int success, int common, int full, int strict, int plain) {
    return {"   Attempted: " + std::to_string(attempted), "   Success: " + std::to_string(success),
            "   Failed (common inputs): " + std::to_string(common), "   Failed (LAB full): " + std::to_string(full),
            "   Failed (strict check): " + std::to_string(strict),
            "   Failed (not plain lcell): " + std::to_string(plain)};
}

}  // namespace

// One iteration: a copy of X in B (whose inputs enter B) takes f_B and joins
// B; C, which p does not enter, refuses; the cluster map is written before
// and after.  PC_MAX_OPS=0 makes nothing; the host refusing the copy counts
// no success and changes nothing; two fanouts in B share one copy.
TEST(RuveRepPostClustering, CopiesIntoTheClustersOfTheFanouts) {
    const struct {
        const char* name;
        const char* parameters;
        bool refuse;
        bool second_in_b;
        int copies;
        std::vector<std::string> stats;
    } cases[] = {
        {"one copy in B", "PC_MODE=1", false, false, 1, stats(2, 1, 1, 0, 0, 0)},
        {"PC_MAX_OPS=0", "PC_MODE=1:PC_MAX_OPS=0", false, false, 0, stats(0, 0, 0, 0, 0, 0)},
        {"host refuses the copy", "PC_MODE=1", true, false, 0, stats(2, 0, 1, 0, 0, 0)},
        {"two fanouts in B", "PC_MODE=1", false, true, 1, stats(2, 1, 1, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        physopt_test::SCOPED_TEMP_CWD cwd;
        MSG_CAPTURE capture;
        PC f(c.parameters, c.second_in_b);
        if (c.refuse) f.w.engine->env->m_refused_duplicates.insert(f.x->get_id());
        f.w.make_rep();
        TRACE_CAPTURE trace;
        EXPECT_EQ(f.w.rep->do_iter(), c.copies);
        EXPECT_EQ(stats_of(trace), c.stats);
        EXPECT_TRUE(std::ifstream("fsyn_cluster_map_0_0_before.txt").good());
        EXPECT_TRUE(std::ifstream("fsyn_cluster_map_0_0_after.txt").good());
        EXPECT_EQ(has_line(trace, "Warning: PC_REP early exit. Hit max operations per iteration (0)"),
                  std::string(c.parameters).find("PC_MAX_OPS=0") != std::string::npos);
        EXPECT_EQ(has_line(trace, "   NODE <" + std::to_string(f.x->get_id()) + "> already duplicated in cluster <1>"),
                  c.second_in_b);
        const std::vector<CDB_ATOM_NODE*> made = f.w.new_atoms(f.first_new_id);
        ASSERT_EQ(static_cast<int>(made.size()), c.copies);
        RUVE_CLUSTER_MAP* clusters = f.w.api->get_fsyn_cluster_map();
        if (c.copies == 0) {
            EXPECT_EQ(fanout_count(f.x, DB_COMB_OUT), c.second_in_b ? 3 : 2);
            EXPECT_EQ(clusters->get_cluster_size(1), 2);
            continue;
        }
        CDB_ATOM_NODE* copy = made[0];
        EXPECT_EQ(clusters->get_cluster_of_node(copy), 1);
        EXPECT_EQ(f.to_b->get_source(), copy->get_output_term_by_type(DB_COMB_OUT));
        if (f.to_b2) {
            EXPECT_EQ(f.to_b2->get_source(), copy->get_output_term_by_type(DB_COMB_OUT));
        }
        EXPECT_EQ(f.to_c->get_source(), f.x->get_output_term_by_type(DB_COMB_OUT));
        f.w.expect_equivalent();
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
}

// Outside the post-clustering flow: one internal error, nothing written.
TEST(RuveRepPostClustering, OutsideItsFlowWritesNothing) {
    physopt_test::SCOPED_TEMP_CWD cwd;
    PC f("PC_MODE=1");
    f.w.engine->flow(POST_CLUSTERING_FSYN_FLOW, false);
    f.w.make_rep();
    MSG_CAPTURE capture;
    EXPECT_EQ(f.w.rep->do_iter(), 0);
    ASSERT_EQ(capture.internal_errors().size(), 1u);
    EXPECT_EQ(capture.internal_errors().front().condition,
              "m_fsyn_api->get_fsyn_expert()->is_fsyn_running(POST_CLUSTERING_FSYN_FLOW)");
    EXPECT_FALSE(std::ifstream("fsyn_cluster_map_0_0_before.txt").good());
    EXPECT_EQ(fanout_count(f.x, DB_COMB_OUT), 2);
}
