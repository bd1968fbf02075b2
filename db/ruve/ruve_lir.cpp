#include "db/ruve/ruve_lir.h"

#include <climits>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb.h"
#include "suite/cdb/cdb_lutmask.h"
#include "suite/mem/mem.h"

RUVE_LIR::RUVE_LIR(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_ALGORITHM_BASE(api, parameters), m_net_util(nullptr) {
    // The reordering iteration comes with its flow; until then the run queue skips it.
    mark_placeholder();
    RUVE_DEBUG.msg(100, "RUVE_LIR Created");
    m_net_util = api ? api->get_fsyn_net_util() : nullptr;
    if (!m_net_util) RUVE_INTERNAL_ERROR("m_net_util");
    // The edit wrapper is the base's m_cdb_interface, taken from the same API.
    if (!m_cdb_interface) RUVE_INTERNAL_ERROR("m_cdb_interface");
}

RUVE_LIR::~RUVE_LIR() { RUVE_DEBUG.msg(100, "RUVE_LIR Destroyed"); }

void RUVE_LIR::init_algo(int& np, e_ALGO_BOOL& icp_at_end, double& fom, e_ALGO_BOOL& restore) {
    if (np == -1) np = 1;
    if (icp_at_end == -1) icp_at_end = 0;
    if (fom == -1.0) fom = 0.0;
    if (restore == -1) restore = 1;
}

void RUVE_LIR::init_pass(int, int& ni, int& hci) {
    if (ni == -1) ni = 10;
    if (hci == -1) hci = ni;
    if (m_slack_ratio_threshold == -1.0) m_slack_ratio_threshold = 0.125;
}

void RUVE_LIR::build_equivalence_set_list(CDB_ATOM_NODE* node, EQUIVALENCE_SET_LIST* equivalence_set_list) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return;
    }
    if (!equivalence_set_list) {
        RUVE_INTERNAL_ERROR("equivalence_set_list");
        return;
    }
    const uint64_t mask = m_net_util ? m_net_util->get_lutmask(node) : 0;
    RUVE_DEBUG.msg(100, "Processing NODE <%d>: %04X.%04X.%04X.%04X", node->get_id(), unsigned(mask >> 48) & 0xFFFFu,
                   unsigned(mask >> 32) & 0xFFFFu, unsigned(mask >> 16) & 0xFFFFu, unsigned(mask) & 0xFFFFu);
    CDB_LUTMASK lutmask;
    lutmask.set_value(6, mask);
    for (int a = 0; a < 5; ++a) {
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
    bool complete = true;
    for (const auto& argument : arguments) {
        if (!argument.missing) continue;
        ruve_report_internal_error(argument.name, __FILE__, __LINE__);
        complete = false;
    }
    if (!complete) return;
    const int input_number = 6;
    for (int port_index : *equivalence_set) {
        if (port_index < 0 || port_index >= input_number) {
            RUVE_INTERNAL_ERROR("port_index >= 0 && port_index < input_number");
            continue;
        }
        const DB_INPUT_PORT_TYPE port = DB_INPUT_PORT_TYPE(DB_DATA_A + port_index);
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port, 0);
        if (!iterm) {
            RUVE_INTERNAL_ERROR("iterm");
            continue;
        }
        CDB_ATOM_OTERM* source = iterm->get_source();
        if (!source) continue;
        const double ratio = m_timing ? m_timing->get_slack_ratio_of_connection(iterm) : 1.0;
        const int delay = m_timing ? m_timing->get_dorrel_internal_delay(iterm) : INT_MAX;
        if (delay == INT_MAX) {
            RUVE_DEBUG.msg(2, "Warning: can't compute delay on node <%d> iterm <%d>", node->get_id(), port_index);
            continue;
        }
        input_delay_list->push_back(INPUT_VS_DELAY{port, delay});
        input_slack_ratio_list->push_back(INPUT_VS_SLACK_RATIO{port, ratio});
        (*port_to_oterm_map)[port] = source;
        RUVE_NET_UTIL::ITERM_FLAGS flags;
        if (m_net_util) m_net_util->set_iterm_flags(flags, iterm);
        (*port_to_flags_map)[port] = flags;
    }
}

void RUVE_LIR::free_equivalence_set_list_elements(EQUIVALENCE_SET_LIST* equivalence_set_list) {
    if (!equivalence_set_list) {
        RUVE_INTERNAL_ERROR("equivalence_set_list");
        return;
    }
    while (!equivalence_set_list->empty()) {
        EQUIVALENCE_SET* equivalence_set = equivalence_set_list->front();
        if (!equivalence_set) RUVE_INTERNAL_ERROR("equivalence_set");
        equivalence_set_list->pop_front();
        mem_delete_wrapper(equivalence_set);
    }
}
