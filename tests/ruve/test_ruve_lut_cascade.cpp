// The decomposition chart of two cascaded LUTs, checked against truth tables.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_rwr.h"
#include "tests/ruve/ruve_lutmask_test_support.h"
#include "tests/test_support.h"

namespace {

using ruve_lutmask_test::api_of_family;
using ruve_lutmask_test::mirror;
using ruve_lutmask_test::widen;

// The bit of a stored mask that holds the output for input value v. In the mirrored order value 0
// sits at bit 63 and value 3 at bit 60, so this form only fits full 64-bit masks.
int phys(int v, bool mirrored) { return mirrored ? (~v & 63) : v; }

// The chart entries in use.
std::vector<int> entries(const LUT_CASCADE& c) {
    return std::vector<int>(c.m_chart, c.m_chart + c.m_size * c.m_size);
}

// Whether the masks reproduce every entry of the chart that is not 3.
bool masks_reproduce(const LUT_CASCADE& c, uint64_t mask_a, uint64_t mask_b, bool mirrored) {
    // Row i is the input value of A and column j that of B. An entry is 1 for output 0 and 2 for
    // output 1; a 3 constrains nothing.
    for (int i = 0; i < c.m_size; ++i) {
        const int out_a = int((mask_a >> phys(i, mirrored)) & 1u);
        for (int j = 0; j < c.m_size; ++j) {
            const int value = c.m_chart[i * c.m_size + j];
            if (value == 3) continue;
            // B's input m_port_ab is driven by A, so that bit of j is overwritten with A's output.
            // With port 0, j = 5 and out_a = 0, B is read at value 4.
            const int j_prime = (j & ~(1 << c.m_port_ab)) | (out_a << c.m_port_ab);
            const int expected = ((mask_b >> phys(j_prime, mirrored)) & 1u) ? 2 : 1;
            if (value != expected) return false;
        }
    }
    return true;
}

// Distinct rows of the chart, counted up to 3.
int distinct_rows(const LUT_CASCADE& c) {
    // Rows are compared entry by entry, with 3 as an ordinary value, so the count only decides
    // decomposability on charts without a common input. Counting stops at 3 because callers only
    // need to tell two classes from more.
    std::vector<const int*> rows;
    const size_t bytes = sizeof(int) * size_t(c.m_size);
    for (int i = 0; i < c.m_size && rows.size() < 3; ++i) {
        const int* row = c.m_chart + i * c.m_size;
        bool seen = false;
        for (const int* other : rows) seen = seen || std::memcmp(row, other, bytes) == 0;
        if (!seen) rows.push_back(row);
    }
    return int(rows.size());
}

struct RANDOM_CASE {
    int family;
    int num_inputs;
    int cases;
};

class RuveLutCascadeRandom : public ::testing::TestWithParam<RANDOM_CASE> {};

// Each case builds a chart from random masks, applies one to three swaps, decomposes, checks the
// masks against the swapped chart, then undoes the swaps and expects the first chart back.
TEST_P(RuveLutCascadeRandom, SwapRestoresAndDecomposeMatchesTheTruthTable) {
    const RANDOM_CASE param = GetParam();
    RUVE_API* api = api_of_family(param.family);
    ASSERT_NE(api, nullptr);
    const bool mirrored = param.family == 6;
    const int k = param.num_inputs;
    const int size = 1 << k;
    const int used = size * size;
    // Six inputs need all 64 bits, and shifting a 64-bit value by 64 is undefined, so that case is
    // handled apart.
    const uint64_t mask_bits = k == 6 ? ~uint64_t(0) : ((uint64_t(1) << size) - 1);
    int cases = param.cases;
#ifdef PHYSOPT_TEST_SANITIZED
    cases /= 10;
#endif
    // The seed depends only on the family and input count, so a failing case number can be
    // reproduced.
    std::mt19937_64 rng(uint64_t(param.family) * 1000 + uint64_t(k));
    // One chart object, rebuilt in place for each case.
    std::unique_ptr<LUT_CASCADE> chart(new LUT_CASCADE(0, 0, 0, 6, 6, k, size, api));
    for (int p = used; p < LUT_CASCADE::MAX_CHART_ENTRIES; ++p) chart->m_chart[p] = -7;
    int decomposed = 0;
    for (int n = 0; n < cases; ++n) {
        // Random masks, half of them restricted to a few inputs so that many decompose.
        uint64_t mask_a = rng() & mask_bits;
        uint64_t mask_b = rng() & mask_bits;
        if (n % 2 == 0) {
            // The 16-bit pattern repeats over the input values, so with six inputs B ignores
            // inputs 4 and 5. With four inputs it covers the whole table and restricts nothing.
            const uint64_t pattern = rng() & 0xFFFF;
            mask_b = 0;
            for (int v = 0; v < size; ++v)
                if ((pattern >> (v & 15)) & 1u) mask_b |= uint64_t(1) << phys(v, mirrored);
        }
        const int port_ab = int(rng() % uint64_t(k));
        const bool with_common = n % 4 == 3;
        // Index 6 stands for no common input. Otherwise B's common input is redrawn until it
        // differs from port_ab, since that input is already taken by A's output.
        const int common_a = with_common ? int(rng() % uint64_t(k)) : 6;
        int common_b = 6;
        while (with_common && (common_b == 6 || common_b == port_ab)) common_b = int(rng() % uint64_t(k));
        // Entries past 2^(2K) keep a value the chart never writes.
        new (chart.get()) LUT_CASCADE(mask_a, mask_b, port_ab, common_a, common_b, k, size, api);
        const std::vector<int> original = entries(*chart);
        // The constructor fills the chart with function_ab's values (checked on every 16th case).
        for (int i = 0; n % 16 == 0 && i < size; ++i)
            for (int j = 0; j < size; ++j) ASSERT_EQ(original[size_t(i * size + j)], chart->function_ab(i, j));
        if (!with_common) {
            ASSERT_EQ(std::count(original.begin(), original.end(), 3), 0) << "case " << n;
        }

        const int num_pairs = 1 + int(rng() % 3);
        std::vector<std::pair<int, int>> pairs;
        for (int p = 0; p < num_pairs; ++p) {
            // Only the pin of B that A drives is ruled out, as swap reports an error for it; pairs
            // may repeat or share an index.
            int pb = port_ab;
            while (pb == port_ab) pb = int(rng() % uint64_t(k));
            pairs.push_back({int(rng() % uint64_t(k)), pb});
            chart->swap(pairs.back().first, pairs.back().second);
        }
        uint64_t new_a = 0;
        uint64_t new_b = 0;
        const bool ok = chart->decompose(&new_a, &new_b);
        if (!with_common) {
            // A has one output and can tell B apart only two kinds of row, so two classes are
            // exactly the limit. With a common input, rows that differ only where one holds a 3
            // may still share a class, so there only the resulting masks are checked.
            ASSERT_EQ(ok, distinct_rows(*chart) <= 2) << "case " << n;
        }
        if (ok) {
            ++decomposed;
            ASSERT_TRUE(masks_reproduce(*chart, new_a, new_b, mirrored)) << "case " << n;
        }
        // swap(p, q) is its own inverse: undoing the sequence restores the chart.
        for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) chart->swap(it->first, it->second);
        // The undo runs backwards because swaps that share an index do not commute. Equality here
        // also requires that decompose left the chart unchanged.
        ASSERT_EQ(entries(*chart), original) << "case " << n;
    }
    for (int p = used; p < LUT_CASCADE::MAX_CHART_ENTRIES; ++p) ASSERT_EQ(chart->m_chart[p], -7);
    // Keeps the mask check from passing by hardly running: of 120000 cases, more than 6000 must
    // decompose.
    EXPECT_GT(decomposed, cases / 20);
}

// Over 200,000 cases together (a tenth in the sanitizer build).
INSTANTIATE_TEST_SUITE_P(Families, RuveLutCascadeRandom,
                         ::testing::Values(RANDOM_CASE{12, 4, 120000}, RANDOM_CASE{27, 6, 45000},
                                           RANDOM_CASE{6, 6, 45000}),
                         [](const ::testing::TestParamInfo<RANDOM_CASE>& info) {
                             // Test names within a suite must be unique, which holds while each
                             // family appears once.
                             return "Family" + std::to_string(info.param.family);
                         });


// The pair computes x AND y AND z, so exchanging A's input 0 with B's input 1 must give the same
// two masks again. In the mirrored order the set bits 3, 7, 11 and so on move to 60, 56, 52, which
// turns each hex digit 8 into 1.
TEST(RuveLutCascade, AndChainMovesAnInputAcrossInEachBitOrder) {
    struct ROW {
        int family;
        int k;
        uint64_t mask;     // both masks as the family stores x AND y
        uint64_t expected;  // both new masks
    };
    const ROW rows[] = {
        {12, 4, 0x8888, 0x8888},
        {27, 6, widen(0x8888), 0x8888888888888888ull},
        {6, 6, mirror(widen(0x8888)), 0x1111111111111111ull},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.family);
        LUT_CASCADE chart(row.mask, row.mask, 0, 6, 6, row.k, 1 << row.k, api_of_family(row.family));
        chart.swap(0, 1);
        uint64_t a = 1, b = 1;
        ASSERT_TRUE(chart.decompose(&a, &b));
        EXPECT_EQ(a, row.expected);
        EXPECT_EQ(b, row.expected);
    }
}

TEST(RuveLutCascade, DecomposeRefusesFourRowKindsAndFoldsOneClassIntoB) {
    RUVE_API* api = api_of_family(12);
    // A = in0 ? in2 : in1, B = A AND in1: after swap(0, 1) the rows need more than two classes.
    LUT_CASCADE mux(0xE4E4, 0x8888, 0, 6, 6, 4, 16, api);
    mux.swap(0, 1);
    uint64_t a = 0, b = 0;
    EXPECT_FALSE(mux.decompose(&a, &b));
    // With the swapped input at 1, the rows for in1 and in2 give B four different functions of its
    // new input: 0, the input, its inverse and 1. The helper stops at 3, hence the lower bound.
    EXPECT_GE(distinct_rows(mux), 3);

    // B does not read A: every row is alike, A's new mask is 0 and B keeps its function.
    LUT_CASCADE free_b(0x6666, 0xCCCC, 0, 6, 6, 4, 16, api);
    ASSERT_TRUE(free_b.decompose(&a, &b));
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 0xCCCCu);
}

TEST(RuveLutCascade, CommonInputExcludesHalfTheChart) {
    LUT_CASCADE chart(0x8888, 0x8888, 0, 0, 1, 4, 16, api_of_family(12));
    const std::vector<int> all = entries(chart);
    // A's input 0 and B's input 1 are one signal, so entries where they disagree cannot occur. Row
    // 1 with column 0 is a 3, row 1 with column 2 is not; that excludes half of the 256 entries.
    EXPECT_EQ(std::count(all.begin(), all.end(), 3), 128);
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j) EXPECT_EQ(chart.m_chart[i * 16 + j] == 3, (i & 1) != ((j >> 1) & 1));
}

TEST(RuveLutCascade, SwapChecksItsIndices) {
    RUVE_API* api = api_of_family(12);
    struct ROW {
        int port_a;
        int port_b;
        const char* error;
        bool changes;
    };
    // Each row expects exactly one message, so a swap that fails its first check must not go on to
    // report another: port 6 is also beyond the four inputs but yields only the range error.
    const ROW rows[] = {
        {1, 0, "port_b >= 0 && port_b <= 5 && port_b != m_port_ab", true},  // still exchanged
        {-1, 1, "port_a >= 0 && port_a <= 5", false},
        {6, 1, "port_a >= 0 && port_a <= 5", false},
        {1, 7, "port_b >= 0 && port_b <= 5 && port_b != m_port_ab", false},
        {4, 1, "port_a < m_num_inputs && port_b < m_num_inputs", false},  // no input 4 on a 4-LUT
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(std::to_string(row.port_a) + "," + std::to_string(row.port_b));
        LUT_CASCADE chart(0xE4E4, 0x6A5C, 0, 6, 6, 4, 16, api);
        // Marks the entries past 16 * 16, so that a swap writing outside the used part of the
        // chart shows up below.
        for (int p = 256; p < LUT_CASCADE::MAX_CHART_ENTRIES; ++p) chart.m_chart[p] = -7;
        const std::vector<int> before(chart.m_chart, chart.m_chart + LUT_CASCADE::MAX_CHART_ENTRIES);
        MSG_CAPTURE capture;
        chart.swap(row.port_a, row.port_b);
        EXPECT_EQ(ruve_test::error_texts(capture), std::vector<std::string>{row.error});
        const std::vector<int> after(chart.m_chart, chart.m_chart + LUT_CASCADE::MAX_CHART_ENTRIES);
        EXPECT_EQ(after != before, row.changes);
        for (int p = 256; p < LUT_CASCADE::MAX_CHART_ENTRIES; ++p) ASSERT_EQ(chart.m_chart[p], -7);
    }
}

}  // namespace
