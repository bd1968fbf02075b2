#include "suite/mem/mem.h"
#include "suite/mem/mem_pointer_map.h"

#include <set>
#include <sstream>
#include <cstdint>
#include <vector>

namespace {

struct MEM_STATE {
    // Live allocations by address, each with the file that made it (a
    // large first table: many objects are tracked from the start).
    MEM_POINTER_MAP<const void, const char*> live{1024};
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
    // Counted into a sorted map: the table's own order follows addresses.
    state().live.for_each([&out](const void*, const char* file) { ++out[file]; });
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
