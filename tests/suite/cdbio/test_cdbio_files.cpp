// Netlist files on disk: what a path may name (directories, pipes, links,
// devices), how a save replaces its target, byte-order marks, long tokens in
// messages, and the check a loaded netlist passes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "suite/cdbio/cdbio.h"
#include "suite/fio/fio.h"
#include "tests/suite/cdbio/cdbio_test_support.h"

namespace fs = std::filesystem;

namespace {

const char* const k_small =
    "cdb-netlist 1\n"
    "atom 1 CDB_ATOM_PIN \"p\"\n"
    "  out DB_PIN_OUT id=1\n"
    "atom 2 CDB_ATOM_POMA_LCELL_COMB \"l\"\n"
    "  in DB_DATA_A src=1\n"
    "  out DB_COMB_OUT id=2\n";

fs::path fresh_dir(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / ("cdbio_files_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

std::unique_ptr<CDB_ATOM_NETLIST> load_text(const std::string& text, std::string* error) {
    HDB_NAME_MGR names;
    CDB_NETLIST_FILE_EXTRAS extras;
    extras.name_mgr = &names;
    return cdb_netlist_from_text(text, "f.cdb", error, &extras);
}

}  // namespace

// A directory is refused by name; a pipe is read to its end.
TEST(CdbioFiles, DirectoriesAreRefusedPipesAreRead) {
    fs::path dir = fresh_dir("pipes");
    std::string error, text;
    EXPECT_FALSE(cdb_load_netlist(dir.string(), &error));
    EXPECT_EQ(error, dir.string() + ": is a directory");
    EXPECT_FALSE(cdb_read_whole_file(dir.string(), &text, &error));
    EXPECT_EQ(error, dir.string() + ": is a directory");

    fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // More than one chunk of the reader, written by another thread.
    std::string big = k_small;
    for (int i = 0; i < 20000; ++i) big += "# padding line of a pipe\n";
    std::thread writer([&] { write_text(fifo, big); });
    HDB_NAME_MGR names;
    CDB_NETLIST_FILE_EXTRAS extras;
    extras.name_mgr = &names;
    auto nl = cdb_load_netlist(fifo.string(), &error, &extras);
    writer.join();
    ASSERT_TRUE(nl) << error;
    EXPECT_EQ(nl->size(), 2u);
    fs::remove_all(dir);
}

// A regular file is replaced in one step and keeps its permission bits; a
// link stays a link and the file it resolves to is replaced; anything else
// that exists at the path is refused and left alone.
TEST(CdbioFiles, SaveReplacesRegularFilesAndLinkTargets) {
    fs::path dir = fresh_dir("save");
    std::string error;
    const fs::path plain = dir / "plain.cdb";
    write_text(plain, "old\n");
    ::chmod(plain.c_str(), 0640);
    ASSERT_TRUE(cdb_write_file_atomically(plain.string(), "new\n", &error)) << error;
    EXPECT_EQ(file_text(plain), "new\n");
    struct stat st;
    ASSERT_EQ(::stat(plain.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A chain of two links to a file in another folder.
    fs::create_directories(dir / "real");
    const fs::path target = dir / "real" / "target.cdb";
    write_text(target, "old\n");
    ::chmod(target.c_str(), 0604);
    fs::create_symlink("real/target.cdb", dir / "link1.cdb");
    fs::create_symlink("link1.cdb", dir / "link2.cdb");
    ASSERT_TRUE(cdb_write_file_atomically((dir / "link2.cdb").string(), "through links\n", &error)) << error;
    EXPECT_TRUE(fs::is_symlink(dir / "link1.cdb"));
    EXPECT_TRUE(fs::is_symlink(dir / "link2.cdb"));
    EXPECT_EQ(file_text(target), "through links\n");
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator()), 1);

    // Not regular files: a directory, a link to one, a pipe, and (when the
    // test may make one: as root) a device of its own folder.
    fs::create_directories(dir / "sub");
    fs::create_symlink("sub", dir / "sublink");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::vector<std::string> refused = {(dir / "sub").string(), (dir / "sublink").string(), (dir / "fifo").string()};
    const bool device = ::mknod((dir / "device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    if (device) refused.push_back((dir / "device").string());
    for (const std::string& p : refused) {
        EXPECT_FALSE(cdb_write_file_atomically(p, "x\n", &error)) << p;
        EXPECT_EQ(error, p + ": not a regular file");
    }
    EXPECT_TRUE(fs::is_symlink(dir / "sublink"));
    EXPECT_TRUE(fs::is_empty(dir / "sub"));
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
    if (device) {
        EXPECT_TRUE(fs::is_character_file(dir / "device"));
    }

    // A link that leads nowhere is refused with the reason.
    fs::create_symlink("missing/none.cdb", dir / "dangling");
    EXPECT_FALSE(cdb_write_file_atomically((dir / "dangling").string(), "x\n", &error));
    EXPECT_EQ(error, (dir / "dangling").string() + ": cannot follow the symbolic link: No such file or directory");
    fs::remove_all(dir);
}

namespace {
// The staged temporaries ("<target>.tmp<pid>_<n>") in a folder.
int temporaries_in(const fs::path& dir) {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(dir))
        n += entry.path().filename().string().find(".tmp") != std::string::npos;
    return n;
}
}  // namespace

// A set of outputs: nothing reaches a target before commit(), a set that is
// not committed leaves every target as it was and no temporary behind, and a
// refused target fails its stage() alone.
TEST(CdbioFiles, OutputSetsReplaceTheirTargetsOnlyOnCommit) {
    fs::path dir = fresh_dir("set");
    std::string error;
    const fs::path a = dir / "a.txt", b = dir / "b.txt";
    write_text(a, "old a\n");
    auto only_targets_left = [&] { return temporaries_in(dir) == 0; };
    {
        CDB_OUTPUT_FILES outputs;
        ASSERT_TRUE(outputs.stage(a.string(), "new a\n", &error)) << error;
        ASSERT_TRUE(outputs.stage(b.string(), "new b\n", &error)) << error;
        EXPECT_EQ(outputs.size(), 2u);
        EXPECT_EQ(file_text(a), "old a\n");
        EXPECT_FALSE(fs::exists(b));
        // A folder that does not exist: this stage fails, the others stay staged.
        EXPECT_FALSE(outputs.stage((dir / "none" / "c.txt").string(), "c\n", &error));
        EXPECT_EQ(error, (dir / "none" / "c.txt").string() + ": cannot create a temporary file: No such file or directory");
        EXPECT_EQ(outputs.size(), 2u);
    }
    EXPECT_EQ(file_text(a), "old a\n");
    EXPECT_FALSE(fs::exists(b));
    EXPECT_TRUE(only_targets_left());

    CDB_OUTPUT_FILES outputs;
    ASSERT_TRUE(outputs.stage(a.string(), "new a\n", &error)) << error;
    ASSERT_TRUE(outputs.stage(b.string(), "new b\n", &error)) << error;
    ASSERT_TRUE(outputs.commit(&error)) << error;
    EXPECT_EQ(file_text(a), "new a\n");
    EXPECT_EQ(file_text(b), "new b\n");
    EXPECT_EQ(outputs.size(), 0u);
    EXPECT_TRUE(only_targets_left());

    // A planted link at a temporary-looking name is never written.
    write_text(dir / "victim", "victim\n");
    fs::create_symlink("victim", dir / "a.txt.partial");
    ASSERT_TRUE(cdb_write_file_atomically(a.string(), "newer a\n", &error)) << error;
    EXPECT_EQ(file_text(dir / "victim"), "victim\n");
    EXPECT_EQ(file_text(a), "newer a\n");
    fs::remove_all(dir);
}

// A stop requested of the job (a signal, FIO_STOP): a job's output being
// staged stops there and leaves no temporary, a commit throws before any
// rename and the set's temporaries go with it; the engine's scratch copies
// and a deferred scope (the outputs going into place together) are not
// stopped.
TEST(CdbioFiles, AStopRequestedLeavesNoTemporaryAndRenamesNothing) {
    fs::path dir = fresh_dir("stop");
    std::string error;
    const fs::path a = dir / "a.txt", b = dir / "b.txt";
    write_text(a, "old a\n");
    auto temporaries = [&] { return temporaries_in(dir); };
    struct CLEAR {
        ~CLEAR() { FIO_STOP::clear(); }
    } clear;
    {
        CDB_OUTPUT_FILES outputs;
        ASSERT_TRUE(outputs.stage(b.string(), "new b\n", &error)) << error;
        FIO_STOP::request(15);
        FIO_STOP::request(2);  // the first request is the one kept
        EXPECT_EQ(FIO_STOP::requested(), 15);
        try {
            outputs.stage(a.string(), "new a\n", &error);
            ADD_FAILURE() << "the stage was not stopped";
        } catch (const FIO_STOPPED& stopped) {
            EXPECT_EQ(stopped.signal_number, 15);
        }
        EXPECT_EQ(temporaries(), 1);  // b's, staged before the stop
        EXPECT_THROW(outputs.commit(&error), FIO_STOPPED);
        EXPECT_EQ(temporaries(), 1);  // not renamed: the set still holds it
    }
    EXPECT_EQ(temporaries(), 0);
    EXPECT_EQ(file_text(a), "old a\n");
    EXPECT_FALSE(fs::exists(b));
    {
        CDB_SCOPED_SCRATCH_WRITES scratch;
        EXPECT_TRUE(cdb_write_file_atomically(b.string(), "scratch b\n", &error)) << error;
    }
    {
        FIO_STOP_DEFERRED outer;
        {
            FIO_STOP_DEFERRED inner;
        }
        EXPECT_FALSE(FIO_STOP::pending());
        EXPECT_TRUE(cdb_write_file_atomically(a.string(), "deferred a\n", &error)) << error;
    }
    EXPECT_TRUE(FIO_STOP::pending());
    EXPECT_EQ(file_text(a), "deferred a\n");
    EXPECT_EQ(file_text(b), "scratch b\n");
    FIO_STOP::clear();
    EXPECT_TRUE(cdb_write_file_atomically(a.string(), "newer a\n", &error)) << error;
    EXPECT_EQ(file_text(a), "newer a\n");
    EXPECT_EQ(temporaries(), 0);
    fs::remove_all(dir);
}

// Renaming one of the job's own files into place is the job's commit point:
// a stop requested while or after its outputs go into place is not acted on
// (the later polls pass).  A commit of other files (a working file of the
// engine) is none.
TEST(CdbioFiles, RenamingAJobFileIsTheCommitPoint) {
    fs::path dir = fresh_dir("commit_point");
    std::string error;
    const fs::path out = dir / "out.cdb", work = dir / "work.txt";
    struct CLEAR {
        ~CLEAR() { FIO_STOP::clear(); }
    } clear;
    FIO_JOB_FILES files;
    files.set({out.string()});
    EXPECT_TRUE(cdb_write_file_atomically(work.string(), "working\n", &error)) << error;
    EXPECT_FALSE(FIO_STOP::committed());
    CDB_OUTPUT_FILES outputs;
    ASSERT_TRUE(outputs.stage(work.string(), "working again\n", &error)) << error;
    ASSERT_TRUE(outputs.stage(out.string(), "saved\n", &error)) << error;
    ASSERT_TRUE(outputs.commit(&error)) << error;
    EXPECT_TRUE(FIO_STOP::committed());
    FIO_STOP::request(15);
    EXPECT_FALSE(FIO_STOP::pending());
    EXPECT_NO_THROW(FIO_STOP::poll("commit"));
    EXPECT_EQ(file_text(out), "saved\n");
    EXPECT_EQ(file_text(work), "working again\n");
    fs::remove_all(dir);
}

// A UTF-8 byte-order mark at the start of the file is skipped; elsewhere it
// is text like any other.
TEST(CdbioFiles, ByteOrderMarkIsSkipped) {
    std::string error;
    auto nl = load_text(std::string("\xEF\xBB\xBF") + k_small, &error);
    ASSERT_TRUE(nl) << error;
    EXPECT_EQ(nl->size(), 2u);
    EXPECT_FALSE(load_text(std::string(k_small) + "\xEF\xBB\xBF" + "atom 3 CDB_ATOM_PIN -\n", &error));
    EXPECT_EQ(error, "f.cdb:7: unknown record \"\xEF\xBB\xBF" "atom\"");
}

// A message echoes at most 80 characters of a token, never cutting a UTF-8
// character in two.
TEST(CdbioFiles, LongTokensAreCutInMessages) {
    EXPECT_EQ(cdb_message_token(std::string(80, 'a')), std::string(80, 'a'));
    EXPECT_EQ(cdb_message_token(std::string(81, 'a')), std::string(80, 'a') + "...");
    // A two-byte character over the limit is left out whole.
    std::string accents = std::string(79, 'a') + "\xC3\xA9" + "tail";
    EXPECT_EQ(cdb_message_token(accents), std::string(79, 'a') + "...");

    const std::string huge(5 << 20, 'x');
    struct CASE {
        std::string text;
        std::string start;
    } cases[] = {
        {"bogus" + huge + " 1\n", "f.cdb:7: unknown record \"bogus"},
        {"atom 3 CDB_ATOM_PIN \"" + huge + "\" bogus=1\n", "f.cdb:7: unknown field \"bogus\""},
        {"atom 3 CDB_ATOM_PIN - loc=" + huge + "\n", "f.cdb:7: bad location \"xxx"},
        {"atom 3 " + huge + " -\n", "f.cdb:7: unknown atom class \"xxx"},
        {"  in 1 DB_DATA_B usage=" + huge + "\n", "f.cdb:7: unknown input port type \"xxx"},
    };
    for (const CASE& c : cases) {
        std::string error;
        EXPECT_FALSE(load_text(std::string(k_small) + c.text, &error));
        EXPECT_EQ(error.rfind(c.start, 0), 0u) << error.substr(0, 200);
        EXPECT_LT(error.size(), 200u) << error.substr(0, 200);
    }
}

// A term may stand at a fixed slot of another port when one of its usages is
// that slot's port; the loaded netlist passes the database's check.
TEST(CdbioFiles, UsageMakesATermFitItsSlot) {
    std::string error;
    auto nl = load_text(std::string(k_small) + "  in 1 DB_CARRY_IN usage=DB_DATA_B src=1\n", &error);
    ASSERT_TRUE(nl) << error;
    EXPECT_TRUE(nl->verify().empty());
    EXPECT_EQ(nl->get_atom(2)->get_type_unsafe_input_term(1)->get_port_type(), DB_CARRY_IN);
}

// A save larger than the writer's 1 MB pieces (a chain of cells with long
// names, every output also feeding a later cell so that fanout lists are
// long) writes exactly the text of the netlist, replacing the target whole.
TEST(CdbioFiles, LargeSaveWritesExactlyTheNetlistText) {
    std::string text = "cdb-netlist 1\natom 1 CDB_ATOM_PIN \"p\"\n  out DB_PIN_OUT id=1\n";
    const int cells = 12000;
    const std::string pad(60, 'n');
    for (int i = 0; i < cells; ++i) {
        const int id = i + 2;
        text += "atom " + std::to_string(id) + " CDB_ATOM_POMA_LCELL_COMB \"top|" + pad + "|c" + std::to_string(i) + "\"\n";
        text += "  in DB_DATA_A src=" + std::to_string(id - 1) + "\n";
        text += "  in DB_DATA_B src=" + std::to_string(id > 2 ? id - 2 : 1) + "\n";
        text += "  out DB_COMB_OUT id=" + std::to_string(id) + "\n";
    }
    HDB_NAME_MGR names;
    CDB_NETLIST_FILE_EXTRAS extras;
    extras.name_mgr = &names;
    std::string error;
    std::unique_ptr<CDB_ATOM_NETLIST> nl = cdb_netlist_from_text(text, "big.cdb", &error, &extras);
    ASSERT_TRUE(nl) << error;
    std::string expected;
    ASSERT_TRUE(cdb_netlist_to_text(*nl, &expected, &error)) << error;
    ASSERT_GT(expected.size(), (size_t(3) << 20) / 2);

    fs::path dir = fresh_dir("large");
    fs::path target = dir / "big.cdb";
    write_text(target, "old contents\n");
    ASSERT_TRUE(cdb_save_netlist(*nl, target.string(), &error)) << error;
    EXPECT_TRUE(file_text(target) == expected);
    // Nothing but the target is left in the folder.
    int entries = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
    fs::remove_all(dir);
}

// The created-from lines of netlists written one after another, as a run
// writes its states: records appended, a record in the middle answered by
// another name, names whose quoting needs escapes, a record without a source,
// fewer records, and names of a fresh name manager with the same and with
// other paths.  Each text lists exactly its own netlist's records.
TEST(CdbioFiles, CreatedFromLinesFollowEachNetlistWrittenInTurn) {
    const std::string atoms = "cdb-netlist 1\natom 1 CDB_ATOM_PIN \"p\"\n  out DB_PIN_OUT id=1\n";
    auto created_from_lines = [](const CDB_ATOM_NETLIST& nl) {
        std::string text, error;
        EXPECT_TRUE(cdb_netlist_to_text(nl, &text, &error)) << error;
        std::string lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("created_from ", 0) == 0) lines += line + "\n";
        return lines;
    };
    auto expected = [](const std::vector<std::pair<std::string, std::string>>& records) {
        std::string lines;
        for (const auto& r : records)
            lines += "created_from " + cdb_quote_text(r.first) + " " +
                     (r.second.empty() ? std::string("-") : cdb_quote_text(r.second)) + "\n";
        return lines;
    };
    std::string error;
    {
        HDB_NAME_MGR names;
        CDB_NETLIST_FILE_EXTRAS extras;
        extras.name_mgr = &names;
        std::unique_ptr<CDB_ATOM_NETLIST> nl = cdb_netlist_from_text(atoms, "a.cdb", &error, &extras);
        ASSERT_TRUE(nl) << error;
        auto n = [&](const std::string& path) { return names.get_or_create_name(path); };
        nl->add_new_atom_to_created_from_map(n("top|a"), n("top|b"));
        nl->add_new_atom_to_created_from_map(n("top|c"), nullptr);
        EXPECT_EQ(created_from_lines(*nl), expected({{"top|a", "top|b"}, {"top|c", ""}}));
        nl->add_new_atom_to_created_from_map(n("top|q\"uote\\x"), n("top|a"));
        nl->add_new_atom_to_created_from_map(n("top|d"), n("top|tab\tx"));
        const auto four = expected({{"top|a", "top|b"}, {"top|c", ""}, {"top|q\"uote\\x", "top|a"}, {"top|d", "top|tab\tx"}});
        EXPECT_EQ(created_from_lines(*nl), four);
        EXPECT_EQ(created_from_lines(*nl), four);

        // Another netlist of the same names whose second record differs.
        std::unique_ptr<CDB_ATOM_NETLIST> other = cdb_netlist_from_text(atoms, "b.cdb", &error, &extras);
        ASSERT_TRUE(other) << error;
        other->add_new_atom_to_created_from_map(n("top|a"), n("top|b"));
        other->add_new_atom_to_created_from_map(n("top|c"), n("top|e"));
        other->add_new_atom_to_created_from_map(n("top|q\"uote\\x"), n("top|a"));
        EXPECT_EQ(created_from_lines(*other), expected({{"top|a", "top|b"}, {"top|c", "top|e"}, {"top|q\"uote\\x", "top|a"}}));
        EXPECT_EQ(created_from_lines(*nl), four);
    }
    // A fresh manager: its names may sit where the old ones were.
    for (const char* second : {"top|b", "top|bb"}) {
        HDB_NAME_MGR names;
        CDB_NETLIST_FILE_EXTRAS extras;
        extras.name_mgr = &names;
        std::unique_ptr<CDB_ATOM_NETLIST> nl = cdb_netlist_from_text(atoms, "c.cdb", &error, &extras);
        ASSERT_TRUE(nl) << error;
        nl->add_new_atom_to_created_from_map(names.get_or_create_name("top|a"), names.get_or_create_name(second));
        EXPECT_EQ(created_from_lines(*nl), expected({{"top|a", second}}));
    }
    // No records at all.
    HDB_NAME_MGR names;
    CDB_NETLIST_FILE_EXTRAS extras;
    extras.name_mgr = &names;
    std::unique_ptr<CDB_ATOM_NETLIST> nl = cdb_netlist_from_text(atoms, "d.cdb", &error, &extras);
    ASSERT_TRUE(nl) << error;
    EXPECT_EQ(created_from_lines(*nl), "");
}

// The name lines of each file follow its names' current paths and flags,
// whichever netlist or manager was written before: flags changed between two
// writes, a name that gains and loses a setting, paths that need escapes,
// and a fresh manager whose names reuse the ids of the old ones.
TEST(CdbioFiles, NameLinesFollowEachNetlistWrittenInTurn) {
    auto name_lines = [](const CDB_ATOM_NETLIST& nl) {
        std::string text, error;
        EXPECT_TRUE(cdb_netlist_to_text(nl, &text, &error)) << error;
        std::string lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("name ", 0) == 0 || line.rfind("option ", 0) == 0) lines += line + "\n";
        return lines;
    };
    auto line = [](const std::string& path, const char* flags) {
        return "name " + cdb_quote_text(path) + " flags=" + flags + "\n";
    };
    const std::string atoms =
        "cdb-netlist 1\n"
        "atom 1 CDB_ATOM_PIN \"top|a\"\n  out DB_PIN_OUT id=1\n"
        "atom 2 CDB_ATOM_PIN \"top|q\\\"uote\\\\x\"\n  out DB_PIN_OUT id=2\n"
        "atom 3 CDB_ATOM_PIN \"top|b\"\n  out DB_PIN_OUT id=3\n";
    const std::string quoted = "top|q\"uote\\x";
    std::string error;
    {
        HDB_NAME_MGR names;
        CDB_NETLIST_FILE_EXTRAS extras;
        extras.name_mgr = &names;
        std::unique_ptr<CDB_ATOM_NETLIST> nl = cdb_netlist_from_text(atoms, "a.cdb", &error, &extras);
        ASSERT_TRUE(nl) << error;
        HDB_INSTANCE_NAME* a = names.get_or_create_name("top|a");
        HDB_INSTANCE_NAME* q = names.get_or_create_name(quoted);
        HDB_INSTANCE_NAME* b = names.get_or_create_name("top|b");
        a->set_flags(0x1);
        q->set_flags(0x20);
        EXPECT_EQ(name_lines(*nl), line("top|a", "0x1") + line(quoted, "0x20"));
        EXPECT_EQ(name_lines(*nl), line("top|a", "0x1") + line(quoted, "0x20"));
        a->set_flags(0x2000);
        b->set_flags(0x3);
        EXPECT_EQ(name_lines(*nl), line("top|a", "0x2000") + line(quoted, "0x20") + line("top|b", "0x3"));
        // A setting puts the name's lines on the path with settings and back.
        a->set_bool_option(696, true);
        EXPECT_EQ(name_lines(*nl), line("top|a", "0x2000") + "option \"top|a\" 696 bool \"ON\"\n" +
                                       line(quoted, "0x20") + line("top|b", "0x3"));
        a->clear_options();
        a->set_flags(0x1);
        EXPECT_EQ(name_lines(*nl), line("top|a", "0x1") + line(quoted, "0x20") + line("top|b", "0x3"));
    }
    // A fresh manager: the same ids now name other paths.
    for (const char* path : {"top|b", "top|aa", "top|q"}) {
        HDB_NAME_MGR names;
        CDB_NETLIST_FILE_EXTRAS extras;
        extras.name_mgr = &names;
        const std::string text = "cdb-netlist 1\natom 1 CDB_ATOM_PIN " + cdb_quote_text(path) +
                                 "\n  out DB_PIN_OUT id=1\n";
        std::unique_ptr<CDB_ATOM_NETLIST> nl = cdb_netlist_from_text(text, "b.cdb", &error, &extras);
        ASSERT_TRUE(nl) << error;
        names.get_or_create_name(path)->set_flags(0x1);
        EXPECT_EQ(name_lines(*nl), line(path, "0x1")) << path;
    }
}

// Name lines made afresh round after round (flags changed on every other
// name, then on all) leave the kept text behind them until it is made
// afresh: every file still holds each name's line with its current flags.
TEST(CdbioFiles, NameLinesStayRightWhileTheirKeptTextIsRemade) {
    const int count = 8000;
    const std::string stem = "top|a_rather_long_hierarchy_path_to_the_name_of_cell_";
    std::string text = "cdb-netlist 1\n";
    for (int i = 1; i <= count; ++i)
        text += "atom " + std::to_string(i) + " CDB_ATOM_PIN \"" + stem + std::to_string(i) + "\"\n  out DB_PIN_OUT id=" +
                std::to_string(i) + "\n";
    HDB_NAME_MGR names;
    CDB_NETLIST_FILE_EXTRAS extras;
    extras.name_mgr = &names;
    std::string error;
    std::unique_ptr<CDB_ATOM_NETLIST> nl = cdb_netlist_from_text(text, "a.cdb", &error, &extras);
    ASSERT_TRUE(nl) << error;
    std::vector<HDB_INSTANCE_NAME*> cells;
    for (int i = 1; i <= count; ++i) cells.push_back(names.get_or_create_name(stem + std::to_string(i)));
    for (unsigned round = 1; round <= 6; ++round) {
        SCOPED_TRACE(round);
        for (size_t i = 0; i < cells.size(); ++i)
            if (round % 3 == 0 || i % 2 == round % 2) cells[i]->set_flags(round * 0x10 + unsigned(i % 7) + 1);
        std::string expected;
        for (const HDB_INSTANCE_NAME* c : cells) {
            if (!c->get_flags()) continue;
            char flags[16];
            std::snprintf(flags, sizeof flags, "0x%x", c->get_flags());
            expected += "name \"" + c->get_path() + "\" flags=" + flags + "\n";
        }
        std::string written;
        ASSERT_TRUE(cdb_netlist_to_text(*nl, &written, &error)) << error;
        std::string lines;
        std::istringstream in(written);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("name ", 0) == 0) lines += line + "\n";
        EXPECT_EQ(lines, expected);
    }
}

// A header larger than one piece (every cell's name carries flags and two
// settings, and each cell records the one it was created from) is written
// to the file exactly as the text of the netlist, header lines whole.
TEST(CdbioFiles, SaveWithHeaderLargerThanAPieceWritesExactlyTheNetlistText) {
    std::string text = "cdb-netlist 1\n";
    const int cells = 6000;
    const std::string pad(60, 'h');
    auto name = [&](int i) { return "\"top|" + pad + "|c" + std::to_string(i) + "\""; };
    for (int i = 0; i < cells; ++i) {
        text += "name " + name(i) + " flags=0x" + std::to_string(1 + i % 7) + "\n";
        text += "option " + name(i) + " 696 bool \"ON\"\n";
        text += "option " + name(i) + " 12 string \"value " + std::to_string(i) + "\"\n";
    }
    for (int i = 1; i < cells; ++i) text += "created_from " + name(i) + " " + name(i - 1) + "\n";
    text += "atom 1 CDB_ATOM_PIN \"p\"\n  out DB_PIN_OUT id=1\n";
    for (int i = 0; i < cells; ++i) {
        const int id = i + 2;
        text += "atom " + std::to_string(id) + " CDB_ATOM_POMA_LCELL_COMB " + name(i) + "\n";
        text += "  in DB_DATA_A src=" + std::to_string(id - 1) + "\n";
        text += "  out DB_COMB_OUT id=" + std::to_string(id) + "\n";
    }
    HDB_NAME_MGR names;
    CDB_NETLIST_FILE_EXTRAS extras;
    extras.name_mgr = &names;
    std::string error;
    std::unique_ptr<CDB_ATOM_NETLIST> nl = cdb_netlist_from_text(text, "header.cdb", &error, &extras);
    ASSERT_TRUE(nl) << error;
    std::string expected;
    ASSERT_TRUE(cdb_netlist_to_text(*nl, &expected, &error)) << error;
    const size_t header = expected.find("\natom ");
    ASSERT_NE(header, std::string::npos);
    ASSERT_GT(header, size_t(2) << 20);

    fs::path dir = fresh_dir("header");
    fs::path target = dir / "header.cdb";
    ASSERT_TRUE(cdb_save_netlist(*nl, target.string(), &error)) << error;
    EXPECT_TRUE(file_text(target) == expected);
    fs::remove_all(dir);
}

// The companion records: written from the save's list before every other
// record, read back with their lines, and read alone (up to the first other
// record, whatever follows) by cdb_read_netlist_companions; a malformed
// record or a list the writer cannot write is refused.
TEST(CdbioFiles, CompanionRecordsTravelWithTheFile) {
    const std::string hash_a(64, 'a'), hash_b = std::string(63, '0') + "f";
    std::string error;
    HDB_NAME_MGR netlist_names;
    CDB_NETLIST_FILE_EXTRAS first;
    first.name_mgr = &netlist_names;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = cdb_netlist_from_text(k_small, "f.cdb", &error, &first);
    ASSERT_TRUE(netlist) << error;
    CDB_NETLIST_FILE_EXTRAS saving;
    saving.companions = {{CDB_NETLIST_COMPANION::MEMORY, "out.cdb.0.mif", hash_a, 0},
                         {CDB_NETLIST_COMPANION::CLOCKS, "out \"x\".clocks", hash_b, 0}};
    std::string text;
    ASSERT_TRUE(cdb_netlist_to_text(*netlist, &text, &error, &saving)) << error;
    EXPECT_EQ(text.substr(0, text.find("counters")),
              "cdb-netlist 1\ncompanion memory \"out.cdb.0.mif\" sha256=" + hash_a +
                  "\ncompanion clocks \"out \\\"x\\\".clocks\" sha256=" + hash_b + "\n");
    HDB_NAME_MGR names;
    CDB_NETLIST_FILE_EXTRAS loading;
    loading.name_mgr = &names;
    ASSERT_TRUE(cdb_netlist_from_text(text, "f.cdb", &error, &loading)) << error;
    ASSERT_EQ(loading.companions.size(), 2u);
    EXPECT_EQ(loading.companions[1].kind, CDB_NETLIST_COMPANION::CLOCKS);
    EXPECT_EQ(loading.companions[1].name, "out \"x\".clocks");
    EXPECT_EQ(loading.companions[1].sha256, hash_b);
    EXPECT_EQ(loading.companions[1].line, 3);
    // Without companions the text is what it always was.
    std::string plain;
    ASSERT_TRUE(cdb_netlist_to_text(*netlist, &plain, &error)) << error;
    EXPECT_EQ(plain.find("companion"), std::string::npos);

    // Read alone from a file: the rest of the file is not read.
    const fs::path dir = fresh_dir("companions");
    write_text(dir / "c.cdb", text.substr(0, text.find("counters")) + "atom not a record at all\n");
    std::vector<CDB_NETLIST_COMPANION> read;
    ASSERT_TRUE(cdb_read_netlist_companions((dir / "c.cdb").string(), &read, &error)) << error;
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].name, "out.cdb.0.mif");
    write_text(dir / "old.cdb", k_small);
    ASSERT_TRUE(cdb_read_netlist_companions((dir / "old.cdb").string(), &read, &error)) << error;
    EXPECT_TRUE(read.empty());
    EXPECT_FALSE(cdb_read_netlist_companions(dir.string(), &read, &error));
    EXPECT_FALSE(cdb_read_netlist_companions((dir / "none.cdb").string(), &read, &error));
    fs::remove_all(dir);

    const struct {
        std::string record;  // the line after the header
        const char* what;    // the message after "f.cdb:2: " (or :3: after a first good record)
    } bad[] = {
        {"companion memory \"m.mif\"", "companion record needs: companion memory|clocks \"name\" sha256=HEX"},
        {"companion data \"m.mif\" sha256=" + hash_a, "unknown companion kind \"data\" (memory or clocks)"},
        {"companion memory \"m.mif\" md5=" + hash_a, "unknown field \"md5\" in companion record"},
        {"companion memory \"m.mif\" sha256=" + hash_a.substr(1), "companion \"m.mif\": sha256 needs 64 lower-case hex digits"},
        {"companion memory \"m.mif\" sha256=" + std::string(64, 'A'), "companion \"m.mif\": sha256 needs 64 lower-case hex digits"},
        {"companion memory \"../m.mif\" sha256=" + hash_a,
         "companion \"../m.mif\": a companion is named by its file name in the netlist's folder"},
        {"companion memory \"\" sha256=" + hash_a, "companion \"\": a companion is named by its file name in the netlist's folder"},
        {"companion clocks \"a.clocks\" sha256=" + hash_a + "\ncompanion clocks \"b.clocks\" sha256=" + hash_a,
         "second clocks companion (a netlist has one clock file)"},
        {"companion memory \"m.mif\" sha256=" + hash_a + "\ncompanion memory \"m.mif\" sha256=" + hash_b,
         "companion \"m.mif\" is given twice"},
        {"counters atom=3\ncompanion memory \"m.mif\" sha256=" + hash_a,
         "companion records come first (line 2 holds another record)"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.record);
        const int line = c.record.find('\n') == std::string::npos ? 2 : 3;
        EXPECT_FALSE(load_text("cdb-netlist 1\n" + c.record + "\n" + (k_small + 14), &error));
        EXPECT_EQ(error, "f.cdb:" + std::to_string(line) + ": " + c.what);
    }
    CDB_NETLIST_FILE_EXTRAS refused;
    refused.companions = {{CDB_NETLIST_COMPANION::MEMORY, "sub/m.mif", hash_a, 0}};
    EXPECT_FALSE(cdb_netlist_to_text(*netlist, &text, &error, &refused));
    EXPECT_EQ(error, "companion \"sub/m.mif\": a companion is named by its file name in the netlist's folder");
}

// The content hash is SHA-256: the standard's examples, and lengths on both
// sides of a block's room for the length.
TEST(CdbioFiles, ContentHashIsSha256) {
    EXPECT_EQ(cdb_content_hash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(cdb_content_hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(cdb_content_hash("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(cdb_content_hash(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// A file the committed outputs no longer need goes after the renames, and
// only while it holds the bytes named: one changed since, a folder at its
// name, and every file of a set that is not committed stay.
TEST(CdbioFiles, FilesNoLongerNeededGoAfterTheCommit) {
    const fs::path dir = fresh_dir("removals");
    std::string error;
    const std::string old_bytes = "old memory\n";
    for (const char* name : {"gone.mif", "changed.mif", "kept.mif"}) write_text(dir / name, old_bytes);
    fs::create_directory(dir / "folder.mif");
    {
        CDB_OUTPUT_FILES outputs;
        ASSERT_TRUE(outputs.stage((dir / "out.cdb").string(), "netlist\n", &error)) << error;
        outputs.remove_after_commit((dir / "kept.mif").string(), cdb_content_hash(old_bytes));
    }
    EXPECT_TRUE(fs::exists(dir / "kept.mif"));
    CDB_OUTPUT_FILES outputs;
    ASSERT_TRUE(outputs.stage((dir / "out.cdb").string(), "netlist\n", &error)) << error;
    for (const char* name : {"gone.mif", "changed.mif", "folder.mif", "never.mif"})
        outputs.remove_after_commit((dir / name).string(), cdb_content_hash(old_bytes));
    write_text(dir / "changed.mif", "edited by hand\n");
    ASSERT_TRUE(outputs.commit(&error)) << error;
    EXPECT_EQ(file_text(dir / "out.cdb"), "netlist\n");
    EXPECT_FALSE(fs::exists(dir / "gone.mif"));
    EXPECT_EQ(file_text(dir / "changed.mif"), "edited by hand\n");
    EXPECT_TRUE(fs::is_directory(dir / "folder.mif"));
    EXPECT_TRUE(fs::exists(dir / "kept.mif"));
    fs::remove_all(dir);
}
