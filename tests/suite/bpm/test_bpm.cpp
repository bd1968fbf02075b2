// The boundary-port manager: the table-driven manager and the "rimport"
// module entry that hands out the active one.
#include <gtest/gtest.h>

#include "host/ruve_host_env.h"
#include "suite/bpm/bpm.h"
#include "suite/cdb/cdb.h"
#include "suite/mem/mem.h"
#include "suite/thr/thr.h"

namespace {

// Fixture for the table tests: three atoms, each with one output and one data input, plus a
// manager that holds two partitions and two boundary ports. The tests link terminals to ports and
// atoms to partitions by id, then read the links back. gtest builds a new fixture for each test,
// so links made in one test do not reach another.
class BpmTable : public ::testing::Test {
protected:
    void SetUp() override {
        // The loop variable is a reference to the pointer, so the assignment fills the array
        // itself; with a plain pointer the array would stay null.
        for (CDB_ATOM_NODE*& node : nodes) {
            node = CDB_ATOM_NODE::create_node(27, CDB_ATOM_BASIC_COMB);
            node->setup();
            node->add_output_term(DB_COMB_OUT);
            node->add_input_term(DB_DATA_A);
        }
        top = manager.add_partition("top", 0, false);
        locked = manager.add_partition("locked", 3, true);
        in_port = manager.add_boundary_port(41, true, 1);
        out_port = manager.add_boundary_port(42, false, 4);
    }
    void TearDown() override {
        // The manager is a member and is destroyed after TearDown, so it outlives the atoms it was
        // given.
        for (CDB_ATOM_NODE* node : nodes) mem_delete_wrapper(node);
    }
    CDB_ATOM_ITERM* input(int i) { return nodes[i]->get_input_term_by_type(DB_DATA_A); }
    CDB_ATOM_OTERM* output(int i) { return nodes[i]->get_output_term_by_type(DB_COMB_OUT); }

    BPM_BOUNDARY_PORT_MANAGER manager;
    CDB_ATOM_NODE* nodes[3] = {};
    int top = -1, locked = -1, in_port = -1, out_port = -1;
};

TEST_F(BpmTable, PartitionsAndPorts) {
    EXPECT_EQ(manager.get_num_partitions(), 2);
    EXPECT_EQ(manager.get_num_boundary_ports(), 2);
    EXPECT_EQ(manager.get_partition_name(locked), "locked");
    // Ids that were never handed out get a neutral answer instead of a failure: 7 gives an empty
    // name, -1 gives kind -1 and is not an input port.
    EXPECT_EQ(manager.get_partition_name(7), "");
    EXPECT_EQ(manager.get_partition_kind(locked), 3);
    EXPECT_EQ(manager.get_partition_kind(-1), -1);
    EXPECT_TRUE(manager.is_partition_locked(locked));
    EXPECT_FALSE(manager.is_partition_locked(top));
    EXPECT_TRUE(manager.is_input_boundary_port(in_port));
    EXPECT_FALSE(manager.is_input_boundary_port(out_port));
    EXPECT_FALSE(manager.is_input_boundary_port(-1));
    EXPECT_EQ(manager.get_boundary_port_name_id(out_port), 42u);
    EXPECT_EQ(manager.get_boundary_port_kind(out_port), 4);
    EXPECT_TRUE(manager.check_consistency(0));
}

TEST_F(BpmTable, IdsOfTermsAndPartitionsOfAtoms) {
    EXPECT_EQ(manager.get_iterm_boundary_port_id(input(0)), BPM_OPEN);
    EXPECT_EQ(manager.get_oterm_boundary_port_id(output(0)), BPM_OPEN);
    manager.set_iterm_boundary_port_id(input(0), in_port);
    manager.set_oterm_boundary_port_id(output(1), out_port);
    EXPECT_EQ(manager.get_iterm_boundary_port_id(input(0)), in_port);
    EXPECT_EQ(manager.get_oterm_boundary_port_id(output(1)), out_port);
    // Setting -1 takes the link away, and the terminal reads BPM_OPEN as it did before it was
    // linked.
    manager.set_iterm_boundary_port_id(input(0), -1);
    EXPECT_EQ(manager.get_iterm_boundary_port_id(input(0)), BPM_OPEN);

    EXPECT_EQ(manager.get_atom_partition_id(nodes[0]), -1);
    EXPECT_EQ(manager.get_atom_partition_id(nullptr), -1);
    // The link is stored by the atom's id but read through the atom pointer, so the two calls must
    // agree on the same atom.
    manager.set_atom_partition_id(nodes[0]->get_id(), locked);
    EXPECT_EQ(manager.get_atom_partition_id(nodes[0]), locked);
    EXPECT_TRUE(manager.push_input_pin_to_top(nodes[0]));
    // The push overrides the earlier assignment to the locked partition.
    EXPECT_EQ(manager.get_atom_partition_id(nodes[0]), 0);
    EXPECT_FALSE(manager.push_input_pin_to_top(nullptr));

    // Moving connections carries the output's id to the new output.
    EXPECT_TRUE(manager.create_internal_ports_for_transferred_connections(output(1), output(2)));
    // This relies on output 1 having been linked to out_port above. Output 0 was never linked, and
    // the same call for it returns false.
    EXPECT_EQ(manager.get_oterm_boundary_port_id(output(2)), out_port);
    EXPECT_FALSE(manager.create_internal_ports_for_transferred_connections(output(0), output(2)));
}

TEST_F(BpmTable, IgnoringAPartitionDropsItsTerminalsIds) {
    manager.set_atom_partition_id(nodes[0]->get_id(), locked);
    manager.set_atom_partition_id(nodes[1]->get_id(), top);
    manager.set_iterm_boundary_port_id(input(0), in_port);
    manager.set_oterm_boundary_port_id(output(0), out_port);
    manager.set_oterm_boundary_port_id(output(1), out_port);
    // Both outputs share out_port, so the drop goes by the atom's partition, not by the port: atom
    // 0 is in the locked one and loses both links, atom 1 is in top and keeps its link.
    EXPECT_TRUE(manager.ignore_partition(locked));
    EXPECT_EQ(manager.get_iterm_boundary_port_id(input(0)), BPM_OPEN);
    EXPECT_EQ(manager.get_oterm_boundary_port_id(output(0)), BPM_OPEN);
    EXPECT_EQ(manager.get_oterm_boundary_port_id(output(1)), out_port);
    EXPECT_FALSE(manager.ignore_partition(9));
}

TEST_F(BpmTable, StatesAreSavedAndRestoredByName) {
    manager.set_oterm_boundary_port_id(output(0), out_port);
    manager.set_atom_partition_id(nodes[0]->get_id(), locked);
    manager.save_state("ruve_rev_p0_0");
    // Both links are cleared after the save, so the values read later can come from nowhere but
    // the saved state.
    manager.set_oterm_boundary_port_id(output(0), -1);
    manager.set_atom_partition_id(nodes[0]->get_id(), -1);
    EXPECT_TRUE(manager.restore_state("ruve_rev_p0_0"));
    EXPECT_EQ(manager.get_oterm_boundary_port_id(output(0)), out_port);
    EXPECT_EQ(manager.get_atom_partition_id(nodes[0]), locked);
    manager.drop_state("ruve_rev_p0_0");
    EXPECT_FALSE(manager.restore_state("ruve_rev_p0_0"));
}

TEST(BpmModule, RimportEntryHandsOutTheActiveManager) {
    // The modules are registered before the load, which looks for "rimport" by name.
    RUVE_HOST_MODULES::register_modules();
    THR_DRL_HANDLE handle = thr_drl_load("rimport");
    ASSERT_NE(handle, nullptr);
    THR_DRL_FUNCTION entry = thr_drl_find_function(handle, "bpm_drl_get_active_boundary_port_manager");
    ASSERT_NE(entry, nullptr);
    // The lookup returns a generic function pointer. It must be cast back to the entry's real
    // signature before the call, since calling through another type is undefined.
    auto get_manager = reinterpret_cast<BPM_BOUNDARY_PORT_MANAGER* (*)()>(entry);
    EXPECT_EQ(get_manager(), nullptr);  // no partitions by default
    BPM_BOUNDARY_PORT_MANAGER manager;
    bpm_set_active_boundary_port_manager(&manager);
    EXPECT_EQ(get_manager(), &manager);
    // The manager is a local object, so the active pointer is reset before it goes out of scope
    // and would dangle.
    bpm_set_active_boundary_port_manager(nullptr);
    EXPECT_EQ(thr_drl_find_function(thr_drl_load("/tmp/rimport.so"), "bpm_drl_get_active_boundary_port_manager"),
              nullptr);
}

}  // namespace
