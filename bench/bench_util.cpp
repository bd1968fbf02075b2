// The netlist test harness (RUVE_UTIL) on vga_lcd_k6 for family 6 and on
// generated dorrel latches:
// - BM_UtilBreakVgaLcd: break_circuit with BREAK = the number of LUTs (every
//   LUT with two driven data inputs gets one swap); "atoms+terms/s" counts
//   the atoms and input terms walked;
// - BM_UtilMigrateLatchesVgaLcd: reg_test_migrate_all_latches (the netlist
//   has no latches: the walk alone);
// - BM_UtilLatches10k: 10,000 latches of every kind, each classified,
//   transformed (data-and-enable removal, clear and preset removal, or a
//   dominance switch, as its kind allows) and classified again; the latches
//   are rebuilt outside the measured time;
// - BM_UtilLatchLegalizer17k: reg_test_latch_legalizer with the default
//   probabilities on 17,055 generated latches (vga_lcd's register count, the
//   same kinds), rebuilt outside the measured time (target under 500 ms);
// - BM_UtilDumpTimingVgaLcd: do_iter with DUMP_TIMING=1 on placed vga_lcd_k6
//   (family 27), the trace written to a file (target under 300 ms).
// The imports are outside the measured time.  Run each case in a process of
// its own (--benchmark_filter).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_util.h"
#include "host/ruve_host_compile.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"
#include "suite/msg/msg.h"

#include "bench/bench_support.h"

namespace {

void BM_UtilBreakVgaLcd(benchmark::State& state) {
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = bench_import(state, "vga_lcd_k6.blif.gz", 6);
    if (!netlist) return;
    RUVE_HOST_COMPILE compile(6, netlist.release());
    RUVE_API* api = bench_engine_api(state, compile);
    if (!api) return;
    int luts = 0;
    size_t terms = 0;
    for (CDB_ATOM_NODE* node : *compile.get_netlist()) {
        luts += api->m_fsyn_net_util->is_lut(node) ? 1 : 0;
        terms += size_t(node->get_num_input_terms());
    }
    RUVE_ALGORITHM_PARAMETERS parameters;
    parameters.read_parameters_from_string("BREAK=" + std::to_string(luts));
    int broken = 0;
    for (auto _ : state) {
        RUVE_UTIL util(api, &parameters);
        broken = util.break_circuit();
        benchmark::DoNotOptimize(broken);
    }
    state.counters["luts"] = luts;
    state.counters["broken"] = broken;
    state.counters["atoms+terms/s"] = benchmark::Counter(double(compile.get_netlist()->size() + terms),
                                                         benchmark::Counter::kIsIterationInvariantRate);
}

void BM_UtilMigrateLatchesVgaLcd(benchmark::State& state) {
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = bench_import(state, "vga_lcd_k6.blif.gz", 6);
    if (!netlist) return;
    RUVE_HOST_COMPILE compile(6, netlist.release());
    RUVE_API* api = bench_engine_api(state, compile);
    if (!api) return;
    RUVE_ALGORITHM_PARAMETERS parameters;
    parameters.read_parameters_from_string("REG_TEST_MIG_LATCH=1");
    RUVE_UTIL util(api, &parameters);
    int latches = 0;
    for (auto _ : state) {
        latches = util.reg_test_migrate_all_latches();
        benchmark::DoNotOptimize(latches);
    }
    state.counters["atoms"] = double(compile.get_netlist()->size());
    state.counters["latches"] = latches;
}

// ---- Generated latches: data A, feedback C, enable D, preset E, clear F;
// each control absent (0), active low (1) or active high (2). ----

struct LATCH_KIND {
    int enable, clear, preset;
    bool clear_dominant;
};

bool port_bit(uint64_t i, DB_INPUT_PORT_TYPE port) { return ((i >> (int(port) - int(DB_DATA_A))) & 1) != 0; }

uint64_t latch_mask(const LATCH_KIND& k) {
    uint64_t mask = 0;
    for (uint64_t i = 0; i < 64; ++i) {
        const bool clear = k.clear && port_bit(i, DB_DATA_F) == (k.clear == 2);
        const bool preset = k.preset && port_bit(i, DB_DATA_E) == (k.preset == 2);
        const bool load = !k.enable || port_bit(i, DB_DATA_D) == (k.enable == 2);
        bool out = load ? port_bit(i, DB_DATA_A) : port_bit(i, DB_DATA_C);
        if (clear && preset)
            out = !k.clear_dominant;
        else if (clear || preset)
            out = preset;
        if (out) mask |= uint64_t(1) << i;
    }
    return mask;
}

struct LATCHES {
    std::vector<CDB_ATOM_NODE*> nodes;
    std::vector<LATCH_KIND> kinds;
    std::vector<CDB_ATOM_NODE*> sources;  // drive A, D, E, F
};

// Connects, masks and records latch n as its kind.
void rebuild(LATCHES& l, size_t n) {
    CDB_ATOM_NODE* node = l.nodes[n];
    const LATCH_KIND& k = l.kinds[n];
    const bool used[6] = {true, false, true, k.enable != 0, k.preset != 0, k.clear != 0};
    for (int p = 0; p < 6; ++p) {
        const DB_INPUT_PORT_TYPE port = DB_INPUT_PORT_TYPE(DB_DATA_A + p);
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port);
        if (!iterm && used[p]) iterm = node->add_input_term(port);
        if (!iterm) continue;
        iterm->clear_invert();
        CDB_ATOM_NODE* source = port == DB_DATA_C ? node : l.sources[size_t(p == 0 ? 0 : p - 2)];
        if (used[p])
            iterm->insert_fanin(source->get_output_term_by_type(DB_COMB_OUT));
        else
            iterm->disconnect_from_source(CDB_NET_ITERM::CONNECT_OPEN);
    }
    node->set_lutmask(CDB_LUTMASK(6, latch_mask(k)), false);
    CDB_ATOM_LATCH_INFO info;
    info.set_full_latch_info(k.clear ? DB_DATA_F : DB_MAX_INPUT_PORT_TYPE, k.preset ? DB_DATA_E : DB_MAX_INPUT_PORT_TYPE,
                             k.enable ? DB_DATA_D : DB_MAX_INPUT_PORT_TYPE, DB_DATA_C, DB_COMB_OUT,
                             CDB_LATCH_ENABLE_MODE_ENUM(k.enable));
    cut_set_atom_latch_info(node, &info);
}

CDB_ATOM_NODE* make_cell(CDB_ATOM_NETLIST* netlist, const std::string& name) {
    CDB_ATOM_NODE* node = CDB_ATOM_NODE::create_node(27, CDB_ATOM_BASIC_COMB);
    node->setup();
    HDB_INSTANCE_NAME* inst = hdb_get_current_name_mgr()->get_or_create_name(name);
    node->set_instance_name(inst);
    CDB_ATOM_OTERM* out = node->get_output_term_by_type(DB_COMB_OUT);
    if (!out) out = node->add_output_term(DB_COMB_OUT, 0, inst);
    if (out) out->set_instance_name(inst);
    netlist->add_atom(node);
    return node;
}

// `count` latch cells over four source cells, their kinds cycling through
// every combination of enable, clear, preset and data the transformations
// take.
LATCHES make_latches(CDB_ATOM_NETLIST* netlist, int count) {
    LATCHES l;
    for (const char* name : {"src|a", "src|d", "src|e", "src|f"}) l.sources.push_back(make_cell(netlist, name));
    std::vector<LATCH_KIND> every;
    for (int e = 0; e < 3; ++e)
        for (int c = 0; c < 3; ++c)
            for (int p = 0; p < 3; ++p)
                for (bool d : {true, false})
                    if (d || (c && p)) every.push_back({e, c, p, d});
    for (int n = 0; n < count; ++n) {
        l.nodes.push_back(make_cell(netlist, "latch|" + std::to_string(n)));
        l.kinds.push_back(every[size_t(n) % every.size()]);
    }
    return l;
}

void BM_UtilLatches10k(benchmark::State& state) {
    RUVE_HOST_COMPILE compile(27, nullptr);
    CDB_ATOM_NETLIST* netlist = compile.get_netlist();
    LATCHES l = make_latches(netlist, 10000);
    RUVE_API* api = bench_engine_api(state, compile);
    if (!api) return;
    RUVE_ALGORITHM_PARAMETERS parameters;
    parameters.read_parameters_from_string("REG_TEST_LATCH_LEG=1");
    std::unique_ptr<RUVE_UTIL> util(new RUVE_UTIL(api, &parameters));
    std::vector<RUVE_LATCH_INPUT_PATH_INFO> paths(6);
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t n = 0; n < l.nodes.size(); ++n) rebuild(l, n);
        state.ResumeTiming();
        for (size_t n = 0; n < l.nodes.size(); ++n) {
            CDB_ATOM_NODE* node = l.nodes[n];
            const LATCH_KIND& k = l.kinds[n];
            CDB_ATOM_LATCH_INFO* info = cut_get_atom_latch_info(node);
            util->log_latch_type_covered(node);
            if (k.enable && k.clear && k.preset)
                util->do_latch_data_enable_removal(node, info, paths);
            else if (k.enable)
                util->do_latch_clear_preset_removal(node, info, paths, true, true);
            else if (k.clear && k.preset)
                util->do_latch_dominance_switch(node, info, paths);
            util->check_latch_iterms(node);
            util->log_latch_type_covered(node);
        }
    }
    state.counters["latches"] = double(l.nodes.size());
    state.counters["latches/s"] =
        benchmark::Counter(double(l.nodes.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_UtilLatchLegalizer17k(benchmark::State& state) {
    BENCH_TEMP_CWD cwd;
    MSG_CAPTURE quiet;
    RUVE_HOST_COMPILE compile(27, nullptr);
    CDB_ATOM_NETLIST* netlist = compile.get_netlist();
    LATCHES l = make_latches(netlist, 17055);
    RUVE_API* api = bench_engine_api(state, compile);
    if (!api) return;
    RUVE_ALGORITHM_PARAMETERS parameters;
    parameters.read_parameters_from_string("REG_TEST_LATCH_LEG=1");
    std::unique_ptr<RUVE_UTIL> util(new RUVE_UTIL(api, &parameters));
    int latches = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t n = 0; n < l.nodes.size(); ++n) rebuild(l, n);
        state.ResumeTiming();
        latches = util->reg_test_latch_legalizer();
        benchmark::DoNotOptimize(latches);
    }
    state.counters["latches"] = latches;
    state.counters["latches/s"] = benchmark::Counter(double(latches), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_UtilDumpTimingVgaLcd(benchmark::State& state) {
    BENCH_TEMP_CWD cwd;
    MSG_CAPTURE quiet;
    BENCH_PLACED_DESIGN design;
    if (!bench_place_design(state, "vga_lcd_k6.blif.gz", 27, &design)) return;
    CFG_SCOPED_OVERRIDE trace("fsyn_debug_msg_full", "on");
    RUVE_ALGORITHM_PARAMETERS parameters;
    parameters.read_parameters_from_string("DUMP_TIMING=1");
    RUVE_UTIL util(design.api, &parameters);
    for (auto _ : state) benchmark::DoNotOptimize(util.do_iter());
    state.counters["atoms"] = double(design.api->get_atom_netlist()->size());
}

BENCHMARK(BM_UtilBreakVgaLcd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UtilMigrateLatchesVgaLcd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UtilLatches10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UtilLatchLegalizer17k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UtilDumpTimingVgaLcd)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
