// BDD-cut decomposition: the belvick-style 6-LUT class (families 6, 38, 43, 45, 46).
//
// This file holds only what the host environment and the netlist-access layer
// need so far (construction through the family factory); its own subsystem
// completes it later.
#pragma once

#include "db/ruve/ruve_bdd_syn.h"

class RUVE_BDD_SYN_BLV_STYLE : public RUVE_BDD_SYN {
public:
    RUVE_BDD_SYN_BLV_STYLE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : RUVE_BDD_SYN(api, parameters) {}
};
