// The cluster framework of logic-to-RAM mapping: cluster records, distances
// and classification, undo tokens and rebuilds, the manager interfaces and
// term iterators, the register type and the size cost.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>
#include <string>
#include <vector>

#include "db/ruve/ruve_cluster.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_ram_map_test_support.h"

namespace {

using ruve_ram_map_test::COUNTER;
using ruve_ram_map_test::make_cluster;
using ruve_ram_map_test::TEST_CLUSTER_MANAGER;
using ruve_test::connect;
using ruve_test::error_texts;
using ruve_test::make_comb;
using ruve_test::make_ff;
using ruve_test::TRACE_CAPTURE;

// Captured message or trace lines in the order they were issued. An expected value of `TEXTS{}`
// therefore means that nothing was reported.
typedef std::vector<std::string> TEXTS;

// The records' fields that the classification reads, in a comparable form.
std::vector<int> fields_of(const RUVE_CLUSTER_NODE_INFO& i) {
    // The order of this list is the column order of the expected rows in the tests below, so a
    // field added or moved here has to be added or moved in those rows as well. Flags become 0 or
    // 1 so that one integer vector can hold the whole record.
    return {int(i.m_is_included),        i.m_feeding_ff_count,         int(i.m_is_ff),
            int(i.m_is_first_oterm),     i.m_buried_fanout_count,      i.m_total_fanout_count,
            i.m_min_output_distance,     i.m_max_output_distance,      i.m_min_input_distance,
            i.m_max_input_distance,      i.m_lowest_fanin_output_distance, i.m_highest_fanout_output_distance};
}

// Every tracked terminal with its record's fields.
std::vector<std::pair<CDB_ATOM_OTERM*, std::vector<int> > > records_of(const RUVE_CLUSTER& c) {
    // The walk covers terminals that are tracked without being members, such as the sources
    // feeding the cluster. Comparing two results checks the set of terminals, their order and all
    // twelve fields at once, which is how the tests below show that an operation left the records
    // as they were.
    std::vector<std::pair<CDB_ATOM_OTERM*, std::vector<int> > > out;
    for (auto it = c.node_info_begin(); it != c.node_info_end(); ++it) out.emplace_back(*it, fields_of(c.get_node_info(*it)));
    return out;
}

// Copies a range of inputs, outputs or nodes so that it can be compared with a literal list, order
// included.
std::vector<CDB_ATOM_OTERM*> walk(RUVE_CLUSTER::const_iterator begin, RUVE_CLUSTER::const_iterator end) {
    std::vector<CDB_ATOM_OTERM*> out;
    for (; begin != end; ++begin) out.push_back(*begin);
    return out;
}

// ---------------------------------------------------------------------------
// Records, distances and classification
// ---------------------------------------------------------------------------

TEST(RuveCluster, CounterRecordsDistancesAndClassesInEveryLutSize) {
    // The same expected numbers are used for all four families, so a difference in LUT
    // architecture must not show in the records.
    for (int family : {46, 6, 12, 13}) {
        SCOPED_TRACE("family " + std::to_string(family));
        MSG_CAPTURE capture;
        COUNTER f(family);
        TEST_CLUSTER_MANAGER manager;
        RUVE_CLUSTER* c = make_cluster(&manager, f.members());
        // included, feeding_ff, is_ff, first, buried, total, min_out, max_out, min_in, max_in, lowest, highest
        struct ROW {
            // Distances count registers crossed. t leaves the cluster directly, so its smallest
            // output distance is 0, while en must pass a register to get there and has 1; in the
            // other direction t is at input distance 1 from en. The loop from q0 through n0 back
            // to q0 is what lets the largest distances grow to the 15 and 16 seen here. A -1 in
            // the last two columns goes with a terminal that has no member on that side: en has no
            // fanin in the cluster, t no fanout.
            CDB_ATOM_NODE* node;
            std::vector<int> fields;
        } rows[] = {
            {f.en, {0, 0, 0, 0, 3, 3, 1, 15, 0, 0, -1, 1}},
            {f.q[0], {1, 0, 1, 1, 4, 4, 0, 15, 0, 16, 1, 1}},
            {f.n[0], {1, 1, 0, 1, 1, 1, 1, 16, 0, 16, 0, 1}},
            {f.t, {1, 0, 0, 1, 0, 1, 0, 0, 1, 16, 0, -1}},
        };
        for (const ROW& row : rows) EXPECT_EQ(fields_of(c->get_node_info(f.out(row.node))), row.fields) << f.out(row.node);
        // en is the one true input, t the one true output, the registers
        // are states under both rules and no LUT is.
        const std::vector<CDB_ATOM_OTERM*> states = {f.out(f.q[0]), f.out(f.q[1]), f.out(f.q[2])};
        // The flag selects the feedback rule that the walks apply when they sort terminals into
        // inputs, outputs and states. It is read during the walk, so flipping it needs no new
        // distances.
        for (bool early : {true, false}) {
            c->m_early_feedback = early;
            // A state is listed both as an input and as an output, because its old value is read
            // and its new value is written. The states come first in each walk, the true input or
            // output after them.
            std::vector<CDB_ATOM_OTERM*> inputs = {states[0], states[1], states[2], f.out(f.en)};
            std::vector<CDB_ATOM_OTERM*> outputs = {states[0], states[1], states[2], f.out(f.t)};
            EXPECT_EQ(walk(c->inputs_begin(), c->inputs_end()), inputs) << "early " << early;
            EXPECT_EQ(walk(c->outputs_begin(), c->outputs_end()), outputs) << "early " << early;
        }
        // The loop above ended with the late rule, so the early one is put back before the
        // remaining checks.
        c->m_early_feedback = true;
        // The node walk gives the seven members, three registers and four LUTs. en is tracked as
        // well but is not a member, so it does not appear.
        EXPECT_EQ(walk(c->nodes_begin(), c->nodes_end()).size(), 7u);
        EXPECT_TRUE(c->get_node_info(f.out(f.en)).is_true_input());
        EXPECT_TRUE(c->get_node_info(f.out(f.t)).is_true_output());
        EXPECT_FALSE(c->is_late_feedback_feasible());  // n0 feeds q0 at input distance 0
        EXPECT_FALSE(c->is_simple_output(f.out(f.t)));
        manager.free_cluster(c);

        // q0 alone only samples n0: a simple output.
        RUVE_CLUSTER* alone = manager.get_cluster(f.q[0]);
        // With n0 outside the cluster the feedback loop is cut: the register that was a state in
        // the full counter is now a plain output, and n0, its data source, becomes the input.
        EXPECT_TRUE(alone->get_node_info(f.out(f.q[0])).is_true_output());
        EXPECT_TRUE(alone->get_node_info(f.out(f.n[0])).is_true_input());
        EXPECT_TRUE(alone->is_simple_output(f.out(f.q[0])));
        // The full counter cluster was freed above and still counts, so this number does not fall
        // when a cluster is freed.
        EXPECT_EQ(manager.get_cluster_count(), 2);
        manager.free_cluster(alone);
        EXPECT_EQ(error_texts(capture), TEXTS{});
    }
}

TEST(RuveCluster, MembershipEdgeCases) {
    MSG_CAPTURE capture;
    COUNTER f(46);
    TEST_CLUSTER_MANAGER manager;

    // A register whose output feeds only its own data input: a state under
    // both rules, reached from no input.
    CDB_ATOM_NODE* loop = make_ff(f.netlist, 46, "cnt|loop");
    // The loop has no LUT in it and no driver from outside, so no input can give the register a
    // distance. The -1 below is that unreached value, and the register must still be classified as
    // a state.
    connect(loop, DB_REG_OUT, loop, DB_REGIN);
    RUVE_CLUSTER* self = manager.get_cluster(loop);
    const RUVE_CLUSTER_NODE_INFO& info = self->get_node_info(f.out(loop));
    EXPECT_EQ(info.m_max_input_distance, -1);
    EXPECT_TRUE(info.is_state(true));
    EXPECT_TRUE(info.is_state(false));
    manager.free_cluster(self);

    RUVE_CLUSTER* c = make_cluster(&manager, {f.q[0], f.n[0]});
    // Taken as a full copy, because the cluster is changed in place by the calls that follow.
    const auto before = records_of(*c);
    c->add_node(f.n[0]);  // a member again: no count changes
    // Membership changes can leave distances out of date. They are recomputed before the
    // comparison so that a difference could only come from the counts or the flags.
    c->annotate_distances(false);
    EXPECT_EQ(records_of(*c), before);

    // q0 still feeds n0: its record stays, as a true input.
    c->remove_node(f.q[0]);
    c->annotate_distances(false);
    // An assertion rather than an expectation, since the next line reads the record and would
    // itself report an error if it were gone.
    ASSERT_TRUE(c->has_node_info(f.out(f.q[0])));
    EXPECT_TRUE(c->get_node_info(f.out(f.q[0])).is_true_input());
    // The capture keeps collecting over the whole test. Checking that it is still empty here ties
    // the two texts expected below to the second removal alone.
    EXPECT_EQ(error_texts(capture), TEXTS{});

    // Removing an atom whose terminal is tracked but not a member.
    c->remove_node(f.q[0]);
    // q0 is tracked as n0's source but is no longer a member. The first text is the membership
    // check; the second shows that the removal carries on after it and takes a source's buried
    // fanout count below zero. The order of the texts is part of the expectation.
    EXPECT_EQ(error_texts(capture),
              (TEXTS{"node_info.is_included()", "source_node_info.get_buried_fanout_count() >= 0"}));
    manager.free_cluster(c);

    // An atom without fanout leaves no record of its own; its removal
    // changes nothing.
    CDB_ATOM_NODE* dangling = make_comb(f.netlist, 46, "cnt|dangling");
    // The input is connected although the output is left open, so the LUT still brings a record
    // for its source q1 into the cluster.
    connect(f.q[1], DB_REG_OUT, dangling, DB_DATA_A);
    RUVE_CLUSTER* d = make_cluster(&manager, {f.q[0], dangling});
    EXPECT_FALSE(d->has_node_info(dangling->get_output_term_by_type(DB_COMB_OUT)));
    // q1 is outside the cluster; its single buried fanout is the dangling LUT. The comparison
    // after the removal includes this record, so the count of 1 is expected to be there still.
    EXPECT_EQ(d->get_node_info(f.out(f.q[1])).m_buried_fanout_count, 1);
    const auto with_dangling = records_of(*d);
    d->remove_node(dangling);
    d->annotate_distances(false);
    EXPECT_EQ(records_of(*d), with_dangling);
    manager.free_cluster(d);

    // An untracked terminal: reported, a default record, nothing inserted.
    RUVE_CLUSTER* e = manager.get_cluster(f.q[0]);
    // The count is taken before the two failing lookups, to show that asking for an unknown
    // terminal does not create a record for it.
    const int tracked = e->get_tracked_count();
    EXPECT_EQ(fields_of(e->get_node_info(f.out(f.t))), fields_of(RUVE_CLUSTER_NODE_INFO()));
    EXPECT_EQ(e->get_node_info_ptr(f.out(f.t)), nullptr);
    EXPECT_EQ(e->get_tracked_count(), tracked);
    // One report from the lookup that returns a record and one from the lookup that returns a
    // pointer. They are counted by text because the capture still holds the messages of the
    // earlier removal.
    EXPECT_EQ(capture.internal_error_count("m_node_info.exists(oterm)"), 2);
    manager.free_cluster(e);
}

TEST(RuveCluster, TokensRebuildsWalksAndPrint) {
    MSG_CAPTURE capture;
    COUNTER f(12);
    TEST_CLUSTER_MANAGER manager;
    RUVE_CLUSTER* c = make_cluster(&manager, {f.q[0], f.q[1], f.n[0], f.n[1]});
    const auto records = records_of(*c);
    // A token is a snapshot of the members, not of the tracked terminals, which is why its size is
    // the four atoms the cluster was made from.
    const RUVE_CLUSTER::TOKEN token = c->get_node_token();
    EXPECT_EQ(token.size(), 4u);
    EXPECT_EQ(*token.begin(), f.out(f.q[0])) << "ascending atom ids";

    // Three additions, two removals; popping removes the three first.
    for (CDB_ATOM_NODE* node : {f.q[2], f.n[2], f.t}) c->add_node(node);
    // The members are now q0, n1, q2, n2 and t, against q0, q1, n0 and n1 in the token. Getting
    // back takes the removal of q2, n2 and t and the addition of q1 and n0, the 3 and 2 in the
    // summary line below.
    c->remove_node(f.q[1]);
    c->remove_node(f.n[0]);
    {
        TRACE_CAPTURE trace;
        c->pop_to_node_token(token);
        EXPECT_EQ(trace.lines_starting_with("Pop-to-stack"), TEXTS{"Pop-to-stack: 3 nodes removed, 2 nodes added"});
        const TEXTS lines = trace.lines();
        // The start values are the neutral ones for a maximum and a minimum. If the trace held no
        // addition, first_addition would stay at the line count; the summary line checked above
        // already shows that there are two.
        size_t last_removal = 0, first_addition = lines.size();
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].rfind("Removing node", 0) == 0) last_removal = i;
            if (lines[i].rfind("Adding node", 0) == 0) first_addition = std::min(first_addition, i);
        }
        EXPECT_LT(last_removal, first_addition);
        EXPECT_EQ(trace.lines_starting_with("Removing node").size(), 3u);
    }
    // Popping leaves current distances behind, so the caller can compare or walk at once without
    // annotating again.
    EXPECT_FALSE(c->is_dirty());
    EXPECT_EQ(c->get_node_token(), token);
    EXPECT_EQ(records_of(*c), records);

    // A rebuild from the netlist gives the records a new cluster has.
    c->reset_topology();
    // The distances are part of this comparison, so the rebuild has to restore them as well as the
    // counts; no call to annotate_distances comes in between.
    EXPECT_EQ(records_of(*c), records);

    // Walks need current distances.
    c->add_node(f.t);
    walk(c->outputs_begin(), c->outputs_end());
    walk(c->inputs_begin(), c->inputs_end());
    EXPECT_FALSE(c->is_late_feedback_feasible());
    // Five calls are made on the dirty cluster: begin and end of the outputs, begin and end of the
    // inputs, and the feasibility question. Each one gives a report.
    EXPECT_EQ(capture.internal_error_count("!m_dirty"), 5);
    manager.free_cluster(c);

    RUVE_CLUSTER* counter = make_cluster(&manager, f.members());
    TRACE_CAPTURE trace;
    counter->print();
    const TEXTS lines = trace.lines();
    // One heading, then 15 lines for each of the 8 tracked terminals, then the closing count. The
    // eighth terminal is en, which is printed although it is not a member. The assertion protects
    // the fixed indices used below.
    ASSERT_EQ(lines.size(), 1u + 8u * 15u + 1u);
    EXPECT_EQ(lines.front(), "Printing Cluster");
    EXPECT_EQ(trace.lines_starting_with("Node ID ").size(), 8u);
    EXPECT_EQ(lines.back(), "8 node(s) printed.");
    EXPECT_EQ(lines[1].rfind("Node ID " + std::to_string(f.q[0]->get_id()) + " (", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("cnt|q0"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "     1 is_included");
    manager.free_cluster(counter);
}

// ---------------------------------------------------------------------------
// Recursive input distances
// ---------------------------------------------------------------------------

TEST(RuveCluster, RecursiveInputDistanceOnALoopAndOnALongChain) {
    MSG_CAPTURE capture;
    COUNTER f(46);
    TEST_CLUSTER_MANAGER manager;
    RUVE_CLUSTER* c = make_cluster(&manager, f.members());
    for (auto it = c->node_info_begin(); it != c->node_info_end(); ++it) {
        RUVE_CLUSTER_NODE_INFO* info = c->get_node_info_ptr(*it);
        // The annotation done when the cluster was made has already filled these fields. They are
        // set back to -1, the value for not yet computed, so that the recursive walk has to work
        // them out instead of returning stored numbers.
        info->m_min_input_distance = info->m_max_input_distance = -1;
    }
    int min = 0, max = 0;
    c->annotate_input_distance_recursively(f.out(f.q[0]), &min, &max, false);
    // The walk stores the distances at q0 itself and hands back the distances seen by its reader.
    // q0 is a register and adds one level, so the stored 0 and 1048576 come back as 1 and 1048577.
    // The large value comes from the loop through n0.
    EXPECT_EQ(min, 1);
    EXPECT_EQ(max, 1048577);
    EXPECT_EQ(c->get_node_info(f.out(f.q[0])).m_min_input_distance, 0);
    EXPECT_EQ(c->get_node_info(f.out(f.q[0])).m_max_input_distance, 1048576);
    // This walk writes into the records directly and covers only what lies behind q0, so it leaves
    // the cluster marked as needing a full annotation.
    EXPECT_TRUE(c->is_dirty());
    manager.free_cluster(c);

    // 100,000 LUTs in a row, each a member: one level per register only, so
    // the last LUT is at distance 0 through the whole chain.
    const int length = 100000;
    std::vector<CDB_ATOM_NODE*> chain;
    chain.reserve(length);
    CDB_ATOM_NODE* previous = f.en;
    for (int i = 0; i < length; ++i) {
        CDB_ATOM_NODE* lut = make_comb(f.netlist, 46, "chain|l" + std::to_string(i));
        // The first link starts at the pin en, whose output port differs from that of a LUT.
        connect(previous, previous == f.en ? DB_PIN_OUT : DB_COMB_OUT, lut, DB_DATA_A);
        chain.push_back(lut);
        previous = lut;
    }
    // The reader is not a member. It gives the last LUT a fanout; without one that LUT would leave
    // no record, and the queries below ask for exactly that terminal.
    connect(previous, DB_COMB_OUT, make_comb(f.netlist, 46, "chain|reader"), DB_DATA_A);
    RUVE_CLUSTER* long_chain = make_cluster(&manager, chain);
    for (auto it = long_chain->node_info_begin(); it != long_chain->node_info_end(); ++it) {
        RUVE_CLUSTER_NODE_INFO* info = long_chain->get_node_info_ptr(*it);
        info->m_min_input_distance = info->m_max_input_distance = -1;
    }
    long_chain->annotate_input_distance_recursively(chain.back()->get_output_term_by_type(DB_COMB_OUT), &min, &max,
                                                    false);
    // With the last argument false a LUT adds no level, so the 100,000 members between en and the
    // end of the chain contribute nothing.
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 0);
    long_chain->annotate_input_distance_recursively(chain.back()->get_output_term_by_type(DB_COMB_OUT), &min, &max,
                                                    true);
    EXPECT_EQ(min, 1) << "already computed: the stored values, plus the level every member adds now";
    manager.free_cluster(long_chain);
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

// ---------------------------------------------------------------------------
// Manager interfaces and term iterators
// ---------------------------------------------------------------------------

struct OTHER_COST : RUVE_CLUSTER_COST {
    // Overrides nothing but the token function, so the cast to the size cost is the one inherited
    // from the base class.
    TOKEN* get_token(RUVE_CLUSTER&) override { return nullptr; }
};

TEST(RuveCluster, ManagerCastsDelegatesAndTermIterators) {
    MSG_CAPTURE capture;
    COUNTER f(6);
    TEST_CLUSTER_MANAGER manager;
    EXPECT_EQ(manager.cast_to_ram_area_manager(), nullptr);
    OTHER_COST other;
    EXPECT_EQ(other.cast_to_cost_by_size(), nullptr);
    RUVE_CLUSTER_COST_BY_SIZE size_cost;
    EXPECT_EQ(size_cost.cast_to_cost_by_size(), &size_cost);
    EXPECT_EQ(manager.get_legalizer(), nullptr);
    EXPECT_EQ(manager.get_cost_function(), nullptr);
    EXPECT_EQ(manager.get_flow(), nullptr);
    // The texts follow the order of the calls: two casts to a type the object does not have, then
    // three parts that the test manager was never given. The successful cast in between adds
    // nothing.
    EXPECT_EQ(error_texts(capture), (TEXTS{"Not an AREA CLUSTER MANAGER", "Not a CLUSTER_COST_BY_SIZE", "m_legalizer",
                                           "m_cost_function", "m_flow"}));

    // A LUT cell whose first output is used as something else has no
    // tracked output.
    CDB_ATOM_NODE* odd = make_comb(f.netlist, 6, "it|odd");
    CDB_ATOM_OTERM* first = nullptr;
    // The list of output terms can hold null entries, so the loop takes the first one that exists.
    for (CDB_ATOM_OTERM* o : odd->get_output_terms())
        if (o) {
            first = o;
            break;
        }
    ASSERT_NE(first, nullptr);
    EXPECT_NE(RUVE_CLUSTER_MANAGER::const_output_iterator(odd), RUVE_CLUSTER_MANAGER::const_output_iterator::end_of(odd));
    // The old usage is cleared before the new one is set, so that the terminal is no longer known
    // as a LUT output. The same atom then goes from one tracked output to none.
    first->clear_usage_as(first->get_any_usage_as());
    first->set_usage_as(DB_REG_OUT);
    EXPECT_EQ(RUVE_CLUSTER_MANAGER::const_output_iterator(odd), RUVE_CLUSTER_MANAGER::const_output_iterator::end_of(odd));

    // A register with every port: data inputs and control inputs.
    CDB_ATOM_NODE* reg = make_ff(f.netlist, 6, "it|reg");
    // The split is not by name: the synchronous load and clear count as data, while the clock
    // enable belongs to control. Together the two lists name nine ports, and each must turn up
    // under exactly one setting of is_control.
    const std::vector<int> data = {DB_REGIN, DB_SYNCH_DATA, DB_SYNCH_LOAD, DB_SYNCH_CLEAR, DB_ASYNCH_DATA};
    const std::vector<int> control = {DB_ASYNCH_LOAD, DB_CLEAR, DB_CLOCK, DB_CLOCK_ENABLE};
    for (const std::vector<int>* ports : {&data, &control})
        for (int port : *ports) ASSERT_NE(reg->add_input_term(DB_INPUT_PORT_TYPE(port)), nullptr) << port;
    for (bool is_control : {false, true}) {
        std::set<int> seen;
        for (auto it = RUVE_CLUSTER_MANAGER::const_input_iterator(reg, is_control),
                  end = RUVE_CLUSTER_MANAGER::const_input_iterator::end_of(reg, is_control);
             it != end; ++it)
            seen.insert((*it)->get_any_usage_as());
        const std::vector<int>& expected = is_control ? control : data;
        // Compared as sets, since the order in which the iterator visits the ports is not part of
        // the expectation.
        EXPECT_EQ(seen, std::set<int>(expected.begin(), expected.end())) << "control " << is_control;
    }
    // A pin has neither.
    EXPECT_EQ(RUVE_CLUSTER_MANAGER::const_input_iterator(f.tc, false),
              RUVE_CLUSTER_MANAGER::const_input_iterator::end_of(f.tc, false));
    EXPECT_EQ(RUVE_CLUSTER_MANAGER::const_output_iterator(f.en), RUVE_CLUSTER_MANAGER::const_output_iterator::end_of(f.en));

    // An iterator without an atom.
    RUVE_CLUSTER_MANAGER::const_output_iterator none(nullptr);
    ++none;
    EXPECT_EQ(*none, nullptr);
    RUVE_CLUSTER_MANAGER::const_input_iterator no_inputs(nullptr, false);
    ++no_inputs;
    // Three operations are made on iterators without an atom: two increments and one dereference.
    // Each is reported, and the dereference gives null rather than failing.
    EXPECT_EQ(capture.internal_error_count("m_node"), 3);
}

// ---------------------------------------------------------------------------
// Register types
// ---------------------------------------------------------------------------

// A register of family 6 named `name`, clocked by `clock` when given.
struct REGS {
    // The sources are created in index order. The ordering cases rely on this: src[2] is the
    // larger atom compared with src[1].
    REGS() : compile(6, nullptr) {
        netlist = compile.get_netlist();
        for (int i = 0; i < 4; ++i) src[i] = make_comb(netlist, 6, "reg|src" + std::to_string(i));
    }
    CDB_ATOM_NODE* reg(const std::string& name) { return make_ff(netlist, 6, "reg|" + name); }
    CDB_ATOM_OTERM* out(int i) const { return src[i]->get_output_term_by_type(DB_COMB_OUT); }
    RUVE_HOST_COMPILE compile;
    CDB_ATOM_NETLIST* netlist = nullptr;
    CDB_ATOM_NODE* src[4] = {};
};

// Makes sure the port exists and sets its flags. With a null source the term is present but open,
// which differs from a register that has no such term: its inversion and global type are still
// recorded.
CDB_ATOM_ITERM* drive(CDB_ATOM_NODE* reg, DB_INPUT_PORT_TYPE port, CDB_ATOM_OTERM* source, bool inverted = false,
                      int global = 0) {
    CDB_ATOM_ITERM* iterm = reg->get_input_term_by_type(port);
    if (!iterm) iterm = reg->add_input_term(port);
    if (source) iterm->insert_fanin(source);
    iterm->set_inverted(inverted);
    iterm->set_global_type(global);
    return iterm;
}

// -1 a < b, 0 same type, 1 b < a.
int order(CDB_ATOM_NODE* a, CDB_ATOM_NODE* b) {
    const RUVE_CANONICAL_REGISTER ra(a), rb(b);
    return ra < rb ? -1 : rb < ra ? 1 : 0;
}

TEST(RuveCanonicalRegister, TypesAndTheirOrder) {
    MSG_CAPTURE capture;
    REGS r;
    struct CASE {
        const char* what;
        std::function<CDB_ATOM_NODE*(REGS&)> a;
        std::function<CDB_ATOM_NODE*(REGS&)> b;
        int expected;
    };
    auto plain = [](REGS& s) { return s.reg("plain"); };
    auto clocked = [](int i) {
        return [i](REGS& s) {
            CDB_ATOM_NODE* reg = s.reg("clk" + std::to_string(i));
            drive(reg, DB_CLOCK, s.out(i), false, 4);
            return reg;
        };
    };
    // The source argument has three meanings: 0 or more is the index of a driving LUT, -1 leaves
    // the term open, and -2 ties it. Each register made here has src[0] as its clock, so in the
    // cases that do not vary the clock the comparison is decided by the port under test.
    auto with = [](DB_INPUT_PORT_TYPE port, int source, bool inverted, int global = 0) {
        return [=](REGS& s) {
            CDB_ATOM_NODE* reg = s.reg("w");
            drive(reg, DB_CLOCK, s.out(0), false, 4);
            CDB_ATOM_ITERM* iterm = drive(reg, port, source >= 0 ? s.out(source) : nullptr, inverted, global);
            // The inversion is set again after the tie so that the polarity asked for by the case
            // is the one that stands.
            if (source == -2) iterm->set_vcc(), iterm->set_inverted(inverted);  // tied
            return reg;
        };
    };
    // A driven load of inversion i and its asynchronous-data term: open,
    // driven, or tied (connected without a source: VCC, or GND, which is
    // the inverted tie).
    enum DATA { OPEN, DRIVEN, VCC, GND };
    auto load = [](bool inverted, DATA data, bool data_inverted, bool with_clear) {
        return [=](REGS& s) {
            CDB_ATOM_NODE* reg = s.reg("load");
            drive(reg, DB_CLOCK, s.out(0), false, 4);
            drive(reg, DB_ASYNCH_LOAD, s.out(1), inverted, 2);
            // The data term is created in the OPEN case too, so its inversion flag can differ
            // while nothing is connected; one of the cases below depends on this.
            CDB_ATOM_ITERM* term = drive(reg, DB_ASYNCH_DATA, data == DRIVEN ? s.out(3) : nullptr, data_inverted);
            if (data == VCC) term->set_vcc();
            if (data == GND) term->set_gnd();
            if (with_clear) drive(reg, DB_CLEAR, s.out(2));
            return reg;
        };
    };
    auto cleared = [](bool inverted) {
        return [=](REGS& s) {
            CDB_ATOM_NODE* reg = s.reg("clear");
            drive(reg, DB_CLOCK, s.out(0), false, 4);
            drive(reg, DB_CLEAR, s.out(1), inverted, 2);
            return reg;
        };
    };
    // Take "enable decides first": a has an enable and no load, b a load and no enable. An
    // unconnected control sorts before a driven one, so on the enable b comes first and the result
    // is 1. Had the load been compared first, a would win and the result would be -1.
    const CASE cases[] = {
        {"clear unconnected vs tied high", with(DB_CLEAR, -1, false), with(DB_CLEAR, -2, false), 0},
        {"clear tied high vs tied low", with(DB_CLEAR, -2, false), with(DB_CLEAR, -2, true), 0},
        {"load term absent vs no load port (a LUT)", plain, [](REGS& s) { return s.src[3]; }, 0},
        {"open load keeps its flags", with(DB_ASYNCH_LOAD, -1, false, 3), clocked(0), 0},
        {"rewrite: load equals clear of the other polarity", load(true, OPEN, false, false), cleared(false), 0},
        {"rewrite, non-inverted load", load(false, OPEN, false, false), cleared(true), 0},
        {"no rewrite with a clear source", load(true, OPEN, false, true), cleared(false), 1},
        {"no rewrite with connected data", load(true, DRIVEN, false, false), cleared(false), 1},
        {"no rewrite with inverted data", load(true, OPEN, true, false), cleared(false), 1},
        // A tie is connected: a VCC tie makes the load set the register.
        {"no rewrite with data tied to VCC", load(true, VCC, false, false), cleared(false), 1},
        {"no rewrite with data tied to VCC, non-inverted load", load(false, VCC, false, false), cleared(true), 1},
        {"no rewrite with data tied to GND", load(true, GND, false, false), cleared(false), 1},
        {"unconnected clock before a driven one", plain, clocked(0), -1},
        {"clock of the larger atom first", clocked(2), clocked(1), -1},
        {"equal clocks: enable decides first", with(DB_CLOCK_ENABLE, 2, false), with(DB_ASYNCH_LOAD, 3, false), 1},
        {"then the load", with(DB_ASYNCH_LOAD, 1, false), with(DB_CLEAR, 3, false), 1},
        {"then the clear", with(DB_CLEAR, 2, false), with(DB_CLEAR, 1, false), -1},
        {"same clear, inverted first", with(DB_CLEAR, 1, true), with(DB_CLEAR, 1, false), -1},
    };
    // Both registers of a case take their sources from the same REGS object, so equal indices mean
    // the same terminal and can compare equal.
    for (const CASE& c : cases) EXPECT_EQ(order(c.a(r), c.b(r)), c.expected) << c.what;

    // The members the cases above rely on.
    const RUVE_CANONICAL_REGISTER none(plain(r));
    // A register without a load term gets this default: no source, inverted, global type 0. The
    // open load below keeps other flags, yet both kinds compare equal in the cases above, so flags
    // do not count where there is no source.
    EXPECT_EQ(none.m_aload.m_source, nullptr);
    EXPECT_TRUE(none.m_aload.m_inverted);
    EXPECT_EQ(none.m_aload.m_global_type, 0);
    const RUVE_CANONICAL_REGISTER open_load(with(DB_ASYNCH_LOAD, -1, false, 3)(r));
    EXPECT_FALSE(open_load.m_aload.m_inverted);
    EXPECT_EQ(open_load.m_aload.m_global_type, 3);
    const RUVE_CANONICAL_REGISTER rewritten(load(true, OPEN, false, false)(r));
    // An inverted load from src[1] with open, non-inverted data acts as a clear from src[1] of the
    // other polarity. The source and global type 2 move over, the inversion flips from true to
    // false, and the load is left empty.
    EXPECT_EQ(rewritten.m_clear.m_source, r.out(1));
    EXPECT_FALSE(rewritten.m_clear.m_inverted);
    EXPECT_EQ(rewritten.m_clear.m_global_type, 2);
    EXPECT_EQ(rewritten.m_aload.m_source, nullptr);
    // A load that sets the register keeps its load and gets no clear.
    const RUVE_CANONICAL_REGISTER sets(load(true, VCC, false, false)(r));
    EXPECT_EQ(sets.m_aload.m_source, r.out(1));
    EXPECT_TRUE(sets.m_aload.m_inverted);
    EXPECT_EQ(sets.m_clear.m_source, nullptr);
    const RUVE_CANONICAL_REGISTER lut(r.src[0]);
    EXPECT_EQ(lut.m_clock.m_source, nullptr);
    // A LUT is passed twice in this test: src[3] in the case table and src[0] just above. Each is
    // reported and still gives a register type with no sources.
    EXPECT_EQ(capture.internal_error_count("node->is_lcell_ff() || node->is_ff()"), 2);
}

// ---------------------------------------------------------------------------
// Size cost
// ---------------------------------------------------------------------------

typedef RUVE_CLUSTER_COST_BY_SIZE::TOKEN_BY_SIZE TOKEN_BY_SIZE;

// The order here is that of the expected lists in the tests that follow: nodes, LUTs, inputs,
// outputs, carry in, carry out.
std::vector<int> cluster_counts_of(const TOKEN_BY_SIZE& t) {
    return {t.m_nodes, t.m_comb_nodes, t.m_inputs, t.m_outputs, t.m_carryin_nodes, t.m_carryout_nodes};
}

std::vector<int> token_counts(RUVE_CLUSTER* cluster) {
    // The caller owns the token. The cost object is a temporary that is gone after this statement,
    // so the counts have to come from the token itself, and they are copied out before it is
    // deleted.
    RUVE_CLUSTER_COST::TOKEN* token = RUVE_CLUSTER_COST_BY_SIZE().get_token(*cluster);
    const std::vector<int> counts = cluster_counts_of(*static_cast<TOKEN_BY_SIZE*>(token));
    mem_delete_wrapper(token);
    return counts;
}

TEST(RuveClusterCost, CountsOfCounterClustersAndTheLateFeedbackRule) {
    MSG_CAPTURE capture;
    COUNTER f(46);
    ruve_ram_map_test::SCOPED_RAM_MAP_UTIL util(f.api());
    util->initialize();
    TEST_CLUSTER_MANAGER manager;

    // nodes, comb nodes, inputs, outputs, carry in, carry out
    RUVE_CLUSTER* counter = make_cluster(&manager, f.members());
    // Seven members, of which n0 to n2 and t are LUTs. The inputs are the three states and en, the
    // outputs the three states and t.
    EXPECT_EQ(token_counts(counter), (std::vector<int>{7, 4, 4, 4, 0, 0}));
    TOKEN_BY_SIZE* token = RUVE_CLUSTER_COST_BY_SIZE::get_token_by_size(*counter);
    // A memory with 4 address inputs and 4 outputs: 16 words of 4 bits are 64 bits.
    EXPECT_EQ(token->get_bits(), 64);
    // Counting tries the late feedback rule as well as the early one, which means changing this
    // flag on the cluster; it has to be back at its old value afterwards.
    EXPECT_TRUE(counter->m_early_feedback) << "the rule is left as it was";
    mem_delete_wrapper(token);
    manager.free_cluster(counter);

    // q0 alone: n0 is its one input, and it is a simple output; the late
    // rule gives as many inputs and does not count.
    RUVE_CLUSTER* alone = manager.get_cluster(f.q[0]);
    EXPECT_TRUE(alone->is_late_feedback_feasible());
    // The output count is 0 although q0 leaves the cluster, because a simple output only samples
    // its input and needs no memory output of its own.
    EXPECT_EQ(token_counts(alone), (std::vector<int>{1, 0, 1, 0, 0, 0}));
    manager.free_cluster(alone);

    RUVE_CLUSTER empty(&manager);
    // This cluster is built directly and not through the manager, so its distances are brought up
    // to date by hand before it is counted.
    empty.annotate_distances(false);
    EXPECT_EQ(token_counts(&empty), (std::vector<int>{0, 0, 0, 0, 0, 0}));

    // x -> a -> l -> b -> y: the early rule makes a a state (2 inputs, 2
    // outputs).  The late rule would leave a out of the address although b
    // reads it through l one cycle back (b would need x from two cycles
    // back), so it is not feasible and the early counts stand.
    CDB_ATOM_NODE* x = ruve_ram_map_test::make_pin(f.netlist, "x");
    CDB_ATOM_NODE* a = make_ff(f.netlist, 46, "pipe|a");
    CDB_ATOM_NODE* l = make_comb(f.netlist, 46, "pipe|l");
    CDB_ATOM_NODE* b = make_ff(f.netlist, 46, "pipe|b");
    connect(x, DB_PIN_OUT, a, DB_REGIN);
    connect(a, DB_REG_OUT, l, DB_DATA_A);
    connect(l, DB_COMB_OUT, b, DB_REGIN);
    // The reader outside the cluster gives b a fanout, so that b is tracked and counted as an
    // output.
    connect(b, DB_REG_OUT, make_comb(f.netlist, 46, "pipe|reader"), DB_DATA_A);
    RUVE_CLUSTER* pipe = make_cluster(&manager, {a, l, b});
    EXPECT_FALSE(pipe->is_late_feedback_feasible());
    // The two inputs are x and a, the two outputs a and b: a is counted on both sides because it
    // is a state under the early rule.
    EXPECT_EQ(token_counts(pipe), (std::vector<int>{3, 1, 2, 2, 0, 0}));
    manager.free_cluster(pipe);
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

TEST(RuveClusterCost, CarryOutputNeedingAnExtraCarryLutCountsTwice) {
    MSG_CAPTURE capture;
    COUNTER f(46);
    CDB_ATOM_NODE* c[3];
    for (int i = 0; i < 3; ++i) c[i] = make_comb(f.netlist, 46, "chain|c" + std::to_string(i));
    connect(c[0], DB_CARRY_OUT, c[1], DB_CARRY_IN);
    connect(c[1], DB_CARRY_OUT, c[2], DB_CARRY_IN);
    connect(f.en, DB_PIN_OUT, c[1], DB_DATA_A);
    ruve_ram_map_test::SCOPED_RAM_MAP_UTIL util(f.api());
    util->initialize();
    TEST_CLUSTER_MANAGER manager;
    // c1 reads c0's carry output and drives c2 (parity 0) through its own.
    RUVE_CLUSTER* cluster = manager.get_cluster(c[1]);
    // One node, which is a LUT. Its two inputs are c0's carry output and en, its single output is
    // the carry to c2. That one output is counted as 2 in the last number, for the extra LUT
    // needed to bring the carry out.
    EXPECT_EQ(token_counts(cluster), (std::vector<int>{1, 1, 2, 1, 1, 2}));
    manager.free_cluster(cluster);
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

TEST(RuveClusterCost, TokenPrintBitsComparisonsAndSizeLimits) {
    struct CASE {
        int inputs, outputs, comb, carry_in, carry_out;
        const char* bits_line;  // null: "    many bits"
        const char* ratio_line; // null: none
    } cases[] = {
        {20, 1, 4, 0, 0, "  1048576 bits", "  262144.00 bits / comb_node"},
        {21, 1, 4, 0, 0, nullptr, nullptr},
        {4, 4, 2, 1, 1, "      64 bits", nullptr},
        {4, 4, 3, 1, 1, "      64 bits", "   64.00 bits / comb_node"},
    };
    // Bits are outputs times 2 to the power of the inputs: 20 inputs give 1048576, which is still
    // printed, while 21 give twice that and print as many. The ratio divides by the LUTs left
    // after the carry counts are taken off: 2 - 1 - 1 leaves 0 and no ratio line, 3 - 1 - 1 leaves
    // 1 and 64.00.
    for (const CASE& c : cases) {
        TOKEN_BY_SIZE token;
        token.m_inputs = c.inputs;
        token.m_outputs = c.outputs;
        token.m_comb_nodes = c.comb;
        token.m_carryin_nodes = c.carry_in;
        token.m_carryout_nodes = c.carry_out;
        TRACE_CAPTURE trace;
        token.print();
        const TEXTS lines = trace.lines();
        // A heading, six counts and the bits line make eight; the ratio line is the ninth when
        // there is one.
        ASSERT_GE(lines.size(), 8u);
        EXPECT_EQ(lines[0], "Token cost:");
        // Numbers are right-aligned to column 8, so a one-digit count has one more space in front
        // than a two-digit count.
        EXPECT_EQ(lines[1], "  " + std::string(c.inputs < 10 ? "     " : "    ") + std::to_string(c.inputs) + " inputs");
        EXPECT_EQ(lines[7], c.bits_line ? c.bits_line : "    many bits") << c.inputs;
        EXPECT_EQ(lines.size(), c.ratio_line ? 9u : 8u) << c.inputs;
        // The size is tested again because a failed expectation does not stop the test, and index
        // 8 would then be out of range.
        if (c.ratio_line && lines.size() == 9) {
            EXPECT_EQ(lines[8], c.ratio_line);
        }
    }

    // 4096 outputs of 19 inputs: 2^31 bits, no overflow; beyond 62 inputs
    // or 64 bits the size saturates.
    TOKEN_BY_SIZE big;
    big.m_outputs = 4096;
    big.m_inputs = 19;
    // 4096 is 2^12, and 2^12 times 2^19 is 2^31, one more than a signed 32-bit integer can hold.
    EXPECT_EQ(big.get_bits(), 2147483648ll);
    big.m_inputs = 63;
    EXPECT_EQ(big.get_bits(), LLONG_MAX);
    big.m_inputs = 60;
    // 60 inputs are within the limit for the inputs alone, but with 4096 outputs the size would be
    // 2^72, so the product has to saturate too.
    EXPECT_EQ(big.get_bits(), LLONG_MAX);
    big.m_outputs = 0;
    // No outputs means no bits, even with an input count that saturated a moment ago.
    EXPECT_EQ(big.get_bits(), 0);

    TOKEN_BY_SIZE a, b;
    TRACE_CAPTURE trace;
    // The size token has no ordering of its own: both directions fall back to the base comparator,
    // which answers false and writes one warning per call.
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    RUVE_CLUSTER_COST::TOKEN base;
    base.print();
    EXPECT_EQ(trace.lines(), (TEXTS{"WARNING: Default comparator was called.", "WARNING: Default comparator was called.",
                                    "WARNING: Default print was called."}));
    // Despite the word strictly, equal counts satisfy the comparison. With b at one input and a at
    // none, a is within b but b is not within a.
    EXPECT_TRUE(a.io_strictly_le(a));
    EXPECT_TRUE(a.io_strictly_eq(a));
    b.m_inputs = 1;
    EXPECT_TRUE(a.io_strictly_le(b));
    EXPECT_FALSE(b.io_strictly_le(a));
    EXPECT_FALSE(a.io_strictly_eq(b));
}

}  // namespace
