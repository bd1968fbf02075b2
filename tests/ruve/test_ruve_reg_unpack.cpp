// Register unpacking: the candidate tests per family, the record they fill,
// the local-optimisation operations, the unpacking of a belvick-style
// register and of a kesmin cell, and the pass with its limit.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_reg_unpack.h"
#include "db/ruve/ruve_chip_map.h"
#include "suite/cdbio/cdbio.h"
#include "suite/sim/sim.h"
#include "suite/dev/dev.h"
#include "tests/ruve/ruve_algorithm_test_support.h"
#include "tests/ruve/ruve_rep_test_support.h"
#include "tests/ruve/ruve_util_test_support.h"
#include "tests/scoped_temp_cwd.h"

namespace {

using rep_test::ORDER_WORLD;
using ruve_test::connect;
using ruve_test::error_texts;
using ruve_test::make_comb;
using ruve_test::make_ff;
using ruve_test::TRACE_CAPTURE;

// A belvick register r fed on input 18 by LUT d, which also drives `other`;
// r drives `sink` unless told otherwise, and LUT ctl drives the register
// inputs `controls`.  SRT 0.25.
struct BLV_WORLD : ORDER_WORLD {
    // The netlist is wired in full before start(), ratios and places are set after it, and
    // start_pass() comes last. Tests then change single ratios and can call the candidate checks
    // directly, without running a whole pass.
    explicit BLV_WORLD(bool with_fanout, const std::vector<DB_INPUT_PORT_TYPE>& controls = {}) : ORDER_WORLD(6) {
        clk = make_comb(nl(), 6, "u|clk");
        d = make_comb(nl(), 6, "u|d");
        r = make_ff(nl(), 6, "u|r");
        other = make_ff(nl(), 6, "u|other");
        clocks = {connect(clk, DB_COMB_OUT, r, DB_CLOCK), connect(clk, DB_COMB_OUT, other, DB_CLOCK)};
        into_r = connect(d, DB_COMB_OUT, r, DB_REGIN);
        into_other = connect(d, DB_COMB_OUT, other, DB_REGIN);
        if (with_fanout) out = connect(r, DB_REG_OUT, make_comb(nl(), 6, "u|sink"), DB_DATA_A);
        // One LUT drives all requested control inputs. With an empty list ctl stays null, but the
        // loop then has no port to connect, so the null is never used.
        CDB_ATOM_NODE* ctl = controls.empty() ? nullptr : make_comb(nl(), 6, "u|ctl");
        for (DB_INPUT_PORT_TYPE port : controls) control_terms.push_back(connect(ctl, DB_COMB_OUT, r, port));
        start();
        // Every timed input starts at ratio 0.8, well above the SRT of 0.25, so nothing is
        // critical until a test lowers a ratio. A new connection added here needs the same
        // baseline, or it could decide a row by itself.
        for (CDB_ATOM_ITERM* t : {clocks[0], clocks[1], into_r, into_other}) set(t, 500, 0.8);
        for (CDB_ATOM_ITERM* t : control_terms) set(t, 500, 0.8);
        if (out) set(out, 500, 0.8);
        // Only r gets a place here. The candidate tests expect exactly these coordinates back in
        // the record, so changing them means changing the expected vectors too.
        place(r, 3, 4);
        unpack.reset(new RUVE_REG_UNPACK(api, nullptr));
        int ni = -1, hci = -1;
        unpack->start_pass(0, ni, hci);
    }
    CDB_ATOM_NODE *clk, *d, *r, *other;
    std::vector<CDB_ATOM_ITERM*> clocks;
    // out stays null when the world is built without fanout, so callers must test it before
    // setting a ratio on it.
    CDB_ATOM_ITERM *into_r, *into_other, *out = nullptr;
    std::vector<CDB_ATOM_ITERM*> control_terms;
    // As a member of the derived struct this is destroyed before the ORDER_WORLD base, so the
    // unpacker goes away while the api it was given still exists.
    std::unique_ptr<RUVE_REG_UNPACK> unpack;
};

// Each row changes the ratio of d -> other, of r -> sink, or the protection of r, and leaves the
// rest at the 0.8 baseline. The same register is then put through both entries, the candidate
// check and the local-optimisation evaluation, which have to agree.
TEST(RuveRegUnpackCandidates, BelvickStyleRegisters) {
    struct ROW {
        const char* name;
        bool with_fanout;
        double other_ratio;  // of d -> other
        double out_ratio;    // of r -> sink
        bool dont_touch;
        bool candidate;
    };
    // A row is a candidate when one of its ratios lies strictly below 0.25 and the register is not
    // protected. In the first row 0.1 on d -> other is enough although r's own input stays at 0.8;
    // in the fourth 0.25 on the fanout is not below the limit and is refused.
    const ROW rows[] = {
        {"another sink of the input-18 signal is critical", true, 0.1, 0.8, false, true},
        {"nothing critical", true, 0.8, 0.8, false, false},
        {"no critical input and no fanout", false, 0.8, 0.8, false, false},
        {"a fanout at SRT does not count", true, 0.8, 0.25, false, false},
        {"a critical fanout", true, 0.8, 0.1, false, true},
        {"don't touch for 7", true, 0.1, 0.1, true, false},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        MSG_CAPTURE capture;
        BLV_WORLD w(row.with_fanout);
        w.set(w.into_other, 100, row.other_ratio);
        // Without fanout there is no term to set, so the out_ratio of the third row has no effect.
        if (w.out) w.set(w.out, 100, row.out_ratio);
        if (row.dont_touch) w.engine->env->protect_atom(w.r->get_id(), 7);
        RUVE_UNPACK record;
        EXPECT_EQ(w.unpack->can_node_be_unpacked(w.r, &record), row.candidate);
        // The record is expected to be filled for registers refused on timing as well, so a filled
        // record is no sign of acceptance; only the return value is. The protected row is left out
        // of these checks.
        if (!row.dont_touch) {
            EXPECT_EQ(record.node, w.r);
            // Both the register and the LUT location are r's own LAB, because unpacking a belvick
            // register does not move it to another one.
            EXPECT_EQ(std::vector<int>({record.reg_x, record.reg_y, record.comb_x, record.comb_y}),
                      std::vector<int>({3, 4, 3, 4}));
            EXPECT_EQ(record.improvement, INT_MAX);
        }
        // The local-optimisation record.
        RUVE_BASE_OPTIMIZATION_INFO* info = w.unpack->evaluate_local_optimization(w.into_r);
        // This entry starts from an input term, not from the node, and signals a refusal by
        // returning null. Its improvement is 250, whereas the record of the pass carries INT_MAX
        // for the same register, so the two values must not be compared.
        EXPECT_EQ(info != nullptr, row.candidate);
        if (info) {
            EXPECT_EQ(info->improvement, 250);
            // A non-null info has to be handed back to the unpacker that made it.
            w.unpack->cleanup_local_optimization(info);
        }
        // The streamed text is evaluated only when the check fails, so front() is not called on
        // the empty list of a passing run.
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
}

// The register side of a belvick register: a critical synchronous data,
// clock enable or synchronous clear input, or a critical input 18 of its
// own, makes it a candidate; a ratio at SRT does not (strict).
TEST(RuveRegUnpackCandidates, BelvickRegisterWithACriticalControlOrDataInput) {
    struct ROW {
        const char* name;
        DB_INPUT_PORT_TYPE port;  // the input given the ratio (DB_REGIN: input 18)
        double ratio;
        bool candidate;
    };
    const ROW rows[] = {
        {"critical synchronous data", DB_SYNCH_DATA, 0.1, true},
        {"synchronous data at SRT", DB_SYNCH_DATA, 0.25, false},
        {"critical clock enable", DB_CLOCK_ENABLE, 0.1, true},
        {"clock enable at SRT", DB_CLOCK_ENABLE, 0.25, false},
        {"critical synchronous clear", DB_SYNCH_CLEAR, 0.1, true},
        {"synchronous clear at SRT", DB_SYNCH_CLEAR, 0.25, false},
        {"critical input 18", DB_REGIN, 0.1, true},
        {"input 18 at SRT", DB_REGIN, 0.25, false},
    };
    // All three control inputs are connected in every row and start at 0.8. Each row lowers one
    // term only, so an accepted register can be put down to that input.
    const std::vector<DB_INPUT_PORT_TYPE> controls = {DB_SYNCH_DATA, DB_CLOCK_ENABLE, DB_SYNCH_CLEAR};
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        MSG_CAPTURE capture;
        // Without fanout and with d's other sink not critical: only the input decides.
        BLV_WORLD w(false, controls);
        // Input 18 is taken from the world directly; the other ports are looked up on the
        // register. The assertion after it stops the test before a missing term is passed to
        // set().
        CDB_ATOM_ITERM* term = row.port == DB_REGIN ? w.into_r : w.r->get_input_term_by_type(row.port, 0);
        ASSERT_NE(term, nullptr);
        w.set(term, 100, row.ratio);
        RUVE_UNPACK record;
        EXPECT_EQ(w.unpack->can_node_be_unpacked(w.r, &record), row.candidate);
        EXPECT_EQ(record.node, w.r);
        EXPECT_EQ(std::vector<int>({record.reg_x, record.reg_y, record.comb_x, record.comb_y}),
                  std::vector<int>({3, 4, 3, 4}));
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
}

// The record is filled by hand, so this exercises the unpacking step alone, without the candidate
// check that fills it in a pass.
TEST(RuveRegUnpackCandidates, UnpackingKeepsTheRegisterWithoutItsPlace) {
    MSG_CAPTURE capture;
    BLV_WORLD w(true);
    RUVE_LOC packed;
    packed.x_loc = 3;
    packed.y_loc = 4;
    // Slot and saved index start at values other than -1, so that the -1 expected afterwards can
    // only come from the unpacking.
    packed.sub_loc = 5;
    packed.saved_info_index = 2;
    w.api->get_fsyn_chip_map()->set_node_location(w.r->get_id(), packed);
    RUVE_UNPACK record;
    record.node = w.r;
    record.reg_x = 3;
    record.reg_y = 4;
    TRACE_CAPTURE trace;
    w.unpack->unpack_belvick_node(record);
    RUVE_LOC now;
    ASSERT_TRUE(w.api->get_fsyn_chip_map()->get_node_location(w.r->get_id(), &now));
    // The LAB coordinates survive while the slot and the saved index are cleared: the register
    // still belongs to LAB (3,4) but no longer claims a position in it.
    EXPECT_EQ(std::vector<int>({now.x_loc, now.y_loc, now.sub_loc, now.saved_info_index}),
              std::vector<int>({3, 4, -1, -1}));
    EXPECT_EQ(trace.lines_starting_with(".unpacking"), (std::vector<std::string>{".unpacking {u|r}"}));
    EXPECT_EQ(trace.lines_starting_with("Modifying node u|r").size(), 1u);
    // Cleaning up a null info reports an internal error. It comes last because the whole error
    // list is compared next; finding just this one entry also shows that the unpacking before it
    // reported none.
    w.unpack->cleanup_local_optimization(nullptr);
    EXPECT_EQ(error_texts(capture), (std::vector<std::string>{"opt_info"}));
}

// Rows vary how the register part is used and which side is critical. Unlike the belvick checks, a
// LUT output ratio equal to SRT is accepted here: 0.25 against 0.25 makes a candidate, 0.8 does
// not. A used carry input or output rules the cell out even at 0.1.
TEST(RuveRegUnpackCandidates, KesminCellsAndUnsupportedFamilies) {
    struct ROW {
        const char* name;
        bool qfbk;
        bool reg_out;
        double comb_ratio;  // of the LUT output's fanout
        double lut_ratio;   // of the LUT's data input
        int carry;  // 1: carry input used, 2: carry output used
        bool candidate;
        // The register takes its data on input 166 from outside the LUT.
        // Without a register fanout or qfbk, only the type-1 test can accept.
        bool reg_data = false;
    };
    const ROW rows[] = {
        {"qfbk cell without a register output", true, false, 0.1, 0.1, 0, true},
        {"qfbk cell whose LUT inputs are not critical", true, false, 0.1, 0.8, 0, false},
        {"a fanout at SRT counts", false, true, 0.25, 0.8, 0, true},
        {"nothing critical", false, true, 0.8, 0.8, 0, false},
        {"carry input used", false, true, 0.1, 0.8, 1, false},
        {"carry output used", false, true, 0.1, 0.8, 2, false},
        {"register fed on 166, critical LUT output", false, false, 0.1, 0.8, 0, true, true},
        {"register fed on 166, LUT output at SRT", false, false, 0.25, 0.8, 0, true, true},
        {"register fed on 166, LUT output not critical", false, false, 0.8, 0.8, 0, false, true},
        {"critical LUT output, 166 unconnected", false, false, 0.1, 0.8, 0, false, false},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        MSG_CAPTURE capture;
        ORDER_WORLD w(51);
        CDB_ATOM_NODE* clk = make_comb(w.nl(), 51, "k|clk");
        CDB_ATOM_NODE* src = make_comb(w.nl(), 51, "k|src");
        CDB_ATOM_NODE* cell = make_comb(w.nl(), 51, "k|cell");
        CDB_ATOM_NODE* sink = make_comb(w.nl(), 51, "k|sink");
        // The LUT's data input must stay the first entry of this list, since its ratio is later
        // set through others[0].
        std::vector<CDB_ATOM_ITERM*> others = {connect(src, DB_COMB_OUT, cell, DB_DATA_A)};
        CDB_ATOM_ITERM* comb_fanout = connect(cell, DB_COMB_OUT, sink, DB_DATA_A);
        if (row.reg_out) {
            others.push_back(connect(clk, DB_COMB_OUT, cell, DB_CLOCK));
            others.push_back(connect(cell, DB_REG_OUT, make_comb(w.nl(), 51, "k|reg_sink"), DB_DATA_B));
        }
        // This gives the register a data source of its own, separate from the LUT's input, which
        // is the case the type-1 test looks for. The last row leaves it out and is refused with
        // the same critical LUT output.
        if (row.reg_data)
            others.push_back(connect(make_comb(w.nl(), 51, "k|feed"), DB_REG_OUT, cell, DB_REG_CASCADE_IN));
        if (row.carry == 1) connect(make_comb(w.nl(), 51, "k|carry"), DB_CARRY_OUT, cell, DB_CARRY_IN);
        if (row.carry == 2) connect(cell, DB_CARRY_OUT, make_comb(w.nl(), 51, "k|carry"), DB_CARRY_IN);
        if (row.qfbk) cell->set_bit(CDB_ATOM_BIT_QFBK);
        w.start();
        // The baseline goes on first and the row's own ratios after it; in the other order the LUT
        // input would be reset to 0.8. The LUT output's fanout is not in the list and gets its
        // ratio separately.
        for (CDB_ATOM_ITERM* t : others) w.set(t, 500, 0.8);
        w.set(others[0], 500, row.lut_ratio);
        w.set(comb_fanout, 100, row.comb_ratio);
        // The cell and its sink get places of their own and the remaining atoms share (1,1), so
        // the location (2,2) expected in the record can only be the cell's.
        w.place(cell, 2, 2);
        w.place(sink, 5, 2);
        for (CDB_ATOM_NODE* n : *w.nl())
            if (n != cell && n != sink) w.place(n, 1, 1);
        RUVE_REG_UNPACK unpack(w.api, nullptr);
        int ni = -1, hci = -1;
        unpack.start_pass(0, ni, hci);
        RUVE_UNPACK record;
        EXPECT_EQ(unpack.can_node_be_unpacked(cell, &record), row.candidate);
        if (row.reg_data) {
            // These cells have to be turned down by the type-0 test, so that the overall answer
            // for the row is the type-1 result alone.
            EXPECT_FALSE(unpack.has_unrelated_lut_and_reg_type0(cell));
            EXPECT_EQ(unpack.has_unrelated_lut_and_reg_type1(cell), row.candidate);
        }
        // Here the record is compared only for accepted cells; for refused ones its content is not
        // checked.
        if (row.candidate) {
            // The type-1 record holds the LUT's location only.
            const int reg = row.reg_data ? -1 : 2;
            EXPECT_EQ(std::vector<int>({record.reg_x, record.reg_y, record.comb_x, record.comb_y}),
                      std::vector<int>({reg, reg, 2, 2}));
        }
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
    // Family 27: every cell is refused.
    MSG_CAPTURE capture;
    // The refusal comes with one reported error. The capture is declared afresh, so the errors
    // compared below belong to this family alone.
    ORDER_WORLD w(27);
    CDB_ATOM_NODE* reg = make_ff(w.nl(), 27, "z|r");
    w.start(false);
    RUVE_REG_UNPACK unpack(w.api, nullptr);
    RUVE_UNPACK record;
    EXPECT_FALSE(unpack.can_node_be_unpacked(reg, &record));
    EXPECT_EQ(error_texts(capture), (std::vector<std::string>{"Unsupported family"}));
}

// ---------------------------------------------------------------------------
// The pass and the kesmin unpacking
// ---------------------------------------------------------------------------

std::string text_of(const CDB_ATOM_NETLIST& netlist) {
    // Serialises the netlist so that two states can be compared as strings. The check is an EXPECT
    // because ASSERT macros need a function returning void; on failure the caller still gets
    // whatever text was produced.
    std::string text, error;
    EXPECT_TRUE(cdb_netlist_to_text(netlist, &text, &error)) << error;
    return text;
}

// A kesmin chain of `cells` logic cells, each driving data input A of the
// next; the cells named in `candidates` are in feedback mode with their
// input and output critical, which makes them (and only them) candidates.
struct KSM_CHAIN : ORDER_WORLD {
    // links[i] joins cell i to cell i + 1, so a chain of n cells has n - 1 links. A candidate must
    // therefore lie between 0 and n - 2; the last cell has no output link to make critical. For
    // candidate 3 the critical links are links[2] and links[3].
    KSM_CHAIN(int cells, const std::vector<int>& candidates) : ORDER_WORLD(51) {
        std::vector<CDB_ATOM_ITERM*> links;
        for (int i = 0; i < cells; ++i) nodes.push_back(make_comb(nl(), 51, "c|" + std::to_string(i)));
        for (int i = 0; i + 1 < cells; ++i) links.push_back(connect(nodes[size_t(i)], DB_COMB_OUT, nodes[size_t(i) + 1], DB_DATA_A));
        for (int i : candidates) nodes[size_t(i)]->set_bit(CDB_ATOM_BIT_QFBK);
        start();
        for (CDB_ATOM_ITERM* t : links) set(t, 500, 0.8);
        for (int i : candidates) {
            // Cell 0 has no driver in the chain, so only its output link can be lowered.
            if (i > 0) set(links[size_t(i) - 1], 100, 0.1);
            set(links[size_t(i)], 100, 0.1);
        }
        for (CDB_ATOM_NODE* n : nodes) place(n, 2, 2);
    }
    // The position in this vector equals the number in the cell's name, which lets tests build the
    // expected trace from the candidate list.
    std::vector<CDB_ATOM_NODE*> nodes;
};

TEST(RuveRegUnpackFlow, KesminPassUnpacksAtMostFivePercentPlusOne) {
    struct ROW {
        int cells;
        std::vector<int> candidates;
        int unpacked;
    };
    // The limit is a twentieth of the logic cells, rounded down, plus one. For 19 cells that is 0
    // + 1 = 1, so one of three candidates is unpacked; for 100 cells it is 5 + 1 = 6 of ten. The
    // last row has room for one but nothing to unpack.
    const ROW rows[] = {{19, {3, 7, 11}, 1}, {100, {5, 10, 20, 30, 40, 50, 60, 70, 80, 90}, 6}, {19, {}, 0}};
    for (const ROW& row : rows) {
        SCOPED_TRACE(std::to_string(row.cells) + " cells");
        MSG_CAPTURE capture;
        KSM_CHAIN w(row.cells, row.candidates);
        RUVE_REG_UNPACK unpack(w.api, nullptr);
        int ni = -1, hci = -1;
        unpack.start_pass(0, ni, hci);
        const std::string before = text_of(*w.nl());
        const size_t atoms = w.nl()->size();
        TRACE_CAPTURE trace;
        // The return value counts the candidates found, not those unpacked: the first row returns
        // 3 although only one cell is split.
        EXPECT_EQ(unpack.do_iter(), int(row.candidates.size()));
        std::vector<std::string> expected;
        // When the limit cuts the list short, the cells unpacked are the first ones in chain
        // order, for 100 cells those numbered 5, 10, 20, 30, 40 and 50.
        for (size_t k = 0; k < size_t(row.unpacked); ++k)
            expected.push_back(".unpacking {c|" + std::to_string(row.candidates[k]) + "}");
        EXPECT_EQ(trace.lines_starting_with(".unpacking"), expected);
        EXPECT_EQ(trace.lines_starting_with("...Found"),
                  std::vector<std::string>{"...Found {" + std::to_string(row.candidates.size()) + "} lut+reg combos to unpack"});
        // Each kesmin unpacking adds exactly one atom, the copy that takes over the LUT, so the
        // growth of the netlist confirms the count seen in the trace.
        EXPECT_EQ(w.nl()->size(), atoms + size_t(row.unpacked));
        if (row.candidates.empty()) {
            EXPECT_TRUE(text_of(*w.nl()) == before);
        }
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
}

// A kesmin cell "n" whose LUT (a AND b) feeds its register and also LUT y.
const char* const KSM_BLIF =
    ".model k\n.inputs a b c clk\n.outputs y z\n"
    ".names a b n\n11 1\n.latch n q re clk 0\n.names n c y\n11 1\n.names q c z\n10 1\n.end\n";

// The LUT is copied so that the copy drives its fanout while the cell keeps the register. Because
// the LUT also feeds that register, the cell cannot simply give it up. The second run occupies the
// cascade input first and expects the cell not to be moved to the register location.
TEST(RuveRegUnpackFlow, KesminCellWhoseLutFeedsItsRegister) {
    for (bool cascade_free : {true, false}) {
        SCOPED_TRACE(cascade_free ? "cascade free" : "cascade used");
        physopt_test::SCOPED_TEMP_CWD cwd(true);
        MSG_CAPTURE capture;
        ruve_util_test::UTIL_COMPILE c(51, KSM_BLIF);
        ASSERT_TRUE(c.ok());
        c.api->init_chip_map(0);
        RUVE_CHIP_MAP* map = c.api->get_fsyn_chip_map();
        // init_chip_map() may already have allocated the map, so allocation is done only when it
        // is still needed.
        if (!map->is_allocated()) map->alloc_and_init_chip_map();
        CDB_ATOM_NODE* cell = nullptr;
        // The cell wanted is the one using both outputs: the LUT output for y and the register
        // output for q.
        for (CDB_ATOM_NODE* n : *c.netlist())
            if (RUVE_NET_UTIL::is_connected(n, DB_COMB_OUT) && RUVE_NET_UTIL::is_connected(n, DB_REG_OUT)) cell = n;
        ASSERT_NE(cell, nullptr);
        ASSERT_TRUE(c.api->m_fsyn_net_util->is_lutout_feeding_regout(cell));
        if (!cascade_free) connect(make_comb(c.netlist(), 51, "k|cascade"), DB_COMB_OUT, cell, DB_REG_CASCADE_IN);
        // Mask, input sources and fanout count are read before unpacking, since the step changes
        // the cell and these values are what the copy and the cell are compared with.
        const uint64_t mask = cell->get_lutmask().get_value();
        std::vector<CDB_ATOM_OTERM*> inputs;
        for (DB_INPUT_PORT_TYPE p : {DB_DATA_A, DB_DATA_B}) inputs.push_back(cell->get_input_term_by_type(p)->get_source());
        const int fanouts = int(cell->get_output_term_by_type(DB_COMB_OUT)->get_number_of_fanout());
        RUVE_REG_UNPACK unpack(c.api, nullptr);
        RUVE_UNPACK record;
        record.node = cell;
        // The two locations differ, so a mix-up between the place of the copy and that of the
        // register shows in the trace and in the chip map.
        record.comb_x = 3, record.comb_y = 4, record.reg_x = 5, record.reg_y = 6;
        TRACE_CAPTURE trace;
        EXPECT_TRUE(unpack.unpack_kesmin_node(record));
        EXPECT_EQ(trace.lines_starting_with(".."), (cascade_free ? std::vector<std::string>{"..cmb(3,4)", "..reg(5,6)"}
                                                                  : std::vector<std::string>{"..cmb(3,4)"}));
        // The cell's LUT output must be free afterwards, as its whole fanout now hangs on the
        // copy.
        EXPECT_FALSE(RUVE_NET_UTIL::is_connected(cell, DB_COMB_OUT));
        CDB_ATOM_NODE* copy = nullptr;
        // The copy is recognised by what it took over: the same number of fanouts and the same
        // driver on data input A. The cell itself is skipped.
        for (CDB_ATOM_NODE* n : *c.netlist())
            if (n != cell && n->get_output_term_by_type(DB_COMB_OUT) &&
                int(n->get_output_term_by_type(DB_COMB_OUT)->get_number_of_fanout()) == fanouts &&
                n->get_input_term_by_type(DB_DATA_A) && n->get_input_term_by_type(DB_DATA_A)->get_source() == inputs[0])
                copy = n;
        ASSERT_NE(copy, nullptr);
        RUVE_LOC at;
        ASSERT_TRUE(map->get_node_location(copy->get_id(), &at));
        // The copy gets a LAB but no slot; -1 leaves the position in it open.
        EXPECT_EQ(std::vector<int>({at.x_loc, at.y_loc, at.sub_loc}), std::vector<int>({3, 4, -1}));
        // The lookup comes first in the condition, so it runs in both cases and refills the same
        // variable. With the cascade used, a missing location is accepted.
        ASSERT_TRUE(map->get_node_location(cell->get_id(), &at) || !cascade_free);
        if (cascade_free) {
            EXPECT_EQ(std::vector<int>({at.x_loc, at.y_loc}), std::vector<int>({5, 6}));
        }
        if (cascade_free) {
            // The LUT still feeds the register: it keeps its inputs and mask.
            EXPECT_EQ(cell->get_lutmask().get_value(), mask);
            EXPECT_EQ(cell->get_input_term_by_type(DB_DATA_A)->get_source(), inputs[0]);
            EXPECT_EQ(cell->get_input_term_by_type(DB_DATA_B)->get_source(), inputs[1]);
            for (uint64_t seed : {1u, 2u}) {
                // Function is compared with the reference netlist under two seeds. This is limited
                // to the cascade-free run, because the other one has an extra LUT attached to the
                // cell. The mismatch text is read only when the check fails, and then a value is
                // present.
                const std::optional<SIM_MISMATCH> m = sim_compare(*c.reference, *c.netlist(), 1000, seed);
                EXPECT_FALSE(m.has_value()) << "seed " << seed << ": " << m->text;
            }
        }
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
}

// With synchronous load tied to VCC the register takes the synchronous data on every clock and
// ignores the LUT. Once the copy has taken the LUT's job, the cell's own LUT is free to pass that
// data as a plain wire, and the load inputs can be released.
TEST(RuveRegUnpackFlow, KesminRegisterThatAlwaysLoadsTakesTheDataThroughItsLut) {
    struct ROW {
        const char* what;
        bool a_term;          // the cell has a data-A term
        bool asynch_too;      // the load-data term is also the asynchronous data
        DB_INPUT_PORT_TYPE wire;
        uint64_t mask;
    };
    // Bit i of the mask is the output for input value i, with A as the lowest bit. 0xAAAA has the
    // odd bits set, so the output equals A; 0xCCCC has bits 2, 3, 6, 7 and so on set, so it equals
    // B. The third row uses the maximum port value to say that no wire is expected.
    const ROW rows[] = {{"wire on A", true, false, DB_DATA_A, 0xAAAA},
                        {"A absent, wire on B", false, false, DB_DATA_B, 0xCCCC},
                        {"load data also the asynchronous data", true, true, DB_MAX_INPUT_PORT_TYPE, 0}};
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.what);
        MSG_CAPTURE capture;
        ORDER_WORLD w(51);
        CDB_ATOM_NODE* clk = make_comb(w.nl(), 51, "l|clk");
        CDB_ATOM_NODE* src = make_comb(w.nl(), 51, "l|src");
        CDB_ATOM_NODE* load = make_comb(w.nl(), 51, "l|load");
        CDB_ATOM_NODE* cell = make_comb(w.nl(), 51, "l|cell");
        // Leaving A out gives a cell whose first available data term is B, which is where the wire
        // must then go.
        if (row.a_term) connect(src, DB_COMB_OUT, cell, DB_DATA_A);
        connect(src, DB_COMB_OUT, cell, DB_DATA_B);
        connect(cell, DB_COMB_OUT, make_comb(w.nl(), 51, "l|sink"), DB_DATA_A);
        connect(clk, DB_COMB_OUT, cell, DB_CLOCK);
        connect(cell, DB_REG_OUT, make_comb(w.nl(), 51, "l|reg_sink"), DB_DATA_A);
        CDB_ATOM_ITERM* sdata = connect(load, DB_COMB_OUT, cell, DB_SYNCH_DATA);
        // The inversion belongs to the signal's connection and has to move with it; the wire is
        // checked for it below, as losing it would load the complement.
        sdata->set_invert();
        if (row.asynch_too) sdata->set_usage_as(DB_ASYNCH_DATA);
        // A constant VCC on the load input is what makes the register load always; the term is
        // created here only to carry that constant.
        cell->add_input_term(DB_SYNCH_LOAD)->disconnect_from_source(CDB_NET_ITERM::CONNECT_VCC);
        // Both mode bits are set beforehand so that the test can see the unpacking clear them and
        // set the data mode on input C instead.
        cell->set_bit(CDB_ATOM_BIT_DATAC_IS_CIN);
        cell->set_bit(CDB_ATOM_BIT_QFBK);
        w.start(false);
        // Confirms the setup: if the LUT fed the register, the cell would have to keep its
        // function, as in the test before.
        ASSERT_FALSE(w.api->m_fsyn_net_util->is_lutout_feeding_regout(cell));
        RUVE_REG_UNPACK unpack(w.api, nullptr);
        RUVE_UNPACK record;
        record.node = cell;
        // Only the LUT location is given; the register coordinates keep their initial values.
        record.comb_x = 1, record.comb_y = 1;
        EXPECT_TRUE(unpack.unpack_kesmin_node(record));
        EXPECT_TRUE(cell->test_bit(CDB_ATOM_BIT_DATAC_IS_DATA));
        EXPECT_FALSE(cell->test_bit(CDB_ATOM_BIT_DATAC_IS_CIN));
        EXPECT_FALSE(cell->test_bit(CDB_ATOM_BIT_QFBK));
        // When the same term also serves as asynchronous data it cannot be moved into the LUT, so
        // the load inputs stay connected and the mask is emptied.
        if (row.wire == DB_MAX_INPUT_PORT_TYPE) {
            // The load path as it was; the LUT stripped.
            EXPECT_EQ(sdata->get_source(), load->get_output_term_by_type(DB_COMB_OUT));
            EXPECT_TRUE(cell->get_input_term_by_type(DB_SYNCH_LOAD)->is_vcc());
            EXPECT_EQ(cell->get_lutmask().get_value() & 0xFFFF, 0u);
        } else {
            CDB_ATOM_ITERM* wire = cell->get_input_term_by_type(row.wire);
            ASSERT_NE(wire, nullptr);
            EXPECT_EQ(wire->get_source(), load->get_output_term_by_type(DB_COMB_OUT));
            EXPECT_TRUE(wire->is_inverted());
            EXPECT_EQ(cell->get_lutmask().get_value() & 0xFFFF, row.mask);
            EXPECT_FALSE(RUVE_NET_UTIL::is_connected(cell, DB_SYNCH_DATA));
            EXPECT_FALSE(RUVE_NET_UTIL::is_connected(cell, DB_SYNCH_LOAD));
        }
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
}

TEST(RuveRegUnpackFlow, BelvickPassDorrelPassAndRefusedCopies) {
    // Belvick style: both registers behind the critical signal are
    // candidates; the first keeps its LAB and loses its slot, the limit
    // (5 logic cells) stops the second.
    {
        MSG_CAPTURE capture;
        BLV_WORLD w(true);
        // Lowering d -> other makes both registers candidates: other through its own input 18, and
        // r because another sink of its input signal is critical.
        w.set(w.into_other, 100, 0.1);
        w.place(w.other, 3, 4);
        // Two candidates are reported, but five logic cells allow 5 / 20 = 0, plus one, so a
        // single unpacking. The places checked below show that r was the one released.
        EXPECT_EQ(w.unpack->do_iter(), 2);
        RUVE_LOC kept;
        ASSERT_TRUE(w.api->get_fsyn_chip_map()->get_node_location(w.other->get_id(), &kept));
        EXPECT_EQ(kept.sub_loc, 0);
        RUVE_LOC now;
        ASSERT_TRUE(w.api->get_fsyn_chip_map()->get_node_location(w.r->get_id(), &now));
        EXPECT_EQ(std::vector<int>({now.x_loc, now.y_loc, now.sub_loc, now.saved_info_index}),
                  std::vector<int>({3, 4, -1, -1}));
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
    // Dorrel: each logic cell and the pass report the family; nothing changes.
    {
        MSG_CAPTURE capture;
        ORDER_WORLD w(27);
        for (int i = 0; i < 12; ++i) make_comb(w.nl(), 27, "z|" + std::to_string(i));
        w.start(false);
        const std::string before = text_of(*w.nl());
        RUVE_REG_UNPACK unpack(w.api, nullptr);
        EXPECT_EQ(unpack.run_single_iteration(), 0);
        // Twelve cells report once each and the pass once more, which makes 13.
        EXPECT_EQ(capture.internal_error_count("Unsupported family"), 13);
        EXPECT_TRUE(text_of(*w.nl()) == before);
    }
    // A kesmin candidate whose copy the host refuses is skipped untouched;
    // the local-optimisation entry then records nothing.
    {
        MSG_CAPTURE capture;
        KSM_CHAIN w(19, {3});
        // The refusal is keyed by atom id and stays in force until the set is cleared further
        // down.
        w.engine->env->m_refused_duplicates.insert(w.nodes[3]->get_id());
        RUVE_REG_UNPACK unpack(w.api, nullptr);
        int ni = -1, hci = -1;
        unpack.start_pass(0, ni, hci);
        const std::string before = text_of(*w.nl());
        // The refused cell still counts as found, so the result is 1 although the netlist text
        // stays the same. A non-zero return does not mean that anything was unpacked.
        EXPECT_EQ(unpack.run_single_iteration(), 1);
        EXPECT_TRUE(text_of(*w.nl()) == before);
        CDB_ATOM_ITERM* iterm = w.nodes[3]->get_input_term_by_type(DB_DATA_A);
        RUVE_BASE_OPTIMIZATION_INFO* info = unpack.evaluate_local_optimization(iterm);
        // Evaluation does not ask whether the copy will be allowed; a refusal shows only when the
        // optimisation is performed. The same info is used for all three attempts and cleaned up
        // once at the end.
        ASSERT_NE(info, nullptr);
        std::set<int> touched;
        TRACE_CAPTURE trace;
        EXPECT_EQ(unpack.perform_local_optimization(iterm, info, &touched), 0);
        EXPECT_TRUE(touched.empty());
        EXPECT_TRUE(text_of(*w.nl()) == before);
        // Allowed, it unpacks and records the cell; a second time the id is taken.
        w.engine->env->m_refused_duplicates.clear();
        EXPECT_EQ(unpack.perform_local_optimization(iterm, info, &touched), 1);
        EXPECT_EQ(touched, std::set<int>{w.nodes[3]->get_id()});
        EXPECT_EQ(unpack.perform_local_optimization(iterm, info, &touched), 0);
        // The first, refused attempt leaves only the opening line, the second adds the line for
        // success, and the third stops at the touched id and logs the warning alone.
        EXPECT_EQ(trace.lines_starting_with("RUVE_REG_UNPACK"),
                  (std::vector<std::string>{"RUVE_REG_UNPACK: will perform requested optimization",
                                            "RUVE_REG_UNPACK: will perform requested optimization",
                                            "RUVE_REG_UNPACK: done unpack!",
                                            "RUVE_REG_UNPACK: Warning - could not perform requested optimization; "
                                            "touched_id violation"}));
        unpack.cleanup_local_optimization(info);
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
}

// Belvick style on a placed netlist: the register keeps its LAB without a
// slot, and the host's placement step then puts it on another register slot
// of that LAB than the one paired with its LUT.
TEST(RuveRegUnpackFlow, BelvickRegisterLeavesTheSlotPairedWithItsLut) {
    // Follows one register through three states: placed, released in the chip map, and placed
    // again by the host. The LAB must be the same throughout and only the slot may change.
    physopt_test::SCOPED_TEMP_CWD cwd(true);
    MSG_CAPTURE capture;
    ruve_algorithm_test::PLACED placed(6);
    ASSERT_TRUE(placed.ok());
    ASSERT_TRUE(placed.env->is_host_placement_armed());
    CDB_ATOM_NODE* reg = nullptr;
    for (CDB_ATOM_NODE* node : *placed.compile->get_netlist())
        if (node->is_ff()) reg = node;
    ASSERT_NE(reg, nullptr);
    // Reads the place from the atom's own location index through the device, independently of the
    // chip map, so that the two can be compared at the end. It uses EXPECT because a lambda
    // returning a value cannot contain ASSERT macros.
    auto host = [](const CDB_ATOM_NODE* atom) {
        DEV_LOCATION loc;
        EXPECT_TRUE(DMGR_UTILITY::get_current_device()->get_die_info()->get_location_of_gid(
            static_cast<DEV_GID>(atom->get_location_index()), &loc));
        return std::vector<int>({int(loc[DEV_LOCATION_X]), int(loc[DEV_LOCATION_Y]), int(loc[DEV_LOCATION_SUB_LOC])});
    };
    // Must be read before the unpacking and the placement step, as it is the state both are
    // measured against.
    const std::vector<int> before = host(reg);
    RUVE_CHIP_MAP* map = placed.api->get_fsyn_chip_map();
    RUVE_LOC lab;
    ASSERT_TRUE(map->get_node_location(reg->get_id(), &lab));
    RUVE_REG_UNPACK unpack(placed.api, nullptr);
    RUVE_UNPACK record;
    record.node = reg;
    record.reg_x = record.comb_x = lab.x_loc;
    record.reg_y = record.comb_y = lab.y_loc;
    unpack.unpack_belvick_node(record);
    // At this point only the chip map has been checked for the lost slot; the placement step that
    // follows picks the new one.
    RUVE_LOC released;
    ASSERT_TRUE(map->get_node_location(reg->get_id(), &released));
    EXPECT_EQ(std::vector<int>({released.x_loc, released.y_loc, released.sub_loc, released.saved_info_index}),
              std::vector<int>({lab.x_loc, lab.y_loc, -1, -1}));
    placed.env->run_incremental_placement_step(false, false, 1.0f, false, false, false, false);
    const std::vector<int> after = host(reg);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    // A different slot is the point of the unpacking: back on its old one, the register would be
    // paired with its LUT again.
    EXPECT_NE(after[2], before[2]);
    RUVE_LOC placed_at;
    ASSERT_TRUE(map->get_node_location(reg->get_id(), &placed_at));
    // The chip map has to follow the host's choice, replacing the -1 left by the unpacking with
    // the slot actually used.
    EXPECT_EQ(placed_at.sub_loc, after[2]);
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

}  // namespace
