// MAC (DSP) blocks for retiming tests: a multiplier or MAC_OUT atom with its
// data ports, data outputs and clock slot 0, as the fixtures add them after
// placement.
#pragma once

#include <string>

#include "suite/cdb/cdb.h"
#include "suite/cdb/cdb_atoms.h"
#include "suite/cut/cut.h"
#include "suite/hdb/hdb.h"
#include "tests/ruve/ruve_test_support.h"

namespace ruve_mac_test {

// A MAC block of class `kind` named `name` in mode `mode`, with `in_bits`-wide
// DATA_A (and DATA_B for a multiplier, or a MAC_OUT of a mode adding two
// products), `out_bits` DATA_OUT terms, and clock slot 0 on `clock` with its
// enable input open (always enabled), its clock input routed as
// `fabric_clock` is (when given).  Not placed.
inline CDB_ATOM_NODE* add_mac_block(CDB_ATOM_NETLIST* netlist, CDB_ATOM_OTERM* clock,
                                    const CDB_ATOM_ITERM* fabric_clock, const char* kind, const std::string& name,
                                    int in_bits, int mode, int out_bits) {
    CDB_ATOM_NODE* mac = ruve_test::add_atom(netlist, CDB_ATOM_NODE::create_by_class_name(kind), name, DB_DATA_OUT);
    static_cast<CDB_ATOM_MAC*>(mac)->set_mode(mode);
    CDB_ATOM_ITERM* clock_input = mac->add_input_term(DB_CLOCK, 0);
    clock_input->insert_fanin(clock);
    if (fabric_clock) clock_input->set_global_type(fabric_clock->get_global_type());
    mac->add_input_term(DB_CLOCK_ENABLE, 0);
    const bool two_ports = mac->is_mac_mult() || mode != 0;
    for (int bit = 0; bit < in_bits; ++bit) {
        mac->add_input_term(DB_DATA_A, static_cast<unsigned short>(bit));
        if (two_ports) mac->add_input_term(DB_DATA_B, static_cast<unsigned short>(bit));
    }
    CUT_MAC_UTIL::set_input_port_width(mac, DB_DATA_A, static_cast<unsigned>(in_bits));
    if (two_ports) CUT_MAC_UTIL::set_input_port_width(mac, DB_DATA_B, static_cast<unsigned>(in_bits));
    for (int bit = 1; bit < out_bits; ++bit)
        mac->add_output_term(DB_DATA_OUT, static_cast<unsigned short>(bit),
                             hdb_get_current_name_mgr()->get_or_create_name(name + "|out" + std::to_string(bit)));
    return mac;
}

}  // namespace ruve_mac_test
