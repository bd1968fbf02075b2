// Netlist file writer.
#include "suite/cdbio/cdbio.h"
#include "suite/cdbio/cdbio_internal.h"

#include "suite/cdb/cdb.h"
#include "suite/hdb/hdb.h"
#include "suite/mem/mem_pointer_map.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <ostream>
#include <unordered_map>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using cdbio::append_hex;
using cdbio::append_input_port;
using cdbio::append_int;
using cdbio::append_output_port;
using cdbio::append_quoted;

namespace {

// Tables from object pointers to ints, far lighter than a node-based map for
// the hundreds of thousands of objects of a large netlist.  Only looked up,
// never walked, so the pointer hash cannot influence the output.
using POINTER_TABLE = MEM_POINTER_MAP<const void, int>;

// The value stored for key, -1 when absent.
int value_or_absent(const POINTER_TABLE& table, const void* key) {
    const int* value = table.find(key);
    return value ? *value : -1;
}

// The created-from lines of the last netlist file this thread wrote.  During
// a run the records only grow between saves, so most lines of a file are the
// lines of the one before.  A cached line is reused only when both its names
// still have exactly the path bytes it quotes (compared byte for byte, not by
// pointer), so the text is always what quoting the records would give.
class CREATED_FROM_LINES {
public:
    // The lines for the records, in record order, each ending with '\n'.
    const std::string& text_for(const std::vector<std::pair<HDB_INSTANCE_NAME*, HDB_INSTANCE_NAME*>>& records) {
        size_t keep = 0;
        while (keep < records.size() && keep < m_lines.size() && same(m_lines[keep].first, records[keep].first) &&
               same(m_lines[keep].second, records[keep].second))
            ++keep;
        m_text.resize(keep ? m_lines[keep - 1].end : 0);
        m_lines.resize(keep);
        for (size_t i = keep; i < records.size(); ++i) {
            LINE line;
            m_text.append("created_from ");
            append_name(records[i].first, &line.first);
            m_text.push_back(' ');
            append_name(records[i].second, &line.second);
            m_text.push_back('\n');
            line.end = m_text.size();
            m_lines.push_back(line);
        }
        return m_text;
    }
    // Where each line ends in the text.
    size_t line_count() const { return m_lines.size(); }
    size_t line_end(size_t i) const { return m_lines[i].end; }

private:
    // A name field of a line: "-" (none), or a quoted path.
    struct NAME_FIELD {
        bool none = true;
        cdbio::QUOTED_PATH_SPAN path;
    };
    struct LINE {
        NAME_FIELD first;
        NAME_FIELD second;
        size_t end = 0;
    };

    bool same(const NAME_FIELD& field, const HDB_INSTANCE_NAME* name) const {
        if (!name) return field.none;
        return !field.none && field.path.holds(m_text, name->get_path());
    }
    void append_name(const HDB_INSTANCE_NAME* name, NAME_FIELD* field) {
        if (!name) {
            m_text.push_back('-');
            return;
        }
        field->none = false;
        field->path.append(&m_text, name->get_path());
    }

    std::string m_text;
    std::vector<LINE> m_lines;
};

thread_local CREATED_FROM_LINES t_created_from_lines;

// The "name" lines (a name's flags, no settings) of the netlist files this
// thread wrote, by name id.  The names of a run keep their paths and mostly
// their flags from one save to the next, while the order of the lines
// follows the atoms.  A line is a function of the path and the flags alone:
// it is reused only when both are those it was made from (the path compared
// byte for byte, not by pointer, so a name of another manager with the same
// id is no risk), else made afresh.
class HEADER_NAME_LINES {
public:
    // Appends the name's line ("name <quoted path> flags=0x<hex>").
    void append(std::string* out, const HDB_INSTANCE_NAME* name) {
        const unsigned id = name->get_id();
        const std::string& path = name->get_path();
        if (id >= MAX_ID) {
            append_fresh(out, path, name->get_flags());
            return;
        }
        if (id >= m_lines.size()) m_lines.resize(size_t(id) + 1);
        LINE& line = m_lines[id];
        if (line.size && line.flags == name->get_flags() && line.size == path.size() + line.tail &&
            std::memcmp(m_text.data() + line.at + PATH_BEGIN, path.data(), path.size()) == 0) {
            out->append(m_text, line.at, line.size);
            return;
        }
        // The line made afresh at the end of the text; the one it replaces
        // is left behind until the text is made afresh.
        m_dead += line.size;
        line.size = 0;
        const size_t at = m_text.size();
        append_fresh(&m_text, path, name->get_flags());
        const size_t size = m_text.size() - at;
        out->append(m_text, at, size);
        // Kept only without an escape in the quoted path (the path lies at
        // PATH_BEGIN) and with sizes that fit the record.
        const bool plain = m_text.compare(at + PATH_BEGIN, path.size(), path) == 0 &&
                           m_text[at + PATH_BEGIN + path.size()] == '"';
        if (!plain || size > UINT32_MAX) {
            m_text.resize(at);
        } else {
            line.at = at;
            line.size = uint32_t(size);
            line.tail = uint32_t(size - path.size());
            line.flags = name->get_flags();
        }
        if (m_dead > (size_t(1) << 20) && 2 * m_dead > m_text.size()) compact();
    }

private:
    static constexpr unsigned MAX_ID = 1u << 24;
    static constexpr size_t PATH_BEGIN = 6;  // after `name "`
    // A kept line: m_text[at, at + size), whose bytes besides the path are
    // `tail`; none when size is 0.
    struct LINE {
        size_t at = 0;
        uint32_t size = 0;
        uint32_t tail = 0;
        unsigned flags = 0;
    };
    static void append_fresh(std::string* out, const std::string& path, unsigned flags) {
        out->append("name ");
        append_quoted(out, path);
        out->append(" flags=");
        append_hex(out, flags);
        out->push_back('\n');
    }
    // The kept lines copied into a fresh text, by id.
    void compact() {
        std::string text;
        text.reserve(m_text.size() - m_dead);
        for (LINE& line : m_lines) {
            if (!line.size) continue;
            const size_t at = text.size();
            text.append(m_text, line.at, line.size);
            line.at = at;
        }
        m_text.swap(text);
        m_dead = 0;
    }
    // The lines by name id, their texts one after another in m_text (a
    // string for each would cost an allocation and its header per name).
    std::vector<LINE> m_lines;
    std::string m_text;
    size_t m_dead = 0;  // bytes of m_text no line holds
};

thread_local HEADER_NAME_LINES t_header_name_lines;

// The piece buffer of the thread's file writes, lent to one writer at a
// time and taken back (emptied) when it is done; one grown far past a
// piece by an unusually long line is let go.
thread_local std::string t_chunk_buffer;
[[gnu::noinline]] std::string* chunk_buffer() { return &t_chunk_buffer; }

class CHUNK_BUFFER_LOAN {
public:
    explicit CHUNK_BUFFER_LOAN(std::string* out) : m_out(out), m_kept(chunk_buffer()) {
        m_out->swap(*m_kept);
        m_out->clear();
    }
    ~CHUNK_BUFFER_LOAN() {
        m_out->clear();
        if (m_out->capacity() <= LIMIT) m_out->swap(*m_kept);
    }
    CHUNK_BUFFER_LOAN(const CHUNK_BUFFER_LOAN&) = delete;
    CHUNK_BUFFER_LOAN& operator=(const CHUNK_BUFFER_LOAN&) = delete;

private:
    static constexpr size_t LIMIT = size_t(8) << 20;
    std::string* m_out;
    std::string* m_kept;
};

// The thread's line caches, found once per file: addresses the compiler may
// not look up again inside the loops (each look-up of a thread-local object
// of a shared library is a call).
[[gnu::noinline]] HEADER_NAME_LINES* header_name_lines() { return &t_header_name_lines; }
[[gnu::noinline]] CREATED_FROM_LINES* created_from_lines() { return &t_created_from_lines; }

// Everything an input line of the file is made from (the lines of inputs
// with delay-chain settings are not covered).  The line is a function of
// these values alone (see NETLIST_WRITER::format_input_line).
struct INPUT_LINE_KEY {
    int pos = 0;
    int port = 0;
    int source_id = 0;
    int rank = 0;
    int index = 0;
    int global = 0;
    int bport = -1;
    bool has_source = false;
    bool ranked = false;
    bool connected = false;
    bool inverted = false;
    unsigned usages = 0;
    uint16_t usage[CDB_PORT_USAGE::CAPACITY] = {};

    bool operator==(const INPUT_LINE_KEY& o) const {
        if (pos != o.pos || port != o.port || source_id != o.source_id || rank != o.rank || index != o.index ||
            global != o.global || bport != o.bport || has_source != o.has_source || ranked != o.ranked ||
            connected != o.connected || inverted != o.inverted || usages != o.usages)
            return false;
        return std::equal(usage, usage + usages, o.usage);
    }
};

// Everything an output line of the file is made from besides the path of
// its name (kept with the line and compared byte for byte).  The line is a
// function of these values and that path alone (see
// NETLIST_WRITER::format_output_line).
struct OUTPUT_LINE_KEY {
    int pos = 0;
    int port = 0;
    int id = 0;
    int index = 0;
    int stamp = -1;
    bool has_name = false;
    bool invobs = false;
    bool own_mask = false;
    CDB_LUTMASK mask;
    unsigned usages = 0;
    uint16_t usage[CDB_PORT_USAGE::CAPACITY] = {};

    bool operator==(const OUTPUT_LINE_KEY& o) const {
        if (pos != o.pos || port != o.port || id != o.id || index != o.index || stamp != o.stamp ||
            has_name != o.has_name || invobs != o.invobs || own_mask != o.own_mask ||
            mask.get_num_inputs() != o.mask.get_num_inputs() || mask.get_value() != o.mask.get_value() ||
            usages != o.usages)
            return false;
        return std::equal(usage, usage + usages, o.usage);
    }
};

// Everything the first line of an atom of a class without records of its
// own on that line is made from, besides the path of its name (kept with
// the line).  The line is a function of these values and that path alone
// (see NETLIST_WRITER::format_atom_line).
struct ATOM_LINE_KEY {
    int id = 0;
    const char* class_name = nullptr;  // a class's name lives as long as the program
    bool has_name = false;
    int atom_type = 0;
    int class_atom_type = 0;
    int class_lut_inputs = 0;
    int mode = 0;
    uint64_t bits = 0;
    CDB_LUTMASK lut;
    CDB_LUTMASK carry;
    bool lutflag = false;
    bool carryflag = false;
    int loc = -1;
    int constraint = -1;
    int hier = 0;
    int power_up = 0;
    bool setup = false;
    bool user_lcell = false;
    bool tap = false;
    bool regnaming = false;

    bool operator==(const ATOM_LINE_KEY& o) const {
        return id == o.id && class_name == o.class_name && has_name == o.has_name && atom_type == o.atom_type &&
               class_atom_type == o.class_atom_type && class_lut_inputs == o.class_lut_inputs && mode == o.mode &&
               bits == o.bits && lut.get_num_inputs() == o.lut.get_num_inputs() &&
               lut.get_value() == o.lut.get_value() && carry.get_num_inputs() == o.carry.get_num_inputs() &&
               carry.get_value() == o.carry.get_value() && lutflag == o.lutflag && carryflag == o.carryflag &&
               loc == o.loc && constraint == o.constraint && hier == o.hier && power_up == o.power_up &&
               setup == o.setup && user_lcell == o.user_lcell && tap == o.tap && regnaming == o.regnaming;
    }
};

// The lines of one kind of term of the netlist files this thread wrote, by
// atom id and the term's rank among the atom's terms of that kind that are
// present (a term table has a position for every port of its atom, most of
// them empty: a slot for each position would hold mostly nothing).  Between
// two saves of a run most terms are as they were: a line is reused when its
// key (which holds the term's position, and the path of the name it quotes,
// compared byte for byte) is equal to what it was made from, so the text is
// always what formatting afresh gives.
//
// The lines of an atom lie in one block of the table.  The blocks of atoms
// a file did not hold are taken back when it is written (end_file) and
// handed to new atoms with as many positions: a run that makes new atoms and
// deletes old ones from one save to the next keeps its table about the size
// of its netlist, instead of growing it into fresh memory (every page of
// which is faulted in) until it is dropped for growing too sparse.  A line
// found in a block handed over is reused only for an equal key, as any
// other: the text of a line is a function of its key (and the path) alone.
template <class KEY, size_t TEXT_MAX>
class TERM_LINES {
public:
    static constexpr unsigned MAX_ID = 1u << 24;
    struct LINE {
        KEY key;
        bool valid = false;
        bool path_plain = false;  // the quoted path holds no escape
        uint16_t size = 0;
        uint16_t path_begin = 0;  // the path inside its quotes
        uint16_t path_size = 0;
        char text[TEXT_MAX];

        // The name path the line quotes is exactly `path`.
        bool quotes(const std::string& path) const {
            return path_plain && path.size() == path_size && std::memcmp(path.data(), text + path_begin, path_size) == 0;
        }
    };

    // A file begins: the blocks its atoms use are marked as they are met.
    void begin_file() { ++m_file; }

    // The whole file was written: the blocks of atoms it did not hold are
    // taken back.
    void end_file() {
        for (auto it = m_blocks.begin(); it != m_blocks.end();) {
            if (it->second.count && it->second.file != m_file) release(it->second);
            it = it->second.count ? std::next(it) : m_blocks.erase(it);
        }
    }

    // The line slot at `pos` of the atom with that id, whose block holds
    // `positions` slots; null when the id is out of range.
    LINE* slot(int id, size_t positions, size_t pos) {
        if (id < 0 || unsigned(id) >= MAX_ID || pos >= positions) return nullptr;
        BLOCK& b = m_blocks[id];
        b.file = m_file;
        if (b.count < positions) {
            // A block with room for every position: one taken back from an
            // atom that is gone, else a new one at the end.
            release(b);
            if (positions < FREE_LISTS && !m_free[positions].empty()) {
                b.first = m_free[positions].back();
                m_free[positions].pop_back();
                b.count = positions;
                m_live += positions;
                return &m_lines[b.first + pos];
            }
            if (m_lines.size() + positions > 4 * m_live + (size_t(1) << 16)) reset();
            BLOCK& nb = m_blocks[id];
            m_live += positions;
            nb.first = m_lines.size();
            nb.count = positions;
            nb.file = m_file;
            m_lines.resize(m_lines.size() + positions);
            return &m_lines[nb.first + pos];
        }
        return &m_lines[b.first + pos];
    }

private:
    // Blocks of fewer positions than this are handed over again; a larger
    // one taken back stays unused until the table is dropped.
    static constexpr size_t FREE_LISTS = 64;
    struct BLOCK {
        size_t first = 0;
        size_t count = 0;
        unsigned file = 0;  // the last file that used it
    };
    void release(BLOCK& b) {
        if (!b.count) return;
        m_live -= b.count;
        if (b.count < FREE_LISTS) m_free[b.count].push_back(b.first);
        b.first = 0;
        b.count = 0;
    }
    void reset() {
        m_blocks.clear();
        for (std::vector<size_t>& f : m_free) f.clear();
        m_lines.clear();
        m_live = 0;
    }
    // By atom id, for the atoms written: an atom at a large id costs one
    // entry, not a table up to its id.
    std::unordered_map<int, BLOCK> m_blocks;
    std::vector<LINE> m_lines;
    std::vector<size_t> m_free[FREE_LISTS];  // blocks taken back, by their positions
    size_t m_live = 0;                       // positions of the blocks in use
    unsigned m_file = 0;
};

// The atom and term lines of the thread, used by one writer at a time (a
// second, nested one writes every line afresh).
struct TERM_LINE_TABLES {
    TERM_LINES<INPUT_LINE_KEY, 47> inputs;
    TERM_LINES<OUTPUT_LINE_KEY, 150> outputs;
    TERM_LINES<ATOM_LINE_KEY, 150> atoms;  // the atom's own line, at position 0
    // The names a file lists, kept from one file to the next with their
    // table grown to a file's size (emptied for each file).
    POINTER_TABLE names_seen;
    bool busy = false;

    bool acquire() {
        if (busy) return false;
        busy = true;
        names_seen.clear();
        inputs.begin_file();
        outputs.begin_file();
        atoms.begin_file();
        return true;
    }
    // After the last atom of a file.
    void end_file() {
        inputs.end_file();
        outputs.end_file();
        atoms.end_file();
    }
    void release() { busy = false; }
};

thread_local TERM_LINE_TABLES t_term_lines;
[[gnu::noinline]] TERM_LINE_TABLES* term_lines() { return &t_term_lines; }

std::string atom_label(const CDB_ATOM_NODE* n) {
    std::string s = "atom " + std::to_string(n->get_id());
    if (const HDB_INSTANCE_NAME* name = n->get_instance_name()) s += " (" + name->get_hpath_to_root() + ")";
    return s;
}

// The place of each atom of a netlist in its node list.  Atom ids are
// unique in a netlist and lie close together: an array by id holds the
// places (each beside its atom, so that only that atom finds it), else, for
// ids spread too wide or repeated, a table by address.
class ATOM_ORDER {
public:
    explicit ATOM_ORDER(const CDB_ATOM_NETLIST& netlist) {
        const int max_id = netlist.get_max_atom_id();
        bool by_id = max_id >= 0 && size_t(max_id) < 4 * netlist.size() + 4096;
        if (by_id) {
            m_by_id.assign(size_t(max_id) + 1, ENTRY());
            int seq = 0;
            for (const CDB_ATOM_NODE* n : netlist) {
                const int id = n->get_id();
                if (id < 0 || id > max_id || m_by_id[size_t(id)].atom) {
                    by_id = false;
                    break;
                }
                const CDB_ITERM_TABLE& inputs = n->get_input_terms();
                m_by_id[size_t(id)] = ENTRY{n, inputs.data(), m_inputs, seq++, int(inputs.size()),
                                            n->get_netlist() == &netlist};
                m_inputs += inputs.size();
            }
        }
        if (by_id) return;
        m_inputs = 0;
        m_by_id.clear();
        m_by_id.shrink_to_fit();
        // Sized for every atom at once: no table regrown on the way.
        size_t first_capacity = 16;
        while (first_capacity < 2 * (netlist.size() + 1)) first_capacity *= 2;
        m_table = std::make_unique<POINTER_TABLE>(first_capacity);
        int seq = 0;
        for (const CDB_ATOM_NODE* n : netlist) m_table->insert(n, seq++);
    }
    // The atom's place, -1 when it is not in the node list.
    int of(const CDB_ATOM_NODE* n) const {
        if (m_table) return value_or_absent(*m_table, n);
        const int id = n->get_id();
        if (id < 0 || size_t(id) >= m_by_id.size()) return -1;
        const ENTRY& e = m_by_id[size_t(id)];
        return e.atom == n ? e.seq : -1;
    }
    // For an input term whose atom is in the netlist's node list and in the
    // netlist, found by the atom id the term keeps (the atom itself is not
    // visited): the atom's place, and *in_table whether the term is the one
    // at its position of the atom's input table (as the atom's table was
    // when this order was made), with *slot its place among the positions of
    // all input tables in node-list order.  -1 when the term does not lead to
    // such an atom this way (ask of() then).
    int of_input(const CDB_ATOM_ITERM* t, bool* in_table, size_t* slot) const {
        const int id = t->get_my_node_id();
        if (m_table || id < 0 || size_t(id) >= m_by_id.size()) return -1;
        const ENTRY& e = m_by_id[size_t(id)];
        if (!e.atom || e.atom != t->get_my_node() || !e.in_netlist) return -1;
        const int pos = t->get_position();
        *in_table = pos >= 0 && pos < e.input_count && e.inputs[pos] == t;
        *slot = e.first_input + size_t(pos);
        return e.seq;
    }
    // The positions of all input tables (0 when the atoms are not found by
    // id).
    size_t input_positions() const { return m_inputs; }

private:
    struct ENTRY {
        const CDB_ATOM_NODE* atom = nullptr;
        CDB_ATOM_ITERM* const* inputs = nullptr;
        size_t first_input = 0;  // the place of the table's first position
        int seq = -1;
        int input_count = 0;
        bool in_netlist = false;
    };
    std::vector<ENTRY> m_by_id;
    size_t m_inputs = 0;
    std::unique_ptr<POINTER_TABLE> m_table;
};

// A driven input's source as its line gives it: the source's id and, when
// the source's fanout list is out of file order (`ranked`), the input's rank
// on it.
struct INPUT_SOURCE {
    int source_id = -1;
    int rank = -1;
    bool ranked = false;
};

class NETLIST_WRITER {
public:
    static constexpr size_t CHUNK = size_t(1) << 20;

    NETLIST_WRITER(const CDB_ATOM_NETLIST& netlist, const CDB_NETLIST_FILE_EXTRAS* extras)
        : m_netlist(netlist), m_extras(extras), m_name_ids(extras ? extras->written_name_ids : nullptr) {
        if (m_name_ids) m_name_ids->clear();
    }

    ~NETLIST_WRITER() {
        if (m_term_lines) m_term_lines->release();
    }

    bool run(std::string* out, std::string* error) {
        if (!prepare(error)) return false;
        m_out.reserve(m_netlist.size() * 320 + 1024);
        write_header();
        m_next_input = 0;
        for (const CDB_ATOM_NODE* n : m_netlist) write_atom(n);
        if (m_term_lines) m_term_lines->end_file();
        out->swap(m_out);
        return true;
    }

    // The checks and numbering that come before any text; false with *error
    // filled when the netlist cannot be written.
    bool prepare(std::string* error) {
        if (m_extras)
            for (size_t i = 0; i < m_extras->companions.size(); ++i) {
                const std::string problem = cdbio::companion_problem(m_extras->companions, i);
                if (!problem.empty()) {
                    if (error) *error = problem;
                    return false;
                }
            }
        if (!index_connections(error)) return false;
        number_hierarchies();
        TERM_LINE_TABLES* lines = term_lines();
        if (lines->acquire()) m_term_lines = lines;
        collect_names();
        // Room for the names an atom and its output usually list, every
        // created-from record's two and the header's: the list is not
        // regrown name by name.
        if (m_name_ids)
            m_name_ids->reserve(2 * m_netlist.size() + 2 * m_netlist.get_created_from_records().size() +
                                m_names.size());
        return true;
    }

    // The text, after prepare(), handed to sink in pieces of about
    // CHUNK bytes (whole lines); false when the sink refused a piece.
    bool write_to(const cdbio::CHUNK_SINK& sink) {
        // The buffer of the thread's last file: its pages are in place
        // already, where a fresh one of this size is faulted in page by page.
        CHUNK_BUFFER_LOAN loan(&m_out);
        m_out.reserve(CHUNK + CHUNK / 4);
        // The header's name and record lines can add up to more than a
        // piece: they are handed over line by line as well, so the buffer
        // never grows past its reserve.
        m_sink = &sink;
        write_header();
        m_sink = nullptr;
        if (m_sink_refused) return false;
        m_next_input = 0;
        for (const CDB_ATOM_NODE* n : m_netlist) {
            write_atom(n);
            if (m_out.size() >= CHUNK) {
                if (!sink(m_out.data(), m_out.size())) return false;
                m_out.clear();
            }
        }
        if (m_term_lines) m_term_lines->end_file();
        return m_out.empty() || sink(m_out.data(), m_out.size());
    }

private:
    // Fanout ranks of the inputs whose fanout list is not in file order (the
    // reader puts inputs without a rank in file order), checking on the way
    // that every connection stays inside the netlist and that output ids are
    // unique.
    // True when no two output ids are equal, told by a table over the ids'
    // range when they lie close together (as a netlist's do); false when an
    // id repeats or the range is too wide to tell, for the sort to decide.
    static bool ids_are_unique(const std::vector<std::pair<int, const CDB_ATOM_NODE*>>& ids) {
        if (ids.empty()) return true;
        long long lo = ids.front().first, hi = lo;
        for (const auto& p : ids) {
            lo = std::min<long long>(lo, p.first);
            hi = std::max<long long>(hi, p.first);
        }
        const unsigned long long span = static_cast<unsigned long long>(hi - lo) + 1;
        if (span > 16ull * ids.size() + 4096) return false;
        std::vector<bool> seen(static_cast<size_t>(span), false);
        for (const auto& p : ids) {
            const size_t k = static_cast<size_t>(p.first - lo);
            if (seen[k]) return false;
            seen[k] = true;
        }
        return true;
    }

    bool index_connections(std::string* error) {
        ATOM_ORDER atom_order(m_netlist);
        const bool shortcuts = cdbio::connection_check_shortcuts;
        // Most atoms have one output: room for a quarter more without a walk
        // to count them.
        std::vector<std::pair<int, const CDB_ATOM_NODE*>> ids;
        ids.reserve(m_netlist.size() + m_netlist.size() / 4);
        // The fanouts of the output at hand, in list order, and their places
        // in m_input_sources: ranked from here when the list is out of file
        // order, not walked again.
        std::vector<const CDB_ATOM_ITERM*> fanouts;
        std::vector<size_t> fanout_slots;
        if (shortcuts) m_input_sources.assign(atom_order.input_positions(), INPUT_SOURCE());
        // Outputs out of file order whose fanouts are ranked in
        // m_input_sources alone (while the sources may become known).
        std::vector<const CDB_ATOM_OTERM*> ranked_by_place;
        size_t listed = 0;
        // Whether every listed fanout is the input at its place in its atom's
        // table and names as its source the output whose list holds it, that
        // output being the one at its own place in the table of an atom of
        // the netlist.  Then no input is listed twice and every listed input
        // is a driven input of the netlist, so equal counts of listed and
        // driven inputs mean the driven inputs are the listed ones, each with
        // a source inside the netlist: the source check below needs no visit
        // to every source and its atom.
        bool listed_in_place = shortcuts;
        for (const CDB_ATOM_NODE* n : m_netlist) {
            const CDB_OTERM_TABLE& outs = n->get_output_terms();
            const bool in_netlist = n->get_netlist() == &m_netlist;
            for (size_t pos = 0; pos < outs.size(); ++pos) {
                const CDB_ATOM_OTERM* o = outs[pos];
                if (!o) continue;
                ids.emplace_back(o->get_id(), n);
                const bool placed = in_netlist && o->get_my_node() == n && o->get_position() == int(pos);
                int last_atom = -1, last_pos = -1;
                bool in_order = true;
                fanouts.clear();
                fanout_slots.clear();
                for (const CDB_ATOM_ITERM* t = o->get_first_fanout(); t; t = t->get_next_fanout()) {
                    fanouts.push_back(t);
                    bool in_table = false;
                    size_t slot = 0;
                    int at = shortcuts ? atom_order.of_input(t, &in_table, &slot) : -1;
                    if (at < 0) {
                        const CDB_ATOM_NODE* fan = t->get_my_node();
                        at = fan && fan->get_netlist() == &m_netlist ? atom_order.of(fan) : -1;
                        in_table = false;
                    }
                    if (at < 0 || t->get_position() < 0) {
                        if (error) *error = atom_label(n) + ": an output drives an input outside the netlist";
                        return false;
                    }
                    listed_in_place = listed_in_place && placed && in_table && t->get_source() == o;
                    if (listed_in_place) {
                        m_input_sources[slot] = INPUT_SOURCE{o->get_id(), -1, false};
                        fanout_slots.push_back(slot);
                    }
                    in_order = in_order && (at > last_atom || (at == last_atom && t->get_position() > last_pos));
                    last_atom = at;
                    last_pos = t->get_position();
                    ++listed;
                }
                if (in_order) continue;
                if (listed_in_place) {
                    for (size_t rank = 0; rank < fanout_slots.size(); ++rank) {
                        m_input_sources[fanout_slots[rank]].rank = int(rank);
                        m_input_sources[fanout_slots[rank]].ranked = true;
                    }
                    ranked_by_place.push_back(o);
                    continue;
                }
                m_ranked.insert(o, 1);
                for (size_t rank = 0; rank < fanouts.size(); ++rank) m_rank.insert(fanouts[rank], int(rank));
            }
        }
        if (!ids_are_unique(ids)) {
            std::sort(ids.begin(), ids.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (size_t i = 1; i < ids.size(); ++i)
                if (ids[i].first == ids[i - 1].first) {
                    if (error)
                        *error = atom_label(ids[i].second) + ": output terminal id " +
                                 std::to_string(ids[i].first) + " is used twice in the netlist";
                    return false;
                }
        }
        if (listed_in_place) {
            size_t driven = 0;
            for (const CDB_ATOM_NODE* n : m_netlist)
                for (const CDB_ATOM_ITERM* t : n->get_input_terms()) driven += t && t->get_source();
            if (driven == listed) {
                m_sources_known = true;
                return true;
            }
        }
        m_input_sources.clear();
        for (const CDB_ATOM_OTERM* o : ranked_by_place) {
            m_ranked.insert(o, 1);
            int rank = 0;
            for (const CDB_ATOM_ITERM* t = o->get_first_fanout(); t; t = t->get_next_fanout()) m_rank.insert(t, rank++);
        }
        return check_sources(listed, error);
    }

    // Every driven input's source is an output at its place in the table of
    // an atom of the netlist, and the driven inputs are as many as `listed`.
    bool check_sources(size_t listed, std::string* error) const {
        size_t driven = 0;
        for (const CDB_ATOM_NODE* n : m_netlist)
            for (const CDB_ATOM_ITERM* t : n->get_input_terms()) {
                if (!t || !t->get_source()) continue;
                const CDB_ATOM_OTERM* s = t->get_source();
                const CDB_ATOM_NODE* sn = s->get_my_node();
                if (!sn || sn->get_netlist() != &m_netlist || sn->get_type_unsafe_output_term(s->get_position()) != s) {
                    if (error)
                        *error = atom_label(n) + ": input at position " + std::to_string(t->get_position()) +
                                 " is driven by an output outside the netlist";
                    return false;
                }
                ++driven;
            }
        // Every listed fanout is an input of the netlist whose source is in
        // the netlist; equal counts leave no driven input off its list.
        if (driven != listed) {
            if (error)
                *error = std::to_string(driven) + " inputs have a source but the fanout lists hold " +
                         std::to_string(listed);
            return false;
        }
        return true;
    }

    // Hierarchy objects get numbers 1, 2, ... tree by tree (pre-order), trees
    // in the order they are first met: the extras' list, then the atoms.
    void number_hierarchies() {
        if (m_extras)
            for (CDB_ATOM_HIERARCHY* h : m_extras->hierarchy_list) add_hierarchy_tree(h);
        for (const CDB_ATOM_NODE* n : m_netlist) {
            add_hierarchy_tree(n->get_hierarchy());
            if (n->is_ram())
                for (const auto& e : static_cast<const CDB_ATOM_RAM*>(n)->get_slice_infos())
                    add_hierarchy_tree(e.second.hierarchy);
        }
    }

    void add_hierarchy_tree(CDB_ATOM_HIERARCHY* h) {
        if (!h || m_hier_number.count(h)) return;
        CDB_ATOM_HIERARCHY* root = h;
        while (root->get_parent_hierarchy()) root = root->get_parent_hierarchy();
        std::list<CDB_ATOM_HIERARCHY*> tree;
        root->get_hierarchy_subtree_list(&tree);
        for (CDB_ATOM_HIERARCHY* x : tree) {
            if (m_hier_number.count(x)) continue;
            m_hier_number.emplace(x, int(m_hier_order.size()) + 1);
            m_hier_order.push_back(x);
        }
    }

    // Names with flags or per-instance settings, in the order first met.
    void collect_names() {
        // The thread's table while this writer holds the line tables: it is
        // not grown name by name again for every file.
        POINTER_TABLE& name_seen = m_term_lines ? m_term_lines->names_seen : m_name_seen;
        auto add = [this, &name_seen](const HDB_INSTANCE_NAME* name) {
            if (!name || (name->get_flags() == 0 && name->get_options().empty())) return;
            if (name_seen.insert(name, 1)) m_names.push_back(name);
        };
        for (const CDB_ATOM_NODE* n : m_netlist) {
            add(n->get_instance_name());
            for (const CDB_ATOM_OTERM* o : n->get_output_terms())
                if (o) add(o->get_instance_name());
            if (n->is_ksm_lcell()) add(static_cast<const CDB_ATOM_KSM_LCELL*>(n)->get_register_name());
            if (n->is_ram()) {
                const auto* ram = static_cast<const CDB_ATOM_RAM*>(n);
                add(ram->get_logical_name());
                for (const auto& e : ram->get_slice_infos()) add(e.second.logical_name);
            }
        }
        for (const auto& r : m_netlist.get_created_from_records()) {
            add(r.first);
            add(r.second);
        }
    }

    // After a whole header line: hands a full buffer to the sink of
    // write_to (none for run, which keeps the whole text).
    void header_line_done() {
        if (!m_sink || m_out.size() < CHUNK) return;
        if (!m_sink_refused && !(*m_sink)(m_out.data(), m_out.size())) m_sink_refused = true;
        m_out.clear();
    }

    void append_name(const HDB_INSTANCE_NAME* name) {
        if (!name) {
            m_out.push_back('-');
            return;
        }
        list_name(name);
        append_quoted(&m_out, name->get_path());  // the path in place
    }

    // A name written to the file, for written_name_ids: as the reader lists
    // the names it meets, a name right after one with the same path is not
    // listed again.
    void list_name(const HDB_INSTANCE_NAME* name) {
        if (!m_name_ids || !name) return;
        if (m_last_listed && (m_last_listed == name || m_last_listed->get_path() == name->get_path())) return;
        m_name_ids->push_back(name->get_id());
        m_last_listed = name;
    }

    // " key=value" in one piece (keys are short words of this file; a
    // longer one goes ahead on its own).
    template <class VALUE>
    void key_value(const char* key, VALUE put_value) {
        FIELDS f;
        if (!f.key(key)) {
            m_out.push_back(' ');
            m_out.append(key);
            m_out.push_back('=');
        }
        put_value(f);
        m_out.append(f.text, f.size);
    }
    void key_int(const char* key, long long v) {
        key_value(key, [v](FIELDS& f) { f.number(v); });
    }
    void key_hex(const char* key, uint64_t v) {
        key_value(key, [v](FIELDS& f) { f.hex(v); });
    }
    void key_text(const char* key, const std::string& v) {
        m_out.push_back(' ');
        m_out.append(key);
        m_out.push_back('=');
        append_quoted(&m_out, v);
    }
    void key_name(const char* key, const HDB_INSTANCE_NAME* name) {
        m_out.push_back(' ');
        m_out.append(key);
        m_out.push_back('=');
        append_name(name);
    }
    void key_mask(const char* key, const CDB_LUTMASK& m) {
        key_int(key, m.get_num_inputs());
        m_out.push_back(':');
        append_hex(&m_out, m.get_value());
    }
    void flag(const char* word) {
        m_out.push_back(' ');
        m_out.append(word);
    }
    int hier_number(const CDB_ATOM_HIERARCHY* h) const {
        auto it = m_hier_number.find(h);
        return it == m_hier_number.end() ? 0 : it->second;
    }

    void write_header() {
        m_out.append(cdbio::MAGIC);
        m_out.push_back(' ');
        append_int(&m_out, CDB_NETLIST_FILE_VERSION);
        if (m_extras)
            for (const CDB_NETLIST_COMPANION& c : m_extras->companions) {
                m_out.append("\ncompanion ");
                m_out.append(cdbio::companion_kind_word(c.kind));
                m_out.push_back(' ');
                append_quoted(&m_out, c.name);
                m_out.append(" sha256=");
                m_out.append(c.sha256);
            }
        m_out.append("\ncounters");
        key_int("atom", CDB_ATOM_NODE::s_next_id);
        key_int("oterm", CDB_ATOM_OTERM::s_next_id);
        key_int("new_oterm", CDB_ATOM_OTERM::s_next_new_id);
        m_out.push_back('\n');
        for (const CDB_ATOM_HIERARCHY* h : m_hier_order) {
            m_out.append("hier ");
            append_int(&m_out, hier_number(h));
            m_out.push_back(' ');
            append_quoted(&m_out, h->get_name());
            if (const CDB_ATOM_HIERARCHY* p = h->get_parent_hierarchy()) key_int("parent", hier_number(p));
            if (const CDB_PARTITION_INFO* part = h->get_partition_info()) {
                key_int("partition", part->id);
                key_text("partition_name", part->name);
            }
            m_out.push_back('\n');
            header_line_done();
        }
        if (m_extras && !m_extras->hierarchy_list.empty()) {
            m_out.append("hierlist");
            for (const CDB_ATOM_HIERARCHY* h : m_extras->hierarchy_list) {
                if (!h) continue;
                m_out.push_back(' ');
                append_int(&m_out, hier_number(h));
            }
            m_out.push_back('\n');
        }
        HEADER_NAME_LINES& name_lines = *header_name_lines();
        for (const HDB_INSTANCE_NAME* name : m_names) {
            const std::vector<const HDB_OPTION*> options = name->get_options();
            if (options.empty()) {
                // Flags alone: the line of the last file when it still holds.
                list_name(name);
                name_lines.append(&m_out, name);
                header_line_done();
                continue;
            }
            // The name's quoted path, made once for its flags line and every
            // option line.
            m_quoted.clear();
            append_quoted(&m_quoted, name->get_path());
            if (name->get_flags() != 0) {
                list_name(name);
                m_out.append("name ");
                m_out.append(m_quoted);
                key_hex("flags", name->get_flags());
                m_out.push_back('\n');
                header_line_done();
            }
            for (const HDB_OPTION* opt : options) {
                list_name(name);
                m_out.append("option ");
                m_out.append(m_quoted);
                m_out.push_back(' ');
                append_int(&m_out, opt->get_id());
                m_out.push_back(' ');
                m_out.append(hdb_option_kind_word(opt->get_kind()));
                m_out.push_back(' ');
                append_quoted(&m_out, opt->get_value_str_for_internal_read());
                m_out.push_back('\n');
                header_line_done();
            }
        }
        // Whole lines handed over in runs that fill the buffer as the lines
        // one by one would.
        CREATED_FROM_LINES& lines = *created_from_lines();
        const std::string& text = lines.text_for(m_netlist.get_created_from_records());
        if (m_name_ids)
            for (const auto& r : m_netlist.get_created_from_records()) {
                list_name(r.first);
                list_name(r.second);
            }
        size_t from = 0;
        for (size_t i = 0; m_sink && i < lines.line_count(); ++i) {
            const size_t end = lines.line_end(i);
            if (m_out.size() + (end - from) < CHUNK) continue;
            m_out.append(text, from, end - from);
            from = end;
            header_line_done();
        }
        m_out.append(text, from, text.size() - from);
    }

    // Which of the atom classes with records of their own a class derives
    // from (see casts_of).
    struct CLASS_CASTS {
        const std::type_info* type;
        bool ksm;
        bool clkbuf;
        bool black_box;
        bool mac;
    };

    void write_atom(const CDB_ATOM_NODE* n) {
        const CLASS_CASTS casts = casts_of(n);
        if (m_term_lines && !casts.ksm && !casts.clkbuf && !casts.black_box) {
            ATOM_LINE_KEY key;
            atom_line_key(n, &key);
            const HDB_INSTANCE_NAME* name = n->get_instance_name();
            write_named_line(m_term_lines->atoms.slot(n->get_id(), 1, 0), key, name,
                             [&](size_t* path_at) { format_atom_line(key, name, path_at); });
        } else {
            write_atom_line(n, casts);
        }
        write_atom_records(n, casts);
    }

    void atom_line_key(const CDB_ATOM_NODE* n, ATOM_LINE_KEY* key) {
        const CDB_ATOM_CLASS_INFO& info = n->get_class_info();
        key->id = n->get_id();
        key->class_name = n->get_class_name();
        key->has_name = n->get_instance_name() != nullptr;
        key->atom_type = n->get_atom_type();
        key->class_atom_type = info.atom_type;
        key->class_lut_inputs = info.lut_inputs;
        key->mode = n->get_mode_code();
        key->bits = n->get_bits();
        key->lut = n->get_lutmask(0);
        key->carry = n->get_carry_lutmask();
        key->lutflag = n->get_lutmask_flag();
        key->carryflag = n->get_carry_lutmask_flag();
        key->loc = n->get_location_index();
        key->constraint = n->get_location_constraint();
        key->hier = hier_number(n->get_hierarchy());
        key->power_up = n->get_power_up();
        key->setup = n->is_setup();
        key->user_lcell = n->is_user_lcell();
        key->tap = n->is_lumevane_tap();
        key->regnaming = n->has_register_naming();
    }

    // The line write_atom_line writes for an atom of a class without records
    // of its own on it, made from its key and the atom's name; *path_at
    // receives where the name's quoted path begins (its opening quote).
    void format_atom_line(const ATOM_LINE_KEY& k, const HDB_INSTANCE_NAME* name, size_t* path_at) {
        m_out.append("atom ");
        append_int(&m_out, k.id);
        m_out.push_back(' ');
        m_out.append(k.class_name);
        m_out.push_back(' ');
        *path_at = m_out.size();
        append_name(name);
        if (k.atom_type != k.class_atom_type) key_int("type", k.atom_type);
        if (k.mode != 1) key_int("mode", k.mode);
        if (k.bits != 0) key_hex("bits", k.bits);
        if (k.lut.get_num_inputs() != k.class_lut_inputs || k.lut.get_value() != 0) key_mask("lut", k.lut);
        if (k.lutflag) flag("lutflag");
        if (k.carry.get_num_inputs() != k.class_lut_inputs || k.carry.get_value() != 0) key_mask("carry", k.carry);
        if (k.carryflag) flag("carryflag");
        if (k.loc != -1) key_int("loc", k.loc);
        if (k.constraint != -1) key_int("constraint", k.constraint);
        if (k.hier) key_int("hier", k.hier);
        if (k.power_up != CDB_POWER_UP_LOW) key_int("power_up", k.power_up);
        if (k.setup) flag("setup");
        if (k.user_lcell) flag("user_lcell");
        if (k.tap) flag("tap");
        if (k.regnaming) flag("regnaming");
        m_out.push_back('\n');
    }

    void write_atom_line(const CDB_ATOM_NODE* n, const CLASS_CASTS& casts) {
        const CDB_ATOM_CLASS_INFO& info = n->get_class_info();
        m_out.append("atom ");
        append_int(&m_out, n->get_id());
        m_out.push_back(' ');
        m_out.append(n->get_class_name());
        m_out.push_back(' ');
        append_name(n->get_instance_name());
        if (n->get_atom_type() != info.atom_type) key_int("type", n->get_atom_type());
        if (n->get_mode_code() != 1) key_int("mode", n->get_mode_code());
        if (n->get_bits() != 0) key_hex("bits", n->get_bits());
        CDB_LUTMASK lut = n->get_lutmask(0);
        if (lut.get_num_inputs() != info.lut_inputs || lut.get_value() != 0) key_mask("lut", lut);
        if (n->get_lutmask_flag()) flag("lutflag");
        CDB_LUTMASK carry = n->get_carry_lutmask();
        if (carry.get_num_inputs() != info.lut_inputs || carry.get_value() != 0) key_mask("carry", carry);
        if (n->get_carry_lutmask_flag()) flag("carryflag");
        if (n->get_location_index() != -1) key_int("loc", n->get_location_index());
        if (n->get_location_constraint() != -1) key_int("constraint", n->get_location_constraint());
        if (int h = hier_number(n->get_hierarchy())) key_int("hier", h);
        if (n->get_power_up() != CDB_POWER_UP_LOW) key_int("power_up", n->get_power_up());
        if (n->is_setup()) flag("setup");
        if (n->is_user_lcell()) flag("user_lcell");
        if (n->is_lumevane_tap()) flag("tap");
        if (n->has_register_naming()) flag("regnaming");
        if (casts.ksm) {
            const auto* ksm = static_cast<const CDB_ATOM_KSM_LCELL*>(n);
            if (ksm->get_lcell_mode() != CDB_LCELL_MODE_NORMAL) key_int("ksm_mode", ksm->get_lcell_mode());
            if (const CDB_ATOM_OTERM* r = ksm->get_register_output()) key_int("reg_out", r->get_position());
            if (ksm->get_register_name()) key_name("reg_name", ksm->get_register_name());
        }
        if (casts.clkbuf) {
            const auto* clk = static_cast<const CDB_ATOM_CLKBUF*>(n);
            if (clk->get_clock_type() != CDB_CLKBUF_CLOCK_TYPE_NONE) key_int("clock_type", clk->get_clock_type());
        }
        if (casts.black_box) {
            const auto* bb = static_cast<const CDB_ATOM_BLACK_BOX*>(n);
            if (!bb->get_model_name().empty()) key_text("model", bb->get_model_name());
        }
        m_out.push_back('\n');
    }

    // The records below an atom's first line: its terms and the records of
    // its class.
    // The terms of a table that are present (the slots its atom's lines
    // take).
    template <class TABLE>
    static size_t present_terms(const TABLE& table) {
        size_t count = 0;
        for (const auto* t : table) count += t != nullptr;
        return count;
    }

    void write_atom_records(const CDB_ATOM_NODE* n, const CLASS_CASTS& casts) {
        const CDB_ITERM_TABLE& in = n->get_input_terms();
        const INPUT_SOURCE* sources = m_sources_known ? m_input_sources.data() + m_next_input : nullptr;
        m_next_input += in.size();
        const size_t inputs = m_term_lines ? present_terms(in) : 0;
        size_t rank = 0;  // among the present inputs
        for (size_t pos = 0; pos < in.size(); ++pos) {
            const CDB_ATOM_ITERM* t = in[pos];
            if (!t) continue;
            const size_t place = rank++;
            INPUT_LINE_KEY key;
            if (!m_term_lines || !input_line_key(t, int(pos), sources ? &sources[pos] : nullptr, &key)) {
                write_iterm(t, int(pos), sources ? &sources[pos] : nullptr);
                continue;
            }
            auto* line = m_term_lines->inputs.slot(n->get_id(), inputs, place);
            if (line && line->valid && line->key == key) {
                m_out.append(line->text, line->size);
                continue;
            }
            const size_t begin = m_out.size();
            format_input_line(key);
            if (line) keep_line(line, key, begin, nullptr);
        }
        const CDB_OTERM_TABLE& out = n->get_output_terms();
        const size_t outputs = m_term_lines ? present_terms(out) : 0;
        rank = 0;  // among the present outputs
        for (size_t pos = 0; pos < out.size(); ++pos) {
            const CDB_ATOM_OTERM* o = out[pos];
            if (!o) continue;
            const size_t place = rank++;
            OUTPUT_LINE_KEY key;
            if (!m_term_lines || !output_line_key(o, int(pos), &key)) {
                write_oterm(o, int(pos));
                continue;
            }
            const HDB_INSTANCE_NAME* name = o->get_instance_name();
            write_named_line(m_term_lines->outputs.slot(n->get_id(), outputs, place), key, name,
                             [&](size_t* path_at) { format_output_line(key, name, path_at); });
        }

        if (const CDB_ATOM_LATCH_INFO* l = n->get_latch_info()) write_latch(*l);
        if (n->is_ram()) write_ram(static_cast<const CDB_ATOM_RAM*>(n));
        if (casts.mac) write_mac(static_cast<const CDB_ATOM_MAC*>(n));
    }

    // Which of the atom classes with records of their own an atom's class
    // derives from.  That depends on the dynamic class alone, so each class
    // is tested once per file instead of four casts per atom.  Every one of
    // these classes derives from CDB_ATOM_NODE by plain single inheritance,
    // so the static casts of the writer give what the dynamic casts give.
    CLASS_CASTS casts_of(const CDB_ATOM_NODE* n) {
        const std::type_info& type = typeid(*n);
        for (const CLASS_CASTS& c : m_class_casts)
            if (c.type == &type || *c.type == type) return c;
        m_class_casts.push_back(CLASS_CASTS{&type, dynamic_cast<const CDB_ATOM_KSM_LCELL*>(n) != nullptr,
                                            dynamic_cast<const CDB_ATOM_CLKBUF*>(n) != nullptr,
                                            dynamic_cast<const CDB_ATOM_BLACK_BOX*>(n) != nullptr,
                                            dynamic_cast<const CDB_ATOM_MAC*>(n) != nullptr});
        return m_class_casts.back();
    }

    // The usage field of a term of port type `port` using the ports [b, e):
    // left out when the term uses its own port alone.
    void write_usage(int port, const uint16_t* b, const uint16_t* e, void (*append_port)(std::string*, int)) {
        if (e - b == 1 && *b == uint16_t(port)) return;
        m_out.append(" usage=");
        if (b == e) {
            m_out.push_back('-');
            return;
        }
        for (const uint16_t* u = b; u != e; ++u) {
            if (u != b) m_out.push_back(',');
            append_port(&m_out, *u);
        }
    }

    template <class TERM>
    void write_usage(const TERM* t, void (*append_port)(std::string*, int)) {
        write_usage(t->get_port_type(), t->begin_usage(), t->end_usage(), append_port);
    }

    // A few fields of a line gathered before they go to m_out in one piece
    // (an input line has up to eight of them): the fields are short, so
    // they fit whatever their values.
    struct FIELDS {
        char text[96];
        size_t size = 0;
        template <size_t N>
        void word(const char (&w)[N]) {
            std::memcpy(text + size, w, N - 1);
            size += N - 1;
        }
        // " key=" when the key is short enough to leave room for a value.
        bool key(const char* k) {
            const size_t n = std::strlen(k);
            if (n > 48) return false;
            text[size++] = ' ';
            std::memcpy(text + size, k, n);
            size += n;
            text[size++] = '=';
            return true;
        }
        void hex(uint64_t v) {
            char buf[20];
            char* end = buf + sizeof(buf);
            const char* p = cdbio::format_hex(end, v);
            std::memcpy(text + size, p, size_t(end - p));
            size += size_t(end - p);
        }
        void number(long long v) {
            char buf[24];
            char* end = buf + sizeof(buf);
            const char* p = cdbio::format_int(end, v);
            std::memcpy(text + size, p, size_t(end - p));
            size += size_t(end - p);
        }
    };

    // The key of an input's line; false for an input with delay-chain
    // settings (its line is written by write_iterm).  `known`: the input's
    // entry of m_input_sources, when the sources are known.
    bool input_line_key(const CDB_ATOM_ITERM* t, int pos, const INPUT_SOURCE* known, INPUT_LINE_KEY* key) {
        if (t->has_delay_chain_settings()) return false;
        const uint16_t* b = t->begin_usage();
        const uint16_t* e = t->end_usage();
        if (e - b > CDB_PORT_USAGE::CAPACITY) return false;
        key->pos = pos;
        key->port = t->get_port_type();
        if (const CDB_ATOM_OTERM* s = t->get_source()) {
            key->has_source = true;
            const INPUT_SOURCE source = source_of(t, s, known);
            key->source_id = source.source_id;
            if (source.ranked) {
                key->ranked = true;
                key->rank = source.rank;
            }
        }
        key->connected = t->is_connected();
        key->inverted = t->is_inverted();
        key->index = t->get_unordered_index();
        key->usages = unsigned(e - b);
        std::copy(b, e, key->usage);
        key->global = t->get_global_type();
        key->bport = t->get_boundary_port_id();
        return true;
    }

    // Appends a line that quotes `name`: the kept one of the slot when it was
    // made from `key` and the name's path, else the one `format` writes
    // (given where to put the place of its quoted path), kept in the slot.
    template <class LINE, class KEY, class FORMAT>
    void write_named_line(LINE* line, const KEY& key, const HDB_INSTANCE_NAME* name, FORMAT format) {
        if (line && line->valid && line->key == key && (!name || line->quotes(name->get_path()))) {
            list_name(name);
            m_out.append(line->text, line->size);
            return;
        }
        const size_t begin = m_out.size();
        size_t path_at = 0;
        format(&path_at);
        if (line) keep_line(line, key, begin, name ? &path_at : nullptr);
    }

    // Keeps the line written since `begin` in its slot with its key (and,
    // for a line quoting a name at *path_at, where the quoted path lies).
    template <class LINE, class KEY>
    void keep_line(LINE* line, const KEY& key, size_t begin, const size_t* path_at) {
        const size_t size = m_out.size() - begin;
        line->valid = size <= sizeof(line->text);
        if (!line->valid) return;
        line->key = key;
        line->size = uint16_t(size);
        std::memcpy(line->text, m_out.data() + begin, size);
        line->path_plain = false;
        if (!path_at) return;
        // The quoted path runs from the quote at *path_at to the next quote
        // when it holds no escape.
        const size_t open = *path_at - begin;
        const void* close = std::memchr(line->text + open + 1, '"', size - open - 1);
        if (!close) {
            line->valid = false;
            return;
        }
        line->path_begin = uint16_t(open + 1);
        line->path_size = uint16_t(static_cast<const char*>(close) - (line->text + open + 1));
        line->path_plain = std::memchr(line->text + open + 1, '\\', line->path_size) == nullptr;
    }

    // The key of an output's line; false for one with too many usages.
    bool output_line_key(const CDB_ATOM_OTERM* o, int pos, OUTPUT_LINE_KEY* key) {
        const uint16_t* b = o->begin_usage();
        const uint16_t* e = o->end_usage();
        if (e - b > CDB_PORT_USAGE::CAPACITY) return false;
        key->pos = pos;
        key->port = o->get_port_type();
        key->id = o->get_id();
        key->index = o->get_index();
        key->usages = unsigned(e - b);
        std::copy(b, e, key->usage);
        key->has_name = o->get_instance_name() != nullptr;
        key->stamp = o->get_creation_stamp();
        key->invobs = o->is_invert_observable();
        key->own_mask = o->has_own_carry_lutmask();
        if (key->own_mask) key->mask = o->get_carry_lutmask();
        return true;
    }

    // The line write_oterm writes, made from its key and the output's name;
    // *path_at receives where the name's quoted path begins (its opening
    // quote).
    void format_output_line(const OUTPUT_LINE_KEY& k, const HDB_INSTANCE_NAME* name, size_t* path_at) {
        FIELDS head;
        head.word("  out ");
        head.number(k.pos);
        head.word(" ");
        m_out.append(head.text, head.size);
        append_output_port(&m_out, k.port);
        FIELDS f;
        f.word(" id=");
        f.number(k.id);
        if (k.index != 0) {
            f.word(" index=");
            f.number(k.index);
        }
        m_out.append(f.text, f.size);
        write_usage(k.port, k.usage, k.usage + k.usages, append_output_port);
        if (name) {
            m_out.append(" name=");
            *path_at = m_out.size();
            append_name(name);
        }
        if (k.stamp != -1) key_int("stamp", k.stamp);
        if (k.invobs) flag("invobs");
        if (k.own_mask) key_mask("mask", k.mask);
        m_out.push_back('\n');
    }

    // The line write_iterm writes for an input without delay-chain
    // settings, made from its key alone.
    void format_input_line(const INPUT_LINE_KEY& k) {
        FIELDS head;
        head.word("  in ");
        head.number(k.pos);
        head.word(" ");
        m_out.append(head.text, head.size);
        append_input_port(&m_out, k.port);
        FIELDS f;
        bool inv_written = false;
        if (k.has_source) {
            f.word(" src=");
            f.number(k.source_id);
            if (k.ranked) {
                f.word(":");
                f.number(k.rank);
            }
        } else if (k.connected) {
            if (k.inverted)
                f.word(" gnd");
            else
                f.word(" vcc");
            inv_written = true;
        }
        if (k.inverted && !inv_written) f.word(" inv");
        if (k.index != 0) {
            f.word(" index=");
            f.number(k.index);
        }
        m_out.append(f.text, f.size);
        write_usage(k.port, k.usage, k.usage + k.usages, append_input_port);
        if (k.global != 0) key_int("global", k.global);
        if (k.bport != -1) key_int("bport", k.bport);
        m_out.push_back('\n');
    }

    // The source of driven input t (s): `known` when the connection check
    // kept it, else asked of the source and the rank tables.
    INPUT_SOURCE source_of(const CDB_ATOM_ITERM* t, const CDB_ATOM_OTERM* s, const INPUT_SOURCE* known) const {
        if (known) return *known;
        INPUT_SOURCE source{s->get_id(), -1, false};
        if (!m_ranked.empty() && m_ranked.count(s)) {
            source.ranked = true;
            source.rank = value_or_absent(m_rank, t);
        }
        return source;
    }

    // `known`: the input's entry of m_input_sources, when the sources are
    // known.
    void write_iterm(const CDB_ATOM_ITERM* t, int pos, const INPUT_SOURCE* known) {
        FIELDS head;
        head.word("  in ");
        head.number(pos);
        head.word(" ");
        m_out.append(head.text, head.size);
        append_input_port(&m_out, t->get_port_type());
        FIELDS f;
        bool inv_written = false;
        if (const CDB_ATOM_OTERM* s = t->get_source()) {
            const INPUT_SOURCE source = source_of(t, s, known);
            f.word(" src=");
            f.number(source.source_id);
            if (source.ranked) {
                f.word(":");
                f.number(source.rank);
            }
        } else if (t->is_connected()) {
            if (t->is_inverted())
                f.word(" gnd");
            else
                f.word(" vcc");
            inv_written = true;
        }
        if (t->is_inverted() && !inv_written) f.word(" inv");
        if (t->get_unordered_index() != 0) {
            f.word(" index=");
            f.number(t->get_unordered_index());
        }
        m_out.append(f.text, f.size);
        write_usage(t, cdbio::append_input_port);
        if (t->get_global_type() != 0) key_int("global", t->get_global_type());
        bool first_chain = true;
        for (int c : t->get_delay_chain_types()) {
            const CDB_DELAY_CHAIN_SETTING& s = t->get_delay_chain(DB_DELAY_CHAIN_TYPE(c));
            if (first_chain)
                key_int("chain", c);
            else {
                m_out.push_back(',');
                append_int(&m_out, c);
            }
            first_chain = false;
            m_out.push_back(':');
            append_int(&m_out, s.index);
            m_out.push_back(':');
            if (!s.connected && !s.use_index && !s.user) m_out.push_back('-');
            if (s.connected) m_out.push_back('c');
            if (s.use_index) m_out.push_back('i');
            if (s.user) m_out.push_back('u');
        }
        if (t->get_boundary_port_id() != -1) key_int("bport", t->get_boundary_port_id());
        m_out.push_back('\n');
    }

    void write_oterm(const CDB_ATOM_OTERM* o, int pos) {
        FIELDS head;
        head.word("  out ");
        head.number(pos);
        head.word(" ");
        m_out.append(head.text, head.size);
        append_output_port(&m_out, o->get_port_type());
        FIELDS f;
        f.word(" id=");
        f.number(o->get_id());
        if (o->get_index() != 0) {
            f.word(" index=");
            f.number(o->get_index());
        }
        m_out.append(f.text, f.size);
        write_usage(o, cdbio::append_output_port);
        if (o->get_instance_name()) key_name("name", o->get_instance_name());
        if (o->get_creation_stamp() != -1) key_int("stamp", o->get_creation_stamp());
        if (o->is_invert_observable()) flag("invobs");
        if (o->has_own_carry_lutmask()) key_mask("mask", o->get_carry_lutmask());
        m_out.push_back('\n');
    }

    void key_port_in(const char* key, int port) {
        m_out.push_back(' ');
        m_out.append(key);
        m_out.push_back('=');
        append_input_port(&m_out, port);
    }

    void write_latch(const CDB_ATOM_LATCH_INFO& l) {
        m_out.append("  latch");
        key_port_in("clear", l.get_clear_port());
        key_port_in("preset", l.get_preset_port());
        key_port_in("enable", l.get_enable_port());
        key_port_in("feedback", l.get_feedback_port());
        m_out.append(" out=");
        append_output_port(&m_out, l.get_output_port());
        key_int("mode", l.get_enable_mode());
        m_out.push_back('\n');
    }

    // The memory file name the file gives for `name` (the extras' map).
    const std::string& memory_file_name(const std::string& name) const {
        if (!m_extras || !m_extras->memory_file_names) return name;
        const auto it = m_extras->memory_file_names->find(name);
        return it == m_extras->memory_file_names->end() ? name : it->second;
    }

    void write_ram(const CDB_ATOM_RAM* ram) {
        size_t mark = m_out.size();
        m_out.append("  ram");
        size_t bare = m_out.size();
        if (ram->get_logical_name()) key_name("logical", ram->get_logical_name());
        if (!ram->get_text().empty()) key_text("text", memory_file_name(ram->get_text()));
        if (ram->get_block_type() != 0) key_int("block", ram->get_block_type());
        if (ram->get_target_block_type() != CDB_RAM_BLOCK_TYPE_SMALL) key_int("target", ram->get_target_block_type());
        if (ram->get_physical_port() != 0) key_int("pport", ram->get_physical_port());
        if (ram->get_content_view() != 0) key_int("view", ram->get_content_view());
        if (ram->get_mixed_port_feed_through_mode() != 0) key_int("feed", ram->get_mixed_port_feed_through_mode());
        if (ram->get_data_interleave_offset_in_bits() != 0)
            key_int("ilv_offset", ram->get_data_interleave_offset_in_bits());
        if (ram->get_data_interleave_width_in_bits() != 0)
            key_int("ilv_width", ram->get_data_interleave_width_in_bits());
        if (ram->is_lutram_block()) flag("lutram");
        if (m_out.size() == bare)
            m_out.resize(mark);
        else
            m_out.push_back('\n');

        const CDB_RAM_PORT_SETTINGS defaults;
        for (int p = 0; p < CDB_ATOM_RAM::NUM_PORTS; ++p) {
            const CDB_RAM_PORT_SETTINGS& s = ram->get_port_settings(CDB_RAM_PORT_ENUM(p));
            if (s == defaults) continue;
            m_out.append("  ramport ");
            append_int(&m_out, p);
            if (s.logical_depth != defaults.logical_depth) key_int("depth", s.logical_depth);
            if (s.logical_width != defaults.logical_width) key_int("width", s.logical_width);
            if (s.address_width != defaults.address_width) key_int("awidth", s.address_width);
            if (s.first_address != defaults.first_address) key_int("first", s.first_address);
            if (s.last_address != defaults.last_address) key_int("last", s.last_address);
            if (s.first_bit_number != defaults.first_bit_number) key_int("firstbit", s.first_bit_number);
            if (s.data_width != defaults.data_width) key_int("dwidth", s.data_width);
            if (s.data_width_mode != defaults.data_width_mode) key_int("dmode", s.data_width_mode);
            if (s.physical_clock != defaults.physical_clock) key_int("pclock", s.physical_clock);
            if (s.physical_clear != defaults.physical_clear) key_int("pclear", s.physical_clear);
            if (s.physical_enable != defaults.physical_enable) key_int("penable", s.physical_enable);
            if (s.physical_address_clock != defaults.physical_address_clock)
                key_int("paclock", s.physical_address_clock);
            if (s.physical_address_clear != defaults.physical_address_clear)
                key_int("paclear", s.physical_address_clear);
            std::vector<int> flags = cdb_get_ram_flags(s.mode);
            if (!flags.empty()) {
                m_out.append(" flags=");
                for (size_t i = 0; i < flags.size(); ++i) {
                    if (i) m_out.push_back(',');
                    append_int(&m_out, flags[i]);
                }
            }
            m_out.push_back('\n');
        }

        const VTL_BOOL_VECTOR& content = ram->get_content();
        if (!content.empty()) {
            static const char hex[] = "0123456789abcdef";
            m_out.append("  content ");
            append_int(&m_out, content.size());
            m_out.push_back(' ');
            const unsigned int* words = content.words();
            size_t digits = (size_t(content.size()) + 3) / 4;
            for (size_t k = 0; k < digits; ++k) m_out.push_back(hex[(words[k / 8] >> ((k % 8) * 4)) & 0xF]);
            m_out.push_back('\n');
        }

        for (const auto& e : ram->get_slice_infos()) {
            const CDB_RAM_SLICE_INFO& s = e.second;
            m_out.append("  slice ");
            append_output_port(&m_out, e.first.first);
            m_out.push_back(' ');
            append_int(&m_out, e.first.second);
            if (s.logical_name) key_name("name", s.logical_name);
            if (!s.mif_name.empty()) key_text("mif", memory_file_name(s.mif_name));
            if (s.logical_width) key_int("width", s.logical_width);
            if (s.logical_depth) key_int("depth", s.logical_depth);
            if (s.first_address) key_int("first", s.first_address);
            if (s.last_address) key_int("last", s.last_address);
            if (s.first_bit) key_int("bit", s.first_bit);
            if (s.mif_view) key_int("view", s.mif_view);
            if (int h = hier_number(s.hierarchy)) key_int("hier", h);
            m_out.push_back('\n');
        }

        if (const CDB_RECONFIG_INFO* r = ram->get_reconfig_info()) {
            m_out.append("  reconfig");
            if (!r->get_mif_name().empty()) key_text("mif", memory_file_name(r->get_mif_name()));
            if (!r->get_path().empty()) key_text("path", r->get_path());
            if (r->m_mode != 0) key_int("mode", r->m_mode);
            m_out.push_back('\n');
        }
    }

    void write_port_info(const CDB_PORT_REG_INFO& info) {
        const CDB_PORT_REG_INFO d;
        if (info.clock != d.clock) key_int("clock", info.clock);
        if (info.clear != d.clear) key_int("clear", info.clear);
        if (info.width != d.width) key_int("width", info.width);
        if (info.registered) flag("registered");
        if (info.pipe_clock != d.pipe_clock) key_int("pipe_clock", info.pipe_clock);
        if (info.pipe_clear != d.pipe_clear) key_int("pipe_clear", info.pipe_clear);
        m_out.push_back('\n');
    }

    void write_mac(const CDB_ATOM_MAC* mac) {
        size_t mark = m_out.size();
        m_out.append("  mac");
        size_t bare = m_out.size();
        if (mac->get_mode() != 0) key_int("mode", mac->get_mode());
        if (mac->get_scan_in_id() != -1) key_int("scan_in", mac->get_scan_in_id());
        if (mac->get_scan_out_id() != -1) key_int("scan_out", mac->get_scan_out_id());
        if (m_out.size() == bare)
            m_out.resize(mark);
        else
            m_out.push_back('\n');
        for (const auto& e : mac->get_input_port_infos()) {
            m_out.append("  macin ");
            append_input_port(&m_out, e.first);
            write_port_info(e.second);
        }
        for (const auto& e : mac->get_output_port_infos()) {
            m_out.append("  macout ");
            append_output_port(&m_out, e.first);
            write_port_info(e.second);
        }
    }

    const CDB_ATOM_NETLIST& m_netlist;
    const CDB_NETLIST_FILE_EXTRAS* m_extras;
    // The ids of the names written, in file order (see written_name_ids), and
    // the last one listed.
    std::vector<unsigned>* m_name_ids;
    const HDB_INSTANCE_NAME* m_last_listed = nullptr;
    std::string m_out;
    std::string m_quoted;  // a header name's quoted path
    const cdbio::CHUNK_SINK* m_sink = nullptr;  // write_to's sink while the header is written
    bool m_sink_refused = false;
    // What the connection check learned of every driven input, by its place
    // among the positions of all input tables in node-list order.  Known
    // (m_sources_known) when the check found every driven input on its
    // source's list, so that the lines need not visit the sources or look
    // the ranks up.
    std::vector<INPUT_SOURCE> m_input_sources;
    bool m_sources_known = false;
    size_t m_next_input = 0;  // the place of the next atom's first input, while the atoms are written
    POINTER_TABLE m_rank;                                // fanout ranks of the inputs below
    POINTER_TABLE m_ranked;                              // outputs whose fanouts are not in file order
    std::unordered_map<const CDB_ATOM_HIERARCHY*, int> m_hier_number;
    std::vector<const CDB_ATOM_HIERARCHY*> m_hier_order;
    POINTER_TABLE m_name_seen;
    std::vector<const HDB_INSTANCE_NAME*> m_names;
    std::vector<CLASS_CASTS> m_class_casts;  // the classes met so far
    TERM_LINE_TABLES* m_term_lines = nullptr;  // the thread's term lines, while this writer holds them
};

}  // namespace

bool cdb_netlist_to_text(const CDB_ATOM_NETLIST& netlist, std::string* text, std::string* error,
                         const CDB_NETLIST_FILE_EXTRAS* extras) {
    std::string out;
    NETLIST_WRITER writer(netlist, extras);
    if (!writer.run(&out, error)) return false;
    text->swap(out);
    return true;
}

bool cdb_stage_netlist(const CDB_ATOM_NETLIST& netlist, const std::string& path, CDB_OUTPUT_FILES* outputs,
                       std::string* error, const CDB_NETLIST_FILE_EXTRAS* extras) {
    // Checked first, then written in pieces straight to the temporary file:
    // the text of a large netlist is never held whole.
    std::string what;
    NETLIST_WRITER writer(netlist, extras);
    if (!writer.prepare(&what)) {
        if (error) *error = path + ": " + what;
        return false;
    }
    return outputs->stage_with(
        path, [&writer](const cdbio::CHUNK_SINK& sink) { return writer.write_to(sink); }, error);
}

bool cdb_save_netlist(const CDB_ATOM_NETLIST& netlist, const std::string& path, std::string* error,
                      const CDB_NETLIST_FILE_EXTRAS* extras) {
    CDB_OUTPUT_FILES outputs;
    return cdb_stage_netlist(netlist, path, &outputs, error, extras) && outputs.commit(error);
}

bool cdb_save_netlist(const CDB_ATOM_NETLIST& netlist, std::ostream& out, std::string* error,
                      const CDB_NETLIST_FILE_EXTRAS* extras) {
    std::string text;
    if (!cdb_netlist_to_text(netlist, &text, error, extras)) return false;
    out.write(text.data(), std::streamsize(text.size()));
    out.flush();
    if (!out) {
        if (error) *error = "write error on the output stream";
        return false;
    }
    return true;
}
