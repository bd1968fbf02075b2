// The expert of the dorrel (family 27).
#pragma once

#include "db/ruve/ruve_expert_family.h"

class RUVE_EXPERT_DZL : public RUVE_EXPERT {
public:
    // Runs its own flow selection, builds the chip map when a flow that needs
    // it will run and sets the family's xICP switch.
    explicit RUVE_EXPERT_DZL(RUVE_ENV* env);
    ~RUVE_EXPERT_DZL() override = default;

    // The dorrel expert's own choice of flows and algorithms (for now it
    // enables nothing).
    void find_and_set_which_algorithms_are_to_run() override;
    RUVE_EXPERT_FAMILY_SLOTS(RUVE_EXPERT_FAMILY_DZL)
    RUVE_EXPERT_FAMILY_EMPTY_SCRIPTS
};
