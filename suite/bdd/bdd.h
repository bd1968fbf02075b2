// The suite's BDD package: reduced ordered binary decision diagrams.
//
// A manager (BDD_VBDD_MGR) owns the nodes of its functions: one unique table
// per variable, so that every function has exactly one node, and a computed
// cache for the operations.  Functions are held by value handles (BDD_VBDD)
// that keep their nodes alive by reference counting; nodes that no handle
// reaches any more are freed by garbage collection, either on request
// (garbage_collect) or when the table has grown at the start of an operation.
//
// Canonical form: two handles of one manager compare equal exactly when they
// hold the same function, at all times, also across garbage collection and
// variable swaps.  node_id() is the identity of a handle's root node and is
// therefore equal for equal functions.
//
// Variables are numbered 0, 1, 2, ...; a variable exists as soon as its index
// is used, and new variables are placed below all existing ones in index
// order, so that without swaps variable i lies at level i (level 0 is the
// top).  The package never reorders on its own: the order only changes
// through swap_adjacent_variables, which rewrites the nodes of two adjacent
// levels in place between begin_reorder() and end_reorder(); every live
// handle keeps its function and its node.
//
// Managers share nothing: several may live at once.  A handle may outlive its
// manager (records destroyed after the manager): it then only releases
// itself, and any other use reports an internal error.  Misuse (an empty
// handle, handles of two managers mixed, a swap outside begin/end or of two
// variables that are not adjacent, a negative variable) reports an internal
// error, gives an empty handle (or -1, or nothing) and leaves every live
// function untouched.
//
// Limits: at most BDD_MAX_VARS variables per manager (the recursive
// operations descend one level per variable).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class BDD_VBDD_MGR;
struct BDD_CORE;  // the manager's tables, kept until the last handle is gone

constexpr int BDD_MAX_VARS = 4096;

class BDD_VBDD {
public:
    // The empty handle: assigned before use.
    BDD_VBDD() = default;
    // (nullptr, 0) is the empty handle.  With a manager, `node` is a node
    // identity of that manager (node_id(); 0 is the constant false, 1 the
    // constant true); an identity that is not a node of the manager reports
    // an internal error and gives the empty handle.
    BDD_VBDD(BDD_VBDD_MGR* mgr, int node);
    BDD_VBDD(const BDD_VBDD& other);
    BDD_VBDD(BDD_VBDD&& other) noexcept;
    BDD_VBDD& operator=(const BDD_VBDD& other);
    BDD_VBDD& operator=(BDD_VBDD&& other) noexcept;
    ~BDD_VBDD();

    bool is_empty() const { return m_core == nullptr; }
    // True for the constants true and false (false for the empty handle).
    bool is_constant() const { return m_core != nullptr && m_node < 2; }
    // The constant false, the constant true (false for the empty handle).
    bool is_false() const { return m_core != nullptr && m_node == 0; }
    bool is_true() const { return m_core != nullptr && m_node == 1; }
    // The owning manager; null for the empty handle and after the manager
    // has been deleted.
    BDD_VBDD_MGR* get_mgr() const;
    // Identity of the root node: equal exactly for equal functions of one
    // manager; 0 is the constant false, 1 the constant true, -1 the empty
    // handle.  Stable across garbage collection and variable swaps.
    int node_id() const { return m_core ? static_cast<int>(m_node) : -1; }

    BDD_VBDD operator&(const BDD_VBDD& g) const;
    BDD_VBDD operator|(const BDD_VBDD& g) const;
    BDD_VBDD operator^(const BDD_VBDD& g) const;
    BDD_VBDD operator!() const;
    BDD_VBDD& operator&=(const BDD_VBDD& g);
    BDD_VBDD& operator|=(const BDD_VBDD& g);
    // Equal functions of one manager.  Two empty handles are equal; handles
    // of different managers never are.
    bool operator==(const BDD_VBDD& g) const { return m_core == g.m_core && m_node == g.m_node; }
    bool operator!=(const BDD_VBDD& g) const { return !(*this == g); }
    // Whether this function implies g (this <= g, that is (this | g) == g),
    // decided without building nodes.  Misuse reports an internal error and
    // gives false.
    bool implies(const BDD_VBDD& g) const;

    // this ? g : h
    BDD_VBDD Ite(const BDD_VBDD& g, const BDD_VBDD& h) const;
    // This function with variable v replaced by g.
    BDD_VBDD Compose(const BDD_VBDD& g, int v) const;
    // Generalised cofactor by c (Coudert-Madre constrain): equal to this
    // function wherever c holds, elsewhere the value at the nearest point of
    // c in the current order.  With a literal of x it is the cofactor at x = 1
    // (positive literal) or x = 0 (negative literal).  By the constant false
    // the result is the constant false.
    BDD_VBDD Constrain(const BDD_VBDD& c) const;
    // Quantification over the variables of the cube c (for a c that is not a
    // cube: over the variables of its support).
    BDD_VBDD Exist(const BDD_VBDD& c) const;
    BDD_VBDD ForAll(const BDD_VBDD& c) const;

    // Clears `support` and fills it with the support variables in level
    // order, top first.
    void build_support(std::vector<int>* support) const;
    int support_size() const;
    // Number of nodes of the diagram, constants included (a constant has
    // size 1, a literal size 3).
    int size() const;

    // Top variable, its level and the cofactors at 0 and 1 of a
    // non-constant function.  On a constant they report an internal error
    // and give -1 (variable, level) or the function itself (children).
    int variable() const;
    int level() const;
    BDD_VBDD low_child() const;
    BDD_VBDD high_child() const;

    // Clears `cut_nodes` and fills it with the cut at `level`: the distinct
    // sub-functions whose top variable lies at `level` or below (constants
    // included) that are children of nodes above `level`.  Order: first
    // visit of a depth-first walk from the root, low child before high child;
    // it depends only on the function and the variable order, so the same
    // call gives the same list.  When the root itself lies at or below
    // `level` (a constant always does) the cut is the function alone: {f}.
    void get_cut_nodes(int level, std::vector<BDD_VBDD>* cut_nodes) const;

private:
    friend class BDD_VBDD_MGR;
    // Defined (inline) in bdd.cpp, the only place that uses them.
    inline static BDD_VBDD adopt(BDD_CORE* core, uint32_t node);
    inline static BDD_CORE* usable(const BDD_VBDD& f);
    inline static BDD_CORE* usable(const BDD_VBDD& f, const BDD_VBDD& g);
    inline void release();

    BDD_CORE* m_core = nullptr;
    uint32_t m_node = 0;
};

class BDD_VBDD_MGR {
public:
    // Sizing hints and flags: `num_vars` variables and `num_nodes` nodes are
    // reserved (tables grow beyond them as needed; automatic garbage
    // collection starts once the table holds this many nodes), `cache_size`
    // is the least number of computed-cache entries.  `reorder` records
    // whether the owner allows reordering (the package never reorders on its
    // own; disable_reorder() clears it).  `verbose` writes a debug line
    // (component "BDD", level 3) for every garbage collection.
    BDD_VBDD_MGR(int num_vars, int num_nodes, int cache_size, bool reorder, bool verbose);
    ~BDD_VBDD_MGR();
    BDD_VBDD_MGR(const BDD_VBDD_MGR&) = delete;
    BDD_VBDD_MGR& operator=(const BDD_VBDD_MGR&) = delete;

    void disable_reorder();
    bool is_reorder_enabled() const;

    // The literal x_i and its complement; a negative or too large index
    // reports an internal error and gives the empty handle.
    BDD_VBDD ithvar(int i);
    BDD_VBDD nithvar(int i);
    BDD_VBDD true_bdd();
    BDD_VBDD false_bdd();

    // Number of variables in use (highest index used plus one).
    int num_vars() const;
    // Level of a variable and variable at a level (0 is the top).  An index
    // not used yet answers the place it will get (its own index).
    int level_of_var(int v) const;
    int variable_at(int level) const;

    void begin_reorder();
    void end_reorder();
    // Exchanges the levels of variables a and b, which must lie at adjacent
    // levels (either order); only between begin_reorder and end_reorder.
    // Every live handle keeps its function and its node identity.
    void swap_adjacent_variables(int a, int b);
    // Frees every node that no handle reaches.
    void garbage_collect();
    // Nodes in the table, constants included; nodes that no handle reaches
    // are counted until they are collected.
    long node_count() const;

private:
    friend class BDD_VBDD;
    BDD_CORE* m_core;
};

// Writes the listed functions of one manager as one Graphviz graph: a label
// "f<i>" for the i-th function, the shared nodes level by level (label
// "x<variable>"), the constants as boxes "0" and "1", solid edges to the high
// child and dashed edges to the low child.  Empty handles and handles of
// another manager than the first report an internal error and are left out.
// Returns false when the file cannot be written (one that cannot be opened is
// reported by a warning line: FIO_FILE_SYSTEM::open_dump).
bool fprint_bdds_as_dot(const std::string& file_name, const std::vector<BDD_VBDD>& bdds);
