// RUVE_TIMING: construction, timing modes and flows, analyses, the slack,
// slack-ratio and figure-of-merit queries, the guard band and the timing
// snapshots.  Refresh and marks: ruve_timing_refresh.cpp; the early delay
// model: ruve_timing_model.cpp; adjustment factors, back-annotation and
// dumps: ruve_timing_pelk.cpp; cell and path delays: ruve_timing_delay.cpp.
#include "db/ruve/ruve_timing.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_table_timing_model.h"
#include "db/ruve/ruve_timing_ite.h"
#include "suite/cdb/cdb.h"
#include "suite/cdb/cdb_lutmask.h"
#include "suite/cfg/cfg.h"
#include "suite/mem/mem.h"
#include "suite/tdb/tdb.h"
#include "suite/tolma/tolma.h"
#include "suite/vtl/vtl_support.h"

// The adjustment-factor table, the snapshot table and the slack-ratio tables
// of the API are compiled here, once for the engine.
template class VTL_HASH<int, RUVE_ADJUSTMENT_FACTOR>;
template class VTL_HASH<CDB_ATOM_ITERM*, double, VTL_OPS<CDB_ATOM_ITERM*> >;
template class VTL_HASH_LITE<RUVE_CANONICAL_ITERM, RUVE_EDGE_TIMING_DATA, RUVE_CANONICAL_ITERM_VTL_OPS>;

namespace {

// This value equals the lower bound of fom_to_long, so a figure of merit asked for before an
// analysis has stored one reads as exactly -2147483647.
constexpr double NOT_COMPUTED = -2147483647.0;
constexpr unsigned ADJUSTMENT_FACTOR_BUCKETS = 61;

// Analyses numbered per process for the dump file names.
int s_tdb_dump_counter = 0;

// The FOM as an int: clamped into [-2147483647, 2147483647] first, since an
// out-of-range conversion is undefined (not-a-number reads as the lowest).
long fom_to_long(double fom) {
    // The test is negated on purpose: every comparison with a not-a-number is false, so "not
    // greater" catches it here, while a plain "<=" would let it reach the cast.
    if (!(fom > -2147483647.0)) return -2147483647L;
    if (fom >= 2147483647.0) return 2147483647L;
    // The cast drops the fraction towards zero, so 12.7 gives 12 and -12.7 gives -12. Both bounds
    // fit a 32-bit long, so the range holds where long is no wider than int.
    return static_cast<long>(fom);
}

}  // namespace

// Puts the snapshot back into its "holds nothing" state. With m_valid false the TDC queries go to
// the live analysis, and the illegal-delay marker lets get_figure_of_merit report a snapshot that
// is marked valid but was not filled.
void RUVE_TIMING::RUVE_TIMING_SNAPSHOT::clear() {
    m_edge_timing_data.clear(false, false);
    m_figure_of_merit = CDB_ILLEGAL_TSM_DELAY;
    m_avg_ic_delay = CDB_ILLEGAL_TSM_DELAY;
    m_comb_avg_ic_delay = CDB_ILLEGAL_TSM_DELAY;
    m_valid = false;
}

// Leaves the object without an expert, a net utility or a timing model: these arrive in
// initialize(). Until then the flow tests answer false, and the figure of merit is NOT_COMPUTED.
RUVE_TIMING::RUVE_TIMING(RUVE_API* api)
    : m_tdc_utility(nullptr),
      m_itest(nullptr),
      m_timing_mode(RUVE_TIMING_MODE_DEFAULT),
      m_default_timing_mode(RUVE_TIMING_MODE_DEFAULT),
      m_fsyn_api(api),
      m_fsyn_expert(nullptr),
      m_fsyn_net_util(nullptr),
      m_use_legacy_fom(false),
      m_analysis_performed_by_host(false),
      m_figure_of_merit(NOT_COMPUTED),
      m_clkbuf_delay(NOT_COMPUTED),
      m_dksm_fitter_delay_info(nullptr),
      m_table_timing_model(nullptr),
      m_timing_model_area_compensation(1.0),
      m_initial_le_count(1),
      m_retiming_lb_params{0.249, 20.0, 0.3},
      m_adjustment_factors(std::make_shared<ADJUSTMENT_FACTORS>(ADJUSTMENT_FACTOR_BUCKETS)),
      m_tolma(nullptr),
      m_sr_skew_x(0.125),
      m_next_refresh_must_be_full(false),
      m_use_itest(false),
      m_itest_timing_valid(false),
      m_need_timing_update(false),
      m_need_full_timing_update(false),
      m_itest_done_full_timing_analysis(false),
      m_use_smart_tainting(false) {
    if (!api) RUVE_INTERNAL_ERROR("m_fsyn_api");
    m_use_legacy_fom = cfg_is_on("fsyn_use_legacy_fom");
    if (m_use_legacy_fom) RUVE_DEBUG.msg(1, "FSYN is using LEGACY FOM");
    m_use_smart_tainting = cfg_is_on("fsyn_use_smart_tainting");
    if (m_use_smart_tainting) RUVE_DEBUG.msg(1, "FSYN is using SMRT TAINTING");
    // The skew point is where remapped_ratio places 0.125 of its output. At 0.125 the stretch is
    // the identity; at 0.1 a ratio of 0.05 becomes 0.0625 and 0.55 becomes 0.5625. Without the
    // setting, the 0.125 of the initialiser list stays.
    if (cfg_is_on("fsyn_use_sr_skew")) {
        switch (api ? api->get_base_family_code() : 0) {
            case 6: case 38: case 43: case 45: case 46:
                m_sr_skew_x = 0.1;
                break;
            default:
                m_sr_skew_x = 0.125;
                break;
        }
        RUVE_DEBUG.msg(1, "FSYN SR skew X = %f", m_sr_skew_x);
    }
    // invalidate_current_timing_snapshot returns at once on an invalid snapshot, so the flag is
    // raised first to make it really clear the fields to their illegal markers.
    m_timing_snapshot.m_valid = true;
    invalidate_current_timing_snapshot();
    RUVE_DEBUG.msg(100, "Constructed %s", "RUVE_TIMING");
}

// Only these three objects are owned and freed here. The API, the expert, the net utility and
// m_tdc_utility are borrowed pointers, which this destructor leaves alone.
RUVE_TIMING::~RUVE_TIMING() {
    mem_delete_wrapper(m_table_timing_model);
    mem_delete_wrapper(m_itest);
    mem_delete_wrapper(m_tolma);
    m_table_timing_model = nullptr;
    m_itest = nullptr;
    m_tolma = nullptr;
    RUVE_DEBUG.msg(100, "Destroyed %s", "RUVE_TIMING");
}

// Needs the API to be able to hand out its net utility, expert and netlist counts already. It may
// run again: the old timing model is deleted before the new one is made, and the seed is applied
// only once that model has been initialised for the family and device.
void RUVE_TIMING::initialize() {
    if (!RUVE_CHECK(m_fsyn_api)) return;
    m_fsyn_net_util = m_fsyn_api->get_fsyn_net_util();
    m_fsyn_expert = m_fsyn_api->get_fsyn_expert();
    if (!m_fsyn_expert) RUVE_INTERNAL_ERROR("m_fsyn_expert");

    mem_delete_wrapper(m_table_timing_model);
    m_table_timing_model = mem_new_wrapper<RUVE_TABLE_TIMING_MODEL>(__FILE__, m_fsyn_api);
    m_table_timing_model->initialize(m_fsyn_api->get_base_family_code(), DMGR_UTILITY::get_current_device(),
                                     m_fsyn_api->is_netlist_from_third_party_synthesis(), true, false);
    apply_seed_to_timing_model();

    // The neutral factor and the LE count of the present netlist are set before the compensation
    // call, so that it does not start from values an earlier initialize() left.
    m_timing_model_area_compensation = 1.0;
    m_initial_le_count = m_fsyn_api->get_number_of_les_in_netlist();
    early_timing_area_compensation();

    // On the first call the mode goes from DEFAULT to TDC, which counts as a change and asks for a
    // full refresh. A repeated call already in TDC mode raises no new request.
    const RUVE_TIMING_MODE before = m_timing_mode;
    m_default_timing_mode = m_timing_mode = RUVE_TIMING_MODE_TDC;
    dump_timing_mode();
    if (before != m_timing_mode) m_next_refresh_must_be_full = true;
    RUVE_DEBUG.msg(100, "Initialized %s", "RUVE_TIMING");
}

// ---------------------------------------------------------------------------
// Modes and flows
// ---------------------------------------------------------------------------

bool RUVE_TIMING::is_flow_running(int flow) const {
    // Answers false while there is no expert, that is before initialize(), so a caller then gets
    // the behaviour for "not in this flow" instead of a null access.
    return m_fsyn_expert && m_fsyn_expert->is_fsyn_running(static_cast<e_fsyn_flow>(flow));
}

// The four pre-placement flows (early in synthesis, early in the fitter, after
// clustering, cluster retry) are the expert's flows 0..3, which its
// is_fsyn_running_pre_placement_fsyn reads in one call; the slack-ratio query
// asks this for every connection, so one call instead of four matters.
static_assert(SYN_EARLY_FSYN_FLOW == 0 && FIT_EARLY_FSYN_FLOW == 1 && POST_CLUSTERING_FSYN_FLOW == 2 &&
                  CLUSTER_RETRY_FSYN_FLOW == 3,
              "the pre-placement flows are the expert's flows 0..3");
bool RUVE_TIMING::is_pre_placement_flow_running() const {
    return m_fsyn_expert && m_fsyn_expert->is_fsyn_running_pre_placement_fsyn();
}

void RUVE_TIMING::dump_timing_mode() {
    switch (m_timing_mode) {
        case RUVE_TIMING_MODE_TDC:
            RUVE_DEBUG.msg(2, "RUVE timing is using TDC for timing analysis");
            break;
        case RUVE_TIMING_MODE_TOLMA:
            RUVE_DEBUG.msg(2, "RUVE timing is using TOLMA for timing analysis");
            break;
        case RUVE_TIMING_MODE_DEFAULT:
            RUVE_DEBUG.msg(2, "RUVE timing is using an undefined default mode for timing analysis");
            break;
        default:
            RUVE_INTERNAL_ERROR("Invalid timing mode");
            break;
    }
}

// Returns true only if the mode really changed, and then also makes the next refresh a full one.
// It creates no estimator: TOLMA mode is usable only while on_flow_start has left one in m_tolma,
// otherwise the queries report an internal error.
bool RUVE_TIMING::set_timing_mode(RUVE_TIMING_MODE mode) {
    // DEFAULT stands for the mode the current flow started with. In a flow started with the
    // estimator, setting TDC and later DEFAULT leads back to TOLMA, and both calls return true.
    if (mode == RUVE_TIMING_MODE_DEFAULT) mode = m_default_timing_mode;
    const RUVE_TIMING_MODE before = m_timing_mode;
    m_timing_mode = mode;
    dump_timing_mode();
    if (mode == before) return false;
    m_next_refresh_must_be_full = true;
    return true;
}

// Picks the timing mode for the flow and builds the estimator if it is wanted. Each call should be
// paired with on_flow_end, which deletes the estimator; one still present at this point is
// reported as an internal error.
void RUVE_TIMING::on_flow_start(e_fsyn_flow flow) {
    RUVE_ENV* env = m_fsyn_api ? m_fsyn_api->m_ruve_env : nullptr;
    const int early = RUVE_ENV::where_does_early_fsyn_run(env ? env->get_cmp() : nullptr);
    // The estimator is used only if all three hold: this is the flow in which the early run takes
    // place, the expert asks for it, and the accessories report the STA running. Otherwise the
    // flow uses TDC.
    const bool use_estimator = static_cast<int>(flow) == early && m_fsyn_expert && m_fsyn_expert->use_tolma() &&
                               tdc_get_accessories()->is_sta_running();
    if (m_tolma) {
        RUVE_INTERNAL_ERROR("m_tolma == NULL");
        // The flow before did not end: its estimator goes now.
        mem_delete_wrapper(m_tolma);
        m_tolma = nullptr;
    }
    RUVE_TIMING_MODE chosen = RUVE_TIMING_MODE_TDC;
    if (use_estimator) {
        m_tolma = mem_new_wrapper<TOLMA_ESTIMATOR>(__FILE__);
        // The model is handed over before the estimator is initialised from the two netlists. The
        // estimator gets this object's m_table_timing_model, so initialize(), which replaces that
        // model, should not run while an estimator is alive.
        m_tolma->set_timing_model(m_table_timing_model);
        m_tolma->initialize_and_sync_to_netlist(m_fsyn_api->get_atom_netlist(), get_tdb_netlist(), 0,
                                                env ? env->get_tolma_sync_flag() : false);
        chosen = RUVE_TIMING_MODE_TOLMA;
    }
    // A request pending from before the flow is dropped, and the comparison of modes below decides
    // afresh: TDC to TDC leaves it false, while TDC to TOLMA sets it.
    m_next_refresh_must_be_full = false;
    const RUVE_TIMING_MODE before = m_timing_mode;
    m_default_timing_mode = m_timing_mode = chosen;
    dump_timing_mode();
    if (before != chosen) m_next_refresh_must_be_full = true;
}

// Always ends in TDC mode with no estimator. If the flow ran in another mode, the analyser's
// timing netlist was not the one being used, so a full refresh is requested, and for flows other
// than the early synthesis one it is also started here.
void RUVE_TIMING::on_flow_end(e_fsyn_flow flow) {
    const RUVE_TIMING_MODE before = m_timing_mode;
    mem_delete_wrapper(m_tolma);
    m_tolma = nullptr;
    m_default_timing_mode = m_timing_mode = RUVE_TIMING_MODE_TDC;
    RUVE_DEBUG.msg(2, "RUVE timing is using TDC for timing analysis");
    if (before == RUVE_TIMING_MODE_TDC) return;
    m_next_refresh_must_be_full = true;
    // After the early synthesis flow only the request stays set, and the rebuild is left to the
    // next refresh.
    if (flow == SYN_EARLY_FSYN_FLOW) return;
    RUVE_DEBUG.msg(1, "Switching back to TDC mode - doing full rebuild of TDB netlist");
    refresh_tdb_netlist(false, true);
    if (cfg_is_on("fsyn_do_last_timing_analysis_on_mode_switch")) annotate_estimated_delays_on_tdb(false, false);
}

// ---------------------------------------------------------------------------
// Analyses
// ---------------------------------------------------------------------------

void RUVE_TIMING::run_tolma_estimation() {
    // The LUT mask cache exists only around this one estimation: it is set up from the netlist of
    // now and deleted right after, so its contents do not outlive later netlist edits. The caller
    // has to check m_tolma first, as perform_timing_analysis does.
    CDB_ATOM_NETLIST* netlist = m_fsyn_api ? m_fsyn_api->get_atom_netlist() : nullptr;
    CDB_ATOM_LUTMASK_CACHE::init_lutmask_cache(MEM_MANAGER::get_default_segment(), netlist);
    m_tolma->run_timing_estimation(netlist, nullptr);
    CDB_ATOM_LUTMASK_CACHE::delete_lutmask_cache();
}

// Runs the analyser and keeps the figure of merit from its record. Clearing the host flag first
// matters: while it is set, get_figure_of_merit asks the environment and would not return the
// value stored here.
void RUVE_TIMING::run_tdc_analysis() {
    m_analysis_performed_by_host = false;
    TDC_ACCESSORIES* accessories = tdc_get_accessories();
    // This is a local copy, so the overrides for the late flow apply to this run only and the
    // accessories keep their own parameters.
    TDC_PARAMETERS parameters = accessories->get_parameters();
    if (is_flow_running(LATE_FSYN_FLOW)) {
        parameters.p0 = 350;
        parameters.p4 = 350;
        parameters.f16 = 0.16f;
        parameters.f20 = 0.16f;
        parameters.b54 = 0;
        parameters.b55 = 1;
        parameters.b58 = 0;
    }
    RUVE_DEBUG.msg(1, "TAN Parameters: %d %d, %g %g, %d %d, %g %g, %d, %d, %d, %d, %d, %d, %d, %s", parameters.p0,
                   parameters.p4, static_cast<double>(parameters.f16), static_cast<double>(parameters.f20),
                   parameters.p8, parameters.p12, static_cast<double>(parameters.f24),
                   static_cast<double>(parameters.f28), parameters.p32, parameters.b56, parameters.b52,
                   parameters.b54, parameters.b55, parameters.b58, parameters.b59,
                   parameters.name ? parameters.name : "None");
    // The virtual nodes are fixed up before the analysis, because it reads the same timing
    // netlist. The legacy path in perform_timing_analysis keeps the same order.
    if (m_fsyn_expert) m_fsyn_expert->fix_tdb_netlist_for_virtual_nodes();
    const TDC_ANALYSIS_RECORD record = accessories->run_analysis(0, parameters, true);

    char dump_name[64];
    // The counter advances even when dumping is off, so the number in a file name is the number of
    // the analysis in this process, not of the dump.
    std::snprintf(dump_name, sizeof(dump_name), "ruve_tdb_dump_%d", s_tdb_dump_counter++);
    if (cfg_is_on("fsyn_enable_tdb_netlist_dump")) {
        TDB_NETLIST* tdb_netlist = get_tdb_netlist();
        if (!tdb_netlist) {
            RUVE_INTERNAL_ERROR("tdb_netlist");
        } else {
            RUVE_DEBUG.msg(2, "Dumping TDB netlist to %s", dump_name);
            tdb_netlist->dump_to_file(std::string(dump_name), false);
        }
    }
    m_figure_of_merit = record.m_figure_of_merit;
    RUVE_DEBUG.msg(1, "Figure of merit from TDC_ACCESSORIES is %f", m_figure_of_merit);
}

// Runs a fresh analysis in the current mode, whatever the update flags say. The snapshot goes
// first, since its slacks would otherwise hide the new results from the TDC queries. Only the
// non-legacy TDC path stores m_figure_of_merit; for the estimator and the legacy path,
// get_figure_of_merit asks the object that did the work.
void RUVE_TIMING::perform_timing_analysis() {
    invalidate_current_timing_snapshot();
    switch (m_timing_mode) {
        case RUVE_TIMING_MODE_TOLMA:
            if (!m_tolma)
                RUVE_INTERNAL_ERROR("m_tolma != NULL");
            else
                run_tolma_estimation();
            break;
        case RUVE_TIMING_MODE_TDC:
            if (m_use_legacy_fom) {
                if (m_fsyn_expert) m_fsyn_expert->fix_tdb_netlist_for_virtual_nodes();
                if (RUVE_CHECK(m_tdc_utility)) m_tdc_utility->analyze(true);
            } else {
                run_tdc_analysis();
            }
            break;
        default:
            RUVE_INTERNAL_ERROR("Invalid timing mode");
            break;
    }
    // The newest results did not come from m_itest, so its own are marked stale. If it is used
    // next, perform_timing_analysis_if_required then starts it with a full analysis.
    m_itest_timing_valid = false;
}

// The lazy counterpart of perform_timing_analysis: it works off what flag_need_timing_update
// recorded. The snapshot is dropped even when no analysis turns out to be needed, so later queries
// read live data in any case.
void RUVE_TIMING::perform_timing_analysis_if_required(bool force_full) {
    invalidate_current_timing_snapshot();
    if (m_use_itest) {
        // With m_itest, the first call is full because no valid result exists yet. After
        // flag_need_timing_update(false) the cheaper estimation is enough; after
        // flag_need_timing_update(true), or with force_full, the full analysis runs again.
        if (!m_itest_timing_valid || m_need_full_timing_update || force_full) {
            perform_itest_full_timing_analysis();
        } else if (m_need_timing_update) {
            perform_itest_timing_estimation();
        } else {
            m_itest_timing_valid = true;
        }
    } else if (m_itest_timing_valid || m_need_timing_update) {
        // A valid m_itest result seen here means m_itest was switched off after it last ran, so
        // the analyser has to catch up even if no update was flagged. perform_timing_analysis
        // clears that flag, so the next call does not repeat the work.
        perform_timing_analysis();
    }
    m_need_timing_update = false;
    m_need_full_timing_update = false;
}

void RUVE_TIMING::perform_itest_full_timing_analysis() {
    if (!m_use_itest || !m_itest) {
        RUVE_INTERNAL_ERROR("m_use_itest");
        return;
    }
    m_itest->perform_full_timing_analysis();
    m_itest_done_full_timing_analysis = true;
    m_figure_of_merit = m_itest->m_figure_of_merit;
    m_itest_timing_valid = true;
    m_need_timing_update = false;
    m_need_full_timing_update = false;
}

void RUVE_TIMING::perform_itest_timing_estimation() {
    if (!m_use_itest || !m_itest) {
        RUVE_INTERNAL_ERROR("m_use_itest");
        return;
    }
    // An estimation builds on an earlier full analysis. perform_timing_analysis_if_required keeps
    // that order; a direct call made too early is reported here.
    if (!m_itest_done_full_timing_analysis) RUVE_INTERNAL_ERROR("m_itest_done_full_timing_analysis");
    m_itest->perform_timing_estimation();
    m_figure_of_merit = m_itest->m_figure_of_merit;
    m_itest_timing_valid = true;
    m_need_timing_update = false;
    m_need_full_timing_update = false;
}

// The request for a full update is sticky: after flag(true) followed by flag(false) it is still
// full, and only a finished update clears it.
void RUVE_TIMING::flag_need_timing_update(bool full) {
    m_need_timing_update = true;
    m_need_full_timing_update = m_need_full_timing_update || full;
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

int RUVE_TIMING::get_figure_of_merit(bool legacy) {
    // INT_MAX is what the caller gets when the object that should answer is missing or the mode is
    // invalid.
    long fom = INT_MAX;
    if (m_timing_mode == RUVE_TIMING_MODE_TOLMA) {
        if (RUVE_CHECK(m_tolma)) fom = m_tolma->get_figure_of_merit();
    } else if (m_timing_mode == RUVE_TIMING_MODE_TDC) {
        // The order of the sources matters. A restored snapshot comes first, even if the caller
        // asks for the legacy value, because the live analyser may describe another netlist state.
        // Then come the legacy value, the host's value, and last the one stored by
        // run_tdc_analysis.
        if (m_timing_snapshot.m_valid) {
            fom = m_timing_snapshot.m_figure_of_merit;
            if (fom == CDB_ILLEGAL_TSM_DELAY) RUVE_INTERNAL_ERROR("figure_of_merit != CDB_ILLEGAL_TSM_DELAY");
        } else if (m_use_legacy_fom || legacy) {
            RUVE_DEBUG.msg(1, "Using LEGACY FOM");
            if (RUVE_CHECK(m_tdc_utility)) fom = m_tdc_utility->get_legacy_figure_of_merit();
        } else if (m_analysis_performed_by_host) {
            RUVE_ENV* ruve_env = m_fsyn_api ? m_fsyn_api->m_ruve_env : nullptr;
            if (RUVE_CHECK(ruve_env)) fom = ruve_env->get_figure_of_merit();
        } else {
            fom = fom_to_long(m_figure_of_merit);
        }
    } else {
        RUVE_INTERNAL_ERROR("Invalid timing mode");
    }
    RUVE_DEBUG.msg(1, "Figure of merit is (FOM= %ld )", fom);
    return static_cast<int>(fom);
}

// Looks up by the canonical form of the term, the same key save_timing_snapshot stores under. A
// missing entry is reported and gives null, which the slack query turns into INT_MAX and the ratio
// query into 1.0.
const RUVE_EDGE_TIMING_DATA* RUVE_TIMING::find_snapshot_entry(CDB_ATOM_ITERM* iterm) const {
    const RUVE_EDGE_TIMING_DATA* entry = m_timing_snapshot.m_edge_timing_data.lookup(RUVE_CANONICAL_ITERM(iterm));
    if (!entry) RUVE_INTERNAL_ERROR("cache_iter != m_timing_snapshot.m_edge_timing_data.end()");
    return entry;
}

// Where no slack can be had, INT_MAX is returned, so the connection looks uncritical and does not
// attract work. Only an invalid mode gives -1.
int RUVE_TIMING::get_slack_of_connection(CDB_ATOM_ITERM* iterm) {
    CDB_ATOM_NODE* atom_node = iterm ? iterm->get_my_node() : nullptr;
    if (!RUVE_CHECK(atom_node)) return INT_MAX;
    switch (m_timing_mode) {
        case RUVE_TIMING_MODE_TOLMA:
            return RUVE_CHECK(m_tolma) ? m_tolma->get_slack_of_connection(iterm) : INT_MAX;
        case RUVE_TIMING_MODE_TDC:
            if (m_timing_snapshot.m_valid) {
                const RUVE_EDGE_TIMING_DATA* entry = find_snapshot_entry(iterm);
                return entry ? entry->m_slack : INT_MAX;
            }
            if (!RUVE_CHECK(m_tdc_utility)) return INT_MAX;
            // The utility answers from the analyser's timing netlist by term:
            // one built over replaced atoms is rebuilt first.
            prepare_tdb_netlist_for_term_lookups();
            // The query names the connection by node, port type and index in the port, not by the
            // term pointer.
            return m_tdc_utility->get_slack_of_connection(atom_node, iterm->get_port_type(),
                                                          iterm->get_unordered_index());
        default:
            RUVE_INTERNAL_ERROR("Invalid timing mode");
            return -1;
    }
}

// Fills in the ratio before any remapping. True means the mode was valid, not that a value was
// found: with the estimator, utility or snapshot entry missing, the ratio stays 1.0 and the result
// is still true.
bool RUVE_TIMING::get_raw_slack_ratio(CDB_ATOM_ITERM* iterm, double* ratio) {
    *ratio = 1.0;
    switch (m_timing_mode) {
        case RUVE_TIMING_MODE_TOLMA:
            if (RUVE_CHECK(m_tolma)) *ratio = m_tolma->get_slack_ratio_of_connection(iterm);
            return true;
        case RUVE_TIMING_MODE_TDC:
            if (m_timing_snapshot.m_valid) {
                const RUVE_EDGE_TIMING_DATA* entry = find_snapshot_entry(iterm);
                if (entry) *ratio = entry->m_slack_ratio;
            } else if (RUVE_CHECK(m_tdc_utility)) {
                prepare_tdb_netlist_for_term_lookups();  // as for the slack
                *ratio = m_tdc_utility->get_slack_ratio_of_term(iterm);
            }
            return true;
        default:
            RUVE_INTERNAL_ERROR("Invalid timing mode");
            *ratio = -1.0;
            return false;
    }
}

// Gives the remapped ratio, the scale to use when comparing connections. For an invalid mode, the
// -1.0 from get_raw_slack_ratio is passed on as it is, outside the normal range of 0 to 1.
double RUVE_TIMING::get_slack_ratio_of_connection(CDB_ATOM_ITERM* iterm) {
    CDB_ATOM_NODE* atom_node = iterm ? iterm->get_my_node() : nullptr;
    if (!RUVE_CHECK(atom_node)) return 1.0;
    double r;
    if (!get_raw_slack_ratio(iterm, &r)) return r;
    return remap_slack_ratio(r, is_pre_placement_flow_running());
}

// Differs from get_slack_ratio_of_connection in two ways: the ratio is neither bent nor clamped,
// and an invalid mode gives 1.0 instead of -1.0.
double RUVE_TIMING::get_raw_slack_ratio_of_connection(CDB_ATOM_ITERM* iterm) {
    CDB_ATOM_NODE* atom_node = iterm ? iterm->get_my_node() : nullptr;
    if (!RUVE_CHECK(atom_node)) return 1.0;
    double r;
    return get_raw_slack_ratio(iterm, &r) ? r : 1.0;
}

namespace {

// The raw ratio as the retiming reads it: bent down before placement, then in
// TDC mode stretched so that ratios below the skew point `x` take the first
// eighth of the range, clamped to [0, 1].
inline double remapped_ratio(double r, bool pre_placement, bool tdc, double x) {
    // A ratio of 0.5 becomes 0.05245 + 0.3909 = 0.44335. Even 1.0 comes out as 0.9916, so before
    // placement an uncritical connection does not quite reach 1.
    if (pre_placement) r = 0.2098 * r * r + 0.7818 * r;
    // Both branches meet at the skew point: r equal to x gives 0.125 from the second one, so the
    // order of two ratios is kept. With x at 0.125 neither branch changes r. The estimator's
    // ratios skip this step.
    if (tdc) {
        if (r < x)
            r = r / x * 0.125;
        else
            r = (r - x) / (1.0 - x) * 0.875 + 0.125;
    }
    if (r < 0.0) return 0.0;
    if (r > 1.0) return 1.0;
    return r;
}

// The utility whose index a reader asks at once: analyser mode without a
// snapshot.  The index answers by term, so the timing netlist is first
// brought over the atoms of now (a restore may have replaced them).
TDC_UTILITY* utility_answering_at_once(RUVE_TIMING* timing) {
    // Null means "take the long way", not an error: it is the answer for another mode, for a valid
    // snapshot and for a missing utility.
    if (!timing || timing->get_timing_mode() != RUVE_TIMING_MODE_TDC) return nullptr;
    if (!timing->get_current_timing_snapshot().m_valid) timing->prepare_tdb_netlist_for_term_lookups();
    // The snapshot is tested again because the line above only prepares the netlist when there is
    // none; a valid snapshot still has to win over the utility.
    return timing->get_current_timing_snapshot().m_valid ? nullptr : timing->m_tdc_utility;
}

}  // namespace

double RUVE_TIMING::remap_slack_ratio(double r, bool pre_placement) const {
    return remapped_ratio(r, pre_placement, m_timing_mode == RUVE_TIMING_MODE_TDC, m_sr_skew_x);
}

// Building a reader can rebuild the timing netlist and run an analysis, so it is best made once
// before a walk and not per term. The pre-placement answer is sampled here to spare the flow test
// on each read, so a reader should not be kept across a change of flow.
RUVE_TIMING::SLACK_RATIO_READER::SLACK_RATIO_READER(RUVE_TIMING* timing)
    : m_timing(timing),
      m_direct(utility_answering_at_once(timing) != nullptr),
      m_pre_placement(timing && timing->is_pre_placement_flow_running()) {}

// A short cut for get_slack_ratio_of_connection: both ways apply the same remapping with the same
// skew point, so it does not matter to the caller which one answered.
double RUVE_TIMING::SLACK_RATIO_READER::get(CDB_ATOM_ITERM* iterm) {
    double raw;
    // The index answers only in TDC mode.
    TDC_UTILITY* utility = direct();
    if (utility && utility->find_current_slack_ratio_of_term(iterm, &raw))
        return remapped_ratio(raw, m_pre_placement, true, m_timing->m_sr_skew_x);
    // Anything else (a term the index does not answer at once, another mode,
    // a snapshot, a missing node to report) goes the whole way.
    return m_timing->get_slack_ratio_of_connection(iterm);
}

// Reads many ratios in one call and, unlike get(), does not fall back to the long way. The array
// must have room for count values.
void RUVE_TIMING::SLACK_RATIO_READER::peek(const TDC_TERM_READ* terms, size_t count, double* ratios) const {
    TDC_UTILITY* utility = direct();
    if (!utility) {
        // NaN marks "not answered", which cannot be confused with a real ratio, since those are
        // clamped to 0 to 1.
        std::fill(ratios, ratios + count, std::numeric_limits<double>::quiet_NaN());
        return;
    }
    utility->peek_current_slack_ratios(terms, count, ratios);
    // NaN stays NaN through the remapping (every comparison with it is false).
    const double skew_x = m_timing->m_sr_skew_x;
    for (size_t i = 0; i < count; ++i) ratios[i] = remapped_ratio(ratios[i], m_pre_placement, true, skew_x);
}

void RUVE_TIMING::SLACK_RATIO_READER::count_index_reads(int count) {
    if (TDC_UTILITY* utility = direct()) utility->count_slack_ratio_reads(count);
}

// Lets the utility index the terms ahead of a walk. Without a directly answering utility it does
// nothing, and the reads still work through get().
void RUVE_TIMING::SLACK_RATIO_READER::prepare_walk(const CDB_ATOM_NETLIST* atoms) {
    if (TDC_UTILITY* utility = direct()) utility->index_terms_of(atoms);
}

void RUVE_TIMING::SLACK_RATIO_READER::prepare_reading_every_term(const CDB_ATOM_NETLIST* atoms) {
    if (TDC_UTILITY* utility = direct()) utility->index_every_term_for_reading(atoms);
}

// The worst fanout decides: ratios of 0.8, 0.3 and 0.6 give 0.3. A null term or one without fanout
// gives 1.0, so it counts as uncritical.
double RUVE_TIMING::get_slack_ratio_of_connection(CDB_ATOM_OTERM* oterm) {
    double smallest = 1.0;
    if (!oterm) return smallest;
    for (CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout()) {
        const double r = get_slack_ratio_of_connection(fanout);
        if (r < smallest) smallest = r;
    }
    return smallest;
}

// Finds, among the other inputs of the same logic cell, the one with the highest slack ratio,
// provided it is above that of the given term. A higher ratio means less critical.
CDB_ATOM_ITERM* RUVE_TIMING::get_related_iterm_with_lower_crit(CDB_ATOM_ITERM* iterm) {
    CDB_ATOM_NODE* node = iterm ? iterm->get_my_node() : nullptr;
    if (!node || !(node->is_lcell_comb() || node->is_lcell())) {
        RUVE_INTERNAL_ERROR("node->is_lcell_comb() || node->is_lcell()");
        return nullptr;
    }
    double best = get_slack_ratio_of_connection(iterm);
    CDB_ATOM_ITERM* found = nullptr;
    for (CDB_ATOM_ITERM* other : node->get_input_terms()) {
        if (!other || other == iterm) continue;
        const double r = get_slack_ratio_of_connection(other);
        // The comparison is strict. With 0.4 for the given term and 0.3, 0.7 and 0.7 for the
        // others, the first 0.7 is returned; if none is above 0.4, the result is null.
        if (r > best) {
            best = r;
            found = other;
        }
    }
    return found;
}

// The guard band depends on the device family and is narrower in the late flow. A family not
// listed, or a missing API (code 0), gets the widest values, 5000 and 10000, which is the cautious
// choice.
int RUVE_TIMING::get_absolute_guardband_slack() {
    const bool late = is_flow_running(LATE_FSYN_FLOW);
    switch (m_fsyn_api ? m_fsyn_api->get_base_family_code() : 0) {
        case 6: case 12: case 13: case 38: case 39: case 43: case 45: case 46:
            return late ? 500 : 2500;
        case 27:
            return late ? 1500 : 2500;
        case 51:
            return late ? 1500 : 5000;
        default:
            return late ? 5000 : 10000;
    }
}

// More than a getter: if the atoms were replaced or some were removed since the last refresh, the
// netlist is brought up to date first. That drops the snapshot and, in TDC mode with a utility,
// runs an analysis. Pointers into the timing netlist taken earlier should not be used after this
// call.
TDB_NETLIST* RUVE_TIMING::get_tdb_netlist() {
    TDC_ACCESSORIES* accessories = tdc_get_accessories();
    const CDB_ATOM_NETLIST* atoms = m_fsyn_api ? m_fsyn_api->get_atom_netlist() : nullptr;
    if (atoms && accessories->is_built_over_other_atoms(atoms))
        rebuild_tdb_netlist_over_current_atoms(true);
    else if (atoms && accessories->has_removals_since_refresh(atoms))
        rebuild_tdb_netlist_over_current_atoms(false);
    return accessories->get_tdb_netlist();
}

// Lighter than get_tdb_netlist: it reacts only to replaced atoms, where lookups by term would meet
// a netlist built over other objects. Mere removals do not trigger a rebuild here, so slack
// queries between edits stay cheap.
void RUVE_TIMING::prepare_tdb_netlist_for_term_lookups() {
    TDC_ACCESSORIES* accessories = tdc_get_accessories();
    const CDB_ATOM_NETLIST* atoms = m_fsyn_api ? m_fsyn_api->get_atom_netlist() : nullptr;
    if (atoms && accessories->is_built_over_other_atoms(atoms)) rebuild_tdb_netlist_over_current_atoms(true);
}

// Expects the caller to have found the netlist out of date; the argument tells whether all atoms
// were replaced or some only removed. The snapshot is dropped at the start because it may hold
// entries for terms that are gone.
void RUVE_TIMING::rebuild_tdb_netlist_over_current_atoms(bool replaced) {
    RUVE_DEBUG.msg(1, replaced ? "The timing netlist was built over atoms replaced since: rebuilding it"
                               : "Atoms or terms left the netlist since the timing netlist was refreshed: "
                                 "refreshing it");
    TDC_ACCESSORIES* accessories = tdc_get_accessories();
    invalidate_current_timing_snapshot();
    RUVE_ENV* env = m_fsyn_api ? m_fsyn_api->m_ruve_env : nullptr;
    if (env) {
        // Replaced atoms are all new to it; after removals the analyser
        // finds the atoms that changed itself.  The marks stay for the
        // engine's own next refresh.
        if (replaced) env->taint_all();
        env->init_tdc_utility(this, false, false, replaced, true, true, true);
    }
    const CDB_ATOM_NETLIST* atoms = m_fsyn_api ? m_fsyn_api->get_atom_netlist() : nullptr;
    // The same two tests that led here are asked again. This also prevents endless recursion: the
    // analysis below may call get_tdb_netlist, which would come straight back if the netlist were
    // still out of date.
    if (!env || accessories->is_built_over_other_atoms(atoms) || accessories->has_removals_since_refresh(atoms)) {
        // Nothing brought it up to the atoms of now: nobody may read it.
        accessories->drop_tdb_netlist();
        RUVE_INTERNAL_ERROR("timing netlist rebuilt over the atoms of now");
        return;
    }
    // The rebuilt netlist carries delays but no slacks yet.
    if (m_timing_mode == RUVE_TIMING_MODE_TDC && m_tdc_utility) perform_timing_analysis();
}

// To be called when an input term goes away. The delays are keyed by the term's address, so an
// entry left behind could be taken for that of a later term allocated at the same place.
void RUVE_TIMING::forget_input_term(CDB_ATOM_ITERM* iterm) {
    if (iterm && !m_ba_delays.empty()) m_ba_delays.erase(iterm);
}

// The edge table is made on first use and then kept by the timing netlist, which owns it. The
// result is null if there is no netlist or the table could not be created.
std::vector<TDB_EDGE*>* RUVE_TIMING::get_tdb_edge_table(TDB_NETLIST* tdb_netlist) {
    if (!RUVE_CHECK(tdb_netlist)) return nullptr;
    std::vector<TDB_EDGE*>* edges = tdb_netlist->get_vec_of_edges();
    if (!edges) {
        RUVE_DEBUG.msg(100, "Recreating the TDB_NETLIST vector of edges.");
        tdb_netlist->create_vec_of_edges();
        edges = tdb_netlist->get_vec_of_edges();
        if (!edges) RUVE_INTERNAL_ERROR("tdb_vec_of_edges != NULL");
    }
    return edges;
}

// A new table is put in place instead of emptying the old one, because copies on the stack may
// share the old one and have to keep their entries.
void RUVE_TIMING::cleanup() {
    m_flat_adjustment_factors.reset();
    m_adjustment_factors = std::make_shared<ADJUSTMENT_FACTORS>(ADJUSTMENT_FACTOR_BUCKETS);
    m_ba_delays.clear();
}

void RUVE_TIMING::set_retiming_lb_params(double a, double b, double c) {
    m_retiming_lb_params[0] = a;
    m_retiming_lb_params[1] = b;
    m_retiming_lb_params[2] = c;
}

// ---------------------------------------------------------------------------
// Snapshots
// ---------------------------------------------------------------------------

void RUVE_TIMING::invalidate_current_timing_snapshot() {
    if (!m_timing_snapshot.m_valid) return;
    RUVE_DEBUG.msg(1, "Invalidating current timing snapshot");
    m_timing_snapshot.clear();
}

// Adds exactly one entry to the stack, and its position is the id that restore and discard take.
// The current snapshot is not touched: queries keep reading live data until
// restore_timing_snapshot makes a saved one current.
void RUVE_TIMING::save_timing_snapshot() {
    VTL_PROFILER profile("RUVE", "RUVE_TIMING::save_timing_snapshot", __LINE__, true);
    // While a restored snapshot is current, it is what the TDC queries answer from, so it is
    // copied as it stands instead of reading the live analyser. The stack still grows by one,
    // which keeps the ids in step with the number of saves.
    if (m_timing_snapshot.m_valid) {
        m_timing_snapshot_vstack.push_back(m_timing_snapshot);
        RUVE_DEBUG.msg(1, "Re-saved existing timing snapshot snapshot @ %d",
                       static_cast<int>(m_timing_snapshot_vstack.size()) - 1);
        return;
    }
    m_timing_snapshot_vstack.emplace_back();
    const int index = static_cast<int>(m_timing_snapshot_vstack.size()) - 1;
    RUVE_DEBUG.msg(1, "Creating timing snapshot @ %d", index);
    RUVE_TIMING_SNAPSHOT& top = m_timing_snapshot_vstack.back();
    CDB_ATOM_NETLIST* atom_netlist = m_fsyn_api ? m_fsyn_api->get_atom_netlist() : nullptr;
    if (!atom_netlist) {
        RUVE_INTERNAL_ERROR("atom_netlist != NULL");
    } else if (RUVE_CHECK(m_tdc_utility)) {
        // The slacks below are looked up by the terms of now.
        prepare_tdb_netlist_for_term_lookups();
        for (auto it = atom_netlist->begin_node_list(); it != atom_netlist->end_node_list(); ++it) {
            CDB_ATOM_NODE* atom = *it;
            for (CDB_ATOM_ITERM* iterm : atom->get_input_terms()) {
                if (!iterm) continue;
                const RUVE_CANONICAL_ITERM key(iterm);
                // Different terms can have the same canonical key. The first one seen fills the
                // entry and the rest are skipped, which saves two queries to the utility.
                if (top.m_edge_timing_data.exists(key)) continue;
                const int usage = static_cast<int>(iterm->get_any_usage_as());
                const int index_in_port = static_cast<int>(iterm->get_unordered_index());
                RUVE_EDGE_TIMING_DATA data;
                data.m_slack = m_tdc_utility->get_slack_of_connection(atom, usage, index_in_port);
                // The ratio is stored without remapping. get_slack_ratio_of_connection bends it
                // when it is read, so a snapshot restored in another flow is remapped for that
                // flow.
                data.m_slack_ratio = m_tdc_utility->get_slack_ratio_of_connection(atom, usage, index_in_port);
                top.m_edge_timing_data.insert(key, data);
            }
        }
    }
    // The queries below may grow the stack's storage: fill through the index.
    const int fom = get_figure_of_merit(false);
    int avg = CDB_ILLEGAL_TSM_DELAY;
    int comb_avg = CDB_ILLEGAL_TSM_DELAY;
    get_annotated_ic_delays(&avg, &comb_avg);
    RUVE_TIMING_SNAPSHOT& filled = m_timing_snapshot_vstack[static_cast<size_t>(index)];
    filled.m_figure_of_merit = fom;
    filled.m_avg_ic_delay = avg;
    filled.m_comb_avg_ic_delay = comb_avg;
    filled.m_valid = true;
    RUVE_DEBUG.msg(1, "Created timing snapshot @ %d (%d iterms)", index,
                   static_cast<int>(filled.m_edge_timing_data.size()));
}

// Makes a copy of a saved snapshot current; the stack entry stays and can be restored again. The
// atom netlist should already be back in the state the snapshot was taken from, since each of its
// input terms is checked against the entries.
void RUVE_TIMING::restore_timing_snapshot(int id) {
    VTL_PROFILER profile("RUVE", "RUVE_TIMING::restore_timing_snapshot", __LINE__, true);
    if (id < 0 || id >= static_cast<int>(m_timing_snapshot_vstack.size())) {
        RUVE_INTERNAL_ERROR("id < (int) m_timing_snapshot_vstack.size()");
        return;
    }
    RUVE_DEBUG.msg(1, "Restoring timing snapshot @ %d", id);
    m_timing_snapshot = m_timing_snapshot_vstack[static_cast<size_t>(id)];
    if (!m_timing_snapshot.m_valid) RUVE_INTERNAL_ERROR("m_timing_snapshot.m_valid");
    // The result is dropped: the call is made for its log message and, in TDC mode, for its check
    // that the snapshot holds a legal figure of merit.
    get_figure_of_merit(false);
    CDB_ATOM_NETLIST* atom_netlist = m_fsyn_api ? m_fsyn_api->get_atom_netlist() : nullptr;
    if (!atom_netlist) {
        RUVE_INTERNAL_ERROR("atom_netlist != NULL");
    } else {
        // Only a check, whose results are not used: find_snapshot_entry reports each input term
        // the snapshot does not know, here at the restore and not at some later query.
        for (auto it = atom_netlist->begin_node_list(); it != atom_netlist->end_node_list(); ++it)
            for (CDB_ATOM_ITERM* iterm : (*it)->get_input_terms())
                if (iterm) find_snapshot_entry(iterm);
    }
    RUVE_DEBUG.msg(1, "Restored timing snapshot @ %d (%d iterms)", id,
                   static_cast<int>(m_timing_snapshot.m_edge_timing_data.size()));
}

// Empties the entry but leaves it in the stack, so the ids of later snapshots do not shift. The id
// stays in range, but restoring it reports an internal error because the entry is no longer valid.
void RUVE_TIMING::discard_timing_snapshot(int id) {
    if (id < 0 || id >= static_cast<int>(m_timing_snapshot_vstack.size())) {
        RUVE_INTERNAL_ERROR("id < (int) m_timing_snapshot_vstack.size()");
        return;
    }
    m_timing_snapshot_vstack[static_cast<size_t>(id)].clear();
    RUVE_DEBUG.msg(1, "Discarding edge timing data @ %d", id);
}

// Ids start again from 0 after this. A snapshot already made current by a restore is a copy and
// stays in force.
void RUVE_TIMING::discard_all_timing_snapshots() {
    RUVE_DEBUG.msg(1, "Discarding all timing snapshots");
    m_timing_snapshot_vstack.clear();
}

// ---------------------------------------------------------------------------
// Adjustment-factor copies of the netlist states
// ---------------------------------------------------------------------------

void RUVE_TIMING::push_adjustment_factors_copy() {
    // A table handed out for changes may still be changed through the
    // reference its holder kept: the copy is then taken now, as it stands.
    if (m_adjustment_factors->handed_out)
        m_adjustment_factors_stack.push_back(std::make_shared<ADJUSTMENT_FACTORS>(*m_adjustment_factors));
    else
        m_adjustment_factors_stack.push_back(m_adjustment_factors);
}

// Gives out the live table for changes. The reference should not be kept across cleanup() or a
// restore, since both put another table in its place.
RUVE_ADJUSTMENT_FACTOR_TABLE& RUVE_TIMING::get_adjustment_factors() {
    m_flat_adjustment_factors.reset();
    // Copy on write: after a push that shared the table, the count is 2, so the live side gets its
    // own copy here and the saved state keeps its entries. If nobody shares it, no copy is made.
    if (m_adjustment_factors.use_count() > 1)
        m_adjustment_factors = std::make_shared<ADJUSTMENT_FACTORS>(*m_adjustment_factors);
    m_adjustment_factors->handed_out = true;
    return m_adjustment_factors->table;
}

// Frees the entries of one saved state without moving the others, so their positions stay valid. A
// position out of range is ignored.
void RUVE_TIMING::release_adjustment_factors_copy(int position) {
    if (position < 0 || position >= static_cast<int>(m_adjustment_factors_stack.size())) return;
    // An empty table in its place: the copy's share of the entries goes.
    m_adjustment_factors_stack[static_cast<size_t>(position)] =
        std::make_shared<ADJUSTMENT_FACTORS>(ADJUSTMENT_FACTOR_BUCKETS);
}

// Shares the saved table instead of copying it. The stack entry remains, so the same position can
// be restored again, and the next get_adjustment_factors() makes a private copy before anything is
// changed. False means the position does not exist and the live table is unchanged.
bool RUVE_TIMING::restore_adjustment_factors_copy(int position) {
    if (position < 0 || position >= static_cast<int>(m_adjustment_factors_stack.size())) return false;
    m_adjustment_factors = m_adjustment_factors_stack[static_cast<size_t>(position)];
    return true;
}
