// The engine's half of a netlist state: save_current_state plus
// restore_current_state (and the clear that frees the copies) over a
// benchmark netlist with every atom located on the chip map (and, in the
// "clustered" runs, in a cluster of ten), a tracker with one operation per
// hundred atoms and a written change log for the dorrel family.  vga_lcd_k6 for family 27 (about 41k atoms) and
// mcnc_frisc_k4 show the growth with the atom count.
//
// A whole numbered state (the environment's save_state and restore_state:
// the disk copies of the netlist and the compile's settings plus the engine's
// half) over a benchmark netlist placed by the stand-in placer, with the
// state files in a temporary working directory.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_cluster_map.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_nt.h"
#include "db/ruve/ruve_save_restore_mgr.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_env.h"
#include "host/ruve_host_place.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/dev/dev.h"
#include "suite/msg/msg.h"

#include "bench/bench_support.h"

namespace {

void BM_save_restore_current_state(benchmark::State& state, const char* file, int family, bool clustered) {
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = bench_import(state, file, family);
    if (!netlist) return;
    BENCH_TEMP_CWD cwd;  // the change log's part files
    if (!cwd.ok()) {
        state.SkipWithError("no temporary working directory");
        return;
    }
    MSG_CAPTURE quiet;  // internal errors would be recorded, not printed
    RUVE_HOST_COMPILE compile(family, netlist.release());
    if (family == DEV_FAMILY_DORREL) {
        // A written change log: every save rolls it over to a new part file
        // (no entries are written, so nothing reaches the disk).
        DMGR_UTILITY::get_current_device()->set_migration_partner_family(DEV_FAMILY_BELVICK);
        compile.get_action_point_instance()->set_string_option(ACF_READ_LOG_FILE, "OFF");
    }
    RUVE_HOST_ENV* env = compile.create_env();
    env->m_chip_width = 100;
    env->m_chip_height = 100;
    RUVE_EXPERT* expert = dynamic_cast<RUVE_EXPERT*>(env->get_fsyn_expert());
    RUVE_API* api = expert ? expert->get_fsyn_api() : nullptr;
    if (!api) {
        state.SkipWithError("no engine for the family");
        return;
    }
    api->init_chip_map(0);
    int i = 0;
    for (auto it = compile.get_netlist()->begin_node_list(); it != compile.get_netlist()->end_node_list(); ++it, ++i) {
        RUVE_LOC loc;
        loc.x_loc = i % 100;
        loc.y_loc = (i / 100) % 100;
        loc.sub_loc = i % 10;
        api->get_fsyn_chip_map()->set_node_location((*it)->get_id(), loc);
        if (clustered) api->get_fsyn_cluster_map()->add_node_to_cluster(*it, i / 10, i % 10);
        if (i % 100 == 0) {
            RUVE_NT_IMPL* nt = api->get_fsyn_nt()->get_impl();
            const int op = nt->create_operation(RUVE_NT_TYPE_MERGE, "bench");
            nt->add_node_to_operation(op, RUVE_NT_SD_SOURCE, RUVE_NT_NODE_ID((*it)->get_id(), 0));
        }
    }
    const int atoms = i;

    for (auto _ : state) {
        RUVE_SAVE_RESTORE_SNAPSHOT snapshot(0);
        api->save_current_state(&snapshot);
        api->restore_current_state(&snapshot);
        api->clear_current_state(&snapshot);
        benchmark::DoNotOptimize(&snapshot.m_chip_entries);
    }
    state.counters["atoms"] = atoms;
    state.counters["atoms/s"] = benchmark::Counter(static_cast<double>(atoms), benchmark::Counter::kIsIterationInvariantRate);
    if (!quiet.internal_errors().empty()) state.SkipWithError(quiet.internal_errors().front().condition.c_str());
}

BENCHMARK_CAPTURE(BM_save_restore_current_state, vga_lcd_k6_family27, "vga_lcd_k6.blif.gz", 27, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_save_restore_current_state, mcnc_frisc_k4_family27, "mcnc_frisc_k4.blif.gz", 27, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_save_restore_current_state, mcnc_frisc_k4_family12, "mcnc_frisc_k4.blif.gz", 12, false)
    ->Unit(benchmark::kMillisecond);
// The same with every atom also in a cluster of ten.
BENCHMARK_CAPTURE(BM_save_restore_current_state, vga_lcd_k6_family27_clustered, "vga_lcd_k6.blif.gz", 27, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_save_restore_current_state, mcnc_frisc_k4_family27_clustered, "mcnc_frisc_k4.blif.gz", 27, true)
    ->Unit(benchmark::kMillisecond);

enum STATE_OP { SAVE_STATE, RESTORE_STATE };

// save_state (each state cleared outside the measured time) or
// restore_state of one state, on the netlist placed for the family.
void BM_state(benchmark::State& state, const char* file, int family, STATE_OP op) {
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = bench_import(state, file, family);
    if (!netlist) return;
    BENCH_TEMP_CWD cwd;
    if (!cwd.ok()) {
        state.SkipWithError("no temporary working directory");
        return;
    }
    MSG_CAPTURE quiet;
    std::string error;
    RUVE_HOST_PLACER placer(family, netlist.get());
    const int grid = placer.pack(nullptr, &error) ? placer.size_grid(0, &error) : 0;
    if (grid <= 0) {
        state.SkipWithError(error.c_str());
        return;
    }
    RUVE_HOST_COMPILE compile(family, netlist.release(), grid);
    RUVE_HOST_ENV* env = compile.create_env();
    if (!placer.place(&error) || !placer.hand_over(env, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    long atoms = 0;
    for (auto it = compile.get_netlist()->begin_node_list(); it != compile.get_netlist()->end_node_list(); ++it)
        ++atoms;

    const int kept = op == RESTORE_STATE ? env->save_state() : -1;
    for (auto _ : state) {
        if (op == SAVE_STATE) {
            const int id = env->save_state();
            state.PauseTiming();
            env->clear_state(id);
            state.ResumeTiming();
        } else {
            env->restore_state(kept);
        }
    }
    env->clear_all_states();
    state.counters["atoms"] = static_cast<double>(atoms);
    if (!quiet.internal_errors().empty()) state.SkipWithError(quiet.internal_errors().front().condition.c_str());
}

BENCHMARK_CAPTURE(BM_state, save_state_vga_lcd_k6_family27, "vga_lcd_k6.blif.gz", 27, SAVE_STATE)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_state, restore_state_vga_lcd_k6_family27, "vga_lcd_k6.blif.gz", 27, RESTORE_STATE)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_state, save_state_mcnc_frisc_k4_family12, "mcnc_frisc_k4.blif.gz", 12, SAVE_STATE)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_state, restore_state_mcnc_frisc_k4_family12, "mcnc_frisc_k4.blif.gz", 12, RESTORE_STATE)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
