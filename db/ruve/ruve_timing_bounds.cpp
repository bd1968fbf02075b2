// RUVE_TIMING: the slack-based beneficial skew of a register and the two
// lower bounds of the figure of merit -- how far skewing register clocks
// (what retiming could reach) and moving delay between the inputs of LUTs
// (what BDD-cut resynthesis could reach) would take the design.  Both bounds
// rewrite the interconnect delays of the analyser's timing netlist pass by
// pass, analyse after each pass, and put every delay back (and analyse once
// more) before they return the best figure of merit they saw.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb.h"
#include "suite/tdb/tdb.h"

namespace {

// The answer of a bound that has no analyser to ask.
constexpr int NO_VALID_TIMING_DATA = 2147483647;
// Slack (ps) above which a side of a register is too far from critical to
// ask for a skew.
constexpr int FAR_FROM_CRITICAL_SLACK = 10000;
// A clock edge is never made faster than this (ps).
constexpr int EARLIEST_CLOCK_DELAY = -50000;
// What the retiming bound answers for a design with MAC blocks.
constexpr int MAC_DESIGN_RETIMING_LB_FOM = 1000;
constexpr int RETIMING_LB_PASSES = 80;
constexpr int BDD_LB_PASSES = 8;
// Edges below this slack ratio are critical for the BDD bound.
constexpr float BDD_LB_CRITICAL_RATIO = 0.05f;
// Don't-touch operation that forbids moving a register's output.
constexpr e_AMM_ATOM_MOD_OPS RETIMING_OPERATION = 5;

int clamp_to_int(long long value) {
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

int truncate_to_int(double value) {
    if (!(value > static_cast<double>(INT_MIN))) return INT_MIN;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(value);
}

// The beneficial skew of a register from the smallest slacks of its two
// sides and the smallest ratio of its output side (the input side is known
// to be under timing pressure).
int skew_of_sides(int min_in_slack, int min_out_slack, double min_out_ratio) {
    if (min_out_slack > FAR_FROM_CRITICAL_SLACK || min_in_slack > FAR_FROM_CRITICAL_SLACK || min_out_ratio >= 1.0)
        return 0;
    // Slacks may be far negative: the difference is taken in 64 bits.
    return clamp_to_int(static_cast<long long>(min_out_slack) - min_in_slack);
}

bool is_mac_block(const CDB_ATOM_NODE* node) { return node && (node->is_mac_mult() || node->is_mac_out()); }

// Writes `delay` on all four interconnect values of the edge when its
// present values differ.
void apply_delay(TDB_EDGE* edge, int delay) {
    if (edge->get_max_ic_delay() != delay || edge->get_min_ic_delay() != delay) edge->set_ic_delay_all(delay);
}

// The same for an edge whose largest interconnect value was just read as
// `max_delay` (nothing wrote the edge since).
void apply_delay(TDB_EDGE* edge, int delay, int max_delay) {
    if (max_delay != delay || edge->get_min_ic_delay() != delay) edge->set_ic_delay_all(delay);
}

// Shape of the pre-placement delay reshaping of the retiming bound, by base
// family code: A the exponent on (1 - slack ratio), B the starting amplitude,
// C and D the weights of connections at MAC blocks.
struct RETIMING_LB_SHAPE {
    double a;
    double b;
    double c;
    double d;
};

RETIMING_LB_SHAPE retiming_lb_shape(int base_family) {
    switch (base_family) {
        case 6:
            return {10.0, 0.25, 3.2, 1.2};
        case 51:
            return {10.0, 0.25, 2.0, 1.0};
        default:
            return {1.0, 0.0, 2.0, 1.0};
    }
}

// Delays of the edges a bound changed, by position in the edge table, to be
// put back at the end (or at once when the bound gives up).
class INITIAL_DELAYS {
public:
    explicit INITIAL_DELAYS(size_t edges) : m_delay(edges, 0), m_recorded(edges, 0) {}
    void record(size_t position, int delay) {
        if (position >= m_delay.size()) grow(position + 1);
        m_delay[position] = delay;
        m_recorded[position] = 1;
    }
    // The recorded delay, else `otherwise`.
    int get(size_t position, int otherwise) const {
        return position < m_delay.size() && m_recorded[position] ? m_delay[position] : otherwise;
    }
    void put_back(const std::vector<TDB_EDGE*>& edges) const {
        for (size_t i = 0; i < edges.size() && i < m_delay.size(); ++i)
            if (edges[i] && m_recorded[i]) apply_delay(edges[i], m_delay[i]);
    }

private:
    void grow(size_t size) {
        m_delay.resize(size, 0);
        m_recorded.resize(size, 0);
    }
    std::vector<int> m_delay;
    std::vector<char> m_recorded;
};

// The edge table of the analyser's timing netlist that a bound works on,
// recreated when it was discarded.  Null after the internal error for a
// missing utility (*answer: no valid timing data), timing netlist or table
// (*answer: the figure of merit as it stands); nothing is touched then.
std::vector<TDB_EDGE*>* edges_for_bound(RUVE_TIMING* timing, const char* missing_netlist, const char* missing_edges,
                                        int* answer) {
    if (!timing->m_tdc_utility) {
        RUVE_INTERNAL_ERROR("m_tdc_utility");
        *answer = NO_VALID_TIMING_DATA;
        return nullptr;
    }
    TDB_NETLIST* tdb_netlist = timing->get_tdb_netlist();
    std::vector<TDB_EDGE*>* edges = tdb_netlist ? tdb_netlist->get_vec_of_edges() : nullptr;
    if (tdb_netlist && !edges) {
        RUVE_DEBUG.msg(100, "Recreating the TDB_NETLIST vector of edges.");
        tdb_netlist->create_vec_of_edges();
        edges = tdb_netlist->get_vec_of_edges();
    }
    if (!edges) {
        ruve_report_internal_error(tdb_netlist ? missing_edges : missing_netlist, __FILE__, __LINE__);
        *answer = timing->get_figure_of_merit(true);
    }
    return edges;
}

// What an edge of the timing netlist is to the retiming bound: skipped (no
// connection edge of an atom), at a MAC block (the bound gives up), the
// clock input of a register whose edge it skews, a data connection that it
// reshapes before placement, or one it leaves as it is.
struct LB_EDGE {
    enum ROLE : unsigned char { SKIPPED, MAC, REGISTER_CLOCK, DATA, OTHER };
    ROLE role = SKIPPED;
    // DATA: a register control input of a logic cell (scaled by beta with its
    // estimate) and a connection at a MAC block.
    bool control = false;
    bool at_mac = false;
    CDB_ATOM_NODE* node = nullptr;
    CDB_ATOM_OTERM* regout = nullptr;  // REGISTER_CLOCK: the register output
};

// The role of every edge of the table, by position.
void plan_retiming_lb_edges(RUVE_TIMING* timing, const std::vector<TDB_EDGE*>& edges, bool pre_placement,
                            std::vector<LB_EDGE>* plan) {
    RUVE_NET_UTIL* net_util = timing->get_net_util();
    plan->assign(edges.size(), LB_EDGE());
    for (size_t i = 0; i < edges.size(); ++i) {
        TDB_EDGE* edge = edges[i];
        if (!edge || !edge->is_for_tdc()) continue;
        CDB_ATOM_ITERM* term = edge->get_iterm();
        CDB_ATOM_NODE* node = term ? term->get_my_node() : nullptr;
        if (!node) continue;
        LB_EDGE& planned = (*plan)[i];
        planned.node = node;
        if (is_mac_block(node)) {
            planned.role = LB_EDGE::MAC;
        } else if (timing->is_ff_for_retiming_lb_fom(node) && term->is_used_as(DB_CLOCK)) {
            planned.role = LB_EDGE::REGISTER_CLOCK;
            planned.regout = node->get_output_term_by_type(DB_REG_OUT);
        } else if (pre_placement) {
            // Ordinary signals only; clock-type inputs (usages 6, 32, 65 and
            // 68) keep their delays.
            const int global = term->get_global_type();
            const int usage = static_cast<int>(term->get_any_usage_as());
            const bool data = (global == 0 || global == 2 || global == 3) && usage != DB_CLOCK &&
                              usage != DB_RAM_CLOCK_A && usage != DB_CLKBUF_IN && usage != 65;
            planned.role = data ? LB_EDGE::DATA : LB_EDGE::OTHER;
            planned.control = data && net_util && net_util->is_lcell(node) &&
                              (usage == DB_CLOCK_ENABLE || usage == DB_SYNCH_CLEAR || usage == DB_SYNCH_LOAD);
            CDB_ATOM_OTERM* source = term->get_source();
            planned.at_mac = data && (is_mac_block(node) || (source && is_mac_block(source->get_my_node())));
        } else {
            planned.role = LB_EDGE::OTHER;
        }
    }
}

}  // namespace

int RUVE_TIMING::get_register_input_port_types(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE types[8]) const {
    static const DB_INPUT_PORT_TYPE k_default[] = {DB_REGIN, DB_CLOCK_ENABLE, DB_SYNCH_CLEAR, DB_SYNCH_LOAD,
                                                   DB_SYNCH_DATA};
    static const DB_INPUT_PORT_TYPE k_kesmin[] = {DB_CLOCK_ENABLE, DB_SYNCH_CLEAR, DB_SYNCH_LOAD, DB_SYNCH_DATA,
                                                  DB_DATA_A,       DB_DATA_B,      DB_DATA_C,     DB_DATA_D};
    const DB_INPUT_PORT_TYPE* list = k_default;
    int count = 5;
    if (m_fsyn_api && m_fsyn_api->get_base_family_code() == 51) {
        list = k_kesmin;
        // A lonely register, or one fed by the register cascade, has no LUT
        // inputs of its own.
        const bool register_only = (m_fsyn_net_util && node && m_fsyn_net_util->is_lcell_a_lonely_register(node)) ||
                                   RUVE_NET_UTIL::is_connected(node, DB_REG_CASCADE_IN);
        count = register_only ? 4 : 8;
    }
    for (int i = 0; i < count; ++i) types[i] = list[i];
    return count;
}

int RUVE_TIMING::get_beneficial_skew(CDB_ATOM_NODE* node) {
    if (!node || !((m_fsyn_net_util && m_fsyn_net_util->is_ff(node)) || node->is_lcell())) {
        RUVE_INTERNAL_ERROR("m_fsyn_net_util->is_ff(node) || node->is_lcell()");
        if (!node) return 0;
    }
    DB_INPUT_PORT_TYPE types[8];
    const int num_types = get_register_input_port_types(node, types);
    int min_in_slack = INT_MAX;
    double min_in_ratio = 1.0;
    for (int i = 0; i < num_types; ++i) {
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(types[i]);
        if (!iterm) continue;
        min_in_slack = std::min(min_in_slack, get_slack_of_connection(iterm));
        min_in_ratio = std::min(min_in_ratio, get_slack_ratio_of_connection(iterm));
    }
    if (min_in_ratio >= 1.0) return 0;

    CDB_ATOM_OTERM* regout = node->get_output_term_by_type(DB_REG_OUT);
    if (!regout) {
        RUVE_INTERNAL_ERROR("regout");
        return 0;
    }
    if (!regout->get_first_fanout()) return 0;
    int min_out_slack = INT_MAX;
    double min_out_ratio = 1.0;
    for (CDB_ATOM_ITERM* fanout = regout->get_first_fanout(); fanout; fanout = fanout->get_next_fanout()) {
        min_out_slack = std::min(min_out_slack, get_slack_of_connection(fanout));
        min_out_ratio = std::min(min_out_ratio, get_slack_ratio_of_connection(fanout));
    }
    return skew_of_sides(min_in_slack, min_out_slack, min_out_ratio);
}

RUVE_TIMING::BENEFICIAL_SKEW_READER::BENEFICIAL_SKEW_READER(RUVE_TIMING* timing)
    : m_timing(timing), m_pre_placement(timing && timing->is_pre_placement_flow_running()) {}

bool RUVE_TIMING::EDGE_SHAPE_STAMP::matches(const TDB_NETLIST* now) const {
    return now && now == netlist && now->get_serial() == serial && now->get_structure_version() == version &&
           cdb_netlist_edits == cdb_edits;
}

void RUVE_TIMING::EDGE_SHAPE_STAMP::take(const TDB_NETLIST* now) {
    netlist = now;
    serial = now ? now->get_serial() : 0;
    version = now ? now->get_structure_version() : 0;
    cdb_edits = cdb_netlist_edits;
}

const RUVE_TIMING::BENEFICIAL_SKEW_READER::SIDES& RUVE_TIMING::BENEFICIAL_SKEW_READER::sides_of(CDB_ATOM_NODE* node) {
    static const SIDES k_whole_way;
    const int id = node->get_id();
    if (id < 0) return k_whole_way;
    SIDES& sides = m_sides[id];
    if (sides.known) return sides;
    sides.known = true;
    RUVE_TIMING* timing = m_timing;
    TDC_UTILITY* utility = timing->m_tdc_utility;
    // A node the plain answer reports, or one without a register output, is
    // answered the whole way every time.
    if (!((timing->m_fsyn_net_util && timing->m_fsyn_net_util->is_ff(node)) || node->is_lcell()) ||
        !node->get_output_term_by_type(DB_REG_OUT))
        return sides;
    // The edge the utility reads for a term: that of the term its node finds
    // by the term's port type and index.
    auto edge_of = [utility](const CDB_ATOM_ITERM* term) -> const TDB_EDGE* {
        const CDB_ATOM_NODE* owner = term->get_my_node();
        const CDB_ATOM_ITERM* found = owner->get_input_term_by_type(term->get_port_type(), term->get_unordered_index());
        return found ? utility->find_connection_edge(found) : nullptr;
    };
    const size_t first = m_edges.size();
    DB_INPUT_PORT_TYPE types[8];
    const int num_types = timing->get_register_input_port_types(node, types);
    for (int i = 0; i < num_types; ++i)
        if (const CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(types[i])) m_edges.push_back(edge_of(iterm));
    const size_t outputs = m_edges.size();
    for (const CDB_ATOM_ITERM* fanout = node->get_output_term_by_type(DB_REG_OUT)->get_first_fanout(); fanout;
         fanout = fanout->get_next_fanout()) {
        if (!fanout->get_my_node()) {
            m_edges.resize(first);
            return sides;
        }
        m_edges.push_back(edge_of(fanout));
    }
    sides.direct = true;
    sides.first = static_cast<unsigned>(first);
    sides.outputs = static_cast<unsigned>(outputs);
    sides.end = static_cast<unsigned>(m_edges.size());
    return sides;
}

double RUVE_TIMING::COMPLEMENT_POWERS::get(double x) {
    const double y = 1.0 - x;
    if (y == 1.0) return 1.0;
    if (m_a > 0.0 && y == 0.0) return 0.0;
    if (m_a == 1.0) return y;
    uint64_t key;
    std::memcpy(&key, &x, sizeof key);
    SLOT& slot = m_slots[static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - SLOT_BITS))];
    if (!slot.used || slot.key != key) {
        slot.key = key;
        slot.used = true;
        slot.value = std::pow(y, m_a);
    }
    return slot.value;
}

int RUVE_TIMING::BENEFICIAL_SKEW_READER::get(CDB_ATOM_NODE* node) {
    RUVE_TIMING* timing = m_timing;
    TDC_UTILITY* utility = timing ? timing->m_tdc_utility : nullptr;
    const TDB_NETLIST* netlist = utility && utility->get_accessories() ? timing->get_tdb_netlist() : nullptr;
    if (!node || !netlist || timing->m_timing_mode != RUVE_TIMING_MODE_TDC || timing->m_timing_snapshot.m_valid)
        return timing ? timing->get_beneficial_skew(node) : 0;
    if (!m_stamp.matches(netlist)) {
        m_stamp.take(netlist);
        m_sides.clear();
        m_edges.clear();
    }
    const SIDES& sides = sides_of(node);
    if (!sides.direct) return timing->get_beneficial_skew(node);
    // The smallest slack and ratio over the edges [begin, end), as
    // get_slack_of_connection and get_slack_ratio_of_connection answer them
    // (a null edge: no connection).
    auto smallest = [&](size_t begin, size_t end, int* min_slack, double* min_ratio) {
        *min_slack = INT_MAX;
        *min_ratio = 1.0;
        for (size_t at = begin; at < end; ++at) {
            const TDB_EDGE* edge = m_edges[at];
            *min_slack = std::min(*min_slack, edge ? edge->get_slack() : TDB_NO_SLACK);
            *min_ratio = std::min(*min_ratio, timing->remap_slack_ratio(
                                                  edge ? static_cast<double>(edge->get_slack_ratio()) : 1.0,
                                                  m_pre_placement));
        }
    };
    int min_in_slack, min_out_slack;
    double min_in_ratio, min_out_ratio;
    smallest(sides.first, sides.outputs, &min_in_slack, &min_in_ratio);
    if (min_in_ratio >= 1.0 || sides.outputs == sides.end) return 0;
    smallest(sides.outputs, sides.end, &min_out_slack, &min_out_ratio);
    return skew_of_sides(min_in_slack, min_out_slack, min_out_ratio);
}

bool RUVE_TIMING::is_ff_for_retiming_lb_fom(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return false;
    switch (m_fsyn_api ? m_fsyn_api->get_base_family_code() : 0) {
        case 51:
            return node->is_lcell();
        case 6: case 13:
            return node->is_lcell_ff();
        case 12: case 38: case 39: case 43: case 45: case 46:
            return node->is_ff();
        default:
            return false;
    }
}

int RUVE_TIMING::get_retiming_lb_fom() {
    int answer = NO_VALID_TIMING_DATA;
    std::vector<TDB_EDGE*>* edges = edges_for_bound(this, "tdb_netlist != NULL", "tdb_vec_of_edges != NULL", &answer);
    if (!edges) return answer;

    const int f0 = get_figure_of_merit(true);
    int best = f0;
    int previous = f0;
    const int base_family = m_fsyn_api ? m_fsyn_api->get_base_family_code() : 0;
    const RETIMING_LB_SHAPE shape = retiming_lb_shape(base_family);
    double amplitude = shape.b;
    const double alpha = m_retiming_lb_params[0];
    const double exit = m_retiming_lb_params[1];
    const double beta = m_retiming_lb_params[2];
    RUVE_DEBUG.msg(1, "lb_ret_params(alpha=%f, exit=%f, beta=%f)", alpha, exit, beta);
    const bool pre_placement = m_fsyn_expert && m_fsyn_expert->is_fsyn_running_pre_placement_fsyn();

    INITIAL_DELAYS initial(edges->size());
    // The early model's estimate of each reshaped connection, by position.
    std::vector<int> estimate(pre_placement ? edges->size() : 0, 0);
    // What each edge is to the bound; the analyses between passes change
    // slacks, not the timing netlist's shape, which is checked every pass.
    std::vector<LB_EDGE> plan;
    EDGE_SHAPE_STAMP planned;
    BENEFICIAL_SKEW_READER skews(this);
    COMPLEMENT_POWERS powers(shape.a);

    for (int phase = 0; phase < 2; ++phase) {
        const int passes = phase == 0 ? RETIMING_LB_PASSES : 1;
        for (int pass = 0; pass < passes; ++pass) {
            const TDB_NETLIST* tdb_netlist = get_tdb_netlist();
            if (plan.size() != edges->size() || !planned.matches(tdb_netlist)) {
                plan_retiming_lb_edges(this, *edges, pre_placement, &plan);
                planned.take(tdb_netlist);
            }
            float sum = 0.0f;
            int count = 0;
            int worst = 0;
            for (size_t i = 0; i < edges->size(); ++i) {
                const LB_EDGE& planned_edge = plan[i];
                if (planned_edge.role == LB_EDGE::SKIPPED) continue;
                if (planned_edge.role == LB_EDGE::MAC) {
                    // No analysis ran on the delays changed so far (a MAC
                    // edge is met in the first pass).
                    initial.put_back(*edges);
                    return MAC_DESIGN_RETIMING_LB_FOM;
                }
                TDB_EDGE* edge = (*edges)[i];
                CDB_ATOM_NODE* node = planned_edge.node;
                const int max_delay = edge->get_max_ic_delay();
                int d = max_delay;
                if (phase == 0 && pass == 0) initial.record(i, d);
                if (phase == 1) d = initial.get(i, d);

                if (phase == 0 && planned_edge.role == LB_EDGE::REGISTER_CLOCK) {
                    CDB_ATOM_OTERM* regout = planned_edge.regout;
                    if (regout && m_fsyn_api && !m_fsyn_api->is_oterm_dont_touch(regout, RETIMING_OPERATION)) {
                        const int s = truncate_to_int(skews.get(node) * alpha);
                        d = std::max(clamp_to_int(static_cast<long long>(d) + s), EARLIEST_CLOCK_DELAY);
                        if (s != 0) {
                            const int step = s == INT_MIN ? INT_MAX : std::abs(s);
                            ++count;
                            sum += static_cast<float>(step);
                            worst = std::max(worst, step);
                        }
                    }
                } else if (phase == 0 && planned_edge.role == LB_EDGE::DATA) {
                    CDB_ATOM_ITERM* term = edge->get_iterm();
                    if (pass % 4 == 0) {
                        // The estimate again, as placement would start from it.
                        if (pass == 0) estimate[i] = estimate_delay_for_iterm(term);
                        d = estimate[i];
                        if (planned_edge.control) d = truncate_to_int(d * beta);
                    } else {
                        // Critical connections shrink, relaxed ones grow.
                        double x = static_cast<double>(edge->get_slack_ratio());
                        x = x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
                        const double p = powers.get(x);
                        const double f = planned_edge.at_mac
                                             ? 1.0 - shape.d * amplitude + shape.c * amplitude * (1.0 - p)
                                             : 1.0 - amplitude + 2.0 * amplitude * (1.0 - p);
                        d = truncate_to_int(d * f);
                    }
                }
                apply_delay(edge, d, max_delay);
            }
            perform_timing_analysis();

            if (phase == 0 && count > 0)
                RUVE_DEBUG.msg(1, "%cpass=%03d: clock_off(avg) = %f, clock_off(worst) = %d", pass % 4 == 3 ? '*' : ' ',
                               pass, static_cast<double>(sum / static_cast<float>(count)), worst);
            bool checked = false;
            if (pass % 4 == 3) {
                const int f = get_figure_of_merit(true);
                best = std::max(best, f);
                if (static_cast<long long>(f) < static_cast<long long>(previous) - 10) break;
                previous = f;
                checked = true;
            }
            if (count > 0 && exit > static_cast<double>(sum / static_cast<float>(count))) break;
            amplitude = checked ? 0.25 : amplitude * 0.5;
        }
    }
    return best;
}

bool RUVE_TIMING::has_bdd_syn_lb_fom(int base_family) {
    switch (base_family) {
        case 6: case 12: case 13: case 38: case 39: case 43: case 45: case 46: case 51:
            return true;
        default:
            return false;
    }
}

int RUVE_TIMING::get_bdd_syn_lb_fom() {
    int answer = NO_VALID_TIMING_DATA;
    std::vector<TDB_EDGE*>* edges = edges_for_bound(this, "tdb_netlist", "tdb_vec_of_edges", &answer);
    if (!edges) return answer;

    const int f0 = get_figure_of_merit(true);
    int best = f0;
    int previous = f0;
    const int base_family = m_fsyn_api ? m_fsyn_api->get_base_family_code() : 0;
    RUVE_NET_UTIL* net_util = m_fsyn_net_util;
    // A LUT whose delays the bound may shift: a combinational cell of the
    // family outside carry chains with a combinational output.  false, after
    // an internal error, for a family without such cells.
    auto is_movable_lut = [&](CDB_ATOM_NODE* node) {
        if (!has_bdd_syn_lb_fom(base_family)) {
            RUVE_INTERNAL_ERROR("Unsupported family");
            return false;
        }
        const bool comb = base_family == 51 ? node->is_lcell() : node->is_lcell_comb();
        return comb && !(net_util && net_util->is_lcell_part_of_a_carry_chain(node)) &&
               node->get_output_term_by_type(DB_COMB_OUT) != nullptr;
    };

    INITIAL_DELAYS initial(edges->size());
    // Per pass: each connection's delay and the delay moved onto it, by
    // position; terms reach their position through the map.
    std::vector<int> current(edges->size(), 0);
    std::vector<long long> adjust(edges->size(), 0);
    std::unordered_map<const CDB_ATOM_ITERM*, size_t> position_of;
    for (size_t i = 0; i < edges->size(); ++i) {
        TDB_EDGE* edge = (*edges)[i];
        if (edge && edge->is_for_tdc() && edge->get_iterm()) position_of.emplace(edge->get_iterm(), i);
    }
    auto current_delay_of = [&](const CDB_ATOM_ITERM* term) {
        auto it = position_of.find(term);
        return it == position_of.end() ? 0 : current[it->second];
    };
    auto move_delay = [&](const CDB_ATOM_ITERM* term, long long amount) {
        auto it = position_of.find(term);
        if (it != position_of.end()) adjust[it->second] += amount;
    };

    for (int phase = 0; phase < 2; ++phase) {
        const int passes = phase == 0 ? BDD_LB_PASSES : 1;
        for (int pass = 0; pass < passes; ++pass) {
            for (size_t i = 0; i < edges->size(); ++i) {
                TDB_EDGE* edge = (*edges)[i];
                if (!edge || !edge->is_for_tdc()) continue;
                adjust[i] = 0;
                current[i] = edge->get_max_ic_delay();
            }
            for (size_t i = 0; i < edges->size(); ++i) {
                TDB_EDGE* edge = (*edges)[i];
                if (!edge || !edge->is_for_tdc() || !(edge->get_slack_ratio() < BDD_LB_CRITICAL_RATIO)) continue;
                CDB_ATOM_ITERM* term = edge->get_iterm();
                CDB_ATOM_NODE* node = term ? term->get_my_node() : nullptr;
                if (!node || !is_movable_lut(node)) continue;
                CDB_ATOM_OTERM* out = node->get_output_term_by_type(DB_COMB_OUT);
                // The most critical fanout of the LUT, first on a tie.
                CDB_ATOM_ITERM* target = nullptr;
                double target_ratio = 1.0;
                for (CDB_ATOM_ITERM* fanout = out->get_first_fanout(); fanout; fanout = fanout->get_next_fanout()) {
                    const double r = get_slack_ratio_of_connection(fanout);
                    if (r < target_ratio) {
                        target_ratio = r;
                        target = fanout;
                    }
                }
                CDB_ATOM_NODE* lut = target ? target->get_my_node() : nullptr;
                if (!lut || !is_movable_lut(lut)) continue;
                // Its least critical sibling input (reports a cell that is
                // no logic cell and finds none).
                CDB_ATOM_ITERM* other = get_related_iterm_with_lower_crit(target);
                if (!other) continue;
                const long long q = current_delay_of(other) / 4;
                long long diff = clamp_to_int(static_cast<long long>(get_slack_of_connection(other)) -
                                              get_slack_of_connection(target));
                if (get_slack_ratio_of_connection(other) >= 1.0) diff = q;
                const long long amount = std::min(diff / 4, q);
                move_delay(target, -amount);
                move_delay(other, amount);
            }
            for (size_t i = 0; i < edges->size(); ++i) {
                TDB_EDGE* edge = (*edges)[i];
                if (!edge || !edge->is_for_tdc()) continue;
                int d = edge->get_max_ic_delay();
                if (phase == 0 && pass == 0) initial.record(i, d);
                if (phase == 0) d = clamp_to_int(d + adjust[i]);
                if (phase == 1) d = initial.get(i, d);
                apply_delay(edge, d);
            }
            perform_timing_analysis();
            const int f = get_figure_of_merit(true);
            best = std::max(best, f);
            RUVE_DEBUG.msg(1, "BDD_LB_FOM: curr=%d lb=%d", f, best);
            if (pass > 3 && static_cast<long long>(f) - previous <= 19) break;
            previous = f;
        }
    }
    return best;
}
