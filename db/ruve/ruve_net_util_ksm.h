// The net utility of the kesmin family (51).
//
// This file holds only what the host environment and the netlist-access layer
// need so far (construction through the family factory); the net-utility
// subsystem completes it.
#pragma once

#include "db/ruve/ruve_net_util.h"

class RUVE_NET_UTIL_KSM : public RUVE_NET_UTIL {
public:
    RUVE_NET_UTIL_KSM(RUVE_API* api, RUVE_TIMING* timing, RUVE_CDB_INTERFACE* cdb_interface, CDB_ATOM_NETLIST* netlist,
          int max_lut_inputs)
        : RUVE_NET_UTIL(api, timing, cdb_interface, netlist, max_lut_inputs) {}
};
