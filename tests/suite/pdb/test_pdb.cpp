// Persistence of netlist states: the persistence templates for the netlist
// and the action-point instance, and the action-point utility.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cmp/cmp.h"
#include "suite/fio/fio.h"
#include "suite/msg/msg.h"
#include "suite/pdb/pdb.h"
#include "tests/suite/cdbio/cdbio_test_support.h"

namespace fs = std::filesystem;

namespace {

// Runs a test in a fresh working directory (the state files go to the
// working directory).
struct IN_FRESH_DIR {
    fs::path old = fs::current_path();
    fs::path dir;
    explicit IN_FRESH_DIR(const std::string& name)
        : dir(fs::temp_directory_path() / ("pdb_" + name + "_" + std::to_string(::getpid()))) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
    }
    ~IN_FRESH_DIR() {
        fs::current_path(old);
        fs::remove_all(dir);
    }
};

}  // namespace

TEST(Pdb, FileNames) {
    EXPECT_EQ(gen_generate_pdb_filename("state", ""), "state");
    EXPECT_EQ(gen_generate_pdb_filename("state", "out"), "out/state");
    EXPECT_EQ(gen_generate_pdb_filename("state", "out/"), "out/state");
    EXPECT_EQ(DBM_PDB_SEGMENT<CDB_ATOM_NETLIST>::get_full_filename("ruve_atom_save_restore_netlist_p0_3", ""),
              "ruve_atom_save_restore_netlist_p0_3.cdb");
    EXPECT_EQ(DBM_PDB_SEGMENT<HDB_CMP_ACTION_PT_INSTANCE>::get_full_filename("ruve_atom_save_restore_hdb_p0_3", ""),
              "ruve_atom_save_restore_hdb_p0_3.hdb");
    EXPECT_EQ(DBM_PDB_SEGMENT<CDB_ATOM_NETLIST>::get_full_filename("", ""), "");
}

// A netlist state written and read back twice: new atoms with the same ids,
// the same netlist both times; the file is deleted by name afterwards.
TEST(Pdb, NetlistStateRoundTrip) {
    IN_FRESH_DIR cwd("netlist");
    auto nl = cdbio_test::build_feature_netlist(51, hdb_get_current_name_mgr(), "pdb");
    ASSERT_TRUE(DBM_PDB<CDB_ATOM_NETLIST>::write_file(nl.get(), "ruve_atom_save_restore_netlist_p0_1", ""));
    std::string file = DBM_PDB_SEGMENT<CDB_ATOM_NETLIST>::get_full_filename("ruve_atom_save_restore_netlist_p0_1", "");
    EXPECT_TRUE(fs::exists(file));
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<CDB_ATOM_NETLIST> back(
            DBM_PDB<CDB_ATOM_NETLIST>::read_file("ruve_atom_save_restore_netlist_p0_1", ""));
        ASSERT_TRUE(back);
        EXPECT_NE(back->get_first_node(), nl->get_first_node());
        EXPECT_EQ(back->get_first_node()->get_id(), nl->get_first_node()->get_id());
        EXPECT_TRUE(cdbio_test::compare_netlists(*nl, *back).empty());
    }
    EXPECT_TRUE(FIO_FILE_SYSTEM::remove_if_exists(FIO_PATH(file)));
    EXPECT_FALSE(fs::exists(file));
}

TEST(Pdb, FailuresAreReportedNotThrown) {
    IN_FRESH_DIR cwd("fail");
    MSG_CAPTURE capture;
    EXPECT_FALSE(DBM_PDB<CDB_ATOM_NETLIST>::read_file("missing", ""));
    EXPECT_EQ(capture.count_id("EPDB_DATABASE_ERROR"), 1);
    CDB_ATOM_NETLIST empty;
    EXPECT_FALSE(DBM_PDB<CDB_ATOM_NETLIST>::write_file(&empty, "x", "no such folder"));
    EXPECT_FALSE(DBM_PDB<CDB_ATOM_NETLIST>::write_file(nullptr, "x", ""));
    EXPECT_FALSE(DBM_PDB<CDB_ATOM_NETLIST>::write_file(&empty, "", ""));
    EXPECT_EQ(capture.count_id("EPDB_DATABASE_ERROR"), 4);
    int failures = 0;
    for (const MSG_DEBUG_LINE& l : capture.debug_lines())
        failures += l.text == "An error occurred while writing the database.";
    EXPECT_EQ(failures, 3);
    std::ofstream("bad.cdb") << "cdb-netlist 1\nbogus\n";
    EXPECT_FALSE(DBM_PDB<CDB_ATOM_NETLIST>::read_file("bad", ""));
    EXPECT_NE(capture.messages().back().text.find("bad.cdb:2: unknown record \"bogus\""), std::string::npos);
}

// The compile's instance: settings, root, source files, name flags and
// per-instance settings saved, then changed, then restored in place.
TEST(Pdb, ActionPointInstanceSaveAndRestore) {
    IN_FRESH_DIR cwd("hdb");
    HDB_NAME_MGR names;
    CMP_FACADE facade;
    facade.adopt_action_point_instance(std::make_unique<HDB_CMP_ACTION_PT_INSTANCE>(&names));
    HDB_CMP_ACTION_PT_INSTANCE* inst = facade.get_action_point_instance();
    inst->set_bool_option(ACF_REGISTER_RETIMING, true);
    inst->set_enum_option(ACF_EFFORT, ACF_ENUM_VALUE_FAST);
    inst->set_m_rooted_at(names.get_or_create_name("top"));
    inst->create_source_file("rom \"1\".mif", CDB_SOURCE_FILE_MIF);
    HDB_INSTANCE_NAME* a = names.get_or_create_name("top|a");
    a->set_flag(HDB_NAME_FLAG_DEFINED);
    a->set_int_option(ACF_USER_PIPELINING, 3);
    HDB_INSTANCE_NAME* b = names.get_or_create_name("top|b");

    ASSERT_TRUE(HUT_UTIL::save_cap_inst_to_pdb(inst, "ruve_atom_save_restore_hdb_p0_2"));
    EXPECT_TRUE(fs::exists("ruve_atom_save_restore_hdb_p0_2.hdb"));

    // Later edits of the run.
    inst->set_bool_option(ACF_REGISTER_RETIMING, false);
    inst->set_string_option(ACF_READ_LOG_FILE, "x.psl");
    inst->set_m_rooted_at(nullptr);
    a->set_flag(HDB_NAME_FLAG_ENGINE_MADE);
    a->clear_options();
    b->set_flag(HDB_NAME_FLAG_ENGINE_MADE);
    b->set_bool_option(ACF_FANOUT_RESPLITTING, false);
    HDB_INSTANCE_NAME* c = names.get_or_create_name("top|c");
    c->set_flag(HDB_NAME_FLAG_ENGINE_MADE);

    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(HUT_UTIL::restore_cap_inst_from_pdb(&facade, "ruve_atom_save_restore_hdb_p0_2",
                                                        HDB_ACTION_PT_INSTANCE::PDB_FILE_TYPE_DEFAULT));
        EXPECT_EQ(facade.get_action_point_instance(), inst);
        EXPECT_TRUE(facade.get_bool_option(ACF_REGISTER_RETIMING));
        EXPECT_EQ(facade.get_enum_option(ACF_EFFORT), ACF_ENUM_VALUE_FAST);
        EXPECT_EQ(facade.get_string_option(ACF_READ_LOG_FILE), "OFF");
        EXPECT_EQ(inst->get_m_rooted_at(), names.find_name("top"));
        ASSERT_EQ(inst->get_source_files().size(), 1u);
        EXPECT_EQ(inst->get_source_files()[0]->name, "rom \"1\".mif");
        EXPECT_EQ(a->get_flags(), unsigned(HDB_NAME_FLAG_DEFINED));
        ASSERT_TRUE(HDB_INT_OPTION::get_int_option(a, ACF_USER_PIPELINING));
        EXPECT_EQ(HDB_INT_OPTION::get_int_option(a, ACF_USER_PIPELINING)->get_value_str_for_internal_read(), "3");
        EXPECT_EQ(b->get_flags(), 0u);
        EXPECT_TRUE(b->get_options().empty());
        EXPECT_EQ(c->get_flags(), 0u);
    }

    // A missing or broken file changes nothing.
    MSG_CAPTURE capture;
    inst->set_bool_option(ACF_LOGIC_TO_RAM, true);
    EXPECT_FALSE(HUT_UTIL::restore_cap_inst_from_pdb(&facade, "missing", HDB_ACTION_PT_INSTANCE::PDB_FILE_TYPE_DEFAULT));
    std::ofstream("broken.hdb") << "hdb-instance 1\noption 696 bool \"perhaps\"\n";
    EXPECT_FALSE(HUT_UTIL::restore_cap_inst_from_pdb(&facade, "broken", HDB_ACTION_PT_INSTANCE::PDB_FILE_TYPE_DEFAULT));
    EXPECT_TRUE(facade.get_bool_option(ACF_LOGIC_TO_RAM));
    EXPECT_EQ(capture.count_id("EPDB_DATABASE_ERROR"), 2);
    EXPECT_NE(capture.messages().back().text.find("broken.hdb:2: bool setting value must be ON or OFF"),
              std::string::npos);
    EXPECT_FALSE(HUT_UTIL::restore_cap_inst_from_pdb(nullptr, "x", HDB_ACTION_PT_INSTANCE::PDB_FILE_TYPE_DEFAULT));
    EXPECT_FALSE(HUT_UTIL::save_cap_inst_to_pdb(nullptr, "x"));

    // The template reads a new instance as well.
    hdb_set_current_name_mgr(&names);
    std::unique_ptr<HDB_CMP_ACTION_PT_INSTANCE> fresh(
        DBM_PDB<HDB_CMP_ACTION_PT_INSTANCE>::read_file("ruve_atom_save_restore_hdb_p0_2", ""));
    hdb_set_current_name_mgr(nullptr);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(HDB_BOOL_OPTION::get_bool_option(fresh.get(), ACF_REGISTER_RETIMING)->parse_on_off_value());
}

TEST(Pdb, AfterRestoreUtility) {
    EXPECT_EQ(YTK_EMPTY_UTIL::get_instance(), nullptr);
    YTK_EMPTY_UTIL util;
    YTK_EMPTY_UTIL::set_instance(&util);
    YTK_EMPTY_UTIL::get_instance()->after_restore();
    EXPECT_EQ(util.get_after_restore_count(), 1);
    YTK_EMPTY_UTIL::set_instance(nullptr);
}

// Instance files written one after another, as a run saves its states: the
// name lines follow every change of flags, settings and names, names whose
// quoting needs escapes and a fresh name manager whose names may sit where
// the old ones were.  Each file holds exactly its own manager's names.
TEST(Pdb, InstanceFileNameLinesFollowEachSave) {
    IN_FRESH_DIR cwd("names");
    auto name_lines = [](HDB_CMP_ACTION_PT_INSTANCE* inst) {
        EXPECT_TRUE(HUT_UTIL::save_cap_inst_to_pdb(inst, "state"));
        std::ifstream in("state.hdb");
        std::string lines;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("name", 0) == 0) lines += line + "\n";
        return lines;
    };
    {
        HDB_NAME_MGR names;
        auto inst = std::make_unique<HDB_CMP_ACTION_PT_INSTANCE>(&names);
        HDB_INSTANCE_NAME* a = names.get_or_create_name("top|a");
        HDB_INSTANCE_NAME* q = names.get_or_create_name("top|q\"t\\x");
        HDB_INSTANCE_NAME* b = names.get_or_create_name("top|b");
        a->set_flag(HDB_NAME_FLAG_ENGINE_MADE);
        q->set_flag(HDB_NAME_FLAG_ENGINE_MADE);
        const std::string first = "name \"top|a\" flags=0x2000\nname \"top|q\\\"t\\\\x\" flags=0x2000\n";
        EXPECT_EQ(name_lines(inst.get()), first);
        EXPECT_EQ(name_lines(inst.get()), first);
        // Flags changed, a setting added, a name made.
        a->set_flag(HDB_NAME_FLAG_DEFINED);
        b->set_flag(HDB_NAME_FLAG_ENGINE_MADE);
        b->set_int_option(ACF_USER_PIPELINING, 3);
        names.get_or_create_name("top|c")->set_flag(HDB_NAME_FLAG_ENGINE_MADE);
        const std::string second = "name \"top|a\" flags=0x" + [&] {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%x", a->get_flags());
            return std::string(hex);
        }() + "\nname \"top|q\\\"t\\\\x\" flags=0x2000\nname \"top|b\" flags=0x2000\nname_option \"top|b\" 705 int \"3\"\n"
              "name \"top|c\" flags=0x2000\n";
        EXPECT_EQ(name_lines(inst.get()), second);
        // Flags and the setting dropped again.
        a->set_flags(0);
        b->clear_options();
        EXPECT_EQ(name_lines(inst.get()),
                  "name \"top|q\\\"t\\\\x\" flags=0x2000\nname \"top|b\" flags=0x2000\nname \"top|c\" flags=0x2000\n");
    }
    for (const char* path : {"top|a", "top|aa"}) {
        HDB_NAME_MGR names;
        auto inst = std::make_unique<HDB_CMP_ACTION_PT_INSTANCE>(&names);
        names.get_or_create_name(path)->set_flag(HDB_NAME_FLAG_ENGINE_MADE);
        EXPECT_EQ(name_lines(inst.get()), "name \"" + std::string(path) + "\" flags=0x2000\n");
    }
}
