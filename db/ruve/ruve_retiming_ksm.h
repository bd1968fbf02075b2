// Register retiming: the kesmin class (family 51: logic cells with an
// embedded register).
//
// Incomplete: its push predicates, register planning and commit are not
// built yet.  Every family operation gives the answer that moves nothing.
#pragma once

#include "db/ruve/ruve_retiming.h"

class RUVE_RETIMING_KSM : public RUVE_RETIMING {
public:
    RUVE_RETIMING_KSM(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
    ~RUVE_RETIMING_KSM() override;

    // Backward on even passes; SRT 0.21.
    void init_pass(int pass, int& ni, int& hci) override;

    RUVE_RETIMING_FAMILY_SLOTS
    RUVE_RETIMING_INVERTER_SLOTS
};
