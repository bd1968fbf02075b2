// Truth-table reference model for the BDD tests (up to 10 variables).
#pragma once

#include <bitset>
#include <cstdint>
#include <unordered_set>
#include <string>
#include <unordered_map>
#include <vector>

#include "suite/bdd/bdd.h"

namespace bdd_test {

constexpr int MAX_TT_VARS = 10;
using TT = std::bitset<1u << MAX_TT_VARS>;  // bit a: value at assignment a (bit i of a = x_i)

inline TT tt_const(bool v) {
    TT t;
    if (v) t.set();
    return t;
}

// x_v as a truth table.
inline const TT& tt_var(int v) {
    static const std::vector<TT> vars = [] {
        std::vector<TT> r(MAX_TT_VARS);
        for (int i = 0; i < MAX_TT_VARS; ++i) {
            for (unsigned a = 0; a < r[i].size(); ++a) {
                if ((a >> i) & 1u) r[i].set(a);
            }
        }
        return r;
    }();
    return vars[v];
}

// Function of x_v fixed to `value` (word-level shifts of the table).
inline TT tt_cofactor(const TT& f, int v, bool value) {
    const TT& x = tt_var(v);
    size_t shift = size_t(1) << v;
    if (value) {
        TT hi = f & x;
        return hi | (hi >> shift);
    }
    TT lo = f & ~x;
    return lo | (lo << shift);
}

inline bool tt_depends_on(const TT& f, int v) { return tt_cofactor(f, v, false) != tt_cofactor(f, v, true); }

// Truth table of a BDD whose variables are all below MAX_TT_VARS.  `memo`
// (node identity -> table) may be shared by calls on one manager while no
// node is freed.
inline TT tt_of(const BDD_VBDD& f, std::unordered_map<int, TT>* memo) {
    auto it = memo->find(f.node_id());
    if (it != memo->end()) return it->second;
    TT r;
    if (f.is_constant()) {
        r = tt_const(f.node_id() == 1);
    } else {
        const TT& x = tt_var(f.variable());
        r = (x & tt_of(f.high_child(), memo)) | (~x & tt_of(f.low_child(), memo));
    }
    (*memo)[f.node_id()] = r;
    return r;
}

inline TT tt_of(const BDD_VBDD& f) {
    std::unordered_map<int, TT> memo;
    return tt_of(f, &memo);
}

// Value of f at an assignment (bit i of `a` = x_i), through the public walk.
inline bool eval(const BDD_VBDD& f, uint64_t a) {
    BDD_VBDD g = f;
    while (!g.is_constant()) g = ((a >> g.variable()) & 1u) ? g.high_child() : g.low_child();
    return g.node_id() == 1;
}

// Order of the manager as a list of variables, top first, for n variables.
inline std::vector<int> order_of(BDD_VBDD_MGR& mgr, int n) {
    std::vector<int> order(n);
    for (int l = 0; l < n; ++l) order[l] = mgr.variable_at(l);
    return order;
}

// Generalised cofactor as the closest-point map: outside c the value of f at
// the point of c nearest in the order (a variable outweighs all below it).
inline TT tt_constrain(const TT& f, const TT& c, const std::vector<int>& order) {
    if (c.none()) return TT();
    int n = static_cast<int>(order.size());
    unsigned points = 1u << n;
    // mask_of[m]: the assignment difference whose weight is m.
    std::vector<unsigned> mask_of(points);
    for (unsigned m = 0; m < points; ++m) {
        unsigned mask = 0;
        for (int l = 0; l < n; ++l) {
            if ((m >> (n - 1 - l)) & 1u) mask |= 1u << order[l];
        }
        mask_of[m] = mask;
    }
    TT r;
    for (unsigned a = 0; a < TT().size(); ++a) {
        unsigned x = a & (points - 1);
        unsigned high = a & ~(points - 1);
        for (unsigned m = 0; m < points; ++m) {
            unsigned y = x ^ mask_of[m];
            if (c[high | y]) {
                if (f[high | y]) r.set(a);
                break;
            }
        }
    }
    return r;
}

// The distinct sub-functions reached at each level when the variables above
// it are fixed in every way: frontier[l] for l = 0..n (frontier[n] holds
// constants only).  Independent of the package's walks.
inline std::vector<std::vector<TT>> tt_frontiers(const TT& f, const std::vector<int>& order) {
    std::vector<std::vector<TT>> fr(order.size() + 1);
    fr[0].push_back(f);
    for (size_t l = 0; l < order.size(); ++l) {
        std::unordered_set<TT> seen;
        for (const TT& g : fr[l]) {
            for (bool v : {false, true}) {
                TT c = tt_cofactor(g, order[l], v);
                if (seen.insert(c).second) fr[l + 1].push_back(c);
            }
        }
    }
    return fr;
}

// Node count of the reduced ordered BDD of f, constants included.
inline int tt_bdd_size(const TT& f, const std::vector<int>& order) {
    std::vector<std::vector<TT>> fr = tt_frontiers(f, order);
    int size = 0;
    for (size_t l = 0; l < order.size(); ++l) {
        for (const TT& g : fr[l]) {
            if (tt_depends_on(g, order[l])) ++size;
        }
    }
    for (const TT& g : fr[order.size()]) {
        (void)g;
        ++size;  // the constants reached
    }
    return size;
}

}  // namespace bdd_test
