// Flow execution: the frame of do_physical_synthesis around every flow, the
// flow bodies, the user-option flow and the two small flows of the fit-early
// and flat compiles.
//
// Every flow that passes the early returns (back-annotation, the post-route
// cases, cluster retry while a change log is written) runs with the numeric
// locale "C", so that the numbers the algorithms write and parse use a
// decimal point; the previous locale comes back before the end message.
#include "db/ruve/ruve_expert.h"

#include <clocale>
#include <string>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_drc.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_log.h"
#include "db/ruve/ruve_msgs.h"
#include "db/ruve/ruve_nt.h"
#include "db/ruve/ruve_qor_stats.h"
#include "db/ruve/ruve_region_map.h"
#include "db/ruve/ruve_stats.h"
#include "db/ruve/ruve_timing.h"
#include "db/ruve/ruve_working_files.h"
#include "db/ruve/ruve_zorvath.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/cmp/cmp.h"
#include "suite/gen/gen.h"
#include "suite/logdb/logdb.h"
#include "suite/mem/mem.h"

namespace {

const char* const FLOW_NAMES[] = {"SYN_EARLY", "FIT_EARLY", "POST_CLUSTERING", "CLUSTER_RETRY", "LATE"};

// The name of flows 0 to 4; empty for every other id.
std::string flow_name(int flow) { return flow >= 0 && flow <= LATE_FSYN_FLOW ? FLOW_NAMES[flow] : std::string(); }

// The compile's change log while one is written, else null.
RUVE_LOG* writing_log(RUVE_API* api) {
    if (!api || !api->is_fsyn_write_log_required()) return nullptr;
    return api->get_fsyn_log();
}

// Start of a flow body's log bracket: atoms with a larger id than now are the
// engine's.  The body's entries go to a part file of their own, which begins
// with its REVISION_NUMBER entry.  With `pre_placement` the PRE_PLACEMENT_FLOW
// entry follows.
void begin_log_bracket(RUVE_API* api, bool pre_placement) {
    RUVE_LOG* log = writing_log(api);
    if (!log) return;
    log->set_max_original_node_id(CDB_ATOM_NODE::s_next_id - 1);
    log->change_log_file();
    if (pre_placement) log->write_flow_entry(LOGDB_FSYN_LOG_OPERATION_PRE_PLACEMENT_FLOW);
}

// End of a flow body's log bracket: the batch recorded outside any algorithm
// run (the sweeps of the body) is written first, so that no later flow
// writes it under its own bound of pre-existing atoms; then END_OF_LOG, and
// the part file is closed.
void end_log_bracket(RUVE_API* api) {
    RUVE_LOG* log = writing_log(api);
    if (!log) return;
    log->print_and_reset_log();
    log->write_flow_entry(LOGDB_FSYN_LOG_OPERATION_END_OF_LOG);
    if (log->get_log_file()) log->get_log_file()->close();
}

// After a successful flow: the final log "db/<name>.cmp.psl" from the part
// files, which are then deleted.
void finish_change_log(RUVE_API* api, RUVE_ENV* env) {
    RUVE_LOG* log = api ? api->get_fsyn_log() : nullptr;
    if (!log) {
        RUVE_INTERNAL_ERROR("m_fsyn_log");
        return;
    }
    CMP_FACADE* cmp = env ? env->get_cmp() : nullptr;
    const std::string name = cmp ? cmp->get_revision_name() : std::string();
    log->print_final_log(ruve_working_file_name(RUVE_WF_FINAL_LOG, {}, name));
    for (int i = 0; i < RUVE_LOG::get_part_file_counter(); ++i) {
        LOGDB_FSYN_LOG_FILE part;
        part.set_file_name(ruve_working_file_name(RUVE_WF_LOG_PART, {std::to_string(i)}, name));
        if (part.file_exists()) part.delete_file();
    }
}

void report_bp_info(RUVE_API* api) {
    if (api && !api->check_bp_info()) RUVE_INTERNAL_ERROR("m_fsyn_api->check_bp_info()");
}

bool check_io_only(RUVE_ENV* env) {
    CMP_FACADE* cmp = env ? env->get_cmp() : nullptr;
    return cmp && cmp->is_check_io_only();
}

// Builds a user message, posts it unless `quiet`, frees it.
template <class MESSAGE>
void post_unless(MESSAGE* message, bool quiet) {
    if (!message) return;
    if (!quiet) message->post();
    mem_delete_wrapper(message);
}

const char* const BANNER_STARS = "***************************************";

}  // namespace

std::string RUVE_EXPERT::get_target_for_flow(e_fsyn_flow flow) {
    return flow == CLUSTER_RETRY_FSYN_FLOW ? "fitting" : "speed";
}

bool RUVE_EXPERT::do_physical_synthesis(e_fsyn_flow flow) {
    const bool valid_id = flow >= 0 && flow < NUM_FSYN_FLOWS;
    if (valid_id) m_fsyn_flow_has_run[flow] = true;

    if (flow == BACK_ANNOTATION_FSYN_FLOW) {
        back_annotate_delays();
        return true;
    }
    if (flow == POST_ROUTE_FSYN_FLOW) {
        if (cfg_is_on("very_late_fsyn")) return false;
        if (m_fsyn_api && m_fsyn_api->fsyn_use_zorvath() && m_fsyn_api->fsyn_zv_dump_post_route_netlist()) {
            if (m_ruve_env) m_ruve_env->taint_all();
            if (m_fsyn_timing) m_fsyn_timing->refresh_tdb_netlist(false, true);
            m_fsyn_api->initialize_post_routing_dont_touch_code(true);
            if (m_fsyn_timing) m_fsyn_timing->run_post_routing_timing_analysis();
            if (RUVE_ZORVATH* zorvath = get_fsyn_zorvath()) zorvath->pause("POST-ROUTE");
            return true;
        }
    }

    const std::string name = flow_name(flow);
    if (flow == CLUSTER_RETRY_FSYN_FLOW && m_fsyn_api && m_fsyn_api->is_fsyn_write_log_required()) {
        // Posted in every compile, check-I/O-only ones too.
        post_unless(MSG_RUVE::W::FSYN_CANNOT_RUN_NO_AREA_FSYN_FOR_MIGRATION_FLOW(), false);
        return true;
    }

    const bool use_drc = cfg_is_on("fsyn_use_drc");
    if (use_drc) fsyn_drc_instrument(m_fsyn_api, name.c_str());

    const std::string target = get_target_for_flow(flow);
    post_unless(MSG_RUVE::I::PHYSICAL_SYNTHESIS_START(target.c_str()), m_flat_flow);

    const double cpu_start = gen_get_sec_cpu();
    // setlocale's answer lives in storage the next setlocale overwrites: keep a copy.
    const char* current_locale = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved_locale = current_locale ? current_locale : "C";
    std::setlocale(LC_NUMERIC, "C");

    const char* suffix = m_flow_type == FSYN_FLAT_FLOW ? "(FLAT MODE)" : "";
    GEN_PROFILE_BINS::open("RUVE", name.c_str());
    RUVE_DEBUG.msg(1, "%s", BANNER_STARS);
    RUVE_DEBUG.msg(1, "%s", "");
    RUVE_DEBUG.msg(1, "\t  Welcome to %s%sFSYN!!! %s", name.c_str(), name.empty() ? "" : "-", suffix);
    RUVE_DEBUG.msg(1, "%s", "");
    RUVE_DEBUG.msg(1, "%s", BANNER_STARS);

    if (!valid_id || !m_fsyn_flow_is_enabled[flow]) RUVE_INTERNAL_ERROR("m_fsyn_flow_is_enabled[fsyn_flow_id]");
    if (m_fsyn_api) m_fsyn_api->dump_current_atom_netlist((".pre_" + name).c_str());
    report_bp_info(m_fsyn_api);

    bool result = check_if_fsyn_flow_can_be_run();
    if (result && m_fsyn_api && m_fsyn_timing) result = run_admitted_flow(flow);

    // End of the frame.
    const int elapsed = static_cast<int>(gen_get_sec_cpu() - cpu_start + 0.5);
    RUVE_DEBUG.msg(1, "FSYN elapsed cpu time: %d", elapsed);
    post_unless(MSG_RUVE::I::PHYSICAL_SYNTHESIS_END(target.c_str(), gen_format_elapsed_time(elapsed).c_str()),
                m_flat_flow);
    std::setlocale(LC_NUMERIC, saved_locale.c_str());

    if (use_drc) {
        if (result) {
            RUVE_DEBUG.msg(100, "***** FSYN SUCCESSFUL SO FAR. DOING DRC VERIFICATION *****");
            fsyn_drc_verify(m_fsyn_api, name.c_str());
        } else {
            RUVE_DEBUG.msg(100, "***** FSYN UNSUCCESSFUL, DRC WILL NOT RUN *****");
        }
    }
    // The host's answer true means the flow must fail.
    if (m_ruve_env && m_ruve_env->is_timing_netlist_valid()) result = false;

    if (flow == LATE_FSYN_FLOW) reset_after_late_flow();
    GEN_PROFILE_BINS::close("RUVE", name.c_str());
    return result;
}

bool RUVE_EXPERT::run_admitted_flow(e_fsyn_flow flow) {
    bool result = true;
    if (!m_fsyn_timing->refresh_tdb_netlist(true, true)) {
        if (m_ruve_env && m_ruve_env->is_timing_netlist_valid()) return false;
        post_unless(MSG_RUVE::W::PHYSICAL_SYNTHESIS_SKIPPED_DUE_TO_TIMING_NETLIST(), check_io_only(m_ruve_env));
        report_bp_info(m_fsyn_api);
        return true;
    }
    m_fsyn_timing->perform_timing_analysis();
    m_fsyn_api->initialize_post_routing_dont_touch_code(false);

    if (cfg_is_on("FSYN_PRINT_ATOM_MOD_STATS_FOR_DUPLICATION")) {
        RUVE_DEBUG.msg(100, "FSYN Don't Touch Algorithm: Duplication");
        m_fsyn_api->print_dont_touch_stats(7);
    }
    if (cfg_is_on("FSYN_PRINT_ATOM_MOD_STATS_FOR_RETIMING")) {
        RUVE_DEBUG.msg(100, "FSYN Don't Touch Algorithm: Retiming");
        m_fsyn_api->print_dont_touch_stats(5);
    }

    // Per-flow preparation.
    RUVE_STATS_MGR* stats = m_fsyn_api->get_fsyn_stats_mgr();
    if (stats) stats->clear_fsyn_stats();
    RUVE_REGION_MAP* regions = m_fsyn_api->get_fsyn_region_map();
    if (regions) regions->initialize(m_fsyn_api->get_atom_netlist());
    m_fsyn_timing->on_flow_start(flow);

    switch (flow) {
        case SYN_EARLY_FSYN_FLOW:
        case FIT_EARLY_FSYN_FLOW: {
            const int where = RUVE_ENV::where_does_early_fsyn_run(m_ruve_env ? m_ruve_env->get_cmp() : nullptr);
            if (flow == where)
                result = early_fsyn_flow(flow);
            else if (flow == FIT_EARLY_FSYN_FLOW) {
                if (is_algorithm_enabled(9) || m_optimize_for_density)
                    result = early_fsyn_flow(flow);
                else
                    early_fsyn_esr_only_flow(flow);
            }
            break;
        }
        case POST_CLUSTERING_FSYN_FLOW: result = post_clustering_fsyn_flow(); break;
        case CLUSTER_RETRY_FSYN_FLOW: result = cluster_retry_fsyn_flow(); break;
        case LATE_FSYN_FLOW: result = late_fsyn_flow(); break;
        default: RUVE_INTERNAL_ERROR("Invalid FSYN flow id."); break;
    }

    m_fsyn_timing->on_flow_end(flow);
    if (regions) regions->free_region_map();
    if (stats) stats->output_fsyn_stats();
    if (result) {
        if (m_fsyn_api->is_fsyn_write_log_required()) finish_change_log(m_fsyn_api, m_ruve_env);
        report_bp_info(m_fsyn_api);
    }
    return result;
}

void RUVE_EXPERT::reset_after_late_flow() {
    reset_fsyn_chip_map();
    // The member, not the getter, which would report a missing tracker too.
    RUVE_NT* nt = m_fsyn_api ? m_fsyn_api->m_fsyn_nt : nullptr;
    if (nt)
        nt->clear();
    else
        RUVE_INTERNAL_ERROR("m_fsyn_nt");
    if (m_fsyn_timing) m_fsyn_timing->cleanup();
    m_iterm_slack_ratios = RUVE_ITERM_SLACK_RATIO_TABLE(61);
}

// ---------------------------------------------------------------------------
// Flow bodies
// ---------------------------------------------------------------------------

bool RUVE_EXPERT::icp(bool do_icp, bool do_post_icp, bool end_of_flow, bool use_routing_estimate) {
    return m_fsyn_api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(
        do_icp, do_post_icp, 1.0f, end_of_flow, use_routing_estimate, false);
}

void RUVE_EXPERT::fill_iterm_slack_ratios() { m_fsyn_api->populate_weighted_avg_sr_diff_hash(m_iterm_slack_ratios); }

bool RUVE_EXPERT::early_fsyn_flow(e_fsyn_flow flow) {
    if (!RUVE_CHECK(m_fsyn_api && m_fsyn_timing && m_ruve_env)) return false;
    set_fsyn_running(flow, true);
    m_fsyn_api->init_chip_map(1);
    begin_log_bracket(m_fsyn_api, true);

    if (m_fsyn_api->get_base_family_code() == 27) {
        m_ruve_env->init_tdc_utility(m_fsyn_timing, false, false, false, true, true, true);
        m_ruve_env->init_host_library();
    }
    icp(true, false, false, false);
    if (m_use_netlist_sweeper) {
        run_netlist_sweeper();
        icp(true, false, false, false);
    }
    const bool stable = tune_stability_threshold();
    RUVE_QOR_STAT_MGR* qor = m_fsyn_api->is_qor_stats_dump_on() ? m_fsyn_api->get_fsyn_qor_stat_mgr() : nullptr;
    if (qor) qor->begin_early_fsyn(flow == SYN_EARLY_FSYN_FLOW);

    bool result = true;
    if (stable) {
        switch (m_flow_type) {
            case FSYN_USER_OPTION_FLOW:
                save_early_fsyn_netlist();
                run_fsyn_user_option_flow(flow);
                break;
            case FSYN_TEST_STRING_FLOW:
                save_early_fsyn_netlist();
                run_fsyn_test_string_flow(flow);
                break;
            case FSYN_REPLAY_LOG_FLOW:
                save_early_fsyn_netlist();
                // The replay reads the bound (constants, the family replays)
                // although no log is written: atoms made since the log was
                // built are not the engine's.
                if (RUVE_LOG* log = m_fsyn_api->get_fsyn_log())
                    log->set_max_original_node_id(CDB_ATOM_NODE::s_next_id - 1);
                result = run_fsyn_replay_log_flow();
                break;
            case FSYN_NETLIST_SWEEPER_FLOW: break;
            case FSYN_DEFAULT_LIR_FLOW: run_fsyn_default_lir_flow(); break;
            case FSYN_TUNE_STRING_FLOW:
                save_early_fsyn_netlist();
                run_fsyn_tune_string_flow(flow);
                break;
            case FSYN_FLAT_FLOW: run_fsyn_flat_flow(flow); break;
            default: RUVE_INTERNAL_ERROR("Unrecognized FSYN flow"); break;
        }
    }
    if (m_flow_type != FSYN_REPLAY_LOG_FLOW) fill_iterm_slack_ratios();
    end_log_bracket(m_fsyn_api);
    if (qor) qor->end_early_fsyn();
    set_fsyn_running(flow, false);

    if (m_fsyn_timing->get_current_timing_snapshot().m_valid) {
        RUVE_DEBUG.msg(1,
                       "Forcing rebuild and timing analysis prior to quitting Early-FSYN, since we're currently "
                       "using a cache.");
        if (!icp(false, false, false, false)) RUVE_INTERNAL_ERROR("icp_ok");
    }
    m_fsyn_api->init_chip_map(0);
    m_ruve_env->flush_fsyn_rdb_table();
    return result;
}

// The queue of a flow by its flow type: test string, tune strings, user
// options or flat; no queue for any other type.
void RUVE_EXPERT::run_flow_queue_by_type(e_fsyn_flow flow) {
    switch (m_flow_type) {
        case FSYN_TEST_STRING_FLOW: run_fsyn_test_string_flow(flow); break;
        case FSYN_TUNE_STRING_FLOW: run_fsyn_tune_string_flow(flow); break;
        case FSYN_USER_OPTION_FLOW: run_fsyn_user_option_flow(flow); break;
        case FSYN_FLAT_FLOW: run_fsyn_flat_flow(flow); break;
        default: break;
    }
}

bool RUVE_EXPERT::run_clustering_flow(e_fsyn_flow flow) {
    if (!RUVE_CHECK(m_fsyn_api && m_fsyn_timing && m_ruve_env)) return false;
    const bool retry = flow == CLUSTER_RETRY_FSYN_FLOW;
    set_fsyn_running(flow, true);
    if (retry) {
        m_fsyn_api->init_chip_map(1);
        m_fsyn_api->set_le_overuse_ratio(-1.0);
        m_fsyn_api->set_ff_overuse_ratio(-1.0);
    }
    RUVE_DEBUG.msg(1, "FSYN EXPERT doing pre-work preparation");
    begin_log_bracket(m_fsyn_api, false);
    if (!retry && m_use_experimental_icp) RUVE_INTERNAL_ERROR("This flow is not supported with xICP! Help!");
    const bool pre_icp_ok = icp(cfg_is_on("fsyn_force_init_full_icp"), false, false, false);
    if (!retry && !pre_icp_ok) RUVE_INTERNAL_ERROR("pre_icp_ok");
    if (m_use_netlist_sweeper) run_netlist_sweeper();
    run_flow_queue_by_type(flow);
    RUVE_DEBUG.msg(1, "RUVE_EXPERT doing post-work cleanup");
    if (!retry && !icp(true, false, true, false)) RUVE_INTERNAL_ERROR("post_icp_ok");
    end_log_bracket(m_fsyn_api);
    set_fsyn_running(flow, false);
    // A chip map built while this flow ran has one sub-location per LAB and
    // no ALE tables; the flows after it ask ALE questions of the placed
    // netlist, so the map is built again in the after-placement geometry.
    // The cluster retry is placed again next, which records every location
    // anew; after the post-clustering flow no placement follows, so the
    // locations (the host's, put back by every refresh of the flow) stay.
    if (retry)
        m_fsyn_api->init_chip_map(0);
    else
        m_fsyn_api->init_chip_map_keeping_locations();
    m_ruve_env->flush_fsyn_rdb_table();
    return true;
}

bool RUVE_EXPERT::post_clustering_fsyn_flow() { return run_clustering_flow(POST_CLUSTERING_FSYN_FLOW); }

bool RUVE_EXPERT::cluster_retry_fsyn_flow() { return run_clustering_flow(CLUSTER_RETRY_FSYN_FLOW); }

void RUVE_EXPERT::report_late_progress(double fraction) {
    int start = -1;
    int end = -1;
    m_ruve_env->get_fsyn_progress_range(&start, &end);
    if (start == -1) RUVE_INTERNAL_ERROR("fsyn_start_perc != RUVE_OPEN");
    if (end == -1) RUVE_INTERNAL_ERROR("fsyn_end_perc != RUVE_OPEN");
    m_ruve_env->report_progress(static_cast<int>(start + (end - start) * fraction));
}

bool RUVE_EXPERT::late_fsyn_flow() {
    if (!RUVE_CHECK(m_fsyn_api && m_fsyn_timing && m_ruve_env)) return false;
    set_fsyn_running(LATE_FSYN_FLOW, true);
    RUVE_DEBUG.msg(1, "FSYN EXPERT doing pre-work preparation");
    report_late_progress(0.0);
    begin_log_bracket(m_fsyn_api, false);
    const bool xicp = m_use_experimental_icp;
    if (!icp(cfg_is_on("fsyn_force_init_full_icp") || xicp, xicp, false, false))
        RUVE_INTERNAL_ERROR("pre_icp_ok");
    RUVE_QOR_STAT_MGR* qor = m_fsyn_api->is_qor_stats_dump_on() ? m_fsyn_api->get_fsyn_qor_stat_mgr() : nullptr;
    if (qor) qor->begin_late_fsyn();
    if (m_use_netlist_sweeper) {
        run_netlist_sweeper();
        if (!icp(xicp, xicp, false, false)) RUVE_INTERNAL_ERROR("icp_ok");
    }
    run_flow_queue_by_type(LATE_FSYN_FLOW);
    RUVE_DEBUG.msg(1, "RUVE_EXPERT doing post-work cleanup");
    if (!icp(true, xicp, true, false)) RUVE_INTERNAL_ERROR("post_icp_ok");
    report_late_progress(1.0);
    end_log_bracket(m_fsyn_api);
    set_fsyn_running(LATE_FSYN_FLOW, false);
    if (qor) qor->end_late_fsyn();
    m_ruve_env->flush_fsyn_rdb_table();
    return true;
}

// ---------------------------------------------------------------------------
// User-option flow and the two small flows
// ---------------------------------------------------------------------------

void RUVE_EXPERT::queue_manual_run(const char* switch_name, const char* trace) {
    if (!cfg_is_on(switch_name)) return;
    RUVE_DEBUG.msg(100, "%s", trace);
    m_algorithm_list[16] = true;
    insert_algorithm(16, "");
}

void RUVE_EXPERT::run_fsyn_user_option_flow(e_fsyn_flow flow) {
    const int where = RUVE_ENV::where_does_early_fsyn_run(m_ruve_env ? m_ruve_env->get_cmp() : nullptr);
    switch (flow) {
        case SYN_EARLY_FSYN_FLOW:
        case FIT_EARLY_FSYN_FLOW:
            if (flow == SYN_EARLY_FSYN_FLOW)
                run_fsyn_user_option_flow_for_syn_early_fsyn();
            else
                run_fsyn_user_option_flow_for_fit_early_fsyn();
            if (where == flow) queue_manual_run("fsyn_manual_after_early", "Running manual FSYN after early.");
            break;
        case CLUSTER_RETRY_FSYN_FLOW:
            run_fsyn_user_option_flow_for_cluster_retry_fsyn();
            queue_manual_run("fsyn_manual_after_cluster_retry", "Running manual FSYN after cluster retry.");
            break;
        case LATE_FSYN_FLOW:
            if (cfg_is_on("fsyn_use_routing_estimate") && m_fsyn_api && !icp(false, false, false, true))
                RUVE_INTERNAL_ERROR("pre_icp_ok");
            run_fsyn_user_option_flow_for_late_fsyn_after_successful_early();
            queue_manual_run("fsyn_manual_after_late", "Running manual FSYN after late.");
            break;
        default: break;
    }
    run_flow();
}

bool RUVE_EXPERT::early_fsyn_esr_only_flow(e_fsyn_flow flow) {
    if (m_flow_type == FSYN_REPLAY_LOG_FLOW) RUVE_INTERNAL_ERROR("m_flow_type != FSYN_REPLAY_LOG_FLOW");
    if (flow != FIT_EARLY_FSYN_FLOW) RUVE_INTERNAL_ERROR("fsyn_flow_id == FIT_EARLY_FSYN_FLOW");
    if (!RUVE_CHECK(m_fsyn_api && m_fsyn_timing && m_ruve_env)) return true;
    const bool valid_id = flow >= 0 && flow < NUM_FSYN_FLOWS;
    if (valid_id) set_fsyn_running(flow, true);
    m_ruve_env->taint_all();
    m_ruve_env->init_tdc_utility(m_fsyn_timing, false, true, true, false, true, true);
    icp(true, false, false, false);
    fill_iterm_slack_ratios();
    if (valid_id) set_fsyn_running(flow, false);
    return true;
}

void RUVE_EXPERT::run_fsyn_default_lir_flow() {
    if (!m_fsyn_api || m_fsyn_api->get_base_family_code() == 0) {
        RUVE_INTERNAL_ERROR("m_fsyn_api->get_base_family_code()");
        return;
    }
    insert_algorithm(11, "NP=1:NI=1");
    run_flow();
    if (m_ruve_env) m_ruve_env->sync_after_fsyn();
}
