// The cycle-based simulator on a bench netlist: the compare the host's
// simulation check runs (two netlists compiled, then simulated side by side),
// and the simulation alone per cycle.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "bench/bench_support.h"
#include "suite/sim/sim.h"

namespace {

// sim_compare of the netlist with itself over 2000 cycles, as the host's
// check after a compile that changed nothing.
void BM_SimCompareFrisc(benchmark::State& state) {
    BENCH_CASE_NAMES names;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = bench_import(state, "mcnc_frisc_k4.blif.gz", int(state.range(0)));
    if (!netlist) return;
    constexpr int CYCLES = 2000;
    for (auto _ : state) {
        const std::optional<SIM_MISMATCH> mismatch = sim_compare(*netlist, *netlist, CYCLES, 1);
        if (mismatch) {
            state.SkipWithError(("mismatch: " + mismatch->text).c_str());
            return;
        }
        benchmark::DoNotOptimize(mismatch);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * CYCLES);
}
BENCHMARK(BM_SimCompareFrisc)->Arg(6)->Arg(12)->Unit(benchmark::kMillisecond);

// One cycle (random inputs, evaluate, clock) of a compiled simulator.
void BM_SimCycleFrisc(benchmark::State& state) {
    BENCH_CASE_NAMES names;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = bench_import(state, "mcnc_frisc_k4.blif.gz", int(state.range(0)));
    if (!netlist) return;
    std::string error;
    std::unique_ptr<SIM_NETLIST_SIMULATOR> sim = SIM_NETLIST_SIMULATOR::create(*netlist, &error);
    if (!sim) {
        state.SkipWithError(error.c_str());
        return;
    }
    uint64_t cycle = 0;
    bool any = false;
    for (auto _ : state) {
        sim->set_random_inputs(1, cycle++);
        sim->evaluate();
        any = any != sim->get_output(0);
        sim->clock();
    }
    benchmark::DoNotOptimize(any);
}
BENCHMARK(BM_SimCycleFrisc)->Arg(6)->Arg(12)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
