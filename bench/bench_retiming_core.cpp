// The retiming class's per-iteration bookkeeping on imported benchmark
// netlists analysed once with the unit-delay preset (outside the timed part):
// the depth-first order of the critical region over every atom at SRT 1.0
// (every connection critical) and at SRT 0.125, the figure of merit (every
// input term) and 5,000 erases from a node set holding every atom (the valid
// set that node deletion keeps).  Each is linear in atoms plus connections.
// Expected on vga_lcd_k6 (family 6, about 41k atoms): under 30 ms, 10 ms,
// 30 ms and 5 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_retiming_blv_style.h"
#include "db/ruve/ruve_retiming_dzl.h"
#include "db/ruve/ruve_retiming_szr_style.h"
#include "db/ruve/ruve_timing.h"
#include "host/ruve_host_compile.h"
#include "suite/cdb/cdb.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"

#include "bench/bench_support.h"

namespace {

// An imported netlist with its engine, analysed once; the retiming leaf of
// the family with `parameters`.
struct ANALYSED {
    ANALYSED(benchmark::State& state, const char* file, int family, const std::string& text) {
        TDC_ACCESSORIES* accessories = tdc_get_accessories();
        accessories->reset();
        accessories->set_delay_model(TDC_DELAY_MODEL::unit_delay());
        accessories->get_clock_requirements().set_default_period(7000);
        std::unique_ptr<CDB_ATOM_NETLIST> netlist = bench_import(state, file, family);
        if (!netlist) return;
        compile.reset(new RUVE_HOST_COMPILE(family, netlist.release()));
        api = bench_engine_api(state, *compile);
        if (!api) return;
        api->get_fsyn_expert()->set_fsyn_running(LATE_FSYN_FLOW, true);
        RUVE_TIMING* timing = api->get_fsyn_timing();
        timing->refresh_tdb_netlist(false, true);
        timing->perform_timing_analysis();
        parameters.read_parameters_from_string(text);
        if (family == 27)
            rtm.reset(new RUVE_RETIMING_DZL(api, &parameters));
        else if (family == 12 || family == 13 || family == 39)
            rtm.reset(new RUVE_RETIMING_SZR_STYLE(api, &parameters));
        else
            rtm.reset(new RUVE_RETIMING_BLV_STYLE(api, &parameters));
    }
    ~ANALYSED() {
        rtm.reset();
        tdc_get_accessories()->reset();
    }
    bool ok() const { return rtm != nullptr; }

    std::unique_ptr<RUVE_HOST_COMPILE> compile;
    RUVE_API* api = nullptr;
    RUVE_ALGORITHM_PARAMETERS parameters;
    std::unique_ptr<RUVE_RETIMING> rtm;
};

void BM_TopologicalSort(benchmark::State& state, const char* file, int family, const char* srt) {
    MSG_CAPTURE quiet;
    ANALYSED d(state, file, family, std::string("SRT=") + srt);
    if (!d.ok()) return;
    CDB_ATOM_NETLIST* netlist = d.compile->get_netlist();
    size_t ordered = 0;
    for (auto _ : state) {
        // As each iteration starts: one state per atom id, every unseen node sorted.
        d.rtm->sort_netlist_topologically();
        ordered = d.rtm->m_topo_order.size();
        benchmark::DoNotOptimize(ordered);
    }
    state.counters["atoms"] = static_cast<double>(netlist->size());
    state.counters["ordered"] = static_cast<double>(ordered);
}

// The netlist sort right after the timing netlist changed shape (as at the
// start of every iteration after the driver's refresh): the timing index
// learns every term again before the walk.
void BM_TopologicalSortAfterReshape(benchmark::State& state, const char* file, int family, const char* srt) {
    MSG_CAPTURE quiet;
    ANALYSED d(state, file, family, std::string("SRT=") + srt);
    if (!d.ok()) return;
    TDB_NETLIST* tdb = tdc_get_accessories()->get_tdb_netlist();
    TDB_NODE* renamed = nullptr;
    for (TDB_NODE* node : tdb->get_vec_of_nodes())
        if (node && !renamed) renamed = node;
    if (!renamed) {
        state.SkipWithError("no timing node");
        return;
    }
    const std::string name = renamed->get_name();
    size_t ordered = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new name raises the structure version: the index goes stale.
        tdb->set_node_name(renamed, name + "~");
        tdb->set_node_name(renamed, name);
        state.ResumeTiming();
        d.rtm->sort_netlist_topologically();
        ordered = d.rtm->m_topo_order.size();
        benchmark::DoNotOptimize(ordered);
    }
    state.counters["ordered"] = static_cast<double>(ordered);
}

void BM_EvaluateNetlist(benchmark::State& state, const char* file, int family) {
    MSG_CAPTURE quiet;
    ANALYSED d(state, file, family, "");
    if (!d.ok()) return;
    double fom = 0.0;
    for (auto _ : state) {
        fom = d.rtm->evaluate_netlist();
        benchmark::DoNotOptimize(fom);
    }
    state.counters["fom"] = fom;
}

void BM_ValidNodeErase(benchmark::State& state, const char* file, int family) {
    MSG_CAPTURE quiet;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = bench_import(state, file, family);
    if (!netlist) return;
    std::vector<CDB_ATOM_NODE*> victims(netlist->begin(), netlist->end());
    std::mt19937 rng(7);
    std::shuffle(victims.begin(), victims.end(), rng);
    if (victims.size() > 5000) victims.resize(5000);
    NODE_SET valid;
    for (CDB_ATOM_NODE* node : *netlist) valid.insert(node);
    for (auto _ : state) {
        for (CDB_ATOM_NODE* node : victims) valid.erase(node);
        benchmark::DoNotOptimize(valid.size());
        // The erased atoms come back (at the end) outside the timed part.
        state.PauseTiming();
        for (CDB_ATOM_NODE* node : victims) valid.insert(node);
        state.ResumeTiming();
    }
    state.counters["atoms"] = static_cast<double>(netlist->size());
}

#define RETIMING_CORE_BENCHMARKS(NAME, FILE, FAMILY)                                                   \
    BENCHMARK_CAPTURE(BM_TopologicalSort, NAME##_srt_1, FILE, FAMILY, "1.0")->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(BM_TopologicalSort, NAME##_srt_0125, FILE, FAMILY, "0.125")                          \
        ->Unit(benchmark::kMillisecond);                                                                 \
    BENCHMARK_CAPTURE(BM_TopologicalSortAfterReshape, NAME##_srt_0125, FILE, FAMILY, "0.125")              \
        ->Unit(benchmark::kMillisecond);                                                                 \
    BENCHMARK_CAPTURE(BM_EvaluateNetlist, NAME, FILE, FAMILY)->Unit(benchmark::kMillisecond);              \
    BENCHMARK_CAPTURE(BM_ValidNodeErase, NAME, FILE, FAMILY)->Unit(benchmark::kMillisecond);

RETIMING_CORE_BENCHMARKS(vga_lcd_k6_family6, "vga_lcd_k6.blif.gz", 6)
RETIMING_CORE_BENCHMARKS(mcnc_frisc_k4_family12, "mcnc_frisc_k4.blif.gz", 12)
RETIMING_CORE_BENCHMARKS(sha1_k6_family27, "sha1_k6.blif.gz", 27)

}  // namespace

BENCHMARK_MAIN();
