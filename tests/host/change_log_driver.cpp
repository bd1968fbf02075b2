// Change-log driver: imports a BLIF design for a family of the migration pair
// (6 or 27), runs the host's flow frame around a seeded list of edits in
// three batches, saves a netlist state after the second and rolls the third
// back, and leaves in the working directory the final log copy "log.psl",
// the edited netlist "edited.cdb" and, in "parts/", every part file as it
// stood before the flow's end.  Two runs in separate processes must leave
// the same bytes (tests/host/run_change_log_driver.sh).
//
//   change_log_driver DESIGN FAMILY SEED EDITS
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "host/ruve_host_log_flow.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "tests/host/driver_args.h"

using driver_args::parse_number;

int main(int argc, char** argv) {
    RUVE_HOST_EDIT_JOB job;
    if (argc != 5 || !parse_number(argv[2], 0, 1000, &job.family) || (job.family != 6 && job.family != 27) ||
        !parse_number(argv[3], 0, 100000, &job.seed) || !parse_number(argv[4], 1, 100000, &job.edits)) {
        std::fprintf(stderr, "usage: change_log_driver DESIGN FAMILY(6|27) SEED(0-100000) EDITS(1-100000)\n");
        return 2;
    }
    BLIF_ERROR error;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = blif_import_file(argv[1], job.family, &error);
    if (!netlist) {
        std::fprintf(stderr, "change_log_driver: %s\n", error.to_string().c_str());
        return 1;
    }
    if (::mkdir("parts", 0777) != 0) {
        std::fprintf(stderr, "change_log_driver: parts: cannot be made (it must not exist yet)\n");
        return 1;
    }
    job.log_file = "log.psl";
    job.save_file = "edited.cdb";
    job.rollback_third_batch = true;
    job.parts_dir = "parts";
    return ruve_host_run_edit_job(netlist.release(), job, stdout);
}
