// The retiming lower bound of the figure of merit on vga_lcd_k6 (family 6,
// 17k registers) with the unit-delay preset at P = 7000 ps: every register's
// clock edge skewed pass by pass with an analysis after each pass, then every
// delay put back.  Counters: the passes and analyses of one call.
#include <benchmark/benchmark.h>

#include <memory>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_timing.h"
#include "host/ruve_host_compile.h"
#include "suite/cdb/cdb.h"
#include "suite/tdb/tdb.h"

#include "bench/bench_support.h"

namespace {

void BM_RetimingLbFom(benchmark::State& state, const char* file, int family, int period) {
    TDC_ACCESSORIES* accessories = tdc_get_accessories();
    accessories->reset();
    accessories->set_delay_model(TDC_DELAY_MODEL::unit_delay());
    accessories->get_clock_requirements().set_default_period(period);
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = bench_import(state, file, family);
    if (!netlist) return;
    RUVE_HOST_COMPILE compile(family, netlist.release());
    RUVE_API* api = bench_engine_api(state, compile);
    if (!api) return;
    RUVE_TIMING* timing = api->get_fsyn_timing();
    timing->refresh_tdb_netlist(false, true);
    timing->perform_timing_analysis();
    unsigned long analyses = 0;
    int figure = 0;
    for (auto _ : state) {
        const unsigned long before = accessories->get_analysis_count();
        figure = timing->get_retiming_lb_fom();
        analyses = accessories->get_analysis_count() - before;
        benchmark::DoNotOptimize(figure);
    }
    // The last analysis puts the starting delays back; the others are passes.
    state.counters["analyses"] = static_cast<double>(analyses);
    state.counters["passes"] = static_cast<double>(analyses > 0 ? analyses - 1 : 0);
    state.counters["fom"] = figure;
    accessories->reset();
}

BENCHMARK_CAPTURE(BM_RetimingLbFom, vga_lcd_k6_family6_p7000, "vga_lcd_k6.blif.gz", 6, 7000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
