// The chip map: n atoms recorded on a 100 x 100 grid (about n / 10000 atoms
// per LAB, a sub-location each), then every atom's location and every LAB's
// atom list read back.  Atoms are found by id in a table and LABs by
// location id in an array, each LAB's atoms in a short sorted array, so the
// work grows about linearly: 50,000 atoms are expected well under 10 ms.
// A second case copies such a map and assigns the copy back after a few
// edits, as saving and restoring a netlist state does.
#include <benchmark/benchmark.h>

#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_expert.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_env.h"
#include "suite/msg/msg.h"

namespace {

// The engine of a family-6 compile, or null (the case skipped) without one.
RUVE_API* engine_api(RUVE_HOST_COMPILE* compile, benchmark::State& state) {
    RUVE_HOST_ENV* env = compile->create_env();
    RUVE_EXPERT* expert = dynamic_cast<RUVE_EXPERT*>(env->get_fsyn_expert());
    RUVE_API* api = expert ? expert->get_fsyn_api() : nullptr;
    if (!api) state.SkipWithError("no engine for the family");
    return api;
}

// Atom id's place on a side x side grid: LABs in turn, then the next
// sub-location of every LAB (32 of them, wrapping).
RUVE_LOC place_on_grid(int id, int side) {
    RUVE_LOC loc;
    loc.x_loc = id % side;
    loc.y_loc = (id / side) % side;
    loc.sub_loc = (id / (side * side)) % 32;
    return loc;
}

void BM_chip_map_fill_and_query(benchmark::State& state) {
    const int atoms = static_cast<int>(state.range(0));
    MSG_CAPTURE quiet;
    RUVE_HOST_COMPILE compile(6, nullptr);
    RUVE_API* api = engine_api(&compile, state);
    if (!api) return;
    const int side = 100;
    long found = 0;
    for (auto _ : state) {
        RUVE_CHIP_MAP map(api, side, side);
        for (int id = 0; id < atoms; ++id) map.set_node_location(id, place_on_grid(id, side));
        RUVE_LOC got;
        for (int id = 0; id < atoms; ++id) found += map.get_node_location(id, &got);
        std::vector<int> ids;
        for (int x = 0; x < side; ++x) {
            for (int y = 0; y < side; ++y) {
                RUVE_LOC lab;
                lab.x_loc = x;
                lab.y_loc = y;
                ids.clear();
                map.get_vector_of_node_ids_at_location(lab, &ids);
                found += static_cast<long>(ids.size());
            }
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["atoms/s"] = benchmark::Counter(static_cast<double>(atoms), benchmark::Counter::kIsIterationInvariantRate);
    if (!quiet.internal_errors().empty()) state.SkipWithError(quiet.internal_errors().front().condition.c_str());
}

BENCHMARK(BM_chip_map_fill_and_query)->Arg(12500)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);

// A saved netlist state and its restore: n atoms placed as above are copied
// (the state's map), then the live map records 1 % new atoms (with fresh
// ids, as made atoms get), moves 1 % and forgets 1 % (an iteration's edits)
// and is assigned the copy back.
void BM_chip_map_save_and_restore(benchmark::State& state) {
    const int atoms = static_cast<int>(state.range(0));
    MSG_CAPTURE quiet;
    RUVE_HOST_COMPILE compile(6, nullptr);
    RUVE_API* api = engine_api(&compile, state);
    if (!api) return;
    const int side = 100;
    auto place = [side](int id) { return place_on_grid(id, side); };
    RUVE_CHIP_MAP live(api, side, side);
    for (int id = 0; id < atoms; ++id) live.set_node_location(id, place(id));
    const int edits = atoms / 100;
    int next_id = atoms;
    for (auto _ : state) {
        RUVE_CHIP_MAP saved(live);
        for (int k = 0; k < edits; ++k) {
            live.set_node_location(next_id++, place(k * 97));
            live.set_node_location(k * 89 % atoms, place(k * 13 + 5));
            live.remove_node_location(k * 101 % atoms);
        }
        live.assign(saved);
        benchmark::DoNotOptimize(live.get_num_located_nodes());
    }
    state.counters["atoms/s"] = benchmark::Counter(static_cast<double>(atoms), benchmark::Counter::kIsIterationInvariantRate);
    if (!quiet.internal_errors().empty()) state.SkipWithError(quiet.internal_errors().front().condition.c_str());
}

BENCHMARK(BM_chip_map_save_and_restore)->Arg(12500)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
