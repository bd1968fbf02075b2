#include "db/ruve/ruve_resyn.h"

// Field order: duplicate_fr, noise_fr, tradeoff_fr_bgn, tradeoff_fr_end,
// tradeoff_sr_min, tradeoff_sr_max, max_expansions, max_vars, max_literals,
// knock_var_base, knock_var_mult0, knock_var_mult1, area_bound_bgn,
// area_bound_end, default_stage_sr.
const RUVE_RESYN_EXTERNAL_PARAMETERS ruve_resyn_ext_params_blv = {
    0.66, 0.2, 0.12, 0.06, 0.0, 0.33, 20, 15, 5000, 5, 5, 20, 0, 2, 0.1};
const RUVE_RESYN_EXTERNAL_PARAMETERS ruve_resyn_ext_params_poma = {
    0.66, 0.2, 0.12, 0.06, 0.0, 1.0, 20, 15, 5000, 5, 5, 20, 0, 4, 0.1};
const RUVE_RESYN_EXTERNAL_PARAMETERS ruve_resyn_ext_params_szr = {
    0.66, 0.2, 0.16, 0.08, 0.0, 1.0, 20, 15, 5000, 5, 5, 20, 0, 4, 0.1};
const RUVE_RESYN_EXTERNAL_PARAMETERS ruve_resyn_ext_params_nqb = {
    0.66, 0.2, 0.2, 0.1, 0.0, 1.0, 20, 15, 5000, 5, 5, 20, 0, 2, 0.1};
const RUVE_RESYN_EXTERNAL_PARAMETERS ruve_resyn_ext_params_vexan = {
    0.66, 0.2, 0.2, 0.1, 0.0, 0.33, 20, 15, 5000, 5, 5, 20, 0, 2, 0.1};
// Defined after the nqb record in this translation unit, so the copies are
// made from its final value at load.
RUVE_RESYN_EXTERNAL_PARAMETERS ruve_resyn_ext_params_galdric = ruve_resyn_ext_params_nqb;
RUVE_RESYN_EXTERNAL_PARAMETERS ruve_resyn_ext_params_pv = ruve_resyn_ext_params_nqb;
