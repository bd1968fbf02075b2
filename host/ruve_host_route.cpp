#include "host/ruve_host_route.h"

#include <cstdlib>

#include "suite/cdb/cdb.h"
#include "suite/dev/dev.h"

RUVE_HOST_ROUTER::RUVE_HOST_ROUTER(CDB_ATOM_NETLIST* netlist, const PLDM_DELAY_PARAMS& params)
    : m_netlist(netlist), m_params(params) {}

RUVE_HOST_ROUTER::~RUVE_HOST_ROUTER() { unroute(); }

PLDM_DELAY_PARAMS RUVE_HOST_ROUTER::get_compile_params(const PLDM* part_model) {
    return part_model ? part_model->get_params() : PLDM::get_params_in_force(DEV_FAMILY_INVALID);
}

bool RUVE_HOST_ROUTER::get_location(const CDB_ATOM_NODE* node, int* x, int* y) const {
    if (!node) return false;
    auto set = m_locations.find(node->get_id());
    if (set != m_locations.end()) {
        *x = set->second.first;
        *y = set->second.second;
        return true;
    }
    if (node->get_location_index() < 0) return false;
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    DEV_DIE_INFO* die = device ? device->get_die_info() : nullptr;
    DEV_LOCATION location;
    if (!die || !die->get_location_of_gid(static_cast<DEV_GID>(node->get_location_index()), &location)) return false;
    *x = location[DEV_LOCATION_X];
    *y = location[DEV_LOCATION_Y];
    return true;
}

// Manhattan distance between the locations of two atoms; 0 when one of them
// has no location.
static int grid_distance(const RUVE_HOST_ROUTER& router, const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) {
    int xa, ya, xb, yb;
    if (!router.get_location(a, &xa, &ya) || !router.get_location(b, &xb, &yb)) return 0;
    return std::abs(xa - xb) + std::abs(ya - yb);
}

int RUVE_HOST_ROUTER::get_connection_delay(const CDB_ATOM_ITERM* iterm) const {
    const CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
    if (!source || !source->get_my_node()) return 0;
    const int d = grid_distance(*this, source->get_my_node(), iterm->get_my_node());
    return PLDM::get_delay(m_params, 0, 0, d, 0);
}

int RUVE_HOST_ROUTER::route() {
    unroute();
    m_routed = true;
    if (!m_netlist) return 0;
    CDB_TIMING_MANAGER* timing = cdb_get_timing_manager();

    // Every atom first, so that a driver later in the node list has its node.
    for (CDB_ATOM_NODE* atom : *m_netlist) {
        if (!atom) continue;
        m_atom_nodes.emplace_back(new CDB_RE_NODE(atom));
        CDB_RE_NODE* node = m_atom_nodes.back().get();
        node->set_end_of_path(true);
        atom->set_routing_element(node);
    }

    // The per-unit delay of a wire: the model's delay over its units at no
    // drive strength minus the fixed part, so that the sum is the model's.
    const int fixed_ps = PLDM::get_delay(m_params, 0, 0, 0, 0);
    for (CDB_ATOM_NODE* atom : *m_netlist) {
        if (!atom) continue;
        CDB_RE_NODE* sink_node = atom->get_routing_element();
        int slot = 0;
        for (CDB_ATOM_ITERM* iterm : atom->get_input_terms()) {
            if (!iterm || !iterm->is_connected()) continue;
            CDB_ATOM_OTERM* source = iterm->get_source();
            CDB_ATOM_NODE* driver = source ? source->get_my_node() : nullptr;
            if (!driver || !driver->get_routing_element()) continue;

            CDB_RE_ITERM* sink_term = CDB_RE_NODE::create_input_term(nullptr, sink_node, iterm->get_port_type());
            sink_node->set_type_unsafe_input_term(slot++, sink_term);
            iterm->set_equivalent_re_iterm(sink_term);
            timing->set_delay(sink_term, iterm, fixed_ps);

            // Wires from the driver towards the sink; the last one feeds the sink term.
            CDB_RE_NODE* previous = driver->get_routing_element();
            for (int left = grid_distance(*this, driver, atom); left > 0; left -= MAX_WIRE_UNITS) {
                const int units = left < MAX_WIRE_UNITS ? left : MAX_WIRE_UNITS;
                m_wires.emplace_back(new CDB_RE_NODE(nullptr));
                CDB_RE_NODE* wire = m_wires.back().get();
                CDB_RE_ITERM* wire_term = CDB_RE_NODE::create_input_term(nullptr, wire, DB_MAX_INPUT_PORT_TYPE);
                wire->set_type_unsafe_input_term(0, wire_term);
                previous->get_oterm()->insert_fanout(wire_term);
                timing->set_delay(wire_term, iterm, PLDM::get_delay(m_params, 0, 0, units, 0) - fixed_ps);
                previous = wire;
            }
            previous->get_oterm()->insert_fanout(sink_term);
            ++m_num_routed_terms;
        }
    }
    return m_num_routed_terms;
}

void RUVE_HOST_ROUTER::unroute() {
    if (!m_routed) return;
    m_routed = false;
    // Only atoms still in the netlist are touched; an atom removed since the
    // routing is gone together with its pointers.
    if (m_netlist) {
        for (CDB_ATOM_NODE* atom : *m_netlist) {
            if (!atom) continue;
            CDB_RE_NODE* node = atom->get_routing_element();
            if (!node || node->get_atom() != atom) continue;
            atom->set_routing_element(nullptr);
            for (CDB_ATOM_ITERM* iterm : atom->get_input_terms())
                if (iterm && iterm->get_equivalent_re_iterm()) iterm->set_equivalent_re_iterm(nullptr);
        }
    }
    // Atom nodes first: their output terms let go of their fanouts at once,
    // so no wire has to be searched for in a long fanout list.
    m_atom_nodes.clear();
    m_wires.clear();
    cdb_get_timing_manager()->clear();
    m_num_routed_terms = 0;
}
