// The expert's run queue on the benchmark netlists placed by the stand-in
// placer: the late test-string flow with two TEST runs and two save/restore
// runs and a harness run posts its start and end messages in queue order,
// leaves the netlist as it was, keeps exactly the netlist
// states the last save/restore run holds, and writes its QoR rows and run
// statistics in run order.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_save_restore.h"
#include "db/ruve/ruve_stats.h"
#include "suite/cdbio/cdbio.h"
#include "tests/ruve/ruve_algorithm_test_support.h"
#include "tests/test_support.h"

using namespace ruve_test;
using namespace ruve_algorithm_test;

namespace {

// The queue's enable table and the late part of the test string, set as a
// test-string compile would.
struct QUEUE_ACCESS : RUVE_EXPERT {
    static void enable(RUVE_EXPERT* e, int id) {
        (e->*(&QUEUE_ACCESS::m_algorithm_list))[id] = true;
        (e->*(&QUEUE_ACCESS::m_algorithm_inst_asgn_mask))[id] = 0;
    }
    static void set_late_part(RUVE_EXPERT* e, const std::string& part) { e->*(&QUEUE_ACCESS::m_test_string_late) = part; }
};

constexpr int k_test = 5;
constexpr int k_save_restore = 14;
constexpr int k_util = 15;

struct BENCH_CASE {
    const char* file;
    int family;
};
const BENCH_CASE k_cases[] = {{"mcnc_frisc_k4.blif.gz", 12}, {"mcnc_frisc_k4.blif.gz", 51},
                              {"sha1_k6.blif.gz", 6},        {"sha1_k6.blif.gz", 27},
                              {"vga_lcd_k6.blif.gz", 6},     {"vga_lcd_k6.blif.gz", 27}};

std::string netlist_text(const PLACED& f) {
    std::ostringstream out;
    std::string error;
    if (!cdb_save_netlist(*f.compile->get_netlist(), out, &error)) ADD_FAILURE() << error;
    return out.str();
}

std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The second comma-separated field of a QoR row (the run's label).
std::string run_label(const std::string& row) {
    const std::size_t first = row.find(',');
    const std::size_t second = first == std::string::npos ? first : row.find(',', first + 1);
    return second == std::string::npos ? std::string() : row.substr(first + 1, second - first - 1);
}

TEST(RuveExpertBench, LateTestStringFlowWithSaveRestore) {
    for (const BENCH_CASE& c : k_cases) {
#ifdef PHYSOPT_TEST_SANITIZED
        if (&c != &k_cases[0]) continue;
#endif
        PHYSOPT_REQUIRE_BENCH_FILE_IN_LOOP(path, c.file);
        SCOPED_TRACE(std::string(c.file) + " family " + std::to_string(c.family));
        SCOPED_TEMP_CWD cwd;
        CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", "on");
        CFG_SCOPED_OVERRIDE qor("fsyn_dump_qor_stats", "on");
        MSG_CAPTURE capture;
        RUVE_SAVE_RESTORE::cleanup_netlists(nullptr);
        {
            PLACED f(c.family, path);
            ASSERT_TRUE(f.ok());
            for (int id : {k_test, k_save_restore, k_util}) QUEUE_ACCESS::enable(f.expert, id);
            QUEUE_ACCESS::set_late_part(f.expert, "TEST();TEST(NP=2);SAVE_RESTORE();SAVE_RESTORE(BEST=1);UTIL()");
            const std::string before = netlist_text(f);
            const std::size_t qor_rows_before = lines_of("fsyn_qor_stats.csv").size();
            f.api->get_fsyn_stats_mgr()->clear_fsyn_stats();

            f.expert->run_fsyn_test_string_flow(LATE_FSYN_FLOW);

            // Five start/end pairs in queue order, the harness's last.
            // A plain dorrel compile is a flat one (its LUT-input-reordering
            // flow), which posts no algorithm messages.
            const bool flat = f.expert->is_fsyn_running_on_a_flat_flow();
            EXPECT_EQ(flat, c.family == 27);
            std::vector<std::string> started;
            for (const MSG_RECORD& r : messages_with_id(capture, "ICSYN_PHYSICAL_SYNTHESIS_ALGO_START"))
                started.push_back(r.args.at(0).text);
            EXPECT_EQ(started, flat ? std::vector<std::string>()
                                    : (std::vector<std::string>{"test algorithm", "test algorithm", "evaluation",
                                                                "evaluation", "UTIL"}));
            EXPECT_EQ(messages_with_id(capture, "ICSYN_PHYSICAL_SYNTHESIS_ALGO_END_SLACK").size(), flat ? 0u : 5u);
            for (const std::string& line : ruve_debug_lines(capture))
                EXPECT_NE(line, "Algorithm UTIL is not available in this build; run skipped");
            EXPECT_TRUE(f.expert->get_algorithm_runs().empty());

            // The netlist as it was, and the states the last run keeps: its
            // new entry 0 and the first run's entry, emptied from the lists
            // but held (with its files) until the environment clears it.
            EXPECT_TRUE(netlist_text(f) == before);
            EXPECT_EQ(RUVE_SAVE_RESTORE::m_saved_netlists.size(), 1u);
            EXPECT_EQ(f.live_states(), 2);
            EXPECT_GT(state_files_in_cwd(), 0);

            // QoR: 14 rows per run, labelled by the runs in order.
            const std::vector<std::string> rows = lines_of("fsyn_qor_stats.csv");
            ASSERT_GE(rows.size(), qor_rows_before);
            std::vector<std::string> labels;
            for (std::size_t i = qor_rows_before; i < rows.size(); ++i) {
                const std::string label = run_label(rows[i]);
                if (label.empty()) continue;
                if (labels.empty() || labels.back() != label) labels.push_back(label);
            }
            ASSERT_EQ(labels.size(), 5u);
            const char* names[] = {"TEST(", "TEST(", "SAVE_RESTORE(", "SAVE_RESTORE(", "UTIL("};
            int labelled = 0;
            for (std::size_t i = qor_rows_before; i < rows.size(); ++i) labelled += !run_label(rows[i]).empty();
            EXPECT_EQ(labelled, 5 * 14);
            for (int i = 0; i < 5; ++i) EXPECT_EQ(labels[std::size_t(i)].rfind(names[i], 0), 0u) << labels[std::size_t(i)];

            // The run statistics report lists the runs in order, then the total.
            const std::size_t mark = ruve_debug_lines(capture).size();
            f.api->get_fsyn_stats_mgr()->output_fsyn_stats();
            const std::vector<std::string> report = ruve_debug_lines(capture);
            std::vector<std::string> reported;
            for (std::size_t i = mark; i < report.size(); ++i)
                if (report[i].rfind("Start Algorithm ", 0) == 0) reported.push_back(report[i].substr(16));
            EXPECT_EQ(reported,
                      (std::vector<std::string>{"TEST", "TEST", "SAVE_RESTORE", "SAVE_RESTORE", "UTIL", "TOTAL"}));
        }
        // The environment clears its states with their files.
        EXPECT_EQ(state_files_in_cwd(), 0);
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
        cwd.remove_contents();
    }
}

}  // namespace
