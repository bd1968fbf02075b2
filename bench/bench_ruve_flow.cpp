// The flows on a placed benchmark netlist (vga_lcd_k6, family 6): the
// canonical weighted slack-ratio move, the instance-assignment gate over
// every output with an active manager, a late flow with nothing queued (and
// its timing work step by step),
// the delay file of a routed compile, and the whole compile of
// physopt_run --compile --back-annotate with the sweeper and save/restore
// items.  The import happens once per benchmark; building and placing the
// compile are outside the timed part where a benchmark times one call.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_inst_asgn_mgr.h"
#include "db/ruve/ruve_timing.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_flow_options.h"
#include "host/ruve_host_route.h"
#include "host/ruve_host_sweep.h"
#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cfg/cfg.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"

#include "bench/bench_support.h"

namespace {

// CPU milliseconds of the calling thread since construction or the previous
// lap (the machine may be shared: wall time would count the waits).
class BENCH_STOPWATCH {
public:
    double lap_ms() {
        const double now = thread_cpu_ms();
        const double ms = now - m_last;
        m_last = now;
        return ms;
    }

private:
    static double thread_cpu_ms() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    }
    double m_last = thread_cpu_ms();
};

const char* const k_file = "vga_lcd_k6.blif.gz";
const int k_family = 6;

// The netlist's bytes, imported once.
std::string netlist_bytes(benchmark::State& state) {
    std::unique_ptr<CDB_ATOM_NETLIST> imported = bench_import(state, k_file, k_family);
    if (!imported) return std::string();
    std::ostringstream saved;
    std::string error;
    if (!cdb_save_netlist(*imported, saved, &error)) state.SkipWithError(error.c_str());
    return saved.str();
}

// A placed compile of a copy of the netlist (null, the benchmark skipped,
// when it cannot be made).  `before_engine` runs on the loaded netlist
// before the engine exists.
std::unique_ptr<RUVE_HOST_COMPILE> placed_compile(benchmark::State& state, const std::string& bytes,
                                                  void (*before_engine)(CDB_ATOM_NETLIST*) = nullptr) {
    std::istringstream in(bytes);
    std::string error;
    std::unique_ptr<CDB_ATOM_NETLIST> copy = cdb_load_netlist(in, k_file, &error);
    if (copy && before_engine) before_engine(copy.get());
    std::unique_ptr<RUVE_HOST_COMPILE> compile =
        copy ? ruve_host_create_placed_compile(k_family, std::move(copy), 0, 1, &error) : nullptr;
    if (!compile || !ruve_host_engine_api(*compile)) {
        state.SkipWithError(error.empty() ? "no engine for the family" : error.c_str());
        return nullptr;
    }
    return compile;
}

// A placed compile of a copy of the netlist in a temporary working
// directory, its messages kept quiet; `compile` is null (the benchmark
// skipped) when it cannot be made.
struct PLACED_FLOW_BENCH {
    explicit PLACED_FLOW_BENCH(benchmark::State& state, void (*before_engine)(CDB_ATOM_NETLIST*) = nullptr) {
        const std::string bytes = netlist_bytes(state);
        if (!bytes.empty()) compile = placed_compile(state, bytes, before_engine);
    }
    MSG_CAPTURE quiet;
    BENCH_TEMP_CWD cwd;
    std::unique_ptr<RUVE_HOST_COMPILE> compile;
};

void BM_weighted_avg_sr_diff(benchmark::State& state) {
    PLACED_FLOW_BENCH bench(state);
    if (!bench.compile) return;
    RUVE_HOST_COMPILE* compile = bench.compile.get();
    RUVE_API* api = ruve_host_engine_api(*compile);
    RUVE_TIMING* timing = api->get_fsyn_timing();
    timing->refresh_tdb_netlist(true, true);
    timing->perform_timing_analysis();
    RUVE_ITERM_SLACK_RATIO_TABLE table;
    api->populate_weighted_avg_sr_diff_hash(table);
    double d = 0.0;
    for (auto _ : state) benchmark::DoNotOptimize(d = api->get_weighted_avg_sr_diff(table));
    state.counters["terms"] = static_cast<double>(table.size());
}

// Retiming (setting 701) on the instance of the first register output: the
// manager is active and every other output is gated.
void assign_first_register(CDB_ATOM_NETLIST* netlist) {
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
        CDB_ATOM_OTERM* oterm = (*it)->get_output_term_by_type(DB_REG_OUT, 0);
        if (!oterm || !oterm->get_instance_name()) continue;
        oterm->get_instance_name()->set_bool_option(ACF_REGISTER_RETIMING, true);
        return;
    }
}

void BM_is_operation_allowed(benchmark::State& state) {
    PLACED_FLOW_BENCH bench(state, &assign_first_register);
    if (!bench.compile) return;
    RUVE_HOST_COMPILE* compile = bench.compile.get();
    RUVE_API* api = ruve_host_engine_api(*compile);
    RUVE_INST_ASGN_MGR* manager = api->get_fsyn_inst_asgn_mgr();
    if (!manager || !manager->is_active()) {
        state.SkipWithError("the instance-assignment manager is not active");
        return;
    }
    manager->set_flag_mask(4);
    long allowed = 0, outputs = 0;
    for (auto _ : state) {
        allowed = outputs = 0;
        CDB_ATOM_NETLIST* netlist = api->get_atom_netlist();
        for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
            for (CDB_ATOM_OTERM* oterm : (*it)->get_output_terms()) {
                if (!oterm) continue;
                ++outputs;
                allowed += manager->is_operation_allowed(oterm);
            }
    }
    manager->set_flag_mask(0);
    state.counters["outputs"] = static_cast<double>(outputs);
    state.counters["allowed"] = static_cast<double>(allowed);
}

// The expert's flow switches, set as a test-string compile with an empty
// late part would set them.
struct FLOW_ACCESS : RUVE_EXPERT {
    static void empty_late_flow(RUVE_EXPERT* e) {
        e->*(&FLOW_ACCESS::m_flow_type) = FSYN_TEST_STRING_FLOW;
        e->*(&FLOW_ACCESS::m_test_string_late) = std::string();
        (e->*(&FLOW_ACCESS::m_fsyn_flow_is_enabled))[LATE_FSYN_FLOW] = true;
    }
};

// One late flow with nothing queued and no sweep: the frame and the late
// body around an empty queue (analyses, slack table, chip-map and tracker
// resets).  One call per run on a freshly placed compile: a second call would
// find the timing netlist and its analysis current and time far less.
void BM_late_flow_empty(benchmark::State& state) {
    PLACED_FLOW_BENCH bench(state);
    if (!bench.compile) return;
    RUVE_HOST_COMPILE* compile = bench.compile.get();
    RUVE_EXPERT* expert = ruve_host_engine_api(*compile)->get_fsyn_expert();
    FLOW_ACCESS::empty_late_flow(expert);
    bool result = true;
    for (auto _ : state) result = expert->do_physical_synthesis(LATE_FSYN_FLOW) && result;
    if (!result) state.SkipWithError("the late flow failed");
}

// The timing work of the late flow above, step by step, once on a freshly
// placed compile (counters in ms): the frame's refresh of the timing netlist
// (built from scratch: nothing built it before) and its analysis, then the
// late body's two incremental-placement calls, each refreshing the timing
// netlist before and after the host's step, and one more refresh with
// nothing changed.
void BM_late_flow_timing_steps(benchmark::State& state) {
    PLACED_FLOW_BENCH bench(state);
    if (!bench.compile) return;
    RUVE_API* api = ruve_host_engine_api(*bench.compile);
    RUVE_TIMING* timing = api->get_fsyn_timing();
    double refresh = 0.0, analysis = 0.0, pre_icp = 0.0, post_icp = 0.0, again = 0.0;
    for (auto _ : state) {
        BENCH_STOPWATCH watch;
        timing->refresh_tdb_netlist(true, true);
        refresh = watch.lap_ms();
        timing->perform_timing_analysis();
        analysis = watch.lap_ms();
        api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f, false, false,
                                                                                     false);
        pre_icp = watch.lap_ms();
        api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(true, false, 1.0f, true, false,
                                                                                     false);
        post_icp = watch.lap_ms();
        timing->refresh_tdb_netlist(true, true);
        again = watch.lap_ms();
    }
    state.counters["frame_refresh_ms"] = refresh;
    state.counters["frame_analysis_ms"] = analysis;
    state.counters["pre_icp_ms"] = pre_icp;
    state.counters["post_icp_ms"] = post_icp;
    state.counters["unchanged_refresh_ms"] = again;
}

// The delay file of a routed compile: one line per connected input term.
void BM_back_annotate_delays(benchmark::State& state) {
    PLACED_FLOW_BENCH bench(state);
    if (!bench.compile) return;
    RUVE_HOST_COMPILE* compile = bench.compile.get();
    RUVE_API* api = ruve_host_engine_api(*compile);
    RUVE_HOST_ROUTER router(compile->get_netlist(), RUVE_HOST_ROUTER::get_compile_params(api->get_pldm()));
    const int terms = router.route();
    for (auto _ : state) benchmark::DoNotOptimize(api->get_fsyn_expert()->back_annotate_delays());
    state.counters["terms"] = terms;
    if (!bench.quiet.internal_errors().empty()) state.SkipWithError(bench.quiet.internal_errors().front().condition.c_str());
}

// The whole compile job as physopt_run --compile --back-annotate runs it
// (the import included), its printed lines thrown away.
void BM_compile_job(benchmark::State& state) {
    const std::string path = bench_path(k_file);
    if (path.empty()) {
        state.SkipWithError("vga_lcd_k6 not found (set PHYSOPT_BENCH_DIR)");
        return;
    }
    BENCH_TEMP_CWD cwd;
    RUVE_HOST_FLOW_SETTINGS settings;
    settings.has_test_string = true;
    settings.test_string = "TEST()|SAVE_RESTORE();TEST(NP=2);SAVE_RESTORE();SAVE_RESTORE(BEST=1)";
    settings.switches.push_back({"fsyn_netlist_sweeper", "on"});
    ruve_host_set_command_line_switches(settings);
    RUVE_HOST_COMPILE_JOB job;
    job.family = k_family;
    job.flow = settings;
    job.back_annotate = true;
    job.save_file = "out.cdb";
    int status = 0;
    FILE* sink = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        BLIF_ERROR error;
        std::unique_ptr<CDB_ATOM_NETLIST> netlist = blif_import_file(path, k_family, &error);
        status = netlist ? ruve_host_run_compile_job(netlist.release(), job, sink) : 1;
        if (status != 0) break;
    }
    std::fclose(sink);
    cfg_set_value("fsyn_netlist_sweeper", "");
    if (status != 0) state.SkipWithError("the compile failed");
}

BENCHMARK(BM_weighted_avg_sr_diff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_is_operation_allowed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_late_flow_empty)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_late_flow_timing_steps)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_back_annotate_delays)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_compile_job)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
