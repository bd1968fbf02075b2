// Net utilities: the family rules of the seven classes (chains, modes, LUT
// inputs, LAB-wide inputs, constant ties, chain navigation), the belvick
// replay repair, kesmin cell creation and the LAB delay estimates.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_net_util_4lut.h"
#include "db/ruve/ruve_net_util_6lut.h"
#include "db/ruve/ruve_net_util_blv.h"
#include "db/ruve/ruve_net_util_dzl.h"
#include "db/ruve/ruve_net_util_ksm.h"
#include "db/ruve/ruve_net_util_szr.h"
#include "db/ruve/ruve_net_util_vexan_style.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/cmp/cmp.h"
#include "suite/dev/dev.h"
#include "suite/hdb/hdb.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"
#include "suite/sim/sim.h"
#include "tests/ruve/ruve_test_support.h"

namespace {

using ruve_test::api_of;
using ruve_test::error_texts;

// The 6-input rules on their own: no family gets this class, so the test
// builds a leaf that adds nothing.
class FAMILY_NET_UTIL_6LUT_ONLY : public RUVE_NET_UTIL_6LUT {
public:
    explicit FAMILY_NET_UTIL_6LUT_ONLY(CDB_ATOM_NETLIST* netlist) : RUVE_NET_UTIL_6LUT(nullptr, nullptr, nullptr, netlist, 6) {}
    unsigned long long get_lutmask(CDB_ATOM_NODE*) const override { return 0; }
};

// The seven classes, in the column order of the tables below.
enum { C_4LUT, C_SZR, C_KSM, C_6LUT, C_DZL, C_BLV, C_VEXAN, C_COUNT };
const char* const FAMILY_CLASS_NAMES[C_COUNT] = {"4LUT", "SZR", "KSM", "6LUT", "DZL", "BLV", "VEXAN_STYLE"};

// One object of each class over an empty netlist and no API.
struct FAMILY_NET_UTILS {
    CDB_ATOM_NETLIST empty;
    RUVE_NET_UTIL_4LUT poma{nullptr, nullptr, nullptr, &empty, 4};
    RUVE_NET_UTIL_SZR sorrin{nullptr, nullptr, nullptr, &empty, 4};
    RUVE_NET_UTIL_KSM kesmin{nullptr, nullptr, nullptr, &empty, 4};
    FAMILY_NET_UTIL_6LUT_ONLY six{&empty};
    RUVE_NET_UTIL_DZL dorrel{nullptr, nullptr, nullptr, &empty, 6};
    RUVE_NET_UTIL_BLV belvick{nullptr, nullptr, nullptr, &empty, 6};
    RUVE_NET_UTIL_VEXAN_STYLE vexan{nullptr, nullptr, nullptr, &empty, 6};
    RUVE_NET_UTIL* all[C_COUNT] = {&poma, &sorrin, &kesmin, &six, &dorrel, &belvick, &vexan};
};

typedef ruve_test::DETACHED_ATOMS ATOMS;

// ---------------------------------------------------------------------------
// Every family slot on small fixtures of families 12, 13, 27, 6, 46 and 51
// ---------------------------------------------------------------------------

// What a case asks about: a node, an input, and for the chain steps the node
// the step should reach.
struct SUBJECT {
    CDB_ATOM_NODE* node = nullptr;
    const CDB_ATOM_ITERM* iterm = nullptr;
    CDB_ATOM_NODE* expected = nullptr;
};
typedef SUBJECT (*BUILD)(ATOMS&);

SUBJECT none(ATOMS&) { return SUBJECT(); }
SUBJECT node_of(CDB_ATOM_NODE* node) {
    SUBJECT s;
    s.node = node;
    return s;
}
SUBJECT iterm_of(const CDB_ATOM_ITERM* iterm) {
    SUBJECT s;
    s.iterm = iterm;
    s.node = iterm ? iterm->get_my_node() : nullptr;
    return s;
}

// ---- cells of the families
constexpr char POMA_COMB[] = "CDB_ATOM_POMA_LCELL_COMB";
constexpr char POMA_FF[] = "CDB_ATOM_POMA_FF";
constexpr char SORRIN_COMB[] = "CDB_ATOM_TOVANEII_LCELL_COMB";
constexpr char SORRIN_FF[] = "CDB_ATOM_TOVANEII_LCELL_FF";
constexpr char DORREL_COMB[] = "CDB_ATOM_DORREL_LCELL_COMB";
constexpr char DORREL_FF[] = "CDB_ATOM_DORREL_LCELL_FF";
constexpr char DORREL_HSADDER[] = "CDB_ATOM_DORREL_LCELL_HSADDER";
constexpr char BELVICK_COMB[] = "CDB_ATOM_BLV_LCELL_COMB";
constexpr char BELVICK_FF[] = "CDB_ATOM_BLV_LCELL_FF";
constexpr char VEXAN_COMB[] = "CDB_ATOM_VEXAN_LCELL_COMB";
constexpr char VEXAN_FF[] = "CDB_ATOM_VEXAN_FF";
constexpr char KESMIN[] = "CDB_ATOM_KSM_LCELL";
constexpr char PIN[] = "CDB_ATOM_PIN";

// A cell alone; with input PORT tied to VCC; with output PORT driving
// something; its input PORT (created, open).
template <const char* CLASS>
SUBJECT cell(ATOMS& a) {
    return node_of(a.make(CLASS));
}
template <const char* CLASS, DB_INPUT_PORT_TYPE PORT>
SUBJECT tied(ATOMS& a) {
    CDB_ATOM_NODE* n = a.make(CLASS);
    a.vcc(n, PORT);
    return node_of(n);
}
template <const char* CLASS, DB_OUTPUT_PORT_TYPE PORT>
SUBJECT driving(ATOMS& a) {
    CDB_ATOM_NODE* n = a.make(CLASS);
    a.drive_something(n, PORT);
    return node_of(n);
}
template <const char* CLASS, DB_INPUT_PORT_TYPE PORT>
SUBJECT input_of(ATOMS& a) {
    return iterm_of(a.input(a.make(CLASS), PORT));
}

// Its register output feeds the next cell's register cascade input (after a
// plain LUT input of a third cell).
SUBJECT kesmin_feeding_cascade(ATOMS& a) {
    CDB_ATOM_NODE* n = a.make(KESMIN);
    a.link(n, DB_REG_OUT, a.make(KESMIN), DB_DATA_A);
    a.link(n, DB_REG_OUT, a.make(KESMIN), DB_REG_CASCADE_IN);
    return node_of(n);
}
SUBJECT kesmin_feeding_lut(ATOMS& a) {
    CDB_ATOM_NODE* n = a.make(KESMIN);
    a.link(n, DB_REG_OUT, a.make(KESMIN), DB_DATA_A);
    return node_of(n);
}

// ---- kesmin loads: a cell whose register output drives something (or that
// runs in qfbk mode) with its asynchronous and synchronous load inputs absent
// (-1), tied to a logical 0 or 1, or open (2).
template <int ALOAD, int SLOAD, bool QFBK = false>
SUBJECT family_loads(ATOMS& a) {
    CDB_ATOM_NODE* n = a.make(KESMIN);
    if (QFBK)
        n->set_bit(CDB_ATOM_BIT_QFBK);
    else
        a.drive_something(n, DB_REG_OUT);
    const DB_INPUT_PORT_TYPE ports[2] = {DB_ASYNCH_LOAD, DB_SYNCH_LOAD};
    const int values[2] = {ALOAD, SLOAD};
    for (int k = 0; k < 2; ++k) {
        if (values[k] < 0) continue;
        CDB_ATOM_ITERM* iterm = a.input(n, ports[k]);
        if (values[k] == 0) iterm->set_logical_gnd();
        if (values[k] == 1) iterm->set_logical_vcc();
    }
    return node_of(n);
}
SUBJECT reg_cascade(ATOMS& a) {
    SUBJECT s = family_loads<-1, -1>(a);
    a.vcc(s.node, DB_REG_CASCADE_IN);
    return s;
}

// ---- inputs
// A register input that also serves as DB_DATA_A.
SUBJECT poma_ff_input_used_as_data_a(ATOMS& a) {
    CDB_ATOM_ITERM* iterm = a.input(a.make(POMA_FF), DB_REGIN);
    iterm->set_usage_as(DB_DATA_A);
    return iterm_of(iterm);
}
SUBJECT vexan_comb_enable_usage(ATOMS& a) {
    CDB_ATOM_ITERM* iterm = a.input(a.make(VEXAN_COMB), DB_DATA_A);
    iterm->set_usage_as(DB_CLOCK_ENABLE);
    return iterm_of(iterm);
}

// ---- constant ties
SUBJECT tie_gnd(ATOMS& a) { return iterm_of(a.gnd(a.make("CDB_ATOM_POMA_LCELL_COMB"), DB_DATA_A)); }
SUBJECT tie_vcc(ATOMS& a) { return iterm_of(a.vcc(a.make("CDB_ATOM_KSM_LCELL"), DB_DATA_B)); }
SUBJECT open_input(ATOMS& a) { return iterm_of(a.input(a.make("CDB_ATOM_POMA_LCELL_COMB"), DB_DATA_A)); }
// An input driven by the DB_COMB_OUT of a `class_name` cell of `mask`.
SUBJECT driven_by_mask(ATOMS& a, const char* class_name, int inputs, unsigned long long mask) {
    CDB_ATOM_NODE* source = a.make(class_name);
    source->set_lutmask(CDB_LUTMASK(inputs, mask), false);
    return iterm_of(a.link(source, DB_COMB_OUT, a.make("CDB_ATOM_POMA_LCELL_COMB"), DB_DATA_B));
}
SUBJECT driven_by_0xffff(ATOMS& a) { return driven_by_mask(a, "CDB_ATOM_POMA_LCELL_COMB", 4, 0xFFFFull); }
SUBJECT driven_by_all_ones(ATOMS& a) { return driven_by_mask(a, "CDB_ATOM_DORREL_LCELL_COMB", 6, ~0ull); }
SUBJECT driven_by_zero(ATOMS& a) { return driven_by_mask(a, "CDB_ATOM_KSM_LCELL", 4, 0); }
SUBJECT driven_by_register(ATOMS& a) {
    return iterm_of(a.link(a.make("CDB_ATOM_POMA_FF"), DB_REG_OUT, a.make("CDB_ATOM_POMA_LCELL_COMB"), DB_DATA_C));
}

// ---- chain steps
// Two cells of CLASS, the first's output OUT feeding the second's input IN:
// the subject is the first (NEXT) or the second, expecting the other.
template <const char* CLASS, DB_OUTPUT_PORT_TYPE OUT, DB_INPUT_PORT_TYPE IN, bool NEXT>
SUBJECT pair(ATOMS& a) {
    CDB_ATOM_NODE* first = a.make(CLASS);
    CDB_ATOM_NODE* second = a.make(CLASS);
    a.link(first, OUT, second, IN);
    SUBJECT s = node_of(NEXT ? first : second);
    s.expected = NEXT ? second : first;
    return s;
}
// A kesmin carry output feeding a cell that also takes carry input TIED, then
// (WITH_PLAIN) a cell on its plain carry input only, the one expected.
template <DB_INPUT_PORT_TYPE TIED, bool WITH_PLAIN>
SUBJECT kesmin_successors(ATOMS& a) {
    CDB_ATOM_NODE* n = a.make(KESMIN);
    CDB_ATOM_NODE* wrong = a.make(KESMIN);
    a.link(n, DB_CARRY_OUT, wrong, DB_CARRY_IN);
    a.vcc(wrong, TIED);
    SUBJECT s = node_of(n);
    if (WITH_PLAIN) {
        s.expected = a.make(KESMIN);
        a.link(n, DB_CARRY_OUT, s.expected, DB_CARRY_IN);
    }
    return s;
}

enum FAMILY_SLOT {
    S2_CHAIN,
    S4_CASCADE,
    S7_LONELY_REGISTER,
    S8_LUT_INPUT,
    S10_HSADDER,
    S14_LAB_WIDE,
    S16_LEGALIZE,
    S18_CARRY_IN,
    S19_CARRY_OUT,
    S20_LUTOUT_FEEDS_REG,
    S21_GND,
    S22_VCC,
    S35_NEXT,
    S36_PREV
};

// The answer as a number: a predicate 0 or 1; a chain step 1 for the node
// expected, 0 for none, 2 for another node.
int family_ask(RUVE_NET_UTIL& u, FAMILY_SLOT slot, const SUBJECT& s) {
    switch (slot) {
        case S2_CHAIN: return u.is_lcell_part_of_a_chain(s.node);
        case S4_CASCADE: return u.is_lcell_part_of_a_cascade_chain(s.node);
        case S7_LONELY_REGISTER: return u.is_lcell_a_lonely_register(s.node);
        case S8_LUT_INPUT: return u.is_lut_input(s.iterm);
        case S10_HSADDER: return u.is_lcell_hsadder(s.node);
        case S14_LAB_WIDE: return u.is_lab_wide_signal(s.iterm);
        case S16_LEGALIZE: u.legalize_netlist_after_log_replay(); return 0;
        case S18_CARRY_IN: return u.is_carryin_used(s.node);
        case S19_CARRY_OUT: return u.is_carryout_used(s.node);
        case S20_LUTOUT_FEEDS_REG: return u.is_lutout_feeding_regout(s.node);
        case S21_GND: return u.is_iterm_hooked_up_to_gnd(s.iterm);
        case S22_VCC: return u.is_iterm_hooked_up_to_vcc(s.iterm);
        case S35_NEXT:
        case S36_PREV: {
            CDB_ATOM_NODE* r = slot == S35_NEXT ? u.next_node_in_chain(s.node) : u.prev_node_in_chain(s.node);
            return r == nullptr ? 0 : r == s.expected ? 1 : 2;
        }
    }
    return -1;
}

const char* const NODE = "node";
const char* const ITERM = "iterm";
const char* const FAMILY_COMB = "node->is_lcell_comb()";
const char* const FAMILY_LCELL = "node->is_lcell()";
const char* const NO_FAMILY = "Family not supported by this function";
const char* const IN_PELLON = "This function is only implemented in Pellon II";
const char* const FOR_PELLON = "This function is only implemented for Pellon II";
const char* const FAMILY_ADDER = "node->is_lcell_hsadder()";

struct FAMILY_SLOT_CASE {
    const char* what;
    BUILD build;
    FAMILY_SLOT slot;
    int answer[C_COUNT];         // 4LUT SZR KSM 6LUT DZL BLV VEXAN_STYLE
    const char* error[C_COUNT];  // the one internal error reported, or none
};

const FAMILY_SLOT_CASE SLOT_CASES[] = {
    // 2: any chain.
    {"4-LUT cell driving its carry output", driving<POMA_COMB, DB_CARRY_OUT>, S2_CHAIN, {1, 1, 1, 1, 1, 1, 1}, {}},
    {"register", cell<SORRIN_FF>, S2_CHAIN, {0, 0, 0, 0, 0, 0, 0}, {}},
    {"high-speed adder (no LUT cell)", cell<DORREL_HSADDER>, S2_CHAIN, {0, 0, 0, 0, 0, 0, 0}, {}},
    {"kesmin register feeding a cascade", kesmin_feeding_cascade, S2_CHAIN, {0, 0, 1, 0, 0, 0, 0}, {}},
    {"no node", none, S2_CHAIN, {}, {NODE, NODE, NODE, NODE, NODE, NODE, NODE}},
    // 4: kesmin register cascade.
    {"kesmin cascade input tied", tied<KESMIN, DB_REG_CASCADE_IN>, S4_CASCADE, {0, 0, 1, 0, 0, 0, 0}, {}},
    {"kesmin register feeding a cascade input", kesmin_feeding_cascade, S4_CASCADE, {0, 0, 1, 0, 0, 0, 0}, {}},
    {"kesmin register feeding a LUT input", kesmin_feeding_lut, S4_CASCADE, {}, {}},
    {"no node", none, S4_CASCADE, {}, {nullptr, nullptr, NODE}},
    // 7: lonely register.
    {"kesmin synchronous load high", family_loads<-1, 1>, S7_LONELY_REGISTER, {0, 0, 1, 0, 0, 0, 0}, {}},
    {"kesmin synchronous load open", family_loads<-1, 2>, S7_LONELY_REGISTER, {}, {}},
    {"no node", none, S7_LONELY_REGISTER, {}, {nullptr, nullptr, "lcell_atom"}},
    // 8: LUT inputs.
    {"6-LUT DB_DATA_G", input_of<DORREL_COMB, DB_DATA_G>, S8_LUT_INPUT, {}, {}},
    {"6-LUT DB_DATA_F", input_of<VEXAN_COMB, DB_DATA_F>, S8_LUT_INPUT, {0, 0, 0, 1, 1, 1, 1}, {}},
    {"4-LUT DB_DATA_D", input_of<SORRIN_COMB, DB_DATA_D>, S8_LUT_INPUT, {1, 1, 1, 1, 1, 1, 1}, {}},
    {"register input used as DB_DATA_A", poma_ff_input_used_as_data_a, S8_LUT_INPUT, {0, 0, 1, 1, 1, 1, 1}, {}},
    {"no input", none, S8_LUT_INPUT, {}, {ITERM, ITERM, ITERM, ITERM, ITERM, ITERM, ITERM}},
    // 10: high-speed adder.
    {"high-speed adder", cell<DORREL_HSADDER>, S10_HSADDER, {0, 0, 0, 1, 1, 1, 1}, {}},
    {"kesmin cell", cell<KESMIN>, S10_HSADDER, {}, {}},
    {"no node", none, S10_HSADDER, {}, {NODE, NODE, NODE, NODE, NODE, NODE, NODE}},
    // 14: LAB-wide inputs (12, 39, 38, 43, 45, 46 registers by is_ff; 13, 27, 6 by is_lcell_ff).
    {"enable of an is_ff register", input_of<POMA_FF, DB_CLOCK_ENABLE>, S14_LAB_WIDE, {1, 0, 1, 1, 0, 0, 1}, {}},
    {"synchronous load of an is_lcell_ff register", input_of<DORREL_FF, DB_SYNCH_LOAD>, S14_LAB_WIDE, {1, 1, 1, 1, 1, 1, 1}, {}},
    {"clock", input_of<BELVICK_FF, DB_CLOCK>, S14_LAB_WIDE, {}, {}},
    {"kesmin DB_INVERTA", input_of<KESMIN, DB_INVERTA>, S14_LAB_WIDE, {0, 0, 1, 0, 0, 0, 0}, {}},
    {"enable usage on a LUT cell", vexan_comb_enable_usage, S14_LAB_WIDE, {0, 0, 1, 0, 0, 0, 0}, {}},
    {"no input", none, S14_LAB_WIDE, {}, {ITERM, ITERM, ITERM, ITERM, ITERM, ITERM, ITERM}},
    // 16: replay repair (over an empty netlist: the belvick repair finds nothing).
    {"replay repair", none, S16_LEGALIZE, {}, {IN_PELLON, IN_PELLON, IN_PELLON, FOR_PELLON, FOR_PELLON, nullptr,
                                                FOR_PELLON}},
    // 18: carry input in use.
    {"4-LUT carry input tied", tied<POMA_COMB, DB_CARRY_IN>, S18_CARRY_IN, {1, 1, 1, 1, 1, 1, 1}, {}},
    {"6-LUT share input tied", tied<DORREL_COMB, DB_SHARE_IN>, S18_CARRY_IN, {0, 0, 0, 1, 1, 1, 1}, {}},
    {"kesmin carry input 104 tied", tied<KESMIN, DB_CIN1>, S18_CARRY_IN, {0, 0, 1, 0, 0, 0, 0}, {FAMILY_COMB, FAMILY_COMB}},
    {"register", cell<VEXAN_FF>, S18_CARRY_IN, {}, {FAMILY_COMB, FAMILY_COMB}},
    {"pin", cell<PIN>, S18_CARRY_IN, {}, {FAMILY_COMB, FAMILY_COMB, FAMILY_LCELL}},
    {"no node", none, S18_CARRY_IN, {}, {NODE, NODE, NODE, NODE, NODE, NODE, NODE}},
    // 19: carry output in use.
    {"4-LUT carry output driving", driving<POMA_COMB, DB_CARRY_OUT>, S19_CARRY_OUT, {1, 1, 1, 1, 1, 1, 1}, {}},
    {"6-LUT share output driving", driving<BELVICK_COMB, DB_SHARE_OUT>, S19_CARRY_OUT, {0, 0, 0, 1, 1, 1, 1}, {}},
    {"kesmin carry output 43 driving", driving<KESMIN, DB_COUT0>, S19_CARRY_OUT, {0, 0, 1, 0, 0, 0, 0},
     {FAMILY_COMB, FAMILY_COMB, nullptr, FAMILY_COMB, FAMILY_COMB, FAMILY_COMB, FAMILY_COMB}},
    {"no node", none, S19_CARRY_OUT, {}, {NODE, NODE, NODE, NODE, NODE, NODE, NODE}},
    // 20: LUT output into the register (kesmin only).
    {"aload tied low, no sload", family_loads<0, -1>, S20_LUTOUT_FEEDS_REG, {},
     {NO_FAMILY, NO_FAMILY, nullptr, NO_FAMILY, NO_FAMILY, NO_FAMILY, NO_FAMILY}},
    {"neither load", family_loads<-1, -1>, S20_LUTOUT_FEEDS_REG, {0, 0, 1, 0, 0, 0, 0},
     {NO_FAMILY, NO_FAMILY, nullptr, NO_FAMILY, NO_FAMILY, NO_FAMILY, NO_FAMILY}},
    {"aload and sload tied low", family_loads<0, 0>, S20_LUTOUT_FEEDS_REG, {0, 0, 1, 0, 0, 0, 0},
     {NO_FAMILY, NO_FAMILY, nullptr, NO_FAMILY, NO_FAMILY, NO_FAMILY, NO_FAMILY}},
    {"aload tied high", family_loads<1, -1>, S20_LUTOUT_FEEDS_REG, {0, 0, 1, 0, 0, 0, 0},
     {NO_FAMILY, NO_FAMILY, nullptr, NO_FAMILY, NO_FAMILY, NO_FAMILY, NO_FAMILY}},
    {"sload tied high", family_loads<-1, 1>, S20_LUTOUT_FEEDS_REG, {},
     {NO_FAMILY, NO_FAMILY, nullptr, NO_FAMILY, NO_FAMILY, NO_FAMILY, NO_FAMILY}},
    {"register cascade", reg_cascade, S20_LUTOUT_FEEDS_REG, {},
     {NO_FAMILY, NO_FAMILY, nullptr, NO_FAMILY, NO_FAMILY, NO_FAMILY, NO_FAMILY}},
    {"qfbk, neither load", family_loads<-1, -1, true>, S20_LUTOUT_FEEDS_REG, {0, 0, 1, 0, 0, 0, 0},
     {NO_FAMILY, NO_FAMILY, nullptr, NO_FAMILY, NO_FAMILY, NO_FAMILY, NO_FAMILY}},
    {"no register in use", cell<KESMIN>, S20_LUTOUT_FEEDS_REG, {},
     {NO_FAMILY, NO_FAMILY, nullptr, NO_FAMILY, NO_FAMILY, NO_FAMILY, NO_FAMILY}},
    {"no node", none, S20_LUTOUT_FEEDS_REG, {},
     {NO_FAMILY, NO_FAMILY, NODE, NO_FAMILY, NO_FAMILY, NO_FAMILY, NO_FAMILY}},
    // 21, 22: constant ties (the 6-input families do not answer).
    {"inverted sourceless input", tie_gnd, S21_GND, {1, 1, 1, 0, 0, 0, 0},
     {nullptr, nullptr, nullptr, NO_FAMILY, NO_FAMILY, NO_FAMILY, NO_FAMILY}},
    {"inverted sourceless input", tie_gnd, S22_VCC, {},
     {nullptr, nullptr, nullptr, NO_FAMILY, NO_FAMILY, NO_FAMILY, NO_FAMILY}},
    {"plain sourceless input", tie_vcc, S22_VCC, {1, 1, 1, 0, 0, 0, 0},
     {nullptr, nullptr, nullptr, NO_FAMILY, NO_FAMILY, NO_FAMILY, NO_FAMILY}},
    {"plain sourceless input", tie_vcc, S21_GND, {},
     {nullptr, nullptr, nullptr, NO_FAMILY, NO_FAMILY, NO_FAMILY, NO_FAMILY}},
    {"open input", open_input, S21_GND, {}, {nullptr, nullptr, nullptr, NO_FAMILY, NO_FAMILY, NO_FAMILY, NO_FAMILY}},
    {"driven by mask 0xFFFF", driven_by_0xffff, S22_VCC, {1, 1, 1, 0, 0, 0, 0},
     {nullptr, nullptr, nullptr, NO_FAMILY, NO_FAMILY, NO_FAMILY, NO_FAMILY}},
    {"driven by all 64 bits set", driven_by_all_ones, S22_VCC, {},
     {nullptr, nullptr, nullptr, NO_FAMILY, NO_FAMILY, NO_FAMILY, NO_FAMILY}},
    {"driven by mask 0", driven_by_zero, S21_GND, {1, 1, 1, 0, 0, 0, 0},
     {nullptr, nullptr, nullptr, NO_FAMILY, NO_FAMILY, NO_FAMILY, NO_FAMILY}},
    {"driven by mask 0", driven_by_zero, S22_VCC, {},
     {nullptr, nullptr, nullptr, NO_FAMILY, NO_FAMILY, NO_FAMILY, NO_FAMILY}},
    {"driven by a register output", driven_by_register, S21_GND, {},
     {nullptr, nullptr, nullptr, NO_FAMILY, NO_FAMILY, NO_FAMILY, NO_FAMILY}},
    {"no input", none, S22_VCC, {}, {nullptr, nullptr, nullptr, NO_FAMILY, NO_FAMILY, NO_FAMILY, NO_FAMILY}},
    // 35, 36: chain steps (longer chains below).
    {"4-LUT carry out to carry in", pair<POMA_COMB, DB_CARRY_OUT, DB_CARRY_IN, true>, S35_NEXT, {1, 1, 1, 1, 1, 1, 1}, {}},
    {"4-LUT carry in from carry out", pair<POMA_COMB, DB_CARRY_OUT, DB_CARRY_IN, false>, S36_PREV, {1, 1, 1, 1, 1, 1, 1}, {}},
    // The 6-input rule takes carry output 43 of a cell that is no LUT cell.
    {"kesmin successor without carry input 103", kesmin_successors<DB_CIN0, true>, S35_NEXT, {2, 2, 1, 0, 0, 0, 0},
     {nullptr, nullptr, nullptr, FAMILY_ADDER, FAMILY_ADDER, FAMILY_ADDER, FAMILY_ADDER}},
    {"kesmin carry out without a plain successor", kesmin_successors<DB_CIN1, false>, S35_NEXT, {2, 2, 0, 0, 0, 0, 0},
     {nullptr, nullptr, "found", FAMILY_ADDER, FAMILY_ADDER, FAMILY_ADDER, FAMILY_ADDER}},
    {"6-LUT share output, no carry output", pair<DORREL_COMB, DB_SHARE_OUT, DB_SHARE_IN, true>, S35_NEXT, {0, 0, 0, 1, 1, 1, 1}, {}},
    {"register", cell<DORREL_FF>, S35_NEXT, {}, {nullptr, nullptr, nullptr, FAMILY_ADDER, FAMILY_ADDER, FAMILY_ADDER, FAMILY_ADDER}},
    {"no node", none, S35_NEXT, {}, {NODE, NODE, NODE, NODE, NODE, NODE, NODE}},
    {"no node", none, S36_PREV, {}, {NODE, NODE, NODE, NODE, NODE, NODE, NODE}},
};

TEST(RuveNetUtilFamily, EverySlotPerClass) {
    FAMILY_NET_UTILS utils;
    for (const FAMILY_SLOT_CASE& c : SLOT_CASES) {
        for (int k = 0; k < C_COUNT; ++k) {
            ATOMS atoms;
            const SUBJECT subject = c.build(atoms);
            MSG_CAPTURE capture;
            const int answer = family_ask(*utils.all[k], c.slot, subject);
            const std::string where =
                std::string(c.what) + " / slot case " + std::to_string(int(c.slot)) + " / " + FAMILY_CLASS_NAMES[k];
            EXPECT_EQ(answer, c.answer[k]) << where;
            const std::vector<std::string> expected =
                c.error[k] ? std::vector<std::string>{c.error[k]} : std::vector<std::string>();
            EXPECT_EQ(error_texts(capture), expected) << where;
        }
    }
}

// ---------------------------------------------------------------------------
// Chain navigation along four cells
// ---------------------------------------------------------------------------

struct CHAIN_CASE {
    const char* what;
    int utility;             // column of NET_UTILS
    const char* class_name;  // the chain's cells
    DB_OUTPUT_PORT_TYPE out;
    DB_INPUT_PORT_TYPE in;
};

const CHAIN_CASE CHAIN_CASES[] = {
    {"poma", C_4LUT, "CDB_ATOM_POMA_LCELL_COMB", DB_CARRY_OUT, DB_CARRY_IN},
    {"sorrin", C_SZR, "CDB_ATOM_TOVANEII_LCELL_COMB", DB_CARRY_OUT, DB_CARRY_IN},
    {"dorrel", C_DZL, "CDB_ATOM_DORREL_LCELL_COMB", DB_CARRY_OUT, DB_CARRY_IN},
    {"dorrel shared arithmetic", C_DZL, "CDB_ATOM_DORREL_LCELL_COMB", DB_SHARE_OUT, DB_SHARE_IN},
    {"dorrel high-speed adders", C_DZL, "CDB_ATOM_DORREL_LCELL_HSADDER", DB_COUT0, DB_CIN0},
    {"belvick", C_BLV, "CDB_ATOM_BLV_LCELL_COMB", DB_CARRY_OUT, DB_CARRY_IN},
    {"vexan", C_VEXAN, "CDB_ATOM_VEXAN_LCELL_COMB", DB_CARRY_OUT, DB_CARRY_IN},
    {"kesmin", C_KSM, "CDB_ATOM_KSM_LCELL", DB_CARRY_OUT, DB_CARRY_IN},
    {"kesmin carry outputs 43", C_KSM, "CDB_ATOM_KSM_LCELL", DB_COUT0, DB_CIN0},
    {"kesmin carry outputs 44", C_KSM, "CDB_ATOM_KSM_LCELL", DB_COUT1, DB_CIN1},
};

TEST(RuveNetUtilFamily, ChainNavigationBothWaysAlongFourCells) {
    FAMILY_NET_UTILS utils;
    for (const CHAIN_CASE& c : CHAIN_CASES) {
        SCOPED_TRACE(c.what);
        ATOMS atoms;
        CDB_ATOM_NODE* cells[4];
        for (CDB_ATOM_NODE*& cell : cells) cell = atoms.make(c.class_name);
        for (int i = 0; i < 3; ++i) atoms.link(cells[i], c.out, cells[i + 1], c.in);
        // The last cell's carry output exists but drives nothing.
        atoms.output(cells[3], c.out);
        RUVE_NET_UTIL& u = *utils.all[c.utility];
        MSG_CAPTURE capture;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(u.next_node_in_chain(cells[i]), i < 3 ? cells[i + 1] : nullptr) << i;
            EXPECT_EQ(u.prev_node_in_chain(cells[i]), i > 0 ? cells[i - 1] : nullptr) << i;
            EXPECT_EQ(u.end_of_carry_chain(cells[i]), cells[3]) << i;
            EXPECT_EQ(u.start_of_carry_chain(cells[i]), cells[0]) << i;
        }
        EXPECT_EQ(error_texts(capture), std::vector<std::string>());
    }
    MSG_CAPTURE capture;
    EXPECT_EQ(utils.poma.end_of_carry_chain(nullptr), nullptr);
    EXPECT_EQ(utils.kesmin.start_of_carry_chain(nullptr), nullptr);
    EXPECT_EQ(error_texts(capture), (std::vector<std::string>{"node", "node"}));
}

// ---------------------------------------------------------------------------
// Belvick replay repair
// ---------------------------------------------------------------------------

// y reads a, b, c and the ties D (VCC), E (GND), carry-in (VCC), share-in
// (GND); z reads a, b and the tie C (VCC).  Each mask is XORed with the tied
// inputs, so that any other constant changes an output.
void add_ties(CDB_ATOM_NETLIST* netlist, std::vector<CDB_ATOM_ITERM*>* ties) {
    for (CDB_ATOM_NODE* node : *netlist) {
        const CDB_ATOM_OTERM* out = node->is_lcell_comb() ? node->get_output_term_by_type(DB_COMB_OUT) : nullptr;
        if (!out || !out->get_instance_name()) continue;
        const std::string name = out->get_instance_name()->get_hpath_to_root();
        const unsigned long long mask = node->get_lutmask_value();
        if (name == "y") {
            node->set_lutmask(CDB_LUTMASK(6, mask ^ 0xFF00FF00FF00FF00ull ^ 0xFFFF0000FFFF0000ull), false);
            CDB_ATOM_ITERM* d = node->add_input_term(DB_DATA_D);
            CDB_ATOM_ITERM* e = node->add_input_term(DB_DATA_E);
            CDB_ATOM_ITERM* carry_in = node->add_input_term(DB_CARRY_IN);
            CDB_ATOM_ITERM* share_in = node->add_input_term(DB_SHARE_IN);
            d->set_vcc();
            e->set_gnd();
            carry_in->set_vcc();
            share_in->set_gnd();
            if (ties) ties->insert(ties->end(), {d, e, carry_in, share_in});
        } else if (name == "z") {
            node->set_lutmask(CDB_LUTMASK(6, mask ^ 0xF0F0F0F0F0F0F0F0ull), false);
            CDB_ATOM_ITERM* c = node->add_input_term(DB_DATA_C);
            c->set_vcc();
            if (ties) ties->push_back(c);
        }
    }
}

TEST(RuveNetUtilFamily, BelvickReplayRepairKeepsTheFunction) {
    BLIF_ERROR error;
    std::unique_ptr<BLIF_DESIGN> design = blif_read_text(
        ".model t\n.inputs a b c\n.outputs y z\n.names a b c y\n111 1\n.names a b z\n10 1\n.end\n", "t.blif",
        BLIF_READ_OPTIONS(), &error);
    ASSERT_NE(design, nullptr) << error.to_string();
    std::unique_ptr<CDB_ATOM_NETLIST> reference = ruve_test::import_design(*design, 6);
    std::unique_ptr<CDB_ATOM_NETLIST> work = ruve_test::import_design(*design, 6);
    ASSERT_NE(reference, nullptr);
    ASSERT_NE(work, nullptr);
    add_ties(reference.get(), nullptr);
    std::vector<CDB_ATOM_ITERM*> ties;  // y.D, y.E, y.carry-in, y.share-in, z.C
    add_ties(work.get(), &ties);
    ASSERT_EQ(ties.size(), 5u);
    ASSERT_FALSE(sim_compare(*reference, *work, 200, 3).has_value());

    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(6, work.release());
    RUVE_HOST_ENV* env = compile.create_env();
    RUVE_API* api = api_of(env);
    ASSERT_NE(api, nullptr);
    env->get_cmp()->get_action_point_instance()->set_m_rooted_at(hdb_get_current_name_mgr()->get_or_create_name("t"));
    RUVE_NET_UTIL* util = api->get_fsyn_net_util();
    ASSERT_NE(dynamic_cast<RUVE_NET_UTIL_BLV*>(util), nullptr);
    CDB_ATOM_NETLIST* netlist = compile.get_netlist();
    const size_t atoms_before = netlist->size();

    util->legalize_netlist_after_log_replay();

    // Each VCC tie of a LUT input gets its own constant-one cell named after
    // the node it feeds.
    for (int k : {0, 4}) {
        SCOPED_TRACE(k);
        CDB_ATOM_OTERM* source = ties[size_t(k)]->get_source();
        ASSERT_NE(source, nullptr);
        EXPECT_FALSE(ties[size_t(k)]->is_inverted());
        CDB_ATOM_NODE* vcc = source->get_my_node();
        EXPECT_EQ(vcc->get_class_name(), std::string("CDB_ATOM_BLV_LCELL_COMB"));
        EXPECT_EQ(source->get_port_type(), DB_COMB_OUT);
        EXPECT_EQ(source->get_number_of_fanout(), 1);
        EXPECT_EQ(vcc->get_lutmask_value(), ~0ull);
        const std::string fed = ties[size_t(k)]->get_my_node()->get_instance_name()->get_short_hpath();
        EXPECT_NE(vcc->get_instance_name()->get_hpath_to_root().find(fed + "_VCC"), std::string::npos);
        EXPECT_EQ(vcc->get_netlist(), netlist);
    }
    EXPECT_NE(ties[0]->get_source(), ties[4]->get_source());
    // The GND tie reads the host's constant cell through a plain input.
    CDB_ATOM_NODE* constant = env->get_constant_node(-1);
    ASSERT_NE(constant, nullptr);
    EXPECT_EQ(ties[1]->get_source(), constant->get_output_term_by_type(DB_COMB_OUT));
    EXPECT_FALSE(ties[1]->is_inverted());
    // Carry and share inputs keep their ties.
    EXPECT_TRUE(ties[2]->is_vcc());
    EXPECT_TRUE(ties[3]->is_gnd());
    EXPECT_EQ(netlist->size(), atoms_before + 3);  // two constant-one cells and the host's constant cell

    EXPECT_EQ(error_texts(capture), std::vector<std::string>());
    const std::vector<std::string> problems = netlist->verify();
    EXPECT_TRUE(problems.empty()) << problems.front();
    const std::optional<SIM_MISMATCH> mismatch = sim_compare(*reference, *netlist, 200, 3);
    EXPECT_FALSE(mismatch.has_value()) << (mismatch ? mismatch->text : "");

    // A second run finds nothing left to repair.
    util->legalize_netlist_after_log_replay();
    EXPECT_EQ(netlist->size(), atoms_before + 3);
}

// ---------------------------------------------------------------------------
// Kesmin cell creation
// ---------------------------------------------------------------------------

TEST(RuveNetUtilFamily, KesminCreatesItsOwnCellsOnly) {
    RUVE_HOST_COMPILE compile(51, nullptr);
    CDB_ATOM_NODE* model = ruve_test::make_comb(compile.get_netlist(), 51, "k|model");
    RUVE_HOST_ENV* env = compile.create_env();
    RUVE_API* api = api_of(env);
    ASSERT_NE(api, nullptr);
    env->get_cmp()->get_action_point_instance()->set_m_rooted_at(hdb_get_current_name_mgr()->get_or_create_name("k"));
    RUVE_NET_UTIL* util = api->get_fsyn_net_util();
    ASSERT_NE(dynamic_cast<RUVE_NET_UTIL_KSM*>(util), nullptr);

    MSG_CAPTURE capture;
    CDB_ATOM_NODE* made = util->create_node(model);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->is_ksm_lcell());
    EXPECT_TRUE(made->test_bit(CDB_ATOM_BIT_DATAC_IS_DATA));
    EXPECT_FALSE(made->test_bit(CDB_ATOM_BIT_QFBK));
    EXPECT_EQ(made->get_instance_name()->get_hpath_to_root().rfind("k|model_NEW", 0), 0u);
    EXPECT_EQ(made->get_netlist(), nullptr);
    mem_delete_wrapper(made);
    EXPECT_TRUE(capture.internal_errors().empty());

    EXPECT_EQ(util->create_ff_node(model, nullptr), nullptr);
    EXPECT_EQ(util->create_node(nullptr), nullptr);
    EXPECT_EQ(error_texts(capture), (std::vector<std::string>{"Function not supported by this family", "model"}));
}

// ---------------------------------------------------------------------------
// LAB delay estimates on the stand-in host's 10 x 10 grid
// ---------------------------------------------------------------------------

// The expert's per-flow running flags belong to the flow control; tests set
// them through a member pointer of a derived class.
struct EXPERT_FLAGS : RUVE_EXPERT {
    static void set_running(RUVE_EXPERT* expert, e_fsyn_flow flow, bool on) {
        (expert->*(&EXPERT_FLAGS::m_fsyn_flow_is_running))[flow] = on;
    }
};

// The neighbourhood walk on its own.
class NET_UTIL_WALK : public RUVE_NET_UTIL_4LUT {
public:
    using RUVE_NET_UTIL_4LUT::RUVE_NET_UTIL_4LUT;
    using RUVE_NET_UTIL::add_neighbourhood_delays;
};

// A compile of `family` on the host's 10 x 10 grid of element 503, its
// placer estimate 50 ps + 100 ps per unit of distance, with a chip map.
struct GRID {
    explicit GRID(int family) : compile(family, nullptr) {}
    void start(bool with_chip_map = true) {
        env = compile.create_env();
        api = api_of(env);
        if (!api) return;
        PLDM_DELAY_PARAMS params;
        params.fixed_ps = 50;
        params.per_lab_ps = 100;
        env->set_placer_delay_params(params);
        if (with_chip_map) api->init_chip_map(0);
    }
    RUVE_HOST_COMPILE compile;
    RUVE_HOST_ENV* env = nullptr;
    RUVE_API* api = nullptr;
};

TEST(RuveNetUtilFamily, LabDelaysOfTheFirstCompleteNeighbourhood) {
    GRID grid(12);
    grid.start();
    RUVE_API* api = grid.api;
    ASSERT_NE(api, nullptr);
    RUVE_NET_UTIL_4LUT poma(api, api->get_fsyn_timing(), api->get_fsyn_cdb_interface(), grid.compile.get_netlist(), 4);
    RUVE_NET_UTIL_SZR sorrin(api, api->get_fsyn_timing(), api->get_fsyn_cdb_interface(), grid.compile.get_netlist(), 4);
    RUVE_NET_UTIL_KSM kesmin(api, api->get_fsyn_timing(), api->get_fsyn_cdb_interface(), grid.compile.get_netlist(), 4);
    RUVE_NET_UTIL_BLV belvick(api, api->get_fsyn_timing(), api->get_fsyn_cdb_interface(), grid.compile.get_netlist(), 6);
    RUVE_NET_UTIL_VEXAN_STYLE vexan(api, api->get_fsyn_timing(), api->get_fsyn_cdb_interface(),
                                    grid.compile.get_netlist(), 6);
    RUVE_NET_UTIL* utils[] = {&poma, &sorrin, &kesmin, &belvick, &vexan};

    MSG_CAPTURE capture;
    for (RUVE_NET_UTIL* u : utils) {
        // (50 + 4 x 150 + 4 x 250) / 9, truncated.
        EXPECT_EQ(u->compute_lab_to_lab_delay(), 183);
        EXPECT_EQ(u->compute_lab_internal_delay(), 50);
    }
    // Flows 0-3 run before placement: every placer delay is 0.
    RUVE_EXPERT* expert = api->get_fsyn_expert();
    for (e_fsyn_flow flow :
         {SYN_EARLY_FSYN_FLOW, FIT_EARLY_FSYN_FLOW, POST_CLUSTERING_FSYN_FLOW, CLUSTER_RETRY_FSYN_FLOW}) {
        EXPERT_FLAGS::set_running(expert, flow, true);
        EXPECT_EQ(poma.compute_lab_to_lab_delay(), 0) << flow;
        EXPECT_EQ(kesmin.compute_lab_internal_delay(), 0) << flow;
        EXPERT_FLAGS::set_running(expert, flow, false);
    }

    // A column stopped by an illegal (x - 1, y - 1) takes neither (x - 1, y)
    // nor (x - 1, y + 1).
    NET_UTIL_WALK walk(api, api->get_fsyn_timing(), api->get_fsyn_cdb_interface(), grid.compile.get_netlist(), 4);
    int sum = 0;
    int count = 0;
    walk.add_neighbourhood_delays(2, 2, -1, &sum, &count);
    EXPECT_EQ(sum, 1650);
    EXPECT_EQ(count, 9);
    grid.env->m_location_elements[std::make_tuple(1, 1, 0)] = 0;
    sum = 0;
    count = 0;
    walk.add_neighbourhood_delays(2, 2, -1, &sum, &count);
    EXPECT_EQ(sum, 1000);
    EXPECT_EQ(count, 6);
    // A border location never completes its neighbourhood: (0, y) takes 6.
    sum = 0;
    count = 0;
    walk.add_neighbourhood_delays(0, 5, -1, &sum, &count);
    EXPECT_EQ(count, 6);
    // The first complete neighbourhood now lies at (1, 3): still 183; the
    // first legal location is (0, 0).
    EXPECT_EQ(poma.compute_lab_to_lab_delay(), 183);
    EXPECT_EQ(poma.compute_lab_internal_delay(), 50);
    EXPECT_TRUE(capture.internal_errors().empty());

    // A grid two rows high has no complete neighbourhood.
    grid.env->m_chip_height = 2;
    api->init_chip_map(0);
    EXPECT_EQ(vexan.compute_lab_to_lab_delay(), 0);
    EXPECT_EQ(vexan.compute_lab_internal_delay(), 50);
    // No legal location at all.
    grid.env->m_default_location_element = 0;
    grid.env->m_location_elements.clear();
    EXPECT_EQ(sorrin.compute_lab_internal_delay(), 0);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveNetUtilFamily, LabDelaysWithoutAChipMapAreZero) {
    // Without the dorrel LUT-input-reordering flow of a plain compile, whose
    // chip map the constructor would build.
    CFG_SCOPED_OVERRIDE no_lir("fsyn_disable_lir_in_flat_flow", "on");
    for (int family : {46, 27}) {
        GRID grid(family);
        grid.start(false);
        RUVE_API* api = grid.api;
        ASSERT_NE(api, nullptr);
        ASSERT_EQ(api->get_fsyn_chip_map(), nullptr);
        RUVE_NET_UTIL* util = api->get_fsyn_net_util();
        MSG_CAPTURE capture;
        EXPECT_EQ(util->compute_lab_to_lab_delay(), 0) << family;
        EXPECT_EQ(util->compute_lab_internal_delay(), 0) << family;
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

// The dorrel estimate samples the lowest-id atom of each location: here one
// connected LUT per location, a chain l0 -> l1 -> ... -> l99 -> a register.
TEST(RuveNetUtilFamily, DorrelLabToLabDelayIsASampledAverage) {
    GRID grid(27);
    CDB_ATOM_NETLIST* netlist = grid.compile.get_netlist();
    std::vector<CDB_ATOM_NODE*> luts;
    for (int i = 0; i < 100; ++i) luts.push_back(ruve_test::make_comb(netlist, 27, "g|l" + std::to_string(i)));
    for (int i = 0; i + 1 < 100; ++i) ruve_test::connect(luts[size_t(i)], DB_COMB_OUT, luts[size_t(i) + 1], DB_DATA_A);
    ruve_test::connect(luts.back(), DB_COMB_OUT, ruve_test::make_ff(netlist, 27, "g|r"), DB_REGIN);
    grid.start();
    RUVE_API* api = grid.api;
    ASSERT_NE(api, nullptr);
    RUVE_NET_UTIL* util = api->get_fsyn_net_util();
    ASSERT_NE(dynamic_cast<RUVE_NET_UTIL_DZL*>(util), nullptr);
    RUVE_CHIP_MAP* chip_map = api->get_fsyn_chip_map();
    ASSERT_NE(chip_map, nullptr);
    auto place = [&](int x, int y) { chip_map->set_node_location(luts[size_t(x * 10 + y)]->get_id(), RUVE_LOC{x, y, 0, -1}); };

    MSG_CAPTURE capture;
    // Column 0: (0, 0) adds nothing (every column of its neighbourhood starts
    // outside the grid); (0, 1) to (0, 9) are nine samples: too few.
    for (int y = 0; y < 10; ++y) place(0, y);
    EXPECT_EQ(util->compute_lab_to_lab_delay(), 0);
    // The tenth sample at (1, 1): (8 x 1000 + 600 + 1650) / (8 x 6 + 4 + 9).
    place(1, 0);
    place(1, 1);
    EXPECT_EQ(util->compute_lab_to_lab_delay(), 10250 / 61);
    EXPECT_EQ(10250 / 61, 168);
    // Once ten samples are in, each later column stops at its first location
    // with atoms, (x, 0), which adds nothing.
    for (int x = 1; x < 10; ++x)
        for (int y = 0; y < 10; ++y) place(x, y);
    EXPECT_EQ(util->compute_lab_to_lab_delay(), 168);
    // A sample whose output drives nothing is no sample: without (0, 5)
    // column 0 gives eight, (1, 1) and (1, 2) the ninth and tenth.
    CDB_ATOM_ITERM* into_l6 = luts[6]->get_input_term_by_type(DB_DATA_A);
    into_l6->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
    EXPECT_EQ(util->compute_lab_to_lab_delay(), (7 * 1000 + 600 + 1650 + 1650) / (7 * 6 + 4 + 9 + 9));
    EXPECT_EQ(util->compute_lab_internal_delay(), 0);
    EXPECT_TRUE(capture.internal_errors().empty());
}

}  // namespace
