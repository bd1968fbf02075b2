// The netlist-access layer: creation order and reverse release of its
// services, run settings, compiler options and the change-log rules, family
// and device predicates, the random sequence and test-string scrambling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <memory>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_inst_asgn_mgr.h"
#include "db/ruve/ruve_log_blv.h"
#include "db/ruve/ruve_log_dzl.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_qor_stats.h"
#include "db/ruve/ruve_remux.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cfg/cfg.h"
#include "suite/cut/cut.h"
#include "suite/dev/dev.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/test_support.h"

namespace {

using ruve_test::api_of;
using ruve_test::connect;
using ruve_test::make_comb;
using ruve_test::make_ff;

// ---------------------------------------------------------------------------
// Construction order and release
// ---------------------------------------------------------------------------

TEST(RuveApi, ServicesAreCreatedInTheFixedOrderAndReleasedInReverse) {
    CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
    // Without this switch the api has no quality-statistics manager, as DefaultSettings checks,
    // and the RUVE_QOR_STAT_MGR lines would be missing from both lists below.
    CFG_SCOPED_OVERRIDE qor("fsyn_dump_qor_stats", "on");
    // Stands outside the inner block so that it outlives the compile and still holds the lines
    // written while the services are released.
    ruve_test::TRACE_CAPTURE trace;
    {
        RUVE_HOST_COMPILE compile(6, nullptr);
        make_comb(compile.get_netlist(), 6, "top|order");
        // Has to come before api_of, because the api chooses and builds its log while it is
        // constructed. Family 6 with partner 27 gets a RUVE_LOG_BLV; without the partner there
        // would be no log line to place in the order.
        DMGR_UTILITY::get_current_device()->set_migration_partner_family(27);  // a log is written
        RUVE_HOST_ENV* env = compile.create_env();
        RUVE_API* api = api_of(env);
        ASSERT_NE(api, nullptr);
        api->init_chip_map(0);  // the family expert asks for it once flows are chosen
        // Ends the api and writes the release lines checked below; the api pointer must not be
        // used after this call.
        env->free_fsyn_expert();
    }
    std::vector<std::string> constructed;
    // The trace holds other lines too, so they are filtered by prefix: "Constructed " is 12
    // characters and "Destroyed " further down is 10. The single "Initialized" line is compared
    // whole, since timing is set up in a second step of its own.
    for (const std::string& line : trace.lines())
        if (line.compare(0, 12, "Constructed ") == 0 || line == "Initialized RUVE_TIMING")
            constructed.push_back(line);
    // Timing is constructed first but initialized tenth, after the net utility exists, because its
    // initialization asks for that utility. Moving the initialization earlier would break that
    // dependency as well as this list.
    const std::vector<std::string> expected_construction = {
        "Constructed RUVE_TIMING",      "Constructed RUVE_LOG_BLV",       "Constructed RUVE_CDB_INTERFACE",
        "Constructed RUVE_NET_UTIL",    "Constructed RUVE_STATS_MGR",     "Constructed RUVE_QOR_STAT_MGR",
        "Constructed RUVE_REGION_MAP",  "Constructed RUVE_INST_ASGN_MGR", "Constructed RUVE_NT",
        "Initialized RUVE_TIMING",      "Constructed RUVE_CLUSTER_MAP",   "Constructed RUVE_CHIP_MAP"};
    EXPECT_EQ(constructed, expected_construction);

    std::vector<std::string> released;
    for (const std::string& line : trace.lines())
        if (line.compare(0, 10, "Destroyed ") == 0 || line == "Freed RUVE_CHIP_MAP") released.push_back(line);
    // The order is not an exact mirror of construction. The chip map, the cluster map and timing
    // sit where a mirror would put them, but the net utility, the log and the cdb interface go
    // before RUVE_NT, and the log goes before the interface although it was also constructed
    // before it.
    const std::vector<std::string> expected_release = {
        "Freed RUVE_CHIP_MAP",          "Destroyed RUVE_CHIP_MAP",      "Destroyed RUVE_CLUSTER_MAP",
        "Destroyed RUVE_NET_UTIL",      "Destroyed RUVE_LOG_BLV",       "Destroyed RUVE_CDB_INTERFACE",
        "Destroyed RUVE_NT",            "Destroyed RUVE_REGION_MAP",    "Destroyed RUVE_QOR_STAT_MGR",
        "Destroyed RUVE_STATS_MGR",     "Destroyed RUVE_INST_ASGN_MGR", "Destroyed RUVE_TIMING"};
    EXPECT_EQ(released, expected_release);
}

TEST(RuveApi, DefaultSettings) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(13, nullptr);
    RUVE_HOST_ENV* env = compile.create_env();
    RUVE_API* api = api_of(env);
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->get_fsyn_qor_stat_mgr(), nullptr);
    EXPECT_FALSE(api->is_qor_stats_dump_on());
    EXPECT_FALSE(api->fsyn_use_zorvath());
    EXPECT_FALSE(api->fsyn_zorvath_dump_netlist_after_every_iteration());
    // The ratio both start from is the switch row's default.
    EXPECT_DOUBLE_EQ(api->m_le_overuse_ratio, cfg_get_real_default("fsyn_overuse_ratio"));
    EXPECT_DOUBLE_EQ(api->m_ff_overuse_ratio, cfg_get_real_default("fsyn_overuse_ratio"));
    EXPECT_TRUE(api->is_netlist_sweeper_enabled());
    EXPECT_FALSE(api->m_enable_debug_checkpoints);
    EXPECT_FALSE(api->m_debug_checkpoint_stop_late);
    EXPECT_EQ(api->m_debug_checkpoint_stop_count, 0);
    EXPECT_EQ(api->m_debug_checkpoint_count, 0);
    EXPECT_EQ(api->m_netlist_change_flags, 0);
    EXPECT_EQ(api->m_min_used_elements_for_overuse, 1);
    EXPECT_DOUBLE_EQ(api->m_early_timing_scale, 1.0);
    EXPECT_DOUBLE_EQ(api->m_early_timing_weight, 1.0);
    EXPECT_EQ(api->m_base_family, 13);
    EXPECT_NE(api->get_device_enum(), 0);
    EXPECT_NE(api->get_pldm(), nullptr);  // sorrin parts have a part model
    EXPECT_TRUE(api->get_fsyn_timing()->is_initialized());
    EXPECT_EQ(api->get_fsyn_log(), nullptr);  // family 13 never logs
    EXPECT_FALSE(api->get_fsyn_cdb_interface()->is_logging());
    // The pointer is a static of RUVE_REMUX, not a member of the api, yet it follows the api's
    // life: constructing the api makes an empty collection and releasing it sets the pointer back
    // to null, as the check after free_fsyn_expert shows.
    ASSERT_NE(RUVE_REMUX::m_demuxed_nodes, nullptr);
    EXPECT_TRUE(RUVE_REMUX::m_demuxed_nodes->empty());
    api->disable_netlist_sweeper();
    EXPECT_FALSE(api->is_netlist_sweeper_enabled());
    env->free_fsyn_expert();
    EXPECT_EQ(RUVE_REMUX::m_demuxed_nodes, nullptr);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveApi, PartModelOnlyForSupportedParts) {
    for (int family : {6, 27}) {
        MSG_CAPTURE capture;
        RUVE_HOST_COMPILE compile(family, nullptr);
        RUVE_API* api = api_of(compile.create_env());
        ASSERT_NE(api, nullptr);
        // The expected answer is asked of PLDM for the part this compile really has, so the check
        // works in both directions and does not depend on which part a family starts with.
        EXPECT_EQ(api->get_pldm() != nullptr, PLDM::is_part_supported(api->get_part_code())) << family;
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

// The switch's row is the one source of the default: unset, 0 (which keeps
// the default) and a value that is no whole decimal number give the row's
// default; another number is taken as it is, no range added (the cluster-
// retry flow's -1 turns the checks off).
TEST(RuveApi, OveruseRatioSwitch) {
    // The reader's default is first compared with the number written in the switch's row, so the
    // rows below that expect by_default rest on the registry and not on a copy of the value here.
    const double by_default = cfg_get_real_default("fsyn_overuse_ratio");
    EXPECT_DOUBLE_EQ(by_default, std::strtod(cfg_find_switch("fsyn_overuse_ratio")->default_value, nullptr));
    // Several rows separate this reader from plain strtod, which would take "1.25x" as 1.25, "8e"
    // as 8, "0x1p-1" as 0.5 and "1e999" as infinity; here they all fall back to the default. A
    // leading blank and a complete exponent are accepted, so " .5" gives 0.5 and "8e-1" gives 0.8.
    struct CASE {
        const char* text;
        double expected;
    } cases[] = {{"0.8", 0.8},          {"abc", by_default},   {"0", by_default},    {"", by_default},
                 {"1.25x", by_default}, {" .5", 0.5},          {"8e-1", 0.8},        {"8e", by_default},
                 {"nan", by_default},   {"inf", by_default},   {"0x1p-1", by_default}, {"1e999", by_default},
                 {"-1", -1.0},          {"7", 7.0},            {"0.0", by_default}};  // only whole decimal numbers count
    for (const CASE& c : cases) {
        // Set before the api is built, because the ratio is copied into the two members during
        // construction. The override ends with each pass of the loop, so no row sees the text of
        // the one before.
        CFG_SCOPED_OVERRIDE ratio("fsyn_overuse_ratio", c.text);
        RUVE_HOST_COMPILE compile(6, nullptr);
        RUVE_API* api = api_of(compile.create_env());
        ASSERT_NE(api, nullptr);
        EXPECT_DOUBLE_EQ(api->m_le_overuse_ratio, c.expected) << c.text;
        EXPECT_DOUBLE_EQ(api->m_ff_overuse_ratio, c.expected) << c.text;
    }
}

// The engine reads every switch through the registry's readers, which take
// the default from the switch's row: no engine source asks whether a switch
// is set to put a default of its own in its place, converts a switch's text
// to a number itself, or reads as text a switch that is not a tune string.
TEST(RuveApi, EngineReadsSwitchesThroughTheRegistry) {
    const std::map<std::string, std::string> sources = physopt_test::source_files(std::string(PHYSOPT_SOURCE_DIR) + "/db/ruve");
    for (const auto& [name, text] : sources) {
        // This is a plain substring search over the whole text, so the forbidden call also fails
        // the test when it stands in a comment or at the end of a longer function name.
        EXPECT_EQ(text.find("cfg_is_set("), std::string::npos) << name << " puts a default of its own beside a switch's";
        EXPECT_EQ(text.find("atof("), std::string::npos) << name << " converts text with atof";
        const std::string text_read = "cfg_get_value(";
        // Goes through each occurrence in the file. The search resumes one character after the
        // last hit, so several reads on the same line are all looked at.
        for (size_t at = text.find(text_read); at != std::string::npos; at = text.find(text_read, at + 1)) {
            const size_t open = at + text_read.size();
            if (text.compare(open, 1, "\"") != 0) continue;  // a name chosen among the tune strings
            // Cuts out the name between the quotes: open is the index of the first quote, and the
            // length is the closing quote's index minus open minus 1. With quotes at 100 and 109
            // this takes the 8 characters from 101.
            const std::string sw = text.substr(open + 1, text.find('"', open + 1) - open - 1);
            const CFG_SWITCH* row = cfg_find_switch(sw);
            // Fatal on purpose, because the row is dereferenced on the next line; a switch name
            // that is not in the registry stops the test here.
            ASSERT_NE(row, nullptr) << name << ": " << sw;
            EXPECT_EQ(row->kind, CFG_KIND::ITEMS) << name << " reads the " << cfg_kind_name(row->kind) << " switch " << sw
                                                  << " as text, past its reader";
        }
    }
    // Guards against an empty pass: with a wrong folder or a failed read the loop would have
    // nothing to search and the checks above would succeed without proving anything.
    EXPECT_GT(sources.size(), 50u);
}

// The three dump switches stay on for both blocks, so the viewer switch alone, with its output
// sent to a file, accounts for the change from false to true.
TEST(RuveApi, ViewerDumpSwitchesCountOnlyWithTheViewerOn) {
    CFG_SCOPED_OVERRIDE every("fsyn_dump_zorvath_netlist_after_every_iteration", "on");
    CFG_SCOPED_OVERRIDE algorithms("fsyn_zorvath_dump_algorithm_netlists", "on");
    CFG_SCOPED_OVERRIDE post_route("fsyn_zorvath_dump_post_route_netlist", "on");
    {
        RUVE_HOST_COMPILE compile(6, nullptr);
        RUVE_API* api = api_of(compile.create_env());
        ASSERT_NE(api, nullptr);
        EXPECT_FALSE(api->fsyn_use_zorvath());
        // The switch is on, yet the member is false: the viewer's state is already taken into
        // account when the member is filled.
        EXPECT_FALSE(api->m_zorvath_dump_every_iteration);
        // Even a member set by hand does not count while the viewer is off.
        api->m_zorvath_dump_algorithm_netlists = true;
        // The member was just set to true, so this false shows that the getter tests the viewer
        // again by itself and does not simply return the member.
        EXPECT_FALSE(api->fsyn_zv_dump_algorithm_netlists());
        EXPECT_FALSE(api->fsyn_zv_dump_post_route_netlist());
        EXPECT_FALSE(api->fsyn_zorvath_dump_netlist_after_every_iteration());
    }
    {
        // Recorded to a file in a folder of its own: no viewer listens.
        physopt_test::SCOPED_TEMP_CWD cwd(true);
        // Order of declaration matters here. Locals are destroyed in reverse, so the compile goes
        // first, while both switches still hold and the temporary folder is still the working
        // directory.
        CFG_SCOPED_OVERRIDE viewer("fsyn_enable_zorvath", "on");
        CFG_SCOPED_OVERRIDE recording("fsyn_redirect_zv_to_file", "on");
        RUVE_HOST_COMPILE compile(6, nullptr);
        RUVE_API* api = api_of(compile.create_env());
        ASSERT_NE(api, nullptr);
        EXPECT_TRUE(api->fsyn_use_zorvath());
        EXPECT_TRUE(api->fsyn_zorvath_dump_netlist_after_every_iteration());
        EXPECT_TRUE(api->fsyn_zv_dump_algorithm_netlists());
        EXPECT_TRUE(api->fsyn_zv_dump_post_route_netlist());
    }
}

TEST(RuveApi, ThirdPartySynthesisNeedsSixNamesWithTheMarker) {
    // Tests both sides of the threshold. With 5, the names 0 to 4 carry the marker and 5 > 5 is
    // false; with 6, one more name carries it and the answer turns true.
    for (int marked : {5, 6}) {
        RUVE_HOST_COMPILE compile(27, nullptr);
        // Both passes create eight cells, so the size of the netlist stays the same and the number
        // of marked names is what differs.
        for (int i = 0; i < 8; ++i) {
            std::string name = "top|third_" + std::to_string(marked) + "_" + std::to_string(i);
            if (i < marked) name += "__Zfoo";
            make_comb(compile.get_netlist(), 27, name);
        }
        RUVE_API* api = api_of(compile.create_env());
        ASSERT_NE(api, nullptr);
        EXPECT_EQ(api->is_netlist_from_third_party_synthesis(), marked > 5) << marked;
    }
}

TEST(RuveApi, ConstructionWithoutEnvironmentReportsAndGoesOn) {
    // The timing layer's seed perturbation of its delay table draws from the
    // generator at construction unless the placer seed is switched off.
    CFG_SCOPED_OVERRIDE no_seed_draws("fsyn_use_seed", "off");
    // Outlives the inner block, so reports made while the api is destroyed would be counted below
    // as well.
    MSG_CAPTURE capture;
    {
        RUVE_API api(nullptr, nullptr);
        // With no host to ask, the netlist is null and the family is 0, and for family 0 neither a
        // net utility nor a part model is made. The timing layer, the cluster map and the demux
        // collection are made all the same, so construction runs to its end.
        EXPECT_EQ(api.m_atom_netlist, nullptr);
        EXPECT_EQ(api.m_base_family, 0);
        // Depends on the seed switch above: a single draw during construction would move the state
        // from 0 to 0 x 2891336453 + 1 = 1.
        EXPECT_EQ(api.m_random_state, 0u);
        EXPECT_EQ(api.m_fsyn_net_util, nullptr);
        EXPECT_EQ(api.m_pldm, nullptr);
        EXPECT_NE(api.m_fsyn_timing, nullptr);
        EXPECT_NE(api.m_fsyn_cluster_map, nullptr);
        EXPECT_NE(RUVE_REMUX::m_demuxed_nodes, nullptr);
    }
    EXPECT_EQ(RUVE_REMUX::m_demuxed_nodes, nullptr);
    // The count compares whole conditions and not substrings. "m_ruve_env" contains "ruve_env" and
    // is reported at least twice, so a substring count could not give exactly 1 here.
    EXPECT_EQ(capture.internal_error_count("ruve_env"), 1);
    // Steps 3 and 15 of the constructor, besides the option reads.
    EXPECT_GE(capture.internal_error_count("m_ruve_env"), 2);
    EXPECT_EQ(capture.internal_error_count("Unsupported family"), 1);
}

TEST(RuveApi, GuardedAccessorsReportFromTheClassHeader) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(7, nullptr);  // no net utility for this family
    // Built directly on the stack rather than through api_of, which lets the test empty one of its
    // members and look at the guarded accessor.
    RUVE_API api(nullptr, compile.create_env());
    EXPECT_EQ(api.get_fsyn_net_util(), nullptr);
    // Kept so that it can be put back after the null check; the api then holds its own interface
    // again by the time it goes out of scope.
    RUVE_CDB_INTERFACE* cdb_interface = api.m_fsyn_cdb_interface;
    api.m_fsyn_cdb_interface = nullptr;
    EXPECT_EQ(api.get_fsyn_cdb_interface(), nullptr);
    api.m_fsyn_cdb_interface = cdb_interface;
    // The accessor's guard records the member's name as the failed condition, so records are
    // picked by that text. Reports with other conditions are passed over and do not fail the test.
    for (const char* member : {"m_fsyn_net_util", "m_fsyn_cdb_interface"}) {
        int found = 0;
        for (const MSG_INTERNAL_ERROR_RECORD& record : capture.internal_errors()) {
            if (record.condition != member) continue;
            ++found;
            EXPECT_EQ(record.component, "RUVE");
            const std::string header = "ruve_api.h";
            // Protects the subtraction on the next line: sizes are unsigned, so a file name
            // shorter than the 10 characters of "ruve_api.h" would wrap round to a huge start
            // index. The suffix is compared because the recorded name may carry a folder path in
            // front.
            ASSERT_GE(record.file.size(), header.size());
            EXPECT_EQ(record.file.substr(record.file.size() - header.size()), header) << member;
        }
        // The timing layer's initialisation asks for the net utility too.
        EXPECT_GE(found, 1) << member;
    }
}

TEST(RuveApi, DestructionReleasesTheAtomLegalizer) {
    // Counts the live allocations tagged with this source file. A file without an entry in the
    // table counts as 0, so the helper also works before anything has been allocated from here.
    auto live_here = []() {
        const auto live = mem_live_allocations();
        auto it = live.find(__FILE__);
        return it == live.end() ? 0L : it->second;
    };
    const long before = live_here();
    RUVE_HOST_COMPILE compile(27, nullptr);
    RUVE_HOST_ENV* env = compile.create_env();
    RUVE_API* api = api_of(env);
    ASSERT_NE(api, nullptr);
    ASSERT_EQ(api->m_atom_legalizer, nullptr);  // made on first use only
    // Made with the counting allocator and tagged with __FILE__, which is what lets live_here see
    // it. The api takes ownership through the member, so the test must not free it; the count
    // falls back to its old value when the api is released.
    api->m_atom_legalizer = mem_new_wrapper<CUT_ATOM_DORREL_LEGALIZER>(__FILE__, 27, false);
    EXPECT_EQ(live_here(), before + 1);
    env->free_fsyn_expert();
    EXPECT_EQ(live_here(), before);
}

// ---------------------------------------------------------------------------
// Compiler options and log settings
// ---------------------------------------------------------------------------

// One compile of family `family`, with `partner` in the device's migration
// chain and the read-log setting `setting` (null: absent).
struct LOG_CASE {
    int family;
    int partner;
    // Null is a case of its own and not the same as "OFF": for family 6 with partner 27, "OFF"
    // writes a log while an absent setting reads one.
    const char* setting;
    bool write;
    bool read;
    const char* log_class;  // "BLV", "DZL" or "" for none
    // Whether the cdb interface passes edits on to the log. This is separate from a log object
    // existing: the rows that read a log have a log class but expect false here.
    bool logging;
};

TEST(RuveApi, LogModeMatrix) {
    // The rows show that just the exact text "OFF" turns reading off; "off", "OF", "OFFX" and an
    // absent option all count as a request to read. Writing needs "OFF" together with a partner,
    // 27 for family 6 or 6 for family 27. Family 27 reads a log even without a partner, and
    // families 12 and 13 get no log in any row given here.
    const LOG_CASE cases[] = {
        // A dorrel compile that asks for nothing runs the LUT-input-reordering
        // flow, which switches the edit wrapper's logging off (below with the
        // flow turned off, it logs).
        {27, 6, "OFF", true, false, "DZL", false},     {27, 6, "file.map.psl", false, true, "DZL", false},
        {27, 0, "OFF", false, false, "", false},       {27, 0, "file.map.psl", false, true, "DZL", false},
        {6, 27, "OFF", true, false, "BLV", true},      {6, 27, "x", false, true, "BLV", false},
        {6, 27, nullptr, false, true, "BLV", false},   {6, 27, "off", false, true, "BLV", false},
        {6, 27, "OFFX", false, true, "BLV", false},    {6, 27, "OF", false, true, "BLV", false},
        {6, 0, "OFF", false, false, "", false},        {13, 6, "OFF", false, false, "", false},
        {13, 27, "file", false, false, "", false},     {12, 0, nullptr, false, false, "", false},
    };
    for (const LOG_CASE& c : cases) {
        MSG_CAPTURE capture;
        RUVE_HOST_COMPILE compile(c.family, nullptr);
        if (c.partner) DMGR_UTILITY::get_current_device()->set_migration_partner_family(c.partner);
        if (c.setting) {
            compile.get_action_point_instance()->set_string_option(ACF_READ_LOG_FILE, c.setting);
        } else {
            // Removed explicitly, so that the null row tests an absent option whatever options a
            // new compile starts with.
            compile.get_action_point_instance()->remove_option(ACF_READ_LOG_FILE);
        }
        // The partner and the read-log option are in place by now, as they must be: the log is
        // created and attached while the api is constructed.
        RUVE_API* api = api_of(compile.create_env());
        ASSERT_NE(api, nullptr);
        const std::string what =
            "family " + std::to_string(c.family) + " setting " + (c.setting ? c.setting : "(absent)");
        EXPECT_EQ(api->is_fsyn_write_log_required(), c.write) << what;
        EXPECT_EQ(api->is_fsyn_read_log_required(), c.read) << what;
        EXPECT_EQ(api->is_fsyn_log_required(), c.write || c.read) << what;
        // A dynamic_cast of a null pointer gives null, so an api without a log falls through both
        // tests to "", the text used by the rows that expect none.
        const std::string log_class = dynamic_cast<RUVE_LOG_BLV*>(api->get_fsyn_log())   ? "BLV"
                                      : dynamic_cast<RUVE_LOG_DZL*>(api->get_fsyn_log()) ? "DZL"
                                                                                         : "";
        EXPECT_EQ(log_class, c.log_class) << what;
        EXPECT_EQ(api->get_fsyn_cdb_interface()->is_logging(), c.logging) << what;
        // The interface holds the log just while logging is on; in the other rows its pointer must
        // be null even if the api owns a log.
        EXPECT_EQ(api->get_fsyn_cdb_interface()->get_log(), c.logging ? api->get_fsyn_log() : nullptr) << what;
        if (api->get_fsyn_log()) {
            EXPECT_EQ(api->get_fsyn_log()->get_net_util(), api->m_fsyn_net_util) << what;
        }
        EXPECT_TRUE(capture.internal_errors().empty()) << what;
    }
    MSG_CAPTURE capture;
    // Same family, partner and setting as the first row of the table, where logging is false.
    // Turning the flow off is the one difference, so it accounts for the true below.
    CFG_SCOPED_OVERRIDE no_lir("fsyn_disable_lir_in_flat_flow", "on");
    RUVE_HOST_COMPILE compile(27, nullptr);
    DMGR_UTILITY::get_current_device()->set_migration_partner_family(6);
    compile.get_action_point_instance()->set_string_option(ACF_READ_LOG_FILE, "OFF");
    RUVE_API* api = api_of(compile.create_env());
    ASSERT_NE(api, nullptr);
    EXPECT_TRUE(api->get_fsyn_cdb_interface()->is_logging());
    EXPECT_EQ(api->get_fsyn_cdb_interface()->get_log(), api->get_fsyn_log());
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveApi, CompilerAndInstanceOptionReads) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(12, nullptr);
    HDB_CMP_ACTION_PT_INSTANCE* settings = compile.get_action_point_instance();
    settings->set_bool_option(ACF_REGISTER_RETIMING, true);
    settings->set_string_option(ACF_TEST_STRING, "RTM");
    settings->set_enum_option(ACF_EFFORT, 177);
    RUVE_API* api = api_of(compile.create_env());
    ASSERT_NE(api, nullptr);

    EXPECT_TRUE(api->get_csf_option_bool(ACF_REGISTER_RETIMING));
    EXPECT_FALSE(api->get_csf_option_bool(ACF_LOGIC_TO_RAM));  // absent
    EXPECT_EQ(api->get_csf_option_string(ACF_TEST_STRING), "RTM");
    EXPECT_EQ(api->get_csf_option_string(ACF_USER_PIPELINING), "");
    EXPECT_EQ(api->get_csf_option_enum(ACF_EFFORT), 177);
    EXPECT_EQ(api->get_csf_option_enum(ACF_SETTING_703), 0);

    // The conversion skips leading blanks, takes a sign and stops at the first character that is
    // not a digit: "12abc" gives 12, and a text with no leading number gives 0 without a report.
    struct INT_CASE {
        const char* text;
        int value;
    } int_cases[] = {{"12abc", 12}, {"abc", 0}, {"  -7", -7}, {"+3", 3}, {"", 0}};
    for (const INT_CASE& c : int_cases) {
        // Creates the option with integer kind so that find_option on the next line has something
        // to return. The raw text goes in through set_value, since set_int_option takes a number
        // and could not store "12abc".
        settings->set_int_option(ACF_SETTING_703, 0);
        settings->find_option(ACF_SETTING_703, HDB_OPTION_INT)->set_value(c.text);
        EXPECT_EQ(api->get_csf_option_int(ACF_SETTING_703), c.value) << c.text;
    }
    EXPECT_EQ(api->get_csf_option_int(ACF_USER_PIPELINING), 0);  // absent compile-wide: 0

    HDB_INSTANCE_NAME* name = hdb_get_current_name_mgr()->get_or_create_name("top|opt");
    name->set_bool_option(ACF_FANOUT_RESPLITTING, true);
    name->set_int_option(ACF_USER_PIPELINING, 4);
    EXPECT_TRUE(api->get_csf_instance_option_bool(name, ACF_FANOUT_RESPLITTING));
    EXPECT_FALSE(api->get_csf_instance_option_bool(name, ACF_COMB_RESYNTHESIS));
    EXPECT_EQ(api->get_csf_instance_option_int(name, ACF_USER_PIPELINING), 4);
    // The compile-wide option with the same id exists by now and reads as 0, so the -1 also shows
    // that the instance read does not fall back to the compile-wide value.
    EXPECT_EQ(api->get_csf_instance_option_int(name, ACF_SETTING_703), -1);  // absent per instance: -1
    EXPECT_TRUE(capture.internal_errors().empty());
    // A null name is reported, then answered with the same values as an absent option: -1 for an
    // integer and false for a bool. The empty error list is checked just before, so that these two
    // reports stand apart.
    EXPECT_EQ(api->get_csf_instance_option_int(nullptr, ACF_SETTING_703), -1);
    EXPECT_FALSE(api->get_csf_instance_option_bool(nullptr, ACF_SETTING_704));
    EXPECT_EQ(capture.internal_error_count("inst_name"), 2);
    // The name belongs to the current name manager and not to this test, so its options are
    // removed rather than left on it.
    name->clear_options();
}

// ---------------------------------------------------------------------------
// Family and device predicates
// ---------------------------------------------------------------------------

TEST(RuveApi, FamilyPredicates) {
    // Family 6 is the one row where the two columns differ: its LUT inputs are active low, but it
    // is not a LUT-RAM family. In the other rows both flags agree, so code must not use one as a
    // substitute for the other.
    struct CASE {
        int family;
        bool active_low;
        bool lutram;
    } cases[] = {{6, true, false},   {12, false, false}, {13, false, false}, {27, false, false}, {38, true, true},
                 {39, false, false}, {43, true, true},   {45, true, true},   {46, true, true},   {51, false, false}};
    for (const CASE& c : cases) {
        RUVE_HOST_COMPILE compile(c.family, nullptr);
        RUVE_API* api = api_of(compile.create_env());
        ASSERT_NE(api, nullptr);
        EXPECT_EQ(api->are_lut_inputs_active_low(), c.active_low) << c.family;
        EXPECT_EQ(api->are_lut_inputs_active_high(), !c.active_low) << c.family;
        EXPECT_EQ(api->is_lutram_family(), c.lutram) << c.family;
    }
    // Static and based on the family code alone, so no compile is needed. MXX and MXX_II give
    // different answers and cannot be treated as one family here.
    EXPECT_TRUE(RUVE_API::is_structured_asic_family(DEV_FAMILY_DORREL));
    EXPECT_TRUE(RUVE_API::is_structured_asic_family(DEV_FAMILY_MXX));
    EXPECT_FALSE(RUVE_API::is_structured_asic_family(DEV_FAMILY_BELVICK));
    EXPECT_FALSE(RUVE_API::is_structured_asic_family(DEV_FAMILY_MXX_II));
}

TEST(RuveApi, CellPredicatesPerFamily) {
    // One recorder spans all three blocks. The count of 1 is checked inside the first block and
    // again at the end, which shows that families 51 and 6 add no report of their own.
    MSG_CAPTURE capture;
    {
        RUVE_HOST_COMPILE compile(27, nullptr);
        CDB_ATOM_NODE* lut = make_comb(compile.get_netlist(), 27, "top|dz_lut");
        CDB_ATOM_NODE* reg = make_ff(compile.get_netlist(), 27, "top|dz_reg");
        RUVE_API* api = api_of(compile.create_env());
        ASSERT_NE(api, nullptr);
        EXPECT_FALSE(api->is_ff_for_retiming_lb_fom(reg));
        EXPECT_FALSE(api->is_ff_for_retiming_lb_fom(lut));
        // For family 27 this question is not supported: it is reported once and answered false.
        // That false says nothing about the cell, which has neither a register nor a carry
        // connection.
        EXPECT_FALSE(api->neither_registered_nor_in_carry_chain(lut));
        EXPECT_EQ(capture.internal_error_count("Unsupported family"), 1);
        EXPECT_TRUE(api->is_comb_or_ff(lut));
        EXPECT_TRUE(api->is_comb_or_ff(reg));
    }
    {
        RUVE_HOST_COMPILE compile(51, nullptr);
        CDB_ATOM_NODE* cell = make_comb(compile.get_netlist(), 51, "top|ksm");
        RUVE_API* api = api_of(compile.create_env());
        ASSERT_NE(api, nullptr);
        EXPECT_TRUE(api->is_comb_or_ff(cell));  // the whole-cell test
        // The cell comes from make_comb and still counts as a register for this question. In
        // family 6 below a cell made the same way does not, and one from make_ff does.
        EXPECT_TRUE(api->is_ff_for_retiming_lb_fom(cell));
        EXPECT_TRUE(api->neither_registered_nor_in_carry_chain(cell));
    }
    {
        RUVE_HOST_COMPILE compile(6, nullptr);
        CDB_ATOM_NODE* a = make_comb(compile.get_netlist(), 6, "top|bv_a");
        CDB_ATOM_NODE* b = make_comb(compile.get_netlist(), 6, "top|bv_b");
        CDB_ATOM_NODE* reg = make_ff(compile.get_netlist(), 6, "top|bv_reg");
        // Makes a two-cell carry chain, with a as the head, using just its carry output, and b as
        // the tail, using just its carry input. Both ends must count as being in a chain.
        connect(a, DB_CARRY_OUT, b, DB_CARRY_IN);
        RUVE_API* api = api_of(compile.create_env());
        ASSERT_NE(api, nullptr);
        EXPECT_TRUE(api->is_comb_or_ff(reg));  // register only: through the net utility
        EXPECT_TRUE(api->is_ff_for_retiming_lb_fom(reg));
        EXPECT_FALSE(api->is_ff_for_retiming_lb_fom(a));
        EXPECT_FALSE(api->neither_registered_nor_in_carry_chain(a));  // chain head
        EXPECT_FALSE(api->neither_registered_nor_in_carry_chain(b));
        EXPECT_FALSE(api->neither_registered_nor_in_carry_chain(reg));
        // Added after the api was built, so the predicate has to look at the cell itself and
        // cannot rely on a list taken at construction. It is also the family 6 cell that gives the
        // true answer.
        CDB_ATOM_NODE* lone = make_comb(compile.get_netlist(), 6, "top|bv_lone");
        EXPECT_TRUE(api->neither_registered_nor_in_carry_chain(lone));
    }
    EXPECT_EQ(capture.internal_error_count("Unsupported family"), 1);
}

TEST(RuveApi, CombOutTogetherWithSumOrCarry) {
    RUVE_HOST_COMPILE compile(6, nullptr);
    CDB_ATOM_NETLIST* netlist = compile.get_netlist();
    CDB_ATOM_NODE* both = make_comb(netlist, 6, "top|both");
    CDB_ATOM_NODE* sink1 = make_comb(netlist, 6, "top|sink1");
    CDB_ATOM_NODE* sink2 = make_comb(netlist, 6, "top|sink2");
    CDB_ATOM_NODE* feeder = make_comb(netlist, 6, "top|feeder");
    CDB_ATOM_NODE* lonely = make_comb(netlist, 6, "top|lonely");
    // The cell named both drives sink1 from its combinational output and sink2 from its carry
    // output, which is the pairing in question. The cell feeder drives a data input of that cell,
    // while lonely drives just sink1.
    connect(both, DB_COMB_OUT, sink1, DB_DATA_A);
    connect(both, DB_CARRY_OUT, sink2, DB_CARRY_IN);
    connect(feeder, DB_COMB_OUT, both, DB_DATA_B);
    connect(lonely, DB_COMB_OUT, sink1, DB_DATA_B);
    RUVE_API* api = api_of(compile.create_env());
    ASSERT_NE(api, nullptr);
    EXPECT_TRUE(api->does_atom_touch_combout_cout_node(both));
    EXPECT_TRUE(api->does_atom_touch_combout_cout_node(feeder));  // it feeds such a cell
    EXPECT_FALSE(api->does_atom_touch_combout_cout_node(lonely));
    // The relation runs one way: sink1 is fed by such a cell but drives nothing, and being fed is
    // not enough.
    EXPECT_FALSE(api->does_atom_touch_combout_cout_node(sink1));
}

TEST(RuveApi, LocallyRoutedClock) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(6, nullptr);
    CDB_ATOM_NODE* clock = make_comb(compile.get_netlist(), 6, "top|clk");
    CDB_ATOM_NODE* reg = make_ff(compile.get_netlist(), 6, "top|reg");
    RUVE_API* api = api_of(compile.create_env());
    ASSERT_NE(api, nullptr);
    EXPECT_FALSE(api->is_node_driven_by_locally_routed_clock(reg, true));  // no inputs
    CDB_ATOM_ITERM* iterm = connect(clock, DB_COMB_OUT, reg, DB_CLOCK);
    // Types 0, 2 and 4 do not count as locally routed, while 1, 3 and -1 do. Type 9 follows the
    // second argument: false without it, true with it.
    struct CASE {
        int global_type;
        bool count_9;
        bool expected;
    } cases[] = {{0, true, false}, {2, true, false}, {4, true, false}, {9, false, false},
                 {9, true, true},  {1, false, true}, {3, true, true},  {-1, false, true}};
    for (const CASE& c : cases) {
        // The same connection is given a new type in each pass and the same api is asked, so the
        // answer has to be read from the connection at each call and not remembered.
        iterm->set_global_type(c.global_type);
        EXPECT_EQ(api->is_node_driven_by_locally_routed_clock(reg, c.count_9), c.expected) << c.global_type;
    }
    // The last row left type -1, for which the answer was true, so the false that follows comes
    // from the missing connection and not from the type.
    iterm->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);  // not connected: never counts
    EXPECT_FALSE(api->is_node_driven_by_locally_routed_clock(reg, true));
    // A null node gives false and exactly one report; the calls above, including those on an
    // unconnected clock, report nothing under this condition.
    EXPECT_FALSE(api->is_node_driven_by_locally_routed_clock(nullptr, true));
    EXPECT_EQ(capture.internal_error_count("node"), 1);
}

TEST(RuveApi, MigrationChains) {
    RUVE_HOST_COMPILE compile(46, nullptr);
    RUVE_API* api = api_of(compile.create_env());
    ASSERT_NE(api, nullptr);
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    // No migration selected: the device's own family is not in its chain.
    EXPECT_FALSE(api->is_in_migration_chain(DEV_FAMILY_VEXAN_IV));
    EXPECT_FALSE(api->is_in_vexan_migration_chain());
    EXPECT_FALSE(api->is_in_mxx_migration_chain());
    EXPECT_FALSE(api->is_in_belvick_migration_chain());
    // Each of the three vexan families answers for the vexan chain.
    for (DEV_FAMILY_ENUM f : {DEV_FAMILY_VEXAN_IV, DEV_FAMILY_VEXAN_III, DEV_FAMILY_VEXAN_LITE}) {
        // One api serves the whole test while the device changes under it, so the chain has to be
        // worked out at each call. An answer stored at construction would fail in the first pass.
        device->set_migration_partner_family(f);
        EXPECT_TRUE(api->is_in_migration_chain(f)) << f;
        EXPECT_TRUE(api->is_in_vexan_migration_chain()) << f;
        EXPECT_FALSE(api->is_in_mxx_migration_chain()) << f;
    }
    // Explicitly given parts join the chain before the partner family's.
    device->set_migration_parts(DEV_PART_MANAGER::get_parts_of_family(DEV_FAMILY_VEXAN_IV));
    // Replaces the VEXAN_LITE partner left by the loop. The chain is now made up of the VEXAN_IV
    // parts given explicitly and the MXX_II partner, which is why VEXAN_III is no longer found.
    device->set_migration_partner_family(DEV_FAMILY_MXX_II);
    EXPECT_TRUE(api->is_in_mxx_migration_chain());
    EXPECT_TRUE(api->is_in_migration_chain(DEV_FAMILY_VEXAN_IV));
    EXPECT_FALSE(api->is_in_migration_chain(DEV_FAMILY_VEXAN_III));
    // This flag overrides the rest: the test does not reset the parts or the partner, and still
    // all three questions turn false.
    device->set_migration_info_available(false);
    EXPECT_FALSE(api->is_in_migration_chain(DEV_FAMILY_VEXAN_IV));
    EXPECT_FALSE(api->is_in_vexan_migration_chain());
    EXPECT_FALSE(api->is_in_mxx_migration_chain());
}

TEST(RuveApi, IdentityAccessors) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(12, nullptr);
    CDB_ATOM_NODE* a = make_comb(compile.get_netlist(), 12, "top|id_a");
    // The path contains a step up and down again, so the check below shows that the api hands out
    // the normalized form, "/tmp/proj", and not the text as it was set.
    compile.get_facade()->set_project_path("/tmp/../tmp/proj");
    RUVE_HOST_ENV* env = compile.create_env();
    RUVE_API* api = api_of(env);
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->get_atom_from_int_id(a->get_id()), a);
    EXPECT_GE(api->get_max_atom_id(), a->get_id());
    EXPECT_EQ(api->get_atom_name(a), "top|id_a");
    EXPECT_EQ(api->get_chip_db_entry(), env->get_chip_db_entry());
    EXPECT_EQ(api->get_project_name(), "physopt");
    EXPECT_EQ(api->get_project_path().get_text(), "/tmp/proj");
    EXPECT_EQ(api->get_part_code(), DMGR_UTILITY::get_current_device()->get_part());
    // Changed after the api was built. The next call returns the new part, so the part is not kept
    // by the api, unlike the internal family below.
    env->m_part = DEV_PART_PM40;
    EXPECT_EQ(api->get_part_code(), DEV_PART_PM40);

    // The internal family is asked once and kept; 0 is reported and asked again.
    compile.get_facade()->set_internal_family(0);
    // The facade and the environment are both set to 0, so that the first question finds no family
    // in either of them.
    env->m_internal_family = 0;
    EXPECT_EQ(api->get_internal_family_code(), 0);
    EXPECT_EQ(capture.internal_error_count("m_internal_family != DEV_FAMILY_INVALID"), 1);
    // The 0 was reported but not stored, so the next call picks up 37. That value is kept: after
    // the host changes to 12, the api still answers 37.
    env->m_internal_family = 37;
    EXPECT_EQ(api->get_internal_family_code(), 37);
    env->m_internal_family = 12;
    EXPECT_EQ(api->get_internal_family_code(), 37);
}

// ---------------------------------------------------------------------------
// Random numbers
// ---------------------------------------------------------------------------

// Multiplicative inverse of an odd number modulo 2^64 (Newton's iteration).
uint64_t inverse_mod_2_64(uint64_t a) {
    // For an odd a, a x a is 1 modulo 8 (3 x 3 = 9, 5 x 5 = 25), so a is its own inverse in the
    // lowest three bits. An even a has no inverse modulo 2^64 and must not be passed.
    uint64_t x = a;  // correct to 3 bits
    // If a x x = 1 + e, the next product is (1 + e)(1 - e) = 1 - e^2, so each step doubles the
    // number of correct bits: 3, 6, 12, 24, 48, 96. Five steps are needed for 64 bits, as four
    // reach just 48. Unsigned arithmetic does the reduction modulo 2^64.
    for (int i = 0; i < 5; ++i) x *= 2 - a * x;
    return x;
}

TEST(RuveApi, RandomSequenceIsFixedByTheSeed) {
    // The timing layer's seed perturbation of its delay table draws from the
    // generator at construction unless the placer seed is switched off.
    CFG_SCOPED_OVERRIDE no_seed_draws("fsyn_use_seed", "off");
    // The multiplier of the generator, whose step is state = state x M + 1 in 64-bit unsigned
    // arithmetic. The expected values below are built from this formula, and the test after this
    // one repeats them as fixed numbers.
    const uint64_t M = 2891336453ULL;
    struct CASE {
        int seed;
        uint64_t first;
        uint64_t second;
    } cases[] = {
        {0, 1ULL, M + 1ULL},
        {1, M + 1ULL, (M + 1ULL) * M + 1ULL},
        {-1, ~0ULL * M + 1ULL, (~0ULL * M + 1ULL) * M + 1ULL},  // sign-extended seed
    };
    for (const CASE& c : cases) {
        RUVE_HOST_COMPILE compile(6, nullptr);
        RUVE_HOST_ENV* env = compile.create_env();
        // Has to stand between create_env and api_of, because the api copies the seed into its
        // state when it is constructed. Setting it later would not change the sequence.
        env->m_seed = c.seed;
        RUVE_API* api = api_of(env);
        ASSERT_NE(api, nullptr);
        EXPECT_EQ(api->m_random_state, static_cast<uint64_t>(static_cast<int64_t>(c.seed)));
        EXPECT_EQ(api->random_int(), c.first) << c.seed;
        EXPECT_EQ(api->random_int(), c.second) << c.seed;
        // random_dbl draws from the same state.
        const uint64_t third = c.second * M + 1ULL;
        // The whole 64-bit state is divided by 2^32, so the result is not limited to 0 to 1. For
        // seed 0 the third state is 8359826487337957663, which gives about 1.9 x 10^9.
        EXPECT_DOUBLE_EQ(api->random_dbl(), static_cast<double>(third) / 4294967296.0);
    }
    // A draw that leaves the state at 2^32 gives exactly 1.0.
    RUVE_HOST_COMPILE compile(6, nullptr);
    RUVE_API* api = api_of(compile.create_env());
    ASSERT_NE(api, nullptr);
    // Solves state x M + 1 = 2^32 for the state before the draw: state = (2^32 - 1) x M^-1 modulo
    // 2^64. The inverse exists because M is odd. The draw then lands on 2^32 exactly, so the
    // division gives 1.0 without rounding.
    api->m_random_state = ((1ULL << 32) - 1ULL) * inverse_mod_2_64(M);
    EXPECT_EQ(api->random_dbl(), 1.0);
    // The upper bound of random_dbl is 2^64 / 2^32 = 2^32 and not 1.0. Code that wants a fraction
    // has to divide by this bound.
    EXPECT_EQ(RUVE_API::max_random_dbl(), 4294967296.0);
}

TEST(RuveApi, RandomSequenceMatchesHandComputedValues) {
    // The timing layer's seed perturbation of its delay table draws from the
    // generator at construction unless the placer seed is switched off.
    CFG_SCOPED_OVERRIDE no_seed_draws("fsyn_use_seed", "off");
    // state = state x 2891336453 + 1 (mod 2^64), worked out by hand for a few
    // seeds; random_dbl is the new state / 2^32.
    struct CASE {
        int seed;
        uint64_t draws[3];
    } cases[] = {
        {0, {1ULL, 2891336454ULL, 8359826487337957663ULL}},
        {1, {2891336454ULL, 8359826487337957663ULL, 17018418560735457948ULL}},
        {12345, {35693548512286ULL, 10971602165198421655ULL, 18243809506336912884ULL}},
        {-1, {18446744070818215164ULL, 10086917592154266861ULL, 18147978487650008994ULL}},
    };
    // Runs on family 27 where the formula test runs on family 6. Seeds 0, 1 and -1 appear in both,
    // so the sequence is shown to be the same for the two families.
    for (const CASE& c : cases) {
        RUVE_HOST_COMPILE compile(27, nullptr);
        RUVE_HOST_ENV* env = compile.create_env();
        env->m_seed = c.seed;
        RUVE_API* api = api_of(env);
        ASSERT_NE(api, nullptr);
        EXPECT_EQ(api->random_int(), c.draws[0]) << c.seed;
        EXPECT_EQ(api->random_int(), c.draws[1]) << c.seed;
        // Exact equality is fine here: both sides round the same 64-bit integer to a double once,
        // and dividing by a power of two adds no further rounding.
        EXPECT_EQ(api->random_dbl(), static_cast<double>(c.draws[2]) / 4294967296.0) << c.seed;
    }
    // Seed 1, first draw: 2891336454 / 2^32.
    RUVE_HOST_COMPILE compile(6, nullptr);
    // No seed is set on this environment, so the expected value also fixes the host's starting
    // seed at 1. A seed of 0 would give 1 / 2^32 instead.
    RUVE_API* api = api_of(compile.create_env());
    ASSERT_NE(api, nullptr);
    EXPECT_DOUBLE_EQ(api->random_dbl(), 0.673191727604717);
}

TEST(RuveApi, EveryApiConstructionSeedsFromTheHost) {
    RUVE_HOST_COMPILE compile(27, nullptr);
    RUVE_HOST_ENV* env = compile.create_env();
    env->m_seed = 42;
    RUVE_API* api = api_of(env);
    ASSERT_NE(api, nullptr);
    // Compared with the second api and not with a fixed number, because the seed switch is left
    // alone here and construction may already have drawn from the generator. Both constructions
    // then have to draw equally often.
    const uint64_t a = api->random_int();
    // Releases the first api but keeps the environment with its seed 42. The next api_of builds a
    // new api, so the pointer has to be fetched again before use.
    env->free_fsyn_expert();
    api = api_of(env);
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->random_int(), a);
}

// ---------------------------------------------------------------------------
// Test-string scrambling
// ---------------------------------------------------------------------------

class RuveApiScrambling : public ::testing::Test {
protected:
    void SetUp() override {
        compile.reset(new RUVE_HOST_COMPILE(6, nullptr));
        api = api_of(compile->create_env());
        // A fatal failure in SetUp makes the framework skip the test body, so the tests below can
        // use the api without checking it for null.
        ASSERT_NE(api, nullptr);
    }
    std::unique_ptr<RUVE_HOST_COMPILE> compile;
    // Borrowed from the environment of the compile above; the fixture does not delete it. It is
    // valid for one test, since SetUp builds a new compile each time.
    RUVE_API* api = nullptr;
};

TEST_F(RuveApiScrambling, RoundTripOfAnyText) {
    MSG_CAPTURE capture;
    std::string all_bytes;
    for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
    // The lengths matter. The four-byte text starts with a zero byte, so it needs an explicit size
    // or it would be empty. The long text has the largest byte sum, 300 x 0x7A = 0x8EF8, which
    // still fits in the four checksum digits.
    const std::string texts[] = {"", "a", "0:RTM:NP=2:SRT=0.15", std::string("\x00\xff\x80\x7f", 4), all_bytes,
                                 std::string(300, 'z')};
    for (const std::string& text : texts) {
        const std::string signature = api->encrypt_string(text);
        // Four characters of prefix, two hex digits for each byte and four checksum digits. "AB"
        // therefore takes 8 + 2 x 2 = 12 characters.
        EXPECT_EQ(signature.size(), 8 + 2 * text.size());
        EXPECT_TRUE(api->is_string_encrypted(signature));
        // Starts after the four prefix letters, which are not hex digits themselves. Payload and
        // checksum are held to the same upper-case alphabet that the decoder accepts.
        for (size_t i = 4; i < signature.size(); ++i)
            EXPECT_TRUE((signature[i] >= '0' && signature[i] <= '9') || (signature[i] >= 'A' && signature[i] <= 'F'));
        if (text.empty()) continue;  // "FSYN0000" is too short to decode
        EXPECT_EQ(api->decrypt_string(signature), text);
    }
    EXPECT_EQ(api->encrypt_string(""), "FSYN0000");
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST_F(RuveApiScrambling, ChecksumRejectsAChangedLastByte) {
    const std::string signature = api->encrypt_string("LIR:NP=1");
    std::string damaged = signature;
    // The last four characters are the checksum, so size - 5 is the final payload digit. For the 8
    // characters of "LIR:NP=1" the signature has 24 characters, the payload fills indexes 4 to 19
    // and this is 19.
    const size_t last_payload_digit = signature.size() - 5;
    // Swapping to '0' or '1' keeps the digit valid, so the complaint can only be about the
    // checksum. No later byte depends on the last one, so just one plain byte changes and the sum
    // must differ.
    damaged[last_payload_digit] = damaged[last_payload_digit] == '0' ? '1' : '0';
    MSG_CAPTURE capture;
    const std::string decoded = api->decrypt_string(damaged);
    EXPECT_GE(capture.internal_error_count("FSYN Optimization Signature is invalid -- bad checksum!"), 1);
    EXPECT_EQ(decoded.size(), std::string("LIR:NP=1").size());  // still returned
}

// Each scrambled byte is the plain byte plus the scrambled byte before it, modulo 256: 0xA5 + 0x41
// = 0xE6, then 0xE6 + 0x42 = 0x128, kept as 0x28. The checksum is the sum of the plain bytes, 0x41
// + 0x42 = 0x83, written as four hex digits.
TEST_F(RuveApiScrambling, EveryByteIsChainedToTheOneBefore) {
    // Chain start 0xA5: 'A' (0x41) -> 0xE6, 'B' (0x42) -> 0x28; checksum 0x0083.
    EXPECT_EQ(api->encrypt_string("AB"), "FSYNE6280083");
    // Raising an earlier scrambled byte by one raises its plain byte and lowers
    // the next one: the checksum holds, so nothing is reported.
    MSG_CAPTURE capture;
    // Decoding subtracts the previous scrambled byte: 0xE7 - 0xA5 = 0x42, 'B', and 0x28 - 0xE7 =
    // 0x41 modulo 256, 'A'. The sum is 0x83 as before, so the stored checksum still matches.
    EXPECT_EQ(api->decrypt_string("FSYNE7280083"), "BA");
    EXPECT_TRUE(capture.internal_errors().empty());
    // Across a wrap-around the sum becomes 0x0183: one checksum digit differs.
    EXPECT_EQ(api->decrypt_string("FSYNA4280083"), std::string("\xff\x84", 2));
    // Here 0xA4 - 0xA5 wraps to 0xFF and 0x28 - 0xA4 to 0x84, which add up to 0x0183 against the
    // stored 0x0083. One differing digit gives one report, and the decoded text is returned
    // anyway.
    EXPECT_EQ(capture.internal_error_count("FSYN Optimization Signature is invalid -- bad checksum!"), 1);
}

TEST_F(RuveApiScrambling, ShortOrMalformedSignatures) {
    {
        MSG_CAPTURE capture;
        // Eight characters are a prefix and a checksum with no payload, which already counts as
        // too short. Encrypting an empty text gives exactly this signature, so the result is still
        // right but comes with a report.
        EXPECT_EQ(api->decrypt_string("FSYN0000"), "");
        EXPECT_EQ(api->decrypt_string("FSYN12"), "");
        EXPECT_EQ(api->decrypt_string(""), "");
        EXPECT_EQ(capture.internal_error_count("FSYN Optimization Signature is invalid -- too short!"), 3);
    }
    {
        // An odd payload takes its last digit from the checksum; nothing is read past the text.
        MSG_CAPTURE capture;
        // The signature of "ab" is "FSYN066800C3". Without the digit at index 4 it becomes
        // "FSYN66800C3", whose payload is the three digits 668, so the second pair is read as 80
        // using the first checksum digit. The decoded text is not checked, just that the length is
        // accepted.
        std::string odd = api->encrypt_string("ab");
        odd.erase(4, 1);
        api->decrypt_string(odd);
        EXPECT_EQ(capture.internal_error_count("FSYN Optimization Signature is invalid -- too short!"), 0);
    }
    {
        // Upper-case digits only: the first payload byte of "\x10" is written "B5".
        MSG_CAPTURE capture;
        std::string lower = api->encrypt_string(std::string(1, '\x10'));
        // Confirms that index 4 really holds 'B' (0xA5 + 0x10 = 0xB5) before it is lowered. If it
        // held a decimal digit, the test would not be about letter case at all.
        ASSERT_EQ(lower.substr(4, 2), "B5");
        lower[4] = 'b';
        api->decrypt_string(lower);
        EXPECT_EQ(capture.internal_error_count("x >= '0' && x <= '9' || x >= 'A' && x <= 'F'"), 1);
    }
    // The question looks at the prefix alone: "FSYN" by itself passes though it is too short to
    // decode, a shorter text fails, and the comparison is case-sensitive.
    EXPECT_FALSE(api->is_string_encrypted("FSY"));
    EXPECT_TRUE(api->is_string_encrypted("FSYN"));
    EXPECT_FALSE(api->is_string_encrypted("fsyn1234"));
}

TEST_F(RuveApiScrambling, HexDigitConversions) {
    MSG_CAPTURE capture;
    for (int x = 0; x < 16; ++x) EXPECT_EQ(api->convert_hex_to_number(api->convert_number_to_hex(x)), x);
    EXPECT_EQ(api->convert_number_to_hex(10), 'A');
    EXPECT_EQ(api->convert_number_to_hex(9), '9');
    EXPECT_TRUE(capture.internal_errors().empty());
    // Both neighbours of the valid range 0 to 15 are reported. The characters returned for them
    // are not checked, so callers must not rely on them.
    api->convert_number_to_hex(16);
    api->convert_number_to_hex(-1);
    EXPECT_EQ(capture.internal_error_count("x >= 0 && x <= 15"), 2);
    // After the report the letter formula is still applied. It maps 'A' (65) to 10 by subtracting
    // 55, so 'G' (71) gives 16, a value that does not fit in one hex digit.
    EXPECT_EQ(api->convert_hex_to_number('G'), 'G' - 55);
    EXPECT_EQ(capture.internal_error_count("x >= '0' && x <= '9' || x >= 'A' && x <= 'F'"), 1);
}

}  // namespace
