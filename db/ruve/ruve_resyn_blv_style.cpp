// LUT resynthesis: the belvick-style 6-LUT class (families 6, 38, 43, 45, 46).
#include "db/ruve/ruve_resyn_blv_style.h"
#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_global.h"

// Completes the 6-input class with a stage delay, guardband slack and parameters, read last so
// that given keys override the computed values.
RUVE_RESYN_BLV_STYLE::RUVE_RESYN_BLV_STYLE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_RESYN_6LUT(api, parameters) {
    // Weights port 15 four to one: delays of 100 and 150 give 110.
    set_stage_delay((4 * internal_delay(503, 15) + internal_delay(503, 16)) / 5, false);
    set_guardband_slack();
    read_parameters(parameters);
}

void RUVE_RESYN_BLV_STYLE::reset_lut_flags(CDB_ATOM_NODE*) {}
