// Don't-touch queries: RUVE_API::is_atom_dont_touch(id, 7) for every atom of
// a benchmark netlist imported for family 27 (vga_lcd_k6, about 41k atoms,
// and mcnc_frisc_k4, about 4.4k, to show the growth), without and with a
// replayable change log written (the log adds the arithmetic-cell rule, which
// looks at the fanouts of every atom).  One iteration is one sweep over every
// atom; "atoms/s" counts the queries.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "host/ruve_host_compile.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/dev/dev.h"

#include "bench/bench_support.h"

namespace {

void sweep(benchmark::State& state, const char* file, bool write_log) {
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = bench_import(state, file, 27);
    if (!netlist) return;
    BENCH_TEMP_CWD cwd;  // the change log's part files
    RUVE_HOST_COMPILE compile(27, netlist.release());
    if (write_log) DMGR_UTILITY::get_current_device()->set_migration_partner_family(6);
    RUVE_HOST_ENV* env = compile.create_env();
    RUVE_EXPERT* expert = dynamic_cast<RUVE_EXPERT*>(env->get_fsyn_expert());
    RUVE_API* api = expert ? expert->get_fsyn_api() : nullptr;
    if (!api || api->is_fsyn_write_log_required() != write_log) {
        state.SkipWithError("engine not built as asked");
        return;
    }
    std::vector<int> ids;
    CDB_ATOM_NETLIST* nl = compile.get_netlist();
    for (auto it = nl->begin_node_list(); it != nl->end_node_list(); ++it) ids.push_back((*it)->get_id());

    int protected_atoms = 0;
    for (auto _ : state) {
        protected_atoms = 0;
        for (int id : ids) protected_atoms += api->is_atom_dont_touch(id, 7) ? 1 : 0;
        benchmark::DoNotOptimize(protected_atoms);
    }
    state.counters["atoms"] = static_cast<double>(ids.size());
    state.counters["protected"] = protected_atoms;
    state.counters["atoms/s"] =
        benchmark::Counter(static_cast<double>(ids.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DontTouchSweepVgaLcd(benchmark::State& state) { sweep(state, "vga_lcd_k6.blif.gz", false); }
void BM_DontTouchSweepVgaLcdWriteLog(benchmark::State& state) { sweep(state, "vga_lcd_k6.blif.gz", true); }
void BM_DontTouchSweepFrisc(benchmark::State& state) { sweep(state, "mcnc_frisc_k4.blif.gz", false); }
void BM_DontTouchSweepFriscWriteLog(benchmark::State& state) { sweep(state, "mcnc_frisc_k4.blif.gz", true); }

BENCHMARK(BM_DontTouchSweepVgaLcd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DontTouchSweepVgaLcdWriteLog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DontTouchSweepFrisc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DontTouchSweepFriscWriteLog)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
