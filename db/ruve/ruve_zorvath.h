// The viewer link: connects one engine run to the external interactive
// netlist viewer.  At breakpoints (pause) it sends the whole atom netlist as
// node and edge records (names, types, locations, slacks, delays, edit
// counts) and then serves the viewer's commands until the viewer lets the
// run go on: resume (0), dump one atom (1), run on without breakpoints (2),
// or a command another part of the engine registered (register_callback).
// It also keeps, per atom, how often the engine considered and modified it.
//
// One link exists per expert; it is inert unless the viewer is switched on
// ("fsyn_enable_zorvath", copied from the API at construction).  All links
// of the process share one transport (ruve_zorvath_interface.h): the first
// enabled link creates it and sends the type tables, the last one freed
// closes and deletes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "suite/cdb/cdb_types.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class RUVE_API;
class RUVE_CDB_INTERFACE;
class RUVE_NET_UTIL;
class RUVE_TIMING;

// A command handler registered with the link.  The link never deletes it.
class RUVE_ZORVATH_FUNCTIONOID {
public:
    // `id` is the viewer command id, `text` the command's argument text.
    virtual void callback(int id, std::string text) = 0;

protected:
    ~RUVE_ZORVATH_FUNCTIONOID() = default;
};

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the viewer records are sent as little-endian bytes");

#pragma pack(push, 4)
// The record sent for every atom: 108 bytes, 4-byte packing.
struct RUVE_ZV_NODE_INFO {
    char name[32];             // the atom's name cut to fit (str_cut_to_fit)
    int32_t id;
    int32_t wysiwyg_type;      // index into type table 1
    int32_t node_type;         // get_node_type
    int32_t worst_input_slack; // 0x7FFFFFFF without a connected input
    double worst_input_slack_ratio;  // 2.0 without a connected input
    int32_t worst_output_slack;      // 0x7FFFFFFF without fanout
    double worst_output_slack_ratio; // 1.0 without fanout
    uint64_t lut_mask;         // the LUT mask of a combinational cell, else 0xDEADBEEFDEADBEEF
    bool comb_dont_touch_5;
    bool reg_dont_touch_5;
    bool comb_dont_touch_7;
    bool reg_dont_touch_7;
    int32_t modified;
    int32_t considered;
    int32_t x;
    int32_t y;
    int32_t sub_location;
    int32_t tsu;               // -1 when none
    int32_t tco;               // -1 when none
};

// The record sent for every connection (an input term with a driver): 32 bytes.
struct RUVE_ZV_EDGE_INFO {
    int32_t source_id;
    int32_t destination_id;
    int32_t destination_port;  // the input term's port type
    int32_t slack;
    double slack_ratio;
    int32_t delay;             // get_edge_delay; 0x7FFFFFFF when unknown
    bool inverted;             // the destination inverts this input
    bool input_registered;     // is_iport_registered of the destination and port
    bool output_registered;    // is_oport_registered of the source and its driving port
};
#pragma pack(pop)

static_assert(sizeof(bool) == 1, "the viewer records hold one-byte flags");
static_assert(sizeof(RUVE_ZV_NODE_INFO) == 108, "node record size");
static_assert(offsetof(RUVE_ZV_NODE_INFO, name) == 0, "node record layout");
static_assert(offsetof(RUVE_ZV_NODE_INFO, id) == 32, "node record layout");
static_assert(offsetof(RUVE_ZV_NODE_INFO, wysiwyg_type) == 36, "node record layout");
static_assert(offsetof(RUVE_ZV_NODE_INFO, node_type) == 40, "node record layout");
static_assert(offsetof(RUVE_ZV_NODE_INFO, worst_input_slack) == 44, "node record layout");
static_assert(offsetof(RUVE_ZV_NODE_INFO, worst_input_slack_ratio) == 48, "node record layout");
static_assert(offsetof(RUVE_ZV_NODE_INFO, worst_output_slack) == 56, "node record layout");
static_assert(offsetof(RUVE_ZV_NODE_INFO, worst_output_slack_ratio) == 60, "node record layout");
static_assert(offsetof(RUVE_ZV_NODE_INFO, lut_mask) == 68, "node record layout");
static_assert(offsetof(RUVE_ZV_NODE_INFO, comb_dont_touch_5) == 76, "node record layout");
static_assert(offsetof(RUVE_ZV_NODE_INFO, reg_dont_touch_5) == 77, "node record layout");
static_assert(offsetof(RUVE_ZV_NODE_INFO, comb_dont_touch_7) == 78, "node record layout");
static_assert(offsetof(RUVE_ZV_NODE_INFO, reg_dont_touch_7) == 79, "node record layout");
static_assert(offsetof(RUVE_ZV_NODE_INFO, modified) == 80, "node record layout");
static_assert(offsetof(RUVE_ZV_NODE_INFO, considered) == 84, "node record layout");
static_assert(offsetof(RUVE_ZV_NODE_INFO, x) == 88, "node record layout");
static_assert(offsetof(RUVE_ZV_NODE_INFO, y) == 92, "node record layout");
static_assert(offsetof(RUVE_ZV_NODE_INFO, sub_location) == 96, "node record layout");
static_assert(offsetof(RUVE_ZV_NODE_INFO, tsu) == 100, "node record layout");
static_assert(offsetof(RUVE_ZV_NODE_INFO, tco) == 104, "node record layout");
static_assert(sizeof(RUVE_ZV_EDGE_INFO) == 32, "edge record size");
static_assert(offsetof(RUVE_ZV_EDGE_INFO, slack_ratio) == 16, "edge record layout");
static_assert(offsetof(RUVE_ZV_EDGE_INFO, delay) == 24, "edge record layout");
static_assert(offsetof(RUVE_ZV_EDGE_INFO, inverted) == 28, "edge record layout");
static_assert(offsetof(RUVE_ZV_EDGE_INFO, output_registered) == 30, "edge record layout");

class RUVE_ZORVATH {
public:
    // Binds the API's services; a missing service is reported by its member name.
    explicit RUVE_ZORVATH(RUVE_API* api);
    // Closes nothing: free() releases the link's share of the transport.
    ~RUVE_ZORVATH() = default;
    RUVE_ZORVATH(const RUVE_ZORVATH&) = delete;
    RUVE_ZORVATH& operator=(const RUVE_ZORVATH&) = delete;

    // Starts the link: the first enabled link of the process opens the
    // transport, announces the built-in commands and sends the type tables;
    // a later one only says that it latches on.
    void init();
    // Releases the link's share of the transport, once per link initialised
    // enabled; the last one closes and deletes the transport.
    void free();

    // A breakpoint: sends "Breakpoint '<label>'..." and the netlist, then,
    // unless breakpoints are skipped, serves viewer commands until resume
    // (0), run (2) or a failed read.  Every label is also kept, in call
    // order (get_pause_labels).
    void pause(const char* label);
    const std::vector<std::string>& get_pause_labels() const { return m_pause_labels; }

    // Sends the atom netlist: each atom's edge records, then its node record.
    void send_netlist(const char* label);
    // Sends the text dump of one atom and the note naming the netlist.
    void dump_node(int id, const char* label);

    // The next command id, announced to the viewer; -1 while disabled.
    int register_callback(std::string name, std::string help, RUVE_ZORVATH_FUNCTIONOID* handler);
    void unregister_callback(int id);

    // One more consideration / modification of the atom, while enabled.
    void consider_atom(int atom_id);
    void modify_atom(int atom_id);

    // A text for the viewer's message window, at most 256 characters.
    void send_message(const char* format, ...) __attribute__((format(printf, 2, 3)));

    bool is_enabled() const { return m_enabled; }
    // The counts of an atom (0 when never counted).
    int get_considered_count(int atom_id) const;
    int get_modified_count(int atom_id) const;

    // `s` when it fits `size` bytes with its terminator, else "..." and its
    // last size - 4 characters.
    static void str_cut_to_fit(char* dst, int size, std::string s);
    // 0 comb cell, 1 register, 2 pin, 3 clock buffer, 4 MAC multiplier, 5 MAC
    // output, 6 RAM, 8 anything else.
    static int get_node_type(CDB_ATOM_NODE* node);
    // The usage of the first output term with fanout (or, on a pin, of
    // usage 252 or on a pin without a registered output) and its index;
    // DB_MAX_OUTPUT_PORT_TYPE when there is none.
    static DB_OUTPUT_PORT_TYPE get_first_connected_oterm_type(CDB_ATOM_NODE* node, unsigned short& index);
    // The interconnect delay of the connection into `iterm`, found walking
    // back from the destination output `port`/`index` in the timing netlist;
    // 0x7FFFFFFF when the timing netlist cannot answer.  The timing netlist
    // is the timing layer's (rebuilt first when a restore replaced its atoms).
    int get_edge_delay(CDB_ATOM_ITERM* iterm, DB_OUTPUT_PORT_TYPE port, unsigned short index);
    void get_worst_output_slacks(CDB_ATOM_NODE* node, int& slack, double& ratio);
    static bool is_iport_registered(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port);
    static bool is_oport_registered(CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port);

    // The process-wide transport (null before the first enabled init and
    // after the last free).
    static class RUVE_ZORVATH_INTERFACE* get_interface();

private:
    // Fills and sends the records of one atom.
    void send_atom(CDB_ATOM_NODE* node);
    void fill_location(CDB_ATOM_NODE* node, RUVE_ZV_NODE_INFO& info);
    void fill_register_times(CDB_ATOM_NODE* node, RUVE_ZV_NODE_INFO& info);
    // The built-in commands and the type tables.
    void send_commands_and_tables();

    std::map<int, int> m_modified_count;
    std::map<int, int> m_considered_count;
    bool m_skip_breakpoints;
    int m_next_command_id;
    std::map<int, RUVE_ZORVATH_FUNCTIONOID*> m_callbacks;
    bool m_enabled;
    RUVE_API* m_fsyn_api;
    RUVE_TIMING* m_fsyn_timing;
    RUVE_NET_UTIL* m_net_util;
    RUVE_CDB_INTERFACE* m_cdb_interface;
    std::vector<std::string> m_pause_labels;
    // Initialised enabled and not yet freed: counted in the process's links.
    bool m_counted = false;
};
