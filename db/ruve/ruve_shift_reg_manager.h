// RAM-based shift registers: the manager that finds chains of RAM blocks used
// as shift registers, so that the skew optimiser can skew them and the
// register-retiming engine can shorten them.
//
// Incomplete: this is the least the skew optimiser needs.  initialize() scans
// nothing yet, so no RAM belongs to a verified shift register and every query
// answers 0.  The pipelining subsystem completes it.
#pragma once

#include <map>
#include <set>
#include <vector>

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

    // Shortens the shift register holding the RAM atom by one stage on its
    // output side (`on_output`) or its input side.  While the manager knows
    // no shift register this only reports "get_node_shift_register_id(node) >
    // 0" and changes nothing.
    void reduce_shift_register(CDB_ATOM_NODE* node, bool on_output);
    // Empties the removal list and the bookkeeping tables.
    void clear_records();

    // Atom ids queued for removal by the shortenings; retiming's end of
    // iteration deletes those still present, then calls clear_records().
    std::vector<int> m_nodes_to_remove;
    // Bookkeeping of the shortenings (empty while no shift register is known).
    std::set<int> m_reduced_ids;
    std::map<int, int> m_input_stage_of_id;
    std::map<int, int> m_output_stage_of_id;
    std::map<int, int> m_length_of_id;
    std::map<CDB_ATOM_NODE*, int> m_id_of_node;

private:
    RUVE_API* m_fsyn_api;
    RUVE_NET_UTIL* m_fsyn_net_util;
    RUVE_CDB_INTERFACE* m_fsyn_cdb_interface;
    bool m_initialized;
};
