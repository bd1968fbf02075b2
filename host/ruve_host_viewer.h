// The stand-in for the external netlist viewer: the peer of the engine's
// viewer transport (db/ruve/ruve_zorvath_interface.h) in tests and for
// developers (the program zv_viewer).
//
// It listens on a local stream socket, accepts one engine and decodes every
// frame into a transcript line.  When the engine waits for a command (frame
// "unlock") it sends the next line of its script, and "resume" once the
// script is spent.  It also decodes a recording file into the same
// transcript.
//
// Script lines: a command name the engine announced, or a numeric command
// id, then the command's text ("resume", "dump_node 7", "fom",
// "backward_push 7", "42 x"); the line "close" makes the viewer close the
// connection instead of answering.
//
// Transcript lines, one per frame: "init", "message <text>", "command <id>
// <name> | <help>", "remove_command <id>", "remove_commands",
// "begin_netlist <label>", "node ...", "edge ...", "end_netlist", "types
// <table> <size> <entries received>" (when the table's closing entry
// arrives), "dump" followed by one "| <line>" line per dump line, "lock",
// "unlock", "long_string <text>", "packet_header <size>", "packet <size>",
// "close", and "sent <id> <text>" for each command sent.  A line feed in a
// text is written as the two characters "\n"; ratios as "%.6f".
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class RUVE_HOST_VIEWER {
public:
    explicit RUVE_HOST_VIEWER(std::vector<std::string> script = {});
    // Replaces the script; call it before the engine's first breakpoint.
    void set_script(std::vector<std::string> script) { m_script = std::move(script); }
    ~RUVE_HOST_VIEWER();
    RUVE_HOST_VIEWER(const RUVE_HOST_VIEWER&) = delete;
    RUVE_HOST_VIEWER& operator=(const RUVE_HOST_VIEWER&) = delete;

    // Creates the listening socket at `path`, mode 0600.  A socket left at
    // the path is replaced; anything else there is refused and left alone.
    // False with *error ("<path>: <reason>").
    bool listen(const std::string& path, std::string* error);
    // Accepts one engine (of the same user) and closes the listening socket;
    // the connection's descriptor, or -1 with *error.
    int accept_engine(std::string* error);
    // listen's socket file is removed by the destructor or here.
    void stop_listening();
    // Serves the accepted engine until it closes the connection (or, with
    // `stop_after` >= 0, until that many frames were decoded, then closes it
    // itself).  False with *error when a frame cannot be decoded.
    bool serve(int connection, std::string* error, long stop_after = -1);

    // Decodes a whole recording file; false with *error ("<file>:<byte
    // offset>: <what>") when it is malformed.
    static bool read_recording(const std::string& path, std::vector<std::string>* transcript, std::string* error);

    const std::vector<std::string>& transcript() const { return m_transcript; }
    // Writes transcript lines (one a line) as cdb_write_file_atomically
    // writes a file (a temporary beside the target renamed over it; a link
    // stays a link; anything but a regular file refused); false with *error.
    static bool write_transcript(const std::string& path, const std::vector<std::string>& lines, std::string* error);

private:
    // Decodes one frame into the transcript; false with *error naming what is wrong.
    bool decode(uint32_t kind, const std::string& payload, std::string* error);
    // Sends the next script line as a command frame; false with an empty
    // *error for the line "close".
    bool send_next_command(int connection, std::string* error);

    std::vector<std::string> m_script;
    size_t m_next_line = 0;
    std::vector<std::string> m_transcript;
    std::map<std::string, int> m_commands;       // announced name -> id
    std::map<int, int> m_table_sizes;            // type table -> announced size
    std::map<int, int> m_table_entries;          // type table -> entries received
    int m_listener = -1;
    std::string m_path;
};
