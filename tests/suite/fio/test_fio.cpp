#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "suite/fio/fio.h"
#include "tests/scoped_temp_cwd.h"
#include "tests/test_support.h"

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

// Files of fixed name: a regular file is emptied (or appended to), a link is
// written through, and what is not a regular file is refused untouched; a
// FIFO without a reader never blocks the open.
TEST(Fio, OpenOutputRefusesWhatIsNotARegularFile) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("fio_open_output_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto text = [](const fs::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string plain = (dir / "plain.txt").string();
    { std::ofstream(plain) << "old\n"; }
    for (bool append : {true, false}) {
        std::string error;
        FILE* f = FIO_FILE_SYSTEM::open_output(plain, append, &error);
        ASSERT_NE(f, nullptr) << error;
        std::fputs("new\n", f);
        std::fclose(f);
        EXPECT_EQ(text(plain), append ? "old\nnew\n" : "new\n");
    }
    fs::create_symlink("plain.txt", dir / "link.txt");
    FILE* f = FIO_FILE_SYSTEM::open_output((dir / "link.txt").string(), false, nullptr);
    ASSERT_NE(f, nullptr);
    std::fputs("through\n", f);
    std::fclose(f);
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(text(plain), "through\n");

    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directories(dir / "sub");
    fs::create_symlink("missing", dir / "dangling");
    const struct {
        std::string path;
        std::string error;
    } refused[] = {{(dir / "fifo").string(), ": not a regular file"},
                   {(dir / "sub").string(), ": not a regular file"},
                   {(dir / "dangling").string(), ": cannot follow the symbolic link: No such file or directory"},
                   {(dir / "plain.txt" / "x").string(), ": cannot open: Not a directory"}};
    for (const auto& r : refused)
        for (bool append : {true, false}) {
            std::string error;
            EXPECT_EQ(FIO_FILE_SYSTEM::open_output(r.path, append, &error), nullptr) << r.path;
            EXPECT_EQ(error, r.path + r.error);
        }
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
    EXPECT_FALSE(fs::exists(dir / "missing"));

    // A file of the running job is refused by every name (itself, a
    // symbolic link, a second hard link), and left as it was; after the job
    // it is an ordinary file again.
    fs::create_hard_link(plain, dir / "hard.txt");
    {
        FIO_JOB_FILES job;
        job.set({plain});
        for (const fs::path& p : {fs::path(plain), dir / "link.txt", dir / "hard.txt"})
            for (bool append : {true, false}) {
                std::string error;
                EXPECT_EQ(FIO_FILE_SYSTEM::open_output(p.string(), append, &error), nullptr) << p;
                EXPECT_EQ(error, p.string() + ": a file of the job (an input or output), not written");
            }
        EXPECT_EQ(text(plain), "through\n");
    }
    f = FIO_FILE_SYSTEM::open_output((dir / "hard.txt").string(), true, nullptr);
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    fs::remove_all(dir);
}

// A dump that cannot be opened says so in one warning line, naming the dump
// and, for a file of the running job, that file as the job named it; once
// per path for the job, and again in the next job.
TEST(Fio, DumpsThatCannotBeOpenedWarnOncePerPath) {
    physopt_test::SCOPED_TEMP_CWD cwd(true);
    ASSERT_TRUE(cwd.ok());
    physopt_test::write_file("in.blif", "input\n");
    ASSERT_EQ(::link("in.blif", "dump_a"), 0);
    ASSERT_EQ(::symlink("in.blif", "dump_b"), 0);
    ASSERT_EQ(::mkfifo("dump_c", 0600), 0);
    auto open_twice = [](const char* path) {
        for (int i = 0; i < 2; ++i) EXPECT_EQ(FIO_FILE_SYSTEM::open_dump(path, false, "netlist dump"), nullptr) << path;
    };
    for (int job = 0; job < 2; ++job) {
        FIO_JOB_FILES files;
        files.set({"./in.blif", "out.cdb"});
        EXPECT_EQ(FIO_FILE_SYSTEM::job_file_named("dump_b"), "./in.blif");
        EXPECT_EQ(FIO_FILE_SYSTEM::job_file_named("dump_c"), "");
        testing::internal::CaptureStderr();
        open_twice("dump_a");
        open_twice("dump_b");
        open_twice("dump_c");
        open_twice("out.cdb");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "warning: netlist dump dump_a not written: it is ./in.blif, a file of the job\n"
                  "warning: netlist dump dump_b not written: it is ./in.blif, a file of the job\n"
                  "warning: netlist dump dump_c not written: not a regular file\n"
                  "warning: netlist dump out.cdb not written: it is out.cdb, a file of the job\n");
    }
    EXPECT_EQ(physopt_test::read_file("in.blif"), "input\n");
    EXPECT_FALSE(FIO_PATH("out.cdb").exists());
    // With no job a dump is an ordinary file again.
    FILE* file = FIO_FILE_SYSTEM::open_dump("dump_a", true, "netlist dump");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
}

// Once the job's outputs go into place (the commit point) a stop request is
// no longer acted on; clearing the request forgets the commit point too.
TEST(Fio, NoStopAfterTheCommitPoint) {
    struct CLEAR {
        ~CLEAR() { FIO_STOP::clear(); }
    } clear;
    FIO_STOP::request(15);
    EXPECT_TRUE(FIO_STOP::pending());
    EXPECT_FALSE(FIO_STOP::committed());
    FIO_STOP::committing();
    EXPECT_TRUE(FIO_STOP::committed());
    EXPECT_FALSE(FIO_STOP::pending());
    EXPECT_EQ(FIO_STOP::requested(), 15);
    EXPECT_NO_THROW(FIO_STOP::poll("commit"));
    FIO_STOP::clear();
    EXPECT_FALSE(FIO_STOP::committed());
    FIO_STOP::request(2);
    EXPECT_THROW(FIO_STOP::poll("stage"), FIO_STOPPED);
}

// A reader takes a regular file or a pipe, and a link to one; anything else
// is refused by its kind, never read as an empty input.
TEST(Fio, InputsAreRegularFilesOrPipes) {
    physopt_test::SCOPED_TEMP_CWD cwd(true);
    ASSERT_TRUE(cwd.ok());
    physopt_test::write_file("text.txt", "some text\n");
    physopt_test::write_file("empty.txt", "");
    ASSERT_EQ(::mkdir("dir", 0700), 0);
    ASSERT_TRUE(physopt_test::make_socket_file("sock"));
    ASSERT_EQ(::symlink("text.txt", "text_link"), 0);
    ASSERT_EQ(::symlink("dir", "dir_link"), 0);
    ASSERT_EQ(::symlink("sock", "sock_link"), 0);
    ASSERT_EQ(::symlink("missing.txt", "dangling"), 0);
    struct CASE {
        const char* path;
        bool ok;
        const char* bytes_or_error;
    } cases[] = {
        {"text.txt", true, "some text\n"},
        {"empty.txt", true, ""},
        {"text_link", true, "some text\n"},
        {"dir", false, "is a directory"},
        {"dir_link", false, "is a directory"},
        {"sock", false, "not a regular file"},
        {"sock_link", false, "not a regular file"},
        {"missing.txt", false, "cannot open: No such file or directory"},
        {"dangling", false, "cannot open: No such file or directory"},
    };
    for (const CASE& c : cases) {
        std::string bytes = "untouched", what;
        EXPECT_EQ(FIO_FILE_SYSTEM::read_input(c.path, &bytes, &what), c.ok) << c.path;
        EXPECT_EQ(c.ok ? bytes : what, c.bytes_or_error) << c.path;
        if (!c.ok) {
            EXPECT_EQ(bytes, "untouched") << c.path;
        }
    }
    // A descriptor opened on a directory is refused by the read too.
    const int fd = ::open("dir", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string bytes, what;
    EXPECT_FALSE(FIO_FILE_SYSTEM::read_open_input(fd, &bytes, &what));
    EXPECT_EQ(what, "is a directory");
    ::close(fd);

    // A pipe is read to its end, over several reads, whenever its writer comes.
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    std::string big;
    for (int i = 0; i < 20000; ++i) big += "a line written into the pipe\n";
    std::thread writer([&] { physopt_test::write_file("fifo", big); });
    EXPECT_TRUE(FIO_FILE_SYSTEM::read_input("fifo", &bytes, &what)) << what;
    writer.join();
    EXPECT_EQ(bytes, big);
}
