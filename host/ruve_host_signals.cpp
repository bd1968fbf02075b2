#include "host/ruve_host_signals.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "suite/fio/fio.h"

namespace {

const int k_stop_signals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int k_num_stop_signals = sizeof k_stop_signals / sizeof k_stop_signals[0];

// The actions in force before the job, and which of them it replaced.
struct sigaction g_previous[k_num_stop_signals];
bool g_installed[k_num_stop_signals] = {};

// Only records the signal: nothing else is safe in a handler.
extern "C" void record_stop_signal(int signal_number) { FIO_STOP::request(signal_number); }

void restore_previous_actions() {
    for (int i = 0; i < k_num_stop_signals; ++i)
        if (g_installed[i]) {
            ::sigaction(k_stop_signals[i], &g_previous[i], nullptr);
            g_installed[i] = false;
        }
}

// The signal of a name the test hook takes ("TERM" or "SIGTERM", ...); 0
// for another.
int signal_named(const std::string& name) {
    const std::string bare = name.compare(0, 3, "SIG") == 0 ? name.substr(3) : name;
    if (bare == "TERM") return SIGTERM;
    if (bare == "INT") return SIGINT;
    if (bare == "HUP") return SIGHUP;
    // Ends the job on the spot (nothing unwinds): what a stop must clean.
    if (bare == "KILL") return SIGKILL;
    return 0;
}

// The point and the signal of the test hook, when it is set and names one.
bool test_hook(std::string* point, int* signal_number) {
    const char* hook = std::getenv("PHYSOPT_TEST_STOP_AT");
    if (!hook) return false;
    const std::string text = hook;
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    *point = text.substr(0, colon);
    *signal_number = signal_named(text.substr(colon + 1));
    return *signal_number != 0;
}

}  // namespace

void ruve_host_ignore_stop_signals_at_exit() {
    for (int signal_number : k_stop_signals) {
        struct sigaction current;
        if (::sigaction(signal_number, nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) continue;
        struct sigaction ignore;
        std::memset(&ignore, 0, sizeof ignore);
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(signal_number, &ignore, nullptr);
    }
    std::string point;
    int signal_number = 0;
    if (test_hook(&point, &signal_number) && point == "exit") ::raise(signal_number);
}

const char* ruve_host_signal_name(int signal_number, char* buffer, unsigned size) {
    switch (signal_number) {
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        case SIGHUP: return "SIGHUP";
        default: std::snprintf(buffer, size, "signal %d", signal_number); return buffer;
    }
}

RUVE_HOST_STOP_SIGNALS::RUVE_HOST_STOP_SIGNALS() {
    FIO_STOP::clear();
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = record_stop_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a call that waits (the open of a pipe with no writer)
    // returns, and its caller's polling point sees the stop.
    action.sa_flags = 0;
    for (int i = 0; i < k_num_stop_signals; ++i) {
        if (::sigaction(k_stop_signals[i], nullptr, &g_previous[i]) != 0) continue;
        // A signal the caller ignores (a job started with nohup, or in the
        // background of a shell) stays ignored.
        if (!(g_previous[i].sa_flags & SA_SIGINFO) && g_previous[i].sa_handler == SIG_IGN) continue;
        g_installed[i] = ::sigaction(k_stop_signals[i], &action, nullptr) == 0;
    }
    std::string point;
    int signal_number = 0;
    if (!test_hook(&point, &signal_number)) point.clear(), signal_number = 0;
    FIO_STOP::set_test_point(point, signal_number);
}

RUVE_HOST_STOP_SIGNALS::~RUVE_HOST_STOP_SIGNALS() {
    restore_previous_actions();
    FIO_STOP::set_test_point(std::string(), 0);
}

int RUVE_HOST_STOP_SIGNALS::finish(int status, bool stopped) {
    // The report is out before the caller's actions are back: a signal that
    // arrives after that (and kills the process under the default action)
    // cuts nothing the job printed.
    std::fflush(stdout);
    std::fflush(stderr);
    restore_previous_actions();
    const int signal_number = FIO_STOP::requested();
    const bool committed = FIO_STOP::committed();
    FIO_STOP::clear();
    if (signal_number == 0) return status;
    char buffer[32];
    const char* name = ruve_host_signal_name(signal_number, buffer, sizeof buffer);
    if (!stopped && committed) {
        // Recorded once the outputs were going into place: no stop.  The job
        // ends with its own status; one whose outputs are written says the
        // signal came too late to stop it.
        if (status == 0 || status == 3) {
            std::fprintf(stderr, "physopt_run: %s arrived after the outputs were written; they are complete\n", name);
            std::fflush(stderr);
        }
        return status;
    }
    if (stopped) {
        std::fprintf(stderr, "physopt_run: stopped by %s; nothing was saved\n", name);
        std::fflush(stderr);
    }
    // Delivered as soon as it is raised (it is not blocked here): under the
    // default action the process ends by the signal.
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(signal_number);
    return 128 + signal_number;
}
