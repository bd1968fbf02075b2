#include "suite/cdbio/cdbio.h"
#include "suite/cdbio/cdbio_internal.h"

#include "suite/cdb/cdb.h"
#include "suite/fio/fio.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace cdbio {

bool connection_check_shortcuts = true;

namespace {

// Port types by name, and each named port's name with its length.  The
// lookup is an open-addressed table at most a quarter full, every candidate
// compared whole; a name given to two port types stands for the first, as
// in a map filled in port order.
struct PORT_NAME_INDEX {
    struct SLOT {
        const char* name = nullptr;
        unsigned size = 0;
        int port = -1;
    };
    std::vector<SLOT> slots;
    size_t mask = 0;
    std::vector<std::string_view> names;  // by port type; empty for none

    PORT_NAME_INDEX(int count, const char* (*name_of)(int)) {
        size_t capacity = 64;
        while (capacity < size_t(count + 1) * 4) capacity *= 2;
        slots.resize(capacity);
        mask = capacity - 1;
        names.resize(size_t(count) + 1);
        for (int i = 0; i <= count; ++i) {
            const char* n = name_of(i);
            if (!n || !*n) continue;
            const std::string_view name(n);
            names[size_t(i)] = name;
            if (find(name) < 0) {
                SLOT& slot = slots[free_slot(name)];
                slot.name = n;
                slot.size = unsigned(name.size());
                slot.port = i;
            }
        }
    }
    // FNV-1a over every byte, folded: the numbered names ("IPORT_123")
    // differ in a few digits only.
    static size_t hash(std::string_view s) {
        uint64_t h = 14695981039346656037ull;
        for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        return size_t(h ^ (h >> 29));
    }
    int find(std::string_view s) const {
        if (s.empty()) return -1;
        for (size_t i = hash(s) & mask;; i = (i + 1) & mask) {
            const SLOT& slot = slots[i];
            if (!slot.name) return -1;
            if (slot.size == s.size() && std::memcmp(slot.name, s.data(), s.size()) == 0) return slot.port;
        }
    }
    size_t free_slot(std::string_view s) const {
        size_t i = hash(s) & mask;
        while (slots[i].name) i = (i + 1) & mask;
        return i;
    }
};

const PORT_NAME_INDEX& input_index() {
    static const PORT_NAME_INDEX* index = new PORT_NAME_INDEX(DB_MAX_INPUT_PORT_TYPE, cdb_input_port_name);
    return *index;
}

const PORT_NAME_INDEX& output_index() {
    static const PORT_NAME_INDEX* index = new PORT_NAME_INDEX(DB_MAX_OUTPUT_PORT_TYPE, cdb_output_port_name);
    return *index;
}

bool parse_port(std::string_view text, const PORT_NAME_INDEX& index, int* port) {
    if (!text.empty() && text[0] == '#') {
        int v = 0;
        const char* b = text.data() + 1;
        const char* e = text.data() + text.size();
        auto r = std::from_chars(b, e, v);
        if (b == e || r.ec != std::errc() || r.ptr != e || v < 0 || v > 0xFFFF) return false;
        *port = v;
        return true;
    }
    const int found = index.find(text);
    if (found < 0) return false;
    *port = found;
    return true;
}

// The name from the index (its length known) when the port has one.
void append_port(std::string* out, int port, const PORT_NAME_INDEX& index) {
    if (port >= 0 && size_t(port) < index.names.size() && !index.names[size_t(port)].empty()) {
        out->append(index.names[size_t(port)].data(), index.names[size_t(port)].size());
        return;
    }
    out->push_back('#');
    append_int(out, port);
}

}  // namespace

void append_input_port(std::string* out, int port) { append_port(out, port, input_index()); }
void append_output_port(std::string* out, int port) { append_port(out, port, output_index()); }
bool parse_input_port(std::string_view text, int* port) { return parse_port(text, input_index(), port); }
bool parse_output_port(std::string_view text, int* port) { return parse_port(text, output_index(), port); }

namespace {

// Whether any of the eight bytes of w needs an escape in quoted text (below
// 0x20, 0x7F, '"' or '\\').  Each test is exact for the word as a whole:
// the borrow of a byte that is not a match never reaches bit 7 of the first
// matching byte.
inline bool word_needs_escape(uint64_t w) {
    constexpr uint64_t ones = ~uint64_t(0) / 255;
    constexpr uint64_t highs = ones * 0x80;
    auto has_zero = [](uint64_t v) { return (v - ones) & ~v & highs; };
    const uint64_t below_space = (w - ones * 0x20) & ~w & highs;
    return (below_space | has_zero(w ^ (ones * 0x7F)) | has_zero(w ^ (ones * '"')) | has_zero(w ^ (ones * '\\'))) != 0;
}

}  // namespace

void append_quoted(std::string* out, std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    out->push_back('"');
    size_t plain = 0;
    // The leading run without escapes, eight bytes at a time, then byte by byte.
    while (plain + 8 <= text.size()) {
        uint64_t w;
        std::memcpy(&w, text.data() + plain, 8);
        if (word_needs_escape(w)) break;
        plain += 8;
    }
    while (plain < text.size()) {
        unsigned char u = static_cast<unsigned char>(text[plain]);
        if (u < 0x20 || u == 0x7F || u == '"' || u == '\\') break;
        ++plain;
    }
    out->append(text.data(), plain);
    for (char c : text.substr(plain)) {
        unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out->append("\\\""); break;
        case '\\': out->append("\\\\"); break;
        case '\n': out->append("\\n"); break;
        case '\r': out->append("\\r"); break;
        case '\t': out->append("\\t"); break;
        default:
            if (u < 0x20 || u == 0x7F) {
                out->append("\\x");
                out->push_back(hex[u >> 4]);
                out->push_back(hex[u & 0xF]);
            } else {
                out->push_back(c);
            }
        }
    }
    out->push_back('"');
}

bool unquote(std::string_view field, std::string* text, std::string* what) {
    if (field.size() < 2 || field.front() != '"' || field.back() != '"') {
        *what = "expected a quoted text";
        return false;
    }
    text->clear();
    size_t end = field.size() - 1;
    text->reserve(end - 1);
    for (size_t i = 1; i < end; ++i) {
        // The run of plain characters up to the next quote or backslash in
        // one piece.
        size_t plain = i;
        while (plain < end && field[plain] != '"' && field[plain] != '\\') ++plain;
        if (plain > i) {
            text->append(field.data() + i, plain - i);
            i = plain;
            if (i >= end) break;
        }
        char c = field[i];
        if (c == '"') {
            *what = "text after the closing quote";
            return false;
        }
        if (c != '\\') {
            text->push_back(c);
            continue;
        }
        if (++i >= end) {
            *what = "unfinished escape at the end of a quoted text";
            return false;
        }
        switch (field[i]) {
        case '"': text->push_back('"'); break;
        case '\\': text->push_back('\\'); break;
        case 'n': text->push_back('\n'); break;
        case 'r': text->push_back('\r'); break;
        case 't': text->push_back('\t'); break;
        case 'x': {
            int v = 0;
            if (i + 2 >= end) {
                *what = "unfinished \\x escape";
                return false;
            }
            for (int k = 1; k <= 2; ++k) {
                char h = field[i + size_t(k)];
                int d = (h >= '0' && h <= '9') ? h - '0'
                        : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                        : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                                 : -1;
                if (d < 0) {
                    *what = "bad \\x escape";
                    return false;
                }
                v = v * 16 + d;
            }
            text->push_back(char(v));
            i += 2;
            break;
        }
        default: *what = std::string("unknown escape \\") + field[i]; return false;
        }
    }
    return true;
}

}  // namespace cdbio

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

namespace {

std::string errno_text(int e) { return std::strerror(e); }

bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

namespace {
thread_local bool t_scratch_writes = false;
}  // namespace

CDB_SCOPED_SCRATCH_WRITES::CDB_SCOPED_SCRATCH_WRITES() : m_was_active(t_scratch_writes) { t_scratch_writes = true; }
CDB_SCOPED_SCRATCH_WRITES::~CDB_SCOPED_SCRATCH_WRITES() { t_scratch_writes = m_was_active; }
bool CDB_SCOPED_SCRATCH_WRITES::active() { return t_scratch_writes; }

bool cdb_write_file_atomically(const std::string& path, const std::string& text, std::string* error) {
    CDB_OUTPUT_FILES outputs;
    return outputs.stage(path, text, error) && outputs.commit(error);
}

CDB_OUTPUT_FILES::~CDB_OUTPUT_FILES() { discard(); }

void CDB_OUTPUT_FILES::discard() {
    for (const STAGED& s : m_staged) ::unlink(s.temporary.c_str());
    m_staged.clear();
    m_removals.clear();
}

void CDB_OUTPUT_FILES::remove_after_commit(const std::string& path, const std::string& sha256) {
    m_removals.emplace_back(path, sha256);
}

bool CDB_OUTPUT_FILES::stage(const std::string& path, const std::string& text, std::string* error) {
    return stage_with(
        path, [&text](const SINK& sink) { return sink(text.data(), text.size()); }, error);
}

bool CDB_OUTPUT_FILES::stage_with(const std::string& path,
                                  const std::function<bool(const SINK&)>& produce, std::string* error) {
    auto fail = [&](const std::string& what) {
        if (error) *error = path + ": " + what;
        return false;
    };
    if (path.empty()) return fail("empty file name");
    STAGED staged;
    staged.path = path;
    std::string what;
    int mode = -1;
    if (!FIO_FILE_SYSTEM::output_target(path, &staged.target, &mode, &what)) return fail(what);
    // A name of our own beside the target, made only by us (exclusive
    // create): the rename then stays within one file system and replaces the
    // target in one step, and nothing planted at a guessable name is written.
    static std::atomic<unsigned> counter{0};
    staged.temporary = staged.target + ".tmp" + std::to_string(long(::getpid())) + "_" + std::to_string(counter++);
    int fd = ::open(staged.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return fail("cannot create a temporary file: " + errno_text(errno));
    int e = 0;
    // A job's output (not the engine's scratch copies, which their owner
    // removes) stops being written when the job is asked to stop: the
    // temporary is removed, then the stop goes on to the job.
    const bool stoppable = !CDB_SCOPED_SCRATCH_WRITES::active();
    bool stopped = false;
    // The first failed write keeps its errno; the producer is told to stop.
    const SINK sink = [fd, &e, stoppable, &stopped](const char* data, size_t size) {
        if (stoppable && FIO_STOP::reached("stage")) {
            stopped = true;
            return false;
        }
        if (write_all(fd, data, size)) return true;
        e = errno;
        return false;
    };
    bool ok = produce(sink) && e == 0 && !stopped;
    if (ok && mode >= 0 && ::fchmod(fd, mode_t(mode)) != 0) {
        ok = false;
        e = errno;
    }
    if (ok && !CDB_SCOPED_SCRATCH_WRITES::active() && ::fsync(fd) != 0) {
        ok = false;
        e = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        ::unlink(staged.temporary.c_str());
        if (stopped) FIO_STOP::poll("stage");
        return fail("cannot write: " + errno_text(e));
    }
    m_staged.push_back(staged);
    return true;
}

bool CDB_OUTPUT_FILES::commit(std::string* error) {
    // The last point a job's outputs can be stopped at: nothing is renamed
    // into place, and the temporaries go with this object.
    if (!CDB_SCOPED_SCRATCH_WRITES::active()) FIO_STOP::poll("commit");
    std::vector<STAGED> staged;
    staged.swap(m_staged);
    // Renaming one of the job's own files (its --save, --log, project) is
    // the job's commit point: a stop that arrives from here on is no stop.
    bool job_outputs = false;
    for (const STAGED& s : staged) job_outputs = job_outputs || FIO_FILE_SYSTEM::is_job_file(s.path);
    if (job_outputs) FIO_STOP::committing();
    for (size_t i = 0; i < staged.size(); ++i) {
        if (::rename(staged[i].temporary.c_str(), staged[i].target.c_str()) == 0) {
            // The test hook's point between two renames, where a kill leaves
            // the files renamed so far in place (nothing acts on a stop here).
            if (job_outputs && i + 1 < staged.size()) FIO_STOP::reached("renaming");
            continue;
        }
        const int e = errno;
        for (size_t k = i; k < staged.size(); ++k) ::unlink(staged[k].temporary.c_str());
        if (error) *error = staged[i].path + ": cannot replace the file: " + errno_text(e);
        return false;
    }
    // The test hook's point once outputs are in place (the signal is only
    // recorded: nothing polls after it).
    if (job_outputs) FIO_STOP::reached("renamed");
    // The files the new outputs no longer need, each only as it was: a file
    // that is not regular is never opened.
    std::vector<std::pair<std::string, std::string>> removals;
    removals.swap(m_removals);
    for (const auto& removal : removals) {
        struct stat st;
        std::string bytes, what;
        if (::lstat(removal.first.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            cdb_read_file_bytes(removal.first, &bytes, &what) && cdb_content_hash(bytes) == removal.second)
            ::unlink(removal.first.c_str());
    }
    return true;
}

namespace {

// SHA-256 (FIPS 180-4) over a byte string.
class SHA256 {
public:
    std::string hex_digest(std::string_view bytes) {
        const uint64_t bits = uint64_t(bytes.size()) * 8;
        size_t i = 0;
        for (; i + 64 <= bytes.size(); i += 64) block(reinterpret_cast<const unsigned char*>(bytes.data() + i));
        // The tail, a 1 bit, zeros to 56 bytes in the last block, the length.
        unsigned char tail[128] = {};
        const size_t rest = bytes.size() - i;
        std::memcpy(tail, bytes.data() + i, rest);
        tail[rest] = 0x80;
        const size_t size = rest + 1 + 8 <= 64 ? 64 : 128;
        for (int k = 0; k < 8; ++k) tail[size - 1 - k] = static_cast<unsigned char>(bits >> (8 * k));
        for (size_t k = 0; k < size; k += 64) block(tail + k);
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        for (uint32_t word : m_state)
            for (int k = 28; k >= 0; k -= 4) hex.push_back(digits[(word >> k) & 0xF]);
        return hex;
    }

private:
    static uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
    void block(const unsigned char* p) {
        static const uint32_t k[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
            0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
            0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
            0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
            0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
            0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
            0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
        uint32_t w[64];
        for (int t = 0; t < 16; ++t)
            w[t] = uint32_t(p[4 * t]) << 24 | uint32_t(p[4 * t + 1]) << 16 | uint32_t(p[4 * t + 2]) << 8 |
                   uint32_t(p[4 * t + 3]);
        for (int t = 16; t < 64; ++t) {
            const uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
            const uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
        uint32_t e = m_state[4], f = m_state[5], g = m_state[6], h = m_state[7];
        for (int t = 0; t < 64; ++t) {
            const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[t] + w[t];
            const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        m_state[0] += a;
        m_state[1] += b;
        m_state[2] += c;
        m_state[3] += d;
        m_state[4] += e;
        m_state[5] += f;
        m_state[6] += g;
        m_state[7] += h;
    }

    uint32_t m_state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
};

}  // namespace

std::string cdb_content_hash(std::string_view bytes) { return SHA256().hex_digest(bytes); }

namespace cdbio {

const char* companion_kind_word(CDB_NETLIST_COMPANION::KIND kind) {
    return kind == CDB_NETLIST_COMPANION::CLOCKS ? "clocks" : "memory";
}

std::string companion_problem(const std::vector<CDB_NETLIST_COMPANION>& all, size_t index) {
    const CDB_NETLIST_COMPANION& c = all[index];
    const std::string& name = c.name;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return "companion \"" + cdb_message_token(name) + "\": a companion is named by its file name in the "
               "netlist's folder";
    bool hex = c.sha256.size() == 64;
    for (char ch : c.sha256) hex = hex && ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'));
    if (!hex) return "companion \"" + cdb_message_token(name) + "\": sha256 needs 64 lower-case hex digits";
    for (size_t k = 0; k < index; ++k) {
        if (all[k].name == name) return "companion \"" + cdb_message_token(name) + "\" is given twice";
        if (c.kind == CDB_NETLIST_COMPANION::CLOCKS && all[k].kind == CDB_NETLIST_COMPANION::CLOCKS)
            return "second clocks companion (a netlist has one clock file)";
    }
    return std::string();
}

}  // namespace cdbio

bool cdb_read_file_bytes(const std::string& path, std::string* bytes, std::string* what) {
    return FIO_FILE_SYSTEM::read_input(path, bytes, what);
}

bool cdb_read_whole_file(const std::string& path, std::string* text, std::string* error) {
    std::string what;
    if (cdb_read_file_bytes(path, text, &what)) return true;
    if (error) *error = path + ": " + what;
    return false;
}

std::string cdb_message_token(std::string_view token) {
    if (token.size() <= CDB_MESSAGE_TOKEN_LIMIT) return std::string(token);
    size_t n = CDB_MESSAGE_TOKEN_LIMIT;
    // Back off to the first byte of a UTF-8 character (continuation bytes are 10xxxxxx).
    while (n > 0 && (static_cast<unsigned char>(token[n]) & 0xC0) == 0x80) --n;
    return std::string(token.substr(0, n)) + "...";
}

std::string cdb_quote_text(std::string_view text) {
    std::string out;
    cdbio::append_quoted(&out, text);
    return out;
}

bool cdb_unquote_text(std::string_view field, std::string* text, std::string* what) {
    return cdbio::unquote(field, text, what);
}

bool cdb_split_fields(std::string_view line, std::vector<std::string_view>* fields, std::string* what) {
    fields->clear();
    size_t i = 0, n = line.size();
    while (true) {
        while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (i >= n) return true;
        size_t start = i;
        while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
            if (line[i] == '"') {
                ++i;
                // To the closing quote: the next quote unless a backslash
                // before it escapes the character after the backslash.
                while (i < n) {
                    const size_t quote = line.find('"', i);
                    const size_t end = quote == std::string_view::npos ? n : quote;
                    const void* backslash = std::memchr(line.data() + i, '\\', end - i);
                    if (!backslash) {
                        i = end;
                        break;
                    }
                    const size_t b = size_t(static_cast<const char*>(backslash) - line.data());
                    i = b + 1 < n ? b + 2 : b + 1;
                }
                if (i >= n) {
                    *what = "unterminated quoted text";
                    return false;
                }
            }
            ++i;
        }
        fields->push_back(line.substr(start, i - start));
    }
}
