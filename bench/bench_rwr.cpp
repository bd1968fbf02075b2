// LUT-mask logic: the rewiring chart of two cascaded LUTs, the rewiring
// searches on placed netlists, mux recognition and the symmetric-input sets.
// Import, placement and timing happen outside the timed loops.
// Expected: chart construction + one swap + one decompose under 20 us for six
// inputs and 2 us for four; the greedy search on every LUT of vga_lcd_k6
// (family 6) under 2 s; the recursive search on every LUT of frisc (family 12)
// under 1 s; one recursive 6-LUT search with every input in use under 3 s;
// at least 500,000 recognised masks per second; the symmetric-input sets of
// every LUT of vga_lcd_k6 (family 27) under 50 ms.  A whole iteration (the
// search on every LUT and the swaps, copies included) on vga_lcd_k6 under 3 s
// for families 6 and 27, on frisc (family 12, recursive) under 1 s and on
// frisc x7 (24,773 LUTs, family 12, recursive) under 7 s; each
// iteration case runs once on a freshly placed netlist (run each case in a
// process of its own).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_lir.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_remux.h"
#include "db/ruve/ruve_rwr_blv_style.h"
#include "db/ruve/ruve_rwr_dzl.h"
#include "db/ruve/ruve_rwr_szr_style.h"
#include "db/ruve/ruve_timing.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"

#include "bench/bench_support.h"

namespace {

// ---- The chart alone ----

void chart_case(benchmark::State& state, int k) {
    const int size = 1 << k;
    const uint64_t bits = k == 6 ? ~uint64_t(0) : ((uint64_t(1) << size) - 1);
    std::mt19937_64 rng(1);
    std::vector<uint64_t> masks(256);
    for (uint64_t& m : masks) m = rng() & bits;
    std::unique_ptr<LUT_CASCADE> chart(new LUT_CASCADE(0, 0, 0, 6, 6, k, size, nullptr));
    size_t n = 0;
    int decomposed = 0;
    for (auto _ : state) {
        // Every second case is the AND chain, which decomposes; random masks mostly do not.
        const uint64_t and_mask = 0x8888888888888888ull & bits;
        const uint64_t a = n % 2 ? masks[n % masks.size()] : and_mask;
        const uint64_t b = n % 2 ? masks[(n * 7 + 3) % masks.size()] : and_mask;
        new (chart.get()) LUT_CASCADE(a, b, 0, 6, 6, k, size, nullptr);
        chart->swap(int(n % size_t(k)), 1 + int(n % size_t(k - 1)));
        uint64_t new_a = 0, new_b = 0;
        decomposed += chart->decompose(&new_a, &new_b);
        benchmark::DoNotOptimize(new_b);
        ++n;
    }
    state.counters["decomposed"] = decomposed;
}

void BM_lut_cascade_k6(benchmark::State& state) { chart_case(state, 6); }
void BM_lut_cascade_k4(benchmark::State& state) { chart_case(state, 4); }

// ---- Searches on placed netlists ----

std::unique_ptr<RUVE_RWR> make_rwr(int family, RUVE_API* api) {
    switch (family) {
        case 12: return std::unique_ptr<RUVE_RWR>(new RUVE_RWR_SZR_STYLE(api, nullptr));
        case 27: return std::unique_ptr<RUVE_RWR>(new RUVE_RWR_DZL(api, nullptr));
        default: return std::unique_ptr<RUVE_RWR>(new RUVE_RWR_BLV_STYLE(api, nullptr));
    }
}

void search_case(benchmark::State& state, const char* file, int family, RUVE_ALG_TYPE kind) {
    BENCH_TEMP_CWD cwd;
    BENCH_CASE_NAMES names;
    MSG_CAPTURE quiet;
    BENCH_PLACED_DESIGN design;
    if (!bench_place_design_at_worst_path(state, file, family, &design)) return;
    std::unique_ptr<RUVE_RWR> rwr = make_rwr(family, design.api);
    int ni = -1, hci = -1;
    rwr->init_pass(0, ni, hci);
    std::vector<CDB_ATOM_NODE*> luts;
    for (CDB_ATOM_NODE* node : *design.api->get_atom_netlist())
        if (rwr->is_rewirable(node)) luts.push_back(node);
    int found = 0;
    long long improvement = 0;
    for (auto _ : state) {
        found = 0;
        improvement = 0;
        for (CDB_ATOM_NODE* node : luts) {
            RUVE_RWR_SWAP swap;
            const bool ok = kind == RUVE_ALG_GREEDY ? rwr->find_best_swap_greedy_version(node, &swap)
                                                    : rwr->find_best_swap(node, &swap);
            if (!ok) continue;
            ++found;
            improvement += swap.improvement;
        }
    }
    state.counters["luts"] = double(luts.size());
    state.counters["swaps_found"] = found;
    state.counters["sequences_tried"] = double(rwr->get_num_sequences_tried()) / double(state.iterations());
    state.counters["predicted_improvement_ps"] = double(improvement);
    tdc_get_accessories()->reset();
}

void BM_greedy_search_vga_lcd_k6(benchmark::State& state) {
    search_case(state, "vga_lcd_k6.blif.gz", 6, RUVE_ALG_GREEDY);
}
void BM_recursive_search_frisc(benchmark::State& state) {
    search_case(state, "mcnc_frisc_k4.blif.gz", 12, RUVE_ALG_RECURSIVE);
}

// node_a with all six inputs critical drives input A of node_b, whose five
// other inputs are not critical: the recursive search tries every ordered
// sequence of free pairs.
void BM_recursive_search_6lut_all_inputs(benchmark::State& state) {
    BENCH_TEMP_CWD cwd;
    BENCH_CASE_NAMES names;
    MSG_CAPTURE quiet;
    const int family = 27;
    RUVE_HOST_COMPILE compile(family, nullptr);
    CDB_ATOM_NETLIST* nl = compile.get_netlist();
    auto make = [&](CDB_ATOM_BASIC_TYPE kind, const std::string& name, DB_OUTPUT_PORT_TYPE out) {
        CDB_ATOM_NODE* node = CDB_ATOM_NODE::create_node(family, kind);
        node->setup();
        HDB_INSTANCE_NAME* inst = hdb_get_current_name_mgr()->get_or_create_name(name);
        node->set_instance_name(inst);
        if (!node->get_output_term_by_type(out)) node->add_output_term(out, 0, inst);
        nl->add_atom(node);
        return node;
    };
    auto link = [](CDB_ATOM_NODE* src, DB_OUTPUT_PORT_TYPE out, CDB_ATOM_NODE* dst, DB_INPUT_PORT_TYPE port) {
        CDB_ATOM_ITERM* iterm = dst->get_input_term_by_type(port);
        if (!iterm) iterm = dst->add_input_term(port);
        iterm->insert_fanin(src->get_output_term_by_type(out));
        return iterm;
    };
    CDB_ATOM_NODE* clk = make(CDB_ATOM_BASIC_COMB, "b|clk", DB_COMB_OUT);
    CDB_ATOM_NODE* node_a = make(CDB_ATOM_BASIC_COMB, "b|a", DB_COMB_OUT);
    CDB_ATOM_NODE* node_b = make(CDB_ATOM_BASIC_COMB, "b|b", DB_COMB_OUT);
    CDB_ATOM_NODE* out = make(CDB_ATOM_BASIC_REGISTER, "b|out", DB_REG_OUT);
    link(clk, DB_COMB_OUT, out, DB_CLOCK);
    link(node_b, DB_COMB_OUT, out, DB_REGIN);
    std::vector<std::pair<CDB_ATOM_ITERM*, float>> ratios;
    for (int k = 0; k < 6; ++k) {
        CDB_ATOM_NODE* reg = make(CDB_ATOM_BASIC_REGISTER, "b|ra" + std::to_string(k), DB_REG_OUT);
        link(clk, DB_COMB_OUT, reg, DB_CLOCK);
        ratios.push_back({link(reg, DB_REG_OUT, node_a, DB_INPUT_PORT_TYPE(DB_DATA_A + k)), 0.05f});
    }
    ratios.push_back({link(node_a, DB_COMB_OUT, node_b, DB_DATA_A), 0.05f});
    for (int k = 1; k < 6; ++k) {
        CDB_ATOM_NODE* reg = make(CDB_ATOM_BASIC_REGISTER, "b|rb" + std::to_string(k), DB_REG_OUT);
        link(clk, DB_COMB_OUT, reg, DB_CLOCK);
        ratios.push_back({link(reg, DB_REG_OUT, node_b, DB_INPUT_PORT_TYPE(DB_DATA_A + k)), 0.5f});
    }
    // XOR of all six inputs in both LUTs: every permutation stays decomposable.
    uint64_t parity = 0;
    for (int v = 0; v < 64; ++v)
        if (__builtin_popcount(unsigned(v)) % 2) parity |= uint64_t(1) << v;
    node_a->set_lutmask(CDB_LUTMASK(6, parity), false);
    node_b->set_lutmask(CDB_LUTMASK(6, parity), false);
    RUVE_API* api = bench_engine_api(state, compile);
    if (!api) return;
    api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f, false, false,
                                                                                 false);
    RUVE_TIMING* timing = api->get_fsyn_timing();
    for (const auto& r : ratios)
        if (TDB_EDGE* e = timing->m_tdc_utility->find_connection_edge(r.first)) e->set_slack_ratio(r.second);
    RUVE_RWR_DZL rwr(api, nullptr);
    int ni = -1, hci = -1;
    rwr.init_pass(0, ni, hci);
    bool found = false;
    for (auto _ : state) {
        RUVE_RWR_SWAP swap;
        found = rwr.find_best_swap(node_b, &swap);
        benchmark::DoNotOptimize(swap.score);
    }
    state.counters["swaps_found"] = found;
    state.counters["sequences_tried"] = double(rwr.get_num_sequences_tried()) / double(state.iterations());
}

// One whole iteration (search and swaps) on the placed netlist.
// `copies` > 1 runs on frisc replicated that many times.
void iteration_case(benchmark::State& state, const char* file, int family, int copies = 1) {
    BENCH_TEMP_CWD cwd;
    BENCH_CASE_NAMES names;
    MSG_CAPTURE quiet;
    BENCH_PLACED_DESIGN design;
    const bool placed = copies > 1 ? bench_place_netlist_at_worst_path(state, bench_import_frisc(state, copies, family),
                                                                       family, &design)
                                   : bench_place_design_at_worst_path(state, file, family, &design);
    if (!placed) return;
    std::unique_ptr<RUVE_RWR> rwr = make_rwr(family, design.api);
    int ni = -1, hci = -1;
    rwr->init_pass(0, ni, hci);
    // Critical inputs: those under the search's criticality threshold.
    size_t luts = 0, critical = 0;
    for (CDB_ATOM_NODE* node : *design.api->get_atom_netlist()) {
        if (!rwr->is_rewirable(node)) continue;
        ++luts;
        for (int k = 0; k < 6; ++k) {
            const DB_INPUT_PORT_TYPE port = DB_INPUT_PORT_TYPE(DB_DATA_A + k);
            if (RUVE_NET_UTIL::is_connected(node, port) && rwr->is_critical(node, port)) ++critical;
        }
    }
    const size_t atoms = design.api->get_atom_netlist()->size();
    int swaps = 0;
    for (auto _ : state) swaps = rwr->do_iter();
    state.counters["luts"] = double(luts);
    state.counters["critical_inputs"] = double(critical);
    state.counters["swaps"] = swaps;
    state.counters["copies"] = double(design.api->get_atom_netlist()->size() - atoms);
    tdc_get_accessories()->reset();
}

void BM_greedy_iteration_vga_lcd_k6_6(benchmark::State& state) { iteration_case(state, "vga_lcd_k6.blif.gz", 6); }
void BM_greedy_iteration_vga_lcd_k6_27(benchmark::State& state) { iteration_case(state, "vga_lcd_k6.blif.gz", 27); }
void BM_recursive_iteration_frisc(benchmark::State& state) { iteration_case(state, "mcnc_frisc_k4.blif.gz", 12); }
void BM_recursive_iteration_frisc_x7(benchmark::State& state) { iteration_case(state, nullptr, 12, 7); }

// ---- Mux recognition ----

void BM_extract_mux_structure(benchmark::State& state) {
    BENCH_TEMP_CWD cwd;
    BENCH_CASE_NAMES names;
    MSG_CAPTURE quiet;
    const int family = 27;
    RUVE_HOST_COMPILE compile(family, nullptr);
    CDB_ATOM_NETLIST* nl = compile.get_netlist();
    CDB_ATOM_NODE* lut = CDB_ATOM_NODE::create_node(family, CDB_ATOM_BASIC_COMB);
    lut->setup();
    lut->add_output_term(DB_COMB_OUT, 0, nullptr);
    nl->add_atom(lut);
    RUVE_API* api = bench_engine_api(state, compile);
    if (!api) return;
    RUVE_REMUX remux(api, nullptr);
    std::mt19937_64 rng(3);
    std::vector<uint64_t> masks(4096);
    for (uint64_t& m : masks) m = rng();
    size_t n = 0;
    int recognised = 0;
    for (auto _ : state) {
        lut->set_lutmask(CDB_LUTMASK(6, masks[n++ % masks.size()]), false);
        RUVE_REMUX_TEMPLATE_MUX t;
        recognised += remux.extract_mux_structure(lut, &t);
    }
    state.counters["recognised"] = recognised;
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// ---- Symmetric inputs ----

void BM_equivalence_sets_vga_lcd_k6(benchmark::State& state) {
    BENCH_TEMP_CWD cwd;
    BENCH_CASE_NAMES names;
    MSG_CAPTURE quiet;
    BENCH_PLACED_DESIGN design;
    if (!bench_place_design(state, "vga_lcd_k6.blif.gz", 27, &design)) return;
    RUVE_LIR lir(design.api, nullptr);
    std::vector<CDB_ATOM_NODE*> luts;
    for (CDB_ATOM_NODE* node : *design.api->get_atom_netlist())
        if (node->is_lcell_comb()) luts.push_back(node);
    size_t sets = 0;
    for (auto _ : state) {
        sets = 0;
        RUVE_LIR::EQUIVALENCE_SET_LIST list;
        for (CDB_ATOM_NODE* node : luts) {
            lir.build_equivalence_set_list(node, &list);
            sets += list.size();
            lir.free_equivalence_set_list_elements(&list);
        }
    }
    state.counters["luts"] = double(luts.size());
    state.counters["sets"] = double(sets);
}

BENCHMARK(BM_lut_cascade_k6)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_lut_cascade_k4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_greedy_search_vga_lcd_k6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_recursive_search_frisc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_recursive_search_6lut_all_inputs)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_greedy_iteration_vga_lcd_k6_6)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_greedy_iteration_vga_lcd_k6_27)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_recursive_iteration_frisc)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_recursive_iteration_frisc_x7)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_extract_mux_structure)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_equivalence_sets_vga_lcd_k6)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
