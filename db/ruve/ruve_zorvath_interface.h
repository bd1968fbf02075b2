// The viewer transport: the one process-wide connection between the engine
// and the external interactive netlist viewer.  The viewer link
// (ruve_zorvath.h) is its only user.
//
// Two transports are named by the switch "fsyn_redirect_zv_to_file": off, a
// local stream socket "zorvath_named_pipe" in the working directory that a
// running viewer listens on (the last component of the pipe name kept in
// `name`); on, the recording file "zorvath_session.zv", created or emptied
// by open_pipe, which keeps what would have been sent.
//
// Every operation writes one frame: a uint32 kind, a uint32 payload length
// and the payload, all little-endian; texts are bytes without a terminator.
// The kinds are RUVE_ZV_FRAME_KIND below.  The viewer answers a breakpoint
// with one frame of kind RUVE_ZV_FRAME_COMMAND (int32 id, then the text).
//
// Writes to the socket go in transfers, each with a deadline of
// the compile's send timeout (30 s, RUVE_COMPILE_STATE) from its start, kept by poll on the time left: the
// init exchange (init, its message, the commands and the type tables), each
// netlist (begin_netlist to end_netlist), and every other frame by itself.
// A viewer that never reads, or reads a little now and then, fails the
// transport instead of holding the engine (a breakpoint still waits for its
// user's command without limit).
//
// The first failure (no viewer listening, a peer of another user, a
// deadline passed, a viewer that hangs up or sends what is no command, a
// recording that cannot be written) closes the connection and posts one
// error "Zorvath viewer not reachable: <cause and what to do>. The compile
// goes on without the viewer." (ECSYN_FSYN_ZORVATH_VIEWER_NOT_REACHABLE),
// with a level-1 trace naming the path and the cause; from then on every
// operation returns at once and get_command answers -1.  The failure holds
// for the compile (RUVE_COMPILE_STATE::viewer_lost, on the engine's
// environment): the transports of later links of the compile (the timing
// measures and the compile each make their own) start failed and post
// nothing, so that a compile reports a lost viewer once and goes on without
// it.  The next compile starts with a state of its own and tries the viewer
// again.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "db/ruve/ruve_env.h"

struct RUVE_ZV_NODE_INFO;
struct RUVE_ZV_EDGE_INFO;

// Frame kinds on the wire, one per operation.
enum RUVE_ZV_FRAME_KIND : uint32_t {
    RUVE_ZV_FRAME_INIT = 1,
    RUVE_ZV_FRAME_MESSAGE = 2,            // text
    RUVE_ZV_FRAME_SEND_COMMAND = 3,       // int32 id, uint32 name length, name, help
    RUVE_ZV_FRAME_REMOVE_COMMAND = 4,     // int32 id
    RUVE_ZV_FRAME_REMOVE_COMMANDS = 5,
    RUVE_ZV_FRAME_BEGIN_NETLIST = 6,      // label
    RUVE_ZV_FRAME_NODE = 7,               // the node record (108 bytes)
    RUVE_ZV_FRAME_EDGE = 8,               // the edge record (32 bytes)
    RUVE_ZV_FRAME_END_NETLIST = 9,
    RUVE_ZV_FRAME_TYPE_ARRAY_SIZE = 10,   // int32 table, int32 size
    RUVE_ZV_FRAME_TYPE_STRING = 11,       // int32 table, int32 index, text
    RUVE_ZV_FRAME_NODE_DUMP = 12,         // text
    RUVE_ZV_FRAME_LOCK = 13,
    RUVE_ZV_FRAME_UNLOCK = 14,
    RUVE_ZV_FRAME_LONG_STRING = 15,       // text
    RUVE_ZV_FRAME_PACKET_HEADER = 16,     // uint64 size
    RUVE_ZV_FRAME_PACKET = 17,            // bytes
    RUVE_ZV_FRAME_CLOSE = 18,
    RUVE_ZV_FRAME_COMMAND = 64            // from the viewer: int32 id, text
};

// The largest payload get_command accepts from the viewer.
constexpr uint32_t RUVE_ZV_MAX_COMMAND_PAYLOAD = 1024;
// The command text buffer of the link: get_command keeps at most this many
// bytes minus one, then a terminator.
constexpr int RUVE_ZV_COMMAND_TEXT_SIZE = 32;
// The socket's file name in the working directory.
constexpr const char* RUVE_ZV_SOCKET_NAME = "zorvath_named_pipe";
// How long one transfer to the socket may take, in milliseconds.
constexpr int RUVE_ZV_DEFAULT_SEND_TIMEOUT_MS = 30000;
static_assert(RUVE_COMPILE_STATE().viewer_send_timeout_ms == RUVE_ZV_DEFAULT_SEND_TIMEOUT_MS,
              "a compile starts with the default send timeout");

// Little-endian field access of frames, shared with the viewer stand-in.
inline void ruve_zv_put_u32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
inline uint32_t ruve_zv_get_u32(const unsigned char* in) {
    return uint32_t(in[0]) | (uint32_t(in[1]) << 8) | (uint32_t(in[2]) << 16) | (uint32_t(in[3]) << 24);
}

// The calls a transfer to the socket makes: the clock its deadline is kept
// by, the wait for room in the socket and the send.  They are the system's
// (steady_clock::now, poll for POLLOUT, send with MSG_NOSIGNAL |
// MSG_DONTWAIT) unless a test puts its own in their place to run the
// deadline rules on a clock and a peer of its own.  The connect and the
// reads of get_command always use the socket itself.
struct RUVE_ZV_SOCKET_CALLS {
    // The time now.
    std::function<std::chrono::steady_clock::time_point()> now;
    // Waits at most `timeout_ms` for room to write on `fd`: 1 when there is
    // room, 0 when the time ran out, -1 with errno on an error.
    std::function<int(int fd, int timeout_ms)> wait_writable;
    // Writes what fits of `size` bytes without waiting: the count taken, or
    // -1 with errno (EAGAIN: no room; EPIPE: the peer has gone).
    std::function<ssize_t(int fd, const char* data, size_t size)> send;

    // The system's calls.
    static RUVE_ZV_SOCKET_CALLS system();
};

class RUVE_ZORVATH_INTERFACE {
public:
    // Reports "fsyn_zv_interface == NULL" when an instance exists already
    // (the new one becomes the current one); reads the switch.  The
    // transport works for the compile of `compile` (its lost viewer and its
    // send timeout); null: a compile of its own (a transport by itself).
    explicit RUVE_ZORVATH_INTERFACE(RUVE_COMPILE_STATE* compile = nullptr);
    // Closes what is open and clears fsyn_zv_interface.
    ~RUVE_ZORVATH_INTERFACE();
    RUVE_ZORVATH_INTERFACE(const RUVE_ZORVATH_INTERFACE&) = delete;
    RUVE_ZORVATH_INTERFACE& operator=(const RUVE_ZORVATH_INTERFACE&) = delete;

    // The operations, in their defined order.
    void open_pipe();
    void close_pipe();
    void send_message(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void send_packet_header(unsigned long size);
    void send_packet(void* data, unsigned long size);
    void send_command(int id, const char* name, const char* help);
    void remove_command(int id);
    // Waits for the viewer's next command (there is no timeout: a
    // breakpoint waits for its user).  `text` receives at most
    // RUVE_ZV_COMMAND_TEXT_SIZE - 1 bytes and a terminator.  Any frame of
    // another kind, a payload over RUVE_ZV_MAX_COMMAND_PAYLOAD bytes, a
    // short read or the end of the stream fail the transport and give id
    // -1; a failed or closed transport gives -1 with `text` untouched.
    void get_command(int& id, char* text);
    void send_node(RUVE_ZV_NODE_INFO node);
    void send_edge(RUVE_ZV_EDGE_INFO edge);
    void begin_netlist(const char* label);
    void send_type_string_array_size(int table, int size);
    void send_type_string(int table, const char* text, int index);
    void send_long_string(const char* text);
    void send_node_dump(const char* text);
    void init();
    void remove_commands();
    void send_lock();
    void send_unlock();
    void end_netlist();

    // Whether a viewer of user `peer` may drive an engine of user `own`:
    // only the same user may (viewer commands dump atoms, read scripts and
    // edit the netlist).
    static bool is_peer_allowed(uid_t own, uid_t peer) { return own == peer; }
    // Whether the transport failed (see the header comment).
    bool has_failed() const { return m_failed; }

    // The calls every socket transfer makes (the system's unless a test
    // replaced them; see RUVE_ZV_SOCKET_CALLS).
    static RUVE_ZV_SOCKET_CALLS socket_calls;

    // The one live instance (null when none exists).
    static RUVE_ZORVATH_INTERFACE* fsyn_zv_interface;

    int handle;       // socket or file descriptor; 0 while nothing is open
    char name[128];   // the pipe name or the recording file name
    bool use_file;    // true: the recording file is the transport

private:
    // The transfer the socket's frames are sent in (see the header comment).
    enum TRANSFER {
        TRANSFER_NONE,
        TRANSFER_INIT,
        TRANSFER_INIT_TABLE_CLOSED,  // init's exchange after a table's closing entry
        TRANSFER_NETLIST,
        TRANSFER_FRAME               // one frame outside the others
    };
    // Writes one frame; false (after the failure report) when it cannot.
    bool write_frame(uint32_t kind, const std::string& payload);
    // Continues the transfer a frame of `kind` belongs to, or starts one.
    void enter_transfer(uint32_t kind);
    // What the current transfer carries, for the failure message.
    std::string transfer_name() const;
    // Sends all bytes before the transfer's deadline; false after the
    // failure report.
    bool send_before_deadline(const char* data, size_t size);
    // Reads exactly `size` bytes; false on a short read or an error.
    bool read_exactly(void* data, size_t size);
    // The first failure: the posted error and the trace; closes the connection.
    void fail(const std::string& cause);
    // Closes the descriptor without a frame.
    void drop_connection();
    // The socket path: the last component of `name`.
    std::string socket_path() const;

    RUVE_COMPILE_STATE m_own_compile;
    RUVE_COMPILE_STATE* m_compile;  // the compile's state, or m_own_compile
    bool m_failed = false;
    TRANSFER m_transfer = TRANSFER_NONE;
    std::chrono::steady_clock::time_point m_transfer_start;
    unsigned long long m_transfer_bytes = 0;  // sent in the current transfer
    int m_send_timeout_ms = RUVE_ZV_DEFAULT_SEND_TIMEOUT_MS;  // of the open socket
    FILE* m_file = nullptr;  // the recording file while open (handle is its descriptor)
};
