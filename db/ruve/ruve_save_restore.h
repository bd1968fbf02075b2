// The save/restore algorithm (algorithm id 14).
//
// This file holds only what the host environment and the netlist-access layer
// need so far (construction through the family factory); its own subsystem
// completes it later.
#pragma once

#include <vector>

#include "db/ruve/ruve_algorithm_base.h"

class RUVE_SAVE_RESTORE : public RUVE_ALGORITHM_BASE {
public:
    RUVE_SAVE_RESTORE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : RUVE_ALGORITHM_BASE(api, parameters) {}

    // Netlist states saved by the algorithm and their figures of merit; empty at load.
    static std::vector<int> m_saved_netlists;
    static std::vector<double> m_saved_netlist_foms;
};
