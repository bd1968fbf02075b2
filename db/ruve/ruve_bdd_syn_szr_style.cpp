/*
 * Configures the 4-LUT decomposition with a LUT delay of 2.5 times the DATA_D-to-output delay, or
 * 0 without timing.
 */
#include "db/ruve/ruve_bdd_syn_szr_style.h"

#include "db/ruve/ruve_timing.h"

RUVE_BDD_SYN_SZR_STYLE::RUVE_BDD_SYN_SZR_STYLE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_BDD_SYN_4LUT(api, parameters) {
    const double lut_delay = m_timing ? 2.5 * m_timing->get_internal_delay(503, DB_DATA_D, DB_COMB_OUT) : 0.0;
    finish_construction("family: sorrin", 4, lut_delay, 0);
}
