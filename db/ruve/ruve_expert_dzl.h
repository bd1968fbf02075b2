// The expert of the dorrel (family 27).
//
// This file holds only what the host environment and the netlist-access layer
// need so far (construction); the flow-control subsystem completes it later.
#pragma once

#include "db/ruve/ruve_expert.h"

class RUVE_EXPERT_DZL : public RUVE_EXPERT {
public:
    explicit RUVE_EXPERT_DZL(RUVE_ENV* env);

    // The dorrel expert's own choice of flows and algorithms.
    void find_and_set_which_algorithms_are_to_run() override;
};
