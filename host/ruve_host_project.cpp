#include "host/ruve_host_project.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "host/ruve_host_compile_env.h"
#include "suite/cdbio/cdbio.h"
#include "suite/dev/dev.h"
#include "suite/fio/fio.h"
#include "suite/pjc/pjc.h"

RUVE_HOST_PROJECT_WRITER::~RUVE_HOST_PROJECT_WRITER() {
    if (m_written) return;
    for (auto folder = m_made_folders.rbegin(); folder != m_made_folders.rend(); ++folder) ::rmdir(folder->c_str());
}

bool RUVE_HOST_PROJECT_WRITER::prepare(const std::string& dir, std::string* error) {
    const std::string db = (dir.back() == '/' ? dir : dir + "/") + "db";
    // The folders on the way to DIR/db that are not there yet: the ones this
    // job makes, and removes again when it fails.
    for (size_t slash = db.find('/', 1);; slash = db.find('/', slash + 1)) {
        const std::string prefix = db.substr(0, slash);
        struct stat st;
        if (!prefix.empty() && ::lstat(prefix.c_str(), &st) != 0) m_made_folders.push_back(prefix);
        if (slash == std::string::npos) break;
    }
    if (!FIO_FILE_SYSTEM::make_directories(FIO_PATH(db))) {
        *error = dir + ": cannot make the project folder";
        return false;
    }
    // A file made and removed again: the folder takes files.
    std::string probe = db + "/.physopt_probe_XXXXXX";
    const int fd = mkstemp(&probe[0]);
    if (fd < 0) {
        *error = dir + ": cannot write in the project folder";
        return false;
    }
    close(fd);
    unlink(probe.c_str());
    m_dir = dir;
    return true;
}

bool RUVE_HOST_PROJECT_WRITER::keep_loaded_netlist(const CDB_ATOM_NETLIST& netlist, std::string* error) {
    return cdb_netlist_to_text(netlist, &m_loaded_text, error);
}

std::vector<std::string> RUVE_HOST_PROJECT_WRITER::files(const std::string& revision) const {
    return PJC_PROJECT::file_paths(m_dir, revision, {CDB_CMP_ENTRY::STAGE_POST_MAP, CDB_CMP_ENTRY::STAGE_POST_FIT});
}

bool RUVE_HOST_PROJECT_WRITER::write(const RUVE_HOST_COMPILE& compile, std::string* error) const {
    const CMP_FACADE* facade = compile.get_facade();
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (!facade || !device || !compile.get_netlist()) {
        *error = m_dir + ": the run has no compile to write";
        return false;
    }
    // The two stages are staged first, the manifest written, and only then
    // are the stages renamed into place: a project that cannot be written
    // leaves no part of itself behind.
    // Named after the compile's own name, not the one its job took for the
    // working folder's files.
    const std::vector<std::string> paths = files(compile.get_design_name());  // manifest, stage 1, stage 2
    CDB_OUTPUT_FILES stages;
    if (!stages.stage(paths[1], m_loaded_text, error) ||
        !cdb_stage_netlist(*compile.get_netlist(), paths[2], &stages, error))
        return false;
    const DKSM_PLACE_INFO* place = device->get_place_info();
    MEM_MRC_HANDLE_TO<PJC_PROJECT> project =
        PJC_PROJECT::create(m_dir, compile.get_design_name(), compile.get_design_name(), compile.get_family(),
                            device->get_part(), error, place->get_width(), place->get_height());
    m_written = project && stages.commit(error);
    return m_written;
}
