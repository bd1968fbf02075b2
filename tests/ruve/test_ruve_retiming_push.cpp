// The retiming push engine over placed family-12 netlists analysed with unit
// delays: the iteration's order and queues, the plan of forward and backward
// pushes, node splitting, the manual entries, the MAC moves' refusals, the
// demuxed-node set, the shift-register entry and the simulator's depth
// oracle.  The family operations are answered by a probe leaf with the
// simplest register model (registers are the register atoms, a push plans one
// register per connected data input or one after the LUT output, and the
// committing operations only record their calls), so that these tests check
// the engine alone.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <unistd.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_remux.h"
#include "db/ruve/ruve_shift_reg_manager.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cfg/cfg.h"
#include "suite/cut/cut.h"
#include "suite/mem/mem_pool.h"
#include "suite/sim/sim_depth.h"
#include "tests/ruve/ruve_algorithm_test_support.h"
#include "tests/ruve/ruve_retiming_test_support.h"
#include "tests/ruve/ruve_skew_test_support.h"
#include "tests/scoped_temp_cwd.h"
#include "tests/test_support.h"

using namespace ruve_test;
using namespace ruve_retiming_test;
using ruve_algorithm_test::PLACED;

namespace {

// The leaf with the simplest register model, recording its commits.
class PROBE : public RUVE_RETIMING_SZR_STYLE {
public:
    PROBE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : RUVE_RETIMING_SZR_STYLE(api, parameters) {}

    bool has_critical_inputs(CDB_ATOM_NODE* node) override {
        for (int k = 0; k < 4; ++k)
            if (is_connected_and_critical(node, static_cast<DB_INPUT_PORT_TYPE>(DB_DATA_A + k))) return true;
        return false;
    }
    bool is_retime_possible(CDB_ATOM_NODE*) override { return true; }
    void set_ports_number_and_names(CDB_ATOM_NODE*, int* count, DB_INPUT_PORT_TYPE* ports) override {
        *count = 4;
        for (int k = 0; k < 4; ++k) ports[k] = static_cast<DB_INPUT_PORT_TYPE>(DB_DATA_A + k);
    }
    bool forward_push_get_reg(CDB_ATOM_ITERM* iterm, RETIME_REG* reg) override {
        CDB_ATOM_NODE* source = iterm->get_source() ? iterm->get_source()->get_my_node() : nullptr;
        if (!source || !source->is_ff()) return false;
        *reg = get_reg_at_node(source);
        m_reconnect_iterms.insert(iterm);
        return true;
    }
    CDB_ATOM_OTERM* backward_push_get_reg(CDB_ATOM_ITERM* iterm, RETIME_REG* reg, bool) override {
        CDB_ATOM_NODE* node = iterm->get_my_node();
        if (!node || !node->is_ff() || iterm->get_port_type() != DB_REGIN) return nullptr;
        *reg = get_reg_at_node(node);
        return reg->regout;
    }
    bool backward_push_create_regs(CDB_ATOM_NODE* node, const RETIME_REG& reg, bool*, bool*) override {
        for (int k = 0; k < 4; ++k) {
            CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(static_cast<DB_INPUT_PORT_TYPE>(DB_DATA_A + k));
            if (!iterm || !iterm->is_connected()) continue;
            RETIME_ITERM ri;
            ri.iterm = iterm;
            ri.reg = reg;
            m_tmp_reg_iterms_2.insert(ri);
        }
        return true;
    }
    bool forward_push_create_regs(CDB_ATOM_NODE* node, const RETIME_REG& reg, bool*, bool*) override {
        m_oterm_regs[node->get_output_term_by_type(DB_COMB_OUT)] = reg;
        return true;
    }
    void insert_node_to_demux(CDB_ATOM_NODE*) override {}
    int demux_nodes() override {
        demux_calls.push_back(static_cast<int>(m_nodes_to_demux.size()));
        return 0;
    }
    void use_m_fsyn_cdb_interface_remove_register(CDB_ATOM_NODE* node) override {
        calls.push_back("remove " + leaf_of(node));
    }
    void insert_register(const RETIME_ITERM& ri) override {
        calls.push_back("insert " + leaf_of(ri.iterm->get_my_node()));
    }
    void connect_to_reg_source(CDB_ATOM_ITERM* iterm) override {
        calls.push_back("reconnect " + leaf_of(iterm->get_my_node()));
    }
    void insert_register_on_oterm(CDB_ATOM_OTERM* oterm, RETIME_REG) override {
        calls.push_back("oterm " + leaf_of(oterm->get_my_node()));
    }
    void delete_register(CDB_ATOM_NODE* node) override { calls.push_back("delete " + leaf_of(node)); }

    std::vector<std::string> calls;
    std::vector<int> demux_calls;
};

using PUSH_FIXTURE = PLACED_FIXTURE;

// A probe with SRT 0.125 and the pass's direction.
std::unique_ptr<PROBE> make_probe(PUSH_FIXTURE& f, RUVE_ALGORITHM_PARAMETERS* parameters, bool backwards) {
    std::unique_ptr<PROBE> probe(new PROBE(f.placed->api, parameters));
    int ni = -1, hci = -1;
    probe->start_pass(backwards ? 0 : 1, ni, hci);
    return probe;
}

std::vector<std::string> push_leaves(const NODE_SET& set) {
    std::vector<std::string> out;
    for (CDB_ATOM_NODE* node : set) out.push_back(leaf_of(node));
    return out;
}

// ---- The iteration ----

TEST(RuveRetimingPush, CriticalCellsInTopologicalOrderBothWays) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    PUSH_FIXTURE f(FIXTURE_A, 3000);
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f.fom(), -1000);
    RUVE_ALGORITHM_PARAMETERS parameters;
    std::unique_ptr<PROBE> forward = make_probe(f, &parameters, false);
    forward->init_iteration();
    const std::vector<std::string> forward_order = push_leaves(forward->find_critical_nodes());
    EXPECT_EQ(forward_order, (std::vector<std::string>{"l4", "l3", "l2", "l1"}));

    std::unique_ptr<PROBE> backward = make_probe(f, &parameters, true);
    backward->init_iteration();
    std::vector<std::string> backward_order = push_leaves(backward->find_critical_nodes());
    std::reverse(backward_order.begin(), backward_order.end());
    EXPECT_EQ(backward_order, forward_order);
    EXPECT_TRUE(error_texts(capture).empty());
}

TEST(RuveRetimingPush, NoCriticalConnectionMakesNoOperation) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    PUSH_FIXTURE f(FIXTURE_A, 100000);
    ASSERT_TRUE(f.ok());
    RUVE_ALGORITHM_PARAMETERS parameters;
    std::unique_ptr<PROBE> probe = make_probe(f, &parameters, true);
    auto boundary_updates = [&f]() {
        return std::count(f.placed->env->m_calls.begin(), f.placed->env->m_calls.end(),
                          std::string("update_partition_boundary_info"));
    };
    const long before = boundary_updates();
    EXPECT_EQ(probe->do_iter(), 0);
    EXPECT_TRUE(probe->find_critical_nodes().empty());
    EXPECT_TRUE(probe->m_no_change_yet);
    EXPECT_EQ(boundary_updates(), before);
    EXPECT_TRUE(probe->calls.empty());
    EXPECT_TRUE(error_texts(capture).empty());
}

TEST(RuveRetimingPush, BackwardIterationMovesTheFirstRegisterItReaches) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    CFG_SCOPED_OVERRIDE full("fsyn_debug_msg_full", "on");
    PUSH_FIXTURE f(FIXTURE_A, 3000);
    ASSERT_TRUE(f.ok());
    TRACE_CAPTURE trace;
    RUVE_ALGORITHM_PARAMETERS parameters;
    std::unique_ptr<PROBE> probe = make_probe(f, &parameters, true);
    EXPECT_EQ(probe->do_iter(), 1);
    // l1 .. l3 feed no register: their pushes fail before planning.
    const std::vector<std::string> pushes = trace.lines_starting_with("backward_push (): l");
    ASSERT_GE(pushes.size(), 4u);
    EXPECT_EQ(pushes[0], "backward_push (): l1");
    EXPECT_EQ(pushes[1], "backward_push (): l2");
    EXPECT_EQ(pushes[2], "backward_push (): l3");
    EXPECT_EQ(pushes[3], "backward_push (): l4");
    EXPECT_EQ(probe->calls, (std::vector<std::string>{"remove r1", "insert l4", "insert l4"}));
    EXPECT_TRUE(traced(trace, "RTM circuit modifications: 1"));
    EXPECT_FALSE(probe->m_no_change_yet);
    EXPECT_TRUE(probe->m_nodes_to_split.empty());
    EXPECT_TRUE(error_texts(capture).empty());
}

// A cell deleted after the critical cells were found is skipped without
// being read (its memory is freed; the sanitizer build catches a read),
// also when a new atom has since taken its address: the new atom enters the
// valid atoms (as create_node makes it), and the list's entry still names
// the freed cell (a push of the new atom would trace as one of l1_new).
TEST(RuveRetimingPush, CriticalCellDeletedEarlierInTheIterationIsSkipped) {
    for (const bool address_taken_again : {false, true}) {
        SCOPED_TRACE(address_taken_again ? "address taken by a new atom" : "address free");
        SCOPED_TEMP_CWD cwd;
        MSG_CAPTURE capture;
        CFG_SCOPED_OVERRIDE full("fsyn_debug_msg_full", "on");
        PUSH_FIXTURE f(FIXTURE_A, 3000);
        ASSERT_TRUE(f.ok());
        TRACE_CAPTURE trace;
        RUVE_ALGORITHM_PARAMETERS parameters;
        std::unique_ptr<PROBE> probe = make_probe(f, &parameters, true);
        probe->init_iteration();
        const NODE_SET critical = probe->find_critical_nodes();
        CDB_ATOM_NODE* l1 = nullptr;
        for (CDB_ATOM_NODE* node : critical)
            if (leaf_of(node) == "l1") l1 = node;
        ASSERT_NE(l1, nullptr);
        probe->delete_node(l1);
        if (address_taken_again) {
            // The pool hands the freed block out again first (a sanitizer
            // build keeps freed memory away).
            CDB_ATOM_NODE* made = ruve_test::make_comb(f.netlist(), 12, "l1_new");
            if (MEM_POOL_ENABLED) {
                EXPECT_EQ(made, l1);
            }
            probe->m_valid_nodes.insert(made);
        }
        EXPECT_EQ(probe->retime_critical_nodes(critical), 1);
        EXPECT_TRUE(trace.lines_starting_with("backward_push (): l1").empty());
        EXPECT_EQ(trace.lines_starting_with("backward_push (): l4").size(), 1u);
        EXPECT_TRUE(error_texts(capture).empty());
    }
}

TEST(RuveRetimingPush, FiniIterationDeletesOrphansInAtomIdOrder) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    PUSH_FIXTURE f(FIXTURE_A, 3000);
    ASSERT_TRUE(f.ok());
    RUVE_ALGORITHM_PARAMETERS parameters;
    std::unique_ptr<PROBE> probe = make_probe(f, &parameters, false);
    probe->init_iteration();
    CDB_ATOM_NODE* r1 = f.atom("r1");
    CDB_ATOM_NODE* z = f.atom("z");
    CDB_ATOM_NODE* r0a = f.atom("r0a");
    ASSERT_TRUE(r1 && z && r0a);
    // r1 and z lose their fanout; r0a keeps its own.
    for (CDB_ATOM_NODE* reg : {r1, z})
        for (CDB_ATOM_ITERM* fanout : reg->get_output_term_by_type(DB_REG_OUT)->get_fanouts())
            fanout->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
    for (CDB_ATOM_NODE* reg : {z, r0a, r1}) probe->m_removed_registers.insert(reg);
    EXPECT_EQ(probe->fini_iteration(), 2);
    CDB_ATOM_NODE* first = r1->get_id() < z->get_id() ? r1 : z;
    CDB_ATOM_NODE* second = first == r1 ? z : r1;
    EXPECT_EQ(probe->calls, (std::vector<std::string>{"delete " + leaf_of(first), "delete " + leaf_of(second)}));
    // Forward pass outside skew mode: demultiplexing only, no split.
    EXPECT_EQ(probe->demux_calls.size(), 1u);
    EXPECT_TRUE(error_texts(capture).empty());
}

// The removed-register table keeps each register's id from the moment it
// is listed and orders by those ids: after any mix of listings, removals,
// registers deleted and new ones made (possibly at a freed address), the
// order equals the members sorted by the ids the atoms have.
TEST(RuveRetimingPush, RemovedRegisterTableOrdersByTheAtomsIds) {
    CDB_ATOM_NETLIST netlist;
    std::vector<CDB_ATOM_NODE*> atoms;
    int made = 0;
    auto make = [&]() { atoms.push_back(make_ff(&netlist, 27, "r" + std::to_string(made++))); };
    for (int i = 0; i < 40; ++i) make();
    RETIME_NODE_IDS table;
    std::vector<CDB_ATOM_NODE*> members;  // the plain record, any order
    std::mt19937 random(5);
    auto pick = [&random](size_t n) { return size_t(random() % n); };
    for (int step = 0; step < 2000; ++step) {
        CDB_ATOM_NODE* atom = atoms[pick(atoms.size())];
        const bool member = std::find(members.begin(), members.end(), atom) != members.end();
        switch (pick(4)) {
        case 0:
        case 1:  // listed (again: nothing changes)
            table.insert(atom);
            if (!member) members.push_back(atom);
            break;
        case 2:  // taken off the list
            EXPECT_EQ(table.erase(atom), member);
            members.erase(std::remove(members.begin(), members.end(), atom), members.end());
            break;
        default:  // deleted (leaving the list first, as delete_node does) and replaced
            table.erase(atom);
            members.erase(std::remove(members.begin(), members.end(), atom), members.end());
            atoms.erase(std::find(atoms.begin(), atoms.end(), atom));
            netlist.delete_atom(atom);
            make();
            break;
        }
        std::vector<std::pair<int, CDB_ATOM_NODE*> > plain;
        for (CDB_ATOM_NODE* m : members) plain.emplace_back(m->get_id(), m);
        std::sort(plain.begin(), plain.end());
        std::vector<std::pair<int, CDB_ATOM_NODE*> > kept;
        table.sorted_by_id(&kept);
        ASSERT_EQ(kept, plain) << "after step " << step;
        ASSERT_EQ(table.size(), members.size());
    }
}

// A set of marks agrees with a plain set of the same members: size,
// emptiness, the null member and every live object; every 1000th step both
// are cleared.
template <class MARKS, class T>
void check_marks_against_plain_set(MARKS& marks, std::set<T*>& members, const std::vector<T*>& live,
                                   int step) {
    ASSERT_EQ(marks.size(), members.size()) << step;
    ASSERT_EQ(marks.empty(), members.empty()) << step;
    ASSERT_EQ(marks.contains(nullptr), members.count(nullptr) == 1) << step;
    for (T* object : live) ASSERT_EQ(marks.contains(object), members.count(object) == 1) << step;
    if (step % 1000 == 999) {
        marks.clear();
        members.clear();
    }
}

// The live-atom marks (kept by atom id) against a plain set of addresses:
// random insertions, erasures and deletions (the atom leaves the marks
// first, as delete_node does, and a new atom is made, often at the freed
// address: it is not a member until inserted), the null atom among them;
// every live atom is asked about after every step.
TEST(RuveRetimingPush, LiveAtomMarksAgreeWithAPlainSet) {
    CDB_ATOM_NETLIST netlist;
    std::vector<CDB_ATOM_NODE*> atoms;
    int made = 0;
    auto make = [&]() { atoms.push_back(make_ff(&netlist, 27, "m" + std::to_string(made++))); };
    for (int i = 0; i < 40; ++i) make();
    RETIME_NODE_MARKS marks;
    std::set<CDB_ATOM_NODE*> members;  // the plain record
    std::mt19937 random(9);
    auto pick = [&random](size_t n) { return size_t(random() % n); };
    int reused = 0;
    for (int step = 0; step < 3000; ++step) {
        const size_t i = pick(atoms.size() + 1);
        CDB_ATOM_NODE* atom = i == atoms.size() ? nullptr : atoms[i];
        switch (pick(4)) {
            case 0:
            case 1:
                marks.insert(atom);
                members.insert(atom);
                break;
            case 2:
                EXPECT_EQ(marks.erase(atom), members.erase(atom) == 1) << step;
                break;
            default:
                if (!atom) break;
                marks.erase(atom);
                members.erase(atom);
                atoms.erase(atoms.begin() + static_cast<std::ptrdiff_t>(i));
                netlist.delete_atom(atom);
                make();
                reused += atoms.back() == atom ? 1 : 0;
                break;
        }
        ASSERT_NO_FATAL_FAILURE(check_marks_against_plain_set(marks, members, atoms, step));
    }
    // The pool hands a freed block out again first: new atoms took freed
    // addresses (a sanitizer build keeps freed memory away).
    if (MEM_POOL_ENABLED) {
        EXPECT_GT(reused, 0);
    }
}

// The new-input marks (kept under the terms' atom ids) against a plain set
// of addresses: registers with four input terms each, so that an atom holds
// several members and one is erased between others; random insertions,
// erasures and deletions (the atom's terms leave the marks first, as
// delete_node does, and a new register is made, often at freed addresses:
// its terms are not members until inserted), the null term among them; every
// live term is asked about after every step.
TEST(RuveRetimingPush, NewInputMarksAgreeWithAPlainSet) {
    const DB_INPUT_PORT_TYPE PORTS[] = {DB_REGIN, DB_CLOCK, DB_CLOCK_ENABLE, DB_CLEAR};
    CDB_ATOM_NETLIST netlist;
    std::vector<CDB_ATOM_NODE*> atoms;
    std::vector<CDB_ATOM_ITERM*> terms;  // the live atoms' terms
    int made = 0;
    auto make = [&]() {
        CDB_ATOM_NODE* atom = make_ff(&netlist, 27, "t" + std::to_string(made++));
        atoms.push_back(atom);
        for (DB_INPUT_PORT_TYPE port : PORTS) {
            CDB_ATOM_ITERM* iterm = atom->get_input_term_by_type(port, 0);
            terms.push_back(iterm ? iterm : atom->add_input_term(port, 0));
        }
    };
    for (int i = 0; i < 30; ++i) make();
    RETIME_ITERM_MARKS marks;
    std::set<CDB_ATOM_ITERM*> members;  // the plain record
    std::mt19937 random(11);
    auto pick = [&random](size_t n) { return size_t(random() % n); };
    for (int step = 0; step < 4000; ++step) {
        const size_t i = pick(terms.size() + 1);
        CDB_ATOM_ITERM* term = i == terms.size() ? nullptr : terms[i];
        switch (pick(5)) {
            case 0:
            case 1:
                marks.insert(term);
                members.insert(term);
                break;
            case 2:
            case 3:
                EXPECT_EQ(marks.erase(term), members.erase(term) == 1) << step;
                break;
            default: {
                if (!term) break;
                CDB_ATOM_NODE* atom = term->get_my_node();
                for (CDB_ATOM_ITERM* own : atom->get_input_terms())
                    if (own) {
                        marks.erase(own);
                        members.erase(own);
                        terms.erase(std::find(terms.begin(), terms.end(), own));
                    }
                atoms.erase(std::find(atoms.begin(), atoms.end(), atom));
                netlist.delete_atom(atom);
                make();
                break;
            }
        }
        ASSERT_NO_FATAL_FAILURE(check_marks_against_plain_set(marks, members, terms, step));
    }
}

// ---- Push planning ----

// Extra registers and loads hung on fixture A's l4 output.
TEST(RuveRetimingPush, BackwardPushNeedsRegisterFanoutsOnly) {
    struct CASE {
        const char* what;
        bool add_lut_fanout;  // a LUT beside r1 at l4's output
        bool expect_push;
        bool expect_split;
    };
    const CASE cases[] = {
        {"register only", false, true, false},
        {"a LUT beside the register", true, false, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        SCOPED_TEMP_CWD cwd;
        MSG_CAPTURE capture;
        PUSH_FIXTURE f(FIXTURE_A, 3000);
        ASSERT_TRUE(f.ok());
        CDB_ATOM_NODE* l4 = f.atom("l4");
        ASSERT_NE(l4, nullptr);
        if (c.add_lut_fanout) {
            CDB_ATOM_NODE* sink = make_comb(f.netlist(), 12, "sink");
            connect(l4, DB_COMB_OUT, sink, DB_DATA_A);
        }
        RUVE_ALGORITHM_PARAMETERS parameters;
        std::unique_ptr<PROBE> probe = make_probe(f, &parameters, true);
        probe->init_iteration();
        EXPECT_EQ(probe->backward_push(l4, false), c.expect_push);
        EXPECT_EQ(probe->m_nodes_to_split.contains(l4), c.expect_split);
        EXPECT_EQ(probe->calls.empty(), !c.expect_push);
        EXPECT_TRUE(error_texts(capture).empty());
    }
}

TEST(RuveRetimingPush, ForwardPushAcrossRegistersWithOtherEnablesQueuesThemForDemux) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    CFG_SCOPED_OVERRIDE full("fsyn_debug_msg_full", "on");
    PUSH_FIXTURE f(FIXTURE_A, 3000);
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NODE* r0a = f.atom("r0a");
    CDB_ATOM_NODE* r0b = f.atom("r0b");
    CDB_ATOM_NODE* l1 = f.atom("l1");
    ASSERT_TRUE(r0a && r0b && l1);
    RUVE_ALGORITHM_PARAMETERS parameters;
    {
        std::unique_ptr<PROBE> probe = make_probe(f, &parameters, false);
        probe->init_iteration();
        EXPECT_TRUE(probe->forward_push(l1, false));
        EXPECT_EQ(probe->calls, (std::vector<std::string>{"reconnect l1", "reconnect l1", "oterm l1"}));
    }
    // Two enables from two different cells.
    CDB_ATOM_NODE* e1 = make_comb(f.netlist(), 12, "e1");
    CDB_ATOM_NODE* e2 = make_comb(f.netlist(), 12, "e2");
    connect(e1, DB_COMB_OUT, r0a, DB_CLOCK_ENABLE);
    connect(e2, DB_COMB_OUT, r0b, DB_CLOCK_ENABLE);
    TRACE_CAPTURE trace;
    std::unique_ptr<PROBE> probe = make_probe(f, &parameters, false);
    probe->init_iteration();
    EXPECT_FALSE(probe->forward_push(l1, false));
    EXPECT_TRUE(probe->calls.empty());
    EXPECT_TRUE(probe->m_nodes_to_demux.contains(r0a));
    EXPECT_TRUE(probe->m_nodes_to_demux.contains(r0b));
    EXPECT_TRUE(traced(trace, "Inserted node " + std::to_string(r0a->get_id()) + " to be demuxed"));
    EXPECT_TRUE(error_texts(capture).empty());
}

TEST(RuveRetimingPush, RegisterAgeLimit) {
    struct CASE {
        int max_age;
        int age_of_r1;
        bool expect_push;
    };
    const CASE cases[] = {{0, 5, true}, {2, 1, true}, {2, 2, false}, {1, 1, false}, {1, 0, true}, {1, -1, true}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(::testing::Message() << "MAX_AGE=" << c.max_age << " age " << c.age_of_r1);
        SCOPED_TEMP_CWD cwd;
        MSG_CAPTURE capture;
        CFG_SCOPED_OVERRIDE full("fsyn_debug_msg_full", "on");
        PUSH_FIXTURE f(FIXTURE_A, 3000);
        ASSERT_TRUE(f.ok());
        RUVE_ALGORITHM_PARAMETERS parameters;
        if (c.max_age) parameters.read_parameters_from_string("MAX_AGE=" + std::to_string(c.max_age));
        TRACE_CAPTURE trace;
        std::unique_ptr<PROBE> probe = make_probe(f, &parameters, true);
        probe->init_iteration();
        // -1: no entry at all (reads as age 0).
        if (c.age_of_r1 >= 0) probe->set_register_age(f.atom("r1"), c.age_of_r1);
        EXPECT_EQ(probe->backward_push(f.atom("l4"), false), c.expect_push);
        if (c.expect_push) {
            EXPECT_EQ(probe->m_move_register_age, std::max(c.age_of_r1, 0));
        } else {
            EXPECT_TRUE(traced(trace, "Push aborted due to maximum register age of " + std::to_string(c.max_age)));
        }
        EXPECT_TRUE(error_texts(capture).empty());
    }
}

TEST(RuveRetimingPush, PlannedInputOnTheEnableNetAbortsTheBackwardPush) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    CFG_SCOPED_OVERRIDE full("fsyn_debug_msg_full", "on");
    PUSH_FIXTURE f(FIXTURE_A, 3000);
    ASSERT_TRUE(f.ok());
    // r1's clock enable is driven by r0b, which also drives l4's B input.
    connect(f.atom("r0b"), DB_REG_OUT, f.atom("r1"), DB_CLOCK_ENABLE);
    TRACE_CAPTURE trace;
    RUVE_ALGORITHM_PARAMETERS parameters;
    std::unique_ptr<PROBE> probe = make_probe(f, &parameters, true);
    probe->init_iteration();
    EXPECT_FALSE(probe->backward_push(f.atom("l4"), false));
    EXPECT_TRUE(traced(trace, "backward_push() : abort, secondary signal reuse"));
    EXPECT_TRUE(probe->calls.empty());
    EXPECT_TRUE(error_texts(capture).empty());
}

TEST(RuveRetimingPush, FailedPlanLeavesTheSavedNetlistAsItWas) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    PUSH_FIXTURE f(FIXTURE_A, 3000);
    ASSERT_TRUE(f.ok());
    std::string before, after, error;
    ASSERT_TRUE(cdb_netlist_to_text(*f.netlist(), &before, &error)) << error;
    RUVE_ALGORITHM_PARAMETERS parameters;
    std::unique_ptr<PROBE> probe = make_probe(f, &parameters, true);
    probe->init_iteration();
    EXPECT_FALSE(probe->backward_push(f.atom("l1"), false));
    EXPECT_FALSE(probe->backward_push(f.atom("l2"), true));
    ASSERT_TRUE(cdb_netlist_to_text(*f.netlist(), &after, &error)) << error;
    EXPECT_EQ(after, before);
}

// ---- Node splitting ----

TEST(RuveRetimingPush, SplitGroupsFanoutRegistersByCompatibility) {
    struct CASE {
        const char* what;
        int enables;          // registers r_k, k < 3, get enable source e_{min(k, enables-1)}
        bool inverted_third;  // the third register is seen inverted
        bool lut_fanout;      // plus one non-register fanout
        int copies;
    };
    const CASE cases[] = {
        {"three enables and a LUT", 3, false, true, 3},
        {"all compatible", 1, false, false, 0},
        {"polarity only", 1, true, false, 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        SCOPED_TEMP_CWD cwd;
        MSG_CAPTURE capture;
        PUSH_FIXTURE f(FIXTURE_A, 3000);
        ASSERT_TRUE(f.ok());
        CDB_ATOM_NODE* l5 = f.atom("l5");
        ASSERT_NE(l5, nullptr);
        std::vector<CDB_ATOM_NODE*> enables;
        for (int e = 0; e < c.enables; ++e) enables.push_back(make_comb(f.netlist(), 12, "en" + std::to_string(e)));
        RUVE_ALGORITHM_PARAMETERS parameters;
        std::unique_ptr<PROBE> probe = make_probe(f, &parameters, true);
        probe->init_iteration();
        for (int k = 0; k < 3; ++k) {
            CDB_ATOM_NODE* enable = enables[static_cast<size_t>(std::min(k, c.enables - 1))];
            CDB_ATOM_NODE* reg = f.add_register(l5, "extra" + std::to_string(k), enable);
            if (k == 2 && c.inverted_third) probe->m_inverted_nodes.insert(reg);
        }
        if (c.lut_fanout) connect(l5, DB_COMB_OUT, make_comb(f.netlist(), 12, "sink"), DB_DATA_A);
        // The fixture's own register z joins the first group.
        connect(enables[0], DB_COMB_OUT, f.atom("z"), DB_CLOCK_ENABLE);
        const std::vector<CDB_ATOM_ITERM*> fanouts = l5->get_output_term_by_type(DB_COMB_OUT)->get_fanouts();
        EXPECT_EQ(probe->count_split_nodes(fanouts), c.copies);
        const int atoms_before = static_cast<int>(f.netlist()->size());
        EXPECT_EQ(probe->do_split_nodes(l5, fanouts), static_cast<int>(fanouts.size()));
        EXPECT_EQ(static_cast<int>(f.netlist()->size()), atoms_before + c.copies);
        EXPECT_EQ(probe->m_nodes_created, c.copies);
        // Every fanout keeps a driver: the cell or one of its copies.
        for (CDB_ATOM_ITERM* fanout : fanouts) {
            ASSERT_NE(fanout->get_source(), nullptr);
            EXPECT_EQ(fanout->get_source()->get_port_type(), DB_COMB_OUT);
        }
        EXPECT_TRUE(error_texts(capture).empty());
    }
}

TEST(RuveRetimingPush, SplitRefusals) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    CFG_SCOPED_OVERRIDE full("fsyn_debug_msg_full", "on");
    PUSH_FIXTURE f(FIXTURE_A, 3000);
    ASSERT_TRUE(f.ok());
    RUVE_ALGORITHM_PARAMETERS parameters;
    std::unique_ptr<PROBE> probe = make_probe(f, &parameters, true);
    probe->init_iteration();
    CDB_ATOM_NODE* l5 = f.atom("l5");
    // Five more groups: five copies leave the cell alone.
    for (int k = 0; k < 5; ++k)
        f.add_register(l5, "g" + std::to_string(k), make_comb(f.netlist(), 12, "ge" + std::to_string(k)));
    probe->m_nodes_to_split.insert(l5);
    EXPECT_EQ(probe->split_nodes(), 0);
    EXPECT_EQ(probe->m_nodes_created, 0);
    // A fanout with a global kind stops the split whatever the count.
    CDB_ATOM_NODE* l2 = f.atom("l2");
    CDB_ATOM_ITERM* global = connect(l2, DB_COMB_OUT, make_ff(f.netlist(), 12, "gl"), DB_REGIN);
    global->set_global_type(1);
    probe->m_nodes_to_split.insert(l2);
    EXPECT_EQ(probe->split_nodes(), 0);
    // Manual entries: an unknown id; a non-logic atom.
    TRACE_CAPTURE trace;
    EXPECT_FALSE(probe->single_split_node(absent_atom_id()));
    EXPECT_TRUE(traced(trace, "Atom not found."));
    EXPECT_FALSE(probe->single_backward_push(absent_atom_id()));
    EXPECT_FALSE(probe->single_split_node(f.atom("r1")->get_id()));
    EXPECT_TRUE(traced(trace, "Unable to split - atom must be an lcell comb or a mac."));
    EXPECT_FALSE(probe->single_forward_push(f.atom("r1")->get_id()));
    EXPECT_TRUE(traced(trace, "Unable to retime - atom must be an lcell comb or a mac."));
    EXPECT_TRUE(error_texts(capture).empty());
}

// ---- MAC moves: refusals ----

TEST(RuveRetimingPush, MacMovesRefuseWrongAtomsDirectionsAndSwitches) {
    SCOPED_TEMP_CWD cwd;
    PUSH_FIXTURE f(FIXTURE_A, 3000);
    ASSERT_TRUE(f.ok());
    RUVE_ALGORITHM_PARAMETERS parameters;
    std::unique_ptr<PROBE> probe = make_probe(f, &parameters, true);
    CDB_ATOM_NODE* lut = f.atom("l1");
    CDB_ATOM_NODE* mac_out = ruve_timing_test::add_mac_out(f.netlist(), "mo");
    ASSERT_NE(mac_out, nullptr);
    typedef bool (RUVE_RETIMING::*MOVE)(CDB_ATOM_NODE*);
    struct CASE {
        const char* what;
        MOVE move;
        bool on_mac;
        bool backwards;
        bool mac_enabled;
        const char* error;  // null: refused without an internal error
    };
    const CASE cases[] = {
        {"forward out on a LUT", &RUVE_RETIMING::pushforward_mac_output_register, false, false, true,
         "mac_out->is_mac_out()"},
        {"forward out backwards", &RUVE_RETIMING::pushforward_mac_output_register, true, true, true,
         "!m_retime_backwards"},
        {"forward out disabled", &RUVE_RETIMING::pushforward_mac_output_register, true, false, false,
         "m_mac_retiming_enabled"},
        {"forward out, no slice", &RUVE_RETIMING::pushforward_mac_output_register, true, false, true, nullptr},
        {"back on a LUT", &RUVE_RETIMING::pushback_mac_output_register, false, true, true,
         "mac->is_mac_mult() || mac->is_mac_out()"},
        {"back forwards", &RUVE_RETIMING::pushback_mac_output_register, true, false, true, "m_retime_backwards"},
        {"back disabled", &RUVE_RETIMING::pushback_mac_output_register, true, true, false, "m_mac_retiming_enabled"},
        {"back, no slice", &RUVE_RETIMING::pushback_mac_output_register, true, true, true, "slice"},
        {"across on a LUT", &RUVE_RETIMING::forward_push_across_mac, false, false, true,
         "mac->is_mac_mult() || mac->is_mac_out()"},
        {"across backwards", &RUVE_RETIMING::forward_push_across_mac, true, true, true, "!m_retime_backwards"},
        {"across disabled", &RUVE_RETIMING::forward_push_across_mac, true, false, false, "m_mac_retiming_enabled"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        MSG_CAPTURE capture;
        probe->m_retime_backwards = c.backwards;
        probe->m_mac_retiming_enabled = c.mac_enabled;
        EXPECT_FALSE((probe.get()->*c.move)(c.on_mac ? mac_out : lut));
        const std::vector<std::string> errors = error_texts(capture);
        if (c.error) {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0], c.error);
        } else {
            EXPECT_TRUE(errors.empty());
        }
    }
    // Without a clock nothing is packed, and without a slice nothing is
    // removed; each is reported and changes nothing.
    MSG_CAPTURE capture;
    probe->m_mac_retiming_enabled = true;
    RETIME_REG reg;
    EXPECT_FALSE(probe->add_mac_output_register(mac_out, reg));
    probe->remove_mac_mult_input_regs(mac_out, nullptr, true);
    EXPECT_EQ(error_texts(capture), (std::vector<std::string>{"clock_and_ena_used", "slice"}));
    EXPECT_FALSE(CUT_MAC_UTIL::is_output_port_registered(mac_out, DB_DATA_OUT));
    EXPECT_EQ(probe->find_mac_slice(mac_out), nullptr);
    EXPECT_FALSE(probe->is_mac_clock_input_used_by_any_register(mac_out, 0));
}

// ---- The demuxed-node set and the shift-register entry ----

TEST(RuveRetimingPush, DemuxedNodeSet) {
    SCOPED_TEMP_CWD cwd;
    PUSH_FIXTURE f(FIXTURE_A, 3000);
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NODE* lut = f.atom("l1");
    RUVE_REMUX::clear_demuxed_nodes();
    {
        MSG_CAPTURE capture;
        RUVE_REMUX::add_demuxed_node(lut->get_id());
        EXPECT_TRUE(RUVE_REMUX::is_a_demuxed_node(lut));
        EXPECT_FALSE(RUVE_REMUX::is_a_demuxed_node(f.atom("l2")));
        EXPECT_TRUE(error_texts(capture).empty());
    }
    MSG_CAPTURE capture;
    RUVE_REMUX::add_demuxed_node(lut->get_id());
    EXPECT_EQ(RUVE_REMUX::m_demuxed_nodes->size(), 1u);
    EXPECT_FALSE(RUVE_REMUX::is_a_demuxed_node(nullptr));
    EXPECT_EQ(error_texts(capture),
              (std::vector<std::string>{"m_demuxed_nodes->find(node_id) == m_demuxed_nodes->end()", "node"}));
    RUVE_REMUX::clear_demuxed_nodes();
}

// ---- The depth oracle ----

TEST(SimUnitDelayDepth, PathKinds) {
    struct CASE {
        const char* blif;
        int ff_ff, pi_ff, ff_po, pi_po;
    };
    const CASE cases[] = {
        {FIXTURE_A, 4, 0, 0, -1},
        {".model c\n.inputs a b\n.outputs y\n.names a b n\n11 1\n.names n y\n0 1\n.end\n", -1, -1, -1, 2},
        {".model d\n.inputs clk a\n.outputs y\n.latch a q re clk 0\n.names q a n\n11 1\n.names n y\n1 1\n.end\n", -1,
         0, 2, 2},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.blif);
        std::unique_ptr<CDB_ATOM_NETLIST> netlist = ruve_skew_test::import_text(c.blif, 12);
        ASSERT_NE(netlist, nullptr);
        std::string error;
        const std::optional<SIM_UNIT_DELAY_DEPTH> depth = sim_unit_delay_depth(*netlist, &error);
        ASSERT_TRUE(depth.has_value()) << error;
        EXPECT_EQ(depth->ff_to_ff, c.ff_ff);
        EXPECT_EQ(depth->pi_to_ff, c.pi_ff);
        EXPECT_EQ(depth->ff_to_po, c.ff_po);
        EXPECT_EQ(depth->pi_to_po, c.pi_po);
    }
}

TEST(SimUnitDelayDepth, CombinationalLoopIsRefusedByName) {
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = ruve_skew_test::import_text(FIXTURE_A, 12);
    ASSERT_NE(netlist, nullptr);
    CDB_ATOM_NODE* l1 = nullptr;
    CDB_ATOM_NODE* l3 = nullptr;
    for (CDB_ATOM_NODE* node : *netlist) {
        if (leaf_of(node) == "l1") l1 = node;
        if (leaf_of(node) == "l3") l3 = node;
    }
    ASSERT_TRUE(l1 && l3);
    // l3 drives l1's first input: l1 -> l2 -> l3 -> l1.
    CDB_ATOM_ITERM* input = l1->get_input_term_by_type(DB_DATA_A);
    input->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
    input->insert_fanin(l3->get_output_term_by_type(DB_COMB_OUT));
    std::string error;
    EXPECT_FALSE(sim_unit_delay_depth(*netlist, &error).has_value());
    EXPECT_NE(error.find("combinational loop"), std::string::npos) << error;
    EXPECT_TRUE(error.find("l1") != std::string::npos || error.find("l2") != std::string::npos ||
                error.find("l3") != std::string::npos)
        << error;
}

}  // namespace

namespace {

// ---- frisc (family 12, unit delays, period 8000) ----

TEST(RuveRetimingPushQuality, FriscBeforeRetiming) {
    const std::string path = physopt_test::bench_file("mcnc_frisc_k4.blif.gz");
    if (path.empty()) GTEST_SKIP() << "benchmark netlists not found (set PHYSOPT_BENCH_DIR)";
    CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", "on");
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    ruve_timing_test::UNIT_DELAY_ANALYSER delays(8000);
    PLACED f(12, path);
    ASSERT_TRUE(f.ok());
    f.api->get_fsyn_timing()->refresh_tdb_netlist(false, true);
    f.api->get_fsyn_timing()->perform_timing_analysis();
    EXPECT_EQ(f.api->get_fsyn_timing()->get_figure_of_merit(false), -15000);
    std::string error;
    const std::optional<SIM_UNIT_DELAY_DEPTH> depth = sim_unit_delay_depth(*f.compile->get_netlist(), &error);
    ASSERT_TRUE(depth.has_value()) << error;
    EXPECT_EQ(depth->ff_to_ff, 23);
    EXPECT_EQ(depth->pi_to_ff, 20);
    EXPECT_EQ(depth->ff_to_po, 1);
    EXPECT_EQ(depth->pi_to_po, 1);
    EXPECT_TRUE(error_texts(capture).empty());
}

}  // namespace
