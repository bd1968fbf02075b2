// Netlist states of the netlist-access layer: the engine's half of a state
// (chip map, cluster map, change log with its part files, statistics, node
// tracker, chip entries, ICP list and adjustment factors), the thin state
// operations over the environment and the change-log resets.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_cluster_map.h"
#include "db/ruve/ruve_log_blv.h"
#include "db/ruve/ruve_nt.h"
#include "db/ruve/ruve_save_restore_mgr.h"
#include "db/ruve/ruve_stats.h"
#include "db/ruve/ruve_timing.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_env.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/logdb/logdb.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/test_support.h"

namespace {

using ruve_test::api_of;
using ruve_test::connect;
using ruve_test::make_comb;
using ruve_test::make_ff;

using physopt_test::read_file;
using physopt_test::write_file;

// A compile of `family` over a small netlist: three LUTs feeding a register,
// the chip map initialised, every atom located and the LUTs clustered.
class STATE_COMPILE {
public:
    // partner is the migration partner family and 0 means none. Tests that need a change log pass
    // one. Without it, the tests below see no log file written on a save and no final log touched.
    explicit STATE_COMPILE(int family, int partner = 0) : m_compile(family, new CDB_ATOM_NETLIST()) {
        CDB_ATOM_NETLIST* netlist = m_compile.get_netlist();
        CDB_ATOM_NODE* a = make_comb(netlist, family, "top|a");
        CDB_ATOM_NODE* b = make_comb(netlist, family, "top|b");
        CDB_ATOM_NODE* c = make_comb(netlist, family, "top|c");
        CDB_ATOM_NODE* r = make_ff(netlist, family, "top|r");
        connect(a, DB_COMB_OUT, c, DB_DATA_A);
        connect(b, DB_COMB_OUT, c, DB_DATA_B);
        connect(c, DB_COMB_OUT, r, DB_REGIN);
        // Hex 8 is binary 1000, so the set bits are those whose index has both low bits set: 3, 7,
        // 11 and so on up to 63. The restore test overwrites this value and then expects exactly
        // it back.
        c->set_lutmask(CDB_LUTMASK(6, 0x8888888888888888ull), false);
        m_ids = {a->get_id(), b->get_id(), c->get_id(), r->get_id()};
        if (partner) {
            // The partner family and the option have to be in place before create_env below, since
            // the environment and its API are built from the compile at that point.
            DMGR_UTILITY::get_current_device()->set_migration_partner_family(partner);
            m_compile.get_action_point_instance()->set_string_option(ACF_READ_LOG_FILE, "OFF");
        }
        m_env = m_compile.create_env();
        m_api = api_of(m_env);
        // A constructor cannot use the fatal ASSERT macros, so a missing API only ends the setup
        // early. Every test that builds this class therefore has to assert m_api before touching
        // anything else.
        if (!m_api) return;
        m_api->init_chip_map(0);
        // Atom i lands at x = i, y = 1, sub = i % 2, so the register, index 3, sits at (3, 1, 1).
        // Because x equals the index, a test can check a restored location without having stored
        // it first.
        for (size_t i = 0; i < m_ids.size(); ++i) {
            RUVE_LOC loc;
            loc.x_loc = static_cast<int>(i);
            loc.y_loc = 1;
            loc.sub_loc = static_cast<int>(i) % 2;
            m_api->get_fsyn_chip_map()->set_node_location(m_ids[i], loc);
        }
        // Only the first two LUTs go into cluster 7. The third LUT and the register stay
        // unclustered, which gives the tests an atom whose cluster must read -1 again after a
        // restore.
        m_api->get_fsyn_cluster_map()->add_node_to_cluster(a, 7, 0);
        m_api->get_fsyn_cluster_map()->add_node_to_cluster(b, 7, 1);
    }

    // The atom is looked up by id on each call instead of being kept as a pointer, because a
    // restore reads the atoms back from a disk copy and an earlier pointer may no longer name the
    // atom in the netlist.
    CDB_ATOM_NODE* atom(int i) const { return m_compile.get_netlist()->get_atom(m_ids[static_cast<size_t>(i)]); }
    // The chip map is fetched anew each time, since a restore may put another map in its place.
    // The lookup's result is not checked, so the atom should have a location when this is called.
    RUVE_LOC location(int i) const {
        RUVE_LOC loc;
        m_api->get_fsyn_chip_map()->get_node_location(m_ids[static_cast<size_t>(i)], &loc);
        return loc;
    }
    // The id returned by a save is the state's position on the stack. It is used as an index
    // without a range check, so pass only ids that a save has returned. The entry remains readable
    // after its state is cleared, which the tests rely on.
    RUVE_SAVE_RESTORE_SNAPSHOT* snapshot(int id) const {
        return m_env->get_snapshot_manager()->m_snapshots_stack[static_cast<size_t>(id)];
    }

    RUVE_HOST_COMPILE m_compile;
    RUVE_HOST_ENV* m_env = nullptr;
    RUVE_API* m_api = nullptr;
    std::vector<int> m_ids;
};

// saved_info_index is compared along with the coordinates, so two locations at the same place
// still differ if that index does.
bool same_location(const RUVE_LOC& a, const RUVE_LOC& b) {
    return a.x_loc == b.x_loc && a.y_loc == b.y_loc && a.sub_loc == b.sub_loc &&
           a.saved_info_index == b.saved_info_index;
}

class RuveApiStates : public ::testing::Test {
protected:
    // Part files and final logs are opened under the relative path db/, so the directory must
    // exist before a compile is built. A failed assertion here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(m_cwd.ok());
        ASSERT_EQ(::mkdir("db", 0777), 0);
    }
    // This runs after the test body has returned, so the compile, the environment and the logs it
    // held as locals are already destroyed when the files are removed.
    void TearDown() override { m_cwd.remove_contents(); }
    ruve_test::SCOPED_TEMP_CWD m_cwd;
};

TEST_F(RuveApiStates, RestoreBringsBackLocationsClustersMaskAndChipEntriesAndDiscardsTheState) {
    // Declared before the compile so that errors raised while the netlist and environment are
    // being built are captured too. Tests that provoke errors on purpose declare it later, to
    // count only their own.
    MSG_CAPTURE capture;
    STATE_COMPILE s(27);
    ASSERT_NE(s.m_api, nullptr);
    RUVE_API* api = s.m_api;
    const RUVE_LOC saved_loc = s.location(2);
    CDB_CHIP_DB_ENTRY* chip_entry = s.m_env->get_chip_db_entry();
    ASSERT_NE(chip_entry, nullptr);
    ASSERT_EQ(s.atom(2)->get_chip_db_entry(), chip_entry);

    const int id = api->save_netlist();
    ASSERT_EQ(id, 0);
    RUVE_SAVE_RESTORE_SNAPSHOT* snapshot = s.snapshot(0);
    ASSERT_NE(snapshot->m_chip_map, nullptr);
    // The state must hold a map of its own. If it shared the live one, the edits below would
    // change the saved locations as well and the restore would have nothing to bring back.
    EXPECT_NE(snapshot->m_chip_map, api->get_fsyn_chip_map());
    EXPECT_EQ(snapshot->m_chip_map->get_num_located_nodes(), 4);
    // find gives a pointer to the stored value, or null when the id is absent, so presence is
    // checked before the entry itself is compared.
    ASSERT_NE(snapshot->m_chip_entries.find(s.m_ids[3]), nullptr);
    EXPECT_EQ(*snapshot->m_chip_entries.find(s.m_ids[3]), chip_entry);

    // Move two atoms, unplace one, change the clusters and a LUT mask.
    RUVE_LOC moved;
    moved.x_loc = 9;
    moved.y_loc = 9;
    moved.sub_loc = 3;
    api->get_fsyn_chip_map()->set_node_location(s.m_ids[2], moved);
    api->get_fsyn_chip_map()->set_node_location(s.m_ids[3], moved);
    api->get_fsyn_chip_map()->remove_node_location(s.m_ids[0]);
    api->get_fsyn_cluster_map()->add_node_to_cluster(s.atom(2), 8, 0);
    // This atom moves from cluster 7 to 8, while the one above had no cluster before. The restore
    // must therefore both put back an old assignment, giving 7, and drop a new one, giving -1.
    api->get_fsyn_cluster_map()->add_node_to_cluster(s.atom(0), 8, 1);
    api->get_fsyn_cdb_interface()->fsyn_set_lutmask(s.atom(2), CDB_LUTMASK(6, 0x1ull), false);

    // restore_netlist restores the state and then clears it. The tests that need the state to
    // survive call restore_state on the environment instead.
    EXPECT_TRUE(api->restore_netlist(0));
    EXPECT_TRUE(same_location(s.location(2), saved_loc));
    for (int i = 0; i < 4; ++i) {
        RUVE_LOC loc = s.location(i);
        EXPECT_EQ(loc.x_loc, i) << i;
        EXPECT_EQ(loc.y_loc, 1) << i;
    }
    EXPECT_EQ(api->get_fsyn_chip_map()->get_num_located_nodes(), 4);
    EXPECT_EQ(api->get_fsyn_cluster_map()->get_cluster_of_node(s.atom(0)), 7);
    EXPECT_EQ(api->get_fsyn_cluster_map()->get_cluster_of_node(s.atom(2)), -1);
    EXPECT_TRUE(api->get_fsyn_cluster_map()->are_nodes_in_same_cluster(s.atom(0), s.atom(1)));
    EXPECT_EQ(s.atom(2)->get_lutmask_value(), 0x8888888888888888ull);
    // The atoms read back from the disk copy belong to the chip again.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.atom(i)->get_chip_db_entry(), chip_entry) << i;

    // The state is gone: cleared and emptied.
    EXPECT_EQ(snapshot->m_id, -1);
    EXPECT_EQ(snapshot->m_chip_map, nullptr);
    EXPECT_EQ(snapshot->m_cluster_map, nullptr);
    EXPECT_EQ(snapshot->m_nt, nullptr);
    EXPECT_EQ(snapshot->m_algo_stats, nullptr);
    // The streamed text is evaluated only when the expectation fails, that is when the list has an
    // element, so front() is never called on an empty list.
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors().front().condition;
}

TEST_F(RuveApiStates, RestoringTheFirstOfTwoStatesGivesBackItsTrackerAndStatistics) {
    MSG_CAPTURE capture;
    STATE_COMPILE s(27);
    ASSERT_NE(s.m_api, nullptr);
    RUVE_API* api = s.m_api;
    RUVE_STATS running;
    // The manager is handed the address of a local variable, so the test detaches it again with a
    // null pointer further down, before the variable goes out of scope.
    api->get_fsyn_stats_mgr()->set_current_stats(&running);

    // The first number is the complete value and the second the restorable one. After the change
    // to {7, 5} and a restore of this state, the record must read {7, 1}: only the second number
    // goes back.
    running.m_atoms_added = {3, 1};
    running.m_icp_seconds = {3, 1};
    api->get_fsyn_nt()->get_impl()->create_operation(RUVE_NT_TYPE_SPLIT, "first");
    RUVE_NT* live_at_first_save = api->get_fsyn_nt();
    ASSERT_EQ(api->save_netlist(), 0);
    // The state keeps the tracker that was live; the API goes on with a copy.
    EXPECT_EQ(s.snapshot(0)->m_nt, live_at_first_save);
    // Since the saved tracker is the original object, operations created from here on go into the
    // copy and cannot reach the state.
    EXPECT_NE(api->get_fsyn_nt(), live_at_first_save);
    EXPECT_EQ(s.snapshot(0)->m_algo_stats->m_atoms_added.m_restored, 1);

    running.m_atoms_added = {7, 5};
    running.m_icp_seconds = {9, 4};
    api->get_fsyn_nt()->get_impl()->create_operation(RUVE_NT_TYPE_MERGE, "second");
    ASSERT_EQ(api->save_netlist(), 1);
    api->get_fsyn_nt()->get_impl()->create_operation(RUVE_NT_TYPE_MERGE, "third");

    // State 1 was saved later and is still on the stack. Of the three operations created so far
    // only "first" was there at save 0, so a single one must be left.
    s.m_env->restore_state(0);
    // Restorable values come back, complete ones stay.
    EXPECT_EQ(running.m_atoms_added.m_restored, 1);
    EXPECT_EQ(running.m_atoms_added.m_complete, 7);
    EXPECT_EQ(running.m_icp_seconds.m_restored, 1);
    ASSERT_EQ(api->get_fsyn_nt()->get_impl()->m_operations.size(), 1u);
    EXPECT_EQ(api->get_fsyn_nt()->get_impl()->m_operations[0].m_comment, "first");
    // The state keeps its own tracker: a second restore gives it again.
    api->get_fsyn_nt()->get_impl()->create_operation(RUVE_NT_TYPE_MERGE, "after");
    s.m_env->restore_state(0);
    EXPECT_EQ(api->get_fsyn_nt()->get_impl()->m_operations.size(), 1u);
    EXPECT_EQ(s.snapshot(0)->m_nt, live_at_first_save);

    api->get_fsyn_stats_mgr()->set_current_stats(nullptr);
    // Between algorithms a state keeps an empty record.
    ASSERT_EQ(api->save_netlist(), 2);
    ASSERT_NE(s.snapshot(2)->m_algo_stats, nullptr);
    EXPECT_EQ(s.snapshot(2)->m_algo_stats->m_atoms_added.m_complete, 0);
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors().front().condition;
}

TEST_F(RuveApiStates, EverySaveRollsTheLiveLogToANewPartFileAndNoNameIsUsedTwice) {
    MSG_CAPTURE capture;
    STATE_COMPILE s(6, 27);
    ASSERT_NE(s.m_api, nullptr);
    RUVE_API* api = s.m_api;
    ASSERT_TRUE(api->is_fsyn_write_log_required());
    ASSERT_NE(dynamic_cast<RUVE_LOG_BLV*>(api->get_fsyn_log()), nullptr);
    ASSERT_TRUE(api->get_fsyn_cdb_interface()->is_logging());

    std::vector<std::string> names;  // every part-file name, in the order opened
    // The log is fetched on each call because a restore replaces the log object. A pointer
    // captured once would go on naming the old one.
    const auto current = [&]() { return api->get_fsyn_log()->get_current_file_name(); };
    names.push_back(current());
    EXPECT_EQ(api->get_fsyn_log()->get_part_file_names(), std::vector<std::string>{current()});
    ASSERT_TRUE(api->get_fsyn_log()->get_log_file()->is_for_write());

    for (int i = 0; i < 2; ++i) {
        // A save uses two numbers of the shared counter. If it stands at 5, the state's copy opens
        // db/physopt5.kas and the live log goes on in db/physopt6.kas, so the next save starts at
        // 7.
        const int counter = RUVE_LOG::get_part_file_counter();
        ASSERT_EQ(api->save_netlist(), i);
        RUVE_LOG* copy = s.snapshot(i)->m_fsyn_log;
        ASSERT_NE(dynamic_cast<RUVE_LOG_BLV*>(copy), nullptr);
        // The copy opened a part file of its own and closed it; then the live
        // log went on in the next one.
        EXPECT_FALSE(copy->get_log_file()->is_open());
        EXPECT_EQ(copy->get_current_file_name(), "db/physopt" + std::to_string(counter) + ".kas");
        EXPECT_EQ(current(), "db/physopt" + std::to_string(counter + 1) + ".kas");
        EXPECT_EQ(api->get_fsyn_log()->get_part_file_names().back(), current());
        names.push_back(copy->get_current_file_name());
        names.push_back(current());
    }
    // Batches written to the live log's file reach the disk under its name.
    ASSERT_TRUE(api->get_fsyn_log()->get_log_file()->write_bytes("batch"));
    // The file is closed first so that the bytes written above are on disk when it is read back by
    // name.
    api->get_fsyn_log()->get_log_file()->close();
    // (after the REVISION_NUMBER entry every part file starts with).
    const std::string written = read_file(current());
    EXPECT_EQ(written.compare(0, 3, "43\t"), 0) << written;
    EXPECT_EQ(written.substr(written.size() - 5), "batch");

    RUVE_LOG* before_restore = api->get_fsyn_log();
    s.m_env->restore_state(0);
    RUVE_LOG* restored = api->get_fsyn_log();
    // Only the two addresses are compared here. The old log is not used again after the restore,
    // since it no longer belongs to the API.
    EXPECT_NE(restored, before_restore);
    ASSERT_NE(dynamic_cast<RUVE_LOG_BLV*>(restored), nullptr);
    // The edit wrapper logs into the restored log, still logging.
    EXPECT_EQ(api->get_fsyn_cdb_interface()->get_log(), restored);
    EXPECT_TRUE(api->get_fsyn_cdb_interface()->is_logging());
    names.push_back(current());
    // The restored log's list is the saved one plus its own new part file.
    std::vector<std::string> expected_list = s.snapshot(0)->m_fsyn_log->get_part_file_names();
    expected_list.push_back(current());
    EXPECT_EQ(restored->get_part_file_names(), expected_list);

    ASSERT_EQ(api->save_netlist(), 2);
    names.push_back(s.snapshot(2)->m_fsyn_log->get_current_file_name());
    names.push_back(current());
    // A set drops duplicates, so equal sizes mean that no name was reused. Eight names are
    // collected: one at the start, two from each of the two saves in the loop, one from the
    // restore and two from the last save.
    const std::set<std::string> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), names.size());
    for (const std::string& name : names) EXPECT_EQ(name.substr(name.size() - 4), ".kas") << name;
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors().front().condition;
}

TEST_F(RuveApiStates, FamilyWithoutLogSavesAndRestoresWithoutOne) {
    MSG_CAPTURE capture;
    STATE_COMPILE s(13);
    ASSERT_NE(s.m_api, nullptr);
    ASSERT_EQ(s.m_api->get_fsyn_log(), nullptr);
    // Each save with a log takes numbers from this counter, so an unchanged counter at the end
    // shows that neither the save nor the restore opened a part file.
    const int counter = RUVE_LOG::get_part_file_counter();
    ASSERT_EQ(s.m_api->save_netlist(), 0);
    EXPECT_EQ(s.snapshot(0)->m_fsyn_log, nullptr);
    s.m_env->restore_state(0);
    EXPECT_EQ(s.m_api->get_fsyn_log(), nullptr);
    EXPECT_EQ(RUVE_LOG::get_part_file_counter(), counter);
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors().front().condition;
}

TEST_F(RuveApiStates, IcpListAndAdjustmentFactorsTravelOnlyWithExperimentalIcp) {
    for (bool xicp : {false, true}) {
        MSG_CAPTURE capture;
        // The option disables the feature, so the values are inverted: "off" turns experimental
        // ICP on. It is set before the compile is built and holds until the end of the iteration.
        CFG_SCOPED_OVERRIDE icp("fsyn_disable_experimental_icp", xicp ? "off" : "on");
        STATE_COMPILE s(27);
        ASSERT_NE(s.m_api, nullptr);
        RUVE_API* api = s.m_api;
        RUVE_TIMING* timing = api->get_fsyn_timing();
        api->m_atoms_modified_for_icp.insert(s.m_ids[0]);
        timing->get_adjustment_factors()[42].m_delta_sum = 100;

        ASSERT_EQ(api->save_netlist(), 0);
        EXPECT_EQ(s.snapshot(0)->m_modified_atoms_for_icp != nullptr, xicp);
        EXPECT_EQ(timing->get_number_of_adjustment_factor_copies(), xicp ? 1 : 0);

        // The list and the factors are changed in ways that tell the two cases apart: one id is
        // swapped for another, key 42 gets a new value and key 43 is added.
        api->m_atoms_modified_for_icp.clear();
        api->m_atoms_modified_for_icp.insert(s.m_ids[1]);
        timing->get_adjustment_factors()[42].m_delta_sum = -5;
        timing->get_adjustment_factors()[43].m_count = 2;

        s.m_env->restore_state(0);
        // With the feature on, the saved id returns and the later one is gone. With it off, the
        // restore must leave the live list alone, so the result is the reverse.
        EXPECT_EQ(api->is_atom_modified_for_icp(s.m_ids[0]), xicp) << xicp;
        EXPECT_EQ(api->is_atom_modified_for_icp(s.m_ids[1]), !xicp) << xicp;
        // The size is read before the indexing below, because indexing a missing key could add it.
        // Restored, only key 42 is left; otherwise 42 and 43 are both still there.
        EXPECT_EQ(timing->get_adjustment_factors().size(), xicp ? 1u : 2u) << xicp;
        EXPECT_EQ(timing->get_adjustment_factors()[42].m_delta_sum, xicp ? 100 : -5) << xicp;
        // The stack keeps its copies; nothing removes them.
        EXPECT_EQ(timing->get_number_of_adjustment_factor_copies(), xicp ? 1 : 0);
        EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors().front().condition;
    }
}

// A cleared state's chip entries and copy of the adjustment factors go (it
// is never restored), the copy's place on the stack stays: the other states
// keep theirs.
TEST_F(RuveApiStates, ClearingAStateReleasesItsChipEntriesAndAdjustmentFactorCopyAlone) {
    MSG_CAPTURE capture;
    CFG_SCOPED_OVERRIDE icp("fsyn_disable_experimental_icp", "off");
    STATE_COMPILE s(27);
    ASSERT_NE(s.m_api, nullptr);
    RUVE_API* api = s.m_api;
    RUVE_TIMING* timing = api->get_fsyn_timing();
    timing->get_adjustment_factors()[42].m_delta_sum = 100;
    ASSERT_EQ(api->save_netlist(), 0);
    timing->get_adjustment_factors()[42].m_delta_sum = 7;
    timing->get_adjustment_factors()[43].m_count = 2;
    ASSERT_EQ(api->save_netlist(), 1);
    // The state stores the position of its copy on the timing object's stack, not the factors
    // themselves. Positions must therefore not shift when another state is cleared.
    EXPECT_EQ(s.snapshot(0)->m_adjustment_factors_copy, 0);
    EXPECT_EQ(s.snapshot(1)->m_adjustment_factors_copy, 1);

    api->discard_netlist(0);
    EXPECT_EQ(s.snapshot(0)->m_adjustment_factors_copy, -1);
    for (int id : s.m_ids) {
        EXPECT_EQ(s.snapshot(0)->m_chip_entries.find(id), nullptr) << id;
        EXPECT_NE(s.snapshot(1)->m_chip_entries.find(id), nullptr) << id;
    }
    EXPECT_EQ(timing->get_number_of_adjustment_factor_copies(), 2);
    // Position 0 can still be restored but now yields an empty table. Had it been removed instead,
    // state 1's position would name the wrong copy or none.
    ASSERT_TRUE(timing->restore_adjustment_factors_copy(0));
    EXPECT_EQ(timing->get_adjustment_factors().size(), 0u);

    // Key 44 exists only in the live table, so the size of 2 after the restore shows that the
    // saved table replaces the live one and is not merged into it.
    timing->get_adjustment_factors()[44].m_count = 1;
    s.m_env->restore_state(1);
    EXPECT_EQ(timing->get_adjustment_factors().size(), 2u);
    EXPECT_EQ(timing->get_adjustment_factors()[42].m_delta_sum, 7);
    EXPECT_EQ(timing->get_adjustment_factors()[43].m_count, 2);
    // Cleared twice: nothing more happens.
    api->discard_netlist(1);
    api->discard_netlist(1);
    EXPECT_EQ(timing->get_number_of_adjustment_factor_copies(), 2);
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors().front().condition;
}

TEST_F(RuveApiStates, RestoreOfANegativeIdReportsTwiceAndStillAsksTheEnvironment) {
    STATE_COMPILE s(27);
    ASSERT_NE(s.m_api, nullptr);
    ASSERT_EQ(s.m_api->save_netlist(), 0);
    // The capture starts after the valid save, so the counts below belong to the failed restore
    // alone.
    MSG_CAPTURE capture;
    ruve_test::TRACE_CAPTURE trace;
    // The call returns true even for a refused id, so a caller cannot use the result to tell
    // whether anything was restored.
    EXPECT_TRUE(s.m_api->restore_netlist(-1));
    EXPECT_EQ(capture.internal_error_count("saveid >= 0"), 2);
    // The environment was asked to restore and to clear, and refused both
    // without touching its stack.
    EXPECT_EQ(capture.internal_error_count("position >= 0 && position < (int)(m_snapshots_stack.size())"), 2);
    EXPECT_EQ(s.m_env->get_snapshot_manager()->get_number_of_snapshots(), 1);
    EXPECT_EQ(s.snapshot(0)->m_id, 0);
    EXPECT_NE(s.snapshot(0)->m_chip_map, nullptr);
    EXPECT_EQ(trace.lines_starting_with("Total CPU time to restore netlist = ").size(), 1u);
}

TEST_F(RuveApiStates, ClearingTwiceFreesOnceAndKeepsTheChipEntries) {
    MSG_CAPTURE capture;
    STATE_COMPILE s(6, 27);
    ASSERT_NE(s.m_api, nullptr);
    ASSERT_EQ(s.m_api->save_netlist(), 0);
    RUVE_SAVE_RESTORE_SNAPSHOT* snapshot = s.snapshot(0);
    // Gathers the entries in atom order, with null for a missing one, so that the lists taken
    // before and after clearing can be compared as a whole.
    const auto entries_of_atoms = [&]() {
        std::vector<CDB_CHIP_DB_ENTRY*> entries;
        for (int id : s.m_ids) {
            CDB_CHIP_DB_ENTRY* const* entry = snapshot->m_chip_entries.find(id);
            entries.push_back(entry ? *entry : nullptr);
        }
        return entries;
    };
    const std::vector<CDB_CHIP_DB_ENTRY*> entries = entries_of_atoms();
    EXPECT_EQ(std::count(entries.begin(), entries.end(), nullptr), 0);
    // Called directly, this frees the state's parts but keeps its chip entries. They are dropped
    // when the state is discarded through discard_netlist, as the previous tests show.
    s.m_api->clear_current_state(snapshot);
    s.m_api->clear_current_state(snapshot);  // nothing left to free
    EXPECT_EQ(snapshot->m_chip_map, nullptr);
    EXPECT_EQ(snapshot->m_cluster_map, nullptr);
    EXPECT_EQ(snapshot->m_fsyn_log, nullptr);
    EXPECT_EQ(snapshot->m_algo_stats, nullptr);
    EXPECT_EQ(snapshot->m_nt, nullptr);
    EXPECT_EQ(snapshot->m_modified_atoms_for_icp, nullptr);
    EXPECT_EQ(entries_of_atoms(), entries);
    s.m_api->clear_current_state(nullptr);
    // A count of 1 covers all three calls: the null pointer is reported, and the repeated clear of
    // a valid state is not.
    EXPECT_EQ(capture.internal_error_count("snapshot_ret"), 1);
}

TEST_F(RuveApiStates, MissingPartsOfAStateAreReportedAndTheLiveOnesKept) {
    STATE_COMPILE s(6, 27);
    ASSERT_NE(s.m_api, nullptr);
    RUVE_API* api = s.m_api;
    ASSERT_EQ(api->save_netlist(), 0);
    RUVE_SAVE_RESTORE_SNAPSHOT* snapshot = s.snapshot(0);
    // A state without chip entries for the last two atoms.
    snapshot->m_chip_entries.erase(s.m_ids[2]);
    snapshot->m_chip_entries.erase(s.m_ids[3]);
    // Clearing leaves the state with null parts but with the chip entries of the first two atoms,
    // so the restore below meets both missing parts and a partly filled entry table.
    api->clear_current_state(snapshot);

    RUVE_CHIP_MAP* chip_map = api->get_fsyn_chip_map();
    RUVE_CLUSTER_MAP* cluster_map = api->get_fsyn_cluster_map();
    RUVE_LOG* log = api->get_fsyn_log();
    RUVE_NT* nt = api->get_fsyn_nt();
    // With its entry taken away, this atom shows whether the restore skips an atom without a saved
    // entry. Had the entry stayed, a skipped atom and a restored one would look alike.
    s.atom(3)->set_chip_db_entry(nullptr);
    MSG_CAPTURE capture;
    api->restore_current_state(snapshot);
    for (const char* condition : {"snapshot->m_chip_map", "snapshot->m_cluster_map", "log_to_restore",
                                  "stats_to_restore", "snapshot->m_nt"})
        EXPECT_EQ(capture.internal_error_count(condition), 1) << condition;
    // Two reports, one for each of the erased ids. The loop must go on after the first, since the
    // atoms that do have entries still get theirs.
    EXPECT_EQ(capture.internal_error_count("snapshot->m_chip_entries.count(node_id)"), 2);
    EXPECT_EQ(api->get_fsyn_chip_map(), chip_map);
    EXPECT_EQ(api->get_fsyn_cluster_map(), cluster_map);
    EXPECT_EQ(api->get_fsyn_log(), log);
    EXPECT_EQ(api->get_fsyn_cdb_interface()->get_log(), log);
    EXPECT_EQ(api->get_fsyn_nt(), nt);
    EXPECT_EQ(s.atom(3)->get_chip_db_entry(), nullptr);  // skipped after the report
    EXPECT_EQ(s.atom(0)->get_chip_db_entry(), s.m_env->get_chip_db_entry());

    // Without a chip map a state keeps none.
    api->restore_current_state(nullptr);
    EXPECT_EQ(capture.internal_error_count("snapshot"), 1);
}

// A host whose largest atom id lags behind the netlist's ids.
class LAGGING_ID_ENV : public RUVE_HOST_ENV {
public:
    using RUVE_HOST_ENV::RUVE_HOST_ENV;
    // A save that walked the ids only up to this value would miss the atoms with larger ids, so
    // the test fails unless the entries are gathered independently of it.
    int get_max_atom_id() override { return 0; }
};

TEST_F(RuveApiStates, ChipEntriesOfAtomsBeyondTheHostsLargestIdAreKept) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(27, nullptr);
    CDB_ATOM_NODE* a = make_comb(compile.get_netlist(), 27, "top|a");
    CDB_ATOM_NODE* b = make_comb(compile.get_netlist(), 27, "top|b");
    {
        LAGGING_ID_ENV env(compile.get_facade(), 0);
        RUVE_API* api = api_of(&env);
        ASSERT_NE(api, nullptr);
        // The state is built by hand and passed straight to the API, so the environment's stack
        // takes no part in this test.
        RUVE_SAVE_RESTORE_SNAPSHOT snapshot(0);
        api->save_current_state(&snapshot);
        ASSERT_NE(snapshot.m_chip_entries.find(b->get_id()), nullptr);
        EXPECT_EQ(*snapshot.m_chip_entries.find(b->get_id()), env.get_chip_db_entry());
        a->set_chip_db_entry(nullptr);
        api->restore_current_state(&snapshot);
        EXPECT_EQ(a->get_chip_db_entry(), env.get_chip_db_entry());
        // The state is a local that no manager clears, so its parts are released here, while the
        // API that made them still exists.
        api->clear_current_state(&snapshot);
    }
    // A plain dorrel compile has a chip map (for its LUT-input-reordering
    // flow), which the state keeps: nothing is reported.
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors().front().condition;
}

TEST_F(RuveApiStates, WithoutChipMapAStateKeepsNone) {
    MSG_CAPTURE capture;
    // Without the dorrel LUT-input-reordering flow of a plain compile, whose
    // chip map the constructor would build.
    CFG_SCOPED_OVERRIDE no_lir("fsyn_disable_lir_in_flat_flow", "on");
    RUVE_HOST_COMPILE compile(27, nullptr);
    make_comb(compile.get_netlist(), 27, "top|x");
    RUVE_HOST_ENV* env = compile.create_env();
    RUVE_API* api = api_of(env);
    ASSERT_NE(api, nullptr);
    ASSERT_EQ(api->get_fsyn_chip_map(), nullptr);
    ASSERT_EQ(api->save_netlist(), 0);
    EXPECT_EQ(env->get_snapshot_manager()->m_snapshots_stack[0]->m_chip_map, nullptr);
    EXPECT_TRUE(capture.internal_errors().empty());
    // The map is created only after the save, so the state has none to give back. The restore must
    // report that and keep this one, not replace it with null.
    api->init_chip_map(0);
    RUVE_CHIP_MAP* live = api->get_fsyn_chip_map();
    env->restore_state(0);
    EXPECT_EQ(capture.internal_error_count("snapshot->m_chip_map"), 1);
    EXPECT_EQ(api->get_fsyn_chip_map(), live);
}

TEST_F(RuveApiStates, ClearFsynLogRestartsTheFinalLogFromTheMappingStageLog) {
    MSG_CAPTURE capture;
    STATE_COMPILE s(27, 6);
    ASSERT_NE(s.m_api, nullptr);
    ASSERT_TRUE(s.m_api->is_fsyn_write_log_required());
    // The length is given because the text holds a zero byte: 3 + 1 + 5 + 1 = 10 characters.
    // Without it the string would end after "map", and a copy that stops at a zero byte would go
    // unnoticed.
    write_file("db/physopt.map.psl", std::string("map\0stage\n", 10));
    write_file("db/physopt.cmp.psl", "an older final log");
    s.m_env->get_fsyn_expert()->clear_fsyn_log();  // the host's entry
    EXPECT_EQ(read_file("db/physopt.cmp.psl"), read_file("db/physopt.map.psl"));

    // Without a mapping-stage log the final log is gone.
    std::remove("db/physopt.map.psl");
    s.m_api->clear_fsyn_log();
    EXPECT_FALSE(std::ifstream("db/physopt.cmp.psl").good());
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors().front().condition;
}

TEST_F(RuveApiStates, ClearFsynLogDoesNothingWithoutAWrittenLog) {
    STATE_COMPILE s(27);
    ASSERT_NE(s.m_api, nullptr);
    write_file("db/physopt.map.psl", "map");
    write_file("db/physopt.cmp.psl", "final");
    // This compile has no partner family and writes no log. Both files exist, so a call that
    // skipped that check would overwrite the final log with the mapping-stage one.
    s.m_api->clear_fsyn_log();
    EXPECT_EQ(read_file("db/physopt.cmp.psl"), "final");
}

TEST_F(RuveApiStates, DisabledLoggingStaysOffAcrossARestore) {
    MSG_CAPTURE capture;
    STATE_COMPILE s(6, 27);
    ASSERT_NE(s.m_api, nullptr);
    ASSERT_EQ(s.m_api->save_netlist(), 0);
    // Logging is turned off after the save, so the state still holds a log from when it was on.
    // Restoring that log must not connect it to the edit wrapper again.
    s.m_api->disable_log_operations();
    EXPECT_FALSE(s.m_api->get_fsyn_cdb_interface()->is_logging());
    EXPECT_EQ(s.m_api->get_fsyn_cdb_interface()->get_log(), nullptr);
    s.m_env->restore_state(0);
    EXPECT_FALSE(s.m_api->get_fsyn_cdb_interface()->is_logging());
    EXPECT_EQ(s.m_api->get_fsyn_cdb_interface()->get_log(), nullptr);
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors().front().condition;
}

TEST_F(RuveApiStates, ChangeTableCallsGoToTheHost) {
    STATE_COMPILE s(27);
    ASSERT_NE(s.m_api, nullptr);
    s.m_api->flush_fsyn_rdb_table();
    s.m_api->clear_fsyn_rdb_table();
    // The environment counts calls by name, so each count of 1 shows that the API passed the
    // request on exactly once.
    EXPECT_EQ(s.m_env->count_calls("flush_fsyn_rdb_table"), 1);
    EXPECT_EQ(s.m_env->count_calls("clear_fsyn_rdb_table"), 1);
}

// A log removed while its atom still drives something is reported.
TEST(RuveLogParts, DeletingAnAtomWithFanoutIsReported) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(27, nullptr);
    CDB_ATOM_NODE* a = make_comb(compile.get_netlist(), 27, "top|a");
    CDB_ATOM_NODE* b = make_comb(compile.get_netlist(), 27, "top|b");
    // The first atom now drives the second, which itself drives nothing. Only the deletion of the
    // first can therefore break the rule that a deleted atom has no fanout.
    connect(a, DB_COMB_OUT, b, DB_DATA_A);
    RUVE_API* api = api_of(compile.create_env());
    ASSERT_NE(api, nullptr);
    RUVE_LOG log(api);
    log.log_delete_atom(b);
    EXPECT_TRUE(capture.internal_errors().empty());
    // Logging the second atom's deletion did not disconnect it, so the first still has its fanout
    // here and is reported even though its only reader was logged as deleted before it.
    log.log_delete_atom(a);
    EXPECT_EQ(capture.internal_error_count("!oterm->has_fanout()"), 1);
}

}  // namespace
