// The net utility of the sorrin family (13): the 4-input rules, with registers
// known by is_lcell_ff().
#pragma once

#include "db/ruve/ruve_net_util_4lut.h"

class RUVE_NET_UTIL_SZR : public RUVE_NET_UTIL_4LUT {
public:
    RUVE_NET_UTIL_SZR(RUVE_API* api, RUVE_TIMING* timing, RUVE_CDB_INTERFACE* cdb_interface, CDB_ATOM_NETLIST* netlist,
          int max_lut_inputs)
        : RUVE_NET_UTIL_4LUT(api, timing, cdb_interface, netlist, max_lut_inputs) {}

    // The atom's is_lcell_ff().
    bool is_ff(const CDB_ATOM_NODE* node) const override;
};
