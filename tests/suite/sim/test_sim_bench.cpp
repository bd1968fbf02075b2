// Simulator against the direct BLIF evaluation on the bench netlists, for
// the 4-LUT and 6-LUT families, and the simulation speed.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/sim/sim.h"
#include "tests/test_support.h"

namespace {

// Runs the BLIF evaluator and the simulator side by side on the random
// stimulus; "" when every output agrees in every cycle.
std::string compare_with_blif(const BLIF_DESIGN& design, const CDB_ATOM_NETLIST& nl, int cycles, uint64_t seed) {
    BLIF_ERROR berr;
    auto ev = BLIF_EVALUATOR::create(design, &berr);
    if (!ev) return "BLIF: " + berr.to_string();
    std::string err;
    auto sim = SIM_NETLIST_SIMULATOR::create(nl, &err);
    if (!sim) return "netlist: " + err;
    const BLIF_MODEL& m = design.top();
    // With equal counts, finding every BLIF name in the simulator below also means that no
    // simulator pin is left over, as long as names are distinct.
    if (sim->get_num_inputs() != m.inputs.size() || sim->get_num_outputs() != m.outputs.size())
        return "different numbers of inputs or outputs";
    std::vector<std::string> in_names;
    for (int n : m.inputs) {
        in_names.push_back(m.nets[n].name);
        if (sim->find_input(m.nets[n].name) < 0) return "no input " + m.nets[n].name;
    }
    // Entry o is the simulator's index of BLIF output o, so the two sides may list their outputs
    // in different orders.
    std::vector<int> out_pos;
    for (int n : m.outputs) {
        out_pos.push_back(sim->find_output(m.nets[n].name));
        if (out_pos.back() < 0) return "no output " + m.nets[n].name;
    }
    // Both sides must start from their power-up state, or registers could differ before the first
    // edge.
    ev->power_up();
    sim->power_up();
    for (int t = 0; t < cycles; ++t) {
        // Each value depends on seed, input name and cycle, not on position. The comparison relies
        // on set_random_inputs() giving the simulator the same values for the same seed and cycle.
        for (size_t i = 0; i < in_names.size(); ++i) ev->set_input(i, sim_stimulus_value(seed, in_names[i], uint64_t(t)));
        sim->set_random_inputs(seed, uint64_t(t));
        // Outputs are compared after evaluation and before the edge, so cycle t shows the state
        // left by t clock edges; both sides must then be clocked to stay in step.
        ev->evaluate();
        sim->evaluate();
        for (size_t o = 0; o < out_pos.size(); ++o)
            if (ev->get_output(o) != sim->get_output(size_t(out_pos[o])))
                return "cycle " + std::to_string(t) + ": output " + m.nets[m.outputs[o]].name + " differs";
        ev->clock();
        sim->clock();
    }
    return "";
}

struct BENCH_CASE {
    const char* file;
    // Passed to the reader as the largest LUT input count it accepts.
    int k;
    std::vector<int> families;
    int cycles;
};

TEST(SimBench, MatchesTheBlifEvaluation) {
    const BENCH_CASE cases[] = {
        {"mcnc_frisc_k4.blif.gz", 4, {12, 13, 39, 51}, 300},
        {"mcnc_elliptic_k6.blif.gz", 6, {6, 27, 38, 43, 45, 46}, 300},
        {"sha1_k6.blif.gz", 6, {27}, 300},
        {"vga_lcd_k6.blif.gz", 6, {27}, 300},
    };
    for (const BENCH_CASE& c : cases) {
        SCOPED_TRACE(c.file);
        PHYSOPT_REQUIRE_BENCH_FILE_IN_LOOP(path, c.file);
        BLIF_READ_OPTIONS opt;
        opt.max_lut_inputs = c.k;
        BLIF_ERROR err;
        // Read once per file and imported again for each family.
        auto design = blif_read_file(path, opt, &err);
        ASSERT_TRUE(design) << err.to_string();
        for (int family : c.families) {
            SCOPED_TRACE(family);
            // Declared before the netlist so that it is destroyed after it, because the atoms
            // point to names held here.
            HDB_NAME_MGR names;
            auto nl = blif_import_design(*design, family, &err, &names);
            ASSERT_TRUE(nl) << err.to_string();
            // Each family gets its own repeatable stimulus, for example seed 1027 for family 27; a
            // mismatch text is printed by the failed comparison.
            EXPECT_EQ(compare_with_blif(*design, *nl, c.cycles, 1000 + uint64_t(family)), "");
        }
    }
}

TEST(SimBench, OutputsMoveAndTheSimulatorIsFast) {
    PHYSOPT_REQUIRE_BENCH_FILE(path, "vga_lcd_k6.blif.gz");
    HDB_NAME_MGR names;
    BLIF_ERROR err;
    auto nl = blif_import_file(path, 27, &err, &names);
    ASSERT_TRUE(nl) << err.to_string();
    auto t0 = std::chrono::steady_clock::now();
    std::string serr;
    auto sim = SIM_NETLIST_SIMULATOR::create(*nl, &serr);
    ASSERT_TRUE(sim) << serr;
    double compile_sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const int cycles = 2000;
    // The random stimulus leaves the registers and outputs moving: count the
    // outputs that take both values (a stuck simulation would show none).
    std::vector<int> seen(sim->get_num_outputs(), 0);
    t0 = std::chrono::steady_clock::now();
    for (int t = 0; t < cycles; ++t) {
        sim->set_random_inputs(5, uint64_t(t));
        sim->evaluate();
        // Bit 0 records a 0 and bit 1 records a 1: an output reading 0, 0, 1 gathers 1 | 1 | 2 =
        // 3, while a stuck one stays at 1 or 2.
        for (size_t o = 0; o < seen.size(); ++o) seen[o] |= sim->get_output(o) ? 2 : 1;
        sim->clock();
    }
    // The time covers stimulus and output reading too, so the printed rate is that of the whole
    // loop.
    double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    int toggling = 0;
    for (int s : seen) toggling += s == 3;
    std::printf("  vga_lcd_k6: compile %.3f s, %d cycles in %.3f s (%.0f cycles/s), %d of %zu outputs toggle\n",
                compile_sec, cycles, sec, cycles / sec, toggling, seen.size());
    // Integer division rounds the bound down: with 10 outputs it is 2, so at least 3 must toggle.
    EXPECT_GT(toggling, int(seen.size()) / 4);
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
    // Checked only in builds with NDEBUG and without the address sanitizer, since other builds run
    // much slower; the 2000 cycles must take less than 2 seconds.
    EXPECT_GT(cycles / sec, 1000.0);
#endif
}

}  // namespace
