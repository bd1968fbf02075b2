// The id tables (MEM_ID_TABLE, under TDB_ID_BLOCKS and RUVE_ID_TABLE):
// finding and making the values of n atoms whose ids are dense from 0, dense
// at the top of the range, or spread evenly over 0 .. 2^30 - 1, read in a
// shuffled order (as a walk over a netlist reads them).  A value is 16
// bytes, as the timing index's rows.  Counters: `room_per_id`, the ids the
// table holds room for per id stored.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "suite/mem/mem_id_table.h"

namespace {

struct ROW {
    unsigned long stamp = 0;
    int first = 0;
    int size = 0;
};
using TABLE = MEM_ID_TABLE<ROW, 14>;

enum LAYOUT { DENSE, TOP, SPREAD };

// The ids of n atoms in the layout, shuffled.
std::vector<int> ids_of(LAYOUT layout, int n) {
    std::vector<int> ids(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        ids[static_cast<size_t>(i)] = layout == DENSE ? i
                                      : layout == TOP ? 1073741823 - n + 1 + i
                                                      : static_cast<int>(static_cast<long long>(i) * (1073741823 / (n - 1)));
    std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
    return ids;
}

// Every id's value found, over and over (the table made in id order).
void BM_IdTableFind(benchmark::State& state) {
    const LAYOUT layout = static_cast<LAYOUT>(state.range(0));
    const std::vector<int> ids = ids_of(layout, static_cast<int>(state.range(1)));
    std::vector<int> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    TABLE table;
    for (int id : sorted) table.make(id).first = id;
    long sum = 0;
    for (auto _ : state) {
        for (int id : ids) sum += table.find(id)->first;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(ids.size()));
    state.counters["room_per_id"] = static_cast<double>(table.capacity()) / static_cast<double>(ids.size());
}

// A table made from empty, in the shuffled order.
void BM_IdTableMake(benchmark::State& state) {
    const LAYOUT layout = static_cast<LAYOUT>(state.range(0));
    const std::vector<int> ids = ids_of(layout, static_cast<int>(state.range(1)));
    double room = 0;
    for (auto _ : state) {
        TABLE table;
        for (int id : ids) table.make(id).first = id;
        benchmark::DoNotOptimize(table.find(ids[0]));
        room = static_cast<double>(table.capacity()) / static_cast<double>(ids.size());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(ids.size()));
    state.counters["room_per_id"] = room;
}

// Layouts 0 dense, 1 top, 2 spread; atoms as frisc (4562) and vga_lcd (41k).
void layouts(benchmark::internal::Benchmark* b) {
    b->ArgNames({"layout", "atoms"});
    for (int layout = 0; layout < 3; ++layout)
        for (int atoms : {4562, 41000}) b->Args({layout, atoms});
}

BENCHMARK(BM_IdTableFind)->Apply(layouts);
BENCHMARK(BM_IdTableMake)->Apply(layouts);

}  // namespace

BENCHMARK_MAIN();
