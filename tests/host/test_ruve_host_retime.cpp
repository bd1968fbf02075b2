// The measured compile's pieces: the test string of the retiming short form,
// the depths, bound and counts of a netlist, and
// the simulation check that compares a compiled netlist with its input.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/ruve_host_flow_options.h"
#include "host/ruve_host_measure.h"
#include "suite/blif/blif.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/hdb/hdb.h"
#include "suite/sim/sim.h"

namespace {

TEST(RuveHostRetime, TestStringOfTheShortForm) {
    static const struct {
        const char* params;
        const char* test_string;  // "" when refused
        const char* error;        // a part of the message when refused
        // The job keeps the input placed when the result measures below it
        // (ruve_host_retime_restores_input of the test string).
        bool keeps_input = true;
    } cases[] = {
        // The job keeps a retiming that leaves the design worse only when
        // the user's parameters ask for it (RESTORE_NETLIST given a value).
        // The item goes first: a last parameter without "=" or a trailing
        // ":" cannot swallow it.
        {"", "RTM(RESTORE_NETLIST=1)", ""},
        {"NI=5:NP=1", "RTM(RESTORE_NETLIST=1:NI=5:NP=1)", ""},
        {"SKEW_RTM=1:NP=1:NI=5:HCI=5:NO_LB=1", "RTM(RESTORE_NETLIST=1:SKEW_RTM=1:NP=1:NI=5:HCI=5:NO_LB=1)", ""},
        {"NI=5:RESTORE_NETLIST=0", "RTM(NI=5:RESTORE_NETLIST=0)", "", false},
        {"RESTORE_NETLIST=1:NP=2", "RTM(RESTORE_NETLIST=1:NP=2)", ""},
        {"NI=5:", "RTM(RESTORE_NETLIST=1:NI=5:)", ""},
        {"NI=5:NP", "RTM(RESTORE_NETLIST=1:NI=5:NP)", ""},
        {"RESTORE_NETLIST=", "RTM(RESTORE_NETLIST=1:RESTORE_NETLIST=)", ""},
        // Keys retiming does not read, with the nearest it does.
        {"NIX=3", "", "--retime: unknown key NIX for RTM; did you mean NI?"},
        {"NI=3:AGG=1", "", "--retime: unknown key AGG for RTM (RESPLIT reads it); did you mean ALG?"},
        {"NI:NP=2", "", "--retime: unknown key 'NI:NP' for RTM; did you mean "},
        {"NI=5;TEST", "", "invalid retiming parameters 'NI=5;TEST' (no ';'"},
        {"NI=5|TEST()", "", "(no '|'"},
        {"NI=(5)", "", "(no '('"},
        {"NI=5)", "", "(no ')'"},
        {";", "", "(no ';'"},
    };
    for (const auto& c : cases) {
        std::string test_string = "unchanged";
        const std::string error = ruve_host_retime_test_string(c.params, &test_string);
        if (*c.test_string) {
            EXPECT_EQ(error, "") << c.params;
            EXPECT_EQ(test_string, c.test_string) << c.params;
            EXPECT_EQ(ruve_host_check_test_string(test_string), "") << c.params;
            EXPECT_EQ(ruve_host_retime_restores_input(test_string), c.keeps_input) << c.params;
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.params << ": " << error;
            EXPECT_EQ(test_string, "unchanged") << c.params;
        }
    }
}

// Family 51 runs no late flow: its retiming goes into the post-clustering
// part of the test string; every other family keeps the late-flow form.
TEST(RuveHostRetime, TestStringByFamily) {
    static const struct {
        int family;
        const char* test_string;
    } cases[] = {{12, "RTM(NI=5)"}, {6, "RTM(NI=5)"}, {27, "RTM(NI=5)"}, {51, "|RTM(NI=5)|"}};
    for (const auto& c : cases) {
        const std::string text = ruve_host_retime_test_string_for_family(c.family, "RTM(NI=5)");
        EXPECT_EQ(text, c.test_string) << c.family;
        EXPECT_EQ(ruve_host_check_test_string(text), "") << c.family;
    }
}

// Two registers in a row behind a three-level cone; `parity` selects the
// function of the last LUT (XOR, or XNOR for a netlist that differs).
std::string pipeline_blif(bool xnor) {
    return std::string(
               ".model pipe\n.inputs clk a b c d\n.outputs q parity\n"
               ".names a b x\n11 1\n.names x c y\n1- 1\n-1 1\n.names y d z\n10 1\n01 1\n"
               ".latch z r re clk 0\n.names r p\n") +
           (xnor ? "0 1\n" : "1 1\n") + ".latch p parity re clk 0\n.names r q\n1 1\n.end\n";
}

std::unique_ptr<CDB_ATOM_NETLIST> import_text(const std::string& text, const char* name) {
    BLIF_ERROR error;
    std::unique_ptr<BLIF_DESIGN> design = blif_read_text(text, name, BLIF_READ_OPTIONS{}, &error);
    EXPECT_NE(design, nullptr) << error.to_string();
    if (!design) return nullptr;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = blif_import_design(*design, 12, &error);
    EXPECT_NE(netlist, nullptr) << error.to_string();
    return netlist;
}

// What a FILE received, as text.
std::string read_back(FILE* f) {
    std::string text;
    std::rewind(f);
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    return text;
}

TEST(RuveHostRetime, NetlistDepthAndCounts) {
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = import_text(pipeline_blif(false), "pipe.blif");
    ASSERT_NE(netlist, nullptr);
    RUVE_HOST_MEASURES m;
    std::string error;
    ASSERT_TRUE(ruve_host_measure_netlist(*netlist, &m, &error, true)) << error;
    EXPECT_EQ(m.depth, 1);        // r -> p, the only register-to-register cone
    EXPECT_EQ(m.max_depth, 3);    // a, b -> x -> y -> z -> r
    EXPECT_EQ(m.depth_bound, 2);  // r moved back across z: a, b -> x -> y | z -> q, z -> p
    EXPECT_EQ(m.registers, 2);
    EXPECT_EQ(m.luts, 5);

    // A loop has no depth: refused with the atom named, the figures untouched.
    std::unique_ptr<CDB_ATOM_NETLIST> loop = import_text(
        ".model top\n.inputs a clk\n.outputs u\n.names a z y\n11 1\n.names y w\n0 1\n.names w z\n1 1\n"
        ".names y q\n1 1\n.latch q u re clk 0\n.end\n",
        "loop.blif");
    ASSERT_NE(loop, nullptr);
    RUVE_HOST_MEASURES untouched;
    EXPECT_FALSE(ruve_host_measure_netlist(*loop, &untouched, &error));
    EXPECT_NE(error.find("loop"), std::string::npos) << error;
    EXPECT_TRUE(error.find(" y (id ") != std::string::npos || error.find(" w (id ") != std::string::npos ||
                error.find(" z (id ") != std::string::npos)
        << error;
    EXPECT_EQ(untouched.depth, -1);
}

// Registers inside the blocks, which the register count leaves out: packed
// MAC register bits (an input and a pipeline register count their port's
// width each, a registered output its width) and RAM output bits behind a
// registered port.
TEST(RuveHostRetime, BlockRegisterCounts) {
    std::string text =
        "cdb-netlist 1\n"
        "atom 1 CDB_ATOM_PIN \"a\"\n"
        "  out DB_PIN_OUT id=1\n"
        "atom 2 CDB_ATOM_MAC_MULT \"m\"\n";
    for (int bit = 0; bit < 4; ++bit) text += "  in DB_DATA_A index=" + std::to_string(bit) + " src=1\n";
    for (int bit = 0; bit < 3; ++bit) text += "  in DB_DATA_B index=" + std::to_string(bit) + " src=1\n";
    text += "  in DB_CLOCK src=1\n";
    for (int bit = 0; bit < 8; ++bit)
        text += "  out DB_DATA_OUT index=" + std::to_string(bit) + " id=" + std::to_string(10 + bit) + "\n";
    text +=
        "  macin DB_DATA_A clock=0\n"
        "  macin DB_DATA_B clock=0 pipe_clock=0\n"
        "  macout DB_DATA_OUT clock=0\n"
        "atom 3 CDB_ATOM_MAC_OUT \"o\"\n"
        "  in DB_DATA_A src=10\n"
        "  in DB_DATA_B src=11\n"
        "  out DB_DATA_OUT id=20\n"
        "atom 4 CDB_ATOM_POMA_EC \"r\"\n"
        "  out DB_RAM_DATA_OUT_A id=30\n"
        "  out DB_RAM_DATA_OUT_A index=1 id=31\n"
        "  out DB_RAM_DATA_OUT_B id=32\n"
        "  out DB_RAM_DATA_OUT_B index=1 id=33\n"
        "  out DB_RAM_DATA_OUT_B index=2 id=34\n"
        "  ramport 1 flags=9\n";
    std::string error;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = cdb_netlist_from_text(text, "blocks.cdb", &error);
    ASSERT_NE(netlist, nullptr) << error;
    RUVE_HOST_MEASURES m;
    ASSERT_TRUE(ruve_host_measure_netlist(*netlist, &m, &error)) << error;
    EXPECT_EQ(m.mac_packed_registers, 4 + 3 + 3 + 8);  // m: A, B and its pipeline, the product; o: none
    EXPECT_EQ(m.ram_registered_outputs, 3);             // port 1's three bits only
    EXPECT_EQ(m.registers, 0);

    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    m.depth_bound = 2;
    ruve_host_print_measures_before(m, out);
    ruve_host_print_measures_after(m, out);
    const std::string printed = read_back(out);
    std::fclose(out);
    EXPECT_NE(printed.find("luts_before: 0\nmac_packed_registers_before: 18\nram_registered_outputs_before: 3\n"
                           "rams_before: 1\ndepth_bound: 2\ndepth_all_before: " +
                               std::to_string(m.max_depth) + "\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("luts_after: 0\nmac_packed_registers_after: 18\nram_registered_outputs_after: 3\n"
                           "rams_after: 1\ndepth_all_after: " +
                           std::to_string(m.max_depth) + "\n"),
              std::string::npos)
        << printed;
}

// A figure of merit or clear slack of nothing timed (INT_MAX) prints as
// none, and the gain leaves it out of its arithmetic and its warning.
TEST(RuveHostRetime, UnconstrainedFiguresPrintNone) {
    const int none = 2147483647;
    RUVE_HOST_MEASURES m;
    m.fom = none;
    m.clear_slack = none;
    m.print_clear_slack = true;
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    ruve_host_print_measures_before(m, out);
    m.fom = -2147483647 - 1;
    m.clear_slack = 0;
    ruve_host_print_measures_after(m, out);
    const std::string printed = read_back(out);
    std::fclose(out);
    EXPECT_NE(printed.find("fom_before: none\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("clear_slack_before: none\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("fom_after: -2147483648\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("clear_slack_after: 0\n"), std::string::npos) << printed;

    struct CASE {
        int placed, after;
        const char* gain;
        bool warning;
    };
    const CASE cases[] = {
        {none, none, "gain: fom none depth 1\n", false},
        {-100, none, "gain: fom none depth 1\n", false},
        {none, -100, "gain: fom none depth 1\n", false},
        {-100, -50, "gain: fom 50 depth 1\n", false},
        {-50, -100, "gain: fom -50 depth 1\n", true},
        // A saturated figure (at the analyser's limit or past it) gives no
        // difference to print, let alone one past the figures' range.
        {-2147483647 - 1, 2147483646, "gain: fom none depth 1\n", false},
        {-2147483646, 2087483647, "gain: fom none depth 1\n", false},
        {-100, -2147483646, "gain: fom none depth 1\n", true},
        {-2147483645, 2147483645, "gain: fom 4294967290 depth 1\n", false},
    };
    for (const CASE& c : cases) {
        RUVE_HOST_MEASURES placed, before, after;
        placed.fom = c.placed;
        after.fom = c.after;
        before.depth = before.max_depth = 3;
        after.depth = after.max_depth = 2;
        FILE* gain = std::tmpfile();
        ASSERT_NE(gain, nullptr);
        ruve_host_print_gain(placed, before, after, gain);
        const std::string text = read_back(gain);
        std::fclose(gain);
        EXPECT_EQ(text.compare(0, std::string(c.gain).size(), c.gain), 0) << c.placed << " " << c.after << ": " << text;
        EXPECT_EQ(text.find("warning: fom_after") != std::string::npos, c.warning) << text;
        EXPECT_EQ(text.find("2147483647"), std::string::npos) << text;
    }
}

// A result worse than the placed input is flagged with what to try, by the
// optimisations the compile was given; a saturated figure is followed by a
// note that says so, any other by none.
TEST(RuveHostRetime, WorseResultWarningNamesTheWayOut) {
    struct CASE {
        std::vector<int> optimizations;
        bool given;
        const char* way_out;
    };
    const CASE cases[] = {
        {{ACF_REGISTER_RETIMING}, true,
         ": try --retime \"\", which puts the input back when its retiming ends worse, or drop retiming from "
         "--optimize\n"},
        {{ACF_COMB_RESYNTHESIS, ACF_REGISTER_RETIMING}, true,
         ": try --retime \"\", which puts the input back when its retiming ends worse, or drop retiming from "
         "--optimize\n"},
        {{ACF_COMB_RESYNTHESIS}, true,
         ": drop from --optimize the items that make it worse (one at a time), or keep the input\n"},
        {{}, true, ": keep the input\n"},
        {{}, false, ": keep the input\n"},
    };
    for (const CASE& c : cases) {
        RUVE_HOST_MEASURES placed, before, after;
        placed.fom = -9970;
        after.fom = -12435;
        FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        ruve_host_print_gain(placed, before, after, out, c.given ? &c.optimizations : nullptr);
        const std::string text = read_back(out);
        std::fclose(out);
        const std::string warning = std::string("gain: fom -2465 depth 0\nwarning: fom_after -12435 is below "
                                                "fom_placed_before -9970: the compile left the design worse than "
                                                "the input placed without it") +
                                    c.way_out;
        EXPECT_EQ(text, warning) << c.optimizations.size();
    }

    const struct {
        long long slack;
        bool note;
    } figures[] = {{-2147483646, true}, {-2147483647 - 1LL, true}, {2147483646, true}, {-2147483645, false},
                   {0, false},           {2147483645, false},       {2147483647, false}};  // the last: none
    for (const auto& f : figures) {
        FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        ruve_host_note_saturated("fom_after", f.slack, out);
        const std::string text = read_back(out);
        std::fclose(out);
        EXPECT_EQ(text, f.note ? "note: fom_after " + std::to_string(f.slack) +
                                     " saturated: the timing analyser holds every figure within -2147483646 to "
                                     "2147483646 ps, and the true one lies there or beyond it\n"
                               : std::string())
            << f.slack;
    }
}

// The gain's depth is the one over every kind of path (depth_all, which the
// unit figure of merit follows); the register-to-register one follows in
// brackets only where it differs, as when a retiming pipelines logic from
// the pins into a netlist registered only at its outputs.
TEST(RuveHostRetime, GainDepthOverEveryPath) {
    struct CASE {
        int depth_before, all_before, depth_after, all_after;
        const char* gain;
    };
    const CASE cases[] = {
        {0, 21, 7, 7, "gain: fom 0 depth 14 (register to register -7)\n"},  // pipelined from the pins
        {23, 23, 12, 12, "gain: fom 0 depth 11\n"},                         // the same gain on both
        {5, 9, 5, 6, "gain: fom 0 depth 3 (register to register 0)\n"},     // a pin path shortened only
        {4, 4, 5, 5, "gain: fom 0 depth -1\n"},                             // a level added
        {-1, -1, -1, -1, "gain: fom 0 depth 0\n"},                          // no path at all
    };
    for (const CASE& c : cases) {
        RUVE_HOST_MEASURES placed, before, after;
        placed.fom = after.fom = -1000;
        before.depth = c.depth_before;
        before.max_depth = c.all_before;
        after.depth = c.depth_after;
        after.max_depth = c.all_after;
        FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        ruve_host_print_gain(placed, before, after, out);
        EXPECT_EQ(read_back(out), c.gain);
        std::fclose(out);
    }
}

TEST(RuveHostRetime, SimulationCheck) {
    std::unique_ptr<CDB_ATOM_NETLIST> input = import_text(pipeline_blif(false), "pipe.blif");
    std::unique_ptr<CDB_ATOM_NETLIST> same = import_text(pipeline_blif(false), "pipe.blif");
    std::unique_ptr<CDB_ATOM_NETLIST> other = import_text(pipeline_blif(true), "pipe.blif");
    ASSERT_TRUE(input && same && other);
    std::string text, error;
    ASSERT_TRUE(cdb_netlist_to_text(*input, &text, &error)) << error;

    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(ruve_host_sim_check(text, *same, 2000, 1, out, &error));
    EXPECT_EQ(read_back(out), "sim_check: ok (2000 cycles)\n");
    std::fclose(out);

    // The inverted parity register differs once it has loaded.
    out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    error.clear();
    EXPECT_FALSE(ruve_host_sim_check(text, *other, 2000, 1, out, &error));
    const std::string printed = read_back(out);
    std::fclose(out);
    EXPECT_EQ(printed.compare(0, 20, "sim_check: mismatch:"), 0) << printed;
    EXPECT_NE(printed.find("output 'parity' differs in cycle "), std::string::npos) << printed;
    EXPECT_EQ(error.compare(0, 10, "sim_check:"), 0) << error;
    const std::string text_path_error = error;

    // Text that does not load is a failed check, not a passed one.
    out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_FALSE(ruve_host_sim_check("not a netlist", *same, 10, 1, out, &error));
    EXPECT_NE(read_back(out).find("could not be read back"), std::string::npos);
    std::fclose(out);

    // The input kept as its simulator prints the same lines as its text.
    std::string sim_error;
    std::unique_ptr<SIM_NETLIST_SIMULATOR> reference = SIM_NETLIST_SIMULATOR::create(*input, &sim_error);
    ASSERT_TRUE(reference) << sim_error;
    reference->forget_netlist();
    input.reset();
    out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(ruve_host_sim_check(*reference, *same, 2000, 1, out, &error));
    EXPECT_EQ(read_back(out), "sim_check: ok (2000 cycles)\n");
    std::fclose(out);
    out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    std::string sim_path_error;
    EXPECT_FALSE(ruve_host_sim_check(*reference, *other, 2000, 1, out, &sim_path_error));
    EXPECT_EQ(read_back(out), printed);
    std::fclose(out);
    EXPECT_EQ(sim_path_error, text_path_error);
}

}  // namespace
