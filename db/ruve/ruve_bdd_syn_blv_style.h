// BDD-cut decomposition: the belvick-style 6-LUT class (families 6, 38, 43, 45, 46).
#pragma once

#include "db/ruve/ruve_bdd_syn_6lut.h"

class RUVE_BDD_SYN_BLV_STYLE : public RUVE_BDD_SYN_6LUT {
public:
    RUVE_BDD_SYN_BLV_STYLE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
};
