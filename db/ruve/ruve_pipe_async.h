// Asynchronous-signal pipelining (algorithm id 9).
//
// Reset-like nets that a synchronization register fans out (directly or
// through one global clock buffer) only to asynchronous inputs are found in
// an early flow (the evaluation phase: the critical ones are kept in a
// process-wide set) and rebuilt in the late flow (the execution phase) as a
// placed tree of pipeline registers near the destinations plus a chain back
// to the synchronization register.  Every signal examined leaves a report
// entry; the table of entries is written when the last kept signal is done.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "db/ruve/ruve_algorithm_base.h"
#include "suite/cdb/cdb_types.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class MSG_I;
class MSG_W;
class RUVE_NET_UTIL;

// Worst slack of a net without fanouts, and the empty box's minimum.
constexpr int RUVE_PIPE_ASYNC_INFINITY = 1073741824;

// An output term named without a pointer, so that it survives the netlist
// changes between the flows.  The order compares the atom id alone, as an
// unsigned number: two terms of one atom are one entry.
struct PIPE_ASYNC_OTERM {
    int atom_id;
    DB_OUTPUT_PORT_TYPE port;
    bool operator<(const PIPE_ASYNC_OTERM& other) const {
        return static_cast<unsigned>(atom_id) < static_cast<unsigned>(other.atom_id);
    }
};

// One row of the pipelining report table.  A pipelined signal's row also
// records what the execution built and removed for it: the atom ids of its
// pipeline registers and of the clock buffer it demoted (-1: none).
struct PIPE_ASYNC_REPORT_ENTRY {
    int atom_id;
    DB_OUTPUT_PORT_TYPE port;
    int stages;
    int registers;
    std::string note;
    std::vector<int> pipeline_registers = {};
    int demoted_buffer = -1;
};

// The signals the evaluation chose, kept from the early to the late flow.
extern std::set<PIPE_ASYNC_OTERM> async_sources;
// The report rows of both phases of one compile, in order of creation.
extern std::list<PIPE_ASYNC_REPORT_ENTRY> async_signal_report_entries;

// One destination of the signal being pipelined: the fanout input term
// itself, since a node may take the signal on several terms of one port
// type (the clear slots of a DSP block), each of which must be moved.
struct REG_NODE {
    CDB_ATOM_NODE* node;
    CDB_ATOM_ITERM* iterm;    // the fanout input term
    DB_INPUT_PORT_TYPE port;  // the port the fanout input is used as
    int x;
    int y;
};

// The signal being pipelined.
struct ASYNC_SOURCE {
    CDB_ATOM_OTERM* source_oterm = nullptr;  // clock_buf_oterm when there is a buffer, else sync_reg_oterm
    CDB_ATOM_NODE* sync_reg = nullptr;
    CDB_ATOM_OTERM* sync_reg_oterm = nullptr;
    CDB_ATOM_NODE* clock_buf = nullptr;
    CDB_ATOM_OTERM* clock_buf_oterm = nullptr;
    std::vector<REG_NODE> dst_regs;
};

// One LAB of the placement board.
struct PLACEMENT_BOARD_ENTRY {
    bool has_destination = false;
    bool covered = false;
    std::vector<REG_NODE> destinations;
};

// One pipeline register of a stage.
struct PIPE_REG {
    int x;
    int y;
    std::vector<REG_NODE> children;
    int distance;
    CDB_ATOM_NODE* node;
};

// Inclusive LAB bounds.
struct REGION_BOX {
    int min_x;
    int max_x;
    int min_y;
    int max_y;
};

class RUVE_PIPE_ASYNC : public RUVE_ALGORITHM_BASE {
public:
    typedef std::shared_ptr<std::set<int>> CLIQUE;
    typedef std::map<int, CLIQUE> CLIQUE_MAP;

    RUVE_PIPE_ASYNC(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
    ~RUVE_PIPE_ASYNC() override;

    std::string get_shortname() override { return "PIPE_ASYNC"; }
    const char* key_defaults_row() override { return "PIPE_ASYNC"; }
    std::string get_gui_name() override { return "automatic asynchronous signal pipelining"; }
    void init_algo(int& np, e_ALGO_BOOL& icp_at_end, double& fom, e_ALGO_BOOL& restore_netlist) override;
    void init_pass(int pass, int& ni, int& hci) override;
    int do_iter() override;
    void fini_algo() override;
    void result_undone() override;
    bool print_estimated_improvement() override { return false; }

    // Whether the atom of the terminal is in async_sources (traced at level
    // 100 when it is); a null terminal is an internal error and false.
    static bool static_is_critical_asynchronous_source(CDB_ATOM_OTERM* src_oterm);
    // Empties the kept set and the report list (for tests; the engine never does).
    static void clear_process_state();
    // For each pipeline register the recorded pipelined signals built, the
    // atom ids of the signal's own atoms: its synchronization register and
    // the clock buffer demoted for it.
    static std::map<int, std::vector<int>> pipeline_register_sources();
    // Empties the report list: the API does when it is made, so that a
    // compile reports its own signals only.
    static void clear_report_entries();

    // ---- Evaluation ----
    void find_asynchronous_signals();
    void find_asynchronous_signals(DB_INPUT_PORT_TYPE port);
    bool is_asynchronous_signal_pipelineable(CDB_ATOM_OTERM* src, MSG_I* parent);
    bool are_all_fanouts_asynchronous(CDB_ATOM_OTERM* src, MSG_I* parent);
    bool is_iterm_fed_by_constant_node(CDB_ATOM_ITERM* iterm);
    bool is_port_type_asynchronous(DB_INPUT_PORT_TYPE port) const;
    bool is_ff_node(CDB_ATOM_NODE* node) const;
    int get_net_slack(CDB_ATOM_OTERM* src);
    void init_asynchronous_port_types();
    void init_reg_data_in_port();
    // The dump file's name for a signal name: every character outside
    // [A-Za-z0-9_.-] becomes '_', ".." becomes "__", at most 200 characters.
    static std::string dump_file_name(const std::string& signal_name);

    // ---- Execution ----
    int do_pipelining();
    void setup_curr_async_source();
    void erase_signal_of(int atom_id);
    void init_pass_parameters();
    int get_target_period();
    int find_longest_period(CDB_ATOM_OTERM* oterm, int extra_delay);
    int get_register_reach(double period);
    int get_register_reach_for_dorrel(double period);
    int find_all_dest_regs(ASYNC_SOURCE* source, bool on_board);
    void initialize_potential_node_id_to_clique_map();
    bool add_to_effective_clique_if_necessary(CDB_ATOM_NODE* node);
    REGION_BOX get_bounding_box_around_dst_regs(ASYNC_SOURCE* source);
    REGION_BOX shrink_bounding_box(REGION_BOX box);
    static int manhattan_distance(int x1, int y1, int x2, int y2);
    void reset_placement_board();
    void place_initial_pipe_regs(REGION_BOX box);
    void sort_pipe_regs_by_distance(int x, int y);
    int assign_pipe_regs_children(int expected);
    int create_pipeline_register_tree();
    int insert_pipeline_register_chain();
    void legalize_pipe_regs();

    // ---- Report ----
    void create_report_entry(CDB_ATOM_OTERM* oterm, int stages, int registers, const std::string& note);
    void record_chain(int demoted_buffer);
    void write_report();

    // ---- Netlist edits ----
    CDB_ATOM_NODE* create_pipeline_register(CDB_ATOM_OTERM* driver, const std::vector<CDB_ATOM_ITERM*>& inputs,
                                            int x, int y);
    CDB_ATOM_NODE* create_pipeline_register_blv(CDB_ATOM_OTERM* driver, const std::vector<CDB_ATOM_ITERM*>& inputs,
                                                int x, int y);
    CDB_ATOM_NODE* create_pipeline_register_ksm(CDB_ATOM_OTERM* driver, const std::vector<CDB_ATOM_ITERM*>& inputs,
                                                int x, int y);
    bool demote_global(ASYNC_SOURCE* source);
    void create_timing_assignments();

    // ---- State, for the tests ----
    int get_state() const { return m_state; }
    int get_pipeline_register_reach() const { return m_pipeline_register_reach; }
    void set_pipeline_register_reach(int reach) { m_pipeline_register_reach = reach; }
    int get_pipe_stage() const { return m_pipe_stage; }
    void set_pipe_stage(int stage) { m_pipe_stage = stage; }
    int get_total_registers() const { return m_total_registers; }
    const std::vector<std::vector<PIPE_REG>>& get_pipe_regs() const { return m_pipe_regs; }
    std::vector<std::vector<PIPE_REG>>& pipe_regs() { return m_pipe_regs; }
    ASYNC_SOURCE* get_curr_async_source() const { return m_curr_async_source.get(); }
    const std::vector<DB_INPUT_PORT_TYPE>& get_async_port_types() const { return m_async_port_types; }
    DB_INPUT_PORT_TYPE get_reg_data_in_port() const { return m_reg_data_in_port; }
    int get_slack_threshold() const { return m_slack_threshold; }
    void set_current_source(int atom_id, DB_OUTPUT_PORT_TYPE port) {
        m_curr_source_id = atom_id;
        m_curr_source_port = port;
    }
    void set_state(int state) { m_state = state; }
    void open_stage() {
        m_pipe_regs.resize(size_t(m_pipe_stage) + 1);
        m_pipe_regs[size_t(m_pipe_stage)].clear();
    }
    MSG_I* get_current_signal_message() const { return m_msg_i_late_fsyn_current_signal; }
    void set_current_signal_message(MSG_I* message) { m_msg_i_late_fsyn_current_signal = message; }
    MSG_I* get_late_parent_message() const { return m_msg_i_late_fsyn_info; }

private:
    bool is_late_flow_running() const;
    bool is_early_flow_running() const;
    // The LAB of an atom from the chip map; (-1, -1) when it has none.
    void chip_map_location(CDB_ATOM_NODE* node, int* x, int* y) const;
    PLACEMENT_BOARD_ENTRY* board_entry(int x, int y);
    // Moves the inputs onto the new register's output (all must be driven by
    // the driver); the number moved.
    int move_inputs_to_register(CDB_ATOM_OTERM* driver, const std::vector<CDB_ATOM_ITERM*>& inputs,
                                CDB_ATOM_OTERM* reg_out);
    // Clocks the new register like the synchronization register; false when
    // no clock source is found (reported).
    bool connect_pipeline_clock(CDB_ATOM_NODE* reg);
    CDB_ATOM_ITERM* sync_clock_iterm() const;
    void post_pending_warnings();

    RUVE_NET_UTIL* m_net_util;
    int m_nx;
    int m_ny;
    bool m_is_family_supported;
    int m_state;
    int m_pipeline_register_reach;
    bool m_global_demotion;
    // A signal was pipelined this run: fini_algo writes the report.
    bool m_pipelined = false;
    int m_slack_threshold;
    std::vector<DB_INPUT_PORT_TYPE> m_async_port_types;
    DB_INPUT_PORT_TYPE m_reg_data_in_port;
    int m_curr_source_id;
    DB_OUTPUT_PORT_TYPE m_curr_source_port;
    std::unique_ptr<ASYNC_SOURCE> m_curr_async_source;
    std::vector<PLACEMENT_BOARD_ENTRY> m_placement_board;  // [x * m_ny + y]
    std::vector<std::vector<PIPE_REG>> m_pipe_regs;
    int m_pipe_stage;
    int m_total_registers;
    MSG_I* m_msg_i_late_fsyn_info;
    MSG_I* m_msg_i_late_fsyn_current_signal;
    CLIQUE_MAP m_potential_node_id_to_clique_map;
    CLIQUE_MAP m_effective_node_id_to_clique_map;
    std::vector<MSG_W*> m_pending_warnings;
    // Destinations of the current source without a placed location; the
    // first register of stage 0 takes them over.
    std::vector<REG_NODE> m_unplaced_dst_regs;
};
