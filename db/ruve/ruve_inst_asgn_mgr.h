// The instance-assignment manager: turns the per-instance overrides of the
// six physical-synthesis compiler settings into one six-bit set per output
// terminal, and answers whether the running algorithm may change an atom or
// an output terminal.
//
// This file holds only what the host environment and the netlist-access layer
// need so far (construction, init, add_oterm, the per-kind flags and the
// operation test); the flow-control subsystem completes it (the trace dump,
// the canonical-terminal keys).
#pragma once

#include <map>
#include <tuple>

class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class RUVE_API;

// Kind k is bit 1 << k of a set and reads compiler setting
// ACF_VARIABLE_FROM_FSYN_INST_ASGN[k]: 699, 700, 701, 702, 696, 697.
enum RUVE_INSTANCE_ASSIGNMENT_ENUM {
    RUVE_INST_ASGN_REGISTER_REPLICATION = 0,
    RUVE_INST_ASGN_LOGIC_TO_RAM = 1,
    RUVE_INST_ASGN_REGISTER_RETIMING = 2,
    RUVE_INST_ASGN_ASYNC_SIGNAL_PIPELINING = 3,
    RUVE_INST_ASGN_FANOUT_RESPLITTING = 4,
    RUVE_INST_ASGN_COMB_RESYNTHESIS = 5,
    RUVE_INST_ASGN_COUNT = 6
};

class RUVE_INST_ASGN_MGR {
public:
    static const int ACF_VARIABLE_FROM_FSYN_INST_ASGN[RUVE_INST_ASGN_COUNT];

    // Enabled unless "fsyn_disable_fsyn_instance_assignments" is on; inactive
    // until init finds an affected output terminal.
    explicit RUVE_INST_ASGN_MGR(RUVE_API* api);
    ~RUVE_INST_ASGN_MGR();
    RUVE_INST_ASGN_MGR(const RUVE_INST_ASGN_MGR&) = delete;
    RUVE_INST_ASGN_MGR& operator=(const RUVE_INST_ASGN_MGR&) = delete;

    // Reads the six compiler settings and offers every output terminal of the
    // netlist to add_oterm; deactivates the manager when none is affected.
    void init();
    // Computes and stores the terminal's effective set; true when one of its
    // instance assignments differs from the compiler setting.
    bool add_oterm(CDB_ATOM_OTERM* oterm);
    bool is_operation_allowed(CDB_ATOM_OTERM* oterm);
    bool is_operation_allowed(CDB_ATOM_NODE* node);
    // Some output terminal turns the kind on although its compiler setting is off.
    bool is_instance_assignment_on(RUVE_INSTANCE_ASSIGNMENT_ENUM kind) const;

    void set_flag_mask(unsigned mask);
    // Traces the mask, the defaults and every output terminal's entry (the
    // run queue calls it before each run with "fsyn_dump_instance_assignments").
    void dump_assignments();
    unsigned get_flag_mask() const { return m_flag_mask; }
    unsigned get_default_assignments() const { return m_default_assignments; }
    bool is_enabled() const { return m_enabled; }
    bool is_active() const { return m_active; }
    void disable() { m_enabled = false; }
    int get_number_of_entries() const { return static_cast<int>(m_hash_map.size()); }

private:
    // Address-independent key of an output terminal: (atom id, port type, index).
    typedef std::tuple<int, int, int> OTERM_KEY;
    static OTERM_KEY key_of(CDB_ATOM_OTERM* oterm);

    bool m_enabled;
    bool m_active;
    bool m_instance_assignment_on[RUVE_INST_ASGN_COUNT];
    unsigned m_flag_mask;
    unsigned m_default_assignments;
    std::map<OTERM_KEY, unsigned> m_hash_map;
    RUVE_API* m_fsyn_api;
};
