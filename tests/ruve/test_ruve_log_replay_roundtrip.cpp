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
    std::FILE* sink = std::fopen("/dev/null", "w");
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

}  // namespace
