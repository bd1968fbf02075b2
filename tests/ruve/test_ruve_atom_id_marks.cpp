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

// Neighbouring ids share the table's storage: each is marked, found and
// cleared on its own, whether the neighbours are marked or not.
TEST(RuveAtomIdMarks, NeighbouringIdsStayApart) {
    RUVE_ATOM_ID_MARKS marks;
    const std::vector<unsigned> ids{62u, 63u, 64u, 65u, 127u, 128u};
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_TRUE(marks.insert(ids[i])) << ids[i];
        for (size_t j = 0; j < ids.size(); ++j) EXPECT_EQ(marks.count(ids[j]), j <= i ? 1u : 0u) << ids[j];
        EXPECT_EQ(marks.count(61u), 0u);
        EXPECT_EQ(marks.count(129u), 0u);
    }
    EXPECT_FALSE(marks.insert(64u));
    EXPECT_EQ(marks.sorted(), ids);

    marks.clear();
    for (unsigned id : ids) EXPECT_EQ(marks.count(id), 0u) << id;
    // One of a word marked again leaves its neighbours unmarked.
    EXPECT_TRUE(marks.insert(65u));
    EXPECT_EQ(marks.count(64u), 0u);
    EXPECT_EQ(marks.count(63u), 0u);
    EXPECT_EQ(marks.sorted(), std::vector<unsigned>{65u});
}

}  // namespace
