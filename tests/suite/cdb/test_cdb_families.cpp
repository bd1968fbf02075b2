// Family atom classes: types, kind answers, port sets, LUT conventions, and
// the RAM / MAC / kesmin / latch data kept on atoms.
#include "suite/cdb/cdb.h"
#include "suite/msg/msg.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Kind answers as bits.
constexpr unsigned L = 1;       // is_lcell
// Each kind has its own bit, so an atom that answers yes to several kinds is described by one
// number: a BLV register is L | LF | F, 1 + 4 + 8 = 13.
constexpr unsigned C = 2;       // is_lcell_comb
constexpr unsigned LF = 4;      // is_lcell_ff
constexpr unsigned F = 8;       // is_ff
constexpr unsigned H = 16;      // is_lcell_hsadder
constexpr unsigned R = 32;      // is_ram
constexpr unsigned PIN = 64;    // is_pin
constexpr unsigned CLK = 128;   // is_clkbuf
constexpr unsigned MM = 256;    // is_mac_mult
constexpr unsigned MO = 512;    // is_mac_out
constexpr unsigned PLL = 1024;  // is_pll
constexpr unsigned KSM = 2048;  // is_ksm_lcell

// Asks all twelve kind questions, so one comparison also proves that the kinds missing from a row
// answer no. CDB_ATOM_POMA_FF is expected to give L | F = 9; if is_lcell_ff() wrongly said yes,
// the result would be 13.
unsigned kinds_of(const CDB_ATOM_NODE* n) {
    return (n->is_lcell() ? L : 0u) | (n->is_lcell_comb() ? C : 0) | (n->is_lcell_ff() ? LF : 0) |
           (n->is_ff() ? F : 0) | (n->is_lcell_hsadder() ? H : 0) | (n->is_ram() ? R : 0) |
           (n->is_pin() ? PIN : 0) | (n->is_clkbuf() ? CLK : 0) | (n->is_mac_mult() ? MM : 0) |
           (n->is_mac_out() ? MO : 0) | (n->is_pll() ? PLL : 0) | (n->is_ksm_lcell() ? KSM : 0);
}

// One row of expected answers for a class. The types are plain integers, so the test casts the
// atom's enum values to int before it compares them.
struct CLASS_CASE {
    const char* name;
    int family;
    int atom_type;
    int wysiwyg;
    unsigned kinds;
    // The order counts: a port's position in the list is the slot number that implements() must
    // return for it.
    std::vector<int> fixed_inputs;
    std::vector<int> fixed_outputs;
};

// Port types in slot order. Port 11 is slot 0 and port 2 is slot 7, so moving an entry changes the
// expected slot of the others.
const std::vector<int> LUT6_IN = {11, 12, 13, 14, 15, 16, 17, 2, 269};
const std::vector<int> LUT6_OUT = {8, 7, 0, 251};
const std::vector<int> LUT4_IN = {11, 12, 13, 14, 2};
const std::vector<int> LUT4_OUT = {8, 0};
const std::vector<int> REG_IN = {18, 29, 30, 28, 1, 5, 6, 7};
// The BLV list has one more port, 0, in slot 4. The ports after it move up by one: port 1 is slot
// 4 here and slot 5 there.
const std::vector<int> REG_BLV_IN = {18, 29, 30, 28, 0, 1, 5, 6, 7};
const std::vector<int> REG_OUT = {9};

// An empty port list means that the class has no fixed slots, not that it takes no terms. The RAM
// and MAC rows list no fixed outputs, yet later tests add outputs to atoms of those classes.
const CLASS_CASE k_classes[] = {
    {"CDB_ATOM_BLV_LCELL_COMB", 6, 0, 0, L | C, LUT6_IN, LUT6_OUT},
    {"CDB_ATOM_BLV_LCELL_FF", 6, 1, 1, L | LF | F, REG_BLV_IN, REG_OUT},
    {"CDB_ATOM_POMA_LCELL_COMB", 12, 2, 2, L | C, LUT4_IN, LUT4_OUT},
    {"CDB_ATOM_POMA_FF", 12, 3, 3, L | F, REG_IN, REG_OUT},
    {"CDB_ATOM_TOVANEII_LCELL_COMB", 13, 307, 307, L | C, LUT4_IN, LUT4_OUT},
    {"CDB_ATOM_TOVANEII_LCELL_FF", 13, 308, 308, L | LF | F, REG_IN, REG_OUT},
    {"CDB_ATOM_DORREL_LCELL_COMB", 27, 320, 320, L | C, LUT6_IN, LUT6_OUT},
    {"CDB_ATOM_DORREL_LCELL_FF", 27, 322, 322, L | LF | F, REG_IN, REG_OUT},
    {"CDB_ATOM_DORREL_LCELL_HSADDER", 27, 321, 321, L | H, {11, 12, 13, 14, 103, 104}, {437, 438, 43, 44}},
    {"CDB_ATOM_GALDRIC_FF", 38, 133, 133, L | F, REG_IN, REG_OUT},
    {"CDB_ATOM_NQB_LCELL_COMB", 45, 152, 152, L | C, LUT6_IN, LUT6_OUT},
    {"CDB_ATOM_NQB_FF", 45, 153, 153, L | F, REG_IN, REG_OUT},
    {"CDB_ATOM_VEXAN_LCELL_COMB", 46, 236, 236, L | C, LUT6_IN, LUT6_OUT},
    {"CDB_ATOM_VEXAN_FF", 46, 390, 237, L | F, REG_IN, REG_OUT},  // atom type 390, WYSIWYG 237
    {"CDB_ATOM_PELLONV_LCELL_COMB", 43, 190, 190, L | C, LUT6_IN, LUT6_OUT},
    {"CDB_ATOM_PELLONV_FF", 43, 191, 191, L | F, REG_IN, REG_OUT},
    {"CDB_ATOM_KSM_LCELL", 51, 10, 10, L | KSM,
     {11, 12, 13, 14, 2, 103, 104, 29, 30, 0, 1, 5, 28, 6, 7, 166, 165}, {8, 9, 0, 43, 44}},
    {"CDB_ATOM_BLV_IO", 6, 298, 419, PIN, {388, 20, 18, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 267, 268},
     {252, 9, 115}},
    {"CDB_ATOM_DORREL_IO", 27, 327, 419, PIN,
     {388, 20, 18, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 267, 268}, {252, 9, 115}},
    {"CDB_ATOM_BLV_CLKBUF", 6, 300, 419, CLK, {68, 7}, {21}},
    {"CDB_ATOM_DORREL_CLKBUF", 27, 337, 419, CLK, {68, 7}, {21}},
    {"CDB_ATOM_BLACK_BOX", 0, 306, 419, 0, {}, {}},
    {"CDB_ATOM_BOUNDARY_PORT", 0, 364, 419, 0, {}, {}},
    {"CDB_ATOM_PLL", 0, 402, 419, PLL, {}, {}},
    {"CDB_ATOM_BLV_EC", 6, 299, 299, R, {32, 33, 36, 37, 38, 86, 87, 98, 99}, {}},
    {"CDB_ATOM_POMA_EC", 12, 277, 277, R, {32, 33, 36, 37, 38, 86, 87, 98, 99}, {}},
    {"CDB_ATOM_TOVANEII_EC", 13, 313, 313, R, {32, 33, 36, 37, 38, 86, 87, 98, 99}, {}},
    {"CDB_ATOM_NQB_EC", 45, 185, 185, R, {32, 33, 36, 37, 38, 86, 87, 98, 99}, {}},
    {"CDB_ATOM_VEXAN_EC", 46, 252, 252, R, {32, 33, 36, 37, 38, 86, 87, 98, 99}, {}},
    {"CDB_ATOM_KSM_EC", 51, 15, 15, R, {32, 33, 36, 37, 38, 86, 87, 98, 99}, {}},
    {"CDB_ATOM_PELLONV_RAM", 43, 226, 226, R, {32, 33, 36, 37, 38, 86, 87, 98, 99}, {}},
    {"CDB_ATOM_MAC_MULT", 0, 409, 419, MM, {167, 168, 281, 287}, {}},
    {"CDB_ATOM_MAC_OUT", 0, 410, 419, MO, {167, 168, 281, 287}, {}},
};

// Atoms made by the database come from the tracked allocator: free them with release().
struct RELEASE {
    void operator()(CDB_ATOM_NODE* n) const { n->release(); }
};
using ATOM_PTR = std::unique_ptr<CDB_ATOM_NODE, RELEASE>;

// The caller owns the atom. An unknown class name gives an empty pointer, so a caller has to check
// the result before using it.
ATOM_PTR make(const std::string& cls) { return ATOM_PTR(CDB_ATOM_NODE::create_by_class_name(cls)); }

TEST(CdbFamilies, ClassTableTypesKindsAndPortSets) {
    for (const CLASS_CASE& c : k_classes) {
        SCOPED_TRACE(c.name);
        ATOM_PTR n = make(c.name);
        // A null atom ends the whole test here, and the remaining rows are not tried, because the
        // lines below dereference it.
        ASSERT_NE(n, nullptr);
        EXPECT_STREQ(n->get_class_name(), c.name);
        EXPECT_EQ(n->get_family(), c.family);
        EXPECT_EQ(int(n->get_atom_type()), c.atom_type);
        EXPECT_EQ(int(n->get_wysiwyg_type()), c.wysiwyg);
        EXPECT_EQ(kinds_of(n.get()), c.kinds);
        EXPECT_EQ(n->get_fixed_input_ports(), c.fixed_inputs);
        EXPECT_EQ(n->get_fixed_output_ports(), c.fixed_outputs);
        // For the six-input cells, port 11 must answer 0 and port 269, the last in the list, must
        // answer 8.
        for (size_t i = 0; i < c.fixed_inputs.size(); ++i)
            EXPECT_EQ(n->implements(DB_INPUT_PORT_TYPE(c.fixed_inputs[i])), i);
        for (size_t i = 0; i < c.fixed_outputs.size(); ++i)
            EXPECT_EQ(n->implements(DB_OUTPUT_PORT_TYPE(c.fixed_outputs[i])), i);
        // A fresh atom has empty fixed slots and no terms.
        EXPECT_EQ(n->get_num_input_terms(), int(c.fixed_inputs.size()));
        EXPECT_EQ(n->get_primary_output_term(), nullptr);
        // Every fixed port takes one term at index 0 and no second one.
        for (int p : c.fixed_inputs) {
            ASSERT_NE(n->add_input_term(DB_INPUT_PORT_TYPE(p)), nullptr) << p;
            // The second add returns null and leaves the first term in place, which the lookup on
            // the next line then finds.
            EXPECT_EQ(n->add_input_term(DB_INPUT_PORT_TYPE(p)), nullptr) << p;
            EXPECT_EQ(n->get_input_term_by_type(DB_INPUT_PORT_TYPE(p))->get_port_type(), p);
        }
        for (int p : c.fixed_outputs) ASSERT_NE(n->add_output_term(DB_OUTPUT_PORT_TYPE(p)), nullptr) << p;
        // The check runs once every fixed slot is filled, so an atom with all its fixed terms
        // present must give an empty list of problems.
        std::vector<std::string> problems;
        n->verify_terms(&problems);
        EXPECT_TRUE(problems.empty());
    }
}

TEST(CdbFamilies, FamilyConstructorsAndKindsOfSpecialAtoms) {
    // These atoms are built directly as local objects and end with the scope, so they need no
    // release() as the ones made by the database do.
    CDB_ATOM_DORREL_LCELL_COMB a(false);
    CDB_ATOM_DORREL_LCELL_FF b(false);
    CDB_ATOM_DORREL_LCELL_HSADDER c(false);
    CDB_ATOM_KSM_LCELL k(CDB_LCELL_MODE_NORMAL);
    CDB_ATOM_VEXAN_FF v;
    EXPECT_TRUE(a.is_lcell_comb());
    EXPECT_TRUE(b.is_lcell_ff() && b.is_ff());
    EXPECT_TRUE(c.is_lcell_hsadder() && c.is_lcell() && !c.is_lcell_comb());
    // A kesmin cell can hold a register and still answers no to is_ff(), so code that looks for
    // registers with is_ff() alone would pass it by.
    EXPECT_TRUE(k.is_lcell() && !k.is_lcell_comb() && !k.is_ff());
    // A vexan register is born with atom type 390 (the pipelining test reads
    // it); for the other registers the register setting 390 is the atom type.
    v.setup();
    EXPECT_TRUE(v.is_setup());
    // The atom type and the WYSIWYG type are separate values and need not match: here they are 390
    // and 237.
    EXPECT_EQ(v.get_atom_type(), CDB_ATOM_REGISTER_390_ENUM);
    EXPECT_EQ(v.get_wysiwyg_type(), CDB_WYS_VEXAN_FF);
    CDB_ATOM_POMA_FF p;
    EXPECT_EQ(p.get_atom_type(), CDB_ATOM_POMA_FF_ENUM);
    // The atom type can change after construction. Once it is 390, a comparison with
    // CDB_ATOM_POMA_FF_ENUM no longer recognizes this register.
    p.set_atom_type(390);
    EXPECT_EQ(p.get_atom_type(), CDB_ATOM_REGISTER_390_ENUM);
    // Kinds not tied to logic cells.
    EXPECT_TRUE(CDB_ATOM_OBUF().is_output_buffer());
    // Each temporary atom lives until the end of its full expression, which is long enough because
    // the kind answer is a plain bool.
    EXPECT_TRUE(CDB_ATOM_DDIO_OUT().is_ddio_out());
    EXPECT_TRUE(CDB_ATOM_DELAY_CHAIN().is_delay_chain());
    EXPECT_TRUE(CDB_ATOM_CONTROL_REG().is_control_reg());
    EXPECT_TRUE(CDB_ATOM_OUTPUT_PHASE_ALIGNMENT().is_output_phase_alignment());
    EXPECT_TRUE(CDB_ATOM_DDIO_OE().is_ddio_oe() && CDB_ATOM_DDIO_OE().is_io());
    EXPECT_FALSE(CDB_ATOM_PLL().is_lcell());
}

TEST(CdbFamilies, GenericCreationByFamily) {
    struct CASE {
        int family;
        const char* comb;
        const char* ff;
        const char* ram;
    };
    // The family asked for need not be the one the class reports, nor need one family's classes
    // share a name. Family 39 creates the POMA classes, which report 12, and family 38 takes its
    // register from GALDRIC but its LUT cell and RAM from NQB. A null entry means that creation
    // must fail.
    const CASE cases[] = {
        {6, "CDB_ATOM_BLV_LCELL_COMB", "CDB_ATOM_BLV_LCELL_FF", "CDB_ATOM_BLV_EC"},
        {39, "CDB_ATOM_POMA_LCELL_COMB", "CDB_ATOM_POMA_FF", "CDB_ATOM_POMA_EC"},
        {13, "CDB_ATOM_TOVANEII_LCELL_COMB", "CDB_ATOM_TOVANEII_LCELL_FF", "CDB_ATOM_TOVANEII_EC"},
        {27, "CDB_ATOM_DORREL_LCELL_COMB", "CDB_ATOM_DORREL_LCELL_FF", nullptr},
        {38, "CDB_ATOM_NQB_LCELL_COMB", "CDB_ATOM_GALDRIC_FF", "CDB_ATOM_NQB_EC"},
        {43, "CDB_ATOM_PELLONV_LCELL_COMB", "CDB_ATOM_PELLONV_FF", "CDB_ATOM_PELLONV_RAM"},
        {51, "CDB_ATOM_KSM_LCELL", "CDB_ATOM_KSM_LCELL", "CDB_ATOM_KSM_EC"},
        {7, nullptr, nullptr, nullptr},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.family);
        // This array and the one below are read with the same index, so their order must match:
        // LUT cell, register, RAM.
        const CDB_ATOM_BASIC_TYPE kinds[] = {CDB_ATOM_BASIC_COMB, CDB_ATOM_BASIC_REGISTER, CDB_ATOM_BASIC_RAM};
        const char* expect[] = {c.comb, c.ff, c.ram};
        for (int i = 0; i < 3; ++i) {
            ATOM_PTR n(CDB_ATOM_NODE::create_node(c.family, kinds[i], false, true));
            // A kind that the family lacks must give null. The loop goes on to the next kind
            // instead of ending, so a family with gaps is still checked in full.
            if (!expect[i]) {
                EXPECT_EQ(n, nullptr);
                continue;
            }
            ASSERT_NE(n, nullptr);
            EXPECT_STREQ(n->get_class_name(), expect[i]);
        }
    }
    // This call leaves out the last two arguments and so covers their defaults. The cast checks
    // the real C++ type, while the loop above compares the reported class name.
    ATOM_PTR ram(CDB_ATOM_NODE::create_node(43, CDB_ATOM_BASIC_RAM));
    EXPECT_NE(dynamic_cast<CDB_ATOM_PELLONV_RAM*>(ram.get()), nullptr);
    EXPECT_EQ(CDB_ATOM_NODE::create_by_class_name("NO_SUCH_CLASS"), nullptr);
}

TEST(CdbFamilies, FlagBitsAreLegalPerClass) {
    // Declared before the atoms so that it is in place for any report they cause; the test then
    // counts what it collected.
    MSG_CAPTURE capture;
    CDB_ATOM_KSM_LCELL k;
    CDB_ATOM_POMA_LCELL_COMB p(false);
    CDB_ATOM_DORREL_LCELL_COMB d(false);
    CDB_ATOM_BLV_IO io;
    // Which bits are legal depends on the class: DATAC_IS_DATA is accepted by the POMA LUT cell
    // and refused by the DORREL one. Asking is harmless, and even the number 64 gets a plain no;
    // it is setting an illegal bit that raises a report.
    EXPECT_TRUE(k.bit_is_legal(CDB_ATOM_BIT_QFBK) && k.bit_is_legal(CDB_ATOM_BIT_DATAC_IS_CIN));
    EXPECT_TRUE(p.bit_is_legal(CDB_ATOM_BIT_DATAC_IS_DATA));
    EXPECT_FALSE(d.bit_is_legal(CDB_ATOM_BIT_DATAC_IS_DATA));
    EXPECT_TRUE(io.bit_is_legal(CDB_ATOM_BIT_VIRTUAL_IO));
    EXPECT_FALSE(d.bit_is_legal(CDB_ATOM_BIT_VIRTUAL_IO));
    EXPECT_FALSE(d.bit_is_legal(CDB_ATOM_BITS_ENUM(64)));
    // kesmin creation settings: 29 set, then 28 and 3 cleared.
    k.set_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
    k.set_bit(CDB_ATOM_BIT_QFBK);
    k.clear_bit(CDB_ATOM_BIT_QFBK);
    EXPECT_TRUE(k.test_bit(CDB_ATOM_BIT_DATAC_IS_DATA));
    EXPECT_FALSE(k.test_bit(CDB_ATOM_BIT_QFBK));
    // The calls so far used legal bits, so nothing may have been reported before the deliberate
    // error below.
    EXPECT_EQ(capture.internal_errors().size(), 0u);
    // An illegal bit is reported and not set.
    d.set_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
    EXPECT_FALSE(d.test_bit(CDB_ATOM_BIT_DATAC_IS_DATA));
    // The report is found by the text of the failed condition, so rewording that condition in the
    // library also means changing this string.
    EXPECT_EQ(capture.internal_error_count("bit_is_legal(bit)"), 1);
}

TEST(CdbFamilies, LutPolarityAndMaskOrderPerFamily) {
    struct CASE {
        const char* cls;
        bool polarity;
        bool mirrored;
        int lut_inputs;
    };
    // In these rows the polarity is the opposite of the mirroring. Neither follows from the number
    // of inputs: DORREL and NQB both have six, with polarity true for one and false for the other.
    const CASE cases[] = {
        {"CDB_ATOM_BLV_LCELL_COMB", false, true, 6},      {"CDB_ATOM_POMA_LCELL_COMB", true, false, 4},
        {"CDB_ATOM_TOVANEII_LCELL_COMB", true, false, 4}, {"CDB_ATOM_DORREL_LCELL_COMB", true, false, 6},
        {"CDB_ATOM_NQB_LCELL_COMB", false, true, 6},      {"CDB_ATOM_VEXAN_LCELL_COMB", false, true, 6},
        {"CDB_ATOM_PELLONV_LCELL_COMB", false, true, 6},  {"CDB_ATOM_KSM_LCELL", true, false, 4},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.cls);
        ATOM_PTR n = make(c.cls);
        EXPECT_EQ(n->get_lut_input_polarity(DB_DATA_A), c.polarity);
        EXPECT_EQ(n->get_lut_input_polarity(DB_DATA_D), c.polarity);
        // The clock is not a LUT input, and its polarity is true even in the families whose data
        // inputs answer false.
        EXPECT_TRUE(n->get_lut_input_polarity(DB_CLOCK));
        EXPECT_EQ(n->is_lutmask_mirrored(), c.mirrored);
        EXPECT_EQ(n->get_lut_input_count(), c.lut_inputs);
    }
    // The free functions give the same conventions from a family number alone, with no atom at
    // hand.
    EXPECT_TRUE(cdb_family_lut_polarity(39) && cdb_family_lut_polarity(51));
    EXPECT_FALSE(cdb_family_lut_polarity(38));
    EXPECT_EQ(cdb_family_lut_inputs(12), 4);
    EXPECT_EQ(cdb_family_lut_inputs(46), 6);
}

TEST(CdbFamilies, SixInputMaskDependingOnInputFGrowsDataF) {
    CDB_ATOM_DORREL_LCELL_COMB n(false);
    n.add_input_term(DB_DATA_A);
    // Entry i of the mask is the output when the inputs spell i, with A as the lowest bit. The
    // pattern 1010 repeats through all 64 entries, so the upper half, where F is 1, equals the
    // lower half and F has no effect.
    n.set_lutmask(CDB_LUTMASK(6, 0xAAAAAAAAAAAAAAAAull), false);  // depends on A only
    EXPECT_EQ(n.get_input_term_by_type(DB_DATA_F), nullptr);
    // Entries 0 to 31 are 0 and entries 32 to 63 are 1, so the output equals F. The cell has no
    // such term yet, and set_lutmask() must add one, or the mask would depend on an input that
    // does not exist.
    n.set_lutmask(CDB_LUTMASK(6, 0xFFFFFFFF00000000ull), true);  // depends on F
    CDB_ATOM_ITERM* f = n.get_input_term_by_type(DB_DATA_F);
    ASSERT_NE(f, nullptr);
    // The added input is left open, so connecting it remains the caller's task.
    EXPECT_FALSE(f->is_connected());
    EXPECT_EQ(n.get_lutmask().get_value(), 0xFFFFFFFF00000000ull);
    EXPECT_TRUE(n.get_lutmask_flag());
    // Setting it again grows nothing more.
    n.set_lutmask(CDB_LUTMASK(6, 0xFFFFFFFF00000000ull), true);
    // The count covers the nine fixed slots of this class, filled or empty. It would rise only if
    // a second F input were added outside them.
    EXPECT_EQ(n.get_num_input_terms(), 9);
    // A 4-LUT never grows it.
    CDB_ATOM_POMA_LCELL_COMB p(false);
    // Entries 0 to 7 are 1 and entries 8 to 15 are 0, so this mask depends on D alone. With
    // sixteen entries there is no F to depend on.
    p.set_lutmask(CDB_LUTMASK(4, 0x00FF), false);
    EXPECT_EQ(p.get_input_term_by_type(DB_DATA_F), nullptr);
}

TEST(CdbFamilies, OutputMasksLutAndCarry) {
    CDB_ATOM_KSM_LCELL k;
    CDB_ATOM_OTERM* comb = k.add_output_term(DB_COMB_OUT);
    CDB_ATOM_OTERM* reg = k.add_output_term(DB_REG_OUT);
    CDB_ATOM_OTERM* cout = k.add_output_term(DB_CARRY_OUT);
    CDB_ATOM_OTERM* c1 = k.add_output_term(DB_COUT1);
    // The LUT mask is read back through both the combinational and the register output, the carry
    // mask through the carry output, so the output's port type decides which mask a term reports.
    k.set_lutmask(CDB_LUTMASK(4, 0x96A5), true);
    k.set_carry_lutmask(CDB_LUTMASK(4, 0xE8E8), false);
    EXPECT_TRUE(k.test_bit(CDB_ATOM_BIT_DATAC_IS_CIN));  // the mask flag of a kesmin cell
    EXPECT_EQ(comb->get_lutmask().get_value(), 0x96A5u);
    EXPECT_EQ(reg->get_lutmask().get_value(), 0x96A5u);
    EXPECT_EQ(cout->get_lutmask().get_value(), 0xE8E8u);
    EXPECT_EQ(k.get_lutmask(1).get_value(), 0xE8E8u);  // the adder mask
    // A mask set on one carry output belongs to that output: COUT1 now reads 0x1234 while the
    // plain carry output keeps 0xE8E8.
    c1->set_carry_lutmask(CDB_LUTMASK(4, 0x1234));
    EXPECT_EQ(c1->get_lutmask().get_value(), 0x1234u);
    EXPECT_EQ(cout->get_lutmask().get_value(), 0xE8E8u);
    // Each call overwrites the flag, even when the mask stays the same. On this cell the flag
    // decides whether the combinational output depends on the carry-in, so a wrong value changes
    // the cell's logic and not just a label.
    k.set_lutmask(CDB_LUTMASK(4, 0x96A5), false);
    EXPECT_FALSE(k.test_bit(CDB_ATOM_BIT_DATAC_IS_CIN));
}

TEST(CdbFamilies, KesminRegisterOutputAndNaming) {
    // Declared before the cell and so destroyed after it, since the cell and its terms are given
    // names that come from this manager.
    HDB_NAME_MGR names;
    CDB_ATOM_KSM_LCELL k;
    CDB_ATOM_OTERM* comb = k.add_output_term(DB_COMB_OUT, 0, names.get_or_create_name("top|c"));
    CDB_ATOM_OTERM* reg = k.add_output_term(DB_REG_OUT, 0, names.get_or_create_name("top|r"));
    EXPECT_FALSE(reg->is_registered());  // no register until the cell is given one
    // Having a DB_REG_OUT term is not enough to make it registered; the cell must be told which
    // output its register drives. The calls after it make the cell take its name from that output.
    k.set_register_output(reg);
    k.set_register_name(reg->get_instance_name());
    k.set_register_naming(true);
    k.set_instance_name(reg->get_instance_name());
    EXPECT_TRUE(reg->is_registered());
    EXPECT_FALSE(comb->is_registered());
    EXPECT_TRUE(k.takes_name_from_register_output());
    // Removal of the register as done by retiming.
    k.release_register_naming();
    // The cell is renamed after its combinational output before the register output is let go, so
    // it does not keep the name of a register that it no longer has.
    k.set_instance_name(comb->get_instance_name());
    k.release_register_output_as_name_source();
    EXPECT_FALSE(reg->is_registered());
    // Passing null takes the term out without putting another in its place. The old term is
    // returned and belongs to the caller, who deletes it.
    CDB_ATOM_OTERM* old = k.replace_output_term_by_type(nullptr, DB_REG_OUT);
    EXPECT_EQ(old, reg);
    delete old;
    EXPECT_EQ(k.get_output_term_by_type(DB_REG_OUT), nullptr);
    // Deleting the register output forgets it as the register.
    CDB_ATOM_OTERM* reg2 = k.add_output_term(DB_REG_OUT);
    k.set_register_output(reg2);
    // The term is deleted while it is still the register output. The cell must drop its pointer at
    // that moment, or it would keep one to freed memory.
    delete reg2;
    EXPECT_EQ(k.get_register_output(), nullptr);
}

TEST(CdbFamilies, RegistersSyncLoadStateAndDependencies) {
    CDB_ATOM_DORREL_LCELL_FF r(false);
    EXPECT_TRUE(r.is_synch_load_inactive());
    CDB_ATOM_ITERM* sl = r.add_input_term(DB_SYNCH_LOAD);
    CDB_ATOM_ITERM* d = r.add_input_term(DB_REGIN);
    CDB_ATOM_OTERM* q = r.add_output_term(DB_REG_OUT);
    // The load input now exists but is open, and the answer is the same as with no such input at
    // all, because an open synchronous load reads 0.
    EXPECT_TRUE(r.is_synch_load_inactive());
    // A constant decides the state: tied to 1, the load is always active; tied to 0 further down,
    // it is inactive again.
    sl->set_vcc();
    EXPECT_TRUE(r.is_synch_load_always_active());
    EXPECT_FALSE(r.is_synch_load_inactive());
    sl->set_gnd();
    EXPECT_TRUE(r.is_synch_load_inactive());
    EXPECT_TRUE(q->is_registered());
    EXPECT_TRUE(r.is_iterm_in_logic_of(d, q));
    // An open clock enable reads 1, so a register with nothing connected there is enabled.
    EXPECT_TRUE(r.get_default_input_value(DB_CLOCK_ENABLE));
    // The asynchronous clear is active low: open, it reads 1 (inactive); the
    // synchronous clear and load stay active high and read 0.
    EXPECT_TRUE(r.get_default_input_value(DB_CLEAR));
    EXPECT_FALSE(r.get_default_input_value(DB_SYNCH_CLEAR));
    EXPECT_FALSE(r.get_default_input_value(DB_ASYNCH_LOAD));
    EXPECT_EQ(r.get_power_up(), CDB_POWER_UP_LOW);
    r.set_power_up(CDB_POWER_UP_HIGH);
    EXPECT_EQ(r.get_power_up(), CDB_POWER_UP_HIGH);

    CDB_ATOM_DORREL_LCELL_COMB c(false);
    CDB_ATOM_ITERM* a = c.add_input_term(DB_DATA_A);
    CDB_ATOM_OTERM* o = c.add_output_term(DB_COMB_OUT);
    EXPECT_TRUE(c.is_iterm_in_logic_of(a, o));
    EXPECT_FALSE(c.is_iterm_in_logic_of(d, o));  // another atom's input
    EXPECT_FALSE(o->is_registered());
}

// Which output of a cell depends on which input, one row per question.
struct DEPENDENCY_CASE {
    const char* class_name;
    int bit;          // set on the atom first, -1 for none
    bool cascade_in;  // a connected register cascade input (kesmin)
    DB_INPUT_PORT_TYPE in;
    DB_OUTPUT_PORT_TYPE out;
    bool expected;
};

TEST(CdbFamilies, OutputDependsOnInputByCellSemantics) {
    // Several rows repeat a question with one setting changed. On the kesmin cell, DATA_A reaches
    // the register output until the cascade is connected, and the clock reaches the combinational
    // output only once QFBK is set. A new rule is best added as such a pair, so that both answers
    // are pinned down.
    const DEPENDENCY_CASE cases[] = {
        // 4-input LUT cell: C is data with bit 29, the carry-in without it.
        {"CDB_ATOM_POMA_LCELL_COMB", CDB_ATOM_BIT_DATAC_IS_DATA, false, DB_DATA_C, DB_COMB_OUT, true},
        {"CDB_ATOM_POMA_LCELL_COMB", CDB_ATOM_BIT_DATAC_IS_DATA, false, DB_CARRY_IN, DB_COMB_OUT, false},
        {"CDB_ATOM_POMA_LCELL_COMB", -1, false, DB_CARRY_IN, DB_COMB_OUT, true},
        {"CDB_ATOM_POMA_LCELL_COMB", CDB_ATOM_BIT_DATAC_IS_DATA, false, DB_CARRY_IN, DB_CARRY_OUT, true},
        {"CDB_ATOM_POMA_LCELL_COMB", -1, false, DB_DATA_D, DB_CARRY_OUT, true},
        // 6-input LUT cell: data inputs feed all four outputs, the carry and
        // share inputs only the adder.
        {"CDB_ATOM_DORREL_LCELL_COMB", -1, false, DB_DATA_G, DB_COMB_OUT, true},
        {"CDB_ATOM_DORREL_LCELL_COMB", -1, false, DB_DATA_A, DB_SHARE_OUT, true},
        {"CDB_ATOM_DORREL_LCELL_COMB", -1, false, DB_DATA_E, DB_SUM_OUT, true},
        {"CDB_ATOM_DORREL_LCELL_COMB", -1, false, DB_CARRY_IN, DB_COMB_OUT, false},
        {"CDB_ATOM_DORREL_LCELL_COMB", -1, false, DB_CARRY_IN, DB_SUM_OUT, true},
        {"CDB_ATOM_DORREL_LCELL_COMB", -1, false, DB_SHARE_IN, DB_CARRY_OUT, true},
        {"CDB_ATOM_DORREL_LCELL_COMB", -1, false, DB_SHARE_IN, DB_SHARE_OUT, false},
        {"CDB_ATOM_DORREL_LCELL_COMB", -1, false, DB_SHARE_IN, DB_COMB_OUT, false},
        // Kesmin cell: the LUT feeds the register unless the cascade does.
        {"CDB_ATOM_KSM_LCELL", -1, false, DB_DATA_A, DB_REG_OUT, true},
        {"CDB_ATOM_KSM_LCELL", -1, true, DB_DATA_A, DB_REG_OUT, false},
        {"CDB_ATOM_KSM_LCELL", -1, true, DB_REG_CASCADE_IN, DB_REG_OUT, true},
        {"CDB_ATOM_KSM_LCELL", -1, false, DB_INVERTA, DB_COMB_OUT, true},
        {"CDB_ATOM_KSM_LCELL", -1, false, DB_CLOCK, DB_REG_OUT, true},
        {"CDB_ATOM_KSM_LCELL", -1, false, DB_CLOCK, DB_COMB_OUT, false},
        {"CDB_ATOM_KSM_LCELL", CDB_ATOM_BIT_QFBK, false, DB_CLOCK, DB_COMB_OUT, true},
        {"CDB_ATOM_KSM_LCELL", -1, false, DB_SYNCH_DATA, DB_CARRY_OUT, false},
        {"CDB_ATOM_KSM_LCELL", -1, false, DB_CARRY_IN, DB_COMB_OUT, false},
        {"CDB_ATOM_KSM_LCELL", -1, false, DB_CARRY_IN, DB_REG_OUT, false},
        {"CDB_ATOM_KSM_LCELL", CDB_ATOM_BIT_DATAC_IS_CIN, false, DB_CARRY_IN, DB_COMB_OUT, true},
        {"CDB_ATOM_KSM_LCELL", CDB_ATOM_BIT_DATAC_IS_CIN, false, DB_CARRY_IN, DB_REG_OUT, true},
        {"CDB_ATOM_KSM_LCELL", -1, false, DB_CIN1, DB_COUT0, true},
        {"CDB_ATOM_KSM_LCELL", -1, false, DB_DATA_B, DB_COUT1, true},
        // Registers and every other atom: each input feeds each output.
        {"CDB_ATOM_DORREL_LCELL_FF", -1, false, DB_CLOCK, DB_REG_OUT, true},
        {"CDB_ATOM_DORREL_LCELL_HSADDER", -1, false, DB_CIN0, DB_SUM_OUT1, true},
        {"CDB_ATOM_PLL", -1, false, DB_CLOCK, DB_CLKBUF_OUT, true},
    };
    for (const DEPENDENCY_CASE& c : cases) {
        // The trace prints the ports as numbers, so a failure has to be looked up in the port
        // enums.
        SCOPED_TRACE(std::string(c.class_name) + " in " + std::to_string(c.in) + " out " + std::to_string(c.out));
        ATOM_PTR n = make(c.class_name);
        ASSERT_NE(n, nullptr);
        n->setup();
        // The value -1 stands for no bit and must not reach set_bit(), which reports an illegal
        // bit as an error.
        if (c.bit >= 0) n->set_bit(CDB_ATOM_BITS_ENUM(c.bit));
        CDB_ATOM_ITERM* t = n->add_input_term(c.in);
        CDB_ATOM_OTERM* o = n->add_output_term(c.out);
        ASSERT_TRUE(t && o);
        if (c.cascade_in) {
            // In one row the input asked about is the cascade itself and is already there, so it
            // is looked up first and not added twice. Tying it to a constant counts as a
            // connection.
            CDB_ATOM_ITERM* cascade = n->get_input_term_by_type(DB_REG_CASCADE_IN);
            (cascade ? cascade : n->add_input_term(DB_REG_CASCADE_IN))->set_vcc();
        }
        EXPECT_EQ(n->does_oterm_depend_on_iterm(o, t), c.expected);
        // A null term on either side must give false, not a crash.
        EXPECT_FALSE(n->does_oterm_depend_on_iterm(o, nullptr));
        EXPECT_FALSE(n->does_oterm_depend_on_iterm(nullptr, t));
    }
    // Terms of another atom.
    CDB_ATOM_DORREL_LCELL_COMB a(false);
    CDB_ATOM_DORREL_LCELL_COMB b(false);
    CDB_ATOM_OTERM* o = a.add_output_term(DB_COMB_OUT);
    CDB_ATOM_ITERM* t = b.add_input_term(DB_DATA_A);
    // The output belongs to a and the input to b, so each atom owns one of the two terms. Both
    // atoms are asked, which shows that the answer is false whichever term is the foreign one.
    EXPECT_FALSE(a.does_oterm_depend_on_iterm(o, t));
    EXPECT_FALSE(b.does_oterm_depend_on_iterm(o, t));
}

TEST(CdbFamilies, LatchInformation) {
    CDB_ATOM_DORREL_LCELL_COMB n(false);
    EXPECT_FALSE(n.is_latch());
    EXPECT_EQ(n.get_latch_info(), nullptr);
    CDB_ATOM_LATCH_INFO info;
    // A port role that has not been filled in reads DB_MAX_INPUT_PORT_TYPE, so this value has to
    // be tested for before it is used as a port.
    EXPECT_EQ(info.get_enable_port(), DB_MAX_INPUT_PORT_TYPE);
    // The order of the arguments matters, as they are all ports: the first is the clear and the
    // third is the enable, as the checks below show.
    info.set_full_latch_info(DB_DATA_F, DB_DATA_E, DB_DATA_D, DB_DATA_C, DB_COMB_OUT,
                             CDB_LATCH_ENABLE_MODE_INVERTED);
    n.set_latch_info(info);
    ASSERT_TRUE(n.is_latch());
    // The swap renames ports and leaves the roles alone. The enable was on D and moves to A; the
    // clear is on F, which takes no part, and stays there.
    n.get_latch_info()->swap_input_ports(DB_DATA_D, DB_DATA_A);
    EXPECT_EQ(n.get_latch_info()->get_enable_port(), DB_DATA_A);
    EXPECT_EQ(n.get_latch_info()->get_clear_port(), DB_DATA_F);
    EXPECT_EQ(n.get_latch_info()->get_enable_mode(), 1);
    n.clear_latch_info();
    EXPECT_FALSE(n.is_latch());
}

TEST(CdbFamilies, RamBlockSettingsContentsSlicesAndObservableOutputs) {
    MSG_CAPTURE capture;
    HDB_NAME_MGR names;
    HDB_INSTANCE_NAME* mem = names.get_or_create_name("top|mem");
    // The two flag sets belong to ports A and B in that order. Flag 8 is given for A and the set
    // for B is empty, so the same question gets different answers for the two ports.
    CDB_ATOM_KSM_EC ram(mem, "db/p.0.rmp.mif", cdb_make_ram_flags({1, 2, 8, 11}), CDB_RAM_FLAG_SET());
    EXPECT_EQ(ram.get_logical_name(), mem);
    EXPECT_EQ(ram.get_instance_name(), mem);
    EXPECT_TRUE(ram.ram_mode_is(CDB_RAM_FLAG_ENUM(8), CDB_RAM_PORT_A));
    EXPECT_FALSE(ram.ram_mode_is(CDB_RAM_FLAG_ENUM(8), CDB_RAM_PORT_B));
    EXPECT_EQ(cdb_get_ram_flags(ram.get_ram_flags(CDB_RAM_PORT_A)), (std::vector<int>{1, 2, 8, 11}));
    // The kesmin RAM creation sequence (address width 10).
    int aw = 10, depth = 1 << aw;
    ram.set_block_type(3);
    ram.set_target_block_type(CDB_RAM_BLOCK_TYPE_MEDIUM);
    // Depth, address width and last address are set separately and must be kept in step by the
    // caller: width 10 gives depth 1 << 10 = 1024 and last address 1023, counted from 0.
    ram.set_logical_depth(depth, CDB_RAM_PORT_A);
    ram.set_address_width(aw, CDB_RAM_PORT_A);
    ram.set_last_address(depth - 1, CDB_RAM_PORT_A);
    ram.set_data_width(1, CDB_RAM_PORT_A);
    EXPECT_EQ(ram.get_logical_depth(CDB_RAM_PORT_A), 1024);
    EXPECT_EQ(ram.get_last_address(CDB_RAM_PORT_A), 1023);
    EXPECT_EQ(ram.get_first_address(CDB_RAM_PORT_A), 0);
    // A bad port is reported and changes nothing.
    ram.set_logical_width(7, CDB_RAM_PORT_ENUM(2));
    // As with the illegal flag bit, the report is matched by the text of the condition that
    // failed.
    EXPECT_EQ(capture.internal_error_count("port == CDB_RAM_PORT_A || port == CDB_RAM_PORT_B"), 1);

    // Four bits of content with bit 2 alone set. Reading bit 99, far past the end, gives false
    // instead of failing.
    VTL_BOOL_VECTOR content(4);
    content.set(2);
    ram.set_content(content);
    EXPECT_TRUE(ram.get_content_bit(2));
    EXPECT_FALSE(ram.get_content_bit(3));
    EXPECT_FALSE(ram.get_content_bit(99));

    // Data outputs are not among the fixed slots of this class, so the term is built by hand with
    // its atom, port and index and then inserted.
    CDB_ATOM_OTERM* q = new CDB_ATOM_OTERM(&ram, DB_RAM_DATA_OUT_A, 0);
    ram.insert_type_unsafe_unordered_fanout_term(q);
    EXPECT_FALSE(q->is_registered());
    // Whether the output is registered is worked out from the mode of port A when asked. Setting
    // the flag changes the answer of a term that already exists, without any call on the term.
    ram.set_ram_mode(CDB_RAM_FLAG_REGISTERED_OUTPUT, CDB_RAM_PORT_A, true);
    EXPECT_TRUE(q->is_registered());
    // Slice information is stored per output term, so the same pointer is needed to find it again.
    // The seventh argument, 1, comes back as first_bit.
    ram.set_slice_info(q, CDB_RAM_SLICE_INFO(mem, "db/p.0.rmp.mif", 3, 4, 0, 3, 1, 0, nullptr));
    ASSERT_NE(ram.get_slice_info(q), nullptr);
    EXPECT_EQ(ram.get_slice_info(q)->first_bit, 1);

    // Address inputs per bit and their observable register outputs.
    for (int b = 0; b < 2; ++b) ASSERT_NE(ram.add_input_term(DB_RAM_ADDRESS_A, b), nullptr);
    // Each observed input port has an output port type of its own, and the mapping works in both
    // directions. The output keeps the bit number as its index, so address bit 1 is seen on output
    // index 1.
    DB_OUTPUT_PORT_TYPE obs = cdb_get_observable_port_type(DB_RAM_ADDRESS_A);
    EXPECT_EQ(cdb_get_observed_port_type(obs), DB_RAM_ADDRESS_A);
    for (int b = 0; b < 2; ++b) ASSERT_NE(ram.add_output_term(obs, b), nullptr);
    EXPECT_EQ(ram.get_output_term_by_type(obs, 1)->get_index(), 1);
    EXPECT_TRUE(ram.get_output_term_by_type(obs, 1)->is_registered());
    EXPECT_EQ(ram.get_input_term_by_type(DB_RAM_ADDRESS_A, 1)->get_unordered_index(), 1);
    EXPECT_TRUE(ram.is_permanent_output_port(DB_RAM_DATA_OUT_A));

    CDB_RECONFIG_INFO rec("p.0.rmp.mif");
    rec.m_mode = 1;
    ram.on_reconfig(&rec);
    ASSERT_NE(ram.get_reconfig_info(), nullptr);
    EXPECT_EQ(ram.get_reconfig_info()->m_mode, 1);
}

TEST(CdbFamilies, MacPortsRegistrationAndObservableTerms) {
    CDB_ATOM_MAC_MULT m;
    // These ports take one term per index, unlike the single-term ports tested above. Index 35 is
    // found and 36 is not, so the data port ends at 36 bits.
    for (int b = 0; b < CDB_ATOM_MAC::NUM_DATA_BITS; ++b) ASSERT_NE(m.add_input_term(DB_DATA_A, b), nullptr);
    for (int s = 0; s < CDB_ATOM_MAC::NUM_CONTROL_SLOTS; ++s) ASSERT_NE(m.add_input_term(DB_CLOCK, s), nullptr);
    for (int p = 0; p < CDB_ATOM_MAC::NUM_OUTPUT_POSITIONS; ++p) ASSERT_NE(m.add_output_term(DB_DATA_OUT, p), nullptr);
    EXPECT_EQ(m.get_input_term_by_type(DB_DATA_A, 35)->get_unordered_index(), 35);
    EXPECT_EQ(m.get_output_term_by_type(DB_DATA_OUT, 71)->get_index(), 71);
    EXPECT_EQ(m.get_input_term_by_type(DB_DATA_A, 36), nullptr);
    EXPECT_FALSE(m.is_input_port_registered(DB_DATA_A));
    // Giving the port a clock is what makes it registered; before these settings it answered no.
    m.set_input_port_clock(DB_DATA_A, 2);
    m.set_input_port_clear(DB_DATA_A, 1);
    m.set_input_port_width(DB_DATA_A, 18);
    EXPECT_TRUE(m.is_input_port_registered(DB_DATA_A));
    EXPECT_EQ(m.get_input_port_info(DB_DATA_A).width, 18u);
    // Clock 0 is a real clock number and not a sign for none. It is set for the port as a whole,
    // so the term at index 5 becomes registered as well.
    m.set_output_port_clock(DB_DATA_OUT, 0);
    EXPECT_TRUE(m.get_output_term_by_type(DB_DATA_OUT, 5)->is_registered());
    // Observable terms are made directly and inserted without the edit wrapper.
    CDB_ATOM_OTERM* obs = new CDB_ATOM_OTERM(&m, cdb_get_observable_port_type(DB_DATA_A), 7);
    m.insert_type_unsafe_unordered_fanout_term(obs);
    EXPECT_EQ(m.get_output_term_by_type(cdb_get_observable_port_type(DB_DATA_A), 7), obs);
    // Removal takes the term out of the lookup, and the check below then runs on the atom with its
    // ordinary terms still in place.
    m.remove_type_unsafe_unordered_fanout_term(obs);
    EXPECT_EQ(m.get_output_term_by_type(cdb_get_observable_port_type(DB_DATA_A), 7), nullptr);
    std::vector<std::string> problems;
    m.verify_terms(&problems);
    EXPECT_TRUE(problems.empty());
}

TEST(CdbFamilies, InputTermPropertiesGlobalTypeAndDelayChains) {
    CDB_ATOM_DORREL_LCELL_FF r(false);
    CDB_ATOM_ITERM* clk = r.add_input_term(DB_CLOCK);
    clk->set_global_type(4);
    EXPECT_EQ(clk->get_global_type(), 4);
    // 0x3F is 111111 in binary. The low five bits are 11111, which read as a signed number is -1;
    // the values that survive unchanged are -16 to 15.
    clk->set_global_type(0x3F);  // only the low 5 bits, read signed
    EXPECT_EQ(clk->get_global_type(), -1);
    clk->clear_global_type();
    EXPECT_EQ(clk->get_global_type(), 0);

    EXPECT_FALSE(clk->use_delay_chain(DB_PAD_TO_CORE));
    clk->set_connected_to_delay_chain(DB_PAD_TO_CORE, true);
    clk->set_delay_chain_index(DB_PAD_TO_CORE, 5);
    clk->set_user_delay_chain(DB_PAD_TO_CORE, true);
    EXPECT_TRUE(clk->is_connected_to_delay_chain(DB_PAD_TO_CORE));
    EXPECT_TRUE(clk->use_delay_chain(DB_PAD_TO_CORE));
    EXPECT_EQ(clk->get_delay_chain_index(DB_PAD_TO_CORE), 5);
    EXPECT_TRUE(clk->has_user_delay_chain(DB_PAD_TO_CORE));
    clk->set_delay_chain_index(DB_DELAY_CHAIN_TYPE(3), 2);
    // The list is in ascending order of chain type, not in the order of setting: the pad-to-core
    // chain, number 8, was set first and comes last.
    EXPECT_EQ(clk->get_delay_chain_types(), (std::vector<int>{3, 8}));
    // The reset touches one chain. The index of chain 3 must survive it, which the check further
    // down confirms.
    clk->reset_delay_chain(DB_PAD_TO_CORE);
    EXPECT_FALSE(clk->is_connected_to_delay_chain(DB_PAD_TO_CORE));
    EXPECT_EQ(clk->get_delay_chain_index(DB_DELAY_CHAIN_TYPE(3)), 2);
    EXPECT_EQ(clk->get_boundary_port_id(), -1);
    EXPECT_STREQ(clk->get_wysiwyg_port_name(), "DB_CLOCK");
}

// has_delay_chain_settings() answers as the list of chain types does, also
// for a chain whose settings were set and then put back to the defaults.
TEST(CdbFamilies, DelayChainSettingsPresentExactlyWhenListed) {
    CDB_ATOM_DORREL_LCELL_FF r(false);
    CDB_ATOM_ITERM* clk = r.add_input_term(DB_CLOCK);
    const DB_DELAY_CHAIN_TYPE types[] = {DB_PAD_TO_CORE, DB_DELAY_CHAIN_TYPE(1), DB_DELAY_CHAIN_TYPE(3)};
    // The seed is fixed, so a failure at a given step can be repeated.
    std::mt19937 rng(7);
    EXPECT_FALSE(clk->has_delay_chain_settings());
    for (int step = 0; step < 300; ++step) {
        const DB_DELAY_CHAIN_TYPE c = types[rng() % 3];
        // Results 3 and 4 both fall to the default case, so two in five steps are expected to
        // reset a chain, and the list becomes empty often. The other cases may also write false or
        // 0, which puts a setting back to its default without a reset.
        switch (rng() % 5) {
            case 0: clk->set_connected_to_delay_chain(c, rng() % 2 != 0); break;
            case 1: clk->set_delay_chain_index(c, int(rng() % 3)); break;
            case 2: clk->set_user_delay_chain(c, rng() % 2 != 0); break;
            default: clk->reset_delay_chain(c); break;
        }
        // Checked after each step and ended at the first mismatch, so the step number printed is
        // that of the call that broke the agreement.
        ASSERT_EQ(clk->has_delay_chain_settings(), !clk->get_delay_chain_types().empty()) << "step " << step;
    }
}

TEST(CdbFamilies, PortNameTablesAndFreeFunctions) {
    EXPECT_STREQ(DB_INPUT_PORT_TYPE_STRING[DB_DATA_F], "DB_DATA_F");
    // A port number without a name of its own still has an entry, built from the number, so the
    // table can be indexed without a null check.
    EXPECT_STREQ(DB_INPUT_PORT_TYPE_STRING[40], "IPORT_40");
    EXPECT_STREQ(DB_INPUT_PORT_TYPE_STRING[DB_MAX_INPUT_PORT_TYPE], "DB_MAX_INPUT_PORT_TYPE");
    EXPECT_STREQ(DB_OUTPUT_PORT_TYPE_STRING[DB_REG_OUT], "DB_REG_OUT");
    EXPECT_STREQ(DB_OUTPUT_PORT_TYPE_STRING[cdb_get_observable_port_type(DB_DATA_A)], "OBS_DB_DATA_A");
    // The function accepts a number below the range and gives an empty string, where indexing the
    // table with -1 would read outside it.
    EXPECT_STREQ(cdb_input_port_name(-1), "");
    EXPECT_STREQ(WYS_INFO::get_string_name(320, 1), "dorrel_lcell_comb");
    // Many rows of the class table carry 419 as their WYSIWYG type, so code that prints the name
    // must expect an empty string for those atoms.
    EXPECT_STREQ(WYS_INFO::get_string_name(419, 1), "");
    // The second and third arguments are the same in both calls, so the family alone selects the
    // atom type.
    EXPECT_EQ(cdb_get_atom_type(6, 11, false), CDB_ATOM_BLV_CLKBUF_ENUM);
    EXPECT_EQ(cdb_get_atom_type(27, 11, false), CDB_ATOM_DORREL_CLKBUF_ENUM);
    EXPECT_FALSE(cdb_is_connected(nullptr));
    // This is one above the smallest 32-bit integer, so it can be negated without overflow.
    EXPECT_EQ(CDB_ILLEGAL_TSM_DELAY, -2147483647);
}

}  // namespace

// Open inputs: the asynchronous clear is active low everywhere it exists (a
// register, a kesmin cell, each clear slot of a MAC block) and so reads 1;
// the RAM clears stay active high and read 0.
TEST(CdbFamilies, DefaultValueOfOpenClears) {
    CDB_ATOM_KSM_LCELL ksm;
    CDB_ATOM_POMA_FF poma;
    CDB_ATOM_MAC_MULT mac;
    CDB_ATOM_BLV_EC ram;
    // The casts give the list one element type. Without them the three pointers have different
    // types, and the compiler cannot deduce the type of the list.
    for (const CDB_ATOM_NODE* n : {static_cast<const CDB_ATOM_NODE*>(&ksm), static_cast<const CDB_ATOM_NODE*>(&poma),
                                   static_cast<const CDB_ATOM_NODE*>(&mac)}) {
        // The two clears are checked side by side because their defaults differ: an open
        // asynchronous clear reads 1 and an open synchronous one reads 0, and in both cases the
        // clear is inactive.
        EXPECT_TRUE(n->get_default_input_value(DB_CLEAR)) << n->get_class_name();
        EXPECT_FALSE(n->get_default_input_value(DB_SYNCH_CLEAR)) << n->get_class_name();
    }
    EXPECT_FALSE(ram.get_default_input_value(DB_RAM_CLEAR_A));
    EXPECT_FALSE(ram.get_default_input_value(DB_RAM_CLEAR_B));
    EXPECT_FALSE(ram.get_default_input_value(DB_CLEAR));  // not a port of a RAM block
}
