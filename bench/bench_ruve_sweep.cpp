// The whole netlist sweep (the family's sweeper made, run once and deleted)
// of a benchmark netlist placed by the stand-in placer, outside any flow.
// Every iteration sweeps a fresh copy: the import happens once, the copy's
// load and placement (and, for the "_tied" cases, the tied inputs) are
// outside the timed part.  Counters: the sweep's
// passes (from the sweeper's exit trace; -1 when it wrote none), its
// operations and the atoms before the sweep.
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>

#include "host/ruve_host_sweep.h"
#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/msg/msg.h"

#include "bench/bench_support.h"

namespace {

// Ties the first data input of every fourth LUT cell (in netlist order) to a
// constant, alternately VCC and GND: a freshly imported netlist gives the
// sweep nothing to do, while these give it folds, and the cells they shrink
// collapses and removals, as the edits of an optimisation run do.
void tie_every_fourth_lut_input(CDB_ATOM_NETLIST* netlist) {
    int luts = 0;
    for (CDB_ATOM_NODE* node : *netlist) {
        if (!node || !node->get_output_term_by_type(DB_COMB_OUT, 0) || luts++ % 4 != 0) continue;
        CDB_ATOM_ITERM* a = node->get_input_term_by_type(DB_DATA_A, 0);
        if (!a || !a->get_source()) continue;
        if (luts % 8 == 1)
            a->set_vcc();
        else
            a->set_gnd();
    }
}

void BM_netlist_sweep(benchmark::State& state, const char* file, int family, bool tied = false) {
    std::unique_ptr<CDB_ATOM_NETLIST> imported = bench_import(state, file, family);
    if (!imported) return;
    std::ostringstream saved;
    std::string error;
    if (!cdb_save_netlist(*imported, saved, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string bytes = saved.str();
    const double atoms = static_cast<double>(imported->size());
    imported.reset();
    MSG_CAPTURE quiet;  // the trace's echo and internal errors are recorded, not printed
    BENCH_TEMP_CWD cwd;  // whatever the sweep writes
    RUVE_HOST_SWEEP_RESULT last;
    for (auto _ : state) {
        state.PauseTiming();
        std::istringstream in(bytes);
        std::unique_ptr<CDB_ATOM_NETLIST> copy = cdb_load_netlist(in, file, &error);
        std::unique_ptr<RUVE_HOST_COMPILE> compile =
            copy ? ruve_host_create_placed_compile(family, std::move(copy), 0, 1, &error) : nullptr;
        RUVE_API* api = compile ? ruve_host_engine_api(*compile) : nullptr;
        if (!api) {
            state.SkipWithError(error.empty() ? "no engine for the family" : error.c_str());
            break;
        }
        if (tied) tie_every_fourth_lut_input(api->get_atom_netlist());
        state.ResumeTiming();
        last = ruve_host_sweep(api);
        state.PauseTiming();
        compile.reset();
        msg_clear_debug_lines();
        state.ResumeTiming();
    }
    state.counters["passes"] = last.passes;
    state.counters["operations"] = last.operations;
    state.counters["atoms"] = atoms;
    if (!quiet.internal_errors().empty()) state.SkipWithError(quiet.internal_errors().front().condition.c_str());
}

BENCHMARK_CAPTURE(BM_netlist_sweep, vga_lcd_k6_family6, "vga_lcd_k6.blif.gz", 6)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_netlist_sweep, vga_lcd_k6_family27, "vga_lcd_k6.blif.gz", 27)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_netlist_sweep, mcnc_frisc_k4_family12, "mcnc_frisc_k4.blif.gz", 12)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_netlist_sweep, mcnc_frisc_k4_family51, "mcnc_frisc_k4.blif.gz", 51)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_netlist_sweep, mcnc_frisc_k4_family12_tied, "mcnc_frisc_k4.blif.gz", 12, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_netlist_sweep, mcnc_frisc_k4_family51_tied, "mcnc_frisc_k4.blif.gz", 51, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_netlist_sweep, vga_lcd_k6_family27_tied, "vga_lcd_k6.blif.gz", 27, true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
