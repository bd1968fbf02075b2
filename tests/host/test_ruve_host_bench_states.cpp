// Netlist states over the benchmark netlists: every netlist, imported for
// every family it fits, is saved as a state, edited through the edit wrapper
// with chip-map locations, clusters, tracker and statistics changed, and
// restored; the netlist file written afterwards equals the one written
// before byte for byte, and the engine's half is as saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_cluster_map.h"
#include "db/ruve/ruve_nt.h"
#include "db/ruve/ruve_stats.h"
#include "db/ruve/ruve_version.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_env.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/test_support.h"

namespace {

// Where atom number i (in netlist order) is placed on the grid.
RUVE_LOC placement(int i, int nx, int ny) {
    // Fills the grid row by row and wraps at the top. With nx = ny = 40, atom 1650 gets x = 1650 %
    // 40 = 10, y = 41 % 40 = 1 and sub_loc = 2. Atoms 1600 apart share a location, so locations
    // are not unique in large netlists.
    RUVE_LOC loc;
    loc.x_loc = i % nx;
    loc.y_loc = (i / nx) % ny;
    loc.sub_loc = i % 4;
    return loc;
}

// Saves the netlist and reads the file back, so that two states can be compared as text. A failed
// save is recorded as a test failure, but the read still follows.
std::string netlist_file_text(const CDB_ATOM_NETLIST& netlist, const std::string& path) {
    std::string error;
    EXPECT_TRUE(cdb_save_netlist(netlist, path, &error)) << error;
    return physopt_test::read_file(path);
}

// One family's round trip: set up engine data, write the file and save the state, disturb both
// halves, restore, then compare. The order matters, since everything expected at the end must be
// in place before save_netlist. A failed ASSERT returns from this function only, so the caller
// goes on to its next family.
void check_round_trip(const std::string& path, int family, const std::string& work_dir) {
    const std::string what = path + " family " + std::to_string(family);
    BLIF_ERROR error;
    std::unique_ptr<CDB_ATOM_NETLIST> imported = blif_import_file(path, family, &error);
    ASSERT_NE(imported, nullptr) << what << ": " << error.to_string();
    RUVE_HOST_COMPILE compile(family, imported.release());
    CDB_ATOM_NETLIST* netlist = compile.get_netlist();
    // Starts capturing before the engine is created, so internal errors raised while it is built
    // count too.
    MSG_CAPTURE capture;
    RUVE_HOST_ENV* env = compile.create_env();
    // The same 40 x 40 that the placement() calls use, so that every location lies on the chip.
    env->m_chip_width = 40;
    env->m_chip_height = 40;
    RUVE_API* api = ruve_test::api_of(env);
    ASSERT_NE(api, nullptr) << what;
    api->init_chip_map(0);
    RUVE_CHIP_MAP* chip_map = api->get_fsyn_chip_map();

    // Every atom placed, every pair of atoms in one cluster, a tracked
    // operation and an algorithm's statistics.
    std::vector<CDB_ATOM_NODE*> atoms(netlist->begin_node_list(), netlist->end_node_list());
    // Atoms 6 and 7, for example, go to cluster 3 at positions 0 and 1; with an odd count the last
    // atom is alone in its cluster.
    for (size_t i = 0; i < atoms.size(); ++i) {
        chip_map->set_node_location(atoms[i]->get_id(), placement(static_cast<int>(i), 40, 40));
        api->get_fsyn_cluster_map()->add_node_to_cluster(atoms[i], static_cast<int>(i / 2), static_cast<int>(i % 2));
    }
    api->get_fsyn_nt()->get_impl()->create_operation(RUVE_NT_TYPE_SPLIT, "before");
    RUVE_STATS running;
    running.m_atoms_modified = {4, 2};
    // The manager is given the address of a local, which is changed in place later and must be
    // detached before it goes out of scope.
    api->get_fsyn_stats_mgr()->set_current_stats(&running);

    const std::string before = netlist_file_text(*netlist, work_dir + "/before.cdb");
    const int state = api->save_netlist();
    ASSERT_EQ(state, 0) << what;

    // Edits through the edit wrapper: masks complemented, connections moved
    // to another LUT's output or tied; locations moved or dropped, clusters,
    // tracker and statistics changed.
    RUVE_CDB_INTERFACE* wrapper = api->get_fsyn_cdb_interface();
    // Output of the latest LUT passed in the loop. It is updated after an atom's own edits, so an
    // atom is never rewired to its own output.
    CDB_ATOM_OTERM* other_source = nullptr;
    int edits = 0;
    bool have_first = false;
    size_t first_edited = 0;
    uint64_t first_edited_mask = 0;
    for (size_t i = 0; i < atoms.size(); ++i) {
        CDB_ATOM_NODE* atom = atoms[i];
        if (atom->get_lut_input_count() > 0) {
            // The first complemented LUT is remembered with its old mask, to prove later that the
            // edits really reached the netlist.
            if (i % 7 == 0) {
                const CDB_LUTMASK mask = atom->get_lutmask(0);
                if (!have_first) {
                    have_first = true;
                    first_edited = i;
                    first_edited_mask = atom->get_lutmask_value();
                }
                wrapper->fsyn_set_lutmask(atom, CDB_LUTMASK(mask.get_num_inputs(), ~mask.get_value()),
                                          atom->get_lutmask_flag());
                ++edits;
            }
            CDB_ATOM_ITERM* in = atom->get_input_term_by_type(DB_DATA_A);
            // Rewiring comes before tying to ground: atom 143, divisible by both 11 and 13, is
            // rewired if an earlier LUT output exists. Unconnected inputs are left alone.
            if (in && in->get_source() && other_source && i % 11 == 0) {
                wrapper->fsyn_insert_fanin(in, other_source);
                ++edits;
            } else if (in && in->get_source() && i % 13 == 0) {
                wrapper->fsyn_disconnect_from_source(in, CDB_NET_ITERM::CONNECT_GND);
                ++edits;
            }
            if (CDB_ATOM_OTERM* out = atom->get_output_term_by_type(DB_COMB_OUT)) other_source = out;
        }
        // Adding 17 shifts x by 17 modulo 40, so a moved atom never lands on its old location.
        // Multiples of 15 are moved and then dropped by the next line.
        if (i % 3 == 0) chip_map->set_node_location(atom->get_id(), placement(static_cast<int>(i) + 17, 40, 40));
        if (i % 5 == 0) chip_map->remove_node_location(atom->get_id());
        // Negative cluster numbers cannot collide with the i / 2 numbering: atom 8 goes from
        // cluster 4 to cluster -9.
        if (i % 4 == 0) api->get_fsyn_cluster_map()->add_node_to_cluster(atom, -1 - static_cast<int>(i), 0);
    }
    // Without these three checks a run that edited nothing would pass the comparison after the
    // restore.
    ASSERT_GT(edits, 0) << what;
    ASSERT_TRUE(have_first) << what;
    ASSERT_NE(atoms[first_edited]->get_lutmask_value(), first_edited_mask) << what;
    api->get_fsyn_nt()->get_impl()->create_operation(RUVE_NT_TYPE_MERGE, "after");
    running.m_atoms_modified = {9, 7};

    EXPECT_TRUE(api->restore_netlist(state));
    // `before` holds the file's text rather than its path, so this compares whole contents.
    EXPECT_EQ(netlist_file_text(*netlist, work_dir + "/after.cdb"), before) << what;
    EXPECT_TRUE(netlist->verify().empty()) << what;

    // The list is walked afresh and i is matched to the original numbering, so the loop also
    // requires the restore to keep the node order.
    size_t i = 0;
    bool locations_ok = true, clusters_ok = true;
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it, ++i) {
        RUVE_LOC loc;
        const RUVE_LOC expected = placement(static_cast<int>(i), 40, 40);
        // Once the flag is false the && skips further lookups, so one bad atom settles the result
        // and a large netlist gives a single failure.
        locations_ok = locations_ok && api->get_fsyn_chip_map()->get_node_location((*it)->get_id(), &loc) &&
                       loc.x_loc == expected.x_loc && loc.y_loc == expected.y_loc && loc.sub_loc == expected.sub_loc;
        clusters_ok = clusters_ok && api->get_fsyn_cluster_map()->get_cluster_of_node(*it) == static_cast<int>(i / 2);
        // A wrong chip database entry is reported through the location flag as well.
        if ((*it)->get_chip_db_entry() != env->get_chip_db_entry()) locations_ok = false;
    }
    EXPECT_EQ(i, atoms.size()) << what;
    EXPECT_TRUE(locations_ok) << what;
    EXPECT_TRUE(clusters_ok) << what;
    // Catches locations left over for ids that are no longer in the list, which the loop above
    // cannot see.
    EXPECT_EQ(api->get_fsyn_chip_map()->get_num_located_nodes(), static_cast<int>(atoms.size())) << what;
    ASSERT_EQ(api->get_fsyn_nt()->get_impl()->m_operations.size(), 1u) << what;
    EXPECT_EQ(api->get_fsyn_nt()->get_impl()->m_operations[0].m_comment, "before") << what;
    // The two counters behave differently: m_restored returns from 7 to the saved 2, while
    // m_complete keeps the 9 reached after the save.
    EXPECT_EQ(running.m_atoms_modified.m_restored, 2) << what;
    EXPECT_EQ(running.m_atoms_modified.m_complete, 9) << what;
    EXPECT_EQ(env->get_snapshot_manager()->m_snapshots_stack[0]->m_id, -1) << what;  // the state is gone
    api->get_fsyn_stats_mgr()->set_current_stats(nullptr);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(capture.internal_errors().empty()) << what << ": " << capture.internal_errors().front().condition;
}

// Every family the netlist imports into.  Sanitizer and debug builds run
// only the smallest netlist (`small`), for its first family.
void check_all_families(const char* file, const std::vector<int>& families, bool small) {
    // An empty path means the benchmark file was not found, which skips the test instead of
    // failing it.
    const std::string path = physopt_test::bench_file(file);
    if (path.empty()) GTEST_SKIP() << "benchmark netlist " << file << " not found (set PHYSOPT_BENCH_DIR)";
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    if (!small) GTEST_SKIP() << "large benchmark netlists run in optimised builds only";
    const size_t count = 1;
#else
    (void)small;
    const size_t count = families.size();
#endif
    ruve_test::SCOPED_TEMP_CWD cwd;  // the state files go to the working directory
    ASSERT_TRUE(cwd.ok());
    // Each family overwrites the same before.cdb and after.cdb in the temporary directory.
    for (size_t i = 0; i < count; ++i) check_round_trip(path, families[i], cwd.dir());
    cwd.remove_contents();
}

TEST(RuveHostBenchStates, Frisc) {
    // The one netlist marked small, so the only one that sanitizer and debug builds run.
    check_all_families("mcnc_frisc_k4.blif.gz", ruve_supported_families(), true);
}

TEST(RuveHostBenchStates, Elliptic) { check_all_families("mcnc_elliptic_k6.blif.gz", {6, 27, 38, 43, 45, 46}, false); }

TEST(RuveHostBenchStates, Sha1) { check_all_families("sha1_k6.blif.gz", {6, 27, 38, 43, 45, 46}, false); }

TEST(RuveHostBenchStates, VgaLcd) { check_all_families("vga_lcd_k6.blif.gz", {27, 6, 38, 43, 45, 46}, false); }

}  // namespace
