/*
 * Exercises the hash map, the hash set, the bit vector and the two memory pools with small inputs
 * whose slots, texts and addresses can be worked out by hand. Each test opens a message capture
 * first, so a violated condition is recorded by its text and can be counted, and the test ends by
 * checking the total number recorded. The integer hash fixes where keys land, which lets the map
 * tests force collisions, growth and tombstone reuse. The bit vector test joins the parts: vectors
 * stored in a pool are kept as map values and must survive the map's growth.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/ruve/ruve_bit_vector.h"
#include "db/ruve/ruve_simple_hash.h"
#include "db/ruve/ruve_simple_hash_set.h"
#include "db/ruve/ruve_simple_mem_pool.h"
#include "suite/msg/msg.h"

namespace {

// Int keys as the estimator hashes them: key x 16777619, so the home slot of
// k is 19k mod 32 in a 32-slot table and 19k mod 64 in a 64-slot one.
struct INT_OPS {
    // The cast comes before the multiplication so that the product wraps modulo 2 to the power of
    // the unsigned width; a signed product would overflow for larger keys.
    static unsigned hash(const int& k) { return static_cast<unsigned>(k) * 16777619u; }
    static bool equal(const int& a, const int& b) { return a == b; }
};
using INT_MAP = RUVE_SIMPLE_HASH<int, int, INT_OPS>;
using INT_SET = RUVE_SIMPLE_HASH_SET<int, INT_OPS>;

// Returns the keys unsorted, just as the iterator meets them, so a caller can check both the
// visiting order and that erased slots are skipped.
std::vector<int> keys_in_order(const INT_MAP& map) {
    std::vector<int> keys;
    for (INT_MAP::iterator it = map.begin(); it != map.end(); ++it) keys.push_back(it.key());
    return keys;
}

TEST(RuveTimingIteContainers, FirstGetSizesTheTableAndStatisticsLineReadsIt) {
    MSG_CAPTURE capture;
    INT_MAP map;
    EXPECT_EQ(map.capacity(), 0u);
    EXPECT_EQ(map.get_max_load_factor(), 50u);
    // A get on a missing key inserts it with a zero value, and this first insertion is what
    // allocates the 32 slots.
    EXPECT_EQ(map.get(7), 0);
    EXPECT_EQ(map.capacity(), 32u);
    EXPECT_EQ(map.get_max_probe_length(), 5u);
    EXPECT_EQ(map.get_num_resize_calls(), 1u);
    EXPECT_EQ(map.find_slot(7), (19u * 7u) % 32u);

    INT_MAP five;
    for (int k = 0; k < 5; ++k) five.get(k) = k + 100;
    // Keys 0 to 4 have the home slots 0, 19, 6, 25 and 12, all different, so each lookup takes one
    // probe. The load factor is 5 / 32 = 0.15625, printed as 0.16.
    EXPECT_EQ(five.get_statistics_line(),
              "   [size=5, capacity=32, load-factor=0.16, max-probe-length=5, avg-lookup-time=1.00, highest-offset=1, "
              "num-resize-calls=1, num-insert-triggered-resize-calls=0, num-insert-max-probe-length-reached=0]");
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveTimingIteContainers, ProbeLimitGrowsTheTableAndTombstonesAreReused) {
    MSG_CAPTURE capture;
    const std::vector<int> crowd = {0, 27, 17, 2, 14};  // home slots 0, 1, 3, 6, 10: the probes of 0
    {
        INT_MAP map;
        for (int k : crowd) map.get(k) = k * 10;
        std::vector<unsigned> slots;
        for (int k : crowd) slots.push_back(map.find_slot(k));
        EXPECT_EQ(slots, (std::vector<unsigned>{0, 1, 3, 6, 10}));
        // Slots 0, 1, 3, 6 and 10 are occupied, so the table doubles although 5 entries are far
        // below the 50 percent load limit. This growth counts as a resize call but not as an
        // insert-triggered one.
        map.get(32);  // home 0, five probes all taken
        EXPECT_EQ(map.capacity(), 64u);
        EXPECT_EQ(map.get_max_probe_length(), 6u);
        EXPECT_EQ(map.get_num_resize_calls(), 2u);
        EXPECT_EQ(map.get_num_insert_triggered_resize_calls(), 0u);
        for (int k : crowd) EXPECT_EQ(map.get(k), k * 10) << k;
        EXPECT_EQ(map.size(), 6u);
    }
    {
        // An empty slot after the tombstone takes the key again.
        INT_MAP map;
        map.get(0);
        map.get(32);
        EXPECT_EQ(map.find_slot(32), 1u);
        EXPECT_TRUE(map.erase(0));
        EXPECT_FALSE(map.erase(0));
        EXPECT_TRUE(map.is_tombstone(0));
        map.get(0);
        // Key 0 probes slot 0 (tombstone), slot 1 (key 32) and slot 3 (empty), and takes the empty
        // one.
        EXPECT_EQ(map.find_slot(0), 3u);
        EXPECT_EQ(keys_in_order(map), (std::vector<int>{32, 0}));
    }
    {
        // No empty slot within the limit: the tombstone takes it.
        INT_MAP map;
        for (int k : crowd) map.get(k);
        map.erase(27);
        // Key 32 probes 0, 1, 3, 6 and 10; only slot 1, left by key 27, is free, so reusing it
        // avoids growth.
        map.get(32);
        EXPECT_EQ(map.find_slot(32), 1u);
        EXPECT_EQ(map.capacity(), 32u);
        EXPECT_FALSE(map.is_tombstone(1));
    }
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveTimingIteContainers, ClearAndFindOnEmptyTables) {
    MSG_CAPTURE capture;
    INT_MAP fresh;
    INT_MAP::iterator none = fresh.find(3);
    EXPECT_TRUE(none == fresh.end());
    EXPECT_EQ(none.get_index(), 0u);
    EXPECT_EQ(none.get_mask(), 1u);
    EXPECT_EQ(none.get_word_index(), 0u);

    INT_MAP map;
    for (int k = 0; k < 10; ++k) map.get(k) = k;
    INT_MAP::iterator old = map.find(4);
    EXPECT_EQ(old.value(), 4);
    EXPECT_TRUE(capture.internal_errors().empty());
    // Passing true drops the entries but keeps the 32 slots; the later call with false gives up
    // the storage and resets the resize count too.
    map.clear(true);
    EXPECT_EQ(map.capacity(), 32u);
    EXPECT_EQ(map.get_max_probe_length(), 5u);
    EXPECT_EQ(map.size(), 0u);
    // The clear changed the map's stamp, so using an iterator taken before it records an error.
    old.key();
    EXPECT_EQ(capture.internal_error_count("m_hash_invalidation_stamp == m_hash->m_invalidation_stamp"), 1);
    for (int k = 0; k < 10; ++k) EXPECT_TRUE(map.find(k) == map.end()) << k;
    map.clear(false);
    EXPECT_EQ(map.capacity(), 0u);
    EXPECT_EQ(map.get_num_resize_calls(), 0u);

    INT_SET set;
    EXPECT_TRUE(set.insert(5));
    EXPECT_FALSE(set.insert(5));
    EXPECT_TRUE(set.exists(5));
    EXPECT_EQ(set.size(), 1u);
    EXPECT_EQ(capture.internal_errors().size(), 1u);
}

TEST(RuveTimingIteContainers, BitVectorBitsAndTexts) {
    MSG_CAPTURE capture;
    RUVE_BIT_VECTOR all(32, true, nullptr);
    EXPECT_EQ(all.count(), 32);
    all.invert();
    EXPECT_TRUE(all.none());

    RUVE_BIT_VECTOR five(5, false, nullptr);
    EXPECT_EQ(five.to_string(), "[ ]");
    five.set(0);
    five.set(3);
    // The bit string puts the highest bit first, so bits 0 and 3 of five read 01001, while the
    // other text lists set indices in ascending order.
    EXPECT_EQ(five.to_bit_string(), "01001");
    EXPECT_EQ(five.to_string(), "[ 0 3 ]");
    RUVE_BIT_VECTOR wide(40, true, nullptr);
    EXPECT_EQ(wide.count(), 40);
    wide.invert();
    EXPECT_TRUE(wide.none());  // bits above the width stay clear

    RUVE_BIT_VECTOR copy = five;
    EXPECT_TRUE(copy == five);
    EXPECT_TRUE(copy.contains(five));
    EXPECT_TRUE(capture.internal_errors().empty());

    RUVE_BIT_VECTOR seven(7, true, nullptr);
    // Widths 5 and 7 do not match: the operation records an error and leaves the left side alone.
    // Had it been applied, the result would be 11111.
    five |= seven;
    EXPECT_EQ(capture.internal_error_count("m_num_bits == other_bit_vec.m_num_bits"), 1);
    EXPECT_EQ(five.to_bit_string(), "01001");
    five &= seven;
    EXPECT_EQ(capture.internal_error_count("m_num_bits == other_bit_vec.m_num_bits"), 2);
    EXPECT_EQ(five.to_bit_string(), "01001");

    // Pool storage: copies keep the pool, and a map copies values on growth.
    RUVE_SIMPLE_MEM_POOL pool(4096);
    RUVE_BIT_VECTOR pooled(5, false, &pool);
    pooled.set(2);
    RUVE_BIT_VECTOR pooled_copy(pooled);
    EXPECT_EQ(pooled_copy.get_pool(), &pool);
    EXPECT_EQ(pooled_copy.to_string(), "[ 2 ]");
    // Declared after the pool, so it is destroyed first, while the pool used by its odd-keyed
    // values still exists.
    RUVE_SIMPLE_HASH<int, RUVE_BIT_VECTOR, INT_OPS> vectors;
    for (int k = 0; k < 40; ++k) vectors.get(k).reset(pooled, k % 2 ? &pool : nullptr);
    EXPECT_GT(vectors.capacity(), 32u);
    for (int k = 0; k < 40; ++k) EXPECT_EQ(vectors.get(k).to_string(), "[ 2 ]") << k;
    EXPECT_EQ(capture.internal_errors().size(), 2u);
}

TEST(RuveTimingIteContainers, PoolsHandOutBlocksAndReportBadRequests) {
    MSG_CAPTURE capture;
    const unsigned header = sizeof(RUVE_SIMPLE_MEM_POOL::MEM_BLOCK_HEADER);
    EXPECT_EQ(header, 24u);
    {
        RUVE_SIMPLE_MEM_POOL pool(4096);
        EXPECT_TRUE(pool.is_empty());
        // The block header takes 24 of the 4096 bytes, so 4072 is the largest request that fits;
        // one byte more returns null and records an error.
        EXPECT_NE(pool.allocate(4096 - header), nullptr);
        EXPECT_TRUE(capture.internal_errors().empty());
        EXPECT_EQ(pool.allocate(4096 - header + 1), nullptr);
        EXPECT_EQ(capture.internal_error_count("num_bytes + sizeof(MEM_BLOCK_HEADER) <= m_num_bytes_per_block"), 1);
        EXPECT_EQ(pool.allocate(0), nullptr);
        EXPECT_EQ(capture.internal_error_count("num_bytes > 0"), 1);
    }
    {
        RUVE_SIMPLE_MEM_POOL pool(4096);
        char* first = static_cast<char*>(pool.allocate(4000));
        // After the header and the first 4000 bytes only 72 remain, so this request opens a second
        // block. The 8 bytes asked for next fit in that block's own remainder.
        char* second = static_cast<char*>(pool.allocate(4000));
        EXPECT_EQ(pool.get_num_blocks(), 2);
        EXPECT_FALSE(second >= first && second < first + 4096);
        char* third = static_cast<char*>(pool.allocate(8));
        EXPECT_EQ(third, second + 4000);
        // A reset keeps both blocks and starts again at the first one, so earlier pointers must
        // not be used afterwards: the next allocation returns the same address as the first.
        pool.reset();
        EXPECT_TRUE(pool.is_empty());
        EXPECT_EQ(pool.allocate(8), first);
        EXPECT_EQ(pool.get_num_blocks(), 2);
    }
    {
        RUVE_SIMPLE_SINGLE_SIZE_MEM_POOL pool(4096, 16);
        EXPECT_EQ(pool.allocate(8), nullptr);
        EXPECT_EQ(capture.internal_error_count("num_bytes == m_num_bytes_per_alloc"), 1);
        void* a = pool.allocate(16);
        void* b = pool.allocate(16);
        pool.free(a);
        pool.free(b);
        // Freed entries join the tail of the list: a was freed first and stays at the head, with b
        // behind it.
        const RUVE_SIMPLE_SINGLE_SIZE_MEM_POOL::MEM_FREE_BLOCK* head = pool.get_free_list_head();
        ASSERT_EQ(static_cast<const void*>(head), a);
        EXPECT_EQ(static_cast<const void*>(head->m_next), b);
        // Freed entries are not handed out again here; the allocation takes fresh space from the
        // block.
        void* c = pool.allocate(16);
        EXPECT_NE(c, a);
        EXPECT_NE(c, b);
        // The reset also changes the allocation size to 24 and empties the free list, so the next
        // allocation begins where a did.
        pool.reset(24);
        EXPECT_EQ(pool.get_free_list_head(), nullptr);
        EXPECT_EQ(pool.allocate(24), a);
    }
    EXPECT_EQ(sizeof(RUVE_SIMPLE_SINGLE_SIZE_MEM_POOL::MEM_FREE_BLOCK), 8u);
    // An entry must be able to hold the 8-byte free-list link once it is freed, so a size of 4 is
    // reported at construction.
    RUVE_SIMPLE_SINGLE_SIZE_MEM_POOL small(4096, 4);
    EXPECT_EQ(capture.internal_error_count("num_bytes_per_alloc >= sizeof(MEM_FREE_BLOCK)"), 1);
    EXPECT_EQ(capture.internal_errors().size(), 4u);
}

}  // namespace
