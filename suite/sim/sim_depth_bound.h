// The retiming bound of the unit-delay depth (suite/sim/sim_depth.h): the
// smallest depth, over all four kinds of path, that moving registers alone
// can reach on a netlist, with no register crossing a pin.
//
// The netlist is read as a retiming graph.  Each LUT, adder, kesmin cell LUT
// and MAC arithmetic is a vertex of one level; clock buffers and registers
// are vertices of no level; the pins are one host vertex, split into a source
// (the primary inputs) and a sink (the primary outputs) that both keep lag 0,
// so that every pin-to-pin path keeps its number of registers.  An edge
// carries the registers between two vertices: one behind every register
// vertex, and the registers packed into MAC ports (an input and a pipeline
// register on a data port, the output register on the product), which moves
// may cross like any other.  No register crosses a RAM: its inputs end paths
// at a vertex of no level and its read starts a path of one level (continued,
// or ended by the port's output register, which moves may take out of the
// block), both kept at lag 0 like the pins.  The depth of this graph with no
// move is the largest of sim_unit_delay_depth's four depths: the same paths
// start and end at the same points, and logic no path reaches or leaves
// counts in neither.
//
// A register's control inputs (clock enable, clears, synchronous load and
// data) end paths as its data input does: they meet the data input in the
// register's vertex.  A move takes the controls along with the register, and
// a control turned into a multiplexer in front of a plain register adds a
// level, so letting registers cross the controls' meeting point keeps the
// bound below both (a control taken as a fixed sink, like an output pin,
// would not be: a multiplexed control lets registers move into its logic).
// The clock enables and clears of a MAC's packed registers end their paths
// where they leave the logic, which they bind to no lag, for the same reason.
//
// The bound is found by binary search over the depth; each depth is tried by
// the relaxation of repeated arrival passes, which adds a register in front
// of every vertex whose arrival exceeds the depth until no arrival does, or
// proves the depth out of reach (see sim_depth_bound.cpp).  Vertices are
// numbered by atom id, so the answer and its work do not depend on the order
// of the node list.
#pragma once

#include <optional>
#include <string>

class CDB_ATOM_NETLIST;

struct SIM_DEPTH_BOUND {
    int bound = -1;   // the smallest depth register moves reach (-1: the netlist has no path)
    int depth = -1;   // the depth with no move: the largest of sim_unit_delay_depth's four
    int tries = 0;    // depths tried
    long passes = 0;  // arrival passes over all tries
};

// The bound of `netlist`, or nothing (and `error` naming the atom) when a
// combinational loop makes the depth undefined.
std::optional<SIM_DEPTH_BOUND> sim_retiming_depth_bound(const CDB_ATOM_NETLIST& netlist, std::string* error = nullptr);
