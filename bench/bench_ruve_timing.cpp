// The timing layer on a benchmark netlist (unit-delay preset, period 10000):
// slack-ratio queries over every input term, saving and restoring a timing
// snapshot, writing the early estimates on the analyser's edges (without
// the analysis), an incremental refresh after one edit beside a full one,
// the late flow's virtual analysis over adjustment factors (the delays from
// the placement, every corrected estimate and the analysis), and the copy of
// the adjustment factors kept with a netlist state.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_timing.h"
#include "host/ruve_host_compile.h"
#include "suite/cdb/cdb.h"
#include "suite/tdb/tdb.h"

#include "bench/bench_support.h"

namespace {

// Selects the one step BM_Timing measures, so all eight cases share a single setup.
// RESTORE_SNAPSHOT, VIRTUAL_ANALYSIS and KEEP_FACTORS also need something prepared before the loop
// starts.
enum TIMING_OP {
    QUERY_RATIOS,
    SAVE_SNAPSHOT,
    RESTORE_SNAPSHOT,
    ANNOTATE,
    REFRESH_ONE_EDIT,
    REFRESH_FULL,
    VIRTUAL_ANALYSIS,
    KEEP_FACTORS
};

// annotate_estimated_delays_on_tdb without its analysis: the estimate of
// every analysed edge, written when it differs.
long annotate_only(RUVE_TIMING* timing) {
    long written = 0;
    for (TDB_EDGE* edge : *timing->get_tdb_netlist()->get_vec_of_edges()) {
        // Slots of the edge vector can be null, and edges not meant for the analyser get no
        // estimate.
        if (!edge || !edge->is_for_tdc()) continue;
        const int d = timing->estimate_delay_for_iterm(edge->get_iterm());
        // One estimate serves as both bounds, so an edge is left alone only when both already
        // equal d: with d = 300, an edge holding max 300 and min 250 is still written and counted.
        if (edge->get_max_ic_delay() != d || edge->get_min_ic_delay() != d) {
            edge->set_ic_delay_all(d);
            ++written;
        }
    }
    return written;
}

void BM_Timing(benchmark::State& state, const char* file, int family, TIMING_OP op) {
    // The analyser's settings are shared by the cases of one process, so each case clears them
    // before choosing its delay model, and does so before the compile exists.
    tdc_get_accessories()->reset();
    tdc_get_accessories()->set_delay_model(TDC_DELAY_MODEL::unit_delay());
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = bench_import(state, file, family);
    if (!netlist) return;
    // The compile takes over the netlist here; from now on it is reached through
    // compile.get_netlist().
    RUVE_HOST_COMPILE compile(family, netlist.release());
    RUVE_HOST_ENV* env = compile.create_env();
    RUVE_EXPERT* expert = dynamic_cast<RUVE_EXPERT*>(env->get_fsyn_expert());
    RUVE_API* api = expert ? expert->get_fsyn_api() : nullptr;
    if (!api) {
        state.SkipWithError("no engine for this family");
        return;
    }
    RUVE_TIMING* timing = api->get_fsyn_timing();
    // Every operation starts from a fully built and analysed timing netlist, so the first
    // iteration does not pay for building it.
    timing->refresh_tdb_netlist(false, true);
    timing->perform_timing_analysis();
    std::vector<CDB_ATOM_ITERM*> terms;
    std::vector<CDB_ATOM_NODE*> luts;
    // Gathered ahead of the loop so that walking the netlist is not measured. Inputs without a
    // source are left out, as they have no connection to query.
    for (CDB_ATOM_NODE* atom : *compile.get_netlist()) {
        if (atom->is_lcell_comb()) luts.push_back(atom);
        for (CDB_ATOM_ITERM* iterm : atom->get_input_terms())
            if (iterm && iterm->get_source()) terms.push_back(iterm);
    }
    // Saved once: every timed restore goes back to this snapshot, index 0.
    if (op == RESTORE_SNAPSHOT) timing->save_timing_snapshot();
    if (op == VIRTUAL_ANALYSIS || op == KEEP_FACTORS) timing->create_adjustment_factors_for_pelk_analysis();
    size_t next_lut = 0;
    for (auto _ : state) {
        switch (op) {
            case QUERY_RATIOS: {
                double sum = 0.0;
                for (CDB_ATOM_ITERM* iterm : terms) sum += timing->get_slack_ratio_of_connection(iterm);
                // Uses the sum, so the compiler cannot drop the queries as dead code.
                benchmark::DoNotOptimize(sum);
                break;
            }
            case SAVE_SNAPSHOT:
                timing->save_timing_snapshot();
                state.PauseTiming();
                // Discarded off the clock after each save; otherwise snapshots would pile up from
                // one iteration to the next.
                timing->discard_all_timing_snapshots();
                state.ResumeTiming();
                break;
            case RESTORE_SNAPSHOT:
                timing->restore_timing_snapshot(0);
                state.PauseTiming();
                timing->invalidate_current_timing_snapshot();
                state.ResumeTiming();
                break;
            case ANNOTATE:
                benchmark::DoNotOptimize(annotate_only(timing));
                break;
            case REFRESH_ONE_EDIT:
                state.PauseTiming();
                // Edits go round the LUTs in turn: with 3 LUTs the indices run 0, 1, 2, 0. The
                // empty check also prevents a modulo by zero.
                if (!luts.empty()) api->modify_atom(luts[next_lut++ % luts.size()]);
                state.ResumeTiming();
                timing->refresh_tdb_netlist(true, true);
                break;
            case REFRESH_FULL:
                // Requested again in each iteration because it concerns only the next refresh. The
                // refresh call itself is the same as in REFRESH_ONE_EDIT, so the two cases compare
                // directly.
                timing->set_next_refresh_must_be_full();
                timing->refresh_tdb_netlist(true, true);
                break;
            case VIRTUAL_ANALYSIS:
                timing->virtual_icp_tan_by_pelk();
                break;
            case KEEP_FACTORS:
                // A netlist state's copy, and going back to it.
                timing->push_adjustment_factors_copy();
                // The copy just pushed is the last one: with 3 copies held, its index is 2.
                timing->restore_adjustment_factors_copy(timing->get_number_of_adjustment_factor_copies() - 1);
                break;
        }
    }
    state.counters["connections"] = static_cast<double>(terms.size());
    // Leaves no unit-delay model behind for the next case.
    tdc_get_accessories()->reset();
}

// Registers all eight operations for one netlist and family, prefixing each case with name, as in
// frisc_f12_annotate. KEEP_FACTORS pushes a copy per iteration and the loop never drops one, so
// its count is fixed at 20. The last line has no semicolon; the use supplies it.
#define TIMING_BENCHMARKS(name, file, family)                                                          \
    BENCHMARK_CAPTURE(BM_Timing, name##_query_ratios, file, family, QUERY_RATIOS)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(BM_Timing, name##_save_snapshot, file, family, SAVE_SNAPSHOT)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(BM_Timing, name##_restore_snapshot, file, family, RESTORE_SNAPSHOT)                \
        ->Unit(benchmark::kMillisecond);                                                                \
    BENCHMARK_CAPTURE(BM_Timing, name##_annotate, file, family, ANNOTATE)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(BM_Timing, name##_refresh_one_edit, file, family, REFRESH_ONE_EDIT)                \
        ->Unit(benchmark::kMillisecond);                                                                \
    BENCHMARK_CAPTURE(BM_Timing, name##_refresh_full, file, family, REFRESH_FULL)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(BM_Timing, name##_virtual_analysis, file, family, VIRTUAL_ANALYSIS)                \
        ->Unit(benchmark::kMillisecond);                                                                \
    BENCHMARK_CAPTURE(BM_Timing, name##_keep_factors, file, family, KEEP_FACTORS)                        \
        ->Unit(benchmark::kMillisecond)                                                                 \
        ->Iterations(20)

TIMING_BENCHMARKS(vga_lcd_f27, "vga_lcd_k6.blif.gz", 27);
TIMING_BENCHMARKS(frisc_f12, "mcnc_frisc_k4.blif.gz", 12);

}  // namespace

// Stays outside the unnamed namespace because it defines main, which must be global.
BENCHMARK_MAIN();
