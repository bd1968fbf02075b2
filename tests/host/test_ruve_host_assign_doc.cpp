// The per-instance settings physopt_run --assign accepts: the host's one
// list of them, the user reference's table of them and the engine sources
// that read them agree, so that a setting added, dropped or given another
// reader shows up on the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "host/ruve_host_settings.h"
#include "tests/test_markdown_table.h"

namespace {

// Whether `text` holds the identifier `name` as a whole word.
bool assign_doc_names(const std::string& text, const std::string& name) {
    const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1))
        if ((at == 0 || !word(text[at - 1])) && (at + name.size() == text.size() || !word(text[at + name.size()])))
            return true;
    return false;
}

// "ruve_pipe_async.cpp" for PIPE_ASYNC: the algorithm's own source file.
std::string assign_doc_source_of(const std::string& algorithm) {
    std::string name = "ruve_";
    for (char c : algorithm) name += char(std::tolower(static_cast<unsigned char>(c)));
    return name + ".cpp";
}

TEST(RuveHostAssignDoc, ReferenceTableIsTheHostList) {
    const std::string page = physopt_test::reference_page();
    ASSERT_FALSE(page.empty()) << "no docs/reference.md";
    const std::vector<std::vector<std::string>> rows = physopt_test::markdown_table(page, "| setting ");
    ASSERT_FALSE(rows.empty()) << "docs/reference.md has no table headed '| setting '";

    std::set<std::string> code, shown;
    for (const RUVE_HOST_ASSIGNMENT_SETTING& s : ruve_host_assignment_settings())
        code.insert(std::to_string(s.acf) + " | " + (s.on_off ? "ON or OFF" : "integer") + " | " + s.algorithm);
    for (const std::vector<std::string>& cells : rows) {
        ASSERT_EQ(cells.size(), 4u) << "a row of the --assign table has " << cells.size() << " cells";
        EXPECT_FALSE(cells[3].empty()) << "setting " << cells[0] << " says nothing about what it does";
        EXPECT_TRUE(shown.insert(cells[0] + " | " + cells[1] + " | " + cells[2]).second)
            << "setting " << cells[0] << " shown twice";
    }
    EXPECT_EQ(code, shown) << "the host's --assign list (setting | value | read by) against docs/reference.md";
}

TEST(RuveHostAssignDoc, EachSettingIsReadByItsAlgorithmOnly) {
    const std::string src = PHYSOPT_SOURCE_DIR;
    // The engine names the settings by the enumerators of suite/hdb/hdb.h.
    const std::string hdb = physopt_test::read_file(src + "/suite/hdb/hdb.h");
    ASSERT_FALSE(hdb.empty());
    // Every engine source file, by name, with its text.
    std::map<std::string, std::string> sources;
    for (const auto& [name, text] : physopt_test::source_files(src + "/db/ruve"))
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cpp") == 0) sources[name] = text;
    ASSERT_GT(sources.size(), 50u) << "too few engine sources in db/ruve";

    for (const RUVE_HOST_ASSIGNMENT_SETTING& s : ruve_host_assignment_settings()) {
        std::smatch m;
        const std::regex enumerator("(ACF_[A-Z0-9_]+) = " + std::to_string(s.acf) + ",");
        ASSERT_TRUE(std::regex_search(hdb, m, enumerator)) << "suite/hdb/hdb.h names no setting " << s.acf;
        const std::string name = m[1];
        const std::string reader = assign_doc_source_of(s.algorithm);
        ASSERT_TRUE(sources.count(reader)) << s.algorithm << ": no engine source " << reader;
        EXPECT_TRUE(assign_doc_names(sources[reader], name))
            << reader << " does not read setting " << s.acf << " (" << name << ")";
        // Another engine source that reads it is a reader the table does not
        // name (the algorithm's family variants, ruve_pipe_async_*.cpp, are its own).
        const std::string stem = reader.substr(0, reader.size() - 4);
        for (const auto& [file, text] : sources) {
            if (file.rfind(stem, 0) == 0) continue;
            EXPECT_FALSE(assign_doc_names(text, name))
                << file << " reads setting " << s.acf << " (" << name << "), whose row names " << s.algorithm << " only";
        }
    }
}

TEST(RuveHostAssignDoc, SettingNumbers) {
    EXPECT_EQ(ruve_host_assignment_setting_numbers(), "703, 704 or 705");
    struct {
        const char* text;
        int acf;  // 0: not accepted
    } cases[] = {{"703", 703}, {"704", 704}, {"705", 705}, {"706", 0}, {"0703", 0},
                 {"+703", 0},  {"703 ", 0},  {"", 0},      {"373", 0}};
    for (const auto& c : cases) {
        const RUVE_HOST_ASSIGNMENT_SETTING* s = ruve_host_assignment_setting(c.text);
        EXPECT_EQ(s ? s->acf : 0, c.acf) << "'" << c.text << "'";
    }
}

}  // namespace
