// Node factories of the vexan-style families: galdric (38), nqb (45) and
// vexan (46).  The pellon V factory (43) uses the generic path of the base.
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_node_factory.h"
#include "suite/mem/mem.h"

// ---- galdric: NQB cells and RAM blocks, its own register ----

CDB_ATOM_NODE* RUVE_NODE_FACTORY_GALDRIC::create_comb_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name) {
    // The result is unused because the creator below is static; with a null API the call reports,
    // and the cell is still requested.
    get_cdb_interface();
    // The nqb factory calls this same creator, so a change to it reaches both families.
    return RUVE_CDB_INTERFACE::fsyn_create_new_nqb_comb_node(segment, name);
}

CDB_ATOM_NODE* RUVE_NODE_FACTORY_GALDRIC::create_ff_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name) {
    get_cdb_interface();
    // The register is the one place where this factory departs from the nqb one.
    return RUVE_CDB_INTERFACE::fsyn_create_new_galdric_ff_node(segment, name);
}

CDB_ATOM_NODE* RUVE_NODE_FACTORY_GALDRIC::create_ec(HDB_INSTANCE_NAME* name, const std::string& text,
                                                    CDB_RAM_FLAG_SET flags) {
    // Same class and arguments as the nqb RAM block. Unlike the two cell creators, this path does
    // not call get_cdb_interface, so a null API goes unreported here.
    return mem_new_wrapper<CDB_ATOM_NQB_EC>(__FILE__, name, text, flags, CDB_RAM_FLAG_SET());
}

// ---- nqb ----

CDB_ATOM_NODE* RUVE_NODE_FACTORY_NQB::create_comb_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name) {
    get_cdb_interface();
    return RUVE_CDB_INTERFACE::fsyn_create_new_nqb_comb_node(segment, name);
}

CDB_ATOM_NODE* RUVE_NODE_FACTORY_NQB::create_ff_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name) {
    get_cdb_interface();
    return RUVE_CDB_INTERFACE::fsyn_create_new_nqb_ff_node(segment, name);
}

CDB_ATOM_NODE* RUVE_NODE_FACTORY_NQB::create_ec(HDB_INSTANCE_NAME* name, const std::string& text,
                                                CDB_RAM_FLAG_SET flags) {
    // The caller's flags fill the first set and the second starts clear; the two share a type, so
    // the compiler would not catch a swap.
    return mem_new_wrapper<CDB_ATOM_NQB_EC>(__FILE__, name, text, flags, CDB_RAM_FLAG_SET());
}

// ---- vexan ----

CDB_ATOM_NODE* RUVE_NODE_FACTORY_VEXAN::create_comb_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name) {
    get_cdb_interface();
    return RUVE_CDB_INTERFACE::fsyn_create_new_vexan_comb_node(segment, name);
}

CDB_ATOM_NODE* RUVE_NODE_FACTORY_VEXAN::create_ff_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name) {
    get_cdb_interface();
    return RUVE_CDB_INTERFACE::fsyn_create_new_vexan_ff_node(segment, name);
}

CDB_ATOM_NODE* RUVE_NODE_FACTORY_VEXAN::create_ec(HDB_INSTANCE_NAME* name, const std::string& text,
                                                  CDB_RAM_FLAG_SET flags) {
    // Built without a memory segment, since create_ec receives none; the cell creators above pass
    // theirs on.
    return mem_new_wrapper<CDB_ATOM_VEXAN_EC>(__FILE__, name, text, flags, CDB_RAM_FLAG_SET());
}
