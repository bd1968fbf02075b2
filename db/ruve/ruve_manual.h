// The manual algorithm (algorithm id 16, "MANUAL", "manual operations"):
// single operations a person asks for, on one atom each: a forward or
// backward register push, a register demux, a fanout split, a resynthesis,
// a figure-of-merit query, and the playback of a script of such operations.
//
// The requests come from viewer commands typed while the run stands at the
// breakpoint "MANUAL_<iteration>" (the viewer link, ruve_zorvath.h), and
// from a script file played in the first iteration when
// "fsyn_read_manual_ops_file" is on (RUVE_MANUAL_OPS_FILE, or the
// parameter FILE).  Each operation is carried out by a fresh retiming or resynthesis
// object of the family, asked to act on one atom only.
//
// Script records: a keyword of at most 128 non-blank characters, blanks
// (line ends included), and the rest of the line as the argument text.
// Keywords "fp", "bp", "demux", "split" and "resyn" run commands 1 to 5;
// any other keyword is skipped.
#pragma once

#include <map>
#include <string>

#include "db/ruve/ruve_algorithm_base.h"
#include "db/ruve/ruve_zorvath.h"

// The script file MANUAL plays when its parameter FILE is not given: the
// engine's default, the key table's row and the file the stand-in fitter
// keeps as a job input.
constexpr const char* RUVE_MANUAL_OPS_FILE = "fsyn_manual.txt";

class RUVE_CDB_INTERFACE;
class RUVE_MANUAL;
class RUVE_NET_UTIL;
class RUVE_RESYN;
class RUVE_RETIMING;

// The viewer command handler of one manual algorithm: maps viewer command
// ids to the manual command ids 0 to 6.
class RUVE_MANUAL_CALLBACKS : private RUVE_ZORVATH_FUNCTIONOID {
public:
    RUVE_MANUAL_CALLBACKS(RUVE_MANUAL* manual, RUVE_ZORVATH* zv) : m_manual(manual), m_fsyn_zv(zv) {}
    virtual ~RUVE_MANUAL_CALLBACKS() = default;

    // Runs the manual command that `viewer_id` stands for.
    void callback(int viewer_id, std::string text) override;
    // Announces `command` to the viewer under `name` and `help`.
    void register_command(int command, std::string name, std::string help);
    // Withdraws the first viewer id (in id order) that stands for `command`.
    void unregister_command(int command);

    const std::map<int, int>& get_command_ids() const { return m_command_ids; }

private:
    std::map<int, int> m_command_ids;  // viewer command id -> manual command id
    RUVE_MANUAL* m_manual;
    RUVE_ZORVATH* m_fsyn_zv;
};

class RUVE_MANUAL : public RUVE_ALGORITHM_BASE {
public:
    // The manual commands.
    enum COMMAND { FOM = 0, FORWARD_PUSH, BACKWARD_PUSH, DEMUX, SPLIT, RESYN, PLAY, NUM_COMMANDS };

    RUVE_MANUAL(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
    ~RUVE_MANUAL() override;

    std::string get_shortname() override { return "MANUAL"; }
    const char* key_defaults_row() override { return "MANUAL"; }
    std::string get_gui_name() override { return "manual operations"; }
    // The key table's defaults where not given; with the viewer on,
    // announces the seven commands.
    void init_algo(int& np, e_ALGO_BOOL& icp_at_end, double& fom, e_ALGO_BOOL& restore_netlist) override;
    // Plays the script once, then, with the viewer on, stops at the
    // breakpoint "MANUAL_<iteration>"; the operations that succeeded.
    int do_iter() override;
    // With the viewer on, withdraws the seven commands.
    void fini_algo() override;

    // Runs manual command `command` with its argument text.
    void callback(int command, std::string text);
    // Plays a script file.
    void play_file(std::string path);

    void forward_push(std::string text);
    void backward_push(std::string text);
    void demux_node(std::string text);
    void split_node(std::string text);
    void resyn_node(std::string text);

    // The family's algorithm 0 or 13 when it is of that class; otherwise
    // "result != NULL" and null.  The caller deletes it (mem_delete_wrapper).
    RUVE_RETIMING* allocate_fsyn_retiming();
    RUVE_RESYN* allocate_fsyn_resyn();

    const std::string& get_file_name() const { return m_file_name; }
    bool get_read_file() const { return m_read_file; }
    RUVE_MANUAL_CALLBACKS* get_callbacks() const { return m_callback_functionoid; }

private:
    // Commands 1 to 4: the single retiming operation `command` on the atom
    // the text names; `verb` names it in traces and viewer messages.
    void retiming_command(int command, const std::string& text);
    // The atom id at the start of `text`; false (traced) when there is none.
    static bool read_atom_id(const std::string& text, int* id);
    // The viewer message "<what> succeeded." / "<what> failed.".
    void report(const char* what, bool ok);
    // The single resynthesis of one atom by `worker`.
    bool resynthesize(RUVE_RESYN* worker, int id);

    RUVE_MANUAL_CALLBACKS* m_callback_functionoid;
    int m_operation_count;
    bool m_read_file;
    bool m_file_played;
    std::string m_file_name;
    RUVE_ZORVATH* m_fsyn_zv;
    RUVE_NET_UTIL* m_net_util;
    RUVE_CDB_INTERFACE* m_cdb_interface;
    // The (empty) parameters of the worker objects, which keep a pointer to them.
    RUVE_ALGORITHM_PARAMETERS m_worker_parameters;
};
