// Damaged change logs for tests: seeded mutations of a valid log (byte
// flips, deleted, repeated or inserted ranges, cuts, huge numbers), and a
// reader that takes a mutant to its end in complete-log mode and checks that
// it ends cleanly or with an error naming the file and a line.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "suite/logdb/logdb.h"
#include "tests/test_support.h"

namespace logdb_test {

inline std::string mutate(const std::string& in, std::mt19937& rng) {
    std::string s = in;
    auto pick = [&](std::size_t n) { return n ? std::uniform_int_distribution<std::size_t>(0, n - 1)(rng) : 0; };
    const int kinds = 6;
    const int rounds = 1 + int(pick(3));
    for (int r = 0; r < rounds && !s.empty(); ++r) {
        const std::size_t at = pick(s.size());
        const std::size_t len = 1 + pick(std::min<std::size_t>(64, s.size() - at));
        switch (pick(kinds)) {
            case 0: s[at] = char(s[at] ^ (1 << pick(8))); break;
            case 1: s.erase(at, len); break;
            case 2: s.insert(at, s.substr(at, len)); break;
            case 3: s.insert(at, std::string(len, "\t\n\\09-xF"[pick(8)])); break;
            case 4: s.resize(at); break;
            default: {
                // A huge count or number in place of a field.
                static const char* const big[] = {"1000000000000", "999999", "-5", "18446744073709551616",
                                                  "4294967296", "65536"};
                std::size_t tab = s.find('\t', at);
                if (tab == std::string::npos) break;
                std::size_t next = s.find_first_of("\t\n", tab + 1);
                if (next == std::string::npos) next = s.size();
                s.replace(tab + 1, next - tab - 1, big[pick(6)]);
            }
        }
    }
    return s;
}

// Writes `bytes` to `name` and reads it to its end in complete-log mode;
// true when the read ended with an error.
inline bool read_mutant(const std::string& bytes, const std::string& name) {
    physopt_test::write_file(name, bytes);
    LOGDB_FSYN_LOG_FILE file;
    file.set_file_name(name);
    file.set_require_end_of_log(true);
    int read = 0;
    while (LOGDB_FSYN_LOG_ENTRY* e = file.read_fsyn_log_entry()) {
        delete e;
        ++read;
    }
    if (!file.has_read_error()) return false;
    const std::string& error = file.get_read_error();
    const std::string prefix = name + ":";
    EXPECT_EQ(error.compare(0, prefix.size(), prefix), 0) << error;
    const std::size_t colon = error.find(':', prefix.size());
    EXPECT_NE(colon, std::string::npos) << error;
    if (colon == std::string::npos) return true;
    const int line = std::atoi(error.substr(prefix.size(), colon - prefix.size()).c_str());
    EXPECT_GE(line, 1) << error;
    EXPECT_LE(line, read + 1) << error;
    return true;
}

}  // namespace logdb_test
