// Local rewiring: the family-independent base class.
//
// This file holds only what the host environment and the netlist-access layer
// need so far (construction through the family factory); its own subsystem
// completes it later.
#pragma once

#include "db/ruve/ruve_algorithm_base.h"

class RUVE_RWR : public RUVE_ALGORITHM_BASE {
public:
    // A placeholder until its subsystem lands (the run queue skips it).
    RUVE_RWR(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : RUVE_ALGORITHM_BASE(api, parameters) {
        mark_placeholder();
    }
};
