// Damaged logs: a seeded run of mutants (byte flips, deleted, repeated or
// inserted ranges, cuts, huge counts) of a valid complete log, each read to
// its end in complete-log mode.  Every mutant must end cleanly or with an
// error naming the file and a line, without a crash, hang or large
// allocation.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>

#include "suite/logdb/logdb.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/test_support.h"

namespace {

using physopt_test::read_file;
using physopt_test::write_file;

// A complete log of a few batches with every kind of entry.
std::string sample_log() {
    LOGDB_FSYN_LOG_FILE file;
    file.init(true);
    file.set_file_name("sample.psl");
    file.delete_file();
    int log_id = 0;
    for (int batch = 0; batch < 3; ++batch) {
        for (int type = 0; type < LOGDB_FSYN_LOG_OPERATION_END_OF_LOG; ++type) {
            std::unique_ptr<LOGDB_FSYN_LOG_ENTRY> e(logdb_create_entry(type));
            e->m_log_id = log_id++;
            e->m_node_id = 10 * batch + type;
            e->m_node_name = "top|cell_" + std::to_string(type) + (batch ? "\t\\x" : "");
            if (auto* info = dynamic_cast<LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO*>(e.get())) {
                info->m_input_port_type = {0, 1, 7};
                info->m_connection_array = {"a|o", "GND", "DISCONNECT"};
                info->m_output_port_type = {8};
                info->m_output_port_name = {"top|cell"};
                info->m_lutmask = 0xF0F0F0F0F0F0F0F0ULL;
            }
            if (auto* ram = dynamic_cast<LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM*>(e.get())) {
                ram->m_sources = {"DISCONNECT", "VCC"};
                ram->m_port_types = {40, 41};
                ram->m_port_indices = {0, 65535};
            }
            file.write_fsyn_log_entry(e.get());
        }
    }
    LOGDB_FSYN_LOG_ENTRY_END_OF_LOG end;
    file.write_fsyn_log_entry(&end);
    file.close();
    return read_file("sample.psl");
}

std::string mutate(const std::string& in, std::mt19937& rng) {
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

TEST(LogdbFuzz, MutantsEndCleanlyOrWithAnErrorNamingFileAndLine) {
    ruve_test::SCOPED_TEMP_CWD cwd;
    ASSERT_TRUE(cwd.ok());
    const std::string base = sample_log();
    std::mt19937 rng(20261214);
    const auto start = std::chrono::steady_clock::now();
    int mutants = 0, errors = 0;
    // At most a few seconds, in any build.
    while (mutants < 3000 && std::chrono::steady_clock::now() - start < std::chrono::seconds(4)) {
        write_file("mutant.psl", mutate(base, rng));
        LOGDB_FSYN_LOG_FILE file;
        file.set_file_name("mutant.psl");
        file.set_require_end_of_log(true);
        int read = 0;
        while (LOGDB_FSYN_LOG_ENTRY* e = file.read_fsyn_log_entry()) {
            delete e;
            ASSERT_LT(++read, 1000) << "mutant " << mutants;
        }
        if (file.has_read_error()) {
            ++errors;
            const std::string& error = file.get_read_error();
            ASSERT_EQ(error.compare(0, 11, "mutant.psl:"), 0) << error;
            const std::size_t colon = error.find(':', 11);
            ASSERT_NE(colon, std::string::npos) << error;
            const int line = std::stoi(error.substr(11, colon - 11));
            EXPECT_GE(line, 1) << error;
            EXPECT_LE(line, read + 1) << error;
        }
        ++mutants;
    }
    cwd.remove_contents();
    EXPECT_GT(mutants, 100);
    EXPECT_GT(errors, mutants / 2);  // most mutants are damaged
}

}  // namespace
