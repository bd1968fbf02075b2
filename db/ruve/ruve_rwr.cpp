/*
 * Shortens critical paths through two chained lookup tables, node_a driving one input of node_b,
 * by exchanging inputs between them and computing new masks that keep the combined function. A
 * late signal moved from node_a to node_b skips one level, and the signal it displaces takes the
 * longer way. set_family has to run before any search, because it supplies the input count and
 * chart size. do_iter searches the whole netlist, collects the best swap per node and commits them
 * by score in perform_swap. Alternatively a caller evaluates, performs and cleans up one swap at a
 * time; both routes change the netlist through do_swap.
 */
#include "db/ruve/ruve_rwr.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <new>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_parameter_keys.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb.h"
#include "suite/cdb/cdb_atoms.h"
#include "suite/mem/mem.h"

namespace {

// Slack and ratio of an input without a term, and the validity range of a slack.
const int UNSET_SLACK = 1000000000;
// One below UNSET_SLACK, so the value given for a missing terminal always falls outside the valid
// range and evaluate_swap leaves it out of the worst slack.
const int MAX_VALID_SLACK = 999999999;
// Must stay below 0.0, the score of a freshly reset best swap. A rejected candidate then fails the
// strict comparison and can never be taken as best.
const double WORTHLESS_SCORE = -0.01;

bool is_valid_slack(int slack) { return slack >= -MAX_VALID_SLACK && slack <= MAX_VALID_SLACK; }

}  // namespace

// Puts higher scores first, so that perform_swap spends its limits and its untouched nodes on the
// best swaps. Ties go to node_a and then node_b, with null nodes in front. Equal records compare
// false both ways, as a strict ordering requires.
bool RUVE_RWR_SWAP_ORDER::operator()(const RUVE_RWR_SWAP& a, const RUVE_RWR_SWAP& b) const {
    if (a.score != b.score) return a.score > b.score;
    if (a.node_a != b.node_a) {
        if (!a.node_a || !b.node_a) return !a.node_a;
        // Nodes are compared by deterministic_less and not by address, so that equal scores come
        // out in a repeatable order. If neither node is less, node_b decides.
        if (deterministic_less(a.node_a, b.node_a)) return true;
        if (deterministic_less(b.node_a, a.node_a)) return false;
    }
    if (a.node_b != b.node_b) {
        if (!a.node_b || !b.node_b) return !a.node_b;
        return deterministic_less(a.node_b, b.node_b);
    }
    return false;
}

// ---------------------------------------------------------------------------
// Construction and framework defaults
// ---------------------------------------------------------------------------

RUVE_RWR::RUVE_RWR(RUVE_API* fsyn_api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_ALGORITHM_BASE(fsyn_api, parameters),
      m_lab_lut_limit(0),
      m_duplication_delay(0),
      m_lut_rotation_delay(0),
      m_lut_level_delay(0),
      m_criticality_exponent(RUVE_PARAMETER_READER("RWR", parameters).real("CF")),
      m_worst_gain_weight(RUVE_PARAMETER_READER("RWR", parameters).real("OF")),
      m_max_swaps(1),
      m_max_dups(1),
      m_num_swaps_done(0),
      m_num_dups_done(0),
      m_num_lut_inputs(0),
      m_chart_size(0),
      m_net_util(nullptr),
      m_alg_type(RUVE_ALG_RECURSIVE),
      m_retiming_aware(false) {
    RUVE_DEBUG.msg(100, "creating a RUVE_RWR class");
    if (!fsyn_api) RUVE_INTERNAL_ERROR("fsyn_api");
    m_net_util = fsyn_api ? fsyn_api->get_fsyn_net_util() : nullptr;
    if (!m_net_util) RUVE_INTERNAL_ERROR("m_net_util");

    const int netlist_size = m_netlist ? m_netlist->size() : 0;
    // The limits grow with the netlist, and the added one keeps a tiny netlist from getting a
    // limit of zero. For 1000 nodes this gives 1000 / 8 + 1 = 126 swaps and 1000 / 128 + 1 = 8
    // duplications.
    m_max_swaps = netlist_size / 8 + 1;
    m_max_dups = netlist_size / 128 + 1;

    // The extra delay of a connection that has to leave its LAB. With 800 ps between LABs and 300
    // ps inside one, the duplication delay is 500 ps. calculate_min_gain charges it when a copy
    // may not fit.
    if (m_net_util) m_duplication_delay = m_net_util->compute_lab_to_lab_delay() - m_net_util->compute_lab_internal_delay();
    RUVE_DEBUG.msg(100, "duplication delay: %d ps", m_duplication_delay);

    // The flag has one effect in this class: do_iter applies the optimal skews before it searches.
    if (RUVE_PARAMETER_READER("RWR", parameters).flag("RTM_AWARE")) {
        m_retiming_aware = true;
        RUVE_DEBUG.msg(2, "**********************************");
        RUVE_DEBUG.msg(2, "* Running in RETIMING AWARE MODE *");
        RUVE_DEBUG.msg(2, "**********************************");
    }
}

RUVE_RWR::~RUVE_RWR() {
    RUVE_DEBUG.msg(100, "destroying a RUVE_RWR class");
    m_swaps.clear();
    m_touched_ids.clear();
}

void RUVE_RWR::set_algorithm_type(RUVE_ALGORITHM_PARAMETERS* parameters) {
    // The family's default word from the key table, then the value given:
    // read as text holding GREEDY, then RECURSIVE (the later wins); a value
    // holding neither leaves the family default.
    const RUVE_PARAMETER_READER keys("RWR", parameters, m_api ? m_api->get_base_family_code() : -1);
    // Covers the case in which neither the family default nor the given value names an algorithm.
    m_alg_type = RUVE_ALG_GREEDY;
    for (const std::string& alg : {keys.default_word("ALG"), keys.raw("ALG")}) {
        if (alg.find("GREEDY") != std::string::npos) m_alg_type = RUVE_ALG_GREEDY;
        if (alg.find("RECURSIVE") != std::string::npos) m_alg_type = RUVE_ALG_RECURSIVE;
    }
}

// Completes the construction with what depends on the device family. Until it has run, the input
// count and the chart size are zero, and the loops over LUT inputs visit nothing. The search keeps
// ports in arrays of six, so num_lut_inputs must not exceed 6.
void RUVE_RWR::set_family(RUVE_ALGORITHM_PARAMETERS* parameters, int lut_rotation_delay, int lut_level_delay,
                          int lab_lut_limit, int num_lut_inputs) {
    set_algorithm_type(parameters);
    m_lut_rotation_delay = lut_rotation_delay;
    m_lut_level_delay = lut_level_delay;
    RUVE_DEBUG.msg(100, "lut rotation delay: %d ps", m_lut_rotation_delay);
    RUVE_DEBUG.msg(100, "lut level delay: %d ps", m_lut_level_delay);
    m_lab_lut_limit = lab_lut_limit;
    m_num_lut_inputs = num_lut_inputs;
    // One chart entry per combination of the inputs of one LUT: 4 inputs give 16, and 6 give 64.
    m_chart_size = 1 << num_lut_inputs;
}

// ---------------------------------------------------------------------------
// Local-optimisation protocol
// ---------------------------------------------------------------------------

void RUVE_RWR::init_iteration_for_local_optimization() {
    // These counters hold the limits of perform_local_optimization for one iteration. perform_swap
    // counts in local variables and does not use them.
    m_num_swaps_done = 0;
    m_num_dups_done = 0;
}

void RUVE_RWR::fini_iteration_for_local_optimization() {}

// Takes the terminal's node as node_b and searches all its eligible inputs, not just this
// terminal. It uses the recursive search whatever m_alg_type says. A returned record belongs to
// the caller until cleanup_local_optimization; null means that no swap gains anything.
RUVE_BASE_OPTIMIZATION_INFO* RUVE_RWR::evaluate_local_optimization(CDB_ATOM_ITERM* iterm) {
    if (!iterm) {
        RUVE_INTERNAL_ERROR("local_iterm");
        return nullptr;
    }
    CDB_ATOM_NODE* node_b = iterm->get_my_node();
    if (!node_b) {
        RUVE_INTERNAL_ERROR("swap_node_b");
        return nullptr;
    }
    RUVE_RWR_SWAP* swap = mem_new_wrapper<RUVE_RWR_SWAP>(__FILE__);
    swap->improvement = INT_MAX;
    if (find_best_swap(node_b, swap)) return swap;
    mem_delete_wrapper(swap);
    return nullptr;
}

// perform_local_optimization does not free the record, so it has to come here whether the swap was
// made or not.
void RUVE_RWR::cleanup_local_optimization(RUVE_BASE_OPTIMIZATION_INFO* info) {
    if (!info) {
        RUVE_INTERNAL_ERROR("opt_info");
        return;
    }
    // The record is a swap; deleted as its own type (the base has no virtual destructor).
    mem_delete_wrapper(static_cast<RUVE_RWR_SWAP*>(info));
}

// ---------------------------------------------------------------------------
// Auxiliary queries
// ---------------------------------------------------------------------------

CDB_ATOM_ITERM* RUVE_RWR::input_term(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    // The range check lets callers pass DB_MAX_INPUT_PORT_TYPE, which the search uses as a blank
    // port, and get null back.
    if (!node || port < 0 || port >= DB_MAX_INPUT_PORT_TYPE) return nullptr;
    return node->get_input_term_by_type(port, 0);
}

// An input without a terminal is an ordinary case and gives the unset value without an error. Only
// a null node is reported.
int RUVE_RWR::get_slack(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return UNSET_SLACK;
    }
    CDB_ATOM_ITERM* iterm = input_term(node, port);
    if (!iterm || !m_timing) return UNSET_SLACK;
    return m_timing->get_slack_of_connection(iterm);
}

// A missing terminal or missing timing gives 1.0, the uncritical end of the scale. In
// evaluate_swap its weight is then based on 1.0 - 1.0 = 0.
double RUVE_RWR::get_slack_ratio(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return 1.0;
    }
    CDB_ATOM_ITERM* iterm = input_term(node, port);
    if (!iterm || !m_timing) return 1.0;
    return m_timing->get_slack_ratio_of_connection(iterm);
}

// A ratio equal to the threshold counts as critical here, whereas set_up_candidate needs a ratio
// strictly below it.
bool RUVE_RWR::is_critical(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    return get_slack_ratio(node, port) <= m_slack_ratio_threshold;
}

// Estimates the delay from x to y from their placed positions. Zero stands for unknown as well as
// for no delay: an absent node, an absent chip map or an open coordinate all give 0, so unplaced
// cells do not influence a gain.
int RUVE_RWR::get_placement_delay(CDB_ATOM_NODE* x, CDB_ATOM_NODE* y, CDB_ATOM_OTERM* driver) {
    RUVE_CHIP_MAP* chip_map = m_api ? m_api->get_fsyn_chip_map() : nullptr;
    if (!x || !y || !chip_map) return 0;
    RUVE_LOC from;
    RUVE_LOC to;
    if (!chip_map->get_node_location(x->get_id(), &from) || !chip_map->get_node_location(y->get_id(), &to)) return 0;
    if (from.x_loc == RUVE_OPEN || from.y_loc == RUVE_OPEN || to.x_loc == RUVE_OPEN || to.y_loc == RUVE_OPEN) return 0;
    // -1 is passed on for every family but the one tested below, where the strength of the driver
    // is looked up.
    int drive_strength = -1;
    if (m_api->get_base_family_code() == DEV_FAMILY_DORREL) drive_strength = m_api->get_oterm_drive_strength(driver);
    return m_api->get_placer_approximate_delay(from.x_loc, from.y_loc, to.x_loc, to.y_loc, drive_strength);
}

// The node need not be the one the terminal sits on. evaluate_swap passes the other LUT here to
// estimate the delay the signal would have after the move. A constant or open input has no source
// and costs 0.
int RUVE_RWR::get_source_delay(CDB_ATOM_ITERM* iterm, CDB_ATOM_NODE* node) {
    if (!iterm || !iterm->get_source() || !iterm->get_source()->get_my_node()) return 0;
    return get_placement_delay(iterm->get_source()->get_my_node(), node, iterm->get_source());
}

// Compares x and y alone, so two cells at different places within one LAB count as together. When
// nodeb has no location, the answer is true only if nodea has none either.
bool RUVE_RWR::is_in_same_lab(CDB_ATOM_NODE* nodea, CDB_ATOM_NODE* nodeb) {
    if (!nodea || !nodeb) {
        RUVE_INTERNAL_ERROR("nodea && nodeb");
        return false;
    }
    RUVE_CHIP_MAP* chip_map = m_api ? m_api->get_fsyn_chip_map() : nullptr;
    RUVE_LOC loc_a;
    RUVE_LOC loc_b;
    if (chip_map) {
        chip_map->get_node_location(nodea->get_id(), &loc_a);
        if (!chip_map->get_node_location(nodeb->get_id(), &loc_b))
            return loc_a.x_loc == RUVE_OPEN && loc_a.y_loc == RUVE_OPEN;
    }
    return loc_a.x_loc == loc_b.x_loc && loc_a.y_loc == loc_b.y_loc;
}

// The count limits the search to the filled part of the array. evaluate_swap relies on this,
// because entries past num_swaps may be left over from a pair that was undone.
int RUVE_RWR::find_element_in_array(const DB_INPUT_PORT_TYPE* ports, DB_INPUT_PORT_TYPE port, int count) {
    if (!ports) return -1;
    for (int i = 0; i < count; ++i)
        if (ports[i] == port) return i;
    return -1;
}

// Finds a signal that both LUTs read, which lets the chart treat the two inputs as one. Results
// are offsets from DB_DATA_A, and 6 means none, as valid offsets end at 5. If x feeds offset 1 of
// node_a and offset 3 of node_b, the results are 1 and 3. The first match ends the search, so
// further shared signals are not reported.
void RUVE_RWR::find_common_inputs(CDB_ATOM_NODE* node_a, CDB_ATOM_NODE* node_b, int num_a, DB_INPUT_PORT_TYPE* ports_a,
                                  int num_b, DB_INPUT_PORT_TYPE* ports_b, int* common_a, int* common_b) {
    if (!common_a || !common_b) {
        RUVE_INTERNAL_ERROR("common_a && common_b");
        return;
    }
    *common_a = 6;
    *common_b = 6;
    if (!node_a || !node_b || !ports_a || !ports_b) {
        RUVE_INTERNAL_ERROR("node_a && node_b");
        return;
    }
    for (int ia = 0; ia < num_a; ++ia) {
        CDB_ATOM_ITERM* iterm_a = input_term(node_a, ports_a[ia]);
        CDB_ATOM_OTERM* source = iterm_a ? iterm_a->get_source() : nullptr;
        // Inputs without a driver are not treated as shared, nor is node_a's own output fed back
        // to itself.
        if (!source || source->get_my_node() == node_a) continue;
        for (int ib = 0; ib < num_b; ++ib) {
            CDB_ATOM_ITERM* iterm_b = input_term(node_b, ports_b[ib]);
            // One signal read with one inversion on a term and with none on
            // the other gives the two inputs opposite values, never equal ones.
            if (iterm_b && iterm_b->get_source() == source && iterm_b->is_inverted() == iterm_a->is_inverted()) {
                *common_a = ports_a[ia] - DB_DATA_A;
                *common_b = ports_b[ib] - DB_DATA_A;
                return;
            }
        }
    }
}

// Two inputs with the same driver gain nothing from changing places. Two inputs without any driver
// match as well, so swapping constants or open inputs is also useless. Inversion is not compared.
bool RUVE_RWR::is_useless_swap(CDB_ATOM_ITERM* iterm_1, CDB_ATOM_ITERM* iterm_2) {
    CDB_ATOM_OTERM* source_1 = iterm_1 ? iterm_1->get_source() : nullptr;
    CDB_ATOM_OTERM* source_2 = iterm_2 ? iterm_2->get_source() : nullptr;
    return source_1 == source_2;
}

// Tells whether the LUT result leaves by one kind of output; the fan-out is not counted. A
// connected register output counts as a use of the LUT unless the register cascade input is
// connected. Combinational output alone gives true, both outputs without a cascade give false, and
// a register output with a cascade and no combinational output gives false.
bool RUVE_RWR::is_lutout_used_once(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    const bool reg_out = RUVE_NET_UTIL::is_connected(node, DB_REG_OUT);
    const bool cascade_in = RUVE_NET_UTIL::is_connected(node, DB_REG_CASCADE_IN);
    if (RUVE_NET_UTIL::is_connected(node, DB_COMB_OUT)) return !reg_out || cascade_in;
    return reg_out && !cascade_in;
}

// Prefers the combinational output and falls back to the registered one. The 0 returned on an
// error is also a possible mask, so the result alone does not show a failure.
uint64_t RUVE_RWR::get_lutmask(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return 0;
    }
    CDB_ATOM_OTERM* oterm = node->get_output_term_by_type(DB_COMB_OUT);
    if (!oterm) oterm = node->get_output_term_by_type(DB_REG_OUT);
    if (!oterm) {
        RUVE_INTERNAL_ERROR("oterm");
        return 0;
    }
    return oterm->get_lutmask().get_value();
}

// Gives a new cell the x and y of the cell it was copied from and then registers it as a
// duplicate. Only the LAB coordinates are handed on, not the position within the LAB. A missing
// location is reported, but the atom is still inserted.
void RUVE_RWR::add_node(CDB_ATOM_NODE* node, CDB_ATOM_NODE* new_node) {
    if (!node || !new_node || !m_api) {
        RUVE_INTERNAL_ERROR("node && new_node");
        return;
    }
    RUVE_CHIP_MAP* chip_map = m_api->get_fsyn_chip_map();
    RUVE_LOC location;
    if (chip_map) chip_map->get_node_location(node->get_id(), &location);
    if (location.x_loc == RUVE_OPEN || location.y_loc == RUVE_OPEN) {
        RUVE_INTERNAL_ERROR("x_loc != RUVE_OPEN && y_loc != RUVE_OPEN");
    } else {
        RUVE_LOC lab;
        lab.x_loc = location.x_loc;
        lab.y_loc = location.y_loc;
        chip_map->set_node_location(new_node->get_id(), lab);
    }
    m_api->insert_atom(new_node, node, RUVE_RDB_TABLE_ACTION_DUPLICATE, DB_COMB_OUT, true, nullptr);
}

std::string RUVE_RWR::get_name(CDB_ATOM_NODE* node) {
    if (!node || !m_net_util) {
        RUVE_INTERNAL_ERROR("node");
        return std::string();
    }
    return m_net_util->get_name(node);
}

std::string RUVE_RWR::get_name(CDB_ATOM_OTERM* oterm) {
    if (!oterm || !m_net_util) {
        RUVE_INTERNAL_ERROR("oterm");
        return std::string();
    }
    return m_net_util->get_name(oterm);
}

// A terminal is named after the signal that drives it, so a constant or open input gives an empty
// string.
std::string RUVE_RWR::get_name(CDB_ATOM_ITERM* iterm) {
    if (!iterm || !m_net_util) {
        RUVE_INTERNAL_ERROR("iterm");
        return std::string();
    }
    CDB_ATOM_OTERM* source = iterm->get_source();
    return source ? m_net_util->get_name(source) : std::string();
}

// ---------------------------------------------------------------------------
// Search
// ---------------------------------------------------------------------------

void RUVE_RWR::reset_swap(RUVE_RWR_SWAP* swap) {
    // A null node_a means that nothing was found, and a score of 0.0 is the bar the first
    // candidate has to beat. The port arrays keep their old contents, which num_swaps = 0 puts out
    // of use.
    swap->node_a = nullptr;
    swap->node_b = nullptr;
    swap->port_ab = DB_MAX_INPUT_PORT_TYPE;
    swap->iterm_ab = nullptr;
    swap->delay_ab = 0;
    swap->slack_ab = UNSET_SLACK;
    swap->slack_ratio_ab = 1.0;
    swap->duplicate = false;
    swap->min_gain = 0;
    swap->improvement = 0;
    swap->score = 0.0;
    swap->new_mask_a = 0;
    swap->new_mask_b = 0;
    swap->num_swaps = 0;
}

// Prepares the search around one input p of node_b: finds the driving LUT, decides whether it
// needs a copy, and builds the chart. On false, curr_swap may be partly filled and the chart
// storage may be unconstructed, so the caller must use neither.
bool RUVE_RWR::set_up_candidate(DB_INPUT_PORT_TYPE p, RUVE_RWR_SWAP* curr_swap, int num_b,
                                DB_INPUT_PORT_TYPE* ports_b, int* num_a, DB_INPUT_PORT_TYPE* ports_a,
                                LUT_CASCADE* cascade) {
    CDB_ATOM_NODE* node_b = curr_swap->node_b;
    curr_swap->port_ab = p;
    curr_swap->slack_ab = get_slack(node_b, p);
    curr_swap->slack_ratio_ab = get_slack_ratio(node_b, p);
    if (!(curr_swap->slack_ratio_ab < m_slack_ratio_threshold)) return false;

    curr_swap->iterm_ab = input_term(node_b, p);
    CDB_ATOM_ITERM* iterm_ab = curr_swap->iterm_ab;
    if (!RUVE_NET_UTIL::is_connected(iterm_ab) || !iterm_ab->get_source()) return false;
    // The chart puts node_a's output on node_b's input as it is: through an
    // inverted term node_b reads the complement, and masks taken from the
    // chart would change node_b's function.
    if (iterm_ab->is_inverted()) return false;
    CDB_ATOM_OTERM* oterm_ab = iterm_ab->get_source();
    CDB_ATOM_NODE* node_a = oterm_ab->get_my_node();
    if (!node_a) return false;
    curr_swap->node_a = node_a;
    if (!is_oterm_comb_out_not_marked_as_dont_touch(oterm_ab)) return false;

    // The order matters. The duplicate flag needs node_a and iterm_ab from above, and
    // calculate_min_gain reads that flag together with slack_ab.
    determine_duplicate(curr_swap);
    calculate_min_gain(curr_swap);
    // For a connection that is not among the most critical, a duplicate gets a charge of 50000 in
    // place of the calculated one. evaluate_swap subtracts it from the gain of node_a's unmoved
    // inputs and of signals moved into node_a, so such a copy rarely pays.
    if (curr_swap->slack_ratio_ab > 0.05 && curr_swap->duplicate) curr_swap->min_gain = 50000;

    *num_a = inputs_feeding_lutout_only(node_a, ports_a);
    // 6 stands for no shared input, in case find_common_inputs finds none.
    int common_a = 6;
    int common_b = 6;
    find_common_inputs(node_a, node_b, *num_a, ports_a, num_b, ports_b, &common_a, &common_b);
    // The chart is built in the caller's storage: it is too large to copy per candidate.
    new (cascade) LUT_CASCADE(m_net_util->get_lutmask(node_a), m_net_util->get_lutmask(node_b), p - DB_DATA_A,
                              common_a, common_b, m_num_lut_inputs, m_chart_size, m_api);
    // What a signal saves by no longer passing through node_a: the route from node_a to node_b
    // plus one LUT level. A route of 400 and a level of 300 make 700.
    curr_swap->delay_ab = get_placement_delay(node_a, node_b, oterm_ab) + m_lut_level_delay;
    return true;
}

// Exchanges the two inputs in the chart, records the pair and tries to split the chart back into
// two masks. False means that this arrangement does not fit two LUTs. The pair stays applied
// either way, so every call needs a matching undo_pair. port_ab is never paired, which leaves at
// most five pairs for six inputs.
bool RUVE_RWR::apply_pair(DB_INPUT_PORT_TYPE pa, DB_INPUT_PORT_TYPE pb, RUVE_RWR_SWAP* curr_swap,
                          LUT_CASCADE* cascade) {
    cascade->swap(pa - DB_DATA_A, pb - DB_DATA_A);
    curr_swap->ports_a[curr_swap->num_swaps] = pa;
    curr_swap->ports_b[curr_swap->num_swaps] = pb;
    ++curr_swap->num_swaps;
    curr_swap->new_mask_a = 0;
    ++m_num_sequences_tried;
    return cascade->decompose(&curr_swap->new_mask_a, &curr_swap->new_mask_b);
}

// Exchanging the same two inputs again restores the chart. Pairs must be undone in reverse order
// of their application, because lowering num_swaps drops the last one recorded.
void RUVE_RWR::undo_pair(DB_INPUT_PORT_TYPE pa, DB_INPUT_PORT_TYPE pb, RUVE_RWR_SWAP* curr_swap,
                         LUT_CASCADE* cascade) {
    --curr_swap->num_swaps;
    cascade->swap(pa - DB_DATA_A, pb - DB_DATA_A);
}

// Checks node_b and blanks both records. best_swap is left as it was when the node is refused, so
// callers must go by the return value and not by its contents.
bool RUVE_RWR::begin_search(CDB_ATOM_NODE* node_b, RUVE_RWR_SWAP* best_swap, RUVE_RWR_SWAP* curr_swap,
                            DB_INPUT_PORT_TYPE* ports_b, int* num_b) {
    if (!node_b || !m_net_util || !m_net_util->is_lcell(node_b) || !best_swap) {
        RUVE_INTERNAL_ERROR("node_b && m_net_util->is_lcell(node_b) && best_swap");
        return false;
    }
    reset_swap(curr_swap);
    curr_swap->improvement = INT_MAX;
    if (is_belvick_atom_dont_touch(node_b)) return false;
    reset_swap(best_swap);
    *num_b = inputs_feeding_lutout_only(node_b, ports_b);
    curr_swap->node_b = node_b;
    curr_swap->num_swaps = 0;
    return true;
}

// Tries each eligible input of node_b as the connection from node_a and keeps the best swap over
// all of them. best_swap is shared between these rounds, so a later connection has to beat the
// earlier ones.
bool RUVE_RWR::find_best_swap(CDB_ATOM_NODE* node_b, RUVE_RWR_SWAP* best_swap) {
    RUVE_RWR_SWAP curr_swap;
    DB_INPUT_PORT_TYPE ports_b[6];
    int num_b = 0;
    if (!begin_search(node_b, best_swap, &curr_swap, ports_b, &num_b)) return false;
    for (int ib = 0; ib < num_b; ++ib) {
        DB_INPUT_PORT_TYPE ports_a[6];
        int num_a = 0;
        // Raw memory for the chart, which set_up_candidate constructs in place. It is read only
        // after that call has returned true.
        alignas(LUT_CASCADE) unsigned char storage[sizeof(LUT_CASCADE)];
        LUT_CASCADE* chart = reinterpret_cast<LUT_CASCADE*>(storage);
        if (!set_up_candidate(ports_b[ib], &curr_swap, num_b, ports_b, &num_a, ports_a, chart)) continue;
        recursive_swap(num_a, ports_a, num_b, ports_b, &curr_swap, best_swap, chart, 0);
    }
    // node_a is set when a candidate scores above 0.0, so null means that no exchange improved the
    // worst slack.
    return best_swap->node_a != nullptr;
}

// Tries all combinations of pairs by depth-first search. The port arrays and the chart are shared
// by all levels, and each level puts them back before its next pair. With two free inputs on each
// side and none excluded, there are 4 first pairs, each followed by 1 second pair, so 8 sequences
// are tried. The cost climbs steeply with the number of inputs.
void RUVE_RWR::recursive_swap(int num_a, DB_INPUT_PORT_TYPE* ports_a, int num_b, DB_INPUT_PORT_TYPE* ports_b,
                              RUVE_RWR_SWAP* curr_swap, RUVE_RWR_SWAP* best_swap, LUT_CASCADE* cascade, int depth) {
    CDB_ATOM_NODE* node_a = curr_swap->node_a;
    CDB_ATOM_NODE* node_b = curr_swap->node_b;
    const int family = m_api ? m_api->get_internal_family_code() : 0;
    const bool carry_rule = family == DEV_FAMILY_KESMIN_II || family == DEV_FAMILY_POMA_III ||
                            family == DEV_FAMILY_KESMIN_III;
    for (int ib = 0; ib < num_b; ++ib) {
        const DB_INPUT_PORT_TYPE pb = ports_b[ib];
        // port_ab is the connection between the two LUTs, so it cannot be exchanged itself. A
        // blank port is already in use at an outer level.
        if (pb == DB_MAX_INPUT_PORT_TYPE || pb == curr_swap->port_ab || is_a_critical_belvick_port(node_b, pb))
            continue;
        for (int ia = 0; ia < num_a; ++ia) {
            const DB_INPUT_PORT_TYPE pa = ports_a[ia];
            if (pa == DB_MAX_INPUT_PORT_TYPE || is_a_non_critical_belvick_port(node_a, pa)) continue;
            // In these families an unconnected input of a carry chain cell is not offered as a
            // free place for a signal.
            if (carry_rule && ((m_net_util->is_lcell_part_of_a_carry_chain(node_b) &&
                                !RUVE_NET_UTIL::is_connected(node_b, pb)) ||
                               (m_net_util->is_lcell_part_of_a_carry_chain(node_a) &&
                                !RUVE_NET_UTIL::is_connected(node_a, pa))))
                continue;
            // Blanking both ports keeps deeper levels from using them a second time.
            ports_a[ia] = DB_MAX_INPUT_PORT_TYPE;
            ports_b[ib] = DB_MAX_INPUT_PORT_TYPE;
            if (apply_pair(pa, pb, curr_swap, cascade)) {
                evaluate_swap(curr_swap);
                // The strict comparison keeps the first of several equal candidates. The whole
                // record is copied, since curr_swap goes on changing.
                if (curr_swap->score > best_swap->score) *best_swap = *curr_swap;
            }
            // Goes deeper even when this pair did not decompose or scored badly, because a further
            // pair can still make the arrangement work.
            recursive_swap(num_a, ports_a, num_b, ports_b, curr_swap, best_swap, cascade, depth + 1);
            ports_a[ia] = pa;
            ports_b[ib] = pb;
            undo_pair(pa, pb, curr_swap, cascade);
        }
    }
}

// Orders the LUT inputs from most to least critical, with unconnected ones last through their very
// large ratio. Ratios of 0.3 at offset 0 and 0.1 at offset 2, with offset 1 open, give the order
// 2, 0, 1.
void RUVE_RWR::sort_inputs_by_ratio(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE* sorted) {
    double ratios[6];
    for (int k = 0; k < m_num_lut_inputs; ++k) {
        sorted[k] = DB_INPUT_PORT_TYPE(DB_DATA_A + k);
        ratios[k] = RUVE_NET_UTIL::is_connected(node, sorted[k]) ? get_slack_ratio(node, sorted[k]) : 999999999.0;
    }
    // Insertion sort: stable, so ties keep the lower port first.
    for (int k = 1; k < m_num_lut_inputs; ++k) {
        const DB_INPUT_PORT_TYPE port = sorted[k];
        const double ratio = ratios[k];
        int m = k;
        while (m > 0 && ratios[m - 1] > ratio) {
            sorted[m] = sorted[m - 1];
            ratios[m] = ratios[m - 1];
            --m;
        }
        sorted[m] = port;
        ratios[m] = ratio;
    }
}

// Looks only at the most critical input of node_b, where the recursive version tries all eligible
// ones. It costs less and can miss a swap that the other would find.
bool RUVE_RWR::find_best_swap_greedy_version(CDB_ATOM_NODE* node_b, RUVE_RWR_SWAP* best_swap) {
    RUVE_RWR_SWAP curr_swap;
    DB_INPUT_PORT_TYPE ports_b[6];
    int num_b = 0;
    if (!begin_search(node_b, best_swap, &curr_swap, ports_b, &num_b)) return false;

    // The most critical connected input of node_b.
    DB_INPUT_PORT_TYPE port = DB_MAX_INPUT_PORT_TYPE;
    // With a strict comparison against 1.0, an input whose ratio is 1.0 or more is never picked.
    // If all are like that, the port stays blank and the search ends.
    double lowest = 1.0;
    for (int k = 0; k < m_num_lut_inputs; ++k) {
        const DB_INPUT_PORT_TYPE p = DB_INPUT_PORT_TYPE(DB_DATA_A + k);
        if (!RUVE_NET_UTIL::is_connected(node_b, p)) continue;
        const double ratio = get_slack_ratio(node_b, p);
        if (ratio < lowest) {
            lowest = ratio;
            port = p;
        }
    }
    // The most critical input may also serve something other than the LUT output. It is then
    // absent from ports_b, and the search gives up without trying the next input.
    if (port == DB_MAX_INPUT_PORT_TYPE || find_element_in_array(ports_b, port, num_b) < 0) return false;
    if (get_slack_ratio(node_b, port) >= m_slack_ratio_threshold) return false;
    CDB_ATOM_ITERM* iterm = input_term(node_b, port);
    if (!RUVE_NET_UTIL::is_connected(iterm)) {
        RUVE_INTERNAL_ERROR("m_net_util->is_connected (curr_swap.iterm_ab)");
        return false;
    }
    if (!iterm->get_source() || !is_oterm_comb_out_not_marked_as_dont_touch(iterm->get_source())) return false;

    DB_INPUT_PORT_TYPE sorted_b[6];
    sort_inputs_by_ratio(node_b, sorted_b);
    DB_INPUT_PORT_TYPE ports_a[6];
    int num_a = 0;
    alignas(LUT_CASCADE) unsigned char storage[sizeof(LUT_CASCADE)];
    LUT_CASCADE* chart = reinterpret_cast<LUT_CASCADE*>(storage);
    if (!set_up_candidate(port, &curr_swap, num_b, ports_b, &num_a, ports_a, chart)) return false;
    DB_INPUT_PORT_TYPE sorted_a[6];
    // Comes after set_up_candidate because node_a is not known before it.
    sort_inputs_by_ratio(curr_swap.node_a, sorted_a);

    const int ale_inputs_a = get_num_inputs_in_ale(curr_swap.node_a);
    const int ale_inputs_b = get_num_inputs_in_ale(node_b);
    recursive_greedy_swap(num_a, ports_a, num_b, ports_b, &curr_swap, best_swap, chart, 0, sorted_a, sorted_b,
                          ale_inputs_a, ale_inputs_b);
    return best_swap->node_a != nullptr;
}

// Pairs the most critical inputs of node_a with the least critical ones of node_b. The first pair
// that beats the best score is kept, further pairs are tried on top of it, and then the level
// returns without looking for another first pair. A pair that does not improve is undone and the
// next one is tried.
void RUVE_RWR::recursive_greedy_swap(int num_a, DB_INPUT_PORT_TYPE* ports_a, int num_b, DB_INPUT_PORT_TYPE* ports_b,
                                     RUVE_RWR_SWAP* curr_swap, RUVE_RWR_SWAP* best_swap, LUT_CASCADE* cascade,
                                     int depth, DB_INPUT_PORT_TYPE* sorted_a, DB_INPUT_PORT_TYPE* sorted_b,
                                     int ale_inputs_a, int ale_inputs_b) {
    CDB_ATOM_NODE* node_a = curr_swap->node_a;
    CDB_ATOM_NODE* node_b = curr_swap->node_b;
    // A source count of 0 means that the family is not held to a limit on ALE inputs.
    const int ale_sources = m_api ? cdb_family_ale_data_sources(m_api->get_base_family_code()) : 0;
    const bool count_ale = ale_sources > 0;
    for (int i = 0; i < m_num_lut_inputs; ++i) {
        const DB_INPUT_PORT_TYPE pa = sorted_a[i];
        const int ia = find_element_in_array(ports_a, pa, num_a);
        if (ia < 0 || is_a_non_critical_belvick_port(node_a, pa)) continue;
        for (int j = 0; j < m_num_lut_inputs; ++j) {
            // Walks sorted_b backwards. With six inputs, j = 0 reads entry 5, so open or
            // uncritical inputs are the first to be sent to node_a.
            const DB_INPUT_PORT_TYPE pb = sorted_b[m_num_lut_inputs - 1 - j];
            const int ib = find_element_in_array(ports_b, pb, num_b);
            if (ib < 0 || pb == curr_swap->port_ab || is_a_critical_belvick_port(node_b, pb)) continue;
            if (count_ale) {
                const bool a_connected = RUVE_NET_UTIL::is_connected(node_a, pa);
                const bool b_connected = RUVE_NET_UTIL::is_connected(node_b, pb);
                if (!a_connected && b_connected) ++ale_inputs_a;
                if (!b_connected && a_connected) ++ale_inputs_b;
                if (ale_inputs_a > ale_sources || ale_inputs_b > ale_sources) continue;
            }
            ports_a[ia] = DB_MAX_INPUT_PORT_TYPE;
            ports_b[ib] = DB_MAX_INPUT_PORT_TYPE;
            const bool decomposed = apply_pair(pa, pb, curr_swap, cascade);
            if (decomposed) evaluate_swap(curr_swap);
            if (decomposed && curr_swap->score > best_swap->score) {
                *best_swap = *curr_swap;
                recursive_greedy_swap(num_a, ports_a, num_b, ports_b, curr_swap, best_swap, cascade, depth + 1,
                                      sorted_a, sorted_b, ale_inputs_a, ale_inputs_b);
                // The state is restored even after a success. The result is already stored in
                // best_swap, and the outer level still has to undo its own pair on an intact
                // chart.
                ports_a[ia] = pa;
                ports_b[ib] = pb;
                undo_pair(pa, pb, curr_swap, cascade);
                return;
            }
            ports_a[ia] = pa;
            ports_b[ib] = pb;
            undo_pair(pa, pb, curr_swap, cascade);
        }
    }
}

// Estimates the slack of the inputs of both LUTs after the exchange and turns the change into a
// score. Gains are added to slacks, so positive is better. Suppose a signal with slack -800 gains
// 500 by leaving node_a, and one with slack 200 loses 600 by entering it. The worst slack goes
// from -800 to -400, an improvement of 400.
void RUVE_RWR::evaluate_swap(RUVE_RWR_SWAP* curr_swap) {
    if (!curr_swap || !curr_swap->node_a || !curr_swap->node_b) {
        RUVE_INTERNAL_ERROR("curr_swap->node_a && curr_swap->node_b");
        return;
    }
    CDB_ATOM_NODE* node_a = curr_swap->node_a;
    CDB_ATOM_NODE* node_b = curr_swap->node_b;
    const int n = get_num_slack_ports();
    for (int k = 0; k < curr_swap->num_swaps; ++k) {
        // One pointless pair rejects the whole set. The same set without that pair is scored as a
        // candidate of its own.
        if (is_useless_swap(input_term(node_a, curr_swap->ports_a[k]), input_term(node_b, curr_swap->ports_b[k]))) {
            curr_swap->score = WORTHLESS_SCORE;
            return;
        }
    }
    int old_worst = UNSET_SLACK;
    int new_worst = UNSET_SLACK;
    double weighted_sum = 0.0;
    double min_ratio = 1.0;
    // An invalid slack is kept out of the worst values and the weighted sum, though its ratio
    // still counts for min_ratio. The weight rises as the ratio falls, so gains on critical inputs
    // count more.
    auto account = [&](int slack, double ratio, int gain) {
        if (is_valid_slack(slack)) {
            old_worst = std::min(old_worst, slack);
            new_worst = std::min(new_worst, slack + gain);
            weighted_sum += std::pow(1.0 - ratio, m_criticality_exponent) * gain;
        }
        min_ratio = std::min(min_ratio, ratio);
    };
    for (int k = 0; k < n; ++k) {
        const DB_INPUT_PORT_TYPE p = DB_INPUT_PORT_TYPE(DB_DATA_A + k);
        // An input that stays on node_a gains nothing and bears the charge for a duplicate, as its
        // signal may now travel to a copy placed farther away.
        int gain = -curr_swap->min_gain;
        if (find_element_in_array(curr_swap->ports_a, p, curr_swap->num_swaps) >= 0) {
            CDB_ATOM_ITERM* iterm = input_term(node_a, p);
            // The signal used to reach node_a and then pass through it to node_b; now it goes
            // straight to node_b. With 300 to node_a, 700 for delay_ab and 500 to node_b, the gain
            // is 300 + 700 - 500 = 500.
            gain = get_source_delay(iterm, node_a) + curr_swap->delay_ab - get_source_delay(iterm, node_b);
        }
        account(get_slack(node_a, p), get_slack_ratio(node_a, p), gain);
    }
    for (int k = 0; k < n; ++k) {
        const DB_INPUT_PORT_TYPE p = DB_INPUT_PORT_TYPE(DB_DATA_A + k);
        // This input carries node_a's output, and the paths through it are already counted by
        // node_a's inputs.
        if (p == curr_swap->port_ab) continue;
        int gain = 0;
        if (find_element_in_array(curr_swap->ports_b, p, curr_swap->num_swaps) >= 0) {
            CDB_ATOM_ITERM* iterm = input_term(node_b, p);
            // The reverse case: the signal now passes through node_a first. With 400 to node_b,
            // 300 to node_a, 700 for delay_ab and no charge, the gain is 400 - 300 - 700 = -600.
            gain = get_source_delay(iterm, node_b) - get_source_delay(iterm, node_a) - curr_swap->delay_ab -
                   curr_swap->min_gain;
        }
        account(get_slack(node_b, p), get_slack_ratio(node_b, p), gain);
    }
    // The worst slack has to improve strictly, however good the weighted sum is. The score then
    // blends both measures. With a weight of 0.5, an exponent of 1, a lowest ratio of 0.1, an
    // improvement of 400 and a sum of 210, it is 0.5 * 0.9 * 400 + 0.5 * 210 = 285.
    if (n > 0 && old_worst < new_worst) {
        curr_swap->improvement = new_worst - old_worst;
        curr_swap->score = m_worst_gain_weight * std::pow(1.0 - min_ratio, m_criticality_exponent) *
                               curr_swap->improvement +
                           (1.0 - m_worst_gain_weight) * weighted_sum;
    } else {
        curr_swap->score = WORTHLESS_SCORE;
    }
}

// Works out what a duplicate of node_a costs in delay. Nothing is charged without a duplicate or
// while node_a's LAB has room for another LUT. In a full LAB the duplication delay is charged,
// unless the original could be moved away without harm to its other fan-outs.
void RUVE_RWR::calculate_min_gain(RUVE_RWR_SWAP* swap) {
    if (!swap) {
        RUVE_INTERNAL_ERROR("swap");
        return;
    }
    swap->min_gain = 0;
    if (!swap->duplicate || !swap->node_a) return;
    CDB_ATOM_NODE* node_a = swap->node_a;
    RUVE_CHIP_MAP* chip_map = m_api ? m_api->get_fsyn_chip_map() : nullptr;
    RUVE_LOC location;
    if (chip_map && chip_map->get_node_location(node_a->get_id(), &location) && location.x_loc != RUVE_OPEN &&
        location.y_loc != RUVE_OPEN) {
        // Being exactly at the limit already counts as full, since the copy would need one more
        // place.
        if (chip_map->get_number_of_comb_nodes_at_location(location) >= m_lab_lut_limit)
            swap->min_gain = m_duplication_delay;
    }
    if (swap->min_gain <= 0 || !is_lcell_movable(node_a)) return;
    for (CDB_ATOM_OTERM* oterm : node_a->get_output_terms()) {
        if (!oterm) continue;
        for (CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout()) {
            if (fanout == swap->iterm_ab) continue;
            const int slack = m_timing ? m_timing->get_slack_of_connection(fanout) : UNSET_SLACK;
            // Another fan-out has to stay at least as good as the critical connection after losing
            // the duplication delay. With a delay of 500 and slack_ab at -900, a fan-out at -300
            // drops to -800 and passes, while one at -500 drops to -1000 and the charge stays.
            if (slack - m_duplication_delay < swap->slack_ab) return;
        }
    }
    // Reached only when all other fan-outs can bear the delay, so the charge is dropped.
    swap->min_gain = 0;
}

// ---------------------------------------------------------------------------
// Helpers of the family operations
// ---------------------------------------------------------------------------

bool RUVE_RWR::is_rewirable_comb_out(CDB_ATOM_OTERM* oterm) {
    // Accepts the combinational output of a LUT that is not marked as don't-touch. A null output
    // or an output without a node is refused without an error.
    if (!oterm) return false;
    CDB_ATOM_NODE* node = oterm->get_my_node();
    if (!node || !is_lcell_a_lut(node) || oterm->get_port_type() != DB_COMB_OUT) return false;
    return !(m_api && m_api->is_oterm_dont_touch(oterm, 7));
}

// With more than one fan-out, others still need node_a's present function, so the swap has to work
// on a copy. The count is returned for callers that add rules of their own. On an error the result
// is 0 and the duplicate flag keeps its previous value.
int RUVE_RWR::set_duplicate_from_fanout(RUVE_RWR_SWAP* swap) {
    if (!swap) {
        RUVE_INTERNAL_ERROR("swap");
        return 0;
    }
    CDB_ATOM_OTERM* oterm_ab = swap->iterm_ab ? swap->iterm_ab->get_source() : nullptr;
    if (!oterm_ab) {
        RUVE_INTERNAL_ERROR("oterm_ab");
        return 0;
    }
    const int fanout = oterm_ab->get_number_of_fanout();
    swap->duplicate = fanout > 1;
    return fanout;
}

int RUVE_RWR::lut_pin_delay(int element, DB_INPUT_PORT_TYPE port) {
    return m_timing ? m_timing->get_internal_delay(element, port, DB_COMB_OUT) : 0;
}

bool RUVE_RWR::is_lut_atom(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    return node->is_lcell_comb();
}

// Without the net utility the answer is false, which treats the cell as if it were in a chain.
bool RUVE_RWR::is_outside_carry_chain(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    return m_net_util && !m_net_util->is_lcell_part_of_a_carry_chain(node);
}

// Answers 0 for any node; a null node is merely reported.
int RUVE_RWR::no_rule(CDB_ATOM_NODE* node) {
    if (!node) RUVE_INTERNAL_ERROR("node");
    return 0;
}

// Writes the swappable inputs to the front of feeds_lutout and returns their number. The array
// needs room for m_num_lut_inputs entries, and those past the count are not written. A carry chain
// cell has none, so the search finds nothing to exchange there.
int RUVE_RWR::lut_inputs_outside_carry_chain(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE* feeds_lutout) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return 0;
    }
    if (!feeds_lutout) {
        RUVE_INTERNAL_ERROR("feeds_lutout");
        return 0;
    }
    if (!m_net_util || m_net_util->is_lcell_part_of_a_carry_chain(node)) return 0;
    const bool extended = m_net_util->is_in_extended_mode(node);
    int count = 0;
    for (int k = 0; k < m_num_lut_inputs; ++k) {
        const DB_INPUT_PORT_TYPE port = DB_INPUT_PORT_TYPE(DB_DATA_A + k);
        // Extended mode takes data input C out of the exchange, so a six-input LUT offers at most
        // five ports.
        if (port == DB_DATA_C && extended) continue;
        // A C on the carry-in (the cell's input rule) reads no DB_DATA_C
        // signal for a swap to move.
        if (node->get_lut_input_port(k) != port) continue;
        feeds_lutout[count++] = port;
    }
    return count;
}

// ---------------------------------------------------------------------------
// Carrying out swaps
// ---------------------------------------------------------------------------

int RUVE_RWR::do_iter() {
    // One full pass: search all nodes, then commit. The netlist is not changed by swaps during the
    // search, so all candidates are judged against the same connections. The result is the number
    // of swaps made.
    if (m_retiming_aware) apply_optimal_skews();
    if (m_netlist) {
        RUVE_RWR_SWAP swap;
        reset_swap(&swap);
        for (auto it = m_netlist->begin_node_list(); it != m_netlist->end_node_list(); ++it) {
            CDB_ATOM_NODE* node = *it;
            if (!node || !is_rewirable(node) || (m_api && m_api->is_atom_dont_touch(node->get_id(), 10))) continue;
            bool found = false;
            // With any other algorithm type nothing is searched and found stays false.
            if (m_alg_type == RUVE_ALG_RECURSIVE) {
                found = find_best_swap(node, &swap);
            } else if (m_alg_type == RUVE_ALG_GREEDY) {
                found = find_best_swap_greedy_version(node, &swap);
            }
            // Stores a copy, because the same record is used again for the next node.
            if (found) m_swaps.insert(swap);
        }
    }
    return perform_swap();
}

// Commits the collected swaps from the best score down, within the limits on swaps and
// duplications, and empties the collection for the next pass.
int RUVE_RWR::perform_swap() {
    int swaps = 0;
    int dups = 0;
    for (const RUVE_RWR_SWAP& swap : m_swaps) {
        if (!swap.node_a || !swap.node_b) {
            RUVE_INTERNAL_ERROR("swap.node_a && swap.node_b");
            continue;
        }
        // A candidate's masks and pins were worked out before any swap was made, so they no longer
        // hold once either LUT has changed. In a chain x, y, z, making the swap of x and y rules
        // out the one of y and z in this pass.
        if (m_touched_ids.count(swap.node_a->get_id()) || m_touched_ids.count(swap.node_b->get_id())) continue;
        // Only candidates that need a copy are skipped at this limit; later ones without a copy
        // can still be made.
        if (swap.duplicate && dups >= m_max_dups) continue;
        if (RUVE_DEBUG.writes(100)) {
            RUVE_DEBUG.msg(100, "node a: %s", get_name(swap.node_a).c_str());
            RUVE_DEBUG.msg(100, "node b: %s", get_name(swap.node_b).c_str());
            for (int k = 0; k < swap.num_swaps && k < 5; ++k) {
                RUVE_DEBUG.msg(100, "swap %d port a: %d", k, static_cast<int>(swap.ports_a[k]) - DB_DATA_A);
                RUVE_DEBUG.msg(100, "swap %d port b: %d", k, static_cast<int>(swap.ports_b[k]) - DB_DATA_A);
            }
            RUVE_DEBUG.msg(100, "port ab: %d", static_cast<int>(swap.port_ab) - DB_DATA_A);
            RUVE_DEBUG.msg(100, "iterm ab: %s", swap.iterm_ab ? get_name(swap.iterm_ab).c_str() : "");
            RUVE_DEBUG.msg(100, "delay ab: %d", swap.delay_ab);
            RUVE_DEBUG.msg(100, "slack ab: %d", swap.slack_ab);
            RUVE_DEBUG.msg(100, "slack ratio ab: %f", swap.slack_ratio_ab);
            RUVE_DEBUG.msg(100, "min gain: %d", swap.min_gain);
            RUVE_DEBUG.msg(100, "improvement: %d", swap.improvement);
            RUVE_DEBUG.msg(100, "score: %f", swap.score);
            // Masks as their low 32 bits.
            const uint32_t orig_a = static_cast<uint32_t>(m_net_util ? m_net_util->get_lutmask(swap.node_a) : 0);
            const uint32_t orig_b = static_cast<uint32_t>(m_net_util ? m_net_util->get_lutmask(swap.node_b) : 0);
            RUVE_DEBUG.msg(100, "orig mask a: %.4x", orig_a);
            RUVE_DEBUG.msg(100, "orig mask b: %.4x", orig_b);
            RUVE_DEBUG.msg(100, "new mask a: %.4x", static_cast<uint32_t>(swap.new_mask_a));
            RUVE_DEBUG.msg(100, "new mask b: %.4x", static_cast<uint32_t>(swap.new_mask_b));
        }
        // A refused swap uses up no limit and leaves its nodes open to later candidates.
        if (!do_swap(swap)) continue;
        // do_swap works on its own copy of the record, so for a duplicate this marks the original
        // node_a and not the new cell.
        m_touched_ids.insert(swap.node_a->get_id());
        m_touched_ids.insert(swap.node_b->get_id());
        if (swap.duplicate) ++dups;
        if (++swaps == m_max_swaps) break;
    }
    m_swaps.clear();
    m_touched_ids.clear();
    RUVE_DEBUG.msg(100, "RWR: swaps tried: %d", swaps);
    RUVE_DEBUG.msg(100, "RWR: dups tried: %d", dups);
    return swaps;
}

namespace {

// What one side of a pair carries: its source, or the constant it is tied
// to, and the term's flags.
struct PAIR_SIGNAL {
    CDB_ATOM_OTERM* source = nullptr;
    bool gnd = false;
    bool vcc = false;
    RUVE_NET_UTIL::ITERM_FLAGS flags;
    // False for an open input. At most one of the three is set, because the constants are recorded
    // only when there is no source.
    bool carries() const { return source || gnd || vcc; }
};

}  // namespace

// Exchanges the recorded pairs in the netlist and installs both new masks. The record is passed by
// value, so that replacing node_a by its copy stays invisible to the caller.
bool RUVE_RWR::do_swap(RUVE_RWR_SWAP swap) {
    if (!swap.node_a || !swap.node_b) {
        RUVE_INTERNAL_ERROR("swap.node_a && swap.node_b");
        return false;
    }
    if (!m_net_util || !m_api) return false;
    RUVE_CDB_INTERFACE* cdb = m_api->get_fsyn_cdb_interface();
    if (!cdb) {
        RUVE_INTERNAL_ERROR("m_fsyn_cdb_interface");
        return false;
    }
    // Has to come first: it points swap.node_a at the copy, and all changes below must go to that
    // cell so that the original keeps serving its other fan-outs.
    if (swap.duplicate && !duplicate_to_avoid_fanout(&swap)) return false;

    // Takes a side's signal off its term.
    const auto take = [this](CDB_ATOM_ITERM* iterm, PAIR_SIGNAL* signal) {
        if (!iterm) return;
        // Source, constant and flags are read before the disconnection, which removes the
        // connection they describe.
        signal->source = iterm->get_source();
        // Connected without a source means tied to a constant. Inversion then makes it ground, and
        // no inversion makes it supply.
        const bool tied = iterm->is_connected() && !signal->source;
        signal->gnd = tied && iterm->is_inverted();
        signal->vcc = tied && !iterm->is_inverted();
        m_net_util->set_iterm_flags(signal->flags, iterm);
        m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
    };
    // Puts a signal onto the term of `port` of `node`, made when missing.
    const auto put = [this, cdb](CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port, CDB_ATOM_ITERM* iterm,
                                 PAIR_SIGNAL& signal) {
        // For an open input there is nothing to put, and take has already left the receiving
        // terminal disconnected.
        if (!signal.carries()) return;
        if (!iterm) cdb->fsyn_create_new_iterm(MEM_MANAGER::get_default_segment(), &iterm, node, port, 0);
        if (!iterm) {
            RUVE_INTERNAL_ERROR("iterm");
            return;
        }
        if (signal.source) {
            m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(signal.source, iterm);
        } else if (signal.gnd) {
            cdb->fsyn_set_gnd(iterm);
        } else {
            cdb->fsyn_set_vcc(iterm);
        }
        // The flags travel with the signal. They are restored last, once the new connection or
        // constant is in place.
        m_net_util->restore_iterm_flags(signal.flags, iterm);
    };
    // Both sides are taken off before either is put back, so neither signal is lost when the two
    // change places. If pa carries x and pb carries y, then pb ends with x and pa with y.
    for (int k = 0; k < swap.num_swaps && k < 5; ++k) {
        const DB_INPUT_PORT_TYPE pa = swap.ports_a[k];
        const DB_INPUT_PORT_TYPE pb = swap.ports_b[k];
        CDB_ATOM_ITERM* iterm_a = input_term(swap.node_a, pa);
        CDB_ATOM_ITERM* iterm_b = input_term(swap.node_b, pb);
        PAIR_SIGNAL from_a, from_b;
        take(iterm_a, &from_a);
        take(iterm_b, &from_b);
        put(swap.node_b, pb, iterm_b, from_a);
        put(swap.node_a, pa, iterm_a, from_b);
    }
    // The masks were computed for the new pin order, so pins and masks are valid only together.
    // Setting one without the other would change the logic.
    m_net_util->use_m_fsyn_cdb_interface_set_sum_lutmask(swap.node_a, CDB_LUTMASK(m_num_lut_inputs, swap.new_mask_a),
                                                         is_datac_cin(swap.node_a));
    m_net_util->use_m_fsyn_cdb_interface_set_sum_lutmask(swap.node_b, CDB_LUTMASK(m_num_lut_inputs, swap.new_mask_b),
                                                         is_datac_cin(swap.node_b));
    // Follows the new masks, since it is the mask that decides whether a LUT still depends on an
    // input.
    m_net_util->remove_unused_lut_inputs(swap.node_a);
    m_net_util->remove_unused_lut_inputs(swap.node_b);
    m_api->modify_atom(swap.node_a);
    m_api->modify_atom(swap.node_b);
    return true;
}

// Gives node_b a private copy of node_a, so that node_a's mask can change without affecting its
// other readers. The checks come before any change to the netlist. On success swap->node_a is the
// copy.
bool RUVE_RWR::duplicate_to_avoid_fanout(RUVE_RWR_SWAP* swap) {
    if (!swap || !swap->iterm_ab) {
        RUVE_INTERNAL_ERROR("swap->iterm_ab");
        return false;
    }
    CDB_ATOM_NODE* node = swap->node_a;
    CDB_ATOM_OTERM* oterm = swap->iterm_ab->get_source();
    if (!oterm) {
        RUVE_INTERNAL_ERROR("oterm");
        return false;
    }
    // The record must still match the netlist: iterm_ab has to be driven by the node about to be
    // copied.
    if (node != oterm->get_my_node()) {
        RUVE_INTERNAL_ERROR("node == oterm->get_my_node()");
        return false;
    }
    if (!is_lcell_a_lut(node)) {
        RUVE_INTERNAL_ERROR("is_lcell_a_lut(node)");
        return false;
    }
    if (oterm->get_any_usage_as() != DB_COMB_OUT) {
        RUVE_INTERNAL_ERROR("oterm->get_any_usage_as() == ::DB_COMB_OUT");
        return false;
    }
    if (!m_net_util || !m_api) return false;
    // Data input C taken as carry-in, or INVERTA in use: the copy would not
    // compute the same function.
    if ((m_net_util->is_carryin_used(node) && node->test_bit(CDB_ATOM_BIT_DATAC_IS_CIN)) || is_inverta_connected(node))
        return false;
    RUVE_DEBUG.msg(100, "duplicating to avoid fanout");
    CDB_ATOM_NODE* copy = m_api->duplicate_oterm(node, DB_COMB_OUT, true);
    CDB_ATOM_OTERM* copy_out = copy ? copy->get_output_term_by_type(DB_COMB_OUT) : nullptr;
    // A refused copy changes nothing: iterm_ab keeps its driver and the swap
    // is not made.
    if (!copy_out) return false;
    // Only this one connection moves to the copy. It must be taken off the original before it can
    // be attached to the new driver.
    m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(swap->iterm_ab, CDB_NET_ITERM::CONNECT_OPEN);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(copy_out, swap->iterm_ab);
    swap->node_a = copy;
    add_node(node, copy);
    return true;
}

// Recreates one input terminal of a cell on another cell, with its use, driver or constant, global
// type, inversion and delay chain settings. It does nothing when the source cell has no terminal
// at that port.
void RUVE_RWR::duplicate_iterm(CDB_ATOM_NODE* from, CDB_ATOM_NODE* to, DB_INPUT_PORT_TYPE port) {
    CDB_ATOM_ITERM* old_iterm = input_term(from, port);
    if (!old_iterm || !to || !m_api) return;
    RUVE_CDB_INTERFACE* cdb = m_api->get_fsyn_cdb_interface();
    if (!cdb) {
        RUVE_INTERNAL_ERROR("m_fsyn_cdb_interface");
        return;
    }
    CDB_ATOM_ITERM* iterm = nullptr;
    cdb->fsyn_create_new_iterm(MEM_MANAGER::get_default_segment(), &iterm, to, port, 0);
    if (!iterm) {
        RUVE_INTERNAL_ERROR("iterm");
        return;
    }
    // One term carries the asynchronous and the synchronous load data together.
    if (port == DB_ASYNCH_DATA || port == DB_SYNCH_DATA) {
        for (DB_INPUT_PORT_TYPE usage : {DB_ASYNCH_DATA, DB_SYNCH_DATA})
            if (old_iterm->is_used_as(usage)) cdb->fsyn_set_usage_as(iterm, usage);
    } else {
        cdb->fsyn_set_usage_as(iterm, port);
    }
    if (CDB_ATOM_OTERM* source = old_iterm->get_source()) {
        cdb->fsyn_insert_fanout(source, iterm);
        m_api->modify_edge(iterm, false);
    } else if (old_iterm->is_gnd()) {
        cdb->fsyn_set_gnd(iterm);
    } else if (old_iterm->is_vcc()) {
        cdb->fsyn_set_vcc(iterm);
    }
    cdb->fsyn_set_global(iterm, static_cast<CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM>(old_iterm->get_global_type()));
    // Set in both directions, so that the new terminal ends with the old one's inversion whatever
    // the calls above left on it.
    if (old_iterm->is_inverted()) {
        cdb->fsyn_set_invert(iterm);
    } else if (iterm->is_inverted()) {
        cdb->fsyn_clear_invert(iterm);
    }
    cdb->fsyn_reset_delay_chain(iterm, DB_PAD_TO_CORE);
    cdb->fsyn_set_connected_to_delay_chain(iterm, DB_PAD_TO_CORE, old_iterm->is_connected_to_delay_chain(DB_PAD_TO_CORE));
    // The index is copied only where the old terminal uses its delay chain; otherwise the reset
    // state stays.
    if (old_iterm->use_delay_chain(DB_PAD_TO_CORE))
        cdb->fsyn_set_delay_chain_index(iterm, DB_PAD_TO_CORE, old_iterm->get_delay_chain_index(DB_PAD_TO_CORE));
    cdb->fsyn_set_user_delay_chain(iterm, DB_PAD_TO_CORE, old_iterm->has_user_delay_chain(DB_PAD_TO_CORE));
}

// Commits one record from evaluate_local_optimization and returns 1 if the netlist was changed,
// otherwise 0. The record stays with the caller, who still has to clean it up.
int RUVE_RWR::perform_local_optimization(CDB_ATOM_ITERM* iterm, RUVE_BASE_OPTIMIZATION_INFO* info,
                                         std::set<int>* touched_ids) {
    if (!iterm) RUVE_INTERNAL_ERROR("local_iterm");
    if (!info) RUVE_INTERNAL_ERROR("opt_info");
    if (!touched_ids) RUVE_INTERNAL_ERROR("touched_ids");
    if (!iterm || !info || !touched_ids) return 0;
    const RUVE_RWR_SWAP* swap = static_cast<const RUVE_RWR_SWAP*>(info);
    if (!swap->node_a || !swap->node_b) {
        RUVE_INTERNAL_ERROR("swap.node_a && swap.node_b");
        return 0;
    }
    // touched_ids belongs to the caller and collects nodes over many calls. A record that involves
    // a node already in it was evaluated on an older netlist and is refused.
    if (touched_ids->count(swap->node_a->get_id()) || touched_ids->count(swap->node_b->get_id())) {
        RUVE_DEBUG.msg(100, "RUVE_RWR: Warning - could not perform requested optimization; touched_id violation");
        return 0;
    }
    // Both limits are checked before anything is changed. They count since the last
    // init_iteration_for_local_optimization, so that call has to open each iteration.
    if (swap->duplicate && m_num_dups_done >= m_max_dups) {
        RUVE_DEBUG.msg(100, "RUVE_RWR: Warning - could not perform requested optimization; reached max dups to try");
        return 0;
    }
    if (m_num_swaps_done >= m_max_swaps) {
        RUVE_DEBUG.msg(100, "RUVE_RWR: Warning - could not perform requested optimization; reached max swaps to try");
        return 0;
    }
    RUVE_DEBUG.msg(100, "RUVE_RWR: will perform requested optimization");
    if (!do_swap(*swap)) {
        RUVE_DEBUG.msg(100, "RUVE_RWR: Warning - do_swap() returned FALSE");
        return 0;
    }
    RUVE_DEBUG.msg(100, "RUVE_RWR: done swap!");
    // Counters and touched nodes are updated only after success, so a refused swap costs nothing.
    // As do_swap receives a copy, the ids added are those of the original node_a and of node_b.
    ++m_num_swaps_done;
    if (swap->duplicate) ++m_num_dups_done;
    touched_ids->insert(swap->node_a->get_id());
    touched_ids->insert(swap->node_b->get_id());
    return 1;
}
