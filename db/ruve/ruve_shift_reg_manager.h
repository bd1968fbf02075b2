// RAM-based shift registers: the manager that finds chains of RAM blocks used
// as shift registers, so that the skew optimiser can skew them and the
// register-retiming engine can shorten them.
//
// Incomplete: this is the least the skew optimiser needs.  initialize() scans
// nothing yet, so no RAM belongs to a verified shift register and every query
// answers 0.  The pipelining subsystem completes it.
#pragma once

class CDB_ATOM_NODE;
class RUVE_API;
class RUVE_CDB_INTERFACE;
class RUVE_NET_UTIL;

class RUVE_SHIFT_REG_MANAGER {
public:
    // An empty manager, not yet initialised, bound to the API's net utility
    // and edit wrapper.
    explicit RUVE_SHIFT_REG_MANAGER(RUVE_API* api);
    ~RUVE_SHIFT_REG_MANAGER();
    RUVE_SHIFT_REG_MANAGER(const RUVE_SHIFT_REG_MANAGER&) = delete;
    RUVE_SHIFT_REG_MANAGER& operator=(const RUVE_SHIFT_REG_MANAGER&) = delete;

    // Scans the atom netlist for candidate shift registers (none are found
    // yet) and marks the manager initialised.  May be called again.
    void initialize();
    bool is_initialized() const { return m_initialized; }

    // A positive id when the RAM atom belongs to a verified shift register,
    // otherwise 0.  The atom must be a RAM ("node->is_ram()") and the manager
    // initialised ("m_initialized"); both are reported and answered with 0.
    int get_node_shift_register_id(CDB_ATOM_NODE* node);

private:
    RUVE_API* m_fsyn_api;
    RUVE_NET_UTIL* m_fsyn_net_util;
    RUVE_CDB_INTERFACE* m_fsyn_cdb_interface;
    bool m_initialized;
};
