// Register retiming on 4-LUT netlists (family 12, unit-delay preset, period
// 8000 ps), imported and placed outside the timed part: a whole run with the
// default parameters on frisc and on "frisc x7" (seven copies of frisc with
// prefixed nets, their inputs and outputs apart, one shared clock), one
// backward iteration apart from the driver's refresh (each repetition from
// the placed netlist again), and a skew-mode run.
// Counters: iterations and pushes (operations) of the run, the FF->FF
// unit-delay depth before and after, the registers after, and the published
// retiming bound of frisc (8 levels) to compare the depth with.
// Expected: frisc under 3 s, frisc x7 under 30 s (about seven times frisc:
// the ratio is printed); one iteration under 15 ms and 100 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_retiming_ksm.h"
#include "db/ruve/ruve_retiming_szr_style.h"
#include "db/ruve/ruve_timing.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_place.h"
#include "suite/blif/blif.h"
#include "suite/blif/blif_import.h"
#include "suite/cfg/cfg.h"
#include "suite/cdb/cdb.h"
#include "suite/msg/msg.h"
#include "suite/sim/sim.h"
#include "suite/sim/sim_depth.h"
#include "suite/tdb/tdb.h"

#include "bench/bench_support.h"

namespace {

const int FAMILY = 12;
const int PERIOD = 8000;
const int PUBLISHED_BOUND = 8;

// The BLIF text of `copies` copies of the model, every net but the latch
// clocks prefixed "c<k>_".
std::string replicated_text(const BLIF_MODEL& model, int copies) {
    std::set<int> clocks;
    for (const BLIF_LATCH& latch : model.latches)
        if (latch.control >= 0) clocks.insert(latch.control);
    auto net = [&model, &clocks](int index, int copy) {
        const std::string& name = model.nets[static_cast<size_t>(index)].name;
        return clocks.count(index) ? name : "c" + std::to_string(copy) + "_" + name;
    };
    std::ostringstream out;
    out << ".model " << model.name << "_x" << copies << "\n.inputs";
    for (int clock : clocks) out << " " << model.nets[static_cast<size_t>(clock)].name;
    for (int copy = 0; copy < copies; ++copy)
        for (int input : model.inputs)
            if (!clocks.count(input)) out << " " << net(input, copy);
    out << "\n.outputs";
    for (int copy = 0; copy < copies; ++copy)
        for (int output : model.outputs) out << " " << net(output, copy);
    out << "\n";
    for (int copy = 0; copy < copies; ++copy) {
        for (const BLIF_NAMES& names : model.names) {
            out << ".names";
            for (int input : names.inputs) out << " " << net(input, copy);
            out << " " << net(names.output, copy) << "\n";
            for (const BLIF_CUBE& cube : names.cubes) {
                for (size_t k = 0; k < names.inputs.size(); ++k)
                    out << (((cube.care >> k) & 1u) == 0 ? '-' : (((cube.value >> k) & 1u) != 0 ? '1' : '0'));
                out << (names.inputs.empty() ? "" : " ") << (names.onset ? "1" : "0") << "\n";
            }
        }
        for (const BLIF_LATCH& latch : model.latches) {
            out << ".latch " << net(latch.input, copy) << " " << net(latch.output, copy);
            if (latch.control >= 0) out << " re " << model.nets[static_cast<size_t>(latch.control)].name;
            out << " " << latch.init << "\n";
        }
    }
    out << ".end\n";
    return out.str();
}

// frisc, or frisc x `copies`, imported for `family`; null after skipping.
std::unique_ptr<CDB_ATOM_NETLIST> import_frisc(benchmark::State& state, int copies, int family = FAMILY) {
    const std::string path = bench_path("mcnc_frisc_k4.blif.gz");
    if (path.empty()) {
        state.SkipWithError("mcnc_frisc_k4.blif.gz not found (set PHYSOPT_BENCH_DIR)");
        return nullptr;
    }
    BLIF_ERROR error;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist;
    if (copies == 1) {
        netlist = blif_import_file(path, family, &error);
    } else {
        std::unique_ptr<BLIF_DESIGN> design = blif_read_file(path, BLIF_READ_OPTIONS(), &error);
        std::unique_ptr<BLIF_DESIGN> copied =
            design ? blif_read_text(replicated_text(design->models.front(), copies), "frisc_x.blif",
                                    BLIF_READ_OPTIONS(), &error)
                   : nullptr;
        if (copied) netlist = blif_import_design(*copied, family, &error);
    }
    if (!netlist) state.SkipWithError(error.to_string().c_str());
    return netlist;
}

enum RUN { WHOLE_RUN, ONE_BACKWARD_ITERATION };

// Seconds of the default whole runs on frisc and on frisc x7 (0 until run),
// for the ratio the x7 case prints.
double work_seconds[2] = {0.0, 0.0};

// Marks the late flow (4) running, as when the fitter calls the engine after
// placement.
struct LATE_FLOW_RUNNING : RUVE_EXPERT {
    static void set(RUVE_EXPERT* expert) {
        if (expert) (expert->*(&LATE_FLOW_RUNNING::m_fsyn_flow_is_running))[LATE_FSYN_FLOW] = true;
    }
};

// The family-12 leaf counting its iterations and their operations.
class COUNTING_RETIMING : public RUVE_RETIMING_SZR_STYLE {
public:
    COUNTING_RETIMING(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : RUVE_RETIMING_SZR_STYLE(api, parameters) {}
    int do_iter() override {
        const int made = RUVE_RETIMING_SZR_STYLE::do_iter();
        ++iterations;
        operations += made;
        return made;
    }
    int iterations = 0;
    int operations = 0;
};

void BM_Retiming(benchmark::State& state, int copies, const char* parameters_text, RUN run) {
    MSG_CAPTURE quiet;
    BENCH_TEMP_CWD cwd;
    tdc_get_accessories()->reset();
    tdc_get_accessories()->set_delay_model(TDC_DELAY_MODEL::unit_delay());
    tdc_get_accessories()->get_clock_requirements().set_default_period(PERIOD);
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = import_frisc(state, copies);
    if (!netlist) return;
    std::string error;
    RUVE_HOST_PLACER sizing(FAMILY, netlist.get());
    const int grid = sizing.pack(nullptr, &error) ? sizing.size_grid(0, &error) : 0;
    if (grid == 0) {
        state.SkipWithError(error.c_str());
        return;
    }
    RUVE_HOST_COMPILE compile(FAMILY, netlist.release(), grid);
    RUVE_API* api = nullptr;
    {
        // The host analyses timing with the unit-delay preset after every
        // iteration (no experimental estimate of the new connections).
        CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", "on");
        api = bench_engine_api(state, compile);
    }
    if (!api) return;
    LATE_FLOW_RUNNING::set(api->get_fsyn_expert());
    RUVE_HOST_PLACER placer(FAMILY, compile.get_netlist());
    if (!placer.pack(nullptr, &error) || !placer.place(&error) ||
        !placer.hand_over(static_cast<RUVE_HOST_ENV*>(api->get_ruve_env()), &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::optional<SIM_UNIT_DELAY_DEPTH> before = sim_unit_delay_depth(*compile.get_netlist());
    int operations = 0;
    int iterations = 0;
    // One iteration starts from the placed netlist every repetition: the
    // state saved here is restored (and saved again) before each but the
    // first, outside the timed part, so that every repetition does the same
    // work.
    int placed_state = run == ONE_BACKWARD_ITERATION ? api->save_netlist() : -1;
    bool first = true;
    for (auto _ : state) {
        state.PauseTiming();
        if (placed_state >= 0 && !first) {
            api->restore_netlist(placed_state);
            placed_state = api->save_netlist();
        }
        first = false;
        api->get_fsyn_timing()->refresh_tdb_netlist(false, true);
        api->get_fsyn_timing()->perform_timing_analysis();
        RUVE_ALGORITHM_PARAMETERS parameters;
        parameters.read_parameters_from_string(parameters_text);
        COUNTING_RETIMING retiming(api, &parameters);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (run == WHOLE_RUN) {
            retiming.work();
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (parameters_text[0] == '\0') work_seconds[copies == 1 ? 0 : 1] = seconds;
        } else {
            int ni = -1, hci = -1;
            retiming.init_pass(0, ni, hci);
            retiming.do_iter();
        }
        operations = retiming.operations;
        iterations = retiming.iterations;
    }
    if (placed_state >= 0) api->discard_netlist(placed_state);
    const std::optional<SIM_UNIT_DELAY_DEPTH> after = sim_unit_delay_depth(*compile.get_netlist());
    state.counters["iterations"] = iterations;
    state.counters["pushes"] = operations;
    state.counters["depth_before"] = before ? before->ff_to_ff : -1;
    state.counters["depth_after"] = after ? after->ff_to_ff : -1;
    state.counters["registers_after"] = static_cast<double>(sim_count_atoms(*compile.get_netlist()).registers);
    state.counters["published_bound"] = PUBLISHED_BOUND;
    if (run == WHOLE_RUN && copies > 1 && parameters_text[0] == '\0' && work_seconds[0] > 0.0) {
        state.counters["x7_over_x1"] = work_seconds[1] / work_seconds[0];
        std::printf("frisc x%d / frisc work time: %.2f\n", copies, work_seconds[1] / work_seconds[0]);
    }
    tdc_get_accessories()->reset();
}

BENCHMARK_CAPTURE(BM_Retiming, frisc_work, 1, "", WHOLE_RUN)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Retiming, frisc_x7_work, 7, "", WHOLE_RUN)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Retiming, frisc_one_backward_iteration, 1, "", ONE_BACKWARD_ITERATION)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Retiming, frisc_x7_one_backward_iteration, 7, "", ONE_BACKWARD_ITERATION)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Retiming, frisc_skew_mode, 1, "SKEW_RTM=1:NP=1:NI=5:HCI=5:NO_LB=1", WHOLE_RUN)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// ---- Family 51 (kesmin cells with embedded registers) ----
// The same cases on frisc and frisc x7 imported for family 51, whose engine
// runs no late flow: the run is marked as the post-clustering flow (2), where
// the host puts `--retime`.  Same counters, plus the internal errors seen.
// Targets as for family 12: one backward iteration under 15 ms (frisc) and
// 100 ms (frisc x7), the default run under 3 s and 30 s.

const int KSM_FAMILY = 51;
double ksm_work_seconds[2] = {0.0, 0.0};

struct POST_CLUSTERING_FLOW_RUNNING : RUVE_EXPERT {
    static void set(RUVE_EXPERT* expert) {
        if (expert) (expert->*(&POST_CLUSTERING_FLOW_RUNNING::m_fsyn_flow_is_running))[POST_CLUSTERING_FSYN_FLOW] = true;
    }
};

class COUNTING_KSM_RETIMING : public RUVE_RETIMING_KSM {
public:
    COUNTING_KSM_RETIMING(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : RUVE_RETIMING_KSM(api, parameters) {}
    int do_iter() override {
        const int made = RUVE_RETIMING_KSM::do_iter();
        ++iterations;
        operations += made;
        return made;
    }
    int iterations = 0;
    int operations = 0;
};

void BM_RetimingKesmin(benchmark::State& state, int copies, RUN run) {
    MSG_CAPTURE quiet;
    BENCH_TEMP_CWD cwd;
    tdc_get_accessories()->reset();
    tdc_get_accessories()->set_delay_model(TDC_DELAY_MODEL::unit_delay());
    tdc_get_accessories()->get_clock_requirements().set_default_period(PERIOD);
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = import_frisc(state, copies, KSM_FAMILY);
    if (!netlist) return;
    std::string error;
    RUVE_HOST_PLACER sizing(KSM_FAMILY, netlist.get());
    const int grid = sizing.pack(nullptr, &error) ? sizing.size_grid(0, &error) : 0;
    if (grid == 0) {
        state.SkipWithError(error.c_str());
        return;
    }
    RUVE_HOST_COMPILE compile(KSM_FAMILY, netlist.release(), grid);
    RUVE_API* api = bench_engine_api(state, compile);
    if (!api) return;
    POST_CLUSTERING_FLOW_RUNNING::set(api->get_fsyn_expert());
    RUVE_HOST_PLACER placer(KSM_FAMILY, compile.get_netlist());
    if (!placer.pack(nullptr, &error) || !placer.place(&error) ||
        !placer.hand_over(static_cast<RUVE_HOST_ENV*>(api->get_ruve_env()), &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::optional<SIM_UNIT_DELAY_DEPTH> before = sim_unit_delay_depth(*compile.get_netlist());
    int operations = 0;
    int iterations = 0;
    int placed_state = run == ONE_BACKWARD_ITERATION ? api->save_netlist() : -1;
    bool first = true;
    for (auto _ : state) {
        state.PauseTiming();
        if (placed_state >= 0 && !first) {
            api->restore_netlist(placed_state);
            placed_state = api->save_netlist();
        }
        first = false;
        api->get_fsyn_timing()->refresh_tdb_netlist(false, true);
        api->get_fsyn_timing()->perform_timing_analysis();
        RUVE_ALGORITHM_PARAMETERS parameters;
        COUNTING_KSM_RETIMING retiming(api, &parameters);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (run == WHOLE_RUN) {
            retiming.work();
            ksm_work_seconds[copies == 1 ? 0 : 1] =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        } else {
            int ni = -1, hci = -1;
            retiming.init_pass(0, ni, hci);
            retiming.do_iter();
        }
        operations = retiming.operations;
        iterations = retiming.iterations;
    }
    if (placed_state >= 0) api->discard_netlist(placed_state);
    const std::optional<SIM_UNIT_DELAY_DEPTH> after = sim_unit_delay_depth(*compile.get_netlist());
    state.counters["iterations"] = iterations;
    state.counters["pushes"] = operations;
    state.counters["depth_before"] = before ? before->ff_to_ff : -1;
    state.counters["depth_after"] = after ? after->ff_to_ff : -1;
    state.counters["registers_after"] = static_cast<double>(sim_count_atoms(*compile.get_netlist()).registers);
    state.counters["published_bound"] = PUBLISHED_BOUND;
    state.counters["internal_errors"] = static_cast<double>(quiet.internal_errors().size());
    if (run == WHOLE_RUN && copies > 1 && ksm_work_seconds[0] > 0.0) {
        state.counters["x7_over_x1"] = ksm_work_seconds[1] / ksm_work_seconds[0];
        std::printf("family 51: frisc x%d / frisc work time: %.2f\n", copies, ksm_work_seconds[1] / ksm_work_seconds[0]);
    }
    tdc_get_accessories()->reset();
}

BENCHMARK_CAPTURE(BM_RetimingKesmin, frisc_work, 1, WHOLE_RUN)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_RetimingKesmin, frisc_x7_work, 7, WHOLE_RUN)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_RetimingKesmin, frisc_one_backward_iteration, 1, ONE_BACKWARD_ITERATION)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RetimingKesmin, frisc_x7_one_backward_iteration, 7, ONE_BACKWARD_ITERATION)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
