// VTL_BOOL_VECTOR: a polymorphic vector of bits held in 32-bit words, and
// VTL_ENUM_FLAG, a fixed-size set of enumerators built on it.
//
// Bit i is bit i mod 32 of word i / 32.  Every indexed access checks its
// bounds: an index outside 0 .. size-1 is reported as an internal error, a
// read answers false and a write changes nothing.
#pragma once

#include <type_traits>
#include <vector>

class VTL_BOOL_VECTOR {
public:
    typedef unsigned int size_type;

    VTL_BOOL_VECTOR() = default;
    // `n` entries, all `value`.
    explicit VTL_BOOL_VECTOR(size_type n, bool value = false) { resize(n, value); }
    VTL_BOOL_VECTOR(const VTL_BOOL_VECTOR&) = default;
    VTL_BOOL_VECTOR(VTL_BOOL_VECTOR&&) = default;
    VTL_BOOL_VECTOR& operator=(const VTL_BOOL_VECTOR&) = default;
    VTL_BOOL_VECTOR& operator=(VTL_BOOL_VECTOR&&) = default;
    virtual ~VTL_BOOL_VECTOR();

    size_type size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    bool get(long long index) const {
        if (!index_is_valid(index)) return false;
        return (m_words[static_cast<size_type>(index) >> 5] >> (index & 31)) & 1u;
    }
    bool operator[](long long index) const { return get(index); }
    void set(long long index, bool value = true) {
        if (!index_is_valid(index)) return;
        unsigned int& word = m_words[static_cast<size_type>(index) >> 5];
        const unsigned int mask = 1u << (index & 31);
        word = value ? (word | mask) : (word & ~mask);
    }

    // Appends one entry (the parallel flag lists of the timing estimator).
    void push_back(bool value);
    // New size; added entries take `value`.
    void resize(size_type n, bool value = false);
    // Removes every entry.
    void clear();
    // Number of entries that are true.
    size_type count() const;

    size_type num_words() const { return static_cast<size_type>(m_words.size()); }
    const unsigned int* words() const { return m_words.data(); }

    bool operator==(const VTL_BOOL_VECTOR& other) const {
        return m_size == other.m_size && m_words == other.m_words;
    }
    bool operator!=(const VTL_BOOL_VECTOR& other) const { return !(*this == other); }

protected:
    bool index_is_valid(long long index) const {
        if (index >= 0 && static_cast<unsigned long long>(index) < m_size) return true;
        report_bad_index();
        return false;
    }

    size_type m_size = 0;
    // Bits past m_size in the last word are always zero.
    std::vector<unsigned int> m_words;

private:
    static void report_bad_index();
};

// Set of enumerators of E with N members: enumerator i is bit i.
template <class E, unsigned int N>
class VTL_ENUM_FLAG : public VTL_BOOL_VECTOR {
public:
    // No flag set.
    VTL_ENUM_FLAG() : VTL_BOOL_VECTOR(N) {}

    // Sets the first two flags, and each of the other six unless it is -1
    // (an absent flag).  A flag outside 0 .. N-1 is an internal error and is
    // not set.
    VTL_ENUM_FLAG(E f1, E f2, E f3, E f4, E f5, E f6, E f7, E f8) : VTL_BOOL_VECTOR(N) {
        set(index_of(f1));
        set(index_of(f2));
        const E optional[6] = {f3, f4, f5, f6, f7, f8};
        for (E f : optional) {
            if (index_of(f) != -1) set(index_of(f));
        }
    }

    virtual ~VTL_ENUM_FLAG() {}

    bool is_set(E flag) const { return get(index_of(flag)); }
    void set_flag(E flag, bool value = true) { set(index_of(flag), value); }

private:
    static long long index_of(E flag) {
        if constexpr (std::is_enum<E>::value) {
            using U = typename std::underlying_type<E>::type;
            // An unsigned underlying type spells -1 as its largest value.
            if constexpr (std::is_unsigned<U>::value) {
                if (static_cast<U>(flag) == static_cast<U>(-1)) return -1;
            }
            return static_cast<long long>(static_cast<U>(flag));
        } else {
            return static_cast<long long>(flag);
        }
    }
};
