// Local rewiring: the 4-LUT class (families 12, 13, 39).
#pragma once

#include "db/ruve/ruve_rwr_4lut.h"

class RUVE_RWR_SZR_STYLE : public RUVE_RWR_4LUT {
public:
    RUVE_RWR_SZR_STYLE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
};
