// The expert of the kesmin (family 51).
#pragma once

#include "db/ruve/ruve_expert_family.h"

class RUVE_EXPERT_KSM : public RUVE_EXPERT {
public:
    // Runs the flow selection and builds the chip map when a flow that needs
    // it will run; xICP and TOLMA keep the common switches.
    explicit RUVE_EXPERT_KSM(RUVE_ENV* env);
    ~RUVE_EXPERT_KSM() override = default;

    RUVE_EXPERT_FAMILY_SLOTS(RUVE_EXPERT_FAMILY_KSM)
    RUVE_EXPERT_FAMILY_SCRIPTS

    // The stability test of the early timing model: false (the early flow
    // queues nothing) when perturbing the early delay estimates moves the
    // slack ratios by more than the threshold; true without MAC blocks
    // counted or when stable (the estimates are then taken off again).
    bool tune_stability_threshold() override;
};
