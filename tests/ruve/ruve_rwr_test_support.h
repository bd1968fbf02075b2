// Helpers of the rewiring tests: the family classes and a pair of cascaded
// AND LUTs in one LAB with the slacks and ratios of the swap scenario.
#pragma once

#include <cstdint>
#include <memory>

#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_rwr_blv_style.h"
#include "db/ruve/ruve_rwr_dzl.h"
#include "db/ruve/ruve_rwr_ksm.h"
#include "db/ruve/ruve_rwr_szr_style.h"
#include "tests/ruve/ruve_lutmask_test_support.h"
#include "tests/ruve/ruve_timing_test_support.h"

namespace rwr_test {

using ruve_test::connect;
using ruve_test::make_comb;
using ruve_test::make_ff;

// The rewiring class the factory builds for the family.
inline std::unique_ptr<RUVE_RWR> make_rwr(int family, RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) {
    switch (family) {
        case 12: return std::unique_ptr<RUVE_RWR>(new RUVE_RWR_SZR_STYLE(api, parameters));
        case 51: return std::unique_ptr<RUVE_RWR>(new RUVE_RWR_KSM(api, parameters));
        case 27: return std::unique_ptr<RUVE_RWR>(new RUVE_RWR_DZL(api, parameters));
        default: return std::unique_ptr<RUVE_RWR>(new RUVE_RWR_BLV_STYLE(api, parameters));
    }
}

// A natural 16-bit pattern of inputs 0-3 as the family stores it.
inline uint64_t stored_mask(int family, uint64_t pattern16) {
    if (family == 12 || family == 51) return pattern16;
    const uint64_t natural = ruve_lutmask_test::widen(pattern16);
    return family == 6 ? ruve_lutmask_test::mirror(natural) : natural;
}

inline int lut_inputs(int family) { return family == 12 || family == 51 ? 4 : 6; }

// node_a = x AND y (inputs A, B) drives input A of node_b = node_a AND z
// (z on input B); registers around, every atom in one LAB, an analysis, and
// then the slacks and ratios of the test's scenario on the connections.
struct PAIR {
    // With second_fanout node_a also drives a register (other_iterm).
    explicit PAIR(int family_code, bool second_fanout = false) : family(family_code), compile(family_code, nullptr) {
        CDB_ATOM_NETLIST* nl = compile.get_netlist();
        clk = make_comb(nl, family, "rw|clk");
        x = make_ff(nl, family, "rw|x");
        y = make_ff(nl, family, "rw|y");
        z = make_ff(nl, family, "rw|z");
        node_a = make_comb(nl, family, "rw|node_a");
        node_b = make_comb(nl, family, "rw|node_b");
        out = make_ff(nl, family, "rw|out");
        for (CDB_ATOM_NODE* reg : {x, y, z, out}) connect(clk, DB_COMB_OUT, reg, DB_CLOCK);
        x_a = connect(x, DB_REG_OUT, node_a, DB_DATA_A);
        y_a = connect(y, DB_REG_OUT, node_a, DB_DATA_B);
        a_b = connect(node_a, DB_COMB_OUT, node_b, DB_DATA_A);
        z_b = connect(z, DB_REG_OUT, node_b, DB_DATA_B);
        connect(node_b, DB_COMB_OUT, out, DB_REGIN);
        if (second_fanout) {
            CDB_ATOM_NODE* other = make_ff(nl, family, "rw|other");
            connect(clk, DB_COMB_OUT, other, DB_CLOCK);
            other_iterm = connect(node_a, DB_COMB_OUT, other, DB_REGIN);
        }
        const CDB_LUTMASK and_mask(lut_inputs(family), stored_mask(family, 0x8888));
        node_a->set_lutmask(and_mask, false);
        node_b->set_lutmask(and_mask, false);
        // C reads DB_DATA_C, as an imported cell's does (a new 4-input
        // cell's C reads the carry-in).
        for (CDB_ATOM_NODE* node : {node_a, node_b})
            if (node->bit_is_legal(CDB_ATOM_BIT_DATAC_IS_DATA)) node->set_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
        engine.reset(new ruve_timing_test::ENGINE(&compile));
        api = engine->api;
        api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f, false, false,
                                                                                       false);
        api->init_chip_map(0);
        int sub = 0;
        for (CDB_ATOM_NODE* node : *nl) api->get_fsyn_chip_map()->set_node_location(node->get_id(), RUVE_LOC{1, 1, sub++, -1});
        set(x_a, 100, 0.05);
        set(y_a, 2000, 0.4);
        set(a_b, 50, 0.05);
        set(z_b, 5000, 0.5);
    }
    void set(CDB_ATOM_ITERM* iterm, int slack, double ratio) {
        TDB_EDGE* edge = ruve_timing_test::edge_into(engine->timing, iterm);
        ASSERT_NE(edge, nullptr);
        edge->set_slack(slack);
        edge->set_slack_ratio(float(ratio));
    }
    double ratio(CDB_ATOM_ITERM* iterm) const { return engine->timing->get_slack_ratio_of_connection(iterm); }
    // The rewiring object with the pass defaults filled in (SRT 0.19).
    std::unique_ptr<RUVE_RWR> rwr(RUVE_ALGORITHM_PARAMETERS* parameters = nullptr) {
        std::unique_ptr<RUVE_RWR> r = make_rwr(family, api, parameters);
        int ni = -1, hci = -1;
        r->start_pass(0, ni, hci);
        return r;
    }

    int family;
    RUVE_HOST_COMPILE compile;
    std::unique_ptr<ruve_timing_test::ENGINE> engine;
    RUVE_API* api = nullptr;
    CDB_ATOM_NODE *clk, *x, *y, *z, *node_a, *node_b, *out;
    CDB_ATOM_ITERM *x_a, *y_a, *a_b, *z_b;
    CDB_ATOM_ITERM* other_iterm = nullptr;
};

}  // namespace rwr_test
