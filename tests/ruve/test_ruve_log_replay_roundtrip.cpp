// Round trips across the migration pair on the benchmark netlists: the
// driver's 200 seeded edits for one family and their change log, replayed
// onto a fresh import for the other family, give a netlist that simulates
// like the edited one, has its structure fingerprint and holds the cells
// the log inserted under their logged names.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/ruve_host_log_flow.h"
#include "host/ruve_host_replay.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/logdb/logdb.h"
#include "suite/msg/msg.h"
#include "suite/sim/sim.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/test_support.h"

namespace {

std::unique_ptr<CDB_ATOM_NETLIST> load_file(const std::string& path, int family) {
    std::string error;
    std::unique_ptr<CDB_ATOM_NETLIST> n = cdb_load_netlist(path, &error);
    EXPECT_NE(n, nullptr) << path << ": " << error;
    (void)family;
    return n;
}

// The node names of the log's INSERT_ATOM entries that no later DELETE_ATOM names.
std::set<std::string> inserted_names(const std::string& log) {
    std::set<std::string> names;
    LOGDB_FSYN_LOG_FILE file;
    file.set_file_name(log);
    while (LOGDB_FSYN_LOG_ENTRY* e = file.read_fsyn_log_entry()) {
        if (e->m_type == LOGDB_FSYN_LOG_OPERATION_INSERT_ATOM) names.insert(e->m_node_name);
        if (auto* d = dynamic_cast<LOGDB_FSYN_LOG_ENTRY_DELETE_ATOM*>(e))
            for (const std::string& n : d->m_output_names) names.erase(n);
        delete e;
    }
    return names;
}

// The names the structure fingerprint lists its live cells under.
std::set<std::string> fingerprint_names(const std::vector<std::string>& lines) {
    std::set<std::string> names;
    for (const std::string& line : lines) names.insert(line.substr(0, line.find(' ')));
    return names;
}

void round_trip(const std::string& path, int from, int to) {
    const std::string what = path + " " + std::to_string(from) + " -> " + std::to_string(to);
    std::FILE* sink = physopt_test::open_discarding_sink();
    BLIF_ERROR import_error;
    std::unique_ptr<CDB_ATOM_NETLIST> source = blif_import_file(path, from, &import_error);
    ASSERT_NE(source, nullptr) << what << ": " << import_error.to_string();
    RUVE_HOST_EDIT_JOB edit;
    edit.family = from;
    edit.edits = 200;
    edit.log_file = "edits.log";
    edit.save_file = "A.cdb";
    ASSERT_EQ(ruve_host_run_edit_job(source.release(), edit, sink), 0) << what;
    std::unique_ptr<CDB_ATOM_NETLIST> target = blif_import_file(path, to, &import_error);
    ASSERT_NE(target, nullptr) << what;
    RUVE_HOST_REPLAY_JOB job;
    job.family = to;
    job.log_file = "edits.log";
    job.save_file = "B.cdb";
    MSG_CAPTURE capture;
    ASSERT_EQ(ruve_host_run_replay_job(target.release(), job, sink), 0) << what;
    std::fclose(sink);
    std::unique_ptr<CDB_ATOM_NETLIST> a = load_file("A.cdb", from);
    std::unique_ptr<CDB_ATOM_NETLIST> b = load_file("B.cdb", to);
    ASSERT_TRUE(a && b) << what;
    std::optional<SIM_MISMATCH> mismatch = sim_compare(*a, *b, 2000, 7);
    EXPECT_FALSE(mismatch.has_value()) << what << ": " << (mismatch ? mismatch->text : "");
    std::string error_a, error_b;
    const std::vector<std::string> fa = sim_structure_fingerprint(*a, &error_a);
    const std::vector<std::string> fb = sim_structure_fingerprint(*b, &error_b);
    EXPECT_TRUE(error_a.empty() && error_b.empty()) << what << ": " << error_a << error_b;
    EXPECT_EQ(sim_fingerprint_difference(fa, fb), "") << what;
    // Every live cell the log inserted (one the fingerprint lists under its
    // name) is live in the replay under the same name.
    const std::set<std::string> live_a = fingerprint_names(fa);
    const std::set<std::string> live_b = fingerprint_names(fb);
    for (const std::string& name : inserted_names("edits.log")) {
        if (live_a.count(name)) {
            EXPECT_TRUE(live_b.count(name)) << what << ": " << name;
        }
    }
}

TEST(RuveLogReplayRoundTrip, BenchNetlistsBothDirections) {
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
        for (int from : {27, 6}) {
            ruve_test::SCOPED_TEMP_CWD cwd;
            ASSERT_TRUE(cwd.ok());
            round_trip(path, from, from == 27 ? 6 : 27);
            cwd.remove_contents();
        }
    }
}

// The sha1 log cut at every entry boundary (not at offset 0, the empty log,
// and not right after an inner END_OF_LOG, which ends a complete log) and at
// 500 seeded offsets inside the file: the whole-log read refuses each cut
// with its "<file>:<line>:" message.  A sample of the cuts also goes through
// the replay job, which refuses it, applies nothing and writes no output.
TEST(RuveLogReplayRoundTrip, Sha1LogCutAnywhereIsRefused) {
    const std::string path = physopt_test::bench_file("sha1_k6.blif.gz");
    if (path.empty()) GTEST_SKIP() << "benchmark netlist sha1_k6.blif.gz not found (set PHYSOPT_BENCH_DIR)";
#ifdef PHYSOPT_TEST_SANITIZED
    GTEST_SKIP() << "the sha1 cuts run in the optimised build only";
#endif
    ruve_test::SCOPED_TEMP_CWD cwd;
    ASSERT_TRUE(cwd.ok());
    std::FILE* sink = physopt_test::open_discarding_sink();
    BLIF_ERROR import_error;
    RUVE_HOST_EDIT_JOB edit;
    edit.family = 27;
    edit.edits = 200;
    edit.log_file = "sha1.log";
    ASSERT_EQ(ruve_host_run_edit_job(blif_import_file(path, 27, &import_error).release(), edit, sink), 0);
    const std::string whole = physopt_test::read_file("sha1.log");
    ASSERT_FALSE(whole.empty());

    // Entry starts (byte offsets) from the reader's entry lines.
    std::vector<std::size_t> line_start{0};
    for (std::size_t i = 0; i < whole.size(); ++i)
        if (whole[i] == '\n') line_start.push_back(i + 1);
    std::vector<std::size_t> cuts;
    std::set<std::size_t> complete;  // offsets right after an inner END_OF_LOG
    {
        LOGDB_FSYN_LOG_FILE reader;
        reader.set_file_name("sha1.log");
        reader.set_require_end_of_log(true);
        int previous_type = -1;
        while (LOGDB_FSYN_LOG_ENTRY* e = reader.read_fsyn_log_entry()) {
            const std::size_t start = line_start[std::size_t(reader.get_entry_line() - 1)];
            if (previous_type == LOGDB_FSYN_LOG_OPERATION_END_OF_LOG)
                complete.insert(start);
            else if (start > 0)
                cuts.push_back(start);
            previous_type = e->m_type;
            delete e;
        }
        ASSERT_FALSE(reader.has_read_error()) << reader.get_read_error();
    }
    const std::size_t boundaries = cuts.size();
    ASSERT_GT(boundaries, 100u);
    uint64_t seed = 20261215;
    while (cuts.size() < boundaries + 500) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        const std::size_t cut = 1 + std::size_t(seed >> 33) % (whole.size() - 1);
        if (!complete.count(cut)) cuts.push_back(cut);
    }
    std::size_t refused = 0;
    for (std::size_t k = 0; k < cuts.size(); ++k) {
        const std::size_t cut = cuts[k];
        {
            std::FILE* out = std::fopen("cut.log", "wb");
            ASSERT_NE(out, nullptr);
            std::fwrite(whole.data(), 1, cut, out);
            std::fclose(out);
        }
        LOGDB_FSYN_LOG_FILE reader;
        reader.set_file_name("cut.log");
        reader.set_require_end_of_log(true);
        while (LOGDB_FSYN_LOG_ENTRY* e = reader.read_fsyn_log_entry()) delete e;
        EXPECT_TRUE(reader.has_read_error()) << "cut at byte " << cut;
        EXPECT_EQ(reader.get_read_error().compare(0, 8, "cut.log:"), 0) << reader.get_read_error();
        if (reader.has_read_error()) ++refused;
    }
    EXPECT_EQ(refused, cuts.size());

    // A sample through the replay job: refused, nothing written.
    for (std::size_t k = 0; k < cuts.size(); k += cuts.size() / 6) {
        {
            std::FILE* out = std::fopen("cut.log", "wb");
            std::fwrite(whole.data(), 1, cuts[k], out);
            std::fclose(out);
        }
        std::unique_ptr<CDB_ATOM_NETLIST> target = blif_import_file(path, 6, &import_error);
        ASSERT_NE(target, nullptr);
        std::string error;
        ASSERT_TRUE(cdb_save_netlist(*target, "before.cdb", &error)) << error;
        RUVE_HOST_REPLAY_JOB job;
        job.family = 6;
        job.log_file = "cut.log";
        job.save_file = "B.cdb";
        job.restored_file = "after.cdb";
        MSG_CAPTURE capture;
        EXPECT_EQ(ruve_host_run_replay_job(target.release(), job, sink), 1) << "cut at byte " << cuts[k];
        EXPECT_TRUE(physopt_test::read_file("B.cdb").empty()) << "cut at byte " << cuts[k];
        EXPECT_EQ(physopt_test::read_file("after.cdb"), physopt_test::read_file("before.cdb")) << cuts[k];
        std::remove("after.cdb");
    }
    std::fclose(sink);
    cwd.remove_contents();
}

}  // namespace
