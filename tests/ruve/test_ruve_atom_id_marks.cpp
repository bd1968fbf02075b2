// The atom id marks (the timing layer's marked atoms, the atoms changed for
// incremental placement): lookups, ascending listing and clearing, also for
// ids beyond the flag table.
#include <gtest/gtest.h>

#include <vector>

#include "db/ruve/ruve_api.h"

namespace {

TEST(RuveAtomIdMarks, MarksListAscendingAndClearWhole) {
    RUVE_ATOM_ID_MARKS marks;
    EXPECT_TRUE(marks.empty());
    const unsigned far = 1u << 30;  // beyond the flag table
    for (unsigned id : {40u, 3u, far, 0u, 3u, 1000u, far, 40u}) marks.insert(id);
    EXPECT_FALSE(marks.insert(1000u));
    EXPECT_EQ(marks.size(), 5u);
    EXPECT_EQ(marks.sorted(), (std::vector<unsigned>{0, 3, 40, 1000, far}));
    EXPECT_EQ(marks.count(3), 1u);
    EXPECT_EQ(marks.count(far), 1u);
    EXPECT_EQ(marks.count(4), 0u);
    EXPECT_EQ(marks.count(5000), 0u);  // past the table's end

    marks.clear();
    EXPECT_TRUE(marks.empty());
    for (unsigned id : {0u, 3u, 40u, 1000u, far}) EXPECT_EQ(marks.count(id), 0u) << id;
    // Marking again after a clear starts from nothing.
    EXPECT_TRUE(marks.insert(40));
    EXPECT_EQ(marks.sorted(), std::vector<unsigned>{40});
}

}  // namespace
