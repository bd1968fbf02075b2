// The Tcl package linked into a C++ host: option translators, the static
// package path, project and database access, and the viewer file's timing
// and placement providers.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "db/ruve/ruve_tcl_args_auto.h"
#include "db/ruve/ruve_tcl_cmd.h"
#include "db/ruve/ruve_tcl_utility.h"
#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cmp/cmp.h"
#include "suite/dev/dev.h"
#include "suite/msg/msg.h"
#include "suite/pjc/pjc.h"
#include "suite/tdb/tdb.h"
#include "tests/scoped_temp_cwd.h"

namespace {

using physopt_test::SCOPED_TEMP_CWD;

// Inputs are found from the source root, because the tests that build a project first move to a
// temporary working directory.
std::string source_path(const std::string& rel) { return std::string(PHYSOPT_SOURCE_DIR) + "/" + rel; }

// EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
// function that returns a netlist. A failed load is recorded as a test failure and comes back as
// null.
std::unique_ptr<CDB_ATOM_NETLIST> load(const std::string& rel) {
    std::string error;
    auto netlist = cdb_load_netlist(source_path(rel), &error);
    EXPECT_TRUE(netlist) << error;
    return netlist;
}

// A project "p" (revision "r", family 12, part 6) in folder "proj" with the
// given stages of `rel`, opened as the current project.
void make_project(const std::string& rel, std::initializer_list<int> stages, int grid = 0) {
    // The grid argument serves as both dimensions, so 12 asks for 12 x 12. Each listed stage
    // receives the same netlist, which means a test that reads two stages sees the same atoms in
    // both. The project is written below the working directory, so the caller sets up its
    // temporary directory first.
    std::string error;
    auto project = PJC_PROJECT::create("proj", "p", "r", 12, DEV_PART_PM10, &error, grid, grid);
    ASSERT_TRUE(project) << error;
    auto netlist = load(rel);
    for (int stage : stages) ASSERT_TRUE(project->write_stage(stage, *netlist, &error)) << error;
    PJC_PROJECT::set_current_project(project);
}

// Puts an empty handle back as the current project when the test leaves its scope, also when an
// ASSERT returns early. The tests declare it after SCOPED_TEMP_CWD, so it is destroyed first and
// the project is let go before the directory object is.
struct PROJECT_SCOPE {
    ~PROJECT_SCOPE() { PJC_PROJECT::set_current_project(MEM_MRC_HANDLE_TO<PJC_PROJECT>()); }
};

// Matches the whole text together with component and level, but ignores position and repeats. A
// capture keeps its earlier lines, so the absence of a line has to be checked before the step that
// writes it.
bool has_debug_line(const MSG_CAPTURE& capture, const std::string& text) {
    for (const MSG_DEBUG_LINE& line : capture.debug_lines())
        if (line.text == text && line.component == "RUVE_TCL" && line.level == 2) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Translators
// ---------------------------------------------------------------------------

TEST(TclArgs, EveryPrefixOfBothTablesMapsToItsId) {
    // One row per command and option. `shortest` is the prefix length from which the option's own
    // id is returned; the function pointer lets one loop walk the tables of both commands.
    struct ROW {
        int (*lookup)(const char*);
        const char* name;
        size_t shortest;
        int id;
    };
    const ROW rows[] = {
        {ruve_auto_get_dump_atom_netlist_argument_enum_by_string, "help", 2, 2},
        {ruve_auto_get_dump_atom_netlist_argument_enum_by_string, "long_help", 1, 3},
        {ruve_auto_get_dump_atom_netlist_argument_enum_by_string, "filename", 1, 4},
        {ruve_auto_get_dump_atom_netlist_argument_enum_by_string, "post_map", 1, 7},
        {ruve_auto_get_dump_zorvath_argument_enum_by_string, "help", 2, 2},
        {ruve_auto_get_dump_zorvath_argument_enum_by_string, "long_help", 1, 3},
        {ruve_auto_get_dump_zorvath_argument_enum_by_string, "name", 1, 5},
        {ruve_auto_get_dump_zorvath_argument_enum_by_string, "placement", 2, 6},
        {ruve_auto_get_dump_zorvath_argument_enum_by_string, "post_map", 2, 7},
        {ruve_auto_get_dump_zorvath_argument_enum_by_string, "timing", 1, 8},
    };
    for (const ROW& row : rows) {
        const std::string name = row.name;
        // For "placement" this tries "pl", "pla" and so on up to the full nine letters, and each
        // must give 6.
        for (size_t n = row.shortest; n <= name.size(); ++n)
            EXPECT_EQ(row.lookup(name.substr(0, n).c_str()), row.id) << name.substr(0, n);
        // One letter less must not give this id. Rows with a shortest length of 1 are left out,
        // since the only shorter prefix is the empty string, which is checked further down.
        if (row.shortest > 1) {
            EXPECT_NE(row.lookup(name.substr(0, row.shortest - 1).c_str()), row.id);
        }
    }
    auto atom = ruve_auto_get_dump_atom_netlist_argument_enum_by_string;
    auto zv = ruve_auto_get_dump_zorvath_argument_enum_by_string;
    // Only post_map starts with "p" in the atom netlist command, so one letter is enough. The
    // other command also has placement, so "p" is ambiguous there and gives 0 until the second
    // letter decides.
    EXPECT_EQ(atom("p"), 7);
    EXPECT_EQ(zv("p"), 0);
    EXPECT_EQ(zv("pl"), 6);
    EXPECT_EQ(zv("po"), 7);
    EXPECT_EQ(zv("t"), 8);
    EXPECT_EQ(zv("n"), 5);
    EXPECT_EQ(atom("fil"), 4);
    // "h" is an option of its own with id 1, not an ambiguous or shortened "help", which is why
    // "help" needs two letters in the table above.
    EXPECT_EQ(atom("h"), 1);
    EXPECT_EQ(zv("h"), 1);
    for (auto lookup : {atom, zv}) {
        // 9 stands for no text at all, empty or null, while 0 stands for text that matches no
        // option or more than one. Extra letters after a full name also give 0.
        EXPECT_EQ(lookup(""), 9);
        EXPECT_EQ(lookup(nullptr), 9);
        EXPECT_EQ(lookup("x"), 0);
        EXPECT_EQ(lookup("post_mapx"), 0);
    }
    // Names of the other command are not accepted.
    EXPECT_EQ(atom("timing"), 0);
    EXPECT_EQ(atom("name"), 0);
    EXPECT_EQ(zv("filename"), 0);
}

// This lookup differs from the per-command ones in two ways: it knows the names of both commands,
// and it takes no abbreviations, so "tim" gives 0 where the zorvath lookup accepts "t".
TEST(TclArgs, WholeNamesAndIds) {
    EXPECT_EQ(ruve_auto_get_argument_enum_by_string(""), 9);
    EXPECT_EQ(ruve_auto_get_argument_enum_by_string(nullptr), 9);
    EXPECT_EQ(ruve_auto_get_argument_enum_by_string("foo"), 0);
    EXPECT_EQ(ruve_auto_get_argument_enum_by_string("timing"), 8);
    EXPECT_EQ(ruve_auto_get_argument_enum_by_string("tim"), 0);
    EXPECT_TRUE(ruve_auto_exists_argument_enum_by_string("post_map"));
    EXPECT_FALSE(ruve_auto_exists_argument_enum_by_string("post"));
    const char* names[] = {"h", "help", "long_help", "filename", "name", "placement", "post_map", "timing"};
    MSG_CAPTURE capture;
    // Ids start at 1 and the array at 0, hence id - 1. Going from id to name and back must end at
    // the same id.
    for (int id = 1; id <= 8; ++id) {
        EXPECT_STREQ(ruve_auto_get_string_by_argument_enum(id), names[id - 1]);
        EXPECT_EQ(ruve_auto_get_argument_enum_by_string(names[id - 1]), id);
    }
    // With nothing reported so far, the count of 5 below belongs entirely to the five illegal ids,
    // one report for each.
    EXPECT_TRUE(capture.internal_errors().empty());
    // Ids outside 1 to 8: the report, then "" (never a read past the table).
    for (int id : {0, 9, -1, 1000, INT_MIN}) {
        EXPECT_STREQ(ruve_auto_get_string_by_argument_enum(id), "") << id;
    }
    EXPECT_EQ(capture.internal_error_count("The calling function has passed an illegal RUVE_AUTO_ARGUMENT_ENUM"), 5);
}

// Both init functions must return 1 and report the failed check before touching the argument
// object; the count of 2 is one report from each.
TEST(TclArgs, NullArgumentObjectIsRefused) {
    MSG_CAPTURE capture;
    bool done = false;
    const char* argv[] = {"dump_zorvath"};
    EXPECT_EQ(ruve_init_dump_atom_netlist(nullptr, &done, 1, argv), 1);
    EXPECT_EQ(ruve_init_dump_zorvath(nullptr, &done, 1, argv), 1);
    EXPECT_EQ(capture.internal_error_count("args != 0"), 2);
}

// ---------------------------------------------------------------------------
// The package in a host interpreter
// ---------------------------------------------------------------------------

TEST(TclPackage, RegisterWithoutInterpreterIsReported) {
    // Cleared explicitly so that the outcome does not depend on which test ran before.
    ntcl_set_interpreter(nullptr);
    MSG_CAPTURE capture;
    ruve_ruve_debug_register_tcl();
    EXPECT_EQ(capture.internal_error_count("A Tcl interpreter must exist before registering ::veltrane::ruve_debug!"), 1);
}

TEST(TclPackage, StaticPackageLoadsInAHostInterpreter) {
    Tcl_Interp* interp = Tcl_CreateInterp();
    ntcl_set_interpreter(interp);
    // With an empty file name, Tcl's load command looks for a statically linked package of that
    // name instead of opening a library file.
    ASSERT_EQ(Tcl_Eval(interp, "load {} Ruve_debug"), TCL_OK) << Tcl_GetStringResult(interp);
    ASSERT_EQ(Tcl_Eval(interp, "package present ::veltrane::ruve_debug"), TCL_OK);
    EXPECT_STREQ(Tcl_GetStringResult(interp), "1.0");
    // The info command promises no order for its list, so it is sorted before the comparison.
    ASSERT_EQ(Tcl_Eval(interp, "lsort [info commands ::veltrane::ruve_debug::*]"), TCL_OK);
    EXPECT_STREQ(Tcl_GetStringResult(interp), "::veltrane::ruve_debug::dump_atom_netlist ::veltrane::ruve_debug::dump_zorvath");
    {
        // No project is made in this block, so both calls below run without an open revision.
        SCOPED_TEMP_CWD cwd(true);
        PROJECT_SCOPE scope;
        // Placement of a post-map database is refused before anything loads.
        MSG_CAPTURE capture;
        // The two shortest prefixes for post_map and placement. The answer names the placement
        // conflict although no revision is open either, which shows that the options are checked
        // first.
        EXPECT_EQ(Tcl_Eval(interp, "::veltrane::ruve_debug::dump_zorvath -po -pl"), TCL_ERROR);
        EXPECT_STREQ(Tcl_GetStringResult(interp),
                     "ERROR: Placement information is not available for the selected database.");
        // Creating a facade writes debug lines, so an empty list shows that the command stopped
        // before that step.
        EXPECT_TRUE(capture.debug_lines().empty());
        // Without conflicting options the command gets further and fails at the missing revision
        // instead.
        EXPECT_EQ(Tcl_Eval(interp, "::veltrane::ruve_debug::dump_zorvath"), TCL_ERROR);
        EXPECT_STREQ(Tcl_GetStringResult(interp),
                     "ERROR: Can't find active revision. Make sure there is an open, active revision name.");
    }
    // Unloading has to remove the commands and also withdraw the package, so that "package
    // present" fails afterwards.
    Ruve_debug_Unload(interp, 0);
    ASSERT_EQ(Tcl_Eval(interp, "info commands ::veltrane::ruve_debug::*"), TCL_OK);
    EXPECT_STREQ(Tcl_GetStringResult(interp), "");
    EXPECT_EQ(Tcl_Eval(interp, "package present ::veltrane::ruve_debug"), TCL_ERROR);
    // The stored pointer is cleared while the interpreter still exists, so the next test starts
    // with none.
    ntcl_set_interpreter(nullptr);
    Tcl_DeleteInterp(interp);
}

// While one interpreter holds the package, another is refused at load and
// at unload, and the first keeps its commands and its error texts.
TEST(TclPackage, ASecondInterpreterIsRefused) {
    Tcl_Interp* first = Tcl_CreateInterp();
    Tcl_Interp* second = Tcl_CreateInterp();
    ntcl_set_interpreter(first);
    ASSERT_EQ(Tcl_Eval(first, "load {} Ruve_debug"), TCL_OK) << Tcl_GetStringResult(first);
    const char* const refusal = "already loaded in another interpreter";
    EXPECT_EQ(Tcl_Eval(second, "load {} Ruve_debug"), TCL_ERROR);
    EXPECT_STREQ(Tcl_GetStringResult(second), refusal);
    // The second entry point has to give the same refusal as the load command, so calling it
    // directly is no way around the check.
    EXPECT_EQ(Ruventcl_Init(second), TCL_ERROR);
    EXPECT_STREQ(Tcl_GetStringResult(second), refusal);
    // Only the holder may unload. The checks that follow show that the refused call left the
    // stored interpreter and the first one's commands as they were.
    EXPECT_EQ(Ruve_debug_Unload(second, 0), TCL_ERROR);
    EXPECT_EQ(ntcl_get_interpreter(), first);
    ASSERT_EQ(Tcl_Eval(second, "info commands ::veltrane::ruve_debug::*"), TCL_OK);
    EXPECT_STREQ(Tcl_GetStringResult(second), "");
    ASSERT_EQ(Tcl_Eval(first, "lsort [info commands ::veltrane::ruve_debug::*]"), TCL_OK);
    EXPECT_STREQ(Tcl_GetStringResult(first), "::veltrane::ruve_debug::dump_atom_netlist ::veltrane::ruve_debug::dump_zorvath");
    // An unknown option makes the command write an error. The text must arrive in the first
    // interpreter's result, which shows that the refused calls did not redirect it.
    EXPECT_EQ(Tcl_Eval(first, "::veltrane::ruve_debug::dump_zorvath -x"), TCL_ERROR);
    EXPECT_STREQ(Tcl_GetStringResult(first), "unknown or ambiguous option \"-x\"");
    EXPECT_EQ(Ruve_debug_Unload(first, 0), TCL_OK);
    ntcl_set_interpreter(nullptr);
    Tcl_DeleteInterp(second);
    Tcl_DeleteInterp(first);
}

// Tcl initialises the package at every load into an interpreter that does
// not have it: an interpreter that gave it up takes it back once the one
// after it unloaded it, or was deleted, and the one refused meanwhile is
// refused no more.
TEST(TclPackage, AnInterpreterTakesThePackageBack) {
    Tcl_Interp* first = Tcl_CreateInterp();
    Tcl_Interp* second = Tcl_CreateInterp();
    const char* const commands = "lsort [info commands ::veltrane::ruve_debug::*]";
    const char* const both = "::veltrane::ruve_debug::dump_atom_netlist ::veltrane::ruve_debug::dump_zorvath";
    ntcl_set_interpreter(first);
    ASSERT_EQ(Ruve_debug_Init(first), TCL_OK);
    ASSERT_EQ(Ruve_debug_Unload(first, 0), TCL_OK);
    ASSERT_EQ(Ruve_debug_Init(second), TCL_OK) << Tcl_GetStringResult(second);
    // The test itself stored only the first interpreter, so finding the second here shows that the
    // package's init stores the interpreter it is given.
    EXPECT_EQ(ntcl_get_interpreter(), second);
    EXPECT_EQ(Ruve_debug_Init(first), TCL_ERROR);
    EXPECT_STREQ(Tcl_GetStringResult(first), "already loaded in another interpreter");
    // Given up by an unload.
    ASSERT_EQ(Ruve_debug_Unload(second, 0), TCL_OK);
    ASSERT_EQ(Ruve_debug_Init(first), TCL_OK) << Tcl_GetStringResult(first);
    EXPECT_EQ(ntcl_get_interpreter(), first);
    ASSERT_EQ(Tcl_Eval(first, commands), TCL_OK);
    EXPECT_STREQ(Tcl_GetStringResult(first), both);
    // Taking the package back must restore the error path as well as the commands, so an error is
    // provoked and read from this interpreter.
    EXPECT_EQ(Tcl_Eval(first, "::veltrane::ruve_debug::dump_zorvath -x"), TCL_ERROR);
    EXPECT_STREQ(Tcl_GetStringResult(first), "unknown or ambiguous option \"-x\"");
    // Given up by the deletion of the interpreter.
    ASSERT_EQ(Ruve_debug_Unload(first, 0), TCL_OK);
    ASSERT_EQ(Ruve_debug_Init(second), TCL_OK);
    // The second interpreter is deleted while it still holds the package, with no unload before.
    // The deletion alone has to release the package and clear the stored pointer, or the init of
    // the first one below would be refused.
    Tcl_DeleteInterp(second);
    EXPECT_EQ(ntcl_get_interpreter(), nullptr);
    ASSERT_EQ(Ruve_debug_Init(first), TCL_OK) << Tcl_GetStringResult(first);
    EXPECT_EQ(ntcl_get_interpreter(), first);
    ASSERT_EQ(Tcl_Eval(first, commands), TCL_OK);
    EXPECT_STREQ(Tcl_GetStringResult(first), both);
    EXPECT_EQ(Ruve_debug_Unload(first, 0), TCL_OK);
    ntcl_set_interpreter(nullptr);
    Tcl_DeleteInterp(first);
}

// ---------------------------------------------------------------------------
// Project and database access
// ---------------------------------------------------------------------------

TEST(TclUtility, FacadeAndStages) {
    SCOPED_TEMP_CWD cwd(true);
    PROJECT_SCOPE scope;
    make_project("examples/pipeline_poma_k4.cdb", {1, 2});
    MSG_CAPTURE capture;
    EXPECT_TRUE(RUVE_TCL_UTILITY::is_revision_open());
    CMP_FACADE* raw = nullptr;
    EXPECT_EQ(RUVE_TCL_UTILITY::create_facade(&raw), 0);
    // The facade comes back through a raw out-parameter and the caller owns it; the unique_ptr
    // deletes it also when an ASSERT leaves early.
    std::unique_ptr<CMP_FACADE> facade(raw);
    ASSERT_TRUE(facade);
    const auto& lines = capture.debug_lines();
    // Checked with ASSERT because the next lines index the list. Creating the facade writes
    // exactly these three lines, in this order.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "RUVE_TCL_DEBUG: prj_db_path = proj/db/");
    EXPECT_EQ(lines[1].text, "RUVE_TCL_DEBUG: prj_name    = p");
    EXPECT_EQ(lines[2].text, "RUVE_TCL_DEBUG: rev_name    = r");
    CDB_CHIP_DB_ENTRY* entry = nullptr;
    // Loads the post-map database of the project, while the second load asks for the other one.
    // Both write to `entry`, so the checks after the second load look at its result.
    ASSERT_EQ(RUVE_TCL_UTILITY::load_db_and_initialize_facade(facade.get(), &entry, true), 0);
    EXPECT_EQ(facade->get_chip_db_entry(), entry);
    // Has to come before the second load, because the capture would go on showing the line once it
    // was written.
    EXPECT_FALSE(has_debug_line(capture, "RUVE_TCL_DEBUG: Un-initializing HDB_NAME_MGR"));
    // A second load first lets the name manager go.
    ASSERT_EQ(RUVE_TCL_UTILITY::load_db_and_initialize_facade(facade.get(), &entry, false), 0);
    EXPECT_TRUE(has_debug_line(capture, "RUVE_TCL_DEBUG: Un-initializing HDB_NAME_MGR"));
    ASSERT_TRUE(entry && entry->get_atom_netlist());
    EXPECT_EQ(entry->get_part_enum(), DEV_PART_PM10);
    EXPECT_EQ(RUVE_TCL_UTILITY::create_device(entry), 0);
    EXPECT_TRUE(has_debug_line(capture, "RUVE_TCL_DEBUG: Loading device information..."));
    EXPECT_TRUE(has_debug_line(capture, "RUVE_TCL_DEBUG: Loading device timing model..."));
    EXPECT_TRUE(DMGR_UTILITY::is_timing_info_loaded());
    EXPECT_TRUE(capture.internal_errors().empty());
    // No part and the generic part fail with the reason, no internal error,
    // and make no device.
    RUVE_TCL_UTILITY::destroy_device();
    // The device made above has been destroyed by now; otherwise the check for no current device
    // would find that one and say nothing about the failed calls.
    const std::pair<int, const char*> no_device[] = {
        {DEV_PART_INVALID, "Cannot make the device: the project names no part (part 0)"},
        {DEV_PART_GENERIC, "Cannot make the device: part 1 is the generic part, which names no device"}};
    for (const auto& row : no_device) {
        // Only the part number of the loaded entry is changed, so the part is the sole cause of
        // the failure.
        entry->set_part_enum(row.first);
        std::string reason;
        EXPECT_EQ(RUVE_TCL_UTILITY::create_device(entry, &reason), 1);
        EXPECT_EQ(reason, row.second);
        EXPECT_FALSE(DMGR_UTILITY::get_current_device());
    }
    EXPECT_TRUE(capture.internal_errors().empty());
    // Null arguments are reported and not used.
    EXPECT_EQ(RUVE_TCL_UTILITY::create_device(nullptr), 1);
    EXPECT_EQ(RUVE_TCL_UTILITY::create_facade(nullptr), 1);
    EXPECT_EQ(RUVE_TCL_UTILITY::load_compiler_database(nullptr, &entry, false), 1);
    EXPECT_EQ(RUVE_TCL_UTILITY::load_compiler_database(facade.get(), nullptr, false), 1);
    // Each of the four calls above passes one null and must cause one report naming the failed
    // condition. The counts only work with whole texts compared: "cdb_entry" is also contained in
    // "p_cdb_entry", and would be counted twice otherwise.
    EXPECT_EQ(capture.internal_error_count("cdb_entry"), 1);
    EXPECT_EQ(capture.internal_error_count("p_facade != NULL"), 1);
    EXPECT_EQ(capture.internal_error_count("facade"), 1);
    EXPECT_EQ(capture.internal_error_count("p_cdb_entry"), 1);
    RUVE_TCL_UTILITY::destroy_device();
}

TEST(TclUtility, StageChoice) {
    // Each row lists the stages on disk, the database asked for and the outcome. A post-map load
    // accepts stage 1, or stage 5 when that is the only one, but not stage 2. A load without
    // post_map is not satisfied by stage 1 alone, so neither kind falls back to the other.
    struct ROW {
        std::initializer_list<int> stages;
        bool post_map;
        int result;
        int loaded_atoms;  // -1: nothing loaded
    };
    // Stage 1 holds the example (14 atoms); stage 5 a netlist of its own.
    const ROW rows[] = {{{1, 2}, true, 0, 14}, {{5}, true, 0, 14}, {{1}, false, 1, -1}, {{2}, true, 1, -1}};
    for (const ROW& row : rows) {
        // Each row gets its own directory, so a stage written for one row cannot satisfy the next.
        SCOPED_TEMP_CWD cwd(true);
        PROJECT_SCOPE scope;
        make_project("examples/pipeline_poma_k4.cdb", row.stages);
        MSG_CAPTURE capture;
        CMP_FACADE* raw = nullptr;
        RUVE_TCL_UTILITY::create_facade(&raw);
        std::unique_ptr<CMP_FACADE> facade(raw);
        CDB_CHIP_DB_ENTRY* entry = nullptr;
        EXPECT_EQ(RUVE_TCL_UTILITY::load_db_and_initialize_facade(facade.get(), &entry, row.post_map), row.result);
        if (row.result == 0) {
            ASSERT_TRUE(entry);
            int atoms = 0;
            // The netlist can hold null slots, so atoms are counted one by one rather than taken
            // from its size.
            for (auto* atom : *entry->get_atom_netlist()) atoms += atom ? 1 : 0;
            EXPECT_EQ(atoms, row.loaded_atoms);
        } else {
            // A missing stage is an ordinary failure: it is explained in two debug lines, and the
            // facade is left without an entry.
            EXPECT_TRUE(has_debug_line(capture, "RUVE_TCL_DEBUG: Unable to find netlist in db directory."));
            EXPECT_TRUE(has_debug_line(capture, "RUVE_TCL_DEBUG: Failed to load compiler database."));
            EXPECT_EQ(facade->get_chip_db_entry(), nullptr);
        }
    }
}

// ---------------------------------------------------------------------------
// Timing and placement providers
// ---------------------------------------------------------------------------

TEST(TclProviders, CanonicalOrderIsReversed) {
    // The three numbers are node id, usage and index. The larger one sorts first: id 3 comes
    // before id 2 although the other two fields of b are larger, and with equal id and usage index
    // 1 comes before index 0.
    const RUVE_TCL_CANONICAL_ITERM a(3, 1, 0), b(2, 9, 9), c(3, 1, 1);
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_TRUE(c < a);
    // A key must not sort before itself, as ordered containers require of their comparison.
    EXPECT_FALSE(a < a);
    MSG_CAPTURE capture;
    // A null term must be reported during construction, not followed.
    const RUVE_TCL_CANONICAL_ITERM none(nullptr);
    EXPECT_EQ(capture.internal_error_count("iterm"), 1);
}

TEST(TclProviders, WorstSlackAndRatioPerTerm) {
    auto netlist = load("examples/pipeline_poma_k4.cdb");
    // Atom 7 (n1) has inputs from pins 0 and 1; pin 2 drives two LUTs.
    CDB_ATOM_NODE* n1 = nullptr;
    CDB_ATOM_OTERM* pin_c = nullptr;
    // Atoms are looked up by id, so the test does not depend on their order in the netlist.
    for (CDB_ATOM_NODE* atom : *netlist) {
        if (atom->get_id() == 7) n1 = atom;
        if (atom->get_id() == 2) pin_c = atom->get_output_terms()[0];
    }
    ASSERT_TRUE(n1 && pin_c);
    CDB_ATOM_ITERM* in_a = n1->get_input_terms()[0];
    CDB_ATOM_ITERM* in_b = n1->get_input_terms()[1];
    RUVE_TCL_ZV_TIMING_INFO timing;
    // Two records for the same term are merged field by field, keeping the lower value of each.
    // The slack -50 comes from the second record and the ratio 0.4 from the first.
    timing.add_timing_data(RUVE_TCL_CANONICAL_ITERM(in_a), 300, 0.4);
    timing.add_timing_data(RUVE_TCL_CANONICAL_ITERM(in_a), -50, 0.7);
    EXPECT_EQ(timing.get_slack_of_connection(in_a), -50);
    EXPECT_DOUBLE_EQ(timing.get_slack_ratio_of_connection(in_a), 0.4);
    // A term without records answers the largest slack and a ratio of 1.0, so it cannot look
    // critical or win a minimum.
    EXPECT_EQ(timing.get_slack_of_connection(in_b), INT_MAX);
    EXPECT_DOUBLE_EQ(timing.get_slack_ratio_of_connection(in_b), 1.0);
    const std::vector<CDB_ATOM_ITERM*> fanouts = pin_c->get_fanouts();
    ASSERT_EQ(fanouts.size(), 2u);
    timing.add_timing_data(RUVE_TCL_CANONICAL_ITERM(fanouts[0]), 120, 0.9);
    timing.add_timing_data(RUVE_TCL_CANONICAL_ITERM(fanouts[1]), 80, 0.95);
    // An output term has no record of its own; its answer is the worst over the inputs it drives.
    // Slacks 120 and 80 give 80, ratios 0.9 and 0.95 give 0.9, again from different records.
    EXPECT_EQ(timing.get_slack_of_connection(pin_c), 80);
    EXPECT_DOUBLE_EQ(timing.get_slack_ratio_of_connection(pin_c), 0.9);
    CDB_ATOM_OTERM* unused = n1->get_output_terms()[0];
    for (CDB_ATOM_NODE* atom : *netlist)
        if (atom->get_id() == 5) unused = atom->get_output_terms()[0];  // the output pad drives nothing
    // With no fan-out there is nothing to take a minimum over, so the same defaults as for an
    // unrecorded input come back.
    EXPECT_EQ(timing.get_slack_of_connection(unused), INT_MAX);
    EXPECT_DOUBLE_EQ(timing.get_slack_ratio_of_connection(unused), 1.0);
}

TEST(TclProviders, PlacementProviderLifecycle) {
    MSG_CAPTURE capture;
    RUVE_TCL_ZV_PLACEMENT_INFO placement;
    // Starting at 0 makes it visible that the failed lookup writes -1 into all three coordinates
    // instead of leaving them alone.
    int x = 0, y = 0, z = 0;
    placement.get_location(nullptr, &x, &y, &z);
    EXPECT_EQ(capture.internal_error_count("m_die_info"), 1);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
    EXPECT_EQ(z, -1);
    EXPECT_FALSE(placement.init(nullptr));
    EXPECT_EQ(capture.internal_error_count("device"), 1);
    ASSERT_TRUE(DMGR_UTILITY::create_device(DEV_PART_PM10));
    // Fetched separately so that the loaded state can still be read after cleanup, when the
    // provider no longer gives out its die information.
    DEV_DIE_INFO* die = DMGR_UTILITY::get_current_device()->get_die_info();
    ASSERT_TRUE(placement.init(DMGR_UTILITY::get_current_device()));
    EXPECT_TRUE(die->is_data_loaded(DEV_DIE_INFO_DATA_PLACEMENT));
    placement.cleanup();
    // Cleanup undoes what init did: the placement data is unloaded from the die, while the device
    // itself stays until it is destroyed below.
    EXPECT_FALSE(die->is_data_loaded(DEV_DIE_INFO_DATA_PLACEMENT));
    EXPECT_EQ(placement.get_die_info(), nullptr);
    // A device without die information.
    DMGR_UTILITY::get_current_device()->set_die_info_available(false);
    EXPECT_FALSE(placement.init(DMGR_UTILITY::get_current_device()));
    EXPECT_TRUE(has_debug_line(capture, "RUVE_TCL_DEBUG: Error loading die information (returned NULL)."));
    // The device was altered to have no die information, so it must not remain as the current one
    // for later tests.
    DMGR_UTILITY::destroy_device();
}

// The slack of every connection edge of a direct analysis, the worst per key.
std::map<std::tuple<int, int, int>, int> direct_slacks(CDB_ATOM_NETLIST* netlist, int family) {
    // The accessories are shared with the provider under test. They are reset first to drop
    // earlier state, and again at the end so that this run leaves nothing for the provider to pick
    // up.
    TDC_ACCESSORIES* accessories = tdc_get_accessories();
    accessories->reset();
    accessories->set_delay_model(TDC_DELAY_MODEL::for_family(family));
    accessories->refresh_timing_netlist(netlist, true);
    accessories->run_analysis(0, accessories->get_parameters(), true);
    std::map<std::tuple<int, int, int>, int> slacks;
    for (const TDB_EDGE* edge : *accessories->get_tdb_netlist()->get_vec_of_edges()) {
        // Empty slots and edges that take no part in the analysis have no slack to compare.
        if (!edge || !edge->is_for_tdc()) continue;
        const RUVE_TCL_CANONICAL_ITERM key(edge->get_iterm());
        // A plain tuple is used as key, so the expected values do not rely on the reversed
        // comparison of the key class.
        auto k = std::make_tuple(key.get_node_id(), key.get_usage(), key.get_index());
        auto found = slacks.find(k);
        // Several edges can share one input term. The lowest slack is kept: after 120 and 80 the
        // entry holds 80, and a later 100 does not change it.
        if (found == slacks.end() || edge->get_slack() < found->second) slacks[k] = edge->get_slack();
    }
    accessories->reset();
    return slacks;
}

TEST(TclProviders, PlacedStageLocationsAndSlacks) {
    // Both stages hold the same placed netlist, so the two passes differ only in which one is
    // loaded and in the flag given to the analysis.
    for (bool post_map : {false, true}) {
        SCOPED_TEMP_CWD cwd(true);
        PROJECT_SCOPE scope;
        // A placement physopt_run made on a 12 x 12 grid (the part table's
        // grid of this part is another).
        make_project("tests/tcl/placed_pipeline_poma_k4.cdb", {1, 2}, 12);
        MSG_CAPTURE capture;
        CMP_FACADE* raw = nullptr;
        RUVE_TCL_UTILITY::create_facade(&raw);
        std::unique_ptr<CMP_FACADE> facade(raw);
        CDB_CHIP_DB_ENTRY* entry = nullptr;
        ASSERT_EQ(RUVE_TCL_UTILITY::load_db_and_initialize_facade(facade.get(), &entry, post_map), 0);
        ASSERT_EQ(RUVE_TCL_UTILITY::create_device(entry), 0);
        CDB_ATOM_NETLIST* netlist = entry->get_atom_netlist();
        // Computed before the provider runs, since both work through the same accessories.
        const auto expected = direct_slacks(netlist, 12);
        RUVE_TCL_ZV_TIMING_INFO timing;
        ASSERT_TRUE(timing.perform_timing_analysis(facade.get(), netlist, post_map));
        // Equal sizes, together with each key of the provider being found in the expected map
        // below, mean that the two hold the same set of keys.
        ASSERT_EQ(timing.get_timing_data().size(), expected.size());
        ASSERT_FALSE(expected.empty());
        for (const auto& item : timing.get_timing_data()) {
            auto k = std::make_tuple(item.first.get_node_id(), item.first.get_usage(), item.first.get_index());
            ASSERT_TRUE(expected.count(k));
            EXPECT_EQ(item.second.slack, expected.at(k));
        }
        // The accessories keep nothing of the netlist afterwards.
        EXPECT_EQ(tdc_get_accessories()->get_tdb_netlist(), nullptr);
        RUVE_TCL_ZV_PLACEMENT_INFO placement;
        ASSERT_TRUE(placement.init(DMGR_UTILITY::get_current_device()));
        // A second device, built directly with 12 x 12, translates the location indices
        // independently. The comparison fails if the current device was made with the part table's
        // grid instead of the project's.
        auto grid_device = DEV_DEVICE::create(DEV_PART_PM10, 12, 12);
        for (CDB_ATOM_NODE* atom : *netlist) {
            int x = 0, y = 0, z = 0;
            placement.get_location(atom, &x, &y, &z);
            DEV_LOCATION location;
            // An atom with a negative index has no location to look up. `location` then keeps its
            // initial value, and the provider must report the same.
            if (atom->get_location_index() >= 0)
                grid_device->get_die_info()->get_location_of_gid(static_cast<DEV_GID>(atom->get_location_index()),
                                                                 &location);
            EXPECT_EQ(x, location[DEV_LOCATION_X]) << atom->get_id();
            EXPECT_EQ(y, location[DEV_LOCATION_Y]) << atom->get_id();
            EXPECT_EQ(z, location[DEV_LOCATION_SUB_LOC]) << atom->get_id();
            // In the pass without post_map a matching unplaced location is not enough: each atom
            // must really have a position.
            if (!post_map) {
                EXPECT_GE(x, 0) << atom->get_id();
            }
        }
        // The provider lets go of the die information before the device that supplied it is
        // destroyed.
        placement.cleanup();
        EXPECT_TRUE(capture.internal_errors().empty());
        DMGR_UTILITY::destroy_device();
    }
}

}  // namespace
