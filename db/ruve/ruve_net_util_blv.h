// The net utility of the belvick family (6): the 6-input rules, with
// registers known by is_lcell_ff().
#pragma once

#include "db/ruve/ruve_net_util_6lut.h"

class RUVE_NET_UTIL_BLV : public RUVE_NET_UTIL_6LUT {
public:
    RUVE_NET_UTIL_BLV(RUVE_API* api, RUVE_TIMING* timing, RUVE_CDB_INTERFACE* cdb_interface, CDB_ATOM_NETLIST* netlist,
          int max_lut_inputs)
        : RUVE_NET_UTIL_6LUT(api, timing, cdb_interface, netlist, max_lut_inputs) {}

    // The atom's is_lcell_ff().
    bool is_ff(const CDB_ATOM_NODE* node) const override;

    // ---- Replay repair ----
    // A replayed change log may leave LUT inputs tied to constants, which a
    // belvick LUT input cannot take: every VCC tie (but carry and share
    // inputs) gets its own new constant-one cell "<node>_VCC<n>", every GND
    // tie the host's constant cell (invert flag cleared), so that the LUT
    // sees the same values.
    void legalize_netlist_after_log_replay() override;

    // ---- LUT masks ----
    // The plain mask when DB_COMB_OUT is connected; else the arithmetic form
    // when DB_SUM_OUT or DB_CARRY_OUT is connected; else the plain mask.
    unsigned long long get_lutmask(CDB_ATOM_NODE* node) const override;
};
