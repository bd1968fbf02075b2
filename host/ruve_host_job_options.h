// The options of one physopt_run job as its command line gives them, and
// the parser that fills them from the option table's rows
// (host/ruve_host_options.h): one handler an option, chosen by the row's id.
// Below them, in namespace physopt_run, the job and what its parts share:
// the parser (ruve_host_parse.cpp), the checks of the options
// (ruve_host_job_checks.cpp), the jobs (ruve_host_jobs.cpp) and the frame
// that runs one (ruve_host_run.cpp).
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "host/ruve_host_compile.h"
#include "host/ruve_host_flow_options.h"
#include "host/ruve_host_options.h"
#include "host/ruve_host_project.h"
#include "host/ruve_host_working_files.h"
#include "suite/cdb/cdb.h"
#include "suite/fio/fio.h"
#include "suite/hdb/hdb.h"

// The timing report's options (--timing, --period, --delay-model, --ite,
// --ite-check).
struct TIMING_OPTIONS {
    bool timing = false;
    long period = -1;         // -1: the analyser's default
    std::string delay_model;  // "": the family's built-in model
    bool ite = false;         // --ite: one more analysis through the incremental estimator
    long ite_check = 0;       // --ite-check N: N estimated delay edits, then a comparison
};

// Everything the command line of one job says, as parsed and resolved (the
// short forms turned into the test string they stand for).
struct RUN_OPTIONS {
    int family = -1;
    std::string blif;
    std::string netlist;
    std::string save;
    bool example = false;  // run the embedded example instead of a file
    int seed = -1;         // -1: not given (the host's default, 1)
    int seed_in_force() const { return seed >= 0 ? seed : int(ruve_host_option(RUVE_HOST_OPT_SEED).default_value); }
    bool measures = false;
    bool dup_sets = false;
    bool place = false;
    int grid = -1;         // -1: not given (the smallest grid that fits)
    int grid_in_force() const { return grid < 0 ? 0 : grid; }  // 0: the smallest that fits
    // Change log: seeded edits (-1: none) and the final log's copy.
    int edits = -1;
    std::string log;
    int register_edits = -1;  // --register-edits N (-1: none)
    std::string replay;  // --replay: the change log to replay
    bool sweep = false;  // place, then sweep once after the summary
    // The compile through the engine's flows (--compile; a replay runs it too).
    bool compile = false;
    bool cluster_retry = false;
    bool back_annotate = false;
    int migration = -1;  // -1: not given
    bool read_log = false;  // the log to replay came with --read-log: the compile replays it
    bool measure = false;   // the figures around the compile and the simulation check
    bool trace = false;     // --trace: the engine's trace lines ("trace: ...") printed
    // --retime PARAMS: the compile, measured, with the test string "RTM(PARAMS)".
    bool retime = false;
    std::string retime_test_string;
    // --ram-map PARAMS: the compile, measured, with "RAM_MAP(PARAMS)|".
    bool ram_map = false;
    std::string ram_map_test_string;
    // --async-reset PIN: the reset synchronizer added after loading.
    std::string async_reset;
    // --assign PATH:ACF=VALUE, in the order given.
    std::vector<RUVE_HOST_COMPILE_JOB::ASSIGNMENT> assignments;
    // --pipe-async PARAMS / --pipeline PARAMS: the measured compile with the
    // pipelining test string.
    bool pipe_async = false;
    bool pipeline = false;
    std::string pipe_test_string;
    TIMING_OPTIONS timing;
    bool bounds = false;      // --bounds
    std::string project_dir;  // --project DIR ("": not given)
    // The flow selection (--test-string, --effort, --optimize, --cfg) and
    // which of --effort and --optimize were given.
    RUVE_HOST_FLOW_SETTINGS flow;
    bool effort_given = false;
    bool test_string_given = false;  // by --test-string itself, not by a short form
    bool optimize_given = false;
};

// Parses argv[1..argc-1] into *options (the options not given keep their
// defaults) and says in *any_option whether an option other than --trace was
// given.  The exit status of a parse that ends the job: 0 after --help (the
// usage printed), 2 a usage error (reported on stderr); -1 to go on.
int ruve_host_parse_options(int argc, char** argv, RUN_OPTIONS* options, bool* any_option);

namespace physopt_run {

// The project and revision name of the run's compile (RUVE_HOST_COMPILE's
// default), which names the project's stage files; the engine's files in
// the working folder go by the name the job took for it (JOB::name).
inline const char* const k_revision = "physopt";

// One job of the command line, from its parse to its end: its options and
// what it holds while it runs.  Every job makes its own; nothing of it
// outlives the job.
struct JOB {
    JOB();
    ~JOB();
    JOB(const JOB&) = delete;
    JOB& operator=(const JOB&) = delete;

    // The job's instance names (the current name manager while it runs) and
    // its atom and term ids, which it gives back when it ends: a job names
    // and numbers its netlist as it does alone, whatever ran before it.
    // First, so that they outlive everything else of the job.
    HDB_SCOPED_NAME_MGR names;
    CDB_SCOPED_ID_COUNTERS ids;
    // The name of the engine's files in the working folder (change logs,
    // initialization files, dumps), held by this job alone while it runs.
    RUVE_HOST_JOB_NAME name{k_revision};
    RUN_OPTIONS opt;
    // What the job is doing, for the message when memory runs out.
    std::string activity = "starting";
    // --project's writer (active once the folder is prepared).
    RUVE_HOST_PROJECT_WRITER project;
    // The job's input and output files, which the engine's writers of
    // working files keep away from; cleared with the job.
    FIO_JOB_FILES files;
};

// ---- The parser's refusals (ruve_host_parse.cpp) ----
// An option value as a message echoes it (a long one cut).
std::string quoted(const char* text);
// Option names read from the table's rows: "--grid", "'--grid'",
// "'--timing --ite'", "'--family N'", "'--a', '--b' or '--c'" and
// "'--a' and '--b'".
const char* name_of(RUVE_HOST_OPTION_ID id);
std::string named(const RUVE_HOST_OPTION& row);
std::string named(RUVE_HOST_OPTION_ID id);
std::string named_together(std::initializer_list<RUVE_HOST_OPTION_ID> ids);
std::string with_argument(RUVE_HOST_OPTION_ID id);
std::string one_of(std::initializer_list<RUVE_HOST_OPTION_ID> ids);
std::string all_of(std::initializer_list<RUVE_HOST_OPTION_ID> ids);
// The usage error's two lines on stderr; returns 2.
int usage_error(const std::string& text);
// The refusal of a --family value that is no code physopt_run takes.
int family_error(const char* value);

// ---- The checks (ruve_host_job_checks.cpp) ----
// The analyser's settings of the whole job; 2 (usage) or 1 (a malformed
// delay settings file), -1 to go on.
int apply_timing_settings(const TIMING_OPTIONS& t, bool job_analyses_timing);
// The short forms turned into the measured compile with their test string:
// -1 go on, else 2 (reported).
int resolve_short_forms(RUN_OPTIONS* options);
// The checks of the options against each other and the files they name,
// before anything is loaded: -1 to go on, else the exit status.
int check_options(JOB& job);

// ---- The jobs (ruve_host_jobs.cpp) ----
// The file the netlist was read from (the clock settings sit beside it).
const std::string& netlist_path(const RUN_OPTIONS& opt);
// No options: the embedded example, retimed, after the version and the
// supported families.
void choose_example(RUN_OPTIONS* options);
// The netlist read, then the job the options name; its exit status.
int run_netlist_job(JOB& job);

}  // namespace physopt_run
