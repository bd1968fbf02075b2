// The stand-in host's flow frame for the change log, shared by physopt_run
// and the tests until the engine's own flows write the log: the frame of one
// flow (the largest original node id, REVISION_NUMBER and PRE_PLACEMENT_FLOW
// at the start; each batch closed by print_and_reset_log; END_OF_LOG and the
// part file closed at the end), then the final log "db/<revision>.cmp.psl",
// the clean-up of the part files and a new part file for the live log.
//
// Also the seeded list of netlist edits physopt_run --edits makes, through
// the netlist-access layer, its edit wrapper and the net utility.
#pragma once

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "host/ruve_host_save.h"

class CDB_ATOM_NETLIST;
class RUVE_API;

class RUVE_HOST_LOG_FLOW {
public:
    // Over the netlist-access layer of a compile that writes a change log.
    explicit RUVE_HOST_LOG_FLOW(RUVE_API* api);

    // Whether the compile writes a change log (the frame does nothing else).
    bool is_logging() const;
    // Flow start.
    void begin_flow();
    // Writes the current batch.
    void end_batch();
    // Flow end: END_OF_LOG, the part file closed, the final log assembled,
    // every part file below the counter deleted, and the live log continued
    // in a new part file (which the next final log lists).  The final log's
    // name.
    std::string end_flow();
    // "db/" + revision + ".cmp.psl".
    std::string final_log_name() const;

private:
    RUVE_API* m_api;
};

// Makes `count` seeded edits (choices from RUVE_API::random_int), closing a
// batch of the frame after every `batch_size` edits when a frame is given.
// The number of edits made (an edit without a candidate is skipped).
int ruve_host_run_edits(RUVE_API* api, int count, RUVE_HOST_LOG_FLOW* flow, int batch_size);

// A physopt_run job that edits the netlist: `edits` seeded edits, in batches
// of 10 inside the flow frame when `log_file` is given (families 6 and 27,
// the partner family put in the migration chain), the final log copied to
// `log_file`, the edited netlist saved to `save_file` when one is given,
// with its clock file (ruve_host_stage_save).
// Each output is written to a temporary of its own first and the renames
// come last, so a job that fails writes none of them.  Prints "edits:",
// "log entries:", "log bytes:" and "log file:" lines to `out`, errors to
// stderr.  0 on success, 1 on failure (every path left as it was).
struct RUVE_HOST_EDIT_JOB {
    int family = 0;
    int seed = 1;
    int edits = 0;
    std::string log_file;
    std::string save_file;
    RUVE_HOST_RUN_CLOCKS clocks;  // the input's clock periods, for the save's clock file
    // With a log: the edits go in three batches; the state is saved after
    // the second and the third batch is rolled back before the flow ends.
    bool rollback_third_batch = false;
    // With a log: the part files as they stand before the flow's end (and
    // its clean-up) are copied into this existing folder.
    std::string parts_dir;
};
int ruve_host_run_edit_job(CDB_ATOM_NETLIST* netlist, const RUVE_HOST_EDIT_JOB& job, FILE* out);

