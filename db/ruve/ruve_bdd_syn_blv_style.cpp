/*
 * Completes construction with six data ports and a LUT delay of 2.5 internal DB_DATA_D delays,
 * zero without m_timing.
 */
#include "db/ruve/ruve_bdd_syn_blv_style.h"

#include "db/ruve/ruve_timing.h"

RUVE_BDD_SYN_BLV_STYLE::RUVE_BDD_SYN_BLV_STYLE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_BDD_SYN_6LUT(api, parameters) {
    const double lut_delay = m_timing ? 2.5 * m_timing->get_internal_delay(503, DB_DATA_D, DB_COMB_OUT) : 0.0;
    finish_construction("family: belvick_style", 6, lut_delay, 0);
}
