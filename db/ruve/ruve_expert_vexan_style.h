// The expert of the vexan style (families 38, 43, 45, 46).
#pragma once

#include "db/ruve/ruve_expert_family.h"

class RUVE_EXPERT_VEXAN_STYLE : public RUVE_EXPERT {
public:
    // Runs the flow selection, builds the chip map when a flow that needs it
    // will run, always uses xICP and sets TOLMA from "fsyn_disable_tolma".
    explicit RUVE_EXPERT_VEXAN_STYLE(RUVE_ENV* env);
    ~RUVE_EXPERT_VEXAN_STYLE() override = default;

    RUVE_EXPERT_FAMILY_SLOTS(RUVE_EXPERT_FAMILY_VEXAN_STYLE)
    RUVE_EXPERT_FAMILY_EMPTY_SCRIPTS
};
