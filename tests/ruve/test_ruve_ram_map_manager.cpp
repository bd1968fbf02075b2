// The area cluster manager: making and scoring clusters, growth by outputs
// and fanout-free cones, trimming, packability and its caches.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "db/ruve/ruve_ram_map_encoding.h"
#include "db/ruve/ruve_ram_map_manager.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_ram_map_growth.h"
#include "tests/ruve/ruve_ram_map_test_support.h"
#include "tests/test_support.h"

namespace {

using ruve_ram_map_test::MANAGER_FIXTURE;
using ruve_test::connect;
using ruve_test::error_texts;
using ruve_test::make_comb;
using ruve_test::make_ff;
using ruve_test::SCOPED_TEMP_CWD;
using ruve_test::TRACE_CAPTURE;

typedef std::vector<std::string> TEXTS;

// A cluster's score here is its number of LUTs, and the manager keeps the best score together with
// the members that reached it. The test changes one cluster step by step, so each evaluation
// depends on the steps before it.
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
    // Freeing a null cluster must do nothing: the next cluster is still counted as the first, and
    // the capture holds no error at the end.
    m->free_cluster(nullptr);

    RUVE_CLUSTER* c = m->get_cluster(x.f.t);
    EXPECT_EQ(m->get_cluster_count(), 1);
    EXPECT_EQ(c->m_number, 1);
    TRACE_CAPTURE trace;
    m->reset_cluster_evaluation();
    // {t, n0}: two LUTs; then {t}: one, lower, kept out; then {t, n1}: equal, replaces.
    c->add_node(x.f.n[0]);
    // Distances belong to the present membership, so they are computed again after each add or
    // remove before the cluster is evaluated.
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
    // The cluster is now {t, q0}, which differs from the best {t, n1} in both directions:
    // restoring has to drop q0 and put n1 back.
    c->add_node(x.f.q[0]);
    c->annotate_distances(false);
    m->restore_best_cluster(c);
    c->annotate_distances(false);
    EXPECT_EQ(MANAGER_FIXTURE::member_ids(*c), MANAGER_FIXTURE::ids({x.f.t, x.f.n[1]}));
    EXPECT_EQ(trace.lines_starting_with("This is the best"), TEXTS(2, "This is the best cluster I've seen so far."));
    EXPECT_EQ(trace.lines_starting_with("Restoring"), TEXTS{"Restoring best cluster..."});
    m->free_cluster(c);
    // The count is of clusters handed out, not of those alive: freeing the only cluster leaves it
    // at 1.
    EXPECT_EQ(m->get_cluster_count(), 1);
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

// A cluster with one output needs 2^inputs table bits, and a size equal to the manager's limit
// still fits. 3 inputs need 2^3 = 8 bits, which fit in 8 and not in 7; 19 inputs need 2^19 =
// 524288.
TEST(RuveRamMapManager, FitTestCountsBitsIn64Bits) {
    MSG_CAPTURE capture;
    MANAGER_FIXTURE x;
    // One LUT over `inputs` pins, read by the pin tc.
    struct ROW {
        int inputs;
        int max_bits;
        bool fits;
    };
    // The row of 20 inputs needs 2^20 = 1048576 bits, far below its limit of 2^30, and is still
    // refused: the number of inputs is bounded on its own, between 19 and 20.
    const ROW rows[] = {{19, 524288, true}, {19, 524287, false}, {20, 1 << 30, false}, {3, 8, true}, {3, 7, false}};
    for (const ROW& row : rows) {
        SCOPED_TRACE(std::to_string(row.inputs) + " inputs, " + std::to_string(row.max_bits) + " bits");
        std::vector<CDB_ATOM_NODE*> luts;
        for (int i = 0; i < row.inputs; ++i) {
            // Pin i goes to input i % 6 of LUT i / 6, so a new LUT starts at each multiple of six.
            // For 19 pins that is at i = 0, 6, 12 and 18; the last LUT has one pin and top joins
            // four outputs.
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
    // Growth reads the marks in the legalizer's cache, so the cache is set up for the canonical
    // register of q0 before a cluster is grown.
    x.legalizer()->initialize_legalizer_cache(RUVE_CANONICAL_REGISTER(x.f.q[0]), x.f.netlist);
    {
        RUVE_CLUSTER* c = x.cluster({x.f.q[2], x.f.n[2]});
        TRACE_CAPTURE trace;
        // The call returns true although nothing is gained: the trace shows a trial that was
        // illegal, and the members are afterwards the two given. The return value alone does not
        // tell that the cluster grew.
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
    // Growth by inputs: en feeds n0, n1 (members) and then n2.  Every fanout
    // is walked and the last output walked decides: a member output the
    // cache marks hides nothing after it, n2's own mark keeps n2 out.
    struct GRAB_ROW {
        const char* what;
        int marked;  // the n LUT whose output the cache marks (-1: none)
        bool n2_taken;
    };
    const GRAB_ROW grab_rows[] = {
        {"nothing marked", -1, true}, {"member n0 marked", 0, true}, {"n2 marked", 2, false}};
    for (const GRAB_ROW& row : grab_rows) {
        SCOPED_TRACE(row.what);
        // Set up again for each row, since a mark made for one row would otherwise still be in the
        // cache for the next.
        x.legalizer()->initialize_legalizer_cache(RUVE_CANONICAL_REGISTER(x.f.q[0]), x.f.netlist);
        if (row.marked >= 0) x.legalizer()->cache_set_output_legalizable(x.f.out(x.f.n[row.marked]), false);
        RUVE_CLUSTER* c = x.cluster({x.f.q[0], x.f.q[1], x.f.n[0], x.f.n[1], x.f.t});
        m->grab_outputs(c, true);
        const std::vector<int> members = MANAGER_FIXTURE::member_ids(*c);
        EXPECT_EQ(std::count(members.begin(), members.end(), x.f.n[2]->get_id()), row.n2_taken ? 1 : 0);
        m->free_cluster(c);
    }
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

// The removal is driven by the number of inputs, not by the bit limit: 2^20 bits would be well
// within the 1 << 30 allowed below, yet a node must go. The 20-input row of the fit test is
// refused under the same limit.
TEST(RuveRamMapManager, TrimmingRemovesTheHighestScoringPureInputFirst) {
    MSG_CAPTURE capture;
    MANAGER_FIXTURE x;
    RUVE_RAM_MAP_AREA_CLUSTER_MANAGER* m = x.manager.get();
    // Four input LUTs of five pins each, each through a register of the
    // cluster into top, which a register outside reads: 20 inputs.  All four
    // score 5; the lowest id goes, and 15 inputs fit.
    std::vector<CDB_ATOM_NODE*> inputs;
    std::vector<CDB_ATOM_NODE*> members;
    // top is made before the four LUTs, and the ids of the LUTs rise with l, so inputs[0] is the
    // one with the lowest id.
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
    // The pure inputs are listed in each sweep. The first names all four LUTs, the second the
    // three left after inputs[0] is gone, so 4 + 3 = 7 lines are expected for a single removal.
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

// Each row uses a fixture of its own, because the manager remembers its answer for a node and
// would repeat it in the next row.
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
    // The threshold itself passes: 0.0992 / 0.1 * 0.125 = 0.124 is below 0.125 and blocks, while
    // 0.1 gives 0.125 and does not. The third row blocks on the connection fed by the node's
    // output, 0.08 / 0.1 * 0.125 = 0.1, and the wording of the trace tells the two cases apart.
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
        // All ratios were just set to the opposite case, 0.0 after a packable answer and 1.0 after
        // a refusal, so an answer worked out afresh would be the other one.
        EXPECT_EQ(x.manager->can_pack(x.f.n[1]), row.packable);
        EXPECT_EQ(error_texts(capture), TEXTS{});
    }
    MSG_CAPTURE capture;
    MANAGER_FIXTURE x;
    EXPECT_TRUE(x.manager->can_pack(x.f.q[0]));
    // A change of the register type takes effect on a register already answered: q0 was packable
    // just before and is refused once the type no longer matches it.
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
    // The lookup of an unknown type returns null but leaves an entry behind, so the type counts as
    // cached from now on. Code that needs to know whether a type was seen must ask before looking
    // it up.
    EXPECT_EQ(m->get_from_register_node_cache(type), nullptr);
    EXPECT_TRUE(m->is_in_register_node_cache(type));
    m->add_to_register_node_cache(x.f.out(x.f.q[0]));
    m->add_to_register_node_cache(x.f.out(x.f.q[1]));
    // q0 and q1 share one canonical type, so the second output replaces the first under the same
    // key.
    EXPECT_EQ(m->get_from_register_node_cache(type), x.f.out(x.f.q[1]));
    m->reset_register_node_cache();
    EXPECT_FALSE(m->is_in_register_node_cache(type));

    // a and b hold the same members given in a different order, and c holds a part of them: the
    // key depends on the set and not on the order of adding.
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

namespace {

// ---------------------------------------------------------------------------
// Benchmark netlists
// ---------------------------------------------------------------------------

// The growth sequence over every seed of a fresh import of `path` for
// `family`, timed with the unit-delay preset and the default period: the
// listing of every cluster (seed id, member ids, token counts and, for
// encoded clusters, table words); every cluster that ends legal is checked.
std::string grow_and_list(const std::string& path, int family, int* legal_count, int* encoded_count) {
    ruve_ram_map_test::IMPORTED imported(path, family);
    // An empty string means that the import or the timing analysis failed. The caller checks for
    // it, since two failed runs would otherwise compare equal.
    if (!imported.engine || !imported.engine->api) return std::string();
    CDB_ATOM_NETLIST* netlist = imported.compile->get_netlist();
    // An image of the netlist, compared again after the growth: clusters only describe atoms, so
    // growing them must not edit anything.
    const std::string before = ruve_test::netlist_bytes(*netlist);
    ruve_timing_test::UNIT_DELAY_ANALYSER delays(0);
    if (!ruve_timing_test::analyse(*imported.engine)) return std::string();
    ruve_ram_map_test::SCOPED_RAM_MAP_UTIL util(imported.engine->api);
    RUVE_RAM_MAP_AREA_CLUSTER_MANAGER manager(0.125);
    // Ids relative to the import's first atom: a second import in this
    // process numbers its atoms after the first one's.
    int base = INT_MAX;
    for (CDB_ATOM_NODE* node : *netlist) base = std::min(base, node->get_id());
    std::string listing;
    ruve_ram_map_growth::grow_all_seeds(netlist, util.util, &manager, [&](CDB_ATOM_NODE* seed, RUVE_CLUSTER* c, bool legal) {
        // The token has to be freed here, so the input count that is needed further down is copied
        // out first.
        RUVE_CLUSTER_COST_BY_SIZE::TOKEN_BY_SIZE* token = RUVE_CLUSTER_COST_BY_SIZE::get_token_by_size(*c);
        listing += std::to_string(seed->get_id() - base) + (legal ? " legal" : " illegal") + " [";
        for (int id : MANAGER_FIXTURE::member_ids(*c)) listing += " " + std::to_string(id - base);
        listing += " ] " + std::to_string(token->m_inputs) + " " + std::to_string(token->m_outputs) + " " +
                   std::to_string(token->m_nodes) + " " + std::to_string(token->m_comb_nodes);
        const int address_bits = token->m_inputs;
        mem_delete_wrapper(token);
        if (legal) {
            ++*legal_count;
            for (auto it = c->node_info_begin(); it != c->node_info_end(); ++it) {
                const RUVE_CLUSTER_NODE_INFO& i = c->get_node_info(*it);
                // Node information is held per output term, so only the first term is used and a
                // node with several outputs is checked once.
                if (i.m_is_first_oterm && i.is_included()) {
                    EXPECT_TRUE(manager.can_pack((*it)->get_my_node())) << (*it)->get_my_node()->get_id();
                }
                if (i.is_true_input()) {
                    EXPECT_NE(i.m_min_output_distance, 0);
                }
                // A register may be an output at input distance 0; an output that is no register
                // may not.
                if (i.is_true_output()) {
                    EXPECT_TRUE(i.m_is_ff || i.m_min_input_distance != 0);
                }
                if (i.is_state(true) && i.is_state(false) && !i.m_is_ff) {
                    EXPECT_GT(i.m_min_input_distance, 0);
                }
            }
            // A table has 2^inputs entries for each data output, so encoding stops at 14 inputs,
            // 16384 entries a table. Larger legal clusters are counted and checked but listed
            // without tables.
            if (address_bits <= 14) {
                ++*encoded_count;
                RUVE_CLUSTER_RAM_STATE_ENCODING encoding;
                encoding.setup_encoding(c);
                EXPECT_EQ(encoding.get_truth_tables().size(), encoding.get_data_oterms().size());
                for (const VTL_BOOL_VECTOR& table : encoding.get_truth_tables()) {
                    EXPECT_EQ(table.size(), VTL_BOOL_VECTOR::size_type(1) << address_bits);
                    listing += " :";
                    for (VTL_BOOL_VECTOR::size_type w = 0; w < table.num_words(); ++w)
                        listing += " " + std::to_string(table.words()[w]);
                }
                // The encoding is a local of this block, so the cluster must not be left with a
                // pointer to it when the block ends.
                c->m_encoding = nullptr;
            }
        }
        listing += "\n";
    });
    EXPECT_EQ(ruve_test::netlist_bytes(*netlist), before) << "the netlist changed";
    return listing;
}

TEST(RuveRamMapManager, GrowthOnBenchmarkNetlistsIsLegalDeterministicAndLeavesTheNetlist) {
    SCOPED_TEMP_CWD cwd;
    struct ROW {
        const char* file;
        std::vector<int> families;
    } rows[] = {
        {"mcnc_frisc_k4.blif.gz", {6, 12, 13, 39, 46}},
        {"mcnc_elliptic_k6.blif.gz", {6, 46}},
        {"sha1_k6.blif.gz", {6, 46}},
        {"vga_lcd_k6.blif.gz", {6}},
    };
    for (const ROW& row : rows) {
        PHYSOPT_REQUIRE_BENCH_FILE_IN_LOOP(path, row.file);
        for (int family : row.families) {
            SCOPED_TRACE(std::string(row.file) + " family " + std::to_string(family));
            MSG_CAPTURE capture;
            // grow_and_list adds to these counters and does not clear them, so each run gets its
            // own pair starting at 0.
            int legal = 0, encoded = 0, legal_again = 0, encoded_again = 0;
            const std::string first = grow_and_list(path, family, &legal, &encoded);
            EXPECT_FALSE(first.empty());
            EXPECT_EQ(first, grow_and_list(path, family, &legal_again, &encoded_again)) << "two runs";
            std::printf("%s family %d: %d legal clusters, %d encoded\n", row.file, family, legal, encoded);
            EXPECT_EQ(error_texts(capture), TEXTS{});
        }
    }
}

}  // namespace
