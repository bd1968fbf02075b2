// Resynthesis by Boolean division on benchmark netlists: for every root the
// iteration built, the written cells (the rewired root and its divisor
// cells, their masks composed in a BDD manager of the test's own) compute
// the expanded function the resynthesis divided, on every assignment of the
// cone inputs.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "db/ruve/ruve_resyn.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cfg/cfg.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_algorithm_test_support.h"
#include "tests/ruve/ruve_resyn_test_support.h"
#include "tests/scoped_temp_cwd.h"
#include "tests/test_support.h"

namespace {

// What the resynthesis accepted for one root: its expanded function and
// the cone inputs (the driving terminal of each variable with a source that
// was not expanded) by variable index.
struct ACCEPTED {
    CDB_ATOM_NODE* root;
    BDD_VBDD f;
    std::map<CDB_ATOM_OTERM*, int> inputs;
};

void record(void* context, RUVE_RESYN* resyn, CDB_ATOM_NODE* root, const BDD_VBDD& f) {
    ACCEPTED a{root, f, {}};
    for (const RESYN_VAR* v : resyn->get_vars())
        if (v->source && !v->expanded) a.inputs[v->source] = v->index;
    static_cast<std::vector<ACCEPTED>*>(context)->push_back(a);
}

// The BDD of a terminal over the cone inputs, composed from the LUT masks;
// empty when the walk leaves the LUTs without reaching a cone input.
class COMPOSER {
public:
    COMPOSER(BDD_VBDD_MGR* mgr, RUVE_NET_UTIL* net_util, bool inverted, int k)
        : m_mgr(mgr), m_net_util(net_util), m_inverted(inverted), m_k(k) {}
    void set_inputs(const std::map<CDB_ATOM_OTERM*, int>& inputs) {
        m_inputs = inputs;
        m_done.clear();
    }
    BDD_VBDD of(CDB_ATOM_OTERM* oterm, int depth = 0) {
        auto input = m_inputs.find(oterm);
        if (input != m_inputs.end()) return m_mgr->ithvar(input->second);
        auto done = m_done.find(oterm);
        if (done != m_done.end()) return done->second;
        CDB_ATOM_NODE* node = oterm->get_my_node();
        if (depth > 64 || !node || !node->is_lcell_comb() || !oterm->is_used_as(DB_COMB_OUT) ||
            RUVE_NET_UTIL::is_connected(node->get_input_term_by_type(DB_DATA_G, 0)))
            return BDD_VBDD();
        BDD_VBDD lit[6];
        bool used[6] = {false, false, false, false, false, false};
        for (int i = 0; i < m_k; ++i) {
            CDB_ATOM_ITERM* t = node->get_input_term_by_type(DB_INPUT_PORT_TYPE(DB_DATA_A + i), 0);
            if (!t || !t->is_connected()) continue;
            used[i] = true;
            if (!t->get_source()) {
                lit[i] = t->is_inverted() ? m_mgr->false_bdd() : m_mgr->true_bdd();
                continue;
            }
            if (t->is_inverted()) return BDD_VBDD();
            lit[i] = of(t->get_source(), depth + 1);
            if (lit[i].is_empty()) return lit[i];
        }
        const uint64_t mask = m_net_util->get_lutmask(node);
        BDD_VBDD f = m_mgr->false_bdd();
        for (int j = 0; j < (1 << m_k); ++j) {
            if (!((mask >> j) & 1u)) continue;
            BDD_VBDD term = m_mgr->true_bdd();
            for (int i = 0; i < m_k; ++i)
                if (used[i]) term &= (((j >> i) & 1) != m_inverted) ? lit[i] : !lit[i];
            f |= term;
        }
        m_done[oterm] = f;
        return f;
    }
    // A function of another manager with the same variable numbering.
    BDD_VBDD copy(const BDD_VBDD& f, std::map<int, BDD_VBDD>* memo) {
        if (f.node_id() == 0) return m_mgr->false_bdd();
        if (f.node_id() == 1) return m_mgr->true_bdd();
        auto found = memo->find(f.node_id());
        if (found != memo->end()) return found->second;
        const BDD_VBDD r = m_mgr->ithvar(f.variable()).Ite(copy(f.high_child(), memo), copy(f.low_child(), memo));
        (*memo)[f.node_id()] = r;
        return r;
    }

private:
    BDD_VBDD_MGR* m_mgr;
    RUVE_NET_UTIL* m_net_util;
    bool m_inverted;
    int m_k;
    std::map<CDB_ATOM_OTERM*, int> m_inputs;
    std::map<CDB_ATOM_OTERM*, BDD_VBDD> m_done;
};

void check_built_roots(const char* file, int family, int period) {
    PHYSOPT_REQUIRE_BENCH_FILE(path, file);
    physopt_test::SCOPED_TEMP_CWD cwd(true);
    CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", "on");
    MSG_CAPTURE capture;
    ruve_timing_test::UNIT_DELAY_ANALYSER unit(period);
    ruve_algorithm_test::PLACED placed(family, path);
    ASSERT_TRUE(placed.ok());
    RUVE_TIMING* timing = placed.api->get_fsyn_timing();
    ASSERT_TRUE(timing->refresh_tdb_netlist(false, true));
    timing->perform_timing_analysis();
    std::vector<ACCEPTED> accepted;
    int built = 0;
    {
        ruve_resyn_test::RESYN_OBJECT object(placed.api, "ASRN=0.3");
        ASSERT_NE(object.resyn, nullptr);
        object.init_pass();
        object.resyn->set_accept_observer(record, &accepted);
        built = object.resyn->do_iter();
        EXPECT_GT(built, 0);
        BDD_VBDD_MGR mgr(100, 10000, 1000, false, false);
        mgr.disable_reorder();
        COMPOSER composer(&mgr, placed.api->m_fsyn_net_util, object.resyn->are_lut_inputs_inverted(),
                          object.resyn->get_num_data_ports());
        int checked = 0;
        for (const ACCEPTED& a : accepted) {
            ASSERT_LE(a.f.support_size(), 15);
            composer.set_inputs(a.inputs);
            const BDD_VBDD written = composer.of(a.root->get_output_term_by_type(DB_COMB_OUT, 0));
            if (written.is_empty()) continue;  // an unbuilt root whose cone another root rebuilt
            std::map<int, BDD_VBDD> memo;
            EXPECT_TRUE(written == composer.copy(a.f, &memo))
                << a.root->get_instance_name()->get_hpath_to_root();
            ++checked;
        }
        EXPECT_GE(checked, built);
        accepted.clear();  // the handles go before the resynthesis' manager
    }
    EXPECT_TRUE(capture.internal_errors().empty()) << ruve_test::error_texts(capture).front();
    std::printf("%s family %d: %d roots built\n", file, family, built);
}

}  // namespace

TEST(RuveResynBench, BuiltRootsComputeTheExpandedFunctionOnElliptic) {
    for (int family : {6, 27}) {
        SCOPED_TRACE("family " + std::to_string(family));
        check_built_roots("mcnc_elliptic_k6.blif.gz", family, 9000);
    }
}

#ifndef PHYSOPT_TEST_SANITIZED
TEST(RuveResynBench, BuiltRootsComputeTheExpandedFunctionOnSha1) {
    for (int family : {6, 27}) {
        SCOPED_TRACE("family " + std::to_string(family));
        check_built_roots("sha1_k6.blif.gz", family, 16000);
    }
}
#endif
