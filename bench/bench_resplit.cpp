// Fanout resplitting: each pass on vga_lcd_k6 placed for family 6 with the
// clock period at its worst data-path delay, the late flow running, after
// one regular replication iteration (RUVE_REP_BLV) made the copies.  Import,
// placement, timing and the replication happen outside the timed part; each
// case runs once (run each in a process of its own).
// Expected: each pass under 1.5 s (the duplicate sets of the whole netlist
// dominate, n log n; the moves are linear in the fanouts of the sets).
// Counters: copies made, duplicate sets of two or more outputs, moves.
#include <benchmark/benchmark.h>

#include <memory>
#include <utility>
#include <vector>

#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_rep.h"
#include "db/ruve/ruve_resplit.h"
#include "db/ruve/ruve_timing.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"

#include "bench/bench_support.h"

namespace {

void pass_case(benchmark::State& state, int pass) {
    BENCH_TEMP_CWD cwd;
    BENCH_CASE_NAMES names;
    MSG_CAPTURE quiet;
    BENCH_PLACED_DESIGN design;
    if (!bench_place_design_at_worst_path(state, "vga_lcd_k6.blif.gz", 6, &design)) return;
    RUVE_API* api = design.api;
    // One regular replication iteration makes the copies the passes resplit.
    const size_t atoms = api->get_atom_netlist()->size();
    {
        RUVE_REP_BLV rep(api, nullptr, false);
        int ni = -1, hci = -1;
        rep.init_pass(0, ni, hci);
        rep.do_iter();
    }
    const size_t copies = api->get_atom_netlist()->size() - atoms;
    size_t sets = 0;
    for (const RUVE_OTERM_SET& set : api->get_fsyn_net_util()->get_duplicate_oterm_sets(false))
        if (set.size() > 1) ++sets;

    RUVE_RESPLIT resplit(api, nullptr);
    int ni = -1, hci = -1;
    resplit.init_pass(pass, ni, hci);
    int moves = 0;
    for (auto _ : state) moves = resplit.do_iter();
    state.counters["copies"] = double(copies);
    state.counters["sets"] = double(sets);
    state.counters["moves"] = moves;
    tdc_get_accessories()->reset();
}

void BM_resplit_interlab_vga_lcd_k6(benchmark::State& state) { pass_case(state, 0); }
void BM_resplit_intralab_vga_lcd_k6(benchmark::State& state) { pass_case(state, 1); }

BENCHMARK(BM_resplit_interlab_vga_lcd_k6)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_resplit_intralab_vga_lcd_k6)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
