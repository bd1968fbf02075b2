/*
 * Supplies the family-specific decisions that the shared flow code asks for: which algorithms a
 * user-option flow queues, and whether the early flow may queue anything. The script methods only
 * fill the queue; run_fsyn_user_option_flow may append a manual run and then starts it with
 * run_flow. Early and late scripts exist here, while the cluster-retry and SYN_EARLY hooks report
 * an internal error and queue nothing.
 */
#include "db/ruve/ruve_expert_ksm.h"

#include <cstdlib>
#include <string>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cfg/cfg.h"
#include "suite/hdb/hdb.h"

RUVE_EXPERT_KSM::RUVE_EXPERT_KSM(RUVE_ENV* env) : RUVE_EXPERT(env) {
    // The selection comes first because the chip map is built only if a selected flow needs it.
    find_and_set_which_algorithms_are_to_run();
    init_chip_map_if_needed();
    m_use_tolma = ruve_expert_uses_estimator(RUVE_EXPERT_FAMILY_KSM);
}

// ---- Run scripts ----

void RUVE_EXPERT_KSM::run_fsyn_user_option_flow_for_cluster_retry_fsyn() { RUVE_INTERNAL_ERROR("We shouldn't be here."); }

void RUVE_EXPERT_KSM::run_fsyn_user_option_flow_for_syn_early_fsyn() {
    RUVE_INTERNAL_ERROR("This flow is not supported.");
}

void RUVE_EXPERT_KSM::run_fsyn_user_option_flow_for_fit_early_fsyn() {
    ruve_expert_queue_script(this, ruve_expert_script(RUVE_EXPERT_FAMILY_KSM, RUVE_SCRIPT_FIT_EARLY, RUVE_SCRIPT_NORMAL));
}

void RUVE_EXPERT_KSM::run_fsyn_user_option_flow_for_late_fsyn() {
    // Every value but absent, normal and extra counts as fast here, silently.
    RUVE_SCRIPT_EFFORT effort = RUVE_SCRIPT_FAST;
    // An effort of 0 means the setting is absent and is treated as normal.
    if (m_acf_physical_synthesis_effort == 0 || m_acf_physical_synthesis_effort == ACF_ENUM_VALUE_NORMAL)
        effort = RUVE_SCRIPT_NORMAL;
    else if (m_acf_physical_synthesis_effort == ACF_ENUM_VALUE_EXTRA)
        effort = RUVE_SCRIPT_EXTRA;
    ruve_expert_queue_script(this,
                             ruve_expert_script(RUVE_EXPERT_FAMILY_KSM, RUVE_SCRIPT_LATE, effort, m_opt_register_retiming));
}

void RUVE_EXPERT_KSM::run_fsyn_user_option_flow_for_late_fsyn_after_successful_early() {
    // The test gets the effort by address, so the effort must be read after it returns. True ends
    // the script here, yet the caller still runs whatever else is queued.
    if (ruve_expert_late_slack_ratio_test(this, &m_acf_physical_synthesis_effort, RUVE_EXPERT_FAMILY_KSM)) return;
    ruve_expert_queue_script_for_effort(this, RUVE_EXPERT_FAMILY_KSM, RUVE_SCRIPT_LATE_AFTER_EARLY,
                                        m_acf_physical_synthesis_effort);
}

// ---- Stability of the early timing model ----

bool RUVE_EXPERT_KSM::tune_stability_threshold() {
    if (!RUVE_CHECK(m_fsyn_api)) return true;
    if (m_fsyn_api->get_number_of_macs_in_netlist() > 0) {
        RUVE_DEBUG.msg(1, "Skipping stability check. There are MACs in the netlist.");
        return true;
    }
    // Four perturbed early analyses against the current slack ratios, traced.
    const double stability = m_fsyn_api->get_timing_stability();
    // The value switch counts only when the on/off switch is on; its row's
    // default stands otherwise.
    const double threshold = cfg_is_on("fsyn_tune_stability_threshold")
                                 ? cfg_get_real_value("fsyn_tune_stability_threshold_value")
                                 : cfg_get_real_default("fsyn_tune_stability_threshold_value");
    // Strictly greater: with a threshold of 0.2, a stability of 0.2 passes and 0.21 does not.
    // False makes early_fsyn_flow skip its algorithms, but that flow still finishes and returns
    // true.
    if (stability > threshold) {
        RUVE_DEBUG.msg(1, "Stability of early timing model is %f. Skipping EARLY FSYN.", stability);
        return false;
    }
    if (m_fsyn_timing) m_fsyn_timing->annotate_estimated_delays_on_tdb(false, false);
    return true;
}
