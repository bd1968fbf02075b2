#include "db/ruve/ruve_canonical_node_info.h"

#include <map>
#include <utility>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_net_util_4lut.h"
#include "db/ruve/ruve_net_util_6lut.h"
#include "db/ruve/ruve_net_util_ksm.h"
#include "suite/cdb/cdb.h"
#include "suite/mem/mem.h"

RUVE_CANONICAL_NODE_INFO::RUVE_CANONICAL_NODE_INFO(RUVE_API* api)
    : m_subject(nullptr),
      m_opaque(false),
      m_opaque_id(0),
      m_opaque_usage(0),
      m_partition_id(-1),
      m_register_output(false),
      m_power_up_high(false),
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
        case KEY_REGISTER_OUTPUT: return compare_ints(m_register_output, other.m_register_output);
        case KEY_POWER_UP_HIGH: return compare_ints(m_power_up_high, other.m_power_up_high);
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

// ---------------------------------------------------------------------------
// Family forms
// ---------------------------------------------------------------------------

namespace {

enum FORM_FAMILY { FORM_4LUT, FORM_BLV, FORM_KSM };

// Register next state over [data, synchronous data, synchronous load,
// synchronous clear]: x3 ? 0 : (x2 ? x1 : x0).
const unsigned long long REGISTER_MODEL = 0x00CA;

// Outputs whose function the family's form cannot describe.
bool is_opaque(const RUVE_NET_UTIL* util, const CDB_ATOM_NODE* node, FORM_FAMILY family) {
    if (family == FORM_KSM ? !node->is_lcell() : !util->is_lcell(node)) return true;
    if (util->is_lcell_part_of_a_chain(node)) return true;
    if (family == FORM_KSM) return util->is_in_arithmetic_mode(node);
    if (!node->is_lcell_comb()) return false;
    if (util->is_in_arithmetic_mode(node) || util->is_carryin_used(node)) return true;
    return family == FORM_BLV && util->is_in_extended_mode(node);
}

// Records the output and its node's partition; the node, or null (the
// constructor ends) when the output has none or the API is missing.
CDB_ATOM_NODE* begin_form(RUVE_CANONICAL_NODE_INFO& form, CDB_ATOM_OTERM* oterm) {
    CDB_ATOM_NODE* node = oterm ? oterm->get_my_node() : nullptr;
    form.m_subject = oterm;
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return nullptr;
    }
    if (!RUVE_CHECK(form.m_fsyn_api)) return nullptr;
    form.m_partition_id = form.m_fsyn_api->get_partition_id(node);
    return node;
}

// The opaque test of the family; an opaque form records the atom and port.
bool made_opaque(RUVE_CANONICAL_NODE_INFO& form, const RUVE_NET_UTIL* util, const CDB_ATOM_NODE* node,
                 const CDB_ATOM_OTERM* oterm, FORM_FAMILY family) {
    if (!is_opaque(util, node, family)) return false;
    form.m_opaque = true;
    form.m_opaque_id = node->get_id();
    form.m_opaque_usage = oterm->get_any_usage_as();
    return true;
}

// Entries 0 to count - 1 of the table from the low bits of mask.
void load_table(RUVE_CANONICAL_NODE_INFO& form, unsigned long long mask, int count) {
    for (int k = 0; k < count; ++k) form.m_truth_table[k] = ((mask >> k) & 1ull) != 0;
}

// A LUT input as variable `var` of an n-variable table (loaded already),
// read at the port the cell's input rule gives it
// (CDB_ATOM_NODE::get_lut_input_port: C may read the carry-in in DB_DATA_C's
// place): the term's source and invert flag; without a source the
// variable is held at the index bit its pin gives (a tie's logical value;
// an open input, absent or unconnected, reads 0 at the pin; so does a C on
// the open carry-in) and a null input with flag false stands for it.
void add_data_input(RUVE_CANONICAL_NODE_INFO& form, const CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE type, int var,
                    int n, std::vector<CDB_ATOM_OTERM*>& inputs, std::vector<bool>& inverted) {
    const CDB_ATOM_ITERM* term = type == DB_MAX_INPUT_PORT_TYPE ? nullptr : node->get_input_term_by_type(type);
    if (term && term->get_source()) {
        inputs.push_back(term->get_source());
        inverted.push_back(term->is_inverted());
        return;
    }
    form.assume(var, term && term->is_tied() ? term->is_logical_vcc() : !node->get_lut_input_polarity(type), n);
    inputs.push_back(nullptr);
    inverted.push_back(false);
}

// A register port as variable `var` of an n-variable table: the term's
// source and invert flag; without a source the variable is held at the
// term's constant (1 for a logical VCC tie, else 0) and a null input with
// flag false stands for it.  A null term is held at 0.
void add_held_input(RUVE_CANONICAL_NODE_INFO& form, const CDB_ATOM_ITERM* term, int var, int n,
                    std::vector<CDB_ATOM_OTERM*>& inputs, std::vector<bool>& inverted) {
    if (term && term->get_source()) {
        inputs.push_back(term->get_source());
        inverted.push_back(term->is_inverted());
        return;
    }
    form.assume(var, term && term->is_logical_vcc(), n);
    inputs.push_back(nullptr);
    inverted.push_back(false);
}

// The 4-LUT and 6-LUT forms: a register output by the register model, a
// combinational output by the LUT mask over A-D or A-F.
void build_lut_or_register_form(RUVE_CANONICAL_NODE_INFO& form, CDB_ATOM_OTERM* oterm, FORM_FAMILY family) {
    CDB_ATOM_NODE* node = begin_form(form, oterm);
    if (!node) return;
    const RUVE_NET_UTIL* util = form.m_fsyn_api->get_fsyn_net_util();
    if (!util || made_opaque(form, util, node, oterm, family)) return;

    std::vector<CDB_ATOM_OTERM*> inputs;
    std::vector<bool> inverted;
    const int port = oterm->get_any_usage_as();
    if (port == DB_REG_OUT) {
        form.m_register_output = true;
        form.m_power_up_high = node->get_power_up() == CDB_POWER_UP_HIGH;
        form.m_clock_iterm = node->get_input_term_by_type(DB_CLOCK);
        form.m_clear_iterm = node->get_input_term_by_type(DB_CLEAR);
        form.m_enable_iterm = node->get_input_term_by_type(DB_CLOCK_ENABLE);
        if (family == FORM_BLV) {
            form.m_asynch_data_iterm = node->get_input_term_by_type(DB_ASYNCH_DATA);
            form.m_asynch_load_iterm = node->get_input_term_by_type(DB_ASYNCH_LOAD);
        }
        load_table(form, REGISTER_MODEL, 16);
        static const DB_INPUT_PORT_TYPE ports[] = {DB_REGIN, DB_SYNCH_DATA, DB_SYNCH_LOAD, DB_SYNCH_CLEAR};
        for (int var = 0; var < 4; ++var)
            add_held_input(form, node->get_input_term_by_type(ports[var]), var, 4, inputs, inverted);
    } else if (port == DB_COMB_OUT) {
        const int count = family == FORM_4LUT ? 4 : 6;
        load_table(form, util->get_lutmask(node), 1 << count);
        for (int var = 0; var < count; ++var)
            add_data_input(form, node, node->get_lut_input_port(var), var, count, inputs, inverted);
    } else {
        RUVE_INTERNAL_ERROR("Neither reg-out nor comb-out!");
        return;
    }
    form.canonicalize_inputs(inputs, inverted);
}

}  // namespace

RUVE_CANONICAL_NODE_INFO_4LUT::RUVE_CANONICAL_NODE_INFO_4LUT(RUVE_API* api, CDB_ATOM_OTERM* oterm)
    : RUVE_CANONICAL_NODE_INFO(api) {
    build_lut_or_register_form(*this, oterm, FORM_4LUT);
}

RUVE_CANONICAL_NODE_INFO_4LUT::~RUVE_CANONICAL_NODE_INFO_4LUT() {}

bool RUVE_CANONICAL_NODE_INFO_4LUT::compare_lessthan(const RUVE_CANONICAL_NODE_INFO& other) const {
    static const KEY keys[] = {KEY_OPAQUE_ID,    KEY_PARTITION_ID, KEY_OPAQUE_USAGE, KEY_REGISTER_OUTPUT,
                               KEY_POWER_UP_HIGH, KEY_CLOCK_ITERM, KEY_CLEAR_ITERM,  KEY_ENABLE_ITERM, KEY_INPUTS,
                               KEY_INPUT_INVERTED, KEY_TRUTH_TABLE};
    return compare_keys_lessthan(keys, sizeof keys / sizeof keys[0], other);
}

RUVE_CANONICAL_NODE_INFO_BLV::RUVE_CANONICAL_NODE_INFO_BLV(RUVE_API* api, CDB_ATOM_OTERM* oterm)
    : RUVE_CANONICAL_NODE_INFO(api) {
    build_lut_or_register_form(*this, oterm, FORM_BLV);
}

RUVE_CANONICAL_NODE_INFO_BLV::~RUVE_CANONICAL_NODE_INFO_BLV() {}

bool RUVE_CANONICAL_NODE_INFO_BLV::compare_lessthan(const RUVE_CANONICAL_NODE_INFO& other) const {
    static const KEY keys[] = {KEY_OPAQUE_ID,         KEY_PARTITION_ID, KEY_OPAQUE_USAGE, KEY_REGISTER_OUTPUT,
                               KEY_POWER_UP_HIGH,
                               KEY_CLOCK_ITERM,       KEY_ASYNCH_DATA_ITERM, KEY_CLEAR_ITERM, KEY_ASYNCH_LOAD_ITERM,
                               KEY_ENABLE_ITERM,      KEY_INPUTS,       KEY_INPUT_INVERTED, KEY_TRUTH_TABLE};
    return compare_keys_lessthan(keys, sizeof keys / sizeof keys[0], other);
}

// The kesmin cell holds its register: both outputs are described over the
// LUT inputs and the synchronous register ports,
// x6 ? 0 : (x5 ? x4 : LUT(x0..x3)) with x4..x6 = synchronous data, load and
// clear.  The combinational output holds them at 0 (the plain LUT).
RUVE_CANONICAL_NODE_INFO_KSM::RUVE_CANONICAL_NODE_INFO_KSM(RUVE_API* api, CDB_ATOM_OTERM* oterm)
    : RUVE_CANONICAL_NODE_INFO(api) {
    CDB_ATOM_NODE* node = begin_form(*this, oterm);
    if (!node) return;
    const RUVE_NET_UTIL* util = m_fsyn_api->get_fsyn_net_util();
    if (!util || made_opaque(*this, util, node, oterm, FORM_KSM)) return;

    const bool register_output = oterm->get_any_usage_as() == DB_REG_OUT;
    const bool qfbk = util->is_in_qfbk_mode(node);
    const unsigned long long mask = util->get_lutmask(node);
    for (int j = 0; j < 16; ++j) {
        const bool bit = ((mask >> j) & 1ull) != 0;
        m_truth_table[j] = bit;
        m_truth_table[16 + j] = bit;
        m_truth_table[48 + j] = true;
        m_truth_table[32 + j] = false;
        for (int high = 64; high < TRUTH_TABLE_SIZE; high += 16) m_truth_table[high + j] = false;
    }
    std::vector<CDB_ATOM_OTERM*> inputs;
    std::vector<bool> inverted;
    for (int var = 0; var < 4; ++var) {
        const DB_INPUT_PORT_TYPE port = node->get_lut_input_port(var);
        if (var == 2 && qfbk && port == DB_MAX_INPUT_PORT_TYPE) {  // the register output feeds the LUT's C input
            inputs.push_back(node->get_output_term_by_type(DB_REG_OUT));
            inverted.push_back(false);
        } else {
            add_data_input(*this, node, port, var, 7, inputs, inverted);
        }
    }
    static const DB_INPUT_PORT_TYPE ports[] = {DB_SYNCH_DATA, DB_SYNCH_LOAD, DB_SYNCH_CLEAR};
    for (int k = 0; k < 3; ++k) {
        const CDB_ATOM_ITERM* term = register_output ? node->get_input_term_by_type(ports[k]) : nullptr;
        add_held_input(*this, term, 4 + k, 7, inputs, inverted);
    }
    canonicalize_inputs(inputs, inverted);
    if (register_output) {
        m_register_output = true;
        m_power_up_high = node->get_power_up() == CDB_POWER_UP_HIGH;
        m_clock_iterm = node->get_input_term_by_type(DB_CLOCK);
        m_asynch_data_iterm = node->get_input_term_by_type(DB_ASYNCH_DATA);
        m_clear_iterm = node->get_input_term_by_type(DB_CLEAR);
        m_asynch_load_iterm = node->get_input_term_by_type(DB_ASYNCH_LOAD);
        m_enable_iterm = node->get_input_term_by_type(DB_CLOCK_ENABLE);
    }
}

RUVE_CANONICAL_NODE_INFO_KSM::~RUVE_CANONICAL_NODE_INFO_KSM() {}

bool RUVE_CANONICAL_NODE_INFO_KSM::compare_lessthan(const RUVE_CANONICAL_NODE_INFO& other) const {
    static const KEY keys[] = {KEY_OPAQUE_ID,     KEY_PARTITION_ID,      KEY_OPAQUE_USAGE, KEY_REGISTER_OUTPUT,
                               KEY_TRUTH_TABLE,   KEY_POWER_UP_HIGH,     KEY_CLOCK_ITERM,       KEY_ASYNCH_DATA_ITERM,
                               KEY_CLEAR_ITERM,   KEY_ASYNCH_LOAD_ITERM, KEY_ENABLE_ITERM, KEY_INPUT_INVERTED,
                               KEY_INPUTS};
    return compare_keys_lessthan(keys, sizeof keys / sizeof keys[0], other);
}

// ---------------------------------------------------------------------------
// The net utilities' forms and the duplicate outputs
// ---------------------------------------------------------------------------

RUVE_CANONICAL_NODE_INFO* RUVE_NET_UTIL_4LUT::get_canonical_info(CDB_ATOM_OTERM* oterm) {
    return mem_new_wrapper<RUVE_CANONICAL_NODE_INFO_4LUT>(__FILE__, m_fsyn_api, oterm);
}

RUVE_CANONICAL_NODE_INFO* RUVE_NET_UTIL_6LUT::get_canonical_info(CDB_ATOM_OTERM* oterm) {
    return mem_new_wrapper<RUVE_CANONICAL_NODE_INFO_BLV>(__FILE__, m_fsyn_api, oterm);
}

RUVE_CANONICAL_NODE_INFO* RUVE_NET_UTIL_KSM::get_canonical_info(CDB_ATOM_OTERM* oterm) {
    return mem_new_wrapper<RUVE_CANONICAL_NODE_INFO_KSM>(__FILE__, m_fsyn_api, oterm);
}

RUVE_OTERM_SET_SET RUVE_NET_UTIL::get_duplicate_oterm_sets(bool) {
    RUVE_OTERM_SET_SET result;
    if (!RUVE_CHECK(m_fsyn_api && m_atom_netlist)) return result;

    // Equivalent forms are one key; the first form made of a group keys it.
    typedef std::map<const RUVE_CANONICAL_NODE_INFO*, RUVE_OTERM_SET,
                     DETERMINISTIC_LESS<const RUVE_CANONICAL_NODE_INFO*> >
        FORM_MAP;
    FORM_MAP groups;
    std::vector<RUVE_CANONICAL_NODE_INFO*> forms;
    const auto add = [&](CDB_ATOM_OTERM* oterm) {
        RUVE_CANONICAL_NODE_INFO* form = get_canonical_info(oterm);
        if (!form) return;
        forms.push_back(form);
        // A combinational output that reads no input once its open, tied
        // and carry-in inputs are held is a constant, as a mask of 0 is: in
        // no group, since two constants are equal whatever they read, and a
        // reader moved from one to the other could close a loop through it.
        if (!form->is_constant()) groups[form].insert(oterm);
    };

    for (auto it = m_atom_netlist->begin_node_list(); it != m_atom_netlist->end_node_list(); ++it) {
        CDB_ATOM_NODE* node = *it;
        if (!node) {
            RUVE_INTERNAL_ERROR("node");
            continue;
        }
        if (!is_lcell(node)) continue;
        bool on_boundary = false;
        for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
            if (iterm && m_fsyn_api->get_boundary_port_id(iterm) != -1) on_boundary = true;
        if (on_boundary) continue;
        if (is_lut(node)) {
            CDB_ATOM_OTERM* combout = node->get_output_term_by_type(DB_COMB_OUT);
            if (combout && !m_fsyn_api->is_oterm_dont_touch(combout, 7) && get_lutmask(node) != 0) add(combout);
        }
        if (is_register_present(node)) {
            CDB_ATOM_OTERM* regout = node->get_output_term_by_type(DB_REG_OUT);
            if (regout && !m_fsyn_api->is_oterm_dont_touch(regout, 7)) add(regout);
        }
    }

    // The outer set runs in descending order of each group's first (largest)
    // output: handing it the groups in that order makes every insert constant
    // time at the end.
    std::vector<RUVE_OTERM_SET*> ordered;
    ordered.reserve(groups.size());
    for (auto& entry : groups) ordered.push_back(&entry.second);
    std::sort(ordered.begin(), ordered.end(), [](const RUVE_OTERM_SET* a, const RUVE_OTERM_SET* b) {
        return deterministic_less(*b->begin(), *a->begin());
    });
    for (RUVE_OTERM_SET* group : ordered) result.insert(result.end(), std::move(*group));

    groups.clear();
    for (RUVE_CANONICAL_NODE_INFO* form : forms) mem_delete_wrapper(form);
    return result;
}
