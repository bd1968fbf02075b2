// User pipelining: the registers that assignment 705 asks for, behind the
// assigned register, with its clock, enable and clear.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_family_factory.h"
#include "db/ruve/ruve_pipeline.h"
#include "host/ruve_host_env.h"
#include "suite/cdb/cdb.h"
#include "suite/hdb/hdb.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_pipe_async_test_support.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/scoped_temp_cwd.h"

namespace {

// clk -> R (and R2) -> two LUTs y1, y2; R's clear from `clr` (inverted when
// asked), its enable from `en` unless left open.
struct PIPELINE_NET {
    // The netlist is built inside the callback that GRID_ENGINE receives; regs[0] is R and regs[1]
    // is R2. The callback must not use `engine`, because that pointer is assigned only after
    // make_unique returns.
    PIPELINE_NET(int family, bool enable, bool invert_clear) {
        engine = std::make_unique<ruve_pipe_async_test::GRID_ENGINE>(family, 8, [&](CDB_ATOM_NETLIST* n) {
            using namespace ruve_test;
            clock = make_comb(n, family, "top|clk");
            CDB_ATOM_NODE* clr = make_comb(n, family, "top|clr");
            CDB_ATOM_NODE* en = make_comb(n, family, "top|en");
            CDB_ATOM_NODE* d = make_comb(n, family, "top|d");
            for (const char* name : {"top|R", "top|R2"}) {
                CDB_ATOM_NODE* r = make_ff(n, family, name);
                // The requests are honoured on registers of this type. CountsAndRefusals sets R2
                // to type 0 and expects its request to add nothing.
                r->set_atom_type(390);
                // The global type is set to a distinct value so that the chain test can tell
                // whether the new registers' clock terminals carry it too.
                connect(clock, DB_COMB_OUT, r, DB_CLOCK)->set_global_type(4);
                connect(d, DB_COMB_OUT, r, DB_REGIN);
                CDB_ATOM_ITERM* c = connect(clr, DB_COMB_OUT, r, DB_CLEAR);
                if (invert_clear) c->set_invert();
                // Without `enable` the clock enable has no source, the open state that
                // CountsAndRefusals expects to find on the added registers.
                if (enable) connect(en, DB_COMB_OUT, r, DB_CLOCK_ENABLE);
                regs.push_back(r);
            }
            // Both LUTs read R, and R2 drives nothing. The input terminals are kept so that a test
            // can see them move from R to the end of the chain.
            fanouts.push_back(connect(regs[0], DB_REG_OUT, make_comb(n, family, "top|y1"), DB_DATA_A));
            fanouts.push_back(connect(regs[0], DB_REG_OUT, make_comb(n, family, "top|y2"), DB_DATA_A));
            lut = fanouts[0]->get_my_node();
            // Instance names live for the process: no setting of an earlier test stays.
            for (CDB_ATOM_NODE* node : *n)
                if (node->get_instance_name()) node->get_instance_name()->clear_options();
        });
        // A failed setup skips placement and flow without reporting it, so a test has to assert
        // engine->ok before it calls run(). Both registers get their locations before the flow
        // starts.
        if (engine->ok) engine->locate(regs[0], 2, 3);
        if (engine->ok) engine->locate(regs[1], 4, 4);
        if (engine->ok) engine->engine->flow(LATE_FSYN_FLOW, true);
    }
    // Makes one pass with a single iteration and returns what do_iter() reports, which the tests
    // read as the number of registers added. init_algo() and start_pass() come first; their
    // outputs are not looked at here.
    int run() {
        RUVE_ALGORITHM_PARAMETERS parameters;
        RUVE_PIPELINE algo(engine->api, &parameters);
        int np = -1, ni = -1, hci = -1;
        e_ALGO_BOOL icp = -1, restore = -1;
        double fom = -1.0;
        algo.init_algo(np, icp, fom, restore);
        algo.start_pass(0, ni, hci);
        return algo.do_iter();
    }
    // The default initialisers of these members run before the constructor body, so they do not
    // wipe what the callback stores. The pointers below do not own their nodes and are of use only
    // while the engine lives.
    std::unique_ptr<ruve_pipe_async_test::GRID_ENGINE> engine;
    CDB_ATOM_NODE* clock = nullptr;
    CDB_ATOM_NODE* lut = nullptr;
    std::vector<CDB_ATOM_NODE*> regs;
    std::vector<CDB_ATOM_ITERM*> fanouts;
};

HDB_INSTANCE_NAME* name_of(CDB_ATOM_NODE* node) { return node->get_instance_name(); }

}  // namespace

TEST(RuvePipeline, ChainBehindTheAssignedRegister) {
    physopt_test::SCOPED_TEMP_CWD cwd(true);
    PIPELINE_NET net(46, true, true);
    ASSERT_TRUE(net.engine->ok);
    name_of(net.regs[0])->set_int_option(ACF_USER_PIPELINING, 3);
    MSG_CAPTURE capture;
    EXPECT_EQ(net.run(), 3);

    // R -> p1 -> p2 -> p3 -> both former fanouts.
    CDB_ATOM_OTERM* r_out = net.regs[0]->get_output_term_by_type(DB_REG_OUT);
    // R drove two LUTs before the run; now its one fanout has to be the first new register.
    ASSERT_EQ(r_out->get_number_of_fanout(), 1);
    std::vector<CDB_ATOM_NODE*> chain;
    CDB_ATOM_OTERM* tail = r_out;
    // Each turn steps from an output through its sole fanout to the next register. After the third
    // turn `tail` is the output of p3, which must carry the two LUT connections.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(tail->get_number_of_fanout(), 1);
        CDB_ATOM_NODE* p = tail->get_first_fanout()->get_my_node();
        EXPECT_TRUE(tail->get_first_fanout()->is_used_as(DB_REGIN));
        chain.push_back(p);
        tail = p->get_output_term_by_type(DB_REG_OUT);
        ASSERT_NE(tail, nullptr);
    }
    EXPECT_EQ(tail->get_number_of_fanout(), 2);
    // The original input terminals are compared, so the run must give them a new source rather
    // than replace them.
    for (CDB_ATOM_ITERM* f : net.fanouts) EXPECT_EQ(f->get_source(), tail);

    RUVE_CHIP_MAP* chip_map = net.engine->api->get_fsyn_chip_map();
    for (CDB_ATOM_NODE* p : chain) {
        EXPECT_EQ(int(p->get_atom_type()), 390);
        EXPECT_NE(name_of(p)->get_hpath_to_root().find("R_pipeline"), std::string::npos) << name_of(p)->get_hpath_to_root();
        RUVE_LOC location;
        ASSERT_TRUE(chip_map->get_node_location(p->get_id(), &location));
        // R was placed at (2, 3), and the whole chain is expected at that same place, with the
        // sub-location left at -1.
        EXPECT_EQ(location.x_loc, 2);
        EXPECT_EQ(location.y_loc, 3);
        EXPECT_EQ(location.sub_loc, -1);
        for (DB_INPUT_PORT_TYPE port : {DB_CLOCK, DB_CLEAR, DB_CLOCK_ENABLE}) {
            CDB_ATOM_ITERM* mine = p->get_input_term_by_type(port);
            // The control inputs are compared with those of R, not with constants: same source,
            // same inversion, same global type.
            CDB_ATOM_ITERM* theirs = net.regs[0]->get_input_term_by_type(port);
            ASSERT_NE(mine, nullptr);
            EXPECT_EQ(mine->get_source(), theirs->get_source());
            EXPECT_EQ(mine->is_inverted(), theirs->is_inverted());
            EXPECT_EQ(mine->get_global_type(), theirs->get_global_type());
        }
        // The comparison above would also pass if R and the copy had both lost the inversion, so
        // the inverted clear is checked outright as well.
        EXPECT_TRUE(p->get_input_term_by_type(DB_CLEAR)->is_inverted());
    }
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuvePipeline, CountsAndRefusals) {
    struct CASE {
        const char* name;
        const char* r_value;   // 705 on R
        const char* r2_value;  // 705 on R2
        int expected;
    };
    // A null r2_value leaves R2 without a request. In the first case the result is the sum over
    // both registers, 1 + 2 = 3; the other texts are refused and add nothing.
    const CASE cases[] = {
        {"1 and 2", "1", "2", 3},
        {"not a number", "abc", nullptr, 0},
        {"zero", "0", nullptr, 0},
        {"negative", "-2", nullptr, 0},
        {"too large", "99999999999", nullptr, 0},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.name);
        physopt_test::SCOPED_TEMP_CWD cwd(true);
        PIPELINE_NET net(46, false, false);
        ASSERT_TRUE(net.engine->ok);
        // The value text as the option store keeps it.
        name_of(net.regs[0])->set_int_option(ACF_USER_PIPELINING, 0);
        // set_int_option() takes a number and could not store "abc", so the option is first
        // created with 0 and its text is then replaced.
        HDB_INT_OPTION::get_int_option(name_of(net.regs[0]), ACF_USER_PIPELINING)->set_value(k.r_value);
        if (k.r2_value) name_of(net.regs[1])->set_int_option(ACF_USER_PIPELINING, std::stoi(k.r2_value));
        EXPECT_EQ(net.run(), k.expected);
        // An open enable stays open on every new register.
        for (CDB_ATOM_NODE* node : *net.engine->compile->get_netlist())
            if (node->get_instance_name() &&
                node->get_instance_name()->get_hpath_to_root().find("_pipeline") != std::string::npos) {
                // The terminal itself must exist while its source is null. The first case is the
                // one that adds registers for this loop to find.
                ASSERT_NE(node->get_input_term_by_type(DB_CLOCK_ENABLE), nullptr);
                EXPECT_EQ(node->get_input_term_by_type(DB_CLOCK_ENABLE)->get_source(), nullptr);
            }
    }
    {
        SCOPED_TRACE("don't touch, another atom type, a LUT");
        physopt_test::SCOPED_TEMP_CWD cwd(true);
        PIPELINE_NET net(46, false, false);
        ASSERT_TRUE(net.engine->ok);
        // Three nodes ask for two registers each, and each has its own reason for refusal: R is
        // protected, R2 has another atom type, and the third is a LUT. One request let through
        // would make the result non-zero.
        for (CDB_ATOM_NODE* n : {net.regs[0], net.regs[1], net.lut}) name_of(n)->set_int_option(ACF_USER_PIPELINING, 2);
        net.engine->engine->env->protect_atom(net.regs[0]->get_id(), 7);
        net.regs[1]->set_atom_type(0);
        EXPECT_EQ(net.run(), 0);
    }
    EXPECT_EQ(RUVE_PIPELINE::requested_registers("12"), 12);
    // 2147483648 is one more than a 32-bit int can hold. The request is dropped as a whole, not
    // cut down to the largest value.
    EXPECT_EQ(RUVE_PIPELINE::requested_registers("2147483648"), 0);
}

TEST(RuvePipeline, UnplacedRegisterAndFamilies) {
    physopt_test::SCOPED_TEMP_CWD cwd(true);
    PIPELINE_NET net(46, true, false);
    ASSERT_TRUE(net.engine->ok);
    // R loses its location after the flow has started. The register is still expected to be added,
    // along with exactly one internal error about the open coordinates.
    net.engine->api->get_fsyn_chip_map()->remove_node_location(net.regs[0]->get_id());
    name_of(net.regs[0])->set_int_option(ACF_USER_PIPELINING, 1);
    MSG_CAPTURE capture;
    EXPECT_EQ(net.run(), 1);
    EXPECT_EQ(ruve_pipe_async_test::internal_error_texts(capture),
              std::vector<std::string>{"x_loc != RUVE_OPEN && y_loc != RUVE_OPEN"});

    PIPELINE_NET other(6, true, false);
    ASSERT_TRUE(other.engine->ok);
    MSG_CAPTURE capture6;
    RUVE_ALGORITHM_PARAMETERS parameters;
    // Algorithm 17 is refused for family 6 with a null result and one message, while the same
    // number gives a real algorithm for family 46 below.
    EXPECT_EQ(RUVE_FAMILY_FACTORY::create_algorithm(other.engine->api, 17, parameters), nullptr);
    EXPECT_EQ(ruve_pipe_async_test::internal_error_texts(capture6), std::vector<std::string>{"Unsupported family"});

    RUVE_ALGORITHM_BASE* made = RUVE_FAMILY_FACTORY::create_algorithm(net.engine->api, 17, parameters);
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->is_placeholder());
    // The outputs start at -1, a value that none of the expected results has, so an output left
    // unset would show.
    int np = -1, ni = -1, hci = -1;
    e_ALGO_BOOL icp = -1, restore = -1;
    double fom = -1.0;
    made->init_algo(np, icp, fom, restore);
    made->start_pass(0, ni, hci);
    // Everything is turned into double so that one comparison covers all seven values, in the
    // order np, icp, fom, restore, ni, hci, threshold.
    EXPECT_EQ(std::vector<double>({double(np), double(icp), fom, double(restore), double(ni), double(hci),
                                   made->get_slack_ratio_threshold()}),
              std::vector<double>({1, 0, -1000000.0, 1, 1, 1, 0.125}));
    mem_delete_wrapper(made);
}
