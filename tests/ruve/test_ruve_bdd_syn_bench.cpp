// BDD-cut decomposition on benchmark netlists: every accepted decomposition
// rebuilds LUTs that compute the expanded function of the cone (checked
// exhaustively in the test's own BDD manager from the written masks), and the
// dorrel family refusing the wide AND and OR masks writes no illegal mask and
// keeps the behaviour of the import.
#include <map>

#include <gtest/gtest.h>

#include "suite/cut/cut.h"
#include "suite/sim/sim.h"
#include "tests/ruve/ruve_algorithm_test_support.h"
#include "tests/ruve/ruve_bdd_syn_test_support.h"
#include "tests/test_support.h"

namespace {

using namespace ruve_bdd_syn_test;
using ruve_test::error_texts;
using ruve_test::SCOPED_TEMP_CWD;
using ruve_test::TRACE_CAPTURE;

// A family class that checks each accepted decomposition right after its
// rebuild: the root's output, composed from the masks of the root and of
// the new cells over the cone inputs, equals the expanded function.
template <class BASE>
struct CHECKED : PROBE<BASE> {
    CHECKED(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : PROBE<BASE>(api, parameters) {}

    bool bdd_resynthesis(BDD_VBDD f, int ports) override {
        expanded = f;
        return BASE::bdd_resynthesis(f, ports);
    }

    bool accept_or_reject_decomp(CDB_ATOM_NODE* root, int e, int d, int ports) override {
        // The cone inputs and constants as they stand before the rebuild.
        inputs.clear();
        constants.clear();
        int most = 0;
        for (const BDD_SYN_OTERM* rec : this->m_oterms) {
            if (rec->oterm && rec->expanded == 0) inputs[rec->oterm] = rec->index;
            if (!rec->oterm && (rec->is_vcc || rec->is_gnd)) constants[rec->index] = rec->is_vcc;
            most = std::max(most, rec->index);
        }
        largest_cone = std::max(largest_cone, static_cast<int>(inputs.size() + constants.size()));
        const bool accepted = BASE::accept_or_reject_decomp(root, e, d, ports);
        if (!accepted) return false;
        ++checked;
        BDD_VBDD_MGR mgr(most + 1, 1000, 1000, false, false);
        std::map<int, BDD_VBDD> moved;
        std::map<const CDB_ATOM_OTERM*, BDD_VBDD> built;
        const BDD_VBDD wanted = transfer(mgr, expanded, &moved);
        const BDD_VBDD got = implementation(mgr, root->get_output_term_by_type(DB_COMB_OUT), &built, 0);
        if (wanted != got) failures.push_back(root->get_instance_name()->get_hpath_to_root());
        return true;
    }

    // f in `mgr`: cone inputs keep their variables, constants their values.
    BDD_VBDD transfer(BDD_VBDD_MGR& mgr, const BDD_VBDD& f, std::map<int, BDD_VBDD>* memo) {
        if (f.is_constant()) return f.node_id() == 1 ? mgr.true_bdd() : mgr.false_bdd();
        auto found = memo->find(f.node_id());
        if (found != memo->end()) return found->second;
        const int v = f.variable();
        BDD_VBDD select = constants.count(v) ? (constants[v] ? mgr.true_bdd() : mgr.false_bdd()) : mgr.ithvar(v);
        BDD_VBDD result = select.Ite(transfer(mgr, f.high_child(), memo), transfer(mgr, f.low_child(), memo));
        (*memo)[f.node_id()] = result;
        return result;
    }

    // The function of an output over the cone inputs, from the LUT masks of
    // the cells between them (an open LUT input reads 0).
    BDD_VBDD implementation(BDD_VBDD_MGR& mgr, CDB_ATOM_OTERM* oterm, std::map<const CDB_ATOM_OTERM*, BDD_VBDD>* memo,
                            int depth) {
        auto input = inputs.find(oterm);
        if (input != inputs.end()) return mgr.ithvar(input->second);
        auto found = memo->find(oterm);
        if (found != memo->end()) return found->second;
        CDB_ATOM_NODE* node = oterm ? oterm->get_my_node() : nullptr;
        if (!node || depth > 8) {
            failures.push_back("a signal outside the cone");
            return mgr.false_bdd();
        }
        const int k = this->get_num_data_ports();
        const uint64_t mask = node->get_lutmask(0).get_value();
        BDD_VBDD values[6];
        bool polarity[6];
        for (int i = 0; i < k; ++i) {
            const DB_INPUT_PORT_TYPE port = static_cast<DB_INPUT_PORT_TYPE>(DB_DATA_A + i);
            polarity[i] = node->get_lut_input_polarity(port);
            CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port, 0);
            if (!iterm || !iterm->is_connected()) {
                values[i] = mgr.false_bdd();
            } else if (!iterm->get_source()) {
                values[i] = iterm->is_vcc() ? mgr.true_bdd() : mgr.false_bdd();
            } else {
                values[i] = implementation(mgr, iterm->get_source(), memo, depth + 1);
                if (iterm->is_inverted()) values[i] = !values[i];
            }
        }
        BDD_VBDD result = mgr.false_bdd();
        for (int m = 0; m < (1 << k); ++m) {
            if (!((mask >> m) & 1)) continue;
            BDD_VBDD cube = mgr.true_bdd();
            for (int i = 0; i < k; ++i) cube &= (((m >> i) & 1) != 0) == polarity[i] ? values[i] : !values[i];
            result |= cube;
        }
        (*memo)[oterm] = result;
        return result;
    }

    BDD_VBDD expanded;
    std::map<const CDB_ATOM_OTERM*, int> inputs;
    std::map<int, bool> constants;
    int checked = 0;
    int largest_cone = 0;
    std::vector<std::string> failures;
};

// The benchmark placed for `family` with its engine (late flow running) on
// the unit-delay preset at `period`; null after a skip message when absent.
struct BENCH_RUN {
    BENCH_RUN(const char* file, int family, int period) : analyser(period) {
        path = physopt_test::bench_file(file);
        if (path.empty()) return;
        placed.reset(new ruve_algorithm_test::PLACED(family, path));
    }
    bool ok() const { return placed && placed->ok(); }
    std::string path;
    ruve_timing_test::UNIT_DELAY_ANALYSER analyser;
    std::unique_ptr<ruve_algorithm_test::PLACED> placed;
};

template <class BASE>
void check_rebuilds(const char* file, int family, int period) {
    SCOPED_TRACE(std::string(file) + " family " + std::to_string(family));
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    BENCH_RUN run(file, family, period);
    if (run.path.empty()) GTEST_SKIP() << file << " not found";
    ASSERT_TRUE(run.ok());
    RUVE_ALGORITHM_PARAMETERS parameters;
    CHECKED<BASE> algo(run.placed->api, &parameters);
    run.placed->api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f,
                                                                                              false, false, false);
    algo.do_iter();
    EXPECT_GT(algo.checked, 0);
    EXPECT_LE(algo.largest_cone, 21);
    EXPECT_TRUE(algo.failures.empty()) << algo.failures.size() << " of " << algo.checked << ", first "
                                       << algo.failures.front();
    EXPECT_TRUE(error_texts(capture).empty()) << error_texts(capture).front();
}

TEST(RuveBddSynBench, RebuiltLutsComputeTheExpandedConeElliptic6) {
    check_rebuilds<RUVE_BDD_SYN_BLV_STYLE>("mcnc_elliptic_k6.blif.gz", 6, 9000);
}

TEST(RuveBddSynBench, RebuiltLutsComputeTheExpandedConeElliptic27) {
    check_rebuilds<RUVE_BDD_SYN_DZL>("mcnc_elliptic_k6.blif.gz", 27, 9000);
}

#ifndef PHYSOPT_TEST_SANITIZED
TEST(RuveBddSynBench, RebuiltLutsComputeTheExpandedConeSha1) {
    check_rebuilds<RUVE_BDD_SYN_BLV_STYLE>("sha1_k6.blif.gz", 6, 16000);
    check_rebuilds<RUVE_BDD_SYN_DZL>("sha1_k6.blif.gz", 27, 16000);
}
#endif

TEST(RuveBddSynBench, DorrelRefusingWideAndAndOrKeepsTheBehaviour) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    BENCH_RUN run("mcnc_elliptic_k6.blif.gz", 27, 9000);
    if (run.path.empty()) GTEST_SKIP() << "mcnc_elliptic_k6.blif.gz not found";
    ASSERT_TRUE(run.ok());
    BLIF_ERROR error;
    std::unique_ptr<CDB_ATOM_NETLIST> reference = blif_import_file(run.path, 27, &error);
    ASSERT_TRUE(reference) << error.to_string();
    // Both masks are the same under every rotation of the inputs.
    CUT_ATOM_DORREL_LEGALIZER* legalizer = run.placed->api->get_atom_legalizer();
    legalizer->add_rejected_lutmask(0x8000000000000000ull);
    legalizer->add_rejected_lutmask(0xFFFFFFFFFFFFFFFEull);
    RUVE_ALGORITHM_PARAMETERS parameters;
    CHECKED<RUVE_BDD_SYN_DZL> algo(run.placed->api, &parameters);
    run.placed->api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f,
                                                                                              false, false, false);
    TRACE_CAPTURE trace;
    algo.do_iter();
    EXPECT_GT(algo.checked, 0);
    EXPECT_TRUE(algo.failures.empty());
    EXPECT_EQ(trace.lines_starting_with("Warning: Lutmask").size(), 0u);
    for (uint64_t seed : {1u, 2u}) {
        auto mismatch = sim_compare(*reference, *run.placed->compile->get_netlist(), 2000, seed);
        EXPECT_FALSE(mismatch.has_value()) << "seed " << seed << ": " << mismatch->text;
    }
    EXPECT_TRUE(error_texts(capture).empty()) << error_texts(capture).front();
}

}  // namespace
