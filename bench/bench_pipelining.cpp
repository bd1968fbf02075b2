// Asynchronous-signal pipelining and user pipelining on vga_lcd_k6, placed
// outside the timed part.  The asynchronous cases first give the netlist the
// reset synchronizer of physopt_run --async-reset (family 6): the evaluation
// scan of the early flow (init_pass) and the execution of the late flow
// (do_iter over the kept reset: global demotion, the tree, the chain).  The
// user-pipelining case (family 46) puts 705 = 2 on every 16th register and
// times one do_iter.  Counters: asynchronous signals found and kept; stages,
// registers and register reach of the execution; grid size; registers
// inserted by user pipelining.
// Targets, each case in a process of its own (--benchmark_filter): the scan
// under 30 ms, the execution (17k destinations) under 300 ms, user
// pipelining under 50 ms.  The scan is linear in atoms plus fanouts; a tree
// stage costs O(nx x ny + destinations) and there are about max(nx, ny) / r
// stages; user pipelining is linear in atoms plus inserted registers.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_pipe_async.h"
#include "db/ruve/ruve_pipeline.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"

#include "bench/bench_support.h"

namespace {

struct FLOW_ACCESS : RUVE_EXPERT {
    static void set_running(RUVE_EXPERT* expert, e_fsyn_flow flow, bool on) {
        (expert->*(&FLOW_ACCESS::m_fsyn_flow_is_running))[flow] = on;
    }
};

void BM_PipeAsyncEvaluation(benchmark::State& state) {
    BENCH_CASE_NAMES names;
    MSG_CAPTURE quiet;
    BENCH_TEMP_CWD cwd;
    BENCH_PLACED_DESIGN design;
    if (!bench_place_vga_lcd_with_reset(state, &design)) return;
    // Internal errors of the case itself (the placement's own are not counted).
    const size_t errors_before = quiet.internal_errors().size();
    RUVE_API* api = design.api;
    RUVE_EXPERT* expert = api->get_fsyn_expert();
    FLOW_ACCESS::set_running(expert, LATE_FSYN_FLOW, false);
    FLOW_ACCESS::set_running(expert, FIT_EARLY_FSYN_FLOW, true);
    CFG_SCOPED_OVERRIDE skip("fsyn_pipe_async_skip_timing_checks", "on");
    for (auto _ : state) {
        state.PauseTiming();
        RUVE_PIPE_ASYNC::clear_process_state();
        RUVE_ALGORITHM_PARAMETERS parameters;
        RUVE_PIPE_ASYNC algo(api, &parameters);
        int np = -1, ni = -1, hci = -1;
        e_ALGO_BOOL icp = -1, restore = -1;
        double fom = -1.0;
        algo.init_algo(np, icp, fom, restore);
        state.ResumeTiming();
        algo.init_pass(0, ni, hci);
    }
    state.counters["kept"] = double(async_sources.size());
    state.counters["internal_errors"] = double(quiet.internal_errors().size() - errors_before);

    RUVE_PIPE_ASYNC::clear_process_state();
}

void BM_PipeAsyncExecution(benchmark::State& state) {
    BENCH_CASE_NAMES names;
    MSG_CAPTURE quiet;
    BENCH_TEMP_CWD cwd;
    BENCH_PLACED_DESIGN design;
    if (!bench_place_vga_lcd_with_reset(state, &design)) return;
    // Internal errors of the case itself (the placement's own are not counted).
    const size_t errors_before = quiet.internal_errors().size();
    RUVE_API* api = design.api;
    RUVE_EXPERT* expert = api->get_fsyn_expert();
    FLOW_ACCESS::set_running(expert, LATE_FSYN_FLOW, true);
    // The reset's buffer, as the evaluation keeps it.
    int buffer_id = -1, destinations = 0;
    for (CDB_ATOM_NODE* node : *design.compile->get_netlist())
        if (node && node->is_clkbuf() && node->get_instance_name() &&
            node->get_instance_name()->get_hpath_to_root() == "rst_n~sync~clkbuf") {
            buffer_id = node->get_id();
            destinations = node->get_output_term_by_type(DB_CLKBUF_OUT)->get_number_of_fanout();
        }
    if (buffer_id < 0) {
        state.SkipWithError("no reset buffer");
        return;
    }
    int stages = 0, registers = 0, reach = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RUVE_PIPE_ASYNC::clear_process_state();
        async_sources.insert(PIPE_ASYNC_OTERM{buffer_id, DB_CLKBUF_OUT});
        RUVE_ALGORITHM_PARAMETERS parameters;
        RUVE_PIPE_ASYNC algo(api, &parameters);
        int np = -1, ni = -1, hci = -1;
        e_ALGO_BOOL icp = -1, restore = -1;
        double fom = -1.0;
        algo.init_algo(np, icp, fom, restore);
        algo.init_pass(0, ni, hci);
        state.ResumeTiming();
        algo.do_iter();
        state.PauseTiming();
        stages = algo.get_pipe_stage();
        registers = algo.get_total_registers();
        reach = algo.get_pipeline_register_reach();
        algo.fini_algo();
        state.ResumeTiming();
    }
    state.counters["destinations"] = destinations;
    state.counters["stages"] = stages;
    state.counters["registers"] = registers;
    state.counters["reach"] = reach;
    state.counters["grid"] = api->get_fsyn_chip_map()->get_width();
    state.counters["internal_errors"] = double(quiet.internal_errors().size() - errors_before);

    RUVE_PIPE_ASYNC::clear_process_state();
}

void BM_UserPipelining(benchmark::State& state) {
    BENCH_CASE_NAMES names;
    MSG_CAPTURE quiet;
    BENCH_TEMP_CWD cwd;
    BENCH_PLACED_DESIGN design;
    if (!bench_place_design(state, "vga_lcd_k6.blif.gz", 46, &design)) return;
    // Internal errors of the case itself (the placement's own are not counted).
    const size_t errors_before = quiet.internal_errors().size();
    RUVE_API* api = design.api;
    FLOW_ACCESS::set_running(api->get_fsyn_expert(), LATE_FSYN_FLOW, true);
    int k = 0;
    for (CDB_ATOM_NODE* node : *design.compile->get_netlist())
        if (node && node->get_output_term_by_type(DB_REG_OUT) && node->get_instance_name() && k++ % 16 == 0)
            node->get_instance_name()->set_int_option(ACF_USER_PIPELINING, 2);
    int inserted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RUVE_ALGORITHM_PARAMETERS parameters;
        RUVE_PIPELINE algo(api, &parameters);
        state.ResumeTiming();
        inserted = algo.do_iter();
    }
    state.counters["registers"] = inserted;
    state.counters["internal_errors"] = double(quiet.internal_errors().size() - errors_before);

}

}  // namespace

BENCHMARK(BM_PipeAsyncEvaluation)->Unit(benchmark::kMillisecond)->Iterations(3);
// The two edits run once: a second run would work on the netlist the first left.
BENCHMARK(BM_PipeAsyncExecution)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_UserPipelining)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
