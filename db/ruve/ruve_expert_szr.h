// The expert of the sorrin (family 13).
#pragma once

#include "db/ruve/ruve_expert_family.h"

class RUVE_EXPERT_SZR : public RUVE_EXPERT {
public:
    // Runs the flow selection, builds the chip map when a flow that needs it
    // will run and sets the family's xICP and TOLMA switches.
    explicit RUVE_EXPERT_SZR(RUVE_ENV* env);
    ~RUVE_EXPERT_SZR() override = default;

    RUVE_EXPERT_FAMILY_SLOTS(RUVE_EXPERT_FAMILY_SZR)
    RUVE_EXPERT_FAMILY_SCRIPTS
};
