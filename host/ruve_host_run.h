// The stand-in fitter's command line as a library function: physopt_run's
// main calls it once, and a host that runs several jobs in one process (a
// fitter that re-fits, the one-process jobs driver of the tests) calls it
// once per job.  Its options are the table of host/ruve_host_options.h
// (what --help prints); docs/physopt_run.md describes each with its job.
//
// One call is one job: its arguments are parsed into the job's options,
// checked against each other and the files they name, and the job they name
// runs.  Every job starts from the program's start state and leaves it so
// (the configuration switches, the internal errors raised, the analyser's
// settings, the job's file set); whatever else it holds is its own (its
// instance names, in a name manager made with the job, and its atom and
// term ids, given back when it ends), so that a job prints and saves what
// it prints and saves alone whatever ran before it.  The engine's own
// process-wide counters (the numbers of the instance names it makes, the
// change log's ids and part files, the count of algorithm runs) go on
// counting.
#pragma once

// Runs the job of argv[1..argc-1] (argv[0] the program's name) and returns
// physopt_run's exit status: 0 done; 1 failed or an error message was posted
// (nothing saved); 2 a usage error (nothing read or written); 3 finished with
// internal errors raised on the way (the outputs written; each failed check
// listed once on stderr with its count).  Running out of memory ends the job
// with a message and status 1.
int ruve_host_run(int argc, char** argv);
