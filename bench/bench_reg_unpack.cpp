// Register unpacking: run_single_iteration on placed vga_lcd_k6 (family 6,
// belvick style: the candidate test of every logic cell, then the relocation
// of at most 5 % + 1 registers) and on frisc x7 (family 51, seven copies of
// frisc: the kesmin test, then as many kesmin unpackings).  Import and
// placement are outside the measured time; the iterations after the first
// see the cells the earlier ones unpacked.  Target: under 200 ms each, linear
// in logic cells.  Run each case in a process of its own (--benchmark_filter).
#include <benchmark/benchmark.h>

#include <memory>
#include <utility>

#include "db/ruve/ruve_reg_unpack.h"
#include "suite/msg/msg.h"

#include "bench/bench_support.h"

namespace {

void unpack_case(benchmark::State& state, int family, std::unique_ptr<CDB_ATOM_NETLIST> netlist) {
    BENCH_PLACED_DESIGN design;
    if (!bench_place_netlist(state, std::move(netlist), family, &design)) return;
    RUVE_REG_UNPACK unpack(design.api, nullptr);
    int ni = -1, hci = -1;
    unpack.init_pass(0, ni, hci);
    int cells = 0;
    for (CDB_ATOM_NODE* node : *design.api->get_atom_netlist()) cells += design.api->m_fsyn_net_util->is_lcell(node);
    int found = 0;
    for (auto _ : state) {
        found = unpack.run_single_iteration();
        benchmark::DoNotOptimize(found);
    }
    state.counters["logic_cells"] = cells;
    state.counters["candidates"] = found;
    state.counters["cells/s"] = benchmark::Counter(double(cells), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RegUnpackVgaLcd(benchmark::State& state) {
    BENCH_TEMP_CWD cwd;
    MSG_CAPTURE quiet;
    unpack_case(state, 6, bench_import(state, "vga_lcd_k6.blif.gz", 6));
}

void BM_RegUnpackFriscX7(benchmark::State& state) {
    BENCH_TEMP_CWD cwd;
    MSG_CAPTURE quiet;
    unpack_case(state, 51, bench_import_frisc(state, 7, 51));
}

BENCHMARK(BM_RegUnpackVgaLcd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegUnpackFriscX7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
