// Handles, literals, sizes, cut edge cases, misuse and several managers.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "suite/msg/msg.h"
#include "tests/suite/bdd/bdd_test_util.h"

using namespace bdd_test;

namespace {

// XORs x0 to x(n-1) onto false, so n = 0 gives the false constant. Using the indices also creates
// the variables. The top level has one node and each lower level two (even or odd so far), which
// with both constants makes 1 + 2(n - 1) + 2 = 2n + 1 nodes for n of at least 1.
BDD_VBDD parity(BDD_VBDD_MGR& mgr, int n) {
    BDD_VBDD f = mgr.false_bdd();
    for (int i = 0; i < n; ++i) f = f ^ mgr.ithvar(i);
    return f;
}

}  // namespace

TEST(BddBasic, ConstantsLiteralsAndNodeCounts) {
    MSG_CAPTURE capture;
    BDD_VBDD_MGR mgr(50, 5000, 1000, false, false);
    // The level checks below expect variable i at level i, so the order must not move while
    // functions are built.
    mgr.disable_reorder();
    EXPECT_FALSE(mgr.is_reorder_enabled());
    EXPECT_EQ(mgr.num_vars(), 0);

    BDD_VBDD t = mgr.true_bdd();
    BDD_VBDD f = mgr.false_bdd();
    // These two identities are fixed values that the helpers rely on: tt_of and eval recognise
    // true by node_id() == 1.
    EXPECT_EQ(t.node_id(), 1);
    EXPECT_EQ(f.node_id(), 0);
    EXPECT_TRUE(t.is_constant());
    EXPECT_EQ(!t, f);
    EXPECT_TRUE(t.is_true() && !t.is_false());
    EXPECT_TRUE(f.is_false() && !f.is_true());

    // A variable exists as soon as its index is used; lower indices come
    // with it, in index order.
    BDD_VBDD x3 = mgr.ithvar(3);
    EXPECT_EQ(mgr.num_vars(), 4);
    // Runs past the four existing variables on purpose: for 4 and 5, not used yet, both lookups
    // must still answer the index itself.
    for (int v = 0; v < 6; ++v) {
        EXPECT_EQ(mgr.level_of_var(v), v);
        EXPECT_EQ(mgr.variable_at(v), v);
    }
    EXPECT_EQ(x3.variable(), 3);
    EXPECT_EQ(x3.level(), 3);
    // A positive literal goes to false on its low branch and to true on its high one; the
    // complement below has them exchanged.
    EXPECT_EQ(x3.low_child(), f);
    EXPECT_EQ(x3.high_child(), t);
    EXPECT_EQ(mgr.nithvar(3), !x3);
    EXPECT_EQ(mgr.nithvar(3).low_child(), t);

    // The size counts decision nodes plus the constants reached; the support counts the variables
    // the function depends on.
    struct CASE {
        const char* name;
        BDD_VBDD fn;
        int size;
        int support;
    };
    BDD_VBDD x0 = mgr.ithvar(0), x1 = mgr.ithvar(1), x2 = mgr.ithvar(2);
    // For x0 & x1 there are two decision nodes and two constants, so 4. A constant reaches just
    // itself, so 1, and x0 & !x0 must collapse to that. The choice x0 ? x1 : x2 has three decision
    // nodes and two constants, so 5.
    const CASE cases[] = {
        {"false", f, 1, 0},
        {"true", t, 1, 0},
        {"x3", x3, 3, 1},
        {"x0 & x1", x0 & x1, 4, 2},
        {"x0 | x1 | x2", x0 | x1 | x2, 5, 3},
        {"parity of 6", parity(mgr, 6), 2 * 6 + 1, 6},
        {"x0 ? x1 : x2", x0.Ite(x1, x2), 5, 3},
        {"x0 & !x0", x0 & !x0, 1, 0},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(c.fn.size(), c.size) << c.name;
        EXPECT_EQ(c.fn.support_size(), c.support) << c.name;
    }

    // Equal functions built in different ways share one node.
    BDD_VBDD a = (x0 & x1) | (x0 & x2);
    BDD_VBDD b = x0 & (x1 | x2);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.node_id(), b.node_id());
    EXPECT_NE(a, x0 & x1);
    // A handle made from a node identity holds that function.
    EXPECT_EQ(BDD_VBDD(&mgr, a.node_id()), a);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// Copies, moves and self-assignment must keep the reference counts right: one count too few would
// let the collection free nodes of kept, one too many would leave nodes behind at the end.
TEST(BddBasic, HandleValueSemanticsKeepNodesAlive) {
    MSG_CAPTURE capture;
    BDD_VBDD_MGR mgr(100, 1000, 1000, false, false);
    BDD_VBDD kept;
    int id;
    {
        BDD_VBDD g = parity(mgr, 8) & mgr.ithvar(9);
        id = g.node_id();
        kept = g;  // assignment
        // The move leaves g empty. When the block ends, g and moved are gone and kept alone holds
        // the function.
        BDD_VBDD moved(std::move(g));
        EXPECT_TRUE(g.is_empty());
        EXPECT_EQ(moved, kept);
        kept = kept;  // self-assignment
    }
    mgr.garbage_collect();
    EXPECT_EQ(kept.node_id(), id);
    // After the last handle goes, collection frees the nodes.
    long with_kept = mgr.node_count();
    // Parity of 8 has 15 decision nodes; the x9 node and two constants bring the total to 18. The
    // literals and partial results of the construction must therefore have been collected, and x8,
    // created along with x9 but not in the function, must hold no node.
    EXPECT_EQ(with_kept, kept.size());  // kept's nodes and the two constants
    // Overwriting the handle drops the last reference to the function, so the next collection may
    // leave just the two constants.
    kept = mgr.false_bdd();
    mgr.garbage_collect();
    EXPECT_EQ(mgr.node_count(), 2);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(BddBasic, EmptyHandle) {
    MSG_CAPTURE capture;
    // With a null manager the identity passed in is not kept: node_id() reads -1, not 0, and the
    // handle equals a default-constructed one.
    BDD_VBDD e(nullptr, 0);
    EXPECT_TRUE(e.is_empty());
    EXPECT_FALSE(e.is_constant());
    EXPECT_FALSE(e.is_false() || e.is_true());
    EXPECT_EQ(e.node_id(), -1);
    EXPECT_EQ(e.get_mgr(), nullptr);
    EXPECT_EQ(e, BDD_VBDD());
    BDD_VBDD copy = e;
    EXPECT_TRUE(copy.is_empty());
    // Asking about, comparing and copying an empty handle is legal and reports nothing, whereas
    // using one as an operand is misuse, as the next test checks.
    EXPECT_TRUE(capture.internal_errors().empty());

    BDD_VBDD_MGR mgr(10, 100, 100, false, false);
    copy = mgr.ithvar(0);  // assigned before use
    EXPECT_EQ(copy.get_mgr(), &mgr);
    EXPECT_NE(copy, e);
}

// Every misuse reports an internal error, gives an empty or neutral result
// and leaves the live functions as they were.
TEST(BddBasic, MisuseReportsAndLeavesFunctionsIntact) {
    BDD_VBDD_MGR mgr(100, 1000, 1000, false, false);
    BDD_VBDD_MGR other(100, 1000, 1000, false, false);
    std::vector<BDD_VBDD> live;
    // Function i is x_i ^ (x_(i+1) & x_(i+2)) with indices modulo 6, so i = 5 gives x5 ^ (x0 &
    // x1). Together they use all six variables, so damage at any level shows in some table.
    for (int i = 0; i < 6; ++i) live.push_back(mgr.ithvar(i) ^ (mgr.ithvar((i + 1) % 6) & mgr.ithvar((i + 2) % 6)));
    live.push_back(parity(mgr, 6));
    std::vector<TT> tts;
    std::vector<int> ids;
    // Both are recorded because either can go wrong alone: a handle could move to another node, or
    // its node could keep its identity and change its function.
    for (const BDD_VBDD& f : live) {
        tts.push_back(tt_of(f));
        ids.push_back(f.node_id());
    }
    BDD_VBDD empty;
    BDD_VBDD foreign = other.ithvar(1);

    struct CASE {
        const char* name;
        std::function<void()> misuse;
    };
    // The cases run in this order on the same managers, so each one also has to leave them usable
    // for the next.
    const CASE cases[] = {
        {"swap outside begin/end", [&] { mgr.swap_adjacent_variables(0, 1); }},
        {"swap of non-adjacent variables",
         [&] {
             // The begin/end pair is correct here, which leaves the swap itself as the misuse:
             // levels 0 and 2 do not touch.
             mgr.begin_reorder();
             mgr.swap_adjacent_variables(0, 2);
             mgr.end_reorder();
         }},
        {"swap of a variable with itself",
         [&] {
             mgr.begin_reorder();
             mgr.swap_adjacent_variables(3, 3);
             mgr.end_reorder();
         }},
        {"swap of an unused variable",
         [&] {
             mgr.begin_reorder();
             // Only x0 to x5 exist in this manager, so 6 has no level to swap with.
             mgr.swap_adjacent_variables(5, 6);
             mgr.end_reorder();
         }},
        {"end without begin", [&] { mgr.end_reorder(); }},
        {"empty handle in &", [&] { EXPECT_TRUE((live[0] & empty).is_empty()); }},
        {"empty handle in !", [&] { EXPECT_TRUE((!empty).is_empty()); }},
        {"empty handle in Ite", [&] { EXPECT_TRUE(live[0].Ite(live[1], empty).is_empty()); }},
        {"empty handle in Compose", [&] { EXPECT_TRUE(empty.Compose(live[1], 0).is_empty()); }},
        {"empty handle in &=",
         [&] {
             // Unlike &, which returns an empty handle, the compound form must leave its left
             // operand unchanged.
             BDD_VBDD x = live[2];
             x &= empty;
             EXPECT_EQ(x, live[2]);
         }},
        {"empty handle in size", [&] { EXPECT_EQ(empty.size(), 0); }},
        {"empty handle in variable", [&] { EXPECT_EQ(empty.variable(), -1); }},
        {"empty handle in get_cut_nodes",
         [&] {
             // Starts with an entry so that the check shows the output being cleared even when the
             // call is refused.
             std::vector<BDD_VBDD> cut{live[0]};
             empty.get_cut_nodes(1, &cut);
             EXPECT_TRUE(cut.empty());
         }},
        {"handles of two managers", [&] { EXPECT_TRUE((live[0] | foreign).is_empty()); }},
        {"handles of two managers in Constrain", [&] { EXPECT_TRUE(live[0].Constrain(foreign).is_empty()); }},
        {"handles of two managers in Exist", [&] { EXPECT_TRUE(live[0].Exist(foreign).is_empty()); }},
        {"empty handle in implies", [&] { EXPECT_FALSE(empty.implies(live[0])); }},
        {"handles of two managers in implies", [&] { EXPECT_FALSE(mgr.false_bdd().implies(foreign)); }},
        {"variable of a constant", [&] { EXPECT_EQ(mgr.true_bdd().variable(), -1); }},
        {"level of a constant", [&] { EXPECT_EQ(mgr.false_bdd().level(), -1); }},
        {"low child of a constant", [&] { EXPECT_EQ(mgr.true_bdd().low_child(), mgr.true_bdd()); }},
        {"negative variable", [&] { EXPECT_TRUE(mgr.ithvar(-1).is_empty()); }},
        {"variable beyond the limit", [&] { EXPECT_TRUE(mgr.nithvar(BDD_MAX_VARS).is_empty()); }},
        {"negative variable in Compose", [&] { EXPECT_TRUE(live[0].Compose(live[1], -2).is_empty()); }},
        {"negative level", [&] { EXPECT_EQ(mgr.variable_at(-1), -1); }},
        {"node identity that is no node", [&] { EXPECT_TRUE(BDD_VBDD(&mgr, 1 << 30).is_empty()); }},
        {"null support vector", [&] { live[0].build_support(nullptr); }},
    };
    for (const CASE& c : cases) {
        // A new capture for each case makes the error count belong to this misuse and not to an
        // earlier one.
        MSG_CAPTURE capture;
        c.misuse();
        EXPECT_GE(capture.internal_errors().size(), 1u) << c.name;
        for (const auto& r : capture.internal_errors()) EXPECT_EQ(r.component, "BDD") << c.name;
        for (size_t i = 0; i < live.size(); ++i) {
            EXPECT_EQ(live[i].node_id(), ids[i]) << c.name;
            EXPECT_EQ(tt_of(live[i]), tts[i]) << c.name;
        }
        // Catches a refused swap that still changed the order: each variable must remain at its
        // own index.
        for (int v = 0; v < mgr.num_vars(); ++v) EXPECT_EQ(mgr.level_of_var(v), v) << c.name;
    }
}

TEST(BddBasic, HandlesMayOutliveTheirManager) {
    MSG_CAPTURE capture;
    // Held by pointer so that the manager can be destroyed while handles to it are still alive.
    auto mgr = std::make_unique<BDD_VBDD_MGR>(50, 5000, 1000, false, false);
    std::vector<BDD_VBDD> records{parity(*mgr, 5), mgr->ithvar(2), mgr->true_bdd()};
    BDD_VBDD orphan = records[0];
    mgr.reset();
    EXPECT_TRUE(capture.internal_errors().empty());
    // An orphaned handle has no manager, yet it differs from an empty one: is_empty() stays false.
    EXPECT_EQ(orphan.get_mgr(), nullptr);
    EXPECT_FALSE(orphan.is_empty());
    BDD_VBDD copy = orphan;  // copying and destroying stay harmless
    copy = records[1];
    EXPECT_TRUE(capture.internal_errors().empty());
    // Using orphans as operands or asking their size is misuse: the results are neutral and an
    // error is reported, but nothing may touch the destroyed manager.
    EXPECT_TRUE((orphan & copy).is_empty());
    EXPECT_EQ(orphan.size(), 0);
    EXPECT_FALSE(capture.internal_errors().empty());
    records.clear();
}

TEST(BddBasic, SeveralManagersAreIndependentAndDeterministic) {
    MSG_CAPTURE capture;
    auto build = [](BDD_VBDD_MGR& mgr, std::vector<int>* ids) {
        BDD_VBDD f = mgr.false_bdd();
        for (int i = 0; i < 12; ++i) {
            // Since 5 and 12 share no factor, (i * 5) % 12 visits each index once, in the order 0,
            // 5, 10, 3, 8 and so on. Variables are thus first used out of order. Recording the
            // identity after every step shows where two builds part.
            f = (f & mgr.ithvar(i)) ^ mgr.ithvar((i * 5) % 12);
            ids->push_back(f.node_id());
        }
        return f;
    };
    BDD_VBDD_MGR a(100, 1000, 1000, false, false);
    std::vector<int> ids_a;
    BDD_VBDD fa = build(a, &ids_a);
    std::vector<int> ids_b;
    // Declared outside the block, so it outlives manager b and is destroyed as an orphan.
    BDD_VBDD fb;
    {
        BDD_VBDD_MGR b(100, 1000, 1000, false, false);
        fb = build(b, &ids_b);
        // Reordering one manager leaves the other alone.
        b.begin_reorder();
        b.swap_adjacent_variables(0, 1);
        b.end_reorder();
        EXPECT_EQ(a.level_of_var(0), 0);
        EXPECT_EQ(b.level_of_var(0), 1);
        EXPECT_NE(fa, fb);  // equal functions, but not of one manager
        // The identity of fb must also survive the swap in b. Equal numbers say nothing across
        // managers, which is why the handles still compare unequal.
        EXPECT_EQ(fa.node_id(), fb.node_id());
    }
    EXPECT_EQ(ids_a, ids_b);  // the same calls give the same identities
    EXPECT_TRUE(capture.internal_errors().empty());
}

// Cut edge cases: the root at or below the level, constants, levels beyond
// the last variable.
TEST(BddBasic, CutNodesEdgeCases) {
    MSG_CAPTURE capture;
    BDD_VBDD_MGR mgr(10, 100, 100, false, false);
    BDD_VBDD x0 = mgr.ithvar(0), x1 = mgr.ithvar(1), x2 = mgr.ithvar(2), x3 = mgr.ithvar(3);
    BDD_VBDD f = x0.Ite(x2 & x3, x2 | x3);  // needs x2, x3 below the cut under both branches
    std::vector<BDD_VBDD> cut;

    // The root x0 is at level 0, so a cut there, or at a negative level, is f itself. The vector
    // is reused without clearing because each call replaces its content.
    f.get_cut_nodes(0, &cut);
    EXPECT_EQ(cut, std::vector<BDD_VBDD>{f});
    f.get_cut_nodes(-5, &cut);
    EXPECT_EQ(cut, std::vector<BDD_VBDD>{f});
    // x1 is not in the support: the cut at level 1 and level 2 are the
    // same two functions, low branch first.
    f.get_cut_nodes(1, &cut);
    EXPECT_EQ(cut, (std::vector<BDD_VBDD>{x2 | x3, x2 & x3}));
    f.get_cut_nodes(2, &cut);
    EXPECT_EQ(cut, (std::vector<BDD_VBDD>{x2 | x3, x2 & x3}));
    // Below the last variable only constants remain, in first-visit order.
    f.get_cut_nodes(10, &cut);
    // With x0 = 0 the walk enters x2 | x3, where x2 = x3 = 0 gives false first and x3 = 1 then
    // gives true. The other branch reaches the same constants, which are not listed again.
    EXPECT_EQ(cut, (std::vector<BDD_VBDD>{mgr.false_bdd(), mgr.true_bdd()}));
    // The root below the level: the function alone.
    (x2 & x3).get_cut_nodes(1, &cut);
    EXPECT_EQ(cut, std::vector<BDD_VBDD>{x2 & x3});
    mgr.true_bdd().get_cut_nodes(3, &cut);
    EXPECT_EQ(cut, std::vector<BDD_VBDD>{mgr.true_bdd()});
    // x0 ? x1 : 1 at level 1 reaches x1 and the constant true directly.
    x0.Ite(x1, mgr.true_bdd()).get_cut_nodes(1, &cut);
    // The low branch of x0 is the constant, so true comes before x1: the order follows the visit,
    // not the level.
    EXPECT_EQ(cut, (std::vector<BDD_VBDD>{mgr.true_bdd(), x1}));
    // None of these levels counts as misuse, not even -5, while variable_at(-1) does report an
    // error.
    EXPECT_TRUE(capture.internal_errors().empty());
}
