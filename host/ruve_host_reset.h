// A reset synchronizer added to a netlist: an input pin, a register behind
// it clocked like the design's registers, a global clock buffer behind that
// register, and the buffer driving the asynchronous clear of every other
// register whose clear is not driven.  The bench netlists have one clock and
// no asynchronous clear; this gives them the reset tree that asynchronous-
// signal pipelining works on.
#pragma once

#include <string>

class CDB_ATOM_NETLIST;

// Adds the reset named `pin_name` to the netlist of device family `family`.
// The number of registers whose clear it connected; -1 with `error` (and the
// netlist unchanged) when the family has no register class in the importer,
// the name is taken by an atom or a net, or the netlist has no clocked
// register.
int ruve_host_add_async_reset(CDB_ATOM_NETLIST* netlist, int family, const std::string& pin_name, std::string* error);
