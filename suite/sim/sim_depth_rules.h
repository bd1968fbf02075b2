// How the unit-delay depth reads an atom netlist (suite/sim/sim_depth.h):
// which atoms pass values on, which inputs carry a path and which end one.
// Shared by the depth count and its retiming bound (sim_depth_bound.h), so
// that both read the netlist the same way.
#pragma once

#include <string>

#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"

namespace sim_depth_rules {

// How an atom passes values from its inputs to its outputs.
enum NODE_KIND { KIND_CONSTANT, KIND_PIN, KIND_REGISTER, KIND_LOGIC, KIND_BUFFER, KIND_MAC, KIND_RAM };

inline NODE_KIND kind_of(const CDB_ATOM_NODE* n) {
    if (n->is_pin()) return KIND_PIN;
    if (n->is_ksm_lcell()) return KIND_LOGIC;  // its register output is told apart by port
    if (n->is_ff()) return KIND_REGISTER;
    if (n->is_lcell_comb() || n->is_lcell_hsadder()) return KIND_LOGIC;
    if (n->is_clkbuf()) return KIND_BUFFER;
    if (n->is_mac_mult() || n->is_mac_out()) return KIND_MAC;
    if (n->is_ram()) return KIND_RAM;
    return KIND_CONSTANT;
}

inline bool is_mac_data_port(DB_INPUT_PORT_TYPE port) { return port >= DB_DATA_A && port <= DB_DATA_D; }

// A MAC data port whose value passes a packed register before the arithmetic.
inline bool is_mac_port_registered(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port) {
    return CUT_MAC_UTIL::is_input_port_registered(mac, port) || CUT_MAC_UTIL::is_pipeline_registered(mac, port);
}

// Whether the input carries its value combinationally to the node's
// outputs: the inputs that logic reads by the cell's rule
// (CDB_ATOM_NODE::does_iterm_feed_logic_output: not a register's own
// inputs, not a data input the mode bits leave unread), every input of a
// buffer, the unregistered data inputs of a MAC.
inline bool feeds_through(const CDB_ATOM_NODE* node, const CDB_ATOM_ITERM* iterm) {
    if (kind_of(node) == KIND_LOGIC) return node->does_iterm_feed_logic_output(iterm);
    if (kind_of(node) != KIND_MAC) return true;
    const DB_INPUT_PORT_TYPE port = iterm->get_port_type();
    return is_mac_data_port(port) && !is_mac_port_registered(node, port);
}

// Whether the input ends a path inside the block: a registered MAC data
// port, a MAC clock enable or clear; every RAM input.
inline bool ends_in_block(const CDB_ATOM_NODE* node, const CDB_ATOM_ITERM* iterm) {
    if (kind_of(node) == KIND_RAM) return true;
    const DB_INPUT_PORT_TYPE port = iterm->get_port_type();
    if (port == DB_CLOCK_ENABLE || port == DB_CLEAR) return true;
    return is_mac_data_port(port) && is_mac_port_registered(node, port);
}

// Whether the input of a logic node ends a path at the node's own register:
// a kesmin cell's input that its logic does not read (its register's
// controls and data) while the cell holds a register.
inline bool ends_at_own_register(const CDB_ATOM_NODE* node, const CDB_ATOM_ITERM* iterm) {
    if (!node->is_ksm_lcell() || feeds_through(node, iterm)) return false;
    return node->get_output_term_by_type(DB_REG_OUT) || node->test_bit(CDB_ATOM_BIT_QFBK);
}

// Whether a RAM data output passes the port's output register (flag 9).
inline bool is_ram_output_registered(const CDB_ATOM_NODE* ram, DB_OUTPUT_PORT_TYPE port) {
    const CDB_RAM_PORT_ENUM p = port == DB_RAM_DATA_OUT_B ? CDB_RAM_PORT_B : CDB_RAM_PORT_A;
    return CUT_RAM_UTIL::ram_mode_is(ram, p, CDB_RAM_FLAG_REGISTERED_OUTPUT);
}

// Whether the input carries a signal into a path (clocks do not).
inline bool counts(const CDB_ATOM_ITERM* iterm) {
    if (!iterm || !iterm->is_connected() || !iterm->get_source() || !iterm->get_source()->get_my_node()) return false;
    const DB_INPUT_PORT_TYPE port = iterm->get_port_type();
    return port != DB_CLOCK && port != DB_RAM_CLOCK_A && port != DB_RAM_CLOCK_B;
}

// What an input reads from its driver.
enum SOURCE_KIND {
    SOURCE_NONE,         // nothing that carries a path: a clock, a constant, an open input
    SOURCE_PIN,          // a primary input: starts a path
    SOURCE_REGISTER,     // a register's output (a register atom, a kesmin cell's register)
    SOURCE_PACKED,       // the observable output of a packed register: starts a path
    SOURCE_THROUGH,      // a logic or buffer output, an unregistered MAC product: continues the path
    SOURCE_BLOCK_OUTPUT  // a registered MAC product or RAM port, or an unregistered RAM read (one level)
};

inline SOURCE_KIND source_kind(const CDB_ATOM_ITERM* iterm) {
    if (!counts(iterm)) return SOURCE_NONE;
    const CDB_ATOM_OTERM* source = iterm->get_source();
    const CDB_ATOM_NODE* driver = source->get_my_node();
    const DB_OUTPUT_PORT_TYPE port = source->get_port_type();
    switch (kind_of(driver)) {
        case KIND_PIN:
            return port == DB_PIN_OUT ? SOURCE_PIN : SOURCE_NONE;
        case KIND_REGISTER:
            return SOURCE_REGISTER;
        case KIND_LOGIC:
            if (port != DB_REG_OUT) return SOURCE_THROUGH;
            return driver->is_ksm_lcell() ? SOURCE_REGISTER : SOURCE_PACKED;
        case KIND_BUFFER:
            return SOURCE_THROUGH;
        case KIND_MAC:
            if (port != DB_DATA_OUT) return SOURCE_PACKED;
            return CUT_MAC_UTIL::is_output_port_registered(driver, DB_DATA_OUT) ? SOURCE_BLOCK_OUTPUT : SOURCE_THROUGH;
        case KIND_RAM:
            return port == DB_RAM_DATA_OUT_A || port == DB_RAM_DATA_OUT_B ? SOURCE_BLOCK_OUTPUT : SOURCE_PACKED;
        default:
            return SOURCE_NONE;
    }
}

inline std::string atom_text(const CDB_ATOM_NODE* n) {
    std::string name = n->get_instance_name() ? n->get_instance_name()->get_hpath_to_root() : std::string("<unnamed>");
    return std::string(n->get_class_name()) + " " + name + " (id " + std::to_string(n->get_id()) + ")";
}

}  // namespace sim_depth_rules
