#include "db/ruve/ruve_retiming_blv_style.h"

#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_node_factory.h"
#include "suite/mem/mem.h"

RUVE_RETIMING_BLV_STYLE::RUVE_RETIMING_BLV_STYLE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_RETIMING_6LUT(api, parameters), m_node_factory(nullptr) {
    init_family_constants("creating fsyn_retiming_blv_style", 503, DB_DATA_F, 6);
    m_node_factory = required_node_factory();
}

RUVE_RETIMING_BLV_STYLE::~RUVE_RETIMING_BLV_STYLE() { RUVE_DEBUG.msg(100, "destroying fsyn_retiming_blv_style"); }

void RUVE_RETIMING_BLV_STYLE::init_pass(int pass, int&, int&) { set_pass_direction(pass); }

bool RUVE_RETIMING_BLV_STYLE::is_inverter(CDB_ATOM_NODE* node) { return is_inverter_lut(node, 0); }

void RUVE_RETIMING_BLV_STYLE::create_inverter(CDB_ATOM_ITERM* iterm) { build_inverter(iterm); }

CDB_ATOM_NODE* RUVE_RETIMING_BLV_STYLE::create_buffer(CDB_ATOM_ITERM* iterm) { return build_buffer(iterm); }

CDB_ATOM_NODE* RUVE_RETIMING_BLV_STYLE::new_comb_cell(HDB_INSTANCE_NAME* name) {
    if (!RUVE_CHECK(m_node_factory)) return nullptr;
    return m_node_factory->create_comb_node(MEM_MANAGER::get_default_segment(), name);
}
