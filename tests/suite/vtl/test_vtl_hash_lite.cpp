/*
 * Checks a hash map and a hash set that take their nodes from a memory pool. A new container has
 * neither bucket array nor pool; the first insertion makes both, passing the threshold of 4/5 of
 * the buckets makes the array grow, and the arguments of clear() choose what survives. New entries
 * go to the head of their chain, which fixes the iteration order. Iterators compare bucket counts
 * at each step and end with an internal error after a growth. The replaced global operator new
 * counts heap allocations, so tests can show where none happen.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "suite/mem/mem.h"
#include "suite/msg/msg.h"
#include "suite/vtl/vtl.h"

// Every heap allocation of the program is counted, so a test can show that a
// stretch of code allocates nothing at all.
namespace {
// Tests use the difference between two readings, since the test framework and the standard library
// allocate through the same operator.
long g_operator_new_calls = 0;
}
// Kept out of line: the compiler must not pair the malloc/free inside with
// the new/delete expressions of the callers.
__attribute__((noinline)) void* operator new(std::size_t n) {
    ++g_operator_new_calls;
    // malloc(0) may return null, which would look like a failed allocation, so an empty request
    // asks for one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// The memory came from malloc, so the plain and the sized form both have to hand it to free;
// compilers may call either.
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// The guard conditions of the map and set iterators as text; errors are counted by it, so it has
// to match the reported condition.
const char* const HASH_GUARD = "(m_hash != 0) && (m_bucket_cnt == m_hash->bucket_count())";
const char* const SET_GUARD = "(m_set != 0) && (m_bucket_cnt == m_set->bucket_count())";

// A record whose default has leading zeros and trailing -1 fields.
struct CLUSTER_RECORD {
    int m_a = 0;
    int m_b = 0;
    int m_counters[4] = {0, 0, 0, 0};
    int m_x = -1;
    int m_y = -1;
    int m_z = -1;
};

// Multiplicative id hash, as the timing estimator's id tables use.
struct ID_OPS {
    // The cast comes before the product, so the product wraps modulo 2^32 where int could
    // overflow: key 300 gives 5033285700 - 4294967296 = 738318404.
    static unsigned int hash(const int& key) { return static_cast<unsigned int>(key) * 16777619u; }
    static bool equal(const int& a, const int& b) { return a == b; }
};

template <class TABLE>
std::vector<int> lite_keys_in_order(const TABLE& table) {
    std::vector<int> keys;
    for (auto it = table.begin(); it != table.end(); ++it) keys.push_back(it.key());
    return keys;
}

}  // namespace

// Has to stand before the first use of a table with these three types, because a specialisation
// cannot follow the instantiation it replaces.
template <>
struct VTL_HASH_LITE_POOL_SETUP<int, CLUSTER_RECORD, VTL_OPS<int> > {
    static constexpr VTL_MEM_POOL_SETUP_TABLE value = {4, 640, 4096, 4, 3};
};

TEST(VtlHashLite, ConstructionOwnsNoMemory) {
    const long allocations = mem_total_allocations();
    const long news = g_operator_new_calls;
    VTL_HASH_LITE<int, int> table;
    VTL_HASH_SET_LITE<int> set;
    EXPECT_EQ(mem_total_allocations(), allocations);
    EXPECT_EQ(g_operator_new_calls, news);

    // Room for 48 entries at a load of 4/5: 48 * 5 / 4 rounded up is (4 + 240 - 1) / 4 = 60. With
    // 61 buckets, the next prime, the threshold is 244 / 5 = 48.
    const unsigned int buckets = vtl_hash_lite_get_next_prime((4 + 48 * 5 - 1) / 4);
    EXPECT_EQ(table.bucket_count(), buckets);
    EXPECT_EQ(table.resize_threshold(), buckets * 4 / 5);
    EXPECT_GE(table.resize_threshold(), 48u);
    EXPECT_EQ(set.bucket_count(), buckets);
    EXPECT_FALSE(table.has_bucket_array());
    EXPECT_EQ(table.get_node_pool(), nullptr);
    EXPECT_EQ(table.begin(), table.end());
    EXPECT_FALSE(table.exists(3));
    EXPECT_EQ(table.lookup(3), nullptr);
    // Lookups and erase on a new table answer without creating the array, as the next check shows.
    EXPECT_FALSE(table.erase(3));
    EXPECT_FALSE(table.has_bucket_array());
}

TEST(VtlHashLite, InsertFindEraseAndDefaults) {
    VTL_HASH_LITE<int, bool> flags;
    // operator[] inserts a missing key, so this read is the first insertion and creates the bucket
    // array and the pool.
    EXPECT_FALSE(flags[4]);  // inserted with false
    EXPECT_EQ(flags.size(), 1u);
    EXPECT_TRUE(flags.has_bucket_array());
    ASSERT_NE(flags.get_node_pool(), nullptr);

    VTL_HASH_LITE<int, int> table;
    EXPECT_TRUE(table.insert(1, 10));
    EXPECT_FALSE(table.insert(1, 99));  // present: value kept
    EXPECT_EQ(*table.lookup(1), 10);
    table[2] = 20;
    EXPECT_EQ(table.size(), 2u);
    EXPECT_TRUE(table.erase(1));
    EXPECT_FALSE(table.erase(1));
    EXPECT_FALSE(table.exists(1));
    EXPECT_EQ(table.size(), 1u);
    EXPECT_TRUE(table.insert(1, 11));  // the erased node is reused
    // Keys 1 and 2 took two nodes. Erasing 1 freed its node and the new insertion took it again,
    // so the number stays at 2.
    EXPECT_EQ(table.get_node_pool()->num_elements(), 2);

    VTL_HASH_LITE<int, CLUSTER_RECORD> records;
    const CLUSTER_RECORD& r = records[7];
    EXPECT_EQ(r.m_a, 0);
    EXPECT_EQ(r.m_counters[3], 0);
    EXPECT_EQ(r.m_z, -1);

    // Pool setups: 512 first-block elements for maps, 256 for sets, and a
    // specialisation for the cluster records.
    EXPECT_EQ(table.get_node_pool()->setup().m_first_block_elements, 512);
    EXPECT_EQ(records.get_node_pool()->setup().m_first_block_elements, 640);
    VTL_HASH_SET_LITE<int> set;
    set.insert(1);
    EXPECT_EQ(set.get_node_pool()->setup().m_first_block_elements, 256);
    const VTL_MEM_POOL_SETUP_TABLE& s = set.get_node_pool()->setup();
    EXPECT_EQ(s.m_alignment, 4);
    EXPECT_EQ(s.m_max_block_elements, 4096);
    EXPECT_EQ(s.m_blocks_per_step, 4);
    EXPECT_EQ(s.m_growth_shift, 3);
}

TEST(VtlHashLite, GrowsWhenEntriesPassTheThreshold) {
    VTL_HASH_LITE<int, int> table;
    for (int round = 0; round < 6; ++round) {
        // Both are read at the start of the round, since the growth at its end replaces them. With
        // 61 buckets, 48 entries fit and the 49th grows the table.
        const unsigned int buckets = table.bucket_count();
        const unsigned int threshold = table.resize_threshold();
        while (table.size() < threshold) table[static_cast<int>(table.size())] = 1;
        EXPECT_EQ(table.bucket_count(), buckets) << "at the threshold, round " << round;
        table[static_cast<int>(table.size())] = 1;
        EXPECT_EQ(table.bucket_count(), vtl_hash_lite_50_percent_increase_size(buckets));
        EXPECT_GT(table.bucket_count(), buckets);
        EXPECT_EQ(table.resize_threshold(), table.bucket_count() * 4 / 5);
    }
    for (int k = 0; k < static_cast<int>(table.size()); ++k) ASSERT_TRUE(table.exists(k));
}

TEST(VtlHashLite, IterationOrderAndCustomHash) {
    VTL_HASH_LITE<int, int> table;
    const int b = static_cast<int>(table.bucket_count());
    table[2] = 0;
    table[1] = 0;
    // With b buckets and int keys hashing to themselves, 1, 1 + b and 1 + 2 * b share bucket 1.
    // The newest stands first in the chain, and 2 comes last although it was inserted first,
    // because bucket 2 follows.
    table[1 + b] = 0;
    table[1 + 2 * b] = 0;
    EXPECT_EQ(lite_keys_in_order(table), (std::vector<int>{1 + 2 * b, 1 + b, 1, 2}));

    // The bucket follows the key operations' hash.
    VTL_HASH_LITE<int, int, ID_OPS> ids;
    // 40 entries stay under the first threshold of at least 48, so no growth relinks the chains
    // and the order within a bucket is still that of insertion.
    for (int k = 0; k < 40; ++k) ids[k] = k;
    std::vector<int> keys = lite_keys_in_order(ids);
    ASSERT_EQ(keys.size(), 40u);
    for (std::size_t i = 1; i < keys.size(); ++i) {
        const unsigned int prev = ID_OPS::hash(keys[i - 1]) % ids.bucket_count();
        const unsigned int cur = ID_OPS::hash(keys[i]) % ids.bucket_count();
        EXPECT_LE(prev, cur);
        // The keys were inserted in rising order, so of two neighbours in one bucket the larger is
        // the newer.
        if (prev == cur) {
            EXPECT_GT(keys[i - 1], keys[i]) << "most recent first within a bucket";
        }
    }
}

TEST(VtlHashLite, IteratorReportsGrowthDuringTheWalk) {
    MSG_CAPTURE capture;
    VTL_HASH_LITE<int, int> table;
    while (table.size() < table.resize_threshold()) table[static_cast<int>(table.size())] = 0;

    // Inserting without growth keeps the walk valid.
    auto it = table.begin();
    // The table is filled to its threshold. Removing the last key, which is not the entry the
    // iterator stands on, makes room for one insertion without growth.
    table.erase(static_cast<int>(table.size()) - 1);
    table[100000] = 0;
    ++it;
    EXPECT_EQ(capture.internal_error_count(HASH_GUARD), 0);

    // Past the threshold the table grows and the iterator ends with an error.
    table[100001] = 0;
    // The growth alone does not end the iterator; the guard runs when it is stepped.
    ASSERT_FALSE(it.is_end());
    ++it;
    EXPECT_EQ(capture.internal_error_count(HASH_GUARD), 1);
    EXPECT_TRUE(it.is_end());
    ++it;  // still guarded, still at the end
    EXPECT_EQ(capture.internal_error_count(HASH_GUARD), 2);
    EXPECT_TRUE(it.is_end());

    // A default iterator has no table.
    VTL_HASH_LITE_CONST_ITERATOR<int, int, VTL_OPS<int> > none;
    ++none;
    EXPECT_EQ(capture.internal_error_count(HASH_GUARD), 3);

    VTL_HASH_SET_LITE<int> set;
    while (set.size() < set.resize_threshold()) set.insert(static_cast<int>(set.size()));
    auto sit = set.begin();
    // The set holds exactly its threshold of keys, counted from 0 up, so -1 is new and makes it
    // grow.
    set.insert(-1);
    ++sit;
    EXPECT_EQ(capture.internal_error_count(SET_GUARD), 1);
    EXPECT_TRUE(sit.is_end());
}

namespace {

// The first two fields are the arguments of clear(), the other three the state expected after it.
// An array remains unless both arguments are false.
struct CLEAR_CASE {
    bool keep_buckets;
    bool keep_nodes;
    bool same_pool;     // the pool, and with it the nodes, survive
    bool grown_size;    // the bucket count before the clear survives
    bool array;         // a bucket array exists after the clear
};

}  // namespace

TEST(VtlHashLite, ClearModes) {
    const CLEAR_CASE cases[] = {
        {true, true, true, true, true},
        {true, false, false, true, true},
        {false, true, true, false, true},
        {false, false, false, false, false},
    };
    const unsigned int default_buckets = VTL_HASH_LITE<int, std::string>().bucket_count();
    for (const CLEAR_CASE& c : cases) {
        SCOPED_TRACE(testing::Message() << "clear(" << c.keep_buckets << ", " << c.keep_nodes << ")");
        const long live = mem_live_count();
        {
            VTL_HASH_LITE<int, std::string> table;
            for (int k = 0; k < 200; ++k) table[k] = "value number " + std::to_string(k);
            const unsigned int grown = table.bucket_count();
            ASSERT_GT(grown, default_buckets);
            // After the clear only this address is compared until the pool is known to have
            // survived, because the pool may be gone by then.
            const VTL_MEM_POOL* pool = table.get_node_pool();
            const long nodes = pool->num_elements();

            table.clear(c.keep_buckets, c.keep_nodes);
            EXPECT_EQ(table.size(), 0u);
            EXPECT_EQ(table.begin(), table.end());
            EXPECT_FALSE(table.exists(5));
            EXPECT_EQ(table.has_bucket_array(), c.array);
            EXPECT_EQ(table.get_node_pool() != nullptr, c.array);
            EXPECT_EQ(table.bucket_count(), c.grown_size ? grown : default_buckets);
            EXPECT_EQ(table.resize_threshold(), table.bucket_count() * 4 / 5);
            if (c.same_pool) {
                EXPECT_EQ(table.get_node_pool(), pool);
            } else if (table.get_node_pool()) {
                // A new pool might get the address of the old one, so it is recognised by having
                // no nodes handed out.
                EXPECT_EQ(table.get_node_pool()->num_elements(), 0);
            }

            // Refill with other values: nothing of the old content shows.
            for (int k = 0; k < 200; ++k) {
                EXPECT_TRUE(table.insert(k + 1000, "x"));
            }
            EXPECT_EQ(table.size(), 200u);
            EXPECT_FALSE(table.exists(0));
            EXPECT_EQ(*table.lookup(1199), "x");
            if (c.keep_nodes) {
                // The 200 new entries fit into the nodes of the 200 old ones. This holds after
                // clear(false, true) too, where the table grows again from the default size, since
                // growth relinks nodes and takes no new ones.
                EXPECT_EQ(table.get_node_pool()->num_elements(), nodes);
            }
        }
        EXPECT_EQ(mem_live_count(), live) << mem_leak_report();
    }

    // A table that was never filled only has its entry count reset.
    for (const CLEAR_CASE& c : cases) {
        VTL_HASH_LITE<int, int> table;
        // Asking to keep buckets or nodes creates nothing here: there is still no array and no
        // pool afterwards.
        table.clear(c.keep_buckets, c.keep_nodes);
        EXPECT_FALSE(table.has_bucket_array());
        EXPECT_EQ(table.get_node_pool(), nullptr);
        EXPECT_EQ(table.bucket_count(), default_buckets);
    }
}

TEST(VtlHashLite, RefillAfterClearKeepingNodesAllocatesNothing) {
    VTL_HASH_LITE<int, double> table;
    VTL_HASH_SET_LITE<int> set;
    for (int k = 0; k < 5000; ++k) {
        table[k] = k;
        set.insert(k);
    }
    for (int round = 0; round < 3; ++round) {
        table.clear(true, true);
        set.clear(true, true);
        // The counters are read after clear(), so they measure the refill alone: the global heap,
        // the memory module and the pool blocks.
        const long news = g_operator_new_calls;
        const long tracked = mem_total_allocations();
        const long blocks = VTL_MEM_POOL::total_block_allocations();
        const long nodes = table.get_node_pool()->num_elements();
        for (int k = 0; k < 5000; ++k) {
            // The keys differ within a round (k = 2 in round 1 gives 15) and shift from round to
            // round, so each pass makes 5000 real insertions.
            table[k * 7 + round] = 1.0;
            set.insert(k * 7 + round);
        }
        EXPECT_EQ(g_operator_new_calls, news);
        EXPECT_EQ(mem_total_allocations(), tracked);
        EXPECT_EQ(VTL_MEM_POOL::total_block_allocations(), blocks);
        EXPECT_EQ(table.get_node_pool()->num_elements(), nodes);
        EXPECT_EQ(table.size(), 5000u);
        EXPECT_EQ(set.size(), 5000u);
    }
}

TEST(VtlHashLite, CopyReversesChainsAndKeepsTheSourceSize) {
    VTL_HASH_LITE<int, int> source;
    const int b = static_cast<int>(source.bucket_count());
    source[5] = 50;
    source[1] = 10;
    source[1 + b] = 11;
    source[1 + 2 * b] = 12;
    ASSERT_EQ(lite_keys_in_order(source), (std::vector<int>{1 + 2 * b, 1 + b, 1, 5}));

    VTL_HASH_LITE<int, int> copy(source);
    // Reading a chain from its head and adding each entry at the head of the new chain turns it
    // round; the order of the buckets stays, so 5 is still last.
    EXPECT_EQ(lite_keys_in_order(copy), (std::vector<int>{1, 1 + b, 1 + 2 * b, 5}));
    EXPECT_EQ(*copy.lookup(1 + b), 11);
    EXPECT_EQ(copy.bucket_count(), source.bucket_count());
    copy[1] = 99;  // independent storage
    EXPECT_EQ(*source.lookup(1), 10);

    // A grown source keeps its size in the copy.
    VTL_HASH_LITE<int, int> big;
    for (int k = 0; k < 500; ++k) big[k] = k;
    VTL_HASH_LITE<int, int> big_copy(big);
    EXPECT_EQ(big_copy.bucket_count(), big.bucket_count());
    EXPECT_EQ(big_copy.resize_threshold(), big.resize_threshold());
    for (int k = 0; k < 500; ++k) ASSERT_EQ(*big_copy.lookup(k), k);

    // An empty source gives a copy without array and pool.
    big.clear(true, true);
    VTL_HASH_LITE<int, int> empty_copy(big);
    EXPECT_FALSE(empty_copy.has_bucket_array());
    EXPECT_EQ(empty_copy.get_node_pool(), nullptr);
    EXPECT_EQ(empty_copy.bucket_count(), big.bucket_count());

    // Assignment replaces the content.
    copy = big_copy;
    EXPECT_EQ(copy.size(), 500u);
    EXPECT_FALSE(copy.exists(1 + b + 1000));
    // Target and source are the same object, so emptying the target first would lose all 500
    // entries.
    copy = copy;
    EXPECT_EQ(copy.size(), 500u);

    // Containers copy element by element: every copy reverses the chains,
    // so a reallocation (a second copy) restores the source order.
    std::vector<VTL_HASH_LITE<int, int> > snapshots(1, source);
    EXPECT_EQ(lite_keys_in_order(snapshots[0]), (std::vector<int>{1, 1 + b, 1 + 2 * b, 5}));
    // The push_back has to find the vector full to cause that second copy; with room reserved, the
    // chains would still be reversed here.
    snapshots.push_back(big_copy);
    EXPECT_EQ(lite_keys_in_order(snapshots[0]), lite_keys_in_order(source));
    EXPECT_EQ(snapshots[1].size(), 500u);
}

TEST(VtlHashSetLite, InsertEraseClearAndAssign) {
    VTL_HASH_SET_LITE<int> set;
    EXPECT_TRUE(set.insert(3));
    EXPECT_FALSE(set.insert(3));
    EXPECT_TRUE(set.exists(3));
    EXPECT_TRUE(set.erase(3));
    EXPECT_FALSE(set.exists(3));
    for (int k = 0; k < 300; ++k) set.insert(k);
    EXPECT_EQ(set.size(), 300u);

    // Assignment: a non-empty source brings its size; chains come out reversed.
    VTL_HASH_SET_LITE<int> copy;
    copy.insert(-5);
    copy = set;
    EXPECT_EQ(copy.size(), 300u);
    EXPECT_EQ(copy.bucket_count(), set.bucket_count());
    EXPECT_FALSE(copy.exists(-5));
    std::vector<int> original = lite_keys_in_order(set);
    std::vector<int> copied = lite_keys_in_order(copy);
    std::vector<int> sorted_original = original, sorted_copied = copied;
    std::sort(sorted_original.begin(), sorted_original.end());
    std::sort(sorted_copied.begin(), sorted_copied.end());
    EXPECT_EQ(sorted_original, sorted_copied);
    // 300 entries within a threshold of 4/5 need at least 375 buckets, so the int keys above had a
    // bucket each and no chain to reverse. Two keys that share bucket 1 make one.
    VTL_HASH_SET_LITE<int> chain;
    const int b = static_cast<int>(chain.bucket_count());
    chain.insert(1);
    chain.insert(1 + b);
    VTL_HASH_SET_LITE<int> chain_copy;
    chain_copy = chain;
    EXPECT_EQ(lite_keys_in_order(chain), (std::vector<int>{1 + b, 1}));
    EXPECT_EQ(lite_keys_in_order(chain_copy), (std::vector<int>{1, 1 + b}));

    copy = copy;
    EXPECT_EQ(copy.size(), 300u);

    // An empty source resets to the construction state.
    VTL_HASH_SET_LITE<int> empty;
    copy = empty;
    EXPECT_EQ(copy.size(), 0u);
    EXPECT_FALSE(copy.has_bucket_array());
    EXPECT_EQ(copy.get_node_pool(), nullptr);
    EXPECT_EQ(copy.bucket_count(), empty.bucket_count());

    // clear(false, false): construction state; the next insertion rebuilds.
    set.clear(false, false);
    EXPECT_FALSE(set.has_bucket_array());
    EXPECT_EQ(set.get_node_pool(), nullptr);
    EXPECT_EQ(set.bucket_count(), empty.bucket_count());
    EXPECT_TRUE(set.insert(9));
    EXPECT_TRUE(set.has_bucket_array());
}

TEST(VtlHashLite, NonTrivialValuesAreDestroyed) {
    const long live = mem_live_count();
    {
        VTL_HASH_LITE<int, std::vector<int> > table;
        for (int k = 0; k < 100; ++k) table[k].assign(50, k);
        for (int k = 0; k < 100; k += 2) table.erase(k);
        // The nodes stay in the pool, but the vectors in the remaining entries have to be
        // destroyed, or the loop below would find old values.
        table.clear(true, true);
        for (int k = 0; k < 100; ++k) {
            EXPECT_TRUE(table[k].empty()) << "a reused node starts from the default value";
            table[k].push_back(k);
        }
        VTL_HASH_LITE<int, std::vector<int> > copy(table);
        // at() throws on an empty vector, so a copy that lost the value fails here instead of
        // reading past the end.
        EXPECT_EQ(copy.lookup(42)->at(0), 42);
        // This time the pool goes too, with 100 filled vectors in its nodes, and the next
        // insertion has to start a new one.
        table.clear(true, false);
        table[1].assign(10, 1);
    }
    EXPECT_EQ(mem_live_count(), live) << mem_leak_report();
}
