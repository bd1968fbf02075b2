// physopt_run's option table: every id of the parser has one row, the rows'
// ranges and defaults are what the parse takes and the help prints, and the
// cap on the 705 pipeline registers is the largest device's logic elements.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "host/ruve_host_options.h"
#include "suite/dev/dev.h"

namespace {

TEST(RuveHostOptions, EveryIdHasOneRowAndEveryNameOneId) {
    std::set<std::string> names;
    for (int id = 0; id < RUVE_HOST_OPT_COUNT; ++id) {
        int rows = 0;
        for (const RUVE_HOST_OPTION& o : ruve_host_options()) rows += o.id == id ? 1 : 0;
        EXPECT_EQ(rows, 1) << "option id " << id;
    }
    EXPECT_EQ(ruve_host_options().size(), static_cast<size_t>(RUVE_HOST_OPT_COUNT));
    for (const RUVE_HOST_OPTION& o : ruve_host_options()) {
        EXPECT_TRUE(names.insert(o.name).second) << o.name << " has two rows";
        const RUVE_HOST_OPTION* found = ruve_host_find_option(o.name.c_str());
        ASSERT_NE(found, nullptr) << o.name;
        EXPECT_EQ(found->id, o.id) << o.name;
        EXPECT_EQ(&ruve_host_option(o.id), &o) << o.name;
    }
    for (const char* name : {"--help", "-h", "--grid=4", "--gri", "grid", ""})
        EXPECT_EQ(ruve_host_find_option(name), nullptr) << name;
}

// The values a ranged row takes: its bounds, not one past them, decimal
// digits only.
TEST(RuveHostOptions, RangedRowsTakeTheirRangeOnly) {
    struct CASE {
        RUVE_HOST_OPTION_ID id;
        const char* value;
        bool taken;
    };
    const CASE cases[] = {
        {RUVE_HOST_OPT_GRID, "4", true},         {RUVE_HOST_OPT_GRID, "4096", true},
        {RUVE_HOST_OPT_GRID, "3", false},        {RUVE_HOST_OPT_GRID, "4097", false},
        {RUVE_HOST_OPT_GRID, "", false},         {RUVE_HOST_OPT_GRID, "12x", false},
        {RUVE_HOST_OPT_GRID, "+", false},        {RUVE_HOST_OPT_SEED, "0", true},
        {RUVE_HOST_OPT_SEED, "100000", true},    {RUVE_HOST_OPT_SEED, "100001", false},
        {RUVE_HOST_OPT_SEED, "-1", false},       {RUVE_HOST_OPT_SEED, "99999999999999999999", false},
        {RUVE_HOST_OPT_EDITS, "0", true},        {RUVE_HOST_OPT_REGISTER_EDITS, "100001", false},
        {RUVE_HOST_OPT_ITE_CHECK, "0", false},   {RUVE_HOST_OPT_ITE_CHECK, "1", true},
        {RUVE_HOST_OPT_ITE_CHECK, "100000", true},
    };
    for (const CASE& c : cases) {
        long value = -7;
        EXPECT_EQ(ruve_host_option(c.id).parse_value(c.value, &value), c.taken)
            << ruve_host_option(c.id).name << " '" << c.value << "'";
        if (!c.taken) {
            EXPECT_EQ(value, -7) << "a refused value leaves the target as it was";
        }
    }
    EXPECT_EQ(ruve_host_option(RUVE_HOST_OPT_GRID).range_text(),
              std::to_string(DEV_MIN_GRID_SIZE) + " to " + std::to_string(DEV_MAX_GRID_SIZE));
    EXPECT_EQ(ruve_host_option(RUVE_HOST_OPT_BLIF).range_text(), "");
}

// The help prints each row's range (and default) where its text asks, and
// no row without a range asks for one.
TEST(RuveHostOptions, HelpPrintsTheRowsRangesAndDefaults) {
    const std::string usage = ruve_host_usage();
    for (const RUVE_HOST_OPTION& o : ruve_host_options()) {
        const std::string help = o.help_text();
        EXPECT_EQ(help.find('%'), std::string::npos) << o.name << ": " << help;
        EXPECT_EQ(o.what.find("%r") != std::string::npos, o.has_range()) << o.name;
        EXPECT_EQ(o.what.find("%d") != std::string::npos, o.has_default) << o.name;
        if (o.has_range()) {
            EXPECT_NE(help.find(o.range_text()), std::string::npos) << o.name;
        }
        EXPECT_NE(usage.find(help.substr(0, help.find('\n'))), std::string::npos) << o.name;
    }
    EXPECT_NE(usage.find("  --seed N        seed of the stand-in host (0 to 100000, default 1)\n"), std::string::npos);
    EXPECT_NE(usage.find("  --grid N        place on an N x N grid (4 to 4096) instead"), std::string::npos);
}

// The cap is the logic elements of the largest part, each device built as
// the placer builds it; the help names that count and that part.
TEST(RuveHostOptions, PipelineRegisterCapIsTheLargestDevicesLogicElements) {
    long long most = 0;
    std::string part_name;
    for (DEV_PART_ENUM part : DEV_PART_MANAGER::get_all_parts()) {
        std::unique_ptr<DEV_DEVICE> device = DEV_DEVICE::create(part);
        ASSERT_TRUE(device) << DEV_PART_MANAGER::get_part_name(part);
        int nx = 0, ny = 0;
        ASSERT_TRUE(DEV_PART_MANAGER::get_part_grid(part, &nx, &ny));
        const long long les = static_cast<long long>(nx) * ny * device->get_les_per_lab();
        if (les > most) {
            most = les;
            part_name = DEV_PART_MANAGER::get_part_name(part);
        }
    }
    EXPECT_EQ(ruve_host_max_pipeline_registers(), most);
    EXPECT_EQ(ruve_host_largest_part_name(), part_name);
    EXPECT_NE(ruve_host_option(RUVE_HOST_OPT_ASSIGN).help_text().find(
                  "at most " + std::to_string(most) + " (the registers of the largest device, " + part_name + ")"),
              std::string::npos);
}

}  // namespace
