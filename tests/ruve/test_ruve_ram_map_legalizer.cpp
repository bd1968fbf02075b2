// The RAM cluster legalizer: legalizability caches, bit hashes, arrival
// propagation and costs, legality and its repairs, on the counter fixture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "db/ruve/ruve_ram_map_legalizer.h"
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

// The format must hold a single int conversion such as %d, as the atom's id is the one argument
// passed. snprintf cuts the text at 199 characters, and the return value copies the local buffer
// into a string.
std::string id_line(const char* format, const CDB_ATOM_NODE* node) {
    char buffer[200];
    std::snprintf(buffer, sizeof(buffer), format, node->get_id());
    return buffer;
}

// ---------------------------------------------------------------------------
// Caches and pre-caching
// ---------------------------------------------------------------------------

TEST(RuveRamMapLegalizer, CachesDefaultTrueAndPreCachingMarksOtherTypesAndPins) {
    // Built before the fixture and destroyed after it, so the error check at the end also covers
    // messages raised while the netlist is set up.
    MSG_CAPTURE capture;
    MANAGER_FIXTURE x;
    // A register clocked by the pin en: another register type.
    CDB_ATOM_NODE* other = make_ff(x.f.netlist, x.f.family, "cnt|other");
    connect(x.f.en, DB_PIN_OUT, other, DB_CLOCK);
    connect(x.f.t, DB_COMB_OUT, other, DB_REGIN);
    RUVE_CLUSTER_RAM_LEGALIZER* l = x.legalizer();
    CDB_ATOM_OTERM* t = x.f.out(x.f.t);
    CDB_ATOM_OTERM* r = x.f.out(other);
    // Nothing has been cached yet, so both answers are the default for an oterm without an entry.
    EXPECT_TRUE(l->cache_is_input_legalizable(t));
    EXPECT_TRUE(l->cache_is_output_legalizable(t));
    l->cache_set_input_legalizable(t, false);
    EXPECT_FALSE(l->cache_is_input_legalizable(t));
    // Clearing brings back the default. The null input entry expected for t after pre-caching
    // further down depends on this too, as a leftover false would show up there.
    l->cache_clear_input_legalizable(t);
    EXPECT_TRUE(l->cache_is_input_legalizable(t));

    TRACE_CAPTURE trace;
    // The canonical register of q0 sets the type that registers are compared with. The register
    // clocked by en differs from it and so gets false on both sides.
    l->initialize_legalizer_cache(RUVE_CANONICAL_REGISTER(x.f.q[0]), x.f.netlist);
    // An assertion, not an expectation, because the next two lines dereference the entries.
    ASSERT_TRUE(l->find_input_entry(r) && l->find_output_entry(r));
    EXPECT_FALSE(*l->find_input_entry(r));
    EXPECT_FALSE(*l->find_output_entry(r));
    // t's fanout reaches the pin tc: not output-legalizable; its fan-in is fine.
    ASSERT_TRUE(l->find_output_entry(t));
    EXPECT_FALSE(*l->find_output_entry(t));
    // A missing entry and a stored true give the same answer through cache_is_input_legalizable.
    // Looking up the entry itself shows that pre-caching writes nothing for a cone that passes.
    EXPECT_EQ(l->find_input_entry(t), nullptr);
    // The data LUTs read the pin en: their fan-in cannot be registered.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(l->cache_is_input_legalizable(x.f.out(x.f.n[i])));
        EXPECT_TRUE(l->cache_is_output_legalizable(x.f.out(x.f.q[i])));
        EXPECT_TRUE(l->cache_is_input_legalizable(x.f.out(x.f.q[i])));
    }
    EXPECT_EQ(trace.lines_starting_with("Pre-caching"), (TEXTS{"Pre-caching input legalizers", "Pre-caching output legalizers"}));
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

// A LUT tree over `count` registers clocked like the counter, feeding a
// register; the registers' ids are id_base + 64 * i when `same_bit`.
struct TREE {
    // Registers are grouped four to a LUT and the LUTs feed the root: 13 registers give LUTs with
    // 4, 4, 4 and 1 inputs, 12 give three full ones. The count must be at least 1, since
    // luts.front() is taken at the end.
    TREE(MANAGER_FIXTURE& x, int count, bool same_bit) {
        CDB_ATOM_NETLIST* netlist = x.f.netlist;
        const int family = x.f.family;
        std::vector<CDB_ATOM_NODE*> luts;
        for (int i = 0; i < count; ++i) {
            // With same_bit the register is made without a netlist, so that its id can be chosen
            // before add_atom puts it there.
            CDB_ATOM_NODE* r = make_ff(same_bit ? nullptr : netlist, family, "tree|r" + std::to_string(i));
            if (same_bit) {
                // Steps of 64 leave the low six bits of the id alone: 1005, 1069 and 1133 all give
                // 45 modulo 64. The ids stay distinct while every register marks the same hash
                // bit.
                EXPECT_TRUE(r->assign_id(1000 + 5 + 64 * i));
                netlist->add_atom(r);
            }
            connect(x.f.cb, DB_CLKBUF_OUT, r, DB_CLOCK)->set_global_type(4);
            // The pin en lies behind the registers. The cone of the root stops at the register
            // outputs, so this pin does not saturate its hash, as the expected 13 and 12 bits
            // show.
            connect(x.f.en, DB_PIN_OUT, r, DB_REGIN);
            // The LUT is opened at i = 0, 4, 8 and so on, before the connect below uses
            // luts.back(), which therefore never sees an empty vector.
            if (i % 4 == 0) luts.push_back(make_comb(netlist, family, "tree|l" + std::to_string(i / 4)));
            connect(r, DB_REG_OUT, luts.back(), DB_INPUT_PORT_TYPE(DB_DATA_A + i % 4));
        }
        root = make_comb(netlist, family, "tree|root");
        for (size_t i = 0; i < luts.size(); ++i) connect(luts[i], DB_COMB_OUT, root, DB_INPUT_PORT_TYPE(DB_DATA_A + i));
        sink = make_ff(netlist, family, "tree|sink");
        connect(x.f.cb, DB_CLKBUF_OUT, sink, DB_CLOCK)->set_global_type(4);
        connect(root, DB_COMB_OUT, sink, DB_REGIN);
        // The sink's output feeds one LUT of the tree back: the output side.
        first_lut = luts.front();
    }
    CDB_ATOM_NODE* root = nullptr;
    CDB_ATOM_NODE* sink = nullptr;
    CDB_ATOM_NODE* first_lut = nullptr;
};

// Registers can share a bit, so the bit count is a lower bound on the number of registers. More
// than twelve bits proves a cone too wide, while 13 registers on one bit pass this test although
// they are more than twelve.
TEST(RuveRamMapLegalizer, BitHashesMarkConesOverTwelveRegisterBits) {
    struct ROW {
        const char* what;
        int registers;
        bool same_bit;
        int bits;
        bool legalizable;
    };
    const ROW rows[] = {
        {"13 registers on 13 bits", 13, false, 13, false},
        {"12 registers on 12 bits", 12, false, 12, true},
        {"13 registers on one bit", 13, true, 1, true},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.what);
        MSG_CAPTURE capture;
        // Each row gets its own fixture, as the tree is added to the netlist and would otherwise
        // still be there for the next row.
        MANAGER_FIXTURE x;
        TREE tree(x, row.registers, row.same_bit);
        RUVE_CLUSTER_RAM_LEGALIZER* l = x.legalizer();
        // The hash is asked for before pre-caching, so the getter has to work it out without help
        // from initialize_legalizer_cache.
        EXPECT_EQ(RUVE_CLUSTER_RAM_LEGALIZER::bit_hash_count(l->get_input_bit_hash_for_node(tree.root)), row.bits);
        l->initialize_legalizer_cache(RUVE_CANONICAL_REGISTER(x.f.q[0]), x.f.netlist);
        EXPECT_EQ(l->cache_is_input_legalizable(x.f.out(tree.root)), row.legalizable);
        EXPECT_EQ(error_texts(capture), TEXTS{});
    }
    // A cone reaching a pin saturates: n0 reads en.
    MSG_CAPTURE capture;
    MANAGER_FIXTURE x;
    RUVE_CLUSTER_RAM_LEGALIZER* l = x.legalizer();
    // All 64 bits set is the saturated value. It counts as 64, far over twelve, which is why the
    // input entry of n0 is false after the pre-caching below.
    EXPECT_EQ(l->get_input_bit_hash_for_node(x.f.n[0]), ~uint64_t(0));
    EXPECT_EQ(RUVE_CLUSTER_RAM_LEGALIZER::bit_hash_count(l->get_output_bit_hash_for_node(x.f.t)), 64);
    // The fanout of n1 ends at the single register q1, which marks the bit of its id modulo 64: an
    // id of 70 would mark bit 6.
    EXPECT_EQ(l->get_output_bit_hash_for_node(x.f.n[1]), uint64_t(1) << (x.f.q[1]->get_id() & 63));
    l->initialize_legalizer_cache(RUVE_CANONICAL_REGISTER(x.f.q[0]), x.f.netlist);
    EXPECT_FALSE(l->cache_is_input_legalizable(x.f.out(x.f.n[0])));
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

// ---------------------------------------------------------------------------
// Arrivals and costs
// ---------------------------------------------------------------------------

TEST(RuveRamMapLegalizer, ArrivalPropagationCountsOutsideRegisters) {
    MSG_CAPTURE capture;
    MANAGER_FIXTURE x;
    RUVE_CLUSTER_RAM_LEGALIZER* l = x.legalizer();
    CDB_ATOM_OTERM* t = x.f.out(x.f.t);
    RUVE_CLUSTER* only_t = x.cluster({x.f.t});
    RUVE_CLUSTER* t_q0 = x.cluster({x.f.t, x.f.q[0]});
    struct ROW {
        const char* what;
        RUVE_CLUSTER* cluster;
        bool input_side;
        CDB_ATOM_OTERM* from;
        bool result;
        int increase;
    };
    // t reads q0, q1 and q2. With {t} all three lie outside and count 3; once q0 is a member only
    // two are left. Without a cluster the input walk succeeds but adds nothing, while the output
    // walk from n0 counts the one register it reaches.
    const ROW rows[] = {
        {"input, no cluster", nullptr, true, t, true, 0},
        {"input, {t}", only_t, true, t, true, 3},
        {"input, {t, q0}", t_q0, true, t, true, 2},
        {"output from n0", nullptr, false, x.f.out(x.f.n[0]), true, 1},
        {"output from t reaches the pin", nullptr, false, t, false, 0},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.what);
        // The rows share one legalizer, so cached answers and arrival counts of the previous row
        // must go before the next walk.
        l->clear_legalizer_cache();
        l->clear_arrivals();
        const bool result = row.input_side ? l->propagate_input_arrivals(row.cluster, row.from, true)
                                           : l->propagate_output_arrivals(row.cluster, row.from, true);
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(l->get_input_increase(), row.increase);
        // A failed output walk also leaves false on the oterm it started from, so that the cache
        // can answer the next time.
        if (!row.result) {
            EXPECT_FALSE(l->cache_is_output_legalizable(row.from));
        }
    }
    // Costs after the walk from t with the cluster {t}.
    l->clear_legalizer_cache();
    l->clear_arrivals();
    // The costs below read the arrival counts of this walk, so it must follow the clearing and
    // come before them.
    ASSERT_TRUE(l->propagate_input_arrivals(only_t, t, true));
    // Each of the three registers is reached once and costs 1, so t costs 1 + 1 + 1 = 3, while a
    // single register asked for directly costs 1.
    EXPECT_DOUBLE_EQ(l->calculate_input_legalization_cost(only_t, t), 3.0);
    EXPECT_DOUBLE_EQ(l->calculate_input_legalization_cost(only_t, x.f.out(x.f.q[0])), 1.0);
    EXPECT_EQ(l->estimate_input_legalization_cost(only_t), 3);
    // An atom of another register type cannot be packed: its walk fails,
    // its cost is 2^20, and every later walk ends at once.
    x.manager->set_register_type(RUVE_CANONICAL_REGISTER());
    // The arrivals of the earlier walk were counted under the old register type and must not mix
    // with the new ones.
    l->clear_arrivals();
    EXPECT_FALSE(l->propagate_input_arrivals(nullptr, x.f.out(x.f.q[1]), true));
    EXPECT_FALSE(l->cache_is_input_legalizable(x.f.out(x.f.q[1])));
    EXPECT_DOUBLE_EQ(l->calculate_input_legalization_cost(only_t, x.f.out(x.f.q[2])), 1048576.0);
    EXPECT_FALSE(l->propagate_input_arrivals(only_t, t, true));
    EXPECT_FALSE(l->cache_is_input_legalizable(t));
    // The estimate reports a cluster that cannot be legalized with the marker EMPTY instead of a
    // cost, so callers must test for it before they compare or add.
    EXPECT_EQ(l->estimate_input_legalization_cost(only_t), RUVE_CLUSTER_RAM_LEGALIZER::EMPTY);
    // The row table and the cost checks hold these pointers, so the clusters are freed only after
    // their last use.
    x.manager->free_cluster(only_t);
    x.manager->free_cluster(t_q0);
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

TEST(RuveRamMapLegalizer, CostOfACombinationalLoopIsFinite) {
    MSG_CAPTURE capture;
    MANAGER_FIXTURE x;
    // a and b read each other and q0; b feeds q1's new data path.
    CDB_ATOM_NODE* a = make_comb(x.f.netlist, x.f.family, "loop|a");
    CDB_ATOM_NODE* b = make_comb(x.f.netlist, x.f.family, "loop|b");
    connect(x.f.q[0], DB_REG_OUT, a, DB_DATA_A);
    // This connection and the next close the loop. A cost computed by plain recursion over the
    // fan-in would never end here; it needs a mark for atoms still in progress.
    connect(b, DB_COMB_OUT, a, DB_DATA_B);
    connect(a, DB_COMB_OUT, b, DB_DATA_A);
    RUVE_CLUSTER_RAM_LEGALIZER* l = x.legalizer();
    RUVE_CLUSTER* c = x.cluster({b});
    l->clear_arrivals();
    ASSERT_TRUE(l->propagate_input_arrivals(c, x.f.out(b), true));
    // q0 counts 1 at a; b, reached twice, halves it; a reads b in progress as 0.
    EXPECT_DOUBLE_EQ(l->calculate_input_legalization_cost(c, x.f.out(b)), 0.5);
    // Starting from a, q0 gives 1 and b gives half of a's in-progress 0, so the sum is 1 + 0 = 1.
    EXPECT_DOUBLE_EQ(l->calculate_input_legalization_cost(c, x.f.out(a)), 1.0);
    x.manager->free_cluster(c);
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

TEST(RuveRamMapLegalizer, LongChainsNeedNoDeepStack) {
    MSG_CAPTURE capture;
    MANAGER_FIXTURE x;
    // A walk that used a call frame for each LUT would go 100000 calls deep. The walks, costs and
    // hashes below all cross the whole chain, so each of them has to manage without such
    // recursion.
    const int length = 100000;
    CDB_ATOM_NODE* previous = x.f.q[0];
    CDB_ATOM_NODE* first = nullptr;
    for (int i = 0; i < length; ++i) {
        CDB_ATOM_NODE* lut = make_comb(x.f.netlist, x.f.family, "chain|l" + std::to_string(i));
        // The first LUT is driven by the register q0 and the later ones by the LUT before them, so
        // the source port differs for i = 0.
        connect(previous, i == 0 ? DB_REG_OUT : DB_COMB_OUT, lut, DB_DATA_A);
        previous = lut;
        if (!first) first = lut;
    }
    CDB_ATOM_NODE* sink = make_ff(x.f.netlist, x.f.family, "chain|sink");
    connect(x.f.cb, DB_CLKBUF_OUT, sink, DB_CLOCK)->set_global_type(4);
    connect(previous, DB_COMB_OUT, sink, DB_REGIN);
    RUVE_CLUSTER_RAM_LEGALIZER* l = x.legalizer();
    l->clear_arrivals();
    EXPECT_TRUE(l->propagate_input_arrivals(nullptr, x.f.out(previous), true));
    l->clear_arrivals();
    EXPECT_TRUE(l->propagate_output_arrivals(nullptr, x.f.out(first), true));
    // The chain ends in one register, the sink, so the output walk meets one register and arrives
    // there once.
    EXPECT_EQ(l->get_input_increase(), 1);
    EXPECT_EQ(l->get_arrivals(sink->get_id()), 1);
    EXPECT_EQ(RUVE_CLUSTER_RAM_LEGALIZER::bit_hash_count(l->get_output_bit_hash_for_node(first)), 1);
    // The output walk passed through these same LUTs. Its arrivals have to go, since the cost of
    // an atom is divided by the number of times it was reached and the chain would no longer cost
    // 1.
    l->clear_arrivals();
    ASSERT_TRUE(l->propagate_input_arrivals(nullptr, x.f.out(previous), true));
    EXPECT_DOUBLE_EQ(l->calculate_input_legalization_cost(nullptr, x.f.out(previous)), 1.0);
    EXPECT_EQ(RUVE_CLUSTER_RAM_LEGALIZER::bit_hash_count(l->get_input_bit_hash_for_node(previous)), 1);
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

TEST(RuveRamMapLegalizer, InvalidationOnlyTurnsEntriesFalse) {
    MSG_CAPTURE capture;
    MANAGER_FIXTURE x;
    RUVE_CLUSTER_RAM_LEGALIZER* l = x.legalizer();
    l->initialize_legalizer_cache(RUVE_CANONICAL_REGISTER(x.f.q[0]), x.f.netlist);
    RUVE_CLUSTER* c = x.cluster(x.f.members());
    // Mapping q1 away: n1's and q1's walks now fail.
    x.manager->add_mapped_node(x.f.q[1]);
    TRACE_CAPTURE trace;
    {
        // Debug output is switched on for this call by the scope, as the test then looks for the
        // invalidate line in the trace.
        ruve_ram_map_test::SCOPED_RAM_MAP_DEBUG debug(true);
        l->invalidate_legalizer_cache(c);
    }
    EXPECT_FALSE(l->cache_is_output_legalizable(x.f.out(x.f.t)));  // was false, stays
    EXPECT_FALSE(l->cache_is_input_legalizable(x.f.out(x.f.q[1])));
    EXPECT_FALSE(l->cache_is_input_legalizable(x.f.out(x.f.n[1])));
    // q0 is not mapped away, so its own entry is untouched: invalidation is decided entry by
    // entry, not for the whole cluster.
    EXPECT_TRUE(l->cache_is_input_legalizable(x.f.out(x.f.q[0])));
    const TEXTS lines = trace.lines_starting_with("invalidate ");
    // Only the presence of the line for q1 is required. Other invalidate lines and their order are
    // left open.
    EXPECT_NE(std::find(lines.begin(), lines.end(), id_line("invalidate %d (input), do it recursively", x.f.q[1])),
              lines.end());
    x.manager->free_cluster(c);
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

// ---------------------------------------------------------------------------
// Legality and repairs
// ---------------------------------------------------------------------------

TEST(RuveRamMapLegalizer, WholeCounterIsLegalAndTerminalCountIsRepaired) {
    MSG_CAPTURE capture;
    MANAGER_FIXTURE x;
    RUVE_CLUSTER_RAM_LEGALIZER* l = x.legalizer();
    l->initialize_legalizer_cache(RUVE_CANONICAL_REGISTER(x.f.q[0]), x.f.netlist);
    {
        TRACE_CAPTURE trace;
        RUVE_CLUSTER* c = x.cluster(x.f.members());
        EXPECT_TRUE(l->legalize(c));
        // A cluster that is legal from the start must not enter the repair, so neither its opening
        // line nor any state line may appear.
        EXPECT_EQ(trace.lines_starting_with("Starting forced"), TEXTS{});
        EXPECT_EQ(trace.lines_starting_with("State ID"), TEXTS{});
        EXPECT_EQ(trace.lines_starting_with("Cluster "), (TEXTS{"Cluster " + std::to_string(c->m_number) + " is legal."}));
        x.manager->free_cluster(c);
    }
    RUVE_CLUSTER* c = x.cluster({x.f.t});
    TRACE_CAPTURE trace;
    // is_legal does not stop at the first problem. It names the three inputs, whose registers lie
    // outside the cluster, then the output, which goes to a pin, and then gives the verdict.
    EXPECT_FALSE(l->is_legal(c));
    TEXTS expected;
    for (int i = 0; i < 3; ++i) expected.push_back(id_line("Input ID %d is not registered.", x.f.q[i]));
    expected.push_back(id_line("Output ID %d is not registered.", x.f.t));
    char cluster_line[64];
    // The number is printed in hexadecimal here but in decimal in the line for a legal cluster: 26
    // would read 1A in one and 26 in the other.
    std::snprintf(cluster_line, sizeof(cluster_line), "Cluster %X is not legal.", unsigned(c->m_number));
    expected.push_back(cluster_line);
    EXPECT_EQ(trace.lines(), expected);

    // A second capture keeps the lines of the repair apart from those is_legal wrote above.
    TRACE_CAPTURE repair;
    EXPECT_TRUE(l->legalize(c));
    // The output of t ends at a pin, so no register can be absorbed on that side. The repair turns
    // to the inputs and pulls in q0, q1 and q2, which gives the four members checked below.
    const TEXTS wanted = {"Starting forced legalization...",
                          id_line("Output ID %d CANNOT be legalized. Forcing legalization of input.", x.f.t),
                          "Done forced legalization.", "Legalizing all inputs...", "Done final legalization."};
    // Filtering keeps order and duplicates, so the comparison demands each wanted line once and in
    // this sequence, while other trace lines are ignored.
    TEXTS seen;
    for (const std::string& line : repair.lines())
        if (std::find(wanted.begin(), wanted.end(), line) != wanted.end()) seen.push_back(line);
    EXPECT_EQ(seen, wanted);
    EXPECT_EQ(MANAGER_FIXTURE::member_ids(*c), MANAGER_FIXTURE::ids({x.f.t, x.f.q[0], x.f.q[1], x.f.q[2]}));
    x.manager->free_cluster(c);
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

TEST(RuveRamMapLegalizer, OutputsIntoRegisterControlsCannotBeLegalized) {
    for (DB_INPUT_PORT_TYPE port : {DB_CLOCK, DB_CLEAR, DB_CLOCK_ENABLE, DB_ASYNCH_LOAD}) {
        SCOPED_TRACE(port);
        MSG_CAPTURE capture;
        MANAGER_FIXTURE x;
        // n0 also drives a control port of a register of the same type.
        CDB_ATOM_NODE* r = make_ff(x.f.netlist, x.f.family, "ctl|r");
        // When the port under test is the clock itself, n0 drives it, so the clock buffer is
        // connected only in the other three cases.
        if (port != DB_CLOCK) connect(x.f.cb, DB_CLKBUF_OUT, r, DB_CLOCK)->set_global_type(4);
        connect(x.f.n[0], DB_COMB_OUT, r, port);
        // Taking the type from r keeps r from being rejected for its register type, whichever port
        // n0 drives.
        x.manager->set_register_type(RUVE_CANONICAL_REGISTER(r));
        RUVE_CLUSTER_RAM_LEGALIZER* l = x.legalizer();
        RUVE_CLUSTER* c = x.cluster({x.f.n[0]});
        EXPECT_FALSE(l->legalize_output(c, x.f.out(x.f.n[0])));
        // The entry must be stored, not just defaulted: a control port in the fanout rules the
        // output out for any cluster, so the failure can be cached.
        ASSERT_TRUE(l->find_output_entry(x.f.out(x.f.n[0])));
        EXPECT_FALSE(*l->find_output_entry(x.f.out(x.f.n[0])));
        x.manager->free_cluster(c);
        EXPECT_EQ(error_texts(capture), TEXTS{});
    }
}

TEST(RuveRamMapLegalizer, ForcedLegalizationOfATiedLutGivesUpAtOnce) {
    MSG_CAPTURE capture;
    MANAGER_FIXTURE x;
    CDB_ATOM_NODE* lut = make_comb(x.f.netlist, x.f.family, "tied|l");
    // set_vcc ties the LUT's only input to a constant, and the output goes to a pin. Neither side
    // offers a register to absorb, so the forced repair returns false before its closing line.
    connect(x.f.en, DB_PIN_OUT, lut, DB_DATA_A)->set_vcc();
    connect(lut, DB_COMB_OUT, x.f.tc, DB_IO_DATAIN);
    RUVE_CLUSTER* c = x.cluster({lut});
    TRACE_CAPTURE trace;
    EXPECT_FALSE(x.legalizer()->perform_forced_legalize(c));
    EXPECT_EQ(trace.lines_starting_with("Done forced"), TEXTS{});
    x.manager->free_cluster(c);
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

TEST(RuveRamMapLegalizer, AbsorbingBeyondNineteenInputsOverflowsWithoutMarking) {
    MSG_CAPTURE capture;
    MANAGER_FIXTURE x;
    // A register-fed LUT cluster of 19 pin inputs; its output reaches a LUT
    // with two new pin inputs before a register.
    CDB_ATOM_NODE* sink = make_ff(x.f.netlist, x.f.family, "wide|sink");
    connect(x.f.cb, DB_CLKBUF_OUT, sink, DB_CLOCK)->set_global_type(4);
    std::vector<CDB_ATOM_NODE*> luts;
    // Five pins go to each LUT, so 19 pins make LUTs with 5, 5, 5 and 4 inputs, and these four
    // fill the first four data inputs of top.
    for (int i = 0; i < 19; ++i) {
        if (i % 5 == 0) luts.push_back(make_comb(x.f.netlist, x.f.family, "wide|l" + std::to_string(i / 5)));
        CDB_ATOM_NODE* pin = ruve_ram_map_test::make_pin(x.f.netlist, "wide_in" + std::to_string(i));
        connect(pin, DB_PIN_OUT, luts.back(), DB_INPUT_PORT_TYPE(DB_DATA_A + i % 5));
    }
    CDB_ATOM_NODE* top = make_comb(x.f.netlist, x.f.family, "wide|top");
    for (size_t i = 0; i < luts.size(); ++i) connect(luts[i], DB_COMB_OUT, top, DB_INPUT_PORT_TYPE(DB_DATA_A + i));
    CDB_ATOM_NODE* extra = make_comb(x.f.netlist, x.f.family, "wide|extra");
    connect(top, DB_COMB_OUT, extra, DB_DATA_A);
    for (int i = 0; i < 2; ++i)
        connect(ruve_ram_map_test::make_pin(x.f.netlist, "wide_new" + std::to_string(i)), DB_PIN_OUT, extra,
                DB_INPUT_PORT_TYPE(DB_DATA_B + i));
    connect(extra, DB_COMB_OUT, sink, DB_REGIN);
    std::vector<CDB_ATOM_NODE*> members = luts;
    members.push_back(top);
    RUVE_CLUSTER* c = x.cluster(members);
    // The limit is raised so that size does not stop the starting cluster: 19 inputs and one
    // output make 2^19 = 524288 bits, below 2^20 = 1048576.
    x.manager->set_max_cluster_size(1 << 20);
    EXPECT_TRUE(x.manager->can_fit(c));
    // Reaching the sink means absorbing the LUT extra, whose two new pins bring the inputs to 19 +
    // 2 = 21.
    EXPECT_FALSE(x.legalizer()->legalize_output(c, x.f.out(top)));
    // No entry is written, because the failure comes from the size of this cluster and not from
    // the output. A smaller cluster may still succeed, and a cached false would shut it out.
    EXPECT_EQ(x.legalizer()->find_output_entry(x.f.out(top)), nullptr);
    x.manager->free_cluster(c);
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

}  // namespace

namespace {

TEST(RuveRamMapLegalizer, ForcedLimitAddsTheIncreaseFirst) {
    struct ROW {
        int inputs;
        int outputs;
        int increase;
        bool fits;
    };
    // The size is 2^(inputs + increase) times outputs: 10 inputs plus 3 give 8192 x 5 = 40960 and
    // fit, 12 plus 1 give 8192 x 6 = 49152 and do not. The rows without outputs have size 0 and
    // show a separate bound of 19 inputs. 2^40 cut to 32 bits would be 0 and look as if it fitted.
    const ROW rows[] = {
        {13, 5, 0, true},    // 40960 bits
        {10, 5, 3, true},    // the same after the increase
        {19, 0, 0, true},    // no output
        {13, 6, 0, false},   // 49152 bits
        {12, 6, 1, false},
        {20, 0, 0, false},
        {18, 0, 2, false},
        {40, 1, 0, false},   // beyond 32 bits: no wrap
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(std::to_string(row.inputs) + " inputs, " + std::to_string(row.outputs) + " outputs, +" +
                     std::to_string(row.increase));
        RUVE_CLUSTER_COST_BY_SIZE::TOKEN_BY_SIZE token;
        token.m_inputs = row.inputs;
        token.m_outputs = row.outputs;
        EXPECT_EQ(RUVE_CLUSTER_RAM_LEGALIZER::within_forced_limit(token, row.increase), row.fits);
        // The increase is only tried out; the caller's token must keep its own input count.
        EXPECT_EQ(token.m_inputs, row.inputs);
    }
}

TEST(RuveRamMapLegalizer, AnOutputWhoseFanoutWentAwayFails) {
    MSG_CAPTURE capture;
    MANAGER_FIXTURE x;
    RUVE_CLUSTER* c = x.cluster({x.f.n[0]});
    CDB_ATOM_OTERM* n0 = x.f.out(x.f.n[0]);
    // Checks the starting point: n0 has to count as an output of the cluster while q0 still reads
    // it, or the failure below would prove nothing.
    ASSERT_TRUE(c->get_node_info(n0).is_true_output());
    // The reader is removed after the cluster was built, so the cluster's record of n0 as an
    // output is now older than the netlist.
    x.f.q[0]->get_input_term_by_type(DB_REGIN, 0)->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
    EXPECT_FALSE(x.legalizer()->legalize_output(c, n0));
    ASSERT_TRUE(x.legalizer()->find_output_entry(n0));
    EXPECT_FALSE(*x.legalizer()->find_output_entry(n0));
    // The failed repair must leave the cluster as it was, with n0 as its only member.
    EXPECT_EQ(MANAGER_FIXTURE::member_ids(*c), MANAGER_FIXTURE::ids({x.f.n[0]}));
    x.manager->free_cluster(c);
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

}  // namespace
