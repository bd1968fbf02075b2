// Change-log entries through the file format: every kind written and read
// back field-equal, the writer's rules, the reader's format errors and the
// complete-log mode.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "suite/logdb/logdb.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/test_support.h"

namespace {

using physopt_test::read_file;
using physopt_test::write_file;
using ENTRY_PTR = std::unique_ptr<LOGDB_FSYN_LOG_ENTRY>;

// Fills every field with a value other than its initial one; `variant`
// chooses among a few shapes (list lengths 0, 3 and 1000; strings with
// escapes, non-ASCII bytes or empty).
class FILLER : public LOGDB_FIELD_VISITOR {
public:
    explicit FILLER(int variant) : m_variant(variant) {}
    void field(int& v) override { v = -1000 - m_n++ * 7; }
    void field(unsigned& v) override { v = 4000000000u + unsigned(m_n++); }
    void field(unsigned short& v) override { v = static_cast<unsigned short>(65535 - (m_n++ % 2)); }
    void field(bool& v) override { v = true; }
    void field(uint64_t& v) override { v = m_variant == 0 ? ~uint64_t(0) : 0x0123456789abcdefULL; }
    void field(std::string& v) override { v = text(m_n++); }
    void field(std::vector<int>& v) override {
        v.clear();
        for (std::size_t i = 0; i < count(); ++i) v.push_back(int(i) - 500);
    }
    void field(std::vector<unsigned short>& v) override {
        v.clear();
        for (std::size_t i = 0; i < count(); ++i) v.push_back(static_cast<unsigned short>(65535 - i));
    }
    void field(std::vector<std::string>& v) override {
        v.clear();
        for (std::size_t i = 0; i < count(); ++i) v.push_back(text(int(i)));
    }
    std::string text(int i) const {
        static const char* const texts[] = {"tab\there", "new\nline\r", "back\\slash\\t", "caf\xC3\xA9 \xFF", ""};
        return m_variant == 2 ? std::string() : std::string(texts[i % 5]);
    }

private:
    std::size_t count() const { return m_variant == 0 ? 1000 : m_variant == 1 ? 3 : 0; }
    int m_variant;
    int m_n = 0;
};

// An entry of `type` with every field set (and the kind's list rules kept).
ENTRY_PTR filled_entry(int type, int variant) {
    ENTRY_PTR e(logdb_create_entry(type));
    if (!e) return e;
    FILLER filler(variant);
    e->m_log_id = 100 + type;
    e->m_node_id = -(type + 1);
    e->m_node_name = variant == 2 ? "" : "top|a\tb\\c\n";
    e->visit_fields(filler);
    if (auto* c = dynamic_cast<LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION*>(e.get())) {
        const int slots = LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION::slot_count(type);
        c->m_connection_array.assign(static_cast<std::size_t>(slots), "src\t" + std::to_string(type));
    }
    return e;
}

std::vector<ENTRY_PTR> every_kind(int variant) {
    std::vector<ENTRY_PTR> out;
    for (int type = 0; type < LOGDB_FSYN_LOG_OPERATION_COUNT; ++type) out.push_back(filled_entry(type, variant));
    return out;
}

class LogdbEntries : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_cwd.ok()); }
    void TearDown() override { m_cwd.remove_contents(); }

    // Writes the entries to `name` through a fresh file object.
    static void write_all(const std::string& name, const std::vector<ENTRY_PTR>& entries) {
        LOGDB_FSYN_LOG_FILE file;
        file.init(true);
        file.set_file_name(name);
        for (const ENTRY_PTR& e : entries) ASSERT_TRUE(file.write_fsyn_log_entry(e.get())) << e->m_type;
    }
    // Reads `name` to its end; the error (empty when clean) goes to `error`.
    static std::vector<ENTRY_PTR> read_all(const std::string& name, std::string* error = nullptr,
                                           bool complete = false) {
        LOGDB_FSYN_LOG_FILE file;
        file.init(false);
        file.set_file_name(name);
        file.set_require_end_of_log(complete);
        std::vector<ENTRY_PTR> out;
        while (LOGDB_FSYN_LOG_ENTRY* e = file.read_fsyn_log_entry()) {
            out.emplace_back(e);
            EXPECT_EQ(file.get_entry_line(), int(out.size()));
        }
        EXPECT_EQ(file.has_read_error(), !file.get_read_error().empty());
        if (error) *error = file.get_read_error();
        // After the end every read gives null again.
        EXPECT_EQ(file.read_fsyn_log_entry(), nullptr);
        return out;
    }

    ruve_test::SCOPED_TEMP_CWD m_cwd;
};

TEST_F(LogdbEntries, EveryKindReadsBackFieldEqualInOrderAndClonesEqual) {
    for (int variant = 0; variant < 3; ++variant) {
        std::vector<ENTRY_PTR> entries = every_kind(variant);
        for (const ENTRY_PTR& e : entries) {
            ASSERT_TRUE(e);
            ENTRY_PTR copy(e->clone());
            EXPECT_TRUE(logdb_entries_equal(*e, *copy)) << "clone of " << e->m_type;
        }
        // REVISION_NUMBER keeps its text only when it has one.
        if (variant == 2) static_cast<LOGDB_FSYN_LOG_ENTRY_REVISION_NUMBER*>(entries[43].get())->m_revision = "7.1";
        write_all("db/all.kas", entries);
        std::string error;
        std::vector<ENTRY_PTR> back = read_all("db/all.kas", &error);
        EXPECT_EQ(error, "");
        ASSERT_EQ(back.size(), entries.size());
        for (std::size_t i = 0; i < back.size(); ++i)
            EXPECT_TRUE(logdb_entries_equal(*entries[i], *back[i])) << "variant " << variant << " code " << i;
        // Equal entries give equal bytes.
        const std::string bytes = read_file("db/all.kas");
        std::remove("db/all.kas");
        write_all("db/all.kas", back);
        EXPECT_EQ(read_file("db/all.kas"), bytes);
        std::remove("db/all.kas");
    }
    // Field equality sees a change in any one field.
    ENTRY_PTR a = filled_entry(LOGDB_FSYN_LOG_OPERATION_STORE_NODE_INFO, 1);
    ENTRY_PTR b(a->clone());
    static_cast<LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO*>(b.get())->m_connection_array[2] += "x";
    EXPECT_FALSE(logdb_entries_equal(*a, *b));
    ENTRY_PTR c(logdb_create_entry(LOGDB_FSYN_LOG_OPERATION_SET_INVERT));
    ENTRY_PTR d(logdb_create_entry(LOGDB_FSYN_LOG_OPERATION_CLEAR_INVERT));
    d->m_type = c->m_type;
    EXPECT_FALSE(logdb_entries_equal(*c, *d));  // another class
}

TEST_F(LogdbEntries, NewEntriesHaveTheirCodesAndInitialValues) {
    for (int type = 0; type < LOGDB_FSYN_LOG_OPERATION_COUNT; ++type) {
        ENTRY_PTR e(logdb_create_entry(type));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->m_type, type);
        EXPECT_EQ(e->m_node_name, "");
    }
    EXPECT_EQ(logdb_create_entry(47), nullptr);
    EXPECT_EQ(logdb_create_entry(-1), nullptr);
    EXPECT_EQ(LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_LCELL_COMB().m_connection_array,
              std::vector<std::string>(11, "UNCHANGED"));
    EXPECT_EQ(LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_LCELL_FF().m_connection_array,
              std::vector<std::string>(9, "UNCHANGED"));
    EXPECT_EQ(LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_IO().m_connection_array,
              std::vector<std::string>(16, "UNCHANGED"));
    LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM ram;
    EXPECT_TRUE(ram.m_connection_array.empty() && ram.m_sources.empty() && ram.m_port_types.empty() &&
                ram.m_port_indices.empty());
    // The replay hands a RAM entry on as a connection entry.
    EXPECT_NE(dynamic_cast<LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION*>(&ram), nullptr);
    EXPECT_EQ(LOGDB_FSYN_LOG_ENTRY_SET_LUTMASK::SUM, 1);
    // The header-only codes are the bare header class.
    for (int type : {1, 4, 5}) {
        ENTRY_PTR e(logdb_create_entry(type));
        EXPECT_EQ(typeid(*e), typeid(LOGDB_FSYN_LOG_ENTRY));
    }
}

TEST_F(LogdbEntries, RevisionTextAndWriteModes) {
    LOGDB_FSYN_LOG_ENTRY_REVISION_NUMBER empty, given;
    given.m_revision = "7.1";
    {
        LOGDB_FSYN_LOG_FILE file;
        file.set_file_name("db/rev.kas");
        EXPECT_FALSE(file.write_fsyn_log_entry(&empty));  // never init(true): no file
        file.init(false);
        EXPECT_FALSE(file.write_fsyn_log_entry(&empty));
        EXPECT_FALSE(file.file_exists());
        file.init(true);
        EXPECT_TRUE(file.write_fsyn_log_entry(&empty));
        file.close();
        EXPECT_TRUE(file.write_fsyn_log_entry(&given));  // close, then write appends
    }
    EXPECT_EQ(empty.m_revision, "");  // the entry itself is left as it is
    std::vector<ENTRY_PTR> back = read_all("db/rev.kas");
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(static_cast<LOGDB_FSYN_LOG_ENTRY_REVISION_NUMBER*>(back[0].get())->m_revision, "7.2");
    EXPECT_EQ(static_cast<LOGDB_FSYN_LOG_ENTRY_REVISION_NUMBER*>(back[1].get())->m_revision, "7.1");
    EXPECT_EQ(read_file("db/rev.kas"), "43\t0\t0\t\t7.2\n43\t0\t0\t\t7.1\n");
}

TEST_F(LogdbEntries, WriterRefusesEntriesThatBreakARule) {
    struct CASE {
        const char* what;
        ENTRY_PTR (*make)();
    };
    const CASE cases[] = {
        {"a type code from 0 to 46",
         [] {
             ENTRY_PTR e(new LOGDB_FSYN_LOG_ENTRY(47));
             return e;
         }},
        {"a type code of the entry's class",
         [] {
             ENTRY_PTR e(logdb_create_entry(14));
             e->m_type = 15;
             return e;
         }},
        {"a connection array of 11 slots for code 28",
         [] {
             ENTRY_PTR e(logdb_create_entry(28));
             static_cast<LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION*>(e.get())->m_connection_array.pop_back();
             return e;
         }},
        {"an empty connection array for code 31",
         [] {
             ENTRY_PTR e(logdb_create_entry(31));
             static_cast<LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION*>(e.get())->m_connection_array.push_back("x");
             return e;
         }},
        {"sources, port types and port indices of equal length",
         [] {
             ENTRY_PTR e(logdb_create_entry(31));
             static_cast<LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM*>(e.get())->m_sources.push_back("x");
             return e;
         }},
        {"port codes and connection words of equal length",
         [] {
             ENTRY_PTR e(logdb_create_entry(27));
             static_cast<LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO*>(e.get())->m_input_port_type.push_back(1);
             return e;
         }},
        {"output types and output names of equal length",
         [] {
             ENTRY_PTR e(logdb_create_entry(27));
             static_cast<LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO*>(e.get())->m_output_port_name.push_back("o");
             return e;
         }},
        {"a string of at most 1 MiB",
         [] {
             ENTRY_PTR e(logdb_create_entry(0));
             e->m_node_name.assign(LOGDB_MAX_STRING_BYTES + 1, 'n');
             return e;
         }},
        {"a list of at most 1000000 items",
         [] {
             ENTRY_PTR e(logdb_create_entry(3));
             static_cast<LOGDB_FSYN_LOG_ENTRY_DELETE_ATOM*>(e.get())->m_output_names.resize(LOGDB_MAX_LIST_ITEMS + 1);
             return e;
         }},
    };
    for (const CASE& c : cases) {
        MSG_CAPTURE capture;
        LOGDB_FSYN_LOG_FILE file;
        file.init(true);
        file.set_file_name("bad.kas");
        ENTRY_PTR e = c.make();
        EXPECT_FALSE(file.write_fsyn_log_entry(e.get())) << c.what;
        EXPECT_EQ(capture.internal_error_count(c.what), 1) << c.what;
        EXPECT_FALSE(file.file_exists()) << c.what;
    }
    // The limits themselves are allowed.
    ENTRY_PTR e(logdb_create_entry(0));
    e->m_node_name.assign(LOGDB_MAX_STRING_BYTES, '\t');
    write_all("max.kas", {});
    {
        LOGDB_FSYN_LOG_FILE file;
        file.init(true);
        file.set_file_name("max.kas");
        EXPECT_TRUE(file.write_fsyn_log_entry(e.get()));
    }
    std::vector<ENTRY_PTR> back = read_all("max.kas");
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(logdb_entries_equal(*e, *back[0]));
}

TEST_F(LogdbEntries, AppendedFilesReadAsOneLogInOrder) {
    std::vector<ENTRY_PTR> first, second;
    first.push_back(filled_entry(43, 1));
    first.push_back(filled_entry(27, 1));
    second.push_back(filled_entry(31, 1));
    second.push_back(filled_entry(46, 1));
    write_all("a.kas", first);
    write_all("b.kas", second);
    {
        LOGDB_FSYN_LOG_FILE final_log;
        final_log.init(true);
        final_log.set_file_name("final.psl");
        EXPECT_TRUE(final_log.append_file("a.kas"));
        EXPECT_TRUE(final_log.append_file("b.kas"));
        final_log.close();
        const std::string before = read_file("final.psl");
        EXPECT_FALSE(final_log.append_file("missing.map.psl"));
        final_log.close();
        EXPECT_EQ(read_file("final.psl"), before);
    }
    std::string error;
    std::vector<ENTRY_PTR> back = read_all("final.psl", &error, true);
    EXPECT_EQ(error, "");
    ASSERT_EQ(back.size(), 4u);
    EXPECT_TRUE(logdb_entries_equal(*back[0], *first[0]));
    EXPECT_TRUE(logdb_entries_equal(*back[1], *first[1]));
    EXPECT_TRUE(logdb_entries_equal(*back[2], *second[0]));
    EXPECT_TRUE(logdb_entries_equal(*back[3], *second[1]));
}

TEST_F(LogdbEntries, FormatErrorsNameFileAndLine) {
    const std::string good = "42\t5\t0\tDUMMY_NAME\n";
    struct CASE {
        const char* what;
        std::string content;
        const char* error;  // after "bad.kas:"
        std::size_t entries_before;
    };
    const CASE cases[] = {
        {"code 47", good + "47\t1\t0\tx\n", "2: unknown entry type 47", 1},
        {"code -1", "-1\t1\t0\tx\n", "1: unknown entry type -1", 0},
        {"non-number code", "abc\t1\t0\tx\n", "1: field 1: bad entry type 'abc'", 0},
        {"non-number log id", "42\tx1\t0\tx\n", "1: field 2: bad integer 'x1'", 0},
        {"int out of range", "42\t2147483648\t0\tx\n", "1: field 2: 2147483648 out of range for a integer", 0},
        {"missing field", "6\t1\t2\tn\t11\n", "1: missing field 6", 0},
        {"extra field", good + "42\t1\t0\tx\textra\n", "2: extra field 5", 1},
        {"16-bit index", "6\t1\t2\tn\t11\t65536\n", "1: field 6: 65536 out of range for a 16-bit index", 0},
        {"bool", "2\t1\t2\tn\tref\t2\t0\n", "1: field 6: bad bool '2'", 0},
        {"bad escape", "2\t1\t2\tn\\x\tref\t1\t0\n", "1: field 4: bad escape in a string", 0},
        {"trailing backslash", "2\t1\t2\tn\\\tref\t1\t0\n", "1: field 4: bad escape in a string", 0},
        {"count over the limit", "3\t1\t2\tn\t1000000000000\t0\n",
         "1: field 5: list count 1000000000000 over the limit 1000000", 0},
        {"count one over", "3\t1\t2\tn\t1000001\t0\n", "1: field 5: list count 1000001 over the limit 1000000", 0},
        {"negative count", "3\t1\t2\tn\t-1\t0\n", "1: field 5: -1 out of range for a list count", 0},
        {"empty line", good + "\n" + good, "2: empty line", 1},
        {"no final newline", good + "42\t6\t0\tDUMMY_NAME", "2: the last line ends without a newline", 1},
        {"short mask", "8\t1\t2\tn\t0\tffff\t0\n", "1: field 6: bad 64-bit mask 'ffff'", 0},
        {"connection array size", "28\t1\t2\tn\t1\tGND\n",
         "1: the entry needs a connection array of 11 slots for code 28", 0},
        {"parallel lists", "31\t1\t2\tn\t0\t1\tGND\t0\t0\n",
         "1: the entry needs sources, port types and port indices of equal length", 0},
    };
    for (const CASE& c : cases) {
        write_file("bad.kas", c.content);
        std::string error;
        std::vector<ENTRY_PTR> back = read_all("bad.kas", &error);
        EXPECT_EQ(error, std::string("bad.kas:") + c.error) << c.what;
        EXPECT_EQ(back.size(), c.entries_before) << c.what;
    }
    // A file that cannot be opened is an error naming the file.
    std::string error;
    EXPECT_TRUE(read_all("missing.kas", &error).empty());
    EXPECT_EQ(error, "missing.kas: cannot open: No such file or directory");
}

// Only a regular file or a pipe is read: a directory, something else, or a
// link to one is refused by its kind in either mode, never read as a file
// without entries; a pipe reads as the file it carries.
TEST_F(LogdbEntries, OnlyFilesAndPipesAreRead) {
    const std::string rev = "43\t1\t0\tDUMMY_NAME\t7.2\n";
    const std::string end = "46\t2\t0\tDUMMY_NAME\n";
    ASSERT_EQ(::mkdir("dir", 0700), 0);
    ASSERT_TRUE(physopt_test::make_socket_file("sock"));
    ASSERT_EQ(::symlink("dir", "dir_link"), 0);
    write_file("log.psl", rev + end);
    ASSERT_EQ(::symlink("log.psl", "log_link"), 0);
    struct CASE {
        const char* path;
        const char* error;
        std::size_t entries;
    } cases[] = {
        {"dir", "dir: is a directory", 0},
        {"dir_link", "dir_link: is a directory", 0},
        {"sock", "sock: not a regular file", 0},
        {"log_link", "", 2},
    };
    for (bool complete : {false, true}) {
        for (const CASE& c : cases) {
            std::string error;
            EXPECT_EQ(read_all(c.path, &error, complete).size(), c.entries) << c.path;
            EXPECT_EQ(error, c.error) << c.path << " complete " << complete;
        }
    }
    // An entry appended from something that is no file appends nothing.
    LOGDB_FSYN_LOG_FILE out;
    out.init(true);
    out.set_file_name("copy.psl");
    EXPECT_FALSE(out.append_file("dir"));
    EXPECT_FALSE(out.append_file("sock"));
    EXPECT_TRUE(out.append_file("log.psl"));
    out.close();
    EXPECT_EQ(read_file("copy.psl"), rev + end);

    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    std::thread writer([&] { write_file("fifo", rev + end); });
    std::string error;
    EXPECT_EQ(read_all("fifo", &error, true).size(), 2u);
    writer.join();
    EXPECT_EQ(error, "");
}

TEST_F(LogdbEntries, CutFilesAndOtherFilesAreRecognised) {
    std::vector<ENTRY_PTR> entries = every_kind(1);
    write_all("whole.kas", entries);
    const std::string bytes = read_file("whole.kas");
    // Cut inside the last entry: the entries before it, then the error.
    const std::size_t last_start = bytes.rfind('\n', bytes.size() - 2) + 1;
    write_file("cut.kas", bytes.substr(0, last_start + 3));
    std::string error;
    std::vector<ENTRY_PTR> back = read_all("cut.kas", &error);
    EXPECT_EQ(back.size(), entries.size() - 1);
    EXPECT_EQ(error, "cut.kas:47: the last line ends without a newline");
    // A BLIF netlist is no log.
    write_file("net.blif", ".model top\n.inputs a b\n.outputs y\n.names a b y\n11 1\n.end\n");
    back = read_all("net.blif", &error);
    EXPECT_TRUE(back.empty());
    EXPECT_EQ(error.compare(0, 11, "net.blif:1:"), 0) << error;
    // A clean file ends with null and no error.
    back = read_all("whole.kas", &error);
    EXPECT_EQ(back.size(), entries.size());
    EXPECT_EQ(error, "");
}

TEST_F(LogdbEntries, CompleteLogModeAsksForEndOfLog) {
    const std::string rev = "43\t1\t0\tDUMMY_NAME\t7.2\n";
    const std::string print = "42\t2\t0\tDUMMY_NAME\n";
    const std::string end = "46\t3\t0\tDUMMY_NAME\n";
    struct CASE {
        const char* what;
        std::string content;
        bool complete;
        const char* error;
        std::size_t entries;
    };
    const CASE cases[] = {
        {"complete log", rev + rev + print + end, true, "", 4},
        {"without its last line", rev + rev + print, true, "log.psl:4: the log ends without END_OF_LOG (truncated)",
         3},
        {"empty file", "", true, "log.psl:1: the log is empty (no END_OF_LOG)", 0},
        {"empty part file", "", false, "", 0},
        {"END_OF_LOG only", end, true, "", 1},
        {"default mode reads a part file", rev + rev + print, false, "", 3},
        {"two complete logs", rev + end + rev + print + end, true, "", 5},
        {"END_OF_LOG in the middle only", rev + end + rev, true,
         "log.psl:4: the log ends without END_OF_LOG (truncated)", 3},
    };
    for (const CASE& c : cases) {
        write_file("log.psl", c.content);
        std::string error;
        std::vector<ENTRY_PTR> back = read_all("log.psl", &error, c.complete);
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(back.size(), c.entries) << c.what;
    }
}

TEST_F(LogdbEntries, DatabaseKeepsTheEntriesAdded) {
    LOGDB_DATABASE::load_database();
    LOGDB_DATABASE* db = LOGDB_DATABASE::get_database();
    ASSERT_NE(db, nullptr);
    db->clear();
    db->add_entry(LOGDB_DATABASE_ENTRY{4, {"FSYN_LOG_CREATED", "db/top.cmp.psl"}});
    LOGDB_DATABASE::load_database();  // loading again keeps what is there
    ASSERT_EQ(LOGDB_DATABASE::get_database()->get_entries().size(), 1u);
    EXPECT_EQ(db->get_entries()[0].kind, 4);
    EXPECT_EQ(db->get_entries()[0].strings[1], "db/top.cmp.psl");
    db->clear();
}

}  // namespace
