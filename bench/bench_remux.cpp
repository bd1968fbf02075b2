// Register remuxing: one do_iter on vga_lcd_k6 (family 6) "with controls"
// (tests/ruve/ruve_remux_controls.h: a clock enable, a synchronous clear or
// both on three registers in four, demultiplexed by retiming).  The import,
// placement, demux and the analysis are outside the measured time; each
// iteration folds on a freshly built netlist, so the benchmark runs one
// iteration.  The walk asks the demuxed set about every atom (N log S).
// Target: under 300 ms.  Run in a process of its own (--benchmark_filter).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_remux.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_remux_controls.h"

#include "bench/bench_support.h"

namespace {

void BM_RemuxVgaLcdWithControls(benchmark::State& state) {
    BENCH_TEMP_CWD cwd;
    MSG_CAPTURE quiet;
    const std::string path = bench_path("vga_lcd_k6.blif.gz");
    if (path.empty()) {
        state.SkipWithError("vga_lcd_k6.blif.gz not found (set PHYSOPT_BENCH_DIR)");
        return;
    }
    BLIF_ERROR error;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = ruve_remux_controls::import_with_control_inputs(path, 6, &error);
    if (!netlist) {
        state.SkipWithError(error.to_string().c_str());
        return;
    }
    const std::vector<CDB_ATOM_NODE*> registers = ruve_remux_controls::add_controls(netlist.get());
    BENCH_PLACED_DESIGN design;
    if (!bench_place_netlist(state, std::move(netlist), 6, &design)) return;
    const int muxes = ruve_remux_controls::demux(design.api, 6, registers);
    design.api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f, false,
                                                                                         false, false);
    RUVE_REMUX remux(design.api, nullptr);
    int ni = -1, hci = -1;
    remux.init_pass(0, ni, hci);
    int folded = 0;
    for (auto _ : state) {
        folded = remux.do_iter();
        benchmark::DoNotOptimize(folded);
    }
    state.counters["atoms"] = double(design.api->get_atom_netlist()->size());
    state.counters["muxes"] = muxes;
    state.counters["folded"] = folded;
}

BENCHMARK(BM_RemuxVgaLcdWithControls)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
