// Algorithm framework: the parameter map of a queued algorithm run and the
// base class of every optimisation algorithm with its pass/iteration driver.
//
// An algorithm object serves one run: the run queue builds it through the
// family factory with the run's parameters, calls work() once and deletes it.
// work() drives the virtual hooks as a hill climb: passes of iterations, the
// best netlist seen kept as a numbered state of the environment, a return to
// the best state at the end of each pass and to the initial netlist at the
// end when the result is not better by the accept margin.
#pragma once

#include <map>
#include <set>
#include <string>

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class MSG_I;
class RUVE_API;
class RUVE_CDB_INTERFACE;
class RUVE_TIMING;

// Every record of the local-optimisation protocol starts with the
// improvement it promises.  Plain data without a virtual destructor: a
// record is deleted as its own type by the algorithm that made it.
class RUVE_BASE_OPTIMIZATION_INFO {
public:
    int improvement;
};

// The KEY=VALUE parameters of one queued algorithm run, keyed byte-wise.
class RUVE_ALGORITHM_PARAMETERS {
public:
    RUVE_ALGORITHM_PARAMETERS() = default;

    // Empties the map and stores the items of `text` ("KEY=VALUE" joined by
    // ":"; a value runs from its "=" to the next ":"; keys and values lose
    // their surrounding spaces; the first occurrence of a key wins).  Returns
    // the number of items read, repeated keys included.
    int read_parameters_from_string(const std::string& text);
    // Inserts the pair unless the key is already present (the first value stays).
    void set_parameter_value(const std::string& key, const std::string& value);
    // The stored value, or "" when the key is absent.
    std::string get_parameter_value(const std::string& key) const;
    // `text` without leading and trailing spaces (character 32 only).
    static std::string trim_spaces(const std::string& text);
    // The whole map, for comparisons.
    const std::map<std::string, std::string>& get_parameters() const { return m_parameters; }

private:
    std::map<std::string, std::string> m_parameters;
};

// A figure of merit (ps) as the messages give it: rounded half up (add 0.5,
// truncate toward zero) and clamped into the int range; a value that is not
// a number reads as 0.
int ruve_round_fom(double value);

// Tri-state parameter value: -1 not given, 0 no, 1 yes.
typedef int e_ALGO_BOOL;

// Timing mode and incremental-placement flags of an algorithm.
struct RUVE_ALGORITHM_BEHAVIOR {
    RUVE_ALGORITHM_BEHAVIOR() : timing_mode(-1), xicp_modify_dest_node_on_modify_edge(false), xicp_run_init_virtual_icp_tan(false) {}
    int timing_mode;  // -1 default, 0 the host's analyser, 1 the suite's estimator
    bool xicp_modify_dest_node_on_modify_edge;
    bool xicp_run_init_virtual_icp_tan;
};

// Base of every algorithm the family factory creates.  The caller owns an
// object and deletes it through the virtual destructor.
class RUVE_ALGORITHM_BASE {
public:
    RUVE_ALGORITHM_BASE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
    virtual ~RUVE_ALGORITHM_BASE() = 0;
    RUVE_ALGORITHM_BASE(const RUVE_ALGORITHM_BASE&) = delete;
    RUVE_ALGORITHM_BASE& operator=(const RUVE_ALGORITHM_BASE&) = delete;

    // ---- Hooks, in slot order (after the destructor). ----
    // The local-optimisation protocol (the base only traces that it is missing).
    virtual void init_iteration_for_local_optimization();
    virtual void fini_iteration_for_local_optimization();
    virtual RUVE_BASE_OPTIMIZATION_INFO* evaluate_local_optimization(CDB_ATOM_ITERM* iterm);
    virtual int perform_local_optimization(CDB_ATOM_ITERM* iterm, RUVE_BASE_OPTIMIZATION_INFO* info,
                                           std::set<int>* modified_atoms);
    virtual void cleanup_local_optimization(RUVE_BASE_OPTIMIZATION_INFO* info);
    // "UNKNOWN_ALGO"; the GUI name defaults to the short name.
    virtual std::string get_shortname();
    virtual std::string get_gui_name();
    // Class defaults of the parameters: the base fills what is still -1 from
    // the algorithm's row of the key table's common defaults
    // (key_defaults_row, fill_common_key_defaults), or, for a class without
    // a row, sets its own whatever their values; an override that does more
    // fills them the same way first.  The driver then fills NI, HCI and SRT
    // from the same row before each init_pass.
    virtual void init_algo(int& np, e_ALGO_BOOL& icp_at_end, double& fom, e_ALGO_BOOL& restore_netlist);
    virtual void init_pass(int pass, int& ni, int& hci);
    // What the driver does at the start of a pass: NI, HCI and SRT from the
    // key table's row (where still -1; none without a row), then init_pass.
    void start_pass(int pass, int& ni, int& hci);
    // One iteration: the number of netlist operations made (0: no change).
    virtual int do_iter();
    virtual void fini_pass();
    virtual void fini_algo();
    // Called by work() just before fini_algo when the run keeps no result
    // (!result_kept()): an algorithm that holds a report of what it made
    // drops it, since the netlist no longer holds it.
    virtual void result_undone();
    // The figure of merit (higher is better).
    virtual double evaluate_netlist();
    virtual bool print_estimated_improvement();
    virtual bool is_current_fom_close_to_optimal();
    virtual bool use_incremental_timing_estimation();

    // ---- The driver. ----
    // Runs the passes and iterations; returns 1.
    int work();
    // The slack ratio at position floor(fraction x n) of the sorted ratios of
    // the n connected inputs of logic cells and registers (clamped to the
    // first and last value); -1.0 when there is none.
    double calculate_slack_ratio_threshold(double fraction);
    // new_fom >= old_fom + accept margin; false for a value that is not a number.
    bool new_fom_is_better_than_old(double new_fom, double old_fom);
    int get_algo_id() const { return m_algo_id; }
    void init_and_save_netlist();
    bool save_netlist_if_better();
    void run_netlist_sweeper();
    void finalize();
    void print_behavior();

    // ---- Accessors. ----
    RUVE_API* get_api() const { return m_api; }
    RUVE_ALGORITHM_PARAMETERS* get_parameters() const { return m_parameters; }
    const RUVE_ALGORITHM_BEHAVIOR& get_behavior() const { return m_behavior; }
    // Whether RUVE_API::modify_edge books the input's atom for incremental
    // placement while this algorithm runs.
    bool xicp_modify_dest_node_on_modify_edge() const { return m_behavior.xicp_modify_dest_node_on_modify_edge; }
    void set_xicp_modify_dest_node_on_modify_edge(bool on) { m_behavior.xicp_modify_dest_node_on_modify_edge = on; }
    // The parameters as read (after work(), as the class defaults filled them).
    int get_num_passes() const { return m_num_passes; }
    int get_num_iterations() const { return m_num_iterations; }
    int get_hill_climb_iterations() const { return m_hill_climb_iterations; }
    int get_hill_climb_cut() const { return m_hill_climb_cut; }
    e_ALGO_BOOL get_icp_at_end() const { return m_icp_at_end; }
    e_ALGO_BOOL get_restore_netlist() const { return m_restore_netlist; }
    double get_fom_to_accept() const { return m_fom_to_accept; }
    double get_slack_ratio_threshold() const { return m_slack_ratio_threshold; }
    double get_slack_ratio_threshold_percent() const { return m_slack_ratio_threshold_percent; }
    float get_effort() const { return m_effort; }
    bool get_reg_pack() const { return m_reg_pack; }
    double get_init_fom() const { return m_init_fom; }
    double get_best_fom() const { return m_best_fom; }
    // The run ends on the netlist it started from although its iterations
    // edited it, because the figure of merit they reached,
    // get_put_back_fom(), fell short of the figure it started from plus
    // FOM: every iteration was undone as no better by that margin, or the
    // result was put back at the end (RESTORE_NETLIST=1).  Set by work()
    // before fini_algo, for the algorithm to say so; false when the run kept
    // a result, was stopped, or was put back because the timing refresh
    // failed.
    bool result_put_back() const { return m_result_put_back; }
    double get_put_back_fom() const { return m_put_back_fom; }
    // The netlist the run ends on holds the edits of an iteration it kept:
    // false when no iteration was kept (each was undone, or the timing
    // refresh after it failed) or the run went back to the netlist it
    // started from.  Set by work() before fini_algo, for an algorithm that
    // reports what it made to report only what stays.
    bool result_kept() const { return m_accepted_any && !m_restored_initial; }

    // Runs of work() completed in the process.
    static int m_algo_id;

    // ---- Placeholders. ----
    // True for the minimal class of an optimisation whose subsystem this
    // build does not have yet: the run queue skips it instead of driving the
    // base do_iter.
    bool is_placeholder() const { return m_is_placeholder; }

protected:
    // The algorithm's row of the key table's common defaults (the base:
    // nullptr, none).
    virtual const char* key_defaults_row();
    // Fills what is still -1 of NP, ICP_AT_END, FOM and RESTORE_NETLIST from
    // that row (an internal error when there is none).
    void fill_common_key_defaults(int& np, e_ALGO_BOOL& icp_at_end, double& fom, e_ALGO_BOOL& restore_netlist);

    RUVE_API* m_api;
    RUVE_CDB_INTERFACE* m_cdb_interface;
    CDB_ATOM_NETLIST* m_netlist;
    RUVE_ALGORITHM_PARAMETERS* m_parameters;  // not owned
    RUVE_ALGORITHM_BEHAVIOR m_behavior;
    double m_slack_ratio_threshold;
    double m_slack_ratio_threshold_percent;
    float m_effort;
    bool m_reg_pack;
    int m_pass;
    int m_iter;
    RUVE_TIMING* m_timing;
    bool m_enable_ite;
    bool m_use_new_timing_flow;
    int m_num_passes;
    e_ALGO_BOOL m_icp_at_end;
    double m_fom_to_accept;
    e_ALGO_BOOL m_restore_netlist;
    bool m_enable_timing_snapshots;
    int m_num_iterations;
    int m_hill_climb_iterations;
    int m_hill_climb_cut;
    int m_init_netlist;
    double m_init_fom;
    int m_curr_best_netlist;
    double m_best_fom;

    // Called by the constructor of a placeholder class.
    void mark_placeholder() { m_is_placeholder = true; }

    // Posts a user message unless physical synthesis runs on a flat compile,
    // then frees it.
    void post_user_message(MSG_I* message);

    // Runs the skew optimiser once, at the pass's slack-ratio threshold, on
    // an optimiser made and deleted for the call: the retiming-aware
    // searches read the slacks it leaves on the timing layer.
    void apply_optimal_skews();

private:
    bool m_is_placeholder = false;
    bool m_result_put_back = false;
    double m_put_back_fom = 0.0;
    bool m_accepted_any = false;      // an iteration of the run was kept as the best
    bool m_restored_initial = false;  // the run went back to the netlist it started from
    double m_best_seen_fom = 0.0;     // the best figure an iteration of the run reached

    // The timing refresh of the driver (the API's timing analysis with
    // incremental placement).
    bool refresh(bool do_icp, bool do_post_icp, float effort, bool end_of_flow, bool use_routing_estimate,
                 bool reg_pack);

    // The steps of work(), in the order it takes them, over what the run
    // and its pass share (ruve_algorithm_base.cpp).
    struct WORK_RUN;
    struct WORK_PASS;
    // The start of the run: its messages and names, the first netlist state,
    // the class defaults and the timing mode of the early flows.
    void start_run(WORK_RUN& run);
    // The pass loop: each pass's defaults, its iterations and its end.
    void run_passes(WORK_RUN& run);
    // One iteration (do_iter and what surrounds it): whether the pass goes on.
    bool run_iteration(WORK_RUN& run, WORK_PASS& pass);
    // After an iteration that made operations: the sweep, the timing refresh
    // and its failure (the pass ends), then the accept step or the hill
    // climb's count.  Whether the pass goes on.
    bool refresh_after_iteration(WORK_RUN& run, WORK_PASS& pass);
    // The end of a pass: back to the best state and the pass's refresh, then
    // the decision after the last pass.  Whether it was the last.
    bool end_pass(WORK_RUN& run, WORK_PASS& pass);
    // The decision: keep the result, or go back to the initial netlist when
    // the refresh failed or the result is not better (RESTORE_NETLIST=1).
    void decide_result(WORK_RUN& run, bool ok, bool stopped);
    // The restore of the initial netlist and its refresh (a debug stop only
    // discards it).
    void restore_initial_netlist(WORK_RUN& run, bool stopped);
    // The end of the run: the states discarded, the summary, the end message.
    void end_run(WORK_RUN& run);
};
