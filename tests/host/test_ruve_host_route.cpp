// The stand-in fitter's router: the routed path of every connection, its wire
// lengths and delays, terms that get no path, removal of the routing, and a
// placed design whose every path sums to the family's delay model.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/ruve_host_compile.h"
#include "host/ruve_host_env.h"
#include "host/ruve_host_place.h"
#include "host/ruve_host_route.h"
#include "suite/blif/blif.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/dev/dev.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_route_test_support.h"
#include "tests/ruve/ruve_test_support.h"

namespace {

using ruve_test::connect;
using ruve_test::make_comb;

// What a walk from an atom input term back along its routed path finds.
struct WALK {
    bool has_path = false;
    int delay = 0;
    std::vector<int> wire_delays;  // from the sink back to the driver
    CDB_RE_NODE* end = nullptr;
};

WALK walk(CDB_ATOM_ITERM* iterm) {
    WALK w;
    CDB_TIMING_MANAGER* timing = cdb_get_timing_manager();
    CDB_RE_ITERM* term = iterm->get_equivalent_re_iterm();
    if (!term || !term->get_source()) return w;
    w.has_path = true;
    w.delay = timing->get_delay(term, iterm);
    CDB_RE_NODE* node = term->get_source()->get_node();
    for (int guard = 0; node && !node->is_end_of_path() && guard < 1000; ++guard) {
        CDB_RE_ITERM* wire_term = node->get_single_iterm();
        if (!wire_term || !wire_term->get_source()) return WALK();
        const int d = timing->get_delay(wire_term, iterm);
        w.delay += d;
        w.wire_delays.push_back(d);
        node = wire_term->get_source()->get_node();
    }
    w.end = node;
    return w;
}

PLDM_DELAY_PARAMS params_50_100() { return ruve_route_test::delay_params(50, 100); }

// One driver at (2, 2) and a sink at each location of the table: the wires
// cover the distance in pieces of at most 4 units and the path sums to the
// model's delay.
TEST(RuveHostRoute, PathPerConnection) {
    struct CASE {
        int x, y;
        std::vector<int> wire_delays;  // sink side first
    };
    const CASE cases[] = {
        {2, 2, {}},                 // d = 0: no wire
        {3, 2, {100}},              // d = 1
        {4, 3, {300}},              // d = 3
        {4, 4, {400}},              // d = 4: one full wire
        {5, 4, {100, 400}},         // d = 5
        {9, 4, {100, 400, 400}},    // d = 9: 4, 4, 1 from the driver
        {0, 0, {400}},              // d = 4 the other way
    };
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_NODE* driver = make_comb(&netlist, 27, "drv");
    RUVE_HOST_ROUTER router(&netlist, params_50_100());
    router.set_location(driver->get_id(), 2, 2);
    std::vector<CDB_ATOM_ITERM*> sinks;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        CDB_ATOM_NODE* sink = make_comb(&netlist, 27, "s" + std::to_string(i));
        router.set_location(sink->get_id(), cases[i].x, cases[i].y);
        sinks.push_back(connect(driver, DB_COMB_OUT, sink, DB_DATA_A));
    }
    EXPECT_EQ(router.route(), static_cast<int>(sinks.size()));
    EXPECT_EQ(router.get_num_wires(), 0 + 1 + 1 + 1 + 2 + 3 + 1);
    for (size_t i = 0; i < sinks.size(); ++i) {
        SCOPED_TRACE("sink at (" + std::to_string(cases[i].x) + ", " + std::to_string(cases[i].y) + ")");
        const WALK w = walk(sinks[i]);
        ASSERT_TRUE(w.has_path);
        EXPECT_EQ(w.wire_delays, cases[i].wire_delays);
        EXPECT_EQ(w.end, driver->get_routing_element());
        const int d = std::abs(cases[i].x - 2) + std::abs(cases[i].y - 2);
        EXPECT_EQ(w.delay, PLDM::get_delay(params_50_100(), 2, 2, cases[i].x, cases[i].y));
        EXPECT_EQ(w.delay, 50 + 100 * d);
        EXPECT_EQ(router.get_connection_delay(sinks[i]), w.delay);
        // The equivalent term sits on the sink atom's node with the input's port.
        EXPECT_EQ(sinks[i]->get_equivalent_re_iterm()->get_node(), sinks[i]->get_my_node()->get_routing_element());
        EXPECT_EQ(sinks[i]->get_equivalent_re_iterm()->get_port_type(), DB_DATA_A);
    }
}

// Every atom gets an end-of-path node; unconnected terms, terms tied to a
// constant and atoms without inputs get no path; unroute takes everything
// off again and the delays are gone.
TEST(RuveHostRoute, TermsWithoutPathAndRemoval) {
    MSG_CAPTURE capture;
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_NODE* a = make_comb(&netlist, 27, "a");
    CDB_ATOM_NODE* b = make_comb(&netlist, 27, "b");
    CDB_ATOM_ITERM* driven = connect(a, DB_COMB_OUT, b, DB_DATA_A);
    CDB_ATOM_ITERM* open = b->add_input_term(DB_DATA_B, 0);
    CDB_ATOM_ITERM* tied = b->add_input_term(DB_DATA_C, 0);
    tied->set_vcc();
    CDB_ATOM_ITERM* second = connect(a, DB_COMB_OUT, b, DB_DATA_D);  // same driver, another input

    RUVE_HOST_ROUTER router(&netlist, params_50_100());
    router.set_location(a->get_id(), 1, 1);
    router.set_location(b->get_id(), 1, 7);
    EXPECT_EQ(router.route(), 2);
    for (CDB_ATOM_NODE* n : {a, b}) {
        ASSERT_NE(n->get_routing_element(), nullptr);
        EXPECT_TRUE(n->get_routing_element()->is_end_of_path());
        EXPECT_EQ(n->get_routing_element()->get_atom(), n);
    }
    EXPECT_EQ(open->get_equivalent_re_iterm(), nullptr);
    EXPECT_EQ(tied->get_equivalent_re_iterm(), nullptr);
    EXPECT_EQ(walk(driven).delay, 650);
    EXPECT_EQ(walk(second).delay, 650);
    EXPECT_EQ(router.get_num_wires(), 4);  // 4 + 2 units for each of the two

    // Routing again replaces the routing rather than adding to it.
    EXPECT_EQ(router.route(), 2);
    EXPECT_EQ(router.get_num_wires(), 4);
    EXPECT_EQ(walk(driven).delay, 650);

    // Unrouting frees the routing terms, so none of them is asked about
    // afterwards (the timing manager reads a term's remembered entry).
    router.unroute();
    EXPECT_FALSE(router.is_routed());
    EXPECT_EQ(router.get_num_wires(), 0);
    EXPECT_EQ(a->get_routing_element(), nullptr);
    EXPECT_EQ(driven->get_equivalent_re_iterm(), nullptr);
    router.unroute();  // twice is harmless
    EXPECT_TRUE(capture.internal_errors().empty());
}

// An atom removed from the netlist after routing: the router frees its paths
// without touching the atom.
TEST(RuveHostRoute, AtomRemovedAfterRouting) {
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_NODE* a = make_comb(&netlist, 27, "a");
    CDB_ATOM_NODE* b = make_comb(&netlist, 27, "b");
    connect(a, DB_COMB_OUT, b, DB_DATA_A);
    {
        RUVE_HOST_ROUTER router(&netlist, params_50_100());
        router.set_location(a->get_id(), 0, 0);
        router.set_location(b->get_id(), 3, 3);
        EXPECT_EQ(router.route(), 1);
        netlist.remove_atom(b);
        mem_delete_wrapper(b);
    }
    EXPECT_EQ(a->get_routing_element(), nullptr);
}

// A chain of registered LUT stages placed by the stand-in placer: every
// connected input with a driver is routed, over device locations, and sums to
// the family's delay model; two routings of the same placement are the same.
TEST(RuveHostRoute, PlacedDesignFollowsTheFamilyModel) {
    const int family = 6;
    MSG_CAPTURE capture;
    ruve_route_test::PLACED_CHAIN placed(family, 120, 20);
    ASSERT_TRUE(placed.ok());
    CDB_ATOM_NETLIST* netlist = placed.netlist();
    RUVE_HOST_ROUTER router(netlist, PLDM::get_delay_params(family));
    int expected_terms = 0, far = 0;
    std::vector<int> delays;
    for (CDB_ATOM_NODE* n : *netlist)
        for (CDB_ATOM_ITERM* t : n->get_input_terms())
            if (t && t->is_connected() && t->get_source()) ++expected_terms;
    EXPECT_EQ(router.route(), expected_terms);
    for (CDB_ATOM_NODE* n : *netlist) {
        for (CDB_ATOM_ITERM* t : n->get_input_terms()) {
            if (!t || !t->is_connected() || !t->get_source()) continue;
            int x1, y1, x2, y2;
            ASSERT_TRUE(router.get_location(t->get_source()->get_my_node(), &x1, &y1));
            ASSERT_TRUE(router.get_location(n, &x2, &y2));
            const WALK w = walk(t);
            EXPECT_EQ(w.delay, PLDM::get_delay(family, x1, y1, x2, y2));
            EXPECT_EQ(w.end, t->get_source()->get_my_node()->get_routing_element());
            if (!w.wire_delays.empty()) ++far;
            delays.push_back(w.delay);
        }
    }
    EXPECT_GT(far, 0);
    router.route();
    size_t i = 0;
    for (CDB_ATOM_NODE* n : *netlist)
        for (CDB_ATOM_ITERM* t : n->get_input_terms())
            if (t && t->is_connected() && t->get_source() && i < delays.size()) {
                EXPECT_EQ(walk(t).delay, delays[i++]);
            }
    EXPECT_TRUE(capture.internal_errors().empty());
}

}  // namespace
