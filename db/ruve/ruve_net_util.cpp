#include "db/ruve/ruve_net_util.h"

#include "db/ruve/ruve_global.h"
#include "suite/cdb/cdb.h"
#include "suite/hdb/hdb.h"

// ---------------------------------------------------------------------------
// Deterministic ordering
// ---------------------------------------------------------------------------

bool deterministic_less(const CDB_ATOM_NODE* node_a, const CDB_ATOM_NODE* node_b) {
    if (!RUVE_CHECK(node_a && node_b)) return false;
    return static_cast<unsigned>(node_a->get_id()) < static_cast<unsigned>(node_b->get_id());
}

bool deterministic_less(const CDB_ATOM_OTERM* oterm_a, const CDB_ATOM_OTERM* oterm_b) {
    if (!RUVE_CHECK(oterm_a && oterm_b)) return false;
    const CDB_ATOM_NODE* oterm_a_node = oterm_a->get_my_node();
    const CDB_ATOM_NODE* oterm_b_node = oterm_b->get_my_node();
    if (!RUVE_CHECK(oterm_a_node && oterm_b_node)) return false;

    const unsigned id_a = static_cast<unsigned>(oterm_a_node->get_id());
    const unsigned id_b = static_cast<unsigned>(oterm_b_node->get_id());
    if (id_a != id_b) return id_a < id_b;
    const int port_a = static_cast<int>(oterm_a->get_any_usage_as());
    const int port_b = static_cast<int>(oterm_b->get_any_usage_as());
    if (port_a != port_b) return port_a < port_b;
    const unsigned short index_a = oterm_a->get_index();
    const unsigned short index_b = oterm_b->get_index();
    if (index_a != index_b) return index_a < index_b;
    RUVE_ASSERT(oterm_a == oterm_b);
    return false;
}

// Port type of an input term for the ordering: its usage, 5147 without one.
static int ordering_port_of(const CDB_ATOM_ITERM* iterm) {
    if (iterm->begin_usage() == iterm->end_usage()) return static_cast<int>(DB_MAX_INPUT_PORT_TYPE);
    return static_cast<int>(iterm->get_any_usage_as());
}

bool deterministic_less(const CDB_ATOM_ITERM* iterm_a, const CDB_ATOM_ITERM* iterm_b) {
    if (!RUVE_CHECK(iterm_a && iterm_b)) return false;
    const CDB_ATOM_NODE* iterm_a_node = iterm_a->get_my_node();
    const CDB_ATOM_NODE* iterm_b_node = iterm_b->get_my_node();
    if (!RUVE_CHECK(iterm_a_node && iterm_b_node)) return false;

    const unsigned id_a = static_cast<unsigned>(iterm_a_node->get_id());
    const unsigned id_b = static_cast<unsigned>(iterm_b_node->get_id());
    if (id_a != id_b) return id_a < id_b;
    const int port_a = ordering_port_of(iterm_a);
    const int port_b = ordering_port_of(iterm_b);
    if (port_a != port_b) return port_a < port_b;
    const unsigned short index_a = iterm_a->get_unordered_index();
    const unsigned short index_b = iterm_b->get_unordered_index();
    if (index_a != index_b) return index_a < index_b;
    RUVE_ASSERT(iterm_a == iterm_b);
    return false;
}

bool deterministic_less(RUVE_OTERM_SET set_a, RUVE_OTERM_SET set_b) {
    auto a = set_a.begin();
    auto b = set_b.begin();
    while (true) {
        if (a == set_a.end()) return b != set_b.end();
        if (b == set_b.end()) return false;
        if (deterministic_less(*a, *b)) return true;
        if (deterministic_less(*b, *a)) return false;
        ++a;
        ++b;
    }
}

// ---------------------------------------------------------------------------
// Net utility
// ---------------------------------------------------------------------------

RUVE_NET_UTIL::RUVE_NET_UTIL(RUVE_API* api, RUVE_TIMING* timing, RUVE_CDB_INTERFACE* cdb_interface,
                             CDB_ATOM_NETLIST* netlist, int max_lut_inputs)
    : m_fsyn_api(api),
      m_fsyn_timing(timing),
      m_fsyn_cdb_interface(cdb_interface),
      m_atom_netlist(netlist),
      m_max_lut_inputs(max_lut_inputs) {
    RUVE_DEBUG.msg(100, "Constructed %s", "RUVE_NET_UTIL");
}

RUVE_NET_UTIL::~RUVE_NET_UTIL() { RUVE_DEBUG.msg(100, "Destroyed %s", "RUVE_NET_UTIL"); }

std::string RUVE_NET_UTIL::get_name(const CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return std::string();
    HDB_INSTANCE_NAME* name = node->get_instance_name();
    return name ? name->get_hpath_to_root() : std::string();
}

std::string RUVE_NET_UTIL::get_name(const CDB_ATOM_OTERM* oterm) const {
    if (!RUVE_CHECK(oterm)) return std::string();
    HDB_INSTANCE_NAME* name = oterm->get_instance_name();
    return name ? name->get_hpath_to_root() : std::string();
}

bool RUVE_NET_UTIL::is_lcell(const CDB_ATOM_NODE* node) const { return node && node->is_lcell(); }

bool RUVE_NET_UTIL::is_register_present(const CDB_ATOM_NODE* node) const {
    if (!node) return false;
    if (node->is_ff()) return true;
    return is_connected(node->get_output_term_by_type(DB_REG_OUT));
}

bool RUVE_NET_UTIL::is_ff(const CDB_ATOM_NODE* node) const { return node && node->is_ff(); }

bool RUVE_NET_UTIL::is_lcell_part_of_a_carry_chain(const CDB_ATOM_NODE* node) const {
    if (!node) return false;
    for (DB_INPUT_PORT_TYPE port : {DB_CARRY_IN, DB_SHARE_IN, DB_CIN0, DB_CIN1}) {
        const CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port);
        if (iterm && iterm->get_source()) return true;
    }
    for (DB_OUTPUT_PORT_TYPE port : {DB_CARRY_OUT, DB_SHARE_OUT, DB_COUT0, DB_COUT1})
        if (is_connected(node->get_output_term_by_type(port))) return true;
    return false;
}

bool RUVE_NET_UTIL::is_connected(const CDB_ATOM_OTERM* oterm) { return cdb_is_connected(oterm); }
