// Helpers of the viewer link and manual algorithm tests: the stand-in viewer
// serving the engine from a thread of the test (the engine stays on the
// main thread), the transcript of a recording file, and a placed family-12
// fixture built with the viewer switches of a test.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_zorvath.h"
#include "db/ruve/ruve_zorvath_interface.h"
#include "host/ruve_host_viewer.h"
#include "suite/cfg/cfg.h"
#include "tests/ruve/ruve_retiming_test_support.h"

namespace ruve_viewer_test {

// The run queue's settings a test sets by hand.
struct EXPERT_QUEUE_ACCESS : RUVE_EXPERT {
    static void set_late_part(RUVE_EXPERT* e, const std::string& part) { e->*(&EXPERT_QUEUE_ACCESS::m_test_string_late) = part; }
    static void enable(RUVE_EXPERT* e, int id) {
        (e->*(&EXPERT_QUEUE_ACCESS::m_algorithm_list))[id] = true;
        (e->*(&EXPERT_QUEUE_ACCESS::m_algorithm_inst_asgn_mask))[id] = 0;
    }
};

// The stand-in viewer listening on the engine's socket in the working
// directory; a thread accepts one engine and serves it with `script` (and,
// with stop_after >= 0, closes after that many frames).
struct VIEWER_THREAD {
    explicit VIEWER_THREAD(std::vector<std::string> script, long stop_after = -1) : viewer(std::move(script)) {
        listening = viewer.listen(RUVE_ZV_SOCKET_NAME, &error);
        EXPECT_TRUE(listening) << error;
        if (!listening) return;
        thread = std::thread([this, stop_after] {
            const int connection = viewer.accept_engine(&error);
            served = connection >= 0 && viewer.serve(connection, &error, stop_after);
        });
    }
    ~VIEWER_THREAD() { join(); }
    // Waits for the viewer to finish (the engine closed or the viewer stopped).
    const std::vector<std::string>& join() {
        if (thread.joinable()) thread.join();
        return viewer.transcript();
    }

    RUVE_HOST_VIEWER viewer;
    bool listening = false;
    bool served = false;
    std::string error;
    std::thread thread;
};

// The transcript of the recording file in the working directory.
inline std::vector<std::string> recorded_transcript(const std::string& path = "zorvath_session.zv") {
    std::vector<std::string> transcript;
    std::string error;
    EXPECT_TRUE(RUVE_HOST_VIEWER::read_recording(path, &transcript, &error)) << error;
    return transcript;
}

// The lines that start with `prefix`.
inline std::vector<std::string> lines_starting(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
}

// The position of `line` at or after `from`; lines.size() when absent.
inline size_t find_line(const std::vector<std::string>& lines, const std::string& line, size_t from = 0) {
    return static_cast<size_t>(std::find(lines.begin() + std::min(from, lines.size()), lines.end(), line) - lines.begin());
}

// Whether `expected` occur in `lines` in this order (others may lie between).
inline ::testing::AssertionResult in_order(const std::vector<std::string>& lines,
                                           const std::vector<std::string>& expected) {
    size_t at = 0;
    for (const std::string& line : expected) {
        at = find_line(lines, line, at);
        if (at == lines.size()) return ::testing::AssertionFailure() << "missing in order: \"" << line << "\"";
        ++at;
    }
    return ::testing::AssertionSuccess();
}

// The node line of atom `id`.
inline std::string node_line(const std::vector<std::string>& lines, int id) {
    const std::string prefix = "node " + std::to_string(id) + " ";
    for (const std::string& line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0) return line;
    return std::string();
}

// The value after " <key> " in a node or edge line ("" when absent).
inline std::string field(const std::string& line, const std::string& key, int words = 1) {
    const size_t at = line.find(" " + key + " ");
    if (at == std::string::npos) return std::string();
    size_t begin = at + key.size() + 2, end = begin;
    for (int i = 0; i < words && end != std::string::npos; ++i) end = line.find(' ', i == 0 ? end : end + 1);
    return line.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// FIXTURE_A placed for family 12 with the unit-delay preset at period
// 3000, in a temporary working directory, built with the switches given
// (name, value pairs) set for the whole test.
typedef std::vector<std::pair<std::string, const char*>> SWITCHES;
struct VIEWER_FIXTURE {
    explicit VIEWER_FIXTURE(const SWITCHES& switches) {
        for (const auto& s : switches) overrides.emplace_back(new CFG_SCOPED_OVERRIDE(s.first, s.second));
    }
    void build() {
        fixture.reset(new ruve_retiming_test::PLACED_FIXTURE(ruve_retiming_test::FIXTURE_A, 3000, &compile_state));
    }
    ruve_algorithm_test::PLACED& placed() const { return *fixture->placed; }
    RUVE_ZORVATH* link() const { return placed().expert->get_fsyn_zorvath(); }
    // Ends the engine (the expert frees its link).
    void finish() { fixture.reset(); }

    // The engine's state of the fixture's compile (a test may shorten the
    // viewer's send timeout before build).
    RUVE_COMPILE_STATE compile_state;
    physopt_test::SCOPED_TEMP_CWD cwd{true};
    std::vector<std::unique_ptr<CFG_SCOPED_OVERRIDE>> overrides;
    std::unique_ptr<ruve_retiming_test::PLACED_FIXTURE> fixture;
};

}  // namespace ruve_viewer_test
