// Fanout resplitting (algorithm id 10): its parameters and its admission.
//
// Earlier optimisations leave sets of outputs that compute the same
// function; resplitting redistributes the fanouts of each set among its
// members so that every sink is fed by a nearby copy.  This file holds the
// class, its parameters and the cutoff that decides whether resplitting runs
// at all; the iteration comes with its flows, and until then the run queue
// skips the class.
#pragma once

#include <string>

#include "db/ruve/ruve_algorithm_base.h"
#include "db/ruve/ruve_net_util.h"

class CDB_ATOM_NODE;

class RUVE_RESPLIT : public RUVE_ALGORITHM_BASE {
public:
    RUVE_RESPLIT(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
    ~RUVE_RESPLIT() override;

    std::string get_shortname() override { return "RESPLIT"; }
    std::string get_gui_name() override { return "fanout splitting"; }
    void init_algo(int& np, e_ALGO_BOOL& icp_at_end, double& fom, e_ALGO_BOOL& restore_netlist) override;
    void init_pass(int pass, int& ni, int& hci) override;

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
    RUVE_NET_UTIL* m_net_util;
    int m_pass;
    bool m_aggressive;
    bool m_bypass_constraint_check;
};
