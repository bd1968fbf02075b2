// The expert of the poma (families 12, 39).
#pragma once

#include "db/ruve/ruve_expert_family.h"

class RUVE_EXPERT_POMA : public RUVE_EXPERT {
public:
    // Runs the flow selection, builds the chip map when a flow that needs it
    // will run and sets the family's xICP and TOLMA switches.
    explicit RUVE_EXPERT_POMA(RUVE_ENV* env);
    ~RUVE_EXPERT_POMA() override = default;

    RUVE_EXPERT_FAMILY_SLOTS(RUVE_EXPERT_FAMILY_POMA)
    RUVE_EXPERT_FAMILY_SCRIPTS

    // The early script, queued in the synthesis-early or the fit-early flow,
    // wherever the early flow runs.
    void common_user_option_flow_for_early_fsyn();
};
