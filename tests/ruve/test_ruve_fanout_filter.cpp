// The fanout filter of register reuse: after any mix of netlist edits its
// list of a wide net equals a plain walk of the net's fanouts.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/ruve/ruve_fanout_filter.h"
#include "suite/cdb/cdb.h"
#include "suite/cdb/cdb_edit_log.h"
#include "tests/ruve/ruve_test_support.h"

namespace {

using ruve_test::connect;
using ruve_test::make_comb;
using ruve_test::make_ff;

constexpr int FAMILY = 6;
const DB_INPUT_PORT_TYPE DATA[6] = {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D, DB_DATA_E, DB_DATA_F};

// The register-reuse test: a register, or a LUT reading at most one signal.
// It reads the fanout's atom only, so that it also answers for every input
// of an atom at once (the filter's atom test).
bool may_lend_register_at_atom(const CDB_ATOM_NODE* node) {
    if (node->is_ff()) return true;
    if (!node->is_lcell_comb()) return false;
    int connected = 0;
    for (DB_INPUT_PORT_TYPE port : DATA) {
        const CDB_ATOM_ITERM* t = node->get_input_term_by_type(port, 0);
        if (t && t->is_connected()) ++connected;
    }
    return connected < 2;
}

bool may_lend_register(CDB_ATOM_ITERM* fanout) { return may_lend_register_at_atom(fanout->get_my_node()); }

std::vector<CDB_ATOM_ITERM*> plain_walk(const CDB_ATOM_OTERM* source) {
    std::vector<CDB_ATOM_ITERM*> out;
    for (CDB_ATOM_ITERM* t = source->get_first_fanout(); t; t = t->get_next_fanout())
        if (may_lend_register(t)) out.push_back(t);
    return out;
}

std::vector<CDB_ATOM_ITERM*> filtered(RUVE_FANOUT_FILTER* filter, CDB_ATOM_OTERM* source) {
    std::vector<CDB_ATOM_ITERM*> out;
    const std::vector<RUVE_FANOUT_FILTER::FANOUT>* list = filter->passing_fanouts(source);
    if (list)
        for (const RUVE_FANOUT_FILTER::FANOUT& f : *list) out.push_back(f.iterm);
    return out;
}

// Two wide nets (LUT outputs `a` and `b`) read by LUTs of one to three
// inputs and by registers, plus spare cells that edits wire in.
struct WIDE_NETS {
    CDB_ATOM_NETLIST netlist;
    std::vector<CDB_ATOM_NODE*> sources;
    std::vector<CDB_ATOM_NODE*> cells;
    int made = 0;

    WIDE_NETS() {
        for (int i = 0; i < 4; ++i) sources.push_back(make_comb(&netlist, FAMILY, "src" + std::to_string(i)));
        for (int i = 0; i < 120; ++i) {
            CDB_ATOM_NODE* cell = i % 5 == 4 ? make_ff(&netlist, FAMILY, name()) : make_comb(&netlist, FAMILY, name());
            cells.push_back(cell);
            if (cell->is_ff()) {
                connect(sources[size_t(i % 2)], DB_COMB_OUT, cell, DB_REGIN);
                continue;
            }
            connect(sources[size_t(i % 2)], DB_COMB_OUT, cell, DB_DATA_A);
            for (int k = 1; k <= i % 3; ++k) connect(sources[size_t(2 + k % 2)], DB_COMB_OUT, cell, DATA[k]);
        }
    }
    std::string name() { return "cell" + std::to_string(made++); }
    CDB_ATOM_OTERM* out(size_t source) { return sources[source]->get_output_term_by_type(DB_COMB_OUT); }
};

// One seeded edit of the nets: cells join, leave, change their inputs or
// go away, and new cells and registers appear.
void random_edit(WIDE_NETS& x, std::mt19937& random) {
    auto pick = [&random](size_t n) { return size_t(random() % n); };
    const size_t net = pick(2);
    switch (pick(8)) {
    case 0:  // a cell reads the net (again: it moves to the end)
        connect(x.sources[net], DB_COMB_OUT, x.cells[pick(x.cells.size())], DATA[pick(3)]);
        break;
    case 1: {  // an input opens: a LUT may start to read one signal only
        CDB_ATOM_NODE* cell = x.cells[pick(x.cells.size())];
        if (CDB_ATOM_ITERM* t = cell->get_input_term_by_type(DATA[pick(6)], 0))
            t->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
        break;
    }
    case 2: {  // an input tied to a constant counts as connected
        CDB_ATOM_NODE* cell = x.cells[pick(x.cells.size())];
        if (CDB_ATOM_ITERM* t = cell->get_input_term_by_type(DATA[pick(6)], 0)) t->set_vcc();
        break;
    }
    case 3:  // another signal joins a LUT
        connect(x.sources[2 + pick(2)], DB_COMB_OUT, x.cells[pick(x.cells.size())], DATA[1 + pick(5)]);
        break;
    case 4: {  // a new register at the end of the net
        CDB_ATOM_NODE* ff = make_ff(&x.netlist, FAMILY, x.name());
        connect(x.sources[net], DB_COMB_OUT, ff, DB_REGIN);
        x.cells.push_back(ff);
        break;
    }
    case 5: {  // a cell goes away
        if (x.cells.size() < 40) break;
        const size_t k = pick(x.cells.size());
        CDB_ATOM_NODE* cell = x.cells[k];
        x.cells.erase(x.cells.begin() + std::ptrdiff_t(k));
        x.netlist.delete_atom(cell);
        break;
    }
    case 6:  // the fanouts of a side signal move onto the net
        if (pick(10) == 0) x.out(net)->adopt_fanouts(x.out(2 + pick(2)), false);
        break;
    default:  // a new LUT reading the net and another signal
    {
        CDB_ATOM_NODE* lut = make_comb(&x.netlist, FAMILY, x.name());
        connect(x.sources[net], DB_COMB_OUT, lut, DB_DATA_A);
        if (pick(2)) connect(x.sources[2], DB_COMB_OUT, lut, DB_DATA_B);
        x.cells.push_back(lut);
        break;
    }
    }
}

// Makes `steps` steps of `edit` on fresh nets; after a step where `ask`
// says so, the filter's lists of both wide nets equal a plain walk.
// With `atom_test`, the filter skips the inputs of atoms it refuses.
template <typename EDIT, typename ASK>
void check_lists_after_steps(unsigned seed, int steps, EDIT edit, ASK ask,
                             RUVE_FANOUT_FILTER::ATOM_TEST atom_test = nullptr) {
    WIDE_NETS x;
    RUVE_FANOUT_FILTER filter(may_lend_register, std::move(atom_test));
    ASSERT_TRUE(filter.start());
    std::mt19937 random(seed);
    for (int step = 0; step < steps; ++step) {
        edit(x, random);
        if (!ask(random)) continue;
        for (size_t s = 0; s < 2; ++s)
            ASSERT_EQ(filtered(&filter, x.out(s)), plain_walk(x.out(s))) << "net " << s << " after step " << step;
    }
}

TEST(RuveFanoutFilter, ListFollowsEveryKindOfEdit) {
    // Several edits may pile up between two questions.
    check_lists_after_steps(7, 3000, random_edit, [](std::mt19937& random) { return random() % 3 == 0; });
}

// The atom test spares the catch-up the inputs of cells that cannot lend a
// register (LUTs reading several signals); it must leave every list as the
// plain walk has it, also for cells that start or stop being such LUTs, for
// registers and for cells that are deleted.
TEST(RuveFanoutFilter, ListsAreTheSameWithTheAtomTest) {
    for (unsigned seed : {7u, 19u})
        check_lists_after_steps(
            seed, 3000, random_edit, [](std::mt19937& random) { return random() % 3 == 0; },
            may_lend_register_at_atom);
}

// Long runs of edits between two questions: the same atoms edited again and
// again, atoms deleted and new ones made (possibly at a freed address) in
// one catch-up, logs of growing length.
TEST(RuveFanoutFilter, ListFollowsLongRunsOfEditsBetweenQuestions) {
    WIDE_NETS x;
    RUVE_FANOUT_FILTER filter(may_lend_register);
    ASSERT_TRUE(filter.start());
    std::mt19937 random(11);
    for (int edits : {20, 300, 5, 1000, 60, 2000, 1}) {
        for (int k = 0; k < edits; ++k) random_edit(x, random);
        for (size_t s = 0; s < 2; ++s)
            ASSERT_EQ(filtered(&filter, x.out(s)), plain_walk(x.out(s))) << "net " << s << " after " << edits;
    }
}

// One edit of register reuse: a register (mostly the newest one reading a
// net, which ends its list) lends its output to a cell input, which stamps
// the register; then, sometimes, what it reads changes too.
void reuse_edit(WIDE_NETS& x, std::mt19937& random) {
    auto pick = [&random](size_t n) { return size_t(random() % n); };
    std::vector<CDB_ATOM_NODE*> registers;
    for (CDB_ATOM_NODE* cell : x.cells)
        if (cell->is_ff()) registers.push_back(cell);
    if (registers.empty()) return;
    CDB_ATOM_NODE* ff = pick(2) ? registers.back() : registers[pick(registers.size())];
    CDB_ATOM_NODE* reader = x.cells[pick(x.cells.size())];
    if (reader != ff) {
        CDB_ATOM_ITERM* input = reader->get_input_term_by_type(DATA[pick(6)], 0);
        if (!input) input = reader->add_input_term(DATA[0], 0);
        ff->get_output_term_by_type(DB_REG_OUT)->insert_type_unsafe_fanout(input);
    }
    CDB_ATOM_ITERM* data = ff->get_input_term_by_type(DB_REGIN, 0);
    switch (pick(8)) {
    case 0:  // the data input opens: the register leaves its list
        if (data) data->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
        break;
    case 1:  // the data input moves to the other net
        connect(x.sources[pick(2)], DB_COMB_OUT, ff, DB_REGIN);
        break;
    case 2:  // the data input is connected again: it ends the fanout list
        if (data && data->get_source()) {
            CDB_ATOM_OTERM* source = data->get_source();
            data->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
            data->insert_fanin(source);
        }
        break;
    case 3:  // the register reads the net a second time
        connect(x.sources[pick(2)], DB_COMB_OUT, ff, DB_CLOCK_ENABLE);
        break;
    case 4:  // a LUT ending a list gets a second signal and leaves it
        random_edit(x, random);
        connect(x.sources[2], DB_COMB_OUT, x.cells.back(), DATA[1 + pick(5)]);
        break;
    default:  // only the lending: the register keeps its place
        break;
    }
}

// Registers that lend their outputs again and again, between questions
// asked after almost every edit: the list keeps a register stamped that
// way, and follows what else such a register or the list's last cell does.
TEST(RuveFanoutFilter, ListFollowsRegistersThatLendTheirOutputs) {
    auto edit = [](WIDE_NETS& x, std::mt19937& random) {
        if (random() % 3 == 0)
            random_edit(x, random);
        else
            reuse_edit(x, random);
    };
    auto ask = [](std::mt19937& random) { return random() % 4 != 0; };
    check_lists_after_steps(13, 4000, edit, ask);
    check_lists_after_steps(13, 4000, edit, ask, may_lend_register_at_atom);
}

// The edit log names each atom once per reading: the living atoms it names
// (by their last entry) are exactly those whose stamp moved since the reader
// last emptied it, and no atom has two stamps in it unless destroyed between.
TEST(RuveFanoutFilter, LogNamesEachStampedAtomOnce) {
    WIDE_NETS x;
    std::vector<CDB_ATOM_EDIT_ENTRY> log;
    ASSERT_EQ(cdb_set_atom_edit_log(&log), nullptr);
    std::mt19937 random(5);
    unsigned long emptied_at = cdb_netlist_edits;
    for (int edits : {1, 2, 40, 3, 700, 1, 0, 90, 5, 1500}) {
        for (int k = 0; k < edits; ++k) random_edit(x, random);
        std::map<const CDB_ATOM_NODE*, bool> last_destroyed;
        std::set<const CDB_ATOM_NODE*> stamped_living;
        for (const CDB_ATOM_EDIT_ENTRY& e : log) {
            ASSERT_NE(e.atom, nullptr);
            if (!e.destroyed) {
                auto it = last_destroyed.find(e.atom);
                EXPECT_TRUE(it == last_destroyed.end() || it->second) << "atom named twice after " << edits;
            }
            last_destroyed[e.atom] = e.destroyed;
        }
        for (const auto& a : last_destroyed)
            if (!a.second) stamped_living.insert(a.first);
        std::set<const CDB_ATOM_NODE*> moved;
        for (const CDB_ATOM_NODE* n : x.netlist)
            if (n->get_edit_stamp() > emptied_at) moved.insert(n);
        EXPECT_EQ(stamped_living, moved) << "after " << edits << " edits";
        // The reader empties the log; sometimes it lets a reading pile up.
        if (random() % 4 != 0) {
            log.clear();
            emptied_at = cdb_netlist_edits;
        }
    }
    cdb_set_atom_edit_log(nullptr);
}

TEST(RuveFanoutFilter, LogBelongsToOneReaderAtATime) {
    WIDE_NETS x;
    RUVE_FANOUT_FILTER first(may_lend_register);
    RUVE_FANOUT_FILTER second(may_lend_register);
    ASSERT_TRUE(first.start());
    EXPECT_FALSE(second.start());
    EXPECT_EQ(second.passing_fanouts(x.out(0)), nullptr);
    EXPECT_EQ(filtered(&first, x.out(0)), plain_walk(x.out(0)));
    first.stop();
    EXPECT_EQ(cdb_get_atom_edit_log(), nullptr);
    EXPECT_EQ(first.passing_fanouts(x.out(0)), nullptr);
    ASSERT_TRUE(second.start());
    // A list made now follows the edits made from now on.
    EXPECT_EQ(filtered(&second, x.out(1)), plain_walk(x.out(1)));
    CDB_ATOM_NODE* ff = make_ff(&x.netlist, FAMILY, "late_ff");
    connect(x.sources[1], DB_COMB_OUT, ff, DB_REGIN);
    EXPECT_EQ(filtered(&second, x.out(1)), plain_walk(x.out(1)));
    EXPECT_EQ(filtered(&second, x.out(1)).back()->get_my_node(), ff);
}

}  // namespace
