#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "suite/mem/mem.h"
#include "suite/msg/msg.h"
#include "suite/vtl/vtl.h"

namespace {

struct FACTOR {
    double m_scale;
    int m_count;
    char m_tag;
};

template <class TABLE>
std::vector<int> hash_keys_in_order(const TABLE& table) {
    std::vector<int> keys;
    for (const auto& node : table) keys.push_back(static_cast<int>(node.m_key));
    return keys;
}

}  // namespace

TEST(VtlHash, NewTableAndZeroValuesOnRead) {
    VTL_HASH<int, int> ints;
    EXPECT_EQ(ints.bucket_count(), 61u);
    EXPECT_EQ(ints.size(), 0u);
    EXPECT_EQ(ints.begin(), ints.end());

    // A read of a missing key inserts it with a zero value.
    EXPECT_EQ(ints[7], 0);
    EXPECT_EQ(ints.size(), 1u);
    ints[7] = 5;
    EXPECT_EQ(ints[7], 5);
    EXPECT_EQ(ints.size(), 1u);

    VTL_HASH<unsigned int, double> doubles;
    EXPECT_EQ(doubles[3u], 0.0);
    VTL_HASH<unsigned int, int*> pointers;
    EXPECT_EQ(pointers[3u], nullptr);
    VTL_HASH<int, FACTOR> records;
    const FACTOR& f = records[-4];
    EXPECT_EQ(f.m_scale, 0.0);
    EXPECT_EQ(f.m_count, 0);
    EXPECT_EQ(f.m_tag, 0);

    // Lookups that must not insert.
    EXPECT_FALSE(ints.exists(8));
    EXPECT_EQ(ints.lookup(8), nullptr);
    ASSERT_NE(ints.lookup(7), nullptr);
    EXPECT_EQ(*ints.lookup(7), 5);
    EXPECT_EQ(ints.size(), 1u);
}

TEST(VtlHash, GrowsExactlyWhenFiveQuartersOfEntriesExceedBuckets) {
    VTL_HASH<int, int> table;
    for (int k = 0; k < 51; ++k) table[k] = k;
    EXPECT_EQ(table.bucket_count(), 61u) << "51 entries give (51/4)*5 = 60, no growth";
    table[51] = 51;
    EXPECT_GT(table.bucket_count(), 61u) << "the 52nd entry gives (52/4)*5 = 65 > 61";
    EXPECT_EQ(table.collision_count(), 0);

    // The same rule at every later size.
    for (int k = 52; k < 5000; ++k) {
        const unsigned int before = table.bucket_count();
        table[k] = k;
        const unsigned int n = (table.size() / 4) * 5;
        if (n > before) {
            EXPECT_GT(table.bucket_count(), n) << "entry " << table.size();
            EXPECT_EQ(table.collision_count(), 0);
        } else {
            EXPECT_EQ(table.bucket_count(), before) << "entry " << table.size();
        }
    }
    for (int k = 0; k < 5000; ++k) ASSERT_EQ(*table.lookup(k), k);
    // Reading present keys does not grow the table.
    const unsigned int buckets = table.bucket_count();
    for (int k = 0; k < 5000; ++k) (void)table[k];
    EXPECT_EQ(table.bucket_count(), buckets);
    EXPECT_EQ(table.size(), 5000u);
}

TEST(VtlHash, IterationByBucketThenMostRecentFirst) {
    VTL_HASH<int, int> table;  // 61 buckets: 1, 62 and 123 share bucket 1
    table[1] = 10;
    table[62] = 20;
    table[2] = 30;
    table[123] = 40;
    table[0] = 50;
    EXPECT_EQ(table.collision_count(), 2);
    EXPECT_EQ(hash_keys_in_order(table), (std::vector<int>{0, 123, 62, 1, 2}));

    // Values are writable through the iterator.
    for (auto it = table.begin(); it != table.end(); ++it) it.value() += 1;
    EXPECT_EQ(table[123], 41);
}

TEST(VtlHash, AssignmentReversesChainsAndTakesTheOtherSize) {
    VTL_HASH<int, int> source;
    source[1] = 1;
    source[62] = 62;
    source[123] = 123;
    source[5] = 5;
    ASSERT_EQ(hash_keys_in_order(source), (std::vector<int>{123, 62, 1, 5}));

    VTL_HASH<int, int> copy(7);  // other size and old content are replaced
    copy[100] = 1;
    copy = source;
    EXPECT_EQ(copy.bucket_count(), 61u);
    EXPECT_EQ(copy.size(), 4u);
    EXPECT_FALSE(copy.exists(100));
    EXPECT_EQ(hash_keys_in_order(copy), (std::vector<int>{1, 62, 123, 5}));

    copy = copy;  // self-assignment changes nothing
    EXPECT_EQ(hash_keys_in_order(copy), (std::vector<int>{1, 62, 123, 5}));

    VTL_HASH<int, int> constructed(source);
    EXPECT_EQ(hash_keys_in_order(constructed), (std::vector<int>{1, 62, 123, 5}));
}

TEST(VtlHash, EraseAndClearFreeEveryNode) {
    const long live = mem_live_count();
    {
        VTL_HASH<int, int> table;
        for (int k = 0; k < 300; ++k) table[k] = k;
        // Head, middle and tail of chains.
        for (int k = 0; k < 300; k += 3) EXPECT_TRUE(table.erase(k));
        EXPECT_FALSE(table.erase(0));
        EXPECT_EQ(table.size(), 200u);
        for (int k = 0; k < 300; ++k) EXPECT_EQ(table.exists(k), k % 3 != 0) << k;
        std::vector<int> seen = hash_keys_in_order(table);
        EXPECT_EQ(seen.size(), 200u);

        const unsigned int buckets = table.bucket_count();
        table.clear();
        EXPECT_EQ(table.size(), 0u);
        EXPECT_EQ(table.bucket_count(), buckets);
        EXPECT_EQ(table.begin(), table.end());
        table[1] = 1;
        EXPECT_EQ(table.size(), 1u);
    }
    EXPECT_EQ(mem_live_count(), live);
}

TEST(VtlHash, KeyOperations) {
    // Pointers hash by the low 32 bits of their address.
    int* high = reinterpret_cast<int*>(static_cast<std::uintptr_t>(0x12345678ull << 32 | 0x9abcdef0ull));
    EXPECT_EQ(VTL_OPS<int*>::hash(high), 0x9abcdef0u);
    EXPECT_EQ(VTL_OPS<int>::hash(-1), 0xffffffffu);
    EXPECT_EQ(VTL_OPS<unsigned int>::hash(17u), 17u);
    EXPECT_TRUE(VTL_OPS<int*>::equal(high, high));

    // A negative key lands in bucket (unsigned) key mod 61.
    VTL_HASH<int, int> table;
    table[-1] = 1;  // 4294967295 mod 61 = 56
    table[56] = 2;  // same bucket, later: first in the chain
    table[57] = 3;
    EXPECT_EQ(hash_keys_in_order(table), (std::vector<int>{56, -1, 57}));

    // Pointer keys.
    int cells[4];
    VTL_HASH<int*, int> by_address;
    for (int i = 0; i < 4; ++i) by_address[&cells[i]] = i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(*by_address.lookup(&cells[i]), i);

    EXPECT_TRUE(VTL_CASE_INSENSITIVE_STL_STRING_OPS::equal("Top_Level", "tOP_lEVEL"));
    EXPECT_FALSE(VTL_CASE_INSENSITIVE_STL_STRING_OPS::equal("top", "top "));
    EXPECT_FALSE(VTL_CASE_INSENSITIVE_STL_STRING_OPS::equal("a\xc4", "a\xe4"));  // ASCII case only
    EXPECT_EQ(VTL_CASE_INSENSITIVE_STL_STRING_OPS::hash("ProJect"), VTL_CASE_INSENSITIVE_STL_STRING_OPS::hash("PROJECT"));
}

// A growth rehashes every node, so a walk that inserts past the growth point
// is stopped with the bucket-count internal error instead of skipping keys or
// visiting them twice; insertions that do not grow the table leave it valid.
TEST(VtlHash, GrowthDuringAWalkIsReportedAndEndsIt) {
    const char* guard = "(m_hash != 0) && (m_bucket_cnt == m_hash->bucket_count())";
    MSG_CAPTURE capture;
    VTL_HASH<int, int> table;
    for (int k = 0; k < 50; ++k) table[k] = k;
    ASSERT_EQ(table.bucket_count(), 61u);
    std::vector<int> seen;
    int added = 0;
    for (auto it = table.begin(); it != table.end(); ++it) {
        seen.push_back(it.key());
        if (added < 10) table[1000 + added++] = 0;  // the second one grows the table
    }
    EXPECT_GT(table.bucket_count(), 61u);
    EXPECT_EQ(capture.internal_error_count(guard), 1);
    EXPECT_EQ(seen.size(), 2u) << "the walk ends at the step after the growth";
    EXPECT_EQ(table.size(), 52u);

    // The read-only walk has the same guard.
    const VTL_HASH<int, int>& view = table;
    auto c = view.begin();
    const unsigned int buckets = table.bucket_count();
    for (int k = 2000; table.bucket_count() == buckets; ++k) table[k] = 0;
    ++c;
    EXPECT_TRUE(c.is_end());
    EXPECT_EQ(capture.internal_error_count(guard), 2);

    // Without growth every key present at the start is visited exactly once.
    VTL_HASH<int, int> small;
    for (int k = 0; k < 10; ++k) small[k * 7] = k;
    std::multiset<int> visited;
    int more = 0;
    for (auto it = small.begin(); it != small.end(); ++it) {
        visited.insert(it.key());
        if (more < 5) small[500 + more++] = 0;
    }
    EXPECT_EQ(small.bucket_count(), 61u);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(visited.count(k * 7), 1u) << k * 7;
    EXPECT_EQ(capture.internal_error_count(guard), 2);
}
