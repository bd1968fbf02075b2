// Node factories: a family-neutral way for the rest of the engine to ask for a
// combinational cell, a register or a RAM block of the compile's family.
// RUVE_FAMILY_FACTORY::create_node_factory builds the factory of the base
// family; the expert keeps it as its active node factory and deletes it.
//
// A created atom is named but not yet part of the netlist, and its creation is
// not logged: the caller inserts it with RUVE_API::insert_atom.
//
// The family factories create cells through the edit wrapper's creators; the
// base class's creation is the generic path of the netlist database
// (CDB_ATOM_NODE::create_node with m_family), which the pellon V factory uses.
#pragma once

#include <string>

#include "suite/cdb/cdb.h"

class MEM_SEGMENT;
class RUVE_API;
class RUVE_CDB_INTERFACE;

class RUVE_NODE_FACTORY {
public:
    // m_family = DEV_FAMILY_INVALID (0).
    explicit RUVE_NODE_FACTORY(RUVE_API* api) : m_fsyn_api(api), m_family(0) {}
    RUVE_NODE_FACTORY(RUVE_API* api, int family) : m_fsyn_api(api), m_family(family) {}
    virtual ~RUVE_NODE_FACTORY() = default;
    RUVE_NODE_FACTORY(const RUVE_NODE_FACTORY&) = delete;
    RUVE_NODE_FACTORY& operator=(const RUVE_NODE_FACTORY&) = delete;

    // A new combinational logic cell (LUT cell) named `name`.  Generic path:
    // basic kind 115 of m_family.
    virtual CDB_ATOM_NODE* create_comb_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name);
    // A new register named `name`.  Generic path: basic kind 41 of m_family,
    // then the register setting 390.
    virtual CDB_ATOM_NODE* create_ff_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name);
    // A new RAM block (embedded cell): name, text and flags go unchanged to
    // the RAM atom, with a second flag set of 87 clear flags.
    virtual CDB_ATOM_NODE* create_ec(HDB_INSTANCE_NAME* name, const std::string& text, CDB_RAM_FLAG_SET flags) = 0;

    RUVE_API* get_api() const { return m_fsyn_api; }
    // Family code for the generic creation; 0 unless set.
    int get_family() const { return m_family; }

protected:
    // The API's edit wrapper; reported ("m_fsyn_cdb_interface") when there
    // is none.  The creators need no wrapper object, so creation goes on.
    RUVE_CDB_INTERFACE* get_cdb_interface() const;
    // The generic creation of a cell of basic kind `kind`; null (reported)
    // when the database has no such cell for m_family.
    CDB_ATOM_NODE* create_generic_cell(CDB_ATOM_BASIC_TYPE kind, HDB_INSTANCE_NAME* name, bool is_register);

    RUVE_API* m_fsyn_api;
    int m_family;
};

// belvick (6)
class RUVE_NODE_FACTORY_BLV : public RUVE_NODE_FACTORY {
public:
    explicit RUVE_NODE_FACTORY_BLV(RUVE_API* api) : RUVE_NODE_FACTORY(api) {}
    CDB_ATOM_NODE* create_comb_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name) override;
    CDB_ATOM_NODE* create_ff_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name) override;
    CDB_ATOM_NODE* create_ec(HDB_INSTANCE_NAME* name, const std::string& text, CDB_RAM_FLAG_SET flags) override;
};

// poma (12, 39)
class RUVE_NODE_FACTORY_POMA : public RUVE_NODE_FACTORY {
public:
    explicit RUVE_NODE_FACTORY_POMA(RUVE_API* api) : RUVE_NODE_FACTORY(api) {}
    CDB_ATOM_NODE* create_comb_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name) override;
    CDB_ATOM_NODE* create_ff_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name) override;
    CDB_ATOM_NODE* create_ec(HDB_INSTANCE_NAME* name, const std::string& text, CDB_RAM_FLAG_SET flags) override;
};

// sorrin (13): Tovane II cells and RAM blocks
class RUVE_NODE_FACTORY_SZR : public RUVE_NODE_FACTORY {
public:
    explicit RUVE_NODE_FACTORY_SZR(RUVE_API* api) : RUVE_NODE_FACTORY(api) {}
    CDB_ATOM_NODE* create_comb_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name) override;
    CDB_ATOM_NODE* create_ff_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name) override;
    CDB_ATOM_NODE* create_ec(HDB_INSTANCE_NAME* name, const std::string& text, CDB_RAM_FLAG_SET flags) override;
};

// dorrel (27): no RAM blocks
class RUVE_NODE_FACTORY_DZL : public RUVE_NODE_FACTORY {
public:
    explicit RUVE_NODE_FACTORY_DZL(RUVE_API* api) : RUVE_NODE_FACTORY(api) {}
    CDB_ATOM_NODE* create_comb_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name) override;
    CDB_ATOM_NODE* create_ff_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name) override;
    // Reports "No support for Dorrel." and returns null.
    CDB_ATOM_NODE* create_ec(HDB_INSTANCE_NAME* name, const std::string& text, CDB_RAM_FLAG_SET flags) override;
};

// galdric (38): NQB cells and RAM blocks with its own register
class RUVE_NODE_FACTORY_GALDRIC : public RUVE_NODE_FACTORY {
public:
    explicit RUVE_NODE_FACTORY_GALDRIC(RUVE_API* api) : RUVE_NODE_FACTORY(api) {}
    CDB_ATOM_NODE* create_comb_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name) override;
    CDB_ATOM_NODE* create_ff_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name) override;
    CDB_ATOM_NODE* create_ec(HDB_INSTANCE_NAME* name, const std::string& text, CDB_RAM_FLAG_SET flags) override;
};

// nqb (45)
class RUVE_NODE_FACTORY_NQB : public RUVE_NODE_FACTORY {
public:
    explicit RUVE_NODE_FACTORY_NQB(RUVE_API* api) : RUVE_NODE_FACTORY(api) {}
    CDB_ATOM_NODE* create_comb_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name) override;
    CDB_ATOM_NODE* create_ff_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name) override;
    CDB_ATOM_NODE* create_ec(HDB_INSTANCE_NAME* name, const std::string& text, CDB_RAM_FLAG_SET flags) override;
};

// vexan (46)
class RUVE_NODE_FACTORY_VEXAN : public RUVE_NODE_FACTORY {
public:
    explicit RUVE_NODE_FACTORY_VEXAN(RUVE_API* api) : RUVE_NODE_FACTORY(api) {}
    CDB_ATOM_NODE* create_comb_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name) override;
    CDB_ATOM_NODE* create_ff_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name) override;
    CDB_ATOM_NODE* create_ec(HDB_INSTANCE_NAME* name, const std::string& text, CDB_RAM_FLAG_SET flags) override;
};

// pellon V (43): creates through the generic path with family 43.
class RUVE_NODE_FACTORY_PV : public RUVE_NODE_FACTORY {
public:
    explicit RUVE_NODE_FACTORY_PV(RUVE_API* api) : RUVE_NODE_FACTORY(api, 43) {}
    // Generic basic kind 165 viewed as CDB_ATOM_PELLONV_RAM, given its user
    // parameters; null (reported "pv_ram_node != NULL") when the database
    // makes no such block for m_family.
    CDB_ATOM_NODE* create_ec(HDB_INSTANCE_NAME* name, const std::string& text, CDB_RAM_FLAG_SET flags) override;
};
