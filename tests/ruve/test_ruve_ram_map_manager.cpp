// The area cluster manager: making and scoring clusters, growth by outputs
// and fanout-free cones, trimming, packability and its caches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "db/ruve/ruve_ram_map_manager.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_ram_map_test_support.h"

namespace {

using ruve_ram_map_test::MANAGER_FIXTURE;
using ruve_test::connect;
using ruve_test::error_texts;
using ruve_test::make_comb;
using ruve_test::make_ff;
using ruve_test::TRACE_CAPTURE;

typedef std::vector<std::string> TEXTS;

TEST(RuveRamMapManager, ClustersAreCountedScoredAndRestored) {
    MSG_CAPTURE capture;
    MANAGER_FIXTURE x;
    RUVE_RAM_MAP_AREA_CLUSTER_MANAGER* m = x.manager.get();
    EXPECT_EQ(m->get_cluster_count(), 0);
    EXPECT_EQ(m->cast_to_ram_area_manager(), m);
    ASSERT_NE(m->get_legalizer(), nullptr);
    EXPECT_NE(m->get_legalizer()->cast_to_cluster_ram_legalizer(), nullptr);
    EXPECT_EQ(m->get_cost_function()->m_cluster_manager, m);
    EXPECT_EQ(m->get_flow()->m_cluster_manager, m);
    EXPECT_EQ(m->get_flow()->run(), 0);
    m->free_cluster(nullptr);

    RUVE_CLUSTER* c = m->get_cluster(x.f.t);
    EXPECT_EQ(m->get_cluster_count(), 1);
    EXPECT_EQ(c->m_number, 1);
    TRACE_CAPTURE trace;
    m->reset_cluster_evaluation();
    // {t, n0}: two LUTs; then {t}: one, lower, kept out; then {t, n1}: equal, replaces.
    c->add_node(x.f.n[0]);
    c->annotate_distances(false);
    EXPECT_TRUE(m->evaluate_cluster(c));
    EXPECT_EQ(m->get_best_cluster_score(), 2);
    c->remove_node(x.f.n[0]);
    c->annotate_distances(false);
    EXPECT_FALSE(m->evaluate_cluster(c));
    c->add_node(x.f.n[1]);
    c->annotate_distances(false);
    EXPECT_TRUE(m->evaluate_cluster(c));
    c->remove_node(x.f.n[1]);
    c->add_node(x.f.q[0]);
    c->annotate_distances(false);
    m->restore_best_cluster(c);
    c->annotate_distances(false);
    EXPECT_EQ(MANAGER_FIXTURE::member_ids(*c), MANAGER_FIXTURE::ids({x.f.t, x.f.n[1]}));
    EXPECT_EQ(trace.lines_starting_with("This is the best"), TEXTS(2, "This is the best cluster I've seen so far."));
    EXPECT_EQ(trace.lines_starting_with("Restoring"), TEXTS{"Restoring best cluster..."});
    m->free_cluster(c);
    EXPECT_EQ(m->get_cluster_count(), 1);
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

TEST(RuveRamMapManager, FitTestCountsBitsIn64Bits) {
    MSG_CAPTURE capture;
    MANAGER_FIXTURE x;
    // One LUT over `inputs` pins, read by the pin tc.
    struct ROW {
        int inputs;
        int max_bits;
        bool fits;
    };
    const ROW rows[] = {{19, 524288, true}, {19, 524287, false}, {20, 1 << 30, false}, {3, 8, true}, {3, 7, false}};
    for (const ROW& row : rows) {
        SCOPED_TRACE(std::to_string(row.inputs) + " inputs, " + std::to_string(row.max_bits) + " bits");
        std::vector<CDB_ATOM_NODE*> luts;
        for (int i = 0; i < row.inputs; ++i) {
            if (i % 6 == 0) luts.push_back(make_comb(x.f.netlist, x.f.family, "fit|l" + std::to_string(luts.size())));
            CDB_ATOM_NODE* pin = ruve_ram_map_test::make_pin(x.f.netlist, "fit_in" + std::to_string(i));
            connect(pin, DB_PIN_OUT, luts.back(), DB_INPUT_PORT_TYPE(DB_DATA_A + i % 6));
        }
        CDB_ATOM_NODE* top = make_comb(x.f.netlist, x.f.family, "fit|top");
        for (size_t i = 0; i < luts.size(); ++i) connect(luts[i], DB_COMB_OUT, top, DB_INPUT_PORT_TYPE(DB_DATA_A + i));
        connect(top, DB_COMB_OUT, x.f.tc, DB_IO_DATAIN);
        luts.push_back(top);
        RUVE_CLUSTER* c = x.cluster(luts);
        x.manager->set_max_cluster_size(row.max_bits);
        EXPECT_EQ(x.manager->can_fit(c), row.fits);
        x.manager->free_cluster(c);
    }
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

TEST(RuveRamMapManager, GrowthByOutputsAndFanoutFreeCones) {
    MSG_CAPTURE capture;
    MANAGER_FIXTURE x;
    RUVE_RAM_MAP_AREA_CLUSTER_MANAGER* m = x.manager.get();
    x.legalizer()->initialize_legalizer_cache(RUVE_CANONICAL_REGISTER(x.f.q[0]), x.f.netlist);
    {
        RUVE_CLUSTER* c = x.cluster({x.f.q[2], x.f.n[2]});
        TRACE_CAPTURE trace;
        EXPECT_TRUE(m->grab_outputs(c, false));
        EXPECT_EQ(trace.lines_starting_with("ILLEGAL"), TEXTS{"ILLEGAL!!"});
        EXPECT_EQ(MANAGER_FIXTURE::member_ids(*c), MANAGER_FIXTURE::ids({x.f.q[2], x.f.n[2]}));
        m->free_cluster(c);
    }
    {
        RUVE_CLUSTER* c = x.cluster({x.f.t, x.f.q[0], x.f.q[1], x.f.q[2]});
        TRACE_CAPTURE trace;
        EXPECT_EQ(m->expand_mffc(c, false), 3);
        EXPECT_EQ(trace.lines_starting_with("  3 node"), TEXTS{"  3 node(s) added when expanding MFFC"});
        EXPECT_EQ(MANAGER_FIXTURE::member_ids(*c), MANAGER_FIXTURE::ids(x.f.members()));
        EXPECT_EQ(m->trim_inputs(c, 8192), 0);
        m->free_cluster(c);
    }
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

TEST(RuveRamMapManager, TrimmingRemovesTheHighestScoringPureInputFirst) {
    MSG_CAPTURE capture;
    MANAGER_FIXTURE x;
    RUVE_RAM_MAP_AREA_CLUSTER_MANAGER* m = x.manager.get();
    // Four input LUTs of five pins each, each through a register of the
    // cluster into top, which a register outside reads: 20 inputs.  All four
    // score 5; the lowest id goes, and 15 inputs fit.
    std::vector<CDB_ATOM_NODE*> inputs;
    std::vector<CDB_ATOM_NODE*> members;
    CDB_ATOM_NODE* top = make_comb(x.f.netlist, x.f.family, "trim|top");
    for (int l = 0; l < 4; ++l) {
        CDB_ATOM_NODE* lut = make_comb(x.f.netlist, x.f.family, "trim|l" + std::to_string(l));
        CDB_ATOM_NODE* reg = make_ff(x.f.netlist, x.f.family, "trim|r" + std::to_string(l));
        connect(x.f.cb, DB_CLKBUF_OUT, reg, DB_CLOCK)->set_global_type(4);
        for (int i = 0; i < 5; ++i)
            connect(ruve_ram_map_test::make_pin(x.f.netlist, "trim_" + std::to_string(l) + "_" + std::to_string(i)),
                    DB_PIN_OUT, lut, DB_INPUT_PORT_TYPE(DB_DATA_A + i));
        connect(lut, DB_COMB_OUT, reg, DB_REGIN);
        connect(reg, DB_REG_OUT, top, DB_INPUT_PORT_TYPE(DB_DATA_A + l));
        inputs.push_back(lut);
        members.push_back(lut);
        members.push_back(reg);
    }
    CDB_ATOM_NODE* sink = make_ff(x.f.netlist, x.f.family, "trim|sink");
    connect(x.f.cb, DB_CLKBUF_OUT, sink, DB_CLOCK)->set_global_type(4);
    connect(top, DB_COMB_OUT, sink, DB_REGIN);
    members.push_back(top);
    RUVE_CLUSTER* c = x.cluster(members);
    ASSERT_TRUE(x.legalizer()->is_legal(c));
    TRACE_CAPTURE trace;
    EXPECT_EQ(m->trim_inputs(c, 1 << 30), 1);
    TEXTS expected;
    for (int sweep = 0; sweep < 2; ++sweep)
        for (int l = sweep; l < 4; ++l) expected.push_back("node " + std::to_string(inputs[l]->get_id()) + " is a pure input");
    EXPECT_EQ(trace.lines_starting_with("node "), expected);
    EXPECT_EQ(trace.lines_starting_with("  1 node"), TEXTS{"  1 node(s) removed when trimming inputs"});
    const std::vector<int> kept = MANAGER_FIXTURE::member_ids(*c);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), inputs[0]->get_id()), 0);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), inputs[1]->get_id()), 1);
    m->free_cluster(c);
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

TEST(RuveRamMapManager, PackabilityByCriticalityMemoAndRegisterType) {
    // The timing layer of family 46 answers, in this flow, the analysed
    // ratio r below 0.1 as r / 0.1 * 0.125: the raw values below give the
    // answers 0.124, 0.125 and 0.1 that the manager compares.
    struct ROW {
        const char* what;
        double input_ratio;
        double output_ratio;
        double answer;
        bool packable;
        const char* line;
    };
    const ROW rows[] = {
        {"input below the threshold", 0.0992, 1.0, 0.124, false, "Critical input (0.124000) found on node %d."},
        {"input at the threshold", 0.1, 1.0, 0.125, true, nullptr},
        {"fanout below the threshold", 1.0, 0.08, 0.1, false, "Critical input (0.100000) of output found on node %d."},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.what);
        MSG_CAPTURE capture;
        MANAGER_FIXTURE x;
        ruve_ram_map_test::SCOPED_RAM_MAP_DEBUG debug(true);
        // n1: its data input from q1 and its output into q1's data input.
        ASSERT_TRUE(x.set_ratio(x.f.n[1]->get_input_term_by_type(DB_DATA_A, 0), row.input_ratio));
        ASSERT_TRUE(x.set_ratio(x.f.q[1]->get_input_term_by_type(DB_REGIN, 0), row.output_ratio));
        CDB_ATOM_ITERM* read = x.f.n[1]->get_input_term_by_type(row.input_ratio < 1.0 ? DB_DATA_A : DB_DATA_B, 0);
        if (row.output_ratio < 1.0) read = x.f.q[1]->get_input_term_by_type(DB_REGIN, 0);
        EXPECT_NEAR((*x.util)->get_slack_ratio_of_connection(read), row.answer, 1e-6);
        TRACE_CAPTURE trace;
        EXPECT_EQ(x.manager->can_pack(x.f.n[1]), row.packable);
        TEXTS expected;
        if (row.line) {
            char buffer[200];
            std::snprintf(buffer, sizeof(buffer), row.line, x.f.n[1]->get_id());
            expected.push_back(buffer);
        }
        EXPECT_EQ(trace.lines_starting_with("Critical"), expected);
        // Memoised: a later ratio change does not alter the answer.
        x.set_all_ratios(row.packable ? 0.0 : 1.0);
        EXPECT_EQ(x.manager->can_pack(x.f.n[1]), row.packable);
        EXPECT_EQ(error_texts(capture), TEXTS{});
    }
    MSG_CAPTURE capture;
    MANAGER_FIXTURE x;
    EXPECT_TRUE(x.manager->can_pack(x.f.q[0]));
    x.manager->set_register_type(RUVE_CANONICAL_REGISTER());
    EXPECT_FALSE(x.manager->can_pack(x.f.q[0]));
    x.manager->add_mapped_node(x.f.t);
    EXPECT_FALSE(x.manager->can_pack(x.f.t));
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

TEST(RuveRamMapManager, ClusterKeyAndRegisterNodeCaches) {
    MSG_CAPTURE capture;
    MANAGER_FIXTURE x;
    RUVE_RAM_MAP_AREA_CLUSTER_MANAGER* m = x.manager.get();
    const RUVE_CANONICAL_REGISTER type(x.f.q[0]);
    EXPECT_FALSE(m->is_in_register_node_cache(type));
    EXPECT_EQ(m->get_from_register_node_cache(type), nullptr);
    EXPECT_TRUE(m->is_in_register_node_cache(type));
    m->add_to_register_node_cache(x.f.out(x.f.q[0]));
    m->add_to_register_node_cache(x.f.out(x.f.q[1]));
    EXPECT_EQ(m->get_from_register_node_cache(type), x.f.out(x.f.q[1]));
    m->reset_register_node_cache();
    EXPECT_FALSE(m->is_in_register_node_cache(type));

    RUVE_CLUSTER* a = x.cluster({x.f.t, x.f.q[0]});
    RUVE_CLUSTER* b = x.cluster({x.f.q[0], x.f.t});
    RUVE_CLUSTER* c = x.cluster({x.f.t});
    m->add_to_cache(a);
    EXPECT_TRUE(m->is_in_cache(b));
    EXPECT_FALSE(m->is_in_cache(c));
    m->reset_cache();
    EXPECT_FALSE(m->is_in_cache(a));
    for (RUVE_CLUSTER* cluster : {a, b, c}) m->free_cluster(cluster);
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

}  // namespace
