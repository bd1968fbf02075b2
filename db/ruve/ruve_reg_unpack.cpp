/*
 * Finds logic cells whose packed LUT and register should be placed apart because of timing, and
 * carries out the split. The candidate tests compare slack ratios with m_slack_ratio_threshold and
 * leave the cell and its coordinates in the shared record upd, which can_node_be_unpacked copies
 * out before the next test overwrites it. Two paths use these records: run_single_iteration
 * collects candidates over the whole netlist and then unpacks the first few, while evaluate,
 * perform and cleanup_local_optimization handle one cell at a time. Both end in
 * unpack_belvick_node, which only changes a location, or unpack_kesmin_node, which edits the
 * netlist.
 */
#include "db/ruve/ruve_reg_unpack.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_parameter_keys.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb.h"
#include "suite/hdb/hdb.h"
#include "suite/mem/mem.h"

namespace {

// Port types of the register side and of the LUT data inputs.
const int REG_SIDE_PORTS[] = {29, 7, 28};
const int PORT_REGIN = 18;
// When this input is connected, the kesmin register has a data source outside the LUT. The type 1
// test requires that, and unpack_kesmin_node then leaves the location of the cell alone.
const int PORT_KSM_REG_DATA = 166;
const int LUT_DATA_USAGES[] = {11, 12, 14};
const int OUT_COMB = 8;
const int OUT_REG = 9;
// The operation a don't-touch mark must not forbid.
const int DONT_TOUCH_UNPACK = 7;

// The same codes are listed in the switch of can_node_be_unpacked. A family added to one place
// must be added to the other, or its candidates are found but not unpacked, or the reverse.
bool is_belvick_family(int family) {
    return family == 6 || family == 38 || family == 43 || family == 45 || family == 46;
}

// Records the atom at (x, y) of the chip map with no slot inside the LAB.
void set_lab_location(RUVE_API* api, CDB_ATOM_NODE* node, int x, int y) {
    // Without a chip map there is no location to record, so the call does nothing and the caller
    // goes on with its netlist edits.
    RUVE_CHIP_MAP* map = api ? api->get_fsyn_chip_map() : nullptr;
    if (!map || !node) return;
    RUVE_LOC location;
    location.x_loc = x;
    location.y_loc = y;
    location.sub_loc = -1;
    location.saved_info_index = -1;
    map->set_node_location(node->get_id(), location);
}

// The text lives in one static string, so the returned pointer holds only until the next call. Two
// calls in the same message would both show the name written last.
const char* name_of(CDB_ATOM_NODE* node) {
    static std::string name;
    HDB_INSTANCE_NAME* instance = node ? node->get_instance_name() : nullptr;
    name = instance ? instance->get_hpath_to_root() : std::string();
    return name.c_str();
}

// Starts from unset coordinates (-1), so a test that leaves out one side hands on "no location"
// instead of a value from the previous cell.
RUVE_UNPACK fresh_record(CDB_ATOM_NODE* node) {
    RUVE_UNPACK record;
    record.node = node;
    return record;
}

}  // namespace

// A coordinate of -1 means not located. The improvement stays at INT_MAX until
// evaluate_local_optimization sets its own value.
RUVE_UNPACK::RUVE_UNPACK() : node(nullptr), reg_x(-1), reg_y(-1), comb_x(-1), comb_y(-1) { improvement = INT_MAX; }

// One record is shared by all the tests, and each test that gets past its first checks resets it.
// Copy the result before testing another cell.
RUVE_UNPACK upd;

RUVE_REG_UNPACK::RUVE_REG_UNPACK(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_ALGORITHM_BASE(api, parameters), m_net_util(nullptr) {
    RUVE_DEBUG.msg(100, "RUVE_REG_UNPACK Created.");
    if (!api) RUVE_INTERNAL_ERROR("m_fsyn_api");
    m_net_util = api ? api->get_fsyn_net_util() : nullptr;
    if (!m_net_util) RUVE_INTERNAL_ERROR("m_net_util");
}

RUVE_REG_UNPACK::~RUVE_REG_UNPACK() { RUVE_DEBUG.msg(100, "RUVE_REG_UNPACK Destroyed."); }

void RUVE_REG_UNPACK::init_iteration_for_local_optimization() {}
void RUVE_REG_UNPACK::fini_iteration_for_local_optimization() {}

// The record is allocated here and passes to the caller, who gives it back through
// cleanup_local_optimization; for a rejected cell it is deleted here. The improvement is set after
// the test because the test overwrites the whole record with upd.
RUVE_BASE_OPTIMIZATION_INFO* RUVE_REG_UNPACK::evaluate_local_optimization(CDB_ATOM_ITERM* iterm) {
    if (!iterm) {
        RUVE_INTERNAL_ERROR("local_iterm");
        return nullptr;
    }
    CDB_ATOM_NODE* node = iterm->get_my_node();
    if (!node) {
        RUVE_INTERNAL_ERROR("node_for_unpacking");
        return nullptr;
    }
    RUVE_UNPACK* record = new RUVE_UNPACK();
    if (can_node_be_unpacked(node, record)) {
        record->improvement = 250;
        return record;
    }
    delete record;
    return nullptr;
}

void RUVE_REG_UNPACK::cleanup_local_optimization(RUVE_BASE_OPTIMIZATION_INFO* info) {
    if (!info) {
        RUVE_INTERNAL_ERROR("opt_info");
        return;
    }
    // Every record of this class is a RUVE_UNPACK; the base has no virtual
    // destructor.
    delete static_cast<RUVE_UNPACK*>(info);
}

// Both coordinates are set to -1 first, so they stay a matching pair when the node is null, the
// map is missing or not allocated, or the node has no entry.
void RUVE_REG_UNPACK::location_of(CDB_ATOM_NODE* node, int* x, int* y) {
    *x = -1;
    *y = -1;
    RUVE_CHIP_MAP* map = m_api ? m_api->get_fsyn_chip_map() : nullptr;
    RUVE_LOC location;
    if (node && map && map->is_allocated() && map->get_node_location(node->get_id(), &location)) {
        *x = location.x_loc;
        *y = location.y_loc;
    }
}

// The flag decides the tie: with a threshold of 0.5, a ratio of exactly 0.5 is critical when at is
// true and not critical when it is false. A missing or unconnected input, or missing timing data,
// counts as not critical.
bool RUVE_REG_UNPACK::critical_input(CDB_ATOM_NODE* node, int port, bool at) {
    CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(DB_INPUT_PORT_TYPE(port));
    if (!iterm || !iterm->is_connected() || !m_timing) return false;
    const double ratio = m_timing->get_slack_ratio_of_connection(iterm);
    return at ? ratio <= m_slack_ratio_threshold : ratio < m_slack_ratio_threshold;
}

int RUVE_REG_UNPACK::critical_fanouts(CDB_ATOM_OTERM* oterm, bool at, bool located) {
    int count = 0;
    if (!oterm || !m_timing) return 0;
    for (CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout()) {
        const double ratio = m_timing->get_slack_ratio_of_connection(fanout);
        // This is the reverse of the test in critical_input, because it skips fanouts instead of
        // accepting them. Both must treat a tie alike: at 0.5 against a threshold of 0.5 the
        // fanout is counted only when at is true.
        if (at ? ratio > m_slack_ratio_threshold : ratio >= m_slack_ratio_threshold) continue;
        if (located) {
            int x, y;
            location_of(fanout->get_my_node(), &x, &y);
            if (x < 0 || y < 0) continue;
        }
        ++count;
    }
    return count;
}

// The result stays at 1.0 when no input is used as LUT data or there is no timing, so with a
// threshold below 1.0 such a cell looks uncritical.
double RUVE_REG_UNPACK::least_lut_ratio(CDB_ATOM_NODE* node) {
    double least = 1.0;
    for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
        if (!iterm || !m_timing) continue;
        for (int usage : LUT_DATA_USAGES) {
            if (!iterm->is_used_as(DB_INPUT_PORT_TYPE(usage))) continue;
            // An input used in more than one of these roles has a single ratio, so the search
            // stops at the first matching role.
            least = std::min(least, m_timing->get_slack_ratio_of_connection(iterm));
            break;
        }
    }
    return least;
}

// The coordinates are written whatever the result, and they are those of the cell that drives the
// output; fanout positions do not shift them. Fanouts decide only the return value, with ties
// counted and unplaced fanouts ignored. A null output gives (-1, -1) and false.
bool RUVE_REG_UNPACK::find_best_location(CDB_ATOM_OTERM* oterm, int& x, int& y) {
    location_of(oterm ? oterm->get_my_node() : nullptr, &x, &y);
    return critical_fanouts(oterm, true, true) > 0;
}

bool RUVE_REG_UNPACK::can_node_be_unpacked(CDB_ATOM_NODE* node, RUVE_UNPACK* record) {
    if (!node || !record) {
        RUVE_INTERNAL_ERROR("node && upd_ptr");
        return false;
    }
    if (!m_net_util || !m_net_util->is_lcell(node)) {
        RUVE_INTERNAL_ERROR("m_fsyn_api->get_fsyn_net_util()->is_lcell( node )");
        return false;
    }
    // Tested before any family rule, so a marked cell is rejected without touching upd or the
    // record.
    if (m_api->is_atom_dont_touch(node->get_id(), DONT_TOUCH_UNPACK)) return false;
    switch (m_api->get_base_family_code()) {
        // The record is filled even when the answer is false, so callers must go by the return
        // value and not by record->node.
        case 6: case 38: case 43: case 45: case 46: {
            const bool result = belvick_node_should_be_unpacked(node);
            *record = upd;
            return result;
        }
        case 51:
            // A cell that is part of a carry chain is turned down before either split test runs.
            if (m_net_util->is_carryin_used(node) || m_net_util->is_carryout_used(node)) return false;
            // The order matters. Type 1 runs only after type 0 has failed and then starts upd
            // afresh, while a type 0 success skips type 1 and keeps the register location that
            // type 1 would leave unset.
            if (has_unrelated_lut_and_reg_type0(node) || has_unrelated_lut_and_reg_type1(node)) {
                *record = upd;
                return true;
            }
            return false;
        default:
            RUVE_INTERNAL_ERROR("Unsupported family");
            return false;
    }
}

// Looks for one critical connection around the register, from the cheapest check to the widest:
// its own inputs, then the REGIN path, then the fanouts of its output. The first hit settles it.
// All comparisons are strict, so a ratio equal to the threshold does not count, and a cell without
// a register gives false.
bool RUVE_REG_UNPACK::belvick_node_should_be_unpacked(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    upd = fresh_record(node);
    bool result = false;
    if (m_net_util && m_net_util->is_ff(node)) {
        for (int port : REG_SIDE_PORTS)
            if (!result && critical_input(node, port, false)) result = true;
        if (!result) {
            CDB_ATOM_ITERM* regin = node->get_input_term_by_type(DB_INPUT_PORT_TYPE(PORT_REGIN));
            if (regin && regin->is_connected()) {
                // The fanouts are those of the signal that drives REGIN, so a critical connection
                // from that signal to another cell also makes this one a candidate.
                result = critical_input(node, PORT_REGIN, false) || critical_fanouts(regin->get_source(), false, false) > 0;
            }
        }
        if (!result) {
            CDB_ATOM_OTERM* reg_out = node->get_output_term_by_type(DB_OUTPUT_PORT_TYPE(OUT_REG));
            if (!reg_out) {
                RUVE_INTERNAL_ERROR("reg_oterm");
            } else {
                result = critical_fanouts(reg_out, false, false) > 0;
            }
        }
    }
    // Both parts get the present location of the cell, since this style of unpacking keeps the
    // register in its LAB.
    location_of(node, &upd.reg_x, &upd.reg_y);
    upd.comb_x = upd.reg_x;
    upd.comb_y = upd.reg_y;
    return result;
}

bool RUVE_REG_UNPACK::has_unrelated_lut_and_reg_type0(CDB_ATOM_NODE* node) {
    if (!node) return false;
    CDB_ATOM_OTERM* reg_out = node->get_output_term_by_type(DB_OUTPUT_PORT_TYPE(OUT_REG));
    CDB_ATOM_OTERM* comb_out = node->get_output_term_by_type(DB_OUTPUT_PORT_TYPE(OUT_COMB));
    const bool qfbk = node->test_bit(CDB_ATOM_BIT_QFBK);
    // A register in feedback mode counts as used even without an output or fanout; otherwise a
    // register nobody reads leaves nothing to separate.
    if ((!reg_out || !reg_out->has_fanout()) && !qfbk) return false;
    if (!comb_out || !comb_out->has_fanout()) return false;
    upd = fresh_record(node);
    bool inputs_critical = false;
    for (int port : REG_SIDE_PORTS)
        if (critical_input(node, port, false)) inputs_critical = true;
    // Without a register output (qfbk cell) the register sits in the cell
    // itself and has no fanout.
    int reg_x, reg_y;
    // Fanout ratios equal to the threshold count as critical here, whereas the register inputs
    // above must be strictly below it.
    const bool reg_fanout_critical = reg_out ? find_best_location(reg_out, reg_x, reg_y) : false;
    if (!reg_out) location_of(node, &reg_x, &reg_y);
    upd.reg_x = reg_x;
    upd.reg_y = reg_y;
    const bool register_side = reg_fanout_critical || inputs_critical;
    const bool comb_side = find_best_location(comb_out, upd.comb_x, upd.comb_y);
    if (!comb_side && !register_side) return false;
    // In feedback mode a critical LUT output is not enough by itself: some LUT data input must
    // also be at or below the threshold. With a threshold of 0.5 and a least ratio of 0.8 the cell
    // is rejected if its LUT output is critical, but passes if only the register side is.
    if (qfbk && least_lut_ratio(node) > m_slack_ratio_threshold && comb_side) return false;
    if (upd.reg_x < 0 || upd.reg_y < 0 || upd.comb_x < 0 || upd.comb_y < 0)
        RUVE_INTERNAL_ERROR("upd.reg_x >= 0 && upd.reg_y >= 0 && upd.comb_x >= 0 && upd.comb_y >= 0");
    return true;
}

bool RUVE_REG_UNPACK::has_unrelated_lut_and_reg_type1(CDB_ATOM_NODE* node) {
    if (!node) return false;
    CDB_ATOM_OTERM* comb_out = node->get_output_term_by_type(DB_OUTPUT_PORT_TYPE(OUT_COMB));
    CDB_ATOM_ITERM* reg_data = node->get_input_term_by_type(DB_INPUT_PORT_TYPE(PORT_KSM_REG_DATA));
    if (!comb_out || !comb_out->has_fanout() || !reg_data || !reg_data->is_connected()) return false;
    // The register coordinates stay at -1 in this test, and unpack_kesmin_node reads that as "do
    // not move the register".
    upd = fresh_record(node);
    if (!find_best_location(comb_out, upd.comb_x, upd.comb_y)) return false;
    if (node->test_bit(CDB_ATOM_BIT_QFBK) && least_lut_ratio(node) > m_slack_ratio_threshold) return false;
    if (upd.comb_x < 0 || upd.comb_y < 0) RUVE_INTERNAL_ERROR("upd.comb_x >= 0 && upd.comb_y >= 0");
    return true;
}

// Only the slot inside the LAB is given up: the x and y written back are those found by the test,
// and set_lab_location sets the slot to -1.
void RUVE_REG_UNPACK::unpack_belvick_node(RUVE_UNPACK record) {
    CDB_ATOM_NODE* node = record.node;
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return;
    }
    RUVE_DEBUG.msg(100, ".unpacking {%s}", name_of(node));
    set_lab_location(m_api, node, record.reg_x, record.reg_y);
    if (m_api) m_api->modify_atom(node);
}

int RUVE_REG_UNPACK::do_iter() { return run_single_iteration(); }

int RUVE_REG_UNPACK::run_single_iteration() {
    RUVE_DEBUG.msg(100, "# Starting Unpacking Pass");
    CDB_ATOM_NETLIST* netlist = m_api ? m_api->get_atom_netlist() : nullptr;
    if (!netlist || !m_net_util) {
        RUVE_INTERNAL_ERROR("m_atom_netlist");
        return 0;
    }
    std::vector<RUVE_UNPACK> candidates;
    int logic_cells = 0;
    // The walk only collects. Edits wait until it has ended, so each test sees the netlist as it
    // was before the pass and the iterator never runs over a list being changed.
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
        CDB_ATOM_NODE* node = *it;
        if (!node || !m_net_util->is_lcell(node)) continue;
        ++logic_cells;
        RUVE_UNPACK record;
        if (can_node_be_unpacked(node, &record)) candidates.push_back(record);
    }
    RUVE_DEBUG.msg(100, "...Found {%d} lut+reg combos to unpack", int(candidates.size()));
    // Positions 0 .. floor(5 % of the logic cells): the first always.
    const size_t last = size_t(0.05 * double(logic_cells));
    // With 39 logic cells, 0.05 * 39 = 1.95 is cut to 1, so at most two candidates are handled.
    // With fewer than 20 cells the limit is one, and min keeps it at zero when nothing was found.
    // Candidates are taken in node order, not by how critical they are.
    const size_t handled = std::min(candidates.size(), last + 1);
    const int family = m_api->get_base_family_code();
    if (is_belvick_family(family)) {
        for (size_t k = 0; k < handled; ++k) unpack_belvick_node(candidates[k]);
    } else if (family == 51) {
        for (size_t k = 0; k < handled; ++k) unpack_kesmin_node(candidates[k]);
    } else {
        RUVE_INTERNAL_ERROR("Unsupported family");
    }
    RUVE_DEBUG.msg(100, "# Finished Unpacking Pass");
    return int(candidates.size());
}

// Works in three steps: a copy takes over the LUT output, the old cell loses LUT inputs its
// register does not need, and a constant synchronous load is turned into a pass through the LUT.
// Once the copy is in place the result is true, even if the last step does not apply.
bool RUVE_REG_UNPACK::unpack_kesmin_node(RUVE_UNPACK record) {
    CDB_ATOM_NODE* cell = record.node;
    if (!cell || !m_api || !m_net_util || !m_cdb_interface) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    RUVE_DEBUG.msg(100, ".unpacking {%s}", name_of(cell));
    // Read before the edits begin, because the later steps depend on how the cell was wired
    // originally.
    const bool lut_feeds_register = m_net_util->is_lutout_feeding_regout(cell);
    CDB_ATOM_OTERM* old_combout = cell->get_output_term_by_type(DB_COMB_OUT, 0);
    if (!old_combout) {
        RUVE_INTERNAL_ERROR("old_combout");
        return false;
    }
    // The copy comes first: a refused copy leaves the cell as it was.
    CDB_ATOM_NODE* copy = m_api->duplicate_oterm(cell, DB_COMB_OUT, true);
    if (!copy) return false;
    CDB_ATOM_OTERM* new_combout = copy->get_output_term_by_type(DB_COMB_OUT, 0);
    if (!new_combout) {
        RUVE_INTERNAL_ERROR("new_combout");
        return false;
    }
    // After this the old combinational output must have no fanout left, which the next line
    // checks; only then can the LUT of the old cell be emptied or given a new function.
    m_net_util->use_m_fsyn_cdb_interface_adopt_fanouts(new_combout, old_combout, false);
    if (m_net_util->is_connected(old_combout)) RUVE_INTERNAL_ERROR("!m_net_util->is_connected( old_combout )");
    set_lab_location(m_api, copy, record.comb_x, record.comb_y);
    m_api->insert_atom(copy, cell, RUVE_RDB_TABLE_ACTION_DUPLICATE, DB_COMB_OUT, true, nullptr);
    RUVE_DEBUG.msg(100, "..cmb(%d,%d)", record.comb_x, record.comb_y);

    // Data input C becomes an ordinary input and the register leaves the
    // feedback mode (the change log has no record for these bits).
    auto plain_data_c = [this, cell]() {
        // The two DATAC bits describe opposite uses of the same input, so they are changed
        // together.
        m_cdb_interface->fsyn_set_bit(cell, CDB_ATOM_BIT_DATAC_IS_DATA);
        m_cdb_interface->fsyn_clear_bit(cell, CDB_ATOM_BIT_DATAC_IS_CIN);
        m_cdb_interface->fsyn_clear_bit(cell, CDB_ATOM_BIT_QFBK);
    };
    // A LUT that feeds the register is still needed in this cell, so its input mode and its
    // connections are kept.
    if (!lut_feeds_register) plain_data_c();
    CDB_ATOM_ITERM* cascade = cell->get_input_term_by_type(DB_INPUT_PORT_TYPE(PORT_KSM_REG_DATA), 0);
    // Type 1 candidates fail both conditions, as their register data port is connected and their
    // reg_x is -1. The location is therefore written for type 0 candidates whose port is open.
    if (!RUVE_NET_UTIL::is_connected(cascade) && record.reg_x != -1) {
        set_lab_location(m_api, cell, record.reg_x, record.reg_y);
        RUVE_DEBUG.msg(100, "..reg(%d,%d)", record.reg_x, record.reg_y);
    }
    if (!lut_feeds_register) {
        for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B, DB_DATA_D}) {
            CDB_ATOM_ITERM* iterm = cell->get_input_term_by_type(port, 0);
            if (iterm && iterm->is_connected())
                m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
        }
        if (CDB_ATOM_ITERM* data_c = cell->get_input_term_by_type(DB_DATA_C, 0)) {
            // Input C may also carry the load data of the register. In that case the connection
            // has to stay and only its role as LUT input is removed; otherwise it is disconnected
            // like A, B and D.
            if (!data_c->is_used_as(DB_SYNCH_DATA) && !data_c->is_used_as(DB_ASYNCH_DATA)) {
                if (data_c->is_connected())
                    m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(data_c, CDB_NET_ITERM::CONNECT_OPEN);
            } else if (data_c->is_used_as(DB_DATA_C)) {
                m_cdb_interface->fsyn_clear_usage_as(data_c, DB_DATA_C);
            }
        }
        // With its inputs gone the LUT gets the all-zero mask, so it no longer describes the
        // function that moved to the copy.
        m_net_util->use_m_fsyn_cdb_interface_set_sum_lutmask(cell, CDB_LUTMASK(4, 0), false);
        m_api->modify_atom(cell);
    }

    // A register that always loads its load data (load tied to VCC) takes it
    // through the LUT instead.
    CDB_ATOM_ITERM* sdata = cell->get_input_term_by_type(DB_SYNCH_DATA, 0);
    CDB_ATOM_ITERM* sload = cell->get_input_term_by_type(DB_SYNCH_LOAD, 0);
    // A load that is connected but has no source is tied to a constant, and not being inverted
    // makes that constant active. Load data that also serves the asynchronous load is left alone,
    // since disconnecting it would cut that path too.
    if (!sdata || !sdata->is_connected() || !sdata->get_source() || !sload || !sload->is_connected() ||
        sload->get_source() || sload->is_inverted() || sdata->is_used_as(DB_ASYNCH_DATA))
        return true;
    // The source and the flags are saved first because the disconnect below removes the link they
    // are read from.
    CDB_ATOM_OTERM* load_data = sdata->get_source();
    RUVE_NET_UTIL::ITERM_FLAGS flags;
    m_net_util->set_iterm_flags(flags, sdata);
    m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(sdata, CDB_NET_ITERM::CONNECT_OPEN);
    m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(sload, CDB_NET_ITERM::CONNECT_OPEN);
    // Bit i of a mask is the LUT output for input combination i, with A as the lowest bit of i, so
    // each mask copies a single input. For A=1, B=0, C=1, D=0, i is 5: bit 5 is 1 in 0xAAAA and
    // 0xF0F0, and 0 in 0xCCCC and 0xFF00.
    static const struct {
        DB_INPUT_PORT_TYPE port;
        uint64_t mask;
    } wires[] = {{DB_DATA_A, 0xAAAA}, {DB_DATA_B, 0xCCCC}, {DB_DATA_C, 0xF0F0}, {DB_DATA_D, 0xFF00}};
    CDB_ATOM_ITERM* wire = nullptr;
    uint64_t wire_mask = 0xAAAA;
    for (const auto& w : wires) {
        wire = cell->get_input_term_by_type(w.port, 0);
        wire_mask = w.mask;
        // The first input that exists is taken even if it is connected. Its old signal can go,
        // because a register that always loads ignores the LUT and the other fanouts now hang on
        // the copy.
        if (wire) break;
    }
    if (!wire) {
        // After a search without a hit wire_mask still holds the value for D, so it must be set
        // back to match the new input A.
        wire_mask = 0xAAAA;
        wire = m_cdb_interface->fsyn_create_new_iterm(MEM_MANAGER::get_default_segment(), nullptr, cell, DB_DATA_A, 0);
    }
    if (!wire) {
        RUVE_INTERNAL_ERROR("wire_iterm");
        return true;
    }
    if (wire->is_connected())
        m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(wire, CDB_NET_ITERM::CONNECT_OPEN);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(load_data, wire);
    m_net_util->restore_iterm_flags(flags, wire);
    // Needed for a cell whose LUT fed the register, which skipped this step above; for the others
    // it sets the same bits again.
    plain_data_c();
    m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(cell, CDB_LUTMASK(4, wire_mask), false);
    m_api->modify_atom(cell);
    return true;
}

// The record is copied, not consumed, so the caller still has to pass it to
// cleanup_local_optimization. A result of 0 means the cell was not unpacked.
int RUVE_REG_UNPACK::perform_local_optimization(CDB_ATOM_ITERM* iterm, RUVE_BASE_OPTIMIZATION_INFO* info,
                                                std::set<int>* touched_ids) {
    if (!iterm) RUVE_INTERNAL_ERROR("local_iterm");
    if (!info) RUVE_INTERNAL_ERROR("opt_info");
    if (!touched_ids) RUVE_INTERNAL_ERROR("touched_ids");
    if (!iterm || !info || !touched_ids || !m_api) return 0;
    // Every record of this class is a RUVE_UNPACK.
    const RUVE_UNPACK candidate = *static_cast<RUVE_UNPACK*>(info);
    if (!candidate.node) {
        RUVE_INTERNAL_ERROR("node");
        return 0;
    }
    if (touched_ids->count(candidate.node->get_id())) {
        RUVE_DEBUG.msg(100, "RUVE_REG_UNPACK: Warning - could not perform requested optimization; touched_id violation");
        return 0;
    }
    RUVE_DEBUG.msg(100, "RUVE_REG_UNPACK: will perform requested optimization");
    const int family = m_api->get_base_family_code();
    if (is_belvick_family(family)) {
        unpack_belvick_node(candidate);
    } else if (family == 51) {
        // A failed unpack returns before the id is recorded, so the cell does not count as
        // touched.
        if (!unpack_kesmin_node(candidate)) return 0;
    } else {
        RUVE_INTERNAL_ERROR("Unsupported family");
        return 0;
    }
    RUVE_DEBUG.msg(100, "RUVE_REG_UNPACK: done unpack!");
    touched_ids->insert(candidate.node->get_id());
    return 1;
}
