// The rule that leaves the lines holding a time out of the comparison of two
// runs: the C++ one (physopt_test::holds_time) and the scripts' one (untimed
// in tests/host/physopt_run_helpers.sh) drop the same lines of a table of
// lines the program and the engine print, and keep the lines that only look
// like times (timing figures, an arrival time, a mobility rate).
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tests/scoped_temp_cwd.h"
#include "tests/test_support.h"

namespace {

struct UNTIMED_LINE {
    const char* line;
    bool holds_time;
};

const UNTIMED_LINE k_untimed_lines[] = {
    {"place seconds: 0.012", true},
    {"bounds seconds: 0.042", true},
    {"trace: ICP time for this iteration was 1 sec ( vs. 0 + 0 = 0 )", true},
    {"Total CPU time to save state = 2 secs", true},
    {"Exiting netlist sweeper (took 0 sec (cpu time) for 3 iterations)...", true},
    {"info ICSYN_PHYSICAL_SYNTHESIS_END: Physical synthesis optimizations for speed complete: elapsed CPU time is "
     "00:00:01",
     true},
    {"FSYN elapsed cpu time: 0", true},
    {"   (complete) timing anal / icp / post-icp / all [seconds]: 0(  0%) / 0(  0%) / 0(  0%) / 0(  0%)", true},
    {"***** DRC COMPLETE (done in 00:00:00 ) *****", true},
    {"moves: 120 per second", true},
    {"edits: 3.5/sec", true},
    // Lines that are no times.
    {"worst slack: -2785", false},
    {"fmax: 359.07", false},
    {"iTEst: edge 4, arrival time = 200, required time = 300, calculated slack = 100, actual edge slack = 100", false},
    {"Reducing FWD mobility on node <3> to <0.50> (rate = 0.50)", false},
    {"flow 2 POST_CLUSTERING: true", false},
    {"net second_stage/sec_q feeds 2 secondary loads", false},
    {"internal error: x (a.cpp:1), 2 times", false},
    {"done in place", false},
};

TEST(RuveHostUntimed, TheScriptsAndTheTestsDropTheSameLines) {
    std::string all, kept;
    for (const UNTIMED_LINE& row : k_untimed_lines) {
        EXPECT_EQ(physopt_test::holds_time(row.line), row.holds_time) << row.line;
        all += std::string(row.line) + "\n";
        if (!row.holds_time) kept += std::string(row.line) + "\n";
    }
    EXPECT_EQ(physopt_test::without_time_lines(all), kept);

    physopt_test::SCOPED_TEMP_CWD cwd;
    ASSERT_TRUE(cwd.ok());
    physopt_test::write_file("lines.txt", all);
    const std::string helpers = std::string(PHYSOPT_SOURCE_DIR) + "/tests/host/physopt_run_helpers.sh";
    const std::string command = "sh -c '. \"$0\"; untimed lines.txt' '" + helpers + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string printed;
    char buffer[512];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) printed.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(printed, kept) << "the scripts' untimed keeps other lines than holds_time";
}

}  // namespace
