// The expert of the vexan style (families 38, 43, 45, 46).
//
// This file holds only what the host environment and the netlist-access layer
// need so far (construction); the flow-control subsystem completes it later.
#pragma once

#include "db/ruve/ruve_expert.h"

class RUVE_EXPERT_VEXAN_STYLE : public RUVE_EXPERT {
public:
    explicit RUVE_EXPERT_VEXAN_STYLE(RUVE_ENV* env);
};
