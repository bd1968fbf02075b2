// Skew-driven retiming: the passes that end an iteration.  The demux pass
// (registers with synchronous controls become plain registers behind a
// multiplexer LUT) and the split pass (a LUT copied per group of equivalent
// fanout registers), each checked by simulation from power-up.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_remux.h"
#include "host/ruve_host_env.h"
#include "suite/cdb/cdb_lutmask.h"
#include "tests/ruve/ruve_rtm_test_support.h"

using namespace ruve_rtm_test;

namespace {

typedef std::vector<std::string> LINES;

// The LUT that drives the register's data input.
CDB_ATOM_NODE* data_lut(CDB_ATOM_NODE* reg) {
    // An open data input has no source, so the result is null. The driver found may also be
    // something other than a LUT, which is why the callers test is_lcell_comb() or compare with a
    // known node.
    CDB_ATOM_ITERM* datain = reg->get_input_term_by_type(DB_REGIN, 0);
    CDB_ATOM_OTERM* source = datain ? datain->get_source() : nullptr;
    return source ? source->get_my_node() : nullptr;
}

bool used(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    // A term that exists but has been disconnected counts as unused, just like a missing term or a
    // null node, so a demuxed register may keep its control terms as long as they are open.
    CDB_ATOM_ITERM* iterm = node ? node->get_input_term_by_type(port, 0) : nullptr;
    return iterm && iterm->is_connected();
}

// The natural-order function of a mode, at the LUT inputs A (bit 0) to F.
bool mux_function(int mode, unsigned i) {
    // The steps run from the innermost multiplexer to the outermost, and a later one overrides an
    // earlier one. In mode 7, entry 10 (B=1, D=1, C=0) gives 1, because a disabled register holds
    // B even while the clear on D is active. Entry 13 (A=1, C=1, D=1) gives 0, because the clear
    // then takes effect.
    const bool a = i & 1, b = i & 2, c = i & 4, d = i & 8, e = i & 16, f = i & 32;
    bool value = a;
    if (mode & 16) value = f ? e : value;
    if (mode & 4) value = d ? false : value;
    if (mode & 2) value = c ? value : b;
    return value;
}

TEST(RuveRtmDemux, MasksOfTheModes) {
    RTM_MODEL m;
    ASSERT_TRUE(m.ok());
    // In mode 3 the low nibble of 0xAC (C=0) is 1100, the pattern of B, and the high nibble (C=1)
    // is 1010, the pattern of A. The mirrored mask holds the same bits in reverse order, so
    // 10101100 becomes 00110101, which is 0x35.
    const struct {
        int mode;
        uint64_t natural, mirrored;
    } rows[] = {
        {3, 0xACACACACACACACACull, 0x3535353535353535ull},  {5, 0x00AA00AA00AA00AAull, 0x5500550055005500ull},
        {7, 0x0CAC0CAC0CAC0CACull, 0x3530353035303530ull},  {25, 0xFFFF0000AAAAAAAAull, 0x555555550000FFFFull},
        {27, 0xFCFC0C0CACACACACull, 0x3535353530303F3Full}, {29, 0x00FF000000AA00AAull, 0x550055000000FF00ull},
        {31, 0x0CFC0C0C0CAC0CACull, 0x3530353030303F30ull},
    };
    RUVE_RTM_DEMUX natural(m.placed->api, false);
    RUVE_RTM_DEMUX mirrored(m.placed->api, true);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        EXPECT_EQ(natural.get_mux_lutmask_for_mode(row.mode), row.natural);
        EXPECT_EQ(mirrored.get_mux_lutmask_for_mode(row.mode), row.mirrored);
        // The literal masks are derived again from mux_function, independently of the class. Entry
        // 63 - i has all six address bits of i complemented, so the mirrored mask is the same
        // function read through inverted inputs.
        for (unsigned i = 0; i < 64; ++i) {
            EXPECT_EQ((row.natural >> i) & 1, mux_function(row.mode, i) ? 1u : 0u) << "entry " << i;
            EXPECT_EQ((row.mirrored >> (63 - i)) & 1, (row.natural >> i) & 1) << "mirrored entry " << i;
        }
    }
    EXPECT_EQ(m.internal_errors(), LINES());
    // Mode 9 is 8 + 1, without the 16 that accompanies the 8 in the valid modes of the table. It
    // yields an empty mask and one internal error.
    EXPECT_EQ(natural.get_mux_lutmask_for_mode(9), 0u);
    EXPECT_EQ(m.internal_errors(), LINES{"Invalid demuxing mode!"});
    // Holding one input at a constant.
    EXPECT_EQ(natural.push_constant_in_lutmask(CDB_LUTMASK(2, 0b0110), 0, 1).get_value(), 0b0011u);
    // 0110 is the XOR of two inputs. With input 0 held at 1 it becomes NOT input 1, which sets
    // entries 0 and 1 (0011). With input 0 held at 0 it becomes input 1, which sets entries 2 and
    // 3 (1100). The result no longer depends on the held input.
    EXPECT_EQ(natural.push_constant_in_lutmask(CDB_LUTMASK(2, 0b0110), 0, 0).get_value(), 0b1100u);
}

// The mode is a sum: 1 as the base, 2 for an enable, 4 for a synchronous clear and 24 for a
// synchronous load. Driven load and clear together give 1 + 4 + 24 = 29. A mode of 0 means that no
// mode line is looked for in the log.
struct PASSES_DEMUX_CASE {
    const char* name;
    std::function<void(RTM_MODEL&)> scene;
    int demuxed;  // 0: rn is left as it was
    int mode;
};

// A scene edits a fresh model, the register is queued by hand, and the end-of-iteration step runs.
// The log, the rewired netlist and the simulated behaviour are then compared with what the row
// expects.
TEST(RuveRtmDemux, RegistersBecomePlainBehindAMultiplexer) {
    const PASSES_DEMUX_CASE cases[] = {
        {"enable only", [](RTM_MODEL& m) { m.link("k", "rn", DB_CLOCK_ENABLE); }, 1, 3},
        {"synchronous clear tied to GND", [](RTM_MODEL& m) { m.in("rn", DB_SYNCH_CLEAR)->set_gnd(); }, 1, 5},
        {"inverted enable with a source",
         [](RTM_MODEL& m) {
             m.link("k", "rn", DB_CLOCK_ENABLE);
             // The inversion does not change the mode. It has to end up in the mask, since the
             // connected LUT inputs are later required to be uninverted.
             m.in("rn", DB_CLOCK_ENABLE)->set_invert();
         },
         1, 3},
        {"enable and driven synchronous clear",
         [](RTM_MODEL& m) {
             m.link("k", "rn", DB_CLOCK_ENABLE);
             m.link("e", "rn", DB_SYNCH_CLEAR);
         },
         1, 7},
        {"load tied to VCC with synchronous data",
         [](RTM_MODEL& m) {
             m.link("k", "rn", DB_SYNCH_DATA);
             // A load tied to VCC is permanently active, so the register takes its synchronous
             // data from k and the data from n no longer matters.
             m.in("rn", DB_SYNCH_LOAD)->set_vcc();
         },
         1, 25},
        {"driven load, synchronous data and clear",
         [](RTM_MODEL& m) {
             m.link("k", "rn", DB_SYNCH_DATA);
             m.link("e", "rn", DB_SYNCH_LOAD);
             m.link("c", "rn", DB_SYNCH_CLEAR);
         },
         1, 29},
        {"grounded asynchronous load",
         [](RTM_MODEL& m) {
             m.link("k", "rn", DB_CLOCK_ENABLE);
             // A grounded asynchronous load can never fire, so it does not stop the demuxing. The
             // next row drives the same port, and there the register must stay as it is.
             m.in("rn", DB_ASYNCH_LOAD)->set_gnd();
         },
         1, 3},
        {"driven asynchronous load",
         [](RTM_MODEL& m) {
             m.link("k", "rn", DB_CLOCK_ENABLE);
             m.link("e", "rn", DB_ASYNCH_LOAD);
         },
         0, 0},
        {"output protected from retiming",
         [](RTM_MODEL& m) {
             m.link("k", "rn", DB_CLOCK_ENABLE);
             // The enable alone would give mode 3, so the protection on the output is what leaves
             // this register unchanged.
             m.placed->env->protect_oterm(m.out("rn"), 5);
         },
         0, 0},
        {"no synchronous control", [](RTM_MODEL&) {}, 0, 0},
        // Inactive controls take no part in the mode: a GND-tied load, and
        // synchronous data without an active load.  A register left without
        // an active control only has those terms opened.
        {"synchronous data without a load", [](RTM_MODEL& m) { m.link("k", "rn", DB_SYNCH_DATA); }, 1, 1},
        {"load tied to GND", [](RTM_MODEL& m) { m.in("rn", DB_SYNCH_LOAD)->set_gnd(); }, 1, 1},
        {"enable and a load tied to GND",
         [](RTM_MODEL& m) {
             m.link("k", "rn", DB_CLOCK_ENABLE);
             m.in("rn", DB_SYNCH_LOAD)->set_gnd();
         },
         1, 3},
        {"enable and synchronous data without a load",
         [](RTM_MODEL& m) {
             m.link("k", "rn", DB_CLOCK_ENABLE);
             m.link("e", "rn", DB_SYNCH_DATA);
         },
         1, 3},
        {"synchronous clear and a load tied to GND",
         [](RTM_MODEL& m) {
             m.link("k", "rn", DB_SYNCH_CLEAR);
             m.in("rn", DB_SYNCH_LOAD)->set_gnd();
         },
         1, 5},
        {"synchronous clear and synchronous data without a load",
         [](RTM_MODEL& m) {
             m.link("k", "rn", DB_SYNCH_CLEAR);
             m.link("e", "rn", DB_SYNCH_DATA);
         },
         1, 5},
        {"enable, synchronous data and a load tied to GND",
         [](RTM_MODEL& m) {
             m.link("k", "rn", DB_CLOCK_ENABLE);
             m.link("e", "rn", DB_SYNCH_DATA);
             m.in("rn", DB_SYNCH_LOAD)->set_gnd();
         },
         1, 3},
        // Open data and open synchronous data read 0: constants in the mask.
        {"open data input with an enable",
         [](RTM_MODEL& m) {
             m.link("k", "rn", DB_CLOCK_ENABLE);
             // The multiplexer still needs a value for A when the enable is active. With the data
             // input open, the next value is 0 when enabled and the held value otherwise.
             m.in("rn", DB_REGIN)->disconnect_from_source(CDB_NET_ITERM::CONNECT_OPEN);
         },
         1, 3},
        {"driven load without synchronous data",
         [](RTM_MODEL& m) { m.link("k", "rn", DB_SYNCH_LOAD); },
         1, 25},
    };
    for (const PASSES_DEMUX_CASE& c : cases) {
        SCOPED_TRACE(c.name);
        RTM_MODEL m;
        ASSERT_TRUE(m.ok());
        c.scene(m);
        // The snapshot and the saved text are taken after the scene has edited the model and
        // before the passes run, so the comparisons below show what the passes changed and not
        // what the scene did.
        m.snapshot();
        const std::string before = m.text();
        CDB_ATOM_NODE* rn = m.atom("rn");
        // The demuxer works from this set of ids. The split queue stays empty, so the value
        // returned by end_of_iter_operations() is the demux count alone.
        m.rtm->m_registers_to_demux.insert(rn->get_id());
        EXPECT_EQ(m.rtm->end_of_iter_operations(), c.demuxed);
        EXPECT_EQ(m.lines_with("Demuxed < " + std::to_string(c.demuxed) + " > nodes"), 1);
        EXPECT_EQ(m.lines_with("Split < 0 > nodes"), 1);
        if (c.mode) {
            EXPECT_EQ(m.lines_with("   Demuxing node < " + std::to_string(rn->get_id()) + " > in mode < " +
                                   std::to_string(c.mode) + " >"),
                      1);
        }
        // A refused register must leave the netlist text identical. The loop then moves on, since
        // the checks below expect a rewired register.
        if (c.demuxed == 0) {
            EXPECT_EQ(m.text(), before) << "an undemuxed register changed";
            EXPECT_EQ(m.internal_errors(), c.mode ? LINES{"Invalid demuxing mode!"} : LINES());
            continue;
        }
        EXPECT_EQ(m.internal_errors(), LINES());
        // No synchronous control is left; a LUT computes the next value.
        for (DB_INPUT_PORT_TYPE port : {DB_CLOCK_ENABLE, DB_SYNCH_CLEAR, DB_SYNCH_DATA, DB_SYNCH_LOAD})
            EXPECT_FALSE(used(rn, port)) << port;
        if (c.mode == 1) {
            // Only inactive controls: the register keeps its data input, no LUT.
            EXPECT_EQ(data_lut(rn), m.atom("n"));
            m.expect_equivalent(c.name, false);
            continue;
        }
        CDB_ATOM_NODE* lut = data_lut(rn);
        // The LUT is dereferenced by the checks that follow, so a missing one has to end the test
        // here.
        ASSERT_TRUE(lut && lut->is_lcell_comb());
        // The multiplexer is retiming's own logic, not one for remuxing.
        ASSERT_TRUE(RUVE_REMUX::m_demuxed_nodes);
        EXPECT_EQ(RUVE_REMUX::m_demuxed_nodes->count(lut->get_id()), 0u);
        EXPECT_EQ(m.lines_with("REMUX: adding mux"), 0);
        // An inversion left on the register's data input would be applied on top of the one
        // already folded into the mask.
        EXPECT_FALSE(rn->get_input_term_by_type(DB_REGIN, 0)->is_inverted());
        for (CDB_ATOM_ITERM* iterm : lut->get_input_terms()) {
            if (!iterm || !iterm->is_connected()) continue;
            EXPECT_FALSE(iterm->is_inverted()) << "the mask carries inversions";
        }
        // With the enable inactive the register must keep its value, so B of the multiplexer has
        // to be fed from the register's own output.
        if (c.mode & 2) {
            CDB_ATOM_ITERM* feedback = lut->get_input_term_by_type(DB_DATA_B, 0);
            ASSERT_TRUE(feedback);
            EXPECT_EQ(feedback->get_source(), m.out("rn"));
        }
        // A GND clear is folded into the mask: the plain data input.
        if (std::string(c.name) == "synchronous clear tied to GND") {
            EXPECT_FALSE(lut->get_input_term_by_type(DB_DATA_D, 0));
            // This is input A in the mirrored order, the complement of the 0xAAAA pattern that the
            // natural-order test below obtains for the same register.
            EXPECT_EQ(lut->get_lutmask(0).get_value(), 0x5555555555555555ull);
        }
        m.expect_equivalent(c.name, false);
    }
}

// The same grounded clear is taken through the demuxer's steps one at a time, in the order they
// depend on: collect the signals and the mode, fetch the mask of that mode, then fold the
// constants into it.
TEST(RuveRtmDemux, GroundedClearFoldsToTheDataInputInNaturalOrder) {
    RTM_MODEL m;
    ASSERT_TRUE(m.ok());
    m.in("rn", DB_SYNCH_CLEAR)->set_gnd();
    RUVE_RTM_DEMUX demux(m.placed->api, false);
    RUVE_RTM_DEMUX::SIGNAL_LIST signals;
    int mode = 0;
    demux.create_vector_of_signals_and_mode_for_node(m.atom("rn"), &signals, &mode);
    EXPECT_EQ(mode, 5);
    unsigned long long mask = demux.get_mux_lutmask_for_mode(mode);
    // The mode 5 mask repeats 0x00AA, with zeros where D is 1. D is tied to GND, so those entries
    // take the values of their D=0 partners and the mask becomes 0xAA throughout, which is input
    // A.
    demux.fix_lutmask_for_constant_and_inverted_inputs(&mask, &signals);
    EXPECT_EQ(mask, 0xAAAAAAAAAAAAAAAAull);
    // The signal list belongs to the caller, who has to release its entries after the last step
    // that reads them.
    RUVE_RTM_DEMUX::free_signals(&signals);
    EXPECT_EQ(m.internal_errors(), LINES());
}

TEST(RuveRtmDemux, EmptyQueuesStillRunBothPasses) {
    RTM_MODEL m;
    ASSERT_TRUE(m.ok());
    const std::string before = m.text();
    // With nothing queued, both passes still write their start and count lines exactly once, and
    // the netlist must not change.
    EXPECT_EQ(m.rtm->end_of_iter_operations(), 0);
    for (const char* line : {"Running the Demuxer...", "Demuxed < 0 > nodes", "Running the Splitter...", "Split < 0 > nodes"})
        EXPECT_EQ(m.lines_with(line), 1) << line;
    EXPECT_EQ(m.text(), before);
    EXPECT_EQ(m.internal_errors(), LINES());
}

// ---- Split pass ----

// n feeds rn and the registers r2.. at their data inputs; `enables` names
// the enable of each (rn first; "" for none).
void registers_on_n(RTM_MODEL& m, const std::vector<std::string>& enables) {
    // Entry 0 stands for rn, which the model already contains, so just its enable is linked. Entry
    // 1 creates r2, entry 2 creates r3, and so on. The added buffer gives a new register's output
    // a fanout of its own.
    for (size_t i = 0; i < enables.size(); ++i) {
        const std::string name = i == 0 ? "rn" : "r" + std::to_string(i + 1);
        if (i > 0) {
            m.reg(name);
            m.link("n", name, DB_REGIN);
            m.comb(name + "_out", BUFFER);
            m.link(name, name + "_out", DB_DATA_A);
        }
        if (!enables[i].empty()) m.link(enables[i], name, DB_CLOCK_ENABLE);
    }
}

// With copies at 0 the netlist text must stay identical. The moved list can be empty even when a
// copy is made, if the register concerned reads n at a port other than its data input.
struct SPLIT_CASE {
    const char* name;
    std::function<void(RTM_MODEL&)> scene;
    int copies;
    // Registers whose data input must end on a copy of n.
    std::vector<std::string> moved;
};

// Registers with the same controls form a group. One group keeps n and a further group gets its
// own copy: enables k, k, e make two groups, so one copy is made and r3 moves to it. Four
// registers on k are a single group and need none. Five fanouts with five different enables are
// left alone, although grouping by itself would ask for four copies.
TEST(RuveRtmSplit, LutsCopiedPerGroupOfRegisters) {
    const SPLIT_CASE cases[] = {
        {"two on one enable, one on another", [](RTM_MODEL& m) { registers_on_n(m, {"k", "k", "e"}); }, 1, {"r3"}},
        {"four equivalent registers", [](RTM_MODEL& m) { registers_on_n(m, {"k", "k", "k", "k"}); }, 0, {}},
        {"five fanouts", [](RTM_MODEL& m) { registers_on_n(m, {"k", "e", "c", "d", ""}); }, 0, {}},
        {"a fanout with a global type",
         [](RTM_MODEL& m) {
             registers_on_n(m, {"k", "e"});
             // A global type on one fanout term is enough to keep the LUT whole, even though the
             // two enables differ.
             m.in("r2", DB_REGIN)->set_global_type(2);
         },
         0,
         {}},
        {"synchronous data of a register whose load is driven",
         [](RTM_MODEL& m) {
             registers_on_n(m, {"k"});
             m.reg("r2");
             // r2 reads n through its synchronous data and takes its ordinary data from c. The
             // copy therefore shows in the count and in the simulation, and not at the data input
             // that the moved list checks.
             m.link("n", "r2", DB_SYNCH_DATA);
             m.link("e", "r2", DB_SYNCH_LOAD);
             m.link("c", "r2", DB_REGIN);
             m.comb("r2_out", BUFFER);
             m.link("r2", "r2_out", DB_DATA_A);
         },
         1,
         {}},
        {"a cell of a carry chain",
         [](RTM_MODEL& m) {
             registers_on_n(m, {"k", "e"});
             CDB_ATOM_NODE* cell = m.comb("ch", 0);
             cell->set_lutmask(CDB_LUTMASK(6, stored_arithmetic(6, 0x000033330000AAAAull)), false);
             // The carry link makes n part of a chain. The different enables would otherwise call
             // for a copy.
             ruve_test::connect(cell, DB_CARRY_OUT, m.atom("n"), DB_CARRY_IN);
         },
         0,
         {}},
        {"output protected from retiming",
         [](RTM_MODEL& m) {
             registers_on_n(m, {"k", "e"});
             m.placed->env->protect_oterm(m.out("n"), 5);
         },
         0,
         {}},
    };
    for (const SPLIT_CASE& c : cases) {
        SCOPED_TRACE(c.name);
        RTM_MODEL m;
        ASSERT_TRUE(m.ok());
        c.scene(m);
        m.snapshot();
        const std::string before = m.text();
        CDB_ATOM_NODE* n = m.atom("n");
        m.rtm->m_nodes_to_split.insert(n->get_id());
        EXPECT_EQ(m.rtm->end_of_iter_operations(), c.copies);
        EXPECT_EQ(m.lines_with("Split < " + std::to_string(c.copies) + " > nodes"), 1);
        EXPECT_EQ(m.internal_errors(), LINES());
        if (c.copies == 0) {
            // A refusal must leave no trace in the netlist, such as a copy without fanout.
            EXPECT_EQ(m.text(), before);
            continue;
        }
        EXPECT_EQ(m.lines_with("Created split node < "), c.copies);
        // The register of the first term keeps n.
        EXPECT_EQ(data_lut(m.atom("rn")), n);
        for (const std::string& name : c.moved) {
            // Being moved means that the register's data comes from a LUT other than n. Whether
            // that LUT computes the same function is left to the simulation below.
            CDB_ATOM_NODE* lut = data_lut(m.atom(name));
            EXPECT_TRUE(lut && lut != n && lut->is_lcell_comb()) << name;
        }
        m.expect_equivalent(c.name, false);
    }
}

}  // namespace
