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
    RUVE_EXPERT_FAMILY_SCRIPTS

    // The early script, queued in the synthesis-early or the fit-early flow,
    // wherever the early flow runs.
    void common_user_option_flow_for_early_fsyn();

    // The log-file check works as belvick's; a replay is not supported here
    // (internal error "We shouldn't be here.", true, nothing replayed).
    bool check_if_log_file_exists() override;
    bool run_fsyn_replay_log_flow() override;

private:
    // The LAB-overuse cutoff of the late flow: true when it queued the short
    // late script of an overused device.
    bool queue_lab_overuse_cutoff();
};
