// The stand-in host's replay of a change log (physopt_run --replay): the
// compile of one family of the migration pair reads the log another compile
// wrote for the partner family and applies it to its own netlist, bound as
// the replay-log flow of the belvick and dorrel experts binds it (the
// read-log setting names the file; the log's file object is named after it;
// after a successful replay the belvick compile legalizes through the net
// utility and the dorrel compile through the dorrel legalizer, then rebuilds
// its high-speed adders).  A netlist state saved before the replay is
// restored when the replay fails, so a refused replay leaves the netlist as
// loaded.
#pragma once

#include <cstdio>
#include <string>

#include "host/ruve_host_compile.h"

class CDB_ATOM_NETLIST;
class RUVE_API;

struct RUVE_HOST_REPLAY_JOB {
    int family = 0;        // 6 or 27
    int seed = 1;
    std::string log_file;  // the log to replay
    std::string save_file; // the replayed netlist ("" : not saved)
    RUVE_HOST_RUN_CLOCKS clocks;  // the input's clock periods, for the save's clock file
    bool place = false;    // place first (else the chip map is empty)
    int grid = 0;          // with place: the grid size (0: the smallest that fits)
    // After a failed replay, the netlist as restored is saved here (tests
    // compare it with the netlist as loaded); "" : not saved.
    std::string restored_file;
};

// Runs the job on `netlist` (taken over).  On success prints "replay: ok",
// "replayed entries:", the atom counts as "after luts:" ... "after total:"
// and "replay seconds:" to `out`, saves the netlist with its clock file
// (ruve_host_stage_save, renamed into place together) and returns 0.  On
// failure posts the replay's error messages (and prints the replay's
// reason) to stderr, writes nothing and returns 1.
int ruve_host_run_replay_job(CDB_ATOM_NETLIST* netlist, const RUVE_HOST_REPLAY_JOB& job, FILE* out);

// The replay-log flow's binding on a built compile whose read-log setting
// names `log_file`: the API's change log is named after the file, the
// largest original node id set, the log replayed, and after a successful
// replay the netlist legalized for the family (6: the net utility's
// legalization; 27: the dorrel legalizer, then the high-speed adders).  The
// replay's result; the log's get_replay_error() tells why it failed.
bool ruve_host_replay_log(RUVE_API* api, int family, const std::string& log_file);
