// Hierarchy objects, chip and compile entries, routing elements.
#include "suite/cdb/cdb.h"
#include "suite/msg/msg.h"

#include <gtest/gtest.h>

#include <list>
#include <vector>

namespace {

TEST(CdbHierarchy, SubtreeListIsPreOrderAndAppends) {
    CDB_ATOM_HIERARCHY* root = new CDB_ATOM_HIERARCHY("root");
    CDB_ATOM_HIERARCHY* a = new CDB_ATOM_HIERARCHY("a", root);
    CDB_ATOM_HIERARCHY* b = new CDB_ATOM_HIERARCHY("b", root);
    CDB_ATOM_HIERARCHY* c = new CDB_ATOM_HIERARCHY("c", a);
    std::list<CDB_ATOM_HIERARCHY*> out;
    root->get_hierarchy_subtree_list(&out);
    EXPECT_EQ(out, (std::list<CDB_ATOM_HIERARCHY*>{root, a, c, b}));
    root->get_hierarchy_subtree_list(&out);  // never cleared: every node twice
    EXPECT_EQ(out.size(), 8u);
    std::list<CDB_ATOM_HIERARCHY*> leaf;
    b->get_hierarchy_subtree_list(&leaf);
    EXPECT_EQ(leaf, std::list<CDB_ATOM_HIERARCHY*>{b});

    EXPECT_EQ(root->get_root(), root);  // a top-level node is its own root
    EXPECT_EQ(c->get_root(), root);
    EXPECT_EQ(static_cast<CDB_HIERARCHY_BASE*>(c)->cast_to_atom_hierarchy(), c);

    // Deleting in any order (parent first here) leaves no dangling links.
    size_t live = CDB_ATOM_HIERARCHY::get_live_count();
    delete a;
    EXPECT_EQ(root->get_children(), (std::vector<CDB_ATOM_HIERARCHY*>{b}));
    EXPECT_EQ(c->get_parent(), nullptr);
    EXPECT_EQ(c->get_root(), c);
    delete c;
    delete root;
    EXPECT_EQ(b->get_parent(), nullptr);
    delete b;
    EXPECT_EQ(CDB_ATOM_HIERARCHY::get_live_count(), live - 4);
}

TEST(CdbHierarchy, AddChildRefusesCycles) {
    MSG_CAPTURE capture;
    CDB_ATOM_HIERARCHY root("r");
    CDB_ATOM_HIERARCHY child("c", &root);
    child.add_child(&root);
    EXPECT_EQ(root.get_parent(), nullptr);
    EXPECT_EQ(capture.internal_error_count("child is not an ancestor"), 1);
    // Moving a child to another parent takes it from the first one.
    CDB_ATOM_HIERARCHY other("o");
    other.add_child(&child);
    EXPECT_TRUE(root.get_children().empty());
    EXPECT_EQ(child.get_parent(), &other);
}

TEST(CdbEntries, ChipEntriesAndCompileStages) {
    CDB_ATOM_NETLIST* nl = new CDB_ATOM_NETLIST();
    CDB_DB_ENTRIES entries;
    CDB_CHIP_DB_ENTRY* chip = new CDB_CHIP_DB_ENTRY(nl, true);
    chip->set_base_family_enum(27);
    chip->set_part_enum(1234);
    chip->get_internal_family_view()->set_internal_family_enum(28);
    EXPECT_EQ(entries.add_chip_db_entry(chip), 0);
    entries.add_hierarchy_db_entry(new CDB_HIERARCHY_DB_ENTRY());
    EXPECT_EQ(entries.get_chip_db_entry(0)->get_atom_netlist(), nl);
    EXPECT_EQ(entries.get_chip_db_entry(1), nullptr);
    EXPECT_EQ(entries.get_chip_db_entry(-1), nullptr);
    EXPECT_TRUE(entries.get_hierarchy_db_entry(0)->get_atom_hierarchy_list().empty());

    HDB_CMP_ACTION_PT_INSTANCE inst;
    EXPECT_EQ(CDB_CMP_ENTRY::get_db_entries(&inst), nullptr);
    CDB_CHIP_DB_ENTRY* first = nullptr;
    EXPECT_TRUE(CDB_CMP_ENTRY::set_db_entries(&inst, &entries, &first));
    EXPECT_EQ(first, chip);
    EXPECT_EQ(CDB_CMP_ENTRY::get_db_entries(&inst), &entries);
    EXPECT_EQ(CDB_CMP_ENTRY::get_db_entries(&inst)->get_chip_db_entry(0)->get_internal_family_view()
                  ->get_internal_family_enum(),
              28);

    // Named stage entries come from the installed reader.
    struct READER : CDB_STAGE_READER {
        bool exists(HDB_CMP_ACTION_PT_INSTANCE*, int stage) override { return stage == 2; }
        CDB_DB_ENTRIES* read(HDB_CMP_ACTION_PT_INSTANCE*, int stage) override {
            return stage == 2 ? new CDB_DB_ENTRIES() : nullptr;
        }
    } reader;
    EXPECT_FALSE(CDB_CMP_ENTRY::named_db_entries_exists(&inst, 2));
    CDB_CMP_ENTRY::set_stage_reader(&reader);
    EXPECT_TRUE(CDB_CMP_ENTRY::named_db_entries_exists(&inst, CDB_CMP_ENTRY::STAGE_POST_FIT));
    EXPECT_FALSE(CDB_CMP_ENTRY::named_db_entries_exists(&inst, CDB_CMP_ENTRY::STAGE_POST_MAP));
    CDB_DB_ENTRIES* read = CDB_CMP_ENTRY::read_named_db_entries(&inst, 2);
    ASSERT_NE(read, nullptr);
    delete read;
    CDB_CMP_ENTRY::set_stage_reader(nullptr);
    CDB_CMP_ENTRY::set_db_entries(&inst, nullptr);
}

TEST(CdbEntries, RoutedPathDelaysThroughRoutingElements) {
    // driver atom -> wire node -> sink atom: the sink's input has an
    // equivalent routing terminal whose path ends at the driver's node.
    CDB_ATOM_DORREL_LCELL_COMB drv(false), sink(false);
    CDB_ATOM_ITERM* in = sink.add_input_term(DB_DATA_A);
    CDB_RE_NODE drv_re(&drv), wire, sink_re(&sink);
    drv_re.set_end_of_path(true);
    CDB_RE_ITERM* wire_in = CDB_RE_NODE::create_input_term(nullptr, &wire, DB_DATA_A);
    wire.set_type_unsafe_input_term(0, wire_in);
    drv_re.get_oterm()->insert_fanout(wire_in);
    CDB_RE_ITERM* sink_in = CDB_RE_NODE::create_input_term(nullptr, &sink_re, DB_DATA_A);
    sink_re.set_type_unsafe_input_term(0, sink_in);
    wire.get_oterm()->insert_fanout(sink_in);
    in->set_equivalent_re_iterm(sink_in);
    sink.set_routing_element(&sink_re);

    CDB_TIMING_MANAGER* tm = sink.get_timing_manager();
    tm->set_delay(sink_in, in, 120);
    tm->set_delay(wire_in, in, 80);
    // Walk the path as the delay back-annotation does.
    int delay = 0;
    CDB_RE_ITERM* t = in->get_equivalent_re_iterm();
    CDB_RE_NODE* n = t->get_source()->get_node();
    delay += tm->get_delay(t, in);
    while (!n->is_end_of_path()) {
        CDB_RE_ITERM* single = n->get_single_iterm();
        delay += tm->get_delay(single, in);
        n = single->get_source()->get_node();
    }
    EXPECT_EQ(delay, 200);
    EXPECT_EQ(n, &drv_re);
    EXPECT_EQ(n->get_atom(), &drv);

    // Element references: kind 1 object, kind 2 global id.
    CDB_RE_OBJECT element;
    element.set_global_id(77);
    wire.set_element_object(&element);
    EXPECT_EQ(wire.get_element_kind(), CDB_RE_NODE::ELEMENT_OBJECT);
    EXPECT_EQ(wire.get_element_object()->get_global_id(), 77);
    sink_re.set_element_gid(5);
    EXPECT_EQ(sink_re.get_element_gid(), 5);
    // Detach and free a routing input term.
    EXPECT_EQ(CDB_RE_NODE::replace_input_term_by_type(&wire, nullptr, DB_DATA_A), wire_in);
    delete wire_in;
    EXPECT_EQ(wire.get_single_iterm(), nullptr);
    EXPECT_TRUE(drv_re.get_oterm()->get_fanouts().empty());
    tm->clear();
}

// The timing manager answers per (routing term, atom input) key: an exact key
// first, then the term's entry recorded for no input, else 0.  Separate
// managers and a cleared table never lend each other an answer, whatever a
// routing term remembers of its last entry.
TEST(CdbEntries, TimingManagerKeysSurviveGrowthClearingAndOtherManagers) {
    CDB_ATOM_DORREL_LCELL_COMB sink(false);
    CDB_ATOM_ITERM* in_a = sink.add_input_term(DB_DATA_A);
    CDB_ATOM_ITERM* in_b = sink.add_input_term(DB_DATA_B);
    CDB_RE_NODE wire;
    CDB_RE_ITERM* shared = CDB_RE_NODE::create_input_term(nullptr, &wire, DB_DATA_A);
    wire.set_type_unsafe_input_term(0, shared);

    CDB_TIMING_MANAGER tm;
    EXPECT_EQ(tm.get_delay(shared, in_a), 0);  // empty table
    tm.set_delay(shared, nullptr, 7);
    tm.set_delay(shared, in_a, 30);
    tm.set_delay(shared, in_b, 40);
    EXPECT_EQ(tm.get_delay(shared, in_a), 30);
    EXPECT_EQ(tm.get_delay(shared, in_b), 40);
    EXPECT_EQ(tm.get_delay(shared, nullptr), 7);
    tm.set_delay(shared, in_a, 35);  // overwritten, not added
    EXPECT_EQ(tm.get_delay(shared, in_a), 35);
    EXPECT_EQ(tm.get_delay(shared, in_b), 40);

    // Another manager records the same term: each keeps its own answers.
    CDB_TIMING_MANAGER other;
    other.set_delay(shared, in_a, 500);
    EXPECT_EQ(other.get_delay(shared, in_a), 500);
    EXPECT_EQ(other.get_delay(shared, in_b), 0);
    EXPECT_EQ(tm.get_delay(shared, in_a), 35);
    EXPECT_EQ(tm.get_delay(shared, nullptr), 7);

    // Many terms (the table grows several times), each read back; then a
    // cleared manager knows none of them, and a fresh entry after the clear
    // is found again.
    std::vector<CDB_RE_NODE*> wires;
    std::vector<CDB_RE_ITERM*> terms;
    for (int i = 0; i < 5000; ++i) {
        wires.push_back(new CDB_RE_NODE(nullptr));
        terms.push_back(CDB_RE_NODE::create_input_term(nullptr, wires.back(), DB_DATA_A));
        wires.back()->set_type_unsafe_input_term(0, terms.back());
        tm.set_delay(terms.back(), i % 2 ? in_a : nullptr, i);
    }
    int wrong = 0;
    for (int i = 0; i < 5000; ++i) {
        if (tm.get_delay(terms[static_cast<size_t>(i)], in_a) != i) ++wrong;
        if (tm.get_delay(terms[static_cast<size_t>(i)], in_b) != (i % 2 ? 0 : i)) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(tm.get_delay(shared, in_a), 35);
    tm.clear();
    EXPECT_EQ(tm.get_delay(shared, in_a), 0);
    EXPECT_EQ(tm.get_delay(terms[4999], in_a), 0);
    tm.set_delay(terms[10], in_b, 9);
    EXPECT_EQ(tm.get_delay(terms[10], in_b), 9);
    EXPECT_EQ(tm.get_delay(terms[11], in_a), 0);
    EXPECT_EQ(other.get_delay(shared, in_a), 500);
    for (CDB_RE_NODE* w : wires) delete w;
}

}  // namespace
