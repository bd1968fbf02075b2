// BDD-cut decomposition: the abstract 6-input-LUT class (families 6, 38, 43,
// 45, 46 through RUVE_BDD_SYN_BLV_STYLE, 27 through RUVE_BDD_SYN_DZL).
#pragma once

#include "db/ruve/ruve_bdd_syn.h"

class RUVE_BDD_SYN_6LUT : public RUVE_BDD_SYN {
public:
    RUVE_BDD_SYN_6LUT(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : RUVE_BDD_SYN(api, parameters) {}

    // A combinational logic cell outside carry chains and extended LUT mode,
    // not a latch.
    bool is_valid_cell(CDB_ATOM_NODE* node) override;
    int set_available_ports(CDB_ATOM_NODE* node) override;
    bool is_a_kesmin_qfbk_node(CDB_ATOM_NODE* node) override;
    bool has_kesmin_internal_fanout(CDB_ATOM_OTERM* oterm) override;
    bool is_a_kesmin_packed_register(CDB_ATOM_OTERM* oterm) override;
    void reset_and_disconnect_iterm(CDB_ATOM_ITERM* iterm, int position) override;
    bool set_dont_use_c(CDB_ATOM_NODE* node, int available_ports) override;
    void set_lut_mask(CDB_ATOM_NODE* node, CDB_LUTMASK lutmask) override;
};
