// The options of one physopt_run job as its command line gives them, and
// the parser that fills them from the option table's rows
// (host/ruve_host_options.h): one handler an option, chosen by the row's id.
#pragma once

#include <string>
#include <vector>

#include "host/ruve_host_compile.h"
#include "host/ruve_host_flow_options.h"
#include "host/ruve_host_options.h"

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
