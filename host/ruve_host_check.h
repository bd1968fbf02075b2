// The host's own latency edits, for checking a pipelined netlist by
// simulation: the reference (the input netlist) gets the same registers the
// engine was asked to insert, by raw netlist-database calls and no engine
// code, so that the two must agree cycle by cycle from power-up.
#pragma once

#include <string>

class CDB_ATOM_NETLIST;
class CDB_ATOM_OTERM;

// Puts k registers in series behind `oterm` (the output of a register): they
// power up low, are clocked from the same source with the same inversion and
// global type as that register, and the last one takes over all of the
// output's fanouts.  False, with `error` and nothing changed, when the output
// has no register node with a clock or k is negative.
bool ruve_host_delay_net(CDB_ATOM_NETLIST* netlist, CDB_ATOM_OTERM* oterm, int k, std::string* error = nullptr);

// For every register whose instance carries assignment 705 = N > 0 (a
// decimal integer up to INT_MAX; anything else counts as 0), N registers
// behind it with its clock, enable and clear.  The number of registers added.
int ruve_host_add_user_pipeline(CDB_ATOM_NETLIST* netlist);
