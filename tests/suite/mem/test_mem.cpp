#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "suite/mem/mem.h"
#include "suite/mem/mem_pointer_map.h"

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

// The address table against a plain map: random inserts, overwrites,
// lookups and erases over a few hundred addresses (so that probe runs wrap
// around the table's end and erasures have to move entries back), the null
// address among them, then everything erased.
TEST(MemPointerMap, AgreesWithAPlainMap) {
    std::vector<int> pool(300);
    MEM_POINTER_MAP<int, int> table(4);
    std::unordered_map<int*, int> reference;
    std::mt19937 rng(11);
    auto pick = [&]() -> int* {
        const size_t i = rng() % (pool.size() + 1);
        return i == pool.size() ? nullptr : &pool[i];
    };
    for (int step = 0; step < 20000; ++step) {
        int* key = pick();
        switch (rng() % 4) {
            case 0: {
                const bool stored = table.insert(key, step);
                EXPECT_EQ(stored, reference.emplace(key, step).second);
                break;
            }
            case 1: {
                int taken = -1;
                const bool erased = table.erase(key, &taken);
                auto it = reference.find(key);
                ASSERT_EQ(erased, it != reference.end()) << step;
                if (erased) {
                    EXPECT_EQ(taken, it->second);
                    reference.erase(it);
                }
                break;
            }
            case 2:
                table.put(key, -step);
                reference[key] = -step;
                break;
            default:
                break;
        }
        ASSERT_EQ(table.size(), reference.size()) << step;
        if (step % 97 == 0) {
            for (size_t i = 0; i <= pool.size(); ++i) {
                int* probe = i == pool.size() ? nullptr : &pool[i];
                const int* value = table.find(probe);
                auto it = reference.find(probe);
                ASSERT_EQ(value != nullptr, it != reference.end()) << step << " " << i;
                if (value) {
                    EXPECT_EQ(*value, it->second);
                }
            }
            std::unordered_map<int*, int> visited;
            table.for_each([&visited](int* key, int value) { EXPECT_TRUE(visited.emplace(key, value).second); });
            ASSERT_EQ(visited, reference) << step;
        }
    }
    for (auto& entry : reference) EXPECT_TRUE(table.erase(entry.first));
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.find(&pool[0]), nullptr);
    table.insert(&pool[1], 5);
    table.clear();
    EXPECT_EQ(table.count(&pool[1]), 0u);
    EXPECT_TRUE(table.empty());
}

// Making room up front keeps what is stored, the null key included, and the
// table goes on taking and giving back entries past the reserved count.
TEST(MemPointerMap, ReserveKeepsEveryEntry) {
    std::vector<int> pool(100);
    MEM_POINTER_MAP<int, int> table(4);
    table.reserve(0);
    EXPECT_TRUE(table.empty());
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(table.insert(&pool[i], i));
    ASSERT_TRUE(table.insert(nullptr, -1));
    table.reserve(10);  // fewer than held: nothing moves
    table.reserve(1000);
    ASSERT_EQ(table.size(), 41u);
    for (int i = 0; i < 100; ++i) {
        const int* value = table.find(&pool[i]);
        ASSERT_EQ(value != nullptr, i < 40) << i;
        if (value) {
            EXPECT_EQ(*value, i);
        }
    }
    ASSERT_NE(table.find(nullptr), nullptr);
    EXPECT_EQ(*table.find(nullptr), -1);
    for (int i = 40; i < 100; ++i) ASSERT_TRUE(table.insert(&pool[i], i));
    for (int i = 0; i < 100; i += 3) ASSERT_TRUE(table.erase(&pool[i]));
    int visited = 0;
    table.for_each([&](int* key, int value) {
        ++visited;
        if (key) {
            EXPECT_EQ(value, static_cast<int>(key - pool.data()));
        }
    });
    EXPECT_EQ(visited, 101 - 34);
    table.clear();
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.find(&pool[1]), nullptr);
}

// One search that finds or adds: a present key keeps its value and its
// table (no growth even at the growth threshold), an absent one is added with
// the value given, the null key included; a table filled this way holds and
// visits the same entries in the same order as one filled by find and insert.
TEST(MemPointerMap, FindOrInsertAddsOnlyAbsentKeysAndGrowsAsInsertDoes) {
    std::vector<int> pool(64);
    MEM_POINTER_MAP<int, int> one_search(4);
    MEM_POINTER_MAP<int, int> two_searches(4);
    std::mt19937 rng(5);
    for (int step = 0; step < 2000; ++step) {
        const size_t i = rng() % (pool.size() + 1);
        int* key = i == pool.size() ? nullptr : &pool[i];
        const bool present = two_searches.find(key) != nullptr;
        if (!present) two_searches.insert(key, step);
        if (rng() % 5 == 0) two_searches.erase(key);
        bool added = present;  // the wrong answer until the call sets it
        int* value = one_search.find_or_insert(key, step, &added);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(added, !present) << step;
        if (!present) {
            EXPECT_EQ(*value, step);
        }
        EXPECT_EQ(value, one_search.find(key));
        if (two_searches.find(key) == nullptr) one_search.erase(key);
        std::vector<std::pair<int*, int> > a, b;
        one_search.for_each([&a](int* k, int v) { a.emplace_back(k, v); });
        two_searches.for_each([&b](int* k, int v) { b.emplace_back(k, v); });
        ASSERT_EQ(a, b) << step;
    }
}
