// The test harness on the benchmark netlists: BREAK=200 swaps the inputs the
// API's random sequence predicts on the first 200 eligible LUTs, changes no
// mask and breaks the circuit's function; the don't-touch violation keeps the
// function and the atom count.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "suite/sim/sim.h"
#include "tests/ruve/ruve_util_test_support.h"
#include "tests/test_support.h"

using namespace ruve_test;
using namespace ruve_util_test;

namespace {

// Simulation length and seed are shared by both tests, so the run that must find a mismatch and
// the run that must find none use the same stimulus settings.
constexpr int k_cycles = 2000;
constexpr uint64_t k_seed = 11;

struct CASE {
    const char* file;
    int family;
};
const CASE k_cases[] = {{"mcnc_frisc_k4.blif.gz", 12},
                        {"mcnc_elliptic_k6.blif.gz", 6},
                        {"sha1_k6.blif.gz", 6},
                        {"vga_lcd_k6.blif.gz", 6}};

// Every LUT's id and mask, in node-list order.
std::vector<std::pair<int, uint64_t>> lut_masks(const UTIL_COMPILE& f) {
    // Comparing two of these lists also compares ids and order, so an atom added, removed or moved
    // in the list shows up as well as a changed mask.
    std::vector<std::pair<int, uint64_t>> out;
    for (CDB_ATOM_NODE* node : *f.netlist())
        if (f.api->m_fsyn_net_util->is_lut(node)) out.emplace_back(node->get_id(), node->get_lutmask(0).get_value());
    return out;
}

TEST(RuveUtilBench, BreakSwapsThePredictedInputsAndBreaksTheFunction) {
    for (const CASE& c : k_cases) {
        PHYSOPT_REQUIRE_BENCH_FILE_IN_LOOP(path, c.file);
        SCOPED_TRACE(std::string(c.file) + " family " + std::to_string(c.family));
        SCOPED_TEMP_CWD cwd;
        UTIL_COMPILE f(c.family, std::string(), path);
        ASSERT_TRUE(f.ok());
        // Predicted from the API's present state without running the harness, so it must come
        // before the run and nothing may draw in between.
        const std::vector<EXPECTED_SWAP> swaps = predict_swaps(f.api, 200, f.api->m_random_state);
        // The netlist must offer 200 eligible LUTs, or the count expected below could not be
        // reached in one call.
        ASSERT_EQ(swaps.size(), 200u);
        std::vector<std::pair<CDB_ATOM_ITERM*, CDB_ATOM_OTERM*>> expected;
        for (const EXPECTED_SWAP& w : swaps) {
            // The sources are crossed: a must end on b's old source and b on a's. If a and b are
            // the same term, both entries name its own source.
            expected.emplace_back(w.a, w.source_b);
            expected.emplace_back(w.b, w.source_a);
        }
        const std::vector<std::pair<int, uint64_t>> masks = lut_masks(f);
        MSG_CAPTURE capture;
        {
            UTIL_RUN run(f.api, "BREAK=200");
            EXPECT_EQ(run.util->break_circuit(), 200);
            EXPECT_EQ(run.util->get_num_nodes_to_break(), 0);
        }
        for (const auto& e : expected) EXPECT_EQ(e.first->get_source(), e.second);
        EXPECT_EQ(lut_masks(f), masks);
        const std::optional<SIM_MISMATCH> mismatch = sim_compare(*f.reference, *f.netlist(), k_cycles, k_seed);
        // Swapped inputs under an unchanged mask must show at the outputs. This has to be an
        // ASSERT, because the next line reads through the optional.
        ASSERT_TRUE(mismatch.has_value());
        // The difference must be one of simulated values; another kind of mismatch would not show
        // that the function broke.
        EXPECT_EQ(mismatch->kind, SIM_MISMATCH::VALUE) << mismatch->text;
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
        cwd.remove_contents();
    }
}

TEST(RuveUtilBench, DontTouchViolationKeepsTheFunction) {
    for (const CASE& c : k_cases) {
        PHYSOPT_REQUIRE_BENCH_FILE_IN_LOOP(path, c.file);
        SCOPED_TRACE(std::string(c.file) + " family " + std::to_string(c.family));
        SCOPED_TEMP_CWD cwd;
        UTIL_COMPILE f(c.family, std::string(), path);
        ASSERT_TRUE(f.ok());
        CDB_ATOM_NODE* protected_lut = first_lut_with_comb_fanout_only(f.api);
        ASSERT_NE(protected_lut, nullptr);
        // The id is read now because the run removes this node, after which the pointer may not be
        // used.
        const int id = protected_lut->get_id();
        f.env->protect_oterm(protected_lut->get_output_term_by_type(DB_COMB_OUT), 34);
        const size_t atoms = f.netlist()->size();
        MSG_CAPTURE capture;
        {
            UTIL_RUN run(f.api, "BREAK_DONT_TOUCH=1");
            run.util->recreate_dont_touch_node();
        }
        EXPECT_EQ(f.netlist()->size(), atoms);
        // An equal atom count would also result from doing nothing, so one addition and one
        // removal are checked as well.
        EXPECT_EQ(f.env->m_atoms_added, 1);
        EXPECT_EQ(f.env->m_atoms_removed, 1);
        for (CDB_ATOM_NODE* node : *f.netlist()) ASSERT_NE(node->get_id(), id);
        // The copy must behave like the LUT it replaced, so no mismatch may turn up against the
        // unedited reference.
        const std::optional<SIM_MISMATCH> mismatch = sim_compare(*f.reference, *f.netlist(), k_cycles, k_seed);
        EXPECT_FALSE(mismatch.has_value()) << mismatch->text;
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
        cwd.remove_contents();
    }
}

}  // namespace
