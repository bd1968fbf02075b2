// The save/restore algorithm (algorithm id 14, "SAVE_RESTORE"): lets a run
// script try several optimisation sequences from the same starting netlist.
// A run without BEST sets the current netlist aside as an alternative and
// goes back to the starting netlist (entry 0); a run with BEST=1 goes to the
// last kept alternative better than the current netlist, if any, forgets the
// alternatives and makes the current netlist the new starting point.
//
// The alternatives are environment states listed in process-wide vectors,
// so they survive from one run to the next; the expert forgets them
// (cleanup_netlists) when it goes, since its environment clears the states.
// Each entry belongs to the flow that saved it.  The first run in another
// flow forgets the entries: between flows the host clusters and places the
// netlist, so a state of an earlier flow holds none of the present atom
// locations (restoring it would bring back locations of a grid that no
// longer exists), and its figure of merit was measured under another
// timing model, so it is neither restored nor compared.
#pragma once

#include <string>
#include <vector>

#include "db/ruve/ruve_algorithm_base.h"

class RUVE_NET_UTIL;

class RUVE_SAVE_RESTORE : public RUVE_ALGORITHM_BASE {
public:
    // The state number of an entry already restored.
    static constexpr int INVALID_NETLIST = -1;

    RUVE_SAVE_RESTORE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
    // Whether a run with `parameters` restores the best saved netlist rather
    // than saving its own: BEST given and not 0 (the key table's default 0
    // otherwise).  The host's order check reads it the same way.
    static bool restores_best(const RUVE_ALGORITHM_PARAMETERS* parameters);
    ~RUVE_SAVE_RESTORE() override;

    std::string get_shortname() override { return "SAVE_RESTORE"; }
    const char* key_defaults_row() override { return "SAVE_RESTORE"; }
    std::string get_gui_name() override { return "evaluation"; }
    // One step of the protocol; always 0 (no netlist operation counted).
    int do_iter() override;

    // Saves the current netlist as entry 0 (as_first) or as a new last
    // entry; returns 0, or the new number of entries.
    int save_netlist(bool as_first);
    // Goes back to the entry's state (which is then gone) and refreshes timing.
    void restore_netlist(int entry);
    // Forgets every entry (the environment keeps their states until it
    // clears them).
    static void cleanup_netlists(RUVE_API* api);

    bool get_best() const { return m_best; }

    static std::vector<int> m_saved_netlists;
    static std::vector<double> m_saved_netlist_foms;
    // The flow running when each entry was saved (-1: none).
    static std::vector<int> m_saved_netlist_flows;

protected:
    bool m_best;
    RUVE_NET_UTIL* m_net_util;
    RUVE_CDB_INTERFACE* m_cdb_interface;

private:
    double current_fom();
    // The flow now running, -1 when none.
    int running_flow() const;
    // Forgets every entry when one was saved in a flow other than the one
    // now running; true when entries were forgotten.
    bool forget_entries_of_other_flows();
};
