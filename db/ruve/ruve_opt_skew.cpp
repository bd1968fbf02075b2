// The skew optimiser: state, slack ratios and beneficial skews, and the two
// skew computations (over the host's analyser and over the estimator).
#include "db/ruve/ruve_opt_skew.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_shift_reg_manager.h"
#include "db/ruve/ruve_timing.h"
#include "db/ruve/ruve_timing_ite.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/cut/cut.h"
#include "suite/gen/gen.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"
#include "suite/tolma/tolma.h"

namespace {

// What a computation answers when it has no timing data at all.
constexpr int NO_TIMING_DATA = 2147483647;

// Operations of the don't-touch queries.
constexpr e_AMM_ATOM_MOD_OPS OP_CLOCK_SKEW_OF_REGISTER = 5;
constexpr e_AMM_ATOM_MOD_OPS OP_CLOCK_SKEW_OF_BLOCK = 6;

// Text of the kind check in cached_register_ratio, passed on with its internal error. The check
// only reports: a node of another kind still gets its ratio worked out afterwards. The two texts
// below serve is_node_critical and get_beneficial_skew in the same way.
const char* const KIND_TEXT_RATIO = "m_fsyn_api->get_fsyn_net_util()->is_ff(node) || node->is_lcell()";
const char* const KIND_TEXT_CRITICAL =
    "m_fsyn_api->get_fsyn_net_util()->is_ff(node) || node->is_mac_mult() || node->is_mac_out() || node->is_ram()";
const char* const KIND_TEXT_SKEW =
    "m_fsyn_api->get_fsyn_net_util()->is_ff(node) || node->is_lcell() || node->is_mac_mult() || node->is_mac_out() "
    "|| node->is_ram()";

// Picks the terms both skew computations work on. A RAM block may have a separate clock for each
// port, so one atom can contribute several clock terms, and each is then handled on its own.
bool is_clock_input(const CDB_ATOM_ITERM* iterm) {
    return iterm->is_used_as(DB_CLOCK) || iterm->is_used_as(DB_RAM_CLOCK_A) || iterm->is_used_as(DB_RAM_CLOCK_B);
}

bool is_mac(const CDB_ATOM_NODE* node) { return node->is_mac_mult() || node->is_mac_out(); }

// An answer kept for the running computation in `known` (-1: not asked
// yet).  An answer that came with an internal error is not kept, so the
// next pass asks again and the report repeats as before.
template <class ASK>
bool kept_answer(signed char* known, ASK ask) {
    if (*known >= 0) return *known > 0;
    const size_t reports = MSG_INTERNAL_ERROR::reports().size();
    const bool answer = ask();
    if (MSG_INTERNAL_ERROR::reports().size() == reports) *known = answer ? 1 : 0;
    return answer;
}

// Families whose RAM blocks may form shift registers.
bool family_has_ram_shift_registers(int family) {
    switch (family) {
        case 12:
        case 38:
        case 39:
        case 43:
        case 45:
        case 46:
            return true;
        default:
            return false;
    }
}

// Truncation toward zero into the int range (gains and mobilities are set
// unchecked, so a product may leave it); NaN gives 0.
int truncate_to_int(double value) {
    // NaN is the one value unequal to itself. It has to be caught first, because both range tests
    // below are false for NaN and the cast of NaN to int is undefined.
    if (!(value == value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    // The floor is the same as in add_clamped. It also keeps std::abs of a step defined in
    // PASS_STATS::add, since the magnitude of INT_MIN does not fit an int.
    if (value <= static_cast<double>(INT_MIN + 2)) return INT_MIN + 2;
    return static_cast<int>(value);
}

// a + b kept inside the int range above CDB_ILLEGAL_TSM_DELAY.
int add_clamped(int a, long long b) {
    // The sum is formed in 64 bits, so two int-sized values cannot overflow before the clamping.
    // Example: INT_MAX + 5 is held exactly here and then cut to INT_MAX.
    const long long sum = static_cast<long long>(a) + b;
    if (sum > INT_MAX) return INT_MAX;
    if (sum < INT_MIN + 2LL) return INT_MIN + 2;
    return static_cast<int>(sum);
}

}  // namespace

bool operator==(const RUVE_ATOM_SKEW& a, const RUVE_ATOM_SKEW& b) { return a.id == b.id && a.skew == b.skew; }

// Order for the priority queue. The standard heap functions keep the largest element in front, so
// RAM blocks come out first, then larger skew magnitudes, then higher ids. Example: a RAM with
// skew 5 comes before a register with -300, which comes before a register with 200. The id makes
// the order of equal skews repeatable; is_critical plays no part.
bool operator<(const RUVE_NODE_SKEW& a, const RUVE_NODE_SKEW& b) {
    if (a.is_ram != b.is_ram) return a.is_ram < b.is_ram;
    const long long abs_a = std::llabs(static_cast<long long>(a.skew));
    const long long abs_b = std::llabs(static_cast<long long>(b.skew));
    if (abs_a != abs_b) return abs_a < abs_b;
    const unsigned id_a = a.node ? static_cast<unsigned>(a.node->get_id()) : 0u;
    const unsigned id_b = b.node ? static_cast<unsigned>(b.node->get_id()) : 0u;
    return id_a < id_b;
}

// ---------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------

RUVE_OPT_SKEW::RUVE_OPT_SKEW(RUVE_API* api)
    : m_fsyn_api(api),
      m_fsyn_timing(api ? api->m_fsyn_timing : nullptr),
      m_fsyn_net_util(api ? api->m_fsyn_net_util : nullptr),
      m_mobility_rate(0.9),
      m_lb_alpha(10.0),
      m_lb_exit(20.0),
      m_demux_beta(0.3),
      m_min_passes(4),
      m_shift_reg_manager(nullptr),
      m_fsyn_cdb_interface(api ? api->m_fsyn_cdb_interface : nullptr),
      m_last_pass_count(0),
      m_last_analysis_seconds(0.0),
      m_computing(false) {
    // Without the API the other three pointers are null for the same reason, so one report is
    // enough. Construction still completes, and the methods that need these pointers test them
    // again and answer with neutral values.
    if (!m_fsyn_api) {
        RUVE_INTERNAL_ERROR("m_fsyn_api");
        return;
    }
    if (!m_fsyn_timing) RUVE_INTERNAL_ERROR("m_fsyn_timing");
    if (!m_fsyn_net_util) RUVE_INTERNAL_ERROR("m_fsyn_net_util");
    if (!m_fsyn_cdb_interface) RUVE_INTERNAL_ERROR("m_fsyn_cdb_interface");
}

// The shift register manager is the one object owned here, made on demand in prepare_skew_map. The
// other pointers were taken from the API and are left alone.
RUVE_OPT_SKEW::~RUVE_OPT_SKEW() {
    delete m_shift_reg_manager;
    m_shift_reg_manager = nullptr;
}

// The gain that turns a beneficial skew into a delay step (step_of_skew): with 10.0 a beneficial
// skew of 7 asks for a step of 70. The value holds until the next call or until a single-pass
// computation, which sets it to 10.0.
RUVE_OPT_SKEW* RUVE_OPT_SKEW::set_lb_alpha(double alpha) {
    m_lb_alpha = alpha;
    return this;
}

// The mean step size under which the passes may stop. It is compared with the mean magnitude of
// the nonzero steps of one pass, and only from the pass index given by set_min_passes on.
RUVE_OPT_SKEW* RUVE_OPT_SKEW::set_lb_exit(double exit) {
    m_lb_exit = exit;
    return this;
}

RUVE_OPT_SKEW* RUVE_OPT_SKEW::set_demux_beta(double beta) {
    m_demux_beta = beta;
    return this;
}

// Compared with a pass index that starts at 0: with 4, the exit on small steps opens after the
// pass of index 4, which is the fifth.
RUVE_OPT_SKEW* RUVE_OPT_SKEW::set_min_passes(int passes) {
    m_min_passes = passes;
    return this;
}

// Gives the total skew left by the last computation or by set_skew_for_node. A null node, an id
// beyond the known range and a node without a set skew all answer CDB_ILLEGAL_TSM_DELAY with a
// report, so a caller must test for that value before doing arithmetic with it.
int RUVE_OPT_SKEW::get_skew_for_node(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return CDB_ILLEGAL_TSM_DELAY;
    }
    // An atom made after the last computation (a register created by
    // retiming) has no entry.
    const int id = node->get_id();
    if (id < 0 || id > m_skew_last) {
        RUVE_INTERNAL_ERROR("node->get_id() < (int) m_node_to_skew_map.size()");
        return CDB_ILLEGAL_TSM_DELAY;
    }
    const int* entry = m_skews.find(id);
    const int skew = entry ? *entry : CDB_ILLEGAL_TSM_DELAY;
    // Registers start a computation with skew 0, but MAC and RAM blocks get an entry only when a
    // pass reaches the point of stepping them. Asking for a block that was passed over therefore
    // ends here.
    if (skew == CDB_ILLEGAL_TSM_DELAY) RUVE_INTERNAL_ERROR("m_node_to_skew_map[node->get_id()] != CDB_ILLEGAL_TSM_DELAY");
    return skew;
}

std::vector<RUVE_ATOM_SKEW> RUVE_OPT_SKEW::get_skew_map() const {
    std::vector<RUVE_ATOM_SKEW> map;
    map.reserve(m_skew_ids.size());
    for (int id : m_skew_ids) {
        // The result of find is used without a test because skew_entry puts an id into the list
        // and the table together. Code that adds to one without the other would break this and the
        // other walks over the list.
        const int skew = *m_skews.find(id);
        if (skew != CDB_ILLEGAL_TSM_DELAY) map.push_back(RUVE_ATOM_SKEW{id, skew});
    }
    // The method is const, so it sorts the copy it returns and leaves the id list and its flag as
    // they are.
    if (!m_skew_ids_sorted)
        std::sort(map.begin(), map.end(),
                  [](const RUVE_ATOM_SKEW& a, const RUVE_ATOM_SKEW& b) { return a.id < b.id; });
    return map;
}

// Finds the entry of an id or makes one holding the illegal mark, which readers treat as not set
// until the caller writes a value. Additions to m_skews and m_skew_ids go through here, which
// keeps each id in the list once.
int& RUVE_OPT_SKEW::skew_entry(int id) {
    if (int* skew = m_skews.find(id)) return *skew;
    // Comparing with the last id is enough: while the flag is true the list is ascending. Example:
    // after 3 and 7, adding 5 clears the flag, and it stays cleared until skew_ids_in_order sorts
    // the list. Ids that arrive in ascending order never cost a sort.
    if (!m_skew_ids.empty() && id < m_skew_ids.back()) m_skew_ids_sorted = false;
    m_skew_ids.push_back(id);
    int& skew = m_skews[id];
    skew = CDB_ILLEGAL_TSM_DELAY;
    return skew;
}

// Sorts only when an id arrived out of order. The reference is to the list itself, so no new entry
// may be made through skew_entry while a caller walks it.
const std::vector<int>& RUVE_OPT_SKEW::skew_ids_in_order() {
    if (!m_skew_ids_sorted) {
        std::sort(m_skew_ids.begin(), m_skew_ids.end());
        m_skew_ids_sorted = true;
    }
    return m_skew_ids;
}

// ---- Mobilities ----

void RUVE_OPT_SKEW::set_skew_for_node(CDB_ATOM_NODE* node, int skew) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return;
    }
    const int id = node->get_id();
    if (id < 0) return;
    // Raising the last id makes get_skew_for_node accept this node. The ratio range follows, so
    // the slack ratios of the same node are cached instead of being reported as out of range.
    m_skew_last = std::max(m_skew_last, id);
    m_ratio_last = std::max(m_ratio_last, m_skew_last);
    skew_entry(id) = skew;
}

// Null means the node's mobility was neither reduced nor reset since the tables were last cleared;
// the getters read that as full mobility, 1.0.
double* RUVE_OPT_SKEW::mobility_entry(RUVE_ID_TABLE<double>& map, CDB_ATOM_NODE* node) {
    return map.find(node->get_id());
}

// The backward mobility scales steps that make the clock later (positive), the forward mobility
// those that make it earlier (see step_of_skew). Asking makes no entry, so the tables stay empty
// until a mobility is reduced or reset.
double RUVE_OPT_SKEW::get_bwd_mobility(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return 1.0;
    }
    const double* entry = mobility_entry(m_bwd_mobility_map, node);
    return entry ? *entry : 1.0;
}

double RUVE_OPT_SKEW::get_fwd_mobility(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return 1.0;
    }
    const double* entry = mobility_entry(m_fwd_mobility_map, node);
    return entry ? *entry : 1.0;
}

double RUVE_OPT_SKEW::reset_bwd_mobility(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return 1.0;
    }
    return m_bwd_mobility_map[node->get_id()] = 1.0;
}

double RUVE_OPT_SKEW::reset_fwd_mobility(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return 1.0;
    }
    return m_fwd_mobility_map[node->get_id()] = 1.0;
}

// Repeated reductions multiply. A node without an entry counts as 1.0, so its first reduction
// stores the rate itself: with 0.9 the values run 0.9, 0.81, 0.729. The rate is not checked, and a
// rate above 1 would enlarge the steps, which is why the later products are clamped.
double RUVE_OPT_SKEW::reduce_mobility(RUVE_ID_TABLE<double>& map, CDB_ATOM_NODE* node, double rate,
                                      const char* direction) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return 1.0;
    }
    double* entry = map.find(node->get_id());
    const double value = entry ? (*entry *= rate) : (map[node->get_id()] = rate);
    RUVE_DEBUG.msg(100, "Reducing %s mobility on node <%d> to <%.2f> (rate = %.2f)", direction, node->get_id(), value,
                   rate);
    return value;
}

double RUVE_OPT_SKEW::reduce_bwd_mobility(CDB_ATOM_NODE* node, double rate) {
    return reduce_mobility(m_bwd_mobility_map, node, rate, "BWD");
}

double RUVE_OPT_SKEW::reduce_fwd_mobility(CDB_ATOM_NODE* node, double rate) {
    return reduce_mobility(m_fwd_mobility_map, node, rate, "FWD");
}

double RUVE_OPT_SKEW::reduce_bwd_mobility(CDB_ATOM_NODE* node) { return reduce_bwd_mobility(node, m_mobility_rate); }

double RUVE_OPT_SKEW::reduce_fwd_mobility(CDB_ATOM_NODE* node) { return reduce_fwd_mobility(node, m_mobility_rate); }

// Empty tables mean full mobility everywhere, and step_of_skew then skips the lookup for each
// node.
void RUVE_OPT_SKEW::reset_all_mobilities() {
    m_bwd_mobility_map.clear();
    m_fwd_mobility_map.clear();
}

// ---- Priority queue ----

void RUVE_OPT_SKEW::priority_queue_pop() {
    if (m_priority_queue.empty()) return;
    // pop_heap moves the largest element to the back and restores the heap over the rest; only
    // then may the back be dropped. With pop_back alone some other element would be removed.
    std::pop_heap(m_priority_queue.begin(), m_priority_queue.end());
    m_priority_queue.pop_back();
}

void RUVE_OPT_SKEW::priority_queue_clear() {
    while (!m_priority_queue.empty()) priority_queue_pop();
}

// Rebuilds the queue from the stored skews, so edits made through set_skew_for_node since the last
// build are taken up. Entries still holding the illegal mark are left out, while nodes with skew 0
// are included.
void RUVE_OPT_SKEW::build_priority_queue(double slack_ratio_threshold) {
    priority_queue_clear();
    for (int id : skew_ids_in_order()) {
        const int skew = *m_skews.find(id);
        if (skew == CDB_ILLEGAL_TSM_DELAY) continue;
        // The atom may have gone since the computation (deleted by an edit).
        CDB_ATOM_NODE* node = m_fsyn_api ? m_fsyn_api->get_atom_from_int_id(id) : nullptr;
        if (!node) continue;
        RUVE_NODE_SKEW element;
        element.node = node;
        element.skew = skew;
        element.is_ram = node->is_ram() ? 1 : 0;
        // Judged with the slack ratios known at this moment and stored with the element; a later
        // change of timing does not alter it until the queue is built again.
        element.is_critical = is_node_critical(node, slack_ratio_threshold);
        m_priority_queue.push_back(element);
        std::push_heap(m_priority_queue.begin(), m_priority_queue.end());
    }
}

// ---------------------------------------------------------------------------
// Slack ratios, criticality and beneficial skew
// ---------------------------------------------------------------------------

void RUVE_OPT_SKEW::reset_ratio_caches() {
    // A cached ratio holds for one state of the timing only. run_skew_passes calls this before
    // each pass, because the analysis after the previous pass has changed the slacks; without it,
    // later passes would repeat the first pass's steps.
    m_input_ratios.clear();
    m_output_ratios.clear();
}

double RUVE_OPT_SKEW::get_input_slack_ratio(CDB_ATOM_NODE* node) { return cached_register_ratio(node, true); }

double RUVE_OPT_SKEW::get_output_slack_ratio(CDB_ATOM_NODE* node) { return cached_register_ratio(node, false); }

// The checked way to a register's ratio, used by the public getters. After the last computation
// the cache keeps what is asked here until the next reset, so an answer may be older than the
// latest timing analysis.
double RUVE_OPT_SKEW::cached_register_ratio(CDB_ATOM_NODE* node, bool input) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return 1.0;
    }
    if (!m_fsyn_timing || !m_fsyn_net_util) return 1.0;  // reported when the optimiser was made
    if (!m_fsyn_net_util->is_ff(node) && !node->is_lcell()) RUVE_INTERNAL_ERROR(KIND_TEXT_RATIO);
    RUVE_ID_TABLE<double>& cache = input ? m_input_ratios : m_output_ratios;
    const int id = node->get_id();
    const bool in_cache = id >= 0 && id <= m_ratio_last;
    if (!in_cache) {
        // Not cached: an atom made after the caches were sized.
        if (input)
            RUVE_INTERNAL_ERROR("node->get_id() < m_input_sr_map.size()");
        else
            RUVE_INTERNAL_ERROR("node->get_id() < m_output_sr_map.size()");
        return input ? compute_register_input_ratio(node) : compute_register_output_ratio(node);
    }
    const double* cached = cache.find(id);
    // A negative stored value counts as not cached, so a negative ratio is worked out again on
    // each ask.
    if (cached && *cached >= 0.0) return *cached;
    const double ratio = input ? compute_register_input_ratio(node) : compute_register_output_ratio(node);
    cache[id] = ratio;
    return ratio;
}

// The short way for the passes, which ask for the ratios of the same registers again and again
// through the chain rules. It shares the cache with cached_register_ratio, so both give the same
// value within a pass.
double RUVE_OPT_SKEW::register_ratio(CDB_ATOM_NODE* node, bool input) {
    // The checks of cached_register_ratio hold for a register of a running
    // computation; anything else goes the long way (and reports as before).
    RUVE_ID_TABLE<double>& cache = input ? m_input_ratios : m_output_ratios;
    const int id = node->get_id();
    if (!m_fsyn_timing || id < 0 || id > m_ratio_last) return cached_register_ratio(node, input);
    const double* cached = cache.find(id);
    if (cached && *cached >= 0.0) return *cached;
    // The register's terms already found this computation: straight to them.
    const REGISTER_TERMS* terms = m_computing && id <= m_computing_last ? m_register_terms.find(id) : nullptr;
    // Past this point a non-null pointer means complete terms. A register without a REG_OUT term
    // still takes the long way for its output side, so that the missing term is reported and 1.0
    // is answered.
    if (terms && !terms->known) terms = nullptr;
    double ratio;
    if (terms && input)
        ratio = smallest_ratio_of_terms(terms->first, terms->inputs);
    else if (terms && terms->regout)
        ratio = smallest_ratio_of_terms(terms->first + terms->inputs, terms->outputs);
    else
        ratio = input ? compute_register_input_ratio(node) : compute_register_output_ratio(node);
    cache[id] = ratio;
    return ratio;
}

RUVE_OPT_SKEW::RATIOS RUVE_OPT_SKEW::register_own_ratios(CDB_ATOM_NODE* node) {
    RATIOS r;
    r.in = register_ratio(node, true);
    r.out = register_ratio(node, false);
    return r;
}

// Lays the register's terms end to end in one shared list: first its data inputs, then the fanouts
// of REG_OUT. Example: first = 10 with 2 inputs and 3 fanouts puts the inputs at 10 and 11 and the
// outputs at 12 to 14. Null means there is no table to use (no computation running, an id out of
// range, or an error while looking), and callers then ask the netlist directly.
const RUVE_OPT_SKEW::REGISTER_TERMS* RUVE_OPT_SKEW::register_terms(CDB_ATOM_NODE* node) {
    const int id = node->get_id();
    if (!m_computing || id < 0 || id > m_computing_last) return nullptr;
    if (const REGISTER_TERMS* known = m_register_terms.find(id))
        if (known->known) return known;
    // Terms found with an internal error are not kept: the next ask finds
    // them again and repeats the report, as a computation without the table.
    const size_t reports = MSG_INTERNAL_ERROR::reports().size();
    const size_t first = m_register_term_list.size();
    DB_INPUT_PORT_TYPE ports[8];
    const int count = m_fsyn_timing->get_register_input_port_types(node, ports);
    for (int i = 0; i < count; ++i)
        if (CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(ports[i])) m_register_term_list.push_back(iterm);
    const size_t inputs = m_register_term_list.size() - first;
    CDB_ATOM_OTERM* regout = node->get_output_term_by_type(DB_REG_OUT);
    for (CDB_ATOM_ITERM* f = regout ? regout->get_first_fanout() : nullptr; f; f = f->get_next_fanout())
        m_register_term_list.push_back(f);
    // The terms just appended are taken off again, so the next register starts at the same index
    // and no range in the table covers half-found terms.
    if (MSG_INTERNAL_ERROR::reports().size() != reports) {
        m_register_term_list.resize(first);
        if (m_term_edges.size() > first) m_term_edges.resize(first);
        return nullptr;
    }
    // This list runs parallel to m_register_term_list: the same index means the same term. The new
    // entries start with no edge looked up.
    m_term_edges.resize(m_register_term_list.size());
    REGISTER_TERMS& terms = m_register_terms[id];
    terms.regout = regout;
    terms.first = static_cast<int>(first);
    terms.inputs = static_cast<int>(inputs);
    terms.outputs = static_cast<int>(m_register_term_list.size() - first - inputs);
    terms.known = true;
    return &terms;
}

// The most critical term decides: ratios 0.8, 0.3 and 0.6 give 0.3. The search starts at 1.0, so a
// side without terms counts as uncritical and no result exceeds 1.0.
double RUVE_OPT_SKEW::smallest_ratio_of_terms(int first, int count) {
    double smallest = 1.0;
    if (!m_ratios_from_edges || static_cast<size_t>(first + count) > m_term_edges.size()) {
        for (int i = first; i < first + count; ++i) smallest = std::min(smallest, term_ratio(i));
        return smallest;
    }
    for (int i = first; i < first + count; ++i) {
        const TERM_EDGE& term = m_term_edges[static_cast<size_t>(i)];
        smallest = std::min(smallest, term.state > 0 ? ratio_of_edge(term.edge) : term_ratio(i));
    }
    return smallest;
}

// Decides before each pass whether ratios may be read straight from the timing edges. That is done
// only where the answer must equal the timing layer's own: analyser mode, outside the
// pre-placement flow, no valid snapshot and the same API. If one condition fails, the flag stays
// false and each term goes through get_slack_ratio_of_connection.
void RUVE_OPT_SKEW::prepare_term_ratios(bool pre_placement, bool single_pass) {
    m_ratios_from_edges = false;
    // One balancing pass reads each ratio once: finding the edges would cost
    // more than it saves.
    if (single_pass) return;
    TDC_UTILITY* utility = m_fsyn_timing ? m_fsyn_timing->m_tdc_utility : nullptr;
    if (!utility || !utility->get_accessories() || pre_placement || m_fsyn_timing->get_api() != m_fsyn_api) return;
    if (m_fsyn_timing->get_timing_mode() != RUVE_TIMING_MODE_TDC) return;
    if (m_fsyn_timing->get_current_timing_snapshot().m_valid) return;
    const TDB_NETLIST* netlist = m_fsyn_timing->get_tdb_netlist();
    if (!netlist) return;
    // The serial is compared besides the pointer, since a new netlist can sit at the address of an
    // old one. While all three values match, edges found in earlier passes are reused and only
    // their slack is read afresh.
    if (netlist != m_term_edges_netlist || netlist->get_serial() != m_term_edges_serial ||
        netlist->get_structure_version() != m_term_edges_version) {
        // Edges found before a change of structure may be gone.
        std::fill(m_term_edges.begin(), m_term_edges.end(), TERM_EDGE());
        m_term_edges_netlist = netlist;
        m_term_edges_serial = netlist->get_serial();
        m_term_edges_version = netlist->get_structure_version();
    }
    m_ratios_from_edges = true;
}

double RUVE_OPT_SKEW::term_ratio(int index) {
    CDB_ATOM_ITERM* iterm = m_register_term_list[static_cast<size_t>(index)];
    if (!m_ratios_from_edges || static_cast<size_t>(index) >= m_term_edges.size())
        return m_fsyn_timing->get_slack_ratio_of_connection(iterm);
    TERM_EDGE& term = m_term_edges[static_cast<size_t>(index)];
    // A term's state is negative before the first look, 1 when its edge may be used directly and 0
    // when the timing layer has to answer. The lookup is done once; the ratio itself is read on
    // every call.
    if (term.state < 0) {
        // The analyser's utility answers a term by the connection edge into
        // it when the term is the one its atom gives for its port type and
        // index (else it answers for that other term).
        CDB_ATOM_NODE* node = iterm ? iterm->get_my_node() : nullptr;
        if (node && node->get_input_term_by_type(iterm->get_port_type(), iterm->get_unordered_index()) == iterm) {
            // The edge found may be null and still counts as known: ratio_of_edge then starts from
            // a raw ratio of 1.0, and the search is not repeated.
            term.edge = m_fsyn_timing->m_tdc_utility->find_connection_edge(iterm);
            term.state = 1;
        } else {
            term.state = 0;
        }
    }
    if (term.state == 0) return m_fsyn_timing->get_slack_ratio_of_connection(iterm);
    return ratio_of_edge(term.edge);
}

double RUVE_OPT_SKEW::ratio_of_edge(const TDB_EDGE* edge) const {
    // The timing layer's remapping of the raw ratio (analyser mode, outside
    // the pre-placement flows: checked when the edges were taken up).
    return m_fsyn_timing->remap_slack_ratio(edge ? static_cast<double>(edge->get_slack_ratio()) : 1.0, false);
}

// The smallest ratio over the register's data inputs. Inside a computation the kept terms answer;
// otherwise the ports are listed anew, and ports this atom does not have are skipped. With no
// input at all the result is 1.0.
double RUVE_OPT_SKEW::compute_register_input_ratio(CDB_ATOM_NODE* node) {
    if (const REGISTER_TERMS* terms = register_terms(node)) return smallest_ratio_of_terms(terms->first, terms->inputs);
    // The timing layer's list by family (kesmin adds the cell's LUT inputs
    // unless the register is alone in its cell or fed by the cascade).
    DB_INPUT_PORT_TYPE ports[8];
    const int count = m_fsyn_timing->get_register_input_port_types(node, ports);
    double smallest = 1.0;
    for (int i = 0; i < count; ++i) {
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(ports[i]);
        if (!iterm) continue;
        smallest = std::min(smallest, m_fsyn_timing->get_slack_ratio_of_connection(iterm));
    }
    return smallest;
}

// The smallest ratio over the fanouts of REG_OUT. With kept terms they are compared one by one;
// without them the timing layer is asked for the output term as a whole. A register without that
// term is reported and counts as uncritical.
double RUVE_OPT_SKEW::compute_register_output_ratio(CDB_ATOM_NODE* node) {
    const REGISTER_TERMS* terms = register_terms(node);
    CDB_ATOM_OTERM* regout = terms ? terms->regout : node->get_output_term_by_type(DB_REG_OUT);
    if (!regout) {
        RUVE_INTERNAL_ERROR("regout");
        return 1.0;
    }
    if (terms) return smallest_ratio_of_terms(terms->first + terms->inputs, terms->outputs);
    return m_fsyn_timing->get_slack_ratio_of_connection(regout);
}

// MAC blocks: the data inputs A and B, the data output bits.  RAM blocks:
// the write data of both ports, the read data outputs of both ports.
double RUVE_OPT_SKEW::block_ratio(CDB_ATOM_NODE* node, bool ram, bool input) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return 1.0;
    }
    if (ram && !node->is_ram()) RUVE_INTERNAL_ERROR("node->is_ram()");
    if (!ram && !is_mac(node)) RUVE_INTERNAL_ERROR("node->is_mac_mult() || node->is_mac_out()");
    if (!m_fsyn_timing) return 1.0;
    // Unlike the register ratios, block ratios are not cached: each call goes over the terms
    // again. A block with no matching, connected term keeps 1.0, which makes its beneficial skew
    // 0.
    double smallest = 1.0;
    if (input) {
        const DB_INPUT_PORT_TYPE first = ram ? DB_RAM_DATA_IN_A : DB_DATA_A;
        const DB_INPUT_PORT_TYPE second = ram ? DB_RAM_DATA_IN_B : DB_DATA_B;
        for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
            const DB_INPUT_PORT_TYPE usage = iterm ? iterm->get_any_usage_as() : DB_MAX_INPUT_PORT_TYPE;
            if (usage == first || usage == second)
                smallest = std::min(smallest, m_fsyn_timing->get_slack_ratio_of_connection(iterm));
        }
    } else if (ram) {
        for (CDB_ATOM_OTERM* oterm : node->get_output_terms()) {
            // An output bit that nothing reads has no connection to judge, so it must not
            // influence the block's ratio.
            if (!oterm || !oterm->has_fanout()) continue;
            const DB_OUTPUT_PORT_TYPE usage = oterm->get_any_usage_as();
            if (usage == DB_RAM_DATA_OUT_A || usage == DB_RAM_DATA_OUT_B)
                smallest = std::min(smallest, m_fsyn_timing->get_slack_ratio_of_connection(oterm));
        }
    } else {
        const int width = static_cast<int>(CUT_MAC_UTIL::get_output_port_width(node, DB_DATA_OUT));
        for (int i = 0; i < width; ++i) {
            CDB_ATOM_OTERM* oterm = node->get_output_term_by_type(DB_DATA_OUT, i);
            if (oterm && oterm->has_fanout())
                smallest = std::min(smallest, m_fsyn_timing->get_slack_ratio_of_connection(oterm));
        }
    }
    return smallest;
}

double RUVE_OPT_SKEW::get_input_slack_ratio_for_macs(CDB_ATOM_NODE* node) { return block_ratio(node, false, true); }

double RUVE_OPT_SKEW::get_output_slack_ratio_for_macs(CDB_ATOM_NODE* node) { return block_ratio(node, false, false); }

double RUVE_OPT_SKEW::get_input_slack_ratio_for_rams(CDB_ATOM_NODE* node) { return block_ratio(node, true, true); }

double RUVE_OPT_SKEW::get_output_slack_ratio_for_rams(CDB_ATOM_NODE* node) { return block_ratio(node, true, false); }

RUVE_OPT_SKEW::RATIOS RUVE_OPT_SKEW::own_ratios(CDB_ATOM_NODE* node) {
    RATIOS r;
    r.in = get_input_slack_ratio(node);
    r.out = get_output_slack_ratio(node);
    return r;
}

// Ratios by the kind of atom. Registers get their own ratios here, without the chain rules of
// register_ratios_with_chains, so is_node_critical judges a register by itself even where its
// beneficial skew is taken from a whole chain.
RUVE_OPT_SKEW::RATIOS RUVE_OPT_SKEW::kind_ratios(CDB_ATOM_NODE* node) {
    RATIOS r;
    if (node->is_ram()) {
        r.in = get_input_slack_ratio_for_rams(node);
        r.out = get_output_slack_ratio_for_rams(node);
    } else if (is_mac(node)) {
        r.in = get_input_slack_ratio_for_macs(node);
        r.out = get_output_slack_ratio_for_macs(node);
    } else {
        r = own_ratios(node);
    }
    return r;
}

bool RUVE_OPT_SKEW::is_node_critical(CDB_ATOM_NODE* node, double slack_ratio_threshold) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    if (!m_fsyn_net_util || !m_fsyn_timing) return false;
    if (!m_fsyn_net_util->is_ff(node) && !is_mac(node) && !node->is_ram()) RUVE_INTERNAL_ERROR(KIND_TEXT_CRITICAL);
    const RATIOS r = kind_ratios(node);
    return slack_ratio_threshold > r.in || slack_ratio_threshold > r.out;
}

// A positive result asks for a later clock (more slack behind the register than before it), a
// negative one for an earlier clock. Example: in 0.2, out 0.6, threshold 0.5 gives 0.4 * 1000 *
// 0.8^5 = 131.07, so 131; swapped ratios give -131. The fifth power makes critical nodes move much
// further than mild ones. The result is 0 when either side is at 1.0 or more, or when the smaller
// ratio is not below the threshold.
int RUVE_OPT_SKEW::beneficial_skew_of_ratios(double in, double out, double slack_ratio_threshold) {
    if (in >= 1.0 || out >= 1.0) return 0;
    const double m = std::min(in, out);
    if (!(slack_ratio_threshold > m)) return 0;
    return static_cast<int>((out - in) * 1000.0 * std::pow(1.0 - m, 5));
}

// The unscaled skew for one node; gain and mobility come later in step_of_skew. Only registers are
// judged with the chains around them, while blocks and plain logic cells use their own ratios.
// clock_step_of_edge makes the same choice from a kept kind, so a change here has to be made there
// too.
int RUVE_OPT_SKEW::get_beneficial_skew(CDB_ATOM_NODE* node, double slack_ratio_threshold) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return 0;
    }
    if (!m_fsyn_net_util || !m_fsyn_timing) return 0;
    const bool is_reg = m_fsyn_net_util->is_ff(node);
    if (!is_reg && !node->is_lcell() && !is_mac(node) && !node->is_ram()) RUVE_INTERNAL_ERROR(KIND_TEXT_SKEW);
    RATIOS r;
    if (node->is_ram() || is_mac(node))
        r = kind_ratios(node);
    else if (!is_reg)
        r = own_ratios(node);
    else
        r = register_ratios_with_chains(node);
    return beneficial_skew_of_ratios(r.in, r.out, slack_ratio_threshold);
}

// A limit for the walks along chains. No chain has more cells than the netlist has atoms, so a
// longer walk means the links form a loop, and the counter ends it instead of letting it run
// forever.
long long RUVE_OPT_SKEW::chain_step_bound() {
    CDB_ATOM_NETLIST* atom_netlist = m_fsyn_api ? m_fsyn_api->get_atom_netlist() : nullptr;
    const size_t atoms = atom_netlist ? atom_netlist->size() : m_skew_ids.size();
    return static_cast<long long>(atoms) + 2;
}

// A chain's cells are logic cells (LUT cells, adders, kesmin cells).  A
// register or a pin on a chain's carry input, or reading one of its carry
// outputs, is an input or output of the chain, not a cell of it: the walks
// along a chain stop before it.
static bool is_chain_cell(const CDB_ATOM_NODE* node) {
    return node && (node->is_lcell_comb() || node->is_lcell_hsadder() || node->is_ksm_lcell());
}

// Walks back to the first cell of the chain, so that the callers' forward walks cover the whole
// chain whichever cell they were given. A cell without a chain cell before it is its own head; a
// looped chain ends at whatever cell the step limit is reached on.
CDB_ATOM_NODE* RUVE_OPT_SKEW::chain_head(CDB_ATOM_NODE* node) {
    long long steps = chain_step_bound();
    while (node && steps-- > 0) {
        CDB_ATOM_NODE* prev = m_fsyn_net_util->prev_node_in_chain(node);
        if (!is_chain_cell(prev)) break;
        node = prev;
    }
    return node;
}

CDB_ATOM_NODE* RUVE_OPT_SKEW::next_chain_cell(CDB_ATOM_NODE* node) {
    CDB_ATOM_NODE* next = m_fsyn_net_util->next_node_in_chain(node);
    return is_chain_cell(next) ? next : nullptr;
}

RUVE_OPT_SKEW::CHAIN_LINKS RUVE_OPT_SKEW::find_chain_links(CDB_ATOM_NODE* node) {
    CHAIN_LINKS links;
    CDB_ATOM_ITERM* regin = node->get_input_term_by_type(DB_REGIN);
    CDB_ATOM_OTERM* source = regin ? regin->get_source() : nullptr;
    CDB_ATOM_NODE* source_atom = source ? source->get_my_node() : nullptr;
    // Being driven by a chain cell is not enough: the data input has to come from the cell's sum
    // output, and the cell has to belong to a carry chain. The output side below accepts a chain
    // of either sort.
    if (source_atom && source->is_used_as(DB_SUM_OUT) && atom_in_chain(source_atom, true)) links.fed_by = source_atom;
    CDB_ATOM_OTERM* regout = node->get_output_term_by_type(DB_REG_OUT);
    links.has_regout = regout != nullptr;
    // The first fanout that lies in a chain decides. If the register feeds several chains, the
    // later ones are not looked at.
    for (CDB_ATOM_ITERM* f = regout ? regout->get_first_fanout() : nullptr; f && !links.feeds; f = f->get_next_fanout()) {
        CDB_ATOM_NODE* atom = f->get_my_node();
        if (atom && atom_in_chain(atom, false)) links.feeds = atom;
    }
    return links;
}

// The answers for carry chains and for chains in general are kept apart in the cell's own entry.
// Many registers can share a chain cell, so this saves repeated walks. Outside a computation
// nothing is kept, as the netlist may change between calls.
bool RUVE_OPT_SKEW::atom_in_chain(CDB_ATOM_NODE* atom, bool carry) {
    auto ask = [&] {
        return carry ? m_fsyn_net_util->is_lcell_part_of_a_carry_chain(atom)
                     : m_fsyn_net_util->is_lcell_part_of_a_chain(atom);
    };
    const int id = atom->get_id();
    if (!m_computing || id < 0 || id > m_computing_last) return ask();
    CHAIN_LINKS& entry = m_chain_links[id];
    return kept_answer(carry ? &entry.in_carry_chain : &entry.in_chain, ask);
}

RUVE_OPT_SKEW::CHAIN_LINKS RUVE_OPT_SKEW::chain_links(CDB_ATOM_NODE* node) {
    // The netlist does not change while a computation runs: its passes ask
    // each register once.
    const int id = node->get_id();
    if (!m_computing || id < 0 || id > m_computing_last) return find_chain_links(node);
    const CHAIN_LINKS* known = m_chain_links.find(id);
    // An entry may exist before its links are known, because atom_in_chain makes one for a cell it
    // was asked about. The flag, not the presence of the entry, says whether the links were found.
    if (known && known->known) return *known;
    // The atom's own chain answers stay in the entry beside its links.
    const CHAIN_LINKS found = find_chain_links(node);
    // The entry is fetched only after find_chain_links has returned, as that call may add entries
    // to the same table.
    CHAIN_LINKS& links = m_chain_links[id];
    links.fed_by = found.fed_by;
    links.feeds = found.feeds;
    links.has_regout = found.has_regout;
    links.known = true;
    return links;
}

RUVE_OPT_SKEW::RATIOS RUVE_OPT_SKEW::register_ratios_with_chains(CDB_ATOM_NODE* node) {
    const CHAIN_LINKS links = chain_links(node);
    // Most registers meet no chain: their own ratios decide.
    if (!links.fed_by && links.has_regout && !links.feeds) return register_own_ratios(node);
    const long long chain_bound = chain_step_bound();

    // Rule 1: a register fed by a carry chain is judged with the registers
    // that chain feeds, unless it is less critical on its input side.
    if (links.fed_by) {
        // Smallest ratios on each side over the registers reading a sum output anywhere along the
        // chain, this register among them.
        RATIOS chain = {1.0, 1.0};
        long long steps = chain_bound;
        for (CDB_ATOM_NODE* a = chain_head(links.fed_by); a && steps-- > 0; a = next_chain_cell(a)) {
            CDB_ATOM_OTERM* sum = a->get_output_term_by_type(DB_SUM_OUT);
            if (!sum) continue;
            for (CDB_ATOM_ITERM* f = sum->get_first_fanout(); f; f = f->get_next_fanout()) {
                CDB_ATOM_NODE* reg = f->get_my_node();
                if (!reg || !m_fsyn_net_util->is_ff(reg)) continue;
                chain.in = std::min(chain.in, register_ratio(reg, true));
                chain.out = std::min(chain.out, register_ratio(reg, false));
            }
        }
        // Three outcomes, by example: {0.2, 0.5} means the chain side is the tighter one, and the
        // register is judged alone; {0.3, 0.3} is returned as it is and gives a beneficial skew of
        // 0; {0.5, 0.2} settles nothing here and falls through to rule 2.
        if (chain.in < chain.out) return register_own_ratios(node);
        if (chain.in == chain.out) return chain;
    }

    // Rule 2: a register feeding a chain is judged with the registers that
    // feed the chain, unless its output side has more slack than its input.
    if (!links.has_regout) {
        RUVE_INTERNAL_ERROR("regout");
        return RATIOS{1.0, 1.0};
    }
    if (!links.feeds) return register_own_ratios(node);
    // Here the registers are those driving any input of a chain cell, found through the sources of
    // its input terms. Cells fed by pins or by other logic add nothing.
    RATIOS chain = {1.0, 1.0};
    long long steps = chain_bound;
    for (CDB_ATOM_NODE* a = chain_head(links.feeds); a && steps-- > 0; a = next_chain_cell(a)) {
        for (CDB_ATOM_ITERM* iterm : a->get_input_terms()) {
            CDB_ATOM_OTERM* src = iterm ? iterm->get_source() : nullptr;
            CDB_ATOM_NODE* reg = src ? src->get_my_node() : nullptr;
            if (!reg || !m_fsyn_net_util->is_ff(reg)) continue;
            chain.in = std::min(chain.in, register_ratio(reg, true));
            chain.out = std::min(chain.out, register_ratio(reg, false));
        }
    }
    // Returning the common pair gives the registers judged by this chain the same beneficial skew,
    // so they move together. Example: {0.5, 0.2} with a threshold of 0.5 gives -0.3 * 1000 *
    // 0.8^5, cut to -98.
    if (chain.out > chain.in) return register_own_ratios(node);
    return chain;
}

// ---------------------------------------------------------------------------
// Skew computations
// ---------------------------------------------------------------------------

void RUVE_OPT_SKEW::get_ram_clock_offsets(int total_skew, int input_register[4], int output_register[4]) {
    // Splits the total by its sign between the two register banks of the RAM. A total of 300 gives
    // input {300, 300, 0, 0} and output all zero; -300 gives input all zero and output {0, 0,
    // -300, -300}. Both arrays are filled completely in each case.
    const int later = total_skew > 0 ? total_skew : 0;
    const int earlier = total_skew < 0 ? total_skew : 0;
    input_register[0] = input_register[1] = later;
    input_register[2] = input_register[3] = 0;
    output_register[0] = output_register[1] = 0;
    output_register[2] = output_register[3] = earlier;
}

// Starts a computation with fresh skews. m_fsyn_net_util is used without a test, so the caller
// must have checked it, as run_skew_passes does. False means there is no atom netlist and no pass
// may run.
bool RUVE_OPT_SKEW::prepare_skew_map(bool on_estimator) {
    const int max_id = m_fsyn_api ? m_fsyn_api->get_max_atom_id() : -1;
    // With no atoms the last id is -1, and the range checks then turn away every id.
    m_skew_last = max_id >= 0 ? max_id : -1;
    m_skews.clear();
    m_skew_ids.clear();
    m_skew_ids_sorted = true;
    RUVE_DEBUG.msg(2, on_estimator ? "Computing Optimal Skews (for TOLMA)" : "Computing Optimal Skews");

    // The manager is made once and initialised again for each computation, since shift registers
    // may have changed in between. With the option off it is removed, and is_skewable then accepts
    // no RAM block.
    if (cfg_is_on("fsyn_shift_reg_opts")) {
        if (m_fsyn_api && family_has_ram_shift_registers(m_fsyn_api->get_base_family_code())) {
            if (!m_shift_reg_manager) m_shift_reg_manager = new RUVE_SHIFT_REG_MANAGER(m_fsyn_api);
            if (!m_shift_reg_manager)
                RUVE_INTERNAL_ERROR("m_shift_reg_manager");
            else
                m_shift_reg_manager->initialize();
        }
    } else {
        delete m_shift_reg_manager;
        m_shift_reg_manager = nullptr;
    }

    CDB_ATOM_NETLIST* atom_netlist = m_fsyn_api ? m_fsyn_api->get_atom_netlist() : nullptr;
    if (!atom_netlist) {
        RUVE_INTERNAL_ERROR("atom_netlist");
        return false;
    }
    for (auto it = atom_netlist->begin_node_list(); it != atom_netlist->end_node_list(); ++it) {
        CDB_ATOM_NODE* node = *it;
        if (!node) {
            RUVE_INTERNAL_ERROR("node");
            continue;
        }
        const int id = node->get_id();
        // Registers get 0 in advance, so one that no pass moves still answers with a valid skew
        // afterwards.
        if (id >= 0 && id <= m_skew_last && m_fsyn_net_util->is_ff(node)) skew_entry(id) = 0;
    }
    return true;
}

bool RUVE_OPT_SKEW::is_skewable(CDB_ATOM_NODE* node, bool pre_placement, bool* is_ram, bool* is_mac_block) {
    // Registers may be moved in every flow. MAC blocks qualify only before placement, and RAM
    // blocks only if they also belong to a shift register known to the manager (an id above 0).
    // Both flags are written even when the answer is false.
    const bool is_reg = m_fsyn_net_util->is_ff(node);
    *is_mac_block = is_mac(node);
    *is_ram = pre_placement && m_shift_reg_manager && node->is_ram() &&
              m_shift_reg_manager->get_node_shift_register_id(node) > 0;
    return is_reg || (*is_mac_block && pre_placement) || *is_ram;
}

// Blocks are asked about by atom id, registers by their output term, each with its own operation
// code. A register without a REG_OUT term counts as not to be touched, so no step is worked out
// for it.
bool RUVE_OPT_SKEW::is_clock_dont_touch(CDB_ATOM_NODE* node, bool is_ram, bool is_mac_block) {
    if (is_ram || is_mac_block) return m_fsyn_api->is_atom_dont_touch(node->get_id(), OP_CLOCK_SKEW_OF_BLOCK);
    const REGISTER_TERMS* terms = register_terms(node);
    CDB_ATOM_OTERM* regout = terms ? terms->regout : node->get_output_term_by_type(DB_REG_OUT);
    return !regout || m_fsyn_api->is_oterm_dont_touch(regout, OP_CLOCK_SKEW_OF_REGISTER);
}

// Two truncations toward zero: first after the gain, then after the mobility. Example: a
// beneficial skew of 7 with gain 10 and backward mobility 0.81 gives 70, then 56.7, so 56; -7 with
// forward mobility 0.5 gives -35. Falling mobility thus shrinks the steps until they reach 0.
int RUVE_OPT_SKEW::step_of_skew(CDB_ATOM_NODE* node, int beneficial_skew) {
    const int s = truncate_to_int(beneficial_skew * m_lb_alpha);
    if (s > 0) return truncate_to_int(s * (m_bwd_mobility_map.empty() ? 1.0 : get_bwd_mobility(node)));
    return truncate_to_int(s * (m_fwd_mobility_map.empty() ? 1.0 : get_fwd_mobility(node)));
}

bool RUVE_OPT_SKEW::classify_clock(CLOCK_CLASS* clock, CDB_ATOM_NODE* node, bool pre_placement) {
    bool is_ram = false;
    bool is_mac_block = false;
    const bool skewable = is_skewable(node, pre_placement, &is_ram, &is_mac_block);
    clock->is_ram = is_ram;
    clock->is_mac_block = is_mac_block;
    return skewable;
}

bool RUVE_OPT_SKEW::kept_clock_dont_touch(CLOCK_CLASS* clock, CDB_ATOM_NODE* node) {
    return kept_answer(&clock->dont_touch, [&] { return is_clock_dont_touch(node, clock->is_ram, clock->is_mac_block); });
}

// False means the clock must not be touched, and the caller records nothing. True with a step of 0
// is a normal answer, and the caller still updates the node's skew. ratio_kind has to be set
// beforehand, which pass_over_edges does when it classifies the clock.
bool RUVE_OPT_SKEW::clock_step_of_edge(CLOCK_EDGE* clock, double slack_ratio_threshold, int* step) {
    *step = 0;
    CDB_ATOM_NODE* node = clock->node;
    if (kept_clock_dont_touch(clock, node)) return false;
    // get_beneficial_skew with the atom's kind known (the kind checks cannot
    // fail for a skewable atom).
    RATIOS r;
    switch (clock->ratio_kind) {
        case RATIOS_OF_BLOCK:
            r = kind_ratios(node);
            break;
        case RATIOS_OF_REGISTER:
            r = register_ratios_with_chains(node);
            break;
        default:
            r = own_ratios(node);
            break;
    }
    *step = step_of_skew(node, beneficial_skew_of_ratios(r.in, r.out, slack_ratio_threshold));
    return true;
}

void RUVE_OPT_SKEW::reanalyse(bool pre_placement) {
    // std::clock counts processor time, not elapsed time. The sum runs over all passes of one
    // computation and is set back to 0 when run_skew_passes starts.
    const std::clock_t start = std::clock();
    if (pre_placement) {
        m_fsyn_timing->flag_need_timing_update(false);
        m_fsyn_timing->perform_timing_analysis_if_required(false);
    } else {
        m_fsyn_timing->perform_timing_analysis();
    }
    m_last_analysis_seconds += static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

// Prints only skews above 1 in magnitude, but counts every set entry for the number and the mean,
// the zeros of unmoved registers included. An atom that no longer exists is shown as a register
// with full mobilities.
void RUVE_OPT_SKEW::report_skews() {
    RUVE_DEBUG.msg(100, "**** ALL SKEWS ****");
    int counted = 0;
    float mean = 0.0f;
    for (int id : skew_ids_in_order()) {
        const int skew = *m_skews.find(id);
        if (skew == CDB_ILLEGAL_TSM_DELAY) continue;
        const int magnitude = std::abs(skew);
        if (magnitude > 1) {
            CDB_ATOM_NODE* node = m_fsyn_api->get_atom_from_int_id(id);
            const char* kind = "FF";
            double bwd = 1.0;
            double fwd = 1.0;
            if (node) {
                kind = node->is_ram() ? "RAM" : is_mac(node) ? "MAC" : "FF";
                bwd = get_bwd_mobility(node);
                fwd = get_fwd_mobility(node);
            }
            RUVE_DEBUG.msg(100, "NODE <%d> : skew <%d> bwk_mobility <%.2f> fwd_mobility <%.2f> (TYPE:%s)",
                           id, skew, bwd, fwd, kind);
        }
        // A running mean: magnitudes 4, 0, 5 give 4, then 2, then 3. The count goes up only
        // afterwards, because the formula needs the number of values before this one.
        mean = (mean * static_cast<float>(counted) + static_cast<float>(magnitude)) / static_cast<float>(counted + 1);
        ++counted;
    }
    RUVE_DEBUG.msg(100, "NUMBER OF NODES: %d", counted);
    RUVE_DEBUG.msg(100, "AVERAGE SKEW: %f", static_cast<double>(mean));
}

// Chooses the computation by timing mode and answers the best figure of merit seen, or the largest
// int when there is no timing layer or no estimator. There is a single way out, so the profile bin
// is closed on every return.
int RUVE_OPT_SKEW::compute_optimal_skews(double slack_ratio_threshold, bool restore_delays, bool single_pass) {
    GEN_PROFILE_BINS::open("RUVE", "Compute Optimal Skews");
    int result = NO_TIMING_DATA;
    if (!m_fsyn_timing) {
        RUVE_INTERNAL_ERROR("m_fsyn_timing");
    } else if (m_fsyn_timing->get_timing_mode() == RUVE_TIMING_MODE_TOLMA) {
        result = compute_optimal_skews_tolma(slack_ratio_threshold, restore_delays, single_pass);
    } else {
        result = run_skew_passes(slack_ratio_threshold, restore_delays, single_pass, false);
    }
    GEN_PROFILE_BINS::close("RUVE", "Compute Optimal Skews");
    return result;
}

// Runs on the estimator whatever the timing mode is, and opens no profile bin of its own.
int RUVE_OPT_SKEW::compute_optimal_skews_tolma(double slack_ratio_threshold, bool restore_delays, bool single_pass) {
    if (!m_fsyn_timing) {
        RUVE_INTERNAL_ERROR("m_fsyn_timing");
        return NO_TIMING_DATA;
    }
    return run_skew_passes(slack_ratio_threshold, restore_delays, single_pass, true);
}

// The common frame of both computations. Phase 0 makes up to five passes that each step the clocks
// and analyse the timing again; phase 1 is one more pass that puts the delays back if asked. The
// skews stay in m_skews in both cases, so a caller can have the result without the changed delays.
// All checks come before the first delay is changed.
int RUVE_OPT_SKEW::run_skew_passes(double t, bool restore_delays, bool single_pass, bool on_estimator) {
    m_last_pass_count = 0;
    m_last_analysis_seconds = 0.0;
    TOLMA_ESTIMATOR* tolma = nullptr;
    if (on_estimator) {
        tolma = m_fsyn_timing->get_tolma();
        if (!tolma) {
            // No estimator, no figure of merit to start from.
            RUVE_INTERNAL_ERROR("tolma != NULL");
            return NO_TIMING_DATA;
        }
    }
    if (!m_fsyn_api || !m_fsyn_net_util) return m_fsyn_timing->get_figure_of_merit(false);

    const bool netlist_ok = prepare_skew_map(on_estimator);
    if (!netlist_ok) return m_fsyn_timing->get_figure_of_merit(false);

    std::vector<TDB_EDGE*>* edges = nullptr;
    TDB_NETLIST* tdb_netlist = nullptr;
    if (!on_estimator) {
        tdb_netlist = m_fsyn_timing->get_tdb_netlist();
        if (!tdb_netlist) {
            RUVE_INTERNAL_ERROR("tdb_netlist != NULL");
            return m_fsyn_timing->get_figure_of_merit(false);
        }
        if (!m_fsyn_timing->m_tdc_utility) {
            RUVE_INTERNAL_ERROR("m_tdc_utility");
            return m_fsyn_timing->get_figure_of_merit(false);
        }
        edges = RUVE_TIMING::get_tdb_edge_table(tdb_netlist);  // reports "tdb_vec_of_edges != NULL"
        if (!edges) return m_fsyn_timing->get_figure_of_merit(false);
    }

    // The clock edges, with room for their delays before the first pass.
    m_clock_edges.clear();
    m_clock_edges_netlist = nullptr;

    // The figure of merit before any change is the starting value of both the best result and the
    // comparison for getting worse.
    const int f0 = m_fsyn_timing->get_figure_of_merit(false);
    int best = f0;
    int previous = f0;
    RUVE_DEBUG.msg(1, "lb_ret_params(alpha=%f, exit=%f, beta=%f)", m_lb_alpha, m_lb_exit, m_demux_beta);
    RUVE_DEBUG.msg(1, "Skew min passes = %d", m_min_passes);
    RUVE_EXPERT* expert = m_fsyn_api->get_fsyn_expert();
    const bool pre_placement = expert && expert->is_fsyn_running_pre_placement_fsyn();
    int pass_limit = 5;
    if (single_pass) {
        // One pass is a quick estimate: a fixed gain, and no analysis afterwards, so its steps
        // come from the timing as it stood on entry and the figure of merit is not sampled again.
        m_lb_alpha = 10.0;
        pass_limit = 1;
    }
    reset_ratio_caches();
    m_ratio_last = m_skew_last;
    m_chain_links.clear();
    m_register_terms.clear();
    // The ranges and empty tables have to be ready before m_computing is set, because from then on
    // chain links, register terms and their edges are kept by atom id. They may be kept only
    // because the netlist stays the same during the passes.
    m_computing_last = m_skew_last;
    m_register_term_list.clear();
    m_term_edges.clear();
    m_term_edges_netlist = nullptr;
    m_estimator_clocks.clear();
    m_estimator_clocks_known = false;
    m_computing = true;

    for (int phase = 0; phase < 2; ++phase) {
        const int limit = phase == 0 ? pass_limit : 1;
        for (int pass = 0; pass < limit; ++pass) {
            // Ratios go first, then the choice of where they are read from: both depend on the
            // timing left by the previous pass.
            reset_ratio_caches();
            prepare_term_ratios(pre_placement, single_pass);
            PASS_STATS stats;
            if (on_estimator)
                pass_over_estimator(tolma, phase, pre_placement, t, restore_delays, &stats);
            else {
                collect_clock_edges(tdb_netlist, *edges);
                pass_over_edges(phase, pre_placement, t, restore_delays, &stats);
            }
            ++m_last_pass_count;
            // This also runs after phase 1, so the slacks seen after the call belong to the
            // restored delays.
            if (!single_pass) reanalyse(pre_placement);
            if (phase == 0 && stats.count > 0)
                RUVE_DEBUG.msg(1, "%cpass=%03d: clock_off(avg) = %f, clock_off(worst) = %d", pass % 4 == 3 ? '*' : ' ',
                               pass, static_cast<double>(stats.sum / static_cast<float>(stats.count)), stats.worst);
            // The figure of merit is sampled on every fourth pass, at index 3 and so on. A fall of
            // more than 10 since the last sample ends the phase: from -500, -510 goes on and -511
            // stops. The break leaves only the inner loop, so the restoring phase still runs.
            if (pass % 4 == 3) {
                const int fom = m_fsyn_timing->get_figure_of_merit(false);
                best = std::max(best, fom);
                if (static_cast<long long>(fom) < static_cast<long long>(previous) - 10) break;
                previous = fom;
            }
            if (stats.count > 0) {
                const double avg = static_cast<double>(stats.sum / static_cast<float>(stats.count));
                // The mean covers nonzero steps only. With an exit value of 20, steps of 30 and 4
                // average 17 and end the phase, provided the minimum pass index is reached.
                if (m_lb_exit > avg && pass >= m_min_passes) break;
            }
        }
    }
    // The kept tables hold pointers into the atom and timing netlists, which may be edited once
    // this returns, so they are dropped here. The skews and mobilities stay.
    m_computing = false;
    m_computing_last = -1;
    m_chain_links.clear();
    m_register_terms.clear();
    m_register_term_list.clear();
    m_term_edges.clear();
    m_term_edges_netlist = nullptr;
    m_ratios_from_edges = false;
    m_clock_edges.clear();
    m_clock_edges_netlist = nullptr;
    // Swapping with an empty vector gives the memory back, which clear() alone does not do.
    std::vector<ESTIMATOR_CLOCK>().swap(m_estimator_clocks);
    m_estimator_clocks_known = false;
    report_skews();
    return best;
}

void RUVE_OPT_SKEW::PASS_STATS::add(int step) {
    const int magnitude = std::abs(step);
    ++count;
    worst = std::max(worst, magnitude);
    sum += static_cast<float>(magnitude);
}

void RUVE_OPT_SKEW::collect_clock_edges(TDB_NETLIST* tdb_netlist, const std::vector<TDB_EDGE*>& edges) {
    // Called before each pass, but the table is searched again only if the netlist, its structure
    // or the size of its edge table has changed. Otherwise the edges keep their recorded delays
    // and their answers about being movable.
    if (m_clock_edges_netlist == tdb_netlist && m_clock_edges_serial == tdb_netlist->get_serial() &&
        m_clock_edges_version == tdb_netlist->get_structure_version() && m_clock_edges_table_size == edges.size())
        return;
    // Delays recorded before a change of structure stay with their edge id.
    std::map<int, INITIAL_DELAYS> recorded;
    for (const CLOCK_EDGE& clock : m_clock_edges)
        if (clock.before.recorded) recorded[clock.edge->get_id()] = clock.before;
    m_clock_edges.clear();
    for (TDB_EDGE* edge : edges) {
        if (!edge || !edge->is_for_tdc()) continue;
        CDB_ATOM_ITERM* iterm = edge->get_iterm();
        if (!iterm || !is_clock_input(iterm)) continue;
        CDB_ATOM_NODE* node = iterm->get_my_node();
        if (!node) continue;
        CLOCK_EDGE clock;
        clock.edge = edge;
        clock.node = node;
        // Carrying the first delays over matters: an edge entered without them would take its
        // already skewed delay as the original, and both the stored skew and the restoring phase
        // would be wrong.
        auto it = recorded.find(edge->get_id());
        if (it != recorded.end()) clock.before = it->second;
        m_clock_edges.push_back(clock);
    }
    m_clock_edges_netlist = tdb_netlist;
    m_clock_edges_serial = tdb_netlist->get_serial();
    m_clock_edges_version = tdb_netlist->get_structure_version();
    m_clock_edges_table_size = edges.size();
}

void RUVE_OPT_SKEW::pass_over_edges(int phase, bool pre_placement, double t, bool restore_delays,
                                    PASS_STATS* stats) {
    // The incremental analysis has to be told which nodes changed; without the marks below it
    // would not know of the new clock delays. The pointer is null when that analysis is not in
    // use.
    RUVE_TIMING_ITE* itest = m_fsyn_timing->get_use_itest() ? m_fsyn_timing->get_itest() : nullptr;
    for (CLOCK_EDGE& clock : m_clock_edges) {
        TDB_EDGE* edge = clock.edge;
        CDB_ATOM_NODE* node = clock.node;
        INITIAL_DELAYS& before = clock.before;
        TDB_DELAY* record = edge->get_delay_record();
        if (phase == 1) {
            // Back to the delays read before the first pass, all four values.
            if (!restore_delays || !before.recorded) continue;
            bool changed = false;
            for (int mm = 0; mm < 2; ++mm)
                for (int tr = 0; tr < 2; ++tr)
                    if (record->get_delay(TDB_DELAY_IC, TDB_MAXMIN(mm), tr) != before.values[mm][tr]) {
                        // Only values that differ are written, so a clock that ended where it
                        // began is not marked for another analysis.
                        record->set_delay(TDB_DELAY_IC, TDB_MAXMIN(mm), tr, before.values[mm][tr]);
                        changed = true;
                    }
            if (changed && itest) itest->mark_node_for_analysis(node, false);
            continue;
        }
        const int d = record->get_delay(TDB_DELAY_IC, TDB_MAX, TDB_WORST);
        if (!before.recorded) {
            // Taken before the first change and for every clock edge, movable or not: two max/min
            // kinds times two transitions.
            for (int mm = 0; mm < 2; ++mm)
                for (int tr = 0; tr < 2; ++tr) before.values[mm][tr] = record->get_delay(TDB_DELAY_IC, TDB_MAXMIN(mm), tr);
            before.recorded = true;
        }
        const bool skewable = kept_answer(&clock.skewable, [&] {
            const bool answer = classify_clock(&clock, node, pre_placement);
            if (node->is_ram() || is_mac(node))
                clock.ratio_kind = RATIOS_OF_BLOCK;
            else if (m_fsyn_net_util->is_ff(node))
                clock.ratio_kind = RATIOS_OF_REGISTER;
            else
                clock.ratio_kind = RATIOS_OF_ATOM;
            return answer;
        });
        if (!skewable) continue;
        int s2 = 0;
        if (!clock_step_of_edge(&clock, t, &s2)) continue;
        const int skewed = add_clamped(d, s2);
        const int initial_max = std::max(before.values[TDB_MAX][0], before.values[TDB_MAX][1]);
        const int id = node->get_id();
        // The stored skew is the distance from the original delay, not a sum of steps. Example: an
        // original delay of 500, now 530, with a step of 20 gives 550 and a skew of 50. If an atom
        // has several clock edges, the one handled last sets the entry.
        if (id >= 0 && id <= m_skew_last) skew_entry(id) = add_clamped(skewed, -static_cast<long long>(initial_max));
        if (s2 != 0) stats->add(s2);
        // The new delay replaces all values of the edge. The minimum is compared as well, so an
        // edge whose minimum differs from its maximum is evened out even by a step of 0.
        if (skewed != edge->get_max_ic_delay() || skewed != edge->get_min_ic_delay()) {
            edge->set_ic_delay_all(skewed);
            if (itest) itest->mark_node_for_analysis(node, false);
        }
    }
}

void RUVE_OPT_SKEW::pass_over_estimator(TOLMA_ESTIMATOR* tolma, int phase, bool pre_placement, double t,
                                        bool restore_delays, PASS_STATS* stats) {
    // The estimator keeps skews as offsets beside its delays, so nothing has to be recorded in
    // advance: clearing the offsets restores the original state.
    if (phase != 0) {
        if (restore_delays) tolma->clear_all_clock_offsets();
        return;
    }
    // The clock terms are collected once per computation and only if they have a source. They come
    // from the atom netlist, which the passes do not change, so no version check is needed as
    // there is for timing edges.
    if (!m_estimator_clocks_known) {
        m_estimator_clocks.clear();
        CDB_ATOM_NETLIST* atom_netlist = m_fsyn_api->get_atom_netlist();
        for (auto it = atom_netlist->begin_node_list(); it != atom_netlist->end_node_list(); ++it) {
            CDB_ATOM_NODE* node = *it;
            if (!node) continue;
            for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
                if (iterm && iterm->get_source() && is_clock_input(iterm)) m_estimator_clocks.push_back({{}, node, iterm});
        }
        m_estimator_clocks_known = true;
    }
    for (ESTIMATOR_CLOCK& clock : m_estimator_clocks) {
        CDB_ATOM_NODE* node = clock.node;
        if (!kept_answer(&clock.skewable, [&] { return classify_clock(&clock, node, pre_placement); })) continue;
        // The step, unless the register's clock is not to be touched.
        if (kept_clock_dont_touch(&clock, node)) continue;
        const int s2 = step_of_skew(node, get_beneficial_skew(node, t));
        const int id = node->get_id();
        if (id < 0 || id > m_skew_last) continue;
        int& skew = skew_entry(id);
        // A block reaches this with a new entry still holding the illegal mark, which must become
        // 0 before a step is added.
        if (skew == CDB_ILLEGAL_TSM_DELAY) skew = 0;
        // Here the skew is the sum of the steps, as there is no original delay to measure from.
        // Steps of 40 and then -10 leave 30. An atom with several clock terms adds a step for each
        // of them.
        skew = add_clamped(skew, s2);
        if (s2 == 0) continue;
        stats->add(s2);
        apply_estimator_step(tolma, node, clock.iterm, clock.is_ram, clock.is_mac_block, s2, skew);
    }
}

void RUVE_OPT_SKEW::apply_estimator_step(TOLMA_ESTIMATOR* tolma, CDB_ATOM_NODE* node, CDB_ATOM_ITERM* clock_iterm,
                                         bool is_ram, bool is_mac_block, int step, int total) {
    if (is_ram) {
        int input_register[4];
        int output_register[4];
        // A RAM needs the running total, not the step: its offsets are set rather than added, and
        // the total's sign decides which bank is moved. When the total changes sign, setting both
        // banks also clears the one used before.
        get_ram_clock_offsets(total, input_register, output_register);
        const DB_OUTPUT_PORT_TYPE observable = CUT_RAM_UTIL::get_observable_port_type(DB_RAM_DATA_IN_A, nullptr);
        if (CDB_ATOM_OTERM* in_term = node->get_output_term_by_type(observable))
            tolma->set_clock_offset_to_register(in_term, input_register[0], input_register[1], input_register[2],
                                                input_register[3]);
        if (CDB_ATOM_OTERM* out_term = node->get_output_term_by_type(DB_RAM_DATA_OUT_B))
            tolma->set_clock_offset_to_register(out_term, output_register[0], output_register[1], output_register[2],
                                                output_register[3]);
        return;
    }
    if (is_mac_block) {
        // The three register banks of a MAC may use different clocks, and each clock term comes
        // here separately. Only the banks on this term's clock are moved. Example: with A and the
        // output on clock 0 and B on clock 1, term 0 moves A and the output, term 1 moves B.
        const int k = clock_iterm->get_unordered_index();
        if (CUT_MAC_UTIL::get_input_port_clock(node, DB_DATA_A) == k) {
            CDB_ATOM_OTERM* data_a_oterm =
                node->get_output_term_by_type(CUT_MAC_UTIL::get_observable_port_type(DB_DATA_A, false, false));
            if (!data_a_oterm)
                RUVE_INTERNAL_ERROR("data_a_oterm != NULL");
            else
                tolma->add_clock_offset_to_register(data_a_oterm, step, step, step, step);
        }
        if (CUT_MAC_UTIL::get_input_port_clock(node, DB_DATA_B) == k) {
            CDB_ATOM_OTERM* data_b_oterm =
                node->get_output_term_by_type(CUT_MAC_UTIL::get_observable_port_type(DB_DATA_B, false, false));
            if (!data_b_oterm)
                RUVE_INTERNAL_ERROR("data_b_oterm != NULL");
            else
                tolma->add_clock_offset_to_register(data_b_oterm, step, step, step, step);
        }
        if (CUT_MAC_UTIL::get_output_port_clock(node, DB_DATA_OUT) == k) {
            CDB_ATOM_OTERM* data_out_oterm = node->get_output_term_by_type(DB_DATA_OUT);
            if (!data_out_oterm)
                RUVE_INTERNAL_ERROR("data_out_oterm != NULL");
            else
                tolma->add_clock_offset_to_register(data_out_oterm, step, step, step, step);
        }
        return;
    }
    CDB_ATOM_OTERM* regout = node->get_output_term_by_type(DB_REG_OUT);
    if (!regout) {
        RUVE_INTERNAL_ERROR("regout != NULL");
        return;
    }
    // The estimator adds the step to what earlier passes left, so the offset follows the total
    // kept in m_skews. All four values move alike, as the clock shifts as a whole.
    tolma->add_clock_offset_to_register(regout, step, step, step, step);
}
