// The family-neutral structure fingerprint: the same logic held by the
// belvick and the dorrel cells fingerprints alike; constant cells, dead
// cells and ignored inputs leave it unchanged; a miswired or missing live
// cell changes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "suite/cdb/cdb.h"
#include "suite/sim/sim.h"
#include "tests/suite/sim/sim_test_util.h"

namespace {

using sim_test::BUILDER;

enum VARIANT {
    PLAIN,           // y = a & b, q = register(y)
    WITH_CONSTANTS,  // y's third input fed by a VCC cell, ignored by the mask; a dead LUT
    MISWIRED,        // y = a & a
    NO_REGISTER,     // q read from y directly
};

// y = a & b (a 6-input LUT of the family), q = y registered, outputs y and q.
template <class LUT, class FF>
void build(BUILDER& n, VARIANT v) {
    CDB_ATOM_OTERM* a = n.input("a");
    CDB_ATOM_OTERM* b = n.input("b");
    CDB_ATOM_OTERM* clk = n.input("clk");
    LUT* y = n.template atom<LUT>("y");
    // A mask that is an AND of A and B in both mask orders.
    const bool mirrored = y->is_lutmask_mirrored();
    uint64_t mask = 0;
    for (int i = 0; i < 64; ++i)
        if ((i & 3) == 3) mask |= uint64_t(1) << (mirrored ? 63 - i : i);
    y->set_lutmask(CDB_LUTMASK(6, mask), false);
    BUILDER::drive(y, DB_DATA_A, a);
    BUILDER::drive(y, DB_DATA_B, v == MISWIRED ? a : b);
    if (v == WITH_CONSTANTS) {
        LUT* one = n.template atom<LUT>("one");
        one->set_lutmask(CDB_LUTMASK(6, ~uint64_t(0)), false);
        BUILDER::drive(y, DB_DATA_C, BUILDER::out(one, DB_COMB_OUT));
        LUT* dead = n.template atom<LUT>("dead");
        BUILDER::drive(dead, DB_DATA_A, a);
        BUILDER::out(dead, DB_COMB_OUT);
    }
    CDB_ATOM_OTERM* y_out = BUILDER::out(y, DB_COMB_OUT);
    n.output("y_pin", y_out);
    if (v == NO_REGISTER) {
        n.output("q_pin", y_out);
        return;
    }
    FF* q = n.template atom<FF>("q");
    BUILDER::drive(q, DB_REGIN, y_out);
    BUILDER::drive(q, DB_CLOCK, clk);
    n.output("q_pin", BUILDER::out(q, DB_REG_OUT));
}

std::vector<std::string> fingerprint(BUILDER& n) {
    std::string error;
    std::vector<std::string> f = sim_structure_fingerprint(n.netlist(), &error);
    EXPECT_EQ(error, "");
    return f;
}

TEST(SimFingerprint, FamilyNeutralAndBlindToConstantsAndDeadCells) {
    BUILDER blv, dzl, constants;
    build<CDB_ATOM_BLV_LCELL_COMB, CDB_ATOM_BLV_LCELL_FF>(blv, PLAIN);
    build<CDB_ATOM_DORREL_LCELL_COMB, CDB_ATOM_DORREL_LCELL_FF>(dzl, PLAIN);
    build<CDB_ATOM_DORREL_LCELL_COMB, CDB_ATOM_DORREL_LCELL_FF>(constants, WITH_CONSTANTS);
    const std::vector<std::string> reference = fingerprint(blv);
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(sim_fingerprint_difference(reference, fingerprint(dzl)), "");
    EXPECT_EQ(sim_fingerprint_difference(reference, fingerprint(constants)), "");
    // The LUT line names its two sources (pins without output names: atom
    // and port) and the AND table over them.
    bool found = false;
    for (const std::string& line : reference) found |= line.find("y lut 8=a.252,b.252,:0001") != std::string::npos;
    EXPECT_TRUE(found) << ::testing::PrintToString(reference);
}

TEST(SimFingerprint, MiswiredOrMissingCellsChangeIt) {
    BUILDER plain, miswired, no_register;
    build<CDB_ATOM_DORREL_LCELL_COMB, CDB_ATOM_DORREL_LCELL_FF>(plain, PLAIN);
    build<CDB_ATOM_DORREL_LCELL_COMB, CDB_ATOM_DORREL_LCELL_FF>(miswired, MISWIRED);
    build<CDB_ATOM_DORREL_LCELL_COMB, CDB_ATOM_DORREL_LCELL_FF>(no_register, NO_REGISTER);
    const std::vector<std::string> reference = fingerprint(plain);
    EXPECT_NE(sim_fingerprint_difference(reference, fingerprint(miswired)), "");
    EXPECT_NE(sim_fingerprint_difference(reference, fingerprint(no_register)), "");
}

}  // namespace
