// The dorrel atom legalizer's settings and questions: the LUT width and the
// rejected masks, rotations, and the shape of the change records it answers
// (their effect on a netlist is tested with the engine that applies them).
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"
#include "suite/mem/mem.h"

namespace {

HDB_INSTANCE_NAME* legalizer_name_of(const std::string& path) { return hdb_get_current_name_mgr()->get_or_create_name(path); }

// The cell is set up and named before it joins the netlist. It starts with no inputs, no outputs
// added here and no mask; callers add what their case needs.
CDB_ATOM_NODE* add_cell(CDB_ATOM_NETLIST* netlist, const std::string& name) {
    CDB_ATOM_NODE* node = mem_new_wrapper<CDB_ATOM_DORREL_LCELL_COMB>(__FILE__, false);
    node->setup();
    node->set_instance_name(legalizer_name_of(name));
    netlist->add_atom(node);
    return node;
}

// Returns the output terminal rather than the pin, so that a call can stand directly as the source
// argument of legalizer_drive.
CDB_ATOM_OTERM* add_input(CDB_ATOM_NETLIST* netlist, const std::string& name) {
    CDB_ATOM_NODE* pin = mem_new_wrapper<CDB_ATOM_DORREL_IO>(__FILE__);
    pin->setup();
    pin->set_instance_name(legalizer_name_of(name));
    netlist->add_atom(pin);
    return pin->add_output_term(DB_PIN_OUT, 0, pin->get_instance_name());
}

// Looks the port up first and adds it only when it is missing, so a later call for the same port
// does not add a second terminal.
CDB_ATOM_OTERM* legalizer_output(CDB_ATOM_NODE* n, DB_OUTPUT_PORT_TYPE port) {
    CDB_ATOM_OTERM* o = n->get_output_term_by_type(port);
    return o ? o : n->add_output_term(port, 0, n->get_instance_name());
}

// An input terminal already on the port is reused and gains the source; otherwise one is added
// first.
void legalizer_drive(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port, CDB_ATOM_OTERM* source) {
    CDB_ATOM_ITERM* t = node->get_input_term_by_type(port);
    if (!t) t = node->add_input_term(port);
    t->insert_fanin(source);
}

// A sink so that an output has fanout.
void use(CDB_ATOM_NETLIST* netlist, CDB_ATOM_OTERM* source, const std::string& name) {
    CDB_ATOM_NODE* pin = mem_new_wrapper<CDB_ATOM_DORREL_IO>(__FILE__);
    pin->setup();
    pin->set_instance_name(legalizer_name_of(name));
    netlist->add_atom(pin);
    pin->add_input_term(DB_IO_DATAIN)->insert_fanin(source);
}

// Input i lands on port DB_DATA_A + i, which relies on the data ports having consecutive values.
// The mask is always given for six inputs, even when fewer are connected.
CDB_ATOM_NODE* lut_with_inputs(CDB_ATOM_NETLIST* netlist, const std::string& name, int inputs, uint64_t mask) {
    CDB_ATOM_NODE* cell = add_cell(netlist, name);
    for (int i = 0; i < inputs; ++i)
        legalizer_drive(cell, DB_INPUT_PORT_TYPE(DB_DATA_A + i), add_input(netlist, name + "_in" + std::to_string(i)));
    cell->set_lutmask(CDB_LUTMASK(6, mask), false);
    return cell;
}

// The id is worked out from the cell and the current settings at each call: -1 means that the cell
// does not fit them. The same cell is asked again after each change, so a different answer can
// only come from the settings.
TEST(CutAtomDorrelLegalizerSettings, WidthAndRejectedMasksDecideTheMoldexCell) {
    CDB_ATOM_NETLIST netlist;
    CUT_ATOM_DORREL_LEGALIZER legalizer(27, false);
    CDB_ATOM_NODE* wide = lut_with_inputs(&netlist, "lz|wide", 5, 0x96696996ull);
    EXPECT_EQ(legalizer.get_lut_width(), 6);
    EXPECT_EQ(legalizer.get_mx_id_from_atom_properties(wide), 12);  // 5 inputs
    // A refused width returns false and must leave the earlier setting of 6 in force.
    for (int k : {2, 7, -1}) EXPECT_FALSE(legalizer.set_lut_width(k)) << k;
    EXPECT_EQ(legalizer.get_lut_width(), 6);
    EXPECT_TRUE(legalizer.set_lut_width(4));
    // Five connected inputs exceed a width of 4, so there is no id; at width 5 they just fit and
    // 12 returns.
    EXPECT_EQ(legalizer.get_mx_id_from_atom_properties(wide), -1);
    EXPECT_TRUE(legalizer.set_lut_width(5));
    EXPECT_EQ(legalizer.get_mx_id_from_atom_properties(wide), 12);

    // The width still allows the cell here, so the -1 comes from the rejected mask alone, and
    // clearing the list must undo it.
    legalizer.add_rejected_lutmask(0x96696996ull);
    EXPECT_EQ(legalizer.get_mx_id_from_atom_properties(wide), -1);
    legalizer.clear_rejected_lutmasks();
    EXPECT_EQ(legalizer.get_mx_id_from_atom_properties(wide), 12);
}

TEST(CutAtomDorrelLegalizerSettings, LegalByRotation) {
    // The identity of input A, rotated, is the identity of every input.
    const uint64_t identity[6] = {0xAAAAAAAAAAAAAAAAull, 0xCCCCCCCCCCCCCCCCull, 0xF0F0F0F0F0F0F0F0ull,
                                  0xFF00FF00FF00FF00ull, 0xFFFF0000FFFF0000ull, 0xFFFFFFFF00000000ull};
    struct CASE {
        int rejected;  // the first `rejected` identities are rejected
        bool legal;
    };
    for (CASE c : {CASE{0, true}, CASE{1, true}, CASE{5, true}, CASE{6, false}}) {
        // A fresh legalizer for each case keeps the rejected masks of one case out of the next.
        CUT_ATOM_DORREL_LEGALIZER legalizer(27, false);
        for (int i = 0; i < c.rejected; ++i) legalizer.add_rejected_lutmask(identity[i]);
        // One rotation that is not rejected is enough. With five identities rejected, A to E are
        // gone but 0xFFFFFFFF00000000 (input F) remains, so the mask is legal; with six, nothing
        // remains.
        EXPECT_EQ(legalizer.is_lutmask_legal_by_rotation(identity[0]), c.legal) << c.rejected;
        // Starting from the identity of D reaches the same six masks, so the answer must not
        // depend on where the rotation starts.
        EXPECT_EQ(legalizer.is_lutmask_legal_by_rotation(identity[3]), c.legal) << c.rejected;
    }
    // A symmetric function is the same under every rotation.
    CUT_ATOM_DORREL_LEGALIZER legalizer(27, false);
    legalizer.add_rejected_lutmask(0x6996966996696996ull);  // parity of six inputs
    EXPECT_FALSE(legalizer.is_lutmask_legal_by_rotation(0x6996966996696996ull));
}

TEST(CutAtomDorrelLegalizerQuestions, LegalizeNodeAnswers) {
    CDB_ATOM_NETLIST netlist;
    CUT_ATOM_DORREL_LEGALIZER legalizer(27, false);
    // Majority is true in rows 3, 5, 6 and 7 of A, B and C, which gives the byte 0xE8; it repeats
    // because D, E and F do not matter.
    CDB_ATOM_NODE* cell = lut_with_inputs(&netlist, "lq|cell", 3, 0xE8E8E8E8E8E8E8E8ull);  // majority of A, B, C

    // Illegal (no id stored): refresh.
    CUT_ATOM_MODIFIED_NODE_LIST* list = legalizer.legalize_node(cell);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front()->type, CUT_ATOM_MOD_DO_NOTHING);
    EXPECT_EQ(list->front()->node, cell);
    // Storing the id that the properties give is what makes the cell legal: the same question then
    // returns an empty list.
    legalizer.set_mx_id(cell, legalizer.get_mx_id_from_atom_properties(cell));
    EXPECT_TRUE(legalizer.legalize_node(cell)->empty());

    // A rejected mask within the width: inputs rotated by one, so port j takes
    // the input of port j + 1; majority is symmetric, and C comes from A.
    legalizer.add_rejected_lutmask(0xE8E8E8E8E8E8E8E8ull);
    list = legalizer.legalize_node(cell);
    ASSERT_EQ(list->size(), 1u);
    const CUT_ATOM_MODIFIED_NODE_S* record = list->front();
    EXPECT_EQ(record->type, CUT_ATOM_MOD_ALL);
    // The replacement mask has to pass the same rejection check, or the change would not make the
    // cell legal.
    EXPECT_FALSE(legalizer.is_lutmask_rejected(record->lutmask));
    ASSERT_TRUE(record->iterm_list);
    // There is one entry for each of the six LUT ports, though the cell uses three; open ports
    // have a null source.
    ASSERT_EQ(record->iterm_list->size(), 6u);
    std::vector<const CDB_ATOM_OTERM*> sources;
    for (const CUT_ATOM_MODIFIED_ITERM_S* entry : *record->iterm_list) sources.push_back(entry->source_oterm);
    const CDB_ATOM_OTERM* a = cell->get_input_term_by_type(DB_DATA_A)->get_source();
    const CDB_ATOM_OTERM* b = cell->get_input_term_by_type(DB_DATA_B)->get_source();
    const CDB_ATOM_OTERM* c = cell->get_input_term_by_type(DB_DATA_C)->get_source();
    EXPECT_EQ(sources, (std::vector<const CDB_ATOM_OTERM*>{b, c, nullptr, nullptr, nullptr, a}));
    // Majority of B, C (ports A, B) and A (port F).
    uint64_t majority = 0;
    // Builds the expected mask row by row: bit y is set when at least two of bits 0, 1 and 5 of y
    // are. Row 33 has bits 0 and 5, so it is set; row 4 has none of them, so it stays clear.
    for (int y = 0; y < 64; ++y)
        if ((y & 1) + ((y >> 1) & 1) + ((y >> 5) & 1) >= 2) majority |= uint64_t(1) << y;
    EXPECT_EQ(record->lutmask, majority);

    // Too wide: refresh only (decomposition is a separate question).
    legalizer.clear_rejected_lutmasks();
    // The rejected masks were cleared just before, so the width of 4 against six inputs is the
    // only setting that stands in the way.
    CDB_ATOM_NODE* wide = lut_with_inputs(&netlist, "lq|wide", 6, 0x8D3F27A19C55E0B6ull);
    legalizer.set_lut_width(4);
    list = legalizer.legalize_node(wide);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front()->type, CUT_ATOM_MOD_DO_NOTHING);
}

// Checks the structure of the records at three widths: each piece fits the width, sources come
// before their users, and the original cell ends as the multiplexer on top. The logic function
// itself is not evaluated.
TEST(CutAtomDorrelLegalizerQuestions, DecompositionRecordsAreAShannonTree) {
    CDB_ATOM_NETLIST netlist;
    CUT_ATOM_DORREL_LEGALIZER legalizer(27, false);
    CDB_ATOM_NODE* wide = lut_with_inputs(&netlist, "ld|wide", 6, 0x8D3F27A19C55E0B6ull);
    for (int width : {3, 4, 5}) {
        legalizer.set_lut_width(width);
        CUT_ATOM_MODIFIED_NODE_LIST* list = legalizer.decompose_node(wide);
        // Two pieces and the multiplexer that joins them are the least possible; narrower widths
        // may split the pieces further.
        ASSERT_GE(list->size(), 3u);
        std::vector<int> ids;
        for (const CUT_ATOM_MODIFIED_NODE_S* record : *list) {
            ASSERT_TRUE(record->iterm_list);
            int connected = 0;
            for (const CUT_ATOM_MODIFIED_ITERM_S* entry : *record->iterm_list) {
                // Open ports do not count towards the width and have no source to check.
                if (!entry->connected) continue;
                ++connected;
                // A new cell is named only after its record.
                if (!entry->source_oterm) {
                    EXPECT_NE(std::find(ids.begin(), ids.end(), entry->source_id), ids.end());
                }
            }
            EXPECT_LE(connected, width);
            // The id is noted only after the record's own inputs were checked, so a record that
            // used itself or a later cell as a source would fail.
            if (record->type == CUT_ATOM_MOD_NEW_NODE) ids.push_back(record->id);
        }
        // The last record makes the cell the top multiplexer: the select is
        // its highest input (F), the two pieces go to A and B.
        const CUT_ATOM_MODIFIED_NODE_S* top = list->back();
        EXPECT_EQ(top->type, CUT_ATOM_MOD_ALL);
        EXPECT_EQ(top->node, wide);
        std::vector<int> kinds;  // 0 open, 1 new cell, 2 driver
        for (const CUT_ATOM_MODIFIED_ITERM_S* entry : *top->iterm_list)
            kinds.push_back(!entry->connected ? 0 : entry->source_oterm ? 2 : 1);
        // The multiplexer connects just three ports, so it fits even the smallest width tried, 3.
        EXPECT_EQ(kinds, (std::vector<int>{1, 1, 0, 0, 0, 2}));
        // The same question gives the same records.
        std::vector<unsigned long long> masks;
        // The masks are copied out before the second call, so the comparison does not depend on
        // whether the first list survives it. Equal masks also show that asking does not alter the
        // cell.
        for (const CUT_ATOM_MODIFIED_NODE_S* record : *list) masks.push_back(record->lutmask);
        std::vector<unsigned long long> again;
        for (const CUT_ATOM_MODIFIED_NODE_S* record : *legalizer.decompose_node(wide)) again.push_back(record->lutmask);
        EXPECT_EQ(masks, again);
    }
    // No plain LUT cell: nothing to decompose.
    legalizer_drive(wide, DB_CARRY_IN, add_input(&netlist, "ld|cin"));
    EXPECT_TRUE(legalizer.decompose_node(wide)->empty());
}

// Builds a carry chain of three cells and asks for the adder from different starting points: the
// middle cell takes its successor along, while the last one is turned alone.
TEST(CutAtomDorrelLegalizerQuestions, HighSpeedAdderRecords) {
    CDB_ATOM_NETLIST netlist;
    CUT_ATOM_DORREL_LEGALIZER legalizer(27, false);
    CDB_ATOM_OTERM* carry = add_input(&netlist, "lh|cin");
    CDB_ATOM_NODE* cells[3];
    for (int i = 0; i < 3; ++i) {
        cells[i] = add_cell(&netlist, "lh|add" + std::to_string(i));
        legalizer_drive(cells[i], DB_DATA_A, add_input(&netlist, "lh|a" + std::to_string(i)));
        legalizer_drive(cells[i], DB_DATA_B, add_input(&netlist, "lh|b" + std::to_string(i)));
        legalizer_drive(cells[i], DB_CARRY_IN, carry);
        // Rows 0 to 15 hold 0xAAAA, which follows A; rows 32 to 47 hold 0x3333, which is B
        // inverted.
        cells[i]->set_lutmask(CDB_LUTMASK(6, (0x3333ull << 32) | 0xAAAAull), false);
        use(&netlist, legalizer_output(cells[i], DB_SUM_OUT), "lh|s" + std::to_string(i));
        // The carry output becomes the next cell's carry input, which is what links the cells into
        // a chain.
        carry = legalizer_output(cells[i], DB_CARRY_OUT);
    }

    CUT_ATOM_MODIFIED_NODE_LIST* list = legalizer.turn_into_high_speed_adder(cells[1]);
    // One record describes the adder and two remove the cells it absorbs, in chain order.
    ASSERT_EQ(list->size(), 3u);
    const CUT_ATOM_MODIFIED_NODE_S* adder = list->front();
    EXPECT_EQ(adder->type, CUT_ATOM_MOD_HSADDER);
    std::vector<int> in_ports;
    for (const CUT_ATOM_MODIFIED_ITERM_S* entry : *adder->iterm_list) in_ports.push_back(entry->port_type);
    // The order of the ports matters: the first entry takes input A of the starting cell, the last
    // takes the carry from the cell before it.
    EXPECT_EQ(in_ports, (std::vector<int>{11, 12, 13, 14, 103}));
    EXPECT_EQ(adder->iterm_list->back()->source_oterm, cells[0]->get_output_term_by_type(DB_CARRY_OUT));
    EXPECT_EQ(adder->iterm_list->front()->source_oterm, cells[1]->get_input_term_by_type(DB_DATA_A)->get_source());
    std::vector<int> out_ports;
    std::vector<const CDB_ATOM_OTERM*> taken;
    for (const CUT_ATOM_MODIFIED_OTERM_S* entry : *adder->oterm_list) {
        out_ports.push_back(entry->port_type);
        taken.push_back(entry->oterm);
    }
    EXPECT_EQ(out_ports, (std::vector<int>{437, 44, 438, 43}));
    // The records hold the cells' existing output terminals, sum then carry for each cell. The
    // carry of the last cell is listed although nothing uses it.
    EXPECT_EQ(taken, (std::vector<const CDB_ATOM_OTERM*>{
                         cells[1]->get_output_term_by_type(DB_SUM_OUT), cells[1]->get_output_term_by_type(DB_CARRY_OUT),
                         cells[2]->get_output_term_by_type(DB_SUM_OUT), cells[2]->get_output_term_by_type(DB_CARRY_OUT)}));
    EXPECT_EQ((*std::next(list->begin()))->type, CUT_ATOM_MOD_REMOVE_NODE);
    EXPECT_EQ((*std::next(list->begin()))->node, cells[1]);
    EXPECT_EQ(list->back()->node, cells[2]);

    // The last cell alone.
    list = legalizer.turn_into_high_speed_adder(cells[2]);
    // With no cell after it there is no partner, so one adder record and one removal are left.
    ASSERT_EQ(list->size(), 2u);
    in_ports.clear();
    for (const CUT_ATOM_MODIFIED_ITERM_S* entry : *list->front()->iterm_list) in_ports.push_back(entry->port_type);
    // Ports 13 and 14 drop out together with the second cell, and the outputs fall from four to
    // two.
    EXPECT_EQ(in_ports, (std::vector<int>{11, 12, 103}));
    EXPECT_EQ(list->front()->oterm_list->size(), 2u);

    // Other forms: shared arithmetic, an inverted operand.
    legalizer_drive(cells[2], DB_SHARE_IN, add_input(&netlist, "lh|share"));
    EXPECT_TRUE(legalizer.turn_into_high_speed_adder(cells[1])->empty());
    cells[0]->get_input_term_by_type(DB_DATA_B)->set_invert();
    EXPECT_TRUE(legalizer.turn_into_high_speed_adder(cells[0])->empty());

    // A stale id is refreshed before the transformation, a current one not.
    EXPECT_TRUE(legalizer.legalize_for_high_speed_adder_transformation(cells[0])->empty());
    // The stored 4 disagrees with what the cell's properties give, so exactly one record must come
    // back where the call before gave none.
    legalizer.set_mx_id(cells[0], 4);
    EXPECT_EQ(legalizer.legalize_for_high_speed_adder_transformation(cells[0])->size(), 1u);
    legalizer.set_mx_id(cells[0], -1);
}

}  // namespace
