/*
 * Chooses the run scripts of families 38, 43, 45 and 46 for each physical synthesis flow. The
 * early script is queued from either the synthesis or the fitter entry, depending on where the
 * early flow runs. After a successful early run, the late flow passes through a slack test and
 * then a check of how full the device is, and either can replace the usual script.
 */
#include "db/ruve/ruve_expert_vexan_style.h"

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_global.h"
#include "suite/cfg/cfg.h"
#include "suite/hdb/hdb.h"

RUVE_EXPERT_VEXAN_STYLE::RUVE_EXPERT_VEXAN_STYLE(RUVE_ENV* env) : RUVE_EXPERT(env) {
    find_and_set_which_algorithms_are_to_run();
    init_chip_map_if_needed();
    // The one code 46 is passed for all four families of the style.
    m_use_experimental_icp = uses_experimental_icp(46);
    m_use_tolma = ruve_expert_uses_estimator(RUVE_EXPERT_FAMILY_VEXAN_STYLE);
}

// ---- Run scripts ----

void RUVE_EXPERT_VEXAN_STYLE::common_user_option_flow_for_early_fsyn() {
    ruve_expert_queue_script_for_effort(this, RUVE_EXPERT_FAMILY_VEXAN_STYLE, RUVE_SCRIPT_EARLY,
                                        m_acf_physical_synthesis_effort);
}

void RUVE_EXPERT_VEXAN_STYLE::run_fsyn_user_option_flow_for_cluster_retry_fsyn() {
    ruve_expert_queue_script_for_effort(this, RUVE_EXPERT_FAMILY_VEXAN_STYLE, RUVE_SCRIPT_CLUSTER_RETRY, 0);
}

void RUVE_EXPERT_VEXAN_STYLE::run_fsyn_user_option_flow_for_syn_early_fsyn() {
    if (ruve_expert_where_does_early_fsyn_run(this) == SYN_EARLY_FSYN_FLOW) common_user_option_flow_for_early_fsyn();
}

void RUVE_EXPERT_VEXAN_STYLE::run_fsyn_user_option_flow_for_fit_early_fsyn() {
    if (m_optimize_for_density) run_fsyn_user_option_flow_for_cluster_retry_fsyn();
    ruve_expert_queue_fit_early_pipelining(this);
    if (ruve_expert_where_does_early_fsyn_run(this) == FIT_EARLY_FSYN_FLOW) common_user_option_flow_for_early_fsyn();
}

void RUVE_EXPERT_VEXAN_STYLE::run_fsyn_user_option_flow_for_late_fsyn() {
    ruve_expert_queue_script_for_effort(this, RUVE_EXPERT_FAMILY_VEXAN_STYLE, RUVE_SCRIPT_LATE,
                                        m_acf_physical_synthesis_effort);
}

void RUVE_EXPERT_VEXAN_STYLE::run_fsyn_user_option_flow_for_late_fsyn_after_successful_early() {
    if (ruve_expert_late_slack_ratio_test(this, &m_acf_physical_synthesis_effort, RUVE_EXPERT_FAMILY_VEXAN_STYLE)) return;
    // Comes after the slack test because the cutoff reads the effort, which that test may have
    // changed.
    if (queue_lab_overuse_cutoff()) return;
    ruve_expert_queue_script_for_effort(this, RUVE_EXPERT_FAMILY_VEXAN_STYLE, RUVE_SCRIPT_LATE_AFTER_EARLY,
                                        m_acf_physical_synthesis_effort);
}

// False means that no cutoff was queued, whatever the cause, and the caller then goes on to the
// normal script. Null checks and a failed count therefore fall back to the usual late flow.
bool RUVE_EXPERT_VEXAN_STYLE::queue_lab_overuse_cutoff() {
    if (!RUVE_CHECK(m_fsyn_api)) return false;
    const int les = m_fsyn_api->get_number_of_les_on_device();
    // The API has reported a failed count: with no LABs available every used
    // LAB would look overused, so the cutoff is left out.
    if (les < 0) return false;
    RUVE_CHIP_MAP* chip_map = m_fsyn_api->get_fsyn_chip_map();
    if (!RUVE_CHECK(chip_map)) return false;
    // Integer division drops a partial LAB: 1999 LEs count as 99 LABs.
    const int available = les / 20;
    const int used = chip_map->get_number_labs_in_use();
    // Overused means that less than 16% of the LABs are free. With 1000 available the limit is
    // 160: 870 used leaves 130 and is overused, 800 used leaves 200 and is not. With more used
    // than available the free count is negative, which also counts as overused.
    const bool overused = static_cast<double>(available) * 0.16 > static_cast<double>(available - used);
    // Written before the option is looked at, so the figures appear in the debug output even when
    // the cutoff is off.
    RUVE_DEBUG.msg(1, "FSYN Overuse Cutoff: LABs Used: %d, LABs Avail: %d, labs_overused ? %d", used, available,
                   overused ? 1 : 0);
    const int effort = m_acf_physical_synthesis_effort;
    // All three conditions must hold: the option on, the device overused and the effort normal or
    // fast. Any other effort keeps its full late script.
    if (!cfg_is_on("fsyn_use_late_fsyn_overuse_cutoff") || !overused ||
        (effort != ACF_ENUM_VALUE_NORMAL && effort != ACF_ENUM_VALUE_FAST))
        return false;
    const int runs = cfg_is_on("fsyn_tune_dont_repslit") ? 1 : -1;
    // The normal-effort variant is queued for fast effort too.
    ruve_expert_queue_script(this, ruve_expert_script(RUVE_EXPERT_FAMILY_VEXAN_STYLE, RUVE_SCRIPT_OVERUSE_CUTOFF,
                                                      RUVE_SCRIPT_NORMAL),
                             runs);
    return true;
}

// ---- Change-log replay ----

bool RUVE_EXPERT_VEXAN_STYLE::check_if_log_file_exists() {
    return ruve_expert_check_log_file(m_fsyn_api, ruve_expert_belvick_device_name(), ruve_expert_dorrel_device_name());
}

bool RUVE_EXPERT_VEXAN_STYLE::run_fsyn_replay_log_flow() {
    RUVE_INTERNAL_ERROR("We shouldn't be here.");
    return true;
}
