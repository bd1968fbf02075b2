// The change log of the dorrel family (27).
//
// This file holds only what the host environment and the netlist-access layer
// need so far (construction and copy); the change-log subsystem completes it.
#pragma once

#include "db/ruve/ruve_log.h"

class RUVE_LOG_DZL : public RUVE_LOG {
public:
    // An empty log for the API with its first part file (named after the
    // process-wide part counter, opened for writing only when the compile
    // writes a log); no entry is written yet.
    explicit RUVE_LOG_DZL(RUVE_API* api);
    // A copy holding the same entries and state, belonging to `api`, with a
    // part file of its own (the next part-file name).
    RUVE_LOG_DZL(RUVE_LOG_DZL& other, RUVE_API* api);
    ~RUVE_LOG_DZL() override;
};
