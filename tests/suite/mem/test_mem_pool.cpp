#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "suite/mem/mem.h"
#include "suite/mem/mem_pool.h"

namespace {

bool aligned16(const void* p) { return reinterpret_cast<uintptr_t>(p) % 16 == 0; }

// A live block of the stress test: its bytes all hold `fill`.
struct BLOCK {
    unsigned char* p;
    size_t size;
    unsigned char fill;
};

bool holds(const BLOCK& b) {
    for (size_t i = 0; i < b.size; ++i)
        if (b.p[i] != b.fill) return false;
    return true;
}

}  // namespace

// Every size from 0 past the largest pooled block: blocks are 16-aligned,
// writable over their whole size, and distinct from each other.
TEST(MemPool, EverySizeGivesAnAlignedWritableBlock) {
    std::vector<std::pair<void*, size_t>> blocks;
    for (size_t size = 0; size <= MEM_POOL::MAX_BLOCK + 48; ++size) {
        void* p = MEM_POOL::allocate(size);
        ASSERT_NE(p, nullptr) << size;
        EXPECT_TRUE(aligned16(p)) << size;
        std::memset(p, int(size & 0xFF), size);
        blocks.emplace_back(p, size);
    }
    std::vector<std::pair<uintptr_t, uintptr_t>> spans;
    for (const auto& b : blocks)
        spans.emplace_back(reinterpret_cast<uintptr_t>(b.first),
                           reinterpret_cast<uintptr_t>(b.first) + std::max<size_t>(b.second, 1));
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i) EXPECT_LE(spans[i - 1].second, spans[i].first) << i;
    for (const auto& b : blocks) {
        const unsigned char* bytes = static_cast<const unsigned char*>(b.first);
        for (size_t i = 0; i < b.second; ++i) ASSERT_EQ(bytes[i], b.second & 0xFF) << b.second;
        MEM_POOL::release(b.first, b.second);
    }
    MEM_POOL::release(nullptr, 16);
}

// A freed block is the next one handed out for any size of its class (last
// freed first); a size of another class gets another block.
TEST(MemPool, FreedBlocksAreReusedLastFreedFirst) {
    if (!MEM_POOL_ENABLED) GTEST_SKIP() << "the plain heap serves sanitizer builds";
    const struct {
        size_t freed;
        size_t asked;
        bool same;
    } cases[] = {
        {1, 16, true},   {16, 1, true},    {17, 32, true},   {200, 208, true},
        {512, 497, true}, {16, 17, false}, {208, 209, false}, {0, 16, true},
    };
    for (const auto& c : cases) {
        void* a = MEM_POOL::allocate(c.freed);
        void* b = MEM_POOL::allocate(c.freed);
        MEM_POOL::release(a, c.freed);
        MEM_POOL::release(b, c.freed);
        void* again = MEM_POOL::allocate(c.asked);
        EXPECT_EQ(again == b, c.same) << c.freed << " then " << c.asked;
        if (c.same) {
            void* next = MEM_POOL::allocate(c.asked);
            EXPECT_EQ(next, a) << c.freed << " then " << c.asked;
            MEM_POOL::release(next, c.asked);
        }
        MEM_POOL::release(again, c.asked);
    }
}

// After blocks are released in scrambled order, ordering the free lists
// hands them out again lowest address first, each exactly once.
TEST(MemPool, OrderedFreeListsHandOutBlocksInAddressOrder) {
    if (!MEM_POOL_ENABLED) GTEST_SKIP() << "the plain heap serves sanitizer builds";
    const size_t size = 48;
    MEM_POOL::order_free_lists();  // what earlier tests released is older from here on
    std::vector<void*> blocks;
    for (int i = 0; i < 200; ++i) blocks.push_back(MEM_POOL::allocate(size));
    std::vector<void*> scrambled = blocks;
    std::shuffle(scrambled.begin(), scrambled.end(), std::mt19937(7));
    for (void* p : scrambled) MEM_POOL::release(p, size);
    MEM_POOL::order_free_lists();
    std::vector<void*> again;
    for (size_t i = 0; i < blocks.size(); ++i) again.push_back(MEM_POOL::allocate(size));
    EXPECT_TRUE(std::is_sorted(again.begin(), again.end(), std::less<void*>()));
    std::sort(blocks.begin(), blocks.end(), std::less<void*>());
    EXPECT_EQ(again, blocks);
    for (void* p : again) MEM_POOL::release(p, size);
}

// Ordering sorts a whole list when at least a quarter of its blocks were
// released since the last ordering; otherwise it sorts only those and puts
// them first, the blocks released before staying behind them in their
// order.  A block taken again in between no longer counts as released.
TEST(MemPool, OrderingSortsTheRecentBlocksOrTheWholeList) {
    if (!MEM_POOL_ENABLED) GTEST_SKIP() << "the plain heap serves sanitizer builds";
    struct CASE {
        size_t size;  // classes no other test here uses: their lists hold only this case's blocks
        size_t older, recent;
        bool whole;
    };
    for (const CASE& c : {CASE{464, 1000, 210, false}, CASE{432, 100, 210, true}}) {
        SCOPED_TRACE(c.size);
        MEM_POOL::order_free_lists();
        std::vector<void*> blocks;
        for (size_t i = 0; i < c.older + c.recent; ++i) blocks.push_back(MEM_POOL::allocate(c.size));
        std::mt19937 rng(11);
        std::vector<void*> older(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(c.older));
        std::vector<void*> recent(blocks.begin() + static_cast<std::ptrdiff_t>(c.older), blocks.end());
        std::shuffle(older.begin(), older.end(), rng);
        for (void* p : older) MEM_POOL::release(p, c.size);
        MEM_POOL::order_free_lists();
        std::shuffle(recent.begin(), recent.end(), rng);
        for (void* p : recent) MEM_POOL::release(p, c.size);
        // The last ten released are taken again before the ordering.
        std::vector<void*> taken;
        for (int i = 0; i < 10; ++i) taken.push_back(MEM_POOL::allocate(c.size));
        EXPECT_EQ(taken, std::vector<void*>(recent.rbegin(), recent.rbegin() + 10));
        recent.resize(recent.size() - 10);
        MEM_POOL::order_free_lists();
        std::vector<void*> expected = recent;
        if (c.whole) {
            expected.insert(expected.end(), older.begin(), older.end());
            std::sort(expected.begin(), expected.end(), std::less<void*>());
        } else {
            std::sort(expected.begin(), expected.end(), std::less<void*>());
            std::sort(older.begin(), older.end(), std::less<void*>());
            expected.insert(expected.end(), older.begin(), older.end());
        }
        std::vector<void*> again;
        for (size_t i = 0; i < expected.size(); ++i) again.push_back(MEM_POOL::allocate(c.size));
        EXPECT_EQ(again, expected);
        for (void* p : again) MEM_POOL::release(p, c.size);
        for (void* p : taken) MEM_POOL::release(p, c.size);
    }
}

// Beyond the largest class the plain heap serves (no slab is taken).
TEST(MemPool, LargeBlocksComeFromTheHeap) {
    const size_t before = MEM_POOL::slab_count(MEM_POOL::MAX_BLOCK + 1);
    void* p = MEM_POOL::allocate(MEM_POOL::MAX_BLOCK + 1);
    EXPECT_TRUE(aligned16(p));
    std::memset(p, 7, MEM_POOL::MAX_BLOCK + 1);
    EXPECT_EQ(MEM_POOL::slab_count(MEM_POOL::MAX_BLOCK + 1), before);
    EXPECT_EQ(before, 0u);
    MEM_POOL::release(p, MEM_POOL::MAX_BLOCK + 1);
}

// Random allocations and frees of mixed sizes over many slabs: every live
// block keeps its own bytes (no two live blocks share memory), and the
// classes take slabs as their blocks need.
TEST(MemPool, RandomTrafficOverManySlabsKeepsEveryBlockIntact) {
    std::mt19937 rng(44);
    const size_t sizes[] = {8, 16, 24, 80, 200, 208, 512, 600};
    const size_t slabs_before = MEM_POOL::slab_count(80);
    std::vector<BLOCK> live;
    unsigned char next_fill = 1;
    for (int step = 0; step < 60000; ++step) {
        const bool add = live.empty() || rng() % 100 < 60;
        if (add) {
            const size_t size = sizes[rng() % (sizeof(sizes) / sizeof(sizes[0]))];
            BLOCK b{static_cast<unsigned char*>(MEM_POOL::allocate(size)), size, next_fill};
            ASSERT_TRUE(aligned16(b.p));
            std::memset(b.p, b.fill, b.size);
            live.push_back(b);
            next_fill = static_cast<unsigned char>(next_fill % 250 + 1);
        } else {
            const size_t k = rng() % live.size();
            ASSERT_TRUE(holds(live[k])) << "step " << step;
            MEM_POOL::release(live[k].p, live[k].size);
            live[k] = live.back();
            live.pop_back();
        }
        if (step % 4096 == 0) {
            for (const BLOCK& b : live) ASSERT_TRUE(holds(b)) << "step " << step;
        }
    }
    for (const BLOCK& b : live) {
        ASSERT_TRUE(holds(b));
        MEM_POOL::release(b.p, b.size);
    }
    // About 12000 live blocks at the end, an eighth of them of 80 bytes:
    // more than one slab's worth of that class was live at once.
    if (MEM_POOL_ENABLED) {
        EXPECT_GT(MEM_POOL::slab_count(80), slabs_before);
    }
}

namespace {

struct SHAPE : MEM_POOLED {
    explicit SHAPE(int v) : value(v) {}
    virtual ~SHAPE() = default;
    int value;
};

// Larger than its base: a delete through the base must give the derived size.
struct BIG_SHAPE : SHAPE {
    explicit BIG_SHAPE(int v) : SHAPE(v) { std::memset(payload, v, sizeof(payload)); }
    unsigned char payload[300];
};

}  // namespace

// An object of a derived class deleted through a base pointer goes back to
// its own class: the next object of that class gets its block, and the base
// class's blocks are not handed the larger object's memory.
TEST(MemPool, DerivedObjectDeletedThroughBasePointerReturnsToItsOwnClass) {
    static_assert(sizeof(BIG_SHAPE) > 2 * sizeof(SHAPE), "the derived object spans other classes");
    SHAPE* big = new BIG_SHAPE(9);
    void* big_block = big;
    EXPECT_TRUE(aligned16(big));
    SHAPE* small_a = new SHAPE(1);
    delete big;
    SHAPE* small_b = new SHAPE(2);
    if (MEM_POOL_ENABLED) {
        EXPECT_NE(static_cast<void*>(small_b), big_block);
    }
    BIG_SHAPE* big_again = new BIG_SHAPE(3);
    if (MEM_POOL_ENABLED) {
        EXPECT_EQ(static_cast<void*>(big_again), big_block);
    }
    for (unsigned char byte : big_again->payload) ASSERT_EQ(byte, 3);
    EXPECT_EQ(small_a->value, 1);
    EXPECT_EQ(small_b->value, 2);
    delete small_a;
    delete small_b;
    delete static_cast<SHAPE*>(big_again);
}

// Pooled objects made and freed through the tracked wrappers count as any other.
TEST(MemPool, TrackedWrappersCountPooledObjects) {
    const long before = mem_live_count();
    SHAPE* s = mem_new_wrapper<BIG_SHAPE>("pooled_shape.cpp", 4);
    EXPECT_EQ(mem_live_allocations()["pooled_shape.cpp"], 1);
    mem_delete_wrapper(s);
    EXPECT_EQ(mem_live_count(), before);
    EXPECT_EQ(mem_live_allocations().count("pooled_shape.cpp"), 0u);
}

// Tables that cross the mapping threshold while they grow or shrink keep
// every element, whichever side of the threshold each buffer came from;
// every buffer is aligned for its elements, and copies and swaps between
// tables of both kinds of buffer keep their contents.
TEST(MemPool, HugeAllocatorTablesKeepTheirContentsAcrossTheMappingThreshold) {
    struct ENTRY {
        uint64_t key;
        uint32_t value;
        float ratio;
    };
    using TABLE = std::vector<ENTRY, MEM_HUGE_ALLOCATOR<ENTRY>>;
    const size_t threshold_entries = MEM_HUGE_ALLOCATOR_MIN / sizeof(ENTRY);
    for (const size_t last : {size_t(10), threshold_entries - 1, threshold_entries, threshold_entries * 3 + 7}) {
        TABLE table;
        for (size_t i = 0; i < last; ++i) {
            table.push_back({i * 2654435761u, static_cast<uint32_t>(i), static_cast<float>(i) / 3.0f});
            if ((i & (i + 1)) == 0) {
                ASSERT_EQ(reinterpret_cast<uintptr_t>(table.data()) % alignof(ENTRY), 0u) << "size " << i;
            }
        }
        TABLE copy = table;
        TABLE small(3, ENTRY{1, 2, 3.0f});
        small.swap(copy);
        ASSERT_EQ(small.size(), last);
        ASSERT_EQ(copy.size(), 3u);
        for (size_t i = 0; i < last; ++i) {
            ASSERT_EQ(table[i].key, i * 2654435761u) << "entry " << i << " of " << last;
            ASSERT_EQ(small[i].value, static_cast<uint32_t>(i));
        }
        table.resize(5);
        table.shrink_to_fit();
        for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].value, static_cast<uint32_t>(i));
    }
}

// Block tags: a block start has a tag (0 in a new table, kept while the
// block is free and handed out again, separate from its neighbours'); an
// address inside a block or the slab's uncut tail has none, and addresses
// outside the pool's regions are told apart from both.
TEST(MemPool, BlockTagsBelongToBlockStartsOnly) {
    uint16_t* tag = nullptr;
    static long outside_object = 0;
    EXPECT_EQ(MEM_POOL::block_tag(&outside_object, true, &tag), MEM_POOL::OUTSIDE);
    EXPECT_EQ(tag, nullptr);
    if (!MEM_POOL_ENABLED) {
        void* p = MEM_POOL::allocate(64);
        EXPECT_EQ(MEM_POOL::block_tag(p, true, &tag), MEM_POOL::OUTSIDE);
        EXPECT_EQ(tag, nullptr);
        MEM_POOL::release(p, 64);
        return;
    }
    // A class no other test uses: its first slab is new and has no table.
    const size_t size = 464;
    const bool fresh = MEM_POOL::slab_count(size) == 0;
    std::vector<char*> blocks;
    const size_t per_slab = MEM_POOL::SLAB_BYTES / size;
    for (size_t i = 0; i < per_slab + 2; ++i) blocks.push_back(static_cast<char*>(MEM_POOL::allocate(size)));
    if (fresh) {
        EXPECT_EQ(MEM_POOL::block_tag(blocks[0], false, &tag), MEM_POOL::BLOCK);
        EXPECT_EQ(tag, nullptr);  // no table asked for yet
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        ASSERT_EQ(MEM_POOL::block_tag(blocks[i], true, &tag), MEM_POOL::BLOCK) << i;
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(*tag, 0) << i;
        *tag = uint16_t(1000 + i);
    }
    const struct {
        size_t offset;
        MEM_POOL::TAG_PLACE place;
    } inside[] = {{1, MEM_POOL::IN_REGION}, {16, MEM_POOL::IN_REGION}, {size - 16, MEM_POOL::IN_REGION}};
    for (const auto& c : inside) {
        EXPECT_EQ(MEM_POOL::block_tag(blocks[0] + c.offset, true, &tag), c.place) << c.offset;
        EXPECT_EQ(tag, nullptr) << c.offset;
    }
    // The tail of a slab after its last whole block (slabs are aligned to
    // their size within a region).
    const uintptr_t slab = reinterpret_cast<uintptr_t>(blocks[0]) & ~uintptr_t(MEM_POOL::SLAB_BYTES - 1);
    EXPECT_EQ(MEM_POOL::block_tag(reinterpret_cast<char*>(slab + per_slab * size), true, &tag), MEM_POOL::IN_REGION);
    EXPECT_EQ(MEM_POOL::block_tag(reinterpret_cast<char*>(slab + (per_slab - 1) * size), false, &tag),
              MEM_POOL::BLOCK);
    for (size_t i = 0; i < blocks.size(); ++i) {
        ASSERT_EQ(MEM_POOL::block_tag(blocks[i], false, &tag), MEM_POOL::BLOCK);
        EXPECT_EQ(*tag, 1000 + i) << i;
    }
    MEM_POOL::release(blocks[3], size);
    char* again = static_cast<char*>(MEM_POOL::allocate(size));
    ASSERT_EQ(again, blocks[3]);
    MEM_POOL::block_tag(again, false, &tag);
    EXPECT_EQ(*tag, 1003);
    for (char* b : blocks) {
        MEM_POOL::block_tag(b, false, &tag);
        *tag = 0;
        MEM_POOL::release(b, size);
    }
}

// For a slab of every class, each 16-byte step through the slab: a block
// start exactly at the multiples of the block size that leave room for a
// whole block.
TEST(MemPool, BlockTagsFindEveryBlockOfEveryClass) {
    if (!MEM_POOL_ENABLED) GTEST_SKIP() << "the plain heap serves sanitizer builds";
    for (size_t size = MEM_POOL::GRANULE; size <= MEM_POOL::MAX_BLOCK; size += MEM_POOL::GRANULE) {
        void* p = MEM_POOL::allocate(size);
        const uintptr_t slab = reinterpret_cast<uintptr_t>(p) & ~uintptr_t(MEM_POOL::SLAB_BYTES - 1);
        const size_t count = MEM_POOL::SLAB_BYTES / size;
        for (size_t offset = 0; offset < MEM_POOL::SLAB_BYTES; offset += MEM_POOL::GRANULE) {
            uint16_t* tag = nullptr;
            const bool start = offset % size == 0 && offset / size < count;
            ASSERT_EQ(MEM_POOL::block_tag(reinterpret_cast<void*>(slab + offset), false, &tag),
                      start ? MEM_POOL::BLOCK : MEM_POOL::IN_REGION)
                << "block " << size << " offset " << offset;
        }
        MEM_POOL::release(p, size);
    }
}

// Questions that alternate between blocks of two regions and addresses
// outside the pool: each is answered for its own region, with its own tag.
TEST(MemPool, BlockTagsAlternatingBetweenRegions) {
    if (!MEM_POOL_ENABLED) GTEST_SKIP() << "the plain heap serves sanitizer builds";
    constexpr size_t REGION = size_t(2) * 1024 * 1024;
    const size_t size = 496;  // a class no other test uses
    std::vector<char*> blocks;
    // Enough blocks for slabs in at least two regions.
    const size_t per_slab = MEM_POOL::SLAB_BYTES / size;
    for (size_t i = 0; i < (REGION / MEM_POOL::SLAB_BYTES + 2) * per_slab; ++i)
        blocks.push_back(static_cast<char*>(MEM_POOL::allocate(size)));
    auto region_of = [](const char* p) { return reinterpret_cast<uintptr_t>(p) / REGION; };
    char* first = blocks.front();
    char* other = nullptr;
    for (char* b : blocks)
        if (region_of(b) != region_of(first)) {
            other = b;
            break;
        }
    ASSERT_NE(other, nullptr);
    static long outside_object = 0;
    uint16_t* tag = nullptr;
    ASSERT_EQ(MEM_POOL::block_tag(first, true, &tag), MEM_POOL::BLOCK);
    *tag = 7;
    ASSERT_EQ(MEM_POOL::block_tag(other, true, &tag), MEM_POOL::BLOCK);
    *tag = 9;
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(MEM_POOL::block_tag(first, false, &tag), MEM_POOL::BLOCK);
        EXPECT_EQ(*tag, 7);
        EXPECT_EQ(MEM_POOL::block_tag(&outside_object, false, &tag), MEM_POOL::OUTSIDE);
        EXPECT_EQ(tag, nullptr);
        EXPECT_EQ(MEM_POOL::block_tag(first + 16, false, &tag), MEM_POOL::IN_REGION);
        ASSERT_EQ(MEM_POOL::block_tag(other, false, &tag), MEM_POOL::BLOCK);
        EXPECT_EQ(*tag, 9);
        EXPECT_EQ(MEM_POOL::block_tag(&outside_object, true, &tag), MEM_POOL::OUTSIDE);
    }
    for (char* b : {first, other}) {
        MEM_POOL::block_tag(b, false, &tag);
        *tag = 0;
    }
    for (char* b : blocks) MEM_POOL::release(b, size);
}

namespace {

// Fills and checks mapped runs of the huge allocator.
struct RUN {
    unsigned char* p;
    size_t bytes;
    unsigned char fill;
};

void fill_run(const RUN& r) {
    // The first and last byte of every page: enough to see two runs overlap.
    for (size_t i = 0; i < r.bytes; i += 4096) r.p[i] = r.fill;
    r.p[r.bytes - 1] = r.fill;
}

bool run_holds(const RUN& r) {
    for (size_t i = 0; i < r.bytes; i += 4096)
        if (r.p[i] != r.fill) return false;
    return r.p[r.bytes - 1] == r.fill;
}

constexpr size_t MIB = size_t(1) << 20;

}  // namespace

// A released run is handed out again for a request of its size (the latest
// released first) without a new mapping; a smaller request takes the head of
// a larger run and leaves the rest kept; sizes below the threshold never
// touch the kept runs.
TEST(MemPool, ReleasedHugeRunsAreReused) {
    mem_huge_drop_kept();
    EXPECT_EQ(mem_huge_cached_bytes(), 0u);
    if (!MEM_POOL_ENABLED) {
        void* p = mem_huge_allocate(4 * MIB);
        mem_huge_release(p, 4 * MIB);
        EXPECT_EQ(mem_huge_cached_bytes(), 0u);
        EXPECT_EQ(mem_huge_mappings(), 0u);
        return;
    }
    void* a = mem_huge_allocate(3 * MIB);  // a run of 4 MiB
    void* b = mem_huge_allocate(4 * MIB);
    const size_t maps = mem_huge_mappings();
    mem_huge_release(a, 3 * MIB);
    mem_huge_release(b, 4 * MIB);
    EXPECT_EQ(mem_huge_cached_bytes(), 8 * MIB);
    EXPECT_EQ(mem_huge_allocate(4 * MIB - 5), b);
    EXPECT_EQ(mem_huge_allocate(4 * MIB), a);
    EXPECT_EQ(mem_huge_cached_bytes(), 0u);
    EXPECT_EQ(mem_huge_mappings(), maps);
    mem_huge_release(a, 4 * MIB);
    mem_huge_release(b, 4 * MIB);
    // Below the threshold: the heap, the kept runs untouched.
    void* small = mem_huge_allocate(MEM_HUGE_ALLOCATOR_MIN - 1);
    EXPECT_EQ(mem_huge_cached_bytes(), 8 * MIB);
    mem_huge_release(small, MEM_HUGE_ALLOCATOR_MIN - 1);
    EXPECT_EQ(mem_huge_cached_bytes(), 8 * MIB);
    // A larger run is split: the head handed out, the rest kept.
    mem_huge_drop_kept();
    char* big = static_cast<char*>(mem_huge_allocate(8 * MIB));
    mem_huge_release(big, 8 * MIB);
    const size_t maps_before_split = mem_huge_mappings();
    void* head = mem_huge_allocate(2 * MIB);
    void* next = mem_huge_allocate(MEM_HUGE_ALLOCATOR_MIN);
    EXPECT_EQ(head, big);
    EXPECT_EQ(next, big + 2 * MIB);
    EXPECT_EQ(mem_huge_cached_bytes(), 4 * MIB);
    EXPECT_EQ(mem_huge_mappings(), maps_before_split);
    mem_huge_release(head, 2 * MIB);
    mem_huge_release(next, MEM_HUGE_ALLOCATOR_MIN);
    EXPECT_EQ(mem_huge_cached_bytes(), 8 * MIB);
    mem_huge_drop_kept();
    EXPECT_EQ(mem_huge_cached_bytes(), 0u);
}

// The kept runs never exceed their bound: releasing more than it holds
// unmaps the runs kept longest, and a run larger than the bound is unmapped at once.
TEST(MemPool, KeptHugeRunsStayWithinTheirBound) {
    if (!MEM_POOL_ENABLED) GTEST_SKIP() << "the plain heap serves sanitizer builds";
    const size_t run = 4 * MIB;
    const size_t count = MEM_HUGE_CACHE_BYTES / run + 8;
    std::vector<void*> runs;
    for (size_t i = 0; i < count; ++i) runs.push_back(mem_huge_allocate(run));
    for (void* p : runs) {
        mem_huge_release(p, run);
        ASSERT_LE(mem_huge_cached_bytes(), MEM_HUGE_CACHE_BYTES);
    }
    EXPECT_EQ(mem_huge_cached_bytes(), MEM_HUGE_CACHE_BYTES);
    // The latest released are kept, the first ones were unmapped.
    const size_t maps = mem_huge_mappings();
    const size_t kept = MEM_HUGE_CACHE_BYTES / run;
    std::vector<void*> again;
    for (size_t i = 0; i < kept; ++i) again.push_back(mem_huge_allocate(run));
    for (size_t i = 0; i < kept; ++i) EXPECT_EQ(again[i], runs[count - 1 - i]) << i;
    EXPECT_EQ(mem_huge_mappings(), maps);
    EXPECT_EQ(mem_huge_cached_bytes(), 0u);
    for (void* p : again) mem_huge_release(p, run);
    void* huge = mem_huge_allocate(MEM_HUGE_CACHE_BYTES + MIB);
    mem_huge_release(huge, MEM_HUGE_CACHE_BYTES + MIB);
    EXPECT_EQ(mem_huge_cached_bytes(), MEM_HUGE_CACHE_BYTES);
}

// Random traffic of runs of several sizes through the kept runs: no two live
// runs share memory and each keeps its contents, whichever kept run (whole
// or split) it came from.
TEST(MemPool, HugeRunsFromKeptMemoryNeverOverlap) {
    std::mt19937 rng(8);
    const size_t sizes[] = {MEM_HUGE_ALLOCATOR_MIN, 2 * MIB, 3 * MIB + 1, 6 * MIB, 9 * MIB};
    std::vector<RUN> live;
    unsigned char next_fill = 1;
    for (int step = 0; step < 600; ++step) {
        if (live.size() < 12 && (live.empty() || rng() % 2 == 0)) {
            const size_t bytes = sizes[rng() % (sizeof(sizes) / sizeof(sizes[0]))];
            RUN r{static_cast<unsigned char*>(mem_huge_allocate(bytes)), bytes, next_fill};
            next_fill = static_cast<unsigned char>(next_fill % 250 + 1);
            fill_run(r);
            live.push_back(r);
        } else {
            const size_t k = rng() % live.size();
            ASSERT_TRUE(run_holds(live[k])) << step;
            mem_huge_release(live[k].p, live[k].bytes);
            live[k] = live.back();
            live.pop_back();
        }
        for (const RUN& r : live) ASSERT_TRUE(run_holds(r)) << step;
    }
    for (const RUN& r : live) mem_huge_release(r.p, r.bytes);
    EXPECT_LE(mem_huge_cached_bytes(), MEM_HUGE_CACHE_BYTES);
}
