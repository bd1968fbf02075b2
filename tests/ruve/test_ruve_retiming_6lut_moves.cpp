// Register moves on 6-LUT netlists (family 27, and family 6 with its
// mirrored masks) committed by the push engine, each checked against the
// netlist before it by simulation from power-up (1,000 cycles, seeds 1 and
// 2) and by the netlist check: every case once as one manual push and once
// through the algorithm driver, and the power-up values a backward push
// across a two-cell arithmetic chain plans for 200 random masks.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "suite/cfg/cfg.h"
#include "tests/ruve/ruve_retiming_6lut_test_support.h"
#include "tests/ruve/ruve_retiming_test_support.h"
#include "tests/test_support.h"

using namespace ruve_test;
using namespace ruve_retiming_test;
using namespace ruve_retiming_6lut_test;

namespace {

const uint64_t BUFFER = 0xAAAAAAAAAAAAAAAAull;
const uint64_t INVERTER = 0x5555555555555555ull;
// F half A, G half not B: sum A ^ B ^ carry-in, carry the majority.
const uint64_t FULL_ADDER = 0x000033330000AAAAull;

// ---- Scenes: each edits the placed model and names the cell to push ----

// rw moves back across the wire LUT w; an inverter is never crossed.
std::string wire_buffer(MODEL&) { return "w"; }
std::string wire_inverter(MODEL& m) {
    m.set_mask("w", INVERTER);
    return "w";
}

// y~comb = w & rb with the wire LUT w reading ra: the dorrel leaf takes ra
// through w.
std::string through_wire(MODEL& m, uint64_t w_mask) {
    m.set_mask("w", w_mask);
    m.in("y~comb", DB_DATA_A)->insert_fanin(m.out("w"));
    m.in("y~comb", DB_DATA_B)->insert_fanin(m.out("rb"));
    m.in("w", DB_DATA_A)->insert_fanin(m.out("ra"));
    return "y~comb";
}
std::string through_buffer(MODEL& m) { return through_wire(m, BUFFER); }
std::string through_inverter(MODEL& m) { return through_wire(m, INVERTER); }

// rn moves back across NAND(ra, rb): its inputs must power up high.
std::string nand(MODEL& m) {
    m.set_mask("n", 0x7777777777777777ull);
    return "n";
}

// ra, marked as holding the complement, moves forward across n: the dorrel
// leaf reads a register that drives the cell directly as it is.
std::string inverted_node(MODEL& m) {
    m.rt()->m_inverted_nodes.insert(m.atom("ra"));
    return "n";
}

// n reads a constant on C: A & B & VCC, or (A & B) | GND.
std::string vcc_input(MODEL& m) {
    m.in("n", DB_DATA_C)->set_vcc();
    m.set_mask("n", 0x8080808080808080ull);
    return "n";
}
std::string gnd_input(MODEL& m) {
    m.in("n", DB_DATA_C)->set_gnd();
    m.set_mask("n", 0xF8F8F8F8F8F8F8F8ull);
    return "n";
}

// ra and rb load w (ra) and kb (rb) when their load is VCC, or when kb
// drives it (pushed with m_sload_push on, on family 6 only: the dorrel leaf
// refuses a register with a driven load).
void loads(MODEL& m, bool driven) {
    const char* const data[2] = {"w", "kb~comb"};
    const char* const regs[2] = {"ra", "rb"};
    for (int i = 0; i < 2; ++i) {
        CDB_ATOM_ITERM* load = m.in(regs[i], DB_SYNCH_LOAD);
        if (driven)
            load->insert_fanin(m.out("kb~comb"));
        else
            load->set_vcc();
        m.in(regs[i], DB_SYNCH_DATA)->insert_fanin(m.out(data[i]));
    }
}
std::string vcc_load(MODEL& m) {
    loads(m, false);
    return "n";
}
std::string driven_load(MODEL& m) {
    loads(m, true);
    return "n";
}

// rn loads kb while its load is tied to VCC (its data input is dead), or
// loads the complement of n: a backward push across n may not take it.
std::string rn_loads_kb(MODEL& m) {
    m.in("rn", DB_SYNCH_LOAD)->set_vcc();
    m.in("rn", DB_SYNCH_DATA)->insert_fanin(m.out("kb~comb"));
    return "n";
}
std::string rn_data_inverted(MODEL& m) {
    m.in("rn", DB_REGIN)->set_invert();
    return "n";
}
// A buffer LUT wn between n and rn; then rn's edits as above, or wn's input
// with the inversion mark.
std::string buffer_before_rn(MODEL& m) {
    CDB_ATOM_NODE* wn = ruve_test::make_comb(m.netlist(), m.family, "wn");
    m.adopt(wn);
    m.set_mask("wn", BUFFER);
    ruve_test::connect(m.atom("n"), DB_COMB_OUT, wn, DB_DATA_A);
    m.in("rn", DB_REGIN)->insert_fanin(m.out("wn"));
    return "n";
}
std::string buffer_then_rn_loads_kb(MODEL& m) {
    buffer_before_rn(m);
    return rn_loads_kb(m);
}
std::string buffer_then_rn_data_inverted(MODEL& m) {
    buffer_before_rn(m);
    return rn_data_inverted(m);
}
std::string buffer_input_inverted(MODEL& m) {
    buffer_before_rn(m);
    m.in("wn", DB_DATA_A)->set_invert();
    return "n";
}

// A register behind n with an enable (kb) and a synchronous clear (w): ra
// against a plain rb (demultiplexed before the move), or rn moving back.
std::string enable_and_clear_forward(MODEL& m) {
    m.in("ra", DB_CLOCK_ENABLE)->insert_fanin(m.out("kb~comb"));
    m.in("ra", DB_SYNCH_CLEAR)->insert_fanin(m.out("w"));
    return "n";
}
std::string enable_and_clear_backward(MODEL& m) {
    m.in("rn", DB_CLOCK_ENABLE)->insert_fanin(m.out("kb~comb"));
    m.in("rn", DB_SYNCH_CLEAR)->insert_fanin(m.out("w"));
    return "n";
}

// Removals: ra and rb lose their only fanout and go; ra also read by
// z~comb stays; ra loading VCC never moves.
std::string plain(MODEL&) { return "n"; }
std::string shared_register(MODEL& m) {
    m.in("z~comb", DB_DATA_C)->insert_fanin(m.out("ra"));
    m.set_mask("z~comb", and_xor_mask());
    return "n";
}
std::string constant_register(MODEL& m) {
    m.in("ra", DB_REGIN)->set_vcc();
    return "n";
}

// Arithmetic chains: four cells; an ALE pair reading the same ra and rb;
// the pair linked by its share outputs too.
std::string four_cell_chain(MODEL& m) {
    add_chain(m, 4, FULL_ADDER);
    return "chain3";
}
std::string ale_pair(MODEL& m) {
    add_chain(m, 2, FULL_ADDER);
    return "chain1";
}
std::string shared_arithmetic(MODEL& m) {
    add_chain(m, 2, FULL_ADDER, true);
    return "chain0";
}

// Two high-speed adders chained through the carry (the second's C from kb
// when the sums are registered; a forward push needs every input
// registered or constant):
// their sums read by z~comb (the first) and y~comb (the second) on C and D,
// directly or through a register each.
std::string chained_adders(MODEL& m, bool registered) {
    CDB_ATOM_NODE* adders[2] = {add_adder(m, nullptr, "adder0"),
                                add_adder(m, registered ? m.out("kb~comb") : nullptr, "adder1")};
    connect(adders[0], DB_COUT0, adders[1], DB_CIN0);
    const char* const readers[2] = {"z~comb", "y~comb"};
    const DB_OUTPUT_PORT_TYPE sums[2] = {DB_SUM_OUT0, DB_SUM_OUT1};
    const DB_INPUT_PORT_TYPE ports[2] = {DB_DATA_C, DB_DATA_D};
    for (int i = 0; i < 2; ++i) {
        m.adopt(adders[i]);
        for (int s = 0; s < 2; ++s) {
            CDB_ATOM_NODE* source = adders[i];
            DB_OUTPUT_PORT_TYPE port = sums[s];
            if (registered) {
                source = m.register_output(adders[i], sums[s], "sum_reg" + std::to_string(2 * i + s));
                port = DB_REG_OUT;
            }
            connect(source, port, m.atom(readers[i]), ports[s]);
        }
        m.set_mask(readers[i], and_xor_mask());
    }
    return "adder0";
}
std::string adders_forward(MODEL& m) { return chained_adders(m, false); }
std::string adders_backward(MODEL& m) { return chained_adders(m, true); }

enum DIRECTION { BACKWARD, FORWARD };

struct MOVE_CASE {
    const char* what;
    std::string (*scene)(MODEL&);
    DIRECTION direction;
    bool moves27, moves6;  // whether one push moves the registers
    bool on6;              // family 6 has the cells
    bool sload_push;       // m_sload_push on
    bool demuxed_first;    // the push fails and queues its registers for
                           // demultiplexing; it moves in the next iteration
};

const MOVE_CASE MOVE_CASES[] = {
    {"register across a buffer", wire_buffer, BACKWARD, true, true, true, false, false},
    {"inverter never crossed", wire_inverter, BACKWARD, false, false, true, false, false},
    {"forward through a wire buffer", through_buffer, FORWARD, true, false, true, false, false},
    {"forward through a wire inverter", through_inverter, FORWARD, true, false, true, false, false},
    {"registers holding the complement", nand, BACKWARD, true, true, true, false, false},
    {"register in the inverted nodes", inverted_node, FORWARD, true, true, false, false, false},
    {"VCC input", vcc_input, BACKWARD, true, true, true, false, false},
    {"GND input", gnd_input, BACKWARD, true, true, true, false, false},
    {"VCC-tied load", vcc_load, FORWARD, true, true, true, false, false},
    {"driven load", driven_load, FORWARD, false, true, true, true, false},
    {"VCC-tied load moving back", rn_loads_kb, BACKWARD, false, false, true, false, false},
    {"inverted data input moving back", rn_data_inverted, BACKWARD, false, false, true, false, false},
    {"register behind a buffer moving back", buffer_before_rn, BACKWARD, true, true, true, false, false},
    {"VCC-tied load behind a buffer", buffer_then_rn_loads_kb, BACKWARD, false, false, true, false, false},
    {"inverted data input behind a buffer", buffer_then_rn_data_inverted, BACKWARD, false, false, true, false,
     false},
    {"buffer with an inverted input", buffer_input_inverted, BACKWARD, false, false, true, false, false},
    {"enable and clear demultiplexed", enable_and_clear_forward, FORWARD, true, true, true, false, true},
    {"enable and clear moving back", enable_and_clear_backward, BACKWARD, true, true, true, false, false},
    {"registers removed", plain, FORWARD, true, true, true, false, false},
    {"register kept for its other fanout", shared_register, FORWARD, true, true, true, false, false},
    {"constant register", constant_register, FORWARD, false, false, true, false, false},
    {"four-cell chain backward", four_cell_chain, BACKWARD, true, true, true, false, false},
    {"four-cell chain forward", four_cell_chain, FORWARD, true, true, true, false, false},
    {"ALE pair with shared inputs", ale_pair, BACKWARD, true, true, true, false, false},
    {"shared-arithmetic pair", shared_arithmetic, BACKWARD, true, true, true, false, false},
    {"chained adders forward", adders_forward, FORWARD, true, false, false, false, false},
    {"chained adders backward", adders_backward, BACKWARD, true, false, false, false, false},
};

// The trace lines written since `mark`, for a failure message.
std::string trace_since(const MODEL& m, size_t mark) {
    std::string text;
    const std::vector<std::string> lines = m.trace->lines();
    for (size_t i = mark; i < lines.size(); ++i) text += lines[i] + "\n";
    return text;
}

// The registers of `ids` that a forward push left without fanout go, as the
// sweep after a run takes them.
void delete_orphans(MODEL& m, const std::vector<int>& ids) {
    for (int id : ids) {
        CDB_ATOM_NODE* node = m.placed->api->get_atom_from_int_id(id);
        CDB_ATOM_OTERM* out = node ? node->get_output_term_by_type(DB_REG_OUT, 0) : nullptr;
        if (out && !out->has_fanout()) m.rt()->delete_register(node);
    }
}

// The model of a case: the sload-push switch is read when the leaf is built.
struct CASE_MODEL {
    CASE_MODEL(const MOVE_CASE& c, int family, int period)
        : sload(c.sload_push ? new CFG_SCOPED_OVERRIDE("fsyn_enable_sload_push", "on") : nullptr),
          fixture(family, MODEL_BLIF, period) {}
    std::unique_ptr<CFG_SCOPED_OVERRIDE> sload;
    UNIT_DELAY_MODEL fixture;
};

}  // namespace

TEST(RuveRetiming6LutMoves, OnePushKeepsTheCircuit) {
    for (const MOVE_CASE& c : MOVE_CASES) {
        for (int family : FAMILIES) {
            if (family == 6 && !c.on6) continue;
            SCOPED_TRACE(testing::Message() << family << " " << c.what);
            CASE_MODEL cm(c, family, 3000);
            MODEL& m = cm.fixture.m;
            ASSERT_TRUE(m.ok());
            const std::string cell = c.scene(m);
            m.snapshot();
            analysed_fom(m);
            const int id = m.atom(cell)->get_id();
            const bool moves = family == 27 ? c.moves27 : c.moves6;
            auto push = [&m, &c, id]() {
                m.rt()->init_iteration();
                bool pushed = false;
                CDB_ATOM_NODE* atom = m.placed->api->get_atom_from_int_id(id);
                if (atom->is_lcell_hsadder()) {
                    // The manual entries take LUT cells only: an adder goes
                    // through the push entry they call.
                    m.rt()->m_retime_backwards = c.direction == BACKWARD;
                    pushed = m.rt()->opt_skew_push(atom) > 0;
                } else {
                    pushed = c.direction == BACKWARD ? m.rt()->single_backward_push(id)
                                                     : m.rt()->single_forward_push(id);
                }
                std::vector<int> taken;
                for (CDB_ATOM_NODE* node : m.rt()->m_regs_to_remove) taken.push_back(node->get_id());
                // The node tracking names the registers a backward move
                // takes (never a wire LUT in front of one).
                if (pushed && c.direction == BACKWARD) {
                    for (const RUVE_NT_NODE_ID& source : m.rt()->m_nt_sources) {
                        EXPECT_NE(std::find(taken.begin(), taken.end(), source.m_atom_id), taken.end())
                            << "tracked source " << source.m_atom_id;
                    }
                }
                m.rt()->fini_iteration();
                delete_orphans(m, taken);
                return pushed;
            };
            if (c.demuxed_first && moves) {
                EXPECT_FALSE(push());
                EXPECT_TRUE(m.traced("DEMUXING {"));
                m.expect_equivalent("demultiplexed");
                analysed_fom(m);
            }
            const size_t mark = m.trace_mark();
            EXPECT_EQ(push(), moves) << trace_since(m, mark);
            m.expect_equivalent(c.what);
            EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
        }
    }
}

// The same cases through the driver (default parameters): the fixture's
// paths fail at 1000 ps, so the run tries to move their registers.
TEST(RuveRetiming6LutMoves, DriverRunKeepsTheCircuit) {
    CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", "on");
#ifdef PHYSOPT_TEST_SANITIZED
    const int STRIDE = 4;  // a few seconds: every fourth run
#else
    const int STRIDE = 1;
#endif
    int runs = 0, moved = 0, turn = 0;
    for (const MOVE_CASE& c : MOVE_CASES) {
        for (int family : FAMILIES) {
            if (family == 6 && !c.on6) continue;
            if (turn++ % STRIDE != 0) continue;
            SCOPED_TRACE(testing::Message() << family << " " << c.what);
            CASE_MODEL cm(c, family, 1000);
            MODEL& m = cm.fixture.m;
            ASSERT_TRUE(m.ok());
            c.scene(m);
            m.snapshot();
            EXPECT_EQ(m.rt()->work(), 1);
            ++runs;
            if (m.rt()->m_nodes_created > 0) ++moved;
            m.expect_equivalent(c.what, true);
            EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
        }
    }
    // The runs are not idle: most make new cells.
    EXPECT_GT(moved, runs / 2);
    RecordProperty("runs", runs);
    RecordProperty("runs_that_moved", moved);
}

namespace {

// 200 copies k of: ra_k, rb_k (from a_k, b_k) and the readers z_k~comb =
// ra_k & c and y_k~comb = rb_k & c; and the model's n (the place new atoms
// take) with ra, rb and rn.
std::string many_chains_blif(int copies) {
    std::string inputs = ".inputs a b c clk", outputs = ".outputs z", body;
    for (int k = 0; k < copies; ++k) {
        const std::string s = "_" + std::to_string(k) + "_";
        inputs += " a" + s + " b" + s;
        outputs += " z" + s + " y" + s;
        body += ".latch a" + s + " ra" + s + " re clk 0\n.latch b" + s + " rb" + s + " re clk 0\n";
        body += ".names ra" + s + " c z" + s + "\n11 1\n.names rb" + s + " c y" + s + "\n11 1\n";
    }
    return ".model many\n" + inputs + "\n" + outputs + "\n.latch a ra re clk 0\n.latch b rb re clk 0\n" +
           ".names ra rb n\n11 1\n.latch n rn re clk 0\n.names rn c z\n11 1\n" + body + ".end\n";
}

}  // namespace

// Two-cell arithmetic chains with random masks (fixed seed) in the family's
// storage order, every second one also linked by its share output: every
// backward push of a chain's two sum registers that plans registers keeps
// the circuit from power-up (cycle 0 shows the removed registers' power-up
// values at the chain's outputs, each on a reader of its own); the pushes
// that cannot find power-up values leave their chain alone.  The forward
// pushes of the registers feeding the chains keep it too.
TEST(RuveRetiming6LutMoves, ChainPowerUpOverRandomMasks) {
#ifdef PHYSOPT_TEST_SANITIZED
    const int COPIES = 50;  // a few seconds
#else
    const int COPIES = 200;
#endif
    const std::string blif = many_chains_blif(COPIES);
    for (DIRECTION direction : {BACKWARD, FORWARD}) {
        for (int family : FAMILIES) {
            SCOPED_TRACE(testing::Message() << family << (direction == BACKWARD ? " backward" : " forward"));
            UNIT_DELAY_MODEL fixture(family, blif.c_str());
            MODEL& m = fixture.m;
            ASSERT_TRUE(m.ok());
            std::mt19937_64 random(1);
            std::vector<std::vector<CDB_ATOM_NODE*>> chains;
            std::vector<std::string> masks;
            for (int k = 0; k < COPIES; ++k) {
                const std::string s = "_" + std::to_string(k) + "_";
                chains.push_back(add_chain(m, 2, 0, k % 2 == 1, s));
                char text[64];
                const uint64_t first = random(), second = random();
                std::snprintf(text, sizeof text, "%016llx %016llx", static_cast<unsigned long long>(first),
                              static_cast<unsigned long long>(second));
                masks.push_back(text);
                chains.back()[0]->set_lutmask(CDB_LUTMASK(6, first), false);
                chains.back()[1]->set_lutmask(CDB_LUTMASK(6, second), false);
            }
            m.snapshot();
            EXPECT_TRUE(m.clean_before);
            analysed_fom(m);
            // One iteration pushes every chain, as the driver's iterations do
            // (forward: ra_k and rb_k, which the readers keep).
            int planned = 0;
            m.rt()->init_iteration();
            for (int k = 0; k < COPIES; ++k) {
                const int id = chains[size_t(k)][1]->get_id();
                if (direction == BACKWARD ? m.rt()->single_backward_push(id) : m.rt()->single_forward_push(id))
                    ++planned;
            }
            m.rt()->fini_iteration();
            // Each output z_k_ / y_k_ names its chain.
            for (uint64_t seed : {1u, 2u}) {
                const std::optional<SIM_MISMATCH> mismatch = sim_compare(*m.before, *m.netlist(), 1000, seed);
                if (!mismatch) continue;
                const size_t at = mismatch->output.find('_');
                const int k = at == std::string::npos ? -1 : std::atoi(mismatch->output.c_str() + at + 1);
                ADD_FAILURE() << "seed " << seed << ": " << mismatch->text
                              << (k >= 0 && k < COPIES ? ", masks " + masks[size_t(k)] : std::string());
            }
            // Most masks let a sum power up low with carry-in 0.
            EXPECT_GT(planned, COPIES / 4);
            RecordProperty(std::string(direction == BACKWARD ? "backward_" : "forward_") + std::to_string(family),
                           planned);
            EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
        }
    }
}
