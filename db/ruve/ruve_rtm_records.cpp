// New register retiming: the records of a move (captured control signals,
// registers, operations) and their display tables.
#include "db/ruve/ruve_rtm.h"

#include "db/ruve/ruve_global.h"
#include "suite/cdb/cdb_netlist.h"
#include "suite/mem/mem.h"

// The entries are positional: dump_debug_info indexes this table directly with m_move_type, so
// their order has to follow the move enum, from UNDEFINED at 0 to MAX at 3.
const char* const RUVE_RTM_MOVE_TYPE_string[] = {"UNDEFINED", "BACKWARD", "FORWARD", "MAX"};

// Text by position, with no failure at 0. An entry added in the middle shifts the text of those
// after it.
const char* const RUVE_RTM_OP_FAILURE_string[] = {"NO FAILURE",
                                                  "COMB_NO_GOOD",
                                                  "NO RETIMEABLE FANOUT",
                                                  "REG_INCOMPATIBLE_SIGNALS",
                                                  "REG_INCOMPATIBLE_TIMING_CONSTRAINTS",
                                                  "NO_REG_ON_INPUT",
                                                  "BAD_IC",
                                                  "NO_REG_ON_OUTPUT",
                                                  "REG_NO_GOOD",
                                                  "MULTI_OUTPUTS",
                                                  "ALREADY PROCESSED CARRY CHAIN",
                                                  "NO MAC SECONDARY SIGNAL",
                                                  "REGISTERED MAC OUT",
                                                  "REGISTERED MAC MULT",
                                                  "UNRETIMEABLE MAC OUT",
                                                  "UNRETIMEABLE MAC MULT",
                                                  "MAX"};

// One pointer shared by the signals of a move, null until it is set from outside these methods.
// The constructor that takes a terminal reads flags through it, and while it is null the signal
// keeps default flags. RUVE_RTM_REG has its own separate pointer.
RUVE_NET_UTIL* RUVE_RTM_SIGNAL::m_net_util = nullptr;
RUVE_NET_UTIL* RUVE_RTM_REG::m_net_util = nullptr;

// ---------------------------------------------------------------------------
// RUVE_RTM_SIGNAL
// ---------------------------------------------------------------------------

RUVE_RTM_SIGNAL::RUVE_RTM_SIGNAL()
    : m_type(DB_MAX_INPUT_PORT_TYPE), m_src_oterm(nullptr), m_vcc(false), m_gnd(false), m_flags() {}

// A null or unused terminal leaves the signal as the default constructor would, apart from its
// type. That is how a port that exists but carries nothing is recorded.
RUVE_RTM_SIGNAL::RUVE_RTM_SIGNAL(DB_INPUT_PORT_TYPE type, CDB_ATOM_ITERM* iterm)
    : m_type(type), m_src_oterm(nullptr), m_vcc(false), m_gnd(false), m_flags() {
    if (!capture_connection(iterm)) return;
    if (RUVE_CHECK(m_net_util)) m_net_util->set_iterm_flags(m_flags, iterm);
}

// Sets at most one of source, ground and supply. A used terminal without a source reads as
// constant 1, and inversion turns it into 0, so inverted means ground and plain means supply.
// Returns false, with nothing changed, for a null or unused terminal.
bool RUVE_RTM_SIGNAL::capture_connection(CDB_ATOM_ITERM* iterm) {
    if (!iterm || !iterm->is_used()) return false;
    if (iterm->get_source()) {
        m_src_oterm = iterm->get_source();
    } else if (iterm->is_inverted()) {
        m_gnd = true;
    } else {
        m_vcc = true;
    }
    return true;
}

// Port type, driver, constants and three flags decide equality. Any other flag of the terminal may
// differ without making the signals unequal.
bool RUVE_RTM_SIGNAL::operator==(const RUVE_RTM_SIGNAL& other) const {
    return m_type == other.m_type && m_src_oterm == other.m_src_oterm && m_vcc == other.m_vcc &&
           m_gnd == other.m_gnd && m_flags.m_invert == other.m_flags.m_invert &&
           m_flags.m_global_type == other.m_flags.m_global_type &&
           m_flags.m_boundary_port_id == other.m_flags.m_boundary_port_id;
}

// The caller owns the new object. Register copies depend on this, because each register's
// destructor deletes the signals in its own map.
RUVE_RTM_SIGNAL* RUVE_RTM_SIGNAL::clone() const { return mem_new_wrapper<RUVE_RTM_SIGNAL>(__FILE__, *this); }

// Captures the second terminal in a temporary and hands over to the overload below. Its type and
// remaining flags stay at their defaults, which is harmless because that overload reads neither.
bool RUVE_RTM_SIGNAL::equivalent(CDB_ATOM_ITERM* iterm_1, CDB_ATOM_ITERM* iterm_2) {
    RUVE_RTM_SIGNAL signal_2;
    // The inversion is copied by hand and only after a successful capture, since iterm_2 may be
    // null otherwise.
    if (signal_2.capture_connection(iterm_2)) signal_2.m_flags.m_invert = iterm_2->is_inverted();
    return equivalent(iterm_1, &signal_2);
}

// Null and unused count as the same state on both sides: two such inputs are equivalent, and one
// such input never matches a used one.
bool RUVE_RTM_SIGNAL::equivalent(CDB_ATOM_ITERM* iterm, const RUVE_RTM_SIGNAL* signal) {
    const bool used_1 = iterm && iterm->is_used();
    const bool used_2 = signal && signal->is_connected();
    if (!used_1 && !used_2) return true;
    if (used_1 != used_2) return false;
    // For a constant, inversion gives the value. An inverted terminal without a source is 0 and
    // matches a signal with is_gnd() true; a plain one is 1 and needs is_gnd() false.
    if (!iterm->get_source()) return !signal->get_source() && iterm->is_inverted() == signal->is_gnd();
    // A driven control: the same source, read with the same inversion.
    return signal->get_source() == iterm->get_source() && signal->get_flags().m_invert == iterm->is_inverted();
}

// ---------------------------------------------------------------------------
// RUVE_RTM_REG
// ---------------------------------------------------------------------------

RUVE_RTM_REG::RUVE_RTM_REG()
    : m_type(RUVE_RTM_REG_TYPE_UNDEFINED), m_initial_condition(RUVE_RTM_REG_IC_UNDEFINED),
      m_move_type(RUVE_RTM_MOVE_UNDEFINED), m_node(nullptr), m_add_on_iterm(nullptr), m_pack_iterm(nullptr),
      m_add_on_oterm(nullptr), m_pack_oterm(nullptr), m_disconnect_from_all(false), m_ref_oterm(nullptr) {
    RUVE_CHECK(m_net_util);
}

// Delegates first, so that all fields have defined values even when a check fails. In that case
// the register is left with a null node and no signals.
RUVE_RTM_REG::RUVE_RTM_REG(CDB_ATOM_NODE* node, const std::vector<DB_INPUT_PORT_TYPE>* secondary_signals,
                           int clock_slot, int clear_slot)
    : RUVE_RTM_REG() {
    const bool node_ok = RUVE_CHECK(node);
    const bool ports_ok = RUVE_CHECK(secondary_signals);
    if (!node_ok || !ports_ok) return;
    m_node = node;
    create_secondary_signals(secondary_signals, clock_slot, clear_slot);
}

// The register owns the signals in its map and deletes them here. The terminals in
// m_iterms_to_disconnect are borrowed, so that set is merely emptied.
RUVE_RTM_REG::~RUVE_RTM_REG() {
    for (auto& entry : m_secondary_signals_map) {
        if (!entry.second) {
            RUVE_INTERNAL_ERROR("signal");
            continue;
        }
        mem_delete_wrapper(entry.second);
    }
    m_secondary_signals_map.clear();
    m_iterms_to_disconnect.clear();
}

// Takes ownership of the signal. A second signal for the same type is reported as an error, yet it
// still replaces the first, so the map holds one signal per type and the old one does not leak.
void RUVE_RTM_REG::store_signal(DB_INPUT_PORT_TYPE type, RUVE_RTM_SIGNAL* signal) {
    auto found = m_secondary_signals_map.find(type);
    if (found != m_secondary_signals_map.end()) {
        RUVE_INTERNAL_ERROR("m_secondary_signals_map.find(type) == m_secondary_signals_map.end()");
        // The new signal takes the entry; the replaced one is deleted.
        if (found->second) mem_delete_wrapper(found->second);
        found->second = signal;
        return;
    }
    m_secondary_signals_map[type] = signal;
}

// Needs m_node to be set already and to be a flip-flop cell or a MAC block. A port the node lacks
// gets no entry, while a port with an unused terminal gets an unconnected signal. equivalent()
// treats these two cases as different.
void RUVE_RTM_REG::create_secondary_signals(const std::vector<DB_INPUT_PORT_TYPE>* secondary_signals, int clock_slot,
                                            int clear_slot) {
    if (!RUVE_CHECK(secondary_signals)) return;
    if (!RUVE_CHECK(m_node)) return;
    if (!(m_node->is_lcell_ff() || m_node->is_mac_mult() || m_node->is_mac_out())) {
        RUVE_INTERNAL_ERROR("m_node->is_lcell_ff() || m_node->is_mac_mult() || m_node->is_mac_out()");
        return;
    }
    const bool mac = m_node->is_mac_mult() || m_node->is_mac_out();
    for (DB_INPUT_PORT_TYPE type : *secondary_signals) {
        if (!m_node->has_input_port(type)) continue;
        // A MAC register's clock and enable are the terms of its clock slot,
        // its clear the term of its clear slot (no slot: not in use).
        int index = 0;
        // With clock_slot 2 and clear_slot -1, a MAC's clock and enable are read from index 2 and
        // its clear gets a null terminal, hence an unconnected signal. Other nodes stay at index 0
        // whatever slots are passed.
        if (mac && (type == DB_CLOCK || type == DB_CLOCK_ENABLE)) index = clock_slot;
        if (mac && type == DB_CLEAR) index = clear_slot;
        CDB_ATOM_ITERM* iterm = index >= 0 ? m_node->get_input_term_by_type(type, static_cast<unsigned short>(index)) : nullptr;
        store_signal(type, mem_new_wrapper<RUVE_RTM_SIGNAL>(__FILE__, type, iterm));
    }
}

void RUVE_RTM_REG::insert_secondary_signal(DB_INPUT_PORT_TYPE type, CDB_ATOM_ITERM* iterm) {
    store_signal(type, mem_new_wrapper<RUVE_RTM_SIGNAL>(__FILE__, type, iterm));
}

// Returns a borrowed pointer, or null when the type was not captured. It becomes invalid once
// store_signal or clone_secondary_signals replaces that entry.
RUVE_RTM_SIGNAL* RUVE_RTM_REG::get_secondary_signal(DB_INPUT_PORT_TYPE type) const {
    auto found = m_secondary_signals_map.find(type);
    return found == m_secondary_signals_map.end() ? nullptr : found->second;
}

// Merges copies of the other register's signals into this one. Types found in both are replaced,
// and types found only here are kept. The return value is the argument, not this register.
RUVE_RTM_REG* RUVE_RTM_REG::clone_secondary_signals(RUVE_RTM_REG* other) {
    if (!RUVE_CHECK(other)) return other;
    // Without this exit, a self-copy would delete each signal through the slot and then clone the
    // deleted object.
    if (other == this) return other;
    for (const auto& entry : other->m_secondary_signals_map) {
        if (!entry.second) {
            RUVE_INTERNAL_ERROR("reg_signal");
            continue;
        }
        RUVE_RTM_SIGNAL*& slot = m_secondary_signals_map[entry.first];
        if (slot) mem_delete_wrapper(slot);
        slot = entry.second->clone();
    }
    return other;
}

// Copies the node, the reference output and the signals. Type, initial condition, move type,
// add-on and pack terminals and the disconnect requests stay at their defaults, so the caller sets
// them for the new position. The caller owns the result.
RUVE_RTM_REG* RUVE_RTM_REG::get_clone() const {
    RUVE_RTM_REG* reg_clone = mem_new_wrapper<RUVE_RTM_REG>(__FILE__);
    if (!reg_clone) {
        RUVE_INTERNAL_ERROR("reg_clone");
        return nullptr;
    }
    reg_clone->m_node = m_node;
    reg_clone->m_ref_oterm = m_ref_oterm;
    for (const auto& entry : m_secondary_signals_map) {
        if (!entry.second) {
            RUVE_INTERNAL_ERROR("reg_signal");
            continue;
        }
        reg_clone->m_secondary_signals_map[entry.first] = entry.second->clone();
    }
    RUVE_CHECK(reg_clone->m_node);
    return reg_clone;
}

// Compares only the listed port types, so a difference on an unlisted control goes unnoticed. Two
// missing entries match; one missing entry does not match a captured signal, even an unconnected
// one.
bool RUVE_RTM_REG::equivalent(RUVE_RTM_REG* reg_1, RUVE_RTM_REG* reg_2,
                              const std::vector<DB_INPUT_PORT_TYPE>* input_ports) {
    const bool ok_1 = RUVE_CHECK(reg_1);
    const bool ok_2 = RUVE_CHECK(reg_2);
    const bool ok_ports = RUVE_CHECK(input_ports);
    if (!ok_1 || !ok_2 || !ok_ports) return false;
    for (DB_INPUT_PORT_TYPE type : *input_ports) {
        const RUVE_RTM_SIGNAL* signal_1 = reg_1->get_secondary_signal(type);
        const RUVE_RTM_SIGNAL* signal_2 = reg_2->get_secondary_signal(type);
        if (!signal_1 && !signal_2) continue;
        if (!signal_1 || !signal_2) return false;
        if (*signal_1 != *signal_2) return false;
    }
    return true;
}

// Looks at the node's terminals as they are now, at index 0, and not at the captured signals.
// Which inputs count as asynchronous is decided entirely by the list the caller passes.
bool RUVE_RTM_REG::has_asynchronous_inputs(const std::vector<DB_INPUT_PORT_TYPE>* input_ports) const {
    const bool ports_ok = RUVE_CHECK(input_ports);
    const bool node_ok = RUVE_CHECK(m_node);
    if (!ports_ok || !node_ok) return false;
    for (DB_INPUT_PORT_TYPE type : *input_ports) {
        CDB_ATOM_ITERM* iterm = m_node->get_input_term_by_type(type, 0);
        if (iterm && iterm->is_used()) return true;
    }
    return false;
}

// Records a request and leaves the netlist alone. Repeating the same terminal has no further
// effect.
void RUVE_RTM_REG::disconnect_from_iterm(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm)) return;
    m_iterms_to_disconnect.insert(iterm);
}

// m_disconnect_from_all overrides the recorded set, so with it the answer is true even for a
// terminal that was never added.
bool RUVE_RTM_REG::should_iterm_be_disconnected(CDB_ATOM_ITERM* iterm) const {
    return m_disconnect_from_all || m_iterms_to_disconnect.count(iterm) != 0;
}

HDB_INSTANCE_NAME* RUVE_RTM_REG::get_ref_instance_name() const {
    if (!m_ref_oterm) {
        RUVE_INTERNAL_ERROR("m_ref_oterm");
        return nullptr;
    }
    HDB_INSTANCE_NAME* instance_name = m_ref_oterm->get_instance_name();
    if (!instance_name) RUVE_INTERNAL_ERROR("instance_name");
    return instance_name;
}

void RUVE_RTM_REG::dump_debug_info() const {
    // An out-of-range move, for instance -1, is shown as entry 0 so that the table index stays in
    // bounds. MAX is accepted because the table has text for it.
    const int move = m_move_type >= RUVE_RTM_MOVE_UNDEFINED && m_move_type <= RUVE_RTM_MOVE_MAX ? m_move_type : 0;
    RUVE_DEBUG.msg(2, "NODE < %d > moving < %s >", m_node ? m_node->get_id() : 0, RUVE_RTM_MOVE_TYPE_string[move]);
}

// ---------------------------------------------------------------------------
// RUVE_RTM_OP
// ---------------------------------------------------------------------------

RUVE_RTM_OP::RUVE_RTM_OP(RUVE_RTM_REG* template_reg)
    : m_failure_code(RUVE_RTM_OP_NO_FAILURE), m_template_reg(template_reg), m_carry_chain_head(nullptr) {}

// The four lists own their registers, so a register must stand in just one of them or it would be
// deleted twice. The maps point at the same objects and are only cleared. m_template_reg is not
// freed here.
RUVE_RTM_OP::~RUVE_RTM_OP() {
    for (RUVE_RTM_REG_LIST* list : {&m_regs_to_remove, &m_regs_to_insert, &m_regs_to_pack, &m_regs_to_unpack}) {
        free_list_of_regs(list);
        list->clear();
    }
    m_iterm_to_reg_map.clear();
    m_oterm_to_reg_map.clear();
    m_node_to_ic_map.clear();
    m_iterm_to_ic_map.clear();
}

void RUVE_RTM_OP::add_reg_to_insert(RUVE_RTM_REG* reg) {
    if (!RUVE_CHECK(reg)) return;
    // Joins the owning list before the terminals are looked at, so that a register without an
    // add-on terminal is still freed by the destructor.
    m_regs_to_insert.push_back(reg);
    if (CDB_ATOM_ITERM* add_on_iterm = reg->get_add_on_iterm()) {
        if (reg->get_add_on_oterm()) RUVE_INTERNAL_ERROR("add_on_oterm == NULL");
        // An input terminal takes precedence: with both kinds set, the error is reported and the
        // register is filed under the input alone. A later register for the same key replaces the
        // earlier one in the map, but both stay in the list.
        m_iterm_to_reg_map[RUVE_CANONICAL_ITERM(add_on_iterm)] = reg;
        return;
    }
    CDB_ATOM_OTERM* add_on_oterm = reg->get_add_on_oterm();
    if (!RUVE_CHECK(add_on_oterm)) return;
    m_oterm_to_reg_map[RUVE_CANONICAL_OTERM(add_on_oterm)] = reg;
}

// The lookup wraps the terminal in the same canonical key that add_reg_to_insert used. A raw
// pointer would not serve as a key here. Null means that no register is to be inserted there.
RUVE_RTM_REG* RUVE_RTM_OP::get_reg_from_iterm(CDB_ATOM_ITERM* iterm) const {
    if (!RUVE_CHECK(iterm)) return nullptr;
    auto found = m_iterm_to_reg_map.find(RUVE_CANONICAL_ITERM(iterm));
    return found == m_iterm_to_reg_map.end() ? nullptr : found->second;
}

RUVE_RTM_REG* RUVE_RTM_OP::get_reg_from_oterm(CDB_ATOM_OTERM* oterm) const {
    if (!RUVE_CHECK(oterm)) return nullptr;
    auto found = m_oterm_to_reg_map.find(RUVE_CANONICAL_OTERM(oterm));
    return found == m_oterm_to_reg_map.end() ? nullptr : found->second;
}

// A second value for the same terminal is reported as an error and then overwrites the first.
void RUVE_RTM_OP::set_ic_for_iterm(CDB_ATOM_ITERM* iterm, RUVE_RTM_REG_INITIAL_CONDITION_ENUM ic) {
    if (!RUVE_CHECK(iterm)) return;
    const RUVE_CANONICAL_ITERM can_iterm(iterm);
    if (m_iterm_to_ic_map.find(can_iterm) != m_iterm_to_ic_map.end())
        RUVE_INTERNAL_ERROR("m_iterm_to_ic_map.find(can_iterm) == m_iterm_to_ic_map.end()");
    m_iterm_to_ic_map[can_iterm] = ic;
}

// Undefined is returned both for a terminal without a record and for one recorded as undefined.
// Use has_ic_for_iterm where the difference matters.
RUVE_RTM_REG_INITIAL_CONDITION_ENUM RUVE_RTM_OP::get_ic_for_iterm(CDB_ATOM_ITERM* iterm) const {
    if (!RUVE_CHECK(iterm)) return RUVE_RTM_REG_IC_UNDEFINED;
    auto found = m_iterm_to_ic_map.find(RUVE_CANONICAL_ITERM(iterm));
    return found == m_iterm_to_ic_map.end() ? RUVE_RTM_REG_IC_UNDEFINED : found->second;
}

bool RUVE_RTM_OP::has_ic_for_iterm(CDB_ATOM_ITERM* iterm) const {
    return iterm && m_iterm_to_ic_map.count(RUVE_CANONICAL_ITERM(iterm)) != 0;
}

void RUVE_RTM_OP::set_ic_for_node(CDB_ATOM_NODE* node, RUVE_RTM_REG_INITIAL_CONDITION_ENUM ic) {
    if (!RUVE_CHECK(node)) return;
    if (m_node_to_ic_map.find(node) != m_node_to_ic_map.end())
        RUVE_INTERNAL_ERROR("m_node_to_ic_map.find(node) == m_node_to_ic_map.end()");
    m_node_to_ic_map[node] = ic;
}

// The index operator adds a zero-valued entry for an unknown node, so this lookup is not const,
// and find_ic_for_node will succeed for that node afterwards. Use find_ic_for_node to ask without
// recording anything.
RUVE_RTM_REG_INITIAL_CONDITION_ENUM RUVE_RTM_OP::get_ic_for_node(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return RUVE_RTM_REG_IC_UNDEFINED;
    return m_node_to_ic_map[node];
}

// The output pointer may be null when only the presence of a record is of interest. It is left
// untouched when there is none.
bool RUVE_RTM_OP::find_ic_for_node(CDB_ATOM_NODE* node, RUVE_RTM_REG_INITIAL_CONDITION_ENUM* ic) const {
    auto found = node ? m_node_to_ic_map.find(node) : m_node_to_ic_map.end();
    if (found == m_node_to_ic_map.end()) return false;
    if (ic) *ic = found->second;
    return true;
}

// Deletes the registers but keeps the list's length, with null in place of each freed one. The
// caller has to clear the list, since a second call would report every null entry.
void RUVE_RTM_OP::free_list_of_regs(RUVE_RTM_REG_LIST* list_of_regs) {
    if (!RUVE_CHECK(list_of_regs)) return;
    for (RUVE_RTM_REG*& reg : *list_of_regs) {
        if (!reg) {
            RUVE_INTERNAL_ERROR("reg");
            continue;
        }
        mem_delete_wrapper(reg);
        reg = nullptr;
    }
}
