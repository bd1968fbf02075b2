#include "db/ruve/ruve_retiming_blv_style.h"

#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_retiming_unbuilt.h"

RUVE_RETIMING_BLV_STYLE::RUVE_RETIMING_BLV_STYLE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_RETIMING_6LUT(api, parameters), m_node_factory(nullptr) {
    init_family_constants("creating fsyn_retiming_blv_style", 503, DB_DATA_F, 6);
    m_node_factory = required_node_factory();
}

RUVE_RETIMING_BLV_STYLE::~RUVE_RETIMING_BLV_STYLE() { RUVE_DEBUG.msg(100, "destroying fsyn_retiming_blv_style"); }

void RUVE_RETIMING_BLV_STYLE::init_pass(int pass, int& ni, int& hci) {
    init_pass_defaults(pass, ni, hci, 0.125, false);
}

RUVE_RETIMING_DEFINE_UNBUILT_INVERTER_SLOTS(RUVE_RETIMING_BLV_STYLE)
