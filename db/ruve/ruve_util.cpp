/*
 * Runs optional self-tests that edit a netlist on purpose: they scramble latches built from LUTs,
 * cross LUT inputs to change the logic, replace a don't-touch node by a copy, log the latches or
 * dump estimated delays. The constructor reads the parameters that switch the tests on, do_iter
 * runs the chosen ones, and the destructor prints the latch coverage counts. A latch is scrambled
 * by random moves, and a move that rewires it must keep four things in step: the input
 * connections, the 64-bit LUT mask, the latch info's port roles and a table of six input paths.
 * Polarity and dominance of clear and preset are not stored here but derived again from the mask
 * whenever a step needs them.
 */
#include "db/ruve/ruve_util.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_log.h"
#include "db/ruve/ruve_msgs.h"
#include "db/ruve/ruve_parameter_keys.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cut/cut.h"
#include "suite/dev/dev.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"
#include "suite/vtl/vtl_support.h"

namespace {

const char* const k_enable_mode_check =
    "enable_mode == CDB_LATCH_ENABLE_MODE_NON_INVERTED || enable_mode == CDB_LATCH_ENABLE_MODE_INVERTED";

// The modification kind whose protection the don't-touch violation breaks.
const e_AMM_ATOM_MOD_OPS k_dont_touch_op = 34;

// ---- Latch masks: 64 assignments of the six LUT inputs, the bit of port p
// in assignment i being bit (p - DB_DATA_A) of i. ----

bool has_port(DB_INPUT_PORT_TYPE port) { return port != DB_MAX_INPUT_PORT_TYPE; }

// Gives a bit of the assignment index i, not of the LUT mask: the port at DB_DATA_A + 3 gives 8,
// which is set in assignments 8 to 15, 24 to 31 and so on. The port must lie in DB_DATA_A to
// DB_DATA_F, as a lower one would make the shift negative; callers check with is_lut_port.
uint64_t port_bit(DB_INPUT_PORT_TYPE port) { return uint64_t(1) << (int(port) - int(DB_DATA_A)); }

bool is_lut_port(DB_INPUT_PORT_TYPE port) { return port >= DB_DATA_A && port <= DB_DATA_F; }

// The index must stay below 64, as a wider shift of a 64-bit value is undefined.
bool output_bit(uint64_t mask, uint64_t i) { return ((mask >> i) & 1) != 0; }

void set_output_bit(uint64_t& mask, uint64_t i, bool value) {
    if (value)
        mask |= uint64_t(1) << i;
    else
        mask &= ~(uint64_t(1) << i);
}

// Whether the control on `port` is at its active level in assignment i.
bool is_active(uint64_t i, DB_INPUT_PORT_TYPE port, bool active_low) {
    // The result is about the control's level alone; whether that control decides the output
    // depends on dominance, which the callers handle.
    const bool bit = (i & port_bit(port)) != 0;
    return active_low ? !bit : bit;
}

// Assignment i with the control on `port` at its inactive level.
uint64_t with_inactive(uint64_t i, DB_INPUT_PORT_TYPE port, bool active_low) {
    // For an active-low control the inactive level is 1, so its bit is set: on the port at
    // DB_DATA_A + 1, assignment 5 becomes 7. Active high, assignment 7 becomes 5.
    return active_low ? (i | port_bit(port)) : (i & ~port_bit(port));
}

// Whether every assignment whose bit of `port` equals `bit` gives `value`.
bool forces(uint64_t mask, DB_INPUT_PORT_TYPE port, bool bit, bool value) {
    // Half of the assignments, 32, are compared with the value. A constant mask passes for both
    // levels of a port, so a caller asking about each level can get true twice.
    for (uint64_t i = 0; i < 64; ++i)
        if (((i & port_bit(port)) != 0) == bit && output_bit(mask, i) != value) return false;
    return true;
}

// Whether the mask depends on the input of `port`.
bool depends_on(uint64_t mask, DB_INPUT_PORT_TYPE port) {
    // Compares the 32 pairs of assignments that differ in this port alone. The mask
    // 0xAAAAAAAAAAAAAAAA outputs bit 0 of i, so it depends on DB_DATA_A and on no other port.
    for (uint64_t i = 0; i < 64; ++i)
        if (!(i & port_bit(port)) && output_bit(mask, i) != output_bit(mask, i | port_bit(port))) return true;
    return false;
}

// Connected without a source: a constant.
bool is_tied(const CDB_ATOM_ITERM* iterm) { return iterm->is_connected() && !iterm->get_source(); }

// Whether the latch's enable input is a signal: the port is given, its term
// exists and is not tied to a constant.
bool has_live_enable(CDB_ATOM_NODE* node, const CDB_ATOM_LATCH_INFO* info) {
    // A term that exists but is unconnected passes as well, since is_tied requires a connection.
    if (!has_port(info->get_enable_port())) return false;
    CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(info->get_enable_port());
    return iterm && !is_tied(iterm);
}

// The enable mode, an unknown one reported and read as active high.
CDB_LATCH_ENABLE_MODE_ENUM checked_enable_mode(const CDB_ATOM_LATCH_INFO* info) {
    const CDB_LATCH_ENABLE_MODE_ENUM mode = info->get_enable_mode();
    if (mode == CDB_LATCH_ENABLE_MODE_NORMAL || mode == CDB_LATCH_ENABLE_MODE_INVERTED) return mode;
    RUVE_INTERNAL_ERROR(k_enable_mode_check);
    return CDB_LATCH_ENABLE_MODE_NORMAL;
}

// The path entry of a LUT input port, null when the vector has none.
RUVE_LATCH_INPUT_PATH_INFO* path_entry(std::vector<RUVE_LATCH_INPUT_PATH_INFO>& paths, DB_INPUT_PORT_TYPE port) {
    // Relies on slot k holding the port DB_DATA_A + k. scramble_latch builds the vector that way
    // and the input swap restores it after exchanging entries.
    if (!is_lut_port(port)) return nullptr;
    const size_t k = size_t(int(port) - int(DB_DATA_A));
    return k < paths.size() ? &paths[k] : nullptr;
}

void clear_path_entry(std::vector<RUVE_LATCH_INPUT_PATH_INFO>& paths, DB_INPUT_PORT_TYPE port) {
    // The port and the flags stay: the port belongs to the slot, and the flags are looked after by
    // disconnect_latch_input.
    if (RUVE_LATCH_INPUT_PATH_INFO* entry = path_entry(paths, port)) {
        entry->source = nullptr;
        entry->is_vcc = false;
        entry->is_gnd = false;
    }
}

// Posts a warning of the harness and frees it (the factories allocate with
// the tracked allocator).
void post_warning(MSG_W* warning) {
    if (!warning) return;
    warning->post();
    mem_delete_wrapper(warning);
}

// The latch-type index bits and their labels.
constexpr int k_type_enable = 1;
// A "high" bit is set together with its presence bit, so presence without it means active low. An
// active-high enable with an active-low clear and no preset gives 1 + 2 + 4 = 7; all seven bits
// together give 127.
constexpr int k_type_enable_high = 2;
constexpr int k_type_clear = 4;
constexpr int k_type_clear_high = 8;
constexpr int k_type_preset = 16;
constexpr int k_type_preset_high = 32;
constexpr int k_type_clear_dominant = 64;

}  // namespace

// ---------------------------------------------------------------------------
// Construction, parameters and destruction
// ---------------------------------------------------------------------------

// The key table's defaults of UTIL's keys (reads without parameters).
static RUVE_PARAMETER_READER util_key_defaults() { return RUVE_PARAMETER_READER("UTIL", nullptr); }

// The members start from the key table's defaults, and read_parameters then replaces those that
// were given. A missing net utility or interface is reported without stopping, so methods have to
// test the pointers before using them. The coverage array stays null unless read_parameters finds
// the latch test switched on.
RUVE_UTIL::RUVE_UTIL(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_ALGORITHM_BASE(api, parameters),
      m_dump_timing(false),
      m_kill(false),
      m_reg_test_latch_leg(false),
      m_reg_test_mig_latch(false),
      m_rand_seed(util_key_defaults().integer("RAND_SEED")),
      m_num_nodes_to_break(util_key_defaults().integer("BREAK")),
      m_break_dont_touch(false),
      m_llt_rand_num_moves(util_key_defaults().flag("LLT_RAND_NUM_MOVES")),
      m_llt_num_moves(util_key_defaults().integer("LLT_NUM_MOVES")),
      m_llt_prob_port_swap(float(util_key_defaults().real("LLT_PROB_PORT_SWAP"))),
      m_llt_prob_clr_remove(float(util_key_defaults().real("LLT_PROB_CLR_REMOVE"))),
      m_llt_prob_prs_remove(float(util_key_defaults().real("LLT_PROB_PRS_REMOVE"))),
      m_llt_prob_data_en_remove(float(util_key_defaults().real("LLT_PROB_DATA_EN_REMOVE"))),
      m_llt_prob_dom_switch(float(util_key_defaults().real("LLT_PROB_DOM_SWITCH"))),
      m_llt_latch_types_covered(nullptr),
      m_net_util(nullptr),
      m_cdb_interface(nullptr) {
    RUVE_DEBUG.msg(100, "RUVE_UTIL Created.");
    m_net_util = api ? api->m_fsyn_net_util : nullptr;
    if (!m_net_util) RUVE_INTERNAL_ERROR("m_net_util");
    m_cdb_interface = api ? api->m_fsyn_cdb_interface : nullptr;
    if (!m_cdb_interface) RUVE_INTERNAL_ERROR("m_cdb_interface");
    read_parameters();
}

// The counts are printed before the array is freed. The flag guards both, as it also decides
// whether the array was allocated.
RUVE_UTIL::~RUVE_UTIL() {
    if (m_reg_test_latch_leg) {
        output_latch_types_covered();
        delete[] m_llt_latch_types_covered;
        m_llt_latch_types_covered = nullptr;
    }
    RUVE_DEBUG.msg(100, "RUVE_UTIL Destroyed");
    // Raised last, so the coverage output and the release of the array come before the requested
    // error.
    if (m_kill) RUVE_INTERNAL_ERROR("RUVE_UTIL is KILLING Veltrane... right...  NOW ! ! ! ! ");
}

void RUVE_UTIL::read_parameters() {
    // A key is given when its value is not empty: a flag is then on whatever
    // the value (0 included), integers read base 10, probabilities in single
    // precision.
    const RUVE_PARAMETER_READER keys("UTIL", m_parameters);
    // Returns the raw text through value as well, which CHECK_PROJECT needs; the flag keys use the
    // result alone.
    auto given = [&keys](const char* key, std::string* value) {
        *value = keys.raw(key);
        return !value->empty();
    };
    std::string value;

    if (given("CHECK_PROJECT", &value)) {
        const std::string project = m_api ? m_api->get_project_name() : std::string();
        RUVE_DEBUG.msg(100, "Project name: %s", project.c_str());
        RUVE_DEBUG.msg(100, "Required name: %s", value.c_str());
        // The comparison ignores case, and a mismatch posts an error but lets the remaining
        // parameters be read. Without an API the project name is empty and so differs from the
        // required one.
        if (!VTL_CASE_INSENSITIVE_STL_STRING_OPS::equal(project, value)) {
            std::unique_ptr<MSG_E> message(MSG_RUVE::E::FSYN_INVALID_OPTIMIZATION_SIGNATURE_CIRCUIT_MATCH());
            if (message) message->post();
        }
    }
    if (given("DUMP_TIMING", &value)) {
        m_dump_timing = true;
        RUVE_DEBUG.msg(1, "FSYN UTIL running in DUMP TIMING mode");
    }
    if (given("KILL", &value)) {
        m_kill = true;
        RUVE_DEBUG.msg(1, "FSYN UTIL will KILL itself at the end");
    }
    if (given("REG_TEST_LATCH_LEG", &value)) {
        m_reg_test_latch_leg = true;
        RUVE_DEBUG.msg(1, "FSYN UTIL run the REG_TEST LATCH LEGALIZER routine");
    }
    keys.read("RAND_SEED", &m_rand_seed);
    RUVE_DEBUG.msg(1, "FSYN UTIL setting RAND SEED to: %d ", m_rand_seed);
    if (given("REG_TEST_MIG_LATCH", &value)) {
        m_reg_test_mig_latch = true;
        RUVE_DEBUG.msg(1, "FSYN UTIL run the REG_TEST MIGRATE ALL LATCHES routine");
    }

    // These keys are read just for the latch test, so REG_TEST_LATCH_LEG has to be read earlier.
    if (m_reg_test_latch_leg) {
        keys.read("LLT_RAND_NUM_MOVES", &m_llt_rand_num_moves);
        RUVE_DEBUG.msg(1, "FSYN UTIL LLT: %s using random number of moves", m_llt_rand_num_moves ? "is" : "is not");
        // Kept as given, zero and negative counts included: a latch then gets no move.
        keys.read("LLT_NUM_MOVES", &m_llt_num_moves);
        RUVE_DEBUG.msg(1, "FSYN UTIL LLT: %d moves per latch", m_llt_num_moves);
        // Zeroing comes before the single probabilities are read, so one that is given still takes
        // effect: with LLT_PROB_PORT_SWAP at 0.5 and no other probability given, swaps are the one
        // move left.
        if (keys.flag("LLT_DEFAULT_NO_OPS")) {
            m_llt_prob_port_swap = 0.0f;
            m_llt_prob_clr_remove = 0.0f;
            m_llt_prob_prs_remove = 0.0f;
            m_llt_prob_data_en_remove = 0.0f;
            m_llt_prob_dom_switch = 0.0f;
        }
        keys.read("LLT_PROB_PORT_SWAP", &m_llt_prob_port_swap);
        RUVE_DEBUG.msg(1, "FSYN UTIL LLT: probability of port swap = %0.3f", double(m_llt_prob_port_swap));
        keys.read("LLT_PROB_CLR_REMOVE", &m_llt_prob_clr_remove);
        RUVE_DEBUG.msg(1, "FSYN UTIL LLT: probablity of clr remove = %0.3f", double(m_llt_prob_clr_remove));
        keys.read("LLT_PROB_PRS_REMOVE", &m_llt_prob_prs_remove);
        RUVE_DEBUG.msg(1, "FSYN UTIL LLT: probability of prs remove = %0.3f", double(m_llt_prob_prs_remove));
        keys.read("LLT_PROB_DATA_EN_REMOVE", &m_llt_prob_data_en_remove);
        RUVE_DEBUG.msg(1, "FSYN UTIL LLT: probability of data enable remove = %0.3f",
                       double(m_llt_prob_data_en_remove));
        keys.read("LLT_PROB_DOM_SWITCH", &m_llt_prob_dom_switch);
        RUVE_DEBUG.msg(1, "FSYN UTIL LLT: probability of dominance switch = %0.3f", double(m_llt_prob_dom_switch));
        // The trailing parentheses zero the counters. The index is the bit pattern built in
        // log_latch_type_covered, and the destructor frees the array.
        m_llt_latch_types_covered = new int[LLT_LATCH_TYPE_ARRAY_SIZE]();
    }

    // This number is a remaining budget, not a fixed setting: break_circuit counts it down as it
    // works.
    if (keys.read("BREAK", &m_num_nodes_to_break)) {
        RUVE_DEBUG.msg(1, "RUVE_UTIL will attempt to break the functionality of %d nodes in this circuit.",
                       m_num_nodes_to_break);
    }
    if (given("BREAK_DONT_TOUCH", &value)) {
        m_break_dont_touch = true;
        RUVE_DEBUG.msg(1, "FSYN UTIL will attempt to break some dont touch rules.");
    }
}

// Gives the move budget for one latch. In random mode the configured number is an excluded upper
// bound: 5 yields 0 to 4, and 1 yields 0, so a latch may be left unmoved.
int RUVE_UTIL::llt_moves_for_next_latch() {
    // At most zero moves draws nothing (a modulo by it would divide by zero).
    if (m_llt_num_moves <= 0) return 0;
    if (!m_llt_rand_num_moves) return m_llt_num_moves;
    if (!m_api) {
        RUVE_INTERNAL_ERROR("m_api");
        return 0;
    }
    return int(m_api->random_int() % uint64_t(m_llt_num_moves));
}

// ---------------------------------------------------------------------------
// The iteration and the latch scrambling test
// ---------------------------------------------------------------------------

int RUVE_UTIL::do_iter() {
    // Counts latches and nodes handled, not single moves. The migration test adds every latch it
    // visits although it edits none, and the delay dump adds nothing.
    int count = 0;
    if (m_dump_timing) {
        if (m_timing)
            m_timing->dump_estimated_delay_from_tdb();
        else
            RUVE_INTERNAL_ERROR("m_timing");
    }
    if (m_reg_test_latch_leg) count += reg_test_latch_legalizer();
    if (m_reg_test_mig_latch) count += reg_test_migrate_all_latches();
    // The budget lives in a member, so nodes that one call could not break are tried again by the
    // next, and once it reaches zero this test stops running.
    if (m_num_nodes_to_break > 0) count += break_circuit();
    if (m_break_dont_touch && recreate_dont_touch_node()) count += 1;
    return count;
}

// The result lies in 0 to 1 with both ends possible, because the largest integers round up to 2^64
// as floats. A probability of 0 therefore never fires, as no draw is below it. Needs m_api, which
// scramble_latch tests first.
float RUVE_UTIL::draw_uniform() {
    // One rounding: the integer to float, then an exact scaling by 2^-64.
    return std::ldexp(float(m_api->random_int()), -64);
}

// Yields 0 to n - 1. The caller must pass a positive n, since a modulo by zero is undefined.
int RUVE_UTIL::draw_index(int n) { return int(m_api->random_int() % uint64_t(n)); }

// Calls `visit` on every latch of the netlist, in node-list order; false
// (after the report) when there is no netlist.
bool RUVE_UTIL::for_each_latch(const std::function<void(CDB_ATOM_NODE*)>& visit) {
    // The visitor runs while the node list is being walked, so it must not add or delete nodes.
    // Null entries are reported and passed over, and the walk goes on.
    CDB_ATOM_NETLIST* netlist = m_api ? m_api->get_atom_netlist() : nullptr;
    if (!netlist) {
        RUVE_INTERNAL_ERROR("m_atom_netlist");
        return false;
    }
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
        CDB_ATOM_NODE* node = *it;
        if (!node) {
            RUVE_INTERNAL_ERROR("node");
            continue;
        }
        if (cut_get_atom_latch_info(node)) visit(node);
    }
    return true;
}

int RUVE_UTIL::reg_test_latch_legalizer() {
    srand(unsigned(m_rand_seed));
    DEV_MX_INFO* mx_info = m_api ? m_api->get_device_mx_info() : nullptr;
    int count = 0;
    // The scrambling edits inputs and masks only: the node list stays as it is.
    for_each_latch([&](CDB_ATOM_NODE* node) {
        // m_api can be used without a test here: for_each_latch does not visit anything when it is
        // null. The stored and derived ids are both logged before the scramble, so they describe
        // the latch as it was found.
        const int stored = m_api->get_stored_mx_id(node);
        const int derived = m_api->get_mx_id_from_atom_properties(node);
        const std::string name = mx_info ? mx_info->get_cell_name(stored) : std::string();
        RUVE_DEBUG.msg(2, "NODE: %d --- LATCH MX_ID: %d --- NAME: %s --- MX_ID: %d", node->get_id(), stored,
                       name.c_str(), derived);
        // A latch counts once however many moves it got, and also when its budget was zero.
        if (scramble_latch(node)) ++count;
    });
    return count;
}

// Returns false when the node is refused before any edit, and true once the move loop has been
// reached, even if no move was made. The moves share one path table, which has to match the real
// connections after each of them.
bool RUVE_UTIL::scramble_latch(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    CDB_ATOM_LATCH_INFO* latch_info = cut_get_atom_latch_info(node);
    if (!latch_info) {
        RUVE_INTERNAL_ERROR("latch_info && latch_info->is_latch()");
        return false;
    }
    // A failed check is reported and the scramble still goes ahead.
    if (!cut_sanity_check_atom_latch_info(node, false)) RUVE_INTERNAL_ERROR("cut_sanity_check_atom_latch_info( node )");
    if (!m_api || !m_net_util) return false;

    // A slot is made for all six ports, also where the latch has no term, so that slot numbers
    // equal LUT mask input numbers.
    std::vector<RUVE_LATCH_INPUT_PATH_INFO> paths(6);
    for (int k = 0; k < 6; ++k) {
        RUVE_LATCH_INPUT_PATH_INFO& path = paths[size_t(k)];
        path.port = DB_INPUT_PORT_TYPE(DB_DATA_A + k);
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(path.port);
        if (!iterm) continue;
        m_net_util->set_iterm_flags(path.flags, iterm);
        path.is_gnd = iterm->is_gnd();
        path.is_vcc = iterm->is_vcc();
        path.source = iterm->get_source();
    }
    // Recounted on each call, because removals during the loop can take away sources. Constants do
    // not count, as they have no source.
    auto driven_inputs = [&paths]() {
        int driven = 0;
        for (const RUVE_LATCH_INPUT_PATH_INFO& path : paths) driven += path.source != nullptr;
        return driven;
    };
    if (driven_inputs() == 0) {
        // Every move of the test rewires a driven input: a latch of constants
        // and open inputs only has none, and is left as it is.
        post_warning(MSG_RUVE::W::FSYN_UTIL_LATCH_WITHOUT_DRIVEN_INPUT(m_net_util->get_name(node).c_str()));
        return false;
    }

    // Drawn once per latch, so the budget does not change while the loop runs.
    const int n = llt_moves_for_next_latch();
    int moves = 0;
    while (moves < n) {
        const int m = moves;
        // c is the running count within this cycle and m its start. With n = 2, a swap and a clear
        // removal take c from 0 to 2, and nothing further is applied in the cycle.
        int c = m;
        // A swap needs a driven input to pick: a latch without one is not
        // swapped (its cycles still use a move each, so they end).
        if (draw_uniform() < m_llt_prob_port_swap && driven_inputs() > 0) {
            do_latch_input_port_random_swap(node, latch_info, paths);
            check_latch_iterms(node);
            ++c;
        }
        bool remove_clear = false;
        bool remove_preset = false;
        // With the budget spent, the two draws of the other branch are still made and dropped, so
        // the random sequence advances by the same amount either way.
        if (c >= n) {
            draw_uniform();
            draw_uniform();
        } else {
            // A removal that was drawn uses up a move even when the latch has no such control; the
            // removal method then leaves that part alone.
            remove_clear = draw_uniform() < m_llt_prob_clr_remove;
            if (remove_clear) ++c;
            const float u = draw_uniform();
            if (c < n) {
                remove_preset = u < m_llt_prob_prs_remove;
                if (remove_preset) ++c;
            }
        }
        // Called even with both flags false; for a latch with a live enable it then just derives
        // the polarities and runs the sanity check.
        do_latch_clear_preset_removal(node, latch_info, paths, remove_clear, remove_preset);
        check_latch_iterms(node);
        const float data_enable = draw_uniform();
        if (c < n) {
            if (data_enable < m_llt_prob_data_en_remove) {
                do_latch_data_enable_removal(node, latch_info, paths);
                check_latch_iterms(node);
                ++c;
            }
            // Drawn after the data-enable step, which may have used the last move; the second test
            // of c then drops the draw.
            const float dominance = draw_uniform();
            if (c < n && dominance < m_llt_prob_dom_switch) {
                do_latch_dominance_switch(node, latch_info, paths);
                check_latch_iterms(node);
                ++c;
            }
        }
        // A cycle in which nothing fired still costs one move. Without this the loop would not end
        // when the probabilities are all 0; with n = 3 it makes three idle cycles.
        if (c == m) c = m + 1;
        moves = c;
    }
    // The latch info is fetched again because the moves rewrote the mask and the port roles.
    // Losing it is reported, but the result stays true as the node may already have been changed.
    if (!cut_get_atom_latch_info(node)) {
        RUVE_INTERNAL_ERROR("latch_info && latch_info->is_latch()");
        return true;
    }
    // Just the final form of the latch is counted, not the forms it passed through.
    log_latch_type_covered(node);
    return true;
}

// Exchanges the signals of two LUT inputs and adapts the mask and the latch roles to match, so the
// latch should behave as before while its wiring differs. The first input must be driven; the
// second may be open, constant or without a term.
void RUVE_UTIL::do_latch_input_port_random_swap(CDB_ATOM_NODE* node, CDB_ATOM_LATCH_INFO* latch_info,
                                                std::vector<RUVE_LATCH_INPUT_PATH_INFO>& paths) {
    if (!node) RUVE_INTERNAL_ERROR("node != NULL");
    if (!latch_info) RUVE_INTERNAL_ERROR("latch_info != NULL");
    if (!node || !latch_info || !m_api || !m_net_util || !m_cdb_interface) return;
    const int n = int(paths.size());
    bool any_driven = false;
    for (const RUVE_LATCH_INPUT_PATH_INFO& path : paths) any_driven = any_driven || path.source;
    if (n < 2 || !any_driven) {
        RUVE_INTERNAL_ERROR("num_input_paths > 0");
        return;
    }
    // Redrawn until the slot has a source; the check above that one exists is what lets this end.
    int a = draw_index(n);
    while (!paths[size_t(a)].source) a = draw_index(n);
    // Needs at least two slots to find a different one, which the check on n ensures.
    int b = draw_index(n);
    while (b == a) b = draw_index(n);
    RUVE_DEBUG.msg(1, "LATCH: Swapping latch %d inputs (%d <-> %d)", node->get_id(), a, b);
    RUVE_LATCH_INPUT_PATH_INFO& path_1 = paths[size_t(a)];
    RUVE_LATCH_INPUT_PATH_INFO& path_2 = paths[size_t(b)];
    CDB_ATOM_ITERM* iterm_1 = node->get_input_term_by_type(path_1.port);
    if (!iterm_1) {
        RUVE_INTERNAL_ERROR("iterm_1");
        return;
    }
    CDB_ATOM_ITERM* iterm_2 = node->get_input_term_by_type(path_2.port);
    // An input that was never used has no term yet, so one is created without a source to receive
    // the first signal.
    if (!iterm_2)
        iterm_2 = m_cdb_interface->fsyn_create_new_iterm(MEM_MANAGER::get_default_segment(), nullptr, node,
                                                         path_2.port, 0);
    if (!iterm_2) {
        RUVE_INTERNAL_ERROR("iterm_2");
        return;
    }
    // Both terms are opened before either gets its new source. The old sources are not lost, as
    // the path table still holds them.
    m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm_1, CDB_NET_ITERM::CONNECT_OPEN);
    if (iterm_2->is_connected())
        m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm_2, CDB_NET_ITERM::CONNECT_OPEN);
    // The first path has a source by choice. The second may have none, and then the first term
    // stays open unless it is made constant below.
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(path_1.source, iterm_2);
    if (path_2.source) m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(path_2.source, iterm_1);
    // The flags cross over with the signals and are restored after connecting, so a property such
    // as inversion follows its signal to the new port.
    m_net_util->restore_iterm_flags(path_1.flags, iterm_2);
    m_net_util->restore_iterm_flags(path_2.flags, iterm_1);
    // Constants have no source to reconnect, so ground and supply are carried over separately.
    if (path_1.is_gnd) m_cdb_interface->fsyn_set_gnd(iterm_2);
    if (path_1.is_vcc) m_cdb_interface->fsyn_set_vcc(iterm_2);
    if (path_2.is_gnd) m_cdb_interface->fsyn_set_gnd(iterm_1);
    if (path_2.is_vcc) m_cdb_interface->fsyn_set_vcc(iterm_1);

    // Rewiring alone would change the function, so the mask inputs and the port roles are
    // exchanged too. The slot numbers a and b serve directly as mask inputs because slot k is port
    // DB_DATA_A + k.
    CDB_LUTMASK mask(6, m_net_util->get_lutmask(node));
    mask.switch_inputs(a, b);
    latch_info->swap_input_ports(path_1.port, path_2.port);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(node, mask, false);

    // The whole entries change places, then the ports are swapped back. Source, flags and
    // constants thus move while slot k keeps its own port, on which path_entry relies.
    std::swap(path_1, path_2);
    std::swap(path_1.port, path_2.port);
    // The notice comes after connections, mask and latch info agree again.
    m_api->notify_api_that_netlist_has_been_modified(node);
    check_latch_sanity(node);
}

// ---------------------------------------------------------------------------
// Circuit breaking
// ---------------------------------------------------------------------------

int RUVE_UTIL::break_circuit() {
    RUVE_DEBUG.msg(1, "FSY_UTIL is attempting to break %d nodes in the circuit.", m_num_nodes_to_break);
    CDB_ATOM_NETLIST* netlist = m_api ? m_api->get_atom_netlist() : nullptr;
    if (!netlist) {
        RUVE_INTERNAL_ERROR("m_atom_netlist");
        return 0;
    }
    if (!m_net_util) {
        RUVE_INTERNAL_ERROR("m_net_util");
        return 0;
    }
    int broken = 0;
    // Takes LUTs in list order, not at random, and stops once the budget is used up; what remains
    // carries over to the next call.
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list() && m_num_nodes_to_break > 0; ++it) {
        CDB_ATOM_NODE* node = *it;
        if (!node) {
            RUVE_INTERNAL_ERROR("node");
            continue;
        }
        if (!m_net_util->is_lut(node)) continue;
        // The driven data inputs, in the order of the node's input terms.
        CDB_ATOM_ITERM* terms[7];
        CDB_ATOM_OTERM* sources[7];
        int count = 0;
        // The search covers seven data ports, DB_DATA_A to DB_DATA_G, hence the arrays of seven.
        // The sources are stored now because the terms are disconnected before they are rewired.
        for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
            if (count == 7) break;
            if (!iterm || !iterm->is_connected() || !iterm->get_source()) continue;
            bool data = false;
            for (int p = DB_DATA_A; p <= DB_DATA_G && !data; ++p) data = iterm->is_used_as(DB_INPUT_PORT_TYPE(p));
            if (!data) continue;
            terms[count] = iterm;
            sources[count] = iterm->get_source();
            ++count;
        }
        // With fewer than two driven data inputs there is no pair to exchange, so the node is
        // passed over without using the budget.
        if (count < 2) continue;
        RUVE_DEBUG.msg(1, "Randomlly swapping two inputs in atom %d.", node->get_id());
        const int a = int(uint32_t(m_api->random_int()) % uint32_t(count));
        const int b = int(uint32_t(m_api->random_int()) % uint32_t(count));
        m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(terms[a], CDB_NET_ITERM::CONNECT_OPEN);
        m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(terms[b], CDB_NET_ITERM::CONNECT_OPEN);
        // Unlike the latch swap, the mask is not adapted, and that is what changes the logic. A
        // function symmetric in the two inputs, such as an AND of both, would still give the same
        // result.
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(sources[a], terms[b]);
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(sources[b], terms[a]);
        ++broken;
        --m_num_nodes_to_break;
    }
    RUVE_DEBUG.msg(1, "RUVE_UTIL Successfully swapped inputs on %d nodes.", broken);
    return broken;
}

// ---------------------------------------------------------------------------
// Don't-touch violation
// ---------------------------------------------------------------------------

bool RUVE_UTIL::recreate_dont_touch_node() {
    // Takes the first node that qualifies, moves its fanouts to a copy and deletes it, against its
    // don't-touch setting. At most one node is replaced per call; candidates that do not fit or
    // cannot be duplicated are passed over.
    RUVE_DEBUG.msg(1, "FSY_UTIL is attempting to duplicate a dont touch node.");
    CDB_ATOM_NETLIST* netlist = m_api ? m_api->get_atom_netlist() : nullptr;
    if (!netlist) {
        RUVE_INTERNAL_ERROR("m_atom_netlist");
        return false;
    }
    if (!m_net_util) {
        RUVE_INTERNAL_ERROR("m_net_util");
        return false;
    }
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
        CDB_ATOM_NODE* node = *it;
        if (!node) {
            RUVE_INTERNAL_ERROR("node");
            continue;
        }
        if (!m_net_util->is_lut(node) && !m_net_util->is_ff(node)) continue;
        // Exactly one output with fanout, the combinational or register one.
        CDB_ATOM_OTERM* oterm = nullptr;
        // The copy takes over one output port, so a node with a second output in use is skipped:
        // deleting it would leave those fanouts without a driver.
        bool more = false;
        for (CDB_ATOM_OTERM* o : node->get_output_terms()) {
            if (!o || !o->has_fanout()) continue;
            if (oterm) {
                more = true;
                break;
            }
            oterm = o;
        }
        if (!oterm || more) continue;
        if (!oterm->is_used_as(DB_COMB_OUT) && !oterm->is_used_as(DB_REG_OUT)) continue;
        // The test selects protected outputs on purpose; unprotected ones would not exercise the
        // violation.
        if (!m_api->is_oterm_dont_touch(oterm, k_dont_touch_op)) continue;

        const DB_OUTPUT_PORT_TYPE port = oterm->get_port_type();
        CDB_ATOM_NODE* copy = m_api->duplicate_oterm(node, port, true);
        if (!copy) continue;
        RUVE_DEBUG.msg(1, "RUVE_UTIL is intentionally violating a dont touch condition on (%d)%s.", node->get_id(),
                       m_net_util->get_name(oterm).c_str());
        m_api->insert_atom(copy, node, RUVE_RDB_TABLE_ACTION_DUPLICATE, port, true, nullptr);
        // The coordinates start at -1 to stand for an unknown place. The copy gets the original's
        // x and y when both are known, while its sub-location stays at -1.
        int x = -1, y = -1;
        m_api->get_atom_physical_location(node, &x, &y);
        RUVE_CHIP_MAP* chip_map = m_api->get_fsyn_chip_map();
        if (x != -1 && y != -1 && chip_map) {
            RUVE_LOC location;
            location.x_loc = x;
            location.y_loc = y;
            location.sub_loc = -1;
            location.saved_info_index = -1;
            chip_map->set_node_location(copy->get_id(), location);
        }
        CDB_ATOM_OTERM* new_oterm = copy->get_output_term_by_type(port);
        if (!new_oterm) {
            // The copy stays without fanout (the sweeper removes it) and the
            // original keeps its fanouts.
            RUVE_INTERNAL_ERROR("new_oterm");
            return true;
        }
        // The flags are taken before the disconnection and put back after the new connection, so
        // the rewiring does not decide them.
        for (CDB_ATOM_ITERM* fanout : oterm->get_fanouts()) {
            ITERM_FLAGS flags;
            m_net_util->set_iterm_flags(flags, fanout);
            m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(fanout, CDB_NET_ITERM::CONNECT_OPEN);
            m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(new_oterm, fanout);
            m_net_util->restore_iterm_flags(flags, fanout);
        }
        // Deleted last, once its fanouts hang on the copy. The return that follows at once matters
        // too, because the list being walked has just lost the current node.
        m_api->delete_atom(node);
        return true;
    }
    // A request the netlist cannot serve, not a fault of the engine.
    post_warning(MSG_RUVE::W::FSYN_UTIL_NO_DONT_TOUCH_NODE());
    return false;
}

// ---------------------------------------------------------------------------
// Latch polarity and dominance
// ---------------------------------------------------------------------------

void RUVE_UTIL::check_reset_preset_type(CDB_ATOM_NODE* node, CDB_ATOM_LATCH_INFO* latch_info, bool& clear_dominant,
                                        bool& preset_active_low, bool& clear_active_low) {
    if (!node) RUVE_INTERNAL_ERROR("node != NULL");
    if (!latch_info) RUVE_INTERNAL_ERROR("latch_info != NULL");
    // Active low is the fallback when the mask tells nothing. clear_dominant is not set if the
    // latch has neither control or the method leaves early, so callers must initialise it.
    preset_active_low = true;
    clear_active_low = true;
    if (!node || !latch_info || !m_net_util) return;
    const uint64_t mask = m_net_util->get_lutmask(node);
    const DB_INPUT_PORT_TYPE preset = latch_info->get_preset_port();
    const DB_INPUT_PORT_TYPE clear = latch_info->get_clear_port();
    const bool has_preset = is_lut_port(preset);
    const bool has_clear = is_lut_port(clear);

    bool preset_high = false, preset_low = false, clear_high = false, clear_low = false;
    // With the preset as the sole control it dominates by definition, and its polarity is the
    // level that forces the output to 1. If neither level does, it reads as active high.
    if (has_preset) {
        clear_dominant = false;
        preset_high = forces(mask, preset, true, true);
        preset_low = forces(mask, preset, false, true);
        preset_active_low = preset_low;
    }
    // Overrides the dominance set for the preset, but just for now: when both controls exist the
    // code below decides.
    if (has_clear) {
        clear_dominant = true;
        clear_high = forces(mask, clear, true, false);
        clear_low = forces(mask, clear, false, false);
        clear_active_low = clear_low;
    }
    if (!has_preset || !has_clear) return;

    // The dominant control is the one that forces the output by its own level; the other shows its
    // effect solely where the dominant one is inactive.
    if (clear_high || clear_low) {
        // The clear forces 0 whatever the preset does: it dominates.  The
        // preset's polarity shows where the clear is inactive and the output 0.
        if (clear_high && clear_low) RUVE_INTERNAL_ERROR("clear_active_high ^ clear_active_low");
        clear_dominant = true;
        // If both levels force 0 the mask is all zeros and says nothing about the preset, so
        // active low is assumed.
        if (clear_high && clear_low) {
            for (uint64_t i = 0; i < 64; ++i)
                if (output_bit(mask, i)) RUVE_INTERNAL_ERROR("output_bit == 0");
            preset_active_low = true;
            return;
        }
        // This value stands if the output is never 0 while the clear is inactive.
        preset_active_low = true;
        for (uint64_t i = 0; i < 64; ++i) {
            const bool active = is_active(i, clear, clear_low);
            if (!active && !output_bit(mask, i)) {
                // An active preset would have given 1 here, so this assignment shows its inactive
                // level. Take clear and preset on the first two ports, both active high: at i = 0
                // the clear is inactive, and if the output is 0 the preset bit is 0, which makes
                // the preset active high.
                preset_active_low = (i & port_bit(preset)) != 0;
                break;
            }
            if (active && output_bit(mask, i)) RUVE_INTERNAL_ERROR("output_bit == 0");
        }
        return;
    }

    // The preset dominates.  The clear's polarity shows where the preset is
    // inactive and the output 1.
    if (preset_high == preset_low) RUVE_INTERNAL_ERROR("preset_active_high ^ preset_active_low");
    clear_dominant = false;
    clear_active_low = true;
    // A mask of all ones hides the clear completely, so its polarity stays at the active-low
    // fallback.
    if (preset_high && preset_low) {
        for (uint64_t i = 0; i < 64; ++i)
            if (!output_bit(mask, i)) RUVE_INTERNAL_ERROR("output_bit == 1");
        return;
    }
    // Neither control forces the output alone. preset_active_low is already false from above, and
    // the clear's inactive level is read from the first output of 1, without testing the preset as
    // its active level is unknown.
    if (!preset_high && !preset_low) {
        for (uint64_t i = 0; i < 64; ++i)
            if (output_bit(mask, i)) {
                clear_active_low = (i & port_bit(clear)) != 0;
                break;
            }
        return;
    }
    for (uint64_t i = 0; i < 64; ++i) {
        const bool active = is_active(i, preset, preset_low);
        // An output of 1 with the preset inactive means the clear is inactive as well. With the
        // clear on the first port, the preset on the second and both active low, i = 0 and 1 have
        // the preset active, i = 2 gives 0, and an output of 1 at i = 3 has the clear bit set:
        // active low.
        if (!active && output_bit(mask, i)) {
            clear_active_low = (i & port_bit(clear)) != 0;
            break;
        }
        if (active && !output_bit(mask, i)) RUVE_INTERNAL_ERROR("output_bit == 1");
    }
}

// The transformations express polarity through the mask, so an inverted input term would make
// their reading of it wrong. Inversion is tolerated on a grounded term; missing terms are passed
// over.
void RUVE_UTIL::check_latch_iterms(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node != NULL");
        return;
    }
    for (int p = DB_DATA_A; p <= DB_DATA_F; ++p) {
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(DB_INPUT_PORT_TYPE(p));
        if (iterm && iterm->is_inverted() && !iterm->is_gnd())
            RUVE_INTERNAL_ERROR("!iterm->is_inverted() || iterm->is_gnd()");
    }
}

void RUVE_UTIL::check_latch_sanity(CDB_ATOM_NODE* node) {
    if (!cut_sanity_check_atom_latch_info(node, true)) RUVE_INTERNAL_ERROR("cut_sanity_check_atom_latch_info( node )");
}

// Opens an input for good and brings the path table's flags in line. m_net_util is used without a
// test, so callers check it first. The data and enable removal asks for the flags to be saved in
// any case, the clear and preset removal just when an inversion was cleared.
void RUVE_UTIL::disconnect_latch_input(CDB_ATOM_ITERM* iterm, std::vector<RUVE_LATCH_INPUT_PATH_INFO>& paths,
                                       bool save_flags_always) {
    m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
    // The inversion is cleared before the flags are saved. Otherwise the table would keep it, and
    // a later swap would restore it onto another term.
    const bool inverted = iterm->is_inverted();
    if (inverted) {
        if (m_cdb_interface)
            m_cdb_interface->fsyn_clear_invert(iterm);
        else
            iterm->clear_invert();
    }
    // Finds the slot by the term's port; there is none for a port outside the six LUT inputs.
    RUVE_LATCH_INPUT_PATH_INFO* entry = path_entry(paths, iterm->get_port_type());
    if (entry && (inverted || save_flags_always)) m_net_util->set_iterm_flags(entry->flags, iterm);
}

// ---------------------------------------------------------------------------
// Latch transformations
// ---------------------------------------------------------------------------

void RUVE_UTIL::do_latch_dominance_switch(CDB_ATOM_NODE* node, CDB_ATOM_LATCH_INFO* latch_info,
                                          std::vector<RUVE_LATCH_INPUT_PATH_INFO>&) {
    if (!node) RUVE_INTERNAL_ERROR("node != NULL");
    if (!latch_info) RUVE_INTERNAL_ERROR("latch_info != NULL");
    if (!node || !latch_info || !m_net_util) return;
    // A latch with an enable port is left alone without a report, in line with the coverage log,
    // which gives no dominance to latches with a live enable.
    if (has_port(latch_info->get_enable_port())) return;
    const DB_INPUT_PORT_TYPE preset = latch_info->get_preset_port();
    const DB_INPUT_PORT_TYPE clear = latch_info->get_clear_port();
    if (!is_lut_port(preset)) {
        RUVE_INTERNAL_ERROR("preset_port != DB_MAX_INPUT_PORT_TYPE");
        return;
    }
    if (!is_lut_port(clear)) {
        RUVE_INTERNAL_ERROR("clear_port != DB_MAX_INPUT_PORT_TYPE");
        return;
    }
    bool clear_dominant = false, preset_active_low = true, clear_active_low = true;
    check_reset_preset_type(node, latch_info, clear_dominant, preset_active_low, clear_active_low);
    RUVE_DEBUG.msg(1, "LATCH: switching dominance of latch %d (from %s-dominant to %s-dominant)", node->get_id(),
                   clear_dominant ? "clear" : "preset", clear_dominant ? "preset" : "clear");
    uint64_t mask = m_net_util->get_lutmask(node);
    // The two kinds differ just where both controls are active, and the new value there is 1 if
    // the clear dominated and 0 if the preset did. With both active high on the first two ports,
    // the 16 assignments 3, 7, 11 up to 63 change.
    for (uint64_t i = 0; i < 64; ++i)
        if (is_active(i, clear, clear_active_low) && is_active(i, preset, preset_active_low))
            set_output_bit(mask, i, clear_dominant);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(node, CDB_LUTMASK(6, mask), false);
    check_latch_sanity(node);
}

// Turns a latch with data, enable, clear and preset into one driven by clear and preset alone. The
// mask is rewritten as if the enable were held inactive, and the two freed inputs are left open.
void RUVE_UTIL::do_latch_data_enable_removal(CDB_ATOM_NODE* node, CDB_ATOM_LATCH_INFO* latch_info,
                                             std::vector<RUVE_LATCH_INPUT_PATH_INFO>& paths) {
    if (!node) RUVE_INTERNAL_ERROR("node != NULL");
    if (!latch_info) RUVE_INTERNAL_ERROR("latch_info != NULL");
    if (!node || !latch_info || !m_net_util) return;
    const DB_INPUT_PORT_TYPE preset = latch_info->get_preset_port();
    const DB_INPUT_PORT_TYPE clear = latch_info->get_clear_port();
    const DB_INPUT_PORT_TYPE enable = latch_info->get_enable_port();
    // Both controls must be present, since without data and enable they are the remaining way to
    // set and reset the latch.
    if (!is_lut_port(preset) || !is_lut_port(clear) || !is_lut_port(enable)) return;
    RUVE_DEBUG.msg(1, "LATCH: Removing latch %d data and enable ports", node->get_id());

    uint64_t mask = m_net_util->get_lutmask(node);
    DB_INPUT_PORT_TYPE data = DB_MAX_INPUT_PORT_TYPE;
    // No role is stored for the data port, so it is found by elimination: the first port that is
    // not a control or the feedback and that the mask depends on. Unused inputs fail the
    // dependency test.
    for (int p = DB_DATA_A; p <= DB_DATA_F && data == DB_MAX_INPUT_PORT_TYPE; ++p) {
        const DB_INPUT_PORT_TYPE port = DB_INPUT_PORT_TYPE(p);
        if (port == preset || port == clear || port == enable || port == latch_info->get_feedback_port()) continue;
        if (depends_on(mask, port)) data = port;
    }
    if (data == DB_MAX_INPUT_PORT_TYPE) {
        RUVE_INTERNAL_ERROR("data_port != DB_MAX_INPUT_PORT_TYPE");
        return;
    }
    // Both terms are there before either is touched: no half-made removal.
    CDB_ATOM_ITERM* enable_term = node->get_input_term_by_type(enable);
    CDB_ATOM_ITERM* data_term = node->get_input_term_by_type(data);
    if (!enable_term || !data_term) {
        RUVE_INTERNAL_ERROR("iterm != NULL");
        return;
    }
    disconnect_latch_input(enable_term, paths, true);
    disconnect_latch_input(data_term, paths, true);

    // The latch always holds: the enable's active half takes the outputs of
    // its inactive half.
    const bool active_low = checked_enable_mode(latch_info) == CDB_LATCH_ENABLE_MODE_INVERTED;
    // Updating in place works because the source index lies in the inactive half, which the loop
    // does not write. With an active-high enable on the third port, assignment 5 takes the output
    // of assignment 1.
    for (uint64_t i = 0; i < 64; ++i)
        if (is_active(i, enable, active_low)) set_output_bit(mask, i, output_bit(mask, with_inactive(i, enable, active_low)));
    m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(node, CDB_LUTMASK(6, mask), false);
    // Without an enable port the latch becomes open to do_latch_dominance_switch, while
    // do_latch_clear_preset_removal turns it away from now on.
    latch_info->set_enable_port(DB_MAX_INPUT_PORT_TYPE);
    latch_info->set_enable_mode(CDB_LATCH_ENABLE_MODE_NONE);
    // Drops the old sources from the table, so that a later swap neither counts nor reconnects
    // them.
    clear_path_entry(paths, enable);
    clear_path_entry(paths, data);
    check_latch_sanity(node);
}

// Removes the chosen controls by making the mask ignore them: an assignment with the control
// active takes the output of its partner with the control inactive. The input is then open and its
// role is cleared from the latch info.
void RUVE_UTIL::do_latch_clear_preset_removal(CDB_ATOM_NODE* node, CDB_ATOM_LATCH_INFO* latch_info,
                                              std::vector<RUVE_LATCH_INPUT_PATH_INFO>& paths, bool remove_clear,
                                              bool remove_preset) {
    if (!node) RUVE_INTERNAL_ERROR("node != NULL");
    if (!latch_info) RUVE_INTERNAL_ERROR("latch_info != NULL");
    if (!node || !latch_info || !m_net_util) return;
    // A latch without a live enable has clear and preset as its means of control, so they are
    // kept. This includes one whose enable was removed by an earlier move of the same scramble.
    if (!has_live_enable(node, latch_info)) return;

    // Read once, before anything is edited: after the preset removal the mask no longer shows the
    // preset's polarity or who dominated, yet the clear removal needs both.
    bool clear_dominant = false, preset_active_low = true, clear_active_low = true;
    check_reset_preset_type(node, latch_info, clear_dominant, preset_active_low, clear_active_low);
    // Kept as a local copy because the clear step still tests the old preset port after the latch
    // info has dropped it.
    const DB_INPUT_PORT_TYPE preset = latch_info->get_preset_port();
    const DB_INPUT_PORT_TYPE clear = latch_info->get_clear_port();

    if (remove_preset && is_lut_port(preset)) {
        RUVE_DEBUG.msg(2, "LATCH: Removing latch %d preset port %d", node->get_id(), int(preset) - int(DB_DATA_A));
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(preset);
        if (!iterm) {
            RUVE_INTERNAL_ERROR("iterm != NULL");
        } else {
            disconnect_latch_input(iterm, paths, false);
            uint64_t mask = m_net_util->get_lutmask(node);
            for (uint64_t i = 0; i < 64; ++i) {
                // For an active-high preset on the second port, assignment 2 takes the output of 0
                // and 3 that of 1. The partners have the preset inactive and are not written, so
                // the order of the loop does not matter.
                if (!is_active(i, preset, preset_active_low)) continue;
                // Where a dominant clear is active it decides the output whatever the preset does,
                // so these entries need no change.
                if (clear_dominant && is_lut_port(clear) && is_active(i, clear, clear_active_low)) continue;
                set_output_bit(mask, i, output_bit(mask, with_inactive(i, preset, preset_active_low)));
            }
            m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(node, CDB_LUTMASK(6, mask), false);
            latch_info->set_preset_port(DB_MAX_INPUT_PORT_TYPE);
            clear_path_entry(paths, preset);
        }
    }
    // Comes after the preset part and reads the mask again, so it builds on what that part stored.
    if (remove_clear && is_lut_port(clear)) {
        RUVE_DEBUG.msg(2, "LATCH: Removing latch %d clear port %d", node->get_id(), int(clear) - int(DB_DATA_A));
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(clear);
        if (!iterm) {
            RUVE_INTERNAL_ERROR("iterm != NULL");
        } else {
            disconnect_latch_input(iterm, paths, false);
            // Where the preset dominated, the assignments in which it was
            // active stay as they are, even when it was removed above.
            uint64_t mask = m_net_util->get_lutmask(node);
            for (uint64_t i = 0; i < 64; ++i) {
                if (!is_active(i, clear, clear_active_low)) continue;
                if (!clear_dominant && is_lut_port(preset) && is_active(i, preset, preset_active_low)) continue;
                set_output_bit(mask, i, output_bit(mask, with_inactive(i, clear, clear_active_low)));
            }
            m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(node, CDB_LUTMASK(6, mask), false);
            latch_info->set_clear_port(DB_MAX_INPUT_PORT_TYPE);
            clear_path_entry(paths, clear);
        }
    }
    // Runs even if neither control was removed, once the latch has passed the enable test.
    check_latch_sanity(node);
}

// ---------------------------------------------------------------------------
// Latch-type coverage
// ---------------------------------------------------------------------------

void RUVE_UTIL::log_latch_type_covered(CDB_ATOM_NODE* node) {
    // Classifies the latch from its present ports and mask and raises the counter of that class.
    // The class is a sum of k_type bits, the same coding that output_latch_types_covered uses to
    // look the counts up.
    if (!node) {
        RUVE_INTERNAL_ERROR("node != NULL");
        return;
    }
    CDB_ATOM_LATCH_INFO* info = cut_get_atom_latch_info(node);
    if (!info) {
        RUVE_INTERNAL_ERROR("latch_info && latch_info->is_latch()");
        return;
    }
    bool clear_dominant = false, preset_active_low = true, clear_active_low = true;
    check_reset_preset_type(node, info, clear_dominant, preset_active_low, clear_active_low);
    const bool has_clear = is_lut_port(info->get_clear_port());
    const bool has_preset = is_lut_port(info->get_preset_port());

    // No enable, an active-high clear, an active-low preset and a dominant clear give 4 + 8 + 16 +
    // 64 = 92.
    int type = 0;
    const char* enable_label = "   ";
    // An enable tied to a constant counts as no enable, since it cannot switch the latch.
    if (has_live_enable(node, info)) {
        type |= k_type_enable;
        enable_label = "en0";
        if (checked_enable_mode(info) == CDB_LATCH_ENABLE_MODE_NORMAL) {
            type |= k_type_enable_high;
            enable_label = "en1";
        }
    } else if (has_port(info->get_enable_port())) {
        // The result is not needed; the call is made so that an unknown mode is reported for a
        // tied enable too.
        checked_enable_mode(info);
    }
    const char* clear_label = "    ";
    if (has_clear) {
        type |= k_type_clear;
        clear_label = "clr0";
        if (!clear_active_low) {
            type |= k_type_clear_high;
            clear_label = "clr1";
        }
    }
    const char* preset_label = "    ";
    if (has_preset) {
        type |= k_type_preset;
        preset_label = "prs0";
        if (!preset_active_low) {
            type |= k_type_preset_high;
            preset_label = "prs1";
        }
    }
    const char* dominance_label = "       ";
    // Dominance is recorded just for latches with both controls and no live enable. There is no
    // bit for a dominant preset: it is the absence of the clear bit, so a zero there has to be
    // read together with the other bits.
    if (!(type & k_type_enable) && has_clear && has_preset) {
        dominance_label = "prs_dom";
        if (clear_dominant) {
            type |= k_type_clear_dominant;
            dominance_label = "clr_dom";
        }
    }
    RUVE_DEBUG.msg(1, "LLT: latch type for node %d = %s %s %s %s", node->get_id(), enable_label, clear_label,
                   preset_label, dominance_label);
    if (!(0 <= type && type < LLT_LATCH_TYPE_ARRAY_SIZE)) {
        RUVE_INTERNAL_ERROR("0 <= latch_type && latch_type < LLT_LATCH_TYPE_ARRAY_SIZE");
        return;
    }
    // The array exists when the latch test was switched on at construction; otherwise the type is
    // logged but not counted.
    if (!m_llt_latch_types_covered) {
        RUVE_INTERNAL_ERROR("m_llt_latch_types_covered");
        return;
    }
    ++m_llt_latch_types_covered[type];
}

// Prints one line for each listed class, also for those with a count of 0, so that gaps in the
// coverage show.
void RUVE_UTIL::output_latch_types_covered() {
    RUVE_DEBUG.msg(1, "LLT: latch types covered");
    // enable: 0 none, 1 active low, 2 active high; clear and preset likewise;
    // dominance: 0 none, 1 clear, 2 preset.
    struct LINE {
        int enable, clear, preset, dominance;
    };
    // Nine combinations of clear and preset for each enable polarity, plus four polarity pairs
    // times two dominances without an enable: 9 + 9 + 8 = 26. Latches without an enable that lack
    // a clear or a preset are counted in the array but have no line here.
    static const LINE lines[26] = {
        {2, 2, 2, 0}, {2, 2, 1, 0}, {2, 1, 2, 0}, {2, 1, 1, 0}, {2, 2, 0, 0}, {2, 1, 0, 0}, {2, 0, 2, 0},
        {2, 0, 1, 0}, {2, 0, 0, 0}, {1, 2, 2, 0}, {1, 2, 1, 0}, {1, 1, 2, 0}, {1, 1, 1, 0}, {1, 2, 0, 0},
        {1, 1, 0, 0}, {1, 0, 2, 0}, {1, 0, 1, 0}, {1, 0, 0, 0}, {0, 2, 2, 1}, {0, 2, 2, 2}, {0, 2, 1, 1},
        {0, 2, 1, 2}, {0, 1, 2, 1}, {0, 1, 2, 2}, {0, 1, 1, 1}, {0, 1, 1, 2}};
    static const char* const levels[3] = {" ", "0", "1"};
    static const char* const dominances[3] = {"       ", "clr_dom", "prs_dom"};
    for (const LINE& line : lines) {
        // Must build the index exactly as log_latch_type_covered does. The row {0, 2, 1, 1} gives
        // 92, and {0, 2, 1, 2} gives 28, because a dominant preset adds no bit.
        int type = 0;
        if (line.enable) type |= k_type_enable | (line.enable == 2 ? k_type_enable_high : 0);
        if (line.clear) type |= k_type_clear | (line.clear == 2 ? k_type_clear_high : 0);
        if (line.preset) type |= k_type_preset | (line.preset == 2 ? k_type_preset_high : 0);
        if (line.dominance == 1) type |= k_type_clear_dominant;
        const int count = m_llt_latch_types_covered ? m_llt_latch_types_covered[type] : 0;
        RUVE_DEBUG.msg(1, "\tlatch type: %s%s %s%s %s%s %s : # of cases = %d", line.enable ? "en" : "  ",
                       levels[line.enable], line.clear ? "clr" : "   ", levels[line.clear],
                       line.preset ? "prs" : "   ", levels[line.preset], dominances[line.dominance], count);
    }
}

// Writes the information of each latch to the interface's log and leaves the netlist as it is.
int RUVE_UTIL::reg_test_migrate_all_latches() {
    // Decided once before the walk. When logging is off the latches are still visited and counted,
    // so the result does not depend on it.
    const bool logging = m_cdb_interface && m_cdb_interface->is_logging() && m_cdb_interface->get_log();
    int count = 0;
    for_each_latch([&](CDB_ATOM_NODE* node) {
        RUVE_DEBUG.msg(2, "Logging Latch: %d ", node->get_id());
        if (logging) m_cdb_interface->get_log()->log_store_node_info(node);
        ++count;
    });
    return count;
}
