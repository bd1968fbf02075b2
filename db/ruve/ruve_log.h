// The change log: records every netlist edit made through the edit wrapper
// and the netlist-access layer as log entries, so that a compile for the
// migration partner family can replay them.  RUVE_LOG is the base class;
// RUVE_LOG_BLV (family 6) and RUVE_LOG_DZL (family 27) are the family logs the
// netlist-access layer creates.
//
// This file holds only what the host environment and the netlist-access layer
// need so far: the logging operations the edit wrapper calls exist as virtual
// members that record nothing yet (a test spy may override them), the part
// files (the file object, the process-wide part counter, the part-file names)
// and the net-utility reference.  The change-log subsystem completes it
// (entries, node information, replay).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "suite/cdb/cdb_lutmask.h"
#include "suite/cdb/cdb_types.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class HDB_INSTANCE_NAME;
class LOGDB_FSYN_LOG_FILE;
class RUVE_API;
class RUVE_NET_UTIL;

class RUVE_LOG {
public:
    explicit RUVE_LOG(RUVE_API* api);
    RUVE_LOG(const RUVE_LOG& other, RUVE_API* api);
    // Releases the log's entries, maps and file objects.
    virtual ~RUVE_LOG();
    RUVE_LOG& operator=(const RUVE_LOG&) = delete;

    // ---- Logging operations (called by the edit wrapper and the API). ----
    // `source` may be the pseudo-source -2 (GND) or -3 (VCC).
    virtual void log_add_connection(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* iterm);
    virtual void log_adopt_fanouts(CDB_ATOM_OTERM* new_source, CDB_ATOM_OTERM* old_source, bool invert);
    virtual void log_clear_invert(CDB_ATOM_ITERM* iterm);
    virtual void log_set_invert(CDB_ATOM_ITERM* iterm);
    virtual void log_clear_global(CDB_ATOM_ITERM* iterm);
    virtual void log_set_global(CDB_ATOM_ITERM* iterm, CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM global_type);
    virtual void log_copy_oterm_timing_assignments(HDB_INSTANCE_NAME* from, HDB_INSTANCE_NAME* to);
    virtual void log_create_iterm(CDB_ATOM_NODE* atom, DB_INPUT_PORT_TYPE port, unsigned short index);
    virtual void log_create_oterm(CDB_ATOM_NODE* atom, DB_OUTPUT_PORT_TYPE port, HDB_INSTANCE_NAME* name);
    virtual void log_delete_atom(CDB_ATOM_NODE* atom);
    virtual void log_disconnect_boundary_port_id(CDB_ATOM_ITERM* iterm);
    virtual void log_duplicate_oterm(CDB_ATOM_NODE* atom, CDB_ATOM_NODE* copy, DB_OUTPUT_PORT_TYPE port,
                                     HDB_INSTANCE_NAME* name);
    virtual void log_ignore_partition_bp_info(int partition);
    virtual void log_insert_atom(CDB_ATOM_NODE* new_atom, CDB_ATOM_NODE* from_atom, bool is_duplicate);
    virtual void log_move_boundary_port_id(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to);
    virtual void log_set_boundary_port_id(CDB_ATOM_ITERM* iterm, int id);
    virtual void log_remove_connection(CDB_ATOM_ITERM* iterm);
    virtual void log_remove_unordered_fanout_term(CDB_ATOM_NODE* atom, DB_OUTPUT_PORT_TYPE port,
                                                  unsigned short index);
    virtual void log_replace_input_term_by_type(CDB_ATOM_NODE* atom, CDB_ATOM_ITERM* replacement,
                                                DB_INPUT_PORT_TYPE port);
    virtual void log_reset_delay_chain(CDB_ATOM_ITERM* iterm, DB_DELAY_CHAIN_TYPE chain);
    virtual void log_set_connected_to_delay_chain(CDB_ATOM_ITERM* iterm, DB_DELAY_CHAIN_TYPE chain, bool on);
    virtual void log_set_delay_chain_index(CDB_ATOM_ITERM* iterm, DB_DELAY_CHAIN_TYPE chain, int value);
    virtual void log_set_user_delay_chain(CDB_ATOM_ITERM* iterm, DB_DELAY_CHAIN_TYPE chain, bool on);
    // Atom bits are never logged: both report an internal error and record nothing.
    virtual void log_set_bit(CDB_ATOM_NODE* atom, CDB_ATOM_BITS_ENUM bit);
    virtual void log_clear_bit(CDB_ATOM_NODE* atom, CDB_ATOM_BITS_ENUM bit);
    virtual void log_set_input_port_clock(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, int value);
    virtual void log_set_input_port_clear(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, int value);
    virtual void log_set_input_port_width(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, unsigned value);
    virtual void log_set_output_port_clock(CDB_ATOM_NODE* mac, DB_OUTPUT_PORT_TYPE port, int value);
    virtual void log_set_output_port_clear(CDB_ATOM_NODE* mac, DB_OUTPUT_PORT_TYPE port, int value);
    virtual void log_set_instance_name(CDB_ATOM_OTERM* oterm, HDB_INSTANCE_NAME* name);
    virtual void log_set_iterm_properties(CDB_ATOM_ITERM* iterm, bool invert,
                                          CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM global_type, DB_DELAY_CHAIN_TYPE chain,
                                          bool connected, bool use_index, int index, bool user_chain);
    virtual void log_set_logical_gnd(CDB_ATOM_ITERM* iterm);
    virtual void log_set_logical_vcc(CDB_ATOM_ITERM* iterm);
    virtual void log_set_lutmask(CDB_ATOM_NODE* atom, const CDB_LUTMASK& mask, bool flag);
    virtual void log_set_sum_lutmask(CDB_ATOM_NODE* atom, const CDB_LUTMASK& mask, bool flag);
    virtual void log_set_carry_lutmask(CDB_ATOM_NODE* atom, const CDB_LUTMASK& mask, bool flag);
    virtual void log_set_usage_as(CDB_ATOM_ITERM* iterm, DB_INPUT_PORT_TYPE port);
    virtual void log_clear_usage_as(CDB_ATOM_ITERM* iterm, DB_INPUT_PORT_TYPE port);
    // Records an atom's information once, before its first logged change.
    virtual void log_store_node_info(CDB_ATOM_NODE* atom);

    // ---- Files. ----
    // The next part-file name ("db/" + project + counter + ".kas"); advances
    // the part counter, which is shared by every log of the process and never
    // reset, so no two part files of a process get the same name.
    std::string generate_file_name();
    // Starts the current file afresh: the named file is deleted.
    void initialize_new_file();
    // Closes the current part file and continues in a new one: the file
    // object takes the next part-file name, starts afresh and the name joins
    // the part-file list.
    void change_log_file();
    // The file object of the current part file (null for a log that opened
    // none, such as a test double).
    LOGDB_FSYN_LOG_FILE* get_log_file() const { return m_log_file; }
    // The value the next generate_file_name uses.
    static int get_part_file_counter();
    // Empties the set of atoms whose information is already stored.
    void reset_nodes_saved_in_log();

    // The net utility the replay uses (handed over by the API's constructor).
    void set_net_util(RUVE_NET_UTIL* net_util) { m_net_util = net_util; }
    RUVE_NET_UTIL* get_net_util() const { return m_net_util; }
    RUVE_API* get_api() const { return m_fsyn_api; }
    std::vector<std::string>& get_part_file_names() { return m_part_file_names; }
    const std::string& get_current_file_name() const { return m_current_file_name; }

    // Process-wide log-entry id counter.
    static int m_log_id;

protected:
    // Opens a new part file (family constructors and copies): a file object
    // named after generate_file_name(), initialised for writing only when the
    // compile writes a log, started afresh, its name appended to the list.
    void open_part_file();

    RUVE_API* m_fsyn_api;
    RUVE_NET_UTIL* m_net_util;
    LOGDB_FSYN_LOG_FILE* m_log_file;  // owned; null until a part file is opened
    std::string m_current_file_name;
    std::vector<std::string> m_part_file_names;
    std::set<int> m_nodes_saved_in_log;
};
