// The node factory base: the generic creation path, and the pellon V factory
// that uses it.
#include "db/ruve/ruve_node_factory.h"

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_global.h"
#include "suite/dev/dev.h"
#include "suite/mem/mem.h"

// Makes atoms straight from the netlist database for the family code held in the factory. The
// combinational and register creators differ only in the basic kind and the register flag they
// hand to create_generic_cell, which creates, sets up and names the node. The RAM creator makes
// its node itself, because it needs the concrete RAM class before it can set parameters. Both
// paths return null on failure, so callers have to test the result.
RUVE_CDB_INTERFACE* RUVE_NODE_FACTORY::get_cdb_interface() const {
    if (!m_fsyn_api) {
        RUVE_INTERNAL_ERROR("m_fsyn_cdb_interface");
        return nullptr;
    }
    return m_fsyn_api->get_fsyn_cdb_interface();  // reports "m_fsyn_cdb_interface" when missing
}

CDB_ATOM_NODE* RUVE_NODE_FACTORY::create_generic_cell(CDB_ATOM_BASIC_TYPE kind, HDB_INSTANCE_NAME* name,
                                                      bool is_register) {
    if (m_family == DEV_FAMILY_INVALID) RUVE_INTERNAL_ERROR("m_family != DEV_FAMILY_INVALID");
    CDB_ATOM_NODE* node = CDB_ATOM_NODE::create_node(m_family, kind, false, true);
    if (!RUVE_CHECK(node)) return nullptr;
    node->setup();
    // Called only for its report; the returned pointer is dropped.
    get_cdb_interface();
    node->set_instance_name(name);
    if (is_register) node->set_atom_type(CDB_ATOM_REGISTER_390_ENUM);
    return node;
}

CDB_ATOM_NODE* RUVE_NODE_FACTORY::create_comb_node(MEM_SEGMENT*, HDB_INSTANCE_NAME* name) {
    return create_generic_cell(CDB_ATOM_BASIC_COMB, name, false);
}

CDB_ATOM_NODE* RUVE_NODE_FACTORY::create_ff_node(MEM_SEGMENT*, HDB_INSTANCE_NAME* name) {
    return create_generic_cell(CDB_ATOM_BASIC_REGISTER, name, true);
}

CDB_ATOM_NODE* RUVE_NODE_FACTORY_PV::create_ec(HDB_INSTANCE_NAME* name, const std::string& text,
                                               CDB_RAM_FLAG_SET flags) {
    if (m_family == DEV_FAMILY_INVALID) RUVE_INTERNAL_ERROR("m_family != DEV_FAMILY_INVALID");
    CDB_ATOM_NODE* node = CDB_ATOM_NODE::create_node(m_family, CDB_ATOM_BASIC_RAM, false, true);
    // The cast yields null both for a null node and for a node of another class, so the one test
    // below covers both.
    CDB_ATOM_PELLONV_RAM* pv_ram_node = dynamic_cast<CDB_ATOM_PELLONV_RAM*>(node);
    if (!pv_ram_node) {
        RUVE_INTERNAL_ERROR("pv_ram_node != NULL");
        // Whatever was made is not the block asked for: nothing half-built
        // is handed out.
        if (node) node->release();
        return nullptr;
    }
    pv_ram_node->set_user_parameters(nullptr, name, text, flags, CDB_RAM_FLAG_SET());
    return pv_ram_node;
}
