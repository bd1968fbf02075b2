// The id table against a plain ordered map, and the room it takes for dense,
// offset and spread ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "suite/mem/mem_id_table.h"

namespace {

// A value that counts the live objects, so that a value destroyed twice or
// never shows.
struct COUNTED {
    static int s_alive;
    std::string text;
    COUNTED() { ++s_alive; }
    COUNTED(const COUNTED& o) : text(o.text) { ++s_alive; }
    ~COUNTED() { --s_alive; }
};
int COUNTED::s_alive = 0;

using TABLE = MEM_ID_TABLE<COUNTED, 6>;

// Ids in `order` of `count` atoms: dense from 0, dense at the top of the
// range, spread evenly over 0 .. 2^30 - 1.
std::vector<int> ids_of(const std::string& layout, int count) {
    std::vector<int> ids;
    for (int i = 0; i < count; ++i) {
        if (layout == "dense")
            ids.push_back(i);
        else if (layout == "top")
            ids.push_back(1073741823 - count + 1 + i);
        else
            ids.push_back(static_cast<int>(static_cast<long long>(i) * (1073741823 / (count - 1))));
    }
    return ids;
}

// Random writes, erasures, questions and clearings over ids of every kind
// the table keeps apart (dense near 0, near the top of int, negative, spread
// over the range), compared with a map after every step; the values are
// visited in id order, each one once, and none outlives the table.
TEST(MemIdTable, AgreesWithAPlainMap) {
    {
        const int starts[] = {0, 64, INT_MAX - 199, -100, INT_MIN, 1 << 29};
        TABLE table;
        std::map<int, std::string> reference;
        std::mt19937 rng(11);
        for (int step = 0; step < 60000; ++step) {
            const int kind = static_cast<int>(rng() % 7);
            const int id = kind == 6 ? static_cast<int>(rng() % 1073741824u)
                                     : starts[kind] + static_cast<int>(rng() % 200);
            switch (rng() % 8) {
                case 0:
                case 1:
                case 2: {
                    const std::string text = std::to_string(step);
                    table.make(id).text = text;
                    reference[id] = text;
                    break;
                }
                case 3:
                    ASSERT_EQ(table.erase(id), reference.erase(id) == 1) << step;
                    break;
                case 4:
                    // A value made and not written reads empty.
                    ASSERT_EQ(table.make(id).text, reference[id]) << step;
                    break;
                default: {
                    const COUNTED* found = table.find(id);
                    auto it = reference.find(id);
                    ASSERT_EQ(found != nullptr, it != reference.end()) << step << " id " << id;
                    if (found) {
                        ASSERT_EQ(found->text, it->second) << step;
                    }
                }
            }
            ASSERT_EQ(table.size(), reference.size()) << step;
            ASSERT_EQ(COUNTED::s_alive, static_cast<int>(reference.size())) << step;
            if (step % 20000 == 19999) {
                std::vector<std::pair<int, std::string>> visited;
                table.visit([&](int vid, const COUNTED& v) { visited.emplace_back(vid, v.text); });
                const std::vector<std::pair<int, std::string>> expected(reference.begin(), reference.end());
                ASSERT_EQ(visited, expected);
                if (step == 39999) {
                    table.clear_values();
                    reference.clear();
                    EXPECT_TRUE(table.empty());
                    EXPECT_EQ(COUNTED::s_alive, 0);
                    EXPECT_EQ(table.find(0), nullptr);
                }
            }
        }
        TABLE moved(std::move(table));
        EXPECT_TRUE(table.empty());
        EXPECT_EQ(moved.size(), reference.size());
        for (const auto& kv : reference) ASSERT_EQ(moved.find(kv.first)->text, kv.second) << kv.first;
    }
    EXPECT_EQ(COUNTED::s_alive, 0);
}

// Thousands of ids laid out as a netlist's (dense from 0, dense at the top
// of the range, spread over it) and written in id order, in falling order
// and in a shuffled order: the table holds room for at most DENSITY + 1
// times the ids present and one block, dense ids written in order live in
// blocks, and a value keeps its place while the table grows.
TEST(MemIdTable, RoomFollowsTheIdsPresent) {
    using SMALL = MEM_ID_TABLE<int, 12>;
    const int count = 5000;
    for (const char* layout : {"dense", "top", "spread"})
        for (const char* order : {"rising", "falling", "shuffled"}) {
            std::vector<int> ids = ids_of(layout, count);
            if (std::string(order) == "falling") std::reverse(ids.begin(), ids.end());
            if (std::string(order) == "shuffled") std::shuffle(ids.begin(), ids.end(), std::mt19937(3));
            SMALL table;
            const int* first = &table.make(ids[0]);
            for (int id : ids) table.make(id) = id ^ 0x3c3c;
            SCOPED_TRACE(std::string(layout) + " " + order);
            EXPECT_EQ(first, table.find(ids[0]));
            EXPECT_EQ(table.size(), size_t(count));
            EXPECT_LE(table.capacity(), (SMALL::DENSITY + 1) * size_t(count) + SMALL::BLOCK_SIZE);
            for (int id : ids) ASSERT_EQ(*table.find(id), id ^ 0x3c3c) << id;
            // Dense ids written in order: in blocks (those at the top but
            // for part of a block, while the first, partly filled block
            // does not yet pay for the next).
            if (std::string(layout) == "dense" && std::string(order) == "rising") {
                EXPECT_EQ(table.capacity(), table.num_blocks() * SMALL::BLOCK_SIZE);
            }
            if (std::string(layout) == "top" && std::string(order) == "rising") {
                EXPECT_LT(table.capacity() - table.num_blocks() * SMALL::BLOCK_SIZE, SMALL::BLOCK_SIZE);
            }
            if (std::string(layout) == "spread") {
                EXPECT_LE(table.num_blocks(), 1 + SMALL::DENSITY * size_t(count) / SMALL::BLOCK_SIZE);
            }
            int last = INT_MIN;
            size_t visited = 0;
            table.visit([&](int id, int value) {
                EXPECT_GT(id, last);
                EXPECT_EQ(value, id ^ 0x3c3c);
                last = id;
                ++visited;
            });
            EXPECT_EQ(visited, size_t(count));
        }
}

}  // namespace
