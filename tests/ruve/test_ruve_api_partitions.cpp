// Boundary ports and partitions of the netlist-access layer: the answers
// without a manager, the answers and logged edits with one, and the post-fit
// lock test of the partitions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_env.h"
#include "suite/bpm/bpm.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_log_spy.h"
#include "tests/ruve/ruve_test_support.h"

namespace {

using ruve_test::api_of;
using ruve_test::connect;
using ruve_test::make_comb;

// A table-driven manager that counts what the engine asks of it.
class COUNTING_BPM : public BPM_BOUNDARY_PORT_MANAGER {
public:
    // Counts before handing on to the base class, so a test can tell a check that came back true
    // because the manager agreed from one that came back true because the manager was not asked.
    bool check_consistency(int level) override {
        ++m_consistency_checks;
        return BPM_BOUNDARY_PORT_MANAGER::check_consistency(level);
    }
    // The call is forwarded after it is counted, so the manager's table still changes and a later
    // get_boundary_port_id sees the new id.
    void set_iterm_boundary_port_id(const CDB_ATOM_ITERM* iterm, int id) override {
        ++m_iterm_sets;
        BPM_BOUNDARY_PORT_MANAGER::set_iterm_boundary_port_id(iterm, id);
    }
    int m_consistency_checks = 0;
    int m_iterm_sets = 0;
};

using ruve_test::SCOPED_BPM;

// A compile of family 27 with a driver LUT feeding a sink LUT, the edit
// wrapper logging into a spy.
class PARTITION_COMPILE {
public:
    // Both atoms and their connection exist before create_env is called. If no API comes back, the
    // constructor stops with the spy and the saved wrapper still null, and the tests stop at their
    // own check of m_api.
    PARTITION_COMPILE() : m_compile(27, nullptr) {
        m_driver = make_comb(m_compile.get_netlist(), 27, "top|drv");
        m_sink = make_comb(m_compile.get_netlist(), 27, "top|snk");
        m_iterm = connect(m_driver, DB_COMB_OUT, m_sink, DB_DATA_A);
        m_env = m_compile.create_env();
        m_api = api_of(m_env);
        if (!m_api) return;
        // The spy has to exist before the wrapper, which is given its raw pointer. The wrapper the
        // API came with is kept aside, not deleted, so that the destructor can put it back.
        m_spy.reset(new ruve_test::RUVE_LOG_SPY(m_api));
        m_saved_wrapper = m_api->m_fsyn_cdb_interface;
        m_api->m_fsyn_cdb_interface = new RUVE_CDB_INTERFACE(true, m_spy.get());
    }
    // The body of the destructor runs before any member is destroyed, so the wrapper goes while
    // the spy it points to is still alive, and the API has its own wrapper back before m_compile
    // is torn down. Without an API nothing was replaced and nothing is undone.
    ~PARTITION_COMPILE() {
        if (!m_api) return;
        delete m_api->m_fsyn_cdb_interface;
        m_api->m_fsyn_cdb_interface = m_saved_wrapper;
    }
    // Declared first and therefore destroyed last, after the spy that was built on the API. Moving
    // it below m_spy would reverse that order.
    RUVE_HOST_COMPILE m_compile;
    RUVE_HOST_ENV* m_env = nullptr;
    RUVE_API* m_api = nullptr;
    CDB_ATOM_NODE* m_driver = nullptr;
    CDB_ATOM_NODE* m_sink = nullptr;
    CDB_ATOM_ITERM* m_iterm = nullptr;
    std::unique_ptr<ruve_test::RUVE_LOG_SPY> m_spy;
    RUVE_CDB_INTERFACE* m_saved_wrapper = nullptr;
};

TEST(RuveApiPartitions, WithoutManagerEveryAnswerIsTheDefaultAndNothingIsRaised) {
    PARTITION_COMPILE c;
    ASSERT_NE(c.m_api, nullptr);
    RUVE_API* api = c.m_api;
    CDB_ATOM_OTERM* out = c.m_driver->get_output_term_by_type(DB_COMB_OUT);
    // The sink's output drives nothing here. It serves as a second output, the destination of the
    // moves and transfers.
    CDB_ATOM_OTERM* other = c.m_sink->get_output_term_by_type(DB_COMB_OUT);
    MSG_CAPTURE capture;
    EXPECT_EQ(api->get_boundary_port_manager(), nullptr);
    EXPECT_EQ(api->get_num_partitions(), 0);
    EXPECT_EQ(api->get_num_boundary_ports(), 0);
    EXPECT_FALSE(api->is_input_boundary_port_id(0));
    EXPECT_EQ(api->get_boundary_port_id(c.m_iterm), -1);
    EXPECT_EQ(api->get_boundary_port_id(out), -1);
    EXPECT_EQ(api->get_partition_id(c.m_driver), -1);
    EXPECT_EQ(api->get_partition_id(out), -1);
    EXPECT_EQ(api->get_partition_name(0), "");
    EXPECT_EQ(api->get_partition_name(c.m_driver), "");
    EXPECT_EQ(api->get_boundary_port_name(0), "");
    EXPECT_EQ(api->get_boundary_port_name(c.m_iterm), "");
    api->use_m_fsyn_cdb_interface_set_boundary_port_id(c.m_iterm, 3);
    api->move_boundary_port_id(out, other);
    api->ignore_bp_info_for_partition(0);
    api->create_internal_ports_for_transferred_connections(out, other);
    // Two questions are answered with true when there is no manager, while the lock test below
    // answers false. That false differs from a manager without partitions, for which the lock test
    // answers true.
    EXPECT_TRUE(api->push_input_pin_to_top(c.m_driver));
    EXPECT_TRUE(api->check_bp_info());
    EXPECT_FALSE(api->are_all_partitions_locked_post_fit());
    EXPECT_TRUE(c.m_spy->calls.empty());
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors().front().condition;
    // The partition update goes to the host with or without a manager.
    api->update_partition_boundary_info();
    EXPECT_EQ(c.m_env->count_calls("update_partition_boundary_info"), 1);
    // Null arguments are reported even without a manager.
    api->move_boundary_port_id(nullptr, nullptr);
    // The cast picks the overload: get_partition_id takes an atom or an output, and a bare nullptr
    // would fit both.
    EXPECT_EQ(api->get_partition_id(static_cast<CDB_ATOM_NODE*>(nullptr)), -1);
    EXPECT_EQ(api->get_partition_name(static_cast<CDB_ATOM_NODE*>(nullptr)), "");
    // One count for each name means that the single move call reported its source and its
    // destination, so it does not stop at the first null argument.
    for (const char* condition : {"src_oterm", "dst_oterm", "atom", "node"})
        EXPECT_EQ(capture.internal_error_count(condition), 1) << condition;
}

// The manager is installed before the compile is made and, being declared earlier, also outlives
// it.
TEST(RuveApiPartitions, AnswersAndLoggedEditsWithAManager) {
    COUNTING_BPM bpm;
    SCOPED_BPM installed(&bpm);
    HDB_NAME_MGR* names = hdb_get_current_name_mgr();
    const int top = bpm.add_partition("Top", 0, false);
    const int blk = bpm.add_partition("blk", 5, true);
    const int in_port = bpm.add_boundary_port(names->get_or_create_name("blk|in_port")->get_id(), true, 0);
    const int out_port = bpm.add_boundary_port(names->get_or_create_name("blk|out_port")->get_id(), false, 0);
    const int nameless = bpm.add_boundary_port(0, false, 0);
    PARTITION_COMPILE c;
    ASSERT_NE(c.m_api, nullptr);
    RUVE_API* api = c.m_api;
    CDB_ATOM_OTERM* out = c.m_driver->get_output_term_by_type(DB_COMB_OUT);
    CDB_ATOM_OTERM* other = c.m_sink->get_output_term_by_type(DB_COMB_OUT);
    // Only the sink is given a partition. The driver stays in none, which must give an empty name
    // without a report, and the sink's output must answer with the partition of its atom.
    bpm.set_atom_partition_id(c.m_sink->get_id(), blk);
    MSG_CAPTURE capture;

    EXPECT_EQ(api->get_boundary_port_manager(), &bpm);
    EXPECT_EQ(api->get_num_partitions(), 2);
    EXPECT_EQ(api->get_num_boundary_ports(), 3);
    EXPECT_TRUE(api->is_input_boundary_port_id(in_port));
    EXPECT_FALSE(api->is_input_boundary_port_id(out_port));
    EXPECT_FALSE(api->is_input_boundary_port_id(-1));
    EXPECT_EQ(api->get_partition_id(c.m_sink), blk);
    EXPECT_EQ(api->get_partition_id(other), blk);
    EXPECT_EQ(api->get_partition_name(c.m_sink), "blk");
    EXPECT_EQ(api->get_partition_name(top), "Top");
    EXPECT_EQ(api->get_partition_name(-1), "");
    EXPECT_EQ(api->get_partition_name(c.m_driver), "");  // in no partition
    EXPECT_EQ(api->get_boundary_port_name(out_port), "blk|out_port");
    EXPECT_EQ(api->get_boundary_port_name(-1), "");
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors().front().condition;
    // A port whose name id names nothing: reported, and no name.
    EXPECT_EQ(api->get_boundary_port_name(nameless), "");
    EXPECT_EQ(capture.internal_errors().size(), 1u);
    // Empties the error list that capture reads. Otherwise the report for the nameless port would
    // fail the check for no errors after the edits.
    MSG_INTERNAL_ERROR::clear();

    // Setting -1 on an input without an id logs nothing but still asks the
    // manager; a real id is logged before the manager sets it.
    api->use_m_fsyn_cdb_interface_set_boundary_port_id(c.m_iterm, -1);
    EXPECT_TRUE(c.m_spy->calls.empty());
    EXPECT_EQ(bpm.m_iterm_sets, 1);
    api->use_m_fsyn_cdb_interface_set_boundary_port_id(c.m_iterm, in_port);
    EXPECT_EQ(api->get_boundary_port_id(c.m_iterm), in_port);
    EXPECT_EQ(api->get_boundary_port_name(c.m_iterm), "blk|in_port");
    api->use_m_fsyn_cdb_interface_set_boundary_port_id(c.m_iterm, -1);
    EXPECT_EQ(api->get_boundary_port_id(c.m_iterm), -1);
    // Three calls reached the manager but two were logged. The first -1 met an input without an id
    // and left no log entry, in_port was logged as a set, and the second -1 met in_port and was
    // logged as a disconnect.
    EXPECT_EQ(bpm.m_iterm_sets, 3);
    EXPECT_EQ(c.m_spy->names(),
              (std::vector<std::string>{"log_set_boundary_port_id", "log_disconnect_boundary_port_id"}));

    // Moving from an output without an id leaves the destination without one.
    bpm.set_oterm_boundary_port_id(other, out_port);
    api->move_boundary_port_id(out, other);
    EXPECT_EQ(api->get_boundary_port_id(other), -1);
    // The id is given through the manager directly, past the edit wrapper, so the spy's list holds
    // nothing but what the API logs.
    bpm.set_oterm_boundary_port_id(out, out_port);
    api->move_boundary_port_id(out, other);
    EXPECT_EQ(api->get_boundary_port_id(other), out_port);
    // The source has lost its id, so the port was moved and not copied.
    EXPECT_EQ(api->get_boundary_port_id(out), -1);

    api->ignore_bp_info_for_partition(blk);
    // Both moves are in the log, also the first one, whose source had no id. In this a move
    // differs from setting -1 on an input without an id.
    EXPECT_EQ(c.m_spy->names(),
              (std::vector<std::string>{"log_set_boundary_port_id", "log_disconnect_boundary_port_id",
                                        "log_move_boundary_port_id", "log_move_boundary_port_id",
                                        "log_ignore_partition_bp_info"}));
    EXPECT_TRUE(api->push_input_pin_to_top(c.m_driver));
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors().front().condition;

    // The manager's own check is asked only under "vid_debug_ini".
    EXPECT_TRUE(api->check_bp_info());
    EXPECT_EQ(bpm.m_consistency_checks, 0);
    // The API was built before this override, so the setting must be read when the check is
    // called. A value kept from construction would leave the count at 0.
    CFG_SCOPED_OVERRIDE debug("vid_debug_ini", "on");
    EXPECT_TRUE(api->check_bp_info());
    EXPECT_EQ(bpm.m_consistency_checks, 1);
}

// One partition set-up of the post-fit lock test: kind and lock of partition
// 0, whether its atom is protected for op 23, and the answer.
struct LOCK_CASE {
    // Printed when the row fails, since the rows share one loop.
    const char* what;
    int kind;
    bool locked;
    // False leaves the atom of partition 0 protected for op 7 alone, which must not satisfy the
    // test.
    bool protect;
    bool expected;
};

TEST(RuveApiPartitions, AllPartitionsLockedPostFit) {
    {
        BPM_BOUNDARY_PORT_MANAGER bpm;  // no partitions
        SCOPED_BPM installed(&bpm);
        PARTITION_COMPILE c;
        ASSERT_NE(c.m_api, nullptr);
        // With no partition to fail the test the answer is true, although the same question
        // without a manager gives false.
        EXPECT_TRUE(c.m_api->are_all_partitions_locked_post_fit());
    }
    const LOCK_CASE cases[] = {
        {"post-fit kind, locked, protected", 3, true, true, true},
        {"kind 8", 8, true, true, true},
        {"kind 2", 2, true, true, false},
        {"kind 9", 9, true, true, false},
        {"not locked", 5, false, true, false},
        {"no atom protected for op 23", 5, true, false, false},
    };
    // Each row with a false answer breaks one condition and keeps the other two. Kinds 3 and 8
    // pass while 2 and 9 fail, which pins both ends of the accepted range. Manager and compile are
    // made anew for each row, so no protection carries over.
    for (const LOCK_CASE& k : cases) {
        MSG_CAPTURE capture;
        BPM_BOUNDARY_PORT_MANAGER bpm;
        const int p0 = bpm.add_partition("p0", k.kind, k.locked);
        // Partition 1 meets the conditions in every row, so the expected answer depends on
        // partition 0 alone.
        const int p1 = bpm.add_partition("p1", 4, true);
        SCOPED_BPM installed(&bpm);
        PARTITION_COMPILE c;
        ASSERT_NE(c.m_api, nullptr);
        bpm.set_atom_partition_id(c.m_driver->get_id(), p0);
        bpm.set_atom_partition_id(c.m_sink->get_id(), p1);
        c.m_env->protect_atom(c.m_sink->get_id(), 23);
        // Protection for another op does not count.
        c.m_env->protect_atom(c.m_driver->get_id(), 7);
        // In the last row the driver is left with op 7 while the sink has op 23. The answer must
        // be false, so a protected atom in one partition does not stand in for another partition.
        if (k.protect) c.m_env->protect_atom(c.m_driver->get_id(), 23);
        EXPECT_EQ(c.m_api->are_all_partitions_locked_post_fit(), k.expected) << k.what;
        EXPECT_TRUE(capture.internal_errors().empty()) << k.what;
    }
}

}  // namespace
