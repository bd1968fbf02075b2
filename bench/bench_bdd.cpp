// The BDD package: building functions (an adder in a poor variable order and
// the n-queens constraint) and a full sifting pass of adjacent swaps.  When
// Debian's BuDDy (libbdd-dev) is installed the same work is done with it in
// the same binary, so that the two can be compared side by side.
//
// Counters: "nodes" is the live node count after the build (before the
// sift), "nodes/s" that count per second of measured time; for the sift also
// "after" (node count at the end) and "swaps".
#include <benchmark/benchmark.h>

#include <vector>

#include "suite/bdd/bdd.h"
#ifdef PHYSOPT_HAVE_BUDDY
#include <bdd.h>
#endif

namespace {

// The "nodes" counter and its rate per second of measured time.
void set_node_counters(benchmark::State& state, long nodes) {
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsIterationInvariantRate);
}

// ---------------------------------------------------------------------------
// Functions, written once for both packages.  `LIB` gives var(i), one(),
// zero() and the function type F with &, |, ^ and !.

// Outputs of an n-bit adder with a_i = variable i and b_i = variable n + i
// (all of a above all of b: exponential in n).
template <class LIB>
std::vector<typename LIB::F> build_adder(LIB& lib, int n) {
    std::vector<typename LIB::F> out;
    typename LIB::F carry = lib.zero();
    for (int i = 0; i < n; ++i) {
        typename LIB::F a = lib.var(i), b = lib.var(n + i);
        out.push_back(a ^ b ^ carry);
        carry = (a & b) | (carry & (a ^ b));
    }
    out.push_back(carry);
    return out;
}

// The n-queens constraint on n * n variables (variable i * n + j: a queen
// on row i, column j).
template <class LIB>
typename LIB::F build_queens(LIB& lib, int n) {
    auto x = [&](int i, int j) { return lib.var(i * n + j); };
    typename LIB::F queen = lib.one();
    for (int i = 0; i < n; ++i) {
        typename LIB::F row = lib.zero();
        for (int j = 0; j < n; ++j) row = row | x(i, j);
        queen = queen & row;
    }
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            typename LIB::F none = lib.one();  // no other queen this one sees
            for (int k = 0; k < n; ++k) {
                if (k != j) none = none & !x(i, k);
                if (k != i) none = none & !x(k, j);
                int d1 = j + k - i;
                if (k != i && d1 >= 0 && d1 < n) none = none & !x(k, d1);
                int d2 = j + i - k;
                if (k != i && d2 >= 0 && d2 < n) none = none & !x(k, d2);
            }
            queen = queen & ((!x(i, j)) | none);
        }
    }
    return queen;
}

// One sifting pass: each variable in index order goes to the top, then to
// the bottom, then back to the level with the fewest nodes; returns the
// number of swaps.
template <class LIB>
long sift(LIB& lib, int n) {
    long swaps = 0;
    auto swap_with = [&](int v, int level) {
        lib.swap(v, lib.var_at(level));
        ++swaps;
    };
    for (int v = 0; v < n; ++v) {
        long best = lib.count();
        int best_level = lib.level_of(v);
        while (lib.level_of(v) > 0) {
            swap_with(v, lib.level_of(v) - 1);
            if (lib.count() < best) best = lib.count(), best_level = lib.level_of(v);
        }
        while (lib.level_of(v) < n - 1) {
            swap_with(v, lib.level_of(v) + 1);
            if (lib.count() < best) best = lib.count(), best_level = lib.level_of(v);
        }
        while (lib.level_of(v) > best_level) swap_with(v, lib.level_of(v) - 1);
    }
    return swaps;
}

// ---------------------------------------------------------------------------
// Our package.

// Table sizes as BuDDy is given below (1M nodes, 256k cache entries);
// ENGINE_SIZES are those the resynthesis makes its manager with.
constexpr int TABLE_NODES = 1 << 20;
constexpr int TABLE_CACHE = 1 << 18;

struct RUVE_LIB {
    using F = BDD_VBDD;
    explicit RUVE_LIB(bool engine_sizes = false)
        : mgr(100, engine_sizes ? 50000 : TABLE_NODES, engine_sizes ? 1000 : TABLE_CACHE, false, false) {}
    BDD_VBDD_MGR mgr;
    F var(int i) { return mgr.ithvar(i); }
    F one() { return mgr.true_bdd(); }
    F zero() { return mgr.false_bdd(); }
    int level_of(int v) { return mgr.level_of_var(v); }
    int var_at(int l) { return mgr.variable_at(l); }
    void swap(int a, int b) { mgr.swap_adjacent_variables(a, b); }
    long count() { return mgr.node_count(); }
};

// Build on a manager made (and its tables touched by one build) outside the
// measured time, as BuDDy's tables are made by its init.
void BM_ruve_adder_build(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    long nodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            RUVE_LIB lib;
            build_adder(lib, n);
            lib.mgr.garbage_collect();
            state.ResumeTiming();
            std::vector<BDD_VBDD> out = build_adder(lib, n);
            state.PauseTiming();
            lib.mgr.garbage_collect();
            nodes = lib.count();
            out.clear();
        }
        state.ResumeTiming();
    }
    set_node_counters(state, nodes);
}

// The same from a fresh manager with the resynthesis' sizes: table growth
// and automatic garbage collection included.
void BM_ruve_adder_build_engine_sizes(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    long nodes = 0;
    for (auto _ : state) {
        RUVE_LIB lib(true);
        std::vector<BDD_VBDD> out = build_adder(lib, n);
        state.PauseTiming();
        lib.mgr.garbage_collect();
        nodes = lib.count();
        out.clear();
        state.ResumeTiming();
    }
    set_node_counters(state, nodes);
}

void BM_ruve_queens_build(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    long nodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            RUVE_LIB lib;
            build_queens(lib, n);
            lib.mgr.garbage_collect();
            state.ResumeTiming();
            BDD_VBDD q = build_queens(lib, n);
            state.PauseTiming();
            nodes = q.size();
        }
        state.ResumeTiming();
    }
    set_node_counters(state, nodes);
}

void BM_ruve_adder_sift(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    long before = 0, after = 0, swaps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RUVE_LIB lib;
        std::vector<BDD_VBDD> out = build_adder(lib, n);
        lib.mgr.garbage_collect();
        before = lib.count();
        state.ResumeTiming();
        lib.mgr.begin_reorder();
        swaps = sift(lib, 2 * n);
        lib.mgr.end_reorder();
        state.PauseTiming();
        after = lib.count();
        out.clear();
        state.ResumeTiming();
    }
    set_node_counters(state, before);
    state.counters["after"] = static_cast<double>(after);
    state.counters["swaps"] = static_cast<double>(swaps);
}

BENCHMARK(BM_ruve_adder_build)->Arg(13)->Arg(14)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ruve_adder_build_engine_sizes)->Arg(13)->Arg(14)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ruve_queens_build)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ruve_adder_sift)->Arg(13)->Arg(14)->Unit(benchmark::kMillisecond);

#ifdef PHYSOPT_HAVE_BUDDY
// ---------------------------------------------------------------------------
// BuDDy: one package per process, so each iteration starts and ends it
// outside the measured time.

struct BUDDY_LIB {
    using F = bdd;
    explicit BUDDY_LIB(int vars) {
        bdd_init(1 << 20, 1 << 18);
        bdd_gbc_hook(nullptr);  // no statistics on stdout
        bdd_setvarnum(vars);
    }
    ~BUDDY_LIB() { bdd_done(); }
    F var(int i) { return bdd_ithvar(i); }
    F one() { return bddtrue; }
    F zero() { return bddfalse; }
    int level_of(int v) { return bdd_var2level(v); }
    int var_at(int l) { return bdd_level2var(l); }
    void swap(int a, int b) { bdd_swapvar(a, b); }
    long count() { return bdd_getnodenum(); }
};

void BM_buddy_adder_build(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    long nodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            BUDDY_LIB lib(2 * n);
            state.ResumeTiming();
            std::vector<bdd> out = build_adder(lib, n);
            state.PauseTiming();
            bdd_gbc();
            nodes = lib.count();
            out.clear();
        }
        state.ResumeTiming();
    }
    set_node_counters(state, nodes);
}

void BM_buddy_queens_build(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    long nodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            BUDDY_LIB lib(n * n);
            state.ResumeTiming();
            bdd q = build_queens(lib, n);
            state.PauseTiming();
            nodes = bdd_nodecount(q) + 2;  // BuDDy leaves the constants out
        }
        state.ResumeTiming();
    }
    set_node_counters(state, nodes);
}

// The same sifting pass, swap by swap, through BuDDy's public swap.
void BM_buddy_adder_sift(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    long before = 0, after = 0, swaps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            BUDDY_LIB lib(2 * n);
            std::vector<bdd> out = build_adder(lib, n);
            bdd_gbc();
            before = lib.count();
            state.ResumeTiming();
            swaps = sift(lib, 2 * n);
            state.PauseTiming();
            after = lib.count();
            out.clear();
        }
        state.ResumeTiming();
    }
    set_node_counters(state, before);
    state.counters["after"] = static_cast<double>(after);
    state.counters["swaps"] = static_cast<double>(swaps);
}

// BuDDy's own sifting (one call, its own variable order and bookkeeping).
void BM_buddy_adder_native_sift(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    long before = 0, after = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            BUDDY_LIB lib(2 * n);
            std::vector<bdd> out = build_adder(lib, n);
            bdd_gbc();
            before = lib.count();
            bdd_varblockall();
            state.ResumeTiming();
            bdd_reorder(BDD_REORDER_SIFT);
            state.PauseTiming();
            bdd_gbc();
            after = lib.count();
            out.clear();
        }
        state.ResumeTiming();
    }
    set_node_counters(state, before);
    state.counters["after"] = static_cast<double>(after);
}

BENCHMARK(BM_buddy_adder_build)->Arg(13)->Arg(14)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_buddy_queens_build)->Arg(8)->Unit(benchmark::kMillisecond);
// Each BuDDy swap rebuilds its reordering tables (seconds per pass).
BENCHMARK(BM_buddy_adder_sift)->Arg(13)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_buddy_adder_native_sift)->Arg(13)->Arg(14)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
