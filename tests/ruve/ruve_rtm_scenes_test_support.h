// Scenes of the skew-driven retiming tests built on RTM_MODEL: a multiplier
// into a MAC_OUT, a two-cell carry chain before the model's outputs, and a
// four-bit ripple adder between registers.
#pragma once

#include <string>
#include <vector>

#include "suite/cut/cut.h"
#include "tests/ruve/ruve_mac_block_test_support.h"
#include "tests/ruve/ruve_rtm_test_support.h"

namespace ruve_rtm_test {

constexpr int OPERAND_BITS = 4;
constexpr int PRODUCT_BITS = 8;

// The model with a 4 x 4 multiplier into a MAC_OUT of `mode`: DATA_A is
// (ra, rb, rb) in bits 0-2 and DATA_B (rb, ra) in bits 0-1 (the other bits
// grounded), so that the product (ra + 6 rb) (rb + 2 ra) has bit 0 = ra & rb,
// bit 1 = ra ^ rb and bit 2 = rb; the MAC_OUT's outputs 0 and 1 take the
// places of n and w at rn and rw.  Slices are built again once the scene is
// set.
struct MAC_MODEL {
    explicit MAC_MODEL(int mode = 0, bool write_log = false) : m(model_blif(), write_log) {
        if (!m.ok()) return;
        CDB_ATOM_ITERM* fabric_clock = m.in("ra", DB_CLOCK);
        clock = fabric_clock->get_source();
        mult = block("CDB_ATOM_MAC_MULT", "mult", OPERAND_BITS, 0);
        mout = block("CDB_ATOM_MAC_OUT", "mout", PRODUCT_BITS, mode);
        const char* const operands[2][OPERAND_BITS] = {{"ra", "rb", "rb", nullptr}, {"rb", "ra", nullptr, nullptr}};
        for (int bit = 0; bit < OPERAND_BITS; ++bit) {
            for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B}) {
                CDB_ATOM_ITERM* iterm = mult->get_input_term_by_type(port, static_cast<unsigned short>(bit));
                if (const char* reg = operands[port == DB_DATA_A ? 0 : 1][bit])
                    iterm->insert_fanin(m.out(reg));
                else
                    iterm->set_gnd();
            }
        }
        for (int bit = 0; bit < PRODUCT_BITS; ++bit)
            mout->get_input_term_by_type(DB_DATA_A, static_cast<unsigned short>(bit))->insert_fanin(product(mult, bit));
        feed("rn", 0);
        feed("rw", 1);
    }
    CDB_ATOM_NODE* block(const char* kind, const std::string& name, int in_bits, int mode) {
        CDB_ATOM_NODE* mac = ruve_mac_test::add_mac_block(m.netlist(), clock, m.in("ra", DB_CLOCK), kind, name, in_bits,
                                                          mode, PRODUCT_BITS);
        m.adopt(mac);
        return mac;
    }
    static CDB_ATOM_OTERM* product(CDB_ATOM_NODE* mac, int bit) {
        return mac->get_output_term_by_type(DB_DATA_OUT, static_cast<unsigned short>(bit));
    }
    void feed(const std::string& reg, int bit) const {
        CDB_ATOM_ITERM* datain = m.in(reg, DB_REGIN);
        datain->disconnect_from_source(CDB_NET_ITERM::CONNECT_OPEN);
        datain->insert_fanin(product(mout, bit));
    }
    // The MAC's output register on slot 0, with a clear term tied inactive
    // (VCC) on slot 0 when `with_clear`.
    static void register_output(CDB_ATOM_NODE* mac, bool with_clear) {
        CUT_MAC_UTIL::set_output_port_clock(mac, DB_DATA_OUT, 0);
        if (!with_clear) return;
        CDB_ATOM_ITERM* clear = mac->get_input_term_by_type(DB_CLEAR, 0);
        if (!clear) clear = mac->add_input_term(DB_CLEAR, 0);
        clear->set_vcc();
        CUT_MAC_UTIL::set_output_port_clear(mac, DB_DATA_OUT, 0);
    }
    // The slices of the scene, then the netlist before the move.
    // Every output made so far is one of the iteration's start.
    void ready() {
        CDB_ATOM_OTERM::begin_new_iteration();
        m.rtm->setup_mac_slices();
        m.snapshot();
        before = m.text();
    }
    RUVE_RTM_REG* mac_record(CDB_ATOM_NODE* mac, RUVE_RTM_MOVE_TYPE move) {
        RUVE_RTM_REG* reg = mem_new_wrapper<RUVE_RTM_REG>(__FILE__, mac, &m.rtm->m_register_secondary_signals);
        reg->set_type(mac->is_mac_out() ? RUVE_RTM_REG_TYPE_MAC_OUT : RUVE_RTM_REG_TYPE_MAC_MULT)->set_move_type(move);
        m.moves.emplace_back(reg);
        return reg;
    }
    // Both multiplier inputs registered on slot 0 with their observable
    // outputs, made before the run as a netlist file has them (or, with
    // `by_this_run`, made by this run, as packing makes them).
    void register_inputs(bool by_this_run = false) const {
        CDB_ATOM_ITERM* clear = mult->get_input_term_by_type(DB_CLEAR, 0);
        if (!clear) clear = mult->add_input_term(DB_CLEAR, 0);
        clear->set_vcc();
        CDB_ATOM_OTERM::set_run_active(by_this_run);
        for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B}) {
            CUT_MAC_UTIL::set_input_port_clock(mult, port, 0);
            CUT_MAC_UTIL::set_input_port_clear(mult, port, 0);
            const DB_OUTPUT_PORT_TYPE type = CUT_MAC_UTIL::get_observable_port_type(port, false, false);
            for (int bit = 0; bit < OPERAND_BITS; ++bit)
                mult->add_output_term(type, static_cast<unsigned short>(bit),
                                      hdb_get_current_name_mgr()->get_or_create_name(
                                          "mult|OBS" + std::to_string(port) + "_" + std::to_string(bit)));
        }
        CDB_ATOM_OTERM::set_run_active(true);
    }
    int observable_terms(CDB_ATOM_NODE* mac) const {
        int n = 0;
        for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B}) {
            const DB_OUTPUT_PORT_TYPE type = CUT_MAC_UTIL::get_observable_port_type(port, false, false);
            for (int bit = 0; bit < 36; ++bit) {
                CDB_ATOM_OTERM* obs = mac->get_output_term_by_type(type, static_cast<unsigned short>(bit));
                if (!obs) continue;
                ++n;
                const HDB_INSTANCE_NAME* name = obs->get_instance_name();
                EXPECT_TRUE(name && name->get_leaf().find("OBS") != std::string::npos);
            }
        }
        return n;
    }

    RTM_MODEL m;
    CDB_ATOM_OTERM* clock = nullptr;
    CDB_ATOM_NODE* mult = nullptr;
    CDB_ATOM_NODE* mout = nullptr;
    std::string before;
};

// A two-cell carry chain ch0, ch1 whose sums are read by z and y.
struct CHAIN_SCENE {
    explicit CHAIN_SCENE(RTM_MODEL& model) : m(model) {
        for (int i = 0; i < 2; ++i) {
            const std::string name = "ch" + std::to_string(i);
            CDB_ATOM_NODE* cell = m.comb(name, 0);
            cell->set_lutmask(CDB_LUTMASK(6, stored_arithmetic(6, 0x000033330000AAAAull)), false);
            if (i == 1) ruve_test::connect(m.atom("ch0"), DB_CARRY_OUT, cell, DB_CARRY_IN);
            ruve_test::connect(cell, DB_SUM_OUT, m.atom(i ? "y~comb" : "z~comb"), DB_DATA_C);
        }
        m.set_mask("z~comb", ruve_retiming_6lut_test::and_xor_mask());
        m.set_mask("y~comb", ruve_retiming_6lut_test::and_xor_mask());
    }
    // A register `name` reading `src`, optionally between two inverters,
    // feeding input `port` of `cell`.
    CDB_ATOM_NODE* feed(const std::string& name, const std::string& src, const std::string& cell, DB_INPUT_PORT_TYPE port,
                        bool inverters = false) {
        CDB_ATOM_NODE* reg = m.reg(name);
        if (inverters) {
            m.comb(name + "_i", INVERTER);
            m.comb(name + "_o", INVERTER);
            m.link(src, name + "_i", DB_DATA_A);
            m.link(name + "_i", name, DB_REGIN);
            m.link(name, name + "_o", DB_DATA_A);
            m.link(name + "_o", cell, port);
        } else {
            m.link(src, name, DB_REGIN);
            m.link(name, cell, port);
        }
        return reg;
    }
    // The merge after an operation across the chain (or, without `chain`,
    // across a single cell).
    void fix(bool chain = true) {
        RUVE_RTM_OP op(m.move(m.anchor_reg, RUVE_RTM_MOVE_BACKWARD));
        if (chain) op.set_carry_chain_head(m.atom("ch0"));
        m.rtm->post_retiming_operation_fix(&op);
    }
    RTM_MODEL& m;
};

// A four-bit ripple adder: registered operands ra<i>, rb<i> into four
// arithmetic cells, sums registered into rs<i> read by the outputs s<i>.
const char* const ADDER_BLIF =
    ".model adder\n"
    ".inputs a0 a1 a2 a3 b0 b1 b2 b3 clk\n"
    ".outputs s0 s1 s2 s3\n"
    ".latch a0 ra0 re clk 0\n.latch a1 ra1 re clk 0\n.latch a2 ra2 re clk 0\n.latch a3 ra3 re clk 0\n"
    ".latch b0 rb0 re clk 0\n.latch b1 rb1 re clk 0\n.latch b2 rb2 re clk 0\n.latch b3 rb3 re clk 0\n"
    ".names ra0 rb0 s0\n11 1\n.names ra1 rb1 s1\n11 1\n.names ra2 rb2 s2\n11 1\n.names ra3 rb3 s3\n11 1\n"
    ".end\n";

// The adder's four arithmetic cells ch0 to ch3 in a chain (ch<i> reads
// ra<i> and rb<i>, its sum feeds rs<i>, which the buffer s<i> reads), each
// critical.  Answers the cells.
inline std::vector<CDB_ATOM_NODE*> build_adder_chain(RTM_MODEL& m) {
    m.anchor_cell = "s0~comb";
    m.anchor_reg = "ra0";
    std::vector<CDB_ATOM_NODE*> cells;
    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i);
        CDB_ATOM_NODE* cell = m.comb("ch" + n, 0);
        // F half A, G half not B: sum A ^ B ^ carry-in, carry the majority.
        cell->set_lutmask(CDB_LUTMASK(6, stored_arithmetic(6, 0x000033330000AAAAull)), false);
        if (i > 0) ruve_test::connect(cells.back(), DB_CARRY_OUT, cell, DB_CARRY_IN);
        m.link("ra" + n, "ch" + n, DB_DATA_A);
        m.link("rb" + n, "ch" + n, DB_DATA_B);
        m.reg("rs" + n);
        ruve_test::connect(cell, DB_SUM_OUT, m.atom("rs" + n), DB_REGIN);
        m.link("rs" + n, "s" + n + "~comb", DB_DATA_A);
        m.in("s" + n + "~comb", DB_DATA_B)->disconnect_from_source(CDB_NET_ITERM::CONNECT_OPEN);
        m.set_mask("s" + n + "~comb", BUFFER);
        m.rtm->m_critical_nodes.insert(cell->get_id());
        cells.push_back(cell);
    }
    return cells;
}

}  // namespace ruve_rtm_test
