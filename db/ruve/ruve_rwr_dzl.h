// Local rewiring: the dorrel class (family 27).
#pragma once

#include "db/ruve/ruve_rwr_6lut.h"

class RUVE_RWR_DZL : public RUVE_RWR_6LUT {
public:
    RUVE_RWR_DZL(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);

    // Dorrel cells in a carry chain are not rewired either.
    bool is_rewirable(CDB_ATOM_NODE* node) override;
    int get_num_inputs_in_ale(CDB_ATOM_NODE* node) override;
    // Dorrel cells have no DATAG rule: only the host's don't-touch marks count.
    bool is_belvick_atom_dont_touch(CDB_ATOM_NODE* node) override;
    bool is_oterm_comb_out_not_marked_as_dont_touch(CDB_ATOM_OTERM* oterm) override;
};
