// RUVE_TIMING: cell and path delays -- delays through cell elements, the
// fixed internal delay of a dorrel cell and delays read off the analyser's
// timing netlist.  They do not depend on the timing mode.
//
// The cell delays follow the analyser's delay model in force, as the
// interconnect estimates do: the device tables while the analyser times with
// the built-in model of its family (or has no model yet), the model's own
// LUT delays otherwise (1000 ps from every data input under the unit-delay
// preset, a delay settings file's "cell lut" entries under a file).  So the
// optimisations weigh a LUT level as the analysis that judges them does.
#include <climits>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb.h"
#include "suite/dev/dev.h"
#include "suite/tdb/tdb.h"
#include "suite/tolma/tolma.h"

namespace {

// Backward from `start` over fan-in edges: an edge from `target` ends the
// walk; otherwise the walk continues from a from-node that `continues_from`
// accepts (the last such edge of a node wins).  Each step moves to another
// node, so the walk ends after at most as many steps as there are nodes.
template <class CONTINUE>
TDB_EDGE* walk_back(const TDB_NETLIST* tdb_netlist, TDB_NODE* start, const TDB_NODE* target,
                    CONTINUE continues_from) {
    TDB_NODE* node = start;
    for (int steps = 0; node && steps <= tdb_netlist->get_num_nodes(); ++steps) {
        TDB_NODE* next = nullptr;
        for (TDB_EDGE_COMPOUND_ITER it(node, TDB_ALL_FANIN_LISTS); it; ++it) {
            TDB_EDGE* tdb_edge = it.get_edge();
            if (!RUVE_CHECK(tdb_edge)) continue;
            TDB_NODE* from = tdb_edge->get_from_node();
            if (from == target) return tdb_edge;
            if (from && from != node && continues_from(from)) next = from;
        }
        node = next;
    }
    return nullptr;
}

int delay_component(TDB_EDGE* edge, int kind) {
    return edge->get_delay_record()->get_delay(kind, TDB_MAX, TDB_WORST);
}

// Whether the analyser's delay model in force gives the engine its cell
// delays: any model but the built-in one of its family (whose cells the
// device tables give in detail).  The answer is kept with the version of
// what is in force (every replacement of the analyser's model raises it:
// PLDM::get_params_in_force_version), so that a query costs one comparison
// while the model stays.
const TDC_DELAY_MODEL* cell_delay_model_in_force() {
    const TDC_DELAY_MODEL* model = tdc_get_accessories()->get_delay_model();
    if (!model) return nullptr;
    static bool have_last = false;
    static unsigned long last_version = 0;
    static bool last_is_builtin = false;
    const unsigned long version = PLDM::get_params_in_force_version();
    if (!have_last || version != last_version) {
        have_last = true;
        last_version = version;
        last_is_builtin = model->has_same_delays(TDC_DELAY_MODEL::for_family(model->get_family()));
    }
    return last_is_builtin ? nullptr : model;
}

// The LUT delay from data input `in` of the model in force, when it gives
// the engine its cell delays.
bool lut_delay_in_force(int in, int* ps) {
    const TDC_DELAY_MODEL* model = cell_delay_model_in_force();
    if (!model) return false;
    *ps = model->get_cell_delay(TDC_CELL_LUT, in);
    return true;
}

}  // namespace

int RUVE_TIMING::get_internal_delay(int element, int in, int out) {
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (!device) {
        RUVE_INTERNAL_ERROR("current_device");
        return CDB_ILLEGAL_TSM_DELAY;
    }
    const DTM_TIMING_INFO* timing = device->get_timing_info();
    int in_force = 0;
    switch (m_fsyn_api ? m_fsyn_api->get_base_family_code() : 0) {
        case 38: case 43: case 45: case 46: {
            if (element != 503) return CDB_ILLEGAL_TSM_DELAY;
            if (lut_delay_in_force(in, &in_force)) return in_force;
            static const int ports[4][2] = {{59, 59}, {59, 58}, {58, 59}, {58, 58}};
            long long sum = 0;
            for (const auto& p : ports)
                sum += timing->get_p2p_node_delay(in, out, 0, 159, 94, p[0], p[1], 0, 0, 0, 0, 0, 0);
            return static_cast<int>(sum / 4);
        }
        default: {
            int kind;
            switch (element) {
                case 7: kind = 3; break;
                case 503: kind = 94; break;
                case 504: kind = 95; break;
                default:
                    RUVE_INTERNAL_ERROR("NOT SUPPORTED get_internal_delay");
                    return CDB_ILLEGAL_TSM_DELAY;
            }
            if (lut_delay_in_force(in, &in_force)) return in_force;
            return timing->get_p2p_node_delay(in, out, 0, kind, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        }
    }
}

int RUVE_TIMING::get_dorrel_internal_delay() {
    DEV_MX_INFO* mx_info = m_fsyn_api ? m_fsyn_api->get_device_mx_info() : nullptr;
    if (!mx_info) return CDB_ILLEGAL_TSM_DELAY;
    std::vector<int> records;
    const int found = mx_info->get_matching_records(0, 14, 0x8000, &records, false);
    if (!(found > 0) || records.empty()) {
        RUVE_INTERNAL_ERROR("found > 0");
        return CDB_ILLEGAL_TSM_DELAY;
    }
    // The cell's delay from its first data input to its combinational output.
    int in_force = 0;
    if (lut_delay_in_force(DB_DATA_A, &in_force)) return in_force;
    MXT_DORREL_TIMING* timing = MXT_DORREL_TIMING::get_instance();
    const int speed_grade = timing->get_speed_grade();
    const float derate = timing->get_derate();
    return timing->get_delay(records.front(), DB_DATA_A, 0, DB_COMB_OUT, 0, speed_grade, derate, 4);
}

int RUVE_TIMING::get_dorrel_internal_delay(CDB_ATOM_ITERM* iterm) {
    if (!iterm) {
        RUVE_INTERNAL_ERROR("iterm");
        return INT_MAX;
    }
    TDB_NETLIST* tdb_netlist = get_tdb_netlist();
    CDB_ATOM_NODE* dst_node = iterm->get_my_node();
    CDB_ATOM_OTERM* src_oterm = iterm->get_source();
    CDB_ATOM_OTERM* dst_oterm = dst_node ? dst_node->get_output_term_by_type(DB_COMB_OUT, 0) : nullptr;
    // Every check is reported; a missing object ends the query.
    const bool have_tdb_netlist = RUVE_CHECK(tdb_netlist);
    const bool have_dst_node = RUVE_CHECK(dst_node);
    const bool have_src_oterm = RUVE_CHECK(src_oterm);
    const bool have_dst_oterm = RUVE_CHECK(dst_oterm);
    if (!have_tdb_netlist || !have_dst_node || !have_src_oterm || !have_dst_oterm) return INT_MAX;
    TDB_NODE* src_tdb_node = tdb_netlist->get_tdb_node_from_oterm(src_oterm);
    TDB_NODE* dst_tdb_node = tdb_netlist->get_tdb_node_from_oterm(dst_oterm);
    // Under the estimator the analyser's timing netlist is not kept in step
    // with the atom netlist (the estimator is): a connection an algorithm
    // made since it was built takes the estimator's model delay of the cell.
    if ((!src_tdb_node || !dst_tdb_node) && m_timing_mode == RUVE_TIMING_MODE_TOLMA && m_tolma &&
        m_tolma->get_timing_model())
        return m_tolma->get_timing_model()->get_cell_delay(dst_node, iterm, dst_oterm, nullptr, false);
    const bool have_src_tdb_node = RUVE_CHECK(src_tdb_node);
    const bool have_dst_tdb_node = RUVE_CHECK(dst_tdb_node);
    if (!have_src_tdb_node || !have_dst_tdb_node) return INT_MAX;
    TDB_EDGE* found = walk_back(tdb_netlist, dst_tdb_node, src_tdb_node,
                                [iterm](TDB_NODE* from) { return from->get_info()->get_iterm() == iterm; });
    if (!found) return INT_MAX;
    return delay_component(found, TDB_DELAY_CELL);
}

int RUVE_TIMING::get_oterm_to_oterm_delay(CDB_ATOM_OTERM* src, CDB_ATOM_OTERM* dst) {
    const bool have_src = RUVE_CHECK(src);
    const bool have_dst = RUVE_CHECK(dst);
    TDB_NETLIST* tdb_netlist = get_tdb_netlist();
    const bool have_tdb_netlist = RUVE_CHECK(tdb_netlist);
    if (!have_src || !have_dst || !have_tdb_netlist) return INT_MAX;
    if (!dst->get_my_node()) {
        RUVE_INTERNAL_ERROR("dst_node");
        return INT_MAX;
    }
    TDB_NODE* src_tdb_node = tdb_netlist->get_tdb_node_from_oterm(src);
    TDB_NODE* dst_tdb_node = tdb_netlist->get_tdb_node_from_oterm(dst);
    if (!src_tdb_node || !dst_tdb_node) return INT_MAX;
    TDB_EDGE* found = walk_back(tdb_netlist, dst_tdb_node, src_tdb_node, [src](TDB_NODE* from) {
        const CDB_ATOM_ITERM* stands_for = from->get_info()->get_iterm();
        return stands_for && stands_for->get_source() == src;
    });
    if (!found) return INT_MAX;
    return delay_component(found, TDB_DELAY_CELL) + delay_component(found, TDB_DELAY_IC);
}

int RUVE_TIMING::get_oterm_to_node_output_delay(CDB_ATOM_OTERM* src, CDB_ATOM_NODE* node) {
    const bool have_src = RUVE_CHECK(src);
    if (!node) RUVE_INTERNAL_ERROR("dst_node");
    if (!have_src || !node) return INT_MAX;
    int largest = INT_MAX;
    for (CDB_ATOM_OTERM* oterm : node->get_output_terms()) {
        if (!oterm) continue;
        const int d = get_oterm_to_oterm_delay(src, oterm);
        if (d == INT_MAX) continue;
        if (largest == INT_MAX || d > largest) largest = d;
    }
    return largest;
}
