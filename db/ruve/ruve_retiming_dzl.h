// Register retiming: the dorrel class (family 27).
//
// This file holds only what the host environment and the netlist-access layer
// need so far (construction through the family factory); its own subsystem
// completes it later.
#pragma once

#include "db/ruve/ruve_retiming.h"

class RUVE_RETIMING_DZL : public RUVE_RETIMING {
public:
    RUVE_RETIMING_DZL(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : RUVE_RETIMING(api, parameters) {}
};
