// The check of the grid a job advises ("give --grid S or more"): the grid a
// note or a refusal names must pass when given.  The advice is sized by the
// grid sizing over the largest design the job's placing steps made; where the
// delay model times a connection by where its ends are placed, the engine
// sees other slacks on another grid and its run there takes other steps,
// which can grow the design past the advised grid too.  So the job's own
// command runs again on the advised grid, as a program of its own (a fresh
// process, as the user's rerun would be), quietly and without the job's
// outputs (--save, --log, --project), and while that run names a grid again
// the next grid is tried, a few times at most: the advice names the first
// grid the command was seen to pass on.  Where the interconnect does not
// depend on the placement (the unit-delay preset) the engine's steps do not
// depend on the grid up to the step that found no room, and no run is made.
#pragma once

#include <string>

// The program that runs a job's arguments as physopt_run does (physopt_run
// itself, or a driver that runs them as one job); set by its main.  Without
// one no job's advice is checked.
void ruve_host_set_rerun_program(const char* argv0);

// Set in a rerun's environment: its own advice is not checked again (the
// job that made the rerun tries the next grid itself), and it ends at its
// first placing step without room, printing that step's advice, or (the
// value "place") right after its first placement: the rerun's folder, its
// own, goes with what it leaves.
#define RUVE_HOST_ADVICE_RERUN_VARIABLE "PHYSOPT_ADVICE_RERUN"
bool ruve_host_is_advice_rerun();
// Whether this process is a rerun that checks the advice of a refused first
// placement: it ends after its first placement, with exit 0 when the
// placement passed, else with the refusal (and its advice) and exit 1.
bool ruve_host_is_first_placement_rerun();

// The command line of the job that runs, for the check's rerun: set for the
// length of one job by ruve_host_run.
class RUVE_HOST_JOB_COMMAND_LINE {
public:
    RUVE_HOST_JOB_COMMAND_LINE(int argc, char** argv);
    ~RUVE_HOST_JOB_COMMAND_LINE();
    RUVE_HOST_JOB_COMMAND_LINE(const RUVE_HOST_JOB_COMMAND_LINE&) = delete;
    RUVE_HOST_JOB_COMMAND_LINE& operator=(const RUVE_HOST_JOB_COMMAND_LINE&) = delete;
};

// `text` (a note or a refusal) ending in the advice of grid `side`, made
// to hold: unchanged when the advice holds, when `placement_timed` is false
// (the delay model's interconnect does not depend on the placement) or when
// no rerun can be made (no rerun program, an input that is no regular file,
// this job is itself such a rerun); else with the advice of the first grid
// the command passes on and the grids it outgrew named: "...: give --grid 80
// or more" becomes "...; the same command grows it past the 80 x 80 grid
// too: give --grid 99 or more".  *named_side (when given) is the grid named.
std::string ruve_host_advice_that_holds(const std::string& text, int side, bool placement_timed,
                                        int* named_side = nullptr);

// The refusal of a first placement (`text`, ending in "give --grid S or
// more"), made to hold in any delay model: what the flows before placement
// make depends on the device they are given (their overuse checks count its
// cells), so a larger grid can be handed a larger netlist.  The command runs
// again as above, each rerun ending after its first placement (cheap: the
// flows before placement and the packing); unchanged when that placement
// passes on the advised grid or no rerun can be made.
std::string ruve_host_first_placement_advice_that_holds(const std::string& text);
