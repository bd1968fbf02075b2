// The timing layer: slack-ratio remappings, guard band, figure of merit,
// modes and flows, snapshots, smart tainting and the refresh rows, the early
// delay model, adjustment-factor keys, the delay file, the histogram and the
// cell and path delay queries, on small inline netlists.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_table_timing_model.h"
#include "db/ruve/ruve_timing.h"
#include "db/ruve/ruve_timing_ite.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"
#include "suite/tolma/tolma.h"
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

// ---------------------------------------------------------------------------
// Core: remappings, guard band, figure of merit, modes
// ---------------------------------------------------------------------------

struct RATIO_CASE {
    // Device family code handed to the host compile; it selects the remapping curve.
    int family;
    // Sets the flag of the early fitter flow, which puts the quadratic map 0.2098 r^2 + 0.7818 r
    // in front of the family's own map. For r = 0.5 that gives 0.05245 + 0.3909 = 0.44335.
    bool early_flow;
    // The ratio written straight onto the edge, before any remapping. Values outside 0 to 1 are
    // allowed, so that clamping can be checked.
    float raw;
    // What the query must return for the raw ratio, within 1e-6.
    double expected;
};

// The family 6 rows lie on two straight pieces that meet at 0.1: below it the ratio is multiplied
// by 1.25 (0.05 gives 0.0625), above it it becomes (r - 0.1) / 0.9 * 0.875 + 0.125, so 0.55 gives
// 0.4375 + 0.125 = 0.5625. The family 12 rows leave the ratio alone outside the early flow, and
// the family 27 rows show the clamp at both ends.
const RATIO_CASE RATIO_CASES[] = {
    {6, false, 0.05f, 0.0625},  {6, false, 0.1f, 0.125},   {6, false, 0.55f, 0.5625}, {6, false, 1.0f, 1.0},
    {12, false, 0.05f, 0.05},   {12, false, 0.55f, 0.55},  {12, true, 0.5f, 0.44335},
    // 0.44335 through the X = 0.1 map.
    {6, true, 0.5f, (0.44335 - 0.1) / 0.9 * 0.875 + 0.125}, {27, false, -0.5f, 0.0}, {27, false, 1.5f, 1.0},
};

// The single query remaps by family and flow; a walk's reader answers and
// counts as the single query does: for a term asked the first time, asked
// again, and after its edge's ratio changed.
TEST(RuveTimingCore, SlackRatiosAreRemappedByFamilyAndFlow) {
    // Each row gets its own compile, netlist and engine, so neither a flow flag nor an edge value
    // from one row can reach the next.
    for (const RATIO_CASE& c : RATIO_CASES) {
        // Constructed ahead of the compile and the engine, so internal errors raised while those
        // are built are captured as well.
        MSG_CAPTURE capture;
        RUVE_HOST_COMPILE compile(c.family, nullptr);
        CHAIN chain(compile.get_netlist(), c.family, "top|ratio_");
        ENGINE e(&compile);
        ASSERT_NE(e.timing, nullptr);
        ASSERT_TRUE(e.timing->refresh_tdb_netlist(false, true));
        e.timing->perform_timing_analysis();
        // The flag goes on after the analysis, so the early flow can affect the queries here but
        // not the analysis that has already run.
        e.flow(FIT_EARLY_FSYN_FLOW, c.early_flow);
        TDB_EDGE* edge = edge_into(e.timing, chain.into_last);
        ASSERT_NE(edge, nullptr);
        // Written after the analysis, which would otherwise replace the value with a computed
        // ratio.
        edge->set_slack_ratio(c.raw);
        TDC_UTILITY* utility = e.timing->m_tdc_utility;
        ASSERT_NE(utility, nullptr);
        // One reader lives through all three passes, so the second and third passes meet whatever
        // it kept from the first.
        RUVE_TIMING::SLACK_RATIO_READER reader(e.timing);
        // Pass 0 asks for the first time, pass 1 repeats the question with nothing changed, and
        // pass 2 asks after the edge has a new ratio.
        for (int pass = 0; pass < 3; ++pass) {
            // The halved ratio has no expected value in the table, so pass 2 checks only that the
            // reader agrees with the single query. A reader that went on serving its earlier
            // answer would fail here.
            if (pass == 2) edge->set_slack_ratio(c.raw / 2);
            const int start = utility->get_slack_ratio_calls();
            const double read = reader.get(chain.into_last);
            // The counter is read before the single query runs, so this difference holds the
            // reader's share alone.
            const int by_reader = utility->get_slack_ratio_calls() - start;
            const double asked = e.timing->get_slack_ratio_of_connection(chain.into_last);
            // Exact equality is intended: both paths must go through the same arithmetic, not
            // merely come close.
            EXPECT_EQ(read, asked) << c.family << " " << c.raw << " pass " << pass;
            // The count goes up by one even when the question is a repeat, so a reader that reuses
            // an answer still has to account for the call.
            EXPECT_EQ(by_reader, 1) << c.family << " pass " << pass;
            // One call from the reader and one from the single query; more would mean that one of
            // them asks the utility twice.
            EXPECT_EQ(utility->get_slack_ratio_calls() - start, 2) << c.family << " pass " << pass;
            if (pass < 2) {
                EXPECT_NEAR(read, c.expected, 1e-6) << c.family << " " << c.raw;
            }
        }
        // Undoes the halving of pass 2, so the single query can be compared with the table value
        // once more.
        edge->set_slack_ratio(c.raw);
        EXPECT_NEAR(e.timing->get_slack_ratio_of_connection(chain.into_last), c.expected, 1e-6)
            << c.family << " " << c.raw;
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

// The guard band is read twice on the same engine, before and after the late flow flag is set, so
// it has to be worked out from the flag at each call and not fixed when the engine is made.
TEST(RuveTimingCore, GuardBandByFamilyAndLateFlow) {
    struct CASE {
        int family;
        // The expected guard band with the late flow running, then without it.
        int late, otherwise;
    } cases[] = {{6, 500, 2500}, {27, 1500, 2500}, {51, 1500, 5000}, {12, 500, 2500}};
    for (const CASE& c : cases) {
        MSG_CAPTURE capture;
        RUVE_HOST_COMPILE compile(c.family, nullptr);
        ENGINE e(&compile);
        ASSERT_NE(e.timing, nullptr);
        EXPECT_EQ(e.timing->get_absolute_guardband_slack(), c.otherwise) << c.family;
        // No analysis or refresh follows: the flag alone must change the answer.
        e.flow(LATE_FSYN_FLOW, true);
        EXPECT_EQ(e.timing->get_absolute_guardband_slack(), c.late) << c.family;
    }
    // A family the engine has no expert for: no flow runs.
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(7, nullptr);
    // A null expert leaves no object that could say a flow is running, and the guard band must
    // still come back as the plain default of 10000.
    RUVE_API api(nullptr, compile.create_env());
    EXPECT_EQ(api.get_fsyn_timing()->get_absolute_guardband_slack(), 10000);
    // The same family beside another family's expert, whose late flow runs.
    RUVE_HOST_COMPILE lender(6, nullptr);
    ENGINE e(&lender);
    RUVE_HOST_COMPILE unsupported(7, nullptr);
    // The family comes from the environment and the running flows from the expert passed in, so
    // the two can disagree here: family 7 with the flow flags of a family 6 engine.
    RUVE_API borrowing(e.expert, unsupported.create_env());
    ASSERT_EQ(borrowing.get_base_family_code(), 7);
    EXPECT_EQ(borrowing.get_fsyn_timing()->get_absolute_guardband_slack(), 10000);
    e.flow(LATE_FSYN_FLOW, true);
    // The late value for a family without its own entry is 5000, not the 500 that family 6, the
    // owner of the expert, would give.
    EXPECT_EQ(borrowing.get_fsyn_timing()->get_absolute_guardband_slack(), 5000);
}

// The first register drives two inputs of the LUT, so its output term has two fanout edges with
// separate ratios. The query on an output term must take the more critical one, here min(0.7, 0.3)
// = 0.3. Family 12 has no remapping outside the early flow, so the raw values can be compared
// directly.
TEST(RuveTimingCore, OutputRatioIsTheSmallestOverTheFanouts) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(12, nullptr);
    CHAIN chain(compile.get_netlist(), 12, "top|fan_");
    ENGINE e(&compile);
    ASSERT_TRUE(e.timing->refresh_tdb_netlist(false, true));
    e.timing->perform_timing_analysis();
    edge_into(e.timing, chain.into_lut)->set_slack_ratio(0.7f);
    edge_into(e.timing, chain.into_lut_b)->set_slack_ratio(0.3f);
    CDB_ATOM_OTERM* r1_out = chain.first->get_output_term_by_type(DB_REG_OUT);
    EXPECT_NEAR(e.timing->get_slack_ratio_of_connection(r1_out), 0.3, 1e-6);
    // The cast picks the overload for output terms, since a bare nullptr would not say which one
    // is meant. A null term reads as 1.0, not critical, and raises no internal error.
    EXPECT_EQ(e.timing->get_slack_ratio_of_connection(static_cast<CDB_ATOM_OTERM*>(nullptr)), 1.0);
    // The last register drives nothing, so there is no edge to take a minimum over and the result
    // stays at 1.0.
    EXPECT_EQ(e.timing->get_slack_ratio_of_connection(chain.last->get_output_term_by_type(DB_REG_OUT)), 1.0);
    // The less critical sibling input of the LUT.
    EXPECT_EQ(e.timing->get_related_iterm_with_lower_crit(chain.into_lut_b), chain.into_lut);
    // This input already has the higher ratio, 0.7 against 0.3, so no sibling is less critical and
    // the answer is null.
    EXPECT_EQ(e.timing->get_related_iterm_with_lower_crit(chain.into_lut), nullptr);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// The figure of merit has three sources: the last analysis, the legacy calculation of the utility
// when the argument is true, and a restored snapshot, which overrides both. Call counters show
// which source answered, since the values alone could coincide.
TEST(RuveTimingCore, LegacyFigureOfMeritUntilASnapshotIsRestored) {
    CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
    MSG_CAPTURE capture;
    ruve_test::TRACE_CAPTURE trace;
    RUVE_HOST_COMPILE compile(12, nullptr);
    CHAIN chain(compile.get_netlist(), 12, "top|fom_");
    ENGINE e(&compile);
    ASSERT_TRUE(e.timing->refresh_tdb_netlist(false, true));
    e.timing->perform_timing_analysis();
    const int live = e.timing->get_figure_of_merit(false);
    EXPECT_EQ(live, static_cast<int>(tdc_get_accessories()->get_last_figure_of_merit()));
    // Taken before the next comparison, which causes two legacy calculations: one inside
    // get_figure_of_merit(true) and one made directly by the test.
    const int legacy_calls = e.timing->m_tdc_utility->get_legacy_fom_calls();
    EXPECT_EQ(e.timing->get_figure_of_merit(true), e.timing->m_tdc_utility->get_legacy_figure_of_merit());
    EXPECT_EQ(e.timing->m_tdc_utility->get_legacy_fom_calls(), legacy_calls + 2);
    // The direct call on the utility writes no such line; only the route through the timing object
    // announces the legacy figure.
    EXPECT_EQ(trace.lines_starting_with("Using LEGACY FOM").size(), 1u);

    e.timing->save_timing_snapshot();
    e.timing->restore_timing_snapshot(0);
    // Counted after the restore, so queries made by saving and restoring are left out and only the
    // next read is measured.
    const int calls = e.timing->m_tdc_utility->get_query_calls();
    EXPECT_EQ(e.timing->get_figure_of_merit(true), live);  // the snapshot wins over the argument
    // An unchanged count proves that the figure came out of the snapshot and not from a fresh
    // query that happened to give the same number.
    EXPECT_EQ(e.timing->m_tdc_utility->get_query_calls(), calls);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// First checks that an analysis runs only after an update was flagged, then follows the timing
// mode through the start and end of the early fitter flow. The estimator object exists between
// on_flow_start and on_flow_end, and the default mode resolves to it for that time.
TEST(RuveTimingCore, AnalysisOnlyWhenRequiredAndModesFollowTheFlows) {
    CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
    MSG_CAPTURE capture;
    ruve_test::TRACE_CAPTURE trace;
    RUVE_HOST_COMPILE compile(6, nullptr);
    CHAIN chain(compile.get_netlist(), 6, "top|mode_");
    ENGINE e(&compile);
    ASSERT_TRUE(e.timing->refresh_tdb_netlist(false, true));
    e.timing->perform_timing_analysis();
    // Each analysis writes one parameter line to the trace, so the number of these lines serves as
    // the analysis counter.
    const size_t analyses = trace.lines_starting_with("TAN Parameters:").size();
    e.timing->perform_timing_analysis_if_required(true);
    EXPECT_EQ(trace.lines_starting_with("TAN Parameters:").size(), analyses);
    e.timing->flag_need_timing_update(false);
    e.timing->perform_timing_analysis_if_required(false);
    EXPECT_EQ(trace.lines_starting_with("TAN Parameters:").size(), analyses + 1);
    // The analysis clears the request, otherwise the next conditional call would run it again.
    EXPECT_FALSE(e.timing->get_need_timing_update());

    // Family 6 turns the estimator on; the early flow runs in the fitter.
    ASSERT_TRUE(e.expert->use_tolma());
    // Two separate steps: this sets the running flag on the expert, and on_flow_start then makes
    // the timing layer react to it by creating the estimator and switching the mode.
    e.flow(FIT_EARLY_FSYN_FLOW, true);
    e.timing->on_flow_start(FIT_EARLY_FSYN_FLOW);
    EXPECT_EQ(e.timing->get_timing_mode(), RUVE_TIMING_MODE_TOLMA);
    ASSERT_NE(e.timing->get_tolma(), nullptr);
    // The return value tells whether the mode changed. A change also forces the next refresh to be
    // full, because the data of the newly chosen engine may not match the netlist.
    EXPECT_TRUE(e.timing->set_timing_mode(RUVE_TIMING_MODE_TDC));
    EXPECT_TRUE(e.timing->get_next_refresh_must_be_full());
    // DEFAULT is not a mode of its own: it resolves to the estimator during this flow, so the call
    // counts as a change from TDC and returns true.
    EXPECT_TRUE(e.timing->set_timing_mode(RUVE_TIMING_MODE_DEFAULT));
    EXPECT_EQ(e.timing->get_timing_mode(), RUVE_TIMING_MODE_TOLMA);
    // DEFAULT resolves to the mode already in force, so nothing changes and the result is false.
    EXPECT_FALSE(e.timing->set_timing_mode(RUVE_TIMING_MODE_DEFAULT));

    // TOLMA answers, with the early-flow map only.
    e.timing->refresh_tdb_netlist(true, true);
    e.timing->perform_timing_analysis();
    // Asked straight from the estimator, hence not remapped. The quadratic below must be the whole
    // conversion; adding the two-piece map of family 6 would break the 1e-9 tolerance.
    const double raw = e.timing->get_tolma()->get_slack_ratio_of_connection(chain.into_last);
    EXPECT_NEAR(e.timing->get_slack_ratio_of_connection(chain.into_last), 0.2098 * raw * raw + 0.7818 * raw, 1e-9);
    EXPECT_EQ(e.timing->get_figure_of_merit(false), e.timing->get_tolma()->get_figure_of_merit());

    e.timing->on_flow_start(FIT_EARLY_FSYN_FLOW);  // no end in between
    // A second start with the estimator still alive is reported once, and the engine carries on,
    // as the checks on the flow end below show.
    EXPECT_EQ(capture.internal_error_count("m_tolma == NULL"), 1);

    // Counted just before the flow ends, to show that leaving the estimator taints the whole
    // netlist exactly once for the host's own analyser.
    const int forced = e.env->count_calls("taint_all");
    e.timing->on_flow_end(FIT_EARLY_FSYN_FLOW);
    EXPECT_EQ(e.timing->get_tolma(), nullptr);
    EXPECT_EQ(e.timing->get_timing_mode(), RUVE_TIMING_MODE_TDC);
    EXPECT_EQ(e.env->count_calls("taint_all"), forced + 1);
    // The third entry is true, as in the other full, non-incremental refreshes checked in these
    // tests.
    EXPECT_EQ(e.env->m_tdc_init_flags.back(), (std::vector<bool>{false, false, true, true, true, true}));
    // The flow flag set on the expert above is still on, yet DEFAULT now resolves to TDC, because
    // on_flow_end has already run.
    e.timing->set_timing_mode(RUVE_TIMING_MODE_DEFAULT);
    EXPECT_EQ(e.timing->get_timing_mode(), RUVE_TIMING_MODE_TDC);
    // The repeated start is the single error of the whole test; the mode changes and the flow end
    // add none.
    EXPECT_EQ(capture.internal_errors().size(), 1u);
}

// The incremental estimator must be switched on, must see one full analysis, and only then may
// estimate from marks. The test goes through these steps in order and also takes the two wrong
// turns, each of which is reported and leaves the engine usable.
TEST(RuveTimingCore, IncrementalEstimatorRunsFullThenEstimatesAndRecordsMarks) {
    // With smart tainting off, a marked connection marks its end atoms at once instead of waiting
    // for the refresh, so the sets can be inspected right after the calls.
    CFG_SCOPED_OVERRIDE smart("fsyn_use_smart_tainting", "off");
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(27, nullptr);
    CHAIN chain(compile.get_netlist(), 27, "top|ite_");
    ENGINE e(&compile);
    ASSERT_TRUE(e.timing->refresh_tdb_netlist(false, true));
    e.timing->perform_itest_timing_estimation();  // the estimator is off
    EXPECT_EQ(capture.internal_error_count("m_use_itest"), 1);
    e.timing->set_use_incremental_timing_estimation(true);
    // A borrowed pointer: the timing object drops the estimator when it is switched off further
    // down, so it must not be used after that.
    RUVE_TIMING_ITE* ite = e.timing->get_itest();
    ASSERT_NE(ite, nullptr);
    e.timing->perform_itest_timing_estimation();  // before any full analysis
    EXPECT_EQ(capture.internal_error_count("m_itest_done_full_timing_analysis"), 1);
    e.timing->flag_need_timing_update(true);  // as the driver does when it switches the estimator on
    e.timing->perform_timing_analysis_if_required(false);  // a full analysis
    // While the estimator is on, the figure of merit is read from it, cut to an integer, and not
    // from the last host analysis.
    EXPECT_EQ(e.timing->get_figure_of_merit(false), static_cast<int>(ite->m_figure_of_merit));
    // The second argument says that the atom is being deleted, which puts it in the deleted set
    // and not in the marked one.
    e.timing->mark_node_for_incremental_rebuild(chain.lut, true);
    // The LUT is the source of this connection and is already deleted, so of the two ends only the
    // last register can join the marked set.
    e.timing->mark_edge_for_incremental_rebuild(chain.into_last, true);
    // The LUT is deleted; its later marks are "not marking" marks, so the
    // marked set holds the last cell only.
    EXPECT_EQ(ite->get_marked_atoms().size(), 1u);
    EXPECT_TRUE(ite->get_marked_atoms().exists(chain.last->get_id()));
    EXPECT_EQ(ite->get_deleted_atoms().size(), 1u);
    EXPECT_TRUE(ite->get_deleted_atoms().exists(chain.lut->get_id()));
    e.timing->perform_timing_analysis_if_required(false);  // valid, marks: an estimation
    // The estimation consumes both sets; leftovers would be worked on again at the next call.
    EXPECT_TRUE(ite->get_marked_atoms().empty());
    EXPECT_TRUE(ite->get_deleted_atoms().empty());
    EXPECT_FALSE(e.timing->get_need_timing_update());
    // A null atom is reported and otherwise ignored.
    ite->mark_node_for_analysis(nullptr, false);
    EXPECT_EQ(capture.internal_error_count("node != NULL"), 1);
    e.timing->set_use_incremental_timing_estimation(false);
    EXPECT_EQ(e.timing->get_itest(), nullptr);
    // One error each for the estimate with the estimator off, the estimate before a full analysis,
    // and the null atom.
    EXPECT_EQ(capture.internal_errors().size(), 3u);
}

// The late flow analyses with its own parameter values, but these go into a copy. The shared block
// belongs to the accessories and outlives this test, so an override written there would leak into
// later analyses.
TEST(RuveTimingCore, LateFlowOverridesTheParameterCopyOnly) {
    CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
    MSG_CAPTURE capture;
    ruve_test::TRACE_CAPTURE trace;
    RUVE_HOST_COMPILE compile(27, nullptr);
    CHAIN chain(compile.get_netlist(), 27, "top|tan_");
    ENGINE e(&compile);
    ASSERT_TRUE(e.timing->refresh_tdb_netlist(false, true));
    // A reference, so the edits below change the shared block itself.
    TDC_PARAMETERS& block = tdc_get_accessories()->get_parameters();
    // A copy by value, kept so that the shared block can be put back at the end.
    const TDC_PARAMETERS saved = block;
    // A value set by the test that must show up in the trace: parameters which the late flow does
    // not override still come from the block.
    block.p8 = 7;
    // A null name must be printable; the expected line ends in None.
    block.name = nullptr;
    e.flow(LATE_FSYN_FLOW, true);
    e.timing->perform_timing_analysis();
    EXPECT_EQ(trace.lines_starting_with("TAN Parameters:").back(),
              "TAN Parameters: 350 350, 0.16 0.16, 7 0, 0 0, 0, 0, 0, 0, 1, 0, 0, None");
    EXPECT_EQ(block.p0, saved.p0);  // the block itself is untouched
    // Puts back the edited fields, since the block is shared with whatever test runs next in this
    // process.
    block = saved;
    EXPECT_TRUE(capture.internal_errors().empty());
}

// ---------------------------------------------------------------------------
// Snapshots
// ---------------------------------------------------------------------------

TEST(RuveTimingSnapshot, RestoredValuesWithoutTheHostUntilTheNextAnalysis) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(6, nullptr);
    CHAIN chain(compile.get_netlist(), 6, "top|snap_");
    ENGINE e(&compile);
    ASSERT_TRUE(e.timing->refresh_tdb_netlist(false, true));
    e.timing->perform_timing_analysis();
    // The slack and the ratio are set by hand to values that the analysis of this small netlist is
    // not expected to produce, so a later match can come only from the snapshot.
    edge_into(e.timing, chain.into_last)->set_slack(-321);
    edge_into(e.timing, chain.into_last)->set_slack_ratio(0.05f);
    const int fom = e.timing->get_figure_of_merit(false);
    e.timing->save_timing_snapshot();
    // Saving pushes a copy on the stack but does not make it current: queries go on reading live
    // data until a restore.
    EXPECT_FALSE(e.timing->get_current_timing_snapshot().m_valid);

    // Edit and re-analyse: the live values change.
    CDB_ATOM_NODE* extra = make_comb(compile.get_netlist(), 6, "top|snap_extra");
    // This connection does not exist in the saved snapshot and serves below as the missing entry.
    CDB_ATOM_ITERM* added = connect(chain.lut, DB_COMB_OUT, extra, DB_DATA_A);
    // Tells the API about the new atom and connection before the refresh that must pick them up.
    e.api->notify_api_that_netlist_has_been_modified(nullptr);
    ASSERT_TRUE(e.timing->refresh_tdb_netlist(true, true));
    e.timing->perform_timing_analysis();
    EXPECT_NE(e.timing->get_slack_of_connection(chain.into_last), -321);

    // Restoring walks the present netlist, so the connection added after the save is reported once
    // here. The restore still goes through for the others.
    e.timing->restore_timing_snapshot(0);
    EXPECT_EQ(capture.internal_error_count("cache_iter != m_timing_snapshot.m_edge_timing_data.end()"), 1);
    const int calls = e.timing->m_tdc_utility->get_query_calls();
    EXPECT_EQ(e.timing->get_slack_of_connection(chain.into_last), -321);
    // The snapshot keeps the raw ratio and the remapping is applied on reading: 0.05 * 1.25 =
    // 0.0625.
    EXPECT_NEAR(e.timing->get_slack_ratio_of_connection(chain.into_last), 0.0625, 1e-6);  // family 6 map
    EXPECT_EQ(e.timing->get_figure_of_merit(false), fom);
    // The term added after the save: reported, "no slack" and a raw ratio of 1.
    EXPECT_EQ(e.timing->get_slack_of_connection(added), INT_MAX);
    // The count of 3 checked next is one report from the restore and one from each of the two
    // queries on the added term.
    EXPECT_EQ(e.timing->get_slack_ratio_of_connection(added), 1.0);
    EXPECT_EQ(capture.internal_error_count("cache_iter != m_timing_snapshot.m_edge_timing_data.end()"), 3);
    // Saving again copies the current snapshot without the host.
    e.timing->save_timing_snapshot();
    // The stack grows even though a snapshot is current, and the indices of the older entries stay
    // as they were.
    EXPECT_EQ(e.timing->get_number_of_timing_snapshots(), 2);
    // Covers everything since the restore: the queries on old and new terms as well as the second
    // save were all answered without the host.
    EXPECT_EQ(e.timing->m_tdc_utility->get_query_calls(), calls);

    // A new analysis makes the restored values stale, so it must drop the current snapshot; the
    // checks below see live values and host queries again.
    e.timing->perform_timing_analysis();
    EXPECT_FALSE(e.timing->get_current_timing_snapshot().m_valid);
    EXPECT_NE(e.timing->get_slack_of_connection(chain.into_last), -321);
    EXPECT_GT(e.timing->m_tdc_utility->get_query_calls(), calls);
}

// Snapshot ids are positions in a stack, and discarding one empties its slot without moving the
// others. That is why id 1 can still be restored after id 0 is discarded, while ids outside the
// stack are reported and change nothing.
TEST(RuveTimingSnapshot, IndicesOutsideTheStackTouchNothing) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(12, nullptr);
    CHAIN chain(compile.get_netlist(), 12, "top|idx_");
    ENGINE e(&compile);
    ASSERT_TRUE(e.timing->refresh_tdb_netlist(false, true));
    e.timing->perform_timing_analysis();
    e.timing->save_timing_snapshot();
    e.timing->save_timing_snapshot();
    e.timing->discard_timing_snapshot(0);
    // One below the first id, one past the last (the stack still has two slots), and the most
    // negative integer. Three ids with two calls each give the 6 reports.
    for (int bad : {-1, 2, INT_MIN}) {
        e.timing->restore_timing_snapshot(bad);
        e.timing->discard_timing_snapshot(bad);
    }
    EXPECT_EQ(capture.internal_error_count("id < (int) m_timing_snapshot_vstack.size()"), 6);
    // None of the rejected restores may have made a snapshot current.
    EXPECT_FALSE(e.timing->get_current_timing_snapshot().m_valid);
    e.timing->restore_timing_snapshot(1);
    EXPECT_TRUE(e.timing->get_current_timing_snapshot().m_valid);
    // Restoring the valid id added no report to the six.
    EXPECT_EQ(capture.internal_errors().size(), 6u);
    e.timing->restore_timing_snapshot(0);  // emptied: reported, and every term is missing
    EXPECT_EQ(capture.internal_error_count("m_timing_snapshot.m_valid"), 1);
    e.timing->discard_all_timing_snapshots();
    // This call removes the slots themselves, unlike a single discard.
    EXPECT_EQ(e.timing->get_number_of_timing_snapshots(), 0);
}

// ---------------------------------------------------------------------------
// Refresh and marks
// ---------------------------------------------------------------------------

TEST(RuveTimingRefreshMarks, SmartTaintingResolvesOneEndAtTheRefresh) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(12, nullptr);
    CHAIN chain(compile.get_netlist(), 12, "top|smart_");
    ENGINE e(&compile);
    ASSERT_TRUE(e.timing->refresh_tdb_netlist(false, true));
    // The first refresh fills the list of tainted ids; clearing it leaves just the ids that later
    // marks cause.
    e.env->m_taint_ids.clear();
    EXPECT_FALSE(e.timing->get_need_timing_update());

    // With smart tainting on, the connection is only put aside. Neither the update request nor the
    // mark on an atom appears until the refresh decides which end to taint.
    e.timing->mark_edge_for_incremental_rebuild(chain.into_last, false);
    EXPECT_FALSE(e.timing->get_need_timing_update());
    EXPECT_FALSE(e.timing->is_node_marked_for_incremental_rebuild(chain.last->get_id()));
    ASSERT_TRUE(e.timing->refresh_tdb_netlist(true, true));
    // One end is enough for the host to rebuild the connection, and the sink is chosen when
    // neither end is marked already.
    EXPECT_EQ(e.env->m_taint_ids, std::vector<int>{chain.last->get_id()});

    // An end marked by itself: the connection adds nothing.
    e.env->m_taint_ids.clear();
    e.timing->mark_edge_for_incremental_rebuild(chain.into_lut, false);
    // The first register is the source of the connection just marked. Its own mark already covers
    // the connection, so the refresh must not taint the LUT too.
    e.timing->mark_node_for_incremental_rebuild(chain.first, false);
    ASSERT_TRUE(e.timing->refresh_tdb_netlist(true, false));
    EXPECT_EQ(e.env->m_taint_ids, std::vector<int>{chain.first->get_id()});
    // The fourth entry follows the second argument of the refresh, false here.
    EXPECT_EQ(e.env->m_tdc_init_flags.back(), (std::vector<bool>{false, false, false, false, true, true}));
    // A refresh uses up the marks, including those it resolved from connections.
    for (CDB_ATOM_NODE* atom : {chain.clock, chain.first, chain.lut, chain.last})
        EXPECT_FALSE(e.timing->is_node_marked_for_incremental_rebuild(atom->get_id()));
    EXPECT_TRUE(capture.internal_errors().empty());
}

// The atom id an edit notification takes from an input term is the atom's
// own id through random term edits: terms placed, made but never placed,
// taken off by a replacement, put back in place of another, and atoms given
// new ids while some of their terms are off the table.
TEST(RuveTimingRefreshMarks, InputAtomIdIsTheAtomsIdThroughTermEdits) {
    // Six input ports, so that random picks often hit a port that already holds a term;
    // replacement and refusal both need that.
    const DB_INPUT_PORT_TYPE ports[] = {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D, DB_DATA_E, DB_DATA_F};
    std::vector<CDB_ATOM_NODE*> atoms;  // outside every netlist, so that their ids may change
    for (int i = 0; i < 3; ++i) {
        CDB_ATOM_NODE* atom = CDB_ATOM_NODE::create_node(27, CDB_ATOM_BASIC_COMB);
        atom->setup();
        atoms.push_back(atom);
    }
    std::vector<CDB_ATOM_ITERM*> loose;  // terms off every table, owned here
    // A fixed seed makes the walk the same on each run, so a failing step number can be
    // reproduced.
    std::mt19937 rng(11);
    int replaced = 0, renumbered_with_loose = 0;
    for (int step = 0; step < 600; ++step) {
        CDB_ATOM_NODE* atom = atoms[rng() % atoms.size()];
        const DB_INPUT_PORT_TYPE port = ports[rng() % 6];
        switch (rng() % 4) {
            case 0:
                atom->add_input_term(port);  // null when the port has a term
                break;
            case 1:
                // The term knows its atom but is not in the atom's table, so the id lookup cannot
                // rely on finding it there.
                loose.push_back(atom->create_input_term(MEM_MANAGER::get_default_segment(), port));
                break;
            case 2: {
                // A term may go only into the atom it was made for, so the search looks for a
                // loose term of the chosen atom; with none, the step does nothing.
                auto own = std::find_if(loose.begin(), loose.end(),
                                        [atom](const CDB_ATOM_ITERM* t) { return t->get_my_node() == atom; });
                if (own == loose.end()) break;
                CDB_ATOM_ITERM* term = *own;
                // Taken out of the list before it is placed, since from then on the atom holds it
                // and the cleanup below must not delete it. The pointer was copied first because
                // erase invalidates the iterator.
                loose.erase(own);
                // The call returns the term that held the port before, or null for a free port. A
                // displaced term is now loose and must be kept, both for checking and for freeing.
                if (CDB_ATOM_ITERM* off = atom->replace_input_term_by_type(term, term->get_port_type()))
                    loose.push_back(off);
                ++replaced;
                break;
            }
            default:
                // Adds one for each loose term of the atom about to be renumbered. These are the
                // cases where an id stored in the term could go stale.
                for (const CDB_ATOM_ITERM* t : loose) renumbered_with_loose += t->get_my_node() == atom;
                // The new id must be seen from all terms of the atom, including those outside its
                // table.
                atom->assign_id(CDB_ATOM_NODE::s_next_id);
                break;
        }
        for (const CDB_ATOM_NODE* a : atoms)
            for (const CDB_ATOM_ITERM* t : a->get_input_terms()) {
                // The table can hold empty slots for ports without a term.
                if (!t) continue;
                ASSERT_EQ(RUVE_TIMING::atom_id_of_input(t), a->get_id()) << "step " << step;
            }
        // The loose terms are checked apart from the table, since a walk over the atoms' inputs
        // cannot reach them.
        for (const CDB_ATOM_ITERM* t : loose)
            ASSERT_EQ(RUVE_TIMING::atom_id_of_input(t), t->get_my_node()->get_id()) << "step " << step;
    }
    // The walk met the cases that can go wrong.
    EXPECT_GT(replaced, 20);
    // Guards the test itself: if the random choices changed and hardly ever renumbered an atom
    // with loose terms, the id checks would pass without testing much.
    EXPECT_GT(renumbered_with_loose, 20);
    for (CDB_ATOM_ITERM* t : loose) delete t;
    for (CDB_ATOM_NODE* atom : atoms) atom->release();
}

// Each way of reaching the host's timing utility passes its own row of six flags, and this test
// pins them. In the refresh rows the third flag is true for a full refresh and false for an
// incremental one, and the fourth repeats the second argument.
TEST(RuveTimingRefreshMarks, HostRecordPerCallSite) {
    // With smart tainting off, a connection mark taints both of its ends, which the count of
    // tainted ids below relies on.
    CFG_SCOPED_OVERRIDE smart("fsyn_use_smart_tainting", "off");
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(27, nullptr);
    CHAIN chain(compile.get_netlist(), 27, "top|rows_");
    ENGINE e(&compile);
    typedef std::vector<bool> ROW;
    e.timing->init_tdc_utility();
    EXPECT_EQ(e.env->m_tdc_init_flags.back(), (ROW{true, false, false, true, true, true}));
    e.timing->refresh_tdb_netlist(true, true);  // the first refresh is forced
    // An incremental refresh was asked for, but the third flag is true: with nothing built before,
    // it is carried out as a full one.
    EXPECT_EQ(e.env->m_tdc_init_flags.back(), (ROW{false, false, true, true, true, true}));
    e.timing->mark_node_for_incremental_rebuild(chain.lut, false);
    e.timing->refresh_tdb_netlist(false, false);
    EXPECT_EQ(e.env->m_tdc_init_flags.back(), (ROW{false, false, true, false, true, true}));
    e.timing->mark_edge_for_incremental_rebuild(chain.into_last, false);  // both ends
    e.timing->refresh_tdb_netlist(true, true);
    EXPECT_EQ(e.env->m_tdc_init_flags.back(), (ROW{false, false, false, true, true, true}));
    // One id from the mark on the LUT itself and two from the ends of the marked connection, which
    // has the LUT as its source.
    EXPECT_EQ(e.env->m_taint_ids.size(), 3u);
    e.timing->refresh_tdb_netlist(true, false);
    // Nothing is marked any more, and the last row is still the earlier one: a new call with this
    // false argument would have shown false in fourth place.
    EXPECT_EQ(e.env->m_tdc_init_flags.back(), (ROW{false, false, false, true, true, true}));
    e.timing->run_post_routing_timing_analysis();
    // The analysis after routing sets the host up from the start, with the same row as
    // init_tdc_utility.
    EXPECT_EQ(e.env->m_tdc_init_flags.back(), (ROW{true, false, false, true, true, true}));
    EXPECT_TRUE(capture.internal_errors().empty());
}

// With incremental rebuild switched off, a change to registers can't be patched into the host's
// data. The refresh must then make the host rebuild its timing from scratch, and must clear the
// change flags and the marks, so that the next refresh does not do it again.
TEST(RuveTimingRefreshMarks, DisabledIncrementalRebuildForcesTheHostAfterRegisterChanges) {
    CFG_SCOPED_OVERRIDE off("fsyn_disable_ia2t", "on");
    CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
    MSG_CAPTURE capture;
    ruve_test::TRACE_CAPTURE trace;
    RUVE_HOST_COMPILE compile(6, nullptr);
    CHAIN chain(compile.get_netlist(), 6, "top|ia2t_");
    ENGINE e(&compile);
    EXPECT_FALSE(e.timing->is_incremental_a2t_supported());
    EXPECT_FALSE(e.timing->is_timing_restore_supported());
    ASSERT_TRUE(e.timing->refresh_tdb_netlist(true, true));
    e.timing->mark_node_for_incremental_rebuild(chain.lut, false);
    // Set directly in place of a real register edit; the trace line below shows that this value is
    // read as a register change.
    e.api->m_netlist_change_flags = 2;
    // A baseline, since the first refresh may already have forced a rebuild.
    const int rebuilds = e.env->count_calls("force_timing_rebuild");
    EXPECT_TRUE(e.timing->refresh_tdb_netlist(true, true));
    EXPECT_EQ(e.env->count_calls("force_timing_rebuild"), rebuilds + 1);
    EXPECT_EQ(trace.lines_starting_with("Registered have changed so TAN will be forced to rebuild from scratch.").size(),
              1u);
    // A flag left standing would force another rebuild at each later refresh.
    EXPECT_EQ(e.api->m_netlist_change_flags, 0);
    EXPECT_NE(e.timing->m_tdc_utility, nullptr);  // rebuilt by the host
    for (CDB_ATOM_NODE* atom : {chain.clock, chain.first, chain.lut, chain.last})
        EXPECT_FALSE(e.timing->is_node_marked_for_incremental_rebuild(atom->get_id()));
    EXPECT_TRUE(capture.internal_errors().empty());
}

// Syncing the estimator to the netlist is skipped when there is nothing to bring over. Two things
// cause it: a mode change, after which the estimator has not seen the netlist yet, and marks made
// since the last refresh. The trace lines tell the two outcomes apart.
TEST(RuveTimingRefreshMarks, EstimatorRefreshSyncsOnlyWithMarksOrAfterAModeChange) {
    CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
    MSG_CAPTURE capture;
    ruve_test::TRACE_CAPTURE trace;
    RUVE_HOST_COMPILE compile(6, nullptr);
    CHAIN chain(compile.get_netlist(), 6, "top|tolma_");
    ENGINE e(&compile);
    e.flow(FIT_EARLY_FSYN_FLOW, true);
    e.timing->on_flow_start(FIT_EARLY_FSYN_FLOW);
    ASSERT_EQ(e.timing->get_timing_mode(), RUVE_TIMING_MODE_TOLMA);
    EXPECT_TRUE(e.timing->refresh_tdb_netlist(true, true));  // right after the mode change
    EXPECT_EQ(trace.lines_starting_with("Syncing TOLMA to changed atom netlist").size(), 1u);
    // Same call as before, but now the mode is settled and nothing is marked, so the sync is
    // skipped and the refresh still reports success.
    EXPECT_TRUE(e.timing->refresh_tdb_netlist(true, true));
    EXPECT_EQ(trace.lines_starting_with("No changes; not syncing TOLMA to atom netlist").size(), 1u);
    e.timing->mark_edge_for_incremental_rebuild(chain.into_last, false);
    EXPECT_TRUE(e.timing->refresh_tdb_netlist(true, true));
    // A count of two over the whole test: the sync after the mode change and the one for the mark.
    EXPECT_EQ(trace.lines_starting_with("Syncing TOLMA to changed atom netlist").size(), 2u);
    // The sync must consume the pending connection marks, or the next refresh would sync again for
    // nothing.
    EXPECT_TRUE(e.timing->get_pending_edge_marks().empty());
    e.timing->on_flow_end(FIT_EARLY_FSYN_FLOW);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// ---------------------------------------------------------------------------
// Early delay model
// ---------------------------------------------------------------------------

TEST(RuveTimingModel, ClockBufferDelayIsCachedFromTheFitterPair) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(6, nullptr);
    CDB_ATOM_NETLIST* nl = compile.get_netlist();
    CDB_ATOM_NODE* buffer = ruve_test::add_atom(nl, new CDB_ATOM_CLKBUF(), "top|cb",
                                                DB_CLKBUF_OUT);
    CDB_ATOM_NODE* reg = make_ff(nl, 6, "top|cb_reg");
    CDB_ATOM_ITERM* clock_in = connect(buffer, DB_CLKBUF_OUT, reg, DB_CLOCK);
    ENGINE e(&compile);
    ASSERT_NE(e.timing, nullptr);
    // The pair is in seconds, and its mean of 2.5e-10 is 250 ps. It is set after the engine
    // exists, so the delay must be read on first use and not when the engine is built.
    DMGR_UTILITY::get_current_device()->get_die_info()->get_dksm_die_info()->get_fitter_delay_info()->set_path_delay(
        PATH_DELAY_GLOBAL_CLOCK_BUFFER, 2.0e-10f, 3.0e-10f);
    ASSERT_TRUE(buffer->is_clkbuf());
    // The clock-buffer delay is expected for this kind of sink, so the test stops if the register
    // has another atom type.
    ASSERT_EQ(static_cast<int>(reg->get_atom_type()), 1) << "a register of sink type 1";
    const double cached = e.timing->get_clkbuf_delay();
    // Single-precision seconds converted to picoseconds land just under 250. The two bounds pin
    // that down, because it explains the 249 below.
    EXPECT_LT(cached, 250.0);
    EXPECT_GT(cached, 249.99);
    // The cached value is cut to an integer, not rounded, so 249.99... becomes 249.
    EXPECT_EQ(e.timing->estimate_delay_for_iterm(clock_in), 249);
    EXPECT_EQ(e.timing->get_table_timing_model()->get_interconnect_delay(clock_in, false), 249);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// Two atoms in the same preferred cluster count as adjacent, and the connection between them is
// estimated at 0, but only while the post-clustering flow runs. The cluster entries stay in place
// for the whole test; just the flow flags change.
TEST(RuveTimingModel, ClusteredConnectionsReadZeroOnlyInThePostClusteringFlow) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(12, nullptr);
    CHAIN chain(compile.get_netlist(), 12, "top|clu_");
    ENGINE e(&compile);
    const int table = e.timing->estimate_delay_for_iterm(chain.into_last);
    // The table value must be positive, or the zero expected later would prove nothing.
    ASSERT_GT(table, 0);
    // The LUT and the last register both get cluster 4, while the first register gets no entry at
    // all.
    e.expert->set_atom_preferred_cluster(chain.lut->get_id(), 4, 0);
    e.expert->set_atom_preferred_cluster(chain.last->get_id(), 4, 1);
    e.flow(POST_CLUSTERING_FSYN_FLOW, true);
    EXPECT_EQ(e.timing->estimate_delay_for_iterm(chain.into_last), 0);
    EXPECT_GT(e.timing->estimate_delay_for_iterm(chain.into_lut), 0);  // r1 has no cluster entry
    e.flow(POST_CLUSTERING_FSYN_FLOW, false);
    e.flow(FIT_EARLY_FSYN_FLOW, true);
    // Same clusters, different flow: the table value is back, so the zero was not stored anywhere.
    EXPECT_EQ(e.timing->estimate_delay_for_iterm(chain.into_last), table);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// A delay read from the file stands in for the model only while the input is still driven by the
// source recorded with it. The test changes the source, then deletes the sink, and checks after
// each step which delay is used and what is left in the table.
TEST(RuveTimingModel, BackAnnotationOnlyForTheRecordedSourceAndAPositiveEstimate) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(27, nullptr);
    CHAIN chain(compile.get_netlist(), 27, "top|ba_");
    ENGINE e(&compile);
    const int model = e.timing->estimate_delay_for_iterm(chain.into_last);
    // A back-annotated delay replaces positive estimates only, so the model has to give one here.
    ASSERT_GT(model, 0);
    // Delay file: the source is the LUT, the sink the last register.
    ruve_test::SCOPED_TEMP_CWD folder;  // the delay file's name is fixed
    ASSERT_TRUE(folder.ok());
    {
        FILE* f = std::fopen("fsyn_delays.txt", "w");
        ASSERT_NE(f, nullptr);
        // Source id, its port pair, sink id, its port pair, delay. This is the one record of the
        // three that leaves an entry.
        std::fprintf(f, "%d ( 8 0 ) -> %d ( 11 0 ) = 250\n", chain.lut->get_id(), chain.last->get_id());
        std::fprintf(f, "%d ( 8 0 ) -> %d ( 11 0 ) = 99\n", -3, chain.last->get_id());
        std::fprintf(f, "%d ( 8 0 ) -> %d ( 11 0 ) = 77\n", chain.first->get_id(), e.env->get_max_atom_id());
        std::fclose(f);
    }
    // Reads from the working directory, which is why the file is written inside the temporary
    // folder.
    e.timing->read_delays_from_file();
    std::remove("fsyn_delays.txt");
    EXPECT_EQ(e.timing->estimate_delay_for_iterm(chain.into_last), 250);
    EXPECT_EQ(e.timing->get_ba_delays().size(), 1u);  // the negative id is rejected

    // Another source now drives the input: the entry no longer applies.
    chain.into_last->disconnect_from_source(CDB_NET_ITERM::CONNECT_OPEN);
    // The same input is now driven by the first register. The entry is still in the table, as the
    // size check below shows, but the estimate must go back to the table model.
    connect(chain.first, DB_REG_OUT, chain.last, DB_REGIN);
    EXPECT_EQ(e.timing->estimate_delay_for_iterm(chain.into_last),
              e.timing->get_table_timing_model()->get_interconnect_delay(chain.into_last, false));
    // A deleted sink's entries go when it is marked, before its terms do.
    ASSERT_EQ(e.timing->get_ba_delays().size(), 1u);
    // Marking with the delete argument is the last moment at which the atom's terms can be used to
    // find their entries; later the table would hold pointers to freed terms.
    e.timing->mark_node_for_incremental_rebuild(chain.last, true);
    EXPECT_TRUE(e.timing->get_ba_delays().empty());
    // Must also work when the table is already empty.
    e.timing->cleanup();
    EXPECT_TRUE(e.timing->get_ba_delays().empty());
    EXPECT_TRUE(capture.internal_errors().empty());
}

// The back-annotated delay table answers as an ordered map by the terms'
// contents would, through inserts, overwrites, erases (of the last entry, of
// an entry whose atom holds others, of a missing term) and clears: every
// term of the pool is looked up after each step.
TEST(RuveBaDelayTable, AnswersAsTheMapByContentsThroughEveryChange) {
    CDB_ATOM_NETLIST netlist;
    std::vector<CDB_ATOM_ITERM*> pool;
    for (int a = 0; a < 6; ++a) {
        CDB_ATOM_NODE* atom = make_comb(&netlist, 27, "top|a" + std::to_string(a));
        // Distinct ids: one chain of entries per atom.
        if (!pool.empty()) {
            // Also guarantees the ascending order of ids in the pool, since each new atom is
            // compared with the last one added.
            ASSERT_GT(atom->get_id(), pool.back()->get_my_node()->get_id());
        }
        // Four terms for each of six atoms gives a pool of 24, small enough that overwrites and
        // erases of present entries happen often.
        for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D}) {
            pool.push_back(atom->add_input_term(port, 0));
            ASSERT_NE(pool.back(), nullptr);
        }
    }
    RUVE_BA_DELAY_TABLE table;
    // The comparator orders terms by content and not by address, so the reference does not depend
    // on where the terms were allocated.
    std::map<const CDB_ATOM_ITERM*, int, DETERMINISTIC_ASCENDING<const CDB_ATOM_ITERM*>> reference;
    std::mt19937 random(7);
    for (int step = 0; step < 3000; ++step) {
        CDB_ATOM_ITERM* iterm = pool[random() % pool.size()];
        // Out of 20 values, 0 clears, 1 to 8 erase and 9 to 19 insert or overwrite. Inserts
        // outnumber erases, so the table fills up between clears.
        const unsigned what = random() % 20;
        if (what == 0) {
            table.clear();
            reference.clear();
        } else if (what < 9) {
            // Both return the number of entries removed, so erasing a missing term has to give 0
            // in each.
            EXPECT_EQ(table.erase(iterm), reference.erase(iterm)) << step;
        } else {
            // The step number is the stored delay, which makes each write unique and shows an
            // overwrite that was lost.
            table[iterm].m_delay = step;
            reference[iterm] = step;
        }
        ASSERT_EQ(table.size(), reference.size()) << step;
        ASSERT_EQ(table.empty(), reference.empty()) << step;
        // The whole pool is checked, not just the term touched: an erase that damages the chain of
        // an atom would show on a neighbouring entry.
        for (CDB_ATOM_ITERM* t : pool) {
            const auto expected = reference.find(t);
            const RUVE_TIMING_ITERM_BA_DELAY* found = table.lookup(t);
            ASSERT_EQ(found != nullptr, expected != reference.end()) << step;
            ASSERT_EQ(table.count(t), found ? 1u : 0u) << step;
            if (!found) continue;
            EXPECT_EQ(found->m_delay, expected->second) << step;
            // The iterator from find must carry the same term as key, not only the right delay.
            EXPECT_EQ(table.find(t)->first, t) << step;
        }
    }
    EXPECT_EQ(table.lookup(nullptr), nullptr);
    // A null term counts as absent: nothing is found, and nothing is removed.
    EXPECT_EQ(table.erase(nullptr), 0u);
}

// A seed other than 1 shifts the delays of the timing model slightly, so that runs differ. Records
// of 20 or less are left alone, since one unit would be a large share of them. Seed 1 leaves the
// whole table as it is.
TEST(RuveTimingModel, SeedMovesOnlyRecordsAboveTwentyByOne) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(12, nullptr);
    ENGINE e(&compile);
    RUVE_TABLE_TIMING_MODEL* model = e.timing->get_table_timing_model();
    ASSERT_GT(model->get_ic_timing_data_size(), 2);
    // Exactly on the limit: 20 must still count as too small to move. The record below gets 5,
    // clearly under it.
    model->modify_ic_timing_data(0)->characteristic_delay = 20;
    model->modify_ic_timing_data(1)->characteristic_delay = 5;
    std::vector<int> before;
    for (int i = 0; i < model->get_ic_timing_data_size(); ++i)
        before.push_back(model->get_ic_timing_data(i)->characteristic_delay);
    e.timing->apply_seed_to_timing_model();  // seed 1
    // The default seed must not change a single record, the large ones included.
    for (int i = 0; i < model->get_ic_timing_data_size(); ++i)
        EXPECT_EQ(model->get_ic_timing_data(i)->characteristic_delay, before[static_cast<size_t>(i)]);
    e.env->m_seed = 7;
    e.timing->apply_seed_to_timing_model();
    for (int i = 0; i < model->get_ic_timing_data_size(); ++i) {
        const int now = model->get_ic_timing_data(i)->characteristic_delay;
        if (before[static_cast<size_t>(i)] <= 20)
            EXPECT_EQ(now, before[static_cast<size_t>(i)]);
        else
            EXPECT_LE(std::abs(now - before[static_cast<size_t>(i)]), 1);
    }
    EXPECT_TRUE(capture.internal_errors().empty());
}

// The estimates are scaled up as the netlist grows beyond its size when the engine was made. The
// factor is (growth / elements on the device + 1) to the power 0.25, so it is 1 at the start and
// rises slowly.
TEST(RuveTimingModel, AreaCompensationFollowsTheGrowthOfTheDesign) {
    CFG_SCOPED_OVERRIDE area("fsyn_early_area_compensation", "on");
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(12, nullptr);
    // Made before the engine, so these four belong to the initial count and do not count as
    // growth.
    for (int i = 0; i < 4; ++i) make_comb(compile.get_netlist(), 12, "top|le" + std::to_string(i));
    ENGINE e(&compile);
    const int initial = e.timing->get_initial_le_count();
    EXPECT_DOUBLE_EQ(e.timing->get_timing_model_area_compensation(), 1.0);
    for (int i = 0; i < 40; ++i) make_comb(compile.get_netlist(), 12, "top|more" + std::to_string(i));
    // The factor is brought up to date by this call; the new atoms are added after the engine took
    // its initial count.
    e.timing->early_timing_area_compensation();
    const double c =
        static_cast<double>(e.api->get_number_of_les_in_netlist() - initial) / e.api->get_number_of_les_on_device() +
        1.0;
    // Makes sure that the added LUTs were counted. With c equal to 1 the comparison below would
    // hold even if nothing had been computed.
    EXPECT_GT(c, 1.0);
    EXPECT_DOUBLE_EQ(e.timing->get_timing_model_area_compensation(), std::pow(c, 0.25));
    EXPECT_TRUE(capture.internal_errors().empty());
}

// A host that names the source behind every boundary port: a LUT output.
class BOUNDARY_SOURCE_ENV : public RUVE_HOST_ENV {
public:
    // The type to report is chosen by the test, because the atom type of a LUT depends on the
    // family.
    BOUNDARY_SOURCE_ENV(CMP_FACADE* cmp, CDB_ATOM_TYPE type) : RUVE_HOST_ENV(cmp, 0), m_type(type) {}
    // Ignores which port is asked about and gives the same answer for all of them.
    void get_boundary_port_source(CDB_ATOM_BOUNDARY_PORT*, CDB_ATOM_TYPE* type, DB_OUTPUT_PORT_TYPE* usage) override {
        *type = m_type;
        *usage = DB_COMB_OUT;
    }

private:
    // Fixed at construction and handed out by get_boundary_port_source.
    CDB_ATOM_TYPE m_type;
};

// A boundary port into a register clock: the host's source stands in for
// the port; in the synthesis-side early flow of a family with a global clock
// element that source becomes the clock buffer (usage 21).  The clock-buffer
// delay of the fitter never applies to a port.
TEST(RuveTimingModel, BoundaryPortIntoAClockReadsTheClockBufferRecordInTheFirstFlow) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(12, nullptr);
    CDB_ATOM_NETLIST* nl = compile.get_netlist();
    CDB_ATOM_NODE* port = ruve_test::add_atom(nl, new CDB_ATOM_BOUNDARY_PORT(), "top|bp", DB_COMB_OUT);
    CDB_ATOM_NODE* reg = make_ff(nl, 12, "top|bp_reg");
    CDB_ATOM_NODE* lut = make_comb(nl, 12, "top|bp_lut");
    CDB_ATOM_ITERM* clock_in = connect(port, DB_COMB_OUT, reg, DB_CLOCK);
    ASSERT_EQ(static_cast<int>(port->get_atom_type()), static_cast<int>(CDB_ATOM_BOUNDARY_PORT_ENUM));
    // This environment replaces the usual one, so the API is built around it directly and the
    // ENGINE helper is not used.
    BOUNDARY_SOURCE_ENV env(compile.get_facade(), lut->get_atom_type());
    RUVE_API* api = api_of(&env);
    ASSERT_NE(api, nullptr);
    RUVE_TIMING* timing = api->get_fsyn_timing();
    // Gives the fitter's clock buffer a delay of about 249 ps, a value that the last check must
    // not find on a boundary port.
    DMGR_UTILITY::get_current_device()->get_die_info()->get_dksm_die_info()->get_fitter_delay_info()->set_path_delay(
        PATH_DELAY_GLOBAL_CLOCK_BUFFER, 2.0e-10f, 3.0e-10f);

    // Builds by hand the key of the table record that the estimate should read; the sink half
    // stays the same for both lookups below.
    CSU_IC_TIMING_ELEMENT element;
    element.m_src_atom_type = lut->get_atom_type();
    element.m_src_usage = DB_COMB_OUT;
    element.m_dst_atom_type = reg->get_atom_type();
    element.m_dst_usage = clock_in->get_any_usage_as();
    const int host_source = timing->get_table_timing_model()->get_ic_delay(element).m_delay;
    // Only the source half changes, from the LUT output to the clock buffer, so the two delays
    // differ through the source alone.
    element.m_src_atom_type = cdb_get_atom_type(api->get_internal_family_code(), 11, false);
    element.m_src_usage = DB_OUTPUT_PORT_TYPE(21);
    const int clock_buffer = timing->get_table_timing_model()->get_ic_delay(element).m_delay;
    // If both records held the same delay, the checks below could not tell which one was read.
    ASSERT_NE(host_source, clock_buffer);

    EXPECT_EQ(timing->estimate_delay_for_iterm(clock_in), host_source);
    // The flow flag is set straight on the expert of this API; the estimate must follow it at
    // once, without a refresh.
    ruve_timing_test::EXPERT_FLAGS::set_running(api->get_fsyn_expert(), SYN_EARLY_FSYN_FLOW, true);
    EXPECT_EQ(timing->estimate_delay_for_iterm(clock_in), clock_buffer);
    EXPECT_NE(timing->estimate_delay_for_iterm(clock_in), 249);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// 900 LEs at the start, 990 now, 1000 on the device: the factor is
// 1.09^0.25, and a table estimate of 1000 ps becomes 1021.
TEST(RuveTimingModel, AreaCompensationOfAHandComputedGrowth) {
    CFG_SCOPED_OVERRIDE area("fsyn_early_area_compensation", "on");
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(12, nullptr);
    CDB_ATOM_NETLIST* nl = compile.get_netlist();
    CDB_ATOM_NODE* first = make_comb(nl, 12, "top|area_0");
    CDB_ATOM_NODE* second = make_comb(nl, 12, "top|area_1");
    CDB_ATOM_ITERM* into = connect(first, DB_COMB_OUT, second, DB_DATA_A);
    // With the two connected LUTs above this makes 900, all in place before the engine takes its
    // initial count.
    for (int i = 2; i < 900; ++i) make_comb(nl, 12, "top|area_" + std::to_string(i));
    ENGINE e(&compile);
    ASSERT_EQ(e.api->get_number_of_les_in_netlist(), 900);
    ASSERT_EQ(e.timing->get_initial_le_count(), 900);
    // Overrides the host's element count for the type of the LUTs, which gives the device its
    // round 1000.
    e.env->m_element_counts[static_cast<int>(first->get_wysiwyg_type())] = 1000;
    ASSERT_EQ(e.api->get_number_of_les_on_device(), 1000);
    for (int i = 900; i < 990; ++i) make_comb(nl, 12, "top|area_" + std::to_string(i));
    // Growth is 990 - 900 = 90, so c = 90 / 1000 + 1 = 1.09 and the factor is 1.09^0.25 =
    // 1.0217782.
    e.timing->early_timing_area_compensation();
    EXPECT_NEAR(e.timing->get_timing_model_area_compensation(), 1.0217782, 1e-7);

    // The table record this connection reads, set to 1000 ps.
    RUVE_TABLE_TIMING_MODEL* model = e.timing->get_table_timing_model();
    // The index of the record is not known beforehand, so it is found by trial: set one record at
    // a time to 1000 and see whether the connection then reads 1000.
    int found = -1;
    for (int i = 0; i < model->get_ic_timing_data_size() && found < 0; ++i) {
        const int old = model->get_ic_timing_data(i)->characteristic_delay;
        model->modify_ic_timing_data(i)->characteristic_delay = 1000;
        // A record that already held 1000 is passed over, because writing the same value proves
        // nothing. The match keeps its 1000; all others get their old value back.
        if (model->get_interconnect_delay(into, false) == 1000 && old != 1000)
            found = i;
        else
            model->modify_ic_timing_data(i)->characteristic_delay = old;
    }
    ASSERT_GE(found, 0);
    // 1000 * 1.0217782 = 1021.78, cut to 1021. The table model itself still reads 1000, so the
    // factor is applied by the estimate on top of it.
    EXPECT_EQ(e.timing->estimate_delay_for_iterm(into), 1021);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// Perturbed annotation of a 1000 ps connection (a back-annotated delay):
// every draw in [900, 1100), and the same draws from the same seed (the
// host's, which the API reads when it is made).
std::vector<int> perturbed_draws(int draws) {
    // Each call starts from a new compile and engine, so the random sequence begins again from the
    // seed and two calls can be compared.
    RUVE_HOST_COMPILE compile(12, nullptr);
    CHAIN chain(compile.get_netlist(), 12, "top|draw_");
    ENGINE e(&compile);
    ruve_test::SCOPED_TEMP_CWD folder;  // the delay file's name is fixed
    // The gtest ASSERT macros need a function returning void, so failures come back as a short or
    // empty list, which the caller's size check catches.
    if (!folder.ok()) return {};
    {
        FILE* f = std::fopen("fsyn_delays.txt", "w");
        if (!f) return {};
        // A file delay fixes the base at 1000 ps, independent of the table of the family.
        std::fprintf(f, "%d ( 8 0 ) -> %d ( 11 0 ) = 1000\n", chain.lut->get_id(), chain.last->get_id());
        std::fclose(f);
    }
    e.timing->read_delays_from_file();
    std::remove("fsyn_delays.txt");
    std::vector<int> got;
    if (!e.timing->refresh_tdb_netlist(false, true)) return got;
    for (int i = 0; i < draws; ++i) {
        // Each round draws anew around the same 1000 ps. If it perturbed the previous result, the
        // values would drift out of the range over hundreds of rounds.
        e.timing->annotate_estimated_delays_on_tdb(true, false);
        got.push_back(edge_into(e.timing, chain.into_last)->get_max_ic_delay());
    }
    return got;
}

TEST(RuveTimingModel, PerturbedThousandPicosecondsStayInTheirBoundsAndRepeat) {
    MSG_CAPTURE capture;
    const std::vector<int> first = perturbed_draws(400);
    ASSERT_EQ(first.size(), 400u);
    // Both start at the opposite end of the allowed range, so the first draw replaces them.
    int low = 1100, high = 0;
    for (int d : first) {
        EXPECT_GE(d, 900);
        EXPECT_LT(d, 1100);
        low = std::min(low, d);
        high = std::max(high, d);
    }
    // Without these two limits a perturbation that did nothing would pass, since a constant 1000
    // also lies within the bounds.
    EXPECT_LT(low, 920);  // the draws cover the range
    EXPECT_GT(high, 1080);
    // Compares the whole sequence in order, not just its limits.
    EXPECT_EQ(perturbed_draws(400), first);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// Only connections below a ratio of 0.25 count, weighted by (1 - s)^2:
// (0, 300 ps) and (0.2, 500 ps), both into a LUT: (300 + 320) / 2.64.
TEST(RuveTimingModel, AnnotatedDelaysAverageTheCriticalConnections) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(12, nullptr);
    CHAIN chain(compile.get_netlist(), 12, "top|avg_");
    ENGINE e(&compile);
    ASSERT_TRUE(e.timing->refresh_tdb_netlist(false, true));
    e.timing->perform_timing_analysis();
    // The edge vector can hold null slots, hence the test inside the loop.
    for (TDB_EDGE* edge : *e.timing->get_tdb_netlist()->get_vec_of_edges())
        if (edge) {
            // Exactly on the limit, which must not count. The large delay of 4000 would pull the
            // average far off if one of these edges slipped in.
            edge->set_slack_ratio(0.25f);
            edge->set_ic_delay_all(4000);
        }
    // Weight (1 - 0)^2 = 1, which contributes 1 * 300 = 300.
    edge_into(e.timing, chain.into_lut)->set_slack_ratio(0.0f);
    edge_into(e.timing, chain.into_lut)->set_ic_delay_all(300);
    // Weight (1 - 0.2)^2 = 0.64, which contributes 0.64 * 500 = 320.
    edge_into(e.timing, chain.into_lut_b)->set_slack_ratio(0.2f);
    edge_into(e.timing, chain.into_lut_b)->set_ic_delay_all(500);
    int avg = -1, comb_avg = -1;
    // The divisor is 1 plus both weights, 1 + 1 + 0.64 = 2.64, so 620 / 2.64 = 234.8 is cut to
    // 234. Both counted connections end in a LUT, so the second average, for combinational sinks,
    // is the same.
    e.timing->get_annotated_ic_delays(&avg, &comb_avg);
    EXPECT_EQ(avg, 234);
    EXPECT_EQ(comb_avg, 234);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// In the early flow the complete analysis must first write the estimated delays onto the edges and
// then analyse with them. The histogram is read before and after it, as its percentages divide by
// a total that is zero before the first analysis.
TEST(RuveTimingModel, EarlyAnalysisWritesTheEstimatesAndTheHistogramHasNoEmptyBars) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(12, nullptr);
    CHAIN chain(compile.get_netlist(), 12, "top|early_");
    ENGINE e(&compile);
    // Before any analysis nothing has slack: every line but the last shows 0 %.
    ASSERT_TRUE(e.timing->refresh_tdb_netlist(false, true));
    std::vector<std::string> lines = e.timing->get_slack_ratio_histogram_lines();
    // Twenty ranges of width 0.05 and one last line for ratios of 1.
    ASSERT_EQ(lines.size(), 21u);
    // With a total of 0 the share has to be printed as 0.0% and the bar as 50 blanks; a plain
    // division would give nan.
    EXPECT_EQ(lines[0], "  0.00 - 0.05: " + std::string(50, ' ') + " 0.0% : 0 / 0");

    e.flow(FIT_EARLY_FSYN_FLOW, true);
    e.timing->do_complete_timing_analysis(false);
    for (TDB_EDGE* edge : *e.timing->get_tdb_netlist()->get_vec_of_edges()) {
        // Skips empty slots and the edges that the analyser does not use, which get no estimate.
        if (!edge || !edge->is_for_tdc()) continue;
        EXPECT_EQ(edge->get_max_ic_delay(), e.timing->estimate_delay_for_iterm(edge->get_iterm()));
        // The estimate is a single number, so the minimum and the maximum delay are both set to
        // it.
        EXPECT_EQ(edge->get_min_ic_delay(), e.timing->estimate_delay_for_iterm(edge->get_iterm()));
    }
    EXPECT_EQ(e.timing->get_figure_of_merit(false), static_cast<int>(tdc_get_accessories()->get_last_figure_of_merit()));
    lines = e.timing->get_slack_ratio_histogram_lines();
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[20].substr(0, 15), "   1.00 (inf): ");
    // Searches for the text of a failed division in all lines, now that the ranges have real
    // counts.
    for (const std::string& line : lines) EXPECT_EQ(line.find("nan"), std::string::npos) << line;
    EXPECT_TRUE(capture.internal_errors().empty());
}

// ---------------------------------------------------------------------------
// Adjustment-factor keys
// ---------------------------------------------------------------------------

TEST(RuveTimingFactors, GenericIdsByPatternAndLab) {
    struct CASE {
        int family;
        // Puts both LUTs at the same x and y, or one column apart; this makes a difference of one
        // in the key.
        bool same_lab;
    } cases[] = {{12, false}, {12, true}, {27, false}};
    for (const CASE& c : cases) {
        MSG_CAPTURE capture;
        RUVE_HOST_COMPILE compile(c.family, nullptr);
        CDB_ATOM_NODE* a = make_comb(compile.get_netlist(), c.family, "top|gen_a");
        CDB_ATOM_NODE* b = make_comb(compile.get_netlist(), c.family, "top|gen_b");
        CDB_ATOM_ITERM* into_b = connect(a, DB_COMB_OUT, b, DB_DATA_A);
        ENGINE e(&compile);
        // The locations decide whether the two atoms share a lab, so the map must exist before
        // they are set.
        e.api->init_chip_map(0);
        e.api->get_fsyn_chip_map()->set_node_location(a->get_id(), RUVE_LOC{1, 1, 0, -1});
        e.api->get_fsyn_chip_map()->set_node_location(b->get_id(), RUVE_LOC{c.same_lab ? 1 : 2, 1, 1, -1});
        // Unsigned throughout, because the products run past 32 bits and must wrap; with signed
        // integers the overflow would be undefined.
        const unsigned t = static_cast<unsigned>(b->get_wysiwyg_type());
        const unsigned s = static_cast<unsigned>(a->get_wysiwyg_type());
        const unsigned e0 = t * 10001u + 11u * 121u;
        // For t = s = 2: e0 = 20002 + 1331 = 21333, then 21333 * 10001 + 1638 + 648 = 213353619,
        // whose complement read as signed is -213353620. Sharing a lab takes one off, giving
        // -213353621.
        unsigned expected = ~(e0 * 10001u + s * 819u + 8u * 81u);
        if (c.same_lab) expected -= 1u;
        EXPECT_EQ(e.timing->get_generic_iterm_id_for_pelk(into_b), static_cast<int>(expected)) << c.family;
        // A literal check beside the formula, in case the formula above and the code were changed
        // together. It applies only if the family's LUT type is 2.
        if (c.family == 12 && t == 2 && s == 2) {
            EXPECT_EQ(e.timing->get_generic_iterm_id_for_pelk(into_b), c.same_lab ? -213353621 : -213353620);
        }
        if (c.family == 27 && t == 320 && s == 320) {
            // Here the sum is 32019974379, which wraps to 1955203307 before the complement is
            // taken, so this row covers the overflow.
            EXPECT_EQ(e.timing->get_generic_iterm_id_for_pelk(into_b), -1955203308);
        }
        // The specific key uses the id of the sink atom instead of its type, so it names one input
        // and not a pattern. It needs no engine and does not depend on location.
        EXPECT_EQ(RUVE_TIMING::get_specific_iterm_id_for_pelk(into_b),
                  static_cast<int>(static_cast<unsigned>(b->get_id()) * 4096u + 11u * 41u));
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

// Correction factors are kept under two keys: one for a single connection and one for its pattern
// of types and ports. Known connections keep their own delay, and new ones get the estimate plus
// the pattern's average correction. The pattern record takes samples from the first source atom
// only.
TEST(RuveTimingFactors, PatternRecordKeepsItsFirstSourceAndCorrectsNewConnections) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(6, nullptr);
    CDB_ATOM_NETLIST* nl = compile.get_netlist();
    CDB_ATOM_NODE* a = make_comb(nl, 6, "top|pat_a");
    CDB_ATOM_NODE* b = make_comb(nl, 6, "top|pat_b");
    CDB_ATOM_NODE* c = make_comb(nl, 6, "top|pat_c");
    CDB_ATOM_NODE* d = make_comb(nl, 6, "top|pat_d");
    // Two connections with different atoms but equal types and ports, hence one generic key and
    // two specific ones.
    CDB_ATOM_ITERM* from_a = connect(a, DB_COMB_OUT, c, DB_DATA_A);
    CDB_ATOM_ITERM* from_b = connect(b, DB_COMB_OUT, d, DB_DATA_A);
    ENGINE e(&compile);
    ASSERT_TRUE(e.timing->refresh_tdb_netlist(false, true));
    const int generic = e.timing->get_generic_iterm_id_for_pelk(from_a);
    ASSERT_EQ(e.timing->get_generic_iterm_id_for_pelk(from_b), generic);  // one pattern
    // Stands in for the analysed delay; the correction is this value minus the estimate.
    edge_into(e.timing, from_a)->set_ic_delay_all(900);
    edge_into(e.timing, from_b)->set_ic_delay_all(900);
    e.timing->create_adjustment_factors_for_pelk_analysis();
    const RUVE_ADJUSTMENT_FACTOR* pattern = e.timing->get_adjustment_factors().lookup(generic);
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(pattern->m_count, 1);  // the second source atom adds nothing
    // Either atom may come first, as the test does not rely on the order in which the edges are
    // visited.
    EXPECT_TRUE(pattern->m_source_id == a->get_id() || pattern->m_source_id == b->get_id());
    // A pattern record stores the type of the sink in this field and not an atom id, since it
    // stands for many sinks.
    EXPECT_EQ(pattern->m_sink_id, static_cast<int>(c->get_wysiwyg_type()));
    // With a count of 1 the sum is also the average, so it can be added to the estimate below
    // without dividing. Copied out here, ahead of the netlist edit.
    const int delta = pattern->m_delta_sum;

    // A connection made afterwards with the same pattern: estimate plus the
    // pattern's average correction.
    CDB_ATOM_NODE* f = make_comb(nl, 6, "top|pat_f");
    CDB_ATOM_ITERM* added = connect(a, DB_COMB_OUT, f, DB_DATA_A);
    e.api->notify_api_that_netlist_has_been_modified(nullptr);
    ASSERT_TRUE(e.timing->refresh_tdb_netlist(true, true));
    // Writes the corrected delays onto the edges, and so needs the refresh above, which creates
    // the edge for the new connection.
    e.timing->virtual_icp_tan_by_pelk();
    EXPECT_EQ(edge_into(e.timing, added)->get_max_ic_delay(), e.timing->estimate_delay_for_iterm(added) + delta);
    EXPECT_EQ(edge_into(e.timing, from_a)->get_max_ic_delay(), 900);  // unchanged connections keep theirs
    EXPECT_EQ(edge_into(e.timing, from_b)->get_max_ic_delay(), 900);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// A pattern's correction taken from long connections that the analyser
// times at 0 ps would make a new, shorter connection of the pattern
// negative: it is written as 0, and the recorded connections keep theirs.
TEST(RuveTimingFactors, ANegativeCorrectionWritesZero) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(6, nullptr);
    CDB_ATOM_NETLIST* nl = compile.get_netlist();
    CDB_ATOM_NODE* a = make_comb(nl, 6, "top|neg_a");
    CDB_ATOM_NODE* c = make_comb(nl, 6, "top|neg_c");
    CDB_ATOM_NODE* f = make_comb(nl, 6, "top|neg_f");
    CDB_ATOM_NODE* g = make_comb(nl, 6, "top|neg_g");
    CDB_ATOM_ITERM* far_sink = connect(a, DB_COMB_OUT, c, DB_DATA_A);
    ENGINE e(&compile);
    ASSERT_NE(e.timing, nullptr);
    PLDM_DELAY_PARAMS params;
    // Makes each delay easy to work out: 50 ps plus 100 ps for each step of distance in x and y
    // together.
    params.fixed_ps = 50;
    params.per_lab_ps = 100;
    e.api->get_pldm()->set_params(params);
    e.api->init_chip_map(0);
    e.api->get_fsyn_chip_map()->set_node_location(a->get_id(), RUVE_LOC{0, 0, 0, -1});
    // Nine steps from the source, so the estimate is 50 + 900 = 950.
    e.api->get_fsyn_chip_map()->set_node_location(c->get_id(), RUVE_LOC{9, 0, 0, -1});
    e.api->get_fsyn_chip_map()->set_node_location(f->get_id(), RUVE_LOC{1, 0, 0, -1});
    // Nine steps in x and nine in y make 18, so the estimate is 50 + 1800 = 1850.
    e.api->get_fsyn_chip_map()->set_node_location(g->get_id(), RUVE_LOC{9, 9, 0, -1});
    ASSERT_TRUE(e.timing->refresh_tdb_netlist(false, true));
    // The analysed delay of 0 against an estimate of 950 gives the largest negative correction
    // this connection can have.
    edge_into(e.timing, far_sink)->set_ic_delay_all(0);
    e.timing->create_adjustment_factors_for_pelk_analysis();
    const int generic = e.timing->get_generic_iterm_id_for_pelk(far_sink);
    const RUVE_ADJUSTMENT_FACTOR* pattern = e.timing->get_adjustment_factors().lookup(generic);
    ASSERT_NE(pattern, nullptr);
    ASSERT_EQ(pattern->m_delta_sum, -950);  // 0 against 50 + 100 x 9

    // New connections of the pattern: the near one (150 - 950) is written
    // as 0, a longer one (1850 - 950) keeps its positive rest.
    CDB_ATOM_ITERM* near_sink = connect(a, DB_COMB_OUT, f, DB_DATA_A);
    CDB_ATOM_ITERM* longer_sink = connect(a, DB_COMB_OUT, g, DB_DATA_A);
    e.api->notify_api_that_netlist_has_been_modified(nullptr);
    ASSERT_TRUE(e.timing->refresh_tdb_netlist(true, true));
    // Both new connections must share the pattern, otherwise the correction would not apply to
    // them and the checks below would mean nothing.
    ASSERT_EQ(e.timing->get_generic_iterm_id_for_pelk(near_sink), generic);
    ASSERT_EQ(e.timing->get_generic_iterm_id_for_pelk(longer_sink), generic);
    e.timing->virtual_icp_tan_by_pelk();
    // The estimate itself stays at 150; the correction affects only the delay written on the edge.
    EXPECT_EQ(e.timing->estimate_delay_for_iterm(near_sink), 150);
    EXPECT_EQ(edge_into(e.timing, near_sink)->get_max_ic_delay(), 0);
    // The lower bound applies to the minimum delay too, not just the maximum.
    EXPECT_EQ(edge_into(e.timing, near_sink)->get_min_ic_delay(), 0);
    // 1850 - 950 = 900: the limit at zero must not swallow corrections that leave a positive
    // delay.
    EXPECT_EQ(edge_into(e.timing, longer_sink)->get_max_ic_delay(), 50 + 100 * 18 - 950);
    EXPECT_EQ(edge_into(e.timing, far_sink)->get_max_ic_delay(), 0);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// A register and a LUT at the same x and y may be packed together, in which case the connection
// costs nothing. Sharing the sub-location is enough. If the register's sub-location is not known
// (-1), it counts as packed with the LUT only when the LUT is its single fanout.
TEST(RuveTimingFactors, RegisterIntoLutOfOneLabIsBackAnnotatedAsZero) {
    struct CASE {
        // Sub-locations inside the same lab; -1 means that none is assigned.
        int reg_sub, lut_sub;
        // Further LUTs driven by the register, which get no location.
        int extra_fanouts;
        // Whether the delay must be exactly 0; otherwise an entry is still made, with another
        // value.
        bool zero;
    } cases[] = {{0, 0, 0, true}, {0, 1, 0, false}, {-1, 1, 0, true}, {-1, 1, 1, false}};
    for (const CASE& c : cases) {
        MSG_CAPTURE capture;
        RUVE_HOST_COMPILE compile(6, nullptr);
        CDB_ATOM_NODE* reg = make_ff(compile.get_netlist(), 6, "top|lab_r");
        CDB_ATOM_NODE* lut = make_comb(compile.get_netlist(), 6, "top|lab_l");
        CDB_ATOM_ITERM* into = connect(reg, DB_REG_OUT, lut, DB_DATA_A);
        for (int i = 0; i < c.extra_fanouts; ++i)
            connect(reg, DB_REG_OUT, make_comb(compile.get_netlist(), 6, "top|lab_x" + std::to_string(i)), DB_DATA_A);
        ENGINE e(&compile);
        e.api->init_chip_map(0);
        e.api->get_fsyn_chip_map()->set_node_location(reg->get_id(), RUVE_LOC{3, 3, c.reg_sub, -1});
        e.api->get_fsyn_chip_map()->set_node_location(lut->get_id(), RUVE_LOC{3, 3, c.lut_sub, -1});
        e.timing->late_fsyn_timing_analysis_by_pelk();
        // The entry is expected in all four cases, so a nonzero result is an estimate that was
        // written and not a missing record.
        auto it = e.timing->get_ba_delays().find(into);
        ASSERT_NE(it, e.timing->get_ba_delays().end());
        EXPECT_EQ(it->second.m_delay == 0, c.zero) << c.reg_sub << " " << c.lut_sub << " " << c.extra_fanouts;
        // The source has to be stored with the delay, because an entry is used only while the
        // input is still driven by that source.
        EXPECT_EQ(it->second.m_source_oterm, into->get_source());
    }
}

// ---------------------------------------------------------------------------
// Cell and path delay queries
// ---------------------------------------------------------------------------

TEST(RuveTimingDelays, InternalDelayByFamilyAndElement) {
    struct CASE {
        int family;
        int element;
        // Whether the query must give the illegal-delay constant instead of a number.
        bool illegal;
        // Whether the refusal also raises an internal error. Element 504 of family 38 is refused
        // silently, while element 11 of family 6 is reported.
        bool reported;
    } cases[] = {{38, 504, true, false}, {6, 504, false, false}, {6, 11, true, true}, {43, 503, false, false}};
    for (const CASE& c : cases) {
        MSG_CAPTURE capture;
        RUVE_HOST_COMPILE compile(c.family, nullptr);
        ENGINE e(&compile);
        const DTM_TIMING_INFO* info = DMGR_UTILITY::get_current_device()->get_timing_info();
        const int d = e.timing->get_internal_delay(c.element, 11, 8);
        EXPECT_EQ(d == CDB_ILLEGAL_TSM_DELAY, c.illegal) << c.family << " " << c.element;
        EXPECT_EQ(capture.internal_error_count("NOT SUPPORTED get_internal_delay"), c.reported ? 1 : 0);
        if (c.family == 6 && !c.illegal) {
            // For this element the answer is one point-to-point delay of the device, passed on
            // unchanged.
            EXPECT_EQ(d, info->get_p2p_node_delay(11, 8, 0, 95, 0, 0, 0, 0, 0, 0, 0, 0, 0));
        }
        if (c.family == 43) {
            // Family 43 has four delays for this element, from the two choices in each of the last
            // two varied arguments. They are added in 64 bits, so the sum cannot overflow before
            // it is divided.
            const long long sum = static_cast<long long>(info->get_p2p_node_delay(11, 8, 0, 159, 94, 59, 59, 0, 0, 0, 0, 0, 0)) +
                                  info->get_p2p_node_delay(11, 8, 0, 159, 94, 59, 58, 0, 0, 0, 0, 0, 0) +
                                  info->get_p2p_node_delay(11, 8, 0, 159, 94, 58, 59, 0, 0, 0, 0, 0, 0) +
                                  info->get_p2p_node_delay(11, 8, 0, 159, 94, 58, 58, 0, 0, 0, 0, 0, 0);
            // The plain mean of the four, cut to an integer.
            EXPECT_EQ(d, static_cast<int>(sum / 4));
        }
    }
}

// Many records of the device can match the LUT, and the engine must settle on the first one. The
// expected delay is looked up here with the same record, speed grade and derating.
TEST(RuveTimingDelays, DorrelInternalDelayOfTheFirstFourInputLutRecord) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(27, nullptr);
    ENGINE e(&compile);
    DEV_MX_INFO* mx = e.api->get_device_mx_info();
    ASSERT_NE(mx, nullptr);
    std::vector<int> records;
    // At least one match is needed before front() may be called on the list.
    ASSERT_GT(mx->get_matching_records(0, 14, 0x8000, &records, false), 0);
    MXT_DORREL_TIMING* timing = MXT_DORREL_TIMING::get_instance();
    const int expected =
        timing->get_delay(records.front(), 11, 0, 8, 0, timing->get_speed_grade(), timing->get_derate(), 4);
    EXPECT_GT(expected, 0);
    EXPECT_EQ(e.timing->get_dorrel_internal_delay(), expected);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// The cell delays the engine reads follow the analyser's delay model in
// force: the device tables with no model or the family's built-in one (also
// when a file gives exactly the built-in delays), the model's LUT delays
// otherwise -- 1000 ps from every input under the unit-delay preset, a
// settings file's port entry or its default.  Elements a family lacks stay
// refused whatever the model.
TEST(RuveTimingDelays, CellDelaysFollowTheDelayModelInForce) {
    // The order matters: NONE runs first and supplies the device delay that the two built-in
    // variants are compared with.
    enum MODEL { NONE, BUILTIN, BUILTIN_TEXT, UNIT, FILE, MODEL_COUNT };
    struct CASE {
        int family;
        int element;  // 0: the dorrel cell's internal delay
        int port;
        // The settings file below gives 700 to DB_DATA_A and 800 to all other ports by default,
        // which is where these numbers come from.
        int file_ps;  // the settings file's delay for this port; -1: refused
    } cases[] = {
        {12, 7, DB_DATA_A, 700},   {12, 7, DB_DATA_D, 800},   {13, 503, DB_DATA_B, 800}, {6, 503, DB_DATA_F, 800},
        {6, 504, DB_DATA_A, 700},  {43, 503, DB_DATA_C, 800}, {27, 0, DB_DATA_A, 700},   {38, 504, DB_DATA_A, -1},
    };
    for (const CASE& c : cases) {
        // Belongs to one row; filled in the NONE round and read in the next two.
        int device = 0;
        for (int m = NONE; m < MODEL_COUNT; ++m) {
            SCOPED_TRACE("family " + std::to_string(c.family) + " element " + std::to_string(c.element) + " port " +
                         std::to_string(c.port) + " model " + std::to_string(m));
            TDC_DELAY_MODEL model;
            std::string error;
            if (m == BUILTIN) model = TDC_DELAY_MODEL::for_family(c.family);
            if (m == BUILTIN_TEXT) {
                // The built-in settings go through the text parser, so the model arrives as if
                // from a file. It must still be recognised as equal to the built-in one and leave
                // the device tables in charge.
                ASSERT_TRUE(model.load_text(TDC_DELAY_MODEL::get_builtin_settings(c.family), "builtin.txt", &error))
                    << error;
            }
            if (m == UNIT) model = TDC_DELAY_MODEL::unit_delay();
            if (m == FILE) {
                // One entry for a single port and a default for the rest, so that the rows cover
                // both the direct hit and the fallback.
                const std::string text = "name custom\nfamily " + std::to_string(c.family) + "\ncell lut " +
                                         std::to_string(DB_DATA_A) + " 700\ncell lut default 800\n";
                ASSERT_TRUE(model.load_text(text, "custom.txt", &error)) << error;
            }
            // Puts the model in force before the engine is made and keeps it there until the end
            // of this round.
            ruve_timing_test::UNIT_DELAY_ANALYSER analyser(0, model);
            // Takes the model just installed out again, since this round needs the state without
            // any model.
            if (m == NONE) tdc_get_accessories()->reset();
            MSG_CAPTURE capture;
            RUVE_HOST_COMPILE compile(c.family, nullptr);
            ENGINE e(&compile);
            // Element 0 marks the family whose cell delay has a query of its own and takes no
            // port; the port in that row serves only to pick the expected file delay.
            const int d = c.element ? e.timing->get_internal_delay(c.element, c.port, DB_COMB_OUT)
                                    : e.timing->get_dorrel_internal_delay();
            EXPECT_TRUE(capture.internal_errors().empty());
            if (c.file_ps < 0) {
                EXPECT_EQ(d, CDB_ILLEGAL_TSM_DELAY);
                // A refused element has no delay to compare, in any of the model rounds.
                continue;
            }
            if (m == NONE) {
                device = d;
                EXPECT_GT(device, 0);
                // If the device delay happened to be 1000, the unit-delay round could not be told
                // from the device tables.
                EXPECT_NE(device, 1000);
            } else if (m == BUILTIN || m == BUILTIN_TEXT) {
                EXPECT_EQ(d, device);
            } else {
                // The model's own number is expected as it stands, with no scaling by the device.
                EXPECT_EQ(d, m == UNIT ? 1000 : c.file_ps);
            }
        }
    }
}

// The separators in the delay file are checked one at a time. A wrong one is reported, but the
// numbers around it are still used, so one odd character does not cost the record. The trace gives
// the number of records read and how many found their connection.
TEST(RuveTimingDumps, DelayFileTokensAreCheckedOneByOne) {
    ruve_test::SCOPED_TEMP_CWD folder;  // the delay file's name is fixed
    ASSERT_TRUE(folder.ok());
    CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
    MSG_CAPTURE capture;
    ruve_test::TRACE_CAPTURE trace;
    RUVE_HOST_COMPILE compile(12, nullptr);
    CHAIN chain(compile.get_netlist(), 12, "top|tok_");
    ENGINE e(&compile);
    {
        FILE* f = std::fopen("fsyn_delays.txt", "w");
        ASSERT_NE(f, nullptr);
        // "[" for "(", "=>" for "->", ":" for "=": each reported, the line still read.
        std::fprintf(f, "%d [ 8 0 ) => %d ( 11 0 ) : 300\n", chain.lut->get_id(), chain.last->get_id());
        // Well formed, but no atom has the sink id 99999: the record counts as read and not as
        // matched, and it raises no error.
        std::fprintf(f, "%d ( 8 0 ) -> 99999 ( 11 0 ) = 5\n", chain.lut->get_id());
        std::fclose(f);
    }
    e.timing->read_delays_from_file();
    std::remove("fsyn_delays.txt");
    // One report for each wrong token in the first record; the correct tokens around them and the
    // second record add none.
    EXPECT_EQ(capture.internal_error_count("!strcmp(token, \"(\")"), 1);
    EXPECT_EQ(capture.internal_error_count("!strcmp(token, \"->\")"), 1);
    EXPECT_EQ(capture.internal_error_count("!strcmp(token, \"=\")"), 1);
    // The record with the three wrong separators is the one that made it into the table.
    EXPECT_EQ(e.timing->get_ba_delays().size(), 1u);
    EXPECT_EQ(trace.lines_starting_with("Read <2> delays").size(), 1u);
    // One of two records matched, hence 50.00 %.
    EXPECT_EQ(trace.lines_starting_with("Matched <1> delays ( 50.00 % )").size(), 1u);
    e.timing->read_delays_from_file();  // no file: silent
    // Still the one line from the first read: a missing file must return before anything is
    // printed.
    EXPECT_EQ(trace.lines_starting_with("Read <").size(), 1u);
}

// The dump is written to the trace, so the test counts lines by their prefix. On this chain it
// must name both registers and all connections, clock inputs included.
TEST(RuveTimingDumps, EstimatedDelayDumpNamesEveryConnectionAndRegister) {
    CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
    MSG_CAPTURE capture;
    ruve_test::TRACE_CAPTURE trace;
    RUVE_HOST_COMPILE compile(27, nullptr);
    CHAIN chain(compile.get_netlist(), 27, "top|dump_");
    ENGINE e(&compile);
    ASSERT_TRUE(e.timing->refresh_tdb_netlist(false, true));
    e.timing->perform_timing_analysis();
    e.timing->dump_estimated_delay_from_tdb();
    EXPECT_EQ(trace.lines_starting_with("scaling_factor: ").size(), 1u);
    EXPECT_EQ(trace.lines_starting_with("reg: ").size(), 2u);
    // The clock into each register, two inputs of the LUT, and the LUT into the last register.
    EXPECT_EQ(trace.lines_starting_with("dump: ").size(), 5u);  // every connection
    EXPECT_FALSE(trace.lines_starting_with("cell_dump_io: ").empty());
    EXPECT_TRUE(capture.internal_errors().empty());
}

// The delay from one output to another is the connection delay plus the cell delay across a single
// atom. The query looks only at edges leaving the source, so a path through two cells or against
// the direction of the signal gives INT_MAX, meaning no path.
TEST(RuveTimingDelays, OutputToOutputReadsTheSingleEdgeLeavingTheSource) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(12, nullptr);
    CHAIN chain(compile.get_netlist(), 12, "top|o2o_");
    CDB_ATOM_NODE* second = make_comb(compile.get_netlist(), 12, "top|o2o_second");
    // Puts a second LUT behind the first, which gives an output that is two cells away from the
    // register.
    connect(chain.lut, DB_COMB_OUT, second, DB_DATA_A);
    ENGINE e(&compile);
    ASSERT_TRUE(e.timing->refresh_tdb_netlist(false, true));
    CDB_ATOM_OTERM* r1 = chain.first->get_output_term_by_type(DB_REG_OUT);
    CDB_ATOM_OTERM* lut_out = chain.lut->get_output_term_by_type(DB_COMB_OUT);
    CDB_ATOM_OTERM* second_out = second->get_output_term_by_type(DB_COMB_OUT);
    TDB_EDGE* edge = edge_into(e.timing, chain.into_lut_b);
    ASSERT_NE(edge, nullptr);
    // Connection delay 300 and cell delay 700 add up to the 1000 expected below.
    edge->set_delay(TDB_DELAY_IC, 300);
    edge->set_delay(TDB_DELAY_CELL, 700);
    // Gives the parallel connection a different total, so the result shows which of the two edges
    // was used.
    edge_into(e.timing, chain.into_lut)->set_delay(TDB_DELAY_IC, 100);
    // The last edge of the walk wins: input B's connection.
    EXPECT_EQ(e.timing->get_oterm_to_oterm_delay(r1, lut_out), 1000);
    EXPECT_EQ(e.timing->get_oterm_to_oterm_delay(r1, second_out), INT_MAX);  // no path through one cell
    // The source lies behind the target here, so none of its edges leads there.
    EXPECT_EQ(e.timing->get_oterm_to_oterm_delay(second_out, lut_out), INT_MAX);
    // Names the atom instead of its output term and must arrive at the same edge and the same sum.
    EXPECT_EQ(e.timing->get_oterm_to_node_output_delay(r1, chain.lut), 1000);
    EXPECT_EQ(e.timing->get_oterm_to_node_output_delay(r1, chain.last), INT_MAX);
    EXPECT_TRUE(capture.internal_errors().empty());
    // Comes after the check for no errors, because a null source is reported; the answer is still
    // the ordinary value for no path.
    EXPECT_EQ(e.timing->get_oterm_to_oterm_delay(nullptr, lut_out), INT_MAX);
    EXPECT_EQ(capture.internal_error_count("src"), 1);
}

}  // namespace
