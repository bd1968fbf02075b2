// MAC multipliers: the scan-chain neighbours of a data port and the
// programmable inversion of MAC output bits.
#include <map>
#include <tuple>

#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"
#include "suite/msg/msg.h"

namespace {

const CDB_ATOM_MAC* mac_of(const CDB_ATOM_NODE* node) {
    const CDB_ATOM_MAC* mac =
        node && (node->is_mac_mult() || node->is_mac_out()) ? dynamic_cast<const CDB_ATOM_MAC*>(node) : nullptr;
    if (!mac) MSG_INTERNAL_ERROR::report("node->is_mac_mult() || node->is_mac_out()", "CUT", __FILE__, __LINE__);
    return mac;
}

// The atom a scan id names in the multiplier's netlist (only DB_DATA_A is
// scan-chained).
CDB_ATOM_NODE* scan_neighbour(const CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port, bool in) {
    const CDB_ATOM_MAC* mac = mac_of(node);
    if (!mac || !mac->is_mac_mult() || port != DB_DATA_A) return nullptr;
    const int id = in ? mac->get_scan_in_id() : mac->get_scan_out_id();
    if (id < 0 || !mac->get_netlist()) return nullptr;
    return mac->get_netlist()->get_atom(id);
}

// (atom id, output port, bit) of every inverted MAC output bit.
std::map<std::tuple<int, int, int>, bool>& prog_inverts() {
    static std::map<std::tuple<int, int, int>, bool> table;
    return table;
}

}  // namespace

CDB_ATOM_NODE* CUT_MAC_UTIL::get_scan_in_mult(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port) {
    return scan_neighbour(mac, port, true);
}

CDB_ATOM_NODE* CUT_MAC_UTIL::get_scan_out_mult(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port) {
    return scan_neighbour(mac, port, false);
}

bool CUT_MAC_UTIL::is_output_prog_invert(const CDB_ATOM_NODE* mac, DB_OUTPUT_PORT_TYPE port, int bit) {
    if (!mac_of(mac)) return false;
    auto found = prog_inverts().find(std::make_tuple(mac->get_id(), int(port), bit));
    return found != prog_inverts().end() && found->second;
}

void CUT_MAC_UTIL::set_output_prog_invert(CDB_ATOM_NODE* mac, DB_OUTPUT_PORT_TYPE port, int bit, bool on) {
    if (!mac_of(mac)) return;
    if (on)
        prog_inverts()[std::make_tuple(mac->get_id(), int(port), bit)] = true;
    else
        prog_inverts().erase(std::make_tuple(mac->get_id(), int(port), bit));
}
