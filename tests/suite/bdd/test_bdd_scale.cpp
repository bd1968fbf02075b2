// Functions of up to 30 variables and tens of thousands of nodes: an adder
// in a poor variable order, swept by adjacent swaps into a good one.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "suite/msg/msg.h"
#include "tests/suite/bdd/bdd_test_util.h"

namespace {

// Outputs of an n-bit adder (sum bits, then the carry out) with the operand
// bits a_i = variable i and b_i = variable n + i: all of a above all of b,
// an order of exponential size.
std::vector<BDD_VBDD> build_adder(BDD_VBDD_MGR& mgr, int n) {
    std::vector<BDD_VBDD> out;
    BDD_VBDD carry = mgr.false_bdd();
    for (int i = 0; i < n; ++i) {
        BDD_VBDD a = mgr.ithvar(i), b = mgr.ithvar(n + i);
        out.push_back(a ^ b ^ carry);
        carry = (a & b) | (carry & (a ^ b));
    }
    out.push_back(carry);
    return out;
}

// One sifting pass: each variable in turn goes to the top, then to the
// bottom, then back to the level with the fewest nodes.
void sift(BDD_VBDD_MGR& mgr) {
    int n = mgr.num_vars();
    mgr.garbage_collect();
    mgr.begin_reorder();
    for (int v = 0; v < n; ++v) {
        long best = mgr.node_count();
        int best_level = mgr.level_of_var(v);
        auto note = [&] {
            if (mgr.node_count() < best) {
                best = mgr.node_count();
                best_level = mgr.level_of_var(v);
            }
        };
        while (mgr.level_of_var(v) > 0) {
            mgr.swap_adjacent_variables(v, mgr.variable_at(mgr.level_of_var(v) - 1));
            note();
        }
        while (mgr.level_of_var(v) < n - 1) {
            mgr.swap_adjacent_variables(v, mgr.variable_at(mgr.level_of_var(v) + 1));
            note();
        }
        while (mgr.level_of_var(v) > best_level) {
            mgr.swap_adjacent_variables(v, mgr.variable_at(mgr.level_of_var(v) - 1));
        }
    }
    mgr.end_reorder();
}

void check_adder(const std::vector<BDD_VBDD>& out, int n, unsigned seed) {
    std::mt19937_64 rng(seed);
    uint64_t mask = (uint64_t(1) << n) - 1;
    for (int k = 0; k < 200; ++k) {
        uint64_t a = rng() & mask, b = rng() & mask;
        uint64_t assignment = a | (b << n);
        uint64_t sum = a + b;
        for (int i = 0; i <= n; ++i) {
            ASSERT_EQ(bdd_test::eval(out[i], assignment), ((sum >> i) & 1u) != 0) << "bit " << i;
        }
    }
}

}  // namespace

TEST(BddScale, AdderOfTwentySixVariablesSiftedByAdjacentSwaps) {
    MSG_CAPTURE capture;
    const int n = 13;  // 26 variables
    BDD_VBDD_MGR mgr(100, 50000, 1000, false, false);
    mgr.disable_reorder();
    auto start = std::chrono::steady_clock::now();
    std::vector<BDD_VBDD> out = build_adder(mgr, n);
    double build_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    mgr.garbage_collect();
    long before = mgr.node_count();
    EXPECT_GT(before, 20000);  // tens of thousands of nodes
    check_adder(out, n, 1);
    std::vector<int> ids;
    for (const BDD_VBDD& f : out) ids.push_back(f.node_id());

    start = std::chrono::steady_clock::now();
    sift(mgr);
    double sift_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long after = mgr.node_count();
    mgr.garbage_collect();
    EXPECT_EQ(mgr.node_count(), after) << "swaps left unreferenced nodes behind";
    // One pass comes close to the interleaved order, which is linear in n.
    EXPECT_LT(after, 40 * n);
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].node_id(), ids[i]);
    check_adder(out, n, 2);

    // The functions rebuilt in the new order are the same nodes.
    std::vector<BDD_VBDD> again = build_adder(mgr, n);
    EXPECT_EQ(again, out);
    EXPECT_TRUE(capture.internal_errors().empty());
    RecordProperty("nodes_before", static_cast<int>(before));
    RecordProperty("nodes_after", static_cast<int>(after));
    std::printf("adder of %d variables: %ld nodes built in %.3f s, sifted to %ld nodes in %.3f s\n", 2 * n, before,
                build_s, after, sift_s);
    // Generous bound (sanitizer builds included): seconds would mean a
    // missing cache or a quadratic walk.
    EXPECT_LT(build_s + sift_s, 20.0);
}
