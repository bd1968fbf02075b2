// The driver's incremental refresh of the timing netlist during a real
// retiming run on frisc: after each backward iteration the host's timing
// netlist, brought up to date from the changes of that iteration only, must
// give the slacks of a timing netlist built from scratch over the same atom
// netlist, term by term, and the same figure of merit.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "suite/cfg/cfg.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"
#include "tests/ruve/ruve_retiming_test_support.h"
#include "tests/suite/tdb/connection_slacks.h"
#include "tests/test_support.h"

TEST(RuveRetimingRefresh, IncrementalRefreshGivesTheSlacksOfAFreshBuild) {
    CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", "on");
    CFG_SCOPED_OVERRIDE no_sweep("fsyn_disable_netlist_sweeper", "on");
    PHYSOPT_REQUIRE_BENCH_FILE(path, "mcnc_frisc_k4.blif.gz");
    physopt_test::SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    ruve_timing_test::UNIT_DELAY_ANALYSER delays(8000);
    ruve_algorithm_test::PLACED f(12, path);
    ASSERT_TRUE(f.ok());
    RUVE_TIMING* timing = f.api->get_fsyn_timing();
    ASSERT_TRUE(timing->refresh_tdb_netlist(false, true));
    timing->perform_timing_analysis();

    TDC_ACCESSORIES* acc = tdc_get_accessories();
    RUVE_ALGORITHM_PARAMETERS parameters;
    std::unique_ptr<RUVE_RETIMING> rtm(ruve_retiming_test::make_retiming_leaf(12, f.api, &parameters));
    int ni = -1, hci = -1;
    rtm->start_pass(0, ni, hci);
    int pushes = 0;
    for (int iteration = 0; iteration < 4; ++iteration) {
        pushes += rtm->do_iter();
        // The driver's refresh after an iteration: the host brings its timing
        // netlist up to date from the reported changes and analyses it.
        f.api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f, false,
                                                                                        false, false);
        TDB_NETLIST* tdb = acc->get_tdb_netlist();
        ASSERT_NE(tdb, nullptr);
        ASSERT_TRUE(tdb->verify()) << "iteration " << iteration;
        const double fom = acc->run_analysis(0, acc->get_parameters(), true).m_figure_of_merit;

        TDC_ACCESSORIES fresh;
        fresh.set_delay_model(*acc->get_delay_model());
        fresh.get_clock_requirements() = acc->get_clock_requirements();
        fresh.refresh_timing_netlist(f.compile->get_netlist(), true);
        const double fresh_fom = fresh.run_analysis(0, fresh.get_parameters(), true).m_figure_of_merit;
        const TDB_NETLIST& built = *fresh.get_tdb_netlist();
        EXPECT_EQ(built.get_num_nodes(), tdb->get_num_nodes()) << "iteration " << iteration;
        EXPECT_EQ(built.get_num_edges(), tdb->get_num_edges()) << "iteration " << iteration;
        EXPECT_EQ(connection_slacks(built), connection_slacks(*tdb)) << "iteration " << iteration;
        EXPECT_DOUBLE_EQ(fresh_fom, fom) << "iteration " << iteration;
    }
    // The run made real edits for the refreshes to follow.
    EXPECT_GT(pushes, 0);
    EXPECT_GT(rtm->m_nodes_created, 0);
    EXPECT_TRUE(capture.internal_errors().empty());
}
