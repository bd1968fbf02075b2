// The cluster flow of logic-to-RAM mapping: one run finds candidate clusters
// of registered logic that fit a RAM block (each grown from a seed atom),
// chooses among them greedily by gain, maps the chosen ones into RAM blocks
// used as ROMs while free blocks last, fixes up the RAMs' enables and the
// registers' VCC data inputs, and returns the number of RAM blocks made.
#pragma once

#include <set>

#include "db/ruve/ruve_cluster.h"

class RUVE_RAM_MAP_AREA_CLUSTER_MANAGER;

class RUVE_CLUSTER_RAM_FLOW : public RUVE_CLUSTER_FLOW {
public:
    // The atoms of the chosen clusters.
    typedef std::set<CDB_ATOM_NODE*, DETERMINISTIC_ASCENDING<CDB_ATOM_NODE*> > NODE_SET;

    ~RUVE_CLUSTER_RAM_FLOW() override {}
    // Phases 0 to 4 of one run over the API's netlist, with the process-wide
    // RAM utility in place; the number of RAM blocks made.
    int run() override;
    // A cluster grown from the seed (possibly illegal; the caller owns it),
    // or null when the seed cannot start one.
    virtual RUVE_CLUSTER* grow_cluster(CDB_ATOM_NODE* seed);
    // The cluster's gain given the nodes already chosen: comb nodes minus
    // carry-in and carry-out nodes minus those chosen already (minus the
    // outputs in the families with asynchronous-clear fix-up); 0 when the
    // cluster is illegal.
    int get_gain(const NODE_SET& selected, RUVE_CLUSTER* cluster);

protected:
    // The manager as the area manager (reported and null otherwise).
    RUVE_RAM_MAP_AREA_CLUSTER_MANAGER* area_manager() const;
};

// Grows clusters only from critical combinational seeds (smallest input
// slack ratio below 0.05 in magnitude) by legalizing their inputs.  Nothing
// in the system creates it.
class RUVE_CLUSTER_RAM_FLOW_TIMING : public RUVE_CLUSTER_RAM_FLOW {
public:
    RUVE_CLUSTER* grow_cluster(CDB_ATOM_NODE* seed) override;
};
