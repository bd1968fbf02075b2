/*
 * Chooses which run scripts are queued for families 12 and 39 in each physical synthesis flow. The
 * constructor settles the algorithms and switches, and the flow methods then queue scripts by the
 * effort held in m_acf_physical_synthesis_effort. The early script is shared by two flows, and a
 * location query decides which of them queues it.
 */
#include "db/ruve/ruve_expert_poma.h"

#include "db/ruve/ruve_global.h"
#include "suite/cfg/cfg.h"

RUVE_EXPERT_POMA::RUVE_EXPERT_POMA(RUVE_ENV* env) : RUVE_EXPERT(env) {
    find_and_set_which_algorithms_are_to_run();
    init_chip_map_if_needed();
    // The literal 12 answers for family 39 as well.
    m_use_experimental_icp = uses_experimental_icp(12);
    m_use_tolma = ruve_expert_uses_estimator(RUVE_EXPERT_FAMILY_POMA);
}

// ---- Run scripts ----

void RUVE_EXPERT_POMA::common_user_option_flow_for_early_fsyn() {
    ruve_expert_queue_script_for_effort(this, RUVE_EXPERT_FAMILY_POMA, RUVE_SCRIPT_EARLY, m_acf_physical_synthesis_effort);
}

void RUVE_EXPERT_POMA::run_fsyn_user_option_flow_for_cluster_retry_fsyn() {
    ruve_expert_queue_script_for_effort(this, RUVE_EXPERT_FAMILY_POMA, RUVE_SCRIPT_CLUSTER_RETRY, 0);
}

void RUVE_EXPERT_POMA::run_fsyn_user_option_flow_for_syn_early_fsyn() {
    if (ruve_expert_where_does_early_fsyn_run(this) == SYN_EARLY_FSYN_FLOW) common_user_option_flow_for_early_fsyn();
}

void RUVE_EXPERT_POMA::run_fsyn_user_option_flow_for_fit_early_fsyn() {
    // For density the cluster retry script is queued ahead of pipelining and the early script.
    if (m_optimize_for_density) run_fsyn_user_option_flow_for_cluster_retry_fsyn();
    ruve_expert_queue_fit_early_pipelining(this);
    if (ruve_expert_where_does_early_fsyn_run(this) == FIT_EARLY_FSYN_FLOW) common_user_option_flow_for_early_fsyn();
}

void RUVE_EXPERT_POMA::run_fsyn_user_option_flow_for_late_fsyn() {
    ruve_expert_queue_script_for_effort(this, RUVE_EXPERT_FAMILY_POMA, RUVE_SCRIPT_LATE, m_acf_physical_synthesis_effort);
}

void RUVE_EXPERT_POMA::run_fsyn_user_option_flow_for_late_fsyn_after_successful_early() {
    // The test receives the effort's address and may change it, so it must run before the effort
    // is read below.
    if (ruve_expert_late_slack_ratio_test(this, &m_acf_physical_synthesis_effort, RUVE_EXPERT_FAMILY_POMA)) return;
    ruve_expert_queue_script_for_effort(this, RUVE_EXPERT_FAMILY_POMA, RUVE_SCRIPT_LATE_AFTER_EARLY,
                                        m_acf_physical_synthesis_effort);
}
