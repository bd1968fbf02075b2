// Boundary-port manager of the suite: for a design compiled in partitions it
// knows the partition of every atom and the boundary-port id of every terminal
// that crosses a partition boundary.
//
// The engine reaches the active manager through the run-time module "rimport"
// (entry "bpm_drl_get_active_boundary_port_manager"), which answers null when
// the design has no partitions; that is the default.  Tests and the stand-in
// fitter install a table-driven manager with bpm_set_active_boundary_port_manager.
//
// Partition ids and boundary-port ids are ints; -1 (BPM_OPEN) means none.
#pragma once

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

class CDB_ATOM_NODE;
class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;

constexpr int BPM_OPEN = -1;

class BPM_BOUNDARY_PORT_MANAGER {
public:
    BPM_BOUNDARY_PORT_MANAGER();
    virtual ~BPM_BOUNDARY_PORT_MANAGER();
    BPM_BOUNDARY_PORT_MANAGER(const BPM_BOUNDARY_PORT_MANAGER&) = delete;
    BPM_BOUNDARY_PORT_MANAGER& operator=(const BPM_BOUNDARY_PORT_MANAGER&) = delete;

    // ---- The interface the engine calls, in the manager's order. ----

    // True when the manager's own data is consistent: every id attached to a
    // terminal names an existing boundary port and every atom partition an
    // existing partition (or -1).
    virtual bool check_consistency(int level);
    // Drops the boundary-port information of a partition: the terminals of
    // its atoms answer -1 from then on.  Returns whether the partition exists.
    virtual bool ignore_partition(int partition);
    virtual int get_num_boundary_ports() const;
    virtual int get_num_partitions() const;
    virtual int get_iterm_boundary_port_id(const CDB_ATOM_ITERM* iterm) const;
    virtual int get_oterm_boundary_port_id(const CDB_ATOM_OTERM* oterm) const;
    // -1 removes the terminal's id.
    virtual void set_iterm_boundary_port_id(const CDB_ATOM_ITERM* iterm, int id);
    virtual void set_oterm_boundary_port_id(const CDB_ATOM_OTERM* oterm, int id);
    // -1 when the atom belongs to no partition (or is null).
    virtual int get_atom_partition_id(const CDB_ATOM_NODE* atom) const;
    virtual void set_atom_partition_id(int atom_id, int partition);
    // "" for an unknown partition.
    virtual std::string get_partition_name(int partition) const;
    // -1 for an unknown partition; kinds 3 to 8 keep their placed netlist.
    virtual int get_partition_kind(int partition) const;
    virtual bool is_partition_locked(int partition) const;
    virtual bool is_input_boundary_port(int bp_id) const;
    // Instance-name id of the boundary port's name (0 for an unknown port).
    virtual unsigned get_boundary_port_name_id(int bp_id) const;
    // Records that the connections of `from` moved to `to`; returns whether
    // `from` carried a boundary-port id (the id then also marks `to`).
    virtual bool create_internal_ports_for_transferred_connections(const CDB_ATOM_OTERM* from,
                                                                   const CDB_ATOM_OTERM* to);
    // Moves an input pin to the top partition (0); false for a null atom.
    virtual bool push_input_pin_to_top(const CDB_ATOM_NODE* atom);

    // Kind of a boundary port (-1 for an unknown one).
    virtual int get_boundary_port_kind(int bp_id) const;

    // The boundary-port ids attached to a boundary port, in list order
    // (empty for a port without attached ids or an unknown one).
    virtual const std::vector<int>& get_attached_boundary_port_ids(int bp_id) const;
    // The update a replay asks for after it has connected a clock buffer's
    // input to a source: the source's atom.  Recorded only.
    virtual void update_atom_boundary_info(const CDB_ATOM_NODE* atom);
    // The update a replay asks for when a new output term takes over from a
    // reference output term: the new term takes the reference term's
    // boundary-port id when it has none of its own.  Recorded.
    virtual void update_oterm_boundary_info(const CDB_ATOM_OTERM* reference, const CDB_ATOM_OTERM* new_oterm);

    // State of the manager kept with a netlist state under a name
    // ("ruve_%s_p%d_%d"): save copies the tables, restore brings them back
    // (false when nothing was saved under the name), drop forgets the copy.
    virtual void save_state(const std::string& name);
    virtual bool restore_state(const std::string& name);
    virtual void drop_state(const std::string& name);

    // ---- Set-up of the table-driven manager (tests, the stand-in fitter). ----

    // Returns the new partition id (0, 1, ...).
    int add_partition(const std::string& name, int kind, bool locked);
    // Returns the new boundary-port id (0, 1, ...).
    int add_boundary_port(unsigned name_id, bool is_input, int kind);
    // Sets the list of ids attached to a boundary port.
    void set_attached_boundary_port_ids(int bp_id, const std::vector<int>& ids);
    // The calls of the two replay updates, in call order: "atom <id>" and
    // "oterm <reference atom id>:<port> -> <new atom id>:<port>".
    const std::vector<std::string>& get_update_calls() const { return m_update_calls; }

private:
    struct PARTITION {
        std::string name;
        int kind = 0;
        bool locked = false;
    };
    struct BOUNDARY_PORT {
        unsigned name_id = 0;
        bool is_input = false;
        int kind = 0;
    };
    // An input terminal keeps its id in the netlist database (so it travels
    // with the netlist's copies); output terminals and atoms are keyed by
    // atom id (and port type and index), never by address, so a deleted
    // terminal's id cannot pass to a new object at the same address.
    typedef std::tuple<int, int, int> OTERM_KEY;  // atom id, port type, index
    struct TABLES {
        std::vector<PARTITION> partitions;
        std::vector<BOUNDARY_PORT> ports;
        std::map<OTERM_KEY, int> oterm_ids;
        std::map<int, int> atom_partitions;  // atom id -> partition
        std::set<int> ignored_partitions;
        std::map<int, std::vector<int>> attached_ids;  // boundary-port id -> attached ids
    };

    static OTERM_KEY key_of(const CDB_ATOM_OTERM* oterm);
    bool is_valid_partition(int partition) const;
    bool is_valid_port(int bp_id) const;
    bool is_ignored(const CDB_ATOM_NODE* atom) const;

    TABLES m_tables;
    std::map<std::string, TABLES> m_saved_states;
    std::vector<std::string> m_update_calls;
};

// The manager the module "rimport" hands out (null: no partitions).  The
// caller keeps ownership of what it installs.
void bpm_set_active_boundary_port_manager(BPM_BOUNDARY_PORT_MANAGER* manager);
BPM_BOUNDARY_PORT_MANAGER* bpm_get_active_boundary_port_manager();

// The entry of the module "rimport", called with no arguments.
extern "C" BPM_BOUNDARY_PORT_MANAGER* bpm_drl_get_active_boundary_port_manager();
