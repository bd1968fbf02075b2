// The stand-in fitter's router: after placement it gives every connection of
// the atom netlist a routed path in the suite's routing-element netlist, so
// that the engine's delay back-annotation has something to walk.
//
//   nodes   every atom gets a routing node (CDB_RE_NODE of the atom, marked as
//           the end of a path) and becomes its routing element.
//   paths   every connected input term with a driver gets an equivalent
//           routing input term on its atom's node, fed by a chain of wire
//           nodes back to the driver's node.  Each wire covers at most
//           MAX_WIRE_UNITS grid units of the Manhattan distance d between the
//           two atoms' locations (4, 4, 1 for d = 9); d = 0 needs no wire.
//   delays  the process-wide timing manager records the sink term's delay as
//           the fixed part of the delay model and each wire term's as the
//           per-unit delay times its units, each for the atom input term, so a
//           path sums to PLDM::get_delay of the two locations.
//
// Locations come from the atoms' location indices on the current device, or
// from set_location (which wins); an atom without either counts as d = 0 to
// everything.  Work is in node-list order and term order, linear in terms plus
// wires.  The routing lives until unroute or the router goes: both take the
// routing elements off the atoms still in the netlist, free every routing
// node and empty the timing manager, which in the stand-in host holds only the
// routing of the one live router.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "suite/dev/dev.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_RE_NODE;

class RUVE_HOST_ROUTER {
public:
    // Grid units one wire node covers at most.
    static const int MAX_WIRE_UNITS = 4;

    // The netlist stays the caller's and must outlive the routing.
    RUVE_HOST_ROUTER(CDB_ATOM_NETLIST* netlist, const PLDM_DELAY_PARAMS& params);
    // The delays a compile routes with: those of the engine's part model
    // (which follow the delay model in force unless set), else those of the
    // delay model in force, else the suite's defaults.
    static PLDM_DELAY_PARAMS get_compile_params(const PLDM* part_model);
    ~RUVE_HOST_ROUTER();
    RUVE_HOST_ROUTER(const RUVE_HOST_ROUTER&) = delete;
    RUVE_HOST_ROUTER& operator=(const RUVE_HOST_ROUTER&) = delete;

    // A location for an atom id that replaces its device location.
    void set_location(int atom_id, int x, int y) { m_locations[atom_id] = std::make_pair(x, y); }
    // Routes the netlist (an earlier routing is removed first); the number of
    // routed input terms.
    int route();
    // Removes the routing (nothing when there is none).
    void unroute();

    bool is_routed() const { return m_routed; }
    int get_num_routed_terms() const { return m_num_routed_terms; }
    int get_num_wires() const { return static_cast<int>(m_wires.size()); }
    const PLDM_DELAY_PARAMS& get_params() const { return m_params; }
    // The atom's location (set_location, else the device's); false without one.
    bool get_location(const CDB_ATOM_NODE* node, int* x, int* y) const;
    // The delay model's delay between the locations of the term's driver and
    // its atom: what the routed path of the term sums to.  0 for a term
    // without a driver.
    int get_connection_delay(const CDB_ATOM_ITERM* iterm) const;

private:
    CDB_ATOM_NETLIST* m_netlist;
    PLDM_DELAY_PARAMS m_params;
    std::map<int, std::pair<int, int>> m_locations;
    std::vector<std::unique_ptr<CDB_RE_NODE>> m_atom_nodes;
    std::vector<std::unique_ptr<CDB_RE_NODE>> m_wires;
    int m_num_routed_terms = 0;
    bool m_routed = false;
};
