// Duplicate outputs: RUVE_NET_UTIL::get_duplicate_oterm_sets on benchmark
// netlists imported for family 27 (vga_lcd_k6, about 41k candidate outputs,
// and mcnc_frisc_k4, about 4.5k, to show the growth).  One iteration makes
// one canonical form per candidate output, groups them in an ordered map and
// builds the ordered result.  "outputs" counts the candidate outputs (the
// members of all groups), "groups" the groups of two or more.
#include <benchmark/benchmark.h>

#include <memory>

#include "db/ruve/ruve_net_util.h"

#include "bench/bench_support.h"

namespace {

void dup_sets(benchmark::State& state, const char* file, int family) {
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = bench_import(state, file, family);
    if (!netlist) return;
    RUVE_HOST_COMPILE compile(family, netlist.release());
    RUVE_API* api = bench_engine_api(state, compile);
    if (!api) return;
    RUVE_NET_UTIL* util = api->get_fsyn_net_util();
    size_t outputs = 0;
    size_t shared = 0;
    for (auto _ : state) {
        const RUVE_OTERM_SET_SET groups = util->get_duplicate_oterm_sets(false);
        state.PauseTiming();
        outputs = 0;
        shared = 0;
        for (const RUVE_OTERM_SET& group : groups) {
            outputs += group.size();
            shared += group.size() > 1 ? 1 : 0;
        }
        state.ResumeTiming();
    }
    state.counters["outputs"] = static_cast<double>(outputs);
    state.counters["groups"] = static_cast<double>(shared);
    state.counters["outputs/s"] =
        benchmark::Counter(static_cast<double>(outputs), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DuplicateOutputsVgaLcd(benchmark::State& state) { dup_sets(state, "vga_lcd_k6.blif.gz", 27); }
void BM_DuplicateOutputsFrisc(benchmark::State& state) { dup_sets(state, "mcnc_frisc_k4.blif.gz", 27); }

BENCHMARK(BM_DuplicateOutputsVgaLcd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DuplicateOutputsFrisc)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
