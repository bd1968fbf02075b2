// The stand-in fitter's placement: pack, size, device, place and hand over
// to the engine, per iteration, on vga_lcd_k6 (24k LUTs, 17k registers) for
// families 6 and 27, and on generated netlists of 12,500 to 50,000 atoms for
// family 6.  Expected growth: O(N log N) in the atoms (the pad search and
// the maps of the hand-over are logarithmic, everything else linear); each
// placement of the 41k- and 50k-atom netlists stays under 1 s.
//
// The incremental step on vga_lcd_k6 placed for family 6: copies of 250,
// 1,000 and 4,000 LUTs, each given its original's LAB in the chip map, are
// placed by one step of the host environment (copies made and deleted
// outside the timed part).  Expected: one pass over the netlist's atoms plus
// a bounded search per copy placed, under 20 ms after 1,000 copies.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

#include "db/ruve/ruve_expert.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_env.h"
#include "host/ruve_host_place.h"
#include "suite/blif/blif.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/dev/dev.h"
#include "suite/msg/msg.h"

#include "bench/bench_support.h"

#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"

namespace {

// A registered netlist of about `atoms` atoms: half 6-input LUTs reading
// inputs, registers and earlier LUTs at random (fixed seed), each LUT
// feeding one register.
std::unique_ptr<CDB_ATOM_NETLIST> generated_netlist(benchmark::State& state, int atoms, int family) {
    std::mt19937 random(12345);
    const int stages = atoms / 2;
    std::string s = ".model generated\n.inputs clk";
    for (int i = 0; i < 64; ++i) s += " i" + std::to_string(i);
    s += "\n.outputs";
    for (int i = 0; i < 64; ++i) s += " o" + std::to_string(i);
    s += "\n";
    for (int j = 0; j < stages; ++j) {
        s += ".names";
        for (int t = 0; t < 6; ++t) {
            const unsigned pick = random() % 3;
            if (j == 0 || pick == 0)
                s += " i" + std::to_string(random() % 64);
            else if (pick == 1)
                s += " q" + std::to_string(random() % j);
            else
                s += " n" + std::to_string(j - 1 - static_cast<int>(random() % std::min(j, 40)));
        }
        s += " n" + std::to_string(j) + "\n111111 1\n";
        s += ".latch n" + std::to_string(j) + " q" + std::to_string(j) + " re clk 0\n";
    }
    for (int i = 0; i < 64; ++i) s += ".names q" + std::to_string(stages - 1 - i) + " o" + std::to_string(i) + "\n1 1\n";
    s += ".end\n";
    BLIF_ERROR error;
    std::unique_ptr<BLIF_DESIGN> design = blif_read_text(s, "generated.blif", BLIF_READ_OPTIONS{}, &error);
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = design ? blif_import_design(*design, family, &error) : nullptr;
    if (!netlist) state.SkipWithError(error.to_string().c_str());
    return netlist;
}

void place_each_iteration(benchmark::State& state, std::unique_ptr<CDB_ATOM_NETLIST> netlist, int family) {
    if (!netlist) return;
    MSG_CAPTURE quiet;
    const long atoms = static_cast<long>(netlist->size());
    std::string error;
    // The compile on the placement's grid, its environment and the engine
    // exist before the timing (the engine keeps the device it was built
    // with); each iteration makes a device of that size as the job does.
    int grid = 0;
    {
        RUVE_HOST_PLACER sizing(family, netlist.get());
        grid = sizing.pack(nullptr, &error) ? sizing.size_grid(0, &error) : 0;
    }
    if (grid == 0) {
        state.SkipWithError(error.c_str());
        return;
    }
    RUVE_HOST_COMPILE compile(family, netlist.release(), grid);
    RUVE_HOST_ENV* env = compile.create_env();
    if (!dynamic_cast<RUVE_EXPERT*>(env->get_fsyn_expert())) {
        state.SkipWithError("no engine for the family");
        return;
    }
    const DEV_PART_ENUM part = DEV_PART_MANAGER::get_parts_of_family(family).front();
    for (auto _ : state) {
        RUVE_HOST_PLACER placer(family, compile.get_netlist());
        const int size = placer.pack(nullptr, &error) ? placer.size_grid(0, &error) : 0;
        std::unique_ptr<DEV_DEVICE> device = size ? DEV_DEVICE::create(part, size, size) : nullptr;
        if (!device || !placer.place(&error) || !placer.hand_over(env, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(placer.get_num_placed_atoms());
    }
    state.counters["atoms"] = static_cast<double>(atoms);
    state.counters["grid"] = grid;
    state.SetComplexityN(atoms);
}

void BM_place_vga_lcd(benchmark::State& state, int family) {
    place_each_iteration(state, bench_import(state, "vga_lcd_k6.blif.gz", family), family);
}

void BM_place_generated(benchmark::State& state) {
    place_each_iteration(state, generated_netlist(state, static_cast<int>(state.range(0)), 6), 6);
}

void BM_incremental_step_vga_lcd(benchmark::State& state) {
    MSG_CAPTURE quiet;
    BENCH_PLACED_DESIGN design;
    if (!bench_place_design(state, "vga_lcd_k6.blif.gz", 6, &design)) return;
    RUVE_HOST_ENV* env = design.compile->get_env();
    // The step alone: without a delay-calculator utility it analyses nothing.
    env->free_tdc_utility();
    RUVE_EXPERT* expert = design.api->get_fsyn_expert();
    RUVE_CHIP_MAP* chip_map = design.api->get_fsyn_chip_map();
    const int copies = static_cast<int>(state.range(0));
    // Originals spread over the netlist: every k-th LUT.
    std::vector<CDB_ATOM_NODE*> luts;
    for (CDB_ATOM_NODE* n : *design.compile->get_netlist())
        if (n->is_lcell_comb()) luts.push_back(n);
    const size_t stride = std::max<size_t>(1, luts.size() / static_cast<size_t>(copies));
    long placed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<CDB_ATOM_NODE*> made;
        for (size_t i = 0; i < luts.size() && static_cast<int>(made.size()) < copies; i += stride) {
            int x = -1, y = -1;
            if (!chip_map->get_node_location(luts[i]->get_id(), &x, &y)) continue;
            CDB_ATOM_NODE* copy = env->duplicate_atom(luts[i], DB_COMB_OUT, 0, 0, 0);
            expert->set_atoms_preferred_location(copy->get_id(), x, y, -1, -1);
            env->add_atom(copy, false);
            made.push_back(copy);
        }
        state.ResumeTiming();
        env->run_incremental_placement_step(false, false, 1.0f, false, false, false, false);
        state.PauseTiming();
        for (CDB_ATOM_NODE* copy : made) {
            placed += copy->get_location_index() >= 0;
            env->remove_atom(copy);
        }
        state.ResumeTiming();
    }
    state.counters["copies_placed"] = benchmark::Counter(static_cast<double>(placed), benchmark::Counter::kAvgIterations);
    state.counters["atoms"] = static_cast<double>(design.compile->get_netlist()->size());
    state.SetComplexityN(copies);
}

}  // namespace

BENCHMARK(BM_incremental_step_vga_lcd)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_place_vga_lcd, belvick, 6)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_place_vga_lcd, dorrel, 27)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_place_generated)->Arg(12500)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity(
    benchmark::oNLogN);

BENCHMARK_MAIN();
