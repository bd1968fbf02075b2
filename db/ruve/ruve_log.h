// The change log: records every netlist edit made through the edit wrapper,
// the netlist-access layer and the net utilities as log entries (the suite's
// LOGDB_FSYN_LOG_ENTRY classes), collects them in batches and writes each
// batch to the current part file, so that a compile for the migration
// partner family can replay them.  RUVE_LOG is the base class; RUVE_LOG_BLV
// (family 6) and RUVE_LOG_DZL (family 27) are the family logs the
// netlist-access layer creates.
//
// A batch lives in the queues and maps below, from one clear_log to the
// next; print_and_reset_log writes it in the family's order.  The log id of
// every entry comes from the process-wide counter m_log_id.  Part files are
// "db/" + revision + counter + ".kas", the counter shared by every log of the
// process and never reset; print_final_log assembles the final log.
//
// The base class gives every family slot a default body (a test double
// derived from it stays constructible); the replay slots report an internal
// error naming themselves until the replay is built.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/ruve/ruve_expert.h"
#include "suite/cdb/cdb_lutmask.h"
#include "suite/cdb/cdb_types.h"
#include "suite/vtl/vtl_hash.h"

class BPM_BOUNDARY_PORT_MANAGER;
class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class HDB_ACTION_PT_INSTANCE;
class HDB_INSTANCE_NAME;
class LOGDB_FSYN_LOG_ENTRY;
class LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION;
class LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM;
class LOGDB_FSYN_LOG_ENTRY_CLEAR_ATOM_CONSTRAINTS;
class LOGDB_FSYN_LOG_ENTRY_CLEAR_GLOBAL;
class LOGDB_FSYN_LOG_ENTRY_CLEAR_INVERT;
class LOGDB_FSYN_LOG_ENTRY_CONFIRM_CLKBUF;
class LOGDB_FSYN_LOG_ENTRY_COPY_ATOM_LOCATION_CONSTRAINTS;
class LOGDB_FSYN_LOG_ENTRY_COPY_OTERM_TIMING_ASSIGNMENTS;
class LOGDB_FSYN_LOG_ENTRY_CREATE_ITERM;
class LOGDB_FSYN_LOG_ENTRY_CREATE_OTERM;
class LOGDB_FSYN_LOG_ENTRY_DELETE_ATOM;
class LOGDB_FSYN_LOG_ENTRY_IGNORE_PARTITION_BP_INFO;
class LOGDB_FSYN_LOG_ENTRY_INSERT_ATOM;
class LOGDB_FSYN_LOG_ENTRY_MOVE_BOUNDARY_PORT_ID;
class LOGDB_FSYN_LOG_ENTRY_REMOVE_UNORDERED_FANOUT_TERM;
class LOGDB_FSYN_LOG_ENTRY_SET_INPUT_PORT_CLEAR;
class LOGDB_FSYN_LOG_ENTRY_SET_INPUT_PORT_CLOCK;
class LOGDB_FSYN_LOG_ENTRY_SET_INPUT_PORT_WIDTH;
class LOGDB_FSYN_LOG_ENTRY_SET_INVERT_OBSERVABLE;
class LOGDB_FSYN_LOG_ENTRY_SET_LUTMASK;
class LOGDB_FSYN_LOG_ENTRY_SET_OUTPUT_PORT_CLEAR;
class LOGDB_FSYN_LOG_ENTRY_SET_OUTPUT_PORT_CLOCK;
class LOGDB_FSYN_LOG_ENTRY_SET_USAGE_AS;
class LOGDB_FSYN_LOG_ENTRY_SET_USER_LCELL;
class LOGDB_FSYN_LOG_ENTRY_DISCONNECT_BOUNDARY_PORT_ID;
class LOGDB_FSYN_LOG_ENTRY_REPLACE_INPUT_TERM_BY_TYPE;
class LOGDB_FSYN_LOG_ENTRY_RESET_DELAY_CHAIN;
class LOGDB_FSYN_LOG_ENTRY_SET_BOUNDARY_PORT_ID;
class LOGDB_FSYN_LOG_ENTRY_SET_CONNECTED_TO_DELAY_CHAIN;
class LOGDB_FSYN_LOG_ENTRY_SET_GLOBAL;
class LOGDB_FSYN_LOG_ENTRY_SET_INVERT;
class LOGDB_FSYN_LOG_ENTRY_SET_ITERM_PROPERTIES;
class LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO;
class LOGDB_FSYN_LOG_FILE;
class RUVE_API;
class RUVE_CDB_INTERFACE;
class RUVE_NET_UTIL;

// Why a STORE_NODE_INFO entry describes a node.
enum e_FSYN_STORE_NODE_TYPE : int {
    NORMAL_NODE = 0,
    FANIN_NODE = 1,
    FANOUT_NODE = 2,
    HS_ADDER_NODE = 3,
    LATCH_NODE = 4
};

// One new cell of a replay waiting for insertion.
struct RUVE_LOG_NEW_NODE_TO_INSERT {
    CDB_ATOM_NODE* m_new_node;
    CDB_ATOM_NODE* m_ref_node;
    bool m_flag;
};

// A replay name table: instance-name id -> atom or output term (null values
// count as absent).  It also keeps, for every value it was given, the ids
// given that value, so that the entries naming an object about to be freed
// are found without a walk over the table.  Values are only compared, never
// read.
template <class V>
class RUVE_LOG_NAME_TABLE {
public:
    // The value of `id`; null when absent.
    V* get(unsigned id) const {
        V* const* value = id ? m_table.lookup(id) : nullptr;
        return value ? *value : nullptr;
    }
    // The slot of `id` for reading (null when absent).
    V* const* lookup(unsigned id) const { return m_table.lookup(id); }
    // Writes go through the slot, which records them.
    class SLOT {
    public:
        SLOT(RUVE_LOG_NAME_TABLE* table, unsigned id) : m_table(table), m_id(id) {}
        SLOT& operator=(V* value) {
            m_table->set(m_id, value);
            return *this;
        }
        operator V*() const { return m_table->get(m_id); }

    private:
        RUVE_LOG_NAME_TABLE* m_table;
        unsigned m_id;
    };
    SLOT operator[](unsigned id) { return SLOT(this, id); }
    void set(unsigned id, V* value) {
        m_table[id] = value;
        if (value) m_ids_by_value.emplace(value, id);
    }
    bool erase(unsigned id) { return m_table.erase(id); }
    // Nulls the entry of `id` when it holds `value`.
    void clear_if(unsigned id, const V* value) {
        if (V** slot = m_table.lookup(id))
            if (*slot == value) *slot = nullptr;
    }
    // Nulls every entry that holds `value`; their ids join `dropped` when given.
    void drop(const V* value, std::set<unsigned>* dropped) {
        auto range = m_ids_by_value.equal_range(value);
        for (auto it = range.first; it != range.second; ++it) {
            V** slot = m_table.lookup(it->second);
            if (!slot || *slot != value) continue;  // written over since
            *slot = nullptr;
            if (dropped) dropped->insert(it->second);
        }
        m_ids_by_value.erase(range.first, range.second);
    }
    void clear() {
        m_table.clear();
        m_ids_by_value.clear();
    }
    unsigned size() const { return m_table.size(); }

private:
    VTL_HASH<unsigned, V*> m_table;
    std::unordered_multimap<const V*, unsigned> m_ids_by_value;
};

class RUVE_LOG {
public:
    explicit RUVE_LOG(RUVE_API* api);
    // The snapshot copy's common part (the family copy constructors): the
    // source's largest original node id, clones of its pending batch (queue
    // and map of node information pointing at one clone), its saved-node
    // list and part-file list.  The family copy opens its own part file.
    RUVE_LOG(const RUVE_LOG& other, RUVE_API* api);
    // Destroys the batch's entries and the file object; writes nothing.
    virtual ~RUVE_LOG();
    RUVE_LOG& operator=(const RUVE_LOG&) = delete;

    // ---- Family slots, in the order of the virtual table. ----
    // Destroys every entry of the batch and empties the batch containers and
    // the replay's name-id tables and queue of new nodes; the saved-node
    // list, the scratch map and the part-file list stay.
    virtual void clear_log();
    // Writes the batch to the current part file in the family's order, then
    // END_OF_LOG_PRINT, then clear_log().
    virtual void print_and_reset_log();
    // Records an atom's original state once, before its first logged change.
    virtual void log_store_node_info(CDB_ATOM_NODE* atom);
    // Builds and queues the STORE_NODE_INFO entry of one node.
    virtual void record_node_info(CDB_ATOM_NODE* node, e_FSYN_STORE_NODE_TYPE type);
    virtual void build_name_id_to_oterm_map();
    // Queues a CONFIRM_CLKBUF entry for a clock buffer, once per batch.
    virtual void confirm_clkbuf(CDB_ATOM_NODE* node);
    virtual bool reproduce_confirm_clkbuf(LOGDB_FSYN_LOG_ENTRY_CONFIRM_CLKBUF* entry);
    virtual bool reproduce_store_node_info(LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO* entry);
    virtual bool reproduce_store_node_info_for_gnd_or_vcc_node(LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO* entry);
    virtual bool reproduce_set_boundary_port_id_for_hs_adder(LOGDB_FSYN_LOG_ENTRY_SET_BOUNDARY_PORT_ID* entry);
    virtual bool reproduce_disconnect_boundary_port_id_for_hs_adder(
        LOGDB_FSYN_LOG_ENTRY_DISCONNECT_BOUNDARY_PORT_ID* entry);
    virtual bool reproduce_set_iterm_properties_for_hs_adder(LOGDB_FSYN_LOG_ENTRY_SET_ITERM_PROPERTIES* entry);
    virtual bool reproduce_clear_invert_for_hs_adder(LOGDB_FSYN_LOG_ENTRY_CLEAR_INVERT* entry);
    virtual bool reproduce_set_invert_for_hs_adder(LOGDB_FSYN_LOG_ENTRY_SET_INVERT* entry);
    virtual bool reproduce_replace_input_term_by_type_for_hs_adder(
        LOGDB_FSYN_LOG_ENTRY_REPLACE_INPUT_TERM_BY_TYPE* entry);
    virtual bool reproduce_clear_global_for_hs_adder(LOGDB_FSYN_LOG_ENTRY_CLEAR_GLOBAL* entry);
    virtual bool reproduce_set_global_for_hs_adder(LOGDB_FSYN_LOG_ENTRY_SET_GLOBAL* entry);
    virtual bool reproduce_reset_delay_chain_for_hs_adder(LOGDB_FSYN_LOG_ENTRY_RESET_DELAY_CHAIN* entry);
    virtual bool reproduce_set_connected_to_delay_chain_for_hs_adder(
        LOGDB_FSYN_LOG_ENTRY_SET_CONNECTED_TO_DELAY_CHAIN* entry);
    virtual bool reproduce_add_remove_connection(LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION* entry);
    virtual bool reproduce_add_remove_connection_for_hs_adder(LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM* entry);
    virtual void run_netlist_sweeper(bool flag);
    virtual CDB_ATOM_NODE* create_new_comb_node(HDB_INSTANCE_NAME* name);
    virtual CDB_ATOM_NODE* create_new_ff_node(HDB_INSTANCE_NAME* name);

    // ---- Recording operations (the edit wrapper, the API, the net
    // utilities and the family recorders call them; virtual so that a test
    // double can watch them). ----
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
    virtual void log_replace_output_term_by_type(CDB_ATOM_NODE* atom, CDB_ATOM_OTERM* replacement,
                                                 DB_OUTPUT_PORT_TYPE port);
    virtual void log_set_invert_observable(CDB_ATOM_OTERM* oterm);
    virtual void log_set_user_lcell(CDB_ATOM_NODE* atom);
    virtual void log_clear_atom_constraints(CDB_ATOM_NODE* atom);
    virtual void log_copy_atom_location_constraints(CDB_ATOM_NODE* first, CDB_ATOM_NODE* second);
    virtual void log_remove_connection_for_ram(CDB_ATOM_ITERM* iterm);
    virtual void log_add_connection_for_ram(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* iterm);
    virtual void log_set_gnd(CDB_ATOM_ITERM* iterm);
    virtual void log_set_vcc(CDB_ATOM_ITERM* iterm);

    // ---- Support of the family recorders. ----
    // The name an input's source is recorded under: its boundary port's name
    // when the host gives it one, else the source output term's short name.
    std::string get_boundary_port_name_or_oterm_name(CDB_ATOM_ITERM* iterm);
    // The log's own carry-chain walk (chain inputs 2 then 269, chain outputs
    // 0 then 251).
    CDB_ATOM_NODE* prev_node_in_chain(CDB_ATOM_NODE* node);
    CDB_ATOM_NODE* next_node_in_chain(CDB_ATOM_NODE* node);
    // The head of the node's carry chain; null when a high-speed adder feeds it.
    CDB_ATOM_NODE* start_of_carry_chain(CDB_ATOM_NODE* node);
    // Original LUTs that drive a constant.
    bool is_gnd_node(CDB_ATOM_NODE* node);
    bool is_vcc_node(CDB_ATOM_NODE* node);

    // ---- Port codes. ----
    // The port code of an input port type for an atom type; -1 after an
    // internal error.
    int map_input_port_type_to_integer(DB_INPUT_PORT_TYPE port, CDB_ATOM_TYPE atom);
    // The inverse; DB_MAX_INPUT_PORT_TYPE (5147) after an internal error.
    DB_INPUT_PORT_TYPE map_integer_to_input_port_type(int code, CDB_ATOM_TYPE atom);
    // The same without reports: DB_MAX_INPUT_PORT_TYPE when the atom type has
    // no table or its table no such code.
    static DB_INPUT_PORT_TYPE port_type_of_code(int code, CDB_ATOM_TYPE atom);
    // The latch code (0 clear, 1 preset, 2 enable, 3 feedback, 4 other) of
    // an input of a latch.
    int map_input_port_type_to_integer_for_latches(CDB_ATOM_ITERM* iterm);
    DB_INPUT_PORT_TYPE map_integer_to_input_port_type_for_latches(int code, CDB_ATOM_NODE* node);

    // ---- Files. ----
    // The next part-file name ("db/" + revision + counter + ".kas"); advances
    // the part counter, which is shared by every log of the process and never
    // reset, so no two part files of a process get the same name.
    std::string generate_file_name();
    // Starts the current file afresh: the named file is deleted and a
    // REVISION_NUMBER entry written first.
    void initialize_new_file();
    // Closes the current part file and continues in a new one, which joins
    // the part-file list.
    void change_log_file();
    // Assembles the final log: on the first call of the compile (of its API)
    // the final log is started afresh with the mapping-stage log, then (every
    // call) the part files of the list are appended; the list is emptied.
    void print_final_log(std::string final_name);
    // Adds "FSYN_LOG_CREATED" with the final log's name to the log database.
    void create_logdb_entry(std::string final_name);
    // Writes a header-only entry (REVISION_NUMBER, PRE_PLACEMENT_FLOW,
    // END_OF_LOG_PRINT, END_OF_LOG) with the next log id directly to the
    // current part file.
    void write_flow_entry(int type);
    // The file object of the current part file (null for a log that opened
    // none, such as a test double).
    LOGDB_FSYN_LOG_FILE* get_log_file() const { return m_log_file; }
    // The current part file's name (empty without a file object).
    const std::string& get_current_file_name() const;
    // The value the next generate_file_name uses.
    static int get_part_file_counter();

    // ---- Saved-node list. ----
    void add_node_to_saved_node_list(int id) { m_saved_nodes.insert(id); }
    bool is_node_in_saved_node_list(int id) const { return m_saved_nodes.count(id) != 0; }
    // Empties the set of atoms whose information is already stored.
    void reset_nodes_saved_in_log();

    // The entry counter's current value, which it then advances.
    static int get_log_id() { return m_log_id++; }
    // Nodes with a larger id were made by physical synthesis in this compile.
    // Given as the counter's last id (CDB_ATOM_NODE::s_next_id - 1), the
    // original nodes are every atom handed out so far: a node made later is
    // new even when it took a free id below the others (a netlist whose ids
    // reach the top of the range).
    void set_max_original_node_id(int id);
    int get_max_original_node_id() const { return m_max_original_node_id; }
    // Made by physical synthesis after the moment above.
    bool is_new_node_id(int id) const;

    // The net utility the replay uses (handed over by the API's constructor).
    void set_net_util(RUVE_NET_UTIL* net_util) { m_net_util = net_util; }
    RUVE_NET_UTIL* get_net_util() const { return m_net_util; }
    RUVE_API* get_api() const { return m_fsyn_api; }
    std::vector<std::string>& get_part_file_names() { return m_part_file_names; }

    // ---- The pending batch, read by tests and the flow frame. ----
    const std::vector<LOGDB_FSYN_LOG_ENTRY*>& get_edit_queue() const { return m_edit_queue; }
    const std::vector<LOGDB_FSYN_LOG_ENTRY*>& get_partition_queue() const { return m_partition_queue; }
    const std::vector<LOGDB_FSYN_LOG_ENTRY*>& get_node_info_queue() const { return m_node_info_queue; }
    const std::map<int, LOGDB_FSYN_LOG_ENTRY*>& get_insert_map() const { return m_insert_map; }
    const std::map<int, LOGDB_FSYN_LOG_ENTRY*>& get_delete_map() const { return m_delete_map; }
    const std::map<int, LOGDB_FSYN_LOG_ENTRY*>& get_connection_map() const { return m_connection_map; }
    const std::map<int, LOGDB_FSYN_LOG_ENTRY*>& get_node_info_map() const { return m_node_info_map; }

    // ---- Replay ----
    // Replays the whole log file the log file object names onto the current
    // netlist.  The file is read completely first (complete-log mode) and
    // checked: a read or format error, a missing END_OF_LOG, a node
    // description under a revision other than "7.2" or an entry
    // check_replay_log finds the replay could not apply refuses the replay
    // before any entry is applied.  Then every entry is applied in file
    // order; the first handler that refuses stops the replay.  True when
    // every entry was applied.  `flow` is not read.
    bool reproduce_log_operations(e_fsyn_flow flow);
    // One entry of a log read into memory, with its line in the file.
    struct REPLAY_ENTRY {
        std::unique_ptr<LOGDB_FSYN_LOG_ENTRY> entry;
        int line;
    };
    // The check of the whole log before any entry is applied
    // (ruve_log_replay_check.cpp): every entry is tried against the atoms it
    // names, as loaded or as the log's earlier entries make and change them.
    // The refusal of the first entry the replay could not apply (as
    // replay_refusal words it), or empty.  Changes nothing.
    std::string check_replay_log(const std::vector<REPLAY_ENTRY>& entries, const std::string& file_name);
    // What the replay does with an entry of each kind: one row per kind
    // (ruve_log_replay.cpp), read by the dispatch and by the whole-log check.
    // Every row names all four columns (there is no default row), so that a
    // kind added to the log's codes does not compile until it has its row.
    struct KIND {
        // The handler looks the atom up by name and fails when no atom has it.
        static constexpr unsigned NEEDS_ATOM = 1;
        // On a high-speed adder the belvick replay rebuilt as a pair of
        // cells, the entry goes to the pair (the *_for_hs_adder handlers).
        static constexpr unsigned TO_ADDER_PAIR = 2;
        // The handler reads the input term the entry names and fails without it.
        static constexpr unsigned READS_ITERM = 4;
        // Which of the whole-log check's methods tries an entry of the kind
        // against the atoms it names (none: only the named atom and term).
        // CONNECTION is also the replay's: a connection entry by slot, one
        // family handler for the four kinds.
        enum class GROUP {
            NONE,
            INSERTION,
            TERM_EDIT,
            LUT_MASK,
            MAC_SETTING,
            PORTS_AND_PARTITIONS,
            NODE_DESCRIPTION,
            CLOCK_BUFFER,
            CONNECTION
        };
        constexpr KIND(const char* kind_name, unsigned kind_traits,
                       bool (*kind_iterm)(const LOGDB_FSYN_LOG_ENTRY& entry, int* port, int* index), GROUP kind_group)
            : name(kind_name), traits(kind_traits), iterm(kind_iterm), group(kind_group) {}
        const char* name;
        unsigned traits;
        // The input term (port type, index) an entry of the kind names;
        // null for kinds that name none.
        bool (*iterm)(const LOGDB_FSYN_LOG_ENTRY& entry, int* port, int* index);
        GROUP group;
    };
    // The row of an entry type; null outside the codes.
    static const KIND* kind_of(int type);
    static bool kind_has(int type, unsigned trait) {
        const KIND* kind = kind_of(type);
        return kind && (kind->traits & trait);
    }
    // The check group of an entry type (NONE outside the codes).
    static KIND::GROUP kind_group(int type) {
        const KIND* kind = kind_of(type);
        return kind ? kind->group : KIND::GROUP::NONE;
    }
    static bool is_connection_kind(int type) { return kind_group(type) == KIND::GROUP::CONNECTION; }
    // The input term (port type, index) the entry names; false for a kind
    // that names none.
    static bool logged_iterm(const LOGDB_FSYN_LOG_ENTRY& entry, int* port, int* index);
    // The index of a CREATE_ITERM entry's new term: logs before revision 6.1
    // carry none, and the replay makes index 0.
    static int logged_iterm_index(const std::string& revision, int index);
    // Whether a log of `revision` has the old format of revision 6.0: a
    // connection may tie an input with "~GND" as well, and a high-speed
    // adder's second carry output keeps its own "_cout1" name (later logs
    // name it without that ending).
    static bool is_old_format(const std::string& revision);
    // The boundary-port name a duplicated port's "<base>_dupbp..." name
    // stands for, "<base>_r_dupbp"; empty for another name.
    static std::string duplicated_bp_original(const std::string& name);
    // A node description's output whose logged name the replay finds on an
    // output of another name gets a "_LOG" form of the name: the name, "_LOG"
    // and a number.  log_form_name makes it (null after an internal
    // error); log_form_base gives the name a "_LOG" form was made from, or
    // empty for a name of another form.
    HDB_INSTANCE_NAME* log_form_name(HDB_INSTANCE_NAME* taken);
    static std::string log_form_base(const std::string& name);
    // "<file>:<line>: <kind> entry for <name> refused", then ": <reason>"
    // when a reason is given.
    static std::string replay_refusal(const std::string& file_name, int line, const LOGDB_FSYN_LOG_ENTRY& entry,
                                      const std::string& reason);
    // The revision whose node descriptions a replay accepts, and the revision
    // of a log without REVISION_NUMBER entry.
    static constexpr const char* REPLAY_REVISION = "7.2";
    static constexpr const char* INITIAL_REVISION = "5.1";
    // Why the last replay failed: the reader's "<file>:<line>: ..." text, the
    // refused entry's "<file>:<line>: <kind> entry for <name> refused", or
    // empty after a successful replay.
    const std::string& get_replay_error() const { return m_replay_error; }
    // The number of entries the last replay applied.
    int get_replayed_entry_count() const { return m_replayed_entry_count; }
    // The revision text of the log being replayed ("5.1" until a
    // REVISION_NUMBER entry is read).
    const std::string& get_revision() const { return m_revision; }
    void set_revision(const std::string& revision) { m_revision = revision; }

    // Name maps and their builders (the driver builds them at its start).
    void build_bp_name_to_bpid_map();
    void build_part_name_to_part_id_map();
    void build_bp_name_to_oterm_map();
    void build_bp_name_to_oterm_map_recurse(int bpid, CDB_ATOM_OTERM* oterm);
    void build_bp_name_to_bpid_map_recurse(int bpid);

    // Lookups: null (or -1) when no map yields the name.
    HDB_INSTANCE_NAME* get_instance_name_from_string(std::string name);
    CDB_ATOM_NODE* get_node_from_string(std::string name);
    // The boundary-port map, then the name-id map, then the "_dupbp" ->
    // "_r_dupbp" rule.
    CDB_ATOM_OTERM* get_oterm_from_string(std::string name);
    int get_bpid_from_bp_name(std::string name);
    // Notes, for the driver, that the current entry looked up a name whose
    // atom the replay deleted.
    void note_deleted_name(unsigned id);

    // The existing instance name of that text, or a new one under the
    // action-point root with flags 0x1 and 0x2000 set; null after an
    // internal error.
    HDB_INSTANCE_NAME* create_instance_name(const std::string& name);
    // The action point whose names the replay looks up and makes, and the
    // root new names are made under; null without one.
    HDB_ACTION_PT_INSTANCE* replay_action_point();
    HDB_INSTANCE_NAME* replay_name_root();
    // Moves the boundary-port ids recorded for `src` to `dst` (maps and
    // netlist); nothing when `src` has no recorded ids.
    void move_boundary_port_id(CDB_ATOM_OTERM* src, CDB_ATOM_OTERM* dst);

    // Fanin-cone searches: slot i of `found` receives the output term named
    // names[i].  False above depth 5.
    bool recursive_iterm_search(CDB_ATOM_NODE* node, std::vector<std::string>* names,
                                std::vector<CDB_ATOM_OTERM*>* found, int depth);
    CDB_ATOM_OTERM* get_oterm_from_netlist_search(DB_OUTPUT_PORT_TYPE port, std::vector<std::string>* names);
    bool get_oterm_from_netlist_search_recursive_iterm_search(CDB_ATOM_NODE* node, std::vector<std::string>* names,
                                                              std::set<int>* visited,
                                                              std::vector<CDB_ATOM_OTERM*>* found);

    // Handlers of terminal and node edits (true: go on; false: stop).
    bool reproduce_create_iterm(LOGDB_FSYN_LOG_ENTRY_CREATE_ITERM* entry);
    bool reproduce_create_oterm(LOGDB_FSYN_LOG_ENTRY_CREATE_OTERM* entry);
    bool reproduce_set_lutmask(LOGDB_FSYN_LOG_ENTRY_SET_LUTMASK* entry);
    bool reproduce_set_usage_as(LOGDB_FSYN_LOG_ENTRY_SET_USAGE_AS* entry);
    bool reproduce_reset_delay_chain(LOGDB_FSYN_LOG_ENTRY_RESET_DELAY_CHAIN* entry);
    bool reproduce_set_connected_to_delay_chain(LOGDB_FSYN_LOG_ENTRY_SET_CONNECTED_TO_DELAY_CHAIN* entry);
    bool reproduce_clear_invert(LOGDB_FSYN_LOG_ENTRY_CLEAR_INVERT* entry);
    bool reproduce_set_invert(LOGDB_FSYN_LOG_ENTRY_SET_INVERT* entry);
    bool reproduce_set_global(LOGDB_FSYN_LOG_ENTRY_SET_GLOBAL* entry);
    bool reproduce_clear_global(LOGDB_FSYN_LOG_ENTRY_CLEAR_GLOBAL* entry);
    bool reproduce_replace_input_term_by_type(LOGDB_FSYN_LOG_ENTRY_REPLACE_INPUT_TERM_BY_TYPE* entry);
    bool reproduce_remove_unordered_fanout_term(LOGDB_FSYN_LOG_ENTRY_REMOVE_UNORDERED_FANOUT_TERM* entry);
    bool reproduce_set_iterm_properties(LOGDB_FSYN_LOG_ENTRY_SET_ITERM_PROPERTIES* entry);
    bool reproduce_set_output_port_clock(LOGDB_FSYN_LOG_ENTRY_SET_OUTPUT_PORT_CLOCK* entry);
    bool reproduce_set_output_port_clear(LOGDB_FSYN_LOG_ENTRY_SET_OUTPUT_PORT_CLEAR* entry);
    bool reproduce_set_input_port_clock(LOGDB_FSYN_LOG_ENTRY_SET_INPUT_PORT_CLOCK* entry);
    bool reproduce_set_input_port_clear(LOGDB_FSYN_LOG_ENTRY_SET_INPUT_PORT_CLEAR* entry);
    bool reproduce_set_input_port_width(LOGDB_FSYN_LOG_ENTRY_SET_INPUT_PORT_WIDTH* entry);
    bool reproduce_clear_atom_constraints(LOGDB_FSYN_LOG_ENTRY_CLEAR_ATOM_CONSTRAINTS* entry);
    bool reproduce_copy_atom_location_constraints(LOGDB_FSYN_LOG_ENTRY_COPY_ATOM_LOCATION_CONSTRAINTS* entry);
    bool reproduce_copy_oterm_timing_assignments(LOGDB_FSYN_LOG_ENTRY_COPY_OTERM_TIMING_ASSIGNMENTS* entry);
    bool reproduce_set_user_lcell(LOGDB_FSYN_LOG_ENTRY_SET_USER_LCELL* entry);
    bool reproduce_set_invert_observable(LOGDB_FSYN_LOG_ENTRY_SET_INVERT_OBSERVABLE* entry);
    // Rewrites a mask for the partner family: all six inputs inverted, or the
    // first four, or (split) the first four of each 16-bit half.
    void convert_belvick_lutmask_to_dorrel_lutmask(CDB_LUTMASK& mask, bool split, bool first_four);

    // New nodes, deletions and clean-up.
    bool reproduce_insert_atom(LOGDB_FSYN_LOG_ENTRY_INSERT_ATOM* entry);
    void insert_new_nodes();
    bool reproduce_delete_atom(LOGDB_FSYN_LOG_ENTRY_DELETE_ATOM* entry);
    void delete_node(CDB_ATOM_NODE* node);
    void remove_unused_clkbufs();
    // Rebuilds high-speed adders at the heads of the recorded carry chains
    // (dorrel replay); returns false, which callers do not use.
    bool replace_high_speed_adders();

    // Boundary-port, partition and RAM connection entries.
    bool reproduce_set_boundary_port_id(LOGDB_FSYN_LOG_ENTRY_SET_BOUNDARY_PORT_ID* entry);
    bool reproduce_move_boundary_port_id(LOGDB_FSYN_LOG_ENTRY_MOVE_BOUNDARY_PORT_ID* entry);
    bool reproduce_disconnect_boundary_port_id(LOGDB_FSYN_LOG_ENTRY_DISCONNECT_BOUNDARY_PORT_ID* entry);
    bool reproduce_ignore_partition_bp_info(LOGDB_FSYN_LOG_ENTRY_IGNORE_PARTITION_BP_INFO* entry);
    bool reproduce_add_remove_connection_for_ram(LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM* entry,
                                                 CDB_ATOM_NODE* node);

    // Replay tables, read by the family slots and tests.
    const std::map<std::string, int>& get_bp_name_to_bpid_map() const { return m_bp_name_to_bpid_map; }
    const std::map<std::string, int>& get_part_name_to_part_id_map() const { return m_part_name_to_part_id_map; }
    const std::map<std::string, CDB_ATOM_OTERM*>& get_bp_name_to_oterm_map() const { return m_bp_name_to_oterm_map; }
    const std::map<CDB_ATOM_OTERM*, std::vector<int>*>& get_oterm_to_bpids_map() const {
        return m_oterm_to_bpids_map;
    }
    const std::set<std::string>& get_hs_adder_names() const { return m_hs_adder_names; }
    const std::set<int>& get_hs_adder_node_ids() const { return m_hs_adder_node_ids; }
    const VTL_HASH<unsigned, RUVE_LOG_NEW_NODE_TO_INSERT>& get_new_nodes_to_insert() const {
        return m_new_nodes_to_insert;
    }

    // Process-wide log-entry id counter.
    static int m_log_id;

protected:
    // Opens a new part file (family constructors and copies): a file object
    // named after generate_file_name(), initialised for writing only when the
    // compile writes a log, started afresh, its name appended to the list.
    void open_part_file();
    // Writes one entry to the current part file.
    void write_entry(LOGDB_FSYN_LOG_ENTRY* entry);
    // The batch in the family's order: the connection map before the
    // partition queue unless `partitions_first`; node information of deleted
    // nodes only when `keep_deleted_node_info` (or for constant nodes).
    // `file` names the family's source in internal errors.
    void print_batch(bool partitions_first, bool keep_deleted_node_info, const char* file);
    // record_node_info of both families.  The belvick rules describe the
    // constant cells and confirm the clock buffers that feed the node (and
    // queue its entry after theirs) and log the properties of inputs tied
    // without source too.
    void record_node_info_entry(CDB_ATOM_NODE* node, e_FSYN_STORE_NODE_TYPE type, bool belvick_rules,
                                const char* file);
    // Queues CONFIRM_CLKBUF for a clock buffer of `clkbuf_type`.
    void confirm_clkbuf_entry(CDB_ATOM_NODE* node, CDB_ATOM_TYPE clkbuf_type, const char* type_condition,
                              const char* file);
    // The connection entry of a sink (codes 28 to 30), made on first need;
    // null for other sinks.
    LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION* find_or_make_connection_entry(CDB_ATOM_NODE* node);
    // The slot of an input in its node's connection entry; -1 when it has
    // none (after the map's internal error).
    int connection_slot(CDB_ATOM_ITERM* iterm);
    // Whether the sink takes a fixed-slot connection entry (logic cell,
    // register or I/O cell).
    bool has_slot_connection_entry(CDB_ATOM_NODE* node);
    bool is_dorrel_log() const;
    // A SET_LUTMASK entry of mask kind `kind` (0 plain, 1 sum, 2 carry).
    void record_lutmask(CDB_ATOM_NODE* atom, int kind, const CDB_LUTMASK& mask, bool flag);
    // Virtual I/O cells (atom bit 41 legal and set) are never described.
    static bool is_virtual_io(const CDB_ATOM_NODE* node);
    void destroy_entries();

    std::vector<LOGDB_FSYN_LOG_ENTRY*> m_partition_queue;
    std::vector<LOGDB_FSYN_LOG_ENTRY*> m_edit_queue;
    std::map<int, LOGDB_FSYN_LOG_ENTRY*> m_insert_map;
    std::map<int, LOGDB_FSYN_LOG_ENTRY*> m_delete_map;
    std::map<int, LOGDB_FSYN_LOG_ENTRY*> m_scratch_map;
    std::map<int, LOGDB_FSYN_LOG_ENTRY*> m_connection_map;
    std::map<int, LOGDB_FSYN_LOG_ENTRY*> m_node_info_map;
    std::vector<LOGDB_FSYN_LOG_ENTRY*> m_node_info_queue;
    std::set<int> m_hs_adder_node_ids;
    std::vector<std::string> m_part_file_names;
    RUVE_LOG_NAME_TABLE<CDB_ATOM_OTERM> m_name_id_to_oterm_map;
    RUVE_LOG_NAME_TABLE<CDB_ATOM_NODE> m_name_id_to_node_map;
    VTL_HASH<unsigned, RUVE_LOG_NEW_NODE_TO_INSERT> m_new_nodes_to_insert;
    std::set<std::string> m_hs_adder_names;
    std::set<int> m_saved_nodes;
    std::map<std::string, int> m_bp_name_to_bpid_map;
    std::map<std::string, int> m_part_name_to_part_id_map;
    std::map<std::string, CDB_ATOM_OTERM*> m_bp_name_to_oterm_map;
    std::map<CDB_ATOM_OTERM*, std::vector<int>*> m_oterm_to_bpids_map;
    RUVE_API* m_fsyn_api;
    RUVE_NET_UTIL* m_net_util;
    int m_max_original_node_id;
    long long m_original_order_end;  // cdb_atom_id_order of the first new node
    LOGDB_FSYN_LOG_FILE* m_log_file;  // owned; null until a part file is opened
    std::string m_revision;

    // Applies one entry of a replay (the dispatch on its type code); the
    // handler's result.  `insert_pending` is the driver's insert-pending flag.
    bool replay_entry(LOGDB_FSYN_LOG_ENTRY* entry, bool* insert_pending);
    // Applies an entry of a kind that goes to the adder pair (KIND::TO_ADDER_PAIR)
    // and names a rebuilt high-speed adder: the kind's *_for_hs_adder handler.
    bool replay_on_adder_pair(LOGDB_FSYN_LOG_ENTRY* entry);

    // ---- Replay helpers (also for the family replay slots). ----
    // The environment's boundary-port manager (null without partitions).
    BPM_BOUNDARY_PORT_MANAGER* replay_boundary_port_manager();
    // The edit wrapper, and whether it logs (a replayed edit that the log
    // records itself is written only then).
    RUVE_CDB_INTERFACE* replay_wrapper() const;
    bool is_replay_logging() const;
    // The node of a logged name; null after the internal error `what`.
    CDB_ATOM_NODE* replay_node(const std::string& name, const char* what);
    // The input term (port type, index) of a node; null after the internal
    // error "iterm".
    CDB_ATOM_ITERM* replay_iterm(CDB_ATOM_NODE* node, int port_type, int index);
    // The node of a MAC port entry (a node of another kind is reported and
    // used); null after the internal error "node".
    CDB_ATOM_NODE* replay_mac_node(const std::string& name);
    // The boundary-port ids recorded for `src` go to `dst` in the replay
    // tables (names of those ids now resolve to `dst`).
    void move_recorded_bpids(CDB_ATOM_OTERM* src, CDB_ATOM_OTERM* dst);
    // Drops an output term that is about to be freed from the replay tables
    // (every name mapped onto it); the names dropped join `dropped` when
    // given.
    void forget_oterm(CDB_ATOM_OTERM* oterm, std::set<unsigned>* dropped = nullptr);
    // Drops every replay-table entry naming a node that is about to be freed:
    // each name mapped onto it (its own and any other a handler pointed at
    // it), each name of its output terms, its boundary-port records and its
    // own place in the queue of new nodes.  The names dropped are remembered,
    // so that a later entry naming one of them refuses the replay; a queued
    // new node that takes the node as its reference can no longer be placed
    // and refuses it too.
    void forget_node(CDB_ATOM_NODE* node);

    // Replay state of the driver.
    std::string m_replay_error;
    int m_replayed_entry_count = 0;
    // Names whose atom the replay deleted (forget_node), and why the current
    // entry must be refused although its handler went on: it named one of
    // them, or it deleted the reference node of a queued new node.  The
    // driver reads and clears the reason after every entry.
    std::set<unsigned> m_deleted_name_ids;
    std::string m_refusal_reason;
    // Records why the current entry is refused (the first reason counts)
    // and returns false, for the handlers' refusals of what the log names.
    bool refuse(const std::string& reason) {
        if (m_refusal_reason.empty()) m_refusal_reason = reason;
        return false;
    }
    // Depth of the boundary-port list recursion (bounded by the port count).
    int m_bp_recursion_depth = 0;
};
