// The operating mode of a RAM block, from the ports it uses (driven inputs,
// outputs with fanout).
#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"
#include "suite/msg/msg.h"

namespace {

// A port is used when one of its terms is driven (inputs) or drives
// something (outputs).
bool has_input(const CDB_ATOM_NODE* ram, DB_INPUT_PORT_TYPE port) {
    for (const CDB_ATOM_ITERM* iterm : ram->get_input_terms())
        if (iterm && iterm->get_port_type() == port && iterm->get_source()) return true;
    return false;
}

bool has_output(const CDB_ATOM_NODE* ram, DB_OUTPUT_PORT_TYPE port) {
    for (const CDB_ATOM_OTERM* oterm : ram->get_output_terms())
        if (oterm && oterm->get_port_type() == port && oterm->has_fanout()) return true;
    return false;
}

}  // namespace

int CUT_RAM_UTIL::get_ram_mode(const CDB_ATOM_NODE* ram) {
    if (!ram || !ram->is_ram()) {
        MSG_INTERNAL_ERROR::report("node->is_ram()", "CUT", __FILE__, __LINE__);
        return CUT_RAM_MODE_ROM;
    }
    const bool writes_a = has_input(ram, DB_RAM_DATA_IN_A) || has_input(ram, DB_RAM_WRITE_ENABLE_A);
    const bool writes_b = has_input(ram, DB_RAM_DATA_IN_B) || has_input(ram, DB_RAM_WRITE_ENABLE_B);
    const bool uses_b = writes_b || has_input(ram, DB_RAM_ADDRESS_B) || has_output(ram, DB_RAM_DATA_OUT_B);
    if (writes_a && writes_b) return CUT_RAM_MODE_TRUE_DUAL_PORT;
    if ((writes_a || writes_b) && uses_b) return CUT_RAM_MODE_SIMPLE_DUAL_PORT;
    if (writes_a || writes_b) return CUT_RAM_MODE_SINGLE_PORT;
    return CUT_RAM_MODE_ROM;
}
