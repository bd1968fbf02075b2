// The suite's BDD package: nodes, unique tables, computed cache, operations,
// garbage collection and in-place swaps of adjacent levels.
//
// Nodes live in one array and are named by their index (0 is the constant
// false, 1 the constant true).  Each variable has its own chained hash table
// of the nodes labelled with it, so that a swap of two levels touches only
// the nodes of those two variables.
//
// Reference counts count handles and parent nodes.  A count is only lowered
// for the root a handle lets go of; the children of a node whose count drops
// to zero keep their counts until the node is actually freed by a garbage
// collection.  A node with count zero is therefore always intact and may be
// found again in the unique table and used as it is.  Results built inside an
// operation have count zero until a handle or a parent takes them, which is
// why garbage is only collected between operations.
#include "suite/bdd/bdd.h"

#include <algorithm>
#include <climits>

#include "suite/mem/mem.h"
#include "suite/msg/msg.h"

namespace {

constexpr uint32_t BDD_FALSE = 0;
constexpr uint32_t BDD_TRUE = 1;
constexpr uint32_t BDD_NIL = 0;  // end of a hash chain or of the free list
constexpr uint32_t BDD_TERMINAL_VAR = 0xFFFFFFFFu;
constexpr uint32_t BDD_FREE_VAR = 0xFFFFFFFEu;
constexpr uint32_t BDD_DYING = 0xFFFFFFFFu;  // reference count of a node being collected
constexpr int BDD_TERMINAL_LEVEL = INT_MAX;
constexpr size_t BDD_MIN_CACHE = size_t(1) << 12;
constexpr size_t BDD_MAX_CACHE = size_t(1) << 20;
constexpr size_t BDD_MIN_GC_THRESHOLD = size_t(1) << 14;
constexpr uint32_t BDD_INITIAL_BUCKETS = 16;
const char* const BDD_COMPONENT = "BDD";

enum BDD_OP : uint32_t {
    BDD_OP_AND = 1,
    BDD_OP_OR,
    BDD_OP_XOR,
    BDD_OP_NOT,
    BDD_OP_ITE,
    BDD_OP_COFACTOR,
    BDD_OP_CONSTRAIN,
    BDD_OP_EXIST,
    BDD_OP_FORALL,
    BDD_OP_IMPLIES,
};

// Multiplicative hashes; the high bits are folded down because tables are
// indexed by the low bits.
inline uint32_t bdd_hash2(uint32_t a, uint32_t b) {
    uint32_t h = a * 0x9E3779B1u + b * 0x85EBCA77u;
    return h ^ (h >> 15);
}

inline uint32_t bdd_hash4(uint32_t op, uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h = a * 0x9E3779B1u + b * 0x85EBCA77u + c * 0xC2B2AE3Du + op * 0x27D4EB2Fu;
    return h ^ (h >> 15);
}

size_t bdd_pow2_at_least(size_t n) {
    size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

}  // namespace

#define BDD_REPORT(cond_text) MSG_INTERNAL_ERROR::report((cond_text), BDD_COMPONENT, __FILE__, __LINE__)

struct BDD_NODE {
    uint32_t var;
    uint32_t low;
    uint32_t high;
    uint32_t next;  // hash chain, or free list
    uint32_t ref;
};

struct BDD_SUBTABLE {
    std::vector<uint32_t> buckets;
    uint32_t count = 0;
};

struct BDD_CACHE_ENTRY {
    uint32_t op = 0;
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t c = 0;
    uint32_t result = 0;
    uint32_t epoch = 0;
};

// Hidden: the core is private to this file, so its members are called
// directly (and inlined) rather than through the shared library's symbol
// table.
struct __attribute__((visibility("hidden"))) BDD_CORE {
    BDD_VBDD_MGR* mgr = nullptr;  // null once the manager is deleted
    long handles = 0;             // handles that point here

    std::vector<BDD_NODE> nodes;
    uint32_t free_head = BDD_NIL;
    size_t num_free = 0;
    std::vector<BDD_SUBTABLE> subtables;  // by variable
    std::vector<int> var2level;
    std::vector<int> level2var;

    std::vector<BDD_CACHE_ENTRY> cache;
    size_t cache_mask = 0;
    size_t min_cache = BDD_MIN_CACHE;
    uint32_t cache_epoch = 1;

    size_t gc_threshold = BDD_MIN_GC_THRESHOLD;
    size_t initial_buckets = BDD_INITIAL_BUCKETS;
    size_t min_gc_threshold = BDD_MIN_GC_THRESHOLD;

    std::vector<uint32_t> marks;  // walk marks, compared with mark_stamp
    uint32_t mark_stamp = 0;

    bool in_reorder = false;
    bool reorder_enabled = false;
    bool verbose = false;

    BDD_CORE(int num_vars, int num_nodes, int cache_size, bool reorder, bool verbose_flag);

    size_t nodes_in_use() const { return nodes.size() - num_free; }
    int num_vars() const { return static_cast<int>(var2level.size()); }
    int level(uint32_t n) const {
        uint32_t v = nodes[n].var;
        return v == BDD_TERMINAL_VAR ? BDD_TERMINAL_LEVEL : var2level[v];
    }
    bool is_node(uint32_t n) const { return n < nodes.size() && nodes[n].var != BDD_FREE_VAR; }

    void ref(uint32_t n) {
        if (n > BDD_TRUE) ++nodes[n].ref;
    }
    void deref(uint32_t n) {
        if (n <= BDD_TRUE) return;
        if (nodes[n].ref == 0) {
            BDD_REPORT("nodes[n].ref > 0");
            return;
        }
        --nodes[n].ref;
    }

    void ensure_var(int v);
    uint32_t alloc_node();
    void insert(uint32_t var, uint32_t n);
    void unlink(uint32_t var, uint32_t n);
    void rehash_subtable(BDD_SUBTABLE& st, size_t buckets);
    void fit_subtable(uint32_t var);
    uint32_t mk(uint32_t var, uint32_t low, uint32_t high);

    void invalidate_cache();
    void resize_cache(size_t entries);
    bool cache_lookup(uint32_t op, uint32_t a, uint32_t b, uint32_t c, uint32_t* result) const {
        const BDD_CACHE_ENTRY& e = cache[cache_slot(op, a, b, c)];
        if (e.epoch != cache_epoch || e.op != op || e.a != a || e.b != b || e.c != c) return false;
        *result = e.result;
        return true;
    }
    void cache_store(uint32_t op, uint32_t a, uint32_t b, uint32_t c, uint32_t result) {
        BDD_CACHE_ENTRY& e = cache[cache_slot(op, a, b, c)];
        e.op = op;
        e.a = a;
        e.b = b;
        e.c = c;
        e.result = result;
        e.epoch = cache_epoch;
    }
    size_t cache_slot(uint32_t op, uint32_t a, uint32_t b, uint32_t c) const {
        return bdd_hash4(op, a, b, c) & cache_mask;
    }

    uint32_t new_mark_stamp();
    void garbage_collect();
    void prepare_operation();
    void swap_levels(int upper);
    void free_nodes(uint32_t var, const std::vector<uint32_t>& dead);

    // Operations.
    // The cofactors of f and g at the topmost variable of the two (a
    // function not labelled with it is its own cofactor); returns its level.
    int split_top(uint32_t f, uint32_t g, uint32_t* f0, uint32_t* f1, uint32_t* g0, uint32_t* g1) const {
        int lf = level(f);
        int lg = level(g);
        int top = std::min(lf, lg);
        *f0 = *f1 = f;
        *g0 = *g1 = g;
        if (lf == top) {
            *f0 = nodes[f].low;
            *f1 = nodes[f].high;
        }
        if (lg == top) {
            *g0 = nodes[g].low;
            *g1 = nodes[g].high;
        }
        return top;
    }
    uint32_t apply_rec(uint32_t op, uint32_t f, uint32_t g);
    template <uint32_t OP>
    uint32_t apply_t(uint32_t f, uint32_t g);
    uint32_t not_rec(uint32_t f);
    bool implies_rec(uint32_t f, uint32_t g);
    uint32_t ite_rec(uint32_t f, uint32_t g, uint32_t h);
    uint32_t cofactor_rec(uint32_t f, uint32_t var, uint32_t value);
    uint32_t constrain_rec(uint32_t f, uint32_t c);
    uint32_t quantify_rec(uint32_t op, uint32_t f, uint32_t cube);
    uint32_t support_cube(uint32_t f);
    void collect_support(uint32_t f, std::vector<int>* vars);
};

BDD_CORE::BDD_CORE(int num_vars, int num_nodes, int cache_size, bool reorder, bool verbose_flag)
    : reorder_enabled(reorder), verbose(verbose_flag) {
    size_t node_hint = num_nodes > 0 ? static_cast<size_t>(num_nodes) : 0;
    // The hint reserves at most 4M nodes up front; the table grows beyond.
    nodes.reserve(std::min<size_t>(std::max<size_t>(node_hint, 1024), size_t(1) << 22));
    nodes.push_back({BDD_TERMINAL_VAR, BDD_FALSE, BDD_FALSE, BDD_NIL, 0});
    nodes.push_back({BDD_TERMINAL_VAR, BDD_TRUE, BDD_TRUE, BDD_NIL, 0});
    if (num_vars > 0) {
        size_t n = static_cast<size_t>(std::min(num_vars, BDD_MAX_VARS));
        subtables.reserve(n);
        var2level.reserve(n);
        level2var.reserve(n);
    }
    min_gc_threshold = std::max(node_hint, BDD_MIN_GC_THRESHOLD);
    // Each variable's table starts at its share of the expected nodes.
    size_t share = node_hint / static_cast<size_t>(std::max(num_vars, 1));
    initial_buckets = std::min<size_t>(bdd_pow2_at_least(std::max<size_t>(share, BDD_INITIAL_BUCKETS)), 4096);
    gc_threshold = min_gc_threshold;
    min_cache = bdd_pow2_at_least(std::max<size_t>(cache_size > 0 ? static_cast<size_t>(cache_size) : 0, BDD_MIN_CACHE));
    if (min_cache > BDD_MAX_CACHE) min_cache = BDD_MAX_CACHE;
    resize_cache(min_cache);
}

void BDD_CORE::ensure_var(int v) {
    while (num_vars() <= v) {
        int idx = num_vars();
        subtables.emplace_back();
        subtables.back().buckets.assign(initial_buckets, BDD_NIL);
        var2level.push_back(idx);  // new variables go below all others
        level2var.push_back(idx);
    }
}

uint32_t BDD_CORE::alloc_node() {
    if (free_head != BDD_NIL) {
        uint32_t n = free_head;
        free_head = nodes[n].next;
        --num_free;
        return n;
    }
    nodes.push_back({BDD_FREE_VAR, 0, 0, BDD_NIL, 0});
    return static_cast<uint32_t>(nodes.size() - 1);
}

void BDD_CORE::rehash_subtable(BDD_SUBTABLE& st, size_t buckets) {
    std::vector<uint32_t> old;
    old.swap(st.buckets);
    st.buckets.assign(buckets, BDD_NIL);
    size_t mask = buckets - 1;
    for (uint32_t head : old) {
        for (uint32_t n = head; n != BDD_NIL;) {
            uint32_t next = nodes[n].next;
            size_t b = bdd_hash2(nodes[n].low, nodes[n].high) & mask;
            nodes[n].next = st.buckets[b];
            st.buckets[b] = n;
            n = next;
        }
    }
}

// A table that lost most of its nodes (the variable moved to a level where
// it needs few) shrinks again, so that walking it stays proportional to its
// nodes.
void BDD_CORE::fit_subtable(uint32_t var) {
    BDD_SUBTABLE& st = subtables[var];
    if (st.buckets.size() > initial_buckets && size_t(st.count) * 8 < st.buckets.size()) {
        rehash_subtable(st, std::max(initial_buckets, bdd_pow2_at_least(size_t(st.count) * 2)));
    }
}

void BDD_CORE::insert(uint32_t var, uint32_t n) {
    BDD_SUBTABLE& st = subtables[var];
    if (st.count >= st.buckets.size()) rehash_subtable(st, st.buckets.size() * 2);
    size_t b = bdd_hash2(nodes[n].low, nodes[n].high) & (st.buckets.size() - 1);
    nodes[n].next = st.buckets[b];
    st.buckets[b] = n;
    ++st.count;
}

void BDD_CORE::unlink(uint32_t var, uint32_t n) {
    BDD_SUBTABLE& st = subtables[var];
    size_t b = bdd_hash2(nodes[n].low, nodes[n].high) & (st.buckets.size() - 1);
    uint32_t* link = &st.buckets[b];
    while (*link != BDD_NIL && *link != n) link = &nodes[*link].next;
    if (*link != n) {
        BDD_REPORT("node found in its unique table");
        return;
    }
    *link = nodes[n].next;
    --st.count;
}

uint32_t BDD_CORE::mk(uint32_t var, uint32_t low, uint32_t high) {
    if (low == high) return low;
    {
        const BDD_SUBTABLE& st = subtables[var];
        size_t b = bdd_hash2(low, high) & (st.buckets.size() - 1);
        for (uint32_t n = st.buckets[b]; n != BDD_NIL; n = nodes[n].next) {
            if (nodes[n].low == low && nodes[n].high == high) return n;
        }
    }
    uint32_t n = alloc_node();
    nodes[n] = {var, low, high, BDD_NIL, 0};
    ref(low);
    ref(high);
    insert(var, n);
    return n;
}

void BDD_CORE::invalidate_cache() {
    if (++cache_epoch == 0) {
        for (BDD_CACHE_ENTRY& e : cache) e.epoch = 0;
        cache_epoch = 1;
    }
}

void BDD_CORE::resize_cache(size_t entries) {
    cache.assign(entries, BDD_CACHE_ENTRY());
    cache_mask = entries - 1;
}

uint32_t BDD_CORE::new_mark_stamp() {
    if (marks.size() < nodes.size()) marks.resize(nodes.size(), 0);
    if (++mark_stamp == 0) {
        std::fill(marks.begin(), marks.end(), 0);
        mark_stamp = 1;
    }
    return mark_stamp;
}

void BDD_CORE::garbage_collect() {
    size_t before = nodes_in_use();
    std::vector<uint32_t> work;
    for (uint32_t n = 2; n < nodes.size(); ++n) {
        if (nodes[n].var != BDD_FREE_VAR && nodes[n].ref == 0) {
            nodes[n].ref = BDD_DYING;
            work.push_back(n);
        }
    }
    // A freed node lets go of its children; those that nothing else holds
    // are freed as well.
    while (!work.empty()) {
        uint32_t n = work.back();
        work.pop_back();
        for (uint32_t c : {nodes[n].low, nodes[n].high}) {
            if (c <= BDD_TRUE) continue;
            if (nodes[c].ref == BDD_DYING) continue;
            if (--nodes[c].ref == 0) {
                nodes[c].ref = BDD_DYING;
                work.push_back(c);
            }
        }
    }
    // One walk down the array takes the dead nodes out of their chains
    // (removing some links of a chain keeps the others in their order) and
    // rebuilds the free list in index order, so that allocation after a
    // collection does not depend on the order nodes died in.
    free_head = BDD_NIL;
    num_free = 0;
    for (size_t i = nodes.size(); i-- > 2;) {
        uint32_t n = static_cast<uint32_t>(i);
        if (nodes[n].ref == BDD_DYING) {
            unlink(nodes[n].var, n);
            nodes[n].var = BDD_FREE_VAR;
            nodes[n].ref = 0;
        }
        if (nodes[n].var == BDD_FREE_VAR) {
            nodes[n].next = free_head;
            free_head = n;
            ++num_free;
        }
    }
    // Cached results may name freed nodes (whose indices will be reused).
    if (nodes_in_use() != before) invalidate_cache();
    if (verbose) {
        msg_local_debug(BDD_COMPONENT, 3, "garbage collection: %zu nodes freed, %zu in use", before - nodes_in_use(),
                        nodes_in_use());
    }
}

// Called before every operation that builds nodes: no intermediate result
// exists, so every node with count zero is garbage.
void BDD_CORE::prepare_operation() {
    if (nodes_in_use() >= gc_threshold) {
        garbage_collect();
        gc_threshold = std::max(min_gc_threshold, 2 * nodes_in_use());
    }
    // The cache is a power of two no smaller than min_cache, so it only
    // grows when the nodes in use outnumber its entries.
    if (cache.size() < BDD_MAX_CACHE && nodes_in_use() > cache.size()) {
        resize_cache(std::min(BDD_MAX_CACHE, bdd_pow2_at_least(nodes_in_use())));
    }
}

// ---------------------------------------------------------------------------
// Operations.  Intermediate results are plain node indices; the node array
// may grow (and move) inside mk, so no reference into it is held across a
// recursive call.

uint32_t BDD_CORE::apply_rec(uint32_t op, uint32_t f, uint32_t g) {
    switch (op) {
        case BDD_OP_AND:
            return apply_t<BDD_OP_AND>(f, g);
        case BDD_OP_OR:
            return apply_t<BDD_OP_OR>(f, g);
        default:
            return apply_t<BDD_OP_XOR>(f, g);
    }
}

// And, or, xor: one body, the terminal cases chosen at compile time.
template <uint32_t OP>
uint32_t BDD_CORE::apply_t(uint32_t f, uint32_t g) {
    if (OP == BDD_OP_AND) {
        if (f == g) return f;
        if (f == BDD_FALSE || g == BDD_FALSE) return BDD_FALSE;
        if (f == BDD_TRUE) return g;
        if (g == BDD_TRUE) return f;
    } else if (OP == BDD_OP_OR) {
        if (f == g) return f;
        if (f == BDD_TRUE || g == BDD_TRUE) return BDD_TRUE;
        if (f == BDD_FALSE) return g;
        if (g == BDD_FALSE) return f;
    } else {
        if (f == g) return BDD_FALSE;
        if (f == BDD_FALSE) return g;
        if (g == BDD_FALSE) return f;
        if (f == BDD_TRUE) return not_rec(g);
        if (g == BDD_TRUE) return not_rec(f);
    }
    if (f > g) std::swap(f, g);  // all three are commutative
    uint32_t r;
    if (cache_lookup(OP, f, g, 0, &r)) return r;
    uint32_t f0, f1, g0, g1;
    int top = split_top(f, g, &f0, &f1, &g0, &g1);
    uint32_t lo = apply_t<OP>(f0, g0);
    uint32_t hi = apply_t<OP>(f1, g1);
    r = mk(static_cast<uint32_t>(level2var[top]), lo, hi);
    cache_store(OP, f, g, 0, r);
    return r;
}

uint32_t BDD_CORE::not_rec(uint32_t f) {
    if (f <= BDD_TRUE) return f ^ 1u;
    uint32_t r;
    if (cache_lookup(BDD_OP_NOT, f, 0, 0, &r)) return r;
    uint32_t var = nodes[f].var;
    uint32_t f0 = nodes[f].low;
    uint32_t f1 = nodes[f].high;
    uint32_t lo = not_rec(f0);
    uint32_t hi = not_rec(f1);
    r = mk(var, lo, hi);
    cache_store(BDD_OP_NOT, f, 0, 0, r);
    return r;
}

// f <= g.  Builds no node, so the node array stays where it is; the
// verdict is cached as the result 0 or 1.
bool BDD_CORE::implies_rec(uint32_t f, uint32_t g) {
    if (f == g || f == BDD_FALSE || g == BDD_TRUE) return true;
    if (f == BDD_TRUE || g == BDD_FALSE) return false;
    uint32_t r;
    if (cache_lookup(BDD_OP_IMPLIES, f, g, 0, &r)) return r != 0;
    uint32_t f0, f1, g0, g1;
    split_top(f, g, &f0, &f1, &g0, &g1);
    bool result = implies_rec(f0, g0) && implies_rec(f1, g1);
    cache_store(BDD_OP_IMPLIES, f, g, 0, result ? 1u : 0u);
    return result;
}

uint32_t BDD_CORE::ite_rec(uint32_t f, uint32_t g, uint32_t h) {
    if (f == BDD_TRUE) return g;
    if (f == BDD_FALSE) return h;
    if (g == f) g = BDD_TRUE;
    if (h == f) h = BDD_FALSE;
    if (g == h) return g;
    if (g == BDD_TRUE && h == BDD_FALSE) return f;
    if (g == BDD_FALSE && h == BDD_TRUE) return not_rec(f);
    if (g == BDD_TRUE) return apply_rec(BDD_OP_OR, f, h);
    if (h == BDD_FALSE) return apply_rec(BDD_OP_AND, f, g);
    uint32_t r;
    if (cache_lookup(BDD_OP_ITE, f, g, h, &r)) return r;
    int lf = level(f);
    int lg = level(g);
    int lh = level(h);
    int top = std::min(lf, std::min(lg, lh));
    uint32_t f0 = f, f1 = f, g0 = g, g1 = g, h0 = h, h1 = h;
    if (lf == top) {
        f0 = nodes[f].low;
        f1 = nodes[f].high;
    }
    if (lg == top) {
        g0 = nodes[g].low;
        g1 = nodes[g].high;
    }
    if (lh == top) {
        h0 = nodes[h].low;
        h1 = nodes[h].high;
    }
    uint32_t lo = ite_rec(f0, g0, h0);
    uint32_t hi = ite_rec(f1, g1, h1);
    r = mk(static_cast<uint32_t>(level2var[top]), lo, hi);
    cache_store(BDD_OP_ITE, f, g, h, r);
    return r;
}

uint32_t BDD_CORE::cofactor_rec(uint32_t f, uint32_t var, uint32_t value) {
    int lf = level(f);
    int lv = var2level[var];
    if (lf > lv) return f;
    if (lf == lv) return value ? nodes[f].high : nodes[f].low;
    uint32_t r;
    if (cache_lookup(BDD_OP_COFACTOR, f, var, value, &r)) return r;
    uint32_t fv = nodes[f].var;
    uint32_t f0 = nodes[f].low;
    uint32_t f1 = nodes[f].high;
    uint32_t lo = cofactor_rec(f0, var, value);
    uint32_t hi = cofactor_rec(f1, var, value);
    r = mk(fv, lo, hi);
    cache_store(BDD_OP_COFACTOR, f, var, value, r);
    return r;
}

uint32_t BDD_CORE::constrain_rec(uint32_t f, uint32_t c) {
    if (c == BDD_FALSE) return BDD_FALSE;
    if (c == BDD_TRUE || f <= BDD_TRUE) return f;
    if (f == c) return BDD_TRUE;
    uint32_t r;
    if (cache_lookup(BDD_OP_CONSTRAIN, f, c, 0, &r)) return r;
    uint32_t f0, f1, c0, c1;
    int top = split_top(f, c, &f0, &f1, &c0, &c1);
    if (c0 == BDD_FALSE) {
        r = constrain_rec(f1, c1);
    } else if (c1 == BDD_FALSE) {
        r = constrain_rec(f0, c0);
    } else {
        uint32_t lo = constrain_rec(f0, c0);
        uint32_t hi = constrain_rec(f1, c1);
        r = mk(static_cast<uint32_t>(level2var[top]), lo, hi);
    }
    cache_store(BDD_OP_CONSTRAIN, f, c, 0, r);
    return r;
}

// `cube` is a positive cube in level order (each node: low = false).
uint32_t BDD_CORE::quantify_rec(uint32_t op, uint32_t f, uint32_t cube) {
    if (f <= BDD_TRUE) return f;
    int lf = level(f);
    while (cube != BDD_TRUE && level(cube) < lf) cube = nodes[cube].high;
    if (cube == BDD_TRUE) return f;
    uint32_t r;
    if (cache_lookup(op, f, cube, 0, &r)) return r;
    uint32_t fv = nodes[f].var;
    uint32_t f0 = nodes[f].low;
    uint32_t f1 = nodes[f].high;
    if (level(cube) == lf) {
        uint32_t rest = nodes[cube].high;
        uint32_t lo = quantify_rec(op, f0, rest);
        uint32_t hi = quantify_rec(op, f1, rest);
        r = apply_rec(op == BDD_OP_EXIST ? BDD_OP_OR : BDD_OP_AND, lo, hi);
    } else {
        uint32_t lo = quantify_rec(op, f0, cube);
        uint32_t hi = quantify_rec(op, f1, cube);
        r = mk(fv, lo, hi);
    }
    cache_store(op, f, cube, 0, r);
    return r;
}

void BDD_CORE::collect_support(uint32_t f, std::vector<int>* vars) {
    vars->clear();
    if (f <= BDD_TRUE) return;
    uint32_t stamp = new_mark_stamp();
    std::vector<bool> seen_var(subtables.size(), false);
    std::vector<uint32_t> stack{f};
    marks[f] = stamp;
    while (!stack.empty()) {
        uint32_t n = stack.back();
        stack.pop_back();
        uint32_t v = nodes[n].var;
        if (!seen_var[v]) {
            seen_var[v] = true;
            vars->push_back(static_cast<int>(v));
        }
        for (uint32_t c : {nodes[n].low, nodes[n].high}) {
            if (c > BDD_TRUE && marks[c] != stamp) {
                marks[c] = stamp;
                stack.push_back(c);
            }
        }
    }
    std::sort(vars->begin(), vars->end(), [this](int a, int b) { return var2level[a] < var2level[b]; });
}

uint32_t BDD_CORE::support_cube(uint32_t f) {
    std::vector<int> vars;
    collect_support(f, &vars);
    uint32_t cube = BDD_TRUE;
    for (size_t i = vars.size(); i-- > 0;) cube = mk(static_cast<uint32_t>(vars[i]), BDD_FALSE, cube);
    return cube;
}

// Frees nodes of `var` that nothing references; their children keep
// their counts lowered (lazily collected, like any garbage).
void BDD_CORE::free_nodes(uint32_t var, const std::vector<uint32_t>& dead) {
    for (uint32_t n : dead) {
        unlink(var, n);
        deref(nodes[n].low);
        deref(nodes[n].high);
        nodes[n].var = BDD_FREE_VAR;
        nodes[n].next = free_head;
        free_head = n;
        ++num_free;
    }
}

// ---------------------------------------------------------------------------
// Swapping the adjacent levels `upper` and `upper + 1` in place.
//
// With x the variable at `upper` and y the one below it, a node f of x whose
// children do not test y keeps its label and simply lies one level lower.  A
// node f of x with cofactors f00, f01, f10, f11 (first index: x, second: y)
// is rewritten in place as y ? (x ? f11 : f01) : (x ? f10 : f00).  Its node
// index, its function and its parents stay as they are, and it remains
// unique: it depends on x, which no old node of y does.  Nodes of y that lose
// their last parent are freed.

void BDD_CORE::swap_levels(int upper) {
    uint32_t x = static_cast<uint32_t>(level2var[upper]);
    uint32_t y = static_cast<uint32_t>(level2var[upper + 1]);

    // Take every node of x out of its table (chain order: deterministic, as
    // the tables are built by the same calls in the same order).
    std::vector<uint32_t> xs;
    xs.reserve(subtables[x].count);
    for (uint32_t& head : subtables[x].buckets) {
        for (uint32_t n = head; n != BDD_NIL; n = nodes[n].next) xs.push_back(n);
        head = BDD_NIL;
    }
    subtables[x].count = 0;

    // The levels change first, so that every node made from here on is
    // ordered by the new order.
    var2level[x] = upper + 1;
    var2level[y] = upper;
    level2var[upper] = static_cast<int>(y);
    level2var[upper + 1] = static_cast<int>(x);

    std::vector<uint32_t> rewrite;
    std::vector<uint32_t> dead;  // old nodes of y that lost their last parent
    for (uint32_t n : xs) {
        if (nodes[nodes[n].low].var == y || nodes[nodes[n].high].var == y) {
            rewrite.push_back(n);
        } else {
            insert(x, n);
        }
    }
    for (uint32_t n : rewrite) {
        uint32_t f0 = nodes[n].low;
        uint32_t f1 = nodes[n].high;
        uint32_t f00 = f0, f01 = f0, f10 = f1, f11 = f1;
        if (nodes[f0].var == y) {
            f00 = nodes[f0].low;
            f01 = nodes[f0].high;
        }
        if (nodes[f1].var == y) {
            f10 = nodes[f1].low;
            f11 = nodes[f1].high;
        }
        uint32_t lo = mk(x, f00, f10);
        ref(lo);
        uint32_t hi = mk(x, f01, f11);
        ref(hi);
        nodes[n].var = y;
        nodes[n].low = lo;
        nodes[n].high = hi;
        insert(y, n);
        for (uint32_t old : {f0, f1}) {
            deref(old);
            if (old > BDD_TRUE && nodes[old].ref == 0 && nodes[old].var == y) dead.push_back(old);
        }
    }
    // Their children lie below both levels, so no node of x dies with them.
    free_nodes(y, dead);
    fit_subtable(x);
    fit_subtable(y);
    // Node indices keep their functions, but cached results of the
    // order-dependent operations (and results naming freed nodes) are stale.
    invalidate_cache();
}

// ---------------------------------------------------------------------------
// Handles.

BDD_VBDD BDD_VBDD::adopt(BDD_CORE* core, uint32_t node) {
    BDD_VBDD h;
    h.m_core = core;
    h.m_node = node;
    ++core->handles;
    if (core->mgr) core->ref(node);
    return h;
}

void BDD_VBDD::release() {
    if (!m_core) return;
    BDD_CORE* core = m_core;
    m_core = nullptr;
    if (core->mgr) core->deref(m_node);
    m_node = 0;
    if (--core->handles == 0 && !core->mgr) mem_delete_wrapper(core);
}

namespace {

// The misuse reports of BDD_VBDD::usable, out of the common path: f (and g)
// empty, of a deleted manager, or of two managers.
BDD_CORE* bdd_unusable(const BDD_CORE* f, const BDD_CORE* g) {
    for (const BDD_CORE* core : {f, g}) {
        if (!core) {
            BDD_REPORT("!is_empty()");
            return nullptr;
        }
        if (!core->mgr) {
            BDD_REPORT("get_mgr() != nullptr");
            return nullptr;
        }
    }
    if (f != g) BDD_REPORT("f.get_mgr() == g.get_mgr()");
    return nullptr;
}

}  // namespace

BDD_CORE* BDD_VBDD::usable(const BDD_VBDD& f) {
    if (f.m_core && f.m_core->mgr) return f.m_core;
    return bdd_unusable(f.m_core, f.m_core);
}

BDD_CORE* BDD_VBDD::usable(const BDD_VBDD& f, const BDD_VBDD& g) {
    if (f.m_core && f.m_core == g.m_core && f.m_core->mgr) return f.m_core;
    return bdd_unusable(f.m_core, g.m_core);
}

BDD_VBDD::BDD_VBDD(BDD_VBDD_MGR* mgr, int node) {
    if (!mgr) {
        if (node != 0) BDD_REPORT("node == 0 for a handle without manager");
        return;
    }
    BDD_CORE* core = mgr->m_core;
    if (node < 0 || !core->is_node(static_cast<uint32_t>(node))) {
        BDD_REPORT("node is a node of the manager");
        return;
    }
    *this = adopt(core, static_cast<uint32_t>(node));
}

BDD_VBDD::BDD_VBDD(const BDD_VBDD& other) {
    if (other.m_core) *this = adopt(other.m_core, other.m_node);
}

BDD_VBDD::BDD_VBDD(BDD_VBDD&& other) noexcept : m_core(other.m_core), m_node(other.m_node) {
    other.m_core = nullptr;
    other.m_node = 0;
}

BDD_VBDD& BDD_VBDD::operator=(const BDD_VBDD& other) {
    if (this == &other) return *this;
    BDD_CORE* core = other.m_core;
    uint32_t node = other.m_node;
    if (core) {
        ++core->handles;
        if (core->mgr) core->ref(node);
    }
    release();
    m_core = core;
    m_node = node;
    return *this;
}

BDD_VBDD& BDD_VBDD::operator=(BDD_VBDD&& other) noexcept {
    if (this == &other) return *this;
    release();
    m_core = other.m_core;
    m_node = other.m_node;
    other.m_core = nullptr;
    other.m_node = 0;
    return *this;
}

BDD_VBDD::~BDD_VBDD() { release(); }

BDD_VBDD_MGR* BDD_VBDD::get_mgr() const { return m_core ? m_core->mgr : nullptr; }

BDD_VBDD BDD_VBDD::operator&(const BDD_VBDD& g) const {
    BDD_CORE* core = usable(*this, g);
    if (!core) return BDD_VBDD();
    core->prepare_operation();
    return adopt(core, core->apply_rec(BDD_OP_AND, m_node, g.m_node));
}

BDD_VBDD BDD_VBDD::operator|(const BDD_VBDD& g) const {
    BDD_CORE* core = usable(*this, g);
    if (!core) return BDD_VBDD();
    core->prepare_operation();
    return adopt(core, core->apply_rec(BDD_OP_OR, m_node, g.m_node));
}

BDD_VBDD BDD_VBDD::operator^(const BDD_VBDD& g) const {
    BDD_CORE* core = usable(*this, g);
    if (!core) return BDD_VBDD();
    core->prepare_operation();
    return adopt(core, core->apply_rec(BDD_OP_XOR, m_node, g.m_node));
}

BDD_VBDD BDD_VBDD::operator!() const {
    BDD_CORE* core = usable(*this);
    if (!core) return BDD_VBDD();
    core->prepare_operation();
    return adopt(core, core->not_rec(m_node));
}

bool BDD_VBDD::implies(const BDD_VBDD& g) const {
    BDD_CORE* core = usable(*this, g);
    if (!core) return false;
    return core->implies_rec(m_node, g.m_node);
}

// On misuse the left side keeps its function.
BDD_VBDD& BDD_VBDD::operator&=(const BDD_VBDD& g) {
    BDD_VBDD r = *this & g;
    if (!r.is_empty()) *this = std::move(r);
    return *this;
}

BDD_VBDD& BDD_VBDD::operator|=(const BDD_VBDD& g) {
    BDD_VBDD r = *this | g;
    if (!r.is_empty()) *this = std::move(r);
    return *this;
}

BDD_VBDD BDD_VBDD::Ite(const BDD_VBDD& g, const BDD_VBDD& h) const {
    BDD_CORE* core = usable(*this, g);
    if (!core || !usable(*this, h)) return BDD_VBDD();
    core->prepare_operation();
    return adopt(core, core->ite_rec(m_node, g.m_node, h.m_node));
}

BDD_VBDD BDD_VBDD::Compose(const BDD_VBDD& g, int v) const {
    BDD_CORE* core = usable(*this, g);
    if (!core) return BDD_VBDD();
    if (v < 0 || v >= BDD_MAX_VARS) {
        BDD_REPORT("v >= 0 && v < BDD_MAX_VARS");
        return BDD_VBDD();
    }
    if (v >= core->num_vars()) return *this;  // an unused variable is not in the support
    core->prepare_operation();
    uint32_t var = static_cast<uint32_t>(v);
    uint32_t hi = core->cofactor_rec(m_node, var, 1);
    uint32_t lo = core->cofactor_rec(m_node, var, 0);
    return adopt(core, core->ite_rec(g.m_node, hi, lo));
}

BDD_VBDD BDD_VBDD::Constrain(const BDD_VBDD& c) const {
    BDD_CORE* core = usable(*this, c);
    if (!core) return BDD_VBDD();
    core->prepare_operation();
    return adopt(core, core->constrain_rec(m_node, c.m_node));
}

BDD_VBDD BDD_VBDD::Exist(const BDD_VBDD& c) const {
    BDD_CORE* core = usable(*this, c);
    if (!core) return BDD_VBDD();
    core->prepare_operation();
    uint32_t cube = core->support_cube(c.m_node);
    return adopt(core, core->quantify_rec(BDD_OP_EXIST, m_node, cube));
}

BDD_VBDD BDD_VBDD::ForAll(const BDD_VBDD& c) const {
    BDD_CORE* core = usable(*this, c);
    if (!core) return BDD_VBDD();
    core->prepare_operation();
    uint32_t cube = core->support_cube(c.m_node);
    return adopt(core, core->quantify_rec(BDD_OP_FORALL, m_node, cube));
}

void BDD_VBDD::build_support(std::vector<int>* support) const {
    if (!support) {
        BDD_REPORT("support != nullptr");
        return;
    }
    support->clear();
    BDD_CORE* core = usable(*this);
    if (!core) return;
    core->collect_support(m_node, support);
}

int BDD_VBDD::support_size() const {
    std::vector<int> vars;
    build_support(&vars);
    return static_cast<int>(vars.size());
}

int BDD_VBDD::size() const {
    BDD_CORE* core = usable(*this);
    if (!core) return 0;
    uint32_t stamp = core->new_mark_stamp();
    std::vector<uint32_t> stack{m_node};
    core->marks[m_node] = stamp;
    int count = 0;
    while (!stack.empty()) {
        uint32_t n = stack.back();
        stack.pop_back();
        ++count;
        if (n <= BDD_TRUE) continue;
        for (uint32_t c : {core->nodes[n].low, core->nodes[n].high}) {
            if (core->marks[c] != stamp) {
                core->marks[c] = stamp;
                stack.push_back(c);
            }
        }
    }
    return count;
}

int BDD_VBDD::variable() const {
    BDD_CORE* core = usable(*this);
    if (!core) return -1;
    if (m_node <= BDD_TRUE) {
        BDD_REPORT("!is_constant()");
        return -1;
    }
    return static_cast<int>(core->nodes[m_node].var);
}

int BDD_VBDD::level() const {
    BDD_CORE* core = usable(*this);
    if (!core) return -1;
    if (m_node <= BDD_TRUE) {
        BDD_REPORT("!is_constant()");
        return -1;
    }
    return core->level(m_node);
}

BDD_VBDD BDD_VBDD::low_child() const {
    BDD_CORE* core = usable(*this);
    if (!core) return BDD_VBDD();
    if (m_node <= BDD_TRUE) {
        BDD_REPORT("!is_constant()");
        return *this;
    }
    return adopt(core, core->nodes[m_node].low);
}

BDD_VBDD BDD_VBDD::high_child() const {
    BDD_CORE* core = usable(*this);
    if (!core) return BDD_VBDD();
    if (m_node <= BDD_TRUE) {
        BDD_REPORT("!is_constant()");
        return *this;
    }
    return adopt(core, core->nodes[m_node].high);
}

void BDD_VBDD::get_cut_nodes(int level, std::vector<BDD_VBDD>* cut_nodes) const {
    if (!cut_nodes) {
        BDD_REPORT("cut_nodes != nullptr");
        return;
    }
    cut_nodes->clear();
    BDD_CORE* core = usable(*this);
    if (!core) return;
    if (core->level(m_node) >= level) {
        cut_nodes->push_back(*this);
        return;
    }
    // Depth-first, low child first; a node is listed when first met as the
    // child of a node above the cut.  The explicit stack holds nodes above
    // the cut whose high child is still to be visited.
    uint32_t stamp = core->new_mark_stamp();
    std::vector<uint32_t> found;
    std::vector<std::pair<uint32_t, int>> stack;  // node, next child (0 low, 1 high)
    core->marks[m_node] = stamp;
    stack.push_back({m_node, 0});
    while (!stack.empty()) {
        auto& top = stack.back();
        if (top.second == 2) {
            stack.pop_back();
            continue;
        }
        uint32_t n = top.first;
        uint32_t c = top.second == 0 ? core->nodes[n].low : core->nodes[n].high;
        ++top.second;
        if (core->marks[c] == stamp) continue;
        core->marks[c] = stamp;
        if (core->level(c) >= level) {
            found.push_back(c);
        } else {
            stack.push_back({c, 0});
        }
    }
    cut_nodes->reserve(found.size());
    for (uint32_t n : found) cut_nodes->push_back(adopt(core, n));
}

// ---------------------------------------------------------------------------
// Manager.

BDD_VBDD_MGR::BDD_VBDD_MGR(int num_vars, int num_nodes, int cache_size, bool reorder, bool verbose)
    : m_core(mem_new_wrapper<BDD_CORE>(__FILE__, num_vars, num_nodes, cache_size, reorder, verbose)) {
    m_core->mgr = this;
}

BDD_VBDD_MGR::~BDD_VBDD_MGR() {
    // Handles that are still alive keep the (emptied) core until they go.
    m_core->mgr = nullptr;
    m_core->nodes = std::vector<BDD_NODE>();
    m_core->subtables = std::vector<BDD_SUBTABLE>();
    m_core->cache = std::vector<BDD_CACHE_ENTRY>();
    m_core->marks = std::vector<uint32_t>();
    if (m_core->handles == 0) mem_delete_wrapper(m_core);
    m_core = nullptr;
}

void BDD_VBDD_MGR::disable_reorder() { m_core->reorder_enabled = false; }

bool BDD_VBDD_MGR::is_reorder_enabled() const { return m_core->reorder_enabled; }

BDD_VBDD BDD_VBDD_MGR::ithvar(int i) {
    if (i < 0 || i >= BDD_MAX_VARS) {
        BDD_REPORT("i >= 0 && i < BDD_MAX_VARS");
        return BDD_VBDD();
    }
    m_core->ensure_var(i);
    m_core->prepare_operation();
    return BDD_VBDD::adopt(m_core, m_core->mk(static_cast<uint32_t>(i), BDD_FALSE, BDD_TRUE));
}

BDD_VBDD BDD_VBDD_MGR::nithvar(int i) {
    if (i < 0 || i >= BDD_MAX_VARS) {
        BDD_REPORT("i >= 0 && i < BDD_MAX_VARS");
        return BDD_VBDD();
    }
    m_core->ensure_var(i);
    m_core->prepare_operation();
    return BDD_VBDD::adopt(m_core, m_core->mk(static_cast<uint32_t>(i), BDD_TRUE, BDD_FALSE));
}

BDD_VBDD BDD_VBDD_MGR::true_bdd() { return BDD_VBDD::adopt(m_core, BDD_TRUE); }

BDD_VBDD BDD_VBDD_MGR::false_bdd() { return BDD_VBDD::adopt(m_core, BDD_FALSE); }

int BDD_VBDD_MGR::num_vars() const { return m_core->num_vars(); }

int BDD_VBDD_MGR::level_of_var(int v) const {
    if (v < 0 || v >= BDD_MAX_VARS) {
        BDD_REPORT("v >= 0 && v < BDD_MAX_VARS");
        return -1;
    }
    return v < m_core->num_vars() ? m_core->var2level[v] : v;
}

int BDD_VBDD_MGR::variable_at(int level) const {
    if (level < 0 || level >= BDD_MAX_VARS) {
        BDD_REPORT("level >= 0 && level < BDD_MAX_VARS");
        return -1;
    }
    return level < m_core->num_vars() ? m_core->level2var[level] : level;
}

void BDD_VBDD_MGR::begin_reorder() {
    if (m_core->in_reorder) BDD_REPORT("!in_reorder");
    m_core->in_reorder = true;
}

void BDD_VBDD_MGR::end_reorder() {
    if (!m_core->in_reorder) BDD_REPORT("in_reorder");
    m_core->in_reorder = false;
}

void BDD_VBDD_MGR::swap_adjacent_variables(int a, int b) {
    if (!m_core->in_reorder) {
        BDD_REPORT("in_reorder");
        return;
    }
    int n = m_core->num_vars();
    if (a < 0 || b < 0 || a >= n || b >= n) {
        BDD_REPORT("a and b are variables in use");
        return;
    }
    int la = m_core->var2level[a];
    int lb = m_core->var2level[b];
    if (la - lb != 1 && lb - la != 1) {
        BDD_REPORT("abs(level_of_var(a) - level_of_var(b)) == 1");
        return;
    }
    m_core->swap_levels(std::min(la, lb));
}

void BDD_VBDD_MGR::garbage_collect() { m_core->garbage_collect(); }

long BDD_VBDD_MGR::node_count() const { return static_cast<long>(m_core->nodes_in_use()); }
