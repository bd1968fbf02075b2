// Command-line program of the stand-in fitter: one job, run by
// host/ruve_host_run.h's ruve_host_run.  Its options are the one table of
// host/ruve_host_options.cpp, which `physopt_run --help` prints;
// docs/physopt_run.md describes every option and its job, and the exit
// status is ruve_host_run's.
#include "host/ruve_host_run.h"

int main(int argc, char** argv) { return ruve_host_run(argc, argv); }
