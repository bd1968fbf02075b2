// MAC blocks in the timing netlist (used by the builder and the delay model).
//
// A MAC data input (DB_DATA_A .. DB_DATA_D, by the term's port or usage, on a
// MAC_MULT or MAC_OUT) with a register of its own in the block (an input or
// pipeline register, CUT_MAC_UTIL) is captured there, at the block's input:
// its connection carries no cell delay.  An unregistered one passes through
// the block, with the MAC cell delay, into DB_DATA_OUT's register when it has
// one, else on to DB_DATA_OUT, which then launches from a register only when
// every driven data input is registered.  RAM blocks launch every output from
// a register and capture every input, whatever their settings.
#pragma once

class CDB_ATOM_ITERM;

bool tdc_is_mac_data_input(const CDB_ATOM_ITERM* term);
bool tdc_is_registered_mac_input(const CDB_ATOM_ITERM* term);
