// The compile job of the stand-in fitter: one compile (host/ruve_host_compile_env.h)
// driven through the engine's flows as a fitter does, with the stand-in
// placer and router between them, and physopt_run's compile job around it
// (the clocks, the measurements before and after, the replay, the save).
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/ruve_host_compile_env.h"
#include "host/ruve_host_flow_options.h"
#include "host/ruve_host_save.h"

class TDC_DELAY_MODEL;

// ---- The compile through the engine's flows ----
//
// ruve_host_run_compile drives the engine as a fitter does, on one compile
// whose device grid was sized from the imported netlist (see
// ruve_host_size_compile_grid) before its environment was made:
//
//   flow 0 and flow 1, each when the expert will run it;
//   when a fitter flow will run, save_early_netlist_incase_vpr_fails;
//   placement (the stand-in placer packs and places the netlist as it is then
//   and hands the placement to the engine); discard_early_netlist;
//   flow 2; on a cluster retry the retry state 1, flow 3 and placement again;
//   flow 4; flow 5 only while the viewer link and its post-route dump are
//   switched on; when asked, routing and flow 6 (the delay file);
//   free_fsyn_expert.
//
// A compile that replays a change log (the read-log setting names a file)
// keeps a netlist state from before flow 1; when flow 1 fails the state is
// restored (the netlist as loaded), the compile stops there and the report
// says why.  A failed placement restores the early netlist and stops.
struct RUVE_HOST_COMPILE_OPTIONS {
    bool cluster_retry = false;  // one failed clustering attempt
    bool back_annotate = false;  // route after the late flow and write the delay file
    // Each compile point ("flow <n> <NAME>: true|false|not enabled") and each
    // placement's lines are printed here as they happen (null: nothing).
    FILE* out = nullptr;
};

enum RUVE_HOST_FLOW_OUTCOME {
    RUVE_HOST_FLOW_NOT_REACHED = 0,  // the compile has no such point (or stopped before it)
    RUVE_HOST_FLOW_NOT_ENABLED,
    RUVE_HOST_FLOW_FALSE,
    RUVE_HOST_FLOW_TRUE
};

struct RUVE_HOST_COMPILE_REPORT {
    RUVE_HOST_FLOW_OUTCOME flows[7] = {};
    // The host's steps in order: "flow <n>", "save early netlist", "place",
    // "restore early netlist", "discard early netlist", "retry state 1",
    // "route", "free expert".
    std::vector<std::string> steps;
    // The last placement's figures.
    int placements = 0;
    int grid_width = 0;
    int grid_height = 0;
    int labs_in_use = 0;
    long placed_atoms = 0;
    long long wirelength = 0;
    double place_seconds = 0.0;
    // Routed input terms (back-annotation only).
    int routed_terms = 0;
    // A replaying compile: the entries replayed (-1: no replay), and when
    // the replay failed, its reason.
    int replayed_entries = -1;
    bool replay_failed = false;
    std::string replay_error;
    // Why the compile stopped early ("" when it ran to the end).
    std::string error;
};

// The grid side the stand-in placer sizes for `netlist` (fixed_size 0: the
// smallest that holds it at its fill, else fixed_size when it holds it); 0,
// with `error`, for a family without a layout or a netlist that does not fit.
int ruve_host_size_compile_grid(int family, CDB_ATOM_NETLIST* netlist, int fixed_size, std::string* error);

// The name of a compile point: SYN_EARLY, FIT_EARLY, POST_CLUSTERING,
// CLUSTER_RETRY, LATE, POST_ROUTE, BACK_ANNOTATION ("" outside 0 .. 6).
const char* ruve_host_compile_point_name(int flow);

// Runs the compile on `compile` (its environment, made here when it has none).
// True when it ran to the end (flows may have answered false); false when it
// stopped (report->error says why).  The expert is freed in every case.
bool ruve_host_run_compile(RUVE_HOST_COMPILE& compile, const RUVE_HOST_COMPILE_OPTIONS& options,
                           RUVE_HOST_COMPILE_REPORT* report);

// The physopt_run compile job over a loaded netlist (owned from then on):
// the grid sized from it, the analyser's settings made afresh (nothing of an
// earlier compile of the process stays): the delay model asked for, else the
// family's, the default period asked for and the clock requirements beside
// netlist_path; the read-log setting or the
// migration partner set before the engine exists, then the compile with
// every posted message as "<severity> <ID>: <text>" (its children below it,
// indented two spaces a level), with `trace` every engine trace line
// of level 0 or 1 as "trace: <text>", every internal error as "internal
// error: <condition> (<file>:<line>)", the compile points and placement lines,
// "routed terms: N" after routing; then "replay: ok" and "replayed entries:"
// for a replay, the counts again ("after luts:" ... "after total:"), the
// netlist saved to save_file, "internal errors: <N>" and "teardown: done".
// 0 on success; 3 when it finished but raised internal errors (the netlist
// saved); 1 when the compile stopped (a refused replay, a failed placement),
// left a logic cell without a location (ruve_host_check_placed_result names
// a grid that holds the result; nothing after the compile is measured),
// posted an error message or the netlist could not be saved, with the reason
// on stderr and nothing written.
struct RUVE_HOST_COMPILE_JOB {
    int family = 0;
    int seed = 1;
    int grid = 0;               // 0: the smallest grid that holds the netlist
    std::string netlist_path;   // clock requirements are looked for beside it
    std::shared_ptr<const TDC_DELAY_MODEL> delay_model;  // null: the family's built-in model
    long period = -1;           // --period: the default clock period beside the file's (-1: none)
    // The flow selection (test string, effort, optimisations) written into
    // the compile's settings, and into those of the placed input it
    // measures; the switches are the caller's to set.
    RUVE_HOST_FLOW_SETTINGS flow;
    std::string read_log;       // "": no replay
    int migration = -1;         // the device's migration partner family (-1: none)
    bool cluster_retry = false;
    bool back_annotate = false;
    std::string save_file;      // "": not saved
    // The figures around the compile (host/ruve_host_measure.h): before it
    // "fom_before:", "depth_before:", "registers_before:", "luts_before:",
    // "depth_bound:" and "depth_all_before:"; after it "fom_after:",
    // "depth_after:", "registers_after:", "luts_after:", "depth_all_after:"
    // and the simulation check of the
    // compiled netlist against the input over measure_cycles cycles from
    // power-up (the stimulus of `seed`).  A netlist without a unit-delay
    // depth (a combinational loop) is refused before the compile and a
    // mismatch after it; both end with status 1 and nothing saved.
    bool measure = false;
    int measure_cycles = 2000;
    // The option whose job promises a result no worse than the input placed
    // (--retime, which puts its input back when its retiming ends worse),
    // null for none: a measured result whose fom_after is below
    // fom_placed_before is replaced by the input placed as without the
    // compile, which the job measures, prints and saves, with a note naming
    // the figure it replaced.
    const char* keep_input_when_worse = nullptr;
    // The engine's trace lines ("trace: <text>") are printed when asked for
    // (physopt_run --trace); rows that read them pass it.
    bool trace = false;
    // Asynchronous-signal and user pipelining: with clear_slack the measured
    // blocks add "clear_slack_before:" / "clear_slack_after:"; a measured
    // compile prints each row of the engine's pipelining report (whatever
    // asked for the pipelining) as "pipelined: <net> stages <s> registers
    // <n> note \"<note>\"" and the simulation reference gets <s> registers
    // behind each such net; with user_pipeline_reference the reference gets
    // `assignments` (full instance path, setting, value) and then the
    // registers assignment 705 asks for.
    bool clear_slack = false;
    bool user_pipeline_reference = false;
    struct ASSIGNMENT {
        std::string path;
        int acf = 0;
        std::string value;
    };
    std::vector<ASSIGNMENT> assignments;
    // Written at the end (after the save) when given: the compile as a
    // project (physopt_run --project).
    const class RUVE_HOST_PROJECT_WRITER* project = nullptr;
};
int ruve_host_run_compile_job(CDB_ATOM_NETLIST* netlist, const RUVE_HOST_COMPILE_JOB& job, FILE* out);
