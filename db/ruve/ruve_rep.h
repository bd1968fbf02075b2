// Logic replication (algorithm id 4): the base class and its family classes.
//
// This file holds only what the host environment and the netlist-access layer
// need so far (construction through the family factory); its own subsystem
// completes it later.
#pragma once

#include "db/ruve/ruve_algorithm_base.h"

class RUVE_REP : public RUVE_ALGORITHM_BASE {
public:
    // `with_registers`: registers may be replicated too (compiler option 699
    // or its instance assignment).
    RUVE_REP(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters, bool with_registers)
        : RUVE_ALGORITHM_BASE(api, parameters), m_with_registers(with_registers) {
        mark_placeholder();  // until its subsystem lands (the run queue skips it)
    }

    bool get_with_registers() const { return m_with_registers; }

protected:
    bool m_with_registers;
};

// Replication, belvick (family 6).
class RUVE_REP_BLV : public RUVE_REP {
public:
    RUVE_REP_BLV(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters, bool with_registers)
        : RUVE_REP(api, parameters, with_registers) {}
};

// Replication, 4-LUT (families 12, 13, 39).
class RUVE_REP_SZR_STYLE : public RUVE_REP {
public:
    RUVE_REP_SZR_STYLE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters, bool with_registers)
        : RUVE_REP(api, parameters, with_registers) {}
};

// Replication, dorrel (family 27).
class RUVE_REP_DZL : public RUVE_REP {
public:
    RUVE_REP_DZL(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters, bool with_registers)
        : RUVE_REP(api, parameters, with_registers) {}
};

// Replication, vexan style (families 38, 43, 45, 46).
class RUVE_REP_VEXAN_STYLE : public RUVE_REP {
public:
    RUVE_REP_VEXAN_STYLE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters, bool with_registers)
        : RUVE_REP(api, parameters, with_registers) {}
};

// Replication, kesmin (family 51).
class RUVE_REP_KSM : public RUVE_REP {
public:
    RUVE_REP_KSM(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters, bool with_registers)
        : RUVE_REP(api, parameters, with_registers) {}
};
