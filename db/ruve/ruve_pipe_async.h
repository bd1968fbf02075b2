// Asynchronous-signal pipelining (algorithm id 9).
//
// This file holds only what the host environment, the netlist-access layer
// and flow control need so far (construction through the family factory, the
// set of critical asynchronous sources and its query); its own subsystem
// completes it later.
#pragma once

#include <set>

#include "db/ruve/ruve_algorithm_base.h"

class CDB_ATOM_OTERM;

// Atom ids of the asynchronous sources that pipelining found critical, in
// id order.  Process-wide: filled by asynchronous pipelining in the early flow
// and kept for the late flow; empty until pipelining fills it.
extern std::set<int> async_sources;

class RUVE_PIPE_ASYNC : public RUVE_ALGORITHM_BASE {
public:
    // A placeholder until its subsystem lands (the run queue skips it).
    RUVE_PIPE_ASYNC(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : RUVE_ALGORITHM_BASE(api, parameters) {
        mark_placeholder();
    }

    // Whether the atom of the terminal is in async_sources (traced at level
    // 100 when it is); a null terminal is an internal error and false.
    static bool static_is_critical_asynchronous_source(CDB_ATOM_OTERM* src_oterm);
};
