// BDD-cut decomposition: the kesmin class (family 51).
//
// This file holds only what the host environment and the netlist-access layer
// need so far (construction through the family factory); its own subsystem
// completes it later.
#pragma once

#include "db/ruve/ruve_bdd_syn.h"

class RUVE_BDD_SYN_KSM : public RUVE_BDD_SYN {
public:
    RUVE_BDD_SYN_KSM(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : RUVE_BDD_SYN(api, parameters) {}
};
