/*
 * Chooses the run scripts of family 13 for each physical synthesis flow, queuing them by the
 * effort held in m_acf_physical_synthesis_effort. Early work belongs to the fitter alone: the
 * synthesis-early entry raises an internal error, and the fit-early entry queues its own script
 * without asking where the early flow runs.
 */
#include "db/ruve/ruve_expert_szr.h"

#include "db/ruve/ruve_global.h"
#include "suite/cfg/cfg.h"

RUVE_EXPERT_SZR::RUVE_EXPERT_SZR(RUVE_ENV* env) : RUVE_EXPERT(env) {
    find_and_set_which_algorithms_are_to_run();
    init_chip_map_if_needed();
    m_use_experimental_icp = uses_experimental_icp(13);
    m_use_tolma = ruve_expert_uses_estimator(RUVE_EXPERT_FAMILY_SZR);
}

// ---- Run scripts ----

void RUVE_EXPERT_SZR::run_fsyn_user_option_flow_for_cluster_retry_fsyn() {
    ruve_expert_queue_script_for_effort(this, RUVE_EXPERT_FAMILY_SZR, RUVE_SCRIPT_CLUSTER_RETRY, 0);
}

void RUVE_EXPERT_SZR::run_fsyn_user_option_flow_for_syn_early_fsyn() {
    RUVE_INTERNAL_ERROR("This flow is not supported.");
}

void RUVE_EXPERT_SZR::run_fsyn_user_option_flow_for_fit_early_fsyn() {
    // The retry script goes in before the fit-early one, and adds to it instead of replacing it.
    if (m_optimize_for_density) run_fsyn_user_option_flow_for_cluster_retry_fsyn();
    ruve_expert_queue_script_for_effort(this, RUVE_EXPERT_FAMILY_SZR, RUVE_SCRIPT_FIT_EARLY,
                                        m_acf_physical_synthesis_effort);
}

void RUVE_EXPERT_SZR::run_fsyn_user_option_flow_for_late_fsyn() {
    ruve_expert_queue_script_for_effort(this, RUVE_EXPERT_FAMILY_SZR, RUVE_SCRIPT_LATE, m_acf_physical_synthesis_effort);
}

void RUVE_EXPERT_SZR::run_fsyn_user_option_flow_for_late_fsyn_after_successful_early() {
    // True ends the flow with no further script. The effort is passed by address, so the call
    // below must read it after the test.
    if (ruve_expert_late_slack_ratio_test(this, &m_acf_physical_synthesis_effort, RUVE_EXPERT_FAMILY_SZR)) return;
    ruve_expert_queue_script_for_effort(this, RUVE_EXPERT_FAMILY_SZR, RUVE_SCRIPT_LATE_AFTER_EARLY,
                                        m_acf_physical_synthesis_effort);
}
