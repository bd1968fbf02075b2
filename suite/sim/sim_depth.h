// Unit-delay logic depth of an atom netlist, counted from the netlist
// database alone (independent of the engine and of the timing analyser), as
// an oracle of how far register moves shortened the paths.
//
// Every LUT cell, kesmin cell LUT and adder on a path counts one level; pins,
// registers and clock buffers count none.  A path starts at a primary input
// (a pin's DB_PIN_OUT) or a register output and ends at a register input
// other than its clock or at a primary output (a pin's DB_IO_DATAIN).  The
// outputs of other atoms (black boxes, ...) read constants and start no path.
//
// MAC and RAM blocks hold registers of their own (CUT_MAC_UTIL, RAM mode
// flag 9).  A MAC's arithmetic counts one level between its register stages:
// an input- or pipeline-registered data port and the clock enables and
// clears end paths; the other data ports pass through the arithmetic to
// DB_DATA_OUT, which ends the path at its output register when registered
// and else continues it.  A RAM samples every input but its clocks (each
// ends a path); its read counts one level after its address register, so
// its data output starts a path of one level, which ends at the port's
// output register when flag 9 is set on it.  A packed register's
// observable output starts a path.
#pragma once

#include <optional>
#include <string>

class CDB_ATOM_NETLIST;

// The largest number of levels on each kind of path; -1 when the netlist has
// no path of that kind.
struct SIM_UNIT_DELAY_DEPTH {
    int ff_to_ff = -1;
    int pi_to_ff = -1;
    int ff_to_po = -1;
    int pi_to_po = -1;
};

// The four depths, or nothing (and `error` naming the atom) when a
// combinational loop makes a depth undefined.
std::optional<SIM_UNIT_DELAY_DEPTH> sim_unit_delay_depth(const CDB_ATOM_NETLIST& netlist,
                                                         std::string* error = nullptr);
