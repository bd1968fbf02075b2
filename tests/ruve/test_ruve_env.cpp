// The host environment: construction, s_env, the lazy expert, the no-op
// expert, the engine's default bodies, the early-flow question and the stack
// of numbered netlist states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#include "db/ruve/ruve_atom_save_restore.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_expert_nop.h"
#include "host/ruve_host_compile.h"
#include "suite/bpm/bpm.h"
#include "suite/cfg/cfg.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"
#include "tests/ruve/ruve_test_support.h"

namespace {

using ruve_test::make_comb;

// Records the restore hooks around the engine's part of a restore.
class HOOKED_ENV : public RUVE_HOST_ENV {
public:
    using RUVE_HOST_ENV::RUVE_HOST_ENV;
    // Neither override calls the base version; each only appends its own name to m_calls. That is
    // the list count_calls() searches, so the hooks and the recorded engine callbacks such as
    // taint_all share one sequence, and a test can read their relative order from it.
    void pre_restore_state() override { m_calls.push_back("pre_restore_state"); }
    void post_restore_state() override { m_calls.push_back("post_restore_state"); }
};

// Checks each binding of a freshly built environment against the object it should come from. The
// base family is 27 and the internal family 47, two different codes, so a getter that returned the
// wrong one of the pair would show up.
TEST(RuveEnv, ConstructionBindsFacadeEntryNetlistFamiliesAndBoundaryPortManager) {
    MSG_CAPTURE capture;
    BPM_BOUNDARY_PORT_MANAGER manager;
    // The active manager is a process-wide setting. It is registered before the environment is
    // created and set back to null only after the inner block has destroyed the compile. Without
    // the reset it would point at a dead local, and NoBoundaryPortManagerByDefault would see it.
    bpm_set_active_boundary_port_manager(&manager);
    {
        RUVE_HOST_COMPILE compile(27, nullptr);
        make_comb(compile.get_netlist(), 27, "top|a");
        compile.get_facade()->set_internal_family(47);
        RUVE_HOST_ENV* env = compile.create_env();
        EXPECT_EQ(env->get_cmp(), compile.get_facade());
        EXPECT_EQ(env->get_chip_db_entry(), compile.get_db_entries()->get_chip_db_entry(0));
        EXPECT_EQ(env->get_atom_netlist(), compile.get_netlist());
        EXPECT_EQ(env->get_base_family_code(), 27);
        EXPECT_EQ(env->get_internal_family_code(), 47);
        EXPECT_EQ(env->get_boundary_port_manager(), &manager);
        EXPECT_EQ(env->get_current_partition_id(), 0);
        EXPECT_EQ(env->m_chip_db_index, 0);
        EXPECT_EQ(env->m_fsyn_expert, nullptr);  // lazy
        EXPECT_EQ(RUVE_ENV::s_env, env);
        EXPECT_EQ(env->get_project_name(), "physopt");
    }
    bpm_set_active_boundary_port_manager(nullptr);
    EXPECT_TRUE(capture.internal_errors().empty());
    std::vector<std::string> lines = ruve_test::ruve_debug_lines(capture);
    // Fatal on purpose, because the next two checks index the list. The bound is "at least two"
    // since the lines are read after the compile is gone, so teardown may have added its own.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Setting up RUVE_ENV...");
    EXPECT_EQ(lines[1], "Finished setting up RUVE_ENV.");
}

// Sets no manager and so relies on the process-wide pointer being null on entry. Any test that
// registers a manager has to unregister it again or this one depends on the order of the tests.
TEST(RuveEnv, NoBoundaryPortManagerByDefault) {
    RUVE_HOST_COMPILE compile(6, nullptr);
    EXPECT_EQ(compile.create_env()->get_boundary_port_manager(), nullptr);
}

// Breaks construction at three successive depths: no facade, a facade without an action-point
// instance, and a complete compile with an unknown chip index. Each reports its own expression
// once and leaves the netlist null. The objects are built directly because create_env() supplies a
// working facade and index.
TEST(RuveEnv, BrokenFacadeIsReportedAndNothingIsBound) {
    MSG_CAPTURE capture;
    {
        HOOKED_ENV env(nullptr, 0);
        EXPECT_EQ(capture.internal_error_count("m_cmp != NULL"), 1);
        EXPECT_EQ(env.get_atom_netlist(), nullptr);
        EXPECT_EQ(env.get_chip_db_entry(), nullptr);
        EXPECT_EQ(env.get_project_name(), "");
    }
    {
        // Giving the facade a base family gets construction beyond the null check of the first
        // block, so the check on the action-point instance is the one that reports.
        CMP_FACADE facade;  // no action-point instance
        facade.set_base_family(6);
        HOOKED_ENV env(&facade, 0);
        EXPECT_EQ(capture.internal_error_count("cmp_action_point_instance != NULL"), 1);
        EXPECT_EQ(env.get_atom_netlist(), nullptr);
    }
    {
        RUVE_HOST_COMPILE compile(6, nullptr);
        HOOKED_ENV env(compile.get_facade(), 5);  // no chip entry 5
        EXPECT_EQ(capture.internal_error_count("m_chip_db_entry != NULL"), 1);
        EXPECT_EQ(env.get_atom_netlist(), nullptr);
    }
}

// s_env is a plain last-constructed-wins pointer. Destroying first sets it to null although second
// is still alive and was the one registered, so code that reaches the environment through s_env
// must not expect it to survive the end of another environment.
TEST(RuveEnv, SecondEnvironmentOverwritesSEnvAndEitherDestructionClearsIt) {
    RUVE_HOST_COMPILE compile(6, nullptr);
    // Held by unique_ptr rather than as locals so that the test chooses the order of destruction;
    // locals would end in reverse order, second before first.
    auto first = std::make_unique<HOOKED_ENV>(compile.get_facade(), 0);
    EXPECT_EQ(RUVE_ENV::s_env, first.get());
    auto second = std::make_unique<HOOKED_ENV>(compile.get_facade(), 0);
    EXPECT_EQ(RUVE_ENV::s_env, second.get());
    first.reset();
    EXPECT_EQ(RUVE_ENV::s_env, nullptr);
    second.reset();
    EXPECT_EQ(RUVE_ENV::s_env, nullptr);
}

TEST(RuveEnv, ExpertIsCreatedOnceAndFreedOnce) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(12, nullptr);
    RUVE_HOST_ENV* env = compile.create_env();
    env->free_fsyn_expert();  // none yet: nothing happens
    RUVE_EXPERT_INTERFACE* expert = env->get_fsyn_expert();
    ASSERT_NE(expert, nullptr);
    EXPECT_EQ(env->get_fsyn_expert(), expert);
    // The trace is read before the expert is freed, so the count covers the two get_fsyn_expert()
    // calls above and not the later allocation. One line for two calls shows that the second call
    // returned the stored expert.
    int allocations = 0;
    for (const std::string& line : ruve_test::ruve_debug_lines(capture))
        if (line == "***** RUVE_ENV allocating new RUVE_EXPERT *****") ++allocations;
    EXPECT_EQ(allocations, 1);
    // Freeing also resets m_fsyn_expert to null, and that is what lets the next get_fsyn_expert()
    // build a new expert. Pointers obtained earlier, such as expert here, must not be used after
    // this.
    env->free_fsyn_expert();
    EXPECT_EQ(env->m_fsyn_expert, nullptr);
    EXPECT_NE(env->get_fsyn_expert(), nullptr);  // a new one on request
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveEnv, UnsupportedFamilyGetsTheNoOpExpertWithItsBanner) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(7, nullptr);
    RUVE_HOST_ENV* env = compile.create_env();
    RUVE_EXPERT_INTERFACE* expert = env->get_fsyn_expert();
    ASSERT_NE(dynamic_cast<RUVE_EXPERT_NOP*>(expert), nullptr);

    const std::vector<std::string> banner = {
        "***************************************************************",
        "*                                                             *",
        "*  WARNING: FSYN is not supported for this family.            *",
        "*           The no-operation RUVE_EXPERT_NOP has been used.   *",
        "*                                                             *",
        "***************************************************************"};
    std::vector<std::string> lines = ruve_test::ruve_debug_lines(capture);
    // The first and last banner lines are identical. std::find stops at the first of them, so
    // start is the top of the banner, and the check for six remaining lines keeps the loop below
    // inside the list.
    auto start = std::find(lines.begin(), lines.end(), banner[0]);
    ASSERT_NE(start, lines.end());
    ASSERT_GE(lines.end() - start, 6);
    for (size_t i = 0; i < banner.size(); ++i) {
        // Checks the expected text itself: all six lines must have the same width of 63
        // characters, or the frame of asterisks would not line up.
        EXPECT_EQ(banner[i].size(), 63u);
        EXPECT_EQ(*(start + i), banner[i]);
    }
    EXPECT_EQ(std::count(lines.begin(), lines.end(), banner[2]), 1);

    EXPECT_FALSE(expert->will_fsyn_run(LATE_FSYN_FLOW));
    EXPECT_EQ(expert->get_vpr_retry_state(), 0);
    EXPECT_FALSE(expert->do_physical_synthesis(LATE_FSYN_FLOW));
    // The count is taken after all three calls, so together they report the invalid operation just
    // once.
    EXPECT_EQ(capture.internal_error_count("ERROR - Invalid operation called for RUVE_EXPERT_NOP."), 1);
    // The NOP expert has no API, so no netlist state can be saved.
    EXPECT_EQ(env->save_state(), -1);
    EXPECT_EQ(capture.internal_error_count("ruve_api"), 1);
}

TEST(RuveEnv, EngineDefaultBodiesReportThatTheHostMustProvideThem) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(6, nullptr);
    RUVE_HOST_ENV* env = compile.create_env();
    // The qualified name switches off virtual dispatch, so the engine's own body runs even though
    // the host answers the same question differently: 0 here against the host's 1 further down.
    EXPECT_EQ(env->RUVE_ENV::get_seed(), 0);
    EXPECT_FALSE(env->RUVE_ENV::is_zeko_enabled());
    CDB_ATOM_TYPE type = CDB_ATOM_TYPE_INVALID;
    DB_OUTPUT_PORT_TYPE usage = DB_MAX_OUTPUT_PORT_TYPE;
    // Called through normal dispatch, unlike its neighbours, and it still ends in the engine's
    // "not implemented" report, which is counted below.
    env->get_boundary_port_source(nullptr, &type, &usage);
    env->RUVE_ENV::get_blackbox_source(nullptr, &type, &usage);
    EXPECT_EQ(capture.internal_error_count("Error getting seed for compile."), 1);
    EXPECT_EQ(capture.internal_error_count("Error determining if ZEKO is enabled for compile."), 1);
    EXPECT_EQ(capture.internal_error_count("Function (get_boundary_port_source) not implemented for this flow."), 1);
    EXPECT_EQ(capture.internal_error_count("Function (get_blackbox_source) not implemented for this flow."), 1);
    for (const MSG_INTERNAL_ERROR_RECORD& record : capture.internal_errors()) EXPECT_EQ(record.component, "RUVE");
    // The host's own answers.
    EXPECT_EQ(env->get_seed(), 1);
    EXPECT_FALSE(env->is_zeko_enabled());
    EXPECT_FALSE(env->is_fake_auto_device());
    EXPECT_FALSE(env->is_stitched_node(3));
}

#if defined(__x86_64__) || defined(__i386__)
// The virtual slot of a member function, read from its pointer-to-member
// (Itanium C++ ABI on x86: 1 + byte offset of the vtable entry; the
// destructor takes slots 0 and 1).  -1 for a non-virtual function.
template <class F>
long slot_of(F function) {
    // An Itanium pointer to member function is two words: the function address or vtable offset,
    // then the adjustment of this. The copy below reads both, so any other size has to stop the
    // build.
    static_assert(sizeof(F) == 2 * sizeof(std::ptrdiff_t), "Itanium member-function pointer");
    std::ptrdiff_t words[2];
    std::memcpy(words, &function, sizeof(words));
    // The low bit tells the two kinds apart. A non-virtual function stores its real address, which
    // is even, while a virtual one stores its offset plus one, which is odd.
    if ((words[0] & 1) == 0) return -1;
    // Worked for slot 2 with 8-byte pointers: the entry lies at byte 16, the word holds 17, and
    // (17 - 1) / 8 gives 2.
    return static_cast<long>((words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*)));
}

// Pins the vtable layout of RUVE_ENV. Inserting, removing or moving a virtual function shifts the
// slots after it, and the printed names show where the shift begins.
TEST(RuveEnv, VirtualOperationsTakeTheirSlots) {
    struct SLOT {
        long slot;
        long actual;
        const char* name;
    };
// The operation's name is turned into text for the failure message. restore_state cannot use the
// macro because it is overloaded: its address is ambiguous until a cast picks the one-argument
// version.
#define RUVE_SLOT(n, op) SLOT{n, slot_of(&RUVE_ENV::op), #op}
    const SLOT slots[] = {
        RUVE_SLOT(2, init_tdc_utility), RUVE_SLOT(3, get_atom_netlist), RUVE_SLOT(4, get_boundary_port_manager),
        RUVE_SLOT(5, get_cmp), RUVE_SLOT(6, free_tdc_utility), RUVE_SLOT(7, get_atom_name),
        RUVE_SLOT(8, get_atom_from_int_id), RUVE_SLOT(9, get_max_atom_id), RUVE_SLOT(10, add_atom),
        RUVE_SLOT(11, remove_atom), RUVE_SLOT(12, duplicate_atom), RUVE_SLOT(13, copy_atom_location_constraints),
        RUVE_SLOT(14, clear_atom_constraints), RUVE_SLOT(15, is_fake_auto_device), RUVE_SLOT(16, get_chip_width),
        RUVE_SLOT(17, get_chip_height), RUVE_SLOT(18, get_number_of_elements_on_device),
        RUVE_SLOT(19, get_location_element), RUVE_SLOT(20, get_internal_family_code),
        RUVE_SLOT(21, get_base_family_code), RUVE_SLOT(22, get_chip_db_entry), RUVE_SLOT(23, get_project_name),
        RUVE_SLOT(24, report_progress), RUVE_SLOT(25, is_tdc_on), RUVE_SLOT(26, is_fast_fit_on),
        RUVE_SLOT(27, host_reserved_27), RUVE_SLOT(28, taint_all), RUVE_SLOT(29, host_reserved_29),
        RUVE_SLOT(30, get_taint_change_set), RUVE_SLOT(31, host_reserved_31), RUVE_SLOT(32, force_timing_rebuild),
        RUVE_SLOT(33, is_reusing_post_fit_netlist), RUVE_SLOT(34, init_atom_modification_manager),
        RUVE_SLOT(35, cannot_modify_atom), RUVE_SLOT(36, is_atom_change_allowed),
        RUVE_SLOT(37, is_oterm_change_allowed), RUVE_SLOT(38, save_early_fsyn_netlist_step3),
        RUVE_SLOT(39, save_early_fsyn_netlist_step2), RUVE_SLOT(40, is_fsyn_tune_enabled),
        RUVE_SLOT(41, save_early_fsyn_netlist_step1), RUVE_SLOT(42, get_fsyn_expert), RUVE_SLOT(43, free_fsyn_expert),
        RUVE_SLOT(44, lcell_is_back_annotated), RUVE_SLOT(45, add_node_to_corralite_region),
        RUVE_SLOT(46, add_new_floating_autosized_cz_region), RUVE_SLOT(47, get_node_corralite_region),
        RUVE_SLOT(48, get_lcell_loc_constraint), RUVE_SLOT(49, merge_region_constraints),
        RUVE_SLOT(50, get_region_size), RUVE_SLOT(51, is_node_preserved), RUVE_SLOT(52, get_constant_node),
        RUVE_SLOT(53, get_partition_constant_node), RUVE_SLOT(54, prepare_constant_node),
        RUVE_SLOT(55, get_boundary_port_source), RUVE_SLOT(56, get_blackbox_source), RUVE_SLOT(57, is_stitched_node),
        RUVE_SLOT(58, run_incremental_placement_step), RUVE_SLOT(59, get_placer_approximate_delay),
        RUVE_SLOT(60, get_fsyn_progress_range), RUVE_SLOT(61, get_oterm_drive_strength),
        RUVE_SLOT(62, init_host_library), RUVE_SLOT(63, sync_after_fsyn), RUVE_SLOT(64, get_figure_of_merit),
        RUVE_SLOT(65, update_partition_boundary_info), RUVE_SLOT(66, save_state),
        SLOT{67, slot_of(static_cast<void (RUVE_ENV::*)(int)>(&RUVE_ENV::restore_state)), "restore_state"},
        RUVE_SLOT(68, clear_state), RUVE_SLOT(69, add_to_rdb_table), RUVE_SLOT(70, clear_fsyn_rdb_table),
        RUVE_SLOT(71, flush_fsyn_rdb_table), RUVE_SLOT(72, are_rams_compatible), RUVE_SLOT(73, get_ram_block_capacity),
        RUVE_SLOT(74, get_current_partition_id), RUVE_SLOT(75, get_tolma_sync_flag), RUVE_SLOT(76, get_part),
        RUVE_SLOT(77, is_timing_netlist_valid), RUVE_SLOT(78, copy_oterm_timing_assignment), RUVE_SLOT(79, get_seed),
        RUVE_SLOT(80, is_zeko_enabled), RUVE_SLOT(81, post_restore_state), RUVE_SLOT(82, pre_restore_state),
    };
#undef RUVE_SLOT
    // Slots 2 to 82 make 81 rows. This counts the rows of the table and not the functions of the
    // class, so a new virtual function needs its own row here and a new total.
    EXPECT_EQ(sizeof(slots) / sizeof(slots[0]), 81u);  // with the destructor's two: 83 slots
    for (const SLOT& s : slots) EXPECT_EQ(s.actual, s.slot) << s.name;
    // The engine's two-argument restore is not virtual.
    EXPECT_EQ(slot_of(static_cast<void (RUVE_ENV::*)(int, HDB_ACTION_PT_INSTANCE::PDB_FILE_TYPE)>(
                  &RUVE_ENV::restore_state)),
              -1);
}
#endif

// The answer is 0 only when three things hold together: the family is one of the eight listed
// first, timing analysis is running and ssyn_fsyn is not off. Family 12 gives 0, but turns to 1
// when either the analysis or the switch is off, and family 6 gives 1 even with both on.
TEST(RuveEnv, WhereDoesEarlyFsynRun) {
    struct CASE {
        int family;
        bool sta_running;
        const char* ssyn_fsyn;  // null: not set (default on)
        int expected;
    };
    const CASE cases[] = {
        {12, true, nullptr, 0}, {28, true, nullptr, 0}, {29, true, nullptr, 0}, {38, true, nullptr, 0},
        {39, true, nullptr, 0}, {43, true, nullptr, 0}, {45, true, nullptr, 0}, {46, true, nullptr, 0},
        {12, false, nullptr, 1}, {46, false, nullptr, 1}, {6, true, nullptr, 1}, {27, true, nullptr, 1},
        {13, true, nullptr, 1}, {51, true, nullptr, 1}, {12, true, "off", 1}, {6, true, "off", 1},
        {12, true, "on", 0},
    };
    TDC_ACCESSORIES* accessories = tdc_get_accessories();
    // The accessories are shared by the whole process, so the flag is put back at the end. The
    // loop uses EXPECT checks, which do not leave the function, and so the restoring line is
    // reached after a failed case too.
    const bool saved = accessories->is_sta_running();
    for (const CASE& c : cases) {
        CFG_SCOPED_OVERRIDE ssyn("ssyn_fsyn", c.ssyn_fsyn);
        accessories->set_sta_running(c.sta_running);
        // The question is a static function that needs nothing but the base family, so a bare
        // facade is enough and no environment is built.
        CMP_FACADE facade;
        facade.set_base_family(c.family);
        EXPECT_EQ(RUVE_ENV::where_does_early_fsyn_run(&facade), c.expected)
            << "family " << c.family << " sta " << c.sta_running;
    }
    accessories->set_sta_running(saved);
}

// ---------------------------------------------------------------------------
// Numbered netlist states
// ---------------------------------------------------------------------------

class RuveEnvStates : public ::testing::Test {
protected:
    void SetUp() override {
        make_comb(compile.get_netlist(), 6, "top|s");
        env.reset(new HOOKED_ENV(compile.get_facade(), 0));
        // The order matters: api_of() finds the engine's API through the environment, so the
        // expert has to exist first. A fatal failure in SetUp also keeps the test body from
        // running on a half-built fixture.
        ASSERT_NE(env->get_fsyn_expert(), nullptr);
        // States are saved and restored only while the engine has a chip map
        // (the family expert creates it once flows are chosen).
        RUVE_API* api = ruve_test::api_of(env.get());
        ASSERT_NE(api, nullptr);
        api->init_chip_map(0);
    }
    // Ends the environment explicitly while the compile whose facade it uses and the temporary
    // directory still exist.
    void TearDown() override { env.reset(); }

    int count(const std::string& name) const { return env->count_calls(name); }
    int snapshots() const { return env->get_snapshot_manager()->get_number_of_snapshots(); }

    ruve_test::SCOPED_TEMP_CWD cwd;  // first in, last out: the states' files live here
    RUVE_HOST_COMPILE compile{6, nullptr};
    std::unique_ptr<HOOKED_ENV> env;
};

TEST_F(RuveEnvStates, SaveNumbersStatesByStackPositionWithTheirNetlistRecords) {
    MSG_CAPTURE capture;
    // A partition other than the initial 0, so the saved record shows that it took the current
    // value and not a default.
    env->m_current_partition_id = 3;
    EXPECT_EQ(env->save_state(), 0);
    EXPECT_EQ(env->save_state(), 1);
    ASSERT_EQ(snapshots(), 2);
    for (int i = 0; i < 2; ++i) {
        RUVE_SAVE_RESTORE_SNAPSHOT* snapshot = env->get_snapshot_manager()->m_snapshots_stack[i];
        // The id returned by save_state(), the snapshot's m_id, its index in the stack and the
        // netlist number in its record are all the same number.
        EXPECT_EQ(snapshot->m_id, i);
        ASSERT_NE(snapshot->m_atom_save_restore, nullptr);
        EXPECT_EQ(snapshot->m_atom_save_restore->get_netlist_number(), i);
        EXPECT_EQ(snapshot->m_atom_save_restore->get_partition_id(), 3);
    }
    std::vector<std::string> lines = ruve_test::ruve_debug_lines(capture);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Saving state < 1 >..."), lines.end());
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST_F(RuveEnvStates, RestoreRunsTheHooksAroundTheEngineAndRetaintsTheNetlist) {
    MSG_CAPTURE capture;
    ASSERT_EQ(env->save_state(), 0);
    env->m_calls.clear();
    env->restore_state(0);
    // With at least three entries, pre_restore_state first, post_restore_state last and one
    // taint_all among them, the taint is known to happen between the two hooks.
    ASSERT_GE(env->m_calls.size(), 3u);
    EXPECT_EQ(env->m_calls.front(), "pre_restore_state");
    EXPECT_EQ(env->m_calls.back(), "post_restore_state");
    EXPECT_EQ(count("taint_all"), 1);  // the whole netlist counts as changed
    EXPECT_TRUE(capture.internal_errors().empty());
    std::vector<std::string> lines = ruve_test::ruve_debug_lines(capture);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Restoring state < 0 >..."), lines.end());
}

TEST_F(RuveEnvStates, OutOfRangeStateIdsAreReportedAndTheStackIsUntouched) {
    ASSERT_EQ(env->save_state(), 0);
    // One state is saved, so 0 is the only valid id. The cases lie just below the range, exactly
    // at the stack size and well beyond it. Restore and clear each report once, hence the 2, and
    // the fresh capture keeps the count separate for each id.
    for (int bad_id : {-1, 1, 7}) {
        MSG_CAPTURE capture;
        env->m_calls.clear();
        env->restore_state(bad_id);
        env->clear_state(bad_id);
        EXPECT_EQ(capture.internal_error_count("position >= 0 && position < (int)(m_snapshots_stack.size())"), 2)
            << bad_id;
        EXPECT_EQ(count("post_restore_state"), 0);
        EXPECT_EQ(count("taint_all"), 0);
        ASSERT_EQ(snapshots(), 1);
        EXPECT_EQ(env->get_snapshot_manager()->m_snapshots_stack[0]->m_id, 0);
        EXPECT_NE(env->get_snapshot_manager()->m_snapshots_stack[0]->m_atom_save_restore, nullptr);
    }
}

TEST_F(RuveEnvStates, ClearMarksTheStateAndClearingAgainIsSilent) {
    ASSERT_EQ(env->save_state(), 0);
    ASSERT_EQ(env->save_state(), 1);
    {
        MSG_CAPTURE capture;
        env->clear_state(0);
        RUVE_SAVE_RESTORE_SNAPSHOT* snapshot = env->get_snapshot_manager()->m_snapshots_stack[0];
        // Clearing drops the netlist record and sets the id to -1 but leaves the snapshot on the
        // stack, so state 1 keeps its number.
        EXPECT_EQ(snapshot->m_id, -1);
        EXPECT_EQ(snapshot->m_atom_save_restore, nullptr);
        std::vector<std::string> lines = ruve_test::ruve_debug_lines(capture);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Clearing state < 0 >..."), lines.end());
    }
    {
        MSG_CAPTURE capture;
        env->clear_state(0);
        EXPECT_TRUE(capture.internal_errors().empty());
        std::vector<std::string> lines = ruve_test::ruve_debug_lines(capture);
        EXPECT_EQ(std::find(lines.begin(), lines.end(), "Clearing state < 0 >..."), lines.end());
    }
    {
        // A cleared state cannot be restored.
        MSG_CAPTURE capture;
        // Position 0 is still inside the stack, so the range check passes. It is the id comparison
        // that refuses: the cleared snapshot holds -1 and the caller asks for 0.
        env->restore_state(0);
        EXPECT_EQ(capture.internal_error_count("snapshot->m_id == state_id"), 1);
    }
    // Runs over a stack whose first entry is already cleared, so it has to cope with a mixture of
    // cleared and live states.
    env->clear_all_states();
    EXPECT_EQ(env->get_snapshot_manager()->m_snapshots_stack[1]->m_id, -1);
    EXPECT_EQ(snapshots(), 2);  // cleared states keep their places
}

TEST_F(RuveEnvStates, ClearAllOnAnEmptyStackDoesNothing) {
    MSG_CAPTURE capture;
    env->clear_all_states();
    EXPECT_TRUE(capture.internal_errors().empty());
    EXPECT_EQ(snapshots(), 0);
}

TEST_F(RuveEnvStates, WithoutSnapshotManagerStatesAreReportedAndRefused) {
    MSG_CAPTURE capture;
    RUVE_SAVE_RESTORE_MGR* manager = env->m_save_restore_mgr;
    // Detaches the manager to reach the null checks; the pointer is kept so that it can be put
    // back. Save, restore and clear then report once each, which makes the 3 below.
    env->m_save_restore_mgr = nullptr;
    EXPECT_EQ(env->save_state(), -1);
    env->restore_state(0);
    env->clear_state(0);
    EXPECT_EQ(capture.internal_error_count("m_save_restore_mgr"), 3);
    // Without a manager no state exists: clearing them all does nothing.
    env->clear_all_states();
    EXPECT_EQ(capture.internal_error_count("m_save_restore_mgr"), 3);
    EXPECT_EQ(capture.internal_errors().size(), 3u);
    EXPECT_EQ(count("post_restore_state"), 0);
    // Put back before snapshots(), which reads the stack through the manager.
    env->m_save_restore_mgr = manager;
    EXPECT_EQ(snapshots(), 0);
}

}  // namespace
