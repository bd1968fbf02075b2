// VTL_HASH_LITE against std::unordered_map: inserting and finding 1M int
// keys (a fixed pseudo-random permutation, so both tables see the same
// sequence).
#include <benchmark/benchmark.h>

#include <random>
#include <unordered_map>
#include <vector>

#include "suite/vtl/vtl.h"

namespace {

constexpr int NUM_KEYS = 1000000;

// Built on the first call and kept for the rest of the process, so the insert, refill and find
// benchmarks all work on one sequence.
const std::vector<int>& keys() {
    static const std::vector<int> k = [] {
        std::vector<int> v(NUM_KEYS);
        std::mt19937 rng(20240601u);
        // The mask clears the top bit of the 32-bit draw, so the cast to int stays in range and
        // keys are non-negative. Draws are independent, so a value can repeat and a filled table
        // may hold slightly fewer than NUM_KEYS entries.
        for (int& x : v) x = static_cast<int>(rng() & 0x7fffffff);
        return v;
    }();
    return k;
}

// Keys looked up: half present, half (very likely) absent.
const std::vector<int>& probes() {
    static const std::vector<int> p = [] {
        std::vector<int> v;
        v.reserve(NUM_KEYS);
        std::mt19937 rng(77u);
        for (int i = 0; i < NUM_KEYS; ++i) {
            // Even positions pick an existing key, odd ones take a fresh 31-bit draw. With about
            // 1M keys among 2^31 values, a fresh draw hits a stored key roughly once in 2000.
            v.push_back(i % 2 == 0 ? keys()[rng() % NUM_KEYS] : static_cast<int>(rng() & 0x7fffffff));
        }
        return v;
    }();
    return p;
}

void BM_VtlHashLiteInsert(benchmark::State& state) {
    for (auto _ : state) {
        // The table is local to the iteration, so its construction, growth from empty and
        // destruction are part of the measured time.
        VTL_HASH_LITE<int, int> table;
        for (int k : keys()) table[k] = k;
        // Using the size keeps the compiler from discarding the filling loop as dead code.
        benchmark::DoNotOptimize(table.size());
    }
    state.SetItemsProcessed(state.iterations() * NUM_KEYS);
}

void BM_StdUnorderedMapInsert(benchmark::State& state) {
    for (auto _ : state) {
        std::unordered_map<int, int> table;
        for (int k : keys()) table[k] = k;
        benchmark::DoNotOptimize(table.size());
    }
    state.SetItemsProcessed(state.iterations() * NUM_KEYS);
}

// Refilling a cleared table reuses its buckets and nodes.
void BM_VtlHashLiteRefillAfterClear(benchmark::State& state) {
    VTL_HASH_LITE<int, int> table;
    // The first fill runs before the timed loop, so growing the table is not measured here.
    for (int k : keys()) table[k] = k;
    for (auto _ : state) {
        table.clear(true, true);
        for (int k : keys()) table[k] = k;
        benchmark::DoNotOptimize(table.size());
    }
    state.SetItemsProcessed(state.iterations() * NUM_KEYS);
}

void BM_VtlHashLiteFind(benchmark::State& state) {
    VTL_HASH_LITE<int, int> table;
    for (int k : keys()) table[k] = k;
    for (auto _ : state) {
        long found = 0;
        // The hits are summed and handed to DoNotOptimize, otherwise the lookups could be dropped
        // as unused.
        for (int k : probes()) found += table.exists(k);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * NUM_KEYS);
}

void BM_StdUnorderedMapFind(benchmark::State& state) {
    std::unordered_map<int, int> table;
    for (int k : keys()) table[k] = k;
    for (auto _ : state) {
        long found = 0;
        // For a map with unique keys count gives 0 or 1, which makes this sum comparable to the
        // one from exists.
        for (int k : probes()) found += table.count(k);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * NUM_KEYS);
}

}  // namespace

BENCHMARK(BM_VtlHashLiteInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdUnorderedMapInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VtlHashLiteRefillAfterClear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VtlHashLiteFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdUnorderedMapFind)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
