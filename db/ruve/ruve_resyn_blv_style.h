// LUT resynthesis: the belvick-style 6-LUT class (families 6, 38, 43, 45, 46),
// whose masks are stored with complemented input values.
#pragma once

#include "db/ruve/ruve_resyn_6lut.h"

class RUVE_RESYN_BLV_STYLE : public RUVE_RESYN_6LUT {
public:
    RUVE_RESYN_BLV_STYLE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
    ~RUVE_RESYN_BLV_STYLE() override = default;

    void reset_lut_flags(CDB_ATOM_NODE* node) override;
    bool are_lut_inputs_inverted() override { return true; }
};
