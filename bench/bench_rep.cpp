// Logic replication iterations on vga_lcd_k6 placed for family 6, the clock
// period at the worst data-path delay so that the paths near it are
// critical; import, placement and the first analysis happen outside the
// timed part, each case makes one iteration.
// Expected: one regular iteration under 5 s, O(T log T + C (MM + n) n log B)
// for T input terms, C critical connections, n <= 6 function inputs and B
// LAB-bin entries; one post-clustering iteration under 1 s, O(N log N + ops
// x cluster size) for N logic cells.
#include <benchmark/benchmark.h>

#include <memory>

#include "db/ruve/ruve_rep.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"

#include "bench/bench_support.h"

namespace {

void iteration_case(benchmark::State& state, e_fsyn_flow flow, const char* parameters) {
    BENCH_TEMP_CWD cwd;
    BENCH_CASE_NAMES names;
    MSG_CAPTURE quiet;
    BENCH_PLACED_DESIGN design;
    if (!bench_place_design_at_worst_path(state, "vga_lcd_k6.blif.gz", 6, &design)) return;
    if (flow != LATE_FSYN_FLOW) {
        // The post-clustering flow instead of the late flow: the refresh
        // puts the clusters on the chip map.
        design.api->get_fsyn_expert()->set_fsyn_running(LATE_FSYN_FLOW, false);
        design.api->get_fsyn_expert()->set_fsyn_running(flow, true);
        design.api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f, false,
                                                                                             false, false);
    }
    RUVE_ALGORITHM_PARAMETERS params;
    params.read_parameters_from_string(parameters);
    const long atoms = static_cast<long>(design.api->get_atom_netlist()->size());
    int copies = 0;
    long candidates = 0;
    for (auto _ : state) {
        RUVE_REP_BLV rep(design.api, &params, false);
        int ni = -1, hci = -1;
        rep.init_pass(0, ni, hci);
        copies = rep.do_iter();
        candidates = rep.get_num_candidates_tried();
    }
    state.counters["atoms"] = static_cast<double>(atoms);
    state.counters["copies"] = copies;
    state.counters["candidates_tried"] = static_cast<double>(candidates);
    tdc_get_accessories()->reset();
}

void BM_rep_regular_iteration_vga_lcd_k6(benchmark::State& state) { iteration_case(state, LATE_FSYN_FLOW, ""); }
void BM_rep_post_clustering_iteration_vga_lcd_k6(benchmark::State& state) {
    iteration_case(state, POST_CLUSTERING_FSYN_FLOW, "PC_MODE=1");
}

}  // namespace

BENCHMARK(BM_rep_regular_iteration_vga_lcd_k6)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rep_post_clustering_iteration_vga_lcd_k6)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
