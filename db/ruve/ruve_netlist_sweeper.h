// The netlist sweeper: collapses LUT cells, removes cells without fanout and
// folds constants into LUT masks.  A sweeper is made for one use by the
// family factory; the caller runs it once and deletes it.
//
// This file holds only what the host environment and the netlist-access layer
// need so far (construction through the family factory); the sweeper
// subsystem completes it.
#pragma once

class CDB_ATOM_NETLIST;
class RUVE_API;
class RUVE_CDB_INTERFACE;
class RUVE_NET_UTIL;

class RUVE_NETLIST_SWEEPER {
public:
    RUVE_NETLIST_SWEEPER(RUVE_API* api, RUVE_CDB_INTERFACE* cdb_interface, CDB_ATOM_NETLIST* netlist,
                         RUVE_NET_UTIL* net_util, int max_lut_inputs)
        : m_fsyn_api(api),
          m_fsyn_cdb_interface(cdb_interface),
          m_atom_netlist(netlist),
          m_fsyn_net_util(net_util),
          m_max_lut_inputs(max_lut_inputs) {}
    virtual ~RUVE_NETLIST_SWEEPER() = default;
    RUVE_NETLIST_SWEEPER(const RUVE_NETLIST_SWEEPER&) = delete;
    RUVE_NETLIST_SWEEPER& operator=(const RUVE_NETLIST_SWEEPER&) = delete;

    int get_max_lut_inputs() const { return m_max_lut_inputs; }
    // interim: sweeps the netlist once and returns the number of operations;
    // the sweeper subsystem supplies the sweep, until then nothing changes.
    int run() { return 0; }
    RUVE_NET_UTIL* get_net_util() const { return m_fsyn_net_util; }

protected:
    RUVE_API* m_fsyn_api;
    RUVE_CDB_INTERFACE* m_fsyn_cdb_interface;
    CDB_ATOM_NETLIST* m_atom_netlist;
    RUVE_NET_UTIL* m_fsyn_net_util;
    int m_max_lut_inputs;
};
