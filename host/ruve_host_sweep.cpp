/*
 * Places a netlist, runs the family's sweeper on it once and stages the result for saving. The job
 * builds a compile whose engine knows the placement, then has the engine's summary printer call
 * back into the sweep, so the sweep runs while the environment and API passed to the callback are
 * in use. A SWEEP_OUTCOME local to the job carries the status and the staged files out of that
 * callback. The files are committed only after the printer has returned and every status is 0.
 */
#include "host/ruve_host_sweep.h"

#include <chrono>
#include <cstring>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_family_factory.h"
#include "db/ruve/ruve_netlist_sweeper.h"
#include "host/ruve_host_env.h"
#include "host/ruve_host_place.h"
#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"
#include "suite/sim/sim.h"

// Null at any link gives null: no environment, or an expert that is not a RUVE_EXPERT (the cast
// then yields null). ruve_host_sweep accepts that null and returns its default result.
RUVE_API* ruve_host_engine_api(RUVE_HOST_COMPILE& compile) {
    RUVE_HOST_ENV* env = compile.get_env();
    RUVE_EXPERT* expert = env ? dynamic_cast<RUVE_EXPERT*>(env->get_fsyn_expert()) : nullptr;
    return expert ? expert->get_fsyn_api() : nullptr;
}

std::unique_ptr<RUVE_HOST_COMPILE> ruve_host_create_placed_compile(int family, std::unique_ptr<CDB_ATOM_NETLIST> netlist,
                                                                   int grid, int seed, std::string* error) {
    // The grid comes from the packing, and the compile's device is made with
    // it; the placer keeps a pointer to the netlist the compile then owns.
    RUVE_HOST_PLACER placer(family, netlist.get());
    // A failed pack also gives size 0, so one test covers both failures; the netlist is still
    // owned here and is freed on return.
    const int size = placer.pack(nullptr, error) ? placer.size_grid(grid, error) : 0;
    if (size == 0) return nullptr;
    // release() hands over the same object, so the pointer the placer took above stays valid for
    // place and hand_over.
    std::unique_ptr<RUVE_HOST_COMPILE> compile(new RUVE_HOST_COMPILE(family, netlist.release(), size));
    RUVE_HOST_ENV* env = compile->create_env();
    env->m_seed = seed;
    if (!placer.place(error) || !placer.hand_over(env, error)) return nullptr;
    return compile;
}

// Searches backwards, so the latest exit line wins. For a line that starts with the exit text and
// ends in " for 3 passes", the last " for " is found and 3 is read; an exit line without a number
// after it gives -1 and the search stops there.
int ruve_host_sweep_passes(const std::vector<MSG_DEBUG_LINE>& lines, size_t first) {
    static const char k_exit[] = "Exiting netlist sweeper (";
    static const char k_for[] = " for ";
    for (size_t i = lines.size(); i > first; --i) {
        const std::string& text = lines[i - 1].text;
        if (text.compare(0, sizeof k_exit - 1, k_exit) != 0) continue;
        const size_t at = text.rfind(k_for);
        int passes = -1;
        if (at == std::string::npos || std::sscanf(text.c_str() + at + sizeof k_for - 1, "%d", &passes) != 1) return -1;
        return passes;
    }
    return -1;
}

RUVE_HOST_SWEEP_RESULT ruve_host_sweep(RUVE_API* api) {
    RUVE_HOST_SWEEP_RESULT result;
    if (!api) return result;
    // Remembered before the sweep so that exit lines of earlier sweeps are not taken for this one.
    const size_t first_line = msg_debug_lines().size();
    const auto start = std::chrono::steady_clock::now();
    RUVE_NETLIST_SWEEPER* sweeper = RUVE_FAMILY_FACTORY::create_netlist_sweeper(api);
    // Without a sweeper the operations stay 0 and the job goes on.
    if (sweeper) {
        result.operations = sweeper->run();
        mem_delete_wrapper(sweeper);
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.passes = ruve_host_sweep_passes(msg_debug_lines(), first_line);
    return result;
}

namespace {

// The outcome of a sweep job's sweep, which the summary's printer makes.
struct SWEEP_OUTCOME {
    // Stays 0 unless the fit check or the staging fails.
    int status = 0;
    CDB_OUTPUT_FILES outputs;  // the swept netlist, staged
};

// Runs inside the summary's callback, which has no return value here, so failures go into
// *outcome. A netlist that fails the check returns before anything is staged.
void sweep_and_print(const RUVE_HOST_SWEEP_JOB& job, SWEEP_OUTCOME* outcome, RUVE_API* api, FILE* out) {
    const RUVE_HOST_SWEEP_RESULT result = ruve_host_sweep(api);
    std::fprintf(out, "sweep operations: %d\n", result.operations);
    std::fprintf(out, "sweep seconds: %.3f\n", result.seconds);
    CDB_ATOM_NETLIST* netlist = api->get_atom_netlist();
    if (netlist) ruve_host_print_atom_counts(*netlist, out, "after ");
    // A swept netlist is saved only when it still fits the device.
    std::string error;
    if (netlist && !ruve_host_check_placed_result(job.family, netlist, "the sweep", &error)) {
        std::fprintf(stderr, "physopt_run: %s\n", error.c_str());
        outcome->status = 1;
        return;
    }
    // Staged here, renamed into place once the reports after it are done.
    if (netlist && !job.save_file.empty()) {
        const int staged = ruve_host_stage_save(*netlist, job.save_file, job.clocks, &outcome->outputs, &error);
        if (staged != 0) {
            std::fprintf(stderr, "physopt_run: %s\n", error.c_str());
            outcome->status = staged;
        }
    }
}

}  // namespace

int ruve_host_run_sweep_job(CDB_ATOM_NETLIST* netlist, const RUVE_HOST_SWEEP_JOB& job,
                            const RUVE_HOST_SUMMARY_SETTINGS& settings, FILE* out) {
    std::string error;
    std::unique_ptr<RUVE_HOST_COMPILE> compile =
        ruve_host_create_placed_compile(job.family, std::unique_ptr<CDB_ATOM_NETLIST>(netlist), job.grid, settings.seed, &error);
    if (!compile) {
        std::fprintf(stderr, "physopt_run: %s\n", error.c_str());
        return 1;
    }
    // A job that fails (out of memory included) discards what it staged
    // (the outcome's destructor).
    SWEEP_OUTCOME outcome;
    RUVE_HOST_SUMMARY_SETTINGS sweep_settings = settings;
    // Kept as a copy because the next statement replaces the callback in sweep_settings; the
    // caller's reports then run after the sweep and see the swept netlist.
    const auto print_after_sweep = settings.print_after_summary;
    sweep_settings.print_after_summary = [&outcome, &job, print_after_sweep](RUVE_HOST_ENV* env, RUVE_API* api,
                                                                              FILE* to) {
        sweep_and_print(job, &outcome, api, to);
        if (print_after_sweep) print_after_sweep(env, api, to);
    };
    // The first failure decides the status: the summary's own, then the sweep's, then the
    // commit's. Commit is reached only when both earlier ones are 0.
    int status = ruve_host_print_engine_summary(*compile, out, sweep_settings);
    if (status == 0) status = outcome.status;
    if (status == 0 && !outcome.outputs.commit(&error)) {
        std::fprintf(stderr, "physopt_run: %s\n", error.c_str());
        status = 1;
    }
    return status;
}
