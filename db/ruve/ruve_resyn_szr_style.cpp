// LUT resynthesis: the 4-LUT class (families 12, 13, 39).
#include "db/ruve/ruve_resyn_szr_style.h"
#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_global.h"

RUVE_RESYN_SZR_STYLE::RUVE_RESYN_SZR_STYLE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters,
                                           const RUVE_RESYN_EXTERNAL_PARAMETERS* external)
    : RUVE_RESYN_4LUT(api, parameters, external) {
    if (!external) {
        RUVE_INTERNAL_ERROR("External parameters must be specified for RUVE_RESYN_SZR_STYLE!");
        copy_external_parameters((api ? api->get_base_family_code() : 0) == 13 ? &ruve_resyn_ext_params_szr : &ruve_resyn_ext_params_poma);
    }
    set_stage_delay((2 * internal_delay(503, 13) + 3 * internal_delay(503, 14)) / 5, true);
    set_guardband_slack();
    read_parameters(parameters);
}
