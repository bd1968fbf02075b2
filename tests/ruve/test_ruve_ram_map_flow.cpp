// The RAM cluster flow: the message and fix-ups of a run without registers,
// register types with an asynchronous load, the enable fix-up the device
// asks for, and the timing variant's seeds.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_ram_map_flow.h"
#include "suite/cfg/cfg.h"
#include "suite/cut/cut.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_ram_map_test_support.h"

namespace {

using ruve_ram_map_test::MANAGER_FIXTURE;
using ruve_test::connect;
using ruve_test::error_texts;
using ruve_test::SCOPED_TEMP_CWD;
using ruve_test::TRACE_CAPTURE;

typedef std::vector<std::string> TEXTS;

// The last posted message's text and its children's texts.
TEXTS last_message(const MSG_CAPTURE& capture) {
    TEXTS out;
    if (capture.messages().empty()) return out;
    const MSG_RECORD& m = capture.messages().back();
    out.push_back(m.text);
    for (const MSG_RECORD& child : m.children) out.push_back(child.text);
    return out;
}

TEST(RuveRamMapFlow, WithoutRegistersNothingIsMappedAndTheFixUpsRun) {
    // Family 12 (VCC fix-up): pin -> LUT -> pin.
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(12, nullptr);
    CDB_ATOM_NETLIST* netlist = compile.get_netlist();
    CDB_ATOM_NODE* a = ruve_ram_map_test::make_pin(netlist, "a");
    CDB_ATOM_NODE* lut = ruve_test::make_comb(netlist, 12, "lut");
    CDB_ATOM_NODE* y =
        ruve_test::add_atom(netlist, CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_PIN"), "y", DB_PADOUT);
    connect(a, DB_PIN_OUT, lut, DB_DATA_A);
    connect(lut, DB_COMB_OUT, y, DB_IO_DATAIN);
    ruve_timing_test::ENGINE engine(&compile);
    engine.timing->refresh_tdb_netlist(false, true);
    engine.timing->perform_timing_analysis();
    ASSERT_TRUE(ruve_ram_map_test::set_ram_slots(2, 0, 0));
    ruve_ram_map_test::SCOPED_RAM_MAP_UTIL util(engine.api);
    util->initialize();
    RUVE_RAM_MAP_AREA_CLUSTER_MANAGER manager(0.125);
    TRACE_CAPTURE trace;
    EXPECT_EQ(manager.get_flow()->run(), 0);
    EXPECT_EQ(last_message(capture), TEXTS{"Logic to memory mapping created 0 memory blocks"});
    EXPECT_EQ(trace.lines_starting_with("Selecting from"), TEXTS{"Selecting from 0 candidate clusters."});
    EXPECT_EQ(trace.lines_starting_with("Fixing up VCC"), TEXTS{"Fixing up VCC DATA_INs..."});
    EXPECT_EQ(trace.lines_starting_with("   Total of"), TEXTS{"   Total of 0 VCC DATA_INs fixed."});
    EXPECT_EQ(trace.lines_starting_with("TOTAL CLUSTER SCORE"),
              TEXTS{"TOTAL CLUSTER SCORE: 0 = 0 - 0 (0) of 1 nodes in 0.000000 bits"});
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

TEST(RuveRamMapFlow, RegistersWithAnAsynchronousLoadSeedNothing) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    MANAGER_FIXTURE x;
    CDB_ATOM_NODE* load = ruve_ram_map_test::make_pin(x.f.netlist, "load");
    for (CDB_ATOM_NODE* q : x.f.q) connect(load, DB_PIN_OUT, q, DB_ASYNCH_LOAD);
    x.manager->set_register_type(RUVE_CANONICAL_REGISTER(x.f.q[0]));
    ASSERT_TRUE(ruve_ram_map_test::set_ram_slots(2, 0, 0));
    (*x.util)->initialize();
    TRACE_CAPTURE trace;
    EXPECT_EQ(x.manager->get_flow()->run(), 0);
    EXPECT_EQ(trace.lines_starting_with("Cannot pack"), TEXTS{"Cannot pack this register type, it has weird ALOADs!"});
    EXPECT_EQ(trace.lines_starting_with("Doing real work"), TEXTS{});
    EXPECT_EQ(trace.lines_starting_with("Selecting from"), TEXTS{"Selecting from 0 candidate clusters."});
    EXPECT_EQ(last_message(capture), TEXTS{"Logic to memory mapping created 0 memory blocks"});
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

TEST(RuveRamMapFlow, EnablesAreFixedWhereTheDeviceAsksForIt) {
    struct CASE {
        const char* what;
        bool device_asks;
        const char* extra_enable_allowed;  // the switch, null: not set
        bool fixed;
    };
    const CASE cases[] = {
        {"device asks", true, nullptr, true},
        {"device asks, extra enable allowed", true, "on", false},
        {"device does not ask", false, nullptr, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        SCOPED_TEMP_CWD cwd;
        MSG_CAPTURE capture;
        MANAGER_FIXTURE x;
        CFG_SCOPED_OVERRIDE setting("pellon3_ram_allows_extra_ce", c.extra_enable_allowed);
        DEV_BASIC_INFO* info = DMGR_UTILITY::get_current_device()->get_basic_info();
        if (c.device_asks)
            info->set_bool_data(DEV_BASIC_INFO_BOOL_DATA_ENUM(124), true);
        else
            info->clear_bool_data(DEV_BASIC_INFO_BOOL_DATA_ENUM(124));
        ASSERT_TRUE(ruve_ram_map_test::set_ram_slots(2, 0, 0));
        (*x.util)->initialize();
        cut_clear_rewired_enable_rams();
        TRACE_CAPTURE trace;
        EXPECT_EQ(x.manager->get_flow()->run(), 1);
        std::vector<int> rams;
        TEXTS lines;
        for (CDB_ATOM_NODE* node : *x.f.netlist)
            if (node->is_ram()) {
                rams.push_back(node->get_id());
                lines.push_back("  -- fixing enables on RAM node " + std::to_string(node->get_id()));
            }
        ASSERT_EQ(rams.size(), 4u);
        EXPECT_EQ(trace.lines_starting_with("Fixing enables"),
                  c.fixed ? TEXTS{"Fixing enables required on RAM nodes!"} : TEXTS{});
        EXPECT_EQ(trace.lines_starting_with("  -- fixing enables"), c.fixed ? lines : TEXTS{});
        EXPECT_EQ(cut_rewired_enable_rams(), c.fixed ? rams : std::vector<int>{});
        info->clear_bool_data(DEV_BASIC_INFO_BOOL_DATA_ENUM(124));
        EXPECT_EQ(error_texts(capture), TEXTS{});
    }
}

TEST(RuveRamMapFlow, TimingVariantGrowsOnlyCriticalCombinationalSeeds) {
    MSG_CAPTURE capture;
    MANAGER_FIXTURE x;
    RUVE_CLUSTER_RAM_FLOW_TIMING flow;
    flow.m_cluster_manager = x.manager.get();
    // A register is no seed.
    EXPECT_EQ(flow.grow_cluster(x.f.q[0]), nullptr);
    // t's smallest input ratio decides.
    x.set_ratio(x.f.t->get_input_term_by_type(DB_DATA_B), 0.5);
    EXPECT_EQ(flow.grow_cluster(x.f.t), nullptr);
    CDB_ATOM_ITERM* critical = x.f.t->get_input_term_by_type(DB_DATA_B);
    x.set_ratio(critical, 0.01);
    char expected[128];
    std::snprintf(expected, sizeof(expected), "slack ratio is %f for node %d (cnt|t)",
                  (*x.util)->get_slack_ratio_of_connection(critical), x.f.t->get_id());
    TRACE_CAPTURE trace;
    RUVE_CLUSTER* cluster = flow.grow_cluster(x.f.t);
    ASSERT_NE(cluster, nullptr);
    EXPECT_EQ(trace.lines_starting_with("slack ratio is"), TEXTS{expected});
    // The inputs legalized, or the cluster left illegal: one of the two ends.
    EXPECT_EQ(trace.lines_starting_with("timing got legal cluster").size() +
                  trace.lines_starting_with("timing: illegal cluster").size(),
              1u);
    x.manager->free_cluster(cluster);
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

}  // namespace
