// RAM-based shift-register manager (the least the skew optimiser needs).
#include "db/ruve/ruve_shift_reg_manager.h"

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_global.h"
#include "suite/cdb/cdb.h"

RUVE_SHIFT_REG_MANAGER::RUVE_SHIFT_REG_MANAGER(RUVE_API* api)
    : m_fsyn_api(api),
      m_fsyn_net_util(api ? api->get_fsyn_net_util() : nullptr),
      m_fsyn_cdb_interface(api ? api->get_fsyn_cdb_interface() : nullptr),
      m_initialized(false) {
    if (!api) RUVE_INTERNAL_ERROR("m_fsyn_api");
}

RUVE_SHIFT_REG_MANAGER::~RUVE_SHIFT_REG_MANAGER() = default;

void RUVE_SHIFT_REG_MANAGER::initialize() { m_initialized = true; }

int RUVE_SHIFT_REG_MANAGER::get_node_shift_register_id(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return 0;
    if (!RUVE_CHECK(node->is_ram())) return 0;
    if (!RUVE_CHECK(m_initialized)) return 0;
    return 0;
}

void RUVE_SHIFT_REG_MANAGER::reduce_shift_register(CDB_ATOM_NODE* node, bool) {
    if (!RUVE_CHECK(node)) return;
    if (get_node_shift_register_id(node) <= 0) {
        RUVE_INTERNAL_ERROR("get_node_shift_register_id(node) > 0");
        return;
    }
}

void RUVE_SHIFT_REG_MANAGER::clear_records() {
    m_nodes_to_remove.clear();
    m_reduced_ids.clear();
    m_input_stage_of_id.clear();
    m_output_stage_of_id.clear();
    m_length_of_id.clear();
    m_id_of_node.clear();
}
