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

// The refresh takes both delays of a connection from one call of the model:
// it must give what the two separate calls give, for every input term of
// the benchmark netlists (clock, register, LUT and pin inputs, driven or
// not) under the family's built-in model and the unit-delay preset.
TEST_P(TdcBenchDepth, ConnectionDelaysOfOneCallMatchTheSeparateCalls) {
    const DEPTHS& d = GetParam();
    PHYSOPT_REQUIRE_BENCH_FILE(path, d.file);
    BLIF_ERROR error;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = blif_import_file(path, d.family, &error);
    ASSERT_TRUE(netlist) << error.to_string();
    const TDC_DELAY_MODEL models[] = {TDC_DELAY_MODEL::for_family(d.family), TDC_DELAY_MODEL::unit_delay()};
    for (const TDC_DELAY_MODEL& model : models) {
        int terms = 0, mismatches = 0, nonzero = 0;
        for (const CDB_ATOM_NODE* atom : *netlist) {
            for (const CDB_ATOM_ITERM* t : atom->get_input_terms()) {
                if (!t) continue;
                int interconnect = -1, cell = -1;
                model.get_connection_delays(t, &interconnect, &cell);
                ++terms;
                nonzero += interconnect != 0 || cell != 0;
                if (interconnect != model.get_interconnect_delay(t) || cell != model.get_cell_delay(t)) {
                    if (++mismatches <= 5)
                        ADD_FAILURE() << model.get_name() << ": atom " << atom->get_id() << " port "
                                      << t->get_port_type() << ": " << interconnect << "/" << cell << " against "
                                      << model.get_interconnect_delay(t) << "/" << model.get_cell_delay(t);
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << model.get_name();
        EXPECT_GT(nonzero, 0) << model.get_name();
        EXPECT_GT(terms, 0);
    }
    int interconnect = -1, cell = -1;
    models[0].get_connection_delays(nullptr, &interconnect, &cell);
    EXPECT_EQ(interconnect, models[0].get_interconnect_delay(nullptr));
    EXPECT_EQ(cell, models[0].get_cell_delay(nullptr));
}
