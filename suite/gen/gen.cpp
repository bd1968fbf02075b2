/*
 * Reads the processor and steady clocks, each with an offset that tests can advance, and turns
 * seconds into text. The stopwatch takes its times from gen_get_sec_wallclock, so an advanced
 * offset shows in its laps too. Offsets and the VT flag are shared by the whole process without
 * locks.
 */
#include "suite/gen/gen.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {
bool s_is_vt = false;
// Offsets added by the test hooks.
double s_cpu_offset = 0.0;
double s_wallclock_offset = 0.0;
}  // namespace

double gen_get_sec_cpu() { return double(std::clock()) / double(CLOCKS_PER_SEC) + s_cpu_offset; }

double gen_get_sec_wallclock() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count() + s_wallclock_offset;
}

void gen_advance_sec_cpu(double seconds) { s_cpu_offset += seconds; }
void gen_advance_sec_wallclock(double seconds) { s_wallclock_offset += seconds; }

std::string gen_format_elapsed_time(double seconds) {
    long long total = 0;
    // The upper bound keeps the conversion defined (about 31 million years).
    if (std::isfinite(seconds) && seconds > 0.0) total = (long long)std::llround(std::fmin(seconds, 1e15));
    // For 3661.5 seconds total is 3662, which gives "01:01:02".
    long long hours = total / 3600;
    int minutes = int(total / 60 % 60);
    int secs = int(total % 60);
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02d:%02d", hours, minutes, secs);
    return text;
}

std::string gen_itoa(int value) { return std::to_string(value); }

bool gen_get_is_vt() { return s_is_vt; }
void gen_set_is_vt(bool is_vt) { s_is_vt = is_vt; }

void GEN_STOPWATCH::start() {
    m_start = gen_get_sec_wallclock();
    // Drops the time kept from an earlier run.
    m_stop = m_start;
    m_running = true;
}

void GEN_STOPWATCH::stop() {
    // A second stop() keeps the time of the first.
    if (!m_running) return;
    m_stop = gen_get_sec_wallclock();
    m_running = false;
}

// Reads the clock while running, so successive laps grow; before any start() it gives 0.
double GEN_STOPWATCH::get_elapsed_seconds() const { return (m_running ? gen_get_sec_wallclock() : m_stop) - m_start; }

std::string GEN_STOPWATCH::get_lap_text() const { return gen_format_elapsed_time(get_elapsed_seconds()); }

void GEN_PROFILE_BINS::open(const char*, const char*) {}
void GEN_PROFILE_BINS::close(const char*, const char*) {}
