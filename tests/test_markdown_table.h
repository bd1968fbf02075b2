// The tables of the project's Markdown pages, for the tests that hold a page
// to the code it documents.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace physopt_test {

// The rows of the first table in `page` whose header line starts with
// `header` (the rule line under the header skipped), each as its cells
// without their padding spaces.  The table ends at the first line that does
// not start with '|'.  An escaped bar ("\|") is part of its cell, kept as
// written.
inline std::vector<std::vector<std::string>> markdown_table(const std::string& page, const std::string& header) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(page);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!inside) {
            if (line.compare(0, header.size(), header) == 0) {
                inside = true;
                std::getline(in, line);  // |---|---|
            }
            continue;
        }
        if (line.empty() || line[0] != '|') break;
        std::vector<std::string> cells;
        size_t start = 1;
        for (size_t at = 1; at < line.size(); ++at) {
            if (line[at] != '|' || line[at - 1] == '\\') continue;
            std::string cell = line.substr(start, at - start);
            const size_t first = cell.find_first_not_of(' ');
            cells.push_back(first == std::string::npos ? std::string()
                                                       : cell.substr(first, cell.find_last_not_of(' ') - first + 1));
            start = at + 1;
        }
        rows.push_back(cells);
    }
    return rows;
}

// The user reference, docs/reference.md.
inline std::string reference_page() { return read_file(std::string(PHYSOPT_SOURCE_DIR) + "/docs/reference.md"); }

}  // namespace physopt_test
