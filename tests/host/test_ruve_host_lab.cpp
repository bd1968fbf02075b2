// What a LAB takes: the family layouts and the capacity the engine is told,
// the LAB lines kept up to date as cells enter and leave (against a count
// made from scratch after every step), the ALE's shared data inputs, and the
// slot a cell gets.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/ruve_host_lab.h"
#include "suite/cdb/cdb.h"
#include "tests/ruve/ruve_test_support.h"

namespace host_lab_test {

const DB_INPUT_PORT_TYPE DATA[6] = {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D, DB_DATA_E, DB_DATA_F};

// The lines of a set of cells counted from scratch: the distinct sources of
// the connected inputs of its LUT-type cells whose atom is not one of them.
int lines_from_scratch(const std::set<const CDB_ATOM_NODE*>& cells) {
    std::set<const CDB_ATOM_OTERM*> outside;
    for (const CDB_ATOM_NODE* cell : cells) {
        if (cell->is_ff() && !cell->is_lcell_comb()) continue;
        for (const CDB_ATOM_ITERM* t : cell->get_input_terms()) {
            const CDB_ATOM_OTERM* src = t && t->is_connected() ? t->get_source() : nullptr;
            if (src && src->get_my_node() && !cells.count(src->get_my_node())) outside.insert(src);
        }
    }
    return static_cast<int>(outside.size());
}

}  // namespace host_lab_test

using host_lab_test::DATA;
using host_lab_test::lines_from_scratch;

TEST(RuveHostLab, LayoutsAndTheCapacityTheEngineIsTold) {
    const struct {
        int family;
        int luts, registers, ale_sources;
        int lut_type, reg_type;
    } cases[] = {
        {6, 16, 16, 8, 0, 1},     {12, 16, 16, 0, 2, 3},     {13, 16, 16, 0, 307, 308},
        {27, 1, 1, 0, 320, 322},  {38, 20, 20, 8, 152, 133}, {39, 16, 16, 0, 2, 3},
        {43, 20, 40, 8, 190, 191}, {45, 20, 20, 8, 152, 153}, {46, 20, 20, 8, 236, 237},
        {51, 10, 0, 0, 10, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("family " + std::to_string(c.family));
        RUVE_HOST_LAB_LAYOUT layout;
        ASSERT_TRUE(ruve_host_lab_layout(c.family, &layout));
        EXPECT_EQ(layout.luts(), c.luts);
        EXPECT_EQ(layout.registers(), c.registers);
        EXPECT_EQ(layout.ale_data_sources, c.ale_sources);
        // Every slot's sub-location leads back to the slot.
        for (int slot = 0; slot < layout.slots(); ++slot)
            EXPECT_EQ(layout.slot_of_sub(slot >= layout.luts(), layout.sub_of_slot(slot)), slot) << slot;
        EXPECT_EQ(layout.slot_of_sub(false, 1000), -1);
        EXPECT_EQ(layout.slot_of_sub(true, -1), -1);
        // Registers held in the LUT cell count as LUTs.
        EXPECT_EQ(ruve_host_lab_logic_capacity(c.family, 100, c.lut_type), 100L * c.luts);
        EXPECT_EQ(ruve_host_lab_logic_capacity(c.family, 100, c.reg_type),
                  100L * (c.family == 51 ? c.luts : c.registers));
        EXPECT_EQ(ruve_host_lab_logic_capacity(c.family, 100, 9999), -1);
    }
    RUVE_HOST_LAB_LAYOUT none;
    EXPECT_FALSE(ruve_host_lab_layout(7, &none));
    EXPECT_EQ(ruve_host_lab_logic_capacity(7, 100, 0), -1);
}

// Cells enter and leave one LAB in a seeded order over a netlist whose
// LUTs read registers and each other: after every step the LAB's lines are
// the count made from scratch, and before every entry accepts() answers
// whether that count stays within the limit.  Both answers occur.
TEST(RuveHostLab, LinesFollowTheCellsThatEnterAndLeave) {
    ruve_test::SCOPED_NAME_MGR names;
    CDB_ATOM_NETLIST netlist;
    std::mt19937 random(7);
    std::vector<CDB_ATOM_NODE*> regs, luts, pool;
    for (int i = 0; i < 30; ++i) {
        regs.push_back(ruve_test::make_ff(&netlist, 6, "r" + std::to_string(i)));
        pool.push_back(regs.back());
    }
    for (int i = 0; i < 60; ++i) {
        CDB_ATOM_NODE* lut = ruve_test::make_comb(&netlist, 6, "l" + std::to_string(i));
        const int inputs = 3 + static_cast<int>(random() % 4);
        for (int k = 0; k < inputs; ++k) {
            CDB_ATOM_NODE* src = pool[random() % pool.size()];
            ruve_test::connect(src, src->is_ff() ? DB_REG_OUT : DB_COMB_OUT, lut, DATA[k]);
        }
        luts.push_back(lut);
        pool.push_back(lut);
    }
    // Some registers read a LUT, one LUT reads itself.
    for (int i = 0; i < 10; ++i) ruve_test::connect(luts[static_cast<size_t>(3 * i)], DB_COMB_OUT, regs[i], DB_REGIN);
    ruve_test::connect(luts[5], DB_COMB_OUT, luts[5], DATA[5]);

    RUVE_HOST_LAB_LAYOUT layout;
    ASSERT_TRUE(ruve_host_lab_layout(12, &layout));  // no ALE limit: only slots and lines decide
    RUVE_HOST_LAB lab(&layout);
    RUVE_HOST_LAB_CELL_LISTS lists(&layout);
    std::set<const CDB_ATOM_NODE*> in_lab;
    std::vector<CDB_ATOM_NODE*> cells = regs;
    cells.insert(cells.end(), luts.begin(), luts.end());
    std::vector<int> slot_of(cells.size(), -1);
    int accepted = 0, refused = 0;
    for (int step = 0; step < 3000; ++step) {
        const size_t pick = random() % cells.size();
        CDB_ATOM_NODE* node = cells[pick];
        int& slot = slot_of[pick];
        if (slot >= 0) {
            // Cells leave less often than they come, so the LAB fills.
            if (random() % 3 != 0) continue;
            lab.leave(slot);
            in_lab.erase(node);
            slot = -1;
        } else {
            const RUVE_HOST_LAB_CELL cell = lists.describe(node, static_cast<int>(pick));
            const int free_slot = lab.first_slot_for(cell);
            std::set<const CDB_ATOM_NODE*> with = in_lab;
            with.insert(node);
            const bool room = lab.free_slots(cell.is_register) > 0;
            // A register takes no line (a cell leaving may have brought the
            // LAB past the limit: a register still enters).
            const bool lines = cell.is_register || lines_from_scratch(with) <= RUVE_HOST_LAB_LINES;
            EXPECT_EQ(lab.lines_accept(cell), lines) << "step " << step;
            EXPECT_EQ(free_slot >= 0, room && lines) << "step " << step;
            refused += !lines;
            if (free_slot < 0) continue;
            ++accepted;
            EXPECT_TRUE(lab.accepts(free_slot, cell));
            lab.take(free_slot, cell);
            EXPECT_EQ(lab.occupant(free_slot), static_cast<int>(pick));
            EXPECT_EQ(lab.occupant_node(free_slot), node);
            in_lab.insert(node);
            slot = free_slot;
        }
        ASSERT_EQ(lab.lines(), lines_from_scratch(in_lab)) << "step " << step;
    }
    EXPECT_GT(accepted, 100);
    EXPECT_GT(refused, 10);
    // Taken whatever the rule says, left again: the LAB is empty.
    for (size_t i = 0; i < cells.size(); ++i)
        if (slot_of[i] >= 0) lab.leave(slot_of[i]);
    EXPECT_EQ(lab.lines(), 0);
    EXPECT_EQ(lab.free_slots(false), 16);
    EXPECT_EQ(lab.free_slots(true), 16);
}

// The two LUTs of an ALE (family 6: at most 8 distinct data-input sources)
// and the slot a cell gets: the first free one of its kind that takes it,
// passing over the register slots of a LUT to avoid.
TEST(RuveHostLab, AleSourcesAndTheSlotACellGets) {
    ruve_test::SCOPED_NAME_MGR names;
    CDB_ATOM_NETLIST netlist;
    std::vector<CDB_ATOM_NODE*> regs;
    for (int i = 0; i < 12; ++i) regs.push_back(ruve_test::make_ff(&netlist, 6, "r" + std::to_string(i)));
    // A LUT reading registers `from` .. `from + count - 1`.
    auto lut_of = [&](const std::string& name, int from, int count) {
        CDB_ATOM_NODE* lut = ruve_test::make_comb(&netlist, 6, name);
        for (int k = 0; k < count; ++k)
            ruve_test::connect(regs[static_cast<size_t>(from + k)], DB_REG_OUT, lut, DATA[k]);
        return lut;
    };
    RUVE_HOST_LAB_LAYOUT layout;
    ASSERT_TRUE(ruve_host_lab_layout(6, &layout));
    const struct {
        const char* name;
        int partner_from, partner_count, from, count;
        bool fits;
    } cases[] = {
        {"eight sources together", 0, 6, 4, 4, true},  // 0..5 and 4..7
        {"nine sources", 0, 6, 3, 6, false},           // 0..5 and 3..8
        {"the same six", 0, 6, 0, 6, true},
        {"no inputs", 0, 6, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RUVE_HOST_LAB lab(&layout);
        RUVE_HOST_LAB_CELL_LISTS partner_lists(&layout), lists(&layout);
        CDB_ATOM_NODE* partner = lut_of(std::string(c.name) + " partner", c.partner_from, c.partner_count);
        CDB_ATOM_NODE* lut = lut_of(std::string(c.name) + " lut", c.from, c.count);
        lab.take(0, partner_lists.describe(partner, 1));
        const RUVE_HOST_LAB_CELL cell = lists.describe(lut, 2);
        EXPECT_EQ(lab.ale_accepts(1, cell), c.fits);
        EXPECT_EQ(lab.accepts(1, cell), c.fits);
        // Another ALE, an occupied slot, a register slot.
        EXPECT_TRUE(lab.accepts(2, cell));
        EXPECT_FALSE(lab.accepts(0, cell));
        EXPECT_FALSE(lab.accepts(layout.luts(), cell));
        EXPECT_FALSE(lab.accepts(-1, cell));
        EXPECT_EQ(lab.first_slot_for(cell), c.fits ? 1 : 2);
        // The partner leaves: its ALE is free of the limit.
        lab.leave(0);
        EXPECT_TRUE(lab.ale_accepts(1, cell));
        EXPECT_EQ(lab.first_slot_for(cell), 0);
    }
    // A register takes the first free register slot, passing over those of
    // LUT slot 0 (register slot 0) when asked to.
    RUVE_HOST_LAB lab(&layout);
    RUVE_HOST_LAB_CELL_LISTS lists(&layout);
    const RUVE_HOST_LAB_CELL reg = lists.describe(regs[0], 7);
    EXPECT_TRUE(reg.is_register);
    EXPECT_EQ(reg.num_drivers, 0);
    EXPECT_EQ(lab.first_slot_for(reg), layout.luts());
    EXPECT_EQ(lab.first_slot_for(reg, 0), layout.luts() + 1);
    EXPECT_EQ(layout.reg_lut[1], 1);
}
