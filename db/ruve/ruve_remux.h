// Register remuxing (algorithm id 1).
//
// This file holds only what the host environment and the netlist-access layer
// need so far (construction through the family factory); its own subsystem
// completes it later.
#pragma once

#include <set>

#include "db/ruve/ruve_algorithm_base.h"

class RUVE_REMUX : public RUVE_ALGORITHM_BASE {
public:
    RUVE_REMUX(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : RUVE_ALGORITHM_BASE(api, parameters) {
        mark_placeholder();  // until its subsystem lands (the run queue skips it)
    }

    // Atom ids demuxed by retiming and consumed by remuxing; created empty by
    // the netlist-access layer's constructor, deleted and nulled by its
    // destructor.
    static std::set<int>* m_demuxed_nodes;

    // Empties the set (trace "REMUX: clearing map"); a missing set is an
    // internal error.
    static void clear_demuxed_nodes();
};
