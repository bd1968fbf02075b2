// Connection delay bounds, the timing refresh with the host's incremental
// placement, placer delays and drive strengths, the progress report, the
// weighted slack-ratio difference and the timing layer's refresh, analyses,
// annotation, dorrel cell delay and adjustment factors.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_qor_stats.h"
#include "db/ruve/ruve_stats.h"
#include "db/ruve/ruve_timing.h"
#include "db/ruve/ruve_zorvath.h"
#include "host/ruve_host_route.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/cut/cut.h"
#include "suite/dev/dev.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/ruve/ruve_timing_test_support.h"
#include "tests/test_support.h"

namespace {

using ruve_test::api_of;
using ruve_test::connect;
using ruve_test::make_comb;
using ruve_test::make_ff;

using ruve_timing_test::CHAIN;
using ruve_timing_test::edge_into;
using ruve_timing_test::ENGINE;
using ruve_timing_test::EXPERT_FLAGS;
using ruve_timing_test::UNIT_DELAY_ANALYSER;

// The timing refresh (do_icp, do_post_icp, effort, end_of_flow,
// use_routing_estimate, reg_pack).
bool icp(RUVE_API* api, bool do_icp, bool do_post_icp, float effort, bool end_of_flow, bool routing, bool reg_pack) {
    return api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(
        do_icp, do_post_icp, effort, end_of_flow, routing, reg_pack);
}

PLDM_DELAY_PARAMS params_50_100() {
    PLDM_DELAY_PARAMS params;
    params.fixed_ps = 50;
    params.per_lab_ps = 100;
    return params;
}

// ---------------------------------------------------------------------------
// Connection delay bounds
// ---------------------------------------------------------------------------

struct BOUND_ASK {
    int delay;
    int expected;
};

struct BOUND_CASE {
    const char* name;
    bool source_constrained;
    RUVE_HOST_BOX source_box;
    bool sink_constrained;
    RUVE_HOST_BOX sink_box;
    RUVE_XY_CNT partner_estimate;  // of the unconstrained end
    long queries;
    BOUND_ASK asks[3];
};

// Part model: 50 ps + 100 ps per unit of Manhattan distance.
const BOUND_CASE BOUND_CASES[] = {
    {"apart: both bounds", true, {2, 4, 2, 2}, true, {7, 8, 5, 5}, {}, 4, {{500, 650}, {1000, 950}, {800, 800}}},
    {"overlapping: upper bound only", true, {2, 5, 2, 5}, true, {4, 8, 3, 3}, {}, 8,
     {{900, 850}, {100, 100}, {850, 850}}},
    {"constrained sink, partner of count 4", false, {}, true, {2, 4, 6, 8}, {20, 12, 4}, 1,
     {{500, 650}, {700, 700}, {650, 650}}},
    {"constrained source, partner of count 4", true, {2, 4, 6, 8}, false, {}, {20, 12, 4}, 1,
     {{500, 650}, {700, 700}, {0, 650}}},
    {"constrained sink, partner of count 2", false, {}, true, {2, 4, 6, 8}, {20, 12, 2}, 0,
     {{500, 500}, {0, 0}, {9000, 9000}}},
    {"single locations", true, {3, 3, 4, 4}, true, {5, 5, 6, 6}, {}, 1, {{100, 450}, {900, 450}, {450, 450}}},
    {"unconstrained", false, {}, false, {}, {5, 5, 5}, 0, {{123, 123}, {-4, -4}, {99999, 99999}}},
};

TEST(RuveApiDelayBound, BoundsFromConstraintRectanglesAndLockedEstimates) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(6, nullptr);
    std::vector<CDB_ATOM_ITERM*> sinks;
    for (const BOUND_CASE& c : BOUND_CASES) {
        CDB_ATOM_NODE* source = make_comb(compile.get_netlist(), 6, std::string("top|src_") + c.name);
        CDB_ATOM_NODE* sink = make_comb(compile.get_netlist(), 6, std::string("top|sink_") + c.name);
        sinks.push_back(connect(source, DB_COMB_OUT, sink, DB_DATA_A));
    }
    ENGINE e(&compile);
    ASSERT_NE(e.api, nullptr);
    PLDM* pldm = e.api->get_pldm();
    ASSERT_NE(pldm, nullptr);
    pldm->set_params(params_50_100());

    for (size_t i = 0; i < sinks.size(); ++i) {
        const BOUND_CASE& c = BOUND_CASES[i];
        CDB_ATOM_ITERM* iterm = sinks[i];
        CDB_ATOM_NODE* sink = iterm->get_my_node();
        CDB_ATOM_NODE* source = iterm->get_source()->get_my_node();
        if (c.source_constrained) e.env->set_location_constraint(source->get_id(), c.source_box);
        if (c.sink_constrained) e.env->set_location_constraint(sink->get_id(), c.sink_box);
        const CDB_ATOM_NODE* partner = c.source_constrained ? sink : source;
        e.api->m_locked_location_estimates[partner->get_id()] = c.partner_estimate;

        pldm->reset_query_count();
        for (const BOUND_ASK& ask : c.asks) EXPECT_EQ(e.api->set_delay_bound(ask.delay, iterm), ask.expected) << c.name;
        EXPECT_EQ(pldm->get_query_count(), c.queries) << c.name;

        // Changed constraints later do not change the first answer.
        e.env->set_location_constraint(source->get_id(), RUVE_HOST_BOX{0, 0, 0, 0});
        e.env->set_location_constraint(sink->get_id(), RUVE_HOST_BOX{9, 9, 9, 9});
        pldm->reset_query_count();
        EXPECT_EQ(e.api->set_delay_bound(c.asks[0].delay, iterm), c.asks[0].expected) << c.name;
        EXPECT_EQ(pldm->get_query_count(), 0) << c.name;
    }
    EXPECT_EQ(e.api->m_delay_bound_cache.size(), sinks.size());
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveApiDelayBound, Family27PassesEveryDelayAndCachesAnEmptyEntry) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(27, nullptr);
    CDB_ATOM_NODE* source = make_comb(compile.get_netlist(), 27, "top|src");
    CDB_ATOM_NODE* sink = make_comb(compile.get_netlist(), 27, "top|sink");
    CDB_ATOM_ITERM* iterm = connect(source, DB_COMB_OUT, sink, DB_DATA_A);
    ENGINE e(&compile);
    ASSERT_NE(e.api, nullptr);
    e.env->set_location_constraint(source->get_id(), RUVE_HOST_BOX{2, 4, 2, 2});
    e.env->set_location_constraint(sink->get_id(), RUVE_HOST_BOX{7, 8, 5, 5});
    for (int delay : {0, 500, 1000, 99999}) EXPECT_EQ(e.api->set_delay_bound(delay, iterm), delay);
    ASSERT_EQ(e.api->m_delay_bound_cache.size(), 1u);
    const RUVE_DELAY_BOUND_CACHE_ENTRY& entry = e.api->m_delay_bound_cache.begin()->second;
    EXPECT_EQ(e.api->m_delay_bound_cache.begin()->first, std::make_pair(sink->get_id(), source->get_id()));
    EXPECT_FALSE(entry.has_min);
    EXPECT_FALSE(entry.has_max);
    EXPECT_EQ(entry.min_delay, 0);
    EXPECT_EQ(entry.max_delay, 0);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveApiDelayBound, ManyInputsOfOneSinkAndACacheEmptiedFromOutside) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(6, nullptr);
    CDB_ATOM_NODE* sink = make_comb(compile.get_netlist(), 6, "top|many_sink");
    std::vector<CDB_ATOM_ITERM*> inputs;
    const DB_INPUT_PORT_TYPE ports[] = {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D};
    for (int i = 0; i < 4; ++i) {
        // Sources made in reverse, so that input order and id order differ.
        CDB_ATOM_NODE* source = make_comb(compile.get_netlist(), 6, "top|many_src" + std::to_string(i));
        inputs.insert(inputs.begin(), connect(source, DB_COMB_OUT, sink, ports[i]));
    }
    ENGINE e(&compile);
    ASSERT_NE(e.api, nullptr);
    e.api->get_pldm()->set_params(params_50_100());
    e.env->set_location_constraint(sink->get_id(), RUVE_HOST_BOX{0, 0, 0, 0});
    for (int i = 0; i < 4; ++i) {
        const int x = 2 * (i + 1);
        e.env->set_location_constraint(inputs[static_cast<size_t>(i)]->get_source()->get_my_node()->get_id(),
                                       RUVE_HOST_BOX{x, x, 0, 0});
    }
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(e.api->set_delay_bound(0, inputs[static_cast<size_t>(i)]), 50 + 200 * (i + 1)) << i;
    }
    EXPECT_EQ(e.api->get_pldm()->get_query_count(), 4);

    // Emptied behind the API's back: every pair is computed again.
    e.api->m_delay_bound_cache.clear();
    e.env->set_location_constraint(sink->get_id(), RUVE_HOST_BOX{1, 1, 0, 0});
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(e.api->set_delay_bound(0, inputs[static_cast<size_t>(i)]), 50 + 100 * (2 * i + 1)) << i;
    EXPECT_EQ(e.api->get_pldm()->get_query_count(), 8);
    EXPECT_EQ(e.api->m_delay_bound_cache.size(), 4u);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveApiDelayBound, MissingEndsAreReportedAndTheDelayPasses) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(6, nullptr);
    CDB_ATOM_NODE* sink = make_comb(compile.get_netlist(), 6, "top|sink");
    CDB_ATOM_ITERM* open = sink->add_input_term(DB_DATA_A, 0);
    ENGINE e(&compile);
    ASSERT_NE(e.api, nullptr);
    EXPECT_EQ(e.api->set_delay_bound(700, nullptr), 700);
    EXPECT_EQ(capture.internal_error_count("iterm"), 1);
    EXPECT_EQ(e.api->set_delay_bound(700, open), 700);
    EXPECT_EQ(capture.internal_error_count("source"), 1);
    EXPECT_TRUE(e.api->m_delay_bound_cache.empty());
}

// ---------------------------------------------------------------------------
// Annotation of estimated delays
// ---------------------------------------------------------------------------

TEST(RuveTimingAnnotate, LockedLocationsBoundTheEstimateAndAreReleased) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(6, nullptr);
    CHAIN chain(compile.get_netlist(), 6, "top|locked_");
    ENGINE e(&compile);
    ASSERT_NE(e.timing, nullptr);
    e.api->get_pldm()->set_params(params_50_100());
    e.env->set_location_constraint(chain.first->get_id(), RUVE_HOST_BOX{0, 0, 0, 0});
    e.env->set_location_constraint(chain.lut->get_id(), RUVE_HOST_BOX{9, 9, 9, 9});
    ASSERT_TRUE(e.api->use_locked_location_estimates());
    ASSERT_TRUE(e.timing->refresh_tdb_netlist(false, true));
    TDB_EDGE* bounded = edge_into(e.timing, chain.into_lut);
    TDB_EDGE* free_edge = edge_into(e.timing, chain.into_last);
    ASSERT_NE(bounded, nullptr);
    ASSERT_NE(free_edge, nullptr);
    const int estimate = e.timing->estimate_delay_for_iterm(chain.into_last);
    const int lut_estimate = e.timing->estimate_delay_for_iterm(chain.into_lut);
    ASSERT_LT(lut_estimate, 1850);

    e.timing->annotate_estimated_delays_on_tdb(false, true);
    // Both ends constrained, apart: the estimate is raised to 50 + 100 x 18.
    EXPECT_EQ(bounded->get_max_ic_delay(), 1850);
    EXPECT_EQ(bounded->get_min_ic_delay(), 1850);
    // The last register has no locked estimate: the LUT alone bounds nothing.
    EXPECT_EQ(free_edge->get_max_ic_delay(), estimate);
    EXPECT_TRUE(e.api->m_locked_location_estimates.empty());

    // Without locked locations the model's estimate comes back.
    e.timing->annotate_estimated_delays_on_tdb(false, false);
    EXPECT_EQ(bounded->get_max_ic_delay(), lut_estimate);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveTimingAnnotate, PerturbationStaysWithinTenPercentAndFollowsTheSeed) {
    std::vector<int> runs[2];
    for (int run = 0; run < 2; ++run) {
        MSG_CAPTURE capture;
        RUVE_HOST_COMPILE compile(13, nullptr);
        for (int i = 0; i < 4; ++i) CHAIN(compile.get_netlist(), 13, "top|p" + std::to_string(i) + "_");
        ENGINE e(&compile);
        ASSERT_NE(e.timing, nullptr);
        ASSERT_TRUE(e.timing->refresh_tdb_netlist(false, true));
        std::vector<TDB_EDGE*> edges;
        std::vector<int> estimates;
        for (TDB_EDGE* edge : *e.timing->get_tdb_netlist()->get_vec_of_edges()) {
            if (!edge || !edge->is_for_tdc() || e.timing->estimate_delay_for_iterm(edge->get_iterm()) <= 0) continue;
            edges.push_back(edge);
            estimates.push_back(e.timing->estimate_delay_for_iterm(edge->get_iterm()));
        }
        ASSERT_GE(edges.size(), 8u);
        for (int pass = 0; pass < 3; ++pass) {
            e.timing->annotate_estimated_delays_on_tdb(true, false);
            int moved = 0;
            for (size_t i = 0; i < edges.size(); ++i) {
                const int d = edges[i]->get_max_ic_delay();
                EXPECT_GE(d, estimates[i] * 0.9 - 1);
                EXPECT_LT(d, estimates[i] * 1.1 + 1);
                moved += d != estimates[i];
                runs[run].push_back(d);
            }
            EXPECT_GT(moved, 0);
        }
        EXPECT_TRUE(capture.internal_errors().empty());
    }
    EXPECT_EQ(runs[0], runs[1]);
}

// ---------------------------------------------------------------------------
// Refresh, analyses, slacks and the figure of merit
// ---------------------------------------------------------------------------

TEST(RuveTimingRefresh, HandsMarkedAtomsToTheHostAndResetsTheFlags) {
    CFG_SCOPED_OVERRIDE smart("fsyn_use_smart_tainting", "off");
    CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
    MSG_CAPTURE capture;
    ruve_test::TRACE_CAPTURE trace;
    RUVE_HOST_COMPILE compile(6, nullptr);
    CHAIN chain(compile.get_netlist(), 6, "top|refresh_");
    ENGINE e(&compile);
    ASSERT_NE(e.timing, nullptr);
    ASSERT_TRUE(e.timing->refresh_tdb_netlist(true, true));
    e.env->m_taint_ids.clear();
    e.env->m_tdc_init_flags.clear();

    e.timing->mark_node_for_incremental_rebuild(chain.last, false);
    e.timing->mark_edge_for_incremental_rebuild(chain.into_lut, false);
    EXPECT_TRUE(e.timing->refresh_tdb_netlist(true, true));
    // In marking order: the atom, then both ends of the connection.
    const std::vector<int> expected = {chain.last->get_id(), chain.lut->get_id(), chain.first->get_id()};
    EXPECT_EQ(e.env->m_taint_ids, expected);
    ASSERT_EQ(e.env->m_tdc_init_flags.size(), 1u);
    EXPECT_EQ(e.env->m_tdc_init_flags[0], (std::vector<bool>{false, false, false, true, true, true}));
    EXPECT_TRUE(e.timing->get_marked_node_ids().empty());

    // Nothing marked: nothing handed over.
    EXPECT_TRUE(e.timing->refresh_tdb_netlist(true, false));
    EXPECT_EQ(e.env->m_taint_ids.size(), expected.size());
    EXPECT_EQ(e.env->m_tdc_init_flags.back(), (std::vector<bool>{false, false, false, true, true, true}));
    // The first refresh after initialisation was a full one.
    EXPECT_EQ(trace.lines_starting_with("Refresh is not necessary: no nodes changed").size(), 1u);

    // Changed registers and a non-incremental request: the host rebuilds
    // from scratch, and the flags go back to 0.
    e.api->m_netlist_change_flags = 2;
    e.timing->mark_node_for_incremental_rebuild(chain.lut, false);
    EXPECT_TRUE(e.timing->refresh_tdb_netlist(false, true));
    EXPECT_EQ(e.env->count_calls("force_timing_rebuild"), 1);
    EXPECT_EQ(e.env->m_tdc_init_flags.back(), (std::vector<bool>{false, false, true, true, true, true}));
    EXPECT_EQ(e.api->m_netlist_change_flags, 0);
    const char* forced_line = "Registered have changed so TAN will be forced to rebuild from scratch.";
    EXPECT_EQ(trace.lines_starting_with(forced_line).size(), 1u);

    // A full refresh asked for in advance taints everything.
    e.timing->set_next_refresh_must_be_full();
    EXPECT_TRUE(e.timing->refresh_tdb_netlist(true, true));
    EXPECT_EQ(e.env->count_calls("taint_all"), 2);  // also the first refresh
    EXPECT_EQ(e.env->m_tdc_init_flags.back(), (std::vector<bool>{false, false, true, true, true, true}));
    EXPECT_FALSE(e.timing->get_next_refresh_must_be_full());
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveTimingRefresh, SlacksAndRatiosAreTheEdgeValuesClamped) {
    CFG_SCOPED_OVERRIDE identity_map("fsyn_use_sr_skew", "off");
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(6, nullptr);
    CHAIN chain(compile.get_netlist(), 6, "top|slack_");
    ENGINE e(&compile);
    ASSERT_NE(e.timing, nullptr);
    ASSERT_TRUE(e.timing->refresh_tdb_netlist(false, true));
    e.timing->perform_timing_analysis();
    TDB_EDGE* edge = edge_into(e.timing, chain.into_last);
    ASSERT_NE(edge, nullptr);
    const struct {
        int slack;
        float ratio;
        double expected_ratio;
    } cases[] = {{-120, 0.25f, 0.25}, {4000, 1.5f, 1.0}, {-9, -0.5f, 0.0}, {TDB_NO_SLACK, 1.0f, 1.0}};
    for (const auto& c : cases) {
        edge->set_slack(c.slack);
        edge->set_slack_ratio(c.ratio);
        EXPECT_EQ(e.timing->get_slack_of_connection(chain.into_last), c.slack);
        EXPECT_DOUBLE_EQ(e.timing->get_slack_ratio_of_connection(chain.into_last), c.expected_ratio);
    }
    EXPECT_TRUE(capture.internal_errors().empty());
    EXPECT_EQ(e.timing->get_slack_of_connection(nullptr), TDB_NO_SLACK);
    EXPECT_EQ(e.timing->get_slack_ratio_of_connection(static_cast<CDB_ATOM_ITERM*>(nullptr)), 1.0);
    EXPECT_EQ(capture.internal_error_count("atom_node"), 2);
}

// A restore replaces every atom: slack and ratio queries, a reader of
// ratios and the viewer's delays read the timing netlist over the restored
// atoms (rebuilt first), with the answers they gave before the save.
TEST(RuveTimingRefresh, QueriesAfterARestoreReadTheRestoredAtoms) {
    physopt_test::SCOPED_TEMP_CWD cwd(true);
    UNIT_DELAY_ANALYSER unit(3000);
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(12, new CDB_ATOM_NETLIST());
    CHAIN chain(compile.get_netlist(), 12, "top|restored_");
    ENGINE e(&compile);
    ASSERT_NE(e.timing, nullptr);
    e.api->init_chip_map(0);
    ASSERT_TRUE(e.timing->refresh_tdb_netlist(true, true));
    e.timing->perform_timing_analysis();
    struct ANSWERS {
        std::vector<int> slacks;
        std::vector<double> ratios;
        std::vector<double> read;
        std::vector<int> delays;
        bool operator==(const ANSWERS& o) const {
            return slacks == o.slacks && ratios == o.ratios && read == o.read && delays == o.delays;
        }
    };
    // Every driven input of the chain's LUT and last register, by atom id
    // (read now: the restore frees the atoms the chain points at).
    const int ids[] = {chain.lut->get_id(), chain.last->get_id()};
    auto answers = [&]() {
        ANSWERS a;
        RUVE_TIMING::SLACK_RATIO_READER reader(e.timing);
        RUVE_ZORVATH* viewer = e.expert->get_fsyn_zorvath();
        for (int id : ids) {
            CDB_ATOM_NODE* node = e.api->get_atom_from_int_id(id);
            if (!node) {
                ADD_FAILURE() << "no atom " << id;
                continue;
            }
            const DB_OUTPUT_PORT_TYPE out = node->is_lcell_comb() ? DB_COMB_OUT : DB_REG_OUT;
            for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
                if (!iterm || !iterm->get_source()) continue;
                a.slacks.push_back(e.timing->get_slack_of_connection(iterm));
                a.ratios.push_back(e.timing->get_slack_ratio_of_connection(iterm));
                a.read.push_back(reader.get(iterm));
                a.delays.push_back(viewer->get_edge_delay(iterm, out, 0));
            }
        }
        return a;
    };
    const ANSWERS before = answers();
    ASSERT_FALSE(before.slacks.empty());
    EXPECT_NE(std::count(before.slacks.begin(), before.slacks.end(), TDB_NO_SLACK),
              static_cast<long>(before.slacks.size()));
    EXPECT_EQ(std::count(before.delays.begin(), before.delays.end(), TDB_NO_SLACK), 0);
    ASSERT_TRUE(e.api->restore_netlist(e.api->save_netlist()));
    ASSERT_TRUE(tdc_get_accessories()->is_built_over_other_atoms(e.api->get_atom_netlist()));
    EXPECT_TRUE(answers() == before);
    EXPECT_FALSE(tdc_get_accessories()->is_built_over_other_atoms(e.api->get_atom_netlist()));
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors().front().condition;
}

TEST(RuveTimingRefresh, FigureOfMeritFollowsTheHostAfterItAnalysed) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(6, nullptr);
    CHAIN chain(compile.get_netlist(), 6, "top|fom_");
    ENGINE e(&compile);
    ASSERT_NE(e.timing, nullptr);
    ASSERT_TRUE(e.timing->refresh_tdb_netlist(false, true));
    e.timing->perform_timing_analysis();
    const int own = e.timing->get_figure_of_merit(false);
    EXPECT_EQ(own, static_cast<int>(tdc_get_accessories()->get_last_figure_of_merit()));
    EXPECT_EQ(e.timing->get_figure_of_merit(true), e.timing->m_tdc_utility->get_legacy_figure_of_merit());

    e.timing->notify_fsyn_timing_that_analysis_was_performed();
    EXPECT_TRUE(e.timing->is_analysis_performed_by_host());
    EXPECT_EQ(e.timing->get_figure_of_merit(false), e.env->get_figure_of_merit());
    e.timing->perform_timing_analysis();
    EXPECT_FALSE(e.timing->is_analysis_performed_by_host());
    EXPECT_TRUE(capture.internal_errors().empty());
}

// ---------------------------------------------------------------------------
// Cell delay through a dorrel cell
// ---------------------------------------------------------------------------

TEST(RuveTimingDorrel, InternalDelayIsTheCellDelayOfTheConnection) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(27, nullptr);
    CHAIN chain(compile.get_netlist(), 27, "top|dzl_");
    CDB_ATOM_NODE* open_lut = make_comb(compile.get_netlist(), 27, "top|dzl_open");
    CDB_ATOM_ITERM* open = open_lut->add_input_term(DB_DATA_A, 0);
    ENGINE e(&compile);
    ASSERT_NE(e.timing, nullptr);
    ASSERT_TRUE(e.timing->refresh_tdb_netlist(false, true));
    TDB_EDGE* edge = edge_into(e.timing, chain.into_lut);
    ASSERT_NE(edge, nullptr);
    ASSERT_GT(edge->get_max_cell_delay(), 0);
    edge->set_delay(TDB_DELAY_CELL, 321);
    EXPECT_EQ(e.timing->get_dorrel_internal_delay(chain.into_lut), 321);
    EXPECT_TRUE(capture.internal_errors().empty());

    // Failures: each missing object is reported and no delay exists.
    EXPECT_EQ(e.timing->get_dorrel_internal_delay(nullptr), INT_MAX);
    EXPECT_EQ(capture.internal_error_count("iterm"), 1);
    EXPECT_EQ(e.timing->get_dorrel_internal_delay(open), INT_MAX);
    EXPECT_EQ(capture.internal_error_count("src_oterm"), 1);
    EXPECT_EQ(e.timing->get_dorrel_internal_delay(chain.into_last), INT_MAX);  // a register: no DB_COMB_OUT
    EXPECT_EQ(capture.internal_error_count("dst_oterm"), 1);
}

// ---------------------------------------------------------------------------
// Adjustment factors and their table
// ---------------------------------------------------------------------------

TEST(RuveTimingFactors, RecordsTheDifferenceAndAnnotatesEstimatePlusFactor) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(6, nullptr);
    CHAIN chain(compile.get_netlist(), 6, "top|pelk_");
    ENGINE e(&compile);
    ASSERT_NE(e.timing, nullptr);
    ASSERT_TRUE(e.timing->refresh_tdb_netlist(false, true));
    TDB_EDGE* edge = edge_into(e.timing, chain.into_last);
    ASSERT_NE(edge, nullptr);
    edge->set_ic_delay_all(777);  // the analyser's "actual" delay

    EXPECT_FALSE(e.timing->has_adjustment_factors());
    e.timing->create_adjustment_factors_for_pelk_analysis();
    // The estimate now includes the placement's back-annotated delay.
    const int estimate = e.timing->estimate_delay_for_iterm(chain.into_last);
    const int key = RUVE_TIMING::get_specific_iterm_id_for_pelk(chain.into_last);
    EXPECT_EQ(key, chain.last->get_id() * 4096 + 0 + static_cast<int>(chain.into_last->get_any_usage_as()) * 41);
    const RUVE_ADJUSTMENT_FACTOR* factor = e.timing->get_adjustment_factors().lookup(key);
    ASSERT_NE(factor, nullptr);
    EXPECT_EQ(factor->m_delta_sum, 777 - estimate);
    EXPECT_EQ(factor->m_count, 1);
    EXPECT_EQ(factor->m_sink_id, chain.last->get_id());
    EXPECT_EQ(factor->m_source_id, chain.lut->get_id());
    EXPECT_EQ(factor->m_source_usage, static_cast<int>(DB_COMB_OUT));
    const RUVE_ADJUSTMENT_FACTOR* other =
        e.timing->get_adjustment_factors().lookup(RUVE_TIMING::get_specific_iterm_id_for_pelk(chain.into_lut));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->m_delta_sum, edge_into(e.timing, chain.into_lut)->get_max_ic_delay() -
                                      e.timing->estimate_delay_for_iterm(chain.into_lut));

    // The refresh writes the model's delays again; the virtual analysis puts
    // the recorded difference back on top.
    ASSERT_TRUE(e.timing->refresh_tdb_netlist(false, true));
    edge = edge_into(e.timing, chain.into_last);
    ASSERT_NE(edge->get_max_ic_delay(), 777);
    e.timing->virtual_icp_tan_by_pelk();
    EXPECT_EQ(edge->get_max_ic_delay(), 777);
    EXPECT_EQ(edge->get_min_ic_delay(), 777);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// The virtual analysis reads the factors of the table in use: a table made
// again after a saved copy leaves the copy, a restored copy answers again,
// and a table handed out for changes answers as it is now.
TEST(RuveTimingFactors, VirtualAnalysisFollowsTheTableInUse) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(6, nullptr);
    CHAIN chain(compile.get_netlist(), 6, "top|flat_");
    ENGINE e(&compile);
    ASSERT_NE(e.timing, nullptr);
    const auto measured_then_virtual = [&](int measured) {
        if (measured >= 0) {
            EXPECT_TRUE(e.timing->refresh_tdb_netlist(false, true));
            edge_into(e.timing, chain.into_last)->set_ic_delay_all(measured);
            e.timing->create_adjustment_factors_for_pelk_analysis();
        }
        EXPECT_TRUE(e.timing->refresh_tdb_netlist(false, true));
        e.timing->virtual_icp_tan_by_pelk();
        return edge_into(e.timing, chain.into_last)->get_max_ic_delay();
    };
    ASSERT_TRUE(e.timing->refresh_tdb_netlist(false, true));
    ASSERT_NE(edge_into(e.timing, chain.into_last), nullptr);
    EXPECT_EQ(measured_then_virtual(777), 777);
    EXPECT_EQ(measured_then_virtual(-1), 777);
    e.timing->push_adjustment_factors_copy();
    EXPECT_EQ(measured_then_virtual(500), 500);
    ASSERT_TRUE(e.timing->restore_adjustment_factors_copy(0));
    EXPECT_EQ(measured_then_virtual(-1), 777);
    RUVE_ADJUSTMENT_FACTOR* specific =
        e.timing->get_adjustment_factors().lookup(RUVE_TIMING::get_specific_iterm_id_for_pelk(chain.into_last));
    ASSERT_NE(specific, nullptr);
    EXPECT_EQ(measured_then_virtual(-1), 777);
    specific->m_delta_sum += 11;
    EXPECT_EQ(measured_then_virtual(-1), 788);
    ASSERT_TRUE(e.timing->restore_adjustment_factors_copy(0));
    EXPECT_EQ(measured_then_virtual(-1), 777);  // the copy kept its values
    EXPECT_TRUE(capture.internal_errors().empty());
}

// A difference is kept in 64 bits, so a pattern's sum over many connections
// cannot wrap around; it becomes an edge's int delay clamped to the int
// range.
TEST(RuveTimingFactors, SumsBeyondTheIntRangeAreKeptAndClamped) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(6, nullptr);
    CHAIN chain(compile.get_netlist(), 6, "top|wide_");
    ENGINE e(&compile);
    ASSERT_NE(e.timing, nullptr);
    ASSERT_TRUE(e.timing->refresh_tdb_netlist(false, true));
    e.timing->create_adjustment_factors_for_pelk_analysis();
    const int estimate = e.timing->estimate_delay_for_iterm(chain.into_last);
    RUVE_ADJUSTMENT_FACTOR* specific =
        e.timing->get_adjustment_factors().lookup(RUVE_TIMING::get_specific_iterm_id_for_pelk(chain.into_last));
    RUVE_ADJUSTMENT_FACTOR* pattern =
        e.timing->get_adjustment_factors().lookup(e.timing->get_generic_iterm_id_for_pelk(chain.into_last));
    ASSERT_TRUE(specific && pattern);
    TDB_EDGE* edge = edge_into(e.timing, chain.into_last);
    ASSERT_NE(edge, nullptr);

    // The connection's own record, far above what an int holds.
    specific->m_delta_sum = 5000000000LL;
    e.timing->virtual_icp_tan_by_pelk();
    EXPECT_EQ(edge->get_max_ic_delay(), INT_MAX);
    EXPECT_EQ(edge->get_min_ic_delay(), INT_MAX);

    // The pattern's mean: a sum of three int-sized differences over four.
    specific->m_source_id = -1;  // no longer this connection's record
    pattern->m_delta_sum = 3LL * INT_MAX;
    pattern->m_count = 4;
    e.timing->virtual_icp_tan_by_pelk();
    EXPECT_EQ(edge->get_max_ic_delay(), estimate + static_cast<int>(3LL * INT_MAX / 4));
    pattern->m_count = 1;
    e.timing->virtual_icp_tan_by_pelk();
    EXPECT_EQ(edge->get_max_ic_delay(), INT_MAX);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveTimingFactors, TableInstancesZeroFillGrowAndCopy) {
    RUVE_ADJUSTMENT_FACTOR_TABLE table;
    const RUVE_ADJUSTMENT_FACTOR& fresh = table[-77];  // a read of a missing key inserts it
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(fresh.m_sink_id | fresh.m_sink_usage | fresh.m_sink_index | fresh.m_source_id | fresh.m_source_usage |
                  fresh.m_source_index | fresh.m_delta_sum | fresh.m_count,
              0);
    for (int i = 1; i < 51; ++i) table[i].m_delta_sum = i;
    EXPECT_EQ(table.size(), 51u);
    EXPECT_EQ(table.bucket_count(), 61u);
    table[51].m_delta_sum = 51;  // (52 / 4) x 5 = 65 > 61
    EXPECT_GT(table.bucket_count(), 61u);

    // The timing layer's stack of copies.
    RUVE_HOST_COMPILE compile(6, nullptr);
    ENGINE e(&compile);
    ASSERT_NE(e.timing, nullptr);
    e.timing->get_adjustment_factors() = table;
    e.timing->push_adjustment_factors_copy();
    e.timing->get_adjustment_factors()[3].m_delta_sum = -30;
    e.timing->get_adjustment_factors()[900].m_count = 2;
    e.timing->push_adjustment_factors_copy();
    EXPECT_EQ(e.timing->get_number_of_adjustment_factor_copies(), 2);
    ASSERT_TRUE(e.timing->restore_adjustment_factors_copy(0));
    EXPECT_EQ(e.timing->get_adjustment_factors().size(), 52u);
    EXPECT_EQ(e.timing->get_adjustment_factors().lookup(3)->m_delta_sum, 3);
    EXPECT_FALSE(e.timing->get_adjustment_factors().exists(900));
    ASSERT_TRUE(e.timing->restore_adjustment_factors_copy(1));
    EXPECT_EQ(e.timing->get_adjustment_factors().lookup(3)->m_delta_sum, -30);
    EXPECT_FALSE(e.timing->restore_adjustment_factors_copy(2));
    EXPECT_EQ(e.timing->get_adjustment_factors().size(), 53u);
    // A change of the restored table leaves the saved copy as it was.
    e.timing->get_adjustment_factors()[3].m_delta_sum = 7;
    ASSERT_TRUE(e.timing->restore_adjustment_factors_copy(1));
    EXPECT_EQ(e.timing->get_adjustment_factors().lookup(3)->m_delta_sum, -30);
    // A change made after the copy through a reference kept from before it
    // stays out of the copy.
    RUVE_ADJUSTMENT_FACTOR_TABLE& kept = e.timing->get_adjustment_factors();
    e.timing->push_adjustment_factors_copy();
    kept[3].m_delta_sum = 11;
    ASSERT_TRUE(e.timing->restore_adjustment_factors_copy(2));
    EXPECT_EQ(e.timing->get_adjustment_factors().lookup(3)->m_delta_sum, -30);

    VTL_HASH<CDB_ATOM_ITERM*, double> ratios;
    CDB_ATOM_ITERM* key = reinterpret_cast<CDB_ATOM_ITERM*>(static_cast<uintptr_t>(0x1000));
    EXPECT_EQ(ratios[key], 0.0);
    ratios[key] = 0.25;
    VTL_HASH<CDB_ATOM_ITERM*, double> copy;
    copy = ratios;
    EXPECT_EQ(copy[key], 0.25);
    EXPECT_EQ(copy.size(), 1u);
}

// ---------------------------------------------------------------------------
// Timing refresh and incremental placement
// ---------------------------------------------------------------------------

TEST(RuveApiRefresh, BlpMultiplierScalesTheEffortHandedToTheHost) {
    const struct {
        const char* value;  // null: unset
        float expected;
    } cases[] = {{"2", 1.0f}, {"0", 0.5f}, {"-1", 0.5f}, {nullptr, 0.5f}, {"abc", 0.5f}, {"", 0.5f}};
    for (const auto& c : cases) {
        CFG_SCOPED_OVERRIDE multiplier("fsyn_blp_multiplier", c.value);
        MSG_CAPTURE capture;
        RUVE_HOST_COMPILE compile(6, nullptr);
        CHAIN chain(compile.get_netlist(), 6, "top|blp_");
        ENGINE e(&compile);
        ASSERT_NE(e.api, nullptr);
        EXPECT_TRUE(icp(e.api, true, false, 0.5f, false, false, false));
        ASSERT_EQ(e.env->m_icp_calls.size(), 1u);
        EXPECT_EQ(e.env->m_icp_calls[0].effort, c.expected) << (c.value ? c.value : "unset");
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

TEST(RuveApiRefresh, EarlyFlowAnalysesInsideTheEngine) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(6, nullptr);
    CHAIN chain(compile.get_netlist(), 6, "top|early_");
    ENGINE e(&compile);
    ASSERT_NE(e.api, nullptr);
    EXPERT_FLAGS::set_running(e.expert, FIT_EARLY_FSYN_FLOW, true);
    e.api->m_atoms_modified_for_icp.insert(chain.lut->get_id());
    const int before = RUVE_API::get_num_timing_anals();
    EXPECT_TRUE(icp(e.api, true, false, 1.0f, false, false, false));
    EXPECT_FALSE(e.api->is_atom_modified_for_icp(chain.lut->get_id()));
    EXPECT_TRUE(e.env->m_icp_calls.empty());
    EXPECT_EQ(RUVE_API::get_num_timing_anals(), before);
    EXPECT_NE(e.timing->get_tdb_netlist(), nullptr);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveApiRefresh, ExperimentalIcpInTheLateFlowKeepsTheModifiedSet) {
    MSG_CAPTURE capture;
    CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
    ruve_test::TRACE_CAPTURE trace;
    RUVE_HOST_COMPILE compile(6, nullptr);
    CHAIN chain(compile.get_netlist(), 6, "top|xicp_");
    ENGINE e(&compile);
    ASSERT_NE(e.api, nullptr);
    EXPERT_FLAGS::set_xicp(e.expert, true);
    EXPERT_FLAGS::set_running(e.expert, LATE_FSYN_FLOW, true);
    e.api->m_atoms_modified_for_icp.insert(chain.lut->get_id());
    EXPECT_TRUE(icp(e.api, false, false, 1.0f, false, false, false));
    EXPECT_TRUE(e.api->is_atom_modified_for_icp(chain.lut->get_id()));
    EXPECT_TRUE(e.env->m_icp_calls.empty());
    EXPECT_TRUE(e.timing->has_adjustment_factors());
    EXPECT_EQ(trace.lines_starting_with("WOOO: Using Experimental ICP (by Pelk) Timing Analysis").size(), 1u);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveApiRefresh, HostCallsReportProgressInTheHostsWindow) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(6, nullptr);
    CHAIN chain(compile.get_netlist(), 6, "top|progress_");
    ENGINE e(&compile);
    ASSERT_NE(e.api, nullptr);
    e.env->m_progress_start = 10;
    e.env->m_progress_end = 60;
    const int saved = RUVE_API::get_num_timing_anals();
    const struct {
        int calls_before;
        int reported;
    } cases[] = {{0, 11}, {48, 59}, {49, 59}, {500, 59}};
    for (const auto& c : cases) {
        RUVE_API::set_num_timing_anals_for_testing(c.calls_before);
        e.api->m_atoms_modified_for_icp.insert(chain.lut->get_id());
        EXPECT_TRUE(icp(e.api, true, true, 1.0f, false, false, true));
        EXPECT_EQ(RUVE_API::get_num_timing_anals(), c.calls_before + 1);
        ASSERT_FALSE(e.env->m_progress.empty());
        EXPECT_EQ(e.env->m_progress.back(), c.reported) << c.calls_before;
        EXPECT_FALSE(e.api->is_atom_modified_for_icp(chain.lut->get_id()));
    }
    const RUVE_HOST_ICP_CALL& call = e.env->m_icp_calls.back();
    EXPECT_TRUE(call.do_icp && call.do_post_icp && call.reg_pack && !call.end_of_flow && !call.post_clustering);
    EXPECT_TRUE(e.timing->is_analysis_performed_by_host());
    RUVE_API::set_num_timing_anals_for_testing(saved);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveApiRefresh, PostClusteringFlowAnalysesAgainInsteadOfReportingProgress) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(6, nullptr);
    CHAIN chain(compile.get_netlist(), 6, "top|cluster_");
    ENGINE e(&compile);
    ASSERT_NE(e.api, nullptr);
    EXPERT_FLAGS::set_running(e.expert, POST_CLUSTERING_FSYN_FLOW, true);
    EXPECT_TRUE(icp(e.api, true, false, 1.0f, false, false, false));
    ASSERT_EQ(e.env->m_icp_calls.size(), 1u);
    EXPECT_TRUE(e.env->m_icp_calls[0].post_clustering);
    EXPECT_TRUE(e.env->m_progress.empty());
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveTimingRefresh, PostRoutingAnalysisRebuildsTheDelayCalculator) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(6, nullptr);
    CHAIN chain(compile.get_netlist(), 6, "top|routed_");
    ENGINE e(&compile);
    ASSERT_NE(e.timing, nullptr);
    ASSERT_TRUE(e.timing->refresh_tdb_netlist(false, true));
    e.env->m_calls.clear();
    e.env->m_tdc_init_flags.clear();
    e.timing->notify_fsyn_timing_that_analysis_was_performed();
    e.timing->run_post_routing_timing_analysis();
    EXPECT_EQ(e.env->m_calls, (std::vector<std::string>{"free_tdc_utility", "init_tdc_utility"}));
    EXPECT_EQ(e.env->m_tdc_init_flags.back(), (std::vector<bool>{true, false, false, true, true, true}));
    EXPECT_NE(e.timing->m_tdc_utility, nullptr);
    EXPECT_FALSE(e.timing->is_analysis_performed_by_host());  // it analysed itself
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveApiRefresh, FailedHostStepIsCountedAndWarnedForTimingOnlyCalls) {
    CFG_SCOPED_OVERRIDE qor("fsyn_dump_qor_stats", "on");
    CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
    for (bool do_icp : {false, true}) {
        MSG_CAPTURE capture;
        ruve_test::TRACE_CAPTURE trace;
        RUVE_HOST_COMPILE compile(6, nullptr);
        CHAIN chain(compile.get_netlist(), 6, "top|fail_");
        ENGINE e(&compile);
        ASSERT_NE(e.api, nullptr);
        ASSERT_NE(e.api->get_fsyn_qor_stat_mgr(), nullptr);
        RUVE_STATS stats;
        e.api->get_fsyn_stats_mgr()->set_current_stats(&stats);
        e.env->m_icp_status = 0;
        e.env->m_icp_time_1 = 3;
        e.env->m_icp_time_2 = 7;
        const int failures = RUVE_QOR_STAT_MGR::get_int_stat(RUVE_QOR_STAT_ICP_FAILURES);
        const double icp_time = RUVE_QOR_STAT_MGR::get_double_stat(RUVE_QOR_STAT_ICP_TIME);
        const double ta_time = RUVE_QOR_STAT_MGR::get_double_stat(RUVE_QOR_STAT_TIMING_ANALYSIS_TIME);
        const int total_before = e.api->m_total_icp_time;

        EXPECT_FALSE(icp(e.api, do_icp, false, 1.0f, true, false, false));
        EXPECT_EQ(trace.lines_starting_with("Warning: FSYN timing analysis failed").size(), do_icp ? 0u : 1u);
        EXPECT_EQ(stats.m_icp_failures.m_complete, 1);
        EXPECT_EQ(stats.m_icp_failures.m_restored, 1);
        const RUVE_STAT_PAIR<int>& calls = do_icp ? stats.m_icp_calls : stats.m_timing_analysis_calls;
        const RUVE_STAT_PAIR<int>& seconds = do_icp ? stats.m_icp_seconds : stats.m_timing_analysis_seconds;
        EXPECT_EQ(calls.m_complete, 1);
        EXPECT_EQ(calls.m_restored, 1);
        EXPECT_EQ(seconds.m_complete, 7);
        EXPECT_EQ(seconds.m_restored, 7);
        EXPECT_EQ(stats.m_post_icp_calls.m_complete, 0);
        EXPECT_EQ(RUVE_QOR_STAT_MGR::get_int_stat(RUVE_QOR_STAT_ICP_FAILURES), failures + 1);
        EXPECT_EQ(RUVE_QOR_STAT_MGR::get_double_stat(RUVE_QOR_STAT_ICP_TIME), icp_time + (do_icp ? 3.0 : 0.0));
        EXPECT_EQ(RUVE_QOR_STAT_MGR::get_double_stat(RUVE_QOR_STAT_TIMING_ANALYSIS_TIME),
                  ta_time + (do_icp ? 0.0 : 3.0));
        EXPECT_EQ(e.api->m_total_icp_time, total_before + 7);
        EXPECT_TRUE(e.env->m_icp_calls.back().end_of_flow);
        e.api->get_fsyn_stats_mgr()->set_current_stats(nullptr);
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

TEST(RuveApiRefresh, RoutingEstimateOnlyWithTheSwitchAndOutsideFamily27) {
    CFG_SCOPED_OVERRIDE routing("fsyn_use_routing_estimate", "on");
    for (int family : {6, 27}) {
        MSG_CAPTURE capture;
        RUVE_HOST_COMPILE compile(family, nullptr);
        CHAIN chain(compile.get_netlist(), family, "top|route_");
        ENGINE e(&compile);
        ASSERT_NE(e.api, nullptr);
        e.env->m_tdc_init_flags.clear();
        EXPECT_TRUE(icp(e.api, false, false, 1.0f, false, true, false));
        ASSERT_EQ(e.env->m_icp_calls.size(), 1u);
        EXPECT_EQ(e.env->m_icp_calls[0].use_routing_estimate, family != 27);
        // With the estimate, the delay calculator is rebuilt between the two refreshes.
        const std::vector<bool> rebuild = {true, false, false, true, true, true};
        const bool rebuilt = e.env->m_tdc_init_flags.size() == 3 && e.env->m_tdc_init_flags[1] == rebuild;
        EXPECT_EQ(rebuilt, family != 27) << family;
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

// ---------------------------------------------------------------------------
// Progress report, placer delays, drive strengths
// ---------------------------------------------------------------------------

TEST(RuveApiRefresh, ProgressReportChecksItsInputs) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(6, nullptr);
    ENGINE e(&compile);
    ASSERT_NE(e.api, nullptr);
    e.env->m_progress_start = 10;
    e.env->m_progress_end = 60;
    e.api->report_fitter_status(50);
    EXPECT_EQ(e.env->m_progress.back(), 35);
    e.api->report_fitter_status(101);
    EXPECT_EQ(capture.internal_error_count("(percent >= 0) && (percent <= 100)"), 1);
    EXPECT_EQ(e.env->m_progress.back(), 60);
    e.env->m_progress_start = -1;
    e.env->m_progress_end = -1;
    e.api->report_fitter_status(0);
    EXPECT_EQ(capture.internal_error_count("fsyn_start_perc != RUVE_OPEN"), 1);
    EXPECT_EQ(capture.internal_error_count("fsyn_end_perc != RUVE_OPEN"), 1);
    EXPECT_EQ(e.env->m_progress.back(), -1);
}

TEST(RuveApiPlacerDelay, ZeroBeforePlacementThenTheHostsSecondsInPicoseconds) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(6, nullptr);
    ENGINE e(&compile);
    ASSERT_NE(e.api, nullptr);
    e.env->set_raw_placer_delay(5e-9f);
    for (e_fsyn_flow flow : {SYN_EARLY_FSYN_FLOW, FIT_EARLY_FSYN_FLOW, POST_CLUSTERING_FSYN_FLOW,
                             CLUSTER_RETRY_FSYN_FLOW}) {
        EXPERT_FLAGS::set_running(e.expert, flow, true);
        EXPECT_EQ(e.api->get_placer_approximate_delay(0, 0, 9, 9, -1), 0) << flow;
        EXPECT_EQ(e.api->get_placer_approximate_delay(RUVE_LOC{1, 2, 0, -1}, RUVE_LOC{7, 8, 0, -1}, 5), 0) << flow;
        EXPECT_EQ(e.api->early_timing_dist_to_delay(123.0), 0);
        EXPECT_TRUE(capture.internal_errors().empty());
        EXPERT_FLAGS::set_running(e.expert, flow, false);
    }

    const struct {
        float seconds;
        int expected;
    } raw[] = {{50e-12f, 50}, {150e-12f, 150}, {250e-12f, 249}, {1.0f, 2147483647}, {0.0f, 0}};
    for (const auto& c : raw) {
        e.env->set_raw_placer_delay(c.seconds);
        EXPECT_EQ(e.api->get_placer_approximate_delay(0, 0, 1, 1, -1), c.expected) << c.seconds;
    }
    e.env->set_placer_delay_params(params_50_100());
    EXPECT_EQ(e.api->get_placer_approximate_delay(3, 3, 3, 3, -1), 50);
    EXPECT_EQ(e.api->get_placer_approximate_delay(RUVE_LOC{3, 3, 0, -1}, RUVE_LOC{4, 3, 0, -1}, -1), 150);
    EXPECT_EQ(e.api->get_placer_approximate_delay(3, 3, 5, 3, -1), 250);
    EXPECT_TRUE(capture.internal_errors().empty());

    e.env->set_raw_placer_delay(-1e-9f);
    EXPECT_LT(e.api->get_placer_approximate_delay(0, 0, 1, 1, -1), 0);
    EXPECT_EQ(capture.internal_error_count("delay_in_pico_seconds >= 0"), 1);
    e.env->reset_placer_delay();
    e.api->get_placer_approximate_delay(0, 0, 1, 1, 2);
    EXPECT_EQ(capture.internal_error_count("drive_strength == -1"), 1);
}

TEST(RuveApiPlacerDelay, Family27NeedsADriveStrength) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(27, nullptr);
    ENGINE e(&compile);
    ASSERT_NE(e.api, nullptr);
    tdc_get_accessories()->reset();  // no delay model of an earlier test: the family's distances
    EXPECT_EQ(e.api->get_placer_approximate_delay(2, 2, 8, 6, 1), PLDM::get_delay(27, 2, 2, 8, 6, 1));
    EXPECT_TRUE(capture.internal_errors().empty());
    e.api->get_placer_approximate_delay(2, 2, 8, 6, -1);
    EXPECT_EQ(capture.internal_error_count("drive_strength > -1"), 1);
}

// The delay models of the table below: the analyser's with none installed,
// the unit-delay preset, the built-in model of family 6, and two settings
// files (a nominal interconnect; family 12's distances).
struct IN_FORCE_CASE {
    const char* name;
    const char* settings;  // null: the preset; "": no model installed
    int fixed_ps, per_lab_ps;
};

const IN_FORCE_CASE IN_FORCE_CASES[] = {
    {"no model installed", "", 210, 165},
    {"unit-delay preset", nullptr, 0, 0},
    {"built-in model of family 6", "builtin", 210, 165},
    {"file: nominal interconnect", "name nominal\ninterconnect_nominal 300\ninterconnect_placed nominal\n", 300, 0},
    {"file: family 12 distances", "name distances\nfamily 12\ninterconnect_placed pldm\n", 260, 230},
};

// Installs the case's delay model in the analyser while alive (nothing for
// "no model installed"); the analyser's start state afterwards.
struct IN_FORCE {
    explicit IN_FORCE(const IN_FORCE_CASE& c) {
        tdc_get_accessories()->reset();
        if (!c.settings) {
            tdc_get_accessories()->set_delay_model(TDC_DELAY_MODEL::unit_delay());
        } else if (std::string(c.settings) == "builtin") {
            tdc_get_accessories()->set_delay_model(TDC_DELAY_MODEL::for_family(6));
        } else if (*c.settings) {
            TDC_DELAY_MODEL model;
            std::string error;
            EXPECT_TRUE(model.load_text(c.settings, c.name, &error)) << error;
            tdc_get_accessories()->set_delay_model(model);
        }
    }
    ~IN_FORCE() { tdc_get_accessories()->reset(); }
};

// Every distance delay of the stand-ins follows the delay model in force:
// the part model, the host's placer estimate and the router's wire delays;
// parameters a test sets itself win.
TEST(RuveApiPlacerDelay, PartModelPlacerEstimateAndRouterFollowTheDelayModelInForce) {
    for (const IN_FORCE_CASE& c : IN_FORCE_CASES) {
        MSG_CAPTURE capture;
        IN_FORCE in_force(c);
        RUVE_HOST_COMPILE compile(6, nullptr);
        ENGINE e(&compile);
        ASSERT_NE(e.api, nullptr);
        PLDM* pldm = e.api->get_pldm();
        ASSERT_NE(pldm, nullptr);
        const int expected = c.fixed_ps + c.per_lab_ps * 7;  // (1, 2) to (4, 6)
        EXPECT_EQ(pldm->get_point_to_point_delay(1, 2, 4, 6), expected) << c.name;
        EXPECT_EQ(pldm->get_point_to_point_delay(4, 6, 4, 6), c.fixed_ps) << c.name;
        EXPECT_EQ(e.api->get_placer_approximate_delay(1, 2, 4, 6, -1), expected) << c.name;
        EXPECT_EQ(PLDM::get_delay(RUVE_HOST_ROUTER::get_compile_params(pldm), 1, 2, 4, 6), expected) << c.name;
        // Without a part model: the model in force, else the suite's defaults.
        const bool no_model = c.settings && !*c.settings;
        EXPECT_EQ(PLDM::get_delay(RUVE_HOST_ROUTER::get_compile_params(nullptr), 1, 2, 4, 6),
                  no_model ? 50 + 100 * 7 : expected)
            << c.name;

        pldm->set_params(params_50_100());
        e.env->set_placer_delay_params(params_50_100());
        EXPECT_EQ(pldm->get_point_to_point_delay(1, 2, 4, 6), 750) << c.name;
        EXPECT_EQ(e.api->get_placer_approximate_delay(1, 2, 4, 6, -1), 750) << c.name;
        EXPECT_EQ(PLDM::get_delay(RUVE_HOST_ROUTER::get_compile_params(pldm), 1, 2, 4, 6), 750) << c.name;
        EXPECT_TRUE(capture.internal_errors().empty()) << c.name;
    }
}

// Family 27's placer estimate keeps its drive strength under a model with
// distances and has no interconnect under the preset.
TEST(RuveApiPlacerDelay, Family27DriveStrengthUnderTheDelayModelInForce) {
    for (const IN_FORCE_CASE& c : {IN_FORCE_CASES[0], IN_FORCE_CASES[1]}) {
        MSG_CAPTURE capture;
        IN_FORCE in_force(c);
        RUVE_HOST_COMPILE compile(27, nullptr);
        ENGINE e(&compile);
        ASSERT_NE(e.api, nullptr);
        EXPECT_EQ(e.api->get_placer_approximate_delay(2, 2, 8, 6, 1), c.settings ? PLDM::get_delay(27, 2, 2, 8, 6, 1) : 0)
            << c.name;
        EXPECT_TRUE(capture.internal_errors().empty()) << c.name;
    }
}

// One environment answers across changes of what is in force: every change
// between two estimates (a model installed, replaced for a timing setup and
// back, the query removed and installed again, the host's own parameters)
// shows in the very next estimate, and an estimate repeated without a change
// answers alike.
struct IN_FORCE_STEP {
    const char* name;
    void (*change)(RUVE_HOST_ENV* env, CDB_ATOM_NETLIST* netlist);
    int fixed_ps, per_lab_ps;
};

void install_nominal_300(RUVE_HOST_ENV*, CDB_ATOM_NETLIST*) {
    TDC_DELAY_MODEL model;
    std::string error;
    EXPECT_TRUE(model.load_text("name nominal\ninterconnect_nominal 300\ninterconnect_placed nominal\n", "nominal",
                                &error))
        << error;
    tdc_get_accessories()->set_delay_model(model);
}

PLDM::PARAMS_QUERY g_removed_query = nullptr;

const IN_FORCE_STEP IN_FORCE_STEPS[] = {
    {"no model installed", [](RUVE_HOST_ENV*, CDB_ATOM_NETLIST*) { tdc_get_accessories()->reset(); }, 210, 165},
    {"unit-delay preset",
     [](RUVE_HOST_ENV*, CDB_ATOM_NETLIST*) {
         tdc_get_accessories()->set_delay_model(TDC_DELAY_MODEL::unit_delay());
     },
     0, 0},
    {"timing setup: the netlist family's model",
     [](RUVE_HOST_ENV*, CDB_ATOM_NETLIST* netlist) {
         EXPECT_TRUE(tdc_get_accessories()->setup_timing(nullptr, netlist, TDC_SETUP_SETTINGS(), 0));
     },
     210, 165},
    {"setup finished: the preset again", [](RUVE_HOST_ENV*, CDB_ATOM_NETLIST*) { tdc_get_accessories()->finish(); },
     0, 0},
    {"a settings file replaces the preset", install_nominal_300, 300, 0},
    {"query removed: the family's",
     [](RUVE_HOST_ENV*, CDB_ATOM_NETLIST*) {
         g_removed_query = PLDM::get_params_query();
         PLDM::set_params_query(nullptr);
     },
     210, 165},
    {"query installed again", [](RUVE_HOST_ENV*, CDB_ATOM_NETLIST*) { PLDM::set_params_query(g_removed_query); },
     300, 0},
    {"the host's own parameters",
     [](RUVE_HOST_ENV* env, CDB_ATOM_NETLIST*) { env->set_placer_delay_params(params_50_100()); }, 50, 100},
    {"another model under the host's own parameters",
     [](RUVE_HOST_ENV*, CDB_ATOM_NETLIST*) {
         tdc_get_accessories()->set_delay_model(TDC_DELAY_MODEL::unit_delay());
     },
     50, 100},
    {"back to the model in force", [](RUVE_HOST_ENV* env, CDB_ATOM_NETLIST*) { env->reset_placer_delay(); }, 0, 0},
    {"analyser reset", [](RUVE_HOST_ENV*, CDB_ATOM_NETLIST*) { tdc_get_accessories()->reset(); }, 210, 165},
};

TEST(RuveApiPlacerDelay, EveryChangeInForceShowsInTheNextEstimate) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(6, nullptr);
    CHAIN chain(compile.get_netlist(), 6, "top|inforce_");
    ENGINE e(&compile);
    ASSERT_NE(e.api, nullptr);
    // The analyser's query, installed with its accessories.
    tdc_get_accessories();
    const PLDM::PARAMS_QUERY query = PLDM::get_params_query();
    ASSERT_NE(query, nullptr);
    for (const IN_FORCE_STEP& step : IN_FORCE_STEPS) {
        step.change(e.env, compile.get_netlist());
        const int expected = step.fixed_ps + step.per_lab_ps * 7;  // (1, 2) to (4, 6)
        EXPECT_EQ(e.api->get_placer_approximate_delay(1, 2, 4, 6, -1), expected) << step.name;
        EXPECT_EQ(e.api->get_placer_approximate_delay(1, 2, 4, 6, -1), expected) << step.name << " (again)";
        EXPECT_EQ(e.api->get_placer_approximate_delay(4, 6, 4, 6, -1), step.fixed_ps) << step.name;
    }
    PLDM::set_params_query(query);
    tdc_get_accessories()->reset();
    EXPECT_TRUE(capture.internal_errors().empty());
}

// The back-annotated estimate of a placed connection is the part model's
// delay: none under the preset, the model's distances otherwise.
TEST(RuveApiPlacerDelay, BackAnnotatedEstimatesFollowTheDelayModelInForce) {
    for (const IN_FORCE_CASE& c : IN_FORCE_CASES) {
        MSG_CAPTURE capture;
        IN_FORCE in_force(c);
        RUVE_HOST_COMPILE compile(6, nullptr);
        CHAIN chain(compile.get_netlist(), 6, "top|ba_");
        ENGINE e(&compile);
        ASSERT_NE(e.timing, nullptr);
        e.api->init_chip_map(0);
        e.api->get_fsyn_chip_map()->set_node_location(chain.first->get_id(), RUVE_LOC{1, 2, 0, -1});
        e.api->get_fsyn_chip_map()->set_node_location(chain.lut->get_id(), RUVE_LOC{4, 6, 0, -1});
        e.timing->late_fsyn_timing_analysis_by_pelk();
        const auto it = e.timing->get_ba_delays().find(chain.into_lut);
        ASSERT_NE(it, e.timing->get_ba_delays().end()) << c.name;
        EXPECT_EQ(it->second.m_delay, c.fixed_ps + c.per_lab_ps * 7) << c.name;
        EXPECT_TRUE(capture.internal_errors().empty()) << c.name;
    }
}

TEST(RuveApiDriveStrength, Family27ReadsTheCellRecordOthersHaveNone) {
    MSG_CAPTURE capture;
    {
        RUVE_HOST_COMPILE compile(6, nullptr);
        CDB_ATOM_NODE* lut = make_comb(compile.get_netlist(), 6, "top|ds6");
        ENGINE e(&compile);
        ASSERT_NE(e.api, nullptr);
        EXPECT_EQ(e.api->get_node_drive_strength(lut), -1);
        EXPECT_EQ(e.api->get_oterm_drive_strength(lut->get_output_term_by_type(DB_COMB_OUT)), -1);
    }
    RUVE_HOST_COMPILE compile(27, nullptr);
    CDB_ATOM_NODE* lut = make_comb(compile.get_netlist(), 27, "top|ds27");
    ENGINE e(&compile);
    ASSERT_NE(e.api, nullptr);
    DEV_MX_INFO* mx = e.api->get_device_mx_info();
    ASSERT_NE(mx, nullptr);
    const int lut4_d2 = 3 * 3 + 2;  // a 4-input LUT cell of drive strength 2
    ASSERT_EQ(mx->get_cell_record_type(lut4_d2), 0);
    e.api->set_mx_id(lut, lut4_d2);
    EXPECT_EQ(e.api->get_node_drive_strength(lut), 2);
    ASSERT_TRUE(mx->set_record_type(lut4_d2, 1));
    EXPECT_EQ(e.api->get_node_drive_strength(lut), 0);
    ASSERT_TRUE(mx->set_record_type(lut4_d2, 0));

    CDB_ATOM_OTERM* out = lut->get_output_term_by_type(DB_COMB_OUT);
    e.env->set_drive_strength(out, 3);
    EXPECT_EQ(e.api->get_oterm_drive_strength(out), 3);
    EXPECT_TRUE(capture.internal_errors().empty());
    EXPECT_EQ(e.api->get_node_drive_strength(nullptr), -1);
    EXPECT_EQ(e.api->get_oterm_drive_strength(nullptr), -1);
    EXPECT_EQ(capture.internal_error_count("node"), 1);
    EXPECT_EQ(capture.internal_error_count("oterm"), 1);
}

// ---------------------------------------------------------------------------
// Weighted slack-ratio difference and timing stability
// ---------------------------------------------------------------------------

TEST(RuveApiStability, WeightedAverageOfSlackRatioMoves) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(13, nullptr);
    CHAIN chain(compile.get_netlist(), 13, "top|sr_");
    ENGINE e(&compile);
    ASSERT_NE(e.timing, nullptr);
    ASSERT_TRUE(e.timing->refresh_tdb_netlist(false, true));
    std::vector<TDB_EDGE*> edges;
    for (TDB_EDGE* edge : *e.timing->get_tdb_netlist()->get_vec_of_edges())
        if (edge && edge->is_for_tdc()) edges.push_back(edge);
    TDB_EDGE* a = edge_into(e.timing, chain.into_lut);
    TDB_EDGE* b = edge_into(e.timing, chain.into_last);
    ASSERT_TRUE(a && b);
    const auto set_all = [&edges](float ratio) {
        for (TDB_EDGE* edge : edges) edge->set_slack_ratio(ratio);
    };

    VTL_HASH<CDB_ATOM_ITERM*, double> table;
    set_all(1.0f);
    a->set_slack_ratio(0.2f);
    b->set_slack_ratio(0.5f);
    e.api->populate_weighted_avg_sr_diff_hash(table);
    int terms = 0;
    for (CDB_ATOM_NODE* node : *compile.get_netlist())
        for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) terms += iterm != nullptr;
    EXPECT_EQ(static_cast<int>(table.size()), terms);
    EXPECT_NEAR(table[chain.into_lut], 0.2, 1e-6);

    // Identical ratios, not all 1.0: no move.
    EXPECT_NEAR(e.api->get_weighted_avg_sr_diff(table), 0.0, 1e-12);
    // (old 0.2, new 0.6) and (0.5, 0.5): 0.8^8 x 0.4 / (0.8^8 + 0.5^8).
    a->set_slack_ratio(0.6f);
    EXPECT_NEAR(e.api->get_weighted_avg_sr_diff(table), 0.0671088640 / 0.1716784100, 1e-6);

    // Every weight 0: 0/0.
    set_all(1.0f);
    e.api->populate_weighted_avg_sr_diff_hash(table);
    EXPECT_TRUE(std::isnan(e.api->get_weighted_avg_sr_diff(table)));
    // A term the table does not know counts with an old ratio of 0.0.
    VTL_HASH<CDB_ATOM_ITERM*, double> empty;
    EXPECT_NEAR(e.api->get_weighted_avg_sr_diff(empty), 1.0, 1e-12);
    EXPECT_EQ(static_cast<int>(empty.size()), terms);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// The measure of a compile of four clocked chains with `seed`.
double stability_of(int seed, int* lines) {
    CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
    ruve_test::TRACE_CAPTURE trace;
    RUVE_HOST_COMPILE compile(6, nullptr);
    for (int i = 0; i < 4; ++i) CHAIN(compile.get_netlist(), 6, "top|st" + std::to_string(i) + "_");
    tdc_get_accessories()->get_clock_requirements().set_default_period(1400);
    RUVE_HOST_ENV* env = compile.create_env();
    env->m_seed = seed;
    RUVE_API* api = api_of(env);
    if (!api) return -1.0;
    api->m_random_state = static_cast<uint64_t>(static_cast<int64_t>(seed));
    api->get_fsyn_timing()->refresh_tdb_netlist(false, true);
    api->get_fsyn_timing()->perform_timing_analysis();
    const double stability = api->get_timing_stability();
    *lines = static_cast<int>(trace.lines_starting_with("CTO: CIRCUIT CHARACTERISTIC S_W_AVG_SR_DIFF = ").size() +
                              trace.lines_starting_with("CTO: CIRCUIT CHARACTERISTIC AVG_S_W_AVG_SR_DIFF = ").size());
    tdc_get_accessories()->get_clock_requirements().clear();
    return stability;
}

TEST(RuveApiStability, RepeatableForASeedAndMovedByAnother) {
    MSG_CAPTURE capture;
    int lines = 0;
    const double first = stability_of(3, &lines);
    EXPECT_EQ(lines, 5);
    EXPECT_TRUE(std::isfinite(first));
    EXPECT_GT(first, 0.0);
    EXPECT_EQ(stability_of(3, &lines), first);
    EXPECT_NE(stability_of(4, &lines), first);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveApiRefresh, TimingAnalysisCountIsProcessWide) {
    const int saved = RUVE_API::get_num_timing_anals();
    RUVE_API::set_num_timing_anals_for_testing(7);
    {
        RUVE_HOST_COMPILE compile(6, nullptr);
        ENGINE e(&compile);
        ASSERT_NE(e.api, nullptr);
        icp(e.api, false, false, 1.0f, false, false, false);
    }
    RUVE_HOST_COMPILE compile(6, nullptr);
    ENGINE e(&compile);  // a new engine does not reset the count
    EXPECT_EQ(RUVE_API::get_num_timing_anals(), 8);
    RUVE_API::set_num_timing_anals_for_testing(saved);
}

}  // namespace

// ---------------------------------------------------------------------------
// A benchmark netlist
// ---------------------------------------------------------------------------

namespace {

// Refresh, one analysis, then the stability measure of `path` for `family`.
double bench_stability(const std::string& path, int family, int seed, double* fom) {
    BLIF_ERROR error;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = blif_import_file(path, family, &error);
    if (!netlist) {
        ADD_FAILURE() << error.to_string();
        return -1.0;
    }
    RUVE_HOST_COMPILE compile(family, netlist.release());
    RUVE_HOST_ENV* env = compile.create_env();
    RUVE_API* api = api_of(env);
    if (!api) return -1.0;
    api->m_random_state = static_cast<uint64_t>(static_cast<int64_t>(seed));
    RUVE_TIMING* timing = api->get_fsyn_timing();
    EXPECT_TRUE(timing->refresh_tdb_netlist(false, true));
    timing->annotate_estimated_delays_on_tdb(false, api->use_locked_location_estimates());
    *fom = timing->get_figure_of_merit(false);
    return api->get_timing_stability();
}

}  // namespace

TEST(RuveApiStability, FriscIsRepeatableForASeed) {
    PHYSOPT_REQUIRE_BENCH_FILE(path, "mcnc_frisc_k4.blif.gz");
    MSG_CAPTURE capture;
    double fom[3];
    const double first = bench_stability(path, 6, 3, &fom[0]);
    EXPECT_TRUE(std::isfinite(first));
    EXPECT_GT(first, 0.0);
    EXPECT_LT(first, 1.0);
    EXPECT_EQ(bench_stability(path, 6, 3, &fom[1]), first);
    EXPECT_NE(bench_stability(path, 6, 4, &fom[2]), first);
    // The unperturbed analysis does not depend on the seed.
    EXPECT_EQ(fom[0], fom[1]);
    EXPECT_EQ(fom[0], fom[2]);
    EXPECT_TRUE(capture.internal_errors().empty());
}
