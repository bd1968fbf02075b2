// Command-line program of the stand-in fitter: one job, run by
// host/ruve_host_run.h's ruve_host_run.  Its options are the one table of
// host/ruve_host_options.cpp, which `physopt_run --help` prints;
// docs/physopt_run.md describes every option and its job, and the exit
// status is ruve_host_run's: a stop signal that arrives once the job is over
// ends nothing (host/ruve_host_signals.h).
#include "host/ruve_host_advice_check.h"
#include "host/ruve_host_run.h"
#include "host/ruve_host_signals.h"

int main(int argc, char** argv) {
    // The grid a job advises is checked by running its command again.
    ruve_host_set_rerun_program(argc > 0 ? argv[0] : nullptr);
    const int status = ruve_host_run(argc, argv);
    ruve_host_ignore_stop_signals_at_exit();
    return status;
}
