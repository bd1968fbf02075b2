// Node factory of the belvick family (6).
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_node_factory.h"
#include "suite/mem/mem.h"

// Creates belvick atoms: cells come from static creators of the edit wrapper, which receive the
// caller's memory segment, while RAM blocks are constructed directly and take no segment.
CDB_ATOM_NODE* RUVE_NODE_FACTORY_BLV::create_comb_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name) {
    get_cdb_interface();
    return RUVE_CDB_INTERFACE::fsyn_create_new_blv_comb_node(segment, name);
}

CDB_ATOM_NODE* RUVE_NODE_FACTORY_BLV::create_ff_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name) {
    get_cdb_interface();
    return RUVE_CDB_INTERFACE::fsyn_create_new_blv_ff_node(segment, name);
}

CDB_ATOM_NODE* RUVE_NODE_FACTORY_BLV::create_ec(HDB_INSTANCE_NAME* name, const std::string& text,
                                                CDB_RAM_FLAG_SET flags) {
    // Both flag sets have the same type, so swapping them would still compile; the caller's flags
    // go first.
    return mem_new_wrapper<CDB_ATOM_BLV_EC>(__FILE__, name, text, flags, CDB_RAM_FLAG_SET());
}
