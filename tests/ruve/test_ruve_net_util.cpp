// Net utilities: the cell-kind slots of the seven family classes, the
// connection queries and the canonical terminal keys.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_net_util_4lut.h"
#include "db/ruve/ruve_net_util_6lut.h"
#include "db/ruve/ruve_net_util_blv.h"
#include "db/ruve/ruve_net_util_dzl.h"
#include "db/ruve/ruve_net_util_ksm.h"
#include "db/ruve/ruve_net_util_szr.h"
#include "db/ruve/ruve_net_util_vexan_style.h"
#include "suite/cdb/cdb.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"
#include "suite/vtl/vtl.h"
#include "tests/ruve/ruve_test_support.h"

namespace {

using ruve_test::error_texts;

// The 6-input rules on their own: no family gets this class, so the test
// builds a leaf that adds nothing.
class NET_UTIL_6LUT_ONLY : public RUVE_NET_UTIL_6LUT {
public:
    // The four null pointers stand where the other classes of the table also get null, and 6 is
    // the value the other 6-input classes are built with.
    NET_UTIL_6LUT_ONLY() : RUVE_NET_UTIL_6LUT(nullptr, nullptr, nullptr, nullptr, 6) {}
    // Needed as an override for the leaf class; the tests here do not ask for a LUT mask.
    unsigned long long get_lutmask(CDB_ATOM_NODE*) const override { return 0; }
};

// The seven classes, in the column order of the tables below.
enum { C_4LUT, C_SZR, C_KSM, C_6LUT, C_DZL, C_BLV, C_VEXAN, C_COUNT };
// Indexed by the enum above and used to name the class in failure messages, so it must keep the
// enum's order. A forgotten name would be a null pointer, which the string building in the slot
// test cannot take.
const char* const CLASS_NAMES[C_COUNT] = {"4LUT", "SZR", "KSM", "6LUT", "DZL", "BLV", "VEXAN_STYLE"};

// One object of each class, built without collaborators because the queries tested here do not
// need them. `all` holds the addresses of the members beside it, so a copy of this struct would
// still point into the original.
struct NET_UTILS {
    RUVE_NET_UTIL_4LUT poma{nullptr, nullptr, nullptr, nullptr, 4};
    RUVE_NET_UTIL_SZR sorrin{nullptr, nullptr, nullptr, nullptr, 4};
    RUVE_NET_UTIL_KSM kesmin{nullptr, nullptr, nullptr, nullptr, 4};
    NET_UTIL_6LUT_ONLY six;
    RUVE_NET_UTIL_DZL dorrel{nullptr, nullptr, nullptr, nullptr, 6};
    RUVE_NET_UTIL_BLV belvick{nullptr, nullptr, nullptr, nullptr, 6};
    RUVE_NET_UTIL_VEXAN_STYLE vexan{nullptr, nullptr, nullptr, nullptr, 6};
    // Must follow the enum order, because the answer and error columns of the slot table are
    // matched to it by index.
    const RUVE_NET_UTIL* all[C_COUNT] = {&poma, &sorrin, &kesmin, &six, &dorrel, &belvick, &vexan};
};

// Owner of the atoms a test builds; the builders below hand out plain pointers that are good only
// while it exists.
typedef ruve_test::DETACHED_ATOMS ATOMS;

// ---------------------------------------------------------------------------
// Cell-kind slots
// ---------------------------------------------------------------------------

typedef CDB_ATOM_NODE* (*BUILD_ATOM)(ATOMS&);

// Serves the rows that ask about a null node.
CDB_ATOM_NODE* no_atom(ATOMS&) { return nullptr; }
// The carry output is given something to drive. A carry term without fanout would not count as in
// use.
CDB_ATOM_NODE* poma_comb_carry_out(ATOMS& a) {
    CDB_ATOM_NODE* n = a.make("CDB_ATOM_POMA_LCELL_COMB");
    a.drive_something(n, DB_CARRY_OUT);
    return n;
}
// Has no terms added, so it is the counterpart to the carry-chain row and the plain LUT for slots
// 12 and 15.
CDB_ATOM_NODE* poma_comb_alone(ATOMS& a) { return a.make("CDB_ATOM_POMA_LCELL_COMB"); }
// A register that answers is_ff() but not is_lcell_ff(), its output in use.
CDB_ATOM_NODE* poma_ff(ATOMS& a) {
    CDB_ATOM_NODE* n = a.make("CDB_ATOM_POMA_FF");
    a.drive_something(n, DB_REG_OUT);
    return n;
}
// Answers both is_ff() and is_lcell_ff().
CDB_ATOM_NODE* dorrel_ff(ATOMS& a) { return a.make("CDB_ATOM_DORREL_LCELL_FF"); }
// DB_DATA_G tied to a constant is enough to put a 6-input cell into extended mode; no driving atom
// is needed.
CDB_ATOM_NODE* dorrel_comb_data_g(ATOMS& a) {
    CDB_ATOM_NODE* n = a.make("CDB_ATOM_DORREL_LCELL_COMB");
    a.tie(n, DB_DATA_G);
    return n;
}
// Tying only the share input must be enough to make the cell part of a chain, without any carry
// term.
CDB_ATOM_NODE* dorrel_comb_share_in(ATOMS& a) {
    CDB_ATOM_NODE* n = a.make("CDB_ATOM_DORREL_LCELL_COMB");
    a.tie(n, DB_SHARE_IN);
    return n;
}
// The matching case on the output side: a share output in use, and no share input.
CDB_ATOM_NODE* dorrel_comb_share_out(ATOMS& a) {
    CDB_ATOM_NODE* n = a.make("CDB_ATOM_DORREL_LCELL_COMB");
    a.drive_something(n, DB_SHARE_OUT);
    return n;
}
CDB_ATOM_NODE* dorrel_hsadder(ATOMS& a) { return a.make("CDB_ATOM_DORREL_LCELL_HSADDER"); }
CDB_ATOM_NODE* pin(ATOMS& a) { return a.make("CDB_ATOM_PIN"); }
CDB_ATOM_NODE* kesmin_alone(ATOMS& a) { return a.make("CDB_ATOM_KSM_LCELL"); }
CDB_ATOM_NODE* kesmin_reg_out(ATOMS& a) {
    CDB_ATOM_NODE* n = a.make("CDB_ATOM_KSM_LCELL");
    a.drive_something(n, DB_REG_OUT);
    return n;
}
// Register fed back into the LUT; the register output itself drives nothing.
CDB_ATOM_NODE* kesmin_qfbk(ATOMS& a) {
    CDB_ATOM_NODE* n = a.make("CDB_ATOM_KSM_LCELL");
    // The register output exists but has no fanout, so only the mode bit set next can make slots 6
    // and 15 answer true.
    n->add_output_term(DB_REG_OUT);
    n->set_bit(CDB_ATOM_BIT_QFBK);
    return n;
}
// Only the kesmin class looks at this output; for the other classes the cell is of the wrong kind
// and raises their check.
CDB_ATOM_NODE* kesmin_cout1(ATOMS& a) {
    CDB_ATOM_NODE* n = a.make("CDB_ATOM_KSM_LCELL");
    a.drive_something(n, DB_COUT1);
    return n;
}

// The numbers belong to the names only. The values run from 0, so a failure message that says slot
// case 2 means S9_LCELL.
enum SLOT { S3_CARRY_CHAIN, S6_QFBK, S9_LCELL, S11_FF, S12_LUT, S13_EXTENDED, S15_REGISTER_PRESENT };

// Turns a slot of the table into a call, through the base class, so that the override of the class
// under test answers.
bool ask(const RUVE_NET_UTIL& u, SLOT slot, const CDB_ATOM_NODE* node) {
    switch (slot) {
        case S3_CARRY_CHAIN: return u.is_lcell_part_of_a_carry_chain(node);
        case S6_QFBK: return u.is_in_qfbk_mode(node);
        case S9_LCELL: return u.is_lcell(node);
        case S11_FF: return u.is_ff(node);
        case S12_LUT: return u.is_lut(node);
        case S13_EXTENDED: return u.is_in_extended_mode(node);
        case S15_REGISTER_PRESENT: return u.is_register_present(node);
    }
    // Reached only with a value outside the enum.
    return false;
}

// Internal-error texts of the table.
const char* const COMB = "lcell_atom->is_lcell_comb()";
// The 6-input classes also accept a high-speed adder in a carry chain, so their condition is wider
// than COMB. These texts are compared whole, blanks included.
const char* const COMB_OR_ADDER = "lcell_atom->is_lcell_comb() || lcell_atom->is_lcell_hsadder()";
const char* const LCELL = "lcell_atom->is_lcell()";
const char* const NOT_SUPPORTED = "Function not supported by this family";
const char* const EXT_COMB = "node->is_lcell_comb()";
// One condition covers both a null node and an atom that is no logic cell, which is why the "pin"
// and "no atom" rows expect the same text from this class.
const char* const KSM_PRESENT = "node && is_lcell( node )";

// One row asks one question of all seven classes about the same kind of atom.
struct SLOT_CASE {
    const char* what;
    BUILD_ATOM build;
    SLOT slot;
    int answer[C_COUNT];          // 4LUT SZR KSM 6LUT DZL BLV VEXAN_STYLE
    // Columns left out are null and mean that no error is expected: {COMB, COMB} speaks of the
    // first two classes only, and {} of none.
    const char* error[C_COUNT];   // the one internal error reported, or none
};

// The classes differ mainly in which register predicate they trust. For a register that answers
// is_ff() alone, slot 9 reads 1 0 1 1 0 0 1: SZR, DZL and BLV ask is_lcell_ff() and say no. A
// wrong kind of atom gives the answer 0 together with one internal error, so both columns have to
// be kept in step.
TEST(RuveNetUtil, CellSlotsPerFamily) {
    const SLOT_CASE cases[] = {
        // Slot 3: carry chains.
        {"4-LUT cell driving its carry out", poma_comb_carry_out, S3_CARRY_CHAIN, {1, 1, 1, 1, 1, 1, 1}, {}},
        {"4-LUT cell alone", poma_comb_alone, S3_CARRY_CHAIN, {0, 0, 0, 0, 0, 0, 0}, {}},
        {"6-LUT cell with its share input tied", dorrel_comb_share_in, S3_CARRY_CHAIN, {0, 0, 0, 1, 1, 1, 1}, {}},
        {"6-LUT cell driving its share output", dorrel_comb_share_out, S3_CARRY_CHAIN, {0, 0, 0, 1, 1, 1, 1}, {}},
        {"high-speed adder", dorrel_hsadder, S3_CARRY_CHAIN, {0, 0, 0, 1, 1, 1, 1}, {COMB, COMB}},
        {"kesmin cell driving carry output 44", kesmin_cout1, S3_CARRY_CHAIN, {0, 0, 1, 0, 0, 0, 0},
         {COMB, COMB, nullptr, COMB_OR_ADDER, COMB_OR_ADDER, COMB_OR_ADDER, COMB_OR_ADDER}},
        {"register", poma_ff, S3_CARRY_CHAIN, {0, 0, 0, 0, 0, 0, 0},
         {COMB, COMB, nullptr, COMB_OR_ADDER, COMB_OR_ADDER, COMB_OR_ADDER, COMB_OR_ADDER}},
        {"no atom", no_atom, S3_CARRY_CHAIN, {0, 0, 0, 0, 0, 0, 0},
         {"lcell_atom", "lcell_atom", "lcell_atom", "lcell_atom", "lcell_atom", "lcell_atom", "lcell_atom"}},
        {"kesmin cell without carries", kesmin_alone, S3_CARRY_CHAIN, {0, 0, 0, 0, 0, 0, 0},
         {COMB, COMB, nullptr, COMB_OR_ADDER, COMB_OR_ADDER, COMB_OR_ADDER, COMB_OR_ADDER}},
        // Slot 6: qfbk mode (the 4-input families raise).
        {"kesmin cell in qfbk mode", kesmin_qfbk, S6_QFBK, {0, 0, 1, 0, 0, 0, 0}, {NOT_SUPPORTED, NOT_SUPPORTED}},
        {"kesmin cell not in qfbk mode", kesmin_reg_out, S6_QFBK, {0, 0, 0, 0, 0, 0, 0},
         {NOT_SUPPORTED, NOT_SUPPORTED}},
        // Slot 9: logic cells.
        {"register known by is_ff only", poma_ff, S9_LCELL, {1, 0, 1, 1, 0, 0, 1}, {}},
        {"register known by is_ff and is_lcell_ff", dorrel_ff, S9_LCELL, {1, 1, 1, 1, 1, 1, 1}, {}},
        {"high-speed adder", dorrel_hsadder, S9_LCELL, {0, 0, 1, 1, 1, 1, 1}, {}},
        {"kesmin cell", kesmin_alone, S9_LCELL, {0, 0, 1, 0, 0, 0, 0}, {}},
        {"no atom", no_atom, S9_LCELL, {0, 0, 0, 0, 0, 0, 0}, {"node", "node", nullptr, "node", "node", "node", "node"}},
        // Slot 11: registers (13, 27, 6 by is_lcell_ff; 12, 39, 38, 43, 45, 46
        // by is_ff; never a kesmin cell).
        {"register known by is_ff only", poma_ff, S11_FF, {1, 0, 0, 1, 0, 0, 1}, {}},
        {"register known by is_ff and is_lcell_ff", dorrel_ff, S11_FF, {1, 1, 0, 1, 1, 1, 1}, {}},
        {"kesmin cell holding a register", kesmin_reg_out, S11_FF, {0, 0, 0, 0, 0, 0, 0}, {}},
        {"kesmin cell in qfbk mode", kesmin_qfbk, S11_FF, {0, 0, 0, 0, 0, 0, 0}, {}},
        // Slot 12: LUT cells.
        {"4-LUT cell", poma_comb_alone, S12_LUT, {1, 1, 1, 1, 1, 1, 1}, {}},
        {"kesmin cell", kesmin_alone, S12_LUT, {0, 0, 1, 0, 0, 0, 0}, {}},
        {"register", dorrel_ff, S12_LUT, {0, 0, 1, 0, 0, 0, 0}, {}},
        {"high-speed adder", dorrel_hsadder, S12_LUT, {0, 0, 1, 0, 0, 0, 0}, {}},
        // Slot 13: extended mode (DB_DATA_G), 6-input families only.
        {"6-LUT cell with DB_DATA_G tied", dorrel_comb_data_g, S13_EXTENDED, {0, 0, 0, 1, 1, 1, 1}, {}},
        {"6-LUT cell without DB_DATA_G", dorrel_comb_share_in, S13_EXTENDED, {0, 0, 0, 0, 0, 0, 0}, {}},
        {"high-speed adder", dorrel_hsadder, S13_EXTENDED, {0, 0, 0, 0, 0, 0, 0},
         {nullptr, nullptr, nullptr, EXT_COMB, EXT_COMB, EXT_COMB, EXT_COMB}},
        // Slot 15: register in use.  A kesmin cell is never is_ff, but holds a
        // register when its register output drives something or in qfbk mode.
        {"kesmin cell driving its register output", kesmin_reg_out, S15_REGISTER_PRESENT, {0, 0, 1, 0, 0, 0, 0}, {}},
        {"kesmin cell in qfbk mode", kesmin_qfbk, S15_REGISTER_PRESENT, {0, 0, 1, 0, 0, 0, 0}, {}},
        {"kesmin cell without a register", kesmin_alone, S15_REGISTER_PRESENT, {0, 0, 0, 0, 0, 0, 0}, {}},
        {"register known by is_ff only", poma_ff, S15_REGISTER_PRESENT, {1, 0, 1, 1, 0, 0, 1}, {}},
        {"register known by is_ff and is_lcell_ff", dorrel_ff, S15_REGISTER_PRESENT, {1, 1, 0, 1, 1, 1, 1}, {}},
        {"LUT cell", poma_comb_alone, S15_REGISTER_PRESENT, {0, 0, 0, 0, 0, 0, 0}, {}},
        {"pin", pin, S15_REGISTER_PRESENT, {0, 0, 0, 0, 0, 0, 0}, {nullptr, nullptr, KSM_PRESENT}},
        {"no atom", no_atom, S15_REGISTER_PRESENT, {0, 0, 0, 0, 0, 0, 0},
         {"node", "node", KSM_PRESENT, "node", "node", "node", "node"}},
    };
    NET_UTILS utils;
    for (const SLOT_CASE& c : cases) {
        for (int k = 0; k < C_COUNT; ++k) {
            // Fresh atoms for every class, so nothing one class does to a node can reach the next.
            ATOMS atoms;
            CDB_ATOM_NODE* node = c.build(atoms);
            // Set up after the atom is built, so that only errors raised by the query itself are
            // counted.
            MSG_CAPTURE capture;
            const bool answer = ask(*utils.all[k], c.slot, node);
            const std::string where = std::string(c.what) + " / slot case " + std::to_string(int(c.slot)) + " / " +
                                      CLASS_NAMES[k];
            EXPECT_EQ(answer, c.answer[k] != 0) << where;
            if (c.error[k]) {
                // Stops the test when the number is wrong, because the next line reads the first
                // entry and needs it to exist.
                ASSERT_EQ(capture.internal_errors().size(), 1u) << where;
                EXPECT_EQ(capture.internal_errors()[0].condition, c.error[k]) << where;
            } else {
                // The message reads entry 0 only when the check fails, and then the list is known
                // not to be empty.
                EXPECT_TRUE(capture.internal_errors().empty()) << where << ": " << capture.internal_errors()[0].condition;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Connection queries
// ---------------------------------------------------------------------------

TEST(RuveNetUtil, ConnectionQueries) {
    // Three states of an input are set up: driven by an atom, tied to a constant, and present but
    // open. An output is either used or has no fanout.
    ATOMS atoms;
    CDB_ATOM_NODE* cell = atoms.make("CDB_ATOM_DORREL_LCELL_COMB");
    CDB_ATOM_NODE* source = atoms.make("CDB_ATOM_DORREL_LCELL_COMB");
    CDB_ATOM_ITERM* driven = cell->add_input_term(DB_DATA_A);
    driven->insert_fanin(source->add_output_term(DB_COMB_OUT));
    // A constant counts as a connection just as a driving atom does.
    CDB_ATOM_ITERM* tied = atoms.tie(cell, DB_DATA_B);
    CDB_ATOM_ITERM* open = cell->add_input_term(DB_DATA_C);
    CDB_ATOM_OTERM* used = source->get_output_term_by_type(DB_COMB_OUT);
    CDB_ATOM_OTERM* unused = cell->add_output_term(DB_COMB_OUT);

    MSG_CAPTURE capture;
    NET_UTILS utils;
    // These queries do not depend on the family, so all seven classes must agree.
    for (int k = 0; k < C_COUNT; ++k) {
        const RUVE_NET_UTIL& u = *utils.all[k];
        SCOPED_TRACE(CLASS_NAMES[k]);
        EXPECT_TRUE(u.exists_and_connected(driven));
        EXPECT_TRUE(u.exists_and_connected(tied));
        EXPECT_FALSE(u.exists_and_connected(open));
        // The cast picks the input or the output overload; a bare nullptr would fit both. A
        // missing terminal is simply not connected and raises no error.
        EXPECT_FALSE(u.exists_and_connected(static_cast<const CDB_ATOM_ITERM*>(nullptr)));
        EXPECT_TRUE(u.exists_and_connected(used));
        EXPECT_FALSE(u.exists_and_connected(unused));
        EXPECT_FALSE(u.exists_and_connected(static_cast<const CDB_ATOM_OTERM*>(nullptr)));
    }
    EXPECT_TRUE(RUVE_NET_UTIL::is_connected(driven));
    EXPECT_TRUE(RUVE_NET_UTIL::is_connected(tied));
    EXPECT_FALSE(RUVE_NET_UTIL::is_connected(open));
    EXPECT_FALSE(RUVE_NET_UTIL::is_connected(static_cast<const CDB_ATOM_ITERM*>(nullptr)));
    EXPECT_TRUE(RUVE_NET_UTIL::is_connected(used));
    EXPECT_FALSE(RUVE_NET_UTIL::is_connected(unused));
    EXPECT_FALSE(RUVE_NET_UTIL::is_connected(static_cast<const CDB_ATOM_OTERM*>(nullptr)));
    // Node forms: the term of index 0 of the port.
    EXPECT_TRUE(RUVE_NET_UTIL::is_connected(cell, DB_DATA_A));
    EXPECT_TRUE(RUVE_NET_UTIL::is_connected(cell, DB_DATA_B));
    EXPECT_FALSE(RUVE_NET_UTIL::is_connected(cell, DB_DATA_C));
    // A port without a term and a port with an open term give the same answer, and neither is an
    // error, as the check at the end of this block shows.
    EXPECT_FALSE(RUVE_NET_UTIL::is_connected(cell, DB_DATA_D));  // no term
    EXPECT_TRUE(RUVE_NET_UTIL::is_connected(source, DB_COMB_OUT));
    EXPECT_FALSE(RUVE_NET_UTIL::is_connected(cell, DB_COMB_OUT));
    EXPECT_FALSE(RUVE_NET_UTIL::is_connected(cell, DB_SUM_OUT));  // no term
    EXPECT_TRUE(capture.internal_errors().empty());

    // The port ranges and the node are checked first.
    const std::string in_range = "node && port_type >= 0 && port_type < DB_MAX_INPUT_PORT_TYPE";
    const std::string out_range = "node && port_type >= 0 && port_type < DB_MAX_OUTPUT_PORT_TYPE";
    // The MAX value is one past the last port, so it must be refused like -1. With the null node
    // this makes three failing calls, and each reports the same combined condition.
    EXPECT_FALSE(RUVE_NET_UTIL::is_connected(cell, DB_MAX_INPUT_PORT_TYPE));
    EXPECT_FALSE(RUVE_NET_UTIL::is_connected(cell, static_cast<DB_INPUT_PORT_TYPE>(-1)));
    EXPECT_FALSE(RUVE_NET_UTIL::is_connected(static_cast<const CDB_ATOM_NODE*>(nullptr), DB_DATA_A));
    EXPECT_EQ(capture.internal_error_count(in_range), 3);
    EXPECT_FALSE(RUVE_NET_UTIL::is_connected(source, DB_MAX_OUTPUT_PORT_TYPE));
    EXPECT_FALSE(RUVE_NET_UTIL::is_connected(source, static_cast<DB_OUTPUT_PORT_TYPE>(-1)));
    EXPECT_FALSE(RUVE_NET_UTIL::is_connected(static_cast<const CDB_ATOM_NODE*>(nullptr), DB_COMB_OUT));
    EXPECT_EQ(capture.internal_error_count(out_range), 3);
    // Three input and three output calls, one report each: after a failed check the query returns
    // false without running into a second one.
    EXPECT_EQ(capture.internal_errors().size(), 6u);
    EXPECT_EQ(capture.internal_errors()[0].component, "RUVE");
}

// ---------------------------------------------------------------------------
// Base queries
// ---------------------------------------------------------------------------

TEST(RuveNetUtil, IntLog2CountsBitsUpTo128) {
    // The result is the number of bits needed to tell n values apart, with a minimum of 1. For 5
    // it is 3, since 4 < 5 <= 8; 64 still fits 6 bits while 65 needs 7. A value of 1 gives 1
    // rather than 0, and so does -7. The two rejected inputs return different values, -1 for 0 and
    // 0 for 129.
    const struct {
        int n;
        int bits;
        const char* error;
    } cases[] = {{1, 1, nullptr},  {2, 1, nullptr},  {3, 2, nullptr},  {4, 2, nullptr},   {5, 3, nullptr},
                 {16, 4, nullptr}, {17, 5, nullptr}, {64, 6, nullptr}, {65, 7, nullptr},  {128, 7, nullptr},
                 {-7, 1, nullptr}, {0, -1, "Can't compute log(0)"},
                 {129, 0, "Can't compute log() of a value greater than 128"}};
    for (const auto& c : cases) {
        MSG_CAPTURE capture;
        EXPECT_EQ(RUVE_NET_UTIL::int_log_2(c.n), c.bits) << c.n;
        if (c.error) {
            // Stops here if there is no report, because the next line reads the first one.
            ASSERT_EQ(capture.internal_errors().size(), 1u) << c.n;
            EXPECT_EQ(capture.internal_errors()[0].condition, c.error);
        } else {
            EXPECT_TRUE(capture.internal_errors().empty()) << c.n;
        }
    }
}

// In C++ a shift by 64 or more on a 64-bit value is undefined, so the function has to produce the
// 0 itself. The steps at 31, 32 and 63 show that the work is done in 64 bits and not in an int.
TEST(RuveNetUtil, LeftShiftBeyondThirtyOneBits) {
    MSG_CAPTURE capture;
    EXPECT_EQ(RUVE_NET_UTIL::left_shift(1, 0), 1ull);
    EXPECT_EQ(RUVE_NET_UTIL::left_shift(1, 31), 1ull << 31);
    EXPECT_EQ(RUVE_NET_UTIL::left_shift(1, 32), 1ull << 32);
    EXPECT_EQ(RUVE_NET_UTIL::left_shift(1, 63), 1ull << 63);
    EXPECT_EQ(RUVE_NET_UTIL::left_shift(1, 64), 0ull);
    EXPECT_EQ(RUVE_NET_UTIL::left_shift(~0ull, 200), 0ull);
    EXPECT_EQ(RUVE_NET_UTIL::left_shift(3, 40), 3ull << 40);
    // Checked before the negative shift, which is the one call here meant to raise an error;
    // shifting everything out is not one.
    EXPECT_TRUE(capture.internal_errors().empty());
    EXPECT_EQ(RUVE_NET_UTIL::left_shift(3, -1), 0ull);
    EXPECT_EQ(capture.internal_error_count("shift_num >= 0"), 1);
}

TEST(RuveNetUtil, RegisterModesAndOutputs) {
    ATOMS atoms;
    NET_UTILS utils;
    // References to the base class, so the calls go through the common interface as they would in
    // code that does not know the family.
    const RUVE_NET_UTIL& kesmin = utils.kesmin;
    const RUVE_NET_UTIL& dorrel = utils.dorrel;
    MSG_CAPTURE capture;

    // Register cascade and the synchronous load decide whether the LUT feeds
    // the register.
    CDB_ATOM_NODE* plain = atoms.make("CDB_ATOM_KSM_LCELL");
    // A cell without any terms is the default case: the LUT feeds the register, and nothing can
    // change that.
    EXPECT_FALSE(kesmin.is_in_register_cascade_mode(plain));
    EXPECT_TRUE(kesmin.is_lut_feeding_register(plain));
    EXPECT_TRUE(kesmin.is_lut_always_feeding_register(plain));
    CDB_ATOM_NODE* cascade = atoms.make("CDB_ATOM_KSM_LCELL");
    // With the cascade input in use the register takes its data from there, so both LUT questions
    // turn to no.
    atoms.tie(cascade, DB_REG_CASCADE_IN);
    EXPECT_TRUE(kesmin.is_in_register_cascade_mode(cascade));
    EXPECT_FALSE(kesmin.is_lut_feeding_register(cascade));
    EXPECT_FALSE(kesmin.is_lut_always_feeding_register(cascade));
    CDB_ATOM_NODE* lonely = atoms.make("CDB_ATOM_KSM_LCELL");
    // A synchronous load held high means the register loads its other data input at every clock,
    // so the LUT never reaches it.
    lonely->add_input_term(DB_SYNCH_LOAD)->set_logical_vcc();
    EXPECT_TRUE(kesmin.is_in_skip_lcell_mode(lonely));
    EXPECT_FALSE(kesmin.is_lut_feeding_register(lonely));
    EXPECT_FALSE(kesmin.is_lut_always_feeding_register(lonely));
    CDB_ATOM_NODE* sload_low = atoms.make("CDB_ATOM_KSM_LCELL");
    // Held low, the load cannot happen, so the cell behaves as if the term were not there.
    sload_low->add_input_term(DB_SYNCH_LOAD)->set_logical_gnd();
    EXPECT_FALSE(kesmin.is_in_skip_lcell_mode(sload_low));
    EXPECT_TRUE(kesmin.is_lut_always_feeding_register(sload_low));
    // A 6-input register is never a lonely one.
    CDB_ATOM_NODE* dorrel_ff = atoms.make("CDB_ATOM_DORREL_LCELL_FF");
    dorrel_ff->add_input_term(DB_SYNCH_LOAD)->set_logical_vcc();
    EXPECT_FALSE(dorrel.is_in_skip_lcell_mode(dorrel_ff));
    EXPECT_TRUE(dorrel.is_lut_feeding_register(dorrel_ff));
    // The two questions part here: with a synchronous load present the LUT may feed this register,
    // but not always.
    EXPECT_FALSE(dorrel.is_lut_always_feeding_register(dorrel_ff));
    EXPECT_TRUE(capture.internal_errors().empty());

    // Only comb and register outputs.
    CDB_ATOM_OTERM* combout = nullptr;
    CDB_ATOM_OTERM* regout = nullptr;
    // The register output is added before the combinational one, while the call takes them the
    // other way round; they must be told apart by port type and not by position.
    CDB_ATOM_OTERM* reg = plain->add_output_term(DB_REG_OUT);
    CDB_ATOM_OTERM* comb = plain->add_output_term(DB_COMB_OUT);
    EXPECT_TRUE(kesmin.lcell_only_has_combout_or_regout(plain, &combout, &regout));
    EXPECT_EQ(combout, comb);
    EXPECT_EQ(regout, reg);
    // Cleared so that the pointers found for `plain` cannot pass for results of the next calls.
    combout = regout = nullptr;
    cascade->add_output_term(DB_COUT0);
    // A carry output is neither of the two permitted kinds, so its mere presence gives false; it
    // drives nothing here.
    EXPECT_FALSE(kesmin.lcell_only_has_combout_or_regout(cascade, &combout, &regout));
    EXPECT_TRUE(kesmin.lcell_only_has_combout_or_regout(lonely, &combout, &regout));  // no outputs at all
    EXPECT_EQ(combout, nullptr);
    EXPECT_EQ(regout, nullptr);
    EXPECT_TRUE(capture.internal_errors().empty());
    // The node and the first result pointer are both null, and both are reported in this order, so
    // the checks go on after the first failure before the call returns false.
    EXPECT_FALSE(kesmin.lcell_only_has_combout_or_regout(nullptr, nullptr, &regout));
    EXPECT_EQ(error_texts(capture), (std::vector<std::string>{"node", "out_combout_oterm"}));
}

// One LUT is used for counting inputs and for asking about ports, and then a PLL is added for the
// clock question.
TEST(RuveNetUtil, LutInputsPortsAndPllDrivers) {
    ATOMS atoms;
    NET_UTILS utils;
    MSG_CAPTURE capture;
    CDB_ATOM_NODE* lut = atoms.make("CDB_ATOM_DORREL_LCELL_COMB");
    atoms.tie(lut, DB_DATA_A);
    lut->add_input_term(DB_DATA_B);  // open
    atoms.tie(lut, DB_DATA_E);
    atoms.tie(lut, DB_DATA_G);  // not a LUT input of the 6-input count
    // A and E count. B has a term but no connection, and G lies outside the counted range, so the
    // answer is 2 and not 3 or 4.
    EXPECT_EQ(utils.dorrel.number_of_lut_inputs(lut), 2);
    // The 4-input utilities count A to D only.
    EXPECT_EQ(utils.poma.number_of_lut_inputs(lut), 1);
    EXPECT_TRUE(utils.dorrel.is_in_port_type_connected(lut, DB_DATA_A));
    EXPECT_FALSE(utils.dorrel.is_in_port_type_connected(lut, DB_DATA_B));
    EXPECT_FALSE(utils.dorrel.is_in_port_type_connected(lut, DB_DATA_C));
    atoms.drive_something(lut, DB_SUM_OUT);
    // A term without fanout, to set an output that exists against the one in use and the missing
    // one.
    lut->add_output_term(DB_CARRY_OUT);
    EXPECT_TRUE(utils.dorrel.is_out_port_type_connected(lut, DB_SUM_OUT));
    EXPECT_FALSE(utils.dorrel.is_out_port_type_connected(lut, DB_CARRY_OUT));
    EXPECT_FALSE(utils.dorrel.is_out_port_type_connected(lut, DB_COMB_OUT));

    // Constants on the inputs have no driving atom to look at, so the answer is no and no error is
    // raised.
    EXPECT_FALSE(utils.dorrel.is_driven_by_pll(lut));
    CDB_ATOM_NODE* pll = atoms.make("CDB_ATOM_PLL");
    ASSERT_NE(pll, nullptr);
    CDB_ATOM_OTERM* clock = pll->add_output_term(DB_CLKBUF_OUT);
    ASSERT_NE(clock, nullptr);
    CDB_ATOM_NODE* ff = atoms.make("CDB_ATOM_DORREL_LCELL_FF");
    // The clock pin is fed straight from the PLL output, with nothing in between.
    ff->add_input_term(DB_CLOCK)->insert_fanin(clock);
    EXPECT_TRUE(utils.dorrel.is_driven_by_pll(ff));
    // Nothing is compared after this call; the check below only asks that it raises no internal
    // error without a timing source.
    utils.dorrel.update_slack_stat(ff->get_input_term_by_type(DB_CLOCK));
    EXPECT_TRUE(capture.internal_errors().empty());
}

// ---------------------------------------------------------------------------
// Canonical terminal keys
// ---------------------------------------------------------------------------

TEST(RuveNetUtil, CanonicalKeysOrderDescending) {
    // The keys order maps by value instead of by address, so a walk over such a map comes out the
    // same from run to run.
    MSG_CAPTURE capture;
    ATOMS atoms;
    // Same node and port, indexes 0 and 1 (unordered MAC outputs): index 1 first.
    CDB_ATOM_NODE* mac = atoms.make("CDB_ATOM_MAC_MULT");
    ASSERT_NE(mac, nullptr);
    const RUVE_CANONICAL_OTERM out0(mac->add_output_term(DB_DATA_OUT, 0));
    const RUVE_CANONICAL_OTERM out1(mac->add_output_term(DB_DATA_OUT, 1));
    // "Less" is turned round: the larger index comes first.
    EXPECT_TRUE(out1 < out0);
    EXPECT_FALSE(out0 < out1);
    // A key must not be less than itself, or std::map could not recognise equal keys.
    EXPECT_FALSE(out0 < out0);
    std::map<RUVE_CANONICAL_OTERM, int> outputs = {{out0, 0}, {out1, 1}};
    EXPECT_EQ(outputs.begin()->second, 1);

    // Terminals of nodes 5 and 9: node 9 first, then the larger port type.
    CDB_ATOM_NODE* five = atoms.make("CDB_ATOM_DORREL_LCELL_COMB");
    CDB_ATOM_NODE* nine = atoms.make("CDB_ATOM_DORREL_LCELL_COMB");
    // The ids are set before the keys are made, because a key copies the node id and would not see
    // a later change.
    five->assign_id(5);
    nine->assign_id(9);
    std::map<RUVE_CANONICAL_ITERM, std::string> inputs;
    // Each key is built in place from the terminal pointer.
    inputs.emplace(five->add_input_term(DB_DATA_A), "5 A");
    inputs.emplace(nine->add_input_term(DB_DATA_A), "9 A");
    inputs.emplace(nine->add_input_term(DB_DATA_B), "9 B");
    std::vector<std::string> order;
    for (const auto& entry : inputs) order.push_back(entry.second);
    // The node id decides first, so "9 A" stands ahead of "5 A"; within node 9 the port type
    // decides and B goes before A.
    EXPECT_EQ(order, (std::vector<std::string>{"9 B", "9 A", "5 A"}));

    // Fields compare as signed numbers: a negative node id sorts last.
    RUVE_CANONICAL_ITERM negative = inputs.begin()->first;
    // Read as unsigned, -4 would be a huge number and would sort first in this descending order.
    negative.m_node_id = -4;
    EXPECT_TRUE(inputs.begin()->first < negative);
    EXPECT_TRUE(capture.internal_errors().empty());

    // A key of a missing terminal reports it and holds -1.
    const RUVE_CANONICAL_ITERM none_in(nullptr);
    const RUVE_CANONICAL_OTERM none_out(nullptr);
    // Each constructor reports under its own name. The object can still be used afterwards, with
    // -1 in the fields checked here.
    EXPECT_EQ(capture.internal_error_count("iterm"), 1);
    EXPECT_EQ(capture.internal_error_count("oterm"), 1);
    EXPECT_EQ(none_in.m_node_id, -1);
    EXPECT_EQ(none_out.m_index, -1);
}

TEST(RuveNetUtil, CanonicalInputKeyHash) {
    ATOMS atoms;
    CDB_ATOM_NODE* mac = atoms.make("CDB_ATOM_MAC_MULT");
    ASSERT_NE(mac, nullptr);
    // Set before the key is built, so that the sum below is computed from 5.
    mac->assign_id(5);
    CDB_ATOM_ITERM* a2 = mac->add_input_term(DB_DATA_A, 2);
    ASSERT_NE(a2, nullptr);
    const RUVE_CANONICAL_ITERM key(a2);
    EXPECT_EQ(key.m_node_id, 5);
    EXPECT_EQ(key.m_usage, 11);
    EXPECT_EQ(key.m_index, 2);
    // 5 x 4095 + 2 + 11 x 41, before the table's bucket modulo.
    EXPECT_EQ(RUVE_CANONICAL_ITERM_VTL_OPS::hash(key), 20928u);
    // 32-bit wrapping arithmetic for large ids.
    RUVE_CANONICAL_ITERM big = key;
    big.m_node_id = 2000000;
    // The product is 8190000000, beyond 32 bits. The expected value is computed in 64 bits and
    // then cut to 3895033157, which the hash must reach by wrapping. The 451 is 11 x 41.
    EXPECT_EQ(RUVE_CANONICAL_ITERM_VTL_OPS::hash(big), static_cast<unsigned int>(2000000ull * 4095ull + 2 + 451));

    // The second key is a separate object made from the same terminal, so equality has to come
    // from the fields.
    EXPECT_TRUE(RUVE_CANONICAL_ITERM_VTL_OPS::equal(key, RUVE_CANONICAL_ITERM(a2)));
    RUVE_CANONICAL_ITERM other = key;
    // Differs from `key` in the index alone, so leaving that field out of the comparison would be
    // noticed.
    other.m_index = 3;
    EXPECT_FALSE(RUVE_CANONICAL_ITERM_VTL_OPS::equal(key, other));

    // In the suite's hash map: keys equal by value find each other.
    VTL_HASH_LITE<RUVE_CANONICAL_ITERM, int, RUVE_CANONICAL_ITERM_VTL_OPS> table;
    // The operations class supplies both the hash and the comparison. The two keys differ only in
    // the index and must stay separate entries.
    table.insert(key, 7);
    table.insert(other, 8);
    // lookup gives a pointer to the stored value, or null when the key is absent, so it is checked
    // before it is read.
    ASSERT_NE(table.lookup(RUVE_CANONICAL_ITERM(a2)), nullptr);
    EXPECT_EQ(*table.lookup(RUVE_CANONICAL_ITERM(a2)), 7);
    EXPECT_EQ(*table.lookup(other), 8);
}

}  // namespace

namespace {

// The family helpers the test compares.
struct USAGE_HELPERS : RUVE_NET_UTIL_4LUT {
    using RUVE_NET_UTIL::is_used_as_any;
    using RUVE_NET_UTIL::is_used_as_lut_data;
};

// The one-walk test of LUT data usages answers as the look for each port,
// for usage sets around the ends of the data port range.
TEST(RuveNetUtil, LutDataUsageAnswersAsTheLookForEachPort) {
    // The sets touch the ends of the ranges for each count: D is the last port for a count of 4, F
    // for 6 and G for 7. The others cover no usage at all, control ports alone, and data mixed
    // with control ports.
    const std::vector<std::vector<DB_INPUT_PORT_TYPE>> usage_sets = {
        {},
        {DB_DATA_A},
        {DB_DATA_D},
        {DB_DATA_E},
        {DB_DATA_F},
        {DB_DATA_G},
        {DB_CLOCK},
        {DB_CLOCK, DB_DATA_C},
        {DB_SYNCH_DATA, DB_DATA_F},
        {DB_CLOCK_ENABLE, DB_SYNCH_CLEAR, DB_SYNCH_LOAD},
    };
    // Must list the ports from A upwards without gaps, because only the first `count` entries are
    // looked at: a count of 4 means A to D.
    const DB_INPUT_PORT_TYPE data[7] = {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D, DB_DATA_E, DB_DATA_F, DB_DATA_G};
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_NODE* cell = ruve_test::make_comb(&netlist, 12, "cell");
    ASSERT_TRUE(cell);
    CDB_ATOM_ITERM* term = cell->get_input_term_by_type(DB_DATA_A);
    // The cell may or may not come with this terminal, so it is added only when it is missing.
    if (!term) term = cell->add_input_term(DB_DATA_A, 0);
    ASSERT_TRUE(term);
    for (const auto& usages : usage_sets) {
        // One terminal serves all sets, so the usages of the previous set must be wiped first. The
        // range reaches two ports past either end, to leave no neighbour set.
        for (int port = DB_DATA_A - 2; port <= DB_DATA_G + 2; ++port) term->clear_usage_as(DB_INPUT_PORT_TYPE(port));
        for (DB_INPUT_PORT_TYPE other : {DB_SYNCH_DATA, DB_CLOCK, DB_CLOCK_ENABLE, DB_SYNCH_CLEAR, DB_SYNCH_LOAD})
            term->clear_usage_as(other);
        for (DB_INPUT_PORT_TYPE usage : usages) term->set_usage_as(usage);
        // No fixed answers are listed; the two helpers only have to agree. For DB_DATA_E the port
        // list does not hold the usage at a count of 4, but does at 6 and 7.
        for (int count : {4, 6, 7})
            EXPECT_EQ(USAGE_HELPERS::is_used_as_lut_data(term, count), USAGE_HELPERS::is_used_as_any(term, data, count))
                << usages.size() << " usages, count " << count;
    }
}

}  // namespace
