// The RAM cluster legalizer: a cluster becomes a ROM only when every true
// input, true output and state of it is registered.  The legalizer tests
// that, and repairs a cluster by absorbing the registers and logic around
// it while the cluster still fits one RAM block.  Two caches tell quickly
// which terms cannot be legalized at all (filled per register type, then
// kept current after each mapping); arrival propagation counts how many
// registers a repair would pull in.  Only cluster membership changes; the
// netlist is not edited.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "db/ruve/ruve_cluster.h"
#include "db/ruve/ruve_id_table.h"
#include "suite/vtl/vtl_hash_lite.h"

class RUVE_CLUSTER_RAM_LEGALIZER : public RUVE_CLUSTER_LEGALIZER {
public:
    // The result of an input-legalization estimate whose propagation failed.
    static constexpr int EMPTY = -1;
    typedef VTL_HASH_LITE<CDB_ATOM_OTERM*, bool, VTL_OPS<CDB_ATOM_OTERM*> > CACHE;

    // True when the cluster has no unregistered input, output or state.
    bool is_legal(RUVE_CLUSTER* cluster) override;
    // Changes membership until the cluster is legal; true when it is.
    bool legalize(RUVE_CLUSTER* cluster) override;
    // Empties and refills both caches for one register type.
    void initialize_legalizer_cache(RUVE_CANONICAL_REGISTER register_type, CDB_ATOM_NETLIST* netlist) override;
    // Recomputes the entries around a mapped (annotated) cluster.
    void invalidate_legalizer_cache(RUVE_CLUSTER* cluster) override;
    bool cache_is_input_legalizable(CDB_ATOM_OTERM* oterm) override;
    bool cache_is_output_legalizable(CDB_ATOM_OTERM* oterm) override;
    // True when the term could be made legal and the cluster still fits.
    bool legalize_output(RUVE_CLUSTER* cluster, CDB_ATOM_OTERM* oterm) override;
    bool legalize_input(RUVE_CLUSTER* cluster, CDB_ATOM_OTERM* oterm) override;
    RUVE_CLUSTER_RAM_LEGALIZER* cast_to_cluster_ram_legalizer() override { return this; }
    virtual ~RUVE_CLUSTER_RAM_LEGALIZER();

    bool perform_forced_legalize(RUVE_CLUSTER* cluster);
    // The fixed limit of forced repairs: the token with `increase` more
    // inputs has at most 19 inputs and at most 40960 bits.
    static bool within_forced_limit(const RUVE_CLUSTER_COST_BY_SIZE::TOKEN_BY_SIZE& token, int increase);
    bool perform_forced_state_legalize(RUVE_CLUSTER* cluster);
    // The workers: ok starts true and is cleared on failure; overflow starts
    // false and is set when the cluster no longer fits.
    void legalize_output_helper(RUVE_CLUSTER* cluster, CDB_ATOM_OTERM* oterm, bool* ok, bool* overflow);
    void legalize_input_helper(RUVE_CLUSTER* cluster, CDB_ATOM_OTERM* oterm, bool* ok, bool* overflow);

    void cache_set_input_legalizable(CDB_ATOM_OTERM* oterm, bool legalizable);
    void cache_set_output_legalizable(CDB_ATOM_OTERM* oterm, bool legalizable);
    void cache_clear_input_legalizable(CDB_ATOM_OTERM* oterm) { m_input_legalizable.erase(oterm); }
    void cache_clear_output_legalizable(CDB_ATOM_OTERM* oterm) { m_output_legalizable.erase(oterm); }
    void clear_legalizer_cache();
    // The stored entry, or null for none.
    const bool* find_input_entry(CDB_ATOM_OTERM* oterm) const { return m_input_legalizable.lookup(oterm); }
    const bool* find_output_entry(CDB_ATOM_OTERM* oterm) const { return m_output_legalizable.lookup(oterm); }

    // Resets the arrival counts (0), the costs (-1.0) and the increase (0).
    void clear_arrivals();
    // Walks back from the term to the registers that feed it (cluster may be
    // null: nothing is counted as increase then).
    bool propagate_input_arrivals(RUVE_CLUSTER* cluster, CDB_ATOM_OTERM* oterm, bool once);
    // Walks forward from the term to the registers it feeds.
    bool propagate_output_arrivals(RUVE_CLUSTER* cluster, CDB_ATOM_OTERM* oterm, bool once);
    int get_arrivals(int atom_id) const {
        const ATOM_ENTRY* entry = m_atoms.find(atom_id);
        return entry ? entry->arrivals : 0;
    }
    int get_input_increase() const { return m_input_increase; }

    // The registers of the atom's combinational fan-in (fan-out) cone, each
    // on bit (id mod 64); any other kind of atom in the cone sets all bits.
    uint64_t get_input_bit_hash_for_node(CDB_ATOM_NODE* node);
    uint64_t get_output_bit_hash_for_node(CDB_ATOM_NODE* node);
    static int bit_hash_count(unsigned long long hash);

    int estimate_input_legalization_cost(RUVE_CLUSTER* cluster, CDB_ATOM_OTERM* oterm);
    int estimate_input_legalization_cost(RUVE_CLUSTER* cluster);
    // The share of registers that legalizing the input would absorb; reads
    // the arrival counts of a preceding input propagation.
    double calculate_input_legalization_cost(RUVE_CLUSTER* cluster, CDB_ATOM_OTERM* oterm);

private:
    bool manager_can_pack(CDB_ATOM_NODE* node);
    bool fits(RUVE_CLUSTER* cluster);
    // The atom of a term a walk may enter (touched), or null: reported
    // without an atom, marked in the side's cache when it cannot be packed.
    CDB_ATOM_NODE* start_walk(CDB_ATOM_OTERM* oterm, bool input_side);
    // Step of the input propagation: 0 fails, 1 passes, 2 pushed a frame.
    struct INPUT_FRAME;
    struct OUTPUT_FRAME;
    int enter_input(RUVE_CLUSTER* cluster, CDB_ATOM_OTERM* oterm, bool once, std::vector<INPUT_FRAME>& stack);
    int enter_output(RUVE_CLUSTER* cluster, CDB_ATOM_OTERM* oterm, bool once, std::vector<OUTPUT_FRAME>& stack);
    uint64_t bit_hash(CDB_ATOM_NODE* node, bool input_side);

    // The arrivals and the input cost of the atoms the walks met since the
    // last clear_arrivals, by atom id (an id table: the memory follows the
    // atoms met, not the largest id of the netlist).
    struct ATOM_ENTRY {
        int arrivals = 0;
        double cost = -1.0;
    };
    RUVE_ID_TABLE<ATOM_ENTRY> m_atoms;
    int m_input_increase = 0;
    std::map<int, uint64_t> m_bit_hashes;
    CACHE m_input_legalizable;
    CACHE m_output_legalizable;
};
