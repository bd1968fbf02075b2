// Run statistics: one record per algorithm run, counted by the API's edits
// and timing refreshes, put back by a state restore, and the trace report of
// a flow's runs and their total (read through the suite debug echo, where
// the report's "%%" shows as "%").
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_family_factory.h"
#include "db/ruve/ruve_stats.h"
#include "db/ruve/ruve_timing.h"
#include "suite/gen/gen.h"
#include "tests/ruve/ruve_algorithm_test_support.h"

using namespace ruve_test;
using namespace ruve_algorithm_test;

namespace {

// The echoed trace lines written since the object was made.
class ECHO_SINCE {
public:
    // Counts the echoed lines already in the capture and keeps that count as the mark. The capture
    // is held by reference, so it must outlive this object.
    explicit ECHO_SINCE(const MSG_CAPTURE& capture) : m_capture(capture), m_mark(ruve_debug_lines(capture).size()) {}
    // Reads the capture again on every call, so lines echoed after an earlier call show up too.
    // The slice starts at the mark, which is valid as long as the echo has not become shorter
    // since construction.
    std::vector<std::string> lines() const {
        const std::vector<std::string> all = ruve_debug_lines(m_capture);
        return std::vector<std::string>(all.begin() + static_cast<long>(m_mark), all.end());
    }

private:
    const MSG_CAPTURE& m_capture;
    // Index of the first line that belongs to this object: with 13 lines echoed before
    // construction it is 13, and lines()[0] is the fourteenth line of the capture.
    size_t m_mark;
};

// The report lines of a record that did nothing, with its figures of merit
// as the report prints them.
std::vector<std::string> idle_report(const std::string& name, const std::string& fom_line) {
    // Ten lines, with the figure-of-merit line at index 5, and tests index into reports by these
    // positions. The texts are compared whole, so spacing counts, including the two blanks before
    // the last slash of the restored call counts. A record with ICP failures has extra warning
    // lines and does not match this form.
    return {"Start Algorithm " + name,
            "\t(complete) num atoms added / deleted / modified: 0 / 0 / 0",
            "\t(restored) num atoms added / deleted / modified: 0 / 0 / 0",
            "\t(complete) num timing anal / icp / post-icp: 0 / 0 / 0",
            "\t(restored) num timing anal / icp / post-icp: 0 / 0  / 0",
            fom_line,
            "   (complete) timing anal / icp / post-icp / all [seconds]: 0(  0%) / 0(  0%) / 0(  0%) / 0(  0%)",
            "   (restored) timing anal / icp / post-icp / all [seconds]: 0(  0%) / 0(  0%) / 0(  0%) / 0(  0%)",
            "\tnum seconds in algorithm is: 0 seconds",
            "End Algorithm " + name};
}

// Three lines, so in a full report the first record starts at index 3 and each further record
// without warnings starts ten lines later.
const std::vector<std::string> s_header = {"*************************************", "\tOutputting FSYN Statistics",
                                           "*************************************"};

// Joins the parts in the order given, so an expected report can be written as header, runs and
// total.
std::vector<std::string> concat(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const std::vector<std::string>& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A family-12 register -> LUT -> register chain with its engine, analysed
// with the unit-delay preset (figure of merit = period - 1000 ps).
struct CHAIN_ENGINE {
    // Members are built in declaration order, not in the order of this list: the compile has to
    // exist before the chain takes its netlist and the engine its address. The analyser is
    // declared first, so it is there for the analysis in the body and is destroyed last. A period
    // of 2000 gives a figure of 1000. Without an API the analysis is skipped, and mgr() lets the
    // test find that out.
    explicit CHAIN_ENGINE(int period)
        : analyser(period), compile(12, nullptr), chain(compile.get_netlist(), 12, "st|"), engine(&compile) {
        if (engine.api) ruve_timing_test::analyse(engine);
    }
    // Null when the engine has no API, which is why tests assert on it before using the manager.
    RUVE_STATS_MGR* mgr() const { return engine.api ? engine.api->get_fsyn_stats_mgr() : nullptr; }
    ruve_timing_test::UNIT_DELAY_ANALYSER analyser;
    RUVE_HOST_COMPILE compile;
    ruve_timing_test::CHAIN chain;
    ruve_timing_test::ENGINE engine;
};

// ---------------------------------------------------------------------------
// The report of one record
// ---------------------------------------------------------------------------

TEST(RuveStats, ReportOfOneRecordTable) {
    SCOPED_TEMP_CWD cwd;
    // Made before the fixture, so messages from building it are captured too, and destroyed after
    // it.
    MSG_CAPTURE capture;
    CHAIN_ENGINE f(2000);
    ASSERT_NE(f.mgr(), nullptr);
    struct CASE {
        const char* what;
        RUVE_STATS record;
        std::vector<std::string> differing;  // lines 6.. of the report (fom line to seconds line)
    };
    // Builds a record by hand instead of running anything, so figures and times are exact. Counts
    // and per-step seconds keep their defaults; the cases that need seconds get them after the
    // table.
    auto record = [](int initial, int final_fom, double start, double end) {
        RUVE_STATS r("R");
        r.m_initial_fom = initial;
        r.m_final_fom = final_fom;
        r.m_start_time = start;
        r.m_end_time = end;
        return r;
    };
    // Expected values traced: -1500 / -2000 is 0.75. An initial figure of 0 has no ratio, so 1 is
    // printed and the final 700 shows as 0. Times 10.0 to 13.6 span 3.6 seconds, rounded to 4, and
    // percentages are taken of that 4: 1 is 25%, 2 is 50%, and the sum 1 + 2 + 1 is 100%. Times
    // 10.0 to 10.4 round to 0 seconds, which leaves nothing to divide by.
    CASE cases[] = {
        {"a ratio below 1",
         record(-2000, -1500, 0.0, 0.0),
         {"   fom ratio (< 1 is good) is 0.75 [-2000 -> -1500]",
          "   (complete) timing anal / icp / post-icp / all [seconds]: 0(  0%) / 0(  0%) / 0(  0%) / 0(  0%)",
          "   (restored) timing anal / icp / post-icp / all [seconds]: 0(  0%) / 0(  0%) / 0(  0%) / 0(  0%)",
          "\tnum seconds in algorithm is: 0 seconds"}},
        {"initial figure 0 prints ratio 1 and both figures 0",
         record(0, 700, 0.0, 0.0),
         {"   fom ratio (< 1 is good) is 1 [0 -> 0]",
          "   (complete) timing anal / icp / post-icp / all [seconds]: 0(  0%) / 0(  0%) / 0(  0%) / 0(  0%)",
          "   (restored) timing anal / icp / post-icp / all [seconds]: 0(  0%) / 0(  0%) / 0(  0%) / 0(  0%)",
          "\tnum seconds in algorithm is: 0 seconds"}},
        {"figures beyond 32-bit products",
         record(2147483647, -2147483647, 0.0, 0.0),
         {"   fom ratio (< 1 is good) is -1 [2147483647 -> -2147483647]",
          "   (complete) timing anal / icp / post-icp / all [seconds]: 0(  0%) / 0(  0%) / 0(  0%) / 0(  0%)",
          "   (restored) timing anal / icp / post-icp / all [seconds]: 0(  0%) / 0(  0%) / 0(  0%) / 0(  0%)",
          "\tnum seconds in algorithm is: 0 seconds"}},
        {"seconds as percentages of the run, rounded",
         record(5, 5, 10.0, 13.6),
         {"   fom ratio (< 1 is good) is 1 [5 -> 5]",
          "   (complete) timing anal / icp / post-icp / all [seconds]: 1( 25%) / 2( 50%) / 1( 25%) / 4(100%)",
          "   (restored) timing anal / icp / post-icp / all [seconds]: 1( 25%) / 0(  0%) / 0(  0%) / 1( 25%)",
          "\tnum seconds in algorithm is: 4 seconds"}},
        {"under half a second: every seconds value and percentage 0",
         record(5, 5, 10.0, 10.4),
         {"   fom ratio (< 1 is good) is 1 [5 -> 5]",
          "   (complete) timing anal / icp / post-icp / all [seconds]: 0(  0%) / 0(  0%) / 0(  0%) / 0(  0%)",
          "   (restored) timing anal / icp / post-icp / all [seconds]: 0(  0%) / 0(  0%) / 0(  0%) / 0(  0%)",
          "\tnum seconds in algorithm is: 0 seconds"}},
    };
    // These indexes are positions in the table above, so a case inserted before them shifts the
    // seconds onto the wrong record. The first value of each pair is the complete one, the second
    // the restored one.
    cases[3].record.m_timing_analysis_seconds = {1, 1};
    cases[3].record.m_icp_seconds = {2, 0};
    cases[3].record.m_post_icp_seconds = {1, 0};
    // Gives the run that rounds to 0 seconds nonzero parts, so the zeros expected for it come from
    // the report's rule and not from empty fields.
    cases[4].record.m_timing_analysis_seconds = {1, 1};
    cases[4].record.m_icp_seconds = {2, 0};
    for (const CASE& c : cases) {
        // A new mark for each case keeps the line indexes relative to that case's report.
        ECHO_SINCE echo(capture);
        f.mgr()->output_algo_stats(&c.record);
        const std::vector<std::string> lines = echo.lines();
        // Fatal on purpose: the slice below needs these lines. Ten also means that no failure
        // warning was printed.
        ASSERT_EQ(lines.size(), 10u) << c.what;
        // The range is half open and takes indexes 5 to 8: the ratio, the two lines of seconds and
        // the run time.
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.begin() + 9), c.differing) << c.what;
        EXPECT_EQ(lines.front(), "Start Algorithm R") << c.what;
        EXPECT_EQ(lines.back(), "End Algorithm R") << c.what;
    }
    // The streamed text is evaluated just when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

TEST(RuveStats, CountsAndFailureWarnings) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    CHAIN_ENGINE f(2000);
    ASSERT_NE(f.mgr(), nullptr);
    RUVE_STATS r("EDIT");
    // Complete and restored values differ for most counters, and so do neighbouring columns, so a
    // swapped pair or column changes the expected text.
    r.m_atoms_added = {3, 1};
    r.m_atoms_deleted = {2, 0};
    r.m_atoms_modified = {7, 4};
    r.m_timing_analysis_calls = {5, 2};
    r.m_icp_calls = {6, 3};
    r.m_post_icp_calls = {1, 1};
    r.m_icp_failures = {2, 1};
    r.m_initial_fom = 100;
    r.m_final_fom = 50;
    ECHO_SINCE echo(capture);
    f.mgr()->output_algo_stats(&r);
    const std::vector<std::string> lines = echo.lines();
    // The ten usual lines and two warnings, one for the complete and one for the restored
    // failures. They stand right after the ratio line, at indexes 6 and 7, and push the lines of
    // seconds down.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 8),
              (std::vector<std::string>{"\t(complete) num atoms added / deleted / modified: 3 / 2 / 7",
                                        "\t(restored) num atoms added / deleted / modified: 1 / 0 / 4",
                                        "\t(complete) num timing anal / icp / post-icp: 5 / 6 / 1",
                                        "\t(restored) num timing anal / icp / post-icp: 2 / 3  / 1",
                                        "   fom ratio (< 1 is good) is 0.5 [100 -> 50]",
                                        "   WARNING: (complete) num ICP failures: 2",
                                        "   WARNING: (restored) num ICP failures: 1"}));
    // Only the complete count failed: one warning.
    r.m_icp_failures = {1, 0};
    // The first echo object would now return both reports, so a second mark is needed to count
    // this one alone.
    ECHO_SINCE again(capture);
    f.mgr()->output_algo_stats(&r);
    EXPECT_EQ(again.lines().size(), 11u);
    EXPECT_EQ(again.lines()[6], "   WARNING: (complete) num ICP failures: 1");
}

// ---------------------------------------------------------------------------
// Records of runs
// ---------------------------------------------------------------------------

TEST(RuveStats, OneTestRunReportsExactly) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    PLACED f;
    ASSERT_TRUE(f.ok());
    RUVE_STATS_MGR* mgr = f.api->get_fsyn_stats_mgr();
    // Read before the run. The test algorithm edits nothing, so the same figure is expected at the
    // start and at the end. The expected line also holds for a figure of 0, which prints as ratio
    // 1 with both figures 0.
    const int fom = f.api->get_fsyn_timing()->get_figure_of_merit(false);
    // Empties the list, so that the size and the report below cover this run alone.
    mgr->clear_fsyn_stats();
    mgr->start_algo_stats("TEST");
    RUVE_ALGORITHM_PARAMETERS p;
    RUVE_ALGORITHM_BASE* algorithm = RUVE_FAMILY_FACTORY::create_algorithm(f.api, 5, p);
    ASSERT_NE(algorithm, nullptr);
    EXPECT_EQ(algorithm->work(), 1);
    // The test owns the algorithm the factory returned and frees it while the record is still
    // current.
    mem_delete_wrapper(algorithm);
    mgr->end_algo_stats();
    // Ending a run detaches the record from counting but leaves it in the list for the report.
    EXPECT_EQ(mgr->get_current_stats(), nullptr);
    ASSERT_EQ(mgr->get_stats_list().size(), 1u);

    ECHO_SINCE echo(capture);
    mgr->output_fsyn_stats();
    const std::string f_text = std::to_string(fom);
    const std::string fom_line = "   fom ratio (< 1 is good) is 1 [" + f_text + " -> " + f_text + "]";
    // With a single run the total equals that run, so both blocks share the figure line. The zero
    // seconds expected here hold as long as the run takes under half a second.
    EXPECT_EQ(echo.lines(), concat({s_header, idle_report("TEST", fom_line), idle_report("TOTAL", fom_line)}));
    // The report leaves the records to the next flow start.
    EXPECT_EQ(mgr->get_stats_list().size(), 1u);
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

TEST(RuveStats, RunTimeIsWholeCpuSecondsRounded) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    CHAIN_ENGINE f(2000);
    ASSERT_NE(f.mgr(), nullptr);
    f.mgr()->start_algo_stats("SLOW");
    // Moves the run's end at least 3.6 seconds past its start. Time the test itself uses can add
    // to that, hence the lower bound below; the printed 4 holds for anything under 4.5.
    gen_advance_sec_cpu(3.6);
    f.mgr()->end_algo_stats();
    const RUVE_STATS* r = f.mgr()->get_stats_list().at(0);
    EXPECT_GE(r->m_end_time - r->m_start_time, 3.6);
    ECHO_SINCE echo(capture);
    f.mgr()->output_algo_stats(r);
    ASSERT_EQ(echo.lines().size(), 10u);
    EXPECT_EQ(echo.lines()[8], "\tnum seconds in algorithm is: 4 seconds");
    EXPECT_EQ(echo.lines()[5], "   fom ratio (< 1 is good) is 1 [1000 -> 1000]");
}

TEST(RuveStats, NoRunsGiveHeaderAndZeroTotal) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    CHAIN_ENGINE f(2000);
    ASSERT_NE(f.mgr(), nullptr);
    ECHO_SINCE echo(capture);
    f.mgr()->output_fsyn_stats();
    // The total of an empty list keeps an initial figure of 0 and therefore prints ratio 1,
    // although the engine's own figure is 1000 here.
    EXPECT_EQ(echo.lines(), concat({s_header, idle_report("TOTAL", "   fom ratio (< 1 is good) is 1 [0 -> 0]")}));
}

TEST(RuveStats, FigureOfMeritAndTimesBracketTheRun) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    CHAIN_ENGINE f(3000);
    ASSERT_NE(f.mgr(), nullptr);
    f.mgr()->start_algo_stats("A");
    // This pointer is still read after the run has ended: the list keeps the record until it is
    // cleared.
    RUVE_STATS* running = f.mgr()->get_current_stats();
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(running->m_name, "A");
    EXPECT_EQ(running->m_initial_fom, 2000);
    // Changes the figure in the middle of the run: 3000 - 1000 = 2000 was recorded at the start,
    // and after the new analysis 2500 - 1000 = 1500 must be recorded at the end.
    tdc_get_accessories()->get_clock_requirements().set_default_period(2500);
    ruve_timing_test::analyse(f.engine);
    f.mgr()->end_algo_stats();
    EXPECT_EQ(running->m_final_fom, 1500);
    EXPECT_LE(running->m_start_time, running->m_end_time);
    // Ending again with no record current changes nothing.
    f.mgr()->end_algo_stats();
    EXPECT_EQ(f.mgr()->get_stats_list().size(), 1u);
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

// Edits counted into the current record; a restore during the run puts back
// only the restored values of the state's time.
TEST(RuveStats, RestoreDuringRunSetsOnlyRestoredValues) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    PLACED f;
    ASSERT_TRUE(f.ok());
    RUVE_STATS_MGR* mgr = f.api->get_fsyn_stats_mgr();
    mgr->start_algo_stats("TEST");
    f.api->modify_atom(f.lut());
    f.api->modify_atom(f.lut());
    // The state is saved with a modified count of 2, and that is the value a later restore puts
    // back.
    const int state = f.api->save_netlist();
    ASSERT_GE(state, 0);
    for (int i = 0; i < 3; ++i) f.api->modify_atom(f.lut());
    // Before this call both counts are 5. The restore sets the restored count to 2 and leaves the
    // complete one at 5; the edit that follows raises them to 3 and 6.
    f.env->restore_state(state);
    f.api->modify_atom(f.lut());
    mgr->end_algo_stats();
    const RUVE_STATS* r = mgr->get_stats_list().at(0);
    EXPECT_EQ(r->m_atoms_modified.m_complete, 6);
    EXPECT_EQ(r->m_atoms_modified.m_restored, 3);
    ECHO_SINCE echo(capture);
    mgr->output_algo_stats(r);
    ASSERT_GE(echo.lines().size(), 3u);
    EXPECT_EQ(echo.lines()[1], "\t(complete) num atoms added / deleted / modified: 0 / 0 / 6");
    EXPECT_EQ(echo.lines()[2], "\t(restored) num atoms added / deleted / modified: 0 / 0 / 3");
    // Between runs nothing is counted and a restore touches no record.
    f.api->modify_atom(f.lut());
    // The same state still carries the count 2, but no record is current, so the finished record
    // must stay at 3.
    f.env->restore_state(state);
    EXPECT_EQ(r->m_atoms_modified.m_complete, 6);
    EXPECT_EQ(r->m_atoms_modified.m_restored, 3);
    f.env->clear_all_states();
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

// Each flow clears the list at its start: its report lists its own runs and
// a total over them (counts summed, first start, last end).
TEST(RuveStats, TwoFlowsReportTheirOwnRuns) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    CHAIN_ENGINE f(2000);
    ASSERT_NE(f.mgr(), nullptr);
    RUVE_STATS_MGR* mgr = f.mgr();
    struct RUN {
        const char* name;
        int period_after;  // the figure at the end is period_after - 1000
        int edits;
    };
    // The second flow starts where the first one left the period. Flow one goes 1000, 1500, 3000,
    // so its total is 3000 / 1000 = 3 with 1 + 2 edits. Flow two goes 3000, 500, 200, so its total
    // is 200 / 3000 = 0.0666667 with 4 edits.
    const RUN flows[2][2] = {{{"A", 2500, 1}, {"B", 4000, 2}}, {{"C", 1500, 4}, {"D", 1200, 0}}};
    const char* expected_total[2][2] = {
        {"\t(complete) num atoms added / deleted / modified: 0 / 0 / 3", "   fom ratio (< 1 is good) is 3 [1000 -> 3000]"},
        {"\t(complete) num atoms added / deleted / modified: 0 / 0 / 4", "   fom ratio (< 1 is good) is 0.0666667 [3000 -> 200]"}};
    for (int flow = 0; flow < 2; ++flow) {
        // Done between runs, while no record is current; clearing in the middle of a run is
        // reported as an error.
        mgr->clear_fsyn_stats();
        for (const RUN& run : flows[flow]) {
            mgr->start_algo_stats(run.name);
            for (int i = 0; i < run.edits; ++i) f.engine.api->modify_atom(f.chain.lut);
            tdc_get_accessories()->get_clock_requirements().set_default_period(run.period_after);
            ruve_timing_test::analyse(f.engine);
            mgr->end_algo_stats();
        }
        ECHO_SINCE echo(capture);
        mgr->output_fsyn_stats();
        std::vector<std::string> starts;
        for (const std::string& line : echo.lines())
            if (line.rfind("Start Algorithm ", 0) == 0) starts.push_back(line.substr(16));
        EXPECT_EQ(starts, (std::vector<std::string>{flows[flow][0].name, flows[flow][1].name, "TOTAL"}));
        const std::vector<std::string> lines = echo.lines();
        // Three header lines and three blocks of ten. The total's block begins at index 23, so its
        // complete counts are at 24 and its ratio at 28.
        ASSERT_EQ(lines.size(), 33u);
        EXPECT_EQ(lines[24], expected_total[flow][0]) << flow;
        EXPECT_EQ(lines[28], expected_total[flow][1]) << flow;
    }
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

// Clearing while a record of the list is current would leave the counting
// API writing into a freed record: reported, and counting stops.
TEST(RuveStats, ClearDuringRunIsReportedAndStopsCounting) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    CHAIN_ENGINE f(2000);
    ASSERT_NE(f.mgr(), nullptr);
    f.mgr()->start_algo_stats("A");
    f.mgr()->clear_fsyn_stats();
    // The reported text is the condition that did not hold. The list is emptied all the same, and
    // the current record is reset with it.
    EXPECT_EQ(error_texts(capture), std::vector<std::string>{"m_current_stats == NULL"});
    EXPECT_EQ(f.mgr()->get_current_stats(), nullptr);
    EXPECT_TRUE(f.mgr()->get_stats_list().empty());
    f.engine.api->modify_atom(f.chain.lut);  // no record to count into
    // With no current record there is nothing to finish, so the list must stay empty.
    f.mgr()->end_algo_stats();
    EXPECT_TRUE(f.mgr()->get_stats_list().empty());
}

}  // namespace
