#include "suite/mem/mem.h"

#include <set>
#include <sstream>
#include <cstdint>
#include <vector>

namespace {

// Live allocations: an open-addressing table keyed by address (linear
// probing, at most half full), so that recording and releasing an object
// touch one place of memory in the common case.  Removal shifts the entries
// after the freed slot back, so no tombstones build up.
class LIVE_TABLE {
public:
    struct SLOT {
        const void* key = nullptr;
        const char* file = nullptr;
    };

    void put(const void* p, const char* file) {
        if ((m_count + 1) * 2 > m_slots.size()) grow();
        size_t i = home(p);
        while (m_slots[i].key && m_slots[i].key != p) i = (i + 1) & m_mask;
        if (!m_slots[i].key) {
            m_slots[i].key = p;
            ++m_count;
        }
        m_slots[i].file = file;
    }

    bool erase(const void* p) {
        if (m_count == 0) return false;
        size_t i = home(p);
        while (m_slots[i].key != p) {
            if (!m_slots[i].key) return false;
            i = (i + 1) & m_mask;
        }
        // Move back every later entry of the probe run that may sit in the hole.
        size_t hole = i;
        for (size_t j = (i + 1) & m_mask; m_slots[j].key; j = (j + 1) & m_mask) {
            const size_t want = home(m_slots[j].key);
            // The entry stays when its home lies cyclically in (hole, j].
            const bool stays = hole <= j ? (hole < want && want <= j) : (hole < want || want <= j);
            if (stays) continue;
            m_slots[hole] = m_slots[j];
            hole = j;
        }
        m_slots[hole] = SLOT();
        --m_count;
        return true;
    }

    size_t size() const { return m_count; }
    const std::vector<SLOT>& slots() const { return m_slots; }

private:
    size_t home(const void* p) const {
        // Fibonacci hashing of the address (its low bits are alignment).
        const uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h >> m_shift);
    }

    void grow() {
        std::vector<SLOT> old;
        old.swap(m_slots);
        const size_t capacity = old.empty() ? 1024 : old.size() * 2;
        m_slots.assign(capacity, SLOT());
        m_mask = capacity - 1;
        m_shift = 64;
        for (size_t c = capacity; c > 1; c >>= 1) --m_shift;
        m_count = 0;
        for (const SLOT& s : old)
            if (s.key) put(s.key, s.file);
    }

    std::vector<SLOT> m_slots;
    size_t m_mask = 0;
    unsigned m_shift = 64;
    size_t m_count = 0;
};

struct MEM_STATE {
    LIVE_TABLE live;
    long total = 0;
    std::set<std::string> components;
};

MEM_STATE& state() {
    static MEM_STATE* s = new MEM_STATE();  // never destroyed: objects may be freed at unload
    return *s;
}

}  // namespace

void mem_track_allocation(const void* p, const char* file) {
    if (!p) return;
    MEM_STATE& s = state();
    s.live.put(p, file ? file : "?");
    ++s.total;
}

bool mem_track_release(const void* p) { return p && state().live.erase(p); }

std::map<std::string, long> mem_live_allocations() {
    std::map<std::string, long> out;
    for (const auto& slot : state().live.slots())
        if (slot.key) ++out[slot.file];
    return out;
}

long mem_live_count() { return long(state().live.size()); }
long mem_total_allocations() { return state().total; }

std::string mem_leak_report() {
    std::ostringstream os;
    for (const auto& e : mem_live_allocations()) os << e.first << ": " << e.second << "\n";
    return os.str();
}

MEM_SEGMENT* MEM_MANAGER::get_default_segment() {
    static MEM_SEGMENT segment;
    return &segment;
}

MEM_INITIALIZER::MEM_INITIALIZER(const char* component) {
    if (component) state().components.insert(component);
}

bool MEM_INITIALIZER::is_registered(const std::string& component) { return state().components.count(component) > 0; }
