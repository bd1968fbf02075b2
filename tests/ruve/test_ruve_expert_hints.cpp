// The expert's host hints: the early netlist saved, discarded and restored
// around a placement attempt, the pipelining query, the timing patch of
// virtual nodes and the host's early-netlist save steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_pipe_async.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_env.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cfg/cfg.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/test_support.h"

using namespace ruve_test;

namespace {

// Test access to the expert's flow flags and test-string parts.
struct HINTS_ACCESS : RUVE_EXPERT {
    static void enable_flow(RUVE_EXPERT* e, e_fsyn_flow flow, bool on) {
        (e->*(&HINTS_ACCESS::m_fsyn_flow_is_enabled))[flow] = on;
    }
    static void enable_algorithm(RUVE_EXPERT* e, int id, bool on) { (e->*(&HINTS_ACCESS::m_algorithm_list))[id] = on; }
    static void set_test_string_parts(RUVE_EXPERT* e, const std::string& early, const std::string& late) {
        e->*(&HINTS_ACCESS::m_test_string_early) = early;
        e->*(&HINTS_ACCESS::m_test_string_late) = late;
    }
};

int hint_index_of(const std::vector<std::string>& lines, const std::string& line, int from = 0) {
    for (size_t i = static_cast<size_t>(std::max(from, 0)); i < lines.size(); ++i)
        if (lines[i] == line) return static_cast<int>(i);
    return -1;
}

// The first line from `from` on that starts with `prefix`; -1 without one.
// The CPU-time lines end with whole seconds, which depend on the machine and
// on what the process did before.
int hint_index_starting(const std::vector<std::string>& lines, const std::string& prefix, int from = 0) {
    for (size_t i = static_cast<size_t>(std::max(from, 0)); i < lines.size(); ++i)
        if (lines[i].compare(0, prefix.size(), prefix) == 0) return static_cast<int>(i);
    return -1;
}

// A compile of family 27 over two LUTs feeding a third and a register, with
// the engine's chip map (states are kept only while there is one), in a
// temporary working directory.
class RuveExpertHostHints : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_cwd.ok());
        m_compile.reset(new RUVE_HOST_COMPILE(27, new CDB_ATOM_NETLIST()));
        CDB_ATOM_NETLIST* netlist = m_compile->get_netlist();
        CDB_ATOM_NODE* c = ruve_test::add_small_dorrel_chain(netlist);
        m_c_id = c->get_id();
        m_env = m_compile->create_env();
        m_expert = dynamic_cast<RUVE_EXPERT*>(m_env->get_fsyn_expert());
        ASSERT_NE(m_expert, nullptr);
        m_api = m_expert->get_fsyn_api();
        m_api->init_chip_map(0);
    }
    void TearDown() override {
        m_compile.reset();
        m_cwd.remove_contents();
    }
    // An edit that changes the netlist's file: c's mask complemented and its
    // second input tied (nothing when a sweep removed c).
    void edit() {
        CDB_ATOM_NODE* c = m_compile->get_netlist()->get_atom(m_c_id);
        if (!c) return;  // swept away
        c->set_lutmask(CDB_LUTMASK(6, ~c->get_lutmask_value()), false);
        if (CDB_ATOM_ITERM* in = c->get_input_term_by_type(DB_DATA_B, 0))
            in->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_GND);
    }

    SCOPED_TEMP_CWD m_cwd;  // the state files go to the working directory
    std::unique_ptr<RUVE_HOST_COMPILE> m_compile;
    RUVE_HOST_ENV* m_env = nullptr;
    RUVE_EXPERT* m_expert = nullptr;
    RUVE_API* m_api = nullptr;
    int m_c_id = -1;
};

// Save, discard, restore: the discard frees the state and its files, and the
// restore then finds -1 and restores nothing.
TEST_F(RuveExpertHostHints, SaveDiscardRestore) {
    MSG_CAPTURE capture;
    HINTS_ACCESS::enable_flow(m_expert, FIT_EARLY_FSYN_FLOW, true);
    EXPECT_EQ(m_expert->get_early_netlist_state(), -1);
    m_expert->save_early_netlist_incase_vpr_fails();
    EXPECT_EQ(m_expert->get_early_netlist_state(), 0);
    EXPECT_EQ(state_file_names().size(), 2u);
    m_expert->discard_early_netlist();
    EXPECT_EQ(m_expert->get_early_netlist_state(), -1);
    EXPECT_TRUE(state_file_names().empty());
    const std::string before = netlist_bytes(*m_compile->get_netlist());
    edit();
    const std::string edited = netlist_bytes(*m_compile->get_netlist());
    ASSERT_NE(edited, before);
    m_expert->restore_early_netlist();
    EXPECT_EQ(netlist_bytes(*m_compile->get_netlist()), edited);
    EXPECT_EQ(m_expert->get_early_netlist_state(), -1);
    EXPECT_TRUE(m_expert->is_fsyn_flow_enabled(FIT_EARLY_FSYN_FLOW));
    const std::vector<std::string> lines = ruve_debug_lines(capture);
    EXPECT_EQ(hint_index_starting(lines, "Total CPU time to restore netlist = "), -1);
    EXPECT_NE(hint_index_of(lines, "Saving Present State..."), -1);
    EXPECT_NE(hint_index_starting(lines, "Total CPU time to save state = "), -1);
    // A discard without a state does nothing.
    m_expert->discard_early_netlist();
    EXPECT_EQ(m_expert->get_early_netlist_state(), -1);
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors().front().condition;
}

// Save, a sweep and an edit, restore: the saved netlist comes back byte for
// byte, the state and its files are freed, timing is refreshed in full and
// the fit-early flow no longer runs.
TEST_F(RuveExpertHostHints, SaveEditRestoreGivesTheSavedNetlistBack) {
    MSG_CAPTURE capture;
    HINTS_ACCESS::enable_flow(m_expert, FIT_EARLY_FSYN_FLOW, true);
    const std::string before = netlist_bytes(*m_compile->get_netlist());
    m_expert->save_early_netlist_incase_vpr_fails();
    const int state = m_expert->get_early_netlist_state();
    ASSERT_EQ(state, 0);
    m_expert->run_netlist_sweeper();
    edit();
    ASSERT_NE(netlist_bytes(*m_compile->get_netlist()), before);
    const size_t mark = ruve_debug_lines(capture).size();
    m_expert->restore_early_netlist();
    EXPECT_EQ(netlist_bytes(*m_compile->get_netlist()), before);
    EXPECT_EQ(m_expert->get_early_netlist_state(), -1);
    EXPECT_TRUE(state_file_names().empty());
    EXPECT_FALSE(m_expert->is_fsyn_flow_enabled(FIT_EARLY_FSYN_FLOW));
    EXPECT_FALSE(m_expert->will_fsyn_run(FIT_EARLY_FSYN_FLOW));
    const std::vector<std::string> lines = ruve_debug_lines(capture);
    const int restored = hint_index_starting(lines, "Total CPU time to restore netlist = ", static_cast<int>(mark));
    ASSERT_NE(restored, -1);
    EXPECT_NE(hint_index_of(lines, "INCREMENTAL IS OFF", restored), -1);
    // The state is gone: a second restore restores nothing.
    edit();
    const std::string edited = netlist_bytes(*m_compile->get_netlist());
    m_expert->restore_early_netlist();
    EXPECT_EQ(netlist_bytes(*m_compile->get_netlist()), edited);
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors().front().condition;
}

// A second save while a state is held frees the first state and its files:
// one live state, and only the newest files.
TEST_F(RuveExpertHostHints, SecondSaveFreesTheHeldState) {
    MSG_CAPTURE capture;
    m_expert->save_early_netlist_incase_vpr_fails();
    ASSERT_EQ(m_expert->get_early_netlist_state(), 0);
    const std::vector<std::string> first = state_file_names();
    ASSERT_EQ(first.size(), 2u);
    edit();
    const std::string edited = netlist_bytes(*m_compile->get_netlist());
    m_expert->save_early_netlist_incase_vpr_fails();
    ASSERT_EQ(m_expert->get_early_netlist_state(), 1);
    const std::vector<std::string> second = state_file_names();
    ASSERT_EQ(second.size(), 2u);
    for (const std::string& name : first) EXPECT_EQ(std::count(second.begin(), second.end(), name), 0) << name;
    RUVE_SAVE_RESTORE_MGR* manager = m_env->get_snapshot_manager();
    EXPECT_EQ(manager->get_snapshot_at_position(0)->m_id, -1);
    EXPECT_EQ(manager->get_snapshot_at_position(1)->m_id, 1);
    // The restore brings back the second save.
    CDB_ATOM_NODE* c = m_compile->get_netlist()->get_atom(m_c_id);
    c->set_lutmask(CDB_LUTMASK(6, 0x1ull), false);
    m_expert->restore_early_netlist();
    EXPECT_EQ(netlist_bytes(*m_compile->get_netlist()), edited);
    EXPECT_TRUE(state_file_names().empty());
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors().front().condition;
}

// The pipelining query: pipelining must be enabled (the algorithm, or
// PIPE_ASYNC in both the late and the early part of a test string), then
// the answer is whether the source is a critical asynchronous source.
TEST_F(RuveExpertHostHints, WillPipelineNet) {
    struct CASE {
        bool algorithm_on;
        const char* early;
        const char* late;
        bool in_sources;
        bool expected;
    } cases[] = {
        {false, "", "", true, false},
        {false, "PIPE_ASYNC()", "TEST()", true, false},  // the early part only
        {false, "TEST()", "PIPE_ASYNC()", true, false},  // the late part only
        {false, "PIPE_ASYNC()", "TEST();PIPE_ASYNC(NI=1)", true, true},
        {false, "PIPE_ASYNC()", "PIPE_ASYNC()", false, false},
        {true, "", "", true, true},
        {true, "", "", false, false},
    };
    MSG_CAPTURE capture;
    CDB_ATOM_NODE* c = m_compile->get_netlist()->get_atom(m_c_id);
    CDB_ATOM_OTERM* out = c->get_output_term_by_type(DB_COMB_OUT);
    ASSERT_NE(out, nullptr);
    for (const CASE& k : cases) {
        SCOPED_TRACE(std::string(k.algorithm_on ? "on " : "off ") + k.early + "|" + k.late);
        HINTS_ACCESS::enable_algorithm(m_expert, 9, k.algorithm_on);
        HINTS_ACCESS::set_test_string_parts(m_expert, k.early, k.late);
        async_sources.clear();
        if (k.in_sources) async_sources.insert(PIPE_ASYNC_OTERM{m_c_id, DB_COMB_OUT});
        EXPECT_EQ(m_expert->will_fsyn_pipeline_net(out), k.expected);
    }
    async_sources.clear();
    EXPECT_TRUE(capture.internal_errors().empty());
    EXPECT_FALSE(m_expert->will_fsyn_pipeline_net(nullptr));
    EXPECT_EQ(capture.internal_error_count("src_oterm"), 1);
}

// The timing patch of virtual nodes: nothing with its switch off; with it on,
// every fan-in edge of a virtual atom's output node loses both delay kinds,
// counted in the trace; other edges and other atoms keep theirs.
TEST_F(RuveExpertHostHints, FixTimingForVirtualNodes) {
    CDB_ATOM_NETLIST* netlist = m_compile->get_netlist();
    CDB_ATOM_NODE* c = netlist->get_atom(m_c_id);
    CDB_ATOM_NODE* r = nullptr;
    for (CDB_ATOM_NODE* n : *netlist)
        if (n->get_output_term_by_type(DB_REG_OUT)) r = n;
    ASSERT_NE(r, nullptr);

    // A hand-made timing netlist: two edges into c's output node, one out of
    // it to r's output node, and one into r's output node.
    std::unique_ptr<TDB_NETLIST> tdb(new TDB_NETLIST());
    TDB_NODE* in_a = tdb->create_node(-1, 0, "in_a");
    TDB_NODE* in_b = tdb->create_node(-1, 0, "in_b");
    TDB_NODE* c_out = tdb->create_node(c->get_id(), TDB_NODE_FLAG_OTERM, "c_out");
    TDB_NODE* r_out = tdb->create_node(r->get_id(), TDB_NODE_FLAG_OTERM, "r_out");
    tdb->set_node_oterm(c_out, c->get_output_term_by_type(DB_COMB_OUT));
    tdb->set_node_oterm(r_out, r->get_output_term_by_type(DB_REG_OUT));
    TDB_EDGE* into_c1 = tdb->create_edge(in_a, c_out, TDB_FANIN_GROUP, true);
    TDB_EDGE* into_c2 = tdb->create_edge(in_b, c_out, TDB_KEEPER_INPUTS, true);
    TDB_EDGE* c_to_r = tdb->create_edge(c_out, r_out, TDB_FANIN_GROUP, true);
    for (TDB_EDGE* e : {into_c1, into_c2, c_to_r}) {
        e->set_delay(TDB_DELAY_IC, 120);
        e->set_delay(TDB_DELAY_CELL, 80);
    }
    tdc_get_accessories()->set_tdb_netlist(std::move(tdb));

    MSG_CAPTURE capture;
    TRACE_CAPTURE trace;  // every level
    m_expert->add_virtual_node(c->get_id());
    m_expert->add_virtual_node(c->get_id());  // stays once
    const int absent = ruve_test::absent_atom_id();
    const std::string absent_text = std::to_string(absent);
    m_expert->add_virtual_node(absent);  // an id without an atom is passed over
    m_expert->fix_tdb_netlist_for_virtual_nodes();
    EXPECT_EQ(into_c1->get_max_ic_delay(), 120);  // switch off: nothing
    {
        CFG_SCOPED_OVERRIDE on("fsyn_fix_tdb_netlist_for_virtual_nodes", "on");
        m_expert->fix_tdb_netlist_for_virtual_nodes();
    }
    for (TDB_EDGE* e : {into_c1, into_c2}) {
        for (int kind : {TDB_DELAY_IC, TDB_DELAY_CELL})
            for (TDB_MAXMIN mm : {TDB_MAX, TDB_MIN})
                for (int tr : {0, 1}) EXPECT_EQ(e->get_delay(kind, mm, tr), 0);
    }
    EXPECT_EQ(c_to_r->get_max_ic_delay(), 120);
    EXPECT_EQ(c_to_r->get_max_cell_delay(), 80);
    const std::vector<std::string> lines = trace.lines();
    const int fixing = hint_index_of(lines, "Fixing timing for virtual nodes");
    ASSERT_NE(fixing, -1);
    const std::vector<std::string> fix_lines(lines.begin() + fixing, lines.begin() + std::min<size_t>(lines.size(), fixing + 4));
    EXPECT_EQ(fix_lines, (std::vector<std::string>{"Fixing timing for virtual nodes",
                                                   "   Fixing timing on virtual node <" + std::to_string(c->get_id()) + ">",
                                                   "      Edges modified: 2",
                                                   "   Fixing timing on virtual node <" + absent_text + ">"}));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Adding virtual node <" + absent_text + "> to set"), 1);

    // Removing an absent id only traces.
    m_expert->remove_virtual_node(424242);
    EXPECT_EQ(trace.lines().back(), "Removing virtual node <424242> from set");
    EXPECT_TRUE(m_expert->is_virtual_node(c));
    tdc_get_accessories()->drop_tdb_netlist();
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors().front().condition;
}

// The host's three early-netlist save steps, in order, between the traces.
TEST_F(RuveExpertHostHints, SaveEarlyFsynNetlist) {
    MSG_CAPTURE capture;
    m_env->m_calls.clear();
    m_expert->save_early_fsyn_netlist();
    EXPECT_EQ(m_env->m_calls, (std::vector<std::string>{"save_early_fsyn_netlist_step1", "save_early_fsyn_netlist_step2",
                                                         "save_early_fsyn_netlist_step3"}));
    const std::vector<std::string> lines = ruve_debug_lines(capture);
    const int start = hint_index_of(lines, "SAVING NETLIST for EARLY_FSYN");
    ASSERT_NE(start, -1);
    EXPECT_EQ(hint_index_of(lines, "DONE SAVING NETLIST for EARLY_FSYN"), start + 1);
}

}  // namespace
