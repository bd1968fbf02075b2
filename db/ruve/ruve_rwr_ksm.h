// Local rewiring: the kesmin class (family 51).
#pragma once

#include "db/ruve/ruve_rwr.h"

class RUVE_RWR_KSM : public RUVE_RWR {
public:
    RUVE_RWR_KSM(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);

    bool is_rewirable(CDB_ATOM_NODE* node) override;
    bool is_datac_cin(CDB_ATOM_NODE* node) override;
    int get_num_inputs_in_ale(CDB_ATOM_NODE* node) override;
    bool is_belvick_atom_dont_touch(CDB_ATOM_NODE* node) override;
    bool is_oterm_comb_out_not_marked_as_dont_touch(CDB_ATOM_OTERM* oterm) override;
    bool is_a_non_critical_belvick_port(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) override;
    bool is_a_critical_belvick_port(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) override;
    // Also a driver whose LUT output feeds its own register must be duplicated.
    int determine_duplicate(RUVE_RWR_SWAP* swap) override;
    bool is_lcell_a_lut(CDB_ATOM_NODE* node) override;
    int get_num_slack_ports() override { return 4; }
    bool is_inverta_connected(CDB_ATOM_NODE* node) override;
    int inputs_feeding_lutout_only(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE* feeds_lutout) override;
    bool is_lcell_movable(CDB_ATOM_NODE* node) override;

    // DATAC reaches only the LUT: no asynchronous or synchronous data input,
    // no register feedback mode, DATAC not taken as carry-in.
    bool is_datac_feeding_lutout_only(CDB_ATOM_NODE* node);
};
