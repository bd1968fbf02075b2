// Netlist file reader.
//
// One pass over the lines builds the atoms, their terms and the hierarchy
// objects apart from everything else (the netlist is not handed out until the
// end).  Connections are made after the last line, when every output term is
// known.  Names go into the name manager only once the whole file has been
// accepted, and the id counters are put back when it is not: a refused file
// changes nothing that outlives the call.
#include "suite/cdbio/cdbio.h"
#include "suite/cdbio/cdbio_internal.h"

#include "suite/cdb/cdb.h"
#include "suite/fio/fio.h"
#include "suite/hdb/hdb.h"
#include "suite/mem/mem.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>
#include <istream>
#include <iterator>
#include <map>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Ids in a file stay below the counters' range end (CDB_ID_LIMIT), far
// below the int range; the atoms and terms a run makes take ids inside it.
constexpr long long MAX_ID = CDB_NETLIST_FILE_MAX_ID;
// A counter holds the next id to hand out, so it may stand one past the largest id. The counters
// record therefore accepts values up to MAX_ID + 1, while atom and terminal ids stop at MAX_ID.
static_assert(MAX_ID + 1 == CDB_ID_LIMIT, "the counters hand out ids a file holds");

// Partition records are shared by every hierarchy object that names the same
// partition; they live for the process (hierarchy objects do not own them).
CDB_PARTITION_INFO* intern_partition(int id, const std::string& name) {
    // The table is allocated once and not freed, so the pointers given to hierarchy objects hold
    // until the process ends. The key is the pair of id and name: one id with two names gives two
    // records, and one pair read from two files gives the same record.
    static auto* table = new std::map<std::pair<int, std::string>, std::unique_ptr<CDB_PARTITION_INFO>>();
    // operator[] makes an empty slot for a pair not met before; the null test below tells that
    // case from a record made earlier. The record sits behind a unique_ptr, so its address does
    // not change as the table grows.
    auto& slot = (*table)[{id, name}];
    if (!slot) {
        slot = std::make_unique<CDB_PARTITION_INFO>();
        slot->id = id;
        slot->name = name;
    }
    return slot.get();
}

// Thrown by fail() and fail_at() from any depth of the parse and caught in run() and
// read_companions(), which turn it into "source:line: what". Undoing what was built is left to the
// reader's destructor, so a throwing step needs no cleanup of its own beyond objects it has not
// handed over yet.
struct PARSE_ERROR {
    int line;
    std::string what;
};

// A field of a record: key=value, or a bare word (no value).
struct FIELD {
    // Both views point into the line's token, hence into the file text. "key=" gives has_value
    // with an empty value: need_value() lets it through and the value's own parser decides.
    std::string_view key;
    std::string_view value;
    bool has_value = false;
};

// The input and output sides of an atom's term tables, for the code that
// treats both alike.
struct INPUT_SIDE {
    using TERM = CDB_ATOM_ITERM;
    using PORT = DB_INPUT_PORT_TYPE;
    static constexpr const char* KIND = "input";
    static const char* port_name(int port) { return cdb_input_port_name(port); }
    static unsigned short num_fixed(const CDB_ATOM_NODE* n) { return n->get_num_fixed_input_slots(); }
    static const std::vector<int>& fixed_ports(const CDB_ATOM_NODE* n) { return n->get_fixed_input_ports(); }
    static const CDB_TERM_TABLE<TERM>& terms(const CDB_ATOM_NODE* n) { return n->get_input_terms(); }
    static TERM* term_at(const CDB_ATOM_NODE* n, int pos) { return n->get_type_unsafe_input_term(pos); }
    // The input term's index comes from get_unordered_index(), the output term's from get_index().
    // place_term() compares either one with the index of the record to find a second term of the
    // same port and index.
    static int index_of(const TERM* t) { return t->get_unordered_index(); }
    static void put(CDB_ATOM_NODE* n, int pos, TERM* t) { n->set_type_unsafe_input_term(pos, t); }
};
// Has the same member names as INPUT_SIDE, because place_term() and check_fixed_slot() are
// instantiated with both. A member that one of those templates starts to use must exist on both
// sides.
struct OUTPUT_SIDE {
    using TERM = CDB_ATOM_OTERM;
    using PORT = DB_OUTPUT_PORT_TYPE;
    static constexpr const char* KIND = "output";
    static const char* port_name(int port) { return cdb_output_port_name(port); }
    static unsigned short num_fixed(const CDB_ATOM_NODE* n) { return n->get_num_fixed_output_slots(); }
    static const std::vector<int>& fixed_ports(const CDB_ATOM_NODE* n) { return n->get_fixed_output_ports(); }
    static const CDB_TERM_TABLE<TERM>& terms(const CDB_ATOM_NODE* n) { return n->get_output_terms(); }
    static TERM* term_at(const CDB_ATOM_NODE* n, int pos) { return n->get_type_unsafe_output_term(pos); }
    static int index_of(const TERM* t) { return t->get_index(); }
    static void put(CDB_ATOM_NODE* n, int pos, TERM* t) { n->set_type_unsafe_output_term(pos, t); }
};

// Reads one text once: the position, counters and tables are not reset, so each call makes its own
// reader. The record parsers build atoms and terms at once but queue whatever needs the whole file
// or would outlast a refusal: connections, names, options, partitions and counter values.
// connect() and commit() work off those queues.
class NETLIST_READER {
public:
    // The text is held as a view and the source name as a reference, so both must outlive the
    // reader. extras may be null; every use of it tests for that first.
    NETLIST_READER(std::string_view text, const std::string& source, CDB_NETLIST_FILE_EXTRAS* extras)
        : m_text(text), m_source(source), m_extras(extras) {}

    // The undo for each refusal, and for read_companions(), which does not commit. After a commit
    // it frees nothing: the netlist has been moved out to the caller, and the hierarchy objects
    // stay alive because the atoms point at them.
    ~NETLIST_READER() {
        if (m_committed) return;
        // Refused: free what was built and put the counters back.
        m_netlist.reset();
        // The atoms go first since they refer to hierarchy objects. These are then deleted from
        // last to first: a parent must be defined before its child, so this order deletes children
        // before their parents.
        for (auto it = m_hiers.rbegin(); it != m_hiers.rend(); ++it) delete *it;
        cdb_restore_id_counter(CDB_ID_KIND::ATOM, m_saved_atom_counter);
        cdb_restore_id_counter(CDB_ID_KIND::OTERM, m_saved_oterm_counter);
        cdb_restore_id_counter(CDB_ID_KIND::NEW_OTERM, m_saved_new_oterm_counter);
    }

    // The companion records alone (parse() up to the first other record).
    bool read_companions(std::vector<CDB_NETLIST_COMPANION>* companions, std::string* error) {
        // Makes parse() return at the first record that is not a companion, so faults on later
        // lines go unnoticed here. The caller's list is assigned after the parse succeeds and is
        // left as it was on failure.
        m_companions_only = true;
        try {
            parse();
        } catch (const PARSE_ERROR& e) {
            if (error) *error = m_source + ":" + std::to_string(e.line) + ": " + e.what;
            return false;
        }
        *companions = m_companions;
        return true;
    }

    // The order is fixed. connect() needs each output term of the file, check() needs the finished
    // connections, and commit() comes last because its changes to the name manager and the
    // partition table cannot be taken back. On an error the result is null and the destructor
    // undoes the rest.
    std::unique_ptr<CDB_ATOM_NETLIST> run(std::string* error) {
        try {
            parse();
            connect();
            check();
            if (m_extras && m_extras->refuse_netlist_faults) check_netlist_faults();
            commit();
        } catch (const PARSE_ERROR& e) {
            if (error) *error = m_source + ":" + std::to_string(e.line) + ": " + e.what;
            return nullptr;
        }
        return std::move(m_netlist);
    }

private:
    // ---------------------------------------------------------------- lines

    [[noreturn]] void fail(const std::string& what) const { throw PARSE_ERROR{m_line_no, what}; }
    [[noreturn]] void fail_at(int line, const std::string& what) const { throw PARSE_ERROR{line, what}; }

    // Gives the next line without its line end and counts it, blank and comment lines included, so
    // that m_line_no matches what an editor shows. A last line without a newline is still
    // returned; a newline at the very end starts no extra line, so "a\n" is one line.
    bool next_line(std::string_view* line) {
        if (m_pos >= m_text.size()) return false;
        const char* b = m_text.data() + m_pos;
        const void* nl = std::memchr(b, '\n', m_text.size() - m_pos);
        size_t len = nl ? size_t(static_cast<const char*>(nl) - b) : m_text.size() - m_pos;
        // The newline is stepped over when there is one; at the end of the text m_pos lands
        // exactly on the size, which stops the next call.
        m_pos += len + (nl ? 1 : 0);
        // Drops one carriage return before the newline, so files with CR LF line ends read the
        // same. It is part of the count added to m_pos above, which is why the length is cut after
        // that step.
        if (len && b[len - 1] == '\r') --len;
        *line = std::string_view(b, len);
        ++m_line_no;
        return true;
    }

    // Split into fields at blanks; a quoted part may hold blanks.
    void tokenize(std::string_view line) {
        // The tokens are views into the line and replace those of the line before. The short scan
        // adds the fields it can settle and returns the byte where the slower scan takes over, so
        // no field is added twice or left out.
        m_tok.clear();
        tokenize_from(line, tokenize_short_line(line));
    }

    // The fields of a line of at most 63 bytes, from bit masks of its blanks
    // and quotes (one bit per byte): each field is a run of non-blank bytes,
    // found with a few bit operations instead of byte by byte.  Stops before
    // the first field that holds a quote (a quoted part may hold blanks) and
    // returns where the byte-wise scan goes on; the whole line is done when
    // it returns the line's size.
    size_t tokenize_short_line(std::string_view line) {
#if defined(__SSE2__)
        // For "a bc" the blank mask has bit 1 and bits 4 to 63. The first field starts at bit 0
        // and ends at 1, giving "a". Those bits are cleared, the next field starts at 2 and ends
        // at 4, giving "bc", and the mask is then empty.
        const size_t n = line.size();
        // With at most 63 bytes, bit 63 of the blank mask is set. Each field then has an end, and
        // `end` stays below 64: counting trailing zeros of 0 and shifting by 64 are both
        // undefined. Returning 0 sends the whole line to the byte-wise scan.
        if (n == 0 || n > 63) return 0;
        alignas(16) char bytes[64];
        // The line is copied into a padded buffer because loading 16 bytes at a time straight from
        // the text could read past its end.
        std::memcpy(bytes, line.data(), n);
        std::memset(bytes + n, ' ', 64 - n);
        uint64_t blank = 0, quote = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes + 16 * k));
            const __m128i is_blank =
                _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')));
            blank |= uint64_t(unsigned(_mm_movemask_epi8(is_blank))) << (16 * k);
            quote |= uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('"'))))) << (16 * k);
        }
        // Bytes past the line (at least one) are blanks, so every field ends
        // inside the mask.
        uint64_t word = ~blank;
        while (word) {
            const unsigned start = unsigned(__builtin_ctzll(word));
            const uint64_t from_start = ~uint64_t(0) << start;
            const unsigned end = unsigned(__builtin_ctzll(blank & from_start));
            // Has the bits start .. end - 1 set: the first factor clears what lies before the
            // field, the second what lies from its end on. Tested against the quote mask, it tells
            // whether this one field holds a quote.
            const uint64_t field = from_start & ~(~uint64_t(0) << end);
            // Returns the start of the field, not the place of the quote, so that the byte-wise
            // scan takes the field whole with its key. The fields before it are in m_tok already.
            if (quote & field) return start;
            m_tok.emplace_back(line.data() + start, end - start);
            word &= ~uint64_t(0) << end;
        }
        return n;
#else
        (void)line;
        return 0;
#endif
    }

    // The fields of line from byte i on, byte by byte (see tokenize).
    void tokenize_from(std::string_view line, size_t i) {
        // A field may hold quoted parts anywhere, not just at its start: name="a b" stops first at
        // the quote, jumps past the closing one, then finds the end of the field. The token keeps
        // both its key and its quotes.
        const char* const b = line.data();
        const size_t n = line.size();
        while (true) {
            while (i < n && (b[i] == ' ' || b[i] == '\t')) ++i;
            if (i >= n) break;
            const size_t start = i;
            // To the next blank, a quoted part taken whole.
            for (;;) {
                i = next_blank_or_quote(b, i, n);
                if (i >= n || b[i] != '"') break;
                // closing_quote() returns an index inside the line or throws, so i is at most n
                // after the step and the loop goes on with whatever follows the quote.
                i = closing_quote(line, i + 1) + 1;
            }
            m_tok.emplace_back(b + start, i - start);
        }
    }

    // The first blank, tab or quote of b[i, n), n when none: eight bytes at
    // a time (a word with none of them is passed whole), then byte by byte.
    static size_t next_blank_or_quote(const char* b, size_t i, size_t n) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        constexpr uint64_t ones = ~uint64_t(0) / 255;
        constexpr uint64_t low7 = ones * 0x7F;
        // 0x80 in exactly the bytes of w equal to c (no borrow crosses
        // bytes: the low seven bits are added apart from the high one).
        auto equal_bytes = [](uint64_t w, unsigned char c) {
            // A byte equal to c becomes 0 in x: 0 + 0x7F is 0x7F, the ORs leave 0x7F, and the
            // complement is 0x80. A differing byte, say 0x01, adds up to 0x80, the ORs make it
            // 0xFF and the complement 0. A byte that differs in the high bit alone is caught by
            // the OR with x.
            const uint64_t x = w ^ (ones * c);
            return ~(((x & low7) + low7) | x | low7);
        };
        // Goes on while eight whole bytes are left, so the copy does not read past n. The
        // remaining up to seven bytes are left to the loop at the end.
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, b + i, 8);
            const uint64_t found = equal_bytes(w, ' ') | equal_bytes(w, '\t') | equal_bytes(w, '"');
            // The lowest set bit belongs to the first match in memory order, which holds for
            // little-endian words and is why this part is compiled for them alone. A match in byte
            // 2 sets bit 23, and 23 >> 3 is 2.
            if (found) return i + size_t(__builtin_ctzll(found) >> 3);
        }
#endif
        while (i < n && b[i] != ' ' && b[i] != '\t' && b[i] != '"') ++i;
        return i;
    }

    // The quote that ends a quoted part whose text starts at `from` (a
    // backslash takes the byte after it along); fails when none does.
    size_t closing_quote(std::string_view line, size_t from) const {
        // `from` may equal n when the opening quote is the last byte of the line. The search then
        // covers 0 bytes, finds nothing and the line is refused as unterminated.
        const size_t n = line.size();
        // Most quoted parts hold no backslash: the first quote ends them.
        const char* b = line.data() + from;
        if (const void* q = std::memchr(b, '"', n - from)) {
            const size_t at = size_t(static_cast<const char*>(q) - line.data());
            // The first quote ends the part when no backslash comes before it. With a backslash
            // anywhere earlier that quote may be an escaped one, so the slower walk below decides.
            if (!std::memchr(b, '\\', at - from)) return at;
        } else {
            fail("unterminated quoted text");  // no quote left at all
        }
        // For the bytes a\"b" the walk goes from a to the backslash, steps over it and the escaped
        // quote together, passes b and stops at the last quote, index 4. A backslash in the very
        // last byte moves by 1, so i does not pass n.
        size_t i = from;
        while (i < n && line[i] != '"') i += (line[i] == '\\' && i + 1 < n) ? 2 : 1;
        if (i >= n) fail("unterminated quoted text");
        return i;
    }

    // key=value when an '=' comes before any quote, else a bare word.  One
    // scan for either byte: fields are short.
    static FIELD split_field(std::string_view tok) {
        // Stopping at the first quote as well keeps an '=' inside quoted text from splitting it:
        // "a=b" in quotes is a bare word, while path="a=b" has the key path and the value with its
        // quotes.
        FIELD f;
        size_t at = 0;
        while (at < tok.size() && tok[at] != '=' && tok[at] != '"') ++at;
        if (at < tok.size() && tok[at] == '=') {
            f.key = tok.substr(0, at);
            f.value = tok.substr(at + 1);
            f.has_value = true;
        } else {
            f.key = tok;
        }
        return f;
    }

    // --------------------------------------------------------------- values

    // A token of the file as a message echoes it (a long one cut).
    static std::string str(std::string_view s) { return cdb_message_token(s); }

    // Reads a whole token as a decimal number and holds it to lo .. hi. The callers narrow the
    // result to int or unsigned without another test, so the bounds they pass must fit the type
    // they cast to.
    long long parse_int(std::string_view s, const char* what, long long lo, long long hi) const {
        long long v = 0;
        const char* b = s.data();
        const char* e = s.data() + s.size();
        auto r = std::from_chars(b, e, v);
        // from_chars takes no leading blank and no '+', and stops at the first byte that is no
        // digit. Testing that it reached the end refuses "12a", and a number too big for long long
        // is reported as bad here rather than as out of range below.
        if (b == e || r.ec != std::errc() || r.ptr != e) fail(std::string("bad ") + what + " \"" + str(s) + "\"");
        if (v < lo || v > hi)
            fail(std::string(what) + " " + str(s) + " is out of range (" + std::to_string(lo) + " .. " +
                 std::to_string(hi) + ")");
        return v;
    }
    int parse_i32(std::string_view s, const char* what) const { return int(parse_int(s, what, INT_MIN, INT_MAX)); }

    uint64_t parse_hex(std::string_view s, const char* what) const {
        // At least three characters means one digit after the prefix. The prefix is checked and
        // skipped by hand because from_chars with base 16 does not accept "0x" itself.
        if (s.size() < 3 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X'))
            fail(std::string("bad ") + what + " \"" + str(s) + "\" (expected 0x followed by hexadecimal digits)");
        uint64_t v = 0;
        const char* b = s.data() + 2;
        const char* e = s.data() + s.size();
        auto r = std::from_chars(b, e, v, 16);
        // A number with too many significant digits gets its own message, apart from malformed
        // text. Leading zeros do not count: it is the value that must fit, not the length.
        if (r.ec == std::errc::result_out_of_range) fail(std::string(what) + " \"" + str(s) + "\" does not fit in 64 bits");
        if (r.ec != std::errc() || r.ptr != e) fail(std::string("bad ") + what + " \"" + str(s) + "\"");
        return v;
    }

    CDB_LUTMASK parse_mask(std::string_view s, const char* what) const {
        size_t colon = s.find(':');
        if (colon == std::string_view::npos)
            fail(std::string("bad ") + what + " \"" + str(s) + "\" (expected <inputs>:0x<mask>)");
        int inputs = int(parse_int(s.substr(0, colon), "mask input count", 0, CDB_LUTMASK::MAX_INPUTS));
        return CDB_LUTMASK(inputs, parse_hex(s.substr(colon + 1), what));
    }

    std::string parse_text(std::string_view s) const {
        std::string out, what;
        if (!cdbio::unquote(s, &out, &what)) fail(what + ": " + str(s));
        return out;
    }

    int parse_in_port(std::string_view s) const {
        int port = 0;
        if (!cdbio::parse_input_port(s, &port)) fail("unknown input port type \"" + str(s) + "\"");
        return port;
    }
    int parse_out_port(std::string_view s) const {
        int port = 0;
        if (!cdbio::parse_output_port(s, &port)) fail("unknown output port type \"" + str(s) + "\"");
        return port;
    }

    // An instance name ("-" for none): the index of its path, -1 for none.
    // A name given again right after itself (an atom and its output term
    // usually share one) keeps its index.
    int parse_name(std::string_view s) {
        // The bare dash stands for no name. A quoted "-" is not equal to it and is taken as a real
        // name of one character.
        if (s == "-") return -1;
        std::string_view path = parse_text_view(s);
        // Compares the text, not where it lies. Just the last path is looked at, so a path that
        // comes back later gets a second index, and commit() looks it up again. The order of the
        // entries matters too: name_id_hints is matched to them index by index.
        if (!m_name_paths.empty() && m_name_paths.back() == path) return int(m_name_paths.size()) - 1;
        if (path.empty()) fail("empty instance name");
        const char sep = HDB_HPATH::SEPARATOR;
        const char two_seps[2] = {sep, sep};
        // Refuses a separator at the start, at the end or twice in a row, each of which would make
        // a level with no text. front() and back() need a path that is not empty, which the test
        // above ensures.
        if (path.front() == sep || path.back() == sep ||
            path.find(std::string_view(two_seps, 2)) != std::string_view::npos)
            fail("instance name \"" + str(path) + "\" has an empty level");
        m_name_paths.push_back(path);
        return int(m_name_paths.size()) - 1;
    }

    // A quoted text as a view: into the file text when it has no escapes,
    // else into text kept by the reader.
    std::string_view parse_text_view(std::string_view s) {
        // The length test keeps a lone quote character from passing as both the opening and the
        // closing one. A backslash or quote inside sends the text to parse_text(), which unescapes
        // or refuses it.
        if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
            // Two scans for single characters (find_first_of would look each
            // byte up in the set).
            const std::string_view inner = s.substr(1, s.size() - 2);
            if (inner.find('\\') == std::string_view::npos && inner.find('"') == std::string_view::npos) return inner;
        }
        // The storage is a deque because adding at its end does not move the strings already in
        // it. In a vector a growing buffer would move them, and the views handed out earlier could
        // be left dangling.
        m_text_storage.push_back(parse_text(s));
        return m_text_storage.back();
    }

    CDB_ATOM_HIERARCHY* parse_hier_ref(std::string_view s) const {
        // The numbers need not be dense or in order, but a number must be defined on an earlier
        // line than its use. As parents are looked up this way too, the hierarchy cannot contain a
        // loop.
        int n = int(parse_int(s, "hierarchy number", 1, INT_MAX));
        auto it = m_hier_by_number.find(n);
        if (it == m_hier_by_number.end()) fail("unknown hierarchy " + std::to_string(n) + " (hier records come first)");
        return it->second;
    }

    // Fields after the first `skip` words; a key given twice is refused.
    const std::vector<FIELD>& fields(size_t skip) {
        // Returns the reader's own list, which the next call fills anew, so a loop over it must
        // not call fields() again. The keys and values stay views into the current line.
        m_fields.clear();
        for (size_t i = skip; i < m_tok.size(); ++i) {
            FIELD f = split_field(m_tok[i]);
            // Compares keys alone, so it covers flags as well as values: "inv inv" is refused, and
            // so is a key given once bare and once with a value.
            for (const FIELD& g : m_fields)
                if (g.key == f.key) fail("\"" + str(f.key) + "\" given twice");
            m_fields.push_back(f);
        }
        return m_fields;
    }

    void need_value(const FIELD& f) const {
        if (!f.has_value) fail("\"" + str(f.key) + "\" needs a value (" + str(f.key) + "=...)");
    }
    void no_value(const FIELD& f) const {
        if (f.has_value) fail("\"" + str(f.key) + "\" takes no value");
    }
    [[noreturn]] void unknown_field(const FIELD& f, const char* record) const {
        fail("unknown field \"" + str(f.key) + "\" in " + record + " record");
    }

    // -------------------------------------------------------------- records

    void parse() {
        // The counters are saved before anything below can throw, because the destructor puts
        // these values back after each refusal, including one on the first line. Atoms and terms
        // made while reading take ids from the live counters.
        m_saved_atom_counter = CDB_ATOM_NODE::s_next_id;
        m_saved_oterm_counter = CDB_ATOM_OTERM::s_next_id;
        m_saved_new_oterm_counter = CDB_ATOM_OTERM::s_next_new_id;
        m_netlist = std::make_unique<CDB_ATOM_NETLIST>();
        // About one output term and three driven inputs per 100 bytes of text.
        const size_t text_size = m_companions_only ? 0 : m_text.size();
        // The reservations are estimates and change nothing but the number of reallocations. When
        // just the companions are wanted they are all 0, so a large file costs no large tables.
        m_oterms.reserve(text_size / 100);
        m_connections.reserve(text_size / 35);
        // About one atom and two names per 250 bytes.
        m_atom_lines.reserve(text_size / 250);
        m_name_uses.reserve(text_size / 125);
        m_name_paths.reserve(text_size / 125);

        if (m_text.substr(0, CDB_UTF8_BOM.size()) == CDB_UTF8_BOM) m_pos = CDB_UTF8_BOM.size();
        // Compressed data would fail on its first bytes as a malformed line:
        // say what it is instead (only plain text is read).
        if (cdb_starts_gzip(m_text)) {
            m_line_no = 1;
            fail("gzip data: a netlist file is read as plain text (gunzip it first)");
        }
        std::string_view line;
        if (!next_line(&line)) {
            m_line_no = 1;
            fail("empty file: not a netlist file");
        }
        tokenize(line);
        // The first line must hold exactly two fields, with no blank or comment line before it:
        // the loop that skips those starts after this test.
        if (m_tok.size() != 2 || m_tok[0] != cdbio::MAGIC)
            fail(std::string("not a netlist file (the first line must be \"") + cdbio::MAGIC + " <version>\")");
        int version = int(parse_int(m_tok[1], "format version", 1, INT_MAX));
        // Each version from 1 up to the current one is accepted, and the number is not kept: older
        // files go through the same record parsers. A record form that an older file may hold must
        // therefore stay readable there.
        if (version > CDB_NETLIST_FILE_VERSION)
            fail("format version " + std::to_string(version) + " is newer than this program reads (version " +
                 std::to_string(CDB_NETLIST_FILE_VERSION) + ")");

        while (next_line(&line)) {
            // Tested before the line is split, for two reasons: a comment may hold an unpaired
            // quote, which tokenize() would refuse, and the dispatch below reads m_tok[0], which
            // needs at least one field. A '#' later in a line is ordinary text, as in a port
            // written "#5".
            size_t first = line.find_first_not_of(" \t");
            if (first == std::string_view::npos || line[first] == '#') continue;
            tokenize(line);
            std::string_view r = m_tok[0];
            if (r == "companion") {
                parse_companion();
                continue;
            }
            // Remembers the first line that is not a companion, which closes the companion
            // section: parse_companion() refuses a companion once this is set and names the line
            // in its message.
            if (!m_first_record_line) m_first_record_line = m_line_no;
            // A reader of the companions alone stops at the first other record.
            if (m_companions_only) return;
            // The records from here to macout belong to the atom last opened and leave it open,
            // apart from atom, which closes the one before it itself. A new record that adds to an
            // atom belongs in this part of the chain.
            if (r == "in")
                parse_in();
            else if (r == "out")
                parse_out();
            else if (r == "atom")
                parse_atom();
            else if (r == "latch")
                parse_latch();
            else if (r == "ram")
                parse_ram();
            else if (r == "ramport")
                parse_ramport();
            else if (r == "content")
                parse_content();
            else if (r == "slice")
                parse_slice();
            else if (r == "reconfig")
                parse_reconfig();
            else if (r == "mac")
                parse_mac();
            else if (r == "macin" || r == "macout")
                parse_mac_port(r == "macin");
            else {
                // A record that is not part of an atom ends the open one. An in or out line after
                // it is refused until another atom record comes.
                finish_atom();
                if (r == "counters")
                    parse_counters();
                else if (r == "hier")
                    parse_hier();
                else if (r == "hierlist")
                    parse_hierlist();
                else if (r == "name")
                    parse_name_record();
                else if (r == "option")
                    parse_option();
                else if (r == "created_from")
                    parse_created_from();
                else
                    fail("unknown record \"" + str(r) + "\"");
            }
        }
        // The last atom has no later record to close it. Without this call its register output
        // would stay unlinked and its per-atom pipeline setting would be dropped.
        finish_atom();
    }

    void parse_companion() {
        if (m_first_record_line)
            fail("companion records come first (line " + std::to_string(m_first_record_line) +
                 " holds another record)");
        if (m_tok.size() != 4) fail("companion record needs: companion memory|clocks \"name\" sha256=HEX");
        CDB_NETLIST_COMPANION c;
        if (m_tok[1] == "memory")
            c.kind = CDB_NETLIST_COMPANION::MEMORY;
        else if (m_tok[1] == "clocks")
            c.kind = CDB_NETLIST_COMPANION::CLOCKS;
        else
            fail("unknown companion kind \"" + str(m_tok[1]) + "\" (memory or clocks)");
        c.name = parse_text(m_tok[2]);
        const FIELD f = split_field(m_tok[3]);
        if (f.key != "sha256") unknown_field(f, "companion");
        need_value(f);
        c.sha256 = str(f.value);
        c.line = m_line_no;
        // Added before it is checked, since companion_problem() takes the list and an index and
        // compares the record with those before it. A refused record does no harm in the list:
        // neither way of reading hands the list out after an error.
        m_companions.push_back(std::move(c));
        const std::string problem = cdbio::companion_problem(m_companions, m_companions.size() - 1);
        if (!problem.empty()) fail(problem);
    }

    void parse_counters() {
        // The values are kept aside and take part in commit(), where they can push a counter on
        // but not pull it back. A key that is left out keeps its default (0, 0 and -1), which has
        // no effect there.
        if (m_counters_line) fail("second counters record (the first is on line " + std::to_string(m_counters_line) + ")");
        m_counters_line = m_line_no;
        for (const FIELD& f : fields(1)) {
            need_value(f);
            if (f.key == "atom")
                m_file_atom_counter = int(parse_int(f.value, "atom counter", 0, MAX_ID + 1LL));
            else if (f.key == "oterm")
                m_file_oterm_counter = int(parse_int(f.value, "terminal counter", 0, MAX_ID + 1LL));
            else if (f.key == "new_oterm")
                m_file_new_oterm_counter = int(parse_int(f.value, "new terminal counter", -MAX_ID - 1LL, -1));
            else
                unknown_field(f, "counters");
        }
    }

    void parse_hier() {
        if (m_tok.size() < 3) fail("hier record needs a number and a name");
        int n = int(parse_int(m_tok[1], "hierarchy number", 1, INT_MAX));
        if (m_hier_by_number.count(n)) fail("hierarchy " + std::to_string(n) + " is defined twice");
        std::string name = parse_text(m_tok[2]);
        CDB_ATOM_HIERARCHY* parent = nullptr;
        bool has_partition = false;
        int partition = 0;
        std::string partition_name;
        for (const FIELD& f : fields(3)) {
            need_value(f);
            if (f.key == "parent") {
                // The number of this record is registered after its fields are read, so a
                // hierarchy that names itself as its parent is refused as unknown.
                parent = parse_hier_ref(f.value);
            } else if (f.key == "partition") {
                has_partition = true;
                partition = parse_i32(f.value, "partition id");
            } else if (f.key == "partition_name") {
                has_partition = true;
                partition_name = parse_text(f.value);
            } else {
                unknown_field(f, "hier");
            }
        }
        // Made once each field has been read, so a bad field leaves no object behind. From the
        // next line on the destructor deletes it if the file is refused.
        CDB_ATOM_HIERARCHY* h = new CDB_ATOM_HIERARCHY(name, parent);
        m_hiers.push_back(h);
        m_hier_by_number.emplace(n, h);
        // The partition is queued and not looked up here: intern_partition() adds to a table that
        // lives for the process, which a refused file must not change. One of the two keys is
        // enough; the other then stays 0 or empty.
        if (has_partition) m_partitions.push_back({h, partition, partition_name});
    }

    void parse_hierlist() {
        // The line number doubles as the mark that the record was there. This matters for a
        // hierlist with no numbers: it gives an empty list, whereas a file without the record
        // gives all its hierarchy objects.
        if (m_hierlist_line) fail("second hierlist record (the first is on line " + std::to_string(m_hierlist_line) + ")");
        m_hierlist_line = m_line_no;
        for (size_t i = 1; i < m_tok.size(); ++i) m_hierlist.push_back(parse_hier_ref(m_tok[i]));
    }

    void parse_name_record() {
        if (m_tok.size() < 2) fail("name record needs a quoted name");
        // parse_name() queues the path, so commit() puts the name into the manager even when no
        // atom or term uses it. Without flags= the value 0 is passed on for it.
        int name = parse_name(m_tok[1]);
        if (name < 0) fail("name record needs a name, not \"-\"");
        unsigned flags = 0;
        for (const FIELD& f : fields(2)) {
            need_value(f);
            if (f.key == "flags") {
                uint64_t v = parse_hex(f.value, "name flags");
                if (v > 0xFFFFFFFFull) fail("name flags " + str(f.value) + " do not fit in 32 bits");
                flags = unsigned(v);
            } else {
                unknown_field(f, "name");
            }
        }
        m_name_flags.push_back({name, flags});
    }

    void parse_option() {
        if (m_tok.size() != 5) fail("option record needs: option \"name\" <number> bool|int|enum|string \"value\"");
        PENDING_OPTION o;
        o.name = parse_name(m_tok[1]);
        if (o.name < 0) fail("option record needs a name, not \"-\"");
        o.id = int(parse_int(m_tok[2], "setting number", 0, INT_MAX));
        std::string_view kind = m_tok[3];
        std::string value = parse_text(m_tok[4]);
        if (kind == "bool") {
            std::string up = value;
            // The cast matters: toupper() is undefined for negative values, which a plain char can
            // have for bytes above 127. The upper-case copy serves the test alone, so "on" gives
            // the value 1 and the text stays as written.
            for (char& c : up) c = char(std::toupper(static_cast<unsigned char>(c)));
            if (up != "ON" && up != "OFF") fail("bool setting value must be ON or OFF, not \"" + str(value) + "\"");
            o.kind = HDB_OPTION_BOOL;
            o.int_value = up == "ON";
        } else if (kind == "int" || kind == "enum") {
            o.kind = kind == "int" ? HDB_OPTION_INT : HDB_OPTION_ENUM;
            // Numbers are quoted in this record like the other kinds, so parse_text() has removed
            // the quotes already and the number parser sees bare digits.
            o.int_value = parse_i32(value, "setting value");
        } else if (kind == "string") {
            o.kind = HDB_OPTION_STRING;
        } else {
            fail("unknown setting kind \"" + str(kind) + "\" (bool, int, enum or string)");
        }
        o.text = std::move(value);
        m_options.push_back(std::move(o));
    }

    void parse_created_from() {
        // Either name may be a dash. Its index is then -1, which commit() turns into a null
        // pointer in the pair it adds to the netlist's map.
        if (m_tok.size() != 3) fail("created_from record needs two names (\"to\" \"from\", - for none)");
        m_created_from.push_back({parse_name(m_tok[1]), parse_name(m_tok[2])});
    }

    // ----------------------------------------------------------------- atoms

    CDB_ATOM_NODE* current_atom(const char* record) const {
        if (!m_atom) fail(std::string(record) + " record outside an atom (it follows the atom it belongs to)");
        return m_atom;
    }

    void parse_atom() {
        // Closes the previous atom first, while m_reg_out, m_atom_line and the pipeline values
        // still belong to it; the end of this method overwrites them for the new one.
        finish_atom();
        if (m_tok.size() < 4) fail("atom record needs: atom <id> <class> \"name\"|-");
        int id = int(parse_int(m_tok[1], "atom id", 0, MAX_ID));
        if (m_netlist->get_atom(id)) fail("atom id " + std::to_string(id) + " is used twice");
        std::string& class_name = m_class_name;
        class_name.assign(m_tok[2]);
        int name = parse_name(m_tok[3]);

        // Everything on the line is read before the atom is made.
        struct ATOM_FIELDS {
            // The has_ flags tell a key that was given from its default. ksm_mode=0 on an atom
            // that is no kesmin cell must be refused although 0 is also the default, and an absent
            // lut must become a zero mask with the input count of the class.
            bool has_type = false, has_lut = false, has_carry = false;
            int type = 0, mode = 1, loc = -1, constraint = -1, power_up = 0, ksm_mode = 0, clock_type = 0;
            int reg_out = -1, reg_name = -1;
            uint64_t bits = 0;
            CDB_LUTMASK lut, carry;
            bool lutflag = false, carryflag = false, setup = false, user_lcell = false, tap = false;
            bool regnaming = false, has_ksm_field = false, has_clock_type = false, has_model = false;
            CDB_ATOM_HIERARCHY* hier = nullptr;
            std::string model;
        } a;
        for (const FIELD& f : fields(4)) {
            const std::string_view k = f.key;
            if (k == "lutflag" || k == "carryflag" || k == "setup" || k == "user_lcell" || k == "tap" ||
                k == "regnaming") {
                no_value(f);
                if (k == "lutflag") a.lutflag = true;
                if (k == "carryflag") a.carryflag = true;
                if (k == "setup") a.setup = true;
                if (k == "user_lcell") a.user_lcell = true;
                if (k == "tap") a.tap = true;
                if (k == "regnaming") a.regnaming = true;
                continue;
            }
            need_value(f);
            if (k == "type") {
                a.has_type = true;
                a.type = parse_i32(f.value, "atom type");
            } else if (k == "mode") {
                a.mode = parse_i32(f.value, "mode code");
            } else if (k == "bits") {
                a.bits = parse_hex(f.value, "atom bits");
            } else if (k == "lut") {
                a.has_lut = true;
                a.lut = parse_mask(f.value, "LUT mask");
            } else if (k == "carry") {
                a.has_carry = true;
                a.carry = parse_mask(f.value, "carry mask");
            } else if (k == "loc") {
                a.loc = parse_i32(f.value, "location");
            } else if (k == "constraint") {
                a.constraint = parse_i32(f.value, "location constraint");
            } else if (k == "hier") {
                a.hier = parse_hier_ref(f.value);
            } else if (k == "power_up") {
                a.power_up = int(parse_int(f.value, "power-up value", 0, 3));
            } else if (k == "ksm_mode") {
                a.has_ksm_field = true;
                a.ksm_mode = parse_i32(f.value, "lcell mode");
            } else if (k == "reg_out") {
                a.has_ksm_field = true;
                // A position in the atom's output table, kept as a number because the out records
                // come after this line. finish_atom() looks the term up.
                a.reg_out = int(parse_int(f.value, "register output position", 0, 0xFFFF));
            } else if (k == "reg_name") {
                a.has_ksm_field = true;
                a.reg_name = parse_name(f.value);
            } else if (k == "clock_type") {
                a.has_clock_type = true;
                a.clock_type = parse_i32(f.value, "clock type");
            } else if (k == "model") {
                a.has_model = true;
                a.model = parse_text(f.value);
            } else {
                unknown_field(f, "atom");
            }
        }

        CDB_ATOM_NODE* node = nullptr;
        // A kesmin cell with a mode other than 0 is made through the constructor that takes the
        // mode. Mode 0 and the other classes go through the maker found by class name.
        if (class_name == "CDB_ATOM_KSM_LCELL" && a.ksm_mode != 0)
            node = mem_new_wrapper<CDB_ATOM_KSM_LCELL>(__FILE__, CDB_LCELL_MODE_ENUM(a.ksm_mode));
        else
            node = make_atom(class_name);
        if (!node) fail("unknown atom class \"" + str(class_name) + "\"");
        // The atom gets its id from the file before it enters the netlist, where get_atom() looks
        // ids up. No fail() may come between making the atom and adding it, since nothing else
        // would free it.
        node->assign_id(id);
        m_netlist->add_atom(node);  // owned by the netlist from here on

        // These tests come after the atom has an owner, so a refusal frees it with the netlist.
        // They also carry the casts made later: finish_atom(), commit() and the end of this method
        // cast to the kesmin, clock buffer or black box class without asking again.
        if (a.has_ksm_field && !node->is_ksm_lcell())
            fail("ksm_mode, reg_out and reg_name belong to kesmin cells, not to " + class_name);
        if (a.has_clock_type && !node->is_clkbuf()) fail("clock_type belongs to clock buffers, not to " + class_name);
        if (a.has_model && !node->is_black_box()) fail("model belongs to black boxes, not to " + class_name);

        const CDB_ATOM_CLASS_INFO& info = node->get_class_info();
        if (a.has_type) node->set_atom_type(a.type);
        node->set_mode_code(a.mode);
        // The plain mask setter (the kesmin one would also set bit 28; the bits
        // are set as read below).  A 6-LUT grows a DB_DATA_F term for a mask
        // that depends on input F: the file says which terms the atom has.
        CDB_LUTMASK lut = a.has_lut ? a.lut : CDB_LUTMASK(info.lut_inputs, 0);
        node->CDB_ATOM_NODE::set_lutmask(lut, a.lutflag);
        // The in records must start from an empty input table; a term left here by the steps above
        // would make place_term() report a slot as taken. The loop walks a copy of the table, so
        // it does not depend on what a delete does to the table itself.
        const CDB_ITERM_TABLE& made = node->get_input_terms();
        if (std::any_of(made.begin(), made.end(), [](const CDB_ATOM_ITERM* t) { return t != nullptr; }))
            for (CDB_ATOM_ITERM* t : std::vector<CDB_ATOM_ITERM*>(made.begin(), made.end()))
                if (t) delete t;
        node->set_carry_lutmask(a.has_carry ? a.carry : CDB_LUTMASK(info.lut_inputs, 0), a.carryflag);
        // The whole value is checked before set_bits() below takes it. For bits=0x5, bits 0 and 2
        // are put to the class, and the first one it does not allow is named in the message.
        for (int b = 0; b < CDB_ATOM_BITS_COUNT; ++b)
            if (((a.bits >> b) & 1u) && !node->bit_is_legal(CDB_ATOM_BITS_ENUM(b)))
                fail("bit " + std::to_string(b) + " is not a legal flag of " + class_name);
        // A kesmin cell holds "C reads the carry-in" once, as bit 28; its
        // mask flag reads the bit.  A lutflag without the bit says otherwise.
        if (node->is_ksm_lcell() && a.lutflag && !((a.bits >> CDB_ATOM_BIT_DATAC_IS_CIN) & 1u))
            fail("lutflag without bit 28 (0x10000000): on a kesmin cell both say that C reads the carry-in");
        node->set_bits(a.bits);
        node->set_location_index(a.loc);
        node->set_location_constraint(a.constraint);
        node->set_hierarchy(a.hier);
        node->set_power_up(CDB_POWER_UP_ENUM(a.power_up));
        if (a.setup) node->setup();
        node->set_user_lcell(a.user_lcell);
        node->set_lumevane_tap(a.tap);
        node->set_register_naming(a.regnaming);
        if (a.has_clock_type) static_cast<CDB_ATOM_CLKBUF*>(node)->set_clock_type(CDB_CLKBUF_CLOCK_TYPE_ENUM(a.clock_type));
        if (a.has_model) static_cast<CDB_ATOM_BLACK_BOX*>(node)->set_model_name(a.model);

        // The atom becomes the current one after its line has been accepted in full. Clearing
        // m_atom_records lets it carry its own latch, ram or mac record.
        m_atom = node;
        m_atom_line = m_line_no;
        m_atom_lines.emplace_back(node, m_line_no);
        m_reg_out = a.reg_out;
        m_atom_records.clear();
        // Names are kept as uses of an index into m_name_paths, because the name objects do not
        // exist until commit(). The two zeros are the port and index, which have a meaning for
        // slices alone.
        if (name >= 0) m_name_uses.push_back({NAME_USE::ATOM, node, 0, 0, name});
        if (a.reg_name >= 0) m_name_uses.push_back({NAME_USE::KSM_REGISTER, node, 0, 0, a.reg_name});
    }

    // A new atom of the class, null for an unknown class name.  A file holds
    // atoms of a few classes: their makers are kept, found by a short scan.
    CDB_ATOM_NODE* make_atom(const std::string& class_name) {
        for (const auto& m : m_class_makers)
            if (m.first == class_name) return m.second ? m.second() : nullptr;
        // A class name is looked up in the database once and its maker kept, also when it is null.
        // Later atoms of that class find it in the loop above.
        m_class_makers.emplace_back(class_name, CDB_ATOM_NODE::find_class_maker(class_name));
        return m_class_makers.back().second ? m_class_makers.back().second() : nullptr;
    }

    // The end of an atom's records: links to its own terms.
    void finish_atom() {
        // May be called with no atom open, so the places that end an atom need not know whether
        // there is one.
        if (!m_atom) return;
        if (m_reg_out >= 0) {
            // The position is resolved here because the atom's out records have been read by now.
            // An error points at the atom's own line, not at the later line that closed it. The
            // cast below holds since parse_atom() refuses reg_out on other classes.
            CDB_ATOM_OTERM* o = m_atom->get_type_unsafe_output_term(m_reg_out);
            if (!o)
                fail_at(m_atom_line, "reg_out=" + std::to_string(m_reg_out) + ": the atom has no output term at that position");
            static_cast<CDB_ATOM_KSM_LCELL*>(m_atom)->set_register_output(o);
        }
        // Must run before m_atom is cleared, since it works on that atom. It also resets the
        // pipeline values, so it is called for atoms of each class.
        apply_atom_pipeline();
        m_atom = nullptr;
        m_reg_out = -1;
    }

    // A record that an atom may carry once.
    void once_per_atom(const std::string& record) {
        // The text is the key, so a caller can make it finer than the record's name:
        // parse_ramport() passes "ramport 0" or "ramport 1", and each port may have its own
        // record.
        for (const std::string& r : m_atom_records)
            if (r == record) fail("second " + record + " record for atom " + std::to_string(m_atom->get_id()));
        m_atom_records.push_back(record);
    }

    // Position and port of a term record: "in [POS] PORT ...".  Returns the
    // index of the first field after them.
    size_t term_head(bool input, int* pos, int* port) {
        // "in 3 DB_DATA_A src=7" gives position 3 and returns 3, the index of src=7. Without the
        // number the position is -1, which asks place_term() to choose, and the fields start at 2.
        if (m_tok.size() < 2) fail(std::string(input ? "in" : "out") + " record needs a port type");
        size_t at = 1;
        *pos = -1;
        // A leading digit marks a position. A port given by number cannot be mistaken for one, as
        // it is written with '#' in front.
        if (m_tok[1][0] >= '0' && m_tok[1][0] <= '9') {
            *pos = int(parse_int(m_tok[1], "term position", 0, 0xFFFF));
            at = 2;
            if (m_tok.size() < 3) fail(std::string(input ? "in" : "out") + " record needs a port type");
        }
        *port = input ? parse_in_port(m_tok[at]) : parse_out_port(m_tok[at]);
        return at + 1;
    }

    template <class TERM>
    void apply_usage(TERM* t, std::string_view list, bool input) {
        // The list replaces whatever usages the term got when it was made, and "-" leaves it with
        // none. It is read and checked in full before the term is touched.
        std::vector<int> ports;
        if (list != "-") {
            size_t start = 0;
            while (start <= list.size()) {
                // The loop also runs for start == list.size(), so an empty item, as after a
                // trailing comma, still reaches the port parser and is not silently dropped.
                size_t comma = list.find(',', start);
                if (comma == std::string_view::npos) comma = list.size();
                int p = input ? parse_in_port(list.substr(start, comma - start))
                              : parse_out_port(list.substr(start, comma - start));
                if (std::find(ports.begin(), ports.end(), p) != ports.end()) fail("usage lists a port type twice");
                ports.push_back(p);
                start = comma + 1;
            }
        }
        if (int(ports.size()) > CDB_PORT_USAGE::CAPACITY)
            fail("a term has at most " + std::to_string(CDB_PORT_USAGE::CAPACITY) + " usages");
        // The current usages are copied out because clear_usage_as() changes the range that the
        // iterators walk. The casts take the enum from the term, so one body serves input and
        // output terms.
        std::vector<int> old(t->begin_usage(), t->end_usage());
        for (int p : old) t->clear_usage_as(decltype(t->get_port_type())(p));
        for (int p : ports) t->set_usage_as(decltype(t->get_port_type())(p));
    }

    void parse_in() {
        CDB_ATOM_NODE* node = current_atom("in");
        int pos = -1, port = 0;
        size_t first = term_head(true, &pos, &port);
        int src = 0, rank = -1, index = 0, global = 0, bport = -1;
        bool has_src = false, gnd = false, vcc = false, inv = false;
        std::string_view usage;
        bool has_usage = false;
        std::vector<std::pair<int, CDB_DELAY_CHAIN_SETTING>> chains;
        for (const FIELD& f : fields(first)) {
            const std::string_view k = f.key;
            if (k == "gnd" || k == "vcc" || k == "inv") {
                no_value(f);
                (k == "gnd" ? gnd : k == "vcc" ? vcc : inv) = true;
                continue;
            }
            need_value(f);
            if (k == "src") {
                has_src = true;
                // The form is <id> or <id>:<rank>. src=12:0 is terminal 12 at rank 0, and src=-3
                // is a new terminal with no rank. Without a colon substr(0, npos) takes the whole
                // value.
                size_t colon = f.value.find(':');
                src = int(parse_int(f.value.substr(0, colon), "source terminal id", -MAX_ID, MAX_ID));
                if (colon != std::string_view::npos)
                    rank = int(parse_int(f.value.substr(colon + 1), "fanout rank", 0, INT_MAX));
            } else if (k == "index") {
                index = int(parse_int(f.value, "index", 0, 0xFFFF));
            } else if (k == "usage") {
                has_usage = true;
                // Kept as a view until the term exists; the usages are applied after it has been
                // placed.
                usage = f.value;
            } else if (k == "global") {
                global = int(parse_int(f.value, "global type", -16, 15));
            } else if (k == "chain") {
                size_t start = 0;
                while (start <= f.value.size()) {
                    size_t comma = f.value.find(',', start);
                    if (comma == std::string_view::npos) comma = f.value.size();
                    chains.push_back(parse_chain(f.value.substr(start, comma - start)));
                    // Each new chain is compared with the earlier ones on the line, so a type can
                    // be set once per input whatever its other values are.
                    for (size_t i = 0; i + 1 < chains.size(); ++i)
                        if (chains[i].first == chains.back().first)
                            fail("delay chain " + std::to_string(chains.back().first) + " given twice");
                    start = comma + 1;
                }
            } else if (k == "bport") {
                bport = parse_i32(f.value, "boundary-port id");
            } else {
                unknown_field(f, "in");
            }
        }
        // None of the three is allowed as well: the input then stays unconnected. The invert flag
        // goes with a source or an open input, as a tie has its own.
        if (int(has_src) + int(gnd) + int(vcc) > 1) fail("an input has one of src=, gnd and vcc");
        if (inv && (gnd || vcc)) fail("inv with gnd or vcc: a tie's invert flag is given by gnd (set) or vcc (clear)");

        // Comes before the term is made, so a refusal leaves nothing to free. After that
        // place_term() deletes a term it cannot place, and once placed the term is freed with its
        // atom.
        check_mac_bit(node, true, port, index);
        CDB_ATOM_ITERM* t = new CDB_ATOM_ITERM(node, DB_INPUT_PORT_TYPE(port), (unsigned short)index);
        place_term<INPUT_SIDE>(node, t, pos, port, index);
        if (has_usage) apply_usage(t, usage, true);
        // Follows apply_usage() because a usage can justify the slot as well as the port type can.
        // Checked earlier, a term that fits by its usage= list would be refused.
        check_fixed_slot<INPUT_SIDE>(node, t);
        if (gnd) t->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_GND);
        if (vcc) t->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_VCC);
        if (inv) t->set_invert();
        if (global) t->set_global_type(global);
        for (const auto& c : chains) t->set_delay_chain(DB_DELAY_CHAIN_TYPE(c.first), c.second);
        t->set_boundary_port_id(bport);
        // The source may stand further down in the file, so the link is queued with its line and
        // made in connect(). Errors about the source can then still name this line.
        if (has_src) m_connections.push_back({src, rank, m_line_no, t});
    }

    std::pair<int, CDB_DELAY_CHAIN_SETTING> parse_chain(std::string_view v) const {
        // 2:5:cu is chain type 2 with index 5, connected and user set. A dash in the last part
        // means no flag; an empty last part is refused, so that a cut-off value does not pass for
        // one without flags.
        size_t c1 = v.find(':');
        size_t c2 = c1 == std::string_view::npos ? c1 : v.find(':', c1 + 1);
        if (c2 == std::string_view::npos) fail("bad delay chain \"" + str(v) + "\" (expected <type>:<index>:<flags>)");
        CDB_DELAY_CHAIN_SETTING s;
        int type = int(parse_int(v.substr(0, c1), "delay chain type", 0, 0xFFFF));
        s.index = parse_i32(v.substr(c1 + 1, c2 - c1 - 1), "delay chain index");
        std::string_view letters = v.substr(c2 + 1);
        if (letters != "-") {
            if (letters.empty()) fail("delay chain flags missing (letters c, i, u or -)");
            for (char c : letters) {
                // Picks the setting's own flag for the letter, which then also serves to detect a
                // letter given twice.
                bool* f = c == 'c' ? &s.connected : c == 'i' ? &s.use_index : c == 'u' ? &s.user : nullptr;
                if (!f) fail(std::string("unknown delay chain flag '") + c + "' (c, i, u or -)");
                if (*f) fail(std::string("delay chain flag '") + c + "' given twice");
                *f = true;
            }
        }
        return {type, s};
    }

    // Place a term read from an in or out record: at its position, or where
    // the atom would add it.  The term is deleted when it cannot be placed.
    template <class SIDE>
    void place_term(CDB_ATOM_NODE* node, typename SIDE::TERM* t, int pos, int port, int index) {
        // Used while the term is in no table yet: the atom would not free it, so it is deleted
        // here before the throw.
        auto refuse = [&](const std::string& what) {
            delete t;
            fail(what);
        };
        const char* port_name = SIDE::port_name(port);
        if (pos < 0) {
            // implements() gives the slot where the class keeps this port. Below the fixed count
            // it is the port's own place; from there on the slot stands for ports that may have
            // several terms, told apart by their index.
            unsigned short slot = node->implements(typename SIDE::PORT(port));
            unsigned short fixed = SIDE::num_fixed(node);
            if (slot == CDB_NO_PORT_SLOT)
                refuse(std::string(node->get_class_name()) + " has no " + SIDE::KIND + " port " + port_name +
                       " (give a position to place it anyway)");
            if (slot < fixed) {
                if (index != 0)
                    refuse(std::string(port_name) + " is a fixed port of " + node->get_class_name() + ": its index is 0");
                if (SIDE::term_at(node, slot)) refuse(std::string("the ") + port_name + " slot is taken");
                pos = slot;
            } else {
                // Among the terms past the fixed slots, port type and index together identify one.
                // Terms in fixed slots are left out of the comparison, even when one of them has
                // the same port type.
                for (const typename SIDE::TERM* x : SIDE::terms(node))
                    if (x && x->get_position() >= fixed && x->get_port_type() == port && SIDE::index_of(x) == index)
                        refuse(std::string("the atom has a ") + port_name + " term of index " + std::to_string(index) +
                               " already");
                // Takes the first free position after the fixed slots: with 4 fixed slots and
                // terms at 4 and 5 the new one goes to 6. A gap left by positions given in the
                // file is filled first.
                pos = fixed;
                while (pos < int(SIDE::terms(node).size()) && SIDE::term_at(node, pos)) ++pos;
            }
        } else if (SIDE::term_at(node, pos)) {
            // A position from the file is used as it is, even for a port the class does not list.
            // For a fixed slot check_fixed_slot() later decides whether the port belongs there.
            refuse(std::string(SIDE::KIND) + " position " + std::to_string(pos) + " is taken");
        }
        SIDE::put(node, pos, t);
    }

    // A term at a fixed slot must be of that slot's port (by its port type or
    // one of its usages), as the atom's queries by port type assume.
    template <class SIDE>
    void check_fixed_slot(const CDB_ATOM_NODE* node, const typename SIDE::TERM* t) const {
        // Runs after the term is placed, so a failure here needs no delete: the atom holds the
        // term. Positions outside the fixed slots may hold any port and return at once.
        const int pos = t->get_position();
        const std::vector<int>& fixed = SIDE::fixed_ports(node);
        if (pos < 0 || pos >= int(fixed.size())) return;
        if (node->implements(t->get_port_type()) == pos) return;
        for (auto u = t->begin_usage(); u != t->end_usage(); ++u)
            if (node->implements(typename SIDE::PORT(*u)) == pos) return;
        fail(std::string(SIDE::KIND) + " position " + std::to_string(pos) + " is the " + SIDE::port_name(fixed[size_t(pos)]) +
             " slot of " + node->get_class_name() + ", not a place for " + SIDE::port_name(t->get_port_type()));
    }

    void parse_out() {
        CDB_ATOM_NODE* node = current_atom("out");
        int pos = -1, port = 0;
        size_t first = term_head(false, &pos, &port);
        int id = 0, index = 0, stamp = -1, name = -1;
        bool has_id = false, invobs = false, has_mask = false, has_usage = false;
        CDB_LUTMASK mask;
        std::string_view usage;
        for (const FIELD& f : fields(first)) {
            const std::string_view k = f.key;
            if (k == "invobs") {
                no_value(f);
                invobs = true;
                continue;
            }
            need_value(f);
            if (k == "id") {
                has_id = true;
                id = int(parse_int(f.value, "terminal id", -MAX_ID, MAX_ID));
            } else if (k == "index") {
                index = int(parse_int(f.value, "index", 0, 0xFFFF));
            } else if (k == "usage") {
                has_usage = true;
                usage = f.value;
            } else if (k == "name") {
                name = parse_name(f.value);
            } else if (k == "stamp") {
                stamp = parse_i32(f.value, "creation stamp");
            } else if (k == "mask") {
                has_mask = true;
                mask = parse_mask(f.value, "carry mask");
            } else {
                unknown_field(f, "out");
            }
        }
        // The id is required because inputs refer to a terminal by nothing else, and 0 is a valid
        // id that could not mark a missing one.
        if (!has_id) fail("out record needs id=<terminal id>");

        check_mac_bit(node, false, port, index);
        CDB_ATOM_OTERM* o = new CDB_ATOM_OTERM(node, DB_OUTPUT_PORT_TYPE(port), index);
        place_term<OUTPUT_SIDE>(node, o, pos, port, index);
        // The id from the file replaces the one the term got when it was made. commit() later
        // gives back ids taken from the counter in this way.
        o->assign_id(id);
        o->set_creation_stamp(stamp);
        if (has_usage) apply_usage(o, usage, false);
        check_fixed_slot<OUTPUT_SIDE>(node, o);
        if (invobs) o->set_invert_observable(true);
        if (has_mask) o->set_carry_lutmask(mask);
        if (name >= 0) m_name_uses.push_back({NAME_USE::OTERM, o, 0, 0, name});
        // The entry's index in m_oterms is what the id lookup returns, and its line is named when
        // a second term has the same id. Duplicates are not noticed until connect() indexes the
        // terms.
        m_oterms.push_back(OTERM_ENTRY{o, id, m_line_no});
        // Ordinary and new terminals count away from zero in opposite directions, so the largest
        // and the smallest id are tracked apart. Ids 5 and -3 make the next ones at least 6 and at
        // most -4.
        if (id >= 0)
            m_max_oterm_id = std::max(m_max_oterm_id, id);
        else
            m_min_oterm_id = std::min(m_min_oterm_id, id);
    }

    void parse_latch() {
        CDB_ATOM_NODE* node = current_atom("latch");
        once_per_atom("latch");
        // Filled in full and then handed to the atom. Ports and modes that the record does not
        // give keep the defaults of a fresh CDB_ATOM_LATCH_INFO.
        CDB_ATOM_LATCH_INFO l;
        for (const FIELD& f : fields(1)) {
            need_value(f);
            if (f.key == "clear")
                l.set_clear_port(DB_INPUT_PORT_TYPE(parse_in_port(f.value)));
            else if (f.key == "preset")
                l.set_preset_port(DB_INPUT_PORT_TYPE(parse_in_port(f.value)));
            else if (f.key == "enable")
                l.set_enable_port(DB_INPUT_PORT_TYPE(parse_in_port(f.value)));
            else if (f.key == "feedback")
                l.set_feedback_port(DB_INPUT_PORT_TYPE(parse_in_port(f.value)));
            else if (f.key == "out")
                l.set_output_port(DB_OUTPUT_PORT_TYPE(parse_out_port(f.value)));
            else if (f.key == "mode")
                l.set_enable_mode(CDB_LATCH_ENABLE_MODE_ENUM(parse_i32(f.value, "enable mode")));
            else
                unknown_field(f, "latch");
        }
        node->set_latch_info(l);
    }

    CDB_ATOM_RAM* current_ram(const char* record) {
        CDB_ATOM_NODE* node = current_atom(record);
        // This test carries the cast below it. The ram, ramport, content, slice and reconfig
        // records all come through here.
        if (!node->is_ram()) fail(std::string(record) + " record on " + node->get_class_name() + ", which is no RAM block");
        return static_cast<CDB_ATOM_RAM*>(node);
    }

    void parse_ram() {
        CDB_ATOM_RAM* ram = current_ram("ram");
        // The settings go straight into the block as they are read. A bad field later on the line
        // may leave it half set, which does not matter: the error discards the whole netlist.
        once_per_atom("ram");
        for (const FIELD& f : fields(1)) {
            if (f.key == "lutram") {
                no_value(f);
                ram->set_lutram(true);
                continue;
            }
            need_value(f);
            if (f.key == "logical") {
                int name = parse_name(f.value);
                if (name >= 0) m_name_uses.push_back({NAME_USE::RAM_LOGICAL, ram, 0, 0, name});
            } else if (f.key == "text") {
                ram->set_text(parse_text(f.value));
            } else if (f.key == "block") {
                ram->set_block_type(parse_i32(f.value, "block type"));
            } else if (f.key == "target") {
                ram->set_target_block_type(CDB_RAM_BLOCK_TYPE_ENUM(parse_i32(f.value, "target block type")));
            } else if (f.key == "pport") {
                ram->set_physical_port(parse_i32(f.value, "physical port"));
            } else if (f.key == "view") {
                ram->set_content_view(parse_i32(f.value, "content view"));
            } else if (f.key == "feed") {
                ram->set_mixed_port_feed_through_mode(parse_i32(f.value, "feed-through mode"));
            } else if (f.key == "ilv_offset") {
                ram->set_data_interleave_offset_in_bits(parse_i32(f.value, "interleave offset"));
            } else if (f.key == "ilv_width") {
                ram->set_data_interleave_width_in_bits(parse_i32(f.value, "interleave width"));
            } else {
                unknown_field(f, "ram");
            }
        }
    }

    void parse_ramport() {
        CDB_ATOM_RAM* ram = current_ram("ramport");
        if (m_tok.size() < 2) fail("ramport record needs a port number (0 or 1)");
        int p = int(parse_int(m_tok[1], "RAM port", 0, CDB_ATOM_RAM::NUM_PORTS - 1));
        // The port number is part of the key, so each port may have one record, in either order.
        once_per_atom("ramport " + std::to_string(p));
        CDB_RAM_PORT_SETTINGS s;
        for (const FIELD& f : fields(2)) {
            need_value(f);
            const std::string_view k = f.key;
            if (k == "flags") {
                size_t start = 0;
                // Runs once more when a comma ends the list, so that the empty last item is parsed
                // and refused as a number instead of being skipped.
                while (start <= f.value.size()) {
                    size_t comma = f.value.find(',', start);
                    if (comma == std::string_view::npos) comma = f.value.size();
                    int flag = int(parse_int(f.value.substr(start, comma - start), "RAM flag", 0, CDB_RAM_FLAG_COUNT - 1));
                    s.mode.set_flag(CDB_RAM_FLAG_ENUM(flag));
                    start = comma + 1;
                }
                continue;
            }
            int v = parse_i32(f.value, "RAM port setting");
            if (k == "depth")
                s.logical_depth = v;
            else if (k == "width")
                s.logical_width = v;
            else if (k == "awidth") {
                if (v > MAX_RAM_ADDRESS_WIDTH)
                    fail("RAM address width " + std::to_string(v) + " is above " +
                         std::to_string(MAX_RAM_ADDRESS_WIDTH));
                s.address_width = v;
            }
            else if (k == "first")
                s.first_address = v;
            else if (k == "last")
                s.last_address = v;
            else if (k == "firstbit")
                s.first_bit_number = v;
            else if (k == "dwidth")
                s.data_width = v;
            else if (k == "dmode")
                s.data_width_mode = v;
            else if (k == "pclock")
                s.physical_clock = v;
            else if (k == "pclear")
                s.physical_clear = v;
            else if (k == "penable")
                s.physical_enable = v;
            else if (k == "paclock")
                s.physical_address_clock = v;
            else if (k == "paclear")
                s.physical_address_clear = v;
            else
                unknown_field(f, "ramport");
        }
        // Hands over the port's settings as a whole. A key that is not on the line has the default
        // of a fresh CDB_RAM_PORT_SETTINGS.
        ram->set_port_settings(CDB_RAM_PORT_ENUM(p), s);
    }

    void parse_content() {
        CDB_ATOM_RAM* ram = current_ram("content");
        once_per_atom("content");
        if (m_tok.size() != 3) fail("content record needs: content <bits> <hex digits>");
        long long bits = parse_int(m_tok[1], "content size", 0, 0xFFFFFFFFll);
        std::string_view hex = m_tok[2];
        // Rounds up to whole digits: 10 bits need 3. The length is compared before the bit vector
        // is made, so its size is limited by the text that is really there and not by the number
        // the record claims.
        size_t digits = size_t((bits + 3) / 4);
        if (hex.size() != digits)
            fail("content of " + std::to_string(bits) + " bits needs " + std::to_string(digits) + " hex digits, not " +
                 std::to_string(hex.size()));
        VTL_BOOL_VECTOR content(VTL_BOOL_VECTOR::size_type(bits), false);
        for (size_t k = 0; k < digits; ++k) {
            char h = hex[k];
            int d = (h >= '0' && h <= '9') ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10 : (h >= 'A' && h <= 'F') ? h - 'A' + 10 : -1;
            if (d < 0) fail(std::string("bad hex digit '") + h + "' in content");
            // The first digit holds bits 0 to 3, lowest bit first, the opposite of a number's
            // usual writing. For 10 bits "813" sets bit 3, then bit 4, then bits 8 and 9.
            for (int b = 0; b < 4; ++b) {
                if (!((d >> b) & 1)) continue;
                long long at = (long long)k * 4 + b;
                // The last digit may have more places than the size leaves: with 10 bits a final
                // '4' would mean bit 10 and is refused. Unused places must be 0.
                if (at >= bits) fail("content sets bits past its size");
                content.set(at, true);
            }
        }
        ram->set_content(content);
    }

    void parse_slice() {
        CDB_ATOM_RAM* ram = current_ram("slice");
        if (m_tok.size() < 3) fail("slice record needs: slice <output port> <index>");
        int port = parse_out_port(m_tok[1]);
        int index = int(parse_int(m_tok[2], "slice index", 0, 0xFFFF));
        // A block may carry many slices, so the once-per-atom list does not fit here; the pair of
        // output port and index is the key.
        if (ram->get_slice_infos().count({port, index})) fail("second slice record for this output");
        CDB_RAM_SLICE_INFO s;
        int name = -1;
        for (const FIELD& f : fields(3)) {
            need_value(f);
            const std::string_view k = f.key;
            if (k == "name")
                name = parse_name(f.value);
            else if (k == "mif")
                s.mif_name = parse_text(f.value);
            else if (k == "hier")
                s.hierarchy = parse_hier_ref(f.value);
            else if (k == "width")
                s.logical_width = parse_i32(f.value, "slice width");
            else if (k == "depth")
                s.logical_depth = parse_i32(f.value, "slice depth");
            else if (k == "first")
                s.first_address = parse_i32(f.value, "first address");
            else if (k == "last")
                s.last_address = parse_i32(f.value, "last address");
            else if (k == "bit")
                s.first_bit = parse_i32(f.value, "first bit");
            else if (k == "view")
                s.mif_view = parse_i32(f.value, "MIF view");
            else
                unknown_field(f, "slice");
        }
        // Stored without its logical name. The queued name use carries the same port and index, by
        // which commit() finds this entry again.
        ram->set_slice_info(port, index, s);
        if (name >= 0) m_name_uses.push_back({NAME_USE::SLICE, ram, port, index, name});
    }

    void parse_reconfig() {
        CDB_ATOM_RAM* ram = current_ram("reconfig");
        once_per_atom("reconfig");
        std::string mif, path;
        int mode = 0;
        for (const FIELD& f : fields(1)) {
            need_value(f);
            if (f.key == "mif")
                mif = parse_text(f.value);
            else if (f.key == "path")
                path = parse_text(f.value);
            else if (f.key == "mode")
                mode = parse_i32(f.value, "reconfiguration mode");
            else
                unknown_field(f, "reconfig");
        }
        CDB_RECONFIG_INFO info(mif, path, nullptr);
        info.m_mode = mode;
        ram->on_reconfig(&info);
    }

    CDB_ATOM_MAC* current_mac(const char* record) {
        CDB_ATOM_NODE* node = current_atom(record);
        // Answers the class question with the cast itself, so a null result is the refusal.
        // parse_mac() and parse_mac_port() both depend on it.
        auto* mac = dynamic_cast<CDB_ATOM_MAC*>(node);
        if (!mac) fail(std::string(record) + " record on " + node->get_class_name() + ", which is no MAC block");
        return mac;
    }

    // MAC clock and clear slots: -1 (none) or one of the block's slots.
    int parse_mac_slot(std::string_view value, const char* what) {
        return int(parse_int(value, what, -1, CDB_ATOM_MAC::NUM_CONTROL_SLOTS - 1));
    }

    // Widest MAC data input (DB_DATA_A .. DB_DATA_D) and DB_DATA_OUT; widest
    // RAM address.
    static bool is_mac_data_input(int port) { return port >= DB_DATA_A && port <= DB_DATA_D; }
    // The number of terms the port can have, or 0 when this reader sets no limit for it. Callers
    // must test for 0 first. The range test for data inputs relies on DB_DATA_A .. DB_DATA_D being
    // consecutive in the enum.
    static unsigned mac_port_limit(bool input, int port) {
        if (input) return is_mac_data_input(port) ? unsigned(CDB_ATOM_MAC::NUM_DATA_BITS) : 0u;
        return port == DB_DATA_OUT ? unsigned(CDB_ATOM_MAC::NUM_OUTPUT_POSITIONS) : 0u;
    }
    static constexpr int MAX_RAM_ADDRESS_WIDTH = 16;

    // A MAC data term must lie within its port's width.
    void check_mac_bit(const CDB_ATOM_NODE* node, bool input, int port, int index) const {
        // Other classes pass unchecked. The limit is a count, so with a limit of 8 index 7 passes
        // and 8 is refused.
        if (!node->is_mac_mult() && !node->is_mac_out()) return;
        const unsigned limit = mac_port_limit(input, port);
        if (limit && unsigned(index) >= limit) {
            std::string name;
            if (input)
                cdbio::append_input_port(&name, port);
            else
                cdbio::append_output_port(&name, port);
            fail("index " + std::to_string(index) + " of MAC " + (input ? "data input " : "output ") + name +
                 " is past the port's " + std::to_string(limit) + " bits");
        }
    }

    void parse_mac() {
        CDB_ATOM_MAC* mac = current_mac("mac");
        once_per_atom("mac");
        for (const FIELD& f : fields(1)) {
            need_value(f);
            // pipe_clock / pipe_clear on the mac record are the older form of
            // the pipeline setting: one register for the whole atom, that is,
            // the same slots on every data input (applied at the atom's end).
            if (f.key == "pipe_clock" || f.key == "pipe_clear") {
                // Held in the reader and not set yet, because macin records that also give a
                // pipeline register may still follow. finish_atom() applies or refuses them once
                // the atom is complete.
                int v = parse_mac_slot(f.value, f.key == "pipe_clock" ? "pipeline clock slot" : "pipeline clear slot");
                (f.key == "pipe_clock" ? m_atom_pipe_clock : m_atom_pipe_clear) = v;
                // Doubles as the mark that the older form was used, since -1 is a valid slot value
                // and cannot say so. Line numbers start at 1, so 0 is free to mean not given.
                m_atom_pipe_line = m_line_no;
                continue;
            }
            int v = parse_i32(f.value, "MAC setting");
            if (f.key == "mode")
                mac->set_mode(v);
            else if (f.key == "scan_in")
                mac->set_scan_in_id(v);
            else if (f.key == "scan_out")
                mac->set_scan_out_id(v);
            else
                unknown_field(f, "mac");
        }
    }

    void parse_mac_port(bool input) {
        const char* record = input ? "macin" : "macout";
        CDB_ATOM_MAC* mac = current_mac(record);
        if (m_tok.size() < 2) fail(std::string(record) + " record needs a port type");
        int port = input ? parse_in_port(m_tok[1]) : parse_out_port(m_tok[1]);
        // The port itself is the key, looked up in what the block already holds. It is tested
        // before the fields are read, so the first record is not overwritten.
        bool dup = input ? mac->get_input_port_infos().count(port) : mac->get_output_port_infos().count(port);
        if (dup) fail(std::string("second ") + record + " record for this port");
        CDB_PORT_REG_INFO info;
        for (const FIELD& f : fields(2)) {
            if (f.key == "registered") {
                no_value(f);
                info.registered = true;
                continue;
            }
            need_value(f);
            if (f.key == "clock") {
                info.clock = parse_mac_slot(f.value, "clock slot");
            } else if (f.key == "clear") {
                info.clear = parse_mac_slot(f.value, "clear slot");
            } else if (f.key == "width") {
                info.width = unsigned(parse_int(f.value, "width", 0, UINT_MAX));
                const unsigned limit = mac_port_limit(input, port);
                // A width equal to the limit is allowed, unlike an index. Ports without a limit
                // take any width that fits an unsigned.
                if (limit && info.width > limit)
                    fail("width " + std::to_string(info.width) + " of MAC " + (input ? "data input " : "output ") +
                         str(m_tok[1]) + " is above " + std::to_string(limit));
            } else if (input && (f.key == "pipe_clock" || f.key == "pipe_clear")) {
                // These keys reach this branch for macin alone; on a macout record they fall
                // through to the unknown field message.
                if (!is_mac_data_input(port)) fail("only data inputs (DB_DATA_A .. DB_DATA_D) have a pipeline register");
                (f.key == "pipe_clock" ? info.pipe_clock : info.pipe_clear) =
                    parse_mac_slot(f.value, f.key == "pipe_clock" ? "pipeline clock slot" : "pipeline clear slot");
                // Remembered so that the older form on the same atom can be refused with both
                // lines named.
                m_port_pipe_line = m_line_no;
            } else {
                unknown_field(f, record);
            }
        }
        if (input)
            mac->set_input_port_info(DB_INPUT_PORT_TYPE(port), info);
        else
            mac->set_output_port_info(DB_OUTPUT_PORT_TYPE(port), info);
    }

    // The older per-atom pipeline setting, on every data input of the atom.
    // An atom gives its pipeline registers one way only.
    void apply_atom_pipeline() {
        // Called at the end of each atom. The line is set by parse_mac() alone, after it has made
        // sure of the class, which is what the cast below rests on.
        if (m_atom_pipe_line) {
            if (m_port_pipe_line)
                fail_at(m_atom_pipe_line, "pipe_clock / pipe_clear given on the mac record and on macin line " +
                                              std::to_string(m_port_pipe_line) + "; give them per data input");
            auto* mac = static_cast<CDB_ATOM_MAC*>(m_atom);
            // Waits for the atom's end because each macin record hands over a whole
            // CDB_PORT_REG_INFO, with its pipe fields at their defaults. When one of the two older
            // keys is missing, its slot is set to -1 on these ports.
            for (DB_INPUT_PORT_TYPE port : mac->get_data_input_ports()) {
                mac->set_pipeline_clock(port, m_atom_pipe_clock);
                mac->set_pipeline_clear(port, m_atom_pipe_clear);
            }
        }
        // Reset for every atom, whether or not it used them, so that nothing carries over to the
        // next one.
        m_atom_pipe_line = 0;
        m_port_pipe_line = 0;
        m_atom_pipe_clock = -1;
        m_atom_pipe_clear = -1;
    }

    // ----------------------------------------------------------- connections

    // Output terms by id.  Ids are usually dense (they come from counters):
    // a table over the id range then; a sorted list otherwise.  A second
    // term with one id is refused here, at its line.
    void index_oterms() {
        // With no terms both lookup tables stay empty, and find_oterm() then answers -1 for each
        // id.
        if (m_oterms.empty()) return;
        long long lo = m_oterms[0].id, hi = lo;
        for (const OTERM_ENTRY& e : m_oterms) {
            lo = std::min<long long>(lo, e.id);
            hi = std::max<long long>(hi, e.id);
        }
        auto duplicate = [&](const OTERM_ENTRY& first, const OTERM_ENTRY& second) {
            fail_at(second.line, "terminal id " + std::to_string(second.id) + " is used twice (first on line " +
                                     std::to_string(first.line) + ")");
        };
        // The table may have up to four entries per term plus 1024, so its memory stays in
        // proportion to the file. Ids 5, 6 and 900 span 895, below 3 * 4 + 1024, and get a table
        // of 896 entries. A few ids very far apart go to the sorted list.
        if (hi - lo < (long long)m_oterms.size() * 4 + 1024) {
            m_id_base = lo;
            m_id_table.assign(size_t(hi - lo + 1), -1);
            for (size_t i = 0; i < m_oterms.size(); ++i) {
                int& slot = m_id_table[size_t(m_oterms[i].id - lo)];
                // The terms are entered in file order, so the one already in the slot is the
                // earlier one and the error lands on the later line.
                if (slot >= 0) duplicate(m_oterms[size_t(slot)], m_oterms[i]);
                slot = int(i);
            }
        } else {
            m_id_sorted.resize(m_oterms.size());
            for (size_t i = 0; i < m_oterms.size(); ++i) m_id_sorted[i] = int(i);
            std::sort(m_id_sorted.begin(), m_id_sorted.end(), [&](int a, int b) {
                // Equal ids are ordered by their place in the file. They end up next to each
                // other, which lets the loop below find them by comparing neighbours and report
                // the later one as the duplicate.
                return m_oterms[size_t(a)].id != m_oterms[size_t(b)].id ? m_oterms[size_t(a)].id < m_oterms[size_t(b)].id
                                                                       : a < b;
            });
            for (size_t i = 1; i < m_id_sorted.size(); ++i)
                if (m_oterms[size_t(m_id_sorted[i])].id == m_oterms[size_t(m_id_sorted[i - 1])].id)
                    duplicate(m_oterms[size_t(m_id_sorted[i - 1])], m_oterms[size_t(m_id_sorted[i])]);
        }
    }

    // Index in m_oterms of the term with that id, -1 when none.
    int find_oterm(int id) const {
        // A filled table tells which of the two forms index_oterms() chose. Subtracting in long
        // long lets an id below the base come out negative instead of wrapping.
        if (!m_id_table.empty()) {
            long long at = (long long)id - m_id_base;
            return at < 0 || at >= (long long)m_id_table.size() ? -1 : m_id_table[size_t(at)];
        }
        auto it = std::lower_bound(m_id_sorted.begin(), m_id_sorted.end(), id,
                                   [&](int a, int v) { return m_oterms[size_t(a)].id < v; });
        // lower_bound() gives the first term whose id is not smaller, which need not be the id
        // asked for; hence the comparison.
        return it != m_id_sorted.end() && m_oterms[size_t(*it)].id == id ? *it : -1;
    }

    // Fanout lists in rank order; unranked inputs after the ranked ones, in
    // file order.  The inputs are grouped by source with a counting sort (in
    // file order within a group); only groups with ranks are sorted further.
    void connect() {
        index_oterms();
        const size_t n = m_connections.size();
        std::vector<int> source(n);
        // One entry more than there are terms: the counts go in at o + 1, so that after the
        // running sum start[o] and start[o + 1] bound the group of term o. Inputs with sources 1,
        // 0, 1 give 0, 1, 2 and then 0, 1, 3.
        std::vector<int> start(m_oterms.size() + 1, 0);
        for (size_t i = 0; i < n; ++i) {
            const CONNECTION& c = m_connections[i];
            int o = find_oterm(c.source_id);
            if (o < 0) fail_at(c.line, "no output term has id " + std::to_string(c.source_id));
            // Observable outputs show a block's packed register for timing
            // only: nothing may read them.
            if (cdb_is_observable_port_type(m_oterms[size_t(o)].oterm->get_port_type()))
                fail_at(c.line, "terminal " + std::to_string(c.source_id) +
                                    " is an observable output (timing only) and cannot drive an input");
            source[i] = o;
            ++start[size_t(o) + 1];
        }
        for (size_t o = 0; o < m_oterms.size(); ++o) start[o + 1] += start[o];
        std::vector<int> order(n);
        // A moving copy of the group starts; `start` itself is needed unchanged for the bounds
        // below. In the example above the order becomes 1, 0, 2: input 1 for term 0, then inputs 0
        // and 2 for term 1.
        std::vector<int> fill(start.begin(), start.end() - 1);
        for (size_t i = 0; i < n; ++i) order[size_t(fill[size_t(source[i])]++)] = int(i);
        for (size_t o = 0; o < m_oterms.size(); ++o) {
            auto b = order.begin() + start[o], e = order.begin() + start[o + 1];
            bool ranked = false;
            for (auto it = b; it != e && !ranked; ++it) ranked = m_connections[size_t(*it)].rank >= 0;
            if (ranked)
                std::stable_sort(b, e, [&](int x, int y) {
                    // Inputs without a rank count as INT_MAX and so come last. The sort is stable,
                    // which keeps them in file order among themselves.
                    int rx = m_connections[size_t(x)].rank, ry = m_connections[size_t(y)].rank;
                    return (rx < 0 ? INT_MAX : rx) < (ry < 0 ? INT_MAX : ry);
                });
            // The ranks of one source must be exactly 0, 1, 2 and so on. Sorted ranks 0, 0 fail as
            // given twice, 0, 2 as skipping rank 1, and a group that starts at 1 as skipping rank
            // 0. Inputs without a rank do not move the count.
            int expected = 0;
            for (auto it = b; it != e; ++it) {
                const CONNECTION& c = m_connections[size_t(*it)];
                if (c.rank >= 0) {
                    if (c.rank < expected)
                        fail_at(c.line, "fanout rank " + std::to_string(c.rank) + " of terminal " +
                                            std::to_string(c.source_id) + " is given twice");
                    if (c.rank > expected)
                        fail_at(c.line, "fanout ranks of terminal " + std::to_string(c.source_id) + " skip rank " +
                                            std::to_string(expected));
                    ++expected;
                }
                // The links are made in sorted order, and that order is how the source's fanout
                // list gets its sequence. An error in a later group leaves links already made,
                // which go away with the refused netlist.
                c.iterm->insert_fanin(m_oterms[o].oterm);
            }
        }
    }

    // ----------------------------------------------------------------- check

    // The netlist's faults (suite/cdb/cdb_netlist_faults.h: the list the
    // engine's netlist check reads too), when the caller asks, are refused
    // at the line of the first atom in file order with one, naming the atom
    // as the check does.  The
    // names are not given out before the file is accepted, so the label
    // takes an atom's name from the file.
    class FILE_LABELS : public CDB_ATOM_LABELS {
    public:
        // Keeps a reference to the reader, so it must not outlive it; check_netlist_faults() makes
        // it as a local.
        explicit FILE_LABELS(const NETLIST_READER& reader) : m_reader(reader) {}
        bool name_of(const CDB_ATOM_NODE& atom, std::string* path) const override {
            // The map from atom to name is built on the first request and not before, so a netlist
            // for which no name is asked pays nothing for it. The members are mutable because
            // name_of() is const.
            if (!m_indexed) {
                for (const NAME_USE& u : m_reader.m_name_uses)
                    if (u.kind == NAME_USE::ATOM) m_names.emplace(u.target, u.name);
                m_indexed = true;
            }
            const auto it = m_names.find(&atom);
            // An atom written with a dash has no entry. False tells the label code that the file
            // has no name for it.
            if (it == m_names.end()) return false;
            path->assign(m_reader.m_name_paths[size_t(it->second)]);
            return true;
        }

    private:
        const NETLIST_READER& m_reader;
        mutable bool m_indexed = false;
        mutable std::unordered_map<const void*, int> m_names;
    };

    void check_netlist_faults() const {
        const FILE_LABELS labels(*this);
        // Built once from the connected netlist and shared by the check of each atom. This is why
        // the faults are looked for after connect().
        const CDB_CARRY_CHAINS chains(*m_netlist);
        for (const auto& a : m_atom_lines) {
            const std::string fault = cdb_atom_fault(*a.first, chains, labels);
            if (!fault.empty()) fail_at(a.second, labels.label(*a.first) + ": " + fault);
        }
    }

    // Only a netlist that passes the database's invariant checker is handed
    // out.  A problem is reported at the line of the atom it concerns (the
    // first atom in file order with one), else at the end of the file.
    void check() const {
        // The whole netlist is checked once, which is all an accepted file needs. After a problem
        // the atoms are checked again one by one, just to find a line to report.
        std::vector<std::string> problems = m_netlist->verify();
        if (problems.empty()) return;
        std::vector<std::string> atom_problems;
        for (const auto& a : m_atom_lines) {
            a.first->verify_terms(&atom_problems);
            if (!atom_problems.empty()) fail_at(a.second, "the netlist check fails: " + atom_problems.front());
        }
        // Reached when no single atom shows the problem. m_line_no still holds the last line read.
        fail_at(m_line_no, "the netlist check fails: " + problems.front());
    }

    // ---------------------------------------------------------------- commit

    // The file is accepted: names, partitions, counters.
    void commit() {
        // Nothing from here on calls fail(): names, partitions and counters outlast the reader, so
        // each reason to refuse a file must have been tested before. Without a manager in extras
        // the names go into the current one.
        HDB_NAME_MGR* mgr = m_extras && m_extras->name_mgr ? m_extras->name_mgr : hdb_get_current_name_mgr();
        // Runs parallel to m_name_paths, so the index that each record kept leads to its name
        // object.
        std::vector<HDB_INSTANCE_NAME*> names(m_name_paths.size(), nullptr);
        std::string path;
        // A name the save listed is taken by its id when it has exactly the
        // path of the file: paths are unique, so it is the name the lookup
        // would find.
        const std::vector<unsigned>* hints = m_extras ? m_extras->name_id_hints : nullptr;
        // The hint list may be absent, or shorter than the file's list of names; the rest are
        // looked up by path.
        const size_t hinted = hints ? std::min(hints->size(), m_name_paths.size()) : 0;
        for (size_t i = 0; i < m_name_paths.size(); ++i) {
            if (i < hinted) {
                // A hint is trusted no further than its path: an id that gives no name, or a name
                // with another path, falls through to the lookup. Stale hints therefore cost time
                // but do not change the result.
                HDB_INSTANCE_NAME* listed = mgr->get_iname((*hints)[i]);
                if (listed && std::string_view(listed->get_path()) == m_name_paths[i]) {
                    names[i] = listed;
                    continue;
                }
            }
            path.assign(m_name_paths[i]);
            names[i] = mgr->get_or_create_name(path);
        }
        auto name_of = [&](int index) { return index < 0 ? nullptr : names[size_t(index)]; };
        for (const NAME_USE& u : m_name_uses) {
            HDB_INSTANCE_NAME* n = name_of(u.name);
            // The kind says what `target` points at, since the pointer itself has lost its type. A
            // new kind needs a case here that matches the object its parser queued.
            switch (u.kind) {
            case NAME_USE::ATOM: static_cast<CDB_ATOM_NODE*>(u.target)->set_instance_name(n); break;
            case NAME_USE::OTERM: static_cast<CDB_ATOM_OTERM*>(u.target)->set_instance_name(n); break;
            case NAME_USE::KSM_REGISTER: static_cast<CDB_ATOM_KSM_LCELL*>(u.target)->set_register_name(n); break;
            case NAME_USE::RAM_LOGICAL: static_cast<CDB_ATOM_RAM*>(u.target)->set_logical_name(n); break;
            case NAME_USE::SLICE: {
                auto* ram = static_cast<CDB_ATOM_RAM*>(u.target);
                // The slice entry is copied, given its name and stored again. at() finds it
                // because parse_slice() stored the entry before it queued this use.
                CDB_RAM_SLICE_INFO s = ram->get_slice_infos().at({u.port, u.index});
                s.logical_name = n;
                ram->set_slice_info(u.port, u.index, s);
                break;
            }
            }
        }
        for (const auto& r : m_created_from) m_netlist->add_new_atom_to_created_from_map(name_of(r.first), name_of(r.second));
        // The index is used without a test for -1: the name and option records refuse a dash.
        for (const auto& f : m_name_flags) names[size_t(f.first)]->set_flag(f.second);
        for (const PENDING_OPTION& o : m_options) {
            HDB_INSTANCE_NAME* n = names[size_t(o.name)];
            switch (o.kind) {
            case HDB_OPTION_BOOL: n->set_bool_option(o.id, o.int_value != 0); break;
            case HDB_OPTION_INT: n->set_int_option(o.id, o.int_value); break;
            case HDB_OPTION_ENUM: n->set_enum_option(o.id, o.int_value); break;
            case HDB_OPTION_STRING: n->set_string_option(o.id, o.text); break;
            }
        }
        // Done here and not while parsing, because the partition table is shared by the whole
        // process.
        for (const PARTITION& p : m_partitions) p.hier->set_partition_info(intern_partition(p.id, p.name));

        if (m_extras) {
            m_extras->companions = m_companions;
            m_extras->hierarchy_list.clear();
            // A hierlist record decides the list and its order, even when it is empty. Without one
            // the list holds the file's hierarchy objects in file order.
            if (m_hierlist_line)
                m_extras->hierarchy_list.assign(m_hierlist.begin(), m_hierlist.end());
            else
                m_extras->hierarchy_list.assign(m_hiers.begin(), m_hiers.end());
        }

        // The counters stand past the file's ids and its counters (the ids
        // skipped are free ids); the ids the reading took for a moment and
        // left are given back.
        long long next_atom = std::max<long long>(m_saved_atom_counter, m_file_atom_counter);
        // The largest of three: the counter before the read, the file's counter and one past the
        // largest id in use. With 10, 40 and a largest id of 25 the next atom gets 40.
        next_atom = std::max<long long>(next_atom, (long long)m_netlist->get_max_atom_id() + 1);
        set_counter(CDB_ID_KIND::ATOM, CDB_ATOM_NODE::s_next_id, int(std::min<long long>(next_atom, INT_MAX)));
        long long next_oterm = std::max<long long>(m_saved_oterm_counter, m_file_oterm_counter);
        next_oterm = std::max<long long>(next_oterm, (long long)m_max_oterm_id + 1);
        set_counter(CDB_ID_KIND::OTERM, CDB_ATOM_OTERM::s_next_id, int(std::min<long long>(next_oterm, INT_MAX)));
        // The mirror image for ids that count down: the smallest of the three is taken. With -1
        // before the read, -5 in the file and -9 as the smallest id, the next new terminal gets
        // -10.
        long long next_new = std::min<long long>(m_saved_new_oterm_counter, m_file_new_oterm_counter);
        next_new = std::min<long long>(next_new, (long long)m_min_oterm_id - 1);
        // Downwards: the counter's further values are the smaller ones.
        if (next_new < CDB_ATOM_OTERM::s_next_new_id)
            cdb_advance_id_counter(CDB_ID_KIND::NEW_OTERM, int(std::max<long long>(next_new, INT_MIN)));
        else
            cdb_restore_id_counter(CDB_ID_KIND::NEW_OTERM, int(next_new));
        // Set last. From here the destructor leaves the counters and the hierarchy objects alone.
        m_committed = true;
    }

    static void set_counter(CDB_ID_KIND kind, int current, int next) {
        // Making atoms and terms moved the live counter on while reading, so it can stand above
        // the wanted value. With the counter at 120 and 100 wanted it is put back, otherwise it is
        // advanced.
        if (next >= current)
            cdb_advance_id_counter(kind, next);
        else
            cdb_restore_id_counter(kind, next);
    }

    // ----------------------------------------------------------------- state

    struct NAME_USE {
        // One place that wants a name: `target` is the object, of the type that `kind` implies,
        // and `name` an index into m_name_paths. port and index matter for SLICE and are 0
        // otherwise. The targets belong to m_netlist, which must stay alive until they have been
        // named.
        enum KIND { ATOM, OTERM, KSM_REGISTER, RAM_LOGICAL, SLICE } kind;
        void* target;
        int port;
        int index;
        int name;
    };
    // An input waiting for its source. rank is -1 when the file gives none, and line is kept for
    // errors found after the last line has been read.
    struct CONNECTION {
        int source_id;
        int rank;
        int line;
        CDB_ATOM_ITERM* iterm;
    };
    struct OTERM_ENTRY {
        CDB_ATOM_OTERM* oterm;
        int id;
        int line;
    };
    // kind decides which value counts: int_value for bool, int and enum, text for string. The text
    // is filled for each kind.
    struct PENDING_OPTION {
        int name = -1;
        int id = 0;
        HDB_OPTION_KIND kind = HDB_OPTION_STRING;
        int int_value = 0;
        std::string text;
    };
    struct PARTITION {
        CDB_ATOM_HIERARCHY* hier;
        int id;
        std::string name;
    };

    std::string_view m_text;
    const std::string& m_source;
    CDB_NETLIST_FILE_EXTRAS* m_extras;
    // The companion records, and the line of the first other record (0: none
    // yet).  With m_companions_only the parse ends there.
    std::vector<CDB_NETLIST_COMPANION> m_companions;
    int m_first_record_line = 0;
    bool m_companions_only = false;
    size_t m_pos = 0;
    // Counts from 1 once a line has been read. fail() reports it, so checks that run after the
    // parse use fail_at() with a line they kept.
    int m_line_no = 0;
    std::vector<std::string_view> m_tok;
    // The makers of the classes met so far, by class name (see make_atom).
    std::vector<std::pair<std::string, CDB_ATOM_NODE::CLASS_MAKER>> m_class_makers;
    std::vector<FIELD> m_fields;

    std::unique_ptr<CDB_ATOM_NETLIST> m_netlist;
    bool m_committed = false;
    int m_saved_atom_counter = 0;
    int m_saved_oterm_counter = 0;
    int m_saved_new_oterm_counter = -1;
    int m_file_atom_counter = 0;
    int m_file_oterm_counter = 0;
    int m_file_new_oterm_counter = -1;
    int m_counters_line = 0;
    // The start values stand for no id of that sign: one past -1 is 0 and one below 0 is -1, so
    // commit() needs no special case for them.
    int m_max_oterm_id = -1;
    int m_min_oterm_id = 0;

    std::string m_class_name;
    // Not owned: the netlist holds the atom. Null between atoms, which is how a term record
    // outside an atom is noticed.
    CDB_ATOM_NODE* m_atom = nullptr;
    int m_atom_line = 0;
    int m_reg_out = -1;
    std::vector<std::string> m_atom_records;
    // Pipeline settings of the current MAC atom: the older per-atom keys
    // (and their line, 0 when not given) and the line of a per-port one.
    int m_atom_pipe_clock = -1;
    int m_atom_pipe_clear = -1;
    int m_atom_pipe_line = 0;
    int m_port_pipe_line = 0;
    std::vector<std::pair<const CDB_ATOM_NODE*, int>> m_atom_lines;  // every atom and its line, in file order

    // Owned by the reader until the commit. As a parent must be known before its child, parents
    // stand before their children here.
    std::vector<CDB_ATOM_HIERARCHY*> m_hiers;
    std::unordered_map<int, CDB_ATOM_HIERARCHY*> m_hier_by_number;
    std::vector<CDB_ATOM_HIERARCHY*> m_hierlist;
    int m_hierlist_line = 0;
    std::vector<PARTITION> m_partitions;

    std::vector<std::string_view> m_name_paths;  // views into the text or m_text_storage
    std::deque<std::string> m_text_storage;
    std::vector<NAME_USE> m_name_uses;
    std::vector<std::pair<int, unsigned>> m_name_flags;
    std::vector<PENDING_OPTION> m_options;
    std::vector<std::pair<int, int>> m_created_from;

    std::vector<CONNECTION> m_connections;
    std::vector<OTERM_ENTRY> m_oterms;  // in file order
    // At most one of this table and m_id_sorted is filled, and find_oterm() goes by whether this
    // one is empty. An entry of -1 is an id that no term has.
    std::vector<int> m_id_table;        // id - m_id_base -> index in m_oterms
    long long m_id_base = 0;
    std::vector<int> m_id_sorted;       // indices in m_oterms by id
};

}  // namespace

namespace {

// A file's bytes, mapped into memory (read into a buffer where mapping is
// not possible).
class FILE_TEXT {
public:
    // Tries to map the file and falls back to reading it into the buffer, so callers see one view
    // whichever way was taken. On failure the message starts with the path and nothing stays open.
    bool open(const std::string& path, std::string* error) {
        std::string what;
        int fd = FIO_FILE_SYSTEM::open_input(path, &what);
        if (fd < 0) {
            if (error) *error = path + ": " + what;
            return false;
        }
        struct stat st;
        // Pipes and devices have no size to map, and mmap() refuses a length of 0, so those and
        // empty files take the buffer path. A mapping that fails ends up there too.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            // Every page is read: mapped at once rather than fault by fault.
            int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
            flags |= MAP_POPULATE;
#endif
            void* p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, flags, fd, 0);
            if (p != MAP_FAILED) {
                // m_map also tells view() and the destructor which form is in use. The descriptor
                // can be closed right after, as a mapping stays valid without it.
                m_map = p;
                m_size = size_t(st.st_size);
                ::close(fd);
                return true;
            }
        }
        m_map = nullptr;
        // Nothing has been read from the descriptor so far, so the buffer gets the file from its
        // start.
        bool ok = FIO_FILE_SYSTEM::read_open_input(fd, &m_buffer, &what);
        ::close(fd);
        if (!ok && error) *error = path + ": " + what;
        return ok;
    }
    ~FILE_TEXT() {
        if (m_map) ::munmap(m_map, m_size);
    }
    // Valid for as long as this object lives. Tokens and most name paths of a reader point into
    // it, so the file object must be declared before the reader and outlive it.
    std::string_view view() const {
        return m_map ? std::string_view(static_cast<const char*>(m_map), m_size) : std::string_view(m_buffer);
    }

private:
    void* m_map = nullptr;
    size_t m_size = 0;
    std::string m_buffer;
};

}  // namespace

std::unique_ptr<CDB_ATOM_NETLIST> cdb_netlist_from_text(const std::string& text, const std::string& source_name,
                                                        std::string* error, CDB_NETLIST_FILE_EXTRAS* extras) {
    // The reader works on views into `text` and copies what the netlist keeps, so the text may go
    // away once this returns. If run() fails, the reader's destructor restores the counters before
    // the caller sees the null result.
    NETLIST_READER reader(text, source_name, extras);
    return reader.run(error);
}

std::unique_ptr<CDB_ATOM_NETLIST> cdb_load_netlist(const std::string& path, std::string* error,
                                                   CDB_NETLIST_FILE_EXTRAS* extras) {
    FILE_TEXT file;
    if (!file.open(path, error)) return nullptr;
    NETLIST_READER reader(file.view(), path, extras);
    return reader.run(error);
}

bool cdb_read_netlist_companions(const std::string& path, std::vector<CDB_NETLIST_COMPANION>* companions,
                                 std::string* error) {
    // Cleared first, so after any failure the list is empty and holds no records of an earlier
    // call.
    companions->clear();
    struct stat st;
    // Asked before the file is opened: opening a pipe could wait for a writer, and reading one
    // here would use up the bytes that a later load of the netlist needs.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error) *error = path + ": not a regular file";
        return false;
    }
    FILE_TEXT file;
    if (!file.open(path, error)) return false;
    NETLIST_READER reader(file.view(), path, nullptr);
    return reader.read_companions(companions, error);
}

std::unique_ptr<CDB_ATOM_NETLIST> cdb_load_netlist(std::istream& in, const std::string& source_name,
                                                   std::string* error, CDB_NETLIST_FILE_EXTRAS* extras) {
    // Takes the whole stream into memory, since the reader needs one continuous text for its
    // views. The string lives until the call below has returned.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        if (error) *error = source_name + ": read error";
        return nullptr;
    }
    return cdb_netlist_from_text(text, source_name, error, extras);
}
