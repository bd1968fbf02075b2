// Logic-to-RAM mapping of variants of the counter: asynchronous-clear
// registers and wrappers, bits that power up at 1, the VCC data-input
// fix-up, a toggle with two outputs, carry chains on either side of the
// slices, more clusters than free blocks, and the clusters map_to_ram
// refuses before any edit.  Every mapped netlist stays equivalent to the one
// before by simulation.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_ram_map_encoding.h"
#include "db/ruve/ruve_ram_map_flow.h"
#include "suite/cut/cut.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_ram_map_test_support.h"
#include "tests/ruve/ruve_retiming_test_support.h"

namespace {

using ruve_ram_map_test::COUNTER;
using ruve_ram_map_test::COUNTER_BITS;
using ruve_ram_map_test::file_lines;
using ruve_ram_map_test::lut_mask;
using ruve_ram_map_test::make_pin;
using ruve_ram_map_test::mif_lines;
using ruve_ram_map_test::RAM_MAP_FIXTURE;
using ruve_ram_map_test::rams_of;
using ruve_ram_map_test::short_name;
using ruve_test::connect;
using ruve_test::error_texts;
using ruve_test::TRACE_CAPTURE;

typedef std::vector<std::string> TEXTS;

// The atom's leaf name without the "~n" that makes an engine-made name
// unique (the name manager outlives a test's netlist).
std::string leaf_of(const CDB_ATOM_NODE* node) {
    const std::string leaf = short_name(node);
    const size_t tilde = leaf.rfind('~');
    if (tilde == std::string::npos || tilde + 1 == leaf.size() ||
        leaf.find_first_not_of("0123456789", tilde + 1) != std::string::npos)
        return leaf;
    return leaf.substr(0, tilde);
}

// The atoms whose leaf name ends with `suffix`, in list order.
std::vector<CDB_ATOM_NODE*> atoms_ending_with(CDB_ATOM_NETLIST* netlist, const std::string& suffix) {
    std::vector<CDB_ATOM_NODE*> out;
    for (CDB_ATOM_NODE* node : *netlist) {
        const std::string name = leaf_of(node);
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(node);
    }
    return out;
}

CDB_ATOM_OTERM* data_out(const CDB_ATOM_NODE* ram) { return ram->get_output_term_by_type(DB_RAM_DATA_OUT_A); }

const CDB_ATOM_OTERM* source_of(const CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port, int index = 0) {
    const CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port, index);
    return iterm ? iterm->get_source() : nullptr;
}

// The slice that replaced the atom of short name `leaf` ("<leaf>_RAM").
const CDB_ATOM_RAM* slice_of(const std::vector<CDB_ATOM_NODE*>& rams, const std::string& leaf) {
    for (CDB_ATOM_NODE* node : rams)
        if (leaf_of(node) == leaf + "_RAM") return dynamic_cast<const CDB_ATOM_RAM*>(node);
    return nullptr;
}

// The MIF words the slices should hold: bit k of word a is the stored
// function of slice k (first bit number k) at address a.
typedef std::map<std::string, std::function<bool(unsigned)> > STORED;
std::vector<unsigned long long> expected_words(const std::vector<CDB_ATOM_NODE*>& rams, const STORED& stored, int depth) {
    std::vector<unsigned long long> words(size_t(depth), 0);
    for (CDB_ATOM_NODE* node : rams) {
        const CDB_ATOM_RAM* ram = dynamic_cast<const CDB_ATOM_RAM*>(node);
        std::string leaf = leaf_of(node);
        leaf = leaf.substr(0, leaf.size() - 4);  // "_RAM"
        const auto f = stored.find(leaf);
        EXPECT_NE(f, stored.end()) << leaf;
        if (!ram || f == stored.end()) continue;
        const int k = ram->get_port_settings(CDB_RAM_PORT_A).first_bit_number;
        for (unsigned a = 0; a < unsigned(depth); ++a)
            if (f->second(a)) words[a] |= 1ull << k;
    }
    return words;
}

// The counter over address a = en + 2 q: its next state and terminal count.
unsigned next_state(unsigned a) { return (a & 1) ? ((a >> 1) + 1) & 7 : a >> 1; }
STORED counter_stored(bool nt, bool nt_complemented) {
    STORED s;
    s["t"] = [](unsigned a) { return next_state(a) == 7; };
    for (int i = 0; i < 3; ++i) s["q" + std::to_string(i)] = [i](unsigned a) { return ((next_state(a) >> i) & 1) != 0; };
    // nt powers up at 1: stored complemented unless a wrapper inverts it.
    if (nt) s["nt"] = [nt_complemented](unsigned a) { return (next_state(a) == 7) == nt_complemented; };
    return s;
}

// Maps the cluster of `members` (the first is the seed) straight through
// map_to_ram, as the flow maps a chosen cluster, with a new family utility
// and an area manager for the register type of `reg`; *gain receives the
// cluster's gain in the flow's terms.
int map_cluster(RUVE_API* api, CDB_ATOM_NETLIST* netlist, CDB_ATOM_NODE* reg,
                const std::vector<CDB_ATOM_NODE*>& members, int* gain) {
    ruve_ram_map_test::SCOPED_RAM_MAP_UTIL util(api);
    util->initialize();
    RUVE_RAM_MAP_AREA_CLUSTER_MANAGER manager(0.125);
    const RUVE_CANONICAL_REGISTER type(reg);
    manager.set_register_type(type);
    manager.set_max_cluster_size(16384);
    RUVE_CLUSTER_LEGALIZER* legalizer = manager.get_legalizer();
    legalizer->initialize_legalizer_cache(type, netlist);
    RUVE_CLUSTER* cluster = ruve_ram_map_test::make_cluster(&manager, members);
    EXPECT_TRUE(legalizer->is_legal(cluster));
    RUVE_CLUSTER_RAM_FLOW flow;
    flow.m_cluster_manager = &manager;
    *gain = flow.get_gain(RUVE_CLUSTER_RAM_FLOW::NODE_SET(), cluster);
    RUVE_CLUSTER_RAM_STATE_ENCODING encoding;
    encoding.setup_encoding(cluster);
    std::string name;
    const int made = manager.map_to_ram(cluster, name);
    legalizer->invalidate_legalizer_cache(cluster);
    cluster->m_encoding = nullptr;
    manager.free_cluster(cluster);
    return made;
}

// The counter variants, mapped by one iteration of the algorithm or, where
// the flow grows or chooses another cluster (the split counter: the test
// below; nt: no grown cluster holds both t and nt), as the whole counter
// directly.
TEST(RuveRamMap, CounterVariantsMapWithTheirFixUpCells) {
    // What clears the registers: a pin on DB_CLEAR, or a pin on an
    // asynchronous load (either polarity) of an open DB_ASYNCH_DATA, which
    // clears them all the same.  With DB_ASYNCH_DATA tied to VCC the load
    // sets the registers instead (LOAD_SETS_PIN).
    enum CLEAR { NO_CLEAR, CLEAR_PIN, LOAD_PIN, INVERTED_LOAD_PIN, LOAD_SETS_PIN };
    struct CASE {
        const char* what;
        int family;
        bool split;         // n2 = q2 ^ c, c = q1 & q0 & en
        CLEAR clear;
        bool nt;            // nt = !(q0 & q1 & q2) to a pin
        bool vcc_registers; // two registers with data tied to VCC driving pins
        bool direct;        // the whole counter through map_to_ram, not the flow
        // Expected:
        int block_type;
        bool aclr;              // one "q2_REGGED" register and a wrapper per slice
        uint64_t wrapper_mask;  // of the wrappers of t and the state bits
        uint64_t nt_cell_mask;  // nt's wrapper or inverter
        const char* score;      // through the flow: its score line
        int gain;               // directly: the gain the flow gives the cluster
        bool t_of_two_luts = false;  // t = t1 & q2, t1 = q0 & q1 (t1 in the cluster)
        bool unmapped = false;       // the registers' type is not packed: no RAM, no edit
    };
    const CASE cases[] = {
        {"split counter, family 6, clear pin", 6, true, CLEAR_PIN, false, false, true, 3, true,
         0x1111111111111111ull, 0, nullptr, 1},
        {"split counter, family 13, clear pin", 13, true, CLEAR_PIN, false, false, true, 3, true, 0x8888ull, 0,
         nullptr, 1},
        {"nt, family 46", 46, false, NO_CLEAR, true, false, true, 1, false, 0, 0xAAAAAAAAAAAAAAAAull, nullptr,
         5},
        {"nt, split counter, family 6, clear pin", 6, true, CLEAR_PIN, true, false, true, 3, true,
         0x1111111111111111ull, 0xBBBBBBBBBBBBBBBBull, nullptr, 1},
        {"family 12, VCC data inputs", 12, false, NO_CLEAR, false, true, false, 3, false, 0, 0,
         "TOTAL CLUSTER SCORE: 7 = 7 - 0 (4) of 4 nodes in 64.000000 bits", 0},
        // The one "q2_REGGED" register clears with the load, as the
        // registers it replaces do.
        {"split counter, family 6, load pin", 6, true, LOAD_PIN, false, false, true, 3, true,
         0x1111111111111111ull, 0, nullptr, 2, true},
        {"split counter, family 6, inverted load pin", 6, true, INVERTED_LOAD_PIN, false, false, true, 3, true,
         0x1111111111111111ull, 0, nullptr, 2, true},
        // A load that sets the registers is no clear: their type keeps the
        // load and is not packed, so the counter stays as it is.
        {"split counter, family 6, load pin setting the registers", 6, true, LOAD_SETS_PIN, false, false, false, 3,
         false, 0, 0, nullptr, 0, true, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        MSG_CAPTURE capture;
        RAM_MAP_FIXTURE r(c.family, 2, c.split);
        ASSERT_TRUE(r.slots);
        COUNTER& f = r.x.f;
        CDB_ATOM_NODE* clr = nullptr;
        if (c.clear != NO_CLEAR) {
            clr = make_pin(f.netlist, "clr");
            for (CDB_ATOM_NODE* q : f.q) {
                if (c.clear == CLEAR_PIN) {
                    connect(clr, DB_PIN_OUT, q, DB_CLEAR);
                    continue;
                }
                CDB_ATOM_ITERM* load = connect(clr, DB_PIN_OUT, q, DB_ASYNCH_LOAD);
                if (c.clear == INVERTED_LOAD_PIN) load->set_invert();
                CDB_ATOM_ITERM* data = q->add_input_term(DB_ASYNCH_DATA);
                if (c.clear == LOAD_SETS_PIN) data->set_vcc();
            }
        }
        std::vector<CDB_ATOM_NODE*> members = f.members();
        if (f.c) members.push_back(f.c);
        if (c.t_of_two_luts) {
            CDB_ATOM_NODE* t1 = ruve_ram_map_test::make_lut(f.netlist, c.family, "cnt|t1");
            for (int i = 0; i < 2; ++i) connect(f.q[i], DB_REG_OUT, t1, DB_INPUT_PORT_TYPE(DB_DATA_A + i));
            t1->set_lutmask(lut_mask(c.family, [](int x) { return (x & 3) == 3; }), false);
            for (int i = 0; i < 3; ++i)
                f.t->get_input_term_by_type(DB_INPUT_PORT_TYPE(DB_DATA_A + i))
                    ->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
            connect(t1, DB_COMB_OUT, f.t, DB_DATA_A);
            connect(f.q[2], DB_REG_OUT, f.t, DB_DATA_B);
            f.t->set_lutmask(lut_mask(c.family, [](int x) { return (x & 3) == 3; }), false);
            members.push_back(t1);
        }
        CDB_ATOM_NODE* nt_pin = nullptr;
        if (c.nt) {
            CDB_ATOM_NODE* nt = ruve_ram_map_test::make_lut(f.netlist, c.family, "cnt|nt");
            for (int i = 0; i < 3; ++i) connect(f.q[i], DB_REG_OUT, nt, DB_INPUT_PORT_TYPE(DB_DATA_A + i));
            nt->set_lutmask(lut_mask(c.family, [](int x) { return (x & 7) != 7; }), false);
            nt_pin = ruve_test::add_atom(f.netlist, CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_PIN"), "ntc", DB_PADOUT);
            connect(nt, DB_COMB_OUT, nt_pin, DB_IO_DATAIN);
            members.push_back(nt);
        }
        std::vector<CDB_ATOM_NODE*> vcc_registers;
        if (c.vcc_registers)
            for (const char* name : {"v1", "v2"}) {
                CDB_ATOM_NODE* v = ruve_test::make_ff(f.netlist, c.family, std::string("cnt|") + name);
                v->add_input_term(DB_REGIN)->set_vcc();
                connect(f.cb, DB_CLKBUF_OUT, v, DB_CLOCK)->set_global_type(4);
                CDB_ATOM_NODE* pin = ruve_test::add_atom(f.netlist, CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_PIN"),
                                                         std::string(name) + "_pin", DB_PADOUT);
                connect(v, DB_REG_OUT, pin, DB_IO_DATAIN);
                vcc_registers.push_back(v);
            }
        r.x.retime();
        const std::unique_ptr<CDB_ATOM_NETLIST> reference = ruve_retiming_test::copy_of(*f.netlist);
        const std::string mif = ruve_ram_map_test::next_mif_name(f.api());
        TRACE_CAPTURE trace;
        if (c.direct) {
            int gain = 0;
            EXPECT_EQ(map_cluster(f.api(), f.netlist, f.q[0], members, &gain), 1);
            EXPECT_EQ(gain, c.gain);
        } else if (c.unmapped) {
            EXPECT_EQ(r.do_iter(), 0);
            EXPECT_EQ(rams_of(f.netlist).size(), 0u);
            EXPECT_EQ(atoms_ending_with(f.netlist, "q2_REGGED").size(), 0u);
            ruve_retiming_test::expect_equivalent(*reference, *f.netlist, c.what);
            EXPECT_EQ(error_texts(capture), TEXTS{});
            continue;
        } else {
            EXPECT_EQ(r.do_iter(), 1);
            EXPECT_EQ(trace.lines_starting_with("TOTAL CLUSTER SCORE"), TEXTS{c.score});
        }

        const std::vector<CDB_ATOM_NODE*> rams = rams_of(f.netlist);
        const int width = c.nt ? 5 : 4;
        ASSERT_EQ(rams.size(), size_t(width));
        EXPECT_EQ(file_lines(mif), mif_lines(width, expected_words(rams, counter_stored(c.nt, !c.aclr), 16)));

        // The asynchronous-clear register: data VCC, clock and clear copied.
        const std::vector<CDB_ATOM_NODE*> regged = atoms_ending_with(f.netlist, "q2_REGGED");
        ASSERT_EQ(regged.size(), c.aclr ? 1u : 0u);
        if (c.aclr) {
            const CDB_ATOM_ITERM* data = regged[0]->get_input_term_by_type(DB_INPUT_PORT_TYPE(18));
            ASSERT_NE(data, nullptr);
            EXPECT_TRUE(data->is_vcc());
            EXPECT_EQ(source_of(regged[0], DB_CLOCK), f.cb->get_output_term_by_type(DB_CLKBUF_OUT));
            EXPECT_EQ(source_of(regged[0], DB_CLEAR), clr->get_output_term_by_type(DB_PIN_OUT));
            const CDB_ATOM_ITERM* regged_clear = regged[0]->get_input_term_by_type(DB_CLEAR);
            ASSERT_NE(regged_clear, nullptr);
            EXPECT_EQ(regged_clear->is_inverted(), c.clear == LOAD_PIN);
            // Of the registers' type: the one register the slices share.
            const RUVE_CANONICAL_REGISTER type(f.q[2]), regged_type(regged[0]);
            EXPECT_FALSE(type < regged_type || regged_type < type);
        }
        const std::vector<CDB_ATOM_NODE*> wrappers = atoms_ending_with(f.netlist, "_ORER");
        EXPECT_EQ(wrappers.size(), c.aclr ? size_t(width) : 0u);
        const std::vector<CDB_ATOM_NODE*> inverters = atoms_ending_with(f.netlist, "_RTM0");
        EXPECT_EQ(inverters.size(), (c.nt && !c.aclr) || c.vcc_registers ? 1u : 0u);

        for (CDB_ATOM_NODE* node : rams) {
            const CDB_ATOM_RAM* ram = dynamic_cast<const CDB_ATOM_RAM*>(node);
            ASSERT_NE(ram, nullptr);
            SCOPED_TRACE(leaf_of(ram));
            // Neither 20 and 21 (the clear reaches the readers through the
            // wrappers) nor 65 and 69 (no enable).
            EXPECT_EQ(cdb_get_ram_flags(ram->get_ram_flags(CDB_RAM_PORT_A)), (std::vector<int>{1, 2, 8, 11, 12, 48}));
            EXPECT_EQ(ram->get_block_type(), c.block_type);
            const CDB_ATOM_ITERM* clear = ram->get_input_term_by_type(DB_RAM_CLEAR_A);
            ASSERT_NE(clear, nullptr);
            if (c.aclr) {
                EXPECT_FALSE(clear->is_connected());
                // The slice reaches its readers through a wrapper of the
                // asynchronous-clear register.
                const CDB_ATOM_ITERM* reader = data_out(ram)->get_first_fanout();
                ASSERT_NE(reader, nullptr);
                CDB_ATOM_NODE* wrapper = reader->get_my_node();
                EXPECT_NE(std::find(wrappers.begin(), wrappers.end(), wrapper), wrappers.end());
                EXPECT_EQ(reader->get_next_fanout(), nullptr);
                EXPECT_EQ(source_of(wrapper, DB_DATA_A), regged[0]->get_output_term_by_type(DB_REG_OUT));
                if (leaf_of(ram) != "nt_RAM") {
                    EXPECT_EQ(wrapper->get_lutmask(0).get_value(), c.wrapper_mask);
                }
            }
        }

        // nt's cell between its slice and the pin; nt's stored table.
        if (c.nt) {
            const CDB_ATOM_RAM* nt_ram = slice_of(rams, "nt");
            const CDB_ATOM_RAM* t_ram = slice_of(rams, "t");
            ASSERT_TRUE(nt_ram && t_ram);
            for (unsigned a = 0; a < 16; ++a)
                EXPECT_EQ(nt_ram->get_content_bit(a), t_ram->get_content_bit(a) != c.aclr) << a;
            const CDB_ATOM_OTERM* pin_source = source_of(nt_pin, DB_IO_DATAIN);
            ASSERT_NE(pin_source, nullptr);
            CDB_ATOM_NODE* cell = pin_source->get_my_node();
            EXPECT_EQ(cell->get_lutmask(0).get_value(), c.nt_cell_mask);
            EXPECT_EQ(source_of(cell, c.aclr ? DB_DATA_B : DB_DATA_A), data_out(nt_ram));
        }
        // One constant LUT for both registers tied to VCC.
        if (c.vcc_registers) {
            EXPECT_EQ(trace.lines_starting_with("Fixing up VCC"), TEXTS{"Fixing up VCC DATA_INs..."});
            EXPECT_EQ(trace.lines_starting_with("   Total of"), TEXTS{"   Total of 2 VCC DATA_INs fixed."});
            ASSERT_EQ(inverters.size(), 1u);
            EXPECT_EQ(inverters[0]->get_lutmask(0).get_value(), 0xFFFFull);
            for (CDB_ATOM_NODE* v : vcc_registers)
                EXPECT_EQ(source_of(v, DB_INPUT_PORT_TYPE(18)), inverters[0]->get_output_term_by_type(DB_COMB_OUT));
        }
        ruve_retiming_test::expect_equivalent(*reference, *f.netlist, c.what);
        EXPECT_EQ(error_texts(capture), TEXTS{});
    }
}

// Through the flow, the split counter's candidates of seeds q2 (q2, n2, c)
// and t (the whole counter) both gain 1 in family 6; the lower index wins,
// and the whole counter then gains less than 1.  q2 alone becomes a slice
// whose address reads its own bit back through the wrapper.
TEST(RuveRamMap, SplitCounterFlowTakesTheFirstOfEqualGains) {
    MSG_CAPTURE capture;
    RAM_MAP_FIXTURE r(6, 2, true);
    ASSERT_TRUE(r.slots);
    COUNTER& f = r.x.f;
    CDB_ATOM_NODE* clr = make_pin(f.netlist, "clr");
    for (CDB_ATOM_NODE* q : f.q) connect(clr, DB_PIN_OUT, q, DB_CLEAR);
    r.x.retime();
    const std::unique_ptr<CDB_ATOM_NETLIST> reference = ruve_retiming_test::copy_of(*f.netlist);
    TRACE_CAPTURE trace;
    EXPECT_EQ(r.do_iter(), 1);
    EXPECT_EQ(trace.lines_starting_with("TOTAL CLUSTER SCORE"),
              TEXTS{"TOTAL CLUSTER SCORE: 2 = 3 - 1 (1) of 5 nodes in 16.000000 bits"});
    const std::vector<CDB_ATOM_NODE*> rams = rams_of(f.netlist);
    ASSERT_EQ(rams.size(), 1u);
    EXPECT_EQ(leaf_of(rams[0]), "q2_RAM");
    EXPECT_EQ(atoms_ending_with(f.netlist, "q2_REGGED").size(), 1u);
    const std::vector<CDB_ATOM_NODE*> wrappers = atoms_ending_with(f.netlist, "_ORER");
    ASSERT_EQ(wrappers.size(), 1u);
    EXPECT_EQ(source_of(wrappers[0], DB_DATA_B), data_out(rams[0]));
    EXPECT_EQ(source_of(rams[0], DB_RAM_ADDRESS_A, 3), wrappers[0]->get_output_term_by_type(DB_COMB_OUT));
    ruve_retiming_test::expect_equivalent(*reference, *f.netlist, "the split counter");
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

// A toggle of family 46, q' = q ^ en, read by the pins u (u = q) and w
// (w = !q) through LUTs; every slack ratio 1.0, two small RAM blocks.
struct TOGGLE {
    TOGGLE() : compile(46, nullptr) {
        CDB_ATOM_NETLIST* nl = compile.get_netlist();
        netlist = nl;
        q = ruve_test::make_ff(nl, 46, "tg|q");
        n = ruve_ram_map_test::make_lut(nl, 46, "tg|n");
        u = ruve_ram_map_test::make_lut(nl, 46, "tg|u");
        w = ruve_ram_map_test::make_lut(nl, 46, "tg|w");
        CDB_ATOM_NODE* en = make_pin(nl, "en");
        CDB_ATOM_NODE* clk = make_pin(nl, "clk");
        CDB_ATOM_NODE* cb = ruve_test::add_atom(nl, new CDB_ATOM_CLKBUF(), "tg|cb", DB_CLKBUF_OUT);
        connect(clk, DB_PIN_OUT, cb, DB_CLKBUF_IN);
        connect(cb, DB_CLKBUF_OUT, q, DB_CLOCK)->set_global_type(4);
        connect(n, DB_COMB_OUT, q, DB_REGIN);
        connect(q, DB_REG_OUT, n, DB_DATA_A);
        connect(en, DB_PIN_OUT, n, DB_DATA_B);
        n->set_lutmask(lut_mask(46, [](int x) { return ((x & 1) != 0) != ((x & 2) != 0); }), false);
        for (CDB_ATOM_NODE* reader : {u, w}) {
            connect(q, DB_REG_OUT, reader, DB_DATA_A);
            const bool invert = reader == w;
            reader->set_lutmask(lut_mask(46, [invert](int x) { return ((x & 1) != 0) != invert; }), false);
            CDB_ATOM_NODE* pin = ruve_test::add_atom(nl, CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_PIN"),
                                                     reader == u ? "u" : "w", DB_PADOUT);
            connect(reader, DB_COMB_OUT, pin, DB_IO_DATAIN);
            (reader == u ? u_pin : w_pin) = pin;
        }
        engine.reset(new ruve_timing_test::ENGINE(&compile));
        ruve_ram_map_test::retime_all(*engine, nl, 1.0);
        slots = ruve_ram_map_test::set_ram_slots(2, 0, 0);
    }
    ruve_test::SCOPED_TEMP_CWD cwd;
    RUVE_HOST_COMPILE compile;
    CDB_ATOM_NETLIST* netlist = nullptr;
    CDB_ATOM_NODE *q = nullptr, *n = nullptr, *u = nullptr, *w = nullptr, *u_pin = nullptr, *w_pin = nullptr;
    std::unique_ptr<ruve_timing_test::ENGINE> engine;
    bool slots = false;
};

// Mapped directly, the toggle and both readers give three data bits over
// two address bits (en, q); w powers up at 1, so its column is stored
// complemented and one inverter drives its pin.  The flow grows no cluster
// with both readers (each reader leaves q two readers outside): it maps q
// with u, and w reads q's slice.
TEST(RuveRamMap, ToggleWithTwoOutputs) {
    struct CASE {
        const char* what;
        bool direct;
        std::vector<unsigned long long> words;
        std::vector<std::string> slices;
    };
    const CASE cases[] = {
        {"q, n, u and w directly", true, {0, 7, 7, 0}, {"q_RAM", "u_RAM", "w_RAM"}},
        {"through the flow", false, {0, 3, 3, 0}, {"q_RAM", "u_RAM"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        MSG_CAPTURE capture;
        TOGGLE g;
        ASSERT_TRUE(g.slots);
        const std::unique_ptr<CDB_ATOM_NETLIST> reference = ruve_retiming_test::copy_of(*g.netlist);
        const std::string mif = ruve_ram_map_test::next_mif_name(g.engine->api);
        if (c.direct) {
            int gain = 0;
            EXPECT_EQ(map_cluster(g.engine->api, g.netlist, g.q, {g.q, g.n, g.u, g.w}, &gain), 1);
            EXPECT_EQ(gain, 3);
        } else {
            EXPECT_EQ(ruve_ram_map_test::ram_map_do_iter(g.engine->api), 1);
        }
        EXPECT_EQ(file_lines(mif), mif_lines(int(c.slices.size()), c.words));
        const std::vector<CDB_ATOM_NODE*> rams = rams_of(g.netlist);
        std::vector<std::string> slices;
        for (CDB_ATOM_NODE* ram : rams) slices.push_back(leaf_of(ram));
        std::sort(slices.begin(), slices.end());
        EXPECT_EQ(slices, c.slices);
        const CDB_ATOM_RAM* q_ram = slice_of(rams, "q");
        const CDB_ATOM_RAM* u_ram = slice_of(rams, "u");
        ASSERT_TRUE(q_ram && u_ram);
        EXPECT_EQ(source_of(g.u_pin, DB_IO_DATAIN), data_out(u_ram));
        const std::vector<CDB_ATOM_NODE*> inverters = atoms_ending_with(g.netlist, "_RTM0");
        if (c.direct) {
            ASSERT_EQ(inverters.size(), 1u);
            EXPECT_EQ(inverters[0]->get_lutmask(0).get_value(), 0xAAAAAAAAAAAAAAAAull);
            EXPECT_EQ(source_of(inverters[0], DB_DATA_A), data_out(slice_of(rams, "w")));
            EXPECT_EQ(source_of(g.w_pin, DB_IO_DATAIN), inverters[0]->get_output_term_by_type(DB_COMB_OUT));
        } else {
            EXPECT_EQ(inverters.size(), 0u);
            EXPECT_EQ(source_of(g.w, DB_DATA_A), data_out(q_ram));
        }
        ruve_retiming_test::expect_equivalent(*reference, *g.netlist, c.what);
        EXPECT_EQ(error_texts(capture), TEXTS{});
    }
}

// Three copies of the counter and one free block: the choice takes all
// three, the first is mapped, and the recount after it leaves no block for
// the other two.
TEST(RuveRamMap, ThreeCountersOneFreeBlock) {
    MSG_CAPTURE capture;
    RAM_MAP_FIXTURE r(46, 1);
    ASSERT_TRUE(r.slots);
    COUNTER& f = r.x.f;
    const COUNTER_BITS copies[] = {f.add_copy("cnt2"), f.add_copy("cnt3")};
    r.x.retime();
    const std::unique_ptr<CDB_ATOM_NETLIST> reference = ruve_retiming_test::copy_of(*f.netlist);
    TRACE_CAPTURE trace;
    EXPECT_EQ(r.do_iter(), 1);
    const TEXTS totals = trace.lines_starting_with("Total of");
    ASSERT_EQ(totals.size(), 1u);
    EXPECT_NE(totals[0].find(" required to find 3 clusters."), std::string::npos) << totals[0];
    // The counts when the utility is made, then the recount after the first
    // memory.
    const TEXTS counts = trace.lines_starting_with("TEST: ram_count[0]");
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.front(), "TEST: ram_count[0] = 1");
    EXPECT_EQ(counts.back(), "TEST: ram_count[0] = 0");
    EXPECT_EQ(std::count(counts.begin(), counts.end(), "TEST: ram_count[0] = 0"), 1);
    ASSERT_FALSE(capture.messages().empty());
    const MSG_RECORD& message = capture.messages().back();
    EXPECT_EQ(message.text, "Logic to memory mapping created 1 memory blocks");
    ASSERT_EQ(message.children.size(), 1u);
    EXPECT_EQ(message.children[0].text.rfind("Created memory cnt|q0_FSYN_RAM", 0), 0u) << message.children[0].text;
    EXPECT_EQ(rams_of(f.netlist).size(), 4u);
    // The copies passed over keep their logic.
    for (const COUNTER_BITS& copy : copies) EXPECT_EQ(source_of(copy.tc, DB_IO_DATAIN), f.out(copy.t));
    ruve_retiming_test::expect_equivalent(*reference, *f.netlist, "three counters");
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

// A data terminal that feeds a carry chain: the counter of family 46 with
// two arithmetic cells w -> x (x's carry out = q0 & q1, w passing q1 on)
// whose carry out starts the chain ch0 -> ch1 (sums en ^ carry in to the
// pins s0, s1).  Mapped with the counter, x's bit reaches ch0 through a
// carry-out wire LUT; ch0 has parity 0 (w 0, x 1, ch0 0), so an extra cell
// starts the new chain in front of the wire LUT.
TEST(RuveRamMap, DataBitFeedingACarryChain) {
    MSG_CAPTURE capture;
    RAM_MAP_FIXTURE r(46);
    ASSERT_TRUE(r.slots);
    COUNTER& f = r.x.f;
    // Carry out = DATA_A (the wire mask); carry out = DATA_A & carry in, sum = DATA_A ^ carry in.
    const CDB_LUTMASK pass(6, 0x0000AAAA00005555ull), add(6, 0x0000FFFF00005555ull);
    CDB_ATOM_NODE* w = ruve_ram_map_test::make_lut(f.netlist, 46, "cnt|w");
    CDB_ATOM_NODE* x = ruve_ram_map_test::make_lut(f.netlist, 46, "cnt|x");
    CDB_ATOM_NODE* ch[2] = {ruve_ram_map_test::make_lut(f.netlist, 46, "cnt|ch0"),
                            ruve_ram_map_test::make_lut(f.netlist, 46, "cnt|ch1")};
    connect(f.q[1], DB_REG_OUT, w, DB_DATA_A);
    connect(f.q[0], DB_REG_OUT, x, DB_DATA_A);
    connect(w, DB_CARRY_OUT, x, DB_CARRY_IN);
    connect(x, DB_CARRY_OUT, ch[0], DB_CARRY_IN);
    connect(ch[0], DB_CARRY_OUT, ch[1], DB_CARRY_IN);
    w->set_lutmask(pass, false);
    x->set_lutmask(add, false);
    CDB_ATOM_NODE* sums[2] = {};
    for (int i = 0; i < 2; ++i) {
        connect(f.en, DB_PIN_OUT, ch[i], DB_DATA_A);
        ch[i]->set_lutmask(add, false);
        sums[i] = ruve_test::add_atom(f.netlist, CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_PIN"),
                                      "s" + std::to_string(i), DB_PADOUT);
        connect(ch[i], DB_SUM_OUT, sums[i], DB_IO_DATAIN);
    }
    r.x.retime();
    const std::unique_ptr<CDB_ATOM_NETLIST> reference = ruve_retiming_test::copy_of(*f.netlist);
    const std::string mif = ruve_ram_map_test::next_mif_name(f.api());
    std::vector<CDB_ATOM_NODE*> members = f.members();
    members.push_back(w);
    members.push_back(x);
    int gain = 0;
    TRACE_CAPTURE trace;
    EXPECT_EQ(map_cluster(f.api(), f.netlist, f.q[0], members, &gain), 1);
    STORED stored = counter_stored(false, false);
    stored["x"] = [](unsigned a) { return (next_state(a) & 3) == 3; };
    const std::vector<CDB_ATOM_NODE*> rams = rams_of(f.netlist);
    ASSERT_EQ(rams.size(), 5u);
    EXPECT_EQ(file_lines(mif), mif_lines(5, expected_words(rams, stored, 16)));

    const std::vector<CDB_ATOM_NODE*> wires = atoms_ending_with(f.netlist, "ch0_carryout");
    const std::vector<CDB_ATOM_NODE*> extras = atoms_ending_with(f.netlist, "ch0_carryout_2");
    ASSERT_EQ(wires.size(), 1u);
    ASSERT_EQ(extras.size(), 1u);
    EXPECT_EQ(source_of(ch[0], DB_CARRY_IN), wires[0]->get_output_term_by_type(DB_CARRY_OUT));
    EXPECT_EQ(source_of(wires[0], DB_DATA_A), data_out(slice_of(rams, "x")));
    EXPECT_EQ(source_of(wires[0], DB_CARRY_IN), extras[0]->get_output_term_by_type(DB_CARRY_OUT));
    EXPECT_EQ(extras[0]->get_input_term_by_type(DB_CARRY_IN), nullptr);
    char extra_line[64];
    std::snprintf(extra_line, sizeof(extra_line), "creating extra node before %d", wires[0]->get_id());
    EXPECT_EQ(trace.lines_starting_with("creating extra node"), TEXTS{extra_line});
    EXPECT_FALSE(x->get_output_term_by_type(DB_CARRY_OUT)->has_fanout());
    ruve_retiming_test::expect_equivalent(*reference, *f.netlist, "the counter feeding a carry chain");
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

// map_to_ram refuses a cluster it cannot map before its first edit: the
// report (none for registers without a clock, which the loader accepts),
// the netlist and the file counter unchanged, answer 0.
TEST(RuveRamMap, MapToRamRefusesBeforeAnyEdit) {
    // The carry rows: a cell x of the cluster (x = q0 + carry in, its sum to
    // a pin) reads the carry out of a cell w outside it (w passes en on).
    enum SETUP { NO_CLOCK, DB_IS_A_FILE, FIFO_AT_THE_NAME, CARRY_TWO_FANOUTS, CARRY_INTO_DATA };
    struct CASE {
        const char* what;
        SETUP setup;
        const char* error;
    };
    const CASE cases[] = {
        {"registers without a clock", NO_CLOCK, ""},
        {"the file cannot be written", DB_IS_A_FILE, "mif_file.is_open()"},
        // Refused by name, neither opened nor waited on.
        {"a FIFO at the file's name", FIFO_AT_THE_NAME, ": not a regular file"},
        {"a carry-out address bit with two fanouts", CARRY_TWO_FANOUTS, "!done"},
        {"a carry-out address bit into a data input", CARRY_INTO_DATA, "iterm->get_any_usage_as() == ::DB_CARRY_IN"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        ruve_test::SCOPED_TEMP_CWD cwd;
        MSG_CAPTURE capture;
        ruve_ram_map_test::MANAGER_FIXTURE x;
        COUNTER& f = x.f;
        std::vector<CDB_ATOM_NODE*> members = f.members();
        if (c.setup == NO_CLOCK) {
            for (CDB_ATOM_NODE* q : f.q) q->get_input_term_by_type(DB_CLOCK)->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
        } else if (c.setup == DB_IS_A_FILE) {
            std::ofstream("db") << "a file where the folder should be\n";
        } else if (c.setup == FIFO_AT_THE_NAME) {
            ASSERT_EQ(::mkdir("db", 0777), 0);
            ASSERT_EQ(::mkfifo(ruve_ram_map_test::next_mif_name(f.api()).c_str(), 0600), 0);
        } else {
            CDB_ATOM_NODE* w = ruve_ram_map_test::make_lut(f.netlist, 46, "cnt|w");
            CDB_ATOM_NODE* cx = ruve_ram_map_test::make_lut(f.netlist, 46, "cnt|x");
            connect(f.en, DB_PIN_OUT, w, DB_DATA_A);
            w->set_lutmask(CDB_LUTMASK(6, 0x0000AAAA00005555ull), false);
            connect(f.q[0], DB_REG_OUT, cx, DB_DATA_A);
            connect(w, DB_CARRY_OUT, cx, c.setup == CARRY_TWO_FANOUTS ? DB_CARRY_IN : DB_DATA_B);
            cx->set_lutmask(CDB_LUTMASK(6, 0x0000FFFF00005555ull), false);
            std::vector<CDB_ATOM_NODE*> summed = {cx};
            if (c.setup == CARRY_TWO_FANOUTS) {
                summed.push_back(ruve_ram_map_test::make_lut(f.netlist, 46, "cnt|other"));
                connect(w, DB_CARRY_OUT, summed.back(), DB_CARRY_IN);
            }
            for (CDB_ATOM_NODE* cell : summed)
                connect(cell, DB_SUM_OUT,
                        ruve_test::add_atom(f.netlist, CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_PIN"),
                                            short_name(cell) + "_sum", DB_PADOUT),
                        DB_IO_DATAIN);
            members.push_back(cx);
            x.retime();
        }
        x.manager->set_register_type(RUVE_CANONICAL_REGISTER(f.q[0]));
        const std::string fifo = ruve_ram_map_test::next_mif_name(f.api());
        ruve_ram_map_test::expect_map_to_ram_refuses(
            x, x.cluster(members), c.setup == FIFO_AT_THE_NAME ? fifo + c.error : std::string(c.error));
        if (c.setup == FIFO_AT_THE_NAME) {
            struct stat st {};
            ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
        }
    }
}

// A carry out among the address bits: n0 becomes an arithmetic cell whose
// carry input is en, passed on by a cell w outside the cluster (n0's sum =
// q0 ^ en, as before).  Mapping turns n0 into a wire LUT that hands the
// carry to its sum output, which feeds that address bit of every slice.
TEST(RuveRamMap, CarryOutAddressBitThroughACarryInWireLut) {
    MSG_CAPTURE capture;
    RAM_MAP_FIXTURE r(46);
    ASSERT_TRUE(r.slots);
    COUNTER& f = r.x.f;
    CDB_ATOM_NODE* w = ruve_ram_map_test::make_lut(f.netlist, 46, "cnt|w");
    connect(f.en, DB_PIN_OUT, w, DB_DATA_A);
    w->set_lutmask(CDB_LUTMASK(6, 0x0000AAAA00005555ull), false);
    CDB_ATOM_NODE* n0 = f.n[0];
    n0->get_input_term_by_type(DB_DATA_B)->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
    connect(w, DB_CARRY_OUT, n0, DB_CARRY_IN);
    n0->set_lutmask(CDB_LUTMASK(6, 0x0000FFFF00005555ull), false);
    connect(n0, DB_SUM_OUT, f.q[0], DB_REGIN);
    ASSERT_FALSE(n0->get_output_term_by_type(DB_COMB_OUT)->has_fanout());
    r.x.retime();
    const std::unique_ptr<CDB_ATOM_NETLIST> reference = ruve_retiming_test::copy_of(*f.netlist);
    int gain = 0;
    TRACE_CAPTURE trace;
    EXPECT_EQ(map_cluster(f.api(), f.netlist, f.q[0], f.members(), &gain), 1);
    EXPECT_EQ(trace.lines_starting_with("node is"), TEXTS{"node is " + std::to_string(w->get_id())});
    EXPECT_EQ(trace.lines_starting_with("Converting node"),
              TEXTS{"Converting node " + std::to_string(n0->get_id()) + " to a carry_chain_wirelut!"});
    const std::vector<CDB_ATOM_NODE*> rams = rams_of(f.netlist);
    ASSERT_EQ(rams.size(), 4u);
    for (CDB_ATOM_NODE* ram : rams) {
        SCOPED_TRACE(leaf_of(ram));
        bool carried = false;
        for (int b = 0; b < CUT_RAM_UTIL::get_address_width(ram, CDB_RAM_PORT_A); ++b)
            if (source_of(ram, DB_RAM_ADDRESS_A, b) == n0->get_output_term_by_type(DB_SUM_OUT)) carried = true;
        EXPECT_TRUE(carried);
    }
    ruve_retiming_test::expect_equivalent(*reference, *f.netlist, "a carry out among the address bits");
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

}  // namespace
