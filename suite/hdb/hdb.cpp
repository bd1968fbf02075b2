#include "suite/hdb/hdb.h"

#include "suite/mem/mem_pool.h"
#include "suite/mem/mem_prefetch.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------------------
// Options
// ---------------------------------------------------------------------------

namespace {

std::string upper(const std::string& s) {
    std::string r = s;
    for (char& c : r) c = char(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

}  // namespace

bool HDB_OPTION::parse_on_off_value() const { return upper(m_value) == "ON"; }

int HDB_OPTION::get_value_enum() const { return int(std::strtol(m_value.c_str(), nullptr, 10)); }

HDB_OPTION_INTERFACE::~HDB_OPTION_INTERFACE() = default;

void HDB_OPTION_INTERFACE::set_option(int id, HDB_OPTION_KIND kind, const std::string& value) {
    if (!m_options) m_options = std::make_unique<std::map<int, std::unique_ptr<HDB_OPTION>>>();
    std::unique_ptr<HDB_OPTION> opt;
    switch (kind) {
    case HDB_OPTION_BOOL: opt = std::make_unique<HDB_BOOL_OPTION>(id, kind, value); break;
    case HDB_OPTION_INT: opt = std::make_unique<HDB_INT_OPTION>(id, kind, value); break;
    case HDB_OPTION_ENUM: opt = std::make_unique<HDB_ENUM_OPTION>(id, kind, value); break;
    case HDB_OPTION_STRING: opt = std::make_unique<HDB_STRING_OPTION>(id, kind, value); break;
    }
    (*m_options)[id] = std::move(opt);
}

void HDB_OPTION_INTERFACE::set_bool_option(int id, bool on) { set_option(id, HDB_OPTION_BOOL, on ? "ON" : "OFF"); }
void HDB_OPTION_INTERFACE::set_int_option(int id, int value) { set_option(id, HDB_OPTION_INT, std::to_string(value)); }
void HDB_OPTION_INTERFACE::set_enum_option(int id, int value) {
    set_option(id, HDB_OPTION_ENUM, std::to_string(value));
}
void HDB_OPTION_INTERFACE::set_string_option(int id, const std::string& value) {
    set_option(id, HDB_OPTION_STRING, value);
}

void HDB_OPTION_INTERFACE::remove_option(int id) {
    if (m_options) m_options->erase(id);
}

void HDB_OPTION_INTERFACE::clear_options() { m_options.reset(); }

HDB_OPTION* HDB_OPTION_INTERFACE::find_option(int id, HDB_OPTION_KIND kind) const {
    if (!m_options) return nullptr;
    auto it = m_options->find(id);
    if (it == m_options->end() || it->second->get_kind() != kind) return nullptr;
    return it->second.get();
}

std::vector<const HDB_OPTION*> HDB_OPTION_INTERFACE::get_options() const {
    std::vector<const HDB_OPTION*> out;
    if (m_options)
        for (const auto& e : *m_options) out.push_back(e.second.get());
    return out;
}

HDB_BOOL_OPTION* HDB_BOOL_OPTION::get_bool_option(const HDB_OPTION_INTERFACE* iface, int id) {
    return iface ? static_cast<HDB_BOOL_OPTION*>(iface->find_option(id, HDB_OPTION_BOOL)) : nullptr;
}
HDB_INT_OPTION* HDB_INT_OPTION::get_int_option(const HDB_OPTION_INTERFACE* iface, int id) {
    return iface ? static_cast<HDB_INT_OPTION*>(iface->find_option(id, HDB_OPTION_INT)) : nullptr;
}
HDB_ENUM_OPTION* HDB_ENUM_OPTION::get_enum_option(const HDB_OPTION_INTERFACE* iface, int id) {
    return iface ? static_cast<HDB_ENUM_OPTION*>(iface->find_option(id, HDB_OPTION_ENUM)) : nullptr;
}
HDB_STRING_OPTION* HDB_STRING_OPTION::get_string_option(const HDB_OPTION_INTERFACE* iface, int id) {
    return iface ? static_cast<HDB_STRING_OPTION*>(iface->find_option(id, HDB_OPTION_STRING)) : nullptr;
}

// ---------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------

std::string HDB_HPATH::remove_base_hpath(const std::string& path, const std::string& base) {
    if (base.empty()) return path;
    if (path == base) return "";
    if (path.size() > base.size() && path.compare(0, base.size(), base) == 0 && path[base.size()] == SEPARATOR)
        return path.substr(base.size() + 1);
    return path;
}

std::vector<std::string> HDB_HPATH::split(const std::string& path) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t bar = path.find(SEPARATOR, start);
        if (bar == std::string::npos) {
            out.push_back(path.substr(start));
            break;
        }
        out.push_back(path.substr(start, bar - start));
        start = bar + 1;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Instance names
// ---------------------------------------------------------------------------

// Inline (like the operator new below): only the manager makes names, in
// this file, and a call across the shared library's interface costs more
// than the constructor.
inline HDB_INSTANCE_NAME::HDB_INSTANCE_NAME(HDB_NAME_MGR* mgr, HDB_INSTANCE_NAME* parent, unsigned size, unsigned id,
                                            std::uint64_t path_hash)
    : m_mgr(mgr), m_parent(parent), m_path_hash(path_hash), m_id(id), m_size(size) {}

const std::string& HDB_INSTANCE_NAME::path_string() const {
    m_path.assign(text(), m_size);
    return m_path;
}

const std::string& HDB_INSTANCE_NAME::leaf_below() const {
    if (!m_leaf) m_leaf = std::make_unique<std::string>(path().substr(m_size - leaf_size()));
    return *m_leaf;
}

const std::vector<HDB_INSTANCE_NAME*>& HDB_INSTANCE_NAME::get_children() const {
    static const std::vector<HDB_INSTANCE_NAME*> none;
    return m_children ? *m_children : none;
}

void HDB_INSTANCE_NAME::get_hpath_to_root(std::string* out) const {
    if (out) out->assign(text(), m_size);
}

void HDB_INSTANCE_NAME::get_short_hpath(std::string* out, HDB_HPATH_FORMAT_TYPE) const {
    if (out) out->assign(text(), m_size);
}

std::string HDB_INSTANCE_NAME::get_hpath_to_root() const {
    std::string s;
    get_hpath_to_root(&s);
    return s;
}

std::string HDB_INSTANCE_NAME::get_short_hpath() const {
    std::string s;
    get_short_hpath(&s, HDB_HPATH_FORMAT_DEFAULT);
    return s;
}

HDB_INSTANCE_NAME* HDB_INSTANCE_NAME::create_name(HDB_INSTANCE_NAME* root, const std::string& relative, unsigned flags,
                                                  int, HDB_SOURCE_COMPONENT_COLLECTION*, bool) {
    if (!root || relative.empty()) return nullptr;
    // Every level must be non-empty before anything is made.
    if (relative.front() == HDB_HPATH::SEPARATOR || relative.back() == HDB_HPATH::SEPARATOR ||
        relative.find(std::string(2, HDB_HPATH::SEPARATOR)) != std::string::npos)
        return nullptr;
    HDB_INSTANCE_NAME* cur = root;
    size_t start = 0;
    while (true) {
        size_t bar = relative.find(HDB_HPATH::SEPARATOR, start);
        const size_t end = bar == std::string::npos ? relative.size() : bar;
        cur = root->m_mgr->get_or_create_child(cur, relative.data() + start, end - start, nullptr, 0, nullptr);
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    cur->set_flag(flags);
    return cur;
}

HDB_INSTANCE_NAME* HDB_INSTANCE_NAME::create_synthesized_name(HDB_INSTANCE_NAME* base, const std::string& suffix, bool,
                                                              bool) {
    if (!base) return nullptr;
    HDB_NAME_MGR* mgr = base->m_mgr;
    std::string leaf(base->path().substr(base->m_size - base->leaf_size()));
    leaf += suffix;
    std::string text = leaf;
    for (unsigned n = 1;
         mgr->find_name(base->m_parent ? std::string(base->m_parent->path()) + HDB_HPATH::SEPARATOR + text : text);
         ++n)
        text = leaf + "~" + std::to_string(n);
    HDB_INSTANCE_NAME* name = mgr->get_or_create_child(base->m_parent, text);
    if (name) name->set_flag(HDB_NAME_FLAG_ENGINE_MADE);
    return name;
}

// ---------------------------------------------------------------------------
// Name manager
// ---------------------------------------------------------------------------

namespace {

// A polynomial hash of the path text modulo 2^64: each character extends the
// hash as h * PATH_HASH_FACTOR + c.  The hash of "a|b" thus continues the hash
// of "a" with "|b" (a child's hash is its parent's extended by the separator
// and the leaf), and the hash of a text after a prefix follows from the
// prefix's hash and the text's own hash alone: h(p + t) = h(p) * F^|t| + h'(t),
// where h'(t) is t's hash from 0.  So a name after another name's path is
// hashed without reading that path again.
constexpr std::uint64_t PATH_HASH_START = 14695981039346656037ull;
constexpr std::uint64_t PATH_HASH_FACTOR = 0x9e3779b97f4a7c15ull;  // odd

constexpr std::uint64_t PATH_HASH_FACTOR_2 = PATH_HASH_FACTOR * PATH_HASH_FACTOR;
constexpr std::uint64_t PATH_HASH_FACTOR_3 = PATH_HASH_FACTOR_2 * PATH_HASH_FACTOR;
constexpr std::uint64_t PATH_HASH_FACTOR_4 = PATH_HASH_FACTOR_2 * PATH_HASH_FACTOR_2;

inline std::uint64_t extend_path_hash(std::uint64_t hash, const char* text, size_t size) {
    const unsigned char* c = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    // Four characters a step: h * F^4 + (c0 * F^3 + c1 * F^2 + c2 * F + c3) is
    // the same sum modulo 2^64 as four single steps, but the hash waits for
    // one multiplication per step instead of four.
    for (; i + 4 <= size; i += 4)
        hash = hash * PATH_HASH_FACTOR_4 + (c[i] * PATH_HASH_FACTOR_3 + c[i + 1] * PATH_HASH_FACTOR_2 +
                                            c[i + 2] * PATH_HASH_FACTOR + c[i + 3]);
    for (; i < size; ++i) hash = hash * PATH_HASH_FACTOR + c[i];
    return hash;
}

inline std::uint64_t extend_path_hash(std::uint64_t hash, char c) { return extend_path_hash(hash, &c, 1); }

// PATH_HASH_FACTOR^n for every n below SHIFT_TABLE_SIZE (leaves and numbered
// rests are mostly shorter), so that those shifts are one load.
constexpr size_t SHIFT_TABLE_SIZE = 128;
struct SHIFT_TABLE {
    constexpr SHIFT_TABLE() : powers() {
        std::uint64_t power = 1;
        for (size_t n = 0; n < SHIFT_TABLE_SIZE; ++n, power *= PATH_HASH_FACTOR) powers[n] = power;
    }
    std::uint64_t powers[SHIFT_TABLE_SIZE];
};
constexpr SHIFT_TABLE SHIFTS;

// PATH_HASH_FACTOR^n: what a hash is multiplied by when n characters extend it.
inline std::uint64_t path_hash_shift(size_t n) {
    if (n < SHIFT_TABLE_SIZE) return SHIFTS.powers[n];
    std::uint64_t result = 1;
    for (std::uint64_t power = PATH_HASH_FACTOR; n != 0; n >>= 1, power *= power)
        if (n & 1) result *= power;
    return result;
}

// The hash of `prefix` followed by a text of `size` characters whose hash as
// a path of its own (from PATH_HASH_START) is `text_hash`.
inline std::uint64_t join_path_hash(std::uint64_t prefix, std::uint64_t text_hash, size_t size) {
    return (prefix - PATH_HASH_START) * path_hash_shift(size) + text_hash;
}

// A text's hash from 0 and the factor it multiplies a hash by: the text
// extends a hash h to h * shift + hash, so one pass over it serves any number
// of prefixes.
struct PATH_HASH_TAIL {
    PATH_HASH_TAIL(const char* text, size_t size)
        : hash(extend_path_hash(0, text, size)), shift(path_hash_shift(size)) {}
    std::uint64_t after(std::uint64_t prefix) const { return prefix * shift + hash; }

    std::uint64_t hash;
    std::uint64_t shift;
};

// Spreads the hash over its high half, the tag that places a name in the
// path index.
inline std::uint64_t mix_path_hash(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

}  // namespace

namespace {

// Memory of the path index's segments.  A segment that reached its full size
// (FULL_BYTES) comes from regions of 2 MiB mapped for huge pages, cut in
// order: the probes of a large index, one in a random segment per lookup,
// then need far fewer address translations than with segments spread over
// the heap.  Released full segments are handed out again first; regions are
// kept for the process, as the suite's pool keeps its slabs.  Other sizes
// (the first segment while it grows) come from the heap.  One thread at a
// time, like the pool.
template <size_t FULL_BYTES>
class SEGMENT_MEMORY {
public:
    static void* allocate(size_t bytes) {
#if MEM_POOL_ENABLED
        if (bytes == FULL_BYTES) {
            if (FREE* f = s_free) {
                s_free = f->next;
                return f;
            }
            if (s_cursor == s_end) {
                s_cursor = static_cast<char*>(mem_huge_allocate(REGION_BYTES));
                s_end = s_cursor + REGION_BYTES;
            }
            void* p = s_cursor;
            s_cursor += FULL_BYTES;
            return p;
        }
#endif
        return ::operator new(bytes);
    }

    static void release(void* p, size_t bytes) {
        if (!p) return;
#if MEM_POOL_ENABLED
        if (bytes == FULL_BYTES) {
            FREE* f = static_cast<FREE*>(p);
            f->next = s_free;
            s_free = f;
            return;
        }
#endif
        ::operator delete(p);
    }

private:
    static constexpr size_t REGION_BYTES = size_t(2) << 20;
    static_assert(REGION_BYTES % FULL_BYTES == 0 && REGION_BYTES >= MEM_HUGE_ALLOCATOR_MIN, "regions are cut whole");
    struct FREE {
        FREE* next;
    };
    static FREE* s_free;
    static char* s_cursor;
    static char* s_end;
};

template <size_t FULL_BYTES>
typename SEGMENT_MEMORY<FULL_BYTES>::FREE* SEGMENT_MEMORY<FULL_BYTES>::s_free = nullptr;
template <size_t FULL_BYTES>
char* SEGMENT_MEMORY<FULL_BYTES>::s_cursor = nullptr;
template <size_t FULL_BYTES>
char* SEGMENT_MEMORY<FULL_BYTES>::s_end = nullptr;

}  // namespace

// The path index grows a segment at a time (extendible hashing): the top
// `m_depth` bits of a hash's tag choose an entry of the directory, and the
// entries point to segments, each a power-of-two table with open addressing
// (linear probing from the tag's low bits) kept at most half full, so that an
// empty slot ends every probe.  A slot holds the tag (the high half of the
// mixed path hash) and the name's id (0: empty slot).  A segment that fills
// up splits by the next tag bit (the directory doubles when it used all of
// them); entries move by the tags in their slots alone.  Growth thus touches
// two segments, not a whole table: no name is read again, no large table is
// filled and refilled, and the memory grows with the names.
class HDB_NAME_MGR::PATH_INDEX {
public:
    PATH_INDEX() : m_directory(1, 0) { m_segments.push_back(SEGMENT{0, 0, SLOTS(FIRST_SLOTS, 0)}); }

    // Where a probe that found nothing ended: the empty slot that a name of
    // the probed hash takes when it is added before the index changes.
    struct SPOT {
        unsigned segment = 0;
        size_t slot = 0;
        bool valid = false;
    };

    // Id of the name with that mixed path hash that same(id) accepts, or 0
    // (and then, when asked, the spot where the probe ended).
    template <class SAME>
    unsigned find(std::uint64_t mixed, SAME same, SPOT* spot = nullptr) const {
        const std::uint32_t tag = tag_of(mixed);
        const unsigned s = m_directory[directory_index(tag)];
        const SEGMENT& segment = m_segments[s];
        const std::uint64_t* slots = segment.slots.data();
        const size_t mask = segment.slots.size() - 1;
        for (size_t i = tag & mask;; i = (i + 1) & mask) {
            const std::uint64_t slot = slots[i];
            if (slot == 0) {
                if (spot) *spot = SPOT{s, i, true};
                return 0;
            }
            if (std::uint32_t(slot >> 32) == tag && same(unsigned(slot))) return unsigned(slot);
        }
    }

    // Asks for the memory where find(mixed) starts probing, so that a lookup
    // made meanwhile waits for memory together with it.
    void prefetch(std::uint64_t mixed) const {
        const std::uint32_t tag = tag_of(mixed);
        const SEGMENT& segment = m_segments[m_directory[directory_index(tag)]];
        mem_prefetch_computed(segment.slots.data() + (tag & (segment.slots.size() - 1)));
    }

    // Makes room for one more name of that mixed hash (this is where the
    // index may allocate), so that add() after it cannot fail, and leaves in
    // *spot the empty slot the name takes.  A valid *spot (where find() for
    // that hash ended, the index unchanged since) is kept while its segment
    // has room, so that the common case probes no more.
    void make_room(std::uint64_t mixed, SPOT* spot) {
        if (!spot->valid || !has_room(m_segments[spot->segment])) grow_for(mixed, spot);
    }

    // Adds id under that mixed hash at the spot make_room(mixed) gave (no
    // name of that path in the index).
    void add(std::uint64_t mixed, unsigned id, const SPOT& spot) {
        SEGMENT& segment = m_segments[spot.segment];
        segment.slots[spot.slot] = (std::uint64_t(tag_of(mixed)) << 32) | id;
        ++segment.count;
    }

private:
    // make_room when the spot is not known or its segment is full.
    [[gnu::noinline]] void grow_for(std::uint64_t mixed, SPOT* spot) {
        const std::uint32_t tag = tag_of(mixed);
        while (true) {
            const unsigned s = m_directory[directory_index(tag)];
            const SEGMENT& segment = m_segments[s];
            if (has_room(segment)) {
                const size_t mask = segment.slots.size() - 1;
                size_t i = tag & mask;
                while (segment.slots[i] != 0) i = (i + 1) & mask;
                *spot = SPOT{s, i, true};
                return;
            }
            if (segment.slots.size() < SEGMENT_SLOTS || segment.depth == MAX_DEPTH)
                enlarge(s);
            else
                split(s);
        }
    }

    static constexpr size_t FIRST_SLOTS = 64;
    static constexpr size_t SEGMENT_SLOTS = 1024;  // a segment splits rather than grows beyond this
    using SLOTS = std::vector<std::uint64_t,
                              MEM_SOURCE_ALLOCATOR<std::uint64_t, SEGMENT_MEMORY<SEGMENT_SLOTS * sizeof(std::uint64_t)>>>;
    struct SEGMENT {
        unsigned depth;  // tag bits shared by the entries (the directory's entries for it: 2^(m_depth - depth))
        size_t count;
        SLOTS slots;
    };
    static constexpr unsigned MAX_DEPTH = 20;      // past this a segment only grows

    static std::uint32_t tag_of(std::uint64_t mixed) { return std::uint32_t(mixed >> 32); }
    // Whether one more entry keeps the segment at most half full.
    static bool has_room(const SEGMENT& segment) { return 2 * (segment.count + 1) <= segment.slots.size(); }
    // The top m_depth bits of the tag (none for depth 0).
    size_t directory_index(std::uint32_t tag) const { return size_t((std::uint64_t(tag) << m_depth) >> 32); }

    static void place(SLOTS* slots, std::uint64_t value) {
        const size_t mask = slots->size() - 1;
        size_t i = size_t(value >> 32) & mask;
        while ((*slots)[i] != 0) i = (i + 1) & mask;
        (*slots)[i] = value;
    }

    // Doubles segment s (entries placed again in the larger table).
    void enlarge(unsigned s) {
        SLOTS& slots = m_segments[s].slots;
        m_moving.assign(slots.begin(), slots.end());
        slots.assign(2 * m_moving.size(), 0);
        for (std::uint64_t slot : m_moving)
            if (slot != 0) place(&slots, slot);
    }

    void split(unsigned s) {
        const unsigned depth = m_segments[s].depth;
        if (depth == m_depth) {
            // Every segment gets twice the directory entries.
            std::vector<unsigned> doubled(2 * m_directory.size());
            for (size_t i = 0; i < m_directory.size(); ++i) doubled[2 * i] = doubled[2 * i + 1] = m_directory[i];
            m_directory.swap(doubled);
            ++m_depth;
        }
        // s keeps the entries whose next tag bit is 0, the new segment takes
        // the others, and the second half of s's directory entries.
        const size_t size = m_segments[s].slots.size();
        m_segments.push_back(SEGMENT{depth + 1, 0, SLOTS(size, 0)});
        const unsigned other = unsigned(m_segments.size() - 1);
        m_segments[s].depth = depth + 1;
        std::uint32_t prefix = 0;
        for (std::uint64_t slot : m_segments[s].slots)
            if (slot != 0) {
                prefix = std::uint32_t(((slot >> 32) << depth) >> 32);
                break;
            }
        const size_t span = size_t(1) << (m_depth - depth);
        const size_t first = size_t(prefix) << (m_depth - depth);
        for (size_t i = first + span / 2; i < first + span; ++i) m_directory[i] = other;
        // In place: each entry is taken out and placed again, in s or in the
        // new segment.  The walk starts after an empty slot (a segment is at
        // most half full), so every run of taken slots is walked from its
        // start: an entry's probe from its home then only meets entries
        // already placed again and ends at its old slot at the latest.
        const std::uint32_t bit = std::uint32_t(1) << (31 - depth);
        SLOTS& from = m_segments[s].slots;
        SLOTS& to = m_segments[other].slots;
        const size_t mask = size - 1;
        size_t start = 0;
        while (from[start] != 0) ++start;
        size_t moved = 0;
        for (size_t n = 1; n < size; ++n) {
            const size_t i = (start + n) & mask;
            const std::uint64_t slot = from[i];
            if (slot == 0) continue;
            from[i] = 0;
            if ((std::uint32_t(slot >> 32) & bit) != 0) {
                place(&to, slot);
                ++moved;
            } else {
                place(&from, slot);
            }
        }
        m_segments[s].count -= moved;
        m_segments[other].count = moved;
    }

    std::vector<SEGMENT> m_segments;
    std::vector<unsigned> m_directory;  // 2^m_depth segment numbers
    unsigned m_depth = 0;
    std::vector<std::uint64_t> m_moving;  // the slots of the segment being enlarged
};

// The mixed path hashes of the top-level names, as bits of a table at least
// BITS_PER_NAME times as large as their number: a clear bit proves that no
// top-level name has a hash of that bit, without a probe of the path index.
// Names are only dropped all at once (with the filter), so bits are only set;
// the table doubles (from the hashes kept in a list) as the names grow.
class HDB_NAME_MGR::TOP_LEVEL_FILTER {
public:
    bool may_hold(std::uint64_t mixed) const {
        const size_t bit = bit_of(mixed);
        return (m_bits[bit / 64] >> (bit % 64)) & 1;
    }
    // Asks for the word that may_hold(mixed) reads.
    void prefetch(std::uint64_t mixed) const { mem_prefetch_computed(&m_bits[bit_of(mixed) / 64]); }

    void add(std::uint64_t mixed) {
        m_hashes.push_back(mixed);
        if (m_hashes.size() * BITS_PER_NAME <= m_bits.size() * 64) {
            set(mixed);
            return;
        }
        m_bits.assign(2 * m_bits.size(), 0);
        for (std::uint64_t h : m_hashes) set(h);
    }

private:
    static constexpr size_t BITS_PER_NAME = 16;
    static constexpr size_t FIRST_WORDS = 64;
    // The low half of the mixed hash: the path index places names by the
    // high half.
    size_t bit_of(std::uint64_t mixed) const { return size_t(mixed) & (m_bits.size() * 64 - 1); }
    void set(std::uint64_t mixed) {
        const size_t bit = bit_of(mixed);
        m_bits[bit / 64] |= std::uint64_t(1) << (bit % 64);
    }

    std::vector<std::uint64_t> m_bits = std::vector<std::uint64_t>(FIRST_WORDS, 0);
    std::vector<std::uint64_t> m_hashes;
};

// Names are made one after another and dropped only all at once, so their
// memory (each name and its path's text) is handed out from blocks in order,
// without a call to the allocator per name.  The blocks double from
// FIRST_BYTES to LAST_BYTES.  (Blocks of 2 MiB mapped for huge pages were
// tried: the first write to each such block clears all of it at once, which
// cost more than the fewer address translations saved.)
class HDB_NAME_MGR::NAME_STORAGE {
public:
    NAME_STORAGE() = default;
    NAME_STORAGE(const NAME_STORAGE&) = delete;
    NAME_STORAGE& operator=(const NAME_STORAGE&) = delete;
    ~NAME_STORAGE() {
        for (const BLOCK& block : m_blocks) ::operator delete(block.start);
    }

    // `bytes` bytes aligned for a name.
    void* take(size_t bytes) {
        bytes = (bytes + ALIGN - 1) / ALIGN * ALIGN;
        if (size_t(m_end - m_cursor) < bytes) {
            size_t block_bytes = m_blocks.empty() ? FIRST_BYTES : std::min(2 * m_blocks.back().bytes, LAST_BYTES);
            if (block_bytes < bytes) block_bytes = bytes;
            m_blocks.reserve(m_blocks.size() + 1);
            char* start = static_cast<char*>(::operator new(block_bytes));
            m_blocks.push_back(BLOCK{start, block_bytes});
            m_cursor = start;
            m_end = start + block_bytes;
        }
        void* p = m_cursor;
        m_cursor += bytes;
        return p;
    }

private:
    static constexpr size_t ALIGN = alignof(HDB_INSTANCE_NAME);
    static constexpr size_t FIRST_BYTES = 1024;
    static constexpr size_t LAST_BYTES = size_t(512) << 10;
    struct BLOCK {
        char* start;
        size_t bytes;
    };
    std::vector<BLOCK> m_blocks;
    char* m_cursor = nullptr;
    char* m_end = nullptr;
};

inline void* HDB_INSTANCE_NAME::operator new(size_t size, HDB_NAME_MGR* mgr, size_t text_size) {
    if (!mgr->m_storage) mgr->m_storage = std::make_unique<HDB_NAME_MGR::NAME_STORAGE>();
    return mgr->m_storage->take(size + text_size);
}

HDB_NAME_MGR::HDB_NAME_MGR() = default;
HDB_NAME_MGR::~HDB_NAME_MGR() = default;

HDB_INSTANCE_NAME* HDB_NAME_MGR::find_name(const std::string& path) const {
    if (!m_index) return nullptr;
    const unsigned id = m_index->find(mix_path_hash(extend_path_hash(PATH_HASH_START, path.data(), path.size())),
                                      [&](unsigned id) { return m_names[id - 1]->path() == path; });
    return id ? m_names[id - 1].get() : nullptr;
}

HDB_INSTANCE_NAME* HDB_NAME_MGR::find_name_extending(const HDB_INSTANCE_NAME* base, const char* more,
                                                     size_t size) const {
    if (!base || base->m_mgr != this || !m_index) return nullptr;
    const unsigned id =
        find_id_extending(base, more, size, mix_path_hash(extend_path_hash(base->m_path_hash, more, size)));
    return id ? m_names[id - 1].get() : nullptr;
}

unsigned HDB_NAME_MGR::find_id_extending(const HDB_INSTANCE_NAME* base, const char* more, size_t size,
                                         std::uint64_t mixed) const {
    const std::string_view base_path = base->path();
    return m_index->find(mixed, [&](unsigned id) {
        const std::string_view path = m_names[id - 1]->path();
        return path.size() == base_path.size() + size && path.compare(0, base_path.size(), base_path) == 0 &&
               path.compare(base_path.size(), size, more, size) == 0;
    });
}

HDB_INSTANCE_NAME* HDB_NAME_MGR::get_or_create_child(HDB_INSTANCE_NAME* parent, const std::string& leaf,
                                                      bool* created) {
    return get_or_create_child(parent, leaf.data(), leaf.size(), nullptr, 0, created);
}

HDB_INSTANCE_NAME* HDB_NAME_MGR::get_or_create_child_joined(HDB_INSTANCE_NAME* parent, const std::string& first,
                                                             const std::string& second, bool* created) {
    return get_or_create_child(parent, first.data(), first.size(), second.data(), second.size(), created);
}

// Whether get_or_create_extending takes these arguments.
inline bool HDB_NAME_MGR::takes_extending(const HDB_INSTANCE_NAME* base, const char* more, size_t size) const {
    return base && base->m_mgr == this && size != 0 && std::memchr(more, HDB_HPATH::SEPARATOR, size) == nullptr;
}

HDB_INSTANCE_NAME* HDB_NAME_MGR::get_or_create_extending(const HDB_INSTANCE_NAME* base, const char* more, size_t size,
                                                          bool* created) {
    if (created) *created = false;
    if (!takes_extending(base, more, size)) return nullptr;
    // A child's hash extends its parent's by the separator and the leaf, so
    // the sibling's hash is base's extended by `more`.
    const size_t leaf_size = base->leaf_size();
    return get_or_create_hashed(base->m_parent, base->text() + base->m_size - leaf_size, leaf_size, more,
                                size, extend_path_hash(base->m_path_hash, more, size), created);
}

// Whether get_or_create_child_after takes these arguments (a null `more`
// stands for the empty text).
inline bool HDB_NAME_MGR::takes_child_after(const HDB_INSTANCE_NAME* parent, const HDB_INSTANCE_NAME* base,
                                            const char* more, size_t size) const {
    // A top-level base's path is one level: no separator in it.
    return base && base->m_mgr == this && !base->m_parent && (!parent || parent->m_mgr == this) &&
           (size == 0 || std::memchr(more, HDB_HPATH::SEPARATOR, size) == nullptr);
}

// The hash of the path of a child (of the parent of hash `parent_hash`, or
// a top-level name when there is no parent) whose leaf is the path of a
// top-level name of hash `base_hash` and `base_size` characters.
static inline std::uint64_t child_after_hash(bool has_parent, std::uint64_t parent_hash, std::uint64_t base_hash,
                                      size_t base_size) {
    if (!has_parent) return base_hash;
    return join_path_hash(extend_path_hash(parent_hash, HDB_HPATH::SEPARATOR), base_hash, base_size);
}

HDB_INSTANCE_NAME* HDB_NAME_MGR::get_or_create_child_after(HDB_INSTANCE_NAME* parent, const HDB_INSTANCE_NAME* base,
                                                            const char* more, size_t size, bool* created) {
    if (created) *created = false;
    if (size == 0) more = "";
    if (!takes_child_after(parent, base, more, size)) return nullptr;
    const std::string_view base_path = base->path();
    const std::uint64_t start =
        child_after_hash(parent != nullptr, parent ? parent->m_path_hash : 0, base->m_path_hash, base_path.size());
    return get_or_create_hashed(parent, base_path.data(), base_path.size(), more, size,
                                extend_path_hash(start, more, size), created);
}

inline HDB_NAME_MGR::CHILD_AFTER_HASHES HDB_NAME_MGR::child_after_hashes(const HDB_INSTANCE_NAME* parent,
                                                                          const HDB_INSTANCE_NAME* base,
                                                                          const char* more, size_t size) const {
    // `more` hashed once for both paths: base's path and it, the child's
    // path up to it and it.
    const PATH_HASH_TAIL tail(more, size);
    return CHILD_AFTER_HASHES{
        mix_path_hash(tail.after(base->m_path_hash)),
        tail.after(child_after_hash(parent != nullptr, parent ? parent->m_path_hash : 0, base->m_path_hash,
                                    base->m_size))};
}

inline void HDB_NAME_MGR::prefetch_child_after(const CHILD_AFTER_HASHES& hashes) const {
    m_top_level->prefetch(hashes.extending_mixed);
    m_index->prefetch(mix_path_hash(hashes.child));
}

HDB_INSTANCE_NAME* HDB_NAME_MGR::find_extending_else_child_after(HDB_INSTANCE_NAME* parent,
                                                                  const HDB_INSTANCE_NAME* base, const char* more,
                                                                  size_t size, bool* extending, bool* created) {
    if (created) *created = false;
    if (extending) *extending = false;
    if (size == 0) more = "";
    if (!takes_child_after(parent, base, more, size)) return nullptr;
    const std::string_view base_path = base->path();
    const CHILD_AFTER_HASHES hashes = child_after_hashes(parent, base, more, size);
    // What the steps below wait for, asked for at once: the filter's word,
    // the child's place in the index and base's text (a new child's path
    // copies it).
    __builtin_prefetch(base_path.data());
    if (m_index) prefetch_child_after(hashes);
    // The flat text is a top-level path (base is top level, `more` holds no
    // separator): the filter of top-level names mostly proves it absent.
    if (m_index && m_top_level->may_hold(hashes.extending_mixed)) {
        const unsigned id = find_id_extending(base, more, size, hashes.extending_mixed);
        if (id) {
            if (extending) *extending = true;
            return m_names[id - 1].get();
        }
    }
    return get_or_create_hashed(parent, base_path.data(), base_path.size(), more, size, hashes.child, created);
}

void HDB_NAME_MGR::prefetch_extending_else_child_after(const HDB_INSTANCE_NAME* parent,
                                                       const HDB_INSTANCE_NAME* base, const char* more,
                                                       size_t size) const {
    if (size == 0) more = "";
    if (m_index && takes_child_after(parent, base, more, size))
        prefetch_child_after(child_after_hashes(parent, base, more, size));
}

void HDB_NAME_MGR::prefetch_extending(const HDB_INSTANCE_NAME* base, const char* more, size_t size) const {
    if (!m_index || !takes_extending(base, more, size)) return;
    m_index->prefetch(mix_path_hash(extend_path_hash(base->m_path_hash, more, size)));
}

HDB_INSTANCE_NAME* HDB_NAME_MGR::get_or_create_child(HDB_INSTANCE_NAME* parent, const char* first,
                                                      size_t first_size, const char* second, size_t second_size,
                                                      bool* created) {
    if (created) *created = false;
    if (second_size == 0) second = "";
    if (first_size + second_size == 0 || std::memchr(first, HDB_HPATH::SEPARATOR, first_size) != nullptr ||
        std::memchr(second, HDB_HPATH::SEPARATOR, second_size) != nullptr)
        return nullptr;
    if (parent && parent->m_mgr != this) return nullptr;
    std::uint64_t hash =
        parent ? extend_path_hash(parent->m_path_hash, HDB_HPATH::SEPARATOR) : PATH_HASH_START;
    hash = extend_path_hash(extend_path_hash(hash, first, first_size), second, second_size);
    return get_or_create_hashed(parent, first, first_size, second, second_size, hash, created);
}

HDB_INSTANCE_NAME* HDB_NAME_MGR::get_or_create_hashed(HDB_INSTANCE_NAME* parent, const char* first, size_t first_size,
                                                       const char* second, size_t second_size, std::uint64_t hash,
                                                       bool* created) {
    const size_t size = first_size + second_size;
    // The leaf starts after the parent's path and the separator.
    const size_t offset = parent ? parent->m_size + 1 : 0;
    const std::uint64_t mixed = mix_path_hash(hash);
    // Where the lookup's probe ended: a new name goes there.
    PATH_INDEX::SPOT spot;
    if (m_index) {
        // A path is its parent's path, "|" and the leaf, and parents are
        // interned: the same parent and leaf is the same path.
        const unsigned id = m_index->find(
            mixed,
            [&](unsigned id) {
                const HDB_INSTANCE_NAME* name = m_names[id - 1].get();
                const std::string_view path = name->path();
                return name->m_parent == parent && path.size() == offset + size &&
                       path.compare(offset, first_size, first, first_size) == 0 &&
                       path.compare(offset + first_size, second_size, second, second_size) == 0;
            },
            &spot);
        if (id) return m_names[id - 1].get();
    } else {
        m_top_level = std::make_unique<TOP_LEVEL_FILTER>();
        m_index = std::make_unique<PATH_INDEX>();
    }
    // Everything that may fail comes before the name is listed anywhere but
    // in m_names, which gives it back when the parent cannot take it.  (The
    // filter may hold a hash of a name that failed: it only answers "maybe".)
    m_index->make_room(mixed, &spot);
    if (!parent) m_top_level->add(mixed);
    const unsigned id = unsigned(m_names.size()) + 1;
    m_names.push_back(std::unique_ptr<HDB_INSTANCE_NAME>(
        new (this, offset + size) HDB_INSTANCE_NAME(this, parent, unsigned(offset + size), id, hash)));
    HDB_INSTANCE_NAME* name = m_names.back().get();
    // The path in one piece after the name: parent's path, the separator
    // and the leaf's two pieces.
    char* text = name->text();
    if (parent) {
        std::memcpy(text, parent->text(), offset - 1);
        text[offset - 1] = HDB_HPATH::SEPARATOR;
    }
    std::memcpy(text + offset, first, first_size);
    std::memcpy(text + offset + first_size, second, second_size);
    try {
        if (parent) {
            if (!parent->m_children) parent->m_children = std::make_unique<std::vector<HDB_INSTANCE_NAME*>>();
            parent->m_children->push_back(name);
        }
    } catch (...) {
        m_names.pop_back();
        throw;
    }
    m_index->add(mixed, id, spot);
    if (created) *created = true;
    return name;
}

HDB_INSTANCE_NAME* HDB_NAME_MGR::get_or_create_name(const std::string& path) {
    if (path.empty()) return nullptr;
    if (HDB_INSTANCE_NAME* found = find_name(path)) return found;
    std::vector<std::string> levels = HDB_HPATH::split(path);
    for (const std::string& l : levels)
        if (l.empty()) return nullptr;
    HDB_INSTANCE_NAME* cur = nullptr;
    for (const std::string& l : levels) cur = get_or_create_child(cur, l);
    return cur;
}

HDB_INSTANCE_NAME* HDB_NAME_MGR::get_iname(unsigned id) const {
    if (id == 0 || id > m_names.size()) return nullptr;
    return m_names[id - 1].get();
}

void HDB_NAME_MGR::clear() {
    m_index.reset();
    m_top_level.reset();
    m_names.clear();
    m_storage.reset();
}

namespace {

HDB_NAME_MGR*& current_mgr_slot() {
    static HDB_NAME_MGR* current = nullptr;
    return current;
}

HDB_NAME_MGR* default_mgr() {
    static HDB_NAME_MGR* mgr = new HDB_NAME_MGR();  // lives for the process: atoms anywhere may point to its names
    return mgr;
}

}  // namespace

HDB_NAME_MGR* hdb_get_current_name_mgr() {
    HDB_NAME_MGR* m = current_mgr_slot();
    return m ? m : default_mgr();
}

void hdb_set_current_name_mgr(HDB_NAME_MGR* mgr) { current_mgr_slot() = mgr; }

// ---------------------------------------------------------------------------
// Action-point instances
// ---------------------------------------------------------------------------

HDB_ACTION_PT_INSTANCE::HDB_ACTION_PT_INSTANCE(HDB_NAME_MGR* mgr) : m_mgr(mgr ? mgr : hdb_get_current_name_mgr()) {
    set_string_option(ACF_READ_LOG_FILE, "OFF");
}

HDB_ACTION_PT_INSTANCE::~HDB_ACTION_PT_INSTANCE() {
    if (m_mgr && m_mgr->get_current_action_point_instance() == this) m_mgr->uninit();
}

HDB_INSTANCE_NAME* HDB_ACTION_PT_INSTANCE::get_instance_name(const std::string& path) const {
    return m_mgr ? m_mgr->find_name(path) : nullptr;
}

HDB_SOURCE_FILE* HDB_ACTION_PT_INSTANCE::create_source_file(const std::string& name, int type) {
    if (name.empty()) return nullptr;
    for (const auto& f : m_source_files)
        if (f->name == name) return f.get();
    m_source_files.push_back(std::make_unique<HDB_SOURCE_FILE>());
    m_source_files.back()->name = name;
    m_source_files.back()->type = type;
    return m_source_files.back().get();
}

bool HDB_ACTION_PT_INSTANCE::remove_source_file(const std::string& name) {
    for (auto it = m_source_files.begin(); it != m_source_files.end(); ++it)
        if ((*it)->name == name) {
            m_source_files.erase(it);
            return true;
        }
    return false;
}

const char* hdb_option_kind_word(HDB_OPTION_KIND kind) {
    switch (kind) {
    case HDB_OPTION_BOOL: return "bool";
    case HDB_OPTION_INT: return "int";
    case HDB_OPTION_ENUM: return "enum";
    case HDB_OPTION_STRING: return "string";
    }
    return "string";
}
