// The change log: the suite's entry format written and read back (expected:
// linear in the entries, at least a million entries per second each way),
// and the recording, printing and writing of seeded edits on vga_lcd_k6
// (24k LUTs, 17k registers) for the dorrel family (its recursive
// description of each edited node's scope) and the belvick family
// (expected: linear in the edits, each edit touching only the scope of its
// node; 10,000 edits well under a second).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_env.h"
#include "host/ruve_host_log_flow.h"
#include "suite/cdb/cdb.h"
#include "suite/dev/dev.h"
#include "suite/logdb/logdb.h"

#include "bench/bench_support.h"

namespace {

// A mix of the commonest kinds: flags, masks, node information, connections.
LOGDB_FSYN_LOG_ENTRY* mixed_entry(int i) {
    static const int kinds[] = {15, 8, 27, 28, 2, 9};
    LOGDB_FSYN_LOG_ENTRY* e = logdb_create_entry(kinds[i % 6]);
    e->m_log_id = i;
    e->m_node_id = i / 3;
    e->m_node_name = "top|block_" + std::to_string(i % 997) + "|cell";
    if (auto* info = dynamic_cast<LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO*>(e)) {
        info->m_input_port_type = {0, 1, 2, 3};
        info->m_connection_array = {"top|a", "top|b", "GND", "DISCONNECT"};
        info->m_output_port_type = {8};
        info->m_output_port_name = {e->m_node_name};
        info->m_lutmask = 0x8888888888888888ull;
    }
    return e;
}

// CPU seconds of this process, so that a loaded machine does not count
// against the rates.
double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The rates are entries per CPU second.
void BM_LogdbWriteAndRead(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string name = "bench_ruve_log.kas";
    BENCH_TEMP_CWD cwd;
    std::vector<std::unique_ptr<LOGDB_FSYN_LOG_ENTRY>> entries;
    for (int i = 0; i < n; ++i) entries.emplace_back(mixed_entry(i));
    double write_seconds = 0, read_seconds = 0;
    for (auto _ : state) {
        std::remove(name.c_str());
        const double start = cpu_seconds();
        {
            LOGDB_FSYN_LOG_FILE file;
            file.init(true);
            file.set_file_name(name);
            for (auto& e : entries) file.write_fsyn_log_entry(e.get());
        }
        const double mid = cpu_seconds();
        LOGDB_FSYN_LOG_FILE file;
        file.set_file_name(name);
        int read = 0;
        while (LOGDB_FSYN_LOG_ENTRY* e = file.read_fsyn_log_entry()) {
            delete e;
            ++read;
        }
        const double end = cpu_seconds();
        if (read != n) state.SkipWithError("the file did not read back");
        write_seconds += mid - start;
        read_seconds += end - mid;
    }
    std::remove(name.c_str());
    state.SetComplexityN(n);
    state.counters["write_entries/s"] = double(n) * double(state.iterations()) / write_seconds;
    state.counters["read_entries/s"] = double(n) * double(state.iterations()) / read_seconds;
}
BENCHMARK(BM_LogdbWriteAndRead)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Complexity(benchmark::oN);

// Seeded edits on vga_lcd_k6 in batches of 10 inside the flow frame; the
// import and the engine's construction are outside the measured time.
void BM_LogRecordEdits(benchmark::State& state) {
    const int family = static_cast<int>(state.range(0));
    const int edits = static_cast<int>(state.range(1));
    BENCH_TEMP_CWD cwd;  // the change log's part files
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<CDB_ATOM_NETLIST> netlist = bench_import(state, "vga_lcd_k6.blif.gz", family);
        if (!netlist) return;
        RUVE_HOST_COMPILE compile(family, netlist.release());
        DMGR_UTILITY::get_current_device()->set_migration_partner_family(family == 6 ? 27 : 6);
        compile.get_action_point_instance()->set_string_option(ACF_READ_LOG_FILE, "OFF");
        RUVE_HOST_ENV* env = compile.create_env();
        auto* expert = dynamic_cast<RUVE_EXPERT*>(env->get_fsyn_expert());
        RUVE_API* api = expert ? expert->get_fsyn_api() : nullptr;
        if (!api) {
            state.SkipWithError("no engine");
            return;
        }
        RUVE_HOST_LOG_FLOW flow(api);
        state.ResumeTiming();
        flow.begin_flow();
        benchmark::DoNotOptimize(ruve_host_run_edits(api, edits, &flow, 10));
        flow.end_flow();
        state.PauseTiming();
        env->free_fsyn_expert();
        state.ResumeTiming();
    }
    state.SetComplexityN(edits);
}
BENCHMARK(BM_LogRecordEdits)
    ->Args({27, 1000})
    ->Args({27, 10000})
    ->Args({6, 1000})
    ->Args({6, 10000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
