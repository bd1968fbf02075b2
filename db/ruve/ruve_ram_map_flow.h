// The cluster flow of logic-to-RAM mapping.
//
// Only what the area cluster manager needs so far: the flow exists with its
// back pointer; growing clusters from seeds and mapping them into RAM blocks
// complete it later.
#pragma once

#include "db/ruve/ruve_cluster.h"

class RUVE_CLUSTER_RAM_FLOW : public RUVE_CLUSTER_FLOW {
public:
    // Nothing is mapped yet: no operations.
    int run() override { return 0; }
    // No cluster is grown yet.
    RUVE_CLUSTER* grow_cluster(CDB_ATOM_NODE*) { return nullptr; }
};
