// The incremental timing estimator: its open-addressing hash map against the
// suite's chained VTL_HASH_LITE on the same int keys (get, find, erase over 1M
// keys), and its full analysis on a benchmark netlist (unit-delay preset,
// period 10000) beside the analyser's own run with sub-domain records.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_timing.h"
#include "db/ruve/ruve_timing_ite.h"
#include "host/ruve_host_compile.h"
#include "suite/tdb/tdb.h"
#include "suite/vtl/vtl_hash_lite.h"

#include "bench/bench_support.h"

namespace {

constexpr int kNumKeys = 1000000;

// Keys as the estimator meets them: edge and node ids, dense from 0.
std::vector<int> keys() {
    std::vector<int> k(kNumKeys);
    for (int i = 0; i < kNumKeys; ++i) k[static_cast<size_t>(i)] = i;
    return k;
}

enum HASH_OP { GET, FIND, ERASE };

void BM_SimpleHash(benchmark::State& state, HASH_OP op) {
    const std::vector<int> k = keys();
    for (auto _ : state) {
        state.PauseTiming();
        RUVE_SIMPLE_HASH<int, int, RUVE_TIMING_ITE_HASH_FUNCS> map;
        if (op != GET)
            for (int key : k) map.get(key) = key;
        state.ResumeTiming();
        long sum = 0;
        if (op == GET) {
            for (int key : k) map.get(key) = key;
            sum = map.size();
        } else if (op == FIND) {
            for (int key : k) sum += map.find(key).value();
        } else {
            for (int key : k) sum += map.erase(key);
        }
        benchmark::DoNotOptimize(sum);
        state.PauseTiming();
        map.clear(false);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kNumKeys);
}

void BM_VtlHashLite(benchmark::State& state, HASH_OP op) {
    const std::vector<int> k = keys();
    for (auto _ : state) {
        state.PauseTiming();
        VTL_HASH_LITE<int, int, RUVE_TIMING_ITE_ID_OPS> map;
        if (op != GET)
            for (int key : k) map[key] = key;
        state.ResumeTiming();
        long sum = 0;
        if (op == GET) {
            for (int key : k) map[key] = key;
            sum = map.size();
        } else if (op == FIND) {
            for (int key : k) sum += *map.lookup(key);
        } else {
            for (int key : k) sum += map.erase(key);
        }
        benchmark::DoNotOptimize(sum);
        state.PauseTiming();
        map.clear(false, false);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kNumKeys);
}

BENCHMARK_CAPTURE(BM_SimpleHash, get, GET)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VtlHashLite, get, GET)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SimpleHash, find, FIND)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VtlHashLite, find, FIND)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SimpleHash, erase, ERASE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VtlHashLite, erase, ERASE)->Unit(benchmark::kMillisecond);

// The estimator's full analysis (the analyser's run, the domains, the
// tightening and the figure of merit), or the analyser's run alone with the
// sub-domain records collected and released.
void BM_FullAnalysis(benchmark::State& state, const char* file, int family, bool analyser_only) {
    tdc_get_accessories()->reset();
    tdc_get_accessories()->set_delay_model(TDC_DELAY_MODEL::unit_delay());
    BENCH_CASE_NAMES names;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = bench_import(state, file, family);
    if (!netlist) return;
    RUVE_HOST_COMPILE compile(family, netlist.release());
    RUVE_API* api = bench_engine_api(state, compile);
    if (!api) return;
    RUVE_TIMING* timing = api->get_fsyn_timing();
    timing->refresh_tdb_netlist(false, true);
    RUVE_TIMING_ITE ite(api);
    TDC_ACCESSORIES* accessories = tdc_get_accessories();
    for (auto _ : state) {
        if (analyser_only) {
            accessories->set_sub_domain_data_collection(true);
            timing->perform_timing_analysis();
            accessories->set_sub_domain_data_collection(false);
            accessories->release_sub_domain_timing_data();
        } else {
            ite.perform_full_timing_analysis();
        }
    }
    if (!analyser_only) {
        long records = 0;
        for (int d = 0; d < ite.get_num_domains(); ++d) records += ite.get_domain(d)->m_edge_slack_ratios.size();
        state.counters["domains"] = ite.get_num_domains();
        state.counters["slack_records"] = static_cast<double>(records);
        state.counters["fom"] = ite.m_figure_of_merit;
    }
    accessories->reset();
}

BENCHMARK_CAPTURE(BM_FullAnalysis, vga_lcd_f27, "vga_lcd_k6.blif.gz", 27, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FullAnalysis, vga_lcd_f27_analyser_only, "vga_lcd_k6.blif.gz", 27, true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
