// Register retiming of RAM output registers: RAM atoms grouped by logical
// RAM into slices, the output registers taken out of a RAM and planned as
// fabric registers after its data outputs, and the criticality of a RAM's
// registered outputs.  The RAMs sit in front of a placed family-12 LUT chain
// analysed with unit delays.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_chip_map.h"
#include "suite/cfg/cfg.h"
#include "suite/cut/cut.h"
#include "suite/hdb/hdb.h"
#include "tests/ruve/ruve_retiming_test_support.h"
#include "tests/scoped_temp_cwd.h"

using namespace ruve_test;
using namespace ruve_retiming_test;

namespace {

// The scene sets these flags by number, as {9, 21}, and the checks read them back through the two
// constants. Flag 9 is the one that makes a port count as registered: clearing it alone takes a
// RAM out of its slice, while 21 only accompanies it.
const CDB_RAM_FLAG_ENUM FLAG_REGISTERED = CDB_RAM_FLAG_REGISTERED_OUTPUT;
const CDB_RAM_FLAG_ENUM FLAG_21 = CDB_RAM_FLAG_ENUM(21);

// a, b -> four LUT levels -> register z.  The RAMs take a's place.
const char* const RETIMING_RAM_FIXTURE = R"(.model rams
.inputs clk a b
.outputs z
.names a b l1
10 1
01 1
.names l1 b l2
10 1
01 1
.names l2 a l3
10 1
01 1
.names l3 b l4
10 1
01 1
.latch l4 z re clk 0
.end
)";

// The sorrin-style class with the pass's slack-ratio threshold settable.
class RAM_PROBE : public RUVE_RETIMING_SZR_STYLE {
public:
    RAM_PROBE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : RUVE_RETIMING_SZR_STYLE(api, parameters) {}
    // The criticality test compares strictly against this value, so a threshold equal to a
    // connection's slack ratio leaves that connection uncritical and ratio + 0.01 makes it
    // critical.
    void set_threshold(double threshold) { m_slack_ratio_threshold = threshold; }
};

// What every test here runs in: its own working directory, its messages
// captured, the full trace and RAM retiming on.
struct RETIMING_RAM_SCENE {
    // Members are built in declaration order, so the working directory, the message capture and
    // both overrides are in force before the fixture is placed. A fixture that fails to build
    // leaves `clock` null, which ok() then reports.
    RETIMING_RAM_SCENE() : full("fsyn_debug_msg_full", "on"), ram("fsyn_enable_ram_retiming", "on"), f(RETIMING_RAM_FIXTURE, 3000) {
        if (!f.ok()) return;
        for (CDB_ATOM_NODE* node : *f.netlist())
            if (leaf_of(node) == "clk") clock = node->get_output_term_by_type(DB_PIN_OUT);
    }
    // Must be asserted before add_ram or drive_chain, since those use the clock and the atom l1
    // without checking them.
    bool ok() const { return f.ok() && clock; }
    // A RAM atom of logical RAM `logical` clocked on port 0 by the fixture's
    // clock, with flags 9 and 21 on the ports asked for and both data outputs.
    CDB_ATOM_NODE* add_ram(const std::string& name, const std::string& logical, bool registered_a, bool registered_b) {
        CDB_ATOM_NODE* node = add_atom(f.netlist(), CDB_ATOM_NODE::create_node(12, CDB_ATOM_BASIC_RAM), name,
                                       DB_RAM_DATA_OUT_A);
        auto* ram = static_cast<CDB_ATOM_RAM*>(node);
        // The logical name is the key under which atoms are gathered into slices, so two atoms
        // given the same name end up in one slice.
        ram->set_logical_name(hdb_get_current_name_mgr()->get_or_create_name(logical));
        if (registered_a) CUT_RAM_UTIL::set_ram_mode(node, CDB_RAM_PORT_A, cdb_make_ram_flags({9, 21}));
        if (registered_b) CUT_RAM_UTIL::set_ram_mode(node, CDB_RAM_PORT_B, cdb_make_ram_flags({9, 21}));
        // Port 1's output exists even when that port is unregistered, so a test can load an
        // unregistered output too.
        node->add_output_term(DB_RAM_DATA_OUT_B, 0, hdb_get_current_name_mgr()->get_or_create_name(name + "|b"));
        node->add_input_term(DB_RAM_CLOCK_A)->insert_fanin(clock);
        // Both ports name the same clock input as their physical clock, so the single connection
        // made above clocks either output register. A test that wants port 1 unclocked overwrites
        // its entry with -1.
        ram->set_physical_port_clock(DB_RAM_CLOCK_A, CDB_RAM_PORT_A);
        ram->set_physical_port_clock(DB_RAM_CLOCK_A, CDB_RAM_PORT_B);
        // Placed where the first LUT is.
        CDB_ATOM_NODE* l1 = f.atom("l1");
        // The RAM borrows l1's placement, both its chip entry and, where the chip map knows one,
        // its location. The RAM is created after the fixture was placed and has no position of its
        // own.
        node->set_chip_db_entry(l1->get_chip_db_entry());
        RUVE_CHIP_MAP* chip_map = f.placed->api->get_fsyn_chip_map();
        RUVE_LOC loc;
        if (chip_map && chip_map->get_node_location(l1->get_id(), &loc)) chip_map->set_node_location(node->get_id(), loc);
        return node;
    }
    // Output `type` of `ram` takes the place of input `pin` (a or b) at the
    // first LUT.
    void drive_chain(CDB_ATOM_NODE* ram, DB_OUTPUT_PORT_TYPE type, const std::string& pin = "a") {
        CDB_ATOM_NODE* l1 = f.atom("l1");
        for (CDB_ATOM_ITERM* iterm : l1->get_input_terms()) {
            // The match is on the name of the current driver, so each pin can be taken over only
            // once: after a RAM replaces a, l1 no longer reads a. Two RAMs in one scene therefore
            // take a and b.
            if (!iterm || !iterm->get_source() || leaf_of(iterm->get_source()->get_my_node()) != pin) continue;
            iterm->insert_fanin(ram->get_output_term_by_type(type, 0));
            return;
        }
        // A missing pin is a non-fatal failure, because a helper cannot end the calling test. The
        // test goes on with the RAM output undriven into the chain.
        ADD_FAILURE() << "l1 does not read " << pin;
    }
    // A retiming object in a forward pass.
    std::unique_ptr<RAM_PROBE> probe() {
        // The object is handed pointers to the scene's API and parameters, so it has to be
        // destroyed before the scene. Declaring it after the scene in a test gives that order.
        std::unique_ptr<RAM_PROBE> rtm(new RAM_PROBE(f.placed->api, &parameters));
        int ni = -1, hci = -1;
        rtm->start_pass(1, ni, hci);
        // Set after start_pass so that the direction is forward whatever the pass setup chose;
        // unpacking a RAM is refused in a backward pass.
        rtm->m_retime_backwards = false;
        return rtm;
    }

    // Declaration order matters here: destruction runs in reverse, so the fixture goes away while
    // the overrides, the capture and the working directory are still in place.
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    CFG_SCOPED_OVERRIDE full;
    CFG_SCOPED_OVERRIDE ram;
    PLACED_FIXTURE f;
    // Points into the fixture's netlist and is not owned; null until the constructor has found the
    // clk input.
    CDB_ATOM_OTERM* clock = nullptr;
    RUVE_ALGORITHM_PARAMETERS parameters;
};

bool ram_has_flag(const CDB_ATOM_NODE* ram, CDB_RAM_PORT_ENUM port, CDB_RAM_FLAG_ENUM flag) {
    return CUT_RAM_UTIL::ram_mode_is(ram, port, flag);
}

// Keeps the order of the nodes, so comparing the result checks a slice's order as well as its
// membership.
std::vector<int> ids_of(const std::vector<CDB_ATOM_NODE*>& nodes) {
    std::vector<int> ids;
    for (const CDB_ATOM_NODE* node : nodes) ids.push_back(node->get_id());
    return ids;
}

// ---- Slices ----

TEST(RuveRetimingRam, SlicesGroupRegisteredRamsByLogicalName) {
    RETIMING_RAM_SCENE s;
    ASSERT_TRUE(s.ok());
    // The two mem|a atoms are created with a mem|b atom between them, so the second has to find
    // its slice in the map rather than simply extend the latest one.
    CDB_ATOM_NODE* a1 = s.add_ram("ram_a1", "mem|a", true, false);
    CDB_ATOM_NODE* b1 = s.add_ram("ram_b1", "mem|b", true, true);
    CDB_ATOM_NODE* a2 = s.add_ram("ram_a2", "mem|a", true, false);
    // Registered on port 1 only: the RAM's output counts as unregistered.
    CDB_ATOM_NODE* c1 = s.add_ram("ram_c1", "mem|c", false, true);
    std::unique_ptr<RAM_PROBE> rtm = s.probe();
    TRACE_CAPTURE trace;
    rtm->setup_ram_slices();

    ASSERT_EQ(rtm->m_ram_slices.size(), 2u);
    const RUVE_RAM_SLICE* slice_a = rtm->m_ram_slices.at("mem|a").get();
    const RUVE_RAM_SLICE* slice_b = rtm->m_ram_slices.at("mem|b").get();
    ASSERT_TRUE(slice_a && slice_b);
    EXPECT_EQ(slice_a->name, "mem|a");
    // The slice lists its atoms in the order they were added to the netlist.
    EXPECT_EQ(ids_of(slice_a->nodes), (std::vector<int>{a1->get_id(), a2->get_id()}));
    EXPECT_EQ(ids_of(slice_b->nodes), std::vector<int>{b1->get_id()});
    EXPECT_FALSE(slice_a->unpacked);
    EXPECT_EQ(rtm->m_ram_slices.count("mem|c"), 0u);

    EXPECT_TRUE(traced(trace, "-GENERATING RAM SLICE RETIMING INFO-"));
    EXPECT_TRUE(traced(trace, "NODE <" + std::to_string(c1->get_id()) + "> is a RAM (mem|c)"));
    EXPECT_TRUE(traced(trace, "   The output is NOT registered. -> Nothing to do"));
    EXPECT_TRUE(traced(trace, "   The output is registered. -> Adding to ram_slices MAP"));
    EXPECT_TRUE(traced(trace, "   Creating new slice"));
    EXPECT_TRUE(traced(trace, "   Adding to existing slice"));
    EXPECT_TRUE(traced(trace, "RAM Slices Found: 2"));

    // The next iteration's map is built anew: an unpacked mark does not
    // survive, and a RAM that lost its register leaves its slice.
    rtm->m_ram_slices.at("mem|a")->unpacked = true;
    // Only flag 9 is cleared and 21 stays set, which shows that 21 alone does not keep a RAM in
    // its slice. mem|a still has a1, so the number of slices remains two.
    CUT_RAM_UTIL::clear_ram_mode(a2, CDB_RAM_PORT_A, cdb_make_ram_flags({9}));
    rtm->setup_ram_slices();
    ASSERT_EQ(rtm->m_ram_slices.size(), 2u);
    EXPECT_FALSE(rtm->m_ram_slices.at("mem|a")->unpacked);
    EXPECT_EQ(ids_of(rtm->m_ram_slices.at("mem|a")->nodes), std::vector<int>{a1->get_id()});
    // Checked before the null call below, because the capture accumulates and that call is
    // expected to add a message.
    EXPECT_TRUE(s.capture.internal_errors().empty());

    // A null node is reported as an internal error whose text is the failed condition, here
    // "node", and the call returns without a crash.
    rtm->add_ram_node_to_slice_map(nullptr);
    EXPECT_EQ(error_texts(s.capture), std::vector<std::string>{"node"});
}

// ---- Unpacking one RAM ----

struct UNPACK_CASE {
    const char* what;
    bool registered_a, registered_b;  // flags 9 and 21 set on the port
    bool fanout_a, fanout_b;          // the data output drives the chain / a LUT
    bool clock_b;                     // port 1 has a physical clock
    // What the unpack call returns. It is true whenever the output registers were removed, even if
    // no fabric register had to be planned because nothing reads the outputs.
    bool result;
    bool planned_a, planned_b;
    bool cleared_a, cleared_b;        // flags 9 and 21 gone from the port
    const char* error;                // the internal error, "" for none
};

TEST(RuveRetimingRam, UnpackPlansRegistersOnlyForRegisteredPortsWithFanout) {
    // The rows without a clock on port 1 show that the work is all or nothing. With fanout on port
    // 1 a register would need the missing clock, so the call fails and port 0 also keeps its flags
    // and gets no plan. Without that fanout no clock is needed: port 0 is planned and both ports
    // lose their flags.
    const UNPACK_CASE cases[] = {
        {"both ports", true, true, true, true, true, true, true, true, true, true, ""},
        {"port 1 unregistered", true, false, true, true, true, true, true, false, true, false, ""},
        {"no fanout", true, true, false, false, true, true, false, false, true, true, ""},
        {"port 1 without clock", true, true, true, true, false, false, false, false, false, false,
         "clock_type != DB_MAX_INPUT_PORT_TYPE"},
        {"port 1 without clock nor fanout", true, true, true, false, false, true, true, false, true, true, ""},
    };
    for (const UNPACK_CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a new scene, since unpacking changes the RAM's flags and the error capture
        // must start empty.
        RETIMING_RAM_SCENE s;
        ASSERT_TRUE(s.ok());
        CDB_ATOM_NODE* ram = s.add_ram("ram", "mem", c.registered_a, c.registered_b);
        if (!c.clock_b) static_cast<CDB_ATOM_RAM*>(ram)->set_physical_port_clock(-1, CDB_RAM_PORT_B);
        // Output A replaces a and output B replaces b, so both can feed l1 in the same case
        // without displacing each other.
        if (c.fanout_a) s.drive_chain(ram, DB_RAM_DATA_OUT_A);
        if (c.fanout_b) s.drive_chain(ram, DB_RAM_DATA_OUT_B, "b");
        std::unique_ptr<RAM_PROBE> rtm = s.probe();
        TRACE_CAPTURE trace;
        // Opens a move before the unpack; the registers planned by it are then found in
        // m_oterm_regs, keyed by the output they follow.
        rtm->init_retiming_move();
        EXPECT_EQ(rtm->unpack_register_from_single_ram_node(ram), c.result);

        CDB_ATOM_OTERM* out_a = ram->get_output_term_by_type(DB_RAM_DATA_OUT_A, 0);
        CDB_ATOM_OTERM* out_b = ram->get_output_term_by_type(DB_RAM_DATA_OUT_B, 0);
        EXPECT_EQ(rtm->m_oterm_regs.count(out_a), c.planned_a ? 1u : 0u);
        EXPECT_EQ(rtm->m_oterm_regs.count(out_b), c.planned_b ? 1u : 0u);
        // The total catches a register planned for some output other than these two, which the
        // counts above would miss.
        EXPECT_EQ(rtm->m_oterm_regs.size(), (c.planned_a ? 1u : 0u) + (c.planned_b ? 1u : 0u));
        // A flag is expected to remain only if it was set and not cleared. For "port 1
        // unregistered", registered_b is false, so b_left is false although cleared_b is false
        // too.
        const bool a_left = c.registered_a && !c.cleared_a;
        const bool b_left = c.registered_b && !c.cleared_b;
        EXPECT_EQ(ram_has_flag(ram, CDB_RAM_PORT_A, FLAG_REGISTERED), a_left);
        EXPECT_EQ(ram_has_flag(ram, CDB_RAM_PORT_A, FLAG_21), a_left);
        EXPECT_EQ(ram_has_flag(ram, CDB_RAM_PORT_B, FLAG_REGISTERED), b_left);
        EXPECT_EQ(ram_has_flag(ram, CDB_RAM_PORT_B, FLAG_21), b_left);
        EXPECT_EQ(error_texts(s.capture), *c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
        // The trace line is expected in the failing case as well, so it is written before the
        // outcome is known.
        EXPECT_TRUE(traced(trace, "   Unpacking NODE -> " + std::to_string(ram->get_id())));
    }
}

// A port-1 flag 21 without its register stays as the user set it.
TEST(RuveRetimingRam, UnregisteredPortKeepsItsOtherFlags) {
    RETIMING_RAM_SCENE s;
    ASSERT_TRUE(s.ok());
    CDB_ATOM_NODE* ram = s.add_ram("ram", "mem", true, false);
    CUT_RAM_UTIL::set_ram_mode(ram, CDB_RAM_PORT_B, cdb_make_ram_flags({21}));
    s.drive_chain(ram, DB_RAM_DATA_OUT_A);
    std::unique_ptr<RAM_PROBE> rtm = s.probe();
    rtm->init_retiming_move();
    EXPECT_TRUE(rtm->unpack_register_from_single_ram_node(ram));
    // Port 0 loses flag 21 together with its register, while port 1 had no register to remove and
    // is left untouched by the same call.
    EXPECT_FALSE(ram_has_flag(ram, CDB_RAM_PORT_A, FLAG_21));
    EXPECT_TRUE(ram_has_flag(ram, CDB_RAM_PORT_B, FLAG_21));
}

// The output register holds every bit of a wider port: each bit that drives
// something gets a planned register, in bit order, all on the port's clock.
TEST(RuveRetimingRam, WidePortPlansARegisterForEveryBitWithFanout) {
    RETIMING_RAM_SCENE s;
    ASSERT_TRUE(s.ok());
    CDB_ATOM_NODE* ram = s.add_ram("ram", "mem", true, false);
    // add_ram already made bit 0, so this adds bits 1 to 3 and the port is four bits wide.
    for (unsigned short bit = 1; bit < 4; ++bit)
        ram->add_output_term(DB_RAM_DATA_OUT_A, bit,
                             hdb_get_current_name_mgr()->get_or_create_name("ram|a" + std::to_string(bit)));
    // Bit 0 replaces a at l1, bit 1 b at l2, bit 3 b at l4; bit 2 drives nothing.
    s.drive_chain(ram, DB_RAM_DATA_OUT_A);
    const struct {
        unsigned short bit;
        const char* cell;
    } readers[] = {{1, "l2"}, {3, "l4"}};
    for (const auto& r : readers) {
        bool moved = false;
        for (CDB_ATOM_ITERM* iterm : s.f.atom(r.cell)->get_input_terms()) {
            // The `moved` test limits the change to one input per cell, so each bit gets exactly
            // one reader.
            if (moved || !iterm || !iterm->get_source() || leaf_of(iterm->get_source()->get_my_node()) != "b") continue;
            iterm->insert_fanin(ram->get_output_term_by_type(DB_RAM_DATA_OUT_A, r.bit));
            moved = true;
        }
        // Without this stop a bit that found no reader would have no fanout, and the list of
        // planned bits below would fail for a misleading reason.
        ASSERT_TRUE(moved) << r.cell;
    }
    std::unique_ptr<RAM_PROBE> rtm = s.probe();
    rtm->init_retiming_move();
    ASSERT_TRUE(rtm->unpack_register_from_single_ram_node(ram));
    std::vector<int> planned_bits;
    for (const auto& entry : rtm->m_oterm_regs) {
        ASSERT_EQ(entry.first->get_my_node(), ram);
        EXPECT_EQ(entry.first->get_port_type(), DB_RAM_DATA_OUT_A);
        // The planned register is entered under the RAM output itself, so the map key and regout
        // are the same terminal.
        EXPECT_EQ(entry.second.regout, entry.first);
        EXPECT_EQ(entry.second.clock.source, s.clock);
        EXPECT_TRUE(entry.second.clear_low);
        planned_bits.push_back(entry.first->get_index());
    }
    // Sorted because the order in which the map yields its entries is not part of what is tested.
    std::sort(planned_bits.begin(), planned_bits.end());
    EXPECT_EQ(planned_bits, (std::vector<int>{0, 1, 3}));
    // The port's flag goes as a whole, although bit 2 has no reader and so gets no fabric register
    // in its place.
    EXPECT_FALSE(ram_has_flag(ram, CDB_RAM_PORT_A, FLAG_REGISTERED));
    EXPECT_EQ(error_texts(s.capture), std::vector<std::string>{});
}

TEST(RuveRetimingRam, PlannedRegisterTakesThePhysicalControls) {
    RETIMING_RAM_SCENE s;
    ASSERT_TRUE(s.ok());
    CDB_ATOM_NODE* ram = s.add_ram("ram", "mem", true, false);
    s.drive_chain(ram, DB_RAM_DATA_OUT_A);
    CDB_ATOM_OTERM* out_a = ram->get_output_term_by_type(DB_RAM_DATA_OUT_A, 0);

    // No clear and no enable: empty signals, clearing low.
    {
        // The block ends this retiming object's life before the cases below build their own, so
        // their plans start empty.
        std::unique_ptr<RAM_PROBE> rtm = s.probe();
        rtm->init_retiming_move();
        ASSERT_TRUE(rtm->unpack_register_from_single_ram_node(ram));
        ASSERT_EQ(rtm->m_oterm_regs.count(out_a), 1u);
        const RETIME_REG& reg = rtm->m_oterm_regs.at(out_a);
        EXPECT_EQ(reg.clock.source, s.clock);
        // A signal is empty when it has no source and is tied to neither GND nor VCC; testing the
        // source alone would not tell an empty signal from a tie.
        EXPECT_FALSE(reg.clear.source || reg.clear.is_gnd || reg.clear.is_vcc);
        EXPECT_FALSE(reg.clock_enable.source || reg.clock_enable.is_gnd || reg.clock_enable.is_vcc);
        EXPECT_FALSE(reg.synch_clear.source || reg.synch_clear.is_gnd || reg.synch_clear.is_vcc);
        EXPECT_TRUE(reg.clear_low);
        EXPECT_EQ(reg.regout, out_a);
        EXPECT_EQ(reg.regout_name, out_a->get_instance_name());
        EXPECT_EQ(reg.region, -1);
    }

    // A driven clear (active high at the RAM) arrives inverted for the
    // active-low DB_CLEAR; the enable arrives as it is.
    struct CONTROL_CASE {
        const char* what;
        bool clear_driven;
        bool clear_inverted;  // the RAM's clear input inverted
        bool clear_gnd;       // else tied to VCC when not driven
    };
    const CONTROL_CASE cases[] = {
        {"driven clear", true, false, false},
        {"inverted clear", true, true, false},
        {"clear tied to GND (never clears)", false, false, true},
        {"clear tied to VCC (always clears)", false, false, false},
    };
    // Input b serves as both the clear and the enable, so the two expected sources are the same
    // terminal and only their inversion differs.
    CDB_ATOM_NODE* b = nullptr;
    for (CDB_ATOM_NODE* node : *s.f.netlist())
        if (leaf_of(node) == "b") b = node;
    ASSERT_NE(b, nullptr);
    CDB_ATOM_OTERM* b_out = b->get_output_term_by_type(DB_PIN_OUT);
    for (const CONTROL_CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one RAM, and the previous unpack cleared these flags. Without setting
        // them again the RAM would count as unregistered and nothing would be planned.
        CUT_RAM_UTIL::set_ram_mode(ram, CDB_RAM_PORT_A, cdb_make_ram_flags({9, 21}));
        auto* node = static_cast<CDB_ATOM_RAM*>(ram);
        // The terms are added on the first case and reused afterwards, so later cases only change
        // how they are connected.
        CDB_ATOM_ITERM* clear = ram->get_input_term_by_type(DB_RAM_CLEAR_A, 0);
        if (!clear) clear = ram->add_input_term(DB_RAM_CLEAR_A);
        CDB_ATOM_ITERM* enable = ram->get_input_term_by_type(DB_RAM_CLOCK_ENABLE, 0);
        if (!enable) enable = ram->add_input_term(DB_RAM_CLOCK_ENABLE);
        enable->insert_fanin(b_out);
        if (c.clear_driven) {
            clear->insert_fanin(b_out);
            clear->set_inverted(c.clear_inverted);
        } else if (c.clear_gnd) {
            clear->set_gnd();
        } else {
            clear->set_vcc();
        }
        // The physical entries tell which input terms control port 0's register. Connecting the
        // terms alone does not name them as that register's clear and enable.
        node->set_physical_port_clear(DB_RAM_CLEAR_A, CDB_RAM_PORT_A);
        node->set_physical_port_enable(DB_RAM_CLOCK_ENABLE, CDB_RAM_PORT_A);
        std::unique_ptr<RAM_PROBE> rtm = s.probe();
        rtm->init_retiming_move();
        ASSERT_TRUE(rtm->unpack_register_from_single_ram_node(ram));
        ASSERT_EQ(rtm->m_oterm_regs.count(out_a), 1u);
        const RETIME_REG& reg = rtm->m_oterm_regs.at(out_a);
        EXPECT_EQ(reg.clock_enable.source, b_out);
        EXPECT_FALSE(reg.clock_enable.inverted);
        if (c.clear_driven) {
            EXPECT_EQ(reg.clear.source, b_out);
            // One inversion is added to whatever the RAM had: a plain clear arrives inverted, and
            // an already inverted one arrives plain because the two inversions cancel.
            EXPECT_EQ(reg.clear.inverted, !c.clear_inverted);
        } else {
            // A raw tie's inversion flag is its value: GND <-> VCC.
            EXPECT_EQ(reg.clear.source, nullptr);
            // The level is swapped so the behaviour stays. GND on the active-high clear never
            // clears, which is VCC on the active-low one, so that case expects is_vcc true, is_gnd
            // false and inverted false.
            EXPECT_EQ(reg.clear.is_vcc, c.clear_gnd);
            EXPECT_EQ(reg.clear.is_gnd, !c.clear_gnd);
            EXPECT_EQ(reg.clear.inverted, reg.clear.is_gnd);
        }
        EXPECT_TRUE(reg.clear_low);
    }
    EXPECT_TRUE(s.capture.internal_errors().empty());
}

struct RAM_REFUSAL_CASE {
    const char* what;
    bool backwards;
    bool enabled;
    const char* error;
};

// Both refusals are checked for three effects: no plan, flags kept, and exactly one internal error
// carrying the condition that failed.
TEST(RuveRetimingRam, UnpackRefusalsChangeNothing) {
    const RAM_REFUSAL_CASE cases[] = {
        {"backward pass", true, true, "!m_retime_backwards"},
        {"RAM retiming off", false, false, "m_ram_retiming_enabled"},
    };
    for (const RAM_REFUSAL_CASE& c : cases) {
        SCOPED_TRACE(c.what);
        RETIMING_RAM_SCENE s;
        ASSERT_TRUE(s.ok());
        CDB_ATOM_NODE* ram = s.add_ram("ram", "mem", true, true);
        s.drive_chain(ram, DB_RAM_DATA_OUT_A);
        std::unique_ptr<RAM_PROBE> rtm = s.probe();
        // Overrides the forward direction that probe() set, so the two rows differ from a working
        // unpack by one setting each.
        rtm->m_retime_backwards = c.backwards;
        rtm->m_ram_retiming_enabled = c.enabled;
        rtm->init_retiming_move();
        EXPECT_FALSE(rtm->unpack_register_from_single_ram_node(ram));
        EXPECT_TRUE(rtm->m_oterm_regs.empty());
        // One flag is sampled on each port, the register flag on port 0 and flag 21 on port 1, to
        // show that neither port was touched.
        EXPECT_TRUE(ram_has_flag(ram, CDB_RAM_PORT_A, FLAG_REGISTERED));
        EXPECT_TRUE(ram_has_flag(ram, CDB_RAM_PORT_B, FLAG_21));
        EXPECT_EQ(error_texts(s.capture), std::vector<std::string>{c.error});
    }

    RETIMING_RAM_SCENE s;
    ASSERT_TRUE(s.ok());
    std::unique_ptr<RAM_PROBE> rtm = s.probe();
    // The remaining calls pass a null node and then a LUT to both entry points; each must return
    // false.
    EXPECT_FALSE(rtm->unpack_register_from_single_ram_node(nullptr));
    EXPECT_FALSE(rtm->unpack_register_from_single_ram_node(s.f.atom("l1")));
    EXPECT_FALSE(rtm->is_ram_output_critical(nullptr));
    EXPECT_FALSE(rtm->is_ram_output_critical(s.f.atom("l1")));
    // The messages are compared in call order, so each call must report one failed condition and
    // stop there: the null call does not go on to the is_ram check.
    EXPECT_EQ(error_texts(s.capture), (std::vector<std::string>{"node", "node->is_ram()", "node", "node->is_ram()"}));
}

// ---- Criticality ----

TEST(RuveRetimingRam, OutputIsCriticalBelowTheThresholdOnRegisteredPortsOnly) {
    RETIMING_RAM_SCENE s;
    ASSERT_TRUE(s.ok());
    // Both RAMs are registered on port 0 only, but the second feeds the chain from port 1. Its
    // only timed connection thus hangs on a port whose register can be switched on later.
    CDB_ATOM_NODE* on_a = s.add_ram("ram_a", "mem|a", true, false);
    CDB_ATOM_NODE* on_b = s.add_ram("ram_b", "mem|b", true, false);
    s.drive_chain(on_a, DB_RAM_DATA_OUT_A);
    s.drive_chain(on_b, DB_RAM_DATA_OUT_B, "b");
    CDB_ATOM_NODE* quiet = s.add_ram("ram_q", "mem|q", true, true);
    // The analysis runs after the RAMs are wired in, because the slack ratios read below belong to
    // the new connections.
    s.f.analyse();
    std::unique_ptr<RAM_PROBE> rtm = s.probe();
    CDB_ATOM_ITERM* fanout_a = on_a->get_output_term_by_type(DB_RAM_DATA_OUT_A, 0)->get_first_fanout();
    CDB_ATOM_ITERM* fanout_b = on_b->get_output_term_by_type(DB_RAM_DATA_OUT_B, 0)->get_first_fanout();
    const double ratio_a = rtm->get_slack_ratio(fanout_a);
    const double ratio_b = rtm->get_slack_ratio(fanout_b);
    // A ratio below 1.0 shows that the connection was really constrained by the analysis, so the
    // thresholds built from it mean something.
    ASSERT_LT(ratio_a, 1.0);
    ASSERT_LT(ratio_b, 1.0);

    // Strictly below the threshold.
    rtm->set_threshold(ratio_a);
    EXPECT_FALSE(rtm->is_ram_output_critical(on_a));
    rtm->set_threshold(ratio_a + 0.01);
    EXPECT_TRUE(rtm->is_ram_output_critical(on_a));
    // Both ports are registered, but neither output has a reader, so there is no connection whose
    // slack could fall below the threshold.
    EXPECT_FALSE(rtm->is_ram_output_critical(quiet));

    // Port 1's output counts only while port 1 is registered.
    rtm->set_threshold(ratio_b + 0.01);
    // Port 0 is registered without fanout and port 1 has fanout without a register, so no port
    // offers both.
    EXPECT_FALSE(rtm->is_ram_output_critical(on_b));
    CUT_RAM_UTIL::set_ram_mode(on_b, CDB_RAM_PORT_B, cdb_make_ram_flags({9}));
    EXPECT_TRUE(rtm->is_ram_output_critical(on_b));
    // Without port 0's register the RAM counts as unregistered.
    CUT_RAM_UTIL::clear_ram_mode(on_b, CDB_RAM_PORT_A, cdb_make_ram_flags({9}));
    // Port 1 is still registered and its connection is still below the threshold; the answer
    // changes only because port 0's flag decides first.
    EXPECT_FALSE(rtm->is_ram_output_critical(on_b));
    EXPECT_TRUE(s.capture.internal_errors().empty());

    rtm->m_ram_retiming_enabled = false;
    // The result is ignored: with RAM retiming off the call itself is the error, and only the
    // message is checked.
    rtm->is_ram_output_critical(on_a);
    EXPECT_EQ(error_texts(s.capture), std::vector<std::string>{"m_ram_retiming_enabled"});
}

// ---- Through the iteration ----

// The iteration finds the critical RAM, unpacks its logical RAM once as one
// move, and the commit puts a fabric register with the RAM's clock, enable
// and (inverted) clear after output 40.
TEST(RuveRetimingRam, IterationUnpacksACriticalLogicalRamIntoAFabricRegister) {
    RETIMING_RAM_SCENE s;
    ASSERT_TRUE(s.ok());
    CDB_ATOM_NODE* ram = s.add_ram("ram", "mem", true, false);
    // This atom belongs to the same logical RAM but drives nothing. It checks that the whole slice
    // is unpacked although only one of its atoms is critical.
    CDB_ATOM_NODE* other = s.add_ram("ram2", "mem", true, false);
    s.drive_chain(ram, DB_RAM_DATA_OUT_A);
    CDB_ATOM_NODE* b = nullptr;
    for (CDB_ATOM_NODE* node : *s.f.netlist())
        if (leaf_of(node) == "b") b = node;
    ASSERT_NE(b, nullptr);
    connect(b, DB_PIN_OUT, ram, DB_RAM_CLEAR_A);
    connect(b, DB_PIN_OUT, ram, DB_RAM_CLOCK_ENABLE);
    static_cast<CDB_ATOM_RAM*>(ram)->set_physical_port_clear(DB_RAM_CLEAR_A, CDB_RAM_PORT_A);
    static_cast<CDB_ATOM_RAM*>(ram)->set_physical_port_enable(DB_RAM_CLOCK_ENABLE, CDB_RAM_PORT_A);
    s.f.analyse();
    std::unique_ptr<RAM_PROBE> rtm = s.probe();
    // At 1.0 a connection counts as critical as soon as its slack ratio is below one.
    rtm->set_threshold(1.0);
    TRACE_CAPTURE trace;
    // Builds the slice map that the unpack looks up, so it has to run before the critical nodes
    // are searched and retimed.
    rtm->init_iteration();
    ASSERT_EQ(rtm->m_ram_slices.size(), 1u);
    const NODE_SET critical = rtm->find_critical_nodes();
    EXPECT_TRUE(critical.contains(ram));
    EXPECT_FALSE(critical.contains(other));
    // The set is narrowed to the RAM so that the returned count covers its move alone and not
    // pushes of the chain's LUTs.
    NODE_SET just_the_ram;
    just_the_ram.insert(ram);
    // Two atoms change, yet the result is 1, because the slice is unpacked and counted as a single
    // move.
    EXPECT_EQ(rtm->retime_critical_nodes(just_the_ram), 1);
    // The mark is what keeps the slice from being unpacked again within this iteration; the next
    // init_iteration builds the map anew.
    EXPECT_TRUE(rtm->m_ram_slices.at("mem")->unpacked);
    EXPECT_TRUE(traced(trace, " Unpacking RAM slice <mem>"));
    // Tracked as the RAM's output register unpacked.
    EXPECT_EQ(rtm->m_nt_sources, std::vector<RUVE_NT_NODE_ID>{RUVE_NT_NODE_ID(ram->get_id(), 3)});
    EXPECT_EQ(rtm->m_fsyn_nt_op_type, RUVE_NT_TYPE_UNPACK_OUTPUT);

    // Both atoms of the logical RAM lost their output registers.
    for (CDB_ATOM_NODE* node : {ram, other}) {
        EXPECT_FALSE(ram_has_flag(node, CDB_RAM_PORT_A, FLAG_REGISTERED));
        EXPECT_FALSE(ram_has_flag(node, CDB_RAM_PORT_A, FLAG_21));
    }
    // The chain reads a new register loading output 40.
    CDB_ATOM_ITERM* into_chain = nullptr;
    // Before the move l1 read the RAM output and the input b directly, so a flip-flop among its
    // drivers can only be the register the commit created.
    for (CDB_ATOM_ITERM* iterm : s.f.atom("l1")->get_input_terms())
        if (iterm && iterm->get_source() && iterm->get_source()->get_my_node()->is_ff()) into_chain = iterm;
    ASSERT_NE(into_chain, nullptr);
    CDB_ATOM_NODE* reg = into_chain->get_source()->get_my_node();
    CDB_ATOM_ITERM* data = reg->get_input_term_by_type(DB_REGIN, 0);
    ASSERT_TRUE(data && data->get_source());
    // Together with the search above this proves the path RAM output, register, l1, with nothing
    // placed between the RAM and the register.
    EXPECT_EQ(data->get_source(), ram->get_output_term_by_type(DB_RAM_DATA_OUT_A, 0));
    CDB_ATOM_ITERM* clock = reg->get_input_term_by_type(DB_CLOCK, 0);
    CDB_ATOM_ITERM* enable = reg->get_input_term_by_type(DB_CLOCK_ENABLE, 0);
    CDB_ATOM_ITERM* clear = reg->get_input_term_by_type(DB_CLEAR, 0);
    ASSERT_TRUE(clock && enable && clear);
    EXPECT_EQ(clock->get_source(), s.clock);
    EXPECT_EQ(enable->get_source(), b->get_output_term_by_type(DB_PIN_OUT));
    EXPECT_FALSE(enable->is_inverted());
    EXPECT_EQ(clear->get_source(), b->get_output_term_by_type(DB_PIN_OUT));
    // The RAM's clear was connected without inversion, so the one inversion here comes from the
    // change to an active-low clear.
    EXPECT_TRUE(clear->is_inverted());
    // Comparing the texts with an empty list, rather than testing for emptiness, makes a failure
    // print the messages.
    EXPECT_EQ(error_texts(s.capture), std::vector<std::string>{});
}

}  // namespace
