// The viewer link's netlist snapshot: send_netlist of vga_lcd_k6 (family 6,
// about 41k atoms), placed by the stand-in placer and analysed by the host,
// into the recording file.  Linear in atoms and input terms: one node record
// per atom, one edge record per driven input, whose delay is found in one or
// two steps back from the atom's output in the timing netlist.  Expected
// under 500 ms.
#include <benchmark/benchmark.h>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_zorvath.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/msg/msg.h"

#include "bench/bench_support.h"

namespace {

void BM_send_netlist(benchmark::State& state) {
    BENCH_TEMP_CWD cwd;
    MSG_CAPTURE quiet;
    CFG_SCOPED_OVERRIDE viewer("fsyn_enable_zorvath", "on");
    CFG_SCOPED_OVERRIDE recording("fsyn_redirect_zv_to_file", "on");
    BENCH_PLACED_DESIGN design;
    if (!bench_place_design(state, "vga_lcd_k6.blif.gz", 6, &design)) return;
    RUVE_ZORVATH* link = design.api->get_fsyn_expert()->get_fsyn_zorvath();
    for (auto _ : state) link->send_netlist("BENCH");
    int atoms = 0;
    for (CDB_ATOM_NODE* node : *design.api->get_atom_netlist()) atoms += node != nullptr;
    state.counters["atoms"] = atoms;
    if (!quiet.internal_errors().empty()) state.SkipWithError(quiet.internal_errors().front().condition.c_str());
}

BENCHMARK(BM_send_netlist)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
