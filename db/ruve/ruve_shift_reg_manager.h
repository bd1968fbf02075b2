// RAM-based shift registers: a RAM whose port A writes and whose port B reads
// every cycle, both addresses taken from one cyclic counter in logic cells,
// delays its data by the counter's cycle.  The manager groups every RAM with
// the logic that drives its addresses and clears (union-find over support
// sets), verifies a group by simulating its counter from power-up, and, when
// the skew-driven retiming asks, rebuilds the counter with one state fewer
// and puts the stage taken out as a real register next to the RAM.
//
// Internal errors are reported with component "RUVE" from this file and
// execution continues after them.  Explanations go to the trace at level 100.
#pragma once

#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "db/ruve/ruve_cluster.h"
#include "db/ruve/ruve_net_util.h"
#include "suite/cdb/cdb.h"

class CDB_ATOM_NETLIST;
class RUVE_API;
class RUVE_CDB_INTERFACE;

// Atoms in ascending id order: working sets and support sets.
typedef std::set<CDB_ATOM_NODE*, DETERMINISTIC_ASCENDING<CDB_ATOM_NODE*> > RUVE_SR_NODE_SET;

// Cycle-by-cycle simulation of a working set's registers and LUT cells from
// power-up (every register 0): finds the first repeated state and records
// the write (port A) and read (port B) address of every state before it.
class RUVE_SHIFT_REG_SIMULATION {
public:
    explicit RUVE_SHIFT_REG_SIMULATION(RUVE_NET_UTIL* net_util);

    // False when no state repeats within 1001 steps or when the RAMs of the
    // set see different addresses ("ABORTING, RAM addresses don't match for
    // all RAMs").
    bool simulate_shift_register(const RUVE_SR_NODE_SET& working_set);

    // Value of an output in a state, memoised per state.  Evaluated on an
    // explicit work stack (cones can be very deep); a value asked for while
    // it is being computed is a combinational loop: the answer is false and
    // has_combinational_loop() holds from then on.
    bool get_oterm_value(CDB_ATOM_OTERM* oterm, int state);
    bool has_combinational_loop() const { return m_combinational_loop; }
    // Value of an input: its driver's value (inverted with the term's flag),
    // its constant, or the atom's value for an unconnected input.
    bool get_iterm_value(CDB_ATOM_ITERM* iterm, int state);
    // The atom's term of the port (index 0), or the atom's value for an
    // unconnected input of that port when it has no term.
    bool get_iterm_value(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port, int state);
    // The LUT rule over the nine inputs A-G, carry-in and share-in.
    bool get_lutmask_oterm_value(CDB_ATOM_OTERM* oterm, int state);
    // The register rule (clock enable, synchronous clear and load) on the
    // previous state's inputs.
    bool get_register_oterm_value(CDB_ATOM_OTERM* oterm, int state);
    void set_oterm_state(CDB_ATOM_OTERM* oterm, int state, bool value);
    void reset_sim_signals();

    int get_offset() const { return m_offset; }
    void set_offset(int offset) { m_offset = offset; }

    // Meaningful after a successful simulate_shift_register: states 0 to
    // m_last_state - 1, the cycle starting at m_equiv_state.
    std::vector<int> m_read_addresses;
    std::vector<int> m_write_addresses;
    int m_last_state;
    int m_equiv_state;

private:
    // Per state: 0 or 1, or IN_PROGRESS while the value is being computed.
    typedef std::map<CDB_ATOM_OTERM*, signed char, DETERMINISTIC_ASCENDING<CDB_ATOM_OTERM*> > STATE_VALUES;
    static constexpr signed char IN_PROGRESS = 2;
    bool check_state(int state) const;
    // Computes a value not yet known, with every value it needs first.
    bool evaluate(CDB_ATOM_OTERM* oterm, int state);
    // The rule of the output's port type on known values; an unknown one
    // it reads is recorded in m_missing (the first only).
    bool apply_rule(CDB_ATOM_OTERM* oterm, int state);

    std::vector<STATE_VALUES> m_sim_signals;
    RUVE_NET_UTIL* m_net_util;
    int m_offset;
    bool m_combinational_loop;
    // While evaluate runs, the rules only read known values.
    bool m_evaluating;
    CDB_ATOM_OTERM* m_missing;
    int m_missing_state;
};

class RUVE_SHIFT_REG_MANAGER {
public:
    // An empty manager, not yet initialised, bound to the API's net utility
    // ("m_net_util") and edit wrapper ("m_fsyn_cdb_interface").
    explicit RUVE_SHIFT_REG_MANAGER(RUVE_API* api);
    // Reports "!m_nodes_to_remove.size()" while removals are pending; deletes
    // no atom.
    ~RUVE_SHIFT_REG_MANAGER();
    RUVE_SHIFT_REG_MANAGER(const RUVE_SHIFT_REG_MANAGER&) = delete;
    RUVE_SHIFT_REG_MANAGER& operator=(const RUVE_SHIFT_REG_MANAGER&) = delete;

    // Rebuilds the ids, labels and candidates from the current netlist;
    // returns 1.  Every id is valid until the next call.
    int initialize();
    bool is_initialized() const { return m_initialized; }

    // The id of the verified shift register the RAM belongs to, else 0.  The
    // first query of an id verifies it; later ones read the cache.
    int get_node_shift_register_id(CDB_ATOM_NODE* node);
    bool is_node_shift_register(CDB_ATOM_NODE* node) { return get_node_shift_register_id(node) > 0; }

    // Takes one stage out of the shift register holding the RAM and puts it
    // as a register behind the RAM's port-B outputs (on_output) or in front
    // of its port-A data inputs.  False when the RAM's id is no candidate or
    // the family's LUTs cannot hold the new counter; true otherwise.
    bool reduce_shift_register(CDB_ATOM_NODE* node, bool on_output);
    bool reduce_shift_register_on_output(CDB_ATOM_NODE* node) { return reduce_shift_register(node, true); }
    bool reduce_shift_register_on_input(CDB_ATOM_NODE* node) { return reduce_shift_register(node, false); }
    // The rewrite of a verified working set by c stages: the new length, 0
    // when the structure became a register chain or was refused unchanged
    // ("reduction: not ok").  On return `working_set` is the new set.
    int reduce_shift_register(RUVE_SR_NODE_SET& working_set, RUVE_SHIFT_REG_SIMULATION& simulation,
                              RUVE_CANONICAL_REGISTER& reg, int c, bool on_output);

    // Deletes the queued atoms still in the netlist and empties every table
    // (the manager stays initialised).  Returns true.
    bool cleanup();
    // Shortens every candidate once on its input side; the number of rewrites.
    int test();

    // Atom ids that dropped out of a working set during a reduction.
    const std::vector<int>& get_nodes_to_remove() const { return m_nodes_to_remove; }

    // The verification of a working set: its length, 0 when it is no shift
    // register; the common clock and clear go into `reg`.
    int is_shift_register(const RUVE_SR_NODE_SET& working_set, RUVE_SHIFT_REG_SIMULATION& simulation,
                          RUVE_CANONICAL_REGISTER& reg);
    // The address rules on a simulated working set (the clear phase, then
    // offsets 2 and 0, exactly one of which holds, then each write address
    // once a cycle); stores the offset found in the simulation.
    bool verify_shift_register_addresses(const RUVE_SR_NODE_SET& working_set, RUVE_SHIFT_REG_SIMULATION& simulation);
    // The working set of an id: every labelled atom whose root is the id.
    RUVE_SR_NODE_SET get_working_set(int id);

private:
    // Union-find over ids; atoms are labelled by atom id.
    void uf_make_set(int id);
    int uf_find(int id);
    void uf_union(int a, int b);
    void uf_set(CDB_ATOM_NODE* node, int id);
    void uf_clear(CDB_ATOM_NODE* node);
    int uf_get(CDB_ATOM_NODE* node);

    bool create_support_set(RUVE_SR_NODE_SET& support, CDB_ATOM_NODE* node, int id);
    bool reduce_working_set(RUVE_SR_NODE_SET& working_set);
    bool verify_register_signal_compatibility(const RUVE_SR_NODE_SET& working_set, RUVE_CANONICAL_SIGNAL& clock,
                                              RUVE_CANONICAL_SIGNAL& clear);
    bool verify_ram_signal_compatibility(const RUVE_SR_NODE_SET& working_set);
    bool verify_clear_signal_outputs(CDB_ATOM_NODE* node, const RUVE_SR_NODE_SET& working_set);
    // The verification of a candidate (the id query, a shortening's first
    // verification, test): is_shift_register, after the rules that nothing
    // but the shift register reads its counter and that nothing sets its
    // state outside the clocked count.  Not applied to a shortened set,
    // whose old counter atoms still read it until cleanup.
    int verify_candidate(const RUVE_SR_NODE_SET& working_set, RUVE_SHIFT_REG_SIMULATION& simulation,
                         RUVE_CANONICAL_REGISTER& reg);
    int verify(const RUVE_SR_NODE_SET& working_set, RUVE_SHIFT_REG_SIMULATION& simulation,
               RUVE_CANONICAL_REGISTER& reg, bool candidate);
    bool verify_counter_readers(const RUVE_SR_NODE_SET& working_set);
    bool verify_no_replayed_state(const RUVE_SR_NODE_SET& working_set);
    CDB_ATOM_ITERM* get_single_input(CDB_ATOM_NODE* node);

    // The rewrite's pieces.
    bool collect_clear_registers(const RUVE_SR_NODE_SET& working_set, std::vector<CDB_ATOM_NODE*>& clear_registers);
    void convert_fully(RUVE_SR_NODE_SET& working_set, int length, int offset, const RUVE_CANONICAL_REGISTER& reg);
    CDB_ATOM_NODE* create_new_node(CDB_ATOM_NODE* reference);
    CDB_ATOM_NODE* create_new_register_node(CDB_ATOM_NODE* reference, const RUVE_CANONICAL_REGISTER& reg);
    CDB_ATOM_NODE* duplicate_oterm(CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port, bool copy_timing);
    CDB_ATOM_OTERM* new_inverter(CDB_ATOM_NODE* reference);
    CDB_ATOM_OTERM* insert_inverter(CDB_ATOM_OTERM* oterm);
    CDB_ATOM_OTERM* insert_inverter(CDB_ATOM_ITERM* iterm);
    CDB_ATOM_ITERM* new_iterm(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port);
    void drive(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* sink);
    void place_and_announce(CDB_ATOM_NODE* node, CDB_ATOM_NODE* reference);
    void set_lutmask(CDB_ATOM_NODE* node, int inputs, unsigned long long value);

    std::map<int, int> m_uf_parent;
    std::map<int, int> m_uf_rank;
    std::unordered_map<int, int> m_node_sets;  // atom id -> id (0: disqualified)
    std::set<int> m_shift_register_ids;
    std::map<int, int> m_verified_ids;
    std::vector<int> m_nodes_to_remove;
    CDB_ATOM_NETLIST* m_atom_netlist;
    RUVE_NET_UTIL* m_net_util;
    RUVE_CDB_INTERFACE* m_fsyn_cdb_interface;
    RUVE_API* m_fsyn_api;
    bool m_initialized;
};
