// zv_viewer: the stand-in netlist viewer for developers and tests.
//
//   zv_viewer --listen [PATH] --script FILE --transcript FILE
//       listens on PATH (default "zorvath_named_pipe", where an engine in
//       the same working directory connects), serves one engine with the
//       script's commands and writes the transcript when the engine closes;
//   zv_viewer --read FILE --transcript FILE
//       decodes a recording file ("zorvath_session.zv") into the transcript;
//   zv_viewer --help
//       prints the usage (exit 0).
//
// Exit status: 0 done; 1 an unusable path, an unreadable script, a
// malformed recording or a failed connection (no transcript written, no
// file removed); 2 a usage error, or a --transcript naming the --read or
// --script file.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "db/ruve/ruve_zorvath_interface.h"
#include "host/ruve_host_viewer.h"
#include "suite/fio/fio.h"

namespace {

const char* const USAGE =
    "usage: zv_viewer --listen [PATH] [--script FILE] --transcript FILE\n"
    "       zv_viewer --read FILE --transcript FILE\n"
    "       zv_viewer --help\n";

int usage(const std::string& what) {
    std::fprintf(stderr, "zv_viewer: %s\n%s", what.c_str(), USAGE);
    return 2;
}

// The usage with what each mode does, for --help.
void print_help() {
    std::printf("%s", USAGE);
    std::printf(
        "\n"
        "  --listen [PATH]    listen on PATH (default zorvath_named_pipe, where an engine started in\n"
        "                     the same working folder with fsyn_enable_zorvath on connects), serve\n"
        "                     one engine and write the transcript when it closes\n"
        "  --script FILE      the commands to answer the engine's breakpoints with, one a line\n"
        "                     (\"resume\" once they are spent)\n"
        "  --read FILE        decode a recording (zorvath_session.zv) into the transcript\n"
        "  --transcript FILE  the transcript to write, one line a frame\n"
        "  --help             print this help\n"
        "Exit status: 0 done, 1 a failure, 2 a usage error.\n");
}

int fail(const std::string& what) {
    std::fprintf(stderr, "zv_viewer: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    bool listen = false;
    std::string socket_path = RUVE_ZV_SOCKET_NAME, read_path, script_path, transcript_path;
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            print_help();
            return 0;
        }
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool has_value = i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0;
        if (option == "--listen") {
            listen = true;
            if (has_value) socket_path = argv[++i];
        } else if (option == "--read" || option == "--script" || option == "--transcript") {
            if (!has_value) return usage(option + " needs a FILE");
            (option == "--read" ? read_path : option == "--script" ? script_path : transcript_path) = argv[++i];
        } else {
            return usage("unknown option " + option);
        }
    }
    if (listen == !read_path.empty()) return usage("give one of --listen and --read");
    if (transcript_path.empty()) return usage("--transcript FILE is required");
    if (!read_path.empty() && !script_path.empty()) return usage("--script belongs to --listen");

    // The transcript replaces no file the run reads.
    for (const std::string* input : {&read_path, &script_path})
        if (!input->empty() && FIO_FILE_SYSTEM::file_identity(*input) == FIO_FILE_SYSTEM::file_identity(transcript_path))
            return usage("--transcript " + transcript_path + " names the same file as " +
                         (input == &read_path ? "--read " : "--script ") + *input);

    std::string error;
    if (!read_path.empty()) {
        std::vector<std::string> transcript;
        if (!RUVE_HOST_VIEWER::read_recording(read_path, &transcript, &error)) return fail(error);
        if (!RUVE_HOST_VIEWER::write_transcript(transcript_path, transcript, &error)) return fail(error);
        return 0;
    }
    std::vector<std::string> script;
    if (!script_path.empty()) {
        std::ifstream in(script_path);
        if (!in) return fail(script_path + ": cannot read");
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) script.push_back(line);
    }
    RUVE_HOST_VIEWER viewer(script);
    if (!viewer.listen(socket_path, &error)) return fail(error);
    const int connection = viewer.accept_engine(&error);
    if (connection < 0) return fail(error);
    const bool served = viewer.serve(connection, &error);
    // The transcript is written even after a failed frame: it shows how far it got.
    std::string write_error;
    if (!RUVE_HOST_VIEWER::write_transcript(transcript_path, viewer.transcript(), &write_error)) return fail(write_error);
    return served ? 0 : fail(error);
}
