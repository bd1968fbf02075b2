// Skew-driven retiming: the algorithm object and its iteration (defaults,
// the register list from the optimiser's queue, register eligibility,
// criticality, mobilities, the move dispatch), the move records, and the
// register compatibility predicates.
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_parameter_keys.h"
#include "suite/tdb/tdb.h"
#include "tests/ruve/ruve_rtm_test_support.h"

using namespace ruve_rtm_test;
using ruve_retiming_6lut_test::BASE_ACCESS;

namespace {

typedef std::vector<std::string> LINES;

// Owns the register records put into regs and frees them on scope exit, so a test that leaves
// early through a failed ASSERT still releases them. The tests declare it after their model, so
// the records go before the model does. Don't copy it: both copies would free the same pointers.
struct LIST {
    ~LIST() {
        RUVE_RTM_OP::free_list_of_regs(&regs);
        regs.clear();
    }
    RUVE_RTM_REG_LIST regs;
};

// ---- The algorithm object ----

TEST(RuveRtmDriver, ConstructionAndDefaults) {
    RTM_MODEL m;
    ASSERT_TRUE(m.ok());
    RUVE_RTM* rtm = m.rtm.get();
    // Before its first pass the object holds the key table's threshold.
    EXPECT_DOUBLE_EQ(rtm->get_slack_ratio_threshold(),
                     ruve_first_pass_slack_ratio_threshold("RTM (new)", m.placed->api->get_base_family_code()));
    EXPECT_NE(rtm->m_opt_skew, nullptr);
    // m_net_util is a static member of both record classes, so one pointer serves all their
    // records. Building the algorithm object is enough to set it, before any record is made.
    EXPECT_EQ(RUVE_RTM_REG::m_net_util, m.placed->api->get_fsyn_net_util());
    EXPECT_EQ(RUVE_RTM_SIGNAL::m_net_util, m.placed->api->get_fsyn_net_util());
    EXPECT_EQ(rtm->get_shortname(), "NEW_RTM");
    EXPECT_EQ(rtm->get_gui_name(), "NEW register retiming");
    EXPECT_FALSE(rtm->is_placeholder());

    // init_algo fills only the unset values.
    int np = -1;
    // -1 marks a value as unset, which is why these flags start at -1 rather than at 0. init_algo
    // takes the four by reference and writes back 4, 1, 1e-10 and 0.
    e_ALGO_BOOL icp = -1, restore = -1;
    double fom = -1.0;
    rtm->init_algo(np, icp, fom, restore);
    EXPECT_EQ(np, 4);
    EXPECT_EQ(icp, 1);
    EXPECT_DOUBLE_EQ(fom, 1e-10);
    EXPECT_EQ(restore, 0);
    // These four differ from the defaults just seen, so a value that init_algo overwrote would
    // show up here.
    np = 2, icp = 0, fom = 0.5, restore = 1;
    rtm->init_algo(np, icp, fom, restore);
    EXPECT_EQ(np, 2);
    EXPECT_EQ(icp, 0);
    EXPECT_DOUBLE_EQ(fom, 0.5);
    EXPECT_EQ(restore, 1);

    // The closing analysis runs once, whatever ICP_AT_END.
    m.placed->env->m_icp_calls.clear();
    // The call log was emptied above, so its size counts closing analyses alone: the first
    // fini_algo records one and the second adds nothing.
    rtm->fini_algo();
    rtm->fini_algo();
    ASSERT_EQ(m.placed->env->m_icp_calls.size(), 1u);
    const RUVE_HOST_ICP_CALL& call = m.placed->env->m_icp_calls[0];
    EXPECT_FALSE(call.do_icp);
    EXPECT_FALSE(call.do_post_icp);
    EXPECT_FLOAT_EQ(call.effort, 1.0f);
    EXPECT_FALSE(call.end_of_flow);
    EXPECT_FALSE(call.reg_pack);

    // init_pass: the driver hands the same variables to every pass.
    struct PASS {
        // A fresh row resets ni and hci to -1 before the pass; another row carries over what the
        // previous pass left. So pass 1 keeps 16 and 8 after pass 0, but from -1 it picks its own
        // 48 and 8. Pass 2 from -1 picks 16 and 2.
        int pass;
        bool fresh;
        int ni;
        int hci;
    } passes[] = {{0, true, 16, 8}, {1, false, 16, 8}, {1, true, 48, 8}, {2, true, 16, 2}};
    int ni = -1, hci = -1;
    for (const PASS& p : passes) {
        if (p.fresh) ni = hci = -1;
        rtm->start_pass(p.pass, ni, hci);
        EXPECT_EQ(ni, p.ni) << p.pass;
        EXPECT_EQ(hci, p.hci) << p.pass;
    }
    // Puts the threshold back to the unset mark, past the value the constructor took from the key
    // table. Starting pass 0 then has to fill it in, with 0.125.
    BASE_ACCESS::srt(rtm) = -1.0;
    rtm->start_pass(0, ni, hci);
    EXPECT_DOUBLE_EQ(rtm->get_slack_ratio_threshold(), 0.125);
    EXPECT_EQ(m.internal_errors(), LINES());

    // An SRT given as a parameter wins over the key table already at construction. The parameters
    // are declared before the object that gets their address, so they also outlive it.
    RUVE_ALGORITHM_PARAMETERS given;
    given.read_parameters_from_string("SRT=0.3");
    RUVE_RTM other(m.placed->api, &given);
    EXPECT_DOUBLE_EQ(other.get_slack_ratio_threshold(), 0.3);
}

TEST(RuveRtmDriver, RegisterListFromTheOptimisersQueue) {
    RTM_MODEL m;
    ASSERT_TRUE(m.ok());
    RUVE_RTM* rtm = m.rtm.get();
    m.reg("r0");
    // A RAM block is not a logic cell register. Its skew of 500 is far past the limit, so its
    // absence from the list shows that the kind of node is tested as well as the skew.
    CDB_ATOM_NODE* ram = ruve_test::add_atom(m.netlist(), CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_BLV_EC"),
                                             "ram", DB_RAM_DATA_OUT_A);
    const struct {
        const char* reg;
        int skew;
    } skews[] = {{"ra", -100}, {"rb", 100}, {"rn", 99}, {"rw", -99}, {"r0", 0}};
    // The skews straddle the limit of 100, which is inclusive: -100 and 100 are listed, while 99,
    // -99 and 0 give the three "Skew too little" lines. The sign picks the direction, negative for
    // forward and positive for backward.
    for (const auto& s : skews) rtm->m_opt_skew->set_skew_for_node(m.atom(s.reg), s.skew);
    rtm->m_opt_skew->set_skew_for_node(ram, 500);
    {
        // Everything critical.
        BASE_ACCESS::srt(rtm) = 2.0;
        // The list is read from this queue, so the queue has to be built after the skews are set
        // and built again whenever a skew or the threshold changes.
        rtm->m_opt_skew->build_priority_queue(2.0);
        LIST list;
        rtm->build_list_of_registers_from_queue(&list.regs);
        ASSERT_EQ(list.regs.size(), 2u);
        for (const RUVE_RTM_REG* reg : list.regs) {
            const bool is_ra = reg->get_node() == m.atom("ra");
            EXPECT_TRUE(is_ra || reg->get_node() == m.atom("rb"));
            EXPECT_EQ(reg->get_move_type(), is_ra ? RUVE_RTM_MOVE_FORWARD : RUVE_RTM_MOVE_BACKWARD);
            EXPECT_EQ(reg->get_type(), RUVE_RTM_REG_TYPE_LCELL_FF);
            EXPECT_EQ(reg->get_ref_oterm(), reg->get_node()->get_output_term_by_type(DB_REG_OUT, 0));
        }
        EXPECT_EQ(m.lines_with("Skew too little. Not retiming."), 3);
        EXPECT_EQ(m.lines_with("Node non critical. Not retiming."), 0);
        EXPECT_EQ(m.lines_with("   RUVE_RTM: NODE <"), 6);
    }
    {
        // Nothing critical: 150 is not listed either.
        rtm->m_opt_skew->set_skew_for_node(m.atom("rn"), 150);
        // The argument given to the queue decides here: the object's own threshold is still 2.0
        // from the block above, yet nothing is listed. The four "non critical" lines match the
        // nodes whose skew reaches 100: ra, rb, rn with its new 150, and ram.
        rtm->m_opt_skew->build_priority_queue(0.0);
        LIST list;
        rtm->build_list_of_registers_from_queue(&list.regs);
        EXPECT_TRUE(list.regs.empty());
        EXPECT_EQ(m.lines_with("Node non critical. Not retiming."), 4);
    }
    EXPECT_EQ(m.internal_errors(), LINES());
    // A non-empty list is refused.
    LIST list;
    list.regs.push_back(m.move("ra", RUVE_RTM_MOVE_FORWARD)->get_clone());
    // The list must come in empty, because the call fills it with records of its own. The broken
    // precondition is reported as an internal error carrying the text of the condition.
    rtm->build_list_of_registers_to_retime(&list.regs);
    EXPECT_EQ(m.internal_errors(), LINES{"list_of_regs->empty()"});
}

// One change to a fresh model, and whether ra may still be retimed after it. scene is a plain
// function pointer, so the lambdas in the table cannot capture; they reach everything through the
// model argument.
struct ELIGIBILITY_CASE {
    const char* name;
    void (*scene)(RTM_MODEL&);
    bool good;
};

TEST(RuveRtmDriver, RegisterEligibility) {
    // Several refusals stand beside an accepted near twin, so that one detail explains the
    // difference. A load input passes when grounded but not when tied to VCC or driven; an enable
    // passes from k but not from a, which also feeds ra's data; protection code 5 refuses and 7
    // does not.
    const ELIGIBILITY_CASE cases[] = {
        {"plain", [](RTM_MODEL&) {}, true},
        {"asynchronous load grounded", [](RTM_MODEL& m) { m.in("ra", DB_ASYNCH_LOAD)->set_gnd(); }, true},
        {"asynchronous load tied to VCC", [](RTM_MODEL& m) { m.in("ra", DB_ASYNCH_LOAD)->set_vcc(); }, false},
        {"asynchronous load driven", [](RTM_MODEL& m) { m.link("k", "ra", DB_ASYNCH_LOAD); }, false},
        {"synchronous load grounded", [](RTM_MODEL& m) { m.in("ra", DB_SYNCH_LOAD)->set_gnd(); }, true},
        {"synchronous load open", [](RTM_MODEL& m) { m.in("ra", DB_SYNCH_LOAD); }, true},
        {"synchronous load tied to VCC", [](RTM_MODEL& m) { m.in("ra", DB_SYNCH_LOAD)->set_vcc(); }, false},
        {"synchronous load driven", [](RTM_MODEL& m) { m.link("k", "ra", DB_SYNCH_LOAD); }, false},
        {"clock from its own output", [](RTM_MODEL& m) { m.link("ra", "ra", DB_CLOCK); }, false},
        {"enable from its data source", [](RTM_MODEL& m) { m.link("a", "ra", DB_CLOCK_ENABLE); }, false},
        {"enable from another source", [](RTM_MODEL& m) { m.link("k", "ra", DB_CLOCK_ENABLE); }, true},
        {"clock of global type 9", [](RTM_MODEL& m) { m.in("ra", DB_CLOCK)->set_global_type(9); }, false},
        {"powers up high", [](RTM_MODEL& m) { m.atom("ra")->set_power_up(CDB_POWER_UP_HIGH); }, false},
        {"inverted data input", [](RTM_MODEL& m) { m.in("ra", DB_REGIN)->set_invert(); }, false},
        {"output protected from retiming", [](RTM_MODEL& m) { m.placed->env->protect_oterm(m.out("ra"), 5); }, false},
        {"output protected from another change", [](RTM_MODEL& m) { m.placed->env->protect_oterm(m.out("ra"), 7); },
         true},
    };
    for (const ELIGIBILITY_CASE& c : cases) {
        SCOPED_TRACE(c.name);
        RTM_MODEL m;
        ASSERT_TRUE(m.ok());
        c.scene(m);
        EXPECT_EQ(m.rtm->is_reg_node_good_for_retiming(m.atom("ra")), c.good);
        // n is a LUT, so it is refused in every scene, whatever was done to ra.
        EXPECT_FALSE(m.rtm->is_reg_node_good_for_retiming(m.atom("n")));
        // From the queue, a refused register goes to the demux pass.
        m.rtm->m_opt_skew->set_skew_for_node(m.atom("ra"), 300);
        // A threshold of 2.0 together with a skew of 300 gets ra past the criticality and skew
        // tests, which leaves eligibility as the one thing that can keep it off the list.
        BASE_ACCESS::srt(m.rtm.get()) = 2.0;
        m.rtm->m_opt_skew->build_priority_queue(2.0);
        LIST list;
        m.rtm->build_list_of_registers_from_queue(&list.regs);
        EXPECT_EQ(list.regs.size(), c.good ? 1u : 0u);
        // The demux set is keyed by node id, not by node pointer. A refused register is in the set
        // and off the list; an accepted one is the other way round.
        EXPECT_EQ(m.rtm->m_registers_to_demux.count(m.atom("ra")->get_id()), c.good ? 0u : 1u);
        EXPECT_EQ(m.lines_with("Adding register to demux: "), c.good ? 0 : 1);
        EXPECT_EQ(m.internal_errors(), LINES());
    }
}

TEST(RuveRtmDriver, Criticality) {
    RTM_MODEL m;
    ASSERT_TRUE(m.ok());
    RUVE_RTM* rtm = m.rtm.get();
    RUVE_TIMING* timing = m.placed->api->get_fsyn_timing();
    // A lower slack ratio is more critical, and a cell is judged by its worst input. The smaller
    // ratio of n's two inputs is therefore the exact boundary for the threshold.
    const double ratio = std::min(timing->get_slack_ratio_of_connection(m.in("n", DB_DATA_A)),
                                  timing->get_slack_ratio_of_connection(m.in("n", DB_DATA_B)));
    // A ratio equal to the threshold is not critical; just above it, it is.
    BASE_ACCESS::srt(rtm) = ratio;
    EXPECT_FALSE(rtm->is_node_comb_critical(m.atom("n")));
    BASE_ACCESS::srt(rtm) = ratio + 1e-6;
    EXPECT_TRUE(rtm->is_node_comb_critical(m.atom("n")));
    // Only comb cells and MAC blocks are ever critical.
    BASE_ACCESS::srt(rtm) = 2.0;
    // Emptied first, so that entries from an earlier build cannot satisfy the checks below. With
    // the threshold at 2.0, ra and the pin a are left out for their kind, not for their slack.
    rtm->m_critical_nodes.clear();
    rtm->build_set_of_critical_nodes();
    EXPECT_TRUE(rtm->is_node_in_critical_set(m.atom("n")));
    EXPECT_FALSE(rtm->is_node_in_critical_set(m.atom("ra")));
    EXPECT_FALSE(rtm->is_node_in_critical_set(m.atom("a")));
    EXPECT_EQ(m.lines_with("Built Set of Critical Nodes : "), 1);
    // A cell read only through its carry input is tested on it.
    CDB_ATOM_NODE* carry_only = m.comb("carry_only", 0);
    // The carry input is the one connection this cell has. Its answer changes as the threshold
    // drops from 2.0 to 0.0, so the slack of that connection is what gets compared.
    ruve_test::connect(m.atom("n"), DB_CARRY_OUT, carry_only, DB_CARRY_IN);
    EXPECT_TRUE(rtm->is_node_comb_critical(carry_only));
    BASE_ACCESS::srt(rtm) = 0.0;
    EXPECT_FALSE(rtm->is_node_comb_critical(carry_only));
    // A multiplier whose data ports are all registered is never critical.
    BASE_ACCESS::srt(rtm) = 2.0;
    CDB_ATOM_NODE* mult =
        ruve_test::add_atom(m.netlist(), CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_MAC_MULT"), "mult", DB_DATA_OUT);
    ruve_test::connect(m.atom("a"), DB_PIN_OUT, mult, DB_DATA_A);
    ruve_test::connect(m.atom("b"), DB_PIN_OUT, mult, DB_DATA_B);
    EXPECT_TRUE(rtm->is_node_mac_critical(mult));
    // Giving both data ports a clock makes them registered. The connections and the threshold stay
    // as they were, so the registers alone turn the answer from critical to not critical.
    for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B}) static_cast<CDB_ATOM_MAC*>(mult)->set_input_port_clock(port, 0);
    EXPECT_FALSE(rtm->is_node_mac_critical(mult));
    EXPECT_EQ(m.internal_errors(), LINES());
}

TEST(RuveRtmDriver, FailedMovesLowerMobilityAndDispatchByType) {
    RTM_MODEL m;
    ASSERT_TRUE(m.ok());
    RUVE_RTM* rtm = m.rtm.get();
    // Nothing is critical: every move fails.
    LIST list;
    // get_clone drops the move type, so it has to be set again on the copy. The copy is needed
    // because LIST frees what it holds.
    list.regs.push_back(m.move("rn", RUVE_RTM_MOVE_BACKWARD)->get_clone()->set_move_type(RUVE_RTM_MOVE_BACKWARD));
    list.regs.push_back(m.move("ra", RUVE_RTM_MOVE_FORWARD)->get_clone()->set_move_type(RUVE_RTM_MOVE_FORWARD));
    // perform_register_move dispatches on this type; a record of type 0 would end in an error
    // message instead of an attempted move.
    for (RUVE_RTM_REG* reg : list.regs) reg->set_type(RUVE_RTM_REG_TYPE_LCELL_FF);
    // Each failure multiplies the mobility by 0.2, so two rounds give 1.0, 0.2, 0.04. Only the
    // direction that was tried drops: rn fails backward and keeps a forward mobility of 1.0. The
    // same list serves both rounds, so retime_registers must leave its records alive.
    for (double expected : {0.2, 0.04}) {
        EXPECT_EQ(rtm->retime_registers(&list.regs), 0);
        EXPECT_NEAR(rtm->m_opt_skew->get_bwd_mobility(m.atom("rn")), expected, 1e-12);
        EXPECT_NEAR(rtm->m_opt_skew->get_fwd_mobility(m.atom("ra")), expected, 1e-12);
        EXPECT_DOUBLE_EQ(rtm->m_opt_skew->get_fwd_mobility(m.atom("rn")), 1.0);
    }
    EXPECT_EQ(m.lines_with("Reducing BWD mobility on node <"), 2);
    EXPECT_EQ(m.lines_with("Reducing FWD mobility on node <"), 2);
    EXPECT_EQ(m.lines_with("NODE < " + std::to_string(m.atom("rn")->get_id()) + " > moving < BACKWARD >"), 2);

    // An iteration that lists nothing makes no operation.
    rtm->m_min_skew_to_retime = 1e9;
    // No skew in the model reaches a limit of 1e9, so the register list stays empty and the
    // iteration reports zero operations.
    EXPECT_EQ(rtm->do_iter(), 0);
    EXPECT_EQ(m.lines_with("Pure retiming operations: 0"), 1);

    // The dispatch by register type.
    const struct {
        // Types 0 and 7 are reported as errors, type 3 only as a trace line. In all three cases
        // the move counts as not made.
        int type;
        const char* error;
        const char* line;
    } types[] = {{0, "Hey! This is not a good RUVE_RTM_REG_TYPE ! ! !", nullptr},
                 {3, nullptr, "Hmmm... don't know what to do with these..."},
                 {7, "Unknown RUVE_RTM_REG_TYPE", nullptr}};
    for (const auto& t : types) {
        RUVE_RTM_REG* reg = m.move("ra", RUVE_RTM_MOVE_FORWARD);
        reg->set_type(static_cast<RUVE_RTM_REG_TYPE>(t.type));
        // Made anew for each type, so the comparison below sees the errors of that one call.
        MSG_CAPTURE capture;
        EXPECT_EQ(rtm->perform_register_move(reg), 0);
        EXPECT_EQ(ruve_retiming_6lut_test::errors(capture), t.error ? LINES{t.error} : LINES()) << t.type;
        if (t.line) {
            EXPECT_EQ(m.lines_with(t.line), 1);
        }
    }
}

TEST(RuveRtmDriver, PartialToGlobalIndex) {
    RTM_MODEL m;
    ASSERT_TRUE(m.ok());
    // Bit i of partial moves to bit positions[i] of the result. For 5, bits 0 and 2 are set and go
    // to positions 1 and 4, giving 2 + 16 = 18. For 3 with {0, 5} the result is 1 + 32 = 33.
    // Position 35 lands on bit 3, since 35 mod 32 is 3, giving 8. With no positions the result is
    // 0.
    const struct {
        int partial;
        std::vector<int> positions;
        int global;
    } rows[] = {{5, {1, 3, 4}, 18}, {7, {}, 0}, {1, {35}, 8}, {3, {0, 5}, 33}};
    for (const auto& r : rows) EXPECT_EQ(m.rtm->convert_partial_to_global_index(r.partial, &r.positions), r.global);
    // A null list gives 0 and one internal error. The empty list in the table also gives 0 but no
    // error, as the single entry expected below shows.
    EXPECT_EQ(m.rtm->convert_partial_to_global_index(1, nullptr), 0);
    EXPECT_EQ(m.internal_errors(), LINES{"connected_iterms"});
}

// ---- Records ----

TEST(RuveRtmRecords, SignalsRegistersAndOperations) {
    RTM_MODEL m;
    ASSERT_TRUE(m.ok());
    const std::vector<DB_INPUT_PORT_TYPE>& ports = m.rtm->m_register_secondary_signals;
    {
        // A multiplier has no synchronous load: no signal, and two such
        // registers agree on it.
        CDB_ATOM_NODE* mult = ruve_test::add_atom(m.netlist(), CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_MAC_MULT"),
                                                  "mult", DB_DATA_OUT);
        RUVE_RTM_REG one(mult, &ports), two(mult, &ports);
        EXPECT_EQ(one.get_secondary_signal(DB_SYNCH_LOAD), nullptr);
        // Restricts the comparison to the one port the multiplier lacks, where both records hold a
        // null signal. Two missing signals count as equal.
        const std::vector<DB_INPUT_PORT_TYPE> sload{DB_SYNCH_LOAD};
        EXPECT_TRUE(RUVE_RTM_REG::equivalent(&one, &two, &sload));
    }
    {
        // An enable tied to 1, and the same port inverted (0).
        m.in("ra", DB_CLOCK_ENABLE)->set_vcc();
        m.in("rb", DB_CLOCK_ENABLE)->set_gnd();
        RUVE_RTM_REG ra(m.atom("ra"), &ports), rb(m.atom("rb"), &ports);
        const RUVE_RTM_SIGNAL* vcc = ra.get_secondary_signal(DB_CLOCK_ENABLE);
        const RUVE_RTM_SIGNAL* gnd = rb.get_secondary_signal(DB_CLOCK_ENABLE);
        ASSERT_TRUE(vcc && gnd);
        // A tied input counts as connected although it has no source, so a null source does not
        // mean that the port is unused. An unused port is told apart by is_connected, as the check
        // on the synchronous clear shows.
        EXPECT_TRUE(vcc->is_vcc() && !vcc->is_gnd() && vcc->is_connected() && !vcc->get_source());
        EXPECT_TRUE(gnd->is_gnd() && !gnd->is_vcc() && gnd->is_connected());
        EXPECT_FALSE(*vcc == *gnd);
        // An unused port: an unconnected signal.
        EXPECT_FALSE(ra.get_secondary_signal(DB_SYNCH_CLEAR)->is_connected());
    }
    {
        // Signals that differ only in their delay chains are equal.
        m.link("k", "ra", DB_SYNCH_CLEAR);
        m.link("k", "rb", DB_SYNCH_CLEAR);
        m.in("rb", DB_SYNCH_CLEAR)->set_delay_chain_index(DB_PAD_TO_CORE, 3);
        RUVE_RTM_SIGNAL one(DB_SYNCH_CLEAR, m.in("ra", DB_SYNCH_CLEAR));
        RUVE_RTM_SIGNAL two(DB_SYNCH_CLEAR, m.in("rb", DB_SYNCH_CLEAR));
        EXPECT_TRUE(one == two);
        // clone returns a heap object that belongs to the caller, hence the explicit delete after
        // the comparison.
        RUVE_RTM_SIGNAL* copy = two.clone();
        EXPECT_TRUE(*copy == one);
        mem_delete_wrapper(copy);
        // Unused terms carry the same signal; a driven term and a tie do not.
        EXPECT_TRUE(RUVE_RTM_SIGNAL::equivalent(m.in("ra", DB_SYNCH_DATA), m.in("rb", DB_SYNCH_DATA)));
        EXPECT_TRUE(RUVE_RTM_SIGNAL::equivalent(m.in("ra", DB_SYNCH_CLEAR), m.in("rb", DB_SYNCH_CLEAR)));
        // Relies on the block above, which tied ra's enable to VCC: k driving the clear is
        // compared with a constant.
        EXPECT_FALSE(RUVE_RTM_SIGNAL::equivalent(m.in("ra", DB_SYNCH_CLEAR), m.in("ra", DB_CLOCK_ENABLE)));
    }
    {
        RUVE_RTM_REG* template_reg = m.move("rn", RUVE_RTM_MOVE_BACKWARD);
        RUVE_RTM_OP* op = mem_new_wrapper<RUVE_RTM_OP>(__FILE__, template_reg);
        EXPECT_EQ(op->get_ic_for_node(m.atom("n")), RUVE_RTM_REG_IC_UNDEFINED);
        EXPECT_TRUE(op->find_ic_for_node(m.atom("n"), nullptr));
        // Two registers on one term: both listed, the second in the map.
        RUVE_RTM_REG* first = template_reg->get_clone();
        RUVE_RTM_REG* second = template_reg->get_clone();
        first->set_add_on_iterm(m.in("n", DB_DATA_A));
        second->set_add_on_iterm(m.in("n", DB_DATA_A));
        op->add_reg_to_insert(first);
        op->add_reg_to_insert(second);
        EXPECT_EQ(op->get_regs_to_insert().size(), 2u);
        // The lookup by input term keeps one register per term, and the one added last replaces
        // the earlier. The list of insertions still holds both.
        EXPECT_EQ(op->get_reg_from_iterm(m.in("n", DB_DATA_A)), second);
        // A clone takes no move type and no pack data.
        RUVE_RTM_MAC_PACK_INFO pack;
        // These values differ from those of an empty pack record, -1 and DB_MAX_OUTPUT_PORT_TYPE,
        // so the checks on the clone would catch a copied one.
        pack.m_clock = 2;
        pack.m_output_type = DB_DATA_OUT;
        template_reg->set_mac_pack_info(pack)->set_pack_iterm(m.in("n", DB_DATA_B));
        RUVE_RTM_REG* clone = template_reg->get_clone();
        EXPECT_EQ(clone->get_move_type(), RUVE_RTM_MOVE_UNDEFINED);
        EXPECT_EQ(clone->get_mac_pack_info().m_clock, -1);
        EXPECT_EQ(clone->get_mac_pack_info().m_output_type, DB_MAX_OUTPUT_PORT_TYPE);
        EXPECT_EQ(clone->get_pack_iterm(), nullptr);
        EXPECT_EQ(clone->get_node(), m.atom("rn"));
        EXPECT_EQ(clone->get_ref_oterm(), m.out("rn"));
        // From here the clone belongs to the operation and must not be used after the operation is
        // freed.
        op->add_reg_to_remove(clone);
        op->add_reg_to_pack(template_reg->get_clone());
        op->add_reg_to_unpack(template_reg->get_clone());
        // Deleting the operation frees its four lists, not its template.
        m.rtm->free_retiming_operation(op);
        // Reads the template after the operation is gone, which works because freeing the
        // operation leaves the template and its signals alone.
        EXPECT_EQ(template_reg->get_node(), m.atom("rn"));
        EXPECT_NE(template_reg->get_secondary_signal(DB_CLOCK), nullptr);
    }
    EXPECT_EQ(m.internal_errors(), LINES());
}

// ---- Compatibility ----

TEST(RuveRtmCompatibility, SignalsTimingAndCells) {
    RTM_MODEL m;
    ASSERT_TRUE(m.ok());
    RUVE_RTM* rtm = m.rtm.get();
    const std::vector<DB_INPUT_PORT_TYPE>& ports = rtm->m_register_secondary_signals;
    {
        // Enables from one source, only one inverted: signals differ.
        m.link("k", "ra", DB_CLOCK_ENABLE);
        m.link("k", "rb", DB_CLOCK_ENABLE);
        m.in("rb", DB_CLOCK_ENABLE)->set_invert();
        RUVE_RTM_REG ra(m.atom("ra"), &ports), rb(m.atom("rb"), &ports);
        ra.set_ref_oterm(m.out("ra"));
        rb.set_ref_oterm(m.out("rb"));
        // Cleared before a query so that an old code cannot pass for a new one. Code 1 means that
        // the control signals differ, code 2 that the timing constraints do.
        int reason = 0;
        EXPECT_FALSE(rtm->are_registers_compatible(&ra, &rb, &reason));
        EXPECT_EQ(reason, 1);
    }
    {
        // Unconnected controls: the timing query decides, for the root of a
        // register a move made, too.
        RUVE_RTM_REG rn(m.atom("rn"), &ports), rw(m.atom("rw"), &ports);
        rn.set_ref_oterm(m.out("rn"));
        rw.set_ref_oterm(m.out("rw"));
        EXPECT_TRUE(rtm->are_registers_compatible(&rn, &rw, nullptr));
        // The mark is set on a pair of output terms, which is why the records need their reference
        // terms first. The pair was compatible just before, so the mark alone causes the refusal.
        tdc_get_accessories()->mark_oterm_timing_constraints_incompatible(m.out("rn"), m.out("rw"));
        int reason = 0;
        EXPECT_FALSE(rtm->are_registers_compatible(&rn, &rw, &reason));
        EXPECT_EQ(reason, 2);
        EXPECT_FALSE(rtm->are_timing_constraints_compatible(&rn, &rw));
        // A move across a cell that is not critical fails, so n has to be declared critical before
        // the backward move.
        m.critical({"n"});
        ASSERT_EQ(m.backward("rn"), 1);
        // The move leaves a new register in front of n. Its own output term was never marked
        // against rw, only rn's was, so a refusal with code 2 shows that the query goes back to
        // the register it came from.
        CDB_ATOM_NODE* moved = m.in("n", DB_DATA_A)->get_source()->get_my_node();
        RUVE_RTM_REG made(moved, &ports);
        made.set_ref_oterm(moved->get_output_term_by_type(DB_REG_OUT, 0));
        reason = 0;
        EXPECT_FALSE(rtm->are_registers_compatible(&made, &rw, &reason));
        EXPECT_EQ(reason, 2);
        // The marks sit in an object reached through a global accessor, not in this model, so they
        // are removed here to keep them from affecting later queries.
        tdc_get_accessories()->clear_oterm_timing_constraint_marks();
    }
    // Complex registers and asynchronous inputs.
    EXPECT_FALSE(rtm->is_register_complex(m.atom("rw")));
    m.link("rw", "rw", DB_SYNCH_CLEAR);
    EXPECT_TRUE(rtm->register_has_self_control_loop_or_multiple_feeds(m.atom("rw")));
    EXPECT_TRUE(rtm->is_register_complex(m.atom("rw")));
    m.link("w", "rw", DB_CLOCK_ENABLE);  // rw's data source
    // Opening the clear removes the self loop. What still makes rw complex is its enable, which
    // now shares the source w with its data input.
    m.in("rw", DB_SYNCH_CLEAR)->disconnect_from_source(CDB_NET_ITERM::CONNECT_OPEN);
    EXPECT_TRUE(rtm->is_register_complex(m.atom("rw")));
    m.in("rw", DB_ASYNCH_LOAD)->set_gnd();
    EXPECT_FALSE(rtm->has_asynchronous_inputs(m.atom("rw")));
    m.in("rw", DB_ASYNCH_LOAD)->set_vcc();
    EXPECT_TRUE(rtm->has_asynchronous_inputs(m.atom("rw")));

    // Cells: constant, wire LUT (buffer or inverter), chain cell.
    CDB_ATOM_NODE* constant = m.comb("constant", 0);
    EXPECT_TRUE(rtm->is_constant(constant));
    EXPECT_FALSE(rtm->is_node_good_for_retiming_across(constant));
    // port and inverted start with values the call should not return for a buffer on input A, so
    // the checks prove that both were written. Either pointer may also be null, as the later calls
    // show.
    DB_INPUT_PORT_TYPE port = DB_MAX_INPUT_PORT_TYPE;
    bool inverted = true;
    EXPECT_TRUE(rtm->is_wire_lut(m.atom("w"), &port, &inverted));
    EXPECT_EQ(port, DB_DATA_A);
    EXPECT_FALSE(inverted);
    m.set_mask("w", INVERTER);
    EXPECT_TRUE(rtm->is_wire_lut(m.atom("w"), nullptr, &inverted));
    EXPECT_TRUE(inverted);
    EXPECT_FALSE(rtm->is_node_good_for_retiming_across(m.atom("w")));
    CDB_ATOM_NODE* next = m.comb("next", 0);
    // The carry link alone changes the answer for the first cell: it keeps mask 0 and was a
    // constant a moment ago. A cell in a carry chain counts as neither a constant nor a wire LUT,
    // whatever its mask.
    ruve_test::connect(constant, DB_CARRY_OUT, next, DB_CARRY_IN);
    m.link("ra", "next", DB_DATA_A);
    for (CDB_ATOM_NODE* cell : {constant, next}) {
        EXPECT_FALSE(rtm->is_constant(cell));
        EXPECT_FALSE(rtm->is_wire_lut(cell, nullptr, nullptr));
    }
    // A cell crossed once is refused for the rest of the iteration.
    rtm->init_iter();
    EXPECT_TRUE(rtm->is_node_good_for_retiming_across(m.atom("n")));
    // Stands in for a completed move by entering n's id by hand. init_iter empties this set, so n
    // can be crossed again in the next iteration.
    rtm->m_retimed_nodes.insert(m.atom("n")->get_id());
    EXPECT_FALSE(rtm->is_node_good_for_retiming_across(m.atom("n")));
    rtm->init_iter();
    EXPECT_TRUE(rtm->is_node_good_for_retiming_across(m.atom("n")));
    EXPECT_EQ(m.internal_errors(), LINES());
}

}  // namespace
