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
#include "tests/suite/logdb/logdb_fuzz_support.h"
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

TEST(LogdbFuzz, MutantsEndCleanlyOrWithAnErrorNamingFileAndLine) {
    ruve_test::SCOPED_TEMP_CWD cwd;
    ASSERT_TRUE(cwd.ok());
    const std::string base = sample_log();
    std::mt19937 rng(20261214);
    const auto start = std::chrono::steady_clock::now();
    int mutants = 0, errors = 0;
    // A few seconds in any build, but at least 150 mutants however slow the
    // machine is.
    while (mutants < 3000 &&
           (mutants < 150 || std::chrono::steady_clock::now() - start < std::chrono::seconds(4))) {
        errors += logdb_test::read_mutant(logdb_test::mutate(base, rng), "mutant.psl");
        if (::testing::Test::HasFatalFailure()) return;
        ++mutants;
    }
    cwd.remove_contents();
    EXPECT_GT(mutants, 100);
    EXPECT_GT(errors, mutants / 2);  // most mutants are damaged
}

}  // namespace
