// The netlist test harness (algorithm id 15, "UTIL", every family).
//
// Not an optimisation: a test string queues it to disturb the netlist in
// checkable ways and to run debug actions.  It breaks a circuit's function by
// swapping LUT inputs, replaces a don't-touch node by a copy, rewrites dorrel
// latches (dominance switch, data-and-enable removal, clear and preset
// removal) and counts the latch types it produced, logs every latch for
// migration, checks that an optimisation signature names this project, and
// raises an internal error at its end on request (KILL).
//
// Its iteration runs the enabled actions in a fixed order: the delay dump,
// the latch scrambling test, the latch logging, the circuit breaking and the
// don't-touch violation.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "db/ruve/ruve_algorithm_base.h"
#include "db/ruve/ruve_net_util.h"
#include "suite/cdb/cdb.h"

// Counters of the latch-type classification: one per 7-bit latch-type index.
static constexpr int LLT_LATCH_TYPE_ARRAY_SIZE = 128;

// One LUT input of a latch being rewritten; the latch operations keep six of
// them, entry k for port type DB_DATA_A + k.
struct RUVE_LATCH_INPUT_PATH_INFO {
    CDB_ATOM_OTERM* source = nullptr;  // driver of the input, or null
    ITERM_FLAGS flags;                 // saved flags of the input term
    DB_INPUT_PORT_TYPE port = DB_MAX_INPUT_PORT_TYPE;
    bool is_vcc = false;  // connected without a source, invert flag clear
    bool is_gnd = false;  // connected without a source, invert flag set
};

class RUVE_UTIL : public RUVE_ALGORITHM_BASE {
public:
    // Reads the parameters (tracing each as it goes) and, with CHECK_PROJECT,
    // posts an error when the required project name is not this project's.
    RUVE_UTIL(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
    // Writes the latch-type coverage (REG_TEST_LATCH_LEG), then, with KILL,
    // raises the internal error that stops the compile.
    ~RUVE_UTIL() override;

    std::string get_shortname() override { return "UTIL"; }
    const char* key_defaults_row() override { return "UTIL"; }
    std::string get_gui_name() override { return "UTIL"; }
    // The enabled actions in order; the sum of their counts.
    int do_iter() override;

    // ---- The latch scrambling test (family 27) ----

    // Seeds the C library generator, then for every latch in node order traces
    // its stored and derived migration cell ids and scrambles it; returns the
    // latches scrambled.
    int reg_test_latch_legalizer();
    // Random edits of one latch (cycles of five draws from the API's
    // generator), then its type is counted.  A latch none of whose LUT inputs
    // is driven by a signal has nothing to swap: it gets a warning naming it,
    // draws nothing and is left as it is (false).
    bool scramble_latch(CDB_ATOM_NODE* node);
    // Exchanges a driven input of the latch with another input and keeps its
    // function (mask and latch record follow).
    void do_latch_input_port_random_swap(CDB_ATOM_NODE* node, CDB_ATOM_LATCH_INFO* latch_info,
                                         std::vector<RUVE_LATCH_INPUT_PATH_INFO>& paths);
    // The API's draws: a uniform number in [0, 1] (the new state / 2^64,
    // rounded once to float) and an index below n (the new state mod n).
    float draw_uniform();
    int draw_index(int n);

    // ---- Circuit breaking and the don't-touch violation ----

    // Swaps two randomly drawn driven data inputs on each LUT, in node-list
    // order, until the break count is used up; returns the LUTs broken.
    int break_circuit();
    // Replaces the first LUT or register whose only output with fanout is
    // protected against modification kind 34 by a copy at its location that
    // takes over every fanout, and deletes the original.  With no such node
    // it posts a warning saying so and changes nothing (false).
    bool recreate_dont_touch_node();

    // ---- Latch transformations (dorrel latches: the output feeds back into
    // the LUT; masks in natural order) ----

    // Infers from the mask which control dominates and the polarity of the
    // preset and the clear (active low is true where the latch has none).
    void check_reset_preset_type(CDB_ATOM_NODE* node, CDB_ATOM_LATCH_INFO* latch_info, bool& clear_dominant,
                                 bool& preset_active_low, bool& clear_active_low);
    // Reports every inverted LUT input that is not tied.
    void check_latch_iterms(CDB_ATOM_NODE* node);
    // Enable-less latches with a clear and a preset: the other control
    // dominates afterwards.  `paths` is not used.
    void do_latch_dominance_switch(CDB_ATOM_NODE* node, CDB_ATOM_LATCH_INFO* latch_info,
                                   std::vector<RUVE_LATCH_INPUT_PATH_INFO>& paths);
    // Latches with a clear, a preset and an enable: the enable and data
    // inputs are disconnected and the latch always holds.
    void do_latch_data_enable_removal(CDB_ATOM_NODE* node, CDB_ATOM_LATCH_INFO* latch_info,
                                      std::vector<RUVE_LATCH_INPUT_PATH_INFO>& paths);
    // Latches with a live enable: the chosen controls are disconnected and
    // the mask becomes that of the latch without them.
    void do_latch_clear_preset_removal(CDB_ATOM_NODE* node, CDB_ATOM_LATCH_INFO* latch_info,
                                       std::vector<RUVE_LATCH_INPUT_PATH_INFO>& paths, bool remove_clear,
                                       bool remove_preset);
    // Classifies the latch and counts its type.
    void log_latch_type_covered(CDB_ATOM_NODE* node);
    // The coverage report: a header and 26 lines of latch types with counts.
    void output_latch_types_covered();
    // Writes every latch to the change log while logging; returns the latches.
    int reg_test_migrate_all_latches();

    // The moves the latch scrambler makes on the next latch: LLT_NUM_MOVES,
    // or with LLT_RAND_NUM_MOVES the API's next random value modulo
    // LLT_NUM_MOVES; 0 (and no draw) when LLT_NUM_MOVES is at most 0.
    int llt_moves_for_next_latch();

    // ---- The parameters as read ----
    bool get_dump_timing() const { return m_dump_timing; }
    bool get_kill() const { return m_kill; }
    bool get_reg_test_latch_leg() const { return m_reg_test_latch_leg; }
    bool get_reg_test_mig_latch() const { return m_reg_test_mig_latch; }
    int get_rand_seed() const { return m_rand_seed; }
    int get_num_nodes_to_break() const { return m_num_nodes_to_break; }
    bool get_break_dont_touch() const { return m_break_dont_touch; }
    bool get_llt_rand_num_moves() const { return m_llt_rand_num_moves; }
    int get_llt_num_moves() const { return m_llt_num_moves; }
    // The coverage counters (null unless REG_TEST_LATCH_LEG is on).
    const int* get_llt_latch_types_covered() const { return m_llt_latch_types_covered; }

private:
    bool for_each_latch(const std::function<void(CDB_ATOM_NODE*)>& visit);
    bool m_dump_timing;
    bool m_kill;
    bool m_reg_test_latch_leg;
    bool m_reg_test_mig_latch;
    int m_rand_seed;
    int m_num_nodes_to_break;
    bool m_break_dont_touch;
    bool m_llt_rand_num_moves;
    int m_llt_num_moves;
    float m_llt_prob_port_swap;
    float m_llt_prob_clr_remove;
    float m_llt_prob_prs_remove;
    float m_llt_prob_data_en_remove;
    float m_llt_prob_dom_switch;
    int* m_llt_latch_types_covered;  // owned
    RUVE_NET_UTIL* m_net_util;        // not owned
    RUVE_CDB_INTERFACE* m_cdb_interface;  // not owned

    void read_parameters();
    // Disconnects a removed latch input, clears its inversion when set (a
    // disconnected term carries none) and updates its path entry.
    void disconnect_latch_input(CDB_ATOM_ITERM* iterm, std::vector<RUVE_LATCH_INPUT_PATH_INFO>& paths,
                                bool save_flags_always);
    // The latch's own sanity check after a transformation.
    void check_latch_sanity(CDB_ATOM_NODE* node);
};
