#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "suite/mem/mem.h"
#include "suite/mem/mem_pointer_map.h"
#include "suite/mem/mem_pool.h"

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
// address among them, then everything erased.  The same for a table with
// filter bits (whose answers must not differ).
template <bool FILTERED>
void agrees_with_a_plain_map() {
    std::vector<int> pool(300);
    MEM_POINTER_MAP<int, int, FILTERED> table(4);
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

TEST(MemPointerMap, AgreesWithAPlainMap) {
    agrees_with_a_plain_map<false>();
    agrees_with_a_plain_map<true>();
}

// A filtered set of addresses (the slots hold the keys alone) against a
// plain set, asked about present and absent addresses after every step:
// a sliding window of members over many distinct addresses (erased
// members' filter bits pile up until the table is made afresh at its size),
// then random insertions and erasures, each phase ended by a clearing or by
// erasing every member.
TEST(MemPointerMap, FilteredSetAgreesWithAPlainSet) {
    std::vector<long> objects(20000);
    MEM_POINTER_MAP<long, MEM_NO_VALUE, true> set(4);
    std::unordered_set<long*> reference;
    std::mt19937 rng(7);
    auto check = [&](int step) {
        ASSERT_EQ(set.size(), reference.size()) << step;
        for (int probe = 0; probe < 8; ++probe) {
            long* key = &objects[rng() % objects.size()];
            ASSERT_EQ(set.find(key) != nullptr, reference.count(key) == 1) << step;
        }
        for (long* member : reference) ASSERT_NE(set.find(member), nullptr) << step;
    };
    for (int round = 0; round < 2; ++round) {
        const size_t window = round == 0 ? 40 : 700;
        for (size_t i = 0; i < objects.size(); ++i) {
            EXPECT_TRUE(set.insert(&objects[i], MEM_NO_VALUE()));
            reference.insert(&objects[i]);
            if (i >= window) {
                EXPECT_TRUE(set.erase(&objects[i - window]));
                reference.erase(&objects[i - window]);
            }
            EXPECT_FALSE(set.erase(&objects[(i + 1) % objects.size()]));
            if (i % 53 == 0) check(int(i));
        }
        check(-1);
        for (int step = 0; step < 30000; ++step) {
            long* key = &objects[rng() % objects.size()];
            if (rng() % 2 == 0) {
                ASSERT_EQ(set.insert(key, MEM_NO_VALUE()), reference.insert(key).second) << step;
            } else {
                ASSERT_EQ(set.erase(key), reference.erase(key) == 1) << step;
            }
            if (step % 101 == 0) check(step);
        }
        if (round == 0) {
            set.clear();
            reference.clear();
        } else {
            for (long* member : std::vector<long*>(reference.begin(), reference.end())) {
                ASSERT_TRUE(set.erase(member));
                reference.erase(member);
            }
        }
        check(-2);
        EXPECT_TRUE(set.empty());
    }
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
// visits the same entries in the same order as one filled by find and insert
// (with filter bits too).
template <bool FILTERED>
void find_or_insert_agrees_with_find_and_insert() {
    std::vector<int> pool(64);
    MEM_POINTER_MAP<int, int, FILTERED> one_search(4);
    MEM_POINTER_MAP<int, int, FILTERED> two_searches(4);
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

TEST(MemPointerMap, FindOrInsertAddsOnlyAbsentKeysAndGrowsAsInsertDoes) {
    find_or_insert_agrees_with_find_and_insert<false>();
    find_or_insert_agrees_with_find_and_insert<true>();
}

namespace {

// A pooled object of a chosen size class.
template <size_t BYTES>
struct POOLED_OBJECT : MEM_POOLED {
    unsigned char bytes[BYTES];
};

// What the tracker should answer: the counts taken before the test plus
// the test's own live records.
struct TRACKER_REFERENCE {
    std::map<std::string, long> before = mem_live_allocations();
    long live_before = mem_live_count();
    long total_before = mem_total_allocations();
    std::unordered_map<const void*, std::string> live;
    long recorded = 0;

    std::map<std::string, long> expected() const {
        std::map<std::string, long> out = before;
        for (const auto& entry : live) ++out[entry.second];
        return out;
    }
};

}  // namespace

// Records and releases over pooled blocks of several classes, heap objects
// and addresses inside pooled blocks (not block starts), in random order
// against a plain map: addresses recorded again change their file, addresses
// released twice or never recorded are refused, and every answer of the
// tracker follows the reference at every step.
TEST(Mem, TrackerAgreesWithAPlainMapOverPooledAndHeapAddresses) {
    std::vector<void*> pooled;
    std::vector<size_t> pooled_sizes;
    std::vector<std::unique_ptr<long[]>> heap;
    std::vector<const void*> addresses;
    for (int i = 0; i < 3000; ++i) {
        const size_t size = i % 3 == 0 ? 48 : i % 3 == 1 ? 176 : 512;
        pooled.push_back(MEM_POOL::allocate(size));
        pooled_sizes.push_back(size);
        addresses.push_back(pooled.back());
        if (i % 10 == 0) addresses.push_back(static_cast<char*>(pooled.back()) + 16);  // inside a block
        if (i % 4 == 0) {
            heap.emplace_back(new long[4]);
            addresses.push_back(heap.back().get());
        }
    }
    const char* files[] = {"tracker_a.cpp", "tracker_b.cpp", "tracker_c.cpp"};
    // The same name at another address counts as the same file.
    static const char other_copy_of_a[] = "tracker_a.cpp";
    TRACKER_REFERENCE reference;
    std::mt19937 rng(23);
    for (int step = 0; step < 40000; ++step) {
        const void* p = addresses[rng() % addresses.size()];
        if (rng() % 5 < 2) {
            const unsigned pick = rng() % 4;
            const char* file = pick == 3 ? other_copy_of_a : files[pick];
            mem_track_allocation(p, file);
            reference.live[p] = file;
            ++reference.recorded;
        } else {
            ASSERT_EQ(mem_track_release(p), reference.live.erase(p) == 1) << step;
        }
        ASSERT_EQ(mem_live_count(), reference.live_before + long(reference.live.size())) << step;
        if (step % 1000 == 0) {
            ASSERT_EQ(mem_live_allocations(), reference.expected()) << step;
        }
    }
    EXPECT_EQ(mem_total_allocations(), reference.total_before + reference.recorded);
    EXPECT_EQ(mem_live_allocations(), reference.expected());
    for (const auto& entry : reference.live) ASSERT_TRUE(mem_track_release(entry.first));
    for (const auto& entry : reference.live) ASSERT_FALSE(mem_track_release(entry.first));
    EXPECT_EQ(mem_live_count(), reference.live_before);
    EXPECT_EQ(mem_live_allocations(), reference.before);
    EXPECT_FALSE(mem_track_release(nullptr));
    for (size_t i = 0; i < pooled.size(); ++i) MEM_POOL::release(pooled[i], pooled_sizes[i]);
}

// Addresses recorded inside the pool's regions where no block starts yet
// (slabs not cut so far) are still found after new slabs are cut there,
// each released exactly once; so are objects freed and made again at a
// block recorded before.
TEST(Mem, AddressesRecordedBeforeTheirSlabIsCutAreStillReleased) {
    if (!MEM_POOL_ENABLED) GTEST_SKIP() << "the plain heap serves sanitizer builds";
    const long before = mem_live_count();
    auto* first = new POOLED_OBJECT<496>;
    // Every 16 bytes from the block on, up to the end of its 2 MiB region:
    // most of them lie in slabs cut later or never.
    const uintptr_t start = reinterpret_cast<uintptr_t>(first);
    const uintptr_t region_end = (start | ((uintptr_t(2) << 20) - 1)) + 1;
    std::vector<const void*> recorded;
    for (uintptr_t a = start; a < region_end; a += 16) recorded.push_back(reinterpret_cast<const void*>(a));
    for (const void* p : recorded) mem_track_allocation(p, "before_cut.cpp");
    EXPECT_EQ(mem_live_count(), before + long(recorded.size()));
    // Cut more slabs of other classes, some in that region.
    std::vector<POOLED_OBJECT<96>*> mids;
    std::vector<POOLED_OBJECT<16>*> smalls;
    for (int i = 0; i < 4000; ++i) {
        mids.push_back(new POOLED_OBJECT<96>);
        smalls.push_back(new POOLED_OBJECT<16>);
    }
    // Record some of the new blocks for another file: a block recorded
    // before its slab was cut moves to the new file without counting twice.
    long moved = 0, added = 0;
    for (size_t i = 0; i < mids.size(); i += 7) {
        const uintptr_t a = reinterpret_cast<uintptr_t>(mids[i]);
        mem_track_allocation(mids[i], "after_cut.cpp");
        if (a >= start && a < region_end)
            ++moved;
        else
            ++added;
    }
    const std::map<std::string, long> counts = mem_live_allocations();
    EXPECT_EQ(counts.at("before_cut.cpp"), long(recorded.size()) - moved);
    EXPECT_EQ(counts.at("after_cut.cpp"), moved + added);
    EXPECT_EQ(mem_live_count(), before + long(recorded.size()) + added);
    for (size_t i = 0; i < mids.size(); i += 7) ASSERT_TRUE(mem_track_release(mids[i]));
    for (size_t i = 0; i < mids.size(); i += 7) {
        const uintptr_t a = reinterpret_cast<uintptr_t>(mids[i]);
        if (a >= start && a < region_end) mem_track_allocation(mids[i], "before_cut.cpp");
    }
    for (const void* p : recorded) ASSERT_TRUE(mem_track_release(p)) << p;
    for (const void* p : recorded) ASSERT_FALSE(mem_track_release(p)) << p;
    EXPECT_EQ(mem_live_count(), before);
    EXPECT_EQ(mem_live_allocations().count("before_cut.cpp"), 0u);
    EXPECT_EQ(mem_live_allocations().count("after_cut.cpp"), 0u);
    for (auto* p : mids) delete p;
    for (auto* p : smalls) delete p;
    delete first;
}

// A pooled block freed and handed out again is a new allocation to the
// tracker: recorded for its new file, released once.
TEST(Mem, PooledBlockReusedForANewObjectIsTrackedAfresh) {
    const long before = mem_live_count();
    auto* a = mem_new_wrapper<POOLED_OBJECT<80>>("first_owner.cpp");
    void* block = a;
    mem_delete_wrapper(a);
    EXPECT_FALSE(mem_track_release(block));
    auto* b = mem_new_wrapper<POOLED_OBJECT<80>>("second_owner.cpp");
    if (MEM_POOL_ENABLED) {
        EXPECT_EQ(static_cast<void*>(b), block);
    }
    EXPECT_EQ(mem_live_allocations().count("first_owner.cpp"), 0u);
    EXPECT_EQ(mem_live_allocations()["second_owner.cpp"], 1);
    EXPECT_EQ(mem_live_count(), before + 1);
    mem_delete_wrapper(b);
    EXPECT_EQ(mem_live_count(), before);
}

// Tables grown past the size that is mapped for huge pages (and shrunk back
// by erasure, then cleared and refilled) hold what a plain map holds; the
// same with filter bits.
template <bool FILTERED>
void large_tables_agree_with_a_plain_map() {
    std::vector<long> objects(300000);
    MEM_POINTER_MAP<long, int, FILTERED> table;
    std::unordered_map<long*, int> reference;
    std::mt19937 rng(3);
    for (int round = 0; round < 2; ++round) {
        for (int step = 0; step < 400000; ++step) {
            long* key = &objects[rng() % objects.size()];
            if (rng() % 3 == 0) {
                ASSERT_EQ(table.erase(key), reference.erase(key) == 1) << step;
            } else {
                table.put(key, step);
                reference[key] = step;
            }
        }
        ASSERT_EQ(table.size(), reference.size());
        for (const auto& entry : reference) ASSERT_EQ(*table.find(entry.first), entry.second);
        size_t visited = 0;
        table.for_each([&](long* key, int value) {
            ++visited;
            ASSERT_EQ(reference.at(key), value);
        });
        EXPECT_EQ(visited, reference.size());
        table.clear();
        reference.clear();
    }
}

TEST(MemPointerMap, LargeTablesAgreeWithAPlainMap) {
    large_tables_agree_with_a_plain_map<false>();
    large_tables_agree_with_a_plain_map<true>();
}
