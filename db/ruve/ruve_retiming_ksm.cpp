#include "db/ruve/ruve_retiming_ksm.h"

#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_retiming_unbuilt.h"

RUVE_RETIMING_KSM::RUVE_RETIMING_KSM(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_RETIMING(api, parameters) {
    init_family_constants("creating fsyn_retiming_ksm", 7, DB_DATA_D, 4);
}

RUVE_RETIMING_KSM::~RUVE_RETIMING_KSM() { RUVE_DEBUG.msg(100, "destroying fsyn_retiming_ksm"); }

void RUVE_RETIMING_KSM::init_pass(int pass, int& ni, int& hci) { init_pass_defaults(pass, ni, hci, 0.21, false); }

RUVE_RETIMING_DEFINE_UNBUILT_SLOTS(RUVE_RETIMING_KSM)
RUVE_RETIMING_DEFINE_UNBUILT_INVERTER_SLOTS(RUVE_RETIMING_KSM)
