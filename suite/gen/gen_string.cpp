/*
 * Hashes string keys and finds prime bucket counts by trial division.
 */
#include "suite/gen/gen_string.h"

unsigned int gen_string_hash(const char* key) {
    unsigned int h = 0;
    if (!key) return h;
    for (const char* p = key; *p; ++p) {
        // The cast gives bytes from 0x80 up the same hash whether plain char is signed or not.
        const signed char c = static_cast<signed char>(*p);
        h ^= (h << 5) + (h >> 2) + static_cast<unsigned int>(static_cast<int>(c));
    }
    return h;
}

int gen_hash_next_size(int size) {
    if (size <= 2) return 2;
    // The largest prime below 2^31.
    if (size >= 2147483647) return 2147483647;
    // Only odd candidates are tried: 8 starts at 9, fails on 3, and yields 11.
    long long n = size % 2 == 0 ? size + 1LL : size;
    for (;; n += 2) {
        bool prime = true;
        for (long long d = 3; d * d <= n; d += 2) {
            if (n % d == 0) {
                prime = false;
                break;
            }
        }
        if (prime) return static_cast<int>(n);
    }
}
