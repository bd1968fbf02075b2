// The RAM cluster flow: the message and fix-ups of a run without registers
// (with and without a device), register types with an asynchronous load,
// the enable fix-up the device asks for, the timing variant's seeds, the
// size rule of a candidate, and the order and end of the greedy choice.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_ram_map_flow.h"
#include "suite/blif/blif.h"
#include "suite/blif/blif_import.h"
#include "suite/cfg/cfg.h"
#include "suite/cut/cut.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_ram_map_test_support.h"
#include "tests/ruve/ruve_retiming_test_support.h"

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
    // Family 12 (VCC fix-up): pin -> LUT -> pin.  Without a device the
    // enable fix-up reports it and the run goes on.
    for (const bool device : {true, false}) {
        SCOPED_TRACE(device ? "with the device" : "without a device");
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
        const DEV_PART_ENUM part = DMGR_UTILITY::get_current_device()->get_part();
        if (!device) DMGR_UTILITY::destroy_device();
        TRACE_CAPTURE trace;
        EXPECT_EQ(manager.get_flow()->run(), 0);
        if (!device) {
            ASSERT_TRUE(DMGR_UTILITY::create_device(part));
        }
        EXPECT_EQ(last_message(capture), TEXTS{"Logic to memory mapping created 0 memory blocks"});
        EXPECT_EQ(trace.lines_starting_with("Selecting from"), TEXTS{"Selecting from 0 candidate clusters."});
        EXPECT_EQ(trace.lines_starting_with("Fixing up VCC"), TEXTS{"Fixing up VCC DATA_INs..."});
        EXPECT_EQ(trace.lines_starting_with("   Total of"), TEXTS{"   Total of 0 VCC DATA_INs fixed."});
        EXPECT_EQ(trace.lines_starting_with("TOTAL CLUSTER SCORE"),
                  TEXTS{"TOTAL CLUSTER SCORE: 0 = 0 - 0 (0) of 1 nodes in 0.000000 bits"});
        EXPECT_EQ(error_texts(capture), device ? TEXTS{} : TEXTS{"device != NULL"});
    }
}

// Registers the map cannot pack seed nothing: registers with an
// asynchronous load, and registers whose clock input is open or tied (a
// short-form latch, an edited netlist: the loader accepts both), which have
// no clock for the slices.  The run ends without a report or a file.
TEST(RuveRamMapFlow, RegistersItCannotPackSeedNothing) {
    const auto clocks = [](CDB_ATOM_ITERM::CONNECT_STATE connect_to) {
        return [connect_to](MANAGER_FIXTURE& x) {
            for (CDB_ATOM_NODE* q : x.f.q) q->get_input_term_by_type(DB_CLOCK)->disconnect_from_source(connect_to);
        };
    };
    struct CASE {
        const char* what;
        std::function<void(MANAGER_FIXTURE&)> edit;
        const char* refusal;  // the trace's line for the register type
    } cases[] = {
        {"an asynchronous load",
         [](MANAGER_FIXTURE& x) {
             CDB_ATOM_NODE* load = ruve_ram_map_test::make_pin(x.f.netlist, "load");
             for (CDB_ATOM_NODE* q : x.f.q) connect(load, DB_PIN_OUT, q, DB_ASYNCH_LOAD);
         },
         "Cannot pack this register type, it has weird ALOADs!"},
        {"the clocks open", clocks(CDB_ATOM_ITERM::CONNECT_OPEN), "Cannot pack this register type, it has no clock!"},
        {"the clocks tied to VCC", clocks(CDB_ATOM_ITERM::CONNECT_VCC),
         "Cannot pack this register type, it has no clock!"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        SCOPED_TEMP_CWD cwd;
        MSG_CAPTURE capture;
        MANAGER_FIXTURE x;
        c.edit(x);
        x.manager->set_register_type(RUVE_CANONICAL_REGISTER(x.f.q[0]));
        ASSERT_TRUE(ruve_ram_map_test::set_ram_slots(2, 0, 0));
        (*x.util)->initialize();
        const int files = ruve_ram_map_test::mif_count(x.f.api());
        TRACE_CAPTURE trace;
        EXPECT_EQ(x.manager->get_flow()->run(), 0);
        EXPECT_EQ(trace.lines_starting_with("Cannot pack"), TEXTS{c.refusal});
        EXPECT_EQ(trace.lines_starting_with("Doing real work"), TEXTS{});
        EXPECT_EQ(trace.lines_starting_with("Selecting from"), TEXTS{"Selecting from 0 candidate clusters."});
        EXPECT_EQ(last_message(capture), TEXTS{"Logic to memory mapping created 0 memory blocks"});
        EXPECT_EQ(ruve_ram_map_test::mif_count(x.f.api()), files);
        EXPECT_FALSE(std::filesystem::exists("db"));
        EXPECT_EQ(error_texts(capture), TEXTS{});
    }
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


// ---- Candidates and the choice on netlists read from BLIF text ----

// A BLIF netlist of `family` with its engine, analysed, every slack ratio 1.0.
struct BLIF_NETLIST {
    BLIF_NETLIST(const std::string& text, int family) {
        BLIF_ERROR error;
        std::unique_ptr<BLIF_DESIGN> design = blif_read_text(text, "flow.blif", BLIF_READ_OPTIONS{}, &error);
        std::unique_ptr<CDB_ATOM_NETLIST> imported = design ? blif_import_design(*design, family, &error) : nullptr;
        if (!imported) {
            ADD_FAILURE() << error.to_string();
            return;
        }
        netlist = imported.get();
        compile.reset(new RUVE_HOST_COMPILE(family, imported.release()));
        engine.reset(new ruve_timing_test::ENGINE(compile.get()));
        engine->timing->refresh_tdb_netlist(false, true);
        engine->timing->perform_timing_analysis();
        for (CDB_ATOM_NODE* node : *netlist)
            for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
                if (TDB_EDGE* e = ruve_timing_test::edge_into(engine->timing, iterm)) e->set_slack_ratio(1.0);
    }
    // The atom whose instance path is `name` (a failure when there is none).
    CDB_ATOM_NODE* atom(const std::string& name) const {
        for (CDB_ATOM_NODE* node : *netlist)
            if (node->get_instance_name() && node->get_instance_name()->get_hpath_to_root() == name) return node;
        ADD_FAILURE() << "no atom " << name;
        return nullptr;
    }
    CDB_ATOM_NETLIST* netlist = nullptr;
    std::unique_ptr<RUVE_HOST_COMPILE> compile;
    std::unique_ptr<ruve_timing_test::ENGINE> engine;
};

// The flow with the growth replaced: a seed given a cluster gets exactly
// those members, legalized as the growth does; any other seed none.
class FIXED_GROWTH_FLOW : public RUVE_CLUSTER_RAM_FLOW {
public:
    RUVE_CLUSTER* grow_cluster(CDB_ATOM_NODE* seed) override {
        const auto it = m_members.find(seed);
        if (it == m_members.end()) return nullptr;
        RUVE_CLUSTER* cluster = ruve_ram_map_test::make_cluster(m_cluster_manager, it->second);
        m_cluster_manager->get_legalizer()->legalize(cluster);
        RUVE_CLUSTER_COST_BY_SIZE::TOKEN_BY_SIZE* token = RUVE_CLUSTER_COST_BY_SIZE::get_token_by_size(*cluster);
        m_sizes.push_back({token->m_inputs, token->m_outputs});
        mem_delete_wrapper(token);
        return cluster;
    }
    // The first member is the seed.
    void add(const std::vector<CDB_ATOM_NODE*>& members) { m_members[members.front()] = members; }
    // Inputs and outputs of each cluster grown, in growth order.
    std::vector<std::vector<int> > m_sizes;

private:
    std::map<CDB_ATOM_NODE*, std::vector<CDB_ATOM_NODE*> > m_members;
};

// A run of `flow` over the netlist with the family's utility and a fresh
// area manager; the device's RAM slots set first.
int run_flow(BLIF_NETLIST& n, FIXED_GROWTH_FLOW* flow, int small_blocks, int medium_blocks, int large_blocks = 0) {
    if (!ruve_ram_map_test::set_ram_slots(small_blocks, medium_blocks, large_blocks)) {
        ADD_FAILURE() << "too few RAM slots";
        return -1;
    }
    ruve_ram_map_test::SCOPED_RAM_MAP_UTIL util(n.engine->api);
    util->initialize();
    RUVE_RAM_MAP_AREA_CLUSTER_MANAGER manager(0.125);
    if (!flow) return manager.get_flow()->run();
    flow->m_cluster_manager = &manager;
    const int result = flow->run();
    flow->m_cluster_manager = nullptr;
    return result;
}

// `outputs` registers r_i, each the AND of four of the `inputs` pins a_j
// (r_0 also of m = a_last AND a0): every pin is used, the registers feed
// only output pins.
std::string registered_ands_blif(int inputs, int outputs) {
    std::string text = ".model ands\n.inputs clk";
    for (int j = 0; j < inputs; ++j) text += " a" + std::to_string(j);
    text += "\n.outputs";
    for (int i = 0; i < outputs; ++i) text += " r" + std::to_string(i);
    text += "\n.names a" + std::to_string(inputs - 1) + " a0 m\n11 1\n";
    for (int i = 0; i < outputs; ++i) {
        text += ".names";
        for (int k = 0; k < 4; ++k) text += " a" + std::to_string((i + k) % inputs);
        text += i == 0 ? " m l0\n11111 1\n" : " l" + std::to_string(i) + "\n1111 1\n";
        text += ".latch l" + std::to_string(i) + " r" + std::to_string(i) + " re clk 0\n";
    }
    return text + ".end\n";
}

// A cluster becomes a candidate only when its ROM fits one block of the
// family: 2^inputs x outputs bits at most B (4096 in family 6) and at most
// 19 inputs.  In family 6 a cluster gains its LUTs less its outputs: the
// extra LUT m makes the gain 1.
TEST(RuveRamMapFlow, CandidatesFitOneBlockOfTheFamily) {
    struct CASE {
        int inputs, outputs;
        bool candidate;
    };
    const CASE cases[] = {{8, 16, true}, {8, 17, false}, {20, 16, false}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.inputs) + " inputs, " + std::to_string(c.outputs) + " outputs");
        SCOPED_TEMP_CWD cwd;
        MSG_CAPTURE capture;
        BLIF_NETLIST n(registered_ands_blif(c.inputs, c.outputs), 6);
        ASSERT_NE(n.netlist, nullptr);
        const std::unique_ptr<CDB_ATOM_NETLIST> reference = ruve_retiming_test::copy_of(*n.netlist);
        std::vector<CDB_ATOM_NODE*> members;
        for (int i = 0; i < c.outputs; ++i) members.push_back(n.atom("r" + std::to_string(i) + "~reg"));
        for (int i = 0; i < c.outputs; ++i) members.push_back(n.atom("l" + std::to_string(i)));
        members.push_back(n.atom("m"));
        FIXED_GROWTH_FLOW flow;
        flow.add(members);
        TRACE_CAPTURE trace;
        {
            ruve_ram_map_test::SCOPED_RAM_MAP_UTIL util(n.engine->api);
            EXPECT_EQ(util->get_meab_size(), 4096);
        }
        EXPECT_EQ(run_flow(n, &flow, 2, 1), c.candidate ? 1 : 0);
        EXPECT_EQ(flow.m_sizes, (std::vector<std::vector<int> >{{c.inputs, c.outputs}}));
        EXPECT_EQ(trace.lines_starting_with("POSITIVE CLUSTER GAIN"), TEXTS{"POSITIVE CLUSTER GAIN 1"});
        EXPECT_EQ(trace.lines_starting_with("Selecting from"),
                  TEXTS{"Selecting from " + std::string(c.candidate ? "1" : "0") + " candidate clusters."});
        EXPECT_EQ(last_message(capture).front(), "Logic to memory mapping created " +
                                                     std::string(c.candidate ? "1" : "0") + " memory blocks");
        if (c.candidate) ruve_retiming_test::expect_equivalent(*reference, *n.netlist, "the 4096-bit ROM");
        EXPECT_EQ(error_texts(capture), TEXTS{});
    }
}

// Two counters side by side: both grow a candidate of gain 4, examined
// lowest index first (the first counter's), so the first counter's memory
// is chosen and made first.
TEST(RuveRamMapFlow, EqualGainsAreExaminedLowestIndexFirst) {
    std::string text = ".model two\n.inputs en clk\n.outputs eqa_tc eqb_tc\n";
    for (const std::string p : {"eqa_", "eqb_"})
        text += ".names " + p + "q0 en " + p + "n0\n10 1\n01 1\n" +                                 //
                ".names " + p + "q1 " + p + "q0 en " + p + "n1\n10- 1\n1-0 1\n011 1\n" +             //
                ".names " + p + "q2 " + p + "q1 " + p + "q0 en " + p + "n2\n10-- 1\n1-0- 1\n1--0 1\n0111 1\n" +
                ".names " + p + "q0 " + p + "q1 " + p + "q2 " + p + "tc\n111 1\n" +                  //
                ".latch " + p + "n0 " + p + "q0 re clk 0\n.latch " + p + "n1 " + p + "q1 re clk 0\n" +
                ".latch " + p + "n2 " + p + "q2 re clk 0\n";
    text += ".end\n";
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    BLIF_NETLIST n(text, 46);
    ASSERT_NE(n.netlist, nullptr);
    ruve_ram_map_test::SCOPED_RAM_MAP_DEBUG debug(true);
    TRACE_CAPTURE trace;
    EXPECT_EQ(run_flow(n, nullptr, 2, 0), 2);
    EXPECT_EQ(trace.lines_starting_with("POSITIVE CLUSTER GAIN 4").size(), 2u);
    // Candidates 3 and 7 (clusters 4 and 8) have gain 4: 3 is examined and
    // chosen first, 7 in the next step.
    const TEXTS gains = trace.lines_starting_with("gain of cluster");
    ASSERT_GE(gains.size(), 2u);
    EXPECT_EQ(TEXTS(gains.begin(), gains.begin() + 2), (TEXTS{"gain of cluster 4 is 4", "gain of cluster 8 is 4"}));
    EXPECT_EQ(last_message(capture), (TEXTS{"Logic to memory mapping created 2 memory blocks",
                                            "Created memory eqa_n0_FSYN_RAM", "Created memory eqb_n0_FSYN_RAM"}));
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

// Two state bits over seven pins: the whole machine is a ROM of 9 address
// and 2 data bits (1024 bits, more than a small block holds); its q1 part
// alone is a small one of lower gain.
const char* const k_wide_machine_blif =
    ".model wide\n.inputs a0 a1 a2 a3 a4 a5 a6 clk\n.outputs q0 q1\n"
    ".names a0 a1 a2 a3 p0\n1000 1\n0100 1\n0010 1\n0001 1\n1110 1\n1101 1\n1011 1\n0111 1\n"
    ".names p0 q0 q1 n0\n100 1\n010 1\n001 1\n111 1\n"
    ".names a4 a5 a6 q1 p1\n1000 1\n0100 1\n0010 1\n0001 1\n1110 1\n1101 1\n1011 1\n0111 1\n"
    ".names p1 q0 n1\n10 1\n01 1\n"
    ".latch n0 q0 re clk 0\n.latch n1 q1 re clk 0\n.end\n";

// The best candidate needs a medium block: with only small blocks free the
// choice ends there (the smaller candidate behind it is not taken); with a
// medium block it is mapped, and the smaller one, whose LUTs it holds,
// gains nothing more.
TEST(RuveRamMapFlow, ClusterNeedingAMediumBlockEndsTheChoiceWithOnlySmallBlocks) {
    struct CASE {
        int medium_blocks;
        const char* total;
        const char* created;
    };
    const CASE cases[] = {
        {0, "Total of 3 evaluations required to find 0 clusters.", "Logic to memory mapping created 0 memory blocks"},
        {1, "Total of 4 evaluations required to find 1 clusters.", "Logic to memory mapping created 1 memory blocks"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.medium_blocks);
        SCOPED_TEMP_CWD cwd;
        MSG_CAPTURE capture;
        BLIF_NETLIST n(k_wide_machine_blif, 46);
        ASSERT_NE(n.netlist, nullptr);
        const std::unique_ptr<CDB_ATOM_NETLIST> reference = ruve_retiming_test::copy_of(*n.netlist);
        FIXED_GROWTH_FLOW flow;
        flow.add({n.atom("q0~reg"), n.atom("q1~reg"), n.atom("p0"), n.atom("n0"), n.atom("p1"), n.atom("n1")});
        flow.add({n.atom("q1~reg"), n.atom("p1"), n.atom("n1")});
        TRACE_CAPTURE trace;
        EXPECT_EQ(run_flow(n, &flow, 2, c.medium_blocks), c.medium_blocks);
        ASSERT_EQ(flow.m_sizes.size(), 2u);
        EXPECT_EQ(flow.m_sizes[0], (std::vector<int>{9, 2}));
        EXPECT_EQ(trace.lines_starting_with("Selecting from"), TEXTS{"Selecting from 2 candidate clusters."});
        EXPECT_EQ(trace.lines_starting_with("Total of"), TEXTS{c.total});
        EXPECT_EQ(last_message(capture).front(), c.created);
        ruve_retiming_test::expect_equivalent(*reference, *n.netlist, c.created);
        EXPECT_EQ(error_texts(capture), TEXTS{});
    }
}



// A critical LUT between two registers of the counter's type that feed each
// other: legalizing its first input (r1) takes in r1's own source r2 too, so
// r2, the second input, is no longer outside the cluster when its turn
// comes, and every input legalizes.
TEST(RuveRamMapFlow, TimingVariantSkipsAnInputAnEarlierOneTookIn) {
    MSG_CAPTURE capture;
    MANAGER_FIXTURE x;
    CDB_ATOM_NETLIST* netlist = x.f.netlist;
    CDB_ATOM_NODE* r1 = ruve_test::make_ff(netlist, 46, "loop|r1");
    CDB_ATOM_NODE* lut = ruve_test::make_comb(netlist, 46, "loop|lut");
    CDB_ATOM_NODE* r2 = ruve_test::make_ff(netlist, 46, "loop|r2");
    for (CDB_ATOM_NODE* r : {r1, r2}) connect(x.f.cb, DB_CLKBUF_OUT, r, DB_CLOCK)->set_global_type(4);
    connect(r1, DB_REG_OUT, lut, DB_DATA_A);
    connect(r2, DB_REG_OUT, lut, DB_DATA_B);
    connect(lut, DB_COMB_OUT, r2, DB_REGIN);
    connect(r2, DB_REG_OUT, r1, DB_REGIN);
    x.f.engine->timing->refresh_tdb_netlist(false, true);
    x.f.engine->timing->perform_timing_analysis();
    x.set_all_ratios(1.0);
    ASSERT_TRUE(x.set_ratio(lut->get_input_term_by_type(DB_DATA_A), 0.01));
    // No connection is critical to the manager, so that r1 and r2 may join.
    RUVE_RAM_MAP_AREA_CLUSTER_MANAGER manager(0.0);
    manager.set_register_type(RUVE_CANONICAL_REGISTER(r1));
    manager.set_max_cluster_size(16384);
    manager.get_legalizer()->initialize_legalizer_cache(RUVE_CANONICAL_REGISTER(r1), netlist);
    RUVE_CLUSTER_RAM_FLOW_TIMING flow;
    flow.m_cluster_manager = &manager;
    TRACE_CAPTURE trace;
    RUVE_CLUSTER* cluster = flow.grow_cluster(lut);
    ASSERT_NE(cluster, nullptr);
    EXPECT_EQ(trace.lines_starting_with("timing: illegal cluster"), TEXTS{});
    EXPECT_EQ(trace.lines_starting_with("timing got legal cluster"), TEXTS{"timing got legal cluster"});
    EXPECT_EQ(MANAGER_FIXTURE::member_ids(*cluster), MANAGER_FIXTURE::ids({r1, lut, r2}));
    EXPECT_EQ(trace.lines_starting_with("depth of node is").size(), 1u);
    manager.free_cluster(cluster);
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

// The candidates are made and mapped while a free block of any type holds
// the smallest memory, and each ROM takes the smallest free block that holds
// its bits, as the placer gives it: with only large blocks left the
// 4096-bit ROM of family 6 takes one; small blocks alone cannot hold it.
TEST(RuveRamMapFlow, EveryFreeBlockTypeServesTheFlow) {
    struct CASE {
        int small_blocks, medium_blocks, large_blocks;
        int made;
    };
    const CASE cases[] = {{0, 0, 1, 1}, {0, 1, 0, 1}, {2, 0, 0, 0}};
    for (const CASE& c : cases) {
        SCOPED_TRACE("free blocks " + std::to_string(c.small_blocks) + ", " + std::to_string(c.medium_blocks) +
                     ", " + std::to_string(c.large_blocks));
        SCOPED_TEMP_CWD cwd;
        MSG_CAPTURE capture;
        BLIF_NETLIST n(registered_ands_blif(8, 16), 6);
        ASSERT_NE(n.netlist, nullptr);
        const std::unique_ptr<CDB_ATOM_NETLIST> reference = ruve_retiming_test::copy_of(*n.netlist);
        std::vector<CDB_ATOM_NODE*> members;
        for (int i = 0; i < 16; ++i) members.push_back(n.atom("r" + std::to_string(i) + "~reg"));
        for (int i = 0; i < 16; ++i) members.push_back(n.atom("l" + std::to_string(i)));
        members.push_back(n.atom("m"));
        FIXED_GROWTH_FLOW flow;
        flow.add(members);
        EXPECT_EQ(run_flow(n, &flow, c.small_blocks, c.medium_blocks, c.large_blocks), c.made);
        EXPECT_EQ(last_message(capture).front(),
                  "Logic to memory mapping created " + std::to_string(c.made) + " memory blocks");
        if (c.made) ruve_retiming_test::expect_equivalent(*reference, *n.netlist, "the 4096-bit ROM");
        EXPECT_EQ(error_texts(capture), TEXTS{});
    }
}

}  // namespace
