// The netlist sweeper of the belvick family (6) and the vexan-style
// families (38, 43, 45, 46): every 6-LUT rule, with the belvick-style
// reading of a constant LUT mask.
#pragma once

#include "db/ruve/ruve_netlist_sweeper_6lut.h"

class RUVE_NETLIST_SWEEPER_BLV_STYLE : public RUVE_NETLIST_SWEEPER_6LUT {
public:
    RUVE_NETLIST_SWEEPER_BLV_STYLE(RUVE_API* api, RUVE_CDB_INTERFACE* cdb_interface, CDB_ATOM_NETLIST* netlist,
                                   RUVE_NET_UTIL* net_util, int max_lut_inputs)
        : RUVE_NETLIST_SWEEPER_6LUT(api, cdb_interface, netlist, net_util, max_lut_inputs) {
        // Its input count reads the two cells' input terms (and their
        // flags) only, and the source and sink tests it may come before
        // only read too.
        m_quiet_inputs_check = true;
    }
    ~RUVE_NETLIST_SWEEPER_BLV_STYLE() override = default;

    bool check_lutmask_for_constant(unsigned long long lutmask, int* constant) const override;
};
