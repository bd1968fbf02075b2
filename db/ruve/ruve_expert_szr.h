// The expert of the sorrin (family 13).
//
// This file holds only what the host environment and the netlist-access layer
// need so far (construction); the flow-control subsystem completes it later.
#pragma once

#include "db/ruve/ruve_expert.h"

class RUVE_EXPERT_SZR : public RUVE_EXPERT {
public:
    explicit RUVE_EXPERT_SZR(RUVE_ENV* env);
};
