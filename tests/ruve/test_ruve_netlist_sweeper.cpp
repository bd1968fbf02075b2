// Netlist sweeper: the pass driver and its limits, the node collapser's
// order and refusals, the constant propagator's cofactor and the mask
// building, on 4-input-LUT and kesmin netlists checked by the simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_netlist_sweeper.h"
#include "db/ruve/ruve_netlist_sweeper_4lut.h"
#include "host/ruve_host_env.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_sweeper_test_support.h"
#include "tests/test_support.h"

namespace {

using ruve_test::SWEEP_FIXTURE;
using ruve_test::TRACE_CAPTURE;

// y = XOR of four inputs: nothing to collapse, remove or fold.
const char* const NOTHING_TO_SWEEP =
    ".model t\n.inputs a b c d\n.outputs y\n"
    ".names a b c d y\n1000 1\n0100 1\n0010 1\n0001 1\n1110 1\n1101 1\n1011 1\n0111 1\n.end\n";

const char* const AND_INTO_XOR = ruve_test::and_into_xor_blif();

// n = NOT a (one input) feeds k1 = n AND b, k2 = n OR c and k3 = n XOR d.
const char* const INVERTER_INTO_THREE =
    ".model t\n.inputs a b c d\n.outputs y1 y2 y3\n"
    ".names a n\n0 1\n"
    ".names n b y1\n11 1\n"
    ".names n c y2\n1- 1\n-1 1\n"
    ".names n d y3\n10 1\n01 1\n.end\n";

// y = a AND b AND c AND d.
const char* const AND4 = ".model t\n.inputs a b c d\n.outputs y\n.names a b c d y\n1111 1\n.end\n";

TEST(RuveNetlistSweeper, CofactorHandValues) {
    SWEEP_FIXTURE f(NOTHING_TO_SWEEP, 12);
    ASSERT_TRUE(f.ok());
    struct CASE {
        unsigned long long mask;
        int input;
        int constant;
        unsigned long long expected;
    };
    const CASE cases[] = {
        {0x8000, 0, 1, 0xC000},  // AND4, A = 1: AND of B, C, D
        {0x8000, 3, 0, 0x0000},  // AND4, D = 0: constant 0
        {0x6996, 1, 1, 0x5AA5},  // XOR4, B = 1: complement of XOR of A, C, D
        {0x6996, 0, 0, 0xC33C},  // XOR4, A = 0: XOR of B, C, D in both halves of A
        {0x8000, 3, 1, 0x8080},  // AND4, D = 1: AND of A, B, C
        {0xFFFF, 2, 0, 0xFFFF},  // constant 1 stays
    };
    for (const CASE& c : cases) {
        unsigned long long mask = c.mask;
        EXPECT_EQ(f.sweeper->collapse_constant_to_lutmask(&mask, c.input, c.constant), c.expected)
            << std::hex << c.mask << " input " << c.input;
        EXPECT_EQ(mask, c.expected);
    }
    // Bad arguments are reported and leave the mask as it was.
    MSG_CAPTURE capture;
    unsigned long long mask = 0x8000;
    f.sweeper->collapse_constant_to_lutmask(&mask, 4, 1);
    f.sweeper->collapse_constant_to_lutmask(&mask, 0, 2);
    EXPECT_EQ(mask, 0x8000u);
    EXPECT_EQ(capture.internal_error_count("(input >= 0) && (input < m_max_lut_inputs)"), 1);
    EXPECT_EQ(capture.internal_error_count("(constant == 1) || (constant == 0)"), 1);
}

TEST(RuveNetlistSweeper, MaskBitsFromEvaluatorAnswers) {
    using S = RUVE_NETLIST_SWEEPER;
    EXPECT_EQ(S::or_value_into_mask(0, 1, 3), 0x8ull);
    EXPECT_EQ(S::or_value_into_mask(0x5, 0, 3), 0x5ull);
    // The evaluator's -1 (output not connected) sets the bit and every bit above.
    EXPECT_EQ(S::or_value_into_mask(0x1, -1, 4), 0xFFFFFFFFFFFFFFF1ull);
    EXPECT_EQ(S::or_value_into_mask(0, -1, 63), 0x8000000000000000ull);
    EXPECT_EQ(S::find_element_in_array(nullptr, nullptr, 3), -1);
}

TEST(RuveNetlistSweeper, NothingToSweepTakesOnePass) {
    SWEEP_FIXTURE f(NOTHING_TO_SWEEP, 12);
    ASSERT_TRUE(f.ok());
    TRACE_CAPTURE trace;
    const size_t before = f.size();
    EXPECT_EQ(f.sweeper->run(), f.sweeper->legalize_netlist() + f.sweeper->remove_dangling_iterms());
    EXPECT_EQ(f.sweeper->get_number_of_passes(), 1);
    EXPECT_EQ(f.size(), before);
    EXPECT_EQ(trace.lines_starting_with("Exiting netlist sweeper (took 0 sec (cpu time) for 1 iterations)...").size(),
              1u);
    EXPECT_TRUE(f.same_function());
}

TEST(RuveNetlistSweeper, CollapseThenRemoveKeepsTheFunction) {
    for (int family : {12, 13, 39, 51}) {
        SCOPED_TRACE(family);
        SWEEP_FIXTURE f(AND_INTO_XOR, family);
        ASSERT_TRUE(f.ok());
        const size_t before = f.size();
        const int operations = f.sweeper->run();
        EXPECT_GE(operations, 2);  // one collapse, one removal
        EXPECT_EQ(f.size(), before - 1);
        EXPECT_EQ(f.node("s"), nullptr);
        EXPECT_TRUE(f.same_function());
        // A second run finds nothing.
        EXPECT_EQ(f.sweeper->run(), 0);
        EXPECT_EQ(f.sweeper->get_number_of_passes(), 1);
    }
}

// s = a AND b feeds y = s XOR c and one cell that drives nothing (a register
// or a LUT): the first pass refuses s (two fanouts) and removes that cell, the
// next pass must ask again and collapse s into y.
TEST(RuveNetlistSweeper, SourceRefusedWhileItHadTwoFanoutsIsTakenOnceOneGoes) {
    const struct {
        const char* what;
        const char* blif;
    } cases[] = {
        {"unused register",
         ".model t\n.inputs a b c clk\n.outputs y\n.names a b s\n11 1\n"
         ".names s c y\n10 1\n01 1\n.latch s r re clk 0\n.end\n"},
        {"unused LUT",
         ".model t\n.inputs a b c d\n.outputs y\n.names a b s\n11 1\n"
         ".names s c y\n10 1\n01 1\n.names s d z\n11 1\n.end\n"},
    };
    for (const auto& c : cases) {
        for (int family : {12, 13, 39, 51}) {
            SCOPED_TRACE(std::string(c.what) + ", family " + std::to_string(family));
            SWEEP_FIXTURE f(c.blif, family);
            ASSERT_TRUE(f.ok());
            CDB_ATOM_NODE* y = f.node("y");
            ASSERT_NE(f.node("s"), nullptr);
            ASSERT_NE(y, nullptr);
            EXPECT_GT(f.sweeper->run(), 0);
            EXPECT_EQ(f.node("s"), nullptr);
            EXPECT_EQ(f.node("z"), nullptr);
            EXPECT_EQ(f.node("y"), y);
            // y reads a, b and c now.
            std::vector<std::string> inputs;
            for (const CDB_ATOM_ITERM* t : y->get_input_terms())
                if (t && t->get_source() && t->get_source()->get_instance_name())
                    inputs.push_back(t->get_source()->get_instance_name()->get_hpath_to_root());
            std::sort(inputs.begin(), inputs.end());
            EXPECT_EQ(inputs, (std::vector<std::string>{"a", "b", "c"}));
            EXPECT_TRUE(f.same_function());
        }
    }
}

// Tied inputs of the source and of the sink enter the collapsed mask at their
// electrical level.
TEST(RuveNetlistSweeper, TiedInputsKeepTheirLevelInACollapse) {
    struct CASE {
        const char* cell;
        DB_INPUT_PORT_TYPE port;
        bool vcc;
    };
    const CASE cases[] = {{"s", DB_DATA_B, true}, {"s", DB_DATA_B, false}, {"y", DB_DATA_C, true}, {"y", DB_DATA_C, false}};
    for (int family : {12, 51}) {
        for (const CASE& c : cases) {
            SCOPED_TRACE(std::string(c.cell) + (c.vcc ? " VCC" : " GND") + " family " + std::to_string(family));
            SWEEP_FIXTURE f(AND_INTO_XOR, family);
            ASSERT_TRUE(f.ok());
            for (CDB_ATOM_NODE* node : {f.node(c.cell), f.reference_node(c.cell)}) {
                CDB_ATOM_ITERM* t = node->get_input_term_by_type(c.port, 0);
                if (c.vcc)
                    t->set_vcc();
                else
                    t->set_gnd();
            }
            ASSERT_TRUE(f.same_function());
            EXPECT_TRUE(f.sweeper->collapse_into_single_sink(f.node("s")));
            EXPECT_TRUE(f.same_function());
        }
    }
}

TEST(RuveNetlistSweeper, DisabledCollapserStillRemovesAndFolds) {
    SWEEP_FIXTURE f(AND_INTO_XOR, 12);
    ASSERT_TRUE(f.ok());
    // d tied to VCC in both netlists: the propagator folds it.
    for (CDB_ATOM_NODE* y : {f.node("y"), f.reference_node("y")}) {
        ASSERT_NE(y, nullptr);
        y->get_input_term_by_type(DB_DATA_C, 0)->set_vcc();
    }
    CFG_SCOPED_OVERRIDE off("fsyn_disable_node_collapser", "on");
    const size_t before = f.size();
    EXPECT_EQ(f.sweeper->run(), 1);  // the folded input only
    EXPECT_EQ(f.size(), before);
    EXPECT_NE(f.node("s"), nullptr);
    EXPECT_EQ(f.node("y")->get_input_term_by_type(DB_DATA_C, 0), nullptr);
    EXPECT_TRUE(f.same_function());
}

TEST(RuveNetlistSweeper, PropagatorOnlyPassIsFollowedByAnother) {
    SWEEP_FIXTURE f(AND4, 12);
    ASSERT_TRUE(f.ok());
    for (CDB_ATOM_NODE* y : {f.node("y"), f.reference_node("y")}) {
        ASSERT_NE(y, nullptr);
        y->get_input_term_by_type(DB_DATA_D, 0)->set_vcc();
    }
    TRACE_CAPTURE trace;
    EXPECT_EQ(f.sweeper->run(), 1);
    EXPECT_EQ(f.sweeper->get_number_of_passes(), 2);
    CDB_ATOM_NODE* y = f.node("y");
    EXPECT_EQ(y->get_input_term_by_type(DB_DATA_D, 0), nullptr);
    EXPECT_EQ(y->get_output_term_by_type(DB_COMB_OUT, 0)->get_lutmask().get_value(), 0x8080u);
    EXPECT_EQ(trace.lines_starting_with("Collapsing input 3 with constant 1 for atom ").size(), 1u);
    bool found = false;
    for (const std::string& line : trace.lines_starting_with("Collapsing input 3"))
        found = found || line.find(". 8000 => 8080") != std::string::npos;
    EXPECT_TRUE(found);
    EXPECT_TRUE(f.same_function());
}

// The trace lines from the first collapser line up to the dangling-term
// line, every atom id (a number after "id ", "node ", "Node " or "atom ")
// replaced by its rank of first appearance: two imports get different ids,
// in the same order.
std::vector<std::string> pass_lines(const std::vector<std::string>& lines) {
    auto first = std::find(lines.begin(), lines.end(), "\tNode collapser running...That's right...the node collapsa");
    auto last = std::find(lines.begin(), lines.end(), "\tRemoving dangling iterms...");
    if (first == lines.end() || last == lines.end() || last < first) return {};
    std::map<std::string, int> ranks;
    std::vector<std::string> out;
    for (auto it = first; it != last; ++it) {
        std::string line;
        for (size_t k = 0; k < it->size();) {
            const bool after_id_word = (k >= 3 && it->compare(k - 3, 3, "id ") == 0) ||
                                       (k >= 5 && (it->compare(k - 5, 5, "node ") == 0 ||
                                                   it->compare(k - 5, 5, "Node ") == 0 ||
                                                   it->compare(k - 5, 5, "atom ") == 0));
            if (!after_id_word || !std::isdigit(static_cast<unsigned char>((*it)[k]))) {
                line += (*it)[k++];
                continue;
            }
            size_t end = k;
            while (end < it->size() && std::isdigit(static_cast<unsigned char>((*it)[end]))) ++end;
            const auto rank = ranks.emplace(it->substr(k, end - k), int(ranks.size())).first->second;
            line += "#" + std::to_string(rank);
            k = end;
        }
        out.push_back(line);
    }
    return out;
}

// run() skips a remover or propagator scan that cannot change anything (the
// same step found nothing and nothing changed since); the trace, the passes
// and the netlist are those of the steps called one by one, which always
// scan.
TEST(RuveNetlistSweeper, RunWritesWhatItsStepsWriteOneByOne) {
    struct CASE {
        const char* blif;
        int family;
        bool tie_d;  // tie y's DB_DATA_D to VCC (a constant to fold)
        int passes;
    };
    const CASE cases[] = {{AND_INTO_XOR, 12, false, 2},       {AND_INTO_XOR, 51, false, 2},
                          {INVERTER_INTO_THREE, 12, false, 2}, {AND4, 12, true, 2},
                          {NOTHING_TO_SWEEP, 12, false, 1},    {AND4, 51, true, 2}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.blif) + " family " + std::to_string(c.family));
        std::vector<std::string> lines[2];
        size_t sizes[2] = {0, 0};
        for (int one_by_one = 0; one_by_one < 2; ++one_by_one) {
            SWEEP_FIXTURE f(c.blif, c.family);
            ASSERT_TRUE(f.ok());
            if (c.tie_d)
                for (CDB_ATOM_NODE* y : {f.node("y"), f.reference_node("y")})
                    y->get_input_term_by_type(DB_DATA_D, 0)->set_vcc();
            TRACE_CAPTURE trace;
            if (one_by_one) {
                int passes = 0;
                bool changing = true;
                while (changing) {
                    changing = false;
                    changing = f.sweeper->collapse_nodes(true) > 0 || changing;
                    changing = f.sweeper->remove_nodes() > 0 || changing;
                    changing = f.sweeper->propagate_constants() > 0 || changing;
                    ++passes;
                }
                EXPECT_EQ(passes, c.passes);
                RUVE_DEBUG.msg(1, "\tRemoving dangling iterms...");
                lines[1] = pass_lines(trace.lines());
            } else {
                f.sweeper->run();
                EXPECT_EQ(f.sweeper->get_number_of_passes(), c.passes);
                lines[0] = pass_lines(trace.lines());
            }
            sizes[one_by_one] = f.size();
            EXPECT_TRUE(f.same_function());
        }
        EXPECT_FALSE(lines[0].empty());
        EXPECT_EQ(lines[0], lines[1]);
        EXPECT_EQ(sizes[0], sizes[1]);
    }
}

TEST(RuveNetlistSweeper, LoweredLimitsEndWithTheirWarnings) {
    {
        SWEEP_FIXTURE f(AND_INTO_XOR, 12);
        ASSERT_TRUE(f.ok());
        RUVE_NETLIST_SWEEPER::LOOP_LIMITS limits;
        limits.passes = 1;
        f.sweeper->set_loop_limits(limits);
        TRACE_CAPTURE trace;
        EXPECT_GE(f.sweeper->run(), 1);
        EXPECT_EQ(f.sweeper->get_number_of_passes(), 1);
        EXPECT_EQ(trace.lines_starting_with("WARNING: Netlist sweeper has performed its max number of iterations but "
                                            "has not finished!")
                      .size(),
                  1u);
        EXPECT_TRUE(f.same_function());
    }
    {
        SWEEP_FIXTURE f(AND_INTO_XOR, 12);
        ASSERT_TRUE(f.ok());
        RUVE_NETLIST_SWEEPER::LOOP_LIMITS limits;
        limits.collapser_iterations = 1;
        f.sweeper->set_loop_limits(limits);
        TRACE_CAPTURE trace;
        EXPECT_EQ(f.sweeper->collapse_nodes(true), 1);
        EXPECT_EQ(trace.lines_starting_with("WARNING: Node collapser has performed its max number of iterations but "
                                            "has not finished!")
                      .size(),
                  1u);
        EXPECT_EQ(trace.lines_starting_with("\tCollapsed {1} nodes over 1 iterations").size(), 1u);
        // The default limit lets the second, quiet iteration run.
        f.sweeper->set_loop_limits(RUVE_NETLIST_SWEEPER::LOOP_LIMITS());
        EXPECT_EQ(f.sweeper->collapse_nodes(true), 0);
        EXPECT_TRUE(f.same_function());
    }
}

TEST(RuveNetlistSweeper, MultipleSinksLargestIdFirst) {
    SWEEP_FIXTURE f(INVERTER_INTO_THREE, 12);
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NODE* n = f.node("n");
    ASSERT_NE(n, nullptr);
    TRACE_CAPTURE trace;
    EXPECT_TRUE(f.sweeper->collapse_into_multiple_sinks(n));
    std::vector<int> sinks;
    const std::string prefix = "Collapsing Node " + std::to_string(n->get_id()) + " into Sink Node ";
    for (const std::string& line : trace.lines_starting_with(prefix)) sinks.push_back(std::stoi(line.substr(prefix.size())));
    std::vector<int> expected = {f.node("y1")->get_id(), f.node("y2")->get_id(), f.node("y3")->get_id()};
    std::sort(expected.rbegin(), expected.rend());
    EXPECT_EQ(sinks, expected);
    EXPECT_FALSE(cdb_is_connected(n->get_output_term_by_type(DB_COMB_OUT, 0)));
    EXPECT_TRUE(f.same_function());
}

// A source with one connected input goes to the rule that tries every sink,
// whatever its fanout count; the single-sink rule's fanout test (which
// refuses two or more fanouts) must not turn it away inside a run.
TEST(RuveNetlistSweeper, OneInputSourceCollapsesIntoAllItsFanoutsInARun) {
    for (int family : {12, 13, 39, 51}) {
        SCOPED_TRACE(family);
        SWEEP_FIXTURE f(INVERTER_INTO_THREE, family);
        ASSERT_TRUE(f.ok());
        ASSERT_NE(f.node("n"), nullptr);
        EXPECT_GE(f.sweeper->collapse_nodes(true), 1);
        EXPECT_FALSE(cdb_is_connected(f.node("n")->get_output_term_by_type(DB_COMB_OUT, 0)));
        EXPECT_GT(f.sweeper->run(), 0);
        EXPECT_EQ(f.node("n"), nullptr);
        EXPECT_TRUE(f.same_function());
    }
}

// The refusals of a sink term: each leaves the netlist unchanged.
struct REFUSAL_CASE {
    const char* name;
    void (*prepare)(SWEEP_FIXTURE& f, CDB_ATOM_NODE* source, CDB_ATOM_ITERM* term);
};

const REFUSAL_CASE REFUSALS[] = {
    {"boundary port on the sink term",
     [](SWEEP_FIXTURE& f, CDB_ATOM_NODE*, CDB_ATOM_ITERM* term) {
         f.api->use_m_fsyn_cdb_interface_set_boundary_port_id(term, 5);
     }},
    {"region merge refused",
     [](SWEEP_FIXTURE& f, CDB_ATOM_NODE*, CDB_ATOM_ITERM*) { f.env->m_merge_region_constraints_result = false; }},
    {"inverted sink term",
     [](SWEEP_FIXTURE& f, CDB_ATOM_NODE*, CDB_ATOM_ITERM* term) {
         // Both netlists see the inversion; the collapse would lose it.
         term->set_invert();
         CDB_ATOM_NODE* y = f.reference_node("y");
         y->get_input_term_by_type(DB_DATA_A, 0)->set_invert();
     }},
};

TEST(RuveNetlistSweeper, SinkRefusals) {
    for (int family : {12, 51}) {
        for (const REFUSAL_CASE& c : REFUSALS) {
            SCOPED_TRACE(std::string(c.name) + " family " + std::to_string(family));
            SWEEP_FIXTURE f(AND_INTO_XOR, family);
            ASSERT_TRUE(f.ok());
            CDB_ATOM_NODE* s = f.node("s");
            CDB_ATOM_NODE* y = f.node("y");
            ASSERT_NE(s, nullptr);
            ASSERT_NE(y, nullptr);
            CDB_ATOM_ITERM* term = y->get_input_term_by_type(DB_DATA_A, 0);
            ASSERT_EQ(term->get_source()->get_my_node(), s);
            c.prepare(f, s, term);
            EXPECT_FALSE(f.sweeper->collapse_into_single_sink(s));
            EXPECT_EQ(f.sweeper->collapse_nodes(true), 0);
            EXPECT_EQ(term->get_source()->get_my_node(), s);
            EXPECT_TRUE(f.same_function());
        }
    }
}

// A driver that reaches the merged cell through two terms (one of the source
// and one of the sink, or two of the sink) is one input only while both terms
// carry the same flags: s = a AND b feeds y = s XOR c XOR d, and y gets a
// fourth term driven by a or by c, inverted or not (its mask ignores it).
TEST(RuveNetlistSweeper, SharedDriverCountsOnceOnlyWithEqualFlags) {
    const struct {
        const char* driver;
        bool inverted;
        bool collapses;
    } cases[] = {{"a", false, true}, {"a", true, false}, {"c", false, true}, {"c", true, false}};
    for (int family : {12, 51}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.driver) + (c.inverted ? " inverted" : "") + ", family " +
                         std::to_string(family));
            SWEEP_FIXTURE f(AND_INTO_XOR, family);
            ASSERT_TRUE(f.ok());
            CDB_ATOM_NODE* s = f.node("s");
            CDB_ATOM_NODE* y = f.node("y");
            ASSERT_NE(s, nullptr);
            ASSERT_NE(y, nullptr);
            // The driver of `a` is read from s's terms, that of `c` from y's.
            CDB_ATOM_OTERM* driver = nullptr;
            for (CDB_ATOM_NODE* node : {s, y})
                for (const CDB_ATOM_ITERM* t : node->get_input_terms())
                    if (t && t->get_source() && t->get_source()->get_my_node() != s &&
                        t->get_source()->get_instance_name() &&
                        t->get_source()->get_instance_name()->get_hpath_to_root() == c.driver)
                        driver = t->get_source();
            ASSERT_NE(driver, nullptr);
            RUVE_NET_UTIL* util = f.sweeper->get_net_util();
            CDB_ATOM_ITERM* extra = y->get_input_term_by_type(DB_DATA_D, 0);
            if (!extra) extra = util->create_iterm(y, DB_DATA_D);
            ASSERT_NE(extra, nullptr);
            ASSERT_FALSE(extra->is_connected());
            util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(driver, extra);
            extra->set_inverted(c.inverted);
            CDB_ATOM_ITERM* term = y->get_input_term_by_type(DB_DATA_A, 0);
            ASSERT_EQ(term->get_source()->get_my_node(), s);
            EXPECT_EQ(f.sweeper->is_sink_iterm_collapsable_check_inputs_availability(s, term), c.collapses);
            EXPECT_EQ(f.sweeper->collapse_into_single_sink(s), c.collapses);
            EXPECT_TRUE(f.same_function());
        }
    }
}

TEST(RuveNetlistSweeper, SelfFeedingSourceIsNeverCollapsed) {
    SWEEP_FIXTURE f(INVERTER_INTO_THREE, 12);
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NODE* n = f.node("n");
    // n's own output takes the place of its input a: the fanout walk meets n.
    CDB_ATOM_ITERM* a = n->get_input_term_by_type(DB_DATA_A, 0);
    a->disconnect_from_source(CDB_NET_ITERM::CONNECT_OPEN);
    a->insert_fanin(n->get_output_term_by_type(DB_COMB_OUT, 0));
    EXPECT_FALSE(f.sweeper->collapse_into_multiple_sinks(n));
    EXPECT_EQ(f.node("y1")->get_input_term_by_type(DB_DATA_A, 0)->get_source()->get_my_node(), n);
}

TEST(RuveNetlistSweeper, RemoverDeletesWhatDrivesNothing) {
    // y's output no longer drives the pin: y, then s go within one call, one
    // level per scan; with one scan allowed only y goes, with the warning.
    struct CASE {
        int scans;
        int removed;
        const char* statistics;
        size_t warnings;
    };
    for (const CASE& c : {CASE{RUVE_NETLIST_SWEEPER::DEFAULT_LOOP_LIMIT, 2, "\tnum iterations = 3", 0},
                          CASE{1, 1, "\tnum iterations = 1", 1}}) {
        SCOPED_TRACE(c.scans);
        SWEEP_FIXTURE f(AND_INTO_XOR, 12);
        ASSERT_TRUE(f.ok());
        CDB_ATOM_OTERM* out = f.node("y")->get_output_term_by_type(DB_COMB_OUT, 0);
        for (CDB_ATOM_ITERM* t : out->get_fanouts()) t->disconnect_from_source(CDB_NET_ITERM::CONNECT_GND);
        RUVE_NETLIST_SWEEPER::LOOP_LIMITS limits;
        limits.remover_scans = c.scans;
        f.sweeper->set_loop_limits(limits);
        const size_t before = f.size();
        TRACE_CAPTURE trace;
        EXPECT_EQ(f.sweeper->remove_nodes(), c.removed);
        EXPECT_EQ(f.size(), before - size_t(c.removed));
        EXPECT_EQ(trace.lines_starting_with(c.statistics).size(), 1u);
        EXPECT_EQ(trace.lines_starting_with("WARNING: Node remover has performed its max number of iterations but has "
                                            "not finished.")
                      .size(),
                  c.warnings);
    }
}

// A RAM whose outputs drive nothing goes with the remover's first step; the
// netlist's count of RAM atoms follows, and a netlist without one reports
// nothing removed.
TEST(RuveNetlistSweeper, RemoverDeletesUnusedRams) {
    SWEEP_FIXTURE f(AND4, 12);
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NODE* ram = CDB_ATOM_NODE::create_node(13, CDB_ATOM_BASIC_RAM);
    ASSERT_NE(ram, nullptr);
    ASSERT_TRUE(ram->is_ram());
    ram->setup();
    ASSERT_TRUE(f.netlist()->add_atom(ram));
    ASSERT_EQ(f.netlist()->count_atoms_of_kind(CDB_KIND_RAM), 1u);
    const size_t before = f.size();
    {
        TRACE_CAPTURE trace;
        EXPECT_EQ(f.sweeper->remove_nodes(), 1);
        EXPECT_EQ(trace.lines_starting_with("Removed 1 ram atoms").size(), 1u);
    }
    EXPECT_EQ(f.size(), before - 1);
    EXPECT_EQ(f.netlist()->count_atoms_of_kind(CDB_KIND_RAM), 0u);
    TRACE_CAPTURE trace;
    EXPECT_EQ(f.sweeper->remove_nodes(), 0);
    EXPECT_EQ(trace.lines_starting_with("Removed 0 ram atoms").size(), 1u);
    EXPECT_EQ(f.size(), before - 1);
}

// With "fsyn_debug_mode" on the swept netlist is checked: a preserved cell
// without fanout is a finding, reported, and the result is still returned.
TEST(RuveNetlistSweeper, DebugModeChecksTheSweptNetlist) {
    ruve_test::SCOPED_TEMP_CWD cwd;
    ASSERT_TRUE(cwd.ok());
    for (bool preserved : {false, true}) {
        SCOPED_TRACE(preserved);
        SWEEP_FIXTURE f(AND_INTO_XOR, 12);
        ASSERT_TRUE(f.ok());
        CDB_ATOM_NODE* y = f.node("y");
        CDB_ATOM_OTERM* out = y->get_output_term_by_type(DB_COMB_OUT, 0);
        for (CDB_ATOM_ITERM* t : out->get_fanouts()) t->disconnect_from_source(CDB_NET_ITERM::CONNECT_GND);
        f.env->set_preserved(y->get_id(), preserved);
        CFG_SCOPED_OVERRIDE on("fsyn_debug_mode", "on");
        MSG_CAPTURE capture;
        EXPECT_EQ(f.sweeper->run(), preserved ? 0 : 2);
        EXPECT_EQ(capture.internal_error_count("netlist_is_valid"), preserved ? 1 : 0);
    }
    cwd.remove_contents();
}

TEST(RuveNetlistSweeper, PropagatorLimitEndsWithItsWarning) {
    SWEEP_FIXTURE f(AND4, 12);
    ASSERT_TRUE(f.ok());
    f.node("y")->get_input_term_by_type(DB_DATA_D, 0)->set_vcc();
    RUVE_NETLIST_SWEEPER::LOOP_LIMITS limits;
    limits.propagator_iterations = 1;
    f.sweeper->set_loop_limits(limits);
    TRACE_CAPTURE trace;
    EXPECT_EQ(f.sweeper->propagate_constants(), 1);
    EXPECT_EQ(trace.lines_starting_with("WARNING: Constant propagator has performed its max number of iterations but "
                                        "has not finished!")
                  .size(),
              1u);
    EXPECT_EQ(trace.lines_starting_with("\tnum iterms propagated = 1").size(), 1u);
}

// The benchmark netlist of the 4-input families, swept: the function is kept
// (2000 cycles from power-up), the netlist checks clean, the LUT count never
// grows, and a second run finds nothing to do.
TEST(RuveNetlistSweeper, FriscSweepKeepsTheFunction) {
    const std::string path = physopt_test::bench_file("mcnc_frisc_k4.blif.gz");
    if (path.empty()) GTEST_SKIP() << "benchmark netlists not found (set PHYSOPT_BENCH_DIR)";
    ruve_test::SCOPED_TEMP_CWD cwd;  // the netlist check writes its report here
    ASSERT_TRUE(cwd.ok());
#ifdef PHYSOPT_TEST_SANITIZED
    const int families[] = {12};
#else
    const int families[] = {12, 13, 39, 51};
#endif
    for (int family : families) {
        SCOPED_TRACE(family);
        BLIF_ERROR error;
        std::unique_ptr<CDB_ATOM_NETLIST> reference = blif_import_file(path, family, &error);
        std::unique_ptr<CDB_ATOM_NETLIST> work = blif_import_file(path, family, &error);
        ASSERT_NE(reference, nullptr) << error.to_string();
        ASSERT_NE(work, nullptr) << error.to_string();
        const long luts_before = sim_count_atoms(*work).luts;
        ruve_test::BPM_BOUNDARY_PORT_MANAGER_HOLDER bpm;
        RUVE_HOST_COMPILE compile(family, work.release());
        RUVE_API* api = ruve_test::api_of(compile.create_env());
        ASSERT_NE(api, nullptr);
        std::unique_ptr<RUVE_NETLIST_SWEEPER, ruve_test::SWEEPER_DELETER> sweeper(
            RUVE_FAMILY_FACTORY::create_netlist_sweeper(api));
        ASSERT_NE(sweeper, nullptr);
        MSG_CAPTURE capture;
        sweeper->run();
        EXPECT_EQ(capture.internal_errors().size(), 0u) << ruve_test::error_texts(capture).front();
        EXPECT_LE(sim_count_atoms(*compile.get_netlist()).luts, luts_before);
        std::optional<SIM_MISMATCH> mismatch = sim_compare(*reference, *compile.get_netlist(), 2000, 11);
        EXPECT_FALSE(mismatch.has_value()) << (mismatch ? mismatch->text : "");
        EXPECT_TRUE(api->check_atom_netlist());
        std::unique_ptr<RUVE_NETLIST_SWEEPER, ruve_test::SWEEPER_DELETER> again(
            RUVE_FAMILY_FACTORY::create_netlist_sweeper(api));
        EXPECT_EQ(again->run(), 0);
        EXPECT_EQ(again->get_number_of_passes(), 1);
    }
    cwd.remove_contents();
}

}  // namespace
