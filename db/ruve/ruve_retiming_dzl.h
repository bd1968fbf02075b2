// Register retiming: the dorrel 6-LUT leaf (family 27, with high-speed adders).
#pragma once

#include "db/ruve/ruve_retiming_6lut.h"

class RUVE_RETIMING_DZL : public RUVE_RETIMING_6LUT {
public:
    RUVE_RETIMING_DZL(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
    ~RUVE_RETIMING_DZL() override;

    // Backward on even passes; SRT 0.125, and 0.05 from pass 2 on.
    void init_pass(int pass, int& ni, int& hci) override;

    RUVE_RETIMING_INVERTER_SLOTS

    // The demultiplexer with natural-order masks; driven enables and clears
    // only, and the register's location is left as it is.
    int create_mux_for_control_signals(CDB_ATOM_NODE* node) override;

protected:
    // Family 27 stores masks in natural order.
    uint64_t stored_lutmask(uint64_t natural) const override { return natural; }
    // A dorrel combinational cell made here, as the dorrel node factory does.
    CDB_ATOM_NODE* new_comb_cell(HDB_INSTANCE_NAME* name) override;
};
