// Register retiming on 6-input-LUT families (27 natural masks, 6 mirrored):
// the commit operations called directly with hand-made register
// descriptions, one-input and constant LUTs, the power-up search across a
// carry cell and the control-signal demultiplexer.  Every case that changes
// the netlist is simulated against the netlist before it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_remux.h"
#include "suite/cdbio/cdbio.h"
#include "suite/sim/sim.h"
#include "tests/ruve/ruve_retiming_6lut_test_support.h"
#include "tests/ruve/ruve_retiming_test_support.h"

using namespace ruve_test;
using namespace ruve_retiming_test;
using ruve_algorithm_test::PLACED;
using ruve_algorithm_test::count_lines_containing;
using ruve_retiming_6lut_test::stored;

namespace {

// The test netlist: n = f(a, b) registered into rn, z = rn & c; a buffer LUT
// per control pin (e, r, s, d) to drive register controls from.
const char* const SIX_BLIF =
    ".model six\n"
    ".inputs a b c e r s d clk\n"
    ".outputs z\n"
    ".names a b n\n11 1\n"
    ".latch n rn re clk 0\n"
    ".names rn c z\n11 1\n"
    ".latch a ra re clk 0\n"
    ".latch b rb re clk 0\n"
    ".names ra rb w\n11 1\n"
    ".names e ebuf\n1 1\n"
    ".names r rbuf\n1 1\n"
    ".names s sbuf\n1 1\n"
    ".names d dbuf\n1 1\n"
    ".outputs eo ro so do w\n"
    ".names ebuf rbuf sbuf dbuf eo\n1111 1\n"
    ".names ebuf rbuf sbuf dbuf ro\n0000 1\n"
    ".names ebuf so\n1 1\n"
    ".names rbuf do\n0 1\n"
    ".end\n";

// A placed netlist of one family with a retiming leaf over it.
struct SIX {
    // Writes the BLIF text to a file, has PLACED build a placed netlist from it, then makes the
    // family's retiming leaf over that netlist's api. Any step that fails leaves `algo` null, so a
    // test must assert ok() before it touches atom(), rt() or the netlist.
    explicit SIX(int fam) : family(fam) {
        // The process id keeps test processes that run at the same time apart, and the counter
        // keeps fixtures within one process apart, since the loops below build many of them in a
        // row.
        path = ::testing::TempDir() + "ruve_retiming_6lut_" + std::to_string(::getpid()) + "_" +
               std::to_string(counter()++) + ".blif";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before PLACED opens the file on the next line.
        std::ofstream(path) << SIX_BLIF;
        placed.reset(new PLACED(family, path));
        std::remove(path.c_str());
        if (!placed->ok()) return;
        // The cast yields null when the leaf made for this family is not a RUVE_RETIMING_6LUT. The
        // tests need that type because they call its commit operations and read its bookkeeping
        // members directly.
        algo.reset(dynamic_cast<RUVE_RETIMING_6LUT*>(make_retiming_leaf(family, placed->api, &parameters)));
        if (!algo) return;
        // A move names the registers it takes apart for node tracking.
        algo->init_retiming_move();
        algo->m_nt_sources.push_back(RUVE_NT_NODE_ID(atom("rn")->get_id(), 0));
    }
    static int& counter() {
        static int n = 0;
        return n;
    }
    bool ok() const { return placed && placed->ok() && algo; }
    CDB_ATOM_NETLIST* netlist() const { return placed->compile->get_netlist(); }
    RUVE_RETIMING_6LUT* rt() const { return algo.get(); }
    // The atom named `name`, else the atom with an output of that name.
    CDB_ATOM_NODE* atom(const std::string& name) const {
        // Instance names are tried first over the whole netlist, so an atom called `name` wins
        // over another atom that merely drives an output of that name. The second pass leaves out
        // I/O atoms, because a pin can share its name with the net. This is why the LUTs behind
        // the pins z, w and eo are asked for as "z~comb", "w~comb" and "eo~comb".
        for (CDB_ATOM_NODE* node : *netlist())
            if (node->get_instance_name() && node->get_instance_name()->get_hpath_to_root() == name) return node;
        for (CDB_ATOM_NODE* node : *netlist())
            for (CDB_ATOM_OTERM* o : node->get_output_terms())
                if (o && o->get_instance_name() && o->get_instance_name()->get_hpath_to_root() == name &&
                    !node->is_io())
                    return node;
        // Records a non-fatal failure, so the test goes on with a null pointer. out() and in()
        // pass the null on to their callers.
        ADD_FAILURE() << "no atom " << name;
        return nullptr;
    }
    CDB_ATOM_OTERM* out(const std::string& name) const {
        CDB_ATOM_NODE* node = atom(name);
        if (!node) return nullptr;
        // The register output is preferred, so for rn, ra and rb this is the registered value.
        // Only a node without a register output, such as the LUT n or a buffer, gives its
        // combinational output.
        CDB_ATOM_OTERM* o = node->get_output_term_by_type(DB_REG_OUT, 0);
        return o ? o : node->get_output_term_by_type(DB_COMB_OUT, 0);
    }
    CDB_ATOM_ITERM* in(const std::string& name, DB_INPUT_PORT_TYPE port) const {
        CDB_ATOM_NODE* node = atom(name);
        CDB_ATOM_ITERM* iterm = node ? node->get_input_term_by_type(port, 0) : nullptr;
        // A missing term is added to the atom, so this lookup can change the netlist. Where a test
        // wants to know whether a term exists at all, it has to ask the atom itself with
        // get_input_term_by_type.
        return iterm ? iterm : (node ? node->add_input_term(port) : nullptr);
    }
    // The netlist as it is now, for comparing against later.
    void snapshot() {
        // The copy goes through text, which gives a second netlist that shares no atoms with the
        // live one and so keeps the old state while the live one is edited. Call it after the
        // set-up edits and before the operation under test, or the set-up itself would count as a
        // difference.
        std::string text, error;
        ASSERT_TRUE(cdb_netlist_to_text(*netlist(), &text, &error)) << error;
        before = cdb_netlist_from_text(text, "before", &error);
        ASSERT_TRUE(before) << error;
    }
    // The netlist simulates like the snapshot (seeds 1 and 2, 1,000 cycles).
    void expect_equivalent() const {
        // A failed assertion in snapshot() leaves only that method and not the test, so a missing
        // copy is caught here before it is dereferenced.
        ASSERT_TRUE(before);
        for (uint64_t seed : {1u, 2u}) {
            const std::optional<SIM_MISMATCH> m = sim_compare(*before, *netlist(), 1000, seed);
            EXPECT_FALSE(m.has_value()) << "seed " << seed << ": " << m->text;
        }
    }
    // Takes register rn out of the path, as the commit of a backward push
    // across n does: its fanouts read n (rn stays, an orphan).
    void bypass_rn() {
        // After this z reads n directly and is one cycle early. The netlist matches its snapshot
        // again only once each input of n that matters has a register in front of it, so
        // expect_equivalent() belongs after the insert_register calls.
        CDB_ATOM_OTERM* n_out = out("n");
        for (CDB_ATOM_ITERM* f : out("rn")->get_fanouts()) f->insert_fanin(n_out);
    }
    // Sets a LUT's mask from its natural-order form.
    void set_mask(const std::string& name, uint64_t natural) {
        // Callers write the mask with bit i as the output for input index i, where A is bit 0 of
        // the index. stored() turns that into the family's own order, so one constant serves both
        // families.
        atom(name)->set_lutmask(CDB_LUTMASK(6, stored(family, natural)), false);
    }
    // Builds the plan entry that insert_register takes: the input to put a register in front of,
    // and the description of the register that was moved.
    RETIME_ITERM planned(CDB_ATOM_ITERM* iterm, const RETIME_REG& reg) const {
        RETIME_ITERM ri;
        ri.iterm = iterm;
        ri.reg = reg;
        return ri;
    }

    int family;
    std::string path;
    std::unique_ptr<PLACED> placed;
    RUVE_ALGORITHM_PARAMETERS parameters;
    // Declared after `placed` and `parameters`, from which it was built, so that it is destroyed
    // before them.
    std::unique_ptr<RUVE_RETIMING_6LUT> algo;
    std::unique_ptr<CDB_ATOM_NETLIST> before;
};

// The mirrored order puts bit i at position 63 - i. A buffer on input A is 0xAAAAAAAAAAAAAAAA in
// natural order and is held as 0x5555555555555555 in family 6, which is the natural mask of an
// inverter. A missed conversion therefore shows up as a wrong function.
const int FAMILIES[] = {27, 6};

// A null node gives 0, so a LUT that was not created fails a comparison with a non-zero mask and
// does not crash the test.
uint64_t lut6_mask_of(const CDB_ATOM_NODE* node) { return node ? node->get_lutmask(0).get_value() : 0; }

// The driver of an input, null for none.
CDB_ATOM_NODE* lut6_driver(const CDB_ATOM_ITERM* iterm) {
    // Follows one connection back to the atom that drives it. Null comes back for a missing term
    // as well as for one without a source, so calls can be chained and compared without checks in
    // between.
    return iterm && iterm->get_source() ? iterm->get_source()->get_my_node() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// One-input LUTs
// ---------------------------------------------------------------------------

TEST(RuveRetiming6Lut, BufferAndInverterMasksByFamily) {
    // Puts a buffer and then two inverters in front of the LUT input that reads rn, checking after
    // each step that the new LUT sits directly at the input and reads the previous driver. The
    // chain grows from rn -> buffer -> z to rn -> buffer -> inverter -> inverter -> z.
    for (int family : FAMILIES) {
        SCOPED_TRACE(family);
        SIX f(family);
        ASSERT_TRUE(f.ok());
        MSG_CAPTURE capture;
        f.snapshot();
        CDB_ATOM_ITERM* t = f.in("z~comb", DB_DATA_A);
        CDB_ATOM_NODE* rn = f.atom("rn");
        CDB_ATOM_NODE* buffer = f.rt()->create_buffer(t);
        ASSERT_NE(buffer, nullptr) << testing::PrintToString(error_texts(capture));
        EXPECT_EQ(lut6_mask_of(buffer), stored(family, 0xAAAAAAAAAAAAAAAAull));
        EXPECT_EQ(lut6_driver(t), buffer);
        EXPECT_EQ(lut6_driver(buffer->get_input_term_by_type(DB_DATA_A, 0)), rn);
        EXPECT_NE(leaf_of(buffer).find("_RTM0"), std::string::npos);
        // The input of the new LUT must be entered in m_new_iterms, the record of inputs made
        // during the move. The demultiplexer test expects the same of its inputs.
        EXPECT_TRUE(f.rt()->m_new_iterms.contains(buffer->get_input_term_by_type(DB_DATA_A, 0)));
        f.expect_equivalent();
        // Two inverters in a row keep the function.
        f.rt()->create_inverter(t);
        // With a single inverter the netlist computes the complement at this input, so there is no
        // simulation here. Equivalence is checked only after the second inverter has cancelled the
        // first.
        CDB_ATOM_NODE* inverter = lut6_driver(t);
        ASSERT_NE(inverter, buffer);
        EXPECT_EQ(lut6_mask_of(inverter), stored(family, 0x5555555555555555ull));
        EXPECT_EQ(lut6_driver(inverter->get_input_term_by_type(DB_DATA_A, 0)), buffer);
        f.rt()->create_inverter(t);
        EXPECT_NE(lut6_driver(t), inverter);
        f.expect_equivalent();
        EXPECT_EQ(error_texts(capture), std::vector<std::string>());
    }
}

// An inverter asked for on a tied input needs no LUT: GND turns into VCC and VCC into GND on the
// term itself. The atom count before and after proves that nothing was added.
TEST(RuveRetiming6Lut, InverterOnAConstantComplementsTheTie) {
    for (int family : FAMILIES) {
        SCOPED_TRACE(family);
        SIX f(family);
        ASSERT_TRUE(f.ok());
        MSG_CAPTURE capture;
        const size_t atoms = f.netlist()->size();
        // Input C of z and input F of eo are not used by the BLIF functions, which take two and
        // four inputs, so they are free to be tied.
        CDB_ATOM_ITERM* gnd = f.in("z~comb", DB_DATA_C);
        CDB_ATOM_ITERM* vcc = f.in("eo~comb", DB_DATA_F);
        gnd->set_gnd();
        vcc->set_vcc();
        f.rt()->create_inverter(gnd);
        f.rt()->create_inverter(vcc);
        EXPECT_TRUE(gnd->is_vcc());
        EXPECT_TRUE(vcc->is_gnd());
        EXPECT_EQ(f.netlist()->size(), atoms);
        EXPECT_EQ(error_texts(capture), std::vector<std::string>());
    }
}

// ---------------------------------------------------------------------------
// A register in front of an input
// ---------------------------------------------------------------------------

// The register behind input `port` of n (through an inverter when `through_inverter`).
CDB_ATOM_NODE* register_behind(SIX& f, DB_INPUT_PORT_TYPE port, bool through_inverter, int family) {
    // Walks back from n: its input is driven either by the register itself or by an inverter whose
    // input A reads the register. The checks are non-fatal and the result can be null, so callers
    // that go on to use it should assert it first.
    CDB_ATOM_NODE* node = lut6_driver(f.in("n", port));
    if (through_inverter) {
        EXPECT_EQ(lut6_mask_of(node), stored(family, 0x5555555555555555ull));
        node = node ? lut6_driver(node->get_input_term_by_type(DB_DATA_A, 0)) : nullptr;
    }
    EXPECT_TRUE(node && node->get_output_term_by_type(DB_REG_OUT, 0));
    return node;
}

// Backward move where the new registers must show 1 at power-up. n is a NAND, and rn starts at 0,
// which needs NAND(1, 1) = 0. The new registers start at 0 themselves, so each one stores the
// complement, with an inverter before it and another behind it. The expected chain is pin ->
// inverter -> register -> inverter -> n.
TEST(RuveRetiming6Lut, BackwardMoveOfARegisterThatHoldsTheComplement) {
    for (int family : FAMILIES) {
        SCOPED_TRACE(family);
        SIX f(family);
        ASSERT_TRUE(f.ok());
        MSG_CAPTURE capture;
        // NAND: inputs at 1 give the moved register's power-up value 0.
        f.set_mask("n", 0x7777777777777777ull);
        f.snapshot();
        RETIME_REG reg = f.rt()->get_reg_at_node(f.atom("rn"));
        // This is what asks for the complement: it says that the new registers have to read as 1
        // at power-up. The rest of the description, such as the clock, stays as read from rn.
        reg.clear_low = false;
        f.bypass_rn();
        for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B}) f.rt()->insert_register(f.planned(f.in("n", port), reg));
        for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B}) {
            CDB_ATOM_NODE* g = register_behind(f, port, true, family);
            ASSERT_NE(g, nullptr);
            CDB_ATOM_ITERM* d = g->get_input_term_by_type(DB_REGIN, 0);
            ASSERT_NE(d, nullptr);
            // The inversion must be a LUT of its own in front of the register and not a flag on
            // the register's data term.
            EXPECT_FALSE(d->is_inverted());
            EXPECT_EQ(lut6_mask_of(lut6_driver(d)), stored(family, 0x5555555555555555ull));
            EXPECT_TRUE(f.rt()->m_new_registers.contains(g));
            // A register made by the move starts with age 0 and is listed in m_new_registers.
            EXPECT_EQ(f.rt()->get_register_age(g), 0);
            EXPECT_NE(leaf_of(g).find("_NEW_REG"), std::string::npos);
        }
        // A wrong power-up value would show in the first cycle: registers that read 0 would give
        // NAND(0, 0) = 1 where rn showed 0.
        f.expect_equivalent();
        EXPECT_EQ(error_texts(capture), std::vector<std::string>());
    }
}

// A register m with a VCC data input and rn's clock, feeding input D of n.
CDB_ATOM_NODE* add_vcc_register(SIX& f) {
    // The clock source and its global type are both copied from rn, so m is clocked just as the
    // moved register is. The test then varies only the region of m.
    CDB_ATOM_NODE* m = make_ff(f.netlist(), f.family, "m");
    CDB_ATOM_ITERM* rn_clock = f.in("rn", DB_CLOCK);
    CDB_ATOM_ITERM* clock = m->add_input_term(DB_CLOCK);
    clock->insert_fanin(rn_clock->get_source());
    clock->set_global_type(rn_clock->get_global_type());
    m->add_input_term(DB_REGIN)->set_vcc();
    f.in("n", DB_DATA_D)->insert_fanin(m->get_output_term_by_type(DB_REG_OUT, 0));
    return m;
}

// An input tied to VCC needs a register that starts at 0 and then holds 1, which is exactly what m
// does. If m lies in the same region as the moved register it is taken for input C. If not, a new
// register with a VCC data input is made. Both results must simulate alike.
TEST(RuveRetiming6Lut, VccInputReusesAConstantRegisterOfTheSameNode) {
    // A region of -1 means that m is put in no region, which matches rn. Region 2 differs from
    // rn's -1 and must block the reuse.
    const struct {
        int region;  // of the candidate
        bool reused;
    } cases[] = {{-1, true}, {2, false}};
    for (int family : FAMILIES)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(family) + " region " + std::to_string(c.region));
            SIX f(family);
            ASSERT_TRUE(f.ok());
            MSG_CAPTURE capture;
            TRACE_CAPTURE trace;
            CDB_ATOM_NODE* m = add_vcc_register(f);
            if (c.region != -1) {
                ASSERT_TRUE(f.placed->env->add_node_to_corralite_region(m, c.region));
            }
            // n becomes a four-input AND: only index 15 of each 16 gives 1, hence the repeated
            // 0x8000. C is the tied input and D reads m, so all four inputs matter for z.
            f.in("n", DB_DATA_C)->set_vcc();
            f.set_mask("n", 0x8000800080008000ull);  // A & B & C & D
            f.snapshot();
            const RETIME_REG reg = f.rt()->get_reg_at_node(f.atom("rn"));
            f.bypass_rn();
            // The order matters. When C has its turn, m still drives D directly and can be found
            // at the same node. D comes last and gets its own register in front, after which m is
            // one stage further back.
            for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D})
                f.rt()->insert_register(f.planned(f.in("n", port), reg));
            CDB_ATOM_NODE* c_driver = lut6_driver(f.in("n", DB_DATA_C));
            EXPECT_EQ(c_driver == m, c.reused);
            // A reused register is entered in m_new_registers just like one that was created.
            EXPECT_EQ(f.rt()->m_new_registers.contains(m), c.reused);
            // The message gives the candidate's region first and the moved register's second, so
            // for region 2 it ends in "(2 vs. -1)". When m is reused the message must not appear
            // at all.
            const std::string refusal = "Not reusing node " + std::to_string(m->get_id()) +
                                        " because CZN is different (" + std::to_string(c.region) + " vs. -1)";
            EXPECT_EQ(traced(trace, refusal), !c.reused);
            if (!c.reused) {
                EXPECT_TRUE(c_driver->get_input_term_by_type(DB_REGIN, 0)->is_vcc());
            }
            // The register at D reads m.
            EXPECT_EQ(lut6_driver(register_behind(f, DB_DATA_D, false, family)->get_input_term_by_type(DB_REGIN, 0)), m);
            f.expect_equivalent();
            EXPECT_EQ(error_texts(capture), std::vector<std::string>());
        }
}

// Covers two constants in a backward move. An input tied to GND gets a register with a GND data
// input, which stays at its power-up value 0. An enable tied to VCC has no effect and is left
// unconnected on the new registers.
TEST(RuveRetiming6Lut, GndInputAndVccEnable) {
    for (int family : FAMILIES) {
        SCOPED_TRACE(family);
        SIX f(family);
        ASSERT_TRUE(f.ok());
        MSG_CAPTURE capture;
        f.in("rn", DB_CLOCK_ENABLE)->set_vcc();
        f.in("n", DB_DATA_C)->set_gnd();
        // In each byte the low nibble 8 is the half with C = 0, where only A = B = 1 gives 1, and
        // the high nibble F is the half with C = 1. With C at GND the function is A & B, so a new
        // register at C that ever read 1 would force n to 1.
        f.set_mask("n", 0xF8F8F8F8F8F8F8F8ull);  // A & B | C
        f.snapshot();
        const RETIME_REG reg = f.rt()->get_reg_at_node(f.atom("rn"));
        ASSERT_TRUE(reg.clock_enable.is_vcc);
        f.bypass_rn();
        for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B, DB_DATA_C})
            f.rt()->insert_register(f.planned(f.in("n", port), reg));
        CDB_ATOM_ITERM* c = f.in("n", DB_DATA_C);
        // The GND tie must have moved to the register's data input. If C kept an inversion from
        // it, the constant 0 would arrive at n as 1.
        EXPECT_FALSE(c->is_inverted());
        CDB_ATOM_NODE* g = register_behind(f, DB_DATA_C, false, family);
        ASSERT_NE(g, nullptr);
        EXPECT_TRUE(g->get_input_term_by_type(DB_REGIN, 0)->is_gnd());
        EXPECT_FALSE(RUVE_NET_UTIL::is_connected(g->get_input_term_by_type(DB_CLOCK_ENABLE, 0)));
        f.expect_equivalent();
        EXPECT_EQ(error_texts(capture), std::vector<std::string>());
    }
}

// With side clocks on, a new register is placed where the moved register is, unless location
// copying is turned off, in which case it goes to the location of the LUT it feeds. Only input A
// of n gets a register, so the function changes on purpose and nothing is simulated.
TEST(RuveRetiming6Lut, SideClocksPlaceNewRegistersLikeTheMovedRegister) {
    for (bool copying : {true, false}) {
        SCOPED_TRACE(copying);
        SIX f(27);
        ASSERT_TRUE(f.ok());
        RUVE_CHIP_MAP* map = f.placed->api->get_fsyn_chip_map();
        CDB_ATOM_NODE* n = f.atom("n");
        CDB_ATOM_NODE* rn = f.atom("rn");
        RUVE_LOC n_loc, other;
        ASSERT_TRUE(map->get_node_location(n->get_id(), &n_loc));
        // rn moves to the LAB of a cell in another LAB.
        bool found = false;
        // get_node_location comes first in the condition because it fills `other`, which the
        // coordinate test reads. On a hit the loop stops at once, so `other` keeps that location
        // and serves as both rn's new place and the expected one.
        for (CDB_ATOM_NODE* node : *f.netlist())
            if (map->get_node_location(node->get_id(), &other) && node->is_lcell() &&
                (other.x_loc != n_loc.x_loc || other.y_loc != n_loc.y_loc)) {
                found = true;
                break;
            }
        ASSERT_TRUE(found);
        map->set_node_location(rn->get_id(), other);
        // These settings and the new location of rn must be in place before get_reg_at_node and
        // insert_register run, as the test expects the result to follow from them.
        f.rt()->m_retime_side_clocks = true;
        f.rt()->m_no_location_copying = !copying;
        const RETIME_REG reg = f.rt()->get_reg_at_node(rn);
        f.bypass_rn();
        // ra also holds pin a: listed as planned itself, it is not reused.
        f.rt()->m_reg_iterms.insert(f.in("ra", DB_REGIN));
        f.rt()->insert_register(f.planned(f.in("n", DB_DATA_A), reg));
        CDB_ATOM_NODE* g = register_behind(f, DB_DATA_A, false, 27);
        RUVE_LOC g_loc;
        ASSERT_TRUE(map->get_node_location(g->get_id(), &g_loc));
        const RUVE_LOC& expected = copying ? other : n_loc;
        // Locations on the edge of the map are moved one step inside. With a width of 20, column 0
        // becomes 1 and column 19 becomes 18, while 1 to 18 stay as they are. The expected value
        // needs the same step, since the chosen location can lie on the edge.
        auto inward = [](int v, int size) { return v == 0 ? 1 : (v + 1 == size ? size - 2 : v); };
        EXPECT_EQ(g_loc.x_loc, inward(expected.x_loc, map->get_width()));
        EXPECT_EQ(g_loc.y_loc, inward(expected.y_loc, map->get_height()));
    }
}

// ---------------------------------------------------------------------------
// Forward moves
// ---------------------------------------------------------------------------

TEST(RuveRetiming6Lut, ForwardMoveOfARegisterThatHoldsTheComplement) {
    // Forward move of ra and rb across w. NAND(0, 0) = 1 at power-up, so the one register behind w
    // must read as 1 from the start. It starts at 0 and therefore holds the complement between two
    // inverters.
    for (int family : FAMILIES) {
        SCOPED_TRACE(family);
        SIX f(family);
        ASSERT_TRUE(f.ok());
        MSG_CAPTURE capture;
        // NAND: registers at 0 give 1, what the complemented register shows.
        f.set_mask("w~comb", 0x7777777777777777ull);
        f.snapshot();
        CDB_ATOM_NODE* w = f.atom("w~comb");
        // One description stands for both registers: ra and rb have the same clock and the same
        // power-up value, so either could be read.
        RETIME_REG reg = f.rt()->get_reg_at_node(f.atom("ra"));
        reg.clear_low = false;
        // First the inputs of w are moved to what feeds ra and rb, which makes w one cycle early.
        // The register placed on the output of w afterwards gives the cycle back.
        for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B}) f.rt()->connect_to_reg_source(f.in("w~comb", port));
        EXPECT_EQ(lut6_driver(f.in("w~comb", DB_DATA_A)), lut6_driver(f.in("ra", DB_REGIN)));
        CDB_ATOM_OTERM* w_out = w->get_output_term_by_type(DB_COMB_OUT, 0);
        f.rt()->insert_register_on_oterm(w_out, reg);
        // w -> inverter -> new register -> inverter -> the output pin.
        ASSERT_EQ(w_out->get_number_of_fanout(), 1);
        CDB_ATOM_NODE* inverter = w_out->get_first_fanout()->get_my_node();
        EXPECT_EQ(lut6_mask_of(inverter), stored(family, 0x5555555555555555ull));
        CDB_ATOM_OTERM* inverter_out = inverter->get_output_term_by_type(DB_COMB_OUT, 0);
        ASSERT_EQ(inverter_out->get_number_of_fanout(), 1);
        CDB_ATOM_NODE* g = inverter_out->get_first_fanout()->get_my_node();
        ASSERT_NE(g->get_output_term_by_type(DB_REG_OUT, 0), nullptr);
        EXPECT_TRUE(f.rt()->m_new_registers.contains(g));
        EXPECT_NE(leaf_of(g).find("_NEW_REG"), std::string::npos);
        CDB_ATOM_OTERM* q = g->get_output_term_by_type(DB_REG_OUT, 0);
        ASSERT_EQ(q->get_number_of_fanout(), 1);
        EXPECT_EQ(lut6_mask_of(q->get_first_fanout()->get_my_node()), stored(family, 0x5555555555555555ull));
        f.expect_equivalent();
        EXPECT_EQ(error_texts(capture), std::vector<std::string>());
    }
}

// ---------------------------------------------------------------------------
// Forward moves with a live synchronous load (family 6)
// ---------------------------------------------------------------------------

TEST(RuveRetiming6Lut, LiveLoadForwardMoveLoadsFromADuplicate) {
    // Pushes two loading registers forward over w = ra & rb. The new register needs w of the
    // normal data and also w of the load data, so w is duplicated: the original computes a & b,
    // and the copy computes dbuf & ebuf for the load input. With dbuf = 1 and ebuf = 0 under a
    // high sbuf, ra & rb was 0 in the next cycle, and the new register now loads that 0.
    SIX f(6);
    ASSERT_TRUE(f.ok());
    MSG_CAPTURE capture;
    TRACE_CAPTURE trace;
    // ra and rb load dbuf and ebuf while sbuf is high.
    const struct {
        const char* reg;
        const char* data;
    } loads[] = {{"ra", "dbuf"}, {"rb", "ebuf"}};
    for (const auto& l : loads) {
        f.in(l.reg, DB_SYNCH_LOAD)->insert_fanin(f.out("sbuf"));
        f.in(l.reg, DB_SYNCH_DATA)->insert_fanin(f.out(l.data));
    }
    f.snapshot();
    // Turns on the push with live load signals, which the two connect_to_reg_source calls below
    // rely on.
    f.rt()->m_sload_push = true;
    CDB_ATOM_NODE* w = f.atom("w~comb");
    // Taken from ra while its load is still connected. The description carries the load source,
    // sbuf, over to the new register.
    const RETIME_REG reg = f.rt()->get_reg_at_node(f.atom("ra"));
    ASSERT_NE(reg.synch_load.source, nullptr);
    f.rt()->connect_to_reg_source(f.in("w~comb", DB_DATA_A));
    f.rt()->connect_to_reg_source(f.in("w~comb", DB_DATA_B));
    CDB_ATOM_OTERM* w_out = w->get_output_term_by_type(DB_COMB_OUT, 0);
    f.rt()->insert_register_on_oterm(w_out, reg);
    // Two inputs of w are moved, yet w must be copied only once. The second call has to find the
    // copy made by the first through m_node_to_duplicate_map.
    EXPECT_EQ(count_lines_containing(trace, "Duplicate node (" + std::to_string(w->get_id()) + ") for sload push."), 1);
    ASSERT_EQ(f.rt()->m_node_to_duplicate_map.count(w), 1u);
    CDB_ATOM_NODE* x = f.rt()->m_node_to_duplicate_map[w];
    // The copy reads the load data of the register that stood at the same input: A took ra's dbuf
    // and B took rb's ebuf.
    EXPECT_EQ(lut6_driver(x->get_input_term_by_type(DB_DATA_A, 0)), f.atom("dbuf"));
    EXPECT_EQ(lut6_driver(x->get_input_term_by_type(DB_DATA_B, 0)), f.atom("ebuf"));
    EXPECT_EQ(lut6_driver(f.in("w~comb", DB_DATA_A)), lut6_driver(f.in("ra", DB_REGIN)));
    ASSERT_EQ(w_out->get_number_of_fanout(), 1);
    CDB_ATOM_NODE* g = w_out->get_first_fanout()->get_my_node();
    EXPECT_EQ(lut6_driver(g->get_input_term_by_type(DB_SYNCH_DATA, 0)), x);
    EXPECT_EQ(lut6_driver(g->get_input_term_by_type(DB_SYNCH_LOAD, 0)), f.atom("sbuf"));
    EXPECT_TRUE(f.rt()->m_new_registers.contains(g));
    f.expect_equivalent();
    EXPECT_EQ(error_texts(capture), std::vector<std::string>());
}

// ---------------------------------------------------------------------------
// Power-up search across a carry cell (family 6)
// ---------------------------------------------------------------------------

TEST(RuveRetiming6Lut, SingleCellPowerUpSearch) {
    // The cell adds two operands and the carry. The cases show the first operand taken from the
    // low 16 stored bits, with index 0 at bit 15, and the second as the complement of bits 32 to
    // 47, so mask 0 means 0 + 1. The search looks for an input index whose sum is 0 when clear_low
    // is set, or 1 when it is not. For 0x8000, index 0 gives 1 + 1, sum 0 and carry 1, while index
    // 1 gives 0 + 1, sum 1 and carry 0.
    const struct {
        uint64_t mask;  // stored form
        bool shared;
        int carry_in, share_in;
        bool clear_low;
        // An index of -1 means that no input combination gives the wanted sum. The carry out is
        // expected even then: 0xFFFF in shared mode adds 1 + 1 + 1, so the sum is 1 and the carry
        // is 1.
        int index, carry_out;
    } cases[] = {
        {0, false, 0, 0, true, -1, 0},                       // sum is always 1
        {0, false, 0, 0, false, 0, 0},
        {0x0000FFFF00000000ull, false, 0, 0, true, 0, 0},    // second operand 0
        {0x0000FFFF00000000ull, false, 1, 0, true, -1, 0},
        {0x8000ull, false, 0, 0, true, 0, 1},                // a = 1 at index 0: 1 + 1
        {0x8000ull, false, 0, 0, false, 1, 0},
        {0, true, 1, 1, true, 0, 1},                         // shared: 0 + 1 + 1
        {0xFFFFull, true, 1, 1, true, -1, 1},                // every index carries out 1
    };
    SIX f(6);
    ASSERT_TRUE(f.ok());
    MSG_CAPTURE capture;
    CDB_ATOM_NODE* cell = f.atom("eo~comb");
    CDB_ATOM_ITERM* share = cell->add_input_term(DB_SHARE_IN);
    ASSERT_NE(share, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mask << " shared " << c.shared << " clear_low "
                                        << c.clear_low);
        cell->set_lutmask(CDB_LUTMASK(6, c.mask), false);
        // All cases run on the same cell, so the share input is set anew each time. Left tied from
        // a shared case, it would turn the next unshared one into a shared one.
        if (c.shared)
            share->set_vcc();
        else
            share->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
        int carry_out = -1, share_out = -1;
        EXPECT_EQ(f.rt()->get_index_for_unshared_ale(cell, c.carry_in, c.share_in, c.clear_low, &carry_out,
                                                      &share_out),
                  c.index);
        EXPECT_EQ(carry_out, c.carry_out);
    }
    EXPECT_EQ(error_texts(capture), std::vector<std::string>());
}

// Runs the planning step for one carry cell three times: a mask with no solution, a mask with one,
// and a cell with an input that the search does not cover. Both failures must come back as a plain
// false without an error message.
TEST(RuveRetiming6Lut, CarryModeFailsWithoutAPowerUpAssignment) {
    SIX f(6);
    ASSERT_TRUE(f.ok());
    TRACE_CAPTURE trace;
    CDB_ATOM_NODE* cell = f.atom("eo~comb");
    RETIME_REG reg;
    // Both chain values start low. With mask 0 the sum is 0 + 1 + 0 = 1 at every index, so the
    // wanted 0 cannot be reached. A high carry would make it 1 + 1 and give a solution.
    bool carry_low = true, share_low = true;
    cell->set_lutmask(CDB_LUTMASK(6, 0), false);
    {
        MSG_CAPTURE capture;
        EXPECT_FALSE(f.rt()->backward_push_create_regs_carry_chain_mode(cell, reg, &carry_low, &share_low));
        EXPECT_EQ(error_texts(capture), std::vector<std::string>());
    }
    EXPECT_TRUE(traced(trace, "1. FAILED IC {"));
    // A mask whose sum can be 0: planned, carry out low.
    cell->set_lutmask(CDB_LUTMASK(6, 0x0000FFFF00000000ull), false);
    // The second operand is now 0, so the sum is 0 + 0 + 0 = 0 with no carry, and the call reports
    // a low carry for the next cell.
    EXPECT_TRUE(f.rt()->backward_push_create_regs_carry_chain_mode(cell, reg, &carry_low, &share_low));
    EXPECT_TRUE(carry_low);
    // A connected input E is outside the search (a chain cell the loader
    // takes): the push fails and the cell is left alone, no internal error.
    MSG_CAPTURE capture;
    cell->add_input_term(DB_DATA_E)->insert_fanin(f.out("dbuf"));
    // The text with "1. " marks a search that found nothing, and it also contains the shorter
    // text. Counting both tells the two ways to fail apart: the general count must rise by one
    // while the search count stays, since the cell is turned down before any search.
    const int failed_before = trace.count_containing("FAILED IC {");
    const int searched_before = trace.count_containing("1. FAILED IC {");
    EXPECT_FALSE(f.rt()->backward_push_create_regs_carry_chain_mode(cell, reg, &carry_low, &share_low));
    EXPECT_EQ(error_texts(capture), std::vector<std::string>());
    EXPECT_EQ(trace.count_containing("FAILED IC {"), failed_before + 1);
    EXPECT_EQ(trace.count_containing("1. FAILED IC {"), searched_before);
}

// ---------------------------------------------------------------------------
// Control-signal demultiplexing
// ---------------------------------------------------------------------------

// Drives rn's controls from the buffer LUTs: enable ebuf, clear rbuf, load
// sbuf with data dbuf.
void drive_controls(SIX& f, bool enable, bool clear, bool load) {
    if (enable) f.in("rn", DB_CLOCK_ENABLE)->insert_fanin(f.out("ebuf"));
    if (clear) f.in("rn", DB_SYNCH_CLEAR)->insert_fanin(f.out("rbuf"));
    if (load) {
        f.in("rn", DB_SYNCH_LOAD)->insert_fanin(f.out("sbuf"));
        f.in("rn", DB_SYNCH_DATA)->insert_fanin(f.out("dbuf"));
    }
}

// Moves the enable, synchronous clear and synchronous load of rn into a LUT in front of its data
// input, for each combination with at least one control. It checks the mask, the input wiring, the
// register left behind and the simulation.
TEST(RuveRetiming6Lut, DemuxMaskTable) {
    // Inputs are A data, B the register's own output, C enable, D clear, E load data and F load.
    // In 0xACAC..., the low nibble C (enable 0) passes B, so the register holds, and the high
    // nibble A (enable 1) passes A. With clear high the byte is 0x0C: hold when disabled, else 0.
    // With load high as well, E = 1 gives 0x0CFC, so the clear still beats the load. Without an
    // enable the bytes are AA and 00, with no hold path.
    const struct {
        bool enable, clear, load;
        uint64_t natural, complemented;
    } rows[] = {
        {true, true, true, 0x0CFC0C0C0CAC0CACull, 0x3530353030303F30ull},
        {true, true, false, 0x0CAC0CAC0CAC0CACull, 0x3530353035303530ull},
        {false, true, true, 0x00FF000000AA00AAull, 0x550055000000FF00ull},
        {false, true, false, 0x00AA00AA00AA00AAull, 0x5500550055005500ull},
        {true, false, true, 0xFCFC0C0CACACACACull, 0x3535353530303F3Full},
        {true, false, false, 0xACACACACACACACACull, 0x3535353535353535ull},
        {false, false, true, 0xFFFF0000AAAAAAAAull, 0x555555550000FFFFull},
    };
    for (const auto& row : rows) {
        // Ties the two columns together: the second is the first with its 64 bits in reverse
        // order, for example 0x00AA... and 0x5500....
        EXPECT_EQ(stored(6, row.natural), row.complemented);
        for (int family : FAMILIES) {
            SCOPED_TRACE(testing::Message() << family << " ena " << row.enable << " sclr " << row.clear << " sload "
                                            << row.load);
            SIX f(family);
            ASSERT_TRUE(f.ok());
            MSG_CAPTURE capture;
            drive_controls(f, row.enable, row.clear, row.load);
            f.snapshot();
            CDB_ATOM_NODE* rn = f.atom("rn");
            ASSERT_EQ(f.rt()->create_mux_for_control_signals(rn), 1);
            CDB_ATOM_NODE* mux = lut6_driver(rn->get_input_term_by_type(DB_REGIN, 0));
            ASSERT_NE(mux, nullptr);
            // The expected value comes straight from the table and not from stored(), so the
            // family's mask order is tested against written constants.
            EXPECT_EQ(lut6_mask_of(mux), family == 6 ? row.complemented : row.natural);
            // An input that its control does not need must not exist at all. B appears only with
            // an enable, since holding the old value is what needs the feedback from rn.
            const struct {
                DB_INPUT_PORT_TYPE port;
                bool present;
                const char* driver_name;
            } inputs[] = {{DB_DATA_A, true, "n"},
                          {DB_DATA_B, row.enable, "rn"},
                          {DB_DATA_C, row.enable, "ebuf"},
                          {DB_DATA_D, row.clear, "rbuf"},
                          {DB_DATA_E, row.load, "dbuf"},
                          {DB_DATA_F, row.load, "sbuf"}};
            for (const auto& input : inputs) {
                // Asked of the atom directly, because in() would add the missing term and so hide
                // that it was absent.
                CDB_ATOM_ITERM* iterm = mux->get_input_term_by_type(input.port, 0);
                EXPECT_EQ(iterm != nullptr, input.present) << input.port;
                if (iterm && input.present) {
                    EXPECT_EQ(lut6_driver(iterm), f.atom(input.driver_name)) << input.port;
                    EXPECT_TRUE(f.rt()->m_new_iterms.contains(iterm));
                }
            }
            // The LUT now does the work of these controls. One that stayed connected would act a
            // second time on the register.
            for (DB_INPUT_PORT_TYPE port : {DB_CLOCK_ENABLE, DB_SYNCH_CLEAR, DB_SYNCH_LOAD, DB_SYNCH_DATA})
                EXPECT_FALSE(RUVE_NET_UTIL::is_connected(rn->get_input_term_by_type(port, 0))) << port;
            ASSERT_NE(RUVE_REMUX::m_demuxed_nodes, nullptr);
            EXPECT_EQ(RUVE_REMUX::m_demuxed_nodes->count(mux->get_id()), 1u);
            f.expect_equivalent();
            EXPECT_EQ(error_texts(capture), std::vector<std::string>());
            // A second record of the id is an error and keeps one entry.
            RUVE_REMUX::add_demuxed_node(mux->get_id());
            EXPECT_EQ(error_texts(capture),
                      std::vector<std::string>{"m_demuxed_nodes->find(node_id) == m_demuxed_nodes->end()"});
            EXPECT_EQ(RUVE_REMUX::m_demuxed_nodes->count(mux->get_id()), 1u);
        }
    }
}

// Set-ups of rn beyond the mask table.
enum DEMUX_SETUP {
    INVERTED_ENABLE,     // enable from ebuf, inverted
    VCC_ENABLE_CLEAR,    // enable tied to VCC, clear from rbuf
    GND_ENABLE,          // enable tied to GND
    VCC_ENABLE_ONLY,     // enable tied to VCC, nothing else
    OPEN_DATA,           // data input unconnected, enable from ebuf
    GND_DATA,            // data input tied to GND, enable from ebuf
    // Inactive controls: a load tied to GND, synchronous data without a load.
    ENABLE_GND_LOAD,     // enable from ebuf, load tied to GND
    ENABLE_SDATA,        // enable from ebuf, synchronous data from rbuf
    CLEAR_GND_LOAD,      // clear from rbuf, load tied to GND
    CLEAR_SDATA,         // clear from rbuf, synchronous data from ebuf
    GND_LOAD_ONLY,       // load tied to GND, nothing else
    LOAD_WITHOUT_SDATA,  // load from ebuf, synchronous data open (reads 0)
    // Tied clears: one tied to GND is inactive, one tied to VCC a constant.
    GND_CLEAR_ONLY,            // clear tied to GND, nothing else
    VCC_CLEAR_ONLY,            // clear tied to VCC, nothing else
    ENABLE_GND_CLEAR,          // enable from ebuf, clear tied to GND
    ENABLE_VCC_CLEAR,          // enable from ebuf, clear tied to VCC
    LOAD_GND_CLEAR,            // load from ebuf with data from dbuf, clear tied to GND
    LOAD_VCC_CLEAR,            // load from ebuf with data from dbuf, clear tied to VCC
    GND_LOAD_GND_CLEAR,        // load and clear tied to GND
    VCC_ENABLE_GND_CLEAR,      // enable tied to VCC, clear tied to GND
};

// Runs the demultiplexer on tied, open, inverted and inactive controls. Each case is one of three
// outcomes: nothing to do and the netlist unchanged, inactive terms opened without a LUT, or a new
// LUT in front of the register.
TEST(RuveRetiming6Lut, DemuxSetups) {
    // `lut`: the register ends behind a new LUT; without one (only inactive
    // controls) its tied terms are opened and it still reads n.
    const struct {
        // The result is 0 when the call changes nothing and 1 when it changed the register. The
        // two enables tied on their own give 0. A GND load or GND clear with no live control gives
        // 1 without a LUT, because its term is opened.
        DEMUX_SETUP setup;
        int result;
        bool lut;
    } cases[] = {{INVERTED_ENABLE, 1, true},    {VCC_ENABLE_CLEAR, 1, true},     {GND_ENABLE, 0, false},
                 {VCC_ENABLE_ONLY, 0, false},   {OPEN_DATA, 1, true},            {GND_DATA, 1, true},
                 {ENABLE_GND_LOAD, 1, true},    {ENABLE_SDATA, 1, true},         {CLEAR_GND_LOAD, 1, true},
                 {CLEAR_SDATA, 1, true},        {GND_LOAD_ONLY, 1, false},       {LOAD_WITHOUT_SDATA, 1, true},
                 {GND_CLEAR_ONLY, 1, false},    {VCC_CLEAR_ONLY, 1, true},       {ENABLE_GND_CLEAR, 1, true},
                 {ENABLE_VCC_CLEAR, 1, true},   {LOAD_GND_CLEAR, 1, true},       {LOAD_VCC_CLEAR, 1, true},
                 {GND_LOAD_GND_CLEAR, 1, false}, {VCC_ENABLE_GND_CLEAR, 1, false}};
    for (int family : FAMILIES)
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << family << " setup " << c.setup);
            SIX f(family);
            ASSERT_TRUE(f.ok());
            MSG_CAPTURE capture;
            CDB_ATOM_NODE* rn = f.atom("rn");
            // Adds the enable term if rn has none, even in set-ups that leave it open. That
            // happens before the snapshot and the text copy, so it does not count as a change made
            // by the call.
            CDB_ATOM_ITERM* enable = f.in("rn", DB_CLOCK_ENABLE);
            switch (c.setup) {
                case INVERTED_ENABLE:
                    enable->insert_fanin(f.out("ebuf"));
                    enable->set_invert();
                    // Gives the enable term a known port id, which must be found again on the LUT
                    // input that takes over the signal.
                    f.placed->api->use_m_fsyn_cdb_interface_set_boundary_port_id(enable, -1);
                    break;
                case VCC_ENABLE_CLEAR:
                    enable->set_vcc();
                    f.in("rn", DB_SYNCH_CLEAR)->insert_fanin(f.out("rbuf"));
                    break;
                case GND_ENABLE: enable->set_gnd(); break;
                case VCC_ENABLE_ONLY: enable->set_vcc(); break;
                case OPEN_DATA:
                    f.in("rn", DB_REGIN)->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
                    enable->insert_fanin(f.out("ebuf"));
                    break;
                case GND_DATA:
                    f.in("rn", DB_REGIN)->set_gnd();
                    enable->insert_fanin(f.out("ebuf"));
                    break;
                case ENABLE_GND_LOAD:
                    enable->insert_fanin(f.out("ebuf"));
                    f.in("rn", DB_SYNCH_LOAD)->set_gnd();
                    break;
                case ENABLE_SDATA:
                    enable->insert_fanin(f.out("ebuf"));
                    f.in("rn", DB_SYNCH_DATA)->insert_fanin(f.out("rbuf"));
                    break;
                case CLEAR_GND_LOAD:
                    f.in("rn", DB_SYNCH_CLEAR)->insert_fanin(f.out("rbuf"));
                    f.in("rn", DB_SYNCH_LOAD)->set_gnd();
                    break;
                case CLEAR_SDATA:
                    f.in("rn", DB_SYNCH_CLEAR)->insert_fanin(f.out("rbuf"));
                    f.in("rn", DB_SYNCH_DATA)->insert_fanin(f.out("ebuf"));
                    break;
                case GND_LOAD_ONLY: f.in("rn", DB_SYNCH_LOAD)->set_gnd(); break;
                case LOAD_WITHOUT_SDATA: f.in("rn", DB_SYNCH_LOAD)->insert_fanin(f.out("ebuf")); break;
                case GND_CLEAR_ONLY: f.in("rn", DB_SYNCH_CLEAR)->set_gnd(); break;
                case VCC_CLEAR_ONLY: f.in("rn", DB_SYNCH_CLEAR)->set_vcc(); break;
                case ENABLE_GND_CLEAR:
                case ENABLE_VCC_CLEAR:
                    enable->insert_fanin(f.out("ebuf"));
                    f.in("rn", DB_SYNCH_CLEAR)->disconnect_from_source(
                        c.setup == ENABLE_GND_CLEAR ? CDB_ATOM_ITERM::CONNECT_GND : CDB_ATOM_ITERM::CONNECT_VCC);
                    break;
                case LOAD_GND_CLEAR:
                case LOAD_VCC_CLEAR:
                    f.in("rn", DB_SYNCH_LOAD)->insert_fanin(f.out("ebuf"));
                    f.in("rn", DB_SYNCH_DATA)->insert_fanin(f.out("dbuf"));
                    f.in("rn", DB_SYNCH_CLEAR)->disconnect_from_source(
                        c.setup == LOAD_GND_CLEAR ? CDB_ATOM_ITERM::CONNECT_GND : CDB_ATOM_ITERM::CONNECT_VCC);
                    break;
                case GND_LOAD_GND_CLEAR:
                    f.in("rn", DB_SYNCH_LOAD)->set_gnd();
                    f.in("rn", DB_SYNCH_CLEAR)->set_gnd();
                    break;
                case VCC_ENABLE_GND_CLEAR:
                    enable->set_vcc();
                    f.in("rn", DB_SYNCH_CLEAR)->set_gnd();
                    break;
            }
            // Taken after the switch, so the tied or inverted controls are part of the reference
            // behaviour.
            f.snapshot();
            std::string text_before, error;
            ASSERT_TRUE(cdb_netlist_to_text(*f.netlist(), &text_before, &error));
            const size_t atoms_before = f.netlist()->size();
            ASSERT_EQ(f.rt()->create_mux_for_control_signals(rn), c.result);
            if (c.result == 0) {
                std::string text_after;
                ASSERT_TRUE(cdb_netlist_to_text(*f.netlist(), &text_after, &error));
                // Comparing the whole text is stricter than simulating: even an opened term or a
                // changed tie would show. With the netlist identical, the checks further down have
                // nothing to add, so the case ends here.
                EXPECT_EQ(text_after, text_before);
                continue;
            }
            // No synchronous control is left on the register, and an opened
            // GND tie leaves no mark.
            for (DB_INPUT_PORT_TYPE port : {DB_CLOCK_ENABLE, DB_SYNCH_CLEAR, DB_SYNCH_DATA, DB_SYNCH_LOAD}) {
                CDB_ATOM_ITERM* control = rn->get_input_term_by_type(port, 0);
                EXPECT_FALSE(RUVE_NET_UTIL::is_connected(control)) << port;
                if (control && port != DB_CLOCK_ENABLE) {
                    EXPECT_FALSE(control->is_inverted()) << port;
                }
            }
            CDB_ATOM_ITERM* data_in = rn->get_input_term_by_type(DB_REGIN, 0);
            // Either the new LUT or, when none was made, still n. The checks below use the name
            // for both.
            CDB_ATOM_NODE* mux = lut6_driver(data_in);
            ASSERT_NE(mux, nullptr);
            if (!c.lut) {
                // Only inactive controls: their terms opened, no LUT made.
                EXPECT_EQ(f.netlist()->size(), atoms_before);
                EXPECT_EQ(mux, f.atom("n"));
            } else {
                EXPECT_NE(mux, f.atom("n"));
            }
            if (c.setup == ENABLE_GND_CLEAR) {
                // The inactive clear takes no LUT input.
                EXPECT_EQ(lut6_mask_of(mux), stored(family, 0xACACACACACACACACull));
                EXPECT_FALSE(RUVE_NET_UTIL::is_connected(mux->get_input_term_by_type(DB_DATA_D, 0)));
            }
            if (c.setup == VCC_CLEAR_ONLY) {
                // The active tied clear reads a VCC constant.
                EXPECT_EQ(lut6_mask_of(mux), stored(family, 0x00AA00AA00AA00AAull));
                CDB_ATOM_NODE* constant = lut6_driver(mux->get_input_term_by_type(DB_DATA_D, 0));
                ASSERT_NE(constant, nullptr);
                // All ones read the same in either bit order, so no conversion is needed.
                EXPECT_EQ(lut6_mask_of(constant), ~uint64_t(0));
            }
            EXPECT_FALSE(data_in->is_inverted());
            if (c.setup == INVERTED_ENABLE) {
                // The mask treats C = 1 as enabled, so an inverted enable has to be turned around
                // by a LUT first: ebuf -> inverter -> C.
                CDB_ATOM_ITERM* in_c = mux->get_input_term_by_type(DB_DATA_C, 0);
                CDB_ATOM_NODE* inverter = lut6_driver(in_c);
                EXPECT_EQ(lut6_mask_of(inverter), stored(family, 0x5555555555555555ull));
                EXPECT_EQ(lut6_driver(inverter->get_input_term_by_type(DB_DATA_A, 0)), f.atom("ebuf"));
                EXPECT_EQ(f.placed->api->get_boundary_port_id(in_c), -1);
            }
            if (c.setup == VCC_ENABLE_CLEAR) {
                // An enable tied to VCC never holds the register, so it drops out and leaves the
                // mask of a clear alone, without the feedback through B.
                EXPECT_EQ(lut6_mask_of(mux), stored(family, 0x00AA00AA00AA00AAull));
            }
            if (c.setup == OPEN_DATA) {
                // Family 27 leaves A open; family 6 gives it a GND constant.
                CDB_ATOM_ITERM* in_a = mux->get_input_term_by_type(DB_DATA_A, 0);
                if (family == 6) {
                    EXPECT_EQ(lut6_mask_of(lut6_driver(in_a)), 0u);
                } else {
                    EXPECT_FALSE(RUVE_NET_UTIL::is_connected(in_a));
                }
            }
            f.expect_equivalent();
            EXPECT_EQ(error_texts(capture), std::vector<std::string>());
        }
}
