// The net utility of the vexan-style families (38, 43, 45, 46): the 6-input
// rules unchanged.
#pragma once

#include "db/ruve/ruve_net_util_6lut.h"

class RUVE_NET_UTIL_VEXAN_STYLE : public RUVE_NET_UTIL_6LUT {
public:
    RUVE_NET_UTIL_VEXAN_STYLE(RUVE_API* api, RUVE_TIMING* timing, RUVE_CDB_INTERFACE* cdb_interface, CDB_ATOM_NETLIST* netlist,
          int max_lut_inputs)
        : RUVE_NET_UTIL_6LUT(api, timing, cdb_interface, netlist, max_lut_inputs) {}

    // ---- LUT masks ----
    // As the belvick rule: the plain mask when DB_COMB_OUT is connected; else
    // the arithmetic form when DB_SUM_OUT or DB_CARRY_OUT is connected; else
    // the plain mask.
    unsigned long long get_lutmask(CDB_ATOM_NODE* node) const override;
};
