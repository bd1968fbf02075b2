// The netlist sweeper of the 4-LUT families 12, 13, 39.
//
// This file holds only what the host environment and the netlist-access layer
// need so far (construction through the family factory); the sweeper
// subsystem completes it.
#pragma once

#include "db/ruve/ruve_netlist_sweeper.h"

class RUVE_NETLIST_SWEEPER_4LUT : public RUVE_NETLIST_SWEEPER {
public:
    RUVE_NETLIST_SWEEPER_4LUT(RUVE_API* api, RUVE_CDB_INTERFACE* cdb_interface, CDB_ATOM_NETLIST* netlist, RUVE_NET_UTIL* net_util,
          int max_lut_inputs)
        : RUVE_NETLIST_SWEEPER(api, cdb_interface, netlist, net_util, max_lut_inputs) {}
};
