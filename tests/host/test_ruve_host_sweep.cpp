// The sweep job of the stand-in fitter: a netlist placed by the stand-in
// placer and swept once through the engine.  Over the benchmark netlists the
// sweep must keep the function (simulated against the netlist before it),
// leave a valid netlist with no more LUTs than before (and, on the dorrel
// family, legal cells), be finished after one run (a second run changes
// nothing), and depend on nothing but the netlist.  These hold for any
// correct sweeper, including one that changes nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_net_util.h"
#include "host/ruve_host_env.h"
#include "host/ruve_host_sweep.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cut/cut.h"
#include "suite/msg/msg.h"
#include "suite/sim/sim.h"
#include "tests/scoped_temp_cwd.h"
#include "tests/test_support.h"

namespace {

const int k_sim_cycles = 2000;
const uint64_t k_sim_seed = 20261214;

std::string netlist_bytes(const CDB_ATOM_NETLIST& netlist) {
    std::ostringstream out;
    std::string error;
    EXPECT_TRUE(cdb_save_netlist(netlist, out, &error)) << error;
    return out.str();
}

std::unique_ptr<CDB_ATOM_NETLIST> import_bench(const std::string& path, int family) {
    BLIF_ERROR error;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = blif_import_file(path, family, &error);
    EXPECT_NE(netlist, nullptr) << error.to_string();
    return netlist;
}

// What a job printed to a memory stream.
struct CAPTURED_OUTPUT {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    ~CAPTURED_OUTPUT() {
        if (out) std::fclose(out);
        std::free(text);
    }
    std::string finish() {
        std::fclose(out);
        out = nullptr;
        return std::string(text, size);
    }
};

// The value of the line "<name>: <value>", or -1 when it is missing.
long line_value(const std::string& text, const std::string& name) {
    const std::string key = "\n" + name + ": ";
    const size_t at = ("\n" + text).find(key);
    return at == std::string::npos ? -1 : std::atol(text.c_str() + at + key.size() - 1);
}

// ---- The job over a small netlist file ----

std::unique_ptr<CDB_ATOM_NETLIST> load_example(const char* name) {
    std::string error;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = cdb_load_netlist(std::string(PHYSOPT_SOURCE_DIR) + "/examples/" + name, &error);
    EXPECT_NE(netlist, nullptr) << error;
    return netlist;
}

TEST(RuveHostSweep, JobPrintsTheSweepBetweenSummaryAndTeardownAndSaves) {
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = load_example("pipeline_poma_k4.cdb");
    ASSERT_NE(netlist, nullptr);
    const SIM_ATOM_COUNTS before = sim_count_atoms(*netlist);
    std::string dir = physopt_test::temp_folder() + "/physopt_sweep_XXXXXX";
    ASSERT_NE(mkdtemp(&dir[0]), nullptr);
    RUVE_HOST_SWEEP_JOB job;
    job.family = 12;
    job.save_file = dir + "/swept.cdb";
    CAPTURED_OUTPUT captured;
    MSG_CAPTURE capture;
    EXPECT_EQ(ruve_host_run_sweep_job(netlist.release(), job, RUVE_HOST_SUMMARY_SETTINGS(), captured.out), 0);
    const std::string text = captured.finish();
    // The sweep's lines, in order, after the summary's last line.
    const char* const order[] = {"early flow: ",  "sweep operations: ", "sweep seconds: ",   "after luts: ",
                                 "after registers: ", "after pins: ", "after clock_buffers: ", "after black_boxes: ",
                                 "after other: ", "after total: ", "teardown: done"};
    size_t at = 0;
    for (const char* line : order) {
        const size_t found = text.find(std::string("\n") + line, at);
        ASSERT_NE(found, std::string::npos) << line << " missing or out of order in\n" << text;
        at = found + 1;
    }
    EXPECT_LE(line_value(text, "after luts"), before.luts);
    EXPECT_GE(line_value(text, "sweep operations"), 0);
    // The saved file is the swept netlist: it holds the counts printed after.
    std::string error;
    std::unique_ptr<CDB_ATOM_NETLIST> saved = cdb_load_netlist(job.save_file, &error);
    ASSERT_NE(saved, nullptr) << error;
    const SIM_ATOM_COUNTS after = sim_count_atoms(*saved);
    EXPECT_EQ(after.luts, line_value(text, "after luts"));
    EXPECT_EQ(after.total, line_value(text, "after total"));
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors().front().condition;
    EXPECT_EQ(RUVE_ENV::s_env, nullptr);
    std::remove(job.save_file.c_str());
    rmdir(dir.c_str());
}

TEST(RuveHostSweep, SaveThatCannotBeWrittenFailsAndLeavesNoFile) {
    std::string dir = physopt_test::temp_folder() + "/physopt_sweep_XXXXXX";
    ASSERT_NE(mkdtemp(&dir[0]), nullptr);
    // A folder that does not exist, and a path that is a folder.
    const std::string targets[] = {dir + "/missing/swept.cdb", dir};
    for (const std::string& target : targets) {
        std::unique_ptr<CDB_ATOM_NETLIST> netlist = load_example("pipeline_poma_k4.cdb");
        ASSERT_NE(netlist, nullptr);
        RUVE_HOST_SWEEP_JOB job;
        job.family = 12;
        job.save_file = target;
        CAPTURED_OUTPUT captured;
        EXPECT_EQ(ruve_host_run_sweep_job(netlist.release(), job, RUVE_HOST_SUMMARY_SETTINGS(), captured.out), 1)
            << target;
        EXPECT_NE(captured.finish().find("teardown: done"), std::string::npos);
        EXPECT_EQ(RUVE_ENV::s_env, nullptr);
    }
    // Nothing was left in the folder, not even a temporary file.
    EXPECT_EQ(rmdir(dir.c_str()), 0) << dir << " is not empty";
}

TEST(RuveHostSweep, NetlistTooLargeForTheGridIsRefused) {
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = load_example("pipeline_poma_k4.cdb");
    ASSERT_NE(netlist, nullptr);
    std::string error;
    // A fixed grid outside 4 .. 4096 never holds a netlist.
    EXPECT_EQ(ruve_host_create_placed_compile(12, std::move(netlist), 2, 1, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(RuveHostSweep, PassCountIsReadFromTheExitTrace) {
    std::vector<MSG_DEBUG_LINE> lines(4);
    lines[0].text = "Exiting netlist sweeper (took 0 sec (cpu time) for 5 iterations)...";
    lines[1].text = "Netlist sweeper running...";
    lines[2].text = "Exiting netlist sweeper (took 2 sec (cpu time) for 1 iterations)...";
    lines[3].text = "something else";
    EXPECT_EQ(ruve_host_sweep_passes(lines, 0), 1);  // the last exit line
    EXPECT_EQ(ruve_host_sweep_passes(lines, 3), -1);  // none from index 3 on
    lines.resize(2);
    EXPECT_EQ(ruve_host_sweep_passes(lines, 0), 5);
    EXPECT_EQ(ruve_host_sweep_passes(lines, 1), -1);
}

// ---- The benchmark netlists ----

struct SWEEP_RUN {
    const char* file;
    int family;
};

std::string run_name(const testing::TestParamInfo<SWEEP_RUN>& info) {
    std::string name = info.param.file;
    name = name.substr(0, name.find('.'));
    return name + "_family" + std::to_string(info.param.family);
}

// The sanitizer build sweeps frisc for family 12 only.
bool run_left_out(const SWEEP_RUN& run) {
#ifdef PHYSOPT_TEST_SANITIZED
    return std::string(run.file) != "mcnc_frisc_k4.blif.gz" || run.family != 12;
#else
    (void)run;
    return false;
#endif
}

class RuveHostSweepBench : public testing::TestWithParam<SWEEP_RUN> {};

// Every benchmark netlist in every family it imports into.
const SWEEP_RUN k_bench_runs[] = {
    {"mcnc_frisc_k4.blif.gz", 6},     {"mcnc_frisc_k4.blif.gz", 12},    {"mcnc_frisc_k4.blif.gz", 13},
    {"mcnc_frisc_k4.blif.gz", 27},    {"mcnc_frisc_k4.blif.gz", 38},    {"mcnc_frisc_k4.blif.gz", 39},
    {"mcnc_frisc_k4.blif.gz", 43},    {"mcnc_frisc_k4.blif.gz", 45},    {"mcnc_frisc_k4.blif.gz", 46},
    {"mcnc_frisc_k4.blif.gz", 51},    {"mcnc_elliptic_k6.blif.gz", 6},  {"mcnc_elliptic_k6.blif.gz", 27},
    {"mcnc_elliptic_k6.blif.gz", 38}, {"mcnc_elliptic_k6.blif.gz", 43}, {"mcnc_elliptic_k6.blif.gz", 45},
    {"mcnc_elliptic_k6.blif.gz", 46}, {"sha1_k6.blif.gz", 6},           {"sha1_k6.blif.gz", 27},
    {"sha1_k6.blif.gz", 38},          {"sha1_k6.blif.gz", 43},          {"sha1_k6.blif.gz", 45},
    {"sha1_k6.blif.gz", 46},          {"vga_lcd_k6.blif.gz", 6},        {"vga_lcd_k6.blif.gz", 27},
    {"vga_lcd_k6.blif.gz", 38},       {"vga_lcd_k6.blif.gz", 43},       {"vga_lcd_k6.blif.gz", 45},
    {"vga_lcd_k6.blif.gz", 46},
};

// One sweep of the compile's netlist checked against the netlist before it:
// same function, valid, no more LUTs; on the dorrel family every logic cell
// and register legal.
void expect_sound_sweep(RUVE_API* api, const CDB_ATOM_NETLIST& before, int family, const char* what) {
    SCOPED_TRACE(what);
    CDB_ATOM_NETLIST* after = api->get_atom_netlist();
    const long luts_before = sim_count_atoms(*after).luts;
    // An imported netlist may hold what the sweep removes (cells without
    // fanout, cells without inputs), which the netlist check reports.
    const bool valid_before = api->check_atom_netlist();
    const int findings_before = api->get_check_atom_netlist_findings();
    MSG_CAPTURE capture;
    const RUVE_HOST_SWEEP_RESULT result = ruve_host_sweep(api);
    EXPECT_GE(result.operations, 0);
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors().front().condition;
    EXPECT_LE(sim_count_atoms(*after).luts, luts_before);
    const bool valid_after = api->check_atom_netlist();
    if (valid_before || result.operations > 0) {
        EXPECT_TRUE(valid_after) << api->get_check_atom_netlist_findings() << " findings";
    } else {  // a sweep that changed nothing leaves the findings as they were
        EXPECT_EQ(api->get_check_atom_netlist_findings(), findings_before);
    }
    const std::optional<SIM_MISMATCH> mismatch = sim_compare(before, *after, k_sim_cycles, k_sim_seed);
    EXPECT_FALSE(mismatch.has_value()) << mismatch->text;
    if (family != 27) return;
    // The closing dorrel legalization stores a cell id on every logic cell
    // and register it checks; a sweep that stored none (one that does not
    // legalize) leaves the cells as the import made them, without ids.
    CUT_ATOM_DORREL_LEGALIZER* legalizer = api->get_atom_legalizer();
    ASSERT_NE(legalizer, nullptr);
    RUVE_NET_UTIL* net_util = api->get_fsyn_net_util();
    std::vector<const CDB_ATOM_NODE*> cells;
    bool any_id = false;
    for (CDB_ATOM_NODE* node : *after) {
        if (!node->is_lcell_comb() && !net_util->is_ff(node)) continue;
        cells.push_back(node);
        any_id = any_id || legalizer->get_stored_mx_id(node) != CUT_ATOM_DORREL_LEGALIZER::MX_ID_NONE;
    }
    if (!any_id) {
        std::printf("%s: no cell id stored by the sweep, legality not checked\n", what);
        return;
    }
    int illegal = 0;
    for (const CDB_ATOM_NODE* node : cells)
        if (!legalizer->is_node_legal(node) && ++illegal <= 5) ADD_FAILURE() << "atom " << node->get_id() << " is not legal";
    EXPECT_EQ(illegal, 0);
}

TEST_P(RuveHostSweepBench, KeepsFunctionAndSecondRunChangesNothing) {
    const SWEEP_RUN run = GetParam();
    if (run_left_out(run)) GTEST_SKIP() << "left out of the sanitizer build";
    PHYSOPT_REQUIRE_BENCH_FILE(path, run.file);
    std::unique_ptr<CDB_ATOM_NETLIST> reference = import_bench(path, run.family);
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = import_bench(path, run.family);
    ASSERT_TRUE(reference && netlist);
    std::string error;
    std::unique_ptr<RUVE_HOST_COMPILE> compile =
        ruve_host_create_placed_compile(run.family, std::move(netlist), 0, 1, &error);
    ASSERT_NE(compile, nullptr) << error;
    RUVE_API* api = ruve_host_engine_api(*compile);
    ASSERT_NE(api, nullptr);
    // The placement left the reference's function alone.
    ASSERT_FALSE(sim_compare(*reference, *compile->get_netlist(), 100, k_sim_seed).has_value());

    expect_sound_sweep(api, *reference, run.family, "first run");
    if (HasFailure()) return;
    // Family 27's closing legalization may free inputs the pass loop did not
    // see: there the second run may still collapse, and the third is final.
    if (run.family == 27) expect_sound_sweep(api, *reference, run.family, "second run");
    const std::string swept = netlist_bytes(*compile->get_netlist());
    MSG_CAPTURE trace;
    const RUVE_HOST_SWEEP_RESULT again = ruve_host_sweep(api);
    EXPECT_EQ(again.operations, 0);
    if (again.passes >= 0) {
        EXPECT_EQ(again.passes, 1);
    }
    EXPECT_EQ(netlist_bytes(*compile->get_netlist()), swept) << "a final sweep changed the netlist";
    compile.reset();
    EXPECT_EQ(RUVE_ENV::s_env, nullptr);
}

INSTANTIATE_TEST_SUITE_P(All, RuveHostSweepBench, testing::ValuesIn(k_bench_runs), run_name);

// Two imports of one netlist, each placed and swept: the same host
// change-table rows in the same order, the same result and the same counts.
// Atom ids are never reused within a process, so the second import's ids are
// those of the first shifted by the atoms made in between; the rows are
// compared with ids relative to the first id of their import.
TEST(RuveHostSweep, SweepsOfTwoImportsRecordTheSameRows) {
    const SWEEP_RUN runs[] = {{"mcnc_frisc_k4.blif.gz", 12}, {"mcnc_frisc_k4.blif.gz", 51},
                              {"mcnc_elliptic_k6.blif.gz", 6}, {"sha1_k6.blif.gz", 27}};
    for (const SWEEP_RUN& run : runs) {
        if (run_left_out(run)) continue;
        PHYSOPT_REQUIRE_BENCH_FILE_IN_LOOP(path, run.file);
        SCOPED_TRACE(std::string(run.file) + " family " + std::to_string(run.family));
        std::vector<RUVE_HOST_RDB_ROW> rows[2];
        int operations[2] = {-1, -1};
        int atoms_made[2] = {-1, -1};
        long counts[2] = {-1, -1};
        for (int i = 0; i < 2; ++i) {
            const int base = CDB_ATOM_NODE::s_next_id;
            std::string error;
            std::unique_ptr<RUVE_HOST_COMPILE> compile =
                ruve_host_create_placed_compile(run.family, import_bench(path, run.family), 0, 1, &error);
            ASSERT_NE(compile, nullptr) << error;
            RUVE_HOST_ENV* env = compile->get_env();
            const size_t first = env->m_rdb_rows.size();
            MSG_CAPTURE quiet;
            operations[i] = ruve_host_sweep(ruve_host_engine_api(*compile)).operations;
            for (size_t r = first; r < env->m_rdb_rows.size(); ++r) {
                RUVE_HOST_RDB_ROW row = env->m_rdb_rows[r];
                if (row.atom_id >= 0) row.atom_id -= base;
                if (row.other_atom_id >= 0) row.other_atom_id -= base;
                rows[i].push_back(row);
            }
            atoms_made[i] = CDB_ATOM_NODE::s_next_id - base;
            counts[i] = sim_count_atoms(*compile->get_netlist()).total;
        }
        EXPECT_EQ(operations[0], operations[1]);
        EXPECT_TRUE(rows[0] == rows[1]) << rows[0].size() << " and " << rows[1].size() << " rows";
        EXPECT_EQ(atoms_made[0], atoms_made[1]);
        EXPECT_EQ(counts[0], counts[1]);
    }
}

}  // namespace
