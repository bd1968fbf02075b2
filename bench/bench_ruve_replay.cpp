// Replay of a change log onto vga_lcd_k6 (24k LUTs, 17k registers): the
// driver's 1,000 seeded edits made for one family of the migration pair
// and their final log, replayed onto a fresh import for the other family,
// followed by the family's legalization.  The log is written once, outside
// the timed part; each iteration loads a copy of the import and builds its
// compile outside the timed part too.  The target is under 2 s: the cost is
// one O(N) build of the name maps plus hash lookups per entry, linear in
// the log's length.  Counters: the log's entries and whether the replay
// succeeded (1) or was refused (0, with the reason as the error).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_log.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_env.h"
#include "host/ruve_host_log_flow.h"
#include "host/ruve_host_replay.h"
#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"

#include "bench/bench_support.h"

namespace {

void BM_replay(benchmark::State& state, const char* file, int from_family, int to_family) {
    MSG_CAPTURE quiet;
    BENCH_TEMP_CWD cwd;
    {
        std::unique_ptr<CDB_ATOM_NETLIST> source = bench_import(state, file, from_family);
        if (!source) return;
        RUVE_HOST_EDIT_JOB edit;
        edit.family = from_family;
        edit.edits = 1000;
        edit.log_file = "replayed.log";
        std::FILE* sink = std::fopen("/dev/null", "w");
        const int status = ruve_host_run_edit_job(source.release(), edit, sink);
        if (sink) std::fclose(sink);
        if (status != 0) {
            state.SkipWithError("the edit job wrote no log");
            return;
        }
    }
    std::unique_ptr<CDB_ATOM_NETLIST> target = bench_import(state, file, to_family);
    if (!target) return;
    std::ostringstream saved;
    std::string error;
    if (!cdb_save_netlist(*target, saved, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string bytes = saved.str();
    target.reset();
    bool ok = false;
    int entries = 0;
    std::string reason;
    for (auto _ : state) {
        state.PauseTiming();
        std::istringstream in(bytes);
        std::unique_ptr<CDB_ATOM_NETLIST> copy = cdb_load_netlist(in, file, &error);
        if (!copy) {
            state.SkipWithError(error.c_str());
            break;
        }
        std::unique_ptr<RUVE_HOST_COMPILE> compile(new RUVE_HOST_COMPILE(to_family, copy.release()));
        compile->get_action_point_instance()->set_string_option(ACF_READ_LOG_FILE, "replayed.log");
        RUVE_API* api = bench_engine_api(state, *compile);
        if (!api) break;
        api->init_chip_map(0);
        state.ResumeTiming();
        ok = ruve_host_replay_log(api, to_family, "replayed.log");
        state.PauseTiming();
        entries = api->get_fsyn_log()->get_replayed_entry_count();
        reason = api->get_fsyn_log()->get_replay_error();
        compile.reset();
        msg_clear_debug_lines();
        state.ResumeTiming();
    }
    state.counters["entries"] = entries;
    state.counters["ok"] = ok ? 1 : 0;
    if (!ok && !reason.empty()) state.SkipWithError(reason.c_str());
}

}  // namespace

BENCHMARK_CAPTURE(BM_replay, vga_lcd_k6_27_onto_6, "vga_lcd_k6.blif.gz", 27, 6)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_replay, vga_lcd_k6_6_onto_27, "vga_lcd_k6.blif.gz", 6, 27)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK_MAIN();
