// BDD-cut decomposition: the 4-LUT class (families 12, 13, 39).
#pragma once

#include "db/ruve/ruve_bdd_syn_4lut.h"

class RUVE_BDD_SYN_SZR_STYLE : public RUVE_BDD_SYN_4LUT {
public:
    RUVE_BDD_SYN_SZR_STYLE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
};
