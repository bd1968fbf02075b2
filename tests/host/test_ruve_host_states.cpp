// Numbered netlist states of the stand-in fitter: the engine's disk copies of
// the atom netlist and the action-point instance, restored into the host's
// netlist object.
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <string>

#include "db/ruve/ruve_atom_save_restore.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_env.h"
#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/fio/fio.h"
#include "suite/msg/msg.h"
#include "suite/pdb/pdb.h"
#include "tests/ruve/ruve_test_support.h"

namespace {

class RuveHostDiskStates : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_cwd.ok()); }

    static std::string text_of(const CDB_ATOM_NETLIST& netlist) {
        std::string text, error;
        EXPECT_TRUE(cdb_netlist_to_text(netlist, &text, &error)) << error;
        // Without the id counters: atoms made after a save keep their ids
        // used for good (ids are never reused), so the counters only rise.
        size_t at = text.find("\ncounters ");
        if (at != std::string::npos) text.erase(at + 1, text.find('\n', at + 1) - at);
        return text;
    }
    static std::string netlist_file(int state) {
        std::string base = "ruve_atom_save_restore_netlist_p0_" + std::to_string(state);
        return DBM_PDB_SEGMENT<CDB_ATOM_NETLIST>::get_full_filename(base.c_str(), "");
    }
    static std::string instance_file(int state) {
        std::string base = "ruve_atom_save_restore_hdb_p0_" + std::to_string(state);
        return DBM_PDB_SEGMENT<HDB_CMP_ACTION_PT_INSTANCE>::get_full_filename(base.c_str(), "");
    }

    ruve_test::SCOPED_TEMP_CWD m_cwd;  // the state files go to the working directory
};

// Edits every kind of content a state must bring back: a mask, a
// connection, an atom removed.
void edit(CDB_ATOM_NETLIST* netlist, int comb_id, int sink_id) {
    CDB_ATOM_NODE* comb = netlist->get_atom(comb_id);
    ASSERT_NE(comb, nullptr);
    comb->set_lutmask(CDB_LUTMASK(6, ~comb->get_lutmask_value()), false);
    CDB_ATOM_NODE* sink = netlist->get_atom(sink_id);
    ASSERT_NE(sink, nullptr);
    CDB_ATOM_ITERM* in = sink->get_input_term_by_type(DB_DATA_A, 0);
    ASSERT_NE(in, nullptr);
    in->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
    CDB_ATOM_NODE* spare = ruve_test::make_comb(netlist, 27, "top|spare");
    (void)spare;
}

TEST_F(RuveHostDiskStates, SaveRestoreTwiceAndClearRoundTripTheNetlistOnDisk) {
    // A small design with hierarchy: two atoms in one block and one atom in
    // a child of it, so the compile's hierarchy list is rebuilt with the
    // block once, followed by its subtree.
    CDB_ATOM_NETLIST* netlist = new CDB_ATOM_NETLIST();
    CDB_ATOM_NODE* a = ruve_test::make_comb(netlist, 27, "top|blk|a");
    CDB_ATOM_NODE* b = ruve_test::make_comb(netlist, 27, "top|blk|b");
    CDB_ATOM_NODE* c = ruve_test::make_comb(netlist, 27, "top|blk|sub|c");
    CDB_ATOM_NODE* r = ruve_test::make_ff(netlist, 27, "top|r");
    ruve_test::connect(a, DB_COMB_OUT, b, DB_DATA_A);
    ruve_test::connect(b, DB_COMB_OUT, c, DB_DATA_A);
    ruve_test::connect(c, DB_COMB_OUT, r, DB_REGIN);
    a->set_lutmask(CDB_LUTMASK(6, 0x5555555555555555ull), false);
    CDB_ATOM_HIERARCHY* blk = new CDB_ATOM_HIERARCHY("blk");
    CDB_ATOM_HIERARCHY* sub = new CDB_ATOM_HIERARCHY("sub", blk);
    a->set_hierarchy(blk);
    b->set_hierarchy(blk);
    c->set_hierarchy(sub);
    const int a_id = a->get_id(), c_id = c->get_id();

    MSG_CAPTURE capture;
    {
        RUVE_HOST_COMPILE compile(27, netlist);
        RUVE_HOST_ENV* env = compile.create_env();
        ASSERT_NE(ruve_test::api_of(env), nullptr);
        // States are kept only while the engine has a chip map.
        ruve_test::api_of(env)->init_chip_map(0);
        const std::string before = text_of(*netlist);

        ASSERT_EQ(env->save_state(), 0);
        EXPECT_TRUE(FIO_FILE_SYSTEM::exists(netlist_file(0)));
        EXPECT_TRUE(FIO_FILE_SYSTEM::exists(instance_file(0)));

        for (int round = 0; round < 2; ++round) {
            edit(netlist, a_id, c_id);
            ASSERT_NE(text_of(*netlist), before);
            env->restore_state(0);
            // Same netlist object, same contents (ids, names, masks, connections).
            EXPECT_EQ(compile.get_netlist(), netlist);
            EXPECT_EQ(text_of(*netlist), before) << "round " << round;
            EXPECT_TRUE(netlist->verify().empty());
        }

        // The hierarchy list names each restored hierarchy object once, in
        // the order first met, the child after its parent.
        std::list<CDB_ATOM_HIERARCHY*>& list = compile.get_db_entries()->get_hierarchy_db_entry(0)->get_atom_hierarchy_list();
        ASSERT_EQ(list.size(), 2u);
        CDB_ATOM_HIERARCHY* restored_blk = netlist->get_atom(a_id)->get_hierarchy();
        EXPECT_EQ(list.front(), restored_blk);
        EXPECT_EQ(list.back(), netlist->get_atom(c_id)->get_hierarchy());
        EXPECT_EQ(list.back()->get_parent_hierarchy(), restored_blk);

        env->clear_state(0);
        EXPECT_FALSE(FIO_FILE_SYSTEM::exists(netlist_file(0)));
        EXPECT_FALSE(FIO_FILE_SYSTEM::exists(instance_file(0)));
        std::vector<std::string> lines = ruve_test::ruve_debug_lines(capture);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.rfind("Deleted ", 0) == 0; }),
                  2);
        for (CDB_ATOM_HIERARCHY* h : list) delete h;
        list.clear();
    }
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors().front().condition;
}

TEST_F(RuveHostDiskStates, RecordWithoutSavedStateTouchesNoFile) {
    RUVE_HOST_COMPILE compile(27, nullptr);
    RUVE_HOST_ENV* env = compile.create_env();
    MSG_CAPTURE capture;
    {
        RUVE_ATOM_SAVE_RESTORE record(env);
        EXPECT_FALSE(record.does_saved_netlist_exist());
        EXPECT_EQ(record.get_atom_netlist(), compile.get_netlist());
    }
    EXPECT_EQ(ruve_test::ruve_debug_lines(capture),
              (std::vector<std::string>{"Destroying RUVE_ATOM_SAVE_RESTORE", "RUVE_ATOM_SAVE_RESTORE DESTROYED...Yes!"}));
    EXPECT_TRUE(capture.internal_errors().empty());
}

}  // namespace
