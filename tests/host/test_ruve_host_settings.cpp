// The table of switches and parameter keys the host checks a user's
// settings against: the names it accepts, the nearest name it offers for a
// misspelt one, and the rows the user reference shows.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "db/ruve/ruve_expert.h"
#include "host/ruve_host_flow_options.h"
#include "host/ruve_host_settings.h"
#include "host/ruve_host_working_files.h"
#include "suite/msg/msg.h"

namespace {

struct SETTINGS_CASE {
    const char* text;
    const char* error;  // "" accepted; else the whole message
};

TEST(RuveHostSettings, TestStringKeys) {
    const SETTINGS_CASE cases[] = {
        // The driver's keys for every algorithm, and each algorithm's own.
        {"TEST(NP=1:NI=2:HCI=3:HC_CUT=4:FOM=SMALL_DOUBLE:RESTORE_NETLIST=0:ICP_AT_END=1:SRT=0.1:SRT_PER=0.1:EFFORT=2:REG_PACK=0)", ""},
        {"RTM(SKEW_RTM=1:NO_LB=1:ALG=GREEDY:MAX_AGE=4)|BDD_SYN(I=3:ME=2);RESYN(ASRN=0.3:ME=4)", ""},
        {"REP(PC_MODE=0:MM=5);RESPLIT(AGG=1);SAVE_RESTORE(BEST=0);UTIL(BREAK=1);MANUAL(FILE=x.txt)", ""},
        // Text the engine's parser ignores holds no key: no item, an empty
        // list, a last parameter without "=", a trailing ":".
        {"TEST", ""},
        {"RTM();RTM(NI);RTM(NI=2:)", ""},
        {"RTM(NIX=3)", "item 'RTM(NIX=3)': unknown key NIX for RTM; did you mean NI?"},
        // Keys are case-sensitive, as the engine's lookup is.
        {"RTM(np=2)", "item 'RTM(np=2)': unknown key np for RTM; did you mean NP?"},
        // A key of another algorithm is named with the algorithms that read it.
        {"TEST(NP=1)|RTM(I=3)", "item 'RTM(I=3)': unknown key I for RTM (BDD_SYN reads it); did you mean NI?"},
        {"PIPE_ASYNC(RTM_AWARE=1)",
         "item 'PIPE_ASYNC(RTM_AWARE=1)': unknown key RTM_AWARE for PIPE_ASYNC (RWR, BDD_SYN, RESYN read it); did you "
         "mean REG_PACK?"},
        // The engine's own scripts pass RESYN keys it does not read.
        {"RESYN(ASR=0.20:NI=3:HCI=2:AB=4:DSR=0.03)",
         "item 'RESYN(ASR=0.20:NI=3:HCI=2:AB=4:DSR=0.03)': unknown key AB for RESYN; did you mean ABB?"},
        // A parameter without "=" runs into the next key; "=" alone makes the empty key.
        {"RTM(x:NP=2)", "item 'RTM(x:NP=2)': unknown key 'x:NP' for RTM; did you mean NP?"},
        {"RTM(=3)", "item 'RTM(=3)': unknown key '' for RTM; did you mean NP?"},
        // The first item, in the order the flows run them, with a bad key.
        {"TEST(Q=1)|RTM(R=1)", "item 'TEST(Q=1)': unknown key Q for TEST; did you mean NP?"},
    };
    for (const SETTINGS_CASE& k : cases) {
        ASSERT_EQ(ruve_host_check_test_string(k.text), "") << k.text;
        EXPECT_EQ(ruve_host_check_test_string_keys(k.text), k.error) << k.text;
    }
    // Tune strings separate their items with ",".
    EXPECT_EQ(ruve_host_check_tune_string_keys("fsyn_tune_work_string_early", "RTM(NI=2),RESYN(ASRN=1)"), "");
    EXPECT_EQ(ruve_host_check_tune_string_keys("fsyn_tune_work_string_fast", "RTM(NI=2),RESYN(ASR=1)"),
              "item 'RESYN(ASR=1)': unknown key ASR for RESYN; did you mean ASRN?");
    EXPECT_EQ(ruve_host_check_tune_string_keys("fsyn_debug_msg", "RTM(NIX=1)"), "");
}

// The parameters of the options that run one algorithm.
TEST(RuveHostSettings, OptionParameters) {
    static const struct {
        const char* option;
        int algorithm;
        const char* params;
        const char* error;
    } cases[] = {
        {"--pipe-async", 9, "NI=2:EFFORT=0.5", ""},
        {"--pipe-async", 9, "NIX=1", "--pipe-async: unknown key NIX for PIPE_ASYNC; did you mean NI?"},
        {"--pipeline", 17, "SKEW_RTM=1", "--pipeline: unknown key SKEW_RTM for PIPELINE (RTM reads it); did you mean SRT?"},
        {"--ram-map", 8, "NI=1:FOM=-50000", ""},
        {"--ram-map", 8, "FOO=1", "--ram-map: unknown key FOO for RAM_MAP; did you mean FOM?"},
        {"--pipe-async", 9, "NI=1;TEST()", "invalid pipelining parameters 'NI=1;TEST()' (no ';': a colon-separated list such as NI=5:NP=1)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ruve_host_check_option_params(c.option, "pipelining", c.algorithm, c.params, "NI=5:NP=1"), c.error)
            << c.option << " " << c.params;
}

TEST(RuveHostSettings, SwitchNames) {
    for (const CFG_SWITCH* s : ruve_host_switches()) EXPECT_EQ(ruve_host_check_switch_name(s->name), "") << s->name;
    const SETTINGS_CASE cases[] = {
        {"fsyn_enable_new_retimng", "unknown switch fsyn_enable_new_retimng; did you mean fsyn_enable_new_retiming?"},
        // Names are case-sensitive, as the configuration's lookup is.
        {"FSYN_DEBUG_MSG", "unknown switch FSYN_DEBUG_MSG; did you mean fsyn_debug_msg?"},
        {"fsyn_dump_qor_stat", "unknown switch fsyn_dump_qor_stat; did you mean fsyn_dump_qor_stats?"},
        {"", "unknown switch ''; did you mean ssyn_fsyn?"},
    };
    for (const SETTINGS_CASE& k : cases) EXPECT_EQ(ruve_host_check_switch_name(k.text), k.error) << k.text;
}

// A --cfg value that does not fit its switch is refused with what the
// switch takes; a tune string's items are checked elsewhere.
TEST(RuveHostSettings, SwitchValues) {
    const struct {
        const char* name;
        const char* value;
        const char* error;
    } cases[] = {
        {"fsyn_enable_new_retiming", "on", ""},
        {"fsyn_enable_new_retiming", "FALSE", ""},
        {"fsyn_enable_new_retiming", "enable",
         "--cfg fsyn_enable_new_retiming: 'enable' is not one of on, off, true, false, yes, no, 1, 0"},
        {"fsyn_pipe_async_slack_threshold", "-2147483648", ""},
        {"fsyn_pipe_async_slack_threshold", "-2147483649",
         "--cfg fsyn_pipe_async_slack_threshold: '-2147483649' is not an integer from -2147483648 to 2147483647"},
        {"fsyn_pipe_async_slack_threshold", "250ps",
         "--cfg fsyn_pipe_async_slack_threshold: '250ps' is not an integer from -2147483648 to 2147483647"},
        {"fsyn_overuse_ratio", "0.9", ""},
        {"fsyn_overuse_ratio", "0.9x", "--cfg fsyn_overuse_ratio: '0.9x' is not a decimal number"},
        {"fsyn_stress_icp", "0.5", ""},
        {"fsyn_stress_icp", "2", ""},  // the engine limits it to 0..1
        {"fsyn_stress_icp", "-3", ""},
        {"fsyn_stress_icp", "1.5x", "--cfg fsyn_stress_icp: '1.5x' is not a decimal number"},
        {"fsyn_tune_work_string_early", "anything", ""},
        {"fsyn_no_such_switch", "anything", ""},  // the name check refuses it
    };
    for (const auto& c : cases) EXPECT_EQ(ruve_host_check_switch_value(c.name, c.value), c.error) << c.name;
    // The host's own switch names: the tune strings and the switches of
    // its working files are rows of the tables, read without an internal error.
    for (const std::string& name : ruve_host_tune_string_names()) {
        const CFG_SWITCH* s = cfg_find_switch(name);
        ASSERT_NE(s, nullptr) << name;
        EXPECT_EQ(s->kind, CFG_KIND::ITEMS) << name;
    }
    MSG_CAPTURE capture;
    ruve_host_working_files(RUVE_HOST_WORKING_COMPILE | RUVE_HOST_WORKING_MEASURES | RUVE_HOST_WORKING_LOG, "top");
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveHostSettings, NearestName) {
    static const struct {
        const char* name;
        std::vector<std::string> candidates;
        const char* nearest;
    } cases[] = {
        {"NIX", {"NP", "NI", "HCI"}, "NI"},
        {"ASR", {"SSR", "ASRN", "ASRX"}, "ASRN"},   // equal distance: the longer common start
        {"np", {"NI", "NP"}, "NP"},                 // without case first
        {"Np", {"NP", "nP"}, "NP"},                 // then with case
        {"ZZ", {"AA", "BB"}, "AA"},                 // then the first
        {"x", {}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ruve_host_nearest_name(c.name, c.candidates), c.nearest) << c.name;
}

// What the reference page and its check rely on: one row a name, in name
// order, kinds and defaults the page can show, algorithms that exist.
TEST(RuveHostSettings, TableRows) {
    std::set<std::string> names(RUVE_EXPERT::s_FSYN_ALGORITHM_SHORT_NAMES,
                                RUVE_EXPERT::s_FSYN_ALGORITHM_SHORT_NAMES + NUM_FSYN_ALGORITHMS);
    names.insert("*");
    std::set<std::string> rows, common;
    for (const RUVE_HOST_PARAMETER_KEY& k : ruve_host_parameter_keys()) {
        EXPECT_TRUE(names.count(k.algorithm)) << k.algorithm;
        EXPECT_TRUE(rows.insert(std::string(k.algorithm) + " " + k.key).second) << k.algorithm << " " << k.key << " twice";
        // The common keys come first; no algorithm lists one of them again.
        if (!std::strcmp(k.algorithm, "*"))
            common.insert(k.key);
        else
            EXPECT_FALSE(common.count(k.key)) << k.algorithm << " " << k.key;
        for (const char* text : {k.algorithm, k.key, k.default_value, k.values, k.what})
            EXPECT_FALSE(std::strpbrk(text, "|\"")) << text;
    }
}

}  // namespace
