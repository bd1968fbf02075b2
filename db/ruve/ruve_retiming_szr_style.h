// Register retiming: the sorrin-style 4-LUT leaf (families 12, 13, 39).
#pragma once

#include "db/ruve/ruve_retiming_4lut.h"

class RUVE_NODE_FACTORY;

class RUVE_RETIMING_SZR_STYLE : public RUVE_RETIMING_4LUT {
public:
    RUVE_RETIMING_SZR_STYLE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
    ~RUVE_RETIMING_SZR_STYLE() override;

    // Backward on even passes; SRT 0.125, and 0.05 from pass 2 on.
    void init_pass(int pass, int& ni, int& hci) override;
    // A combinational cell made by the expert's node factory.
    CDB_ATOM_NODE* create_comb_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name) override;

    RUVE_NODE_FACTORY* m_node_factory;
};
