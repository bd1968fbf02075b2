// Device timing: fitter clock-buffer delays, logic-element arcs (DTM), the
// timing-model root, dorrel cell delays (MXT) and the placement delay model.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "suite/dev/dev.h"
#include "suite/dev/dev_internal.h"
#include "suite/msg/msg.h"

namespace {

// Supplies delays from several sources that mostly start from the per-family data: clock-buffer
// delays, logic-element arcs, a scaling factor, Moldex cell delays and the parameters for
// placement distance. Family percentages are applied once, when an object is constructed, and
// queries then read the stored results. The clock-buffer and placement parts each have a file-wide
// query hook that can replace the family default, while a value set on the object itself wins over
// both. Lookups that cannot be answered return a sentinel or zeros, in some cases after an
// internal error report.
const char* const COMPONENT = "DEV";

// Integer percentage rounded to nearest for non-negative input: 470 at 109 % is 51230, plus 50,
// divided by 100, giving 512.
int scale(int value, int percent) { return (value * percent + 50) / 100; }

}  // namespace

// ---------------------------------------------------------------------------
// DKSM_FITTER_DELAY_INFO

namespace {

// Shared by all DKSM_FITTER_DELAY_INFO objects; null means that no query is installed.
DKSM_FITTER_DELAY_INFO::CLOCK_NETWORK_QUERY s_clock_network_query = nullptr;

}  // namespace

DKSM_FITTER_DELAY_INFO::DKSM_FITTER_DELAY_INFO(int family) {
    // Global clock buffer: 850 ps fast and 1100 ps slow in the reference
    // family, scaled like the family's cell delays.
    const int pct = dev_get_family_data(family).timing_scale_pct;
    // The picosecond figures are stored in seconds, so 850 becomes 8.5e-10 at 100 %.
    // m_clock_buffer_set is not touched, which lets the query replace this default.
    m_clock_buffer = {static_cast<float>(scale(850, pct) * 1e-12), static_cast<float>(scale(1100, pct) * 1e-12)};
}

bool DKSM_FITTER_DELAY_INFO::load_data(bool /*force_reload*/) {
    // A failed load leaves m_loaded as it was, so data loaded earlier still counts as loaded.
    if (m_load_fails) return false;
    m_loaded = true;
    return true;
}

// Second step of a fixed order: load_data, then this, then get_cached_path_delay. Out of order,
// the calls report an internal error and fail.
bool DKSM_FITTER_DELAY_INFO::load_delay_query_data(bool /*force_reload*/) {
    if (!m_loaded) {
        MSG_INTERNAL_ERROR::report("is_data_loaded()", COMPONENT, __FILE__, __LINE__);
        return false;
    }
    m_query_loaded = true;
    return true;
}

std::pair<float, float> DKSM_FITTER_DELAY_INFO::get_cached_path_delay(PATH_DELAY_TYPE type) const {
    if (!m_query_loaded) {
        MSG_INTERNAL_ERROR::report("delay query data loaded", COMPONENT, __FILE__, __LINE__);
        return {0.0f, 0.0f};
    }
    if (type != PATH_DELAY_GLOBAL_CLOCK_BUFFER) {
        MSG_INTERNAL_ERROR::report("type == PATH_DELAY_GLOBAL_CLOCK_BUFFER", COMPONENT, __FILE__, __LINE__);
        return {0.0f, 0.0f};
    }
    int in_force_ps = 0;
    // An explicitly set delay skips the query. Otherwise a successful query supplies one
    // picosecond figure for both members of the pair, and a missing or failing one falls through
    // to the stored delay.
    if (!m_clock_buffer_set && s_clock_network_query && s_clock_network_query(&in_force_ps)) {
        const float seconds = static_cast<float>(in_force_ps * 1e-12);
        return {seconds, seconds};
    }
    return m_clock_buffer;
}

// Takes seconds, as m_clock_buffer holds them. Other path types are ignored without a report.
void DKSM_FITTER_DELAY_INFO::set_path_delay(PATH_DELAY_TYPE type, float first, float second) {
    if (type != PATH_DELAY_GLOBAL_CLOCK_BUFFER) return;
    m_clock_buffer = {first, second};
    m_clock_buffer_set = true;
}

void DKSM_FITTER_DELAY_INFO::set_clock_network_query(CLOCK_NETWORK_QUERY query) { s_clock_network_query = query; }

// ---------------------------------------------------------------------------
// DTM_TIMING_INFO

namespace {

// Data inputs have consecutive port numbers from here, so the six pins are ports 11 to 16 and port
// minus DATA_A indexes the delay tables.
const int DATA_A = 11;
const int OUT_COMB = 8;
const int OUT_SUM = 7;
const int OUT_CARRY = 0;

// Rise-to-rise delays per data input, A first, in the reference family.
const int LE_PIN_DELAYS[] = {470, 440, 370, 250};
const int LE_COMB_PIN_DELAYS[] = {405, 375, 315, 255, 165, 95};
const int FRACTURED_EXTRA = 40;
// Output adders: combinational, sum, carry out.
const int OUT_PORTS[] = {OUT_COMB, OUT_SUM, OUT_CARRY};
// Parallel to OUT_PORTS: both are read with the same index and must keep the same order.
const int OUT_ADDERS[] = {0, 85, 55};

// Transition factors in percent: a falling input adds 6 %, a falling output 3 %.
int transition_pct(int from, int to) { return 100 + (from == DTM_NODE_FALL ? 6 : 0) + (to == DTM_NODE_FALL ? 3 : 0); }

}  // namespace

DTM_TIMING_INFO::DTM_TIMING_INFO(int family) {
    const int pct = dev_get_family_data(family).timing_scale_pct;
    // Pin delay and adders are summed before scaling, so rounding happens once per arc. At 100 %,
    // the third combinational input to the sum output is 315 + 85 = 400, or 440 when fractured.
    for (int o = 0; o < 3; ++o) {
        for (int i = 0; i < 4; ++i)
            set_arc_delay(DEV_ELEMENT_LE, DATA_A + i, OUT_PORTS[o], scale(LE_PIN_DELAYS[i] + OUT_ADDERS[o], pct));
        for (int i = 0; i < 6; ++i) {
            set_arc_delay(DEV_ELEMENT_LE_COMB, DATA_A + i, OUT_PORTS[o],
                          scale(LE_COMB_PIN_DELAYS[i] + OUT_ADDERS[o], pct));
            set_arc_delay(DEV_ELEMENT_LE_COMB_FRACTURED, DATA_A + i, OUT_PORTS[o],
                          scale(LE_COMB_PIN_DELAYS[i] + FRACTURED_EXTRA + OUT_ADDERS[o], pct));
        }
    }
}

int DTM_TIMING_INFO::get_arc_delay(int element, int in_port, int out_port) const {
    auto it = m_arcs.find({element, {in_port, out_port}});
    return it == m_arcs.end() ? DTM_ILLEGAL_DELAY : it->second;
}

void DTM_TIMING_INFO::set_arc_delay(int element, int in_port, int out_port, int delay_ps) {
    // Storing the sentinel removes the arc, so the map never holds it and a missing arc reads the
    // same as an illegal one.
    if (delay_ps == DTM_ILLEGAL_DELAY)
        m_arcs.erase({element, {in_port, out_port}});
    else
        m_arcs[{element, {in_port, out_port}}] = delay_ps;
}

// Accepts two query forms. A LAB cell with an LE_COMB sub-node needs explicit rise or fall
// transitions; a plain element node needs sub-node and transitions all set to none. Mixed forms
// are illegal.
int DTM_TIMING_INFO::get_p2p_node_delay(int in_port, int out_port, int /*in_index*/, int node, int sub_node,
                                        int from_transition, int to_transition, int /*reserved7*/,
                                        int /*reserved8*/, int /*reserved9*/, int /*reserved10*/,
                                        int /*reserved11*/, int /*reserved12*/) const {
    auto is_transition = [](int t) { return t == DTM_NODE_RISE || t == DTM_NODE_FALL; };
    int element = DEV_ELEMENT_INVALID;
    int pct = 0;
    if (node == DTM_NODE_LAB_CELL && sub_node == DTM_NODE_LE_COMB) {
        if (!is_transition(from_transition) || !is_transition(to_transition)) return DTM_ILLEGAL_DELAY;
        element = DEV_ELEMENT_LE_COMB;
        pct = transition_pct(from_transition, to_transition);
    } else if (sub_node == DTM_NODE_NONE && from_transition == DTM_NODE_NONE && to_transition == DTM_NODE_NONE) {
        if (node == DTM_NODE_LE)
            element = DEV_ELEMENT_LE;
        else if (node == DTM_NODE_LE_COMB)
            element = DEV_ELEMENT_LE_COMB;
        else if (node == DTM_NODE_LE_COMB_FRACTURED)
            element = DEV_ELEMENT_LE_COMB_FRACTURED;
        else
            return DTM_ILLEGAL_DELAY;
        // Without transitions the slowest pair, fall to fall at 109 %, is assumed: a base of 405
        // becomes 441.
        pct = transition_pct(DTM_NODE_FALL, DTM_NODE_FALL);
    } else {
        return DTM_ILLEGAL_DELAY;
    }
    const int base = get_arc_delay(element, in_port, out_port);
    // Must come before scaling, which would turn the sentinel into an ordinary-looking number.
    if (base == DTM_ILLEGAL_DELAY) return DTM_ILLEGAL_DELAY;
    return scale(base, pct);
}

// ---------------------------------------------------------------------------
// DTM_ROOT_NODE

DTM_ROOT_NODE::DTM_ROOT_NODE(int family) : m_scaling_factor(dev_get_family_data(family).timing_scale_pct / 100.0) {}

double DTM_ROOT_NODE::get_value(int key, int sub_key, int a0, int a1, int a2, int a3, int a4, int a5, int a6, int a7,
                                int a8, int a9) const {
    // The OR is zero only if all ten arguments are zero; a single nonzero one makes the query
    // return 0.0.
    const bool zeros = (a0 | a1 | a2 | a3 | a4 | a5 | a6 | a7 | a8 | a9) == 0;
    if (key == DTM_ROOT_QUERY_SCALING && sub_key == DTM_ROOT_QUERY_SCALING_FACTOR && zeros) return m_scaling_factor;
    return 0.0;
}

// ---------------------------------------------------------------------------
// MXT_DORREL_TIMING

MXT_DORREL_TIMING* MXT_DORREL_TIMING::get_instance() {
    static MXT_DORREL_TIMING instance;
    return &instance;
}

void MXT_DORREL_TIMING::reset() {
    m_speed_grade = 2;
    m_derate = 1.0f;
}

// Returns -1 for whatever it cannot time. Example: a plain LUT of drive 1, first pin to
// combinational output, grade 2, derate 1, corner 0 gives 415 - 12 = 403, times 1.08 = 435.24, so
// 435.
int MXT_DORREL_TIMING::get_delay(int mx_id, int in_port, int /*in_index*/, int out_port, int /*out_index*/,
                                 int speed_grade, float derate, int corner) const {
    static const int PIN_DELAYS[] = {415, 385, 325, 265, 175, 105};
    // The id is looked up in the current device, so the same id can give another delay after a
    // device switch.
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    const DEV_MX_INFO* mx = device ? device->get_mx_info() : nullptr;
    const DEV_MX_RECORD* record = mx ? mx->get_record(mx_id) : nullptr;
    if (!record || record->kind != DEV_MX_RECORD_KIND_CELL) return -1;
    int type_extra = 0;
    if (record->record_type == DEV_MX_RECORD_TYPE_LUT_FIXED_PIN)
        type_extra = 60;
    else if (record->record_type == DEV_MX_RECORD_TYPE_HSADDER)
        type_extra = 30;
    else if (record->record_type != DEV_MX_RECORD_TYPE_LUT)
        return -1;
    if (in_port < DATA_A || in_port > DATA_A + 5) return -1;
    int out_extra = 0;
    if (out_port == OUT_SUM)
        out_extra = 70;
    else if (out_port == OUT_CARRY)
        out_extra = 45;
    else if (out_port != OUT_COMB)
        return -1;
    // Written as a negated comparison so that a NaN derate is rejected too.
    if (speed_grade < 1 || speed_grade > 8 || !(derate > 0.0f) || corner < 0 || corner > 4) return -1;
    int drive = mx->get_drive_strength(mx_id);
    // A record without a drive strength is timed as drive 0; the raw -1 would add 12 to the base.
    if (drive < 0) drive = 0;
    const double base = PIN_DELAYS[in_port - DATA_A] + out_extra + type_extra - 12.0 * drive;
    // Each grade above 1 adds 8 % and each corner step 3 %, multiplied in floating point and
    // rounded once at the end.
    const double delay =
        base * (100 + 8 * (speed_grade - 1)) / 100.0 * static_cast<double>(derate) * (100 + 3 * corner) / 100.0;
    return static_cast<int>(std::lround(delay));
}

// ---------------------------------------------------------------------------
// PLDM

bool PLDM::is_part_supported(DEV_PART_ENUM part) {
    if (!DEV_PART_MANAGER::is_valid_part(part)) return false;
    return dev_get_family_data(DEV_PART_MANAGER::get_family_of(part)).pldm_supported;
}

PLDM::PLDM(DEV_PART_ENUM part) : m_part(part), m_family(DEV_PART_MANAGER::get_family_of(part)) {
    if (is_part_supported(part)) {
        m_params = get_delay_params(m_family);
    } else {
        // An unsupported part is reported, yet the object is still built, with default parameters.
        MSG_INTERNAL_ERROR::report("PLDM::is_part_supported(part)", COMPONENT, __FILE__, __LINE__);
        m_params = PLDM_DELAY_PARAMS();
    }
}

PLDM_DELAY_PARAMS PLDM::get_delay_params(int family) { return dev_get_family_data(family).pldm; }

namespace {

PLDM::PARAMS_QUERY s_params_query = nullptr;
// Lets holders of derived results notice a change by comparing a saved number with the current
// one.
unsigned long s_params_in_force_version = 0;

}  // namespace

void PLDM::set_params_query(PARAMS_QUERY query) {
    s_params_query = query;
    note_params_in_force_changed();
}

unsigned long PLDM::get_params_in_force_version() { return s_params_in_force_version; }

// To be called also when the installed query starts giving other values, since the counter cannot
// see that by itself.
void PLDM::note_params_in_force_changed() { ++s_params_in_force_version; }

PLDM::PARAMS_QUERY PLDM::get_params_query() { return s_params_query; }

// False without a query, with null params or when the query itself declines; callers then use
// their own fallback.
bool PLDM::get_params_in_force(PLDM_DELAY_PARAMS* params) {
    return s_params_query && params && s_params_query(params);
}

PLDM_DELAY_PARAMS PLDM::get_params_in_force(int family) {
    PLDM_DELAY_PARAMS params;
    return get_params_in_force(&params) ? params : get_delay_params(family);
}

PLDM_DELAY_PARAMS PLDM::get_params() const {
    PLDM_DELAY_PARAMS params;
    // Parameters set on this object come first, then those in force, then the ones chosen at
    // construction. The condition runs before either result is copied, so params is filled by
    // then.
    return !m_params_set && get_params_in_force(&params) ? params : m_params;
}

int PLDM::get_point_to_point_delay(int x1, int y1, int x2, int y2) const {
    // Counts queries even though the method is const. Parameters are fetched anew on each call, so
    // a changed query takes effect at once.
    ++m_query_count;
    return get_delay(get_params(), x1, y1, x2, y2, -1);
}

// Uses the family's own parameters, bypassing the query and any object's settings.
int PLDM::get_delay(int family, int x1, int y1, int x2, int y2, int drive_strength) {
    return get_delay(get_delay_params(family), x1, y1, x2, y2, drive_strength);
}

