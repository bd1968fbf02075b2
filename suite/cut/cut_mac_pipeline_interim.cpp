// interim: per-port pipeline registers of MAC atoms until the stand-in's own
// version lands (kept beside the netlist by atom; this file then goes).
#include <map>
#include <utility>

#include "suite/cut/cut.h"

namespace {

// Keeps a clock and a clear number for each pair of MAC atom and data input port, in one map
// shared by the whole process. The setters fill it and the getters read it back, with -1 standing
// for nothing set; a port counts as registered once its clock is zero or more. The output register
// queries do not use the map: whatever port they are given, they ask about DB_DATA_OUT.
std::map<std::pair<const CDB_ATOM_NODE*, int>, std::pair<int, int>>& pipeline_slots() {
    static std::map<std::pair<const CDB_ATOM_NODE*, int>, std::pair<int, int>> slots;
    return slots;
}

std::pair<int, int> slots_of(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port) {
    auto it = pipeline_slots().find(std::make_pair(mac, int(port)));
    return it == pipeline_slots().end() ? std::make_pair(-1, -1) : it->second;
}

// The range test relies on the enumerators from DB_DATA_A to DB_DATA_D being consecutive.
bool is_data_port(DB_INPUT_PORT_TYPE port) { return port >= DB_DATA_A && port <= DB_DATA_D; }

}  // namespace

bool CUT_MAC_UTIL::is_pipeline_registered(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port) {
    return get_pipeline_clock(mac, port) >= 0;
}
int CUT_MAC_UTIL::get_pipeline_clock(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port) {
    return is_data_port(port) ? slots_of(mac, port).first : -1;
}
int CUT_MAC_UTIL::get_pipeline_clear(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port) {
    return is_data_port(port) ? slots_of(mac, port).second : -1;
}
void CUT_MAC_UTIL::set_pipeline_clock(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, int clock) {
    if (!is_data_port(port)) return;
    // Starts from the stored pair so that setting the clock keeps an earlier clear; a first call
    // starts from (-1, -1).
    std::pair<int, int> slots = slots_of(mac, port);
    slots.first = clock;
    pipeline_slots()[std::make_pair(mac, int(port))] = slots;
}
void CUT_MAC_UTIL::set_pipeline_clear(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, int clear) {
    if (!is_data_port(port)) return;
    std::pair<int, int> slots = slots_of(mac, port);
    slots.second = clear;
    pipeline_slots()[std::make_pair(mac, int(port))] = slots;
}
bool CUT_MAC_UTIL::is_output_register_used(const CDB_ATOM_NODE* mac, DB_OUTPUT_PORT_TYPE) {
    return is_output_port_registered(mac, DB_DATA_OUT);
}
bool CUT_MAC_UTIL::is_output_register_used(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE) {
    return is_output_port_registered(mac, DB_DATA_OUT);
}
