// Invariants of the atom netlist: connections, ties, fanout order, ids,
// node-list order, term tables, and the invariant checker itself.
#include "suite/cdb/cdb.h"
#include "suite/cdb/cdb_edit_log.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

// Reaches into the database to damage it on purpose (verify() tests).
class CDB_TEST_PEER {
public:
    static void set_source_only(CDB_ATOM_ITERM* t, CDB_ATOM_OTERM* o) { t->m_source = o; }
    static void set_connected(CDB_ATOM_ITERM* t, bool on) { t->m_connected = on; }
    static void set_fanout_count(CDB_ATOM_OTERM* o, int n) { o->m_num_fanout = n; }
    static void set_first_fanout(CDB_ATOM_OTERM* o, CDB_ATOM_ITERM* t) { o->m_first_fanout = t; }
    static void set_id(CDB_ATOM_NODE* n, int id) { n->m_id = id; }
    static void set_oterm_id(CDB_ATOM_OTERM* o, int id) { o->m_id = id; }
    static void set_position(CDB_ATOM_ITERM* t, int pos) { t->m_position = pos; }
    static void set_size(CDB_ATOM_NETLIST* nl, size_t n) { nl->m_size = n; }
    static void set_next(CDB_ATOM_NODE* a, CDB_ATOM_NODE* b) { a->m_next = b; }
};

namespace {

// A small fixture: dorrel LUTs and registers in one netlist.
class NetlistTest : public ::testing::Test {
protected:
    CDB_ATOM_NETLIST nl;

    CDB_ATOM_NODE* lut(int inputs = 4) {
        CDB_ATOM_NODE* n = new CDB_ATOM_DORREL_LCELL_COMB(false);
        for (int k = 0; k < inputs; ++k) n->add_input_term(DB_INPUT_PORT_TYPE(DB_DATA_A + k));
        n->add_output_term(DB_COMB_OUT);
        EXPECT_TRUE(nl.add_atom(n));
        return n;
    }
    CDB_ATOM_NODE* reg() {
        CDB_ATOM_NODE* n = new CDB_ATOM_DORREL_LCELL_FF(false);
        n->add_input_term(DB_REGIN);
        n->add_input_term(DB_CLOCK);
        n->add_output_term(DB_REG_OUT);
        EXPECT_TRUE(nl.add_atom(n));
        return n;
    }
    // Three LUTs: a drives b.A and c.A, b drives c.B.
    struct THREE {
        CDB_ATOM_NODE* a;
        CDB_ATOM_NODE* b;
        CDB_ATOM_NODE* c;
    };
    THREE three_luts() {
        THREE t{lut(), lut(), lut()};
        in(t.b, 0)->insert_fanin(out(t.a));
        in(t.c, 0)->insert_fanin(out(t.a));
        in(t.c, 1)->insert_fanin(out(t.b));
        return t;
    }
    static CDB_ATOM_ITERM* in(CDB_ATOM_NODE* n, int k) {
        return n->get_input_term_by_type(DB_INPUT_PORT_TYPE(DB_DATA_A + k));
    }
    static CDB_ATOM_OTERM* out(CDB_ATOM_NODE* n) { return n->get_output_term_by_type(DB_COMB_OUT); }
    static std::vector<CDB_ATOM_ITERM*> walk(const CDB_ATOM_OTERM* o) {
        std::vector<CDB_ATOM_ITERM*> v;
        for (CDB_ATOM_ITERM* t = o->get_first_fanout(); t; t = t->get_next_fanout()) v.push_back(t);
        return v;
    }
    void expect_sound() {
        std::vector<std::string> problems = nl.verify();
        EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems.front());
    }
};

TEST_F(NetlistTest, ConnectSetsFlagAndSourceAndJoinsFanoutWalk) {
    CDB_ATOM_NODE* a = lut();
    CDB_ATOM_NODE* b = lut();
    CDB_ATOM_ITERM* t = in(b, 0);
    EXPECT_FALSE(t->is_connected());
    EXPECT_EQ(t->get_source(), nullptr);

    t->insert_fanin(out(a));
    EXPECT_TRUE(t->is_connected());
    EXPECT_TRUE(t->is_used());
    EXPECT_EQ(t->get_source(), out(a));
    EXPECT_EQ(walk(out(a)), std::vector<CDB_ATOM_ITERM*>{t});
    EXPECT_EQ(out(a)->get_number_of_fanout(), 1);
    EXPECT_TRUE(cdb_is_connected(out(a)));
    EXPECT_TRUE(b->verify_fanin(b, out(a), t));
    EXPECT_TRUE(a->verify_fanout(out(a), t, b));
    expect_sound();

    // Connecting to the same source again keeps one entry; a new source moves it.
    t->insert_fanin(out(a));
    EXPECT_EQ(out(a)->get_number_of_fanout(), 1);
    CDB_ATOM_NODE* c = lut();
    t->insert_fanin(out(c));
    EXPECT_FALSE(out(a)->has_fanout());
    EXPECT_EQ(walk(out(c)), std::vector<CDB_ATOM_ITERM*>{t});
    EXPECT_FALSE(b->verify_fanin(b, out(a), t));
    expect_sound();
}

TEST_F(NetlistTest, DisconnectStatesAndTieRule) {
    struct CASE {
        CDB_ATOM_ITERM::CONNECT_STATE state;
        bool invert_before;
        bool connected, inverted, gnd, vcc;
    };
    const CASE cases[] = {
        {CDB_ATOM_ITERM::CONNECT_GND, false, true, true, true, false},
        {CDB_ATOM_ITERM::CONNECT_GND, true, true, true, true, false},
        {CDB_ATOM_ITERM::CONNECT_VCC, false, true, false, false, true},
        {CDB_ATOM_ITERM::CONNECT_VCC, true, true, false, false, true},
        {CDB_ATOM_ITERM::CONNECT_OPEN, false, false, false, false, false},
        {CDB_ATOM_ITERM::CONNECT_OPEN, true, false, true, false, false},
    };
    CDB_ATOM_NODE* a = lut();
    CDB_ATOM_NODE* b = lut();
    CDB_ATOM_ITERM* other = in(b, 1);
    for (const CASE& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " invert " << c.invert_before);
        CDB_ATOM_ITERM* t = in(b, 0);
        other->insert_fanin(out(a));
        t->insert_fanin(out(a));
        t->set_inverted(c.invert_before);
        t->disconnect_from_source(c.state);
        EXPECT_EQ(t->get_source(), nullptr);
        EXPECT_EQ(t->is_connected(), c.connected);
        EXPECT_EQ(t->is_inverted(), c.inverted);
        EXPECT_EQ(t->is_gnd(), c.gnd);
        EXPECT_EQ(t->is_vcc(), c.vcc);
        // The fanout walk no longer visits it; the other fanout stays.
        EXPECT_EQ(walk(out(a)), std::vector<CDB_ATOM_ITERM*>{other});
        expect_sound();
    }
    // A connected sourceless input reads by its invert flag.
    CDB_ATOM_ITERM* t = in(b, 2);
    t->set_vcc();
    t->set_invert();
    EXPECT_TRUE(t->is_gnd());
    t->clear_invert();
    EXPECT_TRUE(t->is_vcc());
    // set_gnd on a connected input leaves its source first.
    t->insert_fanin(out(a));
    t->set_gnd();
    EXPECT_TRUE(t->is_gnd());
    EXPECT_EQ(out(a)->get_number_of_fanout(), 1);
    expect_sound();
}

TEST_F(NetlistTest, LogicalTiesFollowTheFamilyPolarity) {
    // Dorrel (27) polarity true: logical GND is a raw GND tie.  Belvick (6)
    // polarity false: logical GND is a raw VCC tie.  Register ports read raw.
    CDB_ATOM_NODE* d = lut();
    CDB_ATOM_NODE* b = new CDB_ATOM_BLV_LCELL_COMB(false);
    b->add_input_term(DB_DATA_A);
    nl.add_atom(b);
    CDB_ATOM_NODE* bff = new CDB_ATOM_BLV_LCELL_FF(false);
    CDB_ATOM_ITERM* sclr = bff->add_input_term(DB_SYNCH_CLEAR);
    nl.add_atom(bff);

    in(d, 0)->set_logical_gnd();
    EXPECT_TRUE(in(d, 0)->is_gnd());
    EXPECT_TRUE(in(d, 0)->is_logical_gnd());
    CDB_ATOM_ITERM* bt = b->get_input_term_by_type(DB_DATA_A);
    bt->set_logical_gnd();
    EXPECT_TRUE(bt->is_vcc());
    EXPECT_TRUE(bt->is_logical_gnd());
    EXPECT_FALSE(bt->is_logical_vcc());
    bt->set_logical_vcc();
    EXPECT_TRUE(bt->is_gnd());
    EXPECT_TRUE(bt->is_logical_vcc());
    sclr->set_logical_gnd();
    EXPECT_TRUE(sclr->is_gnd());
    EXPECT_TRUE(sclr->is_logical_gnd());
    // An open input is neither.
    in(d, 1)->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
    EXPECT_FALSE(in(d, 1)->is_logical_gnd());
    EXPECT_FALSE(in(d, 1)->is_logical_vcc());
}

TEST_F(NetlistTest, FanoutOrderIsInsertionOrderAndRemovalKeepsIt) {
    CDB_ATOM_NODE* src = lut();
    std::vector<CDB_ATOM_ITERM*> sinks;
    for (int i = 0; i < 6; ++i) {
        CDB_ATOM_NODE* n = lut(2);
        sinks.push_back(in(n, i % 2));
        sinks.back()->insert_fanin(out(src));
    }
    EXPECT_EQ(walk(out(src)), sinks);
    // Backward walk gives the reverse order.
    std::vector<CDB_ATOM_ITERM*> back;
    for (CDB_ATOM_ITERM* t = out(src)->get_last_fanout(); t; t = t->get_prev_fanout()) back.push_back(t);
    EXPECT_EQ(back, std::vector<CDB_ATOM_ITERM*>(sinks.rbegin(), sinks.rend()));
    // Remove the middle, first and last: the rest keep their order.
    sinks[2]->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
    sinks[0]->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
    sinks[5]->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
    EXPECT_EQ(walk(out(src)), (std::vector<CDB_ATOM_ITERM*>{sinks[1], sinks[3], sinks[4]}));
    EXPECT_EQ(out(src)->get_number_of_fanout(), 3);
    // Reconnecting appends.
    sinks[0]->insert_fanin(out(src));
    EXPECT_EQ(walk(out(src)), (std::vector<CDB_ATOM_ITERM*>{sinks[1], sinks[3], sinks[4], sinks[0]}));
    EXPECT_EQ(out(src)->get_fanouts(), walk(out(src)));
    expect_sound();
}

TEST_F(NetlistTest, FanoutNodeCountsAndLumevaneTaps) {
    CDB_ATOM_NODE* src = lut();
    CDB_ATOM_NODE* two = lut(2);
    CDB_ATOM_NODE* tap = lut(1);
    tap->set_lumevane_tap(true);
    in(two, 0)->insert_fanin(out(src));
    in(two, 1)->insert_fanin(out(src));
    in(tap, 0)->insert_fanin(out(src));
    EXPECT_EQ(out(src)->get_number_of_fanout(), 3);
    EXPECT_EQ(out(src)->get_number_of_fanout_nodes(), 2);
    EXPECT_EQ(out(src)->get_number_of_none_lumevane_fanout(), 2);
}

TEST_F(NetlistTest, AdoptFanoutsMovesAllInOrderAndInvertsOnRequest) {
    CDB_ATOM_NODE* a = lut();
    CDB_ATOM_NODE* b = lut();
    CDB_ATOM_NODE* s1 = lut(2);
    CDB_ATOM_NODE* s2 = lut(2);
    in(s1, 0)->insert_fanin(out(b));
    in(s1, 1)->insert_fanin(out(a));
    in(s2, 0)->insert_fanin(out(a));
    in(s2, 0)->set_invert();
    out(b)->adopt_fanouts(out(a), true);
    EXPECT_FALSE(out(a)->has_fanout());
    EXPECT_EQ(walk(out(b)), (std::vector<CDB_ATOM_ITERM*>{in(s1, 0), in(s1, 1), in(s2, 0)}));
    EXPECT_TRUE(in(s1, 1)->is_inverted());
    EXPECT_FALSE(in(s2, 0)->is_inverted());
    EXPECT_EQ(in(s2, 0)->get_source(), out(b));
    expect_sound();
    // Adopting from an output without fanout, or from itself, changes nothing.
    out(b)->adopt_fanouts(out(a), false);
    out(b)->adopt_fanouts(out(b), false);
    EXPECT_EQ(out(b)->get_number_of_fanout(), 3);
    expect_sound();
}

// Deleting an atom is an edit of it: the count moves, the edit log names the
// atom once (and the atom it drove) and then its destruction, and its
// source's other fanouts stay.
// An atom of another netlist is refused (and stays), but its stamp moves.
TEST_F(NetlistTest, DeleteAtomStampsTheAtomAndLogsItsDestruction) {
    THREE t = three_luts();
    std::vector<CDB_ATOM_EDIT_ENTRY> log;
    std::vector<CDB_ATOM_EDIT_ENTRY>* before = cdb_set_atom_edit_log(&log);
    const unsigned long edits = cdb_netlist_edits;
    nl.delete_atom(t.b);
    cdb_set_atom_edit_log(before);
    EXPECT_GT(cdb_netlist_edits, edits);
    // b, then c (which loses the input b drove), then b's destruction.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].atom, t.b);
    EXPECT_FALSE(log[0].destroyed);
    EXPECT_EQ(log[1].atom, t.c);
    EXPECT_FALSE(log[1].destroyed);
    EXPECT_EQ(log[2].atom, t.b);
    EXPECT_TRUE(log[2].destroyed);
    EXPECT_EQ(walk(out(t.a)), std::vector<CDB_ATOM_ITERM*>{in(t.c, 0)});
    EXPECT_EQ(in(t.c, 1)->get_source(), nullptr);
    expect_sound();

    CDB_ATOM_NETLIST other;
    CDB_ATOM_NODE* stranger = new CDB_ATOM_DORREL_LCELL_FF(false);
    ASSERT_TRUE(other.add_atom(stranger));
    const unsigned long stamp = stranger->get_edit_stamp();
    MSG_CAPTURE capture;
    nl.delete_atom(stranger);
    EXPECT_EQ(capture.internal_error_count("node->get_netlist() == this"), 1);
    EXPECT_EQ(other.get_atom(stranger->get_id()), stranger);
    EXPECT_GT(stranger->get_edit_stamp(), stamp);
    EXPECT_EQ(stranger->get_edit_stamp(), cdb_netlist_edits);
    // A null atom only counts an edit.
    const unsigned long before_null = cdb_netlist_edits;
    nl.delete_atom(nullptr);
    EXPECT_EQ(cdb_netlist_edits, before_null + 1);
    EXPECT_EQ(nl.size(), 2u);
}

// The edit log names each atom once per run of entries (a null not after a
// null), whatever mix of stamps, repeats and readers emptying the log comes:
// the same entries as a plain list that looks at every entry already in it.
TEST_F(NetlistTest, EditLogNamesEachAtomOncePerRunThroughRandomStamps) {
    std::vector<CDB_ATOM_NODE*> atoms;
    for (int k = 0; k < 6; ++k) atoms.push_back(lut(1));
    // Stamped before the log exists: still named by its first stamp after.
    cdb_note_atom_edit(atoms[0]);
    std::vector<CDB_ATOM_EDIT_ENTRY> log;
    std::vector<CDB_ATOM_EDIT_ENTRY> plain;
    std::vector<CDB_ATOM_EDIT_ENTRY>* before = cdb_set_atom_edit_log(&log);
    std::mt19937 random(11);
    for (int step = 0; step < 4000; ++step) {
        const unsigned pick = random() % 16;
        if (pick == 0) {
            log.clear();  // a reader takes the entries
            plain.clear();
        } else {
            CDB_ATOM_NODE* atom = pick < 3 ? nullptr : atoms[pick % atoms.size()];
            const bool named = std::any_of(plain.begin(), plain.end(),
                                           [&](const CDB_ATOM_EDIT_ENTRY& e) { return e.atom == atom; });
            const bool skip = atom ? named : !plain.empty() && !plain.back().atom;
            if (!skip) plain.push_back({atom, false});
            if (pick % 5 == 0 && atom)
                atom->set_mode_code(atom->get_mode_code());  // a setter's stamp
            else
                cdb_note_atom_edit(atom);
        }
        ASSERT_EQ(log.size(), plain.size()) << "step " << step;
        for (size_t i = 0; i < log.size(); ++i) ASSERT_EQ(log[i].atom, plain[i].atom) << "step " << step;
    }
    cdb_set_atom_edit_log(before);
}

TEST_F(NetlistTest, IdsAreUniqueGivenAtConstructionAndNeverReused) {
    int first = CDB_ATOM_NODE::s_next_id;
    CDB_ATOM_NODE* a = lut();
    CDB_ATOM_NODE* b = reg();
    EXPECT_EQ(a->get_id(), first);
    EXPECT_EQ(b->get_id(), first + 1);
    EXPECT_EQ(CDB_ATOM_NODE::s_next_id, first + 2);
    nl.delete_atom(a);
    CDB_ATOM_NODE* c = lut();
    EXPECT_EQ(c->get_id(), first + 2);
    EXPECT_EQ(nl.get_atom(first), nullptr);
    EXPECT_EQ(nl.get_atom(first + 2), c);
    EXPECT_EQ(nl.get_max_atom_id(), first + 2);

    // A reader may give an atom its id before insertion; a taken id is refused.
    CDB_ATOM_NODE* d = new CDB_ATOM_DORREL_LCELL_FF(false);
    EXPECT_TRUE(d->assign_id(first + 1));
    EXPECT_FALSE(nl.add_atom(d));
    EXPECT_EQ(d->get_netlist(), nullptr);
    EXPECT_TRUE(d->assign_id(first + 100));
    EXPECT_EQ(CDB_ATOM_NODE::s_next_id, first + 101);
    EXPECT_TRUE(nl.add_atom(d));
    EXPECT_FALSE(d->assign_id(5));
    EXPECT_EQ(nl.size(), 3u);
    expect_sound();
}

// An id counter that would pass the int range ends the program with a
// message naming the counter: an id that wrapped around would name another
// object.  One id below the limit is still given.
TEST(NetlistIdsDeathTest, CountersThatWouldPassTheIntRangeAreFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            CDB_ATOM_NODE::s_next_id = INT_MAX - 1;
            CDB_ATOM_NODE* last = new CDB_ATOM_DORREL_LCELL_COMB(false);
            if (last->get_id() == INT_MAX - 1) new CDB_ATOM_DORREL_LCELL_COMB(false);
        },
        "fatal error: no atom id is left \\(the id counter would pass 2147483647\\)");
    EXPECT_DEATH((new CDB_ATOM_DORREL_LCELL_COMB(false))->assign_id(INT_MAX), "no atom id is left");
    EXPECT_DEATH(
        {
            CDB_ATOM_NODE* n = new CDB_ATOM_DORREL_LCELL_COMB(false);
            CDB_ATOM_OTERM::s_next_id = INT_MAX;
            n->add_output_term(DB_COMB_OUT);
        },
        "no output term id is left");
    EXPECT_DEATH(
        {
            CDB_ATOM_NODE* n = new CDB_ATOM_DORREL_LCELL_COMB(false);
            CDB_ATOM_OTERM::set_run_active(true);
            CDB_ATOM_OTERM::s_next_new_id = INT_MIN;
            n->add_output_term(DB_COMB_OUT);
        },
        "no new output term id is left \\(the id counter would pass -2147483648\\)");
}

// A term keeps its atom's id for fanout walks: it must follow assign_id,
// including for a term made before the id and placed after it.
TEST_F(NetlistTest, InputTermsFollowTheirAtomsId) {
    CDB_ATOM_NODE* n = new CDB_ATOM_DORREL_LCELL_COMB(false);
    CDB_ATOM_ITERM* placed = n->add_input_term(DB_DATA_A);
    CDB_ATOM_ITERM* loose = n->create_input_term(nullptr, DB_DATA_B);
    EXPECT_EQ(placed->get_my_node_id(), n->get_id());
    EXPECT_EQ(loose->get_my_node_id(), n->get_id());
    const int id = CDB_ATOM_NODE::s_next_id + 50;
    ASSERT_TRUE(n->assign_id(id));
    EXPECT_EQ(placed->get_my_node_id(), id);
    n->set_input_term_by_type(loose, DB_DATA_B, 0);
    EXPECT_EQ(loose->get_my_node_id(), id);
    CDB_ATOM_ITERM* unordered = n->create_input_term(nullptr, DB_DATA_C);
    ASSERT_TRUE(n->assign_id(id + 1));
    n->insert_type_unsafe_unordered_fanin_term(unordered);
    for (CDB_ATOM_ITERM* t : n->get_input_terms()) {
        if (!t) continue;
        EXPECT_EQ(t->get_my_node_id(), id + 1) << t->get_position();
    }
    ASSERT_TRUE(nl.add_atom(n));
    expect_sound();
}

// The boundary port id lives outside the term's block: -1 until set, and
// setting -1 on a term without one allocates nothing and reads -1.
TEST_F(NetlistTest, InputTermBoundaryPortIds) {
    CDB_ATOM_NODE* n = lut(2);
    CDB_ATOM_ITERM* a = in(n, 0);
    CDB_ATOM_ITERM* b = in(n, 1);
    EXPECT_EQ(a->get_boundary_port_id(), -1);
    b->set_boundary_port_id(-1);
    EXPECT_EQ(b->get_boundary_port_id(), -1);
    EXPECT_TRUE(b->get_delay_chain_types().empty());
    a->set_boundary_port_id(7);
    EXPECT_EQ(a->get_boundary_port_id(), 7);
    a->set_boundary_port_id(-1);
    EXPECT_EQ(a->get_boundary_port_id(), -1);
    a->set_boundary_port_id(0);
    EXPECT_EQ(a->get_boundary_port_id(), 0);
    EXPECT_EQ(b->get_boundary_port_id(), -1);
}

TEST_F(NetlistTest, NodeListKeepsInsertionOrderAndVisitsAtomsAddedDuringAWalk) {
    std::vector<CDB_ATOM_NODE*> made;
    for (int i = 0; i < 5; ++i) made.push_back(i % 2 ? reg() : lut());
    std::vector<CDB_ATOM_NODE*> seen(nl.begin_node_list(), nl.end_node_list());
    EXPECT_EQ(seen, made);
    // Removing keeps the order of the rest.
    nl.delete_atom(made[2]);
    made.erase(made.begin() + 2);
    seen.assign(nl.begin_node_list(), nl.end_node_list());
    EXPECT_EQ(seen, made);
    // Atoms appended during a walk are visited; nothing is null.
    int visited = 0;
    for (auto it = nl.begin_node_list(); it != nl.end_node_list(); ++it) {
        ASSERT_NE(*it, nullptr);
        if (visited++ == 0) lut();
    }
    EXPECT_EQ(visited, 5);
    EXPECT_EQ(nl.size(), 5u);
    expect_sound();
}

TEST_F(NetlistTest, DeletingTermsAndAtomsLeavesNoDanglingConnections) {
    const THREE luts = three_luts();
    CDB_ATOM_NODE* a = luts.a;
    CDB_ATOM_NODE* b = luts.b;
    CDB_ATOM_NODE* c = luts.c;
    // Deleting an input term takes it off its atom and its source.
    delete in(b, 0);
    EXPECT_EQ(in(b, 0), nullptr);
    EXPECT_EQ(walk(out(a)), std::vector<CDB_ATOM_ITERM*>{in(c, 0)});
    expect_sound();
    // Deleting an atom leaves its former fanouts open.
    CDB_ATOM_ITERM* t = in(c, 1);
    nl.delete_atom(b);
    EXPECT_FALSE(t->is_connected());
    EXPECT_EQ(t->get_source(), nullptr);
    expect_sound();
    // Removing an output term through the atom does the same.
    a->remove_type_unsafe_unordered_fanout_term(out(a));
    EXPECT_EQ(out(a), nullptr);
    EXPECT_FALSE(in(c, 0)->is_connected());
    expect_sound();
}

TEST_F(NetlistTest, InputPlacementFixedSlotsUnorderedPositionsAndUsageLookup) {
    CDB_ATOM_NODE* m = new CDB_ATOM_MAC_MULT();
    nl.add_atom(m);
    unsigned short f = m->get_num_fixed_input_slots();
    EXPECT_EQ(m->implements(DB_MAC_SHARED_A), 0);
    EXPECT_EQ(m->implements(DB_DATA_A), f);
    EXPECT_EQ(m->implements(DB_REGIN), CDB_NO_PORT_SLOT);
    // Unordered terms fill the first free position at or after F, else append.
    CDB_ATOM_ITERM* a0 = m->add_input_term(DB_DATA_A, 0);
    CDB_ATOM_ITERM* a1 = m->add_input_term(DB_DATA_A, 1);
    CDB_ATOM_ITERM* b0 = m->add_input_term(DB_DATA_B, 0);
    EXPECT_EQ(a0->get_position(), f);
    EXPECT_EQ(b0->get_position(), f + 2);
    EXPECT_EQ(m->add_input_term(DB_DATA_A, 1), nullptr);  // exists already
    delete a1;
    EXPECT_EQ(m->get_type_unsafe_input_term(f + 1), nullptr);
    CDB_ATOM_ITERM* clk = m->create_input_term(nullptr, DB_CLOCK);
    m->set_input_term_by_type(clk, DB_CLOCK, 3);
    EXPECT_EQ(clk->get_position(), f + 1);
    EXPECT_EQ(clk->get_unordered_index(), 3);
    EXPECT_EQ(m->get_input_term_by_type(DB_CLOCK, 3), clk);
    EXPECT_EQ(m->get_input_term_by_type(DB_CLOCK, 0), nullptr);
    CDB_ATOM_ITERM* clk2 = m->create_input_term(nullptr, DB_CLOCK);
    m->insert_type_unsafe_unordered_fanin_term(clk2);
    EXPECT_EQ(clk2->get_position(), f + 3);
    expect_sound();

    // Kesmin: one term serves DB_DATA_C and DB_SYNCH_DATA; lookups find it by
    // either usage, and replace-by-usage takes it off.
    CDB_ATOM_NODE* k = new CDB_ATOM_KSM_LCELL(CDB_LCELL_MODE_NORMAL);
    nl.add_atom(k);
    CDB_ATOM_ITERM* dc = k->add_input_term(DB_DATA_C);
    dc->set_usage_as(DB_SYNCH_DATA);
    EXPECT_EQ(k->get_input_term_by_type(DB_SYNCH_DATA), dc);
    EXPECT_EQ(dc->get_any_usage_as(), DB_DATA_C);  // the lowest usage
    dc->clear_usage_as(DB_DATA_C);
    EXPECT_EQ(dc->get_any_usage_as(), DB_SYNCH_DATA);
    EXPECT_EQ(k->get_input_term_by_type(DB_DATA_C), dc);  // still found by its port type
    EXPECT_EQ(k->replace_input_term_by_type(nullptr, DB_SYNCH_DATA), dc);
    EXPECT_EQ(k->get_input_term_by_type(DB_DATA_C), nullptr);
    EXPECT_EQ(dc->get_position(), -1);
    delete dc;
    expect_sound();
}

// Placing a term onto a position that holds another term is refused and
// changes nothing, for fixed slots and unordered positions, inputs and
// outputs: the term there stays on its table and in its fanout lists, so
// deleting its atom later leaves no stale fanout behind (the sanitizer build
// catches any read of a freed atom in the walks below).
TEST_F(NetlistTest, PlacingOntoATakenPositionIsRefusedAndChangesNothing) {
    MSG_CAPTURE capture;
    const THREE luts = three_luts();
    CDB_ATOM_NODE* a = luts.a;
    CDB_ATOM_NODE* b = luts.b;
    CDB_ATOM_NODE* c = luts.c;
    CDB_ATOM_ITERM* held_in = in(b, 0);
    CDB_ATOM_OTERM* held_out = out(b);
    const int in_slot = b->implements(DB_DATA_A);
    const int out_slot = b->implements(DB_COMB_OUT);
    ASSERT_LT(out_slot, int(b->get_num_fixed_output_slots()));
    const int in_size = b->get_num_input_terms();
    const int out_size = b->get_num_output_terms();

    CDB_ATOM_ITERM* extra_in = b->create_input_term(nullptr, DB_DATA_A);
    CDB_ATOM_OTERM* extra_out = b->create_output_term(nullptr, DB_COMB_OUT);
    b->set_type_unsafe_input_term(in_slot, extra_in);
    b->set_type_unsafe_output_term(out_slot, extra_out);
    b->set_input_term_by_type(extra_in, DB_DATA_A, 0);
    b->set_output_term_by_type(extra_out, DB_COMB_OUT, 0);
    EXPECT_EQ(capture.internal_error_count("input position is free"), 2);
    EXPECT_EQ(capture.internal_error_count("output position is free"), 2);
    EXPECT_EQ(b->get_type_unsafe_input_term(in_slot), held_in);
    EXPECT_EQ(held_in->get_position(), in_slot);
    EXPECT_EQ(b->get_type_unsafe_output_term(out_slot), held_out);
    EXPECT_EQ(held_out->get_position(), out_slot);
    EXPECT_EQ(extra_in->get_position(), -1);
    EXPECT_EQ(extra_out->get_position(), -1);
    EXPECT_EQ(b->get_num_input_terms(), in_size);
    EXPECT_EQ(b->get_num_output_terms(), out_size);
    expect_sound();
    mem_delete_wrapper(extra_in);
    mem_delete_wrapper(extra_out);
    expect_sound();

    // An unordered position (MAC data outputs) is guarded the same way.
    CDB_ATOM_NODE* mac = CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_MAC_MULT");
    ASSERT_NE(mac, nullptr);
    mac->setup();
    nl.add_atom(mac);
    CDB_ATOM_OTERM* data2 = mac->add_output_term(DB_DATA_OUT, 2);
    in(c, 2)->insert_fanin(data2);
    CDB_ATOM_OTERM* other = mac->create_output_term(nullptr, DB_DATA_OUT, 3);
    mac->set_type_unsafe_output_term(data2->get_position(), other);
    EXPECT_EQ(capture.internal_error_count("output position is free"), 3);
    EXPECT_EQ(mac->get_output_term_by_type(DB_DATA_OUT, 2), data2);
    EXPECT_EQ(other->get_position(), -1);
    mem_delete_wrapper(other);
    expect_sound();

    // Deleting the atoms: their terms leave every fanout list with them.
    nl.delete_atom(b);
    nl.delete_atom(mac);
    std::vector<int> fanout_atoms;
    for (CDB_ATOM_ITERM* t = out(a)->get_first_fanout(); t; t = t->get_next_fanout())
        fanout_atoms.push_back(t->get_my_node()->get_id());
    EXPECT_EQ(fanout_atoms, std::vector<int>{c->get_id()});
    EXPECT_FALSE(in(c, 1)->is_connected());
    EXPECT_FALSE(in(c, 2)->is_connected());
    expect_sound();
    EXPECT_EQ(capture.internal_errors().size(), 5u);
}

// verify() names each input problem once: the first pass checks the term
// tables, the detail pass adds only the connection checks.
TEST_F(NetlistTest, VerifyNamesEachInputProblemOnce) {
    CDB_ATOM_NODE* a = lut();
    CDB_ATOM_NODE* b = lut();
    in(b, 0)->insert_fanin(out(a));
    in(b, 1)->insert_fanin(out(a));
    ASSERT_TRUE(nl.verify().empty());
    auto count = [](const std::vector<std::string>& lines, const std::string& part) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    CDB_TEST_PEER::set_connected(in(b, 0), false);
    CDB_TEST_PEER::set_position(in(b, 2), 3);
    std::vector<std::string> problems = nl.verify();
    EXPECT_EQ(count(problems, "input term at position 0 has a source but is not connected"), 1);
    EXPECT_EQ(count(problems, "input term at position 2 records position 3"), 1);
    CDB_TEST_PEER::set_connected(in(b, 0), true);
    CDB_TEST_PEER::set_position(in(b, 2), 2);

    // A connection problem is found by the detail pass alone, once.
    CDB_TEST_PEER::set_source_only(in(b, 3), out(a));
    problems = nl.verify();
    EXPECT_EQ(count(problems, "input term at position 3 is not in its source's fanout list"), 1);
    std::vector<std::string> sorted = problems;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    CDB_TEST_PEER::set_source_only(in(b, 3), nullptr);
    EXPECT_TRUE(nl.verify().empty());
}

// Port usages run from -1: -1 is the lowest, 0xFFFF is its raw form.
TEST(CdbPortUsage, TakesPortTypesFromMinusOne) {
    CDB_PORT_USAGE u;
    EXPECT_TRUE(u.add(3));
    EXPECT_TRUE(u.add(-1));
    EXPECT_TRUE(u.add(0));
    EXPECT_FALSE(u.add(-2));
    EXPECT_FALSE(u.add(0x10000));
    EXPECT_EQ(u.size(), 3);
    EXPECT_EQ(u.first(), -1);
    EXPECT_TRUE(u.contains(-1));
    EXPECT_TRUE(u.contains(0xFFFF));  // the same entry
    EXPECT_TRUE(u.add(0xFFFF));       // already there
    EXPECT_EQ(u.size(), 3);
    EXPECT_EQ(std::vector<int>(u.begin(), u.end()), (std::vector<int>{0xFFFF, 0, 3}));
    u.remove(-1);
    EXPECT_EQ(u.first(), 0);
    EXPECT_FALSE(u.contains(-1));

    CDB_ATOM_DORREL_LCELL_COMB n(false);
    CDB_ATOM_OTERM* o = n.create_output_term(nullptr, DB_OUTPUT_PORT_TYPE(-1));
    EXPECT_EQ(o->get_any_usage_as(), -1);
    EXPECT_TRUE(o->is_used_as(DB_OUTPUT_PORT_TYPE(-1)));
    o->set_usage_as(DB_COMB_OUT);
    EXPECT_EQ(o->get_any_usage_as(), -1);
    mem_delete_wrapper(o);
}

TEST_F(NetlistTest, OutputTermsOfARunGetNegativeIdsAndTheNewMark) {
    CDB_ATOM_NODE* a = lut();
    EXPECT_GE(out(a)->get_id(), 0);
    EXPECT_FALSE(out(a)->is_new());
    CDB_ATOM_OTERM::set_run_active(true);
    CDB_ATOM_NODE* b = lut();
    CDB_ATOM_OTERM* o1 = out(b);
    CDB_ATOM_OTERM* o2 = b->add_output_term(DB_SUM_OUT);
    EXPECT_LT(o1->get_id(), 0);
    EXPECT_LT(o2->get_id(), o1->get_id());
    EXPECT_TRUE(o1->is_new());
    EXPECT_LT(o1->get_status_word(), 0);
    CDB_ATOM_OTERM::begin_new_iteration();
    EXPECT_FALSE(o1->is_new());
    CDB_ATOM_OTERM* o3 = b->add_output_term(DB_CARRY_OUT);
    EXPECT_TRUE(o3->is_new());
    CDB_ATOM_OTERM::set_run_active(false);
    EXPECT_GE(b->add_output_term(DB_SHARE_OUT)->get_id(), 0);
    expect_sound();
}

TEST_F(NetlistTest, AssimilateTakesOverEveryAtomInOrder) {
    CDB_ATOM_NODE* a = lut();
    CDB_ATOM_NODE* b = lut();
    in(b, 0)->insert_fanin(out(a));
    CDB_ATOM_NETLIST* other = new CDB_ATOM_NETLIST();
    other->assimilate(&nl);
    EXPECT_TRUE(nl.empty());
    EXPECT_EQ(other->size(), 2u);
    EXPECT_EQ(*other->begin_node_list(), a);
    EXPECT_TRUE(other->verify().empty());
    nl.assimilate(other);
    EXPECT_EQ(nl.size(), 2u);
    other->set_own_all_nodes(false);
    delete other;
    EXPECT_EQ(in(b, 0)->get_source(), out(a));
    expect_sound();
}

// The kind counts follow every way an atom enters or leaves the netlist, so
// a walk skipped for a kind the netlist lacks never misses one.
TEST_F(NetlistTest, KindCountsFollowAdditionsRemovalsAndTakeovers) {
    CDB_ATOM_NODE* a = lut();
    CDB_ATOM_NODE* r = reg();
    CDB_ATOM_NODE* ram = CDB_ATOM_NODE::create_node(43, CDB_ATOM_BASIC_RAM);
    ASSERT_TRUE(ram);
    EXPECT_TRUE(nl.add_atom(ram));
    EXPECT_FALSE(nl.add_atom(ram));  // refused: counted once
    EXPECT_EQ(nl.count_atoms_of_kind(CDB_KIND_RAM), 1u);
    EXPECT_EQ(nl.count_atoms_of_kind(CDB_KIND_LCELL_FF), 1u);
    EXPECT_EQ(nl.count_atoms_of_kind(CDB_KIND_LCELL_COMB), 1u);
    EXPECT_EQ(nl.count_atoms_of_kind(CDB_KIND_MAC_OUT), 0u);
    expect_sound();

    EXPECT_TRUE(nl.remove_atom(ram));
    EXPECT_EQ(nl.count_atoms_of_kind(CDB_KIND_RAM), 0u);
    CDB_ATOM_NETLIST other;
    EXPECT_TRUE(other.add_atom(ram));
    nl.assimilate(&other);
    EXPECT_EQ(nl.count_atoms_of_kind(CDB_KIND_RAM), 1u);
    EXPECT_EQ(other.count_atoms_of_kind(CDB_KIND_RAM), 0u);
    expect_sound();

    nl.delete_atom(r);
    EXPECT_EQ(nl.count_atoms_of_kind(CDB_KIND_LCELL_FF), 0u);
    (void)a;
    nl.clear();
    EXPECT_EQ(nl.count_atoms_of_kind(CDB_KIND_RAM), 0u);
    EXPECT_EQ(nl.count_atoms_of_kind(CDB_KIND_LCELL_COMB), 0u);
    expect_sound();
}

TEST_F(NetlistTest, CreatedFromRecords) {
    HDB_NAME_MGR names;
    HDB_INSTANCE_NAME* x = names.get_or_create_name("top|x");
    HDB_INSTANCE_NAME* y = names.get_or_create_name("top|y");
    nl.add_new_atom_to_created_from_map(y, x);
    EXPECT_EQ(nl.get_created_from(y), x);
    EXPECT_EQ(nl.get_created_from(x), nullptr);
}

// verify() must see each kind of damage; undoing it makes the netlist sound again.
TEST_F(NetlistTest, VerifyReportsDamagedStates) {
    const THREE luts = three_luts();
    CDB_ATOM_NODE* a = luts.a;
    CDB_ATOM_NODE* b = luts.b;
    CDB_ATOM_NODE* c = luts.c;
    ASSERT_TRUE(nl.verify().empty());

    struct DAMAGE {
        const char* what;
        std::function<void()> apply;
        std::function<void()> undo;
    };
    const int a_id = a->get_id(), b_id = b->get_id();
    const int a_oid = out(a)->get_id(), b_oid = out(b)->get_id();
    const DAMAGE damages[] = {
        {"source without fanout entry", [&] { CDB_TEST_PEER::set_source_only(in(c, 2), out(a)); },
         [&] { CDB_TEST_PEER::set_source_only(in(c, 2), nullptr); }},
        {"source but not connected", [&] { CDB_TEST_PEER::set_connected(in(b, 0), false); },
         [&] { CDB_TEST_PEER::set_connected(in(b, 0), true); }},
        {"wrong fanout count", [&] { CDB_TEST_PEER::set_fanout_count(out(a), 5); },
         [&] { CDB_TEST_PEER::set_fanout_count(out(a), 2); }},
        {"fanout list skips an input", [&] { CDB_TEST_PEER::set_first_fanout(out(a), in(c, 0)); },
         [&] { CDB_TEST_PEER::set_first_fanout(out(a), in(b, 0)); }},
        {"duplicate atom id", [&] { CDB_TEST_PEER::set_id(b, a_id); }, [&] { CDB_TEST_PEER::set_id(b, b_id); }},
        {"duplicate terminal id", [&] { CDB_TEST_PEER::set_oterm_id(out(b), a_oid); },
         [&] { CDB_TEST_PEER::set_oterm_id(out(b), b_oid); }},
        {"term records a wrong position", [&] { CDB_TEST_PEER::set_position(in(b, 1), 3); },
         [&] { CDB_TEST_PEER::set_position(in(b, 1), 1); }},
        {"wrong size", [&] { CDB_TEST_PEER::set_size(&nl, 7); }, [&] { CDB_TEST_PEER::set_size(&nl, 3); }},
        {"circular node list", [&] { CDB_TEST_PEER::set_next(c, a); }, [&] { CDB_TEST_PEER::set_next(c, nullptr); }},
    };
    for (const DAMAGE& d : damages) {
        SCOPED_TRACE(d.what);
        d.apply();
        EXPECT_FALSE(nl.verify().empty());
        d.undo();
        EXPECT_TRUE(nl.verify().empty());
    }
}

// verify() finds a repeated atom or terminal id, and only a repeated one,
// alike for ids close together (told by a flag per id over their range),
// negative terminal ids, and ids spread too wide for that (a hash set).
TEST_F(NetlistTest, VerifyFindsRepeatedIdsAtAnySpread) {
    const THREE luts = three_luts();
    CDB_ATOM_NODE* const atoms[] = {luts.a, luts.b, luts.c};
    auto twice = [this] {
        int n = 0;
        for (const std::string& p : nl.verify()) n += p.find("used twice") != std::string::npos;
        return n;
    };
    struct CASE {
        const char* what;
        int atom_ids[3];
        int oterm_ids[3];
        int atoms_twice, oterms_twice;
    };
    const CASE cases[] = {
        {"close, all apart", {0, 1, 2}, {0, 1, 2}, 0, 0},
        {"close, atom id twice", {0, 2, 2}, {0, 1, 2}, 1, 0},
        {"close, terminal id twice", {0, 1, 2}, {5, 1, 5}, 0, 1},
        {"negative terminal ids apart", {0, 1, 2}, {-3, -2, -1}, 0, 0},
        {"negative terminal id twice", {0, 1, 2}, {-3, -1, -3}, 0, 1},
        {"wide, all apart", {0, 1 << 30, 2}, {-(1 << 30), 1, 1 << 30}, 0, 0},
        {"wide, atom id twice", {1 << 30, 1, 1 << 30}, {0, 1, 2}, 1, 0},
        {"wide, terminal id twice", {0, 1, 2}, {-(1 << 30), 1 << 30, -(1 << 30)}, 0, 1},
        {"wide, both twice", {5, 1 << 29, 5}, {7, 7, -(1 << 29)}, 1, 1},
    };
    const int old_ids[] = {luts.a->get_id(), luts.b->get_id(), luts.c->get_id()};
    const int old_oids[] = {out(luts.a)->get_id(), out(luts.b)->get_id(), out(luts.c)->get_id()};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        for (int k = 0; k < 3; ++k) {
            CDB_TEST_PEER::set_id(atoms[k], c.atom_ids[k]);
            CDB_TEST_PEER::set_oterm_id(out(atoms[k]), c.oterm_ids[k]);
        }
        int atoms_twice = 0, oterms_twice = 0;
        for (const std::string& p : nl.verify()) {
            if (p.find(": id used twice") != std::string::npos) ++atoms_twice;
            if (p.find("output terminal id") != std::string::npos && p.find("used twice") != std::string::npos)
                ++oterms_twice;
        }
        EXPECT_EQ(atoms_twice, c.atoms_twice);
        EXPECT_EQ(oterms_twice, c.oterms_twice);
    }
    for (int k = 0; k < 3; ++k) {
        CDB_TEST_PEER::set_id(atoms[k], old_ids[k]);
        CDB_TEST_PEER::set_oterm_id(out(atoms[k]), old_oids[k]);
    }
    EXPECT_EQ(twice(), 0);
    expect_sound();
}

// Random connects, disconnects (states 0, 1, 2), invert changes, logical ties
// and fanout moves, checked after every step against a plain model: each
// input's connected flag, source, invert flag and tie, and each output's
// fanout walk in insertion order.
TEST(CdbNetlistModel, RandomEditsAgreeWithAReferenceModel) {
    struct INPUT {
        int source = -1;
        bool connected = false;
        bool inverted = false;
    };
    std::mt19937 rng(2024);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const int atoms = 6, per_atom = 4, inputs = atoms * per_atom;
        CDB_ATOM_NETLIST nl;
        std::vector<CDB_ATOM_NODE*> node;
        for (int i = 0; i < atoms; ++i) {
            // Belvick (LUT polarity false) and dorrel (true) cells side by side.
            CDB_ATOM_NODE* n = i % 2 ? static_cast<CDB_ATOM_NODE*>(new CDB_ATOM_BLV_LCELL_COMB(false))
                                     : static_cast<CDB_ATOM_NODE*>(new CDB_ATOM_DORREL_LCELL_COMB(false));
            for (int k = 0; k < per_atom; ++k) n->add_input_term(DB_INPUT_PORT_TYPE(DB_DATA_A + k));
            n->add_output_term(DB_COMB_OUT);
            ASSERT_TRUE(nl.add_atom(n));
            node.push_back(n);
        }
        std::vector<CDB_ATOM_ITERM*> term;
        for (int t = 0; t < inputs; ++t)
            term.push_back(node[size_t(t / per_atom)]->get_input_term_by_type(DB_INPUT_PORT_TYPE(DB_DATA_A + t % per_atom)));
        auto out = [&](int i) { return node[size_t(i)]->get_output_term_by_type(DB_COMB_OUT); };
        std::vector<INPUT> model(inputs);
        std::vector<std::vector<int>> fanouts(atoms);
        auto leave_source = [&](int t) {
            if (model[size_t(t)].source < 0) return;
            std::vector<int>& f = fanouts[size_t(model[size_t(t)].source)];
            f.erase(std::find(f.begin(), f.end(), t));
            model[size_t(t)].source = -1;
        };
        for (int step = 0; step < 200; ++step) {
            const int op = int(rng() % 5), t = int(rng() % inputs), s = int(rng() % atoms);
            INPUT& m = model[size_t(t)];
            switch (op) {
            case 0:
                term[size_t(t)]->insert_fanin(out(s));
                if (m.source != s) {
                    leave_source(t);
                    m.source = s;
                    fanouts[size_t(s)].push_back(t);
                }
                m.connected = true;
                break;
            case 1: {
                const int state = int(rng() % 3);
                term[size_t(t)]->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_STATE(state));
                leave_source(t);
                m.connected = state != CDB_ATOM_ITERM::CONNECT_OPEN;
                if (state == CDB_ATOM_ITERM::CONNECT_GND) m.inverted = true;
                if (state == CDB_ATOM_ITERM::CONNECT_VCC) m.inverted = false;
                break;
            }
            case 2:
                m.inverted = rng() % 2;
                term[size_t(t)]->set_inverted(m.inverted);
                break;
            case 3: {
                // A logical 0 is a raw GND tie where the LUT polarity is true.
                const bool logical_one = rng() % 2;
                const bool polarity = node[size_t(t / per_atom)]->get_lut_input_polarity(term[size_t(t)]->get_port_type());
                if (logical_one)
                    term[size_t(t)]->set_logical_vcc();
                else
                    term[size_t(t)]->set_logical_gnd();
                leave_source(t);
                m.connected = true;
                m.inverted = logical_one != polarity;
                EXPECT_EQ(term[size_t(t)]->is_logical_vcc(), logical_one);
                EXPECT_EQ(term[size_t(t)]->is_logical_gnd(), !logical_one);
                break;
            }
            case 4: {
                const int from = int(rng() % atoms);
                const bool invert = rng() % 2;
                out(s)->adopt_fanouts(out(from), invert);
                if (from == s) break;
                for (int x : fanouts[size_t(from)]) {
                    model[size_t(x)].source = s;
                    if (invert) model[size_t(x)].inverted = !model[size_t(x)].inverted;
                    fanouts[size_t(s)].push_back(x);
                }
                fanouts[size_t(from)].clear();
                break;
            }
            }
            for (int x = 0; x < inputs; ++x) {
                const CDB_ATOM_ITERM* it = term[size_t(x)];
                const INPUT& e = model[size_t(x)];
                ASSERT_EQ(it->is_connected(), e.connected) << "step " << step << " input " << x;
                ASSERT_EQ(it->get_source(), e.source < 0 ? nullptr : out(e.source)) << "step " << step;
                ASSERT_EQ(it->is_inverted(), e.inverted) << "step " << step << " input " << x;
                const bool tied = e.connected && e.source < 0;
                ASSERT_EQ(it->is_gnd(), tied && e.inverted) << "step " << step;
                ASSERT_EQ(it->is_vcc(), tied && !e.inverted) << "step " << step;
            }
            for (int i = 0; i < atoms; ++i) {
                std::vector<int> walk;
                for (const CDB_ATOM_ITERM* f = out(i)->get_first_fanout(); f; f = f->get_next_fanout())
                    walk.push_back(int(std::find(term.begin(), term.end(), f) - term.begin()));
                ASSERT_EQ(walk, fanouts[size_t(i)]) << "step " << step << " output " << i;
                ASSERT_EQ(out(i)->get_number_of_fanout(), int(walk.size()));
            }
            std::vector<std::string> problems = nl.verify();
            ASSERT_TRUE(problems.empty()) << problems.front();
        }
    }
}

// The atom's input summary answers how many LUT data inputs are connected
// without a lookup, and lets a lookup of an empty fixed slot (input or
// output) answer null without walking the term table.  Random edits of every kind (connect, disconnect, fanout
// moves, replaced, removed and deleted terms, deleted atoms and outputs,
// unordered terms and usages that name a data port off its slot, a LUT mask
// that grows DB_DATA_F, outputs used as or typed as another output port)
// are checked after every step against a recount and against lookups by a
// plain walk of the term tables, and verify() must stay silent.
TEST(CdbInputSummary, RandomEditsAgreeWithARecount) {
    std::mt19937 rng(77);
    auto recount = [](const CDB_ATOM_NODE* n, int count) {
        int c = 0;
        for (int k = 0; k < count; ++k) {
            const CDB_ATOM_ITERM* t = n->get_input_term_by_type(DB_INPUT_PORT_TYPE(DB_DATA_A + k), 0);
            if (t && t->is_connected()) ++c;
        }
        return c;
    };
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        CDB_ATOM_NETLIST nl;
        std::vector<CDB_ATOM_NODE*> atoms;
        for (int i = 0; i < 8; ++i) {
            CDB_ATOM_NODE* n = nullptr;
            switch (i % 4) {
            case 0: n = new CDB_ATOM_DORREL_LCELL_COMB(false); break;
            case 1: n = new CDB_ATOM_BLV_LCELL_COMB(false); break;
            case 2: n = new CDB_ATOM_POMA_LCELL_COMB(false); break;
            default: n = new CDB_ATOM_KSM_LCELL(); break;
            }
            // Some data ports get no term: their fixed slots stay empty.
            for (int k = 0; k < n->get_lut_input_count(); ++k)
                if (rng() % 3) n->add_input_term(DB_INPUT_PORT_TYPE(DB_DATA_A + k));
            n->add_output_term(DB_COMB_OUT);
            ASSERT_TRUE(nl.add_atom(n));
            atoms.push_back(n);
        }
        auto any_atom = [&]() -> CDB_ATOM_NODE* { return atoms[rng() % atoms.size()]; };
        auto any_input = [&](CDB_ATOM_NODE* n) -> CDB_ATOM_ITERM* {
            const CDB_ITERM_TABLE& terms = n->get_input_terms();
            return terms.empty() ? nullptr : terms[rng() % terms.size()];
        };
        auto output = [](CDB_ATOM_NODE* n) { return n->get_output_term_by_type(DB_COMB_OUT); };
        auto data_port = [&]() { return DB_INPUT_PORT_TYPE(DB_DATA_A + int(rng() % 7)); };
        // The lookups by type as a plain walk: the slot's term, else the
        // first term in table order naming the port.
        auto walk_input = [](const CDB_ATOM_NODE* a, int port) -> const CDB_ATOM_ITERM* {
            const CDB_ITERM_TABLE& terms = a->get_input_terms();
            const unsigned short s = a->implements(DB_INPUT_PORT_TYPE(port));
            if (s < a->get_num_fixed_input_slots() && terms[s]) return terms[s];
            for (const CDB_ATOM_ITERM* x : terms)
                if (x && x->get_unordered_index() == 0 &&
                    (x->get_port_type() == port || x->is_used_as(DB_INPUT_PORT_TYPE(port))))
                    return x;
            return nullptr;
        };
        auto walk_output = [](const CDB_ATOM_NODE* a, int port) -> const CDB_ATOM_OTERM* {
            const CDB_OTERM_TABLE& terms = a->get_output_terms();
            const unsigned short s = a->implements(DB_OUTPUT_PORT_TYPE(port));
            if (s < a->get_num_fixed_output_slots() && terms[s]) return terms[s];
            for (const CDB_ATOM_OTERM* x : terms)
                if (x && x->get_index() == 0 && (x->get_port_type() == port || x->is_used_as(DB_OUTPUT_PORT_TYPE(port))))
                    return x;
            return nullptr;
        };
        for (int step = 0; step < 300; ++step) {
            CDB_ATOM_NODE* n = any_atom();
            CDB_ATOM_ITERM* t = any_input(n);
            const int op = int(rng() % 15);
            switch (op) {
            case 0:  // connect to another atom's output (made again when deleted)
            case 1: {
                CDB_ATOM_NODE* s = any_atom();
                CDB_ATOM_OTERM* o = output(s);
                if (!o) o = s->add_output_term(DB_COMB_OUT);
                if (t) t->insert_fanin(o);
                break;
            }
            case 2:  // GND, VCC or open
                if (t) t->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_STATE(rng() % 3));
                break;
            case 3: {  // move every fanout of one output to another
                CDB_ATOM_OTERM* from = output(any_atom());
                CDB_ATOM_OTERM* to = output(n);
                if (from && to) to->adopt_fanouts(from, rng() % 2);
                break;
            }
            case 4: {  // replace a data term by a new one, connected or not
                const DB_INPUT_PORT_TYPE port = DB_INPUT_PORT_TYPE(DB_DATA_A + int(rng() % 4));
                // (a term found off the port's slot stays: its slot is another port's)
                const CDB_ATOM_ITERM* old = n->get_input_term_by_type(port);
                if (old && old->get_position() != int(n->implements(port))) break;
                CDB_ATOM_ITERM* fresh = n->create_input_term(nullptr, port);
                if (rng() % 2) fresh->set_vcc();
                mem_delete_wrapper(n->replace_input_term_by_type(fresh, port));
                break;
            }
            case 5:  // delete a term
                if (t) mem_delete_wrapper(t);
                break;
            case 6:  // take a term off its slot, then delete it
                if (t) {
                    n->set_type_unsafe_input_term(t->get_position(), nullptr);
                    mem_delete_wrapper(t);
                }
                break;
            case 7:  // an unordered term of a data port (it answers for that port's empty slot)
                if (rng() % 4 == 0) {
                    CDB_ATOM_ITERM* extra = n->create_input_term(nullptr, data_port());
                    if (rng() % 2) extra->set_gnd();
                    n->insert_type_unsafe_unordered_fanin_term(extra);
                }
                break;
            case 8:  // a usage or port type naming another data port, and back
                if (t) {
                    const DB_INPUT_PORT_TYPE port = data_port();
                    const bool room = t->end_usage() - t->begin_usage() < CDB_PORT_USAGE::CAPACITY;
                    if (rng() % 2) {
                        if (t->is_used_as(port) || !room) break;
                        t->set_usage_as(port);
                        if (rng() % 2) t->clear_usage_as(port);
                    } else {
                        const DB_INPUT_PORT_TYPE was = t->get_port_type();
                        t->set_port_type(port);
                        if (rng() % 2) t->set_port_type(was);
                    }
                }
                break;
            case 9:  // add a missing data term
                n->add_input_term(data_port());
                break;
            case 10:  // a 6-input mask that needs DB_DATA_F
                if (n->get_lut_input_count() == 6 && rng() % 2) n->set_lutmask(CDB_LUTMASK(6, 0x8000000000000000ULL), false);
                break;
            case 11: {  // delete an output: its fanouts are left open
                CDB_ATOM_OTERM* o = output(n);
                if (o && rng() % 3 == 0) mem_delete_wrapper(o);
                break;
            }
            case 12:  // delete an atom and put a fresh LUT in its place
                if (rng() % 4 == 0) {
                    const size_t i = size_t(std::find(atoms.begin(), atoms.end(), n) - atoms.begin());
                    nl.delete_atom(n);
                    atoms[i] = new CDB_ATOM_DORREL_LCELL_COMB(false);
                    atoms[i]->add_input_term(DB_DATA_A);
                    atoms[i]->add_output_term(DB_COMB_OUT);
                    ASSERT_TRUE(nl.add_atom(atoms[i]));
                }
                break;
            case 13:  // an output used as (or typed as) another fixed output port, and back
            case 14: {
                CDB_ATOM_OTERM* o = output(n);
                const std::vector<int>& outs = n->get_fixed_output_ports();
                if (!o || outs.empty()) break;
                const DB_OUTPUT_PORT_TYPE port = DB_OUTPUT_PORT_TYPE(outs[rng() % outs.size()]);
                if (op == 13) {
                    if (o->is_used_as(port) || o->end_usage() - o->begin_usage() >= CDB_PORT_USAGE::CAPACITY) break;
                    o->set_usage_as(port);
                    if (rng() % 2) o->clear_usage_as(port);
                } else {
                    const DB_OUTPUT_PORT_TYPE was = o->get_port_type();
                    o->set_port_type(port);
                    if (rng() % 2) o->set_port_type(was);
                }
                break;
            }
            }
            for (const CDB_ATOM_NODE* a : atoms) {
                for (int count = 0; count <= 7; ++count)
                    ASSERT_EQ(a->count_connected_data_inputs(count), recount(a, count))
                        << "step " << step << " op " << op << " atom " << a->get_id() << " count " << count;
                for (int port : a->get_fixed_input_ports())
                    ASSERT_EQ(a->get_input_term_by_type(DB_INPUT_PORT_TYPE(port)), walk_input(a, port))
                        << "step " << step << " op " << op << " atom " << a->get_id() << " input port " << port;
                for (int port : a->get_fixed_output_ports())
                    ASSERT_EQ(a->get_output_term_by_type(DB_OUTPUT_PORT_TYPE(port)), walk_output(a, port))
                        << "step " << step << " op " << op << " atom " << a->get_id() << " output port " << port;
            }
            const std::vector<std::string> problems = nl.verify();
            ASSERT_TRUE(problems.empty()) << "step " << step << " op " << op << ": " << problems.front();
        }
    }
}

// A term named by another data port answers that port's lookup while the
// port's own slot is empty, and no longer once the slot holds a term.
TEST_F(NetlistTest, InputSummaryCountsATermFoundOffItsSlot) {
    CDB_ATOM_NODE* a = lut(0);
    CDB_ATOM_NODE* b = lut(1);
    CDB_ATOM_ITERM* t = in(b, 0);
    t->insert_fanin(out(a));
    EXPECT_EQ(b->count_connected_data_inputs(6), 1);
    t->set_usage_as(DB_DATA_C);
    EXPECT_EQ(b->get_input_term_by_type(DB_DATA_C), t);
    EXPECT_EQ(b->count_connected_data_inputs(2), 1);
    EXPECT_EQ(b->count_connected_data_inputs(3), 2);
    CDB_ATOM_ITERM* c = b->add_input_term(DB_DATA_C);
    EXPECT_EQ(b->count_connected_data_inputs(3), 1);
    c->set_vcc();
    EXPECT_EQ(b->count_connected_data_inputs(3), 2);
    t->clear_usage_as(DB_DATA_C);
    t->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
    EXPECT_EQ(b->count_connected_data_inputs(6), 1);
    expect_sound();

    // The checker recomputes the summary: a flag changed behind the atom's back is reported.
    CDB_TEST_PEER::set_connected(c, false);
    const std::vector<std::string> problems = nl.verify();
    EXPECT_TRUE(std::any_of(problems.begin(), problems.end(),
                            [](const std::string& p) { return p.find("input summary") != std::string::npos; }));
    CDB_TEST_PEER::set_connected(c, true);
    expect_sound();
}

// A lookup of a port the atom's class lacks finds a term exactly while some
// term names that port (by port type or usage, placed at a fixed slot or
// after them), on the input side and on the output side; otherwise null.
TEST_F(NetlistTest, LookupOfAPortTheClassLacksFindsOnlyATermNamingIt) {
    CDB_ATOM_NODE* r = reg();  // a register of this family has no DB_ASYNCH_DATA
    CDB_ATOM_NODE* l = lut();  // a LUT has no DB_CLOCK input and no DB_REG_OUT output
    ASSERT_FALSE(r->has_input_port(DB_ASYNCH_DATA));
    ASSERT_FALSE(l->has_input_port(DB_CLOCK));
    ASSERT_FALSE(l->has_output_port(DB_REG_OUT));
    CDB_ATOM_ITERM* regin = r->get_input_term_by_type(DB_REGIN);
    CDB_ATOM_ITERM* data_b = in(l, 1);
    CDB_ATOM_OTERM* comb = out(l);
    CDB_ATOM_ITERM* extra = nullptr;
    struct CASE {
        const char* what;
        std::function<void()> name_it;    // some term comes to name the port
        std::function<void()> unname_it;  // and no longer does
        std::function<const void*()> lookup;
        std::function<const void*()> expected;
    };
    const std::vector<CASE> cases = {
        {"port type of a fixed-slot input", [&] { regin->set_port_type(DB_ASYNCH_DATA); },
         [&] { regin->set_port_type(DB_REGIN); }, [&] { return r->get_input_term_by_type(DB_ASYNCH_DATA); },
         [&] { return regin; }},
        {"usage of a fixed-slot input", [&] { data_b->set_usage_as(DB_CLOCK); },
         [&] { data_b->clear_usage_as(DB_CLOCK); }, [&] { return l->get_input_term_by_type(DB_CLOCK); },
         [&] { return data_b; }},
        {"input placed after the fixed slots",
         [&] {
             extra = l->create_input_term(nullptr, DB_CLOCK);
             l->insert_type_unsafe_unordered_fanin_term(extra);
         },
         [&] { mem_delete_wrapper(extra); }, [&] { return l->get_input_term_by_type(DB_CLOCK); },
         [&] { return extra; }},
        {"port type of an output", [&] { comb->set_port_type(DB_REG_OUT); },
         [&] { comb->set_port_type(DB_COMB_OUT); }, [&] { return l->get_output_term_by_type(DB_REG_OUT); },
         [&] { return comb; }},
        {"usage of an output", [&] { comb->set_usage_as(DB_REG_OUT); }, [&] { comb->clear_usage_as(DB_REG_OUT); },
         [&] { return l->get_output_term_by_type(DB_REG_OUT); }, [&] { return comb; }},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.lookup(), nullptr);
        c.name_it();
        EXPECT_EQ(c.lookup(), c.expected());
        // Another index, or another port the class lacks, still finds nothing.
        EXPECT_EQ(r->get_input_term_by_type(DB_ASYNCH_DATA, 1), nullptr);
        EXPECT_EQ(l->get_input_term_by_type(DB_SYNCH_LOAD), nullptr);
        EXPECT_EQ(l->get_output_term_by_type(DB_PIN_OUT), nullptr);
        expect_sound();
        c.unname_it();
        EXPECT_EQ(c.lookup(), nullptr);
        expect_sound();
    }
    // The fixed ports are answered by their slots throughout.
    EXPECT_EQ(r->get_input_term_by_type(DB_REGIN), regin);
    EXPECT_EQ(in(l, 1), data_b);
    EXPECT_EQ(out(l), comb);
}

}  // namespace

// Atom lookup by id for runs of ids in any order and far-apart ids, through
// additions and removals: every answer agrees with a plain map, and the
// invariant checker finds nothing.
TEST(CdbNetlistModel, AtomLookupByIdAgreesWithAReferenceMap) {
    std::vector<int> ids;
    for (int i = 0; i < 300; ++i) ids.push_back(5000 + i);     // ascending run
    for (int i = 0; i < 300; ++i) ids.push_back(4999 - i);     // below the first id, descending
    for (int i = 0; i < 50; ++i) ids.push_back(1000000 + 7 * i);  // far above, then covered later
    // Far-apart ids near the top of the range (the process-wide counter moves
    // past the largest assigned id, so that one stays clear of INT_MAX).
    ids.insert(ids.end(), {0, 1, 2000000000, 1999999999, 123456789});
    for (int i = 5300; i < 9000; ++i) ids.push_back(i);          // the run grows past the far ids' gap
    std::mt19937 rng(7);
    std::shuffle(ids.begin() + 600, ids.end(), rng);
    CDB_ATOM_NETLIST nl;
    std::map<int, CDB_ATOM_NODE*> model;
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const auto& [id, node] : model) ASSERT_EQ(nl.get_atom(id), node) << id;
        for (int probe : {-1, 2, 4699, 9000, 999999, 1000001, 2000000001, INT_MAX, INT_MIN}) {
            if (model.count(probe)) continue;
            EXPECT_EQ(nl.get_atom(probe), nullptr) << probe;
        }
        EXPECT_EQ(nl.size(), model.size());
        EXPECT_TRUE(nl.verify().empty());
    };
    for (int id : ids) {
        CDB_ATOM_NODE* n = new CDB_ATOM_DORREL_LCELL_COMB(false);
        ASSERT_TRUE(n->assign_id(id));
        ASSERT_TRUE(nl.add_atom(n));
        model[id] = n;
    }
    check("after adding");
    // A second atom with a held id is refused.
    CDB_ATOM_NODE* twin = new CDB_ATOM_DORREL_LCELL_COMB(false);
    ASSERT_TRUE(twin->assign_id(5000));
    EXPECT_FALSE(nl.add_atom(twin));
    twin->release();
    // Remove every third atom, then add some back under new ids.
    int k = 0;
    for (auto it = model.begin(); it != model.end();) {
        if (k++ % 3 == 0) {
            nl.delete_atom(it->second);
            it = model.erase(it);
        } else {
            ++it;
        }
    }
    check("after removing");
    for (int id : {3, 4700, 20000, 1000003}) {
        if (model.count(id)) continue;
        CDB_ATOM_NODE* n = new CDB_ATOM_DORREL_LCELL_COMB(false);
        ASSERT_TRUE(n->assign_id(id));
        ASSERT_TRUE(nl.add_atom(n));
        model[id] = n;
    }
    check("after adding again");
    nl.clear();
    model.clear();
    check("after clearing");
}

// A term put into an empty position of its atom's table leaves the kept
// summary equal to a recount, whatever it names besides its own slot's port
// (another fixed port, a port the class lacks) and whether it is connected;
// so does a term moved there from another position.
TEST_F(NetlistTest, PlacingATermKeepsTheSummaryOfARecount) {
    struct CASE {
        const char* what;
        int port;          // the term's port type, whose slot takes it
        int usage;         // a further usage, -1 for none
        bool tied;         // tied to VCC before it is placed
        bool from_a_slot;  // placed first at DB_DATA_A's slot, then moved
    };
    const CASE cases[] = {
        {"open", DB_DATA_B, -1, false, false},
        {"tied", DB_DATA_B, -1, true, false},
        {"used as another data port", DB_DATA_C, DB_DATA_A, true, false},
        {"used as a port the class lacks", DB_DATA_D, DB_CLOCK, true, false},
        {"moved from another slot", DB_DATA_C, -1, true, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        CDB_ATOM_NODE* n = lut(0);
        CDB_ATOM_ITERM* t = n->create_input_term(nullptr, DB_INPUT_PORT_TYPE(c.port));
        if (c.usage >= 0) t->set_usage_as(DB_INPUT_PORT_TYPE(c.usage));
        if (c.tied) t->set_vcc();
        if (c.from_a_slot) {
            n->set_type_unsafe_input_term(n->implements(DB_DATA_A), t);
            EXPECT_EQ(n->get_input_summary(), n->compute_input_summary());
        }
        const int slot = int(n->implements(DB_INPUT_PORT_TYPE(c.port)));
        n->set_type_unsafe_input_term(slot, t);
        EXPECT_EQ(t->get_position(), slot);
        EXPECT_EQ(n->get_input_summary(), n->compute_input_summary());
        // Taken off again: the recount drops what the term had added.
        n->set_type_unsafe_input_term(slot, nullptr);
        EXPECT_EQ(n->get_input_summary(), n->compute_input_summary());
        EXPECT_EQ(n->count_connected_data_inputs(4), 0);
        n->set_type_unsafe_input_term(slot, t);
        EXPECT_EQ(n->get_input_summary(), n->compute_input_summary());
        expect_sound();
    }
    // The output table: an output of the slot's port, alone or also used as
    // another fixed output port or as a port the class lacks.
    CDB_ATOM_NODE* probe = lut(0);
    const std::vector<int> outputs = probe->get_fixed_output_ports();
    ASSERT_FALSE(outputs.empty());
    std::vector<int> usages = {-1, DB_REG_OUT};
    if (outputs.size() > 1) usages.push_back(outputs.back());
    for (int usage : usages) {
        SCOPED_TRACE(usage);
        CDB_ATOM_NODE* n = lut(0);
        mem_delete_wrapper(out(n));
        CDB_ATOM_OTERM* o = n->create_output_term(nullptr, DB_OUTPUT_PORT_TYPE(outputs.front()));
        if (usage >= 0) o->set_usage_as(DB_OUTPUT_PORT_TYPE(usage));
        const int slot = int(n->implements(DB_OUTPUT_PORT_TYPE(outputs.front())));
        n->set_type_unsafe_output_term(slot, o);
        EXPECT_EQ(o->get_position(), slot);
        EXPECT_EQ(n->get_input_summary(), n->compute_input_summary());
        expect_sound();
    }
}
