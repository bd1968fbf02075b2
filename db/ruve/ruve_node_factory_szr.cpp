// Node factory of the sorrin family (13): Tovane II cells and RAM blocks.
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_node_factory.h"
#include "suite/mem/mem.h"

CDB_ATOM_NODE* RUVE_NODE_FACTORY_SZR::create_comb_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name) {
    get_cdb_interface();
    return RUVE_CDB_INTERFACE::fsyn_create_new_szr_comb_node(segment, name);
}

CDB_ATOM_NODE* RUVE_NODE_FACTORY_SZR::create_ff_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name) {
    get_cdb_interface();
    return RUVE_CDB_INTERFACE::fsyn_create_new_szr_ff_node(segment, name);
}

// The Tovane II RAM class takes one more construction argument (false)
// before the flag sets.
CDB_ATOM_NODE* RUVE_NODE_FACTORY_SZR::create_ec(HDB_INSTANCE_NAME* name, const std::string& text,
                                                CDB_RAM_FLAG_SET flags) {
    return mem_new_wrapper<CDB_ATOM_TOVANEII_EC>(__FILE__, name, text, false, flags, CDB_RAM_FLAG_SET());
}
