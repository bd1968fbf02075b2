// The change log of the belvick family (6): construction, the snapshot copy,
// the recording slots (which original nodes are described, and the batch
// order of print_and_reset_log), and the replay slots that rebuild a log of
// the dorrel family on a belvick netlist (ruve_log_blv_replay.cpp).
//
// Every replay slot resolves all the names and objects its entry needs
// before it changes anything: a slot that refuses its entry (false) leaves
// the netlist and the replay tables as they were.
#pragma once

#include <string>

#include "db/ruve/ruve_log.h"

class RUVE_CDB_INTERFACE;

class RUVE_LOG_BLV : public RUVE_LOG {
public:
    // An empty log for the API with its first part file (named after the
    // process-wide part counter, opened for writing only when the compile
    // writes a log, started with a REVISION_NUMBER entry).
    explicit RUVE_LOG_BLV(RUVE_API* api);
    // A copy holding the same pending batch and state, belonging to `api`,
    // with a part file of its own (the next part-file name).
    RUVE_LOG_BLV(RUVE_LOG_BLV& other, RUVE_API* api);
    // Destroys the batch and the file object; writes nothing.
    ~RUVE_LOG_BLV() override;

    void clear_log() override;
    // Node information (not of nodes deleted in the batch, except constant
    // cells), new nodes, edits, connections, partitions, deletions.
    void print_and_reset_log() override;
    // Describes an original LUT and the rest of its carry chain from the head.
    void log_store_node_info(CDB_ATOM_NODE* node) override;
    void record_node_info(CDB_ATOM_NODE* node, e_FSYN_STORE_NODE_TYPE type) override;
    void confirm_clkbuf(CDB_ATOM_NODE* node) override;

    // ---- Replay of a dorrel log ----
    // Fills the name tables from the netlist: outputs with fanout, of a
    // high-speed adder, or primary; every node.
    void build_name_id_to_oterm_map() override;
    // Rebuilds the logged cell as a new belvick logic cell that takes over
    // the fanouts of the same-named outputs; replaced cells left without
    // fanout are deleted.  High-speed adders become a pair of cells.
    bool reproduce_store_node_info(LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO* entry) override;
    // A logged constant cell whose output name exists here: that cell is
    // entered under its name; false when there is none (the cell is rebuilt).
    bool reproduce_store_node_info_for_gnd_or_vcc_node(LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO* entry) override;
    // The adder as two chained cells "<name>_HS_ADDER_NODE1" and "..._NODE2".
    bool reproduce_store_node_info_for_hs_adder(LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO* entry);
    // Entries naming a rebuilt adder, applied to the matching input of the
    // matching cell of its pair.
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
    // Per-node connection entries (codes 28 to 30; 31 goes to the RAM form).
    bool reproduce_add_remove_connection(LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION* entry) override;
    bool reproduce_add_remove_connection_for_hs_adder(LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM* entry) override;
    // Maps the logged clock buffer onto an existing one of the same clock
    // type and sources, or creates and inserts it.
    bool reproduce_confirm_clkbuf(LOGDB_FSYN_LOG_ENTRY_CONFIRM_CLKBUF* entry) override;
    // Node removal first when `remove_nodes`, then constant propagation.
    void run_netlist_sweeper(bool remove_nodes) override;
    // A belvick logic cell / register named `name`, not in the netlist.
    CDB_ATOM_NODE* create_new_comb_node(HDB_INSTANCE_NAME* name) override;
    CDB_ATOM_NODE* create_new_ff_node(HDB_INSTANCE_NAME* name) override;

protected:
    // The edit wrapper (through *cdb) and the net utility exist (each missing
    // one reported).
    bool replay_tools_ready(RUVE_CDB_INTERFACE** cdb);
    // create_instance_name, with an internal error when it gives none.
    HDB_INSTANCE_NAME* create_replay_name(const std::string& name);
    // The partition of a logged partition name (none for an empty name);
    // false after an internal error for a name the replay does not know.
    bool resolve_partition(const std::string& part_name, int* partition, int** partition_ptr);
    // The input term an entry naming a rebuilt adder is about: found; passed
    // over (a port the pair does not have, reported with `unsupported`); or
    // refused (a cell of the pair or the term missing, reported).
    enum HS_TERM { HS_TERM_FOUND, HS_TERM_PASS, HS_TERM_REFUSE };
    HS_TERM find_hs_adder_term(const std::string& adder, int port, const char* unsupported, CDB_ATOM_ITERM** iterm);
    bool open_hs_adder_slot(const std::string& adder, int port_type, int port_index, const char* trace,
                            const char* unsupported, CDB_ATOM_ITERM** iterm, bool* answer);
    // The mask of a cell of the pair from its inputs 14 and 16 (the build's
    // table, or the connection entry's when `recompute`); tied inputs are
    // then cut, since the mask holds their value.
    void set_hs_adder_cell_mask(CDB_ATOM_NODE* cell, bool recompute);
    // The cell the adder's logged input port feeds and its belvick port;
    // false for a port the pair does not have.
    static bool map_hs_adder_input_port(int dorrel_port, bool* second_cell, DB_INPUT_PORT_TYPE* belvick_port);
    // The reference node when no source or replaced output gave one: the
    // logic cell with the largest id below `below_id`, else the first logic
    // cell in netlist order; null when the netlist has none.
    CDB_ATOM_NODE* find_fallback_reference_node(int below_id);
    // Drops every replay-table entry that points at the node or its outputs
    // (forget_node), then deletes it through the netlist-access layer.
    void forget_and_delete_node(CDB_ATOM_NODE* node);
};
