// Node factories: a family-neutral way for the rest of the engine to ask for a
// combinational cell, a register or a RAM block of the compile's family.
// RUVE_FAMILY_FACTORY::create_node_factory builds the factory of the base
// family; the expert keeps it as its active node factory.
//
// This file holds only what the host environment and the family factory need
// so far (the classes, their API and family code); the atom-creation part of
// the engine completes it with the creation operations.
#pragma once

class RUVE_API;

class RUVE_NODE_FACTORY {
public:
    // m_family = DEV_FAMILY_INVALID (0).
    explicit RUVE_NODE_FACTORY(RUVE_API* api) : m_fsyn_api(api), m_family(0) {}
    RUVE_NODE_FACTORY(RUVE_API* api, int family) : m_fsyn_api(api), m_family(family) {}
    virtual ~RUVE_NODE_FACTORY() = default;
    RUVE_NODE_FACTORY(const RUVE_NODE_FACTORY&) = delete;
    RUVE_NODE_FACTORY& operator=(const RUVE_NODE_FACTORY&) = delete;

    RUVE_API* get_api() const { return m_fsyn_api; }
    // Family code for the generic creation; 0 unless set.
    int get_family() const { return m_family; }

protected:
    RUVE_API* m_fsyn_api;
    int m_family;
};

// belvick (6)
class RUVE_NODE_FACTORY_BLV : public RUVE_NODE_FACTORY {
public:
    explicit RUVE_NODE_FACTORY_BLV(RUVE_API* api) : RUVE_NODE_FACTORY(api) {}
};

// poma (12, 39)
class RUVE_NODE_FACTORY_POMA : public RUVE_NODE_FACTORY {
public:
    explicit RUVE_NODE_FACTORY_POMA(RUVE_API* api) : RUVE_NODE_FACTORY(api) {}
};

// sorrin (13)
class RUVE_NODE_FACTORY_SZR : public RUVE_NODE_FACTORY {
public:
    explicit RUVE_NODE_FACTORY_SZR(RUVE_API* api) : RUVE_NODE_FACTORY(api) {}
};

// dorrel (27)
class RUVE_NODE_FACTORY_DZL : public RUVE_NODE_FACTORY {
public:
    explicit RUVE_NODE_FACTORY_DZL(RUVE_API* api) : RUVE_NODE_FACTORY(api) {}
};

// galdric (38)
class RUVE_NODE_FACTORY_GALDRIC : public RUVE_NODE_FACTORY {
public:
    explicit RUVE_NODE_FACTORY_GALDRIC(RUVE_API* api) : RUVE_NODE_FACTORY(api) {}
};

// nqb (45)
class RUVE_NODE_FACTORY_NQB : public RUVE_NODE_FACTORY {
public:
    explicit RUVE_NODE_FACTORY_NQB(RUVE_API* api) : RUVE_NODE_FACTORY(api) {}
};

// vexan (46)
class RUVE_NODE_FACTORY_VEXAN : public RUVE_NODE_FACTORY {
public:
    explicit RUVE_NODE_FACTORY_VEXAN(RUVE_API* api) : RUVE_NODE_FACTORY(api) {}
};

// pellon v (43): creates through the generic path with family 43.
class RUVE_NODE_FACTORY_PV : public RUVE_NODE_FACTORY {
public:
    explicit RUVE_NODE_FACTORY_PV(RUVE_API* api) : RUVE_NODE_FACTORY(api, 43) {}
};
