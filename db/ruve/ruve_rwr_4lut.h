// Local rewiring: the family operations of the 4-LUT families.
#pragma once

#include "db/ruve/ruve_rwr.h"

class RUVE_RWR_4LUT : public RUVE_RWR {
public:
    bool is_rewirable(CDB_ATOM_NODE* node) override;
    // Whether C reads the carry-in (connected, or open and then 0) by the
    // cell's input rule, CDB_ATOM_NODE::get_lut_input_port; writes nothing.
    bool is_datac_cin(CDB_ATOM_NODE* node) override;
    int get_num_inputs_in_ale(CDB_ATOM_NODE* node) override;
    bool is_belvick_atom_dont_touch(CDB_ATOM_NODE* node) override;
    bool is_oterm_comb_out_not_marked_as_dont_touch(CDB_ATOM_OTERM* oterm) override;
    bool is_a_non_critical_belvick_port(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) override;
    bool is_a_critical_belvick_port(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) override;
    int determine_duplicate(RUVE_RWR_SWAP* swap) override;
    bool is_lcell_a_lut(CDB_ATOM_NODE* node) override;
    int get_num_slack_ports() override { return 4; }
    bool is_inverta_connected(CDB_ATOM_NODE* node) override;
    int inputs_feeding_lutout_only(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE* feeds_lutout) override;
    bool is_lcell_movable(CDB_ATOM_NODE* node) override;

protected:
    RUVE_RWR_4LUT(RUVE_API* fsyn_api, RUVE_ALGORITHM_PARAMETERS* parameters) : RUVE_RWR(fsyn_api, parameters) {}
};
