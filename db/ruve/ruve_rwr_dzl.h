// Local rewiring: the dorrel class (family 27).
//
// This file holds only what the host environment and the netlist-access layer
// need so far (construction through the family factory); its own subsystem
// completes it later.
#pragma once

#include "db/ruve/ruve_rwr.h"

class RUVE_RWR_DZL : public RUVE_RWR {
public:
    RUVE_RWR_DZL(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : RUVE_RWR(api, parameters) {}
};
