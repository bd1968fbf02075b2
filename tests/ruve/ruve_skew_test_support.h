// Helpers of the skew tests: the registered pipeline P1 (imported from
// inline BLIF) with its engine, analysed once with unit delays.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_timing.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_env.h"
#include "suite/blif/blif.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/tdb/tdb.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/ruve/ruve_timing_test_support.h"

namespace ruve_skew_test {

// Input a -> r1 -> five LUTs -> r2 -> one LUT -> r3 -> output; one clock.
inline const char* const P1_BLIF = R"(.model p1
.inputs clk a
.outputs r3
.latch a r1 re clk 0
.names r1 n1
1 1
.names n1 n2
1 1
.names n2 n3
1 1
.names n3 n4
1 1
.names n4 n5
1 1
.latch n5 r2 re clk 0
.names r2 n6
1 1
.latch n6 r3 re clk 0
.end
)";

// The netlist of an inline BLIF text for `family`; null after a test failure.
inline std::unique_ptr<CDB_ATOM_NETLIST> import_text(const std::string& text, int family) {
    BLIF_ERROR error;
    std::unique_ptr<BLIF_DESIGN> design = blif_read_text(text, "inline.blif", BLIF_READ_OPTIONS(), &error);
    if (!design) {
        ADD_FAILURE() << error.to_string();
        return nullptr;
    }
    return ruve_test::import_design(*design, family);
}

// The register of latch `name` (the import names it after the latch output,
// with "~reg" when a pin has that name), null when absent.
inline CDB_ATOM_NODE* find_register(CDB_ATOM_NETLIST* netlist, const std::string& name) {
    for (CDB_ATOM_NODE* atom : *netlist) {
        HDB_INSTANCE_NAME* inst = atom->get_instance_name();
        const std::string full = inst ? inst->get_hpath_to_root() : std::string();
        if (atom->get_output_term_by_type(DB_REG_OUT) && (full == name || full == name + "~reg")) return atom;
    }
    return nullptr;
}

// The clock input term of a register.
inline CDB_ATOM_ITERM* clock_input(CDB_ATOM_NODE* reg) { return reg ? reg->get_input_term_by_type(DB_CLOCK) : nullptr; }

// P1 (or another pipeline text) imported for `family`, its engine, the
// timing netlist refreshed and analysed once with unit delays and `period`.
struct PIPELINE {
    PIPELINE(const char* text, int family, int period) : delays(period) {
        std::unique_ptr<CDB_ATOM_NETLIST> netlist = import_text(text, family);
        if (!netlist) return;
        compile.reset(new RUVE_HOST_COMPILE(family, netlist.release()));
        engine.reset(new ruve_timing_test::ENGINE(compile.get()));
        if (!engine->timing) return;
        r1 = find_register(compile->get_netlist(), "r1");
        r2 = find_register(compile->get_netlist(), "r2");
        r3 = find_register(compile->get_netlist(), "r3");
        engine->timing->refresh_tdb_netlist(false, true);
        engine->timing->perform_timing_analysis();
    }
    bool ok() const { return engine && engine->timing && r1 && r2 && r3; }
    RUVE_API* api() const { return engine->api; }
    RUVE_TIMING* timing() const { return engine->timing; }
    // The interconnect delay (max corner) of the register's clock edge.
    int clock_delay(CDB_ATOM_NODE* reg) const {
        TDB_EDGE* edge = ruve_timing_test::edge_into(engine->timing, clock_input(reg));
        return edge ? edge->get_max_ic_delay() : CDB_ILLEGAL_TSM_DELAY;
    }
    int fom() const { return engine->timing->get_figure_of_merit(false); }

    ruve_timing_test::UNIT_DELAY_ANALYSER delays;
    std::unique_ptr<RUVE_HOST_COMPILE> compile;
    std::unique_ptr<ruve_timing_test::ENGINE> engine;
    CDB_ATOM_NODE* r1 = nullptr;
    CDB_ATOM_NODE* r2 = nullptr;
    CDB_ATOM_NODE* r3 = nullptr;
};

}  // namespace ruve_skew_test
