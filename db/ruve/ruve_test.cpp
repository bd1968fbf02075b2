#include "db/ruve/ruve_test.h"

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_parameter_keys.h"
#include "suite/cdb/cdb.h"

RUVE_TEST::RUVE_TEST(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_ALGORITHM_BASE(api, parameters), m_net_util(nullptr), m_cdb_interface(nullptr) {
    RUVE_DEBUG.msg(100, "RUVE_TEST Created.");
    m_net_util = api ? api->m_fsyn_net_util : nullptr;
    if (!m_net_util) RUVE_INTERNAL_ERROR("m_net_util");
    m_cdb_interface = api ? api->get_fsyn_cdb_interface() : nullptr;
    if (!api) RUVE_INTERNAL_ERROR("m_fsyn_cdb_interface");
    if (!m_cdb_interface) RUVE_INTERNAL_ERROR("m_cdb_interface");
}

RUVE_TEST::~RUVE_TEST() { RUVE_DEBUG.msg(100, "RUVE_TEST Destroyed"); }

int RUVE_TEST::do_iter() {
    // The netlist is asked of the API at each iteration: a restore may have
    // replaced the atoms, never the netlist object, but nothing is kept.
    CDB_ATOM_NETLIST* netlist = m_api ? m_api->get_atom_netlist() : nullptr;
    if (!netlist) {
        RUVE_INTERNAL_ERROR("m_atom_netlist");
        return 0;
    }
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
        if (!*it) RUVE_INTERNAL_ERROR("node");
    return 0;
}
