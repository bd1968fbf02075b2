/*
 * Chooses one flow type for a dorrel compile, queues that family's scripts and replays a change
 * log written by the belvick compile. The constructor runs the selection first, which fills the
 * flow flags, the algorithm list and the option members that the other methods read. The script
 * methods then queue runs from the shared table, except that LUT-input reordering may run at once,
 * ahead of the fit-early script. A replay goes through log, legalizer, adder replacement and an
 * optional reordering, with boundary-port checks in between.
 */
#include "db/ruve/ruve_expert_dzl.h"

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_legalizer.h"
#include "db/ruve/ruve_log.h"
#include "suite/cfg/cfg.h"
#include "suite/cmp/cmp.h"
#include "suite/hdb/hdb.h"

namespace {
// Index into m_algorithm_list and the id passed to run_algorithm, so it has to agree with the row
// for id 11 in the shared algorithm table.
const int LIR = 11;
const char* const LIR_PARAMETERS = "NP=1:NI=1";
}  // namespace

RUVE_EXPERT_DZL::RUVE_EXPERT_DZL(RUVE_ENV* env) : RUVE_EXPERT(env) {
    // In a constructor body a virtual call resolves to this class, so the override below runs
    // here.
    find_and_set_which_algorithms_are_to_run();
    init_chip_map_if_needed();
    m_use_experimental_icp = uses_experimental_icp(27);
    m_use_tolma = ruve_expert_uses_estimator(RUVE_EXPERT_FAMILY_DZL);
}

// ---- Flow and algorithm selection ----

void RUVE_EXPERT_DZL::find_and_set_which_algorithms_are_to_run() {
    // Cleared before the api check, so that a missing api leaves these three flows off.
    m_fsyn_flow_is_enabled[SYN_EARLY_FSYN_FLOW] = false;
    m_fsyn_flow_is_enabled[FIT_EARLY_FSYN_FLOW] = false;
    m_fsyn_flow_is_enabled[LATE_FSYN_FLOW] = false;
    if (!RUVE_CHECK(m_fsyn_api)) return;

    m_opt_async_signal_pipelining = m_fsyn_api->get_csf_option_bool(ACF_ASYNC_PIPELINING);
    m_opt_register_replication = m_fsyn_api->get_csf_option_bool(ACF_REGISTER_REPLICATION);
    m_opt_register_retiming = m_fsyn_api->get_csf_option_bool(ACF_REGISTER_RETIMING);
    m_opt_combinational_resynthesis = m_fsyn_api->get_csf_option_bool(ACF_COMB_RESYNTHESIS);
    CMP_FACADE* cmp = m_ruve_env ? m_ruve_env->get_cmp() : nullptr;
    m_acf_physical_synthesis_effort = cmp ? cmp->get_enum_option(ACF_EFFORT) : 0;

    const int family = m_fsyn_api->get_base_family_code();
    const std::string read_log = m_fsyn_api->get_csf_option_string(ACF_READ_LOG_FILE);
    // Ends up empty for "OFF" and for families other than 27 and 6; the branches below take an
    // empty string to mean that no replay was asked for.
    m_acf_physical_synthesis_read_log = read_log != "OFF" && (family == 27 || family == 6) ? read_log : std::string();
    m_acf_fsyn_test_string = m_fsyn_api->get_csf_option_string(ACF_TEST_STRING);
    m_use_netlist_sweeper = cfg_is_on("fsyn_netlist_sweeper");
    m_use_tune_strings = cfg_is_on("fsyn_tune_strings");

    // The first branch that matches wins: a log to replay beats a test string, which beats the
    // user options, the sweeper, the tune strings and last the default reordering.
    if (!m_acf_physical_synthesis_read_log.empty()) {
        m_flow_type = FSYN_REPLAY_LOG_FLOW;
        m_fsyn_flow_is_enabled[FIT_EARLY_FSYN_FLOW] = true;
    } else if (!m_acf_fsyn_test_string.empty()) {
        m_flow_type = FSYN_TEST_STRING_FLOW;
        // Decoding comes first because the next call enables flows by which parts of the string
        // are non-empty. For family 27 that call ignores the post-clustering and cluster-retry
        // parts.
        decode_and_parse_test_string();
        ruve_expert_test_string_flows(27, !m_test_string_early.empty(), !m_test_string_post_clustering.empty(),
                                      !m_test_string_cluster_retry.empty(), !m_test_string_late.empty(),
                                      FIT_EARLY_FSYN_FLOW, m_fsyn_flow_is_enabled);
        enable_all_algorithms();
    } else if (m_opt_async_signal_pipelining || m_opt_register_replication || m_opt_register_retiming ||
               m_opt_combinational_resynthesis) {
        m_flow_type = FSYN_USER_OPTION_FLOW;
        // The two literal false arguments stand for logic-to-RAM and fanout resplitting. With
        // retiming alone, the call enables the fit-early and the late flow.
        ruve_expert_user_option_flows(27,
                                      ruve_expert_option_bits(m_opt_register_replication, false, m_opt_register_retiming,
                                                              m_opt_async_signal_pipelining, false,
                                                              m_opt_combinational_resynthesis),
                                      FIT_EARLY_FSYN_FLOW, m_fsyn_flow_is_enabled);
        set_algorithms_to_run();
    } else if (m_use_netlist_sweeper) {
        m_flow_type = FSYN_NETLIST_SWEEPER_FLOW;
        m_fsyn_flow_is_enabled[LATE_FSYN_FLOW] = true;
    } else if (m_use_tune_strings) {
        m_flow_type = FSYN_TUNE_STRING_FLOW;
        m_fsyn_flow_is_enabled[FIT_EARLY_FSYN_FLOW] = true;
        m_fsyn_flow_is_enabled[LATE_FSYN_FLOW] = true;
        enable_all_algorithms();
        m_test_string_early = cfg_get_value("fsyn_tune_work_string_early");
    } else if (!cfg_is_on("fsyn_disable_lir_in_flat_flow") && m_ruve_env && m_ruve_env->is_tdc_on()) {
        // A compile that asks for nothing still gets its LUT inputs reordered,
        // in the fit-early flow, without a change log.
        RUVE_DEBUG.msg(1, "Enabling FSYN - LIR for flat flow");
        RUVE_DEBUG.msg(1, "Disabling log operations");
        m_flat_flow = true;
        m_fsyn_api->disable_netlist_sweeper();
        m_flow_type = FSYN_DEFAULT_LIR_FLOW;
        m_fsyn_flow_is_enabled[FIT_EARLY_FSYN_FLOW] = true;
        // Set by hand because the shared table enables this algorithm only with the resynthesis
        // option, which is off in this branch.
        m_algorithm_list[LIR] = true;
        m_fsyn_api->disable_log_operations();
    }

    // Placed after the whole chain so that it overrides the late flag whichever branch set it.
    if (cfg_is_on("fsyn_enable_debug_checkpoints") && !cfg_is_on("fsyn_debug_checkpoint_stop_late"))
        m_fsyn_flow_is_enabled[LATE_FSYN_FLOW] = false;
    check_if_fsyn_flow_can_be_run();
}

// ---- Run scripts ----

void RUVE_EXPERT_DZL::run_fsyn_user_option_flow_for_cluster_retry_fsyn() { RUVE_INTERNAL_ERROR("We shouldn't be here."); }

void RUVE_EXPERT_DZL::run_fsyn_user_option_flow_for_syn_early_fsyn() {
    RUVE_INTERNAL_ERROR("This flow is not supported.");
}

void RUVE_EXPERT_DZL::run_fsyn_user_option_flow_for_fit_early_fsyn() {
    // LUT inputs are reordered first, on their own, and the host catches up.
    if (m_algorithm_list[LIR]) {
        // Runs the reordering now instead of leaving it in the queue, and syncs the host before
        // more work is queued. The fit-early script lists the same algorithm again after its
        // second retiming.
        insert_algorithm(LIR, LIR_PARAMETERS);
        run_flow();
        if (RUVE_CHECK(m_ruve_env)) m_ruve_env->sync_after_fsyn();
    }
    // The dorrel rows match any effort, so passing normal here loses nothing.
    ruve_expert_queue_script(this, ruve_expert_script(RUVE_EXPERT_FAMILY_DZL, RUVE_SCRIPT_FIT_EARLY, RUVE_SCRIPT_NORMAL));
}

void RUVE_EXPERT_DZL::run_fsyn_user_option_flow_for_late_fsyn() {
    ruve_expert_queue_script(this, ruve_expert_script(RUVE_EXPERT_FAMILY_DZL, RUVE_SCRIPT_LATE, RUVE_SCRIPT_NORMAL));
}

void RUVE_EXPERT_DZL::run_fsyn_user_option_flow_for_late_fsyn_after_successful_early() {
    ruve_expert_queue_script(
        this, ruve_expert_script(RUVE_EXPERT_FAMILY_DZL, RUVE_SCRIPT_LATE_AFTER_EARLY, RUVE_SCRIPT_NORMAL));
}

// ---- Replay of the belvick compile's change log ----

bool RUVE_EXPERT_DZL::check_if_log_file_exists() {
    return ruve_expert_check_log_file(m_fsyn_api, ruve_expert_dorrel_device_name(), ruve_expert_belvick_device_name());
}

bool RUVE_EXPERT_DZL::run_fsyn_replay_log_flow() {
    if (!ruve_expert_replay_change_log(this, m_acf_physical_synthesis_read_log)) return false;
    ruve_expert_check_boundary_ports(m_fsyn_api);
    {
        // The block destroys the legalizer before the ports are checked again. The dump comes
        // after the adder replacement, so it shows both changes.
        RUVE_LEGALIZER legalizer(m_fsyn_api);
        legalizer.legalize_netlist();
        if (RUVE_LOG* log = m_fsyn_api->get_fsyn_log()) log->replace_high_speed_adders();
        m_fsyn_api->dump_current_atom_netlist(".post_fsyn_legalizer");
    }
    ruve_expert_check_boundary_ports(m_fsyn_api);
    bool result = true;
    if (!cfg_is_on("fsyn_disable_lir_after_migration")) {
        RUVE_DEBUG.msg(2, "Performin TAN for LIR");
        // Replay and legalizing have changed the netlist, so the api is told before timing is
        // computed again for the reordering.
        m_fsyn_api->notify_api_that_netlist_has_been_modified(nullptr);
        m_fsyn_api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f, false,
                                                                                           false, false);
        m_fsyn_api->disable_netlist_sweeper();
        RUVE_ALGORITHM_PARAMETERS parameters;
        parameters.read_parameters_from_string(LIR_PARAMETERS);
        result = run_algorithm(LIR, parameters);
        // A failed reordering still syncs the host with the netlist as it stands; only the final
        // port check is skipped, and the caller gets false.
        if (!result) RUVE_INTERNAL_ERROR("result");
        if (RUVE_CHECK(m_ruve_env)) m_ruve_env->sync_after_fsyn();
    }
    if (result) ruve_expert_check_boundary_ports(m_fsyn_api);
    return result;
}
