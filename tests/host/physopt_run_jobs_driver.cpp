// Several physopt_run jobs in one process, one after another, as a host that
// compiles more than once (a fitter that re-fits, the Tcl package) runs
// them through the host library's ruve_host_run, physopt_run's own entry
// point: each job's arguments are physopt_run's own, the jobs separated by
// "---".  Before each job it prints "=== job N", after it "=== job N status
// S" (S the status physopt_run would exit with); the program exits with the
// last job's status.  A job must print what it prints alone
// (tests/host/run_physopt_jobs.sh compares).
//
//   physopt_run_jobs_driver ARGS... [--- ARGS...]...
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/ruve_host_advice_check.h"
#include "host/ruve_host_run.h"

int main(int argc, char** argv) {
    // Run with one job's arguments, the driver runs that job: the rerun
    // that checks a job's grid advice.
    ruve_host_set_rerun_program(argv[0]);
    std::vector<std::vector<char*>> jobs(1);
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "---"))
            jobs.emplace_back();
        else
            jobs.back().push_back(argv[i]);
    }
    int status = 0;
    for (size_t j = 0; j < jobs.size(); ++j) {
        std::vector<char*> args{argv[0]};
        args.insert(args.end(), jobs[j].begin(), jobs[j].end());
        args.push_back(nullptr);
        std::printf("=== job %zu\n", j);
        std::fflush(stdout);
        status = ruve_host_run(static_cast<int>(args.size()) - 1, args.data());
        std::fflush(stderr);
        std::printf("=== job %zu status %d\n", j, status);
        std::fflush(stdout);
    }
    return status;
}
