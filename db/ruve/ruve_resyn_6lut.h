// LUT resynthesis: the 6-input LUT architecture base (abstract: the leaves
// give reset_lut_flags).
#pragma once

#include "db/ruve/ruve_resyn.h"

class RUVE_RESYN_6LUT : public RUVE_RESYN {
public:
    // Sets only the data-input count; the family leaf sets the stage delay
    // and guardband slack, then reads the parameters (read_parameters).
    RUVE_RESYN_6LUT(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
    ~RUVE_RESYN_6LUT() override = default;

    void disconnect_iterm(CDB_ATOM_ITERM* iterm, int index) override;
    bool set_dont_use_c(CDB_ATOM_NODE* node, int available_ports) override;
    // A LUT cell, not in extended mode, not in a carry chain, not a latch.
    bool contains_resynth_lut(CDB_ATOM_NODE* node) override;
    bool is_logic_cell(CDB_ATOM_NODE* node) override;
    bool has_hidden_fanout(CDB_ATOM_OTERM* oterm) override;
    bool is_qfbk_node(CDB_ATOM_NODE* node) override;
    int count_available_ports(CDB_ATOM_NODE* node) override;
    bool are_lut_inputs_inverted() override { return false; }
    bool is_fn_legal_for_lut(BDD_VBDD f, const std::vector<int>& support) override;
};
