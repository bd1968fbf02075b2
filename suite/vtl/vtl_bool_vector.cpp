/*
 * Grows, shrinks and counts bits packed 32 to a word, keeping unused bits of the last word zero,
 * which push_back and count rely on.
 */
#include "suite/vtl/vtl_bool_vector.h"

#include "suite/msg/msg.h"
#include "suite/vtl/vtl_support.h"

VTL_BOOL_VECTOR::~VTL_BOOL_VECTOR() {}

void VTL_BOOL_VECTOR::report_bad_index() {
    MSG_INTERNAL_ERROR::report("index >= 0 && (VTL_BOOL_VECTOR::size_type)index < this->m_size", VTL_COMPONENT,
                               __FILE__, __LINE__);
}

void VTL_BOOL_VECTOR::push_back(bool value) {
    // At size 32 the last word is full, so the next entry opens word 1 and takes its bit 0.
    if ((m_size & 31u) == 0) m_words.push_back(0u);
    ++m_size;
    if (value) m_words[(m_size - 1) >> 5] |= 1u << ((m_size - 1) & 31u);
}

void VTL_BOOL_VECTOR::resize(size_type n, bool value) {
    const size_type old_size = m_size;
    // The sum is 64 bits wide because n + 31 could wrap in 32 bits.
    m_words.resize((static_cast<unsigned long long>(n) + 31u) / 32u, 0u);
    m_size = n;
    if (n > old_size && value) {
        for (size_type i = old_size; i < n; ++i) m_words[i >> 5] |= 1u << (i & 31u);
    }
    // Keep the bits past the end clear so that equality compares words.
    if (n < old_size && (n & 31u) != 0) m_words[n >> 5] &= (1u << (n & 31u)) - 1u;
}

void VTL_BOOL_VECTOR::clear() {
    m_words.clear();
    m_size = 0;
}

VTL_BOOL_VECTOR::size_type VTL_BOOL_VECTOR::count() const {
    size_type total = 0;
    for (unsigned int w : m_words) total += static_cast<size_type>(__builtin_popcount(w));
    return total;
}
