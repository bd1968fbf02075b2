// Seeded edits of register controls, the edit job of physopt_run
// --register-edits: the netlist's registers get controls that imports and
// the LUT edits of --edits never give them, so that the engine's register
// passes meet them.  Each edit is one of
//   - a clock enable, a synchronous clear or an asynchronous clear driven by
//     a new input pin, the register's term inverted or not;
//   - a synchronous load tied to GND (inactive);
//   - synchronous data read from a signal of the netlist, without a
//     synchronous load (unused);
//   - an asynchronous load tied to GND (inactive);
//   - power-up high;
//   - an inverted data input;
//   - a clock enable, synchronous clear or synchronous load tied to GND or
//     VCC.
// An edit touches only a port the register leaves free (or, for the last two,
// a register that powers up low or whose data term is not inverted), on a
// port its class has, so the netlist stays legal for its family; in family
// 51 a register whose synchronous load is tied to VCC takes its data on the
// synchronous data input, which the load and data edits leave alone.
#pragma once

#include <cstdio>
#include <string>

#include "host/ruve_host_compile.h"

class CDB_ATOM_NETLIST;

// Tries `count` seeded edits (the choices from a generator seeded with
// `seed`) on the registers of `netlist`, of device family `family`.  The
// number of edits made: an edit that finds no register it fits after a few
// picks is skipped.
int ruve_host_make_register_edits(CDB_ATOM_NETLIST* netlist, int family, int seed, int count);

// A physopt_run job: the edits, the line "register edits: M of N" (M made
// of the N tried), the edited netlist saved to `save_file` when one is
// given with its clock file (ruve_host_stage_save; both through
// temporaries, renamed once written).  0 on success, 1 when the save fails
// (the paths left as they were).
struct RUVE_HOST_REGISTER_EDIT_JOB {
    int family = 0;
    int seed = 1;
    int edits = 0;
    std::string save_file;
    RUVE_HOST_RUN_CLOCKS clocks;  // the input's clock periods, for the save's clock file
};
int ruve_host_run_register_edit_job(CDB_ATOM_NETLIST* netlist, const RUVE_HOST_REGISTER_EDIT_JOB& job, FILE* out);
