// Netlist files: saving and loading a netlist of 100k atoms (family 27:
// 50k 6-input LUT cells, 50k registers on one clock, 64 input pins, names of
// the length synthesis tools give), as text in memory and as a file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/hdb/hdb.h"

namespace {

// Builds one synthetic netlist per process and times turning it into text, reading it back from
// text, and the same two conversions through a file. The netlist, its name manager and its text
// live in a shared fixture made on first use, which each benchmark fetches before its timed loop
// so that the building is never measured. The load cases also keep the destruction of the loaded
// netlist out of the time. All cases end in the same report, so their byte rates refer to the same
// text.
constexpr int k_cells = 50000;  // LUT cells, and as many registers

std::unique_ptr<CDB_ATOM_NETLIST> make_netlist(HDB_NAME_MGR* names) {
    auto nl = std::make_unique<CDB_ATOM_NETLIST>();
    std::mt19937 rng(7);
    // Holds what a LUT may read: the 64 data pins, then the output of each register made so far.
    // The clock is kept out, so it never drives a data input.
    std::vector<CDB_ATOM_OTERM*> signals;
    auto name = [&](const std::string& s) { return names->get_or_create_name("top|core_" + s); };
    for (int i = 0; i < 64; ++i) {
        auto* pin = new CDB_ATOM_DORREL_IO();
        pin->set_instance_name(name("data_in[" + std::to_string(i) + "]"));
        nl->add_atom(pin);
        signals.push_back(pin->add_output_term(DB_PIN_OUT, 0, pin->get_instance_name()));
    }
    auto* clk_pin = new CDB_ATOM_DORREL_IO();
    nl->add_atom(clk_pin);
    auto* buf = new CDB_ATOM_DORREL_CLKBUF();
    nl->add_atom(buf);
    buf->add_input_term(DB_CLKBUF_IN)->insert_fanin(clk_pin->add_output_term(DB_PIN_OUT));
    CDB_ATOM_OTERM* clk = buf->add_output_term(DB_CLKBUF_OUT);
    for (int i = 0; i < k_cells; ++i) {
        auto* lut = new CDB_ATOM_DORREL_LCELL_COMB();
        std::string n = "$abc$89353$auto$rtlil.cc:2560:MuxGate$" + std::to_string(70000 + i);
        lut->set_instance_name(name(n));
        nl->add_atom(lut);
        // The inputs are drawn with repetition, so one LUT may read a signal twice. The first LUT
        // chooses among 64 signals, the last among 64 + 49999 = 50063. Adding k to DB_DATA_A needs
        // the six data ports to be consecutive enumerators.
        for (int k = 0; k < 6; ++k)
            lut->add_input_term(DB_INPUT_PORT_TYPE(DB_DATA_A + k))->insert_fanin(signals[rng() % signals.size()]);
        lut->set_lutmask(CDB_LUTMASK(6, (uint64_t(rng()) << 32) | rng()), false);
        CDB_ATOM_OTERM* out = lut->add_output_term(DB_COMB_OUT, 0, lut->get_instance_name());
        auto* ff = new CDB_ATOM_DORREL_LCELL_FF();
        ff->set_instance_name(name("vga_ctrl.clut_mem.mem[" + std::to_string(i) + "][15]"));
        nl->add_atom(ff);
        ff->add_input_term(DB_REGIN)->insert_fanin(out);
        CDB_ATOM_ITERM* c = ff->add_input_term(DB_CLOCK);
        c->insert_fanin(clk);
        c->set_global_type(CDB_GLOBAL_TYPE_GLOBAL_CLOCK);
        // Added only after this LUT is wired, and as a register output rather than the LUT's own,
        // so no path runs through more than one LUT and no combinational loop can arise.
        signals.push_back(ff->add_output_term(DB_REG_OUT, 0, ff->get_instance_name()));
    }
    return nl;
}

struct FIXTURE {
    // Must stay declared before the netlist: members are initialised in this order, and
    // make_netlist already uses the manager.
    HDB_NAME_MGR names;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist;
    std::string text;
    FIXTURE() : netlist(make_netlist(&names)) { cdb_netlist_to_text(*netlist, &text, nullptr); }
};

FIXTURE& fixture() {
    // Deliberately held by a pointer that is never deleted, so the large netlist isn't torn down
    // at exit.
    static FIXTURE* f = new FIXTURE();
    return *f;
}

void report(benchmark::State& state) {
    state.counters["atoms"] = double(fixture().netlist->size());
    state.counters["MB"] = double(fixture().text.size()) / 1e6;
    // The text's length is counted for the file cases too, whatever the size on disk.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fixture().text.size()));
}

void BM_save_text(benchmark::State& state) {
    FIXTURE& f = fixture();
    for (auto _ : state) {
        std::string text;
        cdb_netlist_to_text(*f.netlist, &text, nullptr);
        benchmark::DoNotOptimize(text.data());
    }
    report(state);
}

void BM_load_text(benchmark::State& state) {
    FIXTURE& f = fixture();
    CDB_NETLIST_FILE_EXTRAS extras;
    extras.name_mgr = &f.names;
    for (auto _ : state) {
        std::string error;
        auto nl = cdb_netlist_from_text(f.text, "bench.cdb", &error, &extras);
        if (!nl) state.SkipWithError(error.c_str());
        state.PauseTiming();
        nl.reset();
        state.ResumeTiming();
    }
    report(state);
}

// The process id keeps runs in parallel apart, while calls within one process share the path.
std::string file_path() { return "/tmp/bench_cdb_file_" + std::to_string(long(::getpid())) + ".cdb"; }

void BM_save_file(benchmark::State& state) {
    FIXTURE& f = fixture();
    std::string path = file_path();
    for (auto _ : state) {
        std::string error;
        if (!cdb_save_netlist(*f.netlist, path, &error)) state.SkipWithError(error.c_str());
    }
    report(state);
}

void BM_load_file(benchmark::State& state) {
    FIXTURE& f = fixture();
    std::string path = file_path();
    std::string error;
    // Writes its own input before the timed loop, so this case doesn't depend on BM_save_file
    // having run.
    if (!cdb_save_netlist(*f.netlist, path, &error)) state.SkipWithError(error.c_str());
    CDB_NETLIST_FILE_EXTRAS extras;
    extras.name_mgr = &f.names;
    for (auto _ : state) {
        auto nl = cdb_load_netlist(path, &error, &extras);
        if (!nl) state.SkipWithError(error.c_str());
        state.PauseTiming();
        nl.reset();
        state.ResumeTiming();
    }
    std::remove(path.c_str());
    report(state);
}

}  // namespace

BENCHMARK(BM_save_text)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_load_text)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_save_file)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_load_file)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
