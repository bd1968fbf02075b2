// Skew-driven retiming across MAC blocks: the slices and which sides of a
// MAC atom may be crossed, the clock and clear slots of packed registers,
// and the register moves into, through and out of a block, each changed
// netlist checked by simulation from power-up.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/ruve_host_env.h"
#include "suite/cut/cut.h"
#include "tests/ruve/ruve_log_spy.h"
#include "tests/ruve/ruve_rtm_scenes_test_support.h"

using namespace ruve_rtm_test;

namespace {

typedef std::vector<std::string> LINES;

// ---- Slices and retimeability ----

TEST(RuveRtmMacSlices, SlicesModesAndPredicates) {
    {
        SCOPED_TRACE("no MAC atom");
        RTM_MODEL m;
        ASSERT_TRUE(m.ok());
        m.rtm->setup_mac_slices();
        EXPECT_EQ(m.lines_with("MAC Slices Found: 0"), 1);
        EXPECT_TRUE(m.rtm->m_mac_slices.empty());
    }
    {
        SCOPED_TRACE("one multiplier");
        MAC_MODEL s;
        ASSERT_TRUE(s.m.ok());
        s.ready();
        EXPECT_EQ(s.m.lines_with("Inserting MAC { " + std::to_string(s.mout->get_id()) +
                                 " } in mode {simple multiplier mode} with {1} MAC_MULTS"),
                  1);
        EXPECT_EQ(s.m.lines_with("MAC Slices Found: 1"), 1);
        RUVE_RTM_MAC_SLICE slice;
        ASSERT_TRUE(s.m.rtm->find_mac_slice(s.mult, &slice));
        EXPECT_EQ(slice.m_mac_out, s.mout);
        EXPECT_FALSE(s.m.rtm->find_mac_slice(s.m.atom("rn"), &slice));
        for (auto predicate : {&RUVE_RTM::is_mac_mult_input_good_for_retiming,
                               &RUVE_RTM::is_mac_mult_output_good_for_retiming})
            EXPECT_TRUE((s.m.rtm.get()->*predicate)(s.mult));
        for (auto predicate : {&RUVE_RTM::is_mac_out_input_good_for_retiming,
                               &RUVE_RTM::is_mac_out_output_good_for_retiming})
            EXPECT_TRUE((s.m.rtm.get()->*predicate)(s.mout));
        EXPECT_EQ(s.m.internal_errors(), LINES());
    }
    {
        SCOPED_TRACE("four multipliers, listed by id whatever port each drives");
        MAC_MODEL s(5);
        ASSERT_TRUE(s.m.ok());
        std::vector<CDB_ATOM_NODE*> mults = {s.mult};
        for (int i = 2; i <= 4; ++i) mults.push_back(s.block("CDB_ATOM_MAC_MULT", "mult" + std::to_string(i), 4, 0));
        const DB_INPUT_PORT_TYPE ports[] = {DB_DATA_D, DB_DATA_C, DB_DATA_B, DB_DATA_A};
        for (int i = 0; i < 4; ++i) {
            CDB_ATOM_ITERM* iterm = s.mout->get_input_term_by_type(ports[i], 0);
            if (!iterm) iterm = s.mout->add_input_term(ports[i], 0);
            if (iterm->is_connected()) iterm->disconnect_from_source(CDB_NET_ITERM::CONNECT_OPEN);
            iterm->insert_fanin(MAC_MODEL::product(mults[static_cast<size_t>(i)], 0));
        }
        s.ready();
        ASSERT_EQ(s.m.rtm->m_mac_slices.size(), 1u);
        const std::list<CDB_ATOM_NODE*>& listed = s.m.rtm->m_mac_slices[0].m_mac_mults;
        ASSERT_EQ(listed.size(), 4u);
        EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end(),
                                   [](CDB_ATOM_NODE* a, CDB_ATOM_NODE* b) { return a->get_id() < b->get_id(); }));
        EXPECT_EQ(s.m.lines_with("in mode {four mult -> add mode} with {4} MAC_MULTS"), 1);
    }
    // Modes: names, complex modes, and what they allow.
    const struct {
        int mode;
        const char* name;
        bool complex;
    } modes[] = {{0, "simple multiplier mode", false}, {1, "multiply/accumulate mode", true},
                 {2, "", false},                      {4, "", false},
                 {6, "", false},                      {7, "36-bit adder mode", false},
                 {8, "dynamic mode", true}};
    for (const auto& row : modes) {
        SCOPED_TRACE("mode " + std::to_string(row.mode));
        EXPECT_STREQ(RUVE_RTM::get_mac_mode_name(row.mode), row.name);
        MAC_MODEL s(row.mode);
        ASSERT_TRUE(s.m.ok());
        s.ready();
        EXPECT_EQ(s.m.rtm->is_mac_in_complex_mode(s.mult), row.complex);
        EXPECT_EQ(s.m.rtm->is_mac_mult_input_good_for_retiming(s.mult), !row.complex);
        EXPECT_EQ(s.m.rtm->is_mac_out_output_good_for_retiming(s.mout), !row.complex);
    }
    // What makes a side fixed.
    const struct {
        const char* name;
        std::function<void(MAC_MODEL&)> scene;
        bool mult_input, mult_output, out_input, out_output;
    } sides[] = {
        {"moved across in this iteration",
         [](MAC_MODEL& s) {
             s.m.rtm->m_retimed_nodes.insert(s.mult->get_id());
             s.m.rtm->m_retimed_nodes.insert(s.mout->get_id());
         },
         false, false, false, false},
        {"a scan-linked multiplier",
         [](MAC_MODEL& s) {
             CDB_ATOM_NODE* other = s.block("CDB_ATOM_MAC_MULT", "scan_partner", 4, 0);
             static_cast<CDB_ATOM_MAC*>(s.mult)->set_scan_in_id(other->get_id());
         },
         false, false, true, true},
        {"a shared control driven by logic",
         [](MAC_MODEL& s) {
             for (CDB_ATOM_NODE* mac : {s.mult, s.mout}) {
                 CDB_ATOM_ITERM* iterm = mac->add_input_term(DB_MAC_SHARED_A, 0);
                 iterm->insert_fanin(s.m.out("n"));
             }
         },
         false, true, false, true},
        {"shared controls tied to constants",
         [](MAC_MODEL& s) {
             for (CDB_ATOM_NODE* mac : {s.mult, s.mout}) {
                 mac->add_input_term(DB_MAC_SHARED_A, 0)->set_vcc();
                 mac->add_input_term(DB_MAC_SHARED_B, 0)->set_gnd();
             }
         },
         true, true, true, true},
        {"protected from retiming",
         [](MAC_MODEL& s) {
             s.m.placed->env->protect_atom(s.mult->get_id(), 6);
             s.m.placed->env->protect_atom(s.mout->get_id(), 6);
         },
         false, false, false, true},
        {"an inverted output bit",
         [](MAC_MODEL& s) {
             CUT_MAC_UTIL::set_output_prog_invert(s.mult, DB_DATA_OUT, 3, true);
             CUT_MAC_UTIL::set_output_prog_invert(s.mout, DB_DATA_OUT, 3, true);
         },
         false, false, false, false},
    };
    for (const auto& row : sides) {
        SCOPED_TRACE(row.name);
        MAC_MODEL s;
        ASSERT_TRUE(s.m.ok());
        row.scene(s);
        s.ready();
        EXPECT_EQ(s.m.rtm->is_mac_mult_input_good_for_retiming(s.mult), row.mult_input);
        EXPECT_EQ(s.m.rtm->is_mac_mult_output_good_for_retiming(s.mult), row.mult_output);
        EXPECT_EQ(s.m.rtm->is_mac_out_input_good_for_retiming(s.mout), row.out_input);
        EXPECT_EQ(s.m.rtm->is_mac_out_output_good_for_retiming(s.mout), row.out_output);
        EXPECT_EQ(s.m.internal_errors(), LINES());
        CUT_MAC_UTIL::set_output_prog_invert(s.mult, DB_DATA_OUT, 3, false);
        CUT_MAC_UTIL::set_output_prog_invert(s.mout, DB_DATA_OUT, 3, false);
    }
    {
        SCOPED_TRACE("reference output behind 40 idle positions");
        MAC_MODEL s;
        ASSERT_TRUE(s.m.ok());
        for (int bit = 0; bit < 2; ++bit)
            for (CDB_ATOM_ITERM* reader : MAC_MODEL::product(s.mout, bit)->get_fanouts())
                reader->disconnect_from_source(CDB_NET_ITERM::CONNECT_OPEN);
        EXPECT_EQ(s.m.rtm->get_mac_output_ref_oterm(s.mout), nullptr);
        CDB_ATOM_OTERM* far = s.mout->add_output_term(DB_DATA_OUT, 40, nullptr);
        s.m.in("rn", DB_REGIN)->insert_fanin(far);
        EXPECT_EQ(s.m.rtm->get_mac_output_ref_oterm(s.mout), far);
    }
}

// ---- Clock and clear slots ----

// The register record as the multiplier's DATA_A input register.
void as_input_register(RUVE_RTM_REG* reg) {
    RUVE_RTM_MAC_PACK_INFO info = reg->get_mac_pack_info();
    info.m_input_type = DB_DATA_A;
    reg->set_mac_pack_info(info);
}

TEST(RuveRtmMacPacking, ClockAndClearSlots) {
    struct SLOTS {
        int clock_equiv = -1, clear_equiv = -1, clock_empty = -1, clear_empty = -1;
    };
    auto find = [](MAC_MODEL& s, RUVE_RTM_REG* reg) {
        SLOTS slots;
        s.m.rtm->find_secondary_signals_on_mac_for_reg(s.mult, reg, &slots.clock_equiv, &slots.clear_equiv,
                                                       &slots.clock_empty, &slots.clear_empty);
        return slots;
    };
    {
        SCOPED_TRACE("a register without enable on the slot-0 clock, no clear anywhere");
        MAC_MODEL s;
        ASSERT_TRUE(s.m.ok());
        RUVE_RTM_REG* reg = s.m.move("ra", RUVE_RTM_MOVE_FORWARD);
        const SLOTS slots = find(s, reg);
        EXPECT_EQ(slots.clock_equiv, 0);
        EXPECT_EQ(slots.clock_empty, 1);
        EXPECT_EQ(slots.clear_equiv, -1);
        EXPECT_EQ(slots.clear_empty, 0);
        // The free clear slot is planned, its term made when the register is
        // packed; the register's missing clear ties it inactive.
        ASSERT_TRUE(s.m.rtm->find_or_create_secondary_signals_on_mac_for_reg(s.mult, reg));
        EXPECT_EQ(reg->get_mac_pack_info().m_clock, 0);
        EXPECT_EQ(reg->get_mac_pack_info().m_clear, 0);
        EXPECT_FALSE(s.mult->get_input_term_by_type(DB_CLEAR, 0));
        as_input_register(reg);
        s.m.rtm->connect_secondary_signals_on_mac_for_reg(s.mult, reg);
        ASSERT_TRUE(s.mult->get_input_term_by_type(DB_CLEAR, 0));
        EXPECT_TRUE(s.mult->get_input_term_by_type(DB_CLEAR, 0)->is_vcc());
        EXPECT_EQ(s.m.internal_errors(), LINES());
    }
    {
        SCOPED_TRACE("an enabled slot does not take a register without enable");
        MAC_MODEL s;
        ASSERT_TRUE(s.m.ok());
        s.mult->get_input_term_by_type(DB_CLOCK_ENABLE, 0)->insert_fanin(s.m.out("k"));
        EXPECT_EQ(find(s, s.m.move("ra", RUVE_RTM_MOVE_FORWARD)).clock_equiv, -1);
        s.m.link("k", "ra", DB_CLOCK_ENABLE);
        EXPECT_EQ(find(s, s.m.move("ra", RUVE_RTM_MOVE_FORWARD)).clock_equiv, 0);
    }
    {
        SCOPED_TRACE("another clock takes the first free slot, the widths growing");
        MAC_MODEL s;
        ASSERT_TRUE(s.m.ok());
        s.m.link("k", "ra", DB_CLOCK);
        RUVE_RTM_REG* reg = s.m.move("ra", RUVE_RTM_MOVE_FORWARD);
        const std::string before = s.m.text();
        ASSERT_TRUE(s.m.rtm->find_or_create_secondary_signals_on_mac_for_reg(s.mult, reg));
        EXPECT_EQ(reg->get_mac_pack_info().m_clock, 1);
        EXPECT_EQ(s.m.text(), before) << "planning a slot changed the block";
        as_input_register(reg);
        s.m.rtm->connect_secondary_signals_on_mac_for_reg(s.mult, reg);
        ASSERT_TRUE(s.mult->get_input_term_by_type(DB_CLOCK, 1));
        ASSERT_TRUE(s.mult->get_input_term_by_type(DB_CLOCK_ENABLE, 1));
        EXPECT_EQ(CUT_MAC_UTIL::get_input_port_width(s.mult, DB_CLOCK), 2u);
        EXPECT_EQ(CUT_MAC_UTIL::get_input_port_width(s.mult, DB_CLOCK_ENABLE), 2u);
        EXPECT_EQ(s.mult->get_input_term_by_type(DB_CLOCK, 1)->get_source(), s.m.out("k"));
        EXPECT_TRUE(s.mult->get_input_term_by_type(DB_CLOCK_ENABLE, 1)->is_vcc());
        EXPECT_EQ(s.m.internal_errors(), LINES());
    }
    {
        SCOPED_TRACE("a grounded clear packs as ground; all four clear slots taken");
        MAC_MODEL s;
        ASSERT_TRUE(s.m.ok());
        s.m.in("ra", DB_CLEAR)->set_gnd();
        RUVE_RTM_REG* reg = s.m.move("ra", RUVE_RTM_MOVE_FORWARD);
        ASSERT_TRUE(s.m.rtm->find_or_create_secondary_signals_on_mac_for_reg(s.mult, reg));
        as_input_register(reg);
        s.m.rtm->connect_secondary_signals_on_mac_for_reg(s.mult, reg);
        EXPECT_TRUE(s.mult->get_input_term_by_type(DB_CLEAR, 0)->is_gnd());
        // A second register with the same controls shares both slots.
        RUVE_RTM_REG* twin = s.m.move("ra", RUVE_RTM_MOVE_FORWARD);
        const SLOTS slots = find(s, twin);
        EXPECT_EQ(slots.clock_equiv, 0);
        EXPECT_EQ(slots.clear_equiv, 0);
        // Clears on every slot, none like a register without clear.
        for (unsigned short i = 0; i < 4; ++i) {
            CDB_ATOM_ITERM* clear = s.mult->get_input_term_by_type(DB_CLEAR, i);
            if (!clear) clear = s.mult->add_input_term(DB_CLEAR, i);
            clear->disconnect_from_source(CDB_NET_ITERM::CONNECT_OPEN);
            clear->insert_fanin(s.m.out("e"));
        }
        RUVE_RTM_REG* plain = s.m.move("rb", RUVE_RTM_MOVE_FORWARD);
        EXPECT_FALSE(s.m.rtm->find_or_create_secondary_signals_on_mac_for_reg(s.mult, plain));
        EXPECT_EQ(s.m.internal_errors(), LINES());
    }
}

// A MAC_OUT output register stands for the register it replaces on the
// first 36 data bits only (the set-up covers one port width); unpacking an
// input register while a change log is written logs every bit of the port.
TEST(RuveRtmMacPacking, WideOutputsAndLoggedInputUnpacking) {
    {
        SCOPED_TRACE("a 72-bit MAC_OUT output");
        MAC_MODEL s;
        ASSERT_TRUE(s.m.ok());
        // Made in this iteration, as a move's outputs are.
        CDB_ATOM_NODE* wide = s.block("CDB_ATOM_MAC_OUT", "wide", PRODUCT_BITS, 0);
        for (int bit = 1; bit < 72; ++bit)
            wide->add_output_term(DB_DATA_OUT, static_cast<unsigned short>(bit),
                                  hdb_get_current_name_mgr()->get_or_create_name("wide|w" + std::to_string(bit)));
        RUVE_RTM_REG* reg = s.m.move("rn", RUVE_RTM_MOVE_BACKWARD);
        ASSERT_TRUE(s.m.rtm->find_or_create_secondary_signals_on_mac_for_reg(wide, reg));
        RUVE_RTM_MAC_PACK_INFO info = reg->get_mac_pack_info();
        info.m_output_type = DB_DATA_OUT;
        reg->set_mac_pack_info(info)->set_pack_oterm(MAC_MODEL::product(wide, 0));
        s.m.rtm->pack_register_into_mac_oterm(reg);
        for (int bit = 0; bit < 72; ++bit) {
            auto parent = s.m.rtm->m_regout_parent.find(MAC_MODEL::product(wide, bit));
            if (bit < 36) {
                ASSERT_NE(parent, s.m.rtm->m_regout_parent.end()) << bit;
                EXPECT_EQ(parent->second, s.m.out("rn")) << bit;
            } else {
                EXPECT_EQ(parent, s.m.rtm->m_regout_parent.end()) << bit;
            }
        }
        EXPECT_EQ(s.m.internal_errors(), LINES());
    }
    {
        SCOPED_TRACE("an input unpack while a change log is written");
        SCOPED_TEMP_CWD cwd(true);
        MAC_MODEL s(0, true);
        ASSERT_TRUE(s.m.ok());
        s.register_inputs();
        RUVE_CDB_INTERFACE* cdb = s.m.placed->api->get_fsyn_cdb_interface();
        ASSERT_TRUE(cdb && cdb->is_logging());
        RUVE_LOG* log = cdb->get_log();
        ruve_test::RUVE_LOG_SPY spy(s.m.placed->api);
        cdb->set_log(&spy);
        RUVE_RTM_REG* reg = s.mac_record(s.mult, RUVE_RTM_MOVE_BACKWARD);
        reg->set_pack_iterm(s.mult->get_input_term_by_type(DB_DATA_A, 0));
        as_input_register(reg);
        s.m.rtm->unpack_register_from_mac_iterm(reg);
        cdb->set_log(log);
        const std::vector<std::string> names = spy.names();
        EXPECT_EQ(std::count(names.begin(), names.end(), "log_remove_unordered_fanout_term"), 36);
        EXPECT_FALSE(CUT_MAC_UTIL::is_input_port_registered(s.mult, DB_DATA_A));
        EXPECT_TRUE(CUT_MAC_UTIL::is_input_port_registered(s.mult, DB_DATA_B));
        EXPECT_EQ(s.observable_terms(s.mult), OPERAND_BITS);
        EXPECT_EQ(s.m.internal_errors(), LINES());
    }
}

// Unpacking an input port drops the root entries of its observable outputs:
// an observable output made in this iteration loses its own root, and each
// output rooted at an observable output of the port (a register made from
// it, whose timing assignment was copied then) becomes its own root; the
// other port's entries stay.
TEST(RuveRtmMacPacking, InputUnpackDropsTheRootsOfItsObservableOutputs) {
    MAC_MODEL s;
    ASSERT_TRUE(s.m.ok());
    s.register_inputs();
    const DB_OUTPUT_PORT_TYPE obs_a = CUT_MAC_UTIL::get_observable_port_type(DB_DATA_A, false, false);
    const DB_OUTPUT_PORT_TYPE obs_b = CUT_MAC_UTIL::get_observable_port_type(DB_DATA_B, false, false);
    CDB_ATOM_OTERM* root_a = s.mult->get_output_term_by_type(obs_a, 1);
    CDB_ATOM_OTERM* root_b = s.mult->get_output_term_by_type(obs_b, 1);
    // Outputs made in this iteration.
    CDB_ATOM_NODE* other = s.block("CDB_ATOM_MAC_OUT", "other", PRODUCT_BITS, 0);
    CDB_ATOM_OTERM* made[3];
    for (int bit = 0; bit < 3; ++bit) made[bit] = MAC_MODEL::product(other, bit);
    ASSERT_TRUE(made[0]->is_new() && !root_a->is_new());
    s.m.rtm->set_parent_regout(made[0], root_a);
    s.m.rtm->set_parent_regout(made[1], made[0]);
    s.m.rtm->set_parent_regout(made[2], root_b);
    CDB_ATOM_OTERM* new_obs = s.mult->create_output_term(MEM_MANAGER::get_default_segment(), obs_a, 8);
    s.mult->insert_type_unsafe_unordered_fanout_term(new_obs);
    ASSERT_TRUE(new_obs->is_new());
    s.m.rtm->set_parent_regout(new_obs, s.m.out("ra"));
    ASSERT_EQ(s.m.rtm->m_regout_parent.size(), 4u);
    RUVE_RTM_REG* reg = s.mac_record(s.mult, RUVE_RTM_MOVE_BACKWARD);
    reg->set_pack_iterm(s.mult->get_input_term_by_type(DB_DATA_A, 0));
    as_input_register(reg);
    s.m.rtm->unpack_register_from_mac_iterm(reg);
    const std::map<CDB_ATOM_OTERM*, CDB_ATOM_OTERM*, RUVE_RTM_OTERM_LESS> left = {
        {made[0], made[0]}, {made[1], made[1]}, {made[2], root_b}};
    EXPECT_EQ(s.m.rtm->m_regout_parent, left);
    for (CDB_ATOM_OTERM* root : {made[0], made[1], root_b}) {
        ASSERT_EQ(s.m.rtm->m_regout_children.count(root), 1u);
        EXPECT_EQ(s.m.rtm->m_regout_children.at(root).size(), 1u);
    }
    for (CDB_ATOM_OTERM* made_here : made) EXPECT_TRUE(s.m.rtm->get_root_regout(made_here));
    // root_a was deleted with the unpack: look for it by address only, since
    // the map's order reads the terms it compares.
    const void* const root_a_address = root_a;
    for (const auto& children : s.m.rtm->m_regout_children)
        EXPECT_NE(static_cast<const void*>(children.first), root_a_address);
    EXPECT_EQ(s.m.rtm->m_regout_children.at(s.m.out("ra")).size(), 0u);
    EXPECT_EQ(s.m.internal_errors(), LINES());
}

// ---- Moves ----

struct MOVE_ROW {
    const char* name;
    std::function<void(MAC_MODEL&)> scene;
    std::function<int(MAC_MODEL&)> move;
    int committed;
    LINES failures;
    std::function<void(MAC_MODEL&)> check;
    // The compile writes a change log.
    bool write_log = false;
};

int mac_out_forward(MAC_MODEL& s) {
    return s.m.rtm->perform_retiming_mac_out_move(s.mac_record(s.mout, RUVE_RTM_MOVE_FORWARD));
}
int mac_out_backward(MAC_MODEL& s) {
    return s.m.rtm->perform_retiming_mac_out_move(s.mac_record(s.mout, RUVE_RTM_MOVE_BACKWARD));
}
int mac_mult_forward(MAC_MODEL& s) {
    return s.m.rtm->perform_retiming_mac_mult_move(s.mac_record(s.mult, RUVE_RTM_MOVE_FORWARD));
}
int mac_mult_backward(MAC_MODEL& s) {
    return s.m.rtm->perform_retiming_mac_mult_move(s.mac_record(s.mult, RUVE_RTM_MOVE_BACKWARD));
}

TEST(RuveRtmMacMoves, MovesIntoThroughAndOutOfABlock) {
    const MOVE_ROW rows[] = {
        {"MAC_OUT register forward onto three output terms",
         [](MAC_MODEL& s) {
             MAC_MODEL::register_output(s.mout, true);
             s.m.comb("q", BUFFER);
             s.m.in("q", DB_DATA_A)->insert_fanin(MAC_MODEL::product(s.mout, 2));
             s.m.link("q", "y~comb", DB_DATA_A);
         },
         mac_out_forward, 1, {},
         [](MAC_MODEL& s) {
             EXPECT_EQ(CUT_MAC_UTIL::get_output_port_clock(s.mout, DB_DATA_OUT), -1);
             EXPECT_EQ(CUT_MAC_UTIL::get_output_port_clear(s.mout, DB_DATA_OUT), -1);
             for (int bit = 0; bit < 3; ++bit) {
                 CDB_ATOM_ITERM* reader = MAC_MODEL::product(s.mout, bit)->get_first_fanout();
                 ASSERT_TRUE(reader);
                 EXPECT_TRUE(reader->get_my_node()->is_lcell_ff()) << bit;
                 EXPECT_EQ(MAC_MODEL::product(s.mout, bit)->get_number_of_fanout(), 1) << bit;
             }
         }},
        {"MAC_OUT already moved across",
         [](MAC_MODEL& s) {
             MAC_MODEL::register_output(s.mout, true);
             s.m.rtm->m_retimed_nodes.insert(s.mout->get_id());
         },
         mac_out_forward, 0, {}, nullptr},
        {"MAC_OUT forward without output terms in use",
         [](MAC_MODEL& s) {
             MAC_MODEL::register_output(s.mout, true);
             s.m.link("n", "rn", DB_REGIN);
             s.m.link("w", "rw", DB_REGIN);
         },
         mac_out_forward, 0, {"NO_REG_ON_OUTPUT"}, nullptr},
        {"MAC_OUT register backward into the multiplier", [](MAC_MODEL& s) { MAC_MODEL::register_output(s.mout, true); },
         mac_out_backward, 1, {},
         [](MAC_MODEL& s) {
             EXPECT_FALSE(CUT_MAC_UTIL::is_output_port_registered(s.mout, DB_DATA_OUT));
             EXPECT_EQ(CUT_MAC_UTIL::get_output_port_clock(s.mult, DB_DATA_OUT), 0);
         }},
        {"a scan-linked multiplier takes no register",
         [](MAC_MODEL& s) {
             MAC_MODEL::register_output(s.mout, true);
             static_cast<CDB_ATOM_MAC*>(s.mult)->set_scan_out_id(s.mout->get_id());
         },
         mac_out_backward, 0, {"UNRETIMEABLE MAC MULT"}, nullptr},
        {"pipeline register forward into the MAC_OUT", [](MAC_MODEL& s) { MAC_MODEL::register_output(s.mult, true); },
         mac_mult_forward, 1, {},
         [](MAC_MODEL& s) {
             EXPECT_FALSE(CUT_MAC_UTIL::is_output_port_registered(s.mult, DB_DATA_OUT));
             EXPECT_TRUE(CUT_MAC_UTIL::is_output_port_registered(s.mout, DB_DATA_OUT));
         }},
        {"pipeline register backward into both input ports",
         [](MAC_MODEL& s) { MAC_MODEL::register_output(s.mult, true); }, mac_mult_backward, 1, {},
         [](MAC_MODEL& s) {
             EXPECT_FALSE(CUT_MAC_UTIL::is_output_port_registered(s.mult, DB_DATA_OUT));
             for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B}) {
                 EXPECT_EQ(CUT_MAC_UTIL::get_input_port_clock(s.mult, port), 0);
                 EXPECT_EQ(CUT_MAC_UTIL::get_input_port_clear(s.mult, port), 0);
             }
             EXPECT_EQ(s.observable_terms(s.mult), 2 * OPERAND_BITS);
         }},
        {"input registers backward out of the block",
         [](MAC_MODEL& s) { s.register_inputs(); }, mac_mult_backward, 1, {},
         [](MAC_MODEL& s) {
             for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B})
                 EXPECT_FALSE(CUT_MAC_UTIL::is_input_port_registered(s.mult, port));
             EXPECT_EQ(s.observable_terms(s.mult), 0);
             // Fabric registers in front of the driven bits only (DATA_A
             // bits 0-2, DATA_B bits 0-1).
             for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B}) {
                 const int driven = port == DB_DATA_A ? 3 : 2;
                 for (int bit = 0; bit < OPERAND_BITS; ++bit) {
                     CDB_ATOM_ITERM* iterm = s.mult->get_input_term_by_type(port, static_cast<unsigned short>(bit));
                     if (bit >= driven) {
                         EXPECT_TRUE(iterm->is_gnd()) << port << " " << bit;
                         continue;
                     }
                     CDB_ATOM_OTERM* source = iterm->get_source();
                     EXPECT_TRUE(source && source->get_my_node()->is_lcell_ff() && source != s.m.out("ra") &&
                                 source != s.m.out("rb"))
                         << port << " " << bit;
                 }
             }
         }},
        {"input registers this run packed stay: forward",
         [](MAC_MODEL& s) { s.register_inputs(true); }, mac_mult_forward, 0, {"NO_REG_ON_INPUT"}, nullptr},
        {"input registers this run packed stay: backward",
         [](MAC_MODEL& s) { s.register_inputs(true); }, mac_mult_backward, 0, {"NO_REG_ON_INPUT"}, nullptr},
        {"pipeline register backward while a change log is written",
         [](MAC_MODEL& s) { MAC_MODEL::register_output(s.mult, true); }, mac_mult_backward, 0, {"UNRETIMEABLE MAC MULT"},
         nullptr, true},
        // ra feeds the multiplier at DATA_A and DATA_B: two operations.
        {"fabric registers forward into the multiplier while a change log is written",
         [](MAC_MODEL& s) { s.m.critical({"mult"}); }, [](MAC_MODEL& s) { return s.m.forward("ra"); }, 0,
         {"UNRETIMEABLE MAC MULT", "UNRETIMEABLE MAC MULT"}, nullptr, true},
        {"one input port registered: nothing forward",
         [](MAC_MODEL& s) { CUT_MAC_UTIL::set_input_port_clock(s.mult, DB_DATA_A, 0); }, mac_mult_forward, 0, {}, nullptr},
        {"one input port registered: nothing backward",
         [](MAC_MODEL& s) { CUT_MAC_UTIL::set_input_port_clock(s.mult, DB_DATA_A, 0); }, mac_mult_backward, 0, {}, nullptr},
        {"fabric registers backward into the MAC_OUT", [](MAC_MODEL& s) { s.m.critical({"mout"}); },
         [](MAC_MODEL& s) { return s.m.backward("rn"); }, 1, {},
         [](MAC_MODEL& s) {
             EXPECT_TRUE(CUT_MAC_UTIL::is_output_port_registered(s.mout, DB_DATA_OUT));
             EXPECT_FALSE(s.m.out("rn")->has_fanout());
             EXPECT_FALSE(s.m.out("rw")->has_fanout());
         }},
        {"a fabric register behind a buffer moves in",
         [](MAC_MODEL& s) {
             s.m.critical({"mout"});
             s.m.comb("buf", BUFFER);
             s.m.in("buf", DB_DATA_A)->insert_fanin(MAC_MODEL::product(s.mout, 1));
             s.m.link("buf", "rw", DB_REGIN);
         },
         [](MAC_MODEL& s) { return s.m.backward("rn"); }, 1, {}, nullptr},
        {"a fabric register behind an inverter stays",
         [](MAC_MODEL& s) {
             s.m.critical({"mout"});
             s.m.comb("inv", INVERTER);
             s.m.in("inv", DB_DATA_A)->insert_fanin(MAC_MODEL::product(s.mout, 1));
             s.m.link("inv", "rw", DB_REGIN);
         },
         [](MAC_MODEL& s) { return s.m.backward("rn"); }, 0, {"NO_REG_ON_OUTPUT"}, nullptr},
        // The second operation (ra's second input of the multiplier) finds
        // the block moved across.
        {"fabric registers forward into the multiplier's inputs", [](MAC_MODEL& s) { s.m.critical({"mult"}); },
         [](MAC_MODEL& s) { return s.m.forward("ra"); }, 1, {"UNRETIMEABLE MAC MULT"},
         [](MAC_MODEL& s) {
             for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B})
                 EXPECT_TRUE(CUT_MAC_UTIL::is_input_port_registered(s.mult, port));
             EXPECT_EQ(s.observable_terms(s.mult), 2 * OPERAND_BITS);
         }},
        {"fabric registers on different enables",
         [](MAC_MODEL& s) {
             s.m.critical({"mult"});
             s.m.link("k", "rb", DB_CLOCK_ENABLE);
         },
         [](MAC_MODEL& s) { return s.m.forward("ra"); }, 0, {"REG_INCOMPATIBLE_SIGNALS", "REG_INCOMPATIBLE_SIGNALS"},
         [](MAC_MODEL& s) {
             EXPECT_EQ(s.m.rtm->m_registers_to_demux.count(s.m.atom("ra")->get_id()), 1u);
             EXPECT_EQ(s.m.rtm->m_registers_to_demux.count(s.m.atom("rb")->get_id()), 1u);
         }},
    };
    for (const MOVE_ROW& row : rows) {
        SCOPED_TRACE(row.name);
        SCOPED_TEMP_CWD cwd(true);
        MAC_MODEL s(0, row.write_log);
        ASSERT_TRUE(s.m.ok());
        row.scene(s);
        s.ready();
        const size_t retimed_before = s.m.rtm->m_retimed_nodes.size();
        EXPECT_EQ(row.move(s), row.committed);
        EXPECT_EQ(s.m.failures(), row.failures);
        EXPECT_EQ(s.m.internal_errors(), LINES());
        if (row.check) row.check(s);
        if (row.committed == 0) {
            EXPECT_EQ(s.m.text(), s.before) << "a dropped operation changed the netlist";
            EXPECT_EQ(s.m.rtm->m_retimed_nodes.size(), retimed_before);
        } else {
            EXPECT_EQ(s.m.rtm->m_retimed_nodes.size(), retimed_before + 1);
            s.m.expect_equivalent(row.name);
        }
    }
}

// An observable output with fanout is never removed (netlist files refuse
// such fanout, so the move is refused while it is built).
TEST(RuveRtmMacMoves, InputRegistersWhoseObservableOutputFeedsLogicStay) {
    MAC_MODEL s;
    ASSERT_TRUE(s.m.ok());
    s.register_inputs();
    const DB_OUTPUT_PORT_TYPE type = CUT_MAC_UTIL::get_observable_port_type(DB_DATA_B, false, false);
    s.m.in("y~comb", DB_DATA_A)->disconnect_from_source(CDB_NET_ITERM::CONNECT_OPEN);
    s.m.in("y~comb", DB_DATA_A)->insert_fanin(s.mult->get_output_term_by_type(type, 2));
    s.m.rtm->setup_mac_slices();
    EXPECT_EQ(mac_mult_backward(s), 0);
    EXPECT_EQ(s.m.failures(), LINES{"UNRETIMEABLE MAC MULT"});
    EXPECT_TRUE(CUT_MAC_UTIL::is_input_port_registered(s.mult, DB_DATA_B));
    EXPECT_EQ(s.observable_terms(s.mult), 2 * OPERAND_BITS);
    EXPECT_EQ(s.m.internal_errors(), LINES());
}

}  // namespace

// ---- End to end through the driver ----

namespace end_to_end {

// The unit-delay model with a MAC block's arithmetic as slow as a LUT, so
// that paths through a block are critical.
TDC_DELAY_MODEL block_delay_model() {
    TDC_DELAY_MODEL model;
    std::string error;
    EXPECT_TRUE(model.load_text(TDC_DELAY_MODEL::get_unit_delay_settings() + "cell mac default 1000\n", "block_delays",
                                &error))
        << error;
    return model;
}

// The MAC_OUT's registered output bit 0 reaches rn through a row of eight
// LUTs that the sweep cannot collapse: the path after the block's register
// is the critical one.  With `input_side_held`, a shared control of the
// MAC_OUT is driven by logic (n), so that no register crosses its input side.
void row_after_registered_mac_out(MAC_MODEL& s, bool input_side_held) {
    MAC_MODEL::register_output(s.mout, true);
    s.m.link(row_of_luts(s.m, MAC_MODEL::product(s.mout, 0), 8), "rn", DB_REGIN);
    if (input_side_held) s.mout->add_input_term(DB_MAC_SHARED_A, 0)->insert_fanin(s.m.out("n"));
}

}  // namespace end_to_end

// Through the driver with real skews (the skew optimiser gives MAC blocks
// skews as before placement).  With the MAC_OUT's input side held, its
// register can only move forward, and at every period from 1500 to 7500 the
// driver moves it onto the two output terms in use (one logic register each,
// the slots read -1).  With the input side free, the optimiser's passes end
// on a positive skew for the block at these periods (its first beneficial
// skew is negative) and the register moves back into the multiplier.  Either
// way the result is equivalent from power-up, the figure of merit rises, and
// a second run saves the same netlist.
TEST(RuveRtmEndToEnd, MacOutRegisterMovesThroughTheDriver) {
    const struct {
        int period;
        bool input_side_held;
    } cases[] = {{2000, true}, {5000, true}, {7500, true}, {3000, false}, {5000, false}};
    for (const auto& c : cases) {
        SAME_RUNS runs;
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(std::to_string(c.period) + (c.input_side_held ? ", input side held" : ", input side free") +
                         ", run " + std::to_string(run + 1));
            SCOPED_TEMP_CWD cwd(true);
            runs.start_run();
            ruve_timing_test::UNIT_DELAY_ANALYSER delays(c.period, end_to_end::block_delay_model());
            MAC_MODEL s;
            ASSERT_TRUE(s.m.ok());
            end_to_end::row_after_registered_mac_out(s, c.input_side_held);
            s.ready();
            const int fom_before = s.m.analyse_from_scratch();
            EXPECT_LT(fom_before, 0);
            s.m.placed->api->get_fsyn_expert()->set_fsyn_running(CLUSTER_RETRY_FSYN_FLOW, true);
            const int mout_id = s.mout->get_id();
            s.m.rtm->work();
            // The driver may have restored a saved netlist: the blocks are
            // looked up again.
            CDB_ATOM_NODE* mout = ruve_timing_test::atom_named(s.m.netlist(), "mout");
            CDB_ATOM_NODE* mult = ruve_timing_test::atom_named(s.m.netlist(), "mult");
            ASSERT_TRUE(mout);
            const LINES lines = s.m.trace->lines();
            const std::string mac_out = " move on MAC_OUT < " + std::to_string(mout_id) + " >";
            const std::string forward = "Trying FWD" + mac_out, backward = "Trying BWD" + mac_out;
            auto committed = [&lines](const std::string& tried) {
                for (size_t i = 0; i + 1 < lines.size(); ++i)
                    if (lines[i] == tried && lines[i + 1] == "      SUCCESS!") return true;
                return false;
            };
            EXPECT_EQ(committed(forward), c.input_side_held);
            EXPECT_EQ(committed(backward), !c.input_side_held);
            EXPECT_FALSE(CUT_MAC_UTIL::is_output_port_registered(mout, DB_DATA_OUT));
            if (c.input_side_held) {
                EXPECT_EQ(s.m.lines_with("      FAILURE REASON: UNRETIMEABLE MAC OUT"),
                          s.m.lines_with(backward));
                EXPECT_EQ(CUT_MAC_UTIL::get_output_port_clock(mout, DB_DATA_OUT), -1);
                EXPECT_EQ(CUT_MAC_UTIL::get_output_port_clear(mout, DB_DATA_OUT), -1);
                EXPECT_FALSE(mult && CUT_MAC_UTIL::is_output_port_registered(mult, DB_DATA_OUT));
                // Bit 1's register is rw; bit 0's new register may have moved
                // on into the row.
                CDB_ATOM_OTERM* product = MAC_MODEL::product(mout, 1);
                EXPECT_EQ(product->get_number_of_fanout(), 1);
                CDB_ATOM_ITERM* reader = product->get_first_fanout();
                EXPECT_TRUE(reader && reader->get_my_node()->is_lcell_ff() && reader->get_my_node() != s.m.atom("rw"));
            }
            EXPECT_GT(s.m.analyse_from_scratch(), fom_before);
            EXPECT_EQ(s.m.internal_errors(), LINES());
            s.m.expect_equivalent(c.input_side_held ? forward : backward, false);
            runs.expect_same_netlist(s.m.text());
        }
    }
}

namespace end_to_end {

// A mode-3 MAC_OUT adds the products of two multipliers: ra and rb drive bit
// 0 of the first one's DATA_A and DATA_B, rc and rd those of the second.
// Each of the four reads a register through an XOR with k, so that the path
// into it is timed; the sum's bit 0 reaches rn through a row of four LUTs,
// bit 1 is rw's data.  rc is enabled by e, so
// the second multiplier's registers cannot move in together until the demux
// pass has made rc a plain register.  Every block has its clear slot 0 (open)
// and the second multiplier a clock slot 1 enabled by e, as a netlist file
// may give them: the slots a move needs are found, not made, so a rejected
// move edits nothing.
void two_multipliers_into_an_adder(MAC_MODEL& s) {
    CDB_ATOM_NODE* mult2 = s.block("CDB_ATOM_MAC_MULT", "mult2", OPERAND_BITS, 0);
    s.m.reg("rc");
    s.m.reg("rd");
    for (int bit = 0; bit < OPERAND_BITS; ++bit) {
        for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B}) {
            CDB_ATOM_ITERM* iterm = mult2->get_input_term_by_type(port, static_cast<unsigned short>(bit));
            if (bit == 0)
                iterm->insert_fanin(s.m.out(port == DB_DATA_A ? "rc" : "rd"));
            else
                iterm->set_gnd();
        }
    }
    for (int bit = 0; bit < PRODUCT_BITS; ++bit)
        s.mout->get_input_term_by_type(DB_DATA_B, static_cast<unsigned short>(bit))
            ->insert_fanin(MAC_MODEL::product(mult2, bit));
    const char* registers[] = {"ra", "rb", "rc", "rd"};
    for (int i = 0; i < 4; ++i) {
        const std::string front = std::string("p") + registers[i];
        const std::string gate = std::string("q") + registers[i];
        s.m.reg(front);
        s.m.link(std::string(1, "abcd"[i]), front, DB_REGIN);
        s.m.comb(gate, XOR2);
        s.m.link(front, gate, DB_DATA_A);
        s.m.link("k", gate, DB_DATA_B);
        s.m.link(gate, registers[i], DB_REGIN);
    }
    s.m.link("e", "rc", DB_CLOCK_ENABLE);
    s.m.link(row_of_luts(s.m, MAC_MODEL::product(s.mout, 0), 4), "rn", DB_REGIN);
    for (CDB_ATOM_NODE* mac : {s.mult, mult2, s.mout}) mac->add_input_term(DB_CLEAR, 0);
    CDB_ATOM_ITERM* clock = mult2->add_input_term(DB_CLOCK, 1);
    clock->insert_fanin(s.clock);
    clock->set_global_type(s.m.in("ra", DB_CLOCK)->get_global_type());
    mult2->add_input_term(DB_CLOCK_ENABLE, 1)->insert_fanin(s.m.out("e"));
    CUT_MAC_UTIL::set_input_port_width(mult2, DB_CLOCK, 2);
    CUT_MAC_UTIL::set_input_port_width(mult2, DB_CLOCK_ENABLE, 2);
}

// The retiming whose iterations check each register move on its own: a
// committed move leaves the netlist equivalent from power-up to the netlist
// before it, a rejected one leaves the saved netlist byte-identical.  The
// iteration is RUVE_RTM::do_iter's, with the register list moved one
// register at a time; the moves whose trace names a MAC are counted.
class MOVE_CHECKING_RTM : public RUVE_RTM {
public:
    explicit MOVE_CHECKING_RTM(RTM_MODEL& m) : RUVE_RTM(m.placed->api, &m.parameters), m_model(m) {}
    int do_iter() override {
        init_iter();
        build_set_of_critical_nodes();
        RUVE_RTM_REG_LIST list_of_regs;
        build_list_of_registers_to_retime(&list_of_regs);
        int pure = 0;
        for (RUVE_RTM_REG* reg : list_of_regs) {
            CDB_ATOM_NODE* node = reg->get_node();
            const std::string what = (node ? node->get_instance_name()->get_leaf() : std::string("?")) +
                                     (reg->get_move_type() == RUVE_RTM_MOVE_FORWARD ? " forward" : " backward");
            const size_t lines_before = m_model.trace->lines().size();
            m_model.snapshot();
            RUVE_RTM_REG_LIST one(1, reg);
            const int done = retime_registers(&one);
            pure += done;
            const LINES lines = m_model.trace->lines();
            const bool mac = std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(lines_before), lines.end(),
                                         [](const std::string& line) { return line.find(" MAC") != std::string::npos; });
            if (done) {
                m_model.expect_equivalent(what);
                m_committed_mac_moves += mac;
            } else {
                EXPECT_EQ(m_model.text(), m_model.before_text) << what << ": a rejected move changed the netlist";
                m_rejected_mac_moves += mac;
            }
        }
        const int end_of_iter = end_of_iter_operations();
        free_list_of_registers_to_retime(&list_of_regs);
        return pure + end_of_iter;
    }
    int m_committed_mac_moves = 0;
    int m_rejected_mac_moves = 0;

private:
    RTM_MODEL& m_model;
};

}  // namespace end_to_end

// Through the driver with real skews and MAC moves on: the first
// multiplier's registers move into its inputs; the second's are refused on
// rc's enable until the demux pass has made rc plain, and move in the next
// iteration.  Each move is checked on its own, the whole run against the
// netlist before it, and a second run saves the same netlist.
TEST(RuveRtmEndToEnd, TwoMultipliersIntoAnAdderWithMacMoves) {
    SAME_RUNS runs;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        SCOPED_TEMP_CWD cwd(true);
        runs.start_run();
        ruve_timing_test::UNIT_DELAY_ANALYSER delays(3000, end_to_end::block_delay_model());
        MAC_MODEL s(3);
        ASSERT_TRUE(s.m.ok());
        end_to_end::two_multipliers_into_an_adder(s);
        s.ready();
        std::unique_ptr<CDB_ATOM_NETLIST> start = std::move(s.m.before);
        const int fom_before = s.m.analyse_from_scratch();
        EXPECT_LT(fom_before, 0);
        s.m.placed->api->get_fsyn_expert()->set_fsyn_running(CLUSTER_RETRY_FSYN_FLOW, true);
        std::unique_ptr<end_to_end::MOVE_CHECKING_RTM, RTM_DELETER> rtm(
            mem_new_wrapper<end_to_end::MOVE_CHECKING_RTM>(__FILE__, s.m));
        rtm->work();
        EXPECT_GE(rtm->m_committed_mac_moves, 2);
        EXPECT_GE(rtm->m_rejected_mac_moves, 1);
        EXPECT_GE(s.m.lines_with("      FAILURE REASON: REG_INCOMPATIBLE_SIGNALS"), 1);
        EXPECT_GE(s.m.lines_with("Demuxed < 1 > nodes"), 1);
        // The driver may have restored a saved netlist: the blocks are
        // looked up again.
        for (const char* name : {"mult", "mult2"}) {
            CDB_ATOM_NODE* mult = ruve_timing_test::atom_named(s.m.netlist(), name);
            ASSERT_TRUE(mult) << name;
            for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B})
                EXPECT_TRUE(CUT_MAC_UTIL::is_input_port_registered(mult, port)) << name << " " << port;
        }
        EXPECT_GT(s.m.analyse_from_scratch(), fom_before);
        EXPECT_EQ(s.m.internal_errors(), LINES());
        s.m.before = std::move(start);
        s.m.expect_equivalent("the whole run", false);
        runs.expect_same_netlist(s.m.text());
    }
}
