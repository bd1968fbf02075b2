// Canonical form of a logic-cell output: a truth table over the signals the
// output depends on, in a fixed input order, with the invert flags of those
// inputs and, for a register output, the register's control inputs.  Two
// outputs whose forms are equivalent (neither less than the other) compute
// the same function of the same signals.
//
// This file holds the family-independent part of the form: its fields, the
// cofactor, the canonical input order with the matching table permutation,
// and the key comparisons the family forms list in their own order.
#pragma once

#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class RUVE_API;

class RUVE_CANONICAL_NODE_INFO {
public:
    // Entries of the truth table: functions of up to 7 variables.
    static const int TRUTH_TABLE_SIZE = 128;

    explicit RUVE_CANONICAL_NODE_INFO(RUVE_API* api);
    virtual ~RUVE_CANONICAL_NODE_INFO();
    RUVE_CANONICAL_NODE_INFO(const RUVE_CANONICAL_NODE_INFO&) = delete;
    RUVE_CANONICAL_NODE_INFO& operator=(const RUVE_CANONICAL_NODE_INFO&) = delete;

    // Strict order of forms; equivalent forms describe duplicate outputs.
    virtual bool compare_lessthan(const RUVE_CANONICAL_NODE_INFO& other) const = 0;

    // Turns raw input lists (one entry per table variable; null for a
    // constant or open input) into m_inputs and m_input_inverted: inputs the
    // table ignores become null, the rest are sorted into descending
    // deterministic order ahead of the nulls, and the table is permuted with
    // them.  Only the first 2^n entries take part (n = inputs.size() <= 7).
    void canonicalize_inputs(std::vector<CDB_ATOM_OTERM*>& inputs, std::vector<bool>& inverted);
    // Replaces the first 2^number_of_inputs entries of the table by its
    // cofactor for variable `input` held at `value`.
    void assume(int input, bool value, int number_of_inputs);

    // The keys a family form compares, in the order it lists them.
    enum KEY {
        KEY_OPAQUE_ID,
        KEY_PARTITION_ID,
        KEY_OPAQUE_USAGE,
        KEY_REGISTER_OUTPUT,
        KEY_POWER_UP_HIGH,
        KEY_CLOCK_ITERM,
        KEY_ASYNCH_DATA_ITERM,
        KEY_CLEAR_ITERM,
        KEY_ASYNCH_LOAD_ITERM,
        KEY_ENABLE_ITERM,
        KEY_INPUTS,
        KEY_INPUT_INVERTED,
        KEY_TRUTH_TABLE
    };
    // -1, 0 or 1 as this form's key is less than, equal to or greater than
    // other's.  Terminal keys use the net utility's functional order, the
    // input lists deterministic_less on their terminals, bit vectors false
    // before true; a proper prefix comes first.
    int compare_key(KEY key, const RUVE_CANONICAL_NODE_INFO& other) const;
    // The result of the first of `count` keys on which the forms differ;
    // false when none differs.
    bool compare_keys_lessthan(const KEY* keys, int count, const RUVE_CANONICAL_NODE_INFO& other) const;

    // A combinational output whose table reads no input: a constant.
    bool is_constant() const { return !m_opaque && !m_register_output && m_inputs.empty(); }

    CDB_ATOM_OTERM* m_subject;
    // The family cannot describe the output (then m_opaque_id and
    // m_opaque_usage name it).
    bool m_opaque;
    int m_opaque_id;
    int m_opaque_usage;
    int m_partition_id;
    // A register output: its value is held from a clock edge (or from power
    // up), never equal to a combinational output over the same table, even
    // when the register has no clock.
    bool m_register_output;
    // A register output whose register powers up high (don't-care and
    // unknown power-up values count as low).
    bool m_power_up_high;
    CDB_ATOM_ITERM* m_clock_iterm;
    CDB_ATOM_ITERM* m_asynch_data_iterm;
    CDB_ATOM_ITERM* m_clear_iterm;
    CDB_ATOM_ITERM* m_asynch_load_iterm;
    CDB_ATOM_ITERM* m_enable_iterm;
    std::vector<bool> m_truth_table;
    std::vector<CDB_ATOM_OTERM*> m_inputs;
    std::vector<bool> m_input_inverted;
    RUVE_API* m_fsyn_api;
};

// Order of forms for the DETERMINISTIC_LESS containers: a's compare_lessthan
// with b.
bool deterministic_less(const RUVE_CANONICAL_NODE_INFO* a, const RUVE_CANONICAL_NODE_INFO* b);

// ---------------------------------------------------------------------------
// Family forms, made by the net utility's get_canonical_info
// ---------------------------------------------------------------------------
// Each constructor first records the output and its node's partition, then
// makes the form opaque (the node's atom id and the output's port type, no
// table, no inputs: equal only to a form of the same output) when the family
// cannot describe the output: not a logic cell, part of a chain, in
// arithmetic mode and, per family, with its carry input used or in extended
// mode.  Otherwise:
// - a register output (4-LUT and 6-LUT forms) is the register's next state
//   over [register data, synchronous data, synchronous load, synchronous
//   clear], x3 ? 0 : (x2 ? x1 : x0), with every port that has no source held
//   at its constant (1 only for a logical VCC tie), plus its control inputs
//   and whether it powers up high;
// - a combinational output is the LUT mask over the data inputs A-D (4-LUT)
//   or A-F (6-LUT); an input without a source stays in the table as a null
//   input;
// - a kesmin output of either kind is x6 ? 0 : (x5 ? x4 : LUT(x0..x3)) over
//   the data inputs A-D (C: the cell's own register output in feedback mode)
//   and, for the register output, synchronous data, load and clear (held at 0
//   for the combinational output), plus the register's control inputs and
//   whether it powers up high.
// Every register output's form is marked as one (m_register_output): a
// register without a clock holds its power-up value, so its form never
// equals a buffer's over the same input.
// The inputs are then brought into canonical order (canonicalize_inputs).

// Poma and sorrin families (4-LUT net utilities).  Keys: opaque id,
// partition, opaque usage, register output, power-up high, clock, clear, enable, inputs, invert
// flags, table.
class RUVE_CANONICAL_NODE_INFO_4LUT : public RUVE_CANONICAL_NODE_INFO {
public:
    RUVE_CANONICAL_NODE_INFO_4LUT(RUVE_API* api, CDB_ATOM_OTERM* oterm);
    ~RUVE_CANONICAL_NODE_INFO_4LUT() override;
    bool compare_lessthan(const RUVE_CANONICAL_NODE_INFO& other) const override;
};

// The 6-input families (dorrel, belvick, vexan style).  Keys: opaque id,
// partition, opaque usage, register output, power-up high, clock, asynchronous data, clear,
// asynchronous load, enable, inputs, invert flags, table.
class RUVE_CANONICAL_NODE_INFO_BLV : public RUVE_CANONICAL_NODE_INFO {
public:
    RUVE_CANONICAL_NODE_INFO_BLV(RUVE_API* api, CDB_ATOM_OTERM* oterm);
    ~RUVE_CANONICAL_NODE_INFO_BLV() override;
    bool compare_lessthan(const RUVE_CANONICAL_NODE_INFO& other) const override;
};

// The kesmin family.  Keys: opaque id, partition, opaque usage, register
// output, table, power-up high, clock,
// asynchronous data, clear, asynchronous load, enable, invert flags, inputs.
class RUVE_CANONICAL_NODE_INFO_KSM : public RUVE_CANONICAL_NODE_INFO {
public:
    RUVE_CANONICAL_NODE_INFO_KSM(RUVE_API* api, CDB_ATOM_OTERM* oterm);
    ~RUVE_CANONICAL_NODE_INFO_KSM() override;
    bool compare_lessthan(const RUVE_CANONICAL_NODE_INFO& other) const override;
};
