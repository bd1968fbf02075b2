#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "suite/cfg/cfg.h"

TEST(Cfg, DefaultsComeFromThePointOfUse) {
    CFG_SCOPED_OVERRIDE hide("fsyn_test_unset_switch", nullptr);
    EXPECT_FALSE(cfg_is_on("fsyn_test_unset_switch"));
    EXPECT_TRUE(cfg_is_on("fsyn_test_unset_switch", true));
    EXPECT_EQ(cfg_get_int_value("fsyn_test_unset_switch", 250), 250);
    EXPECT_EQ(cfg_get_value("fsyn_test_unset_switch"), "");
}

TEST(Cfg, ScopedOverrideNestsAndRestores) {
    {
        CFG_SCOPED_OVERRIDE a("fsyn_test_nest", "on");
        EXPECT_TRUE(cfg_is_on("fsyn_test_nest"));
        {
            CFG_SCOPED_OVERRIDE b("fsyn_test_nest", "off");
            EXPECT_FALSE(cfg_is_on("fsyn_test_nest", true));
        }
        EXPECT_TRUE(cfg_is_on("fsyn_test_nest"));
    }
    EXPECT_FALSE(cfg_is_set("fsyn_test_nest"));
}

TEST(Cfg, IntValuesFollowBase10Rules) {
    struct CASE {
        const char* text;
        int expected;
    } cases[] = {{"42", 42}, {"  -7x", -7}, {"+3", 3}, {"abc", 99}, {"", 99}};
    for (const CASE& c : cases) {
        CFG_SCOPED_OVERRIDE o("fsyn_test_int", c.text);
        EXPECT_EQ(cfg_get_int_value("fsyn_test_int", 99), c.expected) << c.text;
    }
}

TEST(Cfg, SettingsFileLoadsOrIsRejectedWhole) {
    std::string path = testing::TempDir() + "cfg_test.ini";
    {
        std::ofstream out(path);
        out << "# comment\nfsyn_file_a = on\nfsyn_file_b 12\n";
    }
    ASSERT_TRUE(cfg_load_file(path));
    EXPECT_TRUE(cfg_is_on("fsyn_file_a"));
    EXPECT_EQ(cfg_get_int_value("fsyn_file_b", 0), 12);
    {
        std::ofstream out(path);
        out << "fsyn_file_c = 1\nbad name! = 2\n";
    }
    std::string error;
    EXPECT_FALSE(cfg_load_file(path, &error));
    EXPECT_NE(error.find(":2:"), std::string::npos) << error;
    EXPECT_TRUE(cfg_is_on("fsyn_file_a"));  // the old settings stay
    EXPECT_FALSE(cfg_is_set("fsyn_file_c"));
    cfg_clear_all();
    std::remove(path.c_str());
}
