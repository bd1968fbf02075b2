/*
 * Turns change-log entries into tab-separated text lines and back, and keeps the file object that
 * appends and reads them. A line holds the type code, log id, node id, node name and then the
 * fields of the entry's class. visit_fields hands those fields to FIELD_WRITER on the way out and
 * to LOGDB_LINE_READER on the way in, so both sides share one field order. An entry is checked as
 * a whole before its bytes go to the file, and the first bad line ends a read until set_file_name
 * starts a new one. The write stream and the read stream are separate and are opened on first
 * need.
 */
#include "suite/logdb/logdb.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstring>
#include <memory>
#include <typeinfo>

#include "suite/fio/fio.h"
#include "suite/msg/msg.h"

// format_entry writes this text for a revision entry that has none of its own.
const char* const LOGDB_COMPILER_REVISION = "7.2";

namespace {

// The caller passes its own __LINE__; taken here, it would name this helper in each report.
void logdb_internal_error(const char* condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "LOGDB", __FILE__, line);
}

// ---------------------------------------------------------------------------
// Writing a line
// ---------------------------------------------------------------------------

void append_int(std::string& out, long long v) {
    // Room for the longest value: 19 digits and a sign. Digits are made from the last to the
    // first, so the buffer fills from its end.
    char buf[24];
    char* end = buf + sizeof buf;
    char* p = end;
    const bool negative = v < 0;
    // The sign is dropped in unsigned arithmetic because the lowest long long,
    // -9223372036854775808, has no positive counterpart; 0 minus its unsigned form gives
    // 9223372036854775808.
    unsigned long long u = negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    // The body runs once even for 0, which gives "0" and not an empty field.
    do {
        *--p = char('0' + u % 10);
        u /= 10;
    } while (u);
    if (negative) *--p = '-';
    out.append(p, end);
}

// Keeps tabs and line ends inside a value from being read as field or line ends: a, tab, b is
// written as the four characters a\tb. The backslash is doubled, so a value that already holds a
// backslash and a t stays distinct from a tab. LOGDB_LINE_READER::unescape is the inverse and must
// know the same escapes.
void append_escaped(std::string& out, const std::string& s) {
    for (char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
}

// Appends the fields of an entry, each after a tab; notes the first broken
// limit instead of stopping.
class FIELD_WRITER : public LOGDB_FIELD_VISITOR {
public:
    explicit FIELD_WRITER(std::string& out) : m_out(out) {}
    void field(int& v) override { sep(), append_int(m_out, v); }
    void field(unsigned& v) override { sep(), append_int(m_out, v); }
    void field(unsigned short& v) override { sep(), append_int(m_out, v); }
    void field(bool& v) override { sep(), m_out += v ? '1' : '0'; }
    void field(uint64_t& v) override {
        static const char digits[] = "0123456789abcdef";
        sep();
        // Writes all 16 digits, high ones first, with leading zeros: 42 becomes fourteen zeros and
        // "2a". The reader refuses a mask of another length.
        for (int shift = 60; shift >= 0; shift -= 4) m_out += digits[(v >> shift) & 0xF];
    }
    void field(std::string& v) override { sep(), string(v); }
    // A list is its length followed by one field per item: {7, 9} adds the fields 2, 7 and 9, and
    // an empty list adds just 0. The reader needs the length to know where the next member starts.
    void field(std::vector<int>& v) override {
        count(v.size());
        for (int x : v) sep(), append_int(m_out, x);
    }
    void field(std::vector<unsigned short>& v) override {
        count(v.size());
        for (unsigned short x : v) sep(), append_int(m_out, x);
    }
    void field(std::vector<std::string>& v) override {
        count(v.size());
        for (const std::string& x : v) sep(), string(x);
    }
    void string(const std::string& v) {
        // The size is taken before escaping, as the reader measures it after unescaping. The text
        // is appended even when it is too long; format_entry returns the error afterwards.
        if (v.size() > LOGDB_MAX_STRING_BYTES && !m_error) m_error = "a string of at most 1 MiB";
        append_escaped(m_out, v);
    }
    const char* error() const { return m_error; }

private:
    // The tab goes before a field, never after it, since the reader takes a trailing tab as the
    // start of one more field.
    void sep() { m_out += '\t'; }
    void count(std::size_t n) {
        if (n > LOGDB_MAX_LIST_ITEMS && !m_error) m_error = "a list of at most 1000000 items";
        sep();
        append_int(m_out, static_cast<long long>(n));
    }
    std::string& m_out;
    const char* m_error = nullptr;
};

// The whole line of an entry (with its newline); null error when it may be written.
const char* format_entry(LOGDB_FSYN_LOG_ENTRY& e, std::string& out, bool store_revision) {
    out.clear();
    append_int(out, e.m_type);
    out += '\t';
    append_int(out, e.m_log_id);
    out += '\t';
    append_int(out, e.m_node_id);
    FIELD_WRITER w(out);
    // The name goes through the writer, which gives it its tab, its escapes and the string limit.
    w.field(e.m_node_name);
    auto* revision = dynamic_cast<LOGDB_FSYN_LOG_ENTRY_REVISION_NUMBER*>(&e);
    if (store_revision && revision && revision->m_revision.empty()) {
        // The constant goes to the line only; the entry keeps its empty revision. This single
        // field is written in place of visit_fields.
        std::string stored = LOGDB_COMPILER_REVISION;
        w.field(stored);
    } else {
        e.visit_fields(w);
    }
    out += '\n';
    // The checks follow the formatting, so out holds the full text even when an error is returned;
    // logdb_entries_equal relies on that.
    if (e.m_type < 0 || e.m_type >= LOGDB_FSYN_LOG_OPERATION_COUNT) return "a type code from 0 to 46";
    // The reader picks the class by the code alone. A code of another class would have this line's
    // fields read as that class's fields.
    if (!e.accepts_type(e.m_type)) return "a type code of the entry's class";
    if (w.error()) return w.error();
    return e.check_fields();
}

}  // namespace

// ---------------------------------------------------------------------------
// Entries
// ---------------------------------------------------------------------------

bool LOGDB_FSYN_LOG_ENTRY::accepts_type(int type) const {
    // These are the codes for which logdb_create_entry makes a plain base object. A code added
    // there but not here would read in and then be refused on writing.
    return type == LOGDB_FSYN_LOG_OPERATION_UNUSED_1 || type == LOGDB_FSYN_LOG_OPERATION_UNUSED_4 ||
           type == LOGDB_FSYN_LOG_OPERATION_UNUSED_5;
}

// Null means the entry is consistent. Otherwise the text names the broken rule: the reader puts it
// after "the entry needs", and the writer reports it as the failed condition.
const char* LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO::check_fields() const {
    if (m_input_port_type.size() != m_connection_array.size())
        return "port codes and connection words of equal length";
    if (m_output_port_type.size() != m_output_port_name.size())
        return "output types and output names of equal length";
    return nullptr;
}

// Number of connection slots for a code: 0 for the RAM code, whose array must stay empty, and -1
// for a code that is no connection change. check_fields repeats the sizes 11, 9 and 16, so both
// must change together.
int LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION::slot_count(int type) {
    switch (type) {
        case LOGDB_FSYN_LOG_OPERATION_ADD_REMOVE_CONNECTION_LCELL_COMB: return 11;
        case LOGDB_FSYN_LOG_OPERATION_ADD_REMOVE_CONNECTION_LCELL_FF: return 9;
        case LOGDB_FSYN_LOG_OPERATION_ADD_REMOVE_CONNECTION_IO: return 16;
        case LOGDB_FSYN_LOG_OPERATION_ADD_REMOVE_CONNECTION_RAM: return 0;
        default: return -1;
    }
}

LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION::LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION(int type)
    : LOGDB_FSYN_LOG_ENTRY(type) {
    const int slots = slot_count(type);
    // A new entry gets the length that check_fields asks for, nine slots for code 29, say. The
    // test also keeps -1 from being cast to a huge size.
    if (slots > 0) m_connection_array.assign(static_cast<std::size_t>(slots), "UNCHANGED");
}

bool LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION::accepts_type(int type) const {
    // Relies on the three codes 28, 29 and 30 being consecutive; the RAM code 31 lies outside the
    // range.
    return type >= LOGDB_FSYN_LOG_OPERATION_ADD_REMOVE_CONNECTION_LCELL_COMB &&
           type <= LOGDB_FSYN_LOG_OPERATION_ADD_REMOVE_CONNECTION_IO;
}

const char* LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION::check_fields() const {
    switch (m_type) {
        case LOGDB_FSYN_LOG_OPERATION_ADD_REMOVE_CONNECTION_LCELL_COMB:
            return m_connection_array.size() == 11 ? nullptr : "a connection array of 11 slots for code 28";
        case LOGDB_FSYN_LOG_OPERATION_ADD_REMOVE_CONNECTION_LCELL_FF:
            return m_connection_array.size() == 9 ? nullptr : "a connection array of 9 slots for code 29";
        case LOGDB_FSYN_LOG_OPERATION_ADD_REMOVE_CONNECTION_IO:
            return m_connection_array.size() == 16 ? nullptr : "a connection array of 16 slots for code 30";
        default: return nullptr;
    }
}

const char* LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM::check_fields() const {
    if (!m_connection_array.empty()) return "an empty connection array for code 31";
    // Comparing both other lists with m_sources is enough to prove all three equal in length.
    if (m_sources.size() != m_port_types.size() || m_sources.size() != m_port_indices.size())
        return "sources, port types and port indices of equal length";
    return nullptr;
}

bool logdb_entries_equal(const LOGDB_FSYN_LOG_ENTRY& a, const LOGDB_FSYN_LOG_ENTRY& b) {
    if (typeid(a) != typeid(b)) return false;
    // The escaped text of the fields is one-to-one with their values.
    std::string ta, tb;
    // The casts are needed because visitors take plain references, which the reader assigns to;
    // FIELD_WRITER only reads them. Errors are ignored, so entries that could not be written still
    // compare. Passing false keeps an empty revision different from one that spells out the
    // constant.
    format_entry(const_cast<LOGDB_FSYN_LOG_ENTRY&>(a), ta, false);
    format_entry(const_cast<LOGDB_FSYN_LOG_ENTRY&>(b), tb, false);
    return ta == tb;
}

// The caller owns the new entry. An unknown code gives null, which the reader reports as an
// unknown entry type.
LOGDB_FSYN_LOG_ENTRY* logdb_create_entry(int type) {
    switch (type) {
// Pastes KIND into both the enumerator and the class name, so the two must be spelled alike. An
// operation without a case here can't be read back.
#define LOGDB_CASE(KIND) \
    case LOGDB_FSYN_LOG_OPERATION_##KIND: return new LOGDB_FSYN_LOG_ENTRY_##KIND;
        LOGDB_CASE(PRE_PLACEMENT_FLOW)
        LOGDB_CASE(INSERT_ATOM)
        LOGDB_CASE(DELETE_ATOM)
        LOGDB_CASE(CREATE_ITERM)
        LOGDB_CASE(CREATE_OTERM)
        LOGDB_CASE(SET_LUTMASK)
        LOGDB_CASE(SET_USAGE_AS)
        LOGDB_CASE(RESET_DELAY_CHAIN)
        LOGDB_CASE(SET_CONNECTED_TO_DELAY_CHAIN)
        LOGDB_CASE(SET_DELAY_CHAIN_INDEX)
        LOGDB_CASE(SET_USER_DELAY_CHAIN)
        LOGDB_CASE(CLEAR_INVERT)
        LOGDB_CASE(SET_INVERT)
        LOGDB_CASE(SET_GLOBAL)
        LOGDB_CASE(CLEAR_GLOBAL)
        LOGDB_CASE(CLEAR_USAGE_AS)
        LOGDB_CASE(REPLACE_INPUT_TERM_BY_TYPE)
        LOGDB_CASE(REPLACE_OUTPUT_TERM_BY_TYPE)
        LOGDB_CASE(REMOVE_UNORDERED_FANOUT_TERM)
        LOGDB_CASE(SET_INSTANCE_NAME)
        LOGDB_CASE(MOVE_BOUNDARY_PORT_ID)
        LOGDB_CASE(SET_BOUNDARY_PORT_ID)
        LOGDB_CASE(DISCONNECT_BOUNDARY_PORT_ID)
        LOGDB_CASE(SET_ITERM_PROPERTIES)
        LOGDB_CASE(STORE_NODE_INFO)
        LOGDB_CASE(ADD_REMOVE_CONNECTION_LCELL_COMB)
        LOGDB_CASE(ADD_REMOVE_CONNECTION_LCELL_FF)
        LOGDB_CASE(ADD_REMOVE_CONNECTION_IO)
        LOGDB_CASE(ADD_REMOVE_CONNECTION_RAM)
        LOGDB_CASE(SET_OUTPUT_PORT_CLOCK)
        LOGDB_CASE(SET_OUTPUT_PORT_CLEAR)
        LOGDB_CASE(SET_INPUT_PORT_CLOCK)
        LOGDB_CASE(SET_INPUT_PORT_CLEAR)
        LOGDB_CASE(SET_INPUT_PORT_WIDTH)
        LOGDB_CASE(CLEAR_ATOM_CONSTRAINTS)
        LOGDB_CASE(COPY_ATOM_LOCATION_CONSTRAINTS)
        LOGDB_CASE(COPY_OTERM_TIMING_ASSIGNMENTS)
        LOGDB_CASE(SET_USER_LCELL)
        LOGDB_CASE(SET_INVERT_OBSERVABLE)
        LOGDB_CASE(END_OF_LOG_PRINT)
        LOGDB_CASE(REVISION_NUMBER)
        LOGDB_CASE(CONFIRM_CLKBUF)
        LOGDB_CASE(IGNORE_PARTITION_BP_INFO)
        LOGDB_CASE(END_OF_LOG)
#undef LOGDB_CASE
        case LOGDB_FSYN_LOG_OPERATION_UNUSED_1:
        case LOGDB_FSYN_LOG_OPERATION_UNUSED_4:
        case LOGDB_FSYN_LOG_OPERATION_UNUSED_5: return new LOGDB_FSYN_LOG_ENTRY(type);
        default: return nullptr;
    }
}

// ---------------------------------------------------------------------------
// Reading a line
// ---------------------------------------------------------------------------

// Reads the fields of one line from the file object's buffer.  Every token
// is bounded (no allocation by a count or length beyond the limits); the
// first problem ends the line with a message.
class LOGDB_LINE_READER : public LOGDB_FIELD_VISITOR {
public:
    // get() returns bytes as 0 to 255, so -1 can't be mistaken for one.
    static constexpr int END = -1;
    // An escaped string may take two bytes per byte.
    static constexpr std::size_t MAX_TOKEN_BYTES = 2 * LOGDB_MAX_STRING_BYTES;

    // Buffer and position stay in the file object, so a new reader for each line goes on where the
    // last one stopped.
    explicit LOGDB_LINE_READER(LOGDB_FSYN_LOG_FILE& file) : m_file(file) {}

    // Reads the next token; the delimiter after it is m_delim ('\t', '\n'
    // or END).  False (with an error) on a token over the size limit.
    bool next_token() {
        m_token.clear();
        ++m_field;
        for (;;) {
            int c = get();
            if (c == END || c == '\t' || c == '\n') {
                m_delim = c;
                return true;
            }
            // Tested before the append, so the token never grows past the limit, even on a file
            // without any tab or newline.
            if (m_token.size() >= MAX_TOKEN_BYTES) return fail("field " + std::to_string(m_field) + " is too long");
            m_token += char(c);
        }
    }

    // Reads a token that the line must still have.
    bool next_field() {
        // After an error nothing more is read. visit_fields can therefore run through its
        // remaining members, and the caller checks once at the end.
        if (!m_error.empty()) return false;
        // m_delim is what followed the previous token. A newline there means this line is used up,
        // and stopping here leaves the next line untouched: a line of just "7" fails with "missing
        // field 2".
        if (m_delim == '\n') return fail("missing field " + std::to_string(m_field + 1));
        if (m_delim == END) return fail("the last line ends without a newline");
        if (!next_token()) return false;
        // A proper line ends with its newline, never with the file.
        if (m_delim == END) return fail("the last line ends without a newline");
        return true;
    }

    bool parse_integer(long long lo, long long hi, long long& out, const char* what) {
        const std::string& t = m_token;
        std::size_t i = 0;
        bool negative = false;
        if (i < t.size() && t[i] == '-') negative = true, ++i;
        // Refuses an empty text and a lone minus. Nineteen digits at most keep v from wrapping,
        // since 9999999999999999999 still fits in 64 unsigned bits.
        if (i == t.size() || t.size() - i > 19) return bad(what);
        unsigned long long v = 0;
        for (; i < t.size(); ++i) {
            if (t[i] < '0' || t[i] > '9') return bad(what);
            v = v * 10 + unsigned(t[i] - '0');
        }
        // Must come before the cast to a signed value, which can't hold more.
        if (v > 9223372036854775807ULL) return out_of_range(what);
        const long long s = negative ? -static_cast<long long>(v) : static_cast<long long>(v);
        if (s < lo || s > hi) return out_of_range(what);
        out = s;
        return true;
    }

    bool read_integer(long long lo, long long hi, long long& out, const char* what) {
        return next_field() && parse_integer(lo, hi, out, what);
    }

    // On failure this and the other number forms leave v as it was; the message is kept in m_error
    // and end_of_line() returns false.
    void field(int& v) override {
        long long x = 0;
        if (read_integer(-2147483648LL, 2147483647LL, x, "integer")) v = int(x);
    }
    void field(unsigned& v) override {
        long long x = 0;
        if (read_integer(0, 4294967295LL, x, "unsigned integer")) v = unsigned(x);
    }
    void field(unsigned short& v) override {
        long long x = 0;
        if (read_integer(0, 65535, x, "16-bit index")) v = static_cast<unsigned short>(x);
    }
    void field(bool& v) override {
        if (!next_field()) return;
        if (m_token == "0" || m_token == "1")
            v = m_token == "1";
        else
            bad("bool");
    }
    void field(uint64_t& v) override {
        if (!next_field()) return;
        // Exactly the 16 digits that FIELD_WRITER makes; capital hex digits are accepted too.
        if (m_token.size() != 16) return void(bad("64-bit mask"));
        uint64_t x = 0;
        for (char c : m_token) {
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return void(bad("64-bit mask"));
            // Each digit moves the earlier ones up four bits: "2a" at the end gives 2, then 2 * 16
            // + 10 = 42.
            x = (x << 4) | uint64_t(d);
        }
        v = x;
    }
    void field(std::string& v) override {
        if (next_field()) unescape(v);
    }
    void field(std::vector<int>& v) override { list(v); }
    void field(std::vector<unsigned short>& v) override { list(v); }
    void field(std::vector<std::string>& v) override { list(v); }

    // The line must end here.
    bool end_of_line() {
        // To be called after the last field: an error from any earlier field surfaces here. A tab
        // after the last field counts as an extra field, even with nothing behind it.
        if (!m_error.empty()) return false;
        if (m_delim == '\t') return fail("extra field " + std::to_string(m_field + 1));
        if (m_delim == END) return fail("the last line ends without a newline");
        return true;
    }

    bool fail(const std::string& what) {
        // The first message wins, as later ones would only follow from it. The false result lets
        // callers write "return fail(...)".
        if (m_error.empty()) m_error = what;
        return false;
    }
    const std::string& error() const { return m_error; }
    const std::string& token() const { return m_token; }
    int delim() const { return m_delim; }

private:
    int get() {
        LOGDB_FSYN_LOG_FILE& f = m_file;
        // Refills the buffer once it is used up. Tokens are copied out byte by byte, so one may
        // run across a refill.
        if (f.m_read_pos == f.m_read_end) {
            if (!f.m_read_file) return END;
            f.m_read_end = std::fread(f.m_read_buffer.data(), 1, f.m_read_buffer.size(), f.m_read_file);
            f.m_read_pos = 0;
            if (f.m_read_end == 0) {
                // A failed read is no end of the file.
                if (std::ferror(f.m_read_file)) fail(std::string("read error: ") + std::strerror(errno));
                // After a read error m_error is already set, and that keeps read_fsyn_log_entry
                // from taking this END for the clean end of the log.
                return END;
            }
        }
        // Without the cast a byte 0xFF could turn into -1, which is END.
        return static_cast<unsigned char>(f.m_read_buffer[f.m_read_pos++]);
    }

    template <class T>
    void list(std::vector<T>& v) {
        long long n = 0;
        if (!next_field()) return;
        // Parsed with the full range, so that a count over the limit gets its own message below.
        if (!parse_integer(0, 9223372036854775807LL, n, "list count")) return;
        if (n > static_cast<long long>(LOGDB_MAX_LIST_ITEMS)) {
            fail("field " + std::to_string(m_field) + ": list count " + m_token + " over the limit 1000000");
            return;
        }
        // No space is reserved from the count: a short line that claims 1000000 items fails at the
        // first missing field, having stored only the items it really had.
        v.clear();
        for (long long i = 0; i < n && m_error.empty(); ++i) {
            T item{};
            field(item);
            if (m_error.empty()) v.push_back(std::move(item));
        }
    }

    void unescape(std::string& v) {
        v.clear();
        for (std::size_t i = 0; i < m_token.size(); ++i) {
            char c = m_token[i];
            if (c != '\\') {
                v += c;
                continue;
            }
            // A backslash at the very end yields a zero byte here, which matches no case and is
            // refused as a bad escape.
            const char n = i + 1 < m_token.size() ? m_token[i + 1] : '\0';
            switch (n) {
                case '\\': v += '\\'; break;
                case 't': v += '\t'; break;
                case 'n': v += '\n'; break;
                case 'r': v += '\r'; break;
                default: fail("field " + std::to_string(m_field) + ": bad escape in a string"); return;
            }
            // Skips the second character of the escape; the loop itself steps over the backslash.
            ++i;
        }
        // The token limit allows twice this size, so a string of 1.5 MiB without escapes gets as
        // far as this check.
        if (v.size() > LOGDB_MAX_STRING_BYTES) fail("field " + std::to_string(m_field) + ": string longer than 1 MiB");
    }

    std::string shown() const {
        // Messages quote at most 24 bytes, with control characters as "?", so that they stay short
        // and on one line.
        std::string s = m_token.size() > 24 ? m_token.substr(0, 24) + "..." : m_token;
        for (char& c : s)
            if (static_cast<unsigned char>(c) < 0x20) c = '?';
        return s;
    }
    bool bad(const char* what) {
        return fail("field " + std::to_string(m_field) + ": bad " + what + " '" + shown() + "'");
    }
    bool out_of_range(const char* what) {
        return fail("field " + std::to_string(m_field) + ": " + shown() + " out of range for a " + what);
    }

    LOGDB_FSYN_LOG_FILE& m_file;
    std::string m_token;
    std::string m_error;
    // Starts as a tab, as if a field were still due; a newline or END would make next_field
    // refuse.
    int m_delim = '\t';
    // Number of the last token read, counted from 1: the type code is field 1, the node name field
    // 4.
    int m_field = 0;
};

// ---------------------------------------------------------------------------
// File object
// ---------------------------------------------------------------------------

LOGDB_FSYN_LOG_FILE::LOGDB_FSYN_LOG_FILE() : m_file(nullptr), m_initialized(false), m_for_write(false) {}

LOGDB_FSYN_LOG_FILE::~LOGDB_FSYN_LOG_FILE() {
    close();
    close_reader();
}

// Ends writing under the old mode but leaves the file name and a read in progress alone.
void LOGDB_FSYN_LOG_FILE::init(bool for_write) {
    close();
    m_initialized = true;
    m_for_write = for_write;
}

// Setting the same name again also starts over, so this is the way to read a log a second time.
void LOGDB_FSYN_LOG_FILE::set_file_name(const std::string& name) {
    close();
    close_reader();
    m_file_name = name;
    // A new name starts a new read.
    m_read_started = m_read_done = false;
    m_next_line = 1;
    m_entry_line = m_entries_read = 0;
    // No entry type, so a log without entries can't pass the END_OF_LOG test.
    m_last_type = -1;
    m_read_error.clear();
}

bool LOGDB_FSYN_LOG_FILE::file_exists() const {
    struct stat st;
    return !m_file_name.empty() && ::stat(m_file_name.c_str(), &st) == 0;
}

bool LOGDB_FSYN_LOG_FILE::delete_file() {
    // The stream must not stay open on a removed file; the next write opens the file anew.
    close();
    if (m_file_name.empty()) return true;
    // One of the job's own files (an input reached through a link or a
    // second name) is never removed as a log.
    if (FIO_FILE_SYSTEM::is_job_file(m_file_name)) return false;
    if (std::remove(m_file_name.c_str()) == 0) return true;
    // Nothing to remove counts as done; any other failure leaves the file.
    return !file_exists();
}

FILE* LOGDB_FSYN_LOG_FILE::open_for_append() {
    if (!is_for_write() || m_file_name.empty()) return nullptr;
    // The stream stays open between writes until close(). After a failed open m_file is null, so
    // the next write tries again.
    if (!m_file) {
        // The change log's own folder is made on first need.
        if (m_file_name.compare(0, 3, "db/") == 0) ::mkdir("db", 0777);
        if (FIO_FILE_SYSTEM::is_job_file(m_file_name)) return nullptr;
        m_file = FIO_FILE_SYSTEM::open_output(m_file_name, true, nullptr);
    }
    return m_file;
}

bool LOGDB_FSYN_LOG_FILE::append_file(const std::string& src) {
    if (!is_for_write() || m_file_name.empty()) return false;
    // Pending bytes of our own file reach the disk before it may be read as
    // the source.
    if (m_file) std::fflush(m_file);
    std::string content, what;
    // The source is read whole before anything is written, so appending the log to itself adds its
    // old content once and ends.
    if (!FIO_FILE_SYSTEM::read_input(src, &content, &what)) return false;
    return write_bytes(content);
}

bool LOGDB_FSYN_LOG_FILE::write_bytes(const std::string& bytes) {
    FILE* file = open_for_append();
    if (!file) return false;
    // Tested after the open, so appending an empty source still opens the log file.
    if (bytes.empty()) return true;
    // True means that the stream took the bytes; they may reach the disk only with a later flush
    // or close().
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

bool LOGDB_FSYN_LOG_FILE::write_fsyn_log_entry(LOGDB_FSYN_LOG_ENTRY* entry) {
    if (!is_for_write()) return false;
    if (!entry) {
        logdb_internal_error("entry", __LINE__);
        return false;
    }
    // The text of the broken rule becomes the condition of the internal error. Later entries can
    // still be written.
    if (const char* broken = format_entry(*entry, m_line_buffer, true)) {
        // Nothing is written: every file the writer makes reads back.
        logdb_internal_error(broken, __LINE__);
        return false;
    }
    return write_bytes(m_line_buffer);
}

// Ends the read for good: m_read_done makes each later call return null, and m_read_error keeps
// the place as "name:line: what".
bool LOGDB_FSYN_LOG_FILE::read_fail(int line, const std::string& what) {
    m_read_error = m_file_name + ":" + std::to_string(line) + ": " + what;
    m_read_done = true;
    close_reader();
    return false;
}

// The caller owns the returned entry. Null means either the end of the log or an error; only an
// error leaves text in m_read_error.
LOGDB_FSYN_LOG_ENTRY* LOGDB_FSYN_LOG_FILE::read_fsyn_log_entry() {
    if (m_read_done) return nullptr;
    if (!m_read_started) {
        m_read_started = true;
        // The same object may also be writing this file; its pending bytes must be in the file
        // before the read.
        if (m_file) std::fflush(m_file);
        // Only a regular file or a pipe is a log: a directory or a device
        // would read as an empty one.
        std::string what = "cannot open: no file name";
        const int fd = m_file_name.empty() ? -1 : FIO_FILE_SYSTEM::open_input(m_file_name, &what);
        m_read_file = fd < 0 ? nullptr : ::fdopen(fd, "rb");
        if (!m_read_file) {
            if (fd >= 0) {
                // The reason is taken before the descriptor is closed, as close may change errno.
                // When fdopen succeeds, fclose closes the descriptor instead.
                what = std::string("cannot open: ") + std::strerror(errno);
                ::close(fd);
            }
            // The file as a whole: no line to name.
            m_read_error = m_file_name + ": " + what;
            m_read_done = true;
            return nullptr;
        }
        m_read_buffer.resize(64 * 1024);
        m_read_pos = m_read_end = 0;
    }
    // m_next_line moves on only after a good entry, so an error names the line being read.
    const int line = m_next_line;
    LOGDB_LINE_READER reader(*this);
    reader.next_token();
    if (reader.delim() == LOGDB_LINE_READER::END && reader.token().empty() && reader.error().empty()) {
        // Clean end of file.
        close_reader();
        m_read_done = true;
        // A complete log ends with END_OF_LOG however few entries it has: an
        // empty file is no log.
        if (m_require_end_of_log && m_last_type != LOGDB_FSYN_LOG_OPERATION_END_OF_LOG)
            read_fail(line, m_entries_read == 0 ? "the log is empty (no END_OF_LOG)"
                                                : "the log ends without END_OF_LOG (truncated)");
        return nullptr;
    }
    if (!reader.error().empty()) {
        read_fail(line, reader.error());
        return nullptr;
    }
    if (reader.delim() == LOGDB_LINE_READER::END) {
        read_fail(line, "the last line ends without a newline");
        return nullptr;
    }
    // Only a line with nothing at all is "empty"; one that begins with a tab goes on and fails as
    // a bad entry type.
    if (reader.delim() == '\n' && reader.token().empty()) {
        read_fail(line, "empty line");
        return nullptr;
    }
    long long type = 0;
    if (!reader.parse_integer(-2147483648LL, 2147483647LL, type, "entry type")) {
        read_fail(line, reader.error());
        return nullptr;
    }
    // Held here so that each failing return below frees the half-filled entry.
    std::unique_ptr<LOGDB_FSYN_LOG_ENTRY> entry(logdb_create_entry(int(type)));
    if (!entry) {
        read_fail(line, "unknown entry type " + std::to_string(type));
        return nullptr;
    }
    // The same order as in format_entry. Errors in these fields or in visit_fields are picked up
    // by the one end_of_line test.
    reader.field(entry->m_log_id);
    reader.field(entry->m_node_id);
    reader.field(entry->m_node_name);
    entry->visit_fields(reader);
    if (!reader.end_of_line()) {
        read_fail(line, reader.error());
        return nullptr;
    }
    if (const char* broken = entry->check_fields()) {
        read_fail(line, std::string("the entry needs ") + broken);
        return nullptr;
    }
    m_next_line = line + 1;
    m_entry_line = line;
    ++m_entries_read;
    // The end-of-log test looks at this last type, so a log with entries after its END_OF_LOG
    // fails it too.
    m_last_type = entry->m_type;
    return entry.release();
}

void LOGDB_FSYN_LOG_FILE::close_reader() {
    if (m_read_file) std::fclose(m_read_file);
    m_read_file = nullptr;
    m_read_buffer.clear();
    // clear() alone would keep the 64 KiB allocated.
    m_read_buffer.shrink_to_fit();
    m_read_pos = m_read_end = 0;
}

// Mode and name stay set, so a later write opens the file again through open_for_append.
void LOGDB_FSYN_LOG_FILE::close() {
    if (!m_file) return;
    std::fflush(m_file);
    std::fclose(m_file);
    m_file = nullptr;
}

// ---------------------------------------------------------------------------
// Log database
// ---------------------------------------------------------------------------

namespace {
// Made on the first call and destroyed at program exit. The reference lets load_database fill the
// pointer that get_database reads.
std::unique_ptr<LOGDB_DATABASE>& database_instance() {
    static std::unique_ptr<LOGDB_DATABASE> db;
    return db;
}
}  // namespace

// A second call keeps the existing database and whatever points to it.
void LOGDB_DATABASE::load_database() {
    if (!database_instance()) database_instance().reset(new LOGDB_DATABASE);
}

// Null until load_database has run; the database stays the owner's, so callers must not delete it.
LOGDB_DATABASE* LOGDB_DATABASE::get_database() { return database_instance().get(); }
