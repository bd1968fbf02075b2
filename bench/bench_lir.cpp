// LUT input reordering: do_iter on placed vga_lcd_k6 (family 27, the
// built-in delay model): per LUT 15 pair tests, then one delay and one ratio
// per symmetric driven input.  Placement and the analysis are outside the
// measured time; the iterations after the first work on the netlist the
// earlier ones rewired (the same LUTs, the same sets).  Target: under 500 ms.
// Run in a process of its own (--benchmark_filter).
#include <benchmark/benchmark.h>

#include "db/ruve/ruve_lir.h"
#include "suite/msg/msg.h"

#include "bench/bench_support.h"

namespace {

void BM_LirVgaLcd(benchmark::State& state) {
    BENCH_TEMP_CWD cwd;
    MSG_CAPTURE quiet;
    BENCH_PLACED_DESIGN design;
    if (!bench_place_design(state, "vga_lcd_k6.blif.gz", 27, &design)) return;
    RUVE_LIR lir(design.api, nullptr);
    int ni = -1, hci = -1;
    lir.init_pass(0, ni, hci);
    int luts = 0;
    for (CDB_ATOM_NODE* node : *design.api->get_atom_netlist()) luts += node->is_lcell_comb();
    int rewired = 0;
    for (auto _ : state) {
        rewired = lir.do_iter();
        benchmark::DoNotOptimize(rewired);
    }
    state.counters["luts"] = luts;
    state.counters["rewired"] = rewired;
    state.counters["luts/s"] = benchmark::Counter(double(luts), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_LirVgaLcd)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
