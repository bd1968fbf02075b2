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
#include "suite/msg/msg.h"

#include "bench/bench_support.h"

namespace {

// vga_lcd_k6 placed and analysed with QoR statistics on; false after marking
// the benchmark skipped.
bool place_design(benchmark::State& state, BENCH_PLACED_DESIGN* design) {
    CFG_SCOPED_OVERRIDE qor("fsyn_dump_qor_stats", "on");
    if (!bench_place_design(state, "vga_lcd_k6.blif.gz", 6, design)) return false;
    if (!design->api->get_fsyn_qor_stat_mgr()) {
        state.SkipWithError("no QoR statistics");
        return false;
    }
    return true;
}

void BM_qor_begin_early_fsyn(benchmark::State& state) {
    BENCH_TEMP_CWD cwd;
    MSG_CAPTURE quiet;
    BENCH_PLACED_DESIGN design;
    if (!place_design(state, &design)) return;
    RUVE_QOR_STAT_MGR* mgr = design.api->get_fsyn_qor_stat_mgr();
    for (auto _ : state) mgr->begin_early_fsyn(false);
    if (!quiet.internal_errors().empty()) state.SkipWithError(quiet.internal_errors().front().condition.c_str());
}

void BM_run_stats_report(benchmark::State& state) {
    BENCH_TEMP_CWD cwd;
    MSG_CAPTURE quiet;
    BENCH_PLACED_DESIGN design;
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
