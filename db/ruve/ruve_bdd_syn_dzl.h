// BDD-cut decomposition: the dorrel class (family 27).
//
// A dorrel LUT mask must be legal for the cell up to a rotation of its
// inputs, as the suite's dorrel atom legalizer decides: the class proposes
// only cuts and functions whose masks pass, and warns when a mask it writes
// is still illegal.
#pragma once

#include "db/ruve/ruve_bdd_syn_6lut.h"

class RUVE_LEGALIZER;

class RUVE_BDD_SYN_DZL : public RUVE_BDD_SYN_6LUT {
public:
    RUVE_BDD_SYN_DZL(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
    ~RUVE_BDD_SYN_DZL() override;

    // Fewer than 5 variables, or a mask the legalizer accepts.
    bool is_bdd_legal_for_lut(BDD_VBDD f) override;
    // Every encoding function legal and, when the rest would fit, the rest too.
    bool is_bdd_cut_legal(BDD_VBDD f, int level, bool fits) override;
    // Warns about an illegal mask, then writes it.
    void set_lut_mask(CDB_ATOM_NODE* node, CDB_LUTMASK lutmask) override;

    // The mask of f with every position of positive polarity.
    void create_mask_rec(BDD_VBDD f, const std::vector<int>& vars, int depth, uint64_t& mask, int index);

private:
    RUVE_LEGALIZER* m_legalizer = nullptr;  // owned
};
