#include "db/ruve/ruve_reg_unpack.h"

#include <algorithm>
#include <climits>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb.h"
#include "suite/hdb/hdb.h"

namespace {

// Port types of the register side and of the LUT data inputs.
const int REG_SIDE_PORTS[] = {29, 7, 28};
const int PORT_REGIN = 18;
const int PORT_KSM_REG_DATA = 166;
const int LUT_DATA_USAGES[] = {11, 12, 14};
const int OUT_COMB = 8;
const int OUT_REG = 9;
// The operation a don't-touch mark must not forbid.
const int DONT_TOUCH_UNPACK = 7;

RUVE_UNPACK fresh_record(CDB_ATOM_NODE* node) {
    RUVE_UNPACK record;
    record.node = node;
    return record;
}

}  // namespace

RUVE_UNPACK::RUVE_UNPACK() : node(nullptr), reg_x(-1), reg_y(-1), comb_x(-1), comb_y(-1) { improvement = INT_MAX; }

RUVE_UNPACK upd;

RUVE_REG_UNPACK::RUVE_REG_UNPACK(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_ALGORITHM_BASE(api, parameters), m_net_util(nullptr) {
    // The iteration comes with the unpacking flow; until then the run queue
    // skips the class.
    mark_placeholder();
    RUVE_DEBUG.msg(100, "RUVE_REG_UNPACK Created.");
    if (!api) RUVE_INTERNAL_ERROR("m_fsyn_api");
    m_net_util = api ? api->get_fsyn_net_util() : nullptr;
    if (!m_net_util) RUVE_INTERNAL_ERROR("m_net_util");
}

RUVE_REG_UNPACK::~RUVE_REG_UNPACK() { RUVE_DEBUG.msg(100, "RUVE_REG_UNPACK Destroyed."); }

void RUVE_REG_UNPACK::init_iteration_for_local_optimization() {}
void RUVE_REG_UNPACK::fini_iteration_for_local_optimization() {}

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

void RUVE_REG_UNPACK::init_algo(int& np, e_ALGO_BOOL& icp_at_end, double& fom, e_ALGO_BOOL& restore_netlist) {
    if (np == -1) np = 1;
    if (icp_at_end == -1) icp_at_end = 0;
    if (fom == -1.0) fom = 0.0;
    if (restore_netlist == -1) restore_netlist = 1;
}

void RUVE_REG_UNPACK::init_pass(int, int& ni, int& hci) {
    if (ni == -1) ni = 1;
    if (hci == -1) hci = ni;
    if (m_slack_ratio_threshold == -1.0) m_slack_ratio_threshold = 0.25;
}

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

double RUVE_REG_UNPACK::least_lut_ratio(CDB_ATOM_NODE* node) {
    double least = 1.0;
    for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
        if (!iterm || !m_timing) continue;
        for (int usage : LUT_DATA_USAGES) {
            if (!iterm->is_used_as(DB_INPUT_PORT_TYPE(usage))) continue;
            least = std::min(least, m_timing->get_slack_ratio_of_connection(iterm));
            break;
        }
    }
    return least;
}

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
    if (m_api->is_atom_dont_touch(node->get_id(), DONT_TOUCH_UNPACK)) return false;
    switch (m_api->get_base_family_code()) {
        case 6: case 38: case 43: case 45: case 46: {
            const bool result = belvick_node_should_be_unpacked(node);
            *record = upd;
            return result;
        }
        case 51:
            if (m_net_util->is_carryin_used(node) || m_net_util->is_carryout_used(node)) return false;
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
    if ((!reg_out || !reg_out->has_fanout()) && !qfbk) return false;
    if (!comb_out || !comb_out->has_fanout()) return false;
    upd = fresh_record(node);
    bool inputs_critical = false;
    for (int port : REG_SIDE_PORTS)
        if (critical_input(node, port, false)) inputs_critical = true;
    // Without a register output (qfbk cell) the register sits in the cell
    // itself and has no fanout.
    int reg_x, reg_y;
    const bool reg_fanout_critical = reg_out ? find_best_location(reg_out, reg_x, reg_y) : false;
    if (!reg_out) location_of(node, &reg_x, &reg_y);
    upd.reg_x = reg_x;
    upd.reg_y = reg_y;
    const bool register_side = reg_fanout_critical || inputs_critical;
    const bool comb_side = find_best_location(comb_out, upd.comb_x, upd.comb_y);
    if (!comb_side && !register_side) return false;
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
    upd = fresh_record(node);
    if (!find_best_location(comb_out, upd.comb_x, upd.comb_y)) return false;
    if (node->test_bit(CDB_ATOM_BIT_QFBK) && least_lut_ratio(node) > m_slack_ratio_threshold) return false;
    if (upd.comb_x < 0 || upd.comb_y < 0) RUVE_INTERNAL_ERROR("upd.comb_x >= 0 && upd.comb_y >= 0");
    return true;
}

void RUVE_REG_UNPACK::unpack_belvick_node(RUVE_UNPACK record) {
    CDB_ATOM_NODE* node = record.node;
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return;
    }
    HDB_INSTANCE_NAME* name = node->get_instance_name();
    RUVE_DEBUG.msg(100, ".unpacking {%s}", name ? name->get_hpath_to_root().c_str() : "");
    RUVE_LOC location;
    location.x_loc = record.reg_x;
    location.y_loc = record.reg_y;
    location.sub_loc = -1;
    location.saved_info_index = -1;
    if (m_api && m_api->get_fsyn_chip_map()) m_api->get_fsyn_chip_map()->set_node_location(node->get_id(), location);
    if (m_api) m_api->modify_atom(node);
}
