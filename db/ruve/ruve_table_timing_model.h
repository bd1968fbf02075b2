// The engine's early delay model: the suite's interconnect table corrected
// for clusters, clock buffers, boundary ports and black boxes.  The suite's
// estimator reads interconnect delays through it; the timing layer writes the
// same estimates on the analyser's edges before placement.
#pragma once

#include "suite/csu/csu.h"

class DKSM_FITTER_DELAY_INFO;
class RUVE_API;

// The clock-buffer delay (ps) from the current device's fitter data, cached
// in `*cache` (-2147483647.0 = not yet computed) with the device data in
// `*info`.  Shared by the table model and the timing layer, each with its own
// cache.
double ruve_get_cached_clkbuf_delay(double* cache, DKSM_FITTER_DELAY_INFO** info);

class RUVE_TABLE_TIMING_MODEL : public CSU_TABLE_TIMING_MODEL<CSU_ATOM_NETLIST_TYPES> {
public:
    explicit RUVE_TABLE_TIMING_MODEL(RUVE_API* api);

    // The model's estimate (no back-annotation, no area compensation); the
    // flag is ignored.
    int get_interconnect_delay(CDB_ATOM_ITERM* iterm, bool flag) override;
    ~RUVE_TABLE_TIMING_MODEL() override;

    double get_clkbuf_delay();
    // The estimate of the connection into `iterm` before the clock-buffer
    // rule: the table delay after the substitutions and the cluster rule.
    // `*clkbuf_rule` tells whether the clock-buffer delay replaces it.
    int estimate_table_delay(CDB_ATOM_ITERM* iterm, bool* clkbuf_rule);
    RUVE_API* get_api() const { return m_fsyn_api; }

private:
    RUVE_API* m_fsyn_api;
    double m_clkbuf_delay;
    DKSM_FITTER_DELAY_INFO* m_dksm_fitter_delay_info;
};
