// The skew-driven retiming (family 6, unit-delay preset): vga_lcd_k6 at
// 6000 ps (below its retiming bound of 7 levels, so every iteration has
// work), and elliptic (9000 ps) and sha1 (17000 ps) beside it to show the
// growth.  Import, placement and the first analysis lie outside the timed
// part.
//   one_iteration: one iteration with its parts timed apart: the skew
//     computation (counter skew_ms, aim 1 s on vga_lcd) and the rest
//     (critical set, register list, moves, commits; counter rest_ms, aim
//     100 ms on vga_lcd).
//   work: a run with the default parameters (aim 60 s on vga_lcd).
// Counters: iterations, moves tried and committed, mobility reductions, the
// FF->FF unit-delay depth before and after.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <string>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_opt_skew.h"
#include "db/ruve/ruve_rtm.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cfg/cfg.h"
#include "suite/msg/msg.h"
#include "suite/sim/sim_depth.h"
#include "suite/tdb/tdb.h"

#include "bench/bench_support.h"

namespace {

// Marks the late flow (4) running, as when the fitter calls the engine after
// placement.
struct LATE_FLOW : RUVE_EXPERT {
    static void set(RUVE_EXPERT* expert) {
        if (expert) (expert->*(&LATE_FLOW::m_fsyn_flow_is_running))[LATE_FSYN_FLOW] = true;
    }
};

// The algorithm counting its iterations.
class COUNTING_RTM : public RUVE_RTM {
public:
    using RUVE_RTM::RUVE_RTM;
    int do_iter() override {
        ++iterations;
        return RUVE_RTM::do_iter();
    }
    int iterations = 0;
};

enum RTM_RUN { ONE_ITERATION, WHOLE_RUN };

double milliseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_Rtm(benchmark::State& state, const char* file, int period, RTM_RUN run) {
    BENCH_CASE_NAMES names;
    MSG_CAPTURE quiet;
    BENCH_TEMP_CWD cwd;
    tdc_get_accessories()->reset();
    tdc_get_accessories()->set_delay_model(TDC_DELAY_MODEL::unit_delay());
    tdc_get_accessories()->get_clock_requirements().set_default_period(period);
    BENCH_PLACED_DESIGN design;
    if (!bench_place_design(state, file, 6, &design)) return;
    RUVE_API* api = design.api;
    LATE_FLOW::set(api->get_fsyn_expert());
    CDB_ATOM_NETLIST* netlist = design.compile->get_netlist();
    const std::optional<SIM_UNIT_DELAY_DEPTH> before = sim_unit_delay_depth(*netlist);
    CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", "on");
    RUVE_ALGORITHM_PARAMETERS parameters;
    COUNTING_RTM rtm(api, &parameters);
    double skew_ms = 0.0, rest_ms = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        api->get_fsyn_timing()->refresh_tdb_netlist(false, true);
        api->get_fsyn_timing()->perform_timing_analysis();
        state.ResumeTiming();
        if (run == WHOLE_RUN) {
            rtm.work();
            continue;
        }
        // do_iter's steps, the skew computation timed on its own.
        CDB_ATOM_OTERM::set_run_active(true);
        auto start = std::chrono::steady_clock::now();
        rtm.init_iter();
        rtm.build_set_of_critical_nodes();
        rest_ms = milliseconds_since(start);
        start = std::chrono::steady_clock::now();
        rtm.m_opt_skew->compute_optimal_skews(rtm.get_slack_ratio_threshold(), true, false);
        skew_ms = milliseconds_since(start);
        start = std::chrono::steady_clock::now();
        rtm.m_opt_skew->build_priority_queue(rtm.get_slack_ratio_threshold());
        RUVE_RTM_REG_LIST list;
        rtm.build_list_of_registers_from_queue(&list);
        benchmark::DoNotOptimize(rtm.retime_registers(&list) + rtm.end_of_iter_operations());
        rtm.free_list_of_registers_to_retime(&list);
        rest_ms += milliseconds_since(start);
        rtm.iterations = 1;
        CDB_ATOM_OTERM::set_run_active(false);
    }
    std::string depth_error;
    const std::optional<SIM_UNIT_DELAY_DEPTH> after = sim_unit_delay_depth(*netlist, &depth_error);
    if (!after) fprintf(stderr, "DEPTH ERROR %s\n", depth_error.c_str());
    if (run == ONE_ITERATION) {
        state.counters["skew_ms"] = skew_ms;
        state.counters["rest_ms"] = rest_ms;
    }
    state.counters["iterations"] = rtm.iterations;
    state.counters["moves_tried"] = static_cast<double>(rtm.m_moves_tried);
    state.counters["moves_committed"] = static_cast<double>(rtm.m_moves_committed);
    state.counters["mobility_reductions"] = static_cast<double>(rtm.m_mobility_reductions);
    state.counters["depth_before"] = before ? before->ff_to_ff : -1;
    state.counters["depth_after"] = after ? after->ff_to_ff : -1;
    tdc_get_accessories()->reset();
}

BENCHMARK_CAPTURE(BM_Rtm, vga_lcd_one_iteration, "vga_lcd_k6.blif.gz", 6000, ONE_ITERATION)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Rtm, vga_lcd_work, "vga_lcd_k6.blif.gz", 6000, WHOLE_RUN)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Rtm, elliptic_one_iteration, "mcnc_elliptic_k6.blif.gz", 9000, ONE_ITERATION)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Rtm, elliptic_work, "mcnc_elliptic_k6.blif.gz", 9000, WHOLE_RUN)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Rtm, sha1_one_iteration, "sha1_k6.blif.gz", 17000, ONE_ITERATION)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Rtm, sha1_work, "sha1_k6.blif.gz", 17000, WHOLE_RUN)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
