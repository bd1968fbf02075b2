// The belvick-style reading of a constant LUT mask.  The families store the
// mask mirrored, so in mask-index terms an all-zero mask is the constant 1
// and an all-ones mask the constant 0.
#include "db/ruve/ruve_netlist_sweeper_blv_style.h"

bool RUVE_NETLIST_SWEEPER_BLV_STYLE::check_lutmask_for_constant(unsigned long long lutmask, int* constant) const {
    return read_constant_mask(lutmask, 1, constant);
}
