// The stand-in fitter's sweep job: the netlist placed by the stand-in placer,
// the placement handed to the engine's chip map, then one run of the family's
// netlist sweeper outside any flow (the post-placement rules apply).  Used by
// physopt_run --sweep, its tests and the sweep benchmark.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/ruve_host_compile_env.h"
#include "host/ruve_host_save.h"

class CDB_ATOM_NETLIST;
class RUVE_API;
struct MSG_DEBUG_LINE;
// A compile over `netlist` (owned from then on) on the grid the stand-in
// placer sizes for it (or grid x grid when grid is not 0), with an
// environment of the given seed whose engine has the placement in its chip
// map.  Null, with `error`, when the family has no layout or engine or the
// netlist does not fit.
std::unique_ptr<RUVE_HOST_COMPILE> ruve_host_create_placed_compile(int family, std::unique_ptr<CDB_ATOM_NETLIST> netlist,
                                                                   int grid, int seed, std::string* error);
// The engine API of a compile's environment (null without one).
RUVE_API* ruve_host_engine_api(RUVE_HOST_COMPILE& compile);

// One sweep: the factory's sweeper for the API's family made, run once and
// deleted.  The result of run, the wall-clock seconds of the three steps, and
// the number of passes the sweeper's exit trace reports (-1 when it wrote
// none: the trace is off or no debug lines are recorded).
struct RUVE_HOST_SWEEP_RESULT {
    int operations = 0;
    double seconds = 0.0;
    int passes = -1;
};
RUVE_HOST_SWEEP_RESULT ruve_host_sweep(RUVE_API* api);
// The pass count of the last exit line of a sweep among `lines` from index
// `first` on; -1 when there is none.
int ruve_host_sweep_passes(const std::vector<MSG_DEBUG_LINE>& lines, size_t first);

// The physopt_run --sweep job over a loaded netlist (owned from then on):
// placed as above, the engine's summary printed, then the sweep with its
// lines ("sweep operations:", "sweep seconds:" and the counts prefixed
// "after "), the swept netlist saved to save_file when one is given, with
// its clock file (ruve_host_stage_save; temporary files renamed
// together at the end), then whatever `settings` prints after the
// summary (reports of the swept netlist) and the teardown.  0 on success, 1
// on failure (message on stderr; no file left at save_file).
struct RUVE_HOST_SWEEP_JOB {
    int family = 0;
    int grid = 0;  // 0: the smallest grid that holds the netlist
    std::string save_file;
    RUVE_HOST_RUN_CLOCKS clocks;  // the input's clock periods, for the save's clock file
};
int ruve_host_run_sweep_job(CDB_ATOM_NETLIST* netlist, const RUVE_HOST_SWEEP_JOB& job,
                            const RUVE_HOST_SUMMARY_SETTINGS& settings, FILE* out);
