// The retiming engine's model of the DSP (MAC) blocks: the slices, the
// retimeability, bank-use and slack rules, and the packing, removal and
// unpacking of registers on a block's clock, enable and clear banks.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_nt.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cut/cut.h"
#include "suite/hdb/hdb.h"
#include "tests/ruve/ruve_retiming_test_support.h"

using namespace ruve_test;
using namespace ruve_retiming_test;
using ruve_algorithm_test::PLACED;

namespace {

// The protected members of the algorithm base the tests set.
struct BASE_ACCESS : RUVE_ALGORITHM_BASE {
    // Naming the protected member through BASE_ACCESS satisfies the access check, yet the
    // resulting pointer to member belongs to the base class. It can therefore be applied to any
    // algorithm object, here a retiming leaf that is not a BASE_ACCESS. The returned reference
    // lets a test assign the threshold in place.
    static double& srt(RUVE_ALGORITHM_BASE* algo) { return algo->*(&BASE_ACCESS::m_slack_ratio_threshold); }
};

// The small netlist of `family` placed with its engine and the family's
// retiming leaf (MAC retiming on), to which MAC atoms are added.
struct RETIMING_MAC_FIXTURE {
    // A failed placement leaves rt null, which is what ok() reports, so a test must assert ok()
    // before it touches rt or the netlist. MAC retiming is switched on before init_retiming_move
    // starts the first move.
    explicit RETIMING_MAC_FIXTURE(int fam) : family(fam), placed(new PLACED(fam)) {
        if (!placed->ok()) return;
        rt.reset(make_retiming_leaf(family, placed->api, &parameters));
        rt->m_mac_retiming_enabled = true;
        rt->init_retiming_move();
    }
    bool ok() const { return rt != nullptr; }
    CDB_ATOM_NETLIST* netlist() const { return placed->compile->get_netlist(); }
    // The cast to CDB_ATOM_MAC is unchecked, so class_name must name a MAC class. The atom starts
    // with a DB_DATA_OUT output, to which feed() adds further bits as needed.
    CDB_ATOM_NODE* add_mac(const char* class_name, const std::string& name, int mode) {
        CDB_ATOM_NODE* mac = add_atom(netlist(), CDB_ATOM_NODE::create_by_class_name(class_name), name, DB_DATA_OUT);
        static_cast<CDB_ATOM_MAC*>(mac)->set_mode(mode);
        return mac;
    }
    // Mode 3 is the one the slice trace calls "two mult -> add mode". Tests with a single
    // multiplier pass mode 0 instead.
    CDB_ATOM_NODE* mult(const std::string& name, int mode = 3) { return add_mac("CDB_ATOM_MAC_MULT", name, mode); }
    CDB_ATOM_NODE* mac_out(const std::string& name, int mode = 3) { return add_mac("CDB_ATOM_MAC_OUT", name, mode); }
    // A LUT with one (open) input.
    CDB_ATOM_NODE* lut(const std::string& name) {
        CDB_ATOM_NODE* node = make_comb(netlist(), family, name);
        node->add_input_term(DB_DATA_A);
        return node;
    }
    // Bits 0 .. bits-1 of DB_DATA_OUT of `src` drive bits of `port` of `dst`.
    static void feed(CDB_ATOM_NODE* src, CDB_ATOM_NODE* dst, DB_INPUT_PORT_TYPE port, int bits) {
        // Terminals that already exist are reused and missing ones are created, so feed() can be
        // called on an atom that has some of the bits. With bits = 4, output bits 0 to 3 drive
        // input bits 0 to 3 of the same index.
        for (int b = 0; b < bits; ++b) {
            CDB_ATOM_OTERM* o = src->get_output_term_by_type(DB_DATA_OUT, b);
            if (!o) o = src->add_output_term(DB_DATA_OUT, static_cast<unsigned short>(b), src->get_instance_name());
            CDB_ATOM_ITERM* i = dst->get_input_term_by_type(port, b);
            if (!i) i = dst->add_input_term(port, static_cast<unsigned short>(b));
            i->insert_fanin(o);
        }
    }
    // A data bit of `port` of `mac` driven by a LUT (created).
    CDB_ATOM_ITERM* drive_from_lut(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, int bit, const std::string& name) {
        // An existing terminal is reused, so this also drives an input that was added open before,
        // as the retimeability test does with its control input.
        CDB_ATOM_ITERM* i = mac->get_input_term_by_type(port, bit);
        if (!i) i = mac->add_input_term(port, static_cast<unsigned short>(bit));
        i->insert_fanin(lut(name)->get_output_term_by_type(DB_COMB_OUT));
        return i;
    }
    // A register description over LUT-driven clock and enable signals.
    RETIME_REG reg_on(CDB_ATOM_NODE* clock, CDB_ATOM_NODE* enable, CDB_ATOM_NODE* clear) const {
        // The description is free-standing: nothing in the netlist changes until it is passed to
        // one of the packing calls. Each signal is identified by its source terminal, so two
        // descriptions over the same LUTs match the same bank index.
        RETIME_REG reg;
        reg.clock.source = clock->get_output_term_by_type(DB_COMB_OUT);
        reg.clock_enable.source = enable->get_output_term_by_type(DB_COMB_OUT);
        // With a null clear the source stays as RETIME_REG initialises it, which describes a
        // register without a clear. Packing then has to find or make an inactive clear input.
        if (clear) reg.clear.source = clear->get_output_term_by_type(DB_COMB_OUT);
        return reg;
    }

    int family;
    // Members are destroyed in reverse order of declaration, so rt goes first, before the
    // parameters and the placement whose pointers it was given. Keep rt last.
    std::unique_ptr<PLACED> placed;
    RUVE_ALGORITHM_PARAMETERS parameters;
    std::unique_ptr<RUVE_RETIMING> rt;
};

// The order of the nodes is kept, so a comparison against a list of names also checks the order in
// which a slice holds its multipliers.
std::vector<std::string> mac_leaves(const std::vector<CDB_ATOM_NODE*>& nodes) {
    std::vector<std::string> out;
    for (const CDB_ATOM_NODE* node : nodes) out.push_back(leaf_of(node));
    return out;
}

// The result is null both for a terminal that does not exist and for one without a source. Callers
// that go on to dereference it must check for null first.
const CDB_ATOM_OTERM* mac_source_of(const CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, int index) {
    const CDB_ATOM_ITERM* iterm = mac->get_input_term_by_type(port, index);
    return iterm ? iterm->get_source() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Slices
// ---------------------------------------------------------------------------

TEST(RuveRetimingMac, SlicesListMultipliersByAtomIdAndReportStrangers) {
    // Three MAC_OUTs cover the three kinds of slice: two proper multipliers, one multiplier plus a
    // LUT, and no driver at all. The expected slice order is the order in which the MAC_OUTs are
    // created, so inserting another one above changes the indices used below.
    RETIMING_MAC_FIXTURE f(6);
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NODE* low = f.mult("m_low");
    CDB_ATOM_NODE* high = f.mult("m_high");
    CDB_ATOM_NODE* out = f.mac_out("mo");
    // The higher id feeds DB_DATA_A: the slice still lists by ascending id.
    RETIMING_MAC_FIXTURE::feed(high, out, DB_DATA_A, 4);
    RETIMING_MAC_FIXTURE::feed(low, out, DB_DATA_B, 4);
    // This slice mixes a real multiplier on DB_DATA_A with a LUT on DB_DATA_B. The LUT is the
    // stranger that must raise the first of the two expected errors.
    CDB_ATOM_NODE* odd_out = f.mac_out("odd", 5);
    CDB_ATOM_NODE* odd_mult = f.mult("m_odd");
    RETIMING_MAC_FIXTURE::feed(odd_mult, odd_out, DB_DATA_A, 2);
    f.drive_from_lut(odd_out, DB_DATA_B, 0, "fabric");
    CDB_ATOM_NODE* empty_out = f.mac_out("empty", 0);
    // Both captures have to exist before setup_mac_slices runs, because the slice lines and the
    // errors checked below are emitted during that call.
    TRACE_CAPTURE trace;
    MSG_CAPTURE capture;
    f.rt->setup_mac_slices();
    ASSERT_EQ(f.rt->m_mac_slices.size(), 3u);
    // This is a reference into the engine's slice list, so setup_mac_slices must not run again
    // while it is in use.
    const RETIME_MAC_SLICE& slice = f.rt->m_mac_slices[0];
    EXPECT_EQ(slice.mac_out, out);
    EXPECT_EQ(mac_leaves(slice.mac_mults), (std::vector<std::string>{"m_low", "m_high"}));
    EXPECT_EQ(slice.mode, 3);
    EXPECT_EQ(trace.lines_starting_with("Inserting mac{two mult -> add mode} slice {").size(), 1u);
    EXPECT_TRUE(traced(trace, "with {2} MAC_MULTS"));
    EXPECT_TRUE(traced(trace, "MAC Slices Found: 3"));
    // A fabric driver is reported and still joins; no driver at all is the
    // size error, and the slice stays.
    EXPECT_EQ(mac_leaves(f.rt->m_mac_slices[1].mac_mults), (std::vector<std::string>{"m_odd", "fabric"}));
    EXPECT_TRUE(f.rt->m_mac_slices[2].mac_mults.empty());
    EXPECT_EQ(f.rt->m_mac_slices[2].mac_out, empty_out);
    // The errors come in slice order: the LUT feeding "odd" gives the first, and "empty" with its
    // zero predecessors gives the second. The first slice, with two multipliers, adds none.
    const std::vector<std::string> expected_errors = {"source_node->is_mac_mult()",
                                                      "predecessor_set.size() <= 4 && predecessor_set.size() > 0"};
    EXPECT_EQ(error_texts(capture), expected_errors);
    // find_mac_slice: by MAC_OUT, by multiplier; nothing for a lone one.
    EXPECT_EQ(f.rt->find_mac_slice(out), &f.rt->m_mac_slices[0]);
    EXPECT_EQ(f.rt->find_mac_slice(high), &f.rt->m_mac_slices[0]);
    // The multiplier is created after the slices were built and feeds no MAC_OUT, so the lookup
    // has to return null instead of a neighbouring slice.
    EXPECT_EQ(f.rt->find_mac_slice(f.mult("alone")), nullptr);
    // A slice without multipliers is never retimeable.
    EXPECT_FALSE(f.rt->is_retimeable_mac(empty_out));
    EXPECT_FALSE(traced(trace, "MAC_OUT: {empty} looks OK to RETIME!"));
    EXPECT_TRUE(f.rt->is_retimeable_mac(out));
    // The count is still the two errors from building the slices, so neither the lookups nor the
    // retimeability questions raised one, not even for the slice without multipliers.
    EXPECT_EQ(error_texts(capture).size(), 2u);
}

// Family 12 has one multiplier per slice. A second one on DB_DATA_B is left out without an error,
// and a driven control input does not block the MAC_OUT, whereas on family 6 the rules table below
// expects a driven control to refuse the move.
TEST(RuveRetimingMac, OneMultiplierFamilyScansDataAOnlyAndNoControls) {
    RETIMING_MAC_FIXTURE f(12);
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NODE* a = f.mult("ma");
    CDB_ATOM_NODE* b = f.mult("mb");
    CDB_ATOM_NODE* out = f.mac_out("mo", 0);
    RETIMING_MAC_FIXTURE::feed(a, out, DB_DATA_A, 2);
    RETIMING_MAC_FIXTURE::feed(b, out, DB_DATA_B, 2);
    // A driven control of this kind is what makes the trace say "SIGNAL feeding" on family 6. Here
    // that text must be absent and the MAC_OUT must still be retimeable.
    f.drive_from_lut(out, DB_MAC_SHARED_A, 0, "ctl");
    MSG_CAPTURE capture;
    TRACE_CAPTURE trace;
    f.rt->setup_mac_slices();
    ASSERT_EQ(f.rt->m_mac_slices.size(), 1u);
    EXPECT_EQ(mac_leaves(f.rt->m_mac_slices[0].mac_mults), (std::vector<std::string>{"ma"}));
    EXPECT_EQ(f.rt->mac_get_num_clocks_per_mac(), 1);
    EXPECT_EQ(f.rt->mac_get_num_mac_mults_per_slice(), 1);
    EXPECT_TRUE(f.rt->is_retimeable_mac_out(out));
    EXPECT_FALSE(traced(trace, "SIGNAL feeding"));
    EXPECT_TRUE(error_texts(capture).empty());
}

TEST(RuveRetimingMac, FamilyCounts) {
    struct ROW {
        int family;
        int expected;
    } rows[] = {{6, 4}, {27, 4}, {51, 4}, {12, 1}, {43, -1}};
    RETIMING_MAC_FIXTURE f(6);
    ASSERT_TRUE(f.ok());
    // One fixture serves all rows by overwriting the family number in the api. This works because
    // the two count functions look the family up on each call. The saved value is put back at the
    // end, so that the fixture is torn down with the family it was built for.
    const int saved = f.placed->api->m_base_family;
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.family);
        MSG_CAPTURE capture;
        f.placed->api->m_base_family = row.family;
        EXPECT_EQ(f.rt->mac_get_num_clocks_per_mac(), row.expected);
        EXPECT_EQ(f.rt->mac_get_num_mac_mults_per_slice(), row.expected);
        // Family 43 has no counts: both functions return -1 and raise an error each. The texts are
        // compared literally and in call order, clocks first and multipliers second.
        if (row.expected < 0)
            EXPECT_EQ(error_texts(capture), (std::vector<std::string>{"This function is not implemented",
                                                                      "This function is not implememented"}));
        else
            EXPECT_TRUE(error_texts(capture).empty());
    }
    f.placed->api->m_base_family = saved;
}

// ---------------------------------------------------------------------------
// Retimeability
// ---------------------------------------------------------------------------

TEST(RuveRetimingMac, RetimeabilityRules) {
    // Each value names one edit to an otherwise plain slice of two multipliers and a MAC_OUT. The
    // switch below applies it before the slices are built.
    enum SETUP {
        PLAIN,
        MULT_CONTROL_VCC,
        MULT_CONTROL_GND,
        MULT_CONTROL_DRIVEN,
        OUT_CONTROL_DRIVEN,
        MULT_INPUT_REGISTERED,
        OUT_INPUT_REGISTERED,
        MULT_OUTPUT_REGISTERED,
        MODE_1,
        DONT_TOUCH_OUT,
        DONT_TOUCH_MULT,
        SCAN_CHAIN,
    };
    // A row asks one question: may this atom be retimed in this direction? The expected trace line
    // matters as much as the answer, since several rules return false and the line shows which of
    // them decided.
    struct ROW {
        const char* what;
        SETUP setup;
        bool backwards;
        bool on_mult;  // else the MAC_OUT
        bool expected;
        const char* line;  // a trace line of the verdict
    } rows[] = {
        {"plain multiplier", PLAIN, true, true, true, "MAC_MULT: {m1} looks OK to RETIME!"},
        {"plain MAC_OUT", PLAIN, true, false, true, "MAC_OUT: {mo} looks OK to RETIME!"},
        {"control tied to VCC", MULT_CONTROL_VCC, true, true, true, "MAC_MULT: {m1} looks OK to RETIME!"},
        {"control tied to GND", MULT_CONTROL_GND, true, true, true, "MAC_MULT: {m1} looks OK to RETIME!"},
        {"driven multiplier control", MULT_CONTROL_DRIVEN, false, true, false,
         "MAC_MULT: UN-RETIMEABLE due to SIGNAL feeding {"},
        {"driven MAC_OUT control", OUT_CONTROL_DRIVEN, false, false, false,
         "MAC_OUT: UN-RETIMEABLE due to SIGNAL feeding {"},
        {"input register, forward", MULT_INPUT_REGISTERED, false, true, true, "MAC_MULT: {m1} looks OK to RETIME!"},
        {"input register, backward", MULT_INPUT_REGISTERED, true, true, false,
         "MAC_MULT: UN-RETIMEABLE due to MAC_MULT input register"},
        {"MAC_OUT input register, forward", OUT_INPUT_REGISTERED, false, false, true,
         "MAC_OUT: {mo} looks OK to RETIME!"},
        {"MAC_OUT input register, backward", OUT_INPUT_REGISTERED, true, false, false,
         "MAC_OUT: UN-RETIMEABLE due to MAC_OUT input/pipeline register"},
        {"multiplier output register, backward", MULT_OUTPUT_REGISTERED, true, false, false,
         "MAC_OUT: UN-BACKWARD-RETIMEABLE due to MAC_MULTs having an output register"},
        {"multiplier output register, forward", MULT_OUTPUT_REGISTERED, false, false, true,
         "MAC_OUT: {mo} looks OK to RETIME!"},
        {"mode 1", MODE_1, false, false, false, "MAC_OUT: UN-RETIMEABLE due to COMPLEX MODE (1)"},
        {"mode 1 on the multiplier", MODE_1, false, true, false, "MAC_MULT: UN-RETIMEABLE due to COMPLEX MODE (1)"},
        {"dont-touch MAC_OUT", DONT_TOUCH_OUT, false, false, false,
         "MAC: UN-RETIMEABLE due to DONT-TOUCH condition on MAC_OUT"},
        {"dont-touch multiplier", DONT_TOUCH_MULT, false, true, false,
         "MAC: UN-RETIMEABLE due to DONT-TOUCH condition on MAC_MULT"},
        {"scan chain", SCAN_CHAIN, false, true, false, "MAC_MULT: UN-RETIMEABLE due to SCAN_CHAIN"},
    };
    // A new fixture is built for each row because the edits (register clocks, modes, protection)
    // stay on the atoms and would leak into the next row.
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.what);
        RETIMING_MAC_FIXTURE f(6);
        ASSERT_TRUE(f.ok());
        CDB_ATOM_NODE* m1 = f.mult("m1");
        CDB_ATOM_NODE* m2 = f.mult("m2");
        CDB_ATOM_NODE* mo = f.mac_out("mo");
        RETIMING_MAC_FIXTURE::feed(m1, mo, DB_DATA_A, 2);
        RETIMING_MAC_FIXTURE::feed(m2, mo, DB_DATA_B, 2);
        f.drive_from_lut(m1, DB_DATA_A, 0, "a0");
        // The control terminal is present in all rows and stays open unless the switch connects
        // it. The plain rows thus also show that an unconnected control input does not block
        // retiming, just as one tied to VCC or GND does not.
        CDB_ATOM_ITERM* control = m1->add_input_term(DB_MAC_SHARED_C, 0);
        switch (row.setup) {
            case MULT_CONTROL_VCC: control->set_vcc(); break;
            case MULT_CONTROL_GND: control->set_gnd(); break;
            case MULT_CONTROL_DRIVEN: f.drive_from_lut(m1, DB_MAC_SHARED_C, 0, "ctl"); break;
            case OUT_CONTROL_DRIVEN: f.drive_from_lut(mo, DB_MAC_SHARED_B, 0, "ctl"); break;
            case MULT_INPUT_REGISTERED: CUT_MAC_UTIL::set_input_port_clock(m1, DB_DATA_A, 0); break;
            case OUT_INPUT_REGISTERED: CUT_MAC_UTIL::set_input_port_clock(mo, DB_DATA_B, 1); break;
            // The register sits on m2 while the question is asked about mo. One multiplier with a
            // registered output is enough to stop a backward move across the MAC_OUT, and a
            // forward move is not affected.
            case MULT_OUTPUT_REGISTERED: CUT_MAC_UTIL::set_output_port_clock(m2, DB_DATA_OUT, 0); break;
            // The mode is changed on the MAC_OUT alone and m1 keeps mode 3. The row that asks
            // about the multiplier still expects a refusal with mode 1, so a multiplier is judged
            // by the mode of its slice's MAC_OUT.
            case MODE_1: static_cast<CDB_ATOM_MAC*>(mo)->set_mode(1); break;
            case DONT_TOUCH_OUT: f.placed->env->protect_atom(mo->get_id(), 6); break;
            case DONT_TOUCH_MULT: f.placed->env->protect_atom(m1->get_id(), 6); break;
            case SCAN_CHAIN: static_cast<CDB_ATOM_MAC*>(m1)->set_scan_in_id(m2->get_id()); break;
            case PLAIN: break;
        }
        MSG_CAPTURE capture;
        // The slices are built after the edit because a slice records a mode and its multipliers.
        // Building them earlier would leave it describing the atoms as they were before the
        // change.
        f.rt->setup_mac_slices();
        // The direction is engine state, not an argument, and some rules read it. An input
        // register on the multiplier blocks the backward question and passes the forward one, so
        // the flag must be set before the call.
        f.rt->m_retime_backwards = row.backwards;
        TRACE_CAPTURE trace;
        EXPECT_EQ(f.rt->is_retimeable_mac(row.on_mult ? m1 : mo), row.expected);
        EXPECT_TRUE(traced(trace, row.line));
        EXPECT_TRUE(error_texts(capture).empty());
    }
}

// ---------------------------------------------------------------------------
// Bank use
// ---------------------------------------------------------------------------

TEST(RuveRetimingMac, BankIndexUseCountsEveryRegisterOfTheAtom) {
    // The "used by any register" questions must look at input, pipeline and output registers
    // together. Each kind is added on a clock index that was unused until then, so a kind that is
    // overlooked shows up as a false answer.
    RETIMING_MAC_FIXTURE f(6);
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NODE* m = f.mult("m");
    f.drive_from_lut(m, DB_DATA_A, 0, "a0");
    f.drive_from_lut(m, DB_DATA_B, 0, "b0");
    MSG_CAPTURE capture;
    // With no register on the atom the index is free. The same question turns true below once the
    // pipeline register is put on clock index 2.
    EXPECT_FALSE(f.rt->is_mac_clock_input_used_by_any_register(m, 2));
    // A pipeline register alone uses its clock and clear indices.
    CUT_MAC_UTIL::set_pipeline_clock(m, DB_DATA_B, 2);
    // Clock index 2 and clear index 3 are chosen to differ. Were the two banks mixed up, the
    // question about clear 3 or the later one about clear 2 would come out wrong.
    CUT_MAC_UTIL::set_pipeline_clear(m, DB_DATA_B, 3);
    EXPECT_TRUE(f.rt->is_mac_clock_input_used_by_any_register(m, 2));
    EXPECT_TRUE(f.rt->is_mac_clear_input_used_by_any_register(m, 3));
    EXPECT_FALSE(f.rt->is_mac_clock_input_used_by_any_register(m, 1));
    CUT_MAC_UTIL::set_input_port_clock(m, DB_DATA_A, 1);
    CUT_MAC_UTIL::set_input_port_clear(m, DB_DATA_A, 0);
    EXPECT_TRUE(f.rt->is_mac_clock_input_used_by_any_register(m, 1));
    EXPECT_TRUE(f.rt->is_mac_clear_input_used_by_any_register(m, 0));
    CUT_MAC_UTIL::set_output_port_clock(m, DB_DATA_OUT, 3);
    CUT_MAC_UTIL::set_output_port_clear(m, DB_DATA_OUT, 1);
    EXPECT_TRUE(f.rt->is_mac_clock_input_used_by_any_register(m, 3));
    EXPECT_TRUE(f.rt->is_mac_clear_input_used_by_any_register(m, 1));
    // Index 2 is in use as a clock at this point but not as a clear, which shows that the two
    // banks are counted separately.
    EXPECT_FALSE(f.rt->is_mac_clear_input_used_by_any_register(m, 2));
    EXPECT_TRUE(error_texts(capture).empty());
    // An index of -1 means that no clock or clear is selected. Clearing the pipeline register
    // frees clock index 2, since the input register uses 1 and the output register 3.
    CUT_MAC_UTIL::set_pipeline_clock(m, DB_DATA_B, -1);
    CUT_MAC_UTIL::set_pipeline_clear(m, DB_DATA_B, -1);
    EXPECT_FALSE(f.rt->is_mac_clock_input_used_by_any_register(m, 2));
    // A LUT is not a valid argument: the call raises its precondition error and answers false. The
    // capture held no error before this, so the list below contains exactly that one.
    EXPECT_FALSE(f.rt->is_mac_clock_input_used_by_any_register(f.lut("plain"), 0));
    EXPECT_EQ(error_texts(capture), (std::vector<std::string>{"node && (node->is_mac_mult() || node->is_mac_out())"}));
}

// ---------------------------------------------------------------------------
// Packing registers into the banks
// ---------------------------------------------------------------------------

namespace {

// A multiplier m (two bits on each data port, driven by LUTs, with the
// observable outputs of its input registers) feeding MAC_OUT mo, and LUTs
// for clock, enable and clear signals; its slice built.
struct BANK_FIXTURE : RETIMING_MAC_FIXTURE {
    // The members stay null when the base fixture failed, hence the early return and the need to
    // assert ok() first. The atoms use mode 0 and one multiplier per MAC_OUT, so the same scene
    // works for family 12 as well as family 6.
    explicit BANK_FIXTURE(int fam) : RETIMING_MAC_FIXTURE(fam) {
        if (!ok()) return;
        m = mult("m", 0);
        mo = mac_out("mo", 0);
        feed(m, mo, DB_DATA_A, 1);
        for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B})
            for (int b = 0; b < 2; ++b) {
                drive_from_lut(m, port, b, std::string(port == DB_DATA_A ? "a" : "b") + std::to_string(b));
                // The observable outputs, one for each data bit, are added so that removing an
                // input register has something to clean up. The removal test checks that those of
                // the removed port are gone.
                m->add_output_term(CUT_MAC_UTIL::get_observable_port_type(port, false, false),
                                   static_cast<unsigned short>(b));
            }
        clk = lut("clk");
        clk2 = lut("clk2");
        ena = lut("ena");
        clr = lut("clr");
        // The slices are built last, once m feeds mo. Built earlier, find_mac_slice(m) would have
        // no slice to return, and the removal calls take that slice as an argument.
        rt->setup_mac_slices();
    }
    CDB_ATOM_ITERM* bank(DB_INPUT_PORT_TYPE port, int index) const { return m->get_input_term_by_type(port, index); }
    // False covers a missing terminal, one without a source and one driven by another atom. To
    // tell a freed bank input from a missing one, tests check is_connected() on the terminal
    // itself.
    bool bank_driven_by(DB_INPUT_PORT_TYPE port, int index, CDB_ATOM_NODE* node) const {
        const CDB_ATOM_OTERM* source = mac_source_of(m, port, index);
        return source && source->get_my_node() == node;
    }
    // Counts the input terminals of m in all ports together, so an unchanged number means that
    // packing added no bank input of any kind.
    size_t term_count() const { return m->get_input_terms().size(); }
    // The slice is looked up on each call and not stored, so the pointer is still right after a
    // test has rebuilt the slice list.
    RETIME_MAC_SLICE* slice() const { return rt->find_mac_slice(m); }

    CDB_ATOM_NODE* m = nullptr;
    CDB_ATOM_NODE* mo = nullptr;
    CDB_ATOM_NODE* clk = nullptr;
    CDB_ATOM_NODE* clk2 = nullptr;
    CDB_ATOM_NODE* ena = nullptr;
    CDB_ATOM_NODE* clr = nullptr;
};

const char* const COPY_NOT_BUILT = "Copying timing constraints to MAC input registers is not implemented yet!";

}  // namespace

// Three registers are packed into one multiplier. The first fills index 0 of the empty banks, the
// second has the same signals and reuses it, and the third has another clock and opens index 1.
// Clock and enable share one index, while the clear index is chosen separately.
TEST(RuveRetimingMac, PackingSharesMatchingBankIndices) {
    BANK_FIXTURE f(6);
    ASSERT_TRUE(f.ok());
    MSG_CAPTURE capture;
    const RETIME_REG reg = f.reg_on(f.clk, f.ena, f.clr);
    // All banks are empty, so clock, enable and clear each get a new input at index 0. Packing the
    // output raises no error, unlike packing an input.
    ASSERT_TRUE(f.rt->add_mac_output_register(f.m, reg));
    EXPECT_EQ(CUT_MAC_UTIL::get_output_port_clock(f.m, DB_DATA_OUT), 0);
    EXPECT_EQ(CUT_MAC_UTIL::get_output_port_clear(f.m, DB_DATA_OUT), 0);
    EXPECT_TRUE(f.bank_driven_by(DB_CLOCK, 0, f.clk));
    EXPECT_TRUE(f.bank_driven_by(DB_CLOCK_ENABLE, 0, f.ena));
    EXPECT_TRUE(f.bank_driven_by(DB_CLEAR, 0, f.clr));
    EXPECT_EQ(CUT_MAC_UTIL::get_input_port_width(f.m, DB_CLOCK), 1u);
    EXPECT_TRUE(error_texts(capture).empty());
    // The same signals again: the indices are reused, nothing is added.
    const size_t terms = f.term_count();
    ASSERT_TRUE(f.rt->add_mac_input_register(f.m, reg, DB_DATA_A));
    EXPECT_EQ(CUT_MAC_UTIL::get_input_port_clock(f.m, DB_DATA_A), 0);
    EXPECT_EQ(CUT_MAC_UTIL::get_input_port_clear(f.m, DB_DATA_A), 0);
    // An unchanged terminal count is the proof of sharing: the input register on DB_DATA_A refers
    // to index 0 of the banks that the output register created.
    EXPECT_EQ(f.term_count(), terms);
    EXPECT_EQ(CUT_MAC_UTIL::get_input_port_width(f.m, DB_CLOCK), 1u);
    EXPECT_EQ(CUT_MAC_UTIL::get_input_port_width(f.m, DB_CLEAR), 1u);
    // Every input packing says that no timing assignment is copied.
    EXPECT_EQ(error_texts(capture), (std::vector<std::string>{COPY_NOT_BUILT}));
    // Another clock takes the next free index; the banks widen to it.
    RETIME_REG other = f.reg_on(f.clk2, f.ena, f.clr);
    ASSERT_TRUE(f.rt->add_mac_input_register(f.m, other, DB_DATA_B));
    EXPECT_EQ(CUT_MAC_UTIL::get_input_port_clock(f.m, DB_DATA_B), 1);
    // The clear signal is the same as before, so its index stays 0 even though the clock moves to
    // 1. The enable follows the clock: ena already drives enable 0 but has to drive enable 1 too,
    // because a register selects both with one index.
    EXPECT_EQ(CUT_MAC_UTIL::get_input_port_clear(f.m, DB_DATA_B), 0);
    EXPECT_TRUE(f.bank_driven_by(DB_CLOCK, 1, f.clk2));
    EXPECT_TRUE(f.bank_driven_by(DB_CLOCK_ENABLE, 1, f.ena));
    EXPECT_EQ(CUT_MAC_UTIL::get_input_port_width(f.m, DB_CLOCK), 2u);
    EXPECT_EQ(CUT_MAC_UTIL::get_input_port_width(f.m, DB_CLOCK_ENABLE), 2u);
}

// The packed output register takes the timing assignment of the register
// it replaces, on every bit of DB_DATA_OUT.
TEST(RuveRetimingMac, OutputPackingCopiesTheTimingAssignmentToEveryBit) {
    // Packing merges one register into a bus output, so a constraint on the old register has to be
    // repeated for each output bit. Bit 0 comes with the atom and bits 1 and 2 are added here,
    // giving three copies.
    BANK_FIXTURE f(6);
    ASSERT_TRUE(f.ok());
    for (unsigned short bit = 1; bit < 3; ++bit)
        f.m->add_output_term(DB_DATA_OUT, bit,
                             hdb_get_current_name_mgr()->get_or_create_name("m|out" + std::to_string(bit)));
    RETIME_REG reg = f.reg_on(f.clk, f.ena, f.clr);
    // regout names the output of the register being replaced, and its instance name is the source
    // of the copied assignment. A LUT output stands in for it, as the name is all this test needs.
    reg.regout = f.lut("was_reg")->get_output_term_by_type(DB_COMB_OUT);
    // The list belongs to the environment and may hold entries from building the scene, so it is
    // emptied to make the comparison below exact.
    f.placed->env->m_timing_assignment_copies.clear();
    MSG_CAPTURE capture;
    TRACE_CAPTURE trace;
    ASSERT_TRUE(f.rt->add_mac_output_register(f.m, reg));
    // Each pair is the target name followed by the source name, in ascending bit order. The vector
    // comparison therefore also checks the order in which the copies are made.
    std::vector<std::pair<std::string, std::string> > expected;
    for (int bit = 0; bit < 3; ++bit) {
        const CDB_ATOM_OTERM* oterm = f.m->get_output_term_by_type(DB_DATA_OUT, bit);
        ASSERT_NE(oterm, nullptr);
        expected.emplace_back(oterm->get_instance_name()->get_hpath_to_root(),
                              reg.regout->get_instance_name()->get_hpath_to_root());
    }
    EXPECT_EQ(f.placed->env->m_timing_assignment_copies, expected);
    EXPECT_EQ(trace.lines_starting_with("MAC: copying timing constraint to output register {").size(), 3u);
    EXPECT_TRUE(error_texts(capture).empty());
}

TEST(RuveRetimingMac, RegisterWithoutClearUsesAnInactiveClear) {
    // A packed register selects a clear input even when the original had none, so it needs one
    // that never fires, and VCC is that inactive level. The two rows cover finding such an input
    // and making one.
    struct ROW {
        const char* what;
        bool vcc_tied_at_2;
        int expected_clear;
    } rows[] = {
        {"a VCC-tied clear input is reused", true, 2},
        {"else the first free index is tied to VCC", false, 0},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.what);
        BANK_FIXTURE f(6);
        ASSERT_TRUE(f.ok());
        // Index 1 holds a real clear; index 0 is free.
        f.m->add_input_term(DB_CLEAR, 1)->insert_fanin(f.clr->get_output_term_by_type(DB_COMB_OUT));
        // Index 0 is still free in this row. Choosing 2 shows that an existing VCC-tied input is
        // preferred to opening a new one.
        if (row.vcc_tied_at_2) f.m->add_input_term(DB_CLEAR, 2)->set_vcc();
        MSG_CAPTURE capture;
        TRACE_CAPTURE trace;
        ASSERT_TRUE(f.rt->add_mac_output_register(f.m, f.reg_on(f.clk, f.ena, nullptr)));
        EXPECT_EQ(CUT_MAC_UTIL::get_output_port_clear(f.m, DB_DATA_OUT), row.expected_clear);
        const CDB_ATOM_ITERM* clear = f.bank(DB_CLEAR, row.expected_clear);
        ASSERT_NE(clear, nullptr);
        EXPECT_TRUE(clear->is_vcc());
        // The "Didn't Find" line must appear exactly when the fallback runs, that is, in the row
        // where index 0 was newly tied to VCC.
        EXPECT_EQ(traced(trace, "MAC: Didn't Find an existing Clear Port that works"), !row.vcc_tied_at_2);
        EXPECT_TRUE(error_texts(capture).empty());
    }
}

TEST(RuveRetimingMac, OfTwoMatchingIndicesTheHigherIsChosen) {
    BANK_FIXTURE f(6);
    ASSERT_TRUE(f.ok());
    // The same three signals are put on indices 0 and 2, which leaves two equally good matches.
    // The expected answer pins down the tie rule: the search settles on the last match, 2.
    for (int i : {0, 2}) {
        f.m->add_input_term(DB_CLOCK, static_cast<unsigned short>(i))
            ->insert_fanin(f.clk->get_output_term_by_type(DB_COMB_OUT));
        f.m->add_input_term(DB_CLOCK_ENABLE, static_cast<unsigned short>(i))
            ->insert_fanin(f.ena->get_output_term_by_type(DB_COMB_OUT));
        f.m->add_input_term(DB_CLEAR, static_cast<unsigned short>(i))
            ->insert_fanin(f.clr->get_output_term_by_type(DB_COMB_OUT));
    }
    MSG_CAPTURE capture;
    ASSERT_TRUE(f.rt->add_mac_output_register(f.m, f.reg_on(f.clk, f.ena, f.clr)));
    EXPECT_EQ(CUT_MAC_UTIL::get_output_port_clock(f.m, DB_DATA_OUT), 2);
    EXPECT_EQ(CUT_MAC_UTIL::get_output_port_clear(f.m, DB_DATA_OUT), 2);
    EXPECT_TRUE(error_texts(capture).empty());
}

TEST(RuveRetimingMac, FullBankRefusesThePackingAndChangesNothing) {
    // Family 12 has one clock per MAC, so the first register fills the bank and a register with a
    // different clock has nowhere to go.
    BANK_FIXTURE f(12);
    ASSERT_TRUE(f.ok());
    MSG_CAPTURE capture;
    ASSERT_TRUE(f.rt->add_mac_output_register(f.m, f.reg_on(f.clk, f.ena, f.clr)));
    const RETIME_REG other = f.reg_on(f.clk2, f.ena, f.clr);
    // The search alone, as a move runs it before anything is planned.
    EXPECT_FALSE(f.rt->mac_bank_indices_available(f.m, other, false));
    // A full bank still accepts a register whose signals match what is already there, because it
    // would share index 0. What counts is whether an index can be had, not whether one is empty.
    EXPECT_TRUE(f.rt->mac_bank_indices_available(f.m, f.reg_on(f.clk, f.ena, f.clr), false));
    // Asking about the indices raises no error even when the answer is no. The packing call itself
    // does raise one, so a move should ask first.
    EXPECT_TRUE(error_texts(capture).empty());
    // The whole netlist is saved as bytes, so the comparison after the refused packing also
    // catches a half-finished edit, such as a bank input added before the search failed.
    const std::string before = netlist_bytes(*f.netlist());
    TRACE_CAPTURE trace;
    EXPECT_FALSE(f.rt->add_mac_input_register(f.m, other, DB_DATA_A));
    EXPECT_FALSE(CUT_MAC_UTIL::is_input_port_registered(f.m, DB_DATA_A));
    EXPECT_EQ(netlist_bytes(*f.netlist()), before);
    EXPECT_TRUE(traced(trace, "MAC: Didn't Find an existing Clk Port that works"));
    EXPECT_EQ(error_texts(capture), (std::vector<std::string>{"empty_clock_port >= 0"}));
    // A clear that finds no index is refused the same way, clock and all.
    MSG_CAPTURE clear_capture;
    // This register matches the bank on clock and enable, and differs in its clear, for which clk2
    // serves as just another signal. The refusal can then come from the clear search alone.
    RETIME_REG other_clear = f.reg_on(f.clk, f.ena, f.clk2);
    EXPECT_FALSE(f.rt->add_mac_output_register(f.mo, f.reg_on(f.clk, f.ena, f.clr)) &&
                 f.rt->add_mac_output_register(f.mo, other_clear));
    // This error also proves that the second packing ran. The && above would skip it if the first
    // one had failed, and the EXPECT_FALSE would pass all the same.
    EXPECT_EQ(error_texts(clear_capture), (std::vector<std::string>{"empty_clear_port >= 0"}));
    // The index still belongs to the first register, so the refused packing did not overwrite the
    // one in place.
    EXPECT_EQ(CUT_MAC_UTIL::get_output_port_clear(f.mo, DB_DATA_OUT), 0);
}

// ---------------------------------------------------------------------------
// Removing packed registers
// ---------------------------------------------------------------------------

TEST(RuveRetimingMac, RemovalFreesOnlyUnusedBankInputs) {
    // Registers share bank inputs, so removing one may disconnect an input only when no other
    // register of the atom uses that index. Three registers on clock index 0 are removed one after
    // another to follow this: output, DB_DATA_A, then DB_DATA_B.
    BANK_FIXTURE f(6);
    ASSERT_TRUE(f.ok());
    MSG_CAPTURE capture;
    const RETIME_REG reg = f.reg_on(f.clk, f.ena, f.clr);
    ASSERT_TRUE(f.rt->add_mac_output_register(f.m, reg));
    ASSERT_TRUE(f.rt->add_mac_input_register(f.m, reg, DB_DATA_A));
    // A register without clear on its own clock index.
    CUT_MAC_UTIL::set_input_port_clock(f.m, DB_DATA_B, 0);
    // One of the registers on index 0 goes: the bank inputs stay.
    f.rt->remove_mac_mult_output_regs(f.m, f.slice(), false);
    // The output register is gone but DB_DATA_A still uses clock 0 and clear 0, so both inputs
    // must keep their drivers.
    EXPECT_FALSE(CUT_MAC_UTIL::is_output_port_registered(f.m, DB_DATA_OUT));
    EXPECT_TRUE(f.bank_driven_by(DB_CLOCK, 0, f.clk));
    EXPECT_TRUE(f.bank_driven_by(DB_CLEAR, 0, f.clr));
    // The clear of DB_DATA_A was its last user: it goes; the clock stays
    // for DB_DATA_B.
    const DB_OUTPUT_PORT_TYPE observable = CUT_MAC_UTIL::get_observable_port_type(DB_DATA_A, false, false);
    f.rt->delete_mac_input_register(f.m, DB_DATA_A);
    EXPECT_FALSE(CUT_MAC_UTIL::is_input_port_registered(f.m, DB_DATA_A));
    // The observable outputs show the value of the port's input register, so they are deleted with
    // it. Both bits of DB_DATA_A are checked.
    EXPECT_EQ(f.m->get_output_term_by_type(observable, 0), nullptr);
    EXPECT_EQ(f.m->get_output_term_by_type(observable, 1), nullptr);
    EXPECT_TRUE(f.bank_driven_by(DB_CLOCK, 0, f.clk));
    // The terminal itself remains and is just disconnected. That is why bank() can be dereferenced
    // here and why the widths at the end are still 1.
    EXPECT_FALSE(f.bank(DB_CLEAR, 0)->is_connected());
    // The last register on the index goes (its clear index -1 frees
    // nothing): clock and enable are disconnected, the widths stay.
    f.m->get_input_term_by_type(DB_CLEAR, 0)->insert_fanin(f.clr->get_output_term_by_type(DB_COMB_OUT));
    // DB_DATA_B has a clock but no clear. The clear input was connected again just above to show
    // that removing this register leaves it alone, although nothing uses it any more.
    f.rt->remove_mac_mult_input_regs(f.m, f.slice(), false);
    EXPECT_FALSE(CUT_MAC_UTIL::is_input_port_registered(f.m, DB_DATA_B));
    EXPECT_FALSE(f.bank(DB_CLOCK, 0)->is_connected());
    EXPECT_FALSE(f.bank(DB_CLOCK_ENABLE, 0)->is_connected());
    EXPECT_TRUE(f.bank_driven_by(DB_CLEAR, 0, f.clr));
    EXPECT_EQ(CUT_MAC_UTIL::get_input_port_width(f.m, DB_CLOCK), 1u);
    EXPECT_EQ(CUT_MAC_UTIL::get_input_port_width(f.m, DB_CLEAR), 1u);
    // The one error dates from packing DB_DATA_A during the set-up. None of the removals added
    // another.
    EXPECT_EQ(error_texts(capture), (std::vector<std::string>{COPY_NOT_BUILT}));
    // The MAC_OUT's output register is not removed here.
    f.rt->remove_mac_out_output_regs(f.mo, f.slice());
    EXPECT_EQ(error_texts(capture).back(), "This function is not implemented");
}

// ---------------------------------------------------------------------------
// Unpacking
// ---------------------------------------------------------------------------

TEST(RuveRetimingMac, UnpackingListsRegisteredDataPortsUntilAnotherTerm) {
    // The unpack functions only fill a list of MAC and port pairs, and the registers are moved
    // when the move is committed. The scan goes through the input terminals in order and stops at
    // the first one that is not a data input, so terminal order matters.
    BANK_FIXTURE f(6);
    ASSERT_TRUE(f.ok());
    CUT_MAC_UTIL::set_input_port_clock(f.m, DB_DATA_B, 0);
    MSG_CAPTURE capture;
    EXPECT_TRUE(f.rt->unpack_all_input_registers_for_mac(f.m));
    ASSERT_EQ(f.rt->m_mac_input_unpacks.size(), 1u);
    EXPECT_EQ(f.rt->m_mac_input_unpacks.begin()->mac, f.m);
    EXPECT_EQ(f.rt->m_mac_input_unpacks.begin()->port, DB_DATA_B);
    // A multiplier whose first term is a clock stops at once.
    CDB_ATOM_NODE* clocked = f.mult("clocked");
    // The clock terminal is added before the data terminal so that it comes first in the scan.
    // DB_DATA_A is registered and would be listed if the scan got that far.
    clocked->add_input_term(DB_CLOCK, 0);
    f.drive_from_lut(clocked, DB_DATA_A, 0, "ca");
    CUT_MAC_UTIL::set_input_port_clock(clocked, DB_DATA_A, 0);
    f.rt->m_mac_input_unpacks.clear();
    EXPECT_FALSE(f.rt->unpack_all_input_registers_for_mac(clocked));
    EXPECT_TRUE(f.rt->m_mac_input_unpacks.empty());
    // Asked through the MAC_OUT, the engine finds the slice's multiplier by itself. The list was
    // emptied above, so the one entry is new and is again m's DB_DATA_B.
    EXPECT_TRUE(f.rt->unpack_all_input_registers_in_slice(f.mo));
    EXPECT_EQ(f.rt->m_mac_input_unpacks.size(), 1u);
    EXPECT_TRUE(error_texts(capture).empty());
}

// Planning an unpack notes which inputs are to get a separate register and with which signals. A
// constant ground bit needs none, as a register loading 0 would just hold 0.
TEST(RuveRetimingMac, UnpackPlansRegistersExceptForGroundBits) {
    BANK_FIXTURE f(6);
    ASSERT_TRUE(f.ok());
    ASSERT_TRUE(f.rt->add_mac_input_register(f.m, f.reg_on(f.clk, f.ena, f.clr), DB_DATA_A));
    // Bit 0 keeps its LUT driver and bit 1 becomes a constant, so the port has one bit of each
    // kind while the packed register covers both.
    f.m->get_input_term_by_type(DB_DATA_A, 1)->set_gnd();
    MSG_CAPTURE capture;
    TRACE_CAPTURE trace;
    // The result is 2 for this two-bit port although a single register gets planned, so it must
    // not be read as the number of new registers.
    EXPECT_EQ(f.rt->unpack_mac_input_register(f.m, DB_DATA_A), 2);
    ASSERT_EQ(f.rt->m_new_reg_iterms_1.size(), 1u);
    const RETIME_ITERM& planned = *f.rt->m_new_reg_iterms_1.begin();
    EXPECT_EQ(planned.iterm, f.m->get_input_term_by_type(DB_DATA_A, 0));
    // The planned register takes its signals from the drivers of the bank index that the packed
    // one uses. It will therefore run on the same clock and clear after the unpack.
    EXPECT_EQ(planned.reg.clock.source, f.clk->get_output_term_by_type(DB_COMB_OUT));
    EXPECT_EQ(planned.reg.clear.source, f.clr->get_output_term_by_type(DB_COMB_OUT));
    EXPECT_TRUE(f.rt->m_reg_iterms.contains(planned.iterm));
    EXPECT_EQ(trace.lines_starting_with("MAC_MULT: unregistering {").size(), 1u);
    EXPECT_TRUE(traced(trace, "}.DB_DATA_A_0"));
    // The netlist is not changed by the plan.
    EXPECT_TRUE(CUT_MAC_UTIL::is_input_port_registered(f.m, DB_DATA_A));
    EXPECT_TRUE(error_texts(capture).empty());
    // An input the compatibility check handled is skipped.
    f.rt->init_retiming_move();
    f.rt->m_unpacked_mac_iterms.insert(f.m->get_input_term_by_type(DB_DATA_A, 0));
    f.rt->unpack_mac_input_register(f.m, DB_DATA_A);
    // Nothing is planned now: bit 0 is skipped because it is marked as handled, and bit 1 because
    // it is ground. The init_retiming_move call before it dropped the entry of the first plan.
    EXPECT_TRUE(f.rt->m_new_reg_iterms_1.empty());
}

// The order inside the commit matters. The new registers take their clock from the multiplier's
// bank, and deleting the packed register disconnects that bank input. Deleting first would leave
// nothing to copy the clock from.
TEST(RuveRetimingMac, CommitUnpacksBeforeAndDeletesAfterTheOtherSteps) {
    BANK_FIXTURE f(6);
    ASSERT_TRUE(f.ok());
    ASSERT_TRUE(f.rt->add_mac_input_register(f.m, f.reg_on(f.clk, f.ena, f.clr), DB_DATA_A));
    // The driver of bit 0 is noted before the move, because afterwards the multiplier reads the
    // new register and the LUT is found one step further back.
    const CDB_ATOM_OTERM* a0 = mac_source_of(f.m, DB_DATA_A, 0);
    f.rt->m_retime_backwards = true;
    // init_retiming_move opens the move, the entries below describe it by hand, and
    // fini_retiming_move carries it out. The entries have to be made between the two calls.
    f.rt->init_retiming_move();
    RETIME_MAC_INPUT_UNPACK unpack;
    unpack.mac = f.m;
    unpack.port = DB_DATA_A;
    f.rt->m_mac_input_unpacks.insert(unpack);
    f.rt->m_nt_sources.push_back(RUVE_NT_NODE_ID(f.m->get_id(), 1));
    MSG_CAPTURE capture;
    f.rt->fini_retiming_move();
    // A fabric register now sits in front of each bit; the packed one is gone.
    for (int b = 0; b < 2; ++b) {
        const CDB_ATOM_OTERM* source = mac_source_of(f.m, DB_DATA_A, b);
        ASSERT_NE(source, nullptr);
        const CDB_ATOM_NODE* reg = source->get_my_node();
        // The unpacked register must be a plain flip-flop between the old driver and the
        // multiplier, reading its data through DB_REGIN.
        EXPECT_TRUE(reg->is_ff()) << b;
        const CDB_ATOM_ITERM* data = reg->get_input_term_by_type(DB_REGIN, 0);
        ASSERT_NE(data, nullptr);
        if (b == 0) {
            EXPECT_EQ(data->get_source(), a0);
        }
        EXPECT_EQ(mac_source_of(reg, DB_CLOCK, 0), f.clk->get_output_term_by_type(DB_COMB_OUT));
    }
    EXPECT_FALSE(CUT_MAC_UTIL::is_input_port_registered(f.m, DB_DATA_A));
    // The packed register was the last user of clock index 0, so its deletion also frees the
    // bank's clock input.
    EXPECT_FALSE(f.bank(DB_CLOCK, 0)->is_connected());
    // The multiplier is not placed: the new registers cannot copy a location.
    for (const std::string& e : error_texts(capture)) EXPECT_EQ(e, "x_loc != RUVE_OPEN && y_loc != RUVE_OPEN");
}

// This covers the gathering step of a backward push across a MAC_OUT. Multipliers that drive it
// are collected to receive the register on their outputs, and a data input driven by ordinary
// logic is planned to get a register of its own.
TEST(RuveRetimingMac, PushbackGathersMultipliersAndPlansFabricInputs) {
    RETIMING_MAC_FIXTURE f(6);
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NODE* m1 = f.mult("m1");
    CDB_ATOM_NODE* m2 = f.mult("m2");
    CDB_ATOM_NODE* mo = f.mac_out("mo", 5);
    RETIMING_MAC_FIXTURE::feed(m1, mo, DB_DATA_A, 2);
    RETIMING_MAC_FIXTURE::feed(m2, mo, DB_DATA_B, 2);
    CDB_ATOM_ITERM* fabric = f.drive_from_lut(mo, DB_DATA_C, 0, "fab");
    fabric->set_invert();
    mo->add_input_term(DB_DATA_D, 0)->set_gnd();
    // A driven clock input is added to check that the step looks at data inputs alone. Had it been
    // treated as data, there would be a second planned register.
    mo->add_input_term(DB_CLOCK, 0)->insert_fanin(f.lut("clk")->get_output_term_by_type(DB_COMB_OUT));
    MSG_CAPTURE capture;
    f.rt->setup_mac_slices();
    f.rt->init_retiming_move();
    f.rt->m_nt_operation_name = "PUSHBACK";
    RUVE_NT* tracker = f.placed->api->m_fsyn_nt;
    ASSERT_NE(tracker, nullptr);
    // The count is taken before the call because the tracker may already hold operations. Exactly
    // one more is expected, and it is read from the back of the list.
    const size_t operations = tracker->get_impl()->m_operations.size();
    NODE_SET gathered;
    RETIME_REG reg;
    f.rt->pushback_mac_register_macs(mo, gathered, reg);
    EXPECT_EQ(gathered.size(), 2u);
    EXPECT_TRUE(gathered.contains(m1) && gathered.contains(m2));
    // Of the inputs of mo, just the LUT-driven DB_DATA_C gets a register. A and B come from
    // multipliers, D is ground and the clock is not data.
    ASSERT_EQ(f.rt->m_tmp_reg_iterms_1.size(), 1u);
    EXPECT_EQ(f.rt->m_tmp_reg_iterms_1.begin()->iterm, fabric);
    EXPECT_FALSE(f.rt->m_tmp_reg_iterms_1.begin()->reg.clear_low);
    ASSERT_EQ(tracker->get_impl()->m_operations.size(), operations + 1);
    const RUVE_NT_OPERATION& op = tracker->get_impl()->m_operations.back();
    EXPECT_EQ(op.m_op_type, RUVE_NT_TYPE_REPACK_O_O);
    // The operation is labelled with the name set in m_nt_operation_name, so the name has to be
    // set before the call.
    EXPECT_EQ(op.m_comment, "PUSHBACK");
    // The first list holds the MAC_OUT that gives up the register and the second the multipliers
    // that take it, in the order m1, m2.
    EXPECT_TRUE(op.m_node_ids[0] == (std::vector<RUVE_NT_NODE_ID>{RUVE_NT_NODE_ID(mo->get_id(), 3)}));
    EXPECT_TRUE(op.m_node_ids[1] == (std::vector<RUVE_NT_NODE_ID>{RUVE_NT_NODE_ID(m1->get_id(), 3),
                                                                  RUVE_NT_NODE_ID(m2->get_id(), 3)}));
    // The fabric data input is reported once, when the slice is built.
    EXPECT_EQ(error_texts(capture), (std::vector<std::string>{"source_node->is_mac_mult()"}));
}

// ---------------------------------------------------------------------------
// MAC moves: a register that finds no bank index refuses the move
// ---------------------------------------------------------------------------

TEST(RuveRetimingMac, ForwardPushIntoAFullBankIsRefusedWithNothingChanged) {
    // The same push is tried with and without room on the MAC_OUT. The free row proves that the
    // scene is otherwise fit to move, so the refusal in the other row comes from the bank alone.
    struct ROW {
        const char* what;
        bool other_clock_on_mac_out;
    } rows[] = {{"free bank", false}, {"bank index taken by another clock", true}};
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.what);
        BANK_FIXTURE f(12);
        ASSERT_TRUE(f.ok());
        const RETIME_REG reg = f.reg_on(f.clk, f.ena, f.clr);
        // Both data ports carry a register with the same signals. The pair can then be replaced by
        // one register behind the multiplier, and both ports share the single bank index of family
        // 12.
        ASSERT_TRUE(f.rt->add_mac_input_register(f.m, reg, DB_DATA_A));
        ASSERT_TRUE(f.rt->add_mac_input_register(f.m, reg, DB_DATA_B));
        if (row.other_clock_on_mac_out) {
            // The MAC_OUT's only clock index carries another clock.
            f.mo->add_input_term(DB_CLOCK, 0)->insert_fanin(f.clk2->get_output_term_by_type(DB_COMB_OUT));
            f.mo->add_input_term(DB_CLOCK_ENABLE, 0)->insert_fanin(f.ena->get_output_term_by_type(DB_COMB_OUT));
        }
        // The slices are rebuilt after the registers and the MAC_OUT's clock were added, so the
        // push works on the current state of the atoms.
        f.rt->setup_mac_slices();
        f.rt->m_retime_backwards = false;
        const std::string before = netlist_bytes(*f.netlist());
        MSG_CAPTURE capture;
        TRACE_CAPTURE trace;
        const bool moved = f.rt->forward_push_across_mac(f.m);
        EXPECT_EQ(moved, !row.other_clock_on_mac_out);
        if (row.other_clock_on_mac_out) {
            EXPECT_TRUE(traced(trace, "MAC: no free clock or clear index on {mo} for the pushed register"));
            // The check for a free index has to come before any edit. Refusing later would leave
            // the input registers removed with no place for the new one, which changes what the
            // circuit does.
            EXPECT_EQ(netlist_bytes(*f.netlist()), before);
            EXPECT_TRUE(CUT_MAC_UTIL::is_input_port_registered(f.m, DB_DATA_A));
            EXPECT_TRUE(error_texts(capture).empty());
        } else {
            // The multiplier's input registers now sit in the MAC_OUT's output.
            EXPECT_TRUE(CUT_MAC_UTIL::is_output_port_registered(f.mo, DB_DATA_OUT));
            EXPECT_FALSE(CUT_MAC_UTIL::is_input_port_registered(f.m, DB_DATA_A));
            EXPECT_FALSE(CUT_MAC_UTIL::is_input_port_registered(f.m, DB_DATA_B));
            // The register passes across the whole slice: it ends behind the MAC_OUT and must not
            // be left behind on the multiplier's own output.
            EXPECT_FALSE(CUT_MAC_UTIL::is_output_port_registered(f.m, DB_DATA_OUT));
            EXPECT_TRUE(mac_source_of(f.mo, DB_CLOCK, 0) == f.clk->get_output_term_by_type(DB_COMB_OUT));
            // Both input registers used clock index 0 of m, so with both gone the input is
            // disconnected.
            EXPECT_FALSE(f.bank(DB_CLOCK, 0)->is_connected());
            EXPECT_EQ(error_texts(capture), (std::vector<std::string>{}));
        }
    }
}

// A backward push puts the MAC_OUT's register on the outputs of all its multipliers at once, so
// one without a free clock index has to stop the move for both. Here m1 has room and m2 has not.
TEST(RuveRetimingMac, BackwardPushOntoAMultiplierWithoutBankRoomIsRefused) {
    RETIMING_MAC_FIXTURE f(6);
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NODE* m1 = f.mult("m1");
    CDB_ATOM_NODE* m2 = f.mult("m2");
    CDB_ATOM_NODE* mo = f.mac_out("mo", 3);
    RETIMING_MAC_FIXTURE::feed(m1, mo, DB_DATA_A, 2);
    RETIMING_MAC_FIXTURE::feed(m2, mo, DB_DATA_B, 2);
    for (CDB_ATOM_NODE* m : {m1, m2}) {
        f.drive_from_lut(m, DB_DATA_A, 0, leaf_of(m) + "_a");
        f.drive_from_lut(m, DB_DATA_B, 0, leaf_of(m) + "_b");
    }
    CDB_ATOM_NODE* clk = f.lut("clk");
    CDB_ATOM_NODE* ena = f.lut("ena");
    // The register has no clear, so packing it also needs an inactive clear on mo. The push must
    // then find a suitable clear on the multipliers as well as a clock.
    ASSERT_TRUE(f.rt->add_mac_output_register(mo, f.reg_on(clk, ena, nullptr)));
    // Every clock index of m2 holds another clock.
    for (int i = 0; i < 4; ++i)
        m2->add_input_term(DB_CLOCK, static_cast<unsigned short>(i))
            ->insert_fanin(f.lut("other" + std::to_string(i))->get_output_term_by_type(DB_COMB_OUT));
    f.rt->setup_mac_slices();
    f.rt->m_retime_backwards = true;
    const std::string before = netlist_bytes(*f.netlist());
    MSG_CAPTURE capture;
    TRACE_CAPTURE trace;
    // m1 could take the register, and a push that handled the multipliers one by one would already
    // have changed it when m2 fails. The byte comparison below rules that out.
    EXPECT_FALSE(f.rt->pushback_mac_output_register(mo));
    EXPECT_TRUE(traced(trace, "MAC: no free clock or clear index on {m2} for the pushed register"));
    EXPECT_EQ(netlist_bytes(*f.netlist()), before);
    EXPECT_TRUE(CUT_MAC_UTIL::is_output_port_registered(mo, DB_DATA_OUT));
    EXPECT_TRUE(error_texts(capture).empty());
    // With room on both, the register moves onto both multipliers' outputs.
    for (int i = 0; i < 4; ++i)
        m2->get_input_term_by_type(DB_CLOCK, i)->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
    // The same call succeeds once the four clock inputs of m2 are open, without rebuilding the
    // slices. A refused push thus leaves the engine able to try again.
    EXPECT_TRUE(f.rt->pushback_mac_output_register(mo));
    EXPECT_FALSE(CUT_MAC_UTIL::is_output_port_registered(mo, DB_DATA_OUT));
    EXPECT_TRUE(CUT_MAC_UTIL::is_output_port_registered(m1, DB_DATA_OUT));
    EXPECT_TRUE(CUT_MAC_UTIL::is_output_port_registered(m2, DB_DATA_OUT));
    // The register was the sole user of the clock index on mo, so the bank input is released after
    // the push.
    EXPECT_FALSE(mo->get_input_term_by_type(DB_CLOCK, 0)->is_connected());
    EXPECT_TRUE(error_texts(capture).empty());
}

// ---------------------------------------------------------------------------
// Criticality and the slack rule of packed registers
// ---------------------------------------------------------------------------

namespace {

// Registers ra and rb feed an AND gate q in front of register z.  The
// multiplier m is put between them: ra drives DB_DATA_A, rb DB_DATA_B, and
// q reads m's two product bits instead of ra and rb.  The connections'
// slack ratios are then set by hand.
const char* const SLACK_FIXTURE = R"(.model slack
.inputs clk a b
.outputs z
.latch a ra re clk 0
.latch b rb re clk 0
.names ra rb q
11 1
.latch q z re clk 0
.end
)";

// The scene edits a placed netlist, analyses it and then overrides single slack ratios. Any new
// analysis should come before set_ratio, since the hand-set values live on the timing edges. As in
// the first fixture, rt is declared last so that it is destroyed first.
struct SLACK_SCENE {
    SLACK_SCENE() : f(SLACK_FIXTURE, 4000) {
        if (!f.ok()) return;
        ra = f.atom("ra");
        rb = f.atom("rb");
        q = f.atom("q");
        // Leaving here keeps rt null, so ok() reports a scene whose cells were not found under
        // their expected names.
        if (!ra || !rb || !q) return;
        m = add_atom(f.netlist(), CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_MAC_MULT"), "m", DB_DATA_OUT);
        static_cast<CDB_ATOM_MAC*>(m)->set_mode(0);
        m->add_output_term(DB_DATA_OUT, 1, hdb_get_current_name_mgr()->get_or_create_name("m|out1"));
        // m is added after the placement and has no chip entry of its own, so it takes q's before
        // the timing is analysed.
        m->set_chip_db_entry(q->get_chip_db_entry());
        int bit = 0;
        for (CDB_ATOM_ITERM* iterm : q->get_input_terms()) {
            if (!iterm || !iterm->get_source()) continue;
            const CDB_ATOM_NODE* from = iterm->get_source()->get_my_node();
            const DB_INPUT_PORT_TYPE port = from == ra ? DB_DATA_A : DB_DATA_B;
            // The old source has to be connected to the multiplier first. The next line replaces
            // it on q's input, and reading it after that would connect m to its own output.
            m->add_input_term(port, 0)->insert_fanin(iterm->get_source());
            iterm->insert_fanin(m->get_output_term_by_type(DB_DATA_OUT, bit));
            product_readers.push_back(iterm);
            ++bit;
        }
        // The analysis runs after the rewiring so that there are timing edges into m and from m to
        // q. set_ratio looks up exactly those edges.
        f.analyse();
        rt.reset(make_retiming_leaf(12, f.placed->api, &parameters));
        rt->m_mac_retiming_enabled = true;
        rt->init_retiming_move();
    }
    // Besides the engine, this confirms the wiring: q had two driven inputs and DB_DATA_A really
    // comes from ra. The numbers in the tests rest on that.
    bool ok() const {
        return rt && product_readers.size() == 2 && input(DB_DATA_A) && input(DB_DATA_B) &&
               input(DB_DATA_A)->get_source()->get_my_node() == ra;
    }
    CDB_ATOM_ITERM* input(DB_INPUT_PORT_TYPE port) const { return m ? m->get_input_term_by_type(port, 0) : nullptr; }
    RUVE_TIMING* timing() const { return f.placed->api->get_fsyn_timing(); }
    // Sets the slack ratio of the connection into `iterm`.
    bool set_ratio(const CDB_ATOM_ITERM* iterm, float ratio) const {
        // A connection without a timing edge gives false and not a crash, so each test asserts the
        // result before relying on the ratios.
        TDB_EDGE* edge = ruve_timing_test::edge_into(timing(), iterm);
        if (edge) edge->set_slack_ratio(ratio);
        return edge != nullptr;
    }
    // Input ratios 0.6 on DB_DATA_A and 0.8 on DB_DATA_B; the product bits'
    // readers 0.5 and 0.7.
    bool set_table_ratios() const {
        // The four values all differ, so a wrong port or a maximum in place of a minimum gives a
        // visibly wrong number: the inputs have minimum 0.6 and the outputs 0.5.
        return set_ratio(input(DB_DATA_A), 0.6f) && set_ratio(input(DB_DATA_B), 0.8f) &&
               set_ratio(product_readers[0], 0.5f) && set_ratio(product_readers[1], 0.7f);
    }
    double& threshold() { return BASE_ACCESS::srt(rt.get()); }

    PLACED_FIXTURE f;
    CDB_ATOM_NODE* ra = nullptr;
    CDB_ATOM_NODE* rb = nullptr;
    CDB_ATOM_NODE* q = nullptr;
    CDB_ATOM_NODE* m = nullptr;
    std::vector<CDB_ATOM_ITERM*> product_readers;
    RUVE_ALGORITHM_PARAMETERS parameters;
    std::unique_ptr<RUVE_RETIMING> rt;
};

}  // namespace

TEST(RuveRetimingMac, PackedRegisterSlackRule) {
    SLACK_SCENE s;
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s.set_table_ratios());
    // DB_DATA_A registered, DB_DATA_OUT not.
    CUT_MAC_UTIL::set_input_port_clock(s.m, DB_DATA_A, 0);
    MSG_CAPTURE capture;
    // The ratios are stored as float and compared as double. For instance 0.6f is about
    // 0.60000002, so an exact comparison with 0.6 would fail.
    const double tolerance = 1e-6;
    EXPECT_NEAR(s.rt->mac_get_min_islack(s.m, DB_DATA_A), 0.6, tolerance);
    EXPECT_NEAR(s.rt->mac_get_min_islack(s.m, DB_DATA_B), 0.8, tolerance);
    // m has no DB_DATA_C input. A port without terminals counts as having full slack, 1.0, and so
    // does not lower a minimum taken over several ports.
    EXPECT_NEAR(s.rt->mac_get_min_islack(s.m, DB_DATA_C), 1.0, tolerance);
    // The output ratio is the smaller of the two readers' values, 0.5 and 0.7.
    EXPECT_NEAR(s.rt->mac_get_min_oslack(s.m), 0.5, tolerance);

    // The basic test is input ratio > output ratio + margin. With margin 0.05 over all data ports
    // that is min(0.6, 0.8) = 0.6 > 0.5 + 0.05, which holds, and with 0.15 it is 0.6 > 0.65, which
    // fails. With use_threshold, a backward move is refused when the output ratio reaches the
    // threshold, and a forward move is accepted when the input ratio does.
    struct ROW {
        const char* what;
        DB_INPUT_PORT_TYPE port;
        double margin;
        bool use_threshold;
        double threshold;
        bool backwards;
        bool expected;
    } rows[] = {
        // Without the threshold: the smaller input ratio against the output
        // ratio plus the margin.
        {"all data ports: 0.6 > 0.55", DB_MAX_INPUT_PORT_TYPE, 0.05, false, 0.125, true, true},
        {"all data ports: 0.6 > 0.65 fails", DB_MAX_INPUT_PORT_TYPE, 0.15, false, 0.125, false, false},
        {"DB_DATA_B alone: 0.8 > 0.65", DB_DATA_B, 0.15, false, 0.125, true, true},
        {"DB_DATA_A alone: 0.6 > 0.65 fails", DB_DATA_A, 0.15, false, 0.125, false, false},
        // The threshold decides when the ratio is not below it.
        {"backward, output 0.5 >= 0.125", DB_MAX_INPUT_PORT_TYPE, 0.05, true, 0.125, true, false},
        {"forward, input 0.6 >= 0.125", DB_MAX_INPUT_PORT_TYPE, 0.15, true, 0.125, false, true},
        {"backward, output 0.5 = threshold", DB_MAX_INPUT_PORT_TYPE, 0.05, true, 0.5, true, false},
        // Below the threshold the ratios decide.
        {"backward below, 0.6 > 0.55", DB_MAX_INPUT_PORT_TYPE, 0.05, true, 0.7, true, true},
        {"backward below, 0.6 > 0.65 fails", DB_MAX_INPUT_PORT_TYPE, 0.15, true, 0.7, true, false},
        {"forward below, 0.6 > 0.55", DB_MAX_INPUT_PORT_TYPE, 0.05, true, 0.7, false, true},
        {"forward below, 0.6 > 0.65 fails", DB_MAX_INPUT_PORT_TYPE, 0.15, true, 0.7, false, false},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.what);
        s.threshold() = row.threshold;
        // With one side registered, the direction plays a part only when the threshold is used: it
        // selects whether the output or the input ratio is held against it.
        s.rt->m_retime_backwards = row.backwards;
        EXPECT_EQ(s.rt->mac_packed_register_oslack_less_islack(s.m, row.port, row.margin, row.use_threshold),
                  row.expected);
    }
    EXPECT_TRUE(error_texts(capture).empty());

    // A term of the iteration's new connections counts as not critical.
    s.rt->m_new_iterms.insert(s.input(DB_DATA_A));
    EXPECT_NEAR(s.rt->mac_get_min_islack(s.m, DB_DATA_A), 1.0, tolerance);
    EXPECT_FALSE(s.rt->mac_packed_register_oslack_less_islack(s.m, DB_MAX_INPUT_PORT_TYPE, 0.35, false));
    EXPECT_TRUE(s.rt->mac_packed_register_oslack_less_islack(s.m, DB_MAX_INPUT_PORT_TYPE, 0.25, false));
    // The set is emptied so that DB_DATA_A counts with its 0.6 again in the cases that follow.
    s.rt->m_new_iterms.clear();

    // Both data ports and the output registered: the direction alone
    // decides, whatever the ratios say.
    CUT_MAC_UTIL::set_input_port_clock(s.m, DB_DATA_B, 0);
    CUT_MAC_UTIL::set_output_port_clock(s.m, DB_DATA_OUT, 0);
    for (bool backwards : {true, false}) {
        SCOPED_TRACE(backwards ? "backward" : "forward");
        s.rt->m_retime_backwards = backwards;
        // The margins are extreme on purpose. With 0.9 the ratios would say no (0.6 > 1.4) and
        // with -0.9 yes (0.6 > -0.4), yet both calls must answer true for forward and false for
        // backward.
        EXPECT_EQ(s.rt->mac_packed_register_oslack_less_islack(s.m, DB_MAX_INPUT_PORT_TYPE, 0.9, false), !backwards);
        EXPECT_EQ(s.rt->mac_packed_register_oslack_less_islack(s.m, DB_MAX_INPUT_PORT_TYPE, -0.9, true), !backwards);
    }
    EXPECT_TRUE(error_texts(capture).empty());

    // Nothing registered is a broken assumption; the ratios still answer.
    for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B}) CUT_MAC_UTIL::set_input_port_clock(s.m, port, -1);
    CUT_MAC_UTIL::set_output_port_clock(s.m, DB_DATA_OUT, -1);
    // The answer still follows the ratios, 0.6 > 0.55, although the call also raises the error
    // checked next.
    EXPECT_TRUE(s.rt->mac_packed_register_oslack_less_islack(s.m, DB_MAX_INPUT_PORT_TYPE, 0.05, false));
    EXPECT_EQ(error_texts(capture), (std::vector<std::string>{"input_is_registered || output_is_registered"}));
}

TEST(RuveRetimingMac, CriticalityOfInputsAndOutputs) {
    SLACK_SCENE s;
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s.set_table_ratios());
    MSG_CAPTURE capture;
    // Registering DB_DATA_A switches the input question from the input ratios (minimum 0.6) to the
    // output ratios (minimum 0.5). At threshold 0.5 the input question says critical, because
    // equality counts, and the output question does not. The row with 0.6f needs the float
    // literal: the stored ratio is slightly above the double 0.6 and would not count as equal to
    // it.
    struct ROW {
        const char* what;
        bool a_registered;
        bool out_registered;
        double threshold;
        bool inputs_critical;  // mac_has_critical_inputs
        bool output_critical;  // is_mac_output_critical
    } rows[] = {
        // Unregistered DB_DATA_A: the inputs decide, at most the threshold.
        {"inputs above", false, false, 0.55, false, true},
        {"input at the threshold", false, false, 0.6f, true, true},  // the ratio as stored
        // DB_DATA_A registered: the output's fanout decides, while the
        // output is not registered; is_mac_output_critical wants it strictly
        // below.
        {"output at the threshold", true, false, 0.5, true, false},
        {"output above", true, false, 0.45, false, false},
        {"output below", true, false, 0.51, true, true},
        {"both registered", true, true, 0.9, false, true},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.what);
        // Both clocks are written in each row, with -1 removing the register, so no row depends on
        // what the one before it left behind.
        CUT_MAC_UTIL::set_input_port_clock(s.m, DB_DATA_A, row.a_registered ? 0 : -1);
        CUT_MAC_UTIL::set_output_port_clock(s.m, DB_DATA_OUT, row.out_registered ? 0 : -1);
        s.threshold() = row.threshold;
        EXPECT_EQ(s.rt->mac_has_critical_inputs(s.m), row.inputs_critical);
        EXPECT_EQ(s.rt->is_mac_output_critical(s.m), row.output_critical);
    }
    EXPECT_TRUE(error_texts(capture).empty());
    // In skew mode every MAC output is critical.
    s.threshold() = 0.1;
    s.rt->m_skew_mode = true;
    // With the threshold at 0.1 the output ratio of 0.5 is not critical, as the check after
    // switching the mode off confirms. The true answer here is therefore due to skew mode alone.
    EXPECT_TRUE(s.rt->is_mac_output_critical(s.m));
    s.rt->m_skew_mode = false;
    EXPECT_FALSE(s.rt->is_mac_output_critical(s.m));
    // Only with MAC retiming on.
    s.rt->m_mac_retiming_enabled = false;
    // With MAC retiming off the function raises its precondition error and answers false, so
    // callers have to test the flag first.
    EXPECT_FALSE(s.rt->is_mac_output_critical(s.m));
    EXPECT_EQ(error_texts(capture), (std::vector<std::string>{"m_mac_retiming_enabled"}));
}

// A forward push takes the separate registers in front of a data port along, which lengthens the
// paths into them. The check looks at each such register's own input slack, so ra and rb get
// different ratios on their DB_REGIN inputs.
TEST(RuveRetimingMac, ForwardPushNeedsSlackOnTheExternalInputRegisters) {
    SLACK_SCENE s;
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s.set_table_ratios());
    // ra's own input is critical (0.2), its output (into DB_DATA_A) is not:
    // pushing ra forward does not pay below the threshold.
    ASSERT_TRUE(s.set_ratio(s.ra->get_input_term_by_type(DB_REGIN, 0), 0.2f));
    // rb has 0.9 on its input against 0.8 on its output into DB_DATA_B, so moving it forward pays.
    // For ra it is 0.2 against 0.6, and the push is refused.
    ASSERT_TRUE(s.set_ratio(s.rb->get_input_term_by_type(DB_REGIN, 0), 0.9f));
    // The threshold lies above all the ratios set here, so it does not settle the question and the
    // ratios are compared.
    s.threshold() = 0.95;
    s.rt->m_retime_backwards = false;
    MSG_CAPTURE capture;
    TRACE_CAPTURE trace;
    EXPECT_FALSE(s.rt->forward_push_has_enough_slack_on_input_regs(s.m, DB_DATA_A));
    EXPECT_TRUE(traced(trace, "MAC: Not enough input slack on external register {"));
    EXPECT_TRUE(s.rt->forward_push_has_enough_slack_on_input_regs(s.m, DB_DATA_B));
    // Constant bits are not asked about.
    s.input(DB_DATA_A)->set_gnd();
    // With its one bit tied to ground, DB_DATA_A has no external register left to ask about, and
    // the check passes.
    EXPECT_TRUE(s.rt->forward_push_has_enough_slack_on_input_regs(s.m, DB_DATA_A));
    s.input(DB_DATA_A)->insert_fanin(s.ra->get_output_term_by_type(DB_REG_OUT));
    // Connecting ra again brings the refusal back, so the pass above was due to the constant and
    // not to some lasting change in the scene.
    EXPECT_FALSE(s.rt->forward_push_has_enough_slack_on_input_regs(s.m, DB_DATA_A));
    // In skew mode no input-slack check blocks.
    s.rt->m_skew_mode = true;
    // ra's input ratio is still 0.2, the value that caused the refusal a moment ago, so the pass
    // comes from skew mode.
    EXPECT_TRUE(s.rt->forward_push_has_enough_slack_on_input_regs(s.m, DB_DATA_A));
    EXPECT_TRUE(error_texts(capture).empty());
    // q is a LUT cell and not a multiplier, so this call is made for its precondition error. Its
    // return value is left unchecked.
    s.rt->forward_push_has_enough_slack_on_input_regs(s.q, DB_DATA_A);
    EXPECT_EQ(error_texts(capture), (std::vector<std::string>{"mac && mac->is_mac_mult()"}));
}
