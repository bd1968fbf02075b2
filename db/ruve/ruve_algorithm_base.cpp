/*
 * Runs a netlist optimization algorithm as a bounded hill climb over saved netlist states.
 * Parameters parsed from a KEY=VALUE string are read in the constructor, and init_algo and
 * start_pass then fill in defaults. work calls start_run, run_passes and end_run in that order
 * around one WORK_RUN; an iteration edits through do_iter, refreshes the timing and saves the
 * netlist if its figure of merit improved enough. A rejected state stays live until end_pass goes
 * back to the best one. m_init_netlist and m_curr_best_netlist begin as the same snapshot id, and
 * their equality later tells that nothing better was saved.
 */
#include "db/ruve/ruve_algorithm_base.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_family_factory.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_log.h"
#include "db/ruve/ruve_msgs.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_netlist_sweeper.h"
#include "db/ruve/ruve_opt_skew.h"
#include "db/ruve/ruve_parameter_keys.h"
#include "db/ruve/ruve_region_map.h"
#include "db/ruve/ruve_timing.h"
#include "db/ruve/ruve_zorvath.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/gen/gen.h"
#include "suite/mem/mem.h"

// ---------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------

void RUVE_ALGORITHM_PARAMETERS::set_parameter_value(const std::string& key, const std::string& value) {
    // emplace leaves an existing entry alone, so the first of several equal keys wins: NP=1:NP=2
    // keeps 1.
    m_parameters.emplace(key, value);
}

// An absent key and a key with an empty value both give an empty string, so a caller cannot tell
// them apart.
std::string RUVE_ALGORITHM_PARAMETERS::get_parameter_value(const std::string& key) const {
    auto it = m_parameters.find(key);
    return it == m_parameters.end() ? std::string() : it->second;
}

// Cuts blanks at both ends only; inner blanks and tabs stay. Text made of nothing but blanks gives
// an empty string.
std::string RUVE_ALGORITHM_PARAMETERS::trim_spaces(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// Replaces the earlier parameters with the pairs in the text and returns how many pairs were read,
// duplicates included. For "NP=2: NI = 5" the first pair ends at the colon, the second key " NI "
// is trimmed to "NI", and the result is 2. Text without '=' clears the parameters and gives 0.
int RUVE_ALGORITHM_PARAMETERS::read_parameters_from_string(const std::string& text) {
    m_parameters.clear();
    int count = 0;
    size_t start = 0;
    size_t eq = text.find('=');
    while (eq != std::string::npos) {
        const std::string key = text.substr(start, eq - start);
        // The value runs to the first colon after '=', so it may hold another '=' but no colon:
        // A=B=C gives A the value B=C.
        const size_t colon = text.find(':', eq);
        const std::string value =
            colon == std::string::npos ? text.substr(eq + 1) : text.substr(eq + 1, colon - eq - 1);
        set_parameter_value(trim_spaces(key), trim_spaces(value));
        ++count;
        if (colon == std::string::npos) break;
        start = colon + 1;
        // The search skips a piece that has no '=', but start does not move, so that piece joins
        // the next key: X=1:A:B=2 gives the key A:B.
        eq = text.find('=', colon);
    }
    return count;
}

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

int RUVE_ALGORITHM_BASE::m_algo_id = 0;

// Rounds a figure to int for messages: 2.5 becomes 3, NaN becomes 0. The clamp comes before the
// cast because converting a double outside the range of int is undefined.
int ruve_round_fom(double value) {
    if (std::isnan(value)) return 0;
    double rounded = std::trunc(value + 0.5);
    if (rounded > 2147483647.0) rounded = 2147483647.0;
    if (rounded < -2147483647.0) rounded = -2147483647.0;
    return static_cast<int>(rounded);
}

namespace {

const char* const STAR_LINE = "************************************************";
// The figure the timing layer reports when it has no valid data; it is the largest int, so
// differences of figures are taken in double.
const int NO_VALID_TIMING_FOM = 2147483647;

// Selects the families for which run_iteration prepares the LUT RAM locations before do_iter and
// frees them afterwards.
bool is_vexan_style_family(int family) { return family == 38 || family == 43 || family == 45 || family == 46; }

}  // namespace

// The -1 initial values mean "not given" and let later steps recognise what the parameter string
// left open. The services must be fetched before the parameters are read, because SRT_PER is
// turned into a threshold from the netlist and its timing.
RUVE_ALGORITHM_BASE::RUVE_ALGORITHM_BASE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : m_api(api),
      m_cdb_interface(nullptr),
      m_netlist(nullptr),
      m_parameters(parameters),
      m_behavior(),
      m_slack_ratio_threshold(-1.0),
      m_slack_ratio_threshold_percent(-1.0),
      m_effort(1.0f),
      m_reg_pack(false),
      m_pass(0),
      m_iter(0),
      m_timing(nullptr),
      m_enable_ite(false),
      m_use_new_timing_flow(false),
      m_num_passes(-1),
      m_icp_at_end(-1),
      m_fom_to_accept(-1.0),
      m_restore_netlist(-1),
      m_enable_timing_snapshots(false),
      m_num_iterations(-1),
      m_hill_climb_iterations(-1),
      m_hill_climb_cut(-1),
      m_init_netlist(-1),
      m_init_fom(0.0),
      m_curr_best_netlist(-1),
      m_best_fom(0.0) {
    // 1. The API's services.
    m_cdb_interface = api ? api->m_fsyn_cdb_interface : nullptr;
    if (!m_cdb_interface) RUVE_INTERNAL_ERROR("m_fsyn_cdb_interface");
    m_netlist = api ? api->get_atom_netlist() : nullptr;

    // 2. The timing layer.
    m_timing = api ? api->m_fsyn_timing : nullptr;
    if (!m_timing) RUVE_INTERNAL_ERROR("m_fsyn_timing");

    // 3. The host's figure of merit (no valid timing is only traced).
    if (m_timing) {
        const int fom = m_timing->get_figure_of_merit(false);
        // The derived part of the object does not exist yet during this constructor, so a virtual
        // call could not give the real algorithm's name.
        if (fom == NO_VALID_TIMING_FOM)
            RUVE_DEBUG.msg(0, "Warning: FSYN Algorithm %s does not see valid timing data -- FOM %f", "UNKNOWN_ALGO",
                           static_cast<double>(fom));
    }

    // 4. The common parameters (an empty value counts as absent).
    const RUVE_PARAMETER_READER keys("*", m_parameters);
    keys.read("NP", &m_num_passes);
    keys.read("NI", &m_num_iterations);
    int flag = m_icp_at_end;
    // Only 1 counts as yes, so ICP_AT_END=2 is stored as 0. An absent key leaves the -1 in place
    // for init_algo.
    if (keys.read("ICP_AT_END", &flag)) m_icp_at_end = flag == 1 ? 1 : 0;
    // The word SMALL_DOUBLE stands for a margin of 1e-10: at an old figure of 100 a tie is then
    // refused, where a margin of 0 would accept it.
    const std::string fom = keys.raw("FOM");
    if (fom.find("SMALL_DOUBLE") != std::string::npos)
        m_fom_to_accept = 1e-10;
    else
        keys.read("FOM", &m_fom_to_accept);
    flag = m_restore_netlist;
    if (keys.read("RESTORE_NETLIST", &flag)) m_restore_netlist = flag == 1 ? 1 : 0;
    keys.read("HCI", &m_hill_climb_iterations);
    keys.read("HC_CUT", &m_hill_climb_cut);
    keys.read("SRT_PER", &m_slack_ratio_threshold_percent);
    RUVE_DEBUG.msg(2, "slack_ratio_threshold_percent: %f", m_slack_ratio_threshold_percent);
    // An explicit SRT wins over SRT_PER. The latter is used as a fraction in spite of its name:
    // 0.1 picks the ratio a tenth of the way up the sorted list.
    if (!keys.read("SRT", &m_slack_ratio_threshold) && m_slack_ratio_threshold_percent != -1.0)
        m_slack_ratio_threshold = calculate_slack_ratio_threshold(m_slack_ratio_threshold_percent);
    // Whatever the reader returns is stored, key present or not, so the 1.0f of the initialiser
    // does not act as the default.
    m_effort = static_cast<float>(keys.real("EFFORT"));
    RUVE_DEBUG.msg(1, "Parameter EFFORT=%f", static_cast<double>(m_effort));
    m_reg_pack = keys.flag("REG_PACK");

    // 5. Switches.
    m_enable_ite = cfg_is_on("fsyn_enable_ite");
    m_use_new_timing_flow = cfg_is_on("fsyn_use_new_timing_flow");
    m_enable_timing_snapshots = cfg_is_on("fsyn_enable_timing_snapshots");
}

RUVE_ALGORITHM_BASE::~RUVE_ALGORITHM_BASE() = default;

// ---------------------------------------------------------------------------
// Base behaviour of the hooks
// ---------------------------------------------------------------------------

void RUVE_ALGORITHM_BASE::init_iteration_for_local_optimization() {
    ruve_msg_debug(
        "Warning - init_iteration_for_local_optimization() is not defined for this algorithm (see default virtual "
        "function in ruve_expert_sys)");
}

void RUVE_ALGORITHM_BASE::fini_iteration_for_local_optimization() {
    ruve_msg_debug(
        "Warning - fini_iteration_for_local_optimization() is not defined for this algorithm (see default virtual "
        "function in ruve_expert_sys)");
}

// The default has no candidate to offer and returns null, so code that calls this on an arbitrary
// algorithm has to expect null.
RUVE_BASE_OPTIMIZATION_INFO* RUVE_ALGORITHM_BASE::evaluate_local_optimization(CDB_ATOM_ITERM*) {
    ruve_msg_debug(
        "Warning - evaluate_local_optimization() is not defined for this algorithm (see default virtual function in "
        "ruve_expert_sys)");
    return nullptr;
}

// The default ignores its arguments, changes nothing and reports zero.
int RUVE_ALGORITHM_BASE::perform_local_optimization(CDB_ATOM_ITERM*, RUVE_BASE_OPTIMIZATION_INFO*, std::set<int>*) {
    ruve_msg_debug(
        "Warning - perform_local_optimization() is not defined for this algorithm (see default virtual function in "
        "ruve_expert_sys)");
    return 0;
}

// The default releases nothing; the info passed in is left as it was.
void RUVE_ALGORITHM_BASE::cleanup_local_optimization(RUVE_BASE_OPTIMIZATION_INFO*) {
    ruve_msg_debug(
        "Warning - cleanup_local_optimization() is not defined for this algorithm (see default virtual function in "
        "ruve_expert_sys)");
}

std::string RUVE_ALGORITHM_BASE::get_shortname() { return "UNKNOWN_ALGO"; }

// User messages carry this name, while debug output, profile sections and dump names use the short
// name. Without an override the two are equal.
std::string RUVE_ALGORITHM_BASE::get_gui_name() { return get_shortname(); }

// With a row, the key table decides. Without one, the fixed values below overwrite what the
// constructor read, so NP=3 in the parameter string still ends as one pass unless the algorithm
// overrides this method.
void RUVE_ALGORITHM_BASE::init_algo(int& np, e_ALGO_BOOL& icp_at_end, double& fom, e_ALGO_BOOL& restore_netlist) {
    if (key_defaults_row()) {
        fill_common_key_defaults(np, icp_at_end, fom, restore_netlist);
        return;
    }
    np = 1;
    icp_at_end = 1;
    fom = 0.0;
    restore_netlist = 1;
}

// Null means that the algorithm has no row in the key table; init_algo then uses its fixed values
// and start_pass skips the table.
const char* RUVE_ALGORITHM_BASE::key_defaults_row() { return nullptr; }

// A call without a row is reported and leaves the four arguments unchanged. init_algo tests the
// row first, so that branch concerns other callers.
void RUVE_ALGORITHM_BASE::fill_common_key_defaults(int& np, e_ALGO_BOOL& icp_at_end, double& fom,
                                                   e_ALGO_BOOL& restore_netlist) {
    const char* row = key_defaults_row();
    if (!row) {
        RUVE_INTERNAL_ERROR("no row of the common keys' defaults for this algorithm");
        return;
    }
    ruve_fill_common_key_defaults(row, np, icp_at_end, fom, restore_netlist);
}

// NI, HCI and SRT are filled from the key table before init_pass: an
// algorithm's init_pass does its own setup only.
void RUVE_ALGORITHM_BASE::init_pass(int, int&, int&) {}

// The table's defaults go in before init_pass, so an override sees the filled values and has the
// last word on NI and HCI. Those two are the pass's own copies, whereas the slack-ratio threshold
// is the member itself. Without an API the family is taken as 0.
void RUVE_ALGORITHM_BASE::start_pass(int pass, int& ni, int& hci) {
    if (const char* row = key_defaults_row())
        ruve_fill_pass_key_defaults(row, m_parameters, m_api ? m_api->get_base_family_code() : 0, pass, ni, hci,
                                    m_slack_ratio_threshold);
    init_pass(pass, ni, hci);
}

// An override returns the number of operations it made. Zero ends the pass with no refresh or
// comparison; another value leads on to refresh_after_iteration.
int RUVE_ALGORITHM_BASE::do_iter() {
    RUVE_INTERNAL_ERROR(
        "do_iter () is not implemented by this algorithm. (see default virtual function in fsyn_algorithm_base)");
    return -1;
}

// Runs after end_pass, so an override sees the netlist as it is after any restore.
void RUVE_ALGORITHM_BASE::fini_pass() {}

// Called by end_run, before fini_algo, when result_kept says that the run's edits did not survive.
void RUVE_ALGORITHM_BASE::result_undone() {}

void RUVE_ALGORITHM_BASE::fini_algo() {}

// True makes end_run report a slack or area gain; false gives the short end message.
bool RUVE_ALGORITHM_BASE::print_estimated_improvement() { return true; }

// True stops the climb: it is asked before each pass, after each iteration that made operations,
// and in end_pass when more passes would follow.
bool RUVE_ALGORITHM_BASE::is_current_fom_close_to_optimal() { return false; }

// Asked by start_run only in the new timing flow during an early flow, and it counts only if
// fsyn_enable_ite is on.
bool RUVE_ALGORITHM_BASE::use_incremental_timing_estimation() { return false; }

// ---------------------------------------------------------------------------
// Figure of merit and slack-ratio threshold
// ---------------------------------------------------------------------------

double RUVE_ALGORITHM_BASE::evaluate_netlist() {
    // The result is the host's figure plus up to 50 points that reward moving near-critical
    // connections away from zero slack ratio. It separates netlists that the host's figure alone
    // rates equal.
    double sum = 0.0;
    // Starting at 1 avoids a division by zero when no connection qualifies, and damps the average
    // when few do.
    int count = 1;
    if (!m_timing || !m_netlist) return 0.0;
    for (auto it = m_netlist->begin_node_list(); it != m_netlist->end_node_list(); ++it) {
        for (CDB_ATOM_ITERM* iterm : (*it)->get_input_terms()) {
            if (!iterm) continue;
            const double r = m_timing->get_slack_ratio_of_connection(iterm);
            if (r <= 0.25) {
                // The term is 0 at r = 0, about 0.79 at 0.1 and about 0.99 at 0.25, so the gain is
                // steepest near zero. A negative ratio is punished much harder: r = -0.1 gives
                // about -3.2.
                sum += 1.0 - std::pow(1.0 - r, 15);
                ++count;
            }
        }
    }
    // With a host figure of -200 and a single qualifying connection at r = 0.1, this is -200 + 50
    // * 0.79 / 2, or about -180.
    return static_cast<double>(m_timing->get_figure_of_merit(false)) + 50.0 * sum / count;
}

// Collects the slack ratios of the connected inputs of logic cells and flip-flops and returns the
// one at the given fraction of the ascending order. With 10 ratios and a fraction of 0.25,
// floor(2.5) = 2 selects the third smallest.
double RUVE_ALGORITHM_BASE::calculate_slack_ratio_threshold(double fraction) {
    std::vector<double> ratios;
    RUVE_NET_UTIL* net_util = m_api ? m_api->m_fsyn_net_util : nullptr;
    if (m_timing && m_netlist) {
        // m_api needs no test here, since the constructor takes m_netlist from it and a non-null
        // netlist implies an API.
        const bool kesmin = m_api->get_base_family_code() == 51;
        for (auto it = m_netlist->begin_node_list(); it != m_netlist->end_node_list(); ++it) {
            CDB_ATOM_NODE* node = *it;
            const bool lcell = (kesmin && node->is_ksm_lcell()) || node->is_lcell_comb();
            // Flip-flops are recognised through the net utility; without it only the logic cells
            // contribute.
            if (!lcell && !(net_util && net_util->is_ff(node))) continue;
            for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
                if (iterm && iterm->is_connected()) ratios.push_back(m_timing->get_slack_ratio_of_connection(iterm));
        }
    }
    // No value: "not given".  The position is kept inside the values, so a
    // fraction of 1 or more gives the largest and a negative one the smallest.
    if (ratios.empty()) return -1.0;
    const double n = static_cast<double>(ratios.size());
    // The position stays a double until it has been compared with both ends, because casting a
    // negative or too large value to size_t would be undefined.
    const double position = std::floor(fraction * n);
    size_t index = 0;
    if (position >= n)
        index = ratios.size() - 1;
    else if (position > 0.0)
        index = static_cast<size_t>(position);
    // The value a full ascending sort would put at the index.
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(index), ratios.end());
    return ratios[index];
}

// The comparison includes equality: with a margin of 0 a tie counts as better, and with a margin
// of 5 an old figure of 100 needs 105. NaN on either side is refused, so an unusable figure cannot
// replace a saved state.
bool RUVE_ALGORITHM_BASE::new_fom_is_better_than_old(double new_fom, double old_fom) {
    if (std::isnan(new_fom) || std::isnan(old_fom)) return false;
    return new_fom >= old_fom + m_fom_to_accept;
}

// ---------------------------------------------------------------------------
// Driver steps
// ---------------------------------------------------------------------------

void RUVE_ALGORITHM_BASE::post_user_message(MSG_I* message) {
    // Takes ownership: the message is deleted here whether it was posted or not, so callers pass a
    // fresh one and must not touch it again. In a flat flow it is dropped silently.
    if (!message) return;
    RUVE_EXPERT* expert = m_api ? m_api->get_fsyn_expert() : nullptr;
    if (!(expert && expert->is_fsyn_running_on_a_flat_flow())) message->post();
    mem_delete_wrapper(message);
}

// Brings timing, and on request placement, up to date with the edited netlist. False means
// failure, also when there is no API, and callers must not rely on the figures after that.
bool RUVE_ALGORITHM_BASE::refresh(bool do_icp, bool do_post_icp, float effort, bool end_of_flow,
                                  bool use_routing_estimate, bool reg_pack) {
    if (!m_api) return false;
    return m_api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(
        do_icp, do_post_icp, effort, end_of_flow, use_routing_estimate, reg_pack);
}

// Has to run before the first edit, since this snapshot is what a failed run falls back to. It
// serves as both the initial and the best state until an iteration is accepted.
void RUVE_ALGORITHM_BASE::init_and_save_netlist() {
    m_curr_best_netlist = m_api ? m_api->save_netlist() : -1;
    if (m_curr_best_netlist < 0) RUVE_INTERNAL_ERROR("m_curr_best_netlist >= 0");
    m_init_netlist = m_curr_best_netlist;
    m_init_fom = evaluate_netlist();
    m_best_fom = m_init_fom;
    RUVE_DEBUG.msg(1, "Initial FOM = %f", m_init_fom);
    RUVE_DEBUG.msg(1, "Current netlist saved at %d", m_curr_best_netlist);
}

// Expects timing that matches the live netlist. On success the live netlist becomes the best
// state; on refusal it is left as it is, and going back is up to end_pass.
bool RUVE_ALGORITHM_BASE::save_netlist_if_better() {
    const double fom = evaluate_netlist();
    RUVE_DEBUG.msg(1, "Current FOM = %f", fom);
    // Recorded even when the margin is missed, because end_run reports this figure if no iteration
    // is accepted.
    if (!std::isnan(fom) && fom > m_best_seen_fom) m_best_seen_fom = fom;
    if (!new_fom_is_better_than_old(fom, m_best_fom)) return false;
    m_accepted_any = true;
    m_best_fom = fom;
    // Only a best state of our own is dropped; the initial snapshot must survive because
    // decide_result may still restore it.
    if (m_curr_best_netlist != m_init_netlist) m_api->discard_netlist(m_curr_best_netlist);
    m_curr_best_netlist = m_api->save_netlist();
    if (m_curr_best_netlist <= 0) RUVE_INTERNAL_ERROR("m_curr_best_netlist > 0");
    return true;
}

// Creates the family's sweeper for this one call and deletes it afterwards. It may change the
// netlist, so refresh_after_iteration runs it before the timing analysis.
void RUVE_ALGORITHM_BASE::run_netlist_sweeper() {
    GEN_PROFILE_BINS::open("RUVE", "Netlist sweeper");
    RUVE_NETLIST_SWEEPER* sweeper = RUVE_FAMILY_FACTORY::create_netlist_sweeper(m_api);
    if (!sweeper) {
        RUVE_INTERNAL_ERROR("netlist_sweeper");
    } else {
        sweeper->run();
        mem_delete_wrapper(sweeper);
    }
    if (m_api) m_api->fsyn_debug_checkpoint(__FILE__, __LINE__, true);
    GEN_PROFILE_BINS::close("RUVE", "Netlist sweeper");
}

void RUVE_ALGORITHM_BASE::finalize() {
    RUVE_DEBUG.msg(1, "***************** %s Summary *******************", get_shortname().c_str());
    RUVE_DEBUG.msg(1, "Initial FOM    = %f", m_init_fom);
    RUVE_DEBUG.msg(1, "Final best FOM = %f", m_best_fom);
    RUVE_DEBUG.msg(1, "***************************************************");
}

// An unknown timing mode is reported as an internal error, but the mode itself is not corrected.
void RUVE_ALGORITHM_BASE::print_behavior() {
    RUVE_DEBUG.msg(1, "Behaviors:");
    switch (m_behavior.timing_mode) {
        case 0: RUVE_DEBUG.msg(1, "   timing_mode = %s", "TDC"); break;
        case 1: RUVE_DEBUG.msg(1, "   timing_mode = %s", "TOLMA"); break;
        case -1: RUVE_DEBUG.msg(1, "   timing_mode = %s", "DEFAULT"); break;
        default: RUVE_INTERNAL_ERROR("Invalid timing mode"); break;
    }
    RUVE_DEBUG.msg(1, "   xicp_modify_dest_node_on_modify_edge = %d", m_behavior.xicp_modify_dest_node_on_modify_edge);
    RUVE_DEBUG.msg(1, "   xicp_run_init_virtual_icp_tan = %d", m_behavior.xicp_run_init_virtual_icp_tan);
}

// ---------------------------------------------------------------------------
// work: the start of the run, the passes and their iterations, the end of
// each pass with the decision after the last, and the end of the run
// ---------------------------------------------------------------------------

// What the steps of one run of work share.
struct RUVE_ALGORITHM_BASE::WORK_RUN {
    // Members are initialised in the order of their declaration: name and the section texts are
    // built from shortname, which must therefore stay declared before them.
    WORK_RUN(std::string short_name, std::string gui, RUVE_API* run_api)
        : shortname(std::move(short_name)),
          gui_name(std::move(gui)),
          name(shortname.c_str()),
          pass_section(shortname + " pass"),
          iteration_section(shortname + " iteration"),
          api(run_api),
          expert(run_api ? run_api->get_fsyn_expert() : nullptr),
          family(run_api ? run_api->get_base_family_code() : 0) {}
    // A copy's name would still point into the shortname of the object it came from, so copying is
    // ruled out.
    WORK_RUN(const WORK_RUN&) = delete;
    WORK_RUN& operator=(const WORK_RUN&) = delete;

    // Without an expert no flow counts as running, which leaves flow_tag at LATE.
    bool running(e_fsyn_flow flow) const { return expert && expert->is_fsyn_running(flow); }
    bool debug_stopped() const { return api && api->fsyn_debug_stopped(); }
    void check_bp_info() const {
        if (api && !api->check_bp_info()) RUVE_INTERNAL_ERROR("m_fsyn_api->check_bp_info()");
    }

    const std::string shortname;
    const std::string gui_name;
    const char* const name;  // shortname's text
    const std::string pass_section;
    const std::string iteration_section;
    RUVE_API* const api;
    RUVE_EXPERT* const expert;
    const int family;
    const char* flow_tag = "LATE";  // the running flow, in the netlist dumps' names
    bool late_xicp = false;         // the late flow runs with the experimental placement
    int les_before = 0;
    int ffs_before = 0;
    bool iteration_dumps = false;  // "fsyn_enable_iter_netlist_dump"
    char post_dump[512] = {};
    bool fail_if_icp_fails = false;
    double last_progress_time = 0.0;
    // Operations over all passes; a total above zero is what makes end_pass run a deferred refresh
    // and end_run consider a put-back.
    int total_ops = 0;
    bool stopped_any = false;  // a pass ended at a debug stop
};

// What the steps of one pass share: NI and HCI as the pass filled them, and
// the iterations in a row without improvement (-1 after a failed analysis).
struct RUVE_ALGORITHM_BASE::WORK_PASS {
    int num_iterations = -1;
    int hill_climb_iterations = -1;
    // Zero means that the live netlist is the best saved one or that nothing was tried; any other
    // value makes end_pass restore.
    int counter = 0;
};

// Returns 1 in both cases, so the result says nothing about success. The profile section opened in
// start_run is closed in end_run, so the three steps belong together.
int RUVE_ALGORITHM_BASE::work() {
    std::string shortname = get_shortname();
    std::string gui_name = get_gui_name();
    WORK_RUN run(std::move(shortname), std::move(gui_name), m_api);
    if (!m_api) {
        RUVE_INTERNAL_ERROR("m_api");
        return 1;
    }
    start_run(run);
    run_passes(run);
    end_run(run);
    return 1;
}

void RUVE_ALGORITHM_BASE::start_run(WORK_RUN& run) {
    // Stays open for the whole run; end_run closes it under the same name.
    GEN_PROFILE_BINS::open("RUVE", run.name);
    RUVE_DEBUG.msg(1, "Starting FSYN %s", run.name);
    post_user_message(MSG_RUVE::I::PHYSICAL_SYNTHESIS_ALGO_START(run.gui_name.c_str()));

    // The first match wins if several of these flows are running at once.
    if (run.running(SYN_EARLY_FSYN_FLOW))
        run.flow_tag = "SYN_EARLY";
    else if (run.running(FIT_EARLY_FSYN_FLOW))
        run.flow_tag = "FIT_EARLY";
    else if (run.running(POST_CLUSTERING_FSYN_FLOW))
        run.flow_tag = "PC";
    else if (run.running(CLUSTER_RETRY_FSYN_FLOW))
        run.flow_tag = "CR";
    run.late_xicp = run.expert && run.expert->use_experimental_icp() && run.running(LATE_FSYN_FLOW);

    run.les_before = m_api ? m_api->get_number_of_les_in_netlist() : 0;
    run.ffs_before = m_api ? m_api->get_number_of_ffs_in_netlist() : 0;
    run.iteration_dumps = cfg_is_on("fsyn_enable_iter_netlist_dump");

    char pre_dump[512];
    // With id 3 in the FIT_EARLY flow the name is .3_pre_FIT_EARLY_ plus the short name. The post
    // name is formed here as well, and m_algo_id does not change until the end of end_run, so the
    // two dumps pair up.
    std::snprintf(pre_dump, sizeof pre_dump, ".%d_pre_%s_%s", m_algo_id, run.flow_tag, run.name);
    std::snprintf(run.post_dump, sizeof run.post_dump, ".%d_post_%s_%s", m_algo_id, run.flow_tag, run.name);
    if (m_api) m_api->dump_current_atom_netlist(pre_dump);

    init_and_save_netlist();

    // The flags describe a single run and are cleared here, so a second call of work does not
    // inherit the previous outcome.
    m_result_put_back = false;
    m_accepted_any = false;
    m_restored_initial = false;
    // Any ordinary figure beats this value, and end_run takes it as the sign that no figure was
    // seen.
    m_best_seen_fom = -HUGE_VAL;
    init_algo(m_num_passes, m_icp_at_end, m_fom_to_accept, m_restore_netlist);
    RUVE_DEBUG.msg(1, "Algorithm %s Parameters:", run.name);
    RUVE_DEBUG.msg(1, "NP: %d", m_num_passes);
    RUVE_DEBUG.msg(1, "ICP_AT_END: %s", m_icp_at_end == 1 ? "YES" : "NO");
    RUVE_DEBUG.msg(1, "FOM (to accept): %g", m_fom_to_accept);
    RUVE_DEBUG.msg(1, "RESTORE_NETLIST (if icp worse): %s", m_restore_netlist == 1 ? "YES" : "NO");
    print_behavior();

    if (run.late_xicp && m_behavior.xicp_run_init_virtual_icp_tan && m_timing) {
        m_timing->create_adjustment_factors_for_pelk_analysis();
        m_timing->virtual_icp_tan_by_pelk();
    }

    if (m_use_new_timing_flow && (run.running(SYN_EARLY_FSYN_FLOW) || run.running(FIT_EARLY_FSYN_FLOW)) && m_timing) {
        const bool want = m_enable_ite && use_incremental_timing_estimation();
        // The estimator is switched only if its state differs, because a switch costs an update of
        // the timing and a full refresh.
        if (want != m_timing->get_use_itest()) {
            m_timing->set_use_incremental_timing_estimation(want);
            m_timing->flag_need_timing_update(true);
            refresh(true, false, 1.0f, false, false, false);
        }
    }

    run.fail_if_icp_fails = cfg_is_on("fsyn_fail_if_icp_fails");
    // The clock starts with the run, so the first progress message comes an hour in at the
    // earliest.
    run.last_progress_time = gen_get_sec_wallclock();
    run.total_ops = 0;
    m_pass = 0;
}

// With NP at zero or below no pass runs, and so no end_pass decides about the result.
void RUVE_ALGORITHM_BASE::run_passes(WORK_RUN& run) {
    while (m_pass < m_num_passes) {
        // A stop seen here leaves without end_pass. After a stopped pass that is sufficient,
        // because end_pass has already decided the result.
        if (run.debug_stopped() || is_current_fom_close_to_optimal()) break;
        GEN_PROFILE_BINS::open("RUVE", run.pass_section.c_str());
        // NI and HCI stay as the parameter string gave them (-1 where
        // absent): each pass fills in its own defaults on a copy, so that a
        // default of one pass does not hold for the next.
        WORK_PASS pass;
        pass.num_iterations = m_num_iterations;
        pass.hill_climb_iterations = m_hill_climb_iterations;
        start_pass(m_pass, pass.num_iterations, pass.hill_climb_iterations);
        RUVE_DEBUG.msg(1, "Pass %d Parameters:", m_pass);
        RUVE_DEBUG.msg(1, "NI: %d", pass.num_iterations);
        RUVE_DEBUG.msg(1, "HCI: %d", pass.hill_climb_iterations);
        RUVE_DEBUG.msg(1, "HC_CUT: %d", m_hill_climb_cut);
        RUVE_DEBUG.msg(1, "SRT: %f", m_slack_ratio_threshold);
        RUVE_DEBUG.msg(1, "EFFORT: %f", static_cast<double>(m_effort));

        m_iter = 0;
        while (m_iter < pass.num_iterations)
            if (!run_iteration(run, pass)) break;

        // end_pass comes before fini_pass and tells whether the run is over. Leaving before the
        // increment keeps m_pass at the index of the pass that ended it.
        const bool last = end_pass(run, pass);
        fini_pass();
        GEN_PROFILE_BINS::close("RUVE", run.pass_section.c_str());
        if (last) break;
        ++m_pass;
    }
}

// Performs one edit with the checks, refresh and dumps around it, and returns whether the pass
// goes on.
bool RUVE_ALGORITHM_BASE::run_iteration(WORK_RUN& run, WORK_PASS& pass) {
    RUVE_DEBUG.msg(1, "%s", STAR_LINE);
    RUVE_DEBUG.msg(1, "%s(%d) running Pass %d Iter %d", run.name, m_algo_id, m_pass, m_iter);
    RUVE_DEBUG.msg(1, "%s", STAR_LINE);

    const double now = gen_get_sec_wallclock();
    // Tested only between iterations, so a long do_iter delays the message. Pass and iteration are
    // shown counted from 1.
    if (now - run.last_progress_time >= 3600.0) {
        post_user_message(MSG_RUVE::I::PHYSICAL_SYNTHESIS_ALGO_PROGRESS(run.gui_name.c_str(), m_pass + 1, m_num_passes,
                                                                         m_iter + 1, pass.num_iterations));
        run.last_progress_time = now;
    }

    // The locations are freed after do_iter, so in these families they are built again for the
    // next iteration.
    if (is_vexan_style_family(run.family) && m_api && !m_api->m_vexan_lutram_locations)
        m_api->init_vexan_lutram_locations();
    if (m_api) {
        m_api->fsyn_debug_checkpoint(__FILE__, __LINE__, false);
        // The region map is asked for at each use: a restore may give the
        // API new services.
        if (RUVE_REGION_MAP* regions = m_api->get_fsyn_region_map()) regions->set_regions(m_netlist);
    }

    GEN_PROFILE_BINS::open("RUVE", run.iteration_section.c_str());
    const int ops = do_iter();
    GEN_PROFILE_BINS::close("RUVE", run.iteration_section.c_str());

    if (is_vexan_style_family(run.family) && m_api) m_api->free_vexan_lutram_locations();
    run.check_bp_info();
    if (m_api) m_api->fsyn_debug_checkpoint(__FILE__, __LINE__, true);
    RUVE_DEBUG.msg(0, "do_iter: alg=%s, pass=%d, iter=%d, ops=%d", run.name, m_pass, m_iter, ops);

    // No operation: the pass ends, the counter as it was.
    const bool go_on = ops != 0 && refresh_after_iteration(run, pass);

    if (m_api && m_api->fsyn_zorvath_dump_netlist_after_every_iteration()) {
        RUVE_ZORVATH* zv = run.expert ? run.expert->get_fsyn_zorvath() : nullptr;
        if (!zv) {
            RUVE_INTERNAL_ERROR("zv");
        } else if (run.shortname.size() > 19) {
            // The pause still takes place for a long name, only with this fixed label in place of
            // the real one.
            zv->pause("ALGO_SHORT_NAME_TOO_LONG");
        } else {
            char label[64];
            // With at most 19 characters of name the label needs 5 + 19 + 2 * (1 + 11) = 48
            // characters at the very most, which fits the buffer.
            std::snprintf(label, sizeof label, "POST-%s_%d_%d", run.name, m_pass, m_iter);
            zv->pause(label);
        }
    }
    if (run.iteration_dumps && m_api) {
        char dump[512];
        // Pass 0, iteration 2 of algorithm 3 in the late flow gives .3_0_2_post_LATE_ plus the
        // short name.
        std::snprintf(dump, sizeof dump, ".%d_%d_%d_post_%s_%s", m_algo_id, m_pass, m_iter, run.flow_tag, run.name);
        m_api->dump_current_atom_netlist(dump);
    }
    // When do_iter made no operation the counter was not touched, so BETTER or WORSE then repeats
    // the verdict of the iteration before.
    RUVE_DEBUG.msg(1, "Algorithm %s end of pass %d iter %d (ops %d) (code %s) (FOM %s) %d", run.name, m_pass, m_iter,
                   ops, go_on ? "CONTINUE" : "TERMINATE", pass.counter == 0 ? "BETTER" : "WORSE", pass.counter);
    RUVE_DEBUG.msg(1, "%s", STAR_LINE);

    run.total_ops += ops;
    // Advanced only after the dumps, the log and the HC_CUT test, so all of them see the index of
    // the iteration just done.
    ++m_iter;
    return go_on;
}

// Cleans up the edited netlist, renews its timing and judges it, in that order, so that the figure
// belongs to the swept netlist. Returns whether another iteration is worthwhile.
bool RUVE_ALGORITHM_BASE::refresh_after_iteration(WORK_RUN& run, WORK_PASS& pass) {
    if (cfg_is_on("fsyn_disable_netlist_sweeper") || !(m_api && m_api->is_netlist_sweeper_enabled())) {
        RUVE_DEBUG.msg(1, "Netlist sweeper is disabled for all algorithms");
    } else {
        run_netlist_sweeper();
        run.check_bp_info();
    }

    bool ok = true;
    // Without ICP_AT_END each iteration is placed and analysed in full. With it, placement waits
    // for end_pass and only timing is renewed, and a pass of a single iteration skips even that,
    // since end_pass refreshes after any operations.
    if (m_icp_at_end != 1)
        ok = refresh(true, true, m_effort, false, true, false);
    else if (pass.num_iterations > 1)
        ok = refresh(false, false, m_effort, false, false, false);
    // The switch only adds the error report; a failed refresh ends the pass with or without it.
    if (run.fail_if_icp_fails && !ok) RUVE_INTERNAL_ERROR("icp_ok");

    if (m_api && m_api->is_fsyn_write_log_required()) {
        RUVE_LOG* log = m_api->get_fsyn_log();
        if (!log)
            RUVE_INTERNAL_ERROR("m_fsyn_log");
        else
            log->print_and_reset_log();
    }

    bool go_on = false;
    if (!ok) {
        // A failed analysis ends the pass, which goes back to the best state.
        pass.counter = -1;
    } else if (save_netlist_if_better()) {
        go_on = true;
        pass.counter = 0;
    } else {
        // Counts misses in a row. With HCI = 2 the first miss gives 1 < 2 and goes on, and the
        // second ends the pass; with HCI at -1 the first miss already ends it.
        ++pass.counter;
        go_on = pass.counter < pass.hill_climb_iterations;
        // From iteration HC_CUT on, a single miss ends the pass even if HCI would allow more.
        // Improving iterations are not affected, and -1 turns the cut off.
        if (m_hill_climb_cut != -1 && m_iter >= m_hill_climb_cut) {
            RUVE_DEBUG.msg(2, "HC_CUT triggered");
            go_on = false;
        }
    }
    // Overrides the verdict above but leaves the counter, so a netlist just accepted is not rolled
    // back by end_pass.
    if (is_current_fom_close_to_optimal()) go_on = false;
    return go_on;
}

// Brings the netlist back to the best saved state, makes up for deferred placement, and after the
// last pass or a debug stop has the result decided. Returns true if no further pass should follow.
bool RUVE_ALGORITHM_BASE::end_pass(WORK_RUN& run, WORK_PASS& pass) {
    RUVE_DEBUG.msg(1, "Pass %d is terminated", m_pass);
    const bool stopped = run.debug_stopped();
    run.stopped_any = run.stopped_any || stopped;
    if (stopped) {
        // At a debug stop the checkpoint's netlist takes the place of the best state, so the
        // restore below goes to the checkpoint.
        if (m_curr_best_netlist != m_init_netlist) m_api->discard_netlist(m_curr_best_netlist);
        m_curr_best_netlist = m_api->get_fsyn_debug_checkpoint_netlist();
        RUVE_DEBUG.msg(100, "DEBUG: Restoring netlist from checkpoint!");
    }
    // Has to be taken before the restore, which assigns new snapshot ids.
    const bool best_is_initial = m_curr_best_netlist == m_init_netlist;
    bool last = m_pass == m_num_passes - 1;
    bool restored = false;
    // Back to the best state.
    if (pass.counter != 0 || stopped) {
        m_api->restore_netlist(m_curr_best_netlist);
        // The restored state is saved again and known by its new id from here on.
        m_curr_best_netlist = m_api->save_netlist();
        // If the best state was the initial one, both members must move to the new id; otherwise
        // the initial state would be looked up under the old one and their equality would be lost.
        if (best_is_initial) m_init_netlist = m_curr_best_netlist;
        if (m_curr_best_netlist <= 0) RUVE_INTERNAL_ERROR("m_curr_best_netlist > 0");
        restored = true;
        if (stopped) run_netlist_sweeper();
    }

    bool ok = true;
    // Timing is stale after a restore, and placement is still owed if ICP_AT_END put it off and
    // something was edited. In other cases the last iteration's analysis still holds.
    if (restored || (run.total_ops > 0 && m_icp_at_end == 1)) {
        // Placement is worth its time only at the last pass and only if there is something better
        // than the initial state; the late flow with experimental placement asks for it
        // regardless.
        bool full = last && m_icp_at_end == 1 && !best_is_initial;
        full = full || run.late_xicp;
        // A restore brings its timing snapshot along, so analysis can be skipped, except in the
        // late flow when full placement is due.
        if (m_enable_timing_snapshots && restored && !(run.running(LATE_FSYN_FLOW) && full)) {
            RUVE_DEBUG.msg(1, "Skipping ICP/timing analysis; using timing snapshot on restore");
        } else {
            ok = refresh(full, full, m_effort, false, full || m_icp_at_end != 1, m_reg_pack && full);
            if (run.fail_if_icp_fails && !ok) RUVE_INTERNAL_ERROR("icp_ok");
        }
    }

    bool decide = last;
    if (!last) {
        if (is_current_fom_close_to_optimal()) {
            // The remaining passes are dropped, so the placement that the last of them would have
            // done is made up here before the decision.
            if (m_icp_at_end == 1 && !best_is_initial) {
                ok = refresh(true, true, m_effort, false, true, m_reg_pack);
                if (run.fail_if_icp_fails && !ok) RUVE_INTERNAL_ERROR("icp_ok");
            }
            last = true;
            decide = true;
        } else if (stopped) {
            // Only the decision is forced here; the return value stays false, and the loop in
            // run_passes then ends at its own test for the debug stop.
            decide = true;
        }
    }
    if (decide) decide_result(run, ok, stopped);
    return last;
}

// Chooses between the state the passes reached and the initial one. After a failed refresh the
// figures mean nothing, so the initial state is taken without a comparison.
void RUVE_ALGORITHM_BASE::decide_result(WORK_RUN& run, bool ok, bool stopped) {
    bool restore_initial = false;
    if (!ok) {
        RUVE_DEBUG.msg(1, "!!!    ICP failed, restoring initial netlist");
        m_best_fom = m_init_fom;
        restore_initial = true;
    } else {
        // Evaluated anew, since placement after the last iteration can move the figure away from
        // m_best_fom.
        const double current = evaluate_netlist();
        RUVE_DEBUG.msg(1, "!!! check if restore initial netlist: curr_fom=%0.3f init_fom=%0.3f", current, m_init_fom);
        // With an initial figure of -300 and a margin of 10, -250 is kept because it reaches -290,
        // while -295 is not. If RESTORE_NETLIST is not 1, even a worse result stays.
        if (new_fom_is_better_than_old(current, m_init_fom) || m_restore_netlist != 1) {
            RUVE_DEBUG.msg(1, "!!!    NOT restoring initial netlist");
            m_best_fom = current;
            m_api->discard_netlist(m_init_netlist);
        } else {
            RUVE_DEBUG.msg(1, "!!!    restoring initial netlist");
            m_best_fom = m_init_fom;
            restore_initial = true;
            // Kept iterations put back here; when none was kept, the passes
            // undid them all (see the end of the run).
            m_result_put_back = !stopped && m_accepted_any;
            // Remembers the figure that was given up, since m_best_fom is set back to the initial
            // one.
            m_put_back_fom = current;
        }
    }
    if (restore_initial) restore_initial_netlist(run, stopped);
}

// After a debug stop the checkpoint's netlist stays live and only the initial snapshot is dropped;
// otherwise the netlist really goes back.
void RUVE_ALGORITHM_BASE::restore_initial_netlist(WORK_RUN& run, bool stopped) {
    if (stopped) {
        m_api->discard_netlist(m_init_netlist);
    } else {
        m_api->restore_netlist(m_init_netlist);
        m_restored_initial = true;
    }
    if (m_enable_timing_snapshots) {
        RUVE_DEBUG.msg(1, "Skipping ICP/timing analysis; using timing snapshot on restore part 2");
    } else if (!refresh(run.late_xicp, run.late_xicp, 1.0f, false, true, false)) {
        // Reported whatever fsyn_fail_if_icp_fails says, as there is no earlier state left to fall
        // back to.
        RUVE_INTERNAL_ERROR("icp_ok");
    }
}

void RUVE_ALGORITHM_BASE::end_run(WORK_RUN& run) {
    // Iterations that edited the netlist without one reaching the figure it
    // started from plus FOM were each undone: the run's result is put back
    // too, at the best figure they reached.
    if (!m_result_put_back && !m_accepted_any && !run.stopped_any && run.total_ops > 0 && !std::isnan(m_init_fom) &&
        m_best_seen_fom > -HUGE_VAL) {
        m_result_put_back = true;
        m_put_back_fom = m_best_seen_fom;
    }
    // Comes before fini_algo, so the algorithm can still react to the loss of its edits before its
    // own teardown.
    if (!result_kept()) result_undone();
    fini_algo();
    // The estimator goes with the run, whatever the override of fini_algo did.
    if (m_timing) m_timing->set_use_incremental_timing_estimation(false);
    if (m_api) {
        m_api->discard_netlist(m_init_netlist);
        m_api->discard_netlist(m_curr_best_netlist);
    }
    finalize();
    if (m_api) m_api->dump_current_atom_netlist(run.post_dump);

    const int les_after = m_api ? m_api->get_number_of_les_in_netlist() : 0;
    const int ffs_after = m_api ? m_api->get_number_of_ffs_in_netlist() : 0;

    // Rounded in double and clamped, so that a run without valid timing
    // (figures near 2147483647) converts without overflow.
    int improvement = ruve_round_fom(m_best_fom - m_init_fom);
    // A worse result can survive when RESTORE_NETLIST is not 1; it is reported as no improvement,
    // not as a negative one.
    if (improvement < 0) improvement = 0;
    RUVE_DEBUG.msg(1, "FSYN Algo %s Estimated Slack Improvement: (%d - %d) = %d ps", run.name,
                   ruve_round_fom(m_best_fom), ruve_round_fom(m_init_fom), improvement);

    if (!print_estimated_improvement()) {
        post_user_message(MSG_RUVE::I::PHYSICAL_SYNTHESIS_ALGO_END_SHORT(run.gui_name.c_str()));
    } else {
        // The lowest-numbered running flow decides the wording: cluster retry reports the area
        // saved, the others slack.
        bool lowest_running_is_cluster_retry = false;
        for (int flow = 0; flow < NUM_FSYN_FLOWS; ++flow) {
            if (run.running(static_cast<e_fsyn_flow>(flow))) {
                lowest_running_is_cluster_retry = flow == CLUSTER_RETRY_FSYN_FLOW;
                break;
            }
        }
        if (lowest_running_is_cluster_retry) {
            // Growth is shown as zero savings: 120 cells before and 130 after give 0.
            post_user_message(MSG_RUVE::I::PHYSICAL_SYNTHESIS_ALGO_END_AREA(
                run.gui_name.c_str(), std::max(0, run.les_before - les_after), std::max(0, run.ffs_before - ffs_after)));
        } else {
            post_user_message(MSG_RUVE::I::PHYSICAL_SYNTHESIS_ALGO_END_SLACK(run.gui_name.c_str(), improvement));
        }
    }

    RUVE_DEBUG.msg(1, "Exitting FSYN %s", run.name);
    // The counter is shared by all algorithm objects and moves on only here, so the dumps and log
    // lines of one run carry the same number.
    ++m_algo_id;
    GEN_PROFILE_BINS::close("RUVE", run.name);
}

// Uses a helper object made for this call and deleted at its end. The threshold is the member's
// current value, which start_pass may have changed since construction.
void RUVE_ALGORITHM_BASE::apply_optimal_skews() {
    RUVE_OPT_SKEW* skew = mem_new_wrapper<RUVE_OPT_SKEW>(__FILE__, m_api);
    if (!skew) {
        RUVE_INTERNAL_ERROR("fsyn_opt_skew");
        return;
    }
    skew->compute_optimal_skews(m_slack_ratio_threshold, false, false);
    mem_delete_wrapper(skew);
}
