// Tracked allocation of the suite.
//
// Objects are created with mem_new_wrapper<T>(__FILE__, args...) (or the
// MEM_NEW macro) and freed with mem_delete_wrapper.  Every live allocation is
// recorded with the source file that made it, so a test can ask which files
// still hold memory (mem_live_allocations) after a run.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

// Bookkeeping primitives behind the wrappers.
void mem_track_allocation(const void* p, const char* file);
// Returns false when `p` was not allocated through the tracker.
bool mem_track_release(const void* p);

// Live allocations per source file (file -> count); files without live
// allocations are not listed.
std::map<std::string, long> mem_live_allocations();
// Total live allocations and allocations made since start-up.
long mem_live_count();
long mem_total_allocations();
// A printable leak report ("<file>: <count>" per line), empty when nothing leaks.
std::string mem_leak_report();

template <class T, class... ARGS>
T* mem_new_wrapper(const char* file, ARGS&&... args) {
    T* p = new T(std::forward<ARGS>(args)...);
    mem_track_allocation(p, file);
    return p;
}

template <class T>
void mem_delete_wrapper(T* p) {
    if (!p) return;
    // The tracker knows the address of the complete object; a pointer to a
    // base class may point elsewhere inside it (multiple inheritance).
    if constexpr (std::is_polymorphic<T>::value)
        mem_track_release(dynamic_cast<const void*>(p));
    else
        mem_track_release(p);
    delete p;
}

// Tracked arrays (bit-vector words and the like).
template <class T>
T* mem_new_array_wrapper(const char* file, size_t n) {
    T* p = new T[n]();
    mem_track_allocation(p, file);
    return p;
}

template <class T>
void mem_delete_array_wrapper(T* p) {
    if (!p) return;
    mem_track_release(p);
    delete[] p;
}

#define MEM_NEW(T, ...) mem_new_wrapper<T>(__FILE__, ##__VA_ARGS__)
#define MEM_DELETE(p) mem_delete_wrapper(p)

// Memory segments: the netlist's term and cell constructors take one.  The
// stand-in has a single default segment, which the creators ignore.
class MEM_SEGMENT {
public:
    const char* get_name() const { return "default"; }
};

class MEM_MANAGER {
public:
    static MEM_SEGMENT* get_default_segment();
};

// Registers a component with the tracker at library load.
class MEM_INITIALIZER {
public:
    explicit MEM_INITIALIZER(const char* component);
    static bool is_registered(const std::string& component);
};

// Standard-container allocator of the suite (plain heap allocation).
template <class T>
class MEM_STL_ALLOCATOR : public std::allocator<T> {
public:
    using std::allocator<T>::allocator;
    template <class U>
    struct rebind {
        using other = MEM_STL_ALLOCATOR<U>;
    };
};
