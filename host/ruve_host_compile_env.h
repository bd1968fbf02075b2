// One compile of the stand-in fitter around an atom netlist: the current
// device of the family, the action-point instance with the compile-wide
// settings, the compile-database entries holding the netlist, the compiler
// facade and the host environment.  Tests and the command-line program build
// the engine on top of it; everything is torn down in reverse order.
//
// Also the engine's summary over such a compile and the atom-count lines,
// which every job prints the same way.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "host/ruve_host_env.h"
#include "host/ruve_host_flow_options.h"
#include "suite/cmp/cmp.h"

class RUVE_HOST_COMPILE {
public:
    // Takes ownership of `netlist` (null: an empty netlist).  The device is
    // the first part of `family` (none for a family without parts), with the
    // part table's grid, or with a grid_size x grid_size grid when grid_size
    // is not 0 (DEV_MIN_GRID_SIZE .. DEV_MAX_GRID_SIZE; another size makes no
    // device).
    RUVE_HOST_COMPILE(int family, CDB_ATOM_NETLIST* netlist, const std::string& project_name = "physopt");
    RUVE_HOST_COMPILE(int family, CDB_ATOM_NETLIST* netlist, int grid_size,
                      const std::string& project_name = "physopt");
    // Environment first (it frees the expert and the API), then the facade,
    // the entries with the netlist, the action-point instance and the device.
    ~RUVE_HOST_COMPILE();
    RUVE_HOST_COMPILE(const RUVE_HOST_COMPILE&) = delete;
    RUVE_HOST_COMPILE& operator=(const RUVE_HOST_COMPILE&) = delete;

    // Constructs the environment over chip entry 0 (replacing one made
    // before), working for this compile's engine state.
    RUVE_HOST_ENV* create_env();
    void destroy_env();

    // The engine's state of this compile (db/ruve/ruve_env.h), which every
    // environment made here shares: it starts with the compile, and a viewer
    // lost by one engine of the compile stays lost for the next.  Another
    // compile's state, when this compile belongs to it (a copy of its input
    // measured for it), is shared from the next create_env on; null: its
    // own again.
    RUVE_COMPILE_STATE* get_compile_state() const { return m_compile_state; }
    void share_compile_state(RUVE_COMPILE_STATE* state) { m_compile_state = state ? state : &m_own_compile_state; }

    RUVE_HOST_ENV* get_env() const { return m_env.get(); }
    CMP_FACADE* get_facade() const { return m_facade.get(); }
    // The project name the compile was made with: the root of the names the
    // engine makes and the name of a project written from the compile.  The
    // facade's project and revision names, which name the engine's files,
    // are the name the running job took for it (RUVE_HOST_JOB_NAME).
    const std::string& get_design_name() const { return m_design_name; }
    HDB_CMP_ACTION_PT_INSTANCE* get_action_point_instance() const { return m_instance.get(); }
    CDB_DB_ENTRIES* get_db_entries() const { return m_entries.get(); }
    CDB_ATOM_NETLIST* get_netlist() const { return m_netlist; }
    int get_family() const { return m_family; }
    // The grid size asked for (0: the part table's).
    int get_grid_size() const { return m_grid_size; }

private:
    int m_family;
    int m_grid_size;
    CDB_ATOM_NETLIST* m_netlist;  // owned by the chip entry
    std::unique_ptr<HDB_CMP_ACTION_PT_INSTANCE> m_instance;
    std::unique_ptr<CDB_DB_ENTRIES> m_entries;
    std::unique_ptr<CMP_FACADE> m_facade;
    std::string m_design_name;
    std::unique_ptr<RUVE_HOST_ENV> m_env;
    bool m_device_created;
    RUVE_COMPILE_STATE m_own_compile_state;
    RUVE_COMPILE_STATE* m_compile_state = &m_own_compile_state;
};

class RUVE_API;

// Settings of a summary run: the stand-in host's seed, the flow selection
// written into a compile the summary makes itself (the selection lines
// follow it), and a printer called with the engine after its summary and
// before the teardown (empty: none).
struct RUVE_HOST_SUMMARY_SETTINGS {
    int seed = 1;
    RUVE_HOST_FLOW_SETTINGS flow;
    std::function<void(RUVE_HOST_ENV* env, RUVE_API* api, FILE* out)> print_after_summary;
};

// Builds the environment and the engine (expert and netlist-access layer) for
// `family` over `netlist` (owned from then on), prints a summary to `out`,
// tears everything down in order and returns 0 (1 when the engine could not be
// built: no expert of a supported family).
int ruve_host_print_engine_summary(int family, CDB_ATOM_NETLIST* netlist, FILE* out,
                                   const RUVE_HOST_SUMMARY_SETTINGS& settings = RUVE_HOST_SUMMARY_SETTINGS());
// The same over a compile a job built for all its steps: its environment
// (made here when it has none; the seed is set only on a new one), then the
// summary and the engine's teardown.  The compile stays.
int ruve_host_print_engine_summary(RUVE_HOST_COMPILE& compile, FILE* out,
                                   const RUVE_HOST_SUMMARY_SETTINGS& settings = RUVE_HOST_SUMMARY_SETTINGS());

// The seven atom-count lines of a netlist ("luts:" ... "total:"), each after
// `prefix` ("" or "after ").
void ruve_host_print_atom_counts(const CDB_ATOM_NETLIST& netlist, FILE* out, const char* prefix);
