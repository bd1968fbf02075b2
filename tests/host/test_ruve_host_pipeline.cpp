// The host's reset synchronizer and its latency edits for the simulation
// check of pipelined netlists.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_pipeline.h"
#include "host/ruve_host_check.h"
#include "host/ruve_host_reset.h"
#include "suite/blif/blif.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"
#include "suite/sim/sim.h"
#include "tests/ruve/ruve_pipe_async_test_support.h"
#include "tests/scoped_temp_cwd.h"

namespace {

// in -> R -> LUT -> out, and a second register T.
const char* pipeline_blif() {
    // y is 1 only for r = 1 and b = 0, and b reaches that LUT without a register. Three more
    // stages behind r therefore pair r(t - 3) with b(t) and do not shift y as a whole, so delayed
    // versions of this netlist are compared with each other, not with a shifted trace.
    return ".model pipe\n.inputs a b clk\n.outputs y z\n"
           ".latch a r re clk 0\n.latch b t re clk 0\n"
           ".names r b y\n10 1\n.names t z\n1 1\n.end\n";
}

// A failed read skips the import and leaves its reason in the shared error. The expectation is not
// fatal, so the caller still gets null back.
std::unique_ptr<CDB_ATOM_NETLIST> import(const std::string& text, int family) {
    BLIF_ERROR error;
    std::unique_ptr<BLIF_DESIGN> design = blif_read_text(text, "pipe.blif", BLIF_READ_OPTIONS(), &error);
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = design ? blif_import_design(*design, family, &error) : nullptr;
    EXPECT_NE(netlist, nullptr) << error.to_string();
    return netlist;
}

// Finds a register by the name on its register output, which for a BLIF latch is its second
// operand: ".latch a r" is found as "r", not "a". Null when no atom matches.
CDB_ATOM_NODE* register_named(CDB_ATOM_NETLIST& netlist, const std::string& q) {
    for (CDB_ATOM_NODE* node : netlist) {
        CDB_ATOM_OTERM* o = node ? node->get_output_term_by_type(DB_REG_OUT) : nullptr;
        if (o && o->get_instance_name() && o->get_instance_name()->get_hpath_to_root() == q) return node;
    }
    return nullptr;
}

// The engine's user pipelining in the late flow on register "r" of a compile
// (placed at (2, 2)) with assignment 705 = `stages`; the count it reports.
int engine_pipelines_r(ruve_pipe_async_test::GRID_ENGINE& engine, int stages) {
    CDB_ATOM_NODE* r = register_named(*engine.compile->get_netlist(), "r");
    // -1 keeps a missing register apart from any stage count the tests expect.
    if (!r) return -1;
    engine.locate(r, 2, 2);
    // The name may already carry the assignment: the delay-line test sets it on the "r" of its
    // reference netlist before it calls this helper.
    r->get_instance_name()->clear_options();
    r->get_instance_name()->set_int_option(ACF_USER_PIPELINING, stages);
    engine.engine->flow(LATE_FSYN_FLOW, true);
    RUVE_ALGORITHM_PARAMETERS parameters;
    RUVE_PIPELINE algo(engine.api, &parameters);
    const int result = algo.do_iter();
    // Instance names live for the process: no setting stays for a later test.
    r->get_instance_name()->clear_options();
    return result;
}

int atoms(const CDB_ATOM_NETLIST& netlist) {
    int n = 0;
    // Null entries in the node list are skipped; each atom adds 1.
    for (CDB_ATOM_NODE* node : netlist) n += node != nullptr;
    return n;
}

}  // namespace

TEST(RuveHostReset, SynchronizerPerFamilyAndRefusals) {
    for (int family : {6, 12, 27, 46, 51}) {
        SCOPED_TRACE("family " + std::to_string(family));
        std::unique_ptr<CDB_ATOM_NETLIST> netlist = import(pipeline_blif(), family);
        ASSERT_NE(netlist, nullptr);
        std::string error;
        // Declared inside the loop, so that each family is judged by its own messages.
        MSG_CAPTURE capture;
        // The expected 2 matches the registers r and t, whose clear inputs are checked below.
        EXPECT_EQ(ruve_host_add_async_reset(netlist.get(), family, "rst_n", &error), 2) << error;
        CDB_ATOM_NODE* sync = register_named(*netlist, "rst_n~sync");
        ASSERT_NE(sync, nullptr);
        // Family 51 takes the synchronizer's data on a different port from the other families
        // here.
        CDB_ATOM_ITERM* data = sync->get_input_term_by_type(family == 51 ? DB_SYNCH_DATA : DB_REGIN);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->get_source()->get_my_node()->get_instance_name()->get_hpath_to_root(), "rst_n");
        EXPECT_EQ(sync->get_input_term_by_type(DB_CLOCK)->get_global_type(), 4);
        // The synchronizer is not cleared by the reset it produces; its starting value is the
        // power-up state checked next.
        EXPECT_EQ(sync->get_input_term_by_type(DB_CLEAR), nullptr);
        EXPECT_EQ(sync->get_power_up(), CDB_POWER_UP_ENUM(0));
        CDB_ATOM_OTERM* q = sync->get_output_term_by_type(DB_REG_OUT);
        // One fanout means that the clock buffer alone reads the synchronizer, so r and t can get
        // the reset only through that buffer.
        ASSERT_EQ(q->get_number_of_fanout(), 1);
        CDB_ATOM_NODE* buffer = q->get_first_fanout()->get_my_node();
        EXPECT_TRUE(buffer->is_clkbuf());
        EXPECT_TRUE(q->get_first_fanout()->is_used_as(DB_CLKBUF_IN));
        for (const char* r : {"r", "t"}) {
            CDB_ATOM_ITERM* clear = register_named(*netlist, r)->get_input_term_by_type(DB_CLEAR);
            ASSERT_NE(clear, nullptr);
            EXPECT_EQ(clear->get_source()->get_my_node(), buffer);
            EXPECT_EQ(clear->get_global_type(), 4);
        }
        EXPECT_TRUE(capture.internal_errors().empty());

        // Refused, nothing changed: the name of an input pin and of a net.
        const int before = atoms(*netlist);
        EXPECT_EQ(ruve_host_add_async_reset(netlist.get(), family, "a", &error), -1);
        EXPECT_EQ(ruve_host_add_async_reset(netlist.get(), family, "y", &error), -1);
        // Compared once after both refusals, so an atom left behind by either one shows.
        EXPECT_EQ(atoms(*netlist), before);
    }
    std::string error;
    std::unique_ptr<CDB_ATOM_NETLIST> combinational = import(".model c\n.inputs a\n.outputs y\n.names a y\n1 1\n.end\n", 6);
    ASSERT_NE(combinational, nullptr);
    EXPECT_EQ(ruve_host_add_async_reset(combinational.get(), 6, "rst_n", &error), -1);
    EXPECT_EQ(error, "the netlist has no register clocked by a global clock buffer");
    // This netlist would also fail for want of a clocked register; the message about the family
    // shows that the family is checked first.
    EXPECT_EQ(ruve_host_add_async_reset(combinational.get(), 99, "rst_n", &error), -1);
    EXPECT_EQ(error, "family 99 has no register class");
}

TEST(RuveHostReset, DelayLineAndUserPipelineMatchTheEngine) {
    physopt_test::SCOPED_TEMP_CWD cwd(true);
    // The engine's user pipelining on R (705 = 3) against the host's own.
    std::unique_ptr<CDB_ATOM_NETLIST> reference = import(pipeline_blif(), 46);
    ASSERT_NE(reference, nullptr);
    register_named(*reference, "r")->get_instance_name()->set_int_option(ACF_USER_PIPELINING, 3);
    EXPECT_EQ(ruve_host_add_user_pipeline(reference.get()), 3);

    std::unique_ptr<CDB_ATOM_NETLIST> input = import(pipeline_blif(), 46);
    // A comparison returns a value when the netlists differ and nothing when they agree. Without
    // this difference, the agreements expected below would prove little.
    ASSERT_TRUE(sim_compare(*input, *reference, 200, 1).has_value());  // the latency shows

    // The delay line on R's output gives the same netlist behaviour.
    std::unique_ptr<CDB_ATOM_NETLIST> delayed = import(pipeline_blif(), 46);
    std::string error;
    // Reaches the same result by another route: the three stages go straight onto the output net
    // of r, with no assignment involved.
    ASSERT_TRUE(ruve_host_delay_net(delayed.get(), register_named(*delayed, "r")->get_output_term_by_type(DB_REG_OUT),
                                    3, &error))
        << error;
    for (uint64_t seed : {1u, 2u}) EXPECT_FALSE(sim_compare(*reference, *delayed, 1000, seed).has_value());
    EXPECT_FALSE(ruve_host_delay_net(delayed.get(), nullptr, 1, &error));

    // The engine on a compile of the same input.
    ruve_pipe_async_test::GRID_ENGINE engine(46, 8, import(pipeline_blif(), 46));
    ASSERT_TRUE(engine.ok);
    EXPECT_EQ(engine_pipelines_r(engine, 3), 3);
    CDB_ATOM_NETLIST* compiled = engine.compile->get_netlist();
    for (uint64_t seed : {1u, 2u}) EXPECT_FALSE(sim_compare(*reference, *compiled, 1000, seed).has_value());
}

// On a pure pipeline (in -> R -> LUT -> out) the engine's three registers
// behind R delay the output by exactly three cycles: from cycle 3 on, the
// output at cycle t is the input netlist's output at t - 3.
TEST(RuveHostReset, UserPipelineDelaysAPurePipelineByItsStages) {
    physopt_test::SCOPED_TEMP_CWD cwd(true);
    // Here y is the inverse of r and no input bypasses the register, so stages added behind r
    // shift the whole output.
    const char* pure = ".model pure\n.inputs a clk\n.outputs y\n.latch a r re clk 0\n.names r y\n0 1\n.end\n";
    std::unique_ptr<CDB_ATOM_NETLIST> input = import(pure, 46);
    ASSERT_NE(input, nullptr);
    ruve_pipe_async_test::GRID_ENGINE engine(46, 8, import(pure, 46));
    ASSERT_TRUE(engine.ok);
    EXPECT_EQ(engine_pipelines_r(engine, 3), 3);
    CDB_ATOM_NETLIST* compiled = engine.compile->get_netlist();

    std::string error;
    std::unique_ptr<SIM_NETLIST_SIMULATOR> before = SIM_NETLIST_SIMULATOR::create(*input, &error);
    ASSERT_NE(before, nullptr) << error;
    std::unique_ptr<SIM_NETLIST_SIMULATOR> after = SIM_NETLIST_SIMULATOR::create(*compiled, &error);
    ASSERT_NE(after, nullptr) << error;
    // One register before, four after: the added stages must exist as registers of the compiled
    // netlist.
    ASSERT_EQ(after->get_num_registers(), before->get_num_registers() + 3);
    const int y_before = before->find_output("y");
    const int y_after = after->find_output("y");
    // A negative index would turn into a huge one in the size_t casts below, so both are checked
    // first.
    ASSERT_GE(y_before, 0);
    ASSERT_GE(y_after, 0);
    before->power_up();
    after->power_up();
    std::vector<bool> expected;
    int compared = 0;
    for (uint64_t cycle = 0; cycle < 200; ++cycle) {
        // Both simulators get the same seed and cycle number, so that they run on the same
        // stimulus.
        before->set_random_inputs(7, cycle);
        after->set_random_inputs(7, cycle);
        before->evaluate();
        after->evaluate();
        // One entry a cycle, so the index into the trace is the cycle number.
        expected.push_back(before->get_output(size_t(y_before)));
        // Cycle 3 is compared with entry 0 and cycle 199 with entry 196. Cycles 0 to 2 have no
        // counterpart in the trace, and cycle - 3 would wrap around in unsigned arithmetic.
        if (cycle >= 3) {
            EXPECT_EQ(after->get_output(size_t(y_after)), expected[cycle - 3]) << "cycle " << cycle;
            ++compared;
        }
        // The clock edge comes after the outputs are read, so that a cycle's output belongs to the
        // state before its edge, in both simulators alike.
        before->clock();
        after->clock();
    }
    // 200 cycles less the first three; this fails if the loop skips comparisons.
    EXPECT_EQ(compared, 197);
}
