// Helpers of the routing and back-annotation tests: a chain of registered
// LUT stages placed by the stand-in placer, and delay-model parameters.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "host/ruve_host_compile.h"
#include "host/ruve_host_env.h"
#include "host/ruve_host_place.h"
#include "suite/blif/blif.h"
#include "suite/blif/blif_import.h"
#include "suite/dev/dev.h"
#include "tests/ruve/ruve_test_support.h"

namespace ruve_route_test {

inline PLDM_DELAY_PARAMS delay_params(int fixed_ps, int per_unit_ps) {
    PLDM_DELAY_PARAMS p;
    p.fixed_ps = fixed_ps;
    p.per_lab_ps = per_unit_ps;
    return p;
}

// `stages` two-input LUTs in a row, each followed by a register; the last
// register drives the output.
inline std::string chain_blif(int stages) {
    std::string text = ".model chain\n.inputs clk a b\n.outputs o\n";
    std::string previous = "a";
    for (int j = 0; j < stages; ++j) {
        const std::string n = "n" + std::to_string(j), q = "q" + std::to_string(j);
        text += ".names " + previous + " b " + n + "\n11 1\n.latch " + n + " " + q + " re clk 0\n";
        previous = q;
    }
    return text + ".names " + previous + " o\n1 1\n.end\n";
}

// The chain imported for `family` on a grid_size x grid_size device and
// placed there; ok() after a successful placement.
class PLACED_CHAIN {
public:
    PLACED_CHAIN(int family, int stages, int grid_size) {
        BLIF_ERROR error;
        std::unique_ptr<BLIF_DESIGN> design = blif_read_text(chain_blif(stages), "chain.blif", BLIF_READ_OPTIONS{}, &error);
        if (!design) {
            ADD_FAILURE() << error.to_string();
            return;
        }
        std::unique_ptr<CDB_ATOM_NETLIST> netlist = ruve_test::import_design(*design, family);
        if (!netlist) return;
        m_compile.reset(new RUVE_HOST_COMPILE(family, netlist.release(), grid_size));
        m_env = m_compile->create_env();
        RUVE_HOST_PLACER placer(family, m_compile->get_netlist());
        std::string place_error;
        m_ok = placer.run(m_env, &place_error);
        if (!m_ok) ADD_FAILURE() << place_error;
    }
    bool ok() const { return m_ok; }
    CDB_ATOM_NETLIST* netlist() const { return m_compile->get_netlist(); }
    RUVE_HOST_ENV* env() const { return m_env; }

private:
    std::unique_ptr<RUVE_HOST_COMPILE> m_compile;
    RUVE_HOST_ENV* m_env = nullptr;
    bool m_ok = false;
};

}  // namespace ruve_route_test
