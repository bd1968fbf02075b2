// The net utilities' LUT evaluators: DB_COMB_OUT of one cell in normal mode
// per family class, on random masks and random input vectors (made outside
// the measured time).  Each evaluation is constant work; the counter
// "evals/s" is evaluations per second of measured time.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_net_util_4lut.h"
#include "db/ruve/ruve_net_util_blv.h"
#include "db/ruve/ruve_net_util_dzl.h"
#include "db/ruve/ruve_net_util_ksm.h"
#include "db/ruve/ruve_net_util_szr.h"
#include "db/ruve/ruve_net_util_vexan_style.h"
#include "suite/cdb/cdb.h"
#include "suite/mem/mem.h"

namespace {

// The evaluator is built with four null pointers, so the benchmark may call only what works
// without the objects they would supply. The last argument, 4 or 6, has to agree with the mask
// width chosen in the benchmark below.
std::unique_ptr<RUVE_NET_UTIL> net_util_of(int family) {
    switch (family) {
        case 12: return std::make_unique<RUVE_NET_UTIL_4LUT>(nullptr, nullptr, nullptr, nullptr, 4);
        case 13: return std::make_unique<RUVE_NET_UTIL_SZR>(nullptr, nullptr, nullptr, nullptr, 4);
        case 51: return std::make_unique<RUVE_NET_UTIL_KSM>(nullptr, nullptr, nullptr, nullptr, 4);
        case 27: return std::make_unique<RUVE_NET_UTIL_DZL>(nullptr, nullptr, nullptr, nullptr, 6);
        case 6: return std::make_unique<RUVE_NET_UTIL_BLV>(nullptr, nullptr, nullptr, nullptr, 6);
        // Any code not listed above lands here, not just 38, so a new family needs its own case to
        // be measured with its own class.
        default: return std::make_unique<RUVE_NET_UTIL_VEXAN_STYLE>(nullptr, nullptr, nullptr, nullptr, 6);
    }
}

// range(0): the family code (12 4LUT, 13 SZR, 51 KSM, 27 DZL, 6 BLV, 38 VEXAN_STYLE).
void BM_compute_combout_of_lut(benchmark::State& state) {
    const int family = static_cast<int>(state.range(0));
    // Repeats the 4 or 6 split of net_util_of; a family added there with 4 must be added here too.
    const int inputs = family == 12 || family == 13 || family == 51 ? 4 : 6;
    std::unique_ptr<RUVE_NET_UTIL> util = net_util_of(family);
    // The fixed seed gives each run of a family the same masks and vectors, so timings stay
    // comparable.
    std::mt19937_64 random(7);
    const int CELLS = 64;
    const int VECTORS = 1024;
    std::vector<CDB_ATOM_NODE*> atoms;
    std::vector<CDB_ATOM_NODE*> cells;
    for (int i = 0; i < CELLS; ++i) {
        CDB_ATOM_NODE* cell = CDB_ATOM_NODE::create_node(family, CDB_ATOM_BASIC_COMB);
        CDB_ATOM_NODE* sink = CDB_ATOM_NODE::create_node(family, CDB_ATOM_BASIC_COMB);
        cell->setup();
        sink->setup();
        cell->set_lutmask(CDB_LUTMASK(inputs, random()), false);
        // The sink gives the cell's output a fanout; it is never evaluated itself.
        sink->add_input_term(DB_DATA_A)->insert_fanin(cell->add_output_term(DB_COMB_OUT));
        atoms.push_back(cell);
        atoms.push_back(sink);
        cells.push_back(cell);
    }
    // One flat array: vector i starts at i * LUT_VALUE_COUNT.
    std::vector<int> values(size_t(VECTORS) * RUVE_NET_UTIL::LUT_VALUE_COUNT);
    for (int& v : values) v = static_cast<int>(random() & 1u);

    long evaluations = 0;
    int sum = 0;
    for (auto _ : state) {
        // Cells repeat every 64 vectors, so one pass evaluates each cell on 1024 / 64 = 16
        // different vectors.
        for (int i = 0; i < VECTORS; ++i)
            sum += util->compute_combout_of_lut(cells[size_t(i % CELLS)], &values[size_t(i) * RUVE_NET_UTIL::LUT_VALUE_COUNT]);
        evaluations += VECTORS;
    }
    // Using the sum keeps the compiler from discarding the evaluations.
    benchmark::DoNotOptimize(sum);
    state.counters["evals/s"] = benchmark::Counter(static_cast<double>(evaluations), benchmark::Counter::kIsRate);
    // The list atoms holds cells and sinks alike; cells only aliases half of it and must not be
    // freed as well.
    for (CDB_ATOM_NODE* node : atoms) mem_delete_wrapper(node);
}
BENCHMARK(BM_compute_combout_of_lut)->Arg(12)->Arg(13)->Arg(51)->Arg(27)->Arg(6)->Arg(38);

}  // namespace

BENCHMARK_MAIN();
