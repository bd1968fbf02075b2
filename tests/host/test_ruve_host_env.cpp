// The stand-in fitter's environment: atom bookkeeping in the netlist
// database, settable policies, recorders and the engine summary.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_timing.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_env.h"
#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"
#include "suite/dev/dev.h"
#include "suite/hdb/hdb.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/test_support.h"

namespace {

using ruve_test::connect;
using ruve_test::make_comb;
using ruve_test::make_ff;

// The shared circuit is a chain in family 27: src drives input A of cell, and cell drives input A
// of sink. Googletest builds a new fixture for each test, so edits to the netlist, policies and
// recorders of one test do not reach the next. No test deletes env or the three atoms; they are
// borrowed pointers.
class RuveHostEnv : public ::testing::Test {
protected:
    // The atoms are made and connected before create_env, because the environment looks at the
    // atom names already present when it chooses a root for the engine's names. Here all three lie
    // below "top".
    void SetUp() override {
        netlist = compile.get_netlist();
        src = make_comb(netlist, 27, "top|src");
        cell = make_comb(netlist, 27, "top|cell");
        sink = make_comb(netlist, 27, "top|sink");
        connect(src, DB_COMB_OUT, cell, DB_DATA_A);
        connect(cell, DB_COMB_OUT, sink, DB_DATA_A);
        // An input tied to ground, an inverted input, a mask and an atom bit give cell something
        // of each kind that a copy could lose; the duplicate test looks for all four.
        CDB_ATOM_ITERM* tied = cell->add_input_term(DB_DATA_B);
        tied->set_gnd();
        cell->get_input_term_by_type(DB_DATA_A)->set_invert();
        // Six inputs need 2^6 = 64 mask bits, which is why there are 16 hex digits. Each digit 6
        // is 0110, so the output is 1 where exactly one of the two lowest index bits is set and
        // the other four inputs have no effect.
        cell->set_lutmask(CDB_LUTMASK(6, 0x6666666666666666ULL), false);
        cell->set_bit(CDB_ATOM_BIT_VIRTUAL_IO);
        env = compile.create_env();
    }

    RUVE_HOST_COMPILE compile{27, nullptr};
    CDB_ATOM_NETLIST* netlist = nullptr;
    CDB_ATOM_NODE* src = nullptr;
    CDB_ATOM_NODE* cell = nullptr;
    CDB_ATOM_NODE* sink = nullptr;
    RUVE_HOST_ENV* env = nullptr;
};

// Follows a copy through its three states: made but not listed, listed, and removed. The fanout of
// src shows the connections at each stage: 1 at first, 2 as soon as the copy exists, 1 after
// removal, and again 1 after the stray copy has come and gone.
TEST_F(RuveHostEnv, DuplicateAddAndRemoveReallyEditTheNetlist) {
    MSG_CAPTURE capture;
    // The fixture's atoms are counted before any copy, so the later sizes are compared with this
    // number and not with a fixed one.
    const size_t atoms = netlist->size();
    CDB_ATOM_NODE* copy = env->duplicate_atom(cell, DB_COMB_OUT, 0, 0, 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->get_class_name(), cell->get_class_name());
    EXPECT_EQ(copy->get_lutmask_value(), cell->get_lutmask_value());
    EXPECT_EQ(copy->get_bits(), cell->get_bits());
    // The id is assigned by duplicate_atom itself, before the copy enters the netlist, so callers
    // can use it at once. The highest id the environment reports must already cover it.
    EXPECT_NE(copy->get_id(), cell->get_id());
    EXPECT_EQ(copy->get_netlist(), nullptr);  // not yet in the node list
    EXPECT_EQ(netlist->size(), atoms);
    EXPECT_GE(env->get_max_atom_id(), copy->get_id());

    CDB_ATOM_ITERM* a = copy->get_input_term_by_type(DB_DATA_A);
    // A fatal assertion, since the lines below dereference the term; the same holds for the other
    // ASSERT_NE checks on pointers in these tests.
    ASSERT_NE(a, nullptr);
    // The copy's input hangs on the same output term as the original's, and the inversion travels
    // with it. Losing the inversion would change the logic while leaving the connections correct.
    EXPECT_EQ(a->get_source(), src->get_output_term_by_type(DB_COMB_OUT));
    EXPECT_TRUE(a->is_inverted());
    CDB_ATOM_ITERM* b = copy->get_input_term_by_type(DB_DATA_B);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->is_gnd());
    CDB_ATOM_OTERM* out = copy->get_output_term_by_type(DB_COMB_OUT);
    ASSERT_NE(out, nullptr);
    // The copy takes over none of the original's sinks: sink is still driven by cell, and moving
    // fanout is left to the caller.
    EXPECT_FALSE(out->has_fanout());
    ASSERT_NE(out->get_instance_name(), nullptr);
    // Compares the name objects, not their text: the copy's output needs a name of its own.
    EXPECT_NE(out->get_instance_name(), cell->get_output_term_by_type(DB_COMB_OUT)->get_instance_name());
    // Both cell and the unlisted copy count here, so duplicate_atom has already edited the
    // netlist's connections although the netlist size has not changed.
    EXPECT_EQ(src->get_output_term_by_type(DB_COMB_OUT)->get_number_of_fanout(), 2);

    env->add_atom(copy, false);
    EXPECT_EQ(netlist->size(), atoms + 1);
    EXPECT_EQ(env->get_atom_from_int_id(copy->get_id()), copy);
    EXPECT_TRUE(netlist->verify().empty());

    // The id is read before remove_atom, because the copy may not be touched after that call.
    const int copy_id = copy->get_id();
    env->remove_atom(copy);
    EXPECT_EQ(netlist->size(), atoms);
    EXPECT_EQ(env->get_atom_from_int_id(copy_id), nullptr);
    EXPECT_EQ(src->get_output_term_by_type(DB_COMB_OUT)->get_number_of_fanout(), 1);
    EXPECT_TRUE(netlist->verify().empty());
    // The counters are read before the stray copy below is made and removed, so they stand for one
    // full add and remove pair.
    EXPECT_EQ(env->m_atoms_added, 1);
    EXPECT_EQ(env->m_atoms_removed, 1);

    // A copy never inserted is freed by the same path.
    CDB_ATOM_NODE* stray = env->duplicate_atom(cell, DB_COMB_OUT, 0, 0, 1);
    // Even without add_atom, the stray is connected to src, so removal must undo that connection;
    // a leftover would show as a fanout of 2.
    env->remove_atom(stray);
    EXPECT_EQ(src->get_output_term_by_type(DB_COMB_OUT)->get_number_of_fanout(), 1);
    EXPECT_TRUE(netlist->verify().empty());
    EXPECT_TRUE(capture.internal_errors().empty());
}

// A refusal must come before any side effect: no id is used up, nothing is connected to src and no
// error is reported. The engine can then treat null as an ordinary answer.
TEST_F(RuveHostEnv, RefusedDuplicateAnswersNullAndChangesNothing) {
    MSG_CAPTURE capture;
    const size_t atoms = netlist->size();
    const int max_id = env->get_max_atom_id();
    // Refusals are keyed by the id of the atom to be copied, so other atoms can still be
    // duplicated.
    env->m_refused_duplicates.insert(cell->get_id());
    EXPECT_EQ(env->duplicate_atom(cell, DB_COMB_OUT, 0, 0, 1), nullptr);
    EXPECT_EQ(netlist->size(), atoms);
    EXPECT_EQ(env->get_max_atom_id(), max_id);
    EXPECT_EQ(src->get_output_term_by_type(DB_COMB_OUT)->get_number_of_fanout(), 1);
    EXPECT_TRUE(capture.internal_errors().empty());

    // With the set emptied the same call succeeds, which shows that the entry alone caused the
    // refusal. The copy is then removed without ever having been added.
    env->m_refused_duplicates.clear();
    CDB_ATOM_NODE* copy = env->duplicate_atom(cell, DB_COMB_OUT, 0, 0, 1);
    ASSERT_NE(copy, nullptr);
    env->remove_atom(copy);
}

// A kesmin cell's copy of its LUT output: in qfbk mode the LUT reads the
// cell's register, so the copy holds a register of its own (an output
// without fanout, the copy's register output); otherwise it has none.
TEST(RuveHostEnvKsm, CopyOfAQfbkCellKeepsItsRegister) {
    // Both runs build the same cell, including the synchronous load ports and the register output.
    // The qfbk bit is the one difference, so a difference between the copies comes from it.
    for (bool qfbk : {true, false}) {
        SCOPED_TRACE(qfbk);
        MSG_CAPTURE capture;
        RUVE_HOST_COMPILE compile{51, nullptr};
        CDB_ATOM_NETLIST* netlist = compile.get_netlist();
        CDB_ATOM_NODE* src = make_comb(netlist, 51, "top|src");
        CDB_ATOM_NODE* cell = make_comb(netlist, 51, "top|cell");
        CDB_ATOM_NODE* sink = make_comb(netlist, 51, "top|sink");
        connect(src, DB_COMB_OUT, cell, DB_DATA_A);
        connect(src, DB_COMB_OUT, cell, DB_SYNCH_DATA);
        cell->add_input_term(DB_SYNCH_LOAD)->set_vcc();
        connect(cell, DB_COMB_OUT, sink, DB_DATA_A);
        CDB_ATOM_OTERM* regout = cell->add_output_term(DB_REG_OUT, 0, cell->get_instance_name());
        // Adding the output term does not by itself make it the cell's register output; the link
        // is set separately, and the copy is checked for both. The cast relies on make_comb giving
        // a CDB_ATOM_KSM_LCELL for family 51.
        static_cast<CDB_ATOM_KSM_LCELL*>(cell)->set_register_output(regout);
        if (qfbk) cell->set_bit(CDB_ATOM_BIT_QFBK);
        RUVE_HOST_ENV* env = compile.create_env();

        // The copy is asked for the LUT output in both runs, so a register on it is there to serve
        // the LUT and not because the caller requested it.
        CDB_ATOM_NODE* copy = env->duplicate_atom(cell, DB_COMB_OUT, 0, 0, 1);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->test_bit(CDB_ATOM_BIT_QFBK), qfbk);
        CDB_ATOM_OTERM* copy_regout = copy->get_output_term_by_type(DB_REG_OUT);
        // Comparing the two truth values checks both directions: a missing register fails with
        // qfbk set, and a superfluous one fails without it.
        EXPECT_EQ(copy_regout != nullptr, qfbk);
        if (copy_regout) {
            // The copy's register output exists for the internal feedback, so it starts without
            // sinks, and it must not share the original's name.
            EXPECT_FALSE(copy_regout->has_fanout());
            EXPECT_EQ(static_cast<CDB_ATOM_KSM_LCELL*>(copy)->get_register_output(), copy_regout);
            ASSERT_NE(copy_regout->get_instance_name(), nullptr);
            EXPECT_NE(copy_regout->get_instance_name(), regout->get_instance_name());
        }
        env->add_atom(copy, false);
        EXPECT_TRUE(netlist->verify().empty());
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

// A copy reads each LUT input where its original reads it, whichever way
// the original's "C reads the carry-in" was last written: with the mask and
// its flag, or (as the engine's writers of C do) by the atom bit alone.
// Kesmin holds it as bit 28, 4-input cells as bit 29 (C reads DB_DATA_C).
TEST(RuveHostEnvCopies, CopyReadsEveryLutInputAsItsOriginal) {
    // Each row writes the mask with its flag first and the atom bit second, so the bit has the
    // last word. The rows cover both agreement and conflict, such as flag false followed by the
    // bit set in family 51.
    struct ROW {
        int family;
        bool mask_flag;
        CDB_ATOM_BITS_ENUM bit;
        bool set;  // the bit set (else cleared) after the mask
    } rows[] = {
        {51, false, CDB_ATOM_BIT_DATAC_IS_CIN, true},  {51, true, CDB_ATOM_BIT_DATAC_IS_CIN, false},
        {51, true, CDB_ATOM_BIT_DATAC_IS_CIN, true},   {51, false, CDB_ATOM_BIT_DATAC_IS_CIN, false},
        {12, true, CDB_ATOM_BIT_DATAC_IS_DATA, true},  {12, false, CDB_ATOM_BIT_DATAC_IS_DATA, false},
        {13, false, CDB_ATOM_BIT_DATAC_IS_DATA, true}, {39, true, CDB_ATOM_BIT_DATAC_IS_DATA, false},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(std::to_string(row.family) + " flag " + std::to_string(row.mask_flag) + " bit " +
                     std::to_string(row.bit) + (row.set ? " set" : " cleared"));
        MSG_CAPTURE capture;
        RUVE_HOST_COMPILE compile{row.family, nullptr};
        CDB_ATOM_NETLIST* netlist = compile.get_netlist();
        CDB_ATOM_NODE* src = make_comb(netlist, row.family, "top|src");
        CDB_ATOM_NODE* cell = make_comb(netlist, row.family, "top|cell");
        CDB_ATOM_NODE* sink = make_comb(netlist, row.family, "top|sink");
        connect(src, DB_COMB_OUT, cell, DB_DATA_A);
        // Input C gets a real source, so that a copy reading C from another port than its original
        // shows up as a different source and not just as a different bit.
        connect(src, DB_COMB_OUT, cell, DB_DATA_C);
        connect(cell, DB_COMB_OUT, sink, DB_DATA_A);
        // The byte e8 is 11101000: bits 3, 5, 6 and 7 are set, the indices with at least two of
        // the three lowest bits on. The mask therefore depends on the third input, the one whose
        // source the rows vary.
        cell->set_lutmask(CDB_LUTMASK(4, 0xe8e8), row.mask_flag);
        if (row.set)
            cell->set_bit(row.bit);
        else
            cell->clear_bit(row.bit);
        RUVE_HOST_ENV* env = compile.create_env();

        CDB_ATOM_NODE* copy = env->duplicate_atom(cell, DB_COMB_OUT, 0, 0, 1);
        ASSERT_NE(copy, nullptr);
        // The bits, the mask value and the mask flag are compared one by one, because a copy made
        // by writing the mask with its flag again could overwrite what the atom bit said last.
        EXPECT_EQ(copy->get_bits(), cell->get_bits());
        EXPECT_EQ(copy->get_lutmask_value(), cell->get_lutmask_value());
        EXPECT_EQ(copy->get_lutmask_flag(), cell->get_lutmask_flag());
        // Checks all four LUT inputs by position, first for the port each one reads and then for
        // the signal found on that port.
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(copy->get_lut_input_port(k), cell->get_lut_input_port(k)) << "input " << k;
            const DB_INPUT_PORT_TYPE port = cell->get_lut_input_port(k);
            // DB_MAX_INPUT_PORT_TYPE stands for an input that reads no port, so no term is looked
            // up for it. A port without a term gives null as well, and both cases then compare as
            // "no source" on either side.
            const CDB_ATOM_ITERM* from = port == DB_MAX_INPUT_PORT_TYPE ? nullptr : cell->get_input_term_by_type(port);
            const CDB_ATOM_ITERM* to = port == DB_MAX_INPUT_PORT_TYPE ? nullptr : copy->get_input_term_by_type(port);
            EXPECT_EQ(to ? to->get_source() : nullptr, from ? from->get_source() : nullptr) << "input " << k;
        }
        env->add_atom(copy, false);
        EXPECT_TRUE(netlist->verify().empty());
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

// An id that no atom has is answered with an empty name and a null atom, not with an error, so
// callers may probe ids freely.
TEST_F(RuveHostEnv, NamesAndIds) {
    EXPECT_EQ(env->get_atom_name(cell->get_id()), "top|cell");
    EXPECT_EQ(env->get_atom_name(-5), "");
    EXPECT_EQ(env->get_atom_from_int_id(-5), nullptr);
    // A lower bound rather than an exact value: the highest id must cover sink, but the test does
    // not demand that it be sink's.
    EXPECT_GE(env->get_max_atom_id(), sink->get_id());
}

// The root the engine creates its names under: the top level all atom names
// lie below, else a top-level name after the project; a root given before
// stays.
struct NAME_ROOT_CASE {
    // These atoms are made before the environment is built; an empty list stands for an empty
    // netlist.
    std::vector<const char*> atom_names;
    const char* given_root;  // set before the environment is built, or null
    const char* expected_root;
};

// "rta" is chosen because both names lie below it. "rtb" and "rtc" disagree, "rtd" is itself an
// atom's name, "rte" has nothing above it, and the empty netlist offers no name, so these four
// fall back to "physopt". In the last case the given "rtg" wins over the "rtf" the atoms suggest.
TEST(RuveHostNameRoot, TheEnvironmentGivesEngineNamesARoot) {
    const NAME_ROOT_CASE cases[] = {
        {{"rta|x", "rta|y|z"}, nullptr, "rta"},
        {{"rtb|x", "rtc|y"}, nullptr, "physopt"},
        {{"rtd|x", "rtd"}, nullptr, "physopt"},
        {{"rte"}, nullptr, "physopt"},
        {{}, nullptr, "physopt"},
        {{"rtf|x"}, "rtg", "rtg"},
    };
    for (const NAME_ROOT_CASE& c : cases) {
        SCOPED_TRACE(c.expected_root);
        MSG_CAPTURE capture;
        RUVE_HOST_COMPILE compile(27, nullptr);
        // The atoms and any given root must be in place before create_env, which makes the choice;
        // a root set later would not test that an existing one is kept.
        for (const char* name : c.atom_names) make_comb(compile.get_netlist(), 27, name);
        HDB_CMP_ACTION_PT_INSTANCE* instance = compile.get_action_point_instance();
        if (c.given_root) instance->set_m_rooted_at(hdb_get_current_name_mgr()->get_or_create_name(c.given_root));
        RUVE_API* api = ruve_test::api_of(compile.create_env());
        ASSERT_NE(api, nullptr);
        ASSERT_NE(instance->get_m_rooted_at(), nullptr);
        EXPECT_EQ(instance->get_m_rooted_at()->get_hpath_to_root(), c.expected_root);
        // The engine can name new cells.
        HDB_INSTANCE_NAME* made = api->get_fsyn_net_util()->create_instance_name(std::string(c.expected_root) + "|new");
        // Creating a name needs the root, so this proves the root usable and not merely set. The
        // path must come back exactly as asked, without a number added.
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->get_hpath_to_root(), std::string(c.expected_root) + "|new");
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

// The policies start permissive, and each entry covers one object and one operation number. The
// two kinds of query answer in opposite senses: "allowed" turns false when protected, while
// "cannot modify" turns true when forbidden.
TEST_F(RuveHostEnv, DontTouchPolicies) {
    int reason[2] = {0, 0};
    EXPECT_TRUE(env->is_atom_change_allowed(cell->get_id(), 7, 0, reason, 0, 0));
    // The last two values are the reason codes that a later refusal writes into the caller's
    // two-element array, in the same order.
    env->protect_atom(cell->get_id(), 7, 11, 22);
    EXPECT_FALSE(env->is_atom_change_allowed(cell->get_id(), 7, 0, reason, 0, 0));
    EXPECT_EQ(reason[0], 11);
    EXPECT_EQ(reason[1], 22);
    // The reason array is optional: a null pointer still gets the refusal and nothing is written.
    EXPECT_FALSE(env->is_atom_change_allowed(cell->get_id(), 7, 0, nullptr, 0, 0));
    EXPECT_TRUE(env->is_atom_change_allowed(cell->get_id(), 5, 0, reason, 0, 0));  // other op

    EXPECT_FALSE(env->cannot_modify_atom(cell->get_id(), 5));
    env->forbid_atom_modification(cell->get_id(), 5);
    EXPECT_TRUE(env->cannot_modify_atom(cell->get_id(), 5));

    CDB_ATOM_OTERM* out = cell->get_output_term_by_type(DB_COMB_OUT);
    EXPECT_TRUE(env->is_oterm_change_allowed(out, 13, 0, 0, 0, 0));
    env->protect_oterm(out, 13);
    EXPECT_FALSE(env->is_oterm_change_allowed(out, 13, 0, 0, 0, 0));
    // Operation 7 was protected on the atom above, yet it is still allowed on the atom's output:
    // protection of an atom does not extend to its output terms.
    EXPECT_TRUE(env->is_oterm_change_allowed(out, 7, 0, 0, 0, 0));

    EXPECT_FALSE(env->lcell_is_back_annotated(cell));
    // Back-annotation and preservation are set by atom id but asked by node, and both are false
    // for an atom never mentioned.
    env->set_back_annotated(cell->get_id(), true);
    EXPECT_TRUE(env->lcell_is_back_annotated(cell));
    EXPECT_FALSE(env->is_node_preserved(sink));
    env->set_preserved(sink->get_id(), true);
    EXPECT_TRUE(env->is_node_preserved(sink));
}

// A location constraint belongs to an atom, and so does membership of a region; copying the
// constraints of an atom carries both to the target.
TEST_F(RuveHostEnv, ConstraintsAndRegionsFollowCopies) {
    int box[4];
    EXPECT_FALSE(env->get_lcell_loc_constraint(cell, &box[0], &box[1], &box[2], &box[3]));
    // A query that finds no constraint still writes the outputs. They become -1, so box holds
    // defined values even when the result is false.
    EXPECT_EQ(box[0], -1);
    EXPECT_EQ(box[3], -1);
    // The box uses the same order as the query's outputs, both x limits before both y limits. The
    // values all differ, so a swapped pair would be noticed: read as xmin, ymin, xmax, ymax it
    // would give 1, 2, 4, 6.
    env->set_location_constraint(cell->get_id(), RUVE_HOST_BOX{1, 4, 2, 6});
    EXPECT_TRUE(env->get_lcell_loc_constraint(cell, &box[0], &box[1], &box[2], &box[3]));
    EXPECT_EQ(box[0], 1);  // xmin, xmax, ymin, ymax
    EXPECT_EQ(box[1], 4);
    EXPECT_EQ(box[2], 2);
    EXPECT_EQ(box[3], 6);
    const int region = env->add_new_floating_autosized_cz_region("r");
    // Each call makes a new region with its own id, and -1 is the answer for an atom in no region.
    EXPECT_NE(env->add_new_floating_autosized_cz_region("s"), region);
    EXPECT_TRUE(env->add_node_to_corralite_region(cell, region));
    EXPECT_EQ(env->get_node_corralite_region(cell), region);
    EXPECT_EQ(env->get_node_corralite_region(sink), -1);

    // Before this call sink had neither a box nor a region, so both answers below can only have
    // come from cell.
    env->copy_atom_location_constraints(cell, sink, 0, 0);
    EXPECT_TRUE(env->get_lcell_loc_constraint(sink, &box[0], &box[1], &box[2], &box[3]));
    EXPECT_EQ(box[1], 4);
    EXPECT_EQ(env->get_node_corralite_region(sink), region);
    env->clear_atom_constraints(sink);
    EXPECT_FALSE(env->get_lcell_loc_constraint(sink, &box[0], &box[1], &box[2], &box[3]));
    env->set_region_size(region, 12);
    EXPECT_EQ(env->get_region_size(region), 12);
    std::vector<CDB_ATOM_NODE*> merged = {sink};
    // Merging is accepted for an atom with constraints and a list holding one whose constraint has
    // just been cleared.
    EXPECT_TRUE(env->merge_region_constraints(cell, merged));
}

// Removing an atom forgets its constraint, region, back-annotation and
// preservation (an atom given its id later has none), whether or not other
// atoms keep records of their own.
TEST_F(RuveHostEnv, RemovedAtomLeavesNoRecordsBehind) {
    const int region = env->add_new_floating_autosized_cz_region("r");
    // Takes an id and not an atom, since the records are kept by id; that is why they could pass
    // to a later atom with the same id.
    auto give_records = [&](int id) {
        env->set_location_constraint(id, RUVE_HOST_BOX{1, 4, 2, 6});
        env->set_region_of(id, region);
        env->set_back_annotated(id, true);
        env->set_preserved(id, true);
    };
    // Reads all four records and expects them to agree, so the one returned value speaks for the
    // whole set. If removal forgot the box but kept the region, an expectation in here would fail.
    auto has_records = [&](CDB_ATOM_NODE* atom) {
        int box[4];
        const bool constrained = env->get_lcell_loc_constraint(atom, &box[0], &box[1], &box[2], &box[3]);
        const bool in_region = env->get_node_corralite_region(atom) == region;
        const bool annotated = env->lcell_is_back_annotated(atom);
        const bool preserved = env->is_node_preserved(atom);
        EXPECT_EQ(constrained, in_region);
        EXPECT_EQ(constrained, annotated);
        EXPECT_EQ(constrained, preserved);
        return constrained;
    };
    struct CASE {
        bool removed_has_records;
        bool other_has_records;
    };
    // All four combinations matter: with other_has_records false the records can become empty on
    // removal, and with it true they must lose one atom's entry and keep the other's.
    for (const CASE& c : {CASE{true, true}, CASE{true, false}, CASE{false, true}, CASE{false, false}}) {
        SCOPED_TRACE(std::to_string(c.removed_has_records) + std::to_string(c.other_has_records));
        // Both atoms are copies of cell, which has no records in this test, so whatever they have
        // comes from give_records.
        CDB_ATOM_NODE* copy = env->duplicate_atom(cell, DB_COMB_OUT, 0, 0, 1);
        ASSERT_NE(copy, nullptr);
        env->add_atom(copy, false);
        CDB_ATOM_NODE* other = env->duplicate_atom(cell, DB_COMB_OUT, 0, 0, 1);
        ASSERT_NE(other, nullptr);
        env->add_atom(other, false);
        const int id = copy->get_id();
        if (c.removed_has_records) give_records(id);
        if (c.other_has_records) give_records(other->get_id());
        EXPECT_EQ(has_records(copy), c.removed_has_records);
        env->remove_atom(copy);

        // Builds an unrelated atom and gives it the id just freed. Records left under that id
        // would now appear to belong to this atom, which never received any.
        CDB_ATOM_NODE* again = CDB_ATOM_NODE::create_node(27, CDB_ATOM_BASIC_COMB);
        ASSERT_TRUE(again->assign_id(id));
        env->add_atom(again, false);
        ASSERT_EQ(env->get_atom_from_int_id(id), again);
        EXPECT_FALSE(has_records(again));
        // The other atom's answer must be the same as before the removal, so forgetting is limited
        // to the removed id.
        EXPECT_EQ(has_records(other), c.other_has_records);
        // Both atoms go before the next round, which then starts from the fixture's three atoms
        // again.
        env->remove_atom(again);
        env->remove_atom(other);
    }
    EXPECT_TRUE(netlist->verify().empty());
}

// Copies of a top-level cell are named below the engine's root, numbered
// past every name already taken there (also one the copies did not make).
TEST(RuveHostDuplicateNames, CopiesOfATopLevelCellTakeTheNextFreeNumber) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(27, nullptr);
    CDB_ATOM_NETLIST* netlist = compile.get_netlist();
    CDB_ATOM_NODE* lone = make_comb(netlist, 27, "lone");
    RUVE_HOST_ENV* env = compile.create_env();
    // Read after create_env, because the environment is what sets the root. For a netlist with
    // just "lone" that root is "physopt", so the prefix is "physopt|lone_HOST_DUP".
    HDB_INSTANCE_NAME* root = compile.get_action_point_instance()->get_m_rooted_at();
    ASSERT_NE(root, nullptr);
    const std::string prefix = root->get_hpath_to_root() + "|lone_HOST_DUP";
    HDB_NAME_MGR* mgr = root->get_name_mgr();
    // Taken before the copies: "~1", and "~3" only as a level above another name.
    ASSERT_NE(mgr->get_or_create_name(prefix + "~1"), nullptr);
    ASSERT_NE(mgr->get_or_create_name(prefix + "~3|below"), nullptr);
    // The first copy takes the bare name. The second skips the taken "~1" and gets "~2"; the third
    // skips "~3", which is in use as a level, and gets "~4"; the fourth follows with "~5".
    const char* const expected[] = {"", "~2", "~4", "~5"};
    std::vector<CDB_ATOM_NODE*> copies;
    for (const char* suffix : expected) {
        CDB_ATOM_NODE* copy = env->duplicate_atom(lone, DB_COMB_OUT, 0, 0, 1);
        ASSERT_NE(copy, nullptr);
        CDB_ATOM_OTERM* out = copy->get_output_term_by_type(DB_COMB_OUT);
        ASSERT_NE(out, nullptr);
        ASSERT_NE(out->get_instance_name(), nullptr);
        EXPECT_EQ(out->get_instance_name()->get_hpath_to_root(), prefix + suffix);
        // The parent must be the root object itself, so the copy is a direct child and not a
        // deeper name with a similar path.
        EXPECT_EQ(out->get_instance_name()->get_parent(), root);
        copies.push_back(copy);
    }
    // The copies are kept until all names have been checked, then released; none was added to the
    // netlist, and remove_atom accepts that.
    for (CDB_ATOM_NODE* copy : copies) env->remove_atom(copy);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// The environment answers from the current device until a test sets an entry of its own, which
// then wins for that one key.
TEST_F(RuveHostEnv, DeviceAnswers) {
    EXPECT_EQ(env->get_chip_width(), 10);
    EXPECT_EQ(env->get_location_element(0, 0, 0), 503);
    // The chip is 10 wide, so the columns run from 0 to 9 and column 10 is the first one outside;
    // it answers -1.
    EXPECT_EQ(env->get_location_element(10, 0, 0), -1);
    env->m_location_elements[std::make_tuple(2, 3, 0)] = 593;
    EXPECT_EQ(env->get_location_element(2, 3, 0), 593);
    // Unset kinds answer the grid's capacity; a set count (or -1) wins.
    EXPECT_EQ(env->get_number_of_elements_on_device(320),
              10 * env->get_chip_height() * DMGR_UTILITY::get_current_device()->get_les_per_lab());
    // A stored -1 must be returned as it is. Taking it for "not set" would fall back to the grid's
    // capacity.
    env->m_element_counts[320] = -1;
    EXPECT_EQ(env->get_number_of_elements_on_device(320), -1);
    env->m_element_counts[320] = 4000;
    EXPECT_EQ(env->get_number_of_elements_on_device(320), 4000);
    EXPECT_EQ(env->get_part().m_part, DMGR_UTILITY::get_current_device()->get_part());
    int start = 0, end = 0;
    env->get_fsyn_progress_range(&start, &end);
    EXPECT_EQ(start, 10);
    EXPECT_EQ(end, 60);

    // The placer's estimate grows with distance and agrees with the part
    // model (no delay model of an earlier test in force: the family's).
    tdc_get_accessories()->reset();
    const float near = env->get_placer_approximate_delay(0, 0, 1, 0, 0);
    const float far = env->get_placer_approximate_delay(0, 0, 5, 4, 0);
    EXPECT_GT(far, near);
    // 999999995904 is the float nearest to 10^12, so this scales the estimate up by 10^12 and
    // truncates it to compare with the integer from the part model.
    EXPECT_EQ(static_cast<int>(far * 999999995904.0f), PLDM::get_delay(27, 0, 0, 5, 4, 0));
    // The last argument is the drive strength: over the same distance, 3 gives a shorter delay
    // than 0.
    EXPECT_LT(env->get_placer_approximate_delay(0, 0, 5, 4, 3), far);  // drive strength counts on dorrel

    CDB_ATOM_OTERM* out = cell->get_output_term_by_type(DB_COMB_OUT);
    EXPECT_EQ(env->get_oterm_drive_strength(out), 0);
    env->set_drive_strength(out, 2);
    EXPECT_EQ(env->get_oterm_drive_strength(out), 2);
    EXPECT_TRUE(env->are_rams_compatible(1, 2));
    // The pair is stored as (2, 1) and asked as (1, 2), so the order of the two ids must not
    // matter.
    env->m_incompatible_rams.insert({2, 1});
    EXPECT_FALSE(env->are_rams_compatible(1, 2));
    EXPECT_EQ(env->get_ram_block_capacity(256, 1), 1);
}

// Covers the host's fixed default answers, the values a test can set, and the recorders that keep
// what the engine reported for later checks.
TEST_F(RuveHostEnv, RecordersAndHostAnswers) {
    EXPECT_EQ(env->get_seed(), 1);
    env->m_seed = 17;
    EXPECT_EQ(env->get_seed(), 17);
    EXPECT_FALSE(env->is_zeko_enabled());
    EXPECT_TRUE(env->is_tdc_on());
    EXPECT_FALSE(env->is_fast_fit_on());
    EXPECT_FALSE(env->is_reusing_post_fit_netlist());
    EXPECT_FALSE(env->is_timing_netlist_valid());
    EXPECT_FALSE(env->is_fsyn_tune_enabled());

    env->report_progress(10);
    env->report_progress(60);
    EXPECT_EQ(env->m_progress, (std::vector<int>{10, 60}));

    // The first row has no second atom, which is recorded as id -1; the second row stores the id
    // of src. Rows keep the order of the calls.
    env->add_to_rdb_table(cell, nullptr, RUVE_RDB_TABLE_ACTION_NEW, DB_MAX_OUTPUT_PORT_TYPE);
    env->add_to_rdb_table(cell, src, RUVE_RDB_TABLE_ACTION_DUPLICATE, DB_COMB_OUT);
    ASSERT_EQ(env->m_rdb_rows.size(), 2u);
    EXPECT_EQ(env->m_rdb_rows[1].other_atom_id, src->get_id());
    EXPECT_EQ(env->m_rdb_rows[1].action, RUVE_RDB_TABLE_ACTION_DUPLICATE);
    EXPECT_EQ(env->m_rdb_rows[0].other_atom_id, -1);
    env->flush_fsyn_rdb_table();
    env->clear_fsyn_rdb_table();
    EXPECT_TRUE(env->m_rdb_rows.empty());

    // These hooks are checked through the log of their names alone, so each is called once, in an
    // order the log must repeat.
    env->save_early_fsyn_netlist_step1();
    env->save_early_fsyn_netlist_step2();
    env->save_early_fsyn_netlist_step3();
    env->host_reserved_27();
    env->sync_after_fsyn();
    env->init_host_library();
    env->update_partition_boundary_info();
    const std::vector<std::string> expected = {"flush_fsyn_rdb_table", "clear_fsyn_rdb_table",
                                               "save_early_fsyn_netlist_step1", "save_early_fsyn_netlist_step2",
                                               "save_early_fsyn_netlist_step3", "host_reserved_27",
                                               "sync_after_fsyn", "init_host_library",
                                               "update_partition_boundary_info"};
    // The whole log is compared, so it also shows that earlier calls such as report_progress and
    // add_to_rdb_table leave no entry there; they have their own recorders.
    EXPECT_EQ(env->m_calls, expected);

    // The host reads the engine's ids and adds none.
    std::vector<int> changed = {cell->get_id(), sink->get_id()};
    // The vector must come back with the same two ids, while the environment keeps a copy of them
    // for the test.
    env->get_taint_change_set(changed);
    EXPECT_EQ(changed.size(), 2u);
    EXPECT_EQ(env->m_taint_ids, changed);

    env->copy_oterm_timing_assignment(sink->get_instance_name(), cell->get_instance_name());
    ASSERT_EQ(env->m_timing_assignment_copies.size(), 1u);
    EXPECT_EQ(env->m_timing_assignment_copies[0].first, "top|sink");
    EXPECT_EQ(env->m_timing_assignment_copies[0].second, "top|cell");

    // The outcome of a placement step is set beforehand and handed back in the result: the status
    // in slot 0 and the two times in slots 3 and 4. The arguments are recorded separately, one
    // entry per call.
    env->m_icp_status = 0;
    env->m_icp_time_1 = 3;
    env->m_icp_time_2 = 4;
    RUVE_ICP_STEP_RESULT result = env->run_incremental_placement_step(true, false, 1.5f, true, false, true, false);
    EXPECT_EQ(result.m_values[0], 0);
    EXPECT_EQ(result.m_values[3], 3);
    EXPECT_EQ(result.m_values[4], 4);
    ASSERT_EQ(env->m_icp_calls.size(), 1u);
    EXPECT_FLOAT_EQ(env->m_icp_calls[0].effort, 1.5f);
    EXPECT_TRUE(env->m_icp_calls[0].reg_pack);
}

// Asking again for the same constant must return the same atom. One prepare call and two requests
// together add a single atom to the netlist.
TEST_F(RuveHostEnv, ConstantDriversAreMadeOnceAndGiveZero) {
    const size_t atoms = netlist->size();
    env->prepare_constant_node();
    CDB_ATOM_NODE* gnd = env->get_constant_node(-1);
    ASSERT_NE(gnd, nullptr);
    EXPECT_EQ(env->get_constant_node(-1), gnd);
    EXPECT_EQ(netlist->size(), atoms + 1);
    EXPECT_NE(gnd->get_output_term_by_type(DB_COMB_OUT), nullptr);
    // A mask of all zeros gives 0 for every input combination, so the atom drives a constant zero
    // without needing inputs.
    EXPECT_EQ(gnd->get_lutmask_value(), 0u);
    // A partition has a driver of its own, separate from the general one and likewise made once.
    CDB_ATOM_NODE* partition_gnd = env->get_partition_constant_node(2);
    EXPECT_NE(partition_gnd, gnd);
    EXPECT_EQ(env->get_partition_constant_node(2), partition_gnd);
    EXPECT_TRUE(netlist->verify().empty());
}

TEST_F(RuveHostEnv, TimingHooksBuildTheUtilityIntoTheTimingLayer) {
    RUVE_API* api = ruve_test::api_of(env);
    ASSERT_NE(api, nullptr);
    RUVE_TIMING* timing = api->get_fsyn_timing();
    // Building the utility also stores it in the timing object passed first, so the environment
    // and the timing layer share one. The six flags after it are recorded in call order, one
    // vector per call.
    env->init_tdc_utility(timing, true, false, false, true, true, true);
    EXPECT_NE(timing->m_tdc_utility, nullptr);
    EXPECT_EQ(timing->m_tdc_utility, env->get_tdc_utility());
    ASSERT_EQ(env->m_tdc_init_flags.size(), 1u);
    EXPECT_EQ(env->m_tdc_init_flags[0], (std::vector<bool>{true, false, false, true, true, true}));
    EXPECT_NE(tdc_get_accessories()->get_tdb_netlist(), nullptr);
    EXPECT_FALSE(env->m_full_rebuild_pending);
    // Tainting everything does not rebuild at once; it marks a full rebuild as pending, and the
    // utility's creation leaves that mark unset.
    env->taint_all();
    EXPECT_TRUE(env->m_full_rebuild_pending);
    env->free_tdc_utility();
    EXPECT_EQ(env->get_tdc_utility(), nullptr);
    // Cleared by hand so that a value found after the next call can only have come from that call.
    timing->m_tdc_utility = nullptr;
    timing->init_tdc_utility();  // the engine's path through the environment
    EXPECT_NE(timing->m_tdc_utility, nullptr);
    // One call was made directly and one came through the timing layer, which proves that the
    // engine's path ends in the same hook.
    EXPECT_EQ(env->count_calls("init_tdc_utility"), 2);
    // The accessories are shared by the whole process, so they are reset to keep this test's
    // timing netlist out of later tests.
    tdc_get_accessories()->reset();
}

TEST(RuveHostStates, StatesOutlivingTheirExpertAreFreedWithTheEnvironment) {
    // Live allocations made by the engine's state bookkeeping.
    auto live_state_records = []() {
        long count = 0;
        for (const auto& entry : mem_live_allocations()) {
            const std::string suffix = "ruve_env.cpp";
            // Tests whether the recorded file path ends in the suffix. The length check comes
            // first because the unsigned subtraction would wrap for a shorter path, and compare
            // would then throw for a position out of range.
            if (entry.first.size() >= suffix.size() &&
                entry.first.compare(entry.first.size() - suffix.size(), suffix.size(), suffix) == 0)
                count += entry.second;
        }
        return count;
    };
    // Taken as a baseline, so records already alive from elsewhere in the test program do not
    // disturb the counts.
    const long before = live_state_records();
    ruve_test::SCOPED_TEMP_CWD cwd;
    ASSERT_TRUE(cwd.ok());
    MSG_CAPTURE capture;
    {
        // The compile lives in an inner scope, so it and the environment are gone before the final
        // count is taken.
        RUVE_HOST_COMPILE compile(6, nullptr);
        make_comb(compile.get_netlist(), 6, "top|state");
        RUVE_HOST_ENV* env = compile.create_env();
        ASSERT_NE(ruve_test::api_of(env), nullptr);
        ASSERT_EQ(env->save_state(), 0);
        ASSERT_EQ(env->save_state(), 1);
        env->clear_state(1);
        // States 0 and 1 were saved and 1 was cleared, which leaves one record above the baseline.
        EXPECT_EQ(live_state_records(), before + 1);
        env->free_fsyn_expert();  // state 0 can no longer be cleared through the engine
    }
    EXPECT_EQ(live_state_records(), before);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// The host remembers the chip-map location of every atom of the netlist and
// of every atom handed over later, and gives an atom that lost its location
// the one remembered for it: not an atom that has a location, nor one never
// remembered.  Remembering again starts afresh.
TEST(RuveHostKeptLocations, AtomsWithoutALocationGetTheRememberedOne) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(6, nullptr);
    CDB_ATOM_NODE* a = make_comb(compile.get_netlist(), 6, "top|kept_a");
    CDB_ATOM_NODE* b = make_comb(compile.get_netlist(), 6, "top|kept_b");
    CDB_ATOM_NODE* c = make_comb(compile.get_netlist(), 6, "top|kept_c");
    RUVE_HOST_ENV* env = compile.create_env();
    RUVE_API* api = ruve_test::api_of(env);
    ASSERT_NE(api, nullptr);
    // The chip map is set up before it is fetched and used; the kept locations are read from this
    // map and written back to it.
    api->init_chip_map(0);
    RUVE_CHIP_MAP* map = api->get_fsyn_chip_map();
    ASSERT_NE(map, nullptr);
    // The test places atoms at coordinates up to 2, so it needs a map of at least 3 by 3.
    ASSERT_GE(map->get_width(), 3);
    ASSERT_GE(map->get_height(), 3);
    auto at = [](int x, int y, int sub) {
        RUVE_LOC l;
        l.x_loc = x;
        l.y_loc = y;
        l.sub_loc = sub;
        return l;
    };
    auto where = [map](const CDB_ATOM_NODE* atom) {
        RUVE_LOC l;
        if (!map->get_node_location(atom->get_id(), &l)) return std::string("none");
        return std::to_string(l.x_loc) + "," + std::to_string(l.y_loc) + "," + std::to_string(l.sub_loc);
    };
    map->reset_chip_map();
    map->set_node_location(a->get_id(), at(1, 1, 0));
    map->set_node_location(b->get_id(), at(2, 1, 3));  // c has none
    env->keep_atom_locations();

    // An atom handed over later is remembered with the place it has then.
    CDB_ATOM_NODE* d = CDB_ATOM_NODE::create_node(6, CDB_ATOM_BASIC_COMB);
    // Gives the new atom its name and output without putting it into a netlist, so that the
    // handover through env is what adds it.
    ruve_test::add_atom(nullptr, d, "top|kept_d", DB_COMB_OUT);
    // The place must be set before add_atom, because that is the moment at which the environment
    // remembers it.
    map->set_node_location(d->get_id(), at(0, 2, 5));
    env->add_atom(d, false);

    map->reset_chip_map();
    map->set_node_location(a->get_id(), at(2, 2, 1));  // keeps the place it has now
    // Four atoms, two restored: b and d lost their places and had them remembered. The atom a
    // already has a new place, and c was never located.
    EXPECT_EQ(env->restore_kept_atom_locations(), 2);
    EXPECT_EQ(where(a), "2,2,1");
    EXPECT_EQ(where(b), "2,1,3");
    EXPECT_EQ(where(c), "none");
    EXPECT_EQ(where(d), "0,2,5");
    // Nothing is left to do: a, b and d are located and c still has no remembered place, so a
    // second call changes nothing.
    EXPECT_EQ(env->restore_kept_atom_locations(), 0);

    // Remembering again forgets what is not located now.
    map->remove_node_location(b->get_id());
    env->keep_atom_locations();
    map->reset_chip_map();
    // After the second keep the remembered places are those of a and d. The one for a is now
    // 2,2,1, which replaces the earlier 1,1,0.
    EXPECT_EQ(env->restore_kept_atom_locations(), 2);
    EXPECT_EQ(where(a), "2,2,1");
    EXPECT_EQ(where(b), "none");
    EXPECT_EQ(where(d), "0,2,5");
    EXPECT_TRUE(capture.internal_errors().empty());
}

// The record of timing-assignment copies reads as the (to, from) paths of
// the calls in call order, also when read between calls; a null name reads
// as "", and clearing empties it.  The analyser follows a copy back to the
// output it was copied from.
TEST_F(RuveHostEnv, TimingAssignmentCopiesReadAsPathsInCallOrder) {
    typedef std::vector<std::pair<std::string, std::string>> COPIES;
    HDB_INSTANCE_NAME* s = src->get_instance_name();
    HDB_INSTANCE_NAME* c = cell->get_instance_name();
    HDB_INSTANCE_NAME* k = sink->get_instance_name();
    // The analyser's chain of copies is shared by the whole process; entries from an earlier test
    // could lead the lookup below to another origin.
    tdc_get_accessories()->reset();
    env->copy_oterm_timing_assignment(k, c);
    // Reads the record between two calls on purpose: entries added afterwards must still appear,
    // in order.
    EXPECT_EQ(env->m_timing_assignment_copies.size(), 1u);
    EXPECT_EQ(env->m_timing_assignment_copies, (COPIES{{"top|sink", "top|cell"}}));
    env->copy_oterm_timing_assignment(c, s);
    env->copy_oterm_timing_assignment(nullptr, s);
    EXPECT_EQ(env->m_timing_assignment_copies.size(), 3u);
    EXPECT_FALSE(env->m_timing_assignment_copies.empty());
    EXPECT_EQ(env->m_timing_assignment_copies[2], std::make_pair(std::string(), std::string("top|src")));
    EXPECT_EQ(env->m_timing_assignment_copies,
              (COPIES{{"top|sink", "top|cell"}, {"top|cell", "top|src"}, {"", "top|src"}}));
    // Follows two steps: sink was copied from cell, and cell from src, so the original is
    // "top|src" and not the direct source "top|cell".
    EXPECT_EQ(tdc_get_accessories()->get_original_timing_assignment_name("top|sink"), "top|src");
    env->m_timing_assignment_copies.clear();
    EXPECT_TRUE(env->m_timing_assignment_copies.empty());
    // A copy made after clearing must become the first entry, with nothing from before coming
    // back.
    env->copy_oterm_timing_assignment(s, k);
    EXPECT_EQ(env->m_timing_assignment_copies, (COPIES{{"top|src", "top|sink"}}));
    tdc_get_accessories()->reset();
}

// Runs the whole life of an engine for two families in a row. The global environment pointer must
// be null after each run, so the second starts with no engine in place.
TEST(RuveHostSummary, BuildsTheEngineAndTearsItDown) {
    for (int family : {12, 27}) {
        CDB_ATOM_NETLIST* netlist = new CDB_ATOM_NETLIST();
        CDB_ATOM_NODE* a = make_comb(netlist, family, "top|sum_a");
        CDB_ATOM_NODE* r = make_ff(netlist, family, "top|sum_r");
        connect(a, DB_COMB_OUT, r, DB_REGIN);
        char* text = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&text, &size);
        ASSERT_NE(out, nullptr);
        MSG_CAPTURE capture;
        EXPECT_EQ(ruve_host_print_engine_summary(family, netlist, out), 0);
        // The stream must be closed before text and size are read, since open_memstream makes them
        // valid on a flush or close. The buffer then belongs to the caller, which copies it into a
        // string and frees it.
        std::fclose(out);
        const std::string summary(text, size);
        std::free(text);
        EXPECT_NE(summary.find("engine family: " + std::to_string(family)), std::string::npos);
        EXPECT_NE(summary.find("atoms: 2"), std::string::npos);
        EXPECT_NE(summary.find("teardown: done"), std::string::npos);
        EXPECT_TRUE(capture.internal_errors().empty()) << family;
        EXPECT_EQ(RUVE_ENV::s_env, nullptr);
    }
    FILE* sink = physopt_test::open_discarding_sink();
    // The failure path: family 7 with no netlist answers 1 rather than 0. Its output goes to a
    // sink that discards it.
    EXPECT_EQ(ruve_host_print_engine_summary(7, nullptr, sink), 1);
    std::fclose(sink);
}

}  // namespace

namespace {

// A RAM atom of `family`, a slice of the memory `memory` ("" for none) of
// width x depth bits.
CDB_ATOM_NODE* make_ram_slice(CDB_ATOM_NETLIST* netlist, int family, const std::string& name, const std::string& memory,
                              int width, int depth) {
    // The dorrel family has no RAM block of its own: a belvick one serves.
    CDB_ATOM_NODE* node = CDB_ATOM_NODE::create_node(family, CDB_ATOM_BASIC_RAM);
    if (!node) node = CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_BLV_EC");
    CDB_ATOM_NODE* ram = ruve_test::add_atom(netlist, node, name, DB_OUTPUT_PORT_TYPE(40));
    // With an empty name the slice gets no logical memory at all, a case the compatibility rules
    // treat on its own.
    if (!memory.empty())
        static_cast<CDB_ATOM_RAM*>(ram)->set_logical_name(hdb_get_current_name_mgr()->get_or_create_name(memory));
    // Width and depth are those of the logical memory, and their product is the number of bits
    // compared with a block's size: 4 by 16 gives 64.
    CUT_RAM_UTIL::set_logical_width(ram, width);
    CUT_RAM_UTIL::set_logical_depth(ram, depth);
    return ram;
}

}  // namespace

// RAM atoms may share a block when they are slices of one logical memory. Two different memories
// may not, even if both would fit; an unnamed slice goes only with itself, and an atom that is no
// RAM goes with anything.
TEST_F(RuveHostEnv, RamCompatibilityByLogicalMemory) {
    MSG_CAPTURE capture;
    std::vector<CDB_ATOM_NODE*> a;
    // Four slices of one memory of 4 x 16 = 64 bits, enough to tell a capacity counted in slices
    // from one counted in memories.
    for (int i = 0; i < 4; ++i) a.push_back(make_ram_slice(netlist, 27, "hm|a" + std::to_string(i), "hm|mem_a", 4, 16));
    CDB_ATOM_NODE* b = make_ram_slice(netlist, 27, "hm|b", "hm|mem_b", 16, 64);   // 1024 bits
    CDB_ATOM_NODE* c = make_ram_slice(netlist, 27, "hm|c", "hm|mem_c", 16, 32);   // 512 bits
    CDB_ATOM_NODE* u1 = make_ram_slice(netlist, 27, "hm|u1", "", 1, 16);
    CDB_ATOM_NODE* u2 = make_ram_slice(netlist, 27, "hm|u2", "", 1, 16);
    CDB_ATOM_NODE* lut = cell;
    struct PAIR {
        CDB_ATOM_NODE* x;
        CDB_ATOM_NODE* y;
        bool compatible;
    } pairs[] = {
        {a[0], a[3], true}, {a[1], a[2], true}, {a[0], b, false}, {b, c, false},
        {a[0], u1, false},  {u1, u2, false},    {u1, u1, true},    {a[0], lut, true}, {lut, lut, true},
    };
    for (const PAIR& p : pairs) {
        EXPECT_EQ(env->are_rams_compatible(p.x->get_id(), p.y->get_id()), p.compatible) << env->get_atom_name(p.x->get_id())
                                                                                          << " " << env->get_atom_name(p.y->get_id());
        // Each pair is asked in both orders, since the answer must not depend on which atom comes
        // first.
        EXPECT_EQ(env->are_rams_compatible(p.y->get_id(), p.x->get_id()), p.compatible);
    }
    // An id that belongs to no atom is treated like an atom that is no RAM: it puts no limit on
    // sharing.
    EXPECT_TRUE(env->are_rams_compatible(-7, a[0]->get_id()));
    // One block holds a whole memory: all its slices when its bits fit.
    struct CAPACITY {
        // The columns are the capacities for block kinds 256 and 258. The 64 bits of mem_a fit the
        // small block of 512 bits, so all 4 slices count; mem_b with 1024 bits gives 0 there and 1
        // in the large one; mem_c with 512 bits fits exactly.
        CDB_ATOM_NODE* ram;
        int small, large;
    } capacities[] = {
        {a[2], 4, 4}, {b, 0, 1}, {c, 1, 1}, {u1, 1, 1}, {lut, 1, 1},
    };
    for (const CAPACITY& c_row : capacities) {
        EXPECT_EQ(env->get_ram_block_capacity(256, c_row.ram->get_id()), c_row.small) << env->get_atom_name(c_row.ram->get_id());
        EXPECT_EQ(env->get_ram_block_capacity(258, c_row.ram->get_id()), c_row.large) << env->get_atom_name(c_row.ram->get_id());
    }
    EXPECT_EQ(env->get_ram_block_capacity(300, a[0]->get_id()), 0) << "no such block";
    // A test's entries win.
    env->m_incompatible_rams.insert({a[1]->get_id(), a[0]->get_id()});
    EXPECT_FALSE(env->are_rams_compatible(a[0]->get_id(), a[1]->get_id()));
    // The entry set above names one pair of slices; others of the same memory stay compatible.
    EXPECT_TRUE(env->are_rams_compatible(a[0]->get_id(), a[2]->get_id()));
    // An entry for a block kind replaces the computed capacity for whatever atom is asked about: b
    // goes from 0 to 7 and the plain LUT from 1 to 7. Kind 258 has no entry and is still computed.
    env->m_ram_block_capacity[256] = 7;
    EXPECT_EQ(env->get_ram_block_capacity(256, b->get_id()), 7);
    EXPECT_EQ(env->get_ram_block_capacity(256, lut->get_id()), 7);
    EXPECT_EQ(env->get_ram_block_capacity(258, b->get_id()), 1);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveHostEnvRamBlocks, MediumBlockBitsPerFamily) {
    // The medium block of each family: a memory of exactly its bits fits,
    // one of twice as many does not; the small block holds 512 bits and
    // the large one four medium blocks.
    struct ROW {
        int family;
        int medium_bits;
    } rows[] = {{6, 4096}, {13, 4096}, {12, 8192}, {38, 8192}, {39, 8192}, {45, 8192}, {46, 8192}, {43, 16384}};
    // For family 43, for example, the memories have 16384, 32768 and 512 bits. The first fills the
    // medium block exactly, the second needs the large one of 4 x 16384 = 65536 bits, and the
    // third fills the small one.
    for (const ROW& row : rows) {
        RUVE_HOST_COMPILE compile(row.family, nullptr);
        CDB_ATOM_NETLIST* netlist = compile.get_netlist();
        CDB_ATOM_NODE* fits = make_ram_slice(netlist, row.family, "fb|fits", "fb|m1", 1, row.medium_bits);
        CDB_ATOM_NODE* twice = make_ram_slice(netlist, row.family, "fb|twice", "fb|m2", 2, row.medium_bits);
        CDB_ATOM_NODE* small = make_ram_slice(netlist, row.family, "fb|small", "fb|m3", 1, 512);
        RUVE_HOST_ENV* env = compile.create_env();
        EXPECT_EQ(env->get_ram_block_capacity(257, fits->get_id()), 1) << row.family;
        EXPECT_EQ(env->get_ram_block_capacity(257, twice->get_id()), 0) << row.family;
        EXPECT_EQ(env->get_ram_block_capacity(258, twice->get_id()), 1) << row.family;
        EXPECT_EQ(env->get_ram_block_capacity(256, small->get_id()), 1) << row.family;
        // Even the smallest medium size in the table, 4096 bits, is more than the small block's
        // 512, so this holds for each row.
        EXPECT_EQ(env->get_ram_block_capacity(256, fits->get_id()), 0) << row.family;
    }
}
