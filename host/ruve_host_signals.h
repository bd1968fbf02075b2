// The signals that stop a job (SIGTERM, SIGINT, SIGHUP), handled for the
// length of one job.  The handler only records the signal (FIO_STOP, in
// suite/fio); the job sees it at its polling points and unwinds through its
// failure path, so that its staged outputs, the engine's state files, its
// db/ files and the project folders it made are removed.  Afterwards the
// signal is raised again under the action the caller had, so that the caller
// sees the job die by it (status 128+N in a shell).  A signal recorded once
// the job's outputs are being renamed into place (its commit point) stops
// nothing: the job ends with its own status, and says so when its outputs
// are written.
//
// A signal the caller ignores stays ignored.  The environment variable
// PHYSOPT_TEST_STOP_AT=<point>:<TERM|INT|HUP|KILL> (a test hook) makes the
// job send itself the signal at the first polling point of that name: "read"
// (the netlist read), "flow <N>" (before compile point N), "place" (before a
// placement), "stage" (writing a staged output), "commit" (before the
// outputs are renamed into place), "renaming" (between two renames of a
// set of the job's outputs, after the first), "renamed" (once a set of the job's
// outputs is renamed into place: for a job with one set, after its last
// rename), "exit" (the program's job is over: see
// ruve_host_ignore_stop_signals_at_exit).
#pragma once

class RUVE_HOST_STOP_SIGNALS {
public:
    // Installs the handlers (the previous actions kept) and clears any
    // earlier request.
    RUVE_HOST_STOP_SIGNALS();
    // Restores the previous actions.
    ~RUVE_HOST_STOP_SIGNALS();
    RUVE_HOST_STOP_SIGNALS(const RUVE_HOST_STOP_SIGNALS&) = delete;
    RUVE_HOST_STOP_SIGNALS& operator=(const RUVE_HOST_STOP_SIGNALS&) = delete;

    // The end of the job, once everything it made is gone.  Flushes the
    // standard output and error, then restores the previous actions.  With
    // no signal recorded: `status`.  With one recorded after the commit
    // point (and the job not unwound by it): `status`, after the line
    // "physopt_run: SIG<NAME> arrived after the outputs were written; they
    // are complete" when the status says the outputs are written (0, 3).
    // Else, when the job was unwound by it (`stopped`), prints
    // "physopt_run: stopped by SIG<NAME>; nothing was saved"; then raises
    // the signal again.  When that returns (the caller had a handler of its
    // own), 128 + the signal.
    int finish(int status, bool stopped);
};

// For a program whose one job has ended (its report out, its outputs in
// place or removed): the stop signals under the default action are ignored
// from here on, so that one arriving while the process exits (its static
// objects freed) does not end it by the signal, status 128+N, which says
// "stopped; nothing was saved" of outputs that are complete.  The process
// ends with the job's status.  With the test hook at "exit", the signal is
// then sent.
void ruve_host_ignore_stop_signals_at_exit();

// "SIGTERM", "SIGINT", "SIGHUP"; "signal <N>" for another.
const char* ruve_host_signal_name(int signal_number, char* buffer, unsigned size);
