// The change log of the dorrel family (27): construction, the snapshot copy,
// the recording slots (the recursive description of an edited node with its
// fanin and fanout scope, and the batch order of print_and_reset_log), the
// high-speed-adder replay slots, which a dorrel replay never reaches, and the
// replay slots that rebuild a belvick log's cells, connections and clock
// buffers as dorrel cells (ruve_log_dzl_replay.cpp).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "db/ruve/ruve_log.h"

class RUVE_LOG_DZL : public RUVE_LOG {
public:
    // An empty log for the API with its first part file (named after the
    // process-wide part counter, opened for writing only when the compile
    // writes a log, started with a REVISION_NUMBER entry).
    explicit RUVE_LOG_DZL(RUVE_API* api);
    // A copy holding the same pending batch and state, belonging to `api`,
    // with a part file of its own (the next part-file name).
    RUVE_LOG_DZL(RUVE_LOG_DZL& other, RUVE_API* api);
    // Destroys the batch and the file object; writes nothing.
    ~RUVE_LOG_DZL() override;

    void clear_log() override;
    // Node information (also of nodes deleted in the batch), new nodes,
    // edits, partitions, connections, deletions.
    void print_and_reset_log() override;
    void log_store_node_info(CDB_ATOM_NODE* node) override;
    void record_node_info(CDB_ATOM_NODE* node, e_FSYN_STORE_NODE_TYPE type) override;
    void confirm_clkbuf(CDB_ATOM_NODE* node) override;
    bool reproduce_set_boundary_port_id_for_hs_adder(LOGDB_FSYN_LOG_ENTRY_SET_BOUNDARY_PORT_ID* entry) override;
    bool reproduce_disconnect_boundary_port_id_for_hs_adder(
        LOGDB_FSYN_LOG_ENTRY_DISCONNECT_BOUNDARY_PORT_ID* entry) override;
    bool reproduce_set_iterm_properties_for_hs_adder(LOGDB_FSYN_LOG_ENTRY_SET_ITERM_PROPERTIES* entry) override;
    bool reproduce_clear_invert_for_hs_adder(LOGDB_FSYN_LOG_ENTRY_CLEAR_INVERT* entry) override;
    bool reproduce_set_invert_for_hs_adder(LOGDB_FSYN_LOG_ENTRY_SET_INVERT* entry) override;
    bool reproduce_replace_input_term_by_type_for_hs_adder(
        LOGDB_FSYN_LOG_ENTRY_REPLACE_INPUT_TERM_BY_TYPE* entry) override;
    bool reproduce_clear_global_for_hs_adder(LOGDB_FSYN_LOG_ENTRY_CLEAR_GLOBAL* entry) override;
    bool reproduce_set_global_for_hs_adder(LOGDB_FSYN_LOG_ENTRY_SET_GLOBAL* entry) override;
    bool reproduce_reset_delay_chain_for_hs_adder(LOGDB_FSYN_LOG_ENTRY_RESET_DELAY_CHAIN* entry) override;
    bool reproduce_set_connected_to_delay_chain_for_hs_adder(
        LOGDB_FSYN_LOG_ENTRY_SET_CONNECTED_TO_DELAY_CHAIN* entry) override;
    bool reproduce_add_remove_connection_for_hs_adder(LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM* entry) override;

    // Describes `node` (when it needs it) after its drivers, with its fanout
    // scope; always true.
    bool recursive_store_node_info(CDB_ATOM_NODE* node, e_FSYN_STORE_NODE_TYPE type, std::set<int>* visited,
                                   std::set<int>* deferred, bool through_fanin);
    // Whether `node` is an original cell not yet described; a node already
    // in the batch with another type becomes NORMAL_NODE (a high-speed
    // adder keeps its type).
    bool does_node_info_need_to_be_stored(CDB_ATOM_NODE* node, e_FSYN_STORE_NODE_TYPE type);
    // The first LUT of the netlist whose hierarchy is the design's root.
    CDB_ATOM_NODE* find_src_node_for_root_hierarchy();

    // ---- Replay of a belvick log (ruve_log_dzl_replay.cpp). ----
    // Each handler resolves every name and object its entry needs before it
    // edits the netlist; a refused entry (false) leaves the netlist and the
    // replay tables as they were before it.
    // The name tables of the netlist, with the "_cout1" key rule for the
    // second carry output of a high-speed adder.
    void build_name_id_to_oterm_map() override;
    // A logged belvick cell rebuilt as a new dorrel logic cell that takes
    // over the fanouts of the logged output names; the replaced cells and
    // the fanin cells left without fanout are deleted.
    bool reproduce_store_node_info(LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO* entry) override;
    // A logged constant cell: mapped onto the dorrel one of the same output
    // name, else built (a ground cell for mask 0, a LUT holding the mask
    // otherwise) next to the first logic cell of the root hierarchy.
    bool reproduce_store_node_info_for_gnd_or_vcc_node(LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO* entry) override;
    // A per-node connection entry: one word per input slot.
    bool reproduce_add_remove_connection(LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION* entry) override;
    // A confirmed clock buffer: found by name, matched to an existing buffer,
    // or created and queued for insertion.
    bool reproduce_confirm_clkbuf(LOGDB_FSYN_LOG_ENTRY_CONFIRM_CLKBUF* entry) override;
    // Removes dead nodes with the dorrel sweeper; the flag is not used.
    void run_netlist_sweeper(bool flag) override;
    // A named dorrel logic cell / register, not in the netlist.
    CDB_ATOM_NODE* create_new_comb_node(HDB_INSTANCE_NAME* name) override;
    CDB_ATOM_NODE* create_new_ff_node(HDB_INSTANCE_NAME* name) override;

private:
    // One output of a replayed cell taken over from an output of the
    // netlist, with what is needed to give it back.
    struct TAKEOVER {
        CDB_ATOM_OTERM* m_old;
        CDB_ATOM_OTERM* m_new;
        HDB_INSTANCE_NAME* m_old_oterm_name;  // before a high-speed adder's rename
        bool m_renamed;
        CDB_ATOM_NODE* m_old_node;
        HDB_INSTANCE_NAME* m_old_node_name;
    };
    // The replay-table and netlist changes of one stored-node entry, undone
    // in reverse order when a name of the entry does not resolve after the
    // take-over.
    struct STORE_UNDO {
        std::vector<TAKEOVER> m_takeovers;
        // (name id, value before, present before) of the output-term table
        std::vector<std::pair<unsigned, std::pair<CDB_ATOM_OTERM*, bool>>> m_oterm_map;
        // (node id, present before) of the high-speed-adder id set
        std::vector<std::pair<int, bool>> m_hs_adder_ids;
        // The id counters of atoms and output terms before the entry: what
        // the entry made is released, so the ids are free again.
        int m_next_atom_id;
        int m_next_oterm_id;
        int m_next_new_oterm_id;
    };
    void set_oterm_map_entry(unsigned id, CDB_ATOM_OTERM* oterm, STORE_UNDO* undo);
    void erase_oterm_map_entry(unsigned id, STORE_UNDO* undo);
    void set_hs_adder_id(int id, bool present, STORE_UNDO* undo);
    void undo_store_node_info(STORE_UNDO* undo, CDB_ATOM_NODE* new_cell);
    // The partition id of a logged partition name (null for an empty name);
    // false, after the internal error, for a name the partition map lacks.
    bool resolve_partition(const std::string& part_name, int* id, int** partition);
    // A logic cell to insert a new cell next to when no logged output gave
    // one: the one with the largest id below `below_id`, else the first in
    // netlist order; null when the netlist has none.
    CDB_ATOM_NODE* find_fallback_reference_node(int below_id);
    // Deletes the replaced cells that are left without fanout, and then,
    // cell by cell toward the inputs, their original combinational fanin
    // cells that are left without fanout.
    void remove_replaced_nodes(std::vector<CDB_ATOM_NODE*>* removal);
};
