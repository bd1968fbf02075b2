// The skew optimiser on vga_lcd_k6 (family 6, unit-delay preset, period
// 7000 ps for every clock): compute_optimal_skews(0.3, true, false) of a
// fresh optimiser; the same with single_pass (set-up, one balancing pass and
// the restoring pass, no analysis: an upper bound of one pass's own work);
// and one analysis alone.
// Counters: passes and analyses of one computation.
#include <benchmark/benchmark.h>

#include <memory>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_opt_skew.h"
#include "db/ruve/ruve_timing.h"
#include "host/ruve_host_compile.h"
#include "suite/cdb/cdb.h"
#include "suite/tdb/tdb.h"

#include "bench/bench_support.h"

namespace {

enum SKEW_OP { OPTIMAL_SKEWS, ONE_PASS, ONE_ANALYSIS };

void BM_OptSkew(benchmark::State& state, const char* file, int family, int period, SKEW_OP op) {
    tdc_get_accessories()->reset();
    tdc_get_accessories()->set_delay_model(TDC_DELAY_MODEL::unit_delay());
    tdc_get_accessories()->get_clock_requirements().set_default_period(period);
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = bench_import(state, file, family);
    if (!netlist) return;
    RUVE_HOST_COMPILE compile(family, netlist.release());
    RUVE_API* api = bench_engine_api(state, compile);
    if (!api) return;
    RUVE_TIMING* timing = api->get_fsyn_timing();
    timing->refresh_tdb_netlist(false, true);
    timing->perform_timing_analysis();
    int passes = 0;
    for (auto _ : state) {
        if (op == ONE_ANALYSIS) {
            timing->perform_timing_analysis();
            continue;
        }
        RUVE_OPT_SKEW skew(api);
        benchmark::DoNotOptimize(skew.compute_optimal_skews(0.3, true, op == ONE_PASS));
        passes = skew.get_last_pass_count();
    }
    if (op != ONE_ANALYSIS) {
        state.counters["passes"] = passes;
        state.counters["analyses"] = op == OPTIMAL_SKEWS ? passes : 0;  // one after every pass
    }
    tdc_get_accessories()->reset();
}

BENCHMARK_CAPTURE(BM_OptSkew, vga_lcd_f6_optimal_skews, "vga_lcd_k6.blif.gz", 6, 7000, OPTIMAL_SKEWS)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OptSkew, vga_lcd_f6_one_pass, "vga_lcd_k6.blif.gz", 6, 7000, ONE_PASS)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OptSkew, vga_lcd_f6_one_analysis, "vga_lcd_k6.blif.gz", 6, 7000, ONE_ANALYSIS)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
