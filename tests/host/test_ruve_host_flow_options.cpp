// The flow-selection options of the stand-in fitter's program: which texts
// pass and which are refused, with a message naming them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_manual.h"
#include "host/ruve_host_flow_options.h"
#include "suite/cfg/cfg.h"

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
        // A signature must be valid.
        {"FSYN0123", "(a signed string whose signature is invalid)"},
        {"FSYNF53E8ED31F68B6FB234C02A8", "(a signed string whose signature is invalid)"},
        {"FSYNF53E8ED31F68B6FB234C02A7", ""},  // PIPELINE()
        // The values the algorithms read.
        {"RTM(NP=10000:NI=-1:HCI=0010000)", ""},
        {"RTM(NI=-3)", "(NI=-3 out of range: a plain decimal 0 to 10000, or -1 for the default)"},
        {"RTM(NP=+5)", "(NP=+5 not a plain decimal integer: a plain decimal 0 to 10000, or -1 for the default)"},
        {"BDD_SYN(I=10000)", ""},
        {"BDD_SYN(I=100000000)", "invalid test string item 'BDD_SYN(I=100000000)' (I=100000000 out of range: at most 10000)"},
        {"|BDD_SYN(NI=2:I=+10001)", "(I=+10001 not a plain decimal integer: a plain decimal 0 to 10000)"},
        {"RTM(NP=-2147483649)", "(NP=-2147483649 out of range: a plain decimal 0 to 10000, or -1 for the default)"},
        {"RESPLIT(NP=-2)", "(NP=-2 out of range: a plain decimal 0 to 10000, or -1 for the default)"},
        {"RTM(I=100000000)", ""},  // only BDD_SYN reads I
        {"RTM(ICP_AT_END=2)", "(ICP_AT_END=2 out of range: 0 or 1)"},
        {"REP(PC_MODE=2)", "(PC_MODE=2 out of range: 0 or 1)"},
        {"RTM(PC_MODE=2)", ""},  // only REP reads PC_MODE
        {"TEST(RESTORE_NETLIST=0:ICP_AT_END=1:REG_PACK=0)", ""},
        {"RWR(RTM_AWARE=yes)", "(RTM_AWARE=yes not a plain decimal integer: 0 or 1)"},
        {"SAVE_RESTORE(BEST=-2147483648)", "'SAVE_RESTORE(BEST=-2147483648)' (BEST=-2147483648 out of range: 0 or 1)"},
        {"TEST(BEST=7)", ""},  // only SAVE_RESTORE reads BEST
        // BEST=1 needs a netlist an earlier SAVE_RESTORE saved, in run
        // order: early, post-clustering, cluster retry, late.
        {"SAVE_RESTORE(BEST=1)", "none before it saves one"},
        {"SAVE_RESTORE(BEST=0);SAVE_RESTORE(BEST=1)", ""},
        {"TEST()|SAVE_RESTORE();TEST(NP=2);SAVE_RESTORE();SAVE_RESTORE(BEST=1)", ""},
        {"SAVE_RESTORE(BEST=1)|SAVE_RESTORE()", "none before it saves one"},
        // A run with no pass or no iteration saves nothing.
        {"SAVE_RESTORE(NP=0);SAVE_RESTORE(BEST=1)", "'SAVE_RESTORE(BEST=1)' (BEST=1 restores"},
        {"SAVE_RESTORE(NI=0)|SAVE_RESTORE(BEST=1)", "'SAVE_RESTORE(BEST=1)' (BEST=1 restores"},
        {"SAVE_RESTORE(NI=0);SAVE_RESTORE(NP=1);SAVE_RESTORE(BEST=1)", ""},
        {"|SAVE_RESTORE()|SAVE_RESTORE(BEST=1)|", "'SAVE_RESTORE(BEST=1)' (BEST=1 restores"},
        {"||SAVE_RESTORE()|SAVE_RESTORE(BEST=1)", ""},
    };
    for (const TEXT_CASE& k : cases) {
        const std::string error = ruve_host_check_test_string(k.text);
        if (!*k.error)
            EXPECT_EQ(error, "") << k.text;
        else
            EXPECT_NE(error.find(k.error), std::string::npos) << k.text << ": " << error;
    }
}

// The signed form of a test string, as the engine's scrambling writes it.
std::string sign(const std::string& plain) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "FSYN";
    unsigned chain = 0xA5, sum = 0;
    for (unsigned char p : plain) {
        chain = (chain + p) & 0xFFu;
        out += hex[chain >> 4];
        out += hex[chain & 0xFu];
        sum = (sum + p) & 0xFFFFu;
    }
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(sum >> shift) & 0xFu];
    return out;
}

struct FAMILY_CASE {
    const char* text;
    int family;
    const char* error;  // "" accepted; else a part of the message
};

// The checks by family and flow, of plain and signed strings alike.
TEST(RuveHostFlowOptions, TestStringsForFamily) {
    ASSERT_EQ(sign("PIPELINE()"), "FSYNF53E8ED31F68B6FB234C02A7");
    std::string decoded;
    ASSERT_TRUE(RUVE_API::decode_valid_signature(sign("RTM(NP=2147483647)"), &decoded));
    EXPECT_EQ(decoded, "RTM(NP=2147483647)");
    const FAMILY_CASE cases[] = {
        // Algorithms the factory does not build or that cannot run there.
        {"REG_PACK()", 12, "invalid test string item 'REG_PACK()' (family 12 has no REG_PACK)"},
        {"PIPELINE()", 6, "(family 6 has no PIPELINE)"},
        {"|PIPELINE()", 46, ""},
        {"REG_UNPACK()", 27, "invalid test string item 'REG_UNPACK()' (REG_UNPACK does not run on family 27)"},
        {"REG_UNPACK()", 6, ""},
        {"REG_UNPACK()", 51, ""},
        {"RAM_MAP()|", 51, "(RAM_MAP does not run on family 51)"},
        {"RAM_MAP()|", 46, ""},
        // The post-clustering flow and xICP.
        {"|RESPLIT()|", 12, "invalid test string item 'RESPLIT()' (the post-clustering flow does not run with"},
        {"|RTM()|", 46, "the post-clustering flow"},
        {"|RTM()|", 51, ""},
        {"|||RESPLIT()", 12, ""},
        {"|RTM()|", 27, ""},  // the family-27 expert never runs the post-clustering flow
        {"|RTM()|", 13, "the post-clustering flow"},
        {"|RTM()|", 38, "the post-clustering flow"},
        // Asynchronous-signal pipelining in the early and late flows only.
        {"PIPE_ASYNC()|PIPE_ASYNC()", 51, ""},
        {"|PIPE_ASYNC()|", 51, "(PIPE_ASYNC runs in the early and the late flow only"},
        {"|PIPE_ASYNC()||", 51, "(PIPE_ASYNC runs in the early and the late flow only"},
        // Register replication's regular flow runs in every part: before
        // placement it reads the chip map.
        {"REP()|", 27, ""},
        {"|REP()|", 51, ""},
        {"|REP(NI=2)", 12, ""},
        {"REP()", 51, ""},
        // In post-clustering mode, the post-clustering flow only.
        {"|REP(PC_MODE=1)|", 51, ""},
        {"REP(PC_MODE=1)", 12, "(REP with PC_MODE=1 runs in the post-clustering flow only"},
        {"REP(PC_MODE=1)|", 51, "(REP with PC_MODE=1 runs in the post-clustering flow only"},
        {"REP(PC_MODE=0)", 12, ""},
        // Values, as without the family.
        {"SAVE_RESTORE(BEST=-2147483648)", 27, "out of range: 0 or 1"},
    };
    for (const FAMILY_CASE& k : cases) {
        for (const std::string& text : {std::string(k.text), sign(k.text)}) {
            const std::string error = ruve_host_check_test_string_for_family(text, k.family);
            if (!*k.error) {
                EXPECT_EQ(error, "") << text << " on " << k.family;
            } else {
                EXPECT_NE(error.find(k.error), std::string::npos) << text << " on " << k.family << ": " << error;
                // A signed string's message gives what it reads.
                if (text != k.text) {
                    EXPECT_NE(error.find("signed test string '" + text + "' reads '" + k.text + "'"), std::string::npos)
                        << error;
                }
            }
        }
    }
    // The signed form of the limits without the family, and a signed string
    // that holds a signature.
    EXPECT_NE(ruve_host_check_test_string(sign("RTM(NP=2147483647)")).find("NP=2147483647 out of range"),
              std::string::npos);
    EXPECT_NE(ruve_host_check_test_string(sign(sign("RTM()"))).find("not an algorithm short name"), std::string::npos);
    // Decoded bytes outside printable text are shown escaped.
    EXPECT_NE(ruve_host_check_test_string(sign("RTM\n()")).find("'RTM\\x0A()'"), std::string::npos);
    // The keys of a signed string are those of its plain form.
    EXPECT_EQ(ruve_host_check_test_string_keys(sign("RTM(NI=3)")), "");
    EXPECT_EQ(ruve_host_check_test_string_keys(sign("RTM(NIX=3)")),
              "signed test string '" + sign("RTM(NIX=3)") +
                  "' reads 'RTM(NIX=3)': item 'RTM(NIX=3)': unknown key NIX for RTM; did you mean NI?");
    // The switch that keeps xICP off lets the post-clustering part through
    // on families 6, 12, 13, 27 and 39.
    cfg_set_value("fsyn_disable_experimental_icp", "on");
    EXPECT_EQ(ruve_host_check_test_string_for_family("|RESPLIT()|", 12), "");
    EXPECT_NE(ruve_host_check_test_string_for_family("|RTM()|", 46), "");
    cfg_set_value("fsyn_disable_experimental_icp", "off");
}

struct TUNE_CASE {
    const char* name;
    const char* value;
    int family;  // -1: the check without the family
    const char* error;
};

TEST(RuveHostFlowOptions, TuneStrings) {
    const TUNE_CASE cases[] = {
        {"fsyn_debug_msg", "RTM(NP=2147483647)", 27, ""},  // not a tune string
        {"fsyn_tune_work_string_early", "RTM(NP=2147483647)", -1,
         "invalid tune string fsyn_tune_work_string_early='RTM(NP=2147483647)': invalid test string item "
         "'RTM(NP=2147483647)' (NP=2147483647 out of range: at most 10000)"},
        {"fsyn_tune_work_string_normal", "PIPE_ASYNC(EFFORT=0.4),RTM(),REP(NI=3:EFFORT=0.175)", -1, ""},
        {"fsyn_tune_work_string_extra", "RTM(),BDD_SYN(I=20000)", -1, "I=20000 out of range"},
        {"fsyn_tune_work_string_fast", "", -1, "(empty: a tune string names at least one item)"},
        {"fsyn_tune_work_string_normal_late", "RTM()|RTM()", -1, "(no '|'"},
        {"fsyn_tune_work_string_early", "RTM(),TEST", -1, ""},
        {"fsyn_tune_work_string_early", "TEST,RTM()", -1, "an item without parameters must be the last"},
        // The early string runs before placement, the others after it.
        {"fsyn_tune_work_string_early", "REP(PC_MODE=1)", 27, "REP with PC_MODE=1 runs in the post-clustering flow only"},
        {"fsyn_tune_work_string_early", "REP(NI=2)", 27, ""},
        {"fsyn_tune_work_string_normal", "REP(NI=2)", 27, ""},
        {"fsyn_tune_work_string_normal", "LIR()", 6, "family 6 has no LIR"},
    };
    for (const TUNE_CASE& k : cases) {
        const std::string error = k.family < 0 ? ruve_host_check_tune_string(k.name, k.value)
                                               : ruve_host_check_tune_string_for_family(k.name, k.value, k.family);
        if (!*k.error)
            EXPECT_EQ(error, "") << k.name << "=" << k.value;
        else
            EXPECT_NE(error.find(k.error), std::string::npos) << k.name << "=" << k.value << ": " << error;
    }
}

TEST(RuveHostFlowOptions, ManualOpsFiles) {
    EXPECT_EQ(ruve_host_manual_ops_files("MANUAL(FILE=late.txt)|MANUAL();RTM()"),
              (std::vector<std::string>{"late.txt", RUVE_MANUAL_OPS_FILE}));
    EXPECT_EQ(ruve_host_manual_ops_files(sign("MANUAL(FILE=ops)")), (std::vector<std::string>{"ops"}));
    EXPECT_TRUE(ruve_host_manual_ops_files("RTM()").empty());
    EXPECT_TRUE(ruve_host_manual_ops_files("MANUAL()|||||MANUAL()").empty());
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
