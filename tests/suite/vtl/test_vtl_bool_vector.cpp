/*
 * Checks a bit vector that packs 32 entries into each word, and the fixed-size flag set built on
 * it, which is filled from eight enum arguments. A bad index is reported as an internal error and
 * leaves the bits unchanged, so tests that expect or rule out such reports open a MSG_CAPTURE
 * first and look at what it collected. Flag arguments from the third on may be absent, spelled as
 * -1; the first two are treated as real indexes.
 */
#include <gtest/gtest.h>

#include <memory>

#include "suite/msg/msg.h"
#include "suite/vtl/vtl.h"

namespace {

// The tests pick out index errors by this text, so it has to match the condition the library
// reports.
const char* const INDEX_CHECK = "index >= 0 && (VTL_BOOL_VECTOR::size_type)index < this->m_size";

// Flags with -1 standing for an absent flag.
enum TEST_RAM_FLAG : int { RAM_FLAG_NONE = -1, RAM_FLAG_A = 1, RAM_FLAG_B = 2, RAM_FLAG_C = 33, RAM_FLAG_LAST = 86 };
using RAM_FLAGS = VTL_ENUM_FLAG<TEST_RAM_FLAG, 87u>;

const TEST_RAM_FLAG NO = RAM_FLAG_NONE;

}  // namespace

TEST(VtlBoolVector, EntriesWordsAndBounds) {
    MSG_CAPTURE capture;
    VTL_BOOL_VECTOR v(70);
    EXPECT_EQ(v.size(), 70u);
    EXPECT_EQ(v.num_words(), 3u);
    EXPECT_EQ(v.count(), 0u);
    v.set(0);
    v.set(33);
    v.set(69);
    EXPECT_TRUE(v.get(33));
    EXPECT_TRUE(v[69]);
    EXPECT_FALSE(v.get(34));
    // Entry i is bit i mod 32 of word i / 32.
    EXPECT_EQ(v.words()[0], 1u);
    EXPECT_EQ(v.words()[1], 2u);
    EXPECT_EQ(v.words()[2], 1u << 5);
    v.set(33, false);
    EXPECT_FALSE(v.get(33));
    EXPECT_EQ(v.count(), 2u);
    EXPECT_EQ(capture.internal_error_count(INDEX_CHECK), 0);

    // Outside the vector: reported, reads answer false, writes change nothing.
    const VTL_BOOL_VECTOR before = v;
    EXPECT_FALSE(v.get(-1));
    EXPECT_FALSE(v.get(70));
    v.set(70);
    v.set(-1);
    // Cut to 32 bits this index would be 0, which is valid and already set, so only the error
    // count shows that the full width is checked.
    v.set(1LL << 40);
    EXPECT_EQ(capture.internal_error_count(INDEX_CHECK), 5);
    EXPECT_EQ(v, before);

    VTL_BOOL_VECTOR all(40, true);
    EXPECT_EQ(all.count(), 40u);
    all.resize(33);
    EXPECT_EQ(all.count(), 33u);
    // Entries 33 to 39 were true before the cut; growing again must bring them back as false, so
    // the count stays 33.
    all.resize(64);
    EXPECT_EQ(all.count(), 33u);
    EXPECT_FALSE(all.get(40));
}

TEST(VtlBoolVector, AppendAsAParallelFlagList) {
    VTL_BOOL_VECTOR flags;
    EXPECT_TRUE(flags.empty());
    for (int i = 0; i < 100; ++i) flags.push_back(i % 3 == 0);
    EXPECT_EQ(flags.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(flags.get(i), i % 3 == 0) << i;
    VTL_BOOL_VECTOR same;
    for (int i = 0; i < 100; ++i) same.push_back(i % 3 == 0);
    EXPECT_EQ(flags, same);
    // Entry 99 lies in the last word, of which only 4 bits are in use (entries 96 to 99).
    same.set(99, !same.get(99));
    EXPECT_NE(flags, same);
    flags.clear();
    EXPECT_EQ(flags.size(), 0u);
    EXPECT_EQ(flags.num_words(), 0u);
}

TEST(VtlEnumFlag, EightArgumentsWithAbsentFlags) {
    MSG_CAPTURE capture;
    const RAM_FLAGS none;
    EXPECT_EQ(none.size(), 87u);
    EXPECT_EQ(none.count(), 0u);

    // One row gives the eight constructor arguments and the number of different flags among them.
    struct CASE {
        TEST_RAM_FLAG f[8];
        unsigned int bits;
    };
    const CASE cases[] = {
        {{RAM_FLAG_A, RAM_FLAG_B, NO, NO, NO, NO, NO, NO}, 2},
        {{RAM_FLAG_A, RAM_FLAG_A, NO, NO, NO, NO, NO, NO}, 1},  // two equal arguments: one bit
        {{RAM_FLAG_A, RAM_FLAG_B, RAM_FLAG_C, NO, RAM_FLAG_LAST, NO, NO, RAM_FLAG_C}, 4},
        {{RAM_FLAG_A, RAM_FLAG_B, RAM_FLAG_C, RAM_FLAG_LAST, RAM_FLAG_A, RAM_FLAG_B, RAM_FLAG_C, RAM_FLAG_LAST}, 4},
    };
    for (const CASE& c : cases) {
        const RAM_FLAGS flags(c.f[0], c.f[1], c.f[2], c.f[3], c.f[4], c.f[5], c.f[6], c.f[7]);
        EXPECT_EQ(flags.count(), c.bits);
        for (TEST_RAM_FLAG f : c.f) {
            if (f != NO) {
                EXPECT_TRUE(flags.is_set(f)) << f;
            }
        }
    }
    EXPECT_EQ(capture.internal_error_count(INDEX_CHECK), 0);

    // Flag 86 is bit 22 of word 2; flag 33 bit 1 of word 1.
    const RAM_FLAGS high(RAM_FLAG_LAST, RAM_FLAG_C, NO, NO, NO, NO, NO, NO);
    EXPECT_EQ(high.words()[2], 1u << 22);
    EXPECT_EQ(high.words()[1], 1u << 1);
    EXPECT_EQ(high.words()[0], 0u);

    // The first two arguments are always set: -1 there is an index error, as
    // is an index past the last flag; nothing outside the vector is written.
    const RAM_FLAGS bad(NO, static_cast<TEST_RAM_FLAG>(87), static_cast<TEST_RAM_FLAG>(1000), NO, NO, NO, NO,
                        RAM_FLAG_A);
    // One report each for the leading -1, for 87 and for 1000; the four later NO arguments give
    // none.
    EXPECT_EQ(capture.internal_error_count(INDEX_CHECK), 3);
    EXPECT_EQ(bad.count(), 1u);
    EXPECT_TRUE(bad.is_set(RAM_FLAG_A));
}

TEST(VtlEnumFlag, ValueSemanticsAndPolymorphicDestruction) {
    RAM_FLAGS flags(RAM_FLAG_A, RAM_FLAG_C, NO, NO, NO, NO, NO, NO);
    RAM_FLAGS copy = flags;  // passed by value to node factories
    copy.set_flag(RAM_FLAG_B);
    EXPECT_FALSE(flags.is_set(RAM_FLAG_B));
    EXPECT_TRUE(copy.is_set(RAM_FLAG_B));
    copy.set_flag(RAM_FLAG_B, false);
    EXPECT_EQ(copy, flags);

    // The pointer deletes a derived object through VTL_BOOL_VECTOR, which requires a virtual
    // destructor there.
    std::unique_ptr<VTL_BOOL_VECTOR> base(new RAM_FLAGS(RAM_FLAG_B, RAM_FLAG_B, NO, NO, NO, NO, NO, NO));
    EXPECT_EQ(base->count(), 1u);
    base.reset();  // deleted through the base class
}

TEST(VtlEnumFlag, UnsignedEnumSpellsAbsentAsAllOnes) {
    enum UFLAG : unsigned int { U_ONE = 1, U_NONE = 0xffffffffu };
    MSG_CAPTURE capture;
    VTL_ENUM_FLAG<UFLAG, 8u> flags(U_ONE, U_ONE, U_NONE, U_NONE, U_NONE, U_NONE, U_NONE, U_NONE);
    EXPECT_EQ(flags.count(), 1u);
    // Taken as an index, 0xffffffff would lie beyond the 8 flags and be reported.
    EXPECT_TRUE(capture.internal_errors().empty());
}
