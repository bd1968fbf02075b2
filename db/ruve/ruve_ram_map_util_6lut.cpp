// The 6-LUT families (6, 38, 43, 45, 46): carry-chain parity, shared
// arithmetic mode and the carry-chain wire LUTs.
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_ram_map_util.h"
#include "suite/mem/mem.h"

// Keeps the even or odd position of carry-chain atoms and uses it to cut chains and start them
// again with wire LUTs. The position map is filled here, before the queries and builders that read
// it; without it a lookup reports an error and reads 0. Building a carry-out wire LUT also enters
// the new cells in the map, so later lookups find them. Turning an atom into a carry-in wire LUT
// reuses the atom and leaves its entry alone.
void RUVE_RAM_MAP_UTIL_6LUT::initialize() {
    initialize_ram_counts();
    initialize_carry_chain_parity();
}

void RUVE_RAM_MAP_UTIL_6LUT::initialize_carry_chain_parity() {
    CDB_ATOM_NETLIST* netlist = get_atom_netlist();
    if (!netlist || !RUVE_CHECK(m_net_util)) return;
    for (CDB_ATOM_NODE* node : *netlist) {
        if (!node || !m_net_util->is_lcell_part_of_a_chain(node)) continue;
        CDB_ATOM_NODE* first = node;
        while (CDB_ATOM_NODE* prev = m_net_util->prev_node_in_chain(first)) first = prev;
        // The outer loop reaches a chain once for each of its atoms, in netlist order; an entry
        // for the first atom shows that the chain is done.
        if (m_carry_chain_parity.count(first->get_id())) continue;
        int k = 0;
        // A chain of three atoms gets 0, 1, 0.
        for (CDB_ATOM_NODE* cell = first; cell; cell = m_net_util->next_node_in_chain(cell), ++k)
            m_carry_chain_parity[cell->get_id()] = k % 2;
    }
}

int RUVE_RAM_MAP_UTIL_6LUT::parity_of(const CDB_ATOM_NODE* next_node) const {
    auto it = m_carry_chain_parity.find(next_node->get_id());
    // Looked up with find, so a missing atom is not entered in the map by the query. Both callers
    // make sure next_node is not null.
    if (it != m_carry_chain_parity.end()) return it->second;
    RUVE_INTERNAL_ERROR("m_carry_chain_parity.count(next_node->get_id())");
    return 0;
}

bool RUVE_RAM_MAP_UTIL_6LUT::is_carry_chain_requiring_extra_carry_lut(CDB_ATOM_OTERM* oterm) {
    if (!RUVE_CHECK(oterm) || !RUVE_CHECK(m_net_util)) return false;
    CDB_ATOM_NODE* node = oterm->get_my_node();
    CDB_ATOM_NODE* next_node = node ? m_net_util->next_node_in_chain(node) : nullptr;
    if (!next_node) return false;
    // The same test by which create_carryout_chain_wirelut adds its second cell. In a chain
    // numbered 0, 1, 0, a cut after the second atom gives true, a cut after the first gives false.
    return parity_of(next_node) == 0;
}

bool RUVE_RAM_MAP_UTIL_6LUT::is_in_shared_arithmetic_mode(CDB_ATOM_NODE* node) {
    if (!node || !node->is_lcell_comb()) return false;
    const CDB_ATOM_ITERM* share_in = node->get_input_term_by_type(DB_SHARE_IN, 0);
    const CDB_ATOM_OTERM* share_out = node->get_output_term_by_type(DB_SHARE_OUT, 0);
    // A share output that exists but drives nothing does not count.
    return (share_in && share_in->is_used()) || (share_out && share_out->has_fanout());
}

CDB_ATOM_ITERM* RUVE_RAM_MAP_UTIL_6LUT::create_carryout_chain_wirelut(CDB_ATOM_ITERM* f) {
    RUVE_DEBUG.msg(100, "creating carry-out wirelut");
    if (!RUVE_CHECK(f) || !RUVE_CHECK(m_net_util)) return nullptr;
    CDB_ATOM_NODE* next_node = f->get_my_node();
    if (!RUVE_CHECK(next_node)) return nullptr;
    const int parity = parity_of(next_node);
    // A wire LUT must sit on a parity-1 place: before a parity-0 atom a
    // second, parity-0 atom starts the chain.
    const bool extra = parity == 0;
    CDB_ATOM_NODE* wire = new_cell(false, next_node->get_instance_name(), "_carryout");
    if (!wire) return nullptr;
    CDB_ATOM_ITERM* data_a = new_iterm(wire, DB_DATA_A);
    CDB_ATOM_OTERM* carry_out = new_oterm(wire, DB_CARRY_OUT);
    CDB_ATOM_OTERM* combout = new_oterm(wire, DB_COMB_OUT);
    CDB_ATOM_ITERM* carryin = extra ? new_iterm(wire, DB_CARRY_IN) : nullptr;
    // Nothing is rewired yet, so f keeps its source when the new cell is dropped here.
    if (!RUVE_CHECK(data_a) || !RUVE_CHECK(carry_out) || !RUVE_CHECK(combout) || (extra && !RUVE_CHECK(carryin))) {
        mem_delete_wrapper(wire);
        return nullptr;
    }
    // Read as the family's inverter mask 0xAAAA... is, the low half holds DB_DATA_A and the high
    // half its inverse.
    m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(wire, CDB_LUTMASK(6, 0x0000AAAA00005555ull), false);
    m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(f, CDB_NET_ITERM::CONNECT_OPEN);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(carry_out, f);
    place_and_announce(wire, next_node);
    // Keeps the parities alternating, and the new chain starts on 0 either way: before a parity-1
    // atom the wire LUT itself takes 0; before a parity-0 atom it takes 1 and the start cell below
    // takes 0.
    m_carry_chain_parity[wire->get_id()] = 1 - parity;
    if (!extra) return data_a;
    RUVE_DEBUG.msg(2, "creating extra node before %d", wire->get_id());
    CDB_ATOM_NODE* start = new_cell(false, next_node->get_instance_name(), "_carryout_2");
    // From here on the wire LUT already drives f, so a failure to build the start cell still
    // returns data_a.
    if (!start) return data_a;
    CDB_ATOM_OTERM* start_carry_out = new_oterm(start, DB_CARRY_OUT);
    CDB_ATOM_OTERM* start_combout = new_oterm(start, DB_COMB_OUT);
    if (!RUVE_CHECK(start_carry_out) || !RUVE_CHECK(start_combout)) {
        mem_delete_wrapper(start);
        return data_a;
    }
    // The start cell has no inputs; it is there to fill the parity-0 place ahead of the wire LUT.
    m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(start, CDB_LUTMASK(6, 0), false);
    m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(carryin, CDB_NET_ITERM::CONNECT_OPEN);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(start_carry_out, carryin);
    place_and_announce(start, wire);
    m_carry_chain_parity[start->get_id()] = 0;
    return data_a;
}

CDB_ATOM_OTERM* RUVE_RAM_MAP_UTIL_6LUT::create_carryin_chain_wirelut(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return nullptr;
    RUVE_DEBUG.msg(100, "Converting node %d to a carry_chain_wirelut!", node->get_id());
    CDB_ATOM_OTERM* sumout = node->get_output_term_by_type(carryin_chain_wirelut_output(), 0);
    if (!RUVE_CHECK(sumout)) return nullptr;
    // The sum output passes the carry input on.
    m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(node, CDB_LUTMASK(6, 0x000000000000FFFFull), false);
    // Each 16-bit word of the new mask is all ones or all zeros, so DB_DATA_A to DB_DATA_D no
    // longer affect the result.
    m_net_util->remove_unused_lut_inputs(node);
    return sumout;
}
