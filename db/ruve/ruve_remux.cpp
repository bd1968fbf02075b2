/*
 * Folds LUTs that work as multiplexers into the register they feed, so that the mux's enable,
 * clear and load selects drive the register's own control inputs. do_iter walks the netlist, takes
 * the nodes whose ids are in m_demuxed_nodes, and puts each through a timing test, check_mux, a
 * check of free register ports and finally remux. Recognition is mask arithmetic: the extract_
 * methods peel one control at a time off the LUT mask, and what is left must be a single plain
 * input. The id set is static, so all RUVE_REMUX objects share it, and initialize must create it
 * before ids are added or cleared.
 */
#include "db/ruve/ruve_remux.h"

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_parameter_keys.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb.h"
#include "suite/cdb/cdb_atoms.h"
#include "suite/cfg/cfg.h"
#include "suite/mem/mem.h"

namespace {

// LUT inputs a mux can use.
const int RUVE_REMUX_LUT_INPUTS = 6;
// The register data input.
const DB_INPUT_PORT_TYPE REGISTER_DATA_INPUT = DB_REGIN;

// Report lines of the failure kinds, in kind order.
const char* const FAILURE_LINES[] = {
    "         unavailable iterms: %d ( %2.2f%% ) ", "         critical mux: %d ( %2.2f%% ) ",
    "         no combout oterm: %d ( %2.2f%% ) ",   "         multiple fanout: %d ( %2.2f%% ) ",
    "         no fanout to datain: %d ( %2.2f%% ) ", "         no reg on fanout: %d ( %2.2f%% ) ",
    "         lutmask check: %d ( %2.2f%% ) ",      "         wrong feedback register: %d ( %2.2f%% ) "};
// Must equal the number of FAILURE_LINES entries. Loops cast 0 to 7 to RUVE_REMUX_STATS_ENUM and
// use the same number as an index into FAILURE_LINES, so enum order and line order have to agree.
const int NUM_FAILURE_KINDS = 8;

// Trace lines of check_mux's failures, by kind (the lutmask check has its own).
const char* failure_trace(int kind) {
    switch (kind) {
        case RUVE_REMUX_STATS_NO_COMBOUT_OTERM: return "      Failed: no combout oterm";
        case RUVE_REMUX_STATS_MULTIPLE_FANOUT: return "      Failed: multiple fanout";
        case RUVE_REMUX_STATS_NO_FANOUT_TO_DATAIN: return "      Failed: no fanout to datain";
        case RUVE_REMUX_STATS_NO_REG_ON_FANOUT: return "      Failed: no reg on fanout";
        // Stands for the wrong-feedback kind. Critical mux, unavailable iterms and the lutmask
        // check are traced by their callers and must not be passed here, or they would be reported
        // with this text.
        default: return "      Failed: wrong feedback register";
    }
}

// An empty whole gives 0 rather than a division by zero. The factor 100.0 makes the arithmetic
// floating point, so 1 of 3 gives 33.33 and not 33.
double percent(int part, int whole) { return whole < 1 ? 0.0 : 100.0 * part / whole; }

// Whether a register data input reads the LUT's output through an inversion.
bool loaded_inverted(CDB_ATOM_NODE* node) {
    CDB_ATOM_OTERM* oterm = node->get_output_term_by_type(DB_COMB_OUT);
    if (!oterm) return false;
    // Looks at each fanout, not just the first, because extract_mux_structure does not itself
    // require the LUT to have a single fanout.
    for (CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout())
        if (fanout->get_port_type() == REGISTER_DATA_INPUT && fanout->is_inverted()) return true;
    return false;
}

// Entries whose input k is 1.
const uint64_t INPUT_PATTERN[6] = {0xAAAAAAAAAAAAAAAAull, 0xCCCCCCCCCCCCCCCCull, 0xF0F0F0F0F0F0F0F0ull,
                                   0xFF00FF00FF00FF00ull, 0xFFFF0000FFFF0000ull, 0xFFFFFFFF00000000ull};

// True when the mask passes one input straight through. For six inputs, 0xAAAAAAAAAAAAAAAA is
// plain input 0, while its complement 0x5555555555555555 is the inverted wire and is refused. Use
// *index only when the result is true.
bool is_plain_wire(const CDB_LUTMASK& mask, unsigned* index) {
    bool inverted = false;
    return mask.is_wire(index, &inverted) && !inverted;
}

bool is_inverted_wire(const CDB_LUTMASK& mask) {
    unsigned index = 0;
    bool inverted = false;
    return mask.is_wire(&index, &inverted) && inverted;
}

}  // namespace

// ---------------------------------------------------------------------------
// Statistics and the mux template
// ---------------------------------------------------------------------------

RUVE_REMUX_STATS::RUVE_REMUX_STATS() : m_failure_count(0), m_succ_op_count(0) {
    for (int kind = 0; kind < NUM_FAILURE_KINDS; ++kind) m_failures[RUVE_REMUX_STATS_ENUM(kind)] = 0;
}

void RUVE_REMUX_STATS::add_failure(RUVE_REMUX_STATS_ENUM kind) {
    ++m_failures[kind];
    ++m_failure_count;
}

int RUVE_REMUX_STATS::get_failure_count(RUVE_REMUX_STATS_ENUM kind) const {
    // Uses find because operator[] would insert a missing kind and cannot be called on a const
    // map.
    const auto it = m_failures.find(kind);
    return it == m_failures.end() ? 0 : it->second;
}

void RUVE_REMUX_STATS::dump() const {
    // Attempts are derived, not counted: a node dropped without a recorded failure, such as after
    // an internal error in register_on_fanout, is missing from the total.
    const int attempts = m_failure_count + m_succ_op_count;
    RUVE_DEBUG.msg(2, "****************************");
    RUVE_DEBUG.msg(2, "%s", "");
    RUVE_DEBUG.msg(2, "FSYN REMUX STATS");
    RUVE_DEBUG.msg(2, "%s", "");
    RUVE_DEBUG.msg(2, "   Attempts: %d ", attempts);
    RUVE_DEBUG.msg(2, "      Success: %d ( %2.2f%% ) ", m_succ_op_count, percent(m_succ_op_count, attempts));
    RUVE_DEBUG.msg(2, "      Failure: %d ( %2.2f%% ) ", m_failure_count, percent(m_failure_count, attempts));
    for (int kind = 0; kind < NUM_FAILURE_KINDS; ++kind) {
        const int count = get_failure_count(RUVE_REMUX_STATS_ENUM(kind));
        // The share of a kind is taken from the failures, not from the attempts. With 10 attempts,
        // 4 failures and 1 of them of this kind, the line shows 25%, while the failure line above
        // shows 40%.
        RUVE_DEBUG.msg(2, FAILURE_LINES[kind], count, percent(count, m_failure_count));
    }
    RUVE_DEBUG.msg(2, "%s", "");
    RUVE_DEBUG.msg(2, "****************************");
}

// DB_MAX_INPUT_PORT_TYPE marks a role the mux does not have. An inversion flag has meaning only
// while its port is set.
RUVE_REMUX_TEMPLATE_MUX::RUVE_REMUX_TEMPLATE_MUX()
    : datain(DB_MAX_INPUT_PORT_TYPE),
      feedback(DB_MAX_INPUT_PORT_TYPE),
      enable(DB_MAX_INPUT_PORT_TYPE),
      enable_inverted(false),
      sclr(DB_MAX_INPUT_PORT_TYPE),
      sclr_inverted(false),
      sload(DB_MAX_INPUT_PORT_TYPE),
      sload_inverted(false),
      sdata(DB_MAX_INPUT_PORT_TYPE) {}

// Gives the controls in the fixed order enable, clear, load, with a dash for an absent one. An
// active-low enable with a load and no clear reads "E'.-.L".
std::string RUVE_REMUX_TEMPLATE_MUX::signature() const {
    auto group = [](DB_INPUT_PORT_TYPE port, bool inverted, const char* letter) {
        const bool set = port != DB_MAX_INPUT_PORT_TYPE;
        return std::string(set ? letter : "-") + (set && inverted ? "'" : "");
    };
    return group(enable, enable_inverted, "E") + "." + group(sclr, sclr_inverted, "C") + "." +
           group(sload, sload_inverted, "L");
}

// ---------------------------------------------------------------------------
// The algorithm object
// ---------------------------------------------------------------------------

RUVE_REMUX::RUVE_REMUX(RUVE_API* fsyn_api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_ALGORITHM_BASE(fsyn_api, parameters), m_mirror_lutmask(false), m_net_util(nullptr) {
    // Code after RUVE_INTERNAL_ERROR is written for the case that the call returns, here and in
    // the methods below, which is why each pointer is tested again before use.
    if (!fsyn_api) RUVE_INTERNAL_ERROR("fsyn_api");
    m_net_util = fsyn_api ? fsyn_api->get_fsyn_net_util() : nullptr;
    if (!m_net_util) RUVE_INTERNAL_ERROR("m_net_util");
    RUVE_DEBUG.msg(100, "RUVE_REMUX Created.");
    // The object's threshold before its first pass: the key table's row,
    // which start_pass reads again before each pass.
    if (m_slack_ratio_threshold == -1.0)
        m_slack_ratio_threshold = ruve_first_pass_slack_ratio_threshold(key_defaults_row(), fsyn_api ? fsyn_api->get_base_family_code() : 0);
    const int family = fsyn_api ? fsyn_api->get_base_family_code() : 0;
    // Decides how extract_mux_structure reads masks: mirrored families have each mask turned round
    // first, and DEV_FAMILY_DORREL masks are used as they are stored.
    if (cdb_family_lutmask_mirrored(family)) {
        m_mirror_lutmask = true;
    } else if (family != DEV_FAMILY_DORREL) {
        RUVE_INTERNAL_ERROR("REMUX: Unsupported family!");
    }
}

RUVE_REMUX::~RUVE_REMUX() { RUVE_DEBUG.msg(100, "RUVE_REMUX Destroyed"); }

// ---------------------------------------------------------------------------
// Mask arithmetic
// ---------------------------------------------------------------------------

CDB_LUTMASK RUVE_REMUX::push_constant_in_function(CDB_LUTMASK mask, int index, int constant) {
    // Returns the mask's function with one input fixed to a constant. The number of inputs stays
    // the same and the result no longer depends on the fixed input, so input numbers remain valid
    // from one peeling step to the next. A bad constant or index returns the mask unchanged.
    if (constant != 0 && constant != 1) {
        RUVE_INTERNAL_ERROR("constant == 0 || constant == 1");
        return mask;
    }
    if (index < 0 || index >= mask.get_num_inputs()) {
        RUVE_INTERNAL_ERROR("index >= 0 && index < mask_size");
        return mask;
    }
    // INPUT_PATTERN covers 64 entries, so it is cut down to the entries that a mask with fewer
    // inputs really has.
    const uint64_t used = mask.get_used_bits();
    const uint64_t high = INPUT_PATTERN[index] & used;
    // Two entries that differ only in this input lie 1 << index apart. For index 2 the distance is
    // 4, so entry 3 pairs with entry 7.
    const int shift = 1 << index;
    const uint64_t value = mask.get_value() & used;
    uint64_t result;
    // Keeps the half of the table where the input has the wanted value and copies it over the
    // other half. Take a two-input AND, value 0x8, and index 0. Constant 1 keeps 0x8 and adds 0x4,
    // giving 0xC, which is plain input 1. Constant 0 keeps nothing and gives 0.
    if (constant == 1) {
        const uint64_t ones = value & high;
        result = ones | (ones >> shift);
    } else {
        const uint64_t zeros = value & ~high & used;
        result = zeros | (zeros << shift);
    }
    return CDB_LUTMASK(mask.get_num_inputs(), result);
}

bool RUVE_REMUX::is_lutmask_wire(CDB_LUTMASK mask, unsigned* index, bool* inverted) {
    if (!index) RUVE_INTERNAL_ERROR("index");
    if (!inverted) RUVE_INTERNAL_ERROR("inverted");
    if (!index || !inverted) return false;
    return mask.is_wire(index, inverted);
}

// Finds the input that makes the function fall back to the feedback input at one of its two
// values. For E ? A : Q, fixing E to 0 leaves plain Q, so E is an active-high enable and the mask
// shrinks to A. The mask is changed only on success.
bool RUVE_REMUX::extract_enable(CDB_LUTMASK* current_lutmask, int fb_index, int* ena_index, bool* ena_inverted) {
    if (!current_lutmask) RUVE_INTERNAL_ERROR("current_lutmask");
    if (!ena_index) RUVE_INTERNAL_ERROR("ena_index");
    if (!ena_inverted) RUVE_INTERNAL_ERROR("ena_inverted");
    if (!current_lutmask || !ena_index || !ena_inverted) return false;
    *ena_index = -1;
    *ena_inverted = false;
    CDB_LUTMASK& m = *current_lutmask;
    for (int k = 0; k < m.get_num_inputs(); ++k) {
        // An input the mask ignores has two equal halves. If the mask were already plain feedback,
        // such an input would otherwise pass for an enable that controls nothing.
        if (m.is_independent_of(k)) continue;
        unsigned wire = 0;
        const CDB_LUTMASK low = push_constant_in_function(m, k, 0);
        const CDB_LUTMASK high = push_constant_in_function(m, k, 1);
        if (is_plain_wire(low, &wire) && int(wire) == fb_index) {
            *ena_index = k;
            // Goes on with the value loaded while the enable is active. The hold half is dropped
            // because the register keeps its value by itself.
            m = high;
            return true;
        }
        // The mirror case, such as E ? Q : A: the feedback shows when the input is 1, so the
        // enable is active low and the 0 half is the loaded value.
        if (is_plain_wire(high, &wire) && int(wire) == fb_index) {
            *ena_index = k;
            *ena_inverted = true;
            m = low;
            return true;
        }
    }
    return false;
}

// Finds an input that forces the output to 0 at one of its values. For A AND B, fixing A to 0
// gives ground, so A becomes an active-low clear and B remains as data. Unlike the other extract_
// methods, this one writes its outputs only on success, so the caller presets the index to -1.
bool RUVE_REMUX::extract_sclear(CDB_LUTMASK* current_lutmask, int* sclr_index, bool* sclr_inverted) {
    if (!current_lutmask) RUVE_INTERNAL_ERROR("current_lutmask");
    if (!sclr_index) RUVE_INTERNAL_ERROR("sclr_index");
    if (!sclr_inverted) RUVE_INTERNAL_ERROR("sclr_inverted");
    if (!current_lutmask || !sclr_index || !sclr_inverted) return false;
    CDB_LUTMASK& m = *current_lutmask;
    for (int k = 0; k < m.get_num_inputs(); ++k) {
        // Without this skip, an all-zero mask would report its first unused input as a clear.
        if (m.is_independent_of(k)) continue;
        const CDB_LUTMASK low = push_constant_in_function(m, k, 0);
        const CDB_LUTMASK high = push_constant_in_function(m, k, 1);
        if (low.is_gnd()) {
            // A = k AND NOT x reads better as data k cleared by x.
            if (is_inverted_wire(high)) continue;
            *sclr_index = k;
            *sclr_inverted = true;
            m = high;
            return true;
        }
        if (high.is_gnd()) {
            // The same exception for the active-high form: what remains would be an inverted wire,
            // which extract_datain refuses. For NOT x AND NOT y both inputs are skipped and no
            // clear is reported.
            if (is_inverted_wire(low)) continue;
            *sclr_index = k;
            *sclr_inverted = false;
            m = low;
            return true;
        }
    }
    return false;
}

// Recognizes S ? D : A, where both halves are plain wires: D becomes the load data and A stays in
// the mask for extract_datain. An active-low select needs no case of its own, since exchanging the
// roles of the two data inputs gives the active-high form; sload_inverted therefore stays false.
bool RUVE_REMUX::extract_sload(CDB_LUTMASK* current_lutmask, int* sload_index, bool* sload_inverted,
                               int* sdata_index) {
    if (!current_lutmask) RUVE_INTERNAL_ERROR("current_lutmask");
    if (!sload_index) RUVE_INTERNAL_ERROR("sload_index");
    if (!sload_inverted) RUVE_INTERNAL_ERROR("sload_inverted");
    if (!sdata_index) RUVE_INTERNAL_ERROR("sdata_index");
    if (!current_lutmask || !sload_index || !sload_inverted || !sdata_index) return false;
    *sload_index = -1;
    *sload_inverted = false;
    *sdata_index = -1;
    CDB_LUTMASK& m = *current_lutmask;
    for (int k = 0; k < m.get_num_inputs(); ++k) {
        // Also guarantees that the two wires differ, because equal halves would mean the mask does
        // not depend on this input.
        if (m.is_independent_of(k)) continue;
        const CDB_LUTMASK low = push_constant_in_function(m, k, 0);
        const CDB_LUTMASK high = push_constant_in_function(m, k, 1);
        unsigned data = 0;
        unsigned other = 0;
        if (is_plain_wire(low, &other) && is_plain_wire(high, &data)) {
            *sload_index = k;
            *sdata_index = int(data);
            m = low;
            return true;
        }
    }
    return false;
}

bool RUVE_REMUX::extract_datain(CDB_LUTMASK* current_lutmask, int* datain_index) {
    if (!current_lutmask) RUVE_INTERNAL_ERROR("current_lutmask");
    if (!datain_index) RUVE_INTERNAL_ERROR("datain_index");
    if (!current_lutmask || !datain_index) return false;
    *datain_index = -1;
    unsigned wire = 0;
    // Constants, inverted wires and functions of several inputs all fail here, so this is the
    // final test that peeling has accounted for the whole mask.
    if (!is_plain_wire(*current_lutmask, &wire)) return false;
    *datain_index = int(wire);
    return true;
}

// ---------------------------------------------------------------------------
// Netlist checks and recognition
// ---------------------------------------------------------------------------

int RUVE_REMUX::find_feedback_index(CDB_ATOM_NODE* node) {
    // Returns the number of the LUT input fed by a register whose data input this LUT drives, or
    // -1 when there is none. Two or more such inputs also give -1, because it would be unclear
    // which one holds the value.
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return -1;
    }
    int found = -1;
    int count = 0;
    for (int k = 0; k < RUVE_REMUX_LUT_INPUTS; ++k) {
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(DB_INPUT_PORT_TYPE(DB_DATA_A + k), 0);
        if (!iterm || !iterm->get_source()) continue;
        CDB_ATOM_NODE* src_node = iterm->get_source()->get_my_node();
        if (!src_node) {
            RUVE_INTERNAL_ERROR("src_node");
            continue;
        }
        if (!m_net_util || !m_net_util->is_ff(src_node)) continue;
        CDB_ATOM_ITERM* data = src_node->get_input_term_by_type(REGISTER_DATA_INPUT, 0);
        // The loop has to close through the data input. A register that merely feeds the LUT, or
        // that the LUT reaches through another port, is ordinary logic.
        if (data && data->get_source() && data->get_source()->get_my_node() == node) {
            found = k;
            ++count;
        }
    }
    return count == 1 ? found : -1;
}

// Peels controls from the outside in: enable, clear, load. Take E ? (C ? 0 : (S ? D : A)) : Q.
// Removing E leaves the clear term, removing C leaves S ? D : A, and removing S leaves A as data.
// The order matches the register's own priority, so the folded controls act as they did in the
// LUT. pm is written only once everything has matched.
bool RUVE_REMUX::extract_mux_structure(CDB_ATOM_NODE* node, RUVE_REMUX_TEMPLATE_MUX* pm) {
    if (!node) RUVE_INTERNAL_ERROR("node");
    if (!pm) RUVE_INTERNAL_ERROR("pm");
    if (!node || !pm || !m_net_util) return false;
    // The mask must be in the entry order of INPUT_PATTERN before any input is fixed, otherwise
    // the patterns would select the wrong halves.
    CDB_LUTMASK m(RUVE_REMUX_LUT_INPUTS, m_net_util->get_lutmask(node));
    if (m_mirror_lutmask) m.mirror_mask();

    const int fb = find_feedback_index(node);
    // The mask is the register's next state only when the register loads the
    // mux's output as it is and the mux reads the register's output as it is:
    // E ? A : NOT Q holds no clock enable, and a fold would drop either
    // inversion.
    if (loaded_inverted(node)) return false;
    int ena = -1;
    bool ena_inverted = false;
    // With feedback present an enable must be found, or the node is refused. Without feedback no
    // enable is looked for and ena stays -1.
    if (fb >= 0) {
        if (fb > RUVE_REMUX_LUT_INPUTS - 1) RUVE_INTERNAL_ERROR("fb_index < RUVE_REMUX_LUT_INPUTS");
        CDB_ATOM_ITERM* fb_iterm = node->get_input_term_by_type(DB_INPUT_PORT_TYPE(DB_DATA_A + fb), 0);
        if (!fb_iterm || fb_iterm->is_inverted()) return false;
        if (!extract_enable(&m, fb, &ena, &ena_inverted)) return false;
    }
    unsigned wire = 0;
    bool inverted = false;
    int sclr = -1;
    bool sclr_inverted = false;
    // A mask that is already a wire must not be peeled further. Fixing the wire's own input to 0
    // gives ground, so the data input would be taken for an active-low clear with constant 1 as
    // its data.
    if (!m.is_wire(&wire, &inverted)) extract_sclear(&m, &sclr, &sclr_inverted);
    int sload = -1;
    bool sload_inverted = false;
    int sdata = -1;
    if (!m.is_wire(&wire, &inverted)) extract_sload(&m, &sload, &sload_inverted, &sdata);
    int datain = -1;
    if (!extract_datain(&m, &datain)) return false;

    // Relies on the six LUT data ports having consecutive enum values from DB_DATA_A on, as the
    // other input loops do.
    auto port = [](int index) { return DB_INPUT_PORT_TYPE(DB_DATA_A + index); };
    pm->datain = port(datain);
    pm->feedback = fb >= 0 ? port(fb) : DB_MAX_INPUT_PORT_TYPE;
    pm->enable = DB_MAX_INPUT_PORT_TYPE;
    if (ena >= 0) {
        pm->enable = port(ena);
        pm->enable_inverted = ena_inverted;
    }
    pm->sclr = DB_MAX_INPUT_PORT_TYPE;
    if (sclr >= 0) {
        pm->sclr = port(sclr);
        pm->sclr_inverted = sclr_inverted;
    }
    pm->sload = DB_MAX_INPUT_PORT_TYPE;
    pm->sdata = DB_MAX_INPUT_PORT_TYPE;
    if (sload >= 0) {
        pm->sload = port(sload);
        pm->sload_inverted = false;
        pm->sdata = port(sdata);
    }
    return true;
}

CDB_ATOM_NODE* RUVE_REMUX::register_on_fanout(CDB_ATOM_NODE* node, int* failure) {
    *failure = -1;
    // Returns the register only if it is the sole reader of the LUT output and reads it at its
    // data input. On nullptr, *failure holds the statistics kind, or stays -1 after an internal
    // error, which callers do not count.
    CDB_ATOM_OTERM* oterm = node->get_output_term_by_type(DB_COMB_OUT);
    if (!oterm) {
        *failure = RUVE_REMUX_STATS_NO_COMBOUT_OTERM;
        return nullptr;
    }
    // Another reader would still need the mux output after the fold. An output with no fanout at
    // all is counted under this kind too.
    if (oterm->get_number_of_fanout() != 1) {
        *failure = RUVE_REMUX_STATS_MULTIPLE_FANOUT;
        return nullptr;
    }
    CDB_ATOM_ITERM* dst_iterm = oterm->get_first_fanout();
    if (!dst_iterm) {
        RUVE_INTERNAL_ERROR("dst_iterm");
        return nullptr;
    }
    if (dst_iterm->get_port_type() != REGISTER_DATA_INPUT) {
        *failure = RUVE_REMUX_STATS_NO_FANOUT_TO_DATAIN;
        return nullptr;
    }
    CDB_ATOM_NODE* dst_node = dst_iterm->get_my_node();
    if (!dst_node) {
        RUVE_INTERNAL_ERROR("dst_node");
        return nullptr;
    }
    if (!m_net_util || !m_net_util->is_ff(dst_node)) {
        *failure = RUVE_REMUX_STATS_NO_REG_ON_FANOUT;
        return nullptr;
    }
    return dst_node;
}

// Fills pm and returns true when the node can be described as data plus register controls. After
// false, pm must not be used. Each recognized reason is counted in m_stats here, so do_iter does
// not count it again.
bool RUVE_REMUX::check_mux(CDB_ATOM_NODE* mux_node, RUVE_REMUX_TEMPLATE_MUX* pm) {
    if (!mux_node) RUVE_INTERNAL_ERROR("mux_node");
    if (!pm) RUVE_INTERNAL_ERROR("pm");
    if (!mux_node || !pm) return false;
    int failure = -1;
    CDB_ATOM_NODE* reg_node = register_on_fanout(mux_node, &failure);
    if (!reg_node) {
        if (failure >= 0) {
            RUVE_DEBUG.msg(100, "%s", failure_trace(failure));
            m_stats.add_failure(RUVE_REMUX_STATS_ENUM(failure));
        }
        return false;
    }
    // The trace below prints the mask as the netlist stores it, in four groups of 16 bits from the
    // top, before any mirroring.
    if (!extract_mux_structure(mux_node, pm)) {
        const uint64_t mask = m_net_util ? m_net_util->get_lutmask(mux_node) : 0;
        RUVE_DEBUG.msg(100, "      Failed: lutmask check: %04X.%04X.%04X.%04X", unsigned(mask >> 48) & 0xFFFFu,
                       unsigned(mask >> 32) & 0xFFFFu, unsigned(mask >> 16) & 0xFFFFu, unsigned(mask) & 0xFFFFu);
        m_stats.add_failure(RUVE_REMUX_STATS_LUTMASK_CHECK);
        return false;
    }
    // Only an enable depends on feedback, so without one there is no held value to verify.
    if (pm->enable == DB_MAX_INPUT_PORT_TYPE) return true;
    if (pm->feedback == DB_MAX_INPUT_PORT_TYPE) {
        RUVE_INTERNAL_ERROR("pm->feedback != DB_MAX_INPUT_PORT_TYPE");
        return false;
    }
    CDB_ATOM_ITERM* fb_iterm = mux_node->get_input_term_by_type(pm->feedback, 0);
    if (!fb_iterm) {
        RUVE_INTERNAL_ERROR("fb_iterm");
        return false;
    }
    // Holding is equivalent to a clock enable only if the held value comes from the very register
    // the mux loads. An open feedback input counts as the wrong register.
    if (fb_iterm->get_source()) {
        CDB_ATOM_NODE* fb_node = fb_iterm->get_source()->get_my_node();
        if (!fb_node) RUVE_INTERNAL_ERROR("fb_node");
        if (fb_node && fb_node == reg_node) return true;
    }
    RUVE_DEBUG.msg(100, "%s", failure_trace(RUVE_REMUX_STATS_WRONG_FEEDBACK_REGISTER));
    m_stats.add_failure(RUVE_REMUX_STATS_WRONG_FEEDBACK_REGISTER);
    return false;
}

bool RUVE_REMUX::is_mux_critical(CDB_ATOM_NODE* mux_node) {
    if (!mux_node) {
        RUVE_INTERNAL_ERROR("mux_node");
        return false;
    }
    // One input below the threshold is enough to make the mux critical; a ratio equal to the
    // threshold is not. With fsyn_remux_dont_check_criticality on, or without timing data, no mux
    // counts as critical.
    for (int k = 0; k < RUVE_REMUX_LUT_INPUTS; ++k) {
        CDB_ATOM_ITERM* iterm = mux_node->get_input_term_by_type(DB_INPUT_PORT_TYPE(DB_DATA_A + k), 0);
        if (!iterm || !m_timing) continue;
        if (m_timing->get_slack_ratio_of_connection(iterm) < m_slack_ratio_threshold)
            return !cfg_is_on("fsyn_remux_dont_check_criticality");
    }
    return false;
}

bool RUVE_REMUX::check_available_iterms(CDB_ATOM_NODE* node, RUVE_REMUX_TEMPLATE_MUX pm) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    int failure = -1;
    CDB_ATOM_NODE* reg = register_on_fanout(node, &failure);
    return reg && register_ports_fit(reg, pm);
}

// The ports needed must be free, and the folded controls must keep their priority. Suppose the
// register already has a clear R and the mux is E ? A : Q. With R = 1 and E = 0 the register goes
// to 0 today, but with the enable folded above the clear it would hold Q, so this is refused. A
// folded load needs no such test because it sits lowest in both places.
bool RUVE_REMUX::register_ports_fit(CDB_ATOM_NODE* reg, const RUVE_REMUX_TEMPLATE_MUX& pm) {
    auto in_use = [reg](DB_INPUT_PORT_TYPE port) { return RUVE_NET_UTIL::is_connected(reg, port); };
    const bool enable = pm.enable != DB_MAX_INPUT_PORT_TYPE;
    const bool sclr = pm.sclr != DB_MAX_INPUT_PORT_TYPE;
    const bool sload = pm.sload != DB_MAX_INPUT_PORT_TYPE;
    if (enable && in_use(DB_CLOCK_ENABLE)) return false;
    if (sclr && in_use(DB_SYNCH_CLEAR)) return false;
    if (sload && (in_use(DB_SYNCH_LOAD) || in_use(DB_SYNCH_DATA))) return false;
    // Asynchronous-load and synchronous-load data share one register input.
    if (pm.sdata != DB_MAX_INPUT_PORT_TYPE && (in_use(DB_SYNCH_DATA) || in_use(DB_ASYNCH_DATA))) return false;
    // The register applies its enable, then its synchronous clear, then its
    // synchronous load: a folded control would sit above a control the
    // register already uses below it, where the mux had it below.
    if (enable && (in_use(DB_SYNCH_CLEAR) || in_use(DB_SYNCH_LOAD))) return false;
    // The same reasoning one level down. With a load L of data S in use and a mux C ? 0 : A, L = 1
    // and C = 1 load S today; a folded clear would win and give 0.
    if (sclr && in_use(DB_SYNCH_LOAD)) return false;
    return true;
}

CDB_ATOM_NODE* RUVE_REMUX::get_single_register_on_fanout(CDB_ATOM_NODE* node, bool* multiple_fanout,
                                                         bool* no_datain) {
    // Reports two of the failure kinds through optional flags. The flags are only ever set to
    // true, so the caller clears them first.
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return nullptr;
    }
    int failure = -1;
    CDB_ATOM_NODE* reg = register_on_fanout(node, &failure);
    if (failure == RUVE_REMUX_STATS_MULTIPLE_FANOUT && multiple_fanout) *multiple_fanout = true;
    if (failure == RUVE_REMUX_STATS_NO_FANOUT_TO_DATAIN && no_datain) *no_datain = true;
    return reg;
}

// ---------------------------------------------------------------------------
// The iteration and the fold
// ---------------------------------------------------------------------------

int RUVE_REMUX::do_iter() {
    RUVE_DEBUG.msg(2, "REMUX: running remux routine...");
    RUVE_DEBUG.msg(2, "REMUX: slack ratio: %f ", m_slack_ratio_threshold);
    CDB_ATOM_NETLIST* netlist = m_api ? m_api->get_atom_netlist() : nullptr;
    if (!netlist) {
        RUVE_INTERNAL_ERROR("m_atom_netlist");
        return 0;
    }
    int folded = 0;
    // Also keeps is_a_demuxed_node from raising an internal error for each node when the set was
    // never created.
    if (m_demuxed_nodes && !m_demuxed_nodes->empty()) {
        for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
            CDB_ATOM_NODE* mux_node = *it;
            if (!mux_node || !is_a_demuxed_node(mux_node)) continue;
            RUVE_DEBUG.msg(100, "   Checking mux < %d >", mux_node->get_id());
            RUVE_REMUX_TEMPLATE_MUX pm;
            // Tested before the structure, so a critical mux is counted as critical even if its
            // mask could not be folded either.
            if (is_mux_critical(mux_node)) {
                RUVE_DEBUG.msg(100, "      Failed: critical mux");
                m_stats.add_failure(RUVE_REMUX_STATS_CRITICAL_MUX);
                continue;
            }
            if (!check_mux(mux_node, &pm)) continue;
            // Both a taken register port and a refusal by remux are counted as unavailable iterms.
            if (check_available_iterms(mux_node, pm) && remux(mux_node, pm)) {
                m_stats.add_succ_op();
                ++folded;
            } else {
                RUVE_DEBUG.msg(100, "      Failed: unavailable iterms");
                m_stats.add_failure(RUVE_REMUX_STATS_UNAVAILABLE_ITERMS);
            }
        }
    }
    // One notice after the loop covers all folds of the pass, and a pass without folds sends none.
    // m_stats is not reset here, so the dump that follows adds up all passes of this object.
    if (folded > 0 && m_api) m_api->notify_api_that_netlist_has_been_modified(nullptr);
    m_stats.dump();
    return folded;
}

bool RUVE_REMUX::can_remux(CDB_ATOM_NODE* mux_node, CDB_ATOM_NODE* reg_node, const RUVE_REMUX_TEMPLATE_MUX& pm) {
    // A port set to DB_MAX_INPUT_PORT_TYPE counts as not driven, so callers test that an optional
    // role is present before asking.
    auto driven = [mux_node](DB_INPUT_PORT_TYPE port) {
        CDB_ATOM_ITERM* iterm = port == DB_MAX_INPUT_PORT_TYPE ? nullptr : mux_node->get_input_term_by_type(port, 0);
        return iterm && iterm->get_source();
    };
    if (!driven(pm.datain)) return false;
    if (pm.enable != DB_MAX_INPUT_PORT_TYPE) {
        if (!driven(pm.enable)) return false;
        // The feedback term only has to exist; it is not moved, since a register with an inactive
        // enable keeps its value without it.
        if (pm.feedback == DB_MAX_INPUT_PORT_TYPE || !mux_node->get_input_term_by_type(pm.feedback, 0)) return false;
    }
    if (pm.sclr != DB_MAX_INPUT_PORT_TYPE && !driven(pm.sclr)) return false;
    if (pm.sload != DB_MAX_INPUT_PORT_TYPE && (!driven(pm.sload) || !driven(pm.sdata))) return false;
    // Repeats the port test of check_available_iterms so that remux does not depend on that call
    // having been made first.
    return register_ports_fit(reg_node, pm);
}

void RUVE_REMUX::move_to_register(CDB_ATOM_NODE* mux_node, DB_INPUT_PORT_TYPE mux_port, CDB_ATOM_NODE* reg_node,
                                  DB_INPUT_PORT_TYPE reg_port, bool control, bool inverted) {
    // Uses the mux term and its source without a test, so can_remux must have accepted the
    // template before this is called.
    CDB_ATOM_ITERM* mux_iterm = mux_node->get_input_term_by_type(mux_port, 0);
    CDB_ATOM_OTERM* source = mux_iterm->get_source();
    CDB_ATOM_ITERM* reg_iterm = reg_node->get_input_term_by_type(reg_port, 0);
    if (!reg_iterm) reg_iterm = m_net_util->create_iterm(reg_node, reg_port);
    if (!reg_iterm) {
        RUVE_INTERNAL_ERROR("reg_iterm");
        return;
    }
    // The old source is detached before the new one is attached. For the data input this is the
    // step that takes the mux out of the register's path.
    if (reg_iterm->is_connected())
        m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(reg_iterm, CDB_NET_ITERM::CONNECT_OPEN);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(source, reg_iterm);
    RUVE_NET_UTIL::ITERM_FLAGS flags;
    m_net_util->set_iterm_flags(flags, mux_iterm);
    m_net_util->restore_iterm_flags(flags, reg_iterm);
    if (!control) return;
    // The mux reads its control through the term's inversion; the register
    // is active where the mux's control was.
    const bool want = mux_iterm->is_inverted() != inverted;
    // Brings the register term to the wanted state whatever it was before. An inverted mux term
    // with an active-low control gives true != true, so no inversion: the two cancel. If just one
    // of them is inverted, the register term is inverted.
    if (want && !reg_iterm->is_inverted()) m_cdb_interface->fsyn_set_invert(reg_iterm);
    if (!want && reg_iterm->is_inverted()) m_cdb_interface->fsyn_clear_invert(reg_iterm);
}

bool RUVE_REMUX::remux(CDB_ATOM_NODE* mux_node, RUVE_REMUX_TEMPLATE_MUX pm) {
    if (!mux_node || !m_net_util || !m_cdb_interface) {
        RUVE_INTERNAL_ERROR("mux_node");
        return false;
    }
    int failure = -1;
    // The register has to be looked up before the first move, because once its data input is moved
    // the mux output no longer leads to it.
    CDB_ATOM_NODE* reg_node = register_on_fanout(mux_node, &failure);
    if (!reg_node) {
        RUVE_INTERNAL_ERROR("reg_node");
        return false;
    }
    // Nothing is edited before everything the fold needs is known to be there:
    // a constant-tied mux input would otherwise leave the register open.
    if (!can_remux(mux_node, reg_node, pm)) return false;
    RUVE_DEBUG.msg(100, "      Remuxing node < %d > into reg < %d > (%s)", mux_node->get_id(), reg_node->get_id(),
                   pm.signature().c_str());
    // The mux node is not deleted, and its own input terms are left connected; the sources simply
    // gain the register's terms as further fanouts.
    move_to_register(mux_node, pm.datain, reg_node, REGISTER_DATA_INPUT, false, false);
    if (pm.enable != DB_MAX_INPUT_PORT_TYPE)
        move_to_register(mux_node, pm.enable, reg_node, DB_CLOCK_ENABLE, true, pm.enable_inverted);
    if (pm.sclr != DB_MAX_INPUT_PORT_TYPE)
        move_to_register(mux_node, pm.sclr, reg_node, DB_SYNCH_CLEAR, true, pm.sclr_inverted);
    if (pm.sload != DB_MAX_INPUT_PORT_TYPE) {
        move_to_register(mux_node, pm.sload, reg_node, DB_SYNCH_LOAD, true, pm.sload_inverted);
        move_to_register(mux_node, pm.sdata, reg_node, DB_SYNCH_DATA, false, false);
    }
    return true;
}

// ---------------------------------------------------------------------------
// The demuxed-node set
// ---------------------------------------------------------------------------

std::set<int>* RUVE_REMUX::m_demuxed_nodes = nullptr;

void RUVE_REMUX::initialize() {
    // A set left behind by an earlier owner is freed, not leaked.
    free();
    // Allocated through the mem wrapper, so it has to be released through mem_delete_wrapper,
    // which free does.
    m_demuxed_nodes = mem_new_wrapper<std::set<int>>(__FILE__);
}

void RUVE_REMUX::free() {
    if (!m_demuxed_nodes) return;
    mem_delete_wrapper(m_demuxed_nodes);
    // Null is the mark for "not initialized" that the other set methods test, and it makes a
    // second call to free do nothing.
    m_demuxed_nodes = nullptr;
}

void RUVE_REMUX::clear_demuxed_nodes() {
    if (!m_demuxed_nodes) {
        RUVE_INTERNAL_ERROR("m_demuxed_nodes");
        return;
    }
    RUVE_DEBUG.msg(2, "REMUX: clearing map");
    // Empties the set but keeps it allocated, so new ids can be added without another initialize.
    m_demuxed_nodes->clear();
}

void RUVE_REMUX::add_demuxed_node(int node_id) {
    if (!m_demuxed_nodes) {
        RUVE_INTERNAL_ERROR("m_demuxed_nodes");
        return;
    }
    // Each id is expected once. A repeat is reported, and the insert below then leaves the set as
    // it was.
    if (m_demuxed_nodes->count(node_id)) RUVE_INTERNAL_ERROR("m_demuxed_nodes->find(node_id) == m_demuxed_nodes->end()");
    RUVE_DEBUG.msg(100, "REMUX: adding mux < %d >", node_id);
    m_demuxed_nodes->insert(node_id);
}

bool RUVE_REMUX::is_a_demuxed_node(CDB_ATOM_NODE* node) {
    if (!m_demuxed_nodes) {
        RUVE_INTERNAL_ERROR("m_demuxed_nodes");
        return false;
    }
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    return m_demuxed_nodes->count(node->get_id()) != 0;
}
