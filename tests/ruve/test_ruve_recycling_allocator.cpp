// The recycling allocator: containers using it hold exactly what the same
// containers with the standard allocator hold, through inserts, erases,
// clears and swaps that hand blocks from one container to another.
#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_recycling_allocator.h"

namespace {

typedef std::set<int, std::less<int>, RUVE_RECYCLING_ALLOCATOR<int> > RECYCLING_SET;
typedef std::map<int, int64_t, std::less<int>, RUVE_RECYCLING_ALLOCATOR<std::pair<const int, int64_t> > >
    RECYCLING_MAP;

TEST(RuveRecyclingAllocator, RandomEditsMatchTheStandardAllocator) {
    std::mt19937 random(43);
    std::set<int> plain[2];
    RECYCLING_SET recycled[2];
    std::map<int, int64_t> plain_map;
    RECYCLING_MAP recycled_map;
    for (int step = 0; step < 20000; ++step) {
        const int which = static_cast<int>(random() % 2);
        const int key = static_cast<int>(random() % 200);
        switch (random() % 8) {
        case 0:
        case 1:
        case 2:
            plain[which].insert(key);
            recycled[which].insert(key);
            plain_map[key] += step;
            recycled_map[key] += step;
            break;
        case 3:
        case 4:
            plain[which].erase(key);
            recycled[which].erase(key);
            plain_map.erase(key);
            recycled_map.erase(key);
            break;
        case 5:
            // The blocks of one set go on serving the other.
            plain[0].swap(plain[1]);
            recycled[0].swap(recycled[1]);
            break;
        case 6:
            if (random() % 16 == 0) {
                plain[which].clear();
                recycled[which].clear();
                plain_map.clear();
                recycled_map.clear();
            }
            break;
        default: {
            // A copy takes its own blocks; the original is unchanged.
            RECYCLING_SET copy = recycled[which];
            copy.insert(key + 1000);
            EXPECT_EQ(copy.size(), recycled[which].size() + 1);
            break;
        }
        }
        for (int k = 0; k < 2; ++k)
            ASSERT_TRUE(std::equal(plain[k].begin(), plain[k].end(), recycled[k].begin(), recycled[k].end()))
                << "step " << step;
        ASSERT_TRUE(std::equal(plain_map.begin(), plain_map.end(), recycled_map.begin(), recycled_map.end()))
            << "step " << step;
    }
}

TEST(RuveRecyclingAllocator, GivenBackBlocksServeTheNextContainerAndArraysUseTheHeap) {
    RUVE_RECYCLING_ALLOCATOR<int64_t> allocator;
    int64_t* first = allocator.allocate(1);
    int64_t* second = allocator.allocate(1);
    allocator.deallocate(first, 1);
    allocator.deallocate(second, 1);
    // Last given back, first handed out.
    EXPECT_EQ(allocator.allocate(1), second);
    EXPECT_EQ(RUVE_RECYCLING_ALLOCATOR<int64_t>().allocate(1), first);
    // Arrays bypass the list.
    std::vector<int64_t, RUVE_RECYCLING_ALLOCATOR<int64_t> > array(100, 7);
    EXPECT_EQ(array[99], 7);
    allocator.deallocate(first, 1);
    allocator.deallocate(second, 1);
}

}  // namespace
