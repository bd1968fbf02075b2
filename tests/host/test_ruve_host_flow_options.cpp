// The flow-selection options of the stand-in fitter's program: which texts
// pass and which are refused, with a message naming them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/ruve_host_flow_options.h"

namespace {

struct TEXT_CASE {
    const char* text;
    const char* error;  // "" accepted; else a part of the message
};

TEST(RuveHostFlowOptions, TestStrings) {
    const TEXT_CASE cases[] = {
        {"TEST()|TEST(NP=2)", ""},
        {"RTM(NP=2:NI=8);REP(NP=1)", ""},
        {"TEST", ""},
        {" TEST (NP=3)", ""},
        {"TEST(NP=3);", ""},
        {"|TEST()|", ""},
        {"TEST(NP=1);RTM", ""},
        {"A()|B()|C()|D()|E()", "more than three '|'"},
        {"rtm()", "invalid test string item 'rtm()'"},
        {"TEST;RTM(NP=2)", "invalid test string item 'TEST'"},
        {"TEST;", "invalid test string item 'TEST'"},
        {"TEST();;TEST()", "invalid test string item ''"},
        {"TEST(NP=(1))", "invalid test string item 'TEST(NP=(1))'"},
        {"TEST(NP=1) x", "invalid test string item 'TEST(NP=1) x'"},
        {"TEST(NP=1", "invalid test string item 'TEST(NP=1'"},
        // A signature passes unchecked.
        {"FSYN0123", ""},
    };
    for (const TEXT_CASE& k : cases) {
        const std::string error = ruve_host_check_test_string(k.text);
        if (!*k.error)
            EXPECT_EQ(error, "") << k.text;
        else
            EXPECT_NE(error.find(k.error), std::string::npos) << k.text << ": " << error;
    }
}

TEST(RuveHostFlowOptions, EffortOptimisationsAndSwitches) {
    int effort = 0;
    EXPECT_EQ(ruve_host_parse_effort("extra", &effort), "");
    EXPECT_EQ(effort, 177);
    EXPECT_NE(ruve_host_parse_effort("slow", &effort).find("'slow'"), std::string::npos);
    EXPECT_NE(ruve_host_parse_effort("Normal", &effort), "");

    std::vector<int> settings;
    EXPECT_EQ(ruve_host_parse_optimizations("retiming,resynthesis,replication,resplitting,ram,pipelining", &settings), "");
    EXPECT_EQ(settings, (std::vector<int>{701, 697, 699, 696, 700, 702}));
    for (const TEXT_CASE& k : {TEXT_CASE{"", "empty optimisation list"}, TEXT_CASE{"retime", "'retime'"},
                               TEXT_CASE{"ram,", "''"}, TEXT_CASE{",ram", "''"}})
        EXPECT_NE(ruve_host_parse_optimizations(k.text, &settings).find(k.error), std::string::npos) << k.text;

    std::pair<std::string, std::string> name_value;
    EXPECT_EQ(ruve_host_parse_switch("fsyn_debug_msg=on", &name_value), "");
    EXPECT_EQ(name_value, std::make_pair(std::string("fsyn_debug_msg"), std::string("on")));
    EXPECT_EQ(ruve_host_parse_switch("a=", &name_value), "");
    EXPECT_EQ(name_value.second, "");
    EXPECT_NE(ruve_host_parse_switch("foo", &name_value).find("'foo'"), std::string::npos);
    EXPECT_NE(ruve_host_parse_switch("=on", &name_value).find("empty name"), std::string::npos);
}

}  // namespace
