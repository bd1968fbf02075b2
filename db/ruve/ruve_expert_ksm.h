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
    RUVE_EXPERT_FAMILY_EMPTY_SCRIPTS
};
