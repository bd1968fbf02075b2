// LUT resynthesis: the 4-input LUT architecture base (abstract; the
// 4-LUT families derive from it).
#pragma once

#include "db/ruve/ruve_resyn.h"

class RUVE_RESYN_4LUT : public RUVE_RESYN {
public:
    // Sets only the data-input count; the family leaf sets the stage delay
    // and guardband slack, then reads the parameters (read_parameters).
    RUVE_RESYN_4LUT(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
    ~RUVE_RESYN_4LUT() override = default;

    void disconnect_iterm(CDB_ATOM_ITERM* iterm, int index) override;
    bool set_dont_use_c(CDB_ATOM_NODE* node, int available_ports) override;
    bool contains_resynth_lut(CDB_ATOM_NODE* node) override;
    bool is_logic_cell(CDB_ATOM_NODE* node) override;
    bool has_hidden_fanout(CDB_ATOM_OTERM* oterm) override;
    bool is_qfbk_node(CDB_ATOM_NODE* node) override;
    int count_available_ports(CDB_ATOM_NODE* node) override;
    // Sets atom bit 29 through the edit wrapper.
    void reset_lut_flags(CDB_ATOM_NODE* node) override;
    bool are_lut_inputs_inverted() override { return false; }
    bool is_fn_legal_for_lut(BDD_VBDD f, const std::vector<int>& support) override;
};
