// The synchronizer check around a flow (switch "fsyn_use_drc", off by
// default): flow control instruments the netlist before a flow and verifies
// the synchronizers after a successful one, keyed by the flow name.
//
// The check itself belongs to the synchronizer subsystem; what stands here
// records each call (kind and flow name) in call order, so that the flow
// frame's use of it can be observed.
#pragma once

#include <string>
#include <vector>

class RUVE_API;

// Instruments the netlist for the synchronizer check before the flow `name`.
void fsyn_drc_instrument(RUVE_API* api, const char* name);
// Verifies the synchronizers after the successful flow `name`.
void fsyn_drc_verify(RUVE_API* api, const char* name);

// The calls recorded in this process, as "instrument <name>" and
// "verify <name>", and their reset.
const std::vector<std::string>& fsyn_drc_records();
void fsyn_drc_clear_records();
