/*
 * Checks a hash table with string keys whose buckets keep their entries in red-black trees, while
 * a separate list links all entries in insertion order. The two helpers read the entries both
 * ways: one follows m_next across the table, the other tree_successor inside one tree. The tests
 * pin the hash and the key comparison, then assignment, growth, removal and equal keys, and call
 * verify() on the structure after changes. Three of them read mem_live_count() outside an inner
 * scope, so the containers are destroyed before the counts are compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "suite/gen/gen_string.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"

namespace {

std::vector<std::string> insertion_order(const GEN_STRING_HASH<bool>& table) {
    std::vector<std::string> keys;
    for (const auto* n = table.first(); n; n = n->m_next) keys.push_back(n->key());
    return keys;
}

std::vector<std::string> in_order(const GEN_STRING_RBTREE<bool>& tree) {
    std::vector<std::string> keys;
    // The tree marks its ends with the nil() sentinel and not with a null pointer, so the walk has
    // to stop on nil().
    for (auto* n = tree.tree_minimum(tree.root()); n != tree.nil(); n = tree.tree_successor(n)) {
        keys.push_back(n->key());
    }
    return keys;
}

}  // namespace

TEST(GenString, HashAndKeyOrder) {
    EXPECT_EQ(gen_string_hash(""), 0u);
    EXPECT_EQ(gen_string_hash("a"), 97u);
    // The values fit h ^= (h << 5) + (h >> 2) + c, starting from 0: "ab" gives 97 ^ (3104 + 24 +
    // 98) = 3323.
    EXPECT_EQ(gen_string_hash("ab"), 3323u);
    EXPECT_EQ(gen_string_hash("abc"), 110586u);
    // Bytes above 127 add a negative amount.
    EXPECT_EQ(gen_string_hash("\xff"), 0xffffffffu);
    // The second byte counts as -128 here: 97 ^ (3104 + 24 - 128) = 97 ^ 3000 = 3033.
    EXPECT_EQ(gen_string_hash("a\x80"), 3033u);
    // The hash stops at the first NUL.
    EXPECT_EQ(gen_string_hash(std::string("ab\0cd", 5).c_str()), 3323u);

    GEN_STRING_HASH<bool> table;
    EXPECT_EQ(table.bucket_count(), 1021);
    EXPECT_TRUE(table.is_growable());
    EXPECT_EQ(table.bucket_of(""), 0);

    EXPECT_LT(gen_string_compare("abc", "abcd"), 0);
    EXPECT_GT(gen_string_compare("abcd", "abc"), 0);
    EXPECT_LT(gen_string_compare("", "a"), 0);
    EXPECT_EQ(gen_string_compare("abc", "abc"), 0);
    // The comparison takes bytes as unsigned, while the hash takes them as signed: 0x80 sorts
    // after 0x7f.
    EXPECT_GT(gen_string_compare("a\x80", "a\x7f"), 0);
    EXPECT_GT(gen_string_compare("\xc3", "z"), 0);
}

TEST(GenString, MapUseFindsAssignsAndKeepsInsertionOrder) {
    GEN_STRING_HASH<bool> table;
    EXPECT_EQ(table.find("x"), nullptr);
    EXPECT_TRUE(table.set("b|q", true));
    EXPECT_TRUE(table.set("", false));
    EXPECT_TRUE(table.set("a|q", false));
    EXPECT_FALSE(table.set("b|q", false));  // present: value assigned
    EXPECT_EQ(table.size(), 3);
    EXPECT_FALSE(*table.lookup("b|q"));
    EXPECT_EQ(insertion_order(table), (std::vector<std::string>{"b|q", "", "a|q"}));
    ASSERT_NE(table.get_tree(0), nullptr) << "the empty key lives in bucket 0";
    EXPECT_NE(table.get_tree(0)->tree_search(table.get_tree(0)->root(), ""), table.get_tree(0)->nil());

    // tree_search answers the sentinel for a missing key.
    const int b = table.bucket_of("a|q");
    const GEN_STRING_RBTREE<bool>* tree = table.get_tree(b);
    EXPECT_EQ(tree->tree_search(tree->root(), "a|qq"), tree->nil());
    std::string why;
    EXPECT_TRUE(table.verify(&why)) << why;
}

TEST(GenString, GrowsAtTheBucketCountKeepingInsertionOrder) {
    const long live = mem_live_count();
    {
        GEN_STRING_HASH<bool> table;
        std::vector<std::string> keys;
        for (int i = 0; i < 1020; ++i) {
            // 7919 and the prime 100003 share no factor, so the numbers differ for all i below
            // 1020. A repeated key would be a mere assignment and leave the size short.
            keys.push_back("top|inst_" + std::to_string((i * 7919) % 100003) + "|q");
            ASSERT_TRUE(table.set(keys.back(), i % 2 == 0));
        }
        EXPECT_EQ(table.bucket_count(), 1021);
        keys.push_back("the_1021st");
        // This insertion brings the size up to the bucket count, 1021, and that triggers the
        // growth; 1020 entries did not.
        table.set(keys.back(), true);
        EXPECT_GT(table.bucket_count(), 1021);
        const int grown = table.bucket_count();
        EXPECT_EQ(table.size(), 1021);
        EXPECT_EQ(insertion_order(table), keys);
        for (int i = 0; i < 1020; ++i) ASSERT_EQ(*table.lookup(keys[i]), i % 2 == 0) << keys[i];
        std::string why;
        EXPECT_TRUE(table.verify(&why)) << why;

        // Later growths follow the same rule.
        for (int i = 0; i < 5000; ++i) {
            const int before = table.bucket_count();
            keys.push_back("k" + std::to_string(i));
            table.set(keys.back(), false);
            if (table.size() >= before) {
                EXPECT_GT(table.bucket_count(), before);
            } else {
                EXPECT_EQ(table.bucket_count(), before);
            }
        }
        EXPECT_GT(table.bucket_count(), grown);
        EXPECT_EQ(insertion_order(table), keys);
        EXPECT_TRUE(table.verify(&why)) << why;

        // A table that may not grow keeps its size.
        GEN_STRING_HASH<bool> fixed(7, false);
        // 50 keys in 7 buckets put at least 8 keys into some tree, so verify() sees a tree with
        // several levels.
        for (int i = 0; i < 50; ++i) fixed.set("n" + std::to_string(i), true);
        EXPECT_EQ(fixed.bucket_count(), 7);
        EXPECT_TRUE(fixed.verify(&why)) << why;
    }
    EXPECT_EQ(mem_live_count(), live) << mem_leak_report();
}

TEST(GenString, RedBlackInvariantsAfterRandomInsertsAndDeletes) {
    MSG_CAPTURE capture;
    const long live = mem_live_count();
    {
        // One bucket: every key in one tree.
        GEN_STRING_HASH<bool> table(1, false);
        // The seed is fixed and the output of mt19937 is defined by the standard, so a failure
        // repeats at the same step.
        std::mt19937 rng(12345);
        // Mirrors the insertion list: new keys go to the end and erase() closes the gap without
        // reordering, which allows the direct comparison with insertion_order() below.
        std::vector<std::string> present;
        std::string why;
        for (int step = 0; step < 6000; ++step) {
            const bool remove = !present.empty() && rng() % 3 == 0;
            if (remove) {
                const std::size_t i = rng() % present.size();
                ASSERT_TRUE(table.remove(present[i]));
                present.erase(present.begin() + static_cast<long>(i));
            } else {
                const std::string key = "n" + std::to_string(rng() % 3000);
                // Only 3000 names are possible, so keys repeat; set() then returns false and the
                // key must not enter the mirror twice.
                if (table.set(key, true)) present.push_back(key);
            }
            if (step % 50 == 0) {
                ASSERT_TRUE(table.verify(&why)) << "step " << step << ": " << why;
            }
        }
        ASSERT_TRUE(table.verify(&why)) << why;
        EXPECT_EQ(table.size(), static_cast<int>(present.size()));
        EXPECT_FALSE(table.remove("not there"));

        // The in-order walk is the sorted key list; the insertion list keeps
        // the order of the survivors.
        std::vector<std::string> sorted = present;
        std::sort(sorted.begin(), sorted.end(),
                  [](const std::string& a, const std::string& b) { return gen_string_compare(a, b) < 0; });
        EXPECT_EQ(in_order(*table.get_tree(0)), sorted);
        EXPECT_EQ(insertion_order(table), present);

        // Remove everything: an empty but valid tree stays in the bucket.
        for (const std::string& key : present) ASSERT_TRUE(table.remove(key));
        EXPECT_TRUE(table.verify(&why)) << why;
        EXPECT_EQ(table.get_tree(0)->count(), 0);
        EXPECT_EQ(table.first(), nullptr);
    }
    EXPECT_EQ(mem_live_count(), live) << mem_leak_report();
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(GenString, EqualKeysGoRightInInsertionOrder) {
    const long live = mem_live_count();
    {
        GEN_STRING_RBTREE<bool> tree;
        // Holds node addresses, because the keys of these nodes are equal and could not show their
        // order.
        std::vector<GEN_STRING_RBTREE_NODE<bool>*> same;
        const char* keys[] = {"m", "a", "m", "z", "m", "b", "m"};
        for (const char* key : keys) {
            auto* node = mem_new_wrapper<GEN_STRING_RBTREE_NODE<bool> >(__FILE__);
            node->m_entry = mem_new_wrapper<GEN_STRING_ENTRY<bool> >(__FILE__, GEN_STRING_ENTRY<bool>{key, false});
            // The node is built by hand, outside a table, so its links are set to this tree's own
            // sentinel before rb_insert sees it.
            node->m_parent = node->m_left = node->m_right = tree.nil();
            tree.rb_insert(node);
            if (std::string(key) == "m") same.push_back(node);
        }
        std::string why;
        EXPECT_TRUE(tree.verify(&why)) << why;
        EXPECT_EQ(tree.count(), 7);
        std::vector<GEN_STRING_RBTREE_NODE<bool>*> walked;
        for (auto* n = tree.tree_minimum(tree.root()); n != tree.nil(); n = tree.tree_successor(n)) {
            if (n->key() == "m") walked.push_back(n);
        }
        // The walk gives a, b, m, m, m, m, z, and the four m nodes must come in the order they
        // were inserted.
        EXPECT_EQ(walked, same);
        // The tree frees its nodes and entries.
    }
    EXPECT_EQ(mem_live_count(), live) << mem_leak_report();
}
