// Connection delay bounds (RUVE_API::set_delay_bound) over every connection
// of a benchmark netlist with 10 % of its logic cells and registers
// location-constrained: the first pass computes and caches the bounds of
// every pair of atoms, later passes answer from the cache.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "host/ruve_host_compile.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/dev/dev.h"

#include "bench/bench_support.h"

namespace {

// Times one call of set_delay_bound per connection of an imported netlist, with an empty or a
// filled bound cache. The setup wraps the netlist in a compile, gets the engine from its
// environment, and then gives the atoms random estimates and some of them box constraints, all
// before a bound is asked for. With cached set, one untimed pass fills the cache; otherwise the
// cache is emptied before each pass with the clock stopped. The query counter is reset after the
// filling pass, so it covers the measured passes alone.
void BM_SetDelayBound(benchmark::State& state, const char* file, int family, bool cached) {
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = bench_import(state, file, family);
    if (!netlist) return;
    // release() leaves the local pointer null, so from here on the netlist is reached through
    // compile.
    RUVE_HOST_COMPILE compile(family, netlist.release());
    RUVE_HOST_ENV* env = compile.create_env();
    RUVE_EXPERT* expert = dynamic_cast<RUVE_EXPERT*>(env->get_fsyn_expert());
    // A failed cast and a missing engine both end as a null api, so the one test below covers
    // them.
    RUVE_API* api = expert ? expert->get_fsyn_api() : nullptr;
    if (!api) {
        state.SkipWithError("no engine for this family");
        return;
    }

    // Every connection, in netlist order; 10 % of the logic cells and
    // registers constrained to boxes of up to 4 x 4 LABs on a 100 x 100
    // grid; every atom has a locked-location estimate of count 4.
    std::mt19937 rng(7);
    std::vector<CDB_ATOM_ITERM*> connections;
    int constrained = 0;
    api->m_locked_location_estimates.clear();
    for (CDB_ATOM_NODE* atom : *compile.get_netlist()) {
        for (CDB_ATOM_ITERM* iterm : atom->get_input_terms())
            if (iterm && iterm->get_source()) connections.push_back(iterm);
        RUVE_XY_CNT& estimate = api->m_locked_location_estimates[atom->get_id()];
        // A multiple of the count keeps the quotient whole: a draw of 57 gives a sum of 228, and
        // 228 / 4 = 57.
        estimate.x_sum = 4 * static_cast<int>(rng() % 100);
        estimate.y_sum = 4 * static_cast<int>(rng() % 100);
        estimate.count = 4;
        // The draw comes first and so is made for every atom, of whatever kind. About one in ten
        // passes it, and only logic cells and registers among those get a box.
        if (rng() % 10 != 0 || !api->is_comb_or_ff(atom)) continue;
        RUVE_HOST_BOX box;
        // The lower corner is at most 96 and the extent adds at most 3, so the box ends at 99 at
        // the latest, the last position of the grid. An extent of 0 gives a box one LAB wide.
        box.xmin = static_cast<int>(rng() % 97);
        box.xmax = box.xmin + static_cast<int>(rng() % 4);
        box.ymin = static_cast<int>(rng() % 97);
        box.ymax = box.ymin + static_cast<int>(rng() % 4);
        env->set_location_constraint(atom->get_id(), box);
        ++constrained;
    }

    const auto pass = [&]() {
        long sum = 0;
        // The sum exists so that the calls have a result to hand to DoNotOptimize.
        for (CDB_ATOM_ITERM* iterm : connections) sum += api->set_delay_bound(500, iterm);
        return sum;
    };
    if (cached) pass();
    PLDM* pldm = api->get_pldm();
    if (pldm) pldm->reset_query_count();
    long passes = 0;
    for (auto _ : state) {
        if (!cached) {
            state.PauseTiming();
            api->m_delay_bound_cache.clear();
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(pass());
        ++passes;
    }
    state.counters["atoms"] = static_cast<double>(compile.get_netlist()->size());
    state.counters["connections"] = static_cast<double>(connections.size());
    state.counters["constrained"] = constrained;
    // In the uncached cases this is what the last pass alone put there, since the cache is emptied
    // before each.
    state.counters["pairs"] = static_cast<double>(api->m_delay_bound_cache.size());
    // An average over the timed passes, or 0 when there is no delay model to ask.
    state.counters["queries/pass"] = pldm && passes ? static_cast<double>(pldm->get_query_count()) / passes : 0.0;
    api->m_locked_location_estimates.clear();
}

// Each netlist and family is registered twice, differing only in the last argument. The fixed seed
// gives both the same boxes and estimates, so their times can be compared directly.
BENCHMARK_CAPTURE(BM_SetDelayBound, vga_lcd_f27_first, "vga_lcd_k6.blif.gz", 27, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SetDelayBound, vga_lcd_f27_cached, "vga_lcd_k6.blif.gz", 27, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SetDelayBound, vga_lcd_f6_first, "vga_lcd_k6.blif.gz", 6, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SetDelayBound, vga_lcd_f6_cached, "vga_lcd_k6.blif.gz", 6, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SetDelayBound, frisc_f27_first, "mcnc_frisc_k4.blif.gz", 27, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SetDelayBound, frisc_f27_cached, "mcnc_frisc_k4.blif.gz", 27, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SetDelayBound, frisc_f6_first, "mcnc_frisc_k4.blif.gz", 6, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SetDelayBound, frisc_f6_cached, "mcnc_frisc_k4.blif.gz", 6, true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
