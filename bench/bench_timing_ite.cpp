// The incremental timing estimator: its open-addressing hash map against the
// suite's chained VTL_HASH_LITE on the same int keys (get, find, erase over 1M
// keys), and its full analysis on a benchmark netlist (unit-delay preset,
// period 10000) beside the analyser's own run with sub-domain records; and
// its estimation after single delay edits (a random connection, its sink
// marked) beside a full analysis in the same program, vga_lcd and frisc.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

// Registers benchmarks in two groups: hash-map operations on one million int keys, and timing runs
// on imported netlists. The hash cases are self-contained, since each iteration fills its own map.
// The netlist cases share the process-wide object behind tdc_get_accessories(), so they reset it,
// set the delay model, import, build a compile that takes the netlist, and refresh the timing
// netlist before any analysis. A case that runs to its end resets the accessories again, while one
// that returns early leaves that to the next case's opening reset.
constexpr int kNumKeys = 1000000;

// Keys as the estimator meets them: edge and node ids, dense from 0.
std::vector<int> keys() {
    std::vector<int> k(kNumKeys);
    for (int i = 0; i < kNumKeys; ++i) k[static_cast<size_t>(i)] = i;
    return k;
}

// GET times insertion into an empty map; FIND and ERASE run on a map already filled with every
// key, so they measure hits and no misses.
enum HASH_OP { GET, FIND, ERASE };

void BM_SimpleHash(benchmark::State& state, HASH_OP op) {
    const std::vector<int> k = keys();
    for (auto _ : state) {
        state.PauseTiming();
        RUVE_SIMPLE_HASH<int, int, RUVE_TIMING_ITE_HASH_FUNCS> map;
        // The fill happens while the clock is paused. GET skips it so that its timed loop pays for
        // the insertions and any growth of the table.
        if (op != GET)
            for (int key : k) map.get(key) = key;
        state.ResumeTiming();
        // Each operation folds its results into sum, which DoNotOptimize then keeps alive so the
        // loops cannot be dropped. For FIND it is 0 + 1 + ... + 999999 = 499999500000, past the
        // 32-bit range.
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
        // The map's destructor runs at the closing brace, after timing has resumed. Clearing here,
        // while paused, keeps the removal of the entries out of the measurement.
        map.clear(false);
        state.ResumeTiming();
    }
    // Counts one item per key, so the report's items per second can be compared across the two
    // maps and the three operations.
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
            // The result is dereferenced without a test; this relies on the fill above having
            // inserted every key of k.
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

// The two maps are registered in turn for each operation, which puts the rows to compare next to
// each other in the report.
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
    // release() hands the raw pointer to the compile, so netlist is empty from here on and the
    // atoms are reached through the compile or its API.
    RUVE_HOST_COMPILE compile(family, netlist.release());
    RUVE_API* api = bench_engine_api(state, compile);
    if (!api) return;
    RUVE_TIMING* timing = api->get_fsyn_timing();
    timing->refresh_tdb_netlist(false, true);
    RUVE_TIMING_ITE ite(api);
    TDC_ACCESSORIES* accessories = tdc_get_accessories();
    for (auto _ : state) {
        if (analyser_only) {
            // Collection is turned on, used, turned off and its records released within each
            // iteration, so each one pays for building them afresh.
            accessories->set_sub_domain_data_collection(true);
            timing->perform_timing_analysis();
            accessories->set_sub_domain_data_collection(false);
            accessories->release_sub_domain_timing_data();
        } else {
            ite.perform_full_timing_analysis();
        }
    }
    // The estimator is run only in the other mode, so its domains and figure of merit are reported
    // only there.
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

// Estimations after single delay edits: each iteration moves the delay of a
// connection drawn from the compile's seed by 100 to 500 ps, marks its sink
// and estimates.  A full analysis and one warm-up estimation come first; the
// full analysis is timed in the same program for the ratio.  With
// `insertion`, each iteration inserts a register on the connection instead
// (the host's refresh outside the timed part).
void BM_Estimation(benchmark::State& state, const char* file, int family, int period, bool insertion) {
    tdc_get_accessories()->reset();
    tdc_get_accessories()->set_delay_model(TDC_DELAY_MODEL::unit_delay());
    tdc_get_accessories()->get_clock_requirements().set_default_period(period);
    BENCH_CASE_NAMES names;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = bench_import(state, file, family);
    if (!netlist) return;
    RUVE_HOST_COMPILE compile(family, netlist.release());
    RUVE_API* api = bench_engine_api(state, compile);
    if (!api) return;
    RUVE_TIMING* timing = api->get_fsyn_timing();
    timing->refresh_tdb_netlist(false, true);
    // The incremental mode is switched on before the first analysis and before the estimator is
    // fetched; a null estimator is caught by the check below.
    timing->set_use_incremental_timing_estimation(true);
    timing->perform_timing_analysis_if_required(true);
    RUVE_TIMING_ITE* ite = timing->get_itest();
    // Keeps driven, non-clock input terms that have an edge in the timing netlist. The list is
    // built once, so terms of registers inserted later are not drawn.
    std::vector<CDB_ATOM_ITERM*> inputs;
    for (CDB_ATOM_NODE* atom : *api->get_atom_netlist())
        for (CDB_ATOM_ITERM* t : atom->get_input_terms())
            if (t && t->get_source() && t->get_port_type() != DB_CLOCK && timing->m_tdc_utility &&
                timing->m_tdc_utility->find_connection_edge(t))
                inputs.push_back(t);
    if (!ite || inputs.empty()) {
        state.SkipWithError("no estimator or no connection");
        return;
    }
    // Timed by hand, as the framework's timer covers only the loop below. This is a single sample,
    // not a median.
    const auto full_start = std::chrono::steady_clock::now();
    ite->perform_full_timing_analysis();
    const double full_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - full_start).count();
    ite->perform_timing_estimation();  // warm-up
    std::vector<double> times, analysed, domains;
    // The first register with a driven clock lends its clock source and timing assignment to
    // inserted registers. If there is none, insertion iterations fall through to the delay edit.
    CDB_ATOM_NODE* model = nullptr;
    for (CDB_ATOM_NODE* atom : *api->get_atom_netlist())
        if (!model && atom->get_output_term_by_type(DB_REG_OUT) && atom->get_input_term_by_type(DB_CLOCK, 0) &&
            atom->get_input_term_by_type(DB_CLOCK, 0)->get_source())
            model = atom;
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CDB_ATOM_ITERM* input = inputs[api->random_int() % inputs.size()];
        if (insertion && model) {
            CDB_ATOM_NODE* reg = CDB_ATOM_NODE::create_node(family, CDB_ATOM_BASIC_REGISTER);
            reg->setup();
            reg->add_output_term(DB_REG_OUT, 0, nullptr);
            api->insert_atom(reg, input->get_my_node(), RUVE_RDB_TABLE_ACTION_NEW, DB_MAX_OUTPUT_PORT_TYPE, true,
                             nullptr);
            CDB_ATOM_ITERM* data = reg->add_input_term(DB_REGIN, 0);
            // The new register must take the input's present source before the input is rewired
            // below, or it would feed itself. A connection drawn twice gets two registers in
            // series.
            data->insert_fanin(input->get_source());
            api->modify_edge(data, false);
            CDB_ATOM_ITERM* clock = reg->add_input_term(DB_CLOCK, 0);
            clock->insert_fanin(model->get_input_term_by_type(DB_CLOCK, 0)->get_source());
            api->modify_edge(clock, false);
            api->copy_oterm_timing_assignment(model->get_output_term_by_type(DB_REG_OUT),
                                              reg->get_output_term_by_type(DB_REG_OUT));
            // The call with true comes while the input still has its old source, and the one with
            // false after the new source is in place; keep this order around insert_fanin.
            api->modify_edge(input, true);
            input->insert_fanin(reg->get_output_term_by_type(DB_REG_OUT));
            api->modify_edge(input, false);
            timing->refresh_tdb_netlist(true, true);
        } else if (TDB_EDGE* edge = timing->m_tdc_utility->find_connection_edge(input)) {
            // The remainder is 0 to 400, so a remainder of 37 gives a size of 137; a second draw
            // picks the sign.
            const int size = 100 + static_cast<int>(api->random_int() % 401);
            const int delta = api->random_int() % 2 ? size : -size;
            for (TDB_MAXMIN mm : {TDB_MAX, TDB_MIN})
                for (int t = 0; t < 2; ++t) {
                    const int now = edge->get_delay(TDB_DELAY_IC, mm, t);
                    // All four values (max and min, two transitions) move by the same delta but
                    // stop at zero: 250 with delta -300 becomes 0, so the real change can be
                    // smaller than the size drawn.
                    edge->get_delay_record()->set_delay(TDB_DELAY_IC, mm, t, std::max(0, now + delta));
                }
            ite->mark_node_for_analysis(input->get_my_node(), false);
        }
        state.ResumeTiming();
        // A separate clock records each estimation on its own, which the median needs; the
        // framework's own figure is an average over the iterations.
        const auto start = std::chrono::steady_clock::now();
        ite->perform_timing_estimation();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        analysed.push_back(ite->get_num_analyzed_edges());
        domains.push_back(ite->get_num_analyzed_domains());
        ++k;
    }
    // Takes the vector by value so sorting leaves the caller's order alone. An even count yields
    // the upper middle value: 100 samples give v[50], the 51st smallest. No samples give 0.
    auto median = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["median_ms"] = median(times);
    state.counters["full_ms"] = full_ms;
    // Below 1 the estimation beats the full analysis: 35 ms against 700 ms gives 0.05.
    state.counters["ratio"] = full_ms > 0 ? median(times) / full_ms : 0.0;
    state.counters["analysed_edges"] = median(analysed);
    state.counters["analysed_domains"] = median(domains);
    state.counters["edge_ids"] = ite->get_num_edge_ids();
    timing->set_use_incremental_timing_estimation(false);
    tdc_get_accessories()->reset();
}

// Edits are never undone, so they pile up over the iterations; a fixed count makes each run apply
// the same number of them.
BENCHMARK_CAPTURE(BM_Estimation, vga_lcd_delay, "vga_lcd_k6.blif.gz", 27, 7000, false)
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Estimation, vga_lcd_register, "vga_lcd_k6.blif.gz", 27, 7000, true)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Estimation, frisc_delay, "mcnc_frisc_k4.blif.gz", 12, 23000, false)
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
