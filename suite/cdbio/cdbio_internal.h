// Shared pieces of the netlist file reader and writer: port names, text
// quoting and number formatting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "suite/cdbio/cdbio.h"

namespace cdbio {

constexpr const char* MAGIC = "cdb-netlist";

// Port type names as written (the database's name tables; "#<n>" outside them).
void append_input_port(std::string* out, int port);
void append_output_port(std::string* out, int port);
// Port type of a written name; false when the name is unknown.  A "#<n>"
// form accepts 0 .. 65535.
bool parse_input_port(std::string_view text, int* port);
bool parse_output_port(std::string_view text, int* port);

// Receives the bytes of a file in order; false once a write failed.
using CHUNK_SINK = std::function<bool(const char* data, size_t size)>;

// Whether a save's check of the netlist's connections finds the atom of each
// listed fanout by the atom id its term keeps, and takes the fanout lists'
// proof that every driven input's source lies inside the netlist where they
// give one, instead of visiting every fanout's atom and every source (true,
// the default).  Either way the save gives the same text or the same error;
// false is for the test that holds them to that.
extern bool connection_check_shortcuts;

// Quoted text with escapes.
void append_quoted(std::string* out, std::string_view text);

// The companion records' rules, shared by the writer and the reader: what is
// wrong with record all[index] (the earlier ones checked already), "" when
// nothing is.
std::string companion_problem(const std::vector<CDB_NETLIST_COMPANION>& all, size_t index);
// A companion kind's word in the file.
const char* companion_kind_word(CDB_NETLIST_COMPANION::KIND kind);

// Where a quoted path lies in text written earlier, so that the line holding
// it can be reused while a name still has exactly the bytes it quotes
// (compared byte for byte: the text is then what quoting afresh gives).
struct QUOTED_PATH_SPAN {
    size_t begin = 0;    // the first byte inside the quotes
    size_t size = 0;     // the bytes inside the quotes
    bool plain = false;  // quoting added no escape: those bytes are the path

    // Appends `path` quoted to `text` and records where it lies.
    void append(std::string* text, const std::string& path) {
        const size_t start = text->size();
        append_quoted(text, path);
        record(start, text->size() - start, path);
    }
    // Records a quoted path of `quoted_size` bytes (quotes included) written
    // at `start`.
    void record(size_t start, size_t quoted_size, const std::string& path) {
        begin = start + 1;
        size = quoted_size - 2;
        plain = size == path.size();
    }
    bool holds(const std::string& text, const std::string& path) const {
        return plain && path.size() == size && begin + size <= text.size() &&
               std::memcmp(path.data(), text.data() + begin, size) == 0;
    }
};
// The text of a quoted field ("..." as a whole); false with *what filled when
// the quoting is malformed.
bool unquote(std::string_view field, std::string* text, std::string* what);

// The decimal text of v written backwards so that it ends just before `end`
// (room for 20 characters); returns where it starts.
inline char* format_int(char* end, long long v) {
    char* p = end;
    unsigned long long u = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
        *--p = char('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0) *--p = '-';
    return p;
}

// "0x" and the lowercase hexadecimal text of v, placed as format_int places
// it (room for 18 characters).
inline char* format_hex(char* end, uint64_t v) {
    static const char digits[] = "0123456789abcdef";
    char* p = end;
    do {
        *--p = digits[v & 0xF];
        v >>= 4;
    } while (v);
    *--p = 'x';
    *--p = '0';
    return p;
}

inline void append_int(std::string* out, long long v) {
    char buf[24];
    char* end = buf + sizeof(buf);
    const char* p = format_int(end, v);
    out->append(p, size_t(end - p));
}

inline void append_hex(std::string* out, uint64_t v) {
    char buf[20];
    char* end = buf + sizeof(buf);
    const char* p = format_hex(end, v);
    out->append(p, size_t(end - p));
}

}  // namespace cdbio
