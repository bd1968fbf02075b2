// The expert on vga_lcd_k6 (family 6, about 41k atoms): building the
// environment with its expert (API, flow selection, chip map), the flow
// admission, and one TEST run through the run queue next to the same run
// made directly through the algorithm driver.  Expected under 300 ms, under
// 20 ms, and within 10 % of the direct run.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "db/ruve/ruve_algorithm_base.h"
#include "db/ruve/ruve_test.h"
#include "suite/msg/msg.h"

#include "bench/bench_support.h"

namespace {

// The queue's enable table, set as a family's selection would.
struct QUEUE_ACCESS : RUVE_EXPERT {
    static void enable(RUVE_EXPERT* e, int id) {
        (e->*(&QUEUE_ACCESS::m_algorithm_list))[id] = true;
        (e->*(&QUEUE_ACCESS::m_algorithm_inst_asgn_mask))[id] = 0;
    }
};

constexpr int k_test_algorithm = 5;  // "TEST" in the short-name table

void BM_env_and_expert_construction(benchmark::State& state) {
    BENCH_TEMP_CWD cwd;
    MSG_CAPTURE quiet;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = bench_import(state, "vga_lcd_k6.blif.gz", 6);
    if (!netlist) return;
    RUVE_HOST_COMPILE compile(6, netlist.release());
    for (auto _ : state) {
        RUVE_API* api = bench_engine_api(state, compile);
        if (!api) return;
        benchmark::DoNotOptimize(api);
        state.PauseTiming();
        compile.destroy_env();
        state.ResumeTiming();
    }
    if (!quiet.internal_errors().empty()) state.SkipWithError(quiet.internal_errors().front().condition.c_str());
}

void BM_check_if_fsyn_flow_can_be_run(benchmark::State& state) {
    BENCH_TEMP_CWD cwd;
    MSG_CAPTURE quiet;
    BENCH_PLACED_DESIGN design;
    if (!bench_place_design(state, "vga_lcd_k6.blif.gz", 6, &design)) return;
    RUVE_EXPERT* expert = design.api->get_fsyn_expert();
    for (auto _ : state) benchmark::DoNotOptimize(expert->check_if_fsyn_flow_can_be_run());
    if (!quiet.internal_errors().empty()) state.SkipWithError(quiet.internal_errors().front().condition.c_str());
}

// One TEST run with the empty parameter text through the run queue (the
// queue's statistics, mask and timing-mode handling around the driver).
void BM_run_flow_one_test(benchmark::State& state) {
    BENCH_TEMP_CWD cwd;
    MSG_CAPTURE quiet;
    BENCH_PLACED_DESIGN design;
    if (!bench_place_design(state, "vga_lcd_k6.blif.gz", 6, &design)) return;
    RUVE_EXPERT* expert = design.api->get_fsyn_expert();
    expert->set_fsyn_running(LATE_FSYN_FLOW, true);
    QUEUE_ACCESS::enable(expert, k_test_algorithm);
    for (auto _ : state) {
        expert->insert_algorithm(k_test_algorithm, "");
        expert->run_flow();
    }
    if (!quiet.internal_errors().empty()) state.SkipWithError(quiet.internal_errors().front().condition.c_str());
}

// The same run made directly through the algorithm driver, the reference.
void BM_test_work_direct(benchmark::State& state) {
    BENCH_TEMP_CWD cwd;
    MSG_CAPTURE quiet;
    BENCH_PLACED_DESIGN design;
    if (!bench_place_design(state, "vga_lcd_k6.blif.gz", 6, &design)) return;
    design.api->get_fsyn_expert()->set_fsyn_running(LATE_FSYN_FLOW, true);
    RUVE_ALGORITHM_PARAMETERS parameters;
    for (auto _ : state) {
        RUVE_TEST algorithm(design.api, &parameters);
        benchmark::DoNotOptimize(algorithm.work());
    }
    if (!quiet.internal_errors().empty()) state.SkipWithError(quiet.internal_errors().front().condition.c_str());
}

BENCHMARK(BM_env_and_expert_construction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_check_if_fsyn_flow_can_be_run)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_run_flow_one_test)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_test_work_direct)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
