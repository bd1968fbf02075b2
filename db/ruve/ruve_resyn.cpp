/*
 * Rebuilds the logic in front of LUT cells as a new set of LUTs when that improves slack ratio or
 * area. An iteration derives a slack-ratio threshold and an area bound, makes a record for each
 * non-register logic output, and walks the fan-in of every root depth first, storing accepted
 * results as solutions. Selection then follows the solutions back from the top roots, and only
 * afterwards is the netlist edited. The walk shares per-root state such as m_cur_soln, m_root_sr
 * and m_timing_driven, which must be set just before a root is resynthesized. Records and
 * solutions live for one iteration.
 */
#include "db/ruve/ruve_resyn.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_node_factory.h"
#include "db/ruve/ruve_parameter_keys.h"
#include "db/ruve/ruve_timing.h"
#include "db/ruve/ruve_working_files.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/cut/cut.h"
#include "suite/mem/mem.h"

namespace {

// Relies on the data port enumerators being consecutive from DB_DATA_A. Index 2 is then DB_DATA_C
// and index 3 is DB_DATA_D, which create_output_node counts on when it swaps the two.
constexpr DB_INPUT_PORT_TYPE data_port(int i) { return DB_INPUT_PORT_TYPE(DB_DATA_A + i); }

bool has_usage(const CDB_ATOM_ITERM* t) { return t->begin_usage() != t->end_usage(); }

}  // namespace

// Converting a double outside the int range is undefined in C++, so such values are clamped first
// and NaN becomes 0. Values in range are cut toward zero: 13.9 gives 13 and -0.5 gives 0.
int RUVE_RESYN::to_int(double value) {
    if (std::isnan(value)) return 0;
    if (value >= double(INT_MAX)) return INT_MAX;
    if (value <= double(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

// ---------------------------------------------------------------------------
// Construction, parameters, driver hooks
// ---------------------------------------------------------------------------

RUVE_RESYN::RUVE_RESYN(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_ALGORITHM_BASE(api, parameters),
      m_net_util(nullptr),
      m_cdb_interface(nullptr),
      m_num_iterations(0),
      m_num_data_ports(4),
      m_stage_delay(0.0),
      m_stage_sr(0.0),
      m_sr_threshold(0.0),
      m_guardband_slack(0),
      m_duplicate_sr(0.0),
      m_noise_sr(0.0),
      m_area_bound(0),
      m_cur_soln(nullptr),
      m_cone_area(0.0),
      m_timing_driven(false),
      m_bdd_mgr(nullptr),
      m_div_data(nullptr),
      m_cover_cache(nullptr),
      m_cache_hits(0),
      m_cache_lookups(0),
      m_root_sr(1.0),
      m_num_expanded(0),
      m_num_duplicated(0),
      m_dot_file(nullptr),
      m_dot_graph_count(0),
      m_dot_pos(0),
      m_rtm_aware(false),
      m_use_guardband_slack(true) {
    RUVE_DEBUG.msg(100, "RUVE_RESYN Created.");
    m_net_util = api ? api->m_fsyn_net_util : nullptr;
    if (!m_net_util) RUVE_INTERNAL_ERROR("m_net_util");
    m_cdb_interface = api ? api->get_fsyn_cdb_interface() : nullptr;
    if (!api) RUVE_INTERNAL_ERROR("m_fsyn_cdb_interface");
    if (!m_cdb_interface) RUVE_INTERNAL_ERROR("m_cdb_interface");
    m_bdd_mgr = mem_new_wrapper<BDD_VBDD_MGR>(__FILE__, 100, 50000, 1000, false, false);
    // Reordering is turned off so that the variable order stays fixed while BDDs are built and
    // their supports are read.
    m_bdd_mgr->disable_reorder();
    div_init();
    const std::string dot_name = ruve_working_file_name(RUVE_WF_RESYN_DOT);
    if (cfg_is_on("fsyn_resyn_dump_dot") && RUVE_CHECK_OUTPUT_FILE(dot_name.c_str()))
        m_dot_file = std::fopen(dot_name.c_str(), "w");
    m_dot_graph_count = 0;
    m_rtm_aware = false;
    if (RUVE_PARAMETER_READER("RESYN", parameters).flag("RTM_AWARE")) {
        RUVE_DEBUG.msg(2, "**********************************");
        RUVE_DEBUG.msg(2, "* Running in RETIMING AWARE MODE *");
        RUVE_DEBUG.msg(2, "**********************************");
        // In this mode do_iter calls apply_optimal_skews before it reads any slack ratio.
        m_rtm_aware = true;
    }
    m_use_guardband_slack = cfg_is_on("fsyn_resyn_use_guardband_slack");
    init_behavior();
}

RUVE_RESYN::~RUVE_RESYN() {
    if (m_dot_file) {
        std::fclose(m_dot_file);
        m_dot_file = nullptr;
        m_dot_buffer.clear();
    }
    // The variables hold BDDs that belong to the manager, so they are released before the manager
    // is deleted.
    div_exit();
    free_vars();
    free_iteration_data();
    mem_delete_wrapper(m_bdd_mgr);
    m_bdd_mgr = nullptr;
    RUVE_DEBUG.msg(100, "RUVE_RESYN Destroyed");
    m_select_queue.clear();
}

// SSD and GBSL are absent here because they are not part of the parameter struct: read_parameters
// reads them into members that may already hold values taken from the device.
RUVE_RESYN_PARAMS ruve_resyn_params(int family, const RUVE_ALGORITHM_PARAMETERS* parameters) {
    const RUVE_PARAMETER_READER keys("RESYN", parameters, family);
    RUVE_RESYN_PARAMS p;
    p.default_stage_sr = keys.real("SSR");
    p.duplicate_fr = keys.real("DFR");
    p.noise_fr = keys.real("NFR");
    p.tradeoff_fr_bgn = keys.real("AFRB");
    p.tradeoff_fr_end = keys.real("AFRE");
    p.tradeoff_sr_min = keys.real("ASRN");
    p.tradeoff_sr_max = keys.real("ASRX");
    p.max_expansions = keys.integer("ME");
    p.max_vars = keys.integer("MV");
    p.max_literals = keys.integer("ML");
    p.knock_var_base = keys.integer("KSRB");
    p.knock_var_mult0 = keys.real("KSRM0");
    p.knock_var_mult1 = keys.real("KSRM1");
    p.area_bound_bgn = keys.integer("ABB");
    p.area_bound_end = keys.integer("ABE");
    return p;
}

// Returns null without an api, so the callers test the result and fall back to a neutral value or
// do nothing.
RUVE_TIMING* RUVE_RESYN::timing() const { return m_api ? m_api->get_fsyn_timing() : nullptr; }

double RUVE_RESYN::internal_delay(int element, int port) {
    RUVE_TIMING* t = timing();
    return t ? double(t->get_internal_delay(element, port, DB_COMB_OUT)) : 0.0;
}

// One stage is the average combinational interconnect delay plus one LUT delay: 300 and 250 give
// 550. The check only reports a negative LUT delay; the value is still added.
void RUVE_RESYN::set_stage_delay(double lut_delay, bool check) {
    int avg = 0, comb_avg = 0;
    if (RUVE_TIMING* t = timing()) t->get_annotated_ic_delays(&avg, &comb_avg);
    const double ic = comb_avg;
    if (check && lut_delay < 0) RUVE_INTERNAL_ERROR("lut_delay >= 0");
    m_stage_delay = ic + lut_delay;
    RUVE_DEBUG.msg(100, "stage delay is %d (%d, %d)", to_int(m_stage_delay), to_int(ic), to_int(lut_delay));
}

void RUVE_RESYN::set_guardband_slack() {
    RUVE_TIMING* t = timing();
    m_guardband_slack = t ? t->get_absolute_guardband_slack() : 0;
    RUVE_DEBUG.msg(100, "guardband slack is %d", m_guardband_slack);
}

// Replaces m_params as a whole, so changes made to it earlier are lost. It has to run after
// set_stage_delay and set_guardband_slack, because either of them called later would overwrite a
// value the user gave with SSD or GBSL.
void RUVE_RESYN::read_parameters(RUVE_ALGORITHM_PARAMETERS* parameters) {
    const int family = m_api ? m_api->get_base_family_code() : -1;
    m_params = ruve_resyn_params(family, parameters);
    // The stage delay and the guardband slack are read over the device's;
    // the trace names each value given.
    const RUVE_PARAMETER_READER keys("RESYN", parameters, family);
    keys.read("SSD", &m_stage_delay);
    keys.read("GBSL", &m_guardband_slack);
    // `value` keeps its type (int or double) for the format.
    auto trace = [&](const char* key, const char* message, auto value) {
        if (keys.given(key)) RUVE_DEBUG.msg(100, message, value);
    };
    trace("SSD", "stage delay changed to %.3f", m_stage_delay);
    trace("SSR", "default stage sr changed to %.3f", m_params.default_stage_sr);
    trace("DFR", "duplicate fr changed to %.3f", m_params.duplicate_fr);
    trace("NFR", "noise fr changed to %.3f", m_params.noise_fr);
    trace("AFRB", "area-timing tradeoff fr bgn changed to %.3f", m_params.tradeoff_fr_bgn);
    trace("AFRE", "area-timing tradeoff fr end changed to %.3f", m_params.tradeoff_fr_end);
    trace("ASRN", "area-timing tradeoff sr min changed to %.3f", m_params.tradeoff_sr_min);
    trace("ASRX", "area-timing tradeoff sr max changed to %.3f", m_params.tradeoff_sr_max);
    trace("GBSL", "guardband slack changed to %d", m_guardband_slack);
    trace("ME", "maximum number of expansions %d", m_params.max_expansions);
    trace("MV", "maximum vars during expansion changed to %d", m_params.max_vars);
    trace("ML", "maximum literals during expansion changed to %d", m_params.max_literals);
    trace("KSRB", "knock var base changed to %d", m_params.knock_var_base);
    trace("KSRM0", "knock var mult0 changed to %.2f", m_params.knock_var_mult0);
    trace("KSRM1", "knock var mult1 changed to %.2f", m_params.knock_var_mult1);
    trace("ABB", "area bound bgn changed to %d", m_params.area_bound_bgn);
    trace("ABE", "area bound end changed to %d", m_params.area_bound_end);
}

void RUVE_RESYN::init_behavior() { m_behavior.xicp_modify_dest_node_on_modify_edge = true; }

void RUVE_RESYN::init_algo(int& np, e_ALGO_BOOL& icp_at_end, double& fom, e_ALGO_BOOL& restore_netlist) {
    fill_common_key_defaults(np, icp_at_end, fom, restore_netlist);
    if (cfg_is_on("fsyn_resyn_do_everything")) {
        RUVE_DEBUG.msg(1, "Putting resyn in 'do everything' mode.");
        RUVE_DEBUG.msg(1, "WARNING: This will almost certainly hurt QoR!");
        // These values must be set after read_parameters. With both threshold limits at 1.0,
        // do_iter arrives at a threshold of 1.0 whatever the fraction says, so each root with a
        // ratio below 1.0 counts as critical.
        m_params.area_bound_bgn = 10;
        m_params.area_bound_end = 20;
        m_params.tradeoff_sr_min = 1.0;
        m_params.tradeoff_sr_max = 1.0;
        fom = -99999999.0;
    }
}

// The iteration count is kept for do_iter, which spreads the threshold fraction and the area bound
// over it.
void RUVE_RESYN::init_pass(int, int& ni, int&) {
    m_num_iterations = ni;
}

// Turns a ratio into a label from 0 to 99: 0.374 gives 37, a negative ratio gives 0, and 1.0 gives
// 99 so that the label keeps to two digits.
int RUVE_RESYN::sr_to_2int(double sr) {
    const int label = to_int(100.0 * sr);
    if (label < 0) return 0;
    if (label >= 100) return 99;
    return label;
}

// Adds formatted text to the dump buffer, and does nothing when no dump file is open.
void RUVE_RESYN::dot_append(const char* format, ...) {
    if (!m_dot_file) return;
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, not what it stored. For a text of
    // 600 characters only 511 are in the array, so the count is limited before the append.
    if (n > 0) m_dot_buffer.append(line, std::min<size_t>(size_t(n), sizeof line - 1));
    m_dot_pos = int(std::min<size_t>(m_dot_buffer.size(), size_t(INT_MAX)));
}

// Resynthesis works on the plain signals of the data ports. A connected DB_DATA_G or an inverted,
// driven data input would change the function without being seen there, so can_be_resynth_root
// refuses such cells.
bool RUVE_RESYN::has_unmodelled_inputs(CDB_ATOM_NODE* node) const {
    if (!node) return false;
    if (RUVE_NET_UTIL::is_connected(node->get_input_term_by_type(DB_DATA_G, 0))) return true;
    for (int i = 0; i < m_num_data_ports; ++i) {
        const CDB_ATOM_ITERM* t = node->get_input_term_by_type(data_port(i), 0);
        if (t && t->get_source() && t->is_inverted()) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Shared answers of plain LUT cells
// ---------------------------------------------------------------------------

bool RUVE_RESYN::present(const void* pointer, const char* text) {
    if (pointer) return true;
    // The file and line reported are those of this helper, whoever called it, so the text is what
    // tells the checks apart.
    ruve_report_internal_error(text, __FILE__, __LINE__);
    return false;
}

void RUVE_RESYN::lut_disconnect_iterm(CDB_ATOM_ITERM* iterm) {
    if (!present(iterm, "iterm")) return;
    m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
}

// Accepts a combinational cell whose LUT is free to take a new function: not in a carry chain,
// without latch information and, if asked, not in extended mode.
bool RUVE_RESYN::lut_contains_resynth_lut(CDB_ATOM_NODE* node, bool test_extended) {
    if (!present(node, "node")) return false;
    if (!node->is_lcell_comb()) return false;
    if (test_extended && m_net_util->is_in_extended_mode(node)) return false;
    if (m_net_util->is_lcell_part_of_a_carry_chain(node)) return false;
    return cut_get_atom_latch_info(node) == nullptr;
}

// ---------------------------------------------------------------------------
// Iteration
// ---------------------------------------------------------------------------

int RUVE_RESYN::do_iter() {
    // The skews come first because the threshold below is computed from the slack ratios.
    if (m_rtm_aware) apply_optimal_skews();
    const int n = m_num_iterations;
    const int i = m_iter;
    double fraction = m_params.tradeoff_fr_bgn;
    // The fraction moves in equal steps from its start to its end value over the iterations. With
    // 5 iterations, a start of 0.1 and an end of 0.3, iteration 2 uses 0.2. A single iteration
    // keeps the start value, which also avoids dividing by zero.
    if (n > 1) fraction += i * (m_params.tradeoff_fr_end - m_params.tradeoff_fr_bgn) / (n - 1);
    m_sr_threshold = sr_for_fraction(fraction);
    if (m_sr_threshold > m_params.tradeoff_sr_max) m_sr_threshold = m_params.tradeoff_sr_max;
    // The lower limit is applied last, so it wins if the two limits cross.
    if (m_params.tradeoff_sr_min > m_sr_threshold) m_sr_threshold = m_params.tradeoff_sr_min;
    RUVE_DEBUG.msg(100, "using a slack ratio threshold of %.3f", m_sr_threshold);

    m_area_bound = m_params.area_bound_bgn;
    if (n > 1) {
        const double span = double(m_params.area_bound_end) - double(m_params.area_bound_bgn);
        // The step is cut to a whole number. From 10 to 20 over 4 iterations, iteration 1 gets 10
        // * 1 / 3 = 3.33, cut to 3, and a bound of 13.
        const double step = to_int(double(i) * span / (n - 1));
        m_area_bound = to_int(double(m_params.area_bound_bgn) + step);
    }
    RUVE_DEBUG.msg(100, "using an area bound of %d", m_area_bound);

    // The four steps depend on this order: the walk needs the output records, selection needs all
    // solutions, and building comes at the end of selection so that no decision reads a
    // half-edited netlist. Everything is then freed, and the next iteration starts from the
    // netlist as it has become.
    alloc_iteration_data();
    compute_solutions();
    const int built = select_solutions();
    free_iteration_data();
    return built;
}

// Returns the slack ratio below which roughly the given share of the logic cells lies, taking for
// each cell its worst connected input. With 200 cells and a fraction of 0.1 the result is the
// sorted value at index 20. A cell without connected inputs counts as 1.0, and a netlist without
// logic cells gives 0.0.
double RUVE_RESYN::sr_for_fraction(double fraction) {
    CDB_ATOM_NETLIST* netlist = m_api ? m_api->get_atom_netlist() : nullptr;
    RUVE_TIMING* t = timing();
    std::vector<double> values;
    if (netlist && t) {
        for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
            CDB_ATOM_NODE* node = *it;
            if (!node || !is_logic_cell(node)) continue;
            double x = 1.0;
            for (auto ti = node->begin_input_terms(); ti != node->end_input_terms(); ++ti) {
                CDB_ATOM_ITERM* term = *ti;
                if (term && RUVE_NET_UTIL::is_connected(term)) x = std::min(x, t->get_slack_ratio_of_connection(term));
            }
            values.push_back(x);
        }
    }
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    // The fraction is user text: a position outside the list takes its end.
    const double position = fraction * double(values.size());
    size_t index = 0;
    if (position >= double(values.size()))
        index = values.size() - 1;
    else if (position > 0)
        index = size_t(position);
    return values[index];
}

// Each record starts with new_sr equal to sr, so an output whose fan-in is not improved
// contributes no gain to its readers.
void RUVE_RESYN::alloc_iteration_data() {
    CDB_ATOM_NETLIST* netlist = m_api ? m_api->get_atom_netlist() : nullptr;
    RUVE_TIMING* t = timing();
    if (!netlist || !t) return;
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
        CDB_ATOM_NODE* node = *it;
        if (!node || !is_logic_cell(node)) continue;
        for (auto oi = node->begin_output_terms(); oi != node->end_output_terms(); ++oi) {
            CDB_ATOM_OTERM* oterm = *oi;
            // Register outputs get no record. compute_solutions_oterm and select_solutions_add
            // both stop at an output without one, which is what ends their walks at the registers.
            if (!oterm || oterm->is_used_as(DB_REG_OUT)) continue;
            double sr = 1.0;
            for (auto ti = node->begin_input_terms(); ti != node->end_input_terms(); ++ti) {
                CDB_ATOM_ITERM* term = *ti;
                if (!term || !has_usage(term) || !node->is_iterm_in_logic_of(term, oterm)) continue;
                sr = std::min(sr, t->get_slack_ratio_of_connection(term));
            }
            RESYN_OTERM* record = mem_new_wrapper<RESYN_OTERM>(__FILE__);
            record->oterm = oterm;
            record->sr = sr;
            record->new_sr = sr;
            // The map owns the records. If the output already has an entry, emplace keeps the old
            // one and the new record must be deleted here or it would leak.
            if (!m_oterms.emplace(oterm, record).second) mem_delete_wrapper(record);
        }
    }
}

// The map entries are owned and deleted here. The queue only points at the same records, so it is
// emptied with them and keeps no pointer to freed memory.
void RUVE_RESYN::free_iteration_data() {
    for (auto& entry : m_oterms) mem_delete_wrapper(entry.second);
    m_oterms.clear();
    for (auto& entry : m_solutions) mem_delete_wrapper(entry.second);
    m_solutions.clear();
    m_select_queue.clear();
}

// Decides whether the function of a cell may be replaced. The last loop demands at least one
// connected data input, as a LUT without any has no fan-in to restructure.
bool RUVE_RESYN::can_be_resynth_root(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    if (!contains_resynth_lut(node)) return false;
    if (m_api && m_api->is_atom_dont_touch(node->get_id(), 10)) return false;
    if (m_api && m_api->is_node_driven_by_locally_routed_clock(node, true)) return false;
    if (has_unmodelled_inputs(node)) return false;
    for (int i = 0; i < m_num_data_ports; ++i)
        if (RUVE_NET_UTIL::is_connected(node->get_input_term_by_type(data_port(i), 0))) return true;
    return false;
}

void RUVE_RESYN::compute_solutions() {
    CDB_ATOM_NETLIST* netlist = m_api ? m_api->get_atom_netlist() : nullptr;
    if (!netlist) return;
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
        CDB_ATOM_NODE* node = *it;
        if (!node || !can_be_resynth_root(node)) continue;
        double sr = 1.0, area = 0.0;
        // The returned ratio and area are dropped; what counts is the entry the call leaves in
        // m_solutions.
        compute_solutions_node(node, nullptr, &sr, &area, true);
    }
}

// Works in two modes. With an output given, the cell is left as it is, and its inputs are only
// used to pass on the ratio and area of the fan-in. With a null output the cell is a root: its
// solution is looked up or created, and the cell may be resynthesized.
void RUVE_RESYN::compute_solutions_node(CDB_ATOM_NODE* node, CDB_ATOM_OTERM* oterm, double* sr_out,
                                        double* area_out, bool top) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return;
    }
    RUVE_TIMING* t = timing();
    if (!t) return;
    if (oterm) {
        *area_out = 1;
        *sr_out = 1.0;
        for (auto ti = node->begin_input_terms(); ti != node->end_input_terms(); ++ti) {
            CDB_ATOM_ITERM* term = *ti;
            if (!term || !has_usage(term) || !node->is_iterm_in_logic_of(term, oterm)) continue;
            CDB_ATOM_OTERM* src = term->get_source();
            if (!src) continue;
            double s = t->get_slack_ratio_of_connection(term);
            if (RESYN_OTERM* r = compute_solutions_oterm(src)) {
                // An input profits from what its source gained. If the connection has a ratio of
                // 0.20 and the source went from 0.30 to 0.35, the input counts as 0.25. Sources
                // without a record add neither gain nor area.
                s += r->new_sr - r->sr;
                *area_out += r->area;
            }
            *sr_out = std::min(*sr_out, s);
        }
        return;
    }

    RESYN_SOLN* solution = nullptr;
    auto found = m_solutions.find(node);
    // A root reached a second time reuses its solution, so it is resynthesized at most once in an
    // iteration.
    if (found != m_solutions.end()) {
        solution = found->second;
    } else {
        solution = mem_new_wrapper<RESYN_SOLN>(__FILE__);
        solution->root = node;
        solution->top = true;
        solution->area = 0;
        double sr = 1.0;
        for (int i = 0; i < m_num_data_ports; ++i)
            if (CDB_ATOM_ITERM* term = node->get_input_term_by_type(data_port(i), 0))
                sr = std::min(sr, t->get_slack_ratio_of_connection(term));
        solution->sr = sr;
        solution->orig_sr = sr;
        // The entry is stored before the fan-in is walked. A combinational loop that comes back to
        // this root then finds it, with the provisional ratios set above, and the recursion ends.
        m_solutions.emplace(node, solution);

        double a = 1;
        double root_sr = 1.0;
        int min_slack = 1000000000;
        for (int i = 0; i < m_num_data_ports; ++i) {
            CDB_ATOM_ITERM* term = node->get_input_term_by_type(data_port(i), 0);
            CDB_ATOM_OTERM* src = term ? term->get_source() : nullptr;
            if (!src) continue;
            double s = t->get_slack_ratio_of_connection(term);
            const int slack = t->get_slack_of_connection(term);
            if (RESYN_OTERM* r = compute_solutions_oterm(src)) {
                s += r->new_sr - r->sr;
                a += r->area;
            }
            root_sr = std::min(root_sr, s);
            min_slack = std::min(min_slack, slack);
        }
        // The walk above may have resynthesized roots of the fan-in: the
        // per-root state is set only now.
        m_root_sr = root_sr;
        solution->area = a;
        solution->sr = m_root_sr;
        solution->orig_sr = m_root_sr;
        // save_solution writes an accepted result to m_cur_soln, and has_area_or_timing_improved
        // compares against it, so its area and ratio must be filled in before resynthesize is
        // called.
        m_cur_soln = solution;
        m_stage_sr = compute_stage_sr(node);
        // Also catches the 0 that compute_stage_sr returns when it cannot make an estimate. The
        // duplicate and noise margins below are fractions of this value, so it has to be settled
        // first.
        if (m_stage_sr < 0.01) m_stage_sr = m_params.default_stage_sr;
        m_duplicate_sr = m_stage_sr * m_params.duplicate_fr;
        m_noise_sr = m_stage_sr * m_params.noise_fr;
        RUVE_DEBUG.msg(100, "using a stage/duplicate/noise sr of %.3f/%.3f/%.3f", m_stage_sr, m_duplicate_sr,
                       m_noise_sr);
        // A root is worked on only if its ratio lies below the threshold. With the guardband
        // option on, it is still left alone when the worst slack of its driven inputs reaches the
        // guardband.
        if (m_sr_threshold > m_root_sr) {
            if (m_use_guardband_slack && min_slack >= m_guardband_slack) {
                m_timing_driven = false;
            } else {
                m_timing_driven = true;
                resynthesize(node);
            }
        } else {
            m_timing_driven = false;
        }
    }
    // A root starts as top and loses the mark once it is reached through the fan-in of another
    // cell. The roots that keep it are where selection begins.
    if (!top) solution->top = false;
    *area_out = solution->area;
    *sr_out = solution->sr;
}

// Computes the improved ratio and the area share of one output and keeps them in its record, so
// later readers get the stored result. Returns null for outputs without a record.
RESYN_OTERM* RUVE_RESYN::compute_solutions_oterm(CDB_ATOM_OTERM* oterm) {
    if (!oterm) {
        RUVE_INTERNAL_ERROR("oterm");
        return nullptr;
    }
    auto found = m_oterms.find(oterm);
    if (found == m_oterms.end()) return nullptr;
    RESYN_OTERM* r = found->second;
    if (r->computed) return r;
    // Set before the recursion, so a loop that returns to this output gets the record as it
    // stands, with no gain, instead of descending again.
    r->computed = true;
    CDB_ATOM_NODE* node = oterm->get_my_node();
    if (!node) return r;
    double s = 1.0, a = 0.0;
    // The root mode is used only for a LUT output of a cell that may be rebuilt; any other output
    // passes on the values of its inputs.
    if (oterm->is_used_as(DB_COMB_OUT) && can_be_resynth_root(node))
        compute_solutions_node(node, nullptr, &s, &a, false);
    else
        compute_solutions_node(node, oterm, &s, &a, false);
    switch (m_api ? m_api->get_base_family_code() : 0) {
        case 38: case 43: case 45: case 46:
            // For these families the gain credited to an output is limited to 0.05. An output that
            // went from 0.30 to 0.42 is passed on as 0.35.
            if (s - r->sr > 0.05) s = r->sr + 0.05;
            break;
        default: break;
    }
    r->new_sr = s;
    // The area of the cone is divided among its readers: an area of 3 with two fanouts charges 1.5
    // to each. A hidden fanout counts as one more reader, and the lower limit of 1 prevents a
    // division by zero.
    int n = oterm->get_number_of_fanout() + (has_hidden_fanout(oterm) ? 1 : 0);
    if (n < 1) n = 1;
    r->area = a / n;
    return r;
}

// Estimates how much slack ratio one stage delay is worth, from the slope between the most
// critical input and the next one that is clearly less critical. With ratios 0.10 and 0.30, slacks
// -400 and 0 and a stage delay of 500, the result is 0.20 * 500 / 400 = 0.25.
double RUVE_RESYN::compute_stage_sr(CDB_ATOM_NODE* node) {
    RUVE_TIMING* t = timing();
    if (!node || !t) return 0;
    std::vector<std::pair<double, int>> inputs;
    for (int i = 0; i < m_num_data_ports; ++i)
        if (CDB_ATOM_ITERM* term = node->get_input_term_by_type(data_port(i), 0))
            inputs.emplace_back(t->get_slack_ratio_of_connection(term), t->get_slack_of_connection(term));
    double c = 1.01, b = 1.01;
    int sc = 0, sb = 0;
    for (const auto& in : inputs)
        if (in.first < c) c = in.first, sc = in.second;
    // The second input must exceed the first by more than 0.005, since a slope taken from two
    // almost equal ratios would be meaningless.
    for (const auto& in : inputs)
        if (in.first > c + 0.005 && in.first < b) b = in.first, sb = in.second;
    // Requiring the first slack to be the smaller one keeps the divisor positive. If a test fails,
    // 0 is returned and the caller takes the default stage ratio.
    if (c < 0.9 && b < 0.9 && sc < sb) return (b - c) * m_stage_delay / (double(sb) - double(sc));
    return 0;
}

// Adds up the area shares of the sources that were not expanded, each multiplied by its fanout
// count in the cone. The exact sum stays in m_cone_area, which has_area_or_timing_improved and
// save_solution read, so this must run before a candidate is judged. The return value is the sum
// cut to an int.
int RUVE_RESYN::compute_cone_area() {
    m_cone_area = 0;
    for (RESYN_VAR* v : m_vars) {
        if (!v->source || v->expanded) continue;
        auto found = m_oterms.find(v->source);
        if (found != m_oterms.end()) m_cone_area += v->cone_fanout_count * found->second->area;
    }
    return to_int(m_cone_area);
}

// Compares a candidate with m_cur_soln. As save_solution overwrites the ratio and area there, each
// later candidate has to beat the last one accepted, not the original cell.
bool RUVE_RESYN::has_area_or_timing_improved(int new_luts, double new_sr, bool report) {
    if (!m_cur_soln) return false;
    // Bounds the growth in cells. With a bound of 2, one duplicated cell, three new LUTs and one
    // expanded cell, the growth is 3 and the candidate is refused whatever its timing.
    if (double(m_num_duplicated) + new_luts - m_num_expanded > m_area_bound) return false;
    const double area = new_luts + 1 + m_cone_area;
    const double f = m_cur_soln->sr, old_area = m_cur_soln->area, g = new_sr;
    if (m_timing_driven) {
        // A ratio gain counts only above the noise margin. From 0.30 with a noise of 0.02, a
        // result of 0.33 is accepted at once, while 0.29 is accepted only if it also saves area.
        if (g > f + m_noise_sr) {
            if (report) RUVE_DEBUG.msg(100, "improved timing %.3f -> %.3f, area %.3f -> %.3f", f, g, old_area, area);
            return true;
        }
        if (g > f - m_noise_sr && area < old_area - 0.01) {
            if (report) RUVE_DEBUG.msg(100, "improved area %.3f -> %.3f, timing %.3f -> %.3f", old_area, area, f, g);
            return true;
        }
        return false;
    }
    // Without the timing goal the ratio merely has to stay above the threshold, and area decides.
    // The margin of 0.01 keeps rounding in the fractional shares from passing as a saving.
    if (g > m_sr_threshold && area < old_area - 0.01) {
        if (report) RUVE_DEBUG.msg(100, "improved area %.3f -> %.3f, timing %.3f -> %.3f", old_area, area, f, g);
        return true;
    }
    return false;
}

bool RUVE_RESYN::is_good_resynthesis() {
    int new_luts = 0;
    // A variable without a source is a divisor and needs a LUT of its own. The root is not counted
    // here; the area formula adds it as 1.
    for (RESYN_VAR* v : m_vars)
        if (!v->source) ++new_luts;
    double g = 1.0;
    div_timing(m_div_data->cover, &g);
    if (!has_area_or_timing_improved(new_luts, g, true)) return false;
    save_solution(new_luts, g);
    return true;
}

// Stores the candidate in m_cur_soln in a form that outlives the BDDs: sources, flags, supports
// and masks. The input and LUT lists are cleared first, so a later acceptance replaces an earlier
// one completely.
void RUVE_RESYN::save_solution(int new_luts, double new_sr) {
    RESYN_SOLN* s = m_cur_soln;
    if (!s) return;
    s->area = new_luts + m_cone_area + 1;
    s->sr = new_sr;
    s->inputs.clear();
    s->luts.clear();
    s->cuts_path = false;
    // The sources are listed in the order of m_vars, and the support numbers of the LUTs index
    // this list when the solution is built. New cells are appended to it later, so variables with
    // a source must come before the divisors.
    for (RESYN_VAR* v : m_vars) {
        if (!v->source) continue;
        RESYN_SOLN_INPUT input;
        input.oterm = v->source;
        input.has_iterm_flags = v->from_lut_input;
        input.iterm_flags = v->iterm_flags;
        input.boundary_port_id = v->boundary_port_id;
        input.in_support = v->in_support;
        s->inputs.push_back(input);
        // A source that was neither expanded nor kept in the support no longer reaches the root,
        // so a path that existed in the netlist disappears.
        if (!v->expanded && !v->in_support) {
            s->cuts_path = true;
            RUVE_DEBUG.msg(100, "cutting path from %s", get_name(v->source).c_str());
        }
    }
    auto add_lut = [this, s](const BDD_VBDD& f) {
        RESYN_SOLN_LUT lut;
        f.build_support(&lut.support);
        uint64_t mask = 0;
        create_mask_rec(f, lut.support, 0, &mask, 0);
        lut.mask = mask;
        s->luts.push_back(std::move(lut));
    };
    // The divisors come first and the cover last. build_solution relies on this: it writes the
    // last LUT into the root and makes new cells for the others.
    for (RESYN_VAR* v : m_vars)
        if (!v->source) add_lut(v->bdd);
    add_lut(m_div_data->cover);
}

// ---------------------------------------------------------------------------
// Selection
// ---------------------------------------------------------------------------

int RUVE_RESYN::select_solutions() {
    // Breadth-first walk from the top roots back through the fan-in. A record enters the queue at
    // most once, so the loop ends even if the netlist has combinational loops.
    select_solutions_init();
    while (!m_select_queue.empty()) {
        RESYN_OTERM* record = m_select_queue.front();
        m_select_queue.pop_front();
        select_solutions_oterm(record);
    }
    return select_solutions_implement();
}

void RUVE_RESYN::select_solutions_init() {
    for (auto& entry : m_solutions) {
        RESYN_SOLN* s = entry.second;
        if (!s->top) continue;
        s->selected = true;
        select_solutions_node(s);
    }
}

// Queues the outputs that the chosen form of a root reads. For a resynthesized root these are the
// inputs still in its support, so cells it no longer needs stay unselected unless something else
// reads them. Otherwise they are the sources of its present data inputs.
void RUVE_RESYN::select_solutions_node(RESYN_SOLN* s) {
    if (!s->luts.empty()) {
        for (const RESYN_SOLN_INPUT& in : s->inputs)
            if (in.in_support) select_solutions_add(in.oterm);
        return;
    }
    for (int i = 0; i < m_num_data_ports; ++i) {
        CDB_ATOM_ITERM* term = s->root ? s->root->get_input_term_by_type(data_port(i), 0) : nullptr;
        if (term && term->get_source()) select_solutions_add(term->get_source());
    }
}

void RUVE_RESYN::select_solutions_add(CDB_ATOM_OTERM* oterm) {
    if (!oterm) {
        RUVE_INTERNAL_ERROR("oterm");
        return;
    }
    auto found = m_oterms.find(oterm);
    // Outputs without a record, such as register outputs, end the walk here.
    if (found == m_oterms.end() || found->second->queued) return;
    found->second->queued = true;
    m_select_queue.push_back(found->second);
}

// For a LUT output with a solution, the solution decides which inputs are followed. For any other
// output the walk goes through the cell, along the used inputs that take part in that output's
// logic.
void RUVE_RESYN::select_solutions_oterm(RESYN_OTERM* record) {
    CDB_ATOM_OTERM* oterm = record->oterm;
    CDB_ATOM_NODE* node = oterm ? oterm->get_my_node() : nullptr;
    if (!node) return;
    if (oterm->is_used_as(DB_COMB_OUT)) {
        auto found = m_solutions.find(node);
        if (found != m_solutions.end()) {
            if (!found->second->selected) {
                found->second->selected = true;
                select_solutions_node(found->second);
            }
            return;
        }
    }
    for (auto ti = node->begin_input_terms(); ti != node->end_input_terms(); ++ti) {
        CDB_ATOM_ITERM* term = *ti;
        if (!term || !has_usage(term) || !node->is_iterm_in_logic_of(term, oterm) || !term->get_source()) continue;
        select_solutions_add(term->get_source());
    }
}

bool RUVE_RESYN::should_implement_solutions() {
    const double cutoff = cfg_get_real_value("fsyn_cutoff_resyn_msr");
    double pre = 1.0, post = 1.0;
    for (auto& entry : m_solutions) {
        const RESYN_SOLN* s = entry.second;
        // Only selected solutions with a new structure count, so a critical root that was left
        // unchanged does not affect the decision. With none to count, both minimums stay at 1.0.
        if (s->luts.empty() || !s->selected) continue;
        pre = std::min(pre, s->orig_sr);
        post = std::min(post, s->sr);
    }
    RUVE_DEBUG.msg(1, "RESYN CUTOFF: minimum pre-RESYN slack ratio is %f", pre);
    RUVE_DEBUG.msg(1, "RESYN CUTOFF: minimum post-RESYN slack ratio is %f", post);
    RUVE_EXPERT* expert = m_api ? m_api->get_fsyn_expert() : nullptr;
    // Only the ratio before the change decides; the one after it is just reported. In the late
    // flow a minimum equal to the cutoff already stops the build.
    if (pre >= cutoff && expert && expert->is_fsyn_running(LATE_FSYN_FLOW)) {
        RUVE_DEBUG.msg(1, "RESYN CUTOFF: Will not execute (exceeds minimum slack ratio of %f)", cutoff);
        return false;
    }
    return true;
}

int RUVE_RESYN::select_solutions_implement() {
    int built = 0, considered = 0;
    if (should_implement_solutions()) {
        for (auto& entry : m_solutions) {
            RESYN_SOLN* s = entry.second;
            if (s->luts.empty()) continue;
            ++considered;
            if (!s->selected || !build_solution(s)) continue;
            ++built;
            if (s->cuts_path) {
                RUVE_DEBUG.msg(100, "resynthesis of %s cut a path.", get_name(s->root).c_str());
                // A cut path takes a connection away from the root, so the partition information
                // of its partition is marked to be ignored. The value -1 means the root has no
                // partition.
                const int partition = m_api ? m_api->get_partition_id(s->root) : -1;
                if (partition != -1) {
                    RUVE_DEBUG.msg(100, "ignoring partition info for %d.", partition);
                    m_api->ignore_bp_info_for_partition(partition);
                }
            }
        }
    }
    RUVE_DEBUG.msg(100, "selected %d of %d nodes for implementation", built, considered);
    return built;
}

// ---------------------------------------------------------------------------
// Building
// ---------------------------------------------------------------------------

bool RUVE_RESYN::node_factory_ready() {
    RUVE_EXPERT* expert = m_api ? m_api->get_fsyn_expert() : nullptr;
    return expert && expert->get_active_node_factory();
}

bool RUVE_RESYN::build_solution(RESYN_SOLN* s) {
    const int count = int(s->luts.size());
    if (count == 0) return false;
    // A divisor needs a new cell: without a factory nothing of the solution
    // is built, so the root keeps its function.
    if (count > 1 && !node_factory_ready()) {
        RUVE_INTERNAL_ERROR("No valid node factory!");
        return false;
    }
    // The order of the LUTs matters, because each new cell adds its output to s->inputs and later
    // LUTs refer to it by that number. With four sources and two divisors, the new cells become
    // variables 4 and 5, and the root may read variables 0 to 5.
    for (int i = 0; i < count; ++i) {
        if (i == count - 1)
            create_output_node(s, i, s->root);
        else
            create_node_for_var(s, i, s->root);
    }
    return true;
}

// Returns null when there is no root or no node factory. The new cell takes its name from the root
// with a suffix, and its location through place_new_node.
CDB_ATOM_NODE* RUVE_RESYN::create_new_node(CDB_ATOM_NODE* root) {
    if (!root) {
        RUVE_INTERNAL_ERROR("root_node");
        return nullptr;
    }
    HDB_INSTANCE_NAME* name = m_net_util ? m_net_util->create_instance_name(root->get_instance_name(), "_RESYN") : nullptr;
    RUVE_EXPERT* expert = m_api ? m_api->get_fsyn_expert() : nullptr;
    RUVE_NODE_FACTORY* factory = expert ? expert->get_active_node_factory() : nullptr;
    if (!factory) {
        RUVE_INTERNAL_ERROR("No valid node factory!");
        return nullptr;
    }
    CDB_ATOM_NODE* cell = factory->create_comb_node(MEM_MANAGER::get_default_segment(), name);
    if (cell) place_new_node(cell, root);
    return cell;
}

void RUVE_RESYN::place_new_node(CDB_ATOM_NODE* cell, CDB_ATOM_NODE* root) {
    RUVE_EXPERT* expert = m_api ? m_api->get_fsyn_expert() : nullptr;
    RUVE_CHIP_MAP* chip_map = m_api ? m_api->get_fsyn_chip_map() : nullptr;
    // Before placement the chip map may hold no location at all: nothing to
    // record then.  When it holds the early locations, the cell takes its
    // root's, as after placement: a later algorithm of the flow (retiming
    // placing a register beside the cell) reads it.
    if (expert && expert->is_fsyn_running_pre_placement_fsyn() &&
        (!chip_map || chip_map->get_num_located_nodes() == 0))
        return;
    RUVE_LOC location;
    const bool found = chip_map && chip_map->get_node_location(root->get_id(), &location);
    if (!found || location.x_loc == RUVE_OPEN || location.y_loc == RUVE_OPEN) {
        RUVE_INTERNAL_ERROR("x_loc != RUVE_OPEN && y_loc != RUVE_OPEN");
        return;  // the chip map cannot hold an open LAB: the cell stays unlocated
    }
    RUVE_LOC lab;
    // Only the two LAB coordinates are copied. The other fields keep what RUVE_LOC starts with, so
    // the cell claims no finer position within the LAB.
    lab.x_loc = location.x_loc;
    lab.y_loc = location.y_loc;
    chip_map->set_node_location(cell->get_id(), lab);
}

// Connects input j of a LUT to the signal of one support variable. The variable number indexes
// s->inputs, which holds the saved sources followed by the outputs of the cells built so far.
void RUVE_RESYN::connect_lut_input(RESYN_SOLN* s, int j, int var, CDB_ATOM_ITERM* term) {
    if (var < 0 || var >= int(s->inputs.size())) {
        RUVE_INTERNAL_ERROR("iterm_src");
        return;
    }
    const RESYN_SOLN_INPUT entry = s->inputs[size_t(var)];
    if (!entry.oterm) {
        RUVE_INTERNAL_ERROR("iterm_src");
        RUVE_INTERNAL_ERROR("oterm");
        return;
    }
    if (!term) {
        RUVE_INTERNAL_ERROR("iterm");
        return;
    }
    RUVE_DEBUG.msg(100, "  lut input %d: var %d, name %s", j, var, get_name(entry.oterm).c_str());
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(entry.oterm, term);
    // Only a variable that came from an original LUT input carries saved flags. They are put back
    // once the signal is connected, and the boundary port id follows.
    if (entry.has_iterm_flags) {
        RUVE_NET_UTIL::ITERM_FLAGS flags = entry.iterm_flags;
        m_net_util->restore_iterm_flags(flags, term);
    }
    m_api->use_m_fsyn_cdb_interface_set_boundary_port_id(term, entry.boundary_port_id);
}

// Builds one divisor as a new cell beside the root.
void RUVE_RESYN::create_node_for_var(RESYN_SOLN* s, int lut_index, CDB_ATOM_NODE* root) {
    CDB_ATOM_NODE* cell = create_new_node(root);
    if (!cell) return;
    const RESYN_SOLN_LUT lut = s->luts[size_t(lut_index)];
    CDB_ATOM_OTERM* out = create_new_oterm(cell, DB_COMB_OUT);
    RESYN_SOLN_INPUT entry;
    entry.oterm = out;
    // Appending the output gives it the next variable number, which is how the LUTs built after
    // this one find it.
    s->inputs.push_back(entry);
    m_api->insert_atom(cell, root, RUVE_RDB_TABLE_ACTION_ENUM(0), DB_OUTPUT_PORT_TYPE(6155), true, nullptr);
    if (int(lut.support.size()) > m_num_data_ports) RUVE_INTERNAL_ERROR("num_support_vars <= m_num_data_ports");
    // A support larger than the number of data ports is reported above, and the loop then stops at
    // the last port.
    for (int j = 0; j < int(lut.support.size()) && j < m_num_data_ports; ++j)
        connect_lut_input(s, j, lut.support[size_t(j)], create_new_iterm(cell, data_port(j)));
    CDB_LUTMASK mask;
    mask.set_value(m_num_data_ports, lut.mask);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(cell, mask, false);
}

// Writes the last LUT of the solution into the root cell itself, so the root's output and its
// readers stay as they are and only inputs and mask change.
int RUVE_RESYN::create_output_node(RESYN_SOLN* s, int lut_index, CDB_ATOM_NODE* root) {
    if (!root) {
        RUVE_INTERNAL_ERROR("node");
        return 0;
    }
    const RESYN_SOLN_LUT lut = s->luts[size_t(lut_index)];
    // Counted before the ports are disconnected below, so the number describes the cell as it was.
    // It also feeds the decision about input C.
    const int available = count_available_ports(root);
    for (int d = 0; d < m_num_data_ports; ++d) {
        CDB_ATOM_ITERM* t = root->get_input_term_by_type(data_port(d), 0);
        if (!t) continue;
        // Inversion, global type, delay-chain use and boundary id belong to the old signal and
        // would otherwise act on the new one. The sources are not lost by the disconnect, because
        // the solution holds them.
        if (t->is_inverted()) m_cdb_interface->fsyn_clear_invert(t);
        if ((t->get_global_type() & 0x1F) != 0) m_cdb_interface->fsyn_set_global(t, CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM(0));
        m_cdb_interface->fsyn_set_connected_to_delay_chain(t, DB_PAD_TO_CORE, false);
        m_api->use_m_fsyn_cdb_interface_set_boundary_port_id(t, -1);
        disconnect_iterm(t, d);
    }
    const bool dont_use_c = set_dont_use_c(root, available);
    reset_lut_flags(root);
    if (int(lut.support.size()) > available) RUVE_INTERNAL_ERROR("num_support_vars <= available_ports");
    for (int j = 0; j < int(lut.support.size()) && j < m_num_data_ports; ++j) {
        // When input C must not be used, the third signal goes to D. The support may then have
        // three signals at most, as a fourth would land on D as well.
        const DB_INPUT_PORT_TYPE port = (j == 2 && dont_use_c) ? DB_DATA_D : data_port(j);
        CDB_ATOM_ITERM* term = root->get_input_term_by_type(port, 0);
        if (!term) term = create_new_iterm(root, port);
        connect_lut_input(s, j, lut.support[size_t(j)], term);
    }
    // A signal on DB_DATA_C is what the LUT's C reads from now on.
    if (int(lut.support.size()) > 2 && !dont_use_c) m_net_util->make_lut_read_data_c(root);
    CDB_LUTMASK mask;
    mask.set_value(m_num_data_ports, lut.mask);
    // The mask was computed with the third signal on C. Since that signal is now on D, the two
    // inputs are exchanged in the mask to keep the function the same.
    if (dont_use_c) mask.switch_inputs(2, 3);
    set_lut_mask(root, mask);
    m_api->modify_atom(root);
    return 1;
}

CDB_ATOM_ITERM* RUVE_RESYN::create_new_iterm(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return nullptr;
    }
    return m_cdb_interface->fsyn_create_new_iterm(MEM_MANAGER::get_default_segment(), nullptr, node, port, 0);
}

CDB_ATOM_OTERM* RUVE_RESYN::create_new_oterm(CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return nullptr;
    }
    HDB_INSTANCE_NAME* name = m_net_util->create_instance_name(node->get_instance_name(), "_BDD");
    return m_cdb_interface->fsyn_create_new_oterm(MEM_MANAGER::get_default_segment(), nullptr, node, port, name);
}

void RUVE_RESYN::set_lut_mask(CDB_ATOM_NODE* node, const CDB_LUTMASK& mask) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return;
    }
    m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(node, mask, false);
}

std::string RUVE_RESYN::get_name(const CDB_ATOM_NODE* node) const {
    return node && node->get_instance_name() ? node->get_instance_name()->get_hpath_to_root() : std::string();
}

std::string RUVE_RESYN::get_name(const CDB_ATOM_OTERM* oterm) const {
    return oterm && oterm->get_instance_name() ? oterm->get_instance_name()->get_hpath_to_root() : std::string();
}

// An input has no name of its own here, so the name of its cell is joined with the port number, as
// in u1:port-3.
std::string RUVE_RESYN::get_name(const CDB_ATOM_ITERM* iterm) const {
    if (!iterm) return std::string();
    return get_name(iterm->get_my_node()) + ":port-" + std::to_string(int(iterm->get_port_type()));
}

bool RUVE_RESYN::is_lut_out(const CDB_ATOM_OTERM* oterm) const {
    if (!oterm) {
        RUVE_INTERNAL_ERROR("oterm");
        return false;
    }
    return oterm->is_used_as(DB_COMB_OUT);
}

bool RUVE_RESYN::is_registered_out(const CDB_ATOM_OTERM* oterm) const {
    if (!oterm) {
        RUVE_INTERNAL_ERROR("oterm");
        return false;
    }
    return oterm->is_used_as(DB_REG_OUT);
}

// Resynthesizes one cell and builds the result at once, without the fan-in walk or the selection.
// Returns true only when the resynthesis and the build both succeed.
bool RUVE_RESYN::resynthesize_single_node(int atom_id) {
    RUVE_DEBUG.msg(1, "Attempting to resynthesize node %d.", atom_id);
    CDB_ATOM_NODE* node = m_api ? m_api->get_atom_from_int_id(atom_id) : nullptr;
    if (!node) {
        RUVE_DEBUG.msg(1, "Atom not found.");
        return false;
    }
    // The root-candidate tests, without the null report of the iteration.
    if (!can_be_resynth_root(node)) {
        RUVE_DEBUG.msg(1, "Unable to resynthesize. Node checks failed.");
        return false;
    }
    RUVE_TIMING* t = timing();
    RESYN_SOLN solution;
    // The solution lives on the stack and nothing is entered in m_solutions. The pointer is
    // therefore reset before the function returns, or it would be left dangling.
    m_cur_soln = &solution;
    // Limits wide enough that the threshold and the area bound hardly stand in the way of a single
    // requested cell.
    m_area_bound = 100;
    m_sr_threshold = 1.0;
    solution.root = node;
    solution.area = 1.0;
    double sr = 1.0;
    for (int i = 0; i < m_num_data_ports; ++i)
        if (CDB_ATOM_ITERM* term = node->get_input_term_by_type(data_port(i), 0))
            if (t) sr = std::min(sr, t->get_slack_ratio_of_connection(term));
    // The ratio comes straight from the data inputs; gains in the fan-in are not added, as no
    // source is resynthesized first.
    m_root_sr = sr;
    solution.sr = sr;
    solution.orig_sr = sr;
    m_stage_sr = compute_stage_sr(node);
    if (m_stage_sr < 0.01) m_stage_sr = m_params.default_stage_sr;
    m_timing_driven = true;
    m_duplicate_sr = m_stage_sr * m_params.duplicate_fr;
    m_noise_sr = m_stage_sr * m_params.noise_fr;
    bool ok = resynthesize(node);
    if (ok) {
        RUVE_DEBUG.msg(1, "Resynthesis operation succeeded, performing timing analysis.");
        ok = build_solution(&solution);
    }
    if (ok) {
        // The build changed the netlist, so timing is analysed again to let later readers see
        // slacks that match it.
        if (t) t->perform_timing_analysis();
        RUVE_DEBUG.msg(1, "Success!");
    } else {
        RUVE_DEBUG.msg(1, "Resyn operation failed.");
    }
    m_cur_soln = nullptr;
    return ok;
}
