/*
 * Checks prime bucket sizing, the block-based element pool and the scoped profiler section. Sizing
 * results are compared with a trial-division prime test kept here, so the expected primes need no
 * table. The pool and profiler tests read a process-wide count, open an inner scope and compare
 * again after it, so they assert differences and rely on destructors running where that scope
 * ends.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <set>

#include "suite/mem/mem.h"
#include "suite/vtl/vtl.h"

namespace {

bool is_prime(unsigned long long n) {
    if (n < 2) return false;
    // The 64-bit type keeps d * d from wrapping: for 4294967291 the loop stops at d = 65536, whose
    // square does not fit in 32 bits.
    for (unsigned long long d = 2; d * d <= n; ++d) {
        if (n % d == 0) return false;
    }
    return true;
}

}  // namespace

TEST(VtlSupport, BucketCountRoutines) {
    const unsigned int sizes[] = {0u, 1u, 2u, 3u, 4u, 60u, 61u, 62u, 65u, 97u, 1000u, 65536u, 1000003u,
                                  123456789u, 0x7fffffffu};
    for (unsigned int n : sizes) {
        SCOPED_TRACE(n);
        const unsigned int p = vtl_hash_lite_get_next_prime(n);
        EXPECT_TRUE(is_prime(p));
        EXPECT_GE(p, n);
        for (unsigned int q = n; q < p; ++q) EXPECT_FALSE(is_prime(q)) << "a smaller prime " << q;

        const unsigned int grow = vtl_hash_50_percent_increase_size(n);
        EXPECT_TRUE(is_prime(grow));
        EXPECT_GT(grow, n);
        // Here half of n is rounded down, for the lite variant below it is rounded up: 61 must
        // grow to at least 91 here and 92 there.
        EXPECT_GE(grow, n + n / 2);

        const unsigned int lite = vtl_hash_lite_50_percent_increase_size(n);
        EXPECT_TRUE(is_prime(lite));
        EXPECT_GT(lite, n);
        EXPECT_GE(static_cast<unsigned long long>(lite), (3ull * n + 1) / 2);
    }
    EXPECT_EQ(vtl_hash_lite_get_next_prime(61u), 61u);

    // The top of the range answers the largest 32-bit prime instead of wrapping.
    EXPECT_EQ(vtl_hash_lite_get_next_prime(UINT_MAX), 4294967291u);
    EXPECT_EQ(vtl_hash_50_percent_increase_size(UINT_MAX), 4294967291u);
    // One and a half times this size is 4500000000, beyond 32 bits, so the result must be capped.
    EXPECT_EQ(vtl_hash_lite_50_percent_increase_size(3000000000u), 4294967291u);

    EXPECT_EQ(vtl_hash_load_factor_to_resize.m_numerator, 4u);
    EXPECT_EQ(vtl_hash_load_factor_to_resize.m_denominator, 5u);
    EXPECT_GE(vtl_hash_lite_threshold(vtl_hash_lite_default_bucket_count()), 48u);
    // 4/5 of the count; multiplying by 4 first gives 16000000000, which a 32-bit product would
    // lose.
    EXPECT_EQ(vtl_hash_lite_threshold(4000000000u), 3200000000u);
}

TEST(VtlSupport, MemPoolBlocksAlignmentAndRelease) {
    const long live = mem_live_count();
    const long blocks_before = VTL_MEM_POOL::total_block_allocations();
    {
        struct ODD {
            char c[5];
        };
        VTL_MEM_POOL pool(sizeof(ODD), alignof(ODD), VTL_MEM_POOL_SETUP_TABLE{4, 2, 8, 2, 1});
        EXPECT_EQ(pool.element_stride(), 8u);  // 5 bytes at 4-byte alignment
        std::set<std::uintptr_t> seen;
        for (int i = 0; i < 40; ++i) {
            void* p = pool.allocate();
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 4, 0u);
            EXPECT_TRUE(seen.insert(reinterpret_cast<std::uintptr_t>(p)).second) << "handed out twice";
            static_cast<char*>(p)[4] = 'x';
        }
        EXPECT_EQ(pool.num_elements(), 40);
        // Blocks of 2, 2, 4, 4, 8, 8, 8, 8 elements cover 44 >= 40.
        EXPECT_EQ(pool.num_blocks(), 8);
        // Compared before the second pool exists, because its blocks would add to the same total.
        EXPECT_EQ(VTL_MEM_POOL::total_block_allocations(), blocks_before + 8);
        EXPECT_GT(mem_live_count(), live);

        // Unusable setups fall back to one-element blocks rather than failing.
        VTL_MEM_POOL tiny(16, 8, VTL_MEM_POOL_SETUP_TABLE{0, 0, -3, 0, -1});
        for (int i = 0; i < 3; ++i) EXPECT_NE(tiny.allocate(), nullptr);
        EXPECT_EQ(tiny.num_blocks(), 3);
    }
    // Both pools are gone here, so the live count must be back at its starting value.
    EXPECT_EQ(mem_live_count(), live) << mem_leak_report();
}

TEST(VtlSupport, ProfilerSectionIsScoped) {
    const int open = VTL_PROFILER::num_open_sections();
    {
        VTL_PROFILER section("RUVE", "fsyn_ite_perform_timing_estimation", 0, true);
        EXPECT_STREQ(section.get_component(), "RUVE");
        EXPECT_STREQ(section.get_label(), "fsyn_ite_perform_timing_estimation");
        EXPECT_EQ(section.get_line(), 0);
        EXPECT_TRUE(section.get_flag());
        EXPECT_EQ(VTL_PROFILER::num_open_sections(), open + 1);
    }
    EXPECT_EQ(VTL_PROFILER::num_open_sections(), open);
}
