/*
 * Supplies the parts of 4-LUT retiming that differ for this leaf: its constants, its pass
 * direction, and combinational cells made through a node factory fetched once at construction.
 */
#include "db/ruve/ruve_retiming_szr_style.h"

#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_node_factory.h"

RUVE_RETIMING_SZR_STYLE::RUVE_RETIMING_SZR_STYLE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_RETIMING_4LUT(api, parameters), m_node_factory(nullptr) {
    init_family_constants("creating fsyn_retiming_szr_style", 7, DB_DATA_D, 4);
    m_node_factory = required_node_factory();
}

RUVE_RETIMING_SZR_STYLE::~RUVE_RETIMING_SZR_STYLE() { RUVE_DEBUG.msg(100, "destroying fsyn_retiming_szr_style"); }

void RUVE_RETIMING_SZR_STYLE::init_pass(int pass, int&, int&) { set_pass_direction(pass); }

CDB_ATOM_NODE* RUVE_RETIMING_SZR_STYLE::create_comb_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name) {
    // A missing factory is reported and answered with null, so callers have to test the result.
    if (!RUVE_CHECK(m_node_factory)) return nullptr;
    return m_node_factory->create_comb_node(segment, name);
}
