/*
 * Answers structural questions about netlist nodes and terminals, puts them in a reproducible
 * order, and makes small edits to LUT inputs. The comparisons rest on node id, port and index
 * instead of addresses, and the canonical keys use the same three values in descending order.
 * RUVE_NET_UTIL reads the netlist directly, but changes go through the CDB interface and boundary
 * port ids through the engine API, so both pointers are checked or tested where they are used.
 * Terminal flags follow a save, clear, restore sequence: the snapshot has to be taken before the
 * terminal is cleared or rewired. The delay estimates at the end sample the placer's figures over
 * the LAB grid.
 */
#include "db/ruve/ruve_net_util.h"

#include <algorithm>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_global.h"
#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"
#include "suite/hdb/hdb.h"

// ---------------------------------------------------------------------------
// Deterministic ordering
// ---------------------------------------------------------------------------

bool deterministic_less(const CDB_ATOM_NODE* node_a, const CDB_ATOM_NODE* node_b) {
    // A null argument gives false in both directions and so looks equivalent to every node; a
    // range to be sorted must hold no nulls. Ids are compared as unsigned, which puts a negative
    // id such as -1 after every non-negative one.
    if (!RUVE_CHECK(node_a && node_b)) return false;
    return static_cast<unsigned>(node_a->get_id()) < static_cast<unsigned>(node_b->get_id());
}

// Compares node id first, then port, then index, and the first difference decides. No address
// takes part, so the order does not change with memory layout from run to run.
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
    // The triple of node id, port and index is expected to identify one terminal. Two different
    // terminals that tie on all three would be treated as duplicates by an ordered container, so
    // the tie is asserted to be the same object.
    RUVE_ASSERT(oterm_a == oterm_b);
    return false;
}

// A terminal without any usage has no port to report, so it gets the end value
// DB_MAX_INPUT_PORT_TYPE and sorts after the terminals of the same node that have a real port. The
// usage range is tested first because get_any_usage_as is meant for a terminal that has at least
// one.
int deterministic_port_of(const CDB_ATOM_ITERM* iterm) {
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
    // The ports come from deterministic_port_of, not straight from the terminal, so that inputs
    // without a usage can be ordered too.
    const int port_a = deterministic_port_of(iterm_a);
    const int port_b = deterministic_port_of(iterm_b);
    if (port_a != port_b) return port_a < port_b;
    const unsigned short index_a = iterm_a->get_unordered_index();
    const unsigned short index_b = iterm_b->get_unordered_index();
    if (index_a != index_b) return index_a < index_b;
    RUVE_ASSERT(iterm_a == iterm_b);
    return false;
}

// Lexicographic comparison in the sets' own iteration order: the first differing pair decides, and
// a set that is a prefix of the other is the smaller. An empty set is less than any non-empty one,
// and two empty sets give false.
bool deterministic_less(RUVE_OTERM_SET set_a, RUVE_OTERM_SET set_b) {
    auto a = set_a.begin();
    auto b = set_b.begin();
    while (true) {
        if (a == set_a.end()) return b != set_b.end();
        if (b == set_b.end()) return false;
        // Both directions are tested because only a less-than exists; when neither holds, the two
        // elements are equivalent and the walk moves on to the next pair.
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
    // A node without an instance name gives the same empty string as a null node, so an empty
    // result alone does not tell the caller which case occurred.
    HDB_INSTANCE_NAME* name = node->get_instance_name();
    return name ? name->get_hpath_to_root() : std::string();
}

std::string RUVE_NET_UTIL::get_name(const CDB_ATOM_OTERM* oterm) const {
    if (!RUVE_CHECK(oterm)) return std::string();
    HDB_INSTANCE_NAME* name = oterm->get_instance_name();
    return name ? name->get_hpath_to_root() : std::string();
}

// Repeats the conditions of a valid query, a non-null node and a port inside the enum range, so
// that a violation is reported by the assert. The result is false whatever the arguments are.
bool RUVE_NET_UTIL::report_bad_input_query(const CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port_type) {
    RUVE_ASSERT(node && port_type >= 0 && port_type < DB_MAX_INPUT_PORT_TYPE);
    return false;
}

bool RUVE_NET_UTIL::report_bad_output_query(const CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port_type) {
    RUVE_ASSERT(node && port_type >= 0 && port_type < DB_MAX_OUTPUT_PORT_TYPE);
    return false;
}

// An output that exists but has no fanout counts as not connected.
bool RUVE_NET_UTIL::exists_and_connected(const CDB_ATOM_OTERM* oterm) const {
    return oterm && oterm->get_number_of_fanout() > 0;
}

bool RUVE_NET_UTIL::exists_and_connected(const CDB_ATOM_ITERM* iterm) const { return is_connected(iterm); }

// ---------------------------------------------------------------------------
// Base queries
// ---------------------------------------------------------------------------

bool RUVE_NET_UTIL::is_in_port_type_connected(const CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) const {
    if (!RUVE_CHECK(node)) return false;
    // Only the terminal with index 0 of the port is looked at; a connection on a higher index does
    // not count here.
    return is_connected(node->get_input_term_by_type(port, 0));
}

bool RUVE_NET_UTIL::is_out_port_type_connected(const CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port) const {
    if (!RUVE_CHECK(node)) return false;
    return cdb_is_connected(node->get_output_term_by_type(port, 0));
}

// Tests the index 0 terminal of m_max_lut_inputs successive ports from DB_DATA_A on, so the enum
// must keep the data ports in one consecutive run. With a limit of 4 and two connected inputs
// among them the result is 2.
int RUVE_NET_UTIL::number_of_lut_inputs(const CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return 0;
    int count = 0;
    for (int i = 0; i < m_max_lut_inputs; ++i)
        if (is_connected(node->get_input_term_by_type(static_cast<DB_INPUT_PORT_TYPE>(DB_DATA_A + i), 0))) ++count;
    return count;
}

bool RUVE_NET_UTIL::is_in_skip_lcell_mode(const CDB_ATOM_NODE* node) const { return is_lcell_a_lonely_register(node); }

bool RUVE_NET_UTIL::is_in_register_cascade_mode(const CDB_ATOM_NODE* node) const {
    return is_in_port_type_connected(node, DB_REG_CASCADE_IN);
}

// The LUT reaches the register unless the cell has only its register in use or the register takes
// its data from the cascade input.
bool RUVE_NET_UTIL::is_lut_feeding_register(const CDB_ATOM_NODE* node) const {
    return !is_lcell_a_lonely_register(node) && !is_in_register_cascade_mode(node);
}

bool RUVE_NET_UTIL::is_lut_always_feeding_register(const CDB_ATOM_NODE* node) const {
    if (is_in_register_cascade_mode(node)) return false;
    // A null node gets this far because the cascade query reports it and answers false; without
    // this test the next line would dereference it.
    if (!node) return false;  // reported above
    const CDB_ATOM_ITERM* sload = node->get_input_term_by_type(DB_SYNCH_LOAD, 0);
    // A synchronous load can switch the register to its other data input. The LUT is therefore the
    // constant source only if the load is unconnected or held at logical ground.
    if (is_connected(sload)) return sload->is_logical_gnd();
    return true;
}

bool RUVE_NET_UTIL::lcell_only_has_combout_or_regout(const CDB_ATOM_NODE* node, CDB_ATOM_OTERM** combout,
                                                     CDB_ATOM_OTERM** regout) const {
    // The three arguments are checked one by one before returning, so a call with several bad ones
    // reports each of them.
    const bool node_ok = RUVE_CHECK(node);
    const bool combout_ok = combout != nullptr;
    if (!combout_ok) RUVE_INTERNAL_ERROR("out_combout_oterm");
    const bool regout_ok = regout != nullptr;
    if (!regout_ok) RUVE_INTERNAL_ERROR("out_regout_oterm");
    if (!node_ok || !combout_ok || !regout_ok) return false;
    // The out parameters are written only when the matching output is found, so the caller has to
    // initialise them. A false result can come after one of them was already set, because the loop
    // stops at the first output of another type.
    for (CDB_ATOM_OTERM* oterm : node->get_output_terms()) {
        if (!oterm) continue;
        switch (static_cast<int>(oterm->get_port_type())) {
            case DB_REG_OUT: *regout = oterm; break;
            case DB_COMB_OUT: *combout = oterm; break;
            default: return false;
        }
    }
    return true;
}

// Looks one step back only: a PLL that reaches the node through another cell is not found. Inputs
// tied to a constant have no source node and are passed over.
bool RUVE_NET_UTIL::is_driven_by_pll(const CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return false;
    for (const CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
        if (!is_connected(iterm)) continue;
        const CDB_ATOM_OTERM* source = iterm->get_source();
        const CDB_ATOM_NODE* source_node = source ? source->get_my_node() : nullptr;
        if (source_node && source_node->is_pll()) return true;
    }
    return false;
}

void RUVE_NET_UTIL::update_slack_stat(CDB_ATOM_ITERM*) {}

// Rounds the logarithm up, with 1 as the smallest answer: n = 1 gives 1, n = 5 gives 3 because 4 <
// 5 <= 8, and n = 128 gives 7. The two reported errors return different values, -1 for zero and 0
// for anything above 128.
int RUVE_NET_UTIL::int_log_2(int n) {
    if (n == 0) {
        RUVE_INTERNAL_ERROR("Can't compute log(0)");
        return -1;
    }
    // The smallest b with n <= 2^b, from 1 bit (n <= 2, negative n too) to 7.
    for (int bits = 1; bits <= 7; ++bits)
        if (n <= (1 << bits)) return bits;
    RUVE_INTERNAL_ERROR("Can't compute log() of a value greater than 128");
    return 0;
}

unsigned long long RUVE_NET_UTIL::left_shift(unsigned long long value, int count) {
    if (count < 0) {
        RUVE_INTERNAL_ERROR("shift_num >= 0");
        return 0;
    }
    // Steps of at most 31 bits keep every single shift defined; from 64 on
    // every bit has left the word.
    while (count > 31) {
        value <<= 31;
        count -= 31;
    }
    // For a count of 40 the loop shifts once by 31 and 9 are left for this line. For 70 it shifts
    // twice, 8 are left, and the result is zero.
    return value << count;
}

// Follows the successor links until there is none, so a node outside any chain is its own end. The
// chain must not be circular, or the loop would not finish.
CDB_ATOM_NODE* RUVE_NET_UTIL::end_of_carry_chain(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return nullptr;
    while (CDB_ATOM_NODE* next = next_node_in_chain(node)) node = next;
    return node;
}

CDB_ATOM_NODE* RUVE_NET_UTIL::start_of_carry_chain(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return nullptr;
    while (CDB_ATOM_NODE* prev = prev_node_in_chain(node)) node = prev;
    return node;
}

void RUVE_NET_UTIL::legalize_netlist_after_log_replay() {
    RUVE_INTERNAL_ERROR("This function is only implemented in Pellon II");
}

// ---------------------------------------------------------------------------
// Latches
// ---------------------------------------------------------------------------

bool RUVE_NET_UTIL::is_latch(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return false;
    // Only logic cells are passed on to the cut utility; any other node kind is answered here. For
    // a logic cell, having a latch record is the whole test.
    if (!node->is_lcell() && !node->is_lcell_comb()) return false;
    return cut_get_atom_latch_info(node) != nullptr;
}

// ---------------------------------------------------------------------------
// Canonical terminal keys
// ---------------------------------------------------------------------------

RUVE_CANONICAL_ITERM::RUVE_CANONICAL_ITERM(const CDB_ATOM_ITERM* iterm) : m_node_id(-1), m_usage(-1), m_index(-1) {
    // A null terminal leaves the key at (-1, -1, -1). A terminal without a node keeps its usage
    // and index while the node id stays -1, and such a key can still be compared and hashed.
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
    // The larger value sorts first: node 7 comes before node 3. The values are compared as signed
    // numbers, so a key with node id -1 comes after all keys with a valid id, and the order is the
    // reverse of its own ascending form at every level.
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

// Uses the same three fields as equal(), as a hash table requires: equal keys must get equal
// hashes. The casts to unsigned make both the -1 fields and an overflow wrap in a defined way.
// Node 2, usage 3, index 1 gives 8190 + 1 + 123 = 8314.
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
    // After a null terminal the signal has no source, is not inverted and has global type 0. A
    // terminal that exists but has no driver also ends with a null source, yet keeps its own
    // inversion and type.
    if (!RUVE_CHECK(iterm)) return;
    m_source = iterm->get_source();
    m_inverted = iterm->is_inverted();
    m_global_type = iterm->get_global_type();
}

// Signals without a source come first and are all equivalent to each other, whatever their
// inversion or global type. The others are ordered by source descending, then by higher global
// type, then inverted before non-inverted.
bool RUVE_CANONICAL_SIGNAL::operator<(const RUVE_CANONICAL_SIGNAL& other) const {
    if (!other.m_source) return false;
    if (!m_source) return true;
    // The source comparison decides only if it holds in one of the two directions; otherwise the
    // sources are equivalent and the later keys are used.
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

// The boundary port id is not a parameter; it stays -1 until set_iterm_flags fills it from a
// terminal.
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

// Takes the snapshot that restore_iterm_flags writes back. Of the delay chains only the
// DB_PAD_TO_CORE one is recorded. A null terminal leaves the flags as they were.
void RUVE_NET_UTIL::set_iterm_flags(ITERM_FLAGS& flags, CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm)) return;
    flags.m_invert = iterm->is_inverted();
    flags.m_global_type = static_cast<CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM>(iterm->get_global_type());
    flags.m_connected_to_delay_chain = iterm->is_connected_to_delay_chain(DB_PAD_TO_CORE);
    flags.m_delay_chain_index = iterm->get_delay_chain_index(DB_PAD_TO_CORE);
    flags.m_use_delay_chain = iterm->use_delay_chain(DB_PAD_TO_CORE);
    flags.m_has_user_delay_chain = iterm->has_user_delay_chain(DB_PAD_TO_CORE);
    // Without the engine API the id is recorded as -1, the same value that remove_lut_input_term
    // uses to drop an id.
    flags.m_boundary_port_id = RUVE_CHECK(m_fsyn_api) ? m_fsyn_api->get_boundary_port_id(iterm) : -1;
    const CDB_ATOM_NODE* node = iterm->get_my_node();
    RUVE_ASSERT(node);
}

// Writes a snapshot from set_iterm_flags to a terminal, which need not be the one it was taken
// from. The properties and the boundary port id go through different objects and are checked
// separately, so one missing object does not stop the other half.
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

// Puts the inversion, the pad-to-core delay chain and the global type back to neutral. The
// boundary port id is not touched, so a caller that wants it gone has to reset it separately.
void RUVE_NET_UTIL::clear_iterm_flags(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm)) return;
    if (!RUVE_CHECK(m_fsyn_cdb_interface)) return;
    if (iterm->is_inverted()) m_fsyn_cdb_interface->fsyn_clear_invert(iterm);
    m_fsyn_cdb_interface->fsyn_reset_delay_chain(iterm, DB_PAD_TO_CORE);
    m_fsyn_cdb_interface->fsyn_set_connected_to_delay_chain(iterm, DB_PAD_TO_CORE, false);
    if (iterm->get_global_type() != 0) m_fsyn_cdb_interface->fsyn_set_global(iterm, CDB_GLOBAL_TYPE_NONE);
}

// Orders terminals by the signal they deliver, not by where they sit: their own node, port and
// index are not compared. Two different terminals with the same constant state, inversion,
// boundary port, global type and source therefore tie, which is what iterm_functional_eq relies
// on. A null terminal sorts before any other.
bool RUVE_NET_UTIL::iterm_functional_lt(const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b) const {
    if (a == b) return false;
    if (!a) return true;
    if (!b) return false;

    // Constants come ahead of ordinary signals, logical VCC first and logical GND next. Each key
    // is examined only when all the earlier ones are equal.
    if (a->is_logical_vcc() != b->is_logical_vcc()) return a->is_logical_vcc();
    if (a->is_logical_gnd() != b->is_logical_gnd()) return a->is_logical_gnd();
    if (a->is_inverted() != b->is_inverted()) return a->is_inverted();

    // The id lookup takes a non-const pointer, hence the casts. Without the API this key is left
    // out and the remaining ones decide.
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
    // Handles missing sources before deterministic_less, which would report a null. A terminal
    // without a source sorts first, and two of them tie.
    if (!a_source || !b_source) return !a_source && b_source;
    return deterministic_less(a_source, b_source);
}

bool RUVE_NET_UTIL::iterm_functional_eq(const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b) const {
    return !iterm_functional_lt(a, b) && !iterm_functional_lt(b, a);
}

// ---------------------------------------------------------------------------
// LUT evaluation helpers
// ---------------------------------------------------------------------------

int RUVE_NET_UTIL::tied_high_inputs(const CDB_ATOM_NODE* node, const DB_INPUT_PORT_TYPE* ports, int count) {
    int bits = 0;
    // The limit of 31 keeps the shifted bit inside the positive range of an int. Bit i belongs to
    // ports[i]: with three ports of which the first and third are at VCC the result is 5. A null
    // node or port list gives 0.
    for (int i = 0; node && ports && i < count && i < 31; ++i) {
        const CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(ports[i], 0);
        if (iterm && iterm->is_vcc()) bits |= 1 << i;
    }
    return bits;
}

// Bit k stands for LUT position k, not for a fixed port: the node says which port feeds the
// position, since position C can read the carry input. DB_MAX_INPUT_PORT_TYPE means that no port
// feeds it, and its bit stays 0.
int RUVE_NET_UTIL::lut_tied_high_inputs(const CDB_ATOM_NODE* node, int count) {
    int bits = 0;
    for (int k = 0; node && k < count && k <= LUT_VALUE_G; ++k) {
        const DB_INPUT_PORT_TYPE port = node->get_lut_input_port(k);
        const CDB_ATOM_ITERM* iterm = port == DB_MAX_INPUT_PORT_TYPE ? nullptr : node->get_input_term_by_type(port, 0);
        if (iterm && iterm->is_vcc()) bits |= 1 << k;
    }
    return bits;
}

// Fills in the constant value of each position, 1 for an input at VCC and 0 for everything else,
// including inputs that are driven. Slots beyond the count are not written, so the caller clears
// the array first, and the array must be large enough for LUT_VALUE_CIN.
void RUVE_NET_UTIL::set_undriven_input_values(const CDB_ATOM_NODE* node, int inputs, int* input_values) {
    if (!node || !input_values) return;
    const int count = std::min(inputs, LUT_VALUE_G + 1);
    const int tied = lut_tied_high_inputs(node, count);
    for (int k = 0; k < count; ++k) input_values[k] = (tied >> k) & 1;
    // When position C reads the carry input, its value belongs in the carry slot, so it is moved
    // there and C is cleared. The count test makes sure that slot C was written above.
    if (count > LUT_VALUE_C && node->get_lut_input_port(LUT_VALUE_C) == DB_CARRY_IN) {
        input_values[LUT_VALUE_CIN] = input_values[LUT_VALUE_C];
        input_values[LUT_VALUE_C] = 0;
    }
}

// Evaluates the LUT with the given port at 0 and at 1 while every other input is constant. A LUT
// that inverts the port gives *low = 1 and *high = 0. If the port is not among the first `inputs`
// data ports, nothing is varied and both results are the same.
bool RUVE_NET_UTIL::get_lut_values_over_input(CDB_ATOM_NODE* node, int inputs, DB_INPUT_PORT_TYPE port, int* low,
                                              int* high) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(low) || !RUVE_CHECK(high)) return false;
    if (!is_lut(node)) return false;
    // Only a kesmin cell has the mode (the 4-LUT utilities refuse the question).
    if (node->is_ksm_lcell() && is_in_qfbk_mode(node)) return false;
    int values[LUT_VALUE_COUNT] = {0};
    set_undriven_input_values(node, inputs, values);
    int position = -1;
    for (int k = 0; k < inputs && k <= LUT_VALUE_G; ++k) {
        const DB_INPUT_PORT_TYPE p = static_cast<DB_INPUT_PORT_TYPE>(DB_DATA_A + k);
        if (p == port) {
            position = k;
            continue;
        }
        const CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(p, 0);
        // Another input with a real driver makes the output depend on more than the chosen port,
        // so there is no answer. A connected input without a source is a tie, whose value is
        // already in the array.
        if (iterm && iterm->is_connected() && iterm->get_source()) return false;
    }
    if (position >= 0) values[position] = 0;
    *low = compute_combout_of_lut(node, values);
    if (position >= 0) values[position] = 1;
    *high = compute_combout_of_lut(node, values);
    // A negative value means that the LUT could not be evaluated. Both outputs have been written
    // by then, so they are meaningful only when the result is true.
    return *low >= 0 && *high >= 0;
}

// A missing output gives 0, which is also the mask of a constant-zero function; a caller that must
// tell them apart has to check the terminal itself.
unsigned long long RUVE_NET_UTIL::output_term_mask(const CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port) {
    const CDB_ATOM_OTERM* oterm = node ? node->get_output_term_by_type(port, 0) : nullptr;
    return oterm ? oterm->get_lutmask().get_value() : 0;
}

void RUVE_NET_UTIL::remove_lut_input_term(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port, 0);
    if (!RUVE_CHECK(iterm)) return;
    // The boundary port id is dropped while the terminal is still at hand, because the next call
    // replaces it with nothing on this port. The node must not be null here.
    if (m_fsyn_api) m_fsyn_api->use_m_fsyn_cdb_interface_set_boundary_port_id(iterm, -1);
    use_m_fsyn_cdb_interface_replace_input_term_by_type(node, nullptr, port);
}

// Switches position C from the carry input to data input C; a cell whose C position does not read
// the carry is left unchanged.
void RUVE_NET_UTIL::make_lut_read_data_c(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_fsyn_cdb_interface)) return;
    if (node->get_lut_input_port(LUT_VALUE_C) != DB_CARRY_IN) return;
    // A kesmin cell has a separate bit for the carry selection. It is cleared before the data bit
    // is set, so that the two selections are not both on.
    if (node->is_ksm_lcell()) m_fsyn_cdb_interface->fsyn_clear_bit(node, CDB_ATOM_BIT_DATAC_IS_CIN);
    m_fsyn_cdb_interface->fsyn_set_bit(node, CDB_ATOM_BIT_DATAC_IS_DATA);
}

// Leaves the terminal on its node but open, whereas remove_lut_input_term takes it off the port.
// The inversion belonged to the old signal, so it is cleared rather than left on the open input.
void RUVE_NET_UTIL::disconnect_lut_input_term(CDB_ATOM_ITERM* iterm) {
    use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
    if (iterm->is_inverted() && m_fsyn_cdb_interface) m_fsyn_cdb_interface->fsyn_clear_invert(iterm);
}

// Drops each connected input that the given masks do not depend on and returns how many were
// dropped. The masks are taken from the caller and the node's own mask is not rewritten: an
// ignored input does not change the function, whatever value it reads afterwards.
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
        // The condition groups as (arithmetic and k < 2). There, A or B may go only if both the
        // sum and the carry ignore it; an input that only the carry needs must stay. Every other
        // case, C in arithmetic mode included, is judged by the sum mask alone.
        const bool unused = arithmetic && k < 2 ? sum.is_independent_of(k) && carry.is_independent_of(k)
                                                : sum.is_independent_of(k);
        if (!unused) continue;
        RUVE_DEBUG.msg(100, "Removing unused lut input %d of node %d", k, node->get_id());
        // A C term shared with the register's data keeps that use.
        if (k == 2 && (iterm->is_used_as(DB_SYNCH_DATA) || iterm->is_used_as(DB_ASYNCH_DATA))) {
            // Only the LUT usage is taken from the shared terminal; removing the whole terminal
            // would cut the register's data as well. This case still counts as a removed LUT
            // input.
            if (RUVE_CHECK(m_fsyn_cdb_interface)) m_fsyn_cdb_interface->fsyn_clear_usage_as(iterm, DB_DATA_C);
        } else {
            remove_lut_input_term(node, ports[k]);
        }
        ++removed;
    }
    return removed;
}

// ---------------------------------------------------------------------------
// Family-rule helpers
// ---------------------------------------------------------------------------

bool RUVE_NET_UTIL::any_input_connected(const CDB_ATOM_NODE* node, const DB_INPUT_PORT_TYPE* ports, int count) {
    for (int k = 0; k < count; ++k)
        if (is_connected(node, ports[k])) return true;
    return false;
}

bool RUVE_NET_UTIL::any_output_connected(const CDB_ATOM_NODE* node, const DB_OUTPUT_PORT_TYPE* ports, int count) {
    for (int k = 0; k < count; ++k)
        if (is_connected(node, ports[k])) return true;
    return false;
}

// The terminal is dereferenced without a check, so callers have to pass a non-null one. An empty
// port list gives false.
bool RUVE_NET_UTIL::is_used_as_any(const CDB_ATOM_ITERM* iterm, const DB_INPUT_PORT_TYPE* ports, int count) {
    for (int k = 0; k < count; ++k)
        if (iterm->is_used_as(ports[k])) return true;
    return false;
}

// A terminal may have several usages, and one match is enough. A plain clock use is not among the
// five controls.
bool RUVE_NET_UTIL::is_used_as_lab_wide_control(const CDB_ATOM_ITERM* iterm) {
    static const DB_INPUT_PORT_TYPE controls[5] = {DB_CLOCK_ENABLE, DB_CLEAR, DB_SYNCH_CLEAR, DB_ASYNCH_LOAD,
                                                   DB_SYNCH_LOAD};
    return is_used_as_any(iterm, controls, 5);
}

bool RUVE_NET_UTIL::is_lab_wide_register_control(const CDB_ATOM_ITERM* iterm) const {
    if (!RUVE_CHECK(iterm)) return false;
    // The same usages on a node that is not a flip-flop do not make the terminal a register
    // control.
    if (!is_ff(iterm->get_my_node())) return false;
    return is_used_as_lab_wide_control(iterm);
}

bool RUVE_NET_UTIL::is_lut_cell_on_a_carry_chain(const CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return false;
    return node->is_lcell_comb() && is_lcell_part_of_a_carry_chain(node);
}

// Recognises two forms of a constant: a tie on the terminal itself, and a logic cell whose
// combinational output has a constant mask. An inversion on the terminal is not taken into account
// in the second form.
bool RUVE_NET_UTIL::is_iterm_hooked_up_to_constant(const CDB_ATOM_ITERM* iterm, bool gnd, bool with_bit_41) {
    if (!iterm) return false;
    // A tie: GND with the invert flag set, VCC with it clear.
    if (iterm->is_connected() && !iterm->get_source() && iterm->is_inverted() == gnd) return true;
    const CDB_ATOM_OTERM* source = iterm->get_source();
    if (!source) return false;
    const CDB_ATOM_NODE* source_node = source->get_my_node();
    if (!source_node || !source_node->is_lcell() || !source->is_used_as(DB_COMB_OUT)) return false;
    const unsigned long long mask = source->get_lutmask().get_value();
    // A 4-input constant one: bits 0 to 15 set, every higher bit clear.
    if (!gnd) return mask == 0xFFFFull;
    if (mask != 0) return false;
    // When the caller asks for it, a zero-mask cell marked as virtual I/O does not count as
    // ground. Legality is tested first because not every cell has this bit; a cell without it is
    // judged by the mask alone.
    if (with_bit_41 && source_node->bit_is_legal(CDB_ATOM_BIT_VIRTUAL_IO)) return !source_node->test_bit(CDB_ATOM_BIT_VIRTUAL_IO);
    return true;
}

// Only the first fanout is followed, which suits a carry output feeding a single next cell;
// further fanouts are ignored. An unconnected output gives null.
CDB_ATOM_NODE* RUVE_NET_UTIL::first_fanout_node(const CDB_ATOM_OTERM* carry_out) {
    if (!is_connected(carry_out)) return nullptr;
    CDB_ATOM_ITERM* carry_in_iterm = carry_out->get_first_fanout();
    if (!carry_in_iterm) return nullptr;
    RUVE_ASSERT(is_connected(carry_in_iterm));
    return carry_in_iterm->get_my_node();
}

// A connected input can still lack a source, for example when it is tied to a constant, and then
// the result is null.
CDB_ATOM_NODE* RUVE_NET_UTIL::source_node(const CDB_ATOM_ITERM* carry_in) {
    if (!is_connected(carry_in)) return nullptr;
    const CDB_ATOM_OTERM* source = carry_in->get_source();
    return source ? source->get_my_node() : nullptr;
}

// ---------------------------------------------------------------------------
// LAB delay estimates
// ---------------------------------------------------------------------------

bool RUVE_NET_UTIL::get_lab_grid(int* width, int* height) const {
    *width = 0;
    *height = 0;
    // On this path and without a chip map the size stays 0 by 0. A true result implies that
    // m_fsyn_api is set, which lets the functions below use the pointer without checking it again.
    if (!RUVE_CHECK(m_fsyn_api)) return false;
    const RUVE_CHIP_MAP* chip_map = m_fsyn_api->get_fsyn_chip_map();
    if (!chip_map) return false;
    *width = chip_map->get_width();
    *height = chip_map->get_height();
    return *width > 0 && *height > 0;
}

// Adds to *sum and *count without resetting them, so the caller starts both at 0. The location
// itself is one of the nine visited. At x = 0 the column dx = -1 ends at once, so at most 6 delays
// are added; at y = 0 each column ends on its first step and nothing is added.
void RUVE_NET_UTIL::add_neighbourhood_delays(int x, int y, int drive_strength, int* sum, int* count) {
    int width = 0;
    int height = 0;
    if (!get_lab_grid(&width, &height)) return;
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            const int nx = x + dx;
            const int ny = y + dy;
            // A neighbour outside the grid or not legal ends the column.
            if (nx < 0 || nx >= width || ny < 0 || ny >= height) break;
            if (!m_fsyn_api->can_lcell_go_to_location(nx, ny)) break;
            *sum += m_fsyn_api->get_placer_approximate_delay(x, y, nx, ny, drive_strength);
            *count += 1;
        }
    }
}

int RUVE_NET_UTIL::first_complete_neighbourhood_delay() {
    int width = 0;
    int height = 0;
    if (!get_lab_grid(&width, &height)) return 0;
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            if (!m_fsyn_api->can_lcell_go_to_location(x, y)) continue;
            int sum = 0;
            int count = 0;
            add_neighbourhood_delays(x, y, -1, &sum, &count);
            // Nine delays are reached only if the location and all eight neighbours are inside the
            // grid and legal, so border locations never qualify. The average is an integer
            // division: a sum of 100 gives 11.
            if (count == 9) return sum / 9;
        }
    }
    // Zero also means that no grid was available or no complete neighbourhood was found, so it is
    // not necessarily a measured delay.
    return 0;
}

// Scans in the same order as first_complete_neighbourhood_delay, x outside and y inside, but takes
// the delay from the first legal location to itself. It therefore needs no legal neighbours, and
// gives 0 when there is no grid or no legal location.
int RUVE_NET_UTIL::first_legal_location_delay() {
    int width = 0;
    int height = 0;
    if (!get_lab_grid(&width, &height)) return 0;
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            if (m_fsyn_api->can_lcell_go_to_location(x, y))
                return m_fsyn_api->get_placer_approximate_delay(x, y, x, y, -1);
    return 0;
}
