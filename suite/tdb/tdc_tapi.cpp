// Timing root of the Tcl package.
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"

// Tracks one timing session: start() records the invoke mode, end() clears it, and another start()
// may follow.
TAPI_ROOT::TAPI_ROOT(CMP_FACADE* facade, bool /*flag*/) : m_facade(facade) {}

TAPI_ROOT::~TAPI_ROOT() { end(); }

bool TAPI_ROOT::start(int invoke_mode, bool /*flag*/, int /*timing_models*/) {
    // A start while already started is refused without a report; the first mode stays.
    if (m_started) return false;
    if (invoke_mode != INVOKE_POST_MAP && invoke_mode != INVOKE_POST_FIT) {
        MSG_INTERNAL_ERROR::report("invoke_mode == 1 || invoke_mode == 4", "TAPI", __FILE__, __LINE__);
        return false;
    }
    m_invoke_mode = invoke_mode;
    m_started = true;
    return true;
}

// May run twice or without a start, as the destructor calls it unconditionally.
void TAPI_ROOT::end() {
    m_started = false;
    m_invoke_mode = 0;
}
