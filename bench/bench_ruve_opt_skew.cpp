// The skew optimiser on vga_lcd_k6 (family 6, unit-delay preset, period
// 7000 ps for every clock): compute_optimal_skews(0.3, true, false) of a
// fresh optimiser; the same with single_pass (set-up, one balancing pass and
// the restoring pass, no analysis: an upper bound of one pass's own work);
// and one analysis alone.
// Counters: passes and analyses of one computation; for the full
// computation also the mean time of one analysis (analysis_ms) and the
// optimiser's own work per pass (pass_ms_excluding_analysis: the whole call,
// set-up and restore included, less its analyses, divided by its passes),
// which is expected below 20 ms.  Both counters are processor time, so that
// they hold on a loaded machine too.
#include <benchmark/benchmark.h>

#include <ctime>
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
    if (op != ONE_ANALYSIS) {
        // One computation outside the timed part: the first ratio queries
        // after a timing-netlist build fill the analyser's connection index,
        // a cost of the timing set-up rather than of the optimiser.
        RUVE_OPT_SKEW warm_up(api);
        warm_up.compute_optimal_skews(0.3, true, op == ONE_PASS);
    }
    int passes = 0;
    double own_seconds = 0.0;
    double analysis_seconds = 0.0;
    long long total_passes = 0;
    for (auto _ : state) {
        if (op == ONE_ANALYSIS) {
            timing->perform_timing_analysis();
            continue;
        }
        const std::clock_t start = std::clock();
        RUVE_OPT_SKEW skew(api);
        benchmark::DoNotOptimize(skew.compute_optimal_skews(0.3, true, op == ONE_PASS));
        const double call = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        passes = skew.get_last_pass_count();
        total_passes += passes;
        analysis_seconds += skew.get_last_analysis_seconds();
        own_seconds += call - skew.get_last_analysis_seconds();
    }
    if (op != ONE_ANALYSIS) {
        state.counters["passes"] = passes;
        state.counters["analyses"] = op == OPTIMAL_SKEWS ? passes : 0;  // one after every pass
    }
    if (op == OPTIMAL_SKEWS && total_passes > 0) {
        state.counters["analysis_ms"] = 1000.0 * analysis_seconds / static_cast<double>(total_passes);
        state.counters["pass_ms_excluding_analysis"] = 1000.0 * own_seconds / static_cast<double>(total_passes);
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
