// Register retiming across MAC and RAM blocks end to end: small fixtures of
// several families (4-bit operands) placed and analysed with unit delays,
// each move run directly and through the driver, and every changed netlist
// checked by simulation from power-up against the netlist before it.
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "db/ruve/ruve_chip_map.h"
#include "suite/cfg/cfg.h"
#include "suite/cut/cut.h"
#include "suite/hdb/hdb.h"
#include "tests/ruve/ruve_mac_block_test_support.h"
#include "tests/ruve/ruve_retiming_test_support.h"
#include "tests/scoped_temp_cwd.h"

using namespace ruve_test;
using namespace ruve_retiming_test;
using ruve_algorithm_test::count_lines_containing;

namespace {

// A family leaf with the pass's slack-ratio threshold settable.
template <class LEAF>
class OPEN_LEAF : public LEAF {
public:
    OPEN_LEAF(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : LEAF(api, parameters) {}
    void set_threshold(double threshold) { this->m_slack_ratio_threshold = threshold; }
};

// What every test here runs in: its own working directory (runs write
// netlist states), its messages captured, the full trace, MAC and RAM
// retiming on, xICP off.
struct MACF_BASE_SCENE {
    MACF_BASE_SCENE()
        : full("fsyn_debug_msg_full", "on"),
          late_mac("fsyn_enable_late_mac_retiming", "on"),
          ram("fsyn_enable_ram_retiming", "on"),
          no_xicp("fsyn_disable_experimental_icp", "on") {}
    void expect_no_internal_errors() const {
        const std::vector<std::string> errors = error_texts(capture);
        EXPECT_TRUE(errors.empty()) << errors.front();
    }
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    CFG_SCOPED_OVERRIDE full;
    CFG_SCOPED_OVERRIDE late_mac;
    CFG_SCOPED_OVERRIDE ram;
    CFG_SCOPED_OVERRIDE no_xicp;
};

// A BLIF text of `family` placed through a unique temporary file, its engine
// analysed with unit delays at `period`.
struct FAMILY_FIXTURE {
    FAMILY_FIXTURE(int family, const char* blif, int period,
                   const TDC_DELAY_MODEL& model = TDC_DELAY_MODEL::unit_delay())
        : family(family), delays(period, model) {
        const std::string path = ::testing::TempDir() + "block_fixture_" + std::to_string(::getpid()) + "_" +
                                 std::to_string(++s_serial) + ".blif";
        {
            std::ofstream out(path);
            out << blif;
        }
        placed.reset(new ruve_algorithm_test::PLACED(family, path));
        std::remove(path.c_str());
        if (ok()) analyse();
    }
    bool ok() const { return placed && placed->ok(); }
    void analyse() {
        placed->api->get_fsyn_timing()->refresh_tdb_netlist(false, true);
        placed->api->get_fsyn_timing()->perform_timing_analysis();
    }
    CDB_ATOM_NETLIST* netlist() const { return placed->compile->get_netlist(); }
    // The logic cell named `name` (or `name`~comb).
    CDB_ATOM_NODE* cell(const std::string& name) const {
        for (CDB_ATOM_NODE* node : *netlist()) {
            const std::string leaf = leaf_of(node);
            if ((leaf == name || leaf == name + "~comb") && (node->is_lcell_comb() || node->is_ksm_lcell())) return node;
        }
        return nullptr;
    }
    // The output of input pin `name`.
    CDB_ATOM_OTERM* pin(const std::string& name) const {
        for (CDB_ATOM_NODE* node : *netlist())
            if (node->is_pin() && leaf_of(node) == name) return node->get_output_term_by_type(DB_PIN_OUT);
        return nullptr;
    }
    // The clock input of the first fabric register, null without registers.
    CDB_ATOM_ITERM* fabric_clock_input() const {
        for (CDB_ATOM_NODE* node : *netlist()) {
            CDB_ATOM_ITERM* clock = node->is_ff() ? node->get_input_term_by_type(DB_CLOCK, 0) : nullptr;
            if (clock && clock->get_source()) return clock;
        }
        return nullptr;
    }
    // The clock net of the fabric registers (the clock pin's buffer), the
    // clock pin itself without registers.
    CDB_ATOM_OTERM* clock_net() const {
        CDB_ATOM_ITERM* clock = fabric_clock_input();
        return clock ? clock->get_source() : pin("clk");
    }
    // A block atom placed where `like` is.
    void place_like(CDB_ATOM_NODE* node, const CDB_ATOM_NODE* like) const {
        node->set_chip_db_entry(like->get_chip_db_entry());
        RUVE_CHIP_MAP* chip_map = placed->api->get_fsyn_chip_map();
        RUVE_LOC loc;
        if (chip_map && chip_map->get_node_location(like->get_id(), &loc)) chip_map->set_node_location(node->get_id(), loc);
    }

    static inline int s_serial = 0;
    int family;
    ruve_timing_test::UNIT_DELAY_ANALYSER delays;
    std::unique_ptr<ruve_algorithm_test::PLACED> placed;
};

// The unit-delay model with a MAC block's arithmetic as slow as a LUT, so
// that a path through a multiplier is as long as one through a LUT.
TDC_DELAY_MODEL mac_block_delay_model() {
    TDC_DELAY_MODEL model;
    std::string error;
    model.load_text(TDC_DELAY_MODEL::get_unit_delay_settings() + "cell mac default 1000\n", "block_delays", &error);
    return model;
}

// Why the simulator cannot check `netlist` ("" when it can).
std::string not_simulated(const CDB_ATOM_NETLIST& netlist) {
    auto refusal = sim_compare(netlist, netlist, 1, 1);
    return refusal ? refusal->text : std::string();
}

// The input of `node` driven by `source`, null when none.
CDB_ATOM_ITERM* input_from(CDB_ATOM_NODE* node, const CDB_ATOM_OTERM* source) {
    for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
        if (iterm && iterm->get_source() == source) return iterm;
    return nullptr;
}

bool mac_has_flag(const CDB_ATOM_NODE* ram, CDB_RAM_PORT_ENUM port, int flag) {
    return CUT_RAM_UTIL::ram_mode_is(ram, port, CDB_RAM_FLAG_ENUM(flag));
}

// The netlist operation of register retiming (don't-touch settings).
const int MAC_RETIMING_OP = 5;

// The register atom whose output is named `name`.
CDB_ATOM_NODE* register_named(const FAMILY_FIXTURE& f, const std::string& name) {
    for (CDB_ATOM_NODE* node : *f.netlist())
        if (node->is_ff() && (leaf_of(node) == name || leaf_of(node) == name + "~reg")) return node;
    return nullptr;
}

// ---------------------------------------------------------------------------
// RAM output registers (family 6)
// ---------------------------------------------------------------------------

// Three RAM outputs take the places of a, b and c at l1, a LUT chain behind
// it to the register z.  a, b, c, d and e stay as the RAMs' controls.
const char* const MAC_RAM_FIXTURE = R"(.model rams
.inputs clk a b c d e
.outputs z
.names a b c l1
100 1
010 1
001 1
111 1
.names l1 d l2
10 1
01 1
.names l2 e l3
10 1
01 1
.names l3 d l4
10 1
01 1
.latch l4 z re clk 0
.end
)";

struct MACF_RAM_SCENE : MACF_BASE_SCENE {
    MACF_RAM_SCENE() : f(6, MAC_RAM_FIXTURE, 2000) {
        if (!f.ok()) return;
        clock = f.pin("clk");
        CDB_ATOM_NODE* l1 = f.cell("l1");
        if (!clock || !l1) return;
        const char* replaced[] = {"a", "b", "c"};
        for (int i = 0; i < 3; ++i) {
            CDB_ATOM_ITERM* into_l1 = input_from(l1, f.pin(replaced[i]));
            if (!into_l1) return;
            rams.push_back(add_ram("ram" + std::to_string(i), into_l1));
        }
        f.analyse();
    }
    bool ok() const { return f.ok() && rams.size() == 3; }

    // A RAM of the logical RAM "mem" with a registered port-0 output (flags
    // 9 and 21): a one-bit address from d, written from e on every enabled
    // edge; output register enabled by b and cleared by a (active high).
    CDB_ATOM_NODE* add_ram(const std::string& name, CDB_ATOM_ITERM* reader) {
        CDB_ATOM_NODE* node = add_atom(f.netlist(), CDB_ATOM_NODE::create_node(6, CDB_ATOM_BASIC_RAM), name,
                                       DB_RAM_DATA_OUT_A);
        auto* ram = static_cast<CDB_ATOM_RAM*>(node);
        ram->set_logical_name(hdb_get_current_name_mgr()->get_or_create_name("mem"));
        CUT_RAM_UTIL::set_ram_mode(node, CDB_RAM_PORT_A, cdb_make_ram_flags({9, 21}));
        CUT_RAM_UTIL::set_address_width(node, 1);
        CUT_RAM_UTIL::set_logical_depth(node, 2);
        CUT_RAM_UTIL::set_logical_width(node, 1);
        CUT_RAM_UTIL::set_data_width(node, 1);
        CUT_RAM_UTIL::set_last_address(node, 1);
        node->add_input_term(DB_RAM_CLOCK_A)->insert_fanin(clock);
        node->add_input_term(DB_RAM_ADDRESS_A, 0)->insert_fanin(f.pin("d"));
        node->add_input_term(DB_RAM_DATA_IN_A, 0)->insert_fanin(f.pin("e"));
        node->add_input_term(DB_RAM_WRITE_ENABLE_A)->set_vcc();
        node->add_input_term(DB_RAM_CLOCK_ENABLE)->insert_fanin(f.pin("b"));
        node->add_input_term(DB_RAM_CLEAR_A)->insert_fanin(f.pin("a"));
        ram->set_physical_port_clock(DB_RAM_CLOCK_A, CDB_RAM_PORT_A);
        ram->set_physical_port_enable(DB_RAM_CLOCK_ENABLE, CDB_RAM_PORT_A);
        ram->set_physical_port_clear(DB_RAM_CLEAR_A, CDB_RAM_PORT_A);
        f.place_like(node, f.cell("l1"));
        reader->insert_fanin(node->get_output_term_by_type(DB_RAM_DATA_OUT_A, 0));
        return node;
    }

    std::unique_ptr<OPEN_LEAF<RUVE_RETIMING_BLV_STYLE> > forward_leaf() {
        std::unique_ptr<OPEN_LEAF<RUVE_RETIMING_BLV_STYLE> > rtm(
            new OPEN_LEAF<RUVE_RETIMING_BLV_STYLE>(f.placed->api, &parameters));
        int ni = -1, hci = -1;
        rtm->start_pass(1, ni, hci);
        rtm->m_retime_backwards = false;
        return rtm;
    }

    // Every RAM lost its output register to a fabric register behind output
    // 40 with the RAM's clock, enable and (active-low) clear.
    void expect_unpacked() const {
        for (CDB_ATOM_NODE* ram : rams) {
            SCOPED_TRACE(leaf_of(ram));
            EXPECT_FALSE(mac_has_flag(ram, CDB_RAM_PORT_A, 9));
            EXPECT_FALSE(mac_has_flag(ram, CDB_RAM_PORT_A, 21));
            CDB_ATOM_OTERM* out = ram->get_output_term_by_type(DB_RAM_DATA_OUT_A, 0);
            ASSERT_TRUE(out && out->has_fanout());
            CDB_ATOM_NODE* reg = out->get_first_fanout()->get_my_node();
            ASSERT_TRUE(reg && reg->is_ff());
            EXPECT_EQ(out->get_fanouts().size(), 1u);
            CDB_ATOM_ITERM* reg_clock = reg->get_input_term_by_type(DB_CLOCK, 0);
            CDB_ATOM_ITERM* reg_enable = reg->get_input_term_by_type(DB_CLOCK_ENABLE, 0);
            CDB_ATOM_ITERM* reg_clear = reg->get_input_term_by_type(DB_CLEAR, 0);
            ASSERT_TRUE(reg_clock && reg_enable && reg_clear);
            EXPECT_EQ(reg_clock->get_source(), clock);
            EXPECT_EQ(reg_enable->get_source(), f.pin("b"));
            EXPECT_FALSE(reg_enable->is_inverted());
            EXPECT_EQ(reg_clear->get_source(), f.pin("a"));
            EXPECT_TRUE(reg_clear->is_inverted());
        }
    }

    FAMILY_FIXTURE f;
    CDB_ATOM_OTERM* clock = nullptr;
    std::vector<CDB_ATOM_NODE*> rams;
    RUVE_ALGORITHM_PARAMETERS parameters;
};

TEST(RuveRetimingMacFixtures, RamSliceUnpackedDirectlyAsOneMove) {
    MACF_RAM_SCENE s;
    ASSERT_TRUE(s.ok());
    std::unique_ptr<CDB_ATOM_NETLIST> reference = copy_of(*s.f.netlist());
    std::unique_ptr<OPEN_LEAF<RUVE_RETIMING_BLV_STYLE> > rtm = s.forward_leaf();
    rtm->set_threshold(1.0);
    TRACE_CAPTURE trace;
    rtm->init_iteration();
    ASSERT_EQ(rtm->m_ram_slices.size(), 1u);
    ASSERT_EQ(rtm->m_ram_slices.at("mem")->nodes, s.rams);
    const NODE_SET critical = rtm->find_critical_nodes();
    NODE_SET rams;
    for (CDB_ATOM_NODE* ram : s.rams) {
        EXPECT_TRUE(critical.contains(ram)) << leaf_of(ram);
        rams.insert(ram);
    }
    // The first RAM's slice takes all three out in one move.
    EXPECT_EQ(rtm->retime_critical_nodes(rams), 1);
    EXPECT_EQ(count_lines_containing(trace, " Unpacking RAM slice <mem>"), 1);
    EXPECT_EQ(rtm->m_nt_sources.size(), 3u);
    s.expect_unpacked();
    EXPECT_TRUE(s.f.placed->api->check_atom_netlist());
    s.expect_no_internal_errors();

    const std::string why = not_simulated(*reference);
    if (!why.empty()) GTEST_SKIP() << "the simulator does not model the fixture's RAMs: " << why;
    expect_equivalent(*reference, *s.f.netlist(), "after the unpacking");
}

// The driver reaches the RAMs in its first forward pass when the backward
// pass cannot shorten the chain first: z is don't-touch for retiming (without
// that, pushing z back across l4 and the sweep after it leave nothing
// critical).  The unpacking iteration keeps its netlist: the sweep after it
// folds the chain behind the new registers into one cell.
TEST(RuveRetimingMacFixtures, RamSliceUnpackedThroughTheDriver) {
    MACF_RAM_SCENE s;
    ASSERT_TRUE(s.ok());
    CDB_ATOM_NODE* z = register_named(s.f, "z");
    ASSERT_NE(z, nullptr);
    s.f.placed->env->protect_oterm(z->get_output_term_by_type(DB_REG_OUT), MAC_RETIMING_OP);
    std::unique_ptr<CDB_ATOM_NETLIST> reference = copy_of(*s.f.netlist());
    std::unique_ptr<OPEN_LEAF<RUVE_RETIMING_BLV_STYLE> > rtm(
        new OPEN_LEAF<RUVE_RETIMING_BLV_STYLE>(s.f.placed->api, &s.parameters));
    TRACE_CAPTURE trace;
    rtm->work();
    EXPECT_EQ(count_lines_containing(trace, " Unpacking RAM slice <mem>"), 1);
    EXPECT_EQ(count_lines_containing(trace, "   Unpacking NODE -> "), 3);
    s.expect_unpacked();
    EXPECT_TRUE(s.f.placed->api->check_atom_netlist());
    s.expect_no_internal_errors();

    const std::string why = not_simulated(*reference);
    if (!why.empty()) GTEST_SKIP() << "the simulator does not model the fixture's RAMs: " << why;
    expect_equivalent(*reference, *s.f.netlist(), "after work");
}

// ---------------------------------------------------------------------------
// MAC slices (4-bit operands)
// ---------------------------------------------------------------------------

// Registered operands ra and rb; the LUTs p0..p7 only carry the registers
// and the output pins through the import: the MAC slice built after
// placement takes their place.
const char* const MAC_FIXTURES_BLIF = R"(.model macs
.inputs clk a0 a1 a2 a3 b0 b1 b2 b3
.outputs p0 p1 p2 p3 p4 p5 p6 p7
.latch a0 ra0 re clk 0
.latch a1 ra1 re clk 0
.latch a2 ra2 re clk 0
.latch a3 ra3 re clk 0
.latch b0 rb0 re clk 0
.latch b1 rb1 re clk 0
.latch b2 rb2 re clk 0
.latch b3 rb3 re clk 0
.names ra0 rb0 p0
11 1
.names ra1 rb1 p1
11 1
.names ra2 rb2 p2
11 1
.names ra3 rb3 p3
11 1
.names ra0 rb0 p4
10 1
01 1
.names ra1 rb1 p5
10 1
01 1
.names ra2 rb2 p6
10 1
01 1
.names ra3 rb3 p7
10 1
01 1
.end
)";

const int OPERAND_BITS = 4;
const int PRODUCT_BITS = 8;

// The same with the products registered in the fabric (z0..z7) before the
// output pins.
std::string mac_registered_fixture() {
    std::string t = MAC_FIXTURES_BLIF;
    const std::string outputs = ".outputs p0 p1 p2 p3 p4 p5 p6 p7";
    std::string registered = ".outputs", latches;
    for (int bit = 0; bit < PRODUCT_BITS; ++bit) {
        registered += " z" + std::to_string(bit);
        latches += ".latch p" + std::to_string(bit) + " z" + std::to_string(bit) + " re clk 0\n";
    }
    t.replace(t.find(outputs), outputs.size(), registered);
    t.insert(t.rfind(".end"), latches);
    return t;
}

// A MAC block placed like `like` with `in_bits`-wide DATA_A (and DATA_B for a
// multiplier, or a MAC_OUT of a mode adding two products), an 8-bit
// DATA_OUT, clock slot 0 on `clock` with its enable input open.
CDB_ATOM_NODE* add_mac_block(const FAMILY_FIXTURE& f, CDB_ATOM_OTERM* clock, const char* kind,
                             const std::string& name, int in_bits, int mode, CDB_ATOM_NODE* like) {
    CDB_ATOM_NODE* mac = ruve_mac_test::add_mac_block(f.netlist(), clock, f.fabric_clock_input(), kind, name, in_bits,
                                                      mode, PRODUCT_BITS);
    f.place_like(mac, like);
    return mac;
}

// A multiplier (4 x 4 -> 8) and a mode-0 MAC_OUT passing its product to the
// readers of the carriers p0..p7 (the output pins, or the fabric registers
// z0..z7 of the registered fixture), the fabric registers ra / rb on the multiplier's data
// inputs and nothing else reading them.
struct MACF_MAC_SCENE : MACF_BASE_SCENE {
    explicit MACF_MAC_SCENE(int family, const char* blif = MAC_FIXTURES_BLIF, int period = 2000,
                       const TDC_DELAY_MODEL& model = TDC_DELAY_MODEL::unit_delay())
        : f(family, blif, period, model) {
        if (!f.ok()) return;
        clock = f.clock_net();
        CDB_ATOM_NODE* like = f.cell("p0");
        if (!clock || !like) return;
        mult = add_block("CDB_ATOM_MAC_MULT", "mult", OPERAND_BITS, 0, like);
        mac_out = add_block("CDB_ATOM_MAC_OUT", "mout", PRODUCT_BITS, 0, like);
        for (int bit = 0; bit < PRODUCT_BITS; ++bit)
            mac_out->get_input_term_by_type(DB_DATA_A, bit)
                ->insert_fanin(mult->get_output_term_by_type(DB_DATA_OUT, bit));
        // The carrier LUTs let go of the registers and the pins.
        for (int bit = 0; bit < PRODUCT_BITS; ++bit) {
            CDB_ATOM_NODE* carrier = f.cell("p" + std::to_string(bit));
            if (!carrier) return;
            for (CDB_ATOM_ITERM* iterm : carrier->get_input_terms())
                if (iterm) iterm->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
            CDB_ATOM_OTERM* out = carrier->get_output_term_by_type(DB_COMB_OUT);
            for (CDB_ATOM_ITERM* reader : out ? out->get_fanouts() : std::vector<CDB_ATOM_ITERM*>())
                reader->insert_fanin(mac_out->get_output_term_by_type(DB_DATA_OUT, bit));
        }
        for (int bit = 0; bit < OPERAND_BITS; ++bit) {
            CDB_ATOM_NODE* ra = fabric_register("ra" + std::to_string(bit));
            CDB_ATOM_NODE* rb = fabric_register("rb" + std::to_string(bit));
            if (!ra || !rb) return;
            mult->get_input_term_by_type(DB_DATA_A, bit)->insert_fanin(ra->get_output_term_by_type(DB_REG_OUT));
            mult->get_input_term_by_type(DB_DATA_B, bit)->insert_fanin(rb->get_output_term_by_type(DB_REG_OUT));
            operand_registers.push_back(ra);
            operand_registers.push_back(rb);
        }
        f.analyse();
    }
    bool ok() const { return f.ok() && operand_registers.size() == 2 * OPERAND_BITS; }

    CDB_ATOM_NODE* add_block(const char* kind, const std::string& name, int in_bits, int mode, CDB_ATOM_NODE* like) {
        return add_mac_block(f, clock, kind, name, in_bits, mode, like);
    }
    // The fabric registers z0..z7 after the products made don't-touch for
    // retiming, so that no backward push takes them into the block.
    bool protect_product_registers() const {
        for (int bit = 0; bit < PRODUCT_BITS; ++bit) {
            CDB_ATOM_NODE* z = fabric_register("z" + std::to_string(bit));
            if (!z) return false;
            f.placed->env->protect_oterm(z->get_output_term_by_type(DB_REG_OUT), MAC_RETIMING_OP);
        }
        return true;
    }
    CDB_ATOM_NODE* fabric_register(const std::string& name) const { return register_named(f, name); }

    template <class LEAF>
    std::unique_ptr<OPEN_LEAF<LEAF> > forward_leaf() {
        std::unique_ptr<OPEN_LEAF<LEAF> > rtm(new OPEN_LEAF<LEAF>(f.placed->api, &parameters));
        int ni = -1, hci = -1;
        rtm->start_pass(1, ni, hci);
        rtm->m_retime_backwards = false;
        return rtm;
    }

    FAMILY_FIXTURE f;
    CDB_ATOM_OTERM* clock = nullptr;
    CDB_ATOM_NODE* mult = nullptr;
    CDB_ATOM_NODE* mac_out = nullptr;
    std::vector<CDB_ATOM_NODE*> operand_registers;
    RUVE_ALGORITHM_PARAMETERS parameters;
};

// The fabric registers in front of a multiplier move into its output
// register; the bypassed registers keep no fanout (the
// forward commit only reconnects inputs; the sweep removes them).
TEST(RuveRetimingMacFixtures, Family6MultiplierInputRegistersPushedForward) {
    MACF_MAC_SCENE s(6);
    ASSERT_TRUE(s.ok());
    const std::string why = not_simulated(*s.f.netlist());
    if (!why.empty()) GTEST_SKIP() << "the simulator does not model MAC blocks yet: " << why;
    std::unique_ptr<CDB_ATOM_NETLIST> reference = copy_of(*s.f.netlist());
    auto rtm = s.forward_leaf<RUVE_RETIMING_BLV_STYLE>();
    rtm->set_threshold(1.0);
    rtm->init_iteration();
    ASSERT_NE(rtm->find_mac_slice(s.mult), nullptr);
    EXPECT_TRUE(rtm->forward_push_across_mac(s.mult));
    EXPECT_TRUE(CUT_MAC_UTIL::is_output_port_registered(s.mult, DB_DATA_OUT));
    for (CDB_ATOM_NODE* reg : s.operand_registers) {
        CDB_ATOM_OTERM* out = reg->get_output_term_by_type(DB_REG_OUT);
        EXPECT_TRUE(!out || !out->has_fanout()) << leaf_of(reg);
    }
    expect_equivalent(*reference, *s.f.netlist(), "after the forward push");
    s.expect_no_internal_errors();
}

// ---------------------------------------------------------------------------
// A mode-3 slice: two multipliers into one MAC_OUT
// ---------------------------------------------------------------------------

// The carrier LUTs p0..p7 hold the places of the MAC_OUT's sum bits; with
// `chain` the sum runs through two XOR levels (with e and f) into the fabric
// registers z0..z7 before the output pins, otherwise straight to the pins.
std::string slice_blif(bool chain) {
    std::string t = ".model slice\n.inputs clk e f";
    for (const char* port : {"a", "b", "c", "d"})
        for (int bit = 0; bit < OPERAND_BITS; ++bit) t += " " + std::string(port) + std::to_string(bit);
    t += "\n.outputs";
    for (int bit = 0; bit < PRODUCT_BITS; ++bit) t += (chain ? " z" : " p") + std::to_string(bit);
    t += "\n";
    for (int bit = 0; bit < PRODUCT_BITS; ++bit) {
        const std::string i = std::to_string(bit % OPERAND_BITS), b = std::to_string(bit);
        t += ".names a" + i + " b" + i + " c" + i + " d" + i + " p" + b + "\n1-1- 1\n-1-1 1\n";
        if (!chain) continue;
        t += ".names p" + b + " e q" + b + "\n10 1\n01 1\n";
        t += ".names q" + b + " f s" + b + "\n10 1\n01 1\n";
        t += ".latch s" + b + " z" + b + " re clk 0\n";
    }
    return t + ".end\n";
}

// Where the slice's packed register starts.
enum SLICE_REGISTER { MULT_OUTPUTS, MAC_OUT_OUTPUT };

// m1 = a x b and m2 = c x d (4 x 4 -> 8) into a mode-3 MAC_OUT, mout = m1 +
// m2, whose sum replaces the carriers' outputs.  With `fabric_input` the
// first carrier LUT drives every bit of the MAC_OUT's DB_DATA_B instead of
// m2.  The packed register on clock slot 0 of its block; the period makes the
// path through both blocks (and the chain) critical.
struct SLICE_SCENE : MACF_BASE_SCENE {
    SLICE_SCENE(int family, bool chain, SLICE_REGISTER packed, bool fabric_input = false)
        : f(family, slice_blif(chain).c_str(), chain ? 2500 : 1500, mac_block_delay_model()) {
        if (!f.ok()) return;
        clock = f.clock_net();
        CDB_ATOM_NODE* like = f.cell("p0");
        if (!clock || !like) return;
        m1 = add_mac_block(f, clock, "CDB_ATOM_MAC_MULT", "m1", OPERAND_BITS, 3, like);
        if (!fabric_input) m2 = add_mac_block(f, clock, "CDB_ATOM_MAC_MULT", "m2", OPERAND_BITS, 3, like);
        mac_out = add_mac_block(f, clock, "CDB_ATOM_MAC_OUT", "mout", PRODUCT_BITS, 3, like);
        const char* operands[2][2] = {{"a", "b"}, {"c", "d"}};
        int k = 0;
        for (CDB_ATOM_NODE* mult : {m1, m2}) {
            const int which = k++;
            if (!mult) continue;
            for (int bit = 0; bit < OPERAND_BITS; ++bit) {
                CDB_ATOM_OTERM* a = f.pin(operands[which][0] + std::to_string(bit));
                CDB_ATOM_OTERM* b = f.pin(operands[which][1] + std::to_string(bit));
                if (!a || !b) return;
                mult->get_input_term_by_type(DB_DATA_A, bit)->insert_fanin(a);
                mult->get_input_term_by_type(DB_DATA_B, bit)->insert_fanin(b);
            }
        }
        // The carriers hand their readers to the sum and leave; with a
        // fabric input the first one stays and drives all of DB_DATA_B.
        CDB_ATOM_OTERM* fabric = nullptr;
        for (int bit = 0; bit < PRODUCT_BITS; ++bit) {
            CDB_ATOM_NODE* carrier = f.cell("p" + std::to_string(bit));
            if (!carrier) return;
            CDB_ATOM_OTERM* out = carrier->get_output_term_by_type(DB_COMB_OUT);
            for (CDB_ATOM_ITERM* reader : out ? out->get_fanouts() : std::vector<CDB_ATOM_ITERM*>())
                reader->insert_fanin(mac_out->get_output_term_by_type(DB_DATA_OUT, bit));
            mac_out->get_input_term_by_type(DB_DATA_A, bit)->insert_fanin(m1->get_output_term_by_type(DB_DATA_OUT, bit));
            if (fabric_input && bit == 0) fabric = out;
            if (fabric) {
                mac_out->get_input_term_by_type(DB_DATA_B, bit)->insert_fanin(fabric);
                if (bit == 0) continue;
            } else {
                mac_out->get_input_term_by_type(DB_DATA_B, bit)->insert_fanin(m2->get_output_term_by_type(DB_DATA_OUT, bit));
            }
            for (CDB_ATOM_ITERM* iterm : carrier->get_input_terms())
                if (iterm) iterm->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
            f.placed->api->delete_atom(carrier);
        }
        if (packed == MAC_OUT_OUTPUT) {
            CUT_MAC_UTIL::set_output_port_clock(mac_out, DB_DATA_OUT, 0);
        } else {
            for (CDB_ATOM_NODE* mult : multipliers()) CUT_MAC_UTIL::set_output_port_clock(mult, DB_DATA_OUT, 0);
        }
        if (chain) {
            for (int bit = 0; bit < PRODUCT_BITS; ++bit) {
                CDB_ATOM_NODE* z = register_named(f, "z" + std::to_string(bit));
                if (!z) return;
                f.placed->env->protect_oterm(z->get_output_term_by_type(DB_REG_OUT), MAC_RETIMING_OP);
            }
        }
        f.analyse();
        built = true;
    }
    bool ok() const { return f.ok() && built; }
    std::vector<CDB_ATOM_NODE*> multipliers() const {
        return m2 ? std::vector<CDB_ATOM_NODE*>{m1, m2} : std::vector<CDB_ATOM_NODE*>{m1};
    }
    // The packed register sits at `where` and nowhere else.
    void expect_register_at(SLICE_REGISTER where) const {
        for (CDB_ATOM_NODE* mult : multipliers())
            EXPECT_EQ(CUT_MAC_UTIL::is_output_port_registered(mult, DB_DATA_OUT), where == MULT_OUTPUTS) << leaf_of(mult);
        EXPECT_EQ(CUT_MAC_UTIL::is_output_port_registered(mac_out, DB_DATA_OUT), where == MAC_OUT_OUTPUT);
    }

    FAMILY_FIXTURE f;
    CDB_ATOM_OTERM* clock = nullptr;
    CDB_ATOM_NODE* m1 = nullptr;
    CDB_ATOM_NODE* m2 = nullptr;
    CDB_ATOM_NODE* mac_out = nullptr;
    bool built = false;
    RUVE_ALGORITHM_PARAMETERS parameters;
};

// The three moves of a slice, each run directly or through the driver.
enum SLICE_MOVE { MULTIPLIER_FORWARD, MAC_OUT_FORWARD, MAC_OUT_BACKWARD };

// A family leaf over `api` set up for one pass of the given direction, its
// iteration state built, every connection critical.
template <class LEAF>
std::unique_ptr<OPEN_LEAF<LEAF> > leaf_for_move(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters,
                                                bool backwards) {
    std::unique_ptr<OPEN_LEAF<LEAF> > rtm(new OPEN_LEAF<LEAF>(api, parameters));
    int ni = -1, hci = -1;
    rtm->start_pass(backwards ? 0 : 1, ni, hci);
    rtm->set_threshold(1.0);
    rtm->init_iteration();
    return rtm;
}

template <class LEAF>
void check_slice_move(int family, SLICE_MOVE move, bool through_driver) {
    SCOPED_TRACE("family " + std::to_string(family) + (through_driver ? ", through work()" : ", directly") +
                 ", move " + std::to_string(int(move)));
    if (move == MULTIPLIER_FORWARD) {
        MACF_MAC_SCENE s(family, mac_registered_fixture().c_str(), 1500, mac_block_delay_model());
        ASSERT_TRUE(s.ok());
        ASSERT_TRUE(s.protect_product_registers());
        s.f.analyse();
        std::unique_ptr<CDB_ATOM_NETLIST> reference = copy_of(*s.f.netlist());
        TRACE_CAPTURE trace;
        if (through_driver) {
            OPEN_LEAF<LEAF> rtm(s.f.placed->api, &s.parameters);
            ASSERT_TRUE(rtm.is_mac_retiming_enabled());
            rtm.work();
            EXPECT_EQ(count_lines_containing(trace, "MAC: performed pushforward!!!"), 1);
        } else {
            auto rtm = leaf_for_move<LEAF>(s.f.placed->api, &s.parameters, false);
            EXPECT_TRUE(rtm->forward_push_across_mac(s.mult));
        }
        // The multiplier's output register on bank index 0; the bypassed
        // fabric registers feed nothing (or are swept away).
        EXPECT_TRUE(CUT_MAC_UTIL::is_output_port_registered(s.mult, DB_DATA_OUT));
        EXPECT_EQ(CUT_MAC_UTIL::get_output_port_clock(s.mult, DB_DATA_OUT), 0);
        EXPECT_FALSE(CUT_MAC_UTIL::is_output_port_registered(s.mac_out, DB_DATA_OUT));
        for (const char* port : {"ra", "rb"})
            for (int bit = 0; bit < OPERAND_BITS; ++bit) {
                CDB_ATOM_NODE* reg = s.fabric_register(port + std::to_string(bit));
                CDB_ATOM_OTERM* out = reg ? reg->get_output_term_by_type(DB_REG_OUT) : nullptr;
                EXPECT_TRUE(!out || !out->has_fanout()) << port << bit;
            }
        expect_equivalent(*reference, *s.f.netlist(), "after the multiplier's forward move");
        s.expect_no_internal_errors();
        return;
    }
    const bool forward = move == MAC_OUT_FORWARD;
    SLICE_SCENE s(family, forward, forward ? MULT_OUTPUTS : MAC_OUT_OUTPUT);
    ASSERT_TRUE(s.ok());
    std::unique_ptr<CDB_ATOM_NETLIST> reference = copy_of(*s.f.netlist());
    EXPECT_LT(s.f.placed->api->get_fsyn_timing()->get_figure_of_merit(true), 0);
    TRACE_CAPTURE trace;
    if (through_driver) {
        OPEN_LEAF<LEAF> rtm(s.f.placed->api, &s.parameters);
        ASSERT_TRUE(rtm.is_mac_retiming_enabled());
        rtm.work();
        EXPECT_EQ(count_lines_containing(trace, forward ? "MAC: performed pushforward!!!" : "MAC: performed pushback!!!"),
                  1);
    } else {
        auto rtm = leaf_for_move<LEAF>(s.f.placed->api, &s.parameters, !forward);
        EXPECT_TRUE(forward ? rtm->forward_push_across_mac(s.mac_out) : rtm->pushback_mac_output_register(s.mac_out));
    }
    s.expect_register_at(forward ? MAC_OUT_OUTPUT : MULT_OUTPUTS);
    EXPECT_TRUE(s.f.placed->api->check_atom_netlist());
    expect_equivalent(*reference, *s.f.netlist(), forward ? "after the MAC_OUT's forward move" : "after the pushback");
    s.expect_no_internal_errors();
}

template <class LEAF>
void check_slice_move_both_ways(int family, SLICE_MOVE move) {
    check_slice_move<LEAF>(family, move, false);
    check_slice_move<LEAF>(family, move, true);
}

// A packed register whose block leaves the enable open is always enabled:
// it reads as VCC-enabled, packs onto another block's open enable slot of the
// same clock without a new bank index, and a register without a used clock
// cannot be packed at all (a move checks that before it edits anything).
TEST(RuveRetimingMacFixtures, OpenEnableSlotIsAlwaysEnabled) {
    SLICE_SCENE s(6, false, MAC_OUT_OUTPUT);
    ASSERT_TRUE(s.ok());
    auto rtm = leaf_for_move<RUVE_RETIMING_BLV_STYLE>(s.f.placed->api, &s.parameters, true);
    RETIME_REG reg;
    ASSERT_TRUE(rtm->packed_mac_register(s.mac_out, 0, -1, &reg));
    EXPECT_EQ(reg.clock.source, s.clock);
    EXPECT_TRUE(reg.clock_enable.is_vcc);
    EXPECT_TRUE(rtm->mac_bank_indices_available(s.m1, reg, false));
    EXPECT_TRUE(rtm->add_mac_output_register(s.m1, reg));
    EXPECT_EQ(CUT_MAC_UTIL::get_output_port_clock(s.m1, DB_DATA_OUT), 0);
    EXPECT_EQ(s.m1->get_input_term_by_type(DB_CLOCK, 1), nullptr);
    RETIME_REG unclocked = reg;
    unclocked.clock = RETIME_REG_SIGNAL();
    EXPECT_FALSE(rtm->mac_bank_indices_available(s.m2, unclocked, false));
    const std::vector<std::string> errors = error_texts(s.capture);
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_TRUE(rtm->mac_bank_indices_available(s.m2, unclocked, true) == false &&
                error_texts(s.capture) == std::vector<std::string>{"clock_and_ena_used"});
}

// The multiplier's forward move, chosen by the driver: the products' path
// through both blocks is the critical one, and the fabric registers after
// it are don't-touch, so the backward pass finds nothing to take.
TEST(RuveRetimingMacFixtures, Family6MultiplierInputRegistersThroughTheDriver) {
    check_slice_move<RUVE_RETIMING_BLV_STYLE>(6, MULTIPLIER_FORWARD, true);
}

TEST(RuveRetimingMacFixtures, Family6MacOutTakesTheMultiplierOutputRegisters) {
    check_slice_move_both_ways<RUVE_RETIMING_BLV_STYLE>(6, MAC_OUT_FORWARD);
}

TEST(RuveRetimingMacFixtures, Family6MacOutRegisterPushedBackOntoTheMultipliers) {
    check_slice_move_both_ways<RUVE_RETIMING_BLV_STYLE>(6, MAC_OUT_BACKWARD);
}

// A MAC_OUT with a fabric data input: every iteration's slice set-up reports
// the stranger, and no move crosses that MAC_OUT in either direction.
TEST(RuveRetimingMacFixtures, MacOutWithAFabricDataInputIsNeverMoved) {
    for (SLICE_REGISTER packed : {MAC_OUT_OUTPUT, MULT_OUTPUTS}) {
        SCOPED_TRACE(packed == MAC_OUT_OUTPUT ? "MAC_OUT registered" : "multiplier registered");
        SLICE_SCENE s(6, packed == MULT_OUTPUTS, packed, true);
        ASSERT_TRUE(s.ok());
        std::unique_ptr<CDB_ATOM_NETLIST> reference = copy_of(*s.f.netlist());
        TRACE_CAPTURE trace;
        OPEN_LEAF<RUVE_RETIMING_BLV_STYLE> rtm(s.f.placed->api, &s.parameters);
        rtm.work();
        const int iterations = count_lines_containing(trace, "-GENERATING MAC SLICE RETIMING INFO-");
        EXPECT_GT(iterations, 0);
        int strangers = 0;
        for (const std::string& error : error_texts(s.capture)) {
            EXPECT_EQ(error, "source_node->is_mac_mult()");
            strangers += error == "source_node->is_mac_mult()";
        }
        // One report per fabric-driven bit in every iteration's set-up.
        EXPECT_GE(strangers, iterations * PRODUCT_BITS);
        // The MAC_OUT is a candidate, and is refused each time.
        EXPECT_GT(count_lines_containing(trace, "MAC: attempting to retime {mout}"), 0);
        EXPECT_GT(count_lines_containing(trace, "UN-RETIMEABLE due to a slice input not driven by a MAC_MULT"), 0);
        EXPECT_EQ(count_lines_containing(trace, "MAC: performed"), 0);
        s.expect_register_at(packed);
        EXPECT_TRUE(saved_text(*s.f.netlist()) == saved_text(*reference)) << "the netlist changed";
    }
}

TEST(RuveRetimingMacFixtures, Family27MacMovesThroughItsBranches) {
    for (SLICE_MOVE move : {MULTIPLIER_FORWARD, MAC_OUT_FORWARD, MAC_OUT_BACKWARD})
        check_slice_move_both_ways<RUVE_RETIMING_DZL>(27, move);
}

// ---------------------------------------------------------------------------
// Families 12, 38 and 51, and a move refused for want of a bank index
// ---------------------------------------------------------------------------

// A MAC block of `kind` named `name` in `f`'s netlist: `data_ports` data
// inputs from DB_DATA_A on, each `in_bits` wide, an 8-bit DB_DATA_OUT and
// no bank input, placed where `like` is.
CDB_ATOM_NODE* add_slice_block(const FAMILY_FIXTURE& f, const char* kind, const std::string& name, int data_ports,
                               int in_bits, int mode, const CDB_ATOM_NODE* like) {
    CDB_ATOM_NODE* mac = add_atom(f.netlist(), CDB_ATOM_NODE::create_by_class_name(kind), name, DB_DATA_OUT);
    static_cast<CDB_ATOM_MAC*>(mac)->set_mode(mode);
    for (int p = 0; p < data_ports; ++p) {
        const DB_INPUT_PORT_TYPE port = DB_INPUT_PORT_TYPE(DB_DATA_A + p);
        for (int bit = 0; bit < in_bits; ++bit) mac->add_input_term(port, static_cast<unsigned short>(bit));
        CUT_MAC_UTIL::set_input_port_width(mac, port, static_cast<unsigned>(in_bits));
    }
    for (int bit = 1; bit < PRODUCT_BITS; ++bit)
        mac->add_output_term(DB_DATA_OUT, static_cast<unsigned short>(bit),
                             hdb_get_current_name_mgr()->get_or_create_name(name + "|out" + std::to_string(bit)));
    f.place_like(mac, like);
    return mac;
}

// The unit-delay model with every MAC block taking one unit too (the preset
// gives blocks no delay), for fixtures whose critical path runs through a
// slice.
void time_mac_blocks() {
    TDC_DELAY_MODEL model;
    std::string error;
    EXPECT_TRUE(model.load_text(TDC_DELAY_MODEL::get_unit_delay_settings() + "cell mac default 1000\n", "unit_mac",
                                &error))
        << error;
    tdc_get_accessories()->set_delay_model(model);
}

// Bit `bit` of `port` of `mac` reads `source`; false when either is missing.
bool feed_bit(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, int bit, CDB_ATOM_OTERM* source) {
    CDB_ATOM_ITERM* iterm = mac->get_input_term_by_type(port, bit);
    if (!iterm || !source) return false;
    iterm->insert_fanin(source);
    return true;
}

// The carrier LUTs `prefix`0 .. `prefix`7 let go of their inputs, and their
// readers read the MAC_OUT's data output bits instead; false when one is
// missing.
bool hand_carriers_to(const FAMILY_FIXTURE& f, const std::string& prefix, CDB_ATOM_NODE* mac_out) {
    for (int bit = 0; bit < PRODUCT_BITS; ++bit) {
        CDB_ATOM_NODE* carrier = f.cell(prefix + std::to_string(bit));
        if (!carrier) return false;
        for (CDB_ATOM_ITERM* iterm : carrier->get_input_terms())
            if (iterm) iterm->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
        CDB_ATOM_OTERM* out = carrier->get_output_term_by_type(DB_COMB_OUT);
        for (CDB_ATOM_ITERM* reader : out ? out->get_fanouts() : std::vector<CDB_ATOM_ITERM*>())
            reader->insert_fanin(mac_out->get_output_term_by_type(DB_DATA_OUT, bit));
    }
    return true;
}

// A leaf of `family` in a pass of the given direction, its threshold 1.0
// (every connection critical), its iteration started (the slices built).
template <class LEAF>
std::unique_ptr<OPEN_LEAF<LEAF> > started_leaf(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters,
                                               bool backwards) {
    std::unique_ptr<OPEN_LEAF<LEAF> > rtm(new OPEN_LEAF<LEAF>(api, parameters));
    int ni = -1, hci = -1;
    rtm->start_pass(1, ni, hci);
    rtm->m_retime_backwards = backwards;
    rtm->set_threshold(1.0);
    rtm->init_iteration();
    return rtm;
}

// Whether any data input bit of `mac` is registered inside the block.
bool any_input_register(const CDB_ATOM_NODE* mac) {
    for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D})
        if (CUT_MAC_UTIL::is_input_port_registered(mac, port) || CUT_MAC_UTIL::is_pipeline_registered(mac, port))
            return true;
    return false;
}

// Operand registers ra, rb (and rc, rd) of `mults` 4 x 4 multipliers (a x b,
// c x d), their products passed (mode 0) or summed (mode 3) by a MAC_OUT
// whose bits the fabric registers z0..z7 latch: with unit delays the path
// through both blocks takes the whole period.  The carriers q0..q7 only
// bring the registers through the import.
std::string slice_fixture_text() {
    std::string text = ".model slice\n.inputs clk";
    for (const char* operand : {"a", "b", "c", "d"})
        for (int bit = 0; bit < OPERAND_BITS; ++bit) text += std::string(" ") + operand + std::to_string(bit);
    text += "\n.outputs";
    for (int bit = 0; bit < PRODUCT_BITS; ++bit) text += " z" + std::to_string(bit);
    text += "\n";
    for (const char* operand : {"a", "b", "c", "d"})
        for (int bit = 0; bit < OPERAND_BITS; ++bit)
            text += std::string(".latch ") + operand + std::to_string(bit) + " r" + operand + std::to_string(bit) +
                    " re clk 0\n";
    for (int bit = 0; bit < PRODUCT_BITS; ++bit) {
        const std::string i = std::to_string(bit % OPERAND_BITS);
        text += ".names ra" + i + " rb" + i + " rc" + i + " rd" + i + " q" + std::to_string(bit) + "\n" +
                (bit < OPERAND_BITS ? "1111 1\n" : "0000 1\n");
    }
    for (int bit = 0; bit < PRODUCT_BITS; ++bit)
        text += ".latch q" + std::to_string(bit) + " z" + std::to_string(bit) + " re clk 0\n";
    return text + ".end\n";
}

struct MULT_SLICE_SCENE : MACF_BASE_SCENE {
    MULT_SLICE_SCENE(int family, int num_mults) : f(family, slice_fixture_text().c_str(), 2000) {
        if (!f.ok()) return;
        clock = f.pin("clk");
        CDB_ATOM_NODE* like = f.cell("q0");
        if (!clock || !like) return;
        const char* operands[2][2] = {{"ra", "rb"}, {"rc", "rd"}};
        for (int m = 0; m < num_mults; ++m) {
            CDB_ATOM_NODE* mult =
                add_slice_block(f, "CDB_ATOM_MAC_MULT", "mult" + std::to_string(m), 2, OPERAND_BITS, 3, like);
            for (int bit = 0; bit < OPERAND_BITS; ++bit)
                for (int p = 0; p < 2; ++p) {
                    CDB_ATOM_NODE* reg = fabric_register(operands[m][p] + std::to_string(bit));
                    if (!reg || !feed_bit(mult, DB_INPUT_PORT_TYPE(DB_DATA_A + p), bit,
                                          reg->get_output_term_by_type(DB_REG_OUT)))
                        return;
                    operand_registers.push_back(reg);
                }
            mults.push_back(mult);
        }
        mac_out = add_slice_block(f, "CDB_ATOM_MAC_OUT", "mout", num_mults, PRODUCT_BITS, num_mults == 1 ? 0 : 3,
                                  like);
        for (int m = 0; m < num_mults; ++m)
            for (int bit = 0; bit < PRODUCT_BITS; ++bit)
                feed_bit(mac_out, DB_INPUT_PORT_TYPE(DB_DATA_A + m), bit,
                         mults[m]->get_output_term_by_type(DB_DATA_OUT, bit));
        if (!hand_carriers_to(f, "q", mac_out)) return;
        for (int bit = 0; bit < PRODUCT_BITS; ++bit) {
            CDB_ATOM_OTERM* out = mac_out->get_output_term_by_type(DB_DATA_OUT, bit);
            CDB_ATOM_NODE* reader = out->has_fanout() ? out->get_first_fanout()->get_my_node() : nullptr;
            if (!reader || !reader->is_ff()) return;
            after.push_back(reader);
        }
        time_mac_blocks();
        f.analyse();
    }
    bool ok() const { return f.ok() && after.size() == size_t(PRODUCT_BITS); }
    // The register atom whose output is named `name`.
    CDB_ATOM_NODE* fabric_register(const std::string& name) const {
        for (CDB_ATOM_NODE* node : *f.netlist())
            if (node->is_ff() && (leaf_of(node) == name || leaf_of(node) == name + "~reg")) return node;
        return nullptr;
    }

    // Every data input of every multiplier is read through a fabric
    // register, and no MAC data output feeds one any more.
    void expect_pushed_back() const {
        for (CDB_ATOM_NODE* mult : mults) {
            SCOPED_TRACE(leaf_of(mult));
            EXPECT_FALSE(CUT_MAC_UTIL::is_output_port_registered(mult, DB_DATA_OUT));
            EXPECT_FALSE(any_input_register(mult));
            for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B})
                for (int bit = 0; bit < OPERAND_BITS; ++bit) {
                    const CDB_ATOM_ITERM* iterm = mult->get_input_term_by_type(port, bit);
                    const CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
                    const CDB_ATOM_NODE* node = source ? source->get_my_node() : nullptr;
                    EXPECT_TRUE(node && node->is_ff() &&
                                std::find(operand_registers.begin(), operand_registers.end(), node) ==
                                    operand_registers.end())
                        << port << "_" << bit;
                }
        }
        EXPECT_FALSE(CUT_MAC_UTIL::is_output_port_registered(mac_out, DB_DATA_OUT));
        for (int bit = 0; bit < PRODUCT_BITS; ++bit) {
            const CDB_ATOM_OTERM* out = mac_out->get_output_term_by_type(DB_DATA_OUT, bit);
            for (const CDB_ATOM_ITERM* reader : out->get_fanouts()) {
                // A bypassed register keeps its input until the sweep removes it.
                const CDB_ATOM_OTERM* bypassed =
                    reader->get_my_node()->is_ff() ? reader->get_my_node()->get_output_term_by_type(DB_REG_OUT) : nullptr;
                EXPECT_TRUE(!bypassed || !bypassed->has_fanout()) << "bit " << bit;
            }
        }
    }

    FAMILY_FIXTURE f;
    CDB_ATOM_OTERM* clock = nullptr;
    std::vector<CDB_ATOM_NODE*> mults;
    CDB_ATOM_NODE* mac_out = nullptr;
    std::vector<CDB_ATOM_NODE*> operand_registers;
    std::vector<CDB_ATOM_NODE*> after;
    RUVE_ALGORITHM_PARAMETERS parameters;
};

// The family-12 slice with its MAC_OUT's only clock index taken by the
// fixture's clock with the enable a3: a register without enable finds no
// index there.
struct EXHAUSTED_SCENE : MULT_SLICE_SCENE {
    EXHAUSTED_SCENE() : MULT_SLICE_SCENE(12, 1) {
        if (!MULT_SLICE_SCENE::ok()) return;
        mac_out->add_input_term(DB_CLOCK, 0)->insert_fanin(clock);
        mac_out->add_input_term(DB_CLOCK_ENABLE, 0)->insert_fanin(f.pin("a3"));
        f.analyse();
        spent = true;
    }
    bool ok() const { return MULT_SLICE_SCENE::ok() && spent; }
    bool spent = false;
};

// Family 51: the multiplier's DB_DATA_A is registered inside the block and
// reads la0..la2 (a XOR e) and VCC at bit 3; DB_DATA_B reads the cells
// gb0..gb2 (b AND e, each holding its register rb) and at bit 3 the
// register k1 of the wire LUT ke, retied to VCC after the import (a
// constant-1 register of the slice).  A mode-0 MAC_OUT passes the product to
// the output pins through the carriers p0..p7.
const char* const KSM_SLICE_FIXTURE = R"(.model ksmslice
.inputs clk a0 a1 a2 b0 b1 b2 e
.outputs p0 p1 p2 p3 p4 p5 p6 p7
.names a0 e la0
10 1
01 1
.names a1 e la1
10 1
01 1
.names a2 e la2
10 1
01 1
.names b0 e gb0
11 1
.names b1 e gb1
11 1
.names b2 e gb2
11 1
.latch gb0 rb0 re clk 0
.latch gb1 rb1 re clk 0
.latch gb2 rb2 re clk 0
.names e ke
1 1
.latch ke k1 re clk 0
.names la0 la1 la2 rb0 p0
1111 1
.names la0 la1 la2 rb1 p1
1111 1
.names la0 la1 la2 rb2 p2
1111 1
.names la0 la1 la2 k1 p3
1111 1
.names la0 la1 la2 rb0 p4
0000 1
.names la0 la1 la2 rb1 p5
0000 1
.names la0 la1 la2 rb2 p6
0000 1
.names la0 la1 la2 k1 p7
0000 1
.end
)";

struct KSM_SLICE_SCENE : MACF_BASE_SCENE {
    KSM_SLICE_SCENE() : f(51, KSM_SLICE_FIXTURE, 2000) {
        if (!f.ok()) return;
        clock = f.pin("clk");
        CDB_ATOM_NODE* like = f.cell("p0");
        constant = register_cell("k1");
        if (!clock || !like || !constant) return;
        CDB_ATOM_ITERM* constant_in = constant->get_input_term_by_type(DB_DATA_A, 0);
        if (!constant_in) return;
        constant_in->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
        constant_in->set_vcc();
        mult = add_slice_block(f, "CDB_ATOM_MAC_MULT", "mult", 2, OPERAND_BITS, 0, like);
        mac_out = add_slice_block(f, "CDB_ATOM_MAC_OUT", "mout", 1, PRODUCT_BITS, 0, like);
        // Clock index 0 of both blocks: the fixture's clock as its registers
        // read it (through the clock buffer), and an enable tied to VCC.
        const CDB_ATOM_ITERM* fabric_clock = constant->get_input_term_by_type(DB_CLOCK, 0);
        if (!fabric_clock || !fabric_clock->get_source()) return;
        for (CDB_ATOM_NODE* mac : {mult, mac_out}) {
            CDB_ATOM_ITERM* bank_clock = mac->add_input_term(DB_CLOCK, 0);
            bank_clock->insert_fanin(fabric_clock->get_source());
            bank_clock->set_global_type(fabric_clock->get_global_type());
            mac->add_input_term(DB_CLOCK_ENABLE, 0)->set_vcc();
        }
        for (int bit = 0; bit < PRODUCT_BITS; ++bit)
            feed_bit(mac_out, DB_DATA_A, bit, mult->get_output_term_by_type(DB_DATA_OUT, bit));
        if (!hand_carriers_to(f, "p", mac_out)) return;
        for (int bit = 0; bit < 3; ++bit) {
            CDB_ATOM_NODE* la = f.cell("la" + std::to_string(bit));
            CDB_ATOM_NODE* rb = register_cell("rb" + std::to_string(bit));
            if (!la || !rb) return;
            feed_bit(mult, DB_DATA_A, bit, la->get_output_term_by_type(DB_COMB_OUT));
            feed_bit(mult, DB_DATA_B, bit, rb->get_output_term_by_type(DB_REG_OUT));
        }
        mult->get_input_term_by_type(DB_DATA_A, 3)->set_vcc();
        feed_bit(mult, DB_DATA_B, 3, constant->get_output_term_by_type(DB_REG_OUT));
        CUT_MAC_UTIL::set_input_port_clock(mult, DB_DATA_A, 0);
        // The packed register is observable at its own outputs.
        const DB_OUTPUT_PORT_TYPE shown = CUT_MAC_UTIL::get_observable_port_type(DB_DATA_A, false, false);
        for (int bit = 0; bit < OPERAND_BITS; ++bit)
            mult->add_output_term(shown, static_cast<unsigned short>(bit),
                                  hdb_get_current_name_mgr()->get_or_create_name("mult|a_reg" + std::to_string(bit)));
        f.analyse();
        built = true;
    }
    bool ok() const { return f.ok() && built; }
    // The logic cell holding the register whose output is named `name`.
    CDB_ATOM_NODE* register_cell(const std::string& name) const {
        for (CDB_ATOM_NODE* node : *f.netlist()) {
            CDB_ATOM_OTERM* out = node->is_ksm_lcell() ? node->get_output_term_by_type(DB_REG_OUT) : nullptr;
            if (out && out->get_instance_name() && out->get_instance_name()->get_leaf() == name) return node;
        }
        return nullptr;
    }

    FAMILY_FIXTURE f;
    CDB_ATOM_OTERM* clock = nullptr;
    CDB_ATOM_NODE* constant = nullptr;
    CDB_ATOM_NODE* mult = nullptr;
    CDB_ATOM_NODE* mac_out = nullptr;
    RUVE_ALGORITHM_PARAMETERS parameters;
    bool built = false;
};

// Programmable inversions live beside the netlist by atom id: set for a
// test, cleared when it ends.
struct SCOPED_PROG_INVERT {
    SCOPED_PROG_INVERT(CDB_ATOM_NODE* mac, int bit) : mac(mac), bit(bit) {
        CUT_MAC_UTIL::set_output_prog_invert(mac, DB_DATA_OUT, bit, true);
    }
    ~SCOPED_PROG_INVERT() { CUT_MAC_UTIL::set_output_prog_invert(mac, DB_DATA_OUT, bit, false); }
    CDB_ATOM_NODE* mac;
    int bit;
};

// A copy of `netlist` to simulate against (a failure when the simulator
// refuses it).
std::unique_ptr<CDB_ATOM_NETLIST> simulated_reference(const CDB_ATOM_NETLIST& netlist) {
    const std::string why = not_simulated(netlist);
    EXPECT_TRUE(why.empty()) << why;
    return copy_of(netlist);
}

// Family 12: the single multiplier's fabric input registers move into the
// MAC_OUT's output register, never into the multiplier's own output.  The
// driver runs with MAC back pushes off, so that its forward pass meets the
// multiplier on the critical path (its backward pass would otherwise take
// the registers after the MAC_OUT back first).
TEST(RuveRetimingMacFixtures, Family12InputRegistersMoveIntoTheMacOutOutput) {
    for (bool through_work : {false, true}) {
        SCOPED_TRACE(through_work ? "through work" : "directly");
        CFG_SCOPED_OVERRIDE no_back_pushes("fsyn_disable_mac_retiming_back_pushes", through_work ? "on" : "off");
        MULT_SLICE_SCENE s(12, 1);
        ASSERT_TRUE(s.ok());
        std::unique_ptr<CDB_ATOM_NETLIST> reference = simulated_reference(*s.f.netlist());
        CDB_ATOM_NODE* mult = s.mults.front();
        TRACE_CAPTURE trace;
        if (through_work) {
            std::unique_ptr<RUVE_RETIMING> rtm(make_retiming_leaf(12, s.f.placed->api, &s.parameters));
            rtm->work();
        } else {
            auto rtm = started_leaf<RUVE_RETIMING_SZR_STYLE>(s.f.placed->api, &s.parameters, false);
            EXPECT_TRUE(rtm->forward_push_across_mac(mult));
        }
        // The driver may go back to its saved netlist when the move does not
        // pay off; the move it tried is the same.
        EXPECT_TRUE(traced(trace, "MAC: adding output registers to {mout}"));
        EXPECT_FALSE(traced(trace, "MAC: adding output registers to {mult0}"));
        // (A driver that gives the move back restores the netlist from its
        // saved state, whose atoms are new: `mult` is read directly only.)
        if (!through_work) {
            EXPECT_FALSE(CUT_MAC_UTIL::is_output_port_registered(mult, DB_DATA_OUT));
            EXPECT_TRUE(CUT_MAC_UTIL::is_output_port_registered(s.mac_out, DB_DATA_OUT));
            EXPECT_FALSE(any_input_register(mult));
            for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B})
                for (int bit = 0; bit < OPERAND_BITS; ++bit) {
                    const CDB_ATOM_OTERM* source = mult->get_input_term_by_type(port, bit)->get_source();
                    EXPECT_TRUE(source && source->get_my_node()->is_pin()) << port << "_" << bit;
                }
        }
        expect_equivalent(*reference, *s.f.netlist(), through_work ? "after work" : "after the forward push");
        s.expect_no_internal_errors();
    }
}

// Family 38 moves registers across a MAC only backward, onto every
// multiplier of the slice; a MAC_OUT holding its output register is not
// retimeable there.
TEST(RuveRetimingMacFixtures, Family38PushesBackToEveryMultiplier) {
    for (bool through_work : {false, true}) {
        SCOPED_TRACE(through_work ? "through work" : "directly");
        MULT_SLICE_SCENE s(38, 2);
        ASSERT_TRUE(s.ok());
        std::unique_ptr<CDB_ATOM_NETLIST> reference = simulated_reference(*s.f.netlist());
        TRACE_CAPTURE trace;
        if (through_work) {
            std::unique_ptr<RUVE_RETIMING> rtm(make_retiming_leaf(38, s.f.placed->api, &s.parameters));
            EXPECT_TRUE(rtm->is_mac_retiming_enabled());
            EXPECT_FALSE(rtm->are_mac_fwd_pushes_enabled());
            rtm->work();
        } else {
            auto rtm = started_leaf<RUVE_RETIMING_BLV_STYLE>(s.f.placed->api, &s.parameters, true);
            EXPECT_TRUE(rtm->pushback_mac_output_register(s.mac_out));
        }
        for (const char* atom : {"mult0", "mult1", "mout"})
            EXPECT_FALSE(traced(trace, std::string("forward_push (): curr_node ") + atom)) << atom;
        // The driver may go back to its saved netlist when the move does not
        // pay off; the move it made is the same.
        if (through_work)
            EXPECT_TRUE(traced(trace, "MAC: performed pushback!!!"));
        else
            s.expect_pushed_back();
        expect_equivalent(*reference, *s.f.netlist(), through_work ? "after work" : "after the push back");
        s.expect_no_internal_errors();
    }

    // The MAC_OUT's own output register makes it unretimeable: nothing moves.
    MULT_SLICE_SCENE s(38, 2);
    ASSERT_TRUE(s.ok());
    s.mac_out->add_input_term(DB_CLOCK, 0)->insert_fanin(s.clock);
    CUT_MAC_UTIL::set_output_port_clock(s.mac_out, DB_DATA_OUT, 0);
    s.f.analyse();
    const std::string before = saved_text(*s.f.netlist());
    TRACE_CAPTURE trace;
    auto rtm = started_leaf<RUVE_RETIMING_BLV_STYLE>(s.f.placed->api, &s.parameters, true);
    EXPECT_FALSE(rtm->is_retimeable_mac_out(s.mac_out));
    EXPECT_FALSE(rtm->pushback_mac_output_register(s.mac_out));
    EXPECT_FALSE(traced(trace, "MAC_OUT: {mout} looks OK to RETIME!"));
    EXPECT_EQ(saved_text(*s.f.netlist()), before);
    s.expect_no_internal_errors();
}

// Family 51 through the kesmin MAC branches: a MAC_OUT register released
// behind an inverted output bit (clear_low false) keeps the behaviour; a
// backward push across la0 takes the multiplier's packed DB_DATA_A register
// and the commit unpacks the other bits in front of DB_DATA_A (the VCC bit
// onto the slice's constant-1 register k1).
TEST(RuveRetimingMacFixtures, Family51MacMovesThroughItsBranches) {
    for (bool through_work : {false, true}) {
        SCOPED_TRACE(through_work ? "inverted bit, through work" : "inverted bit, directly");
        KSM_SLICE_SCENE s;
        ASSERT_TRUE(s.ok());
        CUT_MAC_UTIL::set_input_port_clock(s.mult, DB_DATA_A, CUT_MAC_NO_CLOCK);
        CUT_MAC_UTIL::set_output_port_clock(s.mac_out, DB_DATA_OUT, 0);
        SCOPED_PROG_INVERT invert(s.mac_out, 2);
        s.f.analyse();
        std::unique_ptr<CDB_ATOM_NETLIST> reference = simulated_reference(*s.f.netlist());
        if (through_work) {
            // The outputs feed pins only, so the driver finds nothing critical
            // to move; whatever it does must keep the behaviour.
            std::unique_ptr<RUVE_RETIMING> rtm(make_retiming_leaf(51, s.f.placed->api, &s.parameters));
            rtm->work();
        } else {
            auto rtm = started_leaf<RUVE_RETIMING_KSM>(s.f.placed->api, &s.parameters, false);
            EXPECT_TRUE(rtm->pushforward_mac_output_register(s.mac_out));
            rtm->fini_iteration();
            EXPECT_FALSE(CUT_MAC_UTIL::is_output_port_registered(s.mac_out, DB_DATA_OUT));
            // Every output bit is read by a new register cell.
            for (int bit = 0; bit < PRODUCT_BITS; ++bit) {
                const CDB_ATOM_OTERM* out = s.mac_out->get_output_term_by_type(DB_DATA_OUT, bit);
                ASSERT_TRUE(out->has_fanout()) << bit;
                const CDB_ATOM_NODE* reg = out->get_first_fanout()->get_my_node();
                ASSERT_TRUE(reg->is_ksm_lcell()) << bit;
                const CDB_ATOM_OTERM* reg_out = reg->get_output_term_by_type(DB_REG_OUT);
                EXPECT_TRUE(reg_out && reg_out->has_fanout()) << bit;
            }
        }
        expect_equivalent(*reference, *s.f.netlist(), through_work ? "after work" : "after the push forward");
        s.expect_no_internal_errors();
    }

    for (bool through_work : {false, true}) {
        SCOPED_TRACE(through_work ? "packed input register, through work" : "packed input register, directly");
        KSM_SLICE_SCENE s;
        ASSERT_TRUE(s.ok());
        std::unique_ptr<CDB_ATOM_NETLIST> reference = simulated_reference(*s.f.netlist());
        TRACE_CAPTURE trace;
        if (through_work) {
            std::unique_ptr<RUVE_RETIMING> rtm(make_retiming_leaf(51, s.f.placed->api, &s.parameters));
            rtm->work();
        } else {
            auto rtm = started_leaf<RUVE_RETIMING_KSM>(s.f.placed->api, &s.parameters, true);
            EXPECT_TRUE(rtm->backward_push(s.f.cell("la0"), false));
            ASSERT_EQ(rtm->m_mac_input_unpacks.size(), 1u);
            EXPECT_EQ(rtm->m_mac_input_unpacks.begin()->port, DB_DATA_A);
            rtm->fini_iteration();
            EXPECT_TRUE(traced(trace, "MAC_KSM: backward_push_get_reg is actually returning a register {mult|a_reg0}"));
            EXPECT_FALSE(CUT_MAC_UTIL::is_input_port_registered(s.mult, DB_DATA_A));
            // la0 now reads registers; bits 1 and 2 read registers planned
            // in front of DB_DATA_A; the VCC bit reads the constant-1
            // register k1 of the slice.
            CDB_ATOM_NODE* la0 = s.f.cell("la0");
            EXPECT_EQ(s.mult->get_input_term_by_type(DB_DATA_A, 0)->get_source(),
                      la0->get_output_term_by_type(DB_COMB_OUT));
            for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B}) {
                const CDB_ATOM_OTERM* source = la0->get_input_term_by_type(port, 0)->get_source();
                EXPECT_TRUE(source && source->is_used_as(DB_REG_OUT)) << port;
            }
            for (int bit = 1; bit < 3; ++bit) {
                const CDB_ATOM_OTERM* source = s.mult->get_input_term_by_type(DB_DATA_A, bit)->get_source();
                EXPECT_TRUE(source && source->is_used_as(DB_REG_OUT)) << "bit " << bit;
            }
            EXPECT_EQ(s.mult->get_input_term_by_type(DB_DATA_A, 3)->get_source(),
                      s.constant->get_output_term_by_type(DB_REG_OUT));
        }
        expect_equivalent(*reference, *s.f.netlist(), through_work ? "after work" : "after the backward push");
        s.expect_no_internal_errors();
    }
}

// Family 12: a forward move whose MAC_OUT has no clock index left for the
// moved register is refused before any edit: the saved netlist stays
// byte-identical, and the trace names the atom.
TEST(RuveRetimingMacFixtures, Family12BankExhaustionLeavesTheNetlistAsItWas) {
    for (bool through_work : {false, true}) {
        SCOPED_TRACE(through_work ? "through work" : "directly");
        CFG_SCOPED_OVERRIDE no_back_pushes("fsyn_disable_mac_retiming_back_pushes", through_work ? "on" : "off");
        EXHAUSTED_SCENE s;
        ASSERT_TRUE(s.ok());
        const std::string before = saved_text(*s.f.netlist());
        TRACE_CAPTURE trace;
        if (through_work) {
            std::unique_ptr<RUVE_RETIMING> rtm(make_retiming_leaf(12, s.f.placed->api, &s.parameters));
            rtm->work();
        } else {
            auto rtm = started_leaf<RUVE_RETIMING_SZR_STYLE>(s.f.placed->api, &s.parameters, false);
            EXPECT_FALSE(rtm->forward_push_across_mac(s.mults.front()));
        }
        EXPECT_TRUE(traced(trace, "MAC: no free clock or clear index on {mout} for the pushed register"));
        EXPECT_EQ(saved_text(*s.f.netlist()), before);
        s.expect_no_internal_errors();
    }
}

// Family 43 keeps MAC retiming off, so its MAC blocks stay as they are.
TEST(RuveRetimingMacFixtures, Family43MacRetimingStaysOff) {
    MACF_BASE_SCENE scene;
    RUVE_HOST_COMPILE compile(43, nullptr);
    ruve_timing_test::ENGINE engine(&compile);
    engine.flow(LATE_FSYN_FLOW, false);
    engine.flow(FIT_EARLY_FSYN_FLOW, true);
    TRACE_CAPTURE trace;
    RUVE_ALGORITHM_PARAMETERS parameters;
    std::unique_ptr<RUVE_RETIMING> rtm(make_retiming_leaf(43, engine.api, &parameters));
    EXPECT_FALSE(rtm->is_mac_retiming_enabled());
    EXPECT_TRUE(traced(trace, "PV MAC RETIMING support to be added!"));
}

}  // namespace
