// The change-log file object: naming, deleting, appending whole files and
// closing, over plain byte files in a temporary folder.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "suite/logdb/logdb.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/test_support.h"

namespace {

using physopt_test::read_file;
using physopt_test::write_file;

bool exists(const std::string& path) { return std::ifstream(path).good(); }

class LogdbFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_cwd.ok()); }
    void TearDown() override {
        for (const char* f : {"a.kas", "b.kas", "final.psl", "empty.kas"}) std::remove(f);
    }
    ruve_test::SCOPED_TEMP_CWD m_cwd;
};

TEST_F(LogdbFile, AppendsWholeFilesInOrderAndKeepsBinaryBytes) {
    const std::string a("first\0part\n", 11);
    write_file("a.kas", a);
    write_file("b.kas", "second\r\n");
    write_file("empty.kas", "");
    {
        LOGDB_FSYN_LOG_FILE file;
        file.init(true);
        file.set_file_name("final.psl");
        EXPECT_TRUE(file.delete_file());  // absent: nothing to remove is fine
        EXPECT_TRUE(file.append_file("a.kas"));
        EXPECT_TRUE(file.append_file("empty.kas"));
        EXPECT_TRUE(file.append_file("b.kas"));
        // A missing source appends nothing.
        EXPECT_FALSE(file.append_file("missing.kas"));
        // Appending the file to itself sees everything written so far.
        EXPECT_TRUE(file.append_file("final.psl"));
        EXPECT_TRUE(file.is_open());
    }  // the destructor flushes and closes
    EXPECT_EQ(read_file("final.psl"), a + "second\r\n" + a + "second\r\n");
}

TEST_F(LogdbFile, DeleteRemovesTheNamedFileAndCloseFlushes) {
    write_file("a.kas", "old");
    LOGDB_FSYN_LOG_FILE file;
    file.init(true);
    file.set_file_name("a.kas");
    EXPECT_TRUE(file.delete_file());
    EXPECT_FALSE(exists("a.kas"));
    EXPECT_TRUE(file.write_bytes("new"));
    file.close();
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(read_file("a.kas"), "new");
    // Renaming closes the open file; the next write goes to the new name.
    EXPECT_TRUE(file.write_bytes("+"));
    file.set_file_name("b.kas");
    EXPECT_FALSE(file.is_open());
    EXPECT_TRUE(file.write_bytes("b"));
    file.close();
    EXPECT_EQ(read_file("a.kas"), "new+");
    EXPECT_EQ(read_file("b.kas"), "b");
}

TEST_F(LogdbFile, WritesNothingUnlessInitialisedForWritingAndNamed) {
    write_file("a.kas", "source");
    struct CASE {
        const char* what;
        bool init;
        bool for_write;
        const char* name;
    };
    const CASE cases[] = {
        {"never initialised", false, false, "final.psl"},
        {"initialised for reading", true, false, "final.psl"},
        {"without a name", true, true, ""},
    };
    for (const CASE& c : cases) {
        LOGDB_FSYN_LOG_FILE file;
        if (c.init) file.init(c.for_write);
        file.set_file_name(c.name);
        EXPECT_FALSE(file.append_file("a.kas")) << c.what;
        EXPECT_FALSE(file.write_bytes("x")) << c.what;
        EXPECT_FALSE(file.is_open()) << c.what;
        EXPECT_FALSE(exists("final.psl")) << c.what;
    }
    // A folder that does not exist cannot be written: false, nothing made.
    LOGDB_FSYN_LOG_FILE file;
    file.init(true);
    file.set_file_name("no_such_dir/final.psl");
    EXPECT_FALSE(file.append_file("a.kas"));
    EXPECT_TRUE(file.delete_file());
}

}  // namespace
