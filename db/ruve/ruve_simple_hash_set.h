// Open-addressing hash set of the incremental timing estimator: the layout,
// probing, growth and iteration of RUVE_SIMPLE_HASH, with keys only.
#pragma once

#include "db/ruve/ruve_simple_hash.h"

template <class K, class F>
class RUVE_SIMPLE_HASH_SET : public RUVE_SIMPLE_HASH_CORE<K, RUVE_SIMPLE_HASH_NO_VALUE, F> {
public:
    // True when the key was added, false when it was there already.
    bool insert(const K& key) {
        const unsigned before = this->size();
        this->find_or_insert(key);
        return this->size() != before;
    }
};
