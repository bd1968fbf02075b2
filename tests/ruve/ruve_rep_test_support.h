// Helpers of the replication tests: the family classes and a netlist the
// test builds, with its engine, chip map and slacks set on the timing
// netlist's edges.
#pragma once

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_rep.h"
#include "suite/dev/dev.h"
#include "tests/ruve/ruve_timing_test_support.h"

namespace rep_test {

// The replication class the factory builds for the family.
inline std::unique_ptr<RUVE_REP> make_rep(int family, RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters = nullptr,
                                           bool with_registers = false) {
    switch (family) {
        case 6: return std::unique_ptr<RUVE_REP>(new RUVE_REP_BLV(api, parameters, with_registers));
        case 27: return std::unique_ptr<RUVE_REP>(new RUVE_REP_DZL(api, parameters, with_registers));
        case 38: case 43: case 45: case 46:
            return std::unique_ptr<RUVE_REP>(new RUVE_REP_VEXAN_STYLE(api, parameters, with_registers));
        case 51: return std::unique_ptr<RUVE_REP>(new RUVE_REP_KSM(api, parameters, with_registers));
        default: return std::unique_ptr<RUVE_REP>(new RUVE_REP_SZR_STYLE(api, parameters, with_registers));
    }
}

// A netlist the test builds, then its engine with an analysis (optional),
// a chip map and slacks set on the timing netlist's edges.
struct ORDER_WORLD {
    explicit ORDER_WORLD(int family_code) : family(family_code), compile(family_code, nullptr) {}
    CDB_ATOM_NETLIST* nl() { return compile.get_netlist(); }
    // With `parameters`, the replication object reads them; with
    // round_delays, placer delays are 50 ps plus 100 ps per LAB step.
    void start(bool analyse = true, RUVE_ALGORITHM_PARAMETERS* parameters = nullptr, bool round_delays = false) {
        engine.reset(new ruve_timing_test::ENGINE(&compile));
        api = engine->api;
        if (round_delays) {
            PLDM_DELAY_PARAMS params;
            params.fixed_ps = 50;
            params.per_lab_ps = 100;
            engine->env->set_placer_delay_params(params);
        }
        if (analyse)
            api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f, false,
                                                                                           false, false);
        api->init_chip_map(0);
        RUVE_CHIP_MAP* map = api->get_fsyn_chip_map();
        if (!map->is_allocated()) map->alloc_and_init_chip_map();
        rep = make_rep(family, api, parameters);
        int ni = -1, hci = -1;
        rep->start_pass(0, ni, hci);
    }
    void set(CDB_ATOM_ITERM* iterm, int slack, double ratio) {
        TDB_EDGE* edge = ruve_timing_test::edge_into(engine->timing, iterm);
        ASSERT_NE(edge, nullptr);
        edge->set_slack(slack);
        edge->set_slack_ratio(float(ratio));
    }
    void place(CDB_ATOM_NODE* node, int x, int y) {
        RUVE_LOC location;
        location.x_loc = x;
        location.y_loc = y;
        location.sub_loc = 0;
        api->get_fsyn_chip_map()->set_node_location(node->get_id(), location);
    }
    std::vector<CDB_ATOM_ITERM*> order() const {
        std::vector<CDB_ATOM_ITERM*> out;
        for (REP_ITERM* record : rep->get_iterms()) out.push_back(record->iterm);
        return out;
    }
    const REP_ITERM* record_of(CDB_ATOM_ITERM* iterm) const {
        for (REP_ITERM* record : rep->get_iterms())
            if (record->iterm == iterm) return record;
        return nullptr;
    }

    int family;
    RUVE_HOST_COMPILE compile;
    std::unique_ptr<ruve_timing_test::ENGINE> engine;
    RUVE_API* api = nullptr;
    std::unique_ptr<RUVE_REP> rep;
};

}  // namespace rep_test
