// One compile's set-up and tear-down (host/ruve_host_compile_env.h), the
// engine's summary over it and the atom-count lines.
#include "host/ruve_host_compile_env.h"

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_inst_asgn_mgr.h"
#include "db/ruve/ruve_net_util.h"
#include "host/ruve_host_working_files.h"
#include "suite/cdb/cdb.h"
#include "suite/dev/dev.h"
#include "suite/hdb/hdb.h"
#include "suite/sim/sim.h"

// Builds and dismantles the object chain one compile runs on, and prints reports over it. The
// constructor hangs the netlist on a chip entry, the entries on the action-point instance and the
// instance on the facade; create_env then builds the host environment over that facade. The
// summary asks the environment for its expert, reads the figures through the expert's API and
// frees the expert at the end. The device and the name manager are reached as the process's
// current ones, not through the compile, so teardown gives up only what this compile still holds.
RUVE_HOST_COMPILE::RUVE_HOST_COMPILE(int family, CDB_ATOM_NETLIST* netlist, const std::string& project_name)
    : RUVE_HOST_COMPILE(family, netlist, 0, project_name) {}

RUVE_HOST_COMPILE::RUVE_HOST_COMPILE(int family, CDB_ATOM_NETLIST* netlist, int grid_size,
                                     const std::string& project_name)
    : m_family(family),
      m_grid_size(grid_size),
      m_netlist(netlist ? netlist : new CDB_ATOM_NETLIST()),
      m_instance(new HDB_CMP_ACTION_PT_INSTANCE()),
      m_entries(new CDB_DB_ENTRIES()),
      m_facade(new CMP_FACADE()),
      m_device_created(false) {
    // The first chip entry added is entry 0, the index read back below and the one create_env
    // passes to the environment. m_netlist stays a plain pointer into it.
    m_entries->add_chip_db_entry(new CDB_CHIP_DB_ENTRY(m_netlist, true));
    m_entries->add_hierarchy_db_entry(new CDB_HIERARCHY_DB_ENTRY());
    CDB_CMP_ENTRY::set_db_entries(m_instance.get(), m_entries.get());

    // Only the family's first part is tried. A grid_size of 0 keeps the part table's grid, while
    // 40 asks for 40 x 40. With no device made, the plain family code also serves as the internal
    // family below.
    const std::vector<DEV_PART_ENUM> parts = DEV_PART_MANAGER::get_parts_of_family(family);
    if (!parts.empty())
        m_device_created = grid_size == 0 ? DMGR_UTILITY::create_device(parts.front())
                                          : DMGR_UTILITY::create_device(parts.front(), grid_size, grid_size);
    DEV_DEVICE* device = m_device_created ? DMGR_UTILITY::get_current_device() : nullptr;
    CDB_CHIP_DB_ENTRY* chip = m_entries->get_chip_db_entry(0);
    chip->set_base_family_enum(family);
    if (device) chip->set_part_enum(device->get_part());
    chip->get_internal_family_view()->set_internal_family_enum(device ? device->get_internal_family() : family);

    m_facade->set_base_family(family);
    m_facade->set_internal_family(device ? device->get_internal_family() : family);
    m_facade->set_action_point_instance(m_instance.get());
    // The engine names its files in the working folder after these; a job
    // running beside others in the folder took a name of its own for them.
    m_design_name = project_name;
    const std::string files_name = RUVE_HOST_JOB_NAME::taken_for(project_name);
    m_facade->set_name_string(files_name);
    m_facade->set_revision_name(files_name);
    // The engine finds the host's netlist through the current name manager's
    // action-point instance (netlist-state restore).
    hdb_get_current_name_mgr()->init(m_instance.get());
}

// The environment was built on the raw facade pointer, so it has to go before the facade does.
RUVE_HOST_COMPILE::~RUVE_HOST_COMPILE() {
    destroy_env();
    m_facade.reset();
    HDB_NAME_MGR* mgr = hdb_get_current_name_mgr();
    // A compile constructed later may have pointed the shared name manager at its own instance; in
    // that case it is left alone.
    if (mgr->get_current_action_point_instance() == m_instance.get()) mgr->uninit();
    // Detaching the entries first keeps the instance from holding a pointer to freed entries
    // during the steps that follow.
    CDB_CMP_ENTRY::set_db_entries(m_instance.get(), nullptr);
    m_entries.reset();
    m_netlist = nullptr;
    m_instance.reset();
    if (m_device_created) DMGR_UTILITY::destroy_device();
}

// The old environment is destroyed explicitly because reset(new ...) would construct the new one
// while the old one and its expert still existed. Pointers obtained earlier from get_env are
// invalid afterwards.
RUVE_HOST_ENV* RUVE_HOST_COMPILE::create_env() {
    destroy_env();
    m_env.reset(new RUVE_HOST_ENV(m_facade.get(), 0, m_design_name));
    m_env->share_compile_state(m_compile_state);
    // A device sized for the netlist holds its capacity from the start.
    if (m_grid_size != 0 && m_device_created) m_env->count_elements_on_device_grid();
    return m_env.get();
}

void RUVE_HOST_COMPILE::destroy_env() { m_env.reset(); }

static const char* yes_no(bool on) { return on ? "yes" : "no"; }

// The compile is local, so the netlist is gone when this returns. The flow settings go in before
// the other overload builds the environment and the engine; that overload does not apply
// settings.flow itself.
int ruve_host_print_engine_summary(int family, CDB_ATOM_NETLIST* netlist, FILE* out,
                                   const RUVE_HOST_SUMMARY_SETTINGS& settings) {
    RUVE_HOST_COMPILE compile(family, netlist);
    ruve_host_apply_flow_settings(settings.flow, compile.get_action_point_instance());
    return ruve_host_print_engine_summary(compile, out, settings);
}

int ruve_host_print_engine_summary(RUVE_HOST_COMPILE& compile, FILE* out, const RUVE_HOST_SUMMARY_SETTINGS& settings) {
    RUVE_HOST_ENV* env = compile.get_env();
    if (!env) {
        env = compile.create_env();
        // The engine reads the seed when it is built (below).
        env->m_seed = settings.seed;
    }
    // The cast gives null both for no expert and for one of another class. Either way the function
    // returns 1 before the teardown line, leaving any such expert to the environment's destructor.
    RUVE_EXPERT* expert = dynamic_cast<RUVE_EXPERT*>(env->get_fsyn_expert());
    std::fprintf(out, "engine family: %d\n", env->get_base_family_code());
    if (!expert) {
        std::fprintf(out, "expert: no-operation (family not supported)\n");
        return 1;
    }
    RUVE_API* api = expert->get_fsyn_api();
    std::fprintf(out, "device: %d (part %d)\n", api->get_device_enum(), static_cast<int>(api->get_part_code()));
    std::fprintf(out, "atoms: %zu\n", api->get_atom_netlist() ? api->get_atom_netlist()->size() : size_t(0));
    std::fprintf(out, "max atom id: %d\n", api->get_max_atom_id());
    // A 0 here means the API has no net utility; the lines around it likewise print 0 or "no" for
    // an absent part.
    std::fprintf(out, "net utility LUT inputs: %d\n",
                 api->m_fsyn_net_util ? api->m_fsyn_net_util->get_max_lut_inputs() : 0);
    std::fprintf(out, "node factory: %s\n", yes_no(expert->get_active_node_factory() != nullptr));
    std::fprintf(out, "change log: %s\n", yes_no(api->get_fsyn_log() != nullptr));
    std::fprintf(out, "edit wrapper logging: %s\n",
                 yes_no(api->m_fsyn_cdb_interface && api->m_fsyn_cdb_interface->is_logging()));
    std::fprintf(out, "part model: %s\n", yes_no(api->get_pldm() != nullptr));
    std::fprintf(out, "instance assignments: %s\n",
                 yes_no(api->get_fsyn_inst_asgn_mgr() && api->get_fsyn_inst_asgn_mgr()->is_active()));
    std::fprintf(out, "boundary-port manager: %s\n", yes_no(env->get_boundary_port_manager() != nullptr));
    std::fprintf(out, "third-party synthesis: %s\n", yes_no(api->is_netlist_from_third_party_synthesis()));
    std::fprintf(out, "early flow: %d\n", RUVE_ENV::where_does_early_fsyn_run(env->get_cmp()));
    std::fprintf(out, "flow type: %s\n", RUVE_EXPERT::get_flow_type_name(expert->get_flow_type()));
    std::fprintf(out, "flows enabled: %s\n", ruve_host_flows_enabled(expert).c_str());
    std::fprintf(out, "algorithms enabled: %s\n", ruve_host_algorithms_enabled(expert).c_str());
    std::fprintf(out, "flat flow: %s\n", yes_no(expert->is_fsyn_running_on_a_flat_flow()));
    // The callback has to run before the expert is freed, since it receives the API obtained from
    // that expert.
    if (settings.print_after_summary) settings.print_after_summary(env, api, out);
    // Only the engine goes here; the environment stays with the compile. The expert and api
    // pointers must not be used past this call.
    env->free_fsyn_expert();
    std::fprintf(out, "teardown: done\n");
    return 0;
}

// The netlist is counted once and all lines print from that result. The prefix is written as
// given, so it must bring its own space: "after " with 12 LUTs yields "after luts: 12".
void ruve_host_print_atom_counts(const CDB_ATOM_NETLIST& netlist, FILE* out, const char* prefix) {
    const SIM_ATOM_COUNTS c = sim_count_atoms(netlist);
    std::fprintf(out, "%sluts: %ld\n", prefix, c.luts);
    std::fprintf(out, "%sregisters: %ld\n", prefix, c.registers);
    std::fprintf(out, "%spins: %ld\n", prefix, c.pins);
    std::fprintf(out, "%sclock_buffers: %ld\n", prefix, c.clock_buffers);
    std::fprintf(out, "%sblack_boxes: %ld\n", prefix, c.black_boxes);
    std::fprintf(out, "%sother: %ld\n", prefix, c.other);
    std::fprintf(out, "%stotal: %ld\n", prefix, c.total);
}
