// Deterministic ordering of netlist objects and the insertion-ordered sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <map>
#include <random>
#include <unordered_map>
#include <memory>
#include <set>
#include <vector>

#include "db/ruve/ruve_net_util.h"
#include "suite/cdb/cdb.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"

namespace {

// Detached atoms with chosen ids (never inserted into a netlist).
class RuveDeterministic : public ::testing::Test {
protected:
    ~RuveDeterministic() override {
        for (CDB_ATOM_NODE* node : m_atoms) mem_delete_wrapper(node);
    }
    CDB_ATOM_NODE* atom(int id) {
        CDB_ATOM_NODE* node = CDB_ATOM_NODE::create_node(27, CDB_ATOM_BASIC_COMB);
        node->setup();
        node->assign_id(id);
        m_atoms.push_back(node);
        return node;
    }
    std::vector<CDB_ATOM_NODE*> m_atoms;
};

TEST_F(RuveDeterministic, AtomsCompareTheirIdsUnsigned) {
    CDB_ATOM_NODE* small = atom(5);
    CDB_ATOM_NODE* huge = atom(static_cast<int>(4000000000u));  // negative as a signed int
    EXPECT_TRUE(deterministic_less(small, huge));
    EXPECT_FALSE(deterministic_less(huge, small));
    EXPECT_FALSE(deterministic_less(small, small));

    // Keyed by DETERMINISTIC_LESS: descending, largest id first.
    CDB_ATOM_NODE* nine = atom(9);
    std::set<CDB_ATOM_NODE*, DETERMINISTIC_LESS<CDB_ATOM_NODE*>> nodes = {small, nine};
    EXPECT_EQ(*nodes.begin(), nine);
    std::map<CDB_ATOM_NODE*, int, DETERMINISTIC_LESS<CDB_ATOM_NODE*>> ids = {{small, 1}, {huge, 2}, {nine, 3}};
    std::vector<int> order;
    for (const auto& entry : ids) order.push_back(entry.second);
    EXPECT_EQ(order, (std::vector<int>{2, 3, 1}));
}

TEST_F(RuveDeterministic, TerminalsCompareAtomThenPortThenIndex) {
    MSG_CAPTURE capture;
    CDB_ATOM_NODE* a = atom(100);
    CDB_ATOM_NODE* b = atom(101);
    CDB_ATOM_OTERM* a_comb = a->add_output_term(DB_COMB_OUT);
    CDB_ATOM_OTERM* a_sum = a->add_output_term(DB_SUM_OUT);
    CDB_ATOM_OTERM* b_carry = b->add_output_term(DB_CARRY_OUT);
    EXPECT_TRUE(deterministic_less(a_sum, a_comb));    // port 7 before 8
    EXPECT_TRUE(deterministic_less(a_comb, b_carry));  // atom id first
    EXPECT_FALSE(deterministic_less(a_comb, a_comb));

    // Same port, indices 2 and 10 (unordered MAC outputs).
    CDB_ATOM_NODE* mac = CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_MAC_MULT");
    ASSERT_NE(mac, nullptr);
    mac->setup();
    m_atoms.emplace_back(mac);
    CDB_ATOM_OTERM* out10 = mac->add_output_term(DB_DATA_OUT, 10);
    CDB_ATOM_OTERM* out2 = mac->add_output_term(DB_DATA_OUT, 2);
    ASSERT_TRUE(out10 && out2);
    EXPECT_TRUE(deterministic_less(out2, out10));
    EXPECT_FALSE(deterministic_less(out10, out2));

    // Inputs: an input without usage counts as port 5147, after every port.
    CDB_ATOM_ITERM* data_a = a->add_input_term(DB_DATA_A);
    CDB_ATOM_ITERM* data_b = a->add_input_term(DB_DATA_B);
    EXPECT_TRUE(deterministic_less(data_a, data_b));
    data_a->clear_usage_as(DB_DATA_A);
    EXPECT_TRUE(deterministic_less(data_b, data_a));
    EXPECT_FALSE(deterministic_less(data_a, data_a));
    EXPECT_TRUE(capture.internal_errors().empty());

    // Two different terminals with the same key: reported, not less.
    data_b->clear_usage_as(DB_DATA_B);
    EXPECT_FALSE(deterministic_less(data_a, data_b));
    EXPECT_EQ(capture.internal_error_count("iterm_a == iterm_b"), 1);
}

TEST_F(RuveDeterministic, OutputPortTypesCompareSigned) {
    MSG_CAPTURE capture;
    CDB_ATOM_NODE* n = atom(150);
    CDB_ATOM_OTERM* minus_one = n->create_output_term(nullptr, static_cast<DB_OUTPUT_PORT_TYPE>(-1));
    CDB_ATOM_OTERM* three = n->create_output_term(nullptr, static_cast<DB_OUTPUT_PORT_TYPE>(3));
    n->insert_type_unsafe_unordered_fanout_term(three);
    n->insert_type_unsafe_unordered_fanout_term(minus_one);
    EXPECT_TRUE(deterministic_less(minus_one, three));
    EXPECT_FALSE(deterministic_less(three, minus_one));
    const RUVE_OTERM_SET both = {minus_one, three};  // descending: 3, then -1
    EXPECT_EQ(*both.begin(), three);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST_F(RuveDeterministic, NullArgumentsAreReported) {
    MSG_CAPTURE capture;
    CDB_ATOM_NODE* a = atom(7);
    EXPECT_FALSE(deterministic_less(a, static_cast<const CDB_ATOM_NODE*>(nullptr)));
    EXPECT_FALSE(deterministic_less(static_cast<const CDB_ATOM_OTERM*>(nullptr), nullptr));
    EXPECT_FALSE(deterministic_less(static_cast<const CDB_ATOM_ITERM*>(nullptr), nullptr));
    EXPECT_EQ(capture.internal_error_count("node_a && node_b"), 1);
    EXPECT_EQ(capture.internal_error_count("oterm_a && oterm_b"), 1);
    EXPECT_EQ(capture.internal_error_count("iterm_a && iterm_b"), 1);
}

TEST_F(RuveDeterministic, OutputSetsCompareLexicographically) {
    CDB_ATOM_NODE* n = atom(200);
    CDB_ATOM_OTERM* a = n->add_output_term(DB_SUM_OUT);   // a < b
    CDB_ATOM_OTERM* b = n->add_output_term(DB_COMB_OUT);
    ASSERT_TRUE(deterministic_less(a, b));
    const RUVE_OTERM_SET ab = {a, b};  // iterates b, then a
    const RUVE_OTERM_SET only_a = {a};
    const RUVE_OTERM_SET only_b = {b};
    const RUVE_OTERM_SET none;
    EXPECT_EQ(*ab.begin(), b);
    EXPECT_TRUE(deterministic_less(only_b, ab));   // a proper prefix
    EXPECT_TRUE(deterministic_less(only_a, ab));   // a < b at the first position
    EXPECT_FALSE(deterministic_less(ab, ab));
    EXPECT_FALSE(deterministic_less(ab, only_b));
    EXPECT_TRUE(deterministic_less(none, only_a));
    EXPECT_FALSE(deterministic_less(none, none));
}

TEST_F(RuveDeterministic, NodeSetKeepsFirstInsertionOrder) {
    CDB_ATOM_NODE* x = atom(300);
    CDB_ATOM_NODE* y = atom(301);
    CDB_ATOM_NODE* z = atom(302);
    NODE_SET set;
    set.insert(z);
    set.insert(x);
    set.insert(z);  // once only
    set.insert(y);
    EXPECT_EQ(set.m_order, (std::list<CDB_ATOM_NODE*>{z, x, y}));
    EXPECT_EQ(set.m_members.size(), 3u);
    set.erase(atom(303));  // not a member: nothing changes
    EXPECT_EQ(set.size(), 3u);
    set.erase(z);
    EXPECT_FALSE(set.contains(z));
    set.insert(z);  // back at the end
    EXPECT_EQ(set.m_order, (std::list<CDB_ATOM_NODE*>{x, y, z}));

    ITERM_SET iterms;
    CDB_ATOM_ITERM* i1 = x->add_input_term(DB_DATA_A);
    CDB_ATOM_ITERM* i2 = x->add_input_term(DB_DATA_B);
    iterms.insert(i2);
    iterms.insert(i1);
    iterms.insert(i2);
    EXPECT_EQ(iterms.m_order, (std::list<CDB_ATOM_ITERM*>{i2, i1}));
    EXPECT_TRUE(iterms.contains(i1));
}

// The set against a std::list of its members under a seeded mix of
// insertions, erasures (the freed places are taken again by later members),
// copies and clears: same members, same order, same answers.
TEST_F(RuveDeterministic, NodeSetFollowsAListThroughErasuresAndReuse) {
    std::vector<CDB_ATOM_NODE*> pool;
    for (int id = 0; id < 12; ++id) pool.push_back(atom(400 + id));
    NODE_SET set;
    std::list<CDB_ATOM_NODE*> model;
    std::mt19937 random(7);
    for (int step = 0; step < 3000; ++step) {
        CDB_ATOM_NODE* node = pool[random() % pool.size()];
        const unsigned what = random() % 100;
        if (what < 55) {
            set.insert(node);
            if (std::find(model.begin(), model.end(), node) == model.end()) model.push_back(node);
        } else if (what < 97) {
            set.erase(node);
            model.remove(node);
        } else if (what < 99) {
            const NODE_SET copy(set);
            set = copy;
        } else {
            set.clear();
            model.clear();
        }
        ASSERT_EQ(set.m_order, model) << "step " << step;
        ASSERT_EQ(set.size(), model.size());
        ASSERT_EQ(std::vector<CDB_ATOM_NODE*>(set.begin(), set.end()),
                  std::vector<CDB_ATOM_NODE*>(model.begin(), model.end()));
        for (CDB_ATOM_NODE* member : pool)
            ASSERT_EQ(set.contains(member), std::find(model.begin(), model.end(), member) != model.end());
    }
}

// A walk over the set sees the members inserted while it runs (appended at
// the end) and skips those erased ahead of it, as a walk over a list does;
// erasing the member just visited does not end the walk.
TEST_F(RuveDeterministic, NodeSetWalkSeesEditsMadeDuringTheWalk) {
    CDB_ATOM_NODE* a = atom(500);
    CDB_ATOM_NODE* b = atom(501);
    CDB_ATOM_NODE* c = atom(502);
    CDB_ATOM_NODE* d = atom(503);
    CDB_ATOM_NODE* e = atom(504);
    NODE_SET set;
    set.insert(a);
    set.insert(b);
    set.insert(c);
    std::vector<CDB_ATOM_NODE*> seen;
    for (CDB_ATOM_NODE* node : set) {
        seen.push_back(node);
        if (node == a) {
            set.erase(b);  // ahead of the walk: not visited
            set.insert(d);  // appended: visited (may take b's place in the table)
        }
        if (node == c) set.insert(e);
    }
    EXPECT_EQ(seen, (std::vector<CDB_ATOM_NODE*>{a, c, d, e}));
    EXPECT_EQ(set.m_order, (std::list<CDB_ATOM_NODE*>{a, c, d, e}));

    seen.clear();
    for (auto it = set.begin(); it != set.end();) {
        CDB_ATOM_NODE* node = *it;
        ++it;
        seen.push_back(node);
        set.erase(node);
    }
    EXPECT_EQ(seen, (std::vector<CDB_ATOM_NODE*>{a, c, d, e}));
    EXPECT_TRUE(set.empty());
    set.insert(b);
    EXPECT_EQ(set.m_order, (std::list<CDB_ATOM_NODE*>{b}));
}

}  // namespace
