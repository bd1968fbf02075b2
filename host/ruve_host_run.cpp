#include "host/ruve_host_run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <utility>
#include <vector>

#include "host/ruve_host_advice_check.h"
#include "host/ruve_host_flow_options.h"
#include "host/ruve_host_job_options.h"
#include "host/ruve_host_signals.h"
#include "suite/cfg/cfg.h"
#include "suite/fio/fio.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"

namespace physopt_run {

// ---- The job's start state ----

// The job running now (null between jobs), for the out-of-memory message of
// the last resort below, which no stack frame of the job reaches.
const JOB* g_running_job = nullptr;

// Every job starts from the program's start state, whatever a job before it
// in the same process left (a host that runs jobs one after another), and
// leaves it so: the configuration switches, the internal errors raised and
// the analyser's settings.  The rest of the job's state is the job's own
// (its names and ids among it: JOB::names, JOB::ids).
void clear_process_settings() {
    cfg_clear_all();
    MSG_INTERNAL_ERROR::clear();
    tdc_get_accessories()->reset();
}

JOB::JOB() {
    clear_process_settings();
    g_running_job = this;
}

JOB::~JOB() {
    if (g_running_job == this) g_running_job = nullptr;
    clear_process_settings();
}

// One job of the command line, start to end: parse, check, the job.
int run_job(JOB& job, int argc, char** argv) {
    RUN_OPTIONS& opt = job.opt;
    bool any = false;
    const int parsed = ruve_host_parse_options(argc, argv, &opt, &any);
    if (parsed >= 0) return parsed;
    if (!any) choose_example(&opt);
    const int short_forms = resolve_short_forms(&opt);
    if (short_forms >= 0) return short_forms;
    if (opt.example) {
        const int timing_status = apply_timing_settings(opt.timing, true);
        if (timing_status >= 0) return timing_status;
        ruve_host_set_command_line_switches(opt.flow);
        return run_netlist_job(job);
    }
    const int checked = check_options(job);
    if (checked >= 0) return checked;
    return run_netlist_job(job);
}

// Prints each distinct internal error (condition, file, line) once, in the
// order first raised, with its count.
void report_internal_errors() {
    std::vector<std::pair<const MSG_INTERNAL_ERROR_RECORD*, int>> seen;
    for (const MSG_INTERNAL_ERROR_RECORD& r : MSG_INTERNAL_ERROR::reports()) {
        auto same = [&r](const std::pair<const MSG_INTERNAL_ERROR_RECORD*, int>& e) {
            return e.first->condition == r.condition && e.first->file == r.file && e.first->line == r.line;
        };
        auto it = std::find_if(seen.begin(), seen.end(), same);
        if (it == seen.end()) seen.emplace_back(&r, 1); else ++it->second;
    }
    for (const auto& e : seen)
        std::fprintf(stderr, "internal error: %s (%s:%d), %d time%s\n", e.first->condition.c_str(),
                     e.first->file.c_str(), e.first->line, e.second, e.second == 1 ? "" : "s");
}

// Memory held back for the end of a job that ran out: the first failed
// allocation frees it, so that the destructors that run while the failure
// unwinds the job (and the message) can still allocate.
char* g_memory_reserve = nullptr;
constexpr size_t k_memory_reserve_bytes = size_t(4) << 20;

void out_of_memory() {
    if (!g_memory_reserve) throw std::bad_alloc();
    delete[] g_memory_reserve;
    g_memory_reserve = nullptr;
    throw std::bad_alloc();
}

// The last resort: an allocation failure that escapes where no exception
// may pass (a destructor, a function that must not throw) ends the program
// as main's own handler would, with the message and status 1, not with an
// abort.
[[noreturn]] void terminate_on_failure() {
    if (std::exception_ptr failure = std::current_exception()) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "physopt_run: out of memory while %s\n",
                         g_running_job ? g_running_job->activity.c_str() : "starting");
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(1);
        } catch (...) {
        }
    }
    std::abort();
}

// The job, start to end, and its exit status; *stopped when a stop signal
// unwound it (everything it made is gone when this returns).
int run_and_report(int argc, char** argv, bool* stopped) {
    JOB job;
    try {
        const int status = run_job(job, argc, argv);
        // A run that finished with its outputs written but raised internal
        // errors on the way says so by its status, and lists on stderr each
        // failed check once, with the number of times it failed.
        if (status != 0 || MSG_INTERNAL_ERROR::reports().empty()) return status;
        report_internal_errors();
        return 3;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "physopt_run: out of memory while %s\n", job.activity.c_str());
        return 1;
    } catch (const FIO_STOPPED&) {
        *stopped = true;
        return 1;
    }
}

}  // namespace physopt_run

using namespace physopt_run;

int ruve_host_run(int argc, char** argv) {
    // Out of memory anywhere ends the job with a message and status 1; the
    // netlist file a save replaces is written in full or not at all.  The
    // reserve is kept from an earlier job of the same process.
    if (!g_memory_reserve) g_memory_reserve = new char[k_memory_reserve_bytes];
    // Touched, so that the pages are really held.
    std::memset(g_memory_reserve, 0, k_memory_reserve_bytes);
    std::set_new_handler(out_of_memory);
    std::set_terminate(terminate_on_failure);
    // SIGTERM, SIGINT and SIGHUP stop the job through its failure path, and
    // the process then dies by the signal (host/ruve_host_signals.h).
    RUVE_HOST_STOP_SIGNALS signals;
    // A grid the job advises is checked by its own command on that grid.
    RUVE_HOST_JOB_COMMAND_LINE command_line(argc, argv);
    bool stopped = false;
    const int status = run_and_report(argc, argv, &stopped);
    return signals.finish(status, stopped);
}
