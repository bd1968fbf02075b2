// The change log of the dorrel family (27).
//
// This file holds only what the host environment and the netlist-access layer
// need so far (construction and copy); the change-log subsystem completes it.
#pragma once

#include "db/ruve/ruve_log.h"

class RUVE_LOG_DZL : public RUVE_LOG {
public:
    // An empty log for the API; its first part file is named at once, nothing
    // is written to disk yet.
    explicit RUVE_LOG_DZL(RUVE_API* api);
    // A copy holding the same entries and state, belonging to `api`.
    RUVE_LOG_DZL(RUVE_LOG_DZL& other, RUVE_API* api);
    ~RUVE_LOG_DZL() override;
};
