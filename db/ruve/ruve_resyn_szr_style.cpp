// LUT resynthesis: the 4-LUT class (families 12, 13, 39).
#include "db/ruve/ruve_resyn_szr_style.h"
#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_global.h"

RUVE_RESYN_SZR_STYLE::RUVE_RESYN_SZR_STYLE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_RESYN_4LUT(api, parameters) {
    // Weights two internal delays 2 to 3, so 500 and 300 give (1000 + 900) / 5 = 380 for the
    // stage.
    set_stage_delay((2 * internal_delay(503, 13) + 3 * internal_delay(503, 14)) / 5, true);
    set_guardband_slack();
    read_parameters(parameters);
}
