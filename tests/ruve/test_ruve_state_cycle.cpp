// The whole cycle of a numbered netlist state: the disk copy written, read
// back into the host's netlist any number of times and deleted; the
// hierarchy list rebuilt; a copy that cannot be written or read (nothing is
// lost and no failure passes as success); and the cycle on the benchmark
// netlists placed by the stand-in placer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_atom_save_restore.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_nt.h"
#include "db/ruve/ruve_save_restore_mgr.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_env.h"
#include "host/ruve_host_place.h"
#include "suite/blif/blif_import.h"
#include "suite/bpm/bpm.h"
#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/fio/fio.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"
#include "suite/pdb/pdb.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/test_support.h"

namespace {

using ruve_test::api_of;
using ruve_test::netlist_bytes;
using ruve_test::state_file_names;
using ruve_test::connect;
using ruve_test::make_comb;
using ruve_test::make_ff;

std::string netlist_file(int state) {
    const std::string base = "ruve_atom_save_restore_netlist_p0_" + std::to_string(state);
    return DBM_PDB_SEGMENT<CDB_ATOM_NETLIST>::get_full_filename(base.c_str(), "");
}

std::string instance_file(int state) {
    const std::string base = "ruve_atom_save_restore_hdb_p0_" + std::to_string(state);
    return DBM_PDB_SEGMENT<HDB_CMP_ACTION_PT_INSTANCE>::get_full_filename(base.c_str(), "");
}

bool is_regular_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A host whose restore hooks are recorded with its other calls.
class STATE_HOOKED_ENV : public RUVE_HOST_ENV {
public:
    using RUVE_HOST_ENV::RUVE_HOST_ENV;
    void pre_restore_state() override { m_calls.push_back("pre_restore_state"); }
    void post_restore_state() override { m_calls.push_back("post_restore_state"); }
};

// A compile of family 27 over a netlist of three LUTs and a register, with the
// engine's chip map (states are kept only while there is one).  Atoms with
// hierarchy objects may follow them: one per path ("a/b": b a child of a;
// "" none), objects made on first mention.
class SMALL_COMPILE {
public:
    explicit SMALL_COMPILE(const std::vector<std::string>& hierarchy_atoms = {})
        : m_compile(27, new CDB_ATOM_NETLIST()) {
        CDB_ATOM_NETLIST* netlist = m_compile.get_netlist();
        CDB_ATOM_NODE* c = ruve_test::add_small_dorrel_chain(netlist);
        m_c_id = c->get_id();
        std::map<std::string, CDB_ATOM_HIERARCHY*> objects;
        int i = 0;
        for (const std::string& path : hierarchy_atoms) {
            CDB_ATOM_NODE* atom = make_comb(netlist, 27, "top|h" + std::to_string(i++));
            CDB_ATOM_HIERARCHY* parent = nullptr;
            for (size_t start = 0; !path.empty() && start <= path.size();) {
                const size_t slash = std::min(path.find('/', start), path.size());
                CDB_ATOM_HIERARCHY*& object = objects[path.substr(0, slash)];
                if (!object) object = new CDB_ATOM_HIERARCHY(path.substr(start, slash - start), parent);
                parent = object;
                start = slash + 1;
            }
            atom->set_hierarchy(parent);
        }
        m_env.reset(new STATE_HOOKED_ENV(m_compile.get_facade(), 0));
        m_api = api_of(m_env.get());
        if (m_api) m_api->init_chip_map(0);
    }
    ~SMALL_COMPILE() { m_env.reset(); }  // before the compile's parts

    CDB_ATOM_NETLIST* netlist() const { return m_compile.get_netlist(); }
    RUVE_SAVE_RESTORE_SNAPSHOT* snapshot(int i) const {
        return m_env->get_snapshot_manager()->m_snapshots_stack[static_cast<size_t>(i)];
    }
    // An edit that leaves the id counters alone: c's mask complemented and
    // its second input tied.
    void edit() {
        CDB_ATOM_NODE* c = netlist()->get_atom(m_c_id);
        c->set_lutmask(CDB_LUTMASK(6, ~c->get_lutmask_value()), false);
        if (CDB_ATOM_ITERM* in = c->get_input_term_by_type(DB_DATA_B, 0))
            in->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_GND);
    }

    RUVE_HOST_COMPILE m_compile;
    std::unique_ptr<STATE_HOOKED_ENV> m_env;
    RUVE_API* m_api = nullptr;
    int m_c_id = -1;
};

class RuveStateCycle : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_cwd.ok()); }
    void TearDown() override { m_cwd.remove_contents(); }
    ruve_test::SCOPED_TEMP_CWD m_cwd;  // the state files go to the working directory
};

// ---- The disk copy ---------------------------------------------------------

TEST_F(RuveStateCycle, RecordThatNeverSavedTouchesNoFile) {
    SMALL_COMPILE s;
    // Files at the names of state 0 and of the unsaved number stay as they are.
    physopt_test::write_file(netlist_file(0), "zero");
    physopt_test::write_file(netlist_file(-1), "minus one");
    physopt_test::write_file(instance_file(-1), "minus one");
    MSG_CAPTURE capture;
    { RUVE_ATOM_SAVE_RESTORE record(s.m_env.get()); }
    EXPECT_EQ(ruve_test::ruve_debug_lines(capture),
              (std::vector<std::string>{"Destroying RUVE_ATOM_SAVE_RESTORE", "RUVE_ATOM_SAVE_RESTORE DESTROYED...Yes!"}));
    EXPECT_EQ(physopt_test::read_file(netlist_file(0)), "zero");
    EXPECT_EQ(physopt_test::read_file(netlist_file(-1)), "minus one");
    EXPECT_EQ(physopt_test::read_file(instance_file(-1)), "minus one");
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST_F(RuveStateCycle, SaveThenDestroyRemovesBothFiles) {
    SMALL_COMPILE s;
    MSG_CAPTURE capture;
    {
        RUVE_ATOM_SAVE_RESTORE record(s.m_env.get());
        EXPECT_TRUE(record.save_atom_netlist(4));
        EXPECT_TRUE(record.does_saved_netlist_exist());
        EXPECT_EQ(state_file_names(), (std::vector<std::string>{"ruve_atom_save_restore_hdb_p0_4.hdb",
                                                                "ruve_atom_save_restore_netlist_p0_4.cdb"}));
        // The copy is the netlist's file, byte for byte.
        EXPECT_EQ(physopt_test::read_file(netlist_file(4)), netlist_bytes(*s.netlist()));
    }
    EXPECT_TRUE(state_file_names().empty());
    std::vector<std::string> lines = ruve_test::ruve_debug_lines(capture);
    const std::vector<std::string> tail(lines.end() - std::min<size_t>(lines.size(), 5), lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"Destroying RUVE_ATOM_SAVE_RESTORE", "DELETING netlist from DISK",
                                              "Deleted " + netlist_file(4), "Deleted " + instance_file(4),
                                              "RUVE_ATOM_SAVE_RESTORE DESTROYED...Yes!"}));
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors().front().condition;
}

TEST_F(RuveStateCycle, RestoringOneStateTwiceGivesTheSameNetlistAndFiles) {
    SMALL_COMPILE s;
    ASSERT_NE(s.m_api, nullptr);
    MSG_CAPTURE capture;
    const std::string before = netlist_bytes(*s.netlist());
    ASSERT_EQ(s.m_env->save_state(), 0);
    const std::string saved_netlist = physopt_test::read_file(netlist_file(0));
    const std::string saved_instance = physopt_test::read_file(instance_file(0));
    EXPECT_EQ(saved_netlist, before);

    for (int round = 0; round < 2; ++round) {
        s.edit();
        ASSERT_NE(netlist_bytes(*s.netlist()), before);
        s.m_env->restore_state(0);
        EXPECT_EQ(netlist_bytes(*s.netlist()), before) << "round " << round;
        EXPECT_TRUE(s.netlist()->verify().empty());
        // Restoring does not consume the state: its files are as written.
        EXPECT_EQ(physopt_test::read_file(netlist_file(0)), saved_netlist) << "round " << round;
        EXPECT_EQ(physopt_test::read_file(instance_file(0)), saved_instance) << "round " << round;
    }
    // A state saved from the restored netlist has the same files.
    ASSERT_EQ(s.m_env->save_state(), 1);
    EXPECT_EQ(physopt_test::read_file(netlist_file(1)), saved_netlist);
    EXPECT_EQ(physopt_test::read_file(instance_file(1)), saved_instance);
    s.m_env->clear_all_states();
    EXPECT_TRUE(state_file_names().empty());
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors().front().condition;
}

// ---- The hierarchy list after a restore ------------------------------------

struct HIERARCHY_CASE {
    const char* what;
    // Atoms in node-list order, each with its hierarchy path ("a/b": b a
    // child of a; "" none).
    std::vector<std::string> atom_hierarchies;
    // The rebuilt list by names.
    std::vector<std::string> expected;
};

TEST_F(RuveStateCycle, HierarchyListHasEachObjectOnceInTheOrderFirstMet) {
    const HIERARCHY_CASE cases[] = {
        {"two atoms of one hierarchy, its child met as a subtree member", {"blk", "blk", "blk/sub"}, {"blk", "sub"}},
        {"a hierarchy met directly, later as a subtree member", {"blk/sub", "blk", "blk"}, {"sub", "blk"}},
        {"a subtree follows its root, members already listed skipped",
         {"", "t/m/l", "t", "u"},
         {"l", "t", "m", "u"}},
    };
    for (const HIERARCHY_CASE& c : cases) {
        MSG_CAPTURE capture;
        SMALL_COMPILE s(c.atom_hierarchies);
        ASSERT_NE(s.m_api, nullptr);
        ASSERT_EQ(s.m_env->save_state(), 0) << c.what;
        s.m_env->restore_state(0);
        std::list<CDB_ATOM_HIERARCHY*>& list =
            s.m_compile.get_db_entries()->get_hierarchy_db_entry(0)->get_atom_hierarchy_list();
        std::vector<std::string> names;
        for (CDB_ATOM_HIERARCHY* h : list) names.push_back(h->get_name());
        EXPECT_EQ(names, c.expected) << c.what;
        EXPECT_TRUE(capture.internal_errors().empty()) << c.what << ": " << capture.internal_errors().front().condition;
        for (CDB_ATOM_HIERARCHY* h : list) delete h;
        list.clear();
        s.m_env->clear_all_states();
    }
}

// ---- A copy that cannot be written ------------------------------------------

// A state's files are made under names no file has: a file or folder at the
// first name moves the state to the next free one and stays untouched; when
// every name of the bounded search is taken, the save fails.
TEST_F(RuveStateCycle, FailedSaveReturnsMinusOneAndLeavesNothing) {
    const char* const kinds[] = {"netlist", "instance"};
    for (const char* kind : kinds) {
        const bool netlist_kind = std::string(kind) == "netlist";
        auto numbered_name = [&](int k) {
            const std::string base = std::string(netlist_kind ? "ruve_atom_save_restore_netlist_p0_0"
                                                               : "ruve_atom_save_restore_hdb_p0_0") +
                                     (k == 0 ? std::string() : "_" + std::to_string(k));
            return netlist_kind ? DBM_PDB_SEGMENT<CDB_ATOM_NETLIST>::get_full_filename(base.c_str(), "")
                                : DBM_PDB_SEGMENT<HDB_CMP_ACTION_PT_INSTANCE>::get_full_filename(base.c_str(), "");
        };
        {
            // One folder in the way: the state takes the next name.
            SMALL_COMPILE s;
            ASSERT_NE(s.m_api, nullptr);
            ASSERT_EQ(::mkdir(numbered_name(0).c_str(), 0700), 0);
            MSG_CAPTURE capture;
            EXPECT_EQ(s.m_api->save_netlist(), 0) << kind;
            EXPECT_TRUE(capture.internal_errors().empty()) << kind;
            EXPECT_TRUE(std::filesystem::is_directory(numbered_name(0))) << kind;
            EXPECT_TRUE(is_regular_file(numbered_name(1))) << kind;
            s.m_env->clear_all_states();
            EXPECT_TRUE(std::filesystem::is_directory(numbered_name(0))) << kind;
            EXPECT_FALSE(is_regular_file(numbered_name(1))) << kind;
            std::filesystem::remove(numbered_name(0));
        }
        SMALL_COMPILE s;
        ASSERT_NE(s.m_api, nullptr);
        for (int k = 0; k < 1000; ++k) ASSERT_EQ(::mkdir(numbered_name(k).c_str(), 0700), 0) << k;
        const std::string before = netlist_bytes(*s.netlist());
        RUVE_NT* tracker = s.m_api->get_fsyn_nt();
        MSG_CAPTURE capture;

        EXPECT_EQ(s.m_api->save_netlist(), -1) << kind;
        EXPECT_EQ(ruve_test::error_texts(capture), std::vector<std::string>{"reserve_file_names()"}) << kind;
        // No file of the state, the netlist and the engine's half unchanged.
        EXPECT_FALSE(is_regular_file(netlist_file(0))) << kind;
        EXPECT_FALSE(is_regular_file(instance_file(0))) << kind;
        EXPECT_EQ(netlist_bytes(*s.netlist()), before) << kind;
        EXPECT_EQ(s.m_api->get_fsyn_nt(), tracker) << kind;
        // The snapshot keeps its position as a cleared state.
        ASSERT_EQ(s.m_env->get_snapshot_manager()->get_number_of_snapshots(), 1) << kind;
        EXPECT_EQ(s.snapshot(0)->m_id, -1) << kind;
        EXPECT_EQ(s.snapshot(0)->m_atom_save_restore, nullptr) << kind;
        EXPECT_EQ(s.snapshot(0)->m_nt, nullptr) << kind;

        // Clearing it is silent; the next state takes the next position.
        s.m_env->clear_state(0);
        for (int k = 0; k < 1000; ++k) std::filesystem::remove(numbered_name(k));
        EXPECT_EQ(s.m_api->save_netlist(), 1) << kind;
        s.m_env->clear_all_states();
        EXPECT_TRUE(state_file_names().empty()) << kind;
        EXPECT_EQ(capture.internal_errors().size(), 1u) << kind;
    }
}

// ---- A copy that cannot be read ---------------------------------------------

TEST_F(RuveStateCycle, FailedRestoreReportsAndLeavesTheNetlistAsItWas) {
    BPM_BOUNDARY_PORT_MANAGER manager;
    ruve_test::SCOPED_BPM active(&manager);
    SMALL_COMPILE s;
    ASSERT_NE(s.m_api, nullptr);
    ASSERT_EQ(s.m_env->save_state(), 0);

    // After the save: the netlist, a compile setting, the boundary ports and
    // the tracker change.
    s.edit();
    s.m_compile.get_action_point_instance()->set_string_option(ACF_TEST_STRING, "changed");
    manager.add_partition("late", 0, false);
    s.m_api->get_fsyn_nt()->log_new_operation(RUVE_NT_NODE_ID(1, 0), RUVE_NT_NODE_ID(2, 0), RUVE_NT_TYPE_MERGE, "");
    RUVE_NT* tracker = s.m_api->get_fsyn_nt();
    const std::string current = netlist_bytes(*s.netlist());

    // The copy loses its second half.
    const std::string saved = physopt_test::read_file(netlist_file(0));
    size_t cut = saved.size() / 2;
    if (saved[cut - 1] == '\n') --cut;  // mid-line
    physopt_test::write_file(netlist_file(0), saved.substr(0, cut));

    MSG_CAPTURE capture;
    s.m_env->m_calls.clear();
    s.m_env->restore_state(0);
    EXPECT_EQ(ruve_test::error_texts(capture), std::vector<std::string>{"saved_atom_netlist != NULL"});
    EXPECT_EQ(netlist_bytes(*s.netlist()), current);
    EXPECT_TRUE(s.netlist()->verify().empty());
    EXPECT_EQ(s.m_api->get_csf_option_string(ACF_TEST_STRING), "changed");
    EXPECT_EQ(manager.get_num_partitions(), 1);
    // The engine's half stays consistent with the unchanged netlist.
    EXPECT_EQ(s.m_api->get_fsyn_nt(), tracker);
    EXPECT_EQ(tracker->get_impl()->m_operations.size(), 1u);
    // Both hooks, nothing between them.
    EXPECT_EQ(s.m_env->m_calls, (std::vector<std::string>{"pre_restore_state", "post_restore_state"}));

    // The record itself answers false; the state stays until it is cleared.
    EXPECT_FALSE(s.snapshot(0)->m_atom_save_restore->restore_atom_netlist(HDB_ACTION_PT_INSTANCE::PDB_FILE_TYPE_DEFAULT));
    EXPECT_EQ(netlist_bytes(*s.netlist()), current);
    EXPECT_EQ(s.snapshot(0)->m_id, 0);

    // A good copy restores everything the failed one kept.
    physopt_test::write_file(netlist_file(0), saved);
    s.m_env->restore_state(0);
    EXPECT_EQ(netlist_bytes(*s.netlist()), saved);
    EXPECT_EQ(s.m_api->get_csf_option_string(ACF_TEST_STRING), "");
    EXPECT_EQ(manager.get_num_partitions(), 0);
    EXPECT_TRUE(s.m_api->get_fsyn_nt()->get_impl()->m_operations.empty());
    s.m_env->clear_state(0);
    EXPECT_TRUE(state_file_names().empty());
    EXPECT_EQ(capture.internal_errors().size(), 2u);  // the two failed reads
}

// ---- The cycle on the benchmark netlists ------------------------------------

// Every atom's location on the engine's chip map (-1s for none), by id.
std::map<int, std::vector<int>> locations_of(RUVE_API* api, const CDB_ATOM_NETLIST& netlist) {
    std::map<int, std::vector<int>> out;
    for (auto it = netlist.begin_node_list(); it != netlist.end_node_list(); ++it) {
        RUVE_LOC loc;
        const int id = (*it)->get_id();
        if (api->get_fsyn_chip_map()->get_node_location(id, &loc))
            out[id] = {loc.x_loc, loc.y_loc, loc.sub_loc, loc.saved_info_index};
        else
            out[id] = {-1};
    }
    return out;
}

// Changes every kind of content a state must bring back, through the edit
// wrapper (masks complemented, inputs tied or moved to another LUT) and the
// chip map (locations moved or dropped); no atom is created.
int change(RUVE_API* api, CDB_ATOM_NETLIST* netlist, int round) {
    RUVE_CDB_INTERFACE* wrapper = api->get_fsyn_cdb_interface();
    std::vector<CDB_ATOM_NODE*> atoms(netlist->begin_node_list(), netlist->end_node_list());
    CDB_ATOM_OTERM* other_source = nullptr;
    int edits = 0;
    for (size_t i = 0; i < atoms.size(); ++i) {
        CDB_ATOM_NODE* atom = atoms[i];
        if (atom->get_lut_input_count() > 0) {
            if ((i + round) % 7 == 0) {
                const CDB_LUTMASK mask = atom->get_lutmask(0);
                wrapper->fsyn_set_lutmask(atom, CDB_LUTMASK(mask.get_num_inputs(), ~mask.get_value()),
                                          atom->get_lutmask_flag());
                ++edits;
            }
            CDB_ATOM_ITERM* in = atom->get_input_term_by_type(DB_DATA_A);
            if (in && in->get_source() && other_source && (i + round) % 11 == 0) {
                wrapper->fsyn_insert_fanin(in, other_source);
                ++edits;
            } else if (in && in->get_source() && (i + round) % 13 == 0) {
                wrapper->fsyn_disconnect_from_source(in, CDB_NET_ITERM::CONNECT_GND);
                ++edits;
            }
            if (CDB_ATOM_OTERM* out = atom->get_output_term_by_type(DB_COMB_OUT)) other_source = out;
        }
        if (i % 5 == 0) api->get_fsyn_chip_map()->remove_node_location(atom->get_id());
    }
    return edits;
}

void check_state_cycle(const char* file, int family) {
    const std::string what = std::string(file) + " family " + std::to_string(family);
    const std::string path = physopt_test::bench_file(file);
    ASSERT_FALSE(path.empty()) << what;
    BLIF_ERROR import_error;
    std::unique_ptr<CDB_ATOM_NETLIST> imported = blif_import_file(path, family, &import_error);
    ASSERT_NE(imported, nullptr) << what << ": " << import_error.to_string();

    ruve_test::SCOPED_TEMP_CWD cwd;
    ASSERT_TRUE(cwd.ok());
    MSG_CAPTURE capture;
    {
        std::string error;
        RUVE_HOST_PLACER placer(family, imported.get());
        ASSERT_TRUE(placer.pack(nullptr, &error)) << what << ": " << error;
        const int grid = placer.size_grid(0, &error);
        ASSERT_GT(grid, 0) << what << ": " << error;
        RUVE_HOST_COMPILE compile(family, imported.release(), grid);
        RUVE_HOST_ENV* env = compile.create_env();
        ASSERT_TRUE(placer.place(&error)) << what << ": " << error;
        ASSERT_TRUE(placer.hand_over(env, &error)) << what << ": " << error;
        RUVE_API* api = api_of(env);
        ASSERT_NE(api, nullptr) << what;
        CDB_ATOM_NETLIST* netlist = compile.get_netlist();

        const std::string before = netlist_bytes(*netlist);
        const std::map<int, std::vector<int>> placed = locations_of(api, *netlist);
        const int state = api->save_netlist();
        ASSERT_EQ(state, 0) << what;
        const std::string saved = physopt_test::read_file(netlist_file(state));
        EXPECT_EQ(saved, before) << what;

        for (int round = 0; round < 2; ++round) {
            ASSERT_GT(change(api, netlist, round), 0) << what;
            ASSERT_NE(netlist_bytes(*netlist), before) << what;
            env->restore_state(state);
            EXPECT_EQ(netlist_bytes(*netlist), before) << what << " round " << round;
            EXPECT_TRUE(locations_of(api, *netlist) == placed) << what << " round " << round;
            EXPECT_EQ(physopt_test::read_file(netlist_file(state)), saved) << what << " round " << round;
        }
        EXPECT_TRUE(netlist->verify().empty()) << what;

        env->clear_all_states();
        for (RUVE_SAVE_RESTORE_SNAPSHOT* snapshot : env->get_snapshot_manager()->m_snapshots_stack)
            EXPECT_EQ(snapshot->m_id, -1) << what;
        EXPECT_TRUE(state_file_names().empty()) << what;
    }
    EXPECT_TRUE(capture.internal_errors().empty()) << what << ": " << capture.internal_errors().front().condition;
    cwd.remove_contents();
}

struct STATE_BENCH_CASE {
    const char* file;
    int family;
};

TEST(RuveStateCycleBench, SaveChangeRestoreOnPlacedNetlists) {
    if (physopt_test::bench_dir().empty()) GTEST_SKIP() << "benchmark netlists not found (set PHYSOPT_BENCH_DIR)";
    const STATE_BENCH_CASE cases[] = {
        {"mcnc_frisc_k4.blif.gz", 12},    {"mcnc_frisc_k4.blif.gz", 51}, {"mcnc_elliptic_k6.blif.gz", 6},
        {"mcnc_elliptic_k6.blif.gz", 27}, {"sha1_k6.blif.gz", 6},        {"sha1_k6.blif.gz", 27},
        {"vga_lcd_k6.blif.gz", 6},        {"vga_lcd_k6.blif.gz", 27},
    };
#if defined(PHYSOPT_TEST_SANITIZED) || !defined(NDEBUG)
    // Slow builds run the smallest netlist for its first family only.
    const size_t count = 1;
#else
    const size_t count = sizeof cases / sizeof cases[0];
#endif
    for (size_t i = 0; i < count; ++i) {
        PHYSOPT_REQUIRE_BENCH_FILE_IN_LOOP(path, cases[i].file);
        (void)path;
        check_state_cycle(cases[i].file, cases[i].family);
    }
}

}  // namespace
