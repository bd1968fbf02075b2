/*
 * Decides which combinational and adder cells around a node need a store-node entry in the log,
 * and records them with fanins ahead of the cells they feed. `log_store_node_info` starts a
 * recursive walk that goes forward through fanouts and back through fanins, while sinks of cells
 * with several fanouts wait in a `deferred` set that it drains afterwards.
 * `does_node_info_need_to_be_stored` gates each step and can also change the type of an entry
 * already in `m_node_info_map`, so the order and number of its calls matter. Apart from the walk,
 * the code finds a cell in the root hierarchy and fills the adder replay slots with methods that
 * raise an internal error.
 */
#include "db/ruve/ruve_log_dzl.h"

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_net_util.h"
#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"
#include "suite/logdb/logdb.h"
#include "suite/mem/mem.h"

namespace {

// A combinational cell whose latch information marks it as a latch.
bool is_latch_node(CDB_ATOM_NODE* node) { return node->is_lcell_comb() && cut_get_atom_latch_info(node) != nullptr; }

bool is_comb_or_hsadder(const CDB_ATOM_NODE* node) { return node->is_lcell_comb() || node->is_lcell_hsadder(); }

// The node of the first fanout of the node's output `port`; null without one.
CDB_ATOM_NODE* first_fanout_node(CDB_ATOM_NODE* node, int port) {
    CDB_ATOM_OTERM* out = node->get_output_term_by_type(DB_OUTPUT_PORT_TYPE(port));
    return out && out->has_fanout() ? out->get_first_fanout()->get_my_node() : nullptr;
}

}  // namespace

RUVE_LOG_DZL::RUVE_LOG_DZL(RUVE_API* api) : RUVE_LOG(api) {
    open_part_file();
    RUVE_DEBUG.msg(100, "Constructed %s", "RUVE_LOG_DZL");
}

RUVE_LOG_DZL::RUVE_LOG_DZL(RUVE_LOG_DZL& other, RUVE_API* api) : RUVE_LOG(other, api) { open_part_file(); }

RUVE_LOG_DZL::~RUVE_LOG_DZL() {
    // Clears the log while `m_log_file` is still set, then deletes the file object. The pointer is
    // nulled because the base destructor runs after this body and would otherwise see a dangling
    // one.
    RUVE_LOG_DZL::clear_log();
    mem_delete_wrapper(m_log_file);
    m_log_file = nullptr;
    RUVE_DEBUG.msg(100, "Destroyed %s", "RUVE_LOG_DZL");
}

void RUVE_LOG_DZL::clear_log() { RUVE_LOG::clear_log(); }

// `__FILE__` expands here, so the callee gets the path of this source file and not its own.
void RUVE_LOG_DZL::print_and_reset_log() { print_batch(true, true, __FILE__); }

void RUVE_LOG_DZL::log_store_node_info(CDB_ATOM_NODE* node) {
    if (!node) return;
    const e_FSYN_STORE_NODE_TYPE type =
        is_latch_node(node) ? LATCH_NODE : node->is_lcell_hsadder() ? HS_ADDER_NODE : NORMAL_NODE;
    if (!does_node_info_need_to_be_stored(node, type)) return;
    std::set<int> visited, deferred;
    recursive_store_node_info(node, type, &visited, &deferred, false);
    // Fanouts set aside, smallest id first.
    while (!deferred.empty()) {
        // Each deferred id starts with an empty scope, so a cell that an earlier walk saw but did
        // not record can be walked again. Cells that already have an entry are stopped by the
        // storage check, not by `visited`.
        visited.clear();
        const int id = *deferred.begin();
        CDB_ATOM_NODE* atom = m_fsyn_api ? m_fsyn_api->get_atom_from_int_id(id) : nullptr;
        if (atom) {
            const e_FSYN_STORE_NODE_TYPE t =
                atom->is_lcell_hsadder() ? HS_ADDER_NODE : is_latch_node(atom) ? LATCH_NODE : NORMAL_NODE;
            recursive_store_node_info(atom, t, &visited, &deferred, false);
        }
        // Erased by id after the walk, because the walk may insert more ids, or this same one
        // again through another driver of the cell. An id that no longer resolves to an atom is
        // dropped here too, which keeps the loop moving.
        deferred.erase(id);
    }
}

// More than a query: if the node already has an entry of another type, that entry becomes
// `NORMAL_NODE`, unless it is `HS_ADDER_NODE`, which stays. For example, a cell stored as
// `FANIN_NODE` and asked for as `FANOUT_NODE` ends up `NORMAL_NODE`, and the answer is still
// false.
bool RUVE_LOG_DZL::does_node_info_need_to_be_stored(CDB_ATOM_NODE* node, e_FSYN_STORE_NODE_TYPE type) {
    if (!node || !is_comb_or_hsadder(node)) return false;
    if (is_virtual_io(node)) return false;
    const int id = node->get_id();
    auto it = m_node_info_map.find(id);
    if (it != m_node_info_map.end()) {
        auto* info = dynamic_cast<LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO*>(it->second);
        if (!info) {
            RUVE_INTERNAL_ERROR("log_entry->m_type == LOGDB_FSYN_LOG_OPERATION_STORE_NODE_INFO");
        } else if (info->m_store_type != type && info->m_store_type != HS_ADDER_NODE) {
            info->m_store_type = NORMAL_NODE;
        }
        return false;
    }
    // Saved nodes, new nodes and ids in `m_insert_map` get no entry. The id must also resolve
    // through `m_fsyn_api`, so without an api the answer is false for any node.
    if (is_node_in_saved_node_list(id) || is_new_node_id(id)) return false;
    if (m_insert_map.count(id)) return false;
    return m_fsyn_api && m_fsyn_api->get_atom_from_int_id(id) != nullptr;
}

// `through_fanin` tells how the node was reached: false allows the forward step and gives the
// fanins a scope of their own, true skips the forward step and shares the caller's scope. The
// result is true on each path, and the callers here ignore it.
bool RUVE_LOG_DZL::recursive_store_node_info(CDB_ATOM_NODE* node, e_FSYN_STORE_NODE_TYPE type,
                                             std::set<int>* visited, std::set<int>* deferred, bool through_fanin) {
    const bool is_constant = is_gnd_node(node) || is_vcc_node(node);
    const bool is_latch = is_latch_node(node);
    if (!does_node_info_need_to_be_stored(node, type)) return true;
    if (!visited->insert(node->get_id()).second) return true;
    const bool arithmetic = m_net_util && m_net_util->is_in_arithmetic_mode(node);

    // Forward step of a node described for its own sake.
    if (!through_fanin) {
        // The forward step repeats for each sink, so it runs down the combinational paths until it
        // meets a cell of another kind, a visited one or one that needs no entry. A latch sink is
        // still recorded, but a latch outside arithmetic mode does not pass the walk on.
        if (node->is_lcell_comb() && !node->is_lcell_hsadder() && !arithmetic && !is_latch && !is_constant) {
            CDB_ATOM_OTERM* comb_out = node->get_output_term_by_type(DB_OUTPUT_PORT_TYPE(8));
            if (comb_out) {
                for (CDB_ATOM_ITERM* fanout : comb_out->get_fanouts()) {
                    CDB_ATOM_NODE* sink = fanout->get_my_node();
                    if (!sink || !is_comb_or_hsadder(sink)) continue;
                    const e_FSYN_STORE_NODE_TYPE t =
                        is_latch_node(sink) ? LATCH_NODE : sink->is_lcell_hsadder() ? HS_ADDER_NODE : FANOUT_NODE;
                    recursive_store_node_info(sink, t, visited, deferred, false);
                }
            }
        } else if (node->is_lcell_hsadder()) {
            if (CDB_ATOM_NODE* next = first_fanout_node(node, 43))
                recursive_store_node_info(next, HS_ADDER_NODE, visited, deferred, false);
        } else if (arithmetic) {
            if (CDB_ATOM_NODE* next = first_fanout_node(node, 0))
                recursive_store_node_info(next, NORMAL_NODE, visited, deferred, false);
        }
    }

    // Fanin scope: shared while walking fanins, fresh for a node of its own.
    std::set<int> own_scope;
    // With a fresh scope, cells already visited going forward can still be recorded as fanins. If
    // A drives B and the walk goes from A to B, `visited` holds both, yet B's fanin walk starts
    // empty and can record A before B.
    std::set<int>* scope = through_fanin ? visited : &own_scope;
    // Asked again because the forward step may have recorded this node as a fanin of one of its
    // sinks. In that case the call also merges the types, for example `FANIN_NODE` with
    // `NORMAL_NODE` into `NORMAL_NODE`.
    if (!does_node_info_need_to_be_stored(node, type)) return true;
    for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
        if (!iterm || !iterm->is_connected() || !iterm->get_source()) continue;
        CDB_ATOM_NODE* source = iterm->get_source()->get_my_node();
        if (!source) continue;
        if (!is_comb_or_hsadder(source)) {
            if (CUT_CLKBUF_UTIL::is_pure_clkbuf(source)) confirm_clkbuf(source);
            continue;
        }
        // Latches end the fanin walk, and a cell feeding itself is skipped. `own_scope` does not
        // contain the node, so `visited` would not catch that direct loop on the first pass.
        if (is_latch_node(source) || source == node) continue;
        recursive_store_node_info(source, source->is_lcell_hsadder() ? HS_ADDER_NODE : FANIN_NODE, scope, deferred,
                                  true);
    }
    // Drivers are recorded before the nodes they drive.
    if (does_node_info_need_to_be_stored(node, type)) record_node_info(node, type);
    // Arithmetic cells are followed along the first fanout of one output port, even if the node
    // was recorded by an inner call. The shared scope stops the chain from circling, and the
    // return means their other fanouts are not deferred.
    if (arithmetic) {
        const bool hsadder = node->is_lcell_hsadder();
        if (CDB_ATOM_NODE* next = first_fanout_node(node, hsadder ? 43 : 0))
            recursive_store_node_info(next, hsadder ? HS_ADDER_NODE : NORMAL_NODE, scope, deferred, true);
        return true;
    }
    if (!node->is_lcell_comb()) {
        RUVE_INTERNAL_ERROR("node->is_lcell_comb()");
        return true;
    }
    CDB_ATOM_OTERM* comb_out = node->get_output_term_by_type(DB_OUTPUT_PORT_TYPE(8));
    // A count of 0 or 1 defers nothing. From 2 up, each combinational or adder fanout is
    // considered, and those outside the current scope that still need an entry are queued by id.
    if (!comb_out || comb_out->get_number_of_none_lumevane_fanout() <= 1) return true;
    for (CDB_ATOM_ITERM* fanout : comb_out->get_fanouts()) {
        CDB_ATOM_NODE* sink = fanout->get_my_node();
        if (!sink || !is_comb_or_hsadder(sink)) continue;
        const e_FSYN_STORE_NODE_TYPE t =
            is_latch_node(sink) ? LATCH_NODE : sink->is_lcell_hsadder() ? HS_ADDER_NODE : NORMAL_NODE;
        if (!visited->count(sink->get_id()) && does_node_info_need_to_be_stored(sink, t))
            deferred->insert(sink->get_id());
    }
    return true;
}

void RUVE_LOG_DZL::record_node_info(CDB_ATOM_NODE* node, e_FSYN_STORE_NODE_TYPE type) {
    record_node_info_entry(node, type, false, __FILE__);
}

void RUVE_LOG_DZL::confirm_clkbuf(CDB_ATOM_NODE* node) {
    confirm_clkbuf_entry(node, CDB_ATOM_DORREL_CLKBUF_ENUM, "node->get_atom_type() == CDB_ATOM_DORREL_CLKBUF_ENUM",
                         __FILE__);
}

CDB_ATOM_NODE* RUVE_LOG_DZL::find_src_node_for_root_hierarchy() {
    CDB_ATOM_NETLIST* netlist = m_fsyn_api ? m_fsyn_api->get_atom_netlist() : nullptr;
    if (!netlist) return nullptr;
    for (CDB_ATOM_NODE* node : *netlist) {
        if (!node || !node->is_lcell_comb()) continue;
        CDB_ATOM_HIERARCHY* hierarchy = node->get_hierarchy();
        // A cell without a hierarchy object (a netlist that has none) sits
        // in the root.
        if (!hierarchy) return node;
        // A hierarchy without a parent is its own root. One with a parent is compared with the
        // root its parent reports, so a cell in a child block is passed over when that root is a
        // different object. The first match in netlist order wins, and null means there was none.
        CDB_HIERARCHY_BASE* root = hierarchy->get_parent() ? hierarchy->get_parent()->get_root() : hierarchy;
        if (root && root->cast_to_atom_hierarchy() == hierarchy) return node;
    }
    return nullptr;
}

// A dorrel replay never fills the high-speed-adder names, so none of these
// is reached; each stops the replay.
#define RUVE_LOG_DZL_HS_ADDER_SLOT(NAME, ENTRY)                                      \
    bool RUVE_LOG_DZL::NAME(ENTRY*) {                                                \
        RUVE_INTERNAL_ERROR("This function should never be called while running Dorrel"); \
        return false;                                                                \
    }
// Each use defines one member, so the name and entry type must match its declaration in the class.
// The entry parameter is unnamed because the body ignores it.
RUVE_LOG_DZL_HS_ADDER_SLOT(reproduce_set_boundary_port_id_for_hs_adder, LOGDB_FSYN_LOG_ENTRY_SET_BOUNDARY_PORT_ID)
RUVE_LOG_DZL_HS_ADDER_SLOT(reproduce_disconnect_boundary_port_id_for_hs_adder,
                           LOGDB_FSYN_LOG_ENTRY_DISCONNECT_BOUNDARY_PORT_ID)
RUVE_LOG_DZL_HS_ADDER_SLOT(reproduce_set_iterm_properties_for_hs_adder, LOGDB_FSYN_LOG_ENTRY_SET_ITERM_PROPERTIES)
RUVE_LOG_DZL_HS_ADDER_SLOT(reproduce_clear_invert_for_hs_adder, LOGDB_FSYN_LOG_ENTRY_CLEAR_INVERT)
RUVE_LOG_DZL_HS_ADDER_SLOT(reproduce_set_invert_for_hs_adder, LOGDB_FSYN_LOG_ENTRY_SET_INVERT)
RUVE_LOG_DZL_HS_ADDER_SLOT(reproduce_replace_input_term_by_type_for_hs_adder,
                           LOGDB_FSYN_LOG_ENTRY_REPLACE_INPUT_TERM_BY_TYPE)
RUVE_LOG_DZL_HS_ADDER_SLOT(reproduce_clear_global_for_hs_adder, LOGDB_FSYN_LOG_ENTRY_CLEAR_GLOBAL)
RUVE_LOG_DZL_HS_ADDER_SLOT(reproduce_set_global_for_hs_adder, LOGDB_FSYN_LOG_ENTRY_SET_GLOBAL)
RUVE_LOG_DZL_HS_ADDER_SLOT(reproduce_reset_delay_chain_for_hs_adder, LOGDB_FSYN_LOG_ENTRY_RESET_DELAY_CHAIN)
RUVE_LOG_DZL_HS_ADDER_SLOT(reproduce_set_connected_to_delay_chain_for_hs_adder,
                           LOGDB_FSYN_LOG_ENTRY_SET_CONNECTED_TO_DELAY_CHAIN)
RUVE_LOG_DZL_HS_ADDER_SLOT(reproduce_add_remove_connection_for_hs_adder, LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM)
#undef RUVE_LOG_DZL_HS_ADDER_SLOT
