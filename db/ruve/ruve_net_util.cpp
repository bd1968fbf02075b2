#include "db/ruve/ruve_net_util.h"

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_global.h"
#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"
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

bool RUVE_NET_UTIL::is_connected(const CDB_ATOM_ITERM* iterm) { return iterm && iterm->is_connected(); }

bool RUVE_NET_UTIL::is_connected(const CDB_ATOM_OTERM* oterm) { return cdb_is_connected(oterm); }

bool RUVE_NET_UTIL::is_connected(const CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port_type) {
    if (!RUVE_CHECK(node && port_type >= 0 && port_type < DB_MAX_INPUT_PORT_TYPE)) return false;
    return is_connected(node->get_input_term_by_type(port_type, 0));
}

bool RUVE_NET_UTIL::is_connected(const CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port_type) {
    if (!RUVE_CHECK(node && port_type >= 0 && port_type < DB_MAX_OUTPUT_PORT_TYPE)) return false;
    return is_connected(node->get_output_term_by_type(port_type, 0));
}

bool RUVE_NET_UTIL::exists_and_connected(const CDB_ATOM_OTERM* oterm) const {
    return oterm && oterm->get_number_of_fanout() > 0;
}

bool RUVE_NET_UTIL::exists_and_connected(const CDB_ATOM_ITERM* iterm) const { return is_connected(iterm); }

// ---------------------------------------------------------------------------
// Latches
// ---------------------------------------------------------------------------

bool RUVE_NET_UTIL::is_latch(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return false;
    if (!node->is_lcell() && !node->is_lcell_comb()) return false;
    return cut_get_atom_latch_info(node) != nullptr;
}

// ---------------------------------------------------------------------------
// Canonical terminal keys
// ---------------------------------------------------------------------------

RUVE_CANONICAL_ITERM::RUVE_CANONICAL_ITERM(const CDB_ATOM_ITERM* iterm) : m_node_id(-1), m_usage(-1), m_index(-1) {
    if (!RUVE_CHECK(iterm)) return;
    m_usage = static_cast<int>(iterm->get_any_usage_as());
    m_index = static_cast<int>(iterm->get_unordered_index());
    if (!RUVE_CHECK(iterm->get_my_node())) return;
    m_node_id = iterm->get_my_node()->get_id();
}

RUVE_CANONICAL_OTERM::RUVE_CANONICAL_OTERM(const CDB_ATOM_OTERM* oterm) : m_node_id(-1), m_usage(-1), m_index(-1) {
    if (!RUVE_CHECK(oterm)) return;
    m_usage = static_cast<int>(oterm->get_any_usage_as());
    m_index = static_cast<int>(oterm->get_index());
    if (!RUVE_CHECK(oterm->get_my_node())) return;
    m_node_id = oterm->get_my_node()->get_id();
}

// (a_node, a_usage, a_index) < (b_node, b_usage, b_index) for the descending
// order: b's triple is lexicographically smaller than a's.
static bool canonical_key_less(int a_node, int a_usage, int a_index, int b_node, int b_usage, int b_index) {
    if (a_node != b_node) return b_node < a_node;
    if (a_usage != b_usage) return b_usage < a_usage;
    return b_index < a_index;
}

bool RUVE_CANONICAL_ITERM::operator<(const RUVE_CANONICAL_ITERM& other) const {
    return canonical_key_less(m_node_id, m_usage, m_index, other.m_node_id, other.m_usage, other.m_index);
}

bool RUVE_CANONICAL_OTERM::operator<(const RUVE_CANONICAL_OTERM& other) const {
    return canonical_key_less(m_node_id, m_usage, m_index, other.m_node_id, other.m_usage, other.m_index);
}

unsigned int RUVE_CANONICAL_ITERM_VTL_OPS::hash(const RUVE_CANONICAL_ITERM& key) {
    return static_cast<unsigned int>(key.m_node_id) * 4095u + static_cast<unsigned int>(key.m_index) +
           static_cast<unsigned int>(key.m_usage) * 41u;
}

bool RUVE_CANONICAL_ITERM_VTL_OPS::equal(const RUVE_CANONICAL_ITERM& a, const RUVE_CANONICAL_ITERM& b) {
    return a.m_node_id == b.m_node_id && a.m_usage == b.m_usage && a.m_index == b.m_index;
}

// ---------------------------------------------------------------------------
// Canonical signals
// ---------------------------------------------------------------------------

RUVE_CANONICAL_SIGNAL::RUVE_CANONICAL_SIGNAL(const CDB_ATOM_ITERM* iterm)
    : m_source(nullptr), m_inverted(false), m_global_type(0) {
    if (!RUVE_CHECK(iterm)) return;
    m_source = iterm->get_source();
    m_inverted = iterm->is_inverted();
    m_global_type = iterm->get_global_type();
}

bool RUVE_CANONICAL_SIGNAL::operator<(const RUVE_CANONICAL_SIGNAL& other) const {
    if (!other.m_source) return false;
    if (!m_source) return true;
    if (deterministic_less(m_source, other.m_source) || deterministic_less(other.m_source, m_source))
        return deterministic_less(other.m_source, m_source);
    if (m_global_type != other.m_global_type) return other.m_global_type < m_global_type;
    return m_inverted && !other.m_inverted;
}

// ---------------------------------------------------------------------------
// Input flags and the functional order of input terminals
// ---------------------------------------------------------------------------

RUVE_NET_UTIL::ITERM_FLAGS::ITERM_FLAGS()
    : m_invert(false),
      m_connected_to_delay_chain(false),
      m_use_delay_chain(false),
      m_has_user_delay_chain(false),
      m_delay_chain_index(-1),
      m_boundary_port_id(-1),
      m_global_type(CDB_GLOBAL_TYPE_NONE) {}

RUVE_NET_UTIL::ITERM_FLAGS::ITERM_FLAGS(bool invert, CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM global,
                                        bool connected_to_delay_chain, bool use_delay_chain,
                                        bool has_user_delay_chain, int delay_chain_index)
    : m_invert(invert),
      m_connected_to_delay_chain(connected_to_delay_chain),
      m_use_delay_chain(use_delay_chain),
      m_has_user_delay_chain(has_user_delay_chain),
      m_delay_chain_index(delay_chain_index),
      m_boundary_port_id(-1),
      m_global_type(global) {}

void RUVE_NET_UTIL::set_iterm_flags(ITERM_FLAGS& flags, CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm)) return;
    flags.m_invert = iterm->is_inverted();
    flags.m_global_type = static_cast<CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM>(iterm->get_global_type());
    flags.m_connected_to_delay_chain = iterm->is_connected_to_delay_chain(DB_PAD_TO_CORE);
    flags.m_delay_chain_index = iterm->get_delay_chain_index(DB_PAD_TO_CORE);
    flags.m_use_delay_chain = iterm->use_delay_chain(DB_PAD_TO_CORE);
    flags.m_has_user_delay_chain = iterm->has_user_delay_chain(DB_PAD_TO_CORE);
    flags.m_boundary_port_id = RUVE_CHECK(m_fsyn_api) ? m_fsyn_api->get_boundary_port_id(iterm) : -1;
    const CDB_ATOM_NODE* node = iterm->get_my_node();
    RUVE_ASSERT(node);
}

void RUVE_NET_UTIL::restore_iterm_flags(ITERM_FLAGS& flags, CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm)) return;
    if (RUVE_CHECK(m_fsyn_cdb_interface))
        m_fsyn_cdb_interface->fsyn_set_iterm_properties(iterm, flags.m_invert, flags.m_global_type, DB_PAD_TO_CORE,
                                                        flags.m_connected_to_delay_chain, flags.m_use_delay_chain,
                                                        flags.m_delay_chain_index, flags.m_has_user_delay_chain);
    if (RUVE_CHECK(m_fsyn_api)) m_fsyn_api->use_m_fsyn_cdb_interface_set_boundary_port_id(iterm, flags.m_boundary_port_id);
    const CDB_ATOM_NODE* node = iterm->get_my_node();
    RUVE_ASSERT(node);
}

void RUVE_NET_UTIL::clear_iterm_flags(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm)) return;
    if (!RUVE_CHECK(m_fsyn_cdb_interface)) return;
    if (iterm->is_inverted()) m_fsyn_cdb_interface->fsyn_clear_invert(iterm);
    m_fsyn_cdb_interface->fsyn_reset_delay_chain(iterm, DB_PAD_TO_CORE);
    m_fsyn_cdb_interface->fsyn_set_connected_to_delay_chain(iterm, DB_PAD_TO_CORE, false);
    if (iterm->get_global_type() != 0) m_fsyn_cdb_interface->fsyn_set_global(iterm, CDB_GLOBAL_TYPE_NONE);
}

bool RUVE_NET_UTIL::iterm_functional_lt(const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b) const {
    if (a == b) return false;
    if (!a) return true;
    if (!b) return false;

    if (a->is_logical_vcc() != b->is_logical_vcc()) return a->is_logical_vcc();
    if (a->is_logical_gnd() != b->is_logical_gnd()) return a->is_logical_gnd();
    if (a->is_inverted() != b->is_inverted()) return a->is_inverted();

    if (RUVE_CHECK(m_fsyn_api)) {
        const int a_port = m_fsyn_api->get_boundary_port_id(const_cast<CDB_ATOM_ITERM*>(a));
        const int b_port = m_fsyn_api->get_boundary_port_id(const_cast<CDB_ATOM_ITERM*>(b));
        if (a_port != b_port) return a_port < b_port;
    }

    // Signed 5-bit global types compared as unsigned numbers: a negative
    // type sorts after every non-negative one.
    const unsigned a_global = static_cast<unsigned>(a->get_global_type());
    const unsigned b_global = static_cast<unsigned>(b->get_global_type());
    if (a_global != b_global) return a_global < b_global;

    const CDB_ATOM_OTERM* a_source = a->get_source();
    const CDB_ATOM_OTERM* b_source = b->get_source();
    if (!a_source || !b_source) return !a_source && b_source;
    return deterministic_less(a_source, b_source);
}

bool RUVE_NET_UTIL::iterm_functional_eq(const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b) const {
    return !iterm_functional_lt(a, b) && !iterm_functional_lt(b, a);
}

// ---------------------------------------------------------------------------
// LUT evaluation helpers
// ---------------------------------------------------------------------------

unsigned long long RUVE_NET_UTIL::output_term_mask(const CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port) {
    const CDB_ATOM_OTERM* oterm = node ? node->get_output_term_by_type(port, 0) : nullptr;
    return oterm ? oterm->get_lutmask().get_value() : 0;
}

void RUVE_NET_UTIL::remove_lut_input_term(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port, 0);
    if (!RUVE_CHECK(iterm)) return;
    if (m_fsyn_api) m_fsyn_api->use_m_fsyn_cdb_interface_set_boundary_port_id(iterm, -1);
    use_m_fsyn_cdb_interface_replace_input_term_by_type(node, nullptr, port);
}

void RUVE_NET_UTIL::disconnect_lut_input_term(CDB_ATOM_ITERM* iterm) {
    use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
    if (iterm->is_inverted() && m_fsyn_cdb_interface) m_fsyn_cdb_interface->fsyn_clear_invert(iterm);
}

int RUVE_NET_UTIL::remove_unused_4_input_lut_inputs(CDB_ATOM_NODE* node, bool arithmetic, unsigned long long sum_mask,
                                                    unsigned long long carry_mask) {
    const CDB_LUTMASK sum(4, sum_mask);
    const CDB_LUTMASK carry(4, carry_mask);
    const DB_INPUT_PORT_TYPE ports[4] = {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D};
    // In arithmetic mode D always stays, and C is a LUT input only when bit 29
    // says so; A and B feed both the sum and the carry function.
    const int last = arithmetic ? (node->test_bit(CDB_ATOM_BIT_DATAC_IS_DATA) ? 2 : 1) : 3;
    int removed = 0;
    for (int k = 0; k <= last; ++k) {
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(ports[k], 0);
        if (!is_connected(iterm)) continue;
        const bool unused = arithmetic && k < 2 ? sum.is_independent_of(k) && carry.is_independent_of(k)
                                                : sum.is_independent_of(k);
        if (!unused) continue;
        RUVE_DEBUG.msg(100, "Removing unused lut input %d of node %d", k, node->get_id());
        // A C term shared with the register's data keeps that use.
        if (k == 2 && (iterm->is_used_as(DB_SYNCH_DATA) || iterm->is_used_as(DB_ASYNCH_DATA))) {
            if (RUVE_CHECK(m_fsyn_cdb_interface)) m_fsyn_cdb_interface->fsyn_clear_usage_as(iterm, DB_DATA_C);
        } else {
            remove_lut_input_term(node, ports[k]);
        }
        ++removed;
    }
    return removed;
}
