// Atom edits and don't-touch rules of the netlist-access layer: what each edit
// books (the host's change table and atom records, the change log and its
// order against the host's calls, statistics, QoR rows, region counters,
// timing marks, the incremental-placement list, node tracking, the viewer
// counters) and the order of the don't-touch rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "db/ruve/ruve_algorithm_base.h"
#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_inst_asgn_mgr.h"
#include "db/ruve/ruve_nt.h"
#include "db/ruve/ruve_qor_stats.h"
#include "db/ruve/ruve_stats.h"
#include "db/ruve/ruve_timing.h"
#include "db/ruve/ruve_timing_ite.h"
#include "db/ruve/ruve_zorvath.h"
#include "suite/bpm/bpm.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/hdb/hdb.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"
#include "tests/ruve/ruve_log_spy.h"
#include "tests/ruve/ruve_test_support.h"

namespace {

using ruve_test::api_of;
using ruve_test::connect;
using ruve_test::make_comb;
using ruve_test::make_ff;
using ruve_test::RUVE_LOG_SPY;

using ruve_test::error_texts;

// Routes the API's edit wrapper to a logging wrapper over a spy for the
// object's lifetime.  The spy's probe tells how many atoms the host has
// added and removed at the moment of each log call.
class SPY_WRAPPER {
public:
    // Members are initialised in declaration order, not in the order of this list: m_saved takes
    // the old interface pointer before the body replaces it, and spy exists before m_wrapper is
    // given its address.
    SPY_WRAPPER(RUVE_API* api, RUVE_HOST_ENV* env)
        : m_api(api), m_saved(api->m_fsyn_cdb_interface), spy(api), m_wrapper(true, &spy) {
        // From here on, edits that reach the host through the API's interface pointer also reach
        // the spy. Code that kept the old pointer would go unlogged.
        api->m_fsyn_cdb_interface = &m_wrapper;
        // The probe runs at the moment of a log call and reads the host's live counters, so env
        // must outlive this object. A call logged after one insertion carries "added=1 removed=0".
        spy.probe = [env] {
            return "added=" + std::to_string(env->m_atoms_added) + " removed=" + std::to_string(env->m_atoms_removed);
        };
    }
    // Declare the wrapper after the fixture: it is then destroyed first and puts the old pointer
    // back while the API still exists. Without this the API would keep a pointer to a destroyed
    // m_wrapper.
    ~SPY_WRAPPER() { m_api->m_fsyn_cdb_interface = m_saved; }
    // A copy would hold a wrapper still aimed at the first object's spy, and its destructor would
    // put the saved pointer back a second time.
    SPY_WRAPPER(const SPY_WRAPPER&) = delete;
    SPY_WRAPPER& operator=(const SPY_WRAPPER&) = delete;

private:
    RUVE_API* m_api;
    RUVE_CDB_INTERFACE* m_saved;

public:
    // Kept between the two private parts on purpose: m_wrapper holds this object's address, so spy
    // has to be declared before it and is destroyed after it.
    RUVE_LOG_SPY spy;

private:
    RUVE_CDB_INTERFACE m_wrapper;
};

// A dorrel netlist (family 27 unless given):
//   a      LUT cell, COMB_OUT drives b.A, y.D and s.A
//   b      LUT cell, COMB_OUT drives x.D
//   x, y   registers (y has no fanout)
//   s      arithmetic cell: COMB_OUT drives t.A, SUM_OUT drives t.B
//   t      LUT cell
struct FIXTURE {
    // Builds the whole netlist first and creates the host environment last, so the atoms are
    // present when the API is made and the helper calls here leave no rows in the change table.
    explicit FIXTURE(int family = 27, int partner = 0) : compile(family, nullptr) {
        CDB_ATOM_NETLIST* nl = compile.get_netlist();
        a = make_comb(nl, family, "edit|a");
        b = make_comb(nl, family, "edit|b");
        x = make_ff(nl, family, "edit|x");
        y = make_ff(nl, family, "edit|y");
        s = make_comb(nl, family, "edit|s");
        t = make_comb(nl, family, "edit|t");
        b_a = connect(a, DB_COMB_OUT, b, DB_DATA_A);
        x_d = connect(b, DB_COMB_OUT, x, DB_REGIN);
        y_d = connect(a, DB_COMB_OUT, y, DB_REGIN);
        connect(a, DB_COMB_OUT, s, DB_DATA_A);
        connect(s, DB_COMB_OUT, t, DB_DATA_A);
        connect(s, DB_SUM_OUT, t, DB_DATA_B);
        // The partner family has to be on the current device before create_env runs. RuleOrder
        // passes 6 here and then expects is_fsyn_write_log_required to answer true; with 0 the
        // device is left as it is.
        if (partner) DMGR_UTILITY::get_current_device()->set_migration_partner_family(partner);
        env = compile.create_env();
        api = api_of(env);
        // Gives null if the environment's expert is of another class; the tests that use expert
        // rely on this cast having worked.
        expert = dynamic_cast<RUVE_EXPERT*>(env->get_fsyn_expert());
        y_id = y->get_id();
    }
    // Declared first, so it is ready when the constructor body asks it for the netlist. The atoms,
    // terminals and env below are plain pointers that the fixture does not delete.
    RUVE_HOST_COMPILE compile;
    CDB_ATOM_NODE* a;
    CDB_ATOM_NODE* b;
    CDB_ATOM_NODE* x;
    CDB_ATOM_NODE* y;
    CDB_ATOM_NODE* s;
    CDB_ATOM_NODE* t;
    // The input terminals that connect returned, named by atom and port: b_a is b's DATA_A input,
    // fed by a. They are what modify_edge and fsyn_disconnect_from_source take.
    CDB_ATOM_ITERM* b_a;
    CDB_ATOM_ITERM* x_d;
    CDB_ATOM_ITERM* y_d;
    RUVE_HOST_ENV* env = nullptr;
    RUVE_API* api = nullptr;
    RUVE_EXPERT* expert = nullptr;
    CDB_ATOM_NODE* copy = nullptr;  // set by the duplicate edit
    int y_id = -1;                   // y's id, kept for after its deletion
};

// Builds an expected change-table row. A null atom becomes id -1, as the host writes it for an
// edit with no second atom. The action is a plain int so that the callers can give its stored
// number.
RUVE_HOST_RDB_ROW row(const CDB_ATOM_NODE* atom, const CDB_ATOM_NODE* other, int action, int port) {
    RUVE_HOST_RDB_ROW r;
    r.atom_id = atom ? atom->get_id() : -1;
    r.other_atom_id = other ? other->get_id() : -1;
    r.action = static_cast<RUVE_RDB_TABLE_ACTION_ENUM>(action);
    r.port = port;
    return r;
}

// Text for failure messages: a row of atom 12, other atom 5, action 3 and port 8 prints as "(12,
// 5, 3, 8) ".
std::string describe(const std::deque<RUVE_HOST_RDB_ROW>& rows) {
    std::string out;
    for (const RUVE_HOST_RDB_ROW& r : rows)
        out += "(" + std::to_string(r.atom_id) + ", " + std::to_string(r.other_atom_id) + ", " +
               std::to_string(int(r.action)) + ", " + std::to_string(r.port) + ") ";
    return out;
}

// ---------------------------------------------------------------------------
// Change-table rows, statistics and QoR rows of each edit
// ---------------------------------------------------------------------------

void edit_duplicate_and_insert(FIXTURE& f) {
    // Duplication takes two calls: duplicate_oterm makes the copy and books no row, then
    // insert_atom puts it in the netlist and books it. The copy is kept in the fixture because
    // row_insert needs its id.
    f.copy = f.api->duplicate_oterm(f.a, DB_COMB_OUT, true);
    f.api->insert_atom(f.copy, f.a, RUVE_RDB_TABLE_ACTION_DUPLICATE, DB_COMB_OUT, true, nullptr);
}
// Action 3 is what RUVE_RDB_TABLE_ACTION_DUPLICATE is stored as, and port 8 is DB_COMB_OUT. The
// new atom comes first and its origin second.
RUVE_HOST_RDB_ROW row_insert(FIXTURE& f) { return row(f.copy, f.a, 3, 8); }
void edit_delete(FIXTURE& f) {
    // The input is disconnected first, through the interface, so y has no connected input left
    // when it is deleted. The disconnection itself must book no row, since the test accepts
    // exactly one.
    f.api->m_fsyn_cdb_interface->fsyn_disconnect_from_source(f.y_d, CDB_NET_ITERM::CONNECT_OPEN);
    f.api->delete_atom(f.y);
}
// The id is filled in by hand from y_id, because y no longer exists when the expected row is built
// and row() would read the deleted atom.
RUVE_HOST_RDB_ROW row_delete(FIXTURE& f) {
    RUVE_HOST_RDB_ROW r = row(nullptr, nullptr, 1, 6155);
    r.atom_id = f.y_id;
    return r;
}
void edit_modify(FIXTURE& f) { f.api->modify_atom(f.b); }
RUVE_HOST_RDB_ROW row_modify(FIXTURE& f) { return row(f.b, nullptr, 2, 6155); }
// Books the merge and nothing more: y is not deleted here, so the table of cases expects one
// modification and no deletion. The order of the arguments matters, as x becomes the row's atom
// and y its other atom.
void edit_merge(FIXTURE& f) { f.api->merge_register_atoms(f.x, f.y); }
RUVE_HOST_RDB_ROW row_merge(FIXTURE& f) { return row(f.x, f.y, 6, 9); }

// Runs the four kinds of edit on a fresh fixture and compares the row, the current statistics
// record and the QoR counters. The expected row comes from a function, because the atoms and the
// copy's id are known only once the fixture exists and the edit has run.
TEST(RuveApiEdits, EachEditBooksItsRowStatisticsAndQorRow) {
    struct CASE {
        const char* name;
        void (*edit)(FIXTURE&);
        RUVE_HOST_RDB_ROW (*expected)(FIXTURE&);
        int added, deleted, modified;  // statistics and QoR rows 7, 8, 9
    } cases[] = {
        {"insert", edit_duplicate_and_insert, row_insert, 1, 0, 0},
        {"delete", edit_delete, row_delete, 0, 1, 0},
        {"modify", edit_modify, row_modify, 0, 0, 1},
        {"merge", edit_merge, row_merge, 0, 0, 1},
    };
    // Set before the fixtures are built, so that the API they create finds the QoR dump switched
    // on; is_qor_stats_dump_on checks this in each pass.
    CFG_SCOPED_OVERRIDE qor("fsyn_dump_qor_stats", "on");
    for (const CASE& c : cases) {
        MSG_CAPTURE capture;
        // A new fixture per case starts with an empty change table. The QoR counters are read
        // through static functions, yet must equal this case's counts alone, so they too have to
        // start from zero with a new fixture.
        FIXTURE f;
        ASSERT_NE(f.api, nullptr);
        ASSERT_TRUE(f.api->is_qor_stats_dump_on());
        RUVE_STATS stats;
        // The manager is lent a pointer to this local record; edits count into it for as long as
        // it is the current one.
        f.api->m_fsyn_stats_mgr->set_current_stats(&stats);
        c.edit(f);
        // Built after the edit on purpose: before it, f.copy is still null and the insert case
        // would expect id -1.
        const RUVE_HOST_RDB_ROW expected = c.expected(f);
        // An ASSERT, because the next check indexes row 0.
        ASSERT_EQ(f.env->m_rdb_rows.size(), 1u) << c.name << ": " << describe(f.env->m_rdb_rows);
        EXPECT_EQ(f.env->m_rdb_rows[0], expected) << c.name << ": " << describe(f.env->m_rdb_rows);
        EXPECT_EQ(stats.m_atoms_added.m_complete, c.added) << c.name;
        EXPECT_EQ(stats.m_atoms_added.m_restored, c.added) << c.name;
        EXPECT_EQ(stats.m_atoms_deleted.m_complete, c.deleted) << c.name;
        EXPECT_EQ(stats.m_atoms_deleted.m_restored, c.deleted) << c.name;
        EXPECT_EQ(stats.m_atoms_modified.m_complete, c.modified) << c.name;
        EXPECT_EQ(stats.m_atoms_modified.m_restored, c.modified) << c.name;
        EXPECT_EQ(RUVE_QOR_STAT_MGR::get_int_stat(RUVE_QOR_STAT_NODES_ADDED), c.added) << c.name;
        EXPECT_EQ(RUVE_QOR_STAT_MGR::get_int_stat(RUVE_QOR_STAT_NODES_DELETED), c.deleted) << c.name;
        EXPECT_EQ(RUVE_QOR_STAT_MGR::get_int_stat(RUVE_QOR_STAT_NODES_MODIFIED), c.modified) << c.name;
        // stats is declared after f and so is destroyed before it; without this call the manager
        // would be left pointing at a dead record while the fixture is torn down.
        f.api->m_fsyn_stats_mgr->set_current_stats(nullptr);
        EXPECT_EQ(error_texts(capture), std::vector<std::string>()) << c.name;
    }
}

// The change-table row does not depend on a statistics record. With get_current_stats() null,
// modify_atom has to skip the counting and still book its row without an internal error.
TEST(RuveApiEdits, EditsOutsideAnAlgorithmCountNoStatistics) {
    MSG_CAPTURE capture;
    FIXTURE f;
    f.api->modify_atom(f.a);  // no current record, QoR statistics off
    EXPECT_EQ(f.api->m_fsyn_stats_mgr->get_current_stats(), nullptr);
    EXPECT_EQ(f.env->m_rdb_rows.size(), 1u);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// ---------------------------------------------------------------------------
// Order of the log records against the host's calls
// ---------------------------------------------------------------------------

TEST(RuveApiEdits, InsertLogsAfterTheHostAddsAndDeleteLogsBeforeTheHostRemoves) {
    MSG_CAPTURE capture;
    FIXTURE f;
    // Installed after the fixture has built its netlist, so the spy's list starts with the first
    // edit below.
    SPY_WRAPPER w(f.api, f.env);
    CDB_ATOM_NODE* copy = f.api->duplicate_oterm(f.a, DB_COMB_OUT, false);
    ASSERT_NE(copy, nullptr);
    f.api->insert_atom(copy, f.a, RUVE_RDB_TABLE_ACTION_DUPLICATE, DB_COMB_OUT, true, nullptr);
    f.api->m_fsyn_cdb_interface->fsyn_disconnect_from_source(f.y_d, CDB_NET_ITERM::CONNECT_OPEN);
    f.api->delete_atom(f.y);

    std::vector<std::string> got;
    // Each record is flattened to "name(args) @state", where state is the probe's text from the
    // moment of the call. Comparing whole strings checks the order of the records and their place
    // among the host's calls at once.
    for (const RUVE_LOG_SPY::CALL& call : w.spy.calls) got.push_back(call.name + "(" + call.args + ") @" + call.state);
    // "added=1" on log_insert_atom shows that the host had already taken the atom when the record
    // was written. "removed=0" on log_delete_atom, with m_atoms_removed at 1 afterwards, shows
    // that the record came before the removal, while the atom could still be named.
    const std::vector<std::string> expected = {
        "log_duplicate_oterm(edit|a, " + RUVE_LOG_SPY::describe(copy) + ", 8, null) @added=0 removed=0",
        "log_insert_atom(" + RUVE_LOG_SPY::describe(copy) + ", edit|a, true) @added=1 removed=0",
        "log_remove_connection(edit|y.in18[0]) @added=1 removed=0",
        "log_delete_atom(edit|y) @added=1 removed=0",
    };
    EXPECT_EQ(got, expected);
    EXPECT_EQ(f.env->m_atoms_removed, 1);
    // Looked up by the saved id, since f.y must not be followed after the deletion.
    EXPECT_EQ(f.api->get_atom_from_int_id(f.y_id), nullptr);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveApiEdits, NonDuplicateInsertLogsIsDuplicateFalse) {
    MSG_CAPTURE capture;
    FIXTURE f;
    SPY_WRAPPER w(f.api, f.env);
    // The constraint is put on a, the atom that the new one is made from; insert_atom has to carry
    // it over. The bounds add up to 1 + 2 + 3 + 4 = 10, while the untouched start values of -1
    // would add up to -4.
    f.env->set_location_constraint(f.a->get_id(), RUVE_HOST_BOX{1, 2, 3, 4});
    // A null netlist leaves the atom outside any netlist. insert_atom is what brings it into the
    // fixture's, as checked further down.
    CDB_ATOM_NODE* fresh = make_comb(nullptr, 27, "edit|fresh");
    f.api->insert_atom(fresh, f.a, RUVE_RDB_TABLE_ACTION_NEW, DB_MAX_OUTPUT_PORT_TYPE, true, nullptr);
    int xmin = -1, xmax = -1, ymin = -1, ymax = -1;
    EXPECT_TRUE(f.env->get_lcell_loc_constraint(fresh, &xmin, &xmax, &ymin, &ymax));  // copied from a
    EXPECT_EQ(xmin + xmax + ymin + ymax, 10);
    ASSERT_EQ(w.spy.calls.size(), 1u);
    // The last argument is the duplicate flag. It follows the action given to insert_atom: NEW
    // gives false here, while DUPLICATE gives true in the order test above.
    EXPECT_EQ(w.spy.calls[0].args, "edit|fresh, edit|a, false");
    // Action 0 is NEW, and 6155 is the port booked when the caller passes DB_MAX_OUTPUT_PORT_TYPE
    // instead of a real output.
    EXPECT_EQ(f.env->m_rdb_rows.back(), row(fresh, f.a, 0, 6155));
    EXPECT_EQ(fresh->get_netlist(), f.compile.get_netlist());
    EXPECT_TRUE(capture.internal_errors().empty());
}

// ---------------------------------------------------------------------------
// Merging registers
// ---------------------------------------------------------------------------

TEST(RuveApiEdits, MergeOfARegisterWithItselfOrWithALutChangesNothing) {
    // The trace, the viewer and its recording are all switched on before the fixture is built, so
    // that an unwanted trace line or viewer count from a refused merge would show up.
    CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
    // The viewer's output is redirected to a file, so the test works in a temporary directory.
    physopt_test::SCOPED_TEMP_CWD cwd(true);
    CFG_SCOPED_OVERRIDE viewer("fsyn_enable_zorvath", "on");
    CFG_SCOPED_OVERRIDE recording("fsyn_redirect_zv_to_file", "on");
    ruve_test::TRACE_CAPTURE trace;
    MSG_CAPTURE capture;
    FIXTURE f;
    RUVE_STATS stats;
    f.api->m_fsyn_stats_mgr->set_current_stats(&stats);
    // Four merges that must be refused: a register with itself, a register and a LUT in both
    // argument orders, and a missing partner. The refusal has to come before any booking, so the
    // row, count, flag, timing mark, viewer count and trace line are all checked to be absent.
    f.api->merge_register_atoms(f.x, f.x);
    f.api->merge_register_atoms(f.x, f.a);
    f.api->merge_register_atoms(f.a, f.x);
    // A missing partner is refused silently, unlike the null atom given to delete_atom: the
    // capture is still expected to hold no internal errors at the end.
    f.api->merge_register_atoms(f.x, nullptr);
    EXPECT_TRUE(f.env->m_rdb_rows.empty());
    EXPECT_EQ(stats.m_atoms_modified.m_complete, 0);
    EXPECT_EQ(f.api->m_netlist_change_flags, 0);
    EXPECT_TRUE(f.api->get_fsyn_timing()->get_marked_node_ids().empty());
    EXPECT_EQ(f.expert->get_fsyn_zorvath()->get_modified_count(f.x->get_id()), 0);
    EXPECT_TRUE(trace.lines_starting_with("Merging node").empty());

    // A real merge on the same fixture shows that the trace, the marks and the viewer counter do
    // react, so the empty results above mean something.
    f.api->merge_register_atoms(f.x, f.y);
    EXPECT_EQ(trace.lines_starting_with("Merging node"),
              std::vector<std::string>{"Merging node edit|x (id " + std::to_string(f.x->get_id()) +
                                       ") and node edit|y (id " + std::to_string(f.y->get_id()) + ")"});
    // Both registers are marked for timing, but the viewer counts just the first one, the register
    // that is kept as the row's atom, as modified.
    EXPECT_EQ(f.api->get_fsyn_timing()->get_marked_node_ids(), (std::set<int>{f.x->get_id(), f.y->get_id()}));
    EXPECT_EQ(f.expert->get_fsyn_zorvath()->get_modified_count(f.x->get_id()), 1);
    EXPECT_EQ(f.expert->get_fsyn_zorvath()->get_modified_count(f.y->get_id()), 0);
    f.api->m_fsyn_stats_mgr->set_current_stats(nullptr);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// ---------------------------------------------------------------------------
// Region counters
// ---------------------------------------------------------------------------

// A region holding the atoms whose ids it lists.
class SET_REGION : public RUVE_REGION_LOCKED {
public:
    // The base is given a null first argument and the API; membership comes entirely from the ids
    // listed here.
    SET_REGION(RUVE_API* api, std::set<int> ids) : RUVE_REGION_LOCKED(nullptr, api), m_ids(std::move(ids)) {}
    // Membership goes by id and not by netlist, so a region can list an atom that has not been
    // inserted yet. Null counts as outside.
    bool is_node_in_region(CDB_ATOM_NODE* node) override { return node && m_ids.count(node->get_id()) != 0; }
    std::set<int> m_ids;
};

// Inserts one atom, then deletes it, with one region that holds it and one that does not. The
// expected counter depends on the family as well as on the kind of atom: a register counts as a
// register in families 27 and 6 but as a LUT in 51.
TEST(RuveApiEdits, RegionCountersFollowInsertionAndDeletion) {
    struct CASE {
        int family;
        CDB_ATOM_BASIC_TYPE kind;
        int luts, registers;  // after the insertion
    } cases[] = {
        {27, CDB_ATOM_BASIC_COMB, 1, 0},
        {27, CDB_ATOM_BASIC_REGISTER, 0, 1},
        {6, CDB_ATOM_BASIC_REGISTER, 0, 1},
        {51, CDB_ATOM_BASIC_REGISTER, 1, 0},  // family 51 counts every atom as a LUT
    };
    for (const CASE& c : cases) {
        MSG_CAPTURE capture;
        FIXTURE f(c.family);
        ASSERT_NE(f.api, nullptr) << c.family;
        // Made outside any netlist, with the output port that fits its kind. Its id already
        // exists, so the region below can list it before the insertion.
        CDB_ATOM_NODE* fresh = ruve_test::add_atom(nullptr, CDB_ATOM_NODE::create_node(c.family, c.kind), "edit|fresh",
                                                   c.kind == CDB_ATOM_BASIC_COMB ? DB_COMB_OUT : DB_REG_OUT);
        auto* inside = mem_new_wrapper<SET_REGION>(__FILE__, f.api, std::set<int>{fresh->get_id()});
        // This region lists a, the origin passed to insert_atom. Its counters must stay at zero,
        // which shows that the count goes by the new atom and not by its origin.
        auto* outside = mem_new_wrapper<SET_REGION>(__FILE__, f.api, std::set<int>{f.a->get_id()});
        // The regions are allocated with mem_new_wrapper and put into the region map's own list;
        // the test does not free them.
        f.api->get_fsyn_region_map()->get_regions().push_back(inside);
        f.api->get_fsyn_region_map()->get_regions().push_back(outside);
        f.api->insert_atom(fresh, f.a, RUVE_RDB_TABLE_ACTION_NEW, DB_MAX_OUTPUT_PORT_TYPE, true, nullptr);
        EXPECT_EQ(inside->get_num_luts(), c.luts) << c.family << " " << c.kind;
        EXPECT_EQ(inside->get_num_ffs(), c.registers) << c.family << " " << c.kind;
        EXPECT_EQ(outside->get_num_luts() + outside->get_num_ffs(), 0);
        // Deletion has to take back from the same counter that insertion raised. For family 51 the
        // LUT count goes from 1 to 0; lowering the register count instead would leave 1 and -1.
        f.api->delete_atom(fresh);
        EXPECT_EQ(inside->get_num_luts(), 0);
        EXPECT_EQ(inside->get_num_ffs(), 0);
        // gtest evaluates the streamed text only when the check fails, so front() is reached only
        // when there is an error to quote.
        EXPECT_TRUE(capture.internal_errors().empty()) << c.family << ": " << error_texts(capture).front();
    }
}

// ---------------------------------------------------------------------------
// Netlist-change flags, timing marks and the incremental-placement list
// ---------------------------------------------------------------------------

TEST(RuveApiEdits, ChangeFlagsByAtomKind) {
    MSG_CAPTURE capture;
    FIXTURE f;
    // A LUT cell sets flag 1 and a register sets flag 2. A null atom stands for the whole netlist
    // and also gives 2.
    struct CASE {
        CDB_ATOM_NODE* node;
        int flags;
    } cases[] = {{f.a, 1}, {f.x, 2}, {nullptr, 2}};
    for (const CASE& c : cases) {
        // Cleared before each call, so that the value read belongs to this notification and not to
        // an earlier one.
        f.api->m_netlist_change_flags = 0;
        f.api->notify_api_that_netlist_has_been_modified(c.node);
        EXPECT_EQ(f.api->m_netlist_change_flags, c.flags);
    }
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveApiEdits, LogicCellWithARegisterInUseCountsAsARegister) {
    MSG_CAPTURE capture;
    FIXTURE f(51);  // kesmin cells hold a LUT and a register
    // Giving b's register output a fanout is what puts its register in use. Cell a has the same
    // type but no such fanout, so it still reports flag 1 where b reports 2.
    connect(f.b, DB_REG_OUT, f.t, DB_DATA_C);
    f.api->notify_api_that_netlist_has_been_modified(f.a);
    EXPECT_EQ(f.api->m_netlist_change_flags, 1);
    f.api->m_netlist_change_flags = 0;
    f.api->notify_api_that_netlist_has_been_modified(f.b);
    EXPECT_EQ(f.api->m_netlist_change_flags, 2);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveApiEdits, WholeNetlistNotificationTaintsAllAndMakesTheNextRefreshFull) {
    MSG_CAPTURE capture;
    FIXTURE f;
    // Building the fixture may already have tainted everything, so the check below is on the
    // increase and not on the total.
    const int taints = f.env->count_calls("taint_all");
    f.api->notify_api_that_netlist_has_been_modified(nullptr);
    EXPECT_EQ(f.api->m_netlist_change_flags, 2);
    EXPECT_EQ(f.env->count_calls("taint_all"), taints + 1);
    EXPECT_TRUE(f.api->get_fsyn_timing()->get_next_refresh_must_be_full());
    // One successful refresh has to clear all three traces of the notification: the timing
    // object's full-refresh request, the host's pending rebuild and the API's change flags. If one
    // stayed set, later refreshes would go on seeing a change.
    EXPECT_TRUE(f.api->get_fsyn_timing()->refresh_tdb_netlist(true, false));
    EXPECT_FALSE(f.api->get_fsyn_timing()->get_next_refresh_must_be_full());  // consumed by the refresh
    EXPECT_FALSE(f.env->m_full_rebuild_pending);
    EXPECT_EQ(f.api->m_netlist_change_flags, 0);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveApiEdits, EditsMarkAtomsThatTheHostReceivesAtTheNextRefresh) {
    // The exact set of ids compared below is the one expected with smart tainting off; the option
    // is set before the fixture creates the API.
    CFG_SCOPED_OVERRIDE smart("fsyn_use_smart_tainting", "off");
    MSG_CAPTURE capture;
    FIXTURE f;
    RUVE_TIMING* timing = f.api->get_fsyn_timing();
    // This first refresh uses up whatever the construction left pending. Together with clearing
    // the host's id list, it leaves just the edits below to be seen.
    ASSERT_TRUE(timing->refresh_tdb_netlist(false, false));
    f.env->m_taint_ids.clear();

    f.api->modify_atom(f.b);
    f.api->modify_edge(f.x_d, false);  // b -> x: both ends
    CDB_ATOM_NODE* copy = f.api->duplicate_oterm(f.a, DB_COMB_OUT, false);
    f.api->insert_atom(copy, f.a, RUVE_RDB_TABLE_ACTION_DUPLICATE, DB_COMB_OUT, true, nullptr);
    ASSERT_TRUE(timing->refresh_tdb_netlist(true, false));
    // b is marked twice, by modify_atom and as the source of x's input; x is the other end of that
    // edge, and the copy is marked by its insertion. As a set, b counts once.
    std::set<int> expected = {f.b->get_id(), f.x->get_id(), copy->get_id()};
    // The copy's inputs are reconnected edges: their sources are marked too.
    for (CDB_ATOM_ITERM* iterm : copy->get_input_terms())
        if (iterm && iterm->get_source()) expected.insert(iterm->get_source()->get_my_node()->get_id());
    // The host may receive an id more than once; what counts is which atoms.
    EXPECT_EQ(std::set<int>(f.env->m_taint_ids.begin(), f.env->m_taint_ids.end()), expected);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// A do-nothing algorithm whose incremental-placement behaviour the test sets.
class TEST_ALGORITHM : public RUVE_ALGORITHM_BASE {
public:
    // While such an algorithm is the expert's current one, its flag decides whether modify_edge
    // puts the atom at the receiving end of the edge on the incremental-placement list.
    TEST_ALGORITHM(RUVE_API* api, bool modify_dest) : RUVE_ALGORITHM_BASE(api, nullptr) {
        set_xicp_modify_dest_node_on_modify_edge(modify_dest);
    }
};

// The id set (a flag per id) holds what a plain hash set holds through
// inserts (mostly repeats), clears, saves in the snapshots' form and
// assignments from a saved copy, also for ids outside the flag table.
TEST(RuveApiEdits, AtomIdSetMatchesAPlainSetThroughRepeatsClearsAndRestores) {
    // A fixed seed gives the same sequence on each run, so the step number in a failure message
    // can be reached again.
    std::mt19937 random(7);
    RUVE_ATOM_ID_SET ids;
    VTL_HASH_SET_LITE<int> plain;
    VTL_HASH_SET_LITE<int> saved;
    // The same saved state in two forms: saved comes from the plain set and saved_from_ids from
    // the tested one. They are taken together and restored together, so they must stay equal.
    VTL_HASH_SET_LITE<int> saved_from_ids;
    // Small dense ids, then a negative one and one past the flag table.
    std::vector<int> probes;
    for (int k = 0; k < 40; ++k) probes.push_back(k);
    probes.push_back(-1);
    probes.push_back(1 << 30);
    // Changes only in case 3. Six of the ten draws insert and one picks a new id, so an id is
    // usually inserted several times in a row, which is the path that must not add it twice.
    int id = 0;
    for (int step = 0; step < 5000; ++step) {
        switch (random() % 10) {
        case 0:
            ids.clear();
            plain.clear(false, false);
            break;
        case 1:
            saved = plain;
            // The snapshot form is a plain hash set, so it has to hold the ids beyond the flag
            // table as well, here -1 and 1 << 30.
            saved_from_ids = ids.ids();
            break;
        case 2:
            // Assignment has to rebuild the per-id flags along with the list. A flag left from
            // before would make exists() answer true for an id that the saved copy does not hold.
            // Before the first save, this restores an empty set.
            ids = saved_from_ids;
            plain = saved;
            break;
        case 3:
            id = probes[random() % probes.size()];
            break;
        default:
            // The same id again, as a register's inputs are edited in turn.
            ids.insert(id);
            plain.insert(id);
            break;
        }
        // Size and membership are compared after each step over all 42 probes: the ids 0 to 39 and
        // the two unusual ones. Size alone would miss a wrong id, and membership alone would miss
        // a duplicate entry.
        ASSERT_EQ(ids.size(), plain.size()) << "step " << step;
        for (int k : probes) ASSERT_EQ(ids.exists(k), plain.exists(k)) << "step " << step << " id " << k;
        // The saved copies are checked again at each step as well, so an insert or a clear that
        // reached into an earlier snapshot would be noticed.
        ASSERT_EQ(saved_from_ids.size(), saved.size()) << "step " << step;
        for (int k : probes) ASSERT_EQ(saved_from_ids.exists(k), saved.exists(k)) << "step " << step << " id " << k;
    }
}

// Clearing the incremental-placement list gives back what a large pass grew:
// the set is as the API made it, with room for 48 entries, and works on.
TEST(RuveApiEdits, ClearingTheIncrementalPlacementListReleasesWhatItGrew) {
    MSG_CAPTURE capture;
    FIXTURE f;
    // A reference to the API's own list, not a copy, so that the clear below acts on the same
    // object.
    RUVE_ATOM_ID_SET& list = f.api->m_atoms_modified_for_icp;
    // A newly made set serves as the yardstick: after the clear, the API's list must have the same
    // capacity and id range as this one.
    const RUVE_ATOM_ID_SET made;
    EXPECT_EQ(made.capacity(), 48u);
    EXPECT_EQ(made.size(), 0u);

    // Puts in the ids 0, 3, 6 up to 199998, which is 66667 entries. Both the list of entries and
    // the range of ids have to grow far beyond their starting size.
    for (int id = 0; id < 200000; id += 3) list.insert(id);
    // An id outside the flag table is included, so that the clear has to forget this kind of entry
    // too.
    list.insert(-1);
    // These are ASSERTs because, if the list had not grown, the checks after the clear would prove
    // nothing.
    ASSERT_GT(list.capacity(), 1000u);
    ASSERT_GT(list.id_range(), 100000u);
    f.api->clear_list_of_atoms_modified_for_icp();
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(list.capacity(), made.capacity());
    EXPECT_EQ(list.id_range(), made.id_range());
    for (int id : {-1, 0, 3, 199998}) EXPECT_FALSE(list.exists(id)) << id;
    list.insert(5);
    EXPECT_TRUE(list.exists(5));
    EXPECT_EQ(list.size(), 1u);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveApiEdits, IncrementalPlacementListTakesInsertedAtomsAndReconnectedInputs) {
    MSG_CAPTURE capture;
    FIXTURE f;
    RUVE_API* api = f.api;
    CDB_ATOM_NODE* fresh = make_comb(nullptr, 27, "edit|fresh");
    // The helper connects the input directly and before the insertion. The API learns of this edge
    // from the modify_edge call below.
    CDB_ATOM_ITERM* fresh_a = connect(f.a, DB_COMB_OUT, fresh, DB_DATA_A);
    api->insert_atom(fresh, f.a, RUVE_RDB_TABLE_ACTION_NEW, DB_MAX_OUTPUT_PORT_TYPE, true, nullptr);
    // false means connected and true means disconnected. The insertion has already listed fresh,
    // so this second reason to list it must not give a second entry.
    api->modify_edge(fresh_a, false);
    EXPECT_EQ(api->m_atoms_modified_for_icp.size(), 1u);  // one entry per id
    EXPECT_TRUE(api->is_atom_modified_for_icp(fresh->get_id()));

    api->modify_edge(f.b_a, true);  // a disconnection never adds
    EXPECT_FALSE(api->is_atom_modified_for_icp(f.b->get_id()));

    struct CASE {
        int algorithm;  // 0 none, 1 flag false, 2 flag true
        bool added;
    } cases[] = {{0, true}, {1, false}, {2, true}};
    // Walks through the ways modify_edge can decide: without a current algorithm the receiving
    // atom is added, and with one the algorithm's own flag decides.
    for (const CASE& c : cases) {
        api->clear_list_of_atoms_modified_for_icp();
        EXPECT_EQ(api->m_atoms_modified_for_icp.size(), 0u);
        // Built in each pass, also for case 0, but made current just for cases 1 and 2.
        TEST_ALGORITHM algorithm(api, c.algorithm == 2);
        f.expert->set_current_algorithm(c.algorithm ? &algorithm : nullptr);
        api->modify_edge(f.b_a, false);
        EXPECT_EQ(api->is_atom_modified_for_icp(f.b->get_id()), c.added) << c.algorithm;
        // The expert offers the same query and has to agree with the API's list.
        EXPECT_EQ(f.expert->is_atom_modified_for_icp(f.b->get_id()), c.added) << c.algorithm;
        // The algorithm is local to this pass of the loop, so the expert must let go of it before
        // it is destroyed.
        f.expert->set_current_algorithm(nullptr);
    }
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveApiEdits, EditTraceLines) {
    CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
    ruve_test::TRACE_CAPTURE trace;
    MSG_CAPTURE capture;
    FIXTURE f;
    // The ids are turned into text before the edits, because y is deleted before its trace line is
    // compared.
    const std::string a = std::to_string(f.a->get_id());
    const std::string b = std::to_string(f.b->get_id());
    const std::string y = std::to_string(f.y->get_id());
    f.api->modify_atom(f.b);
    // The input still has its source here, so the trace names both ends: output (8, 0) of a and
    // input (11, 0) of b.
    f.api->modify_edge(f.b_a, true);
    // Tying the input to ground takes away its source atom. The same call then has to take the
    // "const edge" form of the trace, which names just the receiving end.
    f.b_a->set_gnd();
    f.api->modify_edge(f.b_a, false);
    // The list of "Modifying" lines is compared in full and has three entries, so neither this
    // disconnection nor the deletion after it may add another.
    f.api->m_fsyn_cdb_interface->fsyn_disconnect_from_source(f.y_d, CDB_NET_ITERM::CONNECT_OPEN);
    f.api->delete_atom(f.y);
    f.api->clear_list_of_atoms_modified_for_icp();
    EXPECT_EQ(trace.lines_starting_with("Modifying"),
              (std::vector<std::string>{
                  "Modifying node edit|b (id " + b + ")",
                  "Modifying edge from oterm (8, 0) of (id " + a + ") feeding iterm (11, 0) of (id " + b +
                      ") (disconnected=1)",
                  "Modifying const edge feeding iterm (11, 0) of (id " + b + ") (disconnected=0)"}));
    EXPECT_EQ(trace.lines_starting_with("Deleting node"),
              std::vector<std::string>{"Deleting node edit|y (id " + y + ")"});
    EXPECT_EQ(trace.lines_starting_with("Intentionally"),
              std::vector<std::string>{"Intentionally clearing the list of atoms modified for xICP."});
    EXPECT_TRUE(capture.internal_errors().empty());
}

// ---------------------------------------------------------------------------
// Deletion
// ---------------------------------------------------------------------------

TEST(RuveApiEdits, DeleteOfANullAtomIsReportedAndChangesNothing) {
    MSG_CAPTURE capture;
    FIXTURE f;
    f.api->delete_atom(nullptr);
    EXPECT_EQ(error_texts(capture), std::vector<std::string>{"You are trying to delete an invalid atom_id!"});
    EXPECT_TRUE(f.env->m_rdb_rows.empty());
    EXPECT_EQ(f.env->m_atoms_removed, 0);
    EXPECT_EQ(f.api->m_netlist_change_flags, 0);
    // A null atom means the whole netlist to the change notification, which would taint
    // everything. delete_atom therefore has to stop at its null check before it notifies anyone.
    EXPECT_EQ(f.env->count_calls("taint_all"), 0);
}

TEST(RuveApiEdits, DeleteForgetsTheLocationMarksTheNameAndDisconnectsTheInputs) {
    // Deletion must work with no chip map as well as with one, so both are tried.
    for (bool with_chip_map : {false, true}) {
        MSG_CAPTURE capture;
        // Without the dorrel LUT-input-reordering flow of a plain compile,
        // whose chip map the constructor would build.
        CFG_SCOPED_OVERRIDE no_lir("fsyn_disable_lir_in_flat_flow", "on");
        FIXTURE f;
        if (with_chip_map) {
            f.api->init_chip_map(0);
            // x's location must be forgotten with the atom. The one given to a is the control: it
            // has to survive the deletion of x.
            f.api->get_fsyn_chip_map()->set_node_location(f.x->get_id(), RUVE_LOC{2, 3, 1, -1});
            f.api->get_fsyn_chip_map()->set_node_location(f.a->get_id(), RUVE_LOC{4, 4, 0, -1});
        }
        // Confirms the setup: the option above kept the constructor from building a map, so the
        // map exists only when this test made it.
        ASSERT_EQ(f.api->get_fsyn_chip_map() != nullptr, with_chip_map);
        // The name and the id are fetched first, because x cannot be asked afterwards. The name
        // object outlives the atom, and its flag is read after the deletion.
        HDB_INSTANCE_NAME* name = f.x->get_instance_name();
        const int x_id = f.x->get_id();
        f.api->delete_atom(f.x);  // its data input is still connected to b
        EXPECT_NE(name->get_flags() & (1u << 25), 0u);
        EXPECT_EQ(f.api->get_atom_from_int_id(x_id), nullptr);
        // The connected input was booked as a disconnection: no ICP entry.
        EXPECT_FALSE(f.api->is_atom_modified_for_icp(x_id));
        // The edge that the deletion cut is still marked for timing, as the pair of the receiving
        // atom's id and the source atom's id.
        EXPECT_EQ(f.api->get_fsyn_timing()->get_marked_edges().count({x_id, f.b->get_id()}), 1u);
        if (with_chip_map) {
            RUVE_LOC loc;
            EXPECT_FALSE(f.api->get_fsyn_chip_map()->get_node_location(x_id, &loc));
            EXPECT_EQ(loc.x_loc, -1);
            EXPECT_TRUE(f.api->get_fsyn_chip_map()->get_node_location(f.a->get_id(), &loc));
        }
        EXPECT_TRUE(capture.internal_errors().empty()) << with_chip_map;
    }
}

// ---------------------------------------------------------------------------
// Hierarchy and partitions
// ---------------------------------------------------------------------------

TEST(RuveApiEdits, NewAtomTakesTheHierarchyAndAGivenPartitionWins) {
    // The manager is a local object that is made globally active before the fixture exists, since
    // the host environment picks it up from there. The inner block ends the fixture's life before
    // the manager is switched off and destroyed.
    BPM_BOUNDARY_PORT_MANAGER bpm;
    const int p1 = bpm.add_partition("p1", 1, false);
    const int p2 = bpm.add_partition("p2", 1, false);
    bpm_set_active_boundary_port_manager(&bpm);
    {
        MSG_CAPTURE capture;
        FIXTURE f;
        ASSERT_EQ(f.env->get_boundary_port_manager(), &bpm);
        CDB_ATOM_HIERARCHY hierarchy;
        f.a->set_hierarchy(&hierarchy);
        // a belongs to p1. A new atom made from it takes p1 when no partition is passed and p2
        // when one is, so the two results can be told apart.
        bpm.set_atom_partition_id(f.a->get_id(), p1);

        CDB_ATOM_NODE* inherits = make_comb(nullptr, 27, "edit|inherits");
        f.api->insert_atom(inherits, f.a, RUVE_RDB_TABLE_ACTION_NEW, DB_MAX_OUTPUT_PORT_TYPE, true, nullptr);
        EXPECT_EQ(inherits->get_hierarchy(), &hierarchy);
        EXPECT_EQ(bpm.get_atom_partition_id(inherits), p1);

        int given = p2;
        CDB_ATOM_NODE* placed = make_comb(nullptr, 27, "edit|placed");
        // The partition is passed as a pointer, where null means "take the origin's". The given
        // value has to win although a is still in p1.
        f.api->insert_atom(placed, f.a, RUVE_RDB_TABLE_ACTION_NEW, DB_MAX_OUTPUT_PORT_TYPE, true, &given);
        EXPECT_EQ(bpm.get_atom_partition_id(placed), p2);
        EXPECT_TRUE(capture.internal_errors().empty());
        // hierarchy is declared after f and is destroyed first, so the three atoms have to drop
        // their pointers to it before the block ends.
        f.a->set_hierarchy(nullptr);
        inherits->set_hierarchy(nullptr);
        placed->set_hierarchy(nullptr);
    }
    // bpm dies at the end of this test, so the global pointer to it must not stay set for the
    // tests that follow.
    bpm_set_active_boundary_port_manager(nullptr);
}

TEST(RuveApiEdits, HierarchyCopyReportsMissingAtoms) {
    MSG_CAPTURE capture;
    FIXTURE f;
    // Both missing atoms have to be reported by the one call: the check on the new node must not
    // return before the old one is checked.
    f.api->copy_atom_hierarchy_and_partition_info(nullptr, nullptr, nullptr);
    EXPECT_EQ(error_texts(capture), (std::vector<std::string>{"new_node", "old_node"}));
}

// ---------------------------------------------------------------------------
// Output duplication and timing assignments
// ---------------------------------------------------------------------------

TEST(RuveApiEdits, DuplicateOfARegisterOutputCopiesTimingAssignments) {
    MSG_CAPTURE capture;
    FIXTURE f;
    SPY_WRAPPER w(f.api, f.env);
    // The delay calculator utility has to exist before the duplication, because the test reads the
    // utility's own list of copied assignments through m_tdc_utility.
    f.api->get_fsyn_timing()->init_tdc_utility();
    // A register output with timing copying on is the case that copies assignments: the host, the
    // timing utility and the log each have to hear of it once.
    CDB_ATOM_NODE* copy = f.api->duplicate_oterm(f.x, DB_REG_OUT, true);
    ASSERT_NE(copy, nullptr);
    const std::string from = f.x->get_output_term_by_type(DB_REG_OUT)->get_instance_name()->get_hpath_to_root();
    const std::string to = copy->get_output_term_by_type(DB_REG_OUT)->get_instance_name()->get_hpath_to_root();
    ASSERT_EQ(f.env->m_timing_assignment_copies.size(), 1u);
    // The host receives the pair as (new, old), while the utility below and the log record have it
    // as (old, new). Swapping the names in one of them would copy the assignments the wrong way.
    EXPECT_EQ(f.env->m_timing_assignment_copies[0], std::make_pair(to, from));
    const auto& utility_copies = f.api->get_fsyn_timing()->m_tdc_utility->get_copied_timing_assignments();
    ASSERT_EQ(utility_copies.size(), 1u);
    EXPECT_EQ(utility_copies[0], std::make_pair(from, to));
    EXPECT_EQ(w.spy.names(),
              (std::vector<std::string>{"log_duplicate_oterm", "log_copy_oterm_timing_assignments"}));
    EXPECT_EQ(w.spy.calls[1].args, from + ", " + to);
    // The copy's data input came from b: an edge booked for placement.
    EXPECT_TRUE(f.api->is_atom_modified_for_icp(copy->get_id()));
    EXPECT_TRUE(f.env->m_rdb_rows.empty());  // the caller books the copy
    f.api->insert_atom(copy, f.x, RUVE_RDB_TABLE_ACTION_DUPLICATE, DB_REG_OUT, true, nullptr);
    // The row for a register output carries port 9, where the combinational copy in the earlier
    // test carries 8; the action is 3 in both.
    EXPECT_EQ(f.env->m_rdb_rows.back(), row(copy, f.x, 3, 9));
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveApiEdits, DuplicateOfOtherOutputsRecordsTheCreatedFromPair) {
    // The combinations that copy no timing assignments in the host: a combinational output with or
    // without the request, and a register output without it. The created-from pair and the tracked
    // split must appear in all three.
    struct CASE {
        bool reg_out;
        bool copy_timing;
    } cases[] = {{false, true}, {false, false}, {true, false}};
    for (const CASE& c : cases) {
        MSG_CAPTURE capture;
        FIXTURE f;
        CDB_ATOM_NODE* node = c.reg_out ? f.x : f.a;
        const DB_OUTPUT_PORT_TYPE port = c.reg_out ? DB_REG_OUT : DB_COMB_OUT;
        CDB_ATOM_NODE* copy = f.api->duplicate_oterm(node, port, c.copy_timing);
        ASSERT_NE(copy, nullptr);
        HDB_INSTANCE_NAME* from = node->get_output_term_by_type(port)->get_instance_name();
        HDB_INSTANCE_NAME* to = copy->get_output_term_by_type(port)->get_instance_name();
        // The pair is looked up from the copy's output name and leads back to the original's, so
        // later steps can find where a duplicated output came from.
        EXPECT_EQ(f.compile.get_netlist()->get_created_from(to), from);
        EXPECT_TRUE(f.env->m_timing_assignment_copies.empty());
        // Node tracking: one split, the copied atom its source, the copy its destination.
        const RUVE_NT_IMPL* nt = f.api->get_fsyn_nt()->get_impl();
        ASSERT_EQ(nt->m_operations.size(), 1u);
        EXPECT_EQ(nt->m_operations[0].m_op_type, RUVE_NT_TYPE_SPLIT);
        EXPECT_EQ(nt->m_operations[0].m_comment, "REPLICATION");
        EXPECT_EQ(nt->m_operations[0].m_node_ids[0], (std::vector<RUVE_NT_NODE_ID>{{node->get_id(), 0}}));
        EXPECT_EQ(nt->m_operations[0].m_node_ids[1], (std::vector<RUVE_NT_NODE_ID>{{copy->get_id(), 0}}));
        // The copy's tracking entry points back at operation 0 under index 1, the same index that
        // holds the destinations in m_node_ids.
        EXPECT_EQ(nt->m_tracked_nodes.at(RUVE_NT_NODE_ID(copy->get_id(), 0)).m_op_ids[1], std::vector<int>{0});
        // Finishes the edit as a caller would, since duplicate_oterm leaves the copy for
        // insert_atom to bring into the netlist.
        f.api->insert_atom(copy, node, RUVE_RDB_TABLE_ACTION_DUPLICATE, port, true, nullptr);
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

// A host that never manages to copy an atom.
class NO_COPY_HOST : public RUVE_HOST_ENV {
public:
    using RUVE_HOST_ENV::RUVE_HOST_ENV;
    CDB_ATOM_NODE* duplicate_atom(CDB_ATOM_NODE*, DB_OUTPUT_PORT_TYPE, int, int, int) override { return nullptr; }
};

TEST(RuveApiEdits, DuplicateWithoutAHostCopyIsLoggedAndAnswersNull) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(27, nullptr);
    CDB_ATOM_NODE* a = make_comb(compile.get_netlist(), 27, "edit|a");
    {
        // Built directly instead of through create_env, so that the overridden duplicate_atom is
        // the one the API calls. The block ends its life before that of the compile it refers to.
        NO_COPY_HOST env(compile.get_facade(), 0);
        RUVE_API* api = api_of(&env);
        ASSERT_NE(api, nullptr);
        {
            // The inner block ends the wrapper's life before the expert is freed below, so its
            // destructor restores the pointer while the API is still in use.
            SPY_WRAPPER w(api, &env);
            EXPECT_EQ(api->duplicate_oterm(a, DB_COMB_OUT, true), nullptr);
            EXPECT_EQ(w.spy.names(), std::vector<std::string>{"log_duplicate_oterm"});
            // The record is written even though the copy failed, with null in the copy's place, so
            // the log shows the attempt.
            EXPECT_EQ(w.spy.calls[0].args, "edit|a, null, 8, null");
        }
        // Without a copy there is nothing to track: a split with no destination must not be
        // recorded.
        EXPECT_TRUE(api->get_fsyn_nt()->get_impl()->m_operations.empty());
        env.free_fsyn_expert();
    }
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveApiEdits, TimingAssignmentCopyInformsTheIncrementalEstimator) {
    MSG_CAPTURE capture;
    FIXTURE f;
    CDB_ATOM_OTERM* from = f.a->get_output_term_by_type(DB_COMB_OUT);
    CDB_ATOM_OTERM* to = f.b->get_output_term_by_type(DB_COMB_OUT);
    // The estimator is told of copied terminals only in this mode, and get_itest is expected to
    // give an object once it is on.
    f.api->get_fsyn_timing()->set_use_incremental_timing_estimation(true);
    EXPECT_TRUE(f.api->copy_oterm_timing_assignment(from, to));
    const RUVE_TIMING_ITE* ite = f.api->get_fsyn_timing()->get_itest();
    ASSERT_NE(ite, nullptr);
    // One record of both terminals' keys (atom id, port type, literal index).
    ASSERT_EQ(ite->get_oterm_copy_infos().size(), 1u);
    // The record keeps both terminals as plain keys, next to a pointer to the new one.
    const RUVE_TIMING_ITE_OTERM_COPY_INFO& copy = ite->get_oterm_copy_infos()[0];
    EXPECT_EQ(copy.m_src_oterm_info, (RUVE_TIMING_ITE_OTERM_INFO{f.a->get_id(), DB_COMB_OUT, 0}));
    EXPECT_EQ(copy.m_new_oterm_info, (RUVE_TIMING_ITE_OTERM_INFO{f.b->get_id(), DB_COMB_OUT, 0}));
    EXPECT_EQ(copy.m_new_oterm, to);
    EXPECT_EQ(f.compile.get_netlist()->get_created_from(to->get_instance_name()), from->get_instance_name());
    EXPECT_TRUE(capture.internal_errors().empty());

    // The name form cannot tell the estimator: reported, but still copied.
    EXPECT_TRUE(f.api->copy_oterm_timing_assignment(from->get_instance_name(), to->get_instance_name()));
    EXPECT_EQ(capture.internal_error_count(
                  "ERROR!!! Using unsupported overload of copy_oterm_timing_assignment (because of iTEst); use the "
                  "prototype that takes oterms instead of HDB names as arguments"),
              1);
    EXPECT_EQ(f.env->m_timing_assignment_copies.size(), 2u);
    // The host has now seen two copies, one for each form, but the estimator has still one record,
    // because the form that takes names has no terminals to pass on.
    EXPECT_EQ(ite->get_oterm_copy_infos().size(), 1u);
}

TEST(RuveApiEdits, TimingConstraintsMergeAnswersTwoOrFive) {
    MSG_CAPTURE capture;
    FIXTURE f;
    CDB_ATOM_OTERM* oa = f.x->get_output_term_by_type(DB_REG_OUT);
    CDB_ATOM_OTERM* ob = f.y->get_output_term_by_type(DB_REG_OUT);
    EXPECT_EQ(f.api->all_oterm_timing_constraints_can_be_merged(oa, ob), 2);
    // Marked as (oa, ob) and then asked as (ob, oa): the mark has to hold in either order. Without
    // a mark the answer is 2, with one it is 5.
    tdc_get_accessories()->mark_oterm_timing_constraints_incompatible(oa, ob);
    EXPECT_EQ(f.api->all_oterm_timing_constraints_can_be_merged(ob, oa), 5);
    // The marks live behind a global accessor and not in the fixture, so they are cleared here
    // instead of being left for later tests.
    tdc_get_accessories()->clear_oterm_timing_constraint_marks();
    EXPECT_TRUE(capture.internal_errors().empty());
    // A missing terminal is reported and answered with 5, the same answer as for a pair that may
    // not be merged. The capture is checked for being empty just before, since this call adds an
    // error.
    EXPECT_EQ(f.api->all_oterm_timing_constraints_can_be_merged(oa, nullptr), 5);
    EXPECT_EQ(error_texts(capture), std::vector<std::string>{"oterm_a && oterm_b"});
}

TEST(RuveApiEdits, QorTimeRowsAccumulate) {
    CFG_SCOPED_OVERRIDE qor("fsyn_dump_qor_stats", "on");
    MSG_CAPTURE capture;
    FIXTURE f;
    RUVE_QOR_STAT_MGR* mgr = f.api->get_fsyn_qor_stat_mgr();
    ASSERT_NE(mgr, nullptr);
    // The amounts add up within their own row, 1.25 + 0.5 = 1.75, and the timing-analysis row next
    // to it must stay at 0.0.
    mgr->accumulate_double_stat(RUVE_QOR_STAT_ICP_TIME, 1.25);
    mgr->accumulate_double_stat(RUVE_QOR_STAT_ICP_TIME, 0.5);
    EXPECT_DOUBLE_EQ(RUVE_QOR_STAT_MGR::get_double_stat(RUVE_QOR_STAT_ICP_TIME), 1.75);
    EXPECT_DOUBLE_EQ(RUVE_QOR_STAT_MGR::get_double_stat(RUVE_QOR_STAT_TIMING_ANALYSIS_TIME), 0.0);
    EXPECT_TRUE(capture.internal_errors().empty());
    mgr->accumulate_double_stat(RUVE_QOR_STAT_ICP_CALLS, 1.0);  // an integer row
    EXPECT_EQ(error_texts(capture), std::vector<std::string>{"m_stats[id].m_type == RUVE_QOR_STAT_TYPE_DOUBLE"});
    // The rejected call must leave the integer row untouched as well as being reported.
    EXPECT_EQ(RUVE_QOR_STAT_MGR::get_int_stat(RUVE_QOR_STAT_ICP_CALLS), 0);
}

TEST(RuveApiEdits, ExpertRunningFlagSetterDrivesTheFlowQueries) {
    MSG_CAPTURE capture;
    FIXTURE f;
    EXPECT_FALSE(f.expert->is_fsyn_running_pre_placement_fsyn());
    // The cluster-retry flow counts as pre-placement but not as early, and the late flow further
    // down does not count as pre-placement.
    f.expert->set_fsyn_running(CLUSTER_RETRY_FSYN_FLOW, true);
    EXPECT_TRUE(f.expert->is_fsyn_running_pre_placement_fsyn());
    EXPECT_FALSE(f.expert->is_fsyn_running_early_fsyn());
    // Flags are set and cleared per flow. If this one stayed on, the pre-placement query would
    // still answer true after the late flow is started.
    f.expert->set_fsyn_running(CLUSTER_RETRY_FSYN_FLOW, false);
    f.expert->set_fsyn_running(LATE_FSYN_FLOW, true);
    EXPECT_FALSE(f.expert->is_fsyn_running_pre_placement_fsyn());
    EXPECT_TRUE(capture.internal_errors().empty());
}

// ---------------------------------------------------------------------------
// Viewer counters
// ---------------------------------------------------------------------------

TEST(RuveApiEdits, ViewerCountsConsideredAndModifiedAtomsOnlyWhenOn) {
    for (bool on : {false, true}) {
        physopt_test::SCOPED_TEMP_CWD cwd(true);
        CFG_SCOPED_OVERRIDE viewer("fsyn_enable_zorvath", on ? "on" : "off");
        CFG_SCOPED_OVERRIDE recording("fsyn_redirect_zv_to_file", "on");
        MSG_CAPTURE capture;
        FIXTURE f;
        RUVE_ZORVATH* link = f.expert->get_fsyn_zorvath();
        // The link object exists even with the viewer off; is_enabled tells the two states apart,
        // and when it is off the counters stay at zero.
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->is_enabled(), on);
        // Considered twice and modified once, so the two counters end at 2 and 1 and cannot be
        // mistaken for each other.
        f.api->consider_atom(f.a);
        f.api->consider_atom(f.a);
        f.api->modify_atom(f.a);
        EXPECT_EQ(link->get_considered_count(f.a->get_id()), on ? 2 : 0);
        EXPECT_EQ(link->get_modified_count(f.a->get_id()), on ? 1 : 0);
        EXPECT_EQ(link->get_modified_count(f.b->get_id()), 0);
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

// ---------------------------------------------------------------------------
// Don't-touch rules
// ---------------------------------------------------------------------------

TEST(RuveApiDontTouch, RuleOrder) {
    // Bits of the setup field, tested with &. HOST_REFUSES and VIRTUAL act on the atom under test,
    // while WRITE_LOG changes how the whole fixture is built.
    enum SETUP { NONE = 0, HOST_REFUSES = 1, VIRTUAL = 2, WRITE_LOG = 4 };
    struct CASE {
        const char* name;
        int setup;
        // A pointer to member, because the fixture is built anew for each case: the table can name
        // the atom before it exists, and f.*c.atom picks it later.
        CDB_ATOM_NODE* FIXTURE::*atom;
        e_AMM_ATOM_MOD_OPS op;
        bool expected;
    } cases[] = {
        {"plain LUT", NONE, &FIXTURE::b, 7, false},
        {"host refusal wins", HOST_REFUSES, &FIXTURE::b, 7, true},
        {"host refuses another op", HOST_REFUSES, &FIXTURE::b, 5, false},
        {"virtual node, op 5", VIRTUAL, &FIXTURE::b, 5, true},
        {"virtual node, op 8", VIRTUAL, &FIXTURE::b, 8, true},
        {"virtual node, op 34", VIRTUAL, &FIXTURE::b, 34, true},
        {"arithmetic cell without a log", NONE, &FIXTURE::s, 7, false},
        {"arithmetic cell with a log", WRITE_LOG, &FIXTURE::s, 7, true},
        {"LUT feeding it with a log", WRITE_LOG, &FIXTURE::a, 7, true},
        {"LUT fed by it with a log", WRITE_LOG, &FIXTURE::t, 7, false},
        {"other LUT with a log", WRITE_LOG, &FIXTURE::b, 7, false},
    };
    for (const CASE& c : cases) {
        MSG_CAPTURE capture;
        FIXTURE f(27, (c.setup & WRITE_LOG) ? 6 : 0);
        // Confirms that the partner family really switched the write log on, since the last five
        // cases depend on it.
        ASSERT_EQ(f.api->is_fsyn_write_log_required(), (c.setup & WRITE_LOG) != 0) << c.name;
        CDB_ATOM_NODE* node = f.*c.atom;
        // The refusal is for op 7 alone, so the case that asks about op 5 gets false. It is also
        // booked on the atom and not on an output, so the output query below is expected to answer
        // false where the atom query answers true.
        if (c.setup & HOST_REFUSES) f.env->protect_atom(node->get_id(), 7);
        if (c.setup & VIRTUAL) f.expert->add_virtual_node(node->get_id());
        // With a log required, the arithmetic cell s and the LUT feeding it, a, are protected. t,
        // which s feeds, and b, which has no connection to s, stay free to change.
        EXPECT_EQ(f.api->is_atom_dont_touch(node->get_id(), c.op), c.expected) << c.name;
        // The output query looks at the whole atom for rules 3 to 5.
        EXPECT_EQ(f.api->is_oterm_dont_touch(node->get_output_term_by_type(DB_COMB_OUT), c.op),
                  c.expected && !(c.setup & HOST_REFUSES))
            << c.name;
        EXPECT_TRUE(capture.internal_errors().empty()) << c.name;
    }
}

TEST(RuveApiDontTouch, OutputQueryAsksTheHostForThatOutput) {
    MSG_CAPTURE capture;
    FIXTURE f;
    CDB_ATOM_OTERM* out = f.s->get_output_term_by_type(DB_SUM_OUT);
    // s has two outputs in use and just the SUM_OUT one is protected, for op 7. The other output,
    // another op and the query for the whole atom must all stay unprotected.
    f.env->protect_oterm(out, 7);
    EXPECT_TRUE(f.api->is_oterm_dont_touch(out, 7));
    EXPECT_FALSE(f.api->is_oterm_dont_touch(f.s->get_output_term_by_type(DB_COMB_OUT), 7));
    EXPECT_FALSE(f.api->is_oterm_dont_touch(out, 5));
    EXPECT_FALSE(f.api->is_atom_dont_touch(f.s->get_id(), 7));
    EXPECT_TRUE(capture.internal_errors().empty());
    EXPECT_FALSE(f.api->is_oterm_dont_touch(nullptr, 7));
    EXPECT_EQ(error_texts(capture), std::vector<std::string>{"oterm"});
}

TEST(RuveApiDontTouch, UnknownAtomIsReportedAndNotProtected) {
    MSG_CAPTURE capture;
    FIXTURE f;
    // The id belongs to no atom, so the lookup gives none; this is reported, and the answer is
    // "not protected".
    EXPECT_FALSE(f.api->is_atom_dont_touch(ruve_test::absent_atom_id(), 7));
    EXPECT_EQ(error_texts(capture), std::vector<std::string>{"node"});
}

TEST(RuveApiDontTouch, InstanceAssignmentsProtectOnlyWithTheManagerEnabled) {
    // The assignments are the same in both passes, so a changed answer can come only from the
    // option that disables the manager.
    for (bool disabled : {false, true}) {
        CFG_SCOPED_OVERRIDE off("fsyn_disable_fsyn_instance_assignments", disabled ? "on" : "off");
        MSG_CAPTURE capture;
        RUVE_HOST_COMPILE compile(27, nullptr);
        CDB_ATOM_NODE* kept = make_comb(compile.get_netlist(), 27, "edit|kept_ia");
        // The control: it has no assignment of its own, so it must not be protected in either
        // pass.
        CDB_ATOM_NODE* free_atom = make_comb(compile.get_netlist(), 27, "edit|free_ia");
        // Replication is on for the compile and off for kept's output.
        compile.get_action_point_instance()->set_bool_option(ACF_REGISTER_REPLICATION, true);
        kept->get_output_term_by_type(DB_COMB_OUT)->get_instance_name()->set_bool_option(ACF_REGISTER_REPLICATION,
                                                                                          false);
        RUVE_API* api = api_of(compile.create_env());
        ASSERT_NE(api, nullptr);
        // Selects the register-replication assignment as the one the manager looks at. Its value
        // for kept differs from that of the compile, and this is what protects the atom.
        api->get_fsyn_inst_asgn_mgr()->set_flag_mask(1u << RUVE_INST_ASGN_REGISTER_REPLICATION);
        EXPECT_EQ(api->is_atom_dont_touch(kept->get_id(), 7), !disabled) << disabled;
        EXPECT_EQ(api->is_oterm_dont_touch(kept->get_output_term_by_type(DB_COMB_OUT), 7), !disabled) << disabled;
        EXPECT_FALSE(api->is_atom_dont_touch(free_atom->get_id(), 7)) << disabled;
        kept->get_output_term_by_type(DB_COMB_OUT)->get_instance_name()->remove_option(ACF_REGISTER_REPLICATION);
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

TEST(RuveApiDontTouch, StatisticsOfAnEmptyNetlist) {
    CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
    ruve_test::TRACE_CAPTURE trace;
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(27, nullptr);
    RUVE_API* api = api_of(compile.create_env());
    ASSERT_NE(api, nullptr);
    // With no atoms the totals are zero. The summary line still has to be printed, as plain counts
    // such as "0 / 0".
    api->print_dont_touch_stats(7);
    EXPECT_EQ(trace.lines_starting_with("Results:"),
              std::vector<std::string>{"Results: 0 / 0 atoms : 0 / 0 lcells : 0 / 0 registers"});
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveApiDontTouch, StatisticsCountProtectedAtomsAndLogicCells) {
    CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
    CFG_SCOPED_OVERRIDE verbose("FSYN_PRINT_ATOM_MOD_STATS_VERBOSE", "on");
    ruve_test::TRACE_CAPTURE trace;
    MSG_CAPTURE capture;
    FIXTURE f;
    f.env->forbid_atom_modification(f.a->get_id(), 7);
    f.env->forbid_atom_modification(f.x->get_id(), 7);
    // x is given a reason code, 42, besides being forbidden, and that code ends its trace line. a
    // has none and prints 0.
    f.env->protect_atom(f.x->get_id(), 7, 42, 3);
    // Forbidden for a different op, so b must not appear among the atoms counted for op 7.
    f.env->forbid_atom_modification(f.b->get_id(), 5);
    f.api->print_dont_touch_stats(7);
    EXPECT_EQ(trace.lines_starting_with(" ... cannot modify"),
              (std::vector<std::string>{" ... cannot modify " + std::to_string(f.a->get_id()) + ": edit|a: 0",
                                        " ... cannot modify " + std::to_string(f.x->get_id()) + ": edit|x: 42"}));
    // a and x are the two protected ones among the six atoms. x and y are registers, yet all six
    // atoms count as logic cells here and the separate register count stays 0 / 0.
    EXPECT_EQ(trace.lines_starting_with("Results:"),
              std::vector<std::string>{"Results: 2 / 6 atoms : 2 / 6 lcells : 0 / 0 registers"});
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveApiDontTouch, PreparingTheHostsChecker) {
    struct CASE {
        bool duplication, retiming;
        std::vector<std::string> headings;
    } cases[] = {
        {false, false, {}},
        {true, false, {"FSYN Don't Touch Algorithm: Duplication"}},
        {true, true, {"FSYN Don't Touch Algorithm: Duplication", "FSYN Don't Touch Algorithm: Retiming"}},
    };
    for (const CASE& c : cases) {
        // The overrides are made again in each pass and before the fixture, so that no option
        // carries over from the case before.
        CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
        CFG_SCOPED_OVERRIDE dup("FSYN_PRINT_ATOM_MOD_STATS_FOR_DUPLICATION", c.duplication ? "on" : "off");
        CFG_SCOPED_OVERRIDE ret("FSYN_PRINT_ATOM_MOD_STATS_FOR_RETIMING", c.retiming ? "on" : "off");
        ruve_test::TRACE_CAPTURE trace;
        MSG_CAPTURE capture;
        FIXTURE f;
        EXPECT_TRUE(f.api->init_dont_touch_code());
        // The host's checker is set up once whichever statistics are asked for; the options add
        // just the printed reports.
        EXPECT_EQ(f.env->count_calls("init_atom_modification_manager"), 1);
        EXPECT_NE(f.api->get_fsyn_timing()->m_tdc_utility, nullptr);
        EXPECT_EQ(trace.lines_starting_with("FSYN Don't Touch"), c.headings);
        // Each printed heading has to be followed by one result line, so the two counts must be
        // equal.
        EXPECT_EQ(trace.lines_starting_with("Results:").size(), c.headings.size());
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

TEST(RuveApiDontTouch, PostRoutingPreparationRebuildsTheDelayCalculatorWhenAsked) {
    for (bool run_timing : {false, true}) {
        MSG_CAPTURE capture;
        FIXTURE f;
        // Creating the fixture may already have made such calls, so the counts before are
        // subtracted.
        const int frees = f.env->count_calls("free_tdc_utility");
        const int inits = f.env->count_calls("init_tdc_utility");
        f.api->initialize_post_routing_dont_touch_code(run_timing);
        EXPECT_EQ(f.env->count_calls("free_tdc_utility") - frees, run_timing ? 1 : 0);
        EXPECT_EQ(f.env->count_calls("init_tdc_utility") - inits, run_timing ? 1 : 0);
        // Here the total itself is checked: the host's checker is set up once with or without the
        // timing run, and not by building the fixture.
        EXPECT_EQ(f.env->count_calls("init_atom_modification_manager"), 1);
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

}  // namespace
