// The synchronizer check on small family-46 netlists: a register A on clock
// X launching into a register B on clock Y (directly or through LUTs), B
// followed by C on Y, and B's asynchronous clear computed by a LUT g from a
// register S.  The picture before a flow (synchronizers, strengths, clock
// colours, don't-touch cones, successors, tracking files) and its
// verification against edits made between the two calls.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "db/ruve/ruve_drc.h"
#include "db/ruve/ruve_nt.h"
#include "suite/cdb/cdb.h"
#include "suite/cdb/cdb_atoms.h"
#include "suite/cfg/cfg.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_pipe_async_test_support.h"
#include "tests/ruve/ruve_test_support.h"

namespace {

using ruve_test::connect;
using ruve_test::make_comb;
using ruve_test::make_ff;

// A buffer of input A in the 6-input families' bit order.
constexpr unsigned long long BUFFER = 0x5555555555555555ull;
// Bitwise complement of BUFFER. Both masks alternate from bit to bit, so the value depends on
// input A alone; the wire LUT checks in ColoursConesAndSuccessors rest on that.
constexpr unsigned long long INVERTER = 0xaaaaaaaaaaaaaaaaull;

// Tests fill this by position, so the member order matters: {46, 0, false, true} means family 46,
// direct connection, own clock for A, and then no clock on A at all.
struct CROSSING_OPTIONS {
    int family = 46;
    int luts = 0;              // A -> B directly (0), through one LUT (1), through two LUT paths (2)
    bool same_clock = false;   // A on clock Y
    bool unclocked_a = false;  // A without a clock
};

// Owns the timed engine and keeps plain pointers to the atoms that build() adds to its netlist, so
// that a test can edit them or look up their picture. The pointers are usable only while the
// CROSSING lives and the atom has not been deleted.
struct CROSSING {
    explicit CROSSING(const CROSSING_OPTIONS& o) : options(o) {
        // Created in the body and not in the initialiser list: build() stores into the atom
        // pointers, whose nullptr initialisers follow `timed` in member order and would wipe what
        // it stored.
        timed = std::make_unique<ruve_pipe_async_test::GRID_ENGINE>(
            o.family, 4, [&](CDB_ATOM_NETLIST* netlist) { build(netlist); });
        api = timed->api;
    }
    void build(CDB_ATOM_NETLIST* n) {
        const int f = options.family;
        clkx = make_comb(n, f, "clkx");
        clky = make_comb(n, f, "clky");
        din = make_comb(n, f, "din");
        a = make_ff(n, f, "A");
        b = make_ff(n, f, "B");
        c = make_ff(n, f, "C");
        s = make_ff(n, f, "S");
        g = make_comb(n, f, "g");
        // With unclocked_a the clock input of A is left unconnected and same_clock has no effect.
        if (!options.unclocked_a) connect(options.same_clock ? clky : clkx, DB_COMB_OUT, a, DB_CLOCK);
        for (CDB_ATOM_NODE* reg : {b, c, s}) connect(clky, DB_COMB_OUT, reg, DB_CLOCK);
        connect(din, DB_COMB_OUT, a, DB_REGIN);
        connect(din, DB_COMB_OUT, s, DB_REGIN);
        // Any value other than 0 and 1 takes the last branch, the one with two paths.
        if (options.luts == 0) {
            connect(a, DB_REG_OUT, b, DB_REGIN);
        } else if (options.luts == 1) {
            CDB_ATOM_NODE* l1 = lut(n, "l1", BUFFER);
            connect(a, DB_REG_OUT, l1, DB_DATA_A);
            connect(l1, DB_COMB_OUT, b, DB_REGIN);
        } else {
            CDB_ATOM_NODE* l1 = lut(n, "l1", BUFFER);
            CDB_ATOM_NODE* l2 = lut(n, "l2", INVERTER);
            // The pattern 0110 repeats every four bits, so the value tells equal A and B from
            // different ones. l3 therefore depends on both inputs, and both paths from register A,
            // through l1 and through l2, really reach B.
            CDB_ATOM_NODE* l3 = lut(n, "l3", 0x6666666666666666ull);
            connect(a, DB_REG_OUT, l1, DB_DATA_A);
            connect(a, DB_REG_OUT, l2, DB_DATA_A);
            connect(l1, DB_COMB_OUT, l3, DB_DATA_A);
            connect(l2, DB_COMB_OUT, l3, DB_DATA_B);
            connect(l3, DB_COMB_OUT, b, DB_REGIN);
        }
        // C behind B on the same clock is what gives the crossing its strength of 1; edits to C in
        // the verification tests weaken it.
        connect(b, DB_REG_OUT, c, DB_REGIN);
        // S, g and B's clear form the asynchronous cone. g drives nothing else, so it is expected
        // to be marked don't touch, and edits to it or to this clear are what several verification
        // rows count.
        connect(s, DB_REG_OUT, g, DB_DATA_A);
        g->set_lutmask(CDB_LUTMASK(6, BUFFER), false);
        connect(g, DB_COMB_OUT, b, DB_CLEAR);
    }
    CDB_ATOM_NODE* lut(CDB_ATOM_NETLIST* n, const std::string& name, unsigned long long mask) {
        CDB_ATOM_NODE* cell = make_comb(n, options.family, name);
        cell->set_lutmask(CDB_LUTMASK(6, mask), false);
        return cell;
    }
    // Index 0 stands for the atom itself. Registers packed into an atom have the indices from 1
    // on, as the multiplier test shows.
    RUVE_NT_NODE_ID id(CDB_ATOM_NODE* node) const { return RUVE_NT_NODE_ID(node->get_id(), 0); }
    // Looks in the picture taken by fsyn_drc_instrument and gives null when there is none. The
    // result must not be used after fsyn_drc_verify, which frees the picture.
    const RUVE_DRC_NODE* node(CDB_ATOM_NODE* atom) const {
        return drc_old_instrumentation ? drc_old_instrumentation->get_node(id(atom)) : nullptr;
    }

    CROSSING_OPTIONS options;
    std::unique_ptr<ruve_pipe_async_test::GRID_ENGINE> timed;
    RUVE_API* api = nullptr;
    CDB_ATOM_NODE *clkx = nullptr, *clky = nullptr, *din = nullptr, *a = nullptr, *b = nullptr, *c = nullptr,
                  *s = nullptr, *g = nullptr;
};

// Surroundings of one run. Members are constructed in this order and destroyed in reverse, so the
// temporary directory is entered before debug output is switched on and left only after the
// captures are gone. Tests declare it ahead of the CROSSING, so that building the netlist is
// covered too.
struct SCENE {
    ruve_test::SCOPED_TEMP_CWD cwd;
    CFG_SCOPED_OVERRIDE debug{"fsyn_debug_msg", "on"};
    MSG_CAPTURE capture;
    ruve_test::TRACE_CAPTURE trace;
    int count(const std::string& text) const { return trace.count_containing(text); }
    // Joins the matching lines for a failure message, so that a wrong total shows what was really
    // written.
    std::string lines_with(const std::string& text) const {
        std::string out;
        for (const std::string& line : trace.lines())
            if (line.find(text) != std::string::npos) out += line + "\n";
        return out;
    }
    bool has_line(const std::string& text) const {
        for (const std::string& line : trace.lines())
            if (line == text) return true;
        return false;
    }
};

// The check carries its state from the first call to the second in these globals. They must all be
// null after fsyn_drc_verify, or one test's picture would still be there when the next one starts.
bool all_state_freed() {
    return !my_log && !synchronizer_registry && !drc_old_instrumentation && !drc_new_instrumentation && !drc_util;
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison or search in the caller.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---------------------------------------------------------------------------
// Instrumentation
// ---------------------------------------------------------------------------

TEST(RuveDrcInstrument, SynchronizersOfTheCrossing) {
    // Each row gives the expected size of the three registry sets, in the order of m_sets. With
    // two LUT paths A reaches B through l1 and through l2, which gives 0, 0, 1. A shared clock or
    // a source without a clock is no crossing, so all three stay empty.
    const struct {
        const char* name;
        CROSSING_OPTIONS options;
        int trivial, non_reconvergent, reconvergent;
    } cases[] = {
        {"direct", {46, 0}, 1, 0, 0},
        {"through one LUT", {46, 1}, 0, 1, 0},
        {"through two LUT paths", {46, 2}, 0, 0, 1},
        {"same clock colour", {46, 0, true}, 0, 0, 0},
        {"source without clock", {46, 0, false, true}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCENE scene;
        CROSSING x(c.options);
        ASSERT_TRUE(x.api) << c.name;
        fsyn_drc_instrument(x.api, "FIT_EARLY");
        ASSERT_TRUE(synchronizer_registry) << c.name;
        EXPECT_EQ((int)synchronizer_registry->m_sets[0].size(), c.trivial) << c.name;
        EXPECT_EQ((int)synchronizer_registry->m_sets[1].size(), c.non_reconvergent) << c.name;
        EXPECT_EQ((int)synchronizer_registry->m_sets[2].size(), c.reconvergent) << c.name;
        for (const auto& set : synchronizer_registry->m_sets)
            for (const RUVE_DRC_SYNCHRONIZER& s : set) {
                EXPECT_EQ(s.m_source, x.id(x.a)) << c.name;
                EXPECT_EQ(s.m_dest, x.id(x.b)) << c.name;
                EXPECT_EQ(s.get_strength(), 1) << c.name;  // C behind B on clock Y
            }
        if (c.trivial) {
            // The trace names atoms by id, and ids run on through the process, so the expected
            // line has to be put together from the atoms of this run.
            const std::string line = "REGISTERED A trivial SYNCHRONIZER FROM " + std::to_string(x.a->get_id()) +
                                     " TO " + std::to_string(x.b->get_id()) + " OF STRENGTH 1";
            EXPECT_EQ(scene.count(line), 1) << c.name;
        }
        // Every search mark is back to 0.
        for (const auto& entry : drc_old_instrumentation->m_nodes) EXPECT_EQ(entry.second.m_dfs_mark, 0);
        // Nothing was edited since the picture was taken, so besides freeing the state this call
        // must not report an internal error.
        fsyn_drc_verify(x.api, "FIT_EARLY");
        EXPECT_TRUE(all_state_freed());
        EXPECT_TRUE(scene.capture.internal_errors().empty()) << c.name;
    }
}

TEST(RuveDrcInstrument, ColoursConesAndSuccessors) {
    SCENE scene;
    CROSSING x({46, 1});
    ASSERT_TRUE(x.api);
    CDB_ATOM_NETLIST* n = x.timed->compile->get_netlist();
    // B's clock and C's clock from one output, C's with another global type.
    x.c->get_input_term_by_type(DB_CLOCK)->set_global_type(4);
    // Two buffers of clock Y: registers behind each are two colours.
    CDB_ATOM_NODE* buf1 = x.lut(n, "buf1", BUFFER);
    CDB_ATOM_NODE* buf2 = x.lut(n, "buf2", BUFFER);
    connect(x.clky, DB_COMB_OUT, buf1, DB_DATA_A);
    connect(x.clky, DB_COMB_OUT, buf2, DB_DATA_A);
    CDB_ATOM_NODE* r1 = make_ff(n, 46, "r1");
    CDB_ATOM_NODE* r2 = make_ff(n, 46, "r2");
    connect(buf1, DB_COMB_OUT, r1, DB_CLOCK);
    connect(buf2, DB_COMB_OUT, r2, DB_CLOCK);
    // A LUT h feeding a data input and S's clear; a register T in the cone.
    CDB_ATOM_NODE* h = x.lut(n, "h", BUFFER);
    CDB_ATOM_NODE* t = make_ff(n, 46, "T");
    connect(x.clky, DB_COMB_OUT, t, DB_CLOCK);
    connect(x.din, DB_COMB_OUT, t, DB_REGIN);
    connect(t, DB_REG_OUT, h, DB_DATA_A);
    connect(h, DB_COMB_OUT, x.s, DB_CLEAR);
    connect(h, DB_COMB_OUT, r1, DB_REGIN);
    // A constant LUT with one connected input, and a node with two fanouts.
    CDB_ATOM_NODE* k = x.lut(n, "k", 0);
    connect(r2, DB_REG_OUT, k, DB_DATA_C);
    // The picture is taken here, so all the wiring it should show has to be in place by now. The
    // later edits in this test are seen only by is_wirelut and is_wirereg, which are given the
    // atoms themselves.
    fsyn_drc_instrument(x.api, "FIT_EARLY");
    ASSERT_TRUE(drc_old_instrumentation);
    // The clock colour follows the output that drives the clock; the different global type on C's
    // clock input does not split it.
    EXPECT_EQ(x.node(x.b)->m_clock, x.node(x.c)->m_clock);
    // Both buffers pass the same clock Y, yet each LUT output is a colour of its own: the colour
    // is not traced back through a buffer.
    EXPECT_NE(x.node(r1)->m_clock, x.node(r2)->m_clock);
    EXPECT_TRUE(x.node(x.g)->m_dont_touch);   // feeds only a clear
    EXPECT_TRUE(x.node(h)->m_dont_touch);     // a data input and a clear
    // The don't-touch marking covers the logic in front of a clear and stops at registers, so T is
    // left out although it feeds h.
    EXPECT_FALSE(x.node(t)->m_dont_touch);    // a register in the cone
    EXPECT_FALSE(x.node(x.a)->m_dont_touch);
    // Successors: B -> C a wire register; A -> l1 a wire LUT; r2 -> k (a
    // constant LUT with one input); h has two fanouts.
    EXPECT_EQ(x.node(x.b)->m_next, x.id(x.c));
    EXPECT_TRUE(x.node(x.b)->m_next_is_wirereg);
    EXPECT_FALSE(x.node(x.a)->m_next_is_wirereg);
    // The successor is l1, which build() keeps only as a local, so the test can ask no more than
    // that there is one.
    EXPECT_FALSE(x.node(x.a)->m_next == RUVE_NT_NODE_ID::DUMMY);
    EXPECT_EQ(x.node(r2)->m_next, x.id(k));
    EXPECT_EQ(x.node(h)->m_next, RUVE_NT_NODE_ID::DUMMY);
    EXPECT_TRUE(is_wirelut(*x.g));
    // An inverting mask still counts as a wire, provided the one connected input is the one the
    // mask depends on. First only B is connected and the answer is no; then A is connected and B
    // opened, and it turns to yes.
    CDB_ATOM_NODE* inverter = x.lut(n, "inv", INVERTER);
    connect(x.din, DB_COMB_OUT, inverter, DB_DATA_B);
    EXPECT_FALSE(is_wirelut(*inverter));  // its mask depends on A, its input is B
    connect(x.din, DB_COMB_OUT, inverter, DB_DATA_A);
    inverter->get_input_term_by_type(DB_DATA_B)->disconnect_from_source(CDB_NET_ITERM::CONNECT_OPEN);
    EXPECT_TRUE(is_wirelut(*inverter));
    // A successor with a synchronous clear is no wire register.
    connect(x.din, DB_COMB_OUT, x.c, DB_SYNCH_CLEAR);
    EXPECT_FALSE(is_wirereg(*x.c));
    // Called here to release the state. C has gained a synchronous clear since the picture, a
    // change the verification counts as a weakened synchronizer, so this test makes no claim about
    // what is reported.
    fsyn_drc_verify(x.api, "FIT_EARLY");
    EXPECT_TRUE(all_state_freed());
}

// An atom with registers packed into its inputs appears as several nodes: index 0 for the atom, 1
// and 2 for the registers on ports A and B, and nothing at 3.
TEST(RuveDrcInstrument, PackedRegistersOfAMultiplier) {
    SCENE scene;
    CDB_ATOM_NODE* mult = nullptr;
    CROSSING x({46, 0});
    ASSERT_TRUE(x.api);
    CDB_ATOM_NETLIST* n = x.timed->compile->get_netlist();
    // Registered inputs A (clock slot 0) and B (clock slot 1), both clocked.
    mult = ruve_test::add_atom(n, CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_MAC_MULT"), "m", DB_DATA_OUT);
    ASSERT_TRUE(mult && mult->is_mac_mult());
    auto* mac = static_cast<CDB_ATOM_MAC*>(mult);
    // These are the port settings of the multiplier, not the registers x.a and x.b that drive its
    // data inputs. The `clock` member chooses one of the clock input slots connected below.
    CDB_PORT_REG_INFO a, b;
    a.clock = 0;
    a.registered = true;
    b.clock = 1;
    b.registered = true;
    mac->set_input_port_info(DB_DATA_A, a);
    mac->set_input_port_info(DB_DATA_B, b);
    // Each slot named in the port settings needs a connected clock input, since both packed
    // registers are expected to have a clock.
    for (unsigned short slot : {0, 1}) mult->add_input_term(DB_CLOCK, slot)->insert_fanin(x.clky->get_output_term_by_type(DB_COMB_OUT));
    connect(x.a, DB_REG_OUT, mult, DB_DATA_A);
    connect(x.b, DB_REG_OUT, mult, DB_DATA_B);
    fsyn_drc_instrument(x.api, "LATE");
    ASSERT_TRUE(drc_old_instrumentation);
    const RUVE_DRC_NODE* atom = drc_old_instrumentation->get_node(RUVE_NT_NODE_ID(mult->get_id(), 0));
    const RUVE_DRC_NODE* reg_a = drc_old_instrumentation->get_node(RUVE_NT_NODE_ID(mult->get_id(), 1));
    const RUVE_DRC_NODE* reg_b = drc_old_instrumentation->get_node(RUVE_NT_NODE_ID(mult->get_id(), 2));
    ASSERT_TRUE(atom && reg_a && reg_b);
    EXPECT_FALSE(drc_old_instrumentation->get_node(RUVE_NT_NODE_ID(mult->get_id(), 3)));
    EXPECT_TRUE(reg_a->has_clock() && reg_b->has_clock());
    int internal = 0;
    // Counts the edges from a packed register into its own atom, told apart by the destination
    // port type 5147. Exactly one is expected, and its source is the register on port A, although
    // two registers are packed.
    for (const auto& entry : atom->m_inbound)
        if (entry.second.m_dest.m_port_type == 5147) {
            ++internal;
            EXPECT_EQ(entry.second.m_source.m_node, reg_a->m_id);
            EXPECT_STREQ(entry.second.m_source.m_port_name, "INTERNAL MAC CONNECTION");
        }
    EXPECT_EQ(internal, 1);
    fsyn_drc_verify(x.api, "LATE");
    EXPECT_TRUE(all_state_freed());
}

TEST(RuveDrcInstrument, QuietTrackingFilesAndUnsupportedFamily) {
    {
        // With the debug switches off the check writes no trace line.
        ruve_test::SCOPED_TEMP_CWD cwd;
        // No SCENE here, because it would switch the debug messages on.
        MSG_CAPTURE capture;
        CROSSING x({46, 2});
        ASSERT_TRUE(x.api);
        // The counter is not reset between tests, so only its change over this block says
        // anything.
        const unsigned long before = RUVE_DEBUG.get_lines_written();
        // A flow that failed leaves its picture; the next instrumentation
        // frees it before taking its own.
        fsyn_drc_instrument(x.api, "FIT_EARLY");
        // The second call follows without a verification in between and under another tag. One
        // verification at the end must then be enough to leave no state behind.
        fsyn_drc_instrument(x.api, "LATE");
        fsyn_drc_verify(x.api, "LATE");
        EXPECT_EQ(RUVE_DEBUG.get_lines_written(), before);
        EXPECT_FALSE(std::ifstream("fsyn_debug_dump.txt").good());
        EXPECT_TRUE(all_state_freed());
    }
    {
        // The tracking file of an empty netlist.
        SCENE scene;
        CFG_SCOPED_OVERRIDE dump("fsyn_dump_drc_tracking", "on");
        ruve_pipe_async_test::GRID_ENGINE empty(46, 4, [](CDB_ATOM_NETLIST*) {});
        ASSERT_TRUE(empty.api);
        fsyn_drc_instrument(empty.api, "LATE");
        // Read before fsyn_drc_verify runs, so the PRE file has to be complete when the
        // instrumentation returns. Even with no atoms all the headings are written, each with a
        // count of 0.
        EXPECT_EQ(read_file("fsyn_drc_tracking_PRE_LATE.txt"),
                  "0 trivial synchronizers:\n0 non-reconvergent synchronizers:\n0 reconvergent synchronizers:\n"
                  "\n0 GLOBALS:\n\n\n0 NODES:\n\n");
        fsyn_drc_verify(empty.api, "LATE");
    }
    {
        SCENE scene;
        // Family 51 is refused by both calls. The first leaves no registry and no picture, and the
        // second has to cope with that; the message count grows from 1 to 2 because the trace
        // covers both.
        CROSSING x({51, 0});
        ASSERT_TRUE(x.api);
        fsyn_drc_instrument(x.api, "POST_CLUSTERING");
        EXPECT_EQ(scene.count("***** DRC: DOES NOT SUPPORT FAMILY KESMIN *****"), 1);
        EXPECT_FALSE(synchronizer_registry);
        EXPECT_FALSE(drc_old_instrumentation);
        fsyn_drc_verify(x.api, "POST_CLUSTERING");
        EXPECT_EQ(scene.count("***** DRC: DOES NOT SUPPORT FAMILY KESMIN *****"), 2);
        EXPECT_TRUE(all_state_freed());
        EXPECT_TRUE(scene.capture.internal_errors().empty());
    }
}

// Puts 100000 LUTs between S and C's clear. A walk of the cone that recursed once for each LUT
// would need as many stack frames, so this passes only if the walks get by without such depth.
// Debug output stays off, as there is no SCENE.
TEST(RuveDrcInstrument, DeepChainInFrontOfAClear) {
    MSG_CAPTURE capture;
    CROSSING x({46, 0});
    ASSERT_TRUE(x.api);
    CDB_ATOM_NETLIST* n = x.timed->compile->get_netlist();
    CDB_ATOM_NODE* previous = x.s;
    // S drives the first LUT from its register output; from then on each LUT drives the next from
    // its combinational output.
    DB_OUTPUT_PORT_TYPE out = DB_REG_OUT;
    for (int i = 0; i < 100000; ++i) {
        CDB_ATOM_NODE* cell = x.lut(n, "deep" + std::to_string(i), BUFFER);
        connect(previous, out, cell, DB_DATA_A);
        previous = cell;
        out = DB_COMB_OUT;
    }
    connect(previous, out, x.c, DB_CLEAR);
    fsyn_drc_instrument(x.api, "LATE");
    ASSERT_TRUE(drc_old_instrumentation);
    // `previous` is now the last LUT of the chain, the one directly in front of the clear.
    EXPECT_TRUE(x.node(previous)->m_dont_touch);
    fsyn_drc_verify(x.api, "LATE");
    EXPECT_TRUE(capture.internal_errors().empty());
}

// ---------------------------------------------------------------------------
// Verification
// ---------------------------------------------------------------------------

TEST(RuveDrcVerify, EditsBetweenTheTwoCalls) {
    // One edit and what the verification must make of it. `before` changes the netlist ahead of
    // the picture and so must not be counted; `edit` comes after it. `counts` holds pairs of
    // counter index and value, and a non-empty `detail` must appear in the trace.
    struct ROW {
        const char* name;
        CROSSING_OPTIONS options;
        std::function<void(CROSSING&)> before;  // made before the instrumentation
        std::function<void(CROSSING&)> edit;
        std::vector<std::pair<int, int>> counts;  // counter -> value (others 0)
        const char* detail;
    };
    auto nt = [](CROSSING& x) { return x.api->get_fsyn_nt(); };
    auto clears_c = [](CROSSING& x) { connect(x.s, DB_REG_OUT, x.c, DB_CLEAR); };
    // A register P behind S, on S's clock, recorded as the one pipeline
    // register of the pipelined signal `source`; P's output.
    auto pipeline_register = [](CROSSING& x, CDB_ATOM_NODE* source) {
        CDB_ATOM_NODE* p = make_ff(x.timed->compile->get_netlist(), 46, "P");
        connect(x.clky, DB_COMB_OUT, p, DB_CLOCK);
        connect(x.s, DB_REG_OUT, p, DB_REGIN);
        // This list belongs to the process and not to the CROSSING, so the entry outlives the row;
        // the loop below therefore clears the state before each row.
        async_signal_report_entries.push_back(
            PIPE_ASYNC_REPORT_ENTRY{source->get_id(), DB_REG_OUT, 1, 1, "", {p->get_id()}});
        return p->get_output_term_by_type(DB_REG_OUT);
    };
    // The two mask rows flip bit 0 and bit 40 of g's mask, one in each half, so a comparison of
    // only 32 bits would miss one of them. Rows with an empty count list must come out with all
    // counters at 0.
    const ROW rows[] = {
        {"none", {}, nullptr, [](CROSSING&) {}, {}, ""},
        {"tracked edit of a don't-touch LUT", {}, nullptr,
         [&](CROSSING& x) { nt(x)->log_new_operation(x.id(x.g), x.id(x.g), RUVE_NT_TYPE_REUSE, "edit"); },
         {{0, 1}}, "FAILED: it has tracked changes, but was marked don't touch!"},
        {"mask change, low 32 bits", {}, nullptr,
         [](CROSSING& x) { x.g->set_lutmask(CDB_LUTMASK(6, BUFFER ^ 1), false); }, {{2, 1}}, " mismatch"},
        {"mask change, upper 32 bits", {}, nullptr,
         [](CROSSING& x) { x.g->set_lutmask(CDB_LUTMASK(6, BUFFER ^ (1ull << 40)), false); }, {{2, 1}},
         " mismatch"},
        {"clear disconnected", {}, nullptr,
         [](CROSSING& x) {
             x.b->get_input_term_by_type(DB_CLEAR)->disconnect_from_source(CDB_NET_ITERM::CONNECT_OPEN);
         },
         {{1, 1}}, "EXISTING NEW ITERMS:"},
        {"untracked node deleted", {},
         [](CROSSING& x) {
             // The spare LUT drives nothing, so deleting it takes no other node's input away and
             // only the deletion warning is left to count.
             CDB_ATOM_NODE* spare = make_comb(x.timed->compile->get_netlist(), 46, "spare");
             connect(x.din, DB_COMB_OUT, spare, DB_DATA_A);
         },
         [](CROSSING& x) {
             // Found again by name, because CROSSING has no pointer to it. The loop is left right
             // after the deletion, since its iterator stands on the atom just removed.
             for (CDB_ATOM_NODE* node : *x.timed->compile->get_netlist())
                 if (node->get_instance_name()->get_path() == "spare") {
                     x.timed->compile->get_netlist()->delete_atom(node);
                     break;
                 }
         },
         {{6, 1}}, ""},
        {"tracked register split into two, one copy without its clear", {}, nullptr,
         [&](CROSSING& x) {
             CDB_ATOM_NODE* first = x.api->duplicate_oterm(x.b, DB_REG_OUT, false);
             CDB_ATOM_NODE* second = x.api->duplicate_oterm(x.b, DB_REG_OUT, false);
             // A failed assertion returns from this lambda only; the row itself still runs on to
             // the verification.
             ASSERT_TRUE(first && second);
             for (CDB_ATOM_NODE* copy : {first, second})
                 x.api->insert_atom(copy, x.b, RUVE_RDB_TABLE_ACTION_DUPLICATE, DB_REG_OUT, false, nullptr);
             first->get_input_term_by_type(DB_CLEAR)->disconnect_from_source(CDB_NET_ITERM::CONNECT_OPEN);
             const std::vector<RUVE_NT_NODE_ID> leaves{x.id(first), x.id(second)};
             // The log ties B to both copies, which lets the verification compare each of them
             // with B's picture. `first` has lost its clear, which gives the one missing input.
             nt(x)->log_new_operation(x.id(x.b), &leaves, RUVE_NT_TYPE_SPLIT, "split");
         },
         // Each copy is compared: one misses the clear; neither has C behind it.
         {{1, 1}, {7, 2}}, "EXISTING NEW ITERMS:"},
        {"LUT inserted between A and B", {}, nullptr,
         [](CROSSING& x) {
             // A now reaches B through `ins`, so the crossing changes from trivial to one through
             // a LUT, and that change of kind is the error counted.
             CDB_ATOM_NODE* ins = x.lut(x.timed->compile->get_netlist(), "ins", BUFFER);
             connect(x.a, DB_REG_OUT, ins, DB_DATA_A);
             x.b->get_input_term_by_type(DB_REGIN)->insert_fanin(ins->get_output_term_by_type(DB_COMB_OUT));
         },
         {{3, 1}}, "FOUND SOME BAD SYNCHRONIZERS"},
        {"C gets a synchronous clear", {}, nullptr,
         [](CROSSING& x) { connect(x.din, DB_COMB_OUT, x.c, DB_SYNCH_CLEAR); }, {{7, 1}},
         "FOUND SOME WEAKENED SYNCHRONIZERS"},
        {"global source added", {}, nullptr,
         [](CROSSING& x) { x.a->get_input_term_by_type(DB_CLOCK)->set_global_type(1); }, {{4, 1}},
         "ERROR: There are now 1 globals when there used to be only 0"},
        {"global source removed", {},
         [](CROSSING& x) { x.a->get_input_term_by_type(DB_CLOCK)->set_global_type(1); },
         [](CROSSING& x) { x.a->get_input_term_by_type(DB_CLOCK)->set_global_type(0); }, {}, ""},
        // S also clears C directly.  A clear moved onto a pipeline register
        // that asynchronous pipelining recorded for the clear's own source
        // is the flow's own edit; moved onto one recorded for another
        // source, or another driver moved onto it, it still counts.
        {"clear moved onto a pipeline register of its recorded source", {}, clears_c,
         [&](CROSSING& x) { x.c->get_input_term_by_type(DB_CLEAR)->insert_fanin(pipeline_register(x, x.s)); }, {},
         ""},
        {"clear moved onto a pipeline register of another source", {}, clears_c,
         [&](CROSSING& x) { x.c->get_input_term_by_type(DB_CLEAR)->insert_fanin(pipeline_register(x, x.a)); },
         {{2, 1}}, " mismatch"},
        {"another asynchronous driver moved onto the pipeline register", {}, clears_c,
         [&](CROSSING& x) {
             CDB_ATOM_OTERM* p = pipeline_register(x, x.s);
             x.c->get_input_term_by_type(DB_CLEAR)->insert_fanin(p);
             // P is recorded for S. C's clear came from S, so its move is accepted; B's clear came
             // from g, so its move onto the same register is the single mismatch.
             x.b->get_input_term_by_type(DB_CLEAR)->insert_fanin(p);
         },
         {{2, 1}}, " mismatch"},
    };
    for (const ROW& row : rows) {
        // Drops the pipeline registers recorded by an earlier row; atom ids in them have no
        // meaning for the netlist built next.
        RUVE_PIPE_ASYNC::clear_process_state();
        SCENE scene;
        CROSSING x(row.options);
        ASSERT_TRUE(x.api) << row.name;
        // Most rows pass nullptr here, which makes an empty std::function that must not be called.
        if (row.before) row.before(x);
        fsyn_drc_instrument(x.api, "LATE");
        row.edit(x);
        fsyn_drc_verify(x.api, "LATE");
        RUVE_DRC_VERIFY_RESULTS expected;
        // add() raises the totals along with the counter. For the split row, {1, 1} and {7, 2}
        // lead to 1 total error and 2 total warnings.
        for (const auto& count : row.counts) expected.add(RUVE_DRC_VERIFY_COUNT(count.first), count.second);
        const std::string summary = expected.summary();
        // The summary is two lines in one string, but the trace is searched line by line, so each
        // half is looked for separately.
        const std::string line1 = summary.substr(0, summary.find('\n'));
        const std::string line2 = summary.substr(summary.find('\n') + 1);
        EXPECT_EQ(scene.count(line1), 1) << row.name << ": " << line1;
        EXPECT_EQ(scene.count(line2), 1) << row.name << ": " << line2 << " / " << scene.lines_with("total");
        if (*row.detail) {
            EXPECT_GE(scene.count(row.detail), 1) << row.name;
        }
        // Warnings alone raise no internal error. With errors there is exactly one, however many
        // were counted, because the assertion is made on the total.
        const bool errors = expected.counts[RUVE_DRC_VERIFY_TOTAL_ERRORS] != 0;
        EXPECT_EQ(scene.capture.internal_error_count("counts[RUVE_DRC_VERIFY_TOTAL_ERRORS] == 0"), errors ? 1 : 0)
            << row.name;
        EXPECT_EQ((int)scene.capture.internal_errors().size(), errors ? 1 : 0) << row.name;
        EXPECT_TRUE(all_state_freed()) << row.name;
    }
    // Clears what the last row recorded, so that no later test in the process sees it.
    RUVE_PIPE_ASYNC::clear_process_state();
}

// A tracking file's name taken by a FIFO (or a directory) is refused by
// name, without waiting on it; the check and the other files go on.
TEST(RuveDrcVerify, TrackingFileThatIsNotARegularFileIsRefused) {
    struct CASE {
        const char* tag;
        bool directory;
    } cases[] = {{"PRE", false}, {"POST", false}, {"REF", true}};
    for (const CASE& c : cases) {
        SCENE scene;
        CFG_SCOPED_OVERRIDE dump("fsyn_dump_drc_tracking", "on");
        const std::string taken = std::string("fsyn_drc_tracking_") + c.tag + "_LATE.txt";
        // Made under the relative name the check will use, in the temporary directory of the
        // SCENE. Opening a FIFO for writing normally blocks until a reader comes, so a check that
        // simply opened it would hang here.
        ASSERT_EQ(c.directory ? ::mkdir(taken.c_str(), 0700) : ::mkfifo(taken.c_str(), 0600), 0) << taken;
        CROSSING x({46, 2});
        ASSERT_TRUE(x.api);
        fsyn_drc_instrument(x.api, "LATE");
        fsyn_drc_verify(x.api, "LATE");
        EXPECT_EQ(scene.capture.internal_error_count(taken + ": not a regular file"), 1) << taken;
        EXPECT_EQ(scene.capture.internal_errors().size(), 1u) << taken;
        struct stat st {};
        // The name must still be there with its old type: the refusal neither removes nor replaces
        // what was found.
        ASSERT_EQ(::stat(taken.c_str(), &st), 0) << taken;
        EXPECT_TRUE(c.directory ? S_ISDIR(st.st_mode) : S_ISFIFO(st.st_mode)) << taken;
        for (const char* tag : {"PRE", "REF", "POST"}) {
            // The taken name is skipped, as reading the FIFO here would block the test itself.
            if (std::strcmp(tag, c.tag) == 0) continue;
            EXPECT_NE(read_file(std::string("fsyn_drc_tracking_") + tag + "_LATE.txt").find(" NODES:"), std::string::npos)
                << tag;
        }
        EXPECT_TRUE(all_state_freed());
    }
}

TEST(RuveDrcVerify, SummaryTextAndReproducibleTrackingFiles) {
    RUVE_DRC_VERIFY_RESULTS none;
    EXPECT_EQ(none.summary(),
              "0 tracked don't-touch node errors, 0 missing iterm errors, 0 mismatched iterm errors, 0 synchronizer "
              "reclassification errors, 0 global count errors, 0 node deletion warnings, 0 synchronizer weakening "
              "warnings.\n0 total errors, 0 total warnings.");
    RUVE_DRC_VERIFY_RESULTS one;
    one.add(RUVE_DRC_VERIFY_MISSING_ITERM_ERRORS);
    // The first 32 characters end just before the plural "s". The counter raised is the second
    // one, so the first must still read 0.
    EXPECT_EQ(one.summary().substr(0, 32), "0 tracked don't-touch node error");
    EXPECT_NE(one.summary().find("1 missing iterm error,"), std::string::npos);
    EXPECT_NE(one.summary().find("\n1 total error, 0 total warnings."), std::string::npos);

    // Atom ids run on through the process: each run's ids are written
    // relative to its first atom.
    auto relative = [](const std::string& text, int base) {
        // Texts that come directly before an atom id in the tracking files. A number after
        // anything else, such as a count, is copied unchanged.
        static const char* const prefixes[] = {"node ", "Node <", "From ", " to ", "("};
        std::string out;
        size_t i = 0;
        while (i < text.size()) {
            // Length of the matching prefix, and so the offset from i to the first digit; 0 means
            // that no id starts here and one character is copied.
            size_t digits = 0;
            for (const char* prefix : prefixes) {
                const size_t n = std::strlen(prefix);
                if (text.compare(i, n, prefix) == 0 && i + n < text.size() && std::isdigit((unsigned char)text[i + n])) {
                    digits = n;
                    break;
                }
            }
            if (!digits) {
                out += text[i++];
                continue;
            }
            size_t end = i + digits;
            while (end < text.size() && std::isdigit((unsigned char)text[end])) ++end;
            // The id is replaced by its distance from the base: with base 1200, "node 1207"
            // becomes "node #7".
            out += text.substr(i, digits) + "#" + std::to_string(std::stoi(text.substr(i + digits, end - i - digits)) - base);
            i = end;
        }
        return out;
    };
    std::vector<std::string> texts[2];
    // The same netlist is checked twice in one process. Ids are taken relative to clkx, the first
    // atom build() makes, so equal texts mean that the order and content of the files do not
    // depend on the run.
    for (auto& text : texts) {
        SCENE scene;
        CFG_SCOPED_OVERRIDE dump("fsyn_dump_drc_tracking", "on");
        CROSSING x({46, 2});
        ASSERT_TRUE(x.api);
        fsyn_drc_instrument(x.api, "LATE");
        fsyn_drc_verify(x.api, "LATE");
        // Fixes the index of each text: 0 for PRE, 1 for REF, 2 for POST.
        for (const char* tag : {"PRE", "REF", "POST"})
            text.push_back(relative(read_file(std::string("fsyn_drc_tracking_") + tag + "_LATE.txt"), x.clkx->get_id()));
    }
    EXPECT_EQ(texts[0], texts[1]);
    // Two empty texts would be equal as well, so these searches make sure that the PRE and REF
    // files have the expected content.
    EXPECT_NE(texts[0][0].find("1 reconvergent synchronizers:"), std::string::npos);
    EXPECT_NE(texts[0][1].find(" in old)"), std::string::npos);
}

}  // namespace
