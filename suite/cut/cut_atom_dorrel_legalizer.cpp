// The dorrel atom legalizer: Moldex cell ids stored on atoms and derived from
// their properties.
#include <algorithm>
#include <unordered_map>

#include "suite/cut/cut.h"
#include "suite/msg/msg.h"

namespace {

// Moldex ids stored on atoms, by atom id.  Atom ids are never reused, so an
// id stays with its atom; lookups only, never iterated.
std::unordered_map<int, int>& stored_mx_ids() {
    static std::unordered_map<int, int> store;
    return store;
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
    if (mx_id == MX_ID_NONE)
        stored_mx_ids().erase(node->get_id());
    else
        stored_mx_ids()[node->get_id()] = mx_id;
}

int CUT_ATOM_DORREL_LEGALIZER::get_stored_mx_id(const CDB_ATOM_NODE* node) const {
    if (!node) return MX_ID_NONE;
    const auto& store = stored_mx_ids();
    auto it = store.find(node->get_id());
    return it == store.end() ? MX_ID_NONE : it->second;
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

    if (kind_of_mx_id(stored) == KIND_LUT_FIXED) return stored;
    const int k = std::max(used_inputs, 1);
    return MX_LUT_FIRST + (MAX_DRIVE_STRENGTH + 1) * (k - 1) + kept_drive_strength(stored, KIND_LUT);
}

bool CUT_ATOM_DORREL_LEGALIZER::is_node_legal(const CDB_ATOM_NODE* node) const {
    const int id = get_mx_id_from_atom_properties(node);
    return id != MX_ID_NONE && id == get_stored_mx_id(node);
}

size_t CUT_ATOM_DORREL_LEGALIZER::get_number_of_stored_mx_ids() { return stored_mx_ids().size(); }
