// Projects, the compile database on disk, the compiler facade built for a
// project, and the access sequence of the Tcl package.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cmp/cmp.h"
#include "suite/msg/msg.h"
#include "suite/pjc/pjc.h"
#include "suite/rdb/rdb.h"

namespace fs = std::filesystem;

namespace {

// Clears what an earlier run left and returns the path without making the folder, so a test can
// tell whether the code under test created it.
fs::path fresh_dir(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / ("pjc_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    return dir;
}

// A small netlist: a pin driving a LUT cell, with a hierarchy.
std::unique_ptr<CDB_ATOM_NETLIST> small_netlist(HDB_NAME_MGR* names, const std::string& prefix) {
    auto nl = std::make_unique<CDB_ATOM_NETLIST>();
    // The atoms are handed to the netlist as raw pointers, and nothing here deletes them.
    auto* pin = new CDB_ATOM_DORREL_IO();
    pin->set_instance_name(names->get_or_create_name(prefix + "|a"));
    nl->add_atom(pin);
    // Added after the pin, so get_last_node() returns this atom. The stage test relies on that to
    // reach the hierarchy.
    auto* lut = new CDB_ATOM_DORREL_LCELL_COMB();
    lut->set_instance_name(names->get_or_create_name(prefix + "|x"));
    // The hierarchy takes its name from the prefix: "fit" gives "fit_top", which the stage test
    // looks for.
    lut->set_hierarchy(new CDB_ATOM_HIERARCHY(prefix + "_top"));
    nl->add_atom(lut);
    lut->add_input_term(DB_DATA_A)->insert_fanin(pin->add_output_term(DB_PIN_OUT));
    // Six inputs need 2^6 = 64 mask bits; here the odd-numbered ones are set.
    lut->set_lutmask(CDB_LUTMASK(6, 0xAAAAAAAAAAAAAAAAull), false);
    lut->add_output_term(DB_COMB_OUT);
    return nl;
}

// Gives a netlist as text for comparing. The cut starts at the second line break, so both the
// header and the counters line fall away: "h\nc\nrest" becomes "\nrest".
std::string text_of(const CDB_ATOM_NETLIST& nl) {
    std::string t;
    EXPECT_TRUE(cdb_netlist_to_text(nl, &t, nullptr));
    // Without the counters line: the counters of this process move on.
    return t.substr(t.find('\n', t.find('\n') + 1));
}

// The current project is shared by the whole process. Resetting it in a destructor works even when
// an ASSERT returns early, so the next test does not start with this one's project.
struct CURRENT_PROJECT_GUARD {
    ~CURRENT_PROJECT_GUARD() { PJC_PROJECT::set_current_project(MEM_MRC_HANDLE_TO<PJC_PROJECT>()); }
};

}  // namespace

TEST(PjcHandles, CountedHandlesDeleteWithTheLastOne) {
    // Static because a local class cannot use an automatic variable of the enclosing function.
    static int deleted = 0;
    struct OBJ : MEM_MRC_OBJECT {
        ~OBJ() override { ++deleted; }
    };
    // A static keeps its value when the test is repeated in the same process, so it is set back
    // here.
    deleted = 0;
    {
        MEM_MRC_HANDLE_TO<OBJ> a(new OBJ());
        EXPECT_EQ(a->get_reference_count(), 1);
        {
            MEM_MRC_HANDLE_TO<OBJ> b = a;
            EXPECT_EQ(a->get_reference_count(), 2);
            MEM_MRC_HANDLE_TO<OBJ> c;
            // Assigning to an empty handle adds a reference: a, b and c now share the object.
            c = b;
            EXPECT_EQ(a->get_reference_count(), 3);
            // A move hands over the reference of c without adding one, so the count stays at 3 and
            // c is left null.
            MEM_MRC_HANDLE_TO<OBJ> d(std::move(c));
            EXPECT_TRUE(c.is_null());
            EXPECT_EQ(a->get_reference_count(), 3);
        }
        // The end of the block released b and d; c was already empty, so the count goes from 3 to
        // 1 and the object lives on.
        EXPECT_EQ(a->get_reference_count(), 1);
        EXPECT_EQ(deleted, 0);
    }
    EXPECT_EQ(deleted, 1);
}

// One project is written by create and read back by open from the folder alone. The spaces in both
// names show that the manifest keeps them whole.
TEST(PjcProject, CreateOpenAndManifest) {
    fs::path dir = fresh_dir("create");
    std::string error;
    auto p = PJC_PROJECT::create(dir.string(), "my proj", "rev A", 27, 11, &error);  // DZ80
    ASSERT_TRUE(p) << error;
    EXPECT_TRUE(fs::is_directory(dir / "db"));
    // The path ends in a slash, so file names can be appended to it directly.
    EXPECT_EQ(p->get_db_path(), dir.string() + "/db/");
    auto q = PJC_PROJECT::open(dir.string(), &error);
    ASSERT_TRUE(q) << error;
    EXPECT_EQ(q->get_name(), "my proj");
    EXPECT_EQ(q->get_family(), 27);
    EXPECT_EQ(q->get_internal_family(), 27);
    EXPECT_EQ(q->get_part(), 11);
    ASSERT_TRUE(q->get_current_revision());
    EXPECT_EQ(q->get_current_revision()->get_name(), "rev A");
    // Equal manifest text covers whatever the single checks above leave out.
    EXPECT_EQ(q->manifest_text(), p->manifest_text());
    fs::remove_all(dir);
}

TEST(PjcProject, BadManifests) {
    fs::path dir = fresh_dir("manifest");
    // fresh_dir does not make the folder, and the manifests below are written directly into it.
    fs::create_directories(dir);
    std::string manifest = (dir / PJC_PROJECT::MANIFEST_NAME).string();
    // Each row pairs a manifest with the text that follows its path in the error. Faults of one
    // line carry that line's number, as in ":3:" for the bad family. Faults of the manifest as a
    // whole have none, so a part given before the family is still checked against it.
    struct CASE {
        const char* text;
        std::string error;  // after "<manifest>"
    } cases[] = {
        {"", ": empty file: not a project manifest"},
        {"cdb-project 2\n", ":1: manifest version 2 is newer than this program reads (version 1)"},
        {"project \"x\"\n", ":1: not a project manifest (the first line must be \"cdb-project <version>\")"},
        {"cdb-project 1\nproject \"x\"\nfamily twelve\n", ":3: bad family \"twelve\""},
        {"cdb-project 1\nproject \"x\nfamily 12\n", ":2: unterminated quoted text"},
        {"cdb-project 1\nproject \"x\"\ncolour red\n", ":3: unknown record \"colour\""},
        {"cdb-project 1\nproject \"x\"\nrevision \"r\"\nrevision \"r\"\n", ":4: revision \"r\" is listed twice"},
        {"cdb-project 1\nfamily 12\n", ": the manifest names no project"},
        // The part must be of the manifest's family.
        {"cdb-project 1\nproject \"x\"\nfamily 27\npart 3\n", ": part 3 (BV80) is of family 6, not the manifest's family 27"},
        {"cdb-project 1\nproject \"x\"\npart 26\nfamily 46\n", ": part 26 (KS5) is of family 51, not the manifest's family 46"},
        {"cdb-project 1\nproject \"x\"\nfamily 12\npart 99\n", ": part 99 is no known part"},
        // Every stage is placed on a device: the manifest names its part.
        {"cdb-project 1\nproject \"x\"\nfamily 12\n", ": the manifest names no part"},
        {"cdb-project 1\nproject \"x\"\nfamily 12\npart 0\n", ": the manifest names no part"},
        {"cdb-project 1\nproject \"x\"\nfamily 12\npart 1\n", ": part 1 is the generic part, which names no device"},
    };
    for (const CASE& c : cases) {
        // Opening the stream empties the file from the case before, and the temporary closes at
        // the end of the statement, so open() sees exactly this text.
        std::ofstream(manifest, std::ios::binary) << c.text;
        std::string error;
        EXPECT_FALSE(PJC_PROJECT::open(dir.string(), &error)) << c.text;
        EXPECT_EQ(error, manifest + c.error) << c.text;
    }
    // A folder that does not exist. Only a fragment is checked here, not the whole message.
    std::string error;
    EXPECT_FALSE(PJC_PROJECT::open((dir / "none").string(), &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
    fs::remove_all(dir);
}

// A project is not made with a part its manifest would be refused for: the
// reader's reason, and no folder.
TEST(PjcProject, CreateRefusesAPartTheReaderRefuses) {
    fs::path dir = fresh_dir("create_part");
    // The family is 12 in every call and the part varies. Part 11 belongs to family 27, so it is
    // refused although it is a real part.
    const std::pair<int, std::string> cases[] = {
        {0, ": the project names no part"},
        {1, ": part 1 is the generic part, which names no device"},
        {11, ": part 11 (DZ80) is of family 27, not the manifest's family 12"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(PJC_PROJECT::create(dir.string(), "p", "r", 12, c.first, &error)) << c.first;
        // The message starts with the folder and not with a manifest path, as no manifest was
        // written.
        EXPECT_EQ(error, dir.string() + c.second);
        // fresh_dir left no folder, so one found here would come from create. For the same reason
        // the test has nothing to remove at its end.
        EXPECT_FALSE(fs::exists(dir)) << c.first;
    }
}

// The facade of a project revision: names, family, part and paths from the
// manifest, its own action-point instance with the read-log file "OFF".
TEST(PjcFacade, CreatedFromTheProject) {
    CURRENT_PROJECT_GUARD guard;
    fs::path dir = fresh_dir("facade");
    std::string error;
    auto p = PJC_PROJECT::create(dir.string(), "proj", "rev", 51, 27, &error);  // KS20
    ASSERT_TRUE(p) << error;
    // Creating a project does not make it current, and the lookup by name knows just the current
    // one; other names give an empty path.
    EXPECT_EQ(vcu_get_project_db_path("proj"), "");  // not the current project yet
    PJC_PROJECT::set_current_project(p);
    std::string db = vcu_get_project_db_path("proj");
    EXPECT_EQ(db, p->get_db_path());
    EXPECT_EQ(vcu_get_project_db_path("other"), "");

    std::unique_ptr<CMP_FACADE> f(vcu_create_facade("proj", db, "rev"));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->get_name_string(), "proj");
    EXPECT_EQ(f->get_revision_name(), "rev");
    EXPECT_EQ(f->get_base_family(), 51);
    EXPECT_EQ(f->get_internal_family_view()->get_internal_family_enum(), 51);
    EXPECT_EQ(f->get_part(), 27);
    EXPECT_EQ(f->get_project_path().get_text(), dir.string());
    ASSERT_TRUE(f->get_action_point_instance());
    // Nothing has set this option; "OFF" comes with the new instance.
    EXPECT_EQ(f->get_string_option(ACF_READ_LOG_FILE), "OFF");
    // A stage file is the database path, the revision name and the stage number put together, here
    // ending in "rev.stage2.cdb".
    EXPECT_EQ(f->get_stage_file_path(2), db + "rev.stage2.cdb");

    // Each refusal says why.
    const std::string manifest = dir.string() + "/project.pjc";
    // Each row changes one argument of the call that worked above. The third shows where the
    // manifest is looked for: beside the db folder, so ".../nowhere/db" leads to
    // ".../nowhere/project.pjc".
    const struct {
        const char* project;
        std::string db_path;
        const char* revision;
        std::string error;
    } refusals[] = {
        {"proj", db, "no such revision", manifest + ": the project has no revision \"no such revision\""},
        {"another project", db, "rev", manifest + ": names the project \"proj\", not \"another project\""},
        {"proj", (dir / "nowhere" / "db").string(), "rev",
         (dir / "nowhere" / "project.pjc").string() + ": cannot open: No such file or directory"},
        {"proj", "", "rev", "the project \"proj\" is not the open project"},
    };
    for (const auto& r : refusals) {
        // A new string for each row, so a refusal that sets no reason cannot pass with the text of
        // the row before.
        std::string why;
        EXPECT_FALSE(vcu_create_facade(r.project, r.db_path, r.revision, &why));
        EXPECT_EQ(why, r.error);
    }
    // Repeated creation is fine (the Tcl package makes one per command).
    std::unique_ptr<CMP_FACADE> g(vcu_create_facade("proj", db, "rev"));
    // The first facade is still alive here, so two for the same revision can exist side by side.
    EXPECT_TRUE(g);
    fs::remove_all(dir);
}

// Options are read through the facade by number, first with no instance behind it and then with
// one. The readers must give a usable value in both states.
TEST(PjcFacade, OptionsByNumber) {
    CMP_FACADE f;
    // Without an instance: the defaults, and the read-log file "OFF".
    EXPECT_EQ(f.get_string_option(ACF_READ_LOG_FILE), "OFF");
    EXPECT_FALSE(f.get_bool_option(ACF_REGISTER_RETIMING));
    EXPECT_EQ(f.get_enum_option(ACF_EFFORT), 0);
    f.adopt_action_point_instance(std::make_unique<HDB_CMP_ACTION_PT_INSTANCE>());
    HDB_CMP_ACTION_PT_INSTANCE* i = f.get_action_point_instance();
    // Asks the instance directly, past the facade's own default, to show that a new instance
    // really holds the "OFF" entry.
    EXPECT_EQ(HDB_STRING_OPTION::get_string_option(f.get_option_interface(), ACF_READ_LOG_FILE)->get_string_value(),
              "OFF");
    i->set_bool_option(ACF_REGISTER_RETIMING, true);
    i->set_enum_option(ACF_EFFORT, ACF_ENUM_VALUE_EXTRA);
    i->set_int_option(ACF_USER_PIPELINING, -4);
    i->set_string_option(ACF_READ_LOG_FILE, "run.psl");
    EXPECT_TRUE(f.get_bool_option(ACF_REGISTER_RETIMING));
    // Fixes the number behind ACF_ENUM_VALUE_EXTRA; the facade returns enum settings as plain
    // numbers.
    EXPECT_EQ(f.get_enum_option(ACF_EFFORT), 177);
    EXPECT_EQ(f.get_int_option(ACF_USER_PIPELINING), -4);
    EXPECT_EQ(f.get_string_option(ACF_READ_LOG_FILE), "run.psl");
    // Another kind under the number reads as absent.
    EXPECT_EQ(f.get_int_option(ACF_REGISTER_RETIMING, 5), 5);
    f.set_check_io_only(true);
    f.set_restricted_compile(true);
    f.set_migration_families({6, 27});
    EXPECT_TRUE(f.is_check_io_only());
    EXPECT_TRUE(f.is_restricted_compile());
    EXPECT_EQ(f.get_migration_families(), (std::vector<int>{6, 27}));
    ASSERT_TRUE(f.get_report());
    // Two calls must return the same report object, not a new one each time.
    EXPECT_EQ(f.get_report(), f.get_report());
}

// The access sequence of the Tcl package: current project and revision, the
// database path, a facade, the database prepared, the instance of the
// revision for a mode, the stage chosen and read, the chip entry bound.
TEST(PjcFacade, CompileDatabaseStages) {
    CURRENT_PROJECT_GUARD guard;
    fs::path dir = fresh_dir("stages");
    std::string error;
    auto p = PJC_PROJECT::create(dir.string(), "design", "impl_1", 27, 11, &error);  // DZ80
    ASSERT_TRUE(p) << error;
    HDB_NAME_MGR names;
    // The two netlists differ in their name prefix alone, so comparing their text tells which
    // stage was really read.
    auto post_map = small_netlist(&names, "map");
    auto post_fit = small_netlist(&names, "fit");
    // Holds the hierarchy of the LUT, the last atom added. Only the post-fit stage is written with
    // such a list, so the two ways of loading a hierarchy list are both covered.
    std::list<CDB_ATOM_HIERARCHY*> hierarchy = {post_fit->get_last_node()->get_hierarchy()};
    ASSERT_TRUE(p->write_stage(CDB_CMP_ENTRY::STAGE_POST_MAP_5, *post_map, &error)) << error;
    ASSERT_TRUE(p->write_stage(CDB_CMP_ENTRY::STAGE_POST_FIT, *post_fit, &error, &hierarchy)) << error;
    // Just the stage 5 variant of post-map was written, which sets up the fallback in the loop
    // below.
    EXPECT_FALSE(p->has_stage(CDB_CMP_ENTRY::STAGE_POST_MAP));
    EXPECT_TRUE(p->has_stage(CDB_CMP_ENTRY::STAGE_POST_MAP_5));
    PJC_PROJECT::set_current_project(p);

    MEM_MRC_HANDLE_TO<PJC_PROJECT> prj = PJC_PROJECT::get_current_project();
    // The handle is tested first, so an empty one ends the test here instead of being
    // dereferenced.
    ASSERT_TRUE(prj && prj->get_current_revision());
    std::string rev = prj->get_current_revision()->get_name();
    std::unique_ptr<CMP_FACADE> f(vcu_create_facade(prj->get_name(), vcu_get_project_db_path(prj->get_name()), rev));
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->prepare_compiler_database(true, false));

    // Both modes go through the same facade, so the second pass also shows that the instance, the
    // entries and the chip entry of the first can be replaced.
    for (bool map : {true, false}) {
        SCOPED_TRACE(map ? "post-map" : "post-fit");
        int mode = map ? CMP_FACADE::ACTION_POINT_MODE_POST_MAP : CMP_FACADE::ACTION_POINT_MODE_POST_FIT;
        HDB_CMP_ACTION_PT_INSTANCE* inst = f->get_action_point_instance_for_mode(rev, mode);
        ASSERT_TRUE(inst);
        // A revision the facade was not made for gives null, not the instance of the current one.
        EXPECT_FALSE(f->get_action_point_instance_for_mode("other revision", mode));
        f->use_action_point_instance(inst, false);
        // Chosen by asking which entries exist: post-map tries its first stage and falls back to
        // stage 5, post-fit has one candidate.
        int stage = 0;
        if (map) {
            // No stage-1 entries: stage 5.
            EXPECT_FALSE(CDB_CMP_ENTRY::named_db_entries_exists(inst, CDB_CMP_ENTRY::STAGE_POST_MAP));
            ASSERT_TRUE(CDB_CMP_ENTRY::named_db_entries_exists(inst, CDB_CMP_ENTRY::STAGE_POST_MAP_5));
            stage = CDB_CMP_ENTRY::STAGE_POST_MAP_5;
        } else {
            ASSERT_TRUE(CDB_CMP_ENTRY::named_db_entries_exists(inst, CDB_CMP_ENTRY::STAGE_POST_FIT));
            stage = CDB_CMP_ENTRY::STAGE_POST_FIT;
        }
        // The entries belong to this pass and are freed at its end.
        std::unique_ptr<CDB_DB_ENTRIES> entries(CDB_CMP_ENTRY::read_named_db_entries(inst, stage));
        ASSERT_TRUE(entries);
        CDB_CHIP_DB_ENTRY* chip = nullptr;
        ASSERT_TRUE(CDB_CMP_ENTRY::set_db_entries(inst, entries.get(), &chip));
        ASSERT_TRUE(chip);
        // The family and part are those the project was created with; small_netlist never sets
        // them.
        EXPECT_EQ(chip->get_base_family_enum(), 27);
        EXPECT_EQ(chip->get_part_enum(), 11);
        EXPECT_EQ(chip->get_internal_family_view()->get_internal_family_enum(), 27);
        f->bind_chip_db_entry(chip);
        EXPECT_EQ(f->get_chip_db_entry(), chip);
        EXPECT_EQ(text_of(*chip->get_atom_netlist()), text_of(map ? *post_map : *post_fit));
        const auto& list = entries->get_hierarchy_db_entry(0)->get_atom_hierarchy_list();
        if (map) {
            ASSERT_EQ(list.size(), 1u);  // every loaded hierarchy object
        } else {
            ASSERT_EQ(list.size(), 1u);
            // This list is the one given to write_stage, so its name proves that it came back with
            // the post-fit netlist.
            EXPECT_EQ(list.front()->get_name(), "fit_top");
        }
        // Detaches the entries from the instance before the unique_ptr frees them at the end of
        // the pass.
        CDB_CMP_ENTRY::set_db_entries(inst, nullptr);
    }
    // The same database name must lead to the same manager. The finish count below relies on this,
    // as each call looks the manager up again.
    EXPECT_EQ(sin_get_db_manager(f->get_database_name()), sin_get_db_manager(f->get_database_name()));
    sin_get_db_manager(f->get_database_name())->finish();
    EXPECT_EQ(sin_get_db_manager(f->get_database_name())->get_finish_count(), 1);

    // Destroying the facade stops its reader.
    f.reset();
    // Asked with no instance once the facade is gone, the query answers false, although the stage
    // file is still on disk.
    EXPECT_FALSE(CDB_CMP_ENTRY::named_db_entries_exists(nullptr, CDB_CMP_ENTRY::STAGE_POST_FIT));
    fs::remove_all(dir);
}

// A stage file that exists but cannot be parsed: the existence query accepts it, and the read
// reports the fault and gives null.
TEST(PjcFacade, BrokenStageFileIsReported) {
    fs::path dir = fresh_dir("broken");
    std::string error;
    auto p = PJC_PROJECT::create(dir.string(), "design", "r", 12, 6, &error);  // PM10
    ASSERT_TRUE(p) << error;
    std::ofstream(p->get_stage_file_path(CDB_CMP_ENTRY::STAGE_POST_FIT)) << "cdb-netlist 1\natom 1 NOPE -\n";
    // No current project is set in this test; the database path is enough to find the manifest.
    std::unique_ptr<CMP_FACADE> f(vcu_create_facade("design", p->get_db_path(), "r"));
    ASSERT_TRUE(f);
    // Called before the capture starts, so anything it reports does not enter the count below.
    EXPECT_FALSE(CMP_FACADE().prepare_compiler_database(true, false));  // no database folder
    ASSERT_TRUE(f->prepare_compiler_database(true, false));
    MSG_CAPTURE capture;
    HDB_CMP_ACTION_PT_INSTANCE* inst = f->get_action_point_instance_for_mode("r", 0);
    // True for the broken file as well: existence does not depend on the contents being readable.
    EXPECT_TRUE(CDB_CMP_ENTRY::named_db_entries_exists(inst, CDB_CMP_ENTRY::STAGE_POST_FIT));
    EXPECT_FALSE(CDB_CMP_ENTRY::read_named_db_entries(inst, CDB_CMP_ENTRY::STAGE_POST_FIT));
    // An ASSERT, because the next check takes the last message and needs at least one to be there.
    ASSERT_EQ(capture.count_id("ECDB_STAGE_READ_FAILED"), 1);
    EXPECT_NE(capture.messages().back().text.find(p->get_stage_file_path(2) + ":2: unknown atom class \"NOPE\""),
              std::string::npos)
        << capture.messages().back().text;
    fs::remove_all(dir);
}
