// The expert of the belvick (family 6).
#pragma once

#include "db/ruve/ruve_expert_family.h"

class RUVE_EXPERT_BLV : public RUVE_EXPERT {
public:
    // Runs the flow selection, builds the chip map when a flow that needs it
    // will run and sets the family's xICP and TOLMA switches.
    explicit RUVE_EXPERT_BLV(RUVE_ENV* env);
    ~RUVE_EXPERT_BLV() override = default;

    RUVE_EXPERT_FAMILY_SLOTS(RUVE_EXPERT_FAMILY_BLV)
    RUVE_EXPERT_FAMILY_SCRIPTS

    // The change log written by the dorrel compile: checked, replayed and
    // legalized for this family (false, with the user's messages, when the
    // file is missing or the replay fails).
    bool check_if_log_file_exists() override;
    bool run_fsyn_replay_log_flow() override;
};
