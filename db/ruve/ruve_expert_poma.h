// The expert of the poma (families 12, 39).
//
// This file holds only what the host environment and the netlist-access layer
// need so far (construction); the flow-control subsystem completes it later.
#pragma once

#include "db/ruve/ruve_expert.h"

class RUVE_EXPERT_POMA : public RUVE_EXPERT {
public:
    explicit RUVE_EXPERT_POMA(RUVE_ENV* env);
};
