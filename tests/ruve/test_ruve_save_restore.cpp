// The save/restore algorithm: alternatives kept as netlist states in the
// process-wide lists, the return to the starting netlist, the choice of a
// better alternative, and the lists forgotten with the compile.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_parameter_keys.h"
#include "db/ruve/ruve_save_restore.h"
#include "db/ruve/ruve_timing.h"
#include "tests/ruve/ruve_algorithm_test_support.h"

using namespace ruve_test;
using namespace ruve_algorithm_test;

namespace {

typedef RUVE_SAVE_RESTORE SR;

// The placed fixture in the late flow, with the lists empty at the start.
struct SR_FIXTURE {
    SR_FIXTURE() {
        SR::cleanup_netlists(nullptr);
        f.reset(new PLACED());
    }
    // Writes the LUT's mask (a netlist that differs by one mask).
    void set_mask(uint64_t mask) {
        CDB_ATOM_NODE* lut = f->lut();
        ASSERT_NE(lut, nullptr);
        f->api->get_fsyn_cdb_interface()->fsyn_set_lutmask(lut, CDB_LUTMASK(4, mask), false);
        f->api->modify_atom(lut);
    }
    // One run of the algorithm with `text`.
    void run(const char* text) {
        RUVE_ALGORITHM_PARAMETERS p;
        p.read_parameters_from_string(text);
        SR algorithm(f->api, &p);
        algorithm.work();
    }
    double fom() { return f->api->get_fsyn_timing()->get_figure_of_merit(false); }
    std::unique_ptr<PLACED> f;
};

TEST(RuveSaveRestore, FirstRunsSaveEntryZero) {
    for (const char* text : {"", "BEST=1"}) {
        SCOPED_TEMP_CWD cwd;
        MSG_CAPTURE capture;
        {
            SR_FIXTURE s;
            ASSERT_TRUE(s.f->ok());
            const uint64_t mask = s.f->lut_mask();
            TRACE_CAPTURE trace;
            s.run(text);
            EXPECT_EQ(s.f->lut_mask(), mask) << text;
            ASSERT_EQ(SR::m_saved_netlists.size(), 1u) << text;
            EXPECT_EQ(SR::m_saved_netlist_foms.size(), 1u);
            EXPECT_GE(SR::m_saved_netlists[0], 0);
            EXPECT_EQ(s.f->live_states(), 1);  // the entry's state, nothing of the driver
            EXPECT_EQ(count_lines_containing(trace, "RUVE_SAVE_RESTORE: Saving netlist with FOM"), 1);
            EXPECT_EQ(count_lines_containing(trace, ", entry 1."), 1);
        }
        EXPECT_EQ(capture.internal_error_count("!m_best"), *text ? 1 : 0) << text;
        EXPECT_EQ(capture.internal_errors().size(), *text ? 1u : 0u);
        EXPECT_TRUE(SR::m_saved_netlists.empty());  // forgotten with the compile
        cwd.remove_contents();
    }
}

TEST(RuveSaveRestore, RunWithoutBestGoesBackToTheStart) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    {
        SR_FIXTURE s;
        ASSERT_TRUE(s.f->ok());
        const uint64_t start = s.f->lut_mask();
        s.run("");  // [S]
        const int first_state = SR::m_saved_netlists[0];
        s.set_mask(0x1234);  // the netlist A
        TRACE_CAPTURE trace;
        s.run("");
        EXPECT_EQ(s.f->lut_mask(), start);
        ASSERT_EQ(SR::m_saved_netlists.size(), 2u);  // [S', A]
        EXPECT_NE(SR::m_saved_netlists[0], first_state);
        EXPECT_NE(SR::m_saved_netlists[0], SR::INVALID_NETLIST);
        EXPECT_EQ(count_lines_containing(trace, "in save slot " + std::to_string(first_state) + ", entry 0."), 1);
        EXPECT_EQ(count_lines_containing(trace, ", entry 2."), 1);  // index 1 appended
        EXPECT_EQ(count_lines_containing(trace, ", entry 0."), 2);  // the restore and the new entry 0
        EXPECT_EQ(s.f->live_states(), 2);

        // Entry 1 holds A; restored once, it is gone.
        RUVE_ALGORITHM_PARAMETERS p;
        SR algorithm(s.f->api, &p);
        algorithm.restore_netlist(1);
        EXPECT_EQ(s.f->lut_mask(), 0x1234u);
        EXPECT_EQ(SR::m_saved_netlists[1], SR::INVALID_NETLIST);
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
        algorithm.restore_netlist(1);
        EXPECT_EQ(capture.internal_error_count("m_saved_netlists[netlist] != INVALID_NETLIST"), 1);
        EXPECT_EQ(s.f->lut_mask(), 0x1234u);
    }
    EXPECT_EQ(capture.internal_errors().size(), 1u);
    EXPECT_EQ(state_files_in_cwd(), 0);
    cwd.remove_contents();
}

TEST(RuveSaveRestore, BestGoesToTheLastBetterEntry) {
    struct CASE {
        double offsets[3];
        int chosen;  // -1 none
    } cases[] = {{{-5, 15, 5}, 2}, {{-1, -2, 0}, -1}, {{20, -5, -5}, 0}};
    for (const CASE& c : cases) {
        SCOPED_TEMP_CWD cwd;
        MSG_CAPTURE capture;
        {
            SR_FIXTURE s;
            ASSERT_TRUE(s.f->ok());
            RUVE_ALGORITHM_PARAMETERS p;
            SR keeper(s.f->api, &p);
            const uint64_t masks[3] = {0x1111, 0x2222, 0x3333};
            for (uint64_t mask : masks) {
                s.set_mask(mask);
                keeper.save_netlist(false);
            }
            s.set_mask(0x4444);
            const double f = s.fom();
            for (int i = 0; i < 3; ++i) SR::m_saved_netlist_foms[i] = f + c.offsets[i];
            TRACE_CAPTURE trace;
            s.run("BEST=1");
            EXPECT_EQ(s.f->lut_mask(), c.chosen < 0 ? 0x4444u : masks[c.chosen]);
            ASSERT_EQ(SR::m_saved_netlists.size(), 1u);  // the lists start over with the current netlist
            EXPECT_EQ(count_lines_containing(trace, "RUVE_SAVE_RESTORE: cleaning up netlists."), 1);
            EXPECT_EQ(count_lines_containing(trace, "RUVE_SAVE_RESTORE: Restoring netlist"), c.chosen < 0 ? 0 : 1);
        }
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
        cwd.remove_contents();
    }
}

TEST(RuveSaveRestore, SaveAsFirstReplacesEntryZeroOnly) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    {
        SR_FIXTURE s;
        ASSERT_TRUE(s.f->ok());
        RUVE_ALGORITHM_PARAMETERS p;
        SR a(s.f->api, &p);
        EXPECT_EQ(a.save_netlist(true), 0);  // empty lists grow to one entry
        EXPECT_EQ(SR::m_saved_netlists.size(), 1u);
        EXPECT_EQ(a.save_netlist(false), 2);
        EXPECT_EQ(a.save_netlist(false), 3);
        const int second = SR::m_saved_netlists[1];
        EXPECT_EQ(a.save_netlist(true), 0);
        EXPECT_EQ(SR::m_saved_netlists.size(), 3u);
        EXPECT_EQ(SR::m_saved_netlists[1], second);
        EXPECT_EQ(a.get_shortname(), "SAVE_RESTORE");
        EXPECT_EQ(a.get_gui_name(), "evaluation");
        int np = -1, icp = -1, restore = -1, ni = -1, hci = -1;
        double fom = -1.0;
        a.init_algo(np, icp, fom, restore);
        a.start_pass(0, ni, hci);
        EXPECT_EQ(std::vector<double>({double(np), double(icp), fom, double(restore), double(ni), double(hci)}),
                  std::vector<double>({1, 0, -999999.0, 1, 1, 1}));
        // SAVE_RESTORE runs without a threshold: its rows give neither SRT
        // nor SRT_PER, and the object holds none.
        EXPECT_STREQ(ruve_find_parameter_key("SAVE_RESTORE", "SRT_PER")->default_value, "off");
        EXPECT_DOUBLE_EQ(ruve_first_pass_slack_ratio_threshold("SAVE_RESTORE", 6), -1.0);
        EXPECT_DOUBLE_EQ(a.get_slack_ratio_threshold_percent(), -1.0);
        EXPECT_DOUBLE_EQ(a.get_slack_ratio_threshold(), -1.0);
        RUVE_ALGORITHM_PARAMETERS best;
        best.read_parameters_from_string("BEST=0");
        EXPECT_FALSE(SR(s.f->api, &best).get_best());
        best.read_parameters_from_string("BEST=2");
        EXPECT_TRUE(SR(s.f->api, &best).get_best());
    }
    EXPECT_TRUE(capture.internal_errors().empty());
    EXPECT_TRUE(SR::m_saved_netlists.empty());
    cwd.remove_contents();
}

// Entries saved in the early flow, met by a run in the late flow (placed
// since): forgotten, nothing restored, the run goes on as on empty lists.
TEST(RuveSaveRestore, EntriesOfAnotherFlowAreForgotten) {
    for (const char* text : {"", "BEST=1"}) {
        SCOPED_TEMP_CWD cwd;
        MSG_CAPTURE capture;
        {
            SR_FIXTURE s;
            ASSERT_TRUE(s.f->ok());
            ruve_timing_test::EXPERT_FLAGS::set_running(s.f->expert, LATE_FSYN_FLOW, false);
            ruve_timing_test::EXPERT_FLAGS::set_running(s.f->expert, FIT_EARLY_FSYN_FLOW, true);
            s.run("");
            s.set_mask(0x1234);
            s.run("");  // [S', A], the netlist back at S
            ASSERT_EQ(SR::m_saved_netlists.size(), 2u);
            // Both entries look better than anything the late flow has.
            for (double& fom : SR::m_saved_netlist_foms) fom = 1e9;
            ruve_timing_test::EXPERT_FLAGS::set_running(s.f->expert, FIT_EARLY_FSYN_FLOW, false);
            ruve_timing_test::EXPERT_FLAGS::set_running(s.f->expert, LATE_FSYN_FLOW, true);
            s.set_mask(0x4444);
            TRACE_CAPTURE trace;
            s.run(text);
            EXPECT_EQ(s.f->lut_mask(), 0x4444u) << text;
            EXPECT_EQ(count_lines_containing(
                          trace, "RUVE_SAVE_RESTORE: forgetting 2 netlist(s) saved in flow 1, not restored in flow 4"),
                      1)
                << text;
            EXPECT_EQ(count_lines_containing(trace, "RUVE_SAVE_RESTORE: Restoring netlist"), 0) << text;
            ASSERT_EQ(SR::m_saved_netlists.size(), 1u) << text;  // the late netlist starts the lists
            ASSERT_EQ(SR::m_saved_netlist_flows.size(), 1u);
            EXPECT_EQ(SR::m_saved_netlist_flows[0], static_cast<int>(LATE_FSYN_FLOW));
            // The next run of the late flow keeps its own entry.
            TRACE_CAPTURE again;
            s.run("");
            EXPECT_EQ(count_lines_containing(again, "forgetting"), 0) << text;
            EXPECT_EQ(SR::m_saved_netlists.size(), 2u) << text;
        }
        EXPECT_TRUE(capture.internal_errors().empty()) << text << ": " << error_texts(capture).front();
        cwd.remove_contents();
    }
}

TEST(RuveSaveRestore, SecondCompileStartsWithEmptyLists) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    {
        SR_FIXTURE s;
        ASSERT_TRUE(s.f->ok());
        s.run("");
        s.run("");
        EXPECT_EQ(SR::m_saved_netlists.size(), 2u);
    }
    EXPECT_TRUE(SR::m_saved_netlists.empty());
    EXPECT_TRUE(SR::m_saved_netlist_foms.empty());
    {
        PLACED second;
        ASSERT_TRUE(second.ok());
        const uint64_t mask = second.lut_mask();
        RUVE_ALGORITHM_PARAMETERS p;
        SR(second.api, &p).work();
        EXPECT_EQ(SR::m_saved_netlists.size(), 1u);  // a first run again
        EXPECT_EQ(second.lut_mask(), mask);
    }
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    EXPECT_EQ(state_files_in_cwd(), 0);
    cwd.remove_contents();
}

}  // namespace
