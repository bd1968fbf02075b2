// RAM-based shift registers on small family-46 netlists: a RAM whose port A
// writes and port B reads every cycle at addresses from a register counter.
// The counter's simulation, the detection and verification rules, and the
// shortening by one stage, checked by verifying the rebuilt structure again.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_shift_reg_manager.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cfg/cfg.h"
#include "suite/cut/cut.h"
#include "suite/msg/msg.h"
#include "suite/sim/sim.h"
#include "tests/ruve/ruve_pipe_async_test_support.h"
#include "tests/ruve/ruve_test_support.h"

namespace {

using ruve_test::connect;
using ruve_test::make_comb;
using ruve_test::make_ff;

// The mask of a 6-input-family LUT over its first n inputs, stored in the
// complemented bit order (entry s at bit 63 - s; unused inputs read 0).
unsigned long long lut6_mask(int n, const std::function<bool(int)>& f) {
    unsigned long long mask = 0;
    for (int s = 0; s < (1 << n); ++s)
        if (f(s)) mask |= 1ull << (63 - s);
    return mask;
}

// The same over the first n inputs in the family's own order: the 4-input
// families (12, 39) in natural order over 16 entries, the others as above.
CDB_LUTMASK family_mask(int family, int n, const std::function<bool(int)>& f) {
    if (family != 12 && family != 39) return CDB_LUTMASK(6, lut6_mask(n, f));
    unsigned long long mask = 0;
    for (int s = 0; s < 16; ++s)
        if (f(s & ((1 << n) - 1))) mask |= 1ull << s;
    return CDB_LUTMASK(4, mask);
}

struct COUNTER_OPTIONS {
    int family = 46;
    int bits = 3;
    std::vector<int> next;     // next-state table (default: up-count wrapping at length - 1)
    int length = 8;
    int rams = 1;
    int data_bits = 1;
    bool ripple = false;       // a ripple up-counter of `bits` bits instead of the table
    int gap = -1;              // address bit from which the RAM's term indices skip one
    bool pins = false;         // d and the q outputs are pins (for the simulator)
    bool offset2 = false;      // write address two cycles behind the read address
    int clear_bits = 0;        // a clear counter of that many bits clears port B's output
                               // through a transient of length - 1 states
    int copies = 1;            // independent shift registers (names of copy i > 0 start "xi_")
    bool tap = false;          // with pins: a register tr reads n1, a pin tap reads tr
    // With pins: a pin r drives this input (DB_CLEAR or DB_ASYNCH_LOAD, with
    // an open DB_ASYNCH_DATA) of every counter register.
    DB_INPUT_PORT_TYPE counter_async = DB_MAX_INPUT_PORT_TYPE;
    bool ram_contents = false;  // the RAMs' words start 1, 0, 1, 1, 0, 1, 0, 0, ...
};

// clk -> a counter of registers c0.. with next-state LUTs n0.. -> RAM
// address ports A and B; pin d -> RAM port-A data; port-B data -> q.
struct SHIFT_REG {
    explicit SHIFT_REG(const COUNTER_OPTIONS& o) : options(o) {
        timed = std::make_unique<ruve_pipe_async_test::GRID_ENGINE>(
            o.family, 4, [&](CDB_ATOM_NETLIST* netlist) { build(netlist); });
        if (!timed->api) return;
        api = timed->api;
        for (CDB_ATOM_NODE* node : *timed->compile->get_netlist()) timed->locate(node, 1, 1);
    }
    // The lists hold the atoms of every copy, in copy order; each copy is
    // built on lists of its own.
    void build(CDB_ATOM_NETLIST* netlist) {
        std::vector<CDB_ATOM_NODE*> all[4];
        std::vector<CDB_ATOM_ITERM*> all_sinks;
        for (int i = 0; i < options.copies; ++i) {
            prefix = i ? "x" + std::to_string(i) + "_" : "";
            std::vector<CDB_ATOM_NODE*>* lists[4] = {&counter, &next_state, &rams, &clear_counter};
            for (std::vector<CDB_ATOM_NODE*>* list : lists) list->clear();
            sinks.clear();
            build_copy(netlist);
            for (int k = 0; k < 4; ++k) all[k].insert(all[k].end(), lists[k]->begin(), lists[k]->end());
            all_sinks.insert(all_sinks.end(), sinks.begin(), sinks.end());
        }
        counter = all[0];
        next_state = all[1];
        rams = all[2];
        clear_counter = all[3];
        sinks = all_sinks;
    }
    void build_copy(CDB_ATOM_NETLIST* netlist) {
        const int f = options.family;
        clk = make_comb(netlist, f, prefix + "clk");
        d = make_comb(netlist, f, prefix + "d");
        for (int j = 0; j < options.bits; ++j) {
            counter.push_back(make_ff(netlist, f, prefix + "c" + std::to_string(j)));
            connect(clk, DB_COMB_OUT, counter.back(), DB_CLOCK);
        }
        const int n = options.bits;
        // The counter's true bits (bit 1 of the offset-2 counter is held
        // complemented, read through an inverter, so that it starts at 2).
        std::vector<std::pair<CDB_ATOM_NODE*, DB_OUTPUT_PORT_TYPE>> bit;
        for (int j = 0; j < n; ++j) bit.push_back({counter[j], DB_REG_OUT});
        if (options.offset2) {
            CDB_ATOM_NODE* inv = make_comb(netlist, f, prefix + "t1");
            connect(counter[1], DB_REG_OUT, inv, DB_DATA_A);
            inv->set_lutmask(CDB_LUTMASK(6, lut6_mask(1, [](int s) { return !(s & 1); })), false);
            bit[1] = {inv, DB_COMB_OUT};
            next_state.push_back(inv);
        }
        if (options.ripple) {
            // Bit j toggles when every lower bit is 1 (an AND chain carries it).
            CDB_ATOM_NODE* carry = nullptr;
            for (int j = 0; j < n; ++j) {
                CDB_ATOM_NODE* next = make_comb(netlist, f, prefix + "n" + std::to_string(j));
                connect(counter[j], DB_REG_OUT, next, DB_DATA_A);
                if (carry) connect(carry, DB_COMB_OUT, next, DB_DATA_B);
                next->set_lutmask(CDB_LUTMASK(6, lut6_mask(2, [j](int s) {
                                      const bool a = s & 1, b = j == 0 ? true : (s & 2) != 0;
                                      return a != b;
                                  })),
                                  false);
                connect(next, DB_COMB_OUT, counter[j], DB_REGIN);
                CDB_ATOM_NODE* and_cell = make_comb(netlist, f, prefix + "a" + std::to_string(j));
                connect(counter[j], DB_REG_OUT, and_cell, DB_DATA_A);
                if (carry) connect(carry, DB_COMB_OUT, and_cell, DB_DATA_B);
                and_cell->set_lutmask(
                    CDB_LUTMASK(6, lut6_mask(2, [j](int s) { return (s & 1) && (j == 0 || (s & 2)); })), false);
                carry = and_cell;
            }
        } else {
            std::vector<int> table = options.next;
            if (table.empty())
                for (int v = 0; v < (1 << n); ++v) table.push_back(v >= options.length - 1 ? 0 : v + 1);
            for (int j = 0; j < n; ++j) {
                CDB_ATOM_NODE* next = make_comb(netlist, f, prefix + "n" + std::to_string(j));
                for (int k = 0; k < n; ++k)
                    connect(bit[k].first, bit[k].second, next, DB_INPUT_PORT_TYPE(DB_DATA_A + k));
                const bool complemented = options.offset2 && j == 1;
                next->set_lutmask(
                    family_mask(f, n, [&](int s) { return (((table[s] >> j) & 1) != 0) != complemented; }), false);
                if (f == 12 || f == 39) next->set_bit(CDB_ATOM_BIT_DATAC_IS_DATA);  // input C, not the carry-in
                connect(next, DB_COMB_OUT, counter[j], DB_REGIN);
                next_state.push_back(next);
                if (options.tap && options.pins && j == 1) {
                    // Logic outside the shift register reads its counter.
                    tap_reg = make_ff(netlist, f, prefix + "tr");
                    connect(clk, DB_COMB_OUT, tap_reg, DB_CLOCK);
                    connect(next, DB_COMB_OUT, tap_reg, DB_REGIN);
                    CDB_ATOM_NODE* pin = ruve_test::add_atom(
                        netlist, CDB_ATOM_NODE::create_by_class_name(blif_import_family_classes(f)->pin.name),
                        prefix + "tap", DB_PADOUT);
                    connect(tap_reg, DB_REG_OUT, pin, DB_IO_DATAIN);
                }
            }
        }
        // The write address: each true bit through two registers (bit 0
        // held complemented in the first, so that the chain powers up as
        // the counter's two states before its start).
        std::vector<std::pair<CDB_ATOM_NODE*, DB_OUTPUT_PORT_TYPE>> write = bit;
        for (int j = 0; options.offset2 && j < n; ++j) {
            for (int copy = 0; copy < 2; ++copy) {
                const std::string name = prefix + "w" + std::to_string(j) + (copy ? "b" : "a");
                CDB_ATOM_NODE* reg = make_ff(netlist, f, name);
                connect(clk, DB_COMB_OUT, reg, DB_CLOCK);
                std::pair<CDB_ATOM_NODE*, DB_OUTPUT_PORT_TYPE> from = write[j];
                if (j == 0) {
                    CDB_ATOM_NODE* inv = make_comb(netlist, f, name + "_inv");
                    connect(from.first, from.second, inv, DB_DATA_A);
                    inv->set_lutmask(CDB_LUTMASK(6, lut6_mask(1, [](int s) { return !(s & 1); })), false);
                    next_state.push_back(inv);
                    from = {inv, DB_COMB_OUT};
                }
                connect(from.first, from.second, reg, DB_REGIN);
                counter.push_back(reg);
                write[j] = {reg, DB_REG_OUT};
            }
        }
        CDB_ATOM_NODE* clear = options.clear_bits > 0 ? build_clear_counter(netlist) : nullptr;
        const BLIF_FAMILY_CLASSES* classes = blif_import_family_classes(f);
        if (options.pins && options.counter_async != DB_MAX_INPUT_PORT_TYPE) {
            CDB_ATOM_NODE* r =
                ruve_test::add_atom(netlist, CDB_ATOM_NODE::create_by_class_name(classes->pin.name), prefix + "r",
                                    DB_PIN_OUT);
            for (int j = 0; j < n; ++j) {
                connect(r, DB_PIN_OUT, counter[j], options.counter_async);
                if (options.counter_async == DB_ASYNCH_LOAD) counter[j]->add_input_term(DB_ASYNCH_DATA);
            }
        }
        DB_OUTPUT_PORT_TYPE d_out = DB_COMB_OUT;
        if (options.pins) {
            netlist->delete_atom(d);
            d = ruve_test::add_atom(netlist, CDB_ATOM_NODE::create_by_class_name(classes->pin.name), prefix + "d",
                                    DB_PIN_OUT);
            d_out = DB_PIN_OUT;
        }
        for (int r = 0; r < options.rams; ++r) {
            CDB_ATOM_NODE* ram = ruve_test::add_atom(netlist, CDB_ATOM_NODE::create_node(options.family,
                                                                                         CDB_ATOM_BASIC_RAM),
                                                     prefix + "ram" + std::to_string(r), DB_RAM_DATA_OUT_B);
            connect(clk, DB_COMB_OUT, ram, DB_RAM_CLOCK_A);
            ram->add_input_term(DB_RAM_WRITE_ENABLE_A)->set_vcc();
            ram->add_input_term(DB_RAM_READ_ENABLE_B)->set_vcc();
            for (int k = 0; k < n; ++k) {
                const unsigned short index = (unsigned short)(options.gap >= 0 && k >= options.gap ? k + 1 : k);
                connect(write[k].first, write[k].second, ram, DB_RAM_ADDRESS_A, index);
                connect(bit[k].first, bit[k].second, ram, DB_RAM_ADDRESS_B, index);
            }
            for (int b = 0; b < options.data_bits; ++b) {
                connect(d, d_out, ram, DB_RAM_DATA_IN_A, (unsigned short)b);
                if (b > 0) ram->add_output_term(DB_RAM_DATA_OUT_B, (unsigned short)b, ram->get_instance_name());
                const std::string q_name = prefix + "q" + std::to_string(r) + "_" + std::to_string(b);
                CDB_ATOM_NODE* q = options.pins ? ruve_test::add_atom(netlist,
                                                                      CDB_ATOM_NODE::create_by_class_name(classes->pin.name),
                                                                      q_name, DB_PADOUT)
                                                : make_comb(netlist, f, q_name);
                CDB_ATOM_ITERM* in = q->add_input_term(options.pins ? DB_IO_DATAIN : DB_DATA_A);
                in->insert_fanin(ram->get_output_term_by_type(DB_RAM_DATA_OUT_B, b));
                sinks.push_back(in);
            }
            static_cast<CDB_ATOM_RAM*>(ram)->set_physical_port_clock(DB_RAM_CLOCK_A, CDB_RAM_PORT_B);
            if (clear) {
                // Active high on the output register only; the counter's
                // register is 0 through the transient, so the input inverts.
                connect(clear, DB_REG_OUT, ram, DB_RAM_CLEAR_B)->set_invert();
                static_cast<CDB_ATOM_RAM*>(ram)->set_physical_port_clear(DB_RAM_CLEAR_B, CDB_RAM_PORT_B);
                static_cast<CDB_ATOM_RAM*>(ram)->set_physical_port_address_clear(-1, CDB_RAM_PORT_B);
            }
            // 2^bits words of data_bits bits, port B's output registered.
            for (CDB_RAM_PORT_ENUM port : {CDB_RAM_PORT_A, CDB_RAM_PORT_B}) {
                CUT_RAM_UTIL::set_logical_depth(ram, 1 << n, port);
                CUT_RAM_UTIL::set_logical_width(ram, options.data_bits, port);
                CUT_RAM_UTIL::set_address_width(ram, n, port);
                CUT_RAM_UTIL::set_last_address(ram, (1 << n) - 1, port);
                CUT_RAM_UTIL::set_data_width(ram, options.data_bits, port);
            }
            CUT_RAM_UTIL::set_ram_mode(ram, CDB_RAM_PORT_B, cdb_make_ram_flags({9, 21}));
            if (options.ram_contents) {
                VTL_BOOL_VECTOR words((1u << n) * unsigned(options.data_bits));
                for (unsigned a = 0; a < words.size(); ++a) words.set(a, (0xB5u >> (a % 8)) & 1u);
                static_cast<CDB_ATOM_RAM*>(ram)->set_content(words);
            }
            rams.push_back(ram);
        }
    }
    // A saturating up-counter k0.. over a carry chain of incrementer cells
    // that starts at ~(length - 2): it reaches all ones after length - 2
    // cycles, and its carry out, registered in `clr`, then stays 1.  Bits
    // set in the start value are held complemented (an inverter on each side
    // of the register).  Returns `clr`.
    CDB_ATOM_NODE* build_clear_counter(CDB_ATOM_NETLIST* netlist) {
        const int f = options.family, s = options.clear_bits;
        const int start = ~(options.length - 2) & ((1 << s) - 1);
        auto inverter = [&](std::pair<CDB_ATOM_NODE*, DB_OUTPUT_PORT_TYPE> from, const std::string& name) {
            CDB_ATOM_NODE* inv = make_comb(netlist, f, prefix + name);
            connect(from.first, from.second, inv, DB_DATA_A);
            inv->set_lutmask(CDB_LUTMASK(6, lut6_mask(1, [](int v) { return !(v & 1); })), false);
            next_state.push_back(inv);
            return std::make_pair(inv, DB_COMB_OUT);
        };
        std::vector<CDB_ATOM_NODE*> cells;
        for (int i = 0; i <= s; ++i) {
            CDB_ATOM_NODE* cell = make_comb(netlist, f, prefix + "kadd" + std::to_string(i));
            cell->add_input_term(DB_CARRY_IN);
            if (i > 0) connect(cells.back(), DB_CARRY_OUT, cell, DB_CARRY_IN);
            const unsigned long long high = i == 0 ? 0 : 0xffffull, low = i == s ? 0 : 0xffull;
            cell->set_lutmask(CDB_LUTMASK(6, (high << 32) | low), false);
            cells.push_back(cell);
            next_state.push_back(cell);
        }
        std::pair<CDB_ATOM_NODE*, DB_OUTPUT_PORT_TYPE> hold = inverter({cells[s], DB_SUM_OUT}, "khold");
        for (int i = 0; i < s; ++i) {
            CDB_ATOM_NODE* k = make_ff(netlist, f, prefix + "k" + std::to_string(i));
            connect(clk, DB_COMB_OUT, k, DB_CLOCK);
            connect(hold.first, hold.second, k, DB_CLOCK_ENABLE);
            std::pair<CDB_ATOM_NODE*, DB_OUTPUT_PORT_TYPE> in{cells[i], DB_SUM_OUT}, out{k, DB_REG_OUT};
            if ((start >> i) & 1) {
                in = inverter(in, "kin" + std::to_string(i));
                out = inverter(out, "kout" + std::to_string(i));
            }
            connect(in.first, in.second, k, DB_REGIN);
            connect(out.first, out.second, cells[i], DB_DATA_D);
            counter.push_back(k);
            clear_counter.push_back(k);
        }
        CDB_ATOM_NODE* clr = make_ff(netlist, f, prefix + "clr");
        connect(clk, DB_COMB_OUT, clr, DB_CLOCK);
        connect(cells[s], DB_SUM_OUT, clr, DB_REGIN);
        counter.push_back(clr);
        return clr;
    }
    bool ok() const { return api != nullptr; }
    RUVE_SR_NODE_SET working_set() const {
        RUVE_SR_NODE_SET set(counter.begin(), counter.end());
        set.insert(next_state.begin(), next_state.end());
        set.insert(rams.begin(), rams.end());
        return set;
    }

    COUNTER_OPTIONS options;
    std::string prefix;  // of the names of the copy being built
    std::unique_ptr<ruve_pipe_async_test::GRID_ENGINE> timed;
    RUVE_API* api = nullptr;
    CDB_ATOM_NODE* clk = nullptr;
    CDB_ATOM_NODE* d = nullptr;
    std::vector<CDB_ATOM_NODE*> counter, next_state, rams;
    std::vector<CDB_ATOM_NODE*> clear_counter;  // k0.. of the clear counter
    CDB_ATOM_NODE* tap_reg = nullptr;           // tr of the tap option
    std::vector<CDB_ATOM_ITERM*> sinks;  // the q LUT inputs behind port B
};

// What every test runs in: its own working directory, messages and the full
// trace captured.
struct SCENE {
    ruve_test::SCOPED_TEMP_CWD cwd;
    CFG_SCOPED_OVERRIDE full{"fsyn_debug_msg_full", "on"};
    MSG_CAPTURE capture;
    ruve_test::TRACE_CAPTURE trace;
    int count(const std::string& text) const { return trace.count_containing(text); }
};

// A copy of a netlist through its text form (null when it fails).
std::unique_ptr<CDB_ATOM_NETLIST> copy_of(const CDB_ATOM_NETLIST& netlist) {
    std::string text, error;
    if (!cdb_netlist_to_text(netlist, &text, &error)) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    std::unique_ptr<CDB_ATOM_NETLIST> copy = cdb_netlist_from_text(text, "before", &error);
    if (!copy) ADD_FAILURE() << error;
    return copy;
}

// The rewritten netlist simulates like the one before (1,000 cycles, two
// stimuli).
void expect_simulates_as(const CDB_ATOM_NETLIST& before, const CDB_ATOM_NETLIST& after, const std::string& what) {
    for (uint64_t seed : {1, 2}) {
        std::optional<SIM_MISMATCH> mismatch = sim_compare(before, after, 1000, seed);
        EXPECT_FALSE(mismatch) << what << ", seed " << seed << ": " << (mismatch ? mismatch->text : "");
    }
}

CDB_ATOM_NODE* driver_of(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port, int index = 0) {
    CDB_ATOM_ITERM* iterm = node ? node->get_input_term_by_type(port, (unsigned short)index) : nullptr;
    return iterm && iterm->get_source() ? iterm->get_source()->get_my_node() : nullptr;
}

// The address taps of a rebuilt offset-2 counter, whose address registers
// are those that drove the write address: read bit 1 through a new inverter
// (its register holds the complement), the others straight from the address
// registers; every write bit two register copies behind its read tap, bit 0
// with an inverter in front of each copy.
void expect_offset2_taps(const SHIFT_REG& sr, const std::vector<CDB_ATOM_NODE*>& address) {
    RUVE_NET_UTIL* net_util = sr.api->get_fsyn_net_util();
    auto is_new_inverter = [](CDB_ATOM_NODE* node) {
        return node && node->is_lcell_comb() && node->get_lutmask_value() == 0xaaaaaaaaaaaaaaaaull;
    };
    CDB_ATOM_NODE* ram = sr.rams[0];
    for (int j = 0; j < sr.options.bits; ++j) {
        CDB_ATOM_NODE* read_tap = driver_of(ram, DB_RAM_ADDRESS_B, j);
        if (j == 1) {
            EXPECT_TRUE(is_new_inverter(read_tap));
            EXPECT_EQ(driver_of(read_tap, DB_DATA_A), address[1]);
        } else {
            EXPECT_EQ(read_tap, address[(size_t)j]) << j;
        }
        CDB_ATOM_NODE* from = driver_of(ram, DB_RAM_ADDRESS_A, j);
        for (int copy = 0; copy < 2; ++copy) {
            ASSERT_TRUE(from && net_util->is_ff(from)) << j << " " << copy;
            EXPECT_EQ(std::count(sr.counter.begin(), sr.counter.end(), from), 0) << j << " " << copy;
            from = driver_of(from, DB_REGIN);
            if (j == 0) {
                EXPECT_TRUE(is_new_inverter(from)) << copy;
                from = driver_of(from, DB_DATA_A);
            }
        }
        EXPECT_EQ(from, read_tap) << j;
    }
}

int count_cells_with_mask(CDB_ATOM_NETLIST* netlist, unsigned long long mask) {
    int n = 0;
    for (CDB_ATOM_NODE* node : *netlist)
        if (node->is_lcell_comb() && node->get_lutmask_value() == mask &&
            std::string(node->get_instance_name() ? node->get_instance_name()->get_path() : "").find(
                "_shred") != std::string::npos)
            ++n;
    return n;
}

// ---------------------------------------------------------------------------
// Simulation
// ---------------------------------------------------------------------------

TEST(RuveShiftRegSimulation, CycleOfTheCounter) {
    const struct {
        COUNTER_OPTIONS options;
        bool simulates;
        int equiv, last;
    } cases[] = {
        {{46, 3, {}, 8}, true, 0, 8},
        {{46, 3, {}, 5}, true, 0, 5},
        {{46, 3, {1, 2, 3, 4, 5, 6, 2, 0}}, true, 2, 7},   // a transient of 2, then a cycle of 5
        {{46, 11, {}, 0, 1, 1, true}, false, 0, 0},        // period 2048
    };
    for (const auto& c : cases) {
        SCENE scene;
        SHIFT_REG sr(c.options);
        ASSERT_TRUE(sr.ok());
        RUVE_SHIFT_REG_SIMULATION sim(sr.api->get_fsyn_net_util());
        RUVE_SR_NODE_SET set = sr.working_set();
        if (c.options.ripple)
            for (CDB_ATOM_NODE* node : *sr.timed->compile->get_netlist())
                if (node->is_lcell_comb() && node != sr.clk && node != sr.d) set.insert(node);
        EXPECT_EQ(sim.simulate_shift_register(set), c.simulates) << c.options.bits;
        if (!c.simulates) continue;
        EXPECT_EQ(sim.m_equiv_state, c.equiv);
        EXPECT_EQ(sim.m_last_state, c.last);
        ASSERT_EQ((int)sim.m_write_addresses.size(), c.last);
        for (int s = 0; s < c.last; ++s) {
            EXPECT_EQ(sim.m_read_addresses[s], sim.m_write_addresses[s]);
            // The address is the counter's value: 0, 1, 2, ... along the table.
            const int expected = s == 0 ? 0 : (c.options.next.empty() ? s : c.options.next[sim.m_write_addresses[s - 1]]);
            EXPECT_EQ(sim.m_write_addresses[s], expected) << s;
        }
        EXPECT_TRUE(scene.capture.internal_errors().empty());
    }
}

TEST(RuveShiftRegSimulation, RegisterRuleAndUnconnectedInputs) {
    SCENE scene;
    SHIFT_REG sr({46, 1, {1, 0}});
    ASSERT_TRUE(sr.ok());
    RUVE_NET_UTIL* net_util = sr.api->get_fsyn_net_util();
    CDB_ATOM_NODE* c0 = sr.counter[0];
    CDB_ATOM_OTERM* out = c0->get_output_term_by_type(DB_REG_OUT);
    // Clock enable 0 holds the value; synchronous clear 1 gives 0.
    {
        CDB_ATOM_ITERM* ena = c0->add_input_term(DB_CLOCK_ENABLE);
        ena->set_gnd();
        RUVE_SHIFT_REG_SIMULATION sim(net_util);
        RUVE_SR_NODE_SET set = sr.working_set();
        ASSERT_TRUE(sim.simulate_shift_register(set));
        EXPECT_EQ(sim.m_last_state, 1);
        c0->get_input_term_by_type(DB_CLOCK_ENABLE)->set_vcc();
        CDB_ATOM_ITERM* sclr = c0->add_input_term(DB_SYNCH_CLEAR);
        sclr->set_vcc();
        CDB_ATOM_ITERM* sload = c0->add_input_term(DB_SYNCH_LOAD);
        sload->set_vcc();
        c0->add_input_term(DB_SYNCH_DATA)->set_vcc();
        RUVE_SHIFT_REG_SIMULATION cleared(net_util);
        ASSERT_TRUE(cleared.simulate_shift_register(set));
        EXPECT_EQ(cleared.m_last_state, 1);
        EXPECT_FALSE(cleared.get_oterm_value(out, 0));
        // Without the clear the load wins over the data input.
        sclr->set_gnd();
        RUVE_SHIFT_REG_SIMULATION loaded(net_util);
        ASSERT_TRUE(loaded.simulate_shift_register(set));
        EXPECT_EQ(loaded.m_last_state, 2);
        EXPECT_EQ(loaded.m_equiv_state, 1);
    }
    // An unconnected LUT input takes the atom's default (0), an unconnected
    // input term of a port the cell has reads that default too.
    CDB_ATOM_NODE* n0 = sr.next_state[0];
    RUVE_SHIFT_REG_SIMULATION sim(net_util);
    RUVE_SR_NODE_SET set = sr.working_set();
    ASSERT_TRUE(sim.simulate_shift_register(set));
    EXPECT_FALSE(sim.get_iterm_value(n0, DB_DATA_B, 0));
    EXPECT_FALSE(sim.get_iterm_value(n0, DB_SYNCH_CLEAR, 0));  // a port the cell lacks
    EXPECT_TRUE(sim.get_iterm_value(c0, DB_CLOCK_ENABLE, 0));
    EXPECT_TRUE(scene.capture.internal_errors().empty());
}

TEST(RuveShiftRegSimulation, AddressesOfTwoRams) {
    SCENE scene;
    SHIFT_REG sr({46, 3, {}, 8, 2});
    ASSERT_TRUE(sr.ok());
    RUVE_NET_UTIL* net_util = sr.api->get_fsyn_net_util();
    {
        RUVE_SHIFT_REG_SIMULATION sim(net_util);
        EXPECT_TRUE(sim.simulate_shift_register(sr.working_set()));
    }
    // Port-B address bits 0 and 1 swapped on the second RAM.
    CDB_ATOM_NODE* ram = sr.rams[1];
    ram->get_input_term_by_type(DB_RAM_ADDRESS_B, 0)->insert_fanin(sr.counter[1]->get_output_term_by_type(DB_REG_OUT));
    ram->get_input_term_by_type(DB_RAM_ADDRESS_B, 1)->insert_fanin(sr.counter[0]->get_output_term_by_type(DB_REG_OUT));
    RUVE_SHIFT_REG_SIMULATION sim(net_util);
    EXPECT_FALSE(sim.simulate_shift_register(sr.working_set()));
    EXPECT_EQ(scene.count("ABORTING, RAM addresses don't match for all RAMs"), 1);
    // Address terms 0, 1 and 3: the address stops at the gap (2 bits).
    COUNTER_OPTIONS gapped{46, 3, {}, 8, 1};
    gapped.gap = 2;
    SHIFT_REG gap(gapped);
    ASSERT_TRUE(gap.ok());
    RUVE_SHIFT_REG_SIMULATION two_bits(gap.api->get_fsyn_net_util());
    ASSERT_TRUE(two_bits.simulate_shift_register(gap.working_set()));
    ASSERT_EQ(two_bits.m_last_state, 8);
    for (int s = 0; s < 8; ++s) EXPECT_EQ(two_bits.m_write_addresses[s], s & 3) << s;
}

// ---------------------------------------------------------------------------
// Detection
// ---------------------------------------------------------------------------

TEST(RuveShiftRegDetection, VerifiedIdsAndTheirCache) {
    SCENE scene;
    SHIFT_REG sr({46, 3, {}, 8, 2});
    ASSERT_TRUE(sr.ok());
    RUVE_SHIFT_REG_MANAGER manager(sr.api);
    // Before initialize: reported, 0.
    EXPECT_EQ(manager.get_node_shift_register_id(sr.rams[0]), 0);
    EXPECT_EQ(scene.capture.internal_error_count("m_initialized"), 1);
    EXPECT_EQ(manager.initialize(), 1);
    // Two RAMs on one counter: one id, the older root.
    EXPECT_EQ(manager.get_node_shift_register_id(sr.rams[0]), 1);
    EXPECT_EQ(manager.get_node_shift_register_id(sr.rams[1]), 1);
    EXPECT_EQ(scene.count("Evaluating shift register ID"), 1);
    EXPECT_EQ(scene.count("offset=0 is ok"), 1);
    EXPECT_EQ(scene.count("SHIFT REGISTER OF LENGTH 8"), 1);
    EXPECT_EQ(manager.get_working_set(1).size(), 8u);  // 3 registers, 3 LUTs, 2 RAMs
    EXPECT_EQ(scene.capture.internal_errors().size(), 1u);
}

TEST(RuveShiftRegDetection, Rejections) {
    const struct {
        const char* name;
        std::function<void(SHIFT_REG&)> edit;
        const char* line;  // expected trace line ("" for none)
    } cases[] = {
        {"port A read enable driven",
         [](SHIFT_REG& sr) { connect(sr.d, DB_COMB_OUT, sr.rams[0], DB_RAM_READ_ENABLE_A); },
         "port_a_re must be false!"},
        {"port A write enable open",
         [](SHIFT_REG& sr) {
             sr.rams[0]->get_input_term_by_type(DB_RAM_WRITE_ENABLE_A)->disconnect_from_source(
                 CDB_NET_ITERM::CONNECT_OPEN);
         },
         "port_a_we must be true!"},
        {"port B read enable tied 0",
         [](SHIFT_REG& sr) { sr.rams[0]->get_input_term_by_type(DB_RAM_READ_ENABLE_B)->set_gnd(); },
         "port_b_re must be true!"},
        {"port B write enable tied 1", [](SHIFT_REG& sr) { sr.rams[0]->add_input_term(DB_RAM_WRITE_ENABLE_B)->set_vcc(); },
         "port_b_we must be false!"},
        {"port B unclocked, its address clocked",
         [](SHIFT_REG& sr) {
             static_cast<CDB_ATOM_RAM*>(sr.rams[0])->set_physical_port_clock(DB_MAX_INPUT_PORT_TYPE, CDB_RAM_PORT_B);
             static_cast<CDB_ATOM_RAM*>(sr.rams[0])->set_physical_port_address_clock(DB_RAM_CLOCK_A, CDB_RAM_PORT_B);
         },
         "port b is not clocked and needs to be"},
        {"port B address unclocked",
         [](SHIFT_REG& sr) {
             static_cast<CDB_ATOM_RAM*>(sr.rams[0])->set_physical_port_address_clock(-1, CDB_RAM_PORT_B);
         },
         "port b address is not clocked and needs to be"},
        {"port A clocked",
         [](SHIFT_REG& sr) {
             static_cast<CDB_ATOM_RAM*>(sr.rams[0])->set_physical_port_clock(DB_RAM_CLOCK_A, CDB_RAM_PORT_A);
         },
         "port a address is clocked and shouldn't be"},
        {"port A address cleared",
         [](SHIFT_REG& sr) {
             static_cast<CDB_ATOM_RAM*>(sr.rams[0])->set_physical_port_address_clear(DB_RAM_CLEAR_A, CDB_RAM_PORT_A);
         },
         "port a address is clear and shouldn't be"},
        {"port A output cleared",
         [](SHIFT_REG& sr) {
             static_cast<CDB_ATOM_RAM*>(sr.rams[0])->set_physical_port_clear(DB_RAM_CLEAR_A, CDB_RAM_PORT_A);
             static_cast<CDB_ATOM_RAM*>(sr.rams[0])->set_physical_port_address_clear(-1, CDB_RAM_PORT_A);
         },
         "port a address is clear and shouldn't be"},
        {"port B address cleared",
         [](SHIFT_REG& sr) {
             static_cast<CDB_ATOM_RAM*>(sr.rams[0])->set_physical_port_clear(DB_RAM_CLEAR_A, CDB_RAM_PORT_B);
         },
         "port b address is cleared and shouldn't be"},
        {"another RAM in the counter",
         [](SHIFT_REG& sr) {
             CDB_ATOM_NODE* other = ruve_test::add_atom(sr.timed->compile->get_netlist(),
                                                         CDB_ATOM_NODE::create_node(46, CDB_ATOM_BASIC_RAM), "other",
                                                         DB_RAM_DATA_OUT_B);
             sr.api->get_fsyn_chip_map()->set_node_location(other->get_id(), RUVE_LOC{1, 1, -1, -1});
             connect(other, DB_RAM_DATA_OUT_B, sr.next_state[0], DB_DATA_D);
         },
         ""},
        {"clear cone feeding outside",
         [](SHIFT_REG& sr) {
             CDB_ATOM_NODE* gate = make_comb(sr.timed->compile->get_netlist(), 46, "gate");
             sr.api->get_fsyn_chip_map()->set_node_location(gate->get_id(), RUVE_LOC{1, 1, -1, -1});
             connect(sr.counter[2], DB_REG_OUT, gate, DB_DATA_A);
             connect(gate, DB_COMB_OUT, sr.rams[0], DB_RAM_CLEAR_B);
             connect(gate, DB_COMB_OUT, sr.d, DB_DATA_A);
         },
         "clear outputs to non-working set nodes"},
        {"counter registers on two clocks",
         [](SHIFT_REG& sr) { connect(sr.d, DB_COMB_OUT, sr.counter[1], DB_CLOCK); }, "INCOMPATIBLE CLOCK SIGNAL"},
    };
    // The lines of the ten port rules (two share one text).
    const std::vector<std::string> port_rules = {
        "port_a_we must be true!", "port_b_re must be true!", "port_a_re must be false!",
        "port_b_we must be false!", "port b is not clocked and needs to be",
        "port b address is not clocked and needs to be", "port b address is cleared and shouldn't be",
        "port a address is clear and shouldn't be", "port a address is clocked and shouldn't be"};
    for (const auto& c : cases) {
        SCENE scene;
        SHIFT_REG sr({46, 3, {}, 8, 1});
        ASSERT_TRUE(sr.ok());
        c.edit(sr);
        RUVE_SHIFT_REG_MANAGER manager(sr.api);
        manager.initialize();
        EXPECT_EQ(manager.get_node_shift_register_id(sr.rams[0]), 0) << c.name;
        if (*c.line) {
            EXPECT_GE(scene.count(c.line), 1) << c.name;
            EXPECT_EQ(scene.count("ABORTED!"), 1) << c.name;
        }
        // A port rule fails alone.
        if (std::count(port_rules.begin(), port_rules.end(), c.line)) {
            int failed = 0;
            for (const std::string& rule : port_rules) failed += scene.count(rule);
            EXPECT_EQ(failed, 1) << c.name;
        }
        EXPECT_TRUE(scene.capture.internal_errors().empty()) << c.name;
    }
    // An unconnected port A read-enable term passes.
    SCENE scene;
    SHIFT_REG sr({46, 3, {}, 8, 1});
    ASSERT_TRUE(sr.ok());
    sr.rams[0]->add_input_term(DB_RAM_READ_ENABLE_A);
    RUVE_SHIFT_REG_MANAGER manager(sr.api);
    manager.initialize();
    EXPECT_EQ(manager.get_node_shift_register_id(sr.rams[0]), 1);
}

// An atom the counter may not contain labels every atom on the walk to it 0:
// the RAM is no candidate, and a second RAM whose walk meets a labelled atom
// is none either.
TEST(RuveShiftRegDetection, DisqualifyingAtomsInTheCounter) {
    const struct {
        const char* name;
        std::function<void(SHIFT_REG&)> edit;
    } cases[] = {
        {"a LUT in extended mode",
         [](SHIFT_REG& sr) { connect(sr.d, DB_COMB_OUT, sr.next_state[1], DB_DATA_G); }},
        {"a don't-touch LUT", [](SHIFT_REG& sr) { sr.timed->engine->env->protect_atom(sr.next_state[1]->get_id(), 5); }},
        {"a pin", [](SHIFT_REG& sr) { connect(sr.d, DB_PIN_OUT, sr.next_state[1], DB_DATA_D); }},
        {"another RAM",
         [](SHIFT_REG& sr) {
             CDB_ATOM_NODE* other = ruve_test::add_atom(sr.timed->compile->get_netlist(),
                                                         CDB_ATOM_NODE::create_node(46, CDB_ATOM_BASIC_RAM), "other",
                                                         DB_RAM_DATA_OUT_B);
             sr.timed->locate(other, 1, 1);
             connect(other, DB_RAM_DATA_OUT_B, sr.next_state[1], DB_DATA_D);
         }},
    };
    for (const auto& c : cases) {
        SCENE scene;
        COUNTER_OPTIONS options{46, 3, {}, 8, 2};
        options.pins = std::string(c.name) == "a pin";
        SHIFT_REG sr(options);
        ASSERT_TRUE(sr.ok());
        c.edit(sr);
        RUVE_SHIFT_REG_MANAGER manager(sr.api);
        manager.initialize();
        for (CDB_ATOM_NODE* ram : sr.rams) EXPECT_EQ(manager.get_node_shift_register_id(ram), 0) << c.name;
        // No candidate: nothing is evaluated.
        EXPECT_EQ(scene.count("Evaluating shift register ID"), 0) << c.name;
        EXPECT_TRUE(scene.capture.internal_errors().empty()) << c.name;
    }
}

TEST(RuveShiftRegDetection, ClearPhaseAndOffsets) {
    SCENE scene;
    SHIFT_REG sr({46, 3, {}, 8, 1});
    ASSERT_TRUE(sr.ok());
    RUVE_SHIFT_REG_MANAGER manager(sr.api);
    manager.initialize();
    const RUVE_SR_NODE_SET set = sr.working_set();
    struct ROW {
        int equiv, last;
        std::vector<int> wr, rd;
        bool ok;
        const char* line;
        int offset;
    };
    const ROW rows[] = {
        // Equiv 3, last 7, the write address counting up through the transient.
        {3, 7, {0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4, 5, 6}, true, "offset=0 is ok", 0},
        {3, 8, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}, false, "Clear behaviour is not correct.", 0},
        {3, 7, {0, 2, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4, 5, 6}, false, "at 1, wr_add = 2, expect 1", 0},
        // Offsets 2 and 0 both hold: the addresses do not tell the RAM's
        // delay, and the set is refused.  Constant addresses; a cycle of
        // one or of two states (s + 2 wraps onto s), also behind a
        // transient; addresses of period 2 in a cycle of 4.
        {0, 4, {5, 5, 5, 5}, {5, 5, 5, 5}, false, "offsets 2 and 0 both hold", 0},
        {0, 1, {3}, {3}, false, "offsets 2 and 0 both hold", 0},
        {0, 2, {0, 1}, {0, 1}, false, "offsets 2 and 0 both hold", 0},
        {1, 3, {0, 1, 2}, {0, 1, 2}, false, "offsets 2 and 0 both hold", 0},
        {0, 4, {0, 1, 0, 1}, {0, 1, 0, 1}, false, "offsets 2 and 0 both hold", 0},
        {0, 4, {2, 3, 0, 1}, {0, 1, 2, 3}, true, "offset=2 is ok", 2},
        // One offset holds, but an address is written twice in the cycle:
        // its word is read back after 4 states, then after 2.
        {0, 6, {0, 1, 2, 3, 0, 1}, {0, 1, 2, 3, 0, 1}, false, "write address 0 repeats in the cycle (states 0 and 4)",
         0},
        {2, 5, {4, 5, 6, 7, 6}, {4, 5, 6, 7, 6}, false, "write address 6 repeats in the cycle (states 2 and 4)", 0},
        {0, 4, {1, 2, 3, 0}, {0, 1, 2, 3}, false, "wr_add <-> re_add condition does not hold for offset=0", 0},
    };
    for (const ROW& row : rows) {
        RUVE_SHIFT_REG_SIMULATION sim(sr.api->get_fsyn_net_util());
        ASSERT_TRUE(sim.simulate_shift_register(set));
        sim.m_equiv_state = row.equiv;
        sim.m_last_state = row.last;
        sim.m_write_addresses = row.wr;
        sim.m_read_addresses = row.rd;
        const int before = scene.count(row.line);
        EXPECT_EQ(manager.verify_shift_register_addresses(set, sim), row.ok) << row.line;
        EXPECT_GT(scene.count(row.line), before) << row.line;
        EXPECT_EQ(sim.get_offset(), row.offset) << row.line;
    }
    EXPECT_TRUE(scene.capture.internal_errors().empty());
}

// Counters whose cycle does not give the RAM's delay are no shift
// registers: a cycle of one or two states (both offsets hold), and a cycle
// that writes an address twice.  The trace says why; nothing is shortened.
TEST(RuveShiftRegDetection, ShortOrRepeatingCyclesAreRefused) {
    const struct {
        const char* name;
        COUNTER_OPTIONS options;
        std::function<void(SHIFT_REG&)> edit;
        const char* line;
    } cases[] = {
        {"1-bit counter, 2 words", {46, 1, {1, 0}, 2}, [](SHIFT_REG&) {}, "offsets 2 and 0 both hold"},
        {"synchronous clear tied to VCC",
         {46, 3, {}, 8},
         [](SHIFT_REG& sr) {
             for (CDB_ATOM_NODE* c : sr.counter) c->add_input_term(DB_SYNCH_CLEAR)->set_vcc();
         },
         "offsets 2 and 0 both hold"},
        {"clock enable tied to GND",
         {46, 3, {}, 8},
         [](SHIFT_REG& sr) {
             for (CDB_ATOM_NODE* c : sr.counter) c->add_input_term(DB_CLOCK_ENABLE)->set_gnd();
         },
         "offsets 2 and 0 both hold"},
        {"synchronous clear tied to VCC on bits 1 and 2 (c0 toggles)",
         {46, 3, {}, 8},
         [](SHIFT_REG& sr) {
             for (size_t j = 1; j < 3; ++j) sr.counter[j]->add_input_term(DB_SYNCH_CLEAR)->set_vcc();
         },
         "offsets 2 and 0 both hold"},
        // Counting 0..5 on address terms 0, 1 and 3: the address stops at
        // the gap, and 0 and 1 are written twice a cycle.
        {"cycle of 6 on a 2-bit address",
         [] {
             COUNTER_OPTIONS o{46, 3, {}, 6};
             o.gap = 2;
             return o;
         }(),
         [](SHIFT_REG&) {}, "write address 0 repeats in the cycle (states 0 and 4)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SCENE scene;
        SHIFT_REG sr(c.options);
        ASSERT_TRUE(sr.ok());
        c.edit(sr);
        RUVE_SHIFT_REG_MANAGER manager(sr.api);
        manager.initialize();
        EXPECT_EQ(manager.get_node_shift_register_id(sr.rams[0]), 0);
        EXPECT_EQ(scene.count(c.line), 1);
        EXPECT_EQ(scene.count("SHIFT REGISTER OF LENGTH 0"), 1);
        EXPECT_EQ(manager.test(), 0);
        EXPECT_TRUE(scene.capture.internal_errors().empty());
    }
}

// The clear of port B's output, driven by a clear counter: 1 through the
// transient and 0 in the cycle passes; the same clear not inverted is 0 at
// power-up and 1 in the cycle.
TEST(RuveShiftRegDetection, ClearOfTheTransient) {
    for (bool inverted : {true, false}) {
        SCENE scene;
        COUNTER_OPTIONS options{46, 3, {}, 8, 1};
        options.clear_bits = 3;
        SHIFT_REG sr(options);
        ASSERT_TRUE(sr.ok());
        if (!inverted) sr.rams[0]->get_input_term_by_type(DB_RAM_CLEAR_B)->clear_invert();
        RUVE_SHIFT_REG_MANAGER manager(sr.api);
        manager.initialize();
        EXPECT_EQ(manager.get_node_shift_register_id(sr.rams[0]), inverted ? 1 : 0);
        EXPECT_EQ(scene.count("last_state = 15, equiv_state = 7"), 1) << inverted;
        const std::string ram = std::to_string(sr.rams[0]->get_id());
        EXPECT_EQ(scene.count("Clear bit is zero at state 0 for node " + ram), inverted ? 0 : 1);
        EXPECT_EQ(scene.count("Clear bit is non-zero at state 7 for node " + ram), inverted ? 0 : 1);
        EXPECT_EQ(scene.count("SHIFT REGISTER OF LENGTH " + std::string(inverted ? "8" : "0")), 1) << inverted;
        if (!inverted) {
            // Without a transient (equiv 0) the clear is not looked at.
            RUVE_SHIFT_REG_SIMULATION sim(sr.api->get_fsyn_net_util());
            const RUVE_SR_NODE_SET set = manager.get_working_set(1);
            ASSERT_TRUE(sim.simulate_shift_register(set));
            sim.m_equiv_state = 0;
            sim.m_last_state = 8;
            const int lines = scene.count("Clear bit is");
            EXPECT_TRUE(manager.verify_shift_register_addresses(set, sim));
            EXPECT_EQ(scene.count("Clear bit is"), lines);
        }
        EXPECT_TRUE(scene.capture.internal_errors().empty());
    }
}

TEST(RuveShiftRegDetection, PendingRemovalsAndDeepCones) {
    SCENE scene;
    SHIFT_REG sr({46, 3, {}, 8, 1});
    ASSERT_TRUE(sr.ok());
    // A chain of 100,000 LUTs in front of an address bit: the walk has no
    // recursion to overflow.
    CDB_ATOM_NETLIST* netlist = sr.timed->compile->get_netlist();
    CDB_ATOM_NODE* previous = sr.counter[0];
    DB_OUTPUT_PORT_TYPE out = DB_REG_OUT;
    for (int i = 0; i < 100000; ++i) {
        CDB_ATOM_NODE* lut = make_comb(netlist, 46, "deep" + std::to_string(i));
        connect(previous, out, lut, DB_DATA_A);
        previous = lut;
        out = DB_COMB_OUT;
    }
    connect(previous, out, sr.rams[0], DB_RAM_ADDRESS_A, 3);
    RUVE_SHIFT_REG_MANAGER manager(sr.api);
    manager.initialize();
    EXPECT_EQ(manager.get_working_set(1).size(), 100007u);
    // Nor has the simulation that verifies it (the chain feeds address
    // bit 3 as the default mask gives it: 0, as port B reads it).
    EXPECT_EQ(manager.get_node_shift_register_id(sr.rams[0]), 1);
    EXPECT_EQ(scene.count("SHIFT REGISTER OF LENGTH 8"), 1);
    EXPECT_TRUE(scene.capture.internal_errors().empty());
}

// A LUT lp that reads its own output (a buffer of c0 in its mask) in the
// counter's cone: the simulation asks for a value while computing it, fails,
// and the RAM is no shift register.
TEST(RuveShiftRegDetection, CombinationalLoopInTheCounterIsNoShiftRegister) {
    const struct {
        const char* what;
        bool into_next_state;  // lp read by n0 (else by RAM address bit 3)
    } cases[] = {{"loop in front of an address bit", false}, {"loop read by a next-state LUT", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SCENE scene;
        SHIFT_REG sr({46, 3, {}, 8, 1});
        ASSERT_TRUE(sr.ok());
        CDB_ATOM_NETLIST* netlist = sr.timed->compile->get_netlist();
        CDB_ATOM_NODE* lp = make_comb(netlist, 46, "lp");
        connect(sr.counter[0], DB_REG_OUT, lp, DB_DATA_A);
        connect(lp, DB_COMB_OUT, lp, DB_DATA_B);
        lp->set_lutmask(CDB_LUTMASK(6, lut6_mask(2, [](int s) { return (s & 1) != 0; })), false);
        if (c.into_next_state)
            connect(lp, DB_COMB_OUT, sr.next_state[0], DB_DATA_D);
        else
            connect(lp, DB_COMB_OUT, sr.rams[0], DB_RAM_ADDRESS_A, 3);
        RUVE_SHIFT_REG_MANAGER manager(sr.api);
        manager.initialize();
        EXPECT_EQ(manager.get_node_shift_register_id(sr.rams[0]), 0);
        EXPECT_EQ(scene.count("combinational loop through node " + std::to_string(lp->get_id()) + " in state 0"), 1);
        EXPECT_EQ(scene.count("ABORTED!"), 1);
        // The simulation gives up at once and says so.
        RUVE_SHIFT_REG_SIMULATION sim(sr.api->get_fsyn_net_util());
        RUVE_SR_NODE_SET set = sr.working_set();
        set.insert(lp);
        EXPECT_FALSE(sim.simulate_shift_register(set));
        EXPECT_TRUE(sim.has_combinational_loop());
        EXPECT_TRUE(scene.capture.internal_errors().empty());
    }
}

// ---------------------------------------------------------------------------
// Shortening
// ---------------------------------------------------------------------------

TEST(RuveShiftRegShortening, OneStageOutOfTheCounter) {
    const struct {
        int length;
        bool on_output;
        int data_bits;
        int result;          // the rewrite's new length (0: converted)
        int new_registers;   // registers added next to the RAM
    } cases[] = {
        {8, true, 1, 7, 1},
        {8, false, 1, 7, 1},
        {8, true, 8, 7, 8},
        {5, true, 1, 4, 1},
        {4, true, 8, 0, 6},  // data bit 0: the RAM's delay of L + 2 (offset 0, registered output) in registers
    };
    for (const auto& c : cases) {
        SCENE scene;
        SHIFT_REG sr({46, 3, {}, c.length, 1, c.data_bits});
        ASSERT_TRUE(sr.ok());
        CDB_ATOM_NETLIST* netlist = sr.timed->compile->get_netlist();
        RUVE_SHIFT_REG_MANAGER manager(sr.api);
        manager.initialize();
        ASSERT_EQ(manager.get_node_shift_register_id(sr.rams[0]), 1);
        int registers_before = 0;
        for (CDB_ATOM_NODE* node : *netlist) registers_before += sr.api->get_fsyn_net_util()->is_ff(node) ? 1 : 0;
        EXPECT_TRUE(manager.reduce_shift_register(sr.rams[0], c.on_output)) << c.length;
        EXPECT_EQ(scene.count("shift register reduction to " + std::to_string(c.result)), 1) << c.length;
        if (c.result) {
            EXPECT_EQ(scene.count("new shift register length = " + std::to_string(c.result)), 1) << c.length;
            EXPECT_EQ(scene.count("reduction: ok"), 1);
            // One comparator, four incrementer cells, three next-state cells.
            const int target = c.length - 2;
            EXPECT_EQ(count_cells_with_mask(netlist, ~((1ull << 7) >> target)), 1) << c.length;
            EXPECT_EQ(count_cells_with_mask(netlist, 0xffull), 1);
            EXPECT_EQ(count_cells_with_mask(netlist, 0xffff000000ffull), 2);
            EXPECT_EQ(count_cells_with_mask(netlist, 0xffff00000000ull), 1);
            EXPECT_EQ(count_cells_with_mask(netlist, 0x1010101010101010ull), 3);
            EXPECT_EQ((int)manager.get_nodes_to_remove().size(), 3);  // the old next-state LUTs
        } else {
            EXPECT_EQ(scene.count("converting fully to shift register"), 1);
        }
        int registers_after = 0;
        for (CDB_ATOM_NODE* node : *netlist) registers_after += sr.api->get_fsyn_net_util()->is_ff(node) ? 1 : 0;
        EXPECT_EQ(registers_after - registers_before, c.new_registers) << c.length;
        if (c.on_output) {
            // A register behind each port-B output (or the chain's last one).
            // (after a full conversion only data bit 0 leaves the RAM).
            for (CDB_ATOM_ITERM* sink : sr.sinks) {
                ASSERT_TRUE(sink->get_source());
                const bool moved = c.result || sink == sr.sinks[0];
                EXPECT_EQ(sr.api->get_fsyn_net_util()->is_ff(sink->get_source()->get_my_node()), moved) << c.length;
            }
        } else {
            CDB_ATOM_ITERM* in = sr.rams[0]->get_input_term_by_type(DB_RAM_DATA_IN_A, 0);
            ASSERT_TRUE(in->get_source());
            EXPECT_TRUE(sr.api->get_fsyn_net_util()->is_ff(in->get_source()->get_my_node()));
        }
        // The id stays and is answered from the cache.
        const int evaluations = scene.count("Evaluating shift register ID");
        EXPECT_EQ(manager.get_node_shift_register_id(sr.rams[0]), 1);
        EXPECT_EQ(scene.count("Evaluating shift register ID"), evaluations);
        EXPECT_TRUE(scene.capture.internal_errors().empty()) << c.length;
        // cleanup deletes the old counter cells and empties the tables.
        const int atoms = (int)netlist->size();
        const int queued = (int)manager.get_nodes_to_remove().size();
        EXPECT_TRUE(manager.cleanup());
        EXPECT_EQ((int)netlist->size(), atoms - queued);
        EXPECT_TRUE(manager.get_nodes_to_remove().empty());
        EXPECT_EQ(manager.get_node_shift_register_id(sr.rams[0]), 0);
    }
}

TEST(RuveShiftRegShortening, InvertedDataInputMovesToTheRegister) {
    SCENE scene;
    SHIFT_REG sr({46, 3, {}, 8, 1});
    ASSERT_TRUE(sr.ok());
    CDB_ATOM_ITERM* in = sr.rams[0]->get_input_term_by_type(DB_RAM_DATA_IN_A, 0);
    in->set_invert();
    RUVE_SHIFT_REG_MANAGER manager(sr.api);
    manager.initialize();
    ASSERT_TRUE(manager.reduce_shift_register_on_input(sr.rams[0]));
    CDB_ATOM_NODE* reg = in->get_source()->get_my_node();
    ASSERT_TRUE(sr.api->get_fsyn_net_util()->is_ff(reg));
    EXPECT_FALSE(in->is_inverted());
    CDB_ATOM_ITERM* datain = reg->get_input_term_by_type(DB_REGIN);
    ASSERT_TRUE(datain && datain->get_source());
    EXPECT_EQ(datain->get_source()->get_my_node(), sr.d);
    EXPECT_TRUE(datain->is_inverted());
    manager.cleanup();
    EXPECT_TRUE(scene.capture.internal_errors().empty());
}

TEST(RuveShiftRegShortening, RefusedStructuresAreLeftAlone) {
    const struct {
        const char* name;
        int family;
        std::function<void(SHIFT_REG&)> edit;
        const char* line;
        const char* error;
        int gap = -1;  // address term index skipped by the fixture
        int bits = 3;  // of the counter
    } cases[] = {
        {"4-input family", 12, [](SHIFT_REG&) {}, "shift register shortening needs 6-input LUTs", ""},
        // A 4-bit counter on terms 0, 1, 2 and 4: it verifies on its three
        // low bits (8 addresses, each once a cycle), but address register 3
        // is missing.
        {"gap in the address registers", 46, [](SHIFT_REG&) {}, "reduction: not ok", "ok", 3, 4},
        {"address bit through a LUT", 46,
         [](SHIFT_REG& sr) {
             CDB_ATOM_NODE* buffer = make_comb(sr.timed->compile->get_netlist(), 46, "buffer");
             sr.api->get_fsyn_chip_map()->set_node_location(buffer->get_id(), RUVE_LOC{1, 1, -1, -1});
             connect(sr.counter[1], DB_REG_OUT, buffer, DB_DATA_A);
             buffer->set_lutmask(CDB_LUTMASK(6, lut6_mask(1, [](int s) { return s & 1; })), false);
             for (DB_INPUT_PORT_TYPE port : {DB_RAM_ADDRESS_A, DB_RAM_ADDRESS_B})
                 sr.rams[0]->get_input_term_by_type(port, 1)->insert_fanin(buffer->get_output_term_by_type(DB_COMB_OUT));
         },
         "reduction: not ok", "ok"},
        {"clear counter of a LUT with two inputs", 46,
         [](SHIFT_REG& sr) {
             CDB_ATOM_NETLIST* netlist = sr.timed->compile->get_netlist();
             CDB_ATOM_NODE* gate = make_comb(netlist, 46, "gate");
             CDB_ATOM_NODE* clr = make_ff(netlist, 46, "clr");
             for (CDB_ATOM_NODE* node : {gate, clr})
                 sr.api->get_fsyn_chip_map()->set_node_location(node->get_id(), RUVE_LOC{1, 1, -1, -1});
             connect(sr.clk, DB_COMB_OUT, clr, DB_CLOCK);
             connect(sr.counter[0], DB_REG_OUT, gate, DB_DATA_A);
             connect(sr.counter[1], DB_REG_OUT, gate, DB_DATA_B);
             gate->set_lutmask(CDB_LUTMASK(6, 0), false);
             connect(gate, DB_COMB_OUT, clr, DB_REGIN);
             connect(clr, DB_REG_OUT, sr.rams[0], DB_RAM_CLEAR_B);
         },
         "bad, not a single input node when getting clear", "ok"},
    };
    for (const auto& c : cases) {
        SCENE scene;
        COUNTER_OPTIONS options{c.family, c.bits, {}, 8, 1};
        options.gap = c.gap;
        SHIFT_REG sr(options);
        ASSERT_TRUE(sr.ok());
        c.edit(sr);
        CDB_ATOM_NETLIST* netlist = sr.timed->compile->get_netlist();
        RUVE_SHIFT_REG_MANAGER manager(sr.api);
        manager.initialize();
        ASSERT_EQ(manager.get_node_shift_register_id(sr.rams[0]), 1) << c.name;
        const std::string before = ruve_test::netlist_bytes(*netlist);
        const bool answered = manager.reduce_shift_register(sr.rams[0], true);
        EXPECT_EQ(answered, *c.error != 0) << c.name;
        EXPECT_EQ(scene.count(c.line), 1) << c.name;
        EXPECT_EQ(ruve_test::netlist_bytes(*netlist), before) << c.name;
        if (*c.error) {
            EXPECT_EQ(scene.count("reduction: not ok"), 1) << c.name;
            EXPECT_EQ(scene.capture.internal_error_count(c.error), 1) << c.name;
            EXPECT_EQ(scene.capture.internal_errors().size(), 1u) << c.name;
        } else {
            EXPECT_TRUE(scene.capture.internal_errors().empty()) << c.name;
        }
        EXPECT_TRUE(manager.get_nodes_to_remove().empty());
    }
}

TEST(RuveShiftRegShortening, UnverifiedCandidateIsNotEdited) {
    // A candidate whose verification fails (port A read enable driven):
    // reported, no edit, false.
    SCENE scene;
    SHIFT_REG sr({46, 3, {}, 8, 1});
    ASSERT_TRUE(sr.ok());
    connect(sr.d, DB_COMB_OUT, sr.rams[0], DB_RAM_READ_ENABLE_A);
    RUVE_SHIFT_REG_MANAGER manager(sr.api);
    manager.initialize();
    const std::string before = ruve_test::netlist_bytes(*sr.timed->compile->get_netlist());
    EXPECT_FALSE(manager.reduce_shift_register(sr.rams[0], true));
    EXPECT_EQ(ruve_test::netlist_bytes(*sr.timed->compile->get_netlist()), before);
    EXPECT_EQ(scene.capture.internal_error_count("is_node_shift_register(node)"), 1);
    EXPECT_EQ(scene.capture.internal_error_count("length"), 1);
    EXPECT_EQ(scene.capture.internal_errors().size(), 2u);
    EXPECT_TRUE(manager.get_nodes_to_remove().empty());
}

TEST(RuveShiftRegShortening, TestShortensEveryCandidate) {
    SCENE scene;
    COUNTER_OPTIONS options{46, 3, {}, 8, 1};
    options.copies = 2;
    SHIFT_REG two(options);
    ASSERT_TRUE(two.ok());
    ASSERT_EQ(two.rams.size(), 2u);
    RUVE_SHIFT_REG_MANAGER manager(two.api);
    manager.initialize();
    EXPECT_EQ(manager.get_node_shift_register_id(two.rams[0]), 1);
    EXPECT_EQ(manager.get_node_shift_register_id(two.rams[1]), 2);
    // Each candidate is shortened once on its input side.
    EXPECT_EQ(manager.test(), 2);
    EXPECT_EQ(scene.count("SUPPORT SET 1"), 1);
    EXPECT_EQ(scene.count("SUPPORT SET 2"), 1);
    EXPECT_EQ(scene.count("reduction to 7"), 2);
    EXPECT_EQ(scene.count("new shift register length = 7"), 2);
    for (CDB_ATOM_NODE* ram : two.rams) {
        CDB_ATOM_ITERM* in = ram->get_input_term_by_type(DB_RAM_DATA_IN_A, 0);
        ASSERT_TRUE(in && in->get_source());
        EXPECT_TRUE(two.api->get_fsyn_net_util()->is_ff(in->get_source()->get_my_node()));
    }
    EXPECT_TRUE(scene.capture.internal_errors().empty());
    // A second initialize with removals pending is reported.
    manager.initialize();
    EXPECT_EQ(scene.capture.internal_error_count("!m_nodes_to_remove.size()"), 1);
    manager.cleanup();
}

}  // namespace

namespace {

TEST(RuveShiftRegExample, DelayLineOfTheExampleIsAShiftRegisterOfLength8) {
    SCENE scene;
    std::string error;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist =
        cdb_load_netlist(std::string(PHYSOPT_SOURCE_DIR) + "/examples/shift_reg_vexan.cdb", &error);
    ASSERT_TRUE(netlist) << error;
    ruve_pipe_async_test::GRID_ENGINE timed(46, 4, std::move(netlist));
    ASSERT_TRUE(timed.api);
    CDB_ATOM_NODE* ram = nullptr;
    for (CDB_ATOM_NODE* node : *timed.compile->get_netlist())
        if (node->is_ram()) ram = node;
    ASSERT_TRUE(ram);
    RUVE_SHIFT_REG_MANAGER manager(timed.api);
    manager.initialize();
    EXPECT_EQ(manager.get_node_shift_register_id(ram), 1);
    EXPECT_EQ(scene.count("SHIFT REGISTER OF LENGTH 8"), 1);
    EXPECT_EQ(scene.count("offset=0 is ok"), 1);
}

}  // namespace

namespace {

// The example's delay line shortened on either side keeps its latency: the
// netlist after the reduction simulates like the one before.
TEST(RuveShiftRegExample, ShortenedDelayLineIsEquivalent) {
    for (bool on_output : {true, false}) {
        SCENE scene;
        std::string error;
        const std::string path = std::string(PHYSOPT_SOURCE_DIR) + "/examples/shift_reg_vexan.cdb";
        std::unique_ptr<CDB_ATOM_NETLIST> before = cdb_load_netlist(path, &error);
        std::unique_ptr<CDB_ATOM_NETLIST> netlist = cdb_load_netlist(path, &error);
        ASSERT_TRUE(before && netlist) << error;
        ruve_pipe_async_test::GRID_ENGINE timed(46, 4, std::move(netlist));
        ASSERT_TRUE(timed.api);
        CDB_ATOM_NODE* ram = nullptr;
        for (CDB_ATOM_NODE* node : *timed.compile->get_netlist()) {
            timed.locate(node, 1, 1);
            if (node->is_ram()) ram = node;
        }
        ASSERT_TRUE(ram);
        RUVE_SHIFT_REG_MANAGER manager(timed.api);
        manager.initialize();
        ASSERT_TRUE(manager.reduce_shift_register(ram, on_output));
        EXPECT_EQ(scene.count("new shift register length = 7"), 1);
        manager.cleanup();
        expect_simulates_as(*before, *timed.compile->get_netlist(), on_output ? "on output" : "on input");
        EXPECT_TRUE(scene.capture.internal_errors().empty());
    }
}

}  // namespace

namespace {

// The rewrite itself on a set whose counter is read outside (the rule that
// refuses such a candidate left out): the old next-state LUT n1 that tr
// still reads is not queued for deletion, nor is anything n1 reads, in
// turn; the other dropped atoms are, and cleanup leaves tr its driver.
TEST(RuveShiftRegShortening, AtomsStillReadElsewhereAreNotDeleted) {
    const struct {
        bool on_output, offset2;
    } cases[] = {{true, false}, {false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset2 ? "offset 2, on input" : "offset 0, on output");
        SCENE scene;
        COUNTER_OPTIONS options{46, 3, {}, 8, 1, 1};
        options.pins = true;
        options.tap = true;
        options.offset2 = c.offset2;
        SHIFT_REG sr(options);
        ASSERT_TRUE(sr.ok());
        CDB_ATOM_NODE* n0 = driver_of(sr.counter[0], DB_REGIN);
        CDB_ATOM_NODE* n1 = driver_of(sr.tap_reg, DB_REGIN);
        ASSERT_TRUE(n0 && n1);
        RUVE_SHIFT_REG_MANAGER manager(sr.api);
        manager.initialize();
        RUVE_SR_NODE_SET set = manager.get_working_set(1);
        RUVE_SHIFT_REG_SIMULATION sim(sr.api->get_fsyn_net_util());
        RUVE_CANONICAL_REGISTER reg;
        ASSERT_EQ(manager.is_shift_register(set, sim, reg), 8);
        EXPECT_EQ(manager.reduce_shift_register(set, sim, reg, 1, c.on_output), 7);
        const std::vector<int> queued = manager.get_nodes_to_remove();
        auto is_queued = [&queued](const CDB_ATOM_NODE* node) {
            return std::count(queued.begin(), queued.end(), node->get_id()) > 0;
        };
        EXPECT_FALSE(is_queued(n1));
        // With offset 2 the new counter is built on the write-address
        // registers: the old counter (c0.., n0.., t1) all feeds n1 and stays.
        EXPECT_EQ(is_queued(n0), !c.offset2);
        EXPECT_EQ(is_queued(sr.counter[0]), false);
        if (c.offset2) {
            EXPECT_FALSE(is_queued(sr.next_state[0]));
            EXPECT_FALSE(queued.empty());
        }
        manager.cleanup();
        EXPECT_EQ(driver_of(sr.tap_reg, DB_REGIN), n1);
        for (int k = 0; k < 3; ++k) EXPECT_NE(driver_of(n1, DB_INPUT_PORT_TYPE(DB_DATA_A + k)), nullptr) << k;
        EXPECT_TRUE(scene.capture.internal_errors().empty());
    }
}

// Every shortening keeps the delay: the netlist after it simulates like the
// one before (1,000 cycles, two stimuli).
TEST(RuveShiftRegShortening, SimulatesAsBefore) {
    const struct {
        const char* name;
        int length, data_bits;
        bool on_output, offset2;
        int result;
        // A transient: port B's output cleared for length - 1 states by a
        // 3-bit clear counter.  The rebuilt counter is one state shorter, so
        // the clear counter starts one state later: the bits of
        // (target - 1) XOR (length - 2) are toggled, from its chain's start.
        std::vector<int> toggled = {};
        bool transient = false;
        // tr reads the next-state LUT n1: a shorter counter would change
        // what tr sees, so the structure is refused and nothing is edited.
        bool tap = false;
        // Refused for what a shorter counter does not replay (the trace
        // line says what): a clear or load of the counter registers from a
        // pin, or initial contents of the RAM.
        DB_INPUT_PORT_TYPE counter_async = DB_MAX_INPUT_PORT_TYPE;
        bool ram_contents = false;
        const char* refusal = nullptr;
    } cases[] = {
        {"L 8 on output", 8, 1, true, false, 7},   {"L 8 on input", 8, 1, false, false, 7},
        {"8 data bits", 8, 8, true, false, 7},     {"L 5", 5, 1, true, false, 4},
        {"L 4, converted", 4, 8, false, false, 0}, {"offset 2", 8, 1, true, true, 7},
        {"transient, L 8", 8, 1, true, false, 7, {0, 1}, true},  // 5 ^ 6
        {"transient, L 5", 5, 1, false, false, 4, {0}, true},    // 2 ^ 3
        {"counter read outside, on output", 8, 1, true, false, 0, {}, false, true},
        {"counter read outside, on input", 8, 1, false, false, 0, {}, false, true},
        {"cleared counter", 8, 1, true, false, 0, {}, false, false, DB_CLEAR, false,
         "has an asynchronous clear or load"},
        {"loaded counter", 8, 1, false, false, 0, {}, false, false, DB_ASYNCH_LOAD, false,
         "has an asynchronous clear or load"},
        {"initialised RAM", 8, 1, true, false, 0, {}, false, false, DB_MAX_INPUT_PORT_TYPE, true,
         "has initial contents"},
    };
    for (const auto& c : cases) {
        SCENE scene;
        COUNTER_OPTIONS options{46, 3, {}, c.length, 1, c.data_bits};
        options.pins = true;
        options.offset2 = c.offset2;
        options.clear_bits = c.transient ? 3 : 0;
        options.tap = c.tap;
        options.counter_async = c.counter_async;
        options.ram_contents = c.ram_contents;
        SHIFT_REG sr(options);
        ASSERT_TRUE(sr.ok()) << c.name;
        CDB_ATOM_NETLIST* netlist = sr.timed->compile->get_netlist();
        std::unique_ptr<CDB_ATOM_NETLIST> before = copy_of(*netlist);
        ASSERT_TRUE(before);
        RUVE_SHIFT_REG_MANAGER manager(sr.api);
        manager.initialize();
        if (c.tap || c.refusal) {
            EXPECT_EQ(manager.get_node_shift_register_id(sr.rams[0]), 0) << c.name;
            if (c.tap) {
                ASSERT_TRUE(sr.tap_reg);
                EXPECT_EQ(scene.count("counter node " + std::to_string(sr.next_state[1]->get_id()) +
                                      " is read outside the shift register by node " +
                                      std::to_string(sr.tap_reg->get_id())),
                          1)
                    << c.name;
            } else {
                EXPECT_EQ(scene.count(c.refusal), 1) << c.name;
            }
            // Asked all the same, the shortening refuses before any edit.
            EXPECT_FALSE(manager.reduce_shift_register(sr.rams[0], c.on_output)) << c.name;
            EXPECT_EQ(scene.capture.internal_error_count("is_node_shift_register(node)"), 1) << c.name;
            EXPECT_EQ(scene.capture.internal_error_count("length"), 1) << c.name;
            EXPECT_TRUE(manager.get_nodes_to_remove().empty()) << c.name;
            manager.cleanup();
            expect_simulates_as(*before, *netlist, c.name);
            continue;
        }
        ASSERT_EQ(manager.get_node_shift_register_id(sr.rams[0]), 1) << c.name;
        EXPECT_EQ(scene.count(c.offset2 ? "offset=2 is ok" : "offset=0 is ok"), 1) << c.name;
        std::vector<CDB_ATOM_NODE*> write_address;
        for (int j = 0; j < options.bits; ++j) write_address.push_back(driver_of(sr.rams[0], DB_RAM_ADDRESS_A, j));
        EXPECT_TRUE(manager.reduce_shift_register(sr.rams[0], c.on_output)) << c.name;
        EXPECT_EQ(scene.count("shift register reduction to " + std::to_string(c.result)), 1) << c.name;
        if (c.transient) {
            auto phase = [](int length) {
                return "last_state = " + std::to_string(2 * length - 1) + ", equiv_state = " +
                       std::to_string(length - 1);
            };
            EXPECT_EQ(scene.count(phase(c.length)), 2) << c.name;  // the query and before
            EXPECT_EQ(scene.count(phase(c.length - 1)), 1) << c.name;
            for (int bit : c.toggled)
                EXPECT_EQ(scene.count("toggling clear[" + std::to_string(options.clear_bits - bit - 1) + "] = " +
                                      std::to_string(sr.clear_counter[(size_t)bit]->get_id())),
                          1)
                    << c.name << ", bit " << bit;
            EXPECT_EQ(scene.count("toggling clear["), (int)c.toggled.size()) << c.name;
            EXPECT_EQ(scene.count("new shift register length = " + std::to_string(c.result)), 1) << c.name;
        }
        if (c.offset2) {
            EXPECT_EQ(scene.count("offset=2 is ok"), 3) << c.name;  // the query, before and after
            EXPECT_EQ(count_cells_with_mask(netlist, 0xefefefefefefefefull), 1) << c.name;
            expect_offset2_taps(sr, write_address);
        }
        manager.cleanup();
        expect_simulates_as(*before, *netlist, c.name);
        EXPECT_TRUE(scene.capture.internal_errors().empty()) << c.name;
    }
}

}  // namespace
