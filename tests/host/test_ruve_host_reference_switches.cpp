// docs/reference.md's table of switches against the registered switch
// tables (suite/cfg and the engine's): the same rows, each with the same
// kind, default and text, so that neither the page nor the code goes stale.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/ruve_host_settings.h"
#include "suite/cfg/cfg.h"
#include "tests/test_markdown_table.h"

namespace {

// A switch row as the page shows it: kind | default | text.
std::string shown_switch(const CFG_SWITCH& s) {
    return std::string(cfg_kind_name(s.kind)) + " | " + s.default_value + " | " + s.what;
}

// "" when the page's rows are the registry's, else one line for each
// missing, extra or changed row.
std::string compare_switch_rows(const std::vector<std::vector<std::string>>& page,
                                const std::vector<const CFG_SWITCH*>& registry) {
    std::map<std::string, std::string> on_page, in_code;
    std::string out;
    for (const std::vector<std::string>& cells : page) {
        if (cells.size() != 4) {
            out += "a row of the page has " + std::to_string(cells.size()) + " cells: " +
                   (cells.empty() ? std::string() : cells[0]) + "\n";
            continue;
        }
        if (!on_page.emplace(cells[0], cells[1] + " | " + cells[2] + " | " + cells[3]).second)
            out += "the page lists " + cells[0] + " twice\n";
    }
    for (const CFG_SWITCH* s : registry) in_code.emplace(s->name, shown_switch(*s));
    for (const auto& row : in_code) {
        auto it = on_page.find(row.first);
        if (it == on_page.end())
            out += "missing on the page: " + row.first + " | " + row.second + "\n";
        else if (it->second != row.second)
            out += "changed: " + row.first + ": page [" + it->second + "], code [" + row.second + "]\n";
    }
    for (const auto& row : on_page)
        if (!in_code.count(row.first)) out += "on the page only: " + row.first + " | " + row.second + "\n";
    return out;
}

const char* const k_switch_header = "| switch ";

TEST(ReferenceSwitches, PageListsEveryRegisteredSwitch) {
    const std::vector<std::vector<std::string>> page = physopt_test::markdown_table(physopt_test::reference_page(), k_switch_header);
    ASSERT_GE(page.size(), 100u) << "no switch table in docs/reference.md";
    EXPECT_EQ(compare_switch_rows(page, ruve_host_switches()), "");
}

// The comparison names each kind of drift: a dropped row, an extra row, a
// changed default, kind or text.
TEST(ReferenceSwitches, ComparisonNamesEachDrift) {
    const CFG_SWITCH rows[] = {
        {"a_switch", CFG_KIND::ON_OFF, "off", "does a"},
        {"b_switch", CFG_KIND::INTEGER, "250", "does b"},
    };
    const std::vector<const CFG_SWITCH*> registry = {&rows[0], &rows[1]};
    const std::string header = "| switch | kind | default | what it does |\n|---|---|---|---|\n";
    const struct {
        const char* page;
        const char* report;
    } cases[] = {
        {"| a_switch | on/off | off | does a |\n| b_switch | integer | 250 | does b |\n", ""},
        {"| a_switch | on/off | off | does a |\n", "missing on the page: b_switch | integer | 250 | does b\n"},
        {"| a_switch | on/off | off | does a |\n| b_switch | integer | 250 | does b |\n| c | real | 1 | c |\n",
         "on the page only: c | real | 1 | c\n"},
        {"| a_switch | on/off | on  | does a |\n| b_switch | integer | 250 | does b |\n",
         "changed: a_switch: page [on/off | on | does a], code [on/off | off | does a]\n"},
        {"| a_switch | on/off | off | does a |\n| b_switch | real | 250 | does b |\n",
         "changed: b_switch: page [real | 250 | does b], code [integer | 250 | does b]\n"},
        {"| a_switch | on/off | off | does A |\n| b_switch | integer | 250 | does b |\n",
         "changed: a_switch: page [on/off | off | does A], code [on/off | off | does a]\n"},
    };
    for (const auto& c : cases) {
        const std::string page = "text\n\n" + header + c.page + "\nmore text\n";
        EXPECT_EQ(compare_switch_rows(physopt_test::markdown_table(page, k_switch_header), registry), c.report) << c.page;
    }
}

// What the page can show and the readers can use: a known kind, a default
// that is a value of the switch (or "unset"), texts without '|'.
TEST(ReferenceSwitches, RowsHoldValuesOfTheirKind) {
    for (const CFG_SWITCH* s : ruve_host_switches()) {
        const std::string value = s->default_value;
        if (value != "unset") {
            EXPECT_EQ(cfg_check_value(*s, value), "") << s->name;
        }
        if (s->kind == CFG_KIND::ON_OFF) {
            EXPECT_TRUE(value == "on" || value == "off") << s->name;
        }
        if (s->kind == CFG_KIND::INTEGER || s->kind == CFG_KIND::ON_OFF) {
            EXPECT_NE(value, "unset") << s->name;
        }
        for (const char* text : {s->name, s->default_value, s->what})
            EXPECT_EQ(std::string(text).find('|'), std::string::npos) << text;
    }
}

}  // namespace
