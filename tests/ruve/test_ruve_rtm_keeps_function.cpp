// Skew-driven retiming: moves and merges keep the circuit's function and its
// power-up behaviour where the register model holds more than the plain case
// (MAC registers on other clock slots, synchronous clears, products read
// outside their block, registers that power up high, tied carry inputs,
// inverted wire-LUT inputs, carry-outs read outside their chain, input ports
// of a multiplier on different slots, MAC_OUT bits read at register
// controls, one-input LUTs, split copies, registers demuxed after a refusal).
// Each row carries the move out and compares the netlist with the one before
// it by simulation from power-up; a refused move names its reason and leaves
// the netlist as it was.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_chip_map.h"
#include "suite/cut/cut.h"
#include "tests/ruve/ruve_rtm_scenes_test_support.h"

using namespace ruve_rtm_test;

namespace {

typedef std::vector<std::string> LINES;

CDB_ATOM_NODE* keeps_source_of(CDB_ATOM_ITERM* iterm) {
    return iterm && iterm->get_source() ? iterm->get_source()->get_my_node() : nullptr;
}

// One move (or merge) on a scene.
template <class SCENE>
struct ROW {
    const char* name;
    void (*scene)(SCENE&);
    // The move; answers how many operations it committed.
    int (*move)(SCENE&);
    int committed;
    // The reasons the trace gives for the operations refused, in order (a
    // register feeding one atom at two inputs tries it twice).
    LINES failures;
};

// Runs the move of `row` on the scene `s` (set up and snapshot taken) of the
// model `m`.
template <class SCENE>
void check_row(SCENE& s, RTM_MODEL& m, const ROW<SCENE>& row) {
    const std::string before = m.text();
    EXPECT_EQ(row.move(s), row.committed);
    EXPECT_EQ(m.failures(), row.failures);
    EXPECT_EQ(m.internal_errors(), LINES());
    if (row.committed == 0) {
        EXPECT_EQ(m.text(), before) << "a refused move changed the netlist";
    }
    m.expect_equivalent(row.name);
}

// The model of a scene, and the scene made ready for its move (the
// netlist before it taken).
RTM_MODEL& model_of(MAC_MODEL& s) { return s.m; }
RTM_MODEL& model_of(RTM_MODEL& m) { return m; }
void make_ready(MAC_MODEL& s) { s.ready(); }
void make_ready(RTM_MODEL& m) { m.snapshot(); }

// Runs every row on a scene of its own (MAC_MODEL or RTM_MODEL).
template <class SCENE, size_t N>
void check_rows(const ROW<SCENE> (&rows)[N]) {
    for (const ROW<SCENE>& row : rows) {
        SCOPED_TRACE(row.name);
        SCENE s;
        ASSERT_TRUE(model_of(s).ok());
        row.scene(s);
        make_ready(s);
        check_row(s, model_of(s), row);
    }
}

// ---- MAC blocks ----

// Clock slot 1 of `mac` on the model's clock, enabled by pin `enable`.
void open_slot_1(MAC_MODEL& s, CDB_ATOM_NODE* mac, const char* enable) {
    CDB_ATOM_ITERM* clock = mac->add_input_term(DB_CLOCK, 1);
    clock->insert_fanin(s.clock);
    clock->set_global_type(s.m.in("ra", DB_CLOCK)->get_global_type());
    mac->add_input_term(DB_CLOCK_ENABLE, 1)->insert_fanin(s.m.out(enable));
    CUT_MAC_UTIL::set_input_port_width(mac, DB_CLOCK, 2);
    CUT_MAC_UTIL::set_input_port_width(mac, DB_CLOCK_ENABLE, 2);
}

// The output register of `mac` on clock slot 1 (enabled by e).
void output_on_slot_1(MAC_MODEL& s, CDB_ATOM_NODE* mac) {
    open_slot_1(s, mac, "e");
    MAC_MODEL::register_output(mac, true);
    CUT_MAC_UTIL::set_output_port_clock(mac, DB_DATA_OUT, 1);
}

// rn and rw with a synchronous clear: `how` 0 driven by k, 1 tied to VCC, 2
// tied to GND.
void clear_rn_and_rw(MAC_MODEL& s, int how) {
    for (const char* reg : {"rn", "rw"}) {
        if (how == 0) s.m.link("k", reg, DB_SYNCH_CLEAR);
        if (how == 1) s.m.in(reg, DB_SYNCH_CLEAR)->set_vcc();
        if (how == 2) s.m.in(reg, DB_SYNCH_CLEAR)->set_gnd();
    }
}

// A fabric register rx reading the multiplier's product bit 0, read by z.
void product_read_by_rx(MAC_MODEL& s) {
    s.m.reg("rx");
    s.m.in("rx", DB_REGIN)->insert_fanin(MAC_MODEL::product(s.mult, 0));
    s.m.link("rx", "z~comb", DB_DATA_B);
}

// rw reads the MAC_OUT's bit 1 through a buffer LUT whose input term
// inverts (`inverted`) or not.
void rw_behind_buffer(MAC_MODEL& s, bool inverted) {
    s.m.critical({"mout"});
    s.m.comb("buf", BUFFER);
    s.m.in("buf", DB_DATA_A)->insert_fanin(MAC_MODEL::product(s.mout, 1));
    if (inverted) s.m.in("buf", DB_DATA_A)->set_invert();
    s.m.link("buf", "rw", DB_REGIN);
}

int mac_record_move(MAC_MODEL& s, CDB_ATOM_NODE* mac, RUVE_RTM_MOVE_TYPE type) {
    RUVE_RTM_REG* reg = s.mac_record(mac, type);
    return mac->is_mac_out() ? s.m.rtm->perform_retiming_mac_out_move(reg) : s.m.rtm->perform_retiming_mac_mult_move(reg);
}
int mout_forward(MAC_MODEL& s) { return mac_record_move(s, s.mout, RUVE_RTM_MOVE_FORWARD); }
int mout_backward(MAC_MODEL& s) { return mac_record_move(s, s.mout, RUVE_RTM_MOVE_BACKWARD); }
int keeps_mult_forward(MAC_MODEL& s) { return mac_record_move(s, s.mult, RUVE_RTM_MOVE_FORWARD); }
int mult_backward(MAC_MODEL& s) { return mac_record_move(s, s.mult, RUVE_RTM_MOVE_BACKWARD); }
int rn_backward(MAC_MODEL& s) { return s.m.backward("rn"); }
int ra_forward(MAC_MODEL& s) { return s.m.forward("ra"); }

// rn and rw, enabled by k, move back into the MAC_OUT, which opens clock
// slot 1 for their enable; the next iteration moves the MAC_OUT's register
// forward again.
int into_slot_1_and_out_again(MAC_MODEL& s) {
    int committed = s.m.backward("rn");
    EXPECT_EQ(CUT_MAC_UTIL::get_output_port_clock(s.mout, DB_DATA_OUT), 1);
    s.m.expect_equivalent("after the backward move");
    s.m.rtm->init_iter();
    committed += mout_forward(s);
    EXPECT_FALSE(CUT_MAC_UTIL::is_output_port_registered(s.mout, DB_DATA_OUT));
    return committed;
}

TEST(RuveRtmKeepsFunction, MacMoves) {
    const ROW<MAC_MODEL> rows[] = {
        // Registers on clock slot 1, whose enable is e (slot 0 always
        // enabled): the moved register keeps slot 1's controls.
        {"MAC_OUT register on slot 1 forward", [](MAC_MODEL& s) { output_on_slot_1(s, s.mout); }, mout_forward, 1,
         {}},
        {"MAC_OUT register on slot 1 backward", [](MAC_MODEL& s) { output_on_slot_1(s, s.mout); }, mout_backward, 1,
         {}},
        {"pipeline register on slot 1 forward", [](MAC_MODEL& s) { output_on_slot_1(s, s.mult); }, keeps_mult_forward, 1,
         {}},
        {"input registers on slot 1 backward out of the block",
         [](MAC_MODEL& s) {
             s.register_inputs();
             open_slot_1(s, s.mult, "e");
             for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B}) CUT_MAC_UTIL::set_input_port_clock(s.mult, port, 1);
         },
         mult_backward, 1, {}},
        {"registers enabled by k into slot 1, then forward out of it",
         [](MAC_MODEL& s) {
             s.m.critical({"mout"});
             s.m.link("k", "rn", DB_CLOCK_ENABLE);
             s.m.link("k", "rw", DB_CLOCK_ENABLE);
         },
         into_slot_1_and_out_again, 2, {}},
        {"control: MAC_OUT register on slot 0 beside an enabled slot 1",
         [](MAC_MODEL& s) {
             open_slot_1(s, s.mout, "e");
             MAC_MODEL::register_output(s.mout, true);
         },
         mout_forward, 1, {}},
        // A MAC register has no synchronous clear.
        {"registers with a driven synchronous clear stay out of the MAC_OUT",
         [](MAC_MODEL& s) {
             s.m.critical({"mout"});
             clear_rn_and_rw(s, 0);
         },
         rn_backward, 0, {"REG_NO_GOOD"}},
        {"registers with a VCC-tied synchronous clear stay out of the MAC_OUT",
         [](MAC_MODEL& s) {
             s.m.critical({"mout"});
             clear_rn_and_rw(s, 1);
         },
         rn_backward, 0, {"REG_NO_GOOD"}},
        {"control: a GND-tied synchronous clear is inactive",
         [](MAC_MODEL& s) {
             s.m.critical({"mout"});
             clear_rn_and_rw(s, 2);
         },
         rn_backward, 1, {}},
        {"registers with a synchronous clear stay out of the multiplier",
         [](MAC_MODEL& s) {
             s.m.critical({"mult"});
             s.m.link("k", "ra", DB_SYNCH_CLEAR);
             s.m.link("k", "rb", DB_SYNCH_CLEAR);
         },
         // ra feeds the multiplier at DATA_A and DATA_B: two operations.
         ra_forward, 0, {"REG_NO_GOOD", "REG_NO_GOOD"}},
        // A slot is shared only by the same control with the same inversion.
        {"registers enabled by !k take a slot of their own beside one enabled by k",
         [](MAC_MODEL& s) {
             s.m.critical({"mult"});
             s.mult->get_input_term_by_type(DB_CLOCK_ENABLE, 0)->insert_fanin(s.m.out("k"));
             for (const char* reg : {"ra", "rb"}) {
                 s.m.link("k", reg, DB_CLOCK_ENABLE);
                 s.m.in(reg, DB_CLOCK_ENABLE)->set_invert();
             }
         },
         // The second operation (ra's second input of the multiplier) finds
         // the block moved across.
         ra_forward, 1, {"UNRETIMEABLE MAC MULT"}},
        // A product read outside the slice.
        {"MAC_OUT register backward while a product feeds a fabric register",
         [](MAC_MODEL& s) {
             MAC_MODEL::register_output(s.mout, true);
             product_read_by_rx(s);
         },
         mout_backward, 0, {"UNRETIMEABLE MAC MULT"}},
        {"pipeline register forward while a product feeds a fabric register",
         [](MAC_MODEL& s) {
             MAC_MODEL::register_output(s.mult, true);
             product_read_by_rx(s);
         },
         keeps_mult_forward, 0, {"UNRETIMEABLE MAC MULT"}},
        // A buffer LUT whose input term inverts is an inverter.
        {"a fabric register behind a buffer with an inverted input stays",
         [](MAC_MODEL& s) { rw_behind_buffer(s, true); }, rn_backward, 0, {"NO_REG_ON_OUTPUT"}},
        {"control: a fabric register behind a plain buffer moves in", [](MAC_MODEL& s) { rw_behind_buffer(s, false); },
         rn_backward, 1, {}},
        // A refused move into a block makes no slot terms.
        {"ra forward into the multiplier beside rb powering up high",
         [](MAC_MODEL& s) {
             s.m.critical({"mult"});
             s.m.atom("rb")->set_power_up(CDB_POWER_UP_HIGH);
         },
         ra_forward, 0, {"REG_NO_GOOD", "REG_NO_GOOD"}},
    };
    check_rows(rows);
}

TEST(RuveRtmKeepsFunction, SynchronousClearJoinsTheDemuxQueue) {
    MAC_MODEL s;
    ASSERT_TRUE(s.m.ok());
    s.m.critical({"mout"});
    clear_rn_and_rw(s, 0);
    s.ready();
    EXPECT_EQ(rn_backward(s), 0);
    for (const char* reg : {"rn", "rw"}) EXPECT_EQ(s.m.rtm->m_registers_to_demux.count(s.m.atom(reg)->get_id()), 1u);
}

// ---- Moves across a LUT ----

// ra reaches n (an XOR) through a buffer LUT wa whose input term inverts
// (`inverted`) or not; z shows rn.
void ra_through_buffer(RTM_MODEL& m, bool inverted) {
    m.set_mask("n", XOR2);
    m.in("z~comb", DB_DATA_B)->disconnect_from_source(CDB_NET_ITERM::CONNECT_OPEN);
    m.set_mask("z~comb", BUFFER);
    m.comb("wa", BUFFER);
    m.link("ra", "wa", DB_DATA_A);
    if (inverted) m.in("wa", DB_DATA_A)->set_invert();
    m.link("wa", "n", DB_DATA_A);
    m.critical({"n"});
}

// n feeds rn and, through a buffer LUT wb whose input term inverts
// (`inverted`) or not, a second register r2 that y reads.
void n_through_buffer(RTM_MODEL& m, bool inverted) {
    m.comb("wb", BUFFER);
    m.link("n", "wb", DB_DATA_A);
    if (inverted) m.in("wb", DB_DATA_A)->set_invert();
    m.reg("r2");
    m.link("wb", "r2", DB_REGIN);
    m.link("r2", "y~comb", DB_DATA_A);
    m.critical({"n"});
}

int rb_forward(RTM_MODEL& m) { return m.forward("rb"); }
int rn_backward_across_n(RTM_MODEL& m) { return m.backward("rn"); }

TEST(RuveRtmKeepsFunction, MovesAcrossALut) {
    const ROW<RTM_MODEL> rows[] = {
        {"forward across n, ra behind a buffer with an inverted input",
         [](RTM_MODEL& m) { ra_through_buffer(m, true); }, rb_forward, 1, {}},
        {"control: forward across n, ra behind a plain buffer", [](RTM_MODEL& m) { ra_through_buffer(m, false); },
         rb_forward, 1, {}},
        {"backward across n, a second register behind a buffer with an inverted input",
         [](RTM_MODEL& m) { n_through_buffer(m, true); }, rn_backward_across_n, 0, {"BAD_IC"}},
        {"control: backward across n, a second register behind a plain buffer",
         [](RTM_MODEL& m) { n_through_buffer(m, false); }, rn_backward_across_n, 1, {}},
    };
    check_rows(rows);
}

// ---- Moves across a carry chain ----

struct KEEPS_ADDER {
    KEEPS_ADDER() : m(ADDER_BLIF) {
        if (m.ok()) cells = build_adder_chain(m);
    }
    RTM_MODEL m;
    std::vector<CDB_ATOM_NODE*> cells;
};

int ra0_forward(KEEPS_ADDER& a) { return a.m.forward("ra0"); }
int rs0_backward(KEEPS_ADDER& a) { return a.m.backward("rs0"); }
int rs1_backward(KEEPS_ADDER& a) { return a.m.backward("rs1"); }

void carry_in_vcc(KEEPS_ADDER& a) { a.m.in("ch0", DB_CARRY_IN)->set_vcc(); }

// A register rc reads the carry-out of cell `cell` (besides the next cell,
// if any); s3 becomes rs3 XOR rc.
void carry_out_read_by_rc(KEEPS_ADDER& a, size_t cell) {
    a.m.reg("rc");
    ruve_test::connect(a.cells[cell], DB_CARRY_OUT, a.m.atom("rc"), DB_REGIN);
    a.m.set_mask("s3~comb", XOR2);
    a.m.link("rc", "s3~comb", DB_DATA_B);
}

// The chain's carry-in is driven by a register rh reading pin a1.
void carry_in_from_rh(KEEPS_ADDER& a) {
    a.m.reg("rh");
    a.m.link("a1", "rh", DB_REGIN);
    ruve_test::connect(a.m.atom("rh"), DB_REG_OUT, a.cells[0], DB_CARRY_IN);
}

// ch1.A reads ra0 as ch0.A does (through an inverted term when `inverted`),
// and ch0's sum reaches rs0 through an inverter, so that ch0 powers up at 1
// after a backward move and the merge after it sees power-up-high forms.
void ra0_twice_sum_inverted(KEEPS_ADDER& a, bool inverted) {
    a.m.link("ra0", "ch1", DB_DATA_A);
    if (inverted) a.m.in("ch1", DB_DATA_A)->set_invert();
    a.m.comb("iv", INVERTER);
    ruve_test::connect(a.cells[0], DB_SUM_OUT, a.m.atom("iv"), DB_DATA_A);
    a.m.link("iv", "rs0", DB_REGIN);
}

TEST(RuveRtmKeepsFunction, MovesAcrossACarryChain) {
    const ROW<KEEPS_ADDER> rows[] = {
        // A carry input tied to VCC adds 1.
        {"forward, the chain's carry-in tied to VCC", carry_in_vcc, ra0_forward, 1, {}},
        {"backward, the chain's carry-in tied to VCC", carry_in_vcc, rs0_backward, 1, {}},
        {"control: forward, carry-in open", [](KEEPS_ADDER&) {}, ra0_forward, 1, {}},
        {"control: backward, carry-in open", [](KEEPS_ADDER&) {}, rs0_backward, 1, {}},
        // A carry-out read outside the chain is an output of the chain.
        {"forward, a register reads a carry-out inside the chain", [](KEEPS_ADDER& a) { carry_out_read_by_rc(a, 1); },
         ra0_forward, 0, {"COMB_NO_GOOD"}},
        {"backward, a register reads a carry-out inside the chain", [](KEEPS_ADDER& a) { carry_out_read_by_rc(a, 1); },
         rs0_backward, 0, {"COMB_NO_GOOD"}},
        {"forward, a register reads the last carry-out", [](KEEPS_ADDER& a) { carry_out_read_by_rc(a, 3); }, ra0_forward, 0,
         {"COMB_NO_GOOD"}},
        {"backward, a register reads the last carry-out", [](KEEPS_ADDER& a) { carry_out_read_by_rc(a, 3); }, rs0_backward,
         0, {"COMB_NO_GOOD"}},
        // A carry-in fed from outside is an input of the chain.
        {"forward, a register drives the chain's carry-in", carry_in_from_rh, ra0_forward, 0, {"COMB_NO_GOOD"}},
        {"backward, a register drives the chain's carry-in", carry_in_from_rh, rs0_backward, 0, {"COMB_NO_GOOD"}},
        // The merge after the move keys a power-up-high form on the source
        // its first inverter really inverts.
        {"backward, ch1.A reads ra0 through an inverted term",
         [](KEEPS_ADDER& a) { ra0_twice_sum_inverted(a, true); }, rs1_backward, 1, {}},
        {"control: backward, ch1.A reads ra0 plainly", [](KEEPS_ADDER& a) { ra0_twice_sum_inverted(a, false); }, rs1_backward,
         1, {}},
    };
    for (const ROW<KEEPS_ADDER>& row : rows) {
        SCOPED_TRACE(row.name);
        KEEPS_ADDER a;
        ASSERT_TRUE(a.m.ok());
        row.scene(a);
        a.m.snapshot();
        check_row(a, a.m, row);
    }
}

// ---- The merge after a chain operation ----

// r1 and r2 both read pin a and feed ch0.A and ch1.A; `change` makes r2 a
// register the moves refuse, which the merge must leave alone too.
struct MERGE_ROW {
    const char* name;
    void (*change)(RTM_MODEL&);
    int merges;
};

TEST(RuveRtmKeepsFunction, MergeAfterAChainOperation) {
    const MERGE_ROW rows[] = {
        {"r2 inverts its data input", [](RTM_MODEL& m) { m.in("r2", DB_REGIN)->set_invert(); }, 0},
        {"r2 powers up high", [](RTM_MODEL& m) { m.atom("r2")->set_power_up(CDB_POWER_UP_HIGH); }, 0},
        {"r2 has an asynchronous load",
         [](RTM_MODEL& m) {
             m.link("k", "r2", DB_ASYNCH_LOAD);
             m.link("e", "r2", DB_ASYNCH_DATA);
         },
         0},
        {"control: plain registers", [](RTM_MODEL&) {}, 1},
    };
    for (const MERGE_ROW& row : rows) {
        SCOPED_TRACE(row.name);
        RTM_MODEL m;
        ASSERT_TRUE(m.ok());
        CHAIN_SCENE scene(m);
        CDB_ATOM_NODE* r1 = scene.feed("r1", "a", "ch0", DB_DATA_A);
        CDB_ATOM_NODE* r2 = scene.feed("r2", "a", "ch1", DB_DATA_A);
        row.change(m);
        m.snapshot();
        const std::string before = m.text();
        scene.fix();
        EXPECT_EQ(m.lines_with("Merging src reg < "), row.merges);
        EXPECT_EQ(keeps_source_of(m.in("ch1", DB_DATA_A)), row.merges ? r1 : r2);
        if (!row.merges) {
            EXPECT_EQ(m.text(), before);
        }
        EXPECT_EQ(m.internal_errors(), LINES());
        m.expect_equivalent(row.name);
    }
}

// ---- One-input LUTs ----

// ra reaches n (an XOR) through a one-input LUT wa of the natural mask
// given (its other inputs open); z shows rn.
void ra_through_one_input_lut(RTM_MODEL& m, uint64_t natural) {
    ra_through_buffer(m, false);
    m.set_mask("wa", natural);
}

TEST(RuveRtmKeepsFunction, OneInputLuts) {
    const ROW<RTM_MODEL> rows[] = {
        {"forward across n, ra behind a constant-0 LUT", [](RTM_MODEL& m) { ra_through_one_input_lut(m, 0); },
         rb_forward, 0, {"NO_REG_ON_INPUT"}},
        {"forward across n, ra behind a constant-1 LUT", [](RTM_MODEL& m) { ra_through_one_input_lut(m, ~0ull); },
         rb_forward, 0, {"NO_REG_ON_INPUT"}},
        {"forward across n, ra behind an XOR with one input open (a buffer)",
         [](RTM_MODEL& m) { ra_through_one_input_lut(m, XOR2); }, rb_forward, 1, {}},
        {"forward across n, ra behind an XNOR with one input open (an inverter)",
         [](RTM_MODEL& m) { ra_through_one_input_lut(m, ~XOR2); }, rb_forward, 1, {}},
    };
    check_rows(rows);
}

// ---- MAC records of both input ports, readers of a MAC_OUT bit, roots
// after an input unpack ----

// Both multiplier inputs registered, DATA_B on clock slot 1 (enabled by e)
// or on clear slot 1 (cleared by k), DATA_A on slot 0.
void input_ports_on_different_slots(MAC_MODEL& s, bool clear) {
    s.register_inputs();
    if (!clear) {
        open_slot_1(s, s.mult, "e");
        CUT_MAC_UTIL::set_input_port_clock(s.mult, DB_DATA_B, 1);
        return;
    }
    s.mult->add_input_term(DB_CLEAR, 1)->insert_fanin(s.m.out("k"));
    CUT_MAC_UTIL::set_input_port_width(s.mult, DB_CLEAR, 2);
    CUT_MAC_UTIL::set_input_port_clear(s.mult, DB_DATA_B, 1);
}

// The MAC_OUT's bit 2 (rb) reaches rn's and rw's input `port`, directly or
// (for rw only) through a buffer LUT.
void bit_2_read_at(MAC_MODEL& s, DB_INPUT_PORT_TYPE port, bool through_buffer) {
    s.m.critical({"mout"});
    if (through_buffer) {
        s.m.comb("buf", BUFFER);
        s.m.in("buf", DB_DATA_A)->insert_fanin(MAC_MODEL::product(s.mout, 2));
        s.m.link("buf", "rw", port);
        return;
    }
    for (const char* reg : {"rn", "rw"}) s.m.in(reg, port)->insert_fanin(MAC_MODEL::product(s.mout, 2));
}

// The input registers move out of the block, then, in the same iteration, r2
// moves backward across q, which feeds r2 and the multiplier's DATA_A bit 0:
// the register the unpack put in front of that bit stands for itself.
int unpack_then_r2_backward(MAC_MODEL& s) {
    int committed = mult_backward(s);
    s.m.expect_equivalent("after the unpack");
    committed += s.m.backward("r2");
    return committed;
}

TEST(RuveRtmKeepsFunction, MacRecordsReadersAndRoots) {
    const ROW<MAC_MODEL> rows[] = {
        // The two ports' input registers become one pipeline register: their
        // records must match; unpacked, each keeps its own.
        {"input registers on different clock slots forward",
         [](MAC_MODEL& s) { input_ports_on_different_slots(s, false); }, keeps_mult_forward, 0,
         {"REG_INCOMPATIBLE_SIGNALS"}},
        {"input registers on different clear slots forward",
         [](MAC_MODEL& s) { input_ports_on_different_slots(s, true); }, keeps_mult_forward, 0,
         {"REG_INCOMPATIBLE_SIGNALS"}},
        {"input registers on different clock slots backward",
         [](MAC_MODEL& s) { input_ports_on_different_slots(s, false); }, mult_backward, 1, {}},
        {"input registers on different clear slots backward",
         [](MAC_MODEL& s) { input_ports_on_different_slots(s, true); }, mult_backward, 1, {}},
        // A register the MAC_OUT feeds at a control input is no output
        // register of the block.
        {"a MAC_OUT bit drives the enable of the registers moved in",
         [](MAC_MODEL& s) { bit_2_read_at(s, DB_CLOCK_ENABLE, false); }, rn_backward, 0, {"NO_REG_ON_OUTPUT"}},
        {"a MAC_OUT bit drives the asynchronous clear of the registers moved in",
         [](MAC_MODEL& s) { bit_2_read_at(s, DB_CLEAR, false); }, rn_backward, 0, {"NO_REG_ON_OUTPUT"}},
        {"a MAC_OUT bit drives an enable through a buffer",
         [](MAC_MODEL& s) { bit_2_read_at(s, DB_CLOCK_ENABLE, true); }, rn_backward, 0, {"NO_REG_ON_OUTPUT"}},
        {"control: a MAC_OUT bit drives a data input through a buffer",
         [](MAC_MODEL& s) { bit_2_read_at(s, DB_REGIN, true); }, rn_backward, 1, {}},
        // The registers an input unpack inserts are roots of their own.
        {"a register the input unpack inserted, moved again in the iteration",
         [](MAC_MODEL& s) {
             s.register_inputs();
             s.m.comb("q", XOR2);
             s.m.link("ra", "q", DB_DATA_A);
             s.m.link("k", "q", DB_DATA_B);
             CDB_ATOM_ITERM* a0 = s.mult->get_input_term_by_type(DB_DATA_A, 0);
             a0->disconnect_from_source(CDB_NET_ITERM::CONNECT_OPEN);
             a0->insert_fanin(s.m.out("q"));
             s.m.reg("r2");
             s.m.link("q", "r2", DB_REGIN);
             s.m.in("r2", DB_CLEAR)->set_vcc();
             // z = (rn & c) ^ r2.
             s.m.link("r2", "z~comb", DB_DATA_C);
             s.m.set_mask("z~comb", 0x7878787878787878ull);
             s.m.critical({"q"});
         },
         unpack_then_r2_backward, 2, {}},
    };
    check_rows(rows);
}

// ---- Split copies ----

// n feeds rn (enable k) and r2 (enable e), which y reads: the split gives one
// group a copy of n in the chip map beside n.  In the next iteration that
// group's register moves backward across the copy, and the registers the
// move builds beside the copy, demuxed, get their LUTs beside them: every
// new atom has a location and no internal error is raised.
TEST(RuveRtmKeepsFunction, SplitCopyPlacedForALaterMoveAndDemux) {
    RTM_MODEL m;
    ASSERT_TRUE(m.ok());
    m.link("k", "rn", DB_CLOCK_ENABLE);
    m.reg("r2");
    m.link("n", "r2", DB_REGIN);
    m.link("e", "r2", DB_CLOCK_ENABLE);
    m.link("r2", "y~comb", DB_DATA_A);
    m.snapshot();
    std::set<int> old_ids;
    for (CDB_ATOM_NODE* node : *m.netlist()) old_ids.insert(node->get_id());
    const RUVE_CHIP_MAP* chip_map = m.placed->api->get_fsyn_chip_map();
    ASSERT_TRUE(chip_map);
    auto located = [chip_map](const CDB_ATOM_NODE* node) {
        int x = -1, y = -1;
        return chip_map->get_node_location(node->get_id(), &x, &y);
    };
    CDB_ATOM_NODE* n = m.atom("n");
    m.rtm->m_nodes_to_split.insert(n->get_id());
    EXPECT_EQ(m.rtm->end_of_iter_operations(), 1);
    CDB_ATOM_NODE* copy = nullptr;
    std::string moved;
    for (const char* reg : {"rn", "r2"}) {
        CDB_ATOM_NODE* source = keeps_source_of(m.in(reg, DB_REGIN));
        if (source == n) continue;
        copy = source;
        moved = reg;
    }
    ASSERT_TRUE(copy);
    EXPECT_TRUE(located(copy)) << "the split copy";
    m.expect_equivalent("split");

    m.rtm->init_iter();
    m.rtm->m_critical_nodes.insert(copy->get_id());
    m.critical({"n"});
    ASSERT_EQ(m.backward(moved), 1);
    for (CDB_ATOM_NODE* node : *m.netlist())
        if (!old_ids.count(node->get_id()) && node->is_lcell_ff()) m.rtm->m_registers_to_demux.insert(node->get_id());
    EXPECT_GE(m.rtm->m_registers_to_demux.size(), 2u);
    EXPECT_EQ(m.rtm->end_of_iter_operations(), static_cast<int>(m.rtm->m_registers_to_demux.size()));
    EXPECT_EQ(m.internal_errors(), LINES());
    for (CDB_ATOM_NODE* node : *m.netlist()) {
        if (!old_ids.count(node->get_id())) {
            EXPECT_TRUE(located(node)) << "new atom " << node->get_id();
        }
    }
    m.expect_equivalent("split, a backward move across the copy, a demux");
}

// rn and rw carry a driven synchronous clear beside an inactive control (a
// load tied to GND, or synchronous data without a load): refused at the
// MAC_OUT for the clear and queued, both are demuxed in mode 5 without an
// internal error, and the function holds.
TEST(RuveRtmKeepsFunction, ClearedRegistersWithInactiveControlsAreDemuxedAfterAMacRefusal) {
    for (const bool grounded_load : {true, false}) {
        SCOPED_TRACE(grounded_load ? "load tied to GND" : "synchronous data without a load");
        MAC_MODEL s;
        ASSERT_TRUE(s.m.ok());
        s.m.critical({"mout"});
        clear_rn_and_rw(s, 0);
        for (const char* reg : {"rn", "rw"}) {
            if (grounded_load)
                s.m.in(reg, DB_SYNCH_LOAD)->set_gnd();
            else
                s.m.link("e", reg, DB_SYNCH_DATA);
        }
        s.ready();
        EXPECT_EQ(rn_backward(s), 0);
        EXPECT_EQ(s.m.rtm->end_of_iter_operations(), 2);
        EXPECT_EQ(s.m.lines_with("in mode < 5 >"), 2);
        EXPECT_EQ(s.m.internal_errors(), LINES());
        for (const char* reg : {"rn", "rw"})
            for (DB_INPUT_PORT_TYPE port : {DB_SYNCH_CLEAR, DB_SYNCH_DATA, DB_SYNCH_LOAD})
                EXPECT_FALSE(s.m.in(reg, port)->is_connected()) << reg << " " << port;
        s.m.expect_equivalent("demuxed after the refusal");
    }
}

}  // namespace
