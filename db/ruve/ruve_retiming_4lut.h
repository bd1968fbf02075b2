// Register retiming: the 4-input-LUT class (cells without an embedded
// register), base of the sorrin-style leaf.
//
// Incomplete: its push predicates, register planning and commit are not
// built yet.  Every family operation gives the answer that moves nothing.
#pragma once

#include "db/ruve/ruve_retiming.h"

class RUVE_RETIMING_4LUT : public RUVE_RETIMING {
public:
    RUVE_RETIMING_4LUT(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : RUVE_RETIMING(api, parameters) {}
    ~RUVE_RETIMING_4LUT() override = default;

    RUVE_RETIMING_FAMILY_SLOTS
    RUVE_RETIMING_INVERTER_SLOTS

    // A new combinational cell of the family in `segment`, named `name`.
    virtual CDB_ATOM_NODE* create_comb_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name) = 0;
};
