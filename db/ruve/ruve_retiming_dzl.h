// Register retiming: the dorrel 6-LUT leaf (family 27, with high-speed adders).
#pragma once

#include "db/ruve/ruve_retiming_6lut.h"

class RUVE_RETIMING_DZL : public RUVE_RETIMING_6LUT {
public:
    RUVE_RETIMING_DZL(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
    ~RUVE_RETIMING_DZL() override;

    // Backward on even passes; SRT 0.125, and 0.05 from pass 2 on.
    void init_pass(int pass, int& ni, int& hci) override;

    RUVE_RETIMING_INVERTER_SLOTS
};
