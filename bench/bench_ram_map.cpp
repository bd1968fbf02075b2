// Logic-to-RAM mapping: the register types, packability, the free-block and
// carry-chain count, and a cluster's growth and annotation, on vga_lcd_k6
// imported for family 46 (the import stays outside the timed loop).
//   BM_canonical_register_all   RUVE_CANONICAL_REGISTER of every register
//   BM_ram_map_can_pack_all     RUVE_RAM_MAP_UTIL::can_pack of every atom
//   BM_ram_map_initialize       the free RAM counts and the carry-chain parity
//   BM_cluster_build_64         a 64-atom cluster grown breadth-first over
//                               data connections from a register (add_node),
//                               then one annotate_distances(false)
#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <set>
#include <vector>

#include "db/ruve/ruve_cluster.h"
#include "db/ruve/ruve_ram_map_util.h"

#include "bench/bench_support.h"

namespace {

const char* const FILE_NAME = "vga_lcd_k6.blif.gz";
const int FAMILY = 46;

// The design with its engine and the family's RAM-map utility.
struct DESIGN {
    explicit DESIGN(benchmark::State& state) {
        std::unique_ptr<CDB_ATOM_NETLIST> netlist = bench_import(state, FILE_NAME, FAMILY);
        if (!netlist) return;
        compile.reset(new RUVE_HOST_COMPILE(FAMILY, netlist.release()));
        api = bench_engine_api(state, *compile);
        if (!api) return;
        RUVE_RAM_MAP_UTIL::alloc_and_load(api, api->get_fsyn_net_util());
        util = RUVE_RAM_MAP_UTIL::get_instance();
    }
    ~DESIGN() { RUVE_RAM_MAP_UTIL::free_instance(); }
    BENCH_CASE_NAMES names;
    std::unique_ptr<RUVE_HOST_COMPILE> compile;
    RUVE_API* api = nullptr;
    RUVE_RAM_MAP_UTIL* util = nullptr;
};

void BM_canonical_register_all(benchmark::State& state) {
    DESIGN d(state);
    if (!d.util) return;
    std::vector<CDB_ATOM_NODE*> registers;
    for (CDB_ATOM_NODE* node : *d.compile->get_netlist())
        if (d.util->is_ff(node)) registers.push_back(node);
    for (auto _ : state) {
        for (CDB_ATOM_NODE* node : registers) {
            RUVE_CANONICAL_REGISTER type(node);
            benchmark::DoNotOptimize(type);
        }
    }
    state.counters["registers"] = static_cast<double>(registers.size());
}

void BM_ram_map_can_pack_all(benchmark::State& state) {
    DESIGN d(state);
    if (!d.util) return;
    int packable = 0;
    for (auto _ : state) {
        packable = 0;
        for (CDB_ATOM_NODE* node : *d.compile->get_netlist()) packable += d.util->can_pack(node) ? 1 : 0;
    }
    state.counters["atoms"] = static_cast<double>(d.compile->get_netlist()->size());
    state.counters["packable"] = packable;
}

void BM_ram_map_initialize(benchmark::State& state) {
    DESIGN d(state);
    if (!d.util) return;
    for (auto _ : state) {
        // A fresh utility each time: the parity map starts empty, as in a
        // RAM-map iteration.
        state.PauseTiming();
        RUVE_RAM_MAP_UTIL::alloc_and_load(d.api, d.api->get_fsyn_net_util());
        d.util = RUVE_RAM_MAP_UTIL::get_instance();
        state.ResumeTiming();
        d.util->initialize();
    }
    state.counters["small_blocks"] = d.util->get_ram_count(0);
}

// Grows a cluster over data connections (fanins and fanouts) breadth first
// from `seed` until it has `size` atoms; only registers and LUT cells join.
RUVE_CLUSTER* grow(RUVE_CLUSTER_MANAGER* manager, RUVE_RAM_MAP_UTIL* util, CDB_ATOM_NODE* seed, size_t size) {
    RUVE_CLUSTER* cluster = new RUVE_CLUSTER(manager);
    std::set<int> seen = {seed->get_id()};
    std::deque<CDB_ATOM_NODE*> queue = {seed};
    size_t members = 0;
    while (!queue.empty() && members < size) {
        CDB_ATOM_NODE* node = queue.front();
        queue.pop_front();
        cluster->add_node(node);
        ++members;
        // Atoms beyond the first `size` reached would never join.
        auto visit = [&](CDB_ATOM_NODE* next) {
            if (members + queue.size() >= size) return;
            if (next && (util->is_ff(next) || util->is_comb(next)) && seen.insert(next->get_id()).second)
                queue.push_back(next);
        };
        for (auto it = RUVE_CLUSTER_MANAGER::const_input_iterator(node, false),
                  end = RUVE_CLUSTER_MANAGER::const_input_iterator::end_of(node, false);
             it != end; ++it)
            if (*it && (*it)->get_source()) visit((*it)->get_source()->get_my_node());
        for (auto it = RUVE_CLUSTER_MANAGER::const_output_iterator(node),
                  end = RUVE_CLUSTER_MANAGER::const_output_iterator::end_of(node);
             it != end; ++it)
            if (*it)
                for (CDB_ATOM_ITERM* fanout = (*it)->get_first_fanout(); fanout; fanout = fanout->get_next_fanout())
                    visit(fanout->get_my_node());
    }
    cluster->annotate_distances(false);
    return cluster;
}

// A manager that only frees what grow makes.
class BENCH_MANAGER : public RUVE_CLUSTER_MANAGER {
public:
    RUVE_CLUSTER* get_cluster(CDB_ATOM_NODE*) override { return nullptr; }
    void free_cluster(RUVE_CLUSTER* cluster) override { delete cluster; }
    bool can_pack(CDB_ATOM_NODE*) override { return true; }
    int get_cluster_count() override { return 0; }
};

void BM_cluster_build_64(benchmark::State& state) {
    DESIGN d(state);
    if (!d.util) return;
    CDB_ATOM_NODE* seed = nullptr;
    for (CDB_ATOM_NODE* node : *d.compile->get_netlist())
        if (d.util->is_ff(node)) {
            seed = node;
            break;
        }
    if (!seed) {
        state.SkipWithError("no register");
        return;
    }
    BENCH_MANAGER manager;
    int tracked = 0;
    for (auto _ : state) {
        RUVE_CLUSTER* cluster = grow(&manager, d.util, seed, 64);
        tracked = cluster->get_tracked_count();
        state.PauseTiming();
        manager.free_cluster(cluster);
        state.ResumeTiming();
    }
    state.counters["tracked"] = tracked;
}

BENCHMARK(BM_canonical_register_all)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ram_map_can_pack_all)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ram_map_initialize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cluster_build_64)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
