// The carry-chain wire LUTs of the 4-LUT families (12, 13, 39).
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_ram_map_util.h"
#include "suite/mem/mem.h"

// Joins carry chains to ordinary logic where a chain is cut. One method adds a cell that takes a
// signal in on a data input and hands it to the carry input f; the other rewrites an existing
// chain atom in place, so that its carry input leaves on DB_COMB_OUT. Both return the end the
// caller still has to connect, or null after a failed check. The first replaces the source of f,
// so a caller that wants the old driver must read it before the call.
CDB_ATOM_ITERM* RUVE_RAM_MAP_UTIL_4LUT::create_carryout_chain_wirelut(CDB_ATOM_ITERM* f) {
    RUVE_DEBUG.msg(100, "creating carry-out wirelut");
    if (!RUVE_CHECK(f) || !RUVE_CHECK(m_net_util)) return nullptr;
    CDB_ATOM_NODE* next_node = f->get_my_node();
    if (!RUVE_CHECK(next_node)) return nullptr;
    CDB_ATOM_NODE* wire = new_cell(false, next_node->get_instance_name(), "_carryout");
    if (!wire) return nullptr;
    CDB_ATOM_ITERM* data_a = new_iterm(wire, DB_DATA_A);
    CDB_ATOM_ITERM* data_d = new_iterm(wire, DB_DATA_D);
    CDB_ATOM_OTERM* carry_out = new_oterm(wire, DB_CARRY_OUT);
    CDB_ATOM_OTERM* combout = new_oterm(wire, DB_COMB_OUT);
    // The terms are checked before any net changes, so a failure has only the new cell to delete
    // and f keeps its source.
    if (!RUVE_CHECK(data_a) || !RUVE_CHECK(data_d) || !RUVE_CHECK(carry_out) || !RUVE_CHECK(combout)) {
        mem_delete_wrapper(wire);
        return nullptr;
    }
    m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(data_d, CDB_NET_ITERM::CONNECT_VCC);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(wire, CDB_LUTMASK(4, 0), false);
    // The carry output passes DB_DATA_A on.
    m_net_util->use_m_fsyn_cdb_interface_set_carry_lutmask(wire, CDB_LUTMASK(4, 0xAAAAull), true);
    m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(f, CDB_NET_ITERM::CONNECT_OPEN);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(carry_out, f);
    place_and_announce(wire, next_node);
    return data_a;
}

CDB_ATOM_OTERM* RUVE_RAM_MAP_UTIL_4LUT::create_carryin_chain_wirelut(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return nullptr;
    RUVE_DEBUG.msg(100, "Converting node %d to a carry_chain_wirelut!", node->get_id());
    CDB_ATOM_OTERM* combout = node->get_output_term_by_type(carryin_chain_wirelut_output(), 0);
    // Checked before the node is touched: an atom without this output stays as it was.
    if (!RUVE_CHECK(combout)) return nullptr;
    CDB_ATOM_ITERM* data_d = node->get_input_term_by_type(DB_DATA_D, 0);
    if (data_d && data_d->get_source())
        m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(data_d, CDB_NET_ITERM::CONNECT_OPEN);
    else if (!data_d)
        data_d = m_net_util->create_iterm(node, DB_DATA_D);
    if (!RUVE_CHECK(data_d)) return nullptr;
    m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(data_d, CDB_NET_ITERM::CONNECT_VCC);
    // The comb output passes the carry input (in DB_DATA_C's place) on.
    m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(node, CDB_LUTMASK(4, 0xF0F0ull), true);
    // With a zero mask the carry output is constant 0, so the value has to be taken from combout.
    m_net_util->use_m_fsyn_cdb_interface_set_carry_lutmask(node, CDB_LUTMASK(4, 0), true);
    // Comes after the new masks, under which DB_DATA_A and DB_DATA_B no longer matter: 0xF0F0 has
    // ones just where index bit 2 is set (index 4 gives 1, index 3 gives 0).
    m_net_util->remove_unused_lut_inputs(node);
    return combout;
}
