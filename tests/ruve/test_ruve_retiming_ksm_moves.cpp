// Register moves on family 51 (kesmin cells: a 4-input LUT and a register in
// one atom) committed by the push engine: a register-only cell loading its
// data pin, a cell whose LUT reads its own register (qfbk), registers shared
// by two pushes or put into the free register of the driving cell, and a
// register unpacked into a cell of its own before a new one takes its place.
// Every case is one manual push checked against the netlist before it by
// simulation from power-up (1,000 cycles, seeds 1 and 2) and by the netlist
// check, and once more through the driver.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ruve/ruve_retiming_test_support.h"

using namespace ruve_test;
using namespace ruve_retiming_test;

namespace {

// A placed family-51 netlist with a kesmin retiming object.  Cells are found
// by the names they had before the moves (a cell that loses its register
// takes its LUT output's name).
struct KSM_MOVE_FIXTURE : FAMILY_FIXTURE<RUVE_RETIMING_KSM> {
    explicit KSM_MOVE_FIXTURE(const char* blif) : FAMILY_FIXTURE(51, blif) {
        if (!ok()) return;
        for (CDB_ATOM_NODE* node : *netlist)
            if (node->get_instance_name()) ids[node->get_instance_name()->get_leaf()] = node->get_id();
    }
    CDB_ATOM_NODE* cell(const std::string& leaf) const {
        auto it = ids.find(leaf);
        return it == ids.end() ? nullptr : f->api->get_atom_from_int_id(it->second);
    }
    CDB_ATOM_ITERM* input(const std::string& leaf, DB_INPUT_PORT_TYPE port) const {
        CDB_ATOM_NODE* node = cell(leaf);
        return node ? node->get_input_term_by_type(port, 0) : nullptr;
    }
    CDB_ATOM_OTERM* output(const std::string& leaf, DB_OUTPUT_PORT_TYPE port) const {
        CDB_ATOM_NODE* node = cell(leaf);
        return node ? node->get_output_term_by_type(port, 0) : nullptr;
    }
    void expect_equivalent(const std::string& what) const {
        FAMILY_FIXTURE::expect_equivalent(what);
        EXPECT_TRUE(f->api->check_atom_netlist()) << what;
    }
    // One committed push as the manual entry does it, inside an iteration
    // (orphan registers deleted at its end).
    bool push(const std::string& leaf, bool backwards) {
        CDB_ATOM_NODE* node = cell(leaf);
        if (!node) return false;
        rtm->init_iteration();
        const bool done = backwards ? rtm->single_backward_push(node->get_id()) : rtm->single_forward_push(node->get_id());
        rtm->fini_iteration();
        return done;
    }
    // The cell driving `leaf`'s input `port`.
    CDB_ATOM_NODE* driver(const std::string& leaf, DB_INPUT_PORT_TYPE port) const {
        CDB_ATOM_ITERM* iterm = input(leaf, port);
        return iterm && iterm->get_source() ? iterm->get_source()->get_my_node() : nullptr;
    }
    // `leaf`'s input `port` reads `oterm`.
    bool reads(const std::string& leaf, DB_INPUT_PORT_TYPE port, CDB_ATOM_OTERM* oterm) const {
        CDB_ATOM_ITERM* iterm = input(leaf, port);
        return oterm && iterm && iterm->get_source() == oterm;
    }

    std::map<std::string, int> ids;
};

std::string ksm_move_first_error(const MSG_CAPTURE& capture) {
    return capture.internal_errors().empty() ? std::string() : capture.internal_errors().front().condition;
}

// A check's failure with its reason.
bool fail(std::string* why, const char* text) {
    *why = text;
    return false;
}

bool has_fanout(const CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port) {
    const CDB_ATOM_OTERM* oterm = node ? node->get_output_term_by_type(port, 0) : nullptr;
    return oterm && oterm->has_fanout();
}

// ---------------------------------------------------------------------------
// Scenes: a netlist, the edits that put the cells in shape, the push and
// what it must leave behind
// ---------------------------------------------------------------------------

// ra holds a AND b; r5 is a register-only cell loading the pin e (load tied
// to VCC).  w~comb = ra AND NOT r5 drives the output w; the cell q holds
// NOT ra AND r5 in its register (no LUT output), read by y~comb.
const char* const FORWARD_BLIF =
    ".model fwd\n.inputs a b e clk\n.outputs w y\n"
    ".names a b ga\n11 1\n.latch ga ra re clk 0\n.latch e r5 re clk 0\n"
    ".names ra r5 w\n10 1\n"
    ".names ra r5 n\n01 1\n.latch n q re clk 0\n.names q b y\n11 1\n.end\n";

// The register-only cell as the hardware wires it: its data pin is also the
// LUT's C input.  Without that the register counts as complex.
void r5_on_the_c_pin(KSM_MOVE_FIXTURE& x) { x.in("r5", DB_SYNCH_DATA)->set_usage_as(DB_DATA_C); }

// The LUT k = ra AND rb AND gs holds the register k; yr holds k's LUT in
// its register behind a wire LUT; z~comb reads k's register.
const char* const QFBK_BLIF =
    ".model qf\n.inputs a b s d e clk\n.outputs y z\n"
    ".names a e ga\n10 1\n01 1\n.names b d gb\n10 1\n01 1\n.names s d gs\n10 1\n01 1\n"
    ".latch ga ra re clk 0\n.latch gb rb re clk 0\n"
    ".names ra rb gs n\n111 1\n.latch n k re clk 0\n"
    ".names n yb\n1 1\n.latch yb yr re clk 0\n"
    ".names yr e y\n10 1\n01 1\n.names k e z\n10 1\n01 1\n.end\n";

// k in qfbk mode: its register loads gs through the synchronous data pin
// (load tied to VCC) and its LUT reads the register in C's place: k =
// ra AND rb AND (gs one cycle late).  `outside` keeps z~comb on k's
// register; otherwise z~comb reads yr and nothing outside k reads k's
// register.
void make_k_qfbk(KSM_MOVE_FIXTURE& x, bool outside) {
    CDB_ATOM_NODE* k = x.atom("k");
    CDB_ATOM_ITERM* c = x.in("k", DB_DATA_C);
    CDB_ATOM_OTERM* gs = c->get_source();
    x.rtm->disconnect(c);
    k->set_bit(CDB_ATOM_BIT_QFBK);
    k->add_input_term(DB_SYNCH_DATA)->insert_fanin(gs);
    k->add_input_term(DB_SYNCH_LOAD)->set_vcc();
    if (!outside) {
        CDB_ATOM_ITERM* reader = x.in("z~comb", DB_DATA_A);
        x.rtm->disconnect(reader);
        reader->insert_fanin(x.out("yr", DB_REG_OUT));
    }
}
void qfbk_alone(KSM_MOVE_FIXTURE& x) { make_k_qfbk(x, false); }
void qfbk_read_outside(KSM_MOVE_FIXTURE& x) { make_k_qfbk(x, true); }
// z~comb reads k's LUT as well as yr's register does: the LUT has a reader
// without a register, so the backward push is refused and the iteration
// splits k.
void qfbk_lut_read_twice(KSM_MOVE_FIXTURE& x) {
    make_k_qfbk(x, false);
    CDB_ATOM_ITERM* reader = x.in("z~comb", DB_DATA_A);
    x.rtm->disconnect(reader);
    reader->insert_fanin(x.out("k", DB_COMB_OUT));
}

// k in qfbk mode as above, its register read by z~comb too and loading
// the complement of gs (the data pin carries the inversion mark).
void qfbk_data_inverted(KSM_MOVE_FIXTURE& x) {
    make_k_qfbk(x, true);
    x.in("k", DB_SYNCH_DATA)->set_invert();
}

// k in qfbk mode as above, yr's wire LUT reading k's LUT through the
// inversion mark: yr holds the complement of k's LUT.
void qfbk_wire_input_inverted(KSM_MOVE_FIXTURE& x) {
    make_k_qfbk(x, false);
    x.in("yr", DB_DATA_A)->set_invert();
}

// x's LUT (a AND b) has a free register; r1 and r2 hold x AND NOT c and
// x AND c (or NAND, `r2_nand`).
const char* const SHARE_BLIF =
    ".model sh\n.inputs a b c clk\n.outputs y\n"
    ".names a b x\n11 1\n"
    ".names x c n1\n10 1\n.latch n1 r1 re clk 0\n"
    ".names x c n2\n11 1\n.latch n2 r2 re clk 0\n"
    ".names r1 r2 y\n1- 1\n-1 1\n.end\n";

// r2 = NAND(x, c): the registers it plans power up high.
void r2_nand(KSM_MOVE_FIXTURE& x) { x.set_mask("r2", 0x7777); }

enum KSM_DIRECTION { KSM_BACKWARD, KSM_FORWARD };

struct PUSH {
    const char* cell;
    KSM_DIRECTION direction;
    bool moves;  // false: refused (the iteration may still split the cell)
};

struct KSM_MOVE_CASE {
    const char* what;
    const char* blif;
    void (*setup)(KSM_MOVE_FIXTURE&);
    std::vector<PUSH> pushes;  // in order
    // What the moves left behind (false with a message when not).
    bool (*check)(const KSM_MOVE_FIXTURE&, std::string*);
};

// ---- Checks ----

// w~comb holds the register now, read by the pin; r5 is left unread and
// w~comb reads e directly.
bool register_only_moved(const KSM_MOVE_FIXTURE& x, std::string* why) {
    CDB_ATOM_NODE* w = x.cell("w~comb");
    if (!has_fanout(w, DB_REG_OUT)) return fail(why, "w~comb holds no register");
    if (has_fanout(w, DB_COMB_OUT)) return fail(why, "w~comb's LUT is still read");
    if (!x.reads("w~comb", DB_DATA_B, x.output("e", DB_PIN_OUT))) return fail(why, "w~comb does not read e");
    if (x.reads("w~comb", DB_DATA_A, x.output("ra", DB_REG_OUT))) return fail(why, "w~comb still reads ra");
    return true;
}

// Refused: w~comb still reads r5's register.
bool register_only_kept(const KSM_MOVE_FIXTURE& x, std::string* why) {
    if (!x.reads("w~comb", DB_DATA_B, x.output("r5", DB_REG_OUT))) return fail(why, "w~comb does not read r5");
    return true;
}

// q's LUT feeds a new register in q, behind which q's old register sits in
// a cell of its own (a buffer) that y~comb reads.
bool unpacked_then_inserted(const KSM_MOVE_FIXTURE& x, std::string* why) {
    CDB_ATOM_NODE* q = x.cell("q");
    CDB_ATOM_NODE* old = x.driver("y~comb", DB_DATA_A);
    if (!old || old == q) return fail(why, "y~comb reads no unpacked register");
    if (old->get_lutmask_value() != 0xAAAA) return fail(why, "the unpacked register's cell is no buffer");
    CDB_ATOM_ITERM* data = old->get_input_term_by_type(DB_DATA_A, 0);
    if (!data || data->get_source() != q->get_output_term_by_type(DB_REG_OUT, 0))
        return fail(why, "the unpacked register does not read q's new register");
    if (x.reads("q", DB_DATA_A, x.output("ra", DB_REG_OUT))) return fail(why, "q still reads ra");
    return true;
}

// The LUT reads gs directly (qfbk off) and its output is registered.
bool qfbk_forward_moved(const KSM_MOVE_FIXTURE& x, std::string* why) {
    CDB_ATOM_NODE* k = x.cell("k");
    if (k->test_bit(CDB_ATOM_BIT_QFBK)) return fail(why, "k is still in qfbk mode");
    if (!x.reads("k", DB_DATA_C, x.output("gs", DB_COMB_OUT))) return fail(why, "k's C does not read gs");
    CDB_ATOM_NODE* reg = x.driver("yr", DB_DATA_A);
    if (!reg || !has_fanout(reg, DB_REG_OUT) || x.reads("yr", DB_DATA_A, x.output("k", DB_COMB_OUT)))
        return fail(why, "yr does not read a register behind k");
    return true;
}

// k's inputs are registered and its own register is gone from the LUT.
bool qfbk_backward_moved(const KSM_MOVE_FIXTURE& x, std::string* why) {
    CDB_ATOM_NODE* k = x.cell("k");
    if (k->test_bit(CDB_ATOM_BIT_QFBK)) return fail(why, "k is still in qfbk mode");
    if (!x.reads("yr", DB_DATA_A, x.output("k", DB_COMB_OUT)) && x.driver("yr", DB_DATA_A) != k)
        return fail(why, "yr does not read k");
    for (DB_INPUT_PORT_TYPE p : {DB_DATA_A, DB_DATA_B, DB_DATA_C}) {
        CDB_ATOM_ITERM* iterm = x.input("k", p);
        if (!iterm || !iterm->get_source() || !iterm->get_source()->is_used_as(DB_REG_OUT))
            return fail(why, "an input of k reads no register");
    }
    return true;
}

// k's register is gone (k is out of qfbk mode).
bool k_register_gone(const KSM_MOVE_FIXTURE& x, std::string* why) {
    if (x.cell("k")->test_bit(CDB_ATOM_BIT_QFBK)) return fail(why, "k is still in qfbk mode");
    return true;
}

// ... and gs's inputs read registers.
bool data_pin_register_moved(const KSM_MOVE_FIXTURE& x, std::string* why) {
    for (DB_INPUT_PORT_TYPE p : {DB_DATA_A, DB_DATA_B}) {
        CDB_ATOM_ITERM* iterm = x.input("gs", p);
        if (!iterm || !iterm->get_source() || !iterm->get_source()->is_used_as(DB_REG_OUT))
            return fail(why, "an input of gs reads no register");
    }
    return k_register_gone(x, why);
}

// r1's A reads the register now in x's cell (its free register).
bool free_register_taken(const KSM_MOVE_FIXTURE& x, std::string* why) {
    if (!x.reads("r1", DB_DATA_A, x.output("x", DB_REG_OUT)))
        return fail(why, "r1 does not read x's register");
    return true;
}

// Both pushes read one register of x (its cell's) and one register of c.
bool shared_by_two_pushes(const KSM_MOVE_FIXTURE& x, std::string* why) {
    if (!x.reads("r1", DB_DATA_A, x.output("x", DB_REG_OUT)) ||
        !x.reads("r2", DB_DATA_A, x.output("x", DB_REG_OUT)))
        return fail(why, "r1 and r2 do not share x's register");
    CDB_ATOM_ITERM* b1 = x.input("r1", DB_DATA_B);
    CDB_ATOM_ITERM* b2 = x.input("r2", DB_DATA_B);
    if (!b1->get_source() || b1->get_source() != b2->get_source() || !b1->get_source()->is_used_as(DB_REG_OUT))
        return fail(why, "r1 and r2 do not share the register of c");
    return true;
}

// r2's registers power up high: neither of r1's is shared.
bool opposite_power_up_not_shared(const KSM_MOVE_FIXTURE& x, std::string* why) {
    CDB_ATOM_ITERM* a2 = x.input("r2", DB_DATA_A);
    CDB_ATOM_ITERM* b1 = x.input("r1", DB_DATA_B);
    CDB_ATOM_ITERM* b2 = x.input("r2", DB_DATA_B);
    if (!a2->get_source() || a2->get_source() == x.output("x", DB_REG_OUT))
        return fail(why, "r2 shares x's register");
    if (b1->get_source() == b2->get_source()) return fail(why, "r2 shares r1's register of c");
    return true;
}

const KSM_MOVE_CASE k_move_cases[] = {
    {"register-only cell forward", FORWARD_BLIF, r5_on_the_c_pin, {{"w~comb", KSM_FORWARD, true}}, register_only_moved},
    {"register-only cell off the C pin is complex", FORWARD_BLIF, nullptr, {{"w~comb", KSM_FORWARD, false}},
     register_only_kept},
    {"unpack then insert", FORWARD_BLIF, r5_on_the_c_pin, {{"q", KSM_FORWARD, true}}, unpacked_then_inserted},
    {"qfbk forward", QFBK_BLIF, qfbk_alone, {{"k", KSM_FORWARD, true}}, qfbk_forward_moved},
    {"qfbk forward, register read outside", QFBK_BLIF, qfbk_read_outside, {{"k", KSM_FORWARD, true}},
     qfbk_forward_moved},
    {"qfbk backward", QFBK_BLIF, qfbk_alone, {{"k", KSM_BACKWARD, true}}, qfbk_backward_moved},
    {"qfbk backward, register read outside", QFBK_BLIF, qfbk_read_outside, {{"k", KSM_BACKWARD, true}},
     qfbk_backward_moved},
    {"qfbk split, then backward", QFBK_BLIF, qfbk_lut_read_twice, {{"k", KSM_BACKWARD, false}, {"k", KSM_BACKWARD, true}},
     qfbk_backward_moved},
    {"qfbk data pin's driver backward", QFBK_BLIF, qfbk_read_outside, {{"gs", KSM_BACKWARD, true}},
     data_pin_register_moved},
    // The move plans gs's new registers for an output of 1 at power-up.
    {"qfbk data pin inverted, driver backward", QFBK_BLIF, qfbk_data_inverted, {{"gs", KSM_BACKWARD, true}},
     k_register_gone},
    {"qfbk backward, wire LUT input inverted", QFBK_BLIF, qfbk_wire_input_inverted, {{"k", KSM_BACKWARD, true}},
     k_register_gone},
    {"driving cell's free register", SHARE_BLIF, nullptr, {{"r1", KSM_BACKWARD, true}}, free_register_taken},
    {"registers shared by two pushes", SHARE_BLIF, nullptr, {{"r1", KSM_BACKWARD, true}, {"r2", KSM_BACKWARD, true}},
     shared_by_two_pushes},
    {"opposite power-up not shared", SHARE_BLIF, r2_nand, {{"r1", KSM_BACKWARD, true}, {"r2", KSM_BACKWARD, true}},
     opposite_power_up_not_shared},
};

// The case's scene before its pushes (a reference taken after the edits).
void set_up(KSM_MOVE_FIXTURE& x, const KSM_MOVE_CASE& c) {
    if (!c.setup) return;
    c.setup(x);
    ASSERT_TRUE(x.f->api->check_atom_netlist());
    x.snapshot();
}

// The case's pushes, one by one: each moves registers and keeps the circuit.
void push_case(const KSM_MOVE_CASE& c) {
    MSG_CAPTURE capture;
    KSM_MOVE_FIXTURE x(c.blif);
    ASSERT_TRUE(x.ok());
    ASSERT_NO_FATAL_FAILURE(set_up(x, c));
    for (const PUSH& p : c.pushes) {
        const std::string before = saved_text(*x.netlist);
        ASSERT_EQ(x.push(p.cell, p.direction == KSM_BACKWARD), p.moves) << p.cell;
        if (p.moves) {
            EXPECT_NE(saved_text(*x.netlist), before) << p.cell;
        }
        x.expect_equivalent(std::string("after pushing ") + p.cell);
    }
    std::string why;
    EXPECT_TRUE(c.check(x, &why)) << why;
    EXPECT_TRUE(capture.internal_errors().empty()) << ksm_move_first_error(capture);
}

// The case's scene through the driver (default parameters), analysed with
// unit delays at a period its paths miss.
void work_case(const KSM_MOVE_CASE& c) {
    MSG_CAPTURE capture;
    ruve_timing_test::UNIT_DELAY_ANALYSER delays(1000);
    KSM_MOVE_FIXTURE x(c.blif);
    ASSERT_TRUE(x.ok());
    ASSERT_NO_FATAL_FAILURE(set_up(x, c));
    const std::string before = saved_text(*x.netlist);
    EXPECT_EQ(x.rtm->work(), 1);
    EXPECT_GT(x.rtm->m_nodes_created, 0);
    EXPECT_NE(saved_text(*x.netlist), before);
    x.expect_equivalent("after work");
    EXPECT_TRUE(capture.internal_errors().empty()) << ksm_move_first_error(capture);
}

}  // namespace

TEST(RuveRetimingKsmMoves, OnePushKeepsTheCircuit) {
    for (const KSM_MOVE_CASE& c : k_move_cases) {
        SCOPED_TRACE(c.what);
        push_case(c);
    }
}

// The same scenes through the driver: registers move and the circuit behaves
// as before from power-up.
TEST(RuveRetimingKsmMoves, WorkKeepsTheCircuit) {
    for (const KSM_MOVE_CASE& c : k_move_cases) {
        SCOPED_TRACE(c.what);
        work_case(c);
    }
}
