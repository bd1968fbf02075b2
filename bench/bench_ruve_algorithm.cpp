// The algorithm driver on vga_lcd_k6 (family 27, about 41k atoms), placed by
// the stand-in placer and analysed by the host: a TEST run with the empty
// parameter text (one state saved to disk, two figures of merit, one
// discard), the figure of merit alone (every input term of the netlist) and
// the slack-ratio threshold of the most critical tenth (T log T in the terms).
// Expected under 500 ms, 15 ms and 20 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "db/ruve/ruve_algorithm_base.h"
#include "db/ruve/ruve_test.h"
#include "suite/msg/msg.h"

#include "bench/bench_support.h"

namespace {

// The base class as it is.
class PLAIN : public RUVE_ALGORITHM_BASE {
public:
    explicit PLAIN(RUVE_API* api) : RUVE_ALGORITHM_BASE(api, nullptr) {}
};

// vga_lcd_k6 placed and analysed, the late flow running; false after
// marking the benchmark skipped.
bool place_design(benchmark::State& state, BENCH_PLACED_DESIGN* design) {
    if (!bench_place_design(state, "vga_lcd_k6.blif.gz", 27, design)) return false;
    design->api->get_fsyn_expert()->set_fsyn_running(LATE_FSYN_FLOW, true);
    return true;
}

void BM_test_algorithm_run(benchmark::State& state) {
    BENCH_TEMP_CWD cwd;
    MSG_CAPTURE quiet;
    BENCH_PLACED_DESIGN design;
    if (!place_design(state, &design)) return;
    RUVE_ALGORITHM_PARAMETERS parameters;
    for (auto _ : state) {
        RUVE_TEST algorithm(design.api, &parameters);
        benchmark::DoNotOptimize(algorithm.work());
    }
    if (!quiet.internal_errors().empty()) state.SkipWithError(quiet.internal_errors().front().condition.c_str());
}

void BM_evaluate_netlist(benchmark::State& state) {
    BENCH_TEMP_CWD cwd;
    MSG_CAPTURE quiet;
    BENCH_PLACED_DESIGN design;
    if (!place_design(state, &design)) return;
    PLAIN algorithm(design.api);
    for (auto _ : state) benchmark::DoNotOptimize(algorithm.evaluate_netlist());
    if (!quiet.internal_errors().empty()) state.SkipWithError(quiet.internal_errors().front().condition.c_str());
}

void BM_slack_ratio_threshold(benchmark::State& state) {
    BENCH_TEMP_CWD cwd;
    MSG_CAPTURE quiet;
    BENCH_PLACED_DESIGN design;
    if (!place_design(state, &design)) return;
    PLAIN algorithm(design.api);
    for (auto _ : state) benchmark::DoNotOptimize(algorithm.calculate_slack_ratio_threshold(0.1));
    if (!quiet.internal_errors().empty()) state.SkipWithError(quiet.internal_errors().front().condition.c_str());
}

BENCHMARK(BM_test_algorithm_run)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_evaluate_netlist)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_slack_ratio_threshold)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
