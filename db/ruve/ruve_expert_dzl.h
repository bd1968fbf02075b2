// The expert of the dorrel (family 27).
#pragma once

#include "db/ruve/ruve_expert_family.h"

class RUVE_EXPERT_DZL : public RUVE_EXPERT {
public:
    // Runs its own flow selection, builds the chip map when a flow that needs
    // it will run and sets the family's xICP switch.
    explicit RUVE_EXPERT_DZL(RUVE_ENV* env);
    ~RUVE_EXPERT_DZL() override = default;

    // The dorrel expert's own choice of flows and algorithms: the settings
    // alone give the options (no instance-assignment fallback), the early
    // flow always runs in the fitter, and a compile that asks for nothing
    // gets the LUT-input-reordering flow of flat compiles when timing-driven
    // compilation is on.
    void find_and_set_which_algorithms_are_to_run() override;
    RUVE_EXPERT_FAMILY_SLOTS(RUVE_EXPERT_FAMILY_DZL)
    RUVE_EXPERT_FAMILY_SCRIPTS

    // The change log written by the belvick compile: checked, replayed,
    // legalized with the dorrel legalizer and its high-speed adders, then
    // (unless "fsyn_disable_lir_after_migration") timing refreshed and LUT
    // inputs reordered.  False, with the user's messages, when the file is
    // missing or the replay fails; false after a failed reordering.
    bool check_if_log_file_exists() override;
    bool run_fsyn_replay_log_flow() override;
};
