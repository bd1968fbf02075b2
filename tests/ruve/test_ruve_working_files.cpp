// The engine's table of the files it writes in the working folder: each
// writer's name is built from its row and matches that row's pattern only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/ruve/ruve_working_files.h"

namespace {

// Every name is tried against every pattern, so a pattern loose enough to accept another row's
// file fails here too, at i != j.
TEST(RuveWorkingFiles, EachNameMatchesItsOwnRowOnly) {
    const std::vector<RUVE_WORKING_FILE>& rows = ruve_working_files();
    ASSERT_EQ(rows.size(), size_t(RUVE_WF_COUNT));
    for (size_t i = 0; i < rows.size(); ++i) {
        // A row's id equals its index in the table, so rows must stay in enum order.
        EXPECT_EQ(size_t(rows[i].id), i) << rows[i].pattern;
        // One field for each wildcard, in pattern order: a pattern with two '#' gets {"12", "12"}.
        std::vector<std::string> fields;
        for (const char* c = rows[i].pattern; *c; ++c)
            if (*c == '#' || *c == '*') fields.push_back(*c == '#' ? "12" : "tag_flow");
        const std::string name = ruve_working_file_name(rows[i].id, fields, "rev");
        // A '<' left in the name means a placeholder was not filled in.
        EXPECT_EQ(name.find('<'), std::string::npos) << name;
        for (size_t j = 0; j < rows.size(); ++j) {
            std::string pattern = rows[j].pattern;
            const size_t at = pattern.find("<revision>");
            // The matcher takes no revision, so the placeholder, 10 characters long, is replaced
            // in a copy of the pattern first.
            if (at != std::string::npos) pattern.replace(at, 10, "rev");
            EXPECT_EQ(ruve_working_name_matches(pattern, name), i == j) << name << " against " << rows[j].pattern;
        }
    }
}

// Literal names catch a changed pattern, which the test above would accept as long as name and
// pattern still agree.
TEST(RuveWorkingFiles, NamesAsTheWritersMakeThem) {
    EXPECT_EQ(ruve_working_file_name(RUVE_WF_DELAYS), "fsyn_delays.txt");
    EXPECT_EQ(ruve_working_file_name(RUVE_WF_LOG_PART, {"3"}, "top"), "db/top3.kas");
    EXPECT_EQ(ruve_working_file_name(RUVE_WF_RAM_MIF, {"0"}, "physopt"), "db/physopt.0.rmp.mif");
    EXPECT_EQ(ruve_working_file_name(RUVE_WF_CLUSTER_MAP_AFTER, {"1", "2"}), "fsyn_cluster_map_1_2_after.txt");
    EXPECT_EQ(ruve_working_file_name(RUVE_WF_NODE_TRACKING, {"0"}), "fsyn_node_tracking_0.txt");
}

// '#' needs at least one digit and '*' at least one character, which may be '_'; the whole name
// must match, so "plain.txt2" fails.
TEST(RuveWorkingFiles, PatternsMatchDigitsAndText) {
    static const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"a#.kas", "a12.kas", true},   {"a#.kas", "a.kas", false},       {"a#.kas", "ax.kas", false},
        {"x_*.txt", "x_a_b.txt", true}, {"x_*.txt", "x_.txt", false},     {"#_#_b", "1_22_b", true},
        {"#_#_b", "1__b", false},       {"plain.txt", "plain.txt", true}, {"plain.txt", "plain.txt2", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ruve_working_name_matches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

}  // namespace
