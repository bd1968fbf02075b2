#include <gtest/gtest.h>

#include "suite/mem/mem.h"

namespace {
struct FIRST {
    virtual ~FIRST() = default;
    int a = 1;
};
struct SECOND {
    virtual ~SECOND() = default;
    int b = 2;
};
struct BOTH : FIRST, SECOND {
    int c = 3;
};
}  // namespace

// An object freed through a pointer to its second base class (which points
// inside the object) leaves the tracker as well.
TEST(Mem, DeleteThroughSecondBaseLeavesNoTrackedEntry) {
    long before = mem_live_count();
    BOTH* both = mem_new_wrapper<BOTH>("both_file.cpp");
    SECOND* second = both;
    ASSERT_NE(static_cast<void*>(second), static_cast<void*>(both));
    EXPECT_EQ(mem_live_count(), before + 1);
    mem_delete_wrapper(second);
    EXPECT_EQ(mem_live_count(), before);
    EXPECT_EQ(mem_live_allocations().count("both_file.cpp"), 0u);
}
