// The family experts: which class serves each family, their xICP and TOLMA
// switches, the algorithms and instance-assignment masks each family enables
// from the option settings, and the operations alike in every family.
#include <memory>
#include <sstream>
#include <string>
#include <typeindex>
#include <typeinfo>

#include <gtest/gtest.h>

#include "db/ruve/ruve_expert_blv.h"
#include "db/ruve/ruve_expert_dzl.h"
#include "db/ruve/ruve_expert_ksm.h"
#include "db/ruve/ruve_expert_poma.h"
#include "db/ruve/ruve_expert_szr.h"
#include "db/ruve/ruve_expert_vexan_style.h"
#include "suite/cfg/cfg.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_algorithm_test_support.h"
#include "tests/ruve/ruve_test_support.h"

using namespace ruve_test;

namespace {

// Test access to the option booleans and the algorithm table of an expert.
struct OPTION_ACCESS : RUVE_EXPERT {
    // Sets the six option booleans from the instance-assignment bits (1
    // replication, 2 logic to RAM, 4 retiming, 8 async pipelining, 16 fanout
    // resplitting, 32 combinational resynthesis).
    static void set_options(RUVE_EXPERT* expert, int bits) {
        // Naming a member through OPTION_ACCESS satisfies the check on protected access, yet the
        // resulting pointer-to-member belongs to the base class that declares it, so it applies to
        // a plain RUVE_EXPERT* without a cast. Each boolean is written, also when its bit is
        // clear, so nothing set earlier survives: bits 5 (1 + 4) turns replication and retiming on
        // and the other four off.
        expert->*(&OPTION_ACCESS::m_opt_register_replication) = (bits & 1) != 0;
        expert->*(&OPTION_ACCESS::m_opt_logic_to_ram) = (bits & 2) != 0;
        expert->*(&OPTION_ACCESS::m_opt_register_retiming) = (bits & 4) != 0;
        expert->*(&OPTION_ACCESS::m_opt_async_signal_pipelining) = (bits & 8) != 0;
        expert->*(&OPTION_ACCESS::m_opt_fanout_resplitting) = (bits & 16) != 0;
        expert->*(&OPTION_ACCESS::m_opt_combinational_resynthesis) = (bits & 32) != 0;
    }
    // Appends a run to the queue as the string parsers do (enabled or not).
    static void queue(RUVE_EXPERT* expert, int id, const char* parameters) {
        // The run is built locally and copied into the queue, so the caller keeps nothing alive
        // for it. The parameters come as text, such as "NP=1".
        e_fsyn_algorithm_run run;
        run.m_algorithm = id;
        run.m_parameters.read_parameters_from_string(parameters);
        (expert->*(&OPTION_ACCESS::m_algorithm_runs)).push_back(run);
    }
    // Writes the enable flag and the mask together, so a test can bring an entry to a known state
    // in one call. The id is used as an index unchecked; callers stay within 0 to
    // NUM_FSYN_ALGORITHMS - 1.
    static void set_algorithm(RUVE_EXPERT* expert, int id, bool on, int mask) {
        (expert->*(&OPTION_ACCESS::m_algorithm_list))[id] = on;
        (expert->*(&OPTION_ACCESS::m_algorithm_inst_asgn_mask))[id] = mask;
    }
};

// These share their values with the mask bits, so the expected strings below can be read with
// them: REG_UNPACK(5) is replication + retiming (1 + 4), REP(33) is replication + resynthesis (1 +
// 32) and RESPLIT(48) is resplitting + resynthesis (16 + 32).
const int REPLICATION = 1, LOGIC_TO_RAM = 2, RETIMING = 4, ASYNC = 8, RESPLITTING = 16, RESYNTHESIS = 32;

// The enabled algorithms as "SHORT(mask)" in id order, blank-separated.
std::string enabled_algorithms(RUVE_EXPERT* expert) {
    std::ostringstream out;
    for (int id = 0; id < NUM_FSYN_ALGORITHMS; ++id) {
        if (!expert->is_algorithm_enabled(id)) continue;
        // The separator depends on what has been written and not on the id, because skipped ids
        // would otherwise leave a leading or double blank. With nothing enabled the result is an
        // empty string, which some rows expect.
        if (out.tellp() > 0) out << ' ';
        out << RUVE_EXPERT::s_FSYN_ALGORITHM_SHORT_NAMES[id] << '(' << expert->get_algorithm_inst_asgn_mask(id) << ')';
    }
    return out.str();
}

// The 18 masks, blank-separated.
std::string all_masks(RUVE_EXPERT* expert) {
    std::ostringstream out;
    // Disabled algorithms are printed too: a table can write a mask for an entry it turns off, and
    // only this text shows that.
    for (int id = 0; id < NUM_FSYN_ALGORITHMS; ++id) out << (id ? " " : "") << expert->get_algorithm_inst_asgn_mask(id);
    return out.str();
}

// A compile of `family` over an empty netlist with its expert.
struct FAMILY_COMPILE {
    explicit FAMILY_COMPILE(int family) : compile(family, nullptr) {}
    RUVE_EXPERT* expert() {
        // The environment is made on the first call and reused afterwards. A test that changes
        // settings has to do so before that call, since the expert comes from the environment. The
        // cast gives null for an expert of another kind, so callers assert on the result.
        if (!compile.get_env()) compile.create_env();
        return dynamic_cast<RUVE_EXPERT*>(compile.get_env()->get_fsyn_expert());
    }
    RUVE_HOST_COMPILE compile;
};

TEST(RuveExpertFamily, ClassNodeFactoryAndSwitchesPerFamily) {
    // Expected xICP and TOLMA with every switch off, then with one switch on.
    struct ROW {
        // Each group of three booleans holds the answer without switches, with the disable switch
        // and with the enable switch, in that order.
        int family;
        std::type_index expert;
        bool node_factory;
        bool xicp, xicp_disable_switch, xicp_enable_switch;
        bool tolma, tolma_disable_switch, tolma_enable_switch;
    };
    // Two patterns stand out. On the VEXAN_STYLE rows xICP stays true under the disable switch,
    // while TOLMA there does go off. On the 27 row TOLMA is off unless enabled, and on the 51 row
    // both are.
    const ROW rows[] = {
        {6, typeid(RUVE_EXPERT_BLV), true, true, false, true, true, false, true},
        {12, typeid(RUVE_EXPERT_POMA), true, true, false, true, true, false, true},
        {39, typeid(RUVE_EXPERT_POMA), true, true, false, true, true, false, true},
        {13, typeid(RUVE_EXPERT_SZR), true, true, false, true, true, false, true},
        {27, typeid(RUVE_EXPERT_DZL), true, true, false, true, false, false, true},
        {38, typeid(RUVE_EXPERT_VEXAN_STYLE), true, true, true, true, true, false, true},
        {43, typeid(RUVE_EXPERT_VEXAN_STYLE), true, true, true, true, true, false, true},
        {45, typeid(RUVE_EXPERT_VEXAN_STYLE), true, true, true, true, true, false, true},
        {46, typeid(RUVE_EXPERT_VEXAN_STYLE), true, true, true, true, true, false, true},
        {51, typeid(RUVE_EXPERT_KSM), false, false, false, true, false, false, true},
    };
    // The values 0, 1 and 2 also index xicp_expected and tolma_expected below, so this order and
    // the order in those arrays must change together.
    enum { DEFAULT, DISABLE, ENABLE };
    for (const ROW& row : rows) {
        for (int setting : {DEFAULT, DISABLE, ENABLE}) {
            MSG_CAPTURE capture;
            // Declared outside the branches so that the overrides last for the whole iteration,
            // and before the compile so that they are destroyed after it. The switches thus hold
            // both while the expert is built and while it is queried.
            std::unique_ptr<CFG_SCOPED_OVERRIDE> xicp, tolma;
            if (setting == DISABLE) {
                xicp.reset(new CFG_SCOPED_OVERRIDE("fsyn_disable_experimental_icp", "on"));
                tolma.reset(new CFG_SCOPED_OVERRIDE("fsyn_disable_tolma", "on"));
            } else if (setting == ENABLE) {
                xicp.reset(new CFG_SCOPED_OVERRIDE("fsyn_enable_experimental_icp", "on"));
                tolma.reset(new CFG_SCOPED_OVERRIDE("fsyn_enable_tolma", "on"));
            }
            FAMILY_COMPILE f(row.family);
            RUVE_EXPERT* expert = f.expert();
            ASSERT_NE(expert, nullptr) << row.family;
            // typeid on a dereferenced pointer gives the exact dynamic class, so an expert derived
            // from the expected one would fail here. A null pointer would make it throw, which the
            // assertion above prevents.
            EXPECT_EQ(std::type_index(typeid(*expert)), row.expert) << row.family;
            EXPECT_EQ(expert->get_active_node_factory() != nullptr, row.node_factory) << row.family;
            EXPECT_FALSE(expert->is_flat_flow_enabled()) << row.family;
            const bool xicp_expected[] = {row.xicp, row.xicp_disable_switch, row.xicp_enable_switch};
            const bool tolma_expected[] = {row.tolma, row.tolma_disable_switch, row.tolma_enable_switch};
            EXPECT_EQ(expert->use_experimental_icp(), xicp_expected[setting]) << row.family << " setting " << setting;
            EXPECT_EQ(expert->use_tolma(), tolma_expected[setting]) << row.family << " setting " << setting;
            EXPECT_TRUE(capture.internal_errors().empty()) << row.family;
        }
    }
}

TEST(RuveExpertFamily, AlgorithmsAndMasksFromTheOptions) {
    struct ROW {
        int family;
        int options;
        bool unpack_switch;  // "fsyn_reg_unpack_for_all_families"
        const char* algorithms;
    };
    const ROW rows[] = {
        // Replication: register unpacking needs the switch except on kesmin.
        {6, REPLICATION, false, "REP(33) SAVE_RESTORE(0)"},
        {6, REPLICATION, true, "REP(33) REG_UNPACK(5) SAVE_RESTORE(0)"},
        {27, REPLICATION, true, "REP(33) REG_UNPACK(5)"},
        {51, REPLICATION, false, "REP(33) REG_UNPACK(5)"},
        {51, RETIMING, false, "RTM(4) REG_UNPACK(5)"},
        {46, RETIMING, false, "RTM(4)"},
        // Fanout resplitting alone: the wide resplitting families only.
        {6, RESPLITTING, false, "RESPLIT(48) SAVE_RESTORE(0)"},
        {12, RESPLITTING, false, "RESPLIT(48) SAVE_RESTORE(0)"},
        {13, RESPLITTING, false, "RESPLIT(48) SAVE_RESTORE(0)"},
        {38, RESPLITTING, false, "RESPLIT(48)"},
        {27, RESPLITTING, false, ""},
        {51, RESPLITTING, false, ""},
        // No option: the save/restore algorithm on belvick, poma and sorrin only.
        {6, 0, false, "SAVE_RESTORE(0)"},
        {39, 0, false, "SAVE_RESTORE(0)"},
        {43, 0, false, ""},
        {27, 0, false, ""},
        {51, 0, false, ""},
        // Resynthesis: dorrel adds LIR and INV_PUSH and resplits with mask 32.
        {27, RESYNTHESIS, false, "RWR(32) REP(33) BDD_SYN(32) RESPLIT(32) LIR(32) INV_PUSH(32) RESYN(32)"},
        {51, RESYNTHESIS, false, "RWR(32) REP(33) BDD_SYN(32) RESPLIT(32) RESYN(32)"},
        {45, RESYNTHESIS, false, "RWR(32) REP(33) BDD_SYN(32) RESPLIT(48) RESYN(32)"},
        // Logic to RAM and asynchronous pipelining.
        {12, LOGIC_TO_RAM, false, "RAM_MAP(2) SAVE_RESTORE(0)"},
        {27, LOGIC_TO_RAM, false, ""},
        {51, LOGIC_TO_RAM, false, ""},
        {43, ASYNC, false, "PIPE_ASYNC(8)"},
        {51, ASYNC, false, "PIPE_ASYNC(8)"},
        {13, REPLICATION | LOGIC_TO_RAM | RETIMING | ASYNC | RESPLITTING | RESYNTHESIS, true,
         "RTM(4) RWR(32) REP(33) REG_UNPACK(5) BDD_SYN(32) RAM_MAP(2) PIPE_ASYNC(8) RESPLIT(48) RESYN(32) "
         "SAVE_RESTORE(0)"},
    };
    for (const ROW& row : rows) {
        MSG_CAPTURE capture;
        // The switch is overridden in both cases, so a row with false does not depend on the value
        // the configuration happens to have.
        CFG_SCOPED_OVERRIDE unpack("fsyn_reg_unpack_for_all_families", row.unpack_switch ? "on" : "off");
        FAMILY_COMPILE f(row.family);
        RUVE_EXPERT* expert = f.expert();
        ASSERT_NE(expert, nullptr) << row.family;
        // set_algorithms_to_run leaves entries outside the family's table as they are, so whatever
        // is already enabled would show up in the result. Clearing all of them makes the string
        // below the work of this one call.
        for (int id = 0; id < NUM_FSYN_ALGORITHMS; ++id) OPTION_ACCESS::set_algorithm(expert, id, false, 0);
        // The options must be in place before the next call, which derives the table from them.
        OPTION_ACCESS::set_options(expert, row.options);
        expert->set_algorithms_to_run();
        EXPECT_EQ(enabled_algorithms(expert), row.algorithms) << row.family << " options " << row.options;
        EXPECT_TRUE(capture.internal_errors().empty()) << row.family;
    }
}

TEST(RuveExpertFamily, AlgorithmTableLeavesTheFamilysOtherEntries) {
    // Every entry starts enabled with mask 64; the table writes its entries
    // (enabled or not, with their masks) and leaves the rest.
    struct ROW {
        int family;
        const char* enabled;
        const char* masks;
    };
    // Masks are in id order. For family 6, position 0 (RTM) went from 64 to 4, so it was written,
    // and it is absent from the enabled list, so it was turned off. Position 1 (REMUX) kept 64 and
    // is still enabled, so it was not touched. Family 27 keeps 64 at position 8 (RAM_MAP) but has
    // 32 at positions 11 and 12 (LIR, INV_PUSH), the reverse of family 6.
    const ROW rows[] = {
        {6, "REMUX(64) REG_PACK(64) TEST(64) LIR(64) INV_PUSH(64) SAVE_RESTORE(0) UTIL(64) MANUAL(64) PIPELINE(64)",
         "4 64 32 64 33 64 5 32 2 8 48 64 64 32 0 64 64 64"},
        {27, "REMUX(64) REG_PACK(64) TEST(64) RAM_MAP(64) SAVE_RESTORE(64) UTIL(64) MANUAL(64) PIPELINE(64)",
         "4 64 32 64 33 64 5 32 64 8 32 32 32 32 64 64 64 64"},
        {46,
         "REMUX(64) REG_PACK(64) TEST(64) LIR(64) INV_PUSH(64) SAVE_RESTORE(64) UTIL(64) MANUAL(64) PIPELINE(64)",
         "4 64 32 64 33 64 5 32 2 8 48 64 64 32 64 64 64 64"},
        {51,
         "REMUX(64) REG_PACK(64) TEST(64) RAM_MAP(64) LIR(64) INV_PUSH(64) SAVE_RESTORE(64) UTIL(64) MANUAL(64) "
         "PIPELINE(64)",
         "4 64 32 64 33 64 5 32 64 8 32 64 64 32 64 64 64 64"},
    };
    for (const ROW& row : rows) {
        FAMILY_COMPILE f(row.family);
        RUVE_EXPERT* expert = f.expert();
        ASSERT_NE(expert, nullptr) << row.family;
        // No option uses bit 64, so a mask of 64 after the call can only be this starting value.
        for (int id = 0; id < NUM_FSYN_ALGORITHMS; ++id) OPTION_ACCESS::set_algorithm(expert, id, true, 64);
        OPTION_ACCESS::set_options(expert, 0);
        expert->set_algorithms_to_run();
        EXPECT_EQ(enabled_algorithms(expert), row.enabled) << row.family;
        EXPECT_EQ(all_masks(expert), row.masks) << row.family;
    }
}

// The enabled flows as ids in ascending order, or "none".
std::string enabled_flows(RUVE_EXPERT* expert) {
    std::ostringstream out;
    for (int flow = 0; flow < NUM_FSYN_FLOWS; ++flow)
        if (expert->is_fsyn_flow_enabled(static_cast<e_fsyn_flow>(flow))) out << (out.tellp() > 0 ? " " : "") << flow;
    return out.tellp() > 0 ? out.str() : "none";
}

TEST(RuveExpertFamily, SelectionFromTheSettingsPerFamily) {
    struct ROW {
        int family;
        int setting;          // a bool setting turned on, 0 for none
        const char* test_string;
        const char* flows;
        const char* algorithms;
        bool chip_map;
    };
    const ROW rows[] = {
        {6, ACF_REGISTER_RETIMING, "", "1 4", "RTM(4) SAVE_RESTORE(0)", true},
        {6, ACF_REGISTER_REPLICATION, "", "4", "REP(33) SAVE_RESTORE(0)", true},
        {51, ACF_REGISTER_REPLICATION, "", "none", "REP(33) REG_UNPACK(5)", false},
        {51, ACF_REGISTER_RETIMING, "", "1", "RTM(4) REG_UNPACK(5)", true},
        {6, ACF_FANOUT_RESPLITTING, "", "3", "RESPLIT(48) SAVE_RESTORE(0)", true},
        {13, ACF_FANOUT_RESPLITTING, "", "3", "RESPLIT(48) SAVE_RESTORE(0)", true},
        {38, ACF_LOGIC_TO_RAM, "", "3", "RAM_MAP(2)", true},
        // Resplitting is not read by the dorrel selection: the compile is a plain
        // one, whose LUT-input-reordering flow (flow 1) has the constructor
        // build the chip map.
        {27, ACF_FANOUT_RESPLITTING, "", "none", "", true},
        // Only the post-clustering flow: no chip map.
        {6, 0, "|TEST()|", "2", "all", false},
        {6, 0, "TEST()", "4", "all", true},
    };
    for (const ROW& row : rows) {
        SCOPED_TEMP_CWD cwd;
        MSG_CAPTURE capture;
        CFG_SCOPED_OVERRIDE ssyn("ssyn_fsyn", "off");
        FAMILY_COMPILE f(row.family);
        HDB_CMP_ACTION_PT_INSTANCE* settings = f.compile.get_action_point_instance();
        // The settings are changed while the compile has no environment yet; f.expert() below
        // creates it, and with it the expert that makes its selection from them.
        if (row.setting) settings->set_bool_option(row.setting, true);
        if (*row.test_string) settings->set_string_option(ACF_TEST_STRING, row.test_string);
        RUVE_EXPERT* expert = f.expert();
        ASSERT_NE(expert, nullptr) << row.family;
        // The dorrel expert's own selection enables nothing; the common one
        // finds no flow and no algorithm for it either.
        if (row.family == 27) expert->RUVE_EXPERT::find_and_set_which_algorithms_are_to_run();
        const std::string label = std::to_string(row.family) + " " + std::to_string(row.setting) + row.test_string;
        EXPECT_EQ(expert->get_flow_type(), *row.test_string ? FSYN_TEST_STRING_FLOW : FSYN_USER_OPTION_FLOW) << label;
        EXPECT_EQ(enabled_flows(expert), row.flows) << label;
        // The conversion to std::string compares the text; two const char pointers would compare
        // addresses. "all" is a marker of this table and not an algorithm name.
        if (std::string(row.algorithms) == "all") {
            for (int id = 0; id < NUM_FSYN_ALGORITHMS; ++id) EXPECT_TRUE(expert->is_algorithm_enabled(id)) << label;
        } else {
            EXPECT_EQ(enabled_algorithms(expert), row.algorithms) << label;
        }
        EXPECT_EQ(expert->get_fsyn_api()->get_fsyn_chip_map() != nullptr, row.chip_map) << label;
        // The streamed part is evaluated only when the expectation fails, so front() is not called
        // on an empty list.
        EXPECT_TRUE(capture.internal_errors().empty()) << label << ": " << error_texts(capture).front();
    }
}

TEST(RuveExpertFamily, FlatFlowRunsTheQueueInFlowsThatTakeOne) {
    SCOPED_TEMP_CWD cwd;
    CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", "on");
    MSG_CAPTURE capture;
    {
        ruve_algorithm_test::PLACED f(12);
        ASSERT_TRUE(f.ok());
        OPTION_ACCESS::set_algorithm(f.expert, 5, true, 0);
        // Indexed by flow id: flows 0, 1, 3 and 4 take the queued run, flows 2, 5 and 6 leave it.
        const bool runs_queue[NUM_FSYN_FLOWS] = {true, true, false, true, true, false, false};
        size_t started = 0;
        for (int flow = 0; flow < NUM_FSYN_FLOWS; ++flow) {
            // A run is added only after the previous one was consumed, so each flow starts with
            // exactly one. Flow 2 leaves its run in place, and flow 3 then takes that same run;
            // adding one regardless would give flow 3 two.
            if (f.expert->get_algorithm_runs().empty()) OPTION_ACCESS::queue(f.expert, 5, "NP=1");
            ASSERT_EQ(f.expert->get_algorithm_runs().size(), 1u);
            f.expert->run_fsyn_flat_flow(static_cast<e_fsyn_flow>(flow));
            const size_t now =
                ruve_algorithm_test::messages_with_id(capture, "ICSYN_PHYSICAL_SYNTHESIS_ALGO_START").size();
            EXPECT_EQ(f.expert->get_algorithm_runs().size(), runs_queue[flow] ? 0u : 1u) << flow;
            EXPECT_EQ(now - started, runs_queue[flow] ? 1u : 0u) << flow;
            // The capture keeps collecting over all flows, so the count so far is carried forward
            // and the difference above belongs to one flow.
            started = now;
        }
    }
    // Checked after the inner scope has closed, so that errors raised while the placed compile is
    // torn down count as well.
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    cwd.remove_contents();
}

}  // namespace
