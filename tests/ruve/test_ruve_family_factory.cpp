// The family factory: experts, node factories, net utilities, sweepers and
// the algorithm id x family table.
#include <gtest/gtest.h>

#include <memory>
#include <typeindex>
#include <typeinfo>

#include "db/ruve/ruve_algorithm_base.h"
#include "tests/ruve/ruve_timing_test_support.h"
#include "db/ruve/ruve_bdd_syn_blv_style.h"
#include "db/ruve/ruve_bdd_syn_dzl.h"
#include "db/ruve/ruve_bdd_syn_ksm.h"
#include "db/ruve/ruve_bdd_syn_szr_style.h"
#include "db/ruve/ruve_expert_blv.h"
#include "db/ruve/ruve_expert_dzl.h"
#include "db/ruve/ruve_expert_ksm.h"
#include "db/ruve/ruve_expert_poma.h"
#include "db/ruve/ruve_expert_szr.h"
#include "db/ruve/ruve_expert_vexan_style.h"
#include "db/ruve/ruve_family_factory.h"
#include "db/ruve/ruve_inv_push.h"
#include "db/ruve/ruve_lir.h"
#include "db/ruve/ruve_manual.h"
#include "db/ruve/ruve_net_util_4lut.h"
#include "db/ruve/ruve_net_util_blv.h"
#include "db/ruve/ruve_net_util_dzl.h"
#include "db/ruve/ruve_net_util_ksm.h"
#include "db/ruve/ruve_net_util_szr.h"
#include "db/ruve/ruve_net_util_vexan_style.h"
#include "db/ruve/ruve_netlist_sweeper_4lut.h"
#include "db/ruve/ruve_netlist_sweeper_blv_style.h"
#include "db/ruve/ruve_netlist_sweeper_dzl.h"
#include "db/ruve/ruve_netlist_sweeper_ksm.h"
#include "db/ruve/ruve_node_factory.h"
#include "db/ruve/ruve_pipe_async.h"
#include "db/ruve/ruve_pipeline.h"
#include "db/ruve/ruve_ram_map.h"
#include "db/ruve/ruve_reg_unpack.h"
#include "db/ruve/ruve_remux.h"
#include "db/ruve/ruve_rep.h"
#include "db/ruve/ruve_resplit.h"
#include "db/ruve/ruve_resyn_blv_style.h"
#include "db/ruve/ruve_resyn_dzl.h"
#include "db/ruve/ruve_resyn_ksm.h"
#include "db/ruve/ruve_resyn_szr_style.h"
#include "db/ruve/ruve_retiming_blv_style.h"
#include "db/ruve/ruve_retiming_dzl.h"
#include "db/ruve/ruve_retiming_ksm.h"
#include "db/ruve/ruve_retiming_szr_style.h"
#include "db/ruve/ruve_rtm.h"
#include "db/ruve/ruve_rwr_blv_style.h"
#include "db/ruve/ruve_rwr_dzl.h"
#include "db/ruve/ruve_rwr_ksm.h"
#include "db/ruve/ruve_rwr_szr_style.h"
#include "db/ruve/ruve_save_restore.h"
#include "db/ruve/ruve_test.h"
#include "db/ruve/ruve_util.h"
#include "db/ruve/ruve_version.h"
#include "suite/cfg/cfg.h"
#include "tests/ruve/ruve_timing_test_support.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_test_support.h"

namespace {

using ruve_test::api_of;

// Walks one row per family and compares exact dynamic types, so a factory that returned a base or
// sibling class would fail even if it behaved alike. Families 12 and 39 share both classes, while
// 38, 43, 45 and 46 share one expert but each get their own node factory.
TEST(RuveFamilyFactory, ExpertAndNodeFactoryPerFamily) {
    // Classes are held as std::type_index because std::type_info cannot be copied into a table
    // row, and a type_index can be compared by value.
    struct CASE {
        int family;
        std::type_index expert;
        std::type_index node_factory;  // typeid(void): none
        // The value get_family() of the node factory must return, which is not always the family
        // of the compile: the row for 43 expects 43, the other rows expect 0. It is not read for
        // 51, which has no factory.
        int node_factory_family;
    };
    const CASE cases[] = {
        {6, typeid(RUVE_EXPERT_BLV), typeid(RUVE_NODE_FACTORY_BLV), 0},
        {12, typeid(RUVE_EXPERT_POMA), typeid(RUVE_NODE_FACTORY_POMA), 0},
        {39, typeid(RUVE_EXPERT_POMA), typeid(RUVE_NODE_FACTORY_POMA), 0},
        {13, typeid(RUVE_EXPERT_SZR), typeid(RUVE_NODE_FACTORY_SZR), 0},
        {27, typeid(RUVE_EXPERT_DZL), typeid(RUVE_NODE_FACTORY_DZL), 0},
        {38, typeid(RUVE_EXPERT_VEXAN_STYLE), typeid(RUVE_NODE_FACTORY_GALDRIC), 0},
        {43, typeid(RUVE_EXPERT_VEXAN_STYLE), typeid(RUVE_NODE_FACTORY_PV), 43},
        {45, typeid(RUVE_EXPERT_VEXAN_STYLE), typeid(RUVE_NODE_FACTORY_NQB), 0},
        {46, typeid(RUVE_EXPERT_VEXAN_STYLE), typeid(RUVE_NODE_FACTORY_VEXAN), 0},
        {51, typeid(RUVE_EXPERT_KSM), typeid(void), 0},
    };
    for (const CASE& c : cases) {
        MSG_CAPTURE capture;
        RUVE_HOST_COMPILE compile(c.family, nullptr);
        RUVE_HOST_ENV* env = compile.create_env();
        // The caller owns this expert, so it sits in a unique_ptr. Being declared after the
        // compile, it is destroyed before the compile and the environment it was built from.
        std::unique_ptr<RUVE_EXPERT_INTERFACE> expert(RUVE_EXPERT::allocate_new_expert(env));
        ASSERT_NE(expert, nullptr);
        // typeid on the dereferenced pointer yields the class of the object rather than of the
        // interface, which is why the null check has to come first.
        EXPECT_EQ(std::type_index(typeid(*expert)), c.expert) << c.family;
        RUVE_EXPERT* family_expert = dynamic_cast<RUVE_EXPERT*>(expert.get());
        ASSERT_NE(family_expert, nullptr);
        EXPECT_TRUE(family_expert->is_device_supported_by_fsyn());
        RUVE_NODE_FACTORY* factory = family_expert->get_active_node_factory();
        // A missing node factory is a valid result for family 51 and must be silent: the check for
        // no internal errors at the end of the loop body covers this branch too.
        if (c.node_factory == typeid(void)) {
            EXPECT_EQ(factory, nullptr) << c.family;
        } else {
            ASSERT_NE(factory, nullptr) << c.family;
            EXPECT_EQ(std::type_index(typeid(*factory)), c.node_factory) << c.family;
            EXPECT_EQ(factory->get_family(), c.node_factory_family) << c.family;
            // The factory and the expert must refer to the same API object, so this compares
            // pointers, not contents.
            EXPECT_EQ(factory->get_api(), family_expert->get_fsyn_api());
        }
        EXPECT_TRUE(capture.internal_errors().empty()) << c.family;
    }
}

// Checks how the configuration switches combine with per-family rules, first with the experimental
// ICP enabled and then with the disabling switch added on top.
TEST(RuveFamilyFactory, ExperimentalIcpAndEstimatorFlagsPerFamily) {
    CFG_SCOPED_OVERRIDE base_icp("fsyn_enable_experimental_icp", "on");
    // With this switch off, families 6, 12, 13 and 46 are still expected to report true from
    // use_tolma(), and 27 and 51 false. The switch alone therefore does not decide the answer.
    CFG_SCOPED_OVERRIDE base_tolma("fsyn_enable_tolma", "off");
    struct CASE {
        int family;
        bool xicp;
        bool tolma;
    } cases[] = {{6, true, true}, {12, true, true}, {13, true, true}, {27, true, false}, {46, true, true}, {51, true, false}};
    for (const CASE& c : cases) {
        RUVE_HOST_COMPILE compile(c.family, nullptr);
        // This expert is borrowed from the environment and is not deleted here, unlike one
        // returned by allocate_new_expert.
        RUVE_EXPERT* expert = dynamic_cast<RUVE_EXPERT*>(compile.create_env()->get_fsyn_expert());
        ASSERT_NE(expert, nullptr);
        EXPECT_EQ(expert->use_experimental_icp(), c.xicp) << c.family;
        EXPECT_EQ(expert->use_tolma(), c.tolma) << c.family;
    }
    // The enabling override is still in scope, so from here both switches are on. For families 6
    // and 27 the disabling one wins and the result turns from true to false; 46 and 51 stay true.
    CFG_SCOPED_OVERRIDE disable_icp("fsyn_disable_experimental_icp", "on");
    for (int family : {6, 27, 46, 51}) {
        RUVE_HOST_COMPILE compile(family, nullptr);
        RUVE_EXPERT* expert = dynamic_cast<RUVE_EXPERT*>(compile.create_env()->get_fsyn_expert());
        ASSERT_NE(expert, nullptr);
        // Vexan style always uses it; kesmin keeps the common switch.
        EXPECT_EQ(expert->use_experimental_icp(), family == 46 || family == 51) << family;
    }
}

// Checks the net utility that the API already holds and a sweeper created on request, including
// that both work with the same LUT size and the same underlying objects.
TEST(RuveFamilyFactory, NetUtilityAndSweeperPerFamily) {
    struct CASE {
        int family;
        std::type_index net_util;
        int net_util_inputs;
        std::type_index sweeper;
        int sweeper_inputs;
    };
    // In each row the two input counts agree, 4 or 6. The class groupings differ, though: family
    // 13 has its own net utility yet shares the sweeper of 12 and 39, and family 6 shares its
    // sweeper with 38, 43, 45 and 46 but not its net utility.
    const CASE cases[] = {
        {6, typeid(RUVE_NET_UTIL_BLV), 6, typeid(RUVE_NETLIST_SWEEPER_BLV_STYLE), 6},
        {12, typeid(RUVE_NET_UTIL_4LUT), 4, typeid(RUVE_NETLIST_SWEEPER_4LUT), 4},
        {39, typeid(RUVE_NET_UTIL_4LUT), 4, typeid(RUVE_NETLIST_SWEEPER_4LUT), 4},
        {13, typeid(RUVE_NET_UTIL_SZR), 4, typeid(RUVE_NETLIST_SWEEPER_4LUT), 4},
        {27, typeid(RUVE_NET_UTIL_DZL), 6, typeid(RUVE_NETLIST_SWEEPER_DZL), 6},
        {38, typeid(RUVE_NET_UTIL_VEXAN_STYLE), 6, typeid(RUVE_NETLIST_SWEEPER_BLV_STYLE), 6},
        {43, typeid(RUVE_NET_UTIL_VEXAN_STYLE), 6, typeid(RUVE_NETLIST_SWEEPER_BLV_STYLE), 6},
        {45, typeid(RUVE_NET_UTIL_VEXAN_STYLE), 6, typeid(RUVE_NETLIST_SWEEPER_BLV_STYLE), 6},
        {46, typeid(RUVE_NET_UTIL_VEXAN_STYLE), 6, typeid(RUVE_NETLIST_SWEEPER_BLV_STYLE), 6},
        {51, typeid(RUVE_NET_UTIL_KSM), 4, typeid(RUVE_NETLIST_SWEEPER_KSM), 4},
    };
    for (const CASE& c : cases) {
        RUVE_HOST_COMPILE compile(c.family, nullptr);
        RUVE_API* api = api_of(compile.create_env());
        ASSERT_NE(api, nullptr);
        // Borrowed from the API, which creates it during construction, so it must not be deleted
        // here.
        RUVE_NET_UTIL* net_util = api->m_fsyn_net_util;
        ASSERT_NE(net_util, nullptr);
        EXPECT_EQ(std::type_index(typeid(*net_util)), c.net_util) << c.family;
        EXPECT_EQ(net_util->get_max_lut_inputs(), c.net_util_inputs) << c.family;
        // The net utility must point at the very timing, database interface and netlist objects
        // used by the API and the compile. A private copy would fail these pointer comparisons.
        EXPECT_EQ(net_util->get_fsyn_timing(), api->m_fsyn_timing);
        EXPECT_EQ(net_util->get_fsyn_cdb_interface(), api->m_fsyn_cdb_interface);
        EXPECT_EQ(net_util->get_atom_netlist(), compile.get_netlist());
        // The caller owns the sweeper and has to release it through mem_delete_wrapper instead of
        // plain delete. The lambda captures nothing, so it converts to the function pointer that
        // this unique_ptr type takes as its deleter.
        std::unique_ptr<RUVE_NETLIST_SWEEPER, void (*)(RUVE_NETLIST_SWEEPER*)> sweeper(
            RUVE_FAMILY_FACTORY::create_netlist_sweeper(api), [](RUVE_NETLIST_SWEEPER* p) { mem_delete_wrapper(p); });
        ASSERT_NE(sweeper, nullptr);
        EXPECT_EQ(std::type_index(typeid(*sweeper)), c.sweeper) << c.family;
        EXPECT_EQ(sweeper->get_max_lut_inputs(), c.sweeper_inputs) << c.family;
        // The sweeper must reuse the API's net utility rather than create a second one.
        EXPECT_EQ(sweeper->get_net_util(), net_util);
    }
}

// An API over a compile of an unsupported family, built directly (the
// no-operation expert has none).
TEST(RuveFamilyFactory, UnsupportedFamilyGetsNothing) {
    // Must exist before the API is built, because the first expected error is reported from inside
    // the API constructor.
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(7, nullptr);
    RUVE_HOST_ENV* env = compile.create_env();
    RUVE_API api(nullptr, env);
    EXPECT_EQ(api.m_fsyn_net_util, nullptr);  // create_net_util in the constructor
    EXPECT_EQ(capture.internal_error_count("Unsupported family"), 1);
    EXPECT_EQ(RUVE_FAMILY_FACTORY::create_net_util(compile.get_netlist(), &api), nullptr);
    EXPECT_EQ(RUVE_FAMILY_FACTORY::create_netlist_sweeper(&api), nullptr);
    EXPECT_EQ(RUVE_FAMILY_FACTORY::create_node_factory(&api), nullptr);
    RUVE_ALGORITHM_PARAMETERS parameters;
    // Id 5 yields RUVE_TEST for each family in the table below, so a null here can come only from
    // the family and not from the id.
    EXPECT_EQ(RUVE_FAMILY_FACTORY::create_algorithm(&api, 5, parameters), nullptr);
    // The count is cumulative: one error from the constructor plus one from each of the four
    // factory calls above, 1 + 4 = 5.
    EXPECT_EQ(capture.internal_error_count("Unsupported family"), 5);
}

// ---------------------------------------------------------------------------
// Algorithm factory
// ---------------------------------------------------------------------------

// Expected class of (id, family): typeid(void) for a null result.
std::type_index expected_algorithm(int id, int family) {
    // These two groups cover eight families and leave 27 and 51. That is why the later ternaries
    // test only for 27 and treat the rest as 51; a newly supported family would silently land on
    // the KSM classes until it is added here.
    const bool blv_style = family == 6 || family == 38 || family == 43 || family == 45 || family == 46;
    const bool four_lut = family == 12 || family == 13 || family == 39;
    switch (id) {
        case 0:
            if (blv_style) return typeid(RUVE_RETIMING_BLV_STYLE);
            if (four_lut) return typeid(RUVE_RETIMING_SZR_STYLE);
            return family == 27 ? std::type_index(typeid(RUVE_RETIMING_DZL)) : typeid(RUVE_RETIMING_KSM);
        case 1: return blv_style || family == 27 ? std::type_index(typeid(RUVE_REMUX)) : typeid(void);
        case 2:
            if (blv_style) return typeid(RUVE_RWR_BLV_STYLE);
            if (four_lut) return typeid(RUVE_RWR_SZR_STYLE);
            return family == 27 ? std::type_index(typeid(RUVE_RWR_DZL)) : typeid(RUVE_RWR_KSM);
        // Id 3 has a short name, REG_PACK, but no class to create, so the result is null for all
        // families.
        case 3: return typeid(void);
        case 4:
            // The BLV-style group splits for this id: 6 has its own class, while 38, 43, 45 and 46
            // fall through to the Vexan-style return at the end.
            if (family == 6) return typeid(RUVE_REP_BLV);
            if (four_lut) return typeid(RUVE_REP_SZR_STYLE);
            if (family == 27) return typeid(RUVE_REP_DZL);
            if (family == 51) return typeid(RUVE_REP_KSM);
            return typeid(RUVE_REP_VEXAN_STYLE);
        case 5: return typeid(RUVE_TEST);
        // The null for 12, 13 and 39 is not an internal error, so expected_error has no entry for
        // it.
        case 6: return four_lut ? std::type_index(typeid(void)) : typeid(RUVE_REG_UNPACK);
        case 7:
            if (blv_style) return typeid(RUVE_BDD_SYN_BLV_STYLE);
            if (four_lut) return typeid(RUVE_BDD_SYN_SZR_STYLE);
            return family == 27 ? std::type_index(typeid(RUVE_BDD_SYN_DZL)) : typeid(RUVE_BDD_SYN_KSM);
        case 8: return family == 27 ? std::type_index(typeid(void)) : typeid(RUVE_RAM_MAP);
        case 9: return typeid(RUVE_PIPE_ASYNC);
        case 10: return typeid(RUVE_RESPLIT);
        // Ids 11 and 12 exist for family 27 alone. Elsewhere the result is null without an error,
        // unlike ids 1, 8 and 17, which report an unsupported family.
        case 11: return family == 27 ? std::type_index(typeid(RUVE_LIR)) : typeid(void);
        case 12: return family == 27 ? std::type_index(typeid(RUVE_INV_PUSH)) : typeid(void);
        case 13:
            if (blv_style) return typeid(RUVE_RESYN_BLV_STYLE);
            if (four_lut) return typeid(RUVE_RESYN_SZR_STYLE);
            return family == 27 ? std::type_index(typeid(RUVE_RESYN_DZL)) : typeid(RUVE_RESYN_KSM);
        case 14: return typeid(RUVE_SAVE_RESTORE);
        case 15: return typeid(RUVE_UTIL);
        case 16: return typeid(RUVE_MANUAL);
        // Stands for id 17, the last one the table test asks about. Any other id outside 0 to 16
        // would also give RUVE_PIPELINE for family 46, so this helper must not be used for unknown
        // ids.
        default: return family == 46 ? std::type_index(typeid(RUVE_PIPELINE)) : typeid(void);
    }
}

// The error a null result of (id, family) reports, "" for none.
std::string expected_error(int id, int family) {
    const bool four_lut = family == 12 || family == 13 || family == 39;
    // Tested first because it holds for each family: id 3 is reported as unknown, not as
    // unsupported.
    if (id == 3) return "Unknown algorithm";
    if (id == 1 && (four_lut || family == 51)) return "Unsupported family";
    if (id == 8 && family == 27) return "Unsupported family";
    if (id == 17 && family != 46) return "Unsupported family";
    // Covers successful creation as well as the silent nulls: id 6 for the four-input families,
    // and ids 11 and 12 for families other than 27.
    return "";
}

// Creates each id from 0 to 17 for each supported family and checks class, back pointers and
// reported errors against the two helpers above.
TEST(RuveAlgorithmFactory, IdByFamilyTable) {
    for (int family : ruve_supported_families()) {
        // A small timed netlist: some constructors read device and
        // interconnect delays from the analysed timing netlist.
        auto netlist = std::make_unique<CDB_ATOM_NETLIST>();
        // The chain is built through get() before release() gives the pointer up to the compile;
        // after that call the unique_ptr would return null.
        ruve_timing_test::CHAIN chain(netlist.get(), family, "f");
        RUVE_HOST_COMPILE compile(family, netlist.release());
        ruve_timing_test::ENGINE engine(&compile);
        RUVE_API* api = engine.api;
        ASSERT_NE(api, nullptr);
        ASSERT_TRUE(ruve_timing_test::analyse(engine));
        // Shared by all ids of a family. An algorithm keeps the address of this object, as the
        // get_parameters() check shows, so it must outlive the algorithms created from it.
        RUVE_ALGORITHM_PARAMETERS parameters;
        for (int id = 0; id <= 17; ++id) {
            // A fresh capture per id keeps errors from one creation out of the counts for the
            // next.
            MSG_CAPTURE capture;
            RUVE_ALGORITHM_BASE* algorithm = RUVE_FAMILY_FACTORY::create_algorithm(api, id, parameters);
            const std::type_index expected = expected_algorithm(id, family);
            const std::string error = expected_error(id, family);
            const std::string what = "id " + std::to_string(id) + " family " + std::to_string(family);
            if (expected == typeid(void)) {
                EXPECT_EQ(algorithm, nullptr) << what;
            } else {
                ASSERT_NE(algorithm, nullptr) << what;
                EXPECT_EQ(std::type_index(typeid(*algorithm)), expected) << what;
                EXPECT_EQ(algorithm->get_api(), api);
                EXPECT_EQ(algorithm->get_parameters(), &parameters);
            }
            if (error.empty()) {
                EXPECT_TRUE(capture.internal_errors().empty()) << what;
            } else {
                // The two checks together demand exactly one error and that it is the expected
                // one, so an additional error with other text also fails.
                EXPECT_EQ(capture.internal_errors().size(), 1u) << what;
                EXPECT_EQ(capture.internal_error_count(error), 1) << what;
            }
            // Also reached with a null pointer, for the combinations that create nothing.
            mem_delete_wrapper(algorithm);
        }
    }
}

TEST(RuveAlgorithmFactory, UnknownIdsAndRegUnpackTrace) {
    RUVE_HOST_COMPILE compile(13, nullptr);
    RUVE_API* api = api_of(compile.create_env());
    ASSERT_NE(api, nullptr);
    RUVE_ALGORITHM_PARAMETERS parameters;
    // Starts after the API exists, so the counts below come from the factory calls alone.
    MSG_CAPTURE capture;
    // 18 and -1 lie just outside the range 0 to 17 on either side, and both must be rejected as
    // unknown.
    EXPECT_EQ(RUVE_FAMILY_FACTORY::create_algorithm(api, 18, parameters), nullptr);
    EXPECT_EQ(RUVE_FAMILY_FACTORY::create_algorithm(api, -1, parameters), nullptr);
    EXPECT_EQ(capture.internal_error_count("Unknown algorithm"), 2);

    // Id 6 is a known algorithm that is switched off for family 13. The factory says so with one
    // trace line and returns null, leaving the internal error total at the 2 from the unknown ids.
    ruve_test::TRACE_CAPTURE trace;
    EXPECT_EQ(RUVE_FAMILY_FACTORY::create_algorithm(api, 6, parameters), nullptr);
    EXPECT_EQ(trace.lines_starting_with("REG_UNPACK turned off for TovaneII/III").size(), 1u);
    EXPECT_EQ(capture.internal_errors().size(), 2u);  // no new error
    // Id 1 is known too, but for family 13 it counts as unsupported, which is an internal error
    // rather than a trace line.
    EXPECT_EQ(RUVE_FAMILY_FACTORY::create_algorithm(api, 1, parameters), nullptr);
    EXPECT_EQ(capture.internal_error_count("Unsupported family"), 1);
}

// With the new retiming switched on, id 0 must change class for family 6 only. In the table test,
// which does not set the switch, the same family gets RUVE_RETIMING_BLV_STYLE.
TEST(RuveAlgorithmFactory, NewRetimingOnlyForBelvick) {
    CFG_SCOPED_OVERRIDE new_retiming("fsyn_enable_new_retiming", "on");
    // The five families that share RUVE_RETIMING_BLV_STYLE, so the four besides 6 show that the
    // switch leaves them alone.
    for (int family : {6, 38, 43, 45, 46}) {
        RUVE_HOST_COMPILE compile(family, nullptr);
        RUVE_API* api = api_of(compile.create_env());
        ASSERT_NE(api, nullptr);
        RUVE_ALGORITHM_PARAMETERS parameters;
        std::unique_ptr<RUVE_ALGORITHM_BASE, void (*)(RUVE_ALGORITHM_BASE*)> algorithm(
            RUVE_FAMILY_FACTORY::create_algorithm(api, 0, parameters), [](RUVE_ALGORITHM_BASE* p) { mem_delete_wrapper(p); });
        ASSERT_NE(algorithm, nullptr);
        const std::type_index expected = family == 6 ? std::type_index(typeid(RUVE_RTM)) : typeid(RUVE_RETIMING_BLV_STYLE);
        EXPECT_EQ(std::type_index(typeid(*algorithm)), expected) << family;
    }
}

// Register replication is on if either the global option or an assignment on an instance asks for
// it. The four rows are the full truth table of that OR.
TEST(RuveAlgorithmFactory, ReplicationOfRegistersFromOptionOrInstanceAssignment) {
    struct CASE {
        bool option;
        bool instance_on;
        bool expected;
    } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}};
    for (const CASE& c : cases) {
        RUVE_HOST_COMPILE compile(27, nullptr);
        CDB_ATOM_NODE* cell = ruve_test::make_comb(compile.get_netlist(), 27, "top|rep_cell");
        // Written in each row, also when false, so the result does not depend on the option's
        // default.
        compile.get_action_point_instance()->set_bool_option(ACF_REGISTER_REPLICATION, c.option);
        HDB_INSTANCE_NAME* name = cell->get_instance_name();
        // An unset assignment is left absent rather than stored as false, so the rows without it
        // test the case where the instance says nothing.
        if (c.instance_on) name->set_bool_option(ACF_REGISTER_REPLICATION, true);
        RUVE_API* api = api_of(compile.create_env());
        ASSERT_NE(api, nullptr);
        RUVE_ALGORITHM_PARAMETERS parameters;
        // Both options must be in place by now, since the test reads the outcome from the
        // algorithm right after creation. Id 4 for family 27 gives RUVE_REP_DZL, the type the cast
        // below relies on.
        RUVE_ALGORITHM_BASE* algorithm = RUVE_FAMILY_FACTORY::create_algorithm(api, 4, parameters);
        auto* rep = dynamic_cast<RUVE_REP_DZL*>(algorithm);
        ASSERT_NE(rep, nullptr);
        EXPECT_EQ(rep->get_with_registers(), c.expected) << c.option << c.instance_on;
        mem_delete_wrapper(algorithm);
        // The rows reuse the same cell name, so the assignment is removed before the next one
        // starts.
        name->clear_options();
    }
}

TEST(RuveExpert, ShortNamesAndFlowQueries) {
    const char* names[] = {"RTM", "REMUX", "RWR", "REG_PACK", "REP", "TEST", "REG_UNPACK", "BDD_SYN", "RAM_MAP",
                           "PIPE_ASYNC", "RESPLIT", "LIR", "INV_PUSH", "RESYN", "SAVE_RESTORE", "UTIL", "MANUAL",
                           "PIPELINE", ""};
    // The index is the algorithm id: 0 to 17 are the ids the factory knows and entry 18 is an
    // empty string that ends the table. EXPECT_STREQ compares the characters, not the pointers.
    for (int i = 0; i < 19; ++i) EXPECT_STREQ(RUVE_EXPERT::s_FSYN_ALGORITHM_SHORT_NAMES[i], names[i]);
    EXPECT_TRUE(RUVE_EXPERT::is_early_fsyn_flow(FIT_EARLY_FSYN_FLOW));
    EXPECT_FALSE(RUVE_EXPERT::is_early_fsyn_flow(POST_CLUSTERING_FSYN_FLOW));
    EXPECT_TRUE(RUVE_EXPERT::is_pre_placement_fsyn_flow(CLUSTER_RETRY_FSYN_FLOW));
    EXPECT_FALSE(RUVE_EXPERT::is_pre_placement_fsyn_flow(LATE_FSYN_FLOW));

    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(6, nullptr);
    RUVE_EXPERT* expert = dynamic_cast<RUVE_EXPERT*>(compile.create_env()->get_fsyn_expert());
    ASSERT_NE(expert, nullptr);
    // 7 is not a valid flow, and the cast is what lets it through the enum type. The query must
    // answer false and report the failed range condition, whose text is matched on the next line.
    EXPECT_FALSE(expert->will_fsyn_run(static_cast<e_fsyn_flow>(7)));
    EXPECT_EQ(capture.internal_error_count("fsyn_flow_id >= 0 && fsyn_flow_id < NUM_FSYN_FLOWS"), 1);
    // A null argument is accepted and gives true.
    EXPECT_TRUE(expert->run_single_algorithm(nullptr));
    CDB_ATOM_NODE* cell = ruve_test::make_comb(compile.get_netlist(), 6, "top|virtual");
    expert->add_virtual_node(cell->get_id());
    // Adding the same id twice is deliberate. A single removal below must be enough to clear it,
    // so virtual nodes behave as a set and not as a counter.
    expert->add_virtual_node(cell->get_id());
    EXPECT_TRUE(expert->is_virtual_node(cell));
    expert->remove_virtual_node(cell->get_id());
    EXPECT_FALSE(expert->is_virtual_node(cell));
}

}  // namespace
