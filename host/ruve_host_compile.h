// One compile of the stand-in fitter around an atom netlist: the current
// device of the family, the action-point instance with the compile-wide
// settings, the compile-database entries holding the netlist, the compiler
// facade and the host environment.  Tests and the command-line program build
// the engine on top of it; everything is torn down in reverse order.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/ruve_host_env.h"
#include "host/ruve_host_flow_options.h"
#include "suite/cmp/cmp.h"

class CDB_OUTPUT_FILES;
class TDC_DELAY_MODEL;

class RUVE_HOST_COMPILE {
public:
    // Takes ownership of `netlist` (null: an empty netlist).  The device is
    // the first part of `family` (none for a family without parts), with the
    // part table's grid, or with a grid_size x grid_size grid when grid_size
    // is not 0 (DEV_MIN_GRID_SIZE .. DEV_MAX_GRID_SIZE; another size makes no
    // device).
    RUVE_HOST_COMPILE(int family, CDB_ATOM_NETLIST* netlist, const std::string& project_name = "physopt");
    RUVE_HOST_COMPILE(int family, CDB_ATOM_NETLIST* netlist, int grid_size,
                      const std::string& project_name = "physopt");
    // Environment first (it frees the expert and the API), then the facade,
    // the entries with the netlist, the action-point instance and the device.
    ~RUVE_HOST_COMPILE();
    RUVE_HOST_COMPILE(const RUVE_HOST_COMPILE&) = delete;
    RUVE_HOST_COMPILE& operator=(const RUVE_HOST_COMPILE&) = delete;

    // Constructs the environment over chip entry 0 (replacing one made
    // before), working for this compile's engine state.
    RUVE_HOST_ENV* create_env();
    void destroy_env();

    // The engine's state of this compile (db/ruve/ruve_env.h), which every
    // environment made here shares: it starts with the compile, and a viewer
    // lost by one engine of the compile stays lost for the next.  Another
    // compile's state, when this compile belongs to it (a copy of its input
    // measured for it), is shared from the next create_env on; null: its
    // own again.
    RUVE_COMPILE_STATE* get_compile_state() const { return m_compile_state; }
    void share_compile_state(RUVE_COMPILE_STATE* state) { m_compile_state = state ? state : &m_own_compile_state; }

    RUVE_HOST_ENV* get_env() const { return m_env.get(); }
    CMP_FACADE* get_facade() const { return m_facade.get(); }
    // The project name the compile was made with: the root of the names the
    // engine makes and the name of a project written from the compile.  The
    // facade's project and revision names, which name the engine's files,
    // are the name the running job took for it (RUVE_HOST_JOB_NAME).
    const std::string& get_design_name() const { return m_design_name; }
    HDB_CMP_ACTION_PT_INSTANCE* get_action_point_instance() const { return m_instance.get(); }
    CDB_DB_ENTRIES* get_db_entries() const { return m_entries.get(); }
    CDB_ATOM_NETLIST* get_netlist() const { return m_netlist; }
    int get_family() const { return m_family; }
    // The grid size asked for (0: the part table's).
    int get_grid_size() const { return m_grid_size; }

private:
    int m_family;
    int m_grid_size;
    CDB_ATOM_NETLIST* m_netlist;  // owned by the chip entry
    std::unique_ptr<HDB_CMP_ACTION_PT_INSTANCE> m_instance;
    std::unique_ptr<CDB_DB_ENTRIES> m_entries;
    std::unique_ptr<CMP_FACADE> m_facade;
    std::string m_design_name;
    std::unique_ptr<RUVE_HOST_ENV> m_env;
    bool m_device_created;
    RUVE_COMPILE_STATE m_own_compile_state;
    RUVE_COMPILE_STATE* m_compile_state = &m_own_compile_state;
};

class RUVE_API;

// Settings of a summary run: the stand-in host's seed, the flow selection
// written into a compile the summary makes itself (the selection lines
// follow it), and a printer called with the engine after its summary and
// before the teardown (empty: none).
struct RUVE_HOST_SUMMARY_SETTINGS {
    int seed = 1;
    RUVE_HOST_FLOW_SETTINGS flow;
    std::function<void(RUVE_HOST_ENV* env, RUVE_API* api, FILE* out)> print_after_summary;
};

// Builds the environment and the engine (expert and netlist-access layer) for
// `family` over `netlist` (owned from then on), prints a summary to `out`,
// tears everything down in order and returns 0 (1 when the engine could not be
// built: no expert of a supported family).
int ruve_host_print_engine_summary(int family, CDB_ATOM_NETLIST* netlist, FILE* out,
                                   const RUVE_HOST_SUMMARY_SETTINGS& settings = RUVE_HOST_SUMMARY_SETTINGS());
// The same over a compile a job built for all its steps: its environment
// (made here when it has none; the seed is set only on a new one), then the
// summary and the engine's teardown.  The compile stays.
int ruve_host_print_engine_summary(RUVE_HOST_COMPILE& compile, FILE* out,
                                   const RUVE_HOST_SUMMARY_SETTINGS& settings = RUVE_HOST_SUMMARY_SETTINGS());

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
// The clock periods a job timed with, as ruve_host_load_clocks left them.
struct RUVE_HOST_RUN_CLOCKS {
    bool read_file = false;         // the job read the clock file beside its netlist
    int default_period = 0;         // the period of every clock not named (0: the analyser's default)
    std::map<std::string, int> periods;  // the periods the analysis times, by clock root
    std::map<std::string, int> entries;  // the clock file's entries as it gives them (what a save writes)
};

// The clock requirements of the run: the settings file beside
// `netlist_path` (<netlist>.clocks, when there is one), whose clocks keep
// their periods, with `period` (> 0: --period) as the default for every
// other clock.  When the file names every clock of `netlist`, prints
// "note: --period <P> has no effect: <file> names every clock" to `out`;
// when there is no file and `note_no_file`, prints "note: no clock file
// <file>: every clock takes the period <P> ps".  *used (when given) gets the
// periods in force.  False, with *error, for a malformed or unreadable file,
// a FIFO there, and a file whose `clock` entry names no clock of `netlist`
// ("<file>:<line>: clock "<name>" names no clock of the netlist (its
// clocks: ...)").
bool ruve_host_load_clocks(const std::string& netlist_path, long period, const CDB_ATOM_NETLIST& netlist, FILE* out,
                           bool note_no_file, RUVE_HOST_RUN_CLOCKS* used, std::string* error);

// The clock file a save of `save_path` writes beside it: the save's path
// with ".clocks" appended, as a later job that loads the save reads it.
std::string ruve_host_saved_clocks_path(const std::string& save_path);

// The memory file number `number` of a save of `save_path`, as the saved
// netlist names it: "<file name of save_path>.<number>.mif", relative to the
// saved netlist's folder, so that the netlist and its files move together.
std::string ruve_host_saved_memory_file_name(const std::string& save_path, int number);
// Whether `path` is (lexically, in the folder of the save) a memory file
// a save of `save_path` may write: "<save_path>.<digits>.mif".
bool ruve_host_is_saved_memory_file(const std::string& save_path, const std::string& path);

// Stages a save of `saved` at `save_path` in `outputs` with the clock file
// beside it, so that a job that loads the save times it as this job did: the
// periods of `clocks` when the job read a clock file, the entries of only
// those clocks `saved` still has (an edit may have removed a clock the input
// had, and the clock file of the save would be refused for naming it), and
// the memory files its RAM slices name beside it (the save names them
// "<save>.<n>.mif", n from 0 in the order of the atoms; a name whose
// slices make no whole memory is kept as it is).  A
// job that read none writes none, except over a clock file left there by an
// earlier save, which it replaces with the one period every clock took (the
// saved netlist is not to be timed by periods this job never used).  Nothing
// for an empty `save_path`.  The netlist is staged after its companions, so
// that commit() renames it last: stage the save after the job's other
// outputs.  0 when staged; 2, with *error naming both and nothing staged,
// when two files of the save are one file or one is a file of the job
// (FIO_JOB_FILES) other than by its own name (a link or a second hard link
// to an input, say); 1 with *error when staging failed.
int ruve_host_stage_save(const CDB_ATOM_NETLIST& saved, const std::string& save_path,
                         const RUVE_HOST_RUN_CLOCKS& clocks, CDB_OUTPUT_FILES* outputs, std::string* error);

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
