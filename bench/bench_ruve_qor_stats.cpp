// The statistics on vga_lcd_k6 (family 6, about 41k atoms), placed by the
// stand-in placer and analysed by the host: the early-flow begin of the QoR
// statistics with its node census (two host don't-touch questions per atom
// and the slack ratio of every fanout connection), expected under 60 ms, and
// the run-statistics report of a flow of 20 runs.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "db/ruve/ruve_qor_stats.h"
#include "db/ruve/ruve_stats.h"
#include "host/ruve_host_env.h"
#include "host/ruve_host_place.h"
#include "suite/cfg/cfg.h"
#include "suite/msg/msg.h"

#include "bench/bench_support.h"

namespace {

struct PLACED_DESIGN {
    std::unique_ptr<RUVE_HOST_COMPILE> compile;
    RUVE_API* api = nullptr;
};

// vga_lcd_k6 placed and analysed with QoR statistics on; false after marking
// the benchmark skipped.
bool place_design(benchmark::State& state, PLACED_DESIGN* design) {
    const int family = 6;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = bench_import(state, "vga_lcd_k6.blif.gz", family);
    if (!netlist) return false;
    RUVE_HOST_PLACER placer(family, netlist.get());
    std::string error;
    const int grid = placer.pack(nullptr, &error) ? placer.size_grid(0, &error) : 0;
    if (grid == 0) {
        state.SkipWithError(error.c_str());
        return false;
    }
    design->compile.reset(new RUVE_HOST_COMPILE(family, netlist.release(), grid));
    {
        CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", "on");
        CFG_SCOPED_OVERRIDE qor("fsyn_dump_qor_stats", "on");
        design->api = bench_engine_api(state, *design->compile);
    }
    if (!design->api) return false;
    if (!design->api->get_fsyn_qor_stat_mgr()) {
        state.SkipWithError("no QoR statistics");
        return false;
    }
    if (!placer.place(&error) || !placer.hand_over(design->compile->get_env(), &error)) {
        state.SkipWithError(error.c_str());
        return false;
    }
    design->api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f, false,
                                                                                         false, false);
    return true;
}

void BM_qor_begin_early_fsyn(benchmark::State& state) {
    BENCH_TEMP_CWD cwd;
    MSG_CAPTURE quiet;
    PLACED_DESIGN design;
    if (!place_design(state, &design)) return;
    RUVE_QOR_STAT_MGR* mgr = design.api->get_fsyn_qor_stat_mgr();
    for (auto _ : state) mgr->begin_early_fsyn(false);
    if (!quiet.internal_errors().empty()) state.SkipWithError(quiet.internal_errors().front().condition.c_str());
}

void BM_run_stats_report(benchmark::State& state) {
    BENCH_TEMP_CWD cwd;
    MSG_CAPTURE quiet;
    PLACED_DESIGN design;
    if (!place_design(state, &design)) return;
    RUVE_STATS_MGR* mgr = design.api->get_fsyn_stats_mgr();
    for (int i = 0; i < 20; ++i) {
        mgr->start_algo_stats("TEST");
        mgr->end_algo_stats();
    }
    for (auto _ : state) mgr->output_fsyn_stats();
    if (!quiet.internal_errors().empty()) state.SkipWithError(quiet.internal_errors().front().condition.c_str());
}

}  // namespace

BENCHMARK(BM_qor_begin_early_fsyn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_run_stats_report)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
