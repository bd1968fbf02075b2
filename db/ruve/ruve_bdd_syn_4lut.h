// BDD-cut decomposition: the abstract 4-input-LUT class (families 12, 13, 39
// through RUVE_BDD_SYN_SZR_STYLE).
#pragma once

#include "db/ruve/ruve_bdd_syn.h"

class RUVE_BDD_SYN_4LUT : public RUVE_BDD_SYN {
public:
    RUVE_BDD_SYN_4LUT(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : RUVE_BDD_SYN(api, parameters) {}

    // A combinational logic cell outside carry chains, not a latch.
    bool is_valid_cell(CDB_ATOM_NODE* node) override;
    int set_available_ports(CDB_ATOM_NODE* node) override;
    bool is_a_kesmin_qfbk_node(CDB_ATOM_NODE* node) override;
    bool has_kesmin_internal_fanout(CDB_ATOM_OTERM* oterm) override;
    bool is_a_kesmin_packed_register(CDB_ATOM_OTERM* oterm) override;
    void reset_and_disconnect_iterm(CDB_ATOM_ITERM* iterm, int position) override;
    bool set_dont_use_c(CDB_ATOM_NODE* node, int available_ports) override;
    // Atom flag 29, then the mask.
    void set_lut_mask(CDB_ATOM_NODE* node, CDB_LUTMASK lutmask) override;
};
