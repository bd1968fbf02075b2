// Helpers of the timing tests: an engine over a compile with the expert's
// flow flags at hand, a register -> LUT -> register chain and the analyser's
// connection edge into a term.
#pragma once

#include <string>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_timing.h"
#include "suite/tdb/tdb.h"
#include "tests/ruve/ruve_test_support.h"

namespace ruve_timing_test {

// The expert's per-flow running flags and its xICP setting are the flow
// control's; tests set them through member pointers of a derived class.
struct EXPERT_FLAGS : RUVE_EXPERT {
    static void set_running(RUVE_EXPERT* expert, e_fsyn_flow flow, bool on) {
        (expert->*(&EXPERT_FLAGS::m_fsyn_flow_is_running))[flow] = on;
    }
    static void set_xicp(RUVE_EXPERT* expert, bool on) { expert->*(&EXPERT_FLAGS::m_use_experimental_icp) = on; }
};

// A compile of `family` over the netlist built so far, with its engine.
struct ENGINE {
    explicit ENGINE(RUVE_HOST_COMPILE* compile) {
        env = compile->create_env();
        api = ruve_test::api_of(env);
        expert = api ? api->get_fsyn_expert() : nullptr;
        timing = api ? api->get_fsyn_timing() : nullptr;
        // Most family experts turn xICP on; the tests choose it themselves.
        if (expert) EXPERT_FLAGS::set_xicp(expert, false);
    }
    void flow(e_fsyn_flow f, bool on) { EXPERT_FLAGS::set_running(expert, f, on); }
    RUVE_HOST_ENV* env = nullptr;
    RUVE_API* api = nullptr;
    RUVE_EXPERT* expert = nullptr;
    RUVE_TIMING* timing = nullptr;
};

// A register -> LUT -> register chain of `family`, clocked by a LUT; the LUT
// takes the first register on two inputs.
struct CHAIN {
    CHAIN(CDB_ATOM_NETLIST* netlist, int family, const std::string& prefix) {
        clock = ruve_test::make_comb(netlist, family, prefix + "clk");
        first = ruve_test::make_ff(netlist, family, prefix + "r1");
        lut = ruve_test::make_comb(netlist, family, prefix + "lut");
        last = ruve_test::make_ff(netlist, family, prefix + "r2");
        ruve_test::connect(clock, DB_COMB_OUT, first, DB_CLOCK);
        ruve_test::connect(clock, DB_COMB_OUT, last, DB_CLOCK);
        into_lut = ruve_test::connect(first, DB_REG_OUT, lut, DB_DATA_A);
        into_lut_b = ruve_test::connect(first, DB_REG_OUT, lut, DB_DATA_B);
        into_last = ruve_test::connect(lut, DB_COMB_OUT, last, DB_REGIN);
    }
    CDB_ATOM_NODE* clock;
    CDB_ATOM_NODE* first;
    CDB_ATOM_NODE* lut;
    CDB_ATOM_NODE* last;
    CDB_ATOM_ITERM* into_lut;
    CDB_ATOM_ITERM* into_lut_b;
    CDB_ATOM_ITERM* into_last;
};

// The connection edge into `iterm` of the host's timing netlist.
inline TDB_EDGE* edge_into(RUVE_TIMING* timing, const CDB_ATOM_ITERM* iterm) {
    return timing && timing->m_tdc_utility ? timing->m_tdc_utility->find_connection_edge(iterm) : nullptr;
}

}  // namespace ruve_timing_test
