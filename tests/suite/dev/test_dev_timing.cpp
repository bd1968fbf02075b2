// Device timing: PLDM distance model, logic-element arcs, fitter clock-buffer
// delays, Moldex records and the dorrel cell timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "suite/dev/dev.h"
#include "suite/msg/msg.h"

namespace {

// Codes shared by the table-driven tests below. FamiliesDiffer needs these codes to give different
// delays at ten LABs, so a code added here must have parameters that collide with none of the
// others at that distance.
const int TIMING_FAMILIES[] = {6, 12, 13, 27, 38, 39, 43, 45, 46, 51};

// Puts back the process-wide state that the Dorrel tests change: the current device and the
// settings of the timing singleton. Working from a destructor, it also runs when a failed ASSERT
// leaves the test early.
struct TIMING_DEVICE_GUARD {
    ~TIMING_DEVICE_GUARD() {
        DMGR_UTILITY::destroy_device();
        MXT_DORREL_TIMING::get_instance()->reset();
    }
};

// The register reach rule of the asynchronous pipelining: the largest
// n <= min(nx, ny) - 3 whose delay over n LABs is below the period.
int register_reach(const PLDM& pldm, int nx, int ny, int period) {
    // Counts down so that the first fit is the largest. The upper bound comes from the grid: 14 by
    // 10 starts at n = 7, whose far end is LAB 8.
    for (int n = std::min(nx, ny) - 3; n >= 1; --n) {
        // A register may move along a column or a row, so the slower of the two directions
        // decides.
        int d = std::max(pldm.get_point_to_point_delay(1, 1, 1, n + 1), pldm.get_point_to_point_delay(1, 1, n + 1, 1));
        // The comparison is strict: a delay equal to the period does not fit.
        if (period > d) return n;
    }
    // Reached when even one LAB is too slow, or when the smaller grid side is 3 or less and the
    // loop does not run.
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// PLDM

TEST(DevPldm, DelayGrowsWithDistanceAndIsSymmetric) {
    for (int family : TIMING_FAMILIES) {
        SCOPED_TRACE(family);
        const PLDM_DELAY_PARAMS p = PLDM::get_delay_params(family);
        EXPECT_GE(p.fixed_ps, 100);
        EXPECT_GE(p.per_lab_ps, 100);  // a few hundred ps per LAB hop
        EXPECT_LE(p.per_lab_ps, 400);
        // Covers every ordered pair of points on a 6 by 6 grid, including a point paired with
        // itself, where the delay is the fixed part alone.
        for (int x1 = 0; x1 < 6; ++x1)
            for (int y1 = 0; y1 < 6; ++y1)
                for (int x2 = 0; x2 < 6; ++x2)
                    for (int y2 = 0; y2 < 6; ++y2) {
                        const int d = PLDM::get_delay(family, x1, y1, x2, y2);
                        const int dist = std::abs(x1 - x2) + std::abs(y1 - y2);
                        ASSERT_EQ(d, p.fixed_ps + p.per_lab_ps * dist);
                        ASSERT_EQ(d, PLDM::get_delay(family, x2, y2, x1, y1));
                        // One more hop in either direction costs more.
                        ASSERT_LT(d, PLDM::get_delay(family, x1, y1, x2 + (x2 >= x1 ? 1 : -1), y2));
                        // The step goes away from the first point, so the distance grows by
                        // exactly one. With y1 = 3 and y2 = 0 it goes to -1 and the distance from
                        // 3 to 4, so the model must also accept coordinates below zero.
                        ASSERT_LT(d, PLDM::get_delay(family, x1, y1, x2, y2 + (y2 >= y1 ? 1 : -1)));
                    }
    }
}

TEST(DevPldm, FamiliesDiffer) {
    // Same distance, different families: the 4-LUT families are slower per hop
    // than the vexan-style ones.
    EXPECT_LT(PLDM::get_delay(43, 1, 1, 9, 5), PLDM::get_delay(6, 1, 1, 9, 5));
    EXPECT_LT(PLDM::get_delay(6, 1, 1, 9, 5), PLDM::get_delay(12, 1, 1, 9, 5));
    EXPECT_LT(PLDM::get_delay(12, 1, 1, 9, 5), PLDM::get_delay(51, 1, 1, 9, 5));
    std::vector<int> at_ten;
    for (int family : TIMING_FAMILIES) at_ten.push_back(PLDM::get_delay(family, 0, 0, 5, 5));
    // std::unique drops only adjacent repeats, hence the sort. It returns the old end exactly when
    // no two families share a delay at distance 10.
    std::sort(at_ten.begin(), at_ten.end());
    EXPECT_EQ(std::unique(at_ten.begin(), at_ten.end()), at_ten.end());
    // Unknown codes get the default model.
    EXPECT_EQ(PLDM::get_delay(0, 0, 0, 3, 4), 50 + 100 * 7);
    EXPECT_EQ(PLDM::get_delay(999, 0, 0, 3, 4), 50 + 100 * 7);
}

TEST(DevPldm, DriveStrengthShortensHopsOnlyWhereTheFamilyHasIt) {
    // The two points are 6 + 4 = 10 LABs apart in all the drive queries of this test except the
    // zero-distance one. A drive of -1 means none given and must cost the same as drive 0.
    const int none = PLDM::get_delay(DEV_FAMILY_DORREL, 2, 2, 8, 6, -1);
    const int d0 = PLDM::get_delay(DEV_FAMILY_DORREL, 2, 2, 8, 6, 0);
    const int d1 = PLDM::get_delay(DEV_FAMILY_DORREL, 2, 2, 8, 6, 1);
    const int d3 = PLDM::get_delay(DEV_FAMILY_DORREL, 2, 2, 8, 6, 3);
    const int d9 = PLDM::get_delay(DEV_FAMILY_DORREL, 2, 2, 8, 6, 9);
    EXPECT_EQ(none, d0);
    // One drive step takes 20 ps off every LAB hop, so ten hops save 200 ps.
    EXPECT_EQ(d0 - d1, 20 * 10);
    EXPECT_LT(d3, d1);
    EXPECT_EQ(d9, d3);  // capped at the largest drive strength
    // At distance 0 there are no hops to shorten: drive strength leaves the fixed part alone.
    EXPECT_EQ(PLDM::get_delay(DEV_FAMILY_DORREL, 4, 4, 4, 4, 3), PLDM::get_delay(DEV_FAMILY_DORREL, 4, 4, 4, 4, -1));
    // This family's hops have no drive step, so drive 3 equals the call that leaves the argument
    // out.
    EXPECT_EQ(PLDM::get_delay(DEV_FAMILY_BELVICK, 2, 2, 8, 6, 3), PLDM::get_delay(DEV_FAMILY_BELVICK, 2, 2, 8, 6));
}

TEST(DevPldm, SaturatesInsteadOfOverflowing) {
    // Even the difference of one coordinate pair, INT_MAX - INT_MIN, does not fit an int, so the
    // distance must be formed in a wider type and the result clamped.
    EXPECT_EQ(PLDM::get_delay(51, INT_MIN, INT_MIN, INT_MAX, INT_MAX), INT_MAX);
    EXPECT_GE(PLDM::get_delay(51, -5, -5, 5, 5), 0);
}

TEST(DevPldm, PartSupportAndTheMemberQuery) {
    EXPECT_TRUE(PLDM::is_part_supported(DEV_PART_BV20));
    EXPECT_TRUE(PLDM::is_part_supported(DEV_PART_KS20));
    EXPECT_TRUE(PLDM::is_part_supported(DEV_PART_VY120));
    EXPECT_TRUE(PLDM::is_part_supported(DEV_PART_DZ20));
    EXPECT_FALSE(PLDM::is_part_supported(DEV_PART_MX70));
    EXPECT_FALSE(PLDM::is_part_supported(DEV_PART_MY20));
    EXPECT_FALSE(PLDM::is_part_supported(DEV_PART_GENERIC));
    EXPECT_FALSE(PLDM::is_part_supported(DEV_PART_INVALID));

    // The member query must agree with the static form for the family that the constructor derives
    // from the part.
    PLDM pldm(DEV_PART_PM40);
    EXPECT_EQ(pldm.get_family(), DEV_FAMILY_POMA);
    EXPECT_EQ(pldm.get_point_to_point_delay(3, 4, 10, 1), PLDM::get_delay(DEV_FAMILY_POMA, 3, 4, 10, 1));

    // The capture has to exist before the model is built, because the constructor is what raises
    // the internal error.
    MSG_CAPTURE capture;
    PLDM unsupported(DEV_PART_MX20);
    EXPECT_EQ(capture.internal_error_count("PLDM::is_part_supported(part)"), 1);
    // After the error the object stays usable and answers with the default model: 50 + 100 * 2 =
    // 250 ps for two LABs.
    EXPECT_EQ(unsupported.get_point_to_point_delay(0, 0, 1, 1), 50 + 100 * 2);
}

TEST(DevPldm, SettableParametersAndQueryCount) {
    PLDM pldm(DEV_PART_BV20);
    EXPECT_EQ(pldm.get_params().fixed_ps, PLDM::get_delay_params(DEV_FAMILY_BELVICK).fixed_ps);
    EXPECT_EQ(pldm.get_query_count(), 0);

    PLDM_DELAY_PARAMS params;
    params.fixed_ps = 50;
    params.per_lab_ps = 100;
    pldm.set_params(params);
    // The points are 5 + 3 = 8 LABs apart, giving 850 ps from the parameters just set instead of
    // the family's own.
    EXPECT_EQ(pldm.get_point_to_point_delay(2, 2, 7, 5), 50 + 100 * 8);
    EXPECT_EQ(pldm.get_point_to_point_delay(4, 4, 4, 4), 50);
    // Two member queries were made since construction; reading or setting the parameters does not
    // count.
    EXPECT_EQ(pldm.get_query_count(), 2);
    // The static forms count nothing and agree with the member query.
    EXPECT_EQ(PLDM::get_delay(params, 2, 2, 7, 5), 850);
    EXPECT_EQ(pldm.get_query_count(), 2);
    pldm.reset_query_count();
    EXPECT_EQ(pldm.get_query_count(), 0);

    // Drive strengths count in the explicit-parameter form as in the family form.
    params.drive_step_ps = 20;
    params.max_drive = 3;
    // Drive 5 is capped at max_drive 3, which takes 3 * 20 = 60 ps off the 100 ps hop: 50 + 40 * 2
    // = 130 ps.
    EXPECT_EQ(PLDM::get_delay(params, 0, 0, 2, 0, 5), 50 + (100 - 60) * 2);
    // A negative drive takes nothing off, even though the parameters now have a drive step: 250
    // ps.
    EXPECT_EQ(PLDM::get_delay(params, 0, 0, 2, 0, -1), 50 + 100 * 2);
}

namespace {

// A stand-in for the timing analyser's query of the delay model in force.
bool g_in_force_answers = false;
// The answer that in_force_query gives. It sits at namespace scope because the query is a plain
// function and cannot capture the test's locals.
PLDM_DELAY_PARAMS g_in_force;
// Leaves the caller's parameters untouched when it returns false, so the false result is what
// tells the model to fall back to its table.
bool in_force_query(PLDM_DELAY_PARAMS* params) {
    if (g_in_force_answers) *params = g_in_force;
    return g_in_force_answers;
}

}  // namespace

// The delay model in force replaces the family's parameters wherever the
// caller set none of its own; without a query, or while it does not answer,
// each family answers its table's distances.
TEST(DevPldm, TheParametersInForceUnlessTheCallerSetsItsOwn) {
    // The query is shared by the whole process. It is saved here and put back after the loop; the
    // checks in the loop are EXPECTs, not ASSERTs, so that a failure does not return before the
    // restore.
    const PLDM::PARAMS_QUERY saved = PLDM::get_params_query();
    PLDM_DELAY_PARAMS fixed_300;
    fixed_300.fixed_ps = 300;
    fixed_300.per_lab_ps = 0;
    PLDM_DELAY_PARAMS none;
    none.fixed_ps = 0;
    none.per_lab_ps = 0;
    // One state of the query together with the delay it must lead to. The points are 7 + 3 = 10
    // LABs apart, so the family's own table gives 260 + 2300 = 2560 ps, while the KESMIN
    // parameters in force give 3320 ps.
    struct CASE {
        const char* name;
        bool query, answers;
        PLDM_DELAY_PARAMS in_force;
        int poma;  // a PM40 part model, (3, 4) to (10, 1): 10 LABs apart
    } cases[] = {
        {"no query", false, false, none, 260 + 230 * 10},
        {"no model installed", true, false, none, 260 + 230 * 10},
        {"no interconnect (unit delays)", true, true, none, 0},
        {"a nominal interconnect", true, true, fixed_300, 300},
        {"another family's distances", true, true, PLDM::get_delay_params(DEV_FAMILY_KESMIN), 320 + 300 * 10},
    };
    for (const CASE& c : cases) {
        // The query and both globals it reads are set before the model is built, so the case holds
        // whether the model asks at construction or at each query.
        PLDM::set_params_query(c.query ? &in_force_query : nullptr);
        g_in_force_answers = c.answers;
        g_in_force = c.in_force;
        PLDM poma(DEV_PART_PM40);
        EXPECT_EQ(poma.get_point_to_point_delay(3, 4, 10, 1), c.poma) << c.name;
        EXPECT_EQ(PLDM::get_delay(poma.get_params(), 3, 4, 10, 1), c.poma) << c.name;
        EXPECT_EQ(PLDM::get_delay(PLDM::get_params_in_force(DEV_FAMILY_POMA), 3, 4, 10, 1), c.poma) << c.name;
        // This overload reports whether a model is in force at all. A missing query and a query
        // that does not answer must look the same to the caller.
        PLDM_DELAY_PARAMS answered;
        EXPECT_EQ(PLDM::get_params_in_force(&answered), c.answers) << c.name;
        // The family form stays the table's: the analyser's own distances.
        EXPECT_EQ(PLDM::get_delay(DEV_FAMILY_POMA, 3, 4, 10, 1), 260 + 230 * 10) << c.name;

        // Parameters set on the model hold whatever is in force.
        PLDM_DELAY_PARAMS own;
        own.fixed_ps = 50;
        own.per_lab_ps = 100;
        // From here on the model must ignore the query: 1050 ps in all five cases, including the
        // one where the parameters in force are zero.
        poma.set_params(own);
        EXPECT_EQ(poma.get_point_to_point_delay(3, 4, 10, 1), 50 + 100 * 10) << c.name;
        EXPECT_EQ(poma.get_params().per_lab_ps, 100) << c.name;
    }
    PLDM::set_params_query(saved);
}

// The host hands the engine seconds; the engine multiplies by 1e12 in single
// precision and truncates.  The conversion must give back the same ps.
TEST(DevPldm, SecondsSurviveTheEnginesConversion) {
    // Every picosecond is tried up to 2000, then steps of 37 keep the run short while still
    // landing on varied values.
    for (int ps = 0; ps <= 300000; ps += (ps < 2000 ? 1 : 37)) {
        const float seconds = static_cast<float>(PLDM::ps_to_seconds(ps));
        // 999999995904 is 1e12 rounded to single precision. The cast truncates, so a product that
        // falls even slightly below ps would come back as ps - 1.
        ASSERT_EQ(static_cast<int>(seconds * 999999995904.0f), ps) << ps;
        // In double precision the factor is visibly less than 1e12: a plain 1e-12 s would give
        // 0.9999999959 and truncate to 0. ps_to_seconds must therefore return slightly more than
        // the exact value.
        ASSERT_EQ(static_cast<int>(PLDM::ps_to_seconds(ps) * 999999995904.0), ps) << ps;
    }
}

// Small parts reach as far as the grid allows; large parts are limited by the
// delay, so the reach depends on the family and the part.
TEST(DevPldm, RegisterReachIsMeaningful) {
    const int period = 2500;
    // Here the grid is the limit: min(14, 10) - 3 = 7, and the delay over 7 LABs is still below
    // the period.
    EXPECT_EQ(register_reach(PLDM(DEV_PART_BV20), 14, 10, period), 7);
    // 13 LABs take 2355 ps and 14 take 2520 ps, so the delay stops the search well below the grid
    // bound of 27.
    EXPECT_EQ(register_reach(PLDM(DEV_PART_BV80), 42, 30, period), 13);  // 210 + 165 n < 2500
    // 7 LABs take 2420 ps and 8 take 2720 ps; the grid alone would allow 15.
    EXPECT_EQ(register_reach(PLDM(DEV_PART_KS20), 26, 18, period), 7);   // 320 + 300 n < 2500
    // 17 LABs take 2380 ps and 18 take 2510 ps; the grid alone would allow 29.
    EXPECT_EQ(register_reach(PLDM(DEV_PART_VY120), 44, 32, period), 17); // 170 + 130 n < 2500
    // One LAB already takes 320 + 300 = 620 ps, more than the 300 ps period, so there is no reach.
    EXPECT_EQ(register_reach(PLDM(DEV_PART_KS20), 26, 18, 300), 0);
}

// ---------------------------------------------------------------------------
// Logic-element arcs

TEST(DevDtm, LaterInputsAreFasterAndFamiliesDiffer) {
    for (int family : TIMING_FAMILIES) {
        SCOPED_TRACE(family);
        DTM_TIMING_INFO info(family);
        for (int node : {DTM_NODE_LE_COMB, DTM_NODE_LE_COMB_FRACTURED}) {
            // Starts at the largest int so that input 11 passes the comparison; from then on each
            // input must be strictly faster than the one before.
            int previous = INT_MAX;
            for (int in = 11; in <= 16; ++in) {
                const int d = info.get_p2p_node_delay(in, 8, 0, node, 0, 0, 0, 0, 0, 0, 0, 0, 0);
                ASSERT_GT(d, 0);
                EXPECT_LT(d, previous);
                previous = d;
            }
        }
        EXPECT_GT(info.get_p2p_node_delay(11, 8, 0, DTM_NODE_LE, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                  info.get_p2p_node_delay(14, 8, 0, DTM_NODE_LE, 0, 0, 0, 0, 0, 0, 0, 0, 0));
        // This node type answers for input 14 but not for input 15, unlike the two combinational
        // node types, which answer up to 16.
        EXPECT_EQ(info.get_p2p_node_delay(15, 8, 0, DTM_NODE_LE, 0, 0, 0, 0, 0, 0, 0, 0, 0), DTM_ILLEGAL_DELAY);
        EXPECT_GT(info.get_p2p_node_delay(13, 8, 0, DTM_NODE_LE_COMB_FRACTURED, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                  info.get_p2p_node_delay(13, 8, 0, DTM_NODE_LE_COMB, 0, 0, 0, 0, 0, 0, 0, 0, 0));
        // Output 7 is slower than output 8 from the same input.
        EXPECT_GT(info.get_p2p_node_delay(13, 7, 0, DTM_NODE_LE_COMB, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                  info.get_p2p_node_delay(13, 8, 0, DTM_NODE_LE_COMB, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    }
    EXPECT_LT(DTM_TIMING_INFO(43).get_arc_delay(503, 11, 8), DTM_TIMING_INFO(6).get_arc_delay(503, 11, 8));
    EXPECT_LT(DTM_TIMING_INFO(6).get_arc_delay(503, 11, 8), DTM_TIMING_INFO(51).get_arc_delay(503, 11, 8));
}

// The vexan-style query averages four transition pairs; the stand-in's values
// make that average fractional, so truncation is visible.
TEST(DevDtm, TransitionPairsOfTheVexanQuery) {
    DTM_TIMING_INFO info(DEV_FAMILY_VEXAN);
    const int base = info.get_arc_delay(503, 11, 8);
    // 405 * 0.96 = 388.8, so the scaled arc is rounded to the nearest picosecond, not truncated to
    // 388.
    ASSERT_EQ(base, 389);  // 405 ps x 0.96
    const int rr = info.get_p2p_node_delay(11, 8, 0, 159, 94, 58, 58, 0, 0, 0, 0, 0, 0);
    const int rf = info.get_p2p_node_delay(11, 8, 0, 159, 94, 58, 59, 0, 0, 0, 0, 0, 0);
    const int fr = info.get_p2p_node_delay(11, 8, 0, 159, 94, 59, 58, 0, 0, 0, 0, 0, 0);
    const int ff = info.get_p2p_node_delay(11, 8, 0, 159, 94, 59, 59, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(rr, 389);
    EXPECT_EQ(rf, 401);
    EXPECT_EQ(fr, 412);
    EXPECT_EQ(ff, 424);
    // The sum is 1626 and a quarter of it 406.5, so integer division gives 406 where rounding
    // would give 407.
    EXPECT_EQ((rr + rf + fr + ff) / 4, 406);
    // Without transitions: the slowest pair.
    EXPECT_EQ(info.get_p2p_node_delay(11, 8, 0, 94, 0, 0, 0, 0, 0, 0, 0, 0, 0), ff);
    // Malformed queries.
    EXPECT_EQ(info.get_p2p_node_delay(11, 8, 0, 159, 94, 0, 58, 0, 0, 0, 0, 0, 0), DTM_ILLEGAL_DELAY);
    // Each malformed query changes one thing in a query that works, so the refusal can be put down
    // to that argument.
    EXPECT_EQ(info.get_p2p_node_delay(11, 8, 0, 159, 95, 58, 58, 0, 0, 0, 0, 0, 0), DTM_ILLEGAL_DELAY);
    EXPECT_EQ(info.get_p2p_node_delay(11, 8, 0, 42, 0, 0, 0, 0, 0, 0, 0, 0, 0), DTM_ILLEGAL_DELAY);
    EXPECT_EQ(info.get_p2p_node_delay(11, 9, 0, 94, 0, 0, 0, 0, 0, 0, 0, 0, 0), DTM_ILLEGAL_DELAY);
    // A delay set by hand comes back as given for this pair, without the family factor: 1000, not
    // 960.
    info.set_arc_delay(503, 11, 8, 1000);
    EXPECT_EQ(info.get_p2p_node_delay(11, 8, 0, 159, 94, 58, 58, 0, 0, 0, 0, 0, 0), 1000);
    // Storing the illegal value switches the arc off, and the query passes it on instead of adding
    // a transition offset to it.
    info.set_arc_delay(503, 11, 8, DTM_ILLEGAL_DELAY);
    EXPECT_EQ(info.get_p2p_node_delay(11, 8, 0, 159, 94, 58, 58, 0, 0, 0, 0, 0, 0), DTM_ILLEGAL_DELAY);
}

// ---------------------------------------------------------------------------
// Fitter clock-buffer delay

TEST(DevFitterDelay, ClockBufferDelayPerFamily) {
    // Goes through the required order: load the data, load the query data, read, free. The pair is
    // copied out before the free, since a query after it gives zeros, as the next test shows.
    auto clkbuf_ps = [](int family) {
        DKSM_FITTER_DELAY_INFO info(family);
        EXPECT_TRUE(info.load_data(false));
        EXPECT_TRUE(info.load_delay_query_data(false));
        std::pair<float, float> d = info.get_cached_path_delay(PATH_DELAY_GLOBAL_CLOCK_BUFFER);
        info.free_delay_query_data();
        EXPECT_LT(d.first, d.second);
        // The pair is a smaller and a larger delay in seconds; the result is their midpoint in
        // picoseconds.
        return (d.first + d.second) * 0.5 * 1e12;
    };
    // The delays are single-precision seconds, so the midpoint is compared with a small tolerance
    // and not for equality.
    EXPECT_NEAR(clkbuf_ps(DEV_FAMILY_BELVICK), 975.0, 0.01);
    EXPECT_GT(clkbuf_ps(DEV_FAMILY_KESMIN), clkbuf_ps(DEV_FAMILY_BELVICK));
    EXPECT_LT(clkbuf_ps(DEV_FAMILY_VEXAN_II), clkbuf_ps(DEV_FAMILY_BELVICK));
}

TEST(DevFitterDelay, OrderAndFailures) {
    MSG_CAPTURE capture;
    DKSM_FITTER_DELAY_INFO info(DEV_FAMILY_DORREL);
    // Calls made out of order fail softly: this one returns false and the next gives a zero pair,
    // and each raises one internal error, which makes the two counted below.
    EXPECT_FALSE(info.load_delay_query_data(false));  // needs load_data
    EXPECT_EQ(info.get_cached_path_delay(PATH_DELAY_GLOBAL_CLOCK_BUFFER), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(capture.internal_errors().size(), 2u);
    // A load that fails this way is reported by the return value alone. The error count at the end
    // of the test depends on that, as it rises by just one.
    info.set_load_fails(true);
    EXPECT_FALSE(info.load_data(false));
    info.set_load_fails(false);
    ASSERT_TRUE(info.load_data(false));
    ASSERT_TRUE(info.load_delay_query_data(false));
    info.set_path_delay(PATH_DELAY_GLOBAL_CLOCK_BUFFER, 1e-9f, 2e-9f);
    EXPECT_EQ(info.get_cached_path_delay(PATH_DELAY_GLOBAL_CLOCK_BUFFER), std::make_pair(1e-9f, 2e-9f));
    info.free_delay_query_data();
    // Freeing drops the override as well, and the query is out of order again, which raises the
    // third error.
    EXPECT_EQ(info.get_cached_path_delay(PATH_DELAY_GLOBAL_CLOCK_BUFFER), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(capture.internal_errors().size(), 3u);
}

TEST(DevFitterDelay, ReachedThroughTheDieInformation) {
    std::unique_ptr<DEV_DEVICE> device = DEV_DEVICE::create(DEV_PART_SR30);
    // The pointer is obtained through the device, which has to stay alive while it is used.
    // Reaching the object does not load its data; the caller does that.
    DKSM_FITTER_DELAY_INFO* info = device->get_die_info()->get_dksm_die_info()->get_fitter_delay_info();
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(info->is_data_loaded());
    EXPECT_TRUE(info->load_data(false));
    EXPECT_TRUE(info->is_data_loaded());
}

// ---------------------------------------------------------------------------
// Moldex records

TEST(DevMx, DefaultTableQueries) {
    DEV_MX_INFO mx;
    // The 99 is there to show that a query with a last argument of false replaces the contents of
    // the list.
    std::vector<int> ids = {99};
    EXPECT_EQ(mx.get_matching_records(DEV_MX_RECORD_KIND_CELL, DEV_MX_FIELD_FUNCTION, 0x8000, &ids, false), 3);
    EXPECT_EQ(ids, std::vector<int>({9, 10, 11}));  // the 4-input LUTs; the I/O cells are of kind 1
    // With true the matches are appended. The return value counts the new matches, 2, not the
    // length of the list, which becomes 5.
    EXPECT_EQ(mx.get_matching_records(DEV_MX_RECORD_KIND_IO, DEV_MX_FIELD_FUNCTION, 0x8000, &ids, true), 2);
    EXPECT_EQ(ids, std::vector<int>({9, 10, 11, 27, 28}));
    // A null list is accepted when just the count is wanted.
    EXPECT_EQ(mx.get_matching_records(DEV_MX_RECORD_KIND_CELL, DEV_MX_FIELD_FUNCTION, 0x1234, nullptr, false), 0);

    EXPECT_EQ(mx.get_cell_name(9), "MX_LUT4_D0");
    EXPECT_EQ(mx.get_cell_name(20), "MX_LUT6_FIXED_D2");
    EXPECT_EQ(mx.get_cell_record_type(10), DEV_MX_RECORD_TYPE_LUT);
    for (int id : {18, 19, 20}) EXPECT_EQ(mx.get_cell_record_type(id), 7);
    EXPECT_EQ(mx.get_cell_record_type(22), DEV_MX_RECORD_TYPE_FF);
    EXPECT_EQ(mx.get_cell_record_type(25), DEV_MX_RECORD_TYPE_LATCH);
    EXPECT_EQ(mx.get_cell_record_type(26), DEV_MX_RECORD_TYPE_HSADDER);

    // An unlikely start value, used to tell a value that was written from one left alone; the
    // failing queries below must keep it.
    int value = -7;
    EXPECT_TRUE(mx.get_record_value(14, DEV_MX_FIELD_DRIVE_STRENGTH, &value));
    EXPECT_EQ(value, 2);
    EXPECT_EQ(mx.get_drive_strength(14), 2);
    EXPECT_TRUE(mx.get_record_value(14, DEV_MX_FIELD_INPUT_COUNT, &value));
    EXPECT_EQ(value, 5);

    // Ids without a record, DEV_ILLEGAL_MX_ID included.
    for (int id : {DEV_ILLEGAL_MX_ID, 29, 1000}) {
        value = -7;
        EXPECT_EQ(mx.get_cell_record_type(id), -1);
        EXPECT_EQ(mx.get_cell_name(id), "");
        EXPECT_FALSE(mx.get_record_value(id, DEV_MX_FIELD_DRIVE_STRENGTH, &value));
        EXPECT_EQ(value, -7);
        EXPECT_EQ(mx.get_drive_strength(id), -1);
    }
    EXPECT_FALSE(mx.get_record_value(21, DEV_MX_FIELD_INPUT_COUNT, &value));  // FFs have no input count
    // Record 9 does have this field, since the first query matched on it, so the refusal comes
    // from the null destination.
    EXPECT_FALSE(mx.get_record_value(9, DEV_MX_FIELD_FUNCTION, nullptr));
}

TEST(DevMx, TableCanBeChanged) {
    DEV_MX_INFO mx;
    EXPECT_TRUE(mx.set_record_type(9, DEV_MX_RECORD_TYPE_LUT_FIXED_PIN));
    EXPECT_EQ(mx.get_cell_record_type(9), 7);
    EXPECT_TRUE(mx.set_record_value(9, DEV_MX_FIELD_DRIVE_STRENGTH, 3));
    EXPECT_EQ(mx.get_drive_strength(9), 3);
    // Changing a record that does not exist is refused; it does not create one. New records go in
    // through set_record.
    EXPECT_FALSE(mx.set_record_type(77, 0));
    DEV_MX_RECORD r;
    r.id = 40;
    r.name = "MX_TEST";
    r.fields[DEV_MX_FIELD_FUNCTION] = 0x8000;
    EXPECT_TRUE(mx.set_record(r));
    std::vector<int> ids;
    // The three default LUTs plus the new record make 4. Record 9 still matches although its type
    // was changed, because the match is on kind and field value, not on type.
    EXPECT_EQ(mx.get_matching_records(0, DEV_MX_FIELD_FUNCTION, 0x8000, &ids, false), 4);
    EXPECT_EQ(ids.back(), 40);
    // A negative id is refused, which keeps -1 free to mean no record.
    r.id = -1;
    EXPECT_FALSE(mx.set_record(r));
    mx.clear();
    EXPECT_EQ(mx.get_number_of_records(), 0);
}

// ---------------------------------------------------------------------------
// Dorrel cell timing

TEST(DevMxt, InternalDelayOfTheReferenceLut) {
    // Declared before the device is created, so the cleanup also covers a failure in the steps
    // that follow.
    TIMING_DEVICE_GUARD guard;
    ASSERT_TRUE(DMGR_UTILITY::create_device(DEV_PART_DZ20));
    DEV_MX_INFO* mx = DMGR_UTILITY::get_current_device()->get_mx_info();
    ASSERT_NE(mx, nullptr);
    std::vector<int> records;
    ASSERT_GT(mx->get_matching_records(0, 14, 0x8000, &records, false), 0);
    // The timing object is not given a device; it works on the current one, so the device must be
    // created first.
    MXT_DORREL_TIMING* t = MXT_DORREL_TIMING::get_instance();
    // 415 ps x 1.08 (grade 2) x 1.0 x 1.12 (corner 4) = 501.98
    EXPECT_EQ(t->get_delay(records[0], 11, 0, 8, 0, t->get_speed_grade(), t->get_derate(), 4), 502);
}

TEST(DevMxt, DelaysDifferPerPortAndDriveStrength) {
    TIMING_DEVICE_GUARD guard;
    ASSERT_TRUE(DMGR_UTILITY::create_device(DEV_PART_DZ80));
    MXT_DORREL_TIMING* t = MXT_DORREL_TIMING::get_instance();
    for (int id : {15, 16, 17, 18}) {  // 6-input LUTs of drive 0..2 and a fixed-pin LUT
        int previous = INT_MAX;
        for (int port = 11; port <= 16; ++port) {
            const int d = t->get_delay(id, port, 0, 8, 0, 2, 1.0f, 4);
            ASSERT_GT(d, 0);
            EXPECT_LT(d, previous) << id << " " << port;
            previous = d;
        }
    }
    // Cell 17 has the same inputs as cell 15 but drive 2 instead of 0, so it is faster. The
    // comparisons after it likewise change one thing at a time: fixed pins, a higher grade, a
    // larger derate and output 7 are slower.
    EXPECT_GT(t->get_delay(15, 13, 0, 8, 0, 2, 1.0f, 0), t->get_delay(17, 13, 0, 8, 0, 2, 1.0f, 0));
    EXPECT_GT(t->get_delay(18, 13, 0, 8, 0, 2, 1.0f, 0), t->get_delay(15, 13, 0, 8, 0, 2, 1.0f, 0));
    EXPECT_GT(t->get_delay(15, 13, 0, 8, 0, 3, 1.0f, 0), t->get_delay(15, 13, 0, 8, 0, 2, 1.0f, 0));
    EXPECT_GT(t->get_delay(15, 13, 0, 8, 0, 2, 1.2f, 0), t->get_delay(15, 13, 0, 8, 0, 2, 1.0f, 0));
    EXPECT_GT(t->get_delay(15, 13, 0, 7, 0, 2, 1.0f, 0), t->get_delay(15, 13, 0, 8, 0, 2, 1.0f, 0));
    EXPECT_GT(t->get_delay(26, 13, 0, 0, 0, 2, 1.0f, 0), 0);  // high-speed adder carry out

    // Queries the cells do not answer.
    const struct {
        // Rows are the valid query {15, 11, 8, 2, 1.0, 4} with one field changed: a flip-flop, an
        // I/O cell and an id without a record, then ports on either side of 11 to 16, an unknown
        // output, grades 0 and 9, a zero derate and corner 5.
        int id, in, out, grade;
        float derate;
        int corner;
    } bad[] = {{21, 11, 8, 2, 1.0f, 4},  {27, 11, 8, 2, 1.0f, 4}, {-1, 11, 8, 2, 1.0f, 4}, {15, 10, 8, 2, 1.0f, 4},
               {15, 17, 8, 2, 1.0f, 4},  {15, 11, 9, 2, 1.0f, 4}, {15, 11, 8, 0, 1.0f, 4}, {15, 11, 8, 9, 1.0f, 4},
               {15, 11, 8, 2, 0.0f, 4},  {15, 11, 8, 2, 1.0f, 5}};
    for (const auto& b : bad) EXPECT_EQ(t->get_delay(b.id, b.in, 0, b.out, 0, b.grade, b.derate, b.corner), -1);

    // These settings stay in the singleton until reset, and get_delay takes grade and derate as
    // arguments, so a caller has to read them and pass them in.
    t->set_speed_grade(3);
    t->set_derate(1.5f);
    EXPECT_EQ(t->get_speed_grade(), 3);
    EXPECT_FLOAT_EQ(t->get_derate(), 1.5f);
    t->reset();
    EXPECT_EQ(t->get_speed_grade(), 2);
    EXPECT_FLOAT_EQ(t->get_derate(), 1.0f);

    // Without Moldex data there is nothing to answer.
    DMGR_UTILITY::get_current_device()->set_mx_info_available(false);
    // The same query is answered with data present, so the -1 comes from the missing Moldex data
    // alone.
    EXPECT_EQ(t->get_delay(15, 11, 0, 8, 0, 2, 1.0f, 4), -1);
    // The guard destroys the device again when the test ends, so destroy_device must accept that
    // there is none.
    DMGR_UTILITY::destroy_device();
    EXPECT_EQ(t->get_delay(15, 11, 0, 8, 0, 2, 1.0f, 4), -1);
}
