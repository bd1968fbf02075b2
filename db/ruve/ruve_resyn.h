// LUT resynthesis by Boolean division: the family-independent base class and
// the per-family default records handed to the belvick-style and 4-LUT classes.
//
// This file holds only what the host environment and the netlist-access layer
// need so far (construction through the family factory); its own subsystem
// completes it later.
#pragma once

#include "db/ruve/ruve_algorithm_base.h"

// Read-only record of a family's resynthesis defaults.
struct RUVE_RESYN_EXTERNAL_PARAMETERS {
    double duplicate_fr;
    double noise_fr;
    double tradeoff_fr_bgn;
    double tradeoff_fr_end;
    double tradeoff_sr_min;
    double tradeoff_sr_max;
    int max_expansions;
    int max_vars;
    int max_literals;
    int knock_var_base;
    int knock_var_mult0;
    int knock_var_mult1;
    int area_bound_bgn;
    int area_bound_end;
    double default_stage_sr;
};

extern const RUVE_RESYN_EXTERNAL_PARAMETERS ruve_resyn_ext_params_blv;
extern const RUVE_RESYN_EXTERNAL_PARAMETERS ruve_resyn_ext_params_poma;
extern const RUVE_RESYN_EXTERNAL_PARAMETERS ruve_resyn_ext_params_szr;
extern const RUVE_RESYN_EXTERNAL_PARAMETERS ruve_resyn_ext_params_nqb;
extern const RUVE_RESYN_EXTERNAL_PARAMETERS ruve_resyn_ext_params_vexan;
// Copies of the nqb record made when the library is loaded.
extern RUVE_RESYN_EXTERNAL_PARAMETERS ruve_resyn_ext_params_galdric;
extern RUVE_RESYN_EXTERNAL_PARAMETERS ruve_resyn_ext_params_pv;

class RUVE_RESYN : public RUVE_ALGORITHM_BASE {
public:
    // `external` may be null (families 27 and 51 take no record).
    RUVE_RESYN(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters, const RUVE_RESYN_EXTERNAL_PARAMETERS* external)
        : RUVE_ALGORITHM_BASE(api, parameters), m_external_parameters(external) {
        mark_placeholder();  // until its subsystem lands (the run queue skips it)
    }

    const RUVE_RESYN_EXTERNAL_PARAMETERS* get_external_parameters() const { return m_external_parameters; }

protected:
    const RUVE_RESYN_EXTERNAL_PARAMETERS* m_external_parameters;
};
