// LUT resynthesis: the 4-LUT class (families 12, 13, 39).
//
// This file holds only what the host environment and the netlist-access layer
// need so far (construction through the family factory); its own subsystem
// completes it later.
#pragma once

#include "db/ruve/ruve_resyn.h"

class RUVE_RESYN_SZR_STYLE : public RUVE_RESYN {
public:
    RUVE_RESYN_SZR_STYLE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters, const RUVE_RESYN_EXTERNAL_PARAMETERS* external)
        : RUVE_RESYN(api, parameters, external) {}
};
