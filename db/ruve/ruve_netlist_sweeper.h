// The netlist sweeper: collapses LUT cells into the LUT cells they feed,
// removes cells without fanout and folds constant inputs into LUT masks,
// in passes until a pass changes nothing.  A sweeper is made for one use by
// the family factory; the caller runs it once and deletes it.
//
// The base class holds the family-independent algorithms (pass driver, node
// collapser, node remover, constant propagator); every decision that depends
// on the logic-cell architecture is a virtual slot answered by the family
// classes (4-LUT, kesmin, 6-LUT with belvick-style and dorrel leaves).
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "db/ruve/ruve_id_table.h"
#include "db/ruve/ruve_net_util.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CDB_LUTMASK;
class RUVE_API;
class RUVE_CDB_INTERFACE;

// Declares every family override of slots 2-20: a family class whose rules
// answer all of them (4-LUT, kesmin, 6-LUT) uses it in its public section.
#define RUVE_NETLIST_SWEEPER_FAMILY_SLOTS \
    int remove_nodes() override; \
    int legalize_netlist() override; \
    bool is_source_node_collapsable(CDB_ATOM_NODE* source) override; \
    bool is_sink_iterm_collapsable_general_checks(CDB_ATOM_NODE* source, CDB_ATOM_ITERM* fanout_iterm) override; \
    bool is_sink_iterm_collapsable_normal_mode(CDB_ATOM_NODE* source, CDB_ATOM_ITERM* fanout_iterm) override; \
    bool is_sink_iterm_collapsable_arithmetic_mode(CDB_ATOM_NODE* source, CDB_ATOM_ITERM* fanout_iterm) override; \
    bool is_sink_iterm_collapsable_check_inputs_availability(CDB_ATOM_NODE* source,                  \
                                                             CDB_ATOM_ITERM* fanout_iterm) override; \
    bool build_input_list(CDB_ATOM_NODE* node, std::vector<CDB_ATOM_OTERM*>& list_of_inputs, \
                          int excluded_node_id, ITERM_FLAGS* flags) override;                \
    bool is_an_belvick_carry_chain_node(CDB_ATOM_NODE* sink) override; \
    void collapse_source_into_sink_for_normal_sink(CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink,   \
                                                   std::vector<CDB_ATOM_OTERM*>& list_of_inputs, \
                                                   ITERM_FLAGS* flags) override;                 \
    void collapse_source_into_sink_for_belvick_arithmetic_sink(CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink,   \
                                                               std::vector<CDB_ATOM_OTERM*>& list_of_inputs, \
                                                               ITERM_FLAGS* flags) override;                 \
    void reorder_inputs(std::vector<CDB_ATOM_OTERM*>& list_of_inputs, CDB_ATOM_OTERM** reordered_inputs, \
                        ITERM_FLAGS* flags, CDB_ATOM_NODE* sink, CDB_ATOM_NODE* source) override;        \
    void calculate_collapsed_node_output_for_specific_input_value(CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink, \
                                                                  int input_combination,                      \
                                                                  CDB_ATOM_OTERM** reordered_inputs,          \
                                                                  int* lut_inputs) override;                  \
    bool is_a_kesmin_qfbk_node(CDB_ATOM_NODE* node) override; \
    bool is_node_supported_by_constant_propagator_as_sink(CDB_ATOM_NODE* node,                      \
                                                          unsigned long long* mask) const override; \
    bool is_iterm_driven_by_constant(const CDB_ATOM_ITERM* iterm, int* constant) const override; \
    bool is_oterm_supported_by_constant_propagator_as_driver(CDB_ATOM_OTERM* oterm,                    \
                                                             unsigned long long* mask) const override; \
    void collapse_constant_into_node_for_arithmetic_mode_node(unsigned long long* mask, const int& input, \
                                                              const int& constant,                        \
                                                              bool shared_input) const override;          \
    void set_fd_lutmask(CDB_ATOM_NODE* node, const CDB_LUTMASK& mask) override;

class RUVE_NETLIST_SWEEPER {
public:
    RUVE_NETLIST_SWEEPER(RUVE_API* api, RUVE_CDB_INTERFACE* cdb_interface, CDB_ATOM_NETLIST* netlist,
                         RUVE_NET_UTIL* net_util, int max_lut_inputs)
        : m_fsyn_api(api),
          m_fsyn_cdb_interface(cdb_interface),
          m_atom_netlist(netlist),
          m_fsyn_net_util(net_util),
          m_max_lut_inputs(max_lut_inputs) {}
    // Slots 0, 1.
    virtual ~RUVE_NETLIST_SWEEPER() = default;
    RUVE_NETLIST_SWEEPER(const RUVE_NETLIST_SWEEPER&) = delete;
    RUVE_NETLIST_SWEEPER& operator=(const RUVE_NETLIST_SWEEPER&) = delete;

    int get_max_lut_inputs() const { return m_max_lut_inputs; }
    RUVE_NET_UTIL* get_net_util() const { return m_fsyn_net_util; }

    // ---- Driver ----
    // The whole sweep; returns the number of netlist operations performed.
    int run();

    // ---- Virtual slots, in slot order ----
    // 2: node remover, number of removals.
    virtual int remove_nodes() = 0;
    // 3: once per run after the pass loop, number of operations.
    virtual int legalize_netlist() = 0;
    // 4-15: node collapser.
    virtual bool is_source_node_collapsable(CDB_ATOM_NODE* source) = 0;
    virtual bool is_sink_iterm_collapsable_general_checks(CDB_ATOM_NODE* source, CDB_ATOM_ITERM* fanout_iterm) = 0;
    virtual bool is_sink_iterm_collapsable_normal_mode(CDB_ATOM_NODE* source, CDB_ATOM_ITERM* fanout_iterm) = 0;
    virtual bool is_sink_iterm_collapsable_arithmetic_mode(CDB_ATOM_NODE* source, CDB_ATOM_ITERM* fanout_iterm) = 0;
    virtual bool is_sink_iterm_collapsable_check_inputs_availability(CDB_ATOM_NODE* source,
                                                                     CDB_ATOM_ITERM* fanout_iterm) = 0;
    // Appends the node's distinct LUT-input drivers to the list (outputs of
    // the atom with id excluded_node_id are left out; -1 leaves out none),
    // with the flags of the first input term found per driver.
    virtual bool build_input_list(CDB_ATOM_NODE* node, std::vector<CDB_ATOM_OTERM*>& list_of_inputs,
                                  int excluded_node_id, ITERM_FLAGS* flags) = 0;
    virtual bool is_an_belvick_carry_chain_node(CDB_ATOM_NODE* sink) = 0;
    virtual void collapse_source_into_sink_for_normal_sink(CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink,
                                                           std::vector<CDB_ATOM_OTERM*>& list_of_inputs,
                                                           ITERM_FLAGS* flags) = 0;
    virtual void collapse_source_into_sink_for_belvick_arithmetic_sink(CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink,
                                                                       std::vector<CDB_ATOM_OTERM*>& list_of_inputs,
                                                                       ITERM_FLAGS* flags) = 0;
    // Fills the 9-entry reordered_inputs (driver per LUT position) and moves
    // the flags with the drivers.
    virtual void reorder_inputs(std::vector<CDB_ATOM_OTERM*>& list_of_inputs, CDB_ATOM_OTERM** reordered_inputs,
                                ITERM_FLAGS* flags, CDB_ATOM_NODE* sink, CDB_ATOM_NODE* source) = 0;
    // Fills the 9-entry lut_inputs (value per port type - 11, entry 7 the
    // carry input) of the sink for one input combination.
    virtual void calculate_collapsed_node_output_for_specific_input_value(CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink,
                                                                          int input_combination,
                                                                          CDB_ATOM_OTERM** reordered_inputs,
                                                                          int* lut_inputs) = 0;
    virtual bool is_a_kesmin_qfbk_node(CDB_ATOM_NODE* node) = 0;
    // 16-20: constant propagator.
    virtual bool is_node_supported_by_constant_propagator_as_sink(CDB_ATOM_NODE* node,
                                                                  unsigned long long* mask) const = 0;
    virtual bool is_iterm_driven_by_constant(const CDB_ATOM_ITERM* iterm, int* constant) const = 0;
    virtual bool is_oterm_supported_by_constant_propagator_as_driver(CDB_ATOM_OTERM* oterm,
                                                                     unsigned long long* mask) const = 0;
    virtual void collapse_constant_into_node_for_arithmetic_mode_node(unsigned long long* mask, const int& input,
                                                                      const int& constant, bool shared_input) const = 0;
    virtual void set_fd_lutmask(CDB_ATOM_NODE* node, const CDB_LUTMASK& mask) = 0;

    // ---- Node collapser ----
    int collapse_nodes(bool unused);
    bool collapse_into_single_sink(CDB_ATOM_NODE* source);
    // The single-sink rule's first test, which refuses most sources: the
    // source's comb output drives more than one term, or its one term belongs
    // to the source itself or is no LUT input.  Reads only that output's list
    // and its first term (returned in `fanout`, null when none); a refusal
    // by it is silent.
    bool single_sink_fanout_refuses(CDB_ATOM_NODE* source, CDB_ATOM_ITERM** fanout) const;
    bool collapse_into_multiple_sinks(CDB_ATOM_NODE* source);
    bool collapse_source_into_sink(CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink);
    bool is_sink_iterm_collapsable(CDB_ATOM_NODE* source, CDB_ATOM_ITERM* fanout_iterm);
    bool merge_region_constraints(CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink);
    // The first index i < n with array[i] == oterm, or -1 (also for n <= 0).
    static int find_element_in_array(CDB_ATOM_OTERM* const* array, const CDB_ATOM_OTERM* oterm, int n);

    // ---- Node remover ----
    int remove_rams();
    bool is_oterm_removable(CDB_ATOM_OTERM* oterm);
    int remove_dangling_iterms();

    // ---- Loop limits ----
    // Every loop of the sweeper is bounded (passes of run, collapser
    // iterations, remover scans, propagator iterations); a loop that reaches
    // its limit while still changing ends with a level-0 warning.
    static constexpr int DEFAULT_LOOP_LIMIT = 3000;
    struct LOOP_LIMITS {
        int passes = DEFAULT_LOOP_LIMIT;
        int collapser_iterations = DEFAULT_LOOP_LIMIT;
        int remover_scans = DEFAULT_LOOP_LIMIT;
        int propagator_iterations = DEFAULT_LOOP_LIMIT;
    };
    const LOOP_LIMITS& get_loop_limits() const { return m_loop_limits; }
    void set_loop_limits(const LOOP_LIMITS& limits) { m_loop_limits = limits; }

    // Number of passes of the last run.
    int get_number_of_passes() const { return m_number_of_passes; }

    // ORs an evaluator answer into a truth table at bit position: 0 and 1
    // set bit position or nothing; -1 (the asked output is not connected)
    // sets bit position and every higher bit, as a signed 64-bit value would.
    static unsigned long long or_value_into_mask(unsigned long long mask, int value, int position);

    // ---- Constant propagator ----
    int propagate_constants();
    int collapse_all_constants_to_lutmask(CDB_ATOM_NODE* node);
    // collapse_all_constants_to_lutmask for a supported sink whose mask the
    // support test gave; LUT inputs below first_input are known not to be
    // driven by a constant.
    int fold_constants_into_mask(CDB_ATOM_NODE* node, unsigned long long mask, int first_input = 0);
    // The first connected LUT input at or after `from` that the family's
    // constant test accepts, or m_max_lut_inputs when there is none.
    int next_constant_input(CDB_ATOM_NODE* node, int from, CDB_ATOM_ITERM** iterm, int* constant) const;
    // The Shannon cofactor of the mask for input = constant; also returns it.
    unsigned long long collapse_constant_to_lutmask(unsigned long long* mask, int const& input,
                                                    int const& constant) const;

protected:
    // ---- Shared pieces of the family rules ----
    // The comb and carry masks of the sink after a collapse, over every input
    // combination through slot 14 and the net utility's evaluators; bit
    // positions follow the sink's per-input LUT polarity.
    void compute_collapsed_masks(CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink, CDB_ATOM_OTERM** reordered_inputs,
                                 unsigned long long* comb_mask, unsigned long long* carry_mask);
    // Value of reordered position `index` in `input_combination`; -1 (with the
    // internal error "index != OPEN") for a driver not in the array: 0.
    int position_value(CDB_ATOM_OTERM** reordered_inputs, const CDB_ATOM_OTERM* driver, int input_combination) const;
    // The source pass of slot 14: the source's LUT inputs from the reordered
    // positions (ties give their electrical level), then its comb output.
    // Clears lut_inputs and leaves them cleared.
    int evaluate_source_for_combination(CDB_ATOM_NODE* source, int input_combination,
                                        CDB_ATOM_OTERM** reordered_inputs, int* lut_inputs);
    // The electrical level of a tied term: 1 for VCC, 0 for GND.
    static int tie_value(const CDB_ATOM_ITERM* iterm);
    // Whether every field of the two flag entries is equal.
    static bool iterm_flags_equal(const ITERM_FLAGS& a, const ITERM_FLAGS& b);
    // A sink term fed by any output of the source carries the invert flag:
    // the evaluations do not model the inversion, so such a sink is refused.
    static bool is_fed_inverted_by(const CDB_ATOM_NODE* sink, const CDB_ATOM_NODE* source);
    // The atom of a fanout term; a null term reports "fanout_iterm".
    static CDB_ATOM_NODE* sink_of(CDB_ATOM_ITERM* fanout_iterm);
    // The DB_DATA_D term tied to VCC: exists, connected, no driver, not inverted.
    static bool is_tied_to_vcc(const CDB_ATOM_ITERM* iterm);
    // Reconnects LUT position j of the sink to reordered_inputs[j] with
    // flags[j] (create, disconnect, restore flags, connect).
    void connect_position(CDB_ATOM_NODE* sink, DB_INPUT_PORT_TYPE port, CDB_ATOM_OTERM* driver, ITERM_FLAGS& flags);

    // The 4-input input list (the 4-LUT and kesmin rules): the node's LUT
    // inputs with a driver, in term order; drivers of atom excluded_node_id are
    // left out (only its DB_COMB_OUT when comb_out_only); at most 6 drivers,
    // and every term of one driver must carry equal flags.
    bool append_lut_input_drivers(CDB_ATOM_NODE* node, std::vector<CDB_ATOM_OTERM*>& list_of_inputs,
                                  int excluded_node_id, ITERM_FLAGS* flags, bool comb_out_only);
    // The number of distinct drivers of the merged cell (6 cleared flag
    // entries), or -1 when either input list refuses; the drivers go to
    // `drivers` when given.
    // source_inputs gets the source's own count when given.
    int count_merged_inputs(CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink,
                            std::vector<CDB_ATOM_OTERM*>* drivers = nullptr, int* source_inputs = nullptr);
    // count_merged_inputs for the sink of fanout_iterm; -1 also for a missing
    // argument (reported as "fanout_iterm").
    int count_merged_inputs_at(CDB_ATOM_NODE* source, CDB_ATOM_ITERM* fanout_iterm,
                               std::vector<CDB_ATOM_OTERM*>* drivers = nullptr);
    // Slot 14's first step on the 4-input families: the arguments are present
    // (a missing one is reported by name) and the source's value in the
    // combination goes to source_value.
    bool evaluate_source_of_collapse(CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink, int input_combination,
                                     CDB_ATOM_OTERM** reordered_inputs, int* lut_inputs, int* source_value);
    // Moves the driver at position 2 (with its flags) to position 3 and puts
    // driver/flags at position 2; position 3 must have been empty.
    static void insert_at_position_2(CDB_ATOM_OTERM** reordered_inputs, ITERM_FLAGS* flags, CDB_ATOM_OTERM* driver,
                                     const ITERM_FLAGS& driver_flags);
    // Copies the input list to positions 0 .. n-1 and clears the rest of 9;
    // false (reported) when an argument is null.
    static bool copy_input_list(const std::vector<CDB_ATOM_OTERM*>& list_of_inputs, CDB_ATOM_OTERM** reordered_inputs,
                                ITERM_FLAGS* flags, CDB_ATOM_NODE* sink);

    // Slot 17's first steps on the 4-input families: constant = -1, then a
    // tie gives its mask-index value (true).  `driver` gets the term's driver
    // unless the term is inverted (the fold does not model the complement).
    static bool read_tied_constant(const CDB_ATOM_ITERM* iterm, int* constant, CDB_ATOM_OTERM** driver);
    // A 4-input mask of exactly 0xFFFF is constant 1, of 0 constant 0.
    static bool constant_of_4_input_mask(unsigned long long mask, int* constant);

    // The remove loop shared by the families: the decision for one atom says
    // what happened to it.
    enum REMOVAL_DECISION { KEEP_NODE = 0, REMOVE_NODE = 1, REMOVED_COMBOUT = 2, REMOVED_REGOUT = 3 };
    typedef REMOVAL_DECISION (*REMOVAL_DECIDER)(RUVE_NETLIST_SWEEPER* sweeper, CDB_ATOM_NODE* node);
    // Returns removed atoms + removed register outputs + removed comb outputs.
    int remove_nodes_with(REMOVAL_DECIDER decide);
    // A cell chosen for removal that is don't-touch for removal is reported
    // (it still goes).
    void report_dont_touch_removal(CDB_ATOM_NODE* node);
    // The remover's closing lines.
    static void print_remover_statistics(int removed_nodes, int removed_regouts, int removed_combouts, int scans);

    RUVE_API* m_fsyn_api;
    RUVE_CDB_INTERFACE* m_fsyn_cdb_interface;
    CDB_ATOM_NETLIST* m_atom_netlist;
    RUVE_NET_UTIL* m_fsyn_net_util;
    int m_max_lut_inputs;
    // Set by the collapser while a source is tried against all its sinks (1)
    // or a single sink (0); read by the 6-LUT rules.
    int m_collapsing_into_multiple_sinks = 0;
    LOOP_LIMITS m_loop_limits;
    int m_number_of_passes = 0;
    // Storage of count_merged_inputs' list, kept between calls.
    std::vector<CDB_ATOM_OTERM*> m_merged_inputs_scratch;
    // Set by a family whose build_input_list only calls
    // append_lut_input_drivers (the 4-input and kesmin rules).
    bool m_input_lists_from_lut_drivers = false;
    // Set by a family whose input count (slot 8) only reads the netlist and
    // writes and reports nothing for a source and a sink that are both LUT
    // cells outside arithmetic mode: the single-sink rule may then ask it
    // before the other source and sink tests (all of them only read, so a
    // refusal by any is the same silent refusal).
    bool m_quiet_inputs_check = false;
    // Set by a family whose constant test (is_iterm_driven_by_constant)
    // only reads the netlist and writes nothing: the propagator may then
    // look for a constant input before it asks whether the atom may change.
    bool m_quiet_constant_test = false;
    // Set by a family whose constant test takes a driven term as constant
    // only when its driver is a DB_COMB_OUT term of a combinational cell whose
    // LUT mask is 0 or 0xFFFF: the propagator then lists those terms before
    // it scans, and the test reads no driver outside the list.
    bool m_constant_drivers_by_mask = false;
    // While propagate_constants scans with such a family: every such term of
    // the netlist, kept as folds change masks (membership only, never walked).
    bool m_constant_drivers_known = false;
    std::unordered_set<const CDB_ATOM_OTERM*> m_constant_drivers;
    // Puts the node's DB_COMB_OUT terms in the list or, when they may be in
    // it, takes them out, by its LUT mask now.
    void note_constant_drivers_of(const CDB_ATOM_NODE* node, bool may_be_listed);
    // False when the list is kept and the driver is not in it: the driver is
    // no constant for such a family's test.
    bool may_drive_constant(const CDB_ATOM_OTERM* driver) const {
        return !m_constant_drivers_known || m_constant_drivers.count(driver) != 0;
    }
    // While count_merged_inputs builds its list with such a family: the
    // first input term of each driver of the list, in list order, in place
    // of the flags (which nobody reads there).
    std::vector<CDB_ATOM_ITERM*>* m_first_terms_of_list = nullptr;
    std::vector<CDB_ATOM_ITERM*> m_merged_first_terms;
    // The flag entries count_merged_inputs passes with such a family.
    ITERM_FLAGS m_unread_flags[9];

    // ---- Repeated quiet steps inside run() ----
    // A remover or propagator call of run() that changed nothing, reported
    // no internal error and wrote no line of its own while scanning is
    // remembered with the netlist's edit count and run()'s count of changing
    // steps; so is the remover's last scan, which changed nothing, when the
    // netlist holds no RAM (the remover's RAM step is not repeated there).
    // A later call of the same step that finds both counts (and the trace
    // settings) as they were would scan the same netlist and change nothing
    // again: it writes the lines of such a call without the scan.  Only
    // run() turns this on: between its steps nothing but the sweeper touches
    // the netlist, and every changing step is counted.
    struct QUIET_STEP {
        bool valid = false;
        REMOVAL_DECIDER step = nullptr;  // the remover's decider; null for the propagator
        unsigned long netlist_edits = 0;
        int run_changes = 0;
        bool trace_enabled = false;
        int trace_level = 0;
    };
    // The state a step's scan starts from, read before the scan.
    struct SCAN_START {
        unsigned long netlist_edits;
        size_t internal_errors;
        unsigned long trace_lines;
    };
    SCAN_START scan_start() const;
    bool repeats_quiet_step(const QUIET_STEP& quiet, REMOVAL_DECIDER step) const;
    // Remembers the step as quiet when its scan, started at `start`, changed
    // nothing, edited nothing, reported nothing and wrote `own_lines` lines;
    // run_changes is run()'s count of changing steps once this call has
    // returned.
    void remember_quiet_step(QUIET_STEP* quiet, REMOVAL_DECIDER step, const SCAN_START& start, bool changed,
                             unsigned long own_lines, int run_changes);
    bool m_in_run = false;
    int m_run_changes = 0;
    QUIET_STEP m_quiet_remover;
    QUIET_STEP m_quiet_propagator;

    // ---- Collapser refusals kept inside run() ----
    // Set by a family whose collapse decision for a source reads only the
    // source, its output terms' fanout terms and their atoms, the connected
    // state of those atoms' outputs, and settings nothing in run() changes
    // (don't-touch tables, regions, boundary ports of unedited terms).  Every
    // edit the sweeper makes to such state stamps the atom it changes.
    bool m_local_collapse_decisions = false;
    // A source refused when the netlist edit count stood at netlist_edits,
    // with `fanouts` fanout terms over its outputs; connected-output masks of
    // the fanout terms' atoms, in fanout order, from masks_begin on in
    // m_refusal_masks.
    // (16 bytes: the table keeps blocks of consecutive ids.)
    struct COLLAPSE_REFUSAL {
        unsigned long netlist_edits = 0;
        uint32_t masks_begin = 0;
        uint16_t fanouts = 0;
        bool valid = false;
    };
    // Refusals by atom id; used only inside run() and only with
    // m_local_collapse_decisions, and not while the change log is written
    // (its don't-touch rule reads atoms further away).
    RUVE_ID_TABLE<COLLAPSE_REFUSAL> m_refusals;
    std::vector<unsigned long long> m_refusal_masks;
    bool m_keep_refusals = false;
    // Calls of merge_region_constraints: a refusal that reached it is not kept.
    unsigned long m_region_merges = 0;
    // Bit i set when output term i of the atom drives something; ~0 when the
    // atom has more than 63 output slots.
    static unsigned long long connected_outputs(const CDB_ATOM_NODE* node);
    // Whether the source was refused before and nothing its decision reads has
    // changed since: the decision would be the same refusal, with no line,
    // report or edit.
    bool refusal_stands(const CDB_ATOM_NODE* source) const;
    // Records a refusal of the source whose evaluation started at `start` when
    // it edited, reported and wrote nothing and did not merge regions.
    void remember_refusal(const CDB_ATOM_NODE* source, const SCAN_START& start, unsigned long region_merges);
};
