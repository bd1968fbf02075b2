/*
 * Moves the signals of a LUT among inputs that its function treats alike, so that the signal with
 * the least time to spare sits on the input with the least delay. do_iter walks the netlist and,
 * for each LUT it accepts, derives the groups of interchangeable inputs from the mask, rewires
 * each group and frees the groups before the next LUT. Rewiring first reads all delays, slacks,
 * sources and flags of a group, then sorts the pins by delay and the signals by criticality and
 * pairs the two orders.
 */
#include "db/ruve/ruve_lir.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_parameter_keys.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb.h"
#include "suite/cdb/cdb_lutmask.h"
#include "suite/cfg/cfg.h"
#include "suite/mem/mem.h"

RUVE_LIR::RUVE_LIR(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_ALGORITHM_BASE(api, parameters), m_net_util(nullptr) {
    RUVE_DEBUG.msg(100, "RUVE_LIR Created");
    m_net_util = api ? api->get_fsyn_net_util() : nullptr;
    // A missing API or net utility is reported, but construction goes on with a null pointer;
    // do_iter tests it again and then returns 0.
    if (!m_net_util) RUVE_INTERNAL_ERROR("m_net_util");
    // The edit wrapper is the base's m_cdb_interface, taken from the same API.
    if (!m_cdb_interface) RUVE_INTERNAL_ERROR("m_cdb_interface");
}

RUVE_LIR::~RUVE_LIR() { RUVE_DEBUG.msg(100, "RUVE_LIR Destroyed"); }

void RUVE_LIR::build_equivalence_set_list(CDB_ATOM_NODE* node, EQUIVALENCE_SET_LIST* equivalence_set_list) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return;
    }
    if (!equivalence_set_list) {
        RUVE_INTERNAL_ERROR("equivalence_set_list");
        return;
    }
    // Without a net utility the mask is 0, a constant that depends on no input, so the loops below
    // add no set.
    const uint64_t mask = m_net_util ? m_net_util->get_lutmask(node) : 0;
    RUVE_DEBUG.msg(100, "Processing NODE <%d>: %04X.%04X.%04X.%04X", node->get_id(), unsigned(mask >> 48) & 0xFFFFu,
                   unsigned(mask >> 32) & 0xFFFFu, unsigned(mask >> 16) & 0xFFFFu, unsigned(mask) & 0xFFFFu);
    CDB_LUTMASK lutmask;
    lutmask.set_value(6, mask);
    // Tries the 15 pairs with a < b. Symmetry carries over: if swapping 0 with 1 and 0 with 2
    // changes nothing, swapping 1 with 2 changes nothing either. For the AND of inputs 0, 1 and 2,
    // the pairs (0,1) and (0,2) build {0,1,2}, and (1,2) finds that set again.
    for (int a = 0; a < 5; ++a) {
        // Two ignored inputs can be swapped without any effect on the mask and would pass for
        // symmetric, so ignored inputs are skipped before the comparison.
        if (lutmask.is_independent_of(a)) continue;
        for (int b = a + 1; b < 6; ++b) {
            if (lutmask.is_independent_of(b)) continue;
            CDB_LUTMASK swapped = lutmask;
            swapped.switch_inputs(a, b);
            if (swapped == lutmask) {
                RUVE_DEBUG.msg(100, "   Equivalence: %d <-> %d", a, b);
                add_to_equivalence_set_list(a, b, equivalence_set_list);
            }
        }
    }
}

void RUVE_LIR::add_to_equivalence_set_list(int a, int b, EQUIVALENCE_SET_LIST* equivalence_set_list) {
    if (!equivalence_set_list) {
        RUVE_INTERNAL_ERROR("equivalence_set_list");
        return;
    }
    // Looking for a alone is enough because build_equivalence_set_list passes its pairs in
    // ascending order: the lowest index of a group meets all other members first, so they are
    // already in the set when a later pair starts with one of them.
    for (EQUIVALENCE_SET* equivalence_set : *equivalence_set_list) {
        if (!equivalence_set) {
            RUVE_INTERNAL_ERROR("equivalence_set");
            continue;
        }
        if (equivalence_set->count(a)) {
            equivalence_set->insert(b);
            return;
        }
    }
    // The list holds plain pointers, so the set lives until free_equivalence_set_list_elements
    // deletes it with the matching wrapper.
    EQUIVALENCE_SET* created = mem_new_wrapper<EQUIVALENCE_SET>(__FILE__);
    created->insert(a);
    created->insert(b);
    equivalence_set_list->push_back(created);
}

void RUVE_LIR::build_equivalence_set_database(CDB_ATOM_NODE* node, EQUIVALENCE_SET* equivalence_set,
                                              std::vector<INPUT_VS_DELAY>* input_delay_list,
                                              std::vector<INPUT_VS_SLACK_RATIO>* input_slack_ratio_list,
                                              PORT_TO_OTERM_MAP* port_to_oterm_map,
                                              PORT_TO_FLAGS_MAP* port_to_flags_map) {
    const struct {
        bool missing;
        const char* name;
    } arguments[] = {{!node, "node"},
                     {!equivalence_set, "equivalence_set"},
                     {!input_delay_list, "input_delay_list"},
                     {!input_slack_ratio_list, "input_slack_ratio_list"},
                     {!port_to_oterm_map, "port_to_oterm_map"},
                     {!port_to_flags_map, "port_to_flags_map"}};
    // Every missing argument is reported before the method gives up, so one call shows all of
    // them.
    bool complete = true;
    for (const auto& argument : arguments) {
        if (!argument.missing) continue;
        ruve_report_internal_error(argument.name, __FILE__, __LINE__);
        complete = false;
    }
    if (!complete) return;
    const int input_number = 6;
    // Per entry this call adds to the two lists: the connection's raw ratio
    // and slack (ps).
    const size_t first_delay = input_delay_list->size();
    // The lists may already hold entries of an earlier call. Index i of raw_ratios and slacks
    // therefore belongs to entry first_ratio + i, and the keys below are written with that offset.
    const size_t first_ratio = input_slack_ratio_list->size();
    std::vector<double> raw_ratios;
    std::vector<int> slacks;
    for (int port_index : *equivalence_set) {
        if (port_index < 0 || port_index >= input_number) {
            RUVE_INTERNAL_ERROR("port_index >= 0 && port_index < input_number");
            continue;
        }
        const DB_INPUT_PORT_TYPE port = DB_INPUT_PORT_TYPE(DB_DATA_A + port_index);
        // An open input (no term, or a term without a source) reads 0: it takes
        // no signal, so it is left out of the ranking and keeps its pin.
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port, 0);
        if (!iterm) continue;
        CDB_ATOM_OTERM* source = iterm->get_source();
        if (!source) continue;
        const double ratio = m_timing ? m_timing->get_slack_ratio_of_connection(iterm) : 1.0;
        const int delay = m_timing ? m_timing->get_dorrel_internal_delay(iterm) : INT_MAX;
        // Without timing data the delay is INT_MAX too, so each input is skipped, the lists stay
        // empty and the set keeps its wiring.
        if (delay == INT_MAX) {
            RUVE_DEBUG.msg(2, "Warning: can't compute delay on node <%d> iterm <%d>", node->get_id(), port_index);
            continue;
        }
        input_delay_list->push_back(INPUT_VS_DELAY{port, delay, 0.0});
        input_slack_ratio_list->push_back(INPUT_VS_SLACK_RATIO{port, ratio, delay, 0.0});
        raw_ratios.push_back(m_timing ? m_timing->get_raw_slack_ratio_of_connection(iterm) : 1.0);
        slacks.push_back(m_timing ? m_timing->get_slack_of_connection(iterm) : INT_MAX);
        (*port_to_oterm_map)[port] = source;
        RUVE_NET_UTIL::ITERM_FLAGS flags;
        if (m_net_util) m_net_util->set_iterm_flags(flags, iterm);
        (*port_to_flags_map)[port] = flags;
    }
    // The requirement (ps) that divides a slack into its raw ratio, read off
    // the first connection whose ratio is not clamped: the set's connections
    // end at one LUT and share it.
    double requirement = 0.0;
    // Stops at the first usable connection. If there is none, the requirement stays 0 and the keys
    // below remain in ps instead of becoming ratios; one call uses one unit for all its keys, so
    // they can still be compared.
    for (size_t i = 0; i < slacks.size() && requirement == 0.0; ++i)
        if (raw_ratios[i] > 0.0 && raw_ratios[i] < 1.0 && slacks[i] > 0 && slacks[i] != INT_MAX)
            requirement = slacks[i] / raw_ratios[i];
    for (size_t i = 0; i < slacks.size(); ++i) {
        // The slack as the ratio tells it, rounded to whole ps so that signals
        // arriving together get equal keys; a clamped ratio tells only a
        // bound, and there the slack itself counts.
        double slack = std::numeric_limits<double>::infinity();
        if (requirement > 0.0 && raw_ratios[i] > 0.0 && raw_ratios[i] < 1.0)
            slack = double(std::llround(raw_ratios[i] * requirement));
        else if (slacks[i] != INT_MAX)
            slack = slacks[i];
        // Example: with a requirement of 1000 ps, a ratio of 0.40 on a 100 ps pin gives 400 + 100
        // = 500 and key 0.5; a ratio of 0.45 on a 50 ps pin gives 450 + 50 and the same key. A
        // connection without a slack keeps an infinite key and ranks last.
        double key = slack + (*input_slack_ratio_list)[first_ratio + i].delay;
        if (requirement > 0.0) key /= requirement;
        (*input_slack_ratio_list)[first_ratio + i].key = key;
        (*input_delay_list)[first_delay + i].key = key;
    }
}

void RUVE_LIR::free_equivalence_set_list_elements(EQUIVALENCE_SET_LIST* equivalence_set_list) {
    if (!equivalence_set_list) {
        RUVE_INTERNAL_ERROR("equivalence_set_list");
        return;
    }
    // Leaves the list empty and reusable: do_iter uses one list object for all LUTs, and a
    // leftover set would be applied to the next one.
    while (!equivalence_set_list->empty()) {
        EQUIVALENCE_SET* equivalence_set = equivalence_set_list->front();
        if (!equivalence_set) RUVE_INTERNAL_ERROR("equivalence_set");
        equivalence_set_list->pop_front();
        mem_delete_wrapper(equivalence_set);
    }
}

int RUVE_LIR::do_iter() {
    CDB_ATOM_NETLIST* netlist = m_api ? m_api->get_atom_netlist() : nullptr;
    if (!netlist || !m_net_util) {
        RUVE_INTERNAL_ERROR("m_atom_netlist");
        return 0;
    }
    int count = 0;
    EQUIVALENCE_SET_LIST equivalence_set_list;
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
        CDB_ATOM_NODE* node = *it;
        if (!node || !node->is_lcell()) continue;
        // The output test comes first: a register cell has no LUT to ask the
        // carry-chain question about.
        CDB_ATOM_OTERM* comb_out = node->get_output_term_by_type(DB_COMB_OUT);
        if (!comb_out || !comb_out->has_fanout()) continue;
        if (m_net_util->is_lcell_part_of_a_carry_chain(node) || m_net_util->is_latch(node)) continue;
        build_equivalence_set_list(node, &equivalence_set_list);
        // Counts LUTs, not pins: one LUT adds 1 however many of its sets or inputs were
        // reconnected.
        if (rewire_equivalence_set_list(node, &equivalence_set_list)) ++count;
        free_equivalence_set_list_elements(&equivalence_set_list);
    }
    return cfg_is_on("fsyn_lir_return_zero_operations") ? 0 : count;
}

bool RUVE_LIR::rewire_equivalence_set_list(CDB_ATOM_NODE* node, EQUIVALENCE_SET_LIST* equivalence_set_list) {
    if (!equivalence_set_list) {
        RUVE_INTERNAL_ERROR("equivalence_set_list");
        return false;
    }
    bool rewired = false;
    for (EQUIVALENCE_SET* equivalence_set : *equivalence_set_list)
        if (rewire_equivalence_set(node, equivalence_set)) rewired = true;
    return rewired;
}

bool RUVE_LIR::rewire_equivalence_set(CDB_ATOM_NODE* node, EQUIVALENCE_SET* equivalence_set) {
    std::vector<INPUT_VS_DELAY> input_delay_list;
    std::vector<INPUT_VS_SLACK_RATIO> input_slack_ratio_list;
    PORT_TO_OTERM_MAP port_to_oterm_map;
    PORT_TO_FLAGS_MAP port_to_flags_map;
    build_equivalence_set_database(node, equivalence_set, &input_delay_list, &input_slack_ratio_list,
                                   &port_to_oterm_map, &port_to_flags_map);
    // After sorting, position k of the first list is the k-th fastest pin and position k of the
    // second the k-th most critical signal. When all delays or all keys are equal, the tie rules
    // of the two comparators give the same order, so nothing moves.
    std::sort(input_delay_list.begin(), input_delay_list.end(), INPUT_VS_DELAY_COMPARE());
    std::sort(input_slack_ratio_list.begin(), input_slack_ratio_list.end(), INPUT_VS_SLACK_RATIO_COMPARE());
    const size_t size = input_delay_list.size();
    if (input_slack_ratio_list.size() != size) {
        RUVE_INTERNAL_ERROR("input_slack_ratio_list.size() == size");
        return false;
    }
    // A single driven pin has no partner to trade with, and an empty set has nothing to move.
    if (size < 2) return false;
    // Every source and flag was read before the first change: the loop applies
    // one permutation.
    bool rewired = false;
    // Example: pin A has 300 ps and key 0.2, pin C 100 ps and key 0.6. The pins sort as C, A and
    // the signals as A, C, so step 0 puts A's signal on C and step 1 puts C's signal on A. By then
    // pin C already carries A's signal, so the source must come from the map, not from the pin.
    for (size_t k = 0; k < size; ++k) {
        const DB_INPUT_PORT_TYPE dst_port = input_delay_list[k].port;
        const DB_INPUT_PORT_TYPE src_port = input_slack_ratio_list[k].port;
        if (dst_port == src_port) continue;
        RUVE_DEBUG.msg(100, "      Remapping oterm (%d)  to -> (%d) ( SR [%f] -> DELAY [%d] )",
                       int(src_port) - int(DB_DATA_A), int(dst_port) - int(DB_DATA_A),
                       input_slack_ratio_list[k].slack_ratio, input_delay_list[k].delay);
        CDB_ATOM_ITERM* dst_iterm = node->get_input_term_by_type(dst_port, 0);
        if (!dst_iterm) {
            RUVE_INTERNAL_ERROR("dst_iterm");
            continue;
        }
        const auto oterm_it = port_to_oterm_map.find(src_port);
        if (oterm_it == port_to_oterm_map.end()) {
            RUVE_INTERNAL_ERROR("port_to_oterm_map.find(src_port_type) != port_to_oterm_map.end()");
            continue;
        }
        CDB_ATOM_OTERM* oterm = oterm_it->second;
        if (!oterm) {
            RUVE_INTERNAL_ERROR("oterm");
            continue;
        }
        const auto flags_it = port_to_flags_map.find(src_port);
        if (flags_it == port_to_flags_map.end()) {
            RUVE_INTERNAL_ERROR("port_to_flags_map.find(src_port_type) != port_to_flags_map.end()");
            continue;
        }
        // The pin still carries its old signal here, so it is opened before the new source takes
        // it as a fanout.
        m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(dst_iterm, CDB_NET_ITERM::CONNECT_OPEN);
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(oterm, dst_iterm);
        m_api->modify_atom(oterm->get_my_node());
        // These flags were read from the pin the signal came from, so they travel with the signal
        // instead of staying with the pin.
        m_net_util->restore_iterm_flags(flags_it->second, dst_iterm);
        rewired = true;
    }
    return rewired;
}
