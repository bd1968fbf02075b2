// General helpers of the suite: clocks, elapsed-time text, integer text, a
// stopwatch, profiling sections, the "running under VT" query and a flag set
// over an enumeration, and the strongly connected components of a graph.
#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "suite/msg/msg.h"

// Processor time used by the process so far, in seconds.
double gen_get_sec_cpu();
// Wall-clock seconds from a steady clock (only differences are meaningful).
double gen_get_sec_wallclock();
// Test hooks: from the call on, gen_get_sec_cpu / gen_get_sec_wallclock
// answer `seconds` more than they did (the offsets add up over calls).
void gen_advance_sec_cpu(double seconds);
void gen_advance_sec_wallclock(double seconds);
// Elapsed time as "HH:MM:SS" (hours grow beyond two digits when needed);
// rounded to the nearest second, negative or non-finite times read as 0.
std::string gen_format_elapsed_time(double seconds);
// Decimal text of an integer ("-42").
std::string gen_itoa(int value);

// Whether the suite runs under its VT test environment.  The stand-in answers
// false unless a test sets it.
bool gen_get_is_vt();
void gen_set_is_vt(bool is_vt);

// Wall-clock stopwatch.  get_lap_text() gives the time since start() as
// gen_format_elapsed_time text; after stop() it keeps the time at stop().
class GEN_STOPWATCH {
public:
    GEN_STOPWATCH() = default;
    void start();
    void stop();
    bool is_running() const { return m_running; }
    double get_elapsed_seconds() const;
    std::string get_lap_text() const;

private:
    bool m_running = false;
    double m_start = 0.0;
    double m_stop = 0.0;
};

// Profiling sections of a component.  The stand-in records nothing.
class GEN_PROFILE_BINS {
public:
    static void open(const char* component, const char* name);
    static void close(const char* component, const char* name);
};

// A set of enumerators of E, enumerator k being bit 1 << k of a word of
// type W.  An enumerator outside the word is an internal error (component
// "GEN") and changes nothing.
template <class E, class W = unsigned int>
class GEN_ENUM_FLAG {
    static_assert(std::is_unsigned<W>::value, "GEN_ENUM_FLAG needs an unsigned word");

public:
    GEN_ENUM_FLAG() = default;
    explicit GEN_ENUM_FLAG(W bits) : m_bits(bits) {}

    void set(E e, bool on = true) {
        if (!in_range(e)) return;
        if (on)
            m_bits |= bit(e);
        else
            m_bits &= W(~bit(e));
    }
    void clear(E e) { set(e, false); }
    bool is_set(E e) const { return in_range(e) && (m_bits & bit(e)) != 0; }
    void clear_all() { m_bits = 0; }
    bool is_empty() const { return m_bits == 0; }
    W get_value() const { return m_bits; }
    void set_value(W bits) { m_bits = bits; }

    GEN_ENUM_FLAG operator&(const GEN_ENUM_FLAG& other) const { return GEN_ENUM_FLAG(W(m_bits & other.m_bits)); }
    GEN_ENUM_FLAG operator|(const GEN_ENUM_FLAG& other) const { return GEN_ENUM_FLAG(W(m_bits | other.m_bits)); }
    GEN_ENUM_FLAG& operator&=(const GEN_ENUM_FLAG& other) {
        m_bits &= other.m_bits;
        return *this;
    }
    GEN_ENUM_FLAG& operator|=(const GEN_ENUM_FLAG& other) {
        m_bits |= other.m_bits;
        return *this;
    }
    bool operator==(const GEN_ENUM_FLAG& other) const { return m_bits == other.m_bits; }
    bool operator!=(const GEN_ENUM_FLAG& other) const { return m_bits != other.m_bits; }

private:
    static constexpr long long WIDTH = 8 * sizeof(W);
    static bool in_range(E e) {
        long long k = static_cast<long long>(e);
        if (k >= 0 && k < WIDTH) return true;
        MSG_INTERNAL_ERROR::report("enumerator fits the flag word", "GEN", __FILE__, __LINE__);
        return false;
    }
    static W bit(E e) { return W(W(1) << static_cast<long long>(e)); }

    W m_bits = 0;
};

// The strongly connected components of the directed graph on vertices 0 ..
// successors.size() - 1 whose edges from v go to successors[v] (Tarjan's
// algorithm without recursion, so deep graphs cannot overflow the stack;
// roots tried in vertex order, edges in list order).  Returns each vertex's
// component number; components are numbered in the order they complete, so
// every edge between two components goes to a lower number.
std::vector<int> gen_strongly_connected_components(const std::vector<std::vector<int>>& successors);
