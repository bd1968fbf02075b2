// Register retiming: the belvick-style 6-LUT leaf (families 6, 38, 43, 45, 46).
#pragma once

#include "db/ruve/ruve_retiming_6lut.h"

class RUVE_NODE_FACTORY;

class RUVE_RETIMING_BLV_STYLE : public RUVE_RETIMING_6LUT {
public:
    RUVE_RETIMING_BLV_STYLE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
    ~RUVE_RETIMING_BLV_STYLE() override;

    // Backward on even passes; SRT 0.125.
    void init_pass(int pass, int& ni, int& hci) override;

    RUVE_RETIMING_INVERTER_SLOTS

    RUVE_NODE_FACTORY* m_node_factory;

protected:
    // A combinational cell made by the node factory the constructor received.
    CDB_ATOM_NODE* new_comb_cell(HDB_INSTANCE_NAME* name) override;
};
