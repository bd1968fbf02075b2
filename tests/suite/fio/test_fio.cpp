#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "suite/fio/fio.h"

TEST(Fio, PathParts) {
    struct CASE {
        const char* text;
        const char* directory;
        const char* file_name;
        const char* base_name;
        const char* extension;
    } cases[] = {
        {"out/run1/dump.txt", "out/run1/", "dump.txt", "dump", "txt"},
        {"/abs/a.b.c", "/abs/", "a.b.c", "a.b", "c"},
        {"noext", "", "noext", "noext", ""},
        {"dir/", "dir/", "", "", ""},
        {"dir/.cfg", "dir/", ".cfg", ".cfg", ""},
        {"dir/name.", "dir/", "name.", "name", ""},
        {"..", "", "..", "..", ""},
        {"", "", "", "", ""},
    };
    for (const CASE& c : cases) {
        FIO_PATH p(c.text);
        EXPECT_EQ(p.get_text(), c.text);
        EXPECT_EQ(p.get_directory(), c.directory) << c.text;
        EXPECT_EQ(p.get_file_name(), c.file_name) << c.text;
        EXPECT_EQ(p.get_base_name(), c.base_name) << c.text;
        EXPECT_EQ(p.get_extension(), c.extension) << c.text;
    }
    EXPECT_TRUE(FIO_PATH(static_cast<const char*>(nullptr)).is_empty());
}

TEST(Fio, FullPath) {
    std::string cwd = std::filesystem::current_path().string();
    if (cwd != "/") cwd += "/";
    struct CASE {
        const char* text;
        std::string full;
    } cases[] = {
        {"/a/b/../c/./d.txt", "/a/c/d.txt"},
        {"/a/b/", "/a/b/"},
        {"/../x", "/x"},
        {"/", "/"},
        {"db/", cwd + "db/"},
        {"db", cwd + "db"},
        {".", cwd},
        {"", cwd},
        {"./x//y.txt", cwd + "x/y.txt"},
    };
    for (const CASE& c : cases) EXPECT_EQ(FIO_PATH(c.text).fullpath(), c.full) << c.text;
    // A directory's full path takes a file name directly.
    EXPECT_EQ(FIO_PATH("/work/db/").fullpath() + "fsyn_check_atom_netlist.txt", "/work/db/fsyn_check_atom_netlist.txt");
}

TEST(Fio, ExistsAndRemove) {
    std::string path = ::testing::TempDir() + "fio_test_" + std::to_string(getpid()) + ".kas";
    FIO_PATH p(path);
    std::remove(path.c_str());
    EXPECT_FALSE(p.exists());
    EXPECT_TRUE(FIO_FILE_SYSTEM::remove_if_exists(p));  // nothing there: nothing to do
    { std::ofstream(path) << "x"; }
    EXPECT_TRUE(FIO_FILE_SYSTEM::exists(path));
    EXPECT_TRUE(FIO_FILE_SYSTEM::remove_if_exists(path));
    EXPECT_FALSE(p.exists());
    { std::ofstream(path) << "x"; }
    EXPECT_TRUE(p.remove());
    EXPECT_FALSE(p.remove());
    EXPECT_FALSE(FIO_PATH("").exists());
}
