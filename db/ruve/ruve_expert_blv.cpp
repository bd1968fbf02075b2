/*
 * Queues this family's run scripts by handing a script kind and an effort to the shared script
 * table, and replays a change log written by the dorrel compile. The constructor selects the flows
 * before it builds the chip map, because the map depends on that choice.
 */
#include "db/ruve/ruve_expert_blv.h"

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_net_util.h"
#include "suite/cfg/cfg.h"

RUVE_EXPERT_BLV::RUVE_EXPERT_BLV(RUVE_ENV* env) : RUVE_EXPERT(env) {
    find_and_set_which_algorithms_are_to_run();
    init_chip_map_if_needed();
    m_use_experimental_icp = uses_experimental_icp(6);
    m_use_tolma = ruve_expert_uses_estimator(RUVE_EXPERT_FAMILY_BLV);
}

// ---- Run scripts ----

void RUVE_EXPERT_BLV::run_fsyn_user_option_flow_for_cluster_retry_fsyn() {
    // The cluster-retry row matches any effort, so the 0, which is read as normal, has no
    // influence on the script.
    ruve_expert_queue_script_for_effort(this, RUVE_EXPERT_FAMILY_BLV, RUVE_SCRIPT_CLUSTER_RETRY, 0);
}

void RUVE_EXPERT_BLV::run_fsyn_user_option_flow_for_syn_early_fsyn() {
    RUVE_INTERNAL_ERROR("This flow is not supported.");
}

void RUVE_EXPERT_BLV::run_fsyn_user_option_flow_for_fit_early_fsyn() {
    if (m_optimize_for_density) run_fsyn_user_option_flow_for_cluster_retry_fsyn();
    ruve_expert_queue_script_for_effort(this, RUVE_EXPERT_FAMILY_BLV, RUVE_SCRIPT_FIT_EARLY,
                                        m_acf_physical_synthesis_effort);
}

void RUVE_EXPERT_BLV::run_fsyn_user_option_flow_for_late_fsyn() {
    ruve_expert_queue_script_for_effort(this, RUVE_EXPERT_FAMILY_BLV, RUVE_SCRIPT_LATE, m_acf_physical_synthesis_effort);
}

void RUVE_EXPERT_BLV::run_fsyn_user_option_flow_for_late_fsyn_after_successful_early() {
    // True means the test has already queued the full late script, and going on would queue a
    // second one. The effort goes by address because the test may lower it to fast for the call
    // below.
    if (ruve_expert_late_slack_ratio_test(this, &m_acf_physical_synthesis_effort, RUVE_EXPERT_FAMILY_BLV)) return;
    ruve_expert_queue_script_for_effort(this, RUVE_EXPERT_FAMILY_BLV, RUVE_SCRIPT_LATE_AFTER_EARLY,
                                        m_acf_physical_synthesis_effort);
}

// ---- Replay of the dorrel compile's change log ----

bool RUVE_EXPERT_BLV::check_if_log_file_exists() {
    return ruve_expert_check_log_file(m_fsyn_api, ruve_expert_belvick_device_name(), ruve_expert_dorrel_device_name());
}

bool RUVE_EXPERT_BLV::run_fsyn_replay_log_flow() {
    if (!ruve_expert_replay_change_log(this, m_acf_physical_synthesis_read_log)) return false;
    // The checks on both sides of the legalizer tell a port error left by the replay from one made
    // by legalizing.
    ruve_expert_check_boundary_ports(m_fsyn_api);
    if (m_fsyn_api && m_fsyn_api->get_fsyn_net_util()) m_fsyn_api->get_fsyn_net_util()->legalize_netlist_after_log_replay();
    ruve_expert_check_boundary_ports(m_fsyn_api);
    return true;
}
