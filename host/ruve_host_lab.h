// What a LAB of the stand-in fitter is and what it takes, in one place.  This
// file owns:
//   - the family's cluster layout (RUVE_HOST_LAB_LAYOUT): the LUT and register
//     sub-locations of a LAB in fill order, which register slot pairs with
//     which LUT slot, the ALEs and their shared limit of data-input sources;
//   - the WYSIWYG types the engine counts a LAB's cells by, and so the logic
//     capacity of a grid as the engine is told it;
//   - the LAB lines: at most RUVE_HOST_LAB_LINES distinct drivers from outside
//     the LAB of its LUT-type cells' inputs;
//   - RUVE_HOST_LAB, one LAB: its slots and the cells on them, and its
//     outside line drivers (per driver, the count of the LAB's LUT-type cells
//     it feeds), kept up to date as cells enter (take) and leave (leave), so
//     that a question (accepts) costs the fanin of the cell asked about.
// The packer, the incremental placer, the capacity told to the engine and the
// placement tests all ask it; none of them counts a LAB's slots or lines in
// code of its own.  It knows nothing of a device grid, of the order cells are
// packed or placed in, or of the engine.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

// Distinct drivers a LAB's LUT-type cells may have from outside the LAB (its
// LAB lines).
const int RUVE_HOST_LAB_LINES = 36;

// The cluster layout of a family.
//
//   families        per LAB (LE slots)               LUT sub-locations  register sub-locations
//   6, 12, 13, 39   32: 16 LUTs, 16 registers        4k, 4k + 2         4k + 1 (with 4k), 4k + 3 (with 4k + 2)
//   38, 45, 46      40: 20 LUTs, 20 registers        4k, 4k + 2         4k + 1, 4k + 3
//   43              60: 20 LUTs, 40 registers        6k, 6k + 3         6k + 1, 6k + 2 (with 6k), 6k + 4, 6k + 5
//   51              10 kesmin cells (LUT and register in one atom), sub-locations 0 to 9
//   27              1: one LUT or high-speed adder and one register, both at sub-location 0
//
// A LAB's slots are numbered LUT slots first (0 .. luts() - 1, fill order),
// then register slots (luts() .. slots() - 1).
struct RUVE_HOST_LAB_LAYOUT {
    int family = 0;
    int le_slots = 0;            // LE slots per LAB the clusters need
    int ale_size = 1;            // sub-locations per ALE
    std::vector<int> lut_sub;    // LUT sub-locations in fill order
    std::vector<int> reg_sub;    // register sub-locations in fill order
    std::vector<int> reg_lut;    // per register slot: the LUT slot it pairs with
    bool embedded_registers = false;
    // Distinct data-input sources the two LUTs of an ALE (LUT slots 2k and
    // 2k + 1) may have together, 0 for no shared limit.
    int ale_data_sources = 0;
    // Sub-location -> index into lut_sub (reg_sub), -1 for none.
    std::vector<int> lut_slot_of_sub, reg_slot_of_sub;

    int luts() const { return static_cast<int>(lut_sub.size()); }
    int registers() const { return static_cast<int>(reg_sub.size()); }
    int slots() const { return luts() + registers(); }
    // The sub-location of a slot.
    int sub_of_slot(int slot) const {
        return slot < luts() ? lut_sub[static_cast<size_t>(slot)] : reg_sub[static_cast<size_t>(slot - luts())];
    }
    // The slot of sub-location `sub` for a register cell (`registers`) or a
    // LUT-type cell; -1 when the layout has no such slot.
    int slot_of_sub(bool registers, int sub) const {
        const std::vector<int>& table = registers ? reg_slot_of_sub : lut_slot_of_sub;
        if (sub < 0 || static_cast<size_t>(sub) >= table.size() || table[static_cast<size_t>(sub)] < 0) return -1;
        return table[static_cast<size_t>(sub)] + (registers ? luts() : 0);
    }
    // Whether a cell takes a register slot: a register on a family whose
    // registers are atoms of their own (else a LUT-type cell).
    bool is_register_cell(const CDB_ATOM_NODE* node) const;
};

// The layout of a family; false for a family without one (6, 12, 13, 27, 38,
// 39, 43, 45, 46 and 51 have one).
bool ruve_host_lab_layout(int family, RUVE_HOST_LAB_LAYOUT* layout);

// The device's logic capacity as the engine asks for it, by the WYSIWYG type
// of the family's LUT cell or register: the LUT (or register) slots of
// `lab_locations` LABs (registers held in the LUT cell count as LUTs).  -1
// for another element kind and for a family without a layout.
long ruve_host_lab_logic_capacity(int family, long lab_locations, int element_kind);

// The input terms of an atom in port order (port type, then index).
void ruve_host_inputs_in_port_order(const CDB_ATOM_NODE* node, std::vector<const CDB_ATOM_ITERM*>* out);

// A logic cell as a LAB sees it.  The lists point into storage of the
// caller's, valid while the cell is asked about or taken (take copies them).
struct RUVE_HOST_LAB_CELL {
    const CDB_ATOM_NODE* node = nullptr;
    int key = -1;               // the caller's name of the cell, what occupant() answers
    bool is_register = false;   // takes a register slot and no LAB line
    // The drivers it asks LAB lines for (LUT-type cells): the distinct
    // sources of its connected inputs.  A driver in the LAB takes no line.
    const CDB_ATOM_OTERM* const* drivers = nullptr;
    int num_drivers = 0;
    // The distinct sources of its connected data inputs (what its ALE's
    // shared inputs carry).
    const CDB_ATOM_OTERM* const* sources = nullptr;
    int num_sources = 0;
};

// The lists of a cell, made from the netlist: the cost is the cell's fanin.
class RUVE_HOST_LAB_CELL_LISTS {
public:
    explicit RUVE_HOST_LAB_CELL_LISTS(const RUVE_HOST_LAB_LAYOUT* layout) : m_layout(layout) {}
    // The cell of `node`, its lists in this object until the next call.
    RUVE_HOST_LAB_CELL describe(const CDB_ATOM_NODE* node, int key);
    // Appends the line drivers of `node` (none for a register cell) and its
    // data-input sources to the two lists, as describe gives them.
    void append(const CDB_ATOM_NODE* node, std::vector<const CDB_ATOM_OTERM*>* drivers,
                std::vector<const CDB_ATOM_OTERM*>* sources);

private:
    const RUVE_HOST_LAB_LAYOUT* m_layout;
    std::vector<const CDB_ATOM_ITERM*> m_inputs;
    std::vector<const CDB_ATOM_OTERM*> m_drivers, m_sources, m_own_sources;
};

// One LAB: the cells on its slots and its LAB lines.
class RUVE_HOST_LAB {
public:
    // The layout stays the caller's and outlives the LAB.
    explicit RUVE_HOST_LAB(const RUVE_HOST_LAB_LAYOUT* layout);

    // Empties every slot.
    void clear();

    int occupant(int slot) const { return m_slots[static_cast<size_t>(slot)].key; }
    const CDB_ATOM_NODE* occupant_node(int slot) const { return m_slots[static_cast<size_t>(slot)].node; }
    bool is_free(int slot) const { return m_slots[static_cast<size_t>(slot)].node == nullptr; }
    // Free slots of the kind (register slots when `registers`).
    int free_slots(bool registers) const { return registers ? m_free_registers : m_free_luts; }
    int num_luts() const { return m_luts; }
    // Outside drivers of the LAB's LUT-type cells now.
    int lines() const { return m_lines; }

    // Whether the LAB lines carry the outside drivers of the LAB's LUT-type
    // cells once `cell` is in (always for a register cell: it takes no line,
    // and its outputs only free lines).
    bool lines_accept(const RUVE_HOST_LAB_CELL& cell) const;
    // Whether the LUT-type `cell` on LUT slot `slot` keeps the data-input
    // sources of the slot's ALE within the family's shared limit (always for
    // a register slot or an ALE with its other LUT slot free).
    bool ale_accepts(int slot, const RUVE_HOST_LAB_CELL& cell) const;
    // The rule for one slot (-1: none) apart from the lines: free, of the
    // cell's kind, the ALE's shared data inputs.
    bool slot_accepts(int slot, const RUVE_HOST_LAB_CELL& cell) const;
    // The whole rule for one slot: slot_accepts and lines_accept.
    bool accepts(int slot, const RUVE_HOST_LAB_CELL& cell) const {
        return slot_accepts(slot, cell) && lines_accept(cell);
    }
    // The first slot (fill order) that slot_accepts, passing over register
    // slots paired with LUT slot `avoid_lut` (-1: none); -1 when none does.
    // A caller that asked lines_accept once asks this for every slot it
    // tries.
    int first_free_slot(const RUVE_HOST_LAB_CELL& cell, int avoid_lut = -1) const;
    // The first slot that takes the cell, lines included; -1 when none does.
    int first_slot_for(const RUVE_HOST_LAB_CELL& cell, int avoid_lut = -1) const {
        return free_slots(cell.is_register) > 0 && lines_accept(cell) ? first_free_slot(cell, avoid_lut) : -1;
    }
    bool accepts(const RUVE_HOST_LAB_CELL& cell) const { return first_slot_for(cell) >= 0; }

    // Puts `cell` on the free slot `slot` of its kind, whatever the rule
    // says (a placement read back holds its slots as it found them).
    void take(int slot, const RUVE_HOST_LAB_CELL& cell);
    // Frees `slot`; its cell leaves the LAB.
    void leave(int slot);

private:
    struct SLOT {
        const CDB_ATOM_NODE* node = nullptr;
        int key = -1;
        std::vector<const CDB_ATOM_OTERM*> drivers, sources;
    };
    // Per driver the LAB knows: the LUT-type cells in the LAB it feeds, and
    // whether its node is in the LAB.  A line is a driver with uses and not
    // inside.
    struct LINE {
        int uses = 0;
        bool inside = false;
    };
    const LINE* line_of(const CDB_ATOM_OTERM* driver) const;
    void drop_if_unused(const CDB_ATOM_OTERM* driver);

    const RUVE_HOST_LAB_LAYOUT* m_layout;
    int m_luts = 0;
    std::vector<SLOT> m_slots;
    int m_free_luts = 0, m_free_registers = 0;
    // Looked up only, never walked: the order of the table does not matter.
    std::unordered_map<const CDB_ATOM_OTERM*, LINE> m_line_of;
    int m_lines = 0;
};
