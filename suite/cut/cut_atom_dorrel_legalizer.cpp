// The dorrel atom legalizer: Moldex cell ids stored on atoms and derived from
// their properties, and the change records that make an atom legal.
#include <algorithm>
#include <unordered_map>

#include "suite/cut/cut.h"
#include "suite/msg/msg.h"

namespace {

// Moldex ids stored on atoms, by atom netlist and atom id.  An atom keeps its
// id for its life, and an atom restored from a saved state comes back with
// its id into the same netlist, so it finds the id stored on it before.
// Netlists loaded from one file hold the same atom ids: each netlist has its
// own table, dropped with the netlist, so that a later netlist never sees
// ids stored on another's atoms.  Atoms outside any netlist share one table.
// Lookups only, never iterated (the count sums the tables).
using MX_ID_TABLE = std::unordered_map<int, int>;
using MX_ID_TABLES = std::unordered_map<const CDB_ATOM_NETLIST*, MX_ID_TABLE>;

void drop_netlist_mx_ids(const CDB_ATOM_NETLIST* netlist);

MX_ID_TABLES& stored_mx_id_tables() {
    // Never destroyed: netlists may be destroyed during static destruction.
    static MX_ID_TABLES* tables = [] {
        cdb_add_netlist_release_hook(&drop_netlist_mx_ids);
        return new MX_ID_TABLES();
    }();
    return *tables;
}

void drop_netlist_mx_ids(const CDB_ATOM_NETLIST* netlist) { stored_mx_id_tables().erase(netlist); }

// The table of the atom's netlist; null when `create` is false and it has none.
MX_ID_TABLE* stored_mx_ids(const CDB_ATOM_NODE* node, bool create) {
    MX_ID_TABLES& tables = stored_mx_id_tables();
    const CDB_ATOM_NETLIST* netlist = node->get_netlist();
    if (create) return &tables[netlist];
    auto it = tables.find(netlist);
    return it == tables.end() ? nullptr : &it->second;
}

enum CELL_KIND { KIND_NONE, KIND_LUT, KIND_LUT_FIXED, KIND_FF, KIND_LATCH, KIND_HSADDER };

CELL_KIND kind_of_mx_id(int id) {
    using L = CUT_ATOM_DORREL_LEGALIZER;
    if (id >= L::MX_LUT_FIRST && id < L::MX_LUT_FIXED_FIRST) return KIND_LUT;
    if (id >= L::MX_LUT_FIXED_FIRST && id < L::MX_FF_FIRST) return KIND_LUT_FIXED;
    if (id >= L::MX_FF_FIRST && id < L::MX_LATCH_FIRST) return KIND_FF;
    if (id >= L::MX_LATCH_FIRST && id < L::MX_HSADDER) return KIND_LATCH;
    if (id == L::MX_HSADDER) return KIND_HSADDER;
    return KIND_NONE;
}

// Drive strength of a stored id when it is a cell of `kind`, else 0.
int kept_drive_strength(int stored, CELL_KIND kind) {
    using L = CUT_ATOM_DORREL_LEGALIZER;
    if (kind_of_mx_id(stored) != kind) return 0;
    switch (kind) {
    case KIND_LUT: return (stored - L::MX_LUT_FIRST) % (L::MAX_DRIVE_STRENGTH + 1);
    case KIND_LUT_FIXED: return stored - L::MX_LUT_FIXED_FIRST;
    case KIND_FF: return stored - L::MX_FF_FIRST;
    case KIND_LATCH: return stored - L::MX_LATCH_FIRST;
    default: return 0;
    }
}

bool is_data_input(int port) { return port >= DB_DATA_A && port <= DB_DATA_F; }

// Inputs and outputs that only an arithmetic cell (or a 7-input LUT) has.
bool is_arithmetic_input(int port) {
    return port == DB_DATA_G || port == DB_CARRY_IN || port == DB_SHARE_IN || port == DB_CIN0 || port == DB_CIN1;
}
bool is_arithmetic_output(int port) {
    return port == DB_SUM_OUT || port == DB_CARRY_OUT || port == DB_SHARE_OUT || port == DB_COUT0 ||
           port == DB_COUT1;
}

}  // namespace

CUT_ATOM_DORREL_LEGALIZER::CUT_ATOM_DORREL_LEGALIZER(int family, bool flag) : m_family(family), m_flag(flag) {}

CUT_ATOM_DORREL_LEGALIZER::~CUT_ATOM_DORREL_LEGALIZER() = default;

void CUT_ATOM_DORREL_LEGALIZER::set_mx_id(const CDB_ATOM_NODE* node, int mx_id) {
    if (!node) {
        MSG_INTERNAL_ERROR::report("node", "CUT", __FILE__, __LINE__);
        return;
    }
    if (mx_id == MX_ID_NONE) {
        if (MX_ID_TABLE* store = stored_mx_ids(node, false)) store->erase(node->get_id());
    } else {
        (*stored_mx_ids(node, true))[node->get_id()] = mx_id;
    }
}

int CUT_ATOM_DORREL_LEGALIZER::get_stored_mx_id(const CDB_ATOM_NODE* node) const {
    if (!node) return MX_ID_NONE;
    const MX_ID_TABLE* store = stored_mx_ids(node, false);
    if (!store) return MX_ID_NONE;
    auto it = store->find(node->get_id());
    return it == store->end() ? MX_ID_NONE : it->second;
}

int CUT_ATOM_DORREL_LEGALIZER::get_mx_id_from_atom_properties(const CDB_ATOM_NODE* node) const {
    if (!node) return MX_ID_NONE;
    const int stored = get_stored_mx_id(node);
    if (node->is_lcell_hsadder()) return MX_HSADDER;
    if (node->is_latch())
        return MX_LATCH_FIRST + std::min(kept_drive_strength(stored, KIND_LATCH), MAX_LATCH_DRIVE_STRENGTH);
    if (node->is_lcell_ff() || node->is_ff()) return MX_FF_FIRST + kept_drive_strength(stored, KIND_FF);
    if (!node->is_lcell_comb()) return MX_ID_NONE;

    int used_inputs = 0;
    for (const CDB_ATOM_ITERM* t : node->get_input_terms()) {
        if (!t || !t->has_driver()) continue;
        if (is_arithmetic_input(t->get_port_type())) return MX_ID_NONE;
        if (is_data_input(t->get_port_type())) ++used_inputs;
    }
    for (const CDB_ATOM_OTERM* o : node->get_output_terms())
        if (o && o->has_fanout() && is_arithmetic_output(o->get_port_type())) return MX_ID_NONE;

    // Wider than the Moldex LUTs, or a function no Moldex LUT implements.
    if (used_inputs > m_lut_width || is_lutmask_rejected(node->get_lutmask_value())) return MX_ID_NONE;

    if (kind_of_mx_id(stored) == KIND_LUT_FIXED) return stored;
    const int k = std::max(used_inputs, 1);
    return MX_LUT_FIRST + (MAX_DRIVE_STRENGTH + 1) * (k - 1) + kept_drive_strength(stored, KIND_LUT);
}

bool CUT_ATOM_DORREL_LEGALIZER::is_node_legal(const CDB_ATOM_NODE* node) const {
    const int id = get_mx_id_from_atom_properties(node);
    return id != MX_ID_NONE && id == get_stored_mx_id(node);
}

size_t CUT_ATOM_DORREL_LEGALIZER::get_number_of_stored_mx_ids() {
    size_t count = 0;
    for (const auto& table : stored_mx_id_tables()) count += table.second.size();
    return count;
}

// ---------------------------------------------------------------------------
// Change records
// ---------------------------------------------------------------------------

namespace {

constexpr int NUM_DATA = 6;  // data inputs A .. F

// Truth tables of 64 entries over six variables: entry s at bit s.
// Entries whose variable `j` is 0.
constexpr uint64_t VAR_ZERO[NUM_DATA] = {0x5555555555555555ull, 0x3333333333333333ull, 0x0F0F0F0F0F0F0F0Full,
                                         0x00FF00FF00FF00FFull, 0x0000FFFF0000FFFFull, 0x00000000FFFFFFFFull};

bool depends_on(uint64_t t, int j) { return ((t >> (1 << j)) & VAR_ZERO[j]) != (t & VAR_ZERO[j]); }

// The table with variable j fixed to b (independent of j).
uint64_t cofactor(uint64_t t, int j, bool b) {
    const uint64_t half = b ? (t >> (1 << j)) & VAR_ZERO[j] : t & VAR_ZERO[j];
    return half | (half << (1 << j));
}

// The mask of a cell whose port `port_of[v]` carries variable v of table t
// (-1: v is on no port; t must not depend on it), where port p reads its
// signal complemented when invert[p] is set.
uint64_t remap(uint64_t t, const int port_of[NUM_DATA], const bool invert[NUM_DATA]) {
    uint64_t mask = 0;
    for (int y = 0; y < 64; ++y) {
        int s = 0;
        for (int v = 0; v < NUM_DATA; ++v) {
            const int p = port_of[v];
            if (p < 0) continue;
            const int value = ((y >> p) & 1) ^ (invert[p] ? 1 : 0);
            s |= value << v;
        }
        if ((t >> s) & 1u) mask |= uint64_t(1) << y;
    }
    return mask;
}

// A 2:1 multiplexer over variables 0 (first data), 1 (second data) and 2
// (select): variable 2 ? variable 1 : variable 0.
uint64_t mux_table() {
    uint64_t t = 0;
    for (int s = 0; s < 64; ++s)
        if ((s & 4) ? (s & 2) : (s & 1)) t |= uint64_t(1) << s;
    return t;
}

DB_INPUT_PORT_TYPE data_port(int j) { return DB_INPUT_PORT_TYPE(DB_DATA_A + j); }

bool is_connected_input(const CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    const CDB_ATOM_ITERM* t = node->has_input_port(port) ? node->get_input_term_by_type(port) : nullptr;
    return t && t->is_connected();
}

bool has_fanout(const CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port) {
    const CDB_ATOM_OTERM* o = node->has_output_port(port) ? node->get_output_term_by_type(port) : nullptr;
    return o && o->has_fanout();
}

// A dorrel LUT cell in plain use: its combinational output alone, no
// arithmetic, extended or latch use.
bool is_plain_dorrel_lut(const CDB_ATOM_NODE* node) {
    if (!node || !node->is_lcell_comb() || node->get_family() != CDB_FAMILY_DORREL || node->is_lutmask_mirrored() ||
        node->is_latch())
        return false;
    for (const CDB_ATOM_ITERM* t : node->get_input_terms())
        if (t && t->is_connected() && is_arithmetic_input(t->get_port_type())) return false;
    for (const CDB_ATOM_OTERM* o : node->get_output_terms())
        if (o && o->has_fanout() && is_arithmetic_output(o->get_port_type())) return false;
    return true;
}

// The data inputs of a plain LUT cell and its function over the values of
// their drivers: variable j is the driver of input j (before the input's
// inversion); ties and open inputs are folded in as constants.
struct CELL_INPUTS {
    CDB_ATOM_ITERM* term[NUM_DATA] = {};
    bool driven[NUM_DATA] = {};
    // The input has a driver and reads it inverted: a reconnection keeps
    // that inversion, so a new mask must undo it.
    bool inverted[NUM_DATA] = {};
    int num_driven = 0;
    uint64_t function = 0;
};

CELL_INPUTS read_cell_inputs(const CDB_ATOM_NODE* node) {
    CELL_INPUTS in;
    int constant_index = 0;
    for (int j = 0; j < NUM_DATA; ++j) {
        CDB_ATOM_ITERM* t = node->get_input_term_by_type(data_port(j));
        in.term[j] = t;
        in.driven[j] = t && t->has_driver();
        in.inverted[j] = in.driven[j] && t->is_inverted();
        if (in.driven[j]) ++in.num_driven;
        // A tie reads VCC while its invert flag is clear; an open input reads 0.
        if (!in.driven[j] && t && t->is_connected() && !t->is_inverted()) constant_index |= 1 << j;
    }
    const uint64_t mask = node->get_lutmask_value();
    for (int s = 0; s < 64; ++s) {
        int index = constant_index;
        for (int j = 0; j < NUM_DATA; ++j)
            if (in.driven[j]) index |= (((s >> j) & 1) ^ (in.inverted[j] ? 1 : 0)) << j;
        if ((mask >> index) & 1u) in.function |= uint64_t(1) << s;
    }
    return in;
}

// Fills an entry that connects to the driver of `from`, with from's settings.
void copy_driver(CUT_ATOM_MODIFIED_ITERM_S* entry, const CDB_ATOM_ITERM* from) {
    entry->source_oterm = from->get_source();
    entry->connected = true;
    entry->global_type = CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM(from->get_global_type());
    entry->delay_chain_connected = from->is_connected_to_delay_chain(DB_PAD_TO_CORE);
    entry->delay_chain_use_index = from->use_delay_chain(DB_PAD_TO_CORE);
    entry->delay_chain_user = from->has_user_delay_chain(DB_PAD_TO_CORE);
    entry->delay_chain_index = from->get_delay_chain_index(DB_PAD_TO_CORE);
    entry->boundary_port_id = from->get_boundary_port_id();
}

// What an input of an arithmetic cell contributes to an adder: nothing
// (open, reads 0), a constant, or its driver read plainly.
struct ADDER_INPUT {
    enum KIND { OPEN, GND, VCC, DRIVER } kind = OPEN;
    const CDB_ATOM_ITERM* term = nullptr;
};

// False for an input that reads its driver inverted (an adder input cannot).
bool read_adder_input(const CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port, ADDER_INPUT* out) {
    const CDB_ATOM_ITERM* t = node->has_input_port(port) ? node->get_input_term_by_type(port) : nullptr;
    out->term = t;
    if (!t || !t->is_connected()) {
        out->kind = ADDER_INPUT::OPEN;
    } else if (!t->get_source()) {
        out->kind = t->is_inverted() ? ADDER_INPUT::GND : ADDER_INPUT::VCC;
    } else {
        if (t->is_inverted()) return false;
        out->kind = ADDER_INPUT::DRIVER;
    }
    return true;
}

// The two operands and the carry input of a normal-arithmetic dorrel cell
// that adds two data inputs: the first half of its mask is the identity of
// one input (A to D), the second the complement of another (A, B, C or F,
// read in D's place).
struct ADDER_CELL {
    ADDER_INPUT operand[2];
    ADDER_INPUT carry_in;
};

bool read_adder_cell(const CDB_ATOM_NODE* node, ADDER_CELL* out) {
    if (!node || !node->is_lcell_comb() || node->get_family() != CDB_FAMILY_DORREL || node->is_lutmask_mirrored() ||
        node->is_latch())
        return false;
    if (!has_fanout(node, DB_SUM_OUT) && !has_fanout(node, DB_CARRY_OUT)) return false;
    if (has_fanout(node, DB_COMB_OUT) || has_fanout(node, DB_SHARE_OUT)) return false;
    if (is_connected_input(node, DB_SHARE_IN) || is_connected_input(node, DB_DATA_G)) return false;
    const uint64_t mask = node->get_lutmask_value();
    const uint64_t first = mask & 0xFFFFu;
    const uint64_t second = (mask >> 32) & 0xFFFFu;
    static const uint64_t identity[4] = {0xAAAA, 0xCCCC, 0xF0F0, 0xFF00};
    static const DB_INPUT_PORT_TYPE identity_port[4] = {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D};
    static const DB_INPUT_PORT_TYPE complement_port[4] = {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_F};
    int a = -1, b = -1;
    for (int i = 0; i < 4; ++i) {
        if (first == identity[i]) a = i;
        if (second == (~identity[i] & 0xFFFFu)) b = i;
    }
    if (a < 0 || b < 0) return false;
    return read_adder_input(node, identity_port[a], &out->operand[0]) &&
           read_adder_input(node, complement_port[b], &out->operand[1]) &&
           read_adder_input(node, DB_CARRY_IN, &out->carry_in);
}

}  // namespace

// Builds the Shannon tree of one cell's function into the legalizer's answer.
class CUT_DORREL_SHANNON {
public:
    CUT_DORREL_SHANNON(CUT_ATOM_DORREL_LEGALIZER* legalizer, CDB_ATOM_NODE* node, const CELL_INPUTS& inputs)
        : m_legalizer(legalizer), m_node(node), m_inputs(inputs) {}

    // The variables (original inputs) the table depends on, ascending.
    static std::vector<int> support(uint64_t t) {
        std::vector<int> vars;
        for (int j = 0; j < NUM_DATA; ++j)
            if (depends_on(t, j)) vars.push_back(j);
        return vars;
    }

    // A new cell for the table: the cell itself when its support fits the
    // width, else a multiplexer on the highest variable over two pieces.
    // Returns the record id of the new cell.
    int piece(uint64_t t) {
        const std::vector<int> vars = support(t);
        if (int(vars.size()) <= m_legalizer->m_lut_width) {
            CUT_ATOM_MODIFIED_NODE_S* record = new_cell();
            int port_of[NUM_DATA] = {-1, -1, -1, -1, -1, -1};
            for (size_t k = 0; k < vars.size(); ++k) {
                port_of[vars[k]] = int(k);
                copy_driver(m_legalizer->add_iterm(record, data_port(int(k))), m_inputs.term[vars[k]]);
            }
            static const bool no_inversion[NUM_DATA] = {};
            record->lutmask = remap(t, port_of, no_inversion);
            return record->id;
        }
        const int x = vars.back();
        const int low = piece(cofactor(t, x, false));
        const int high = piece(cofactor(t, x, true));
        CUT_ATOM_MODIFIED_NODE_S* record = new_cell();
        CUT_ATOM_MODIFIED_ITERM_S* a = m_legalizer->add_iterm(record, DB_DATA_A);
        a->source_id = low;
        a->connected = true;
        CUT_ATOM_MODIFIED_ITERM_S* b = m_legalizer->add_iterm(record, DB_DATA_B);
        b->source_id = high;
        b->connected = true;
        copy_driver(m_legalizer->add_iterm(record, DB_DATA_C), m_inputs.term[x]);
        static const int mux_ports[NUM_DATA] = {0, 1, 2, -1, -1, -1};
        static const bool no_inversion[NUM_DATA] = {};
        record->lutmask = remap(mux_table(), mux_ports, no_inversion);
        return record->id;
    }

private:
    CUT_ATOM_MODIFIED_NODE_S* new_cell() {
        CUT_ATOM_MODIFIED_NODE_S* record = m_legalizer->add_record(CUT_ATOM_MOD_NEW_NODE, m_node);
        record->id = ++m_last_id;
        return record;
    }

    CUT_ATOM_DORREL_LEGALIZER* m_legalizer;
    CDB_ATOM_NODE* m_node;
    const CELL_INPUTS& m_inputs;
    int m_last_id = 0;
};

bool CUT_ATOM_DORREL_LEGALIZER::set_lut_width(int k) {
    if (k < 3 || k > NUM_DATA) return false;
    m_lut_width = k;
    return true;
}

bool CUT_ATOM_DORREL_LEGALIZER::is_lutmask_legal_by_rotation(unsigned long long mask) const {
    static const bool no_inversion[NUM_DATA] = {};
    for (int r = 0; r < NUM_DATA; ++r) {
        // Input q moves to port q - r.
        int port_of[NUM_DATA];
        for (int q = 0; q < NUM_DATA; ++q) port_of[q] = (q - r + NUM_DATA) % NUM_DATA;
        if (!is_lutmask_rejected(remap(mask, port_of, no_inversion))) return true;
    }
    return false;
}

CUT_ATOM_MODIFIED_NODE_LIST* CUT_ATOM_DORREL_LEGALIZER::start_answer() {
    m_answer.clear();
    m_records.clear();
    m_iterms.clear();
    m_oterms.clear();
    m_iterm_lists.clear();
    m_oterm_lists.clear();
    return &m_answer;
}

CUT_ATOM_MODIFIED_NODE_S* CUT_ATOM_DORREL_LEGALIZER::add_record(int type, CDB_ATOM_NODE* node) {
    m_records.emplace_back(new CUT_ATOM_MODIFIED_NODE_S());
    CUT_ATOM_MODIFIED_NODE_S* record = m_records.back().get();
    record->type = type;
    record->node = node;
    // Every record that sets inputs has a list, empty or not.
    if (type == CUT_ATOM_MOD_NEW_NODE || type == CUT_ATOM_MOD_ITERMS || type == CUT_ATOM_MOD_HSADDER ||
        type == CUT_ATOM_MOD_ALL) {
        m_iterm_lists.emplace_back(new CUT_ATOM_MODIFIED_ITERM_LIST());
        record->iterm_list = m_iterm_lists.back().get();
    }
    if (type == CUT_ATOM_MOD_HSADDER) {
        m_oterm_lists.emplace_back(new CUT_ATOM_MODIFIED_OTERM_LIST());
        record->oterm_list = m_oterm_lists.back().get();
    }
    m_answer.push_back(record);
    return record;
}

CUT_ATOM_MODIFIED_ITERM_S* CUT_ATOM_DORREL_LEGALIZER::add_iterm(CUT_ATOM_MODIFIED_NODE_S* record,
                                                                 DB_INPUT_PORT_TYPE port) {
    m_iterms.emplace_back(new CUT_ATOM_MODIFIED_ITERM_S());
    CUT_ATOM_MODIFIED_ITERM_S* entry = m_iterms.back().get();
    entry->port_type = port;
    record->iterm_list->push_back(entry);
    return entry;
}

void CUT_ATOM_DORREL_LEGALIZER::add_oterm(CUT_ATOM_MODIFIED_NODE_S* record, DB_OUTPUT_PORT_TYPE port,
                                          CDB_ATOM_OTERM* oterm) {
    m_oterms.emplace_back(new CUT_ATOM_MODIFIED_OTERM_S());
    m_oterms.back()->port_type = port;
    m_oterms.back()->oterm = oterm;
    record->oterm_list->push_back(m_oterms.back().get());
}

void CUT_ATOM_DORREL_LEGALIZER::add_refresh_if_stale(CDB_ATOM_NODE* node) {
    if (node && get_stored_mx_id(node) != get_mx_id_from_atom_properties(node))
        add_record(CUT_ATOM_MOD_DO_NOTHING, node);
}

CUT_ATOM_MODIFIED_NODE_LIST* CUT_ATOM_DORREL_LEGALIZER::legalize_node(CDB_ATOM_NODE* node) {
    start_answer();
    if (!node || is_node_legal(node)) return &m_answer;
    if (is_plain_dorrel_lut(node)) {
        const CELL_INPUTS in = read_cell_inputs(node);
        if (in.num_driven <= m_lut_width && is_lutmask_rejected(node->get_lutmask_value())) {
            for (int r = 1; r < NUM_DATA; ++r) {
                // Port j takes the input of port j + r.
                int port_of[NUM_DATA];
                for (int q = 0; q < NUM_DATA; ++q) port_of[q] = in.driven[q] ? (q - r + NUM_DATA) % NUM_DATA : -1;
                const uint64_t mask = remap(in.function, port_of, in.inverted);
                if (is_lutmask_rejected(mask)) continue;
                CUT_ATOM_MODIFIED_NODE_S* record = add_record(CUT_ATOM_MOD_ALL, node);
                record->lutmask = mask;
                for (int j = 0; j < NUM_DATA; ++j) {
                    const int q = (j + r) % NUM_DATA;
                    CUT_ATOM_MODIFIED_ITERM_S* entry = add_iterm(record, data_port(j));
                    if (in.driven[q]) copy_driver(entry, in.term[q]);
                }
                return &m_answer;
            }
        }
    }
    add_record(CUT_ATOM_MOD_DO_NOTHING, node);
    return &m_answer;
}

CUT_ATOM_MODIFIED_NODE_LIST* CUT_ATOM_DORREL_LEGALIZER::decompose_node(CDB_ATOM_NODE* node) {
    start_answer();
    if (!is_plain_dorrel_lut(node)) return &m_answer;
    const CELL_INPUTS in = read_cell_inputs(node);
    CUT_DORREL_SHANNON shannon(this, node, in);
    const std::vector<int> vars = CUT_DORREL_SHANNON::support(in.function);
    int port_of[NUM_DATA] = {-1, -1, -1, -1, -1, -1};
    int low = -1, high = -1, low_port = -1, high_port = -1;
    if (int(vars.size()) <= m_lut_width) {
        // The function fits: keep the inputs it depends on, where they are.
        for (int v : vars) port_of[v] = v;
    } else {
        const int x = vars.back();
        low = shannon.piece(cofactor(in.function, x, false));
        high = shannon.piece(cofactor(in.function, x, true));
        for (int j = 0; j < NUM_DATA; ++j) {
            if (j == x) continue;
            if (low_port < 0)
                low_port = j;
            else if (high_port < 0)
                high_port = j;
        }
        port_of[x] = x;
    }
    CUT_ATOM_MODIFIED_NODE_S* record = add_record(CUT_ATOM_MOD_ALL, node);
    for (int j = 0; j < NUM_DATA; ++j) {
        CUT_ATOM_MODIFIED_ITERM_S* entry = add_iterm(record, data_port(j));
        if (j == low_port || j == high_port) {
            entry->source_id = j == low_port ? low : high;
            entry->connected = true;
        } else if (port_of[j] == j) {
            copy_driver(entry, in.term[j]);
        }
    }
    if (low_port < 0) {
        record->lutmask = remap(in.function, port_of, in.inverted);
    } else {
        // Variables of the multiplexer: 0 the low piece, 1 the high piece, 2 the select.
        int mux_ports[NUM_DATA] = {low_port, high_port, -1, -1, -1, -1};
        for (int j = 0; j < NUM_DATA; ++j)
            if (port_of[j] == j) mux_ports[2] = j;
        record->lutmask = remap(mux_table(), mux_ports, in.inverted);
    }
    return &m_answer;
}

CUT_ATOM_MODIFIED_NODE_LIST* CUT_ATOM_DORREL_LEGALIZER::legalize_for_high_speed_adder_transformation(
    CDB_ATOM_NODE* node) {
    start_answer();
    add_refresh_if_stale(node);
    return &m_answer;
}

CUT_ATOM_MODIFIED_NODE_LIST* CUT_ATOM_DORREL_LEGALIZER::turn_into_high_speed_adder(CDB_ATOM_NODE* node) {
    start_answer();
    ADDER_CELL first, second;
    if (!read_adder_cell(node, &first)) return &m_answer;
    // The successor: the cell whose carry input the carry output drives first.
    CDB_ATOM_NODE* next = nullptr;
    CDB_ATOM_OTERM* carry_out = node->get_output_term_by_type(DB_CARRY_OUT);
    if (carry_out && carry_out->has_fanout()) {
        const CDB_ATOM_ITERM* carry_in = carry_out->get_first_fanout();
        next = carry_in->get_my_node();
        if (next == node || carry_in->get_port_type() != DB_CARRY_IN || carry_in->is_inverted() ||
            !read_adder_cell(next, &second))
            return &m_answer;
    }
    CUT_ATOM_MODIFIED_NODE_S* record = add_record(CUT_ATOM_MOD_HSADDER, node);
    auto add_input = [this, record](DB_INPUT_PORT_TYPE port, const ADDER_INPUT& in) {
        CUT_ATOM_MODIFIED_ITERM_S* entry = add_iterm(record, port);
        switch (in.kind) {
        case ADDER_INPUT::OPEN: break;
        case ADDER_INPUT::GND: entry->connected = entry->gnd = true; break;
        case ADDER_INPUT::VCC: entry->connected = entry->vcc = true; break;
        case ADDER_INPUT::DRIVER: copy_driver(entry, in.term); break;
        }
    };
    add_input(DB_DATA_A, first.operand[0]);
    add_input(DB_DATA_B, first.operand[1]);
    if (next) {
        add_input(DB_DATA_C, second.operand[0]);
        add_input(DB_DATA_D, second.operand[1]);
    }
    add_input(DB_CIN0, first.carry_in);
    add_oterm(record, DB_SUM_OUT0, node->get_output_term_by_type(DB_SUM_OUT));
    add_oterm(record, DB_COUT1, carry_out);
    if (next) {
        add_oterm(record, DB_SUM_OUT1, next->get_output_term_by_type(DB_SUM_OUT));
        add_oterm(record, DB_COUT0, next->get_output_term_by_type(DB_CARRY_OUT));
    }
    add_record(CUT_ATOM_MOD_REMOVE_NODE, node);
    if (next) add_record(CUT_ATOM_MOD_REMOVE_NODE, next);
    return &m_answer;
}
