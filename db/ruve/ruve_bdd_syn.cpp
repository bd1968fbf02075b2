// BDD-cut decomposition: construction, framework hooks, the iteration, the
// critical LUTs and the growth of a LUT's cone into one BDD.
#include "db/ruve/ruve_bdd_syn.h"

#include "db/ruve/ruve_parameter_keys.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_parameter_keys.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb.h"
#include "suite/hdb/hdb.h"
#include "suite/mem/mem.h"
#include "suite/tdb/tdb.h"

namespace {

// Slacks outside this range mean "no timing".
constexpr int BDD_SYN_NO_SLACK = 1000000000;

}  // namespace

// Sorts by descending score, then by ascending node id: (0.9, id 12), (0.4, id 3), (0.9, id 7)
// come out as 7, 12, 3. The id tie-break keeps two different nodes with equal scores from
// comparing as equivalent, which an ordered set would take for duplicates, and makes the order
// independent of pointer values.
bool BDD_SYN_NODE_LESS::operator()(const BDD_SYN_NODE& a, const BDD_SYN_NODE& b) const {
    if (!a.node || !b.node) {
        RUVE_INTERNAL_ERROR("node_a && node_b");
        return false;
    }
    if (a.score != b.score) return a.score > b.score;
    return a.node->get_id() < b.node->get_id();
}

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

RUVE_BDD_SYN::RUVE_BDD_SYN(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_ALGORITHM_BASE(api, parameters) {
    if (!m_api) {
        RUVE_INTERNAL_ERROR("m_fsyn_api");
    } else {
        m_net_util = m_api->get_fsyn_net_util();
        if (!m_net_util) RUVE_INTERNAL_ERROR("m_net_util");
        m_family = m_api->get_base_family_code();
    }
    // The bound is read once, at construction, and later compared in
    // is_current_fom_close_to_optimal. A family without this bound, or an object without timing,
    // gets 0.
    if (RUVE_TIMING::has_bdd_syn_lb_fom(m_family)) {
        m_lb_fom = m_timing ? m_timing->get_bdd_syn_lb_fom() : 0;
        RUVE_DEBUG.msg(1, "BDD_SYN LB FOM = %d", m_lb_fom);
    } else {
        m_lb_fom = 0;
    }
    // Decided once for the object's lifetime: when set, resynthesize_node skips a cone as soon as
    // one of its signals has dropped out of the function.
    RUVE_ENV* env = m_api ? m_api->get_ruve_env() : nullptr;
    m_has_boundary_ports = env && env->get_boundary_port_manager() != nullptr;
    if (RUVE_PARAMETER_READER("BDD_SYN", m_parameters).flag("RTM_AWARE")) {
        m_rtm_aware = true;
        RUVE_DEBUG.msg(2, "**********************************");
        RUVE_DEBUG.msg(2, "* Running in RETIMING AWARE MODE *");
        RUVE_DEBUG.msg(2, "**********************************");
    }
}

// Second half of the set-up, taking the values that depend on the device family. It has to run
// before do_iter, because the ramps' end points, the delays and the BDD manager are set here.
// num_data_ports must not exceed 6: expand_oterm shifts a 64-bit LUT mask by up to
// 2^num_data_ports - 1.
void RUVE_BDD_SYN::finish_construction(const char* family_line, int num_data_ports, double lut_delay,
                                       int fast_level_delay) {
    RUVE_DEBUG.msg(100, "RUVE_BDD_SYN created.");
    RUVE_DEBUG.msg(100, "%s", family_line);

    const RUVE_PARAMETER_READER keys("BDD_SYN", m_parameters);
    const std::string iterations = keys.raw("I");
    // Compared before the narrowing to int, which would wrap a large value.
    if (!iterations.empty() && std::strtol(iterations.c_str(), nullptr, 10) > MAX_ITERATIONS) {
        RUVE_DEBUG.msg(0, "Warning - BDD_SYN iterations I=%s out of range: %d used", iterations.c_str(), MAX_ITERATIONS);
        m_max_iterations = MAX_ITERATIONS;
    } else {
        m_max_iterations = keys.integer("I");
    }
    RUVE_DEBUG.msg(100, "max iterations: %d", m_max_iterations);
    m_sr_bgn = keys.real("SRB");
    RUVE_DEBUG.msg(100, "slack ratio bgn: %f", m_sr_bgn);
    m_sr_end = keys.real("SRE");
    RUVE_DEBUG.msg(100, "slack ratio end: %f", m_sr_end);
    m_max_bdd_nodes = keys.integer("MN");
    RUVE_DEBUG.msg(100, "max bdd nodes: %d", m_max_bdd_nodes);
    m_max_bdd_vars = keys.integer("MV");
    RUVE_DEBUG.msg(100, "max bdd vars: %d", m_max_bdd_vars);
    m_max_expansions = keys.integer("ME");
    RUVE_DEBUG.msg(100, "max expansions: %d", m_max_expansions);
    m_sr_factor = keys.real("SRF");
    RUVE_DEBUG.msg(100, "slack ratio factor: %f", m_sr_factor);
    m_area_accept_bgn = keys.real("AAB");
    RUVE_DEBUG.msg(100, "area accept bgn: %f", m_area_accept_bgn);
    m_area_accept_end = keys.real("AAE");
    RUVE_DEBUG.msg(100, "area accept end: %f", m_area_accept_end);
    // The ramped values start at their begin values; compute_ramps sets them again at the start of
    // each do_iter.
    m_sr_curr = m_sr_bgn;
    m_area_accept_curr = m_area_accept_bgn;

    m_num_data_ports = num_data_ports;
    // Relies on the data port enumerators following DB_DATA_A without gaps. Ten entries are filled
    // whatever the LUT size; the loops over them stop at m_num_data_ports.
    for (int i = 0; i < 10; ++i) m_data_ports[i] = static_cast<DB_INPUT_PORT_TYPE>(DB_DATA_A + i);
    m_avg_routing_delay = m_net_util ? m_net_util->compute_lab_to_lab_delay() : 0;
    m_avg_lut_delay = trunc_to_int(lut_delay);
    // One logic level is one LUT plus one average route: 300 ps and 450 ps give 750 ps. Half of
    // this value is the margin within which find_oterm_to_expand lets a LUT be duplicated.
    m_avg_level_delay = trunc_to_int(static_cast<double>(m_avg_lut_delay) + m_avg_routing_delay);
    m_fast_level_delay = fast_level_delay;
    RUVE_DEBUG.msg(100, "max lut size: %d", m_num_data_ports);
    RUVE_DEBUG.msg(100, "average routing delay: %d ps", m_avg_routing_delay);
    RUVE_DEBUG.msg(100, "average lut delay: %d ps", m_avg_lut_delay);
    RUVE_DEBUG.msg(100, "avg logic level delay: %d ps", m_avg_level_delay);
    RUVE_DEBUG.msg(100, "fast logic level delay: %d ps", m_fast_level_delay);

    m_bdd_mgr = mem_new_wrapper<BDD_VBDD_MGR>(__FILE__, 100, 1000, 1000, false, false);
    // Record i owns BDD variable i, and each node's work begins with variable i at level i. Levels
    // are moved explicitly through swap_levels, and bdd_reorder_by_var_id puts them back.
    m_bdd_mgr->disable_reorder();
}

RUVE_BDD_SYN::~RUVE_BDD_SYN() {
    // The records hold BDDs that belong to the manager, so they have to be released before the
    // manager is deleted.
    delete_oterms();
    m_syn_nodes.clear();
    m_done_nodes.clear();
    if (m_bdd_mgr) mem_delete_wrapper(m_bdd_mgr);
    m_bdd_mgr = nullptr;
    RUVE_DEBUG.msg(100, "RUVE_BDD_SYN Destroyed");
}

// Converting an out-of-range or NaN double to int is undefined in C++, so the value saturates and
// NaN becomes 0. In range it truncates toward zero: 2.7 gives 2, -2.7 gives -2.
int RUVE_BDD_SYN::trunc_to_int(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

// ---------------------------------------------------------------------------
// Framework hooks
// ---------------------------------------------------------------------------

std::string RUVE_BDD_SYN::get_shortname() { return "BDD_SYN"; }

std::string RUVE_BDD_SYN::get_gui_name() { return "combinational resynthesis using functional decomposition"; }

void RUVE_BDD_SYN::init_pass(int, int&, int&) {
    // Restarting the count makes compute_ramps begin again at SRB and AAB. The two output
    // arguments are left as the caller set them.
    m_iteration = 0;
}

bool RUVE_BDD_SYN::is_current_fom_close_to_optimal() {
    // While the timing analyser is running the test answers false, before the figure of merit is
    // asked for.
    TDC_ACCESSORIES* accessories = tdc_get_accessories();
    if (accessories && accessories->is_sta_running()) {
        RUVE_DEBUG.msg(2, "LB TEST: DISABLED, STA is running");
        return false;
    }
    if (m_family == 27 || !m_timing) return false;
    // The margin is strict: with a bound of 1000, a figure of 1050 is not close enough and 1051
    // is. The addition is done in long long so that a bound near INT_MAX cannot overflow.
    return m_timing->get_figure_of_merit(true) > static_cast<long long>(m_lb_fom) + 50;
}

bool RUVE_BDD_SYN::is_bdd_cut_legal(BDD_VBDD, int, bool) { return true; }

bool RUVE_BDD_SYN::is_bdd_legal_for_lut(BDD_VBDD) { return true; }

// ---------------------------------------------------------------------------
// One iteration
// ---------------------------------------------------------------------------

void RUVE_BDD_SYN::compute_ramps() {
    // One iteration has no ramp: it runs with the begin values (the ramp
    // formula would divide by zero).
    if (m_max_iterations <= 1) {
        m_sr_curr = m_sr_bgn;
        m_area_accept_curr = m_area_accept_bgn;
    } else {
        // Linear ramp with m_iteration counting from 0, so iteration I - 1 lands on the end value.
        // With I=5, SRB=0.2 and SRE=0.6, the iterations use 0.2, 0.3, 0.4, 0.5 and 0.6.
        const double steps = static_cast<double>(m_max_iterations - 1);
        m_sr_curr = m_sr_bgn + m_iteration * (m_sr_end - m_sr_bgn) / steps;
        m_area_accept_curr = m_area_accept_bgn + m_iteration * (m_area_accept_end - m_area_accept_bgn) / steps;
    }
}

int RUVE_BDD_SYN::do_iter() {
    if (m_rtm_aware) apply_optimal_skews();
    compute_ramps();
    RUVE_DEBUG.msg(100, "slack ratio curr: %f", m_sr_curr);
    RUVE_DEBUG.msg(100, "area accept curr: %f", m_area_accept_curr);
    // Must follow compute_ramps, which needs the zero-based number of the iteration now running.
    ++m_iteration;

    // The candidates and their scores are collected before the first change of this iteration, so
    // the loop below works on a fixed list that is not rescored as the netlist changes.
    find_syn_nodes();
    RUVE_DEBUG.msg(100, "num syn nodes: %d", static_cast<int>(m_syn_nodes.size()));

    // These members count decompositions attempted and found, while the locals count nodes visited
    // and results accepted into the netlist. A decomposition turned down for its area raises
    // m_decomp_succeeded but not succeeded.
    m_decomp_tried = 0;
    m_decomp_succeeded = 0;
    int tried = 0;
    int succeeded = 0;
    for (const BDD_SYN_NODE& syn_node : m_syn_nodes) {
        // A candidate that was absorbed into an earlier accepted cone, or was its root, is
        // skipped: its score and slacks describe the logic before that change.
        if (!syn_node.node || m_done_nodes.count(syn_node.node->get_id())) continue;
        RUVE_DEBUG.msg(100, "syn node %d {", tried);
        if (resynthesize_node(syn_node)) {
            if (m_api) m_api->fsyn_debug_checkpoint(__FILE__, __LINE__, false);
            ++succeeded;
        }
        RUVE_DEBUG.msg(100, "}");
        ++tried;
    }
    RUVE_DEBUG.msg(100, "resynthesis ops tried: %d", tried);
    RUVE_DEBUG.msg(100, "resynthesis ops succeeded: %d", succeeded);
    RUVE_DEBUG.msg(100, "decomp tried: %d", m_decomp_tried);
    RUVE_DEBUG.msg(100, "decomp succeeded: %d", m_decomp_succeeded);
    RUVE_DEBUG.msg(100, "decomp ratio: %f",
                   m_decomp_tried > 0 ? static_cast<double>(m_decomp_succeeded) / m_decomp_tried : 0.0);
    m_syn_nodes.clear();
    // The exclusion lasts for one iteration; the next one may pick the same nodes again.
    m_done_nodes.clear();
    return m_decomp_succeeded;
}

// ---------------------------------------------------------------------------
// Critical LUTs
// ---------------------------------------------------------------------------

bool RUVE_BDD_SYN::has_inverted_driven_input(CDB_ATOM_NODE* node) const {
    if (!node) return false;
    for (int i = 0; i < m_num_data_ports; ++i) {
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(m_data_ports[i], 0);
        // A tied input has no source and does not count here: expand_oterm handles its inversion
        // by treating it as the opposite constant.
        if (iterm && iterm->is_connected() && iterm->get_source() && iterm->is_inverted()) return true;
    }
    return false;
}

double RUVE_BDD_SYN::criticality_score(const std::vector<double>& criticalities, int ports, bool qfbk) const {
    // Favours a LUT with one late input among early ones, where restructuring has most to gain.
    // With SRF=1 and 4 ports, criticalities 0.9 and 0.5 average 1.4/4 = 0.35 and score 0.9 * 0.56
    // = 0.504, while four inputs at 0.9 score 0.9 * 0.01 = 0.009. Unused ports add nothing to the
    // sum but still count in the divisor, so ports must not be 0.
    if (criticalities.empty()) return 0.0;
    double sum = 0.0;
    double min_c = criticalities.front();
    double max_c = criticalities.front();
    for (double c : criticalities) {
        sum += c;
        min_c = std::min(min_c, c);
        max_c = std::max(max_c, c);
    }
    // The register feedback counts as one more input.
    if (qfbk) sum += min_c;
    const double avg = sum / ports;
    // Written as a negated comparison so that a NaN average is reported too.
    if (!(avg >= 1.0e-6)) RUVE_INTERNAL_ERROR("avg_sr >= 1.0e-6");
    // The 0.01 keeps the second factor above zero when all inputs are equally critical, so such
    // nodes are still ranked by their worst input.
    return std::pow(max_c, m_sr_factor) * ((max_c - avg) + 0.01);
}

void RUVE_BDD_SYN::find_syn_nodes() {
    CDB_ATOM_NETLIST* netlist = m_api ? m_api->get_atom_netlist() : nullptr;
    if (!netlist || !m_timing) return;
    std::vector<double> criticalities;
    for (CDB_ATOM_NODE* node : *netlist) {
        if (!node || !is_valid_cell(node)) continue;
        if (m_api->is_atom_dont_touch(node->get_id(), 10)) continue;
        // An inverted driven input is read as the complement of its driver's
        // signal by the cell; the cone's function would not hold.
        if (has_inverted_driven_input(node)) continue;
        const int ports = set_available_ports(node);
        criticalities.clear();
        bool critical = false;
        for (int i = 0; i < m_num_data_ports; ++i) {
            CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(m_data_ports[i], 0);
            if (!iterm || !iterm->is_connected()) continue;
            const double sr = m_timing->get_slack_ratio_of_connection(iterm);
            if (!(sr >= 0.0 && sr <= 1.0)) RUVE_INTERNAL_ERROR("sr >= 0.0 && sr <= 1.0");
            // One connection below the current threshold is enough to make the node a candidate.
            // With a threshold of 0.3, ratios 0.2 and 0.8 qualify and are scored as criticalities
            // 0.8 and 0.2.
            if (sr < m_sr_curr) critical = true;
            criticalities.push_back(1.0 - sr);
        }
        // Also keeps an empty list away from criticality_score: a LUT with no connected data input
        // has nothing to speed up.
        if (criticalities.empty() || !critical) continue;
        BDD_SYN_NODE syn_node;
        syn_node.node = node;
        syn_node.score = criticality_score(criticalities, ports, is_a_kesmin_qfbk_node(node));
        syn_node.available_ports = ports;
        m_syn_nodes.insert(syn_node);
    }
}

// ---------------------------------------------------------------------------
// Resynthesis of one node
// ---------------------------------------------------------------------------

bool RUVE_BDD_SYN::resynthesize_node(const BDD_SYN_NODE& syn_node) {
    // Grows one BDD from the root LUT by repeatedly replacing its most critical input with that
    // input's own LUT function, then tries to decompose the result with the late signals nearer
    // the output. The result is true only when the new structure was accepted into the netlist.
    CDB_ATOM_NODE* node = syn_node.node;
    if (!RUVE_CHECK(node)) return false;
    if (RUVE_DEBUG.writes(100)) {
        RUVE_DEBUG.msg(100, "  name: %s", get_name(node).c_str());
        RUVE_DEBUG.msg(100, "  score: %f", syn_node.score);
        RUVE_DEBUG.msg(100, "  available ports: %d", syn_node.available_ports);
    }
    m_routing_delay_sum = 0;
    m_routing_delay_count = 0;

    // This record lives on the stack and is not entered in m_oterms, so delete_oterms does not
    // free it and it takes no BDD variable.
    BDD_SYN_OTERM root;
    // The output serves to reach the node in expand_oterm; a cell without a combinational output
    // is entered through its register output.
    root.oterm = node->get_output_term_by_type(DB_COMB_OUT, 0);
    if (!root.oterm) root.oterm = node->get_output_term_by_type(DB_REG_OUT, 0);
    if (!root.oterm) {
        RUVE_INTERNAL_ERROR("tmp_oterm.oterm != NULL");
        RUVE_DEBUG.msg(100, "  not attempting resynthesis.");
        delete_oterms();
        return false;
    }
    // Ratio 0.0 and the lowest slack are neutral in the max() steps of expand_oterm, so the root's
    // inputs keep their own timing values.
    root.slack_ratio = 0.0;
    root.init_slack = -BDD_SYN_NO_SLACK;
    root.curr_slack = -BDD_SYN_NO_SLACK;
    root.path_delay = 0;
    root.fanout_count = 1;
    root.cone_fanout_count = 1;
    root.expanded = 0;

    // The root's own expansion runs before this node's slack bound exists:
    // its register-feedback record starts from the lowest bound, not from the
    // bound of the node resynthesized before.
    m_slack_bound = -BDD_SYN_NO_SLACK;
    BDD_VBDD f = expand_oterm(node, &root, 0);
    // The bound is one above the worst input slack of the untouched LUT: a worst slack of -200
    // gives -199. A cone whose worst input does not reach it offers no gain and is not decomposed.
    m_slack_bound = static_cast<int>(std::min<long long>(static_cast<long long>(bdd_support_slack(f)) + 1, INT_MAX));
    RUVE_DEBUG.msg(100, "  slack bound: %d", m_slack_bound);

    int expanded = 0;
    int duplicated = 0;
    while (true) {
        // The limits are tested before an expansion, not during it, so the last one may overshoot.
        // With MV=16 and 15 records, expanding a LUT with four new inputs ends at 19. Records
        // already expanded still count toward MV.
        if (f.size() >= m_max_bdd_nodes) break;
        if (static_cast<int>(m_oterms.size()) >= m_max_bdd_vars) break;
        if (expanded >= m_max_expansions) break;
        BDD_SYN_OTERM* rec = find_oterm_to_expand(f);
        if (!rec) break;
        if (RUVE_DEBUG.writes(100)) {
            RUVE_DEBUG.msg(100, "  expanding %d {", expanded);
            RUVE_DEBUG.msg(100, "    name: %s", get_name(rec->oterm).c_str());
            RUVE_DEBUG.msg(100, "    slack ratio: %f", rec->slack_ratio);
            RUVE_DEBUG.msg(100, "    init slack: %d", rec->init_slack);
            RUVE_DEBUG.msg(100, "    curr slack: %d", rec->curr_slack);
        }
        int extra = 0;
        if (rec->expanded == 0 && rec->cone_fanout_count < rec->fanout_count) {
            // The driving LUT stays for its other fanouts.
            ++duplicated;
            // The readers left outside the cone: 5 fanouts with 2 inside give 3. This must be
            // computed before expand_oterm, which resets cone_fanout_count and raises expanded.
            extra = rec->fanout_count - rec->cone_fanout_count;
        }
        BDD_VBDD g = expand_oterm(node, rec, extra);
        // Substitutes the LUT's function for its variable, so the expanded signal leaves the
        // support and its inputs take its place. A signal that returns through another path can be
        // expanded again.
        f = f.Compose(g, rec->index);
        RUVE_DEBUG.msg(100, "  }");
        ++expanded;
    }
    RUVE_DEBUG.msg(100, "  expanded: %d", expanded);
    RUVE_DEBUG.msg(100, "  duplicated: %d", duplicated);

    // Uses the routes met while building this cone when there are some: 400, 500 and 600 ps with a
    // 300 ps LUT give a level of 800 ps. Otherwise the device average stands in.
    if (m_routing_delay_count < 1)
        m_curr_level_delay = m_avg_level_delay;
    else
        m_curr_level_delay = m_routing_delay_sum / m_routing_delay_count + m_avg_lut_delay;
    RUVE_DEBUG.msg(100, "  curr logic level delay: %d", m_curr_level_delay);

    bool result = false;
    if (m_has_boundary_ports && check_for_redundant_signals(f)) {
        RUVE_DEBUG.msg(100, "  there are redundant signals. skipping because of vid.");
    } else if (expanded > 0 && bdd_support_slack(f) >= m_slack_bound) {
        RUVE_DEBUG.msg(100, "  initial bdd size: %d", f.size());
        if (bdd_resynthesis(f, syn_node.available_ports)) {
            RUVE_DEBUG.msg(100, "  decomposition succeeded.");
            ++m_decomp_succeeded;
            result = accept_or_reject_decomp(node, expanded, duplicated, syn_node.available_ports);
        } else {
            RUVE_DEBUG.msg(100, "  decomposition failed.");
        }
        // Decomposition may have moved variables to other levels. The order is restored whether it
        // succeeded or failed, and after the acceptance step, because the next node numbers its
        // records from 0 again.
        bdd_reorder_by_var_id();
        ++m_decomp_tried;
    } else {
        RUVE_DEBUG.msg(100, "  not attempting resynthesis.");
    }
    delete_oterms();
    return result;
}

int RUVE_BDD_SYN::bdd_support_slack(BDD_VBDD f) {
    std::vector<int> support;
    if (!f.is_empty()) f.build_support(&support);
    if (support.empty()) {
        // A constant function depends on no signal, so it reports the largest slack and does not
        // limit a comparison.
        RUVE_DEBUG.msg(100, "  warning: no support set!");
        return BDD_SYN_NO_SLACK;
    }
    int slack = BDD_SYN_NO_SLACK;
    for (int var : support)
        if (var >= 0 && var < static_cast<int>(m_oterms.size())) slack = std::min(slack, m_oterms[var]->curr_slack);
    return slack;
}

// ---------------------------------------------------------------------------
// Expansion of one record
// ---------------------------------------------------------------------------

BDD_VBDD RUVE_BDD_SYN::expand_oterm(CDB_ATOM_NODE* root, BDD_SYN_OTERM* rec, int extra_fanout) {
    if (!RUVE_CHECK(rec) || !RUVE_CHECK(m_bdd_mgr)) return m_bdd_mgr ? m_bdd_mgr->false_bdd() : BDD_VBDD();
    // Both counters change before the inputs are read. A zero cone_fanout_count tells
    // alloc_syn_oterm that the next reference to this signal is the first since its expansion and
    // should bring fresh timing values.
    ++rec->expanded;
    rec->cone_fanout_count = 0;
    CDB_ATOM_NODE* node = rec->oterm ? rec->oterm->get_my_node() : nullptr;
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return m_bdd_mgr->false_bdd();
    }
    const uint64_t mask = m_net_util ? m_net_util->get_lutmask(node) : 0;
    // Tracks the largest input slack above the bound, with its ratio, for the register feedback
    // below. If no input exceeds the bound, the bound itself and ratio 0.0 are used.
    int best_slack = m_slack_bound;
    double best_ratio = 0.0;

    BDD_SYN_OTERM* inputs[10] = {};
    RUVE_NET_UTIL::ITERM_FLAGS flags;
    for (int i = 0; i < m_num_data_ports; ++i) {
        // The LUT input reads its data port unless the cell's rule gives it
        // something else: an open carry-in (no chain cell is expanded) reads
        // 0, the kesmin register in qfbk mode is read below.
        if (node->get_lut_input_port(i) != m_data_ports[i]) continue;
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(m_data_ports[i], 0);
        if (!iterm || !iterm->is_connected()) continue;
        CDB_ATOM_OTERM* source = iterm->get_source();
        const int bp = m_api ? m_api->get_boundary_port_id(iterm) : -1;
        // An input is taken as no more critical than the signal it was reached through: the larger
        // ratio wins here, and the larger slack wins below. A connection at -300 read through a
        // record at -100 counts as -100.
        const double sr = std::max(m_timing ? m_timing->get_slack_ratio_of_connection(iterm) : 1.0, rec->slack_ratio);
        int s = m_timing ? m_timing->get_slack_of_connection(iterm) : BDD_SYN_NO_SLACK;
        if (s < -BDD_SYN_NO_SLACK || s > BDD_SYN_NO_SLACK) s = BDD_SYN_NO_SLACK;
        s = std::max(s, rec->init_slack);
        if (s > best_slack) {
            best_slack = s;
            best_ratio = sr;
        }
        // d1 is the existing route into this LUT, and d2 is the estimated route if the signal went
        // straight to the root. For the root's own inputs the two are equal, so curr is the plain
        // slack.
        const int d1 = get_delay(source, node);
        const int d2 = get_delay(source, root);
        m_routing_delay_sum += d1;
        ++m_routing_delay_count;
        if (m_net_util) m_net_util->set_iterm_flags(flags, iterm);
        const bool tied = !source && iterm->is_tied();
        const bool is_vcc = tied && !iterm->is_inverted();
        const bool is_gnd = tied && iterm->is_inverted();
        // Estimates the slack if the levels in between vanished. With a 300 ps LUT and a 450 ps
        // route to the root, path_delay is 750; an input with s=-200, d1=400 and d2=500 gets -200
        // + 750 + 400 - 500 = 450. Its own path becomes 750 + 300 + 400 = 1450. The sums are long
        // long and saturate when narrowed.
        const long long curr = static_cast<long long>(s) + rec->path_delay + d1 - d2;
        const long long path = static_cast<long long>(rec->path_delay) + m_avg_lut_delay + d1;
        inputs[i] = alloc_syn_oterm(source, bp, sr, s, trunc_to_int(static_cast<double>(curr)),
                                    trunc_to_int(static_cast<double>(path)), true, flags, extra_fanout, is_vcc, is_gnd);
    }
    if (is_a_kesmin_qfbk_node(node)) {
        // The third LUT input is fed by the cell's own register.
        if (inputs[2]) RUVE_INTERNAL_ERROR("!input_oterms[2]");
        CDB_ATOM_OTERM* regout = node->get_output_term_by_type(DB_REG_OUT, 0);
        // The feedback has no input term whose timing could be asked for, so it borrows the best
        // slack and ratio found above. The fast level delay takes the place of the route d1, and
        // no route is added to the path.
        const int d3 = get_delay(regout, root);
        const long long curr =
            static_cast<long long>(m_fast_level_delay) + rec->path_delay + best_slack - static_cast<long long>(d3);
        const long long path = static_cast<long long>(rec->path_delay) + m_avg_lut_delay;
        inputs[2] = alloc_syn_oterm(regout, -1, best_ratio, best_slack, trunc_to_int(static_cast<double>(curr)),
                                    trunc_to_int(static_cast<double>(path)), false, flags, 0, false, false);
    }

    // The LUT's function over the records, minterm by minterm.
    bool polarity[10];
    // Says which mask bit value stands for the signal itself; for the other value the complement
    // of the signal enters the cube.
    for (int i = 0; i < m_num_data_ports; ++i)
        polarity[i] = node->get_lut_input_polarity(static_cast<DB_INPUT_PORT_TYPE>(DB_DATA_A + i));
    BDD_VBDD f = m_bdd_mgr->false_bdd();
    const int minterms = 1 << m_num_data_ports;
    // An input without a record is open (no term, or a term neither driven
    // nor tied): its pin reads 0, so only the minterms with that pin at 0
    // belong to the function.
    for (int j = 0; j < minterms; ++j) {
        // With two inputs of true polarity, mask 0x6 keeps j=1 and j=2 and gives (a and not b) or
        // (not a and b). With mask 0x8 only j=3 counts, giving a and b; if b is open, that minterm
        // is dropped and the function is constant false.
        if (!((mask >> j) & 1)) continue;
        BDD_VBDD cube = m_bdd_mgr->true_bdd();
        bool consistent = true;
        for (int i = 0; i < m_num_data_ports && consistent; ++i) {
            const bool bit = ((j >> i) & 1) != 0;
            if (!inputs[i])
                consistent = bit != polarity[i];
            else
                cube &= bit == polarity[i] ? inputs[i]->bdd : !inputs[i]->bdd;
        }
        if (consistent) f |= cube;
    }
    return f;
}

BDD_SYN_OTERM* RUVE_BDD_SYN::alloc_syn_oterm(CDB_ATOM_OTERM* oterm, int boundary_port_id, double slack_ratio,
                                             int init_slack, int curr_slack, int path_delay, bool from_lut_input,
                                             const RUVE_NET_UTIL::ITERM_FLAGS& flags, int extra_fanout, bool is_vcc,
                                             bool is_gnd) {
    // Constant ties of the two kinds are different signals.
    const int kind = oterm ? 0 : (is_vcc ? 1 : 2);
    const auto key = std::make_tuple(static_cast<const CDB_ATOM_OTERM*>(oterm), boundary_port_id, kind);
    auto found = m_oterm_set.find(key);
    if (found != m_oterm_set.end()) {
        BDD_SYN_OTERM* rec = found->second;
        if (rec->cone_fanout_count == 0) {
            // Its LUT has been expanded since it was last referenced.
            rec->slack_ratio = slack_ratio;
            rec->init_slack = init_slack;
            rec->curr_slack = curr_slack;
            rec->path_delay = path_delay;
        }
        // A record that is still referenced keeps the timing of its earlier reference and just
        // counts one more reader inside the cone.
        ++rec->cone_fanout_count;
        return rec;
    }
    BDD_SYN_OTERM* rec = mem_new_wrapper<BDD_SYN_OTERM>(__FILE__);
    rec->oterm = oterm;
    rec->boundary_port_id = boundary_port_id;
    rec->slack_ratio = slack_ratio;
    rec->init_slack = init_slack;
    rec->curr_slack = curr_slack;
    rec->path_delay = path_delay;
    rec->from_lut_input = from_lut_input;
    rec->is_vcc = is_vcc;
    rec->is_gnd = is_gnd;
    rec->iterm_flags = flags;
    rec->expanded = 0;
    rec->cone_fanout_count = 1;
    int fanouts;
    if (oterm) {
        if (is_gnd || is_vcc) RUVE_INTERNAL_ERROR("!is_gnd && !is_vcc");
        fanouts = oterm->get_number_of_fanout();
    } else {
        if (!((is_gnd && !is_vcc) || (is_vcc && !is_gnd))) RUVE_INTERNAL_ERROR("(is_gnd && !is_vcc) || (is_vcc && !is_gnd)");
        fanouts = 1;
    }
    if (fanouts <= 0) fanouts = 1;
    if (oterm && has_kesmin_internal_fanout(oterm)) ++fanouts;
    // The full number of readers to compare with cone_fanout_count: 3 net fanouts, an internal one
    // and 2 extra make 6. The extra ones stand for a duplicated LUT that remains and goes on
    // reading this signal.
    rec->fanout_count = fanouts + extra_fanout;
    // Position in m_oterms and BDD variable number must stay equal: support variables are used
    // directly as indexes into m_oterms, so records are appended and not moved or removed one by
    // one.
    rec->index = static_cast<int>(m_oterms.size());
    rec->bdd = m_bdd_mgr->ithvar(rec->index);
    m_oterm_set[key] = rec;
    m_oterms.push_back(rec);
    return rec;
}

BDD_SYN_OTERM* RUVE_BDD_SYN::find_oterm_to_expand(BDD_VBDD f) {
    std::vector<int> support;
    f.build_support(&support);
    // Starting from the no-timing value with a strict comparison means a signal without timing is
    // not chosen, and among equal slacks the first in the support wins.
    int best_slack = BDD_SYN_NO_SLACK;
    BDD_SYN_OTERM* best = nullptr;
    // Copying a LUT costs area, so it is allowed only for signals near the bound. With a level of
    // 750 ps and a bound of -199 the limit is 375 - 199 = 176: a slack of 100 may be duplicated,
    // 200 may not.
    const int duplication_limit = m_avg_level_delay / 2 + m_slack_bound;
    for (int var : support) {
        if (var < 0 || var >= static_cast<int>(m_oterms.size())) continue;
        BDD_SYN_OTERM* rec = m_oterms[var];
        if (rec->curr_slack >= best_slack) continue;
        // Expansion needs no new duplicate when the LUT was expanded before or when all its
        // readers lie in the cone; otherwise the slack has to be under the limit.
        const bool eligible = rec->expanded != 0 || rec->cone_fanout_count >= rec->fanout_count ||
                              rec->curr_slack < duplication_limit;
        if (!eligible || !rec->oterm) continue;
        if (m_api->is_oterm_dont_touch(rec->oterm, 7)) continue;
        // The cone ends at register outputs and other non-combinational drivers, since their value
        // is not a function of the cell's present inputs.
        if (!rec->oterm->is_used_as(DB_COMB_OUT)) continue;
        CDB_ATOM_NODE* node = rec->oterm->get_my_node();
        // A LUT already taken into an accepted result of this iteration is not expanded again, as
        // its logic and timing may have changed.
        if (!node || m_done_nodes.count(node->get_id())) continue;
        if (!is_valid_cell(node) || has_inverted_driven_input(node)) continue;
        best_slack = rec->curr_slack;
        best = rec;
    }
    return best;
}

int RUVE_BDD_SYN::get_delay(CDB_ATOM_OTERM* from, CDB_ATOM_NODE* to) {
    if (!to) {
        RUVE_INTERNAL_ERROR("node_to");
        return m_avg_routing_delay;
    }
    // A null driver is a tied constant, which has no route and so no delay.
    if (!from) return 0;
    CDB_ATOM_NODE* from_node = from->get_my_node();
    if (!from_node) {
        RUVE_INTERNAL_ERROR("node_fr");
        return m_avg_routing_delay;
    }
    RUVE_CHIP_MAP* chip_map = m_api ? m_api->get_fsyn_chip_map() : nullptr;
    RUVE_LOC loc_from;
    RUVE_LOC loc_to;
    // Placement gives an estimate only when both cells have complete coordinates; a cell not yet
    // placed falls back to the average route.
    if (chip_map && chip_map->get_node_location(from_node->get_id(), &loc_from) &&
        chip_map->get_node_location(to->get_id(), &loc_to) && loc_from.x_loc != RUVE_OPEN &&
        loc_from.y_loc != RUVE_OPEN && loc_to.x_loc != RUVE_OPEN && loc_to.y_loc != RUVE_OPEN) {
        const int drive = m_family == 27 ? m_api->get_oterm_drive_strength(from) : -1;
        return m_api->get_placer_approximate_delay(loc_from.x_loc, loc_from.y_loc, loc_to.x_loc, loc_to.y_loc, drive);
    }
    return m_avg_routing_delay;
}

bool RUVE_BDD_SYN::check_for_redundant_signals(BDD_VBDD f) {
    // Compares the signals gathered as cone inputs with those the function still depends on. In (a
    // and b) or (a and not b), b cancels out and is reported. Expanded signals are left out
    // because Compose removes them on purpose.
    for (BDD_SYN_OTERM* rec : m_oterms)
        if (rec->oterm && rec->expanded == 0) rec->in_support = false;
    std::vector<int> support;
    f.build_support(&support);
    for (int var : support)
        if (var >= 0 && var < static_cast<int>(m_oterms.size())) m_oterms[var]->in_support = true;
    bool found = false;
    for (BDD_SYN_OTERM* rec : m_oterms) {
        if (!rec->oterm || rec->expanded != 0 || rec->in_support) continue;
        RUVE_DEBUG.msg(100, "  redundant signal: %s ", get_name(rec->oterm).c_str());
        found = true;
    }
    return found;
}

bool RUVE_BDD_SYN::can_create_new_nodes() {
    RUVE_EXPERT* expert = m_api ? m_api->get_fsyn_expert() : nullptr;
    return expert && expert->get_active_node_factory();
}

bool RUVE_BDD_SYN::accept_or_reject_decomp(CDB_ATOM_NODE* root, int expanded, int duplicated, int available_ports) {
    // Records with neither a signal nor a tie are the LUTs the decomposition wants to make. The
    // last record is the new output function, so such a record before it is an encoding LUT and
    // needs a node factory. An absorbed LUT with a packed register also counts as added area.
    int added = 0;
    bool has_encoding = false;
    for (size_t i = 0; i < m_oterms.size(); ++i) {
        BDD_SYN_OTERM* rec = m_oterms[i];
        if (!rec->oterm && !rec->is_vcc && !rec->is_gnd) {
            ++added;
            if (i + 1 < m_oterms.size()) has_encoding = true;
        }
        if (rec->oterm && rec->expanded != 0 && is_a_kesmin_packed_register(rec->oterm)) ++added;
    }
    // Cells needed after the change over LUTs in the cone, root included. With 2 expanded, 1
    // duplicated and 2 added the ratio is 3/3 = 1.0, which passes only if the current limit is
    // above 1.0.
    const double ratio = static_cast<double>(duplicated + added) / static_cast<double>(expanded + 1);
    RUVE_DEBUG.msg(100, "  decomp area ratio: %f", ratio);
    if (!(m_area_accept_curr > ratio)) {
        RUVE_DEBUG.msg(100, "  area exceeds limits, rejecting.");
        return false;
    }
    RUVE_DEBUG.msg(100, "  area within limits, accepting.");
    if (m_oterms.empty() || !RUVE_CHECK(root)) return false;
    // Without a node factory no encoding LUT can be made: the netlist stays.
    if (has_encoding && !can_create_new_nodes()) {
        RUVE_INTERNAL_ERROR("A valid node factory is required.");
        return false;
    }
    // The encoding nodes are made in record order and before the output node, which is left to
    // create_output_node after the loop. Expanded LUTs are marked done on the way, so later
    // candidates of this iteration leave them alone.
    for (size_t i = 0; i + 1 < m_oterms.size(); ++i) {
        BDD_SYN_OTERM* rec = m_oterms[i];
        if (rec->expanded != 0 && rec->oterm) {
            CDB_ATOM_NODE* node = rec->oterm->get_my_node();
            if (!node)
                RUVE_INTERNAL_ERROR("node != NULL");
            else
                m_done_nodes.insert(node->get_id());
        } else if (!rec->oterm && !rec->is_vcc && !rec->is_gnd) {
            create_node_for_var(rec, root);
        }
    }
    m_done_nodes.insert(root->get_id());
    create_output_node(m_oterms.back(), root, available_ports);
    return true;
}

void RUVE_BDD_SYN::delete_oterms() {
    for (BDD_SYN_OTERM* rec : m_oterms) mem_delete_wrapper(rec);
    m_oterms.clear();
    // The lookup map points to the same records, so it must be emptied with them; otherwise the
    // next node would find freed records under matching keys.
    m_oterm_set.clear();
}

void RUVE_BDD_SYN::bdd_reorder_by_var_id() {
    if (!m_bdd_mgr) return;
    // Every variable of the manager goes back: the dorrel legality test may
    // have made variables beyond the records.  One collection serves every
    // move: the moves free no node that a collection between them would.
    const int vars = m_bdd_mgr->num_vars();
    m_bdd_mgr->garbage_collect();
    // Variables are settled in ascending order, and moving variable i up to level i does not
    // disturb levels below i. From the order 2, 0, 1, variable 0 moves up one level to give 0, 2,
    // 1, then variable 1 moves up one to give 0, 1, 2.
    for (int i = 0; i < vars; ++i) {
        const int level = m_bdd_mgr->level_of_var(i);
        if (level == i) continue;
        m_bdd_mgr->begin_reorder();
        for (int l = level; l > i; --l) swap_levels(l - 1);
        m_bdd_mgr->end_reorder();
    }
}
