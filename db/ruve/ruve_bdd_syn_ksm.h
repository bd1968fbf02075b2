// BDD-cut decomposition: the kesmin class (family 51).
//
// A kesmin cell holds a LUT and a register: the register may feed the LUT's
// third input (register-feedback mode), a LUT output may feed the cell's own
// register, and the cell stays when its register is in use.
#pragma once

#include "db/ruve/ruve_bdd_syn.h"

class RUVE_BDD_SYN_KSM : public RUVE_BDD_SYN {
public:
    RUVE_BDD_SYN_KSM(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);

    bool is_valid_cell(CDB_ATOM_NODE* node) override;
    int set_available_ports(CDB_ATOM_NODE* node) override;
    bool is_a_kesmin_qfbk_node(CDB_ATOM_NODE* node) override;
    bool has_kesmin_internal_fanout(CDB_ATOM_OTERM* oterm) override;
    bool is_a_kesmin_packed_register(CDB_ATOM_OTERM* oterm) override;
    CDB_ATOM_NODE* create_new_node(CDB_ATOM_NODE* base) override;
    void reset_and_disconnect_iterm(CDB_ATOM_ITERM* iterm, int position) override;
    bool set_dont_use_c(CDB_ATOM_NODE* node, int available_ports) override;
    void set_lut_mask(CDB_ATOM_NODE* node, CDB_LUTMASK lutmask) override;

protected:
    // Kesmin cells are made by the edit wrapper, without a node factory.
    bool can_create_new_nodes() override { return true; }
};
