/*
 * Records netlist nodes and clock buffers in a change log, adding family-specific choices to what
 * RUVE_LOG provides. log_store_node_info filters the node it is given, finds the head of its carry
 * chain and passes cells one at a time to record_node_info. Both constructors open a part file,
 * and the destructor drops the pending batch without writing it, so print_and_reset_log has to run
 * first if those entries are to be kept.
 */
#include "db/ruve/ruve_log_blv.h"

#include <set>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_net_util.h"
#include "suite/cdb/cdb.h"
#include "suite/logdb/logdb.h"
#include "suite/mem/mem.h"

RUVE_LOG_BLV::RUVE_LOG_BLV(RUVE_API* api) : RUVE_LOG(api) {
    open_part_file();
    RUVE_DEBUG.msg(100, "Constructed %s", "RUVE_LOG_BLV");
}

RUVE_LOG_BLV::RUVE_LOG_BLV(RUVE_LOG_BLV& other, RUVE_API* api) : RUVE_LOG(other, api) { open_part_file(); }

RUVE_LOG_BLV::~RUVE_LOG_BLV() {
    RUVE_LOG_BLV::clear_log();
    mem_delete_wrapper(m_log_file);
    m_log_file = nullptr;
    RUVE_DEBUG.msg(100, "Destroyed %s", "RUVE_LOG_BLV");
}

void RUVE_LOG_BLV::clear_log() { RUVE_LOG::clear_log(); }

void RUVE_LOG_BLV::print_and_reset_log() { print_batch(false, false, __FILE__); }

void RUVE_LOG_BLV::log_store_node_info(CDB_ATOM_NODE* node) {
    if (!node || !node->is_lcell_comb()) return;
    // Decided once from the node passed in and reused for the whole chain; without m_net_util it
    // falls back to NORMAL_NODE.
    const e_FSYN_STORE_NODE_TYPE type = m_net_util && m_net_util->is_latch(node) ? LATCH_NODE : NORMAL_NODE;
    const int id = node->get_id();
    if (is_virtual_io(node)) return;
    // Only the requested node is tested here; the walk below does not repeat these tests for the
    // other cells.
    if (m_node_info_map.count(id) || is_node_in_saved_node_list(id) || is_new_node_id(id) ||
        m_insert_map.count(id))
        return;
    if (!m_fsyn_api || !m_fsyn_api->get_atom_from_int_id(id)) return;

    // The chain's head; nothing when a high-speed adder feeds it.
    const bool in_chain = RUVE_NET_UTIL::is_connected(node, DB_OUTPUT_PORT_TYPE(0)) ||
                          RUVE_NET_UTIL::is_connected(node, DB_INPUT_PORT_TYPE(2));
    CDB_ATOM_NODE* head = in_chain ? start_of_carry_chain(node) : node;
    if (!head) return;

    std::set<int> walked;  // guards against a damaged, looping chain
    for (CDB_ATOM_NODE* n = head; n && walked.insert(n->get_id()).second; n = next_node_in_chain(n)) {
        // A cell with ports 8 and 7 connected, or 8 and 0, is skipped but the walk goes on; one
        // with only port 8 connected is recorded.
        const bool outputs_in_use = RUVE_NET_UTIL::is_connected(n, DB_OUTPUT_PORT_TYPE(8)) &&
                                    (RUVE_NET_UTIL::is_connected(n, DB_OUTPUT_PORT_TYPE(7)) ||
                                     RUVE_NET_UTIL::is_connected(n, DB_OUTPUT_PORT_TYPE(0)));
        if (!outputs_in_use) record_node_info(n, type);
        if (!in_chain) break;
    }
}

void RUVE_LOG_BLV::record_node_info(CDB_ATOM_NODE* node, e_FSYN_STORE_NODE_TYPE type) {
    record_node_info_entry(node, type, true, __FILE__);
}

void RUVE_LOG_BLV::confirm_clkbuf(CDB_ATOM_NODE* node) {
    confirm_clkbuf_entry(node, CDB_ATOM_BLV_CLKBUF_ENUM, "node->get_atom_type() == CDB_ATOM_BLV_CLKBUF_ENUM", __FILE__);
}
