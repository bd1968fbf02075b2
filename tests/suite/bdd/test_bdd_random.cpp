// Randomised checks of every operation against truth tables, with random
// adjacent swaps and garbage collections in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <unordered_map>

#include "suite/msg/msg.h"
#include "tests/suite/bdd/bdd_test_util.h"

using namespace bdd_test;

namespace {

struct ENTRY {
    BDD_VBDD f;
    TT t;
};

// A pool of random functions of n variables with their truth tables.
class RANDOM_POOL {
public:
    RANDOM_POOL(int n, unsigned seed) : m_mgr(100, 1000, 1000, false, false), m_n(n), m_rng(seed) {
        m_mgr.disable_reorder();
        m_pool.push_back({m_mgr.false_bdd(), tt_const(false)});
        m_pool.push_back({m_mgr.true_bdd(), tt_const(true)});
        for (int v = 0; v < n; ++v) {
            m_pool.push_back({m_mgr.ithvar(v), tt_var(v)});
            m_pool.push_back({m_mgr.nithvar(v), ~tt_var(v)});
        }
        for (int i = 0; i < 4; ++i) add_random_function();
    }

    // A function with a random truth table (random density), built by
    // Shannon expansion with Ite: large diagrams over the full support.
    void add_random_function() {
        std::bernoulli_distribution bit(0.1 + 0.8 * std::uniform_real_distribution<double>(0, 1)(m_rng));
        TT t;
        for (unsigned a = 0; a < (1u << m_n); ++a) t[a] = bit(m_rng);
        // Variables the function does not depend on copy their bit.
        for (unsigned a = 1u << m_n; a < t.size(); ++a) t[a] = t[a & ((1u << m_n) - 1)];
        std::function<BDD_VBDD(const TT&, int)> build = [&](const TT& g, int v) {
            if (g.none()) return m_mgr.false_bdd();
            if (g.all()) return m_mgr.true_bdd();
            return m_mgr.ithvar(v).Ite(build(tt_cofactor(g, v, true), v + 1), build(tt_cofactor(g, v, false), v + 1));
        };
        BDD_VBDD f = build(t, 0);
        ASSERT_EQ(tt_of(f), t) << "Ite (Shannon expansion)";
        keep({f, t});
    }

    // The pool holds at most 48 functions: beyond that a random member
    // (not a constant) is replaced, so that garbage appears.
    void keep(const ENTRY& e) {
        if (m_pool.size() < 48) {
            m_pool.push_back(e);
        } else {
            m_pool[2 + pick(static_cast<int>(m_pool.size()) - 2)] = e;
        }
    }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
    const ENTRY& any() { return m_pool[pick(static_cast<int>(m_pool.size()))]; }
    int any_var() { return pick(m_n); }
    std::vector<int> order() { return order_of(m_mgr, m_n); }

    // One random operation, checked against its truth table; the result
    // joins the pool.
    void step() {
        const ENTRY a = any();
        const ENTRY b = any();
        const ENTRY c = any();
        BDD_VBDD r;
        TT want;
        int op = pick(13);
        std::string what;
        switch (op) {
            case 12:
                add_random_function();
                return;
            case 0:
                r = a.f & b.f, want = a.t & b.t, what = "&";
                break;
            case 1:
                r = a.f | b.f, want = a.t | b.t, what = "|";
                break;
            case 2:
                r = a.f ^ b.f, want = a.t ^ b.t, what = "^";
                break;
            case 3:
                r = !a.f, want = ~a.t, what = "!";
                break;
            case 4:
                r = a.f, r &= b.f, want = a.t & b.t, what = "&=";
                break;
            case 5:
                r = a.f, r |= b.f, want = a.t | b.t, what = "|=";
                break;
            case 6:
                r = a.f.Ite(b.f, c.f), want = (a.t & b.t) | (~a.t & c.t), what = "Ite";
                break;
            case 7: {
                int v = any_var();
                r = a.f.Compose(b.f, v);
                want = (b.t & tt_cofactor(a.t, v, true)) | (~b.t & tt_cofactor(a.t, v, false));
                what = "Compose x" + std::to_string(v);
                break;
            }
            case 8: {
                r = a.f.Constrain(b.f);
                want = tt_constrain(a.t, b.t, order());
                what = "Constrain";
                // On the care set the result agrees with the function.
                EXPECT_EQ(tt_of(r) & b.t, a.t & b.t);
                break;
            }
            case 9: {
                int v = any_var();
                bool positive = pick(2) == 1;
                r = a.f.Constrain(positive ? m_mgr.ithvar(v) : m_mgr.nithvar(v));
                want = tt_cofactor(a.t, v, positive);
                what = "Constrain by literal x" + std::to_string(v);
                break;
            }
            case 10:
            case 11: {
                // A cube of one to three literals (the engine passes one);
                // a negative literal quantifies its variable as well.
                int count = 1 + pick(std::min(3, m_n));
                BDD_VBDD cube = m_mgr.true_bdd();
                want = a.t;
                for (int i = 0; i < count; ++i) {
                    int v = any_var();
                    cube &= (count == 1 && pick(2) == 0) ? m_mgr.nithvar(v) : m_mgr.ithvar(v);
                    TT c0 = tt_cofactor(want, v, false);
                    TT c1 = tt_cofactor(want, v, true);
                    want = op == 10 ? (c0 | c1) : (c0 & c1);
                }
                r = op == 10 ? a.f.Exist(cube) : a.f.ForAll(cube);
                what = op == 10 ? "Exist" : "ForAll";
                break;
            }
        }
        ASSERT_FALSE(r.is_empty()) << what;
        ASSERT_EQ(tt_of(r), want) << what;
        // Implication both ways between the result and its first operand
        // (often true, as for & and |) and between two members (mostly
        // false), with the constants and the function itself among them.
        const TT* other[] = {&a.t, &b.t};
        const BDD_VBDD* other_f[] = {&a.f, &b.f};
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(r.implies(*other_f[i]), (want & ~*other[i]).none()) << what << " implies";
            EXPECT_EQ(other_f[i]->implies(r), (*other[i] & ~want).none()) << what << " implied";
        }
        keep({r, want});
    }

    // Random swaps of adjacent levels, with or without a collection first.
    void reorder() {
        if (m_n < 2) return;
        if (pick(2)) m_mgr.garbage_collect();
        std::vector<int> ids = node_ids();
        m_mgr.begin_reorder();
        int swaps = 1 + pick(2 * m_n);
        for (int i = 0; i < swaps; ++i) {
            int l = pick(m_n - 1);
            int a = m_mgr.variable_at(l);
            int b = m_mgr.variable_at(l + 1);
            if (pick(2)) std::swap(a, b);
            m_mgr.swap_adjacent_variables(a, b);
            ASSERT_EQ(m_mgr.level_of_var(a) + m_mgr.level_of_var(b), 2 * l + 1);
        }
        m_mgr.end_reorder();
        EXPECT_EQ(node_ids(), ids) << "a swap changed a live handle's node";
    }

    void collect() {
        std::vector<int> ids = node_ids();
        m_mgr.garbage_collect();
        EXPECT_EQ(node_ids(), ids) << "a collection changed a live handle's node";
    }

    std::vector<int> node_ids() const {
        std::vector<int> ids;
        for (const ENTRY& e : m_pool) ids.push_back(e.f.node_id());
        return ids;
    }

    // Every member keeps its function; the nodes of all members form one
    // canonical diagram (node identity and function correspond one to one);
    // size, support and cut nodes of a dozen random members agree with the
    // truth tables under the current order.
    void check_all() {
        std::vector<int> order = this->order();
        std::vector<int> level(m_n);
        for (int l = 0; l < m_n; ++l) level[order[l]] = l;
        for (int v = 0; v < m_n; ++v) ASSERT_EQ(m_mgr.level_of_var(v), level[v]);

        std::unordered_map<int, TT> tt_by_id;
        std::unordered_map<TT, int> id_by_tt;
        std::unordered_map<int, TT> memo;
        for (const ENTRY& e : m_pool) {
            ASSERT_EQ(tt_of(e.f, &memo), e.t);
            // Walk all nodes below the member.
            std::vector<BDD_VBDD> stack{e.f};
            while (!stack.empty()) {
                BDD_VBDD g = stack.back();
                stack.pop_back();
                if (tt_by_id.count(g.node_id())) continue;
                TT t = tt_of(g, &memo);
                tt_by_id[g.node_id()] = t;
                auto ins = id_by_tt.insert({t, g.node_id()});
                ASSERT_EQ(ins.first->second, g.node_id()) << "two nodes for one function";
                if (!g.is_constant()) {
                    ASSERT_LT(g.level(), g.low_child().is_constant() ? m_n : g.low_child().level());
                    ASSERT_LT(g.level(), g.high_child().is_constant() ? m_n : g.high_child().level());
                    ASSERT_NE(g.low_child(), g.high_child());
                    stack.push_back(g.low_child());
                    stack.push_back(g.high_child());
                }
            }
        }
        for (int k = 0; k < 12; ++k) {
            const ENTRY& e = any();
            EXPECT_EQ(e.f.size(), tt_bdd_size(e.t, order));
            std::vector<int> want_support;
            for (int v : order) {
                if (tt_depends_on(e.t, v)) want_support.push_back(v);
            }
            std::vector<int> support{99};
            e.f.build_support(&support);
            EXPECT_EQ(support, want_support);
            EXPECT_EQ(e.f.support_size(), static_cast<int>(want_support.size()));

            // The cut at every level is the set of sub-functions reached by
            // fixing the variables above it.
            std::vector<std::vector<TT>> fr = tt_frontiers(e.t, order);
            for (int l = 0; l <= m_n; ++l) {
                std::vector<BDD_VBDD> cut;
                e.f.get_cut_nodes(l, &cut);
                std::unordered_set<TT> got;
                for (const BDD_VBDD& g : cut) {
                    ASSERT_TRUE(got.insert(tt_of(g, &memo)).second) << "cut node listed twice";
                }
                std::unordered_set<TT> want(fr[l].begin(), fr[l].end());
                ASSERT_EQ(got, want) << "cut at level " << l;
            }
        }
    }

    BDD_VBDD_MGR m_mgr;
    int m_n;
    std::mt19937 m_rng;
    std::vector<ENTRY> m_pool;
};

}  // namespace

TEST(BddRandom, OperationsMatchTruthTablesAcrossSwapsAndCollections) {
    MSG_CAPTURE capture;
    for (int n = 1; n <= MAX_TT_VARS; ++n) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE("n=" + std::to_string(n) + " seed=" + std::to_string(seed));
            RANDOM_POOL pool(n, seed * 7919u + static_cast<unsigned>(n));
            for (int round = 0; round < 6; ++round) {
                for (int i = 0; i < 25; ++i) {
                    pool.step();
                    if (HasFatalFailure()) return;
                }
                int event = pool.pick(3);
                if (event == 0) pool.reorder();
                if (event == 1) pool.collect();
                pool.check_all();
                if (HasFatalFailure()) return;
            }
        }
    }
    EXPECT_TRUE(capture.internal_errors().empty());
}

// The decomposition the cut order is made for: the cut nodes, numbered by
// their position, and encoding functions of the variables above the cut give
// back the original function.
TEST(BddRandom, CutNodesDecompositionRoundTrip) {
    MSG_CAPTURE capture;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        int n = 4 + static_cast<int>(seed % 5);
        RANDOM_POOL pool(n, seed);
        for (int i = 0; i < 40; ++i) pool.step();
        pool.reorder();
        BDD_VBDD_MGR& mgr = pool.m_mgr;
        for (const ENTRY& e : pool.m_pool) {
            for (int level = 1; level < n; ++level) {
                std::vector<BDD_VBDD> cut;
                e.f.get_cut_nodes(level, &cut);
                ASSERT_FALSE(cut.empty());
                std::vector<BDD_VBDD> again;
                e.f.get_cut_nodes(level, &again);
                ASSERT_EQ(again, cut) << "cut order not stable";

                int m = static_cast<int>(cut.size());
                int k = 0;
                while ((1 << k) < m) ++k;
                // Encoding of bit t: walk above the cut, code of the cut
                // node reached below it.
                std::function<BDD_VBDD(const BDD_VBDD&, int)> encode = [&](const BDD_VBDD& g, int t) {
                    if (!g.is_constant() && g.level() < level) {
                        return mgr.ithvar(g.variable()).Ite(encode(g.high_child(), t), encode(g.low_child(), t));
                    }
                    int p = static_cast<int>(std::find(cut.begin(), cut.end(), g) - cut.begin());
                    EXPECT_LT(p, m) << "node below the cut missing from the cut";
                    return ((p >> t) & 1) ? mgr.true_bdd() : mgr.false_bdd();
                };
                // Re-encoded function over new variables y_t = n + t; codes
                // from m on select the last cut node.
                BDD_VBDD g = mgr.false_bdd();
                for (int j = 0; j < (1 << k); ++j) {
                    BDD_VBDD term = cut[std::min(j, m - 1)];
                    for (int t = 0; t < k; ++t) term &= ((j >> t) & 1) ? mgr.ithvar(n + t) : mgr.nithvar(n + t);
                    g |= term;
                }
                for (int t = 0; t < k; ++t) g = g.Compose(encode(e.f, t), n + t);
                ASSERT_EQ(g, e.f) << "seed " << seed << " level " << level;
                ASSERT_EQ(tt_of(g), e.t);
            }
        }
    }
    EXPECT_TRUE(capture.internal_errors().empty());
}
