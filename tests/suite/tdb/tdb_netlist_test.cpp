// Timing netlist: ids, lists, iterators, delay records, dump and checker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "suite/cdb/cdb.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"
#include "tests/suite/tdb/tdb_graph_fixture.h"

TEST(TdbDelay, ComponentsCornersAndTransitions) {
    TDB_DELAY d;
    d.set_delay(TDB_DELAY_IC, TDB_MAX, TDB_RISE, 300);
    d.set_delay(TDB_DELAY_IC, TDB_MAX, TDB_FALL, 340);
    d.set_delay(TDB_DELAY_IC, TDB_MIN, TDB_RISE, 200);
    d.set_delay(TDB_DELAY_IC, TDB_MIN, TDB_FALL, 180);
    d.set_delay(TDB_DELAY_CELL, 500);
    struct CASE {
        int kind;
        TDB_MAXMIN mm;
        int transition;
        int expected;
    } cases[] = {
        {TDB_DELAY_IC, TDB_MAX, TDB_RISE, 300},   {TDB_DELAY_IC, TDB_MAX, TDB_FALL, 340},
        {TDB_DELAY_IC, TDB_MAX, TDB_WORST, 340},  {TDB_DELAY_IC, TDB_MIN, TDB_WORST, 180},
        {TDB_DELAY_CELL, TDB_MAX, TDB_WORST, 500}, {TDB_DELAY_TOTAL, TDB_MAX, TDB_RISE, 800},
        {TDB_DELAY_TOTAL, TDB_MAX, TDB_WORST, 840}, {TDB_DELAY_TOTAL, TDB_MIN, TDB_WORST, 680},
        {TDB_DELAY_TOTAL, TDB_MIN, TDB_RISE, 700}, {3, TDB_MAX, TDB_RISE, 0},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(d.get_delay(c.kind, c.mm, c.transition), c.expected) << c.kind << " " << c.mm << " " << c.transition;

    // One value for all four interconnect values; the cell values stay.
    d.set_delay(TDB_DELAY_IC, 75);
    EXPECT_EQ(d.get_delay(TDB_DELAY_IC, TDB_MAX, TDB_WORST), 75);
    EXPECT_EQ(d.get_delay(TDB_DELAY_IC, TDB_MIN, TDB_WORST), 75);
    EXPECT_EQ(d.get_delay(TDB_DELAY_TOTAL, TDB_MIN, TDB_RISE), 575);

    MSG_CAPTURE capture;
    d.set_delay(TDB_DELAY_TOTAL, 1);  // only components can be written
    EXPECT_EQ(capture.internal_errors().size(), 1u);
    EXPECT_EQ(d.get_delay(TDB_DELAY_TOTAL, TDB_MAX, TDB_RISE), 575);
}

TEST(TdbNetlist, IdsStayStableAndNewOnesStartAtTheBound) {
    TDB_GRAPH_FIXTURE g;
    TDB_NODE* clk = g.clock_pin("clk");
    TDB_NODE* r1 = g.reg("r1", clk, 0, 0);
    TDB_NODE* l1 = g.lut("l1");
    TDB_EDGE* e = g.lut_input(r1, l1, 10, 20);
    const int node_bound = g.net.get_node_id_bound();
    const int edge_bound = g.net.get_edge_id_bound();
    const int e_id = e->get_id();
    const int l1_id = l1->get_id();

    g.net.delete_node(l1);  // takes its fan-in edge from the LUT input node with it
    EXPECT_EQ(g.net.find_node(l1_id), nullptr);
    EXPECT_NE(g.net.find_edge(e_id), nullptr);  // the connection edge ends at the input node
    EXPECT_EQ(g.net.get_node_id_bound(), node_bound);
    g.net.delete_edge(e);
    EXPECT_EQ(g.net.find_edge(e_id), nullptr);
    EXPECT_EQ((*g.net.get_vec_of_edges())[static_cast<size_t>(e_id)], nullptr);

    TDB_NODE* l2 = g.lut("l2");
    TDB_EDGE* e2 = g.lut_input(r1, l2, 10, 20);
    EXPECT_GE(l2->get_id(), node_bound);
    EXPECT_GE(e2->get_id(), edge_bound);
    EXPECT_EQ(g.net.get_edge_id_bound(), edge_bound + 2);
    EXPECT_TRUE(g.net.verify());
    EXPECT_EQ(g.net.find_node(-1), nullptr);
    EXPECT_EQ(g.net.find_node(g.net.get_node_id_bound()), nullptr);
}

TEST(TdbNetlist, ListsAndCompoundIteratorOrder) {
    TDB_GRAPH_FIXTURE g;
    TDB_NODE* clk = g.clock_pin("clk");
    TDB_NODE* r = g.reg("r", clk, 0, 0);
    TDB_NODE* a = g.input_pin("a");
    TDB_NODE* b = g.input_pin("b");
    g.reg_data(a, r, 0);
    TDB_EDGE* extra = g.net.create_edge(b, r, TDB_THIRD_FANIN_LIST, false);
    TDB_EDGE* data2 = g.net.create_edge(b, r, TDB_KEEPER_INPUTS, false);

    EXPECT_TRUE(r->is_keeper());
    EXPECT_TRUE(r->is_reg());
    EXPECT_EQ(r->get_num_of_clkin(), 1);
    EXPECT_TRUE(r->get_clkin_edge(0)->is_clock_edge());
    EXPECT_EQ(r->fanin_edges_size(), 1);
    EXPECT_EQ(r->keeper_input_edges_size(), 2);
    EXPECT_EQ(r->get_num_fanin_edges(), 4);

    std::vector<int> lists;
    for (TDB_EDGE_COMPOUND_ITER it(r, TDB_ALL_FANIN_LISTS); it; ++it) lists.push_back(it.get_edge()->get_fanin_list());
    EXPECT_EQ(lists, (std::vector<int>{1, 2, 2, 4}));
    std::vector<TDB_EDGE*> second;
    for (TDB_EDGE_COMPOUND_ITER it(r, TDB_KEEPER_INPUTS | TDB_THIRD_FANIN_LIST); it; ++it) second.push_back(*it);
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[1], data2);
    EXPECT_EQ(second[2], extra);
    int n = 0;
    for (TDB_EDGE_ITER it = r->keeper_input_edges_begin(); it != r->keeper_input_edges_end(); ++it) ++n;
    EXPECT_EQ(n, 2);

    MSG_CAPTURE capture;
    EXPECT_EQ(g.net.create_edge(a, r, 3, false), nullptr);
    EXPECT_EQ(g.net.create_edge(nullptr, r, 1, false), nullptr);
    EXPECT_EQ(capture.internal_errors().size(), 2u);
}

// A node's lists keep their edges in the order they were added while they
// grow past the edges held in place and while edges leave (first, middle,
// last, down to none and up again).
TEST(TdbNetlist, EdgeListsKeepOrderThroughGrowthAndRemoval) {
    TDB_GRAPH_FIXTURE g;
    TDB_NODE* src = g.lut("src");
    std::vector<TDB_NODE*> sinks;
    std::vector<TDB_EDGE*> edges;
    auto fanout = [src]() {
        std::vector<TDB_EDGE*> out;
        for (TDB_EDGE_ITER it = src->get_fanout_edge_group().begin(); it != src->get_fanout_edge_group().end(); ++it)
            out.push_back(*it);
        return out;
    };
    for (int i = 0; i < 9; ++i) {
        sinks.push_back(g.lut("s" + std::to_string(i)));
        edges.push_back(g.net.create_edge(src, sinks.back(), TDB_FANIN_GROUP, false));
        EXPECT_EQ(fanout(), edges) << "after adding edge " << i;
        EXPECT_EQ(src->fanout_edges_size(), i + 1);
    }
    struct STEP {
        size_t position;  // in the remaining list
        const char* what;
    };
    const STEP steps[] = {{0, "first"}, {3, "middle"}, {6, "last"}, {2, "middle"}, {0, "first"},
                          {3, "last"},  {1, "one of three"}, {1, "one of two"}, {0, "the only one"}};
    for (const STEP& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_LT(step.position, edges.size());
        g.net.delete_edge(edges[step.position]);
        edges.erase(edges.begin() + static_cast<long>(step.position));
        EXPECT_EQ(fanout(), edges);
        EXPECT_TRUE(g.net.verify());
    }
    EXPECT_TRUE(src->get_fanout_edge_group().empty());
    EXPECT_EQ(src->get_fanout_edge_group().get_first_edge(), nullptr);
    for (int i = 0; i < 4; ++i) edges.push_back(g.net.create_edge(src, sinks[static_cast<size_t>(i)], TDB_FANIN_GROUP, false));
    EXPECT_EQ(fanout(), edges);
    // Deleting the source removes every edge from its sinks' lists too.
    g.net.delete_node(src);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sinks[static_cast<size_t>(i)]->fanin_edges_size(), 0);
    EXPECT_TRUE(g.net.verify());
}

TEST(TdbNetlist, VectorOfEdgesCanBeDroppedAndRebuilt) {
    TDB_GRAPH_FIXTURE g;
    TDB_NODE* a = g.input_pin("a");
    TDB_NODE* o = g.output_pin("o");
    g.pin_data(a, o, 5);
    g.net.discard_vec_of_edges();
    EXPECT_EQ(g.net.get_vec_of_edges(), nullptr);
    g.net.create_vec_of_edges();
    ASSERT_NE(g.net.get_vec_of_edges(), nullptr);
    EXPECT_EQ(g.net.get_vec_of_edges()->size(), 1u);
}

TEST(TdbNetlist, DumpListsEveryNodeAndEdge) {
    TDB_GRAPH_FIXTURE g;
    TDB_NODE* clk = g.clock_pin("clk");
    TDB_NODE* r = g.reg("r", clk, 120, 40);
    TDB_NODE* o = g.output_pin("o");
    g.pin_data(r, o, 333);
    std::string path = ::testing::TempDir() + "tdb_dump_test.txt";
    ASSERT_TRUE(g.net.dump_to_file(path, false));
    std::ifstream in(path);
    std::string line;
    int nodes = 0, edges = 0;
    bool saw_delay = false, saw_reg = false;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "tdb_netlist 4 3 4 3");
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string kind;
        w >> kind;
        if (kind == "node") {
            ++nodes;
            int id, atom, tsu, tco;
            std::string flags, name;
            w >> id >> atom >> flags >> tsu >> tco >> name;
            if (name == "r") saw_reg = tsu == 40 && tco == 120;
        } else if (kind == "edge") {
            ++edges;
            int id, from, to, list, tdc, icmax;
            w >> id >> from >> to >> list >> tdc >> icmax;
            if (to == o->get_id()) saw_delay = icmax == 333 && tdc == 1;
        }
    }
    EXPECT_EQ(nodes, 4);
    EXPECT_EQ(edges, 3);
    EXPECT_TRUE(saw_delay);
    EXPECT_TRUE(saw_reg);
    std::remove(path.c_str());
    EXPECT_FALSE(g.net.dump_to_file(std::string("/nonexistent-dir/x/tdb.txt"), false));
}

TEST(TdbUtility, TsuAndTcoOfRegistersOnly) {
    TDB_GRAPH_FIXTURE g;
    TDB_NODE* clk = g.clock_pin("clk");
    TDB_NODE* r = g.reg("r", clk, 150, 60);
    TDB_UTILITY util;
    EXPECT_EQ(util.get_tco_delay(r), 150);
    EXPECT_EQ(util.get_tsu_delay(r), 60);
    EXPECT_EQ(util.get_tco_delay(clk), TDB_ILLEGAL_DELAY);
    EXPECT_EQ(util.get_tsu_delay(clk), TDB_ILLEGAL_DELAY);
}

// The arrays by id (edge ends, node flags) and the order of every edge list
// (id order, which edge removal relies on) hold through a long run of random
// edits, clears included.
TEST(TdbNetlist, ArraysByIdAndListOrderHoldThroughRandomEdits) {
    TDB_NETLIST net;
    std::mt19937 random(12345);
    auto pick = [&](int bound) { return static_cast<int>(random() % static_cast<unsigned>(bound)); };
    const unsigned kinds[] = {0u, TDB_NODE_FLAG_OTERM, TDB_NODE_FLAG_ITERM, TDB_NODE_FLAG_REG | TDB_NODE_FLAG_OTERM,
                              TDB_NODE_FLAG_LATCH | TDB_NODE_FLAG_OTERM, TDB_NODE_FLAG_PIN};
    const int lists[] = {TDB_FANIN_GROUP, TDB_KEEPER_INPUTS, TDB_THIRD_FANIN_LIST};
    auto live_node = [&]() -> TDB_NODE* {
        if (net.get_num_nodes() == 0) return nullptr;
        for (;;)
            if (TDB_NODE* n = net.find_node(pick(net.get_node_id_bound()))) return n;
    };
    for (int step = 0; step < 6000; ++step) {
        const int op = pick(100);
        if (op < 25 || net.get_num_nodes() < 2) {
            net.create_node(step, kinds[pick(6)], "n" + std::to_string(step));
        } else if (op < 65) {
            // Wide fanouts from a few sources, so that removals hit long lists.
            TDB_NODE* from = pick(3) == 0 ? live_node() : net.find_node(pick(std::min(8, net.get_node_id_bound())));
            if (!from) from = live_node();
            net.create_edge(from, live_node(), lists[pick(3)], pick(2) == 0);
        } else if (op < 85) {
            if (net.get_num_edges() == 0) continue;
            TDB_EDGE* e = nullptr;
            while (!e) e = net.find_edge(pick(net.get_edge_id_bound()));
            net.delete_edge(e);
        } else if (op < 93) {
            net.set_node_flags(live_node(), kinds[pick(6)]);
        } else if (op < 99) {
            net.delete_node(live_node());
        } else {
            net.clear();
        }
        if (step % 50 != 0 && step != 5999) continue;
        SCOPED_TRACE(step);
        ASSERT_TRUE(net.verify());
        const auto& flags = net.get_node_flags_by_id();
        const auto& ends = net.get_edge_ends();
        ASSERT_EQ(flags.size(), static_cast<size_t>(net.get_node_id_bound()));
        ASSERT_EQ(ends.size(), static_cast<size_t>(net.get_edge_id_bound()));
        for (int id = 0; id < net.get_node_id_bound(); ++id) {
            const TDB_NODE* n = net.find_node(id);
            EXPECT_EQ(flags[static_cast<size_t>(id)], n ? n->get_flags() : 0u) << "node " << id;
            if (!n) continue;
            auto in_id_order = [](const TDB_EDGE_GROUP& group) {
                for (int i = 1; i < group.size(); ++i)
                    if (group.at(i - 1)->get_id() >= group.at(i)->get_id()) return false;
                return true;
            };
            EXPECT_TRUE(in_id_order(n->get_fanout_edge_group())) << "node " << id;
            for (int list : lists) EXPECT_TRUE(in_id_order(*n->get_fanin_list(list))) << "node " << id;
        }
        for (int id = 0; id < net.get_edge_id_bound(); ++id) {
            const TDB_EDGE* e = net.find_edge(id);
            const TDB_NETLIST::EDGE_ENDS& x = ends[static_cast<size_t>(id)];
            if (!e) {
                EXPECT_EQ(x.from, -1) << "edge " << id;
                EXPECT_EQ(x.to, -1) << "edge " << id;
                continue;
            }
            EXPECT_EQ(x.from, e->get_from_node()->get_id()) << "edge " << id;
            EXPECT_EQ(x.to, e->get_to_node()->get_id()) << "edge " << id;
            EXPECT_EQ(x.list, e->get_fanin_list()) << "edge " << id;
            const TDB_NODE* to = e->get_to_node();
            EXPECT_EQ(e->is_clock_edge(), x.list == TDB_FANIN_GROUP && (to->is_reg() || to->is_latch())) << "edge " << id;
        }
    }
}

// A batch of edits leaves edges removed from wide fanout groups listed until
// its end.  The same random edits on two netlists, one of them in batches of
// random length: at the end of every batch both hold the same edges by id in
// the same lists and order, and during a batch every removed id reads as
// absent at once.  Removals hit wide groups, nodes with removed edges still
// listed are deleted and their objects reused within the batch.
TEST(TdbNetlist, BatchedEditsEndAsTheSameEditsOneByOne) {
    TDB_NETLIST plain;
    TDB_NETLIST batched;
    std::mt19937 random(777);
    auto pick = [&](int bound) { return static_cast<int>(random() % static_cast<unsigned>(bound)); };
    const int lists[] = {TDB_FANIN_GROUP, TDB_KEEPER_INPUTS, TDB_THIRD_FANIN_LIST};
    auto live_id = [&]() {
        for (;;) {
            const int id = pick(plain.get_node_id_bound());
            if (plain.find_node(id)) return id;
        }
    };
    auto ids_of = [](const TDB_EDGE_GROUP& group) {
        std::vector<int> ids;
        for (TDB_EDGE_ITER it = group.begin(); it != group.end(); ++it) ids.push_back((*it)->get_id());
        return ids;
    };
    auto expect_same = [&]() {
        ASSERT_TRUE(batched.verify());
        ASSERT_EQ(plain.get_node_id_bound(), batched.get_node_id_bound());
        ASSERT_EQ(plain.get_edge_id_bound(), batched.get_edge_id_bound());
        EXPECT_EQ(plain.get_num_edges(), batched.get_num_edges());
        for (int id = 0; id < plain.get_node_id_bound(); ++id) {
            const TDB_NODE* a = plain.find_node(id);
            const TDB_NODE* b = batched.find_node(id);
            ASSERT_EQ(a == nullptr, b == nullptr) << "node " << id;
            if (!a) continue;
            EXPECT_EQ(ids_of(a->get_fanout_edge_group()), ids_of(b->get_fanout_edge_group())) << "node " << id;
            for (int list : lists)
                EXPECT_EQ(ids_of(*a->get_fanin_list(list)), ids_of(*b->get_fanin_list(list))) << "node " << id;
        }
    };
    for (int i = 0; i < 40; ++i) {
        plain.create_node(i, TDB_NODE_FLAG_OTERM, "n");
        batched.create_node(i, TDB_NODE_FLAG_OTERM, "n");
    }
    int widest = 0;
    for (int batch = 0; batch < 60; ++batch) {
        batched.begin_edit_batch();
        const int steps = pick(200);
        for (int step = 0; step < steps; ++step) {
            const int op = pick(100);
            if (op < 10) {
                plain.create_node(step, TDB_NODE_FLAG_OTERM, "n");
                batched.create_node(step, TDB_NODE_FLAG_OTERM, "n");
            } else if (op < 70) {
                // Mostly from the first few nodes: wide fanout groups.
                int from = pick(4) == 0 ? live_id() : pick(6);
                if (!plain.find_node(from)) from = live_id();
                const int to = live_id();
                const int list = lists[pick(3)];
                plain.create_edge(plain.find_node(from), plain.find_node(to), list, false);
                batched.create_edge(batched.find_node(from), batched.find_node(to), list, false);
                widest = std::max(widest, plain.find_node(from)->fanout_edges_size());
            } else if (op < 95) {
                if (plain.get_num_edges() == 0) continue;
                int id = -1;
                while (!plain.find_edge(id)) id = pick(plain.get_edge_id_bound());
                plain.delete_edge(plain.find_edge(id));
                batched.delete_edge(batched.find_edge(id));
                ASSERT_EQ(batched.find_edge(id), nullptr);
            } else if (plain.get_num_nodes() > 8) {
                const int id = live_id();
                plain.delete_node(plain.find_node(id));
                batched.delete_node(batched.find_node(id));
                ASSERT_EQ(batched.find_node(id), nullptr);
            }
            ASSERT_EQ(plain.get_num_edges(), batched.get_num_edges());
        }
        batched.end_edit_batch();
        SCOPED_TRACE(batch);
        expect_same();
    }
    EXPECT_GT(widest, 100);  // the groups were wide enough to be compacted late
}

// Two nodes may be set to one term: the term map names the node set last, a
// node set again to the term it already has takes the entry back (a change of
// shape) unless the entry names it already (no change), and removing a node or
// moving it to another term clears only an entry that names it.  Steps in
// order, for output and input terms alike.
TEST(TdbNetlist, TermMapsNameTheNodeSetLastThroughSharedAndMovedTerms) {
    CDB_ATOM_NODE* first = CDB_ATOM_NODE::create_node(27, CDB_ATOM_BASIC_COMB);
    CDB_ATOM_NODE* second = CDB_ATOM_NODE::create_node(27, CDB_ATOM_BASIC_COMB);
    ASSERT_TRUE(first && second);
    CDB_ATOM_OTERM* o1 = first->add_output_term(DB_COMB_OUT);
    CDB_ATOM_OTERM* o2 = second->add_output_term(DB_COMB_OUT);
    CDB_ATOM_ITERM* i1 = first->add_input_term(DB_DATA_A);
    CDB_ATOM_ITERM* i2 = second->add_input_term(DB_DATA_A);
    ASSERT_TRUE(o1 && o2 && i1 && i2);
    for (bool output : {true, false}) {
        SCOPED_TRACE(output ? "output terms" : "input terms");
        TDB_NETLIST net;
        TDB_NODE* a = net.create_node(1, 0, "a");
        TDB_NODE* b = net.create_node(1, 0, "b");
        const void* t1 = output ? static_cast<const void*>(o1) : static_cast<const void*>(i1);
        const void* t2 = output ? static_cast<const void*>(o2) : static_cast<const void*>(i2);
        auto set = [&](TDB_NODE* n, const void* t) {
            if (output)
                net.set_node_oterm(n, t == o1 ? o1 : t == o2 ? o2 : nullptr);
            else
                net.set_node_iterm(n, t == i1 ? i1 : t == i2 ? i2 : nullptr);
        };
        auto mapped = [&](const void* t) -> const TDB_NODE* {
            return output ? net.get_tdb_node_from_oterm(static_cast<const CDB_ATOM_OTERM*>(t))
                          : net.get_tdb_node_from_iterm(static_cast<const CDB_ATOM_ITERM*>(t));
        };
        struct STEP {
            const char* what;
            TDB_NODE* node;
            const void* term;
            bool remove;
            const TDB_NODE* t1_names;
            const TDB_NODE* t2_names;
            bool reshaped;
        };
        const STEP steps[] = {
            {"a takes t1", a, t1, false, a, nullptr, true},
            {"a again", a, t1, false, a, nullptr, false},
            {"b takes t1 from a", b, t1, false, b, nullptr, true},
            {"a again takes t1 back", a, t1, false, a, nullptr, true},
            {"a again, named already", a, t1, false, a, nullptr, false},
            {"b again takes t1 back", b, t1, false, b, nullptr, true},
            {"a moves to t2, t1 stays b's", a, t2, false, b, a, true},
            {"b moves to t2", b, t2, false, nullptr, b, true},
            {"a again takes t2 back", a, t2, false, nullptr, a, true},
            {"b, not named, is removed", b, nullptr, true, nullptr, a, true},
            {"a leaves its term", a, nullptr, false, nullptr, nullptr, true},
        };
        for (const STEP& step : steps) {
            SCOPED_TRACE(step.what);
            const unsigned long before = net.get_structure_version();
            if (step.remove)
                net.delete_node(step.node);
            else
                set(step.node, step.term);
            EXPECT_EQ(mapped(t1), step.t1_names);
            EXPECT_EQ(mapped(t2), step.t2_names);
            EXPECT_EQ(net.get_structure_version() != before, step.reshaped);
            EXPECT_TRUE(net.verify());
        }
    }
    mem_delete_wrapper(first);
    mem_delete_wrapper(second);
}

namespace {

// Counts the objects alive, and marks each with the order it was made in.
struct CHUNKED_PROBE {
    static int s_alive;
    static int s_made;
    int order;
    uint64_t payload[5] = {};
    CHUNKED_PROBE() : order(s_made++) { ++s_alive; }
    ~CHUNKED_PROBE() { --s_alive; }
};
int CHUNKED_PROBE::s_alive = 0;
int CHUNKED_PROBE::s_made = 0;

}  // namespace

// The chunk store hands out distinct default-made objects, across its small
// first chunk and the large mapped ones after it, that keep what is written
// to them; every object it made is destroyed with it.
TEST(TdbChunks, ObjectsStayDistinctAndIntactAcrossChunksAndAreAllDestroyed) {
    CHUNKED_PROBE::s_alive = 0;
    CHUNKED_PROBE::s_made = 0;
    const size_t later = (size_t(2) << 20) / sizeof(CHUNKED_PROBE);
    for (const size_t count : {size_t(1), size_t(1024), size_t(1025), 1024 + later + 3}) {
        {
            TDB_CHUNKS<CHUNKED_PROBE> store;
            std::vector<CHUNKED_PROBE*> handed;
            for (size_t i = 0; i < count; ++i) {
                CHUNKED_PROBE* p = store.next();
                ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(CHUNKED_PROBE), 0u);
                EXPECT_EQ(p->payload[0], 0u) << "object " << i << " is not default-made";
                for (uint64_t& word : p->payload) word = i * 7919 + 1;
                handed.push_back(p);
            }
            std::vector<CHUNKED_PROBE*> sorted = handed;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << count;
            for (size_t i = 0; i < count; ++i)
                for (uint64_t word : handed[i]->payload) ASSERT_EQ(word, i * 7919 + 1) << "object " << i << " of " << count;
            // Whole chunks are made at once: at least the objects handed out.
            EXPECT_GE(CHUNKED_PROBE::s_alive, static_cast<int>(count));
        }
        EXPECT_EQ(CHUNKED_PROBE::s_alive, 0) << count;
    }
}

// Values and marks by ids far apart: each id finds its own value, ids never
// made and negative ids find none, the ids take room by the ids present (a
// hash table beside the first block, not a block per id), and visits run in
// id order.
TEST(TdbIdBlocks, FarApartIdsTakeRoomByTheIdsPresent) {
    const int cases[] = {1073741823, 0, 4095, 4096, 2147483647, 5000000, 2147483646};
    TDB_ID_BLOCKS<int, 12> values;
    TDB_ID_MARKS<> marks;
    std::map<int, int> expected;
    for (int id : cases) {
        values.make(id) = id ^ 0x5a5a;
        EXPECT_TRUE(marks.insert(id));
        EXPECT_FALSE(marks.insert(id));
        expected[id] = id ^ 0x5a5a;
    }
    // The first block, and one place for each other id.
    EXPECT_EQ(values.num_blocks(), 1u);
    EXPECT_LE(values.capacity(), 4096u + std::size(cases));
    for (int id : cases) {
        ASSERT_NE(values.find(id), nullptr) << id;
        EXPECT_EQ(*values.find(id), id ^ 0x5a5a);
        EXPECT_TRUE(marks.contains(id)) << id;
    }
    // An id beside a present one has no value.
    EXPECT_EQ(values.find(1073741822), nullptr);
    EXPECT_FALSE(marks.contains(1073741822));
    for (int absent : {-1, -2147483647 - 1, 8192, 1 << 29, 2147483647 - 4096, 1}) {
        EXPECT_EQ(values.find(absent), nullptr) << absent;
        EXPECT_FALSE(marks.contains(absent)) << absent;
    }
    for (int negative : {-5, -64, -65, -2147483647 - 1}) {
        EXPECT_TRUE(marks.insert(negative)) << negative;
        EXPECT_TRUE(marks.contains(negative)) << negative;
        EXPECT_FALSE(marks.insert(negative)) << negative;
    }
    EXPECT_FALSE(marks.contains(-6));
    EXPECT_FALSE(marks.contains(-63));
    std::map<int, int> visited;
    int last = -1;
    values.visit([&](int id, int value) {
        EXPECT_GT(id, last);
        last = id;
        visited[id] = value;
    });
    EXPECT_EQ(visited, expected);
    values.clear();
    EXPECT_EQ(values.num_blocks(), 0u);
    EXPECT_EQ(values.find(0), nullptr);
}
