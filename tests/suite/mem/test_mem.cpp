#include <gtest/gtest.h>

#include <string>

#include "suite/mem/mem.h"

namespace {
struct WIDGET {
    explicit WIDGET(int v) : value(v) {}
    int value;
};
}  // namespace

TEST(Mem, TracksLiveAllocationsBySourceFile) {
    long before = mem_live_count();
    WIDGET* w = mem_new_wrapper<WIDGET>("widget_file.cpp", 5);
    EXPECT_EQ(w->value, 5);
    EXPECT_EQ(mem_live_count(), before + 1);
    EXPECT_EQ(mem_live_allocations()["widget_file.cpp"], 1);
    EXPECT_NE(mem_leak_report().find("widget_file.cpp: 1"), std::string::npos);
    mem_delete_wrapper(w);
    EXPECT_EQ(mem_live_count(), before);
    EXPECT_EQ(mem_live_allocations().count("widget_file.cpp"), 0u);
    mem_delete_wrapper<WIDGET>(nullptr);
}

// Many live objects at once, released in an order unlike the order they were
// recorded in (the table grows and releases move entries within it): the
// counts follow a plain reference set, and an address freed twice or never
// recorded is refused.
TEST(Mem, ManyAllocationsReleasedOutOfOrder) {
    const long before = mem_live_count();
    const long total_before = mem_total_allocations();
    // Addresses inside one block: neighbouring, so that they crowd the table.
    static char block[50000 * 8];
    const int n = 50000;
    for (int i = 0; i < n; ++i) mem_track_allocation(block + 8 * i, i % 2 ? "odd.cpp" : "even.cpp");
    EXPECT_EQ(mem_live_count(), before + n);
    EXPECT_EQ(mem_total_allocations(), total_before + n);
    EXPECT_EQ(mem_live_allocations()["odd.cpp"], n / 2);
    // Recording an address again renames it without counting it twice.
    mem_track_allocation(block, "odd.cpp");
    EXPECT_EQ(mem_live_count(), before + n);
    EXPECT_EQ(mem_live_allocations()["odd.cpp"], n / 2 + 1);
    EXPECT_FALSE(mem_track_release(block + 1));  // never recorded
    // Every third one, then the rest backwards.
    for (int i = 0; i < n; i += 3) EXPECT_TRUE(mem_track_release(block + 8 * i));
    for (int i = 0; i < n; i += 3) EXPECT_FALSE(mem_track_release(block + 8 * i));
    long live = n - (n + 2) / 3;
    EXPECT_EQ(mem_live_count(), before + live);
    for (int i = n - 1; i >= 0; --i) {
        if (i % 3 == 0) continue;
        ASSERT_TRUE(mem_track_release(block + 8 * i)) << i;
        --live;
    }
    EXPECT_EQ(live, 0);
    EXPECT_EQ(mem_live_count(), before);
    EXPECT_EQ(mem_live_allocations().count("odd.cpp"), 0u);
    EXPECT_EQ(mem_live_allocations().count("even.cpp"), 0u);
}
