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
