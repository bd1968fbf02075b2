// Fanout resplitting (algorithm id 10).
//
// Earlier optimisations leave sets of outputs that compute the same
// function; resplitting redistributes the fanouts of each set among its
// members so that every sink is fed by a nearby copy.  Pass 0 (interlab)
// reconnects each critical fanout to the copy nearest to it; pass 1
// (intralab) shares the load of copies in one LAB between at most two of
// them.  No cell is created or deleted; outputs left without fanout stay.
#pragma once

#include <set>
#include <string>

#include "db/ruve/ruve_algorithm_base.h"
#include "db/ruve/ruve_net_util.h"

class CDB_ATOM_NODE;
class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;

// A fanout of a duplicate set with its connection's slack ratio.  Sets of
// them run by increasing ratio, equal ratios by deterministic_less of the
// terms: the most critical fanout first.
struct RUVE_ITERM_SR {
    CDB_ATOM_ITERM* iterm;
    double slack_ratio;
    bool operator<(const RUVE_ITERM_SR& other) const;
};
typedef std::set<RUVE_ITERM_SR> RUVE_ITERM_SR_SET;

class RUVE_RESPLIT : public RUVE_ALGORITHM_BASE {
public:
    RUVE_RESPLIT(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
    ~RUVE_RESPLIT() override;

    std::string get_shortname() override { return "RESPLIT"; }
    const char* key_defaults_row() override { return "RESPLIT"; }
    std::string get_gui_name() override { return "fanout splitting"; }
    void init_pass(int pass, int& ni, int& hci) override;
    // Pass 0: interlab, pass 1: intralab (after which EFFORT stays 0),
    // any other pass: 0.  The number of connections moved.
    int do_iter() override;
    int resplit_duplicate_fanout();
    int resplit_interlab_duplicate_fanout();
    int resplit_intralab_duplicate_fanout();

    // Turns on the booking of a changed input's atom for incremental placement.
    void init_behavior();
    // Whether resplitting runs on these duplicate-output sets: yes unless,
    // in the late flow, every connection out of a set of two or more copies
    // has a slack ratio above the cutoff ("fsyn_cutoff_resplit_msr", 0.05).
    bool should_execute(const RUVE_OTERM_SET_SET& dup_sets);
    // The atom's placed location; (0, 0) while a pre-placement flow runs.
    void get_physical_location(CDB_ATOM_NODE* node, int* x, int* y);

    int get_pass() const { return m_pass; }
    bool is_aggressive() const { return m_aggressive; }
    bool get_bypass_constraint_check() const { return m_bypass_constraint_check; }

protected:
    // False when `oterm` is passed over in the set whose reference output is
    // `reference`: both are register outputs and one is unconnected, or
    // (unless bypassed) the host cannot merge their timing constraints.
    bool passes_pairing_rule(CDB_ATOM_OTERM* reference, CDB_ATOM_OTERM* oterm);
    // Reconnects `iterm` to `target` and books the change; the register pair
    // goes to merge_register_atoms in the order given.
    void move_fanout(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* target, CDB_ATOM_NODE* merge_first,
                     CDB_ATOM_NODE* merge_second);
    // The location of the output's cell (get_physical_location).
    void location_of(CDB_ATOM_OTERM* oterm, int* x, int* y);
    void location_of(CDB_ATOM_ITERM* iterm, int* x, int* y);

    RUVE_NET_UTIL* m_net_util;
    int m_pass;
    bool m_aggressive;
    bool m_bypass_constraint_check;
};
