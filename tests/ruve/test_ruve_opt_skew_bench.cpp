// The skew optimiser on the benchmark netlists with the unit-delay preset and
// the clock period P = 1000 x R (R the netlist's retiming bound, the same
// period for every clock): the best figure lies between the unskewed figure
// F0 and 0 (skews cannot beat the retiming bound), is 0 on the netlists
// already at their bound, and every clock edge's delays and the figure of
// merit are back afterwards.  Two runs give the same skews and queue order.
// Skipped (with a message) when the benchmark folder is absent; the
// sanitizer build reads frisc only.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_opt_skew.h"
#include "db/ruve/ruve_timing.h"
#include "host/ruve_host_compile.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"
#include "tests/ruve/ruve_bench_test_support.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/ruve/ruve_timing_test_support.h"
#include "tests/test_support.h"

namespace {

struct BENCH_CASE {
    const char* file;
    int family;
    int bound;  // retiming bound R in LUT levels
};

const BENCH_CASE BENCH_CASES[] = {
    {"mcnc_frisc_k4.blif.gz", 12, 8},
    {"mcnc_elliptic_k6.blif.gz", 6, 9},
    {"sha1_k6.blif.gz", 6, 17},
    {"vga_lcd_k6.blif.gz", 6, 7},
};

// The atom ids in the order the queue gives them.
std::vector<int> drain_queue(RUVE_OPT_SKEW* skew) {
    std::vector<int> ids;
    skew->build_priority_queue(0.3);
    for (; skew->priority_queue_size() > 0; skew->priority_queue_pop())
        ids.push_back(skew->priority_queue_top().node->get_id());
    return ids;
}

TEST(RuveOptSkewBench, OptimalSkewsLieBetweenTheUnskewedFigureAndTheRetimingBound) {
    int ran = 0;
    for (const BENCH_CASE& c : BENCH_CASES) {
        if (!ruve_timing_test::bench_selected(c.file)) continue;
        const int period = 1000 * c.bound;
        ruve_timing_test::UNIT_DELAY_ANALYSER delays(period);
        std::unique_ptr<CDB_ATOM_NETLIST> netlist = ruve_timing_test::load_bench(c.file, c.family);
        if (!netlist) continue;
        ++ran;
        MSG_CAPTURE capture;
        RUVE_HOST_COMPILE compile(c.family, netlist.release());
        ruve_timing_test::ENGINE e(&compile);
        ASSERT_TRUE(ruve_timing_test::analyse(e)) << c.file;
        const int f0 = e.timing->get_figure_of_merit(false);
        const std::string before = ruve_timing_test::tdb_listing();
        ASSERT_FALSE(before.empty());

        std::vector<RUVE_ATOM_SKEW> first_map;
        std::vector<int> first_queue;
        for (int run = 0; run < 2; ++run) {
            RUVE_OPT_SKEW skew(e.api);
            const int figure = skew.compute_optimal_skews(0.3, true, false);
            if (run == 0)
                std::printf("%s: F0 %d, optimal skew figure %d: period %d against 1000 x R = %d (%d passes)\n", c.file, f0,
                            figure, period - figure, period, skew.get_last_pass_count());
            EXPECT_GE(figure, f0) << c.file;
            EXPECT_LE(figure, 0) << c.file;
            if (f0 == 0) {
                EXPECT_EQ(figure, 0) << c.file;
            }
            EXPECT_EQ(e.timing->get_figure_of_merit(false), f0) << c.file;
            EXPECT_TRUE(ruve_timing_test::tdb_listing() == before) << c.file << ": clock edges not restored";
            if (run == 0) {
                first_map = skew.get_skew_map();
                first_queue = drain_queue(&skew);
                EXPECT_FALSE(first_queue.empty()) << c.file;
            } else {
                EXPECT_EQ(skew.get_skew_map(), first_map) << c.file;
                EXPECT_EQ(drain_queue(&skew), first_queue) << c.file;
            }
        }
        EXPECT_TRUE(capture.internal_errors().empty()) << c.file;
        if (std::string(c.file) == "sha1_k6.blif.gz" || std::string(c.file) == "vga_lcd_k6.blif.gz") {
            EXPECT_EQ(f0, 0) << c.file;
        }
    }
    if (ran == 0) GTEST_SKIP() << "benchmark netlists not found (set PHYSOPT_BENCH_DIR)";
}

// The passes read the register ratios off the terms' timing edges; the steps
// of the first (gain 10, every mobility 1.0, clock edges without delay
// before) must be the beneficial skews the timing layer's own ratio queries
// give, register by register.  The exit settings stop the balancing after
// that pass, and the restoring pass and its analysis bring the ratios of the
// start back for the queries afterwards.
TEST(RuveOptSkewBench, PassStepsAreTheBeneficialSkewsOfTheTimingLayersRatios) {
    int ran = 0;
    for (const BENCH_CASE& c : BENCH_CASES) {
        if (!ruve_timing_test::bench_selected(c.file)) continue;
        ruve_timing_test::UNIT_DELAY_ANALYSER delays(1000 * c.bound);
        std::unique_ptr<CDB_ATOM_NETLIST> netlist = ruve_timing_test::load_bench(c.file, c.family);
        if (!netlist) continue;
        ++ran;
        MSG_CAPTURE capture;
        RUVE_HOST_COMPILE compile(c.family, netlist.release());
        ruve_timing_test::ENGINE e(&compile);
        ASSERT_TRUE(ruve_timing_test::analyse(e)) << c.file;
        for (double threshold : {0.3, 0.9}) {
            RUVE_OPT_SKEW skew(e.api);
            skew.set_min_passes(0)->set_lb_exit(1e9);
            skew.compute_optimal_skews(threshold, true, false);
            const std::vector<RUVE_ATOM_SKEW> map = skew.get_skew_map();
            int registers = 0;
            int moved = 0;
            for (const RUVE_ATOM_SKEW& entry : map) {
                CDB_ATOM_NODE* reg = e.api->get_atom_from_int_id(entry.id);
                ASSERT_NE(reg, nullptr);
                ++registers;
                const int expected = 10 * skew.get_beneficial_skew(reg, threshold);
                EXPECT_EQ(entry.skew, expected) << c.file << " threshold " << threshold << " register " << entry.id;
                if (expected != 0) ++moved;
            }
            EXPECT_GT(registers, 0) << c.file;
            if (threshold > 0.5) {
                EXPECT_GT(moved, 0) << c.file;
            }
        }
        EXPECT_TRUE(capture.internal_errors().empty()) << c.file;
    }
    if (ran == 0) GTEST_SKIP() << "benchmark netlists not found (set PHYSOPT_BENCH_DIR)";
}

}  // namespace
