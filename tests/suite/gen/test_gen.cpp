/*
 * Exercises the general helpers: text for times and integers, clocks and a stopwatch, enumerator
 * flag words, and the numbering of strongly connected components. The clock hooks shift the
 * readings that later calls return, so the tests compare differences between readings and not
 * absolute times. The stopwatch sees the same shift while it runs. The virtual-test switch also
 * outlives a call, and its test turns it off again before ending.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "suite/gen/gen.h"

// Seconds are rounded to the nearest whole before being split: 59.6 becomes 60 and carries into
// the minutes as 00:01:00. Hours may take more than two digits, as 360000 / 3600 = 100 shows.
// Negative, NaN and infinite inputs all read as zero.
TEST(Gen, ElapsedTimeText) {
    struct CASE {
        double seconds;
        const char* text;
    } cases[] = {
        {0.0, "00:00:00"},       {0.49, "00:00:00"},     {0.5, "00:00:01"},
        {59.6, "00:01:00"},      {3599.0, "00:59:59"},   {3661.0, "01:01:01"},
        {360000.0, "100:00:00"}, {-5.0, "00:00:00"},     {std::nan(""), "00:00:00"},
        {std::numeric_limits<double>::infinity(), "00:00:00"},
    };
    for (const CASE& c : cases) EXPECT_EQ(gen_format_elapsed_time(c.seconds), c.text) << c.seconds;
    // A finite value far beyond any integer type's range; only some text is required, not a
    // particular one.
    EXPECT_FALSE(gen_format_elapsed_time(1e300).empty());
}

TEST(Gen, IntegerText) {
    EXPECT_EQ(gen_itoa(0), "0");
    EXPECT_EQ(gen_itoa(-42), "-42");
    // The smallest int has no positive counterpart in int, so a conversion that simply negates its
    // input would overflow here.
    EXPECT_EQ(gen_itoa(std::numeric_limits<int>::min()), "-2147483648");
}

TEST(Gen, ClocksAdvance) {
    double cpu0 = gen_get_sec_cpu();
    double wall0 = gen_get_sec_wallclock();
    // The volatile sink keeps the compiler from dropping the loop. The checks still accept equal
    // readings, since a coarse clock may not tick in that time.
    volatile double sink = 0;
    for (int i = 0; i < 2000000; ++i) sink = sink + std::sqrt(double(i));
    EXPECT_GE(gen_get_sec_cpu(), cpu0);
    EXPECT_GE(gen_get_sec_wallclock(), wall0);
    EXPECT_GE(cpu0, 0.0);
}

TEST(Gen, TestHooksAdvanceTheClocks) {
    const double cpu0 = gen_get_sec_cpu();
    const double wall0 = gen_get_sec_wallclock();
    gen_advance_sec_wallclock(3600.0);
    gen_advance_sec_cpu(90.0);
    gen_advance_sec_cpu(10.0);  // offsets add up
    const double wall1 = gen_get_sec_wallclock();
    const double cpu1 = gen_get_sec_cpu();
    // The lower bound is the offset itself, and the upper one leaves 60 seconds for real time
    // passing between the readings. An offset counted twice would give 7200 and fail. For the CPU
    // clock the two advances make 90 + 10 = 100.
    EXPECT_GE(wall1 - wall0, 3600.0);
    EXPECT_LT(wall1 - wall0, 3660.0);
    EXPECT_GE(cpu1 - cpu0, 100.0);
    EXPECT_LT(cpu1 - cpu0, 160.0);
    // A stopwatch running across the advance sees it.
    GEN_STOPWATCH watch;
    watch.start();
    gen_advance_sec_wallclock(60.0);
    EXPECT_GE(watch.get_elapsed_seconds(), 60.0);
}

TEST(Gen, StopwatchKeepsTheTimeAtStop) {
    GEN_STOPWATCH watch;
    EXPECT_FALSE(watch.is_running());
    watch.start();
    EXPECT_TRUE(watch.is_running());
    EXPECT_GE(watch.get_elapsed_seconds(), 0.0);
    watch.stop();
    EXPECT_FALSE(watch.is_running());
    double at_stop = watch.get_elapsed_seconds();
    // Exact equality of doubles is meant: once stopped, the watch must return a kept value and not
    // read the clock again.
    EXPECT_EQ(watch.get_elapsed_seconds(), at_stop);
    EXPECT_EQ(watch.get_lap_text(), "00:00:00");
    watch.stop();  // a second stop changes nothing
    EXPECT_EQ(watch.get_elapsed_seconds(), at_stop);
}

TEST(Gen, VtQueryAndProfilerStandIns) {
    EXPECT_FALSE(gen_get_is_vt());
    gen_set_is_vt(true);
    EXPECT_TRUE(gen_get_is_vt());
    // Puts the switch back, since this test itself expects to find it off at the start.
    gen_set_is_vt(false);
    GEN_PROFILE_BINS::open("RUVE", "Compute Optimal Skews");
    GEN_PROFILE_BINS::close("RUVE", "Compute Optimal Skews");
}

namespace {
// The values are bit positions, not masks: 5 still fits an 8-bit word, while 32 and -1 lie outside
// it.
enum TEST_KIND { KIND_A = 0, KIND_B = 1, KIND_C = 2, KIND_F = 5, KIND_TOO_FAR = 32, KIND_NONE = -1 };
}

TEST(Gen, EnumFlagSetsBitsByEnumerator) {
    GEN_ENUM_FLAG<TEST_KIND, unsigned int> flags;
    EXPECT_TRUE(flags.is_empty());
    flags.set(KIND_B);
    flags.set(KIND_F);
    // Bits 1 and 5 give 2 + 32 = 0x22; taking bit 1 out again leaves 0x20.
    EXPECT_EQ(flags.get_value(), 0x22u);
    EXPECT_TRUE(flags.is_set(KIND_B));
    EXPECT_FALSE(flags.is_set(KIND_A));
    flags.set(KIND_B, false);
    EXPECT_EQ(flags.get_value(), 0x20u);
    flags.clear(KIND_F);
    EXPECT_TRUE(flags.is_empty());

    GEN_ENUM_FLAG<TEST_KIND, unsigned int> mask(0x5u);  // A and C
    GEN_ENUM_FLAG<TEST_KIND, unsigned int> terminal;
    terminal.set(KIND_C);
    EXPECT_EQ((mask & terminal).get_value(), 0x4u);
    // The mask already holds bit 2, so the union adds nothing to 0x5.
    EXPECT_EQ((mask | terminal), mask);
    terminal |= GEN_ENUM_FLAG<TEST_KIND, unsigned int>(0x2u);
    EXPECT_EQ(terminal.get_value(), 0x6u);
    // 0x6 & 0x5 leaves 0x4: B is dropped because the mask lacks it, and A does not come in.
    terminal &= mask;
    EXPECT_EQ(terminal.get_value(), 0x4u);
    EXPECT_NE(terminal, mask);
    terminal.clear_all();
    EXPECT_TRUE(terminal.is_empty());
}

TEST(Gen, EnumFlagRejectsEnumeratorsOutsideTheWord) {
    MSG_CAPTURE capture;
    GEN_ENUM_FLAG<TEST_KIND, unsigned char> small;
    small.set(KIND_F);
    small.set(KIND_TOO_FAR);
    small.set(KIND_NONE);
    EXPECT_FALSE(small.is_set(KIND_TOO_FAR));
    EXPECT_EQ(small.get_value(), 0x20u);
    // The three errors come from setting 32, setting -1 and querying 32, so a query out of range
    // is reported too. Setting KIND_F is in range and reports nothing.
    EXPECT_EQ(capture.internal_errors().size(), 3u);
    EXPECT_EQ(capture.internal_errors()[0].component, "GEN");
}

// Components against hand-worked graphs: a lone vertex, a self loop, a cycle
// feeding a chain, two cycles joined one way, and a long path that a
// recursive walk would take a stack frame per vertex for.
TEST(Gen, StronglyConnectedComponents) {
    using GRAPH = std::vector<std::vector<int>>;
    // Vertices of one component share a number; an edge between components
    // goes to a lower number.
    auto check = [](const GRAPH& g, const std::vector<std::vector<int>>& groups) {
        // A size mismatch ends only this call of the lambda, before the indexing below could run
        // past the result.
        const std::vector<int> part = gen_strongly_connected_components(g);
        ASSERT_EQ(part.size(), g.size());
        for (const std::vector<int>& group : groups)
            for (int v : group) EXPECT_EQ(part[v], part[group.front()]) << v;
        // Comparing the first vertices is enough, as the loop above has checked that each group
        // shares one number.
        for (size_t a = 0; a < groups.size(); ++a)
            for (size_t b = a + 1; b < groups.size(); ++b)
                EXPECT_NE(part[groups[a].front()], part[groups[b].front()]);
        for (size_t v = 0; v < g.size(); ++v)
            for (int w : g[v]) {
                if (part[v] != part[w]) {
                    EXPECT_GT(part[v], part[w]) << v << "->" << w;
                }
            }
    };
    check(GRAPH{{}}, {{0}});
    check(GRAPH{{0}}, {{0}});
    // 0, 1 and 2 form a cycle that leads to 3 and then 4, so the cycle must get the highest number
    // and 4 the lowest.
    check(GRAPH{{1}, {2}, {0, 3}, {4}, {}}, {{0, 1, 2}, {3}, {4}});
    check(GRAPH{{1}, {0, 2}, {3}, {2}}, {{0, 1}, {2, 3}});
    check(GRAPH{{}, {0}, {1}, {2, 3}}, {{0}, {1}, {2}, {3}});
    GRAPH path(200000);
    for (int v = 0; v + 1 < 200000; ++v) path[v].push_back(v + 1);
    // The edge back to 0 closes the path into one cycle, so the first and last vertex must share a
    // component.
    path.back().push_back(0);
    const std::vector<int> part = gen_strongly_connected_components(path);
    EXPECT_EQ(part.front(), part.back());
    EXPECT_TRUE(gen_strongly_connected_components(GRAPH{}).empty());
}
