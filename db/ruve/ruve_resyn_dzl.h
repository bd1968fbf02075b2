// LUT resynthesis: the dorrel class (family 27).  Functions of 5 and 6
// inputs must be realisable by the family's cells up to a rotation of the
// inputs, which the legalizer member answers.
#pragma once

#include "db/ruve/ruve_legalizer.h"
#include "db/ruve/ruve_resyn_6lut.h"

class RUVE_RESYN_DZL : public RUVE_RESYN_6LUT {
public:
    RUVE_RESYN_DZL(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
    ~RUVE_RESYN_DZL() override = default;

    // A LUT cell, not in a carry chain, of cell record type other than 7.
    bool contains_resynth_lut(CDB_ATOM_NODE* node) override;
    void reset_lut_flags(CDB_ATOM_NODE* node) override;
    bool is_fn_legal_for_lut(BDD_VBDD f, const std::vector<int>& support) override;

protected:
    RUVE_LEGALIZER m_legalizer;
};
