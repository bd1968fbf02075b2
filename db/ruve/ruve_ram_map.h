// Logic-to-RAM mapping (algorithm id 8).
//
// This file holds only what the host environment and the netlist-access layer
// need so far (construction through the family factory); its own subsystem
// completes it later.
#pragma once

#include "db/ruve/ruve_algorithm_base.h"

// Extra debug lines of logic-to-RAM mapping: set once when the library is
// loaded, from the switch "fsyn_ram_map_debug" (default off); never read
// again from the switch (tests set it directly).
extern bool RUVE_RAM_MAP_DEBUG;

class RUVE_RAM_MAP : public RUVE_ALGORITHM_BASE {
public:
    // A placeholder until its subsystem lands (the run queue skips it).
    RUVE_RAM_MAP(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : RUVE_ALGORITHM_BASE(api, parameters) {
        mark_placeholder();
    }

    // Numbers the files of the whole process (0 when the library is loaded,
    // never reset).
    static int m_static_cluster_count;
};
