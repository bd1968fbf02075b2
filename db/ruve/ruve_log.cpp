/*
 * Records netlist edits as log entries, gathers them in batches and writes each batch to a
 * numbered part file; the parts are later joined into one final log. The recording methods turn an
 * edit of a terminal, atom or partition into an entry, often after storing a description of the
 * atom concerned, and keep it in maps by atom id or in queues. Printing a batch writes these
 * containers in a fixed order, leaves out entries about atoms deleted meanwhile, and empties them.
 * A part file must be open before a batch is printed, or its entries are dropped.
 */
#include "db/ruve/ruve_log.h"

#include <climits>
#include <iterator>
#include <memory>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_working_files.h"
#include "suite/bpm/bpm.h"
#include "suite/cdb/cdb.h"
#include "suite/cmp/cmp.h"
#include "suite/dev/dev.h"
#include "suite/cut/cut.h"
#include "suite/hdb/hdb.h"
#include "suite/logdb/logdb.h"
#include "suite/mem/mem.h"

// Static, so all change logs of the process share one counter; print_batch relies on the ids to
// write deletions in the order they were recorded.
int RUVE_LOG::m_log_id = 0;

// The part-file counter of the process: shared by every change log, never
// reset.  A log copied into a netlist state and later restored must not name
// its next part file like one written after the save.
static int max_file_index = 0;

namespace {

constexpr int CONNECTION_GND = -2;
constexpr int CONNECTION_VCC = -3;

bool is_gnd_source(const CDB_ATOM_OTERM* source) { return source == RUVE_CDB_INTERFACE::gnd_pseudo_source(); }
bool is_vcc_source(const CDB_ATOM_OTERM* source) { return source == RUVE_CDB_INTERFACE::vcc_pseudo_source(); }
// The two pseudo sources stand for constants and are recognised by their address. Callers ask this
// before they take the source's atom, so that a constant is never treated as a driver cell.
bool is_real_source(const CDB_ATOM_OTERM* source) { return source && !is_gnd_source(source) && !is_vcc_source(source); }

// A missing name, atom or terminal gives an empty string in all three overloads, so callers can
// pass the result of a failed terminal lookup straight in.
std::string short_name(const HDB_INSTANCE_NAME* name) { return name ? name->get_short_hpath() : std::string(); }
std::string short_name(const CDB_ATOM_NODE* node) { return node ? short_name(node->get_instance_name()) : std::string(); }
std::string short_name(const CDB_ATOM_OTERM* oterm) {
    return oterm ? short_name(oterm->get_instance_name()) : std::string();
}

// Atom-type groups of the port-code tables.
enum ATOM_GROUP { GROUP_NONE, GROUP_LCELL, GROUP_FF, GROUP_IO };

// Types outside the three groups have no port-code table. Their connections go into the list-style
// RAM entry, unless the atom still counts as a combinational cell or register
// (has_slot_connection_entry).
ATOM_GROUP atom_group(int type) {
    switch (type) {
        case CDB_ATOM_BLV_LCELL_COMB_ENUM:
        case CDB_ATOM_DORREL_LCELL_COMB_ENUM:
        case CDB_ATOM_DORREL_LCELL_HSADDER_ENUM: return GROUP_LCELL;
        case CDB_ATOM_BLV_LCELL_FF_ENUM:
        case CDB_ATOM_DORREL_LCELL_FF_ENUM: return GROUP_FF;
        case CDB_ATOM_BLV_IO_ENUM:
        case CDB_ATOM_DORREL_IO_ENUM: return GROUP_IO;
        default: return GROUP_NONE;
    }
}

// Port codes of the three groups: code -> port type.
const int LCELL_PORTS[] = {11, 12, 13, 14, 15, 16, 17, 2, 269, 103, 104};
// The position in a table is the code written to the log, so reordering a table changes the
// meaning of the codes. A code needs its atom type: port type 18 has code 1 in this table but code
// 2 in the IO table.
const int FF_PORTS[] = {7, 18, 28, 29, 30, 6, 5, 0, 1};
const int IO_PORTS[] = {388, 20, 18, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 267, 268};

template <std::size_t N>
int find_code(const int (&table)[N], int port) {
    for (std::size_t i = 0; i < N; ++i)
        if (table[i] == port) return int(i);
    return -1;
}

// Destroys the entries of a container of entry pointers and empties it.
template <class CONTAINER>
void destroy_map(CONTAINER& map) {
    for (auto& kv : map) delete kv.second;
    map.clear();
}
void destroy_queue(std::vector<LOGDB_FSYN_LOG_ENTRY*>& queue) {
    for (LOGDB_FSYN_LOG_ENTRY* e : queue) delete e;
    // Swapping with an empty vector also releases the storage, which clear would keep.
    std::vector<LOGDB_FSYN_LOG_ENTRY*>().swap(queue);
}
// The target must be empty: an entry already stored under a key would be overwritten without being
// deleted. The copy constructor calls this on fresh maps.
void clone_map(const std::map<int, LOGDB_FSYN_LOG_ENTRY*>& from, std::map<int, LOGDB_FSYN_LOG_ENTRY*>& to) {
    for (const auto& kv : from) to[kv.first] = kv.second ? kv.second->clone() : nullptr;
}

// A new entry of kind E about `node` with the next log id.  An entry about
// no node carries the node id -1, which no atom has, so that the batch
// filter of deleted nodes never drops it.
template <class E>
E* make_entry(CDB_ATOM_NODE* node) {
    E* e = new E;
    // The log id is drawn when the entry is made, not when it is queued. Whether a recorder makes
    // its entry before or after describing the node therefore decides which of the two has the
    // lower id.
    e->m_log_id = RUVE_LOG::get_log_id();
    e->m_node_id = -1;
    if (node) {
        e->m_node_id = node->get_id();
        e->m_node_name = short_name(node);
    }
    return e;
}

// The revision name every log file is named after: the compiler facade's
// name ("" without environment or facade).
std::string revision_name(RUVE_API* api) {
    RUVE_ENV* env = api ? api->get_ruve_env() : nullptr;
    CMP_FACADE* cmp = env ? env->get_cmp() : nullptr;
    return cmp ? cmp->get_revision_name() : std::string();
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction, copy, destruction
// ---------------------------------------------------------------------------

RUVE_LOG::RUVE_LOG(RUVE_API* api)
    : m_fsyn_api(api),
      m_net_util(nullptr),
      m_max_original_node_id(CDB_ATOM_NODE::s_next_id - 1),
      m_original_order_end(cdb_next_atom_id_order()),
      m_log_file(nullptr) {}

// Compares creation order instead of the raw id. Atoms that existed when the log was built, or up
// to the id set later, count as original; is_gnd_node and is_vcc_node accept only those.
bool RUVE_LOG::is_new_node_id(int id) const { return cdb_atom_id_order(id) >= m_original_order_end; }

void RUVE_LOG::set_max_original_node_id(int id) {
    m_max_original_node_id = id;
    // Example with 500 as the next free id: 499 gives 500 >= 500, so every atom made so far is
    // original, while 300 makes 301 the first new order value. The wider type keeps id + 1 from
    // overflowing at the largest int.
    m_original_order_end = (long long)id + 1 >= CDB_ATOM_NODE::s_next_id ? cdb_next_atom_id_order() : (long long)id + 1;
}

// Clones every entry, so the two logs can be cleared or destroyed independently. The copy starts
// without an open file but takes over the list of part files, which print_final_log will join.
RUVE_LOG::RUVE_LOG(const RUVE_LOG& other, RUVE_API* api)
    : m_fsyn_api(api),
      m_net_util(api ? api->get_fsyn_net_util() : other.m_net_util),
      m_max_original_node_id(other.m_max_original_node_id),
      m_original_order_end(other.m_original_order_end),
      m_log_file(nullptr) {
    if (!m_net_util) m_net_util = other.m_net_util;
    // Node information: the queue refers to the map's clones.
    std::map<const LOGDB_FSYN_LOG_ENTRY*, LOGDB_FSYN_LOG_ENTRY*> clone_of;
    // Map and queue must keep pointing at the same objects, because entries are deleted through
    // the map alone. clone_of translates each original pointer into its clone; a queue entry that
    // is not in the map is not carried over.
    for (const auto& kv : other.m_node_info_map) {
        LOGDB_FSYN_LOG_ENTRY* copy = kv.second ? kv.second->clone() : nullptr;
        m_node_info_map[kv.first] = copy;
        clone_of[kv.second] = copy;
    }
    for (LOGDB_FSYN_LOG_ENTRY* e : other.m_node_info_queue) {
        auto it = clone_of.find(e);
        if (it != clone_of.end()) m_node_info_queue.push_back(it->second);
    }
    m_saved_nodes = other.m_saved_nodes;
    clone_map(other.m_insert_map, m_insert_map);
    clone_map(other.m_delete_map, m_delete_map);
    clone_map(other.m_connection_map, m_connection_map);
    for (LOGDB_FSYN_LOG_ENTRY* e : other.m_edit_queue) m_edit_queue.push_back(e->clone());
    for (LOGDB_FSYN_LOG_ENTRY* e : other.m_partition_queue) m_partition_queue.push_back(e->clone());
    m_part_file_names = other.m_part_file_names;
}

RUVE_LOG::~RUVE_LOG() {
    destroy_entries();
    m_scratch_map.clear();  // it refers to the delete map's entries
    for (auto& kv : m_oterm_to_bpids_map) delete kv.second;
    // The destructor of the file object flushes and closes it.
    mem_delete_wrapper(m_log_file);
    m_log_file = nullptr;
}

void RUVE_LOG::destroy_entries() {
    destroy_map(m_insert_map);
    destroy_map(m_delete_map);
    destroy_map(m_connection_map);
    destroy_map(m_node_info_map);
    // The queue's entries were just deleted through m_node_info_map, so the queue is only emptied;
    // destroy_queue would delete them a second time.
    std::vector<LOGDB_FSYN_LOG_ENTRY*>().swap(m_node_info_queue);
    destroy_queue(m_edit_queue);
    destroy_queue(m_partition_queue);
}

// ---------------------------------------------------------------------------
// Family slots: default bodies
// ---------------------------------------------------------------------------

void RUVE_LOG::clear_log() {
    // Ends a batch, not the log: the saved-node list, the part file names and the open file stay
    // as they are. reset_nodes_saved_in_log clears the saved list separately.
    destroy_entries();
    m_name_id_to_node_map.clear();
    m_name_id_to_oterm_map.clear();
    // Atoms a replay made and never inserted.
    for (auto it = m_new_nodes_to_insert.begin(); it != m_new_nodes_to_insert.end(); ++it)
        if (it->m_value.m_new_node) it->m_value.m_new_node->release();
    // The keys stay with null values, so the destructor's later delete on them does nothing.
    for (auto& kv : m_oterm_to_bpids_map) {
        delete kv.second;
        kv.second = nullptr;
    }
    m_new_nodes_to_insert.clear();
}

// The default writes connections before partitions and leaves out the descriptions of deleted
// nodes, except constant cells.
void RUVE_LOG::print_and_reset_log() { print_batch(false, false, __FILE__); }

// Empty by default, so the many recorders that call it store no description unless a derived class
// overrides it.
void RUVE_LOG::log_store_node_info(CDB_ATOM_NODE*) {}

void RUVE_LOG::record_node_info(CDB_ATOM_NODE* node, e_FSYN_STORE_NODE_TYPE type) {
    record_node_info_entry(node, type, true, __FILE__);
}

void RUVE_LOG::confirm_clkbuf(CDB_ATOM_NODE*) {}

// The replay slots: the replay is not built yet.
void RUVE_LOG::build_name_id_to_oterm_map() { RUVE_INTERNAL_ERROR("RUVE_LOG::build_name_id_to_oterm_map"); }

#define RUVE_LOG_REPLAY_SLOT(NAME, ENTRY)                  \
    bool RUVE_LOG::NAME(ENTRY*) {                          \
        RUVE_INTERNAL_ERROR("RUVE_LOG::" #NAME);           \
        return false;                                      \
    }
RUVE_LOG_REPLAY_SLOT(reproduce_confirm_clkbuf, LOGDB_FSYN_LOG_ENTRY_CONFIRM_CLKBUF)
RUVE_LOG_REPLAY_SLOT(reproduce_store_node_info, LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO)
RUVE_LOG_REPLAY_SLOT(reproduce_store_node_info_for_gnd_or_vcc_node, LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO)
RUVE_LOG_REPLAY_SLOT(reproduce_set_boundary_port_id_for_hs_adder, LOGDB_FSYN_LOG_ENTRY_SET_BOUNDARY_PORT_ID)
RUVE_LOG_REPLAY_SLOT(reproduce_disconnect_boundary_port_id_for_hs_adder,
                     LOGDB_FSYN_LOG_ENTRY_DISCONNECT_BOUNDARY_PORT_ID)
RUVE_LOG_REPLAY_SLOT(reproduce_set_iterm_properties_for_hs_adder, LOGDB_FSYN_LOG_ENTRY_SET_ITERM_PROPERTIES)
RUVE_LOG_REPLAY_SLOT(reproduce_clear_invert_for_hs_adder, LOGDB_FSYN_LOG_ENTRY_CLEAR_INVERT)
RUVE_LOG_REPLAY_SLOT(reproduce_set_invert_for_hs_adder, LOGDB_FSYN_LOG_ENTRY_SET_INVERT)
RUVE_LOG_REPLAY_SLOT(reproduce_replace_input_term_by_type_for_hs_adder,
                     LOGDB_FSYN_LOG_ENTRY_REPLACE_INPUT_TERM_BY_TYPE)
RUVE_LOG_REPLAY_SLOT(reproduce_clear_global_for_hs_adder, LOGDB_FSYN_LOG_ENTRY_CLEAR_GLOBAL)
RUVE_LOG_REPLAY_SLOT(reproduce_set_global_for_hs_adder, LOGDB_FSYN_LOG_ENTRY_SET_GLOBAL)
RUVE_LOG_REPLAY_SLOT(reproduce_reset_delay_chain_for_hs_adder, LOGDB_FSYN_LOG_ENTRY_RESET_DELAY_CHAIN)
RUVE_LOG_REPLAY_SLOT(reproduce_set_connected_to_delay_chain_for_hs_adder,
                     LOGDB_FSYN_LOG_ENTRY_SET_CONNECTED_TO_DELAY_CHAIN)
RUVE_LOG_REPLAY_SLOT(reproduce_add_remove_connection, LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION)
RUVE_LOG_REPLAY_SLOT(reproduce_add_remove_connection_for_hs_adder, LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM)
#undef RUVE_LOG_REPLAY_SLOT

void RUVE_LOG::run_netlist_sweeper(bool) { RUVE_INTERNAL_ERROR("RUVE_LOG::run_netlist_sweeper"); }

CDB_ATOM_NODE* RUVE_LOG::create_new_comb_node(HDB_INSTANCE_NAME*) {
    RUVE_INTERNAL_ERROR("RUVE_LOG::create_new_comb_node");
    return nullptr;
}

CDB_ATOM_NODE* RUVE_LOG::create_new_ff_node(HDB_INSTANCE_NAME*) {
    RUVE_INTERNAL_ERROR("RUVE_LOG::create_new_ff_node");
    return nullptr;
}

// ---------------------------------------------------------------------------
// Shared parts of the family slots
// ---------------------------------------------------------------------------

void RUVE_LOG::print_batch(bool partitions_first, bool keep_deleted_node_info, const char* file) {
    // The filter goes by node id at the time of printing, so an edit recorded before its atom was
    // deleted is dropped as well.
    const auto deleted = [&](const LOGDB_FSYN_LOG_ENTRY* e) { return m_delete_map.count(e->m_node_id) != 0; };
    // 1. Node information.
    for (LOGDB_FSYN_LOG_ENTRY* e : m_node_info_queue) {
        auto* info = dynamic_cast<LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO*>(e);
        if (e->m_type != LOGDB_FSYN_LOG_OPERATION_STORE_NODE_INFO && e->m_type != LOGDB_FSYN_LOG_OPERATION_CONFIRM_CLKBUF)
            ruve_report_internal_error(
                "log_entry->m_type == LOGDB_FSYN_LOG_OPERATION_STORE_NODE_INFO || log_entry->m_type == "
                "LOGDB_FSYN_LOG_OPERATION_CONFIRM_CLKBUF",
                file, __LINE__);
        // The description of a constant cell is written even when the cell was deleted in this
        // batch.
        if (keep_deleted_node_info || !deleted(e) || (info && info->m_is_gnd_or_vcc)) write_entry(e);
    }
    // 2. New nodes, ascending id.
    for (const auto& kv : m_insert_map) {
        if (kv.second->m_type != LOGDB_FSYN_LOG_OPERATION_INSERT_ATOM)
            ruve_report_internal_error("log_entry->m_type == LOGDB_FSYN_LOG_OPERATION_INSERT_ATOM", file, __LINE__);
        if (!deleted(kv.second)) write_entry(kv.second);
    }
    // 3. Edits.
    for (LOGDB_FSYN_LOG_ENTRY* e : m_edit_queue)
        if (!deleted(e)) write_entry(e);
    // 4, 5. Connections and partitions, in the family's order.
    const auto connections = [&]() {
        for (const auto& kv : m_connection_map)
            if (!deleted(kv.second)) write_entry(kv.second);
    };
    if (!partitions_first) connections();
    for (LOGDB_FSYN_LOG_ENTRY* e : m_partition_queue) write_entry(e);
    if (partitions_first) connections();
    // 6. Deletions in log-id order; nodes inserted in this batch leave no trace.
    m_scratch_map.clear();
    // The delete map is ordered by atom id, so it is re-keyed by log id. If atom 70 was deleted
    // with log id 12 and atom 40 with 15, the delete map yields 40, 70 and the scratch map 70, 40.
    for (const auto& kv : m_delete_map) {
        if (kv.second->m_type != LOGDB_FSYN_LOG_OPERATION_DELETE_ATOM)
            ruve_report_internal_error("log_entry->m_type == LOGDB_FSYN_LOG_OPERATION_DELETE_ATOM", file, __LINE__);
        m_scratch_map[kv.second->m_log_id] = kv.second;
    }
    for (const auto& kv : m_scratch_map) {
        // Example: atom 900 is inserted, edited and deleted within one batch. log_delete_atom has
        // removed its insert entry and set m_inserted_here, the filter skipped its edits and
        // connections, and this test skips the deletion too.
        auto* del = dynamic_cast<LOGDB_FSYN_LOG_ENTRY_DELETE_ATOM*>(kv.second);
        if (!del || !del->m_inserted_here) write_entry(kv.second);
    }
    // The scratch map refers to the delete map's entries, which clear_log destroys.
    m_scratch_map.clear();
    // 7. End of the batch.
    write_flow_entry(LOGDB_FSYN_LOG_OPERATION_END_OF_LOG_PRINT);
    // 8.
    clear_log();
}

void RUVE_LOG::record_node_info_entry(CDB_ATOM_NODE* node, e_FSYN_STORE_NODE_TYPE type, bool belvick_rules,
                                      const char* file) {
    if (!RUVE_CHECK(node)) return;
    const int id = node->get_id();
    add_node_to_saved_node_list(id);
    auto* e = make_entry<LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO>(node);
    e->m_store_type = type;
    auto it = m_node_info_map.find(id);
    if (it != m_node_info_map.end()) {
        // A repeated description replaces the earlier one in map and queue.
        for (LOGDB_FSYN_LOG_ENTRY*& q : m_node_info_queue)
            if (q == it->second) q = nullptr;
        // The queue slots that point at the old entry were set to null first, so no freed pointer
        // stays behind. The compaction that follows keeps the order of the remaining entries.
        delete it->second;
        it->second = e;
        std::vector<LOGDB_FSYN_LOG_ENTRY*> kept;
        for (LOGDB_FSYN_LOG_ENTRY* q : m_node_info_queue)
            if (q) kept.push_back(q);
        m_node_info_queue.swap(kept);
    } else {
        // The entry is in the map before the inputs are visited; confirm_clkbuf_entry leaves a
        // node alone that is already there.
        m_node_info_map[id] = e;
    }
    // The dorrel queue keeps creation order; the belvick queue completion
    // order, so that the constant cells and clock buffers described below
    // come first.
    if (!belvick_rules) m_node_info_queue.push_back(e);
    const CDB_ATOM_TYPE atom_type = node->get_atom_type();
    RUVE_ENV* env = m_fsyn_api ? m_fsyn_api->get_ruve_env() : nullptr;

    // Inputs, in terminal order.
    for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
        if (!iterm) continue;
        // m_input_port_type and m_connection_array run in parallel: each input adds one element to
        // both, and the latch words at the end do the same. Pushing to just one of them would
        // shift every later pair.
        e->m_input_port_type.push_back(map_input_port_type_to_integer(iterm->get_any_usage_as(), atom_type));
        // A connected input without a source is tied to a constant. The constant is a 1 that
        // inversion turns into 0, hence GND for an inverted input and VCC otherwise.
        const bool tied = iterm->is_connected() && !iterm->get_source();
        if (!iterm->is_connected()) {
            e->m_connection_array.push_back("DISCONNECT");
        } else if (CDB_ATOM_OTERM* source = iterm->get_source()) {
            CDB_ATOM_NODE* source_node = source->get_my_node();
            if (!belvick_rules || !source_node)
                ;  // the dorrel recursion describes the drivers itself
            else if (is_gnd_node(source_node) || is_vcc_node(source_node))
                log_store_node_info(source_node);
            else if (CUT_CLKBUF_UTIL::is_pure_clkbuf(source_node))
                confirm_clkbuf(source_node);
            e->m_connection_array.push_back(get_boundary_port_name_or_oterm_name(iterm));
        } else {
            e->m_connection_array.push_back(iterm->is_inverted() ? "GND" : "VCC");
        }
        const DB_DELAY_CHAIN_TYPE chain = DB_PAD_TO_CORE;
        const bool has_properties = iterm->is_inverted() || iterm->get_global_type() != 0 ||
                                    iterm->is_connected_to_delay_chain(chain) || iterm->use_delay_chain(chain) ||
                                    iterm->has_user_delay_chain(chain);
        // Properties are recorded when at least one differs from its default. Under the dorrel
        // rules a tied input is left out; its inversion is already told by the word GND.
        if (has_properties && (belvick_rules || !tied))
            log_set_iterm_properties(iterm, iterm->is_inverted(),
                                     CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM(iterm->get_global_type()), chain,
                                     iterm->is_connected_to_delay_chain(chain), iterm->use_delay_chain(chain),
                                     iterm->get_delay_chain_index(chain), iterm->has_user_delay_chain(chain));
        if (m_fsyn_api && m_fsyn_api->get_boundary_port_id(iterm) != -1)
            log_set_boundary_port_id(iterm, m_fsyn_api->get_boundary_port_id(iterm));
    }

    // Outputs: those with fanout, and those the boundary-port manager knows.
    BPM_BOUNDARY_PORT_MANAGER* bpm = nullptr;
    if (!env)
        ruve_report_internal_error("m_ruve_env", file, __LINE__);
    else
        bpm = env->get_boundary_port_manager();
    for (CDB_ATOM_OTERM* oterm : node->get_output_terms()) {
        if (!oterm) continue;
        // An output without fanout still counts when it has a boundary port id, because something
        // beyond this netlist's own fanouts may refer to it by that port.
        if (!oterm->has_fanout() && !(bpm && bpm->get_oterm_boundary_port_id(oterm) != -1)) continue;
        e->m_output_port_type.push_back(int(oterm->get_any_usage_as()));
        e->m_output_port_name.push_back(short_name(oterm));
    }
    // Falls back to the primary output, so that a node with no used output is still described with
    // an output name where it has one.
    if (e->m_output_port_type.empty()) {
        if (CDB_ATOM_OTERM* primary = node->get_primary_output_term()) {
            e->m_output_port_type.push_back(int(primary->get_any_usage_as()));
            e->m_output_port_name.push_back(short_name(primary));
        }
    }
    if (node->is_user_lcell()) log_set_user_lcell(node);
    e->m_lutmask = node->is_lcell_comb() && RUVE_CHECK(m_net_util) ? m_net_util->get_lutmask(node) : 0;
    if (bpm) {
        const int partition = bpm->get_atom_partition_id(node);
        if (partition >= 0) e->m_part_name = bpm->get_partition_name(partition);
    }
    // print_batch reads this flag, not the node, because the atom may be gone by the time the
    // batch is written.
    e->m_is_gnd_or_vcc = is_gnd_node(node) || is_vcc_node(node);
    if (belvick_rules) m_node_info_queue.push_back(e);

    if (type != LATCH_NODE) return;
    CDB_ATOM_LATCH_INFO* latch_info = cut_get_atom_latch_info(node);
    if (!latch_info) {
        ruve_report_internal_error("latch_info && latch_info->is_latch()", file, __LINE__);
        return;
    }
    // The latch words follow the ordinary inputs.
    const struct {
        DB_INPUT_PORT_TYPE port;
        const char* word;
    } words[] = {
        {latch_info->get_clear_port(), "CLEAR"},
        {latch_info->get_preset_port(), "PRESET"},
        {latch_info->get_enable_port(), int(latch_info->get_enable_mode()) == 1 ? "ENABLE1" : "ENABLE0"},
        {latch_info->get_feedback_port(), "FEEDBACK"},
    };
    for (const auto& w : words) {
        // The maximum port type means the latch has no such input. The roles come on top of the
        // ordinary list: a feedback input of port type 14 is already listed as code 3 with its
        // source and appears here again as code 3 with FEEDBACK.
        if (w.port == DB_MAX_INPUT_PORT_TYPE) continue;
        e->m_input_port_type.push_back(map_input_port_type_to_integer(w.port, atom_type));
        e->m_connection_array.push_back(w.word);
    }
}

void RUVE_LOG::confirm_clkbuf_entry(CDB_ATOM_NODE* node, CDB_ATOM_TYPE clkbuf_type, const char* type_condition,
                                    const char* file) {
    if (!RUVE_CHECK(node)) return;
    if (node->get_atom_type() != clkbuf_type) ruve_report_internal_error(type_condition, file, __LINE__);
    // The first description wins here, whereas record_node_info_entry replaces an earlier one. A
    // clock buffer that feeds many atoms is thus confirmed once per batch.
    if (m_node_info_map.count(node->get_id())) return;
    auto* e = make_entry<LOGDB_FSYN_LOG_ENTRY_CONFIRM_CLKBUF>(node);
    const auto source_name = [&](DB_INPUT_PORT_TYPE port) {
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port);
        return iterm && iterm->is_connected() && iterm->get_source() ? get_boundary_port_name_or_oterm_name(iterm)
                                                                      : std::string();
    };
    e->m_clock_source = source_name(DB_INPUT_PORT_TYPE(68));
    e->m_second_source = source_name(DB_INPUT_PORT_TYPE(7));
    e->m_output_name = short_name(node->get_output_term_by_type(DB_OUTPUT_PORT_TYPE(21)));
    e->m_clock_type = int(CUT_CLKBUF_UTIL::get_clock_type(node));
    // Clock buffers share the map and queue of the node descriptions, which is why print_batch
    // accepts two entry types in its first step. The map owns the entry and the queue gives its
    // place in the output.
    m_node_info_map[node->get_id()] = e;
    m_node_info_queue.push_back(e);
}

// ---------------------------------------------------------------------------
// Port codes
// ---------------------------------------------------------------------------

int RUVE_LOG::map_input_port_type_to_integer(DB_INPUT_PORT_TYPE port, CDB_ATOM_TYPE atom) {
    // The result is the position in the group's table, or -1 after a report. connection_slot
    // passes it on as an array index, so callers test for a negative value first.
    int code = -1;
    switch (atom_group(atom)) {
        case GROUP_LCELL:
            code = find_code(LCELL_PORTS, port);
            if (code < 0) RUVE_INTERNAL_ERROR("Unrecgonized input port type");
            return code;
        case GROUP_FF: code = find_code(FF_PORTS, port); break;
        case GROUP_IO: code = find_code(IO_PORTS, port); break;
        default: RUVE_INTERNAL_ERROR("Unrecognized node type"); return -1;
    }
    if (code < 0) RUVE_INTERNAL_ERROR("Unrecognized input port type");
    return code;
}

// The inverse of the code lookup, without reports: register code 3 gives port type 29, and a code
// outside the table or an atom type without one gives the maximum port type.
DB_INPUT_PORT_TYPE RUVE_LOG::port_type_of_code(int code, CDB_ATOM_TYPE atom) {
    const int* table = nullptr;
    int size = 0;
    switch (atom_group(atom)) {
        case GROUP_LCELL: table = LCELL_PORTS, size = int(std::size(LCELL_PORTS)); break;
        case GROUP_FF: table = FF_PORTS, size = int(std::size(FF_PORTS)); break;
        case GROUP_IO: table = IO_PORTS, size = int(std::size(IO_PORTS)); break;
        default: return DB_MAX_INPUT_PORT_TYPE;
    }
    return code >= 0 && code < size ? DB_INPUT_PORT_TYPE(table[code]) : DB_MAX_INPUT_PORT_TYPE;
}

DB_INPUT_PORT_TYPE RUVE_LOG::map_integer_to_input_port_type(int code, CDB_ATOM_TYPE atom) {
    if (atom_group(atom) == GROUP_NONE) {
        RUVE_INTERNAL_ERROR("Unrecognized node type");
        return DB_MAX_INPUT_PORT_TYPE;
    }
    // Adds reports to the quiet lookup; an unknown atom type was handled above, so the maximum
    // value here means a code outside the table.
    const DB_INPUT_PORT_TYPE port = port_type_of_code(code, atom);
    if (port == DB_MAX_INPUT_PORT_TYPE) RUVE_INTERNAL_ERROR("This input type not currently supported by the log");
    return port;
}

// Numbers a latch input by its role instead of its port type: 0 clear, 1 preset, 2 enable, 3
// feedback and 4 for anything else. A null terminal or missing latch information also gives 4.
int RUVE_LOG::map_input_port_type_to_integer_for_latches(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm)) return 4;
    CDB_ATOM_NODE* node = iterm->get_my_node();
    if (!(node && m_net_util && m_net_util->is_latch(node)))
        RUVE_INTERNAL_ERROR("node && m_net_util->is_latch(node)");
    CDB_ATOM_LATCH_INFO* info = node ? cut_get_atom_latch_info(node) : nullptr;
    if (!info) return 4;
    const DB_INPUT_PORT_TYPE usage = iterm->get_any_usage_as();
    const DB_INPUT_PORT_TYPE ports[] = {info->get_clear_port(), info->get_preset_port(), info->get_enable_port(),
                                        info->get_feedback_port()};
    for (int i = 0; i < 4; ++i)
        if (usage == ports[i]) return i;
    return 4;
}

DB_INPUT_PORT_TYPE RUVE_LOG::map_integer_to_input_port_type_for_latches(int code, CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return DB_MAX_INPUT_PORT_TYPE;
    if (!(m_net_util && m_net_util->is_latch(node))) RUVE_INTERNAL_ERROR("m_net_util->is_latch(node)");
    CDB_ATOM_LATCH_INFO* info = cut_get_atom_latch_info(node);
    const DB_INPUT_PORT_TYPE none = DB_MAX_INPUT_PORT_TYPE;
    const DB_INPUT_PORT_TYPE ports[] = {info ? info->get_clear_port() : none, info ? info->get_preset_port() : none,
                                        info ? info->get_enable_port() : none,
                                        info ? info->get_feedback_port() : none};
    // Codes 0 to 3 give the port of that role, which is the maximum port type when the latch has
    // no such input.
    if (code >= 0 && code < 4) return ports[code];
    if (code != 4) {
        RUVE_INTERNAL_ERROR("Illegal port type for latch");
        return none;
    }
    // The one input that is none of the four.
    DB_INPUT_PORT_TYPE found = none;
    int count = 0;
    for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
        if (!iterm) continue;
        const DB_INPUT_PORT_TYPE usage = iterm->get_any_usage_as();
        if (usage == ports[0] || usage == ports[1] || usage == ports[2] || usage == ports[3]) continue;
        found = usage;
        ++count;
    }
    // Code 4 can be turned back only when exactly one input is left over. With enable on port type
    // 12, feedback on 13 and one more input on 11, the loop skips the first two and returns 11;
    // with no or several inputs left, the answer would be ambiguous and is the maximum port type.
    return count == 1 ? found : none;
}

// ---------------------------------------------------------------------------
// Node and terminal flag recorders
// ---------------------------------------------------------------------------

// An entry about an input term: "after" rows store the node's information
// once the entry has its log id.
#define RUVE_LOG_ITERM_ENTRY(KIND, iterm)                                         \
    if (!RUVE_CHECK(iterm)) return;                                                \
    CDB_ATOM_NODE* node = (iterm)->get_my_node();                                  \
    auto* e = make_entry<LOGDB_FSYN_LOG_ENTRY_##KIND>(node);                       \
    log_store_node_info(node);                                                     \
    e->m_port_type = int((iterm)->get_any_usage_as());                             \
    e->m_port_index = (iterm)->get_unordered_index();                              \
    m_edit_queue.push_back(e)

// The macro shared by these recorders takes the port type and index from the terminal as it is
// now. Because the entry is made before the node is described, its log id is the lower one.
void RUVE_LOG::log_set_invert(CDB_ATOM_ITERM* iterm) { RUVE_LOG_ITERM_ENTRY(SET_INVERT, iterm); }
void RUVE_LOG::log_clear_invert(CDB_ATOM_ITERM* iterm) { RUVE_LOG_ITERM_ENTRY(CLEAR_INVERT, iterm); }
void RUVE_LOG::log_clear_global(CDB_ATOM_ITERM* iterm) { RUVE_LOG_ITERM_ENTRY(CLEAR_GLOBAL, iterm); }
void RUVE_LOG::log_disconnect_boundary_port_id(CDB_ATOM_ITERM* iterm) {
    RUVE_LOG_ITERM_ENTRY(DISCONNECT_BOUNDARY_PORT_ID, iterm);
}

void RUVE_LOG::log_set_global(CDB_ATOM_ITERM* iterm, CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM global_type) {
    RUVE_LOG_ITERM_ENTRY(SET_GLOBAL, iterm);
    e->m_global_type = int(global_type);
}

void RUVE_LOG::log_set_usage_as(CDB_ATOM_ITERM* iterm, DB_INPUT_PORT_TYPE port) {
    RUVE_LOG_ITERM_ENTRY(SET_USAGE_AS, iterm);
    e->m_new_port_type = int(port);
}

void RUVE_LOG::log_clear_usage_as(CDB_ATOM_ITERM* iterm, DB_INPUT_PORT_TYPE port) {
    RUVE_LOG_ITERM_ENTRY(CLEAR_USAGE_AS, iterm);
    e->m_port_type = int(port);  // the type given, not the current usage
}

void RUVE_LOG::log_reset_delay_chain(CDB_ATOM_ITERM* iterm, DB_DELAY_CHAIN_TYPE chain) {
    RUVE_LOG_ITERM_ENTRY(RESET_DELAY_CHAIN, iterm);
    e->m_chain_type = int(chain);
}

void RUVE_LOG::log_set_connected_to_delay_chain(CDB_ATOM_ITERM* iterm, DB_DELAY_CHAIN_TYPE chain, bool on) {
    RUVE_LOG_ITERM_ENTRY(SET_CONNECTED_TO_DELAY_CHAIN, iterm);
    e->m_chain_type = int(chain);
    e->m_value = on;
}

void RUVE_LOG::log_set_delay_chain_index(CDB_ATOM_ITERM* iterm, DB_DELAY_CHAIN_TYPE chain, int value) {
    RUVE_LOG_ITERM_ENTRY(SET_DELAY_CHAIN_INDEX, iterm);
    e->m_chain_type = int(chain);
    e->m_value = value;
}

void RUVE_LOG::log_set_user_delay_chain(CDB_ATOM_ITERM* iterm, DB_DELAY_CHAIN_TYPE chain, bool on) {
    RUVE_LOG_ITERM_ENTRY(SET_USER_DELAY_CHAIN, iterm);
    e->m_chain_type = int(chain);
    e->m_value = on;
}

void RUVE_LOG::log_set_iterm_properties(CDB_ATOM_ITERM* iterm, bool invert, CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM global_type,
                                        DB_DELAY_CHAIN_TYPE chain, bool connected, bool use_index, int index,
                                        bool user_chain) {
    // The entry stores no chain type, so the chain properties in it can only be understood as
    // those of this one chain.
    if (chain != DB_PAD_TO_CORE) RUVE_INTERNAL_ERROR("chain_type == ::DB_PAD_TO_CORE");
    RUVE_LOG_ITERM_ENTRY(SET_ITERM_PROPERTIES, iterm);
    e->m_invert = invert;
    e->m_global_type = int(global_type);
    e->m_connected_to_delay_chain = connected;
    e->m_use_delay_chain = use_index;
    // An index has a meaning only while the delay chain is in use; otherwise -1 is stored,
    // whatever value the caller passed.
    e->m_delay_chain_index = use_index ? index : -1;
    e->m_user_delay_chain = user_chain;
}

void RUVE_LOG::log_set_boundary_port_id(CDB_ATOM_ITERM* iterm, int id) {
    if (!id) RUVE_INTERNAL_ERROR("bpid");
    RUVE_LOG_ITERM_ENTRY(SET_BOUNDARY_PORT_ID, iterm);
    // The port goes into the log by name, not by number, in line with the atoms and outputs, whose
    // short names are stored.
    e->m_bp_name = m_fsyn_api ? m_fsyn_api->get_boundary_port_name(id) : std::string();
    if (e->m_bp_name.empty()) RUVE_INTERNAL_ERROR("bp_name != \"\"");
}
#undef RUVE_LOG_ITERM_ENTRY

// LUT masks: the node's information goes first.
static void fill_lutmask(LOGDB_FSYN_LOG_ENTRY_SET_LUTMASK* e, int kind, const CDB_LUTMASK& mask, bool flag) {
    e->m_lutmask_type = kind;
    e->m_lutmask = mask.get_value();
    e->m_flag = flag;
}

void RUVE_LOG::record_lutmask(CDB_ATOM_NODE* atom, int kind, const CDB_LUTMASK& mask, bool flag) {
    if (!RUVE_CHECK(atom)) return;
    // Here the node is described before the entry is made, so the description has the lower log
    // id, the reverse of the input-term recorders.
    log_store_node_info(atom);
    auto* e = make_entry<LOGDB_FSYN_LOG_ENTRY_SET_LUTMASK>(atom);
    fill_lutmask(e, kind, mask, flag);
    m_edit_queue.push_back(e);
}

void RUVE_LOG::log_set_lutmask(CDB_ATOM_NODE* atom, const CDB_LUTMASK& mask, bool flag) {
    record_lutmask(atom, LOGDB_FSYN_LOG_ENTRY_SET_LUTMASK::NORMAL, mask, flag);
}

void RUVE_LOG::log_set_sum_lutmask(CDB_ATOM_NODE* atom, const CDB_LUTMASK& mask, bool flag) {
    record_lutmask(atom, LOGDB_FSYN_LOG_ENTRY_SET_LUTMASK::SUM, mask, flag);
}

void RUVE_LOG::log_set_carry_lutmask(CDB_ATOM_NODE* atom, const CDB_LUTMASK& mask, bool flag) {
    record_lutmask(atom, LOGDB_FSYN_LOG_ENTRY_SET_LUTMASK::CARRY, mask, flag);
}

void RUVE_LOG::log_create_iterm(CDB_ATOM_NODE* atom, DB_INPUT_PORT_TYPE port, unsigned short index) {
    if (!RUVE_CHECK(atom)) return;
    log_store_node_info(atom);
    auto* e = make_entry<LOGDB_FSYN_LOG_ENTRY_CREATE_ITERM>(atom);
    e->m_port_type = int(port);
    e->m_port_index = index;
    m_edit_queue.push_back(e);
}

void RUVE_LOG::log_create_oterm(CDB_ATOM_NODE* atom, DB_OUTPUT_PORT_TYPE port, HDB_INSTANCE_NAME* name) {
    if (!RUVE_CHECK(atom)) return;
    log_store_node_info(atom);
    auto* e = make_entry<LOGDB_FSYN_LOG_ENTRY_CREATE_OTERM>(atom);
    e->m_oterm_name = short_name(name);
    e->m_port_type = int(port);
    m_edit_queue.push_back(e);
}

void RUVE_LOG::log_replace_input_term_by_type(CDB_ATOM_NODE* atom, CDB_ATOM_ITERM* replacement,
                                              DB_INPUT_PORT_TYPE port) {
    if (!RUVE_CHECK(atom)) return;
    log_store_node_info(atom);
    // The entry holds just a port type, so it can express the removal of the terminal but not a
    // substitute for it; the replacement must be null.
    if (replacement) RUVE_INTERNAL_ERROR("This function is not implemented unless the replacement iterm is NULL");
    auto* e = make_entry<LOGDB_FSYN_LOG_ENTRY_REPLACE_INPUT_TERM_BY_TYPE>(atom);
    e->m_port_type = int(port);
    m_edit_queue.push_back(e);
}

void RUVE_LOG::log_replace_output_term_by_type(CDB_ATOM_NODE* atom, CDB_ATOM_OTERM* replacement,
                                               DB_OUTPUT_PORT_TYPE port) {
    if (!RUVE_CHECK(atom)) return;
    if (replacement) RUVE_INTERNAL_ERROR("This function is not implemented unless the replacement iterm is NULL");
    auto* e = make_entry<LOGDB_FSYN_LOG_ENTRY_REPLACE_OUTPUT_TERM_BY_TYPE>(atom);
    e->m_port_type = int(port);
    m_edit_queue.push_back(e);
}

void RUVE_LOG::log_remove_unordered_fanout_term(CDB_ATOM_NODE* atom, DB_OUTPUT_PORT_TYPE port, unsigned short index) {
    if (!RUVE_CHECK(atom)) return;
    auto* e = make_entry<LOGDB_FSYN_LOG_ENTRY_REMOVE_UNORDERED_FANOUT_TERM>(atom);
    e->m_port_type = int(port);
    e->m_port_index = index;
    m_edit_queue.push_back(e);
}

void RUVE_LOG::log_set_instance_name(CDB_ATOM_OTERM* oterm, HDB_INSTANCE_NAME* name) {
    if (!RUVE_CHECK(oterm)) return;
    CDB_ATOM_NODE* node = oterm->get_my_node();
    auto* e = make_entry<LOGDB_FSYN_LOG_ENTRY_SET_INSTANCE_NAME>(node);
    log_store_node_info(node);
    e->m_port_type = int(oterm->get_any_usage_as());
    e->m_new_name = short_name(name);
    m_edit_queue.push_back(e);
}

void RUVE_LOG::log_set_invert_observable(CDB_ATOM_OTERM* oterm) {
    if (!RUVE_CHECK(oterm)) return;
    auto* e = make_entry<LOGDB_FSYN_LOG_ENTRY_SET_INVERT_OBSERVABLE>(oterm->get_my_node());
    e->m_port_type = int(oterm->get_any_usage_as());
    m_edit_queue.push_back(e);
}

void RUVE_LOG::log_set_user_lcell(CDB_ATOM_NODE* atom) {
    if (RUVE_CHECK(atom)) m_edit_queue.push_back(make_entry<LOGDB_FSYN_LOG_ENTRY_SET_USER_LCELL>(atom));
}

void RUVE_LOG::log_clear_atom_constraints(CDB_ATOM_NODE* atom) {
    if (RUVE_CHECK(atom)) m_edit_queue.push_back(make_entry<LOGDB_FSYN_LOG_ENTRY_CLEAR_ATOM_CONSTRAINTS>(atom));
}

void RUVE_LOG::log_copy_atom_location_constraints(CDB_ATOM_NODE* first, CDB_ATOM_NODE* second) {
    if (!RUVE_CHECK(first) || !RUVE_CHECK(second)) return;
    // The entry is filed under the first atom, and the batch filter looks at that id; the second
    // atom is stored as plain data.
    auto* e = make_entry<LOGDB_FSYN_LOG_ENTRY_COPY_ATOM_LOCATION_CONSTRAINTS>(first);
    e->m_other_node_id = second->get_id();
    e->m_other_node_name = short_name(second);
    m_edit_queue.push_back(e);
}

// MAC port settings: port type and value, no node information.
template <class E, class PORT, class VALUE>
static E* port_value_entry(CDB_ATOM_NODE* mac, PORT port, VALUE value) {
    auto* e = make_entry<E>(mac);
    e->m_port_type = int(port);
    e->m_value = value;
    return e;
}

void RUVE_LOG::log_set_input_port_clock(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, int value) {
    if (RUVE_CHECK(mac))
        m_edit_queue.push_back(port_value_entry<LOGDB_FSYN_LOG_ENTRY_SET_INPUT_PORT_CLOCK>(mac, port, value));
}
void RUVE_LOG::log_set_input_port_clear(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, int value) {
    if (RUVE_CHECK(mac))
        m_edit_queue.push_back(port_value_entry<LOGDB_FSYN_LOG_ENTRY_SET_INPUT_PORT_CLEAR>(mac, port, value));
}
void RUVE_LOG::log_set_input_port_width(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, unsigned value) {
    if (RUVE_CHECK(mac))
        m_edit_queue.push_back(port_value_entry<LOGDB_FSYN_LOG_ENTRY_SET_INPUT_PORT_WIDTH>(mac, port, value));
}
void RUVE_LOG::log_set_output_port_clock(CDB_ATOM_NODE* mac, DB_OUTPUT_PORT_TYPE port, int value) {
    if (RUVE_CHECK(mac))
        m_edit_queue.push_back(port_value_entry<LOGDB_FSYN_LOG_ENTRY_SET_OUTPUT_PORT_CLOCK>(mac, port, value));
}
void RUVE_LOG::log_set_output_port_clear(CDB_ATOM_NODE* mac, DB_OUTPUT_PORT_TYPE port, int value) {
    if (RUVE_CHECK(mac))
        m_edit_queue.push_back(port_value_entry<LOGDB_FSYN_LOG_ENTRY_SET_OUTPUT_PORT_CLEAR>(mac, port, value));
}

void RUVE_LOG::log_copy_oterm_timing_assignments(HDB_INSTANCE_NAME* from, HDB_INSTANCE_NAME* to) {
    // A copy with a missing name cannot be replayed: nothing is recorded.
    if (!from) RUVE_INTERNAL_ERROR("source_oterm");
    if (!to) RUVE_INTERNAL_ERROR("new_oterm");
    if (!from || !to) return;
    // Made without a node, so its id is -1 and the batch filter never drops it; what it refers to
    // are the two names.
    auto* e = make_entry<LOGDB_FSYN_LOG_ENTRY_COPY_OTERM_TIMING_ASSIGNMENTS>(nullptr);
    e->m_node_name = short_name(from);
    e->m_source_name = e->m_node_name;
    e->m_new_name = short_name(to);
    m_edit_queue.push_back(e);
}

void RUVE_LOG::log_move_boundary_port_id(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to) {
    if (!RUVE_CHECK(from) || !RUVE_CHECK(to)) return;
    auto* e = make_entry<LOGDB_FSYN_LOG_ENTRY_MOVE_BOUNDARY_PORT_ID>(from->get_my_node());
    // Both ends are described, since the entry names an output on each of them, although it is
    // filed under the source's atom.
    log_store_node_info(from->get_my_node());
    log_store_node_info(to->get_my_node());
    e->m_source_oterm_name = short_name(from);
    e->m_dest_oterm_name = short_name(to);
    m_edit_queue.push_back(e);
}

void RUVE_LOG::log_ignore_partition_bp_info(int partition) {
    auto* e = make_entry<LOGDB_FSYN_LOG_ENTRY_IGNORE_PARTITION_BP_INFO>(nullptr);
    e->m_part_name = m_fsyn_api ? m_fsyn_api->get_partition_name(partition) : std::string();
    e->m_node_name = e->m_part_name;
    // Partition entries have a queue of their own, because print_batch writes them without the
    // filter for deleted atoms and places them before or after the connections as the family asks.
    m_partition_queue.push_back(e);
}

void RUVE_LOG::log_set_bit(CDB_ATOM_NODE*, CDB_ATOM_BITS_ENUM) {
    RUVE_INTERNAL_ERROR("This function is not yet implemented and should never have to be logged");
}

void RUVE_LOG::log_clear_bit(CDB_ATOM_NODE*, CDB_ATOM_BITS_ENUM) {
    RUVE_INTERNAL_ERROR("This function is not yet implemented and should never have to be logged");
}

// ---------------------------------------------------------------------------
// Structural recorders
// ---------------------------------------------------------------------------

void RUVE_LOG::log_insert_atom(CDB_ATOM_NODE* new_atom, CDB_ATOM_NODE* from_atom, bool is_duplicate) {
    if (!RUVE_CHECK(new_atom)) return;
    auto* e = make_entry<LOGDB_FSYN_LOG_ENTRY_INSERT_ATOM>(new_atom);
    e->m_flag = is_duplicate;
    e->m_is_comb = new_atom->is_lcell_comb();
    if (from_atom) {
        // The reference should name an atom from before the batch. If B was copied from A with
        // output a, B's reference is a; if C is then copied from B, C takes over B's reference and
        // gets a as well, not a name that the batch itself creates.
        auto ref = m_insert_map.find(from_atom->get_id());
        if (ref != m_insert_map.end())
            e->m_ref_name = static_cast<LOGDB_FSYN_LOG_ENTRY_INSERT_ATOM*>(ref->second)->m_ref_name;
        else
            e->m_ref_name = short_name(from_atom->get_primary_output_term());
    }
    // An atom has at most one insert entry; a repeated call replaces the old one and deletes it.
    auto old = m_insert_map.find(new_atom->get_id());
    if (old != m_insert_map.end()) {
        delete old->second;
        m_insert_map.erase(old);
    }
    m_insert_map[new_atom->get_id()] = e;
}

void RUVE_LOG::log_delete_atom(CDB_ATOM_NODE* atom) {
    if (!RUVE_CHECK(atom)) return;
    auto* e = make_entry<LOGDB_FSYN_LOG_ENTRY_DELETE_ATOM>(nullptr);
    // An atom leaves the netlist only after its fanouts have moved away.
    for (CDB_ATOM_OTERM* oterm : atom->get_output_terms()) {
        // The output names are taken now, because the batch is written after the atom has left the
        // netlist. The call therefore has to come before the atom is destroyed.
        if (!oterm) continue;
        if (oterm->has_fanout()) RUVE_INTERNAL_ERROR("!oterm->has_fanout()");
        e->m_output_names.push_back(short_name(oterm));
    }
    e->m_node_id = atom->get_id();
    e->m_node_name = short_name(atom);
    // Insertion and deletion in one batch cancel out: the insert entry is destroyed and the flag
    // tells print_batch to keep the deletion out of the file as well.
    auto inserted = m_insert_map.find(atom->get_id());
    if (inserted != m_insert_map.end()) {
        delete inserted->second;
        m_insert_map.erase(inserted);
        e->m_inserted_here = true;
    }
    auto old = m_delete_map.find(atom->get_id());
    if (old != m_delete_map.end()) delete old->second;
    m_delete_map[atom->get_id()] = e;
}

// Describes the copy terminal by terminal from its present state, so the copy must already be
// wired when this is called. The original atom and the other arguments play no part.
void RUVE_LOG::log_duplicate_oterm(CDB_ATOM_NODE*, CDB_ATOM_NODE* copy, DB_OUTPUT_PORT_TYPE, HDB_INSTANCE_NAME*) {
    // Without a copy there is nothing to rebuild.
    if (!copy) return;
    for (CDB_ATOM_ITERM* term : copy->get_input_terms()) {
        if (!term) continue;
        const DB_INPUT_PORT_TYPE usage = term->get_any_usage_as();
        log_create_iterm(copy, usage, 0);
        // A terminal can serve as port types 29 and 0 at once, but the create entry carries one
        // type. Whichever of the two it was created with, the other is added as a separate usage.
        if (usage == DB_INPUT_PORT_TYPE(29) && term->is_used_as(DB_INPUT_PORT_TYPE(0)))
            log_set_usage_as(term, DB_INPUT_PORT_TYPE(0));
        else if (usage == DB_INPUT_PORT_TYPE(0) && term->is_used_as(DB_INPUT_PORT_TYPE(29)))
            log_set_usage_as(term, DB_INPUT_PORT_TYPE(29));
        if (term->is_connected()) {
            // A connected terminal without a source is tied to a constant; the pseudo source is
            // chosen by inversion, with the same rule as in the node description.
            if (term->get_source()) {
                log_add_connection(term->get_source(), term);
            } else {
                log_store_node_info(copy);
                log_add_connection(term->is_inverted() ? RUVE_CDB_INTERFACE::gnd_pseudo_source()
                                                       : RUVE_CDB_INTERFACE::vcc_pseudo_source(),
                                   term);
            }
        }
        const DB_DELAY_CHAIN_TYPE chain = DB_PAD_TO_CORE;
        // Written for each input even when all values are defaults, unlike in the node
        // description, which leaves such inputs out.
        log_set_iterm_properties(term, term->is_inverted(), CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM(term->get_global_type()),
                                 chain, term->is_connected_to_delay_chain(chain), term->use_delay_chain(chain),
                                 term->get_delay_chain_index(chain), term->has_user_delay_chain(chain));
        const int bpid = m_fsyn_api ? m_fsyn_api->get_boundary_port_id(term) : -1;
        if (bpid != -1) log_set_boundary_port_id(term, bpid);
    }
    for (CDB_ATOM_OTERM* oterm : copy->get_output_terms()) {
        if (!oterm) continue;
        log_create_oterm(copy, oterm->get_port_type(), oterm->get_instance_name());
        if (oterm->is_invert_observable()) log_set_invert_observable(oterm);
    }
    if (copy->is_lcell_comb()) {
        log_store_node_info(copy);
        auto* e = make_entry<LOGDB_FSYN_LOG_ENTRY_SET_LUTMASK>(copy);
        const uint64_t mask = RUVE_CHECK(m_net_util) ? m_net_util->get_lutmask(copy) : 0;
        fill_lutmask(e, LOGDB_FSYN_LOG_ENTRY_SET_LUTMASK::NORMAL, CDB_LUTMASK(6, mask), false);
        m_edit_queue.push_back(e);
    }
}

// ---------------------------------------------------------------------------
// Connection records
// ---------------------------------------------------------------------------

bool RUVE_LOG::is_dorrel_log() const {
    return m_fsyn_api && m_fsyn_api->get_base_family_code() == DEV_FAMILY_DORREL;
}

// Atoms for which this is true get an entry with a fixed slot per input that holds its latest
// state. The others get the RAM entry, a growing list of single steps.
bool RUVE_LOG::has_slot_connection_entry(CDB_ATOM_NODE* node) {
    if (atom_group(node->get_atom_type()) != GROUP_NONE) return true;
    return node->is_lcell_comb() || (m_net_util && m_net_util->is_ff(node));
}

int RUVE_LOG::connection_slot(CDB_ATOM_ITERM* iterm) {
    CDB_ATOM_NODE* node = iterm->get_my_node();
    const bool belvick = m_fsyn_api && m_fsyn_api->get_base_family_code() == DEV_FAMILY_BELVICK;
    // A belvick latch is addressed by role (0 to 4), any other atom by its port code. The replay
    // has to use the matching inverse, since the same number means different things in the two
    // schemes.
    if (belvick && m_net_util && m_net_util->is_latch(node)) return map_input_port_type_to_integer_for_latches(iterm);
    return map_input_port_type_to_integer(iterm->get_any_usage_as(), node->get_atom_type());
}

LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION* RUVE_LOG::find_or_make_connection_entry(CDB_ATOM_NODE* node) {
    auto it = m_connection_map.find(node->get_id());
    // A node has one connection entry per batch. The cast gives null when the stored entry is of
    // another kind, so callers must test the result.
    if (it != m_connection_map.end()) return dynamic_cast<LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION*>(it->second);
    LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION* e = nullptr;
    switch (atom_group(node->get_atom_type())) {
        case GROUP_LCELL: e = make_entry<LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_LCELL_COMB>(node); break;
        case GROUP_FF: e = make_entry<LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_LCELL_FF>(node); break;
        case GROUP_IO: e = make_entry<LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_IO>(node); break;
        // Reached by atom types without a port-code table. Callers ask has_slot_connection_entry
        // first, so what is neither a combinational cell nor excluded there is taken for a
        // register.
        default:
            if (node->is_lcell_comb())
                e = make_entry<LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_LCELL_COMB>(node);
            else
                e = make_entry<LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_LCELL_FF>(node);
    }
    m_connection_map[node->get_id()] = e;
    return e;
}

void RUVE_LOG::log_remove_connection(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm)) return;
    CDB_ATOM_NODE* node = iterm->get_my_node();
    log_store_node_info(node);
    // The source is read from the terminal, so it is described only if this is called while the
    // connection still exists.
    if (CDB_ATOM_OTERM* source = iterm->get_source()) {
        CDB_ATOM_NODE* source_node = source->get_my_node();
        RUVE_ENV* env = m_fsyn_api ? m_fsyn_api->get_ruve_env() : nullptr;
        // A preserved driver is described in either family, and the removal of its connection also
        // records that the input's inversion is cleared.
        const bool preserved = env && source_node && env->is_node_preserved(source_node);
        if (is_dorrel_log() || preserved) log_store_node_info(source_node);
        if (preserved) log_clear_invert(iterm);
    }
    if (!has_slot_connection_entry(node)) {
        log_remove_connection_for_ram(iterm);
        return;
    }
    // An input without a slot is not recorded (after the map's report).
    const int slot = connection_slot(iterm);
    LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION* e = slot < 0 ? nullptr : find_or_make_connection_entry(node);
    if (!e || slot >= int(e->m_connection_array.size())) return;
    // Overwrites what the slot held, so a source added and removed within one batch ends as a
    // plain disconnect.
    e->m_connection_array[size_t(slot)] = "DISCONNECT";
}

void RUVE_LOG::log_add_connection(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm) || !RUVE_CHECK(source)) return;
    CDB_ATOM_NODE* node = iterm->get_my_node();
    log_store_node_info(node);
    // Null for the two constants, which have no driver cell to describe; the tests of source_node
    // below depend on this.
    CDB_ATOM_NODE* source_node = is_real_source(source) ? source->get_my_node() : nullptr;
    if (is_dorrel_log() && source_node) log_store_node_info(source_node);
    if (!has_slot_connection_entry(node)) {
        log_add_connection_for_ram(source, iterm);
        return;
    }
    const int slot = connection_slot(iterm);
    LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION* e = slot < 0 ? nullptr : find_or_make_connection_entry(node);
    if (!e || slot >= int(e->m_connection_array.size())) return;
    // The slot keeps the final state, not the history: moving an input from x to y first writes
    // DISCONNECT and then y, and the log shows y alone. An input that already received a source in
    // this batch must go through log_remove_connection before it gets another.
    std::string& value = e->m_connection_array[size_t(slot)];
    if (value != "DISCONNECT" && value != "UNCHANGED")
        RUVE_INTERNAL_ERROR(
            "log_entry->m_connection_array[port_index] == \"DISCONNECT\" || "
            "log_entry->m_connection_array[port_index] == \"UNCHANGED\"");
    if (is_gnd_source(source)) {
        value = "GND";
    } else if (is_vcc_source(source)) {
        value = "VCC";
    } else if (source_node && (is_gnd_node(source_node) || is_vcc_node(source_node))) {
        log_store_node_info(source_node);
        value = short_name(source);
    } else {
        value = short_name(source);
        // A pure clock buffer is confirmed in the node-information part, which print_batch writes
        // ahead of the connections that name it.
        if (source_node && CUT_CLKBUF_UTIL::is_pure_clkbuf(source_node)) confirm_clkbuf(source_node);
    }
}

void RUVE_LOG::log_remove_connection_for_ram(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm)) return;
    CDB_ATOM_NODE* node = iterm->get_my_node();
    auto it = m_connection_map.find(node->get_id());
    LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM* e =
        it != m_connection_map.end() ? dynamic_cast<LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM*>(it->second)
                                     : nullptr;
    if (!e) {
        if (it != m_connection_map.end()) return RUVE_INTERNAL_ERROR("ram_entry");
        e = make_entry<LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM>(node);
        m_connection_map[node->get_id()] = e;
    }
    // Three parallel lists take one element each per step, in call order. Moving port type 5,
    // index 3, from x to y leaves two steps: DISCONNECT with 5 and 3, then y with 5 and 3.
    e->m_sources.push_back("DISCONNECT");
    e->m_port_types.push_back(int(iterm->get_any_usage_as()));
    e->m_port_indices.push_back(iterm->get_unordered_index());
}

void RUVE_LOG::log_add_connection_for_ram(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm) || !RUVE_CHECK(source)) return;
    CDB_ATOM_NODE* node = iterm->get_my_node();
    const int type = node->get_atom_type();
    if (type == CDB_ATOM_BLV_LCELL_COMB_ENUM || type == CDB_ATOM_BLV_LCELL_FF_ENUM || type == CDB_ATOM_BLV_IO_ENUM)
        RUVE_INTERNAL_ERROR(
            "dest_node_type != CDB_ATOM_BLV_LCELL_COMB_ENUM && dest_node_type != CDB_ATOM_BLV_LCELL_FF_ENUM && "
            "dest_node_type != CDB_ATOM_BLV_IO_ENUM");
    auto it = m_connection_map.find(node->get_id());
    LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM* e =
        it != m_connection_map.end() ? dynamic_cast<LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM*>(it->second)
                                     : nullptr;
    if (!e) {
        if (it != m_connection_map.end()) return RUVE_INTERNAL_ERROR("ram_entry");
        e = make_entry<LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM>(node);
        m_connection_map[node->get_id()] = e;
    }
    if (is_gnd_source(source)) {
        e->m_sources.push_back("GND");
    } else if (is_vcc_source(source)) {
        e->m_sources.push_back("VCC");
    } else {
        const DB_DELAY_CHAIN_TYPE chain = DB_PAD_TO_CORE;
        // For a real source the input's properties are recorded along with the connection; the two
        // constants need none here.
        log_set_iterm_properties(iterm, iterm->is_inverted(), CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM(iterm->get_global_type()),
                                 chain, iterm->is_connected_to_delay_chain(chain), iterm->use_delay_chain(chain),
                                 iterm->get_delay_chain_index(chain), iterm->has_user_delay_chain(chain));
        e->m_sources.push_back(short_name(source));
        CDB_ATOM_NODE* source_node = source->get_my_node();
        if (source_node && CUT_CLKBUF_UTIL::is_pure_clkbuf(source_node)) confirm_clkbuf(source_node);
    }
    e->m_port_types.push_back(int(iterm->get_any_usage_as()));
    e->m_port_indices.push_back(iterm->get_unordered_index());
}

void RUVE_LOG::log_set_gnd(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm)) return;
    log_store_node_info(iterm->get_my_node());
    log_add_connection(RUVE_CDB_INTERFACE::gnd_pseudo_source(), iterm);
}

void RUVE_LOG::log_set_vcc(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm)) return;
    log_store_node_info(iterm->get_my_node());
    log_add_connection(RUVE_CDB_INTERFACE::vcc_pseudo_source(), iterm);
}

void RUVE_LOG::log_set_logical_gnd(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm)) return;
    CDB_ATOM_NODE* node = iterm->get_my_node();
    log_store_node_info(node);
    // The polarity tells whether the LUT sees the input as it is or inverted. With a false
    // polarity, a logical 0 is reached by tying the pin to VCC.
    const bool polarity = node->get_lut_input_polarity(iterm->get_any_usage_as());
    log_add_connection(polarity ? RUVE_CDB_INTERFACE::gnd_pseudo_source() : RUVE_CDB_INTERFACE::vcc_pseudo_source(),
                       iterm);
}

void RUVE_LOG::log_set_logical_vcc(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm)) return;
    CDB_ATOM_NODE* node = iterm->get_my_node();
    log_store_node_info(node);
    // The mirror of log_set_logical_gnd: true polarity ties the pin to VCC, false polarity to GND.
    const bool polarity = node->get_lut_input_polarity(iterm->get_any_usage_as());
    log_add_connection(polarity ? RUVE_CDB_INTERFACE::vcc_pseudo_source() : RUVE_CDB_INTERFACE::gnd_pseudo_source(),
                       iterm);
}

void RUVE_LOG::log_adopt_fanouts(CDB_ATOM_OTERM* new_source, CDB_ATOM_OTERM* old_source, bool invert) {
    if (invert) RUVE_INTERNAL_ERROR("invert == false");
    if (!RUVE_CHECK(old_source)) return;
    // Nothing is moved here, only recorded, so the call must come while the fanouts still hang on
    // the old source. Each input is removed before it is added, which keeps the slot rule of
    // log_add_connection.
    for (CDB_ATOM_ITERM* fanout : old_source->get_fanouts()) {
        log_remove_connection(fanout);
        log_add_connection(new_source, fanout);
    }
}

// ---------------------------------------------------------------------------
// Support of the family recorders
// ---------------------------------------------------------------------------

std::string RUVE_LOG::get_boundary_port_name_or_oterm_name(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm)) return std::string();
    RUVE_ENV* env = m_fsyn_api ? m_fsyn_api->get_ruve_env() : nullptr;
    if (!env) {
        RUVE_INTERNAL_ERROR("m_ruve_env");
    } else if (env->get_boundary_port_manager()) {
        const int bpid = m_fsyn_api->get_boundary_port_id(iterm);
        // The boundary port's name takes precedence over the source's. A missing manager, a
        // negative id or an empty name all lead to the source's name, which is empty when there is
        // no source.
        if (bpid >= 0) {
            std::string name = m_fsyn_api->get_boundary_port_name(bpid);
            if (!name.empty()) return name;
        }
    }
    return short_name(iterm->get_source());
}

CDB_ATOM_NODE* RUVE_LOG::prev_node_in_chain(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return nullptr;
    }
    CDB_ATOM_ITERM* in = node->get_input_term_by_type(DB_INPUT_PORT_TYPE(2), 0);
    // The second port type is tried when the first is absent or unconnected. An input tied to a
    // constant has no source atom, so the chain ends there and the result is null.
    if (!in || !RUVE_NET_UTIL::is_connected(in)) in = node->get_input_term_by_type(DB_INPUT_PORT_TYPE(269), 0);
    if (!in || !RUVE_NET_UTIL::is_connected(in) || !in->get_source()) return nullptr;
    return in->get_source()->get_my_node();
}

CDB_ATOM_NODE* RUVE_LOG::next_node_in_chain(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return nullptr;
    }
    CDB_ATOM_OTERM* out = node->get_output_term_by_type(DB_OUTPUT_PORT_TYPE(0));
    if (!out || !out->has_fanout()) out = node->get_output_term_by_type(DB_OUTPUT_PORT_TYPE(251));
    if (!out || !out->has_fanout()) return nullptr;
    // Follows the first fanout alone, so the walk assumes that a chain output leads to a single
    // next cell.
    CDB_ATOM_ITERM* carry_in_iterm = out->get_first_fanout();
    if (!RUVE_NET_UTIL::is_connected(carry_in_iterm)) RUVE_INTERNAL_ERROR("net_util->is_connected(carry_in_iterm)");
    return carry_in_iterm->get_my_node();
}

CDB_ATOM_NODE* RUVE_LOG::start_of_carry_chain(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return nullptr;
    }
    // A chain is a simple path; the step limit guards against a damaged loop.
    std::set<int> seen;
    CDB_ATOM_NODE* current = node;
    while (CDB_ATOM_NODE* prev = prev_node_in_chain(current)) {
        // Null here means that the chain runs back into a high-speed adder. A node without a
        // predecessor is its own start and is returned, so callers can tell the two cases apart.
        if (prev->is_lcell_hsadder()) return nullptr;
        // In a loop where A follows B and B follows A, starting at A visits B and then A; the next
        // step finds B already seen, and A is returned.
        if (!seen.insert(prev->get_id()).second) break;
        current = prev;
    }
    return current;
}

// The tests common to both constant-node checks.
static bool is_original_unchained_lut(CDB_ATOM_NODE* node, const RUVE_LOG& log) {
    // New atoms are refused even if they compute a constant. The loops below also refuse a cell
    // with one of the listed outputs or inputs connected, so a constant cell inside a chain is not
    // reported as one.
    if (!node->is_lcell_comb() || log.is_new_node_id(node->get_id())) return false;
    for (int port : {7, 0, 251})
        if (RUVE_NET_UTIL::is_connected(node, DB_OUTPUT_PORT_TYPE(port))) return false;
    for (int port : {2, 269})
        if (RUVE_NET_UTIL::is_connected(node, DB_INPUT_PORT_TYPE(port))) return false;
    return true;
}

bool RUVE_LOG::is_gnd_node(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    return is_original_unchained_lut(node, *this) &&
           CUT_LCELL_UTIL::oterm_is_comb_gnd(node->get_output_term_by_type(DB_OUTPUT_PORT_TYPE(8)));
}

bool RUVE_LOG::is_vcc_node(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    // Stricter than an all-ones mask: a LUT that yields 1 but still has a connected input does not
    // count. Without a net utility, 6 inputs are checked and the mask test then reports and fails.
    if (!is_original_unchained_lut(node, *this)) return false;
    const int inputs = m_net_util ? m_net_util->get_max_lut_inputs() : 6;
    for (int i = 0; i < inputs; ++i)
        if (RUVE_NET_UTIL::is_connected(node, DB_INPUT_PORT_TYPE(11 + i))) return false;
    return RUVE_CHECK(m_net_util) && m_net_util->get_lutmask(node) == ~0ULL;
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

std::string RUVE_LOG::generate_file_name() {
    std::string revision;
    if (!m_fsyn_api || !m_fsyn_api->get_ruve_env())
        RUVE_INTERNAL_ERROR("m_ruve_env");
    else
        revision = revision_name(m_fsyn_api);
    // The counter is used first and then advanced: at 7 this name gets 7 and the next one 8,
    // whichever log of the process asks. Even a name that is never written uses up its number.
    std::string name = ruve_working_file_name(RUVE_WF_LOG_PART, {std::to_string(max_file_index)}, revision);
    ++max_file_index;
    return name;
}

bool RUVE_LOG::is_virtual_io(const CDB_ATOM_NODE* node) {
    // The order matters: the bit is read only after the atom has confirmed that it is legal for
    // it.
    return node->bit_is_legal(CDB_ATOM_BIT_VIRTUAL_IO) && node->test_bit(CDB_ATOM_BIT_VIRTUAL_IO);
}

int RUVE_LOG::get_part_file_counter() { return max_file_index; }

const std::string& RUVE_LOG::get_current_file_name() const {
    // The method returns a reference, so the empty answer needs a string that outlives the call.
    static const std::string none;
    return m_log_file ? m_log_file->get_file_name() : none;
}

void RUVE_LOG::write_entry(LOGDB_FSYN_LOG_ENTRY* entry) {
    // Without an open file the entry is silently dropped; print_batch still clears the batch
    // afterwards, so it cannot be printed later.
    if (m_log_file) m_log_file->write_fsyn_log_entry(entry);
}

void RUVE_LOG::write_flow_entry(int type) {
    // Flow entries belong to no container: they are written at once and destroyed at the end of
    // this method. Id -1 and the dummy name mark that no atom is meant.
    std::unique_ptr<LOGDB_FSYN_LOG_ENTRY> e(logdb_create_entry(type));
    if (!RUVE_CHECK(e)) return;
    e->m_log_id = get_log_id();
    e->m_node_id = -1;
    e->m_node_name = "DUMMY_NAME";
    write_entry(e.get());
}

void RUVE_LOG::initialize_new_file() {
    if (!m_log_file) return;
    // Removes what is left under this name from an earlier run, so the part starts empty and its
    // first entry is the revision number.
    m_log_file->delete_file();
    write_flow_entry(LOGDB_FSYN_LOG_OPERATION_REVISION_NUMBER);
}

void RUVE_LOG::open_part_file() {
    const std::string name = generate_file_name();
    // The old file object goes first, which flushes and closes the previous part before the next
    // one begins.
    mem_delete_wrapper(m_log_file);
    m_log_file = mem_new_wrapper<LOGDB_FSYN_LOG_FILE>(__FILE__);
    m_log_file->set_file_name(name);
    if (m_fsyn_api && m_fsyn_api->is_fsyn_write_log_required()) m_log_file->init(true);
    initialize_new_file();
    m_part_file_names.push_back(name);
}

void RUVE_LOG::change_log_file() {
    if (!m_log_file) return;
    // Keeps the file object but closes the current part before giving it a new name, since the
    // name decides where later entries go.
    m_log_file->close();
    const std::string name = generate_file_name();
    m_log_file->set_file_name(name);
    initialize_new_file();
    m_part_file_names.push_back(name);
}

void RUVE_LOG::print_final_log(std::string final_name) {
    LOGDB_FSYN_LOG_FILE final_log_file;
    final_log_file.init(true);
    final_log_file.set_file_name(final_name);
    // A log without an API has no compile to share the final log with: every
    // call starts it afresh.
    if (!m_fsyn_api || !m_fsyn_api->is_final_log_started()) {
        final_log_file.delete_file();
        // A missing mapping-stage log leaves the final log without that part.
        const std::string revision = revision_name(m_fsyn_api);
        final_log_file.append_file(ruve_working_file_name(RUVE_WF_MAP_LOG, {}, revision));
        if (m_fsyn_api) m_fsyn_api->set_final_log_started();
        // Done in the branch that starts the final log, so as long as the API keeps its flag, the
        // database gets one entry however many logs are appended.
        create_logdb_entry(final_name);
    } else if (final_log_file.file_exists() && !final_log_file.write_bytes(std::string())) {
        // Later calls append to the existing final log in place; one that
        // cannot be opened for appending is left as it is.
        RUVE_INTERNAL_ERROR("final_log_file.append_file(src_file_name)");
        m_part_file_names.clear();
        return;
    }
    // Appends the parts in the order they were opened, which is the order of the edits. A part
    // that cannot be appended is reported and the remaining ones are still tried.
    for (const std::string& src_file_name : m_part_file_names)
        if (!final_log_file.append_file(src_file_name))
            RUVE_INTERNAL_ERROR("final_log_file.append_file(src_file_name)");
    // Parts are handed over once: a later call adds only those opened since, so nothing appears
    // twice in the final log.
    m_part_file_names.clear();
}

void RUVE_LOG::create_logdb_entry(std::string final_name) {
    LOGDB_DATABASE::load_database();
    LOGDB_DATABASE* db = LOGDB_DATABASE::get_database();
    if (!RUVE_CHECK(db)) return;
    db->add_entry(LOGDB_DATABASE_ENTRY{4, {"FSYN_LOG_CREATED", final_name}});
}

// The list outlives a batch because clear_log leaves it alone. After this call no node counts as
// described any more, and descriptions can be recorded anew.
void RUVE_LOG::reset_nodes_saved_in_log() { m_saved_nodes.clear(); }
