// The change log of the dorrel family (27): construction, the snapshot copy,
// the recording slots (the recursive description of an edited node with its
// fanin and fanout scope, and the batch order of print_and_reset_log), and
// the high-speed-adder replay slots, which a dorrel replay never reaches.
#pragma once

#include <set>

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
};
