// Net utilities: LUT masks and LUT evaluation per family (mask access, the
// virtual-multiplexer masks, every evaluator on small cells, the evaluators
// against the simulator's cell model) and the removal of unused LUT inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_net_util_4lut.h"
#include "db/ruve/ruve_net_util_blv.h"
#include "db/ruve/ruve_net_util_dzl.h"
#include "db/ruve/ruve_net_util_ksm.h"
#include "db/ruve/ruve_net_util_szr.h"
#include "db/ruve/ruve_net_util_vexan_style.h"
#include "db/ruve/ruve_version.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/cut/cut.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"
#include "suite/sim/sim.h"
#include "tests/ruve/ruve_bench_scenario.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/suite/sim/sim_test_util.h"
#include "tests/test_support.h"

namespace {

using ruve_test::error_texts;

// The net utility of a family code, as the family factory picks it, over no
// API (the evaluators and mask reads need none).
std::unique_ptr<RUVE_NET_UTIL> net_util_of(int family) {
    // Families without a case of their own, here 38, 43, 45 and 46, take the vexan style default.
    // An unknown code would therefore be tested with 6-input rules instead of being rejected. The
    // last argument is the LUT size, 4 or 6.
    switch (family) {
        case 12:
        case 39: return std::make_unique<RUVE_NET_UTIL_4LUT>(nullptr, nullptr, nullptr, nullptr, 4);
        case 13: return std::make_unique<RUVE_NET_UTIL_SZR>(nullptr, nullptr, nullptr, nullptr, 4);
        case 51: return std::make_unique<RUVE_NET_UTIL_KSM>(nullptr, nullptr, nullptr, nullptr, 4);
        case 27: return std::make_unique<RUVE_NET_UTIL_DZL>(nullptr, nullptr, nullptr, nullptr, 6);
        case 6: return std::make_unique<RUVE_NET_UTIL_BLV>(nullptr, nullptr, nullptr, nullptr, 6);
        default: return std::make_unique<RUVE_NET_UTIL_VEXAN_STYLE>(nullptr, nullptr, nullptr, nullptr, 6);
    }
}

// Detached cells (never in a netlist), freed at the end of the test.
class CELLS {
public:
    // Cells go in creation order, so a driver is deleted before the sinks that drive_something()
    // made for it. Node pointers handed out by comb() are valid only as long as this object lives.
    ~CELLS() {
        for (CDB_ATOM_NODE* node : m_atoms) mem_delete_wrapper(node);
    }
    CDB_ATOM_NODE* comb(int family) {
        CDB_ATOM_NODE* node = CDB_ATOM_NODE::create_node(family, CDB_ATOM_BASIC_COMB);
        node->setup();
        // The id is taken before the push, so ids run 1, 2, 3 and so on, and stay unique within
        // one CELLS object, sinks included.
        node->assign_id(static_cast<int>(m_atoms.size()) + 1);
        m_atoms.push_back(node);
        return node;
    }
    // Output `out` of node drives an input of a fresh sink cell.
    void drive_something(CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE out) {
        // The term is looked up first because a test may have added it already, unconnected.
        // Connecting that same term is how a test shows the change from "exists" to "drives
        // something".
        CDB_ATOM_OTERM* oterm = node->get_output_term_by_type(out);
        if (!oterm) oterm = node->add_output_term(out);
        // The sink is a family 27 cell whatever the family of the driver. It is there only to give
        // the output a fan-out, and nothing is ever evaluated on it.
        comb(27)->add_input_term(DB_DATA_A)->insert_fanin(oterm);
    }
    // Connects an input to constant 1 without needing a source cell. A tied DB_DATA_G or
    // DB_SHARE_IN is enough to put a 6-input cell into extended or shared arithmetic mode. The
    // value the evaluator uses still comes from the value vector, not from this tie.
    void tie(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port);
        if (!iterm) iterm = node->add_input_term(port);
        iterm->set_vcc();
    }

private:
    // Owns each cell made by comb(), including the sinks made by drive_something().
    std::vector<CDB_ATOM_NODE*> m_atoms;
};

// ---------------------------------------------------------------------------
// Evaluators on hand-made truth tables
// ---------------------------------------------------------------------------

enum OUTPUT { O_COMB, O_SUM, O_CARRY, O_SHARE };

// A mode is a way of wiring the cell, not a setting stored on it: the utilities work out the mode
// from the connected terms and the atom bits. build_cell() and build_sim_cell() both turn these
// values into wiring, so a new value needs a branch in each of them if both tables use it.
enum EVAL_MODE {
    M_COMB,            // DB_COMB_OUT drives something
    M_COMB_BIT,        // and the family's C-selection bit (29 for 4-LUT, 28 for kesmin) is set
    M_REG_ONLY,        // kesmin: only DB_REG_OUT drives something
    M_REG_ONLY_BIT,    // kesmin: as M_REG_ONLY with atom bit 28 set
    M_NOTHING,         // no output drives anything (the COMB_OUT term exists)
    M_EXTENDED,        // DB_COMB_OUT drives something, DB_DATA_G tied
    M_ARITH,           // DB_SUM_OUT and DB_CARRY_OUT drive something
    M_ARITH_SUM_ONLY,  // only DB_SUM_OUT drives something
    M_SHARED,          // as M_ARITH with DB_SHARE_IN tied
    M_SHARE_OUT,       // the share output drives something
    M_CARRY,           // 4-input carry: DB_CARRY_OUT drives something, carry mask set
};

// One row of the evaluator table: how to build the cell, which output to ask for and what the
// answer must be.
struct UTIL_EVAL_CASE {
    const char* what;
    int family;
    EVAL_MODE mode;
    unsigned long long mask;  // as stored on the atom (carry mask for M_CARRY)
    OUTPUT output;
    // Entries left out of a row are 0 by aggregate initialisation, so {} means all nine inputs at
    // 0 and {1, 0, 1, 0, 0, 1} sets A, C and F.
    int values[RUVE_NET_UTIL::LUT_VALUE_COUNT];  // A B C D E F G CIN SI
    // 0 or 1 for a computed value, -1 when the output asked for is not connected.
    int expected;
};

// Builds a detached cell whose terms, bits and mask put it in the mode of the row. The node
// belongs to `cells`, so the caller must not delete it.
CDB_ATOM_NODE* build_cell(CELLS& cells, const UTIL_EVAL_CASE& c) {
    CDB_ATOM_NODE* node = cells.comb(c.family);
    // The four families with 4-input LUTs take a 16-bit mask; the others take 64 bits.
    const int inputs = c.family == 12 || c.family == 13 || c.family == 39 || c.family == 51 ? 4 : 6;
    // 4-input cells keep the carry function in a mask of its own. The 6-input families have no
    // such mask: sum, carry and share all come from parts of the one 64-bit mask, so their
    // arithmetic modes take the other branch.
    if (c.mode == M_CARRY) {
        node->set_carry_lutmask(CDB_LUTMASK(4, c.mask), false);
    } else {
        node->set_lutmask(CDB_LUTMASK(inputs, c.mask), false);
    }
    switch (c.mode) {
        case M_COMB: cells.drive_something(node, DB_COMB_OUT); break;
        case M_COMB_BIT:
            cells.drive_something(node, DB_COMB_OUT);
            // The two bits work in opposite directions. Setting the kesmin bit puts the carry-in
            // in C's place, while setting the 4-LUT bit makes C an ordinary data input. M_COMB_BIT
            // therefore means "CIN is read" for family 51 and "C is read" for 12, 13 and 39.
            node->set_bit(c.family == 51 ? CDB_ATOM_BIT_DATAC_IS_CIN : CDB_ATOM_BIT_DATAC_IS_DATA);
            break;
        case M_REG_ONLY: cells.drive_something(node, DB_REG_OUT); break;
        case M_REG_ONLY_BIT:
            cells.drive_something(node, DB_REG_OUT);
            node->set_bit(CDB_ATOM_BIT_DATAC_IS_CIN);
            break;
        case M_NOTHING:
            // The term has to exist without any fan-out, so that the expected -1 comes from the
            // missing connection and not from a missing term.
            if (!node->get_output_term_by_type(DB_COMB_OUT)) node->add_output_term(DB_COMB_OUT);
            break;
        case M_EXTENDED:
            cells.drive_something(node, DB_COMB_OUT);
            cells.tie(node, DB_DATA_G);
            break;
        case M_ARITH:
            cells.drive_something(node, DB_SUM_OUT);
            cells.drive_something(node, DB_CARRY_OUT);
            break;
        case M_ARITH_SUM_ONLY: cells.drive_something(node, DB_SUM_OUT); break;
        case M_SHARED:
            cells.drive_something(node, DB_SUM_OUT);
            cells.drive_something(node, DB_CARRY_OUT);
            cells.tie(node, DB_SHARE_IN);
            break;
        case M_SHARE_OUT: cells.drive_something(node, DB_SHARE_OUT); break;
        case M_CARRY: cells.drive_something(node, DB_CARRY_OUT); break;
    }
    return node;
}

// Picks the evaluator that matches the output, so the hand-made table and the simulator comparison
// can both be driven by data.
int evaluate(RUVE_NET_UTIL& u, OUTPUT output, CDB_ATOM_NODE* node, int* values) {
    switch (output) {
        case O_COMB: return u.compute_combout_of_lut(node, values);
        case O_SUM: return u.compute_sumout_of_lut(node, values);
        case O_CARRY: return u.compute_carryout_of_lut(node, values);
        case O_SHARE: return u.compute_shareout_of_lut(node, values);
    }
    // Reached only for a value outside the enum. -2 is none of the legal answers 0, 1 and -1, so
    // it can match no expectation.
    return -2;
}

// Entry 0 of a mirrored 64-bit mask: index i is stored at bit 63 - i, which gives bit 63 for all
// inputs at 0.
const unsigned long long BIT63 = 1ull << 63;

// Mirroring works within the part of the mask that is read. A full mask puts index 37 at 63 - 37 =
// 26, and a 16-bit quarter or half puts index i at 15 - i from its base. For the mirrored
// arithmetic rows, mask 0x0000FFFF00008000 gives p = 1 and q = 1, so 1 + 0 + (1 - 1) = 1 and the
// sum is 1. Mask 0x8000 gives p = 1 and q = 0, so 1 + 0 + 1 = 2 and the carry is 1.
TEST(RuveNetUtilEval, EvaluatorsReadTheFamilyTruthTables) {
    // Many rows come in pairs that share a mask but set a different input, for example G and then
    // C in extended mode. One row of the pair hits the set bit and the other misses it, so an
    // evaluator that reads the wrong input fails at least one of them.
    const UTIL_EVAL_CASE cases[] = {
        // All nine inputs 0: dorrel reads bit 0, belvick and vexan style bit 63.
        {"dorrel, all 0, bit 0 set", 27, M_COMB, 1, O_COMB, {}, 1},
        {"dorrel, all 0, bit 63 set", 27, M_COMB, BIT63, O_COMB, {}, 0},
        {"belvick, all 0, bit 63 set", 6, M_COMB, BIT63, O_COMB, {}, 1},
        {"belvick, all 0, bit 0 set", 6, M_COMB, 1, O_COMB, {}, 0},
        {"vexan style 38, all 0, bit 63 set", 38, M_COMB, BIT63, O_COMB, {}, 1},
        {"vexan style 46, all 0, bit 0 set", 46, M_COMB, 1, O_COMB, {}, 0},
        // Normal mode index A + 2B + 4C + 8D + 16E + 32F = 37 for A, C, F.
        {"dorrel, index 37", 27, M_COMB, 1ull << 37, O_COMB, {1, 0, 1, 0, 0, 1}, 1},
        {"belvick, index 37 mirrored", 6, M_COMB, 1ull << 26, O_COMB, {1, 0, 1, 0, 0, 1}, 1},
        {"belvick, index 37 read unmirrored is wrong", 6, M_COMB, 1ull << 37, O_COMB, {1, 0, 1, 0, 0, 1}, 0},
        // Extended mode, E = 1 and F = 0: dorrel reads Q1 with G in C's place
        // (bit 16 + idx4(A=1, B=0, G=1, D=0) = 21); the 6-LUT rule Q2 with C
        // (bit 32 + 15 - idx4(A=1, B=0, C=1, D=0) = 42).
        {"dorrel extended, E 1 F 0, G read", 27, M_EXTENDED, 1ull << 21, O_COMB, {1, 0, 0, 0, 1, 0, 1}, 1},
        {"dorrel extended, E 1 F 0, C not read", 27, M_EXTENDED, 1ull << 21, O_COMB, {1, 0, 1, 0, 1, 0, 0}, 0},
        {"belvick extended, E 1 F 0, C read", 6, M_EXTENDED, 1ull << 42, O_COMB, {1, 0, 1, 0, 1, 0, 0}, 1},
        {"belvick extended, E 1 F 0, G not read", 6, M_EXTENDED, 1ull << 42, O_COMB, {1, 0, 0, 0, 1, 0, 1}, 0},
        {"vexan extended, E 1 F 1 reads Q0 with C", 43, M_EXTENDED, 1ull << (15 - 5), O_COMB, {1, 0, 1, 0, 1, 1, 0}, 1},
        {"vexan extended, E 0 F 0 reads Q3 with G", 45, M_EXTENDED, 1ull << (48 + 15 - 5), O_COMB,
         {1, 0, 0, 0, 0, 0, 1}, 1},
        {"dorrel extended, E 1 F 1 reads Q3 with G", 27, M_EXTENDED, 1ull << (48 + 5), O_COMB, {1, 0, 0, 0, 1, 1, 1},
         1},
        {"dorrel extended, E 0 F 1 reads Q2 with C", 27, M_EXTENDED, 1ull << (32 + 5), O_COMB, {1, 0, 1, 0, 0, 1, 0},
         1},
        // 4-LUT: bit 29 clear puts the carry-in in C's place (index 4 = C).
        {"poma, bit 29 clear, CIN read", 12, M_COMB, 1ull << 4, O_COMB, {0, 0, 0, 0, 0, 0, 0, 1}, 1},
        {"poma, bit 29 clear, C not read", 12, M_COMB, 1ull << 4, O_COMB, {0, 0, 1, 0, 0, 0, 0, 0}, 0},
        {"poma, bit 29 set, C read", 12, M_COMB_BIT, 1ull << 4, O_COMB, {0, 0, 1, 0, 0, 0, 0, 0}, 1},
        {"sorrin, bit 29 set, CIN not read", 13, M_COMB_BIT, 1ull << 4, O_COMB, {0, 0, 0, 0, 0, 0, 0, 1}, 0},
        {"poma 39, index 11", 39, M_COMB_BIT, 1ull << 11, O_COMB, {1, 1, 0, 1}, 1},
        // Kesmin: the carry-in takes C's place only with bit 28 set.
        {"kesmin, bit 28 clear, C read", 51, M_COMB, 1ull << 4, O_COMB, {0, 0, 1, 0, 0, 0, 0, 0}, 1},
        {"kesmin, bit 28 clear, CIN not read", 51, M_COMB, 1ull << 4, O_COMB, {0, 0, 0, 0, 0, 0, 0, 1}, 0},
        {"kesmin, bit 28 set, CIN read", 51, M_COMB_BIT, 1ull << 4, O_COMB, {0, 0, 0, 0, 0, 0, 0, 1}, 1},
        {"kesmin, bit 28 set, C not read", 51, M_COMB_BIT, 1ull << 4, O_COMB, {0, 0, 1, 0, 0, 0, 0, 0}, 0},
        {"kesmin, only the register output connected", 51, M_REG_ONLY, 1ull << 9, O_COMB, {1, 0, 0, 1}, 1},
        // Unconnected outputs give -1.
        {"kesmin, only the register output, bit 28 set", 51, M_REG_ONLY_BIT, 1ull << 4, O_COMB,
         {0, 0, 0, 0, 0, 0, 0, 1}, 1},
        {"kesmin, nothing connected", 51, M_NOTHING, 0xFFFF, O_COMB, {}, -1},
        {"poma, comb out drives nothing", 12, M_NOTHING, 0xFFFF, O_COMB, {}, -1},
        {"dorrel, comb out drives nothing", 27, M_NOTHING, ~0ull, O_COMB, {}, -1},
        {"dorrel arithmetic, carry out unconnected", 27, M_ARITH_SUM_ONLY, ~0ull, O_CARRY, {}, -1},
        {"belvick arithmetic, carry out unconnected", 6, M_ARITH_SUM_ONLY, ~0ull, O_CARRY, {}, -1},
        {"dorrel arithmetic, share out unconnected", 27, M_ARITH, ~0ull, O_SHARE, {}, -1},
        {"dorrel, sum out unconnected", 27, M_COMB, ~0ull, O_SUM, {}, -1},
        // 4-input carry: the carry mask at A + 2B + 4CIN.
        {"poma carry, index 7", 12, M_CARRY, 1ull << 7, O_CARRY, {1, 1, 0, 0, 0, 0, 0, 1}, 1},
        {"poma carry, C is not read", 12, M_CARRY, 1ull << 7, O_CARRY, {1, 1, 1, 0, 0, 0, 0, 0}, 0},
        {"kesmin carry, index 5", 51, M_CARRY, 1ull << 5, O_CARRY, {1, 0, 0, 0, 0, 0, 0, 1}, 1},
        {"poma carry unconnected", 12, M_COMB, 0xFFFF, O_CARRY, {1, 1, 0, 0, 0, 0, 0, 1}, -1},
        // Normal arithmetic: p + CIN + (1 - q), p from h1 (bits 0-15) read
        // with D, q from h2 (bits 32-47) read with F.
        {"dorrel sum, p 1 q 1 CIN 0", 27, M_ARITH, 0x0000FFFF0000FFFFull, O_SUM, {}, 1},
        {"dorrel carry, p 1 q 1 CIN 0", 27, M_ARITH, 0x0000FFFF0000FFFFull, O_CARRY, {}, 0},
        {"dorrel sum, p 1 q 1 CIN 1", 27, M_ARITH, 0x0000FFFF0000FFFFull, O_SUM, {0, 0, 0, 0, 0, 0, 0, 1}, 0},
        {"dorrel carry, p 1 q 1 CIN 1", 27, M_ARITH, 0x0000FFFF0000FFFFull, O_CARRY, {0, 0, 0, 0, 0, 0, 0, 1}, 1},
        {"dorrel sum, p 1 q 0", 27, M_ARITH, 0x000000000000FFFFull, O_SUM, {}, 0},
        {"dorrel carry, p 1 q 0", 27, M_ARITH, 0x000000000000FFFFull, O_CARRY, {}, 1},
        // q reads h2 with F in D's place: h2 bit 8 (D) set, F = 1 reads it.
        {"dorrel sum, q read with F", 27, M_ARITH, 0x0000010000000000ull, O_SUM, {0, 0, 0, 0, 0, 1}, 0},
        {"dorrel sum, q not read with D", 27, M_ARITH, 0x0000010000000000ull, O_SUM, {0, 0, 0, 1, 0, 0}, 1},
        // Mirrored halves: h1 bit 15 is index 0.
        {"belvick sum, mirrored p at all 0", 6, M_ARITH, 0x0000FFFF00008000ull, O_SUM, {}, 1},
        {"vexan carry, mirrored p and q 0", 38, M_ARITH, 0x0000000000008000ull, O_CARRY, {}, 1},
        // Shared arithmetic: p + CIN + SI; the second half and F do not count.
        {"dorrel shared sum, p 1 SI 1", 27, M_SHARED, 0x000000000000FFFFull, O_SUM, {0, 0, 0, 0, 0, 0, 0, 0, 1}, 0},
        {"dorrel shared carry, p 1 SI 1", 27, M_SHARED, 0x000000000000FFFFull, O_CARRY, {0, 0, 0, 0, 0, 0, 0, 0, 1},
         1},
        {"dorrel shared sum, h2 ignored", 27, M_SHARED, 0x0000FFFF0000FFFFull, O_SUM, {0, 0, 0, 0, 0, 1, 0, 0, 0}, 1},
        {"belvick shared carry, CIN SI 1", 6, M_SHARED, 0, O_CARRY, {0, 0, 0, 0, 0, 0, 0, 1, 1}, 1},
        // Share output r: h2 read with D.
        {"dorrel share, h2 index 8", 27, M_SHARE_OUT, 0x0000010000000000ull, O_SHARE, {0, 0, 0, 1}, 1},
        {"dorrel share, F not read", 27, M_SHARE_OUT, 0x0000010000000000ull, O_SHARE, {0, 0, 0, 0, 0, 1}, 0},
        {"belvick share, mirrored h2 index 8", 6, M_SHARE_OUT, 1ull << (32 + 7), O_SHARE, {0, 0, 0, 1}, 1},
    };
    for (const UTIL_EVAL_CASE& c : cases) {
        // Fresh cells for each row keep the connections of one row from changing the mode of the
        // next.
        CELLS cells;
        CDB_ATOM_NODE* node = build_cell(cells, c);
        std::unique_ptr<RUVE_NET_UTIL> u = net_util_of(c.family);
        int values[RUVE_NET_UTIL::LUT_VALUE_COUNT];
        // The row is const and the evaluators take a plain int*, so the values are copied first.
        for (int k = 0; k < RUVE_NET_UTIL::LUT_VALUE_COUNT; ++k) values[k] = c.values[k];
        // The capture starts after the cell is built, so only messages raised during evaluation
        // count.
        MSG_CAPTURE capture;
        EXPECT_EQ(evaluate(*u, c.output, node, values), c.expected) << c.what;
        // This holds for the -1 rows as well: an unconnected output is a normal answer and must
        // not report an error.
        EXPECT_EQ(error_texts(capture), std::vector<std::string>()) << c.what;
    }
}

// ---------------------------------------------------------------------------
// Mask access
// ---------------------------------------------------------------------------

TEST(RuveNetUtilEval, MaskAccessPerFamily) {
    // The captures in this test are opened one after another, and the list of each is checked
    // before the next one starts. Keep that order when adding checks, or messages of one family
    // turn up in the list of another.
    CELLS cells;
    MSG_CAPTURE capture;
    // 4-LUT: the comb output's mask only while it drives something.
    RUVE_NET_UTIL_4LUT poma(nullptr, nullptr, nullptr, nullptr, 4);
    CDB_ATOM_NODE* quiet = cells.comb(12);
    quiet->set_lutmask(CDB_LUTMASK(4, 0x1234), false);
    quiet->add_output_term(DB_COMB_OUT);
    // The term exists but has no fan-out, so the mask reads as 0 although 0x1234 is stored. The
    // same call gives 0x1234 once the output is connected below.
    EXPECT_EQ(poma.get_lutmask(quiet), 0u);
    EXPECT_EQ(poma.get_sum_lutmask_for_tovaneii(quiet), 0x1234u);  // connected or not
    cells.drive_something(quiet, DB_COMB_OUT);
    EXPECT_EQ(poma.get_lutmask(quiet), 0x1234u);
    // Without a comb output: the carry output's mask.
    CDB_ATOM_NODE* carry_only = cells.comb(12);
    carry_only->set_carry_lutmask(CDB_LUTMASK(4, 0x00E8), false);
    carry_only->add_output_term(DB_CARRY_OUT);
    // This carry output drives nothing either, yet its mask is returned: in this fallback the term
    // only has to exist, unlike the comb output above.
    EXPECT_EQ(poma.get_lutmask(carry_only), 0x00E8u);
    EXPECT_EQ(poma.get_carry_lutmask(carry_only), 0x00E8u);
    EXPECT_EQ(error_texts(capture), std::vector<std::string>());
    // Missing terms: "oterm", "combout", "carry_out".
    int values[RUVE_NET_UTIL::LUT_VALUE_COUNT] = {};
    CDB_ATOM_NODE* bare = cells.comb(12);
    // The cell has no output terms at all. Each of the six calls below raises one message, and the
    // expected list holds them in call order, so moving a call means moving its message. The
    // fallback value is 0 here, not the -1 that the comb and carry evaluators give for an
    // unconnected output.
    EXPECT_EQ(poma.get_lutmask(bare), 0u);
    EXPECT_EQ(poma.get_carry_lutmask(bare), 0u);
    EXPECT_EQ(poma.get_sum_lutmask_for_tovaneii(bare), 0u);
    EXPECT_EQ(poma.compute_sumout_of_lut(bare, values), 0);
    EXPECT_EQ(poma.compute_shareout_of_lut(bare, values), 0);
    EXPECT_EQ(poma.get_strictly_non_carry_lutmask_for_kesmin_lcell(bare), 0u);
    EXPECT_EQ(error_texts(capture),
              (std::vector<std::string>{"oterm", "oterm", "combout", "Function not supported by this family",
                                        "Function not supported by this family",
                                        "Family not supported by this function"}));

    // Kesmin: the first existing term; the mask without its carry part.
    MSG_CAPTURE kesmin_capture;
    RUVE_NET_UTIL_KSM kesmin(nullptr, nullptr, nullptr, nullptr, 4);
    CDB_ATOM_NODE* ksm = cells.comb(51);
    ksm->set_lutmask(CDB_LUTMASK(4, 0x6996), false);
    ksm->set_carry_lutmask(CDB_LUTMASK(4, 0x00E8), false);
    ksm->add_output_term(DB_COUT1);
    // DB_COUT1 is the only output term so far, so the mask found is the carry mask. The variant
    // without the carry part has nothing left to return and gives 0 without an error.
    EXPECT_EQ(kesmin.get_lutmask(ksm), 0x00E8u);
    EXPECT_EQ(kesmin.get_carry_lutmask(ksm), 0x00E8u);
    EXPECT_EQ(kesmin.get_strictly_non_carry_lutmask_for_kesmin_lcell(ksm), 0u);
    CDB_ATOM_OTERM* regout = ksm->add_output_term(DB_REG_OUT);
    // DB_REG_OUT was added after DB_COUT1 but is found before it. The search order is thus fixed
    // by the utility and does not follow the order in which terms were added.
    EXPECT_EQ(kesmin.get_lutmask(ksm), 0x6996u);
    EXPECT_EQ(kesmin.get_strictly_non_carry_lutmask_for_kesmin_lcell(ksm), 0x6996u);
    cells.tie(ksm, DB_REG_CASCADE_IN);  // the register loads the cascade, not the LUT
    EXPECT_EQ(kesmin.get_strictly_non_carry_lutmask_for_kesmin_lcell(ksm), 0u);
    ASSERT_NE(regout, nullptr);
    EXPECT_EQ(kesmin.compute_sumout_of_lut(ksm, values), 0);
    EXPECT_EQ(kesmin.compute_shareout_of_lut(ksm, values), 0);
    EXPECT_EQ(error_texts(kesmin_capture), (std::vector<std::string>{"Family not supported by this function",
                                                                      "Family not supported by this function"}));

    // Dorrel: the arithmetic form while sum or carry is connected; belvick and
    // vexan style keep the plain mask while the comb output is connected.
    MSG_CAPTURE six_capture;
    const unsigned long long plain = 0xA5A5123456789ABCull;
    // Arithmetic mode uses bits 0-15 (h1) and 32-47 (h2) only, so the other two quarters are
    // cleared: 0xA5A5123456789ABC becomes 0x0000123400009ABC.
    const unsigned long long arithmetic = plain & 0x0000FFFF0000FFFFull;
    // One family for each of the three 6-input utility classes.
    for (int family : {27, 6, 38}) {
        std::unique_ptr<RUVE_NET_UTIL> u = net_util_of(family);
        CDB_ATOM_NODE* cell = cells.comb(family);
        cell->set_lutmask(CDB_LUTMASK(6, plain), false);
        // With no output connected the cell does not count as arithmetic, so the full mask comes
        // back. The connections added below are cumulative: first the sum, then the comb output on
        // top of it.
        EXPECT_EQ(u->get_lutmask(cell), plain) << family;
        cells.drive_something(cell, DB_SUM_OUT);
        EXPECT_EQ(u->get_lutmask(cell), arithmetic) << family;
        cells.drive_something(cell, DB_COMB_OUT);
        EXPECT_EQ(u->get_lutmask(cell), family == 27 ? arithmetic : plain) << family;
        EXPECT_EQ(u->get_carry_lutmask(cell), 0u);
        EXPECT_EQ(u->get_strictly_non_carry_lutmask_for_kesmin_lcell(cell), 0u);
    }
    // Three families with two unsupported calls each, the carry mask and the kesmin mask, make six
    // messages. The total below is also six, so the get_lutmask() calls reported nothing.
    EXPECT_EQ(six_capture.internal_error_count("Family not supported by this function"), 6);
    EXPECT_EQ(six_capture.internal_errors().size(), 6u);
}

TEST(RuveNetUtilEval, MissingNodeOrVectorGivesMinusOne) {
    CELLS cells;
    for (int family : {12, 51, 27, 6}) {
        std::unique_ptr<RUVE_NET_UTIL> u = net_util_of(family);
        CDB_ATOM_NODE* cell = cells.comb(family);
        // Both outputs are connected first. Otherwise -1 could come from an unconnected output and
        // the test would not show that the missing argument was noticed.
        cells.drive_something(cell, DB_COMB_OUT);
        cells.drive_something(cell, DB_CARRY_OUT);
        MSG_CAPTURE capture;
        int values[RUVE_NET_UTIL::LUT_VALUE_COUNT] = {};
        EXPECT_EQ(u->compute_combout_of_lut(nullptr, values), -1) << family;
        EXPECT_EQ(u->compute_combout_of_lut(cell, nullptr), -1) << family;
        EXPECT_EQ(u->compute_carryout_of_lut(cell, nullptr), -1) << family;
        // The null node is reported once. The missing vector is reported twice, by the comb and by
        // the carry evaluator, and each call reports only the argument that is missing.
        EXPECT_EQ(capture.internal_error_count("node"), 1) << family;
        EXPECT_EQ(capture.internal_error_count("input_values"), 2) << family;
    }
}

// ---------------------------------------------------------------------------
// Virtual-multiplexer masks
// ---------------------------------------------------------------------------

TEST(RuveNetUtilEval, VirtualMuxMasks) {
    // One request for an n-input multiplexer mask, with the exact mask and the messages expected.
    struct MUX_CASE {
        int family;
        int inputs;
        unsigned long long value;
        // Input count of the returned mask. A failed request on the 4-input and 6-input utilities
        // still gives a zero mask of the full size, while kesmin gives one with 0 inputs.
        int mask_inputs;
        std::vector<std::string> errors;
    };
    // The range check is the same for both LUT sizes. Five inputs on a 4-LUT therefore pass it and
    // are caught only by the second message, while 1 or 7 inputs raise both, in this order.
    const std::string range = "number_of_inputs >= 2 && number_of_inputs <= 6";
    const std::string never = "I should have NEVER gotten here!!!!";
    // A mask for n inputs repeats a block of 2^n entries in which only the first is 0. For n = 2
    // the block is 1110, or 0xE, and for n = 3 it is 0xFE. The expected values use this bit order
    // for belvick and vexan style too, although their evaluators read masks mirrored.
    const MUX_CASE cases[] = {
        {12, 2, 0xEEEE, 4, {}},
        {13, 3, 0xFEFE, 4, {}},
        {39, 4, 0xFFFE, 4, {}},
        {12, 5, 0, 4, {never}},
        {12, 1, 0, 4, {range, never}},
        {27, 2, 0xEEEEEEEEEEEEEEEEull, 6, {}},
        {6, 3, 0xFEFEFEFEFEFEFEFEull, 6, {}},
        {38, 4, 0xFFFEFFFEFFFEFFFEull, 6, {}},
        {43, 5, 0xFFFFFFFEFFFFFFFEull, 6, {}},
        {46, 6, 0xFFFFFFFFFFFFFFFEull, 6, {}},
        {45, 7, 0, 6, {range, never}},
        {51, 3, 0, 0, {"This function is not supported by KSM"}},
    };
    for (const MUX_CASE& c : cases) {
        std::unique_ptr<RUVE_NET_UTIL> u = net_util_of(c.family);
        MSG_CAPTURE capture;
        const CDB_LUTMASK mask = u->get_lutmask_for_virtual_mux(c.inputs);
        const std::string where = std::to_string(c.family) + " / " + std::to_string(c.inputs);
        EXPECT_EQ(mask.get_value(), c.value) << where;
        EXPECT_EQ(mask.get_num_inputs(), c.mask_inputs) << where;
        EXPECT_EQ(error_texts(capture), c.errors) << where;
        // Read in natural order, every mask is the OR of its first n inputs.
        if (c.errors.empty()) {
            // The index is cut to its low n bits, so inputs above n must not matter. With n = 3,
            // entry 8 gives 8 & 7 = 0 and has to be clear, and it is in 0xFEFE.
            for (int i = 0; i < (1 << c.mask_inputs); ++i)
                EXPECT_EQ(mask.get_bit(i), (i & ((1 << c.inputs) - 1)) != 0) << where << " entry " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// Evaluators against the simulator's cell model
// ---------------------------------------------------------------------------

// One LUT mode of a family: how the cell is wired and which inputs it reads.
struct SIM_MODE {
    const char* what;
    OUTPUT output;
    // Kept apart from `output` because several ports share one evaluator: kesmin's DB_CARRY_OUT,
    // DB_COUT0 and DB_COUT1 are all checked against the carry evaluator, and DB_REG_OUT against
    // the comb one.
    DB_OUTPUT_PORT_TYPE port;  // the output read
    EVAL_MODE mode;
    // These inputs get a primary input and run through all their combinations, so a mode with n
    // entries costs 2^n evaluations per mask. Inputs not listed stay unconnected in the netlist
    // and 0 in the value vector, unless the test sets them.
    std::vector<int> read;     // indices into the value vector the mode reads
    bool clocked = false;      // the output is the register's value one clock later
};

// Positions in the value vector. They must keep the order of VALUE_PORTS and of the value columns
// in the hand-made table.
const int A = 0, B = 1, C = 2, D = 3, E = 4, F = 5, G = 6, CIN = 7, SI = 8;

// Entry k is the port that value k stands for, so a mode can name its inputs once and have them
// used for both the netlist and the value vector.
const DB_INPUT_PORT_TYPE VALUE_PORTS[RUVE_NET_UTIL::LUT_VALUE_COUNT] = {
    DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D, DB_DATA_E, DB_DATA_F, DB_DATA_G, DB_CARRY_IN, DB_SHARE_IN};

// Lists the LUT modes of a family with the inputs each one should depend on. If an input that
// matters were left out of a list, the comparison would never toggle it and a wrong evaluator
// could pass.
std::vector<SIM_MODE> modes_of(int family) {
    // With bit 28 set, CIN stands where C was, so C leaves the list. The 4-LUT families below have
    // it the other way round, with CIN listed when bit 29 is clear.
    if (family == 51)
        return {{"comb, bit 28 clear", O_COMB, DB_COMB_OUT, M_COMB, {A, B, C, D}},
                {"comb, bit 28 set", O_COMB, DB_COMB_OUT, M_COMB_BIT, {A, B, D, CIN}},
                {"register out alone, bit 28 clear", O_COMB, DB_REG_OUT, M_REG_ONLY, {A, B, C, D}, true},
                {"register out alone, bit 28 set", O_COMB, DB_REG_OUT, M_REG_ONLY_BIT, {A, B, D, CIN}, true},
                {"carry out", O_CARRY, DB_CARRY_OUT, M_CARRY, {A, B, CIN}},
                {"carry out 43", O_CARRY, DB_COUT0, M_CARRY, {A, B, CIN}},
                {"carry out 44", O_CARRY, DB_COUT1, M_CARRY, {A, B, CIN}}};
    if (family == 12 || family == 13 || family == 39)
        return {{"comb, bit 29 set", O_COMB, DB_COMB_OUT, M_COMB_BIT, {A, B, C, D}},
                {"comb, bit 29 clear", O_COMB, DB_COMB_OUT, M_COMB, {A, B, D, CIN}},
                {"carry out", O_CARRY, DB_CARRY_OUT, M_CARRY, {A, B, CIN}}};
    // E is read in the normal and extended modes only. Shared arithmetic drops F as well and takes
    // SI in its place, and the share output depends on A to D alone. Extended mode is the widest,
    // with 2^7 = 128 assignments for each mask.
    return {{"normal", O_COMB, DB_COMB_OUT, M_COMB, {A, B, C, D, E, F}},
            {"extended", O_COMB, DB_COMB_OUT, M_EXTENDED, {A, B, C, D, E, F, G}},
            {"sum, normal arithmetic", O_SUM, DB_SUM_OUT, M_ARITH, {A, B, C, D, F, CIN}},
            {"carry, normal arithmetic", O_CARRY, DB_CARRY_OUT, M_ARITH, {A, B, C, D, F, CIN}},
            {"sum, shared arithmetic", O_SUM, DB_SUM_OUT, M_SHARED, {A, B, C, D, CIN, SI}},
            {"carry, shared arithmetic", O_CARRY, DB_CARRY_OUT, M_SHARED, {A, B, C, D, CIN, SI}},
            {"share out", O_SHARE, DB_SHARE_OUT, M_SHARE_OUT, {A, B, C, D}}};
}

// Builds the cell of one mode in a netlist, a primary input on each read
// port and a primary output on the output read (and on the other outputs the
// mode connects).
struct SIM_CELL {
    // Holds the netlist that `node` and `out` point into, so both are valid only while this
    // SIM_CELL exists.
    sim_test::BUILDER builder;
    CDB_ATOM_NODE* node = nullptr;
    CDB_ATOM_OTERM* out = nullptr;
    // In the order of the mode's `read` list: name j belongs to read[j]. The test relies on this
    // when it sets the simulator inputs.
    std::vector<std::string> input_names;
};

// Same modes as build_cell(), but in a complete netlist the simulator can run, with primary inputs
// in place of tied or unconnected terms. The cell is empty on entry and is filled in here.
void build_sim_cell(SIM_CELL& cell, int family, const SIM_MODE& mode, unsigned long long mask) {
    using sim_test::BUILDER;
    const int inputs = family == 12 || family == 13 || family == 39 || family == 51 ? 4 : 6;
    CDB_ATOM_NODE* node = CDB_ATOM_NODE::create_node(family, CDB_ATOM_BASIC_COMB);
    node->setup();
    node->set_instance_name(hdb_get_current_name_mgr()->get_or_create_name("eval|cell"));
    cell.builder.netlist().add_atom(node);
    cell.node = node;
    if (mode.mode == M_CARRY) {
        // The carry function has three inputs, so 8 bits are enough. The ordinary mask is filled
        // from the top 16 bits, which do not overlap them, so an evaluator that read the wrong
        // mask would soon disagree with the simulator.
        node->set_carry_lutmask(CDB_LUTMASK(4, mask & 0xFF), false);
        node->set_lutmask(CDB_LUTMASK(4, mask >> 48), false);
    } else {
        node->set_lutmask(CDB_LUTMASK(inputs, mask), false);
    }
    // The bit differs by family and works in opposite directions, as in build_cell().
    if (mode.mode == M_COMB_BIT || mode.mode == M_REG_ONLY_BIT)
        node->set_bit(family == 51 ? CDB_ATOM_BIT_DATAC_IS_CIN : CDB_ATOM_BIT_DATAC_IS_DATA);
    // With this bit set the ordinary LUT takes C, so in carry mode the carry-in matters to the
    // carry mask alone.
    if (family != 51 && inputs == 4 && mode.mode == M_CARRY) node->set_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
    for (int k : mode.read) {
        cell.input_names.push_back(std::string("in") + std::to_string(k));
        BUILDER::drive(node, VALUE_PORTS[k], cell.builder.input(cell.input_names.back()));
    }
    // A connected G is what makes the cell extended. A mode that reads G gets it from a primary
    // input above; one that does not read it needs this tie to stay in extended mode.
    if (mode.mode == M_EXTENDED && std::find(mode.read.begin(), mode.read.end(), G) == mode.read.end())
        BUILDER::tie(node, DB_DATA_G, CDB_ATOM_ITERM::CONNECT_VCC);
    cell.out = BUILDER::out(node, mode.port);
    cell.builder.output("eval_out", cell.out);
    // The arithmetic modes keep both adder outputs in use.
    if (mode.mode == M_ARITH || mode.mode == M_SHARED) {
        cell.builder.output("eval_sum", BUILDER::out(node, DB_SUM_OUT));
        cell.builder.output("eval_carry", BUILDER::out(node, DB_CARRY_OUT));
    }
}

TEST(RuveNetUtilEval, EvaluatorsAgreeWithTheSimulator) {
    // A fixed seed makes each run use the same masks, so a failure can be repeated. The generator
    // is shared by all families and modes, so adding or reordering a mode changes the masks of
    // those after it.
    std::mt19937_64 random(20261214);
    for (int family : ruve_supported_families()) {
        std::unique_ptr<RUVE_NET_UTIL> u = net_util_of(family);
        for (const SIM_MODE& mode : modes_of(family)) {
            const std::string where = std::to_string(family) + " / " + mode.what;
            int mismatches = 0;
            // The first mask with a mismatch ends the rounds of this mode, so a broken evaluator
            // does not flood the log. The next mode starts again with its own count.
            for (int round = 0; round < 200 && mismatches == 0; ++round) {
                const unsigned long long mask = random();
                // Each mask gets its own netlist and simulator, so nothing carries over from one
                // round to the next, register state included.
                SIM_CELL cell;
                build_sim_cell(cell, family, mode, mask);
                std::string error;
                std::unique_ptr<SIM_NETLIST_SIMULATOR> sim = SIM_NETLIST_SIMULATOR::create(cell.builder.netlist(), &error);
                // A failed assertion here leaves the whole test, so later families and modes are
                // not run.
                ASSERT_TRUE(sim) << where << ": " << error;
                MSG_CAPTURE capture;
                const int n = static_cast<int>(mode.read.size());
                // Bit j of the assignment is the value of read[j]. For the normal arithmetic list
                // A, B, C, D, F, CIN, assignment 33 (binary 100001) sets A and CIN.
                for (int assignment = 0; assignment < (1 << n); ++assignment) {
                    int values[RUVE_NET_UTIL::LUT_VALUE_COUNT] = {};
                    // If G is not read it is tied to VCC in the netlist, so the evaluator has to
                    // see a 1 as well. A mode that reads G overwrites this value in the loop
                    // below.
                    if (mode.mode == M_EXTENDED) values[G] = 1;
                    if (mode.mode == M_SHARED) values[SI] = 0;
                    for (int j = 0; j < n; ++j) {
                        // The same bit goes to the evaluator's vector and to the simulator, which
                        // looks the input up by name.
                        values[mode.read[size_t(j)]] = (assignment >> j) & 1;
                        sim->set_input(size_t(sim->find_input(cell.input_names[size_t(j)])), (assignment >> j) & 1);
                    }
                    sim->evaluate();
                    // The first evaluate() settles the LUT in front of the register, clock() loads
                    // its value, and the second evaluate() brings it to the output. Without these
                    // steps the register's old value would be compared.
                    if (mode.clocked) {
                        sim->clock();
                        sim->evaluate();
                    }
                    // The simulator value is reduced to 0 or 1, so an evaluator that wrongly
                    // answers -1 for a connected output always counts as a mismatch.
                    const int expected = sim->get_oterm_value(cell.out) ? 1 : 0;
                    const int got = evaluate(*u, mode.output, cell.node, values);
                    // The counter moves only when the values differ, because && skips the
                    // increment otherwise. At most three mismatches are written out for a mask,
                    // while the rest are still counted.
                    if (got != expected && ++mismatches <= 3)
                        ADD_FAILURE() << where << ": mask " << std::hex << mask << std::dec << " assignment "
                                      << assignment << " evaluator " << got << " simulator " << expected;
                }
                EXPECT_EQ(error_texts(capture), std::vector<std::string>()) << where;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Removal of unused LUT inputs
// ---------------------------------------------------------------------------

using ruve_test::connect;
using ruve_test::make_comb;

// A cell of `family` in a compiled netlist whose data inputs A..F (as the
// family has them) are each driven by their own source cell, with the
// environment, API and net utility of the compile.
struct REMOVAL_FIXTURE {
    // Builds the netlist only. The cell's outputs stay unconnected, so each setup function decides
    // what the cell drives and thereby its mode. The cast below relies on the data ports A to F
    // having consecutive enum values.
    REMOVAL_FIXTURE(int family, int data_inputs) : compile(family, nullptr) {
        CDB_ATOM_NETLIST* nl = compile.get_netlist();
        cell = make_comb(nl, family, "rm|cell");
        sink = make_comb(nl, family, "rm|sink");
        for (int k = 0; k < data_inputs; ++k) {
            CDB_ATOM_NODE* source = make_comb(nl, family, "rm|src" + std::to_string(k));
            connect(source, DB_COMB_OUT, cell, static_cast<DB_INPUT_PORT_TYPE>(DB_DATA_A + k));
        }
    }
    // Separate from the constructor so that a setup function can edit the netlist before the
    // environment and API are created. `util` stays null when there is no API, so callers must
    // check it before use.
    void start() {
        env = compile.create_env();
        api = ruve_test::api_of(env);
        util = api ? api->get_fsyn_net_util() : nullptr;
    }
    // Declared first, so it is built before and destroyed after the plain pointers below, which
    // refer to objects made through it.
    RUVE_HOST_COMPILE compile;
    CDB_ATOM_NODE* cell = nullptr;
    CDB_ATOM_NODE* sink = nullptr;
    RUVE_HOST_ENV* env = nullptr;
    RUVE_API* api = nullptr;
    RUVE_NET_UTIL* util = nullptr;
};

// Which of A..F still have a term (4-input families) or are still connected.
std::string present_inputs(CDB_ATOM_NODE* node, bool by_connection) {
    // Returns the letters in port order, for example "AC". The 4-input families delete an unused
    // term, so its existence is enough. The 6-input families keep the term and only disconnect it,
    // so by_connection has to be true for them or every input would seem to be left.
    std::string out;
    for (int k = 0; k < 6; ++k) {
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(static_cast<DB_INPUT_PORT_TYPE>(DB_DATA_A + k), 0);
        if (iterm && (!by_connection || iterm->is_connected())) out += char('A' + k);
    }
    return out;
}

// Connecting the comb output matters to the result: on a 4-LUT cell whose comb output drives
// nothing, the mask reads as 0 and all inputs look unused.
void drive_comb(REMOVAL_FIXTURE& f) { connect(f.cell, DB_COMB_OUT, f.sink, DB_DATA_A); }
void data_c_also_synch_data(REMOVAL_FIXTURE& f) {
    // Gives the C term a second use, as synchronous data of the register, so that removing the LUT
    // use must not remove the term.
    f.cell->get_input_term_by_type(DB_DATA_C)->set_usage_as(DB_SYNCH_DATA);
}

// 4-input cells (terms removed).
void poma_a_and_c(REMOVAL_FIXTURE& f) {
    // 0xA0A0 has entries 5, 7, 13 and 15 set, the ones where A and C are both 1, so B and D are
    // unused.
    f.cell->set_lutmask(CDB_LUTMASK(4, 0xA0A0), false);
    // Without this bit the third LUT input would be the carry-in, and C itself would look unused.
    f.cell->set_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
    drive_comb(f);
}
void poma_comb_drives_nothing(REMOVAL_FIXTURE& f) {
    // The same mask as poma_a_and_c(), where A and C are kept. Here the output has no fan-out, so
    // the mask reads as 0 and all four inputs go.
    f.cell->set_lutmask(CDB_LUTMASK(4, 0xA0A0), false);
    f.cell->set_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
}
void poma_arithmetic(REMOVAL_FIXTURE& f) {
    f.cell->set_lutmask(CDB_LUTMASK(4, 0), false);
    f.cell->set_carry_lutmask(CDB_LUTMASK(4, 0), false);
    // The connected carry output makes the cell arithmetic. Both masks are 0, so any input still
    // present afterwards was left by the rule and not because a mask needs it.
    connect(f.cell, DB_CARRY_OUT, f.sink, DB_CARRY_IN);
}
void poma_arithmetic_bit_29(REMOVAL_FIXTURE& f) {
    poma_arithmetic(f);
    f.cell->set_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
}
// A and B feed the carry, C the sum: nothing goes.
void poma_arithmetic_all_used(REMOVAL_FIXTURE& f) {
    // Starts from the arithmetic wiring and replaces both zero masks. 0xF0F0 is 1 exactly where C
    // is 1, and 0x8888 (entries 3, 7, 11 and 15) where A and B are both 1. No mask reads D, but
    // the arithmetic rule does not touch it.
    poma_arithmetic_bit_29(f);
    f.cell->set_lutmask(CDB_LUTMASK(4, 0xF0F0), false);
    f.cell->set_carry_lutmask(CDB_LUTMASK(4, 0x8888), false);
}
void kesmin_a_only_c_shared(REMOVAL_FIXTURE& f) {
    // 0xAAAA is 1 in the odd entries, so it depends on A alone. Bit 28 stays clear, so C is a LUT
    // input here and its LUT use can be removed.
    f.cell->set_lutmask(CDB_LUTMASK(4, 0xAAAA), false);
    drive_comb(f);
    data_c_also_synch_data(f);
}
// 6-input cells (terms disconnected).
void dorrel_a_only_b_inverted(REMOVAL_FIXTURE& f) {
    f.cell->set_lutmask(CDB_LUTMASK(6, 0xAAAAAAAAAAAAAAAAull), false);
    // The invert flag on an input that is about to go lets the test check that disconnecting also
    // clears it.
    f.cell->get_input_term_by_type(DB_DATA_B)->set_inverted(true);
    drive_comb(f);
}
void belvick_a_only(REMOVAL_FIXTURE& f) {
    // The mirrored form of "A only": an odd index i sits at the even bit 63 - i, so the set bits
    // are the even ones, giving 0x5555. Read unmirrored, the same mask would be NOT A.
    f.cell->set_lutmask(CDB_LUTMASK(6, 0x5555555555555555ull), false);
    drive_comb(f);
}
void dorrel_extended(REMOVAL_FIXTURE& f) {
    f.cell->set_lutmask(CDB_LUTMASK(6, 0xAAAAAAAAAAAAAAAAull), false);
    // The mask alone reads only A, so five inputs would go in normal mode. The connected G makes
    // the cell extended, and removal then leaves it alone.
    f.cell->add_input_term(DB_DATA_G)->set_vcc();
    drive_comb(f);
}
void dorrel_latch_on_b(REMOVAL_FIXTURE& f) {
    dorrel_a_only_b_inverted(f);
    // Undoes the inversion from the reused setup; only its mask and its connection are wanted
    // here.
    f.cell->get_input_term_by_type(DB_DATA_B)->set_inverted(false);
    CDB_ATOM_LATCH_INFO info;
    // B is kept although the mask does not read it, because the latch information names it as the
    // data input. C and D are named there too, but they are still removed.
    info.set_full_latch_info(DB_DATA_C, DB_MAX_INPUT_PORT_TYPE, DB_DATA_D, DB_DATA_B, DB_COMB_OUT,
                             CDB_LATCH_ENABLE_MODE_NONE);
    cut_set_atom_latch_info(f.cell, &info);
}
// Arithmetic: h1 reads A, h2 reads B.
void dorrel_arithmetic_a_b(REMOVAL_FIXTURE& f) {
    // 0xAAAA in h1 depends on A and 0xCCCC in h2 on B, so C, D and F can go. E stays connected
    // although neither half reads it, because arithmetic removal does not consider E.
    f.cell->set_lutmask(CDB_LUTMASK(6, 0x0000CCCC0000AAAAull), false);
    connect(f.cell, DB_SUM_OUT, f.sink, DB_DATA_A);
}
// Arithmetic: h1 reads A, h2 reads its input 3 (D for the share output, F
// for the adder).
void dorrel_arithmetic_h2_on_3(REMOVAL_FIXTURE& f) {
    // 0xFF00 in h2 sets entries 8 to 15, so it depends on its input 3 alone. With only the sum
    // connected that input is F, so D goes along with B and C.
    f.cell->set_lutmask(CDB_LUTMASK(6, 0x0000FF000000AAAAull), false);
    connect(f.cell, DB_SUM_OUT, f.sink, DB_DATA_A);
}
void dorrel_arithmetic_h2_on_3_share_out(REMOVAL_FIXTURE& f) {
    dorrel_arithmetic_h2_on_3(f);
    // With the share output connected, h2 is read both with D and with F, so both inputs must stay
    // and only B and C go.
    connect(f.cell, DB_SHARE_OUT, f.sink, DB_SHARE_IN);
}

// One removal case: a setup function that shapes the cell, the count the utility must return and
// the inputs that must be left.
struct REMOVAL_CASE {
    const char* what;
    int family;
    int data_inputs;
    // Run before start(). The test also compares this pointer with certain setup functions to
    // decide on extra checks, so renaming or replacing one of them means changing those checks
    // too.
    void (*setup)(REMOVAL_FIXTURE&);
    // Counts uses removed, not terms deleted. In the kesmin case it is 3 while A and C both
    // remain, because C loses its LUT use but keeps its term.
    int removed;
    const char* left;  // data inputs still present (4-input) or connected (6-input)
};

TEST(RuveNetUtilEval, RemoveUnusedLutInputs) {
    const REMOVAL_CASE cases[] = {
        {"poma, A and C used", 12, 4, poma_a_and_c, 2, "AC"},
        {"sorrin, comb out drives nothing (mask 0)", 13, 4, poma_comb_drives_nothing, 4, ""},
        {"poma arithmetic, bit 29 clear: A and B only", 12, 4, poma_arithmetic, 2, "CD"},
        {"poma arithmetic, bit 29 set: C too, never D", 39, 4, poma_arithmetic_bit_29, 3, "D"},
        {"poma arithmetic, every input used", 12, 4, poma_arithmetic_all_used, 0, "ABCD"},
        {"kesmin, C shared with the register keeps its term", 51, 4, kesmin_a_only_c_shared, 3, "AC"},
        {"dorrel, A used", 27, 6, dorrel_a_only_b_inverted, 5, "A"},
        {"belvick, A used (mirrored mask)", 6, 6, belvick_a_only, 5, "A"},
        {"vexan style, A used (mirrored mask)", 46, 6, belvick_a_only, 5, "A"},
        {"dorrel extended mode: nothing", 27, 6, dorrel_extended, 0, "ABCDEF"},
        {"dorrel latch keeps its data input B", 27, 6, dorrel_latch_on_b, 4, "AB"},
        {"dorrel arithmetic, halves on A and B", 27, 6, dorrel_arithmetic_a_b, 3, "ABE"},
        {"dorrel arithmetic, h2 on input 3, no share out", 27, 6, dorrel_arithmetic_h2_on_3, 3, "AEF"},
        {"dorrel arithmetic, h2 on input 3, share out", 27, 6, dorrel_arithmetic_h2_on_3_share_out, 2, "ADEF"},
    };
    for (const REMOVAL_CASE& c : cases) {
        MSG_CAPTURE capture;
        // The trace lines counted further down need the full debug setting, so it has to be on
        // before the utility runs. The override lasts until the end of the iteration.
        CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
        ruve_test::TRACE_CAPTURE trace;
        REMOVAL_FIXTURE f(c.family, c.data_inputs);
        // The order is fixed: the fixture builds the netlist, the setup changes it, and only then
        // does start() create the environment and API.
        c.setup(f);
        f.start();
        ASSERT_NE(f.util, nullptr) << c.what;
        // Fetched before the removal, which may delete the term in a 4-input family. The pointer
        // is used afterwards only in the kesmin case, where the term survives.
        CDB_ATOM_ITERM* data_c = f.cell->get_input_term_by_type(DB_DATA_C);
        // Messages from building the netlist and the environment are set aside here, so the later
        // comparison shows only what the removal itself reported.
        const std::vector<std::string> before = error_texts(capture);
        EXPECT_EQ(f.util->remove_unused_lut_inputs(f.cell), c.removed) << c.what;
        EXPECT_EQ(present_inputs(f.cell, c.data_inputs == 6), c.left) << c.what;
        EXPECT_EQ(error_texts(capture), before) << c.what;
        // The trace must have one line for each removed input and none when nothing is removed.
        EXPECT_EQ(trace.lines_starting_with("Removing unused lut input").size(), size_t(c.removed)) << c.what;
        if (c.setup == kesmin_a_only_c_shared) {
            // Only the C usage went: the term still feeds the register.
            EXPECT_FALSE(data_c->is_used_as(DB_DATA_C)) << c.what;
            EXPECT_TRUE(data_c->is_used_as(DB_SYNCH_DATA)) << c.what;
            EXPECT_TRUE(data_c->is_connected()) << c.what;
        }
        if (c.setup == dorrel_a_only_b_inverted) {
            // Disconnected terms stay on the node, their invert flag cleared.
            CDB_ATOM_ITERM* b = f.cell->get_input_term_by_type(DB_DATA_B);
            ASSERT_NE(b, nullptr);
            EXPECT_FALSE(b->is_inverted());
            EXPECT_FALSE(b->is_connected());
        }
    }
}

// Calls the arithmetic rule directly on a cell in normal mode, which remove_unused_lut_inputs()
// would have handled by the normal rule.
TEST(RuveNetUtilEval, ArithmeticRemovalNeedsArithmeticMode) {
    MSG_CAPTURE capture;
    REMOVAL_FIXTURE f(27, 6);
    dorrel_a_only_b_inverted(f);
    f.start();
    ASSERT_NE(f.util, nullptr);
    // The arithmetic rule is declared on the 6-input class and not on the base class that the API
    // returns, hence the cast.
    RUVE_NET_UTIL_6LUT* six = dynamic_cast<RUVE_NET_UTIL_6LUT*>(f.util);
    ASSERT_NE(six, nullptr);
    const size_t before = capture.internal_errors().size();
    // The check reports and the rule goes on: the plain mask's halves read A only.
    EXPECT_EQ(six->remove_unused_lut_inputs_for_arithmetic_mode_node(f.cell), 4);
    EXPECT_EQ(present_inputs(f.cell, true), "AE");
    ASSERT_EQ(capture.internal_errors().size(), before + 1);
    EXPECT_EQ(capture.internal_errors().back().condition, "node && is_in_arithmetic_mode(node)");
    // The null calls come after the message checks, so whatever they report cannot upset the count
    // above.
    EXPECT_EQ(six->remove_unused_lut_inputs_for_arithmetic_mode_node(nullptr), 0);
    EXPECT_EQ(f.util->remove_unused_lut_inputs(nullptr), 0);
}

// ---------------------------------------------------------------------------
// Removal on the benchmark netlists
// ---------------------------------------------------------------------------

// remove_unused_lut_inputs on every LUT cell of the imported netlist, in
// netlist order; the netlist stays sound and simulates like the import.
void remove_on_bench_netlist(const BLIF_DESIGN& design, int family) {
    SCOPED_TRACE("family " + std::to_string(family));
    MSG_CAPTURE capture;
    // Each call builds its own engine from the shared design, so one family's removals cannot
    // affect another's.
    ruve_test::BENCH_ENGINE engine(design, family);
    ASSERT_TRUE(engine.ok());
    RUVE_NET_UTIL* util = engine.net_util;
    CDB_ATOM_NETLIST* netlist = engine.netlist;
    // The cells are collected first and edited afterwards, so the node list is not walked while
    // its cells change.
    std::vector<CDB_ATOM_NODE*> luts;
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
        if (*it && util->is_lut(*it)) luts.push_back(*it);
    // Without this check an import that gave no LUT cells would pass without testing anything.
    ASSERT_FALSE(luts.empty());
    for (CDB_ATOM_NODE* node : luts) util->remove_unused_lut_inputs(node);
    const std::vector<std::string> problems = netlist->verify();
    // The streamed part runs only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(problems.empty()) << problems.front();
    // Compares the edited netlist with the engine's reference. An input removed although the LUT
    // depended on it would show up here as differing values, even when verify() finds the
    // structure sound.
    const std::optional<SIM_MISMATCH> mismatch = sim_compare(*engine.reference, *netlist, 1000, 7);
    EXPECT_FALSE(mismatch.has_value()) << (mismatch ? mismatch->text : "");
    EXPECT_EQ(error_texts(capture), std::vector<std::string>());
}

void remove_on_bench_file(const char* file, const std::vector<int>& families) {
    // The file is read once and the design is passed on as const, so all families start from the
    // same input.
    const std::unique_ptr<BLIF_DESIGN> design = ruve_test::read_bench_design(file);
    ASSERT_NE(design, nullptr);
    for (int family : families) remove_on_bench_netlist(*design, family);
}

// The families with 6-input LUTs, used for the benchmarks below whose LUTs may be too wide for the
// 4-input families. The frisc benchmark runs on every supported family instead.
const std::vector<int> SIX_INPUT_FAMILIES = {6, 27, 38, 43, 45, 46};

TEST(RuveNetUtilEval, RemoveUnusedLutInputsOnFrisc) {
    // The macro declares `path`, which the next line uses.
    PHYSOPT_REQUIRE_BENCH_FILE(path, "mcnc_frisc_k4.blif.gz");
    remove_on_bench_file(path.c_str(), ruve_supported_families());
}

TEST(RuveNetUtilEval, RemoveUnusedLutInputsOnElliptic) {
#ifdef PHYSOPT_TEST_SANITIZED
    // GTEST_SKIP() returns from the test body, so in a sanitizer build nothing below it runs.
    GTEST_SKIP() << "frisc covers the sanitizer build";
#endif
    PHYSOPT_REQUIRE_BENCH_FILE(path, "mcnc_elliptic_k6.blif.gz");
    remove_on_bench_file(path.c_str(), SIX_INPUT_FAMILIES);
}

TEST(RuveNetUtilEval, RemoveUnusedLutInputsOnSha1) {
#ifdef PHYSOPT_TEST_SANITIZED
    GTEST_SKIP() << "frisc covers the sanitizer build";
#endif
    PHYSOPT_REQUIRE_BENCH_FILE(path, "sha1_k6.blif.gz");
    remove_on_bench_file(path.c_str(), SIX_INPUT_FAMILIES);
}

TEST(RuveNetUtilEval, RemoveUnusedLutInputsOnVgaLcd) {
    PHYSOPT_REQUIRE_BENCH_FILE(path, "vga_lcd_k6.blif.gz");
    remove_on_bench_file(path.c_str(), SIX_INPUT_FAMILIES);
}

}  // namespace
