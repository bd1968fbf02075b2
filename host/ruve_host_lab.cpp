/*
 * Describes how a LAB is divided into LUT and register slots for each family, and keeps a running
 * account of which cells occupy one LAB. A cell is first described as lists of distinct drivers
 * and data sources, then tested against a slot and the LAB's line limit, and only then taken.
 * Taking and leaving update a shared table of drivers, from which the line count is kept
 * incrementally rather than recounted. The tests change nothing, and take does not repeat them, so
 * the caller has to run them first.
 */
#include "host/ruve_host_lab.h"

#include <algorithm>

#include "suite/cdb/cdb.h"

// Where registers are embedded, a flip-flop shares its LUT's slot, so no cell counts as a register
// cell.
bool RUVE_HOST_LAB_LAYOUT::is_register_cell(const CDB_ATOM_NODE* node) const {
    return !embedded_registers && node->is_ff() && !node->is_lcell_comb() && !node->is_ksm_lcell();
}

namespace {

// Fills the slot tables from ALE geometry. LUT slots are pushed two per ALE, so slots 2k and 2k+1
// share one; ale_accepts relies on this pairing when it flips the lowest bit.
bool fill_layout(int family, RUVE_HOST_LAB_LAYOUT* l) {
    auto pairs = [l, family](int ales, int ale_size, int regs_per_lut) {
        l->le_slots = ales * ale_size;
        l->ale_size = ale_size;
        l->ale_data_sources = cdb_family_ale_data_sources(family);
        const int half = ale_size / 2;
        for (int k = 0; k < ales; ++k) {
            for (int h = 0; h < 2; ++h) {
                const int lut_slot = static_cast<int>(l->lut_sub.size());
                const int lut = k * ale_size + h * half;
                l->lut_sub.push_back(lut);
                for (int r = 1; r <= regs_per_lut; ++r) {
                    l->reg_sub.push_back(lut + r);
                    // Stores the LUT's slot index, not its sub-location. With 6 sub-locations per
                    // ALE, the second LUT sits at 3 as slot 1, and the registers at 4 and 5 both
                    // record 1.
                    l->reg_lut.push_back(lut_slot);
                }
            }
        }
    };
    switch (family) {
        case 6: case 12: case 13: case 39:
            pairs(8, 4, 1);
            return true;
        case 38: case 45: case 46:
            pairs(10, 4, 1);
            return true;
        case 43:
            pairs(10, 6, 2);
            return true;
        case 51:
            l->le_slots = 10;
            l->ale_size = 1;
            for (int i = 0; i < 10; ++i) l->lut_sub.push_back(i);
            l->embedded_registers = true;
            return true;
        case 27:
            l->le_slots = 1;
            l->ale_size = 1;
            l->lut_sub = {0};
            // LUT and register share sub-location 0 here, which is why each kind has its own
            // reverse table.
            l->reg_sub = {0};
            l->reg_lut = {0};
            return true;
        default:
            return false;
    }
}

// Sub-location -> index into `subs`, -1 for none.
std::vector<int> index_of_sub(const std::vector<int>& subs) {
    std::vector<int> table;
    for (size_t i = 0; i < subs.size(); ++i) {
        const size_t sub = static_cast<size_t>(subs[i]);
        if (table.size() <= sub) table.resize(sub + 1, -1);
        table[sub] = static_cast<int>(i);
    }
    return table;
}

}  // namespace

// Starts from a default layout, so nothing survives from an earlier call. On an unknown family it
// returns false with only the family number set.
bool ruve_host_lab_layout(int family, RUVE_HOST_LAB_LAYOUT* l) {
    *l = RUVE_HOST_LAB_LAYOUT();
    l->family = family;
    if (!fill_layout(family, l)) return false;
    l->lut_slot_of_sub = index_of_sub(l->lut_sub);
    l->reg_slot_of_sub = index_of_sub(l->reg_sub);
    return true;
}

namespace {

// The WYSIWYG types of a family's LAB cells, as the engine names them when it
// asks for the device's logic: the LUT cell and the register (one type for
// both where the register is part of the cell).  False for another family.
bool lab_cell_types(int family, int* lut_type, int* reg_type) {
    // The families here match those of fill_layout. One added to only one of the two makes the
    // capacity query return -1.
    switch (family) {
        case 6: *lut_type = 0, *reg_type = 1; return true;
        case 12: case 39: *lut_type = 2, *reg_type = 3; return true;
        case 13: *lut_type = 307, *reg_type = 308; return true;
        case 27: *lut_type = 320, *reg_type = 322; return true;
        case 38: *lut_type = 152, *reg_type = 133; return true;
        case 43: *lut_type = 190, *reg_type = 191; return true;
        case 45: *lut_type = 152, *reg_type = 153; return true;
        case 46: *lut_type = 236, *reg_type = 237; return true;
        case 51: *lut_type = 10, *reg_type = 10; return true;
        default: return false;
    }
}

}  // namespace

// Multiplies the slots of one LAB by the number of LABs. For family 43, 10 ALEs with two LUTs each
// and two registers per LUT give 40 registers, so 100 LABs yield 4000. An unknown family or
// element kind gives -1.
long ruve_host_lab_logic_capacity(int family, long lab_locations, int element_kind) {
    RUVE_HOST_LAB_LAYOUT l;
    int lut_type = -1, reg_type = -1;
    if (!ruve_host_lab_layout(family, &l) || !lab_cell_types(family, &lut_type, &reg_type)) return -1;
    long per_lab = -1;
    // Where both types are equal this test wins, so the LUT count is the answer.
    if (element_kind == lut_type)
        per_lab = l.luts();
    else if (element_kind == reg_type)
        per_lab = l.registers();
    if (per_lab < 0) return -1;
    return lab_locations * per_lab;
}

void ruve_host_inputs_in_port_order(const CDB_ATOM_NODE* node, std::vector<const CDB_ATOM_ITERM*>* out) {
    out->clear();
    for (const CDB_ATOM_ITERM* t : node->get_input_terms())
        if (t) out->push_back(t);
    // The stable sort leaves terms with equal port type and index in the node's own order, keeping
    // the result repeatable.
    std::stable_sort(out->begin(), out->end(), [](const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b) {
        if (a->get_port_type() != b->get_port_type()) return a->get_port_type() < b->get_port_type();
        return a->get_unordered_index() < b->get_unordered_index();
    });
}

// ---------------------------------------------------------------------------
// Cells
// ---------------------------------------------------------------------------

void RUVE_HOST_LAB_CELL_LISTS::append(const CDB_ATOM_NODE* node, std::vector<const CDB_ATOM_OTERM*>* drivers,
                                      std::vector<const CDB_ATOM_OTERM*>* sources) {
    if (m_layout->is_register_cell(node)) return;
    // Duplicates are looked for only from here on, so a driver already listed by an earlier cell
    // is listed again for this one.
    const size_t first_driver = drivers->size();
    ruve_host_inputs_in_port_order(node, &m_inputs);
    for (const CDB_ATOM_ITERM* t : m_inputs) {
        const CDB_ATOM_OTERM* src = t->get_source();
        if (!src || !t->is_connected() || !src->get_my_node()) continue;
        if (std::find(drivers->begin() + static_cast<long>(first_driver), drivers->end(), src) == drivers->end())
            drivers->push_back(src);
    }
    // cdb_add_data_input_sources keeps the list distinct over all of it:
    // the cell's sources go into a list of their own first.
    m_own_sources.clear();
    cdb_add_data_input_sources(node, cdb_family_lut_inputs(m_layout->family), &m_own_sources);
    sources->insert(sources->end(), m_own_sources.begin(), m_own_sources.end());
}

// The returned cell points into this object's own lists. It holds good only until the next
// describe call, which clears and refills them.
RUVE_HOST_LAB_CELL RUVE_HOST_LAB_CELL_LISTS::describe(const CDB_ATOM_NODE* node, int key) {
    m_drivers.clear();
    m_sources.clear();
    append(node, &m_drivers, &m_sources);
    RUVE_HOST_LAB_CELL cell;
    cell.node = node;
    cell.key = key;
    cell.is_register = m_layout->is_register_cell(node);
    cell.drivers = m_drivers.data();
    cell.num_drivers = static_cast<int>(m_drivers.size());
    cell.sources = m_sources.data();
    cell.num_sources = static_cast<int>(m_sources.size());
    return cell;
}

// ---------------------------------------------------------------------------
// One LAB
// ---------------------------------------------------------------------------

RUVE_HOST_LAB::RUVE_HOST_LAB(const RUVE_HOST_LAB_LAYOUT* layout) : m_layout(layout), m_luts(layout->luts()) {
    // LUT slots come first and register slots follow from index m_luts. The layout is kept by
    // pointer and must outlive the LAB.
    m_slots.resize(static_cast<size_t>(layout->slots()));
    m_free_luts = layout->luts();
    m_free_registers = layout->registers();
}

void RUVE_HOST_LAB::clear() {
    for (SLOT& s : m_slots) {
        s.node = nullptr;
        s.key = -1;
        s.drivers.clear();
        s.sources.clear();
    }
    m_free_luts = m_layout->luts();
    m_free_registers = m_layout->registers();
    m_line_of.clear();
    m_lines = 0;
}

// Looks up without inserting, so the acceptance tests leave the table unchanged.
const RUVE_HOST_LAB::LINE* RUVE_HOST_LAB::line_of(const CDB_ATOM_OTERM* driver) const {
    if (m_line_of.empty()) return nullptr;
    const auto found = m_line_of.find(driver);
    return found == m_line_of.end() ? nullptr : &found->second;
}

void RUVE_HOST_LAB::drop_if_unused(const CDB_ATOM_OTERM* driver) {
    const auto found = m_line_of.find(driver);
    // An unread driver whose cell is inside keeps its entry, so that a later reader sees it needs
    // no line. Erasing invalidates any reference to the entry.
    if (found != m_line_of.end() && found->second.uses == 0 && !found->second.inside) m_line_of.erase(found);
}

// Predicts the line count after a take. With 5 lines in use, a cell reading one new outside driver
// and one already counted, and driving a signal the LAB already reads, gives 5 + 1 - 1 = 5.
// Drivers must be distinct, or a new one would count twice.
bool RUVE_HOST_LAB::lines_accept(const RUVE_HOST_LAB_CELL& cell) const {
    if (cell.is_register) return true;
    int lines = m_lines;
    for (int k = 0; k < cell.num_drivers; ++k) {
        const CDB_ATOM_OTERM* driver = cell.drivers[k];
        // A cell reading its own output needs no line, as that output comes inside with it.
        if (driver->get_my_node() == cell.node) continue;
        const LINE* line = line_of(driver);
        lines += !line || (line->uses == 0 && !line->inside);
    }
    // The cell's own outputs that the LAB's cells read come inside.
    for (const CDB_ATOM_OTERM* out : cell.node->get_output_terms()) {
        const LINE* line = out ? line_of(out) : nullptr;
        lines -= line && line->uses > 0 && !line->inside;
    }
    return lines <= RUVE_HOST_LAB_LINES;
}

// Limits the distinct data sources of the two LUTs in an ALE. If the partner has 5 and this cell
// has 4, 2 of them shared, the count is 5 + 2 = 7. A limit of zero or less, a register slot or an
// empty partner passes.
bool RUVE_HOST_LAB::ale_accepts(int slot, const RUVE_HOST_LAB_CELL& cell) const {
    const int limit = m_layout->ale_data_sources;
    if (limit <= 0 || slot >= m_luts || (slot ^ 1) >= m_luts) return true;
    const SLOT& partner = m_slots[static_cast<size_t>(slot ^ 1)];
    if (!partner.node) return true;
    int count = static_cast<int>(partner.sources.size());
    for (int k = 0; k < cell.num_sources; ++k)
        count += std::find(partner.sources.begin(), partner.sources.end(), cell.sources[k]) == partner.sources.end();
    return count <= limit;
}

// Checks range, occupancy, cell kind and ALE sources, but not lines; lines_accept is a separate
// test.
bool RUVE_HOST_LAB::slot_accepts(int slot, const RUVE_HOST_LAB_CELL& cell) const {
    if (slot < 0 || slot >= static_cast<int>(m_slots.size()) || !is_free(slot)) return false;
    if ((slot >= m_luts) != cell.is_register) return false;
    return ale_accepts(slot, cell);
}

// Returns the lowest slot that fits, or -1. A non-negative avoid_lut is a LUT slot index, and the
// registers belonging to that LUT are skipped.
int RUVE_HOST_LAB::first_free_slot(const RUVE_HOST_LAB_CELL& cell, int avoid_lut) const {
    if (free_slots(cell.is_register) == 0) return -1;
    const int begin = cell.is_register ? m_luts : 0;
    const int end = cell.is_register ? static_cast<int>(m_slots.size()) : m_luts;
    for (int slot = begin; slot < end; ++slot) {
        if (!is_free(slot)) continue;
        if (avoid_lut >= 0 && slot >= m_luts && m_layout->reg_lut[static_cast<size_t>(slot - m_luts)] == avoid_lut)
            continue;
        if (!ale_accepts(slot, cell)) continue;
        return slot;
    }
    return -1;
}

// The slot must be free and in range: the free counters and line uses are adjusted without a
// check.
void RUVE_HOST_LAB::take(int slot, const RUVE_HOST_LAB_CELL& cell) {
    SLOT& s = m_slots[static_cast<size_t>(slot)];
    s.node = cell.node;
    s.key = cell.key;
    --(slot < m_luts ? m_free_luts : m_free_registers);
    // Its outputs are inside now: those the LAB's cells read free a line.
    for (const CDB_ATOM_OTERM* out : cell.node->get_output_terms()) {
        if (!out) continue;
        LINE& line = m_line_of[out];
        m_lines -= line.uses > 0 && !line.inside;
        line.inside = true;
    }
    s.drivers.clear();
    s.sources.assign(cell.sources, cell.sources + cell.num_sources);
    if (cell.is_register) return;
    s.drivers.assign(cell.drivers, cell.drivers + cell.num_drivers);
    for (const CDB_ATOM_OTERM* driver : s.drivers) {
        LINE& line = m_line_of[driver];
        // Only the first reader of an outside driver adds a line; later ones just raise the use
        // count that leave winds down.
        m_lines += line.uses++ == 0 && !line.inside;
    }
}

// Undoes take, and does nothing on an empty slot.
void RUVE_HOST_LAB::leave(int slot) {
    SLOT& s = m_slots[static_cast<size_t>(slot)];
    if (!s.node) return;
    // Its drivers first, while its own outputs still count as inside.
    for (const CDB_ATOM_OTERM* driver : s.drivers) {
        LINE& line = m_line_of[driver];
        m_lines -= --line.uses == 0 && !line.inside;
        drop_if_unused(driver);
    }
    for (const CDB_ATOM_OTERM* out : s.node->get_output_terms()) {
        if (!out) continue;
        LINE& line = m_line_of[out];
        line.inside = false;
        // Cells that stay may still read this output, which now has to come in from outside, so
        // removing a cell can raise the line count.
        m_lines += line.uses > 0;
        drop_if_unused(out);
    }
    ++(slot < m_luts ? m_free_luts : m_free_registers);
    s.node = nullptr;
    s.key = -1;
    s.drivers.clear();
    s.sources.clear();
}
