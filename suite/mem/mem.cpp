#include "suite/mem/mem.h"
#include "suite/mem/mem_pointer_map.h"
#include "suite/mem/mem_pool.h"

#include <set>
#include <sstream>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Tracked allocations are kept in two stores.  A block of the size-class
// pool (atoms, terms: most of what is tracked) carries the number of the
// file that made it as its pool block tag, so recording or releasing it
// touches a small table beside its slab instead of a random slot of a large
// address table; every other address goes to the address table `live`.  An
// address is in at most one store at a time.
struct MEM_STATE {
    // Live allocations outside pool blocks by address, each with the file
    // that made it (a large first table: many objects are tracked from the
    // start).
    MEM_POINTER_MAP<const void, const char*> live{1024};
    // Entries of `live` that lie inside the pool's regions: only those can
    // be at an address that is a block start by now (the address was
    // recorded before its slab was cut), so with none a block without a tag
    // is known untracked without a lookup in `live`.
    size_t live_in_regions = 0;
    // Files by tag (tag 0: not tracked) and tags by file.
    std::vector<const char*> files{nullptr};
    MEM_POINTER_MAP<const char, uint16_t> tags;
    // The file of the latest tag asked for, and its tag (objects come in runs
    // from one file).
    const char* last_file = nullptr;
    uint16_t last_tag = 0;
    // Tagged live blocks by tag, and in all.
    std::vector<long> tagged{0};
    long tagged_live = 0;
    long total = 0;
    std::set<std::string> components;
};

MEM_STATE& state() {
    static MEM_STATE* s = new MEM_STATE();  // never destroyed: objects may be freed at unload
    return *s;
}

// The tag of `file` (made on first use); 0 when every tag is taken.
uint16_t tag_of(MEM_STATE& s, const char* file) {
    if (file == s.last_file) return s.last_tag;
    uint16_t tag = 0;
    if (const uint16_t* found = s.tags.find(file)) {
        tag = *found;
    } else {
        if (s.files.size() > UINT16_MAX) return 0;
        tag = uint16_t(s.files.size());
        s.tags.insert(file, tag);
        s.files.push_back(file);
        s.tagged.push_back(0);
    }
    s.last_file = file;
    s.last_tag = tag;
    return tag;
}

// Removes `p` from `live`, keeping live_in_regions; false when absent.
inline bool erase_live(MEM_STATE& s, const void* p, MEM_POOL::TAG_PLACE place) {
    if (place != MEM_POOL::OUTSIDE && s.live_in_regions == 0) return false;
    if (!s.live.erase(p)) return false;
    if (place != MEM_POOL::OUTSIDE) --s.live_in_regions;
    return true;
}

}  // namespace

void mem_track_allocation(const void* p, const char* file) {
    if (!p) return;
    MEM_STATE& s = state();
    ++s.total;
    if (!file) file = "?";
    uint16_t* slot = nullptr;
    const MEM_POOL::TAG_PLACE place = MEM_POOL::block_tag(p, true, &slot);
    if (place == MEM_POOL::BLOCK) {
        const uint16_t tag = tag_of(s, file);
        if (*slot) {
            --s.tagged[*slot];
            --s.tagged_live;
            *slot = 0;
        }
        if (tag) {
            erase_live(s, p, place);  // recorded before its slab was cut
            *slot = tag;
            ++s.tagged[tag];
            ++s.tagged_live;
            return;
        }
    }
    bool added = false;
    const char** stored = s.live.find_or_insert(p, file, &added);
    if (!added) *stored = file;
    else if (place != MEM_POOL::OUTSIDE) ++s.live_in_regions;
}

bool mem_track_release(const void* p) {
    if (!p) return false;
    MEM_STATE& s = state();
    uint16_t* slot = nullptr;
    const MEM_POOL::TAG_PLACE place = MEM_POOL::block_tag(p, false, &slot);
    if (slot && *slot) {
        --s.tagged[*slot];
        --s.tagged_live;
        *slot = 0;
        return true;
    }
    return erase_live(s, p, place);
}

std::map<std::string, long> mem_live_allocations() {
    MEM_STATE& s = state();
    std::map<std::string, long> out;
    // Counted into a sorted map: the table's own order follows addresses.
    s.live.for_each([&out](const void*, const char* file) { ++out[file]; });
    for (size_t tag = 1; tag < s.files.size(); ++tag)
        if (s.tagged[tag] > 0) out[s.files[tag]] += s.tagged[tag];
    return out;
}

long mem_live_count() { return long(state().live.size()) + state().tagged_live; }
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
