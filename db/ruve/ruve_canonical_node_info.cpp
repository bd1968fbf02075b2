#include "db/ruve/ruve_canonical_node_info.h"

#include <utility>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_net_util.h"
#include "suite/cdb/cdb.h"

RUVE_CANONICAL_NODE_INFO::RUVE_CANONICAL_NODE_INFO(RUVE_API* api)
    : m_subject(nullptr),
      m_opaque_id(0),
      m_opaque_usage(0),
      m_partition_id(-1),
      m_clock_iterm(nullptr),
      m_asynch_data_iterm(nullptr),
      m_clear_iterm(nullptr),
      m_asynch_load_iterm(nullptr),
      m_enable_iterm(nullptr),
      m_truth_table(TRUTH_TABLE_SIZE, false),
      m_fsyn_api(api) {}

RUVE_CANONICAL_NODE_INFO::~RUVE_CANONICAL_NODE_INFO() {}

void RUVE_CANONICAL_NODE_INFO::assume(int input, bool value, int number_of_inputs) {
    if (!RUVE_CHECK(number_of_inputs >= 0 && number_of_inputs <= 7 && input >= 0 && input < number_of_inputs))
        return;
    const int size = 1 << number_of_inputs;
    const int bit = 1 << input;
    for (int k = 0; k < size; ++k)
        if (((k & bit) != 0) != value) m_truth_table[k] = m_truth_table[k ^ bit];
}

void RUVE_CANONICAL_NODE_INFO::canonicalize_inputs(std::vector<CDB_ATOM_OTERM*>& inputs, std::vector<bool>& inverted) {
    const int n = static_cast<int>(inputs.size());
    if (!RUVE_CHECK(n <= 7 && inverted.size() == inputs.size())) return;
    const int size = 1 << n;

    // Inputs the table ignores carry nothing.
    for (int j = 0; j < n; ++j) {
        const int bit = 1 << j;
        bool depends = false;
        for (int k = 0; k < size && !depends; ++k)
            if (!(k & bit) && m_truth_table[k] != m_truth_table[k + bit]) depends = true;
        if (!depends && inputs[j]) {
            inputs[j] = nullptr;
            inverted[j] = false;
        }
    }

    // Selection sort into descending deterministic order, nulls last; each
    // swap exchanges the two variables of the table.
    for (int i = 0; i + 1 < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            if (!inputs[j]) continue;
            if (inputs[i] && !deterministic_less(inputs[i], inputs[j])) continue;
            std::swap(inputs[i], inputs[j]);
            const bool flag = inverted[i];
            inverted[i] = inverted[j];
            inverted[j] = flag;
            const int bit_i = 1 << i;
            const int bit_j = 1 << j;
            for (int k = 0; k < size; ++k) {
                if ((k & bit_i) || !(k & bit_j)) continue;
                const int partner = k - bit_j + bit_i;
                const bool entry = m_truth_table[k];
                m_truth_table[k] = m_truth_table[partner];
                m_truth_table[partner] = entry;
            }
        }
    }

    for (int i = 0; i < n; ++i) {
        if (!inputs[i]) continue;
        m_inputs.push_back(inputs[i]);
        m_input_inverted.push_back(inverted[i]);
    }
}

static int compare_ints(int a, int b) { return a < b ? -1 : (b < a ? 1 : 0); }

static int compare_bits(const std::vector<bool>& a, const std::vector<bool>& b) {
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < common; ++i)
        if (a[i] != b[i]) return a[i] ? 1 : -1;
    return compare_ints(static_cast<int>(a.size()), static_cast<int>(b.size()));
}

// Terminal objects in deterministic order (never by address).
static int compare_inputs(const std::vector<CDB_ATOM_OTERM*>& a, const std::vector<CDB_ATOM_OTERM*>& b) {
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < common; ++i) {
        if (a[i] == b[i]) continue;
        if (!a[i] || !b[i]) return a[i] ? 1 : -1;
        if (deterministic_less(a[i], b[i])) return -1;
        if (deterministic_less(b[i], a[i])) return 1;
    }
    return compare_ints(static_cast<int>(a.size()), static_cast<int>(b.size()));
}

int RUVE_CANONICAL_NODE_INFO::compare_key(KEY key, const RUVE_CANONICAL_NODE_INFO& other) const {
    const CDB_ATOM_ITERM* mine = nullptr;
    const CDB_ATOM_ITERM* theirs = nullptr;
    switch (key) {
        case KEY_OPAQUE_ID: return compare_ints(m_opaque_id, other.m_opaque_id);
        case KEY_PARTITION_ID: return compare_ints(m_partition_id, other.m_partition_id);
        case KEY_OPAQUE_USAGE: return compare_ints(m_opaque_usage, other.m_opaque_usage);
        case KEY_INPUTS: return compare_inputs(m_inputs, other.m_inputs);
        case KEY_INPUT_INVERTED: return compare_bits(m_input_inverted, other.m_input_inverted);
        case KEY_TRUTH_TABLE: return compare_bits(m_truth_table, other.m_truth_table);
        case KEY_CLOCK_ITERM: mine = m_clock_iterm, theirs = other.m_clock_iterm; break;
        case KEY_ASYNCH_DATA_ITERM: mine = m_asynch_data_iterm, theirs = other.m_asynch_data_iterm; break;
        case KEY_CLEAR_ITERM: mine = m_clear_iterm, theirs = other.m_clear_iterm; break;
        case KEY_ASYNCH_LOAD_ITERM: mine = m_asynch_load_iterm, theirs = other.m_asynch_load_iterm; break;
        case KEY_ENABLE_ITERM: mine = m_enable_iterm, theirs = other.m_enable_iterm; break;
    }
    if (mine == theirs) return 0;
    if (!RUVE_CHECK(m_fsyn_api)) return 0;
    const RUVE_NET_UTIL* net_util = m_fsyn_api->get_fsyn_net_util();
    if (!net_util) return 0;
    if (net_util->iterm_functional_lt(mine, theirs)) return -1;
    if (net_util->iterm_functional_lt(theirs, mine)) return 1;
    return 0;
}

bool RUVE_CANONICAL_NODE_INFO::compare_keys_lessthan(const KEY* keys, int count,
                                                     const RUVE_CANONICAL_NODE_INFO& other) const {
    for (int i = 0; i < count; ++i) {
        const int result = compare_key(keys[i], other);
        if (result != 0) return result < 0;
    }
    return false;
}

bool deterministic_less(const RUVE_CANONICAL_NODE_INFO* a, const RUVE_CANONICAL_NODE_INFO* b) {
    if (!RUVE_CHECK(a && b)) return false;
    return a->compare_lessthan(*b);
}
