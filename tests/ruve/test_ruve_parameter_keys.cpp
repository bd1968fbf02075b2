// The engine's table of parameter keys: its typed reads, its value checks,
// and the user reference's tables of keys and of the common keys' defaults,
// which must hold the table's rows exactly.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_parameter_keys.h"
#include "db/ruve/ruve_version.h"
#include "suite/cfg/cfg.h"
#include "suite/msg/msg.h"
#include "tests/test_markdown_table.h"

namespace {

// The internal errors `body` reports.
template <typename BODY>
std::vector<std::string> internal_errors_of(BODY body) {
    MSG_INTERNAL_ERROR::clear();
    body();
    std::vector<std::string> out;
    for (const MSG_INTERNAL_ERROR_RECORD& r : MSG_INTERNAL_ERROR::reports()) out.push_back(r.condition);
    MSG_INTERNAL_ERROR::clear();
    return out;
}

RUVE_ALGORITHM_PARAMETERS parameters_of(const char* text) {
    RUVE_ALGORITHM_PARAMETERS parameters;
    parameters.read_parameters_from_string(text);
    return parameters;
}

// Given, empty, absent: each typed read takes the value given and leaves the
// table's default (or the value passed in) otherwise.
TEST(RuveParameterKeys, TypedReads) {
    const RUVE_ALGORITHM_PARAMETERS given = parameters_of("PALPHA=0.5:SMINPASS=7:NO_LB=1:ALG=GREEDY_X:PEXIT=:NP=3");
    const RUVE_PARAMETER_READER rtm("RTM", &given);
    const std::vector<std::string> errors = internal_errors_of([&] {
        EXPECT_DOUBLE_EQ(rtm.real("PALPHA"), 0.5);
        EXPECT_DOUBLE_EQ(rtm.real("PEXIT"), 20.0);  // empty: the default
        EXPECT_DOUBLE_EQ(rtm.real("PBETA"), 0.3);   // absent: the default
        EXPECT_EQ(rtm.integer("SMINPASS"), 7);
        EXPECT_EQ(rtm.integer("STHR"), 100);
        EXPECT_TRUE(rtm.flag("NO_LB"));
        EXPECT_FALSE(rtm.flag("SKEW_RTM"));
        EXPECT_EQ(rtm.raw("ALG"), "GREEDY_X");
        EXPECT_FALSE(rtm.given("PEXIT"));
        // The driver's keys are every algorithm's.
        int np = -1;
        EXPECT_TRUE(rtm.read("NP", &np));
        EXPECT_EQ(np, 3);
        int ni = -1;
        EXPECT_FALSE(rtm.read("NI", &ni));
        EXPECT_EQ(ni, -1);
        // -1 where the row takes it for "not given" reads so, in any plain form.
        const RUVE_ALGORITHM_PARAMETERS unset = parameters_of("NP=-1:NI=-01:SRT=-1.0:STHR=-1");
        const RUVE_PARAMETER_READER marked("RTM", &unset);
        int passes = 7, iterations = 7;
        double threshold = 0.5;
        EXPECT_FALSE(marked.read("NP", &passes));
        EXPECT_FALSE(marked.read("NI", &iterations));
        EXPECT_FALSE(marked.read("SRT", &threshold));
        EXPECT_EQ(passes, 7);
        EXPECT_EQ(iterations, 7);
        EXPECT_DOUBLE_EQ(threshold, 0.5);
        EXPECT_EQ(marked.integer("STHR"), -1);  // a plain integer key: -1 is a value
        // Without parameters: the table's defaults.
        const RUVE_PARAMETER_READER none("RTM", nullptr);
        EXPECT_DOUBLE_EQ(none.real("PALPHA"), 0.249);
        EXPECT_EQ(none.integer("GI"), 0);
    });
    EXPECT_TRUE(errors.empty()) << errors.front();

    // The C library's conversions for what reaches the engine unchecked (a
    // tune string from the environment); a number past the int range keeps
    // the value it would wrap over.
    const RUVE_ALGORITHM_PARAMETERS loose = parameters_of("MN= 12abc:MV=-2147483649:ME=4294967546:SRB=0.25x:RTM_AWARE=2");
    const RUVE_PARAMETER_READER bdd("BDD_SYN", &loose);
    EXPECT_TRUE(internal_errors_of([&] {
                    EXPECT_EQ(bdd.integer("MN"), 12);
                    EXPECT_EQ(bdd.integer("MV"), 16);
                    EXPECT_EQ(bdd.integer("ME"), 8);
                    EXPECT_DOUBLE_EQ(bdd.real("SRB"), 0.25);
                    EXPECT_FALSE(bdd.flag("RTM_AWARE"));
                    float f = 0.0f;
                    EXPECT_TRUE(bdd.read("SRB", &f));
                    EXPECT_FLOAT_EQ(f, 0.25f);
                }).empty());
}

// A key the table does not declare for the algorithm, a read of another
// kind, and a default read where the table names no number are internal
// errors: a key read outside the table cannot pass the tests.
TEST(RuveParameterKeys, ReadsOutsideTheTableAreInternalErrors) {
    const RUVE_ALGORITHM_PARAMETERS given = parameters_of("PALPHA=0.5:NEWKEY=3:CF=2");
    const RUVE_PARAMETER_READER rtm("RTM", &given);
    struct CASE {
        const char* what;
        std::function<void()> read;
        const char* error;
    };
    int i = 0;
    double d = 0.0;
    bool b = false;
    const std::vector<CASE> cases = {
        {"undeclared key", [&] { rtm.integer("NEWKEY"); }, "a parameter key read outside the key table"},
        {"undeclared raw", [&] { rtm.raw("NEWKEY"); }, "a parameter key read outside the key table"},
        {"another algorithm's key", [&] { rtm.real("CF"); }, "a parameter key read outside the key table"},
        {"real read as int", [&] { rtm.read("PALPHA", &i); }, "a parameter key read as another kind than its row"},
        {"int read as real", [&] { rtm.read("SMINPASS", &d); }, "a parameter key read as another kind than its row"},
        {"integer read as flag", [&] { rtm.read("STHR", &b); }, "a parameter key read as 0 or 1 whose row takes other values"},
        {"default not a number", [&] { rtm.integer("HC_CUT"); }, "not a number"},
    };
    for (const CASE& c : cases) {
        const std::vector<std::string> errors = internal_errors_of(c.read);
        ASSERT_EQ(errors.size(), 1u) << c.what;
        EXPECT_NE(errors[0].find(c.error), std::string::npos) << c.what << ": " << errors[0];
    }
}

// What the host accepts of a value: plain decimals of the key's kind within
// its range, and where the row takes -1 for "not given" any plain decimal
// equal to -1; otherwise whether the form or the number is wrong, and what
// the key takes.
TEST(RuveParameterKeys, ValueChecks) {
    struct CASE {
        const char* algorithm;
        const char* key;
        const char* value;
        const char* why;  // "" accepted
    };
    static const std::string too_long(400, '9');
    const CASE cases[] = {
        {"RTM", "NP", "10000", ""},
        {"RTM", "NP", "-1", ""},
        {"RTM", "NP", "0010000", ""},
        {"RTM", "NP", "10001", "out of range: at most 10000"},
        {"RTM", "NP", "+5", "not a plain decimal integer: a plain decimal 0 to 10000, or -1 for the default"},
        {"RTM", "NP", "-01", ""},
        {"RTM", "NP", "-1.0", "not a plain decimal integer: a plain decimal 0 to 10000, or -1 for the default"},
        {"RTM", "NP", "-2", "out of range: a plain decimal 0 to 10000, or -1 for the default"},
        {"RTM", "ICP_AT_END", "2", "out of range: 0 or 1"},
        {"RTM", "ICP_AT_END", "-1", "out of range: 0 or 1"},
        {"RTM", "ICP_AT_END", "yes", "not a plain decimal integer: 0 or 1"},
        {"RTM", "STHR", "-2147483648", ""},
        {"RTM", "STHR", "2147483647", ""},
        {"RTM", "STHR", "-2147483649", "out of range: a plain decimal integer (-2147483648 to 2147483647)"},
        {"RTM", "STHR", "4294967546", "out of range: a plain decimal integer (-2147483648 to 2147483647)"},
        {"RTM", "STHR", "12 ", "not a plain decimal integer: a plain decimal integer (-2147483648 to 2147483647)"},
        {"RTM", "STHR", "1.5", "not a plain decimal integer: a plain decimal integer (-2147483648 to 2147483647)"},
        {"RTM", "STHR", "-", "not a plain decimal integer: a plain decimal integer (-2147483648 to 2147483647)"},
        {"RTM", "PALPHA", "-0.25", ""},
        {"RTM", "PALPHA", ".5", ""},
        {"RTM", "PALPHA", "5.", ""},
        {"RTM", "PALPHA", "1e-3", "not a plain decimal: a plain decimal"},
        {"RTM", "PALPHA", "nan", "not a plain decimal: a plain decimal"},
        {"RTM", "PALPHA", "0.2.5", "not a plain decimal: a plain decimal"},
        {"RTM", "PALPHA", too_long.c_str(), "out of range: a plain decimal"},
        {"RTM", "FOM", "SMALL_DOUBLE", ""},
        {"RTM", "FOM", "-50000", ""},
        {"RTM", "FOM", "1e-10", "not a plain decimal: a plain decimal, or SMALL_DOUBLE"},
        {"TEST", "SRT", "0", ""},
        {"TEST", "SRT", "1", ""},
        {"TEST", "SRT", "-1", ""},
        {"TEST", "SRT", "-1.0", ""},
        {"TEST", "SRT", "-01.00", ""},
        {"TEST", "SRT", "-1.5", "out of range: a plain decimal 0 to 1, or -1 for the default"},
        {"TEST", "SRT_PER", "-1.0", ""},
        {"TEST", "SRT", "1.5", "out of range: a plain decimal 0 to 1, or -1 for the default"},
        {"TEST", "SRT_PER", "-0.5", "out of range: a plain decimal 0 to 1, or -1 for the default"},
        {"BDD_SYN", "SRB", "-1", "out of range: a plain decimal 0 to 1"},
        // BDD_SYN's I has a default of its own (4): -1 is no "not given" there.
        {"BDD_SYN", "I", "-1", "out of range: a plain decimal 0 to 10000"},
        {"BDD_SYN", "I", "10001", "out of range: at most 10000"},
        {"BDD_SYN", "NI", "-1", ""},
        {"BDD_SYN", "SRE", "0.06", ""},
        {"RESYN", "ASRX", "1.01", "out of range: a plain decimal 0 to 1"},
        {"UTIL", "LLT_PROB_DOM_SWITCH", "2", "out of range: a plain decimal 0 to 1"},
        {"UTIL", "KILL", "anything at all", ""},
        // ALG takes the words the reference lists, spelt so: the engine
        // reads any text holding them, so "NOTGREEDY" would run greedy and
        // "greedy" would be taken and ignored.
        {"RTM", "ALG", "GREEDY", ""},
        {"RTM", "ALG", "NOTGREEDY", "not a word the key takes: GREEDY"},
        {"RTM", "ALG", "RECURSIVE", "not a word the key takes: GREEDY"},
        {"RWR", "ALG", "RECURSIVE", ""},
        {"RWR", "ALG", "GREEDY", ""},
        {"RWR", "ALG", "greedy", "not a word the key takes: GREEDY or RECURSIVE"},
        {"RWR", "ALG", "GREEDY RECURSIVE", "not a word the key takes: GREEDY or RECURSIVE"},
    };
    for (const CASE& c : cases) {
        const RUVE_PARAMETER_KEY* row = ruve_find_parameter_key(c.algorithm, c.key);
        ASSERT_TRUE(row) << c.algorithm << " " << c.key;
        EXPECT_EQ(ruve_check_parameter_value(*row, c.value), c.why) << c.algorithm << " " << c.key << "=" << c.value;
    }
}

// A default with the families that have their own, "V (F: V; F, F: V)":
// each family reads its own, the others V; a text default is no number.
TEST(RuveParameterKeys, FamilyDefaults) {
    struct CASE {
        const char* algorithm;
        const char* key;
        int family;
        double value;  // NAN: no number
    };
    const CASE cases[] = {
        {"REP", "LM", 12, 25}, {"REP", "LM", 27, 8}, {"REP", "LM", 51, 10}, {"REP", "LP", 51, 0.3},
        {"REP", "WP", 51, 0.6}, {"REP", "MM", 27, 100}, {"RESYN", "ABE", 6, 2}, {"RESYN", "ABE", 39, 4},
        {"RESYN", "ABE", 51, 4}, {"RESYN", "AFRB", 45, 0.2}, {"RESYN", "AFRB", 13, 0.16}, {"RESYN", "ASRX", 46, 0.33},
        {"RESYN", "ASRX", 38, 1.0}, {"RESYN", "SSD", 12, NAN}, {"RWR", "ALG", 12, NAN}, {"*", "NP", 12, NAN},
    };
    for (const CASE& c : cases) {
        const RUVE_PARAMETER_KEY* row = ruve_find_parameter_key(c.algorithm, c.key);
        ASSERT_TRUE(row) << c.algorithm << " " << c.key;
        double value = -12345.0;
        const bool number = ruve_parameter_default(*row, c.family, &value);
        EXPECT_EQ(number, !std::isnan(c.value)) << c.algorithm << " " << c.key << " on " << c.family;
        if (number) {
            EXPECT_DOUBLE_EQ(value, c.value) << c.algorithm << " " << c.key << " on " << c.family;
        }
    }
    // The reader gives the family's own; without a family such a default is
    // an internal error, a plain one is not.
    EXPECT_TRUE(internal_errors_of([] {
                    EXPECT_EQ(RUVE_PARAMETER_READER("REP", nullptr, 27).integer("LM"), 8);
                    EXPECT_EQ(RUVE_PARAMETER_READER("REP", nullptr).integer("MM"), 100);
                }).empty());
    const std::vector<std::string> errors = internal_errors_of([] { RUVE_PARAMETER_READER("REP", nullptr).integer("LM"); });
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("without the family"), std::string::npos) << errors[0];
    // A word key's default in the same form: each family its word.
    const RUVE_PARAMETER_KEY* alg = ruve_find_parameter_key("RWR", "ALG");
    ASSERT_TRUE(alg);
    const std::pair<int, const char*> words[] = {{6, "GREEDY"},     {12, "RECURSIVE"}, {13, "RECURSIVE"},
                                                 {27, "GREEDY"},    {39, "RECURSIVE"}, {45, "GREEDY"},
                                                 {51, "RECURSIVE"}};
    for (const auto& w : words) EXPECT_EQ(ruve_parameter_default_word(*alg, w.first), w.second) << w.first;
    EXPECT_TRUE(internal_errors_of([] {
                    EXPECT_EQ(RUVE_PARAMETER_READER("RWR", nullptr, 12).default_word("ALG"), "RECURSIVE");
                }).empty());
    EXPECT_EQ(internal_errors_of([] { RUVE_PARAMETER_READER("RWR", nullptr).default_word("ALG"); }).size(), 1u);
}

// NI, HCI and SRT that each algorithm's pass gets when the string gives
// none: the values the algorithms have always used, written out here by
// hand (per pass 0, 1, 2, 3; SRT on the family) so that a change of the
// table's rules shows.
TEST(RuveParameterKeys, PassDefaultsOfEveryAlgorithm) {
    struct CASE {
        const char* algorithm;
        int family;
        int ni[4];
        int hci[4];
        double srt[4];  // -1: stays unset
    };
    const CASE cases[] = {
        {"RTM", 6, {16, 48, 16, 16}, {8, 8, 2, 2}, {0.125, 0.125, 0.125, 0.125}},
        {"RTM", 45, {16, 48, 16, 16}, {8, 8, 2, 2}, {0.125, 0.125, 0.125, 0.125}},
        {"RTM", 51, {16, 48, 16, 16}, {8, 8, 2, 2}, {0.21, 0.21, 0.21, 0.21}},
        {"RTM", 27, {16, 48, 16, 16}, {8, 8, 2, 2}, {0.125, 0.125, 0.05, 0.05}},
        {"RTM", 12, {16, 48, 16, 16}, {8, 8, 2, 2}, {0.125, 0.125, 0.05, 0.05}},
        {"RTM", 39, {16, 48, 16, 16}, {8, 8, 2, 2}, {0.125, 0.125, 0.05, 0.05}},
        {"RTM (new)", 6, {16, 48, 16, 16}, {8, 8, 2, 2}, {0.125, 0.125, 0.125, 0.125}},
        {"REMUX", 6, {1, 1, 1, 1}, {1, 1, 1, 1}, {0.125, 0.125, 0.125, 0.125}},
        {"RWR", 12, {8, 8, 8, 8}, {8, 8, 8, 8}, {0.19, 0.19, 0.19, 0.19}},
        {"REP", 27, {2, 2, 2, 2}, {2, 2, 2, 2}, {0.125, 0.125, 0.125, 0.125}},
        {"TEST", 12, {10, 10, 10, 10}, {10, 10, 10, 10}, {0.125, 0.125, 0.125, 0.125}},
        {"REG_UNPACK", 6, {1, 1, 1, 1}, {1, 1, 1, 1}, {0.25, 0.25, 0.25, 0.25}},
        {"BDD_SYN", 6, {4, 4, 4, 4}, {4, 4, 4, 4}, {-1, -1, -1, -1}},
        {"RAM_MAP", 6, {10, 10, 10, 10}, {10, 10, 10, 10}, {0.125, 0.125, 0.125, 0.125}},
        {"PIPE_ASYNC", 27, {1, 1, 1, 1}, {1, 1, 1, 1}, {0.125, 0.125, 0.125, 0.125}},
        {"RESPLIT", 6, {10, 10, 10, 10}, {10, 10, 10, 10}, {0.125, 0.125, 0.125, 0.125}},
        {"LIR", 27, {10, 10, 10, 10}, {10, 10, 10, 10}, {0.125, 0.125, 0.125, 0.125}},
        {"INV_PUSH", 27, {2, 2, 2, 2}, {2, 2, 2, 2}, {0.125, 0.125, 0.125, 0.125}},
        {"RESYN", 12, {3, 3, 3, 3}, {3, 3, 3, 3}, {0.125, 0.125, 0.125, 0.125}},
        {"SAVE_RESTORE", 6, {1, 1, 1, 1}, {1, 1, 1, 1}, {-1, -1, -1, -1}},
        {"UTIL", 6, {1, 1, 1, 1}, {1, 1, 1, 1}, {0.125, 0.125, 0.125, 0.125}},
        {"MANUAL", 6, {99999, 99999, 99999, 99999}, {99999, 99999, 99999, 99999}, {-1, -1, -1, -1}},
        {"PIPELINE", 6, {1, 1, 1, 1}, {1, 1, 1, 1}, {0.125, 0.125, 0.125, 0.125}},
    };
    std::set<std::string> covered;
    for (const CASE& c : cases) {
        covered.insert(c.algorithm);
        EXPECT_TRUE(internal_errors_of([&c] {
                        // The driver's variables: NI and HCI as given (-1) on a
                        // copy each pass, SRT kept from pass to pass.
                        double srt = -1.0;
                        for (int pass = 0; pass < 4; ++pass) {
                            int ni = -1, hci = -1;
                            ruve_fill_pass_key_defaults(c.algorithm, nullptr, c.family, pass, ni, hci, srt);
                            EXPECT_EQ(ni, c.ni[pass]) << c.algorithm << " on " << c.family << " pass " << pass;
                            EXPECT_EQ(hci, c.hci[pass]) << c.algorithm << " on " << c.family << " pass " << pass;
                            EXPECT_DOUBLE_EQ(srt, c.srt[pass]) << c.algorithm << " on " << c.family << " pass " << pass;
                        }
                    }).empty())
            << c.algorithm;
    }
    for (const RUVE_COMMON_KEY_DEFAULTS& d : ruve_common_key_defaults()) EXPECT_TRUE(covered.count(d.algorithm)) << d.algorithm;

    // Given values win, but the late threshold of the 4-input-LUT and
    // family-27 retimings holds from pass 2 on whatever SRT says; HCI "= NI"
    // follows a given NI; BDD_SYN's NI is its key I (a count past its bound:
    // the bound); RAM_MAP's aggressive switch makes its threshold 0.
    EXPECT_TRUE(internal_errors_of([] {
                    int ni = 5, hci = -1;
                    double srt = 0.3;
                    ruve_fill_pass_key_defaults("REP", nullptr, 27, 0, ni, hci, srt);
                    EXPECT_EQ(std::vector<double>({double(ni), double(hci), srt}), std::vector<double>({5, 5, 0.3}));
                    ni = 7, hci = 3, srt = 0.3;
                    ruve_fill_pass_key_defaults("RTM", nullptr, 27, 2, ni, hci, srt);
                    EXPECT_EQ(std::vector<double>({double(ni), double(hci), srt}), std::vector<double>({7, 3, 0.05}));
                    ni = -1, hci = -1, srt = 0.3;
                    ruve_fill_pass_key_defaults("RTM", nullptr, 51, 2, ni, hci, srt);
                    EXPECT_EQ(std::vector<double>({double(ni), double(hci), srt}), std::vector<double>({16, 2, 0.3}));
                    for (const std::pair<const char*, int>& given : {std::make_pair("I=7", 7), std::make_pair("I=20000", 10000)}) {
                        RUVE_ALGORITHM_PARAMETERS parameters;
                        parameters.read_parameters_from_string(given.first);
                        ni = -1, hci = -1, srt = -1.0;
                        ruve_fill_pass_key_defaults("BDD_SYN", &parameters, 6, 0, ni, hci, srt);
                        EXPECT_EQ(ni, given.second) << given.first;
                        EXPECT_EQ(hci, given.second) << given.first;
                    }
                }).empty());
    cfg_set_value("fsyn_ram_map_use_aggressive_srt", "on");
    int ni = -1, hci = -1;
    double srt = -1.0;
    ruve_fill_pass_key_defaults("RAM_MAP", nullptr, 6, 0, ni, hci, srt);
    cfg_set_value("fsyn_ram_map_use_aggressive_srt", "off");
    EXPECT_EQ(srt, 0.0);
    // No row: an internal error.
    EXPECT_EQ(internal_errors_of([] {
                  int n = -1, h = -1;
                  double r = -1.0;
                  ruve_fill_pass_key_defaults("NO_SUCH", nullptr, 6, 0, n, h, r);
              }).size(),
              1u);
}

// Every row: an algorithm that exists, once; a number for a default where
// the kind is a number and the default is plain; that default within the
// row's range; a word key's default one of its words or "none"; the common
// keys not listed again by an algorithm.
TEST(RuveParameterKeys, TableRows) {
    std::set<std::string> names(RUVE_EXPERT::s_FSYN_ALGORITHM_SHORT_NAMES,
                                RUVE_EXPERT::s_FSYN_ALGORITHM_SHORT_NAMES + NUM_FSYN_ALGORITHMS);
    std::set<std::string> rows;
    for (const RUVE_PARAMETER_KEY& k : ruve_parameter_keys()) {
        EXPECT_TRUE(!std::strcmp(k.algorithm, "*") || names.count(k.algorithm)) << k.algorithm;
        EXPECT_TRUE(rows.insert(std::string(k.algorithm) + " " + k.key).second) << k.algorithm << " " << k.key;
        if (std::strcmp(k.algorithm, "*")) {
            EXPECT_FALSE(rows.count(std::string("* ") + k.key)) << k.key;
        }
        for (const char* text : {k.algorithm, k.key, k.default_value, k.values, k.what}) EXPECT_FALSE(std::strchr(text, '|'));
        char* end = nullptr;
        std::strtod(k.default_value, &end);
        if (k.kind != RUVE_PARAMETER_TEXT && *end == '\0') {
            EXPECT_EQ(ruve_check_parameter_value(k, k.default_value), "") << k.algorithm << " " << k.key;
        }
        // A default that begins with a number is one, with its families'
        // own in a list the reader reads, each a value the key takes.
        if (k.kind != RUVE_PARAMETER_TEXT && end != k.default_value) {
            for (int family : ruve_supported_families()) {
                double value = 0.0;
                ASSERT_TRUE(ruve_parameter_default(k, family, &value)) << k.algorithm << " " << k.key << ": " << k.default_value;
                std::ostringstream text;
                text << value;
                EXPECT_EQ(ruve_check_parameter_value(k, text.str()), "") << k.algorithm << " " << k.key << " on " << family;
            }
        }
        // A word key's default is its word for every family, or "none" (the
        // key has no value then), never a word the key refuses.
        if (k.kind == RUVE_PARAMETER_WORD && std::strcmp(k.default_value, "none")) {
            for (int family : ruve_supported_families()) {
                const std::string word = ruve_parameter_default_word(k, family);
                EXPECT_NE(word, "") << k.algorithm << " " << k.key << ": " << k.default_value;
                EXPECT_EQ(ruve_check_parameter_value(k, word), "") << k.algorithm << " " << k.key << " on " << family;
            }
        }
    }
    std::set<std::string> algorithms;
    for (const RUVE_COMMON_KEY_DEFAULTS& d : ruve_common_key_defaults()) EXPECT_TRUE(algorithms.insert(d.algorithm).second);
}

// ---- The user reference's tables ----

// What differs between two row sets keyed alike: the keys only in one, and
// the rows whose texts differ.
std::vector<std::string> differences(const std::map<std::string, std::string>& engine,
                                     const std::map<std::string, std::string>& page) {
    std::vector<std::string> out;
    for (const auto& row : engine) {
        auto it = page.find(row.first);
        if (it == page.end())
            out.push_back("missing on the page: " + row.first + " | " + row.second);
        else if (it->second != row.second)
            out.push_back("changed: " + row.first + ": the engine's [" + row.second + "], the page's [" + it->second + "]");
    }
    for (const auto& row : page)
        if (!engine.count(row.first)) out.push_back("not in the engine's table: " + row.first + " | " + row.second);
    return out;
}

// The key tables of docs/reference.md: the common keys' ("| key ") and the
// algorithms' ("| algorithm    | key"), row for row the engine's table
// (key, default, values, what it sets).
TEST(RuveParameterKeys, ReferencePageKeyTables) {
    const std::string page = physopt_test::reference_page();
    ASSERT_FALSE(page.empty()) << "no docs/reference.md";
    std::map<std::string, std::string> engine, shown;
    for (const RUVE_PARAMETER_KEY& k : ruve_parameter_keys())
        engine[std::string(k.algorithm) + " " + k.key] =
            std::string(k.default_value) + " | " + k.values + " | " + k.what;
    for (const auto& cells : physopt_test::markdown_table(page, "| key ")) {
        ASSERT_EQ(cells.size(), 4u) << "a row of the common keys' table has not 4 cells";
        shown["* " + cells[0]] = cells[1] + " | " + cells[2] + " | " + cells[3];
    }
    for (const auto& cells : physopt_test::markdown_table(page, "| algorithm    | key")) {
        ASSERT_EQ(cells.size(), 5u) << "a row of the algorithms' key table has not 5 cells";
        const std::string row = cells[0] + " " + cells[1];
        EXPECT_FALSE(shown.count(row)) << row << " twice on the page";
        shown[row] = cells[2] + " | " + cells[3] + " | " + cells[4];
    }
    const std::vector<std::string> diff = differences(engine, shown);
    for (const std::string& d : diff) ADD_FAILURE() << "docs/reference.md key tables: " << d;
}

// The table of each algorithm's defaults of the common keys ("-": -1),
// with the rules of NI, HCI and SRT as the table writes them.
TEST(RuveParameterKeys, ReferencePageCommonKeyDefaults) {
    const std::string page = physopt_test::reference_page();
    ASSERT_FALSE(page.empty()) << "no docs/reference.md";
    auto number = [](const std::string& cell) { return cell == "-" ? -1.0 : std::strtod(cell.c_str(), nullptr); };
    auto shown_text = [](double np, double icp, double fom, double restore) {
        std::ostringstream out;
        out << np << " " << icp << " " << fom << " " << restore;
        return out.str();
    };
    std::map<std::string, std::string> engine, shown;
    for (const RUVE_COMMON_KEY_DEFAULTS& d : ruve_common_key_defaults())
        engine[d.algorithm] = shown_text(d.np, d.icp_at_end, d.fom, d.restore_netlist) + " | " + d.ni + " | " + d.hci +
                              " | " + d.srt + " | " + d.late_srt;
    for (const auto& cells : physopt_test::markdown_table(page, "| algorithm    | NP ")) {
        ASSERT_EQ(cells.size(), 9u) << "a row of the defaults table has not 9 cells";
        shown[cells[0]] = shown_text(number(cells[1]), number(cells[2]), number(cells[3]), number(cells[4])) + " | " +
                          cells[5] + " | " + cells[6] + " | " + cells[7] + " | " + cells[8];
    }
    const std::vector<std::string> diff = differences(engine, shown);
    for (const std::string& d : diff) ADD_FAILURE() << "docs/reference.md defaults of the common keys: " << d;
}

// The engine and the host read parameter values through the key table
// only: no source of db/ruve/ or host/ but the table's own asks the
// parameter map for a value (a host rule that compared the text "1" would
// pass "01", which the engine reads as 1); and every key of the table is
// named (as a literal) by some engine source besides the table, so that a
// row nobody reads does not stay behind.
TEST(RuveParameterKeys, EngineReadsThroughTheTable) {
    std::set<std::string> unread;
    for (const RUVE_PARAMETER_KEY& k : ruve_parameter_keys()) unread.insert(std::string("\"") + k.key + "\"");
    int read = 0;
    for (const char* folder : {"db/ruve", "host"}) {
        const bool engine = !std::strcmp(folder, "db/ruve");
        const std::map<std::string, std::string> sources =
            physopt_test::source_files(std::string(PHYSOPT_SOURCE_DIR) + "/" + folder);
        for (const auto& [name, text] : sources) {
            if (name == "ruve_parameter_keys.cpp") continue;
            if (engine)
                for (auto it = unread.begin(); it != unread.end();)
                    it = text.find(*it) != std::string::npos ? unread.erase(it) : ++it;
            // The parameter map's own files.
            if (name == "ruve_algorithm_base.cpp" || name == "ruve_algorithm_base.h") continue;
            EXPECT_EQ(text.find("get_parameter_value("), std::string::npos)
                << folder << "/" << name << " reads a parameter without the key table (RUVE_PARAMETER_READER)";
        }
        EXPECT_GT(sources.size(), engine ? 50u : 10u) << folder;
        read += static_cast<int>(sources.size());
    }
    EXPECT_GT(read, 60);
    for (const std::string& key : unread) ADD_FAILURE() << "the key table declares " << key << ", which no engine source reads";
}

}  // namespace
