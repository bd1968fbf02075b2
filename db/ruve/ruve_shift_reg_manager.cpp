// RAM-based shift registers: detection, verification by simulation of the
// address counter, and shortening by one stage.
#include "db/ruve/ruve_shift_reg_manager.h"

#include <algorithm>
#include <map>
#include <utility>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_node_factory.h"
#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"
#include "suite/mem/mem.h"

namespace {

// The simulation gives up when no state repeats among states 0 to this.
constexpr int MAX_SIMULATED_STATES = 1001;
// The don't-touch kind that forbids changing an atom's logic.
constexpr e_AMM_ATOM_MOD_OPS MOD_KIND_LOGIC = 5;
// The report-table action and the "no port" output of a new atom.
constexpr RUVE_RDB_TABLE_ACTION_ENUM NEW_ATOM_ACTION = RUVE_RDB_TABLE_ACTION_RETIMED;
constexpr DB_OUTPUT_PORT_TYPE NO_OUTPUT_PORT = DB_MAX_OUTPUT_PORT_TYPE;
// An inverter of input A in either bit order (odd entries set).
constexpr unsigned long long INVERTER_MASK = 0xaaaaaaaaaaaaaaaaull;

// These are the RAM inputs at which a support set starts, and also the ones through which
// verify_counter_readers lets a RAM read the counter. Both uses must keep the same list, or a
// counter would be refused for feeding an input it was collected from.
bool is_address_or_clear(int port) {
    return port == DB_RAM_CLEAR_A || port == DB_RAM_CLEAR_B || port == DB_RAM_ADDRESS_A || port == DB_RAM_ADDRESS_B;
}

// Inputs a support set follows: carry-in, clock enable, LUT data, register
// data, the synchronous controls and share-in.
bool is_followed_input(int port) {
    // The range test relies on the order of the port enum: each port numbered from DB_DATA_A to
    // DB_REGIN is followed, so a port added between them would join the support sets and the
    // simulation's view of the counter.
    return port == DB_CARRY_IN || port == DB_CLOCK_ENABLE || (port >= DB_DATA_A && port <= DB_REGIN) ||
           port == DB_SYNCH_CLEAR || port == DB_SYNCH_DATA || port == DB_SYNCH_LOAD || port == DB_SHARE_IN;
}

// Gives null for a missing term and for one that is tied or open, so callers can test the result
// alone to skip inputs without a driving atom.
CDB_ATOM_NODE* source_node(const CDB_ATOM_ITERM* iterm) {
    return iterm && iterm->get_source() ? iterm->get_source()->get_my_node() : nullptr;
}

bool same_signal(const RUVE_CANONICAL_SIGNAL& a, const RUVE_CANONICAL_SIGNAL& b) {
    if (!a.m_source && !b.m_source) return true;
    // Inversion counts as part of the signal: a clock and its complement come from the same output
    // but differ here, since the simulation steps all registers together.
    return a.m_source == b.m_source && a.m_global_type == b.m_global_type && a.m_inverted == b.m_inverted;
}

void trace_signal(const RUVE_CANONICAL_SIGNAL& s) {
    // A signal without a source is a tie, shown as gnd when inverted and vcc otherwise, the same
    // reading get_iterm_value uses.
    if (s.m_source)
        RUVE_DEBUG.msg(100, "  oterm of node %d (%sinverted)", s.m_source->get_my_node()->get_id(),
                       s.m_inverted ? "" : "non-");
    else
        RUVE_DEBUG.msg(100, "  %s", s.m_inverted ? "gnd" : "vcc");
}

// Whether an output of the atom feeds an atom outside `set`.
bool has_reader_outside(CDB_ATOM_NODE* node, const RUVE_SR_NODE_SET& set) {
    for (CDB_ATOM_OTERM* oterm : node->get_output_terms()) {
        if (!oterm) continue;
        for (CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout())
            if (!set.count(fanout->get_my_node())) return true;
    }
    return false;
}

// A missing term is neither tied to 1 nor to 0. A check that accepts an absent input must
// therefore test for null itself, while one that needs the tie, like the write enable rule of port
// A, fails without the term.
bool is_tied_one(const CDB_ATOM_ITERM* iterm) { return iterm && !iterm->get_source() && iterm->is_logical_vcc(); }
bool is_tied_zero(const CDB_ATOM_ITERM* iterm) { return iterm && !iterm->get_source() && iterm->is_logical_gnd(); }

// The RAM's input terms of a port type in term-index order.
std::vector<CDB_ATOM_ITERM*> terms_of(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    std::vector<CDB_ATOM_ITERM*> out;
    for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
        if (iterm && iterm->get_any_usage_as() == port) out.push_back(iterm);
    // The simulation walks this list expecting index 0, 1, 2 and so on, and stops at the first
    // mismatch, so an unsorted list would lose address bits.
    std::sort(out.begin(), out.end(), [](const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b) {
        return a->get_unordered_index() < b->get_unordered_index();
    });
    return out;
}

std::vector<CDB_ATOM_OTERM*> outputs_of(CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port) {
    std::vector<CDB_ATOM_OTERM*> out;
    for (CDB_ATOM_OTERM* oterm : node->get_output_terms())
        if (oterm && oterm->get_any_usage_as() == port) out.push_back(oterm);
    // Index order fixes the order in which reduce_shift_register creates its output registers.
    std::sort(out.begin(), out.end(),
              [](const CDB_ATOM_OTERM* a, const CDB_ATOM_OTERM* b) { return a->get_index() < b->get_index(); });
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Simulation
// ---------------------------------------------------------------------------

RUVE_SHIFT_REG_SIMULATION::RUVE_SHIFT_REG_SIMULATION(RUVE_NET_UTIL* net_util)
    : m_last_state(0),
      m_equiv_state(0),
      m_net_util(net_util),
      m_offset(0),
      m_combinational_loop(false),
      m_evaluating(false),
      m_missing(nullptr),
      m_missing_state(0) {}

// Clears the values and the loop flag, not the address lists: simulate_shift_register empties
// those itself. m_last_state and m_equiv_state keep their old values until a repeated state is
// found.
void RUVE_SHIFT_REG_SIMULATION::reset_sim_signals() {
    m_sim_signals.clear();
    m_combinational_loop = false;
}

bool RUVE_SHIFT_REG_SIMULATION::check_state(int state) const {
    // m_sim_signals must have been grown to hold a state before that state is read or written;
    // here a miss becomes an error and false instead of an access outside the vector.
    if (state >= 0 && state < (int)m_sim_signals.size()) return true;
    RUVE_INTERNAL_ERROR("state < (int)m_sim_signals.size()");
    return false;
}

void RUVE_SHIFT_REG_SIMULATION::set_oterm_state(CDB_ATOM_OTERM* oterm, int state, bool value) {
    if (!check_state(state)) return;
    m_sim_signals[(size_t)state][oterm] = value ? 1 : 0;
}

// Starts all registers at 0 and clocks the set one state at a time until the register values
// repeat, then works out both RAM addresses in each state. A counter running 0 to 4 repeats at
// state 5, so m_last_state is 5 and m_equiv_state 0. False on a combinational loop, when no state
// repeats within the limit, or when the RAMs are addressed differently.
bool RUVE_SHIFT_REG_SIMULATION::simulate_shift_register(const RUVE_SR_NODE_SET& working_set) {
    reset_sim_signals();
    m_sim_signals.resize(4);
    m_read_addresses.clear();
    m_write_addresses.clear();
    std::vector<CDB_ATOM_OTERM*> regouts;
    std::vector<bool> state0;
    for (CDB_ATOM_NODE* node : working_set) {
        if (!m_net_util->is_ff(node)) continue;
        CDB_ATOM_OTERM* regout = node->get_output_term_by_type(DB_REG_OUT, 0);
        // A register without this output cannot be followed; it is reported and left out of the
        // state vector.
        if (!regout) {
            RUVE_INTERNAL_ERROR("regout");
            continue;
        }
        if (RUVE_DEBUG.writes(100))
            RUVE_DEBUG.msg(100, "state[%d] = %s", (int)regouts.size(), m_net_util->get_name(node).c_str());
        // State 0 has to be written by hand, because the register rule computes a state from the
        // one before it and refuses state 0.
        set_oterm_state(regout, 0, false);
        regouts.push_back(regout);
        state0.push_back(false);
    }
    // Maps the register values, in the fixed order of regouts, to the first state that showed
    // them. The order must not change between states, or equal states would look different.
    std::map<std::vector<bool>, int> seen;
    seen[state0] = 0;
    for (int i = 1;; ++i) {
        // Grown by doubling: the 4 states made at the start last up to state 3, state 4 enlarges
        // the vector to 8 and state 8 to 16.
        if ((int)m_sim_signals.size() < i + 1) m_sim_signals.resize((size_t)(2 * i));
        std::vector<bool> state;
        std::string line = "state " + std::to_string(i) + " is";
        for (CDB_ATOM_OTERM* regout : regouts) {
            // Values are computed on demand: asking for a register in state i pulls in what its
            // inputs were in state i - 1, and values already found are reused.
            const bool v = get_oterm_value(regout, i);
            // After a loop the value returned is just a placeholder, so the state must not be
            // compared or stored.
            if (m_combinational_loop) return false;
            state.push_back(v);
            line += v ? " 1" : " 0";
        }
        RUVE_DEBUG.msg(100, "%s", line.c_str());
        auto found = seen.find(state);
        if (found != seen.end()) {
            RUVE_DEBUG.msg(100, "state %d is equivalent to state %d", i, found->second);
            // From here the counter repeats itself, so the cycle covers states m_equiv_state to
            // m_last_state - 1. States before m_equiv_state happen once, after the start.
            m_last_state = i;
            m_equiv_state = found->second;
            break;
        }
        seen.emplace(std::move(state), i);
        // Tested after the lookup, so a repeat found exactly at the limit still counts. Without
        // the bound a wide counter could run for an enormous number of states.
        if (i >= MAX_SIMULATED_STATES) return false;
    }
    bool first = true;
    for (CDB_ATOM_NODE* node : working_set) {
        if (!node->is_ram()) continue;
        const std::vector<CDB_ATOM_ITERM*> wr_terms = terms_of(node, DB_RAM_ADDRESS_A);
        const std::vector<CDB_ATOM_ITERM*> rd_terms = terms_of(node, DB_RAM_ADDRESS_B);
        // Stops before m_last_state, whose registers repeat m_equiv_state and would give the same
        // addresses again.
        for (int s = 0; s < m_last_state; ++s) {
            int address[2] = {0, 0};
            const std::vector<CDB_ATOM_ITERM*>* lists[2] = {&wr_terms, &rd_terms};
            for (int p = 0; p < 2; ++p) {
                // Bits from index 0 up to the first missing index.
                int k = 0;
                for (CDB_ATOM_ITERM* iterm : *lists[p]) {
                    // With terms of index 0, 1 and 3 the address is made of bits 0 and 1; bit 3 is
                    // dropped, since its place in the word is not backed by a bit 2.
                    if (iterm->get_unordered_index() != k) break;
                    if (get_iterm_value(iterm, s)) address[p] |= 1 << k;
                    ++k;
                }
            }
            // Logic between the counter and the RAM is first evaluated here, so a loop can still
            // turn up after the states were found. It must be tested before the addresses are
            // kept.
            if (m_combinational_loop) return false;
            // The first RAM sets the reference and later ones are compared with it state by state.
            // They must agree because the shortening reads the counter from one RAM and rewires
            // all of them to the result.
            if (first) {
                m_write_addresses.push_back(address[0]);
                m_read_addresses.push_back(address[1]);
            } else if (m_write_addresses[(size_t)s] != address[0] || m_read_addresses[(size_t)s] != address[1]) {
                RUVE_DEBUG.msg(100, "ABORTING, RAM addresses don't match for all RAMs");
                return false;
            }
        }
        first = false;
    }
    // A set without a RAM also gets here, with empty address lists;
    // verify_shift_register_addresses then refuses it because the lists are shorter than the
    // number of states.
    return true;
}

// Works in two ways. Called from outside, it has evaluate compute an unknown value. Called by a
// rule while evaluate is running, it does not recurse: it notes the unknown value in m_missing and
// returns false, which evaluate throws away before it runs the rule again.
bool RUVE_SHIFT_REG_SIMULATION::get_oterm_value(CDB_ATOM_OTERM* oterm, int state) {
    if (!check_state(state)) return false;
    if (!oterm) {
        RUVE_INTERNAL_ERROR("oterm");
        return false;
    }
    const STATE_VALUES& values = m_sim_signals[(size_t)state];
    auto found = values.find(oterm);
    // A value in progress counts as unknown here, so that evaluate gets to see it as missing and
    // can recognise the loop.
    if (found != values.end() && found->second != IN_PROGRESS) return found->second != 0;
    if (!m_evaluating) return evaluate(oterm, state);
    // Read by a rule under evaluation: computed first, then read again.
    if (!m_missing) {
        // One missing value is recorded for each pass of a rule; if others are unknown too, later
        // passes find them one after the other.
        m_missing = oterm;
        m_missing_state = state;
    }
    return false;
}

// Each pending value is marked in progress while the values it reads are
// computed above it on the stack; its rule is applied again once they are
// known.  Meeting a value in progress again closes a combinational loop:
// the marks are taken back and the evaluation gives up.
bool RUVE_SHIFT_REG_SIMULATION::evaluate(CDB_ATOM_OTERM* oterm, int state) {
    struct PENDING {
        CDB_ATOM_OTERM* oterm;
        int state;
    };
    std::vector<PENDING> stack{{oterm, state}};
    // Example: register Q takes its data from LUT L, which reads Q. Q in state 1 misses L in state
    // 0, so L is pushed. L reads Q in state 0, which is known, and is stored. Then the rule of Q
    // runs again and completes.
    m_sim_signals[(size_t)state][oterm] = IN_PROGRESS;
    m_evaluating = true;
    while (!stack.empty()) {
        const PENDING top = stack.back();
        m_missing = nullptr;
        const bool value = apply_rule(top.oterm, top.state);
        // The rule's result counts when it read nothing unknown; otherwise it was built on
        // placeholders and is dropped.
        if (!m_missing) {
            m_sim_signals[(size_t)top.state][top.oterm] = value ? 1 : 0;
            stack.pop_back();
            continue;
        }
        STATE_VALUES& values = m_sim_signals[(size_t)m_missing_state];
        // A finished value would have been returned to the rule, so one that is both missing and
        // already in the map must be in progress. A register reading itself does not end up here,
        // since it reads an earlier state, which is another entry.
        if (!values.emplace(m_missing, IN_PROGRESS).second) {
            CDB_ATOM_NODE* node = m_missing->get_my_node();
            RUVE_DEBUG.msg(100, "combinational loop through node %d in state %d", node ? node->get_id() : -1,
                           m_missing_state);
            // Finished values stay in the map; the pending marks go, or a later read would report
            // a loop for outputs that were just waiting.
            for (const PENDING& pending : stack) m_sim_signals[(size_t)pending.state].erase(pending.oterm);
            m_combinational_loop = true;
            m_evaluating = false;
            m_missing = nullptr;
            return false;
        }
        stack.push_back({m_missing, m_missing_state});
    }
    m_evaluating = false;
    m_missing = nullptr;
    return m_sim_signals[(size_t)state][oterm] == 1;
}

// A rule must read its inputs through get_iterm_value or get_oterm_value and must not call
// evaluate, which relies on m_missing to learn what the rule lacked. An output that is neither a
// LUT's nor a register's is reported and reads 0.
bool RUVE_SHIFT_REG_SIMULATION::apply_rule(CDB_ATOM_OTERM* oterm, int state) {
    switch (oterm->get_any_usage_as()) {
    case DB_CARRY_OUT:
    case DB_SUM_OUT:
    case DB_COMB_OUT:
    case DB_SHARE_OUT: return get_lutmask_oterm_value(oterm, state);
    case DB_REG_OUT: return get_register_oterm_value(oterm, state);
    default: RUVE_INTERNAL_ERROR("unknown oterm type"); return false;
    }
}

bool RUVE_SHIFT_REG_SIMULATION::get_lutmask_oterm_value(CDB_ATOM_OTERM* oterm, int state) {
    if (!oterm) {
        RUVE_INTERNAL_ERROR("oterm");
        return false;
    }
    CDB_ATOM_NODE* node = oterm->get_my_node();
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    // The position in this table is the position in the values array handed to the compute
    // functions, so the order of the entries must match what they expect.
    static const DB_INPUT_PORT_TYPE ports[9] = {DB_DATA_A, DB_DATA_B, DB_DATA_C,   DB_DATA_D,  DB_DATA_E,
                                                DB_DATA_F, DB_DATA_G, DB_CARRY_IN, DB_SHARE_IN};
    int values[9];
    // A port the cell does not have reads 0. All nine are read even if one turns out to be
    // unknown; the result of such a pass is discarded.
    for (int k = 0; k < 9; ++k)
        values[k] = node->has_input_port(ports[k]) ? (get_iterm_value(node, ports[k], state) ? 1 : 0) : 0;
    int result = 0;
    switch (oterm->get_any_usage_as()) {
    case DB_CARRY_OUT: result = m_net_util->compute_carryout_of_lut(node, values); break;
    case DB_SUM_OUT: result = m_net_util->compute_sumout_of_lut(node, values); break;
    case DB_COMB_OUT: result = m_net_util->compute_combout_of_lut(node, values); break;
    case DB_SHARE_OUT: result = m_net_util->compute_shareout_of_lut(node, values); break;
    default: RUVE_INTERNAL_ERROR("Shouldn't get here"); break;
    }
    return result != 0;
}

// Gives the register's value after the clock edge that leads into `state`, from what its inputs
// were in the state before. Clock enable decides first, then synchronous clear, then synchronous
// load picks the data.
bool RUVE_SHIFT_REG_SIMULATION::get_register_oterm_value(CDB_ATOM_OTERM* oterm, int state) {
    if (!oterm || oterm->get_any_usage_as() != DB_REG_OUT) {
        RUVE_INTERNAL_ERROR("oterm && oterm->get_any_usage_as() == ::DB_REG_OUT");
        return false;
    }
    // State 0 has no state before it; its values come from set_oterm_state.
    if (state <= 0) {
        RUVE_INTERNAL_ERROR("state > 0");
        return false;
    }
    CDB_ATOM_NODE* node = oterm->get_my_node();
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    const int prev = state - 1;
    const bool enable = get_iterm_value(node, DB_CLOCK_ENABLE, prev);
    // With the enable low the register holds, whatever its synchronous clear and load say.
    if (!enable) return get_oterm_value(oterm, prev);
    const bool sclr = get_iterm_value(node, DB_SYNCH_CLEAR, prev);
    const bool sload = get_iterm_value(node, DB_SYNCH_LOAD, prev);
    // Just the data input in use is read, so the logic behind the other one is not evaluated and
    // cannot report a loop that has no effect.
    const bool data = sload ? get_iterm_value(node, DB_SYNCH_DATA, prev) : get_iterm_value(node, DB_REGIN, prev);
    // The synchronous clear beats the load: with both at 1 the register goes to 0.
    return !sclr && data;
}

bool RUVE_SHIFT_REG_SIMULATION::get_iterm_value(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port, int state) {
    if (!check_state(state)) return false;
    CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port, 0);
    // Without a term, the cell's own default for the port applies. This is what a register with no
    // clock enable term reads as its enable.
    return iterm ? get_iterm_value(iterm, state) : node->get_default_input_value(port);
}

bool RUVE_SHIFT_REG_SIMULATION::get_iterm_value(CDB_ATOM_ITERM* iterm, int state) {
    if (!check_state(state)) return false;
    // The comparison inverts the source value when the invert flag is set: a source at 1 on an
    // inverted input reads 0.
    if (CDB_ATOM_OTERM* source = iterm->get_source()) return get_oterm_value(source, state) != iterm->is_inverted();
    // A tie gives the value it puts on the wire (the invert flag clear: 1),
    // as the cell reads it in every bit order.
    if (iterm->is_connected()) return !iterm->is_inverted();
    // An input that exists but is neither driven nor tied also falls back to the cell's default.
    CDB_ATOM_NODE* node = iterm->get_my_node();
    return node && node->get_default_input_value(iterm->get_any_usage_as());
}

// ---------------------------------------------------------------------------
// Manager: construction and union-find
// ---------------------------------------------------------------------------

RUVE_SHIFT_REG_MANAGER::RUVE_SHIFT_REG_MANAGER(RUVE_API* api)
    : m_atom_netlist(nullptr),
      m_net_util(api ? api->get_fsyn_net_util() : nullptr),
      m_fsyn_cdb_interface(api ? api->get_fsyn_cdb_interface() : nullptr),
      m_fsyn_api(api),
      m_initialized(false) {
    // Without an API both helpers are null; the constructor reports it and still completes.
    if (!m_net_util) RUVE_INTERNAL_ERROR("m_net_util");
    if (!m_fsyn_cdb_interface) RUVE_INTERNAL_ERROR("m_fsyn_cdb_interface");
    RUVE_DEBUG.msg(100, "RUVE_SHIFT_REG_MANAGER Created.");
}

RUVE_SHIFT_REG_MANAGER::~RUVE_SHIFT_REG_MANAGER() {
    // The rewrite queues atoms instead of deleting them, so cleanup has to run before the manager
    // goes; otherwise the atoms still queued would stay in the netlist.
    if (!m_nodes_to_remove.empty()) RUVE_INTERNAL_ERROR("!m_nodes_to_remove.size()");
    RUVE_DEBUG.msg(100, "RUVE_SHIFT_REG_MANAGER Destroyed");
}

// An id on its own is its own root with rank 0, the state uf_find and uf_union expect to find.
void RUVE_SHIFT_REG_MANAGER::uf_make_set(int id) {
    m_uf_parent[id] = id;
    m_uf_rank[id] = 0;
}

// Follows parents up to the root that stands for the whole group, then shortens the path for later
// lookups. An id that was not created here is returned unchanged.
int RUVE_SHIFT_REG_MANAGER::uf_find(int id) {
    int root = id;
    for (auto it = m_uf_parent.find(root); it != m_uf_parent.end() && it->second != root; it = m_uf_parent.find(root))
        root = it->second;
    // Path compression: every id on the way points at the root.
    while (id != root) {
        auto it = m_uf_parent.find(id);
        if (it == m_uf_parent.end()) break;
        id = it->second;
        it->second = root;
    }
    return root;
}

// Joins two groups by hanging the root of lower rank under the other, which keeps the paths short.
// Set 0 is not joined to others, because create_support_set returns before the union when it meets
// root 0.
void RUVE_SHIFT_REG_MANAGER::uf_union(int a, int b) {
    a = uf_find(a);
    b = uf_find(b);
    if (a == b) return;
    if (m_uf_rank[a] > m_uf_rank[b]) {
        m_uf_parent[b] = a;
    } else if (m_uf_rank[a] < m_uf_rank[b]) {
        m_uf_parent[a] = b;
    } else {
        // On equal ranks the first argument's root wins. Joining fresh ids 3 and 5 makes 5 point
        // at 3 and raises the rank of 3 to 1, so a RAM that shares a register with an earlier
        // fresh one takes the earlier id.
        m_uf_parent[b] = a;
        ++m_uf_rank[a];
    }
}

void RUVE_SHIFT_REG_MANAGER::uf_set(CDB_ATOM_NODE* node, int id) { m_node_sets[node->get_id()] = id; }

void RUVE_SHIFT_REG_MANAGER::uf_clear(CDB_ATOM_NODE* node) { m_node_sets.erase(node->get_id()); }

// Returns the root, not the id stored with the atom, so atoms labelled before a union still report
// the common group. An atom without a label gives -1, which is different from 0, the mark of a
// disqualified atom.
int RUVE_SHIFT_REG_MANAGER::uf_get(CDB_ATOM_NODE* node) {
    auto it = node ? m_node_sets.find(node->get_id()) : m_node_sets.end();
    return it == m_node_sets.end() ? -1 : uf_find(it->second);
}

// ---------------------------------------------------------------------------
// Detection
// ---------------------------------------------------------------------------

int RUVE_SHIFT_REG_MANAGER::initialize() {
    RUVE_DEBUG.msg(2, "Initializing shift register manager");
    m_initialized = true;
    // Atoms queued by an earlier rewrite must have been deleted by cleanup before the netlist is
    // scanned again.
    if (!m_nodes_to_remove.empty()) RUVE_INTERNAL_ERROR("!m_nodes_to_remove.size()");
    m_shift_register_ids.clear();
    m_uf_parent.clear();
    m_uf_rank.clear();
    m_node_sets.clear();
    m_verified_ids.clear();
    m_atom_netlist = m_fsyn_api ? m_fsyn_api->get_atom_netlist() : nullptr;
    if (!m_atom_netlist) {
        RUVE_INTERNAL_ERROR("m_atom_netlist");
        return 1;
    }
    // Set 0 collects the atoms that cannot be part of a shift register. RAM ids start at 1, so 0
    // is also free to mean "none" in get_node_shift_register_id.
    uf_make_set(0);
    int next_id = 0;
    for (CDB_ATOM_NODE* node : *m_atom_netlist) {
        if (!node) {
            RUVE_INTERNAL_ERROR("node");
            continue;
        }
        if (!node->is_ram()) continue;
        // Each RAM starts as a group of its own; RAMs driven by the same counter registers are
        // joined later, while their support sets are walked.
        const int id = ++next_id;
        uf_make_set(id);
        uf_set(node, id);
        // One set serves all inputs of the RAM, so logic reached from two address bits is followed
        // once.
        RUVE_SR_NODE_SET support;
        bool accepted = true;
        for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
            // Tied and open address or clear inputs have no logic to collect and do not disqualify
            // the RAM at this point.
            if (!iterm || !is_address_or_clear(iterm->get_any_usage_as()) || !iterm->get_source()) continue;
            if (!create_support_set(support, iterm->get_source()->get_my_node(), id)) {
                accepted = false;
                break;
            }
        }
        // Just the root of a group is listed. If RAMs 1 and 2 share their counter, the walk for
        // RAM 2 joins the ids under 1, id 2 is not added, and get_working_set(1) returns both
        // RAMs.
        if (accepted && uf_find(id) == id) m_shift_register_ids.insert(id);
    }
    return 1;
}

// A depth-first walk back from `start` over the inputs a counter is made of,
// with an explicit stack (counters can sit behind very deep cones).  The
// visiting order is that of the recursion: inputs in term order, each
// driver entered when not yet in the set.
bool RUVE_SHIFT_REG_MANAGER::create_support_set(RUVE_SR_NODE_SET& support, CDB_ATOM_NODE* start, int id) {
    struct FRAME {
        CDB_ATOM_NODE* node;
        size_t next;
    };
    // With a negative id the walk collects atoms without labelling any of them or looking at
    // labels left by other walks.
    const bool label = id >= 0;
    // Entering a node: false when it disqualifies the walk.
    auto enter = [&](CDB_ATOM_NODE* node) {
        support.insert(node);
        if (node->is_lcell_comb() && m_net_util->is_in_extended_mode(node)) {
            if (label) uf_set(node, 0);
            return false;
        }
        if (label) {
            auto it = m_node_sets.find(node->get_id());
            if (it == m_node_sets.end()) {
                uf_set(node, id);
            } else {
                // An atom that another walk already labelled ends this one at once if it was
                // disqualified. Otherwise it keeps its label, and a shared register joins the two
                // groups; a shared LUT does not.
                const int root = uf_find(it->second);
                if (root == 0) return false;
                if (m_net_util->is_ff(node)) uf_union(root, id);
            }
        }
        // A counter may consist of LUT cells and registers whose logic may be changed. Reaching
        // anything else, such as a RAM, or an atom that must not be touched ends the walk, and the
        // label 0 lets later walks stop there too.
        if ((!node->is_lcell_comb() && !m_net_util->is_ff(node)) ||
            m_fsyn_api->is_atom_dont_touch(node->get_id(), MOD_KIND_LOGIC)) {
            if (label) uf_set(node, 0);
            return false;
        }
        return true;
    };
    if (!start) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    std::vector<FRAME> stack;
    if (!enter(start)) return false;
    stack.push_back({start, 0});
    while (!stack.empty()) {
        // This reference is good until the push at the end of the loop body, which may move the
        // stack; nothing may use `top` after that push.
        FRAME& top = stack.back();
        const CDB_ITERM_TABLE& inputs = top.node->get_input_terms();
        CDB_ATOM_NODE* next = nullptr;
        while (top.next < inputs.size() && !next) {
            // The index advances before the input is judged, so when this frame comes back to the
            // top it goes on with the next input instead of entering the same driver again.
            CDB_ATOM_ITERM* iterm = inputs[top.next++];
            if (!iterm || !is_followed_input(iterm->get_any_usage_as())) continue;
            CDB_ATOM_NODE* driver = source_node(iterm);
            if (driver && !support.count(driver)) next = driver;
        }
        if (!next) {
            stack.pop_back();
            continue;
        }
        // If a RAM address comes from register Q, fed by LUT L, fed by an atom that disqualifies
        // the walk, then L and Q get label 0 as well. Atoms that were finished and popped earlier
        // keep their label.
        if (!enter(next)) {
            // The failure reaches every node on the walk's current path.
            if (label)
                for (const FRAME& frame : stack) uf_set(frame.node, 0);
            return false;
        }
        stack.push_back({next, 0});
    }
    return true;
}

// Scans the whole netlist for atoms whose root is `id`. The id must be a root: one that was joined
// to another group gives an empty set.
RUVE_SR_NODE_SET RUVE_SHIFT_REG_MANAGER::get_working_set(int id) {
    RUVE_SR_NODE_SET working_set;
    if (!m_atom_netlist) return working_set;
    for (CDB_ATOM_NODE* node : *m_atom_netlist)
        if (node && uf_get(node) == id) working_set.insert(node);
    return working_set;
}

// Tells whether the RAM belongs to a verified shift register, giving the group's id or 0. The
// first question about a group runs the full simulation; later ones use the stored answer.
int RUVE_SHIFT_REG_MANAGER::get_node_shift_register_id(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return 0;
    }
    if (!node->is_ram()) RUVE_INTERNAL_ERROR("node->is_ram()");
    if (!m_initialized) RUVE_INTERNAL_ERROR("m_initialized");
    const int id = uf_get(node);
    // Neither -1, for an atom without a label, nor 0, for a disqualified one, is ever listed, so
    // both end here.
    if (!m_shift_register_ids.count(id)) return 0;
    auto cached = m_verified_ids.find(id);
    // The stored answer covers all RAMs of the group and lasts until initialize or cleanup empties
    // the table.
    if (cached != m_verified_ids.end()) return cached->second ? id : 0;
    RUVE_SR_NODE_SET working_set = get_working_set(id);
    RUVE_DEBUG.msg(100, "\n\nEvaluating shift register ID %d", id);
    for (CDB_ATOM_NODE* member : working_set) RUVE_DEBUG.msg(100, "%d is in set", member->get_id());
    RUVE_SHIFT_REG_SIMULATION simulation(m_net_util);
    RUVE_CANONICAL_REGISTER reg;
    const int length = verify_candidate(working_set, simulation, reg);
    m_verified_ids[id] = length > 0 ? id : 0;
    return length > 0 ? id : 0;
}

int RUVE_SHIFT_REG_MANAGER::verify_candidate(const RUVE_SR_NODE_SET& working_set,
                                             RUVE_SHIFT_REG_SIMULATION& simulation, RUVE_CANONICAL_REGISTER& reg) {
    // The last argument asks for the extra conditions that matter before a rewrite: nobody else
    // reads the counter, and no state would be replayed differently.
    return verify(working_set, simulation, reg, true);
}

// A shortened counter runs through fewer states: only the shift register
// itself may read it, through the inputs a support set follows or a RAM's
// address and clear inputs.  Any other reader would see it change.
bool RUVE_SHIFT_REG_MANAGER::verify_counter_readers(const RUVE_SR_NODE_SET& working_set) {
    for (CDB_ATOM_NODE* node : working_set) {
        // A RAM's outputs are the data of the shift register, which other logic is meant to read.
        if (node->is_ram()) continue;
        for (CDB_ATOM_OTERM* oterm : node->get_output_terms()) {
            if (!oterm) continue;
            for (CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout()) {
                CDB_ATOM_NODE* reader = fanout->get_my_node();
                const int port = fanout->get_any_usage_as();
                // Being in the set is not enough; the input matters too. A counter bit that feeds
                // the data input of one of the RAMs is refused, since the stored data would change
                // with the counter.
                if (reader && working_set.count(reader) &&
                    (reader->is_ram() ? is_address_or_clear(port) : is_followed_input(port)))
                    continue;
                RUVE_DEBUG.msg(100, "counter node %d is read outside the shift register by node %d", node->get_id(),
                               reader ? reader->get_id() : -1);
                return false;
            }
        }
    }
    return true;
}

// A shorter counter replays the clocked count only: an asynchronous clear
// or load of a counter register restarts the count in the middle of a
// cycle, and a RAM's initial words are read in another order once the
// counter is shorter.  Refused: a counter register whose clear or load is
// connected and not tied inactive (the clear is active low, the load active
// high), a RAM with a set bit in its initial contents.
bool RUVE_SHIFT_REG_MANAGER::verify_no_replayed_state(const RUVE_SR_NODE_SET& working_set) {
    for (CDB_ATOM_NODE* node : working_set) {
        if (node->is_ram()) {
            const CDB_ATOM_RAM* ram = dynamic_cast<const CDB_ATOM_RAM*>(node);
            // A single set bit is enough to refuse the RAM.
            if (ram && ram->get_content().count() != 0) {
                RUVE_DEBUG.msg(100, "RAM %d has initial contents", node->get_id());
                return false;
            }
            continue;
        }
        if (!m_net_util->is_ff(node)) continue;
        const CDB_ATOM_ITERM* clear = node->get_input_term_by_type(DB_CLEAR, 0);
        const CDB_ATOM_ITERM* load = node->get_input_term_by_type(DB_ASYNCH_LOAD, 0);
        // A tie counts as connected, which is why the inactive ties need their own test: a clear
        // tied to 1 or a load tied to 0 passes, and so does an input left open.
        if ((clear && clear->is_connected() && !is_tied_one(clear)) ||
            (load && load->is_connected() && !is_tied_zero(load))) {
            RUVE_DEBUG.msg(100, "counter register %d has an asynchronous clear or load", node->get_id());
            return false;
        }
    }
    return true;
}

int RUVE_SHIFT_REG_MANAGER::is_shift_register(const RUVE_SR_NODE_SET& working_set,
                                              RUVE_SHIFT_REG_SIMULATION& simulation, RUVE_CANONICAL_REGISTER& reg) {
    // Used on the result of a rewrite: it measures the length again without the conditions that
    // apply before an edit.
    return verify(working_set, simulation, reg, false);
}

// Runs all checks on a set and returns its length in states, 0 when one of them fails. The clock
// and clear found on the way go into `reg`, from which the rewrite builds its new registers.
int RUVE_SHIFT_REG_MANAGER::verify(const RUVE_SR_NODE_SET& working_set, RUVE_SHIFT_REG_SIMULATION& simulation,
                                   RUVE_CANONICAL_REGISTER& reg, bool candidate) {
    RUVE_CANONICAL_SIGNAL clock, clear;
    int length = 0;
    // The checks on the structure come before the simulation, which costs far more. The address
    // check has to be last, because it reads the states and addresses the simulation leaves
    // behind.
    if (verify_register_signal_compatibility(working_set, clock, clear) &&
        verify_ram_signal_compatibility(working_set) && (!candidate || (verify_counter_readers(working_set) && verify_no_replayed_state(working_set))) &&
        simulation.simulate_shift_register(working_set) &&
        verify_shift_register_addresses(working_set, simulation)) {
        // The length is that of the repeating part alone: last state 5 and equivalent state 0 give
        // 5, and so do last state 9 and equivalent state 4, where 4 start-up states come first.
        length = simulation.m_last_state - simulation.m_equiv_state;
    } else {
        RUVE_DEBUG.msg(100, "ABORTED!");
    }
    RUVE_DEBUG.msg(100, "SHIFT REGISTER OF LENGTH %d\n\n", length);
    // Filled in on failure as well, with whatever signals had been met by then; callers must look
    // at the length first.
    reg.m_clock = clock;
    reg.m_clear = clear;
    return length;
}

// Takes the first clock and the first register clear it meets as reference and requires all later
// ones to match. One common clock is what allows the simulation to step the whole set at once, and
// the two references are handed out for the new registers.
bool RUVE_SHIFT_REG_MANAGER::verify_register_signal_compatibility(const RUVE_SR_NODE_SET& working_set,
                                                                  RUVE_CANONICAL_SIGNAL& clock,
                                                                  RUVE_CANONICAL_SIGNAL& clear) {
    bool have_clock = false, have_clear = false;
    auto match = [](CDB_ATOM_ITERM* iterm, bool& have, RUVE_CANONICAL_SIGNAL& ref) {
        const RUVE_CANONICAL_SIGNAL signal(iterm);
        // The first signal is accepted as it is and becomes the reference; nothing is compared
        // until the second.
        if (!have) {
            have = true;
            ref = signal;
            return true;
        }
        if (same_signal(ref, signal)) return true;
        return false;
    };
    for (CDB_ATOM_NODE* node : working_set) {
        if (node->is_ram()) {
            // Both ports of the RAM must run on the counter's clock, or reads and writes could not
            // be counted in the same states.
            for (DB_INPUT_PORT_TYPE port : {DB_RAM_CLOCK_A, DB_RAM_CLOCK_B}) {
                CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port, 0);
                if (!iterm) continue;
                if (!match(iterm, have_clock, clock)) {
                    RUVE_DEBUG.msg(100, "INCOMPATIBLE CLOCK SIGNAL");
                    trace_signal(clock);
                    trace_signal(RUVE_CANONICAL_SIGNAL(iterm));
                    return false;
                }
            }
        } else if (m_net_util->is_ff(node)) {
            CDB_ATOM_ITERM* clk = node->get_input_term_by_type(DB_CLOCK, 0);
            // A register whose clock is tied to 1 does not take part in the comparison and cannot
            // become the reference.
            if (clk && !is_tied_one(clk) && !match(clk, have_clock, clock)) {
                RUVE_DEBUG.msg(100, "INCOMPATIBLE CLOCK SIGNAL");
                trace_signal(clock);
                trace_signal(RUVE_CANONICAL_SIGNAL(clk));
                return false;
            }
            CDB_ATOM_ITERM* clr = node->get_input_term_by_type(DB_CLEAR, 0);
            // A clear tied to 1 is inactive, so registers with and without a clear can share a
            // set. If no register has a real one, the reference stays as it was passed in.
            if (clr && !is_tied_one(clr) && !match(clr, have_clear, clear)) {
                RUVE_DEBUG.msg(100, "INCOMPATIBLE CLEAR SIGNAL on %d", node->get_id());
                trace_signal(clear);
                trace_signal(RUVE_CANONICAL_SIGNAL(clr));
                return false;
            }
        }
    }
    return true;
}

bool RUVE_SHIFT_REG_MANAGER::verify_ram_signal_compatibility(const RUVE_SR_NODE_SET& working_set) {
    const DB_INPUT_PORT_TYPE none = DB_MAX_INPUT_PORT_TYPE;
    for (CDB_ATOM_NODE* ram : working_set) {
        if (!ram->is_ram()) continue;
        bool ok = true;
        // Notes a failure and carries on, so that the trace lists all broken rules of a RAM and
        // not just the first.
        auto rule = [&ok](bool holds, const char* line) {
            if (holds) return;
            RUVE_DEBUG.msg(100, "%s", line);
            ok = false;
        };
        CDB_ATOM_ITERM* we_a = ram->get_input_term_by_type(DB_RAM_WRITE_ENABLE_A, 0);
        CDB_ATOM_ITERM* re_b = ram->get_input_term_by_type(DB_RAM_READ_ENABLE_B, 0);
        CDB_ATOM_ITERM* re_a = ram->get_input_term_by_type(DB_RAM_READ_ENABLE_A, 0);
        CDB_ATOM_ITERM* we_b = ram->get_input_term_by_type(DB_RAM_WRITE_ENABLE_B, 0);
        // Port A has to write and port B has to read in each clock cycle. The address check
        // assumes one write and one read per state, and a real enable signal would break that.
        rule(is_tied_one(we_a), "port_a_we must be true!");
        rule(is_tied_one(re_b), "port_b_re must be true!");
        // The unused direction of each port may be missing, open or tied off, but not driven.
        rule(!re_a || !re_a->is_connected() || is_tied_zero(re_a), "port_a_re must be false!");
        rule(!we_b || !we_b->is_connected() || is_tied_zero(we_b), "port_b_we must be false!");
        // Port B needs a clocked address and a clocked output, and neither address may have a
        // clear: a cleared address would leave the count that the simulation computed.
        rule(CUT_RAM_UTIL::get_physical_port_clock(ram, DB_RAM_DATA_OUT_B) != none,
             "port b is not clocked and needs to be");
        rule(CUT_RAM_UTIL::get_physical_port_clock(ram, DB_RAM_ADDRESS_B) != none,
             "port b address is not clocked and needs to be");
        rule(CUT_RAM_UTIL::get_physical_port_clear(ram, DB_RAM_ADDRESS_B) == none,
             "port b address is cleared and shouldn't be");
        rule(CUT_RAM_UTIL::get_physical_port_clear(ram, DB_RAM_ADDRESS_A) == none,
             "port a address is clear and shouldn't be");
        // These two rules look at port A's data output, which must have neither a clock nor a
        // clear, as port A just writes.
        rule(CUT_RAM_UTIL::get_physical_port_clock(ram, DB_RAM_DATA_OUT_A) == none,
             "port a address is clocked and shouldn't be");
        rule(CUT_RAM_UTIL::get_physical_port_clear(ram, DB_RAM_DATA_OUT_A) == none,
             "port a address is clear and shouldn't be");
        CDB_ATOM_ITERM* clear = ram->get_input_term_by_type(DB_RAM_CLEAR_A, 0);
        if (!clear) clear = ram->get_input_term_by_type(DB_RAM_CLEAR_B, 0);
        // A clear that is missing or tied has no logic that others could read. One with a driver
        // must serve this set alone, because the shortening changes when the clear ends.
        if (clear && clear->get_source()) {
            CDB_ATOM_NODE* driver = clear->get_source()->get_my_node();
            if (!driver) {
                RUVE_INTERNAL_ERROR("node");
                return false;
            }
            bool contained = verify_clear_signal_outputs(driver, working_set);
            if (!contained) {
                RUVE_DEBUG.msg(100, "clear outputs to non-working set nodes");
                return false;
            }
        }
        // Tested once the clear has been looked at, so one pass traces both kinds of problem.
        if (!ok) return false;
    }
    return true;
}

// Every atom of the combinational cone that computes a clear, back to the
// first registers, fans out only into the working set.  Explicit stack; a
// node seen once is not checked again (the answer is the same).
bool RUVE_SHIFT_REG_MANAGER::verify_clear_signal_outputs(CDB_ATOM_NODE* node, const RUVE_SR_NODE_SET& working_set) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    std::vector<CDB_ATOM_NODE*> stack{node};
    // Holds the ids already pushed, which keeps an atom reached by two paths from being pushed
    // twice and ends the walk if the logic loops.
    std::set<int> seen{node->get_id()};
    while (!stack.empty()) {
        CDB_ATOM_NODE* current = stack.back();
        stack.pop_back();
        for (CDB_ATOM_OTERM* oterm : current->get_output_terms()) {
            if (!oterm) continue;
            for (CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout())
                if (!working_set.count(fanout->get_my_node())) return false;
        }
        // The readers of a register were checked just above, but the walk does not go on behind
        // it: what feeds the register belongs to the state before.
        if (!current->is_lcell_comb()) continue;
        const CDB_ITERM_TABLE& inputs = current->get_input_terms();
        // Pushed in reverse so that inputs are visited in term order.
        for (size_t k = inputs.size(); k-- > 0;) {
            CDB_ATOM_NODE* driver = source_node(inputs[k]);
            if (driver && seen.insert(driver->get_id()).second) stack.push_back(driver);
        }
    }
    return true;
}

// Decides from the simulated addresses whether the RAM acts as a plain delay: the start-up phase
// must be regular, port B must trail port A by a fixed number of states, and each word must be
// written once a cycle. It also stores the offset that the rewrite needs.
bool RUVE_SHIFT_REG_MANAGER::verify_shift_register_addresses(const RUVE_SR_NODE_SET& working_set,
                                                             RUVE_SHIFT_REG_SIMULATION& simulation) {
    const int last = simulation.m_last_state;
    const int equiv = simulation.m_equiv_state;
    const std::vector<int>& wr = simulation.m_write_addresses;
    const std::vector<int>& rd = simulation.m_read_addresses;
    RUVE_DEBUG.msg(100, "last_state = %d, equiv_state = %d", last, equiv);
    // The loops below index both lists up to the last state; a set without a RAM has none and is
    // refused here.
    if ((int)wr.size() < last || (int)rd.size() < last) return false;
    bool bad = false;
    if (equiv > 0) {
        // States before the cycle are a start-up phase in which the clear is held. It must be one
        // state shorter than the cycle: for length 5, states 0 to 3 come first, states 4 to 8 are
        // the cycle and state 9 equals state 4, so 9 = 2 * 4 + 1.
        if (last != 2 * equiv + 1) {
            RUVE_DEBUG.msg(100, "Clear behaviour is not correct.");
            bad = true;
        }
        for (CDB_ATOM_NODE* ram : working_set) {
            // One wrong state settles the result, so the remaining RAMs are skipped.
            if (bad) break;
            if (!ram->is_ram()) continue;
            const DB_INPUT_PORT_TYPE clear = CUT_RAM_UTIL::get_physical_port_clear(ram, DB_RAM_DATA_OUT_B);
            // A RAM whose port B output has no clear has nothing to compare with the start-up
            // phase.
            if (clear == DB_MAX_INPUT_PORT_TYPE) continue;
            // The clear must be on through the whole start-up phase and off in the whole cycle. In
            // the example of length 5 that means 1 in states 0 to 3 and 0 in states 4 to 8.
            for (int s = 0; s < equiv; ++s) {
                if (!simulation.get_iterm_value(ram, clear, s)) {
                    RUVE_DEBUG.msg(100, "Clear bit is zero at state %d for node %d", s, ram->get_id());
                    bad = true;
                    break;
                }
            }
            for (int s = equiv; s < last; ++s) {
                if (simulation.get_iterm_value(ram, clear, s)) {
                    RUVE_DEBUG.msg(100, "Clear bit is non-zero at state %d for node %d", s, ram->get_id());
                    bad = true;
                    break;
                }
            }
        }
        // A loop met in the clear's cone leaves its values unknown.
        if (simulation.has_combinational_loop()) return false;
        // While the clear is held, the write address must go up by one in each state from wherever
        // it starts: 0, 1, 2, 3 or 2, 3, 4, 5, without wrapping in between.
        for (int i = 1; i < equiv; ++i) {
            if (wr[(size_t)i] - i == wr[0]) continue;
            RUVE_DEBUG.msg(100, "wr_add <-> offset + k");
            RUVE_DEBUG.msg(100, "at %d, wr_add = %d, expect %d\n", i, wr[(size_t)i], wr[0] + i);
            bad = true;
        }
    }
    // Port B reads, in each state of the cycle, the word port A writes in
    // the same state (offset 0) or two states later (offset 2).  In a cycle
    // of one or two states both hold (s + 2 wraps onto s), and the
    // addresses do not tell the RAM's delay: such a set is no shift
    // register.
    bool holds[2] = {true, true};  // offsets 2 and 0
    for (int k = 0; k < 2; ++k) {
        const int offset = k == 0 ? 2 : 0;
        for (int s = equiv; s < last; ++s) {
            int t = s + offset;
            // A state past the end of the cycle wraps to its beginning, not to state 0. With equiv
            // 4 and last 9, state 8 plus 2 gives 10, which becomes 10 + 4 - 9 = 5.
            if (t >= last) t = t + equiv - last;
            if (t < 0 || t >= last || rd[(size_t)s] == wr[(size_t)t]) continue;
            RUVE_DEBUG.msg(100, "wr_add <-> re_add condition does not hold for offset=%d", offset);
            RUVE_DEBUG.msg(100, "address=%d, wr_add=%x, address=%d, re_add=%x", t, wr[(size_t)t], s, rd[(size_t)s]);
            holds[k] = false;
        }
    }
    // Set even if the check goes on to fail, so the offset means something just for a set that
    // passed.
    simulation.set_offset(holds[0] && !holds[1] ? 2 : 0);
    if (holds[0] && holds[1]) {
        RUVE_DEBUG.msg(100, "offsets 2 and 0 both hold: the addresses do not tell the RAM's delay");
        return false;
    }
    if (!holds[0] && !holds[1]) return false;
    // The RAM delays by the cycle's length only when each word is written
    // once a cycle: an address written twice in the cycle is read back
    // after fewer states, and not after the same number each time.
    std::map<int, int> written;  // address -> the first state writing it
    // Write addresses 0, 1, 0, 2 in states 4 to 7 would be refused, because state 6 writes the
    // word of state 4 again.
    for (int s = equiv; s < last; ++s) {
        const auto first = written.emplace(wr[(size_t)s], s);
        if (first.second) continue;
        RUVE_DEBUG.msg(100, "write address %x repeats in the cycle (states %d and %d)", wr[(size_t)s],
                       first.first->second, s);
        return false;
    }
    RUVE_DEBUG.msg(100, "offset=%d is ok", simulation.get_offset());
    return !bad;
}

// Finds the one driven data input of a LUT that merely passes a signal on. Null when no data input
// is driven or more than one is, so callers can treat both as "not a simple path".
CDB_ATOM_ITERM* RUVE_SHIFT_REG_MANAGER::get_single_input(CDB_ATOM_NODE* node) {
    if (!node || !node->is_lcell_comb()) {
        RUVE_INTERNAL_ERROR("node && node->is_lcell_comb()");
        return nullptr;
    }
    CDB_ATOM_ITERM* single = nullptr;
    for (int port = DB_DATA_A; port <= DB_DATA_G; ++port) {
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(DB_INPUT_PORT_TYPE(port), 0);
        // Tied inputs do not count, so a LUT with one driven input and the rest tied still
        // qualifies.
        if (!iterm || !iterm->get_source()) continue;
        if (single) return nullptr;
        single = iterm;
    }
    return single;
}

// Runs after the rewiring. It walks back from the RAMs again to find what they now depend on,
// gives those atoms the group's label, and queues what is left of the old counter for deletion
// unless something still reads it.
bool RUVE_SHIFT_REG_MANAGER::reduce_working_set(RUVE_SR_NODE_SET& working_set) {
    RUVE_DEBUG.msg(100, "working set is originally size %d", (int)working_set.size());
    int id = -1;
    // Cells made by the rewrite have no label yet and answer -1, so the search goes on until an
    // atom of the original group gives its id.
    for (CDB_ATOM_NODE* node : working_set) {
        id = uf_get(node);
        if (id != -1) break;
    }
    // The old labels must go first: the walk below hands them out anew, and an atom it does not
    // reach should no longer count as a member of the group.
    for (CDB_ATOM_NODE* node : working_set) uf_clear(node);
    RUVE_SR_NODE_SET reduced;
    for (CDB_ATOM_NODE* ram : working_set) {
        if (!ram->is_ram()) continue;
        uf_set(ram, id);
        reduced.insert(ram);
        for (CDB_ATOM_ITERM* iterm : ram->get_input_terms()) {
            if (!iterm || !is_address_or_clear(iterm->get_any_usage_as()) || !iterm->get_source()) continue;
            // The walk labels the new cells as it meets them, so a later get_working_set returns
            // the new counter with the RAMs.
            if (!create_support_set(reduced, iterm->get_source()->get_my_node(), id))
                RUVE_INTERNAL_ERROR("create_support_set(new_set, iterm->get_source()->get_my_node(), id)");
        }
    }
    // Only atoms every reader of which goes too are queued for deletion: an
    // atom that other logic still reads (or that a kept atom reads) stays.
    // Dropping the readers of a kept atom keeps its drivers in turn.
    RUVE_SR_NODE_SET dropped;
    for (CDB_ATOM_NODE* node : working_set)
        if (!reduced.count(node)) dropped.insert(node);
    std::vector<CDB_ATOM_NODE*> check(dropped.begin(), dropped.end());
    while (!check.empty()) {
        CDB_ATOM_NODE* node = check.back();
        check.pop_back();
        // An atom can be listed several times, hence the first test. Example: A feeds B and B
        // feeds outside logic. B is kept, which makes it a reader outside the dropped set, so A is
        // looked at again and kept as well.
        if (!dropped.count(node) || !has_reader_outside(node, dropped)) continue;
        dropped.erase(node);
        for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
            CDB_ATOM_NODE* driver = source_node(iterm);
            if (driver && dropped.count(driver)) check.push_back(driver);
        }
    }
    // Atoms are queued by id and deleted in cleanup, so pointers collected during the rewrite stay
    // usable until then.
    for (CDB_ATOM_NODE* node : working_set)
        if (dropped.count(node)) m_nodes_to_remove.push_back(node->get_id());
    working_set = std::move(reduced);
    RUVE_DEBUG.msg(100, "working set reduced to size %d", (int)working_set.size());
    return true;
}

// ---------------------------------------------------------------------------
// Shortening
// ---------------------------------------------------------------------------

bool RUVE_SHIFT_REG_MANAGER::reduce_shift_register(CDB_ATOM_NODE* node, bool on_output) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    if (!node->is_ram()) RUVE_INTERNAL_ERROR("node->is_ram()");
    if (!m_initialized) RUVE_INTERNAL_ERROR("m_initialized");
    if (!is_node_shift_register(node)) RUVE_INTERNAL_ERROR("is_node_shift_register(node)");
    // The atom's group must still be listed; nothing is edited otherwise.
    const int id = uf_get(node);
    if (!m_shift_register_ids.count(id)) return false;
    // The new counter's comparators and arithmetic cells need 6-input LUTs.
    const int family = m_fsyn_api->get_base_family_code();
    if (family == 12 || family == 39) {
        RUVE_DEBUG.msg(1, "shift register shortening needs 6-input LUTs");
        return false;
    }
    RUVE_SR_NODE_SET working_set = get_working_set(id);
    // The table of verified ids keeps a yes or no, but the rewrite needs the states, the offset
    // and the clock and clear signals, so the set is simulated again here.
    RUVE_SHIFT_REG_SIMULATION simulation(m_net_util);
    RUVE_CANONICAL_REGISTER reg;
    const int length = verify_candidate(working_set, simulation, reg);
    RUVE_DEBUG.msg(100, "shift register length = %d", length);
    if (length == 0) {
        // Nothing of an unverified structure is meaningful: no edit.
        RUVE_INTERNAL_ERROR("length");
        return false;
    }
    // Takes one stage out of the RAM. The result is the new length, or 0 when the RAM was replaced
    // by registers completely or the structure was left alone; with 0 there is no counter to
    // check.
    const int reduced = reduce_shift_register(working_set, simulation, reg, 1, on_output);
    RUVE_DEBUG.msg(100, "shift register reduction to %d", reduced);
    if (reduced != 0) {
        RUVE_SHIFT_REG_SIMULATION new_simulation(m_net_util);
        RUVE_CANONICAL_REGISTER new_reg;
        // Simulates the rewritten counter and compares its length with what the rewrite promised.
        // By now the netlist has been edited: a mismatch is dumped and reported, not undone.
        const int new_length = is_shift_register(working_set, new_simulation, new_reg);
        RUVE_DEBUG.msg(100, "new shift register length = %d", new_length);
        if (reduced != new_length) {
            m_fsyn_api->dump_current_atom_netlist(".broken");
            RUVE_INTERNAL_ERROR("length == y");
        }
        // The new counter must keep the distance between read and write address, or the delay
        // would change even with the right number of states.
        if (simulation.get_offset() != new_simulation.get_offset())
            RUVE_INTERNAL_ERROR("simulation.get_offset() == new_simulation.get_offset()");
    }
    return true;
}

// The registers of the counter that drives the first RAM's clear, from the
// end of its carry chain back to its start; false when the counter is not a
// register fed through a carry chain of single-input paths.
bool RUVE_SHIFT_REG_MANAGER::collect_clear_registers(const RUVE_SR_NODE_SET& working_set,
                                                     std::vector<CDB_ATOM_NODE*>& clear_registers) {
    // One RAM is enough to find the clear counter, and the registers come from its clear input
    // alone.
    CDB_ATOM_NODE* ram = nullptr;
    for (CDB_ATOM_NODE* node : working_set)
        if (node->is_ram()) {
            ram = node;
            break;
        }
    if (!ram) return true;
    CDB_ATOM_ITERM* clear = ram->get_input_term_by_type(DB_RAM_CLEAR_A, 0);
    if (!clear) clear = ram->get_input_term_by_type(DB_RAM_CLEAR_B, 0);
    // With no driven clear there is no counter to adjust: the list stays empty and the rewrite
    // goes ahead.
    if (!clear || !clear->get_source()) return true;
    CDB_ATOM_NODE* driver = clear->get_source()->get_my_node();
    // The clear must come straight from a register; logic in between is a shape the rewrite does
    // not handle.
    if (!driver || !m_net_util->is_ff(driver)) return false;
    CDB_ATOM_ITERM* data = driver->get_input_term_by_type(DB_REGIN, 0);
    if (!data || !data->get_source()) {
        RUVE_INTERNAL_ERROR("data && data->get_source()");
        return false;
    }
    bool ok = true;
    CDB_ATOM_NODE* node = data->get_source()->get_my_node();
    std::set<int> seen;
    // The set of ids ends the walk if the path leads back to an atom already visited.
    while (node && seen.insert(node->get_id()).second) {
        CDB_ATOM_ITERM* carry_in = node->get_input_term_by_type(DB_CARRY_IN, 0);
        // A cell with a carry-in term belongs to the carry chain: its data input D leads to the
        // register of its bit, and its carry-in leads to the next lower cell. A cell without one
        // has to be a single-input LUT that just passes the signal on.
        if (carry_in) {
            CDB_ATOM_ITERM* datad = node->get_input_term_by_type(DB_DATA_D, 0);
            if (datad && !datad->get_source()) {
                RUVE_INTERNAL_ERROR("datad->get_source()");
            } else if (datad) {
                CDB_ATOM_NODE* branch = datad->get_source()->get_my_node();
                while (branch && !m_net_util->is_ff(branch)) {
                    // Between the chain and the register there may be LUTs with one driven input,
                    // which are stepped through; anything else means the bit has no clear owner.
                    CDB_ATOM_ITERM* single = branch->is_lcell_comb() ? get_single_input(branch) : nullptr;
                    if (!single) {
                        RUVE_DEBUG.msg(100, "bad, non reg, non single when getting clear");
                        ok = false;
                        branch = nullptr;
                        break;
                    }
                    branch = single->get_source()->get_my_node();
                }
                // Registers are appended from the end of the chain towards its start, so the
                // highest bit comes first; the rewrite counts back from the end of the list to
                // reach bit 0.
                if (branch) clear_registers.push_back(branch);
            }
            // A carry-in without a driver marks the start of the chain: the walk ends there with
            // the result unchanged.
            node = source_node(carry_in);
        } else {
            CDB_ATOM_ITERM* single = node->is_lcell_comb() ? get_single_input(node) : nullptr;
            if (!single) {
                RUVE_DEBUG.msg(100, "bad, not a single input node when getting clear");
                ok = false;
                break;
            }
            node = single->get_source()->get_my_node();
        }
    }
    return ok;
}

// Replaces the address counter by one that is `c` states shorter, rewires the RAMs to it, adjusts
// the clear counter, and puts the `c` stages back as registers on the data path so the total delay
// stays the same. Returns the new length, or 0 when no RAM-based register of that length results.
int RUVE_SHIFT_REG_MANAGER::reduce_shift_register(RUVE_SR_NODE_SET& working_set, RUVE_SHIFT_REG_SIMULATION& simulation,
                                                  RUVE_CANONICAL_REGISTER& reg, int c, bool on_output) {
    const int length = simulation.m_last_state - simulation.m_equiv_state;
    const int offset = simulation.get_offset();
    if (offset != 2 && offset != 0) RUVE_INTERNAL_ERROR("offset_count == 2 || offset_count == 0");
    // The highest value the new counter reaches. With length 8 and c = 1 it is 6: the counter runs
    // 0 to 6, which is 7 states.
    const int target = length - c - 1;
    RUVE_DEBUG.msg(100, "\n\ntarget_state = %d", target);
    // A counter this short is not worth a RAM. With c = 1, length 4 gives target 2 and becomes
    // plain registers, while length 5 gives target 3 and keeps its RAM.
    if (target <= 2) {
        convert_fully(working_set, length, offset, reg);
        return 0;
    }

    // Everything the rewrite reads is collected and checked before the first
    // edit: a structure it does not handle is left as it is.
    CDB_ATOM_NODE* first_ram = nullptr;
    CDB_ATOM_NODE* loc_node = nullptr;
    for (CDB_ATOM_NODE* node : working_set) {
        if (!first_ram && node->is_ram()) first_ram = node;
        // The first register of the set serves as the naming and placement reference for the
        // registers added at the end.
        if (!loc_node && m_net_util->is_ff(node)) loc_node = node;
    }
    bool ok = first_ram != nullptr;
    std::vector<CDB_ATOM_NODE*> address;
    if (first_ram) {
        for (CDB_ATOM_ITERM* iterm : terms_of(first_ram, DB_RAM_ADDRESS_A)) {
            CDB_ATOM_NODE* driver = source_node(iterm);
            // Undriven bits are passed over. Tied bits above the counter simply make it narrower,
            // but a gap below a driven bit leaves a null entry that is refused further down.
            if (!driver) continue;
            // The registers become the new counter, so the address bits must come from them
            // directly, without logic in between.
            if (!m_net_util->is_ff(driver)) {
                ok = false;
                break;
            }
            const size_t index = iterm->get_unordered_index();
            if (address.size() <= index) address.resize(index + 1, nullptr);
            address[index] = driver;
        }
    }
    // Driven bits 0 and 2 with bit 1 tied would leave address[1] null, and the new counter could
    // not skip that bit.
    if (address.empty() || std::find(address.begin(), address.end(), nullptr) != address.end()) ok = false;
    std::vector<CDB_ATOM_NODE*> clear_registers;
    if (ok && !collect_clear_registers(working_set, clear_registers)) ok = false;
    if (!ok || !loc_node) {
        if (!loc_node) RUVE_INTERNAL_ERROR("loc_node");
        RUVE_DEBUG.msg(100, "reduction: %sok\n\n", "not ");
        RUVE_INTERNAL_ERROR("ok");
        return 0;
    }
    // This width is enough for the new count: the cycle was found to write `length` different
    // addresses, all formed from these n bits.
    const int n = (int)address.size();
    std::vector<CDB_ATOM_OTERM*> address_out((size_t)n, nullptr);
    for (int j = 0; j < n; ++j) {
        address_out[(size_t)j] = address[(size_t)j]->get_output_term_by_type(DB_REG_OUT, 0);
        if (!address_out[(size_t)j]) {
            RUVE_INTERNAL_ERROR("the_oterm");
            return 0;
        }
    }
    // The register of bit 0 gives its location and base name to the cells of the new counter.
    CDB_ATOM_NODE* anchor = address[0];

    // Comparator chain: its last output is 0 exactly at the target.
    CDB_ATOM_OTERM* not_at_target = nullptr;
    for (int pos = 0; pos < n;) {
        CDB_ATOM_NODE* cell = create_new_node(anchor);
        if (!cell) return 0;
        working_set.insert(cell);
        int k, m, pattern, input = 0;
        if (!not_at_target) {
            // The first cell compares up to 5 bits. Later ones compare up to 4, because input A
            // takes the result of the cell before. A 7-bit counter needs two cells, for bits 0 to
            // 4 and bits 5 to 6.
            k = std::min(n - pos, 5);
            m = k;
            pattern = (target >> pos) & ((1 << m) - 1);
        } else {
            k = std::min(n - pos, 4);
            m = k + 1;
            // Doubling the slice leaves a 0 for input A, which is what the previous cell gives on
            // a match. For target 100 in 7 bits, the first cell looks for 4 in bits 0 to 4, and
            // the second has slice 3 and pattern 6: bits 5 and 6 at 1, chain input at 0.
            pattern = ((target >> pos) * 2) & ((1 << m) - 1);
            drive(not_at_target, new_iterm(cell, DB_DATA_A));
            input = 1;
        }
        for (int j = 0; j < k; ++j)
            drive(address_out[(size_t)(pos + j)], new_iterm(cell, DB_INPUT_PORT_TYPE(DB_DATA_A + input + j)));
        // The mask is written for the complemented bit order, where the
        // inputs the cell does not use must read 1: they are tied to 1.
        for (int p = DB_DATA_A + m; p <= DB_DATA_F; ++p)
            if (CDB_ATOM_ITERM* unused = new_iterm(cell, DB_INPUT_PORT_TYPE(p))) {
                m_fsyn_cdb_interface->fsyn_set_vcc(unused);
                m_fsyn_api->modify_edge(unused, false);
            }
        // Clears the single mask entry that stands for the pattern, counted from the top because
        // of the complemented order. With m = 3 and pattern 6, bit 7 shifted down by 6 is bit 1,
        // so the cell gives 0 for that input combination and 1 for the others.
        set_lutmask(cell, m, ~((1ull << ((1 << m) - 1)) >> pattern));
        not_at_target = cell->get_output_term_by_type(DB_COMB_OUT, 0);
        if (!not_at_target) {
            RUVE_INTERNAL_ERROR("chain_out");
            return 0;
        }
        pos += k;
    }

    // Incrementer: sum-out i is bit i of the counter plus one, the last cell's
    // sum-out the carry out of the top bit.
    std::vector<CDB_ATOM_NODE*> incrementer;
    CDB_ATOM_OTERM* previous_carry = nullptr;
    for (int i = 0; i <= n; ++i) {
        CDB_ATOM_NODE* cell = create_new_node(anchor);
        if (!cell) return 0;
        working_set.insert(cell);
        CDB_ATOM_ITERM* carry_in = new_iterm(cell, DB_CARRY_IN);
        if (!cell->get_output_term_by_type(DB_SUM_OUT, 0)) RUVE_INTERNAL_ERROR("sumout");
        if (!cell->get_output_term_by_type(DB_CARRY_OUT, 0)) RUVE_INTERNAL_ERROR("carryout");
        if (i > 0) {
            if (!previous_carry) RUVE_INTERNAL_ERROR("previous_carry_out");
            // The carry links cell i - 1 to cell i; the carry-in of cell 0 has no driver.
            drive(previous_carry, carry_in);
        }
        // The last cell has no counter bit; it exists to turn the carry of the top bit into a
        // normal output.
        if (i < n) drive(address_out[(size_t)i], new_iterm(cell, DB_DATA_D));
        // The cells at both ends need masks of their own. Cell 0 has no carry driving it and uses
        // 0xff, cell n has no counter bit and uses 0xffff in the upper half, and those between use
        // both halves.
        const unsigned long long high = i == 0 ? 0 : 0xffffull;
        const unsigned long long low = i == n ? 0 : 0xffull;
        set_lutmask(cell, 6, (high << 32) | low);
        previous_carry = cell->get_output_term_by_type(DB_CARRY_OUT, 0);
        incrementer.push_back(cell);
    }
    // With 3 bits, count 3 gives sum-outs 0, 0, 1 and overflow 0, while count 7 gives 0, 0, 0 and
    // overflow 1.
    CDB_ATOM_OTERM* overflow = incrementer[(size_t)n]->get_output_term_by_type(DB_SUM_OUT, 0);

    // Next-state cells: the incremented bit below the target, 0 at it.
    for (int j = 0; j < n; ++j) {
        CDB_ATOM_NODE* cell = create_new_node(anchor);
        if (!cell) return 0;
        working_set.insert(cell);
        CDB_ATOM_OTERM* combout = cell->get_output_term_by_type(DB_COMB_OUT, 0);
        if (!combout) {
            RUVE_INTERNAL_ERROR("combout");
            return 0;
        }
        drive(incrementer[(size_t)j]->get_output_term_by_type(DB_SUM_OUT, 0), new_iterm(cell, DB_DATA_A));
        drive(not_at_target, new_iterm(cell, DB_DATA_B));
        drive(overflow, new_iterm(cell, DB_DATA_C));
        // In the complemented bit order the first mask gives 1 for A = 1, B = 1, C = 0: the
        // incremented bit is 1, the target is not reached and nothing overflowed. The second mask
        // is its complement, used for bit 1 with offset 2. As registers start at 0, the true bit 1
        // then starts at 1, and the read count begins at 2.
        const unsigned long long half = j == 1 && offset == 2 ? 0xefefefefull : 0x10101010ull;
        set_lutmask(cell, 6, (half << 32) | half);
        CDB_ATOM_ITERM* datain = address[(size_t)j]->get_input_term_by_type(DB_REGIN, 0);
        if (!datain) datain = new_iterm(address[(size_t)j], DB_REGIN);
        if (!datain) {
            RUVE_INTERNAL_ERROR("datain");
            return 0;
        }
        // The register keeps its place and its other inputs; the old next-state logic is taken off
        // its data input before the new cell is connected.
        m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(datain, CDB_NET_ITERM::CONNECT_OPEN);
        drive(combout, datain);
    }

    // Taps: the read tap is the register (bit 1 with offset 2 through an
    // inverter, the register holding the complement); with offset 2 the
    // write tap trails it by two register copies.
    std::vector<CDB_ATOM_OTERM*> read_taps((size_t)n), write_taps((size_t)n);
    for (int j = 0; j < n; ++j) {
        CDB_ATOM_OTERM* tap = address_out[(size_t)j];
        // The inverter takes over the readers the register has so far, among them the comparator
        // and the incrementer, so these also see the true value of bit 1 and not its complement.
        if (j == 1 && offset == 2) tap = insert_inverter(tap);
        read_taps[(size_t)j] = tap;
        if (offset == 2) {
            CDB_ATOM_NODE* previous_copy = nullptr;
            for (int copy = 0; copy < 2; ++copy) {
                CDB_ATOM_NODE* reg_copy = duplicate_oterm(address[(size_t)j], DB_REG_OUT, true);
                if (!reg_copy) {
                    RUVE_INTERNAL_ERROR("first_reg_node");
                    return 0;
                }
                working_set.insert(reg_copy);
                // A copy should just delay the count by one state. A synchronous load or clear
                // taken over from the counter register would interfere with that.
                for (DB_INPUT_PORT_TYPE port : {DB_SYNCH_LOAD, DB_SYNCH_CLEAR})
                    if (CDB_ATOM_ITERM* iterm = reg_copy->get_input_term_by_type(port, 0))
                        m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm,
                                                                                   CDB_NET_ITERM::CONNECT_OPEN);
                CDB_ATOM_ITERM* datain = reg_copy->get_input_term_by_type(DB_REGIN, 0);
                if (!datain) datain = new_iterm(reg_copy, DB_REGIN);
                CDB_ATOM_OTERM* regout = reg_copy->get_output_term_by_type(DB_REG_OUT, 0);
                if (!datain || !regout) {
                    RUVE_INTERNAL_ERROR(!datain ? "first_datain" : "first_regout");
                    return 0;
                }
                m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(datain, CDB_NET_ITERM::CONNECT_OPEN);
                drive(tap, datain);
                // Bit 0 of the first copy is stored as its complement, so that this copy starts at
                // 1. Together with bit 1 of the counter, the start values are then 2 for the read
                // address, 1 for the first copy and 0 for the second, which is the write address.
                if (j == 0 && copy == 0) insert_inverter(datain);
                // Undoes the complement behind the first copy. This has to wait until the second
                // copy is connected, because the inverter takes over the readers that exist at
                // that moment.
                if (j == 0 && copy == 1 && previous_copy)
                    insert_inverter(previous_copy->get_output_term_by_type(DB_REG_OUT, 0));
                tap = regout;
                previous_copy = reg_copy;
            }
        }
        // With offset 0 no copies are made, and both ports read the same taps.
        write_taps[(size_t)j] = tap;
    }

    // Address rewiring of every RAM of the set.
    for (CDB_ATOM_NODE* ram : working_set) {
        if (!ram->is_ram()) continue;
        for (int p = 0; p < 2; ++p) {
            const std::vector<CDB_ATOM_OTERM*>& taps = p == 0 ? write_taps : read_taps;
            for (CDB_ATOM_ITERM* iterm : terms_of(ram, p == 0 ? DB_RAM_ADDRESS_A : DB_RAM_ADDRESS_B)) {
                // Address bits above the counter's width are not driven by it and keep the tie
                // they have.
                if (iterm->get_unordered_index() >= taps.size()) continue;
                m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
                drive(taps[iterm->get_unordered_index()], iterm);
            }
        }
    }

    // The clear counter starts from a value that fits the new length.
    const int toggles = (target - 1) ^ (length - 2);
    const int s = (int)clear_registers.size();
    for (int b = 0; b < s && b < 31; ++b) {
        if (!((toggles >> b) & 1)) continue;
        // The list has the highest bit first, so bit b sits b places before its end. With 3
        // registers, bit 0 is entry 2.
        CDB_ATOM_NODE* clear_reg = clear_registers[(size_t)(s - b - 1)];
        RUVE_DEBUG.msg(100, "toggling clear[%d] = %d", s - b - 1, clear_reg->get_id());
        CDB_ATOM_ITERM* datain = clear_reg->get_input_term_by_type(DB_REGIN, 0);
        if (!datain || !datain->get_source()) {
            RUVE_INTERNAL_ERROR("the_iterm && the_iterm->get_source()");
            continue;
        }
        // An inverter before the register and one behind it leave the counting as it was, but the
        // register's start value of 0 now reads as 1. This moves the start of the clear counter
        // without touching its logic.
        CDB_ATOM_OTERM* before = insert_inverter(datain);
        CDB_ATOM_OTERM* after = insert_inverter(clear_reg->get_output_term_by_type(DB_REG_OUT, 0));
        if (before) working_set.insert(before->get_my_node());
        if (after) working_set.insert(after->get_my_node());
    }

    // The stage taken out becomes real registers next to every RAM.
    std::vector<CDB_ATOM_NODE*> rams;
    for (CDB_ATOM_NODE* node : working_set)
        if (node->is_ram()) rams.push_back(node);
    for (CDB_ATOM_NODE* ram : rams) {
        if (on_output) {
            for (CDB_ATOM_OTERM* out : outputs_of(ram, DB_RAM_DATA_OUT_B)) {
                for (int k = 0; k < c; ++k) {
                    CDB_ATOM_NODE* new_reg = create_new_register_node(loc_node, reg);
                    CDB_ATOM_OTERM* regout = new_reg ? new_reg->get_output_term_by_type(DB_REG_OUT, 0) : nullptr;
                    CDB_ATOM_ITERM* datain = new_reg ? new_reg->get_input_term_by_type(DB_REGIN, 0) : nullptr;
                    if (!regout || !datain) return 0;
                    // The readers must move before the register is connected to the RAM output; in
                    // the other order the register's own input would move along and the register
                    // would feed itself. With a larger c, each new register goes between the RAM
                    // and the one added before it.
                    m_net_util->use_m_fsyn_cdb_interface_adopt_fanouts(regout, out, false);
                    drive(out, datain);
                }
            }
        } else {
            for (CDB_ATOM_ITERM* in : terms_of(ram, DB_RAM_DATA_IN_A)) {
                for (int k = 0; k < c; ++k) {
                    CDB_ATOM_NODE* new_reg = create_new_register_node(loc_node, reg);
                    CDB_ATOM_OTERM* regout = new_reg ? new_reg->get_output_term_by_type(DB_REG_OUT, 0) : nullptr;
                    CDB_ATOM_ITERM* datain = new_reg ? new_reg->get_input_term_by_type(DB_REGIN, 0) : nullptr;
                    if (!regout || !datain) return 0;
                    if (CDB_ATOM_OTERM* driver = in->get_source()) drive(driver, datain);
                    // The inversion goes along to the register's data input and is taken off the
                    // RAM's, so it is applied once, however many registers are added.
                    if (in->is_inverted()) {
                        m_fsyn_cdb_interface->fsyn_set_invert(datain);
                        m_fsyn_cdb_interface->fsyn_clear_invert(in);
                    }
                    m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(in, CDB_NET_ITERM::CONNECT_OPEN);
                    drive(regout, in);
                }
            }
        }
    }
    RUVE_DEBUG.msg(100, "reduction: %sok\n\n", "");
    // Must follow all rewiring, since it decides from the present connections what is still
    // needed. It also finds the inverters that were not entered in the working set by hand.
    reduce_working_set(working_set);
    return length - c;
}

// Replaces each RAM by a chain of registers with the same delay and hands the RAM's readers to the
// last one. Length 4 with offset 2 and no output register needs 4 - 2 + 1 = 3 stages; with an
// output register it needs 4.
void RUVE_SHIFT_REG_MANAGER::convert_fully(RUVE_SR_NODE_SET& working_set, int length, int offset,
                                           const RUVE_CANONICAL_REGISTER& reg) {
    RUVE_DEBUG.msg(100, "converting fully to shift register");
    std::vector<CDB_ATOM_NODE*> rams;
    for (CDB_ATOM_NODE* node : working_set)
        if (node->is_ram()) rams.push_back(node);
    for (CDB_ATOM_NODE* ram : rams) {
        CDB_ATOM_ITERM* d = ram->get_input_term_by_type(DB_RAM_DATA_IN_A, 0);
        CDB_ATOM_OTERM* o = ram->get_output_term_by_type(DB_RAM_DATA_OUT_B, 0);
        if (!d || !o) continue;
        // The chain is as long as the RAM's delay: port B reads the word
        // port A wrote length - offset edges earlier, shows it the cycle
        // after the edge, and its output register adds one more.
        const int stages = length - offset + 1 +
                           (CUT_RAM_UTIL::ram_mode_is(ram, CDB_RAM_PORT_B, CDB_RAM_FLAG_REGISTERED_OUTPUT) ? 1 : 0);
        // The data source and its inversion are noted before anything is connected, and apply to
        // the first register of the chain alone.
        CDB_ATOM_OTERM* source = d->get_source();
        const bool inverted = d->is_inverted();
        CDB_ATOM_NODE* r = create_new_register_node(ram, reg);
        CDB_ATOM_OTERM* regout = r ? r->get_output_term_by_type(DB_REG_OUT, 0) : nullptr;
        CDB_ATOM_ITERM* datain = r ? r->get_input_term_by_type(DB_REGIN, 0) : nullptr;
        if (!regout || !datain) return;
        m_net_util->use_m_fsyn_cdb_interface_adopt_fanouts(regout, o, false);
        if (source) {
            drive(source, datain);
            if (inverted) m_fsyn_cdb_interface->fsyn_set_invert(datain);
        } else if (inverted) {
            // A data input tied with the invert flag set puts a 0 on the wire and without it a 1,
            // the same reading the simulation uses; the first register gets the equal tie.
            m_fsyn_cdb_interface->fsyn_set_logical_gnd(datain);
        } else {
            m_fsyn_cdb_interface->fsyn_set_logical_vcc(datain);
        }
        CDB_ATOM_NODE* previous = r;
        for (int i = 1; i < stages; ++i) {
            CDB_ATOM_NODE* next = create_new_register_node(ram, reg);
            CDB_ATOM_OTERM* next_out = next ? next->get_output_term_by_type(DB_REG_OUT, 0) : nullptr;
            CDB_ATOM_ITERM* next_in = next ? next->get_input_term_by_type(DB_REGIN, 0) : nullptr;
            CDB_ATOM_OTERM* previous_out = previous->get_output_term_by_type(DB_REG_OUT, 0);
            if (!next_out || !next_in || !previous_out) {
                if (!previous_out) RUVE_INTERNAL_ERROR("previous_reg_out");
                return;
            }
            // Each new register first takes over the readers of the one before and is then driven
            // by it. The outside readers thus move along to the end of the chain, and the order
            // keeps the register from reading itself.
            m_net_util->use_m_fsyn_cdb_interface_adopt_fanouts(next_out, previous_out, false);
            drive(previous_out, next_in);
            previous = next;
        }
    }
}

// Returns the term the node already has and creates one just when it is missing, so callers can
// ask for the same port repeatedly without making duplicates.
CDB_ATOM_ITERM* RUVE_SHIFT_REG_MANAGER::new_iterm(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    if (!node) return nullptr;
    if (CDB_ATOM_ITERM* existing = node->get_input_term_by_type(port, 0)) return existing;
    return m_net_util->create_iterm(node, port);
}

// Does nothing when either end is null, so results of new_iterm and get_output_term_by_type can be
// passed on unchecked. A caller that depends on the connection has to test them first.
void RUVE_SHIFT_REG_MANAGER::drive(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* sink) {
    if (!source || !sink) return;
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(source, sink);
}

void RUVE_SHIFT_REG_MANAGER::set_lutmask(CDB_ATOM_NODE* node, int inputs, unsigned long long value) {
    m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(node, CDB_LUTMASK(inputs, value), false);
}

// The last step in creating an atom: it gets the x and y of the reference, with the finer position
// left at -1, and is then reported to the API. The location is set first, so the atom already has
// one when it is inserted.
void RUVE_SHIFT_REG_MANAGER::place_and_announce(CDB_ATOM_NODE* node, CDB_ATOM_NODE* reference) {
    RUVE_CHIP_MAP* chip_map = m_fsyn_api->get_fsyn_chip_map();
    RUVE_LOC location{RUVE_OPEN, RUVE_OPEN, RUVE_OPEN, RUVE_OPEN};
    if (chip_map) chip_map->get_node_location(reference->get_id(), &location);
    // Without a chip map the location keeps its RUVE_OPEN values, so the branch that uses chip_map
    // is not taken.
    if (location.x_loc != RUVE_OPEN && location.y_loc != RUVE_OPEN)
        chip_map->set_node_location(node->get_id(), RUVE_LOC{location.x_loc, location.y_loc, -1, -1});
    else
        RUVE_INTERNAL_ERROR("x_loc != RUVE_OPEN && y_loc != RUVE_OPEN");
    m_fsyn_api->insert_atom(node, reference, NEW_ATOM_ACTION, NO_OUTPUT_PORT, true, nullptr);
}

// Creates a LUT cell with all four kinds of output, named after the reference and placed with it.
// The caller still has to set the mask, connect the inputs and enter the cell in the working set.
// Null when there is no expert, factory or base name.
CDB_ATOM_NODE* RUVE_SHIFT_REG_MANAGER::create_new_node(CDB_ATOM_NODE* reference) {
    if (!reference) {
        RUVE_INTERNAL_ERROR("node");
        return nullptr;
    }
    RUVE_EXPERT* expert = m_fsyn_api->get_fsyn_expert();
    RUVE_NODE_FACTORY* factory = expert ? expert->get_active_node_factory() : nullptr;
    HDB_INSTANCE_NAME* base = reference->get_instance_name();
    CDB_ATOM_NODE* cell = factory && base ? factory->create_comb_node(MEM_MANAGER::get_default_segment(),
                                                                      m_net_util->create_instance_name(base, "_shred"))
                                          : nullptr;
    if (!cell) {
        RUVE_INTERNAL_ERROR("new_node");
        return nullptr;
    }
    static const std::pair<DB_OUTPUT_PORT_TYPE, const char*> outputs[] = {
        {DB_COMB_OUT, "_shred"}, {DB_SUM_OUT, "_shred_sum"}, {DB_CARRY_OUT, "_shred_carry"},
        {DB_SHARE_OUT, "_shred_share"}};
    // Adds the outputs the factory did not make. The incrementer looks for sum and carry, the
    // other cells for the combinational output, all by type.
    for (const auto& output : outputs)
        if (!cell->get_output_term_by_type(output.first, 0))
            m_fsyn_cdb_interface->fsyn_create_new_oterm(MEM_MANAGER::get_default_segment(), nullptr, cell,
                                                        output.first,
                                                        m_net_util->create_instance_name(base, output.second));
    place_and_announce(cell, reference);
    return cell;
}

// Creates a plain delay register for the data path with the clock and clear that verify found in
// the set, so that it steps together with the RAM. The caller connects its data input and output.
CDB_ATOM_NODE* RUVE_SHIFT_REG_MANAGER::create_new_register_node(CDB_ATOM_NODE* reference,
                                                                const RUVE_CANONICAL_REGISTER& reg) {
    if (!reference) {
        RUVE_INTERNAL_ERROR("node");
        return nullptr;
    }
    RUVE_EXPERT* expert = m_fsyn_api->get_fsyn_expert();
    RUVE_NODE_FACTORY* factory = expert ? expert->get_active_node_factory() : nullptr;
    HDB_INSTANCE_NAME* base = reference->get_instance_name();
    HDB_INSTANCE_NAME* name = base ? m_net_util->create_instance_name(base, "_shred") : nullptr;
    CDB_ATOM_NODE* node = factory && name ? factory->create_ff_node(MEM_MANAGER::get_default_segment(), name) : nullptr;
    if (!node) {
        RUVE_INTERNAL_ERROR("new_node");
        return nullptr;
    }
    // The simulation also starts its registers at 0.
    node->set_power_up(CDB_POWER_UP_LOW);
    CDB_ATOM_OTERM* regout = node->get_output_term_by_type(DB_REG_OUT, 0);
    if (!regout)
        regout = m_fsyn_cdb_interface->fsyn_create_new_oterm(MEM_MANAGER::get_default_segment(), nullptr, node,
                                                             DB_REG_OUT, name);
    if (!regout) RUVE_INTERNAL_ERROR("regout");
    CDB_ATOM_ITERM* clock = new_iterm(node, DB_CLOCK);
    CDB_ATOM_ITERM* clear = new_iterm(node, DB_CLEAR);
    CDB_ATOM_ITERM* datain = new_iterm(node, DB_REGIN);
    if (!datain) RUVE_INTERNAL_ERROR("datain");
    const std::pair<CDB_ATOM_ITERM*, const RUVE_CANONICAL_SIGNAL*> controls[] = {{clock, &reg.m_clock},
                                                                                {clear, &reg.m_clear}};
    for (const auto& control : controls) {
        CDB_ATOM_ITERM* iterm = control.first;
        const RUVE_CANONICAL_SIGNAL& signal = *control.second;
        if (!iterm) continue;
        // Without a source nothing is connected: a set whose clears are all tied off or absent
        // gives registers without a driven clear.
        if (signal.m_source) drive(signal.m_source, iterm);
        if (signal.m_inverted && signal.m_source) m_fsyn_cdb_interface->fsyn_set_invert(iterm);
        // The global type is copied because same_signal compares it; a new register with another
        // type would count as incompatible in a later check.
        if (iterm->get_global_type() != signal.m_global_type)
            m_fsyn_cdb_interface->fsyn_set_global(iterm, CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM(signal.m_global_type));
    }
    place_and_announce(node, reference);
    return node;
}

CDB_ATOM_NODE* RUVE_SHIFT_REG_MANAGER::duplicate_oterm(CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port,
                                                       bool copy_timing) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return nullptr;
    }
    // The API makes the copy; placing and reporting it is done here, as for the atoms this class
    // creates itself.
    CDB_ATOM_NODE* copy = m_fsyn_api->duplicate_oterm(node, port, copy_timing);
    if (copy) place_and_announce(copy, node);
    return copy;
}

// Makes the cell and its mask but connects nothing: the two insert_inverter overloads differ in
// which readers they give to it.
CDB_ATOM_OTERM* RUVE_SHIFT_REG_MANAGER::new_inverter(CDB_ATOM_NODE* reference) {
    CDB_ATOM_NODE* cell = create_new_node(reference);
    CDB_ATOM_OTERM* combout = cell ? cell->get_output_term_by_type(DB_COMB_OUT, 0) : nullptr;
    if (!combout) {
        RUVE_INTERNAL_ERROR("combout");
        return nullptr;
    }
    set_lutmask(cell, 1, INVERTER_MASK);
    return combout;
}

// Puts an inverter behind an output, so that all its present readers get the complement. Returns
// the inverter's output, which callers use as the new tap; readers connected to the old output
// later still get the value without inversion.
CDB_ATOM_OTERM* RUVE_SHIFT_REG_MANAGER::insert_inverter(CDB_ATOM_OTERM* oterm) {
    if (!oterm) {
        RUVE_INTERNAL_ERROR("the_oterm");
        return nullptr;
    }
    CDB_ATOM_OTERM* combout = new_inverter(oterm->get_my_node());
    if (!combout) return nullptr;
    // The readers move before the inverter's own input is connected; otherwise that input would be
    // moved too, and the inverter would drive itself.
    m_net_util->use_m_fsyn_cdb_interface_adopt_fanouts(combout, oterm, false);
    drive(oterm, new_iterm(combout->get_my_node(), DB_DATA_A));
    return combout;
}

// Puts an inverter in front of one input. Other readers of the same source are not affected,
// unlike in the overload for outputs.
CDB_ATOM_OTERM* RUVE_SHIFT_REG_MANAGER::insert_inverter(CDB_ATOM_ITERM* iterm) {
    if (!iterm || !iterm->get_source()) {
        RUVE_INTERNAL_ERROR("the_iterm && the_iterm->get_source()");
        return nullptr;
    }
    CDB_ATOM_OTERM* combout = new_inverter(iterm->get_my_node());
    if (!combout) return nullptr;
    // The source has to be read before the input is disconnected, which leaves it without one.
    drive(iterm->get_source(), new_iterm(combout->get_my_node(), DB_DATA_A));
    m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
    drive(combout, iterm);
    return combout;
}

// Deletes the atoms that rewrites have queued and forgets all groups. Each id is looked up again,
// so an atom that is already gone is skipped.
bool RUVE_SHIFT_REG_MANAGER::cleanup() {
    for (int id : m_nodes_to_remove)
        if (CDB_ATOM_NODE* node = m_fsyn_api ? m_fsyn_api->get_atom_from_int_id(id) : nullptr)
            m_fsyn_api->delete_atom(node);
    m_nodes_to_remove.clear();
    // After this no RAM counts as part of a shift register until initialize has scanned the
    // netlist again.
    m_shift_register_ids.clear();
    m_uf_parent.clear();
    m_uf_rank.clear();
    m_node_sets.clear();
    m_verified_ids.clear();
    return true;
}

// Shortens every group that verifies by one stage and measures the result again. Returns how many
// groups went into the rewrite.
int RUVE_SHIFT_REG_MANAGER::test() {
    if (!m_initialized) RUVE_INTERNAL_ERROR("m_initialized");
    int rewrites = 0;
    // Works on a copy of the ids, so the loop does not depend on the member staying unchanged
    // during the rewrites.
    const std::set<int> ids = m_shift_register_ids;
    for (int id : ids) {
        RUVE_SR_NODE_SET working_set = get_working_set(id);
        RUVE_DEBUG.msg(100, "\nSUPPORT SET %d", id);
        for (CDB_ATOM_NODE* node : working_set)
            RUVE_DEBUG.msg(100, "  %d (%s)", node->get_id(), m_net_util->get_name(node).c_str());
        // An id that was listed and later joined to another group owns no atoms any more; its RAMs
        // are handled under the other id.
        if (working_set.empty()) continue;
        RUVE_SHIFT_REG_SIMULATION simulation(m_net_util);
        RUVE_CANONICAL_REGISTER reg;
        const int length = verify_candidate(working_set, simulation, reg);
        RUVE_DEBUG.msg(100, "shift register length = %d", length);
        if (length <= 0) continue;
        // The registers go on the data input side of the RAM here.
        const int x = reduce_shift_register(working_set, simulation, reg, 1, false);
        RUVE_DEBUG.msg(100, "reduction to %d", x);
        // Counted before the result is looked at, so a RAM replaced by registers completely, for
        // which the rewrite returns 0, is included.
        ++rewrites;
        if (x == 0) continue;
        RUVE_SHIFT_REG_SIMULATION new_simulation(m_net_util);
        RUVE_CANONICAL_REGISTER new_reg;
        const int new_length = is_shift_register(working_set, new_simulation, new_reg);
        RUVE_DEBUG.msg(100, "new shift register length = %d", new_length);
        if (x != new_length) RUVE_INTERNAL_ERROR("length == x");
    }
    return rewrites;
}
