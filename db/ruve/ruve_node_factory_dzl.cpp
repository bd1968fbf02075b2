// Node factory of the dorrel family (27).  Dorrel compiles create no RAM
// blocks.
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_node_factory.h"

// Creates dorrel cells through static creators of the edit wrapper and answers each RAM request
// with a reported error and null, so code that asks for RAM through the base class must be ready
// for null.
CDB_ATOM_NODE* RUVE_NODE_FACTORY_DZL::create_comb_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name) {
    get_cdb_interface();
    return RUVE_CDB_INTERFACE::fsyn_create_new_dorrel_comb_node(segment, name);
}

CDB_ATOM_NODE* RUVE_NODE_FACTORY_DZL::create_ff_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name) {
    get_cdb_interface();
    return RUVE_CDB_INTERFACE::fsyn_create_new_dorrel_ff_node(segment, name);
}

CDB_ATOM_NODE* RUVE_NODE_FACTORY_DZL::create_ec(HDB_INSTANCE_NAME*, const std::string&, CDB_RAM_FLAG_SET) {
    RUVE_INTERNAL_ERROR("No support for Dorrel.");
    return nullptr;
}
