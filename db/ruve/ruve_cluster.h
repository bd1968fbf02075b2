// The cluster framework of logic-to-RAM mapping: a cluster of atoms with a
// record per output terminal that matters to it (fanout bookkeeping,
// register-stage distances, input / output / state classification), the
// manager and delegate interfaces that grow, measure, legalize and encode
// clusters, the register type of a register atom, and the size cost.
//
// Every check here is an internal error of component "RUVE" reported from
// this file; execution continues after it.
#pragma once

#include <climits>
#include <set>
#include <vector>

#include "db/ruve/ruve_net_util.h"
#include "suite/cdb/cdb.h"
#include "suite/vtl/vtl_hash_lite.h"

class CDB_ATOM_NETLIST;
class RUVE_CLUSTER;
class RUVE_CLUSTER_COST_BY_SIZE;
class RUVE_CLUSTER_RAM_LEGALIZER;
class RUVE_CLUSTER_RAM_STATE_ENCODING;
class RUVE_RAM_MAP_AREA_CLUSTER_MANAGER;
class RUVE_CLUSTER_LEGALIZER;
class RUVE_CLUSTER_COST;
class RUVE_CLUSTER_FLOW;

// Output terminals in ascending deterministic order (atom id, port usage,
// index): the order of every walk over a cluster.
typedef std::set<CDB_ATOM_OTERM*, DETERMINISTIC_ASCENDING<CDB_ATOM_OTERM*> > RUVE_CLUSTER_OTERM_SET;

// ---------------------------------------------------------------------------
// Register type
// ---------------------------------------------------------------------------

// The four control signals of a register atom.  Registers of one type are
// those neither of which is less than the other.  Order: clock, enable,
// asynchronous load, clear (not the member order).
class RUVE_CANONICAL_REGISTER {
public:
    // Every signal (no source, not inverted, global type 0).
    RUVE_CANONICAL_REGISTER() = default;
    explicit RUVE_CANONICAL_REGISTER(CDB_ATOM_NODE* node);
    bool operator<(const RUVE_CANONICAL_REGISTER& other) const;

    RUVE_CANONICAL_SIGNAL m_clock;   // DB_CLOCK, index 0
    RUVE_CANONICAL_SIGNAL m_clear;   // DB_CLEAR, index 0
    RUVE_CANONICAL_SIGNAL m_enable;  // DB_CLOCK_ENABLE, index 0
    RUVE_CANONICAL_SIGNAL m_aload;   // DB_ASYNCH_LOAD, index 0; (null, inverted, 0) for none
};

// ---------------------------------------------------------------------------
// Manager and delegates
// ---------------------------------------------------------------------------

class RUVE_CLUSTER_MANAGER {
public:
    RUVE_CLUSTER_MANAGER() : m_legalizer(nullptr), m_cost_function(nullptr), m_flow(nullptr) {}
    // The interface part frees nothing: the concrete manager owns its delegates.
    virtual ~RUVE_CLUSTER_MANAGER() {}
    RUVE_CLUSTER_MANAGER(const RUVE_CLUSTER_MANAGER&) = delete;
    RUVE_CLUSTER_MANAGER& operator=(const RUVE_CLUSTER_MANAGER&) = delete;

    // A new cluster seeded with the atom (owned by the manager).
    virtual RUVE_CLUSTER* get_cluster(CDB_ATOM_NODE* seed) = 0;
    // Deletes a cluster made by get_cluster.
    virtual void free_cluster(RUVE_CLUSTER* cluster) = 0;
    // Whether the atom may join a cluster.
    virtual bool can_pack(CDB_ATOM_NODE* node) = 0;
    // Clusters made so far.
    virtual int get_cluster_count() = 0;
    // The area manager returns itself; any other manager reports "Not an
    // AREA CLUSTER MANAGER" and answers null.
    virtual RUVE_RAM_MAP_AREA_CLUSTER_MANAGER* cast_to_ram_area_manager();

    // The delegates; a missing one is reported by its member name.
    RUVE_CLUSTER_LEGALIZER* get_legalizer() const;
    RUVE_CLUSTER_COST* get_cost_function() const;
    RUVE_CLUSTER_FLOW* get_flow() const;

    // The tracked output terms of an atom: of a register its DB_REG_OUT
    // terms; of a LUT cell its terms from the first on while their usage is
    // carry out, sum out, comb out or share out (an empty entry is yielded
    // too); of any other atom none.
    class const_output_iterator {
    public:
        // At the first accepted term of node's table (or its end).
        explicit const_output_iterator(const CDB_ATOM_NODE* node);
        // The end of node's table.
        static const_output_iterator end_of(const CDB_ATOM_NODE* node);
        CDB_ATOM_OTERM* operator*() const;
        const_output_iterator& operator++();
        bool operator==(const const_output_iterator& other) const { return m_position == other.m_position; }
        bool operator!=(const const_output_iterator& other) const { return m_position != other.m_position; }

    private:
        void apply_filter();
        int m_position;
        const CDB_ATOM_NODE* m_node;
        int m_end;
    };

    // The input terms of an atom: of a register its control inputs
    // (asynchronous load, clear, clock, enable) with m_control true, every
    // other input with false (an empty entry stops the search and is
    // yielded); of a LUT cell every term; of any other atom none.
    class const_input_iterator {
    public:
        const_input_iterator(const CDB_ATOM_NODE* node, bool control);
        static const_input_iterator end_of(const CDB_ATOM_NODE* node, bool control);
        CDB_ATOM_ITERM* operator*() const;
        const_input_iterator& operator++();
        bool operator==(const const_input_iterator& other) const { return m_position == other.m_position; }
        bool operator!=(const const_input_iterator& other) const { return m_position != other.m_position; }

    private:
        void apply_filter();
        int m_position;
        const CDB_ATOM_NODE* m_node;
        bool m_control;
        int m_end;
    };

protected:
    RUVE_CLUSTER_LEGALIZER* m_legalizer;
    RUVE_CLUSTER_COST* m_cost_function;
    RUVE_CLUSTER_FLOW* m_flow;
};

// What a delegate holds: the manager it works for (not owned).
class RUVE_CLUSTER_DELEGATE {
public:
    RUVE_CLUSTER_DELEGATE() : m_cluster_manager(nullptr) {}
    RUVE_CLUSTER_MANAGER* m_cluster_manager;
};

class RUVE_CLUSTER_COST : public RUVE_CLUSTER_DELEGATE {
public:
    // A cost value of one cluster; the caller of get_token deletes it.
    class TOKEN {
    public:
        virtual ~TOKEN() {}
        // Writes "WARNING: Default comparator was called." and answers false.
        virtual bool operator<(const TOKEN& other) const;
        // Writes "WARNING: Default print was called.".
        virtual void print() const;
    };

    virtual ~RUVE_CLUSTER_COST() {}
    // The size cost returns itself; any other reports "Not a
    // CLUSTER_COST_BY_SIZE" and answers null.
    virtual RUVE_CLUSTER_COST_BY_SIZE* cast_to_cost_by_size();
    virtual TOKEN* get_token(RUVE_CLUSTER& cluster) = 0;
};

class RUVE_CLUSTER_FLOW : public RUVE_CLUSTER_DELEGATE {
public:
    virtual ~RUVE_CLUSTER_FLOW() {}
    // The whole clustering and mapping; its result is the count of the
    // iteration's operations.
    virtual int run() = 0;
};

// No virtual destructor: legalizers are deleted through their concrete type.
class RUVE_CLUSTER_LEGALIZER : public RUVE_CLUSTER_DELEGATE {
public:
    virtual bool is_legal(RUVE_CLUSTER* cluster) = 0;
    virtual bool legalize(RUVE_CLUSTER* cluster) = 0;
    virtual void initialize_legalizer_cache(RUVE_CANONICAL_REGISTER reg, CDB_ATOM_NETLIST* netlist) = 0;
    virtual void invalidate_legalizer_cache(RUVE_CLUSTER* cluster) = 0;
    virtual bool cache_is_input_legalizable(CDB_ATOM_OTERM* oterm) = 0;
    virtual bool cache_is_output_legalizable(CDB_ATOM_OTERM* oterm) = 0;
    virtual bool legalize_output(RUVE_CLUSTER* cluster, CDB_ATOM_OTERM* oterm) = 0;
    virtual bool legalize_input(RUVE_CLUSTER* cluster, CDB_ATOM_OTERM* oterm) = 0;
    virtual RUVE_CLUSTER_RAM_LEGALIZER* cast_to_cluster_ram_legalizer() = 0;

protected:
    ~RUVE_CLUSTER_LEGALIZER() {}
};

// No virtual destructor: encodings are deleted through their concrete type.
class RUVE_CLUSTER_STATE_ENCODING : public RUVE_CLUSTER_DELEGATE {
public:
    virtual std::vector<CDB_ATOM_OTERM*>& get_inputs() = 0;
    virtual std::vector<CDB_ATOM_OTERM*>& get_outputs() = 0;
    virtual std::vector<CDB_ATOM_OTERM*>& get_states() = 0;
    virtual RUVE_CLUSTER_RAM_STATE_ENCODING* cast_to_ram_state_encoding() = 0;
    virtual bool setup_encoding(RUVE_CLUSTER* cluster) = 0;
    virtual void clear_encoding() = 0;

protected:
    ~RUVE_CLUSTER_STATE_ENCODING() {}
};

// ---------------------------------------------------------------------------
// Cluster
// ---------------------------------------------------------------------------

// The record of one tracked output terminal.  A default record has every
// flag false, every count 0 and every distance -1; a record is made with
// the terminal's fanout count as total_fanout_count.
class RUVE_CLUSTER_NODE_INFO {
public:
    // Register stages above this count mean "on a feedback path".
    static constexpr int MAX_LEVEL = 15;

    RUVE_CLUSTER_NODE_INFO() = default;
    explicit RUVE_CLUSTER_NODE_INFO(int total_fanout_count) : m_total_fanout_count(total_fanout_count) {}

    bool is_included() const { return m_is_included; }
    int get_buried_fanout_count() const { return m_buried_fanout_count; }
    // An outside signal the cluster reads.
    bool is_true_input() const { return !m_is_included && m_buried_fanout_count > 0; }
    // A member signal read outside the cluster.
    bool is_true_output() const {
        return m_is_included && m_total_fanout_count != m_buried_fanout_count && m_total_fanout_count > 0;
    }
    // A state bit under the early (true) or late (false) feedback rule.
    bool is_state(bool early_feedback) const;
    bool is_output(bool early_feedback) const { return is_true_output() || is_state(early_feedback); }
    bool is_input(bool early_feedback) const { return is_true_input() || is_state(early_feedback); }
    // The fourteen trace lines of the record (level 100).
    void print() const;

    bool m_is_included = false;
    int m_feeding_ff_count = 0;
    bool m_is_ff = false;
    bool m_is_first_oterm = false;
    int m_buried_fanout_count = 0;
    int m_total_fanout_count = 0;
    int m_buried_fanin_count = 0;
    int m_total_fanin_count = 0;
    int m_min_output_distance = -1;
    int m_min_input_distance = -1;
    int m_max_output_distance = -1;
    int m_max_input_distance = -1;
    int m_lowest_fanin_output_distance = -1;
    int m_highest_fanout_output_distance = -1;
};

// Key operations of the record table: the terminal's address.
struct RUVE_CLUSTER_OTERM_OPS {
    static unsigned int hash(CDB_ATOM_OTERM* const& key) {
        return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(key));
    }
    static bool equal(CDB_ATOM_OTERM* const& a, CDB_ATOM_OTERM* const& b) { return a == b; }
};

class RUVE_CLUSTER {
public:
    // A membership snapshot: the first tracked terminal of every member.
    typedef RUVE_CLUSTER_OTERM_SET TOKEN;
    // A walk over the tracked terminals in ascending order.
    typedef RUVE_CLUSTER_OTERM_SET::const_iterator node_info_iterator;

    // Tracked terminals of one kind: 0 members, 1 outputs, 2 inputs (under
    // the cluster's feedback rule as it is at each step).
    class const_iterator {
    public:
        const_iterator(const RUVE_CLUSTER* cluster, node_info_iterator position, int kind);
        CDB_ATOM_OTERM* operator*() const { return *m_position; }
        const_iterator& operator++();
        bool operator==(const const_iterator& other) const { return m_position == other.m_position; }
        bool operator!=(const const_iterator& other) const { return m_position != other.m_position; }

    private:
        bool matches() const;
        void skip();
        const RUVE_CLUSTER* m_cluster;
        node_info_iterator m_position;
        int m_kind;
    };

    explicit RUVE_CLUSTER(RUVE_CLUSTER_MANAGER* manager);
    RUVE_CLUSTER(const RUVE_CLUSTER&) = delete;
    RUVE_CLUSTER& operator=(const RUVE_CLUSTER&) = delete;

    void add_node(CDB_ATOM_NODE* node);
    void remove_node(CDB_ATOM_NODE* node);
    // Both distances when they are stale.
    void annotate_distances(bool count_all_levels);
    void annotate_output_distances();
    void annotate_input_distances(bool count_all_levels);
    // The input distances of one terminal, depth first (an explicit stack:
    // long chains need no deep recursion).
    void annotate_input_distance_recursively(CDB_ATOM_OTERM* oterm, int* min, int* max, bool count_all_levels);
    TOKEN get_node_token() const;
    void pop_to_node_token(TOKEN token);
    void reset_topology();
    bool is_simple_output(CDB_ATOM_OTERM* oterm) const;
    // Whether the late feedback rule may encode the cluster: no member feeds
    // a member register from an input directly, and every member register
    // the outputs reach through a register stage is a state under it.
    bool is_late_feedback_feasible() const;
    // Sets and answers the feedback rule an encoding uses: the late rule
    // when it is feasible and needs no more address bits, else the early.
    bool choose_feedback_rule();
    void print() const;

    // The record of a tracked terminal; an untracked one is reported and
    // answers a default record (nothing is inserted).
    const RUVE_CLUSTER_NODE_INFO& get_node_info(CDB_ATOM_OTERM* oterm) const;
    bool has_node_info(CDB_ATOM_OTERM* oterm) const { return m_node_info.exists(oterm); }
    // The record for modification (marks the distances stale); null after
    // the report for an untracked terminal.
    RUVE_CLUSTER_NODE_INFO* get_node_info_ptr(CDB_ATOM_OTERM* oterm);
    void set_node_info(CDB_ATOM_OTERM* oterm, const RUVE_CLUSTER_NODE_INFO& info);

    const_iterator nodes_begin() const;
    const_iterator nodes_end() const;
    const_iterator outputs_begin() const;
    const_iterator outputs_end() const;
    const_iterator inputs_begin() const;
    const_iterator inputs_end() const;
    node_info_iterator node_info_begin() const { return m_tracked_oterms.begin(); }
    node_info_iterator node_info_end() const { return m_tracked_oterms.end(); }
    RUVE_CLUSTER_STATE_ENCODING* get_encoding() const { return m_encoding; }
    RUVE_CLUSTER_MANAGER* get_cluster_manager() const { return m_cluster_manager; }
    bool is_dirty() const { return m_dirty; }
    // Number of tracked terminals.
    int get_tracked_count() const { return int(m_tracked_oterms.size()); }

private:
    // The record of a tracked terminal, or null.
    RUVE_CLUSTER_NODE_INFO* find(CDB_ATOM_OTERM* oterm) { return m_node_info.lookup(oterm); }
    const RUVE_CLUSTER_NODE_INFO* find(CDB_ATOM_OTERM* oterm) const { return m_node_info.lookup(oterm); }
    // The record of oterm, made (and tracked) when it has none.
    RUVE_CLUSTER_NODE_INFO& find_or_create(CDB_ATOM_OTERM* oterm);
    void untrack(CDB_ATOM_OTERM* oterm);
    const_iterator make_iterator(bool at_end, int kind) const;

    VTL_HASH_LITE<CDB_ATOM_OTERM*, RUVE_CLUSTER_NODE_INFO, RUVE_CLUSTER_OTERM_OPS> m_node_info;
    RUVE_CLUSTER_OTERM_SET m_tracked_oterms;
    RUVE_CLUSTER_MANAGER* m_cluster_manager;
    bool m_dirty;

public:
    // Attached by the state encoding (not owned); null until then.
    RUVE_CLUSTER_STATE_ENCODING* m_encoding;
    // The state-bit rule: true early feedback, false late feedback.
    bool m_early_feedback;
    // The manager's cluster count when its get_cluster made this cluster (0
    // for clusters made otherwise); traces name clusters by it.
    int m_number = 0;
};

// ---------------------------------------------------------------------------
// Size cost
// ---------------------------------------------------------------------------

class RUVE_CLUSTER_COST_BY_SIZE : public RUVE_CLUSTER_COST {
public:
    class TOKEN_BY_SIZE : public TOKEN {
    public:
        // The nine trace lines of the counts (level 100).
        void print() const override;
        bool io_strictly_eq(const TOKEN_BY_SIZE& other) const {
            return m_inputs == other.m_inputs && m_outputs == other.m_outputs;
        }
        bool io_strictly_le(const TOKEN_BY_SIZE& other) const {
            return m_inputs <= other.m_inputs && m_outputs <= other.m_outputs;
        }
        // The ROM's size in bits, m_outputs times 2 to the m_inputs, as a
        // 64-bit value; LLONG_MAX when m_inputs exceeds 62 or the product
        // does not fit.
        long long get_bits() const;

        int m_nodes = 0;
        int m_comb_nodes = 0;
        int m_inputs = 0;
        int m_outputs = 0;
        int m_carryin_nodes = 0;
        int m_carryout_nodes = 0;
    };

    RUVE_CLUSTER_COST_BY_SIZE* cast_to_cost_by_size() override { return this; }
    TOKEN* get_token(RUVE_CLUSTER& cluster) override { return get_token_by_size(cluster); }
    // The counts of a cluster whose distances are current (the caller deletes it).
    static TOKEN_BY_SIZE* get_token_by_size(RUVE_CLUSTER& cluster);
};
