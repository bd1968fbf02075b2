// LUT resynthesis: the kesmin class (family 51): logic elements whose LUT and
// register share inputs.
#pragma once

#include "db/ruve/ruve_resyn.h"

class RUVE_RESYN_KSM : public RUVE_RESYN {
public:
    RUVE_RESYN_KSM(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
    ~RUVE_RESYN_KSM() override = default;

    // The cell comes from the edit wrapper's kesmin constructor.
    CDB_ATOM_NODE* create_new_node(CDB_ATOM_NODE* root) override;
    // Data input 2 that also carries a register input keeps the connection
    // and loses only its use as data input C.
    void disconnect_iterm(CDB_ATOM_ITERM* iterm, int index) override;
    // Undoes register-feedback mode; true when only 3 ports are available.
    bool set_dont_use_c(CDB_ATOM_NODE* node, int available_ports) override;
    bool contains_resynth_lut(CDB_ATOM_NODE* node) override;
    bool is_logic_cell(CDB_ATOM_NODE* node) override;
    bool has_hidden_fanout(CDB_ATOM_OTERM* oterm) override;
    bool is_qfbk_node(CDB_ATOM_NODE* node) override;
    int count_available_ports(CDB_ATOM_NODE* node) override;
    void reset_lut_flags(CDB_ATOM_NODE* node) override;
    bool are_lut_inputs_inverted() override { return false; }
    bool is_fn_legal_for_lut(BDD_VBDD f, const std::vector<int>& support) override;

protected:
    bool node_factory_ready() override { return true; }
};
