/*
 * Loads the compile database of the open project revision, makes a device for it, and answers
 * slack and location queries for the viewer-file writer. Control runs from the current project to
 * a facade, from the facade to the entries of one stage, and from chip entry 0 to the device. That
 * order is required: the load needs the facade, and the device and timing steps need what the load
 * left behind. The loaded entries sit in one process-wide slot, so a new load replaces the compile
 * that earlier pointers refer to. Loading steps return 1 with a reason string, while the two
 * providers return false from their setup and give default values for terms or nodes they have no
 * data for.
 */
#include "db/ruve/ruve_tcl_utility.h"

#include <climits>
#include <cstdarg>
#include <memory>

#include "suite/cdb/cdb.h"
#include "suite/cmp/cmp.h"
#include "suite/dev/dev.h"
#include "suite/fio/fio.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"
#include "suite/pjc/pjc.h"
#include "suite/tdb/tdb.h"

namespace {

const char* const k_component = "RUVE_TCL";

// The line comes in as a parameter because __LINE__ written here would name this helper and not
// the check that failed. __FILE__ can stay, since the callers are in the same file.
void internal_error(const char* condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, k_component, __FILE__, line);
}

// A failure: *reason (when asked for) is `text`; 1.
int fail(std::string* reason, const std::string& text) {
    if (reason) *reason = text;
    return 1;
}

// An internal error that fails the caller too: reported, and its condition
// is the reason.
int internal_failure(std::string* reason, const char* condition, int line) {
    internal_error(condition, line);
    return fail(reason, std::string("internal error: ") + condition);
}

// Joined to a string literal this needs a std::string in between, because two char pointers cannot
// be added; hence the explicit conversions below.
const char* const k_cannot_read = "Cannot read the compiler database: ";

// Why no stage file serves the load: the file(s) looked for, or that the
// revision has none at all.
std::string missing_stage_reason(const CMP_FACADE& facade, const std::string& revision, bool post_map) {
    const std::string fit = facade.get_stage_file_path(CDB_CMP_ENTRY::STAGE_POST_FIT);
    const std::string map = facade.get_stage_file_path(CDB_CMP_ENTRY::STAGE_POST_MAP);
    const std::string map_5 = facade.get_stage_file_path(CDB_CMP_ENTRY::STAGE_POST_MAP_5);
    // With none of the three files there, the message names the revision and the folder; otherwise
    // it names the stage that was asked for. If only the post-map file exists and post_map is
    // false, this test fails and the last return names the post-fit path.
    if (!FIO_PATH(fit).exists() && !FIO_PATH(map).exists() && !FIO_PATH(map_5).exists())
        return k_cannot_read + std::string("revision \"") + revision + "\" has no stage file in " + facade.get_db_path();
    if (post_map) return k_cannot_read + std::string("no post-map netlist: neither ") + map + " nor " + map_5 + " exists";
    return k_cannot_read + fit + ": no such file (the post-fit netlist)";
}

// The entries of the last stage read: the compile the commands work on until
// the next load replaces it.
std::unique_ptr<CDB_DB_ENTRIES>& loaded_entries() {
    // The unique_ptr itself is never destroyed, so entries still held at exit are not deleted
    // during static destruction. It is handed out by reference so that the loader can move a new
    // set in, which deletes the previous one.
    static auto* slot = new std::unique_ptr<CDB_DB_ENTRIES>();  // lives for the process
    return *slot;
}

}  // namespace

void ruve_tcl_msg_debug(const char* format, ...) {
    va_list args;
    va_start(args, format);
    msg_local_vdebug(k_component, 2, format, args);
    va_end(args);
}

// ---------------------------------------------------------------------------
// Project and database access
// ---------------------------------------------------------------------------

bool RUVE_TCL_UTILITY::is_revision_open() {
    MEM_MRC_HANDLE_TO<PJC_PROJECT> project = PJC_PROJECT::get_current_project();
    // The handle is tested first, so the revision is never asked for through an empty project
    // handle.
    return project && project->get_current_revision();
}

// Takes the project name, database path and revision name from the current project and gives them
// to vcu_create_facade. *p_facade is not written until the checks before that call have passed, so
// on an earlier failure it keeps its old value; open_compile sets it to null beforehand for that
// reason.
int RUVE_TCL_UTILITY::create_facade(CMP_FACADE** p_facade, std::string* reason) {
    MEM_MRC_HANDLE_TO<PJC_PROJECT> project = PJC_PROJECT::get_current_project();
    if (!project) return internal_failure(reason, "prj != NULL", __LINE__);
    const std::string project_name = project->get_name();
    const std::string db_path = vcu_get_project_db_path(project_name);
    MEM_MRC_HANDLE_TO<PJC_REVISION> revision = project->get_current_revision();
    if (!revision) return internal_failure(reason, "rev != NULL", __LINE__);
    const std::string revision_name = revision->get_name();
    ruve_tcl_msg_debug("RUVE_TCL_DEBUG: prj_db_path = %s", db_path.c_str());
    ruve_tcl_msg_debug("RUVE_TCL_DEBUG: prj_name    = %s", project_name.c_str());
    ruve_tcl_msg_debug("RUVE_TCL_DEBUG: rev_name    = %s", revision_name.c_str());
    if (!p_facade) return internal_failure(reason, "p_facade != NULL", __LINE__);
    // The project's files may have changed or gone since it was opened.
    std::string error;
    *p_facade = vcu_create_facade(project_name, db_path, revision_name, &error);
    if (!*p_facade) return fail(reason, "Cannot open the project: " + error);
    return 0;
}

std::string RUVE_TCL_UTILITY::get_revision_name() {
    MEM_MRC_HANDLE_TO<PJC_PROJECT> project = PJC_PROJECT::get_current_project();
    if (!project) {
        internal_error("prj != NULL", __LINE__);
        // There is no result code here, so an empty name after the report is the only sign of
        // failure.
        return std::string();
    }
    MEM_MRC_HANDLE_TO<PJC_REVISION> revision = project->get_current_revision();
    if (!revision) {
        internal_error("rev != NULL", __LINE__);
        return std::string();
    }
    return revision->get_name();
}

// Works in a fixed order: release the name manager, prepare the database, pick the action-point
// instance and the stage, read the entries, attach them, and start the name manager on the new
// instance. A failure up to the read leaves the earlier entries in their slot, but the name
// manager has been released by then.
int RUVE_TCL_UTILITY::load_compiler_database(CMP_FACADE* facade, CDB_CHIP_DB_ENTRY** p_cdb_entry, bool post_map,
                                             std::string* reason) {
    HDB_NAME_MGR* name_mgr = hdb_get_current_name_mgr();
    // The name manager may still be tied to the instance of the previous facade, which keep_facade
    // deletes after this load, so it has to let go first.
    if (name_mgr->is_initialized()) {
        ruve_tcl_msg_debug("RUVE_TCL_DEBUG: Un-initializing HDB_NAME_MGR");
        name_mgr->uninit();
    }
    if (!facade) return internal_failure(reason, "facade", __LINE__);
    if (!facade->prepare_compiler_database(true, false))
        return fail(reason, k_cannot_read + facade->get_db_path() + ": no such folder");
    const std::string revision = get_revision_name();
    HDB_CMP_ACTION_PT_INSTANCE* instance = facade->get_action_point_instance_for_mode(
        revision, post_map ? CMP_FACADE::ACTION_POINT_MODE_POST_MAP : CMP_FACADE::ACTION_POINT_MODE_POST_FIT);
    if (!instance) {
        ruve_tcl_msg_debug("RUVE_TCL_DEBUG: CAP_INST is NULL.");
        return fail(reason, k_cannot_read + std::string("the open revision \"") + revision +
                                "\" is not the revision of the compile database");
    }
    facade->use_action_point_instance(instance, false);
    CDB_CMP_ENTRY::STAGE stage = CDB_CMP_ENTRY::STAGE_NONE;
    // STAGE_POST_MAP wins when both post-map files exist. Neither mode falls back on the other:
    // with only a post-fit file and post_map true, the stage stays STAGE_NONE and the load fails.
    if (post_map) {
        if (CDB_CMP_ENTRY::named_db_entries_exists(instance, CDB_CMP_ENTRY::STAGE_POST_MAP))
            stage = CDB_CMP_ENTRY::STAGE_POST_MAP;
        else if (CDB_CMP_ENTRY::named_db_entries_exists(instance, CDB_CMP_ENTRY::STAGE_POST_MAP_5))
            stage = CDB_CMP_ENTRY::STAGE_POST_MAP_5;
    } else if (CDB_CMP_ENTRY::named_db_entries_exists(instance, CDB_CMP_ENTRY::STAGE_POST_FIT)) {
        stage = CDB_CMP_ENTRY::STAGE_POST_FIT;
    }
    if (stage == CDB_CMP_ENTRY::STAGE_NONE) {
        ruve_tcl_msg_debug("RUVE_TCL_DEBUG: Unable to find netlist in db directory.");
        return fail(reason, missing_stage_reason(*facade, revision, post_map));
    }
    // Held by a local owner until the instance has been switched over, so a failed read leaves the
    // earlier compile untouched.
    std::unique_ptr<CDB_DB_ENTRIES> entries(CDB_CMP_ENTRY::read_named_db_entries(instance, stage));
    if (!entries) {
        ruve_tcl_msg_debug("RUVE_TCL_DEBUG: Failed to get db entries.");
        // The reader's reason; none when the file went between the two looks.
        const std::string error = facade->get_stage_read_error();
        return fail(reason, k_cannot_read + (error.empty() ? facade->get_stage_file_path(stage) + ": no such file" : error));
    }
    // The instance gets a raw pointer. Moving the unique_ptr into the slot afterwards does not
    // change the address, so the pointer stays good until the next load. Filling the slot first
    // would delete the old entries while the instance could still point at them.
    CDB_CMP_ENTRY::set_db_entries(instance, entries.get());
    // The instance now points at the new entries; the earlier ones go.
    loaded_entries() = std::move(entries);
    if (!p_cdb_entry) return internal_failure(reason, "p_cdb_entry", __LINE__);
    *p_cdb_entry = loaded_entries()->get_chip_db_entry(0);
    // The caller only borrows this chip entry and must not use it after another load, which
    // deletes the entries it came from.
    if (!*p_cdb_entry) return internal_failure(reason, "*p_cdb_entry", __LINE__);
    // Done last, when no check is left that can fail, so the name manager is started only for a
    // completed load.
    name_mgr->init(instance);
    return 0;
}

int RUVE_TCL_UTILITY::load_db_and_initialize_facade(CMP_FACADE* facade, CDB_CHIP_DB_ENTRY** p_cdb_entry,
                                                    bool post_map, std::string* reason) {
    const int result = load_compiler_database(facade, p_cdb_entry, post_map, reason);
    // The load has already set the reason, so its result goes back unchanged.
    if (result != 0) {
        ruve_tcl_msg_debug("RUVE_TCL_DEBUG: Failed to load compiler database.");
        return result;
    }
    CDB_CHIP_DB_ENTRY* cdb_entry = p_cdb_entry ? *p_cdb_entry : nullptr;
    // A load that returned 0 has already found both pointers non-null; these two tests keep the
    // bind below from relying on that.
    if (!cdb_entry) return internal_failure(reason, "cdb_entry", __LINE__);
    if (!facade) return internal_failure(reason, "facade", __LINE__);
    facade->bind_chip_db_entry(cdb_entry);
    return 0;
}

int RUVE_TCL_UTILITY::create_device(CDB_CHIP_DB_ENTRY* cdb_entry, std::string* reason) {
    if (!cdb_entry) return internal_failure(reason, "cdb_entry", __LINE__);
    const DEV_PART_ENUM part = static_cast<DEV_PART_ENUM>(cdb_entry->get_part_enum());
    ruve_tcl_msg_debug("RUVE_TCL_DEBUG: Loading device information...");
    // The manifest reader refuses a project without a part; an entry made
    // otherwise fails here with the reason, as the device table refuses a part.
    if (part == DEV_PART_INVALID)
        return fail(reason, "Cannot make the device: the project names no part (part 0)");
    if (part == DEV_PART_GENERIC)
        return fail(reason, "Cannot make the device: part 1 is the generic part, which names no device");
    // The grid the stage's locations were placed on, so that they read back
    // as the same coordinates; the part table's without one.
    const int nx = cdb_entry->get_grid_nx(), ny = cdb_entry->get_grid_ny();
    // Both sizes must be positive for the grid to count: 40 by 30 makes a device of that grid,
    // while 40 by 0 is treated as no grid and takes the one-argument form.
    const bool created = nx > 0 && ny > 0 ? DMGR_UTILITY::create_device(part, nx, ny) : DMGR_UTILITY::create_device(part);
    if (!created) return fail(reason, "Cannot make the device: " + DMGR_UTILITY::get_create_error());
    // The commands fetch the device through get_current_device and not from this method, so
    // success also requires that a current one is set.
    if (!DMGR_UTILITY::get_current_device()) return internal_failure(reason, "device != NULL", __LINE__);
    ruve_tcl_msg_debug("RUVE_TCL_DEBUG: Loading device timing model...");
    DMGR_UTILITY::load_timing_info();
    return 0;
}

void RUVE_TCL_UTILITY::destroy_device() {
    ruve_tcl_msg_debug("RUVE_TCL_DEBUG: Destroying the current device...");
    DMGR_UTILITY::destroy_device();
}

// ---------------------------------------------------------------------------
// Timing provider
// ---------------------------------------------------------------------------

RUVE_TCL_CANONICAL_ITERM::RUVE_TCL_CANONICAL_ITERM(const CDB_ATOM_ITERM* iterm) {
    // A null term, or one without a node, is reported and leaves the triple at -1, -1, -1. Such a
    // key must not enter the map, so the code that builds keys makes the same two tests itself.
    if (!iterm) {
        internal_error("iterm", __LINE__);
        return;
    }
    if (!iterm->get_my_node()) {
        internal_error("iterm->get_my_node()", __LINE__);
        return;
    }
    m_node_id = iterm->get_my_node()->get_id();
    m_usage = static_cast<int>(iterm->get_any_usage_as());
    m_index = static_cast<int>(iterm->get_unordered_index());
}

// Compares node id, then usage, then index, with the two sides swapped. (7, 0, 1) comes before (3,
// 0, 1) because 3 < 7, so a walk through the map starts at the highest node id. Equal triples are
// less in neither direction, which makes the map treat them as one key.
bool RUVE_TCL_CANONICAL_ITERM::operator<(const RUVE_TCL_CANONICAL_ITERM& other) const {
    // Reversed: a < b when b's triple is the smaller one.
    if (other.m_node_id != m_node_id) return other.m_node_id < m_node_id;
    if (other.m_usage != m_usage) return other.m_usage < m_usage;
    return other.m_index < m_index;
}

// Several edges can share a key. Adding (-120, 0.8) and then (-50, 0.6) leaves slack -120 and
// ratio 0.6, so the stored pair need not come from a single edge.
void RUVE_TCL_ZV_TIMING_INFO::add_timing_data(const RUVE_TCL_CANONICAL_ITERM& key, int slack, double slack_ratio) {
    auto found = m_timing_data.find(key);
    if (found == m_timing_data.end()) {
        m_timing_data.emplace(key, TIMING_DATA_ITEM{slack, slack_ratio});
        return;
    }
    if (slack < found->second.slack) found->second.slack = slack;
    if (slack_ratio < found->second.slack_ratio) found->second.slack_ratio = slack_ratio;
}

// Runs the analysis between root.start and root.end and copies the results of the usable edges
// into the map. The map is not cleared first, so a second run on one object would keep the worse
// values of both; ruve_dump_zorvath uses a new object for each call.
bool RUVE_TCL_ZV_TIMING_INFO::perform_timing_analysis(CMP_FACADE* facade, CDB_ATOM_NETLIST* netlist, bool post_map) {
    if (!facade) {
        internal_error("facade", __LINE__);
        return false;
    }
    TDC_ACCESSORIES* accessories = tdc_get_accessories();
    TAPI_ROOT root(facade, false);
    // The command passes the same post_map here as to the load, so the timing mode agrees with the
    // stage that was read.
    root.start(post_map ? TAPI_ROOT::INVOKE_POST_MAP : TAPI_ROOT::INVOKE_POST_FIT, false, 0);
    TDC_SETUP_SETTINGS settings;
    accessories->setup_timing(facade, netlist, settings, 0);
    accessories->analyze(0, 1, 0, 1);
    TDB_NETLIST* timing_netlist = accessories->get_tdb_netlist();
    std::vector<TDB_EDGE*>* edges = timing_netlist ? timing_netlist->get_vec_of_edges() : nullptr;
    // A null vector means it has not been built yet, so it is created and fetched again. Without a
    // timing netlist the pointer stays null, the loop is skipped and later queries give their
    // defaults.
    if (timing_netlist && !edges) {
        timing_netlist->create_vec_of_edges();
        edges = timing_netlist->get_vec_of_edges();
    }
    ruve_tcl_msg_debug("RUVE_TCL_DEBUG: Found %d timing edges.", edges ? static_cast<int>(edges->size()) : 0);
    if (edges) {
        for (const TDB_EDGE* edge : *edges) {
            if (!edge || !edge->is_for_tdc()) continue;
            const CDB_ATOM_ITERM* iterm = edge->get_iterm();
            const RUVE_TCL_CANONICAL_ITERM key(iterm);
            if (!iterm || !iterm->get_my_node()) continue;  // reported by the key
            add_timing_data(key, edge->get_slack(), static_cast<double>(edge->get_slack_ratio()));
        }
    }
    // The map now holds plain numbers under keys free of pointers, so later queries need neither
    // the edges nor the timing netlist.
    accessories->finish();
    sin_get_db_manager(facade->get_database_name())->finish();
    root.end();
    return true;
}

int RUVE_TCL_ZV_TIMING_INFO::get_slack_of_connection(CDB_ATOM_ITERM* iterm) {
    // INT_MAX means that no slack is known. Testing here also keeps a mere query from reaching the
    // key's constructor, which would report an internal error.
    if (!iterm || !iterm->get_my_node()) return INT_MAX;
    auto found = m_timing_data.find(RUVE_TCL_CANONICAL_ITERM(iterm));
    return found == m_timing_data.end() ? INT_MAX : found->second.slack;
}

double RUVE_TCL_ZV_TIMING_INFO::get_slack_ratio_of_connection(CDB_ATOM_ITERM* iterm) {
    // 1.0 is the ratio for a term without data, as INT_MAX is for the slack.
    if (!iterm || !iterm->get_my_node()) return 1.0;
    auto found = m_timing_data.find(RUVE_TCL_CANONICAL_ITERM(iterm));
    return found == m_timing_data.end() ? 1.0 : found->second.slack_ratio;
}

// The smallest slack among the fanouts. One without data gives INT_MAX, which is never below the
// current worst and so drops out: 300, no data and -20 give -20.
int RUVE_TCL_ZV_TIMING_INFO::get_slack_of_connection(CDB_ATOM_OTERM* oterm) {
    int worst = INT_MAX;
    if (!oterm) return worst;
    for (CDB_ATOM_ITERM* fanout : oterm->get_fanouts()) {
        const int slack = get_slack_of_connection(fanout);
        if (slack < worst) worst = slack;
    }
    return worst;
}

double RUVE_TCL_ZV_TIMING_INFO::get_slack_ratio_of_connection(CDB_ATOM_OTERM* oterm) {
    double worst = 1.0;
    if (!oterm) return worst;
    bool any = false;
    for (CDB_ATOM_ITERM* fanout : oterm->get_fanouts()) {
        const double ratio = get_slack_ratio_of_connection(fanout);
        // The first ratio replaces the start value even when it is above 1.0: 1.4 and 1.2 give
        // 1.2, where a minimum begun at 1.0 would stay at 1.0. Unlike with the slack, a fanout
        // without data does count, as 1.0, so 1.4 and no data give 1.0.
        if (!any || ratio < worst) worst = ratio;
        any = true;
    }
    return worst;
}

// ---------------------------------------------------------------------------
// Placement provider
// ---------------------------------------------------------------------------

RUVE_TCL_ZV_PLACEMENT_INFO::~RUVE_TCL_ZV_PLACEMENT_INFO() {
    if (m_die_info) cleanup();
}

bool RUVE_TCL_ZV_PLACEMENT_INFO::init(DEV_DEVICE* device) {
    if (!device) {
        internal_error("device", __LINE__);
        return false;
    }
    // Stored before the load is tried, so that the destructor also cleans up after a load that
    // failed. The pointer is borrowed from the device, which must therefore stay alive until
    // cleanup has run.
    m_die_info = device->get_die_info();
    if (!m_die_info) {
        ruve_tcl_msg_debug("RUVE_TCL_DEBUG: Error loading die information (returned NULL).");
        return false;
    }
    return m_die_info->load_data(DEV_DIE_INFO_DATA_PLACEMENT);
}

void RUVE_TCL_ZV_PLACEMENT_INFO::cleanup() {
    if (m_die_info && m_die_info->is_data_loaded(DEV_DIE_INFO_DATA_PLACEMENT))
        m_die_info->unload_data(DEV_DIE_INFO_DATA_PLACEMENT);
    // Makes a second cleanup do nothing, so an explicit call before the destructor is harmless.
    m_die_info = nullptr;
}

// The location index is used directly as the device's gid, so the coordinates are right only on
// the grid that create_device took from the entry. A null node, a negative index or a provider
// without die information leaves -1 in the outputs, and each output pointer may be null.
void RUVE_TCL_ZV_PLACEMENT_INFO::get_location(CDB_ATOM_NODE* node, int* x, int* y, int* sub_location) {
    DEV_LOCATION location;  // every coordinate -1
    if (!m_die_info)
        internal_error("m_die_info", __LINE__);
    else if (node && node->get_location_index() >= 0)
        m_die_info->get_location_of_gid(static_cast<DEV_GID>(node->get_location_index()), &location);
    if (x) *x = location[DEV_LOCATION_X];
    if (y) *y = location[DEV_LOCATION_Y];
    if (sub_location) *sub_location = location[DEV_LOCATION_SUB_LOC];
}
