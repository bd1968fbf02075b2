// The change log of the belvick family (6): construction, the snapshot copy,
// and the recording slots (which original nodes are described, and the
// batch order of print_and_reset_log).
#pragma once

#include "db/ruve/ruve_log.h"

class RUVE_LOG_BLV : public RUVE_LOG {
public:
    // An empty log for the API with its first part file (named after the
    // process-wide part counter, opened for writing only when the compile
    // writes a log, started with a REVISION_NUMBER entry).
    explicit RUVE_LOG_BLV(RUVE_API* api);
    // A copy holding the same pending batch and state, belonging to `api`,
    // with a part file of its own (the next part-file name).
    RUVE_LOG_BLV(RUVE_LOG_BLV& other, RUVE_API* api);
    // Destroys the batch and the file object; writes nothing.
    ~RUVE_LOG_BLV() override;

    void clear_log() override;
    // Node information (not of nodes deleted in the batch, except constant
    // cells), new nodes, edits, connections, partitions, deletions.
    void print_and_reset_log() override;
    // Describes an original LUT and the rest of its carry chain from the head.
    void log_store_node_info(CDB_ATOM_NODE* node) override;
    void record_node_info(CDB_ATOM_NODE* node, e_FSYN_STORE_NODE_TYPE type) override;
    void confirm_clkbuf(CDB_ATOM_NODE* node) override;
};
