// The area cluster manager of logic-to-RAM mapping: makes clusters from seed
// atoms, grows and trims them towards what one RAM block used as a ROM
// holds, scores them and keeps the best, and decides which atoms may join a
// cluster.  It changes cluster membership only; the netlist is not edited.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/ruve/ruve_cluster.h"
#include "suite/vtl/vtl_bool_vector.h"

class RUVE_CLUSTER_RAM_FLOW;

// Whether the cluster (annotated) fits a RAM block of max_bits: at most 19
// inputs and at most max_bits bits, counted in 64 bits.
bool ruve_ram_cluster_fits(RUVE_CLUSTER* cluster, long long max_bits);
// The data outputs of an atom (the manager's output iterator; empty entries
// left out), only those with fanout when `with_fanout`.
std::vector<CDB_ATOM_OTERM*> ruve_ram_data_outputs(const CDB_ATOM_NODE* node, bool with_fanout);
// The data inputs of an atom (the manager's input iterator without control
// ports; empty entries left out).
std::vector<CDB_ATOM_ITERM*> ruve_ram_data_inputs(const CDB_ATOM_NODE* node);

// The unsigned decimal text of a bit vector (bit 0 least significant), of
// any width.
std::string ruve_ram_map_unsigned_decimal(const std::vector<bool>& bits);
// The Memory Initialization File of a ROM: data bit k at address a is entry
// a of tables[k].
std::string ruve_ram_map_mif_text(const std::vector<VTL_BOOL_VECTOR>& tables, int depth);

class RUVE_RAM_MAP_AREA_CLUSTER_MANAGER : public RUVE_CLUSTER_MANAGER {
public:
    // A cluster key: the included terminals of a cluster.
    typedef RUVE_CLUSTER_OTERM_SET CLUSTER_KEY;

    // Creates the legalizer, the size cost and the flow, each pointing back
    // to this manager.
    explicit RUVE_RAM_MAP_AREA_CLUSTER_MANAGER(double slack_ratio_threshold);
    ~RUVE_RAM_MAP_AREA_CLUSTER_MANAGER() override;

    RUVE_CLUSTER* get_cluster(CDB_ATOM_NODE* seed) override;
    void free_cluster(RUVE_CLUSTER* cluster) override;
    bool can_pack(CDB_ATOM_NODE* node) override;
    int get_cluster_count() override { return m_cluster_count; }
    RUVE_RAM_MAP_AREA_CLUSTER_MANAGER* cast_to_ram_area_manager() override { return this; }

    void set_max_cluster_size(int bits) { m_max_cluster_size = bits; }
    int get_max_cluster_size() const { return m_max_cluster_size; }
    void set_register_type(const RUVE_CANONICAL_REGISTER& type) { m_register_type = type; }
    void reset_cluster_evaluation() { m_best_cluster_score = -1024; }
    // At most 19 inputs and at most m_max_cluster_size bits.
    bool can_fit(RUVE_CLUSTER* cluster);
    bool evaluate_cluster(RUVE_CLUSTER* cluster);
    void restore_best_cluster(RUVE_CLUSTER* cluster);
    bool grab_outputs(RUVE_CLUSTER* cluster, bool grab_inputs);
    int expand_mffc(RUVE_CLUSTER* cluster, bool allow_registers);
    int trim_inputs(RUVE_CLUSTER* cluster, int max_bits);

    void set_cache_key(RUVE_CLUSTER* cluster, CLUSTER_KEY& key);
    void add_to_cache(RUVE_CLUSTER* cluster);
    bool is_in_cache(RUVE_CLUSTER* cluster);
    void reset_cache() { m_cluster_cache.clear(); }
    void add_to_register_node_cache(CDB_ATOM_OTERM* oterm);
    CDB_ATOM_OTERM* get_from_register_node_cache(const RUVE_CANONICAL_REGISTER& key);
    bool is_in_register_node_cache(const RUVE_CANONICAL_REGISTER& key) const {
        return m_register_node_cache.count(key) != 0;
    }
    void reset_register_node_cache() { m_register_node_cache.clear(); }

    // Replaces the cluster (its state encoding set up) by one RAM slice per
    // data bit used as a ROM, writes its Memory Initialization File and
    // moves the cluster's fanout onto the slices.  1 when mapped; 0 when a
    // check before the first edit refuses the cluster (reported; nothing is
    // edited and no file number is taken).  memory_name receives the path
    // of the memory's logical name.
    int map_to_ram(RUVE_CLUSTER* cluster, std::string& memory_name);

    // Atoms already turned into RAM; can_pack refuses them.
    void add_mapped_node(CDB_ATOM_NODE* node) { m_mapped_nodes.insert(node); }
    int get_best_cluster_score() const { return m_best_cluster_score; }

private:
    struct KEY_LESS {
        bool operator()(const CLUSTER_KEY& a, const CLUSTER_KEY& b) const {
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                                DETERMINISTIC_ASCENDING<CDB_ATOM_OTERM*>());
        }
    };
    // The cluster's token of the size cost (the caller deletes it); null
    // after the report when the cost is missing.
    RUVE_CLUSTER_COST_BY_SIZE::TOKEN_BY_SIZE* take_token(RUVE_CLUSTER* cluster);
    // The legalizer; null after the report when it is missing.
    RUVE_CLUSTER_LEGALIZER* legalizer();

    std::set<CLUSTER_KEY, KEY_LESS> m_cluster_cache;
    RUVE_CANONICAL_REGISTER m_register_type;
    int m_cluster_count;
    int m_max_cluster_size;
    RUVE_CLUSTER::TOKEN m_best_cluster;
    int m_best_cluster_score;
    double m_slack_ratio_threshold;
    std::set<CDB_ATOM_NODE*, DETERMINISTIC_ASCENDING<CDB_ATOM_NODE*> > m_mapped_nodes;
    VTL_HASH_LITE<CDB_ATOM_NODE*, bool, VTL_OPS<CDB_ATOM_NODE*> > m_can_pack_cache;
    std::map<RUVE_CANONICAL_REGISTER, CDB_ATOM_OTERM*> m_register_node_cache;
};
