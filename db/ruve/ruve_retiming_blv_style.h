// Register retiming: the belvick-style 6-LUT class (families 6, 38, 43, 45, 46).
//
// This file holds only what the host environment and the netlist-access layer
// need so far (construction through the family factory); its own subsystem
// completes it later.
#pragma once

#include "db/ruve/ruve_retiming.h"

class RUVE_RETIMING_BLV_STYLE : public RUVE_RETIMING {
public:
    RUVE_RETIMING_BLV_STYLE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : RUVE_RETIMING(api, parameters) {}
};
