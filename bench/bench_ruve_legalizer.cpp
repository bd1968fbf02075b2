// The dorrel legalizer over a benchmark netlist imported for family 27 with
// the default Moldex width: vga_lcd_k6 (about 41k atoms) and sha1_k6 (about
// 3k) to show the growth, which should be linear in the atoms.  Every atom
// has a chip-map location.
//   BM_LegalizeFirstCall: every LUT cell and register has a stale Moldex id
//     (the ids are cleared outside the measured time), so each gets one
//     refresh record; expected under 0.5 s for vga_lcd_k6.
//   BM_LegalizeAllLegal: the netlist is legal, so only the useless-input
//     sweep and the legality tests run; expected under 0.1 s for vga_lcd_k6.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_legalizer.h"
#include "host/ruve_host_compile.h"
#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"

#include "bench/bench_support.h"

namespace {

void legalize(benchmark::State& state, const char* file, bool first_call) {
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = bench_import(state, file, 27);
    if (!netlist) return;
    RUVE_HOST_COMPILE compile(27, netlist.release());
    RUVE_HOST_ENV* env = compile.create_env();
    RUVE_EXPERT* expert = dynamic_cast<RUVE_EXPERT*>(env->get_fsyn_expert());
    RUVE_API* api = expert ? expert->get_fsyn_api() : nullptr;
    if (!api) {
        state.SkipWithError("engine not built");
        return;
    }
    api->init_chip_map(0);
    RUVE_CHIP_MAP* chip_map = api->get_fsyn_chip_map();
    std::vector<CDB_ATOM_NODE*> atoms;
    for (CDB_ATOM_NODE* node : *compile.get_netlist()) {
        RUVE_LOC location;
        location.x_loc = int(atoms.size() / 16) % chip_map->get_width();
        location.y_loc = int(atoms.size() / (16 * size_t(chip_map->get_width()))) % chip_map->get_height();
        chip_map->set_node_location(node->get_id(), location);
        atoms.push_back(node);
    }
    RUVE_LEGALIZER legalizer(api);
    legalizer.legalize_netlist();
    CUT_ATOM_DORREL_LEGALIZER* cut = api->get_atom_legalizer();
    int legalized = 0;
    for (auto _ : state) {
        if (first_call) {
            state.PauseTiming();
            for (CDB_ATOM_NODE* node : atoms) cut->set_mx_id(node, -1);
            state.ResumeTiming();
        }
        legalized = legalizer.legalize_netlist();
        benchmark::DoNotOptimize(legalized);
    }
    state.counters["atoms"] = static_cast<double>(atoms.size());
    state.counters["legalized"] = legalized;
    state.counters["atoms/s"] =
        benchmark::Counter(static_cast<double>(atoms.size()), benchmark::Counter::kIsIterationInvariantRate);
    for (CDB_ATOM_NODE* node : atoms) cut->set_mx_id(node, -1);
}

void BM_LegalizeFirstCallVgaLcd(benchmark::State& state) { legalize(state, "vga_lcd_k6.blif.gz", true); }
void BM_LegalizeFirstCallSha1(benchmark::State& state) { legalize(state, "sha1_k6.blif.gz", true); }
void BM_LegalizeAllLegalVgaLcd(benchmark::State& state) { legalize(state, "vga_lcd_k6.blif.gz", false); }
void BM_LegalizeAllLegalSha1(benchmark::State& state) { legalize(state, "sha1_k6.blif.gz", false); }

BENCHMARK(BM_LegalizeFirstCallVgaLcd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LegalizeFirstCallSha1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LegalizeAllLegalVgaLcd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LegalizeAllLegalSha1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
