// The netlist sweeper of the dorrel family (27).
//
// This file holds only what the host environment and the netlist-access layer
// need so far (construction through the family factory); the sweeper
// subsystem completes it.
#pragma once

#include "db/ruve/ruve_netlist_sweeper.h"

class RUVE_NETLIST_SWEEPER_DZL : public RUVE_NETLIST_SWEEPER {
public:
    RUVE_NETLIST_SWEEPER_DZL(RUVE_API* api, RUVE_CDB_INTERFACE* cdb_interface, CDB_ATOM_NETLIST* netlist, RUVE_NET_UTIL* net_util,
          int max_lut_inputs)
        : RUVE_NETLIST_SWEEPER(api, cdb_interface, netlist, net_util, max_lut_inputs) {}
};
