/*
 * Checks the switch registry: how text given for a switch becomes a value, and what a reader
 * returns when there is none or it does not fit. A local CFG_SWITCH_TABLE registers the rows for
 * its own lifetime, and the readers look a name up there before turning its text, or the row's
 * default, into a bool, number or string. Overrides, loaded settings and environment variables
 * live outside the table, so tests hide, scope or clear them to keep one test from changing the
 * next. Rejected values show up as stderr lines, and misuse of the registry shows up as internal
 * errors held by a MSG_CAPTURE.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "suite/cfg/cfg.h"
#include "suite/msg/msg.h"

namespace {

// The switches these tests read, declared as an owner declares its own.
const CFG_SWITCH k_cfg_test_switches[] = {
    {"fsyn_test_off", CFG_KIND::ON_OFF, "off", "an on/off switch, off by default"},
    {"fsyn_test_on", CFG_KIND::ON_OFF, "on", "an on/off switch, on by default"},
    {"fsyn_test_int", CFG_KIND::INTEGER, "99", "an integer"},
    {"fsyn_test_count", CFG_KIND::INTEGER, "250", "an integer from 0 to 1000", 0, 1000},
    {"fsyn_test_real", CFG_KIND::REAL, "0.05", "a real"},
    {"fsyn_test_ratio", CFG_KIND::REAL, "unset", "a ratio 0 to 1, read only when given", 0.0, 1.0},
    {"fsyn_test_items", CFG_KIND::ITEMS, "unset", "a tune string"},
    {"fsyn_file_a", CFG_KIND::ON_OFF, "off", "read from a settings file"},
    {"fsyn_file_b", CFG_KIND::INTEGER, "0", "read from a settings file"},
    {"fsyn_file_c", CFG_KIND::ON_OFF, "off", "read from a settings file"},
};

TEST(Cfg, DefaultsComeFromTheSwitchTable) {
    CFG_SWITCH_TABLE table(k_cfg_test_switches);
    // The registry hands out the address of the caller's row, not a copy, so the array has to
    // outlive the table. The later checks depend on this lookup, hence ASSERT.
    for (const CFG_SWITCH& s : k_cfg_test_switches) ASSERT_EQ(cfg_find_switch(s.name), &s);
    // A null text makes the switch read as not given until the scope ends, so the checks below see
    // defaults even if the environment sets one of these switches.
    CFG_SCOPED_OVERRIDE hide_off("fsyn_test_off", nullptr), hide_on("fsyn_test_on", nullptr);
    CFG_SCOPED_OVERRIDE hide_int("fsyn_test_int", nullptr), hide_real("fsyn_test_real", nullptr);
    CFG_SCOPED_OVERRIDE hide_ratio("fsyn_test_ratio", nullptr), hide_items("fsyn_test_items", nullptr);
    EXPECT_FALSE(cfg_is_on("fsyn_test_off"));
    EXPECT_TRUE(cfg_is_on("fsyn_test_on"));
    EXPECT_EQ(cfg_get_int_value("fsyn_test_int"), 99);
    EXPECT_DOUBLE_EQ(cfg_get_real_value("fsyn_test_real"), 0.05);
    // NaN compares unequal to everything, itself included, so an absent real has to be tested with
    // isnan.
    EXPECT_TRUE(std::isnan(cfg_get_real_value("fsyn_test_ratio")));  // "unset"
    EXPECT_EQ(cfg_get_value("fsyn_test_items"), "");
    EXPECT_FALSE(cfg_is_set("fsyn_test_items"));
}

TEST(Cfg, ScopedOverrideNestsAndRestores) {
    CFG_SWITCH_TABLE table(k_cfg_test_switches);
    {
        // The inner override's end brings back the outer text instead of removing the value. That
        // relies on overrides ending in reverse order of creation, which nested scopes guarantee.
        CFG_SCOPED_OVERRIDE a("fsyn_test_off", "on");
        EXPECT_TRUE(cfg_is_on("fsyn_test_off"));
        {
            CFG_SCOPED_OVERRIDE b("fsyn_test_off", "off");
            EXPECT_FALSE(cfg_is_on("fsyn_test_off"));
        }
        EXPECT_TRUE(cfg_is_on("fsyn_test_off"));
    }
    // Being set is separate from having a value: the row still has its default "off", but nobody
    // has given one.
    EXPECT_FALSE(cfg_is_set("fsyn_test_off"));
}

// A value set in the environment (or anywhere else) that does not fit its
// switch keeps the default, with one warning line however often it is read.
TEST(Cfg, ValuesThatDoNotFitKeepTheDefault) {
    CFG_SWITCH_TABLE table(k_cfg_test_switches);
    cfg_clear_all();
    // Expected results are doubles for all kinds: on/off reads as 1 or 0, and every int fits a
    // double exactly. Accepted numbers may have blanks around them and a leading plus, so " +3 "
    // gives 3.
    const struct {
        const char* name;
        const char* text;
        double expected;
        bool warns;
    } cases[] = {
        {"fsyn_test_int", "42", 42, false},
        {"fsyn_test_int", " +3 ", 3, false},
        {"fsyn_test_int", "-2147483648", INT_MIN, false},
        {"fsyn_test_int", "2147483647", INT_MAX, false},
        {"fsyn_test_int", "-2147483649", 99, true},  // strtol once read this as INT_MAX...
        {"fsyn_test_int", "4294967546", 99, true},   // ...and this as 250 (wrapped)
        {"fsyn_test_int", "99999999999999999999999", 99, true},
        {"fsyn_test_int", "  -7x", 99, true},
        {"fsyn_test_int", "3.0", 99, true},
        {"fsyn_test_int", "1e3", 99, true},
        {"fsyn_test_int", "abc", 99, true},
        {"fsyn_test_int", "", 99, true},
        {"fsyn_test_count", "1000", 1000, false},
        {"fsyn_test_count", "-1", 250, true},
        {"fsyn_test_count", "1001", 250, true},
        {"fsyn_test_off", "TRUE", 1, false},
        {"fsyn_test_off", " yes ", 1, false},
        {"fsyn_test_off", "enable", 0, true},
        {"fsyn_test_on", "enable", 1, true},
        {"fsyn_test_on", "0", 0, false},
        {"fsyn_test_on", "2", 1, true},
        {"fsyn_test_real", "0.5", 0.5, false},
        {"fsyn_test_real", ".5", 0.5, false},
        {"fsyn_test_real", "-1e-2", -0.01, false},
        {"fsyn_test_real", "0.8abc", 0.05, true},
        {"fsyn_test_real", "0x10", 0.05, true},
        {"fsyn_test_real", "inf", 0.05, true},
        {"fsyn_test_real", "nan", 0.05, true},
        {"fsyn_test_real", "1e999", 0.05, true},
        {"fsyn_test_real", "1.2.3", 0.05, true},
        {"fsyn_test_ratio", "0.25", 0.25, false},
        {"fsyn_test_ratio", "1.5", NAN, true},
    };
    for (const auto& c : cases) {
        // Eight rejected texts for fsyn_test_int follow one another and each must warn, so the
        // one-warning limit applies to a given value, not to the switch for the whole run.
        CFG_SCOPED_OVERRIDE value(c.name, c.text);
        const CFG_SWITCH& row = *cfg_find_switch(c.name);
        testing::internal::CaptureStderr();
        // Two reads, so that the capture shows the second one adds no further warning.
        double got[2];
        for (double& g : got) {
            // The reader must match the row's kind. The cases hold no ITEMS switch; one would fall
            // through to the real reader, so adding it needs its own branch.
            if (row.kind == CFG_KIND::ON_OFF)
                g = cfg_is_on(c.name);
            else if (row.kind == CFG_KIND::INTEGER)
                g = cfg_get_int_value(c.name);
            else
                g = cfg_get_real_value(c.name);
        }
        // GoogleTest allows one stderr capture at a time, so this one has to end before the next
        // case starts another.
        const std::string warned = testing::internal::GetCapturedStderr();
        for (double g : got) {
            if (std::isnan(c.expected))
                EXPECT_TRUE(std::isnan(g)) << c.name << " '" << c.text << "': " << g;
            else
                EXPECT_DOUBLE_EQ(g, c.expected) << c.name << " '" << c.text << "'";
        }
        // The warning is built around the text of cfg_check_value. For fsyn_test_count and "-1" it
        // reads "warning: switch fsyn_test_count: '-1' is not an integer from 0 to 1000; it keeps
        // its default 250".
        const std::string line = std::string("warning: switch ") + c.name + ": " + cfg_check_value(row, c.text) +
                                 "; it keeps its default " + row.default_value + "\n";
        EXPECT_EQ(warned, c.warns ? line : "") << c.name << " '" << c.text << "'";
    }
    // The same from the environment.
    ASSERT_EQ(setenv("PHYSOPT_CFG_fsyn_test_count", "4294967546", 1), 0);
    testing::internal::CaptureStderr();
    // 4294967546 is 2^32 + 250, so a wrapped read would also give 250, the default. The warning
    // checked below is what tells the two apart.
    EXPECT_EQ(cfg_get_int_value("fsyn_test_count"), 250);
    EXPECT_EQ(cfg_get_int_value("fsyn_test_count"), 250);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "warning: switch fsyn_test_count: '4294967546' is not an integer from 0 to 1000; it keeps its default "
              "250\n");
    // The variable belongs to the whole process and would reach later tests.
    unsetenv("PHYSOPT_CFG_fsyn_test_count");
    cfg_clear_all();
}

// What the host names when it refuses a --cfg value.
TEST(Cfg, CheckValueSaysWhatTheSwitchTakes) {
    CFG_SWITCH_TABLE table(k_cfg_test_switches);
    // An empty problem means the text is accepted. Bounds appear in the message when the row has
    // them; an integer row without them names the full int range. Tune strings are not checked for
    // form.
    const struct {
        const char* name;
        const char* text;
        const char* problem;
    } cases[] = {
        {"fsyn_test_off", "enable", "'enable' is not one of on, off, true, false, yes, no, 1, 0"},
        {"fsyn_test_off", "Off", ""},
        {"fsyn_test_int", "4294967546", "'4294967546' is not an integer from -2147483648 to 2147483647"},
        {"fsyn_test_count", "-1", "'-1' is not an integer from 0 to 1000"},
        {"fsyn_test_real", "fast", "'fast' is not a decimal number"},
        {"fsyn_test_ratio", "2", "'2' is not a decimal number from 0 to 1"},
        {"fsyn_test_ratio", "1", ""},
        {"fsyn_test_items", "RTM(NI=2),whatever", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(cfg_check_value(*cfg_find_switch(c.name), c.text), c.problem) << c.text;
}

// Two accepted values are one value when the readers read them alike.
TEST(Cfg, SameValueIsWhatTheReadersRead) {
    CFG_SWITCH_TABLE table(k_cfg_test_switches);
    // Switches and numbers are compared after conversion, so "05" equals "5" and "1e-1" equals
    // "0.1". Tune strings are compared as text, so one blank makes "RTM( )" differ.
    const struct {
        const char* name;
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"fsyn_test_off", "on", "YES", true},   {"fsyn_test_off", " off", "0", true},
        {"fsyn_test_off", "on", "off", false},  {"fsyn_test_int", "5", "05", true},
        {"fsyn_test_int", "+7 ", "7", true},    {"fsyn_test_int", "5", "6", false},
        {"fsyn_test_real", "0.5", ".5", true},  {"fsyn_test_real", "1e-1", "0.1", true},
        {"fsyn_test_real", "0.5", "0.25", false}, {"fsyn_test_items", "RTM()", "RTM( )", false},
        {"fsyn_test_items", "RTM()", "RTM()", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cfg_same_value(*cfg_find_switch(c.name), c.a, c.b), c.same) << c.name << " " << c.a << " " << c.b;
}

// A read of a name no table declares is an internal error (so that a new
// read without its row cannot pass a test that runs it); a table leaves the
// registry with its object, and a name declared twice is an internal error.
TEST(Cfg, UndeclaredSwitchesAreInternalErrors) {
    MSG_CAPTURE capture;
    const std::string undeclared = "switch 'fsyn_test_off' is declared in a switch table";
    // No table is registered yet. Each of the four readers reports one error and falls back to
    // false, 0 or an empty string.
    EXPECT_FALSE(cfg_is_on("fsyn_test_off"));
    EXPECT_EQ(cfg_get_int_value("fsyn_test_off"), 0);
    EXPECT_EQ(cfg_get_value("fsyn_test_off"), "");
    EXPECT_FALSE(cfg_is_set("fsyn_test_off"));
    EXPECT_EQ(capture.internal_error_count(undeclared), 4);
    {
        CFG_SWITCH_TABLE table(k_cfg_test_switches);
        EXPECT_FALSE(cfg_is_on("fsyn_test_off"));
        EXPECT_EQ(capture.internal_error_count(undeclared), 4);
        // The count of 1 declares just the first row again, so exactly one duplicate is reported.
        CFG_SWITCH_TABLE again(k_cfg_test_switches, 1);
        EXPECT_EQ(capture.internal_error_count("switch 'fsyn_test_off' is declared once"), 1);
    }
    EXPECT_EQ(cfg_find_switch("fsyn_test_off"), nullptr);
    // The suite's own switches are always declared.
    EXPECT_NE(cfg_find_switch("ntcl_debug"), nullptr);
}

TEST(Cfg, SettingsFileLoadsOrIsRejectedWhole) {
    CFG_SWITCH_TABLE table(k_cfg_test_switches);
    std::string path = testing::TempDir() + "cfg_test.ini";
    {
        // The inner scope closes the stream, so the text is on disk before it is loaded. The file
        // shows both accepted forms, with and without the equals sign.
        std::ofstream out(path);
        out << "# comment\nfsyn_file_a = on\nfsyn_file_b 12\n";
    }
    ASSERT_TRUE(cfg_load_file(path));
    EXPECT_TRUE(cfg_is_on("fsyn_file_a"));
    EXPECT_EQ(cfg_get_int_value("fsyn_file_b"), 12);
    {
        std::ofstream out(path);
        // The first line is valid and the second is not, so a loader that stored settings as it
        // read them would leave fsyn_file_c set.
        out << "fsyn_file_c = 1\nbad name! = 2\n";
    }
    std::string error;
    EXPECT_FALSE(cfg_load_file(path, &error));
    // The error carries the number of the offending line between colons.
    EXPECT_NE(error.find(":2:"), std::string::npos) << error;
    EXPECT_TRUE(cfg_is_on("fsyn_file_a"));  // the old settings stay
    EXPECT_FALSE(cfg_is_set("fsyn_file_c"));
    // Loaded settings are not tied to a scope and have to be dropped by hand.
    cfg_clear_all();
    std::remove(path.c_str());
}

}  // namespace
