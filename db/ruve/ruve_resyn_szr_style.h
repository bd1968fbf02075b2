// LUT resynthesis: the 4-LUT class (families 12, 13, 39).
#pragma once

#include "db/ruve/ruve_resyn_4lut.h"

class RUVE_RESYN_SZR_STYLE : public RUVE_RESYN_4LUT {
public:
    RUVE_RESYN_SZR_STYLE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
    ~RUVE_RESYN_SZR_STYLE() override = default;
};
