// The net utility of the dorrel family (27): the 6-input rules, with
// registers known by is_lcell_ff().
#pragma once

#include "db/ruve/ruve_net_util_6lut.h"

class RUVE_NET_UTIL_DZL : public RUVE_NET_UTIL_6LUT {
public:
    RUVE_NET_UTIL_DZL(RUVE_API* api, RUVE_TIMING* timing, RUVE_CDB_INTERFACE* cdb_interface, CDB_ATOM_NETLIST* netlist,
          int max_lut_inputs)
        : RUVE_NET_UTIL_6LUT(api, timing, cdb_interface, netlist, max_lut_inputs) {}

    // The atom's is_lcell_ff().
    bool is_ff(const CDB_ATOM_NODE* node) const override;

    // ---- LAB delay estimates ----
    // The mean delay over the neighbourhoods of sampled locations: the
    // lowest-id atom of each legal location drives its output's drive
    // strength around it; once ten samples are in, each further x column
    // adds at most its first location with atoms.  0 below ten samples.
    int compute_lab_to_lab_delay() override;
    // 0: the dorrel estimate of a delay inside one LAB asks the host nothing.
    int compute_lab_internal_delay() override;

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
