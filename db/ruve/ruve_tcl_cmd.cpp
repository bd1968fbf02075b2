#include "db/ruve/ruve_tcl_cmd.h"

#include <memory>
#include <string>

#include "db/ruve/ruve_tcl_args_auto.h"
#include "db/ruve/ruve_tcl_utility.h"
#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cmp/cmp.h"
#include "suite/csu/csu_zorvath.h"
#include "suite/cut/cut.h"
#include "suite/dev/dev.h"
#include "suite/fio/fio.h"
#include "suite/gen/gen.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"
#include "suite/pjc/pjc.h"

namespace {

const char* const k_component = "RUVE_TCL";

// The facade of the last command call.  A call builds a new facade and
// loads the database again; the previous facade goes once the new load is
// done (its action-point instance held the name manager until then).
void keep_facade(CMP_FACADE* facade) {
    static auto* slot = new std::unique_ptr<CMP_FACADE>();  // lives for the process
    if (slot->get() != facade) slot->reset(facade);
}

int cannot_write(Tcl_Interp* interp, const std::string& path) {
    ntcl_error_msg(interp, ("ERROR: Cannot write file " + path + ".").c_str());
    return 1;
}

// A dump may not replace a file of the open project (its manifest or a
// stage netlist of the current revision): a Tcl error naming the file, 1.
int refuse_project_file(Tcl_Interp* interp, const std::string& path) {
    MEM_MRC_HANDLE_TO<PJC_PROJECT> project = PJC_PROJECT::get_current_project();
    MEM_MRC_HANDLE_TO<PJC_REVISION> revision = project ? project->get_current_revision() : MEM_MRC_HANDLE_TO<PJC_REVISION>();
    if (!revision) return 0;
    const std::string target = FIO_FILE_SYSTEM::file_identity(path);
    const std::vector<std::string> files = PJC_PROJECT::file_paths(
        project->get_directory(), revision->get_name(),
        {CDB_CMP_ENTRY::STAGE_POST_MAP, CDB_CMP_ENTRY::STAGE_POST_FIT, CDB_CMP_ENTRY::STAGE_POST_MAP_5});
    for (size_t i = 0; i < files.size(); ++i) {
        if (FIO_FILE_SYSTEM::file_identity(files[i]) != target) continue;
        ntcl_error_msg(interp, ("ERROR: Cannot write file " + path + ": it is the open project's " +
                                (i == 0 ? "manifest " : "netlist ") + files[i] + ".")
                                   .c_str());
        return 1;
    }
    return 0;
}

// A step that failed: its reason is the Tcl error; its result.
int failed(Tcl_Interp* interp, int result, const std::string& reason) {
    ntcl_error_msg(interp, reason.c_str());
    return result;
}

// The active revision's facade and its loaded database; a Tcl error when no
// revision is open, else the first non-zero result of the steps with its
// reason as the Tcl error, 0 with *entry set otherwise.
int open_compile(Tcl_Interp* interp, CMP_FACADE** facade, CDB_CHIP_DB_ENTRY** entry, bool post_map) {
    *facade = nullptr;
    *entry = nullptr;
    if (!RUVE_TCL_UTILITY::is_revision_open()) {
        ntcl_error_msg(interp, RUVE_AUTO_RUVE_DEBUG_ERROR_NO_ACTIVE_REVISION);
        return 1;
    }
    std::string reason;
    int result = RUVE_TCL_UTILITY::create_facade(facade, &reason);
    if (result == 0) result = RUVE_TCL_UTILITY::load_db_and_initialize_facade(*facade, entry, post_map, &reason);
    keep_facade(*facade);
    return result == 0 ? 0 : failed(interp, result, reason);
}

}  // namespace

const NTCL_CALLBACK ruve_ruve_debug_tcl_callbacks[] = {
    {ruve_dump_atom_netlist, "dump_atom_netlist", nullptr},
    {ruve_dump_zorvath, "dump_zorvath", nullptr},
    {nullptr, nullptr, nullptr},
};

// Tcl passes the interpreter it loads into or unloads from: one that is not
// the binding's is refused while the binding's holds the package, so that the
// commands live in one interpreter only and an unload never takes another
// interpreter's commands away (nor lets Tcl unmap the library under them).
// Every load takes the binding over: Tcl initialises the binding library
// only once per interpreter, so an interpreter that held the package before
// another one did gets the binding back only here.  The library's own unload
// at exit passes none (and no flags).
extern "C" int Ruve_debug_Init(Tcl_Interp* interp) {
    if (interp && ntcl_take_interpreter(interp) != TCL_OK) return TCL_ERROR;
    ruve_ruve_debug_register_tcl();
    return 0;
}

// Tcl asks only to detach from the interpreter when it still counts the
// library as loaded elsewhere, which with one interpreter at a time means one
// that was deleted while it held the package (Tcl never uncounts it).  The
// unload is refused then and the commands stay: Tcl would keep the library
// in this interpreter's list and never initialise the package here again.
extern "C" int Ruve_debug_Unload(Tcl_Interp* interp, int flags) {
    if (interp && ntcl_refuse_other_interpreter(interp) != TCL_OK) return TCL_ERROR;
    if (interp && flags == TCL_UNLOAD_DETACH_FROM_INTERPRETER) {
        const std::string text = std::string("cannot unload ") + RUVE_AUTO_LONG_PKG_RUVE_DEBUG +
                                 ": the library is still held by another interpreter (Tcl still counts one deleted "
                                 "while it held the package); the package stays loaded here";
        ntcl_error_msg(interp, text.c_str());
        return TCL_ERROR;
    }
    ruve_ruve_debug_unregister_tcl();
    return 0;
}

extern "C" void ruve_ruve_debug_register_tcl() {
    ntcl_begin_package_setup(RUVE_AUTO_LONG_PKG_RUVE_DEBUG, RUVE_AUTO_PKG_RUVE_DEBUG_VERSION, nullptr, nullptr, false);
    ntcl_register_callbacks(ruve_ruve_debug_tcl_callbacks);
    ntcl_end_package_setup();
    Tcl_Interp* interp = ntcl_get_interpreter();
    if (!interp) {
        MSG_INTERNAL_ERROR::report("A Tcl interpreter must exist before registering ::veltrane::ruve_debug!",
                                   k_component, __FILE__, __LINE__);
        return;
    }
    Tcl_PkgProvide(interp, RUVE_AUTO_LONG_PKG_RUVE_DEBUG, RUVE_AUTO_PKG_RUVE_DEBUG_VERSION);
}

extern "C" void ruve_ruve_debug_unregister_tcl() {
    Tcl_Interp* interp = ntcl_get_interpreter();
    if (!interp) {
        MSG_INTERNAL_ERROR::report("A Tcl interpreter must exist before unregistering ::veltrane::ruve_debug!",
                                   k_component, __FILE__, __LINE__);
        return;
    }
    ntcl_begin_package_setup(RUVE_AUTO_LONG_PKG_RUVE_DEBUG, RUVE_AUTO_PKG_RUVE_DEBUG_VERSION, "optrace",
                             "ruve_ruve_debug", true);
    ntcl_unregister_package(interp);
    ntcl_end_package_setup();
}

int ruve_init_dump_atom_netlist(NTCL_ARGS* args, bool* done, int argc, const char** argv) {
    if (!args) {
        MSG_INTERNAL_ERROR::report("args != 0", k_component, __FILE__, __LINE__);
        return 1;
    }
    NTCL_CMD* command =
        RUVE_AUTO_MANAGER::get_instance()->register_command(0, &RUVE_AUTO_DUMP_ATOM_NETLIST_CMD_DEFINITION);
    return args->process_tcl_command_arguments(command, done, argc, argv);
}

int ruve_init_dump_zorvath(NTCL_ARGS* args, bool* done, int argc, const char** argv) {
    if (!args) {
        MSG_INTERNAL_ERROR::report("args != 0", k_component, __FILE__, __LINE__);
        return 1;
    }
    NTCL_CMD* command = RUVE_AUTO_MANAGER::get_instance()->register_command(1, &RUVE_AUTO_DUMP_ZORVATH_CMD_DEFINITION);
    return args->process_tcl_command_arguments(command, done, argc, argv);
}

int ruve_dump_atom_netlist(ClientData, Tcl_Interp* interp, int argc, const char** argv) {
    NTCL_ARGS args;
    bool done = false;
    const int status = ruve_init_dump_atom_netlist(&args, &done, argc, argv);
    if (status != 0 || done) return status;
    std::string file = args.get_one_arg_option(RUVE_AUTO_ARG_ENUM_FILENAME);
    const bool post_map = args.get_no_arg_option(RUVE_AUTO_ARG_ENUM_POST_MAP);
    if (file.empty()) file = "ruve_debug_netlist.cdb";
    if (refuse_project_file(interp, file)) return 1;
    CMP_FACADE* facade = nullptr;
    CDB_CHIP_DB_ENTRY* entry = nullptr;
    if (const int result = open_compile(interp, &facade, &entry, post_map)) return result;
    if (!CUT_ATOM_DUMPER(entry).dump_current_atom_netlist(FIO_PATH(file), true)) return cannot_write(interp, file);
    return 0;
}

int ruve_dump_zorvath(ClientData, Tcl_Interp* interp, int argc, const char** argv) {
    NTCL_ARGS args;
    bool done = false;
    const int status = ruve_init_dump_zorvath(&args, &done, argc, argv);
    if (status != 0 || done) return status;
    // The writer and the providers live for this call; every way out cleans
    // the placement provider up first (its destructor).
    CSU_ZORVATH<CSU_ATOM_NETLIST_TYPES> writer;
    RUVE_TCL_ZV_PLACEMENT_INFO placement_info;
    RUVE_TCL_ZV_TIMING_INFO timing_info;
    std::string name = args.get_one_arg_option(RUVE_AUTO_ARG_ENUM_NAME);
    const bool placement = args.get_no_arg_option(RUVE_AUTO_ARG_ENUM_PLACEMENT);
    const bool timing = args.get_no_arg_option(RUVE_AUTO_ARG_ENUM_TIMING);
    const bool post_map = args.get_no_arg_option(RUVE_AUTO_ARG_ENUM_POST_MAP);
    if (name.empty()) name = post_map ? "post_map" : "post_fitter";
    if (refuse_project_file(interp, name + ".zv")) return 1;
    if (post_map && placement) {
        // A post-map database has no placement.
        ntcl_error_msg(interp, RUVE_AUTO_RUVE_DEBUG_ERROR_NO_PLACEMENT);
        return 1;
    }
    CMP_FACADE* facade = nullptr;
    CDB_CHIP_DB_ENTRY* entry = nullptr;
    if (const int result = open_compile(interp, &facade, &entry, post_map)) return result;
    DEV_DEVICE* device = nullptr;
    if (placement || timing) {
        std::string reason;
        if (const int result = RUVE_TCL_UTILITY::create_device(entry, &reason)) return failed(interp, result, reason);
        device = DMGR_UTILITY::get_current_device();
        if (!device) {
            MSG_INTERNAL_ERROR::report("device", k_component, __FILE__, __LINE__);
            return failed(interp, 1, "internal error: device");
        }
    }
    if (placement) {
        if (!placement_info.init(device)) {
            ruve_tcl_msg_debug("RUVE_TCL_DEBUG: An error occured while loading placement information for ZV.");
            ntcl_error_msg(interp, RUVE_AUTO_RUVE_DEBUG_ERROR_NO_PLACEMENT);
            return 1;
        }
        ruve_tcl_msg_debug("RUVE_TCL_DEBUG: Successfully created placement information for ZV.");
        writer.attach_location_info(&placement_info);
    }
    if (timing) {
        if (!timing_info.perform_timing_analysis(facade, entry->get_atom_netlist(), post_map)) {
            ruve_tcl_msg_debug("RUVE_TCL_DEBUG: An error occured while running timing analysis.");
            ntcl_error_msg(interp, RUVE_AUTO_RUVE_DEBUG_ERROR_TIMING_ANALYSIS_FAILED);
            return 1;
        }
        ruve_tcl_msg_debug("RUVE_TCL_DEBUG: Successfully performed timing analysis for ZV.");
        writer.attach_timing_info(&timing_info);
    }
    if (!writer.dump_netlist(name, entry->get_atom_netlist(), entry->get_base_family_enum()))
        return cannot_write(interp, name + ".zv");
    return 0;
}

namespace {

// At load: the library's allocations are tracked as "RUVE_TCL", and a C++ host
// that links the library gets the package as a static one (Tcl's "load {}
// Ruve_debug"); a library Tcl loads registers through Ruve_debug_Init.
const MEM_INITIALIZER g_ruve_tcl_mem_initializer("RUVE_TCL");

class RUVE_AUTO_RUVE_DEBUG_TCL_INIT {
public:
    RUVE_AUTO_RUVE_DEBUG_TCL_INIT() {
        if (ntcl_is_dynamically_loading()) return;
        Tcl_FindExecutable(nullptr);
        Tcl_StaticPackage(nullptr, "Ruve_debug", Ruve_debug_Init, nullptr);
    }
    ~RUVE_AUTO_RUVE_DEBUG_TCL_INIT() {
        if (gen_get_is_vt()) Ruve_debug_Unload(nullptr, 0);
    }
};

const RUVE_AUTO_RUVE_DEBUG_TCL_INIT g_ruve_auto_ruve_debug_tcl_init;

}  // namespace
