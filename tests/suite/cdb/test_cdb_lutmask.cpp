// LUT mask operations over 2^n entries in natural order.
#include "suite/cdb/cdb.h"

#include <gtest/gtest.h>

namespace {

// Reference: evaluate a mask at assignment i.
bool entry(const CDB_LUTMASK& m, int i) { return (m.get_value() >> i) & 1u; }

TEST(CdbLutmask, DefaultsAndValue) {
    CDB_LUTMASK m;
    EXPECT_EQ(m.get_value(), 0u);
    EXPECT_EQ(m.get_num_inputs(), 0);
    CDB_LUTMASK m4(4);
    EXPECT_TRUE(m4.is_gnd());
    m4.set_value(4, 0xFFFF);
    // A four-input table has 2^4 = 16 entries, so sixteen ones already make it constant high; the
    // other 48 bits of the 64-bit value stay zero here.
    EXPECT_TRUE(m4.is_vcc());
    m4.set_bit(3, false);
    EXPECT_EQ(m4.get_value(), 0xFFF7u);
    m4.set_bit(16, true);  // outside the table: ignored
    EXPECT_EQ(m4.get_value(), 0xFFF7u);
    EXPECT_FALSE(m4.get_bit(3));
    EXPECT_TRUE(m4.get_bit(4));
}

TEST(CdbLutmask, WiresInvertersAndIndependence) {
    struct CASE {
        int n;
        uint64_t value;
        bool wire;
        unsigned index;
        bool inverted;
    };
    // Entry i holds the output when input k equals bit k of i. So 0xAAAA, set at the odd entries,
    // is input 0 itself, 0x5555 is its inverse, and 0xF0F0, set at entries 4-7 and 12-15, is input
    // 2.
    const CASE cases[] = {
        {4, 0xAAAA, true, 0, false}, {4, 0x5555, true, 0, true},  {4, 0xF0F0, true, 2, false},
        {4, 0x00FF, true, 3, true},  {4, 0xCACA, false, 0, false}, {6, 0xFFFFFFFF00000000ull, true, 5, false},
        {6, 0x0000FFFF0000FFFFull, true, 4, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.value);
        CDB_LUTMASK m(c.n, c.value);
        // 99 is no valid input, so a match below proves that is_wire wrote the index.
        unsigned index = 99;
        bool inverted = false;
        EXPECT_EQ(m.is_wire(&index, &inverted), c.wire);
        if (c.wire) {
            EXPECT_EQ(index, c.index);
            EXPECT_EQ(inverted, c.inverted);
            for (int k = 0; k < c.n; ++k) EXPECT_EQ(m.is_independent_of(k), int(c.index) != k);
        }
    }
    // mux 0xCACA = C ? B : A depends on A, B and C but not on D.
    CDB_LUTMASK mux(4, 0xCACA);
    EXPECT_FALSE(mux.is_independent_of(0));
    EXPECT_FALSE(mux.is_independent_of(1));
    EXPECT_FALSE(mux.is_independent_of(2));
    // The upper byte repeats the lower one (0xCA), so bit 3 of the entry number changes nothing.
    EXPECT_TRUE(mux.is_independent_of(3));
    // An input number beyond the table counts as independent.
    EXPECT_TRUE(mux.is_independent_of(7));
}

TEST(CdbLutmask, InvertSwitchAndMirrorAgreeWithEvaluation) {
    const uint64_t values[] = {0x96A5, 0xCACA, 0x0CAC, 0x8001};
    for (uint64_t v : values) {
        CDB_LUTMASK m(4, v);
        for (int k = 0; k < 4; ++k) {
            CDB_LUTMASK inv = m;
            inv.invert_input(k);
            // Inverting input k swaps the entries that differ only in bit k; for k = 0, entry 6
            // trades places with entry 7.
            for (int i = 0; i < 16; ++i) EXPECT_EQ(entry(inv, i), entry(m, i ^ (1 << k)));
            inv.invert_input(k);
            EXPECT_EQ(inv, m);
        }
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b) {
                CDB_LUTMASK sw = m;
                sw.switch_inputs(a, b);
                for (int i = 0; i < 16; ++i) {
                    int ba = (i >> a) & 1, bb = (i >> b) & 1;
                    // j is i with bits a and b exchanged: a = 0, b = 2, i = 1 gives j = 4. When a
                    // equals b, j is i, so the mask must stay unchanged.
                    int j = (i & ~((1 << a) | (1 << b))) | (ba << b) | (bb << a);
                    EXPECT_EQ(entry(sw, i), entry(m, j));
                }
            }
        CDB_LUTMASK mir = m;
        mir.mirror_mask();
        // 15 - i flips all four bits of i, so mirroring equals inverting every input.
        for (int i = 0; i < 16; ++i) EXPECT_EQ(entry(mir, i), entry(m, 15 - i));
    }
    // Six inputs: the stored mirror image has entry i at bit 63 - i.
    CDB_LUTMASK m6(6, 0x0123456789ABCDEFull);
    CDB_LUTMASK mir6 = m6;
    mir6.mirror_mask();
    for (int i = 0; i < 64; ++i) EXPECT_EQ(entry(mir6, i), entry(m6, 63 - i));
}

TEST(CdbLutmask, FourInputOperationsLeaveTheUpperBitsAndEqualityIgnoresThem) {
    CDB_LUTMASK a(4, 0xFFFF0000AAAAull);
    CDB_LUTMASK b(4, 0xAAAA);
    EXPECT_EQ(a, b);
    a.invert_input(0);
    EXPECT_EQ(a.get_value(), 0xFFFF00005555ull);
    // The values match, but the input counts differ, and that alone makes the masks unequal.
    EXPECT_NE(CDB_LUTMASK(4, 0xAAAA), CDB_LUTMASK(6, 0xAAAA));
    // Bits 32-47 (0xBEEF) land directly above bits 0-15 (0xCAFE).
    EXPECT_EQ(CDB_LUTMASK(6, 0x0000BEEF0000CAFEull).get_arithmetic_value(), 0xBEEFCAFEu);
}

}  // namespace
