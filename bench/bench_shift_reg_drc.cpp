// RAM-based shift registers and the synchronizer check.
//   BM_ShiftRegInitialize: the manager's initialize on vga_lcd_k6 (family 46,
//     placed outside the timed part; no RAM).
//   BM_ShiftRegVerifyAll: a generated netlist of 256 RAM shift registers,
//     each a 6-bit counter cycling through 64 states that addresses both
//     ports of its RAM; initialize plus the 256 verifications.
//   BM_ShiftRegReduce: one reduction of one of them (the rewrite and its two
//     verifications), on a fresh netlist each time.
//   BM_DrcInstrument / BM_DrcVerify: the check on vga_lcd_k6 (family 6) with
//     physopt_run --async-reset's reset synchronizer.
// Targets, each case in a process of its own (--benchmark_filter): initialize
// under 10 ms; initialize plus 256 verifications under 200 ms; a reduction
// under 5 ms; the instrumentation under 1.5 s and the verification under 3 s.
// initialize is linear in atoms plus support sets; a verification scans the
// atom list once and simulates L states of the working set; the check is
// O(V log V) for the node sets plus the fan-in cones of the clocked nodes.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_drc.h"
#include "db/ruve/ruve_shift_reg_manager.h"
#include "suite/cut/cut.h"
#include "suite/msg/msg.h"

#include "bench/bench_support.h"

namespace {

constexpr int FAMILY = 46;
constexpr int BITS = 6;

CDB_ATOM_NODE* named(CDB_ATOM_NETLIST* netlist, CDB_ATOM_NODE* node, const std::string& name, DB_OUTPUT_PORT_TYPE out) {
    node->setup();
    HDB_INSTANCE_NAME* inst = hdb_get_current_name_mgr()->get_or_create_name(name);
    node->set_instance_name(inst);
    CDB_ATOM_OTERM* oterm = node->get_output_term_by_type(out);
    if (!oterm) oterm = node->add_output_term(out, 0, inst);
    oterm->set_instance_name(inst);
    netlist->add_atom(node);
    return node;
}

void drive(CDB_ATOM_NODE* src, DB_OUTPUT_PORT_TYPE out, CDB_ATOM_NODE* dst, DB_INPUT_PORT_TYPE port, int index = 0) {
    CDB_ATOM_ITERM* iterm = dst->add_input_term(port, (unsigned short)index);
    iterm->insert_fanin(src->get_output_term_by_type(out));
}

// `count` delay lines of length 64: clk -> counter of BITS registers with
// next-state LUTs -> both address ports of a RAM; din -> RAM -> a sink LUT.
std::unique_ptr<CDB_ATOM_NETLIST> shift_registers(int count, std::vector<CDB_ATOM_NODE*>* rams) {
    auto netlist = std::make_unique<CDB_ATOM_NETLIST>();
    CDB_ATOM_NETLIST* n = netlist.get();
    CDB_ATOM_NODE* clk = named(n, CDB_ATOM_NODE::create_node(FAMILY, CDB_ATOM_BASIC_COMB), "clk", DB_COMB_OUT);
    CDB_ATOM_NODE* din = named(n, CDB_ATOM_NODE::create_node(FAMILY, CDB_ATOM_BASIC_COMB), "din", DB_COMB_OUT);
    for (int r = 0; r < count; ++r) {
        const std::string p = "sr" + std::to_string(r) + "_";
        std::vector<CDB_ATOM_NODE*> bits;
        for (int j = 0; j < BITS; ++j) {
            bits.push_back(named(n, CDB_ATOM_NODE::create_node(FAMILY, CDB_ATOM_BASIC_REGISTER), p + "c" + std::to_string(j),
                                 DB_REG_OUT));
            drive(clk, DB_COMB_OUT, bits.back(), DB_CLOCK);
        }
        for (int j = 0; j < BITS; ++j) {
            CDB_ATOM_NODE* next =
                named(n, CDB_ATOM_NODE::create_node(FAMILY, CDB_ATOM_BASIC_COMB), p + "n" + std::to_string(j), DB_COMB_OUT);
            for (int k = 0; k < BITS; ++k) drive(bits[k], DB_REG_OUT, next, DB_INPUT_PORT_TYPE(DB_DATA_A + k));
            // Bit j of v + 1 (mod 64), in the complemented bit order.
            unsigned long long mask = 0;
            for (int v = 0; v < 64; ++v)
                if ((((v + 1) & 63) >> j) & 1) mask |= 1ull << (63 - v);
            next->set_lutmask(CDB_LUTMASK(6, mask), false);
            drive(next, DB_COMB_OUT, bits[j], DB_REGIN);
        }
        CDB_ATOM_NODE* ram =
            named(n, CDB_ATOM_NODE::create_node(FAMILY, CDB_ATOM_BASIC_RAM), p + "ram", DB_RAM_DATA_OUT_B);
        drive(clk, DB_COMB_OUT, ram, DB_RAM_CLOCK_A);
        ram->add_input_term(DB_RAM_WRITE_ENABLE_A)->set_vcc();
        ram->add_input_term(DB_RAM_READ_ENABLE_B)->set_vcc();
        for (int k = 0; k < BITS; ++k) {
            drive(bits[k], DB_REG_OUT, ram, DB_RAM_ADDRESS_A, k);
            drive(bits[k], DB_REG_OUT, ram, DB_RAM_ADDRESS_B, k);
        }
        drive(din, DB_COMB_OUT, ram, DB_RAM_DATA_IN_A);
        static_cast<CDB_ATOM_RAM*>(ram)->set_physical_port_clock(DB_RAM_CLOCK_A, CDB_RAM_PORT_B);
        CDB_ATOM_NODE* sink = named(n, CDB_ATOM_NODE::create_node(FAMILY, CDB_ATOM_BASIC_COMB), p + "q", DB_COMB_OUT);
        drive(ram, DB_RAM_DATA_OUT_B, sink, DB_DATA_A);
        rams->push_back(ram);
    }
    return netlist;
}

// The generated netlist with its engine, every atom in one LAB of a small chip.
struct SHIFT_REG_DESIGN {
    bool make(benchmark::State& state, int count) {
        compile = std::make_unique<RUVE_HOST_COMPILE>(FAMILY, shift_registers(count, &rams).release(), 8);
        api = bench_engine_api(state, *compile);
        if (!api) return false;
        api->init_chip_map(0);
        for (CDB_ATOM_NODE* node : *compile->get_netlist())
            api->get_fsyn_chip_map()->set_node_location(node->get_id(), RUVE_LOC{1, 1, -1, -1});
        return true;
    }
    std::unique_ptr<RUVE_HOST_COMPILE> compile;
    RUVE_API* api = nullptr;
    std::vector<CDB_ATOM_NODE*> rams;
};

void BM_ShiftRegInitialize(benchmark::State& state) {
    BENCH_CASE_NAMES names;
    MSG_CAPTURE quiet;
    BENCH_TEMP_CWD cwd;
    BENCH_PLACED_DESIGN design;
    if (!bench_place_design(state, "vga_lcd_k6.blif.gz", FAMILY, &design)) return;
    RUVE_SHIFT_REG_MANAGER manager(design.api);
    for (auto _ : state) manager.initialize();
    state.counters["atoms"] = double(design.compile->get_netlist()->size());
}

void BM_ShiftRegVerifyAll(benchmark::State& state) {
    BENCH_CASE_NAMES names;
    MSG_CAPTURE quiet;
    BENCH_TEMP_CWD cwd;
    SHIFT_REG_DESIGN design;
    if (!design.make(state, 256)) return;
    RUVE_SHIFT_REG_MANAGER manager(design.api);
    int verified = 0;
    for (auto _ : state) {
        manager.initialize();
        verified = 0;
        for (CDB_ATOM_NODE* ram : design.rams) verified += manager.get_node_shift_register_id(ram) > 0 ? 1 : 0;
    }
    state.counters["verified"] = verified;
    state.counters["internal_errors"] = double(quiet.internal_errors().size());
}

void BM_ShiftRegReduce(benchmark::State& state) {
    BENCH_CASE_NAMES names;
    MSG_CAPTURE quiet;
    BENCH_TEMP_CWD cwd;
    int reduced = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto design = std::make_unique<SHIFT_REG_DESIGN>();
        if (!design->make(state, 256)) return;
        auto manager = std::make_unique<RUVE_SHIFT_REG_MANAGER>(design->api);
        manager->initialize();
        CDB_ATOM_NODE* ram = design->rams[128];
        manager->get_node_shift_register_id(ram);
        state.ResumeTiming();
        reduced += manager->reduce_shift_register(ram, true) ? 1 : 0;
        state.PauseTiming();
        manager->cleanup();
        manager.reset();
        design.reset();
        state.ResumeTiming();
    }
    state.counters["reduced"] = reduced;
    state.counters["internal_errors"] = double(quiet.internal_errors().size());
}

void BM_DrcInstrument(benchmark::State& state) {
    BENCH_CASE_NAMES names;
    MSG_CAPTURE quiet;
    BENCH_TEMP_CWD cwd;
    BENCH_PLACED_DESIGN design;
    if (!bench_place_vga_lcd_with_reset(state, &design)) return;
    for (auto _ : state) fsyn_drc_instrument(design.api, "LATE");
    state.counters["nodes"] = drc_old_instrumentation ? double(drc_old_instrumentation->m_nodes.size()) : 0;
    fsyn_drc_verify(design.api, "LATE");
}

void BM_DrcVerify(benchmark::State& state) {
    BENCH_CASE_NAMES names;
    MSG_CAPTURE quiet;
    BENCH_TEMP_CWD cwd;
    BENCH_PLACED_DESIGN design;
    if (!bench_place_vga_lcd_with_reset(state, &design)) return;
    for (auto _ : state) {
        state.PauseTiming();
        fsyn_drc_instrument(design.api, "LATE");
        state.ResumeTiming();
        fsyn_drc_verify(design.api, "LATE");
    }
    state.counters["internal_errors"] = double(quiet.internal_errors().size());
}

}  // namespace

BENCHMARK(BM_ShiftRegInitialize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShiftRegVerifyAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShiftRegReduce)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DrcInstrument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrcVerify)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
