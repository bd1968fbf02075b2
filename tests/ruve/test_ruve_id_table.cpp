// The id set against a plain ordered set.
#include <climits>
#include <map>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_id_table.h"

namespace {

// Random insertions, erasures and questions over ids of every range the
// set keeps apart (dense ids near 0 and near the top of the table, ids in
// the first word past a table grown so far, negative ids, ids past the
// table's bound), compared after every step; then cleared (a clearing zeroes
// only the words written) and refilled with ids of another range, so that
// bits left behind by the first round would show.
TEST(RuveIdSet, AgreesWithAPlainSet) {
    const std::vector<int> ranges[] = {
        {0, 64},
        {RUVE_ID_TABLE_LIMIT - 200, RUVE_ID_TABLE_LIMIT + 200},
        {-300, 0},
        {INT_MAX - 100, INT_MAX},
        {INT_MIN, INT_MIN + 100},
        {60000, 70000},
    };
    RUVE_ID_SET set;
    std::set<int> reference;
    std::mt19937 rng(17);
    auto pick = [&](int round) {
        const std::vector<int>& range = ranges[(rng() % 3 + size_t(round) * 3) % 6];
        const long long span = static_cast<long long>(range[1]) - range[0] + 1;
        return static_cast<int>(range[0] + static_cast<long long>(rng() % static_cast<unsigned long long>(span)));
    };
    for (int round = 0; round < 2; ++round) {
        for (int step = 0; step < 20000; ++step) {
            const int id = pick(round);
            switch (rng() % 3) {
                case 0:
                    ASSERT_EQ(set.insert(id), reference.insert(id).second) << step;
                    break;
                case 1:
                    ASSERT_EQ(set.erase(id), reference.erase(id) == 1) << step;
                    break;
                default:
                    ASSERT_EQ(set.contains(id), reference.count(id) == 1) << step;
                    break;
            }
            ASSERT_EQ(set.size(), reference.size()) << step;
            ASSERT_EQ(set.empty(), reference.empty()) << step;
        }
        for (int id : reference) ASSERT_TRUE(set.contains(id)) << id;
        set.clear();
        reference.clear();
        EXPECT_TRUE(set.empty());
        for (const std::vector<int>& range : ranges)
            for (int id = range[0]; id < range[0] + 64; ++id) ASSERT_FALSE(set.contains(id)) << id;
    }
}

// The id table against a plain map: values written, found, dropped and
// cleared over ids of every range it keeps apart (dense ids, ids around its
// bound, negative ids, ids near the ends of int); a dropped id is absent
// until written again, and a cleared table holds nothing.
TEST(RuveIdTable, AgreesWithAPlainMap) {
    const int starts[] = {0, RUVE_ID_TABLE_LIMIT - 100, -100, INT_MAX - 199, INT_MIN, 1073741823 - 100};
    RUVE_ID_TABLE<long> table;
    std::map<int, long> reference;
    std::mt19937 rng(5);
    for (int round = 0; round < 2; ++round) {
        for (int step = 0; step < 20000; ++step) {
            const int id = starts[rng() % 6] + static_cast<int>(rng() % 200);
            switch (rng() % 4) {
                case 0:
                    table[id] = step;
                    reference[id] = step;
                    break;
                case 1:
                    ASSERT_EQ(table.erase(id), reference.erase(id) == 1) << step;
                    break;
                default: {
                    const long* found = table.find(id);
                    const auto it = reference.find(id);
                    ASSERT_EQ(found != nullptr, it != reference.end()) << step;
                    if (found) {
                        ASSERT_EQ(*found, it->second) << step;
                    }
                    break;
                }
            }
            ASSERT_EQ(table.empty(), reference.empty()) << step;
        }
        for (const auto& entry : reference) {
            ASSERT_NE(table.find(entry.first), nullptr) << entry.first;
            *table.find(entry.first) += 1;  // written through the mutable find
            ASSERT_EQ(table[entry.first], entry.second + 1) << entry.first;
        }
        table.clear();
        reference.clear();
        EXPECT_TRUE(table.empty());
        for (int start : starts)
            for (int k = 0; k < 200; ++k) ASSERT_EQ(table.find(start + k), nullptr) << start + k;
    }
}

}  // namespace
