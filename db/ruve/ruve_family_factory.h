// The family factory: the one place where the engine turns a device family
// code into concrete classes (expert, node factory, net utility, netlist
// sweeper, algorithm).  Static operations only; every object comes from the
// suite's tracked allocator and belongs to the caller.
//
// Supported base family codes: 6, 12, 13, 27, 38, 39, 43, 45, 46 and 51.
#pragma once

class CDB_ATOM_NETLIST;
class RUVE_ALGORITHM_BASE;
class RUVE_ALGORITHM_PARAMETERS;
class RUVE_API;
class RUVE_ENV;
class RUVE_EXPERT_INTERFACE;
class RUVE_NET_UTIL;
class RUVE_NETLIST_SWEEPER;
class RUVE_NODE_FACTORY;

class RUVE_FAMILY_FACTORY {
public:
    RUVE_FAMILY_FACTORY() = delete;

    // The family's expert for the environment's base family; the no-operation
    // expert for any other family.  Never null.
    static RUVE_EXPERT_INTERFACE* create_expert(RUVE_ENV* env);
    // Null (after "Unsupported family") for a family without a node factory.
    static RUVE_NODE_FACTORY* create_node_factory(RUVE_API* api);
    static RUVE_NET_UTIL* create_net_util(CDB_ATOM_NETLIST* netlist, RUVE_API* api);
    static RUVE_NETLIST_SWEEPER* create_netlist_sweeper(RUVE_API* api);
    // The algorithm object of an id (0 to 17) for the API's family; null when
    // the family has none for that id.
    static RUVE_ALGORITHM_BASE* create_algorithm(RUVE_API* api, int algorithm_id,
                                                 RUVE_ALGORITHM_PARAMETERS& parameters);
    // Whether create_algorithm builds an object of `algorithm_id` for the
    // base family `family` (false where it answers null): the host's check of
    // a test string before any engine exists.
    static bool builds_algorithm(int family, int algorithm_id);
    // Whether an algorithm the factory builds for `family` can run there:
    // REG_UNPACK unpacks for families 6, 38, 43, 45, 46 and 51 only (it
    // reports "Unsupported family" on 27), RAM_MAP needs the family's RAM-map
    // utility, which 51 lacks ("This family is not supported!").  False
    // wherever builds_algorithm is false.
    static bool runs_algorithm(int family, int algorithm_id);
    // Whether the family's RTM is the new retiming when
    // "fsyn_enable_new_retiming" is on (family 6 only).
    static bool takes_new_retiming(int family);
};
