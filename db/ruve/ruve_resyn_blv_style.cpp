// LUT resynthesis: the belvick-style 6-LUT class (families 6, 38, 43, 45, 46).
#include "db/ruve/ruve_resyn_blv_style.h"
#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_global.h"

RUVE_RESYN_BLV_STYLE::RUVE_RESYN_BLV_STYLE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters,
                                           const RUVE_RESYN_EXTERNAL_PARAMETERS* external)
    : RUVE_RESYN_6LUT(api, parameters, external) {
    if (!external) {
        RUVE_INTERNAL_ERROR("External parameters must be specified for RUVE_RESYN_BLV_STYLE!");
        const RUVE_RESYN_EXTERNAL_PARAMETERS* record = &ruve_resyn_ext_params_blv;
        switch ((api ? api->get_base_family_code() : 0)) {
            case 38: record = &ruve_resyn_ext_params_galdric; break;
            case 43: record = &ruve_resyn_ext_params_pv; break;
            case 45: record = &ruve_resyn_ext_params_nqb; break;
            case 46: record = &ruve_resyn_ext_params_vexan; break;
            default: break;
        }
        copy_external_parameters(record);
    }
    set_stage_delay((4 * internal_delay(503, 15) + internal_delay(503, 16)) / 5, false);
    set_guardband_slack();
    read_parameters(parameters);
}

void RUVE_RESYN_BLV_STYLE::reset_lut_flags(CDB_ATOM_NODE*) {}
