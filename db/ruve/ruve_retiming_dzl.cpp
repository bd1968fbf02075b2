#include "db/ruve/ruve_retiming_dzl.h"

#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_retiming_unbuilt.h"

RUVE_RETIMING_DZL::RUVE_RETIMING_DZL(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_RETIMING_6LUT(api, parameters) {
    // The dorrel LUT has no rotation delay: no query is made.
    init_family_constants("creating fsyn_retiming_dzl", -1, DB_DATA_F, 6);
}

RUVE_RETIMING_DZL::~RUVE_RETIMING_DZL() { RUVE_DEBUG.msg(100, "destroying fsyn_retiming_dzl"); }

void RUVE_RETIMING_DZL::init_pass(int pass, int& ni, int& hci) { init_pass_defaults(pass, ni, hci, 0.125, true); }

RUVE_RETIMING_DEFINE_UNBUILT_INVERTER_SLOTS(RUVE_RETIMING_DZL)
