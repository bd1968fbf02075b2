// LUT resynthesis: the kesmin class (family 51).
//
// This file holds only what the host environment and the netlist-access layer
// need so far (construction through the family factory); its own subsystem
// completes it later.
#pragma once

#include "db/ruve/ruve_resyn.h"

class RUVE_RESYN_KSM : public RUVE_RESYN {
public:
    RUVE_RESYN_KSM(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : RUVE_RESYN(api, parameters, nullptr) {}
};
