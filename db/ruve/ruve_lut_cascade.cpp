// The decomposition chart of two cascaded LUTs (LUT_CASCADE, ruve_rwr.h).
#include <cstring>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_rwr.h"
#include "suite/cdb/cdb_atoms.h"

// Builds a chart whose rows are input patterns of LUT A and whose columns are input patterns of
// LUT B, with A's output driving B's input m_port_ab. An entry is a set of allowed outputs: 1
// means 0, 2 means 1, and 3 means either, so ANDing two entries gives 0 exactly when they
// conflict. swap() then exchanges an A input with a B input inside the chart, and decompose()
// turns the current chart back into two masks.
LUT_CASCADE::LUT_CASCADE(uint64_t mask_a, uint64_t mask_b, int port_ab, int common_a, int common_b, int num_inputs,
                         int size, RUVE_API* api)
    : m_mask_a(mask_a),
      m_mask_b(mask_b),
      m_port_ab(port_ab),
      m_common_a(common_a),
      m_common_b(common_b),
      m_num_inputs(num_inputs),
      m_size(size),
      m_api(api),
      m_mirrored(api && cdb_family_lutmask_mirrored(api->get_base_family_code())) {
    if (size > 64) {
        // A chart holds at most 64 x 64 entries.
        RUVE_INTERNAL_ERROR("size <= 64");
        // With a zero size, num_entries() returns 0 and the loops over the chart do nothing.
        m_size = 0;
        return;
    }
    // The same values as function_ab(i, j), row by row: a row is B's column
    // values for A's output on that row, with the excluded entries set to 3.
    int column[2][64];
    for (int out_a = 0; out_a < 2; ++out_a)
        for (int j = 0; j < m_size; ++j) {
            // A's output replaces bit m_port_ab of j, so columns differing only in that bit get
            // equal values. With m_port_ab 2 and out_a 1, columns 1 and 5 both read B at 5.
            const int j_prime = (j & ~(1 << m_port_ab)) | (out_a << m_port_ab);
            column[out_a][j] = ((m_mask_b >> phys(j_prime)) & 1u) ? 2 : 1;
        }
    for (int i = 0; i < m_size; ++i) {
        const int* values = column[(m_mask_a >> phys(i)) & 1u];
        const int common = (i >> m_common_a) & 1;
        int* row = &m_chart[i * m_size];
        for (int j = 0; j < m_size; ++j) row[j] = ((j >> m_common_b) & 1) != common ? 3 : values[j];
    }
}

int LUT_CASCADE::num_entries() const { return m_size > 0 && m_size <= 64 ? m_size * m_size : 0; }

int LUT_CASCADE::function_ab(int i, int j) {
    // Both inputs carry one shared signal, so patterns that disagree on it cannot occur and leave
    // the output free.
    if (((i >> m_common_a) & 1) != ((j >> m_common_b) & 1)) return 3;
    const int out_a = int((m_mask_a >> phys(i)) & 1u);
    const int j_prime = (j & ~(1 << m_port_ab)) | (out_a << m_port_ab);
    return ((m_mask_b >> phys(j_prime)) & 1u) ? 2 : 1;
}

void LUT_CASCADE::swap(int port_a, int port_b) {
    bool valid = true;
    if (port_a < 0 || port_a > 5) {
        RUVE_INTERNAL_ERROR("port_a >= 0 && port_a <= 5");
        valid = false;
    }
    if (port_b < 0 || port_b > 5 || port_b == m_port_ab) {
        RUVE_INTERNAL_ERROR("port_b >= 0 && port_b <= 5 && port_b != m_port_ab");
        // Exchanging with input m_port_ab stays inside the chart; only an
        // index outside 0-5 is refused.
        if (port_b < 0 || port_b > 5) valid = false;
    }
    // An input the family's LUTs do not have would move entries past the
    // chart's 2^(2K) positions.
    if (valid && (port_a >= m_num_inputs || port_b >= m_num_inputs)) {
        RUVE_INTERNAL_ERROR("port_a < m_num_inputs && port_b < m_num_inputs");
        valid = false;
    }
    if (!valid) return;

    const int entries = num_entries();
    // In the flat index i * m_size + j, the row bits start at m_num_inputs, which relies on m_size
    // being 1 << m_num_inputs.
    const int bit_a = m_num_inputs + port_a;
    const int bit_b = port_b;
    int scratch[MAX_CHART_ENTRIES];
    for (int k = 0; k < entries; ++k) {
        const int va = (k >> bit_a) & 1;
        const int vb = (k >> bit_b) & 1;
        int moved = k;
        // Exchanging two unequal bits means flipping both. With 4 inputs, port_a 1 and port_b 2,
        // entry 4 (row 0, column 4) moves to 32 (row 2, column 0).
        if (va != vb) moved ^= (1 << bit_a) | (1 << bit_b);
        scratch[moved] = m_chart[k];
    }
    std::memcpy(m_chart, scratch, sizeof(int) * size_t(entries));
}

// Groups the rows greedily into at most two classes, one per value of A's output. On a false
// return *mask_a may be partly filled and *mask_b is untouched.
bool LUT_CASCADE::decompose(uint64_t* mask_a, uint64_t* mask_b) {
    if (!mask_a || !mask_b) {
        RUVE_INTERNAL_ERROR("mask_a && mask_b");
        return false;
    }
    *mask_a = 0;
    int classes[2][64];
    int num_classes = 0;
    for (int i = 0; i < m_size; ++i) {
        const int* row = &m_chart[i * m_size];
        int joined = -1;
        for (int c = 0; c < num_classes && joined < 0; ++c) {
            int j = 0;
            while (j < m_size && (row[j] & classes[c][j]) != 0) ++j;
            if (j == m_size) joined = c;
        }
        if (joined >= 0) {
            // Narrowing the class to what all its rows accept, such as 3 & 2 = 2, makes later rows
            // agree with every earlier member.
            for (int j = 0; j < m_size; ++j) classes[joined][j] &= row[j];
        } else {
            if (num_classes == 2) return false;
            joined = num_classes++;
            for (int j = 0; j < m_size; ++j) classes[joined][j] = row[j];
        }
        if (joined == 1) *mask_a |= uint64_t(1) << phys(i);
    }
    if (num_classes == 2) {
        *mask_b = generate_mask_b(classes[0], classes[1]);
    } else {
        *mask_b = 0;
        // With a single class A's output stays constant 0, and B alone produces the function.
        for (int j = 0; j < m_size && num_classes == 1; ++j)
            if (classes[0][j] == 2) *mask_b |= uint64_t(1) << phys(j);
    }
    return true;
}

uint64_t LUT_CASCADE::generate_mask_b(int* mask_b0, int* mask_b1) {
    uint64_t mask_b = 0;
    if (!mask_b0 || !mask_b1) {
        RUVE_INTERNAL_ERROR("mask_b0 && mask_b1");
        return mask_b;
    }
    for (int j = 0; j < m_size; ++j) {
        // B sees A's output on this bit, so it selects which class's row supplies the value.
        const bool use_b1 = (j >> m_port_ab) & 1;
        const int value = use_b1 ? mask_b1[j] : mask_b0[j];
        if (value < 1 || value > 3)
            RUVE_INTERNAL_ERROR(use_b1 ? "mask_b1[mod_i] >= 1 && mask_b1[mod_i] <= 3"
                                       : "mask_b0[mod_i] >= 1 && mask_b0[mod_i] <= 3");
        // A free entry (3) becomes 0 in the mask.
        if (value == 2) mask_b |= uint64_t(1) << phys(j);
    }
    return mask_b;
}
