// Net utility: instance names and their reuse rule, cell and terminal
// creation, the logged edits (the order of each timing mark against the
// change-log record of its change), virtual multiplexers, the removal of
// register controls and the LAB-wide reconnection of a sink.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_net_util_dzl.h"
#include "db/ruve/ruve_net_util_ksm.h"
#include "db/ruve/ruve_timing.h"
#include "suite/bpm/bpm.h"
#include "suite/cdb/cdb.h"
#include "suite/cmp/cmp.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"
#include "suite/sim/sim.h"
#include "tests/ruve/ruve_log_spy.h"
#include "tests/ruve/ruve_test_support.h"

namespace {

using ruve_test::api_of;
using ruve_test::connect;
using ruve_test::error_texts;
using ruve_test::make_comb;
using ruve_test::make_ff;
using ruve_test::RUVE_LOG_SPY;
using ruve_test::SCOPED_BPM;


// Counts of one and of five both pass here; a test that cares how often an error was raised calls
// internal_error_count itself, as NoNodeFactoryNoCell does.
bool has_error(const MSG_CAPTURE& capture, const std::string& text) { return capture.internal_error_count(text) > 0; }

// A compile of `family` with names under the root "nu":
//   d      LUT cell, COMB_OUT drives k1.A and k2.B
//   k1, k2 LUT cells
//   r      register: clock, enable and synchronous data driven by d
//   s0-s2  LUT cells whose COMB_OUT drives nothing (fresh sources)
// The API's edit wrapper logs to a spy; the net utility under test uses the
// same wrapper.  The spy's probe tells how many timing marks were set.
struct FIXTURE {
    // Members are initialised in the order they are declared, not the order of this list. The spy
    // therefore exists before wrapper takes its address, and bpm before installed does.
    explicit FIXTURE(int family = 27) : installed(&bpm), compile(family, nullptr), wrapper(true, &spy) {
        CDB_ATOM_NETLIST* nl = compile.get_netlist();
        d = make_comb(nl, family, "nu|d");
        k1 = make_comb(nl, family, "nu|k1");
        k2 = make_comb(nl, family, "nu|k2");
        r = make_ff(nl, family, "nu|r");
        for (int i = 0; i < 3; ++i) s[i] = make_comb(nl, family, "nu|s" + std::to_string(i));
        k1_a = connect(d, DB_COMB_OUT, k1, DB_DATA_A);
        k2_b = connect(d, DB_COMB_OUT, k2, DB_DATA_B);
        env = compile.create_env();
        api = api_of(env);
        expert = dynamic_cast<RUVE_EXPERT*>(env->get_fsyn_expert());
        // Numbered and new names are built under this root, so every test sees paths that begin
        // with "nu|". NewNamesNeedTheRoot clears it again to show that creation then fails.
        env->get_cmp()->get_action_point_instance()->set_m_rooted_at(hdb_get_current_name_mgr()->get_or_create_name("nu"));
        // The API is switched to the wrapper only now, after the cells and connections above were
        // made. The set-up leaves no record, and spy.calls[0] is the first edit of the test
        // itself.
        saved = api->m_fsyn_cdb_interface;
        api->m_fsyn_cdb_interface = &wrapper;
        // Only LabWideReconnection asks for family 51; the other tests run the DZL utility through
        // the default family.
        if (family == 51)
            nu.reset(new RUVE_NET_UTIL_KSM(api, api->get_fsyn_timing(), &wrapper, nl, 4));
        else
            nu.reset(new RUVE_NET_UTIL_DZL(api, api->get_fsyn_timing(), &wrapper, nl, 6));
        RUVE_TIMING* timing = api->get_fsyn_timing();
        // The text ends up as the state of each logged call. Edge marks and node marks are added
        // together, so an edit counts as marked whichever kind it sets. The timing pointer is
        // captured by value because the local variable ends with the constructor.
        spy.probe = [timing] {
            return "marks=" + std::to_string(timing->get_marked_edges().size() + timing->get_marked_node_ids().size());
        };
        // Takes away the marks left by the set-up. Without this the probe could not answer
        // "marks=0", and the rows of LOGGED_EDITS that mark after the change would fail.
        timing->take_marked_atom_ids();
    }
    // The wrapper is a member declared after compile, so it is destroyed first. Putting the saved
    // interface back here keeps the API from holding a pointer to a dead wrapper while compile is
    // torn down.
    ~FIXTURE() {
        api->m_fsyn_cdb_interface = saved;
        nu.reset();
    }
    CDB_ATOM_OTERM* out(CDB_ATOM_NODE* node) const { return node->get_output_term_by_type(DB_COMB_OUT); }

    // The order of these members matters: installed points to bpm, wrapper points to spy, and nu
    // is built on wrapper. Each must be declared after what it uses, so that it is created later
    // and destroyed earlier.
    BPM_BOUNDARY_PORT_MANAGER bpm;
    SCOPED_BPM installed;
    RUVE_HOST_COMPILE compile;
    RUVE_LOG_SPY spy;
    RUVE_CDB_INTERFACE wrapper;
    RUVE_CDB_INTERFACE* saved = nullptr;
    std::unique_ptr<RUVE_NET_UTIL> nu;
    CDB_ATOM_NODE* d;
    CDB_ATOM_NODE* k1;
    CDB_ATOM_NODE* k2;
    CDB_ATOM_NODE* r;
    CDB_ATOM_NODE* s[3];
    CDB_ATOM_ITERM* k1_a;
    CDB_ATOM_ITERM* k2_b;
    RUVE_HOST_ENV* env = nullptr;
    RUVE_API* api = nullptr;
    RUVE_EXPERT* expert = nullptr;
};

// The number at the end of a name made with `suffix`; -1 when it has none.
long long number_of(const HDB_INSTANCE_NAME* name, const std::string& suffix) {
    if (!name) return -1;
    const std::string path = name->get_hpath_to_root();
    // Searches from the end, so a suffix text that also occurs earlier in the path does no harm.
    // For "nu|d_NEW12" and "_NEW" the match is at 4 and the text from 8 on is "12".
    const size_t at = path.rfind(suffix);
    if (at == std::string::npos) return -1;
    // Throws when no digit follows the suffix, so the caller must pass the whole suffix: "_NEW" on
    // a name such as "nu|d_NEW_REG5" would leave "_REG5" to convert.
    return std::stoll(path.substr(at + suffix.size()));
}

// ---------------------------------------------------------------------------
// Logged edits: each mark before or after the change, as the log sees it
// ---------------------------------------------------------------------------

struct LOGGED_EDIT_CASE {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything and must reach
    // all their terms through f.
    void (*run)(FIXTURE& f);
    const char* log_call;  // the change's record
    bool mark_before;      // the mark is set before the change is made
};

// The rows with true are those that take a sink away from its source: disconnecting, adopting and
// replacing a term by null. Adding a connection or setting a mask is marked afterwards. A new row
// needs the exact name under which the spy records the call.
const LOGGED_EDIT_CASE LOGGED_EDITS[] = {
    {"insert_fanout",
     [](FIXTURE& f) {
         f.nu->use_m_fsyn_cdb_interface_fsyn_insert_fanout(f.out(f.s[0]), f.k1->add_input_term(DB_DATA_C));
     },
     "log_add_connection", false},
    {"disconnect_from_source",
     [](FIXTURE& f) { f.nu->use_m_fsyn_cdb_interface_disconnect_from_source(f.k1_a, CDB_NET_ITERM::CONNECT_VCC); },
     "log_remove_connection", true},
    {"adopt_fanouts", [](FIXTURE& f) { f.nu->use_m_fsyn_cdb_interface_adopt_fanouts(f.out(f.s[0]), f.out(f.d), false); },
     "log_adopt_fanouts", true},
    {"set_lutmask",
     [](FIXTURE& f) { f.nu->use_m_fsyn_cdb_interface_fsyn_set_lutmask(f.k1, CDB_LUTMASK(6, 0xAAAA), false); },
     "log_set_lutmask", false},
    {"set_sum_lutmask",
     [](FIXTURE& f) { f.nu->use_m_fsyn_cdb_interface_set_sum_lutmask(f.k1, CDB_LUTMASK(6, 0x6666), false); },
     "log_set_sum_lutmask", false},
    {"set_carry_lutmask",
     [](FIXTURE& f) { f.nu->use_m_fsyn_cdb_interface_set_carry_lutmask(f.k1, CDB_LUTMASK(6, 0x8888), false); },
     "log_set_carry_lutmask", false},
    {"replace_input_term_by_type",
     [](FIXTURE& f) { f.nu->use_m_fsyn_cdb_interface_replace_input_term_by_type(f.k2, nullptr, DB_DATA_B); },
     "log_replace_input_term_by_type", true},
};

TEST(RuveNetUtilEdits, EachLoggedEditMarksBeforeOrAfterItsChange) {
    for (const LOGGED_EDIT_CASE& c : LOGGED_EDITS) {
        SCOPED_TRACE(c.name);
        MSG_CAPTURE capture;
        // Each row gets a fresh fixture, since marks and connections left by one edit would spoil
        // the "marks=0" test and the terms used by the next.
        FIXTURE f;
        c.run(f);
        const RUVE_LOG_SPY::CALL* record = nullptr;
        for (const RUVE_LOG_SPY::CALL& call : f.spy.calls)
            if (call.name == c.log_call && !record) record = &call;
        // One edit may write several records; the loop keeps the first of the wanted name. The
        // check is fatal because the next line reads through the pointer.
        ASSERT_NE(record, nullptr);
        // The state was taken when the record was written, so it tells what was marked at that
        // moment. For set_lutmask it must be "marks=0", giving false on both sides; for
        // adopt_fanouts it must be something else, giving true.
        EXPECT_EQ(record->state != "marks=0", c.mark_before) << record->state;
        // Either way the change is marked once it is done.
        RUVE_TIMING* timing = f.api->get_fsyn_timing();
        EXPECT_GT(timing->get_marked_edges().size() + timing->get_marked_node_ids().size(), 0u);
        EXPECT_TRUE(error_texts(capture).empty()) << error_texts(capture).front();
    }
}

// Each moved fanout's connection is marked from the output it leaves, none
// skipped along the list.
TEST(RuveNetUtilEdits, AdoptingMarksTheConnectionOfEveryMovedFanout) {
    MSG_CAPTURE capture;
    FIXTURE f;
    RUVE_TIMING* timing = f.api->get_fsyn_timing();
    timing->take_marked_atom_ids();  // the fixture's own marks
    // This must be a copy taken before the edit, because adopting empties the list of d.
    const std::vector<CDB_ATOM_ITERM*> moved = f.out(f.d)->get_fanouts();
    // With a single fanout, a loop that skips entries while the list shrinks could go unnoticed.
    // The fixture supplies two, k1.A and k2.B.
    ASSERT_GE(moved.size(), 2u);
    f.nu->use_m_fsyn_cdb_interface_adopt_fanouts(f.out(f.s[0]), f.out(f.d), false);
    std::set<std::pair<int, int>> expected;
    // An edge is the pair of sink node and source node, in that order. The source is d, although
    // s0 drives the sinks by the time the marks are read.
    for (const CDB_ATOM_ITERM* t : moved) expected.insert({t->get_my_node()->get_id(), f.d->get_id()});
    // Compares whole sets, so a missing mark fails and so does an extra one, for instance an edge
    // from s0.
    EXPECT_EQ(timing->get_marked_edges(), expected);
    EXPECT_TRUE(error_texts(capture).empty());
}

TEST(RuveNetUtilEdits, LoggedEditsMakeTheirChange) {
    MSG_CAPTURE capture;
    // The edits below build on each other within one fixture, so their order cannot be changed
    // freely: each expects the connections that the previous one left.
    FIXTURE f;
    // Adopt with invert while logging: the log is told (and objects to the
    // inversion), the fanouts still move.
    f.nu->use_m_fsyn_cdb_interface_adopt_fanouts(f.out(f.s[1]), f.out(f.d), true);
    ASSERT_FALSE(f.spy.calls.empty());
    EXPECT_EQ(f.spy.calls[0].name, "log_adopt_fanouts");
    EXPECT_EQ(f.spy.calls[0].args, "nu|s1.out8[0], nu|d.out8[0], true");
    EXPECT_EQ(f.k1_a->get_source(), f.out(f.s[1]));
    EXPECT_EQ(f.k2_b->get_source(), f.out(f.s[1]));
    EXPECT_FALSE(f.out(f.d)->has_fanout());

    // Leaves k2.B as the only fanout of s1; k1.A then goes back to d.
    f.nu->use_m_fsyn_cdb_interface_disconnect_from_source(f.k1_a, CDB_NET_ITERM::CONNECT_OPEN);
    EXPECT_FALSE(f.k1_a->is_connected());
    f.nu->use_m_fsyn_cdb_interface_fsyn_insert_fanout(f.out(f.d), f.k1_a);
    EXPECT_EQ(f.k1_a->get_source(), f.out(f.d));

    f.nu->use_m_fsyn_cdb_interface_replace_input_term_by_type(f.k2, nullptr, DB_DATA_B);
    EXPECT_EQ(f.k2->get_input_term_by_type(DB_DATA_B), nullptr);
    // The output of s1 went from two fanouts after the adoption to one after the disconnection.
    // Replacing k2.B by null removes the last, so replacing a term must also detach the old one
    // from its source.
    EXPECT_EQ(f.out(f.s[1])->get_number_of_fanout(), 0);

    // A null node is reported as an internal error rather than dereferenced.
    f.nu->use_m_fsyn_cdb_interface_replace_input_term_by_type(nullptr, nullptr, DB_DATA_A);
    EXPECT_TRUE(has_error(capture, "node"));
}

// ---------------------------------------------------------------------------
// Instance names
// ---------------------------------------------------------------------------

TEST(RuveNetUtilEdits, NumberedNamesFollowTheCounterAndTheReuseRule) {
    MSG_CAPTURE capture;
    FIXTURE f;
    HDB_NAME_MGR* mgr = hdb_get_current_name_mgr();
    HDB_INSTANCE_NAME* base = f.d->get_instance_name();
    HDB_INSTANCE_NAME* first = f.nu->create_instance_name(base, "_NEW");
    HDB_INSTANCE_NAME* second = f.nu->create_instance_name(base, "_NEW");
    ASSERT_TRUE(first && second);
    // The counter is shared by the whole process, so the number depends on which tests ran before.
    // The test reads it back and checks only the text around it and the step of one.
    EXPECT_EQ(first->get_hpath_to_root(), "nu|d_NEW" + std::to_string(number_of(first, "_NEW")));
    EXPECT_EQ(number_of(second, "_NEW"), number_of(first, "_NEW") + 1);
    EXPECT_TRUE(first->test_flag(HDB_NAME_FLAG_ENGINE_MADE));

    // A name that exists with the next number: reused only with 0x1 set and
    // 0x2, 0x2000 and 0x10000000 clear.
    struct {
        unsigned flags;
        bool reused;
    } const cases[] = {
        {HDB_NAME_FLAG_DEFINED, true},
        {HDB_NAME_FLAG_DEFINED | HDB_NAME_FLAG_PROTECTED, false},
        {HDB_NAME_FLAG_DEFINED | HDB_NAME_FLAG_ENGINE_MADE, false},
        {HDB_NAME_FLAG_DEFINED | HDB_NAME_FLAG_RESERVED, false},
        {0, false},
    };
    // Tracks the number that the counter will hand out next, so that each row can plant a name
    // exactly where the utility is going to look.
    long long next = number_of(second, "_NEW") + 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        HDB_INSTANCE_NAME* existing = mgr->get_or_create_name("nu|d_NEW" + std::to_string(next));
        existing->set_flags(c.flags);
        HDB_INSTANCE_NAME* got = f.nu->create_instance_name(base, "_NEW");
        ASSERT_NE(got, nullptr);
        // A reused name takes one number. A refused one costs two: with next at 12, the planted
        // name keeps 12, the new one gets 13, and the following row must plant at 14.
        if (c.reused) {
            EXPECT_EQ(got, existing);
            // Reuse sets the engine-made flag, which by the third row rules out reusing the same
            // name a second time.
            EXPECT_TRUE(got->test_flag(HDB_NAME_FLAG_ENGINE_MADE));
            next += 1;
        } else {
            EXPECT_NE(got, existing);
            // A refused name must be left exactly as it was, flags included.
            EXPECT_EQ(existing->get_flags(), c.flags);
            EXPECT_EQ(number_of(got, "_NEW"), next + 1);
            next += 2;
        }
    }

    // An existing path is returned as it is; a new one goes under the root.
    const size_t names_before = mgr->size();
    // The explicit std::string picks the overload that takes a finished path. It adds no number
    // and so does not move the counter.
    EXPECT_EQ(f.nu->create_instance_name(std::string("nu|k1")), f.k1->get_instance_name());
    EXPECT_EQ(mgr->size(), names_before);
    EXPECT_EQ(f.nu->get_instance_name_from_string("nu|k1"), f.k1->get_instance_name());
    // The lookup only searches: an unknown path gives null and creates nothing.
    EXPECT_EQ(f.nu->get_instance_name_from_string("nu|none"), nullptr);
    HDB_INSTANCE_NAME* made = f.nu->create_instance_name(std::string("nu|x|y"));
    ASSERT_NE(made, nullptr);
    // A path that already begins with the root is not put below it again, so there is no
    // "nu|nu|x|y".
    EXPECT_EQ(made->get_hpath_to_root(), "nu|x|y");
    EXPECT_TRUE(made->test_flag(HDB_NAME_FLAG_ENGINE_MADE));
    EXPECT_TRUE(error_texts(capture).empty());
}

TEST(RuveNetUtilEdits, NumberedNamesWhereverTheBaseLies) {
    // Expected: the root ("nu"), "|" and base's path relative to the root,
    // then the suffix and the number; a base outside the root keeps its whole
    // path below the root.
    MSG_CAPTURE capture;
    FIXTURE f;
    HDB_NAME_MGR* mgr = hdb_get_current_name_mgr();
    // The third row is the odd one: the root itself as base counts as lying outside, so its name
    // appears twice. The last row has a separator inside the suffix, which must not disturb the
    // path or the number.
    struct {
        const char* base;
        const char* suffix;
        const char* expected_stem;
    } const cases[] = {
        {"nu|d", "_NEW", "nu|d_NEW"},
        {"nu|x|deep", "_NEW_REG", "nu|x|deep_NEW_REG"},
        {"nu", "_OTERM", "nu|nu_OTERM"},
        {"elsewhere|q", "_NEW", "nu|elsewhere|q_NEW"},
        {"lone", "_NEW", "nu|lone_NEW"},
        {"nu|d", "_A|B", "nu|d_A|B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base + std::string(c.suffix));
        HDB_INSTANCE_NAME* base = mgr->get_or_create_name(c.base);
        ASSERT_NE(base, nullptr);
        HDB_INSTANCE_NAME* got = f.nu->create_instance_name(base, c.suffix);
        ASSERT_NE(got, nullptr);
        const std::string path = got->get_hpath_to_root();
        const std::string stem = c.expected_stem;
        ASSERT_EQ(path.compare(0, stem.size(), stem), 0) << path;
        const std::string number = path.substr(stem.size());
        // An empty rest would pass the digit test on the next line, because find_first_not_of
        // finds nothing in it, and would then make std::stoll throw.
        ASSERT_FALSE(number.empty());
        EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << path;
        // The name must be registered under its full text, or a later search by path would miss
        // it.
        EXPECT_EQ(mgr->find_name(path), got);
        ASSERT_NE(got->get_parent(), nullptr);
        // Parent and leaf must join to the same path, also for "_A|B", where the suffix itself
        // brings in another level.
        EXPECT_EQ(got->get_parent()->get_hpath_to_root() + "|" + got->get_leaf(), path);
        EXPECT_TRUE(got->test_flag(HDB_NAME_FLAG_ENGINE_MADE));
        // The next one takes the next number.
        HDB_INSTANCE_NAME* next = f.nu->create_instance_name(base, c.suffix);
        ASSERT_NE(next, nullptr);
        // No numbered name is made between the two calls, so the step is exactly one.
        EXPECT_EQ(next->get_hpath_to_root(), stem + std::to_string(std::stoll(number) + 1));
    }
    EXPECT_TRUE(error_texts(capture).empty());
}

// The number is written as the counter steps, digit by digit: across carries
// and into one digit more (past a 9, a 99 and so on) every name carries the
// decimal text of the number after the one before, whichever route made it
// (a base under the root or a top-level base).  The counter is process-wide
// and moves only forward: the test first brings it to 1005 below a power of
// ten above wherever earlier tests left it.
TEST(RuveNetUtilEdits, NumberedNamesCountAcrossEveryCarry) {
    MSG_CAPTURE capture;
    FIXTURE f;
    HDB_NAME_MGR* mgr = hdb_get_current_name_mgr();
    HDB_INSTANCE_NAME* bases[2] = {f.d->get_instance_name(), mgr->get_or_create_name("flat")};
    const std::string stems[2] = {"nu|d_NEW_REG", "nu|flat_NEW_REG"};
    // Finding out where the counter stands uses up one number.
    const long long now = number_of(f.nu->create_instance_name(bases[0], "_NEW_REG"), "_NEW_REG");
    ASSERT_GE(now, 0);
    // Finds the smallest power of ten, from 10000 up, whose value less 1005 lies above now. With
    // now at 37 the start is 8995; with now at 9500 that is already passed, so power becomes
    // 100000 and the start 98995.
    long long power = 10000;
    while (power - 1005 <= now) power *= 10;
    RUVE_NET_UTIL::skip_instance_name_numbers_below(static_cast<unsigned long long>(power - 1005));
    HDB_INSTANCE_NAME* first = f.nu->create_instance_name(bases[0], "_NEW_REG");
    ASSERT_NE(first, nullptr);
    long long last = number_of(first, "_NEW_REG");
    // Holds because the loop above leaves now below power - 1005, so the counter has not gone past
    // the number asked for.
    ASSERT_EQ(last, power - 1005);
    // Past ...9, ...99 and ...999, then into one digit more.
    for (int i = 1; last < power + 5; ++i) {
        // Starting i at 1 makes the first name here use the top-level base, after the one under
        // the root above; from then on they alternate. With power at 10000 the numbers run from
        // 8996 to 10005, over 8999, 9099 and 9999.
        HDB_INSTANCE_NAME* got = f.nu->create_instance_name(bases[i % 2], "_NEW_REG");
        ASSERT_NE(got, nullptr);
        ASSERT_EQ(got->get_hpath_to_root(), stems[i % 2] + std::to_string(last + 1));
        last += 1;
    }
    // The counter never goes back.
    RUVE_NET_UTIL::skip_instance_name_numbers_below(7);
    // The request for 7 lies far below the counter and must change nothing, so the numbers go on
    // without a gap or a repeat.
    EXPECT_EQ(number_of(f.nu->create_instance_name(bases[0], "_NEW_REG"), "_NEW_REG"), last + 1);
    EXPECT_TRUE(error_texts(capture).empty());
}

TEST(RuveNetUtilEdits, NewNamesNeedTheRoot) {
    MSG_CAPTURE capture;
    FIXTURE f;
    // The fixture had set the root to "nu"; without one there is no parent to put a new name
    // under.
    f.env->get_cmp()->get_action_point_instance()->set_m_rooted_at(nullptr);
    EXPECT_EQ(f.nu->create_instance_name(std::string("nu|fresh")), nullptr);
    EXPECT_TRUE(has_error(capture, "ap_root"));
    // An existing name needs no root.
    EXPECT_EQ(f.nu->create_instance_name(std::string("nu|d")), f.d->get_instance_name());
}

TEST(RuveNetUtilEdits, ConnectionNames) {
    MSG_CAPTURE capture;
    FIXTURE f;
    CDB_ATOM_ITERM* tied = f.r->add_input_term(DB_SYNCH_DATA);
    f.nu->get_fsyn_cdb_interface()->fsyn_set_logical_vcc(tied);
    CDB_ATOM_ITERM* open = f.r->add_input_term(DB_CLOCK_ENABLE);
    CDB_ATOM_ITERM* gnd = f.k1->add_input_term(DB_DATA_D);
    f.nu->get_fsyn_cdb_interface()->fsyn_set_logical_gnd(gnd);
    // A name shows the source, an arrow and the cell of the sink, without port names. A tied input
    // shows its constant as the source and an unconnected one shows "nil".
    EXPECT_EQ(f.nu->get_name(tied), "vcc -> nu|r");
    EXPECT_EQ(f.nu->get_name(open), "nil -> nu|r");
    EXPECT_EQ(f.nu->get_name(gnd), "gnd -> nu|k1");
    EXPECT_EQ(f.nu->get_name(f.k1_a), "nu|d -> nu|k1");
    // Checked before the call with null below, since the capture keeps every error and the
    // deliberate one would be found here.
    EXPECT_TRUE(error_texts(capture).empty());
    // The cast is needed to choose among the overloads of get_name. Null gives an empty text and
    // an error.
    EXPECT_EQ(f.nu->get_name(static_cast<const CDB_ATOM_ITERM*>(nullptr)), "");
    EXPECT_TRUE(has_error(capture, "iterm"));
}

// ---------------------------------------------------------------------------
// Cells and terminals
// ---------------------------------------------------------------------------

TEST(RuveNetUtilEdits, CreatedCellsAndTerminalsAreNamedAfterTheirModel) {
    MSG_CAPTURE capture;
    FIXTURE f;
    CDB_ATOM_NODE* comb = f.nu->create_node(f.d);
    ASSERT_NE(comb, nullptr);
    // With 0 as the second argument rfind can match only at the start, so this tests a prefix and
    // leaves the number open.
    EXPECT_EQ(comb->get_instance_name()->get_hpath_to_root().rfind("nu|d_NEW", 0), 0u);
    CDB_ATOM_NODE* reg = f.nu->create_ff_node(f.r, nullptr);
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->get_instance_name()->get_hpath_to_root().rfind("nu|r_NEW_REG", 0), 0u);
    // The second argument replaces the model as the source of the name: the register is modelled
    // on r but named after k2.
    CDB_ATOM_NODE* reg2 = f.nu->create_ff_node(f.r, f.k2->get_instance_name());
    ASSERT_NE(reg2, nullptr);
    EXPECT_EQ(reg2->get_instance_name()->get_hpath_to_root().rfind("nu|k2_NEW_REG", 0), 0u);

    CDB_ATOM_OTERM* oterm = f.nu->create_oterm(f.d, comb, DB_COMB_OUT, nullptr);
    ASSERT_NE(oterm, nullptr);
    EXPECT_EQ(oterm->get_my_node(), comb);
    // The output belongs to comb but is named after d, the first argument.
    EXPECT_EQ(f.nu->get_name(oterm).rfind("nu|d_OTERM", 0), 0u);
    CDB_ATOM_ITERM* iterm = f.nu->create_iterm(comb, DB_DATA_A);
    ASSERT_NE(iterm, nullptr);
    EXPECT_EQ(comb->get_input_term_by_type(DB_DATA_A), iterm);
    // The list is exact: making the three cells above left no record, only the two terminals did.
    EXPECT_EQ(f.spy.names(), (std::vector<std::string>{"log_create_oterm", "log_create_iterm"}));
    EXPECT_TRUE(error_texts(capture).empty()) << error_texts(capture).front();
    // Inserting the cells comes after the checks on the spy and the errors, so nothing it may log
    // can change what they see.
    f.api->insert_atom(comb, f.d, RUVE_RDB_TABLE_ACTION_NEW, DB_MAX_OUTPUT_PORT_TYPE, false, nullptr);
    f.api->insert_atom(reg, f.r, RUVE_RDB_TABLE_ACTION_NEW, DB_MAX_OUTPUT_PORT_TYPE, false, nullptr);
    f.api->insert_atom(reg2, f.r, RUVE_RDB_TABLE_ACTION_NEW, DB_MAX_OUTPUT_PORT_TYPE, false, nullptr);
}

TEST(RuveNetUtilEdits, NoNodeFactoryNoCell) {
    MSG_CAPTURE capture;
    FIXTURE f;
    f.expert->set_active_node_factory(nullptr);
    EXPECT_EQ(f.nu->create_node(f.d), nullptr);
    EXPECT_EQ(f.nu->create_ff_node(f.r, nullptr), nullptr);
    // Exactly two, one for each of the two refused creations.
    EXPECT_EQ(capture.internal_error_count("No active node factory!"), 2);
}

TEST(RuveNetUtilEdits, DeleteIterm) {
    MSG_CAPTURE capture;
    FIXTURE f;
    f.api->use_m_fsyn_cdb_interface_set_boundary_port_id(f.k1_a, 7);
    // Drops any record of setting the boundary port, so that the list checked below holds the
    // deletion alone.
    f.spy.calls.clear();
    f.nu->delete_iterm(f.k1_a);
    EXPECT_EQ(f.k1->get_input_term_by_type(DB_DATA_A), nullptr);
    // Only k2.B is left, so the deleted term was also taken out of its source's fanout list.
    EXPECT_EQ(f.out(f.d)->get_number_of_fanout(), 1);
    // The deletion works in this order: the connection goes first, then the boundary port, and
    // only then does the atom lose the term.
    EXPECT_EQ(f.spy.names(), (std::vector<std::string>{"log_remove_connection", "log_disconnect_boundary_port_id",
                                                       "log_replace_input_term_by_type"}));

    // A term without a port type stays on its atom, open and without a
    // boundary port.
    f.api->use_m_fsyn_cdb_interface_set_boundary_port_id(f.k2_b, 9);
    // The maximum value stands for no port type. Without a type there is no port under which the
    // atom could drop the term, so the deletion stops after opening it.
    f.k2_b->set_port_type(DB_MAX_INPUT_PORT_TYPE);
    f.nu->delete_iterm(f.k2_b);
    EXPECT_FALSE(f.k2_b->is_connected());
    EXPECT_EQ(f.k2_b->get_boundary_port_id(), -1);
    EXPECT_EQ(f.k2_b->get_my_node(), f.k2);
    EXPECT_TRUE(error_texts(capture).empty()) << error_texts(capture).front();
}

TEST(RuveNetUtilEdits, RoutingElementTerms) {
    MSG_CAPTURE capture;
    FIXTURE f;
    CDB_RE_NODE re_node(f.k1);
    CDB_RE_NODE driver(f.d);
    // Works on the routing element built over k1, not on the atom itself.
    CDB_RE_OBJECT* term = f.nu->create_re_iterm(&re_node, DB_DATA_B);
    ASSERT_NE(term, nullptr);
    CDB_RE_ITERM* re_iterm = dynamic_cast<CDB_RE_ITERM*>(term);
    ASSERT_NE(re_iterm, nullptr);
    EXPECT_EQ(re_iterm->get_port_type(), DB_DATA_B);
    // The routing element finds its terms by the index that implements gives for the port, not by
    // the port type itself.
    EXPECT_EQ(re_node.get_type_unsafe_input_term(f.k1->implements(DB_DATA_B)), re_iterm);
    f.nu->use_m_fsyn_cdb_interface_fsyn_insert_fanout(driver.get_oterm(), term);
    EXPECT_EQ(re_iterm->get_source(), driver.get_oterm());
    f.nu->use_m_fsyn_cdb_interface_disconnect_from_source(term, CDB_NET_ITERM::CONNECT_OPEN);
    EXPECT_EQ(re_iterm->get_source(), nullptr);
    f.nu->delete_re_iterm(term);
    EXPECT_EQ(re_node.get_type_unsafe_input_term(f.k1->implements(DB_DATA_B)), nullptr);
    // Inserting, disconnecting and deleting terms of routing elements leaves no record, unlike the
    // same calls on atom terms.
    EXPECT_TRUE(f.spy.calls.empty());
    EXPECT_TRUE(error_texts(capture).empty()) << error_texts(capture).front();

    // A routing element without an atom has nothing to map the port with, so the request is
    // refused with an error.
    CDB_RE_NODE bare(nullptr);
    EXPECT_EQ(f.nu->create_re_iterm(&bare, DB_DATA_A), nullptr);
    EXPECT_TRUE(has_error(capture, "get_atom() != 0"));
}

// ---------------------------------------------------------------------------
// Composite edits
// ---------------------------------------------------------------------------

TEST(RuveNetUtilEdits, UnconnectRegisterControlSignals) {
    MSG_CAPTURE capture;
    FIXTURE f;
    connect(f.d, DB_COMB_OUT, f.r, DB_CLOCK);
    connect(f.d, DB_COMB_OUT, f.r, DB_CLOCK_ENABLE);
    CDB_ATOM_ITERM* sdata = connect(f.d, DB_COMB_OUT, f.r, DB_SYNCH_DATA);
    // Left unconnected on purpose, with only a boundary port, to show how an open control differs
    // from a connected one.
    CDB_ATOM_ITERM* open_clear = f.r->add_input_term(DB_CLEAR);
    f.api->use_m_fsyn_cdb_interface_set_boundary_port_id(open_clear, 4);
    f.nu->unconnect_register_control_signals(f.r);
    // Connected controls lose their whole term, as clock and clock enable do here. Synchronous
    // data does not count as a control and keeps both its term and its source.
    EXPECT_EQ(f.r->get_input_term_by_type(DB_CLOCK), nullptr);
    EXPECT_EQ(f.r->get_input_term_by_type(DB_CLOCK_ENABLE), nullptr);
    EXPECT_EQ(f.r->get_input_term_by_type(DB_SYNCH_DATA), sdata);
    EXPECT_EQ(sdata->get_source(), f.out(f.d));
    // An open control keeps its term and only its boundary port is cleared.
    EXPECT_EQ(f.r->get_input_term_by_type(DB_CLEAR), open_clear);
    EXPECT_EQ(open_clear->get_boundary_port_id(), -1);
    EXPECT_TRUE(error_texts(capture).empty()) << error_texts(capture).front();
    f.nu->unconnect_register_control_signals(nullptr);
    EXPECT_TRUE(has_error(capture, "lcell_atom != NULL"));
}

TEST(RuveNetUtilEdits, VirtualMuxIsBuiltAndBypassed) {
    MSG_CAPTURE capture;
    FIXTURE f;
    f.api->init_chip_map(0);
    RUVE_CHIP_MAP* chip_map = f.api->get_fsyn_chip_map();
    ASSERT_NE(chip_map, nullptr);
    RUVE_LOC at;
    at.x_loc = 2;
    at.y_loc = 3;
    at.sub_loc = 1;
    at.saved_info_index = 5;
    // The index of 5 is there to show, further down, which part of the template's location is not
    // copied.
    chip_map->set_node_location(f.d->get_id(), at);

    CDB_ATOM_NODE* mux =
        f.nu->create_virtual_mux({f.out(f.s[0]), f.out(f.s[1]), f.out(f.s[2])}, {f.k1_a, f.k2_b}, f.d);
    ASSERT_NE(mux, nullptr);
    EXPECT_TRUE(error_texts(capture).empty()) << error_texts(capture).front();
    // The sources go to consecutive data inputs in the order given, so s0, s1 and s2 land on A, B
    // and C. The cast relies on the data ports having consecutive values.
    for (int i = 0; i < 3; ++i) {
        CDB_ATOM_ITERM* in = mux->get_input_term_by_type(DB_INPUT_PORT_TYPE(DB_DATA_A + i));
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(in->get_source(), f.out(f.s[i]));
    }
    EXPECT_EQ(mux->get_input_term_by_type(DB_DATA_D), nullptr);
    // The function is an OR, not a selection. For three inputs the table of eight entries is 0xFE,
    // zero only where A, B and C are all zero. It repeats eight times over the 64 entries because
    // the other inputs have no effect.
    EXPECT_EQ(f.nu->get_fsyn_cdb_interface()->fsyn_get_lutmask(mux).get_value(), 0xFEFEFEFEFEFEFEFEull);
    CDB_ATOM_OTERM* mux_out = mux->get_output_term_by_type(DB_COMB_OUT);
    ASSERT_NE(mux_out, nullptr);
    EXPECT_EQ(f.nu->get_name(mux_out).rfind("nu|d_VMUX", 0), 0u);
    EXPECT_EQ(f.k1_a->get_source(), mux_out);
    EXPECT_EQ(f.k2_b->get_source(), mux_out);
    // The sinks were moved, not copied: the template's output, which drove them before, drives
    // nothing now.
    EXPECT_FALSE(f.out(f.d)->has_fanout());
    EXPECT_TRUE(f.expert->is_virtual_node(mux));
    EXPECT_EQ(f.api->get_atom_from_int_id(mux->get_id()), mux);
    RUVE_LOC got;
    ASSERT_TRUE(chip_map->get_node_location(mux->get_id(), &got));
    // The coordinates come from the template d, but the saved-info index is reset to -1 instead of
    // taking over 5.
    EXPECT_EQ(got.x_loc, 2);
    EXPECT_EQ(got.y_loc, 3);
    EXPECT_EQ(got.sub_loc, 1);
    EXPECT_EQ(got.saved_info_index, -1);

    // Sinks of the multiplexer go straight to the source of the given input, here B and so s1. The
    // node then stops being virtual.
    f.nu->bypass_virtual_mux_on_iterm(mux, mux->get_input_term_by_type(DB_DATA_B));
    EXPECT_EQ(f.k1_a->get_source(), f.out(f.s[1]));
    EXPECT_EQ(f.k2_b->get_source(), f.out(f.s[1]));
    EXPECT_FALSE(mux_out->has_fanout());
    EXPECT_FALSE(f.expert->is_virtual_node(mux));
    EXPECT_TRUE(error_texts(capture).empty()) << error_texts(capture).front();

    // Bypassing a node that is not virtual is reported and still done.
    f.nu->bypass_virtual_mux_on_iterm(mux, mux->get_input_term_by_type(DB_DATA_A));
    // The node lost its virtual state in the first bypass, which makes this second call the
    // reported case.
    EXPECT_TRUE(has_error(capture, "m_fsyn_api->get_fsyn_expert()->is_virtual_node(virtual_mux)"));
}

TEST(RuveNetUtilEdits, VirtualMuxOfAnUnlocatedTemplateGetsNoLocation) {
    MSG_CAPTURE capture;
    FIXTURE f;
    f.api->init_chip_map(0);
    // No location was set for d, so there is none to pass on; the multiplexer is built all the
    // same.
    CDB_ATOM_NODE* mux = f.nu->create_virtual_mux({f.out(f.s[0]), f.out(f.s[1])}, {f.k1_a}, f.d);
    ASSERT_NE(mux, nullptr);
    // The chip map reports the all -1 location and stores it as given.
    RUVE_LOC got;
    EXPECT_TRUE(f.api->get_fsyn_chip_map()->get_node_location(mux->get_id(), &got));
    EXPECT_EQ(got.x_loc, -1);
    EXPECT_EQ(got.sub_loc, -1);
    EXPECT_TRUE(has_error(capture, "verify_location( location )"));
    // With two sources the OR table has four entries, 0xE, and repeats sixteen times.
    EXPECT_EQ(f.nu->get_fsyn_cdb_interface()->fsyn_get_lutmask(mux).get_value(), 0xEEEEEEEEEEEEEEEEull);
}

TEST(RuveNetUtilEdits, VirtualMuxRefusesBadRequestsWithoutChange) {
    struct CASE {
        const char* name;
        int sources;      // fresh sources (up to 3 of the fixture, then copies of s0 counted again)
        bool template_ok;
        bool used_source;  // the first source already drives something
        const char* error;
    } const cases[] = {
        {"one source", 1, true, false, "number_of_inputs >= 2 && number_of_inputs <= 6"},
        {"seven sources", 7, true, false, "number_of_inputs >= 2 && number_of_inputs <= 6"},
        {"no template", 2, false, false, "template_node"},
        {"source with fanout", 2, true, true, "!src_oterm->has_fanout()"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        MSG_CAPTURE capture;
        FIXTURE f;
        std::vector<CDB_ATOM_OTERM*> sources;
        // Seven sources come out as s0, s1, s2, s0, s1, s2, s0; the repeats do not matter because
        // the number alone is refused.
        for (int i = 0; i < c.sources; ++i) sources.push_back(f.out(f.s[i % 3]));
        // The output of d already drives k1.A and k2.B. Adopting the sinks would mix them with
        // fanouts that the source has on its own, so such a source is refused.
        if (c.used_source) sources[0] = f.out(f.d);
        // Taken after the sources are gathered and just before the call, so a cell made and left
        // behind by a refused request would show.
        const size_t atoms = f.compile.get_netlist()->size();
        EXPECT_EQ(f.nu->create_virtual_mux(sources, {f.k1_a}, c.template_ok ? f.d : nullptr), nullptr);
        EXPECT_TRUE(has_error(capture, c.error));
        EXPECT_EQ(f.compile.get_netlist()->size(), atoms);
        EXPECT_EQ(f.k1_a->get_source(), f.out(f.d));
        // Together with the netlist size and the source of k1.A, this shows that a request is
        // checked in full before the first edit is made.
        EXPECT_TRUE(f.spy.calls.empty());
    }
}

// Family 51: c0..c3 LUT cells whose enables are driven by d (c2's by k1) and
// whose data A inputs by e; c0..c2 share a LAB, c3 lies in another.
TEST(RuveNetUtilEdits, LabWideReconnection) {
    MSG_CAPTURE capture;
    FIXTURE f(51);
    CDB_ATOM_NETLIST* nl = f.compile.get_netlist();
    CDB_ATOM_NODE* c[4];
    for (int i = 0; i < 4; ++i) c[i] = make_comb(nl, 51, "nu|c" + std::to_string(i));
    CDB_ATOM_NODE* e = make_comb(nl, 51, "nu|e");
    CDB_ATOM_NODE* n = make_comb(nl, 51, "nu|n");
    CDB_ATOM_ITERM* en[4];
    CDB_ATOM_ITERM* da[4];
    for (int i = 0; i < 4; ++i) {
        // Only c2 gets its enable from k1. It shares the LAB with c0, so it tells a match by
        // source apart from a match by LAB alone.
        en[i] = connect(i == 2 ? f.k1 : f.d, DB_COMB_OUT, c[i], DB_CLOCK_ENABLE);
        da[i] = connect(e, DB_COMB_OUT, c[i], DB_DATA_A);
        ASSERT_TRUE(en[i] && da[i]);
    }
    // These settings belong to the input, not to its source. They are put on c1 because its enable
    // moves only as a companion of c0's, and they must survive the move.
    en[1]->set_invert();
    en[1]->set_global_type(3);
    en[1]->set_delay_chain_index(DB_PAD_TO_CORE, 2);
    f.api->use_m_fsyn_cdb_interface_set_boundary_port_id(en[1], 6);
    f.api->init_chip_map(0);
    RUVE_CHIP_MAP* chip_map = f.api->get_fsyn_chip_map();
    // The LAB map is what the utility needs to find the cells that share a LAB with the sink.
    ASSERT_TRUE(chip_map && chip_map->has_atom_id_to_lab_map());
    for (int i = 0; i < 4; ++i) {
        RUVE_LOC at;
        // The column alone separates the LABs: c0 to c2 get 1 and c3 gets 2, all in row 1.
        at.x_loc = i == 3 ? 2 : 1;
        at.y_loc = 1;
        at.sub_loc = i;
        chip_map->set_node_location(c[i]->get_id(), at);
    }
    CDB_ATOM_OTERM* new_source = n->get_output_term_by_type(DB_COMB_OUT);

    // The enable of c0 takes the same-source enables of its LAB along.
    EXPECT_FALSE(f.nu->adopt_fanout_and_connect_lab_wide_signal(en[0], new_source, false));
    // The call names only the enable of c0; that of c1 follows because both LAB and old source
    // match.
    EXPECT_EQ(en[0]->get_source(), new_source);
    EXPECT_EQ(en[1]->get_source(), new_source);
    EXPECT_EQ(en[2]->get_source(), f.out(f.k1));  // another source
    EXPECT_EQ(en[3]->get_source(), f.out(f.d));   // another LAB
    // Inversion, global type, delay chain and boundary port must come through the reconnection
    // unchanged.
    EXPECT_TRUE(en[1]->is_inverted());
    EXPECT_EQ(en[1]->get_global_type(), 3);
    EXPECT_EQ(en[1]->get_delay_chain_index(DB_PAD_TO_CORE), 2);
    EXPECT_EQ(en[1]->get_boundary_port_id(), 6);
    EXPECT_TRUE(error_texts(capture).empty()) << error_texts(capture).front();

    // A data input moves alone unless all inputs are asked for.
    f.nu->adopt_fanout_and_connect_lab_wide_signal(da[0], new_source, false);
    // Although c1 and c2 have the same source on the same port in the same LAB, a data input does
    // not take them along when the flag is false.
    EXPECT_EQ(da[0]->get_source(), new_source);
    EXPECT_EQ(da[1]->get_source(), e->get_output_term_by_type(DB_COMB_OUT));
    // With the flag true, data inputs follow the rule of the enables: c2 moves along, while c3
    // stays because of its LAB.
    f.nu->adopt_fanout_and_connect_lab_wide_signal(da[1], f.out(f.k2), true);
    EXPECT_EQ(da[1]->get_source(), f.out(f.k2));
    EXPECT_EQ(da[2]->get_source(), f.out(f.k2));
    EXPECT_EQ(da[3]->get_source(), e->get_output_term_by_type(DB_COMB_OUT));
    // The input of c0 had already moved to n, so it no longer shares the old source e and is left
    // alone.
    EXPECT_EQ(da[0]->get_source(), new_source);
    EXPECT_TRUE(error_texts(capture).empty()) << error_texts(capture).front();
}

}  // namespace

namespace {

// The simulator's value of out after the logic settled.
bool simulated(const CDB_ATOM_NETLIST& netlist, const CDB_ATOM_OTERM* out) {
    std::string error;
    // A new simulator is built on each call, so edits made to the netlist between two calls are
    // seen.
    std::unique_ptr<SIM_NETLIST_SIMULATOR> sim = SIM_NETLIST_SIMULATOR::create(netlist, &error);
    // ASSERT_TRUE cannot be used in a function that returns a value. This check records the
    // failure and the next line leaves before the null pointer is used; a false from here cannot
    // let a test pass unnoticed.
    EXPECT_TRUE(sim) << error;
    if (!sim) return false;
    sim->power_up();
    sim->evaluate();
    return sim->get_oterm_value(out);
}

TEST(RuveNetUtilEdits, BypassedMuxHandsTheSinksTheChosenSourcesFunction) {
    MSG_CAPTURE capture;
    FIXTURE f;
    // Constant sources: s0 and s2 give 1, s1 gives 0; k1 and k2 pass their
    // multiplexed input through.
    RUVE_CDB_INTERFACE* w = f.nu->get_fsyn_cdb_interface();
    w->fsyn_set_lutmask(f.s[0], CDB_LUTMASK(6, ~uint64_t(0)), false);
    w->fsyn_set_lutmask(f.s[1], CDB_LUTMASK(6, 0), false);
    w->fsyn_set_lutmask(f.s[2], CDB_LUTMASK(6, ~uint64_t(0)), false);
    // In this mask the entries with an odd index are set, so the cell repeats A. The mask of k2
    // sets entries 2, 3, 6, 7 and so on, which repeats B, the input that k2 is driven on.
    w->fsyn_set_lutmask(f.k1, CDB_LUTMASK(6, 0xAAAAAAAAAAAAAAAAull), false);
    w->fsyn_set_lutmask(f.k2, CDB_LUTMASK(6, 0xCCCCCCCCCCCCCCCCull), false);
    CDB_ATOM_NODE* mux = f.nu->create_virtual_mux({f.out(f.s[0]), f.out(f.s[1]), f.out(f.s[2])}, {f.k1_a, f.k2_b}, f.d);
    ASSERT_NE(mux, nullptr);
    const CDB_ATOM_NETLIST& netlist = *f.compile.get_netlist();
    // The multiplexer gives 1 OR 0 OR 1, which is 1, and both sinks pass it through.
    EXPECT_TRUE(simulated(netlist, f.out(f.k1)));
    EXPECT_TRUE(simulated(netlist, f.out(f.k2)));
    f.nu->bypass_virtual_mux_on_iterm(mux, mux->get_input_term_by_type(DB_DATA_B));
    // Input B carries s1, the only source that gives 0. The sinks must therefore change from 1 to
    // 0, which a bypass to s0 or s2 would not show.
    EXPECT_FALSE(simulated(netlist, f.out(f.k1)));
    EXPECT_FALSE(simulated(netlist, f.out(f.k2)));
    // Shows that s0 still simulates as 1, so the zeros above come from the chosen source and not
    // from a netlist that gives 0 everywhere.
    EXPECT_FALSE(simulated(netlist, f.out(f.s[0])) == simulated(netlist, f.out(f.k1)));
}

}  // namespace
