// The net utility of the dorrel family (27): the 6-input rules, with
// registers known by is_lcell_ff().
//
// This file holds only what the host environment, the netlist-access layer
// and the timing layer need so far (construction through the family factory,
// the cell-kind slots); the net-utility subsystem completes it.
#pragma once

#include "db/ruve/ruve_net_util_6lut.h"

class RUVE_NET_UTIL_DZL : public RUVE_NET_UTIL_6LUT {
public:
    RUVE_NET_UTIL_DZL(RUVE_API* api, RUVE_TIMING* timing, RUVE_CDB_INTERFACE* cdb_interface, CDB_ATOM_NETLIST* netlist,
          int max_lut_inputs)
        : RUVE_NET_UTIL_6LUT(api, timing, cdb_interface, netlist, max_lut_inputs) {}

    // The atom's is_lcell_ff().
    bool is_ff(const CDB_ATOM_NODE* node) const override;

    // ---- LUT masks and LUT evaluation (natural index order) ----
    // The arithmetic form when DB_SUM_OUT or DB_CARRY_OUT is connected, else the plain mask.
    unsigned long long get_lutmask(CDB_ATOM_NODE* node) const override;
    int compute_shareout_of_lut(CDB_ATOM_NODE* node, int* input_values) override;
    int compute_combout_of_lut_normal_mode(CDB_ATOM_NODE* node, int* input_values) override;
    int compute_combout_of_lut_extended_mode(CDB_ATOM_NODE* node, int* input_values) override;
    int compute_sumout_of_lut_in_shared_arithmetic_mode(CDB_ATOM_NODE* node, int* input_values) override;
    int compute_sumout_of_lut_in_normal_arithmetic_mode(CDB_ATOM_NODE* node, int* input_values) override;
    int compute_carryout_of_lut_in_shared_arithmetic_mode(CDB_ATOM_NODE* node, int* input_values) override;
    int compute_carryout_of_lut_in_normal_arithmetic_mode(CDB_ATOM_NODE* node, int* input_values) override;
};
