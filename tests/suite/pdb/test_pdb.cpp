// Persistence of netlist states: the persistence templates for the netlist
// and the action-point instance, and the action-point utility.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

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
    // Taken before the constructor body changes the directory, so it still names the caller's
    // directory when the destructor goes back.
    fs::path old = fs::current_path();
    fs::path dir;
    // The test's name and the process id together make the folder name, so tests of one run and
    // runs going on at the same time do not share files.
    explicit IN_FRESH_DIR(const std::string& name)
        : dir(fs::temp_directory_path() / ("pdb_" + name + "_" + std::to_string(::getpid()))) {
        // Files left by an aborted run that had the same process id would upset the checks that a
        // file exists or is missing, so the folder starts empty.
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
    }
    ~IN_FRESH_DIR() {
        // Goes back first, so the directory being deleted is no longer the process's working
        // directory. This also runs when an ASSERT leaves the test early.
        fs::current_path(old);
        fs::remove_all(dir);
    }
};

}  // namespace

// File names are built in two steps: the folder is joined to the base name, and the template type
// picks the extension. An empty folder adds no separator, and a folder that already ends in a
// slash gets no second one.
TEST(Pdb, FileNames) {
    EXPECT_EQ(gen_generate_pdb_filename("state", ""), "state");
    EXPECT_EQ(gen_generate_pdb_filename("state", "out"), "out/state");
    EXPECT_EQ(gen_generate_pdb_filename("state", "out/"), "out/state");
    // The extension comes from the type being saved, .cdb for a netlist and .hdb for an instance,
    // so states of both kinds can share a base name in one folder.
    EXPECT_EQ(DBM_PDB_SEGMENT<CDB_ATOM_NETLIST>::get_full_filename("ruve_atom_save_restore_netlist_p0_3", ""),
              "ruve_atom_save_restore_netlist_p0_3.cdb");
    EXPECT_EQ(DBM_PDB_SEGMENT<HDB_CMP_ACTION_PT_INSTANCE>::get_full_filename("ruve_atom_save_restore_hdb_p0_3", ""),
              "ruve_atom_save_restore_hdb_p0_3.hdb");
    // An empty base name gives an empty result, not a bare ".cdb".
    EXPECT_EQ(DBM_PDB_SEGMENT<CDB_ATOM_NETLIST>::get_full_filename("", ""), "");
}

// A netlist state written and read back twice: new atoms with the same ids,
// the same netlist both times; the file is deleted by name afterwards.
TEST(Pdb, NetlistStateRoundTrip) {
    IN_FRESH_DIR cwd("netlist");
    auto nl = cdbio_test::build_feature_netlist(51, hdb_get_current_name_mgr(), "pdb");
    ASSERT_TRUE(DBM_PDB<CDB_ATOM_NETLIST>::write_file(nl.get(), "ruve_atom_save_restore_netlist_p0_1", ""));
    // write_file takes the base name without extension; the checks and the removal below work on
    // the disk directly and need the full name.
    std::string file = DBM_PDB_SEGMENT<CDB_ATOM_NETLIST>::get_full_filename("ruve_atom_save_restore_netlist_p0_1", "");
    EXPECT_TRUE(fs::exists(file));
    // The second pass shows that reading does not use up the file and does not lean on the first
    // copy, which is destroyed at the end of its pass.
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<CDB_ATOM_NETLIST> back(
            DBM_PDB<CDB_ATOM_NETLIST>::read_file("ruve_atom_save_restore_netlist_p0_1", ""));
        ASSERT_TRUE(back);
        // The original is still alive, so a different address proves a new atom, while the equal
        // id on the next line proves that ids come from the file and are not handed out anew.
        EXPECT_NE(back->get_first_node(), nl->get_first_node());
        EXPECT_EQ(back->get_first_node()->get_id(), nl->get_first_node()->get_id());
        // The comparison returns a description of the differences, so empty means equal.
        EXPECT_TRUE(cdbio_test::compare_netlists(*nl, *back).empty());
    }
    EXPECT_TRUE(FIO_FILE_SYSTEM::remove_if_exists(FIO_PATH(file)));
    EXPECT_FALSE(fs::exists(file));
}

// Failures come back as null or false together with one EPDB_DATABASE_ERROR message each. The
// capture collects across the whole test, so the counts below are running totals.
TEST(Pdb, FailuresAreReportedNotThrown) {
    IN_FRESH_DIR cwd("fail");
    MSG_CAPTURE capture;
    EXPECT_FALSE(DBM_PDB<CDB_ATOM_NETLIST>::read_file("missing", ""));
    EXPECT_EQ(capture.count_id("EPDB_DATABASE_ERROR"), 1);
    CDB_ATOM_NETLIST empty;
    // A folder that does not exist makes the write fail; it is not created on the way.
    EXPECT_FALSE(DBM_PDB<CDB_ATOM_NETLIST>::write_file(&empty, "x", "no such folder"));
    EXPECT_FALSE(DBM_PDB<CDB_ATOM_NETLIST>::write_file(nullptr, "x", ""));
    EXPECT_FALSE(DBM_PDB<CDB_ATOM_NETLIST>::write_file(&empty, "", ""));
    // One failed read plus three failed writes: the missing folder, the null netlist and the empty
    // name.
    EXPECT_EQ(capture.count_id("EPDB_DATABASE_ERROR"), 4);
    // The debug line belongs to writing alone, so the count is 3 where the message count is 4: the
    // failed read adds none.
    int failures = 0;
    for (const MSG_DEBUG_LINE& l : capture.debug_lines())
        failures += l.text == "An error occurred while writing the database.";
    EXPECT_EQ(failures, 3);
    std::ofstream("bad.cdb") << "cdb-netlist 1\nbogus\n";
    EXPECT_FALSE(DBM_PDB<CDB_ATOM_NETLIST>::read_file("bad", ""));
    // The newest message is the one from this read; it must give the file with its extension and
    // the line of the bad record.
    EXPECT_NE(capture.messages().back().text.find("bad.cdb:2: unknown record \"bogus\""), std::string::npos);
}

// The compile's instance: settings, root, source files, name flags and
// per-instance settings saved, then changed, then restored in place.
TEST(Pdb, ActionPointInstanceSaveAndRestore) {
    IN_FRESH_DIR cwd("hdb");
    // Declared before the facade so that it is destroyed after it: the instance the facade owns is
    // built on a pointer to this manager.
    HDB_NAME_MGR names;
    CMP_FACADE facade;
    // The facade takes ownership here; inst below is a borrowed pointer and must not be deleted.
    facade.adopt_action_point_instance(std::make_unique<HDB_CMP_ACTION_PT_INSTANCE>(&names));
    HDB_CMP_ACTION_PT_INSTANCE* inst = facade.get_action_point_instance();
    inst->set_bool_option(ACF_REGISTER_RETIMING, true);
    inst->set_enum_option(ACF_EFFORT, ACF_ENUM_VALUE_FAST);
    inst->set_m_rooted_at(names.get_or_create_name("top"));
    // The quotes inside the name make the writer escape them and the reader undo it; the exact
    // name is checked after the restore.
    inst->create_source_file("rom \"1\".mif", CDB_SOURCE_FILE_MIF);
    HDB_INSTANCE_NAME* a = names.get_or_create_name("top|a");
    a->set_flag(HDB_NAME_FLAG_DEFINED);
    a->set_int_option(ACF_USER_PIPELINING, 3);
    // Known to the manager at the save but with no flags or settings, so the restore has to bring
    // it back to that bare state.
    HDB_INSTANCE_NAME* b = names.get_or_create_name("top|b");

    ASSERT_TRUE(HUT_UTIL::save_cap_inst_to_pdb(inst, "ruve_atom_save_restore_hdb_p0_2"));
    EXPECT_TRUE(fs::exists("ruve_atom_save_restore_hdb_p0_2.hdb"));

    // Later edits of the run.
    inst->set_bool_option(ACF_REGISTER_RETIMING, false);
    // Not set at the time of the save. The restore has to take it away again, which shows below as
    // the default "OFF".
    inst->set_string_option(ACF_READ_LOG_FILE, "x.psl");
    inst->set_m_rooted_at(nullptr);
    // Adds a second flag to the saved one. The check for exactly HDB_NAME_FLAG_DEFINED then fails
    // if a restore merges flags instead of replacing them.
    a->set_flag(HDB_NAME_FLAG_ENGINE_MADE);
    a->clear_options();
    b->set_flag(HDB_NAME_FLAG_ENGINE_MADE);
    b->set_bool_option(ACF_FANOUT_RESPLITTING, false);
    // Made after the save, so the file cannot mention it. The restore keeps the name, since c is
    // still read below, but clears its flags.
    HDB_INSTANCE_NAME* c = names.get_or_create_name("top|c");
    c->set_flag(HDB_NAME_FLAG_ENGINE_MADE);

    // The second pass restores over an already restored state; a restore that appended would then
    // leave two source files instead of one.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(HUT_UTIL::restore_cap_inst_from_pdb(&facade, "ruve_atom_save_restore_hdb_p0_2",
                                                        HDB_ACTION_PT_INSTANCE::PDB_FILE_TYPE_DEFAULT));
        // Same address as before: the instance is refilled and not replaced, so pointers held by
        // callers stay valid.
        EXPECT_EQ(facade.get_action_point_instance(), inst);
        EXPECT_TRUE(facade.get_bool_option(ACF_REGISTER_RETIMING));
        EXPECT_EQ(facade.get_enum_option(ACF_EFFORT), ACF_ENUM_VALUE_FAST);
        EXPECT_EQ(facade.get_string_option(ACF_READ_LOG_FILE), "OFF");
        // The root must be the name object the manager already has, not a second object with the
        // same path.
        EXPECT_EQ(inst->get_m_rooted_at(), names.find_name("top"));
        ASSERT_EQ(inst->get_source_files().size(), 1u);
        EXPECT_EQ(inst->get_source_files()[0]->name, "rom \"1\".mif");
        EXPECT_EQ(a->get_flags(), unsigned(HDB_NAME_FLAG_DEFINED));
        // Stops the test if the setting is absent, because the next line dereferences the result.
        ASSERT_TRUE(HDB_INT_OPTION::get_int_option(a, ACF_USER_PIPELINING));
        EXPECT_EQ(HDB_INT_OPTION::get_int_option(a, ACF_USER_PIPELINING)->get_value_str_for_internal_read(), "3");
        EXPECT_EQ(b->get_flags(), 0u);
        EXPECT_TRUE(b->get_options().empty());
        EXPECT_EQ(c->get_flags(), 0u);
    }

    // A missing or broken file changes nothing.
    MSG_CAPTURE capture;
    // A marker that the saved file does not hold. If a failing restore cleared the instance before
    // it had parsed the whole file, this setting would be lost.
    inst->set_bool_option(ACF_LOGIC_TO_RAM, true);
    EXPECT_FALSE(HUT_UTIL::restore_cap_inst_from_pdb(&facade, "missing", HDB_ACTION_PT_INSTANCE::PDB_FILE_TYPE_DEFAULT));
    std::ofstream("broken.hdb") << "hdb-instance 1\noption 696 bool \"perhaps\"\n";
    EXPECT_FALSE(HUT_UTIL::restore_cap_inst_from_pdb(&facade, "broken", HDB_ACTION_PT_INSTANCE::PDB_FILE_TYPE_DEFAULT));
    EXPECT_TRUE(facade.get_bool_option(ACF_LOGIC_TO_RAM));
    // One message for the missing file and one for the broken one; the successful restores came
    // before the capture began.
    EXPECT_EQ(capture.count_id("EPDB_DATABASE_ERROR"), 2);
    EXPECT_NE(capture.messages().back().text.find("broken.hdb:2: bool setting value must be ON or OFF"),
              std::string::npos);
    // A null facade or instance gives false. These calls come after the count, so this test does
    // not fix whether they also report a message.
    EXPECT_FALSE(HUT_UTIL::restore_cap_inst_from_pdb(nullptr, "x", HDB_ACTION_PT_INSTANCE::PDB_FILE_TYPE_DEFAULT));
    EXPECT_FALSE(HUT_UTIL::save_cap_inst_to_pdb(nullptr, "x"));

    // The template reads a new instance as well.
    hdb_set_current_name_mgr(&names);
    // read_file has no parameter for a name manager, so the current one is set around the call. It
    // is reset right after because names is local to this test.
    std::unique_ptr<HDB_CMP_ACTION_PT_INSTANCE> fresh(
        DBM_PDB<HDB_CMP_ACTION_PT_INSTANCE>::read_file("ruve_atom_save_restore_hdb_p0_2", ""));
    hdb_set_current_name_mgr(nullptr);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(HDB_BOOL_OPTION::get_bool_option(fresh.get(), ACF_REGISTER_RETIMING)->parse_on_off_value());
}

// The registered utility is null until one is set. The pointer is to a local object, so it is
// taken back before that object goes out of scope.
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
    // Saves under the same base name each time and returns what the file then holds, so a line
    // left over from an earlier save would show up. The prefix test on "name" lets name_option
    // lines through as well.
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
        // The path itself is top|q"t\x. In the file both the quote and the backslash get a
        // backslash in front, which gives top|q\"t\\x between the quotes.
        HDB_INSTANCE_NAME* q = names.get_or_create_name("top|q\"t\\x");
        HDB_INSTANCE_NAME* b = names.get_or_create_name("top|b");
        a->set_flag(HDB_NAME_FLAG_ENGINE_MADE);
        q->set_flag(HDB_NAME_FLAG_ENGINE_MADE);
        // top|b is missing from the expected text because it has neither flags nor settings yet.
        const std::string first = "name \"top|a\" flags=0x2000\nname \"top|q\\\"t\\\\x\" flags=0x2000\n";
        EXPECT_EQ(name_lines(inst.get()), first);
        // Saving again with nothing changed must give the same lines.
        EXPECT_EQ(name_lines(inst.get()), first);
        // Flags changed, a setting added, a name made.
        a->set_flag(HDB_NAME_FLAG_DEFINED);
        // top|b gets its first line now, yet the line must stand between those of q and c: the
        // order is that in which the names were made, not that in which they got flags.
        b->set_flag(HDB_NAME_FLAG_ENGINE_MADE);
        b->set_int_option(ACF_USER_PIPELINING, 3);
        names.get_or_create_name("top|c")->set_flag(HDB_NAME_FLAG_ENGINE_MADE);
        // The flags of top|a are now a mix of two, so their hex text is formed from the name
        // itself. The setting of top|b follows directly after its name line.
        const std::string second = "name \"top|a\" flags=0x" + [&] {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%x", a->get_flags());
            return std::string(hex);
        }() + "\nname \"top|q\\\"t\\\\x\" flags=0x2000\nname \"top|b\" flags=0x2000\nname_option \"top|b\" 705 int \"3\"\n"
              "name \"top|c\" flags=0x2000\n";
        EXPECT_EQ(name_lines(inst.get()), second);
        // Flags and the setting dropped again.
        a->set_flags(0);
        // Drops the name_option line, while the name line of top|b stays because its flags are
        // still set. top|a has nothing left and loses its line.
        b->clear_options();
        EXPECT_EQ(name_lines(inst.get()),
                  "name \"top|q\\\"t\\\\x\" flags=0x2000\nname \"top|b\" flags=0x2000\nname \"top|c\" flags=0x2000\n");
    }
    // Both paths carry the same flags as top|a did above, so only the path can tell a new line
    // from an old one, and the second path is one character longer than the first.
    for (const char* path : {"top|a", "top|aa"}) {
        HDB_NAME_MGR names;
        auto inst = std::make_unique<HDB_CMP_ACTION_PT_INSTANCE>(&names);
        names.get_or_create_name(path)->set_flag(HDB_NAME_FLAG_ENGINE_MADE);
        EXPECT_EQ(name_lines(inst.get()), "name \"" + std::string(path) + "\" flags=0x2000\n");
    }
}

// Runs of lines kept from the last file, broken by changed, dropped and new
// lines at the start, in the middle and at the end: each file holds exactly
// the lines of the names with flags, in the manager's order.
TEST(Pdb, InstanceFileNameLinesKeepOrderAcrossRunsOfKeptLines) {
    IN_FRESH_DIR cwd("runs");
    HDB_NAME_MGR names;
    auto inst = std::make_unique<HDB_CMP_ACTION_PT_INSTANCE>(&names);
    std::vector<HDB_INSTANCE_NAME*> n;
    // Index i in n is the name "top|n" followed by i. None has flags yet, so none would get a
    // line.
    for (int i = 0; i < 8; ++i) n.push_back(names.get_or_create_name("top|n" + std::to_string(i)));
    auto expected = [&]() {
        std::string lines;
        for (const auto& name : names.get_names()) {
            // Skipping on flags alone is enough here, since no name in this test has settings.
            if (name->get_flags() == 0) continue;
            char hex[16];
            std::snprintf(hex, sizeof hex, "%x", name->get_flags());
            lines += "name \"" + name->get_path() + "\" flags=0x" + hex + "\n";
        }
        return lines;
    };
    auto written = [&]() {
        EXPECT_TRUE(HUT_UTIL::save_cap_inst_to_pdb(inst.get(), "state"));
        std::ifstream in("state.hdb");
        std::string lines;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("name", 0) == 0) lines += line + "\n";
        return lines;
    };
    // The steps build on each other: a name not listed keeps its flags from the steps before, so
    // moving or removing a step changes what later ones test.
    struct STEP {
        const char* what;
        std::vector<std::pair<int, unsigned>> flags;  // name, new flags
    };
    // After the third step n3 is 2 and the rest are 1. Dropping n0 and n7 leaves n1 to n6. The
    // fifth step leaves n0=4, n1=1, n3=2, n4=1 and n6=1, so kept lines stand in short runs. The
    // sixth fills n2, n5 and n7 again.
    const STEP steps[] = {
        {"all flagged", {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}}},
        {"unchanged", {}},
        {"one in the middle changed", {{3, 2}}},
        {"first and last dropped", {{0, 0}, {7, 0}}},
        {"two apart dropped, first back", {{2, 0}, {5, 0}, {0, 4}}},
        {"gaps filled again", {{2, 1}, {5, 1}, {7, 8}}},
        {"a name made at the end", {}},
    };
    for (const STEP& step : steps) {
        for (const auto& f : step.flags) n[size_t(f.first)]->set_flags(f.second);
        // The list of pairs can reach just the eight names in n, so this step is picked out by its
        // text; the text here and in the table must stay equal.
        if (std::string(step.what) == "a name made at the end")
            names.get_or_create_name("top|late")->set_flags(0x10);
        EXPECT_EQ(written(), expected()) << step.what;
    }
}

// Restoring an instance file with the memo of its save gives exactly what
// restoring it without one gives, whatever happened between the save and
// the restore: the memo stands in for the file only while the file and the
// names are as written.
TEST(Pdb, InstanceRestoreWithTheMemoOfItsSaveIsAPlainRestore) {
    IN_FRESH_DIR cwd("memo");
    // Each pass builds its own setup, so the runs with and without a memo start from equal states.
    // names comes before facade because the instance points to it and has to be destroyed first.
    struct SETUP {
        HDB_NAME_MGR names;
        CMP_FACADE facade;
        HDB_CMP_ACTION_PT_INSTANCE* inst = nullptr;
        SETUP() {
            facade.adopt_action_point_instance(std::make_unique<HDB_CMP_ACTION_PT_INSTANCE>(&names));
            inst = facade.get_action_point_instance();
            inst->set_bool_option(ACF_REGISTER_RETIMING, true);
            inst->set_m_rooted_at(names.get_or_create_name("top"));
            names.get_or_create_name("top|a")->set_flag(HDB_NAME_FLAG_DEFINED);
            // Has neither flags nor settings at the save, which lets the cases below test a name
            // that is known but bare.
            names.get_or_create_name("top|b");
            names.get_or_create_name("top|c")->set_flag(HDB_NAME_FLAG_ENGINE_MADE);
        }
        // Every name with its flags and settings, the root and a setting.
        std::string state() const {
            // Puts the state into one string so that two runs compare in one check. Names appear
            // in the manager's order, so a different order counts as a difference; settings enter
            // as a count, not by value.
            std::string s = "root=" + std::string(inst->get_m_rooted_at() ? inst->get_m_rooted_at()->get_path() : "-");
            s += " retiming=" + std::to_string(facade.get_bool_option(ACF_REGISTER_RETIMING));
            for (const auto& n : names.get_names())
                s += " " + n->get_path() + ":" + std::to_string(n->get_flags()) + ":" +
                     std::to_string(n->get_options().size());
            return s;
        }
    };
    // Plain function pointers are enough because the lambdas capture nothing; what they work on
    // comes in through the SETUP reference.
    struct CASE {
        const char* what;
        // Before the save, then between the save and the restore.
        void (*before)(SETUP&);
        void (*after)(SETUP&);
    };
    const CASE cases[] = {
        {"edits of flags, settings and names after the save", [](SETUP&) {},
         [](SETUP& s) {
             s.inst->set_bool_option(ACF_REGISTER_RETIMING, false);
             s.names.find_name("top|a")->set_flags(0);
             s.names.find_name("top|b")->set_flag(HDB_NAME_FLAG_ENGINE_MADE);
             s.names.get_or_create_name("top|d")->set_flag(HDB_NAME_FLAG_ENGINE_MADE);
             s.names.find_name("top|c")->set_int_option(ACF_USER_PIPELINING, 2);
         }},
        {"the file rewritten with other flags", [](SETUP&) {},
         [](SETUP&) {
             // The new text has no root and no settings, gives top|b other flags and brings in
             // top|z. A restore that relied on the memo would give the saved state and differ from
             // the plain one.
             std::ofstream("state.hdb") << "hdb-instance 1\nname \"top|b\" flags=0x4\nname \"top|z\" flags=0x8\n";
         }},
        {"the file cut short", [](SETUP&) {},
         [](SETUP&) { std::ofstream("state.hdb") << "hdb-instance 1\nname \"top|a\" fl"; }},
        {"the names dropped and made again in another order", [](SETUP&) {},
         [](SETUP& s) {
             // The root is unset first, because clearing the manager would leave it pointing to a
             // dropped name.
             s.inst->set_m_rooted_at(nullptr);
             s.names.clear();
             // The same paths come back as new objects in other places: top moves from first to
             // last, and x was not there before.
             for (const char* p : {"top|c", "x", "top|a", "top|b", "top"}) s.names.get_or_create_name(p);
         }},
        {"a name quoted with escapes", [](SETUP& s) { s.names.get_or_create_name("top|q\"t")->set_flag(HDB_NAME_FLAG_ENGINE_MADE); },
         [](SETUP& s) { s.names.find_name("top|q\"t")->set_flags(0); }},
        {"a name with settings", [](SETUP& s) { s.names.find_name("top|b")->set_int_option(ACF_USER_PIPELINING, 3); },
         [](SETUP& s) { s.names.find_name("top|b")->clear_options(); }},
    };
    for (const CASE& c : cases) {
        std::string results[2];
        bool restored[2] = {false, false};
        // Pass 0 is the plain restore that serves as the reference, pass 1 the one with the memo.
        for (int with_memo = 0; with_memo < 2; ++with_memo) {
            SETUP s;
            c.before(s);
            PDB_INSTANCE_MEMO memo;
            // A memo cannot be used until a successful save has filled it.
            EXPECT_FALSE(memo.is_usable()) << c.what;
            ASSERT_TRUE(HUT_UTIL::save_cap_inst_to_pdb(s.inst, "state", with_memo ? &memo : nullptr)) << c.what;
            c.after(s);
            // Starts after the save and the edits, so the count below covers the restore alone.
            MSG_CAPTURE capture;
            restored[with_memo] = HUT_UTIL::restore_cap_inst_from_pdb(
                &s.facade, "state", HDB_ACTION_PT_INSTANCE::PDB_FILE_TYPE_DEFAULT, with_memo ? &memo : nullptr);
            EXPECT_EQ(capture.count_id("EPDB_DATABASE_ERROR"), restored[with_memo] ? 0 : 1) << c.what;
            // Taken after a failed restore too, so a failure with the memo must leave the same
            // state as a failure without it.
            results[with_memo] = s.state();
        }
        EXPECT_EQ(restored[1], restored[0]) << c.what;
        EXPECT_EQ(results[1], results[0]) << c.what;
    }

    // A failed save leaves no memo to use.
    SETUP s;
    PDB_INSTANCE_MEMO memo;
    ASSERT_TRUE(HUT_UTIL::save_cap_inst_to_pdb(s.inst, "state", &memo));
    EXPECT_TRUE(memo.is_usable());
    // A directory standing at the target's name makes the write fail, since a file cannot replace
    // it.
    fs::create_directory("blocked.hdb");
    MSG_CAPTURE capture;
    EXPECT_FALSE(HUT_UTIL::save_cap_inst_to_pdb(s.inst, "blocked", &memo));
    // The memo was usable from the save before. The failed save must clear it, although the file
    // "state" that it described is still there.
    EXPECT_FALSE(memo.is_usable());
    EXPECT_FALSE(HUT_UTIL::save_cap_inst_to_pdb(nullptr, "state", &memo));
}

// Atomic writes within a scratch scope still replace the target in one step
// and leave it untouched on failure; scopes nest.
TEST(Pdb, ScratchWritesKeepTheAtomicReplace) {
    IN_FRESH_DIR cwd("scratch");
    // Shows that no earlier scope is still open, which would make the checks inside the block
    // meaningless.
    EXPECT_FALSE(CDB_SCOPED_SCRATCH_WRITES::active());
    {
        CDB_SCOPED_SCRATCH_WRITES outer;
        {
            CDB_SCOPED_SCRATCH_WRITES inner;
            EXPECT_TRUE(CDB_SCOPED_SCRATCH_WRITES::active());
        }
        // The end of the inner scope must not switch off the outer one.
        EXPECT_TRUE(CDB_SCOPED_SCRATCH_WRITES::active());
        std::string error;
        ASSERT_TRUE(cdb_write_file_atomically("f.txt", "one\n", &error)) << error;
        // The target exists by now, so this write takes the replacing path rather than creating a
        // file.
        ASSERT_TRUE(cdb_write_file_atomically("f.txt", "two\n", &error)) << error;
        fs::create_directory("d");
        // The target is a directory, so the final replace cannot succeed and the temporary file
        // has to be cleaned up.
        EXPECT_FALSE(cdb_write_file_atomically("d", "x\n", &error));
        std::string text;
        ASSERT_TRUE(cdb_read_whole_file("f.txt", &text, &error)) << error;
        EXPECT_EQ(text, "two\n");
    }
    EXPECT_FALSE(CDB_SCOPED_SCRATCH_WRITES::active());
    // Only the file and the directory: no temporary file left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 2);
}
