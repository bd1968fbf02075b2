// Local rewiring: the belvick-style 6-LUT class (families 6, 38, 43, 45, 46).
#pragma once

#include "db/ruve/ruve_rwr_6lut.h"

class RUVE_RWR_BLV_STYLE : public RUVE_RWR_6LUT {
public:
    RUVE_RWR_BLV_STYLE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
};
