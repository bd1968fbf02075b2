// QoR statistics: the checked value accessors, the rows of flows and
// algorithm runs appended to "fsyn_qor_stats.csv", the early-flow node
// census, and the ownership of the class-wide values between managers.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_family_factory.h"
#include "db/ruve/ruve_qor_stats.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cfg/cfg.h"
#include "suite/gen/gen.h"
#include "tests/ruve/ruve_algorithm_test_support.h"
#include "tests/test_support.h"

using namespace ruve_test;
using namespace ruve_algorithm_test;

namespace {

// The name is relative, so each test first enters its own temporary directory; otherwise rows of
// one test would turn up in another.
const char* const CSV = "fsyn_qor_stats.csv";

// A missing file gives an empty vector, because the first getline fails at once. Use csv_exists()
// to tell a missing file from an empty one.
std::vector<std::string> csv_lines() {
    std::vector<std::string> out;
    std::ifstream in(CSV);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

bool csv_exists() {
    std::ifstream in(CSV);
    return in.good();
}

// The lines appended since the object was made.
class CSV_SINCE {
public:
    // The mark is a line count, so lines() returns what was appended later: with 4 lines at
    // construction and 7 now, it returns the last 3. It reads the file again on each call.
    CSV_SINCE() : m_mark(csv_lines().size()) {}
    std::vector<std::string> lines() const {
        const std::vector<std::string> all = csv_lines();
        // The min keeps the start iterator within the vector if the file has become shorter than
        // the mark; the result is then empty.
        return std::vector<std::string>(all.begin() + static_cast<long>(std::min(m_mark, all.size())), all.end());
    }

private:
    size_t m_mark;
};

// The fields of a CSV line.
std::vector<std::string> fields(const std::string& line) {
    // Starting with one empty field keeps empty columns in place: "Late,,Initial FOM,1000,DLY"
    // gives five fields, with field 1 empty. An empty line gives one empty field.
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == ',')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// A family-12 register -> LUT -> register chain with its engine (QoR on),
// analysed with the unit-delay preset: figure of merit = period - 1000 ps.
struct QOR_CHAIN {
    explicit QOR_CHAIN(int period)
        : qor("fsyn_dump_qor_stats", "on"),
          analyser(period),
          compile(12, nullptr),
          chain(compile.get_netlist(), 12, "q|"),
          engine(&compile) {
        // If the engine has no api, the analysis is skipped and mgr() returns null, which the
        // tests catch with an assertion.
        if (engine.api) ruve_timing_test::analyse(engine);
    }
    RUVE_QOR_STAT_MGR* mgr() const { return engine.api ? engine.api->get_fsyn_qor_stat_mgr() : nullptr; }
    // A new period moves the figure of merit without touching the netlist: going from 2000 to 3000
    // moves it from 1000 to 2000. The analysis has to be run again for the new period to count.
    void reanalyse(int period) {
        tdc_get_accessories()->get_clock_requirements().set_default_period(period);
        ruve_timing_test::analyse(engine);
    }
    // Members are built in this order, so the switch is on and the chain is in the netlist before
    // the engine is made. Destruction runs backwards, and the engine goes while the compile still
    // exists.
    CFG_SCOPED_OVERRIDE qor;
    ruve_timing_test::UNIT_DELAY_ANALYSER analyser;
    RUVE_HOST_COMPILE compile;
    ruve_timing_test::CHAIN chain;
    ruve_timing_test::ENGINE engine;
};

// ---------------------------------------------------------------------------
// Switch, value access, lines
// ---------------------------------------------------------------------------

TEST(RuveQorStats, SwitchOffTouchesNoFile) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    {
        // The inner scope destroys the engine before the file check, so a row written during
        // teardown would be noticed too.
        ruve_timing_test::UNIT_DELAY_ANALYSER analyser(2000);
        RUVE_HOST_COMPILE compile(12, nullptr);
        ruve_timing_test::CHAIN chain(compile.get_netlist(), 12, "off|");
        ruve_timing_test::ENGINE engine(&compile);
        ASSERT_NE(engine.api, nullptr);
        // With the switch left alone there is no manager at all. The edit and the timing analysis
        // below must therefore cope with a null one.
        EXPECT_EQ(engine.api->get_fsyn_qor_stat_mgr(), nullptr);
        engine.api->modify_atom(chain.lut);
        engine.api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f, false,
                                                                                            false, false);
    }
    EXPECT_FALSE(csv_exists());
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list when all is well.
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

TEST(RuveQorStats, AccessorsCheckTheRecordType) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    QOR_CHAIN f(2000);
    RUVE_QOR_STAT_MGR* mgr = f.mgr();
    ASSERT_NE(mgr, nullptr);
    // Matching types.
    mgr->set_int_stat(RUVE_QOR_STAT_CDB_NODES, 41);
    // 41 + 1 = 42 shows that the increment builds on the stored value; likewise the time below
    // grows from 1.5 by 0.25 to 1.75.
    mgr->increment_int_stat(RUVE_QOR_STAT_CDB_NODES);
    // The getters are static and the setters go through an object, since the values belong to the
    // class as a whole.
    EXPECT_EQ(RUVE_QOR_STAT_MGR::get_int_stat(RUVE_QOR_STAT_CDB_NODES), 42);
    mgr->set_double_stat(RUVE_QOR_STAT_ICP_TIME, 1.5);
    mgr->accumulate_double_stat(RUVE_QOR_STAT_ICP_TIME, 0.25);
    EXPECT_DOUBLE_EQ(RUVE_QOR_STAT_MGR::get_double_stat(RUVE_QOR_STAT_ICP_TIME), 1.75);
    mgr->set_delay_stat(RUVE_QOR_STAT_FINAL_FOM, -1234);
    EXPECT_EQ(RUVE_QOR_STAT_MGR::get_delay_stat(RUVE_QOR_STAT_FINAL_FOM), -1234);
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();

    // Each accessor on a record of another type reports and changes nothing.
    struct CASE {
        // Lambdas without captures convert to this plain function pointer. Those that call a
        // static getter leave the manager argument unnamed.
        void (*call)(RUVE_QOR_STAT_MGR*);
        const char* error;
    } cases[] = {
        {[](RUVE_QOR_STAT_MGR*) { RUVE_QOR_STAT_MGR::get_int_stat(RUVE_QOR_STAT_INITIAL_FOM); },
         "m_stats[id].m_type == RUVE_QOR_STAT_TYPE_INT"},
        {[](RUVE_QOR_STAT_MGR* m) { m->set_int_stat(RUVE_QOR_STAT_FOM_GAIN, 1); },
         "m_stats[id].m_type == RUVE_QOR_STAT_TYPE_INT"},
        {[](RUVE_QOR_STAT_MGR* m) { m->increment_int_stat(RUVE_QOR_STAT_FINAL_FOM); },
         "m_stats[id].m_type == RUVE_QOR_STAT_TYPE_INT"},
        {[](RUVE_QOR_STAT_MGR*) { RUVE_QOR_STAT_MGR::get_double_stat(RUVE_QOR_STAT_CDB_NODES); },
         "m_stats[id].m_type == RUVE_QOR_STAT_TYPE_DOUBLE"},
        {[](RUVE_QOR_STAT_MGR* m) { m->set_double_stat(RUVE_QOR_STAT_INITIAL_FOM, 1.0); },
         "m_stats[id].m_type == RUVE_QOR_STAT_TYPE_DOUBLE"},
        {[](RUVE_QOR_STAT_MGR*) { RUVE_QOR_STAT_MGR::get_delay_stat(RUVE_QOR_STAT_CDB_NODES); },
         "m_stats[id].m_type == RUVE_QOR_STAT_TYPE_DELAY"},
        {[](RUVE_QOR_STAT_MGR* m) { m->set_delay_stat(RUVE_QOR_STAT_ICP_TIME, 7); },
         "m_stats[id].m_type == RUVE_QOR_STAT_TYPE_DELAY"},
        {[](RUVE_QOR_STAT_MGR* m) { m->set_int_stat(static_cast<RUVE_QOR_STAT_ENUM>(23), 1); },
         "id >= 0 && id < RUVE_QOR_STAT_MAX"},
    };
    // The last case casts 23, an id beyond the valid range. It must stop at the range check, as a
    // type check on top of it would add a second message.
    for (const CASE& c : cases) {
        // A fresh capture for each case ties the one expected message to that call.
        MSG_CAPTURE one;
        c.call(mgr);
        EXPECT_EQ(error_texts(one), std::vector<std::string>{c.error});
    }
    // The values stored earlier must have survived the wrong calls: the increment on Final FOM
    // leaves -1234, and the refused writes leave FOM Gain and Initial FOM at 0.
    EXPECT_EQ(RUVE_QOR_STAT_MGR::get_int_stat(RUVE_QOR_STAT_CDB_NODES), 42);
    EXPECT_DOUBLE_EQ(RUVE_QOR_STAT_MGR::get_double_stat(RUVE_QOR_STAT_FOM_GAIN), 0.0);
    EXPECT_EQ(RUVE_QOR_STAT_MGR::get_delay_stat(RUVE_QOR_STAT_FINAL_FOM), -1234);
    EXPECT_EQ(RUVE_QOR_STAT_MGR::get_delay_stat(RUVE_QOR_STAT_INITIAL_FOM), 0);
}

TEST(RuveQorStats, DumpWritesFiveFieldsAndResets) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    QOR_CHAIN f(2000);
    RUVE_QOR_STAT_MGR* mgr = f.mgr();
    ASSERT_NE(mgr, nullptr);
    mgr->set_int_stat(RUVE_QOR_STAT_CDB_NODES, 5120);
    mgr->set_delay_stat(RUVE_QOR_STAT_INITIAL_FOM, -250);
    mgr->set_double_stat(RUVE_QOR_STAT_ICP_TIME, 1234567.0);
    mgr->set_double_stat(RUVE_QOR_STAT_TIMING_ANALYSIS_TIME, 0.125);
    // Setting values writes nothing, so the mark can be taken after the setters; the dumps below
    // are what appends rows.
    CSV_SINCE csv;
    mgr->dump_stat(RUVE_QOR_STAT_CDB_NODES);
    mgr->dump_stat(RUVE_QOR_STAT_INITIAL_FOM);
    mgr->dump_stat(RUVE_QOR_STAT_ICP_TIME);
    mgr->dump_stat(RUVE_QOR_STAT_TIMING_ANALYSIS_TIME);
    // The second dump of the same statistic gives 0 instead of 5120, which shows that a dump
    // clears the value it has written.
    mgr->dump_stat(RUVE_QOR_STAT_CDB_NODES);
    mgr->dump_stats(0);  // no scope bit: nothing
    // 64 lies just above the widest mask used in these tests, 63, and like 0 it selects no rows.
    mgr->dump_stats(64);
    // The first two fields are the flow and run labels, empty here because neither has begun.
    // Doubles come out with six significant digits, so 1234567 becomes 1.23457e+06.
    EXPECT_EQ(csv.lines(), (std::vector<std::string>{",,CDB Nodes,5120,INT", ",,Initial FOM,-250,DLY",
                                                      ",,ICP Time,1.23457e+06,DBL", ",,Timing Analysis Time,0.125,DBL",
                                                      ",,CDB Nodes,0,INT"}));
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

// ---------------------------------------------------------------------------
// Flows and algorithm runs
// ---------------------------------------------------------------------------

// A family-12 chain A -> B -> C -> D of logic cells; the host forbids A to
// be duplicated or retimed and B to be retimed; the connections into B, C
// and D have slack ratios 0.005, 0.07 and 0.3 (A also drives a second input
// of B with ratio 0.9: an atom counts with its worst connection).
TEST(RuveQorStats, EarlyFlowBeginTakesTheNodeCensus) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    CFG_SCOPED_OVERRIDE qor("fsyn_dump_qor_stats", "on");
    RUVE_HOST_COMPILE compile(12, nullptr);
    CDB_ATOM_NETLIST* netlist = compile.get_netlist();
    CDB_ATOM_NODE* a = make_comb(netlist, 12, "census|a");
    CDB_ATOM_NODE* b = make_comb(netlist, 12, "census|b");
    CDB_ATOM_NODE* c = make_comb(netlist, 12, "census|c");
    CDB_ATOM_NODE* d = make_comb(netlist, 12, "census|d");
    CDB_ATOM_ITERM* into_b = connect(a, DB_COMB_OUT, b, DB_DATA_A);
    CDB_ATOM_ITERM* into_c = connect(b, DB_COMB_OUT, c, DB_DATA_A);
    CDB_ATOM_ITERM* into_d = connect(c, DB_COMB_OUT, d, DB_DATA_A);
    CDB_ATOM_ITERM* into_b2 = connect(a, DB_COMB_OUT, b, DB_DATA_B);
    ruve_timing_test::ENGINE engine(&compile);
    ASSERT_NE(engine.api, nullptr);
    RUVE_QOR_STAT_MGR* mgr = engine.api->get_fsyn_qor_stat_mgr();
    ASSERT_NE(mgr, nullptr);
    // The analysis runs first and the ratios are then put on its edges by hand, so the census
    // works on known numbers.
    ASSERT_TRUE(ruve_timing_test::analyse(engine));
    // This array and the ratios are matched by index. The second input of b comes last, with 0.9,
    // to check that it does not hide the 0.005 on the first.
    const CDB_ATOM_ITERM* into[] = {into_b, into_c, into_d, into_b2};
    const float ratios[] = {0.005f, 0.07f, 0.3f, 0.9f};
    for (int i = 0; i < 4; ++i) {
        TDB_EDGE* edge = ruve_timing_test::edge_into(engine.timing, into[i]);
        ASSERT_NE(edge, nullptr) << i;
        edge->set_slack_ratio(ratios[i]);
    }
    // Code 7 counts in the DUP row and code 5 in the RET row. Only a has 7, so 1 of 4 is 25; a and
    // b have 5, so 2 of 4 is 50. The combined row counts a once and is also 50.
    engine.env->forbid_atom_modification(a->get_id(), 7);
    engine.env->forbid_atom_modification(a->get_id(), 5);
    engine.env->forbid_atom_modification(b->get_id(), 5);
    // The figure itself is not under test, so it is read from the timing engine and pasted into
    // the expected rows.
    const std::string fom = std::to_string(engine.timing->get_figure_of_merit(false));

    CSV_SINCE csv;
    mgr->begin_early_fsyn(false);
    // The limits add up node by node: b (0.005) is under 0.01, and nothing joins it below 0.05,
    // giving 25 twice; c (0.07) makes it 50 under 0.1, and d (0.3) makes it 75 under 0.5. Node a
    // has no input connection and is not counted.
    EXPECT_EQ(csv.lines(), (std::vector<std::string>{
                               "FIT-Early,,Initial FOM," + fom + ",DLY",
                               "FIT-Early,,CDB Nodes,4,INT",
                               "FIT-Early,,DONT_TOUCH[DUP] Nodes,25,DBL",
                               "FIT-Early,,DONT_TOUCH[RET] Nodes,50,DBL",
                               "FIT-Early,,DONT_TOUCH Nodes,50,DBL",
                               "FIT-Early,,Critical Nodes (SR < 0.01),25,DBL",
                               "FIT-Early,,Critical Nodes (SR < 0.05),25,DBL",
                               "FIT-Early,,Critical Nodes (SR < 0.1),50,DBL",
                               "FIT-Early,,Critical Nodes (SR < 0.5),75,DBL",
                           }));
    EXPECT_EQ(mgr->get_flow_name(), "FIT-Early");
    CSV_SINCE end;
    mgr->end_early_fsyn();
    const std::vector<std::string> end_lines = end.lines();
    ASSERT_EQ(end_lines.size(), 3u);
    EXPECT_EQ(end_lines[0], "FIT-Early,,Final FOM," + fom + ",DLY");
    EXPECT_EQ(end_lines[1], "FIT-Early,,FOM Gain,0,DBL");
    // Only the name is compared, since the measured time differs from run to run.
    EXPECT_EQ(fields(end_lines[2])[2], "Total Flow Time");

    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

// The synthesis-early label; a netlist without atoms writes 0 for every
// percentage.
TEST(RuveQorStats, CensusOfAnEmptyNetlist) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    CFG_SCOPED_OVERRIDE qor("fsyn_dump_qor_stats", "on");
    RUVE_HOST_COMPILE compile(12, nullptr);
    ruve_timing_test::ENGINE engine(&compile);
    ASSERT_NE(engine.api, nullptr);
    RUVE_QOR_STAT_MGR* mgr = engine.api->get_fsyn_qor_stat_mgr();
    ASSERT_NE(mgr, nullptr);
    CSV_SINCE csv;
    mgr->begin_early_fsyn(true);
    const std::vector<std::string> lines = csv.lines();
    // The empty netlist still writes the same nine rows as a filled one: the initial figure, the
    // node count and seven percentages.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[1], "SYN-Early,,CDB Nodes,0,INT");
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(fields(lines[i])[0], "SYN-Early") << lines[i];
    // Rows 2 to 8 are the percentages. With no atoms the total is 0, so a plain division would not
    // give the expected "0".
    for (size_t i = 2; i < 9; ++i) EXPECT_EQ(fields(lines[i])[3], "0") << lines[i];
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

// An algorithm run inside an early flow: one begin line, thirteen end lines,
// all labelled with the flow and the run; a TEST run changes nothing and
// refreshes nothing, so ids 7-13 and 15-17 are 0.
TEST(RuveQorStats, TestRunInsideEarlyFlowWritesItsRows) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    CFG_SCOPED_OVERRIDE qor("fsyn_dump_qor_stats", "on");
    PLACED f;
    ASSERT_TRUE(f.ok());
    RUVE_QOR_STAT_MGR* mgr = f.api->get_fsyn_qor_stat_mgr();
    ASSERT_NE(mgr, nullptr);
    mgr->begin_early_fsyn(false);
    // Dumping also clears, so the zeros expected below cannot be spoiled by counts from the setup.
    mgr->dump_stats(2);  // counts made before the run (the fixture's analysis) go out first

    // The run number is read before the algorithm is created, and the same value goes into both
    // begin_algo() and the expected label.
    const int number = RUVE_ALGORITHM_BASE::m_algo_id;
    const std::string label = "TEST(" + std::to_string(number) + ")";
    CSV_SINCE csv;
    mgr->begin_algo("TEST", number);
    EXPECT_EQ(mgr->get_algo_name(), label);
    RUVE_ALGORITHM_PARAMETERS p;
    RUVE_ALGORITHM_BASE* algorithm = RUVE_FAMILY_FACTORY::create_algorithm(f.api, 5, p);
    ASSERT_NE(algorithm, nullptr);
    EXPECT_EQ(algorithm->work(), 1);
    // The algorithm is destroyed before end_algo(), so whatever it counts in its destructor would
    // still fall in this run's rows.
    mem_delete_wrapper(algorithm);
    mgr->end_algo();

    const std::vector<std::string> lines = csv.lines();
    ASSERT_EQ(lines.size(), 14u);
    const char* names[] = {"Initial FOM",  "Final FOM",         "FOM Gain",
                           "Nodes Added",  "Nodes Deleted",     "Nodes Modified",
                           "Timing Analysis Calls", "Post ICP Calls", "ICP Calls",
                           "ICP Failures", "Total Time in Algorithm", "Timing Analysis Time",
                           "ICP Time",     "Post ICP Time"};
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string> row = fields(lines[i]);
        ASSERT_EQ(row.size(), 5u) << lines[i];
        EXPECT_EQ(row[0], "FIT-Early") << lines[i];
        EXPECT_EQ(row[1], label) << lines[i];
        EXPECT_EQ(row[2], names[i]) << lines[i];
        // From row 3 on there are counts and times, all 0 for this run except row 10, the total
        // run time, which is checked by range further down.
        if (i >= 3 && i != 10) {
            EXPECT_EQ(row[3], "0") << lines[i];
        }
    }
    // Row 0 comes from begin_algo() and row 1 from end_algo(); equal figures go with the gain of 0
    // in row 2.
    EXPECT_EQ(fields(lines[0])[3], fields(lines[1])[3]);  // no change of the figure
    EXPECT_EQ(fields(lines[2])[3], "0");
    const double seconds = std::strtod(fields(lines[10])[3].c_str(), nullptr);
    EXPECT_GE(seconds, 0.0);
    EXPECT_LT(seconds, 30.0);  // a duration, not the clock reading of the start

    // The flow end clears the run label; the flow label stays.
    CSV_SINCE flow_end;
    mgr->end_early_fsyn();
    ASSERT_EQ(flow_end.lines().size(), 3u);
    EXPECT_EQ(fields(flow_end.lines()[0])[1], "");
    EXPECT_EQ(fields(flow_end.lines()[0])[0], "FIT-Early");
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

// Each run reports only what was counted since the previous dump, including
// counts made between runs; the run time is the CPU seconds of the run.
TEST(RuveQorStats, ConsecutiveRunsReportTheirOwnCounts) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    QOR_CHAIN f(2000);
    RUVE_QOR_STAT_MGR* mgr = f.mgr();
    ASSERT_NE(mgr, nullptr);
    mgr->begin_late_fsyn();
    // Counts from the fixture are written and cleared here, before the mark, so they do not end up
    // in the first run.
    mgr->dump_stats(2);
    CSV_SINCE csv;
    mgr->begin_algo("EDIT", 3);
    f.engine.api->modify_atom(f.chain.lut);
    f.engine.api->modify_atom(f.chain.lut);
    // Moves the CPU clock on by 2.5 seconds, which gives the run time a known lower bound without
    // waiting.
    gen_advance_sec_cpu(2.5);
    mgr->end_algo();
    f.engine.api->modify_atom(f.chain.lut);  // between runs: lands in the next row
    mgr->begin_algo("EDIT", 4);
    mgr->end_algo();
    const std::vector<std::string> lines = csv.lines();
    // Two runs of 14 rows each, one at the begin and 13 at the end. The same statistic of the
    // second run is therefore 14 rows further on: row 5 and row 19 are both Nodes Modified.
    ASSERT_EQ(lines.size(), 28u);
    EXPECT_EQ(lines[0], "Late,EDIT(3),Initial FOM,1000,DLY");
    EXPECT_EQ(lines[5], "Late,EDIT(3),Nodes Modified,2,INT");
    const double first_time = std::strtod(fields(lines[10])[3].c_str(), nullptr);
    EXPECT_GE(first_time, 2.5);
    EXPECT_LT(first_time, 30.0);
    EXPECT_EQ(lines[14], "Late,EDIT(4),Initial FOM,1000,DLY");
    // The single edit was made between the runs. The first run's dump had cleared its count of 2,
    // and begin_algo() does not clear, so 1 is left for this run.
    EXPECT_EQ(lines[19], "Late,EDIT(4),Nodes Modified,1,INT");
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

// The gain: 100 x (final - initial) / |initial|, 0 for an initial figure of
// 0, in double (100 x a difference of 30 000 000 ps is beyond an int).
TEST(RuveQorStats, FomGainTable) {
    struct CASE {
        int period_before;
        int period_after;
        const char* gain;
    } cases[] = {
        {1000, 3000, "0"},             // initial 0
        {2000, 3000, "100"},           // 1000 -> 2000
        {3000, 1500, "-75"},           // 2000 -> 500
        {31001000, 1000, "-100"},      // 31 000 000 -> 0
        {1001, 31001000, "3.1e+09"},   // 1 -> 31 000 000
    };
    // Worked example: periods 3000 and 1500 give figures 2000 and 500, and 100 x -1500 / 2000 =
    // -75. In the last case 100 x 30999999 / 1 is 3099999900, printed as 3.1e+09.
    for (const CASE& c : cases) {
        SCOPED_TEMP_CWD cwd;
        MSG_CAPTURE capture;
        QOR_CHAIN f(c.period_before);
        RUVE_QOR_STAT_MGR* mgr = f.mgr();
        ASSERT_NE(mgr, nullptr);
        mgr->begin_late_fsyn();
        mgr->begin_algo("TEST", 1);
        // The period changes after both the flow and the run have begun, so both hold the old
        // figure as their initial one and see the new one at their end.
        f.reanalyse(c.period_after);
        // The mark leaves out the begin rows, so 16 lines remain: 13 from the run's end and 3 from
        // the flow's end. The gain is the second row of each group, at index 1 and 13 + 1 = 14.
        CSV_SINCE csv;
        mgr->end_algo();
        mgr->end_late_fsyn();
        const std::vector<std::string> lines = csv.lines();
        ASSERT_EQ(lines.size(), 16u);
        EXPECT_EQ(lines[1], std::string("Late,TEST(1),FOM Gain,") + c.gain + ",DBL") << c.period_before;
        // The flow's gain is taken against the flow's own initial figure.
        EXPECT_EQ(lines[14], std::string("Late,,FOM Gain,") + c.gain + ",DBL") << c.period_before;
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
}

// ---------------------------------------------------------------------------
// The file across compiles, and the ownership of the values
// ---------------------------------------------------------------------------

TEST(RuveQorStats, RerunAppends) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    // The file already has a line before any manager exists, so truncating it at the start would
    // lose "earlier line".
    physopt_test::write_file(CSV, "earlier line\n");
    for (int run = 0; run < 2; ++run) {
        // The fixture is destroyed at the end of each turn, so the second manager is made when the
        // first has gone and can own the values.
        QOR_CHAIN f(2000);
        ASSERT_NE(f.mgr(), nullptr);
        f.mgr()->begin_late_fsyn();
        f.mgr()->end_late_fsyn();
    }
    const std::vector<std::string> lines = csv_lines();
    // One earlier line plus two flows of four rows each: the initial figure at the begin, then
    // final figure, gain and time at the end. The second flow therefore starts at index 5.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "earlier line");
    EXPECT_EQ(lines[1], "Late,,Initial FOM,1000,DLY");
    EXPECT_EQ(lines[5], "Late,,Initial FOM,1000,DLY");
    EXPECT_EQ(fields(lines[8])[2], "Total Flow Time");
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

// A manager made while another lives reports once, writes nothing, changes
// nothing and frees nothing: the first one's values outlive it.
TEST(RuveQorStats, SecondLiveManagerLeavesTheFirstOnesValues) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    QOR_CHAIN f(2000);
    RUVE_QOR_STAT_MGR* first = f.mgr();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->owns_stats());
    first->set_int_stat(RUVE_QOR_STAT_NODES_ADDED, 3);
    CSV_SINCE csv;
    {
        // The second manager is made by hand on the same api while the engine's own one is alive.
        // It has to be released with the matching wrapper below.
        RUVE_QOR_STAT_MGR* second = mem_new_wrapper<RUVE_QOR_STAT_MGR>(__FILE__, f.engine.api);
        EXPECT_EQ(error_texts(capture), std::vector<std::string>{"m_stats_owner == NULL"});
        EXPECT_FALSE(second->owns_stats());
        // Each kind of call that would label, count, store or write is made once on the manager
        // that does not own the values; none may add a row or a further message.
        second->begin_late_fsyn();
        second->begin_algo("TEST", 1);
        second->increment_int_stat(RUVE_QOR_STAT_NODES_ADDED);
        second->set_double_stat(RUVE_QOR_STAT_ICP_TIME, 9.0);
        second->end_algo();
        second->dump_stats(63);
        second->end_late_fsyn();
        mem_delete_wrapper(second);
    }
    EXPECT_EQ(capture.internal_errors().size(), 1u);
    EXPECT_TRUE(csv.lines().empty());
    // Still 3, not 4, and the ICP time is 0, not 9. Reading them after the delete also shows that
    // the second manager did not take the values with it.
    EXPECT_EQ(RUVE_QOR_STAT_MGR::get_int_stat(RUVE_QOR_STAT_NODES_ADDED), 3);
    EXPECT_DOUBLE_EQ(RUVE_QOR_STAT_MGR::get_double_stat(RUVE_QOR_STAT_ICP_TIME), 0.0);
    // The first manager goes on counting and writing.
    f.engine.api->modify_atom(f.chain.lut);
    first->dump_stat(RUVE_QOR_STAT_NODES_MODIFIED);
    first->dump_stat(RUVE_QOR_STAT_NODES_ADDED);
    // Both label fields are empty, so the flow and run begun on the second manager left no names
    // on the first one's rows.
    EXPECT_EQ(csv.lines(), (std::vector<std::string>{",,Nodes Modified,1,INT", ",,Nodes Added,3,INT"}));
    EXPECT_EQ(capture.internal_errors().size(), 1u);
}

// Managers made one after the other each own fresh values.
TEST(RuveQorStats, ManagerMadeAfterTheFirstHasGoneOwnsFreshValues) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    {
        QOR_CHAIN f(2000);
        ASSERT_NE(f.mgr(), nullptr);
        // The 5 is not dumped, so only the end of this manager can account for the 0 read from the
        // next one.
        f.mgr()->set_int_stat(RUVE_QOR_STAT_NODES_DELETED, 5);
    }
    QOR_CHAIN h(2000);
    ASSERT_NE(h.mgr(), nullptr);
    EXPECT_TRUE(h.mgr()->owns_stats());
    EXPECT_EQ(RUVE_QOR_STAT_MGR::get_int_stat(RUVE_QOR_STAT_NODES_DELETED), 0);
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

}  // namespace
