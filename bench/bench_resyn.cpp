// Resynthesis by Boolean division on the benchmark netlists (unit-delay
// preset, a period one LUT level below the depth), imported and placed
// outside the timed part: one iteration (after the driver's refresh, which
// is not timed) and a whole run (work) with the empty parameter string.
// Counters: roots resynthesized and built, LUTs before and after (after the
// sweep) with the change in per cent, the FF->FF unit-delay depth before and
// after, the mean and largest node count of the expanded functions and
// their mean literal count, the cover-cache hit rate, and the mean time per
// resynthesized root.
// Targets on vga_lcd_k6 (families 6 and 27, period 6000), each case in a
// process of its own: one iteration under 15 s, the whole run under 60 s,
// under 5 ms per resynthesized root.  elliptic, sha1 and frisc (family 12)
// show the growth.  An iteration costs O(N log N) for the threshold sort and
// O(N + T) for the records, walk and selection (N cells, T terms), plus a
// bounded cost per resynthesized root (ME, MV, ML and the area bound do not
// grow with N).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "db/ruve/ruve_family_factory.h"
#include "db/ruve/ruve_resyn.h"
#include "db/ruve/ruve_timing.h"
#include "host/ruve_host_sweep.h"
#include "suite/msg/msg.h"
#include "suite/sim/sim.h"
#include "suite/sim/sim_depth.h"
#include "suite/tdb/tdb.h"

#include "bench/bench_support.h"

namespace {

// Sizes of the expanded functions of the accepted roots.
struct FUNCTION_SIZES {
    long count = 0;
    long nodes = 0;
    long largest = 0;
    long literals = 0;
};

void record_sizes(void* context, RUVE_RESYN* resyn, CDB_ATOM_NODE*, const BDD_VBDD& f) {
    FUNCTION_SIZES* sizes = static_cast<FUNCTION_SIZES*>(context);
    int cubes = 0, literals = 0;
    resyn->div_cover_icof(f, f, &cubes, &literals);
    ++sizes->count;
    sizes->nodes += f.size();
    sizes->largest = std::max<long>(sizes->largest, f.size());
    sizes->literals += literals;
}

enum RUN { ONE_ITERATION, WHOLE_RUN };

void BM_Resyn(benchmark::State& state, const char* file, int family, int period, RUN run, const char* text) {
    BENCH_CASE_NAMES names;
    MSG_CAPTURE quiet;
    BENCH_TEMP_CWD cwd;
    tdc_get_accessories()->reset();
    tdc_get_accessories()->set_delay_model(TDC_DELAY_MODEL::unit_delay());
    tdc_get_accessories()->get_clock_requirements().set_default_period(period);
    BENCH_PLACED_DESIGN design;
    if (!bench_place_design(state, file, family, &design)) return;
    RUVE_API* api = design.api;
    CDB_ATOM_NETLIST* netlist = design.compile->get_netlist();
    // The import's leftovers are swept first, so that the LUT counts show
    // what the resynthesis changed.
    ruve_host_sweep(api);
    const std::optional<SIM_UNIT_DELAY_DEPTH> before = sim_unit_delay_depth(*netlist);
    const long luts_before = sim_count_atoms(*netlist).luts;
    const int placed_state = api->save_netlist();
    int resynthesized = 0, built = 0;
    double cache_rate = 0.0, seconds = 0.0;
    FUNCTION_SIZES sizes;
    bool first = true;
    for (auto _ : state) {
        state.PauseTiming();
        if (!first) api->restore_netlist(placed_state);
        first = false;
        api->get_fsyn_timing()->refresh_tdb_netlist(false, true);
        api->get_fsyn_timing()->perform_timing_analysis();
        RUVE_ALGORITHM_PARAMETERS parameters;
        parameters.read_parameters_from_string(text);
        std::unique_ptr<RUVE_ALGORITHM_BASE> algorithm(RUVE_FAMILY_FACTORY::create_algorithm(api, 13, parameters));
        RUVE_RESYN* resyn = dynamic_cast<RUVE_RESYN*>(algorithm.get());
        if (!resyn) {
            state.SkipWithError("no resynthesis for this family");
            return;
        }
        sizes = FUNCTION_SIZES();
        resyn->set_accept_observer(record_sizes, &sizes);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (run == ONE_ITERATION) {
            int ni = -1, hci = -1;
            resyn->init_pass(0, ni, hci);
            built = resyn->do_iter();
        } else {
            resyn->work();
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        resynthesized = resyn->get_roots_resynthesized();
        cache_rate = resyn->get_cache_lookups() ? double(resyn->get_cache_hits()) / resyn->get_cache_lookups() : 0.0;
        algorithm.reset();
        state.ResumeTiming();
    }
    // The sweep removes the cells the built roots no longer read (work()
    // sweeps after every iteration itself).
    if (run == ONE_ITERATION) ruve_host_sweep(api);
    const std::optional<SIM_UNIT_DELAY_DEPTH> after = sim_unit_delay_depth(*netlist);
    const long luts_after = sim_count_atoms(*netlist).luts;
    api->discard_netlist(placed_state);
    state.counters["roots_resynthesized"] = resynthesized;
    if (run == ONE_ITERATION) state.counters["roots_built"] = built;
    state.counters["luts_before"] = double(luts_before);
    state.counters["luts_after"] = double(luts_after);
    state.counters["luts_change_pct"] = luts_before ? 100.0 * double(luts_after - luts_before) / luts_before : 0.0;
    state.counters["depth_before"] = before ? before->ff_to_ff : -1;
    state.counters["depth_after"] = after ? after->ff_to_ff : -1;
    state.counters["f_nodes_mean"] = sizes.count ? double(sizes.nodes) / sizes.count : 0.0;
    state.counters["f_nodes_max"] = double(sizes.largest);
    state.counters["f_literals_mean"] = sizes.count ? double(sizes.literals) / sizes.count : 0.0;
    state.counters["cache_hit_rate"] = cache_rate;
    state.counters["ms_per_root"] = resynthesized ? 1000.0 * seconds / resynthesized : 0.0;
    state.counters["internal_errors"] = double(quiet.internal_errors().size());
    tdc_get_accessories()->reset();
}

}  // namespace

// With the empty parameter string the 6-input netlists have more than the
// critical fraction of their cells at slack ratio 0, so the threshold is 0
// and no root is critical; the "_asrn" cases raise the threshold to 0.3 at
// least, so that the per-root cost is measured on real work.
#define RESYN_CASES(name, file, family, period)                                                                \
    BENCHMARK_CAPTURE(BM_Resyn, name##_iteration, file, family, period, ONE_ITERATION, "")                     \
        ->Unit(benchmark::kMillisecond)                                                                         \
        ->Iterations(1);                                                                                        \
    BENCHMARK_CAPTURE(BM_Resyn, name##_work, file, family, period, WHOLE_RUN, "")                              \
        ->Unit(benchmark::kMillisecond)                                                                         \
        ->Iterations(1);                                                                                        \
    BENCHMARK_CAPTURE(BM_Resyn, name##_iteration_asrn, file, family, period, ONE_ITERATION, "ASRN=0.3")       \
        ->Unit(benchmark::kMillisecond)                                                                         \
        ->Iterations(1);                                                                                        \
    BENCHMARK_CAPTURE(BM_Resyn, name##_work_asrn, file, family, period, WHOLE_RUN, "ASRN=0.3")                \
        ->Unit(benchmark::kMillisecond)                                                                         \
        ->Iterations(1)

RESYN_CASES(vga_lcd_6, "vga_lcd_k6.blif.gz", 6, 6000);
RESYN_CASES(vga_lcd_27, "vga_lcd_k6.blif.gz", 27, 6000);
RESYN_CASES(elliptic_6, "mcnc_elliptic_k6.blif.gz", 6, 9000);
RESYN_CASES(elliptic_27, "mcnc_elliptic_k6.blif.gz", 27, 9000);
RESYN_CASES(sha1_6, "sha1_k6.blif.gz", 6, 16000);
RESYN_CASES(sha1_27, "sha1_k6.blif.gz", 27, 16000);
RESYN_CASES(frisc_12, "mcnc_frisc_k4.blif.gz", 12, 22000);
BENCHMARK_MAIN();
