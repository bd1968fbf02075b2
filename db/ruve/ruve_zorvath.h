// The viewer link: connects one engine run to the external interactive
// netlist viewer and keeps, per atom, how often the engine considered and
// modified it.  One link exists per expert; it is inert unless the viewer is
// switched on ("fsyn_enable_zorvath", copied from the API at construction).
//
// This file holds only what the netlist-access layer needs so far
// (construction, start and release, the per-atom counters); the viewer
// subsystem completes it (breakpoints, netlist records, commands).
#pragma once

#include <map>
#include <string>
#include <vector>

class RUVE_API;
class RUVE_CDB_INTERFACE;
class RUVE_NET_UTIL;
class RUVE_TIMING;

class RUVE_ZORVATH {
public:
    // Binds the API's services; a missing service is reported by its member name.
    explicit RUVE_ZORVATH(RUVE_API* api);
    ~RUVE_ZORVATH() = default;
    RUVE_ZORVATH(const RUVE_ZORVATH&) = delete;
    RUVE_ZORVATH& operator=(const RUVE_ZORVATH&) = delete;

    // Starts and stops the link (nothing to do while the viewer is unavailable).
    void init();
    void free();

    // One more consideration / modification of the atom, while enabled.
    void consider_atom(int atom_id);
    void modify_atom(int atom_id);

    // A viewer breakpoint: without a viewer it only records the label (in
    // get_pause_labels, in call order) and returns.
    void pause(const char* label);
    const std::vector<std::string>& get_pause_labels() const { return m_pause_labels; }

    bool is_enabled() const { return m_enabled; }
    // The counts of an atom (0 when never counted).
    int get_considered_count(int atom_id) const;
    int get_modified_count(int atom_id) const;

private:
    std::map<int, int> m_modified_count;
    std::map<int, int> m_considered_count;
    std::vector<std::string> m_pause_labels;
    bool m_enabled;
    RUVE_API* m_fsyn_api;
    RUVE_TIMING* m_fsyn_timing;
    RUVE_NET_UTIL* m_net_util;
    RUVE_CDB_INTERFACE* m_cdb_interface;
};
