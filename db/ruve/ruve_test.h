// The test algorithm of the flow framework (algorithm id 5).
//
// This file holds only what the host environment and the netlist-access layer
// need so far (construction through the family factory); its own subsystem
// completes it later.
#pragma once

#include "db/ruve/ruve_algorithm_base.h"

class RUVE_TEST : public RUVE_ALGORITHM_BASE {
public:
    RUVE_TEST(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : RUVE_ALGORITHM_BASE(api, parameters) {}
};
