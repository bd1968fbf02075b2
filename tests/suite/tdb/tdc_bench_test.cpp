// Unit-delay depths of the shared benchmark netlists: the worst path of each
// sub-domain kind, in LUT levels, equals the published unit-delay depth.
#include <ostream>
#include <string>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/tdb/tdb.h"
#include "tests/test_support.h"

namespace {

struct DEPTHS {
    const char* file;
    int family;
    int ff_ff, pi_ff, ff_po, pi_po;  // -1: no such paths
    int clocks;
};

// Printed by the file name and family, never by the pointer's bytes.
void PrintTo(const DEPTHS& d, std::ostream* os) { *os << d.file << " family " << d.family; }

class TdcBenchDepth : public ::testing::TestWithParam<DEPTHS> {};

}  // namespace

TEST_P(TdcBenchDepth, UnitDelayWorstPathsMatchThePublishedDepths) {
    const DEPTHS& d = GetParam();
    PHYSOPT_REQUIRE_BENCH_FILE(path, d.file);
    BLIF_ERROR error;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = blif_import_file(path, d.family, &error);
    ASSERT_TRUE(netlist) << error.to_string();

    TDC_ACCESSORIES acc;
    acc.set_delay_model(TDC_DELAY_MODEL::unit_delay());
    acc.refresh_timing_netlist(netlist.get(), true);
    ASSERT_TRUE(acc.get_tdb_netlist()->verify());
    acc.set_sub_domain_data_collection(true);
    acc.run_analysis(0, acc.get_parameters(), true);
    EXPECT_EQ(acc.get_last_result().m_num_clocks, d.clocks);
    EXPECT_EQ(acc.get_last_result().m_num_loop_nodes, 0);

    // The published depths count every flip-flop alike: FF->FF is the worst
    // over the clock domains and the domains between clocks.
    std::map<int, int> levels;
    for (TDC_SUB_DOMAIN_TIMING_DATA* r : *acc.get_sub_domain_timing_data()) {
        int delay = r->m_requirement - r->m_worst_slack;
        EXPECT_EQ(delay % 1000, 0) << "type " << r->m_type;
        levels[r->m_type] = std::max(levels.count(r->m_type) ? levels[r->m_type] : 0, delay / 1000);
    }
    auto expect = [&](int type, int depth, const char* what) {
        if (depth < 0)
            EXPECT_EQ(levels.count(type), 0u) << what;
        else
            EXPECT_EQ(levels.count(type) ? levels[type] : -1, depth) << what;
    };
    expect(TDC_SUB_DOMAIN_CLOCK, d.ff_ff, "FF->FF");
    expect(TDC_SUB_DOMAIN_TSU, d.pi_ff, "PI->FF");
    expect(TDC_SUB_DOMAIN_TCO, d.ff_po, "FF->PO");
    expect(TDC_SUB_DOMAIN_TPD, d.pi_po, "PI->PO");
}

INSTANTIATE_TEST_SUITE_P(Bench, TdcBenchDepth,
                         ::testing::Values(DEPTHS{"mcnc_frisc_k4.blif.gz", 12, 23, 20, 1, 1, 1},
                                           // kesmin cells: registers share the LUT cell
                                           DEPTHS{"mcnc_frisc_k4.blif.gz", 51, 23, 20, 1, 1, 1},
                                           DEPTHS{"mcnc_elliptic_k6.blif.gz", 27, 10, 4, 2, 2, 1},
                                           DEPTHS{"sha1_k6.blif.gz", 27, 17, 4, 0, -1, 1},
                                           // vga_lcd has two clocks (wb_clk_i, clk_p_i).
                                           DEPTHS{"vga_lcd_k6.blif.gz", 27, 7, 7, 2, 2, 2}),
                         // Names from the netlist and family (stable between runs, so
                         // CTest's discovered names match).
                         [](const ::testing::TestParamInfo<DEPTHS>& info) {
                             std::string name = info.param.file;
                             name = name.substr(0, name.find('.')) + "_family" + std::to_string(info.param.family);
                             return name;
                         });
