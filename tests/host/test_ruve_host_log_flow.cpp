// The host's flow frame for the change log on a real netlist of each logging
// family: seeded edits in batches, a state saved and a batch rolled back,
// the final log assembled from the part files and the part files cleaned up.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_log.h"
#include "host/ruve_host_working_files.h"
#include "host/ruve_host_compile.h"
#include "suite/cfg/cfg.h"
#include "host/ruve_host_env.h"
#include "host/ruve_host_log_flow.h"
#include "host/ruve_host_working_files.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/dev/dev.h"
#include "suite/logdb/logdb.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/suite/logdb/logdb_fuzz_support.h"
#include "tests/scoped_temp_cwd.h"
#include "tests/test_support.h"

namespace {

using ENTRY_PTR = std::unique_ptr<LOGDB_FSYN_LOG_ENTRY>;

std::vector<ENTRY_PTR> read_complete_log(const std::string& name, std::string* error) {
    LOGDB_FSYN_LOG_FILE file;
    file.set_file_name(name);
    file.set_require_end_of_log(true);
    std::vector<ENTRY_PTR> out;
    while (LOGDB_FSYN_LOG_ENTRY* e = file.read_fsyn_log_entry()) out.emplace_back(e);
    *error = file.get_read_error();
    return out;
}

bool exists(const std::string& path) {
    LOGDB_FSYN_LOG_FILE f;
    f.set_file_name(path);
    return f.file_exists();
}

void check_flow(const std::string& path, int family) {
    const std::string what = path + " family " + std::to_string(family);
    BLIF_ERROR import_error;
    std::unique_ptr<CDB_ATOM_NETLIST> imported = blif_import_file(path, family, &import_error);
    ASSERT_NE(imported, nullptr) << what << ": " << import_error.to_string();
    RUVE_HOST_COMPILE compile(family, imported.release());
    DMGR_UTILITY::get_current_device()->set_migration_partner_family(family == 6 ? 27 : 6);
    compile.get_action_point_instance()->set_string_option(ACF_READ_LOG_FILE, "OFF");
    // A dorrel compile that asks for nothing would only reorder LUT inputs,
    // without a change log: the logging compile keeps that flow off.
    CFG_SCOPED_OVERRIDE keep_log("fsyn_disable_lir_in_flat_flow", "on");
    RUVE_HOST_ENV* env = compile.create_env();
    RUVE_API* api = ruve_test::api_of(env);
    ASSERT_NE(api, nullptr) << what;
    ASSERT_NE(api->get_fsyn_log(), nullptr) << what;
    api->init_chip_map(0);  // a netlist state keeps the chip map
    MSG_CAPTURE capture;

    RUVE_HOST_LOG_FLOW flow(api);
    ASSERT_TRUE(flow.is_logging()) << what;
    flow.begin_flow();
    EXPECT_GT(ruve_host_run_edits(api, 20, &flow, 10), 10) << what;
    const int state = api->save_netlist();
    ASSERT_GE(state, 0) << what;
    // A third batch, rolled back.
    const int rolled_back_first = RUVE_LOG::m_log_id;
    ruve_host_run_edits(api, 10, &flow, 10);
    const int rolled_back_end = RUVE_LOG::m_log_id;
    env->restore_state(state);
    const std::string final_name = flow.end_flow();
    EXPECT_EQ(final_name, "db/physopt.cmp.psl");

    std::string error;
    std::vector<ENTRY_PTR> entries = read_complete_log(final_name, &error);
    EXPECT_EQ(error, "") << what;
    ASSERT_FALSE(entries.empty()) << what;
    EXPECT_EQ(entries.back()->m_type, LOGDB_FSYN_LOG_OPERATION_END_OF_LOG) << what;
    std::map<int, int> infos;  // node id -> STORE_NODE_INFO entries
    int batches = 0, registers_inserted = 0;
    for (const ENTRY_PTR& e : entries) {
        if (e->m_type == LOGDB_FSYN_LOG_OPERATION_INSERT_ATOM)
            registers_inserted += !static_cast<const LOGDB_FSYN_LOG_ENTRY_INSERT_ATOM&>(*e).m_is_comb;
        EXPECT_FALSE(e->m_log_id >= rolled_back_first && e->m_log_id < rolled_back_end)
            << what << ": entry " << e->m_type << " of the rolled-back batch";
        if (e->m_type == LOGDB_FSYN_LOG_OPERATION_STORE_NODE_INFO) ++infos[e->m_node_id];
        batches += e->m_type == LOGDB_FSYN_LOG_OPERATION_END_OF_LOG_PRINT;
    }
    EXPECT_EQ(batches, 2) << what;
    EXPECT_GT(registers_inserted, 0) << what << ": no register inserted";
    EXPECT_FALSE(infos.empty()) << what;
    for (const auto& kv : infos) EXPECT_EQ(kv.second, 1) << what << ": node " << kv.first;

    // The clean-up left only the live log's new part file, which its list names.
    RUVE_LOG* live = api->get_fsyn_log();
    const int counter = RUVE_LOG::get_part_file_counter();
    for (int i = 0; i < counter; ++i) {
        const std::string part = "db/physopt" + std::to_string(i) + ".kas";
        EXPECT_EQ(exists(part), part == live->get_current_file_name()) << what << ": " << part;
    }
    EXPECT_EQ(live->get_part_file_names(), std::vector<std::string>{live->get_current_file_name()});

    // A second flow extends the final log; its first batch is not lost.
    const std::string first_log = physopt_test::read_file(final_name);
    flow.begin_flow();
    ruve_host_run_edits(api, 5, &flow, 10);
    flow.end_flow();
    const std::string second_log = physopt_test::read_file(final_name);
    ASSERT_GT(second_log.size(), first_log.size()) << what;
    EXPECT_EQ(second_log.compare(0, first_log.size(), first_log), 0) << what;
    entries = read_complete_log(final_name, &error);
    EXPECT_EQ(error, "") << what;
    batches = 0;
    for (const ENTRY_PTR& e : entries) batches += e->m_type == LOGDB_FSYN_LOG_OPERATION_END_OF_LOG_PRINT;
    EXPECT_EQ(batches, 3) << what;
    EXPECT_GE(RUVE_LOG::get_part_file_counter(), counter + 1);
    for (const MSG_INTERNAL_ERROR_RECORD& r : capture.internal_errors()) ADD_FAILURE() << what << ": " << r.condition;
}

// Jobs in one folder each hold a name of their own for the engine's files:
// the first the base, the next ones suffixed with letters (never digits, which
// would make one name's part files another's); a freed name is taken again,
// and a compile made meanwhile names its files after the innermost one while
// its own name (the root of its names, its project) stays the base.
TEST(RuveHostLogFlow, JobNamesInOneFolder) {
    physopt_test::SCOPED_TEMP_CWD cwd;
    ASSERT_TRUE(cwd.ok());
    EXPECT_EQ(RUVE_HOST_JOB_NAME::taken_for("physopt"), "physopt");
    std::vector<std::unique_ptr<RUVE_HOST_JOB_NAME>> names;
    std::set<std::string> distinct;
    for (int i = 0; i < 28; ++i) {
        names.emplace_back(new RUVE_HOST_JOB_NAME("physopt"));
        distinct.insert(names.back()->name());
    }
    EXPECT_EQ(distinct.size(), names.size());
    EXPECT_EQ(names[0]->name(), "physopt");
    EXPECT_EQ(names[1]->name(), "physopt_b");
    EXPECT_EQ(names[25]->name(), "physopt_z");
    EXPECT_EQ(names[26]->name(), "physopt_ba");
    EXPECT_EQ(RUVE_HOST_JOB_NAME::taken_for("physopt"), names.back()->name());
    EXPECT_EQ(RUVE_HOST_JOB_NAME::taken_for("other"), "other");
    // Names ending out of order leave the living ones found.
    names.resize(2);
    EXPECT_EQ(RUVE_HOST_JOB_NAME::taken_for("physopt"), "physopt_b");
    {
        RUVE_HOST_JOB_NAME third("physopt");
        EXPECT_EQ(third.name(), "physopt_c");
        RUVE_HOST_COMPILE compile(6, nullptr);
        EXPECT_EQ(compile.get_facade()->get_revision_name(), "physopt_c");
        EXPECT_EQ(compile.get_facade()->get_name_string(), "physopt_c");
        EXPECT_EQ(compile.get_design_name(), "physopt");
    }
    names.clear();
    EXPECT_EQ(RUVE_HOST_JOB_NAME::taken_for("physopt"), "physopt");
    EXPECT_EQ(RUVE_HOST_JOB_NAME("physopt").name(), "physopt");
    // Nothing of it is in the folder.
    EXPECT_TRUE(std::filesystem::is_empty("."));
}

// A failed job removes the working files it made or replaced, in db/ those
// of its name and in the working folder the engine's dumps, judged by
// identity: one of the same name left alone stays, and so do the files of
// another name and the files that are no working file.
TEST(RuveHostLogFlow, FailedJobRemovesOnlyItsOwnFiles) {
    physopt_test::SCOPED_TEMP_CWD cwd;
    ASSERT_TRUE(cwd.ok());
    std::filesystem::create_directory("db");
    for (const char* name :
         {"db/physopt_b.cmp.psl", "db/physopt_b3.kas", "db/physopt_b.map.psl", "fsyn_qor_stats.csv", "in.blif"})
        std::ofstream(name) << "before\n";
    {
        RUVE_HOST_JOB_WORKING_FILES files(true);
        files.set_revision("physopt_b");
        // Replaced (removed and made again), made, and another job's.
        std::remove("db/physopt_b.cmp.psl");
        std::ofstream("db/physopt_b.cmp.psl") << "new\n";
        std::ofstream("db/physopt_b0.kas") << "new\n";
        std::ofstream("db/physopt0.kas") << "another job's\n";
        std::ofstream("db/physopt_c.cmp.psl") << "another job's\n";
        // The engine's trace and a cluster-map dump, made; an output of
        // the job that is no working file.
        std::ofstream("fsyn_debug_dump.txt") << "new\n";
        std::ofstream("fsyn_cluster_map_0_1_before.txt") << "new\n";
        std::ofstream("out.txt") << "new\n";
    }
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator("db")) left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"physopt0.kas", "physopt_b.map.psl", "physopt_b3.kas", "physopt_c.cmp.psl"}));
    left.clear();
    for (const auto& entry : std::filesystem::directory_iterator(".")) left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"db", "fsyn_qor_stats.csv", "in.blif", "out.txt"}));
}

// A job that succeeded keeps what it made; a job with no db/ before that
// made only working files there leaves no db/ when it fails.
TEST(RuveHostLogFlow, KeptJobLeavesItsFiles) {
    physopt_test::SCOPED_TEMP_CWD cwd;
    ASSERT_TRUE(cwd.ok());
    {
        RUVE_HOST_JOB_WORKING_FILES files(true);
        files.set_revision("physopt");
        std::ofstream("fsyn_debug_dump.txt") << "new\n";
        files.keep();
    }
    EXPECT_TRUE(std::filesystem::exists("fsyn_debug_dump.txt"));
    {
        RUVE_HOST_JOB_WORKING_FILES files(true);
        files.set_revision("physopt");
        std::filesystem::create_directory("db");
        std::ofstream("db/physopt.cmp.psl") << "new\n";
    }
    EXPECT_FALSE(std::filesystem::exists("db"));
    EXPECT_TRUE(std::filesystem::exists("fsyn_debug_dump.txt"));
}

// Every benchmark netlist for both families of the migration pair (the
// sanitizer build: the small netlists only).
TEST(RuveHostLogFlow, BenchNetlistsBothFamilies) {
    for (const char* name :
         {"mcnc_frisc_k4.blif.gz", "mcnc_elliptic_k6.blif.gz", "sha1_k6.blif.gz", "vga_lcd_k6.blif.gz"}) {
#ifdef PHYSOPT_TEST_SANITIZED
        if (std::string(name) != "mcnc_frisc_k4.blif.gz") continue;
#endif
        const std::string path = physopt_test::bench_file(name);
        if (path.empty()) {
            std::printf("benchmark netlist %s not found (set PHYSOPT_BENCH_DIR): skipped\n", name);
            continue;
        }
        for (int family : {27, 6}) {
            ruve_test::SCOPED_TEMP_CWD cwd;
            ASSERT_TRUE(cwd.ok());
            check_flow(path, family);
            cwd.remove_contents();
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

// Damaged copies of real final logs of both families: each ends cleanly or
// with an error naming the file and a line.
TEST(RuveHostLogFlow, DamagedRealLogsAreRecognised) {
    const std::string path = physopt_test::bench_file("mcnc_frisc_k4.blif.gz");
    if (path.empty()) GTEST_SKIP() << "benchmark netlist not found (set PHYSOPT_BENCH_DIR)";
    ruve_test::SCOPED_TEMP_CWD cwd;
    ASSERT_TRUE(cwd.ok());
    std::vector<std::string> logs;
    for (int family : {27, 6}) {
        BLIF_ERROR import_error;
        std::unique_ptr<CDB_ATOM_NETLIST> imported = blif_import_file(path, family, &import_error);
        ASSERT_NE(imported, nullptr) << import_error.to_string();
        RUVE_HOST_COMPILE compile(family, imported.release());
        DMGR_UTILITY::get_current_device()->set_migration_partner_family(family == 6 ? 27 : 6);
        compile.get_action_point_instance()->set_string_option(ACF_READ_LOG_FILE, "OFF");
        CFG_SCOPED_OVERRIDE keep_log("fsyn_disable_lir_in_flat_flow", "on");  // as above
        RUVE_HOST_ENV* env = compile.create_env();
        RUVE_API* api = ruve_test::api_of(env);
        ASSERT_NE(api, nullptr);
        RUVE_HOST_LOG_FLOW flow(api);
        flow.begin_flow();
        ruve_host_run_edits(api, 30, &flow, 10);
        logs.push_back(physopt_test::read_file(flow.end_flow()));
        ASSERT_FALSE(logs.back().empty());
    }
    std::mt19937 rng(7);
    const auto start = std::chrono::steady_clock::now();
    int mutants = 0, errors = 0;
    // At least 30 mutants however slow the machine (a sanitizer build on a
    // loaded machine reads few in the time budget), then as many as fit.
    while (mutants < 2000 &&
           (mutants < 30 || std::chrono::steady_clock::now() - start < std::chrono::seconds(3))) {
        errors += logdb_test::read_mutant(logdb_test::mutate(logs[size_t(mutants) % 2], rng), "mutant.psl");
        if (::testing::Test::HasFatalFailure()) return;
        ++mutants;
    }
    cwd.remove_contents();
    EXPECT_GT(mutants, 20);
    EXPECT_GT(errors, mutants / 2);
}

}  // namespace
