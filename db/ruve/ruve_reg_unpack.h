// Register unpacking (algorithm id 6): candidates and placement.
//
// A logic cell whose LUT and register are packed together ties the two to
// one spot; when either side is timing-critical, unpacking lets each part go
// where its own connections pull it.  This file holds the candidate tests
// per family, the location of the parts, the unpacking of a belvick-style
// register (released from its slot, kept in its LAB) and of a kesmin cell
// (the LUT function moves into a new cell), and the iteration, which unpacks
// at most 5 % of the logic cells + 1 per pass.
#pragma once

#include <set>
#include <string>

#include "db/ruve/ruve_algorithm_base.h"

class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class RUVE_NET_UTIL;

// One cell to unpack and the locations of its register and LUT parts.
// Plain data, deleted as its own type.
class RUVE_UNPACK : public RUVE_BASE_OPTIMIZATION_INFO {
public:
    RUVE_UNPACK();
    CDB_ATOM_NODE* node;
    int reg_x;
    int reg_y;
    int comb_x;
    int comb_y;
};

// The record the candidate tests write their result into.
extern RUVE_UNPACK upd;

class RUVE_REG_UNPACK : public RUVE_ALGORITHM_BASE {
public:
    RUVE_REG_UNPACK(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
    ~RUVE_REG_UNPACK() override;

    void init_iteration_for_local_optimization() override;
    void fini_iteration_for_local_optimization() override;
    // A record with improvement 250 for a cell to unpack, else null.
    RUVE_BASE_OPTIMIZATION_INFO* evaluate_local_optimization(CDB_ATOM_ITERM* iterm) override;
    void cleanup_local_optimization(RUVE_BASE_OPTIMIZATION_INFO* info) override;
    // Carries out a candidate of evaluate_local_optimization unless its cell
    // is in touched_ids (whose id it then records): belvick-style families
    // relocate the register, kesmin unpacks the cell.  1 when done.
    int perform_local_optimization(CDB_ATOM_ITERM* iterm, RUVE_BASE_OPTIMIZATION_INFO* info,
                                   std::set<int>* touched_ids) override;
    std::string get_shortname() override { return "REG_UNPACK"; }
    const char* key_defaults_row() override { return "REG_UNPACK"; }
    std::string get_gui_name() override { return "register unpacking"; }
    int do_iter() override;
    // One unpacking pass over the logic cells in node order; returns the
    // candidates found (not the number unpacked).
    int run_single_iteration();

    bool can_node_be_unpacked(CDB_ATOM_NODE* node, RUVE_UNPACK* record);
    bool belvick_node_should_be_unpacked(CDB_ATOM_NODE* node);
    // Kesmin: LUT and register both in use, either side critical.
    bool has_unrelated_lut_and_reg_type0(CDB_ATOM_NODE* node);
    // Kesmin: the register takes its data from outside the LUT.
    bool has_unrelated_lut_and_reg_type1(CDB_ATOM_NODE* node);
    // (x, y) = the output's node location; true with a critical fanout.
    bool find_best_location(CDB_ATOM_OTERM* oterm, int& x, int& y);
    // Keeps the register at (reg_x, reg_y) without a place inside the ALE.
    void unpack_belvick_node(RUVE_UNPACK record);
    // Kesmin: the LUT function moves into a new cell at (comb_x, comb_y) that
    // takes every combinational fanout; a LUT not feeding the register is
    // stripped, and a register that always loads its load data gets that
    // data through the LUT.  False, with nothing edited, when the host
    // refuses the copy.
    bool unpack_kesmin_node(RUVE_UNPACK record);

private:
    void location_of(CDB_ATOM_NODE* node, int* x, int* y);
    // A connected input of the port with a ratio below SRT (or at it, `at`).
    bool critical_input(CDB_ATOM_NODE* node, int port, bool at);
    // Fanouts with a ratio below SRT (or at it) whose node has a location.
    int critical_fanouts(CDB_ATOM_OTERM* oterm, bool at, bool located);
    // The least ratio of the LUT data inputs used as 11, 12 or 14, from 1.0.
    double least_lut_ratio(CDB_ATOM_NODE* node);

    RUVE_NET_UTIL* m_net_util;
};
